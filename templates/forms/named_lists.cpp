/*
 * Turns lists (fields, widths and columns of cells) into texts of separator-ended tokens and back,
 * and keeps them in an INI file with a section per list and an index of list keys in the main
 * section. TListData does the conversion, TStrSaverIni holds the INI text in memory until Flush,
 * and TListDataIO builds the index on top of it. A save runs in order: AddListsBegin or
 * FullReSaveBegin, SaveList for the lists, then SaveAll. The first start adds to the present file;
 * the second builds a temporary file that replaces it.
 */
#include "templates/forms/named_lists.h"

#include "foundation/hook_tables.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "config/damaged_files.h"
#include "config/ini_files.h"
#include "config/store_files.h"
#include "foundation/report_except.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "platform/utf.h"

namespace {

constexpr const char16_t *kUnit = u"ListData";
// These names are part of the file layout: the main section holds the index, and a list's own
// section holds its structure and its data. Changing one would hide what existing files hold.
constexpr const char *kMainSection = "_main";
constexpr const char *kNamesKey = "_names";
constexpr const char *kStructKey = "_struct";
constexpr const char *kDataKey = "_data";

// A decimal integer of a list text; anything else (empty, malformed, out of
// range) is 0.
std::int64_t TokenNumber(const std::u16string &Token) {
  // Eighteen characters at most keep the value below 10^18, well inside 64 bits, so the loop
  // cannot overflow. "-12" runs through 1 and 12 to -12; a lone sign gives 0.
  if (Token.empty() || Token.size() > 18) return 0;
  std::size_t i = 0;
  bool negative = false;
  if (Token[0] == u'-' || Token[0] == u'+') {
    negative = Token[0] == u'-';
    i = 1;
    if (Token.size() == 1) return 0;
  }
  std::int64_t v = 0;
  for (; i < Token.size(); ++i) {
    if (Token[i] < u'0' || Token[i] > u'9') return 0;
    v = v * 10 + (Token[i] - u'0');
  }
  return negative ? -v : v;
}

std::int32_t TokenInt32(const std::u16string &Token) {
  // A number out of range becomes 0 instead of being cut to its low 32 bits, which would turn
  // 4294967297 into 1.
  const std::int64_t v = TokenNumber(Token);
  return v < INT32_MIN || v > INT32_MAX ? 0 : static_cast<std::int32_t>(v);
}

void PutToken(std::u16string &Out, std::u16string_view Token) {
  // The separator ends a token rather than standing between two, so an empty token still takes its
  // place and readers can count by position.
  Out.append(Token);
  Out.push_back(kListSep);
}

void PutNumber(std::u16string &Out, std::int64_t N) { PutToken(Out, Utf8ToUtf16(std::to_string(N))); }

// Whether Data reads as the text of an INI file: printable lines, the first
// one that is not empty a section line.
bool LooksLikeIniText(const std::string &Data) {
  bool first = true;
  for (std::size_t at = 0; at <= Data.size();) {
    // CR and LF each end a line, so CRLF yields an extra empty line, which is skipped. On the last
    // line end + 1 passes Data.size() and ends the loop.
    std::size_t end = Data.find_first_of("\r\n", at);
    if (end == std::string::npos) end = Data.size();
    std::string_view line = std::string_view(Data).substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty()) continue;
    for (unsigned char c : line)
      if (c < 0x20 && c != '\t') return false;
    if (first && (line.front() != '[' || line.back() != ']')) return false;
    first = false;
  }
  return true;
}

std::u16string ListKey(const std::u16string &Name, const std::u16string &Scope) {
  std::u16string k = Name;
  k.push_back(kListSep);
  k += Scope;
  return k;
}

// The file section of a group: narrowed and trimmed, as the INI file reads
// section lines back (a list with an empty scope ends in the fill character).
std::string SectionName(const std::u16string &Group) {
  // List "A" with an empty scope has the key "A" plus the separator, which narrows to "A " and
  // trims to "A".
  std::string s = NarrowToAsciiA(Group, ' ');
  const std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The section of a list key as compared by the INI file (without case).
std::string SectionId(const std::u16string &Key) {
  // Different keys can meet here, because case is folded and a non-ASCII unit becomes a space:
  // "Prices" and "PRICES" in one scope share an id. ClaimSection looks for just that.
  std::string s = SectionName(Key);
  for (char &c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The keys of an index text: name, U+00A0, scope, U+00A0, repeated.
std::vector<std::u16string> IndexKeys(const std::u16string &Names) {
  std::vector<std::u16string> keys;
  TListTokenReader tokens(Names);
  while (!tokens.AtEnd()) {
    std::u16string name = tokens.Next();
    // An empty name at the very end of the text is a leftover, not a list.
    if (tokens.AtEnd() && name.empty()) break;
    std::u16string scope = tokens.Next();
    keys.push_back(ListKey(name, scope));
  }
  return keys;
}

// Path with its extension (from the last "." of its last name) replaced by Ext.
std::u16string WithExtension(const std::u16string &Path, const std::u16string &Ext) {
  const std::size_t dot = Path.rfind(u'.'), sep = Path.rfind(u'/');
  // A dot before the last slash belongs to a directory: "/a.b/list" becomes "/a.b/list.tmp", and
  // "/a.b/list.ini" becomes the same.
  if (dot == std::u16string::npos || (sep != std::u16string::npos && dot < sep)) return Path + Ext;
  return Path.substr(0, dot) + Ext;
}

void DeleteQuietly(const std::u16string &Path) {
  // The error_code form does not throw on file errors, so a file that is absent or cannot be
  // removed is passed over.
  std::error_code ec;
  std::filesystem::remove(std::filesystem::path(Utf16ToUtf8(Path)), ec);
}

}  // namespace

// ---- list texts ----

std::u16string TakeListToken(std::u16string &Text) {
  // Cuts the first token and its separator off Text. A remainder without a separator is dropped
  // and reads as an empty token.
  const std::size_t at = Text.find(kListSep);
  if (at == std::u16string::npos) {
    Text.clear();
    return std::u16string();
  }
  std::u16string token = Text.substr(0, at);
  Text.erase(0, at + 1);
  return token;
}

std::u16string TListTokenReader::Next() {
  // Splits as TakeListToken does, but moves a position instead of shifting the text. Past the end
  // it goes on returning empty tokens, so the loaders read missing fields as empty or 0.
  const std::size_t at = fPos < fText.size() ? fText.find(kListSep, fPos) : std::u16string::npos;
  if (at == std::u16string::npos) {
    fPos = fText.size();
    return std::u16string();
  }
  std::u16string token = fText.substr(fPos, at - fPos);
  fPos = at + 1;
  return token;
}

std::string NarrowToAsciiA(const std::u16string &Text, char Fill) {
  std::string out;
  out.reserve(Text.size());
  // One byte per UTF-16 unit keeps the length; a surrogate pair gives two fill characters.
  for (char16_t c : Text) out.push_back(c < 0x80 ? static_cast<char>(c) : Fill);
  return out;
}

// ---- TListData ----

TListData::TListData() : fdata(std::make_unique<TListColumns>()) {}

void TListData::Clear() {
  fName.clear();
  fInfo.clear();
  fScope.clear();
  fRO = false;
  fkey = 0;
  fFieldNames.clear();
  fEditWidths.clear();
  fVisualWidths.clear();
  if (fdata)
    fdata->clear();
  else
    fdata = std::make_unique<TListColumns>();
}

// Works as a toggle: a second call gives lsUnDelete, not the status held before the first.
void TListData::Delete() { fStatus = fStatus == lsDelete ? lsUnDelete : lsDelete; }

PL_HOOK_TABLE(TListWindowServices, ListWindowServices)

bool TListData::EditData() { return ListWindowServices().EditData(*this); }

// The three arrays run in parallel by field index and must grow together. No data column is added
// here; LoadStructFromStr does that itself.
void TListData::AddFiled(const std::u16string &fName, std::int32_t fewidth, std::int32_t fvwidth) {
  fFieldNames.push_back(fName);
  fEditWidths.push_back(fewidth);
  fVisualWidths.push_back(fvwidth);
}

const std::u16string &TListData::FieldName(int fcol) const {
  if (fcol < 0 || fcol >= FieldsCount()) throw EListData("List field index out of range");
  return fFieldNames[static_cast<std::size_t>(fcol)];
}

std::int32_t TListData::EditWidth(int fcol) const {
  // The sign is tested before the cast, since -1 as std::size_t would be a huge index.
  if (fcol < 0 || static_cast<std::size_t>(fcol) >= fEditWidths.size())
    throw EListData("List field index out of range");
  return fEditWidths[static_cast<std::size_t>(fcol)];
}

std::int32_t TListData::VisualWidth(int fcol) const {
  if (fcol < 0 || static_cast<std::size_t>(fcol) >= fVisualWidths.size())
    throw EListData("List field index out of range");
  return fVisualWidths[static_cast<std::size_t>(fcol)];
}

// LoadStructFromStr reads these tokens back by position, so the order here and there must stay the
// same.
std::u16string TListData::SaveStructToStr() const {
  std::u16string s;
  PutToken(s, fName);
  PutToken(s, fInfo);
  PutToken(s, fScope);
  PutToken(s, fRO ? u"yes" : u"no");
  PutNumber(s, fkey);
  PutNumber(s, FieldsCount());
  for (std::size_t i = 0; i < fFieldNames.size(); ++i) {
    PutToken(s, fFieldNames[i]);
    // A missing width is written as 0, so a field takes three tokens in any case.
    PutNumber(s, i < fEditWidths.size() ? fEditWidths[i] : 0);
    PutNumber(s, i < fVisualWidths.size() ? fVisualWidths[i] : 0);
  }
  return s;
}

std::u16string TListData::SaveDataToStr() const {
  std::u16string s;
  if (!fdata || fdata->empty()) return s;
  // The row count stored is that of the last column.
  const std::size_t rows = fdata->back().size();
  PutNumber(s, static_cast<std::int64_t>(fdata->size()));
  PutNumber(s, static_cast<std::int64_t>(rows));
  // Cells go column by column. Columns {a} and {c, d} give the tokens 2, 2, a, empty, c, d: the
  // short column is filled up so that the reader stays in step.
  for (const auto &col : *fdata)
    for (std::size_t r = 0; r < rows; ++r) PutToken(s, r < col.size() ? std::u16string_view(col[r]) : u"");
  return s;
}

void TListData::LoadStructFromStr(const std::u16string &Value) {
  TListTokenReader t(Value);
  fName = t.Next();
  fInfo = t.Next();
  fScope = t.Next();
  fRO = t.Next() == u"yes";
  fkey = TokenInt32(t.Next());
  const std::int64_t n = TokenNumber(t.Next());
  // The count comes from the text, so it is bounded before the loop allocates anything. A zero,
  // negative or malformed count adds no fields.
  if (n > kMaxFields) throw EListData("A list text names too many fields");
  if (fdata)
    fdata->clear();
  else
    fdata = std::make_unique<TListColumns>();
  for (std::int64_t i = 0; i < n; ++i) {
    std::u16string name = t.Next();
    const std::int32_t ew = TokenInt32(t.Next());
    const std::int32_t vw = TokenInt32(t.Next());
    // Fields are appended, so this expects an object without fields, such as the new one from
    // CreateLD. One empty column per field keeps the two equal in number.
    AddFiled(name, ew, vw);
    fdata->emplace_back();
  }
}

void TListData::LoadDataFromStr(const std::u16string &Value) {
  // One pass over the text: the cells are read where they stand.
  TListTokenReader t(Value);
  std::int64_t c = TokenNumber(t.Next());
  std::int64_t r = TokenNumber(t.Next());
  if (c < 0) c = 0;
  if (r < 0) r = 0;
  // Each count is tested before the product, so a huge number from the text does not reach the
  // multiplication.
  if (c > kMaxFields || r > kMaxCells || c * r > kMaxCells) throw EListData("A list text holds too many values");
  auto data = std::make_unique<TListColumns>(static_cast<std::size_t>(c));
  for (auto &col : *data) {
    col.reserve(static_cast<std::size_t>(r));
    for (std::int64_t i = 0; i < r; ++i) col.push_back(t.Next());
  }
  // Installed only when complete; if reading throws, the former columns stay.
  fdata = std::move(data);
}

// ---- TStrSaverIni ----

TStrSaverIni::TStrSaverIni(const std::u16string &afn) : fFileName(afn) {
  std::string text;
  if (!afn.empty() && IsExistingFile(afn)) {
    // The raw bytes are the fallback below, and they tell the damage report whether the file could
    // be read at all.
    std::string raw;
    int error = 0;
    const bool haveRaw = ReadFileToStrA(afn, raw, error) == 1;
    bool sound = false;
    TMemoryStream ms;
    try {
      if (LoadStoreFileToStream(afn, ms)) {
        std::string plainText = ms.DataString();
        if (LooksLikeIniText(plainText)) {
          text = std::move(plainText);
          sound = true;
        }
      }
    } catch (const E_OTFE_Not_Initialized &) {
      throw;  // no store key yet: the caller must know
    } catch (const std::exception &e) {
      WriteExLog(kUnit, u"TStrSaverIni " + afn, &e);
    }
    if (!sound && haveRaw && LooksLikeIniText(raw)) {
      // A plain file of an older installation: read as it is, and written
      // enciphered by the next write.
      text = std::move(raw);
      sound = true;
    }
    // After this the store goes on with an empty text; Flush has the damaged file kept aside
    // before it writes over it.
    if (!sound && !IsReportedDamaged(afn))
      ReportDamagedFile(kUnit, afn, haveRaw ? u"it holds no list text" : u"it cannot be read");
  }
  fSource = std::make_unique<TMemoryStream>(text);
  finifile = TBigIniFile::CreateFromStream(fSource.get());
}

TStrSaverIni::~TStrSaverIni() {
  try {
    Flush();
  } catch (const std::exception &e) {
    WriteExLog(kUnit, u"TStrSaverIni.Destroy " + fFileName, &e);
  }
}

void TStrSaverIni::savestr(const std::u16string &agroup, const std::u16string &avalue, const std::u16string &astr) {
  const std::string section = SectionName(agroup), key = NarrowToAsciiA(avalue, ' ');
  // This default tells a missing key from one holding an empty value. The literal is in two pieces
  // because "\x01absent" would take "ab" as further hex digits.
  static const std::string kAbsent("\x01" "absent");
  const std::string value = Utf16ToUtf8(astr);
  // An equal value leaves fChanged alone, so saving the same lists again does not rewrite the
  // file.
  if (finifile->ReadStringA(section, key, kAbsent) == value) return;
  finifile->WriteStringU(section, key, astr);
  fChanged = true;
}

std::u16string TStrSaverIni::loadstr(const std::u16string &agroup, const std::u16string &avalue) {
  // The names must be narrowed just as in savestr, or a stored text would not be found.
  return finifile->ReadStringU(SectionName(agroup), NarrowToAsciiA(avalue, ' '), std::u16string());
}

void TStrSaverIni::Flush() {
  if (!fChanged || fFileName.empty()) return;
  if (!KeepAsideIfReportedDamaged(kUnit, fFileName))
    throw EListData(u"The list file \"" + fFileName + u"\" is damaged and cannot be kept aside");
  TMemoryStream ms(finifile->ComposeText());
  SaveStreamToStoreFile(fFileName, ms);
  // Stays set when the write throws, so a later Flush or the destructor tries again.
  fChanged = false;
}

// ---- TListDataIO ----

TListDataIO::TListDataIO(const std::u16string &fn)
    : TStrSaverIni(fn.empty() ? SaveFullName() : fn), ffilename(fn.empty() ? SaveFullName() : fn) {}

TListDataIO::~TListDataIO() = default;

std::u16string TListDataIO::SaveFullName() { return GetDefaultMailDir() + GetListDataIniFileName(); }

std::u16string TListDataIO::GetTmpFile() { return WithExtension(SaveFullName(), u".tmp"); }

std::u16string TListDataIO::GetOldFile() { return WithExtension(SaveFullName(), u".old"); }

std::u16string TListDataIO::StoredNames() { return loadstr(Utf8ToUtf16(kMainSection), Utf8ToUtf16(kNamesKey)); }

std::vector<std::u16string> TListDataIO::ListDataNames() { return IndexKeys(StoredNames()); }

std::unique_ptr<TListData> TListDataIO::CreateLD(const std::u16string &aname) {
  auto ld = std::make_unique<TListData>();
  const std::u16string sst = loadstr(aname, Utf8ToUtf16(kStructKey));
  // A list without a stored structure comes back as an empty object, not as null.
  if (sst.empty()) return ld;
  ld->LoadStructFromStr(sst);
  ld->LoadDataFromStr(loadstr(aname, Utf8ToUtf16(kDataKey)));
  return ld;
}

std::unique_ptr<TListData> TListDataIO::CreateLD(const std::u16string &aname, const std::u16string &ascope) {
  return CreateLD(ListKey(aname, ascope));
}

void TListDataIO::ClaimSection(const std::u16string &Key) {
  const std::string id = SectionId(Key);
  // emplace leaves an existing entry alone, so the iterator shows which key holds the section.
  // Saving the same key twice is allowed; another key with the same id would overwrite the first
  // list's texts, so it is refused.
  auto [it, added] = fSections.emplace(id, Key);
  if (added || it->second == Key) return;
  auto shown = [](const std::u16string &k) {
    std::u16string s = k;
    const std::size_t at = s.find(kListSep);
    if (at != std::u16string::npos) s.replace(at, 1, u" / ");
    return s;
  };
  throw EListData(FormatW(GetLngString(4960), {shown(it->second), shown(Key)}));
}

void TListDataIO::AddListsBegin() {
  fullSave = false;
  fnames = StoredNames();
  fSections.clear();
  // Lists already stored claim their sections first, so an added list with a different key cannot
  // take one over.
  for (const std::u16string &k : IndexKeys(fnames)) fSections.emplace(SectionId(k), k);
}

void TListDataIO::FullReSaveBegin() {
  fullSave = true;
  fnames.clear();
  fSections.clear();
  ftmpfilen = GetTmpFile();
  // A leftover temporary file has to go first: TStrSaverIni loads an existing file, and the old
  // lists would end up in the new one.
  DeleteQuietly(ftmpfilen);
  fsaveIni = std::make_unique<TStrSaverIni>(ftmpfilen);
}

void TListDataIO::SaveList(const TListData &LD) {
  const std::u16string key = ListKey(LD.Name(), LD.Scope());
  // Comes before any change, so a refused list leaves no trace in the index or the texts.
  ClaimSection(key);
  bool listed = false;
  for (const std::u16string &k : IndexKeys(fnames))
    if (k == key) {
      listed = true;
      break;
    }
  // A key is indexed once; saving it again replaces its texts and keeps its place in the order.
  if (!listed) {
    fnames += key;
    fnames.push_back(kListSep);
  }
  TStrSaverAbst &to = fullSave && fsaveIni ? static_cast<TStrSaverAbst &>(*fsaveIni) : *this;
  to.savestr(key, Utf8ToUtf16(kStructKey), LD.SaveStructToStr());
  to.savestr(key, Utf8ToUtf16(kDataKey), LD.SaveDataToStr());
}

void TListDataIO::SaveAll() {
  if (!fullSave || !fsaveIni) {
    savestr(Utf8ToUtf16(kMainSection), Utf8ToUtf16(kNamesKey), fnames);
    // Written now rather than when the store is freed, so that a failed
    // write reaches the caller.
    Flush();
    return;
  }
  // Even an empty index counts as a change here, because savestr tells it from an absent key; so
  // Flush does write the file that the rename needs.
  fsaveIni->savestr(Utf8ToUtf16(kMainSection), Utf8ToUtf16(kNamesKey), fnames);
  // The temporary file is complete on disk before the list file changes.
  fsaveIni->Flush();
  fsaveIni.reset();
  fullSave = false;
  const std::u16string target = SaveFullName(), old = GetOldFile();
  // link fails when the new name already exists, so the older generation is removed first.
  DeleteQuietly(old);
  // The previous generation stays as the ".old" file (a second name for it),
  // and the new one replaces the list file in one rename: at every moment the
  // list file is either the old store or the new one.
  if (IsExistingFile(target) && ::link(Utf16ToUtf8(target).c_str(), Utf16ToUtf8(old).c_str()) != 0) {
    // Copying stands in where no hard link can be made. Its own failure is ignored, so a missing
    // ".old" file does not stop the save.
    std::error_code ec;
    std::filesystem::copy_file(std::filesystem::path(Utf16ToUtf8(target)), std::filesystem::path(Utf16ToUtf8(old)),
                               ec);
  }
  // The two paths differ only in extension and so share a directory, which lets rename replace the
  // file in one step.
  if (::rename(Utf16ToUtf8(ftmpfilen).c_str(), Utf16ToUtf8(target).c_str()) != 0)
    throw EListData(u"The list file \"" + target + u"\" cannot be replaced");
}

int TListDataIO::AddListsFromStr(const std::string &s) {
  // The text goes through a file because the list reader starts from a path; it accepts plain INI
  // text as well as enciphered.
  const std::u16string tmp = GetTmpFile();
  int error = 0;
  if (!WriteFileAtomically(tmp, s, error))
    throw EListData(u"The list file \"" + tmp + u"\" cannot be written");
  {
    TListDataIO other(tmp);
    AddListsBegin();
    for (const std::u16string &k : other.ListDataNames()) {
      std::unique_ptr<TListData> ld = other.CreateLD(k);
      // An indexed key without a stored structure is passed over. A list whose key is already
      // stored replaces the stored one.
      if (!ld->Empty()) SaveList(*ld);
    }
  }
  SaveAll();
  return 0;
}
