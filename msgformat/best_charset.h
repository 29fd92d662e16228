#pragma once
// The best Windows charset of a text: which of US-ASCII and the Windows code
// pages 1250 to 1258 can write the most characters of a UTF-16 text.

#include <cstdint>
#include <string>
#include <string_view>

// CodePage and Name receive the candidate that holds the most units of Text
// (0 and "us-ascii" for US-ASCII; ties go to the earlier candidate), Complete
// whether it holds all of them. An empty text gives "us-ascii", complete.
void DetectTextCharset(std::u16string_view Text, std::int64_t &CodePage, std::string &Name, bool &Complete);

// The bit set of the candidates that can write the unit: bit 0 US-ASCII,
// bits 1 to 9 the code pages 1250 to 1258.
std::uint16_t CharsetCoverage(char16_t Unit);
