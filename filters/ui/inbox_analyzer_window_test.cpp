#include "filters/ui/inbox_analyzer_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QScreen>
#include <QSplitter>
#include <QPushButton>
#include <QTreeWidget>

#include <map>
#include <string>

#include "config/editor_sections.h"
#include "config/workplace_settings.h"
#include "config/store_files.h"
#include "config/window_sizes.h"
#include "filters/ui/html_view.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/model_services.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// Widens char by char, which is right for ASCII text only.
std::u16string U(const std::string &S) { return std::u16string(S.begin(), S.end()); }

// Records what executing asks for; folders are their paths.
class TRecordingActions : public IAnalyzerActions {
public:
  void *FindOrCreateFolder(TUser *, const std::u16string &APath, bool &Existed) override {
    Calls.push_back("folder " + std::string(APath.begin(), APath.end()));
    // The request is recorded before it fails, so expected lists contain the folder line even for
    // a folder that is refused.
    if (APath == Failing) return nullptr;
    // Has to come before the next line, whose operator[] creates the entry and would make every
    // folder look as if it had existed.
    Existed = Folders.count(APath) != 0;
    // The address of the map value serves as the folder handle. std::map does not move its entries
    // on insertion, so handles given out earlier stay valid.
    return &Folders[APath];
  }
  std::u16string FolderName(void *F) override {
    // Looks the folder up by address; the int stored there plays no part. A pointer that is not
    // from the map gives "?".
    for (auto &[path, v] : Folders)
      if (&v == F) return path;
    return u"?";
  }
  void CreateMoveFilter(const TAnalyzerRow &, bool Sent, void *F, const std::u16string &Name, bool Spam) override {
    // A spam filter for the Inbox reads: inbox filter "Analyze spam x" to \Analyze\Spam read.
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
    // An empty Chosen plays the cancelled folder selector.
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
  // With New false the messages count as read, which turns the senders in these tests into old
  // newsletters whose suggestion is the archive.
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
    // Rows depend on their entries staying in place. With room for 1000, messages added later up
    // to that number do not reallocate the vectors.
    Inbox.reserve(1000);
    Sent.reserve(1000);
    return AnalyzeAccount(&Account, u"me@home.test", Inbox, Sent, Settings);
  }
  // Clears first and then selects row by row, so choosing {0, 1} passes through a state with only
  // row 0 selected, and the window reacts to each step.
  void Select(TAnalyzeSender &W, std::vector<int> Rows) {
    W.List()->clearSelection();
    for (int r : Rows) W.List()->topLevelItem(r)->setSelected(true);
  }
  TUser Account;
  std::vector<TmEmailInfo> Inbox, Sent;
  TInboxAnalysisSettings Settings;
  TRecordingActions Actions;
};

// Counts add both directions: 25 received and 5 sent make 30 for the correspondent. The newsletter
// has its 25 received messages alone.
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
  // SetEmails selects nothing, so the window starts with disabled buttons, no choice and the
  // prompt in the pane.
  EXPECT_FALSE(w.ApplyButton()->isEnabled());
  EXPECT_EQ(w.ActionBox()->currentIndex(), -1);
  EXPECT_NE(w.Info()->ShownText().find(u"Please select the _object_ for analysis"), std::u16string::npos);

  Select(w, {0});
  EXPECT_TRUE(w.ApplyButton()->isEnabled());
  EXPECT_EQ(w.ApplyButton()->text(), "&Execute action");
  // The messages were received as read, so the suggestion is the archive, which the box does
  // offer.
  EXPECT_EQ(w.ActionBox()->currentData().toInt(), aaMoveToArchive);
  const std::u16string page = w.Info()->ShownText();
  EXPECT_NE(page.find(u"Messages have been sent to your address Home from a@shop.test"), std::u16string::npos);
  EXPECT_NE(page.find(u"after analyzing 25 messages it can be assumed that they are Old Newsletter."),
            std::u16string::npos);
  EXPECT_NE(page.find(u"We suggest:"), std::u16string::npos);

  Select(w, {0, 1});
  EXPECT_EQ(w.ApplyButton()->text(), "&Execute for selected");
  EXPECT_EQ(w.ActionBox()->currentData().toInt(), aaMoveToArchive);
  // Row 2 came from unread mail and suggests creating a folder, while row 0 suggests the archive.
  Select(w, {0, 2});
  EXPECT_EQ(w.ActionBox()->currentIndex(), -1) << "the rows differ";
}

TEST_F(InboxAnalyzerWindowTest, ChangedActionIsUserDefinedAndRecommendedRestoresTheSuggestion) {
  Receive(25, "a@shop.test");
  TAnalyzeSender w(Settings, Actions);
  w.SetEmails(Analyze());
  Select(w, {0});
  // Skip differs from the suggestion, so the kind turns user-defined and the pane switches from
  // "We suggest" to "You decided".
  w.ChangeAction(aaSkip);
  EXPECT_EQ(w.Rows()[0].Action, aaSkip);
  EXPECT_EQ(w.Rows()[0].Kind, akUserDefined);
  EXPECT_EQ(w.List()->topLevelItem(0)->text(1), "User-defined");
  EXPECT_NE(w.Info()->ShownText().find(u"You decided:"), std::u16string::npos);
  // The kind comes back along with the action, because ChangeAction compares the result with the
  // stored suggestion.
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

// Each row takes a different path through Execute: a correspondent with an existing folder, a
// newsletter, an old newsletter for the archive and a row changed to spam.
TEST_F(InboxAnalyzerWindowTest, ExecutingCarriesOutEachRowsActionAndDropsTheDoneRows) {
  Receive(25, "ann@friends.test");
  Send(5, "ann@friends.test");
  Receive(21, "news@shop.test");
  Receive(21, "old@shop.test", false);
  Receive(21, "spam@junk.test");
  // The entry's presence makes Existed true; the number itself is not read. This is what produces
  // the "view" call for the first row.
  Actions.Folders[u"\\Analyze\\ann@friends.test"] = 1;  // exists already
  TAnalyzeSender w(Settings, Actions);
  w.SetEmails(Analyze());
  ASSERT_EQ(w.List()->topLevelItemCount(), 4);
  Select(w, {3});
  w.ChangeAction(aaMarkAsSpam);
  Select(w, {0, 1, 2, 3});
  w.ApplySelected();
  // Only the correspondent gets a sent filter and "with sent", and its 25 plus 5 messages move as
  // 30. The archive row makes no filter. Three rows changed filters, yet "write filters" stands
  // once, at the end, because they share one account.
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
  // Row 0 fails at its folder, so row 1 is never asked about. No filter was made, hence no "write
  // filters" either, and both rows stay in the list.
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
  // Row 0 is now the second address, since the first row left the list and the others moved up.
  Select(w, {0});
  w.ChangeAction(aaMoveToIgnoreList);
  w.ApplySelected();
  // The window writes into this test's own Settings, which the later call of Analyze reads again.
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
  // Neither the ignore list nor dropping rows goes through IAnalyzerActions, so the recorder has
  // heard nothing during the whole test.
  EXPECT_TRUE(Actions.Calls.empty());
}

TEST_F(InboxAnalyzerWindowTest, InformationPageEscapesInsertedValuesAndWritesAscii) {
  TAnalyzeSender w(Settings, Actions);
  // Built by hand, because InfoPage works on the row it is given and does not need it in the list.
  TAnalyzerRow r;
  r.Address = u"a&b<c>@x.test";
  r.Account = &Account;
  Account.SetName(u"H\u00f6me");
  r.Kind = r.SuggestedKind = akNewsletter;
  r.Action = r.SuggestedAction = aaCreateFolder;
  r.FolderPath = u"\\Analyze\\a&b";
  const std::u16string page = w.InfoPage(&r);
  // 38, 60 and 62 are the character numbers of &, < and >. In the next check ö is 246, written as
  // a reference because it lies above 127.
  EXPECT_NE(page.find(u"<b>a&#38;b&#60;c&#62;@x.test</b>"), std::u16string::npos);
  EXPECT_NE(page.find(u"H&#246;me"), std::u16string::npos);
  EXPECT_NE(page.find(u"Create <b>\\Analyze\\a&#38;b</b> folder"), std::u16string::npos);
  for (char16_t c : page) EXPECT_LE(c, 127);
}

// The analyser with the main window's services recorded, and its layout
// kept in a working folder of its own.
class InboxAnalyzerMainWindowTest : public InboxAnalyzerWindowTest {
protected:
  void SetUp() override {
    SetStoreEncrypted(false);
    const std::u16string work = Utf8ToUtf16(fWork.Path() + "/");
    WorkplaceSectionHooks().WorkingDirectory = [work] { return work; };
    // Starts from default settings, so column widths saved by an earlier test cannot reach this
    // one.
    AnalyzeSettings() = TAnalyzeSettings();
    auto &m = MainWindowServices();
    m.FilterListBySender = [this](const std::u16string &A) { Filters.push_back(A); };
    m.CurrentFolder = [this] { return Current; };
    m.ShowFolder = [this](TMailFolder *F) {
      Shown.push_back(F);
      // The shown folder becomes the current one, as AutoSelectInbox expects. Without this each
      // timer tick would ask for the Inbox again.
      Current = F;
    };
    m.FolderBranchChanged = [this](TMailFolder *F) { Branches.push_back(F); };
  }
  void TearDown() override {
    // The recorders capture this fixture and must be gone before it is destroyed. Windows local to
    // a test body have ended by the time this runs.
    MainWindowServices() = TMainWindowServices();
    WorkplaceSectionHooks().WorkingDirectory = nullptr;
    AnalyzeSettings() = TAnalyzeSettings();
    SetStoreEncrypted(true);
  }
  TTempDir fWork{"analyzer"};
  std::vector<std::u16string> Filters;
  std::vector<TMailFolder *> Shown, Branches;
  TMailFolder *Current = nullptr;
};

TEST_F(InboxAnalyzerMainWindowTest, OneSelectedRowFiltersTheMainListByItsAddress) {
  // Keeps folder switching out of the way, so only the sender filter is exercised.
  Settings.SelectInbox = false;
  Receive(25, "a@shop.test");
  Receive(25, "b@shop.test");
  Receive(22, "x+team@facebookmail.com");
  TAnalyzeSender w(Settings, Actions);
  w.SetEmails(Analyze());
  ASSERT_EQ(w.List()->topLevelItemCount(), 3);
  EXPECT_TRUE(Filters.empty()) << "nothing is filtered before a choice";
  // Asked holds the whole history up to each case, not the additions alone. Selecting two rows
  // adds one empty address, and selecting none afterwards adds nothing, since the filter is empty
  // already.
  struct TCase {
    std::vector<int> Rows;
    std::vector<std::u16string> Asked;  // what the main window heard, all told
  } cases[] = {
      {{1}, {u"a@shop.test"}},
      {{1}, {u"a@shop.test"}},  // the same row again asks nothing more
      {{2}, {u"a@shop.test", u"b@shop.test"}},
      {{1, 2}, {u"a@shop.test", u"b@shop.test", u""}},
      {{}, {u"a@shop.test", u"b@shop.test", u""}},
      {{0}, {u"a@shop.test", u"b@shop.test", u"", u"team@facebookmail.com"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Rows.size());
    // One change of the selection, as a click or a shift-click makes it.
    QItemSelection sel;
    for (int r : c.Rows) {
      const QModelIndex i = w.List()->model()->index(r, 0);
      sel.select(i, i);
    }
    // Clears and selects in a single change. The fixture's Select would pass through other
    // selections, and their filter requests would show up in the history.
    w.List()->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(Filters, c.Asked);
  }
  ASSERT_EQ(w.List()->topLevelItem(0)->text(0), "*team@facebookmail.com") << "the social row is the first";
  // Closing shows the whole list again; nothing was executed, so the
  // folder tree is left alone.
  w.close();
  // An empty address is the request for the unfiltered list.
  EXPECT_EQ(Filters.back(), u"");
  EXPECT_TRUE(Branches.empty());
}

TEST_F(InboxAnalyzerMainWindowTest, TheSelectedRowsInboxIsShownUnlessItsInboxOrSentFolderIs) {
  TMailFolder inbox, sent, other;
  // Only the addresses of these folders matter here, as the window compares pointers and passes
  // them on.
  Account.Inbox = &inbox;
  Account.SentBox = &sent;
  Receive(25, "a@shop.test");
  struct TCase {
    const char *Name;
    bool Setting;
    TMailFolder *Current;
    bool ShowsInbox;
  } cases[] = {
      {"another folder", true, &other, true},
      {"no folder", true, nullptr, true},
      {"its Inbox", true, &inbox, false},
      {"its Sent folder", true, &sent, false},
      {"the setting off", false, &other, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    Settings.SelectInbox = c.Setting;
    Current = c.Current;
    Shown.clear();
    TAnalyzeSender w(Settings, Actions);
    w.SetEmails(Analyze());
    w.AutoSelectInbox();
    EXPECT_TRUE(Shown.empty()) << "no row is selected yet";
    Select(w, {0});
    // Gives the row as current item too, the first place AutoSelectInbox looks.
    w.List()->setCurrentItem(w.List()->topLevelItem(0));
    w.AutoSelectInbox();
    EXPECT_EQ(Shown, c.ShowsInbox ? std::vector<TMailFolder *>{&inbox} : std::vector<TMailFolder *>{});
    // Once the main window shows the Inbox, the next ticks leave it there.
    w.AutoSelectInbox();
    // The first call made the Inbox current through the recorder, so the second returns early and
    // the count stays at 1.
    EXPECT_EQ(Shown.size(), c.ShowsInbox ? 1u : 0u);
    Inbox.clear();
    Receive(25, "a@shop.test");
  }
  // The folders are locals of this test while Account belongs to the fixture and outlives them, so
  // the pointers are taken back.
  Account.Inbox = nullptr;
  Account.SentBox = nullptr;
}

// The rows belong to the fixture's Account, the shown folder to acc. The branch that is refreshed
// comes from acc, because closing looks the root folder up in the shown folder's account.
TEST_F(InboxAnalyzerMainWindowTest, ExecutingThenClosingRefreshesTheAnalyserBranchOfTheShownAccount) {
  TUser acc;
  acc.AfterConstruction();
  acc.SetName(u"Work");
  TMailFolder *root = acc.NewFolderObject();
  root->SetData(&acc, acc.Folders, u"Analyze");
  acc.Folders->AddSubFolder(root);
  TMailFolder *inbox = acc.NewFolderObject();
  inbox->SetData(&acc, acc.Folders, u"Inbox");
  acc.Folders->AddSubFolder(inbox);
  Current = inbox;
  Settings.SelectInbox = false;
  Receive(25, "a@shop.test");
  {
    TAnalyzeSender w(Settings, Actions);
    w.SetEmails(Analyze());
    Select(w, {0});
    // Skipping touches no folder or message but still counts as executed, which is enough for
    // closing to refresh the branch.
    w.ChangeAction(aaSkip);
    w.ApplySelected();
    EXPECT_EQ(w.List()->topLevelItemCount(), 0);
    // The refresh sits in closeEvent; destroying the window without closing it would not run it.
    w.close();
  }
  ASSERT_EQ(Branches.size(), 1u);
  EXPECT_EQ(Branches[0], root);
  EXPECT_EQ(Filters.back(), u"");
}

TEST_F(InboxAnalyzerMainWindowTest, NextWindowOpensWithTheSizePaneHeightAndColumnsTheLastOneClosedWith) {
  Receive(25, "a@shop.test");
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  // Stays inside the screen's work area. For one of 800 by 600 at the origin this gives 792 by
  // 540, placed at 4, 20.
  const QRect placed(work.left() + 4, work.top() + 20, std::min(work.width() - 8, 792), work.height() - 60);
  int paneHeight = 0;
  {
    TAnalyzeSender w(Settings, Actions);
    w.SetEmails(Analyze());
    w.setGeometry(placed);
    w.show();
    // Lets the pending show and layout events run, so that the splitter has its real height when
    // it is measured below.
    QApplication::processEvents();
    // Differs from the constructor's 200, so finding 234 again proves that the width was stored
    // and not merely defaulted.
    w.List()->setColumnWidth(3, 234);
    // The two panes and the handle share the splitter's height, so the handle is taken off before
    // the pane gets 140 and the list the rest.
    const int total = w.Splitter()->height() - w.Splitter()->handleWidth();
    w.Splitter()->setSizes({total - 140, 140});
    QApplication::processEvents();
    // Read back after layout instead of assuming 140, since the splitter may adjust the sizes it
    // is asked for.
    paneHeight = w.Splitter()->sizes().at(1);
    w.close();
  }
  // The last column fills the list, whatever width it has.
  EXPECT_EQ(AnalyzeSettings().AnalyzSendersXtvSetup.rfind(u"220,120,60,234,", 0), 0u);
  // Reads the section directly, which also pins the key names the window uses; renaming one would
  // lose layouts already stored.
  TIntegerSaverIniFile store;
  store.SetSection(u"\\AnalyzeSenderV1");
  EXPECT_EQ(store.ReadIntegerDef(u"Width", -1), placed.width());
  EXPECT_EQ(store.ReadIntegerDef(u"cpInfo_Height", -1), paneHeight);

  // The first window is closed and destroyed by now, so this one can know the layout only from
  // what was saved.
  TAnalyzeSender again(Settings, Actions);
  again.SetEmails(Analyze());
  again.show();
  QApplication::processEvents();
  EXPECT_EQ(again.geometry().size(), placed.size());
  EXPECT_EQ(again.List()->columnWidth(3), 234);
  EXPECT_EQ(again.List()->columnWidth(0), 220);
  // Allows 2 pixels of difference, as the splitter shares out its height anew in the second
  // window.
  EXPECT_NEAR(again.Splitter()->sizes().at(1), paneHeight, 2);
}

}  // namespace
