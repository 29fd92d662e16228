// The list pane's commands as the running program shows them: the built-in
// definitions give the list a popup menu and a message toolbar bound to the
// pane's commands, and choosing an entry runs the pane's operation.

#include "msglist/ui/msglist_commands_ui.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QToolBar>

#include "msglist/holders/holders_test_support.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/msglist_actions.h"
#include "msglist/pane/msglist_commands.h"
#include "msglist/ui/message_list_frame.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/ui/gui_controller.h"

namespace {

class MsgListCommandsUiTest : public HoldersTest {
protected:
  void SetUp() override {
    HoldersTest::SetUp();
    InitializePropertyManager();
    InitParser();
    ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
    PropertyManager()->LockDefaultObjects();
    MsgListActionRunner() = [this](TMsgListPane &, TMsgActionVector A) {
      for (auto &X : A) Ran.push_back(std::move(X));
    };
  }
  void TearDown() override {
    Ran.clear();
    MsgListActionRunner() = nullptr;
    FinalizeParserScope();
    HoldersTest::TearDown();
  }
  static QAction *Find(QMenu &M, const QString &Text) {
    for (QAction *A : M.actions()) {
      // Captions compare without their accelerators, which the menu may move.
      if (A->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')) == Text) return A;
      if (QMenu *Sub = A->menu())
        if (QAction *In = Find(*Sub, Text)) return In;
    }
    return nullptr;
  }
  std::vector<std::unique_ptr<TMailMessageAction>> Ran;
};

TEST_F(MsgListCommandsUiTest, ThePopupOfTheListMarksTheSelectedMessageRead) {
  TUser *U = NewUser(u"Acc");
  TMailFolder *Inbox = NewFolder(U, "inbox");
  const std::vector<std::int32_t> Idx = Fill(Inbox, {1, 2});
  {
    TGuiController Gui(*PropertyManager());
    QMainWindow Host;
    auto *Frame = new TMessageListFrame(0, &Host);
    Host.setCentralWidget(Frame);
    ASSERT_NE(Frame->Pane().Commands().PropCol(), nullptr);
    AttachMsgListCommands(*Frame, &Gui);
    QMenu *Popup = Gui.Popup(Host, "XMLV");
    ASSERT_NE(Popup, nullptr);
    EXPECT_FALSE(Gui.Toolbars(Host).empty());
    Frame->Pane().SetCurFolder(Inbox);
    TXTMessages &M = Frame->Pane().Messages();
    ASSERT_TRUE(PumpUntil([&] { return M.MessagesTotal() == 2; }));
    M.SelectAll();
    QAction *Read = Find(*Popup, QStringLiteral("Mark as Read"));
    ASSERT_NE(Read, nullptr);
    // The items of one command with several values keep their own captions.
    EXPECT_NE(Find(*Popup, QStringLiteral("Reply")), nullptr);
    EXPECT_NE(Find(*Popup, QStringLiteral("Forward")), nullptr);
    Read->trigger();
    ASSERT_EQ(Ran.size(), 1u);
    EXPECT_EQ(Ran[0]->Keyword(), u"flag");
    EXPECT_EQ(Ran[0]->GetDword(mlact::FlagsOn), mmflag::Read);
    EXPECT_EQ(Ran[0]->MessageCount(), 2);
    Gui.ReleaseInterface(Host);
  }
  (void)Idx;
}

}  // namespace
