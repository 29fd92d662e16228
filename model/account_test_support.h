#pragma once
// A model fixture with accounts that live in the accounts list and a working
// directory in a temporary folder with an encrypted store; the accounts and
// their files are freed after each test.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <optional>
#include <cstdlib>
#include <string>

#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/model_startup.h"
#include "model/model_test_support.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

class AccountFixture : public ModelTest {
protected:
  void SetUp() override {
    fTemp.emplace("acc");
    fDir = fTemp->Path();
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    SetStoreEncrypted(true);
    SetStoreKey(kKey, 16, 2);
    const std::u16string work = Utf8ToUtf16(fDir + "/work/");
    ForceDirectoriesLogged(work);
    AccountFilesServices().WorkingDir = [work] { return work; };
    InstallModelHooks();
  }
  void TearDown() override {
    FreeAllUsers();
    ClearStoreKey();
    SetExLogFolderForTest(u"");
    fTemp.reset();
    ModelTest::TearDown();
  }
  // A new account in the accounts list (freed by the fixture).
  TUser *Add(const std::u16string &Name, TUserProtocolType T = uptPop) {
    TUser *U = NewUser(Name, T).release();
    UsersList().push_back(U);
    return U;
  }
  // The same with a folder of its own under the fixture's folder, so that the
  // account's files (its protocol settings among them) never land in a
  // folder other test processes share.
  TUser *AddWithDir(const std::u16string &Name, TUserProtocolType T = uptPop) {
    TUser *U = Add(Name, T);
    const std::u16string dir = Utf8ToUtf16(Home("account-" + Utf16ToUtf8(Name))) + u"/";
    ForceDirectoriesLogged(dir);
    U->SetDirRelative(dir);
    return U;
  }
  TUser *Root() {
    if (!RootUser()) {
      auto *root = new TUser();
      root->AfterConstruction();
      root->XList = std::make_unique<std::vector<TObject *>>();
      RootUser() = root;
    }
    return RootUser();
  }
  std::string Home(const std::string &Name) { return fDir + "/work/" + Name; }
  std::string ExLog() { return fDir + "/ex_log.txt"; }

  static constexpr const char *kKey = "0123456789abcdef";
  std::optional<TTempDir> fTemp;
  std::string fDir;
};
