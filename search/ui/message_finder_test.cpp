// The message finder window offscreen over a real message base: its
// condition rows, a search of every open account's folders with the found
// messages and the closing status, a second search that starts again, and
// the history line a search leaves in the account's history.

#include "search/ui/message_finder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QAbstractItemView>
#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <string>
#include <vector>

#include "config/input_history.h"
#include "config/window_layout.h"
#include "foundation/message_boxes.h"
#include "filters/ui/condition_frame.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/content_loader.h"
#include "model/message_record.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"
#include "search/finder/finder_holder.h"
#include "search/finder/quick_ranges.h"
#include "search/finder/search_folders_test_support.h"
#include "search/finder/search_history.h"
#include "search/virtual/virtual_folders.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/property_manager.h"
#include "uidef/ui/gui_controller.h"
#include "viewer/frame/ui/msg_view_frame_widget.h"

namespace {

// Answers every box with Answer and counts them.
class TAnsweringBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return Answer;
  }
  int Answer = IDNO;
  std::vector<std::u16string> Texts;
};

class MessageFinderTest : public SearchFoldersTest {
protected:
  // The window's commands come from the built-in definitions.
  void SetUp() override {
    SearchFoldersTest::SetUp();
    InitializePropertyManager();
    InitParser();
    ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
    PropertyManager()->LockDefaultObjects();
  }
  // Searches for Subject in the subject and waits for the end.
  void SearchSubject(TMessageFinder &F, const std::u16string &Subject) {
    F.SetConditions({fmdSimple, true, {{3, 0, Subject}}, {}, 0, {}});
    F.StartSearch();
    ASSERT_TRUE(PumpUntil([&] { return !F.Running(); }));
  }
  static std::vector<std::string> Subjects(const TMessageFinder &F) {
    std::vector<std::string> r;
    for (int i = 0; i < F.lvResults->topLevelItemCount(); ++i)
      r.push_back(F.lvResults->topLevelItem(i)->text(0).toStdString());
    std::sort(r.begin(), r.end());
    return r;
  }
  // Stores a message of Subject with a body of BodyBytes and the index flags Flags.
  void StoreWith(TMailFolder *F, const std::string &Subject, std::uint32_t Flags, std::size_t BodyBytes = 4) {
    TUnixMsgBase MB(F);
    ASSERT_TRUE(MB.BeginWrite());
    TMemoryStream S("From: ann@example.org\r\nTo: rcpt@example.org\r\nSubject: " + Subject + "\r\n\r\n" +
                    std::string(BodyBytes, 'x') + "\r\n");
    ASSERT_GE(MB.StoreMsgExMemo(&S, "", Flags, 0, u""), 0);
    MB.EndWrite();
  }
  // A second open account with the folder c.
  TMailFolder *SecondAccount() {
    V = NewUser(u"V");
    V->SetOKPassword(true);
    V->CreateFolders();
    UsersList().push_back(V);
    TMailFolder *C = NewTreeFolder(V, u"c");
    Store(C, "report five");
    return C;
  }
  void TearDown() override {
    if (V) std::erase(UsersList(), V);
    FinalizeParserScope();
    SearchFoldersTest::TearDown();
  }
  static bool Has(const std::vector<TMailFolder *> &L, TMailFolder *F) {
    return std::find(L.begin(), L.end(), F) != L.end();
  }
  TUser *V = nullptr;
};

TEST_F(MessageFinderTest, RowsStartEmptyAndTheLastOneStays) {
  TMessageFinder F(nullptr);
  F.SetConditions({fmdSimple, true, {{}}, {}, 0, {}});
  ASSERT_EQ(F.Rows().size(), 1u);
  const TMessageFinder::TRow &r = F.Rows()[0];
  EXPECT_EQ(r.Field->currentText().toStdString(), "Text");
  EXPECT_EQ(r.Condition->currentText().toStdString(), "contains");
  EXPECT_TRUE(r.Edit->currentText().isEmpty());
  EXPECT_EQ(FinderSearchText(F.Conditions()), u"&\r\n00:");
  EXPECT_FALSE(r.Del->isEnabled());
  F.RemoveRow(0);
  EXPECT_EQ(F.Rows().size(), 1u);
  F.bNewCondition->click();
  ASSERT_EQ(F.Rows().size(), 2u);
  EXPECT_TRUE(F.Rows()[0].Del->isEnabled());
  EXPECT_EQ(F.Rows()[1].Label->text().toStdString(), "AND");
  F.cbJoin->setCurrentIndex(1);
  EXPECT_EQ(F.Rows()[1].Label->text().toStdString(), "OR");
  F.Rows()[1].Del->click();
  EXPECT_EQ(F.Rows().size(), 1u);
  // A new window starts with the four default rows.
  TMessageFinder G(nullptr);
  EXPECT_EQ(G.Conditions().Rows, FinderDefaultRows());
}

TEST_F(MessageFinderTest, ASearchListsWhatItFoundAndASecondStartsAgain) {
  Store(B, "report deleted", true);
  TMessageFinder F(nullptr);
  SearchSubject(F, u"report");
  EXPECT_EQ(Subjects(F), (std::vector<std::string>{"report four", "report one", "report three", "report two"}));
  EXPECT_EQ(F.FoundFolders(), 2);
  EXPECT_EQ(F.lStatus->text().toStdString(), "Search finished, found: 4 messages in 2 folders");

  SearchSubject(F, u"lunch");
  EXPECT_EQ(Subjects(F), std::vector<std::string>{"lunch"});
  EXPECT_EQ(F.Found().size(), 1u);
  EXPECT_EQ(F.lStatus->text().toStdString(), "Search finished, found: 1 messages in 1 folders");

  SearchSubject(F, u"nothing like it");
  EXPECT_TRUE(Subjects(F).empty());
  EXPECT_EQ(F.lStatus->text().toStdString(), Utf16ToUtf8(GetLngString(3236)));

  // Each search went into the account's search history, newest first.
  TStringList L;
  InputHistoryGetList(U->History(), kFinderHistoryKey, L);
  ASSERT_GE(L.GetCount(), 3);
  EXPECT_EQ(TSearchHistoryItem(L.Get(1)).Caption, u"Search for \"lunch\"");
  TStringList subjects;
  InputHistoryGetList(U->History(), u"MsgFinderSubject", subjects);
  EXPECT_EQ(subjects.GetCount(), 3);
}

// The web-like query: "Everywhere" follows the eight parts, a search over
// the subject finds by the query, and a web-like entry of the history
// switches the window to that mode with its parts and query.
TEST_F(MessageFinderTest, AWebLikeQuerySearchesThePartsChecked) {
  TMessageFinder F(nullptr);
  F.SetConditions(ParseFinderSearchText(u"@\r\n28:lunch"));
  EXPECT_EQ(F.cbMode->currentIndex(), 1);
  EXPECT_FALSE(F.cbWS[8]->isChecked());
  EXPECT_EQ(FinderSearchText(F.Conditions()), u"@\r\n28:lunch");
  F.cbWS[8]->click();
  EXPECT_EQ(FinderSearchText(F.Conditions()), u"@\r\n1ff:lunch");
  F.cbWS[2]->click();
  EXPECT_FALSE(F.cbWS[8]->isChecked());
  EXPECT_EQ(F.Conditions().WebScope, 0xfbu);
  for (int i : {0, 1, 4, 5, 6, 7}) F.cbWS[i]->click();
  F.StartSearch();
  ASSERT_TRUE(PumpUntil([&] { return !F.Running(); }));
  EXPECT_EQ(Subjects(F), std::vector<std::string>{"lunch"});

  TStringList L;
  InputHistoryGetList(U->History(), kFinderHistoryKey, L);
  ASSERT_GE(L.GetCount(), 1);
  TMessageFinder G(nullptr);
  EXPECT_EQ(G.cbMode->currentIndex(), 0);
  G.ApplyHistory(TSearchHistoryItem(L.Get(0)));
  EXPECT_EQ(G.cbMode->currentIndex(), 1);
  EXPECT_EQ(FinderSearchText(G.Conditions()), u"@\r\n08:lunch");
  TStringList queries;
  InputHistoryGetList(U->History(), kFinderWebHistoryKey, queries);
  EXPECT_EQ(queries.GetCount(), 1);
}

// The advanced mode: a condition group in the frame, the options page
// hidden; its search text reads back into the same mode.
TEST_F(MessageFinderTest, TheAdvancedModeSearchesByItsConditionGroup) {
  TMessageFinder F(nullptr);
  F.cbMode->setCurrentIndex(TMessageFinder::kModeAdvanced);
  EXPECT_FALSE(F.cfFilter->isHidden());
  EXPECT_FALSE(F.Book->isTabVisible(F.Book->indexOf(F.tsOptions)));
  EXPECT_EQ(F.Conditions().Mode, fmdAdvanced);
  EXPECT_EQ(FinderSearchText(F.Conditions()).substr(0, 3), u"?\r\n");
  const std::u16string group = FinderVirtualFolderFilter({fmdSimple, true, {{3, 0, u"lunch"}}, {}, 0, {}});
  F.SetConditions(ParseFinderSearchText(u"?\r\n" + group));
  // The frame writes the group in its own form.
  const std::u16string shown = F.Conditions().Advanced;
  EXPECT_NE(shown.find(u"`lunch"), std::u16string::npos);
  F.StartSearch();
  ASSERT_TRUE(PumpUntil([&] { return !F.Running(); }));
  EXPECT_EQ(Subjects(F), std::vector<std::string>{"lunch"});

  F.cbMode->setCurrentIndex(TMessageFinder::kModeSimple);
  EXPECT_TRUE(F.cfFilter->isHidden());
  EXPECT_TRUE(F.Book->isTabVisible(F.Book->indexOf(F.tsOptions)));
  TStringList L;
  InputHistoryGetList(U->History(), kFinderHistoryKey, L);
  ASSERT_GE(L.GetCount(), 1);
  F.ApplyHistory(TSearchHistoryItem(L.Get(0)));
  EXPECT_EQ(F.cbMode->currentIndex(), TMessageFinder::kModeAdvanced);
  EXPECT_EQ(F.Conditions().Advanced, shown);
}

// "Virtual Folder" is offered from the first search on, also when it found
// nothing, and hands over the rows' condition group and the searched folders.
TEST_F(MessageFinderTest, TheVirtualFolderCommandTakesTheSearch) {
  TMessageFinder F(nullptr);
  std::vector<std::pair<std::u16string, std::vector<TMailFolder *>>> made;
  F.OnMakeVirtualFolder = [&](const std::u16string &Filter, const std::vector<TMailFolder *> &Folders,
                               std::uint32_t) { made.emplace_back(Filter, Folders); };
  EXPECT_FALSE(F.CommandEnabled(u"VFolder"));
  SearchSubject(F, u"nothing like it");
  EXPECT_TRUE(F.CommandEnabled(u"VFolder"));
  F.RunCommand(u"VFolder");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].first, FinderVirtualFolderFilter(F.Conditions()));
  EXPECT_NE(std::find(made[0].second.begin(), made[0].second.end(), A), made[0].second.end());
  EXPECT_NE(std::find(made[0].second.begin(), made[0].second.end(), B), made[0].second.end());
}

// The commands of the definitions: the toolbar and the menu bar are built
// from them, Start and Close give way to Stop while a search runs, each
// mode's command is hidden in its mode, and the folder walks tick, untick
// and invert.
TEST_F(MessageFinderTest, TheCommandsComeFromTheDefinitions) {
  TGuiController Gui(*PropertyManager());
  TMessageFinder::MenuController = &Gui;
  {
    TMessageFinder F(nullptr);
    QStringList toolbar;
    for (QToolBar *T : F.Docks()->findChildren<QToolBar *>())
      for (QAction *A : T->actions())
        if (!A->isSeparator()) toolbar << A->text().remove(QLatin1Char('&'));
    EXPECT_TRUE(toolbar.contains(QStringLiteral("Start")) && toolbar.contains(QStringLiteral("Virtual Folder")))
        << toolbar.join(QStringLiteral(", ")).toStdString();
    ASSERT_NE(F.Docks()->menuBar(), nullptr);
    EXPECT_FALSE(F.Docks()->menuBar()->actions().isEmpty());

    EXPECT_TRUE(F.CommandEnabled(u"Start") && F.CommandEnabled(u"Close"));
    EXPECT_FALSE(F.CommandEnabled(u"Stop") || F.CommandEnabled(u"VFolder"));
    EXPECT_FALSE(F.CommandShown(u"SimpleView"));
    F.RunCommand(u"WebStyleView");
    EXPECT_EQ(F.cbMode->currentIndex(), TMessageFinder::kModeWebLike);
    EXPECT_TRUE(F.CommandShown(u"SimpleView") && !F.CommandShown(u"WebStyleView"));
    F.RunCommand(u"SimpleView");

    F.SetConditions({fmdSimple, true, {{3, 0, u"report"}}, {}, 0, {}});
    F.RunCommand(u"Start");
    ASSERT_TRUE(F.Running());
    EXPECT_FALSE(F.CommandEnabled(u"Start") || F.CommandEnabled(u"Close"));
    EXPECT_TRUE(F.CommandEnabled(u"Stop") && F.CommandEnabled(u"VFolder"));
    ASSERT_TRUE(PumpUntil([&] { return !F.Running(); }));
    EXPECT_TRUE(F.CommandEnabled(u"Start") && !F.CommandEnabled(u"Stop") && F.CommandEnabled(u"VFolder"));

    F.RunCommand(u"fSelectAll", 1);
    EXPECT_TRUE(F.CheckedFolders().empty());
    F.RunCommand(u"fSelectAll", 2);
    EXPECT_TRUE(Has(F.CheckedFolders(), A) && Has(F.CheckedFolders(), B));
    F.xtFolders->setCurrentItem(F.NodeOf(A));
    F.RunCommand(u"fSubSelect", 0);
    EXPECT_TRUE(!Has(F.CheckedFolders(), A) && Has(F.CheckedFolders(), B));
    F.RunCommand(u"fSelectAccount", 0);
    EXPECT_TRUE(Has(F.CheckedFolders(), A) && !Has(F.CheckedFolders(), B));
  }
  TMessageFinder::MenuController = nullptr;
}

// Escape while a combo box is dropped down closes the drop-down alone; the
// next one closes the window.
TEST_F(MessageFinderTest, EscapeInADroppedDownBoxClosesOnlyTheDropDown) {
  QPointer<TMessageFinder> F = new TMessageFinder(nullptr);
  F->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(F));
  F->cbJoin->setFocus();
  F->cbJoin->showPopup();
  ASSERT_TRUE(PumpUntil([&] { return F->cbJoin->view()->isVisible(); }));
  QTest::keyClick(F->cbJoin->view(), Qt::Key_Escape);
  ASSERT_TRUE(PumpUntil([&] { return !F->cbJoin->view()->isVisible(); }));
  ASSERT_FALSE(F.isNull());
  EXPECT_TRUE(F->isVisible());
  QTest::keyClick(F->cbJoin, Qt::Key_Escape);
  EXPECT_TRUE(PumpUntil([&] { return F.isNull(); }));
  delete F.data();
}

// A pattern that does not compile ends the search like one that finds nothing.
TEST_F(MessageFinderTest, ABrokenPatternEndsTheSearch) {
  TMessageFinder F(nullptr);
  F.SetConditions({fmdSimple, true, {{3, 2, u"(["}}, {}, 0, {}});
  F.StartSearch();
  ASSERT_TRUE(PumpUntil([&] { return !F.Running(); }));
  EXPECT_TRUE(Subjects(F).empty());
  SearchSubject(F, u"lunch");
  EXPECT_EQ(Subjects(F), std::vector<std::string>{"lunch"});
}

TEST_F(MessageFinderTest, AFoundMessageIsShownWhereTheCallerSays) {
  std::vector<std::string> shown;
  TMessageFinder F(nullptr);
  F.OnShowMessage = [&](TMailMessage *M) { shown.push_back(Utf16ToUtf8(M->SubjW())); };
  SearchSubject(F, u"lunch");
  ASSERT_EQ(F.lvResults->topLevelItemCount(), 1);
  emit F.lvResults->itemActivated(F.lvResults->topLevelItem(0), 0);
  EXPECT_EQ(shown, std::vector<std::string>{"lunch"});
}

// The chosen found message shows in the window's view frame; the messages
// viewed can be walked back and forth, and a new search clears the view.
TEST_F(MessageFinderTest, TheViewFrameShowsTheChosenMessageAndItsHistory) {
  TMessageFinder F(nullptr);
  SearchSubject(F, u"report");
  ASSERT_EQ(F.Found().size(), 4u);
  auto shownRow = [&]() -> int {
    TMsgContent *C = F.VFrame->Content();
    for (std::size_t i = 0; C && i < F.Found().size(); ++i)
      if (F.Found()[i]->Folder == C->Folder && F.Found()[i]->BaseIdx == C->BaseIndex) return static_cast<int>(i);
    return -1;
  };
  EXPECT_EQ(shownRow(), 0);  // the first row is chosen when the search ends
  for (int row : {1, 2}) F.lvResults->setCurrentItem(F.lvResults->topLevelItem(row));
  EXPECT_EQ(shownRow(), 2);
  EXPECT_EQ(F.History().Count(), 3);
  EXPECT_TRUE(F.MoveNextViewed(true));
  EXPECT_EQ(shownRow(), 1);
  EXPECT_TRUE(F.MoveNextViewed(true));
  EXPECT_EQ(shownRow(), 0);
  EXPECT_FALSE(F.MoveNextViewed(true));
  EXPECT_EQ(shownRow(), 0);
  EXPECT_TRUE(F.MoveNextViewed(false));
  EXPECT_EQ(shownRow(), 1);
  EXPECT_EQ(F.History().Count(), 3);

  SearchSubject(F, u"nothing like it");
  EXPECT_EQ(F.VFrame->Content(), nullptr);
  EXPECT_FALSE(F.MoveNextViewed(true));
}

// The window's place, size and panes' heights come from the settings and go back there.
TEST_F(MessageFinderTest, ThePlacementIsKeptInTheSettings) {
  const TFinderSettings before = ViewSections().Finder;
  ViewSections().Finder.Width = 780;
  ViewSections().Finder.Height = 560;
  ViewSections().Finder.Left = 20;
  ViewSections().Finder.Top = 30;
  ViewSections().Finder.FolderListHeight = 150;
  ViewSections().Finder.MessageListHeight = 180;
  {
    TMessageFinder F(nullptr);
    EXPECT_EQ(F.size(), QSize(780, 560));
    F.show();
    ASSERT_TRUE(PumpUntil([&] { return F.Split0->sizes().value(0) == 150; }));
    F.Book->setCurrentWidget(F.tsResult);
    ASSERT_TRUE(PumpUntil([&] { return F.Split1->sizes().value(0) == 180; }));
    F.resize(950, 640);
    F.Split1->setSizes({160, F.Split1->height() - F.Split1->handleWidth() - 160});
    F.SavePlacement();
    EXPECT_EQ(ViewSections().Finder.FolderListHeight, 150);
    EXPECT_EQ(ViewSections().Finder.Width, 950);
    EXPECT_EQ(ViewSections().Finder.Height, 640);
    EXPECT_EQ(ViewSections().Finder.MessageListHeight, 160);
    EXPECT_FALSE(ViewSections().Finder.Zoomed);
  }
  // A place never stored leaves the window's own size.
  ViewSections().Finder = {};
  TMessageFinder G(nullptr);
  EXPECT_EQ(G.size(), QSize(760, 520));
  ViewSections().Finder = before;
}

TDateTime At(int Year, int Month, int Day, int Hour) {
  TDateTime d = 0, t = 0;
  EXPECT_TRUE(TryEncodeDate(Year, Month, Day, d));
  EXPECT_TRUE(TryEncodeTime(Hour, 0, 0, 0, t));
  return d + t;
}

// "This Month" on the evening of 31 December keeps what arrived that
// morning and on the 1st, and leaves out November and the next day.
TEST_F(MessageFinderTest, AQuickRangeEndingNowKeepsTodaysMessages) {
  Store(A, "dated november", false, At(2026, 11, 30, 12));
  Store(A, "dated first", false, At(2026, 12, 1, 1));
  Store(A, "dated today", false, At(2026, 12, 31, 9));
  Store(A, "dated tomorrow", false, At(2027, 1, 1, 9));
  TMessageFinder F(nullptr);
  F.Clock = [] { return At(2026, 12, 31, 18); };
  F.cbQuickDateRange->setCurrentIndex(qrThisMonth);
  F.ChooseQuickRange(qrThisMonth);
  EXPECT_TRUE(F.cbAfter->isChecked() && F.cbBefore->isChecked());
  EXPECT_TRUE(F.dt_After->isEnabled() && F.dt_Before->isEnabled());
  SearchSubject(F, u"dated");
  EXPECT_EQ(Subjects(F), (std::vector<std::string>{"dated first", "dated today"}));

  // The history keeps the dates and gives them back.
  TStringList L;
  InputHistoryGetList(U->History(), kFinderHistoryKey, L);
  ASSERT_GE(L.GetCount(), 1);
  TMessageFinder G(nullptr);
  G.ApplyHistory(TSearchHistoryItem(L.Get(0)));
  EXPECT_TRUE(G.cbAfter->isChecked() && G.cbBefore->isChecked());
  EXPECT_EQ(G.dt_After->date(), QDate(2026, 12, 1));
  EXPECT_EQ(G.dt_Before->date(), QDate(2027, 1, 1));
  EXPECT_EQ(G.Conditions().Rows, (std::vector<TFinderCondition>{{3, 0, u"dated"}}));
  G.FillHistoryMenu();
  ASSERT_FALSE(G.bHistory->menu()->actions().isEmpty());
  EXPECT_EQ(G.bHistory->menu()->actions()[0]->text().toStdString(), "&1 Search for \"dated\"");
}

// The message-date box makes the before option test the Date: header in
// place of the arrival date: each message was written months before or after
// it arrived, so that each choice finds the other.
TEST_F(MessageFinderTest, TheMessageDateBoxTestsTheDateHeader) {
  auto store = [this](const std::string &Subject, const std::string &Date, TDateTime Received) {
    TUnixMsgBase MB(A);
    ASSERT_TRUE(MB.BeginWrite());
    TMemoryStream S("From: ann@example.org\r\nTo: rcpt@example.org\r\nSubject: " + Subject + "\r\nDate: " + Date +
                    "\r\n\r\nbody\r\n");
    ASSERT_GE(MB.StoreMsgExMemo(&S, "", 0, 0, u"", nullptr, {}, LocalDateTimeToUnix(Received)), 0);
    MB.EndWrite();
  };
  store("written early", "Sun, 01 Mar 2026 12:00:00 +0000", At(2026, 6, 20, 12));
  store("written late", "Sat, 20 Jun 2026 12:00:00 +0000", At(2026, 3, 1, 12));
  for (const bool own : {false, true}) {
    TMessageFinder F(nullptr);
    F.cbBefore->setChecked(true);
    F.dt_Before->setDate(QDate(2026, 4, 15));
    F.cbOption[fopMsgDate]->setChecked(own);
    SearchSubject(F, u"written");
    EXPECT_EQ(Subjects(F), std::vector<std::string>{own ? "written early" : "written late"}) << own;
  }
}

// The folder of this test whose server a processor could not ask.
TMailFolder *gNotAsked = nullptr;

class TNotAskedProcessor : public TFinderFolderProcessor {
public:
  using TFinderFolderProcessor::TFinderFolderProcessor;
  bool ProcessesFolder(TMailFolder *F) const override { return F == gNotAsked; }
  void MainAction() override {
    if (fUpdater) fUpdater->FolderNotSearchedOnServer(gNotAsked, u"the account is offline");
  }
};

// A folder whose server could not be asked is named under the closing
// status, with the reason; the folders searched as usual still give theirs.
TEST_F(MessageFinderTest, TheStatusNamesTheFoldersSearchedOnlyLocally) {
  gNotAsked = B;
  RegisterFinderFolderProcessor(
      {[](TMailFolder *F) { return F == gNotAsked; }, [](TMailFolder *) { return 1000; },
       [](TMsgListHolder *O, TFindMsgParams *P, TFindMsgUpdater *U) -> std::unique_ptr<TFinderFolderProcessor> {
         return std::make_unique<TNotAskedProcessor>(O, P, U);
       }});
  TMessageFinder F(nullptr);
  SearchSubject(F, u"report");
  ASSERT_FALSE(F.Found().empty());
  for (TMailMessage *M : F.Found()) EXPECT_EQ(M->Folder, A);
  const std::u16string status = F.lStatus->text().toStdU16String();
  const std::size_t nl = status.find(u'\n');
  ASSERT_NE(nl, std::u16string::npos) << Utf16ToUtf8(status);
  EXPECT_EQ(status.substr(0, nl), FormatW(GetLngString(3239), {static_cast<double>(F.Found().size()), 1}));
  EXPECT_EQ(status.substr(nl + 1),
            FormatW(GetLngString(5321), {u"\"" + B->FullUserNameSearchable() + u"\" (the account is offline)"}));
}

// Closing the main window asks about a running search: No keeps it
// running and the window open, Yes stops it and lets the window close.
TEST_F(MessageFinderTest, ARunningSearchIsStoppedOnlyWhenTheUserAgrees) {
  auto boxes = std::make_shared<TAnsweringBoxes>();
  SetMessageBoxPresenter(boxes);
  TMessageFinder F(nullptr);
  EXPECT_TRUE(MessageFindersMayClose());
  EXPECT_TRUE(boxes->Texts.empty());
  F.SetConditions({fmdSimple, true, {{3, 0, u"report"}}, {}, 0, {}});
  F.StartSearch();
  ASSERT_TRUE(F.Running());
  EXPECT_FALSE(MessageFindersMayClose());
  EXPECT_TRUE(F.Running());
  boxes->Answer = IDYES;
  EXPECT_TRUE(MessageFindersMayClose());
  EXPECT_FALSE(F.Running());
  EXPECT_EQ(boxes->Texts, (std::vector<std::u16string>(2, GetLngString(3234))));
  SetMessageBoxPresenter(nullptr);
}

// The tree of folders: an account's tick goes to its branch, only ticked
// folders are searched, and a tree of ticked accounts alone asks for folders.
TEST_F(MessageFinderTest, TheTickedFoldersAreSearched) {
  auto boxes = std::make_shared<TAnsweringBoxes>();
  SetMessageBoxPresenter(boxes);
  TMessageFinder F(nullptr);
  EXPECT_TRUE(Has(F.CheckedFolders(), A) && Has(F.CheckedFolders(), B));
  QTreeWidgetItem *account = F.NodeOf(U);
  ASSERT_NE(account, nullptr);
  account->setCheckState(0, Qt::Unchecked);
  EXPECT_TRUE(F.CheckedFolders().empty());
  account->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(Has(F.CheckedFolders(), A));
  // Unticking the folders leaves the account node ticked alone.
  F.bUnselectAll->click();
  account->setCheckState(0, Qt::Checked);
  for (TMailFolder *G : F.CheckedFolders()) F.NodeOf(G)->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(account->checkState(0), Qt::Checked);
  F.SetConditions({fmdSimple, true, {{3, 0, u"report"}}, {}, 0, {}});
  F.StartSearch();
  EXPECT_FALSE(F.Running());
  EXPECT_EQ(boxes->Texts, std::vector<std::u16string>{GetLngString(1909)});
  SetMessageBoxPresenter(nullptr);

  F.SetData(U, B);
  EXPECT_EQ(F.CheckedFolders(), std::vector<TMailFolder *>{B});
  SearchSubject(F, u"report");
  EXPECT_EQ(Subjects(F), (std::vector<std::string>{"report four", "report three"}));
  // The account's buttons tick and untick the selected node's account.
  F.xtFolders->setCurrentItem(F.NodeOf(A));
  F.bSelAccount->click();
  EXPECT_TRUE(Has(F.CheckedFolders(), A) && Has(F.CheckedFolders(), B));
  F.bUnselAccount->click();
  EXPECT_TRUE(F.CheckedFolders().empty());
}

// "All accounts" ticks every open account's folders and "Selected folders"
// gives back the ticks of before; "Current account" ticks the start
// account's alone; "Found messages" is offered while the list holds messages.
TEST_F(MessageFinderTest, TheTargetsTickWholeAccountsAndGiveTheTicksBack) {
  TMailFolder *C = SecondAccount();
  TMessageFinder F(B, nullptr, U);
  EXPECT_EQ(F.CheckedFolders(), std::vector<TMailFolder *>{B});
  EXPECT_EQ(F.cbTarget->count(), 3);
  EXPECT_EQ(F.cbTarget->itemText(1).toStdString(), "Current account (A)");
  F.ChooseTarget(TMessageFinder::tgAllAccounts);
  EXPECT_TRUE(Has(F.CheckedFolders(), A) && Has(F.CheckedFolders(), B) && Has(F.CheckedFolders(), C));
  EXPECT_FALSE(F.xtFolders->isEnabled());
  F.ChooseTarget(TMessageFinder::tgCurrentAccount);
  EXPECT_TRUE(Has(F.CheckedFolders(), A) && !Has(F.CheckedFolders(), C));
  F.ChooseTarget(TMessageFinder::tgSelectedFolders);
  EXPECT_EQ(F.CheckedFolders(), std::vector<TMailFolder *>{B});
  EXPECT_TRUE(F.xtFolders->isEnabled());

  SearchSubject(F, u"report");
  ASSERT_EQ(F.cbTarget->count(), 4);
  EXPECT_EQ(F.cbTarget->itemText(3).toStdU16String(), GetLngString(2495));
  SearchSubject(F, u"nothing like it");
  EXPECT_EQ(F.cbTarget->count(), 3);
}

// "Found messages" searches within the results listed, and the new results
// replace them; once nothing is listed the folders are searched again.
TEST_F(MessageFinderTest, FoundMessagesSearchesWithinTheResults) {
  TMessageFinder F(nullptr);
  SearchSubject(F, u"report");
  ASSERT_EQ(Subjects(F).size(), 4u);
  F.ChooseTarget(TMessageFinder::tgFoundMessages);
  SearchSubject(F, u"n");  // "lunch" has it too, but was not found
  EXPECT_EQ(Subjects(F), std::vector<std::string>{"report one"});
  EXPECT_EQ(F.lStatus->text().toStdString(), "Search finished, found: 1 messages in 1 folders");
  EXPECT_EQ(F.cbTarget->currentIndex(), TMessageFinder::tgFoundMessages);
  SearchSubject(F, u"three");
  EXPECT_TRUE(Subjects(F).empty());
  EXPECT_EQ(F.cbTarget->count(), 3);
  EXPECT_EQ(F.cbTarget->currentIndex(), TMessageFinder::tgSelectedFolders);
  SearchSubject(F, u"n");
  EXPECT_EQ(Subjects(F), (std::vector<std::string>{"lunch", "report one"}));
}

// The option boxes narrow the search by flags and sizes, a filter folder
// made from it gets the flags it can keep, and the history gives the boxes,
// the sizes and the folders back.
TEST_F(MessageFinderTest, TheOptionBoxesNarrowTheSearch) {
  StoreWith(A, "opt read", mmflag::Read);
  StoreWith(A, "opt flagged", mmflag::Read | mmflag::Flagged);
  StoreWith(A, "opt unread big", 0, 6000);
  StoreWith(A, "opt replied", mmflag::Read | mmflag::Replied);
  struct {
    std::vector<int> Boxes;
    int LargerKB, SmallerKB;
    std::vector<std::string> Found;
  } const cases[] = {
      {{}, 0, 0, {"opt flagged", "opt read", "opt replied", "opt unread big"}},
      {{fopUnread}, 0, 0, {"opt unread big"}},
      {{fopFlagged}, 0, 0, {"opt flagged"}},
      {{fopReplied}, 0, 0, {"opt flagged", "opt read", "opt unread big"}},
      {{fopLarger}, 4, 0, {"opt unread big"}},
      {{fopSmaller}, 0, 4, {"opt flagged", "opt read", "opt replied"}},
      {{fopUnread, fopFlagged}, 0, 0, {}},
  };
  for (const auto &c : cases) {
    TMessageFinder F(nullptr);
    for (int b : c.Boxes) F.cbOption[b]->setChecked(true);
    EXPECT_EQ(F.eLarger->isEnabled(), F.cbOption[fopLarger]->isChecked());
    F.eLarger->setValue(c.LargerKB);
    F.eSmaller->setValue(c.SmallerKB);
    SearchSubject(F, u"opt");
    EXPECT_EQ(Subjects(F), c.Found) << c.Boxes.size() << " boxes, larger " << c.LargerKB;
  }

  TMessageFinder F(nullptr);
  F.SetData(U, A);
  for (int b : {fopUnread, fopFlagged, fopAttach, fopReplied, fopParked, fopLarger, fopCase, fopMsgDate})
    F.cbOption[b]->setChecked(true);
  F.eLarger->setValue(4);
  std::uint32_t flags = 0;
  F.OnMakeVirtualFolder = [&](const std::u16string &, const std::vector<TMailFolder *> &, std::uint32_t Flags) {
    flags = Flags;
  };
  SearchSubject(F, u"opt");
  F.RunCommand(u"VFolder");
  EXPECT_EQ(flags, vfpre::Unread | vfpre::Parked | vfpre::Flagged | vfpre::NotReplied | vfpre::Attachments);

  TStringList L;
  InputHistoryGetList(U->History(), kFinderHistoryKey, L);
  ASSERT_GE(L.GetCount(), 1);
  TMessageFinder G(nullptr);
  G.ApplyHistory(TSearchHistoryItem(L.Get(0)));
  for (int b = 0; b < fopCount; ++b) EXPECT_EQ(G.cbOption[b]->isChecked(), F.cbOption[b]->isChecked()) << b;
  EXPECT_EQ(G.eLarger->value(), 4);
  EXPECT_TRUE(G.eLarger->isEnabled());
  EXPECT_EQ(G.CheckedFolders(), std::vector<TMailFolder *>{A});
}

// A line of several folders gives them all back; so does an older line
// that gave each folder a piece of its own. A line of folders that no
// longer exist keeps the ticks.
TEST_F(MessageFinderTest, TheHistoryTicksItsFoldersAgain) {
  TMailFolder *C = SecondAccount();
  const std::vector<std::u16string> names = {A->FullUserNameSearchable(), B->FullUserNameSearchable(),
                                             C->FullUserNameSearchable()};
  TMessageFinder F(nullptr);
  F.bUnselectAll->click();
  F.ApplyHistory(TSearchHistoryItem(FinderHistoryLine(u"&\r\n30:x", names, {})));
  EXPECT_EQ(F.CheckedFolders(), (std::vector<TMailFolder *>{A, B, C}));
  const std::u16string older = EscapeHistoryPiece(u"&\r\n30:x") + u"|" + EscapeHistoryPiece(names[1]) + u"|" +
                               EscapeHistoryPiece(names[2]) + u"|0| cbReplied|+cbUnread|";
  F.ApplyHistory(TSearchHistoryItem(older));
  EXPECT_EQ(F.CheckedFolders(), (std::vector<TMailFolder *>{B, C}));
  EXPECT_TRUE(F.cbOption[fopUnread]->isChecked());
  F.ApplyHistory(TSearchHistoryItem(FinderHistoryLine(u"&\r\n30:x", {u"\\\\A\\gone"}, {})));
  EXPECT_EQ(F.CheckedFolders(), (std::vector<TMailFolder *>{B, C}));
}

TEST_F(MessageFinderTest, WithoutAnOpenAccountItAsksForFolders) {
  U->SetIsLocked(true);
  TMessageFinder F(nullptr);
  F.StartSearch();
  EXPECT_FALSE(F.Running());
  EXPECT_EQ(F.lStatus->text().toStdU16String(), GetLngString(1909));
  U->SetIsLocked(false);
}

}  // namespace
