// The feed commands over real accounts in a temporary working directory;
// the feed accounts' kind (its new-feed dialog, OPML reader and writer and
// which folders are feeds) and the viewers are fakes.

#include "mainwindow/feed_commands.h"

#include <gtest/gtest.h>

#include "model/account.h"
#include "model/account_test_support.h"
#include "model/folder.h"

namespace {

// What the fake kind of feed accounts was asked.
struct TFeedKindLog {
  // Both lists hold the file first, although ExportOpml receives the folder first.
  std::vector<std::pair<std::u16string, TMailFolder *>> Imported, Exported;
  std::vector<TMailFolder *> FeedParents;
  TMailFolder *Feed = nullptr;  // the one folder the kind calls a feed
};
// The handlers are made by the accounts, not by the tests, so they reach the running test's log
// through this pointer. It is set only between SetUp and TearDown, and the fake's logging methods
// dereference it unchecked.
TFeedKindLog *gFeedLog = nullptr;

class TFakeFeedKind : public TProtocolHandler {
public:
  using TProtocolHandler::TProtocolHandler;
  TUserProtocolType ProtocolID() const override { return uptRSS; }
  void Fetch(bool) override {}
  void DispatchMail(bool) override {}
  // Without the test of F, a null folder would equal the unset Feed and count as a feed.
  bool IsFeedFolder(TMailFolder *F) const override { return F && F == gFeedLog->Feed; }
  void ImportOpml(const std::u16string &File, TMailFolder *Root) override { gFeedLog->Imported.push_back({File, Root}); }
  void ExportOpml(TMailFolder *Root, const std::u16string &File) override { gFeedLog->Exported.push_back({File, Root}); }
  TMailFolder *NewFeedDialog(TMailFolder *Parent) override {
    gFeedLog->FeedParents.push_back(Parent);
    // Null stands for a dialog without a result, so RssCreateFeed stops after the parent is
    // recorded, with no fetch and no tree request.
    return nullptr;
  }
};

class FeedCommandsTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    TFeedCommandUi &ui = FeedCommandUi();
    // The hooks are shared by the whole program, so each test starts from the defaults.
    // StoredViewerHeaderLists keeps its default and gives no lists.
    ui = TFeedCommandUi();
    ui.CurrentFolder = [this] { return Current; };
    ui.StoreAccountList = [this] { ++ListStored; };
    ui.OpenViewerHeaderLists = [this] { return std::vector<std::u16string *>{&Viewer1, &Viewer2}; };
    ui.SelectOpmlFileToOpen = [this](std::u16string &F) {
      // The name is filled in even when Choose is false; the commands must go by the answer alone.
      F = u"subs.opml";
      return Choose;
    };
    ui.SelectOpmlFileToSave = [this](std::u16string &F) {
      // F is recorded and left unchanged, so an accepted export goes to the proposed name.
      Proposed = F;
      return Choose;
    };
    gFeedLog = &Log;
    RegisterProtocolHandlerClass(ProtocolHandlerEntry<TFakeFeedKind>(uptRSS));
  }
  void TearDown() override {
    // The hooks capture this fixture and must not outlive it.
    FeedCommandUi() = TFeedCommandUi();
    gFeedLog = nullptr;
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
  // Viewer1 lacks the header and a final line break, so it needs both; Viewer2 has the header in
  // lower case and must stay as it is.
  std::u16string Viewer1 = u"From\r\nSubject", Viewer2 = u"To\r\nx-rss-item-link\r\n", Proposed;
  TFeedKindLog Log;
  // Log is declared before these references because members are initialised in declaration order.
  std::vector<std::pair<std::u16string, TMailFolder *>> &Imported = Log.Imported;
  std::vector<TMailFolder *> &FeedParents = Log.FeedParents;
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
  // The folder belongs to an account of another kind, so its place in the tree is ignored.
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
  // A feed chosen in the tree puts the new feed beside it.
  TMailFolder *group = Current;
  // Current and Feed become the same folder, which makes IsFeedFolder true for the selection and
  // sends the new feed to its owner.
  Current = Log.Feed = Sub(feeds, group, u"Daily");
  RssCreateFeed();
  EXPECT_EQ(FeedParents.back(), group);
}

TEST_F(FeedCommandsTest, TheExportWritesTheFeedAccountsRootToTheChosenFile) {
  Root();
  // No feed account exists yet: the export makes one and hands over its root folder.
  RssExport();
  TUser *feeds = FindRssAccount();
  ASSERT_NE(feeds, nullptr);
  ASSERT_EQ(Log.Exported.size(), 1u);
  EXPECT_EQ(Log.Exported[0].first, u"Pellam - RSS subscriptions.opml");
  EXPECT_EQ(Log.Exported[0].second, feeds->Folders);
}

TEST_F(FeedCommandsTest, ACancelledFileDialogMakesNothingAlsoNoAccountOnExport) {
  Choose = false;
  RssImport();
  RssExport();
  EXPECT_EQ(RssAccounts(), 0);
  EXPECT_TRUE(Imported.empty());
  EXPECT_TRUE(Log.Exported.empty());
  // Shows that the export got as far as its dialog before it was cancelled.
  EXPECT_EQ(Proposed, u"Pellam - RSS subscriptions.opml");
  EXPECT_EQ(Viewer1, u"From\r\nSubject");
  EXPECT_EQ(ListStored, 0);
}

}  // namespace
