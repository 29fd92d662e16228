#pragma once
// Test support of the logon methods: hexadecimal bytes, and the system's
// python3 with the modules a check needs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/peer_tool.h"

namespace auth_test {

inline std::string FromHex(const std::string &Hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < Hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(Hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string ToHex(const std::string &Bytes) {
  static const char *digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : Bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// A "python3" that imports Module (tests/support/peer_tool.h).
inline bool FindPython(const std::string &Module, std::vector<std::string> &Python) {
  return peer_tool::FindPython(Module, Python);
}

// Python's command followed by Args.
inline std::vector<std::string> PythonArgs(std::vector<std::string> Python, const std::vector<std::string> &Args) {
  Python.insert(Python.end(), Args.begin(), Args.end());
  return Python;
}

}  // namespace auth_test

// Finds python3 with Module (its command into the vector Python), or fails in CI and skips elsewhere.
#define PELLAM_NEED_PYTHON_MODULE(Module, Python)                                                      \
  do {                                                                                              \
    if (!auth_test::FindPython(Module, Python)) {                                                      \
      const std::string why = std::string("python3 with ") + (Module) + " is missing (scripts/install-deps.sh)"; \
      if (fixtures::InCI()) FAIL() << why;                                                          \
      GTEST_SKIP() << why;                                                                          \
    }                                                                                               \
  } while (0)
