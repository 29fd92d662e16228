// "Redirect a Message" offscreen over messages of a real base: one tab per
// message, the progress bar only for several messages, and nothing started
// without a recipient or with Ctrl+Enter in the dropped-down account list.
// PELLAM_WRITE_REFERENCE keeps the window's grab in testdata/screenshots/.

#include "dialogs/ui/msg_redirector.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>

#include <chrono>
#include <cstdlib>

#include "composer/header_fields.h"
#include "composer/ui/header_handlers.h"
#include "config/config_db.h"
#include "config/workplace_settings.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/message_boxes.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/message_record.h"
#include "msgbase/unix_msg_base.h"
#include "tests/support/recording_boxes.h"

namespace {

// Each test gets one account "Work" with an Outbox and an Inbox of messages 1 to 3, message boxes
// that are recorded instead of shown, and settings kept in the test's own folder. SetUp builds on
// the base fixture, so the base goes up first and comes down last.
class MsgRedirectorTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    // The window's placement and the viewer's settings go to the test's own folder.
    fSavedWorkplace = WorkplaceSectionHooks();
    // The lambda takes the path by value, because the hook is called long after SetUp has
    // returned.
    const std::u16string Work = Utf8ToUtf16(fDir);
    WorkplaceSectionHooks().WorkingDirectory = [Work] { return Work; };
    SetConfigDBFileNameForTest(Work + u"CONFIG.EDB");
    Boxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(Boxes);
    User = NewUser(u"Work");
    UsersList().push_back(User);
    TAccountSettings(*User).SetFromAddr(u"work@example.test");
    User->Outbox = NewTreeFolder(User, u"Outbox");
    Inbox = NewTreeFolder(User, u"Inbox");
    Fill(Inbox, {1, 2, 3});
    Msgs = Records(Inbox);
  }
  void TearDown() override {
    SetConfigDBFileNameForTest(u"");
    WorkplaceSectionHooks() = fSavedWorkplace;
    // Each held message record is released once, while the base fixture that owns the folders
    // still stands.
    for (TMailMessage *M : Msgs) M->DecUse();
    SetMessageBoxPresenter(nullptr);
    MsgActionsBaseTest::TearDown();
  }
  // sendEvent delivers the key before it returns, so a test can check the outcome on its next
  // line.
  static void CtrlEnter(QWidget *W) {
    QKeyEvent Press(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    QApplication::sendEvent(W, &Press);
  }
  TWorkplaceSectionHooks fSavedWorkplace;
  std::shared_ptr<TRecordingBoxes> Boxes;
  TUser *User = nullptr;
  TMailFolder *Inbox = nullptr;
  std::vector<TMailMessage *> Msgs;
};

TEST_F(MsgRedirectorTest, TheSameMessageTwiceGivesOneTab) {
  TMsgRedirector W;
  // Four additions name two distinct messages: message 0 repeats inside one batch and message 1
  // repeats across two calls. Both kinds of repeat have to be dropped for the count of 2.
  W.AddMessages({Msgs[0], Msgs[1], Msgs[0]});
  W.AddMessage(Msgs[1]);
  EXPECT_EQ(W.MessageCount(), 2);
  EXPECT_EQ(W.mTabs->count(), 2);
  EXPECT_EQ(W.mTabs->tabText(0), QStringLiteral("1 - message 1"));
  EXPECT_EQ(W.windowTitle(), QStringLiteral("Redirect 2 Messages To"));
  // The account list names the folder's account with its address.
  ASSERT_EQ(W.cbUser->count(), 1);
  EXPECT_EQ(W.cbUser->itemText(0), QStringLiteral("Work (work@example.test)"));
  EXPECT_EQ(W.ChosenUser(), User);
}

TEST_F(MsgRedirectorTest, TheAddressFieldsFollowTheChosenAccount) {
  TUser *Home = NewUser(u"Home");
  // Home goes to the front, so the list reads Home at 0 and Work at 1, while the message lies in
  // Work's Inbox. Index 1 therefore proves a choice by folder and not by position.
  UsersList().insert(UsersList().begin(), Home);
  TMsgRedirector W;
  W.AddMessages({Msgs[0]});
  // The first message's account is chosen, though listed second.
  ASSERT_EQ(W.cbUser->count(), 2);
  EXPECT_EQ(W.cbUser->currentIndex(), 1);
  ASSERT_NE(W.FieldHandlers(), nullptr);
  EXPECT_EQ(W.FieldHandlers()->User(), User);
  W.cbUser->setCurrentIndex(0);
  EXPECT_EQ(W.ChosenUser(), Home);
  EXPECT_EQ(W.FieldHandlers()->User(), Home);
}

TEST_F(MsgRedirectorTest, NoRecipientSaysSoAndStartsNothing) {
  TMsgRedirector W;
  W.AddMessages(Msgs);
  // Blanks alone have to count as no recipient.
  W.Header().SetField(u"To", u"   ");
  EXPECT_FALSE(W.StartProcessing(rdmSend));
  EXPECT_FALSE(W.Running());
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_EQ(Boxes->Texts[0], u"Please enter the recipient's address");
  EXPECT_TRUE(W.bSend->isEnabled());
  EXPECT_EQ(Payloads(User->Outbox).size(), 0u);
}

TEST_F(MsgRedirectorTest, CtrlEnterInTheDroppedDownAccountListSendsNothing) {
  TMsgRedirector W;
  W.AddMessages({Msgs[0]});
  W.show();
  // With a recipient filled in, a missing address cannot be what stops the start; the open account
  // list is the reason left.
  W.Header().SetField(u"BCC", u"hidden@example.test");
  W.cbUser->showPopup();
  ASSERT_TRUE(W.cbUser->view()->isVisible());
  CtrlEnter(&W);
  EXPECT_FALSE(W.Running());
  W.cbUser->hidePopup();
}

TEST_F(MsgRedirectorTest, OneMessageShowsNoProgressBar) {
  struct Case {
    std::vector<TMailMessage *> Messages;
    bool Bar;
  } Cases[] = {{{Msgs[0]}, false}, {Msgs, true}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Messages.size());
    // A started window deletes itself when its work ends, so it is watched through a QPointer that
    // turns null at that moment.
    QPointer<TMsgRedirector> W = ShowMsgRedirector(C.Messages);
    // Only BCC is enough to start; kept as drafts, nothing is sent.
    W->Header().SetField(u"BCC", u"hidden@example.test");
    ASSERT_TRUE(W->StartProcessing(rdmDraft));
    EXPECT_TRUE(W->pnProgress->isVisibleTo(W));
    EXPECT_EQ(W->pbProgress->isVisibleTo(W), C.Bar);
    EXPECT_FALSE(W->bSend->isEnabled());
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The loop ends when the window is gone or after 60 seconds. Deferred deletions are sent by
    // hand, because processEvents called outside a running event loop does not carry them out.
    while (W && std::chrono::steady_clock::now() < Deadline) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(W.isNull());
  }
}

TEST_F(MsgRedirectorTest, Picture) {
  TMsgRedirector W;
  W.AddMessages(Msgs);
  W.Header().SetField(u"To", u"Ann <ann@example.test>");
  W.resize(640, 520);
  W.show();
  QApplication::processEvents();
  // The picture is not compared with a stored one; the test asks for no more than a grab that is
  // not null.
  const QImage Shot = W.grab().toImage();
  EXPECT_FALSE(Shot.isNull());
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/msg_redirector.png"), "PNG");
}

}  // namespace
