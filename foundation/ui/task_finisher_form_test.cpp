/*
 * Runs both dialogs through exec(), which blocks, so clicks and job changes come from timers set
 * up beforehand. Jobs are added to the running list first, and the checks then compare exec()'s
 * answer, the controls and the elapsed time.
 */
#include "foundation/ui/task_finisher_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

#include "foundation/running_jobs.h"
#include "foundation/task_finisher_test_support.h"

namespace {

using TaskFinisherFormTest = TTaskFinisherFixture;

TEST_F(TaskFinisherFormTest, NothingRunningClosesWithOKRightAfterShowing) {
  TTaskFinisher f;
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(f.exec(), QDialog::Accepted);
  EXPECT_LT(t.elapsed(), 900);  // before the first timer tick
}

TEST_F(TaskFinisherFormTest, GracefulShutdownClosesSoonAfterTheLastJobEnds) {
  AddRunningImport(u"Processing folders on closing");
  AddRunningImport(u"Processing folders on closing");
  TTaskFinisher f;
  QElapsedTimer t;
  // Stays -1 if the jobs were never removed, which the ASSERT_GE below catches before the time
  // difference is used.
  qint64 ended = -1;
  int rows = -1;
  QTimer::singleShot(100, &f, [&] {
    rows = f.TaskListView()->topLevelItemCount();
    f.OKButton()->click();
  });
  // OK at about 100 ms sets the 500 ms interval, so an update falls near 600 ms, some 200 ms after
  // the jobs go here.
  QTimer::singleShot(400, &f, [&] {
    RemoveRunningImport(u"Processing folders on closing");
    RemoveRunningImport(u"Processing folders on closing");
    ended = t.elapsed();
  });
  t.start();
  EXPECT_EQ(f.exec(), QDialog::Accepted);
  EXPECT_EQ(rows, 2);  // two equal job texts are two entries
  ASSERT_GE(ended, 0);
  EXPECT_LT(t.elapsed() - ended, 800);  // the 500 ms update saw the empty list
  EXPECT_FALSE(f.GracefulBox()->isEnabled());
  EXPECT_EQ(f.TextLabel()->text(), QStringLiteral("Aborting tasks, please wait..."));
}

// The job is never removed, so only the countdown can end the dialog. The probe records changes
// only, giving one entry per number shown.
TEST_F(TaskFinisherFormTest, TheCountdownShowsInTheTimeFieldAndEndsTheDialog) {
  AddRunningImport(u"Importing/Exporting messages from a command line");
  TTaskFinisher f;
  f.TimeEdit()->setValue(2);
  std::vector<int> seen;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (seen.empty() || seen.back() != f.TimeEdit()->value()) seen.push_back(f.TimeEdit()->value());
  });
  probe.start(50);
  QTimer::singleShot(50, &f, [&] { f.OKButton()->click(); });
  EXPECT_EQ(f.exec(), QDialog::Accepted);
  EXPECT_EQ(seen, (std::vector<int>{2, 1}));
}

TEST_F(TaskFinisherFormTest, LaterPostsTheExitWhenIdleRequestAndCancels) {
  TMainWindowProbe main;
  AddRunningImport(u"job");
  TTaskFinisher f;
  QTimer::singleShot(50, &f, [&] { f.LaterButton()->click(); });
  EXPECT_EQ(f.exec(), QDialog::Rejected);
  // The request is posted, not sent, so the queue must be run before the probe has it.
  ProcessMessages();
  EXPECT_EQ(main.Requests, (std::vector<std::pair<WPARAM, LPARAM>>{{3, 1}}));
}

TEST_F(TaskFinisherFormTest, TheExitWaitStaysUntilNoJobIsLeft) {
  AddRunningImport(u"job");
  TExitWaitForm w;
  bool closedEarly = false;
  QTimer::singleShot(300, &w, [&] {
    // Read before the job is removed: checks every 100 ms have already had time to run and must
    // have left the window open.
    closedEarly = !w.isVisible();
    RemoveRunningImport(u"job");
  });
  EXPECT_EQ(w.exec(), QDialog::Accepted);
  EXPECT_FALSE(closedEarly);
}

}  // namespace
