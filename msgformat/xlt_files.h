#pragma once
// Translation tables of user charsets and their XLT files: 256 bytes, one
// translation for every byte. An XLT file is a sequence of byte pairs
// (source, translation), both 32 or above; bytes not listed translate to
// themselves.

#include <array>
#include <cstdint>
#include <string>

using TXlatTable = std::array<std::uint8_t, 256>;

TXlatTable IdentityXlatTable();
// The pairs of a file's bytes applied to the identity table; pairs with a
// byte below 32 and a trailing odd byte are ignored.
TXlatTable XltTableFromBytes(const std::string &Bytes);
// The pairs, ascending by source byte, of every byte 32 ... 255 whose
// translation differs from itself and is at least 32.
std::string XltBytesOfTable(const TXlatTable &Table);
// Reads an XLT file (at most 64 KiB are read); false when it cannot be read.
bool LoadXltFile(const std::u16string &FileName, TXlatTable &Table);
// Writes the table to a new file beside FileName and renames it over.
bool SaveXltFile(const std::u16string &FileName, const TXlatTable &Table);
// The table back from Windows: each byte j (32 ... 255) translated to t != j
// maps t back to j; the highest j wins.
TXlatTable ConvertXlat(const TXlatTable &Into);

// The font scripts of the editor's list, in order, and their font charsets.
constexpr int kFontScriptCount = 18;
const char16_t *FontScriptName(int Index);
// The font charset of a list index (outside 0 ... 17: that of index 0).
int ScriptIndexToCharset(int Index);
// The index of a font charset (0 when it is not listed).
int CharsetToScriptIndex(int Charset);
