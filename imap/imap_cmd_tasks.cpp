/*
 * Holds the common ground of IMAP tasks: a progress record for each task, the life of a task on
 * its connection, and the tasks that select and unselect a folder. A task writes its status into
 * its record, which is counted by uses and can outlive the task, and all access to the fields goes
 * through one lock. A started task sends commands through its thread, remembers the number of the
 * last one and moves on when that number completes. Selecting keeps the thread's selecting and
 * selected folder in step with the server, and falls back to LIST when a SELECT is refused.
 */
#include "imap/imap_cmd_tasks.h"

#include <mutex>

#include "foundation/log_events.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "imap/imap_commands.h"
#include "imap/imap_exceptions.h"
#include "model/folder.h"
#include "model/model_services.h"
#include "msgformat/imap_utf7.h"
#include "model/account.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

namespace {

// The one lock of every progress record.
std::recursive_mutex &DataLock() {
  // Recursive, because xData calls the virtual Caption while holding it, and a caption may read a
  // record in turn.
  static std::recursive_mutex m;
  return m;
}

// The cut to 32 bits wraps after about 49.7 days. An unsigned difference of two ticks stays right
// across one wrap.
std::uint32_t Tick32() { return static_cast<std::uint32_t>(GetTickCount64()); }

}  // namespace

// ---- TImapCmdTaskData

TImapCmdTaskData::TImapCmdTaskData(std::u16string ATaskName) : fStartTick(Tick32()), fTaskName(std::move(ATaskName)) {}

TImapCmdTaskData::~TImapCmdTaskData() {
  // A destructor cannot refuse; DecUse and Destroy report misuse before it gets here.
  std::lock_guard<std::recursive_mutex> l(DataLock());
  fDestroyed = true;
}

// For a record nobody uses: any remaining use makes it throw. Records in use go away through their
// last DecUse.
void TImapCmdTaskData::Destroy() {
  {
    std::lock_guard<std::recursive_mutex> l(DataLock());
    if (fDestroyed) throw Exception(u"TImapCmdTaskData.Destroy - already destroyed");
    if (fUseCount.load() != 0) throw Exception(u"TImapCmdTaskData.Destroy - fUseCount <> 0");
  }
  delete this;
}

void TImapCmdTaskData::IncUse() {
  {
    std::lock_guard<std::recursive_mutex> l(DataLock());
    if (fDestroyed) throw Exception(u"TImapCmdTaskData.IncUse - already destroyed");
  }
  fUseCount.fetch_add(1);
}

void TImapCmdTaskData::DecUse() {
  {
    std::lock_guard<std::recursive_mutex> l(DataLock());
    if (fDestroyed || fUseCount.load() <= 0) throw Exception(u"TImapCmdTaskData - already destroyed after decrement");
  }
  // fetch_sub returns the count before the subtraction, so 1 means this was the last use. From 2
  // it returns 2 and the record stays.
  if (fUseCount.fetch_sub(1) == 1) delete this;
}

void TImapCmdTaskData::SetStatus(std::int32_t AStatus) {
  std::lock_guard<std::recursive_mutex> l(DataLock());
  fStatusCode = AStatus;
  // Code and text displace each other: a positive code clears the text, and a non-empty text sets
  // the code to -1. ImapCmdTaskStatusText has no case for -1 and so falls through to the text.
  if (AStatus > 0) fStatusStr.clear();
  fModified = true;
}

void TImapCmdTaskData::SetStatusStr(const std::u16string &S) {
  std::lock_guard<std::recursive_mutex> l(DataLock());
  fStatusStr = S;
  if (!S.empty()) fStatusCode = -1;
  fModified = true;
}

void TImapCmdTaskData::TaskStarted() {
  std::lock_guard<std::recursive_mutex> l(DataLock());
  // The constructor has already set a tick, at creation. This replaces it, so the time spent in
  // the queue does not count as running time.
  fStartTick = Tick32();
  fModified = true;
}

std::int32_t TImapCmdTaskData::StatusCode() const {
  std::lock_guard<std::recursive_mutex> l(DataLock());
  return fStatusCode;
}

std::u16string TImapCmdTaskData::StatusStr() const {
  std::lock_guard<std::recursive_mutex> l(DataLock());
  return fStatusStr;
}

TMailFolder *TImapCmdTaskData::xFolder() const {
  std::lock_guard<std::recursive_mutex> l(DataLock());
  return ffFolder;
}

void TImapCmdTaskData::SetFolder(TMailFolder *F) {
  std::lock_guard<std::recursive_mutex> l(DataLock());
  ffFolder = F;
  fModified = true;
}

std::int32_t TImapCmdTaskData::Priority() const {
  std::lock_guard<std::recursive_mutex> l(DataLock());
  return ffPriority;
}

void TImapCmdTaskData::SetPriority(std::int32_t P) {
  std::lock_guard<std::recursive_mutex> l(DataLock());
  ffPriority = P;
}

bool TImapCmdTaskData::Modified() {
  std::lock_guard<std::recursive_mutex> l(DataLock());
  // Reading clears the mark, so a change is reported once, to whoever asks first.
  const bool m = fModified;
  fModified = false;
  return m;
}

std::u16string TImapCmdTaskData::TaskName() const {
  std::lock_guard<std::recursive_mutex> l(DataLock());
  return fTaskName;
}

std::uint32_t TImapCmdTaskData::StartTick() const {
  std::lock_guard<std::recursive_mutex> l(DataLock());
  return fStartTick;
}

std::u16string ImapCmdTaskStatusText(std::int32_t ACode, const std::u16string &AStatusStr) {
  switch (ACode) {
    case 0: return GetLngString(3377);
    case 1: return GetLngString(3379);
    case 2: return GetLngString(3388);
    case 3: return GetLngString(3389);
    case 4: return GetLngString(3378);
    case 5: return GetLngString(3387);
    case 6: return GetLngString(3390);
    case 7: return GetLngString(3383);
    case 8: return GetLngString(3394);
    case 9: return GetLngString(3395);
    case 10: return u"Idle";
    case TImapCmdTaskData::kFinished: return GetLngString(3382);
    default: return AStatusStr;
  }
}

TImapCmdTaskDataList::~TImapCmdTaskDataList() {
  // The list owns one use of each record in it, so whoever adds a record must have called IncUse
  // for it.
  for (TImapCmdTaskData *d : Items) d->DecUse();
}

void ReleaseCmdTaskDataList(TImapCmdTaskDataList *AList) { delete AList; }

// Ownership of both lists passes to the caller, whether they came in the message's object or as
// bare pointers in its two parameters. Take them once for each message.
std::pair<TImapCmdTaskDataList *, TImapCmdTaskDataList *> TakeImapTaskDataLists(TWindowMessage &M) {
  if (auto *lists = dynamic_cast<TImapTaskDataLists *>(M.Object.get()))
    return {lists->Running.release(), lists->Queued.release()};
  return {reinterpret_cast<TImapCmdTaskDataList *>(M.WParam), reinterpret_cast<TImapCmdTaskDataList *>(M.LParam)};
}

// ---- TImapCmdTask

TImapCmdTask::TImapCmdTask(TAbstractMailAction *AAction) : fData(new TImapCmdTaskData(u"")) {
  fData->IncUse();
  if (AAction) {
    AddMailAction(AAction);
    AAction->AddProtocolCmdTask(this);
  }
}

TImapCmdTask::~TImapCmdTask() { fData->DecUse(); }

TImapCmdTaskData *TImapCmdTask::xData() {
  if (!fDataNamed) {
    // The concrete class's caption is known only once the task is built.
    fDataNamed = true;
    std::lock_guard<std::recursive_mutex> l(DataLock());
    fData->fTaskName = Caption();
  }
  return fData;
}

void TImapCmdTask::CmdTaskExitFromIdle() {
  if (!IsIdleCommand())
    throw Exception(u"ExitFromIdle -- " + Utf8ToUtf16(ClassName()) + u" is not an idle command");
}

void TImapCmdTask::Start(TImapThread &AThread) {
  // The thread comes first: SendCommand and TaskUser depend on it, and so does whatever the start
  // notice sets off.
  SetImapThread(&AThread);
  xData()->TaskStarted();
  NotifyTaskStarted();
}

void TImapCmdTask::ImapCmdTaskFinished() {
  NotifyTaskFinished();
  SetDataStatus(TImapCmdTaskData::kFinished);
  // A task that ends before it was started has no thread to tell.
  if (fThread) fThread->ImapCmdTaskFinishedInThread(this);
}

TImapCmdTask *TImapCmdTask::JoinWith(TImapQueueThread &, TImapCmdTask *) { return nullptr; }

void TImapCmdTask::CommandCompleted(std::int32_t, TImapStdResponse, TImapTokenList &) {}

void TImapCmdTask::ReleasedByConnection() {
  // Read before the actions hear of the end: from then on they may free the task.
  const bool nobodyWaits = Actions().empty();
  // A task the connection lets go of before its end is finished here, so that waiting actions are
  // not left hanging.
  if (!IsCmdFinished()) ProtocolCmdTaskFinished();
  // With no action to free it, the task deletes itself, so the caller must not touch it after this
  // call.
  if (nobodyWaits) delete this;
}

std::int32_t TImapCmdTask::SendCommand(std::unique_ptr<TImapRfcCommand> ACmd) {
  // Without a connection the task is already finished on return. The -1 goes into the caller's
  // LastCmd, where no real command number matches it.
  if (!fThread) {
    ImapCmdTaskFinished();
    return -1;
  }
  return fThread->SendCommand(std::move(ACmd));
}

TUser *TImapCmdTask::TaskUser() const {
  return fThread ? dynamic_cast<TUser *>(fThread->Settings().Account) : nullptr;
}

void TImapCmdTask::SetDataStatus(std::int32_t AStatus) { xData()->SetStatus(AStatus); }

// Does not return: the exception leaves the handler that called it, so code after the call does
// not run. The error is told before the finish, while the task still counts as running.
void TImapCmdTask::FinishWithError(std::int32_t ACode, const std::u16string &AText) {
  NotifyError(ACode, AText);
  ImapCmdTaskFinished();
  throw EImapCmdFinish(AText);
}

// ---- TImapUpdaterTask

TImapUpdaterTask::~TImapUpdaterTask() { SetUpdater(nullptr); }

void TImapUpdaterTask::SetUpdater(TTaskUpdater *AUpdater) {
  // The new updater is taken before the old one is dropped. Setting the same updater again would
  // otherwise let its last use go and leave a dead pointer.
  if (AUpdater) AUpdater->IncUse();
  TTaskUpdater *old = fUpdater;
  fUpdater = AUpdater;
  if (old) old->DecUse();
}

// ---- TImapSelectFolderTask

namespace {

constexpr std::uint32_t WM_IMAP_NOSELECT_CHANGED = 3179;
constexpr std::int32_t kStatusSelecting = 2, kStatusListing = 11;
constexpr int kLogWarningType = 2;

bool HasNoSelectFlag(const TImapAnswerToken *Flags) {
  // An answer without a flag list counts as not selectable.
  if (!Flags || Flags->TokenType != ttList) return true;
  for (int i = 0; i < Flags->GetCount(); ++i) {
    std::string f = Flags->GetSubItem(i)->GetTextA();
    // IMAP flag names ignore case, so "\Noselect" is lowered to "\noselect" before the comparison.
    // Only ASCII letters change.
    for (char &c : f)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (f == "\\noselect") return true;
  }
  return false;
}

}  // namespace

TImapSelectFolderTask::TImapSelectFolderTask(TMailFolder *AFolder, TAbstractMailAction *AAction)
    : TImapUpdaterTask(AAction), fFolder(AFolder) {
  SetDataFolder(AFolder);
}

// Puts the state machine back to its first SELECT, so that a repeated run does not inherit a
// failure or a LIST answer.
void TImapSelectFolderTask::Reset() {
  TImapUpdaterTask::Reset();
  fSelectState = issSelect;
  fFailedToSelectFolder = false;
  fFolderListed = false;
}

void TImapSelectFolderTask::SendSelect() {
  SetDataStatus(kStatusSelecting);
  // A SELECT leaves the folder selected before unselected, also when it fails.
  fThread->SetSelectedFolder(nullptr);
  // CommandCompleted ignores every answer while no folder is being selected, so this has to be set
  // before the command goes out.
  fThread->SetSelectingFolder(fFolder);
  LastCmd = SendCommand(std::make_unique<TImapSelectRfcCommand>(fFolder->GetImapNameEncodedA()));
}

void TImapSelectFolderTask::Start(TImapThread &AThread) {
  TImapUpdaterTask::Start(AThread);
  // A folder marked NoSelect is not tried with SELECT straight away. LIST asks whether the mark
  // still holds, and a SELECT follows only if it does not.
  if (fFolder->NoSelect) {
    AThread.SetSelectingFolder(fFolder);
    CheckNoSelect();
    return;
  }
  if (AThread.SelectedFolder() == fFolder || AThread.SelectingFolder() == fFolder) {
    fSelectState = issSelected;
    // No command is sent here, so FolderSelected gets number 0 and a null Info. Overriders must
    // cope with both.
    FolderSelected(0, isrOK, nullptr);
    return;
  }
  fSelectState = issSelect;
  SendSelect();
}

void TImapSelectFolderTask::CheckNoSelect() {
  SetDataStatus(kStatusListing);
  fSelectState = issList;
  // Cleared before each LIST: if the server completes it without naming the folder, the flag stays
  // false and the folder counts as gone.
  fFolderListed = false;
  LastCmd = SendCommand(std::make_unique<TImapListRfcCommand>(std::string(), fFolder->GetImapNameEncodedA()));
}

void TImapSelectFolderTask::ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) {
  TImapUpdaterTask::ProcessResponse(Kind, R);
  // A full line has four items: LIST, the flags, the delimiter and the name. Shorter ones are
  // ignored, and the folder then counts as not listed.
  if (fSelectState != issList || Kind != isrList || R.GetCount() <= 3) return;
  fFolderListed = true;
  const bool noSelect = HasNoSelectFlag(R.GetSubItem(1));
  // The main window hears only of a real change, not of each LIST.
  if (noSelect != fFolder->NoSelect) {
    fFolder->NoSelect = noSelect;
    MainWindowServices().PostToMainWindow(WM_IMAP_NOSELECT_CHANGED, 0, reinterpret_cast<std::uintptr_t>(fFolder));
  }
}

void TImapSelectFolderTask::CantSelectFolder(TImapTokenList *Info) {
  // Reached when the second SELECT or the LIST itself is refused. The state and the flag are set
  // before the task finishes, so whoever hears of the end can already see the failure.
  fSelectState = issError;
  fFailedToSelectFolder = true;
  if (fThread) {
    fThread->SetSelectingFolder(nullptr);
    fThread->LogAccountEvent(kLogWarningType, 70, LogArgStr(1, Info ? ImapServerText(*Info) : std::u16string()));
  }
  ImapCmdTaskFinished();
}

void TImapSelectFolderTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapUpdaterTask::CommandCompleted(N, Code, Info);
  // Answers to other commands pass through here too, and only the last one sent moves the state
  // on.
  if (!fThread || fThread->SelectingFolder() == nullptr || N != LastCmd) return;
  switch (fSelectState) {
    case issSelect:
    case issReselect:
      if (Code == isrOK) {
        fSelectState = issSelected;
        fThread->SetSelectingFolder(nullptr);
        fThread->SetSelectedFolder(fFolder);
        FolderSelected(N, Code, &Info);
      } else if (Code == isrNO) {
        // The first NO leads to LIST, to learn whether the folder is gone or merely not
        // selectable. If it is listed and selectable, one more SELECT follows, and a NO to that
        // one is final, so the two commands cannot alternate forever.
        if (fSelectState == issSelect)
          CheckNoSelect();
        else
          CantSelectFolder(&Info);
      } else {
        // Neither OK nor NO is treated as beyond repair. The selecting folder is cleared before
        // the throw, so the thread is not left waiting for a folder.
        fThread->SetSelectingFolder(nullptr);
        throw EImapUnexpectedImapIrrecoverableErrorCantSelectFolder(
            FormatW(GetLngString(3249), {DecodedImapUTF7(fFolder->GetImapNameEncodedA()),
                                         DecodedImapUTF7(Info.GetStringPartsConcatenatedA())}));
      }
      break;
    case issList:
      if (Code != isrOK) {
        CantSelectFolder(&Info);
      } else if (fFolder->NoSelect || !fFolderListed) {
        // Gone or not selectable: nothing to report.
        fThread->SetSelectingFolder(nullptr);
        fFailedToSelectFolder = true;
        ImapCmdTaskFinished();
      } else {
        fSelectState = issReselect;
        SendSelect();
      }
      break;
    default:
      ImapCmdTaskFinished();
      break;
  }
}

// ---- TImapUnselectFolderTask

void TImapUnselectFolderTask::Start(TImapThread &AThread) {
  TImapCmdTask::Start(AThread);
  // Any selection still under way is forgotten first, so its folder is not taken for one about to
  // be open.
  AThread.SetSelectingFolder(nullptr);
  LastCmd = SendCommand(std::make_unique<TImapUnselectRfcCommand>());
}

void TImapUnselectFolderTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapCmdTask::CommandCompleted(N, Code, Info);
  if (N != LastCmd) return;
  // Nothing is selected here any more: the folder is free for any connection.
  fThread->SetSelectedFolder(nullptr);
  // Both marks have to go, since the last selected folder is remembered apart from the one
  // selected now.
  fThread->SetLastSelectedFolder(nullptr);
  ImapCmdTaskFinished();
}
