#pragma once
// TRegExpUnicodeHelper searches a set of UTF-16 text lines with one regular
// expression: the lines are joined into one UTF-8 text, the pattern runs over
// the whole of it, and each hit is mapped back to line numbers and UTF-16
// character positions. The find commands of the viewers and editors use it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ansi_strings.h"
#include "foundation/regexp.h"
#include "platform/object.h"

// Where one added line starts in the joined text.
struct TRELine {
  std::int32_t Line = 0;  // the caller's line number
  std::int32_t XPos = 0;  // byte offset of the line's first byte
};

// One hit: start and end as (line, UTF-16 position in the line) and the
// groups 1 ... n of the match (nullptr when the pattern has none). Sub belongs
// to the helper until ReleaseSub hands it over.
struct TREResult {
  std::int32_t StartLine = 0;
  std::int32_t StartCharPos = 0;
  std::int32_t EndLine = 0;
  std::int32_t EndCharPos = 0;
  TStringList *Sub = nullptr;
};

enum TURESearchOption : unsigned { ureCaseSensitive, ureGreed, ureWholeWords };
using TURESearchOptions = TEnumSet<TURESearchOption, std::uint8_t>;

// True for the characters that end a word for the whole-word search: those
// with one of the Unicode properties Dash, Extender, Hyphen,
// Noncharacter_Code_Point, Pattern_Syntax, Pattern_White_Space,
// Quotation_Mark, Terminal_Punctuation or White_Space.
bool IsRegExpWordDelimiter(char32_t Ch);

class TRegExpUnicodeHelper : public TObject {
public:
  TRegExpUnicodeHelper();
  ~TRegExpUnicodeHelper() override;
  TRegExpUnicodeHelper(const TRegExpUnicodeHelper &) = delete;
  TRegExpUnicodeHelper &operator=(const TRegExpUnicodeHelper &) = delete;

  // Appends a line as UTF-8, followed by one LF when WithCR, so that a
  // pattern can match across the break.
  void AddLine(const std::u16string &WS, std::int32_t LineNo, bool WithCR);
  // Searches the lines for the UTF-16 pattern and answers the number of hits.
  // Never raises: a bad pattern or a match error ends the search with the
  // hits found so far.
  int ApplyRegExp(const std::u16string &WS, TURESearchOptions Options);

  int ResultCount() const { return static_cast<int>(fSearchResults.size()); }
  // A copy of hit Index (Sub still owned here); all zeros out of range.
  void GetResult(int Index, TREResult &R) const;
  // Hands the group list of hit Index to the caller (nullptr out of range).
  std::unique_ptr<TStringList> ReleaseSub(int Index);

  // The joined UTF-8 text (tests and diagnostics).
  const std::string &Text() const { return fMemory; }

private:
  // The line and UTF-16 position of byte offset B; Line -1 before the first line.
  void PositionOf(std::size_t B, std::int32_t &Line, std::int32_t &CharPos, std::size_t &LineIdx) const;
  bool IsWholeWord(std::size_t M, std::size_t E, std::size_t StartLineIdx, std::int32_t StartCharPos) const;
  void ClearResults();

  std::vector<TRELine> fLines;
  std::string fMemory;  // the joined text; the string's own terminating 0 follows it
  std::vector<TREResult> fSearchResults;
};
