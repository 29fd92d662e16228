// The feed commands over real accounts in a temporary working directory;
// the new-feed dialog, the OPML reader and writer and the viewers are fakes.

#include "mainwindow/feed_commands.h"

#include <gtest/gtest.h>

#include "model/account.h"
#include "model/account_test_support.h"
#include "model/folder.h"

namespace {

class FeedCommandsTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    TFeedCommandUi &ui = FeedCommandUi();
    ui = TFeedCommandUi();
    ui.CurrentFolder = [this] { return Current; };
    ui.StoreAccountList = [this] { ++ListStored; };
    ui.OpenViewerHeaderLists = [this] { return std::vector<std::u16string *>{&Viewer1, &Viewer2}; };
    ui.SelectOpmlFileToOpen = [this](std::u16string &F) {
      F = u"subs.opml";
      return Choose;
    };
    ui.SelectOpmlFileToSave = [this](std::u16string &F) {
      Proposed = F;
      return Choose;
    };
    ui.ImportOpml = [this](const std::u16string &File, TMailFolder *Root) { Imported.push_back({File, Root}); };
    ui.NewFeedDialog = [this](TMailFolder *Parent) {
      FeedParents.push_back(Parent);
      return static_cast<TMailFolder *>(nullptr);
    };
  }
  void TearDown() override {
    FeedCommandUi() = TFeedCommandUi();
    AccountFixture::TearDown();
  }
  int RssAccounts() {
    int n = 0;
    for (TUser *U : UsersList()) n += U->ProtocolType() == uptRSS;
    return n;
  }

  TMailFolder *Current = nullptr;
  int ListStored = 0;
  bool Choose = true;
  std::u16string Viewer1 = u"From\r\nSubject", Viewer2 = u"To\r\nx-rss-item-link\r\n", Proposed;
  std::vector<std::pair<std::u16string, TMailFolder *>> Imported;
  std::vector<TMailFolder *> FeedParents;
};

TEST_F(FeedCommandsTest, ImportingWithoutAFeedAccountMakesOneAndAddsTheLinkHeaderOnce) {
  Root();
  RssImport();
  ASSERT_EQ(RssAccounts(), 1);
  TUser *feeds = FindRssAccount();
  EXPECT_EQ(feeds->Name(), u"RSS Subscriptions");
  EXPECT_EQ(ListStored, 1);
  ASSERT_EQ(Imported.size(), 1u);
  EXPECT_EQ(Imported[0].first, u"subs.opml");
  EXPECT_EQ(Imported[0].second, feeds->Folders);
  EXPECT_EQ(Viewer1, u"From\r\nSubject\r\nX-RSS-Item-Link");
  EXPECT_EQ(Viewer2, u"To\r\nx-rss-item-link\r\n");
  // A second import finds the account: nothing is added again.
  RssImport();
  EXPECT_EQ(RssAccounts(), 1);
  EXPECT_EQ(Viewer1, u"From\r\nSubject\r\nX-RSS-Item-Link");
}

TEST_F(FeedCommandsTest, ANewFeedOfAnotherAccountsFolderGoesToTheFeedAccountsRoot) {
  TUser *mail = Add(u"Mail");
  mail->CreateFolders();
  Current = Sub(mail, mail->Folders, u"Inbox");
  RssCreateFeed();
  TUser *feeds = FindRssAccount();
  ASSERT_NE(feeds, nullptr);
  ASSERT_EQ(FeedParents.size(), 1u);
  EXPECT_EQ(FeedParents[0], feeds->Folders);
  // A plain folder of the feed account takes the feed itself.
  Current = Sub(feeds, feeds->Folders, u"News");
  RssCreateFeed();
  EXPECT_EQ(FeedParents.back(), Current);
}

TEST_F(FeedCommandsTest, ACancelledFileDialogMakesNothingAlsoNoAccountOnExport) {
  Choose = false;
  RssImport();
  RssExport();
  EXPECT_EQ(RssAccounts(), 0);
  EXPECT_TRUE(Imported.empty());
  EXPECT_EQ(Proposed, u"Pellam - RSS subscriptions.opml");
  EXPECT_EQ(Viewer1, u"From\r\nSubject");
  EXPECT_EQ(ListStored, 0);
}

}  // namespace
