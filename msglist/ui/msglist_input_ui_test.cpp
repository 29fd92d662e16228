// The list frame's keys and X buttons in the running widgets: Space pages the
// stand-in view and then asks for the next unread message, Alt+Down scrolls
// the view from the list, Ctrl+C copies the selection's message URLs, the
// keyboard's back key and the X buttons reach the pane.

#include "msglist/ui/msglist_input_ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include "config/workplace_settings.h"
#include "widgets/treeview/draw_helpers.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "msglist/holders/holders_test_support.h"
#include "msglist/list/announce_manager.h"
#include "msglist/list/ml_columns.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/msglist_mouse.h"
#include "msglist/pane/msglist_navigation.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "msglist/ui/message_list_frame.h"
#include "msglist/ui/msglist_commands_ui.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/ui/gui_controller.h"

namespace {

// Keeps a copy of the program-wide workplace settings, which the tests change freely, and gives
// them a way to send keys straight to a widget.
class MsgListInputTest : public HoldersTest {
protected:
  void SetUp() override {
    HoldersTest::SetUp();
    // Copied before the test changes anything, so that TearDown can put back the values found
    // here.
    fSettings = WorkplaceSettings();
    LoadControlGlyphs();
  }
  void TearDown() override {
    // The summary view's rows asked the preview loader for texts: it stops
    // before the fixture's folders go.
    ResetAnnounceManagerForTest();
    WorkplaceSettings() = fSettings;
    // Tests store lambdas that refer to their locals in these hooks, so fresh ones take their
    // place.
    MsgListWindowHooks() = TMsgListWindowHooks();
    HoldersTest::TearDown();
  }
  static void Press(QWidget &W, int Key, Qt::KeyboardModifiers M = Qt::NoModifier) {
    // The event is delivered before sendEvent returns and passes the widget's event filters, so
    // results can be checked at once and the widget needs no keyboard focus.
    QKeyEvent E(QEvent::KeyPress, Key, M);
    QApplication::sendEvent(&W, &E);
  }
  TWorkplaceSettings fSettings;
};

TEST_F(MsgListInputTest, SpacePagesTheViewAndThenAsksForTheNextUnreadMessage) {
  WorkplaceSettings().SmartSpaceMoveUnread = true;
  WorkplaceSettings().SmartSpaceMarkRead = false;
  TUser *U = NewUser(u"Acc");
  TMailFolder *Inbox = NewFolder(U, "inbox");
  Fill(Inbox, {1, 2});
  TMessageListFrame Frame(0);
  TXTMessages &M = Frame.Pane().Messages();
  // Automatic view modes and threading are switched off so that the two messages stand as plain
  // rows.
  M.SetAutoViewMode(false);
  M.SetThreading(0);
  Frame.resize(640, 400);
  Frame.show();
  Frame.Pane().SetCurFolder(Inbox);
  ASSERT_TRUE(PumpUntil([&] { return M.MessagesTotal() == 2; }));
  ASSERT_GT(M.FocusOn(12, false, false), 0);
  // Waits until the focused message is in the view. Content arriving later could replace the long
  // text set below and spoil the scroll range.
  ASSERT_TRUE(PumpUntil([&] { return Frame.Pane().LastMessage() != nullptr && Frame.Viewer().Content(); }));
  // A text several pages long in the view.
  QString Long;
  for (int i = 0; i < 400; ++i) Long += QStringLiteral("line %1\n").arg(i);
  Frame.Viewer().setPlainText(Long);
  QScrollBar *Bar = Frame.Viewer().verticalScrollBar();
  ASSERT_GT(Bar->maximum(), 0);
  int Asked = 0;
  // Counts requests for the next message alone; a request with another mode adds 0.
  Frame.Pane().OnMoveNextUnread = [&](TMsgListPane *, TMoveMode Mode) { Asked += Mode == mmNext; };
  Press(Frame.XMLV(), Qt::Key_Space);
  EXPECT_GT(Bar->value(), 0);
  EXPECT_EQ(Asked, 0);
  // Pages on to the end of the text. The limit of 1000 presses ends the loop even if the view
  // stops scrolling.
  for (int i = 0; i < 1000 && Bar->value() < Bar->maximum(); ++i) Press(Frame.XMLV(), Qt::Key_Space);
  // The press that reaches the bottom still counts as scrolling. The next one, with nothing left
  // to scroll, asks for the unread message.
  EXPECT_EQ(Asked, 0);
  Press(Frame.XMLV(), Qt::Key_Space);
  EXPECT_EQ(Asked, 1);
  // Alt+Up from the list steps the view back by a line.
  const int Before = Bar->value();
  Press(Frame.XMLV(), Qt::Key_Up, Qt::AltModifier);
  EXPECT_LT(Bar->value(), Before);
  // The keyboard's back key and the X buttons go to the pane.
  int Viewed = 0;
  // Adds 1 for a step back and 0 for a step forward, so the counts below also prove the direction.
  Frame.Pane().OnMoveNextViewed = [&](TMsgListPane *, bool Previous) { Viewed += Previous; };
  Press(Frame.XMLV(), Qt::Key_Back);
  EXPECT_EQ(Viewed, 1);
  // With this setting at 0, the second X button is expected to step back as the back key does,
  // bringing the count from 1 to 2.
  WorkplaceSettings().XButton2Function = 0;
  bool Stop = false;
  // The callback is called as the view would call it. Stop starts false, so finding it true shows
  // that the pane used the button.
  Frame.XMLV().OnXButtonDown(&Frame.XMLV(), 2, Stop);
  EXPECT_TRUE(Stop);
  EXPECT_EQ(Viewed, 2);
}

TEST_F(MsgListInputTest, CtrlCInTheListCopiesTheMessageUrls) {
  TUser *U = NewUser(u"Acc");
  TMailFolder *Inbox = NewFolder(U, "inbox");
  Fill(Inbox, {1, 2, 3});
  TMessageListFrame Frame(0);
  TXTMessages &M = Frame.Pane().Messages();
  Frame.resize(640, 400);
  Frame.show();
  Frame.Pane().SetCurFolder(Inbox);
  ASSERT_TRUE(PumpUntil([&] { return M.MessagesTotal() == 3; }));
  M.SelectAll();
  std::u16string Clip;
  // Catches the text in a local string, so the test neither depends on the system clipboard nor
  // changes it.
  MsgListWindowHooks().CopyToClipboard = [&](const std::u16string &T) { Clip = T; };
  Press(Frame.XMLV(), Qt::Key_C, Qt::ControlModifier);
  std::size_t Lines = 0;
  // Counts line ends, stepping two characters past each match. Three URLs give 3, which means that
  // the last one is ended too: in "a\r\nb\r\nc\r\n" the matches are at 1, 4 and 7.
  for (std::size_t At = 0; (At = Clip.find(u"\r\n", At)) != std::u16string::npos; At += 2) ++Lines;
  EXPECT_EQ(Lines, 3u);
}

TEST(MsgListInputKeys, QtKeysMapToThePanesKeysAndCommands) {
  EXPECT_EQ(NavKeyOfQtKey(Qt::Key_Space), navkey::Space);
  EXPECT_EQ(NavKeyOfQtKey(Qt::Key_Backtab), navkey::Tab);
  // A letter other than C is no navigation key, yet the wider mapping below gives it a code.
  EXPECT_EQ(NavKeyOfQtKey(Qt::Key_A), 0);
  EXPECT_EQ(VirtualKeyOfQtKey(Qt::Key_A), 0x41);
  EXPECT_EQ(VirtualKeyOfQtKey(Qt::Key_F5), 0x74);
  EXPECT_EQ(VirtualKeyOfQtKey(Qt::Key_Space), navkey::Space);
  // The commands are written as plain numbers instead of the named constants, so a change to a
  // constant's value shows up here. Space stands for the keys without a command.
  const struct {
    int Key, Cmd;
  } Cases[] = {{Qt::Key_Back, 1},  {Qt::Key_Forward, 2}, {Qt::Key_Search, 5}, {Qt::Key_LaunchMail, 15},
               {Qt::Key_Find, 28}, {Qt::Key_New, 29},    {Qt::Key_Open, 30},  {Qt::Key_Save, 32},
               {Qt::Key_Print, 33}, {Qt::Key_Reply, 39}, {Qt::Key_MailForward, 40}, {Qt::Key_Send, 41},
               {Qt::Key_Space, 0}};
  for (const auto &C : Cases) EXPECT_EQ(AppCommandOfQtKey(C.Key), C.Cmd) << C.Key;
  // Both bits have to come through together, as handlers compare combined states.
  EXPECT_EQ(ShiftOfQtModifiers(Qt::ShiftModifier | Qt::AltModifier), static_cast<TShiftState>(ssShift | ssAlt));
}

// In the summary view the part of a row under the mouse is hot-tracked
// only while Alt is held (the part an Alt+click filters by).
TEST_F(MsgListInputTest, TheSummarysPartUnderTheMouseIsHotTrackedOnlyWhileAltIsHeld) {
  // With this at 500 and the frame 400 wide, the list is expected to change to its single column.
  // That change is awaited below before any row is measured.
  WorkplaceSettings().AutoSummary = 500;
  WorkplaceSettings().AutoSummaryUnits = 0;
  TUser *U = NewUser(u"Acc");
  TMailFolder *Inbox = NewFolder(U, "inbox");
  Fill(Inbox, {1, 2});
  TMessageListFrame Frame(0);
  TXTMessages &M = Frame.Pane().Messages();
  M.SetAutoViewMode(false);
  M.SetThreading(0);
  Frame.resize(400, 400);
  Frame.show();
  Frame.Pane().SetCurFolder(Inbox);
  ASSERT_TRUE(PumpUntil([&] { return M.MessagesTotal() == 2 && Frame.Columns().SingleColumn(); }));
  QWidget *VP = Frame.XMLV().viewport();
  const TRect Band = Frame.XMLV().Core().RowBand(0);
  // An empty band would leave the scan no points, and the checks that expect -1 would then pass
  // without testing anything.
  ASSERT_FALSE(Band.IsEmpty());
  // The hot part wherever the pointer goes along the first row.
  auto HotAlong = [&](Qt::KeyboardModifiers Mods) {
    // Scans the row in steps of 6 by 4 pixels, 2 pixels inside its edges, and stops at the first
    // hot part. It gives -1 if no point had one.
    int Found = -1;
    for (int x = Band.Left + 2; x < Band.Right - 2 && Found < 0; x += 6)
      for (int y = Band.Top + 2; y < Band.Bottom - 2 && Found < 0; y += 4) {
        const QPoint At(x, y);
        // The real cursor is moved along with the event, so code that asks for the cursor's
        // position and code that reads the event see the same point.
        QCursor::setPos(VP->mapToGlobal(At));
        QMouseEvent E(QEvent::MouseMove, At, VP->mapToGlobal(At), Qt::NoButton, Qt::NoButton, Mods);
        QApplication::sendEvent(VP, &E);
        Found = Frame.Columns().HotTrackItem();
      }
    return Found;
  };
  EXPECT_EQ(HotAlong(Qt::NoModifier), -1);
  EXPECT_GE(HotAlong(Qt::AltModifier), 0);
  // Runs after the Alt scan, which stopped with a part still hot, so it also shows that a move
  // without Alt clears it.
  EXPECT_EQ(HotAlong(Qt::NoModifier), -1) << "letting Alt go ends the tracking";
}

// Alt passes the item through, also with Shift: 14 stays 14. Without Alt, with Ctrl alone or on
// another column the result is -1, and an item of -1 stays -1.
TEST(MsgListMouseMove, OnlyTheCombinedColumnsItemIsHotAndOnlyWithAlt) {
  const struct {
    TShiftState Shift;
    int Column, Item, Hot;
  } Cases[] = {{ssAlt, mlcol::Combined, 7, 7},          {ssAlt | ssShift, mlcol::Combined, 14, 14},
               {0, mlcol::Combined, 7, -1},              {ssCtrl, mlcol::Combined, 7, -1},
               {ssAlt, mlcol::Flag, 14, -1},             {ssAlt, mlcol::Combined, -1, -1}};
  for (const auto &C : Cases) EXPECT_EQ(XMLVMouseMoveHotItem(C.Shift, C.Column, C.Item), C.Hot) << C.Column;
}

// A right press on the list's header opens the header popup of the
// definitions at the point; the list's own popup opens on the rows only.
TEST_F(MsgListInputTest, ARightPressOnTheHeaderOpensTheHeaderPopup) {
  // The definitions are set up in this test because the fixture does not compile them. The popup
  // looked up below comes from there.
  InitializePropertyManager();
  InitParser();
  ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
  PropertyManager()->LockDefaultObjects();
  TUser *U = NewUser(u"Acc");
  TMailFolder *Inbox = NewFolder(U, "inbox");
  Fill(Inbox, {1});
  {
    TGuiController Gui(*PropertyManager());
    QMainWindow Host;
    auto *Frame = new TMessageListFrame(0, &Host);
    Host.setCentralWidget(Frame);
    Host.resize(700, 400);
    Host.show();
    AttachMsgListCommands(*Frame, &Gui);
    Frame->Pane().SetCurFolder(Inbox);
    ASSERT_TRUE(PumpUntil([&] { return Frame->Pane().Messages().MessagesTotal() == 1; }));
    QMenu *Header = Gui.Popup(Host, "pnMLVHdrPopup");
    ASSERT_NE(Header, nullptr);
    QStringList Entries;
    for (QAction *A : Header->actions()) Entries << A->text();
    // The captions are compared as they stand, so the accelerator's ampersand belongs to the
    // expected text.
    EXPECT_TRUE(Entries.contains(QStringLiteral("&Columns..."))) << Entries.join(QLatin1Char('|')).toStdString();
    int ListPopups = 0;
    // The view emits this signal when its own popup is asked for, so counting it shows whether a
    // context menu event got past the filter.
    QObject::connect(&Frame->XMLV(), &QWidget::customContextMenuRequested, [&] { ++ListPopups; });
    QWidget *VP = Frame->XMLV().viewport();
    // Half the header's height lies within the header whatever the font makes of it.
    const QPoint OnHeader(30, Frame->XMLV().Core().HeaderHeight() / 2);
    QMouseEvent Press(QEvent::MouseButtonPress, OnHeader, VP->mapToGlobal(OnHeader), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(VP, &Press);
    EXPECT_TRUE(Header->isVisible());
    // A right click brings a context menu event besides the press, so it is sent here too. The
    // input filter stops it on the header row, and the signal count stays at 0.
    QContextMenuEvent OnHeaderMenu(QContextMenuEvent::Mouse, OnHeader, VP->mapToGlobal(OnHeader));
    QApplication::sendEvent(VP, &OnHeaderMenu);
    EXPECT_EQ(ListPopups, 0);
    // Closed first, so that the check after the row press shows whether that press opened it
    // again.
    Header->hide();
    const TRect Band = Frame->XMLV().Core().RowBand(0);
    // The middle of the first row's band, at the same distance from the left as the header point,
    // so the two presses differ in height alone.
    const QPoint OnRow(30, (Band.Top + Band.Bottom) / 2);
    QMouseEvent RowPress(QEvent::MouseButtonPress, OnRow, VP->mapToGlobal(OnRow), Qt::RightButton, Qt::RightButton,
                         Qt::NoModifier);
    QApplication::sendEvent(VP, &RowPress);
    EXPECT_FALSE(Header->isVisible());
    QContextMenuEvent OnRowMenu(QContextMenuEvent::Mouse, OnRow, VP->mapToGlobal(OnRow));
    QApplication::sendEvent(VP, &OnRowMenu);
    EXPECT_EQ(ListPopups, 1);
    Gui.ReleaseInterface(Host);
  }
  // Called after the block, when the controller and the window built on the definitions are gone.
  FinalizeParserScope();
}

}  // namespace
