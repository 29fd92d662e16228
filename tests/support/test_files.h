#pragma once
// A file's bytes read or written whole, for tests.

#include <fstream>
#include <sstream>
#include <string>

namespace test_files {

// The file's content; empty when it cannot be read.
inline std::string ReadFile(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the file's content with Data.
inline void WriteFile(const std::string &Path, const std::string &Data) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Data;
}

}  // namespace test_files
