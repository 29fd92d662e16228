/*
 * Turns a 256-byte translation table into a compact list of byte pairs and back, keeps that list
 * in a file, and derives the table for the opposite direction. Tables are built up from the
 * identity table, so only bytes that change need a pair. A separate fixed list links list
 * positions, script names and font charsets.
 */
#include "msgformat/xlt_files.h"

#include "foundation/files_paths.h"

namespace {

struct TFontScript {
  const char16_t *Name;
  int Charset;
};

// The position in this array is the list index, and entry 0 is the fallback for an index out of
// range. The charsets are all different, so CharsetToScriptIndex undoes ScriptIndexToCharset.
constexpr TFontScript kFontScripts[kFontScriptCount] = {
    {u"(Default)", 1},         {u"Arabic", 178},         {u"Baltic", 186},          {u"Central European", 238},
    {u"Chinese BIG5", 136},    {u"Chinese GB-2312", 134}, {u"Cyrillic", 204},        {u"Greek", 161},
    {u"Hangul", 129},          {u"Hangul (Johab)", 130}, {u"Hebrew", 177},          {u"Japanese", 128},
    {u"Mac", 77},              {u"OEM/DOS", 255},        {u"Symbol", 2},            {u"Thai", 222},
    {u"Turkish", 162},         {u"Western", 0},
};

constexpr std::size_t kXltReadLimit = 64 * 1024;

}  // namespace

TXlatTable IdentityXlatTable() {
  TXlatTable t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  return t;
}

TXlatTable XltTableFromBytes(const std::string &Bytes) {
  TXlatTable t = IdentityXlatTable();
  // Testing i + 1 covers short input as well: size 0 stops at once, and size 3 handles only the
  // pair at 0.
  for (std::size_t i = 0; i + 1 < Bytes.size(); i += 2) {
    const auto a = static_cast<std::uint8_t>(Bytes[i]);
    const auto b = static_cast<std::uint8_t>(Bytes[i + 1]);
    if (a >= 32 && b >= 32) t[a] = b;
  }
  return t;
}

std::string XltBytesOfTable(const TXlatTable &Table) {
  std::string out;
  for (int b = 32; b < 256; ++b) {
    const std::uint8_t v = Table[static_cast<std::size_t>(b)];
    if (v != b && v >= 32) {
      out.push_back(static_cast<char>(b));
      out.push_back(static_cast<char>(v));
    }
  }
  return out;
}

bool LoadXltFile(const std::u16string &FileName, TXlatTable &Table) {
  // A table lists at most 224 pairs; anything far larger is no table.
  const std::int64_t size = GetFileSize64(FileName);
  if (size < 0 || size > static_cast<std::int64_t>(kXltReadLimit)) return false;
  std::string data;
  int error = 0;
  if (ReadFileToStrA(FileName, data, error) != 1) return false;
  // Every failure has returned by now, so after a failed load the caller's table keeps its old
  // contents.
  Table = XltTableFromBytes(data);
  return true;
}

bool SaveXltFile(const std::u16string &FileName, const TXlatTable &Table) {
  int error = 0;
  return WriteFileAtomically(FileName, XltBytesOfTable(Table), error);
}

TXlatTable ConvertXlat(const TXlatTable &Into) {
  TXlatTable back = IdentityXlatTable();
  for (int j = 32; j < 256; ++j) {
    const std::uint8_t t = Into[static_cast<std::size_t>(j)];
    // Without this test an unchanged byte would overwrite an earlier mapping: with 0xC0 sent to
    // 0xE0, j = 0xE0 would set back[0xE0] to itself again.
    if (t != j) back[t] = static_cast<std::uint8_t>(j);
  }
  return back;
}

const char16_t *FontScriptName(int Index) {
  return Index >= 0 && Index < kFontScriptCount ? kFontScripts[Index].Name : kFontScripts[0].Name;
}

int ScriptIndexToCharset(int Index) {
  return Index >= 0 && Index < kFontScriptCount ? kFontScripts[Index].Charset : kFontScripts[0].Charset;
}

int CharsetToScriptIndex(int Charset) {
  for (int i = 0; i < kFontScriptCount; ++i)
    if (kFontScripts[i].Charset == Charset) return i;
  return 0;
}
