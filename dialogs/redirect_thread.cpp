#include "dialogs/redirect_thread.h"

#include <algorithm>
#include <chrono>

#include "model/folder.h"
#include "model/message_record.h"
#include "model/msg_actions.h"

namespace {
// Values of the "redirect" action.
constexpr std::int32_t kSenderName = 407, kSubject = 408, kMode = 484, kTo = 418, kCC = 516, kBCC = 517,
                       kAccount = 499, kFromDialog = 518;
}  // namespace

std::vector<std::unique_ptr<TMailMessageAction>> MakeRedirectActions(const std::vector<TMailMessage *> &Messages,
                                                                     const TRedirectRequest &R) {
  std::vector<std::unique_ptr<TMailMessageAction>> L;
  for (TMailMessage *M : Messages) {
    if (!M || !M->Folder) continue;
    std::unique_ptr<TMailMessageAction> A = M->Folder->GetMessageAction(u"redirect");
    if (!A) continue;
    A->SetWStr(kSenderName, M->FromName());
    A->SetWStr(kSubject, M->SubjW());
    A->SetInt(kMode, R.Mode);
    A->SetWStr(kTo, R.To);
    A->SetWStr(kCC, R.CC);
    A->SetWStr(kBCC, R.BCC);
    A->SetPtr(kAccount, R.Account);
    A->SetBool(kFromDialog, true);
    if (!A->AddMsg(M)) continue;
    L.push_back(std::move(A));
  }
  return L;
}

// ---- progress

bool TRedirectProgress::TakeChange(TState &S) {
  std::lock_guard<std::mutex> guard(fLock);
  if (!fModified) return false;
  fModified = false;
  S = fState;
  fState.SwitchPhase = false;
  return true;
}

void TRedirectProgress::SetMessage(std::int32_t Index, const std::u16string &Sender, const std::u16string &Subject) {
  std::lock_guard<std::mutex> guard(fLock);
  fState.Position = Index;
  fState.SenderName = Sender;
  fState.Subject = Subject;
  fModified = true;
}

void TRedirectProgress::BeginWaiting(std::int32_t Remaining) {
  std::lock_guard<std::mutex> guard(fLock);
  fState.Position = Remaining;
  fState.SecondPhase = fState.SwitchPhase = true;
  fModified = true;
}

void TRedirectProgress::SetPosition(std::int32_t Position) {
  std::lock_guard<std::mutex> guard(fLock);
  fState.Position = Position;
  fModified = true;
}

// ---- the worker

TRedirectThread::TRedirectThread(std::shared_ptr<TRedirectProgress> Data, std::shared_ptr<TPellamEvent> Stop,
                                 std::vector<std::unique_ptr<TMailMessageAction>> Actions)
    : fData(std::move(Data)), fStop(std::move(Stop)), fActions(std::move(Actions)) {}

TRedirectThread::~TRedirectThread() { WaitFor(); }

void TRedirectThread::Start() { fThread = std::thread([this] { Execute(); }); }

void TRedirectThread::WaitFor() {
  if (fThread.joinable()) fThread.join();
}

bool TRedirectThread::Stopped() const { return fStop && fStop->WaitFor(0); }

void TRedirectThread::Execute() {
  struct TSetStop {
    TPellamEvent *E;
    ~TSetStop() {
      if (E) E->SetEvent();
    }
  } SetStop{fStop.get()};
  for (std::size_t i = 0; i < fActions.size() && !Stopped(); ++i) {
    TMailMessageAction &A = *fActions[i];
    fData->SetMessage(static_cast<std::int32_t>(i), A.GetWStr(kSenderName), A.GetWStr(kSubject));
    // The worker keeps the action after its run and frees it once it has finished.
    A.SetBool(mactv::KeepAfterRun, true);
    A._Execute();
    if (A.Terminated()) fActions[i].reset();
  }
  fActions.erase(std::remove(fActions.begin(), fActions.end(), nullptr), fActions.end());
  if (fActions.empty() || Stopped()) return;
  fData->BeginWaiting(static_cast<std::int32_t>(fActions.size()));
  while (!fActions.empty() && !Stopped()) {
    if (fStop)
      fStop->WaitFor(PollMs);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(PollMs));
    for (std::size_t i = fActions.size(); i-- > 0;) {
      if (!fActions[i]->Terminated()) continue;
      fData->SetPosition(static_cast<std::int32_t>(i) + 1);
      fActions.erase(fActions.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}
