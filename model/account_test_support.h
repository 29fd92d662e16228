#pragma once
// A model fixture with accounts that live in the accounts list and a working
// directory in a temporary folder with an encrypted store; the accounts and
// their files are freed after each test.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <optional>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/config_db.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "config/workplace_settings.h"
#include "model/model_startup.h"
#include "model/model_test_support.h"
#include "model/template_stores.h"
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
    // The settings' working folder too (the account list file lives there),
    // so that nothing falls back to the program's default mail folder.
    fSavedWorkingDirectory = WorkplaceSectionHooks().WorkingDirectory;
    WorkplaceSectionHooks().WorkingDirectory = [work] { return work; };
    // The configuration database too: the program's default one lies in the
    // build folder, where other test processes read and write it meanwhile.
    FreeConfigDB();
    SetConfigDBFileNameForTest(work + u"CONFIG.EDB");
    InstallModelHooks();
  }
  void TearDown() override {
    fFolders.clear();
    FreeConfigDB();
    SetConfigDBFileNameForTest(u"");
    WorkplaceSectionHooks().WorkingDirectory = fSavedWorkingDirectory;
    FreeAllUsers();
    fTemplates.clear();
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
  // The same with its folders made and the standard ones (Inbox, Sent...) in place.
  TUser *AddWithStdFolders(const std::u16string &Name) {
    TUser *U = AddWithDir(Name);
    U->CreateFolders();
    U->FillStdFolders();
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
  // The files of an account of protocol T whose incoming server is Host,
  // left in Folder by an account that is in no accounts list.
  void LeaveAccountFiles(const std::u16string &Folder, TUserProtocolType T, const std::u16string &Host) {
    auto old = NewUser(u"Old", T);
    old->SetDirRelative(Folder);
    ForceDirectoriesLogged(Folder);
    TAccountSettings(*old).SetReceiveHost(Host);
    AccountFiles(*old).LoadFolders(false);
    AccountFiles(*old).StoreChanges();
  }
  std::string ExLog() { return fDir + "/ex_log.txt"; }
  // A quick template in U's list, named after its handle, which the fixture
  // frees after the accounts.
  TQTemplate *AddTemplate(TUser *U, const std::u16string &Handle, const std::u16string &Text, bool Common,
                          bool ForNew = false) {
    auto t = std::make_unique<TQTemplate>();
    t->SetHandle(Handle);
    t->SetName(Handle);
    t->SetTemplate(Text);
    t->SetCommon(Common);
    t->SetForNew(ForNew);
    TQTemplate *raw = t.get();
    AccountFiles(*U).QTemplates->AddObject(Handle, raw);
    fTemplates.push_back(std::move(t));
    return raw;
  }

  // A new local folder of account U (freed by the fixture before the accounts).
  TMailFolder *Folder(TUser *U, const std::u16string &Name) {
    auto F = std::make_unique<TMailFolder>();
    F->AfterConstruction();
    F->SetData(U, nullptr, Name);
    fFolders.push_back(std::move(F));
    return fFolders.back().get();
  }

  static constexpr const char *kKey = "0123456789abcdef";
  std::optional<TTempDir> fTemp;
  std::string fDir;
  decltype(TWorkplaceSectionHooks::WorkingDirectory) fSavedWorkingDirectory;
  std::vector<std::unique_ptr<TQTemplate>> fTemplates;
  std::vector<std::unique_ptr<TMailFolder>> fFolders;
};
