/*
 * Shows the progress of a task run, or of one long action, and decides when its window may close.
 * In a run, Start hands the tasks to the executor and a timer copies progress from a shared record
 * into the widgets; the control object's destructor then posts the message that lets the window
 * close. A locked window instead waits modally for one action and ends on that action's message or
 * on its Done callback. Closing is refused while either is going on, and the attempt only sets the
 * stop event. Static initialization registers the Qt functions as the executor's hooks.
 */
#include "net/ui/task_exec_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "foundation/report_except.h"
#include "platform/message_loop.h"

namespace {

constexpr int kTickMs = 200;

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// The executor's hourglass and locked progress window on the Qt side.
void SetBusyCursorQt(bool Busy) {
  if (Busy) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
}

// Blocks in a nested event loop until the action has finished. The window has to come from the
// heap, as exec() or close() deletes it.
void ShowLockedProgressQt(TMailMessageAction *Action, const std::function<bool()> &Done) {
  auto *W = new TTaskExecProcessor();
  W->Locked = true;
  W->Done = Done;
  {
    TTaskDoneLock lock;
    // The action may be looking at this pointer on its worker thread, so it is set and cleared
    // under the task lock.
    Action->SetPtr(mactv::ProgressWindow, reinterpret_cast<void *>(W->MessageTarget()));
  }
  QPointer<TTaskExecProcessor> alive(W);  // a finished modal run frees the window itself
  // The action may have finished before the window was attached. exec() is then skipped, the
  // window still exists and the block below has to close it.
  if (!Done()) W->exec();
  {
    TTaskDoneLock lock;
    Action->SetPtr(mactv::ProgressWindow, nullptr);
  }
  if (alive) {
    // closeEvent ignores the close while Locked is set, and the window would never be freed.
    alive->Locked = false;
    alive->Done = nullptr;
    alive->close();  // frees it
  }
}

struct THookFiller {
  // Runs during static initialization, before main, so the hooks are in place by the time main
  // starts.
  THookFiller() {
    TaskExecUiHooks().SetBusyCursor = SetBusyCursorQt;
    TaskExecUiHooks().ShowLockedProgress = ShowLockedProgressQt;
  }
} gHookFiller;

}  // namespace

// Posting only queues the message, so the run can drop this object on a worker thread without
// touching a widget there.
TTEPEnder::~TTEPEnder() { PostMessage(fWnd, WM_TEP_RUN_ENDED, 0, 0); }

TTaskExecProcessor::TTaskExecProcessor(QWidget *Owner) : QDialog(Owner) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(windowFlags() | Qt::Tool);
  lLabel = new QLabel(this);
  lLabel->setMinimumWidth(320);
  pbProgress = new QProgressBar(this);
  pbProgress->setTextVisible(false);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bCancel->setDefault(true);
  auto *buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(bCancel);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(lLabel);
  layout->addWidget(pbProgress);
  layout->addLayout(buttons);
  connect(bCancel, &QPushButton::clicked, this, [this] { Cancel(); });
  fTimer.setInterval(kTickMs);
  connect(&fTimer, &QTimer::timeout, this, [this] { Tick(); });
  // The handler captures this, which is why the destructor gives the target back before anything
  // else.
  fWnd = AllocateMessageTarget([this](TWindowMessage &M) { return HandleMessage(M); });
  if (QScreen *S = QGuiApplication::primaryScreen()) move(S->availableGeometry().center() - rect().center());
  fTimer.start();  // a locked window watches its action from the start
}

TTaskExecProcessor::~TTaskExecProcessor() {
  // Comes first so that no message reaches a half-destroyed window. The stop event and the record
  // are shared pointers, and a holder elsewhere keeps its own copy alive.
  DeallocateMessageTarget(fWnd);
  if (fHooker) fHooker->DecUse();
  fStopEvent.reset();
  fData.reset();
}

void TTaskExecProcessor::SetMyHooker(TTaskExecHooker *AHooker) {
  // The new use is taken before the old one is dropped, so setting the same hooker again cannot
  // bring its count to zero in between.
  if (AHooker) AHooker->IncUse();
  if (fHooker) fHooker->DecUse();
  fHooker = AHooker;
  if (!fHooker) return;
  fHasList = true;
  fHooker->FillTaskList(fTasks);
  // An existing event is kept, here and in Start, so a Cancel pressed before Start still stops the
  // run.
  if (!fStopEvent) fStopEvent = std::make_shared<TPellamEvent>(true, false);
  fHooker->fStopEvent = fStopEvent;
}

// Does nothing unless SetMyHooker has supplied a list. The tasks move into the run, which leaves
// the window's own list empty.
void TTaskExecProcessor::Start(TMsgTaskExecMode AMode) {
  if (!fHasList) return;
  fMode = AMode;
  fTotalMsgs = StampTaskRun(fTasks);
  if (!fStopEvent) fStopEvent = std::make_shared<TPellamEvent>(true, false);
  if (!fData) fData = std::make_shared<TTaskExecRecord>();
  TTaskExecStart S;
  S.Hooker = fHooker;
  S.Mode = fMode;
  S.ControlObject = std::make_unique<TTEPEnder>(fWnd);
  S.StopEvent = fStopEvent;
  S.Record = fData;
  S.Tasks = std::move(fTasks);
  fTasks.clear();
  // The bar takes int values, so a total of 3,000,000,000 is cut to 2,147,483,647. A total of 0
  // gives the range 0 to 0, which Qt draws as a busy indicator.
  pbProgress->setRange(0, static_cast<int>(std::min<std::int64_t>(fTotalMsgs, INT32_MAX)));
  pbProgress->setValue(0);
  // Set before the run starts, so there is no moment in which the window could be closed under a
  // running task.
  fThread = true;
  show();
  StartTaskExecRun(std::move(S));
}

void TTaskExecProcessor::Cancel() {
  if (fStopEvent) fStopEvent->SetEvent();
}

void TTaskExecProcessor::Tick() {
  if (Locked && Done && Done()) {
    Locked = false;
    done(kAbort);
    return;
  }
  if (fThread && isHidden()) show();
  if (!fData) return;
  std::u16string msg, caption;
  std::int64_t completed;
  {
    std::lock_guard<TPellamCriticalSection> g(TaskExecProgressLock());
    completed = fData->Completed;
    // Swapping takes the text and leaves an empty one in the record, so each text is shown once.
    // The widgets are updated after the lock is released, so the worker does not wait for
    // painting.
    msg.swap(fData->MsgText);
    caption.swap(fData->CaptionText);
  }
  if (completed != fLastCompleted) {
    fLastCompleted = completed;
    pbProgress->setValue(static_cast<int>(std::min<std::int64_t>(completed, pbProgress->maximum())));
  }
  // Empty means nothing new since the last tick, and a lone carriage return means blank the label.
  // The caption follows the same rule.
  if (!msg.empty()) lLabel->setText(msg == u"\r" ? QString() : Q(msg));
  if (!caption.empty()) setWindowTitle(caption == u"\r" ? QString() : Q(caption));
}

void TTaskExecProcessor::reject() {
  // Escape asks the run to stop; the window closes when the run has ended.
  Cancel();
  if (!Locked && !fThread) QDialog::reject();
}

void TTaskExecProcessor::closeEvent(QCloseEvent *Event) {
  Cancel();
  if (Locked || fThread) {
    Event->ignore();
    return;
  }
  if (fHooker) {
    // An exception must not travel through Qt's event dispatch, so a failing ExecFinished is
    // logged and the window still closes.
    try {
      fHooker->ExecFinished();
    } catch (const std::exception &e) {
      WriteExLog(u"TaskExec", u"TTaskExecProcessor.ExecFinished", &e);
    }
  }
  Event->accept();
}

LRESULT TTaskExecProcessor::HandleMessage(TWindowMessage &M) {
  switch (M.Msg) {
    case WM_TEP_RUN_ENDED:
      // Cleared before close(), because closeEvent refuses as long as it is set.
      fThread = false;
      close();
      break;
    case WM_TEP_ACTION_FINISHED:
      Locked = false;
      done(kAbort);
      break;
    case WM_TEP_FREE_OBJECT:
      M.Object.reset();
      break;
    default:
      break;
  }
  return 0;
}
