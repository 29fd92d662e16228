#pragma once
// A fixture for the feed tests: an account whose feed folders are real
// message bases in a temporary folder, and the readings of a feed text
// through the parser, the composer and the message base.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/store_files.h"
#include "connectors/rss/rss_messages.h"
#include "connectors/rss/rss_reader.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "model/folder_classes.h"
#include "model/folder_files.h"
#include "model/model_test_support.h"
#include "platform/utf.h"
#include "search/virtual/virtual_folders.h"
#include "tests/support/temp_dir.h"

namespace rss_test {

inline std::string Fixture(const std::string &Name) {
  std::ifstream In(std::string(PELLAM_SOURCE_DIR) + "/testdata/feeds/" + Name, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

inline std::string ReadBytes(const std::u16string &File) {
  std::ifstream In(Utf16ToUtf8(File), std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// An RSS 2.0 document of the items given as their inner XML.
inline std::string Rss(const std::vector<std::string> &Items) {
  std::string S = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" "
                  "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
                  "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel><title>T</title>\n";
  for (const std::string &I : Items) S += "<item>" + I + "</item>\n";
  return S + "</channel></rss>\n";
}

class RssFolderTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    U = NewUser(u"Feeds");
  }
  void TearDown() override {
    // The folders go before the account, which must not see them then.
    if (U && U->Folders) U->Folders->GetFolderList().Clear();
    MsgActionsBaseTest::TearDown();
  }
  TRssMailFolder *NewFeed(const std::u16string &Name, const std::string &Url, bool Enabled = true) {
    fFolders.push_back(std::make_unique<TRssMailFolder>());
    auto *F = static_cast<TRssMailFolder *>(fFolders.back().get());
    F->AfterConstruction();
    F->SetData(U, U->Folders, Name);
    U->Folders->AddSubFolder(F);
    F->SetFeedUrl(Utf8ToUtf16(Url));
    F->SetFeedEnabled(Enabled);
    fFiles[F] = Utf8ToUtf16(fDir + "feed-" + Utf16ToUtf8(Name) + ".PLB");
    return F;
  }
  // One reading of Xml into F; answers how many items it stored.
  int Read(TRssMailFolder *F, const std::string &Xml, TRssClock Clock = RssSystemClock()) {
    TRssMessageBase Base(F);
    TRssMessageComposer C(Base);
    C.FFeedUrl = F->FeedUrl();
    Base.BeginUpdate();
    CreateRssParser(Xml, "", std::move(Clock))->GetItems(C);
    Base.EndUpdate();
    return Base.StoredCount();
  }
  std::u16string UIDFile(TRssMailFolder *F) { return TRssMessageBase(F).UIDFileName(); }

  TUser *U = nullptr;
};

// Feed accounts whose folder trees live in real folder stores of a temporary
// folder, with the classes of feed and aggregate folders registered; the
// exception log goes there too.
class RssStoreTest : public ModelTest {
protected:
  void SetUp() override {
    SetExLogFolderForTest(Utf8ToUtf16(fTemp.Path()));
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    CreateFolderCreator();
    InitVirtualFolders();
    RegisterRssFolderClass();
  }
  void TearDown() override {
    fAccounts.clear();
    FinalizeVFolders();
    FreeFolderCreator();
    ClearStoreKey();
    SetExLogFolderForTest(u"");
    ModelTest::TearDown();
  }
  // A feed account with its standard folders (the Trash).
  TUser *Account(const char *Name) {
    auto U = NewUser(Utf8ToUtf16(Name), uptRSS);
    U->FolderDB = CreateDCStorage<TFolderStorage>(Utf8ToUtf16(fTemp.Path() + "/" + Name + ".FLB"));
    U->CreateFolders();
    U->FillStdFolders();
    UsersList().push_back(U.get());
    fAccounts.push_back(std::move(U));
    return fAccounts.back().get();
  }
  // A feed folder appended under Parent, entered in its account's store.
  TRssMailFolder *Feed(TMailFolder *Parent, const std::u16string &Name, const std::u16string &Url) {
    auto *F = dynamic_cast<TRssMailFolder *>(NewStoredFolder(Parent->User, Parent, kRssFolderFlags, Name, -1));
    F->SetFeedUrl(Url);
    return F;
  }
  TTempDir fTemp{"rss-store"};
  std::vector<std::unique_ptr<TUser>> fAccounts;
};

}  // namespace rss_test
