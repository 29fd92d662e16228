#pragma once
// Punycode (RFC 3492) and the ASCII form of internationalised host names:
// labels of non-ASCII characters travel as "xn--" followed by their Punycode.

#include <cstddef>
#include <string>
#include <string_view>

// Results of the Punycode coders.
enum TPunycodeStatus : int {
  punycodeSuccess = 0,
  punycodeBadInput = 1,   // a byte that is no digit, a truncated number, a bad code point
  punycodeBigOutput = 2,  // the output does not fit the room given
  punycodeOverflow = 3,   // the 32-bit arithmetic would overflow
};

// Encodes InputLength UTF-16 units. A surrogate pair is one code point; a lone
// surrogate is taken as the code point of its unit. CaseFlags (may be null)
// holds one flag per input unit: true writes the letter of a basic code point
// or of the last digit of a delta in upper case. OutputLength is the room in
// Output on entry and the number of bytes written on exit; with a null Output
// only the length is computed.
int PunycodeEncode(std::size_t InputLength, const char16_t *Input, std::size_t &OutputLength,
                   const bool *CaseFlags, char *Output);
// Decodes InputLength bytes. Code points above U+FFFF become surrogate pairs;
// OutputLength counts UTF-16 units (room on entry, written on exit). CaseFlags
// (may be null, else room for OutputLength flags) receives per output unit
// whether its letter was written in upper case. With a null Output only the
// length is computed.
int PunycodeDecode(std::size_t InputLength, const char *Input, std::size_t &OutputLength, bool *CaseFlags,
                   char16_t *Output);

// Labels longer than this (in UTF-16 units, or in bytes with their "xn--") are
// copied as they stand by the host routines: DNS labels are at most 63 bytes,
// and the coders take time quadratic in the length of a label.
constexpr std::size_t kMaxPunycodeHostLabel = 255;

// A host name to its ASCII form, label by label: labels holding a character
// above 127 become "xn--" and their Punycode, others are copied (in the ANSI
// code page). Empty labels and a trailing dot are kept.
std::string EncodePunycodeHost(std::u16string_view Host);
// The reverse: labels of more than 4 bytes that begin with "xn--" (any case)
// are decoded; other labels, and labels that fail to decode, are read in the
// ANSI code page.
std::u16string DecodePunycodeHost(std::string_view Host);
