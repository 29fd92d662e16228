/*
 * Keeps an ini file in memory as sections of raw "key=value" lines and writes it back whole when
 * something has changed. Loading splits the text into sections and merges repeated ones; lookups
 * then walk the lines, comparing names in the user's locale, and writes edit a line and set
 * FHasChanged, which FlushFile acts on. The storage class on top keeps a current section,
 * "General" until SetSection names another, and turns typed values into keys of it. Texts are
 * stored there twice, in UTF-8 and in the ANSI code page, and the UTF-8 one is read first.
 */
#include "config/ini_files.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "config/store_files.h"
#include "foundation/charsets.h"
#include "foundation/exceptions.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "foundation/sys_errors.h"
#include "foundation/text_reader.h"
#include "foundation/text_utils.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"

namespace {

// Whether two texts of printable ASCII surely differ for the collation:
// other lengths, or other letters, digits or signs at one place (case
// aside). Such texts have no ignorable characters, so the cheap test spares
// the collation most of the names a lookup walks past.
bool PlainAsciiDiffer(std::string_view a, std::string_view b) {
  // Bytes from 0x80 up fail this test whether char is signed or not: they are either below 0x20 or
  // above 0x7E.
  const auto plain = [](char c) { return c >= 0x20 && c < 0x7F; };
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (char c : a)
    if (!plain(c)) return false;
  for (char c : b)
    if (!plain(c)) return false;
  if (a.size() != b.size()) return true;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return true;
  return false;
}

// The cheap test can only say "different"; whatever it leaves open, such as equal names or names
// with accented letters, is settled by the collation.
bool SameTextA(std::string_view a, std::string_view b) { return !PlainAsciiDiffer(a, b) && CompareTextA(a, b) == 0; }

bool PlainAscii(std::string_view S) {
  for (char c : S)
    if (c < 0x20 || c >= 0x7F) return false;
  return true;
}

// Whether the part of Line before its first "=" is Key for SameTextA, with
// KeyPlain telling whether Key is plain ASCII. One pass over the line's key
// finds the "=" and tells the names that surely differ, so a lookup that
// walks a section compares in the user's locale only the likely match.
bool LineHasKey(const std::string &Line, std::string_view Key, bool KeyPlain) {
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::size_t eq = 0;
  // A difference counts only while both names are plain ASCII; one other byte in the line's key
  // clears plain and leaves the decision to the collation.
  bool plain = KeyPlain, differ = false;
  for (; eq < Line.size() && Line[eq] != '='; ++eq) {
    const char c = Line[eq];
    if (c < 0x20 || c >= 0x7F) plain = false;
    // The length is tested first, so Key is not read past its end when the line's key is longer.
    if (!differ && (eq >= Key.size() || fold(c) != fold(Key[eq]))) differ = true;
  }
  if (eq == Line.size()) return false;
  // Catches a line key that is only the beginning of Key: "Na=1" against "Name" shows no differing
  // letter, but eq is 2 and not 4.
  if (eq != Key.size()) differ = true;
  if (plain && differ) return false;
  return CompareTextA(std::string_view(Line).substr(0, eq), Key) == 0;
}

// The part of a line before its first "="; false for a line without one.
bool LineKey(const std::string &Line, std::string_view &Key) {
  // Key becomes a view into Line, so it must not be used after Line is changed or destroyed.
  std::size_t eq = Line.find('=');
  if (eq == std::string::npos) return false;
  Key = std::string_view(Line).substr(0, eq);
  return true;
}

// The wrap-around search shared by section lookups: from Start (0 when it lies
// beyond the list) to the end, then from the beginning up to Start.
template <class TMatch> int WrapSearch(int Count, std::int32_t &Prev, TMatch Match) {
  if (Count <= 0) return -1;
  int start = (Prev >= 0 && Prev < Count) ? Prev : 0;
  // With Count 5 and Prev 3 the order is 3, 4, 0, 1, 2. Prev moves only on a hit, so a run of
  // lookups for one section finds it at the first try.
  for (int n = 0; n < Count; ++n) {
    int i = (start + n) % Count;
    if (Match(i)) {
      Prev = i;
      return i;
    }
  }
  return -1;
}

// Puts the low byte first whatever the machine's byte order: "A" becomes the bytes 41 00.
std::string WideToLeBytes(const std::u16string &S) {
  std::string out;
  out.reserve(S.size() * 2);
  for (char16_t c : S) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

std::string ToAnsi(const std::u16string &S) { return UnicodeToCodePage(S, CP_ACP); }
std::u16string FromAnsi(const std::string &S) { return CodePageToUnicode(S, CP_ACP); }
std::string TextKey(const std::u16string &Key) { return NarrowToAsciiA(Key, ' '); }

// True for a text made only of base64 characters with at most two "=" at its end.
bool IsCleanBase64(std::string_view S) {
  std::size_t end = S.size();
  int pad = 0;
  // At most two signs are taken off the end, so a third one stays in the checked part and makes
  // the text unclean. An empty text passes, so the caller has to test for that itself.
  while (end > 0 && S[end - 1] == '=' && pad < 2) {
    --end;
    ++pad;
  }
  for (std::size_t i = 0; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(S[i]);
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'))
      return false;
  }
  return true;
}

}  // namespace

// ---- TSectionList ----

TSectionList::~TSectionList() { ClearSections(); }

// The lists are held as plain object pointers, so they are deleted before Clear forgets them.
// Every TAStringList pointer handed out earlier is invalid afterwards.
void TSectionList::ClearSections() {
  for (int i = 0; i < Count(); ++i) delete Objects(i);
  Clear();
  FPrevIndex = 0;
}

// The new line list belongs to this object until ClearSections or EraseDuplicates deletes it. No
// check is made for an equal name, so a repeated heading gives a second entry.
int TSectionList::AddSection(const std::string &Name) { return AddObject(Name, new TAStringList); }

TAStringList *TSectionList::SectionItems(int Index) const { return static_cast<TAStringList *>(Objects(Index)); }

// S is compared as given, while FindSection trims its name first. The remembered index only picks
// the starting point; it changes the result just when a name occurs twice.
int TSectionList::IndexOf(const std::string &S) const {
  return WrapSearch(Count(), FPrevIndex, [&](int i) { return SameTextA(Get(i), S); });
}

// Sorts pairs of name and position so that equal names become neighbours, then settles them two at
// a time. The callback gets the earlier and the later list and may move lines between them; when
// it returns false the later one is kept. Without a callback the earlier one stays and the other's
// lines are lost. For positions 2, 5 and 7 with false each time, 5 replaces 2 and then 7 replaces
// 5.
bool TSectionList::EraseDuplicates(const TEraseSectionCallback &CallBackProc) {
  const int n = Count();
  if (n < 2) return false;
  struct TEntry {
    std::string Name;
    int Pos;
  };
  std::vector<TEntry> sorted;
  sorted.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) sorted.push_back({Get(i), i});
  // Stable, so equal names stay in file order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TEntry &a, const TEntry &b) { return CompareTextA(a.Name, b.Name) < 0; });
  // Losers are only marked here, because the positions in sorted refer to the list before any
  // removal.
  std::vector<bool> drop(static_cast<std::size_t>(n), false);
  std::size_t current = 0;
  for (std::size_t next = 1; next < sorted.size(); ++next) {
    if (!SameTextA(sorted[current].Name, sorted[next].Name)) {
      current = next;
      continue;
    }
    int keep = sorted[current].Pos, gone = sorted[next].Pos;
    if (keep > gone) std::swap(keep, gone);
    if (CallBackProc && !CallBackProc(sorted[current].Name, *SectionItems(keep), *SectionItems(gone)))
      std::swap(keep, gone);
    SectionItems(gone)->Clear();
    drop[static_cast<std::size_t>(gone)] = true;
    // The kept occurrence stays the entry the next equal names meet.
    if (sorted[current].Pos != keep) sorted[current].Pos = keep;
  }
  bool removed = false;
  // Goes from the end, so that a removal does not shift the positions still to be looked at.
  for (int i = n - 1; i >= 0; --i) {
    if (!drop[static_cast<std::size_t>(i)]) continue;
    delete Objects(i);
    Delete(i);
    removed = true;
  }
  FPrevIndex = 0;
  return removed;
}

// ---- TBigIniFile ----

TBigIniFile::TBigIniFile(const std::u16string &FileName, bool AEncrypted) : FEncrypted(AEncrypted) {
  SetFileName(FileName);
}

// FStream is set before SetFileName runs, which needs it to know that there is something to read.
// There is no file name, so FlushFile writes nothing and changes stay in memory.
TBigIniFile::TBigIniFile(TStream *AStream) : FStream(AStream) { SetFileName(std::u16string()); }

std::unique_ptr<TBigIniFile> TBigIniFile::CreateFromStream(TStream *AStream) {
  return std::unique_ptr<TBigIniFile>(new TBigIniFile(AStream));
}

// An exception must not leave a destructor, so a failed last write is only logged here. A caller
// that has to know of it calls FlushFile beforehand.
TBigIniFile::~TBigIniFile() {
  try {
    FlushFile();
  } catch (const std::exception &e) {
    WriteExLog(u"ini_files", u"TBigIniFile.Destroy " + FFileName, &e);
  }
}

void TBigIniFile::SetFileName(const std::u16string &Value) {
  // Pending changes go to the old file while its name and sections are still in place. When this
  // throws, nothing has been dropped yet.
  FlushFile();
  FSectionList.ClearSections();
  FPrevSectionIndex = 0;
  FFileName = Value;
  if (!FFileName.empty() || FStream) AppendFromFile(FFileName);
  // Merging repeated sections during the load sets the flag; clearing it means that opening a file
  // alone does not cause it to be rewritten.
  FHasChanged = false;
}

void TBigIniFile::AddLines(const std::string &Data) {
  std::vector<std::string> lines;
  ReadTextLinesA(Data, lines);
  // Lines before the first heading have no section to go to and are dropped.
  TAStringList *current = nullptr;
  for (std::string &raw : lines) {
    // A lone 0x1A is the end-of-file sign of old DOS text files, not content.
    if (raw.size() == 1 && raw[0] == '\x1A') continue;
    // Blanks at the end of a value are lost with this: "Name=smith  " is kept as "Name=smith".
    std::string line = TrimA(raw);
    if (line.empty()) continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      // A heading that comes again starts a second entry, which EraseDuplicates settles after the
      // load. "[]" gives a section with an empty name.
      int i = FSectionList.AddSection(TrimA(std::string_view(line).substr(1, line.size() - 2)));
      current = FSectionList.SectionItems(i);
    } else if (current) {
      // Lines without "=" are kept as well; no key lookup finds them, but they are written back
      // with their section.
      current->Add(line);
    }
  }
}

void TBigIniFile::AppendFromFile(const std::u16string &aName) {
  std::string data;
  bool have = false;
  if (FStream) {
    try {
      // Only the part from the current position on is read, so the stream may have been partly
      // used before.
      const std::int64_t size = FStream->GetSize() - FStream->GetPosition();
      if (size > 0 && static_cast<std::uint64_t>(size) < data.max_size()) {
        data.resize(static_cast<std::size_t>(size));
        // Cuts the text to the bytes that really arrived, in case the read delivers fewer than
        // asked for.
        data.resize(static_cast<std::size_t>(FStream->Read(data.data(), size)));
      }
      have = true;
    } catch (const EStreamError &) {
      have = false;
    }
  } else if (!aName.empty() && IsExistingFile(aName)) {
    if (FEncrypted) {
      TMemoryStream ms;
      try {
        have = LoadStoreFileToStream(aName, ms);
      } catch (const E_OTFE_Not_Initialized &) {
        throw;  // no store key yet: the caller must know
      } catch (const std::exception &e) {
        // A damaged file reads as empty.
        WriteExLog(u"ini_files", u"AppendFromFile " + aName, &e);
        have = false;
      }
      if (have) data = ms.DataString();
    } else {
      int error = 0;
      have = ReadFileToStrA(aName, data, error) == 1;
    }
  }
  if (!have) return;
  AddLines(data);
  if (FSectionList.EraseDuplicates(FEraseSectionCallback)) FHasChanged = true;
  // Sections may have been added or removed, so the remembered position no longer means the same
  // one.
  FPrevSectionIndex = 0;
}

TAStringList *TBigIniFile::FindSection(const std::string &aSection, bool Create) {
  const std::string name = TrimA(aSection);
  int i = WrapSearch(FSectionList.Count(), FPrevSectionIndex,
                     [&](int k) { return SameTextA(FSectionList.Get(k), name); });
  if (i >= 0) return FSectionList.SectionItems(i);
  if (!Create) return nullptr;
  i = FSectionList.AddSection(aSection);
  // Makes the new section the starting point, so the writes that usually follow find it at once.
  FPrevSectionIndex = i;
  return FSectionList.SectionItems(i);
}

int TBigIniFile::FindKey(const TAStringList &Lines, const std::string &aKey) {
  const std::string key = TrimA(aKey);
  const bool keyPlain = PlainAscii(key);
  // The first matching line wins when a key occurs more than once, for reads and writes alike.
  for (int i = 0; i < Lines.Count(); ++i)
    if (LineHasKey(Lines.Get(i), key, keyPlain)) return i;
  return -1;
}

std::string TBigIniFile::ReadStringA(const std::string &aSection, const std::string &aKey,
                                     const std::string &aDefault) {
  TAStringList *lines = FindSection(aSection, false);
  if (!lines) return aDefault;
  int i = FindKey(*lines, aKey);
  if (i < 0) return aDefault;
  const std::string line = lines->Get(i);
  // Only the first "=" separates: "Url=a=b" gives "a=b". A key with nothing behind it gives an
  // empty text, not the default.
  return line.substr(line.find('=') + 1);
}

std::u16string TBigIniFile::ReadStringU(const std::string &aSection, const std::string &aKey,
                                        const std::u16string &aDefault) {
  return DecodeUtf8OrAnsi(ReadStringA(aSection, aKey, Utf16ToUtf8(aDefault)));
}

std::u16string TBigIniFile::ReadUTF8String(const std::string &aSection, const std::string &aKey,
                                           const std::u16string &aDefault) {
  return ReadStringU(aSection, aKey, aDefault);
}

std::u16string TBigIniFile::ReadWideString_BackwardCompatible_Deprecated(const std::string &aSection,
                                                                         const std::string &aKey,
                                                                         const std::u16string &aDefault) {
  // The default is escaped like a stored value, because the next step unescapes whichever of the
  // two comes back.
  std::string v = ReadStringA(aSection, aKey, EscapeSpecialA(WideToLeBytes(aDefault)));
  return BytesAsWide(UnescapeHexA(v));
}

void TBigIniFile::WriteString(const std::string &aSection, const std::string &aKey, const std::string &aValue) {
  // An empty key turns the call into a command: with a section or a value given it erases the
  // section, and with all three empty it flushes the file.
  if (aKey.empty()) {
    if (!aSection.empty() || !aValue.empty())
      EraseSection(aSection);
    else
      FlushFile();
    return;
  }
  TAStringList *lines = FindSection(aSection, true);
  const std::string text = aKey + "=" + aValue;
  int i = FindKey(*lines, aKey);
  if (i < 0) {
    lines->Add(text);
    FHasChanged = true;
    return;
  }
  // Writing the same line again leaves the flag alone and so costs no file write. The whole line
  // is compared, so a key in another letter case counts as a change.
  if (lines->Get(i) != text) FHasChanged = true;
  lines->Put(i, text);
}

void TBigIniFile::WriteStringU(const std::string &aSection, const std::string &aKey, const std::u16string &aValue) {
  WriteString(aSection, aKey, Utf16ToUtf8(aValue));
}

void TBigIniFile::WriteStringA(const std::string &aSection, const std::string &aKey, const std::string &aValue) {
  WriteString(aSection, aKey, aValue);
}

void TBigIniFile::WriteWideString_BackwardCompatible_Deprecated(const std::string &aSection, const std::string &aKey,
                                                                const std::u16string &aValue) {
  WriteString(aSection, aKey, EscapeSpecialA(WideToLeBytes(aValue)));
}

std::int32_t TBigIniFile::ReadInteger(const std::string &aSection, const std::string &aKey, std::int32_t aDefault) {
  std::string s = ReadStringA(aSection, aKey, std::string());
  // Rewrites the C prefix as the "$" prefix for hexadecimal numbers: "0x1F" becomes "$1F".
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.replace(0, 2, "$");
  const std::int64_t v = StrToInt64DefA(s, aDefault);
  // Keeps the low 32 bits, so values written as unsigned survive: 4278190085, which is 0xFF000005,
  // comes back as -16777211 with the same bits.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) & 0xFFFFFFFFu));
}

std::int32_t TBigIniFile::ReadIntegerU(const std::string &aSection, const std::string &aKey, std::int32_t aDefault) {
  return ReadInteger(aSection, aKey, aDefault);
}

void TBigIniFile::WriteInteger(const std::string &aSection, const std::string &aKey, std::int32_t aValue) {
  WriteString(aSection, aKey, std::to_string(aValue));
}

void TBigIniFile::WriteIntegerU(const std::string &aSection, const std::string &aKey, std::int32_t aValue) {
  WriteInteger(aSection, aKey, aValue);
}

bool TBigIniFile::ReadBool(const std::string &aSection, const std::string &aKey, bool aDefault) {
  // Any number other than 0 is true, so "2" reads as true as well.
  return ReadInteger(aSection, aKey, aDefault ? 1 : 0) != 0;
}

bool TBigIniFile::ReadBoolU(const std::string &aSection, const std::string &aKey, bool aDefault) {
  return ReadBool(aSection, aKey, aDefault);
}

void TBigIniFile::WriteBool(const std::string &aSection, const std::string &aKey, bool aValue) {
  WriteString(aSection, aKey, aValue ? "1" : "0");
}

void TBigIniFile::WriteBoolU(const std::string &aSection, const std::string &aKey, bool aValue) {
  WriteBool(aSection, aKey, aValue);
}

void TBigIniFile::ReadSection(const std::string &aSection, TAnsiStrings &aStrings) {
  int i = FSectionList.IndexOf(aSection);
  if (i < 0) return;
  const TAStringList &lines = *FSectionList.SectionItems(i);
  for (int k = 0; k < lines.Count(); ++k) {
    std::string_view key;
    // The copy has to outlive key, which is a view into it.
    const std::string line = lines.Get(k);
    // A line without "=" adds an empty text, so that the names added match the section's lines one
    // for one.
    aStrings.Add(LineKey(line, key) ? std::string(key) : std::string());
  }
}

void TBigIniFile::ReadSectionValues(const std::string &aSection, TAnsiStrings &aStrings) {
  int i = FSectionList.IndexOf(aSection);
  if (i < 0) return;
  const TAStringList &lines = *FSectionList.SectionItems(i);
  for (int k = 0; k < lines.Count(); ++k) aStrings.Add(lines.Get(k));
}

void TBigIniFile::EraseSection(const std::string &aSection) {
  int i = FSectionList.IndexOf(aSection);
  if (i < 0) return;
  // Only the lines go; the entry stays in the list, so indexes and the remembered positions remain
  // valid. ComposeText leaves out sections without lines, so the next flush removes it from the
  // file.
  FSectionList.SectionItems(i)->Clear();
  FHasChanged = true;
}

void TBigIniFile::ReadAll(TAnsiStrings &aStrings) {
  for (int i = 0; i < FSectionList.Count(); ++i) {
    const TAStringList &lines = *FSectionList.SectionItems(i);
    if (lines.Count() == 0) continue;
    aStrings.Add("[" + FSectionList.Get(i) + "]");
    for (int k = 0; k < lines.Count(); ++k) aStrings.Add(lines.Get(k));
    aStrings.Add(std::string());
  }
}

std::string TBigIniFile::AllSectionsText() {
  std::string out;
  // Names sections without lines too, including erased ones, unlike ReadAll and ComposeText.
  for (int i = 0; i < FSectionList.Count(); ++i) out += FSectionList.Get(i) + "\r\n";
  return out;
}

std::string TBigIniFile::SectionItemsText(const std::string &ASection) {
  int i = FSectionList.IndexOf(ASection);
  if (i < 0) return std::string();
  std::string out;
  const TAStringList &lines = *FSectionList.SectionItems(i);
  for (int k = 0; k < lines.Count(); ++k) out += lines.Get(k) + "\r\n";
  return out;
}

std::string TBigIniFile::ComposeText() const {
  std::string out;
  for (int i = 0; i < FSectionList.Count(); ++i) {
    const TAStringList &lines = *FSectionList.SectionItems(i);
    // Without this an erased section would leave its bare heading in the file.
    if (lines.Count() == 0) continue;
    out += "[" + FSectionList.Get(i) + "]\r\n";
    for (int k = 0; k < lines.Count(); ++k) out += lines.Get(k) + "\r\n";
    out += "\r\n";
  }
  return out;
}

namespace {

// Whether the plain file already holds Text: a flush that would change
// nothing then leaves it alone.
bool HoldsText(const std::u16string &FileName, const std::string &Text) {
  // The cheap size test comes first; the file is opened only when the lengths agree.
  if (GetFileSize64(FileName) != static_cast<std::int64_t>(Text.size())) return false;
  try {
    std::unique_ptr<TStream> f = TDosStream::CreateW(FileName, foRead, emAlways);
    std::string old(Text.size(), '\0');
    if (!old.empty()) f->ReadBuffer(old.data(), static_cast<std::int64_t>(old.size()));
    return old == Text;
  } catch (const std::exception &) {
    // A file that cannot be read counts as different, so the flush goes on and tries to write it.
    return false;
  }
}

}  // namespace

void TBigIniFile::FlushFile() {
  if (!FHasChanged) return;
  // An ini without a name has nowhere to go; the flag is dropped and the values stay readable in
  // memory.
  if (FFileName.empty()) {
    FHasChanged = false;
    return;
  }
  // The whole file is rewritten through a file beside it that is flushed and
  // renamed over it, so a failed write never leaves half a settings file.
  TMemoryStream ms(ComposeText());
  // An encrypted file is written on every flush with changes; the comparison with the old content
  // is made for plain files only.
  if (FEncrypted) {
    SaveStreamToStoreFile(FFileName, ms);
  } else if (!HoldsText(FFileName, ms.DataString())) {
    int error = 0;
    // The exception leaves before the flag is cleared, so the changes still count as pending and a
    // later flush tries again.
    if (!WriteFileAtomically(FFileName, ms.DataString(), error))
      throw EDosStreamError(u"Cannot write file \"" + FFileName + u"\": " +
                                GetWin32ErrorText(static_cast<std::uint32_t>(error)),
                            -3, FFileName, static_cast<std::uint32_t>(error));
  }
  FHasChanged = false;
}

// ---- TConfigStorageAbstract ----

std::int32_t TConfigStorageAbstract::ReadIntegerC(const std::u16string &aKey, std::int32_t aDefault, std::int32_t aMin,
                                                  std::int32_t aMax) {
  std::int32_t v = ReadInteger(aKey, aDefault);
  // A value out of range gives the default and not the nearest limit: with a default of 15 and a
  // range of 1 to 100, a stored 101 reads as 15. The default itself is not checked.
  return (v < aMin || v > aMax) ? aDefault : v;
}

// ---- TConfigStorageIni ----

TConfigStorageIni::TConfigStorageIni(const std::u16string &FName) : FSection("General") {
  std::u16string ext;
  std::size_t dot = FName.rfind(u'.');
  std::size_t sep = FName.find_last_of(u"/\\");
  // A dot counts only behind the last separator, so a dot in a folder's name is not taken for the
  // start of an extension.
  if (dot != std::u16string::npos && (sep == std::u16string::npos || dot > sep)) ext = FName.substr(dot);
  // Only this extension is opened as plain text; any other, or none at all, makes the file an
  // encrypted one.
  const bool plain = CompareTextW(ext, u".INI") == 0;
  FIni = std::make_unique<TBigIniFile>(FName, !plain);
}

TConfigStorageIni::~TConfigStorageIni() = default;

void TConfigStorageIni::SetReadOnly(bool) {}

// Only sets the name for the calls that follow; the section itself comes into being with the first
// write.
bool TConfigStorageIni::SetSection(const std::u16string &ASection, const std::u16string &AAuxSection) {
  FSection = ASection.empty() ? std::string("General") : ToAnsi(ASection);
  // "Editor" with the auxiliary name "x" becomes "Editor__x". An auxiliary name with a backslash
  // is ignored, and the main section is used.
  if (!AAuxSection.empty() && AAuxSection.find(u'\\') == std::u16string::npos) FSection += "__" + ToAnsi(AAuxSection);
  return true;
}

bool TConfigStorageIni::DeleteSection() {
  FIni->EraseSection(FSection);
  return true;
}

bool TConfigStorageIni::KeyExists(const std::u16string &aKey) {
  // Serves as a default that no ordinary settings value equals, so getting it back means the key
  // is missing. A key with an empty value still exists.
  static const std::string kAbsent("\x01\x02" "absent" "\x03");
  return FIni->ReadStringA(FSection, TextKey(aKey), kAbsent) != kAbsent;
}

std::u16string TConfigStorageIni::ReadNonPathString(const std::u16string &aKey, const std::u16string &aDefault) {
  const std::string key = TextKey(aKey);
  // The UTF-8 twin is asked first, since it holds characters that the ANSI code page lacks. When
  // it is empty or missing, the plain key decides.
  const std::string u8 = FIni->ReadStringA(FSection, key + "AbsUTF8", std::string());
  if (!u8.empty()) return DecodeUtf8OrAnsi(u8);
  // A missing key gives the default itself, not its round trip through the
  // ANSI code page, which would lose the characters that page lacks.
  if (!KeyExists(aKey)) return aDefault;
  const std::string v = FIni->ReadStringA(FSection, key, std::string());
  // An escaped zero byte marks a text kept as UTF-16 bytes, where each ASCII character has a zero
  // as its high byte.
  if (v.find("\\00") != std::string::npos) return BytesAsWide(UnescapeHexA(v));
  return FromAnsi(v);
}

// Both keys have to be written together: a read prefers the UTF-8 one, so updating the plain key
// alone would bring the old text back.
void TConfigStorageIni::WriteNonPathString(const std::u16string &aKey, const std::u16string &aValue) {
  const std::string key = TextKey(aKey);
  FIni->WriteString(FSection, key + "AbsUTF8", Utf16ToUtf8(aValue));
  FIni->WriteString(FSection, key, ToAnsi(aValue));
}

// Stores the path three times: with macros in UTF-8, with macros in ANSI, and in full in ANSI.
// ReadPathString tries them in this order, so a path under a macro's folder follows that folder
// when it moves.
void TConfigStorageIni::WritePathString(const std::u16string &aKey, const std::u16string &aValue) {
  const std::string key = TextKey(aKey);
  const std::u16string collapsed = CollapsePathMacros(aValue);
  FIni->WriteString(FSection, key + " UTF8", Utf16ToUtf8(collapsed));
  FIni->WriteString(FSection, key + "Relative", ToAnsi(collapsed));
  FIni->WriteString(FSection, key, ToAnsi(aValue));
}

std::u16string TConfigStorageIni::ReadPathString(const std::u16string &aKey, const std::u16string &aDefault) {
  const std::string key = TextKey(aKey);
  std::u16string path;
  const std::string u8 = FIni->ReadStringA(FSection, key + " UTF8", std::string());
  if (!u8.empty()) {
    path = ExpandPathMacros(DecodeUtf8OrAnsi(u8));
  } else {
    const std::string rel = FIni->ReadStringA(FSection, key + "Relative", std::string());
    if (!rel.empty())
      path = ExpandPathMacros(FromAnsi(rel));
    else if (KeyExists(aKey))
      path = FromAnsi(FIni->ReadStringA(FSection, key, std::string()));
    else
      path = aDefault;
  }
  // An empty path means that none is set; expanding it would turn it into a path based on the
  // current folder.
  if (path.empty()) return path;
  return ExpandFileNameW(path);
}

std::int32_t TConfigStorageIni::ReadInteger(const std::u16string &aKey, std::int32_t aDefault) {
  return FIni->ReadInteger(FSection, ToAnsi(aKey), aDefault);
}

void TConfigStorageIni::WriteInteger(const std::u16string &aKey, std::int32_t aValue) {
  FIni->WriteInteger(FSection, ToAnsi(aKey), aValue);
}

bool TConfigStorageIni::ReadBool(const std::u16string &aKey, bool aDefault) {
  return FIni->ReadBool(FSection, ToAnsi(aKey), aDefault);
}

void TConfigStorageIni::WriteBool(const std::u16string &aKey, bool aValue) {
  FIni->WriteBool(FSection, ToAnsi(aKey), aValue);
}

void TConfigStorageIni::WriteBinaryData(const std::u16string &Name, const void *Buffer, int BufSize) {
  std::string text;
  // No data gives an empty text, which ReadBinaryDataFixedBlock refuses, so such a block reads
  // back as absent.
  if (Buffer && BufSize > 0) text = Base64Coder().Encode(Buffer, static_cast<std::size_t>(BufSize));
  WriteNonPathString(Name, FromAnsi(text));
}

// Buffer is written only when everything fits, so on false the caller's defaults in it are still
// intact.
bool TConfigStorageIni::ReadBinaryDataFixedBlock(const std::u16string &Name, void *Buffer, int BufSize) {
  if (BufSize <= 0 || !Buffer) return false;
  // Base64 is plain ASCII, so the ANSI key holds it without loss and the UTF-8 twin is not needed.
  const std::string text = FIni->ReadStringA(FSection, TextKey(Name), std::string());
  if (text.empty() || !IsCleanBase64(text)) return false;
  // Only a text of the block's encoded length can decode to BufSize bytes.
  if (text.size() / 4 > static_cast<std::size_t>(BufSize) + 2) return false;
  const std::string bytes = Base64Coder().DecodeStr(text);
  // The block must have exactly the asked length: 255 decoded bytes are refused for a table of
  // 256.
  if (bytes.size() != static_cast<std::size_t>(BufSize)) return false;
  std::memcpy(Buffer, bytes.data(), bytes.size());
  return true;
}

// Unlike the destructor of TBigIniFile, this lets a failed write reach the caller as an exception.
void TConfigStorageIni::Flush() { FIni->FlushFile(); }
