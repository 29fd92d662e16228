#include "viewer/frame/ui/quick_reply_widget.h"

#include <gtest/gtest.h>

#include "composer/ui/html_driver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSplitter>
#include <QTextCursor>

#include "foundation/ui/xvfb_test_support.h"
#include "viewer/frame/ui/msg_view_frame_widget.h"
#include "viewer/parts/viewer_test_support.h"

namespace {

template <class F> bool WaitFor(F Done, int MaxMs) {
  QElapsedTimer T;
  T.start();
  while (!Done() && T.elapsed() < MaxMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return Done();
}

void SendFocus(QWidget &W, QEvent::Type Type) {
  QFocusEvent E(Type, Qt::OtherFocusReason);
  QApplication::sendEvent(&W, &E);
}

struct TReply {
  TMsgContent *Msg = nullptr;
  std::u16string Body, To;
  int Action = -1;
  bool All = false;
};

TEST(QuickReplyWidget, LeavingWithoutTypingReturnsTheHint) {
  SetMainThread();
  QWidget Window;
  auto *Other = new QLineEdit(&Window);
  auto *Host = new QWidget(&Window);
  Host->setGeometry(0, 30, 400, 120);
  TFrQreply Q(Host);
  Window.resize(400, 150);
  Window.show();
  Other->setFocus();
  WaitFor([&] { return Other->hasFocus(); }, 1000);
  // The editor is the "html" editor driver's control.
  EXPECT_NE(dynamic_cast<EditDrv::THTMLEditCtl *>(&Q.Driver()), nullptr);
  EXPECT_EQ(Q.Driver().GetEditCtl(), &Q.EditorWidget());
  EXPECT_TRUE(Q.EditorWidget().toPlainText().startsWith(QStringLiteral("Type your Quick Reply here")));
  EXPECT_FALSE(Q.SendButton().isEnabled());
  Q.EditorWidget().setFocus();
  ASSERT_TRUE(WaitFor([&] { return Q.Pane().Live(); }, 1000));
  EXPECT_TRUE(Q.EditorWidget().toPlainText().isEmpty());
  EXPECT_TRUE(Q.SendButton().isEnabled());
  Other->setFocus();
  EXPECT_TRUE(WaitFor([&] { return !Q.Pane().Live(); }, 2000));
  EXPECT_TRUE(Q.EditorWidget().toPlainText().startsWith(QStringLiteral("Type your Quick Reply here")));
  // The controls sit inside the margins, the list left of the button.
  EXPECT_EQ(Q.EditorWidget().parentWidget()->geometry().left(), 12);
  EXPECT_LT(Q.TargetList().geometry().right(), Q.SendButton().geometry().left() - 11);
  EXPECT_EQ(Q.SendButton().geometry().right(), Q.width() - 13);
}

TEST(QuickReplyWidget, CtrlEnterSendsTheAnswerOfTheFramesMessage) {
  SetMainThread();
  TParsedMessage M(
      "From: Alice <alice@example.org>\r\nTo: bob@example.org\r\nSubject: hi\r\nContent-Type: text/plain\r\n\r\n"
      "Lunch?\r\n");
  TMsgContent *C = M.Msg.release();
  C->IncUse();
  std::vector<TReply> Replies;
  {
    TMsgViewFrameWidget W;
    W.ReplyMessagesWithStr = [&](TMsgContent *Msg, const std::u16string &B, const std::u16string &T, int A,
                                 bool All) { Replies.push_back({Msg, B, T, A, All}); };
    W.resize(480, 400);
    W.show();
    W.ShowQuickReply(true);
    ASSERT_TRUE(WaitFor([&] { return W.QReply() != nullptr; }, 2000)) << W.QReplyHost().height();
    W.LoadMessage(C);
    TFrQreply &Q = *W.QReply();
    SendFocus(Q.EditorWidget(), QEvent::FocusIn);
    ASSERT_GE(Q.TargetList().count(), 1);
    EXPECT_EQ(Q.TargetList().itemText(0), QStringLiteral("Reply to Alice <alice@example.org>"));
    QTextCursor Cur(Q.EditorWidget().document());
    Cur.insertText(QStringLiteral("Yes, at noon."));
    QKeyEvent Enter(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    QApplication::sendEvent(&Q.EditorWidget(), &Enter);
    ASSERT_EQ(Replies.size(), 1u);
    EXPECT_EQ(Replies[0].Msg, C);
    EXPECT_EQ(Replies[0].Action, kQrSendNow);
    EXPECT_EQ(Replies[0].Body, u"Yes, at noon.");
    EXPECT_EQ(Replies[0].To, u"Alice <alice@example.org>");
    EXPECT_FALSE(Replies[0].All);
    EXPECT_FALSE(Q.Pane().Live());
  }
  EXPECT_EQ(C->UseCount(), 1) << "the frame and the pane let go";
  C->DecUse();
}

TEST(QuickReplyWidget, ThePaneIsFreedBelowEightyPixelsMadeAboveAndTheSplitterStopsAtEighty) {
  SetMainThread();
  TMsgViewFrameWidget W;
  W.resize(480, 400);
  W.show();
  W.ShowQuickReply(true, 120);
  ASSERT_TRUE(WaitFor([&] { return W.QReply() != nullptr; }, 2000));
  EXPECT_EQ(W.QReplyHost().minimumHeight(), 80) << "the splitter refuses less";
  auto *S = qobject_cast<QSplitter *>(W.QReplyHost().parentWidget());
  ASSERT_NE(S, nullptr);
  // A host lower than 80 pixels (the splitter collapsing it) frees the pane.
  W.QReplyHost().setMinimumHeight(0);
  S->setSizes({S->height() - 40, 40});
  EXPECT_TRUE(WaitFor([&] { return W.QReply() == nullptr; }, 2000));
  // Taller again: a new pane. Quick reply off hides the host.
  S->setSizes({S->height() - 150, 150});
  EXPECT_TRUE(WaitFor([&] { return W.QReply() != nullptr; }, 2000));
  W.ShowQuickReply(false);
  EXPECT_TRUE(W.QReplyHost().isHidden());
}

}  // namespace
