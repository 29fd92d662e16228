/*
 * Collects messages as tabs, turns the header fields and the chosen account into a redirect
 * request, and hands the resulting actions to a worker thread. fMsgs and the tabs share one order,
 * as do fUsers and the lines of cbUser, so an index into one is valid for the other. Progress does
 * not arrive by signal: a timer polls the shared progress object and the stop event, and a set
 * stop event closes the window. A window makes at most one run, because fThread stays set until
 * the destructor, which takes things down in a fixed order.
 */
#include "dialogs/ui/msg_redirector.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include "composer/header_columns.h"
#include "composer/header_fields.h"
#include "composer/ui/header_grid.h"
#include "composer/ui/header_handlers.h"
#include "config/input_history.h"
#include "config/ui/window_sizes_qt.h"
#include "config/window_sizes.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "viewer/frame/ui/msg_view_frame_widget.h"
#include "widgets/treeview/ui/xtree_view.h"

namespace {

constexpr int kMsgRedirectMany = 3291;
constexpr int kMsgWaiting = 3292;
constexpr int kMsgProcessing = 3293;
constexpr int kMsgRedirectOne = 3294;
constexpr int kMsgNoRecipient = 3334;
// The message view frame's kind for this window.
constexpr int kRedirectViewerKind = 3;
// Loading in the constructor and saving in closeEvent must use the same key, or the placement is
// never found again.
constexpr char16_t kSizesKey[] = u"\\MsgRedirector";

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string Lng(int N, std::initializer_list<TFormatArg> Args) { return FormatW(GetLngString(N), Args); }

}  // namespace

TMsgRedirector::TMsgRedirector() : QDialog(nullptr) {
  setWindowTitle(tr("Redirect a Message"));
  // The window deletes itself once closed, so a pointer to it has to be guarded, for instance by a
  // QPointer, if it is kept past that point.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlag(Qt::WindowMinMaxButtonsHint, true);

  auto *Header = new QWidget;
  auto *Form = new QFormLayout(Header);
  cbUser = new QComboBox;
  Form->addRow(tr("&Account:"), cbUser);
  xtHeader = new TXTreeView;
  xtHeader->setObjectName(QStringLiteral("xtHeader"));
  gInfo = &SetupHeaderEditorGrid(*xtHeader);
  gInfo->BeginItemsUpdate();
  for (const char16_t *Name : {u"To", u"CC", u"BCC"}) gInfo->AddQuick(Name, Name, u"");
  gInfo->EndItemsUpdate();
  xtHeader->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  xtHeader->setMinimumHeight(3 * xtHeader->fontMetrics().height() + 24);
  xtHeader->setMaximumHeight(3 * xtHeader->fontMetrics().height() + 60);
  Form->addRow(xtHeader);
  // With columns of another kind gInfoBase stays null, which is why the other methods test it
  // before use.
  if (auto *Cols = dynamic_cast<TXTHeaderEditorColumns *>(&xtHeader->Columns())) {
    // No account is listed yet, so the handler starts with the root account; UpdateUserHistory
    // replaces it.
    gInfoBase = std::make_unique<TWAGHandlerBase>(*xtHeader, RootUser());
    // Asks for the handler's user at each call, so a change of account takes effect without a new
    // callback.
    gInfoBase->ReadHistory = [this](const std::u16string &HID, TStrings &List) {
      TUser *U = gInfoBase->User();
      if (U && U->History()) U->History()->GetExList(HID, List);
    };
    gInfoBase->Attach(*Cols);
  }
  pnProgress = new QWidget;
  auto *Progress = new QHBoxLayout(pnProgress);
  Progress->setContentsMargins(0, 0, 0, 0);
  lbProgress = new QLabel(tr("Processing..."));
  // The label shows senders and subjects taken from mail. With automatic format detection a
  // subject such as "<b>x</b>" would be drawn as markup.
  lbProgress->setTextFormat(Qt::PlainText);
  pbProgress = new QProgressBar;
  Progress->addWidget(lbProgress, 1);
  Progress->addWidget(pbProgress, 1);
  pnProgress->hide();

  VFrame = new TMsgViewFrameWidget(this);
  VFrame->setObjectName(QStringLiteral("VFrame"));
  VFrame->Frame().Setup(false, kRedirectViewerKind, nullptr);
  VFrame->Frame().LoadHdrData(kRedirectViewerKind);
  mTabs = new QTabBar;
  mTabs->setShape(QTabBar::RoundedSouth);
  mTabs->hide();

  bSend = new QPushButton(tr("&Send"));
  bQueue = new QPushButton(tr("&Queue"));
  bDraft = new QPushButton(tr("&Draft"));
  bCancel = new QPushButton(tr("Cancel"));
  bSend->setDefault(true);
  auto *Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  for (QPushButton *B : {bSend, bQueue, bDraft, bCancel}) Buttons->addWidget(B);

  auto *Main = new QVBoxLayout(this);
  Main->addWidget(Header);
  Main->addWidget(pnProgress);
  Main->addWidget(VFrame, 1);
  Main->addWidget(mTabs);
  Main->addLayout(Buttons);
  resize(640, 520);
  // A failure here is logged and the window still opens, at the 640 by 520 set above.
  try {
    TQtSizedWindow Sized(this);
    TFormSizesSaver::LoadFromRegistry(Sized, kSizesKey, false);
  } catch (const std::exception &e) {
    WriteExLog(u"MsgRedirector", u"LoadPlacement", &e);
  }

  connect(bSend, &QPushButton::clicked, this, [this] { StartProcessing(rdmSend); });
  connect(bQueue, &QPushButton::clicked, this, [this] { StartProcessing(rdmQueue); });
  connect(bDraft, &QPushButton::clicked, this, [this] { StartProcessing(rdmDraft); });
  connect(bCancel, &QPushButton::clicked, this, [this] { close(); });
  connect(mTabs, &QTabBar::currentChanged, this, [this](int I) { ShowTab(I); });
  connect(cbUser, &QComboBox::currentIndexChanged, this, [this] { UpdateUserHistory(); });
  fTimer = new QTimer(this);
  fTimer->setInterval(50);
  connect(fTimer, &QTimer::timeout, this, [this] { CheckProgress(); });
  RegisterFormToClose(this);
}

TMsgRedirector::~TMsgRedirector() {
  // Comes first, so the program's exit cannot reach a window that is half taken down.
  UnregisterFormToClose(this);
  fTimer->stop();
  // Waits for the worker. Its actions were made from fMsgs, so it has to be gone before the copies
  // are released below.
  fThread.reset();
  if (gInfoBase) {
    if (auto *Cols = dynamic_cast<TXTHeaderEditorColumns *>(&xtHeader->Columns())) {
      // The grid is a child widget and outlives this body, so whatever in it refers to the handler
      // is cleared before gInfoBase is destroyed.
      Cols->OnGetHeaderHandler = nullptr;
      Cols->fOnGetHistory = nullptr;
    }
    for (int i = 0; i < gInfo->FieldCount(); ++i) gInfo->GetFObject(i)->Handler = nullptr;
    gInfoBase.reset();
  }
  // The viewer lets go of the message it shows before the copies lose their use.
  VFrame->Clear();
  for (TMailMessage *M : fMsgs) M->DecUse();
}

void TMsgRedirector::AddMessages(const std::vector<TMailMessage *> &Messages) {
  // Blocked signals keep the first added tab from showing its message at once; the current tab is
  // shown once, after the loop, and then only if the viewer is still empty.
  const QSignalBlocker Block(mTabs);
  for (TMailMessage *M : Messages) AddMessage(M);
  if (mTabs->count() > 0 && !VFrame->Content()) ShowTab(mTabs->currentIndex());
}

void TMsgRedirector::AddMessage(TMailMessage *M) {
  if (!M) return;
  // Folder, index and UID must all agree for a message to count as already added, so passing the
  // same selection twice adds no second tab.
  for (TMailMessage *Had : fMsgs)
    if (Had->Folder == M->Folder && Had->BaseIdx == M->BaseIdx && Had->BaseUID() == M->BaseUID()) return;
  // Stored before the tab is added: when AddMessage is called directly, the first tab emits
  // currentChanged, and ShowTab needs the message in fMsgs by then.
  fMsgs.push_back(M->_Copy(true));
  mTabs->addTab(QStringLiteral("%1 - %2").arg(fMsgs.size()).arg(Q(M->SubjW())));
  if (fMsgs.size() == 1) mTabs->setCurrentIndex(0);
  if (cbUser->count() == 0) FillUsers();
  mTabs->show();
  UpdateCaption();
}

void TMsgRedirector::UpdateCaption() {
  if (fMsgs.size() > 1)
    setWindowTitle(Q(Lng(kMsgRedirectMany, {static_cast<int>(fMsgs.size())})));
  else if (fMsgs.size() == 1)
    setWindowTitle(Q(Lng(kMsgRedirectOne, {fMsgs[0]->FromName(), fMsgs[0]->SubjW()})));
}

void TMsgRedirector::ShowTab(int Index) {
  // A tab bar without a current tab reports -1.
  if (Index < 0 || Index >= static_cast<int>(fMsgs.size())) return;
  VFrame->ShowMailMessage(fMsgs[static_cast<std::size_t>(Index)]);
}

void TMsgRedirector::FillUsers() {
  cbUser->clear();
  fUsers.clear();
  TMailFolder *First = fMsgs.empty() ? nullptr : fMsgs.front()->Folder;
  TUser *Own = First ? First->User : nullptr;
  int Select = 0;
  for (TUser *U : UsersList()) {
    if (!U || !U->OKPassword()) continue;
    std::u16string Name, Addr;
    U->GetFrom(U == Own ? First : U->Inbox, Name, Addr);
    // Takes the position among the accounts listed, not among all of them. If the second of three
    // is skipped and the third is the message's own, fUsers holds one entry here and Select
    // becomes 1.
    if (U == Own) Select = static_cast<int>(fUsers.size());
    // Goes before addItem, because the first item added makes itself current and the signal leads
    // to ChosenUser, which reads fUsers.
    fUsers.push_back(U);
    cbUser->addItem(QStringLiteral("%1 (%2)").arg(Q(U->Name()), Q(Addr)));
  }
  if (cbUser->count() > 0) cbUser->setCurrentIndex(Select);
  // Needed as well as the signal, which does not fire when the list stays empty.
  UpdateUserHistory();
}

void TMsgRedirector::UpdateUserHistory() {
  if (gInfoBase && gInfoBase->User() != ChosenUser()) gInfoBase->SetUser(ChosenUser());
}

TUser *TMsgRedirector::ChosenUser() const {
  const int I = cbUser->currentIndex();
  if (I >= 0 && I < static_cast<int>(fUsers.size())) return fUsers[static_cast<std::size_t>(I)];
  if (!fMsgs.empty() && fMsgs.front()->Folder && fMsgs.front()->Folder->User) return fMsgs.front()->Folder->User;
  return RootUser();
}

bool TMsgRedirector::StartProcessing(TRedirectMode Mode) {
  // fThread is not cleared when the worker finishes, so a second call is refused even then.
  if (fThread) return false;
  TRedirectRequest R;
  R.To = TrimSpacesW(gInfo->GetField(u"To"));
  R.CC = TrimSpacesW(gInfo->GetField(u"CC"));
  R.BCC = TrimSpacesW(gInfo->GetField(u"BCC"));
  R.Account = ChosenUser();
  R.Mode = Mode;
  if (!R.HasRecipient()) {
    MessageBoxCaption(GetLngString(kMsgNoRecipient), MB_OK | MB_ICONERROR, 0, windowTitle().toStdU16String());
    gInfo->FocusOnField(u"To");
    return false;
  }
  std::vector<std::unique_ptr<TMailMessageAction>> Actions = MakeRedirectActions(fMsgs, R);
  // Nothing in the window has changed up to this point, so the user can alter the fields and try
  // again.
  if (Actions.empty()) return false;
  for (QPushButton *B : {bSend, bQueue, bDraft}) B->setEnabled(false);
  pnProgress->show();
  pbProgress->setVisible(fMsgs.size() > 1);
  // For three messages the range is 0 to 2, so position 2 fills the bar.
  pbProgress->setRange(0, std::max(0, static_cast<int>(fMsgs.size()) - 1));
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Progress and stop event are shared with the thread and live as long as either side holds them.
  fData = std::make_shared<TRedirectProgress>();
  fStop = std::make_shared<TPellamEvent>(true, false);
  fThread = std::make_unique<TRedirectThread>(fData, fStop, std::move(Actions));
  fThread->Start();
  fTimer->start();
  return true;
}

void TMsgRedirector::CheckProgress() {
  // A wait of 0 only looks at the event, so the window's thread is not held up. It is tested
  // before the progress, so a change still pending at the end is not shown.
  if (fStop && fStop->WaitFor(0)) {
    fTimer->stop();
    QApplication::restoreOverrideCursor();
    // Closing is put off until this timer handler has returned; with this as context, the call is
    // dropped if the window goes first.
    QTimer::singleShot(0, this, [this] { close(); });
    return;
  }
  TRedirectProgress::TState S;
  if (!fData || !fData->TakeChange(S)) return;
  // In this case Position carries the new maximum and not a value: 12 makes the range 0 to 12.
  if (S.SwitchPhase) {
    pbProgress->setRange(0, S.Position);
    lbProgress->setText(Q(GetLngString(kMsgWaiting)));
    return;
  }
  pbProgress->setValue(S.Position);
  // In the second phase the bar moves on while the waiting text stays.
  if (!S.SecondPhase) lbProgress->setText(Q(Lng(kMsgProcessing, {S.SenderName, S.Subject})));
}

// Enter and Escape are dealt with here and not passed on, since QDialog would answer a plain Enter
// by pressing the default button, which is Send.
void TMsgRedirector::keyPressEvent(QKeyEvent *E) {
  const bool Enter = E->key() == Qt::Key_Return || E->key() == Qt::Key_Enter;
  const bool ListDropped = cbUser->view() && cbUser->view()->isVisible();
  if (Enter && (E->modifiers() & Qt::ControlModifier)) {
    // The account list dropped down keeps the key.
    if (!ListDropped && bSend->isEnabled()) bSend->click();
    return;
  }
  // Enter alone in an address field sends nothing.
  if (Enter) return;
  if (E->key() == Qt::Key_Escape) {
    if (ListDropped)
      cbUser->hidePopup();
    else
      close();
    return;
  }
  QDialog::keyPressEvent(E);
}

void TMsgRedirector::closeEvent(QCloseEvent *E) {
  if (!fSaved) {
    // Set before the attempt, so a failed save is not repeated if a close event comes again.
    fSaved = true;
    try {
      TQtSizedWindow Sized(this);
      TFormSizesSaver::SaveToRegistry(Sized, kSizesKey);
      VFrame->Frame().SaveHdrData(kRedirectViewerKind);
    } catch (const std::exception &e) {
      WriteExLog(u"MsgRedirector", u"SavePlacement", &e);
    }
  }
  QDialog::closeEvent(E);
}

TMsgRedirector *ShowMsgRedirector(const std::vector<TMailMessage *> &Messages) {
  auto *W = new TMsgRedirector;
  // The window makes its own copies, so callers keep their use of the messages and may drop it as
  // soon as this returns.
  W->AddMessages(Messages);
  W->show();
  return W;
}
