#pragma once
// A working directory with an encrypted configuration database for the tests
// of the configuration items; Reopen reads the file anew from disk.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "config/config_db.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

class ConfigItemsTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fTemp.Path();
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    DecideWorkDir({u"--workdir=" + Utf8ToUtf16(fDir)});
    ResetFolderCache();
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    // A database an earlier test of the process opened goes first: this
    // test's database is the one in its own folder.
    FreeConfigDB();
    SetConfigDBFileNameForTest(DBFile());
  }
  void TearDown() override {
    FreeConfigDB();
    SetConfigDBFileNameForTest(u"");
    ClearStoreKey();
    SetExLogFolderForTest(u"");
  }
  std::u16string Path(const std::string &Name) { return Utf8ToUtf16(fDir + "/" + Name); }
  std::u16string DBFile() { return Path("CONFIG.EDB"); }
  // A second database over the same file, loaded from disk.
  std::unique_ptr<TConfigDB> Reopen() { return CreateConfigDB(DBFile()); }

  TTempDir fTemp{"configitems"};
  std::string fDir;
};
