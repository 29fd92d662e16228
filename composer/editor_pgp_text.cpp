// OpenPGP on the editor's text: lines in the message's charset through the
// security back end's PgpEncodeLines, and the result back to the editor.

#include "composer/editor_pgp_text.h"

#include <algorithm>

#include "composer/security_backend.h"
#include "foundation/ansi_strings.h"
#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"
#include "msgformat/charset_converters.h"
#include "msgformat/new_header_maker.h"
#include "platform/utf.h"

// Each field is cleaned, split and reduced to its bare addresses. The upper-case key serves the
// comparison only; the address goes out as it was first written, in UTF-8.
std::vector<std::string> PgpFieldAddresses(const std::vector<std::u16string> &Fields) {
  std::vector<std::string> out;
  std::vector<std::u16string> seen;
  for (const std::u16string &field : Fields) {
    const std::u16string clean = CleanHeaderValueW(field);
    if (clean.empty()) continue;
    auto items = SplitAddressListW(clean);
    for (int i = 0; i < items->Count(); ++i) {
      const std::u16string a = TrimW(ExtractAddressW(items->Strings(i)));
      if (a.empty()) continue;
      const std::u16string key = UpperCaseW(a);
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(key);
      out.push_back(Utf16ToUtf8(a));
    }
  }
  return out;
}

// Splitting happens after the conversion, so the lines hold bytes of the message's charset.
std::vector<std::string> PgpTextLines(const std::u16string &Text, TAbstractXLAT &Table) {
  const std::string bytes = Table.FromUnicode(Text);
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      // The LF of a CR LF pair is skipped, or it would add an empty line.
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // Adds what follows the last break, perhaps nothing.
  lines.push_back(line);
  // Without the unsigned cast, bytes from 0x80 up could count as negative and be stripped as
  // blanks. Trimming comes first so that lines of blanks are empty when the end is cut.
  for (std::string &l : lines)
    while (!l.empty() && static_cast<unsigned char>(l.back()) < 33) l.pop_back();
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

bool PgpEncodeEditorText(std::u16string &Text, bool Block, TAbstractXLAT &Table,
                         const std::vector<std::string> &Senders, const std::vector<std::string> &Recipients,
                         TObject *Window, bool Sign, bool Encrypt) {
  TMessageSecurity *sec = MessageSecurity();
  if (!sec || (!Sign && !Encrypt)) return false;
  TAnsiStringList lines;
  for (const std::string &l : PgpTextLines(Text, Table)) lines.Add(l);
  // Text is still untouched here, so a failure leaves it as it was.
  if (!sec->PgpEncodeLines(lines, Senders, Recipients, Window, Sign, Encrypt)) return false;
  std::string joined;
  if (Block) {
    // Every line ends with CR LF, after an empty first and before an empty last line.
    joined = "\r\n";
    // Lines a and b become "\r\na\r\nb\r\n\r\n" as a block, but "a\r\nb" otherwise.
    for (int i = 0; i < lines.Count(); ++i) joined += lines.Strings(i) + "\r\n";
    joined += "\r\n";
  } else {
    for (int i = 0; i < lines.Count(); ++i) joined += (i ? "\r\n" : "") + lines.Strings(i);
  }
  Text = Table.ToUnicode(joined);
  return true;
}
