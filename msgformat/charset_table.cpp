/*
 * Keeps the built-in charset rows and finds them by name through an index from case-insensitive
 * name hashes to rows. Initialization completes row 0 from the ANSI code page, stores the row
 * hashes and enters each ID and its other names; a lookup trims and hashes the name, then asks the
 * index, building it first if needed. One registry lock guards the index. The rows are static and
 * outlive it, so finalizing discards just the index and a later initialization can pick up another
 * ANSI code page.
 */
#include "msgformat/charset_table.h"

#include <memory>
#include <mutex>
#include <vector>

#include "foundation/charsets.h"
#include "foundation/exceptions.h"
#include "platform/utf.h"
#include "foundation/hash_tables.h"
#include "foundation/name_hashes.h"
#include "foundation/text_utils.h"
#include "msgformat/charset_table_data.inc"

namespace {

// Not const, because InitializeCharsetTable writes to row 0 and to each NameHash. Index entries
// and callers hold pointers into this array, so rows must stay where they are.
TCSetDBRecord gRows[kBuiltinCharsetCount] = {PELLAM_CHARSET_ROWS};

struct TRowExtra {
  const char *DefaultText;
  const char *Engines;
};
// Matched to gRows by position alone: the two lists must keep the same order and length.
const TRowExtra kRowExtras[kBuiltinCharsetCount] = {PELLAM_CHARSET_ROW_EXTRAS};

struct TExtraName {
  const char *Name;
  const char *Engines;
};
// Consulted by CharsetEnginesForName after the built-in lookup has failed, so an entry whose name
// already leads to a row would have no effect.
const TExtraName kExtraNames[] = {PELLAM_CHARSET_EXTRA_NAMES};

// An entry of the name index: the row it leads to.
class TCharsetIndexEntry : public TObject {
public:
  explicit TCharsetIndexEntry(TCSetDBRecord *ARec) : Rec(ARec) {}
  // Borrowed from gRows; destroying an entry leaves the row untouched.
  TCSetDBRecord *Rec;
};

// The hash table works with plain pointers while Entries owns the objects. Holding them through
// unique_ptr keeps their addresses fixed when the vector grows.
struct TNameIndex {
  THashTable Table;
  std::vector<std::unique_ptr<TCharsetIndexEntry>> Entries;
};

// A null pointer means the index has not been built. The local static is created on first call, so
// use during the start-up of other static objects works too. Callers hold the registry lock.
std::unique_ptr<TNameIndex> &NameIndex() {
  static std::unique_ptr<TNameIndex> index;
  return index;
}

void AddName(TNameIndex &Index, TCSetDBRecord *Rec, std::uint32_t Hash) {
  // The entry gets its owner before the table learns its address.
  Index.Entries.push_back(std::make_unique<TCharsetIndexEntry>(Rec));
  Index.Table.AddObject(Index.Entries.back().get(), Hash);
}

// Calls Visit for every non-empty line of the other names of Rec.
template <class F> void ForEachAlias(const TCSetDBRecord &Rec, F Visit) {
  std::string_view all(Rec.FAliases);
  std::size_t pos = 0;
  // For "a\r\nb" the passes start at 0 and 3, and the next position, 6, ends the loop. The test
  // admits pos equal to the size, where substr still returns an empty view; beyond it substr would
  // throw.
  while (pos <= all.size()) {
    std::size_t end = all.find("\r\n", pos);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(pos, end - pos);
    if (!line.empty()) Visit(line);
    pos = end + 2;
  }
}

}  // namespace

TCSetDBRecord *BuiltinCharsets() { return gRows; }

// Identity decides, not content: a copy of a row held elsewhere gives -1, because its address lies
// outside the array.
int BuiltinCharsetRow(const TCSetDBRecord *Rec) {
  if (Rec < gRows || Rec >= gRows + kBuiltinCharsetCount) return -1;
  return static_cast<int>(Rec - gRows);
}

const char *BuiltinCharsetDefaultText(int Row) {
  return Row >= 0 && Row < kBuiltinCharsetCount ? kRowExtras[Row].DefaultText : "";
}

std::vector<std::pair<std::u16string, int>> CharsetMenuEntries() {
  EnsureCharsetTable();
  std::vector<std::pair<std::u16string, int>> out;
  const TCSetDBRecord *rows = BuiltinCharsets();
  for (int i = 0; i < kBuiltinCharsetCount; ++i) {
    const char *text = BuiltinCharsetDefaultText(i);
    // The menu shows the ID when a row has no text. A row with neither is skipped, so a position
    // in the result need not equal the row number; the number is returned beside the text for that
    // reason.
    const char *name = text && *text ? text : rows[i].ID;
    if (name && *name) out.emplace_back(Utf8ToUtf16(name), i);
  }
  return out;
}

const char *BuiltinCharsetEngines(int Row) {
  return Row >= 0 && Row < kBuiltinCharsetCount ? kRowExtras[Row].Engines : "";
}

// Tries the built-in rows, then the extra names, then the name itself. A built-in row ends the
// search even if its engines string is empty, so "no table for this row" is not mistaken for an
// unknown name.
std::string CharsetEnginesForName(std::string_view Name) {
  std::string name = TrimA(Name);
  if (name.empty()) return std::string();
  if (const TCSetDBRecord *rec = FindBuiltinCharset(Crc32OfAnsiCI(name)))
    return BuiltinCharsetEngines(BuiltinCharsetRow(rec));
  // The extra names are compared as text and not by hash, so both sides are brought to upper case.
  std::string upper = UpperCaseAsciiA(name);
  for (const TExtraName &extra : kExtraNames)
    if (UpperCaseAsciiA(extra.Name) == upper) return extra.Engines;
  // An unknown "x-foo" gives "icu:x-foo|iconv:x-foo", with the caller's letter case kept.
  return "icu:" + name + "|iconv:" + name;
}

// The same thread may take this lock twice: FindBuiltinCharset and EnsureCharsetTable hold it
// while calling InitializeCharsetTable, which locks again. A lock that can't be re-entered would
// hang there.
TPellamCriticalSection &CharsetRegistryLock() {
  static TPellamCriticalSection lock(u"CharsetRegistry");
  return lock;
}

int CodePageToFontCharset(int CodePage) {
  switch (CodePage) {
    case 874: return 222;
    case 932: return 128;
    case 936: return 134;
    case 949: return 129;
    case 950: return 136;
    case 1250: return 238;
    case 1251: return 204;
    // 0 is a real result here, so it can't be used to mean "not found"; unlisted code pages give
    // 1.
    case 1252: return 0;
    case 1253: return 161;
    case 1254: return 162;
    case 1255: return 177;
    case 1256: return 178;
    case 1257: return 186;
    default: return 1;
  }
}

void InitializeCharsetTable() {
  std::lock_guard<TPellamCriticalSection> guard(CharsetRegistryLock());
  // An existing index ends the call before row 0 is touched, so a new ANSI code page takes effect
  // only after FinalizeCharsetTable.
  if (NameIndex()) return;
  int ansi = LegacyAnsiCodePage();
  gRows[0].WCP = ansi;
  gRows[0].CP = ansi;
  gRows[0].Script = CodePageToFontCharset(ansi);
  // Built aside and published at the end: if a malformed name raises the exception, the shared
  // pointer stays null and the next call starts afresh.
  auto index = std::make_unique<TNameIndex>();
  // Row order decides shared names, since the entry added last wins. Moving a row can therefore
  // change which charset a name yields.
  for (TCSetDBRecord &rec : gRows) {
    rec.NameHash = Crc32OfAnsiCI(TrimA(rec.ID));
    AddName(*index, &rec, rec.NameHash);
    ForEachAlias(rec, [&](std::string_view line) {
      // Lookups trim the name before hashing, so a line stored with outer blanks would get a hash
      // that they never ask for.
      if (TrimA(line) != line) throw Exception("Extra non-printable characters");
      AddName(*index, &rec, Crc32OfAnsiCI(line));
    });
  }
  NameIndex() = std::move(index);
}

void FinalizeCharsetTable() {
  std::lock_guard<TPellamCriticalSection> guard(CharsetRegistryLock());
  // Frees the entries and the table; row pointers already handed out remain usable.
  NameIndex().reset();
}

void EnsureCharsetTable() {
  std::lock_guard<TPellamCriticalSection> guard(CharsetRegistryLock());
  if (!NameIndex()) InitializeCharsetTable();
}

const TCSetDBRecord *FindBuiltinCharset(std::uint32_t NameHash) {
  std::lock_guard<TPellamCriticalSection> guard(CharsetRegistryLock());
  if (!NameIndex()) InitializeCharsetTable();
  // The cast holds because AddName is what fills the table, and it stores nothing but
  // TCharsetIndexEntry objects.
  auto *entry = static_cast<TCharsetIndexEntry *>(NameIndex()->Table.ObjectByHash(NameHash));
  return entry ? entry->Rec : nullptr;
}

// Works from the record's own names, without the index. A hash listed here may still lead
// FindBuiltinCharset to a later row that shares the name.
void BuiltinCharsetHashes(const TCSetDBRecord *Rec, std::uint32_t *Out, int &Count, int Max) {
  Count = 0;
  if (!Rec) return;
  auto add = [&](std::uint32_t hash) {
    for (int i = 0; i < Count; ++i)
      if (Out[i] == hash) return;
    // Once Max hashes are stored, further ones are dropped without notice, so Out needs room for
    // Max values and Count never exceeds it.
    if (Count < Max) Out[Count++] = hash;
  };
  add(Crc32OfAnsiCI(TrimA(Rec->ID)));
  ForEachAlias(*Rec, [&](std::string_view line) { add(Crc32OfAnsiCI(line)); });
}

// Returns the ID as the table spells it, so callers can compare the result directly, whatever case
// or alias they were given.
std::string CanonicalCharsetName(std::string_view Name) {
  std::string name = TrimA(Name);
  if (name.empty()) return std::string();
  const TCSetDBRecord *rec = FindBuiltinCharset(Crc32OfAnsiCI(name));
  return rec ? std::string(rec->ID) : std::string();
}

std::string CodePageToCharset(int CodePage) {
  struct TEntry {
    int CodePage;
    const char *Name;
  };
  // Separate from the rows: several code pages may share a name, as 50220 and 50222 do, so the way
  // back from name to number is not unique.
  static const TEntry kNames[] = {
      {37, "ebcdic-cp-us"}, {437, "IBM437"}, {708, "ASMO-708"}, {720, "DOS-720"}, {737, "ibm737"},
      {775, "ibm775"}, {850, "ibm850"}, {852, "ibm852"}, {857, "ibm857"}, {861, "ibm861"},
      {862, "DOS-862"}, {866, "cp866"}, {869, "ibm869"}, {870, "CP870"}, {874, "windows-874"},
      {875, "x-EBCDIC-GreekModern"}, {932, "shift_jis"}, {936, "gb2312"}, {949, "ks_c_5601-1987"},
      {950, "big5"}, {1026, "CP1026"}, {1140, "x-ebcdic-cp-us-euro"}, {1141, "x-ebcdic-germany-euro"},
      {1142, "x-ebcdic-denmarknorway-euro"}, {1143, "x-ebcdic-finlandsweden-euro"},
      {1144, "x-ebcdic-italy-euro"}, {1145, "x-ebcdic-spain-euro"}, {1146, "x-ebcdic-uk-euro"},
      {1147, "x-ebcdic-france-euro"}, {1148, "x-ebcdic-international-euro"},
      {1149, "x-ebcdic-icelandic-euro"}, {1200, "unicode"}, {1201, "unicodeFFFE"},
      {1250, "Windows-1250"}, {1251, "Windows-1251"}, {1252, "Windows-1252"}, {1253, "Windows-1253"},
      {1254, "Windows-1254"}, {1255, "Windows-1255"}, {1256, "Windows-1256"}, {1257, "Windows-1257"},
      {1258, "Windows-1258"}, {1361, "Johab"}, {10000, "macintosh"}, {10001, "x-mac-japanese"},
      {10002, "x-mac-chinesetrad"}, {10003, "x-mac-korean"}, {10004, "x-mac-arabic"},
      {10005, "x-mac-hebrew"}, {10006, "x-mac-greek"}, {10007, "x-mac-cyrillic"},
      {10008, "x-mac-chinesesimp"}, {10029, "x-mac-ce"}, {10079, "x-mac-icelandic"},
      {10081, "x-mac-turkish"}, {20000, "x-Chinese-CNS"}, {20002, "x-Chinese-Eten"}, {20105, "x-IA5"},
      {20106, "x-IA5-German"}, {20107, "x-IA5-Swedish"}, {20108, "x-IA5-Norwegian"},
      {20127, "us-ascii"}, {20273, "x-EBCDIC-Germany"}, {20277, "x-EBCDIC-DenmarkNorway"},
      {20278, "x-EBCDIC-FinlandSweden"}, {20280, "x-EBCDIC-Italy"}, {20284, "X-EBCDIC-Spain"},
      {20285, "x-EBCDIC-UK"}, {20290, "x-EBCDIC-JapaneseKatakana"}, {20420, "x-EBCDIC-Arabic"},
      {20423, "x-EBCDIC-Greek"}, {20424, "x-EBCDIC-Hebrew"}, {20833, "x-EBCDIC-KoreanExtended"},
      {20838, "x-EBCDIC-Thai"}, {20866, "koi8-r"}, {20871, "x-EBCDIC-Icelandic"},
      {20880, "x-EBCDIC-CyrillicRussian"}, {20905, "x-EBCDIC-Turkish"},
      {21025, "x-EBCDIC-CyrillicSerbianBulgarian"}, {21866, "koi8-u"}, {28591, "iso-8859-1"},
      {28592, "iso-8859-2"}, {28593, "iso-8859-3"}, {28594, "iso-8859-4"}, {28595, "iso-8859-5"},
      {28596, "iso-8859-6"}, {28597, "iso-8859-7"}, {28598, "iso-8859-8"}, {28599, "iso-8859-9"},
      {28603, "iso-8859-13"}, {28605, "iso-8859-15"}, {29001, "x-Europa"}, {38598, "iso-8859-8-i"},
      {50220, "iso-2022-jp"}, {50221, "csISO2022JP"}, {50222, "iso-2022-jp"}, {50225, "iso-2022-kr"},
      {50930, "x-EBCDIC-JapaneseAndKana"}, {50931, "x-EBCDIC-JapaneseAndUSCanada"},
      {50933, "x-EBCDIC-KoreanAndKoreanExtended"}, {50935, "x-EBCDIC-SimplifiedChinese"},
      {50937, "x-EBCDIC-TraditionalChinese"}, {50939, "x-EBCDIC-JapaneseAndJapaneseLatin"},
      {51932, "euc-jp"}, {51936, "EUC-CN"}, {51949, "euc-kr"}, {52936, "hz-gb-2312"},
      {57002, "x-iscii-de"}, {57003, "x-iscii-be"}, {57004, "x-iscii-ta"}, {57005, "x-iscii-te"},
      {57006, "x-iscii-as"}, {57007, "x-iscii-or"}, {57008, "x-iscii-ka"}, {57009, "x-iscii-ma"},
      {57010, "x-iscii-gu"}, {57011, "x-iscii-pa"}, {65000, "utf-7"}, {65001, "utf-8"},
  };
  for (const TEntry &e : kNames)
    if (e.CodePage == CodePage) return e.Name;
  return "CP" + std::to_string(CodePage);
}
