/*
 * Runs the work on a second thread while Run waits, at first without a form and then inside the
 * form's modal loop. fLock guards the target window, the end flag and the last caption, which both
 * threads use. The result and the error are written by the work's thread and read only after the
 * join.
 */
#include "addrbook/ui/transfer_worker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>

#include <algorithm>
#include <chrono>

#include "foundation/exceptions.h"
#include "foundation/posted_objects.h"
#include "platform/utf.h"

TTransferWorker::~TTransferWorker() {
  // Destroying a joinable std::thread would terminate the program, for instance when an exception
  // leaves Run early.
  if (fThread.joinable()) fThread.join();
}

void TTransferWorker::Start(HWND Target) {
  std::lock_guard lock(fLock);
  fTarget = Target;
  if (!fCaption.empty()) PostMessage(fTarget, kImpExpCaption, 0, 0, std::make_unique<TSentStringW>(fCaption));
  // The work may end after Run's last wait but before the form is up; without this the form would
  // never be told to close.
  if (fEnded) PostMessage(fTarget, WM_CLOSE, 0, 0);
}

void TTransferWorker::Post(std::uint32_t Msg, std::size_t N) {
  std::lock_guard lock(fLock);
  // Capped at 32 bits: 5,000,000,000 goes out as 4,294,967,295.
  if (fTarget) PostMessage(fTarget, Msg, 0, static_cast<LPARAM>(std::min<std::size_t>(N, 0xFFFFFFFFu)));
}

void TTransferWorker::PostCaption(const std::u16string &Text) {
  std::lock_guard lock(fLock);
  fCaption = Text;
  if (fTarget) PostMessage(fTarget, kImpExpCaption, 0, 0, std::make_unique<TSentStringW>(Text));
}

bool TTransferWorker::Run(const std::u16string &Caption, QWidget *Owner) {
  fThread = std::thread([this] {
    try {
      fWork(TProgress{*this});
      // A work that returns normally after a cancel still counts as not done.
      fDone = !fStop;
    } catch (const EAbort &) {
      // Cancelled: nothing to tell.
    } catch (const std::exception &e) {
      fError = e.what();
      if (const auto *x = dynamic_cast<const Exception *>(&e)) fMessage = x->Message();
    }
    std::lock_guard lock(fLock);
    fEnded = true;
    fEndedSignal.notify_all();
    if (fTarget) PostMessage(fTarget, WM_CLOSE, 0, 0);
  });
  // A short work ends without the form; the wait goes on dispatching
  // (but for the user's input, which the form would hold off too).
  bool ended = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  for (;;) {
    {
      // Waits in slices of 20 ms, up to about 400 ms in all, and releases the lock before events
      // are dispatched.
      std::unique_lock lock(fLock);
      ended = fEndedSignal.wait_for(lock, std::chrono::milliseconds(20), [this] { return fEnded; });
    }
    if (ended || std::chrono::steady_clock::now() >= until) break;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  if (!ended) {
    TImportExportForm form(Owner);
    form.setWindowTitle(QString::fromStdU16String(Caption));
    form.lCaption->setText(QString::fromStdU16String(Caption));
    form.ImpExpThread = this;
    form.exec();
    std::lock_guard lock(fLock);
    // The form is about to be destroyed, so later posts must find no target.
    fTarget = 0;
  }
  fThread.join();
  if (!fError.empty()) throw Exception(fMessage.empty() ? Utf8ToUtf16(fError) : fMessage);
  return fDone;
}
