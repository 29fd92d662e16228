#include "net/ui/connection_centre_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>

#include "config/workplace_settings.h"
#include "imap/imap_cmd_tasks.h"
#include "model/account.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "net/ui/log_view.h"
#include "tests/support/qt_mouse.h"

namespace {

// A task whose status and progress the test sets.
class TShownTask : public TMailConnectionCentreTask {
public:
  TShownTask() : TMailConnectionCentreTask(nullptr) {}
  void Execute() override { SetState(mtsConnect); }
  bool Disconnect(TMailTaskDisconnectKind AKind) override {
    Kinds.push_back(AKind);
    return true;
  }
  bool Changed() override { return false; }
  std::u16string GetParamW(std::int32_t Idx) override { return Idx == 0 ? Name : u""; }
  bool GetProgress(std::int64_t &TotalSize, std::int64_t &CurSize, std::int64_t &TotalXfer,
                   std::int64_t &CurXfer) override {
    TotalSize = 1000;
    CurSize = Size;
    TotalXfer = 10;
    CurXfer = Xfer;
    return HasProgress;
  }
  void GetStatusW(std::u16string &Server, std::u16string &Status, std::u16string &Msg, std::u16string &XFer,
                  std::u16string &Time) override {
    Server = u"pop.example.test";
    Status = u"Receiving";
    Msg = u"";
    XFer = u"";
    Time = u"00:01";
  }
  std::u16string Name = u"POP3 task";
  std::int64_t Size = 100000, Xfer = 5000;
  bool HasProgress = true;
  std::vector<TMailTaskDisconnectKind> Kinds;
};

class TShownImapTask : public TShownTask {
public:
  bool IsIMAP() override { return true; }
};

class TShownSendTask : public TShownTask {
public:
  std::int32_t IconIndex() override { return kCCImageSend; }
};

void PressAt(TXTreeView *List, const QPoint &Pos) { ClickAt(List->viewport(), Pos); }

// What the list shows in a rectangle of its viewport.
QImage Shown(TXTreeView *List, const QRect &R) {
  List->viewport()->repaint();
  return List->viewport()->grab(R).toImage().convertToFormat(QImage::Format_RGB32);
}

// An image as the list draws it over the plain window background.
QImage OnWindow(int Index) {
  QImage out(16, 16, QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter(&out).drawPixmap(0, 0, CCWorkImage(Index));
  return out;
}

// A log line of task T as the centre takes it from the task's log events:
// into the task's own log, then to the window.
void LogLine(TMailConnectionCentreTask *T, const std::u16string &S) {
  T->AddLogLine(S);
  ConnectMonitor()->DoAddLogW(T, S);
}

void Settle() {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    ProcessMessages();
  }
}

class ConnectionCentreWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetWorkplaceSettings();
  }
  void TearDown() override {
    FreeConnectMonitor();
    ProcessMessages();
    ResetWorkplaceSettings();
  }
  template <class T = TShownTask>
  T *Add(TConnectMonitorWindow &W) {
    TMailConnectionCentreTask *t = new T();
    auto *keep = static_cast<T *>(t);
    ConnectMonitor()->AddTask(t);
    W.TaskListChanged();
    return keep;
  }
};

TEST_F(ConnectionCentreWindowTest, StoredColumnBlockGivesItsWidthsAndDefaultsBeyondItsCount) {
  struct TCase {
    int Count;
    std::array<int, kCCColumnCount> Expected;
  } cases[] = {
      {3, {111, 222, 333, 60, 60, 60, 60, 60}},
      {0, {100, 60, 60, 60, 60, 60, 60, 60}},
      {8, {111, 222, 333, 444, 555, 666, 777, 888}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Count);
    ResetWorkplaceSettings();
    auto &b = WorkplaceSettings().CCColumns;
    b[0] = static_cast<std::uint8_t>(c.Count);
    for (int i = 0; i < 8; ++i) {
      const int w = 111 * (i + 1);
      b[4 + i * 4] = static_cast<std::uint8_t>(w & 0xff);
      b[5 + i * 4] = static_cast<std::uint8_t>(w >> 8);
    }
    EXPECT_EQ(ReadCCColumnWidths(), c.Expected);
    TConnectMonitorWindow w;
    for (int i = 0; i < kCCColumnCount; ++i) EXPECT_EQ(w.TaskList()->Columns().GetWidth(i), c.Expected[i]) << i;
  }
  // Remembering writes every column's width back under its index.
  TConnectMonitorWindow w;
  w.TaskList()->Columns().SetWidth(5, 77);
  w.SaveLayout();
  EXPECT_EQ(ReadCCColumnWidths()[5], 77);
  EXPECT_EQ(WorkplaceSettings().CCColumns[0], kCCColumnCount);
}

TEST_F(ConnectionCentreWindowTest, DetailsOffAndOnRestoreTheWindowHeight) {
  WorkplaceSettings().RasDetails = true;
  TConnectMonitorWindow w;
  w.show();
  Settle();
  const int before = w.height();
  ASSERT_TRUE(w.Details());
  w.DetailsButton()->click();
  Settle();
  EXPECT_FALSE(w.Details());
  EXPECT_FALSE(WorkplaceSettings().RasDetails);
  EXPECT_LT(w.height(), before);
  w.DetailsButton()->click();
  Settle();
  EXPECT_TRUE(w.Details());
  EXPECT_TRUE(WorkplaceSettings().RasDetails);
  EXPECT_EQ(w.height(), before);
}

TEST_F(ConnectionCentreWindowTest, ProgressBarMaximumChangesOnlyWithTheMessageSize) {
  TConnectMonitorWindow w;
  w.show();
  auto *t = Add(w);
  w.SelectTask(t);
  Settle();
  // 100000 needs three shifts to fit 14 bits.
  EXPECT_EQ(w.Bar()->maximum(), 100000 >> 3);
  EXPECT_EQ(w.Bar()->value(), 5000 >> 3);
  EXPECT_FALSE(w.Bar()->isHidden());
  EXPECT_TRUE(w.SizeLabel()->text().contains("bytes"));
  // The same size again: the maximum is left as it is.
  w.Bar()->setMaximum(4321);
  t->Xfer = 6000;
  w.ShowCurrent();
  EXPECT_EQ(w.Bar()->maximum(), 4321);
  // A new message: the maximum follows.
  t->Size = 2000;
  w.ShowCurrent();
  EXPECT_EQ(w.Bar()->maximum(), 2000);
  // Without progress the bar goes.
  t->HasProgress = false;
  w.ShowCurrent();
  EXPECT_TRUE(w.Bar()->isHidden());
  // Status pairs show only with a text.
  EXPECT_EQ(w.ValueLabel(0)->text(), "pop.example.test");
  EXPECT_FALSE(w.CaptionLabel(0)->isHidden());
  EXPECT_TRUE(w.CaptionLabel(2)->isHidden());
}

TEST_F(ConnectionCentreWindowTest, DeleteTaskAbortsAllWithOneTaskAndDisconnectsTheSelectedOtherwise) {
  TConnectMonitorWindow w;
  w.show();
  // Nothing selected: nothing happens.
  auto *only = Add(w);
  w.TaskList()->Nodes().UnselectAll();
  w.DeleteTaskClick();
  EXPECT_EQ(ConnectMonitor()->RequestQueue().size(), 1u);
  w.SelectTask(only);
  w.DeleteButton()->click();
  EXPECT_TRUE(ConnectMonitor()->RequestQueue().empty());
  ASSERT_EQ(only->Kinds.size(), 1u);
  EXPECT_EQ(only->Kinds[0], mtdHarsh);
  EXPECT_EQ(w.ListedTasks().size(), 0u);

  auto *a = Add(w);
  auto *b = Add(w);
  w.SelectTask(b);
  w.DeleteButton()->click();
  ASSERT_EQ(ConnectMonitor()->RequestQueue().size(), 1u);
  EXPECT_EQ(ConnectMonitor()->RequestQueue()[0], a);
  EXPECT_TRUE(a->Kinds.empty());
  EXPECT_EQ(b->Kinds, std::vector<TMailTaskDisconnectKind>{mtdHarsh});
  EXPECT_EQ(w.ListedTasks().size(), 1u);
}

TEST_F(ConnectionCentreWindowTest, KeepTaskParksTheSelectedTask) {
  TConnectMonitorWindow w;
  auto *t = Add(w);
  EXPECT_FALSE(w.KeepAction()->isEnabled() && w.CurrentTask() == nullptr);
  w.SelectTask(t);
  EXPECT_TRUE(w.KeepAction()->isEnabled());
  EXPECT_TRUE(w.AbortAllAction()->isEnabled());
  w.KeepAction()->trigger();
  EXPECT_TRUE(t->Parked);
  EXPECT_TRUE(w.KeepAction()->isChecked());
  w.KeepAction()->trigger();
  EXPECT_FALSE(t->Parked);
}

TEST_F(ConnectionCentreWindowTest, ImapTaskShowsTheMonitorFramePopTaskTheLabels) {
  TConnectMonitorWindow w;
  w.show();
  auto *pop = Add(w);
  auto *imap = Add<TShownImapTask>(w);
  imap->Name = u"IMAP task";
  w.SelectTask(imap);
  Settle();
  ASSERT_NE(w.ImapFrame(), nullptr);
  EXPECT_FALSE(w.ImapFrame()->isHidden());
  EXPECT_TRUE(w.CaptionLabel(0)->isHidden());
  EXPECT_EQ(w.ImapFrame()->Task(), imap);

  // The account's task lists arrive as message 3181; the frame owns them.
  auto *running = new TImapCmdTaskDataList();
  auto *queued = new TImapCmdTaskDataList();
  auto *d1 = new TImapCmdTaskData(u"Selecting INBOX");
  d1->IncUse();
  d1->SetStatus(2);
  running->Items.push_back(d1);
  auto *d2 = new TImapCmdTaskData(u"Fetch bodies");
  d2->IncUse();
  d2->SetPriority(7);
  queued->Items.push_back(d2);
  PostMessage(w.ImapFrame()->MessageTarget(), WM_IMAP_TASK_DATA, reinterpret_cast<WPARAM>(running),
              reinterpret_cast<LPARAM>(queued));
  Settle();
  TImapMonitorFrame *frame = w.ImapFrame();
  EXPECT_EQ(frame->TaskList()->Nodes().VisibleCount(), 4);
  EXPECT_EQ(frame->CellText(0, -1, 0), u"Running tasks");
  ASSERT_EQ(frame->GroupCount(0), 1);
  EXPECT_EQ(frame->CellText(0, 0, 0), u"Selecting INBOX");
  EXPECT_FALSE(frame->CellText(0, 0, 2).empty());
  ASSERT_EQ(frame->GroupCount(1), 1);
  EXPECT_EQ(frame->CellText(1, 0, 5), u"7");

  // Each new pair of lists rebuilds the groups: one running task fewer, two queued.
  auto *queued2 = new TImapCmdTaskDataList();
  for (const char16_t *name : {u"Fetch bodies", u"Expunge"}) {
    auto *d = new TImapCmdTaskData(name);
    d->IncUse();
    queued2->Items.push_back(d);
  }
  PostMessage(frame->MessageTarget(), WM_IMAP_TASK_DATA, 0, reinterpret_cast<LPARAM>(queued2));
  Settle();
  EXPECT_EQ(frame->GroupCount(0), 0);
  ASSERT_EQ(frame->GroupCount(1), 2);
  EXPECT_EQ(frame->CellText(1, 1, 0), u"Expunge");
  EXPECT_EQ(frame->CellText(1, 0, 5), u"0");
  EXPECT_EQ(frame->TaskList()->Nodes().VisibleCount(), 4);

  w.SelectTask(pop);
  Settle();
  EXPECT_TRUE(w.ImapFrame()->isHidden());
  EXPECT_EQ(w.ImapFrame()->Task(), nullptr);
  EXPECT_FALSE(w.CaptionLabel(0)->isHidden());
  EXPECT_EQ(w.ValueLabel(0)->text(), "pop.example.test");
}

TEST_F(ConnectionCentreWindowTest, NoDialUpHidesThePageTabsAndTheHangUpBox) {
  TConnectMonitorWindow w;
  w.show();
  Settle();
  EXPECT_TRUE(w.Book()->tabBar()->isHidden());
  EXPECT_FALSE(w.AutoDisconnectBox()->isVisible());
  EXPECT_EQ(w.Book()->currentIndex(), 0);
}

TEST_F(ConnectionCentreWindowTest, LogLinesOfTheSelectedTaskReachTheLogView) {
  TConnectMonitorWindow w;
  auto *a = Add(w);
  auto *b = Add(w);
  a->fLogW = {u"+OK ready"};
  w.SelectTask(a);
  EXPECT_EQ(w.Log()->LogText(), u"+OK ready");
  LogLine(a, u"USER ann");
  LogLine(b, u"not shown");
  EXPECT_EQ(w.Log()->LogText(), u"+OK ready\nUSER ann");
}

// While the window is hidden, a task's lines are neither laid out in the pane
// nor kept beside it (the task's own log has them); the window's log still
// answers every one of them, and the pane shows them once the window shows.
TEST_F(ConnectionCentreWindowTest, LinesOfAHiddenWindowWaitBesideThePane) {
  // The log pane is among the details, shown with the window for a task of
  // an open account.
  WorkplaceSettings().RasDetails = true;
  TUser U;
  U.AfterConstruction();
  U.SetOKPassword(true);
  TConnectMonitorWindow w;
  auto *a = Add(w);
  auto *b = Add(w);
  a->FUser = b->FUser = &U;
  // The account goes before the tasks do, also when a check stops the test.
  struct TForget {
    TShownTask *A, *B;
    ~TForget() { A->FUser = B->FUser = nullptr; }
  } forget{a, b};
  w.SelectTask(a);
  Settle();
  for (const char16_t *l : {u"RETR 1", u"+OK 5 octets", u"RETR 2"}) LogLine(a, l);
  LogLine(b, u"not shown");
  Settle();
  EXPECT_EQ(w.Log()->document()->blockCount(), 1) << "nothing laid out while hidden";
  EXPECT_EQ(w.Log()->LogText(), u"RETR 1\n+OK 5 octets\nRETR 2");
  w.show();
  Settle();
  ASSERT_TRUE(w.Log()->isVisible());
  EXPECT_EQ(w.Log()->toPlainText().toStdU16String(), u"RETR 1\n+OK 5 octets\nRETR 2");
  // Shown, the pane takes each new line of the selected task as it comes.
  LogLine(a, u"QUIT");
  Settle();
  EXPECT_EQ(w.Log()->toPlainText().toStdU16String(), u"RETR 1\n+OK 5 octets\nRETR 2\nQUIT");
  // Hidden again and switched to the other task, it shows that task's log.
  w.hide();
  LogLine(b, u"+OK bye");
  w.SelectTask(b);
  Settle();
  w.show();
  Settle();
  EXPECT_EQ(w.Log()->toPlainText().toStdU16String(), u"not shown\n+OK bye");
}

// A pane that holds its lines while its window is hidden shows them, in
// their order, once the window shows; of many it keeps the last ones, as
// many as the pane keeps.
TEST(PlainLogViewTest, HeldLinesJoinThePaneWhenItsWindowShows) {
  struct TCase {
    int Lines, MaxBlocks;
  };
  for (const TCase C : {TCase{3, 100}, TCase{40, 5}}) {
    SCOPED_TRACE(C.Lines);
    QWidget window;
    auto *v = new TPlainLogView(&window);
    v->SetHoldWhileHidden(true);
    v->setMaximumBlockCount(C.MaxBlocks);
    std::u16string Expected;
    for (int i = 0; i < C.Lines; ++i) {
      const std::u16string Line = u"line " + QString::number(i).toStdU16String();
      v->AppendLine(Line);
      if (i >= C.Lines - std::min(C.Lines, C.MaxBlocks)) Expected += (Expected.empty() ? u"" : u"\n") + Line;
    }
    QApplication::processEvents();
    EXPECT_EQ(v->document()->blockCount(), 1) << "nothing laid out while hidden";
    window.show();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(v->toPlainText().toStdU16String(), Expected);
    EXPECT_EQ(v->LogText(), Expected);
  }
}

// Lines that come while the program is busy join the pane together at the
// next turn of the event loop, in their order; a new selection drops those
// of the task shown before.
TEST(PlainLogViewTest, LinesOfOneTurnJoinThePaneInOneEdit) {
  TPlainLogView v;
  v.SetLines({u"first"});
  QApplication::processEvents();
  int edits = 0;
  QObject::connect(v.document(), &QTextDocument::contentsChange, [&](int, int, int) { ++edits; });
  for (const char16_t *l : {u"+OK 1 octets", u"message one", u"."}) v.AppendLine(l);
  EXPECT_EQ(v.document()->blockCount(), 1);
  EXPECT_EQ(v.LogText(), u"first\n+OK 1 octets\nmessage one\n.");
  QApplication::processEvents();
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(v.document()->blockCount(), 4);
  EXPECT_EQ(v.toPlainText().toStdU16String(), u"first\n+OK 1 octets\nmessage one\n.");
  v.AppendLine(u"of the old task");
  v.SetLines({u"new task"});
  QApplication::processEvents();
  EXPECT_EQ(v.LogText(), u"new task");
}

TEST_F(ConnectionCentreWindowTest, RowsShowTheTaskImageAndTheKeepMarkerWhichAClickToggles) {
  TConnectMonitorWindow w;
  w.show();
  auto *first = Add(w);
  auto *second = Add<TShownSendTask>(w);
  second->Name = u"SMTP task";
  w.SelectTask(first);
  Settle();
  TXTreeView *list = w.TaskList();
  const QRect marker = w.KeepMarkerRect(second), firstMarker = w.KeepMarkerRect(first);
  ASSERT_FALSE(marker.isEmpty());
  // The image area is two images wide: the task's own and the marker beside it.
  EXPECT_EQ(marker.size(), QSize(16, 16));
  const QRect firstImage = firstMarker.translated(-16, 0), secondImage = marker.translated(-16, 0);
  EXPECT_NE(Shown(list, firstImage), Shown(list, secondImage)) << "receiving and sending look alike";
  EXPECT_EQ(Shown(list, secondImage), OnWindow(kCCImageSend));
  EXPECT_EQ(Shown(list, marker), OnWindow(kCCImageNotKept));

  const TRect text = list->Core().ItemCellScreenRect(list->Nodes().GetVisibleItem(1), 0);
  struct TCase {
    const char *Where;
    QPoint At;
    int Hit;
  } cases[] = {
      {"the marker", marker.center(), kCCHitKeepMarker},
      {"the task's image", QPoint(marker.left() - 8, marker.center().y()), kCCHitRow},
      {"the text", QPoint(text.Right - 5, marker.center().y()), kCCHitRow},
      {"below the rows", QPoint(marker.center().x(), text.Bottom + 40), kCCHitNothing},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Where);
    TMailConnectionCentreTask *hit = nullptr;
    EXPECT_EQ(w.HitTest(c.At, &hit), c.Hit);
    EXPECT_EQ(hit, c.Hit == kCCHitNothing ? nullptr : second);
  }

  // A press on the second row's marker keeps that task and leaves the selection.
  PressAt(list, marker.center());
  EXPECT_TRUE(second->Parked);
  EXPECT_FALSE(first->Parked);
  EXPECT_EQ(w.CurrentTask(), first);
  EXPECT_EQ(Shown(list, marker), OnWindow(kCCImageKept));
  PressAt(list, marker.center());
  EXPECT_FALSE(second->Parked);
  EXPECT_EQ(Shown(list, marker), OnWindow(kCCImageNotKept));
  // A press elsewhere on the row selects it as before.
  PressAt(list, cases[2].At);
  EXPECT_EQ(w.CurrentTask(), second);
  EXPECT_FALSE(second->Parked);
}

TEST_F(ConnectionCentreWindowTest, CtrlTabWithoutTheConnectionPageStaysOnTheQueueWithTheListFocused) {
  TConnectMonitorWindow w;
  w.show();
  Settle();
  EXPECT_EQ(w.NextPageAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Tab));
  w.DetailsButton()->setFocus();
  w.NextPageAction()->trigger();
  EXPECT_EQ(w.Book()->count(), 1);
  EXPECT_EQ(w.Book()->currentIndex(), 0);
  EXPECT_EQ(w.focusWidget(), w.TaskList());
}

}  // namespace
