// The Connection Centre and the server message manager on a real X display:
// a POP3 check against Dovecot runs in the centre's window while the manager
// lists the mailbox's ten messages, both grabbed from the screen of a
// private Xvfb server.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QThread>
#include <QTreeWidget>

#include <cstdlib>

#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "foundation/ui/xvfb_test_support.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "model/account_settings.h"
#include "net/pop3/pop3_mail_task.h"
#include "net/pop3/pop3_test_support.h"
#include "net/tasks/connection_centre.h"
#include "net/ui/cc_window_test_support.h"
#include "net/ui/connection_centre_window.h"
#include "net/ui/fetch_mgr.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace pop3_test;

// Serves two queues in turn, the program's own messages and Qt's events, because the centre's work
// arrives through the first and painting through the second. The 10 ms sleep keeps the loop from
// spinning, so a call can run a little longer than Ms.
void Pump(int Ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < Ms) {
    ProcessMessages();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

// Tests Done before the first pump and once more after the deadline, so a condition that comes
// true during the last 20 ms slice still counts as success.
bool PumpUntil(const std::function<bool()> &Done, int Seconds = 30) {
  QElapsedTimer t;
  t.start();
  while (!Done() && t.elapsed() < Seconds * 1000) Pump(20);
  return Done();
}

// The screen's pixels under Widget, against the widget's own drawing.
bool OnScreenAsDrawn(const QImage &Screen, QWidget *Widget) {
  const QPoint at = Widget->mapToGlobal(QPoint(0, 0));
  // Both pictures go to RGB32 so that an alpha channel cannot make equal pixels differ.
  const QImage drawn = Widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage shown = Screen.copy(QRect(at, drawn.size())).convertToFormat(QImage::Format_RGB32);
  return ImagesMatch(shown, drawn, 8);
}

// An own class name gives the run its own filter name, by which the CentreScreenshot test below
// starts it.
class CentreScreenshotRun : public CentreWindowPop3Test {};

// Runs on the Xvfb display only.
TEST_F(CentreScreenshotRun, DISABLED_ShowAndGrab) {
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  PELLAM_NEED_DOVECOT_POP3();
  TDovecotPeer Peer;
  ASSERT_NE(Peer.Pop3Port, 0);
  for (int i = 1; i <= 10; ++i)
    ASSERT_EQ(Peer.Save("From: Sender " + std::to_string(i) + " <s" + std::to_string(i) +
                        "@example.org>\nTo: tester@example.org\nSubject: Message number " + std::to_string(i) +
                        "\nDate: Mon, 1 Jun 2026 10:0" + std::to_string(i % 10) + ":00 +0000\n\nbody " +
                        std::to_string(i) + "\n"),
              0);
  TAccountSettings(*U).SetAuthMethod(pamApop);
  UsePort(Peer.Pop3Port);
  WorkplaceSettings().MonitorShow = 0;
  // The window reads RasDetails while it is constructed, so this has to be set before the task
  // makes the centre.
  WorkplaceSettings().RasDetails = true;

  AddTaskToConnectionCentre(new TPOPMailTask(U, 1, false, false, false));
  auto *cc = dynamic_cast<TConnectMonitorWindow *>(ConnectMonitor()->View());
  ASSERT_NE(cc, nullptr);
  TFetchMgr *mgr = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *f = qobject_cast<TFetchMgr *>(w); f && f->isVisible()) mgr = f;
    return mgr != nullptr;
  })) << EventDump();
  // The windows must not cover each other in the grab: the centre is asked to end at y 440, the
  // manager spans 470 to 890, and the display is 1024 by 960.
  cc->move(0, 0);
  cc->resize(620, 440);
  mgr->move(0, 470);
  mgr->resize(900, 420);
  cc->ShowCurrent();
  cc->TaskList()->setFocus();
  // Gives the moves, resizes and repaints time to reach the screen before it is grabbed.
  Pump(800);
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  const QDir out(QString::fromLocal8Bit(dir));
  // The pictures are saved before the content checks, so a mismatch further down still leaves them
  // in the folder.
  ASSERT_TRUE(screen.copy(cc->frameGeometry()).save(out.filePath("centre.png"), "PNG"));
  ASSERT_TRUE(screen.copy(mgr->frameGeometry()).save(out.filePath("manager.png"), "PNG"));
  EXPECT_TRUE(OnScreenAsDrawn(screen, cc));
  EXPECT_TRUE(OnScreenAsDrawn(screen, mgr));
  ASSERT_EQ(cc->ListedTasks().size(), 1u);
  EXPECT_FALSE(cc->CellText(cc->ListedTasks()[0], 0).empty());
  EXPECT_EQ(mgr->List()->topLevelItemCount(), 10);
  // The session waits for the user while the manager is open, and this cancel lets it end. Waiting
  // for the empty queue keeps the teardown from meeting a running task.
  mgr->CancelDispatch();
  ASSERT_TRUE(PumpUntil([] { return ConnectMonitor()->RequestQueue().empty(); }));
}

TEST(CentreScreenshot, RunningPop3CheckAndTheManagerWithTenMessagesAreOnTheScreen) {
  PELLAM_NEED_XVFB();
  PELLAM_NEED_DOVECOT_POP3();
  TTempDir dir("centre-shot");
  EXPECT_TRUE(RunShotOnOwnDisplay("CentreScreenshotRun.DISABLED_ShowAndGrab", dir.Path(), 1024, 960));
  const QImage centre(QString::fromStdString(dir / "centre.png"));
  const QImage manager(QString::fromStdString(dir / "manager.png"));
  // The limits lie 20 pixels under the widths asked for above. A picture that was not written
  // loads as a null image of width 0 and fails here too.
  EXPECT_GE(centre.width(), 600);
  EXPECT_GE(manager.width(), 880);
  if (const char *keep = std::getenv("PELLAM_KEEP_SCREENSHOT")) {
    centre.save(QString::fromLocal8Bit(keep) + "-centre.png", "PNG");
    manager.save(QString::fromLocal8Bit(keep) + "-manager.png", "PNG");
  }
}

}  // namespace
