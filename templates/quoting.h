#pragma once
// The text toolbox of quoting: the quote prefix at the start of a line,
// quoting a text for a reply, wrapping quoted lines so that every piece
// carries the prefix again, composing a name and an address, attaching and
// converting signatures, and small helpers that templates and editors share
// (tab expansion, line-break normalisation, capitalisation, justification).
// All routines are plain functions without state; the wrap width, the quote
// name limit and smart wrapping come from the workplace settings
// (QuoteWrapWidth, QuoteNameLimit, SmartWrapQuotes). A "blank" is U+0020,
// and U+00A0 too where a routine says so.

#include <string>
#include <string_view>
#include <vector>

#include "foundation/ansi_strings.h"

// The tab width used while quoting.
constexpr int kQuoteTabWidth = 8;

// The quote prefix of a line: optional initials, a run of ">" and at most one
// blank (U+0020 or U+00A0); empty when the line is not quoted. A ">" counts
// only within the first QuoteNameLimit characters, with no "<" before it.
std::u16string GetQuotePrefix(std::u16string_view Line);
// The 8-bit form: one leading blank at most, and in a blank-led line spaced
// runs such as "> > >" make one prefix.
std::string GetQuotePrefixA(std::string_view Line);
// The length of the initials part of the line's prefix; Depth is its number of ">".
int GetQuoteLevel(std::u16string_view Line, int &Depth, std::u16string &Prefix);

// Cuts every line longer than Width at blanks into pieces that each begin
// with the line's quote prefix; no character but the blanks at the breaks is
// lost, and an over-long word stays whole. The list must not be sorted.
void WrapQuotedLines(TStringList &Lines, int Width);
// The same for one line, appending the resulting lines to Out.
void WrapQuotedLine(std::u16string_view Line, int Width, std::vector<std::u16string> &Out);

// The text quoted for a reply: quoted lines get one more ">", others
// QuoteStart + "> " (long ones wrapped when SmartWrapQuotes is on); empty
// lines become QuoteStart + ">" or stay empty; the signature is dropped
// unless KeepSignature. Every line ends with CR LF.
std::u16string QuoteTextLines(std::u16string_view Text, std::u16string_view QuoteStart, bool QuoteEmptyLines,
                              bool KeepSignature);

namespace templates {
// A backslash before every character below U+0080 of the mode's set:
// quoted-string mode control characters, '"' and '\'; comment mode control
// characters, '(', ')' and '\'; else control characters and the address
// specials. TAB is never escaped. (The message format's routine of the same
// name escapes up to U+00FF.)
std::u16string EscapeSpecialsW(std::u16string_view Text, bool QuotedString, bool Comment);
}  // namespace templates
// The name in double quotes (escaped) when it holds an address special.
std::u16string QuoteDisplayName(std::u16string_view Name);
// S replaced by Default when empty, then trimmed of U+0020 at both ends.
void DefaultAndTrim(std::u16string &S, std::u16string_view Default);
// Name " <" address ">"; the address or the name alone when the other is empty.
std::u16string ComposeAddress(std::u16string_view Name, std::u16string_view Address, std::u16string_view DefaultName,
                              std::u16string_view DefaultAddress);

// Every line's tabs expanded, the line breaks kept as they are, when the
// text holds a TAB; otherwise the text unchanged. The 8-bit form uses width
// 8, the other TabWidth (8 when not positive).
std::string ExpandTabsInTextA(std::string_view Text);
std::u16string ExpandTabsInText(std::u16string_view Text, int TabWidth);

// Pads the inner gaps of a line shorter than Width so that it is exactly
// Width long, the leftmost gaps first; false when it is not shorter or has no gap.
bool JustifyLine(std::u16string &Line, int Width);
// Every line break to CR LF, NUL to a blank and TAB to blanks; false (and
// Result untouched) when the text has only CR LF breaks and no NUL.
bool NormalizeLineBreaks(std::u16string_view Text, std::u16string &Result);
// The text in lower case with the first character of every word in upper case.
std::u16string CapitalizeWords(std::u16string_view Text);
// Every line longer than Width cut as by WrapQuotedLines; with Justify each
// piece shorter than Width is justified. Lines are joined with CR LF.
std::u16string WrapText(std::u16string_view Text, int Width, bool Justify);

// Replaces the text's signature (from its last separator line) by Signature,
// which gets the separator "-- " unless it starts with one.
void AppendSignature(std::u16string &Text, std::u16string_view Signature);
// The signature as an <ADDRESS> block, escaped, with kept runs of blanks, a
// leading separator and "<br>" line ends.
std::u16string SignatureToHtml(std::u16string_view Signature);
