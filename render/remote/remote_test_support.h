#pragma once
// A working folder for the remote-image tests: an enciphered store with a
// test key, the exception log inside the folder, and a settable clock.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "config/store_files.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "render/remote/stored_fields.h"
#include "tests/support/temp_dir.h"

class RemoteTest : public ::testing::Test {
protected:
  void SetUp() override {
    fTemp.emplace("remote");
    Dir = Utf8ToUtf16(fTemp->Path()) + u"/";
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    SetExLogFolderForTest(Dir);
    TSystemTime t;
    t.wYear = 2026;
    t.wMonth = 6;
    t.wDay = 15;
    t.wHour = 12;
    Now = SystemTimeToDateTime(t);
  }
  void TearDown() override {
    SetExLogFolderForTest(u"");
    ClearStoreKey();
    fTemp.reset();
  }
  TRemoteClock Clock() {
    return [this] { return Now; };
  }
  // The exception log with its UTF-16 bytes reduced to their low halves.
  std::string ExLog() const {
    std::ifstream f(Utf16ToUtf8(GetExLogFileName()), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    std::string out;
    for (char c : s.str())
      if (c) out += c;
    return out;
  }
  static std::string ReadRaw(const std::u16string &Path) {
    std::ifstream f(Utf16ToUtf8(Path), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static void WriteRaw(const std::u16string &Path, const std::string &Data) {
    std::ofstream f(Utf16ToUtf8(Path), std::ios::binary);
    f << Data;
  }

  std::u16string Dir;
  TDateTime Now = 0;

private:
  std::optional<TTempDir> fTemp;
};
