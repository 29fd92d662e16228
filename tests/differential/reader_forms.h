#pragma once
// Small text forms shared by the differential tests: the hex fields the peer
// helpers print, blank squeezing for comparing decoded texts, and reading a
// fixture whole.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace differential {

inline std::string Hex(std::string_view s) {
  static const char d[] = "0123456789abcdef";
  std::string r;
  for (unsigned char c : s) {
    r.push_back(d[c >> 4]);
    r.push_back(d[c & 15]);
  }
  return r;
}

inline std::string Unhex(std::string_view h) {
  std::string r;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) r.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return r;
}

// Whitespace runs become one blank; trimmed.
inline std::string Squeeze(std::string_view s) {
  std::string r;
  bool blank = false;
  for (unsigned char c : s) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      blank = true;
      continue;
    }
    if (blank && !r.empty()) r.push_back(' ');
    blank = false;
    r.push_back(static_cast<char>(c));
  }
  return r;
}

inline std::string ReadFile(const std::filesystem::path &P) {
  std::ifstream f(P, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace differential
