#pragma once
// Views of a message that the round-trip tests compare between our parser and
// the reference readers: every leaf part as "type/subtype|file name|hex of the
// decoded body", joined by ";" (a message/rfc822 leaf as "message/rfc822||").

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "msgformat/message_parser.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"

namespace message_views {

inline std::string Hex(const std::string &S) {
  static const char *d = "0123456789abcdef";
  std::string r;
  for (unsigned char c : S) {
    r += d[c >> 4];
    r += d[c & 15];
  }
  return r;
}

inline void Leaves(TRFCMessage *M, TRFCMessagePart *P, std::vector<std::string> &Out, int Depth) {
  if (Depth > 100) return;
  std::string t = LowerCaseAsciiA(P->GetItem(part_item::MainType).empty() ? "text" : P->GetItem(part_item::MainType)) + "/" +
                  LowerCaseAsciiA(P->GetItem(part_item::SubType).empty() ? "plain" : P->GetItem(part_item::SubType));
  if (P->ChildCount() > 0) {
    for (int i = 0; i < P->ChildCount(); ++i) Leaves(M, P->Child(i), Out, Depth + 1);
    return;
  }
  if (t == "message/rfc822") {
    Out.push_back(t + "||");
    return;
  }
  TMemoryStream body;
  M->DecodePart(P, &body);
  Out.push_back(t + "|" + Utf16ToUtf8(P->GetFileNameW(false, 0)) + "|" + Hex(body.DataString()));
}

// The leaves as our parser reads them.
inline std::string OurLeaves(const std::string &Text) {
  TMemoryStream s(Text);
  std::unique_ptr<TRFCMessage> m = ParseRFCMessageFromStream(&s);
  std::vector<std::string> v;
  TRFCMessagePart *r = m->Structure();
  Leaves(m.get(), (!r->IsMultipart() || r->GetItem(part_item::Boundary).empty()) && r->ChildCount() == 1 ? r->Child(0) : r, v, 0);
  std::string j;
  for (auto &x : v) j += (j.empty() ? "" : ";") + x;
  return j;
}

// The leaves as GMime 3 reads them, through the helper the differential
// tests build beside the test binaries; empty when the helper is not built.
inline std::string GMimeLeaves(const std::string &Msg) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path helper = fs::read_symlink("/proc/self/exe", ec).parent_path() / "tests/differential/gmime_parts";
  if (ec || access(helper.c_str(), X_OK) != 0) return {};
  fs::path file = fs::temp_directory_path() / ("pellam-leaves-" + std::to_string(getpid()) + ".eml");
  {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(Msg.data(), static_cast<std::streamsize>(Msg.size()));
  }
  std::string out;
  bool ok = peer_tool::RunToolOk({helper.string()}, out, {}, file.string() + "\n");
  fs::remove(file, ec);
  return ok ? TrimA(out) : "!gmime failed";
}

// The unfolded value of the first header line of that name in a written
// message (CR LF line ends, names compared without case), trimmed; with
// CollapseBlanks each run of blanks and tabs becomes one blank. "<none>"
// when the message has no such header.
inline std::string UnfoldedHeader(const std::string &Msg, const std::string &Name, bool CollapseBlanks = false) {
  const std::string head = Msg.substr(0, Msg.find("\r\n\r\n") + 2);
  const std::string want = UpperCaseAsciiA(Name) + ":";
  std::size_t p = 0;
  while (p < head.size()) {
    std::size_t e = head.find("\r\n", p);
    const std::string line = head.substr(p, e - p);
    p = e + 2;
    if (UpperCaseAsciiA(line.substr(0, want.size())) != want) continue;
    std::string v = line.substr(want.size());
    while (p < head.size() && (head[p] == ' ' || head[p] == '\t')) {
      e = head.find("\r\n", p);
      v += head.substr(p, e - p);
      p = e + 2;
    }
    if (!CollapseBlanks) return TrimA(v);
    std::string single;
    for (char c : v)
      if ((c != ' ' && c != '\t') || single.empty() || single.back() != ' ') single += c == '\t' ? ' ' : c;
    return TrimA(single);
  }
  return "<none>";
}

}  // namespace message_views
