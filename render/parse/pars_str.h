#pragma once
// Scanners over a view of an 8-bit string (TParsStr), shared by the HTML
// parser and the style-sheet parser, and small scanners of positions. All
// positions are 1-based; 0 means "not found".

#include <string>
#include <string_view>

namespace render {

struct TParsStr {
  const std::string *ps = nullptr;
  int ind = 1;   // first position
  int last = 0;  // last position; 0 means the string's length minus one
};

// The blanks of the scanners: space, LF, CR, TAB.
inline constexpr std::string_view kBlanks = " \n\r\t";

TParsStr MakeParsStr(const std::string &S, int First, int Last);
// First position from ind to last holding a character of Set, 0 when none.
int FindCharOf(const TParsStr &V, std::string_view Set);
// First position from ind not holding a character of Set (up to last), 0 when all do.
int SkipCharsOf(const TParsStr &V, std::string_view Set);
// The text from the first non-blank character to the next blank, with its start and end.
std::string FirstWord(const TParsStr &V, int &Start, int &End);
// The text from the first character outside Skip to the next character of Stop.
std::string WordBetween(const TParsStr &V, std::string_view Skip, std::string_view Stop);
// True when an odd number of double quotes lies in From..To.
bool QuoteParity(const std::string &S, int From, int To);
// The tag-end search: the first Ch from From to To outside quoted stretches
// (a quote opens one only after ":", "=", ",", space, CR, LF or TAB and not
// at From); 0 when none, or when a quote that opens has no partner and fewer
// than 512 characters follow it (a farther one is an ordinary character).
int FindCharOutsideQuotes(const std::string &S, char Ch, int From, int To);
// After skipping Skip from From, the position of the next Quote up to To, 0 when none.
int FindQuoteEnd(const std::string &S, std::string_view Skip, char Quote, int To, int From);
// After skipping Skip from From, the first character of Stop outside quoted
// stretches up to To (an unpaired quote ends the search at To); To when none.
int FindOutsideQuotes(const std::string &S, std::string_view Skip, std::string_view Stop, int To, int From);
// FindOutsideQuotes over the view, with a space to skip and the blanks to stop at.
int NextBlankOutsideQuotes(const TParsStr &V);
// Moves Pos past characters of Set; the length of the following run of other characters.
int AttrTokenLength(const std::string &S, std::string_view Set, int &Pos);
// Skips leading characters of Set and takes the following run up to one, removing
// both from Text (the separator stays at the front of the rest).
std::string NextToken(std::string &Text, std::string_view Set);
// The text from Pos to its end.
std::string TailFrom(const std::string &S, int Pos);

// From From up to the second-to-last character of S: a character of Wanted
// gives its position; one outside Allowed (when given) ends the scan with 0;
// one of Stop gives 0 when Wanted was given, else its position. With
// ValueScan, a character outside Allowed gives its position when neither
// Wanted nor Stop was given.
int ScanCharsA(std::string_view S, int From, std::string_view Wanted, std::string_view Allowed,
               std::string_view Stop, bool ValueScan = false);
int ScanCharsW(std::u16string_view S, int From, std::u16string_view Wanted, std::u16string_view Allowed,
               std::u16string_view Stop, bool ValueScan = false);

}  // namespace render
