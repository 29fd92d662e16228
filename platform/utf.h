#pragma once
// UTF-8 and UTF-16 at the boundary to the operating system, which speaks UTF-8.
// Invalid input never fails: bad UTF-8 bytes and lone surrogates become U+FFFD.

#include <string>
#include <string_view>

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
