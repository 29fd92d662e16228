// The list pane's commands as the running program shows them: the built-in
// definitions give the list a popup menu and a message toolbar bound to the
// pane's commands, and choosing an entry runs the pane's operation.

#include "msglist/ui/msglist_commands_ui.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "msglist/holders/holders_test_support.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/msglist_actions.h"
#include "msglist/pane/msglist_commands.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "msglist/pane/msglist_mouse.h"
#include "msglist/pane/list_tabs.h"
#include "msglist/pane/quick_search.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "model/event_sounds.h"
#include "msglist/ui/message_list_frame.h"
#include "msglist/ui/view_mode_dialog.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/ui/gui_controller.h"

namespace {

// Besides the base fixture's folders, this one keeps the compiled built-in definitions and a
// runner that records actions instead of carrying them out. Tests build their own controller and
// window, because the frame has to be attached to both before a popup is looked at.
class MsgListCommandsUiTest : public HoldersTest {
protected:
  // The order matters: the property manager and the parser have to exist before the definitions
  // compile, and the default objects are locked once compiled. If compiling fails, the assertion
  // leaves SetUp and the test body does not run, while TearDown still does.
  void SetUp() override {
    HoldersTest::SetUp();
    InitializePropertyManager();
    InitParser();
    ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
    PropertyManager()->LockDefaultObjects();
    // The actions are moved out of the vector into Ran, so they outlive the menu's trigger call
    // and a test can inspect them afterwards.
    MsgListActionRunner() = [this](TMsgListPane &, TMsgActionVector A) {
      for (auto &X : A) Ran.push_back(std::move(X));
    };
  }
  // The window hooks are replaced first because tests store lambdas in them that refer to their
  // own locals. The recorded actions refer to messages, so they are dropped before the base
  // fixture takes its folders down.
  void TearDown() override {
    MsgListWindowHooks() = TMsgListWindowHooks();
    Ran.clear();
    MsgListActionRunner() = nullptr;
    FinalizeParserScope();
    HoldersTest::TearDown();
  }
  // The submenu whose entry reads Text.
  static QMenu *Submenu(QMenu &M, const QString &Text) {
    // The result is null both when the entry is missing and when it has no submenu, so one
    // assertion in the caller covers either case.
    QAction *A = Find(M, Text);
    return A ? A->menu() : nullptr;
  }
  // Searches depth first and tests an entry before going into its submenu, so an outer entry wins
  // over an inner one with the same caption. The text after a tab is cut and every ampersand
  // removed: "&Columns..." is found as "Columns...".
  static QAction *Find(QMenu &M, const QString &Text) {
    for (QAction *A : M.actions()) {
      // Captions compare without their accelerators, which the menu may move.
      if (A->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')) == Text) return A;
      if (QMenu *Sub = A->menu())
        if (QAction *In = Find(*Sub, Text)) return In;
    }
    return nullptr;
  }
  // Owns what the replaced runner received, in the order the commands ran. Its size therefore
  // tells how many actions one menu choice produced.
  std::vector<std::unique_ptr<TMailMessageAction>> Ran;
};

TEST_F(MsgListCommandsUiTest, ThePopupOfTheListMarksTheSelectedMessageRead) {
  TUser *U = NewUser(u"Acc");
  TMailFolder *Inbox = NewFolder(U, "inbox");
  const std::vector<std::int32_t> Idx = Fill(Inbox, {1, 2});
  {
    // The inner block ends the controller and the window before TearDown closes the parser scope.
    // The window is declared second and so is destroyed first, after ReleaseInterface has been
    // called for it.
    TGuiController Gui(*PropertyManager());
    QMainWindow Host;
    // The frame is created with new because the window, as its Qt parent, deletes it.
    auto *Frame = new TMessageListFrame(0, &Host);
    Host.setCentralWidget(Frame);
    ASSERT_NE(Frame->Pane().Commands().PropCol(), nullptr);
    AttachMsgListCommands(*Frame, &Gui);
    QMenu *Popup = Gui.Popup(Host, "XMLV");
    ASSERT_NE(Popup, nullptr);
    EXPECT_FALSE(Gui.Toolbars(Host).empty());
    Frame->Pane().SetCurFolder(Inbox);
    TXTMessages &M = Frame->Pane().Messages();
    // The list fills while events are processed. Selecting before both messages have arrived would
    // give the command a smaller selection than the count checked below.
    ASSERT_TRUE(PumpUntil([&] { return M.MessagesTotal() == 2; }));
    M.SelectAll();
    QAction *Read = Find(*Popup, QStringLiteral("Mark as Read"));
    ASSERT_NE(Read, nullptr);
    // The items of one command with several values keep their own captions.
    EXPECT_NE(Find(*Popup, QStringLiteral("Reply")), nullptr);
    EXPECT_NE(Find(*Popup, QStringLiteral("Forward")), nullptr);
    // Trigger runs the connected handler before it returns, so Ran can be checked on the next line
    // without pumping events.
    Read->trigger();
    // Two selected messages give one action that carries both, not one action per message: the
    // size is 1 and MessageCount is 2.
    ASSERT_EQ(Ran.size(), 1u);
    EXPECT_EQ(Ran[0]->Keyword(), u"flag");
    EXPECT_EQ(Ran[0]->GetDword(mlact::FlagsOn), mmflag::Read);
    EXPECT_EQ(Ran[0]->MessageCount(), 2);
    Gui.ReleaseInterface(Host);
  }
  (void)Idx;
}

TEST_F(MsgListCommandsUiTest, ThePopupsShowSubmenuFiltersTheListAndShowAllUndoesIt) {
  TUser *U = NewUser(u"Acc");
  TMailFolder *Inbox = NewFolder(U, "inbox");
  Fill(Inbox, {1, 2});
  // Two messages are filled without the Read flag and one with it, so the Read filter has to bring
  // the shown count from 3 down to 1 and Show All back to 3.
  Fill(Inbox, {3}, mmflag::Read);
  {
    TGuiController Gui(*PropertyManager());
    QMainWindow Host;
    auto *Frame = new TMessageListFrame(0, &Host);
    Host.setCentralWidget(Frame);
    AttachMsgListCommands(*Frame, &Gui);
    QMenu *Popup = Gui.Popup(Host, "XMLV");
    ASSERT_NE(Popup, nullptr);
    Frame->Pane().SetCurFolder(Inbox);
    TXTMessages &M = Frame->Pane().Messages();
    ASSERT_TRUE(PumpUntil([&] { return M.MessagesTotal() == 3; }));
    QMenu *Show = Submenu(*Popup, QStringLiteral("Show"));
    ASSERT_NE(Show, nullptr);
    // All nine display filters are offered.
    for (const char *Caption : {"All Messages", "Unread Messages", "Read Messages", "Flagged Messages",
                                "Not Flagged Messages", "Parked Messages", "Not Parked Messages",
                                "With Attachments", "Without Attachments"})
      EXPECT_NE(Find(*Show, QString::fromLatin1(Caption)), nullptr) << Caption;
    QAction *ShowAll = Find(*Show, QStringLiteral("Show All"));
    ASSERT_NE(ShowAll, nullptr);
    // With no filter set there is nothing to undo, so the entry starts disabled. The checks below
    // expect it to follow the filter although the menu is never opened here.
    EXPECT_FALSE(ShowAll->isEnabled());
    Find(*Show, QStringLiteral("Read Messages"))->trigger();
    EXPECT_TRUE(PumpUntil([&] { return M.MessagesShown() == 1; }));
    EXPECT_TRUE(Find(*Show, QStringLiteral("Read Messages"))->isChecked());
    EXPECT_TRUE(ShowAll->isEnabled());
    ShowAll->trigger();
    EXPECT_TRUE(PumpUntil([&] { return M.MessagesShown() == 3; }));
    EXPECT_FALSE(ShowAll->isEnabled());
    // The tab strip's entry hides and shows the strip.
    QAction *Tabs = Find(*Popup, QStringLiteral("List Tabs"));
    ASSERT_NE(Tabs, nullptr);
    ASSERT_NE(Tabs->menu(), nullptr);
    // The caption occurs twice. Searching the whole popup gives the outer entry that holds the
    // submenu, so the toggle is looked up inside that submenu.
    QAction *StripShown = Find(*Tabs->menu(), QStringLiteral("List Tabs"));
    ASSERT_NE(StripShown, nullptr);
    EXPECT_TRUE(StripShown->isChecked());
    StripShown->trigger();
    EXPECT_FALSE(Frame->Pane().Tabs().TabsVisible());
    // The second trigger shows the strip again, so the rest of the test runs with the list as it
    // started.
    StripShown->trigger();
    // The quick search's next match runs a search of the box's text.
    TMsgListQuickSearch &Q = Frame->Pane().QuickSearch();
    Q.fSearchEmpty = false;
    Q.SetQuickSearchCommand(u"message");
    // The count is taken after the text is set, so a search started by setting it would not be
    // mistaken for the one the menu entry runs.
    const int Before = Q.Searches;
    QAction *Next = Find(*Popup, QStringLiteral("Find Next Match"));
    ASSERT_NE(Next, nullptr);
    Next->trigger();
    EXPECT_EQ(Q.Searches, Before + 1);
    Gui.ReleaseInterface(Host);
  }
}

TEST_F(MsgListCommandsUiTest, TheReminderSubmenuListsThePresetsWhenItOpens) {
  TUser *U = NewUser(u"Acc");
  TMailFolder *Inbox = NewFolder(U, "inbox");
  const std::vector<std::int32_t> Idx = Fill(Inbox, {1});
  // The presets are shared by the whole program, not held by a list, so the test empties them
  // before it starts and again at its end.
  MsgReminderPresets().clear();
  int Edited = 0;
  // Stands in for the reminder editor: it counts the call and returns false, so no dialog waits
  // for a user.
  MsgListWindowHooks().EditReminderAction = [&](filters::TOpenLinkAction &) {
    ++Edited;
    return false;
  };
  {
    TGuiController Gui(*PropertyManager());
    QMainWindow Host;
    auto *Frame = new TMessageListFrame(0, &Host);
    Host.setCentralWidget(Frame);
    AttachMsgListCommands(*Frame, &Gui);
    QMenu *Popup = Gui.Popup(Host, "XMLV");
    ASSERT_NE(Popup, nullptr);
    Frame->Pane().SetCurFolder(Inbox);
    TXTMessages &M = Frame->Pane().Messages();
    ASSERT_TRUE(PumpUntil([&] { return M.MessagesTotal() == 1; }));
    M.SelectAll();
    // The message is focused as well as selected, so the reminder command has a current message to
    // work on.
    Frame->Pane().FocusItem(M.GetIdxMsg(0));
    QMenu *Remind = Submenu(*Popup, QStringLiteral("Remind Me"));
    ASSERT_NE(Remind, nullptr);
    // A preset added after the menu was built shows when the submenu opens.
    AddMsgReminderPreset(false, 3, 1, 0, 0);
    // Find strips ampersands from the captions it compares, so the expected title has to lose them
    // too or it could not match.
    const QString Title = QString::fromStdU16String(MsgReminderPresets()[0]->TitleW()).remove(QLatin1Char('&'));
    // The signal is emitted by hand in place of opening the submenu. The lookup that follows
    // relies on the entries being filled in before the emit returns.
    emit Remind->aboutToShow();
    QAction *Preset = Find(*Remind, Title);
    // The captions are gathered for the failure message alone, to show what the submenu held if
    // the preset is missing.
    QStringList Seen;
    for (QAction *A : Remind->actions()) Seen << A->text();
    ASSERT_NE(Preset, nullptr) << Title.toStdString() << " in " << Seen.join(QLatin1Char('|')).toStdString();
    Preset->trigger();
    EXPECT_EQ(Edited, 1);
    Gui.ReleaseInterface(Host);
  }
  MsgReminderPresets().clear();
  (void)Idx;
}

TEST_F(MsgListCommandsUiTest, TheWindowOfAFrameClosesWhenThePaneAsks) {
  QMainWindow Host;
  auto *Frame = new TMessageListFrame(1, &Host);
  Host.setCentralWidget(Frame);
  // No controller is passed, so closing the window must work without menus or toolbars.
  AttachMsgListCommands(*Frame);
  Host.show();
  MsgListWindowHooks().CloseOwnerWindow(Frame->Pane());
  // Closed from the event loop, not within the call.
  EXPECT_TRUE(Host.isVisible());
  QElapsedTimer Clock;
  // The loop below ends when the window has closed or after five seconds, so a close that never
  // comes fails the check instead of hanging the run.
  Clock.start();
  while (Host.isVisible() && Clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_FALSE(Host.isVisible());
}

TEST_F(MsgListCommandsUiTest, AClickOnTheStatusColumnOpensTheFlagPopupOfTheDefinitions) {
  TUser *U = NewUser(u"Acc");
  TMailFolder *Inbox = NewFolder(U, "inbox");
  Fill(Inbox, {1});
  {
    TGuiController Gui(*PropertyManager());
    QMainWindow Host;
    auto *Frame = new TMessageListFrame(0, &Host);
    Host.setCentralWidget(Frame);
    Host.resize(600, 400);
    Host.show();
    AttachMsgListCommands(*Frame, &Gui);
    // Popups are asked for by their definition name and window. Both are fetched first so the test
    // can tell which of the two a click opens.
    QMenu *Flags = Gui.Popup(Host, "pnFlagMenu");
    QMenu *Attach = Gui.Popup(Host, "pnAttachMenu");
    ASSERT_NE(Flags, nullptr);
    ASSERT_NE(Attach, nullptr);
    EXPECT_NE(Find(*Flags, QStringLiteral("Flagged")), nullptr);
    EXPECT_NE(Find(*Flags, QStringLiteral("Parked")), nullptr);
    EXPECT_NE(Find(*Attach, QStringLiteral("Extract Attachments...")), nullptr);
    Frame->Pane().SetCurFolder(Inbox);
    TXTMessages &M = Frame->Pane().Messages();
    ASSERT_TRUE(PumpUntil([&] { return M.MessagesTotal() == 1; }));
    // The press and the release on one message row of the status column.
    const std::int32_t Row = Frame->XMLV().Nodes().GetVisibleItem(0);
    // Node numbers of real rows are above zero. Without a row here, the press and release below
    // would test a click on nothing.
    ASSERT_GT(Row, 0);
    XMLVMouseDown(Frame->Pane(), 0, 12, 7, Row, mlcol::Status);
    XMLVMouseUp(Frame->Pane(), true, 0, Row, mlcol::Status);
    EXPECT_TRUE(Flags->isVisible());
    EXPECT_FALSE(Attach->isVisible());
    // Hidden before the next popup is asked for, so each visibility check speaks of one popup.
    Flags->hide();
    MsgListMouseHooks().AttachmentsPopup(Frame->Pane(), 12, 7);
    EXPECT_TRUE(Attach->isVisible());
    Attach->hide();
    Gui.ReleaseInterface(Host);
  }
  // Without its window the hooks open nothing.
  TMsgListPane Lone(0);
  // This pane belongs to no frame. No expectation follows: the call passes by returning.
  MsgListMouseHooks().FlagPopup(Lone, 1, 1);
}

}  // namespace

// It stands after the unnamed namespace closes but can still use the fixture, since both are in
// one translation unit.
TEST_F(MsgListCommandsUiTest, TheColumnSetUpAndTheNewViewModeOpenTheViewModeEditor) {
  TUser *U = NewUser(u"Acc");
  TMailFolder *Inbox = NewFolder(U, "inbox");
  Fill(Inbox, {1, 2});
  TConfigDB *DB = GetConfigDB();
  ASSERT_NE(DB, nullptr);
  QMainWindow Host;
  auto *Frame = new TMessageListFrame(0, &Host);
  Host.setCentralWidget(Frame);
  AttachMsgListCommands(*Frame, nullptr);
  TMsgListPane &P = Frame->Pane();
  P.SetCurFolder(Inbox);
  TXTMessages &M = P.Messages();
  ASSERT_TRUE(PumpUntil([&] { return M.MessagesTotal() == 2; }));
  // A list without a mode of its own falls back on the default mode for its view tag, and the test
  // follows whichever of the two is in use.
  TViewMode *VM = M.ViewMode() ? M.ViewMode() : DB->GetDefViewMode(M.ViewTag());
  ASSERT_NE(VM, nullptr);
  // A mode counts as stored when its ID is neither DCS_NO_ID nor 0.
  const bool Stored = VM->StoredID != DCS_NO_ID && VM->StoredID != 0;
  const int Cols = VM->ColCount(VM->ThreadBy());
  // The hook below unticks the item at index 1, so at least two columns are needed.
  ASSERT_GT(Cols, 1);
  // "ViewMLVColumns": a stored mode is edited whole, the list's own columns alone otherwise.
  int Shown = 0;
  // The hook plays the user while the editor runs. If OK leaves the dialog visible, it was
  // refused; rejecting it then lets the call return, so the test fails instead of waiting.
  ViewModeSetupRunHook() = [&](TViewModeSetup &D) {
    ++Shown;
    // Asks whether the panel would show if the dialog did, so the answer does not depend on the
    // dialog being on screen.
    EXPECT_EQ(D.pVMSpecific->isVisibleTo(&D), Stored);
    D.clbColumns->item(1)->setCheckState(Qt::Unchecked);
    D.bOK->click();
    if (D.isVisible()) {
      ADD_FAILURE() << "the editor refused OK";
      D.reject();
    }
  };
  MsgListWindowHooks().SetupColumns(P);
  EXPECT_EQ(Shown, 1);
  // The mode object is changed in place: with 8 columns before, the same VM now reports 7.
  EXPECT_EQ(VM->ColCount(VM->ThreadBy()), Cols - 1);
  // A new mode from the list's columns: named after the count of modes; Cancel stores nothing.
  const int Modes = DB->ViewModeCount();
  const QString Name = QStringLiteral("ViewMode%1").arg(Modes);
  ViewModeSetupRunHook() = [&](TViewModeSetup &D) {
    EXPECT_EQ(D.edName->text(), Name);
    D.bCancel->click();
  };
  MsgListWindowHooks().SaveNewViewMode(P);
  EXPECT_EQ(DB->ViewModeCount(), Modes);
  // OK stores it and the list takes it.
  ViewModeSetupRunHook() = [&](TViewModeSetup &D) {
    D.bOK->click();
    if (D.isVisible()) {
      ADD_FAILURE() << "the editor refused OK";
      D.reject();
    }
  };
  MsgListWindowHooks().SaveNewViewMode(P);
  // The hook refers to locals of this test, so it is cleared before they go out of scope.
  ViewModeSetupRunHook() = nullptr;
  ASSERT_NE(M.ViewMode(), nullptr);
  // The list must hold a new mode object; the one edited above stays separate from it.
  EXPECT_NE(M.ViewMode(), VM);
  EXPECT_EQ(QString::fromStdU16String(M.ViewMode()->Name()), Name);
  // The new mode keeps the list's columns, the one unticked before gone.
  EXPECT_EQ(M.ViewMode()->ColCount(M.ViewMode()->ThreadBy()), Cols - 1);
}
