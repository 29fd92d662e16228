#pragma once
// Free routines on strings: quoting, searching and replacing, tokens,
// trimming and case, tab expansion, numbers to text and back, hexadecimal and
// backslash escapes, HTML and CSV escaping, folding of header lines, person
// names and a few small numeric helpers. Routines ending in A work on 8-bit
// strings byte by byte, those ending in W on UTF-16 strings. Positions are
// 1-based; 0 means "not found". No routine keeps state.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A set of byte values.
using TByteSet = std::bitset<256>;
// A length-prefixed password buffer: byte 0 holds the length, 255 bytes follow.
using TPasswordBuf = std::array<std::uint8_t, 256>;

// ---- Quoting, concatenation and replacement

// s in double quotes, with a backslash before every inner quote and backslash.
std::string QuoteBackslashA(std::string_view s);
// s + suffix (prefix + s) when s is not empty, else empty.
std::string AppendIfNotEmptyA(std::string_view s, std::string_view suffix);
std::string PrependIfNotEmptyA(std::string_view s, std::string_view prefix);
// Replaces every occurrence of oldText, left to right; inserted text is never
// searched again. False when oldText or s is empty or nothing was found.
bool ReplaceAllA(std::string_view oldText, std::string_view newText, std::string &s);
bool ReplaceAllW(std::u16string_view oldText, std::u16string_view newText, std::u16string &s);
// Case-insensitive form; the text between the occurrences is kept unchanged.
bool ReplaceAllTextW(std::u16string_view oldText, std::u16string_view newText, std::u16string &s);
// Every ampersand doubled, so that a caption shows it literally.
std::u16string EscapeAmpersands(std::u16string_view s);
// The same through the marker U+0001: every ampersand and every U+0001 of s
// becomes "&&".
std::u16string QuoteAmpersands(std::u16string_view s);
// A CSV field, quoted when it needs it; convertLineBreaks turns CR LF into LF.
std::string CsvQuoteA(std::string_view s, bool convertLineBreaks);

// ---- Searching and comparing

std::size_t PosA(std::string_view sub, std::string_view s);
std::size_t PosCharA(char ch, std::string_view s);
std::size_t PosCharW(char16_t ch, std::u16string_view s);
// First occurrence at or after start (below 1 counts as 1); 0 when absent.
std::size_t PosFromA(std::string_view sub, std::string_view s, std::ptrdiff_t start);
// The same; an empty sub answers start when it lies within s or just after it.
std::size_t PosFromW(std::u16string_view sub, std::u16string_view s, std::ptrdiff_t start);
// Case-insensitive prefix tests (CompareTextA / CompareTextW).
bool StartsTextA(std::string_view s, std::string_view prefix);
bool StartsTextRawA(std::string_view s, std::string_view prefix);
bool StartsTextW(std::u16string_view s, std::u16string_view prefix);
// Case-sensitive prefix tests; the prefix comes first.
bool StartsStrA(std::string_view prefix, std::string_view s);
bool StartsStrW(std::u16string_view prefix, std::u16string_view s);
// Case-sensitive; false when s or suffix is empty or suffix is longer.
bool EndsStrW(std::u16string_view s, std::u16string_view suffix);
// Comparison in the user's locale, -1, 0 or 1: CompareTextA reads its texts in
// the ANSI code page and ignores case, CompareTextW ignores case, CompareStrW
// does not.
int CompareTextA(std::string_view a, std::string_view b);
int CompareTextW(std::u16string_view a, std::u16string_view b);
int CompareStrW(std::u16string_view a, std::u16string_view b);
// The collation key of s under CompareTextW's collator and strength: the
// bytes of two keys compared with memcmp order as CompareTextW orders the
// texts. The key ends in one 0 byte and holds no other.
std::string CompareTextSortKeyW(std::u16string_view s);
// First / last occurrence of ch in a null-terminated buffer, nullptr when
// absent (or p is nullptr); the first form finds the terminator for ch 0.
const char16_t *WStrScanChar(const char16_t *p, char16_t ch);
const char16_t *WStrScanCharLast(const char16_t *p, char16_t ch);

// ---- Tokens, trimming and line breaks

// Moves the text before the first delim into token and drops the delim.
// With a space delimiter and a space in s, s is trimmed first. True when s
// ended without a delimiter (s is then empty); an empty s gives an empty
// token and false.
bool CutTokenW(std::u16string &s, std::u16string &token, char16_t delim);
bool CutTokenA(std::string &s, std::string &token, char delim);
// From pos skips delimiters, then takes the run of other characters into
// token; pos ends on the delimiter after the token or past the end.
void NextTokenBySetA(std::string_view s, std::size_t &pos, std::string_view delimSet, std::string &token);
void NextTokenBySetW(std::u16string_view s, std::size_t &pos, std::u16string_view delimSet,
                     std::u16string &token);
// Spaces and control characters (everything up to 32) off both ends.
std::string TrimA(std::string_view s);
std::u16string TrimW(std::u16string_view s);
// Only the character 32 off both ends.
std::string TrimSpacesA(std::string_view s);
std::u16string TrimSpacesW(std::u16string_view s);
// The text without trailing CR and LF characters.
std::string TrimTrailingLineBreaks(std::string_view s);
std::u16string TrimTrailingLineBreaks(std::u16string_view s);
// CR LF, LF CR, lone CR and lone LF each become one space (then trimmed).
std::string LineBreaksToSpacesA(std::string_view s);
std::u16string LineBreaksToSpacesW(std::u16string_view s);
std::string LineBreaksToSpacesTrimA(std::string_view s);
// Line breaks of 8-bit ANSI text to CR LF (mode 1) or LF (other modes); the
// trail byte of a double-byte character is never taken for a line break.
std::string AdjustLineBreaksMbcs(std::string_view s, int mode);
// Trimmed, without one leading "<" and one trailing ">", trimmed again.
std::string StripAngleBracketsA(std::string_view s);
// Tabs to spaces up to the next multiple of tabWidth, counted from the start
// of the whole text.
std::string ExpandTabsA(std::string_view s, int tabWidth);
std::u16string ExpandTabsW(std::u16string_view s, int tabWidth);

// ---- Case

std::string UpperCaseAsciiA(std::string_view s);
std::string LowerCaseAsciiA(std::string_view s);
char16_t UpCaseAsciiChar(char16_t ch);
// Full case mapping of the user's locale (the length may change).
std::u16string UpperCaseW(std::u16string_view s);
std::u16string LowerCaseW(std::u16string_view s);
// Each character's simple uppercase from the Unicode data, whatever the
// process's locale: one to one, so positions in the result are those of the
// text (a search can map a hit back). "ß" stays one character.
std::u16string UpperCaseOneToOneW(std::u16string_view s);
// The first character upper-cased, the rest unchanged.
std::u16string CapitalizeFirstW(std::u16string_view s);
// Every letter's case inverted.
std::u16string SwapCaseW(std::u16string_view s);
// Lower case of ch, or upper case when lower-casing changes nothing.
char16_t SwapCaseCharW(char16_t ch);

// ---- Copies

// The rest of s from pos (below 1 counts as 1).
std::string CopyFromPosA(std::string_view s, std::ptrdiff_t pos);
std::u16string CopyFromPosW(std::u16string_view s, std::ptrdiff_t pos);
// A copy that shares no storage with the source, for another thread.
std::string UniqueCopyA(const std::string &s);
std::u16string UniqueCopyW(const std::u16string &s);
// A string from a UTF-16 buffer; a negative len means null-terminated.
std::u16string PWideToStr(const char16_t *p, std::ptrdiff_t len);
// n copies of ch (empty for n below 1).
std::string StringOfCharA(char ch, std::ptrdiff_t n);

// ---- Numbers to text

std::string IntToStrA(std::int32_t n);
std::u16string IntToStrW(std::int32_t n);
std::string UIntToStrA(std::uint32_t n);
std::string Int64ToStrA(std::int64_t n);
// Zero-padded to width, then cut to its first width characters (12345 with
// width 3 gives "123", -5 gives "0-5").
std::string IntToStrZeroPadA(std::int32_t n, int width);
std::u16string IntToStrZeroPadW(std::int32_t n, int width);
// Right-aligned in width with spaces.
std::string IntToStrWidthA(std::int32_t n, int width);
std::string Int64ToStrWidthA(std::int64_t n, int width);
// Upper-case hexadecimal: two digits, three of the low 12 bits, four, eight,
// sixteen, at least digits, two per byte.
std::string ByteToHexA(std::uint8_t b);
std::u16string ByteToHexW(std::uint8_t b);
std::string Hex3A(std::uint32_t n);
std::string WordToHexA(std::uint16_t n);
std::string IntToHex8A(std::uint32_t n);
std::u16string IntToHex8W(std::uint32_t n);
std::string Int64ToHex16A(std::uint64_t n);
std::string IntToHexA(std::uint32_t n, int digits);
std::string BytesToHexA(std::string_view s);

// ---- Text to numbers

// 1 to 18 digits; otherwise value 0 and false.
bool TryDigitsToInt64A(std::string_view s, std::int64_t &value);
// An unsigned 32-bit value (0 to 4294967295) of 1 to 10 digits, else def.
std::int64_t StrToUIntDefA(std::string_view s, std::int64_t def);
std::int64_t StrToUIntDefW(std::u16string_view s, std::int64_t def);
// Decimal digits, "-" and digits, or "$" and hexadecimal digits; def for
// anything else and for values that do not fit 64 bits.
std::int64_t StrToInt64DefA(std::string_view s, std::int64_t def);
// Hexadecimal digits of either case (at most 16 significant), else def.
std::int64_t HexToInt64DefA(std::string_view s, std::int64_t def);
// At most 8 significant hexadecimal digits after leading zeros; value -1 and
// false otherwise. HexToIntA answers -1 for bad text.
bool TryHexToIntA(std::string_view s, std::int32_t &value);
bool TryHexToIntW(std::u16string_view s, std::int32_t &value);
std::int32_t HexToIntA(std::string_view s);
// 0-15 for a hexadecimal digit, -1 otherwise.
int HexDigitValueW(char16_t ch);
// A byte from two digit characters; a non-digit counts as 0.
std::uint8_t HexCharsToByteA(char hi, char lo);
std::uint8_t HexCharsToByteW(char16_t hi, char16_t lo);
// True for a non-empty text of 0-9 only.
bool IsDigitsW(std::u16string_view s);
// StrToUIntDefW with default -1 for an all-digit text, 0 for any other.
std::int64_t DigitsToIntW(std::u16string_view s);

// ---- Escapes

// Every byte of the set becomes a backslash and two upper-case hex digits.
std::string EscapeCharsHexA(std::string_view s, const TByteSet &chars);
// EscapeCharsHexA over bytes 0-32, '"', '\'', '=' and '\'; the UTF-16 form
// escapes the UTF-8 form of the text.
std::string EscapeSpecialA(std::string_view s);
std::u16string EscapeSpecialW(std::u16string_view s);
// Every backslash and two hex digits becomes that byte; other text stays.
std::string UnescapeHexA(std::string_view s);
// UnescapeHexA, then DecodeUtf8OrAnsi (widened bytes when that is empty).
std::u16string UnescapeSpecialToW(std::string_view s);
// The same on the UTF-8 form of a UTF-16 text.
std::u16string UnescapeSpecialW(std::u16string_view s);
// Every "\x" and two hex digits becomes that byte; a "\x" without them
// answers false and leaves s unchanged.
bool UnescapeBackslashHexA(std::string &s);

// ---- HTML from plain text

// '"' and '&' as entities; nothing else changes.
std::string HtmlEscapeA(std::string_view s);
// '<', '>', '"' and '&' as entities; nothing else changes.
std::string HtmlEscapeAllA(std::string_view s);
// '<', '>', '"', '&' as entities, U+0003 as "<br>", characters above 127 as
// hexadecimal character references.
std::string TextToHtmlA(std::u16string_view s);
// Text to HTML with line breaks as "<br>" and runs of spaces kept visible.
std::string PlainTextToHtmlA(std::u16string_view s);
// Characters below 127 as bytes, all others as character references.
std::string WideToNcrA(std::u16string_view s);

// ---- Other routines

// Folds a long line at breakChars (or at breaks already in it) so that no
// output line passes maxCol where a break is possible; quoted runs are never
// split.
std::string WrapHeaderLineA(std::string_view line, std::string_view breakStr, std::string_view breakChars,
                            int maxCol);
// "First Middle Last" or "Last, First Middle" into its parts.
void SplitPersonName(std::u16string_view name, std::u16string &first, std::u16string &middle,
                     std::u16string &last);
// True for a signature separator line ("-- " and its variants).
bool IsSigSeparatorLine(std::u16string_view line);
// The script class of a character (GetCharScript of charsets.h), 0 for none;
// class 25, the ideographs and presentation forms, allows a line break after it.
int IsWordCharW(char16_t ch);
// A new random MIME boundary of 27 characters.
std::string MakeMimeBoundaryA();
// The user's language as a short lower-case name ("world" when unknown).
std::u16string GetLocaleLangAbbrev();
std::int64_t MaxInt64(std::int64_t a, std::int64_t b);
std::int64_t MinInt64(std::int64_t a, std::int64_t b);
// (total - a - b) / 2, never below 0.
int CenterOffset(int total, int a, int b);
// Every byte combined with key by exclusive or; nothing when key or len is 0.
void XorBuffer(void *buffer, std::uint8_t key, std::size_t len);
// Zero-fills maxLen + 1 bytes of a length-prefixed buffer.
void ClearPasswordBuf(std::uint8_t *buffer, std::size_t maxLen);
// Clears the buffer and stores the UTF-16 bytes of s; more than 125
// characters raise "Password is too long".
void StrToPasswordBuf(std::u16string_view s, TPasswordBuf &buffer);
std::u16string PasswordBufToStr(const TPasswordBuf &buffer);
// A and B merged line by line: a line of B found in A at or after the
// lines taken so far is the same line, the others are added where they stand,
// so both lists keep their order and a line of both appears once.
std::vector<std::u16string> MergeStringLists(const std::vector<std::u16string> &A,
                                             const std::vector<std::u16string> &B);
// The lines of a text; lines end in CR LF, LF or CR, and a last line without
// an end counts when it is not empty.
std::vector<std::u16string> SplitLinesW(const std::u16string &Text);
// The lines of a byte text split at LF, a CR before the LF dropped; a last
// line without an end counts when it is not empty (a lone CR stays in its line).
std::vector<std::string> SplitLfLines(std::string_view Text);
