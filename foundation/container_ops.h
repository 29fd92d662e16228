#pragma once
// Text forms of numbers used by the typed value conversions of TDataContainer
// (whose class and operations are declared in data_container.h), and the
// 8-bit text conversion and comparison the containers share.

#include <cstdint>
#include <string>
#include <string_view>

// Integer parse in the manner of the classic Val: leading blanks, an optional
// sign, decimal digits or hexadecimal ones after "$", "x", "X" or "0x".
// Answers whether the whole text parsed; V holds the value read up to the
// first fault (0 when nothing was read).
bool ValInt32(std::u16string_view S, std::int32_t &V);
bool ValInt64(std::u16string_view S, std::int64_t &V);
// Real parse: leading blanks, sign, digits with "." as decimal point, optional
// exponent, whatever the locale. Same answer and V as above.
bool ValReal(std::u16string_view S, double &V);

// 23 characters: blank or minus, one digit, ".", 14 digits, "E", exponent sign
// and 4 digits (1.5 gives " 1.50000000000000E+0000").
std::string FloatToScientificText(double V);
// Shortest general form with up to 15 significant digits (1.5 gives "1.5").
std::u16string FloatToGeneralText(double V);

// 8-bit text in the ANSI code page to UTF-16 and back (unmappable characters become "?").
std::u16string ContainerAnsiToWide(std::string_view S);
std::string ContainerWideToAnsi(std::u16string_view S);
// Locale order of two texts ignoring case: -1, 0 or 1.
int ContainerCompareText(std::u16string_view A, std::u16string_view B);
