#pragma once
// For the tests of windows that show the folder tree pane: a root account
// with its account list and folders, and the folder tab store kept in the
// test's folder.

#include <memory>
#include <string>
#include <vector>

#include "model/account.h"
#include "msglist/foldertree/folder_tree_pane.h"
#include "msglist/holders/holders_test_support.h"
#include "platform/utf.h"

class FolderTreeHoldersTest : public HoldersTest {
protected:
  void SetUp() override {
    HoldersTest::SetUp();
    SetFolderTabStoreDir(Utf8ToUtf16(fDir));
    Root = NewUser(u"");
    Root->XList = std::make_unique<std::vector<TObject *>>();
    Root->CreateFolders();
    RootUser() = Root;
  }
  void TearDown() override {
    CloseFolderTabStore();
    SetFolderTabStoreDir(u"");
    HoldersTest::TearDown();
  }
  // An open account with its standard folders, in the account list.
  TUser *OpenAccount(const std::u16string &Name) {
    TUser *U = NewUser(Name);
    U->CreateFolders();
    U->SetOKPassword(true);
    UsersList().push_back(U);
    Root->XList->push_back(U);
    return U;
  }
  TUser *Root = nullptr;
};
