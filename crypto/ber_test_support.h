#pragma once
// Helpers of the tests of BER data: bytes written as numbers, and bytes
// shown as lower-case hexadecimal pairs.

#include <initializer_list>
#include <string>

namespace ber_test {

// "30 05 02 01 05"
inline std::string Hex(const std::string &B) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : B) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

inline std::string Bytes(std::initializer_list<int> L) {
  std::string out;
  for (const int b : L) out += static_cast<char>(b);
  return out;
}

}  // namespace ber_test
