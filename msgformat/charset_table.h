#pragma once
// The built-in charset table: 135 constant records, one per character set the
// program knows by name, the name index over their canonical names and other
// names, and the MIME name of a Windows code page. The registry of converters
// (charset_registry.h) builds the index at start-up and creates converters
// from the records.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/locks.h"

// One built-in charset.
struct TCSetDBRecord {
  const char *ID;        // the canonical MIME name
  const char *LngID;     // the name of the display text
  const char *FAliases;  // further names, CR LF between them
  const char *WCharSet;  // the Windows charset of the same repertoire
  bool DBCS;             // a multi-byte charset
  bool WinCP;            // served by code-page tables (TWindowsXLAT), else TIconvXLAT
  std::int32_t WCP;      // the charset's own Windows code page
  std::int32_t CP;       // the ANSI code page of the same script
  bool RecoverW;         // decode again through WCP after bad input
  std::int32_t Script;   // the font charset that displays the text
  std::uint32_t NameHash;  // Crc32OfAnsiCI of the trimmed ID: the converter index
};

constexpr int kBuiltinCharsetCount = 135;

// The rows, in table order. Row 0 ("us-ascii") and every NameHash are filled
// in by InitializeCharsetTable.
TCSetDBRecord *BuiltinCharsets();
// The row number of a record of the table, -1 for any other record.
int BuiltinCharsetRow(const TCSetDBRecord *Rec);
// The default English display text of a row (used when the interface has no
// text under the row's LngID).
const char *BuiltinCharsetDefaultText(int Row);
// The charset list of the menus: each row with a name, by its display text
// (its MIME name when it has none), with its row number, in table order.
std::vector<std::pair<std::u16string, int>> CharsetMenuEntries();
// The conversion tables of a row on this system: ICU converter names
// ("icu:NAME") and glibc iconv names ("iconv:NAME"), "|" between candidates;
// empty when neither library has a table for it.
const char *BuiltinCharsetEngines(int Row);
// The tables of a charset name: the engines of the built-in row the name
// leads to, or of a few Windows charset names that are no row's name, else
// the name itself tried in ICU, then in iconv.
std::string CharsetEnginesForName(std::string_view Name);

// The lock of the charset registry; it also guards the name index.
TPellamCriticalSection &CharsetRegistryLock();

// Completes row 0 from the ANSI code page (LegacyAnsiCodePage), fills every
// NameHash and builds the name index. Raises "Extra non-printable
// characters" for a name line with blanks or control characters at its ends.
// Runs again after FinalizeCharsetTable; later calls do nothing.
void InitializeCharsetTable();
void FinalizeCharsetTable();
// Builds the name index when it does not exist yet (first use before start-up).
void EnsureCharsetTable();

// The record that a name hash leads to (the row added last under it), or
// nullptr. Takes the registry lock.
const TCSetDBRecord *FindBuiltinCharset(std::uint32_t NameHash);
// Every name hash under which the index holds Rec (its ID and other names).
void BuiltinCharsetHashes(const TCSetDBRecord *Rec, std::uint32_t *Out, int &Count, int Max);
// The ID of the row the trimmed Name leads to; empty when it is not built in.
std::string CanonicalCharsetName(std::string_view Name);
// The MIME name of a Windows code page; "CP" and the number for one not listed.
std::string CodePageToCharset(int CodePage);
// The font charset of an ANSI code page (874 Thai 222, ..., 1 for others).
int CodePageToFontCharset(int CodePage);
