#pragma once
// Shared HTML text routines: the table of named character references of
// HTML 4.01 and their decoding, the picture references an HTML text names,
// case-insensitive replacement of a list of texts, and the test whether a
// text is an HTML document. They hold no state.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ansi_strings.h"

// A named character reference: its name (case counts) and its code point.
struct THtmlEntity {
  const char *Name;
  char16_t Code;
};

// The 252 named references of HTML 4.01, ordered by name without regard to
// case (a name that begins a longer one stands before it, and of two names
// that differ only in case the one with the capital comes first).
constexpr std::size_t kHtmlEntityCount = 252;
extern const THtmlEntity kHtmlEntities[kHtmlEntityCount];

// Decodes every character reference of Text in place ("&name", "&#decimal",
// "&#xhex", each with an optional ";" that goes with it), one pass only.
// Names are tried in table order as prefixes of what follows "&"; with
// RequireSemicolon a name counts only when ";" or the end of the text follows
// it. A numeric value is stored as one UTF-16 unit (its low 16 bits); hex
// digits whose value does not fit in 32 bits give a space.
void DecodeHtmlEntitiesInPlace(std::u16string &Text, bool RequireSemicolon);
// A decoded copy (a ";" after a name is not required).
std::u16string DecodeHtmlEntities(const std::u16string &Text);

// The values of every SRC and BACKGROUND attribute of an HTML text, sorted
// and each once (the list compares without regard to case); nullptr when
// there is none.
std::unique_ptr<TStringList> ExtractHtmlImageRefs(const std::u16string &Text);

// Text with every occurrence of Search[i], found without regard to the case
// of the ASCII letters, replaced by Replacements[i], for i below the smaller
// count. All occurrences of all items are first upper-cased in a working copy,
// then each item's upper-case form is replaced in turn.
std::u16string ReplaceListNoCase(const std::u16string &Text, const std::vector<std::u16string> &Search,
                                 const std::vector<std::u16string> &Replacements);

// True when the text begins with "<!DOCTYPE HTML PUBLIC" or "<HTML>", compared
// upper-cased. Leading blanks are not skipped.
bool IsHtmlText(const std::u16string &Text);

// The text with Fn applied to every piece outside the spans enclosed in "%!"
// marks; the spans are copied with their marks when KeepMarks, else without.
// An opening mark without a closing one is ordinary text.
std::u16string TransformOutsideMarks(const std::u16string &Text,
                                     const std::function<std::u16string(const std::u16string &)> &Fn,
                                     bool KeepMarks);
// Every span from a "<" to the next ">" removed (an unclosed "<" runs to the end).
std::u16string StripTags(const std::u16string &Text);
// The inner part of the BODY element (after its start tag, before "</BODY>",
// both found without regard to case); the whole text when it has no BODY tag.
std::u16string ExtractHtmlBodyContent(const std::u16string &Html);

// Text as 8-bit HTML: a character with a named reference becomes "&name;",
// any other character below 256 its byte, the rest "&#decimal;".
std::string EncodeHtmlEntities(std::u16string_view Text);

// Options of EscapeHtmlText.
enum : unsigned {
  kEscapeRepeatedSpaceAsNbsp = 1,  // a space after a space becomes "&nbsp;"
  kEscapeDropRepeatedSpaces = 2,   // spaces, and no-break spaces, after a space are dropped
  kEscapeAfterSpace = 4,           // the text counts as starting right after a space
};
// Text as 8-bit HTML: quote, ampersand and angle brackets escaped, U+00A0 as
// "&nbsp;", characters above 255 as "&#xHEX;", spaces after a space as the
// options say.
std::string EscapeHtmlText(std::u16string_view Text, unsigned Options);

// The body of an 8-bit HTML document as text: cut as ExtractHtmlBodyContent
// does, leading CR and LF removed, converted with the table of Charset, else
// of the charset the head declares, else of DefaultCharset (an unknown name
// gives the default table). With Quote the text is wrapped as a quotation.
std::u16string ConvertHtmlBody(std::string_view Html, std::string_view Charset, std::string_view DefaultCharset,
                               bool Quote);
std::u16string HtmlBodyToUnicode(std::string_view Html, std::string_view Charset, std::string_view DefaultCharset);
std::u16string QuoteHtmlBody(std::string_view Html, std::string_view Charset, std::string_view DefaultCharset);

// An HTML document set in a table whose first cell is the quotation bar of
// a reply, BoxWidth pixels wide in BoxColor (0x00BBGGRR). Callers pass the
// editor settings "HTMLReplayBoxWidth" and "HTMLReplayBoxColor".
std::string MakeHtmlQuoteTable(std::string_view Html, int BoxWidth = 2, std::uint32_t BoxColor = 0xFF0000);

// "#RRGGBB" of a colour 0x00BBGGRR (a system colour resolved), upper-case digits.
std::string ColorToHtmlHex(std::uint32_t Color);

// A CSS "url(...)" value without "url(" and the closing bracket.
void StripCssUrl(std::string &Text);
// Every occurrence of Search replaced (case counts), going on after each replacement.
void ReplaceAllOccurrences(std::u16string_view Search, std::u16string_view Replacement, std::u16string &Text);

// Small 8-bit and UTF-16 string helpers of the engine.
void ReplaceCharA(std::string &Text, char From, char To);
// One leading, then one trailing double quote or apostrophe removed.
void StripQuotesA(std::string &Text);
void StripQuotesW(std::u16string &Text);
// Every byte 0xA0 becomes a space.
void NbspToSpaceA(std::string &Text);
// Every run of spaces, LF, CR and TAB becomes one space.
void CollapseSpacesA(std::string &Text);
void CollapseSpacesW(std::u16string &Text);
// Spaces and TABs become "&nbsp;"; a LF not after a CR (and not first) becomes a CR.
void SpacesToNbspA(std::string &Text);
// TAB, LF, CR and space each become "&nbsp;".
void WhiteToNbspA(std::string &Text);
inline int IntMin(int A, int B) { return A < B ? A : B; }
inline int IntMax(int A, int B) { return A > B ? A : B; }
inline int IfThenInt(bool C, int A, int B) { return C ? A : B; }
inline std::string IfThenStr(bool C, const std::string &A, const std::string &B) { return C ? A : B; }
