#include "net/ui/connection_centre_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>

#include "config/workplace_settings.h"
#include "imap/imap_cmd_tasks.h"
#include "net/ui/log_view.h"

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

void PressAt(QTreeWidget *List, const QPoint &Pos) {
  QWidget *vp = List->viewport();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(Pos), vp->mapToGlobal(QPointF(Pos)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(Pos), vp->mapToGlobal(QPointF(Pos)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &release);
}

QImage IconImage(QTreeWidgetItem *Item) { return Item->icon(0).pixmap(QSize(32, 16)).toImage(); }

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
    for (int i = 0; i < kCCColumnCount; ++i) EXPECT_EQ(w.TaskList()->columnWidth(i), c.Expected[i]) << i;
  }
  // Remembering writes every column's width back under its index.
  TConnectMonitorWindow w;
  w.TaskList()->setColumnWidth(5, 77);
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
  w.TaskList()->setCurrentItem(nullptr);
  w.DeleteTaskClick();
  EXPECT_EQ(ConnectMonitor()->RequestQueue().size(), 1u);
  w.SelectTask(only);
  w.DeleteButton()->click();
  EXPECT_TRUE(ConnectMonitor()->RequestQueue().empty());
  ASSERT_EQ(only->Kinds.size(), 1u);
  EXPECT_EQ(only->Kinds[0], mtdHarsh);
  EXPECT_EQ(w.TaskList()->topLevelItemCount(), 0);

  auto *a = Add(w);
  auto *b = Add(w);
  w.SelectTask(b);
  w.DeleteButton()->click();
  ASSERT_EQ(ConnectMonitor()->RequestQueue().size(), 1u);
  EXPECT_EQ(ConnectMonitor()->RequestQueue()[0], a);
  EXPECT_TRUE(a->Kinds.empty());
  EXPECT_EQ(b->Kinds, std::vector<TMailTaskDisconnectKind>{mtdHarsh});
  EXPECT_EQ(w.TaskList()->topLevelItemCount(), 1);
}

TEST_F(ConnectionCentreWindowTest, KeepTaskParksTheSelectedTask) {
  TConnectMonitorWindow w;
  auto *t = Add(w);
  EXPECT_FALSE(w.KeepAction()->isEnabled() && w.TaskList()->currentItem() == nullptr);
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
  QTreeWidget *list = w.ImapFrame()->TaskList();
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "Running tasks");
  ASSERT_EQ(list->topLevelItem(0)->childCount(), 1);
  EXPECT_EQ(list->topLevelItem(0)->child(0)->text(0), "Selecting INBOX");
  EXPECT_FALSE(list->topLevelItem(0)->child(0)->text(2).isEmpty());
  ASSERT_EQ(list->topLevelItem(1)->childCount(), 1);
  EXPECT_EQ(list->topLevelItem(1)->child(0)->text(5), "7");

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
  ConnectMonitor()->DoAddLogW(a, u"USER ann");
  ConnectMonitor()->DoAddLogW(b, u"not shown");
  EXPECT_EQ(w.Log()->LogText(), u"+OK ready\nUSER ann");
}

TEST_F(ConnectionCentreWindowTest, RowsShowTheTaskImageAndTheKeepMarkerWhichAClickToggles) {
  TConnectMonitorWindow w;
  w.show();
  auto *first = Add(w);
  auto *second = Add<TShownSendTask>(w);
  second->Name = u"SMTP task";
  w.SelectTask(first);
  Settle();
  QTreeWidgetItem *row1 = w.TaskList()->topLevelItem(0);
  QTreeWidgetItem *row2 = w.TaskList()->topLevelItem(1);
  // The image area is two images wide: the task's own and the marker.
  EXPECT_EQ(w.TaskList()->iconSize(), QSize(32, 16));
  ASSERT_FALSE(row1->icon(0).isNull());
  const QImage receiving = IconImage(row1), sending = IconImage(row2);
  EXPECT_NE(receiving.copy(0, 0, 16, 16), sending.copy(0, 0, 16, 16)) << "receiving and sending look alike";
  EXPECT_EQ(receiving.copy(16, 0, 16, 16), CCWorkImage(kCCImageNotKept).toImage().convertToFormat(receiving.format()));

  const QRect marker = w.KeepMarkerRect(second);
  ASSERT_FALSE(marker.isEmpty());
  const QRect text = w.TaskList()->visualItemRect(row2);
  struct TCase {
    const char *Where;
    QPoint At;
    int Hit;
  } cases[] = {
      {"the marker", marker.center(), kCCHitKeepMarker},
      {"the task's image", QPoint(marker.left() - 8, marker.center().y()), kCCHitRow},
      {"the text", QPoint(text.left() + w.TaskList()->columnWidth(0) - 5, text.center().y()), kCCHitRow},
      {"below the rows", QPoint(marker.center().x(), text.bottom() + 40), kCCHitNothing},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Where);
    TMailConnectionCentreTask *hit = nullptr;
    EXPECT_EQ(w.HitTest(c.At, &hit), c.Hit);
    EXPECT_EQ(hit, c.Hit == kCCHitNothing ? nullptr : second);
  }

  // A press on the second row's marker keeps that task and leaves the selection.
  PressAt(w.TaskList(), marker.center());
  EXPECT_TRUE(second->Parked);
  EXPECT_FALSE(first->Parked);
  EXPECT_EQ(w.TaskList()->currentItem(), row1);
  EXPECT_EQ(IconImage(row2).copy(16, 0, 16, 16),
            CCWorkImage(kCCImageKept).toImage().convertToFormat(receiving.format()));
  PressAt(w.TaskList(), marker.center());
  EXPECT_FALSE(second->Parked);
  // A press elsewhere on the row selects it as before.
  PressAt(w.TaskList(), cases[2].At);
  EXPECT_EQ(w.TaskList()->currentItem(), row2);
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
