/*
 * Shows the centre's tasks as a list over a detail pane and passes the user's delete, abort and
 * keep actions back. TaskListChanged and TaskLeaving keep one fRows entry for a listed task, and
 * the tree's nodes point at these entries. FocusItem follows the selection: it tells the centre,
 * then fills the plain pane through UpdateTask or lays a TImapMonitorFrame over it. That frame
 * asks its task for lists once a second, gets them as messages and owns them from then on. Task
 * pointers are borrowed, so TaskLeaving has to run before a task is freed.
 */
#include "net/ui/connection_centre_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

#include "config/workplace_settings.h"
#include "foundation/report_except.h"
#include "foundation/ui/qt_canvas.h"
#include "imap/imap_account_task.h"
#include "imap/imap_cmd_tasks.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "msgformat/mail_text_helpers.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "net/ui/log_view.h"

namespace {

// Stands in for a width that is absent from the stored block or out of range. The position is the
// column's data index, shared with kColumnCaptions, TTaskRow::Text and the number given to
// GetWStr.
const int kDefaultWidths[kCCColumnCount] = {100, 60, 60, 60, 60, 60, 60, 60};
const char *const kColumnCaptions[kCCColumnCount] = {"Task",    "Progress", "Message", "Estimated",
                                                      "Elapsed", "Transfer", "KB/s",    "Entry"};
// In the order in which GetStatusW fills its five texts; UpdateTask pairs them by position.
const char *const kDetailCaptions[5] = {"Server:", "Status:", "Message:", "Transfer:", "Time:"};
// The block holds the count and up to 21 widths.
constexpr int kBlockSlots = 22;

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// Puts the value together byte by byte, lowest first, so the block reads alike on any byte order:
// 2C 01 00 00 gives 300. Slot must lie in 0 to 21, as 22 slots of 4 bytes fill the 88 bytes.
std::int32_t ReadInt(const std::array<std::uint8_t, 88> &B, int Slot) {
  const std::uint8_t *p = B.data() + Slot * 4;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// The counterpart of ReadInt, with the same slot range. The detour through an unsigned value keeps
// the bit pattern of a negative number, which ReadInt turns back into the same number.
void WriteInt(std::array<std::uint8_t, 88> &B, int Slot, std::int32_t V) {
  std::uint8_t *p = B.data() + Slot * 4;
  const auto u = static_cast<std::uint32_t>(V);
  p[0] = static_cast<std::uint8_t>(u);
  p[1] = static_cast<std::uint8_t>(u >> 8);
  p[2] = static_cast<std::uint8_t>(u >> 16);
  p[3] = static_cast<std::uint8_t>(u >> 24);
}

// Also the step between the two images of a row, so KeepMarkerRect and the drawing agree on where
// the marker is. The shapes below use fixed coordinates for 16 pixels and would not grow with it.
constexpr int kImageSize = 16;

// An arrow for a transfer direction: down into the box for receiving, up
// out of it for sending.
void DrawTransferImage(QPainter &P, bool Receive) {
  const QColor c = Receive ? QColor(0x2e, 0x7d, 0x32) : QColor(0x15, 0x65, 0xc0);
  P.setPen(QPen(QColor(0x55, 0x55, 0x55), 1));
  P.setBrush(Qt::NoBrush);
  // Coordinates on half pixels let the one pixel wide pen cover whole pixels, which keeps the box
  // sharp under antialiasing.
  P.drawRect(QRectF(2.5, 9.5, 11, 5));
  QPainterPath arrow;
  if (Receive) {
    arrow.moveTo(8, 12);
    arrow.lineTo(3.5, 6.5);
    arrow.lineTo(6.5, 6.5);
    arrow.lineTo(6.5, 1.5);
    arrow.lineTo(9.5, 1.5);
    arrow.lineTo(9.5, 6.5);
    arrow.lineTo(12.5, 6.5);
  } else {
    arrow.moveTo(8, 1);
    arrow.lineTo(12.5, 6);
    arrow.lineTo(9.5, 6);
    arrow.lineTo(9.5, 11.5);
    arrow.lineTo(6.5, 11.5);
    arrow.lineTo(6.5, 6);
    arrow.lineTo(3.5, 6);
  }
  arrow.closeSubpath();
  P.setPen(Qt::NoPen);
  P.setBrush(c);
  P.drawPath(arrow);
}

// A pin: hollow while the task leaves when it ends, filled once it is kept.
void DrawKeepImage(QPainter &P, bool Kept) {
  const QColor c = Kept ? QColor(0xc6, 0x28, 0x28) : QColor(0x90, 0x90, 0x90);
  P.setPen(QPen(c, 1.2));
  P.setBrush(Kept ? QBrush(c) : QBrush(Qt::NoBrush));
  P.drawEllipse(QRectF(4.5, 1.5, 7, 7));
  P.setPen(QPen(c, 1.6));
  P.drawLine(QPointF(8, 8.5), QPointF(8, 14.5));
}

}  // namespace

// An index outside the four known images gives a fully transparent picture, not a null one. It
// paints on a QPixmap, so the QGuiApplication has to exist first.
QPixmap CCWorkImage(int Index) {
  QPixmap pm(kImageSize, kImageSize);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  switch (Index) {
    case kCCImageReceive: DrawTransferImage(p, true); break;
    case kCCImageSend: DrawTransferImage(p, false); break;
    case kCCImageNotKept: DrawKeepImage(p, false); break;
    case kCCImageKept: DrawKeepImage(p, true); break;
    default: break;
  }
  return pm;
}

namespace {

// The work images as the list's canvas draws them, made once.
const TBitmap32 &WorkBitmap(int Index) {
  // Built on the first draw and not at program start, because CCWorkImage needs the application
  // object for its pixmaps.
  static const std::array<TBitmap32, 4> bitmaps = [] {
    std::array<TBitmap32, 4> b;
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = QImageToBitmap32(CCWorkImage(i).toImage());
    return b;
  }();
  // An index out of range takes the nearest end, so 7 draws image 3.
  return bitmaps[static_cast<std::size_t>(std::clamp(Index, 0, 3))];
}

// The task list's columns: the data index of a column is its position; a
// row's image area, two images wide, holds the task's image and its keep
// marker.
class TTaskColumns : public TXTVColumns {
public:
  std::u16string GetColumnName(std::int32_t AIndex) override {
    return AIndex >= 0 && AIndex < kCCColumnCount ? QObject::tr(kColumnCaptions[AIndex]).toStdU16String()
                                                   : std::u16string();
  }
  // Data that is null or of another type yields an empty text, as does an index outside the
  // columns. Text is assigned in both cases, so nothing is left over from an earlier cell.
  void GetItemText(std::int32_t, TObject *AData, std::u16string &Text, std::int32_t AIndex) override {
    const auto *row = dynamic_cast<const TConnectMonitorWindow::TTaskRow *>(AData);
    Text = row && AIndex >= 0 && AIndex < kCCColumnCount ? row->Text[static_cast<std::size_t>(AIndex)]
                                                          : std::u16string();
  }
  // Room for both images side by side: the task's image in the first 16 pixels, the keep marker in
  // the next 16. KeepMarkerRect counts on this order.
  int GetImageWidth(std::int32_t, TObject *) override { return kImageSize * 2; }
  void DrawItemImage(std::int32_t, TObject *AData, const TRect &, TXTVDrawState, const TRect &R,
                     TCanvas &Canvas) override {
    const auto *row = dynamic_cast<const TConnectMonitorWindow::TTaskRow *>(AData);
    if (!row) return;
    // Centres the images in the row: with a height of 20 they start 2 pixels below the top.
    const int y = R.Top + (R.Height() - kImageSize) / 2;
    // Whatever is not the send image is drawn as receiving, so an unexpected icon index still
    // shows an arrow.
    Canvas.DrawBitmap(R.Left, y, WorkBitmap(row->Image == kCCImageSend ? kCCImageSend : kCCImageReceive), 255);
    Canvas.DrawBitmap(R.Left + kImageSize, y, WorkBitmap(row->Kept ? kCCImageKept : kCCImageNotKept), 255);
  }
};

}  // namespace

// Works for a block of any content. With a count of 3 and the widths 120, 0 and 20000 the result
// starts 120, 60, 60: the first is taken, the other two are out of range, and the columns after
// them have no stored width and get their defaults.
std::array<int, kCCColumnCount> ReadCCColumnWidths() {
  std::array<int, kCCColumnCount> r{};
  const auto &block = WorkplaceSettings().CCColumns;
  // A count from a damaged block could lead ReadInt past the end; the limit of 21 keeps i + 1
  // within the last slot.
  const std::int32_t count = std::clamp(ReadInt(block, 0), 0, kBlockSlots - 1);
  for (int i = 0; i < kCCColumnCount; ++i) {
    const std::int32_t w = i < count ? ReadInt(block, i + 1) : 0;
    // A stored width that cannot be a column's keeps the default.
    r[static_cast<std::size_t>(i)] = i < count && w > 0 && w < 10000 ? w : kDefaultWidths[i];
  }
  return r;
}

// Writes the count 8 and slots 1 to 8. The slots after them keep what they held, and the count
// tells ReadCCColumnWidths to ignore them.
void StoreCCColumnWidths(const std::array<int, kCCColumnCount> &Widths) {
  auto &block = WorkplaceSettings().CCColumns;
  WriteInt(block, 0, kCCColumnCount);
  for (int i = 0; i < kCCColumnCount; ++i) WriteInt(block, i + 1, Widths[static_cast<std::size_t>(i)]);
}

// ---- The IMAP monitor frame

namespace {

// The values index TRowTexts::Text, kImapMonitorCaptions and the widths in the frame's
// constructor, so a new column has to be added in the same place in all of them.
enum TImapMonitorColumn { imcTask, imcTime, imcState, imcPercent, imcEstimated, imcPriority, imcFolder };

const char *const kImapMonitorCaptions[7] = {"Task", "Time", "State", "%", "Estimated", "Priority", "Folder"};

}  // namespace

// The IMAP monitor's columns: the data index of a column is its position;
// a group's row shows its title in bold across the row.
class TImapMonitorColumns : public TXTVColumns {
public:
  explicit TImapMonitorColumns(const TImapMonitorFrame &AFrame) : fFrame(AFrame) {}
  std::u16string GetColumnName(std::int32_t AIndex) override {
    return AIndex >= 0 && AIndex < 7 ? QObject::tr(kImapMonitorCaptions[AIndex]).toStdU16String() : std::u16string();
  }
  void GetItemText(std::int32_t, TObject *AData, std::u16string &Text, std::int32_t AIndex) override {
    const TImapMonitorFrame::TRowTexts *row = RowOf(AData);
    Text = row && AIndex >= 0 && AIndex < 7 ? row->Text[static_cast<std::size_t>(AIndex)] : std::u16string();
  }
  // Sets or clears the bold bit for every row, so a task's row does not depend on the font that
  // the canvas had before, such as a group title's.
  void SetupCanvas(std::int32_t, TObject *AData, TXTVDrawState, TCanvas &Canvas) override {
    TCanvasFont font = Canvas.Font();
    const TImapMonitorFrame::TRowTexts *row = RowOf(AData);
    if (row && row->Group)
      font.Style |= cfsBold;
    else
      font.Style &= ~static_cast<std::uint32_t>(cfsBold);
    Canvas.SetFont(font);
  }
  // Paints the text of column 0 over the whole row; SetTask marks the two group rows as full rows
  // for this.
  void DrawRow(std::int32_t ANode, TObject *AData, const TRect &ScreenR, TXTVDrawState State, const TRect &R,
               TCanvas &Canvas) override {
    DrawIndexText(ANode, AData, ScreenR, State, R, Canvas, 0);
  }

private:
  const TImapMonitorFrame &fFrame;
  // The key is the address of the node's data: a list entry for a task's row, fRunningTitle or
  // fQueuedTitle for a group. A node without an entry in the map shows empty cells, so the texts
  // must be replaced together with the nodes.
  const TImapMonitorFrame::TRowTexts *RowOf(const TObject *AData) const {
    auto it = fFrame.fTexts.find(AData);
    return it == fFrame.fTexts.end() ? nullptr : &it->second;
  }
};

TImapMonitorFrame::TImapMonitorFrame(QWidget *Parent) : QWidget(Parent) {
  auto *grid = new QGridLayout(this);
  QFont bold = font();
  bold.setBold(true);
  auto *c1 = new QLabel(tr("User / Server:"), this);
  auto *c2 = new QLabel(tr("Transferred:"), this);
  c1->setFont(bold);
  c2->setFont(bold);
  lbUserServer = new QLabel(tr("(none)"), this);
  lbTransfer = new QLabel(tr("0K bytes"), this);
  grid->addWidget(c1, 0, 0);
  grid->addWidget(lbUserServer, 0, 1);
  grid->addWidget(c2, 1, 0);
  grid->addWidget(lbTransfer, 1, 1);
  xtTasks = new TXTreeView(this);
  xtTasks->SetColumns(std::make_unique<TImapMonitorColumns>(*this));
  xtTasks->Core().SetShowHeader(true);
  // The rows keep the order of the task's lists, so a click on a header must not sort them.
  xtTasks->Core().SetOptions(xtTasks->Core().Options() & ~(xtoHeaderClickSort | xtoMultiSort));
  const int widths[] = {150, 60, 150, 50, 50, 50, 100};
  for (int i = 0; i < 7; ++i) xtTasks->Columns().Add(i, widths[i]);
  grid->addWidget(xtTasks, 2, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(2, 1);
  // The task's answers come to this target as messages. The timer is only set up here; SetTask
  // starts and stops it.
  fWnd = AllocateMessageTarget([this](TWindowMessage &M) { return HandleMessage(M); });
  RefreshTimer.setInterval(1000);
  connect(&RefreshTimer, &QTimer::timeout, this, [this] { UpdateTask(); });
}

// The timer and the message target go first, so that no tick or late answer reaches the frame
// while ClearLists takes its data apart.
TImapMonitorFrame::~TImapMonitorFrame() {
  RefreshTimer.stop();
  DeallocateMessageTarget(fWnd);
  ClearLists();
}

// Counts the group's direct children, and gives 0 while no task is set and the group rows do not
// exist.
int TImapMonitorFrame::GroupCount(int Group) const {
  int n = 0;
  if (GroupNode(Group) > 0)
    for (std::int32_t c = xtTasks->Nodes().FirstChild(GroupNode(Group)); c > 0; c = xtTasks->Nodes().NextTo(c)) ++n;
  return n;
}

// A negative Row means the group's own title row. Otherwise it takes the first child and steps on,
// so Row 2 is the first child and two steps more. Running past the last row ends at node 0 and
// gives an empty text.
std::u16string TImapMonitorFrame::CellText(int Group, int Row, int Col) const {
  std::int32_t node = GroupNode(Group);
  if (node > 0 && Row >= 0) node = xtTasks->Nodes().FirstChild(node);
  for (int i = 0; node > 0 && i < Row; ++i) node = xtTasks->Nodes().NextTo(node);
  auto it = node > 0 ? fTexts.find(xtTasks->Nodes().GetData(node)) : fTexts.end();
  return it == fTexts.end() || Col < 0 || Col >= 7 ? std::u16string() : it->second.Text[static_cast<std::size_t>(Col)];
}

// The nodes go before the texts and lists, because they point at the entries that are released
// here. Safe to call twice: the second time there are no nodes and the list pointers are null.
void TImapMonitorFrame::ClearLists() {
  xtTasks->Nodes().Clear();
  fTexts.clear();
  // Row numbers of 0 make the next SetTask build the two groups again.
  fRunningRow = fQueuedRow = 0;
  ReleaseCmdTaskDataList(fRunningImapTasks);
  ReleaseCmdTaskDataList(fQueuedImapTasks);
  // Null lists also tell TakeLists that no task is shown, so it releases an answer that is still
  // on its way.
  fRunningImapTasks = fQueuedImapTasks = nullptr;
}

// Null empties the frame and stops the polling; another task fills the header and asks for its
// lists at once. Changing straight from one task to the next keeps the groups, and the old rows
// stay until TakeLists gets the new lists.
void TImapMonitorFrame::SetTask(TMailConnectionCentreTask *T) {
  if (T == fTask) return;
  fTask = T;
  // No byte count is -1, so UpdateTask writes the label even when the new task has transferred 0
  // bytes.
  fLastBytes = -1;
  if (!T) {
    lbUserServer->clear();
    lbTransfer->clear();
    ClearLists();
    RefreshTimer.stop();
    return;
  }
  std::u16string userServer;
  if (TUser *u = T->FUser) {
    TAccountSettings s(*u);
    userServer = s.GetReceiveUser() + u" / " + s.GetReceiveHost();
  }
  lbUserServer->setText(Q(userServer));
  // The groups and their empty lists are made together, so a positive fRunningRow means that both
  // lists exist.
  if (fRunningRow <= 0) {
    fTexts[&fRunningTitle] = TRowTexts{{tr("Running tasks").toStdU16String()}, true};
    fTexts[&fQueuedTitle] = TRowTexts{{tr("Queued tasks").toStdU16String()}, true};
    fRunningRow = xtTasks->Nodes().Add(0, &fRunningTitle);
    fQueuedRow = xtTasks->Nodes().Add(0, &fQueuedTitle);
    for (std::int32_t row : {fRunningRow, fQueuedRow}) {
      xtTasks->Nodes().SetFullRow(row, true);
      xtTasks->Nodes().SetExpanded(row, true);
    }
    fRunningImapTasks = new TImapCmdTaskDataList();
    fQueuedImapTasks = new TImapCmdTaskDataList();
  }
  // Asks now, as the timer's first tick is a second away.
  UpdateTask();
  RefreshTimer.start();
}

// Must run while the task is still alive: the next timer tick would otherwise use the freed
// pointer.
void TImapMonitorFrame::TaskReleased(TMailConnectionCentreTask *T) {
  if (T == fTask) SetTask(nullptr);
}

// Refreshes the byte count and requests new lists. They are not returned here but come back to
// fWnd as WM_IMAP_TASK_DATA. No task, or one of another class, makes the cast null and nothing
// happens.
void TImapMonitorFrame::UpdateTask() {
  auto *imap = dynamic_cast<TImapConnectionCentreMailTask *>(fTask);
  if (!imap) return;
  const std::int64_t bytes = imap->BytesTransferred();
  if (bytes != fLastBytes) {
    fLastBytes = bytes;
    lbTransfer->setText(Q(FormatByteSize(bytes)));
  }
  imap->GetTaskData(fWnd);
}

void TImapMonitorFrame::FillGroup(std::int32_t Group, const TImapCmdTaskDataList *L) {
  // The group's rows carry the new list's entries, each with its texts made now.
  std::vector<TObject *> items;
  if (L)
    for (TImapCmdTaskData *d : L->Items) {
      items.push_back(d);
      TRowTexts &row = fTexts[d];
      row = TRowTexts{};
      try {
        row.Text[imcTask] = d->TaskName();
        const std::int32_t code = d->StatusCode();
        // A finished task or one without a start tick leaves the time cell empty.
        if (code != TImapCmdTaskData::kFinished && d->StartTick() != 0) {
          const std::uint32_t secs =
              TickCountDiff(d->StartTick(), static_cast<std::uint32_t>(GetTickCount64())) / 1000;
          // Minutes without padding and seconds with two digits: 125 seconds become 2:05.
          row.Text[imcTime] = QString::asprintf("%u:%2.2u", secs / 60, secs % 60).toStdU16String();
        }
        row.Text[imcState] = ImapCmdTaskStatusText(code, d->StatusStr());
        row.Text[imcPriority] = QString::number(d->Priority()).toStdU16String();
        if (TMailFolder *f = d->xFolder()) row.Text[imcFolder] = f->FullDisplayName();
        // Fetches new lists without waiting for the timer, so a finished entry does not stand for
        // up to a second. It is posted, not called, so that the request starts after this fill is
        // done.
        if (code == TImapCmdTaskData::kFinished) PostMessage(fWnd, WM_IMAP_MONITOR_REFRESH, 0, 0);
      } catch (const std::exception &) {
        // A row whose texts cannot be made stays empty.
      }
    }
  TXTIntegerArray nodes;
  xtTasks->Nodes().SetBranch(Group, items, nodes);
  xtTasks->viewport()->update();
}

// Takes over both lists, whichever way it ends. When SetTask(nullptr) came before the answer there
// are no groups to fill, and the lists are released right away.
void TImapMonitorFrame::TakeLists(TImapCmdTaskDataList *Running, TImapCmdTaskDataList *Queued) {
  if (!fRunningImapTasks || fRunningRow <= 0) {
    ReleaseCmdTaskDataList(Running);
    ReleaseCmdTaskDataList(Queued);
    return;
  }
  // The texts of the old lists' entries go with them.
  for (const TImapCmdTaskDataList *l : {fRunningImapTasks, fQueuedImapTasks})
    for (const TImapCmdTaskData *d : l->Items) fTexts.erase(d);
  ReleaseCmdTaskDataList(fRunningImapTasks);
  ReleaseCmdTaskDataList(fQueuedImapTasks);
  // A null list becomes an empty one, since the loop over the old entries reads both lists without
  // a test.
  fRunningImapTasks = Running ? Running : new TImapCmdTaskDataList();
  fQueuedImapTasks = Queued ? Queued : new TImapCmdTaskDataList();
  FillGroup(fRunningRow, fRunningImapTasks);
  FillGroup(fQueuedRow, fQueuedImapTasks);
}

// WM_IMAP_TASK_DATA brings the lists that UpdateTask asked for; WM_IMAP_MONITOR_REFRESH is what
// FillGroup posts for a finished entry.
LRESULT TImapMonitorFrame::HandleMessage(TWindowMessage &M) {
  if (M.Msg == WM_IMAP_TASK_DATA) {
    auto [running, queued] = TakeImapTaskDataLists(M);
    TakeLists(running, queued);
  }
  else if (M.Msg == WM_IMAP_MONITOR_REFRESH)
    UpdateTask();
  return 0;
}

// ---- The window

TConnectMonitorWindow::TConnectMonitorWindow(QWidget *Parent) : QDialog(Parent) {
  setWindowTitle(tr("Connection Centre"));
  auto *top = new QVBoxLayout(this);
  fBook = new QTabWidget(this);
  top->addWidget(fBook, 1);

  // Queue page: the task list over the detail pane.
  auto *queue = new QWidget(fBook);
  auto *queueLayout = new QVBoxLayout(queue);
  queueLayout->setContentsMargins(0, 0, 0, 0);
  fSplitter = new QSplitter(Qt::Vertical, queue);
  fSplitter->setHandleWidth(3);
  fSplitter->setChildrenCollapsible(false);
  queueLayout->addWidget(fSplitter);
  // The splitter stacks its children in the order they are made, so the list is on top and its
  // height comes first in setSizes.
  xTasks = new TXTreeView(fSplitter);
  xTasks->SetColumns(std::make_unique<TTaskColumns>());
  xTasks->Core().SetShowHeader(true);
  xTasks->Core().SetOptions(xTasks->Core().Options() &
                            ~(xtoMultiSelect | xtoDrawTreeLines | xtoDrawTreeBoxes | xtoHeaderClickSort | xtoMultiSort));
  xTasks->Nodes().SetMultiSelect(false);
  xTasks->setContextMenuPolicy(Qt::ActionsContextMenu);
  const auto widths = ReadCCColumnWidths();
  // Adding the columns in data order lets SaveLayout find a column's slot again through GetIndex,
  // even when its position has changed.
  for (int i = 0; i < kCCColumnCount; ++i) xTasks->Columns().Add(i, widths[static_cast<std::size_t>(i)]);
  // Mouse presses and tooltips over the rows go to the viewport and not to the tree widget, so the
  // filter sits there.
  xTasks->viewport()->installEventFilter(this);
  xTasks->setMinimumHeight(20);

  pnScroll = new QWidget(fSplitter);
  pnScroll->setMinimumHeight(20);
  auto *detail = new QGridLayout(pnScroll);
  for (int i = 0; i < 5; ++i) {
    fCaptions[static_cast<std::size_t>(i)] = new QLabel(tr(kDetailCaptions[i]), pnScroll);
    fValues[static_cast<std::size_t>(i)] = new QLabel(pnScroll);
    detail->addWidget(fCaptions[static_cast<std::size_t>(i)], i, 0);
    detail->addWidget(fValues[static_cast<std::size_t>(i)], i, 1, 1, 2);
  }
  gProgress = new QProgressBar(pnScroll);
  gProgress->setTextVisible(false);
  pbBar = new QProgressBar(pnScroll);
  pbBar->setTextVisible(false);
  lZero = new QLabel(QStringLiteral("0"), pnScroll);
  lSize = new QLabel(QStringLiteral("0"), pnScroll);
  lSize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  detail->addWidget(gProgress, 5, 0, 1, 3);
  detail->addWidget(pbBar, 6, 0, 1, 3);
  detail->addWidget(lZero, 7, 0);
  detail->addWidget(lSize, 7, 2);
  lLog = new QLabel(tr("Log:"), pnScroll);
  eLog = new TPlainLogView(pnScroll);
  // A check run while the centre is hidden logs a line per message.
  eLog->SetHoldWhileHidden(true);
  // The selected task keeps its own log: a hidden pane reads it from there
  // when it shows instead of keeping the lines twice.
  eLog->SetHiddenSource([this] {
    TMailConnectionCentreTask *T = CurrentTask();
    return T && !T->IsIMAP() ? T->fLogW.Lines() : std::vector<std::u16string>();
  });
  detail->addWidget(lLog, 8, 0, 1, 3);
  detail->addWidget(eLog, 9, 0, 1, 3);
  detail->setColumnStretch(1, 1);
  detail->setRowStretch(9, 1);
  fBook->addTab(queue, tr("Queue"));

  // Connection page: only with dial-up in use anywhere.
  auto *connection = new QWidget(fBook);
  auto *connLayout = new QVBoxLayout(connection);
  connLayout->addWidget(new QLabel(tr("Status"), connection));
  connLayout->addWidget(new QCheckBox(tr("Do not show error messages, just keep retrying"), connection));
  connLayout->addStretch(1);
  fBook->addTab(connection, tr("Connection"));

  pnBottom = new QWidget(this);
  auto *bottom = new QHBoxLayout(pnBottom);
  bottom->setContentsMargins(0, 0, 0, 0);
  cbAutoDisconnect = new QCheckBox(tr("Disconnect automatically when session(s) finish"), pnBottom);
  bottom->addWidget(cbAutoDisconnect);
  top->addWidget(pnBottom);

  auto *buttons = new QHBoxLayout();
  bDelete = new QPushButton(tr("&Delete task"), this);
  bAbort = new QPushButton(tr("&Abort all"), this);
  bHide = new QPushButton(tr("&Hide"), this);
  bDetails = new QPushButton(tr("D&etails"), this);
  bDetails->setCheckable(true);
  // Checked before toggled is connected, so SetDetails does not run while the window is being
  // built.
  bDetails->setChecked(true);
  for (auto *b : {bDelete, bAbort, bHide}) buttons->addWidget(b, 1);
  buttons->addWidget(bDetails, 1);
  top->addLayout(buttons);

  mDelete = new QAction(tr("&Delete task"), this);
  mDelete->setShortcut(QKeySequence::Delete);
  mKeep = new QAction(tr("&Keep task"), this);
  mKeep->setCheckable(true);
  mKeep->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
  auto *separator = new QAction(this);
  separator->setSeparator(true);
  mAbortAll = new QAction(tr("&Abort all"), this);
  xTasks->addActions({mDelete, mKeep, separator, mAbortAll});
  mNextPage = new QAction(this);
  mNextPage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab));
  // Ctrl+Tab has to work wherever the focus is in the window, so the action belongs to the window
  // and not to the list.
  mNextPage->setShortcutContext(Qt::WindowShortcut);
  addAction(mNextPage);
  connect(mNextPage, &QAction::triggered, this, [this] { SwitchPage(); });

  // Wraps a click handler so that an exception ends in a message box. Qt does not support
  // exceptions that leave a slot.
  auto guarded = [this](auto F) {
    return [this, F] {
      try {
        (this->*F)();
      } catch (const std::exception &e) {
        QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
      }
    };
  };
  connect(bDelete, &QPushButton::clicked, this, guarded(&TConnectMonitorWindow::DeleteTaskClick));
  connect(mDelete, &QAction::triggered, this, guarded(&TConnectMonitorWindow::DeleteTaskClick));
  connect(bAbort, &QPushButton::clicked, this, guarded(&TConnectMonitorWindow::AbortAllClick));
  connect(mAbortAll, &QAction::triggered, this, guarded(&TConnectMonitorWindow::AbortAllClick));
  connect(mKeep, &QAction::triggered, this, guarded(&TConnectMonitorWindow::KeepTaskClick));
  connect(bHide, &QPushButton::clicked, this, [this] { close(); });
  connect(bDetails, &QPushButton::toggled, this, [this](bool On) { SetDetails(On); });
  // The focused row settles 50 ms after the last move of the focus.
  xTasks->OnFocusItem = [this](TXTreeView *, TObject *) { FocusItem(); };
  // The window can outlive the centre, and CentreGone then leaves fMonitor null.
  connect(cbAutoDisconnect, &QCheckBox::toggled, this, [this](bool On) {
    if (fMonitor) fMonitor->SetAutoDisconnect(On);
  });

  fWnd = AllocateMessageTarget([this](TWindowMessage &M) { return HandleMessage(M); });
  fMonitor = CreateConnectMonitor();
  // From here on the centre calls this window; the destructor takes the registration back.
  fMonitor->SetView(this);
  cbAutoDisconnect->setChecked(fMonitor->AutoDisconnect());

  CalcPhones();
  const TWorkplaceSettings &G = WorkplaceSettings();
  resize(560, 420);
  // Splits about 400 pixels: a stored list height of 150 gives 150 and 250, while 390 gives 390
  // and the minimum of 20. A stored height of 20 or less leaves the splitter's own division.
  if (G.RASTaskHeight > 20) fSplitter->setSizes({G.RASTaskHeight, std::max(20, 400 - G.RASTaskHeight)});
  if (!G.RasDetails) {
    // With signals on, unchecking would run SetDetails, which shrinks the window and overwrites
    // the stored detail height.
    bDetails->blockSignals(true);
    bDetails->setChecked(false);
    bDetails->blockSignals(false);
    pnScroll->hide();
  }
  UpdateTask(nullptr, true);
  lLog->hide();
  eLog->hide();
  // Lists the tasks that were queued before the window existed.
  TaskListChanged();
  // A centre that already decided to show its window shows it now.
  if (fMonitor->Visible()) VisibilityChanged(true);
}

// Withdraws only its own registration, since another window may be the centre's view by now. After
// CentreGone there is no centre left to tell.
TConnectMonitorWindow::~TConnectMonitorWindow() {
  if (fMonitor && fMonitor->View() == this) fMonitor->SetView(nullptr);
  DeallocateMessageTarget(fWnd);
}

void TConnectMonitorWindow::CalcPhones() {
  // The neutral dial-up layer reports no dial-up use: no page tabs and no
  // automatic hang-up box.
  fBook->setTabBarAutoHide(true);
  if (fBook->count() > 1) {
    QWidget *page = fBook->widget(1);
    // removeTab takes the page out of the book without deleting it. With one page left the tab bar
    // hides itself.
    fBook->removeTab(1);
    page->hide();
  }
  if (!pnBottom->isHidden()) pnBottom->hide();
  fBook->setCurrentIndex(0);
  xTasks->setFocus();
}

// Compares addresses without touching the task, so SelectTask can pass a pointer that came with a
// message: if the task has left the list, the result is null.
TConnectMonitorWindow::TTaskRow *TConnectMonitorWindow::RowOf(TMailConnectionCentreTask *T) const {
  if (!T) return nullptr;
  for (const auto &row : fRows)
    if (row->Task == T) return row.get();
  return nullptr;
}

// In the order of the rows on the screen, which need not be that of fRows.
std::vector<TMailConnectionCentreTask *> TConnectMonitorWindow::ListedTasks() const {
  std::vector<TMailConnectionCentreTask *> out;
  TXTVNodes &n = xTasks->Nodes();
  for (std::int32_t r = 0; r < n.VisibleCount(); ++r)
    if (auto *row = dynamic_cast<TTaskRow *>(n.GetData(n.GetVisibleItem(r)))) out.push_back(row->Task);
  return out;
}

TMailConnectionCentreTask *TConnectMonitorWindow::CurrentTask() const {
  // The focused row counts only while it is selected.
  TXTVNodes &n = xTasks->Nodes();
  const std::int32_t focused = n.SelectedItem();
  if (!n.GetValid(focused) || !n.GetSelected(focused)) return nullptr;
  auto *row = dynamic_cast<TTaskRow *>(n.GetData(focused));
  return row ? row->Task : nullptr;
}

std::u16string TConnectMonitorWindow::CellText(TMailConnectionCentreTask *T, int Col) const {
  const TTaskRow *row = RowOf(T);
  return row && Col >= 0 && Col < kCCColumnCount ? row->Text[static_cast<std::size_t>(Col)] : std::u16string();
}

// Row.Node has to be set before the call, as it decides which part of the list is repainted. An
// empty rectangle means there is nothing on the screen to renew.
void TConnectMonitorWindow::FillRow(TTaskRow &Row, TMailConnectionCentreTask *T) {
  for (int i = 0; i < kCCColumnCount; ++i) Row.Text[static_cast<std::size_t>(i)] = T->GetWStr(i);
  // The keep marker: a parked task stays in the queue after it ended.
  Row.Image = T->IconIndex();
  Row.Kept = T->Parked;
  if (const TRect r = xTasks->Core().ItemCellScreenRect(Row.Node, -1); !r.IsEmpty())
    xTasks->viewport()->update(QRect(r.Left, r.Top, r.Width(), r.Height()));
}

// Adds rows for new tasks and refreshes the known ones. It removes none; that is TaskLeaving's
// part.
void TConnectMonitorWindow::TaskListChanged() {
  if (!fMonitor) return;
  for (TMailConnectionCentreTask *T : fMonitor->RequestQueue()) {
    TTaskRow *row = RowOf(T);
    if (!row) {
      // Rows are held by pointer because the tree keeps their addresses, which must not move when
      // fRows grows.
      fRows.push_back(std::make_unique<TTaskRow>());
      row = fRows.back().get();
      row->Task = T;
      row->Node = xTasks->Nodes().Add(0, row);
    }
    FillRow(*row, T);
  }
  // With no current row yet, the list takes over the centre's selection; a choice the user has
  // made stays.
  if (!CurrentTask() && fMonitor->Selected())
    if (TTaskRow *row = RowOf(fMonitor->Selected())) xTasks->Nodes().MoveTo(row->Node);
  if (TMailConnectionCentreTask *sel = CurrentTask()) UpdateTask(sel, true);
  UpdateActions();
}

// The IMAP frame lets go of the task even when the list has no row for it, because its timer uses
// the pointer.
void TConnectMonitorWindow::TaskLeaving(TMailConnectionCentreTask *T) {
  if (fImapFrame) fImapFrame->TaskReleased(T);
  TTaskRow *row = RowOf(T);
  if (!row) return;
  // Asked before the node is deleted, as CurrentTask reads the task from the selected node.
  const bool wasCurrent = CurrentTask() == T;
  // The node goes before the row it points at is freed.
  xTasks->Nodes().Delete(row->Node);
  std::erase_if(fRows, [row](const std::unique_ptr<TTaskRow> &R) { return R.get() == row; });
  if (wasCurrent) {
    if (!fRows.empty())
      xTasks->Nodes().MoveTo(xTasks->Nodes().GetVisibleItem(0));
    else
      xTasks->Nodes().UnselectAll();
    // Called directly, since the list's own notice comes later and the pane and the centre's
    // selection would still name the leaving task until then.
    FocusItem();
  }
  UpdateActions();
}

// Lines of other tasks are not shown; FocusItem loads a task's log from fLogW when it is selected.
// The test for null matters because CurrentTask is null when nothing is selected.
void TConnectMonitorWindow::LogLine(TObject *Sender, const std::u16string &S) {
  if (Sender && Sender == CurrentTask()) eLog->AppendLine(S);
}

void TConnectMonitorWindow::VisibilityChanged(bool Visible) {
  if (Visible)
    show();
  else
    hide();
}

// Drops everything that points into the centre: the frame's task, then the nodes, then the rows
// they refer to.
void TConnectMonitorWindow::CentreGone() {
  if (fImapFrame) fImapFrame->SetTask(nullptr);
  xTasks->Nodes().Clear();
  fRows.clear();
  // Cleared before the delete, so the destructor does not call the centre that is going away.
  fMonitor = nullptr;
  // Must stay the last statement, because no member may be used after it.
  if (fDeleteWithCentre) delete this;
}

void TConnectMonitorWindow::SelectTask(TMailConnectionCentreTask *T) {
  TTaskRow *row = RowOf(T);
  if (!row) return;
  // The window follows at once; the list's own focus notice comes again later.
  if (CurrentTask() != T) xTasks->Nodes().MoveTo(row->Node);
  FocusItem();
}

// Brings the centre's selection, the pane and the buttons in line with the current row. An IMAP
// task gets the monitor frame; another task, or none, gets the plain labels back.
void TConnectMonitorWindow::FocusItem() {
  TMailConnectionCentreTask *T = CurrentTask();
  if (fMonitor) fMonitor->Select(T);
  const bool imap = T && T->IsIMAP();
  if (imap) {
    if (!fImapFrame) {
      fImapFrame = new TImapMonitorFrame(pnScroll);
      // Spans the 10 rows and 3 columns of the detail grid, the same cells as the plain widgets,
      // so one of the two sets has to be hidden.
      static_cast<QGridLayout *>(pnScroll->layout())->addWidget(fImapFrame, 0, 0, 10, 3);
    }
    for (QObject *o : pnScroll->children())
      if (auto *w = qobject_cast<QWidget *>(o); w && w != fImapFrame) w->setVisible(false);
    fImapFrame->SetTask(T);
    fImapFrame->show();
  } else if (fImapFrame && !fImapFrame->isHidden()) {
    // Setting no task stops the frame's timer and releases its lists, so a hidden frame does not
    // go on polling.
    fImapFrame->SetTask(nullptr);
    fImapFrame->hide();
    for (int i = 0; i < 5; ++i) fCaptions[static_cast<std::size_t>(i)]->setVisible(true);
  }
  UpdateTask(T, true);
  // Loaded after UpdateTask, which shows or hides the log and clears it when there is no task.
  if (T && !imap) eLog->SetLines(T->fLogW.Lines());
  UpdateActions();
}

// Refreshes the task's row, and with UpdateWindow the pane as well. T should then be the current
// task, or null to empty the pane, since the texts are shown without comparing it with the
// selection.
void TConnectMonitorWindow::UpdateTask(TMailConnectionCentreTask *T, bool UpdateWindow) {
  if (T) {
    if (TTaskRow *row = RowOf(T)) FillRow(*row, T);
  }
  if (!UpdateWindow) return;
  // While the monitor frame covers the pane, the plain labels stay untouched; showing them here
  // would put them under or over the frame.
  if (T && T == CurrentTask() && T->IsIMAP() && fImapFrame && !fImapFrame->isHidden()) {
    if (fImapFrame->Task() != T)
      fImapFrame->SetTask(T);
    else
      fImapFrame->UpdateTask();
    return;
  }
  std::array<std::u16string, 5> texts;
  if (T)
    T->GetStatusW(texts[0], texts[1], texts[2], texts[3], texts[4]);
  else
    eLog->ClearLog();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    fValues[i]->setText(Q(texts[i]));
    fCaptions[i]->setVisible(!texts[i].empty());
    fValues[i]->setVisible(!texts[i].empty());
  }
  std::int64_t totalSize = 0, curSize = 0, totalXfer = 0, curXfer = 0;
  // A false result, or no task, hides the bars, the sizes and the log together.
  if (T && T->GetProgress(totalSize, curSize, totalXfer, curXfer)) {
    for (QWidget *w : {static_cast<QWidget *>(pbBar), static_cast<QWidget *>(gProgress),
                       static_cast<QWidget *>(lSize), static_cast<QWidget *>(lZero)})
      w->setVisible(true);
    // The bar works in 14 bits: both values shift down together.
    std::int64_t size = std::max<std::int64_t>(curSize, 0), xfer = std::max<std::int64_t>(curXfer, 0);
    // A size of 100000 with 25000 transferred is halved three times to 12500 and 3125, so the bar
    // still stands at a quarter.
    while (std::max(size, xfer) >= (1 << 14)) {
      size >>= 1;
      xfer >>= 1;
    }
    if (curSize != LastSize) {
      LastSize = curSize;
      pbBar->setMaximum(static_cast<int>(size));
      lSize->setText(QLocale().toString(static_cast<qlonglong>(curSize)) + tr(" bytes"));
    }
    // QProgressBar ignores a value above its maximum, which would leave the bar at its old place;
    // the limit shows it full.
    pbBar->setValue(static_cast<int>(std::min<std::int64_t>(xfer, pbBar->maximum())));
    // The gauge shows totals; QProgressBar takes int, so both scale alike.
    std::int64_t gMax = std::max<std::int64_t>(totalSize, 0), gPos = std::max<std::int64_t>(totalXfer, 0);
    // A total of 3000000000 is halved twice to 750000000, which fits an int. A total of 0 gives
    // the range 0 to 0, which QProgressBar draws as a busy bar.
    while (std::max(gMax, gPos) > 0x3fffffff) {
      gMax >>= 1;
      gPos >>= 1;
    }
    gProgress->setMaximum(static_cast<int>(gMax));
    gProgress->setValue(static_cast<int>(std::min(gPos, gMax)));
    // The log shows only for a task with an account whose OKPassword is true.
    const bool log = T->FUser && T->FUser->OKPassword();
    lLog->setVisible(log);
    eLog->setVisible(log);
  } else {
    for (QWidget *w : {static_cast<QWidget *>(pbBar), static_cast<QWidget *>(gProgress),
                       static_cast<QWidget *>(lSize), static_cast<QWidget *>(lZero), static_cast<QWidget *>(lLog),
                       static_cast<QWidget *>(eLog)})
      w->setVisible(false);
  }
}

void TConnectMonitorWindow::ShowCurrent() { UpdateTask(CurrentTask(), true); }

// bDelete follows the page and not the selection, so DeleteTaskClick has to cope with no current
// task.
void TConnectMonitorWindow::UpdateActions() const {
  TMailConnectionCentreTask *T = CurrentTask();
  mDelete->setEnabled(T != nullptr);
  mKeep->setEnabled(T != nullptr);
  // setChecked does not emit triggered, so this cannot run KeepTaskClick again.
  mKeep->setChecked(T && T->Parked);
  mAbortAll->setEnabled(fMonitor && !fMonitor->RequestQueue().empty());
  bDelete->setEnabled(fBook->currentIndex() == 0);
}

void TConnectMonitorWindow::DeleteTaskClick() {
  TMailConnectionCentreTask *T = CurrentTask();
  if (!T || !fMonitor) return;
  // With a single task in the queue, deleting it is the same as aborting all, and the centre is
  // asked for that.
  if (fMonitor->RequestQueue().size() < 2)
    fMonitor->DisconnectAllTasksHarsh();
  else
    fMonitor->DisconnectTask(mtdHarsh, T);
  UpdateActions();
}

void TConnectMonitorWindow::AbortAllClick() {
  if (fMonitor) fMonitor->DisconnectAllTasksHarsh();
  UpdateActions();
}

// Qt has already flipped the action's check mark; ToggleKeep ends in UpdateActions, which sets it
// from Parked again.
void TConnectMonitorWindow::KeepTaskClick() { ToggleKeep(CurrentTask()); }

void TConnectMonitorWindow::ToggleKeep(TMailConnectionCentreTask *T) {
  if (!T) return;
  T->Parked = !T->Parked;
  // The mark appears in the row alone, so the pane is not rebuilt.
  UpdateTask(T, false);
  UpdateActions();
}

void TConnectMonitorWindow::SwitchPage() {
  if (fBook->count() > 1) fBook->setCurrentIndex(fBook->currentIndex() == 0 ? 1 : 0);
  if (fBook->currentIndex() == 0) xTasks->setFocus();
  UpdateActions();
}

// Takes viewport coordinates, like KeepMarkerRect. Task may be null; otherwise it is set in every
// case, to null on a miss, and a result other than kCCHitNothing means it holds a task.
int TConnectMonitorWindow::HitTest(const QPoint &ViewportPos, TMailConnectionCentreTask **Task) const {
  const std::int32_t node = xTasks->Core().ItemAtPos(ViewportPos.x(), ViewportPos.y());
  const auto *row = node > 0 ? dynamic_cast<const TTaskRow *>(xTasks->Nodes().GetData(node)) : nullptr;
  TMailConnectionCentreTask *T = row ? row->Task : nullptr;
  if (Task) *Task = T;
  if (!T) return kCCHitNothing;
  return KeepMarkerRect(T).contains(ViewportPos) ? kCCHitKeepMarker : kCCHitRow;
}

QRect TConnectMonitorWindow::KeepMarkerRect(TMailConnectionCentreTask *T) const {
  const TTaskRow *row = RowOf(T);
  if (!row) return {};
  const TRect cell = xTasks->Core().ItemCellScreenRect(row->Node, 0);
  if (cell.IsEmpty()) return {};
  // The marker is the second image of the row's image area, at the start of
  // column 0 in a flat list.
  const QRect r(cell.Left + kImageSize, cell.Top + (cell.Height() - kImageSize) / 2, kImageSize, kImageSize);
  // A narrow column cuts the marker off: at a width of 20 only 4 pixels of it can be clicked, and
  // at 16 or less none.
  return r.intersected(QRect(cell.Left, cell.Top, cell.Width(), cell.Height()));
}

// isHidden tells whether the pane itself was hidden, so the answer also holds while the whole
// window is not on the screen.
bool TConnectMonitorWindow::Details() const { return !pnScroll->isHidden(); }

// Hides or shows the pane and changes the window's height by the same amount, so the list keeps
// its size. The button is brought in line with signals blocked, for calls that do not come from
// it.
void TConnectMonitorWindow::SetDetails(bool On) {
  if (Details() == On) return;
  TWorkplaceSettings &G = WorkplaceSettings();
  G.RasDetails = On;
  if (!On) {
    // Read before hiding and stored for the next time. A window of 420 with a pane of 200 and the
    // handle of 3 shrinks to 217.
    const int h = pnScroll->height();
    G.RASDetailHeight = h;
    const QList<int> sizes = fSplitter->sizes();
    pnScroll->hide();
    resize(width(), height() - h - fSplitter->handleWidth());
    (void)sizes;
  } else {
    // Without a stored height the pane gets the window's present height: 217 grows to 437.
    const int h = G.RASDetailHeight > 0 ? G.RASDetailHeight : height();
    // Measured before the resize, as the splitter shares the added height between both parts.
    const int listHeight = xTasks->height();
    resize(width(), height() + h + fSplitter->handleWidth());
    pnScroll->show();
    fSplitter->setSizes({listHeight, h});
  }
  if (bDetails->isChecked() != On) {
    bDetails->blockSignals(true);
    bDetails->setChecked(On);
    bDetails->blockSignals(false);
  }
}

void TConnectMonitorWindow::SaveLayout() {
  std::array<int, kCCColumnCount> widths{};
  for (int c = 0; c < xTasks->Columns().Count(); ++c) {
    // Columns are visited by position but stored by data index. An index that does not occur keeps
    // width 0, which ReadCCColumnWidths replaces with the default.
    const std::int32_t index = xTasks->Columns().GetIndex(c);
    if (index >= 0 && index < kCCColumnCount) widths[static_cast<std::size_t>(index)] = xTasks->Columns().GetWidth(c);
  }
  StoreCCColumnWidths(widths);
  WorkplaceSettings().RASTaskHeight = xTasks->height();
}

bool TConnectMonitorWindow::eventFilter(QObject *O, QEvent *E) {
  if (O != xTasks->viewport()) return QDialog::eventFilter(O, E);
  if (E->type() == QEvent::MouseButtonPress || E->type() == QEvent::MouseButtonDblClick) {
    // The second press of a double click on the marker toggles once more.
    auto *M = static_cast<QMouseEvent *>(E);
    TMailConnectionCentreTask *T = nullptr;
    if (M->button() == Qt::LeftButton && HitTest(M->position().toPoint(), &T) == kCCHitKeepMarker) {
      ToggleKeep(T);
      // Swallows the press, so a click on the marker does not also select the row.
      return true;
    }
  } else if (E->type() == QEvent::ToolTip) {
    auto *H = static_cast<QHelpEvent *>(E);
    TMailConnectionCentreTask *T = nullptr;
    // Reading Parked needs no test for null, because HitTest found a row.
    if (HitTest(H->pos(), &T) != kCCHitNothing && T->Parked)
      QToolTip::showText(H->globalPos(), tr("Kept"), xTasks->viewport());
    else
      QToolTip::hideText();
    return true;
  }
  return QDialog::eventFilter(O, E);
}

// The Hide button comes through here as well, by close(). When the centre hides the window with
// hide() there is no close event and the layout is not stored.
void TConnectMonitorWindow::closeEvent(QCloseEvent *Event) {
  SaveLayout();
  Event->accept();
}

// Runs on messages to fWnd. Errors are written to the log and go no further, as there is no click
// here to answer with a message box.
LRESULT TConnectMonitorWindow::HandleMessage(TWindowMessage &M) {
  try {
    switch (M.Msg) {
      case WM_CC_SELECT_TASK:
        // The pointer may name a task that left while the message was waiting; SelectTask looks it
        // up by address and then does nothing.
        if (M.LParam) SelectTask(reinterpret_cast<TMailConnectionCentreTask *>(M.LParam));
        break;
      case WM_CC_TIMER_ON: TaskListChanged(); break;
      default: break;
    }
  } catch (const std::exception &e) {
    WriteExLog(u"RasMon", u"Window", &e);
  }
  return 0;
}
