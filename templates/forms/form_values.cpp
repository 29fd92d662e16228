/*
 * Turns a values file into ordered name and value pairs, and keeps a small INI store of values
 * between runs. ReadFormValuesFile picks the reader by extension: XML goes through
 * TXMLValueNotifier, whose Scan drives expat and hands element text to a callback, and other text
 * goes through ParseFormValuesText. An unreadable or refused file ends in an empty result.
 * TFormValuesStore loads its file once in the constructor, works on an INI object in memory, and
 * goes back to the disk only in Close, which the destructor also calls.
 */
#include "templates/forms/form_values.h"

#include <expat.h>

#include "config/ini_files.h"
#include "config/store_files.h"
#include "foundation/ansi_strings.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

const char16_t *const kUnit = u"form_values";

// A positive whole number, else 0.
long PositiveNumber(const std::string &S) {
  // Nine digits at most keep n below 1,000,000,000, which fits even a 32-bit long. "12" gives 1,
  // then 1 * 10 + 2 = 12; "+3", " 3" and "0" end as 0.
  if (S.empty() || S.size() > 9) return 0;
  long n = 0;
  for (char c : S) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// User data for the expat callbacks, which are plain functions and can capture nothing. It lives
// on the stack of Scan and is valid just while that call runs.
struct TScanState {
  TXMLValueNotifier *Notifier = nullptr;
  XML_Parser Parser = nullptr;
  std::string Refused;
};

// Keeps the first reason, since expat may still deliver some callbacks after a stop. XML_FALSE
// makes the stop final, and Scan prefers Refused to expat's own message, which would say only that
// parsing was aborted.
void Refuse(TScanState &S, const char *Why) {
  if (S.Refused.empty()) S.Refused = Why;
  XML_StopParser(S.Parser, XML_FALSE);
}

}  // namespace

bool TFormFileValues::Find(const std::u16string &Name, std::u16string &Value) const {
  for (std::size_t i = 0; i < Names.size(); ++i)
    if (Names[i] == Name) {
      Value = Values[i];
      return true;
    }
  return false;
}

// ---- XML ----

void TXMLValueNotifier::FlushContent() {
  // Expat may deliver one run of text in several pieces, for instance around "&amp;", so the text
  // gathers in fPending and is reported once, when the next tag starts or ends.
  if (fPending.empty()) return;
  std::u16string text;
  text.swap(fPending);
  // Line breaks and indentation between elements are layout, not values.
  if (TrimW(text).empty() || FCurTagName.empty() || !OnContentNotify) return;
  // Trimming only decides whether there is text at all; the value is passed on with its outer
  // spaces.
  std::u16string name = FCurTagName;
  if (const long row = PositiveNumber(FAtrRowNum); row > 0) name += u"&" + Utf8ToUtf16(std::to_string(row));
  OnContentNotify(*this, name, text, FContext);
}

void TXMLValueNotifier::StartTag(const std::u16string &Name, const std::string &RowNum) {
  // The text gathered so far belongs to the enclosing element, so it must be reported before the
  // name and row change.
  FlushContent();
  FCurTagName = Name;
  ++FCurLevel;
  FAtrRowNum = RowNum;
}

void TXMLValueNotifier::EndTag() {
  FlushContent();
  // With the name cleared, text after a child has no name and is not reported: in
  // <a>x<b>y</b>z</a>, x goes to a, y goes to b, and z is dropped.
  FCurTagName.clear();
  --FCurLevel;
}

void TXMLValueNotifier::Content(const std::u16string &Text) {
  if (fPending.size() + Text.size() > static_cast<std::size_t>(kMaxFormValuesFileSize)) return;
  fPending += Text;
}

void TXMLValueNotifier::Scan(const std::string &Xml) {
  // The bound also keeps the size within int, the type of the length that XML_Parse takes.
  if (static_cast<std::int64_t>(Xml.size()) > kMaxFormValuesFileSize) throw EFormValuesFile{"the file is too large"};
  TScanState state;
  state.Notifier = this;
  XML_Parser p = XML_ParserCreate("UTF-8");
  if (!p) throw EFormValuesFile{"no XML parser"};
  state.Parser = p;
  XML_SetUserData(p, &state);
  // No document types and no entities of any kind: a values file is data,
  // and entity expansion is how hostile files grow or reach out.
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetStartDoctypeDeclHandler(p, [](void *u, const XML_Char *, const XML_Char *, const XML_Char *, int) {
    Refuse(*static_cast<TScanState *>(u), "a document type is declared");
  });
  XML_SetEntityDeclHandler(p, [](void *u, const XML_Char *, int, const XML_Char *, int, const XML_Char *,
                                 const XML_Char *, const XML_Char *, const XML_Char *) {
    Refuse(*static_cast<TScanState *>(u), "an entity is declared");
  });
  XML_SetExternalEntityRefHandler(p, [](XML_Parser, const XML_Char *, const XML_Char *, const XML_Char *,
                                        const XML_Char *) -> int { return XML_STATUS_ERROR; });
  XML_SetElementHandler(
      p,
      [](void *u, const XML_Char *name, const XML_Char **atts) {
        auto &s = *static_cast<TScanState *>(u);
        std::string row;
        // Expat passes attributes as alternating names and values ended by a null pointer, hence
        // the step of two.
        for (int i = 0; atts && atts[i]; i += 2)
          if (UpperCaseAsciiA(atts[i]) == "ROWNUM") row = atts[i + 1];
        s.Notifier->StartTag(Utf8ToUtf16(name), row);
      },
      [](void *u, const XML_Char *) { static_cast<TScanState *>(u)->Notifier->EndTag(); });
  XML_SetCharacterDataHandler(p, [](void *u, const XML_Char *text, int len) {
    static_cast<TScanState *>(u)->Notifier->Content(Utf8ToUtf16(std::string(text, static_cast<std::size_t>(len))));
  });
  const XML_Status st = XML_Parse(p, Xml.data(), static_cast<int>(Xml.size()), XML_TRUE);
  // The error code has to be read while the parser exists, and the parser is freed before the
  // throw so that a refused file does not leak it.
  std::string error;
  if (!state.Refused.empty()) error = state.Refused;
  else if (st != XML_STATUS_OK) error = XML_ErrorString(XML_GetErrorCode(p));
  XML_ParserFree(p);
  fPending.clear();
  if (!error.empty()) throw EFormValuesFile{error};
}

// ---- text ----

TFormFileValues ParseFormValuesText(const std::u16string &Text) {
  TFormFileValues out;
  std::u16string name, current;
  bool inValue = false;
  // The name survives a record, which is how "a=1&2" gives a=1 and then a=2. Entries past the
  // limit are dropped while the scan runs on.
  auto record = [&] {
    if (out.Names.size() < kMaxFormValuesEntries) out.Add(name, current);
    current.clear();
    inValue = false;
  };
  for (char16_t c : Text) {
    // Only the first "=" of a pair separates; a later one belongs to the value.
    if (c == u'=' && !inValue) {
      name = current;
      current.clear();
      inValue = true;
    } else if (c == u'&') {
      record();
    } else {
      current.push_back(c);
    }
  }
  // The last pair may have no "&" to close it. Testing inValue keeps "b=" as an empty value, while
  // a text ending in "&" adds nothing more.
  if (!current.empty() || inValue) record();
  return out;
}

TFormFileValues ReadFormValuesFile(const std::u16string &Path) {
  TFormFileValues out;
  if (Path.empty() || !IsExistingFile(Path)) return out;
  const std::int64_t size = GetFileSize64(Path);
  if (size < 0 || size > kMaxFormValuesFileSize) {
    WriteExLog(kUnit, u"values file too large: " + Path, nullptr);
    return out;
  }
  std::u16string dir, name, ext;
  SplitFileNameW(Path, dir, name, ext);
  int error = 0;
  if (LowerCaseW(ext) == u".xml") {
    std::string xml;
    if (ReadFileToStrA(Path, xml, error) != 1) return out;
    TXMLValueNotifier reader;
    reader.SetContext(0);
    reader.OnContentNotify = [&out](TXMLValueNotifier &, const std::u16string &Tag, const std::u16string &Content,
                                    std::int32_t) {
      if (out.Names.size() < kMaxFormValuesEntries) out.Add(Tag, Content);
    };
    try {
      reader.Scan(xml);
    } catch (const EFormValuesFile &e) {
      const Exception ex(u"values file " + Path + u": " + Utf8ToUtf16(e.Reason));
      WriteExLog(kUnit, u"ReadFormValuesFile", &ex);
      // Values collected before the error are discarded with it: an XML file counts whole or not
      // at all.
      return TFormFileValues();
    }
    return out;
  }
  std::u16string text;
  if (ReadTextFileW(Path, text, error) != 1) return out;
  // A mark left at the front would become part of the first name, and Find would then miss that
  // name.
  if (!text.empty() && text.front() == u'\uFEFF') text.erase(0, 1);
  return ParseFormValuesText(text);
}

// ---- the values store ----

namespace {

// A deciphered store text is an INI text: empty, or its first line a section.
bool LooksLikeIni(const std::string &Text) {
  const std::string t = TrimA(Text);
  if (t.empty()) return true;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c < 0x20 && c != '\r' && c != '\n' && c != '\t') return false;
  }
  return t.front() == '[';
}

}  // namespace

std::u16string TFormValuesStore::FileName() { return GetDefaultMailDir() + u"intval.dat"; }

TFormValuesStore::TFormValuesStore() {
  const std::u16string fn = FileName();
  std::string text;
  if (IsExistingFile(fn)) {
    bool sound = false;
    if (IsStoreEncrypted()) {
      try {
        TMemoryStream ms;
        if (LoadStoreFileToStream(fn, ms) && LooksLikeIni(ms.DataString())) {
          text = ms.DataString();
          sound = true;
        }
      } catch (const std::exception &e) {
        WriteExLog(kUnit, u"TFormValuesStore " + fn, &e);
      }
    }
    if (!sound) {
      // A plain store of an older installation; the next write enciphers it.
      std::string raw;
      int error = 0;
      if (ReadFileToStrA(fn, raw, error) == 1 && LooksLikeIni(raw)) text = std::move(raw);
    }
  }
  // fSource is declared before fIni in the class, so it is destroyed after the INI object created
  // from it.
  fSource = std::make_unique<TMemoryStream>(text);
  fIni = TBigIniFile::CreateFromStream(fSource.get());
}

TFormValuesStore::~TFormValuesStore() {
  // An exception leaving a destructor would end the program, so a failed write is just logged
  // here; a caller that must know of it calls Close first.
  try {
    Close();
  } catch (const std::exception &e) {
    WriteExLog(kUnit, u"TFormValuesStore.Destroy", &e);
  }
}

std::u16string TFormValuesStore::Read(const std::u16string &Scope, const std::u16string &Key) {
  try {
    return fIni->ReadStringU(Utf16ToUtf8(Scope), Utf16ToUtf8(Key), std::u16string());
  } catch (const std::exception &e) {
    WriteExLog(kUnit, u"TFormValuesStore.Read", &e);
    return std::u16string();
  }
}

void TFormValuesStore::Write(const std::u16string &Scope, const std::u16string &Key, const std::u16string &Value) {
  fIni->WriteStringU(Utf16ToUtf8(Scope), Utf16ToUtf8(Key), Value);
  fChanged = true;
}

void TFormValuesStore::Close() {
  if (!fChanged) return;
  TAnsiStringList lines;
  fIni->ReadAll(lines);
  std::string text;
  for (int i = 0; i < lines.Count(); ++i) text += lines.Strings(i) + "\r\n";
  TMemoryStream ms(text);
  if (IsStoreEncrypted()) {
    SaveStreamToStoreFile(FileName(), ms);
  } else {
    int error = 0;
    if (!WriteFileAtomically(FileName(), text, error))
      throw Exception(u"Cannot write file \"" + FileName() + u"\"");
  }
  // Reached only after a successful write. If the write throws, the flag stays set, and a later
  // Close or the destructor tries again.
  fChanged = false;
}
