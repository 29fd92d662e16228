#include "filters/ui/inbox_analyzer_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTreeWidget>

#include <map>
#include <string>

#include "filters/ui/html_view.h"
#include "model/account.h"

namespace {

std::u16string U(const std::string &S) { return std::u16string(S.begin(), S.end()); }

// Records what executing asks for; folders are their paths.
class TRecordingActions : public IAnalyzerActions {
public:
  void *FindOrCreateFolder(TUser *, const std::u16string &APath, bool &Existed) override {
    Calls.push_back("folder " + std::string(APath.begin(), APath.end()));
    if (APath == Failing) return nullptr;
    Existed = Folders.count(APath) != 0;
    return &Folders[APath];
  }
  std::u16string FolderName(void *F) override {
    for (auto &[path, v] : Folders)
      if (&v == F) return path;
    return u"?";
  }
  void CreateMoveFilter(const TAnalyzerRow &, bool Sent, void *F, const std::u16string &Name, bool Spam) override {
    Calls.push_back(std::string(Sent ? "sent" : "inbox") + " filter \"" + std::string(Name.begin(), Name.end()) +
                    "\" to " + Path(F) + (Spam ? " read" : ""));
  }
  void SetAnalyzerView(void *F) override { Calls.push_back("view " + Path(F)); }
  void MoveMessages(const TAnalyzerRow &R, void *F, bool WithSent) override {
    Calls.push_back("move " + std::to_string(R.Count()) + " to " + Path(F) + (WithSent ? " with sent" : ""));
  }
  void DeleteMessages(const TAnalyzerRow &R, bool WithSent) override {
    Calls.push_back("delete " + std::to_string(R.Count()) + (WithSent ? " with sent" : ""));
  }
  void WriteFilters(TUser *) override { Calls.push_back("write filters"); }
  void *ChooseFolder(const TAnalyzerRow &) override {
    if (Chosen.empty()) return nullptr;
    return &Folders[Chosen];
  }
  void Warning(const std::u16string &T) override { Calls.push_back("warning " + std::string(T.begin(), T.end())); }
  std::string Path(void *F) {
    std::u16string p = FolderName(F);
    return std::string(p.begin(), p.end());
  }
  std::map<std::u16string, int> Folders;
  std::u16string Failing, Chosen;
  std::vector<std::string> Calls;
};

class InboxAnalyzerWindowTest : public ::testing::Test {
protected:
  InboxAnalyzerWindowTest() { Account.SetName(u"Home"); }
  void Receive(int N, const std::string &From, bool New = true) {
    for (int i = 0; i < N; ++i) {
      TmEmailInfo e;
      e.FromAddr = U(From);
      e.ToAddr = u"me@home.test";
      e.newmsg = New;
      Inbox.push_back(e);
    }
  }
  void Send(int N, const std::string &To) {
    for (int i = 0; i < N; ++i) {
      TmEmailInfo e;
      e.ToAddr = U(To);
      Sent.push_back(e);
    }
  }
  std::vector<TAnalyzerRow> Analyze() {
    Inbox.reserve(1000);
    Sent.reserve(1000);
    return AnalyzeAccount(&Account, u"me@home.test", Inbox, Sent, Settings);
  }
  void Select(TAnalyzeSender &W, std::vector<int> Rows) {
    W.List()->clearSelection();
    for (int r : Rows) W.List()->topLevelItem(r)->setSelected(true);
  }
  TUser Account;
  std::vector<TmEmailInfo> Inbox, Sent;
  TInboxAnalysisSettings Settings;
  TRecordingActions Actions;
};

TEST_F(InboxAnalyzerWindowTest, RowsShowKindAccountActionAndCount) {
  Receive(25, "ann@friends.test");
  Send(5, "ann@friends.test");
  Receive(25, "news@shop.test");
  Receive(22, "old@shop.test", false);
  TAnalyzeSender w(Settings, Actions);
  w.SetEmails(Analyze());
  ASSERT_EQ(w.List()->topLevelItemCount(), 3);
  struct TExpect {
    const char *Address, *Kind, *Action, *Count;
  } rows[] = {
      {"ann@friends.test", "Correspondent", "Create Folder \"\\Analyze\\ann@friends.test\"", "30"},
      {"news@shop.test", "Newsletter", "Create Folder \"\\Analyze\\news@shop.test\"", "25"},
      {"old@shop.test", "Old Newsletter", "Move to Archive folder", "22"},
  };
  for (int i = 0; i < 3; ++i) {
    QTreeWidgetItem *it = w.List()->topLevelItem(i);
    EXPECT_EQ(it->text(0), rows[i].Address);
    EXPECT_EQ(it->text(1), rows[i].Kind);
    EXPECT_EQ(it->text(2), "Home");
    EXPECT_EQ(it->text(3), rows[i].Action);
    EXPECT_EQ(it->text(4), rows[i].Count);
  }
}

TEST_F(InboxAnalyzerWindowTest, SelectionDrivesTheChoiceBoxButtonsAndInformationPane) {
  Receive(25, "a@shop.test", false);
  Receive(25, "b@shop.test", false);
  Receive(25, "c@shop.test");
  TAnalyzeSender w(Settings, Actions);
  w.SetEmails(Analyze());
  EXPECT_FALSE(w.ApplyButton()->isEnabled());
  EXPECT_EQ(w.ActionBox()->currentIndex(), -1);
  EXPECT_NE(w.Info()->ShownText().find(u"Please select the _object_ for analysis"), std::u16string::npos);

  Select(w, {0});
  EXPECT_TRUE(w.ApplyButton()->isEnabled());
  EXPECT_EQ(w.ApplyButton()->text(), "&Execute action");
  EXPECT_EQ(w.ActionBox()->currentData().toInt(), aaMoveToArchive);
  const std::u16string page = w.Info()->ShownText();
  EXPECT_NE(page.find(u"Messages have been sent to your address Home from a@shop.test"), std::u16string::npos);
  EXPECT_NE(page.find(u"after analyzing 25 messages it can be assumed that they are Old Newsletter."),
            std::u16string::npos);
  EXPECT_NE(page.find(u"We suggest:"), std::u16string::npos);

  Select(w, {0, 1});
  EXPECT_EQ(w.ApplyButton()->text(), "&Execute for selected");
  EXPECT_EQ(w.ActionBox()->currentData().toInt(), aaMoveToArchive);
  Select(w, {0, 2});
  EXPECT_EQ(w.ActionBox()->currentIndex(), -1) << "the rows differ";
}

TEST_F(InboxAnalyzerWindowTest, ChangedActionIsUserDefinedAndRecommendedRestoresTheSuggestion) {
  Receive(25, "a@shop.test");
  TAnalyzeSender w(Settings, Actions);
  w.SetEmails(Analyze());
  Select(w, {0});
  w.ChangeAction(aaSkip);
  EXPECT_EQ(w.Rows()[0].Action, aaSkip);
  EXPECT_EQ(w.Rows()[0].Kind, akUserDefined);
  EXPECT_EQ(w.List()->topLevelItem(0)->text(1), "User-defined");
  EXPECT_NE(w.Info()->ShownText().find(u"You decided:"), std::u16string::npos);
  w.ChangeAction(aaRecommended);
  EXPECT_EQ(w.Rows()[0].Action, aaCreateFolder);
  EXPECT_EQ(w.Rows()[0].Kind, akNewsletter);
  // "Move to folder" asks for the folder; cancelling changes nothing.
  w.ChangeAction(aaMoveToFolder);
  EXPECT_EQ(w.Rows()[0].Action, aaCreateFolder);
  Actions.Chosen = u"\\Shops";
  w.ChangeAction(aaMoveToFolder);
  EXPECT_EQ(w.Rows()[0].Action, aaMoveToFolder);
  EXPECT_EQ(w.List()->topLevelItem(0)->text(3), "Move to folder \"\\Shops\"");
}

TEST_F(InboxAnalyzerWindowTest, ExecutingCarriesOutEachRowsActionAndDropsTheDoneRows) {
  Receive(25, "ann@friends.test");
  Send(5, "ann@friends.test");
  Receive(21, "news@shop.test");
  Receive(21, "old@shop.test", false);
  Receive(21, "spam@junk.test");
  Actions.Folders[u"\\Analyze\\ann@friends.test"] = 1;  // exists already
  TAnalyzeSender w(Settings, Actions);
  w.SetEmails(Analyze());
  ASSERT_EQ(w.List()->topLevelItemCount(), 4);
  Select(w, {3});
  w.ChangeAction(aaMarkAsSpam);
  Select(w, {0, 1, 2, 3});
  w.ApplySelected();
  const std::vector<std::string> expected = {
      "folder \\Analyze\\ann@friends.test",
      "inbox filter \"Analyze move ann@friends.test\" to \\Analyze\\ann@friends.test",
      "sent filter \"Analyze move ann@friends.test\" to \\Analyze\\ann@friends.test",
      "view \\Analyze\\ann@friends.test",
      "move 30 to \\Analyze\\ann@friends.test with sent",
      "folder \\Analyze\\news@shop.test",
      "inbox filter \"Analyze move news@shop.test\" to \\Analyze\\news@shop.test",
      "move 21 to \\Analyze\\news@shop.test",
      "folder \\Analyze\\Archive",
      "move 21 to \\Analyze\\Archive",
      "folder \\Analyze\\Spam",
      "inbox filter \"Analyze spam spam@junk.test\" to \\Analyze\\Spam read",
      "move 21 to \\Analyze\\Spam",
      "write filters",
  };
  EXPECT_EQ(Actions.Calls, expected);
  EXPECT_EQ(w.List()->topLevelItemCount(), 0);
}

TEST_F(InboxAnalyzerWindowTest, AFolderThatCannotBeMadeStopsTheRemainingRows) {
  Receive(21, "a@shop.test");
  Receive(21, "b@shop.test");
  Settings.MoveExisting = false;
  Actions.Failing = u"\\Analyze\\a@shop.test";
  TAnalyzeSender w(Settings, Actions);
  w.SetEmails(Analyze());
  Select(w, {0, 1});
  w.ApplySelected();
  EXPECT_EQ(Actions.Calls, (std::vector<std::string>{"folder \\Analyze\\a@shop.test",
                                                     "warning Cannot create folder \\Analyze\\a@shop.test"}));
  EXPECT_EQ(w.List()->topLevelItemCount(), 2);
}

TEST_F(InboxAnalyzerWindowTest, MoveToIgnoreListTwiceKeepsBothAddresses) {
  Receive(21, "first@shop.test");
  Receive(21, "second@shop.test");
  Receive(21, "third@shop.test");
  TAnalyzeSender w(Settings, Actions);
  w.SetEmails(Analyze());
  Select(w, {0});
  w.ChangeAction(aaMoveToIgnoreList);
  w.ApplySelected();
  Select(w, {0});
  w.ChangeAction(aaMoveToIgnoreList);
  w.ApplySelected();
  EXPECT_EQ(Settings.IgnoreList, u"first@shop.test\nsecond@shop.test");
  ASSERT_EQ(w.List()->topLevelItemCount(), 1);
  EXPECT_EQ(w.List()->topLevelItem(0)->text(0), "third@shop.test");
  // The next analysis leaves the ignored addresses out.
  Inbox.clear();
  Receive(21, "first@shop.test");
  Receive(21, "second@shop.test");
  EXPECT_TRUE(Analyze().empty());
  // "Delete selected" drops rows without acting on them.
  Select(w, {0});
  w.DeleteSelected();
  EXPECT_EQ(w.List()->topLevelItemCount(), 0);
  EXPECT_TRUE(Actions.Calls.empty());
}

TEST_F(InboxAnalyzerWindowTest, InformationPageEscapesInsertedValuesAndWritesAscii) {
  TAnalyzeSender w(Settings, Actions);
  TAnalyzerRow r;
  r.Address = u"a&b<c>@x.test";
  r.Account = &Account;
  Account.SetName(u"H\u00f6me");
  r.Kind = r.SuggestedKind = akNewsletter;
  r.Action = r.SuggestedAction = aaCreateFolder;
  r.FolderPath = u"\\Analyze\\a&b";
  const std::u16string page = w.InfoPage(&r);
  EXPECT_NE(page.find(u"<b>a&#38;b&#60;c&#62;@x.test</b>"), std::u16string::npos);
  EXPECT_NE(page.find(u"H&#246;me"), std::u16string::npos);
  EXPECT_NE(page.find(u"Create <b>\\Analyze\\a&#38;b</b> folder"), std::u16string::npos);
  for (char16_t c : page) EXPECT_LE(c, 127);
}

}  // namespace
