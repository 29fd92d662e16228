/*
 * Shows the messages of a waiting POP3 session, lets the user mark four flags on each, and hands
 * the decision back. OpenFetchMgr, hooked in at static initialisation, creates the window and
 * SetData fills it. Requests go out through the shared TPopDispatchEvent once CheckTaskValid has
 * confirmed the session: data first, then the action in A, then the event E. Answers return
 * through HandleMessage on a message target separate from the widget. List items hold indexes into
 * Msgs, so sorting rebuilds the items and leaves Msgs alone. DoFetch and CancelDispatch both end
 * in closeEvent, which does its work once.
 */
#include "net/ui/fetch_mgr.h"

#include "foundation/hook_tables.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "config/ui/window_sizes_qt.h"
#include "config/window_layout.h"
#include "filters/msgactions/msg_window_hooks.h"
#include "foundation/report_except.h"
#include "foundation/files_paths.h"
#include "foundation/posted_objects.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "net/pop3/pop3_mail_task.h"
#include "net/pop3/pop3_msg_list.h"
#include "net/tasks/base_cc_mail_task.h"

namespace {

// The position in this array is the column's position in the list. The header labels, the default
// widths and the saved widths in MailDispatcher.Header use the same order, so a change here must
// be made there too, and widths saved earlier would then land on other columns.
constexpr int kColumns[] = {kPopColNumber, kPopColRead,    kPopColReceive, kPopColDelete,
                            kPopColOpen,   kPopColSize,    kPopColFrom,    kPopColTo,
                            kPopColSubject, kPopColCreated};

// Turns a column identifier into its position: kPopColSize (106) gives 5. An identifier that is
// not in kColumns, such as kPopColReceived, gives -1.
int ColumnIndex(int Id) {
  for (int I = 0; I < static_cast<int>(std::size(kColumns)); ++I)
    if (kColumns[I] == Id) return I;
  return -1;
}

// The flag an image column shows, or -1.
int FlagOfColumn(int Id) { return Id >= kPopColRead && Id <= kPopColOpen ? Id - kPopColRead : -1; }

QString Q(const std::u16string &S) { return QString::fromUtf16(S.data(), static_cast<qsizetype>(S.size())); }

int CompareText(const std::u16string &A, const std::u16string &B) {
  return QString::localeAwareCompare(Q(A).toLower(), Q(B).toLower());
}

// The comparison of two messages by one sort key (0: equal).
int CompareBy(const TPopMessage &A, const TPopMessage &B, int Key) {
  // The sign of the key carries only the direction, so the column is looked up by the absolute
  // value and the result is negated at the end.
  const int Id = std::abs(Key);
  int R = 0;
  if (const int F = FlagOfColumn(Id); F >= 0) {
    // A clear flag counts as 0 and a set one as 1, so ascending order puts unmarked messages
    // first.
    R = int(A.Flags.Has(static_cast<TPopMsgFlag>(F))) - int(B.Flags.Has(static_cast<TPopMsgFlag>(F)));
  } else {
    switch (Id) {
      // Comparing twice instead of subtracting gives -1, 0 or 1 and cannot overflow or be cut off
      // on wide values.
      case kPopColNumber: R = (A.N > B.N) - (A.N < B.N); break;
      case kPopColSize: R = (A.Size > B.Size) - (A.Size < B.Size); break;
      case kPopColFrom: R = CompareText(A.fFromW, B.fFromW); break;
      case kPopColTo: R = CompareText(A.fToW, B.fToW); break;
      // The sort uses fSubjCutResW while the list shows fSubjW, so the order need not follow the
      // visible text letter by letter. The date likewise sorts by Time and shows fTimeW.
      case kPopColSubject: R = CompareText(A.fSubjCutResW, B.fSubjCutResW); break;
      case kPopColCreated: R = (A.Time > B.Time) - (A.Time < B.Time); break;
      default: break;
    }
  }
  return Key < 0 ? -R : R;
}

void DefaultShowError(const std::u16string &Text) { QMessageBox::critical(nullptr, QObject::tr("Error"), Q(Text)); }

HWND OpenFetchMgr(TPOPMailTask &, TUser *U, std::vector<std::unique_ptr<TPopMessage>> Msgs,
                  std::shared_ptr<TPopDispatchEvent> Ev, HWND TaskWnd) {
  // Nothing keeps this pointer: the window deletes itself on closing. The caller gets the handle
  // of the message target, which is where the session's results must be sent.
  auto *W = new TFetchMgr();
  W->SetData(U, std::move(Msgs), std::move(Ev), TaskWnd);
  W->show();
  return W->Handle();
}

// The constructor of the global object below sets the hook before main uses it, so the session
// code can open this window without naming its class.
struct THookFiller {
  THookFiller() { PopDispatcherHooks().Open = OpenFetchMgr; }
} gHookFiller;

// Where the window's size and position are kept between runs.
const char16_t *const kPlacementKey = u"\\Mail Dispatcher";

}  // namespace

TFetchMgrOpeners &FetchMgrOpeners() {
  static TFetchMgrOpeners O = hook_tables::RegisteredTableOver<TFetchMgrOpeners>(
      "FetchMgrOpeners", &FetchMgrOpeners, TFetchMgrOpeners{[](TUser *, const std::u16string &File, TDspAct A) {
    return A == daShow && MsgViewerHooks().OpenMessageFile(File);
  }});
  return O;
}
PL_REGISTER_HOOK_TABLE(FetchMgrOpeners)

TFetchMgr::TFetchMgr() : QWidget(nullptr) {
  setAttribute(Qt::WA_DeleteOnClose);
  ShowError = DefaultShowError;
  auto *Lay = new QVBoxLayout(this);
  Lay->setContentsMargins(0, 0, 0, 0);
  auto *Bar = new QToolBar(this);
  Lay->addWidget(Bar);
  VSplit = new QSplitter(Qt::Vertical, this);
  VSplit->setHandleWidth(4);
  xtList = new QTreeWidget(VSplit);
  xtList->setRootIsDecorated(false);
  xtList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  xtList->setColumnCount(static_cast<int>(std::size(kColumns)));
  const QStringList Names = {tr("#"),    tr("Read"), tr("Receive"), tr("Delete"),  tr("Open"),
                             tr("Size"), tr("From"), tr("To"),      tr("Subject"), tr("Created")};
  xtList->setHeaderLabels(Names);
  const int Widths[] = {60, 40, 40, 40, 40, 80, 150, 150, 200, 120};
  for (int I = 0; I < static_cast<int>(std::size(Widths)); ++I) xtList->setColumnWidth(I, Widths[I]);
  xtList->header()->setSectionsClickable(true);
  eMsg = new QPlainTextEdit(VSplit);
  eMsg->setReadOnly(true);
  eMsg->setTabChangesFocus(true);
  eMsg->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  eMsg->hide();
  Lay->addWidget(VSplit, 1);
  StatusBar = new QStatusBar(this);
  fProgress = new QProgressBar(StatusBar);
  fProgress->hide();
  fLabel = new QLabel(StatusBar);
  StatusBar->addWidget(fProgress);
  StatusBar->addWidget(fLabel, 1);
  Lay->addWidget(StatusBar);

  QAction *Start = Bar->addAction(tr("Start transfer"));
  connect(Start, &QAction::triggered, this, [this] { DoFetch(); });
  QAction *Cancel = Bar->addAction(tr("Cancel"));
  connect(Cancel, &QAction::triggered, this, [this] { CancelDispatch(); });
  BuildActions();

  connect(xtList, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *It, int Col) {
    const int F = FlagOfColumn(kColumns[Col]);
    // Only clicks in the four flag columns change anything. The new state is worked out from the
    // message's flags, not from the check box, and FillItem then redraws the row from them.
    TPopMessage *M = MessageOf(It);
    if (F < 0 || !M) return;
    const auto Flag = static_cast<TPopMsgFlag>(F);
    if (M->Flags.Has(Flag))
      M->Flags.Exclude(Flag);
    else
      M->Flags.Include(Flag);
    FillItem(It, *M);
  });
  connect(xtList->header(), &QHeaderView::sectionClicked, this, [this](int Col) {
    const int Id = kColumns[Col];
    if (const int F = FlagOfColumn(Id); F >= 0) {
      // A click on a flag header inverts that flag on each message separately, so a mixed column
      // stays mixed. It does not sort.
      ChangeFlag(static_cast<TPopMsgFlag>(F), dfsToggle, true);
      return;
    }
    // A second click on the ascending column turns it round. From the initial -101, a click on the
    // number column gives 101 and the next one -101 again.
    SortBy(!fSort.empty() && fSort.front() == Id ? -Id : Id);
  });
  connect(xtList, &QTreeWidget::currentItemChanged, this, [this] { FocusChanged(); });
  connect(xtList, &QTreeWidget::itemActivated, this, [this] { GetCurrent(daShow); });
  // The callback captures this, so the target must be released before the object is gone;
  // closeEvent does that, or the destructor if the window was never closed.
  fWnd = AllocateMessageTarget([this](TWindowMessage &M) { return HandleMessage(M); });
  resize(900, 500);
  fLayoutTimer.setSingleShot(true);
  fLayoutTimer.setInterval(200);
  connect(&fLayoutTimer, &QTimer::timeout, this, [this] { LayoutPanels(); });
  connect(VSplit, &QSplitter::splitterMoved, this, [this] { RememberHeights(); });
  // Comes last because it needs the list and the panel to exist, and because a loaded size has to
  // replace the default one set above.
  RestorePlacement();
}

void TFetchMgr::RestorePlacement() {
  const TMailDispatcherSettings &D = ViewSections().MailDispatcher;
  for (int I = 0; I < static_cast<int>(std::size(kColumns)); ++I) {
    const std::int32_t W = D.Header[static_cast<std::size_t>(I)];
    // A stored width outside 1 to 9999 is ignored and the default from the constructor stays.
    if (W > 0 && W < 10000) xtList->setColumnWidth(I, W);
  }
  eMsg->setVisible(D.ShowHeader);
  try {
    TQtSizedWindow Sized(this);
    TFormSizesSaver::LoadFromRegistry(Sized, kPlacementKey, false);
  } catch (const std::exception &E) {
    // A failure to load is only logged, so the window still opens, with its default size.
    WriteExLog(u"FetchMgr", u"RestorePlacement", &E);
  }
}

void TFetchMgr::SavePlacement() {
  TMailDispatcherSettings &D = ViewSections().MailDispatcher;
  RememberHeights();
  D.ShowHeader = !eMsg->isHidden();
  for (int I = 0; I < static_cast<int>(std::size(kColumns)); ++I)
    D.Header[static_cast<std::size_t>(I)] = xtList->columnWidth(I);
  try {
    TQtSizedWindow Sized(this);
    TFormSizesSaver::SaveToRegistry(Sized, kPlacementKey);
  } catch (const std::exception &E) {
    WriteExLog(u"FetchMgr", u"SavePlacement", &E);
  }
}

void TFetchMgr::RememberHeights() {
  // isHidden tells whether the panel itself was switched off, while isVisible here asks about the
  // whole window. Before the window is shown the heights are not yet laid out and would overwrite
  // good remembered values.
  if (eMsg->isHidden() || !isVisible()) return;
  TMailDispatcherSettings &D = ViewSections().MailDispatcher;
  D.HeaderWindow = eMsg->height();
  D.ClientHeight = height();
}

void TFetchMgr::LayoutPanels() {
  if (eMsg->isHidden()) return;
  const TMailDispatcherSettings &D = ViewSections().MailDispatcher;
  // The height that the two panels share, without the handle between them.
  const int Area = VSplit->height() - VSplit->handleWidth();
  if (Area <= 0) return;
  // The remembered header height, scaled to the present client height.
  int Header = D.HeaderWindow > 0 && D.ClientHeight > 0
                   ? static_cast<int>(static_cast<std::int64_t>(D.HeaderWindow) * height() / D.ClientHeight)
                   : Area / 2;
  // The list keeps at least two rows.
  const int Row = std::max(xtList->sizeHintForRow(0), xtList->fontMetrics().height() + 4);
  const int MinList = xtList->header()->height() + 2 * Row + 2;
  // With a remembered panel of 200 in a window of 500, a window of 750 asks for 300. If that
  // leaves the list less than MinList, the panel gives way; if nothing is left for it, both get
  // half.
  if (Area - Header < MinList) Header = Area - MinList;
  if (Header <= 0) Header = Area / 2;
  VSplit->setSizes({Area - Header, Header});
}

void TFetchMgr::showEvent(QShowEvent *E) {
  QWidget::showEvent(E);
  LayoutPanels();
}

void TFetchMgr::resizeEvent(QResizeEvent *E) {
  QWidget::resizeEvent(E);
  // Each resize restarts the 200 ms timer, so the panels are laid out once after a drag ends or
  // pauses, not at every step.
  fLayoutTimer.start();
}

TFetchMgr::~TFetchMgr() {
  if (fWnd) DeallocateMessageTarget(fWnd);
}

void TFetchMgr::BuildActions() {
  struct TKeys {
    const char *Toggle, *Set, *Reset, *ToggleAll, *SetAll, *ResetAll;
  };
  // Row F belongs to the flag with value F, in the order of the image columns: row 2 is the delete
  // flag, so Del toggles it on the selection and Ctrl+3 on the whole list.
  const TKeys Keys[] = {{"Ctrl+R", "Z", "A", "Ctrl+1", "Alt+1", "Shift+1"},
                        {"Space", "X", "S", "Ctrl+2", "Alt+2", "Shift+2"},
                        {"Del", "C", "D", "Ctrl+3", "Alt+3", "Shift+3"},
                        {"Ctrl+O", "V", "F", "Ctrl+4", "Alt+4", "Shift+4"}};
  auto Add = [this](const char *Key, std::function<void()> Do) {
    auto *A = new QAction(this);
    A->setShortcut(QKeySequence(QString::fromLatin1(Key)));
    A->setShortcutContext(Qt::WindowShortcut);
    connect(A, &QAction::triggered, this, std::move(Do));
    // The actions appear in no menu; adding them to the window is what makes their shortcuts work.
    addAction(A);
  };
  for (int F = 0; F < 4; ++F) {
    const auto Flag = static_cast<TPopMsgFlag>(F);
    Add(Keys[F].Toggle, [this, Flag] { ChangeFlag(Flag, dfsToggle, false); });
    Add(Keys[F].Set, [this, Flag] { ChangeFlag(Flag, dfsSet, false); });
    Add(Keys[F].Reset, [this, Flag] { ChangeFlag(Flag, dfsReset, false); });
    Add(Keys[F].ToggleAll, [this, Flag] { ChangeFlag(Flag, dfsToggle, true); });
    Add(Keys[F].SetAll, [this, Flag] { ChangeFlag(Flag, dfsSet, true); });
    Add(Keys[F].ResetAll, [this, Flag] { ChangeFlag(Flag, dfsReset, true); });
  }
  Add("Return", [this] { GetCurrent(daShow); });
  Add("Ctrl+Return", [this] { GetCurrent(daReply); });
  Add("Shift+Ctrl+Return", [this] { GetCurrent(daReplyAll); });
  Add("Shift+Return", [this] { GetCurrent(daForward); });
  Add("Ctrl+Shift+K", [this] { SetHeaderAutoView(!eMsg->isVisible()); });
}

void TFetchMgr::SetData(TUser *AU, std::vector<std::unique_ptr<TPopMessage>> AMsgs,
                        std::shared_ptr<TPopDispatchEvent> ATE, HWND APck) {
  U = AU;
  Msgs = std::move(AMsgs);
  TE = std::move(ATE);
  Pck = APck;
  Fill();
  // Fill blocks the list's signals, so FocusChanged has not run and CurMsg could still point into
  // the previous messages.
  CurMsg = nullptr;
  setWindowTitle(Q(FormatW(u"%s - Message Dispatcher", {U ? U->Name() : std::u16string()})));
  // Publishes this window's message target to the session; closeEvent takes it back.
  if (TE && TE->DispatcherHandle) TE->DispatcherHandle->store(fWnd);
}

bool TFetchMgr::CheckTaskValid() const {
  if (!Pck || !TE) return false;
  LRESULT R = 0;
  // Waits at most 5000 ms for the task window. A timeout or another answer counts as no session. A
  // true result also means that TE is not null, which the callers rely on when they use it.
  return SendMessageTimeout(Pck, WM_POP_SESSION_RUNS, 0, 0, nullptr, 5000, &R) && R == 111;
}

std::vector<const TPopMessage *> TFetchMgr::Shown() const {
  std::vector<const TPopMessage *> R;
  for (int I = 0; I < xtList->topLevelItemCount(); ++I)
    if (const TPopMessage *M = MessageOf(xtList->topLevelItem(I))) R.push_back(M);
  return R;
}

TPopMessage *TFetchMgr::MessageOf(QTreeWidgetItem *It) const {
  if (!It) return nullptr;
  // The index was stored by Fill in column 0 and refers to Msgs, not to the row. Once Msgs is
  // cleared, every index is out of range and gives null.
  const auto Idx = It->data(0, Qt::UserRole).toULongLong();
  return Idx < Msgs.size() ? Msgs[static_cast<std::size_t>(Idx)].get() : nullptr;
}

void TFetchMgr::FillItem(QTreeWidgetItem *It, const TPopMessage &M) {
  It->setText(ColumnIndex(kPopColNumber), QString::number(M.N));
  It->setTextAlignment(ColumnIndex(kPopColNumber), Qt::AlignRight | Qt::AlignVCenter);
  for (int F = 0; F < 4; ++F)
    It->setCheckState(ColumnIndex(kPopColRead + F),
                      M.Flags.Has(static_cast<TPopMsgFlag>(F)) ? Qt::Checked : Qt::Unchecked);
  It->setText(ColumnIndex(kPopColSize), QLocale().toString(static_cast<qlonglong>(M.Size)));
  It->setTextAlignment(ColumnIndex(kPopColSize), Qt::AlignRight | Qt::AlignVCenter);
  It->setText(ColumnIndex(kPopColFrom), Q(M.fFromW));
  It->setText(ColumnIndex(kPopColTo), Q(M.fToW));
  It->setText(ColumnIndex(kPopColSubject), Q(M.fSubjW));
  It->setText(ColumnIndex(kPopColCreated), Q(M.fTimeW));
  It->setTextAlignment(ColumnIndex(kPopColCreated), Qt::AlignRight | Qt::AlignVCenter);
}

void TFetchMgr::Fill() {
  // Only this list of indexes is sorted. With Msgs as C, A, B and a sort by subject, Order becomes
  // 1, 2, 0.
  std::vector<std::size_t> Order(Msgs.size());
  for (std::size_t I = 0; I < Order.size(); ++I) Order[I] = I;
  // Ascending number order skips the sort and takes the messages as SetData received them.
  const bool KeepOrder = Msgs.size() <= 1 || (fSort.size() == 1 && fSort.front() == kPopColNumber);
  if (!KeepOrder)
    std::stable_sort(Order.begin(), Order.end(), [this](std::size_t A, std::size_t B) {
      // The first key that tells the two messages apart decides; if none does, the lower number
      // comes first, even in a descending sort.
      for (int Key : fSort)
        if (const int R = CompareBy(*Msgs[A], *Msgs[B], Key)) return R < 0;
      return Msgs[A]->N < Msgs[B]->N;
    });
  // The focused and the selected messages stay so.
  const TPopMessage *Focused = MessageOf(xtList->currentItem());
  std::vector<const TPopMessage *> Selected;
  for (QTreeWidgetItem *It : xtList->selectedItems()) Selected.push_back(MessageOf(It));
  // Without this, clearing and refilling would call FocusChanged for intermediate items. CurMsg is
  // therefore not refreshed here, and GetCurrent does so itself.
  const QSignalBlocker Block(xtList);
  xtList->clear();
  for (std::size_t I : Order) {
    auto *It = new QTreeWidgetItem(xtList);
    It->setData(0, Qt::UserRole, static_cast<qulonglong>(I));
    FillItem(It, *Msgs[I]);
    if (Msgs[I].get() == Focused) xtList->setCurrentItem(It);
    if (std::count(Selected.begin(), Selected.end(), Msgs[I].get())) It->setSelected(true);
  }
}

void TFetchMgr::SortBy(int Column) {
  fSort = {Column};
  Fill();
}

void TFetchMgr::SetSortDescend(bool Descend) {
  for (int &K : fSort) K = Descend ? -std::abs(K) : std::abs(K);
  Fill();
}

void TFetchMgr::SetHeaderAutoView(bool Show) {
  // Hiding remembers the heights first; showing again takes them back.
  if (!Show) RememberHeights();
  eMsg->setVisible(Show);
  ViewSections().MailDispatcher.ShowHeader = Show;
  if (Show) LayoutPanels();
  // FocusChanged fills the panel only while it is visible, so a panel just shown would keep old
  // text without this call.
  FocusChanged();
}

void TFetchMgr::FocusChanged() {
  CurMsg = MessageOf(xtList->currentItem());
  if (eMsg->isVisible()) eMsg->setPlainText(CurMsg ? QString::fromUtf8(CurMsg->FHeaders.c_str()) : QString());
}

void TFetchMgr::ChangeFlag(TPopMsgFlag Flag, TDspFlagSettingMode Mode, bool All) {
  for (int I = 0; I < xtList->topLevelItemCount(); ++I) {
    QTreeWidgetItem *It = xtList->topLevelItem(I);
    TPopMessage *M = MessageOf(It);
    if (!M || (!All && !It->isSelected())) continue;
    // Set gives true and reset false for every row; toggle looks at each message's own flag. The
    // list is not sorted again afterwards, even if it is ordered by this flag.
    const bool On = Mode == dfsSet || (Mode == dfsToggle && !M->Flags.Has(Flag));
    if (On)
      M->Flags.Include(Flag);
    else
      M->Flags.Exclude(Flag);
    FillItem(It, *M);
  }
}

void TFetchMgr::GetCurrent(TDspAct A) {
  FocusChanged();
  // One request at a time: anything but paNone in A means that the session has not finished with
  // an earlier answer.
  if (!CurMsg || !CheckTaskValid() || TE->A->load() != paNone) return;
  // Kept until the file arrives, because the result message does not say whether it was meant for
  // showing, replying or forwarding.
  Act = A;
  // The bar counts in int, so larger sizes are capped at INT32_MAX.
  fProgress->setRange(0, static_cast<int>(std::min<std::int64_t>(CurMsg->Size, INT32_MAX)));
  fProgress->setValue(0);
  fProgress->show();
  fLabel->setText(Q(FormatW(u"Receiving message %d of %d", {CurMsg->N, static_cast<int>(Msgs.size())})));
  *TE->M = CurMsg->N;
  // The message number is already written at this point; storing the action and setting the event
  // earlier could wake the session to an old number.
  TE->A->store(paRece);
  TE->E->SetEvent();
}

void TFetchMgr::ResetProgress() {
  fProgress->setValue(0);
  fProgress->hide();
}

LRESULT TFetchMgr::HandleMessage(TWindowMessage &M) {
  switch (M.Msg) {
    case WM_CLOSE: close(); return 0;
    case WM_POP_DISPATCHER_RESULT:
      // WParam selects the kind of result: 1 is progress with the amount in LParam, 2 an error
      // text, and 0 a finished download whose file name is in the object.
      if (M.WParam == 1) {
        // QProgressBar ignores values above its maximum, so a larger amount is cut to the maximum
        // and the bar still fills.
        fProgress->setValue(static_cast<int>(std::min<LPARAM>(M.LParam, fProgress->maximum())));
      } else if (M.WParam == 2) {
        ResetProgress();
        if (auto *S = dynamic_cast<TSentStringW *>(M.Object.get())) ShowError(S->SW);
      } else if (M.WParam == 0) {
        ResetProgress();
        fLabel->clear();
        // The file is temporary and belongs to this window until an opener takes it by returning
        // true.
        if (auto *S = dynamic_cast<TSentStringW *>(M.Object.get()))
          if (!FetchMgrOpeners().Open(U, S->SW, Act)) DeleteTempFile(S->SW);
      }
      return 0;
    default: return 0;
  }
}

void TFetchMgr::DoFetch() {
  if (CheckTaskValid()) {
    for (const auto &M : Msgs) {
      // Message numbers start at 1 and list positions at 0. Numbers without a place in the
      // session's list are skipped.
      const std::int32_t I = M->N - 1;
      if (I < 0 || I >= TE->ML->Count()) continue;
      // Only the low four bits, the user's flags, are replaced; the session's other bits stay. A
      // list value of 0x32 and a message value of 0x5 give 0x35.
      const std::uint16_t Bits = static_cast<std::uint16_t>((TE->ML->GetFlags(I).Bits() & ~0xFu) | (M->Flags.Bits() & 0xFu));
      TE->ML->SetFlags(I, TPopMsgFlags::FromBits(Bits));
    }
    // Stored after all flags are in the list, since the session may start on them as soon as it
    // wakes.
    TE->A->store(paOK);
    TE->E->SetEvent();
    // Must be set before close, or closeEvent would replace paOK with paCancel.
    DispatchMessageSent = true;
    PostMessage(Pck, WM_POP_DISPATCHER_CLOSED, 0, 0);
  }
  close();
}

void TFetchMgr::CancelDispatch() {
  if (CheckTaskValid()) {
    TE->A->store(paNone);
    TE->E->SetEvent();
  }
  close();
}

void TFetchMgr::closeEvent(QCloseEvent *E) {
  // A repeated close event is just accepted: the layout is saved and the messages are released
  // already.
  if (Closed) {
    E->accept();
    return;
  }
  Closed = true;
  // Runs first, while the window is still visible and the panels have their real heights.
  SavePlacement();
  const bool Runs = CheckTaskValid();
  if (!DispatchMessageSent && Runs) {
    TE->A->store(paCancel);
    TE->E->SetEvent();
  }
  if (!DispatchMessageSent) PostMessage(Pck, WM_POP_DISPATCHER_GONE, 0, 0);
  if (Runs && TE->DispatcherHandle) {
    // A failed exchange writes the value it found into its first argument, so a copy protects
    // fWnd, which is needed below. The handle is cleared only if it still names this window.
    HWND Mine = fWnd;
    TE->DispatcherHandle->compare_exchange_strong(Mine, 0);
  }
  Msgs.clear();
  CurMsg = nullptr;
  {
    // Keeps the emptying of the list from calling FocusChanged during the teardown.
    const QSignalBlocker Block(xtList);
    xtList->clear();
  }
  DeallocateMessageTarget(fWnd);
  // The zero tells the destructor that the target is already released.
  fWnd = 0;
  E->accept();
}
