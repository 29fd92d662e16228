#pragma once
// Test support shared by the certificate and key token tests: the command
// line tools (openssl, softhsm2-util, pkcs11-tool) run from an argument
// vector, and files read and written whole.

#include <exception>
#include <string>
#include <vector>

#include "tests/support/peer_tool.h"
#include "tests/support/test_files.h"

namespace crypto_test {

using test_files::ReadFile;
using test_files::WriteFile;

// Runs the tool without a shell; its standard output and standard error
// together. Status gets its exit code, -1 when it cannot be started.
inline std::string RunTool(const std::vector<std::string> &Args, int *Status = nullptr) {
  int code = -1;
  std::string out;
  try {
    out = peer_tool::RunTool(Args, std::string(), &code, {}, true);
  } catch (const std::exception &e) {
    out = e.what();
    code = -1;
  }
  if (Status) *Status = code;
  return out;
}

}  // namespace crypto_test
