// The "Menu Navigator" window over a real Qt menu bar and popup menus,
// offscreen: what it finds, the paths it shows, the menus it opens along the
// recorded moves, its timers (injected), the navigator's button; and one
// screenshot on a private Xvfb display.

#include "widgets/ui/search_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdlib>

#include "config/pref_neighbours.h"
#include "config/ui/pref_program_services.h"
#include "foundation/ui/xvfb_test_support.h"
#include "widgets/ui/menu_navigator.h"
#include "tests/support/temp_dir.h"

namespace {

// File | Edit | Message (New, -, Forward, Redirect, &Reply, More > Reply all) | Tools (disabled)
// and an editor whose popup menu a second editor uses too.
class TMenuWindow : public QMainWindow {
public:
  // The order of the entries is part of the tests: Message stands third in the bar and Reply is
  // its fourth selectable item, and the expected key moves count on both.
  TMenuWindow() {
    QMenu *File = menuBar()->addMenu(QStringLiteral("&File"));
    File->addAction(QStringLiteral("E&xit"));
    QMenu *Edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    // "reply" stands here in capitals and in the status tip alone, so finding Copy shows that
    // hints are searched and that case does not matter.
    Edit->addAction(QStringLiteral("Copy"))->setStatusTip(QStringLiteral("Copies the REPLY text"));
    Message = menuBar()->addMenu(QStringLiteral("&Message"));
    Message->addAction(QStringLiteral("New"));
    // Takes a place in the menu but no Down step, so Reply is the fifth action yet is reached with
    // four Downs.
    Message->addSeparator();
    Message->addAction(QStringLiteral("Forward"));
    Message->addAction(QStringLiteral("Redirect"));
    Reply = Message->addAction(QStringLiteral("&Reply"));
    Reply->setStatusTip(QStringLiteral("Answers the sender"));
    More = Message->addMenu(QStringLiteral("More"));
    More->addAction(QStringLiteral("Reply &all"));
    QMenu *Tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    Tools->addAction(QStringLiteral("Reply later"));
    Tools->menuAction()->setEnabled(false);
    First = new QTextEdit(this);
    setCentralWidget(First);
    Second = new QTextEdit(this);
    Popup = new QMenu(this);
    Popup->setTitle(QStringLiteral("Editor Menu"));
    Popup->addAction(QStringLiteral("Open"));
    Popup->addSeparator();
    Popup->addAction(QStringLiteral("Reply quickly"));
    resize(600, 400);
  }
  QMenu *Message, *More, *Popup;
  QAction *Reply;
  QTextEdit *First, *Second;
};

// Drives the window without waiting for real time: the timer hooks just record what was asked for,
// and the tests then call TimerFired or ReplayMoves themselves.
class SearchFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    W.show();
    Form = new TSearchForm(&W);
    Form->SetParams(&W, u"->", &Watch);
    Watch = Form;
    // The same popup is reported for both editors, which lets the first test check that it becomes
    // a single root.
    Form->Popups = [this](QWidget *) {
      return std::vector<std::pair<QWidget *, QMenu *>>{{W.First, W.Popup}, {W.Second, W.Popup}};
    };
    Form->StartTimer = [this](int Ms) { Timer = Ms; };
    Form->StopTimer = [this] { Timer = 0; };
    Form->Opener().KeyTimer = [this](bool On) { KeyTimer = On; };
  }
  void TearDown() override { delete Watch.data(); }
  std::vector<std::u16string> FoundNames() const {
    std::vector<std::u16string> R;
    for (TAbstrMenuItem *N : Form->Found()) R.push_back(N->namew);
    return R;
  }
  // Puts the memo's caret on Line at Column.
  void Caret(int Line, int Column) {
    // Line is a zero-based text block. Moving Right past the block's end goes on into the next
    // one, so Column has to stay within the line.
    QTextCursor C(Form->ResultMemo().document()->findBlockByNumber(Line));
    C.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, Column);
    Form->ResultMemo().setTextCursor(C);
  }
  TMenuWindow W;
  TSearchForm *Form = nullptr;
  QPointer<TSearchForm> Watch;
  int Timer = 0;
  bool KeyTimer = false;
};

TEST_F(SearchFormTest, ReplyIsFoundInCaptionsAndHintsButNotUnderADisabledSubmenu) {
  Form->SearchBox().setText(QStringLiteral("reply"));
  Form->Find();
  // Copy matches by its status tip, the others by caption, with "&" left out of the names. Reply
  // all is reached through More, whose own caption does not match.
  EXPECT_EQ(FoundNames(), (std::vector<std::u16string>{u"Copy", u"Reply", u"Reply all", u"Reply quickly"}));
  const QStringList Lines = Form->ResultMemo().toPlainText().split(QLatin1Char('\n'));
  ASSERT_EQ(Lines.size(), 4);
  // A line is the path, a space and the status tip, so an item without a tip, like Reply quickly
  // below, ends in a space.
  EXPECT_EQ(Lines[1], QStringLiteral("Main Menu -> Message -> Reply Answers the sender"));
  // The popup used by two editors is one root, for the first.
  ASSERT_EQ(Form->Store()->Menus.size(), 2u);
  EXPECT_EQ(Form->Store()->LockPopMenus[1], W.First);
  EXPECT_EQ(Lines[3], QStringLiteral("Editor Menu -> Reply quickly "));
  // The tree shows each path once from its root.
  ASSERT_EQ(Form->ResultTree().topLevelItemCount(), 2);
  EXPECT_EQ(Form->ResultTree().topLevelItem(0)->text(0), QStringLiteral("Main Menu"));
  EXPECT_EQ(Form->ResultTree().topLevelItem(0)->childCount(), 2);  // Edit and Message
}

TEST_F(SearchFormTest, TheCaretDesignatesTheLevelItStandsInAndExecuteRunsIt) {
  Form->SearchBox().setText(QStringLiteral("answers"));
  Form->Find();
  ASSERT_EQ(FoundNames(), std::vector<std::u16string>{u"Reply"});
  Caret(0, 0);  // column 0 counts as the end of the line
  EXPECT_EQ(Form->GetSelectedItem()->namew, u"Reply");
  // "Main Menu" takes columns 0 to 8 and " -> " 9 to 12, so "Message" spans 13 to 19 and column 14
  // falls inside it.
  Caret(0, 14);  // inside "Message"
  EXPECT_EQ(Form->GetSelectedItem()->namew, u"Message");
  int Runs = 0;
  QObject::connect(W.Reply, &QAction::triggered, [&] { ++Runs; });
  Caret(0, 0);
  Form->Execute();
  EXPECT_EQ(Runs, 1);
  // The item is disabled after the search, so the found entry is still there and its state has to
  // count at the moment of Execute.
  W.Reply->setEnabled(false);
  Form->Execute();
  EXPECT_EQ(Runs, 1) << "a disabled item does nothing";
}

TEST_F(SearchFormTest, TheFourthItemOfTheThirdEntryOpensAlongRightRightAndFourDowns) {
  Form->SearchBox().setText(QStringLiteral("answers"));
  Form->Find();
  Caret(0, 0);
  Form->Navigate();
  EXPECT_TRUE(KeyTimer);
  // MenuMoves holds the last move first, hence the reversed copy. true is Right and false is Down:
  // two Rights go from File to Message, four Downs pass New, Forward and Redirect to Reply.
  const std::vector<bool> Moves(MenuMoves().rbegin(), MenuMoves().rend());
  EXPECT_EQ(Moves, (std::vector<bool>{true, true, false, false, false, false}));
  // Plays the recorded moves at once in place of the key timer, which must be off when they are
  // used up.
  Form->Store()->ReplayMoves(Form->Opener());
  EXPECT_FALSE(KeyTimer);
  EXPECT_EQ(W.menuBar()->activeAction(), W.Message->menuAction());
  EXPECT_TRUE(W.Message->isVisible());
  EXPECT_EQ(W.Message->activeAction(), W.Reply);
  W.Message->hide();
  // A submenu's item: Right opens the submenu with the item active.
  Form->SearchBox().setText(QStringLiteral("reply all"));
  Form->Find();
  Caret(0, 0);
  Form->Navigate();
  Form->Store()->ReplayMoves(Form->Opener());
  EXPECT_TRUE(W.More->isVisible());
  EXPECT_EQ(W.More->activeAction(), W.More->actions().front());
  W.More->hide();
  W.Message->hide();
}

TEST_F(SearchFormTest, APopupRootOpensAtItsControlWithAnExtraDown) {
  Form->SearchBox().setText(QStringLiteral("quickly"));
  Form->Find();
  Caret(0, 0);
  Form->Navigate();
  const std::vector<bool> Moves(MenuMoves().rbegin(), MenuMoves().rend());
  // A popup opens with no item active, so the first Down lands on Open and the second, past the
  // separator, on Reply quickly.
  EXPECT_EQ(Moves, (std::vector<bool>{false, false}));
  EXPECT_TRUE(W.Popup->isVisible());
  const QPoint At = W.First->mapToGlobal(QPoint(15, 15));
  EXPECT_EQ(W.Popup->pos(), At);
  Form->Store()->ReplayMoves(Form->Opener());
  EXPECT_EQ(W.Popup->activeAction(), W.Popup->actions().back());
  W.Popup->hide();
}

TEST_F(SearchFormTest, AutoHideClosesTenSecondsAfterTheFocusWentUnlessItCameBack) {
  Form->show();
  QEvent Deactivate(QEvent::WindowDeactivate), Activate(QEvent::WindowActivate);
  QCoreApplication::sendEvent(Form, &Deactivate);
  EXPECT_EQ(Timer, 10000);
  QCoreApplication::sendEvent(Form, &Activate);
  EXPECT_EQ(Timer, 0) << "activated again in time";
  QCoreApplication::sendEvent(Form, &Deactivate);
  ASSERT_EQ(Timer, 10000);
  Form->TimerFired();
  EXPECT_FALSE(Form->isVisible());
  // Without "Auto hide" losing the focus starts nothing.
  Form->show();
  Form->AutoHide().setChecked(false);
  // A wait recorded earlier would hide the result; from 0, a value still at 0 means that
  // StartTimer was not called.
  Timer = 0;
  QCoreApplication::sendEvent(Form, &Deactivate);
  EXPECT_EQ(Timer, 0);
}

TEST_F(SearchFormTest, FastSearchRunsSevenHundredFiftyMillisecondsAfterTheLastKey) {
  Form->SearchBox().setText(QStringLiteral("rep"));
  EXPECT_EQ(Timer, 750);
  EXPECT_TRUE(Form->Found().empty());
  Timer = 0;
  Form->SearchBox().setText(QStringLiteral("reply"));
  EXPECT_EQ(Timer, 750) << "each key restarts the wait";
  // One TimerFired serves both waits: here it runs the pending search, in the auto-hide test it
  // hides the window.
  Form->TimerFired();
  EXPECT_EQ(Form->Found().size(), 4u);
  Form->FastSearch().setChecked(false);
  Timer = 0;
  Form->SearchBox().setText(QStringLiteral("new"));
  EXPECT_EQ(Timer, 0);
}

TEST(MenuNavigator, TheButtonSitsInTheMenuBarsCornerAndFollowsThePreferences) {
  TMenuWindow W;
  W.show();
  auto *N = new TMenuNavigator(&W);
  EXPECT_EQ(W.menuBar()->cornerWidget(Qt::TopRightCorner), nullptr);
  N->SetVisible(true);
  ASSERT_NE(N->Button(), nullptr);
  EXPECT_EQ(W.menuBar()->cornerWidget(Qt::TopRightCorner), N->Button());
  N->Button()->click();
  ASSERT_NE(N->Window(), nullptr);
  EXPECT_TRUE(N->Window()->isVisible());
  TSearchForm *First = N->Window();
  N->Open();
  EXPECT_EQ(N->Window(), First) << "one window per form";
  InstallMenuNavigators();
  ASSERT_NE(ProgramPrefNeighbours().MenuNavigators, nullptr);
  ProgramPrefNeighbours().MenuNavigators->SetNavigatorsVisible(false);
  EXPECT_EQ(N->Button(), nullptr);
  EXPECT_EQ(W.menuBar()->cornerWidget(Qt::TopRightCorner), nullptr);
  // Holds while N is the one navigator alive in the process; its destructor takes it off the list.
  EXPECT_EQ(MenuNavigatorList().size(), 1u);
  delete N;
  EXPECT_TRUE(MenuNavigatorList().empty());
}

// Runs on the Xvfb display only: the navigator's results beside the window.
TEST_F(SearchFormTest, DISABLED_ShowAndGrab) {
  // The DISABLED_ prefix keeps this out of an ordinary run; the test below names it to run on its
  // own display, and the folder for the picture comes in through this variable.
  const char *Out = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(Out, nullptr);
  // The window must cover exactly the rectangle grabbed below, 520 by 300 from the screen's
  // corner.
  Form->move(0, 0);
  Form->resize(520, 300);
  Form->show();
  Form->SearchBox().setText(QStringLiteral("reply"));
  Form->Find();
  // Lets the window be painted before the screen is read.
  PumpQtEvents(500);
  const QImage Shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 520, 300).toImage();
  ASSERT_TRUE(Shot.save(QString::fromLocal8Bit(Out) + QStringLiteral("/navigator.png"), "PNG"));
}

TEST(SearchFormScreenshot, TheNavigatorWindowOnARealDisplay) {
  PELLAM_NEED_XVFB();
  TTempDir Dir("navigator-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("SearchFormTest.DISABLED_ShowAndGrab", Dir.Path(), 1024, 768));
  const QImage Shot(QString::fromStdString(Dir / "navigator.png"));
  // A missing or unreadable picture loads as a null QImage of size 0 by 0, so this check catches
  // that too.
  ASSERT_EQ(Shot.size(), QSize(520, 300));
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/menu_navigator.png"), "PNG");
}

}  // namespace
