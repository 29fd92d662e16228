#pragma once
// The exception log of a test read back as UTF-8 text (it is written as UTF-16LE).

#include <fstream>
#include <iterator>
#include <string>

#include "foundation/report_except.h"
#include "platform/utf.h"

inline std::string ExLogText() {
  std::ifstream f(Utf16ToUtf8(GetExLogFileName()), std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(f)), {});
  std::u16string w;
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
    w += static_cast<char16_t>(static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8));
  return Utf16ToUtf8(w);
}
