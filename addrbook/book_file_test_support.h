#pragma once
// For the tests of book files: an encrypted store with a fixed key and the
// exception log in a temporary folder, the book file Book.EBD there, books
// with a fixed clock, and the file's bytes deciphered, written and raw.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "addrbook/address_book.h"
#include "addrbook/book_file.h"
#include "config/store_files.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

class TBookFileFixture : public ::testing::Test {
protected:
  static constexpr TDateTime kNow = 46000.5;

  void SetUp() override {
    SetExLogFolderForTest(Utf8ToUtf16(fTemp.Path()));
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    fFile = Utf8ToUtf16(fTemp.Path() + "/Book.EBD");
  }
  void TearDown() override { ClearStoreKey(); }

  std::unique_ptr<TAddressBook> NewBook() { return std::make_unique<TAddressBook>([] { return kNow; }); }
  std::unique_ptr<TAddressBook> Load(int *Errors = nullptr) {
    auto b = NewBook();
    const int e = TBookFile::LoadFromFile(*b, fFile);
    if (Errors) *Errors = e;
    return b;
  }
  // The deciphered file.
  std::string Plain() {
    TMemoryStream m;
    EXPECT_TRUE(LoadStoreFileToStream(fFile, m));
    return m.DataString();
  }
  void WritePlain(const std::string &Bytes) {
    TMemoryStream m(Bytes);
    SaveStreamToStoreFile(fFile, m);
  }
  std::string RawFile() {
    std::ifstream in(Utf16ToUtf8(fFile), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  TTempDir fTemp{"addrbook-file"};
  std::u16string fFile;
};

// A little-endian number of a file's bytes.
inline std::uint32_t Le32(const std::string &B, std::size_t At) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(B[At + static_cast<std::size_t>(i)]);
  return v;
}
