/*
 * Shows a modal window while a command task runs on the account's online task. SetTask attaches an
 * updater, queues the task and enters the dialog's event loop. Reports reach the updater on the
 * connection thread, go on to the next updater, and are posted to the window, where HandleUpdate
 * changes the caption or closes it. The updater is counted and can outlive the window, so Detach
 * cuts the link when the window closes.
 */
#include "imap/ui/imap_banner.h"

#include <QApplication>
#include <QLabel>
#include <QMetaObject>
#include <QVBoxLayout>

#include "imap/imap_cmd_tasks.h"
#include "model/account.h"
#include "model/mail_tasks.h"
#include "net/tasks/mail_checker_hooks.h"

void TImapBannerUpdater::SetBanner(TImapBanner *B) {
  std::lock_guard<std::mutex> g(fLock);
  fBanner = B;
}

void TImapBannerUpdater::PostUpdate(std::int32_t Kind, const std::u16string *Text) {
  // Held across the post: Detach needs this lock through SetBanner, so the window can't be
  // destroyed while its pointer is in use.
  std::lock_guard<std::mutex> g(fLock);
  if (!fBanner) return;
  const bool Has = Text != nullptr;
  // Copied because the update is handled later, when the caller's string may be gone.
  std::u16string T = Has ? *Text : std::u16string();
  QPointer<TImapBanner> B = fBanner;
  QMetaObject::invokeMethod(
      fBanner.data(),
      [B, Kind, Has, T] {
        if (B) B->HandleUpdate(Kind, Has, T);
      },
      Qt::QueuedConnection);
}

void TImapBannerUpdater::PostError(TObject *ATask, std::int32_t ACode, const std::u16string &AError) {
  TTaskUpdateRepeater::PostError(ATask, ACode, AError);
  // The refusal still reaches the next updater, but the banner never sees it, so Error stays false
  // and the window can close with OK.
  if (ACode != kSubscribeRefusedCode) PostUpdate(kBannerError, &AError);
}

void TImapBannerUpdater::TaskFinished(TObject *ATask) {
  TTaskUpdateRepeater::TaskFinished(ATask);
  PostUpdate(kBannerFinished, nullptr);
}

void TImapBannerUpdater::UpdateStr(TObject *ATask, std::int32_t AIndex, const std::u16string &AValue) {
  TTaskUpdateRepeater::UpdateStr(ATask, AIndex, AValue);
  TTaskUpdater::UpdateStr(ATask, AIndex, AValue);  // kept here too, as every updater keeps its values
  if (AIndex == kBannerStatusIndex) {
    PostUpdate(kBannerStatus, &AValue);
    return;
  }
  // The value's index doubles as the update kind; these indexes don't collide with kinds 1 to 3.
  for (std::int32_t I : kBannerDataIndexes)
    if (AIndex == I) PostUpdate(AIndex, &AValue);
}

TImapBanner::TImapBanner(QWidget *Owner) : QDialog(Owner, Qt::Dialog | Qt::FramelessWindowHint) {
  setFixedSize(375, 150);
  auto *L = new QVBoxLayout(this);
  lbCaption = new QLabel(QStringLiteral("Please wait..."), this);
  lbCaption->setAlignment(Qt::AlignCenter);
  lbCaption->setWordWrap(true);
  L->addWidget(lbCaption);
  if (Owner) move(Owner->window()->geometry().center() - rect().center());
}

TImapBanner::~TImapBanner() { Detach(); }

void TImapBanner::Detach() {
  if (!fUpdater) return;
  // The updater must stop pointing here before its use is given back. A second call, as from
  // done() and then the destructor, finds fUpdater null and returns.
  fUpdater->SetBanner(nullptr);
  TImapBannerUpdater *U = fUpdater;
  fUpdater = nullptr;
  U->DecUse();
}

bool TImapBanner::SetTask(TUser *AUser, TProtocolCmdTask *ATask, TImapBannerUpdater *AUpdater) {
  TMailConnectionCentreTask *Online = AUser ? AUser->GetOnlineTask() : nullptr;
  if (!Online) {
    delete ATask;
    return false;
  }
  if (AUpdater) {
    // Taken before Detach, so passing the updater already held doesn't drop its last use.
    AUpdater->IncUse();
    Detach();
    fUpdater = AUpdater;
  } else if (!fUpdater) {
    fUpdater = new TImapBannerUpdater();
    fUpdater->IncUse();
  }
  // Listening starts before the task is queued, so no early report is lost; posted updates wait
  // until exec() runs the event loop.
  fUpdater->SetBanner(this);
  ATask->SetUpdater(fUpdater);
  Online->AddRequest(ATask);
  Online->GetOnline();
  return exec() == QDialog::Accepted;
}

void TImapBanner::HandleUpdate(std::int32_t Kind, bool HasText, const std::u16string &Text) {
  switch (Kind) {
    case kBannerError:
      if (HasText) ErrorStr = Text;
      Error = true;
      break;
    case kBannerFinished:
      // An error still counts as success when Data already holds a non-empty value 1343. Errors
      // posted before the finish are handled before it.
      if (!Error || (Data && !Data->GetWStr(1343).empty()))
        accept();
      else
        reject();
      break;
    case kBannerStatus:
      if (HasText) {
        // Lines pile up: "A" then "B" shows "A", then "A\rB". The first one replaces the waiting
        // text, as previousText starts empty.
        lbCaption->setText(QString::fromStdU16String(previousText + Text));
        previousText = lbCaption->text().toStdU16String() + u"\r";
      }
      break;
    default:
      if (HasText && Data) Data->SetWStr(Kind, Text);
      break;
  }
}

// accept() and reject() both end here, so each way of closing detaches.
void TImapBanner::done(int R) {
  // Closing detaches the banner; a task still running reports into the updater alone.
  Detach();
  QDialog::done(R);
}

namespace {

// The mail checker's banner: a banner over the active window runs the task,
// passing every report on to the checker's own updater.
// The task is not queued yet, so the account comes from the caller: a task
// knows its account only once a connection runs it.
void RunImapBannerQt(TUser *AUser, std::int32_t /*Form*/, TProtocolCmdTask *ATask, TTaskUpdater *AUpdater) {
  TImapBanner B(QApplication::activeWindow());
  // The answer is dropped: the checker learns the outcome through AUpdater.
  B.SetTask(AUser, ATask, new TImapBannerUpdater(AUpdater));
}

// The constructor of the global object installs the hook during static initialization.
struct THookFiller {
  THookFiller() { MailCheckerHooks().RunImapBanner = RunImapBannerQt; }
} gHookFiller;

}  // namespace
