#pragma once
// The Connection Centre window: the queue of network tasks with their
// columns, the detail pane (status labels, progress, the task's protocol
// log), the IMAP monitor frame that takes the pane's place for an IMAP
// account's online task, and the buttons and context menu that park,
// delete and abort tasks. It is the view of the program-wide centre
// (net/tasks/connection_centre.h) and lives on the main thread.

#include <QDialog>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/tasks/connection_centre.h"
#include "platform/message_loop.h"

class QAction;
class QPixmap;
class QPoint;
class QLabel;
class QProgressBar;
class QPushButton;
class QCheckBox;
class QSplitter;
class QTabWidget;
class TPlainLogView;
class TImapCmdTaskDataList;
class TXTreeView;

// Messages of the window: select the task in the second parameter, and
// switch the refresh timer on.
inline constexpr std::uint32_t WM_CC_SELECT_TASK = 1035;
inline constexpr std::uint32_t WM_CC_TIMER_ON = 3182;
// The IMAP frame's refresh request.
inline constexpr std::uint32_t WM_IMAP_MONITOR_REFRESH = 1245;

// What the task list reports for a point on a row: the keep marker beside
// the task's image, or anywhere else on the row.
inline constexpr int kCCHitKeepMarker = -3;
inline constexpr int kCCHitRow = 0;
inline constexpr int kCCHitNothing = -1;

// The window's images ("WorkIcons"): receiving and sending tasks, and the
// keep marker of a task that leaves when it ends (2) and of a kept one (3).
inline constexpr int kCCImageReceive = 0;
inline constexpr int kCCImageSend = 1;
inline constexpr int kCCImageNotKept = 2;
inline constexpr int kCCImageKept = 3;
QPixmap CCWorkImage(int Index);

// The task list's column widths, kept program-wide in the "CC Columns"
// block: a 32-bit count, then one width per data index.
inline constexpr int kCCColumnCount = 8;
std::array<int, kCCColumnCount> ReadCCColumnWidths();
void StoreCCColumnWidths(const std::array<int, kCCColumnCount> &Widths);

// The IMAP monitor: the account, the bytes transferred and the account's
// running and queued command tasks, refreshed every second.
class TImapMonitorFrame : public QWidget {
  Q_OBJECT
public:
  explicit TImapMonitorFrame(QWidget *Parent = nullptr);
  ~TImapMonitorFrame() override;

  TMailConnectionCentreTask *Task() const { return fTask; }
  void SetTask(TMailConnectionCentreTask *T);
  // Shows the transferred bytes and asks the task for its current lists.
  void UpdateTask();
  void TaskReleased(TMailConnectionCentreTask *T);
  HWND MessageTarget() const { return fWnd; }

  QLabel *UserServerLabel() const { return lbUserServer; }
  QLabel *TransferLabel() const { return lbTransfer; }
  TXTreeView *TaskList() const { return xtTasks; }
  // The rows under the running (0) or queued (1) group, by position.
  int GroupCount(int Group) const;
  // What a row shows in a column: Row -1 is the group's own row.
  std::u16string CellText(int Group, int Row, int Col) const;

  // What a row of the list shows: a group's title or a command task's texts.
  struct TRowTexts {
    std::array<std::u16string, 7> Text;
    bool Group = false;
  };

private:
  LRESULT HandleMessage(TWindowMessage &M);
  void TakeLists(TImapCmdTaskDataList *Running, TImapCmdTaskDataList *Queued);
  void FillGroup(std::int32_t Group, const TImapCmdTaskDataList *L);
  void ClearLists();
  std::int32_t GroupNode(int Group) const { return Group == 0 ? fRunningRow : fQueuedRow; }

  QLabel *lbUserServer;
  QLabel *lbTransfer;
  TXTreeView *xtTasks;
  QTimer RefreshTimer;
  HWND fWnd = 0;
  TMailConnectionCentreTask *fTask = nullptr;
  TImapCmdTaskDataList *fRunningImapTasks = nullptr;
  TImapCmdTaskDataList *fQueuedImapTasks = nullptr;
  // The group rows (0: none yet), their titles as row data, and the texts
  // of every row by its data, made when the lists arrive.
  std::int32_t fRunningRow = 0;
  std::int32_t fQueuedRow = 0;
  TObject fRunningTitle, fQueuedTitle;
  std::unordered_map<const TObject *, TRowTexts> fTexts;
  friend class TImapMonitorColumns;
  std::int64_t fLastBytes = -1;
};

class TConnectMonitorWindow : public QDialog, public IConnectionCentreView {
  Q_OBJECT
public:
  // Attaches to the centre as its view (the centre is made when missing).
  explicit TConnectMonitorWindow(QWidget *Parent = nullptr);
  ~TConnectMonitorWindow() override;

  // Repaints the task's row; with UpdateWindow also fills the detail pane.
  // Nullptr empties the pane and the log.
  void UpdateTask(TMailConnectionCentreTask *T, bool UpdateWindow);
  void ShowCurrent();
  void SelectTask(TMailConnectionCentreTask *T);
  void SetDetails(bool On);
  bool Details() const;
  void DeleteTaskClick();
  void AbortAllClick();
  void KeepTaskClick();
  // Remembers the column widths and the layout.
  void SaveLayout();
  // Ctrl+Tab: the other page while the connection page exists; back on the
  // queue page the task list takes the focus.
  void SwitchPage();
  // What a point of the list's viewport hits (kCCHit...), with the row's task.
  int HitTest(const QPoint &ViewportPos, TMailConnectionCentreTask **Task = nullptr) const;
  // Where the keep marker of the task's row is, in viewport coordinates.
  QRect KeepMarkerRect(TMailConnectionCentreTask *T) const;
  // Sets or clears the task's keep mark and repaints its row.
  void ToggleKeep(TMailConnectionCentreTask *T);
  // The window made for the program-wide centre goes with the centre.
  void DeleteWithCentre() { fDeleteWithCentre = true; }

  // IConnectionCentreView
  void TaskListChanged() override;
  void TaskLeaving(TMailConnectionCentreTask *T) override;
  void LogLine(TObject *Sender, const std::u16string &S) override;
  void VisibilityChanged(bool Visible) override;
  void CentreGone() override;

  TXTreeView *TaskList() const { return xTasks; }
  // The listed tasks in their order, the selected one (none while the
  // focused row is not selected), and what a task's row shows in a column.
  std::vector<TMailConnectionCentreTask *> ListedTasks() const;
  TMailConnectionCentreTask *CurrentTask() const;
  std::u16string CellText(TMailConnectionCentreTask *T, int Col) const;
  QWidget *DetailPanel() const { return pnScroll; }
  TImapMonitorFrame *ImapFrame() const { return fImapFrame; }
  QLabel *ValueLabel(int I) const { return fValues[static_cast<std::size_t>(I)]; }
  QLabel *CaptionLabel(int I) const { return fCaptions[static_cast<std::size_t>(I)]; }
  QProgressBar *Bar() const { return pbBar; }
  QProgressBar *Gauge() const { return gProgress; }
  QLabel *SizeLabel() const { return lSize; }
  TPlainLogView *Log() const { return eLog; }
  QTabWidget *Book() const { return fBook; }
  QCheckBox *AutoDisconnectBox() const { return cbAutoDisconnect; }
  QPushButton *DeleteButton() const { return bDelete; }
  QPushButton *AbortButton() const { return bAbort; }
  QPushButton *DetailsButton() const { return bDetails; }
  QAction *DeleteAction() const { UpdateActions(); return mDelete; }
  QAction *KeepAction() const { UpdateActions(); return mKeep; }
  QAction *AbortAllAction() const { UpdateActions(); return mAbortAll; }
  QAction *NextPageAction() const { return mNextPage; }
  HWND MessageTarget() const { return fWnd; }

  // A row of the task list: its node, its task and what its cells show now.
  struct TTaskRow : TObject {
    std::int32_t Node = 0;
    TMailConnectionCentreTask *Task = nullptr;
    std::array<std::u16string, kCCColumnCount> Text;
    int Image = kCCImageReceive;
    bool Kept = false;
  };

protected:
  void closeEvent(QCloseEvent *Event) override;
  // A left press or double click on a keep marker toggles it before the list
  // sees it; a tool tip over a kept task's row says so.
  bool eventFilter(QObject *O, QEvent *E) override;

private:
  LRESULT HandleMessage(TWindowMessage &M);
  TTaskRow *RowOf(TMailConnectionCentreTask *T) const;
  void FillRow(TTaskRow &Row, TMailConnectionCentreTask *T);
  void FocusItem();
  void UpdateActions() const;
  void CalcPhones();

  QTabWidget *fBook;
  QSplitter *fSplitter;
  TXTreeView *xTasks;
  std::vector<std::unique_ptr<TTaskRow>> fRows;
  QWidget *pnScroll;
  std::array<QLabel *, 5> fCaptions{};
  std::array<QLabel *, 5> fValues{};
  QProgressBar *gProgress;
  QProgressBar *pbBar;
  QLabel *lSize;
  QLabel *lZero;
  QLabel *lLog;
  TPlainLogView *eLog;
  QWidget *pnBottom;
  QCheckBox *cbAutoDisconnect;
  QPushButton *bDelete, *bAbort, *bHide, *bDetails;
  QAction *mDelete, *mKeep, *mAbortAll, *mNextPage;
  TImapMonitorFrame *fImapFrame = nullptr;
  TConnectMonitor *fMonitor = nullptr;
  HWND fWnd = 0;
  std::int64_t LastSize = -1;
  bool fDeleteWithCentre = false;
};
