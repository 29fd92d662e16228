#pragma once
// Small helpers of the message format tests: texts written with LF line ends
// turned into the CR LF form of mail, and a file's bytes.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace msgformat_test {

// S with every LF preceded by a CR.
inline std::string Crlf(const std::string &S) {
  std::string r;
  for (char c : S) {
    if (c == '\n') r += '\r';
    r += c;
  }
  return r;
}

// The whole content of the file at P; empty when it cannot be read.
inline std::string ReadAll(const std::filesystem::path &P) {
  std::ifstream f(P, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace msgformat_test
