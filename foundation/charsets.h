#pragma once
// Conversions between UTF-16 text and 8-bit byte strings: legacy code pages
// (through ICU), the reading of 8-bit text of undeclared encoding, the marked
// 8-bit forms that carry UTF-8 inside settings values, font charsets and the
// script classes used by word wrapping.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Code-page numbers with a meaning of their own.
constexpr int CP_ACP = 0;         // the legacy ANSI code page
constexpr int CP_OEMCP = 1;       // the legacy OEM code page
constexpr int CP_MACCP = 2;       // Mac Roman (10000)
constexpr int CP_THREAD_ACP = 3;  // the legacy ANSI code page
constexpr int CP_UTF16 = 1200;    // taken as the ANSI code page by the converters
constexpr int CP_UTF8 = 65001;

// The code pages that stand for the system's ANSI and OEM code pages
// (settings LegacyAnsiCodePage, default 1252, and LegacyOemCodePage, default
// 850). Process-wide; safe to read from any thread.
int LegacyAnsiCodePage();
void SetLegacyAnsiCodePage(int codePage);
int LegacyOemCodePage();
void SetLegacyOemCodePage(int codePage);

// True when ICU has a converter for the code page.
bool IsCodePageSupported(int codePage);
// True when the byte starts a two-byte character in the code page (0: the
// ANSI code page). Only double-byte code pages have lead bytes.
bool IsDBCSLeadByteEx(int codePage, unsigned char byte);
bool IsDBCSLeadByte(unsigned char byte);

// UTF-16 to a code page. 1200 means the ANSI code page. Characters the code
// page lacks become its substitution byte(s); a lone surrogate counts as
// U+FFFD. An unknown code page gives an empty result.
std::string UnicodeToCodePage(std::u16string_view s, int codePage);
// A code page to UTF-16. Bytes that are invalid or unassigned become the
// converter's substitution character. An unknown code page gives empty.
std::u16string CodePageToUnicode(std::string_view s, int codePage);
// CodePageToUnicode that also tells whether any byte was invalid or
// unassigned (always for an unknown code page).
std::u16string CodePageToUnicodeChecked(std::string_view s, int codePage, bool &invalid);
// The code page of a Windows font charset number; 0 for an unknown one.
int FontCharsetToCodePage(int charset);

// 8-bit text in a named charset to UTF-16. A byte-order mark decides first
// (FF FE "unicode", FE FF "unicodeFFFE", EF BB BF before valid UTF-8
// "utf-8", 84 31 95 33 "gb-18030"; the mark is dropped and the text valid);
// otherwise the named charset's converter decodes and Valid tells whether
// every byte belonged to it. Without such a converter (a name holding a path
// separator is none) each byte becomes the character of its number, Valid is
// false and Charset stays as given. Charset is set to the name found.
std::u16string DecodeTextByCharset(std::string_view Bytes, std::u16string &Charset, bool &Valid);
// 8-bit text of undeclared encoding to UTF-16: plain ASCII is widened, valid
// UTF-8 is decoded, anything else is read in the ANSI code page.
std::u16string DecodeUtf8OrAnsi(std::string_view s);
// True at the first byte that is not LF, FF, CR, ESC or in 32-127.
bool HasNonPlainBytes(std::string_view s);
// True when every byte of s belongs to a well-formed UTF-8 sequence of one to
// four bytes: no overlong forms, no surrogates, nothing above U+10FFFF, no
// truncated sequence. A zero byte is an ordinary character.
bool IsValidUtf8(std::string_view s);
// The length (2 to 4) of the well-formed UTF-8 sequence whose lead byte,
// not ASCII, is P[I] of the N bytes at P; 0 when none starts there.
inline std::size_t Utf8SequenceLength(const unsigned char *P, std::size_t N, std::size_t I) {
  const unsigned char b = P[I];
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;       // overlong
    else if (b == 0xED) hi = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;       // overlong
    else if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;  // a continuation byte, C0, C1 or F5-FF
  }
  if (N - I < len || P[I + 1] < lo || P[I + 1] > hi) return 0;
  for (std::size_t k = 2; k < len; ++k)
    if (P[I + k] < 0x80 || P[I + k] > 0xBF) return 0;
  return len;
}

// The stored 8-bit form of a UTF-16 value: FE FF followed by UTF-8 when the
// text holds a character above 127, otherwise the ANSI code page.
std::string WideToMarkedUtf8(std::u16string_view s);
// The reverse; a marked text whose rest is not valid UTF-8 gives empty.
std::u16string MarkedUtf8ToWide(std::string_view s);
// True when s is at least 4 bytes and begins with ":w8:".
bool HasW8Prefix(std::string_view s);
// With the ":w8:" prefix the rest is UTF-8, otherwise the ANSI code page.
std::u16string W8ToWide(std::string_view s);
// Raw little-endian UTF-16 bytes to text (an odd last byte is dropped).
std::u16string BytesAsWide(std::string_view s);
// Raw big-endian UTF-16 bytes to text (an odd last byte is dropped).
std::u16string Utf16BeToWide(std::string_view s);

// Each byte becomes the character of the same number (Latin-1).
std::u16string WidenBytes(std::string_view s);
// Each character becomes its low byte (for texts known to be ASCII).
std::string NarrowLowBytes(std::u16string_view s);
// Characters below 128 kept (below 256 when replacement is 128 or above),
// U+00A0 becomes a space, every other character the replacement byte.
std::string NarrowToAsciiA(std::u16string_view s, char replacement);
// ch when it is below U+0450, otherwise def.
char16_t CharBelowCyrillicOrDef(char16_t ch, char16_t def);
// True when s holds a character above 127 (the second form scans from the end).
bool HasNonAsciiW(std::u16string_view s);
bool HasNonAsciiFromEndW(std::u16string_view s);
// True when s holds a byte of 128 or above.
bool HasHighBitA(std::string_view s);

// The script class (1-25) of a character, 0 when it belongs to none. Class 25
// (ideographs and presentation forms) allows a line break after it.
int GetCharScript(char16_t ch);
