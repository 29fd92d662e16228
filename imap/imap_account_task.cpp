/*
 * Runs an account's IMAP session: a task made on the main thread collects requests and hands them
 * to a queue thread that owns the server connections. GetOnline moves the waiting requests into
 * the queue and starts its loop, which opens connections, sleeps until woken or a time is due,
 * gathers ended connections and gives queued tasks to free ones. fTaskCS guards the queue,
 * fThreadsListCS the connection list, and FolderLock the session's early requests and its queue
 * pointer. fRunningTasksCount follows counted tasks from queueing until they leave, and the
 * auto-disconnect rests on it.
 */
#include "imap/imap_account_task.h"

#include "filters/msgactions/message_actions.h"
#include "imap/imap_content_tasks.h"
#include "imap/imap_counter_search.h"
#include "imap/imap_folder_list.h"
#include "imap/imap_folder_responses.h"
#include "imap/imap_status_tasks.h"
#include "imap/imap_idle_tasks.h"
#include "imap/imap_refresh_event.h"
#include "imap/imap_status_tasks.h"
#include "imap/imap_sync.h"
#include "imap/imap_ui_hooks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <utility>

#include "config/ini_files.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/locks.h"
#include "foundation/log_events.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/startup_login.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "model/folder_files.h"
#include "model/imap_folders.h"
#include "model/model_services.h"
#include "msgformat/encoded_words.h"
#include "msgformat/mail_text_helpers.h"
#include "net/tasks/base_cc_mail_task.h"
#include "net/tls/tls_socket.h"
#include "platform/utf.h"

namespace {

// As a wait this value means no time limit, so a computed finite wait has to stay below it.
constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

// The 32-bit count wraps after about 49.7 days, so two ticks may be compared only through their
// unsigned 32-bit difference.
std::uint32_t Tick32() { return static_cast<std::uint32_t>(GetTickCount64()); }

std::uint64_t SystemMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// The current system time as a file time (100 ns since 1601).
std::int64_t NowFileTime() {
  // The constant is 1970 counted in file time units: a system time of 0 ms gives
  // 116444736000000000, and 1 ms gives 10000 more.
  return static_cast<std::int64_t>(SystemMs()) * 10000 + 116444736000000000LL;
}

// Folds ASCII letters only, on its own copy of the name. "inbox" and "InBox" match, while
// "INBOX/Sub" does not.
bool IsInboxName(std::string S) {
  for (char &c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S == "INBOX";
}

TImapCmdTask *CmdTaskOf(IImapThreadTask *T) { return dynamic_cast<TImapCmdTask *>(T); }

// Tells whether the task that was running when its connection ended goes back to the queue for
// another connection. After the other statuses it stays with the ended connection.
bool ReQueuedAfter(TImapThreadCompletionStatus S) {
  switch (S) {
    case itcsUnexpectedBye:
    case itcsUnexpectedSocketError:
    case itcsUnexpectedImapIrrecoverableError:
    case itcsUnexpectedSocketClosedNoError:
    case itcsUnexpectedExternalUserAbort:
    case itcsUnexpectedException:
      return true;
    default:
      return false;
  }
}

// A password as the login sends it: UTF-8, line breaks as blanks, trimmed.
std::string CleanPassword(const std::u16string &P) {
  // Line breaks become blanks before the trim, so a break pasted at the end disappears: "pw\r\n"
  // gives "pw", while "a\nb" gives "a b".
  std::string s = Utf16ToUtf8(P);
  for (char &c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return TrimA(s);
}

// Overwrites the characters first, because clear alone only resets the length and leaves them in
// the buffer.
void Wipe(std::string &S) {
  std::fill(S.begin(), S.end(), '\0');
  S.clear();
}

bool OnMainThread() { return MainWindowServices().IsMainThread(); }

}  // namespace

// ---- TImapQueueThread

TImapQueueThread::TImapQueueThread(TImapConnectionCentreMailTask &ATask, std::vector<TImapCmdTask *> &AQueue)
    : fTask(ATask) {
  fTestOnly = ATask.FUser && ATask.FUser->IsTestUser;
  // AddTask takes over each task and may join or reorder them, so the caller's list is emptied
  // afterwards. No thread runs yet: the tasks wait until Start.
  for (TImapCmdTask *t : AQueue) AddTask(t);
  AQueue.clear();
  fQTMaxConnections = ATask.fCCMaxConnections;
  fQTRefreshSeconds = ATask.fCCRefreshSeconds;
}

// The queue thread is joined before the connections are freed, since its loop works on the same
// list. Tasks still queued are taken out under the lock but released outside it, so their release
// code does not run with the queue locked.
TImapQueueThread::~TImapQueueThread() {
  Terminate();
  WaitFor();
  FreeImapThreads();
  std::vector<TImapCmdTask *> left;
  {
    std::lock_guard<std::recursive_mutex> l(fTaskCS);
    left.swap(CmdTaskQueue);
  }
  for (TImapCmdTask *t : left) t->FinishAndRelease();
  if (WasConnected && !WasFatalErrorLogged && fTask.FUser)
    PostLogEvent(fTask.FUser, nullptr, 4, LogArgStr(1, GetLngString(3336)), 135, 7);
}

// Runs Execute on the new thread. An exception becomes the session's failure text unless an
// earlier failure is already stored, and it must be stored before CloseQueue, which decides by
// that text whether the remaining tasks are failed.
void TImapQueueThread::Start() {
  fThread = std::thread([this] {
    fThreadId = std::this_thread::get_id();
    try {
      Execute();
    } catch (const std::exception &e) {
      WriteExLog(u"IMAP_Queue", u"7", &e);
      {
        std::lock_guard<std::recursive_mutex> l(fTaskCS);
        if (fFailure.empty()) fFailure = ExceptionMessage(e);
      }
      fTask.SetState(mtsError);
    }
    CloseQueue();
    fEnded = true;
  });
}

void TImapQueueThread::Terminate() {
  fTerminating = true;
  Wake();
}

void TImapQueueThread::WaitFor() {
  if (fThread.joinable()) fThread.join();
}

// The flag remembers a wake that comes while the loop is busy, so the next wait returns at once.
// Several wakes before that wait count as one.
void TImapQueueThread::Wake() {
  {
    std::lock_guard<std::mutex> l(fWakeMutex);
    fWakeSignalled = true;
  }
  fWakeCond.notify_all();
}

// The loop reads fThreads without a lock because the list changes only on its own thread while it
// runs. Readers on other threads have to take fThreadsListCS.
void TImapQueueThread::CheckQueueThread() const {
  if (std::this_thread::get_id() != fThreadId)
    throw Exception(u"the fThreads list can only be accessed from TImapQueueThread");
}

// Returns false when the task has been released, which happens to an uncounted task while a
// disconnect is pending; the caller must not touch it again. The callback set here holds this
// queue, so it must not be called after the queue is gone.
bool TImapQueueThread::PrepareTask(TImapCmdTask *AImapCmdTask) {
  // A STATUS task hands the folder selected on its own connection to a counter search.
  if (auto *st = dynamic_cast<TImapFoldersCounterStatusTask *>(AImapCmdTask); st && !st->RequestCounterSearch)
    st->RequestCounterSearch = [this](TMailFolder *F) { AddCounterSearch(F); };
  if (DisconnectPending() && AImapCmdTask->fIgnoredWhenDisconnected) {
    AImapCmdTask->FinishAndRelease();
    return false;
  }
  AImapCmdTask->Queued();
  return true;
}

// Offers the new task to the first ALimit queued tasks and returns true once one has absorbed it;
// the caller then neither inserts nor counts it. Folder lists are sorted before comparison, so {A,
// B} equals {B, A}. The caller holds fTaskCS.
bool TImapQueueThread::JoinQueued(TImapCmdTask *AImapCmdTask, std::size_t ALimit) {
  // Only a task of the same class and folders may absorb the new one: the
  // walk stays cheap when one task is queued per message.
  const std::type_info &cls = typeid(*AImapCmdTask);
  std::vector<TMailFolder *> folders;
  AImapCmdTask->GetAffectedFolders(folders);
  std::sort(folders.begin(), folders.end());
  auto sameFolders = [&folders](TImapCmdTask *Q) {
    std::vector<TMailFolder *> f;
    Q->GetAffectedFolders(f);
    std::sort(f.begin(), f.end());
    return f == folders;
  };
  const std::size_t n = std::min(ALimit, CmdTaskQueue.size());
  for (std::size_t i = 0; i < n; ++i) {
    TImapCmdTask *q = CmdTaskQueue[i];
    const bool sameGroup = q->JoinGroup() && q->JoinGroup() == AImapCmdTask->JoinGroup();
    if (((typeid(*q) == cls || sameGroup) && sameFolders(q)) ||
        (q->JoinsAcrossFolders() && AImapCmdTask->JoinsAcrossFolders())) {
      if (TImapCmdTask *kept = q->JoinWith(*this, AImapCmdTask)) {
        CmdTaskQueue[i] = kept;
        if (kept != q) {
          // The kept task takes the queued one's slot, so the count moves only by their
          // difference: an uncounted task replaced by a counted one adds 1, the reverse takes 1
          // away, and two counted ones leave it unchanged.
          const bool qCounted = !q->fIgnoredWhenDisconnected, keptCounted = !kept->fIgnoredWhenDisconnected;
          if (!qCounted && keptCounted) ++fRunningTasksCount;
          if (qCounted) {
            fLastTaskFinishTickCount = Tick32();
            if (!keptCounted && --fRunningTasksCount == 0) Wake();
          }
        }
        return true;
      }
    }
  }
  return false;
}

// Higher priorities stand nearer the front, and equal ones keep their order of arrival. With 5, 3,
// 3, 1 queued, priority 3 goes to index 3 behind its equals, 4 goes to index 1 before the first
// lower one, and 0 goes to the end.
std::size_t TImapQueueThread::InsertPosition(std::int32_t P) {
  std::size_t insertAt = CmdTaskQueue.size();
  bool lowerMet = false;
  for (std::size_t i = 0; i < CmdTaskQueue.size(); ++i) {
    const std::int32_t qp = CmdTaskQueue[i]->FinalPriority();
    if (qp == P) {
      insertAt = i + 1;
    } else if (qp < P && !lowerMet) {
      insertAt = i;
      lowerMet = true;
    }
  }
  return insertAt;
}

// Ends a task that will not run. Whoever waits for it gets the error first and then the finish;
// the release comes last because the task may not be used after it.
void TImapQueueThread::FailTask(TImapCmdTask *ATask, const std::u16string &AText) {
  ATask->NotifyError(kErrSessionFailed, AText);
  ATask->NotifyTaskFinished();
  ATask->SetDataStatus(TImapCmdTaskData::kFinished);
  ATask->FinishAndRelease();
}

// Closing happens under the lock that AddTask checks, so a task is either in the queue taken here
// or refused there. Without a failure text the remaining tasks stay queued for the destructor to
// release.
void TImapQueueThread::CloseQueue() {
  std::vector<TImapCmdTask *> failed;
  std::u16string text;
  {
    std::lock_guard<std::recursive_mutex> l(fTaskCS);
    fClosed = true;
    if (fFailure.empty()) return;
    text = fFailure;
    failed.swap(CmdTaskQueue);
    for (TImapCmdTask *t : failed) CountedTaskLeft(t);
  }
  for (TImapCmdTask *t : failed) FailTask(t, text);
}

// Takes ownership in every case: the task is released, failed, joined with a queued one or
// inserted. The lock is recursive because the queue thread also calls this while it already holds
// fTaskCS.
void TImapQueueThread::AddTask(TImapCmdTask *AImapCmdTask) {
  if (!AImapCmdTask || !PrepareTask(AImapCmdTask)) return;
  std::unique_lock<std::recursive_mutex> l(fTaskCS);
  if (fClosed) {
    const std::u16string text = fFailure.empty() ? std::u16string(u"The IMAP session has ended") : fFailure;
    // The lock is given up before the notifications, so foreign code called by them does not run
    // under this hold of the queue.
    l.unlock();
    FailTask(AImapCmdTask, text);
    return;
  }
  if (JoinQueued(AImapCmdTask, CmdTaskQueue.size())) return;
  const std::size_t insertAt = InsertPosition(AImapCmdTask->FinalPriority());
  CmdTaskQueue.insert(CmdTaskQueue.begin() + static_cast<std::ptrdiff_t>(insertAt), AImapCmdTask);
  if (!AImapCmdTask->fIgnoredWhenDisconnected) ++fRunningTasksCount;
  Wake();
}

// Queues a batch under one hold of the lock and with one wake at the end. New tasks may join what
// was queued before, but not one another, since the limit passed to JoinQueued is the queue's
// length before the batch.
void TImapQueueThread::AddTasks(const std::vector<TImapCmdTask *> &ATasks) {
  std::vector<TImapCmdTask *> ready;
  ready.reserve(ATasks.size());
  for (TImapCmdTask *t : ATasks)
    if (t && PrepareTask(t)) ready.push_back(t);
  if (ready.empty()) return;
  std::unique_lock<std::recursive_mutex> l(fTaskCS);
  if (fClosed) {
    const std::u16string text = fFailure.empty() ? std::u16string(u"The IMAP session has ended") : fFailure;
    l.unlock();
    for (TImapCmdTask *t : ready) FailTask(t, text);
    return;
  }
  const std::size_t before = CmdTaskQueue.size();
  // The tasks that stay, in their order, by priority: tasks of one priority
  // go one after the other where the first of them would go alone.
  std::vector<std::pair<std::int32_t, std::vector<TImapCmdTask *>>> groups;
  for (TImapCmdTask *t : ready) {
    if (JoinQueued(t, before)) continue;
    if (!t->fIgnoredWhenDisconnected) ++fRunningTasksCount;
    const std::int32_t p = t->FinalPriority();
    // Groups keep the order in which their priorities first appear: tasks a, b, c with priorities
    // 2, 5, 2 give the groups 2 {a, c} and 5 {b}, and each group is then inserted as one run.
    auto g = std::find_if(groups.begin(), groups.end(), [p](const auto &G) { return G.first == p; });
    if (g == groups.end()) {
      groups.push_back({p, {}});
      g = groups.end() - 1;
    }
    g->second.push_back(t);
  }
  for (const auto &[p, tasks] : groups) {
    const std::size_t at = InsertPosition(p);
    CmdTaskQueue.insert(CmdTaskQueue.begin() + static_cast<std::ptrdiff_t>(at), tasks.begin(), tasks.end());
  }
  Wake();
}

std::vector<TImapCmdTask *> TImapQueueThread::QueuedTasks() {
  std::lock_guard<std::recursive_mutex> l(fTaskCS);
  return CmdTaskQueue;
}

std::int32_t TImapQueueThread::ConnectionCount() {
  std::lock_guard<std::mutex> l(fThreadsListCS);
  return static_cast<std::int32_t>(fThreads.size());
}

void TImapQueueThread::SetMaxConnections(std::int32_t V) {
  fQTMaxConnections = V;
  Wake();
}

// Only notes the window and wakes the loop, which posts the snapshot from its own thread. A second
// request before that replaces the first window.
void TImapQueueThread::GetTaskData(HWND AWindow) {
  fGetTaskDataWindowHandle.exchange(AWindow);
  Wake();
}

void TImapQueueThread::NewMessagesStored(std::int32_t N) { fTask.NewMessages += N; }

// The flag set after the sum is polled and cleared by Changed, so several additions between two
// polls show up as one change.
void TImapQueueThread::AddReceivedBytes(std::int64_t N) {
  {
    std::lock_guard<std::mutex> l(CounterCS);
    TotalRecvBytes += N;
  }
  MailTaskChanged.exchange(1);
}

void TImapQueueThread::AddSentBytes(std::int64_t N) {
  {
    std::lock_guard<std::mutex> l(CounterCS);
    TotalSentBytes += N;
  }
  MailTaskChanged.exchange(1);
}

std::int64_t TImapQueueThread::GetTotalTransferredBytes() {
  std::lock_guard<std::mutex> l(CounterCS);
  return TotalRecvBytes + TotalSentBytes;
}

// Returns what all connections with known capabilities have in common: bits 011 and 110 give 010.
// The first known set is copied rather than combined, because the result's initial value is no
// connection's answer. If no set is known, that initial value is returned.
TImapSessionCapabilities TImapQueueThread::GetCapabilitiesSet() {
  std::lock_guard<std::mutex> l(fThreadsListCS);
  TImapSessionCapabilities result;
  bool any = false;
  for (const auto &t : fThreads) {
    if (!t->CapabilitiesSetFilled()) continue;
    const TImapSessionCapabilities c = t->GetCapabilitiesSet();
    if (!any) {
      result = c;
      any = true;
    } else {
      result = TImapSessionCapabilities::FromBits(result.Bits() & c.Bits());
    }
  }
  return result;
}

std::unique_ptr<IImapThreadTask> TImapQueueThread::CreateLoginTask() {
  auto t = std::make_unique<TImapLoginTask>(fTask);
  t->fIgnoredWhenDisconnected = true;  // the queue's own work, never counted
  return t;
}

// The connection is not removed here. CollectEndedThreads joins and erases it on the queue thread
// after this wake.
void TImapQueueThread::ThreadEnded(TImapThread &AThread) {
  ReleaseConnectionWatcher(&AThread);
  Wake();
}

// A STATUS response names its mailbox, so its folder is searched by name in the account's tree.
// Other responses carry no folder of their own and are applied to the one the connection has open
// or is opening.
void TImapQueueThread::FolderResponse(TImapThread &AThread, TImapStdResponse AKind, TImapTokenList &AResponse) {
  if (AKind == isrStatus) {
    const std::string name = ImapStatusMailbox(AResponse);
    // The server may name the INBOX in capitals whatever case the folder was
    // listed in: it is found by its name without regard to case.
    const bool inbox = name == "INBOX";
    TMailFolder *found = nullptr;
    std::function<void(TMailFolder *, int)> walk = [&](TMailFolder *F, int Depth) {
      if (!F || found || Depth > 1000) return;
      if (F->IsIMAP()) {
        std::string n = F->GetAStr(fldv::ImapName);
        if (inbox)
          for (char &c : n)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (n == name) found = F;
      }
      for (int i = 0; i < F->Count(); ++i) walk(F->GetSubfolder(i), Depth + 1);
    };
    if (!name.empty() && fTask.FUser) walk(fTask.FUser->Folders, 0);
    if (found) ApplyImapStatusResponse(found, AResponse, FolderRequests());
    return;
  }
  // While a folder is being selected, responses already concern the new one, so it goes before the
  // folder selected so far.
  void *folder = AThread.SelectingFolder();
  if (!folder) folder = AThread.SelectedFolder();
  ApplyConnectionFolderResponse(&AThread, static_cast<TMailFolder *>(folder), AKind, AResponse, FolderRequests());
}

void TImapQueueThread::AddCounterSearch(TMailFolder *F) {
  // Only a folder of the server can be counted there.
  if (!F || !F->IsIMAP()) return;
  TProtocolCmdTask *t = new TImapFolderCounterSearchTask(nullptr, F);
  fTask.AddRequest(t);
}

// Both callbacks refer to this queue and must not outlive it. They feed their tasks back through
// the session's AddRequest.
TImapFolderRequests TImapQueueThread::FolderRequests() {
  TImapFolderRequests r;
  r.CounterSearch = [this](TMailFolder *F) { AddCounterSearch(F); };
  r.Rescan = [this](TMailFolder *F, bool DontCheckExpunged) {
    if (!F || !F->IsIMAP()) return;
    TProtocolCmdTask *t = ImapFolderResponseHooks().CreateIdleRescanTask(F, DontCheckExpunged);
    if (t) fTask.AddRequest(t);
  };
  return r;
}

// Queues a counter search for the INBOX when no connection is looking at it. One connection that
// cannot take a task, or one that has the INBOX selected, ends the check. It runs in the loop with
// fTaskCS held.
void TImapQueueThread::InboxWatch() {
  TMailFolder *inbox = fTask.FUser ? fTask.FUser->Inbox : nullptr;
  if (!inbox || !inbox->IsIMAP() || fThreads.empty()) return;
  if (!IsInboxName(inbox->GetImapNameEncodedA())) return;
  for (const auto &t : fThreads) {
    if (!t->CanTakeTask()) return;
    if (auto *sel = static_cast<TMailFolder *>(t->SelectedFolder()))
      if (IsInboxName(sel->GetImapNameEncodedA())) return;
  }
  // The queue thread itself, under TaskCS: straight into the queue.
  AddTask(new TImapFolderCounterSearchTask(nullptr, inbox));
}

std::unique_ptr<IImapThreadTask> TImapQueueThread::CreateIdleTask(void *AFolder) {
  auto t = std::make_unique<TImapIdleCmdTask>();
  t->xData()->SetFolder(static_cast<TMailFolder *>(AFolder));
  return t;
}

std::unique_ptr<IImapThreadTask> TImapQueueThread::CreateNoopTask(void *AFolder) {
  auto t = std::make_unique<TImapNoopCmdTask>();
  t->xData()->SetFolder(static_cast<TMailFolder *>(AFolder));
  return t;
}

std::unique_ptr<IImapThreadTask> TImapQueueThread::CreateLogoutTask() {
  auto t = std::make_unique<TImapLogoutTask>();
  t->fIgnoredWhenDisconnected = true;
  return t;
}

void TImapQueueThread::SetLogged() { fTask.SetState(mtsLogged); }

// For a counted task this starts the idle time from which the auto-disconnect is reckoned. The
// wake lets the loop give the freed connection its next task.
void TImapQueueThread::TaskFinished(TImapThread &, IImapThreadTask *ATask) {
  TImapCmdTask *t = CmdTaskOf(ATask);
  if (t && !t->fIgnoredWhenDisconnected) {
    fLastTaskFinishTickCount = Tick32();
    --fRunningTasksCount;
  }
  Wake();
}

// Does the same bookkeeping for tasks that leave without finishing, such as those of an ended
// connection. Callers hold fTaskCS.
void TImapQueueThread::CountedTaskLeft(TImapCmdTask *ATask) {
  if (!ATask || ATask->fIgnoredWhenDisconnected) return;
  fLastTaskFinishTickCount = Tick32();
  --fRunningTasksCount;
}

bool TImapQueueThread::ConnectionFree(TImapThread &T) { return T.Authenticated() && T.CanTakeTask(); }

// Another connection pays only when at least two queued tasks can run side by side.
bool TImapQueueThread::NeedsAnotherConnection(std::int32_t ABlocked) {
  if (fDisableNewThreads) return false;
  if (static_cast<std::int32_t>(fThreads.size()) >= fQTMaxConnections) return false;
  // No further connection is opened while one has yet to log in, so log-ins follow one another.
  for (const auto &t : fThreads)
    if (!t->Authenticated()) return false;
  std::lock_guard<std::recursive_mutex> l(fTaskCS);
  // When every queued task was held back by its folders in the last dispatch, one more connection
  // would not free any of them.
  if (static_cast<std::int32_t>(CmdTaskQueue.size()) <= ABlocked) return false;
  std::set<TMailFolder *> named;
  int independent = 0;
  // A task is independent when no earlier task names one of its folders. Tasks on A, A and B give
  // two independent ones, the first and the third, while A, A and A give one. A task without
  // folders is always independent.
  for (TImapCmdTask *q : CmdTaskQueue) {
    std::vector<TMailFolder *> folders;
    q->GetAffectedFolders(folders);
    bool ind = true;
    for (TMailFolder *f : folders)
      if (!named.insert(f).second) ind = false;
    if (ind && ++independent >= 2) return true;
  }
  return false;
}

// Gives the new connection its own trace file, or an empty name when logging is off. It is called
// before the connection enters fThreads, hence the plus one below.
std::u16string TImapQueueThread::TraceFileName() {
  TUser *u = fTask.FUser;
  if (!u) return u"";
  TBigIniFile ini(u->DirExpanded() + GetProtocolIniFileName(), IsStoreEncrypted());
  if (!ini.ReadBoolU("IMAP", "Logging", false)) return u"";
  std::u16string name = ExpandPathMacros(ini.ReadStringU("IMAP", "Log Relative", u"IMAP.log"));
  if (name.empty()) name = ini.ReadStringU("IMAP", "Log", u"IMAP.log");
  const std::size_t slash = name.find_last_of(u"/\\");
  std::size_t dot = name.rfind(u'.');
  // A dot before the last slash belongs to a directory, so the number goes to the end of the name:
  // "logs.d/imap" becomes "logs.d/imap_1", whereas "IMAP.log" becomes "IMAP_1.log".
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) dot = name.size();
  auto numbered = [&](int N) { return name.substr(0, dot) + Utf8ToUtf16("_" + std::to_string(N)) + name.substr(dot); };
  // With two connections in the list the search starts at 3 and goes down while a live connection
  // uses the candidate. Number 1 is taken without a check when the others are in use.
  int n = static_cast<int>(fThreads.size()) + 1;
  for (; n > 1; --n) {
    const std::u16string candidate = numbered(n);
    bool used = false;
    for (const auto &t : fThreads)
      if (!t->Terminated() && t->Settings().TraceFile == candidate) used = true;
    if (!used) break;
  }
  return numbered(n);
}

// Returns false when the last connection was made too recently; the loop then shortens its wait to
// the gap and tries again.
bool TImapQueueThread::CreateConnection() {
  const std::uint64_t now = SystemMs();
  if (fHaveCreatedThread && now - fLastThreadCreatedTime <= fTask.NewConnectionGapMs) return false;
  // ResolveLocked forbids new connections when it logs one out to free a folder. The ban ends
  // here, once no connection is left.
  if (fThreads.empty()) fDisableNewThreads = false;
  fLastThreadCreatedTime = now;
  fHaveCreatedThread = true;
  TImapConnectionSettings s = ImapConnectionSettingsOf(*fTask.FUser, fTask.fServer);
  s.TraceFile = TraceFileName();
  auto t = std::make_unique<TImapThread>(*this, std::move(s), fTask.ConnectionTimes);
  TImapThread *raw = t.get();
  {
    // The lock is for readers on other threads, such as ConnectionCount. The connection is listed
    // before it starts, so the loop already knows it when its first events arrive.
    std::lock_guard<std::mutex> l(fThreadsListCS);
    fThreads.push_back(std::move(t));
  }
  raw->Start();
  return true;
}

// Joins and removes ended connections and saves those of their tasks that can run again. The walk
// goes backwards so that an erase does not shift the entries still to be visited.
void TImapQueueThread::CollectEndedThreads() {
  CheckQueueThread();
  for (std::size_t i = fThreads.size(); i-- > 0;) {
    TImapThread *t = fThreads[i].get();
    if (!t->Terminated()) continue;
    t->WaitForEnd();
    const TImapThreadCompletionStatus status = t->CompletionStatus();
    {
      std::lock_guard<std::recursive_mutex> l(fTaskCS);
      // A task handed over but not started goes back to the queue: another
      // connection runs it, or it ends with the session's failure.
      if (TImapCmdTask *waiting = CmdTaskOf(t->WaitingTask())) {
        // The task is taken off the count before AddTask counts it again. Without this each retry
        // would leave the count one too high and the auto-disconnect would never come.
        CountedTaskLeft(waiting);
        if (status != itcsGracefulLogout && !waiting->fIgnoredWhenDisconnected) {
          std::unique_ptr<IImapThreadTask> back = t->TakeWaitingTask();
          waiting->SetImapThread(nullptr);
          waiting->Reset();
          (void)back.release();
          AddTask(waiting);
        }
      }
      if (TImapCmdTask *running = CmdTaskOf(t->RunningTask())) {
        CountedTaskLeft(running);
        if (ReQueuedAfter(status)) {
          // The task is cut loose from the dead connection and reset while the unique_ptr still
          // owns it. Ownership is let go only right before AddTask takes it.
          std::unique_ptr<IImapThreadTask> back = t->TakeRunningTask();
          running->SetImapThread(nullptr);
          running->Reset();
          (void)back.release();
          AddTask(running);
        }
      }
    }
    std::unique_ptr<TImapThread> gone;
    {
      std::lock_guard<std::mutex> l(fThreadsListCS);
      // The connection is moved out under the lock but destroyed after it, so other readers of the
      // list do not wait for its destruction.
      gone = std::move(fThreads[i]);
      fThreads.erase(fThreads.begin() + static_cast<std::ptrdiff_t>(i));
    }
    const std::u16string error = gone->ErrorText();
    gone.reset();
    // Losing the last connection ends the session. Anything but a graceful log-out leaves a
    // failure text, with which CloseQueue later fails the queued tasks, including those put back
    // above.
    if (fThreads.empty()) {
      if (status != itcsGracefulLogout) {
        std::lock_guard<std::recursive_mutex> l(fTaskCS);
        if (fFailure.empty())
          fFailure = !error.empty() ? error
                                    : FormatW(u"The connection to the IMAP server %s ended (status %d)",
                                              {Utf8ToUtf16(fTask.fServer), static_cast<int>(status)});
        // The session's answer for whoever reports the task once it shows the error.
        if (fTask.FirstErrorW.empty()) fTask.FirstErrorW = fFailure;
      }
      if (status != itcsGracefulLogout) fTask.SetState(mtsError);
      fTerminating = true;
    }
  }
}

// The last selected folder counts as held too, so a folder that a connection has just left can
// still keep a task back.
TImapThread *TImapQueueThread::FindThreadWithSelectedFolder(TMailFolder *F) {
  if (!F) throw Exception(u"FindThreadWithSelectedFolder(nil)");
  for (const auto &t : fThreads)
    if (t->SelectedFolder() == F || t->LastSelectedFolder() == F) return t.get();
  return nullptr;
}

void TImapQueueThread::Assign(TImapThread &T, TImapCmdTask *ATask) {
  T.AssignCmdTask(std::unique_ptr<IImapThreadTask>(ATask));
}

// Walks the queue from the front and starts what can run now. A task must affect no folder that a
// waiting or running task affects, must find a free connection, and must not need a folder held by
// a connection. Returns how many tasks their folders kept back and lists in ALocked those that
// wait for a selected folder. The caller holds fTaskCS.
std::int32_t TImapQueueThread::Dispatch(std::vector<TLocked> &ALocked) {
  bool anyFree = false;
  for (const auto &t : fThreads)
    if (ConnectionFree(*t)) anyFree = true;
  if (CmdTaskQueue.empty() || !anyFree) return 0;
  std::set<TMailFolder *> busy;
  bool busyKnown = false;
  auto gatherBusy = [&] {
    busy.clear();
    for (const auto &t : fThreads)
      for (IImapThreadTask *x : {t->WaitingTask(), t->RunningTask()})
        if (TImapCmdTask *c = CmdTaskOf(x)) {
          std::vector<TMailFolder *> f;
          c->GetAffectedFolders(f);
          busy.insert(f.begin(), f.end());
        }
    busyKnown = true;
  };
  std::int32_t blocked = 0;
  for (std::size_t i = 0; i < CmdTaskQueue.size();) {
    TImapCmdTask *task = CmdTaskQueue[i];
    std::vector<TMailFolder *> folders;
    task->GetAffectedFolders(folders);
    // The busy folders are gathered only when a task names folders, and again after an assignment
    // has changed them.
    if (!folders.empty() && !busyKnown) gatherBusy();
    const bool busyBlocked =
        std::any_of(folders.begin(), folders.end(), [&](TMailFolder *f) { return busy.count(f) > 0; });
    bool isBlocked = busyBlocked;
    TImapThread *chosen = nullptr;
    TMailFolder *selectedHere = nullptr;
    if (!isBlocked) {
      // A select task belongs on the connection that already has its folder open. If that one is
      // busy the task waits rather than opening the folder a second time; if there is none, any
      // free connection will do.
      if (auto *sel = dynamic_cast<TImapSelectFolderTask *>(task)) {
        TImapThread *holder = nullptr;
        for (const auto &t : fThreads)
          if (t->Authenticated() && t->SelectedFolder() == sel->Folder()) {
            holder = t.get();
            break;
          }
        if (holder) {
          if (ConnectionFree(*holder)) {
            chosen = holder;
            selectedHere = sel->Folder();
          }
        } else {
          for (const auto &t : fThreads)
            if (ConnectionFree(*t)) {
              chosen = t.get();
              break;
            }
        }
      } else {
        // Other tasks prefer a connection with no folder selected, which leaves open folders to
        // the tasks that need them.
        for (const auto &t : fThreads)
          if (ConnectionFree(*t) && !t->SelectedFolder()) {
            chosen = t.get();
            break;
          }
        if (!chosen)
          for (const auto &t : fThreads)
            if (ConnectionFree(*t)) {
              chosen = t.get();
              break;
            }
      }
      isBlocked = !chosen;
    }
    if (!isBlocked) {
      if (selectedHere) folders.erase(std::remove(folders.begin(), folders.end(), selectedHere), folders.end());
      for (TMailFolder *f : folders) {
        TImapThread *holder = FindThreadWithSelectedFolder(f);
        if (!holder) continue;
        isBlocked = true;
        // Only a folder that is selected now can be freed by ResolveLocked. For a task on A and B
        // with A selected, the entry lists A first and then B.
        if (holder->SelectedFolder() == f) {
          std::vector<TMailFolder *> others;
          for (TMailFolder *o : folders)
            if (o != f) others.push_back(o);
          ALocked.push_back({task, std::move(others)});
          // The folder counts as the one to free.
          ALocked.back().OtherFoldersAffected.insert(ALocked.back().OtherFoldersAffected.begin(), f);
        }
        break;
      }
    }
    if (isBlocked) {
      // Only a task kept back by its folders counts: one that found no free
      // connection would run on another connection.
      if (chosen || busyBlocked) ++blocked;
      ++i;
      continue;
    }
    CmdTaskQueue.erase(CmdTaskQueue.begin() + static_cast<std::ptrdiff_t>(i));
    Assign(*chosen, task);
    busyKnown = false;
    // With every connection taken nothing more can start: the rest of a long
    // queue (one download per message) is not walked once per task.
    if (std::none_of(fThreads.begin(), fThreads.end(), [this](const auto &t) { return ConnectionFree(*t); })) break;
  }
  return blocked;
}

// Frees folders that keep tasks waiting, by unselecting them or by logging a connection out. It
// must run under the same hold of fTaskCS as Dispatch, because the entries point at queued tasks.
void TImapQueueThread::ResolveLocked(std::vector<TLocked> &ALocked) {
  if (ALocked.empty()) return;
  if (fThreads.size() == 1) {
    TImapThread &t = *fThreads.front();
    if (ConnectionFree(t)) {
      // The unselect is uncounted, so it does not affect the idle time. The waiting task stays
      // queued and is tried again in a later pass.
      if (t.SelectedFolder() && t.GetCapabilitiesSet().Has(iscUNSELECT)) {
        auto u = std::make_unique<TImapUnselectFolderTask>();
        u->fIgnoredWhenDisconnected = true;
        t.AssignCmdTask(std::move(u));
      } else {
        // With a single connection no other one can hold the folder, so without UNSELECT the first
        // waiting task simply runs on it.
        TImapCmdTask *task = ALocked.front().CmdTask;
        auto it = std::find(CmdTaskQueue.begin(), CmdTaskQueue.end(), task);
        if (it != CmdTaskQueue.end()) {
          CmdTaskQueue.erase(it);
          Assign(t, task);
        }
      }
    }
  } else {
    std::set<TMailFolder *> wanted;
    for (const TLocked &l : ALocked) wanted.insert(l.OtherFoldersAffected.begin(), l.OtherFoldersAffected.end());
    for (const auto &t : fThreads) {
      if (!ConnectionFree(*t) || !wanted.count(static_cast<TMailFolder *>(t->SelectedFolder()))) continue;
      if (t->GetCapabilitiesSet().Has(iscUNSELECT)) {
        auto u = std::make_unique<TImapUnselectFolderTask>();
        u->fIgnoredWhenDisconnected = true;
        t->AssignCmdTask(std::move(u));
      } else {
        // Without UNSELECT the log-out gives the folder up. New connections are barred, so the
        // loop does not at once replace the one it closes.
        t->AssignCmdTask(CreateLogoutTask());
        fDisableNewThreads = true;
      }
    }
  }
  ALocked.clear();
}

// Notes whether a queued, waiting or running task would be missed if it were cut off. The loop's
// end and the harsh disconnect check read the result. fTaskCS is taken before fThreadsListCS; code
// that took them the other way round could deadlock with this.
void TImapQueueThread::RecalcMeaningful() {
  std::lock_guard<std::recursive_mutex> l(fTaskCS);
  bool meaningful = false;
  for (TImapCmdTask *q : CmdTaskQueue)
    if (!q->CanBeAbortedWithoutConsequences()) {
      meaningful = true;
      break;
    }
  {
    std::lock_guard<std::mutex> g(fThreadsListCS);
    for (const auto &t : fThreads)
      for (IImapThreadTask *x : {t->WaitingTask(), t->RunningTask()})
        if (TImapCmdTask *c = CmdTaskOf(x))
          if (!c->CanBeAbortedWithoutConsequences()) meaningful = true;
  }
  LastTimeHadMeaningfulCommands = meaningful;
}

// Returns the milliseconds left until the idle session is to close, 0 when the time is up, or
// kInfinite while counted tasks exist or the setting is off. With 5 of type 1 the limit is 300000
// ms; after 120000 ms of idling 180000 remain.
std::uint32_t TImapQueueThread::CalcAutoDisconnectTimeout() {
  if (fRunningTasksCount.load() > 0 || !fTask.FUser) return kInfinite;
  TAccountSettings a(*fTask.FUser);
  if (!a.Get_ImapAutodisconnect()) return kInfinite;
  const std::int64_t t = a.GetImapDCTime();
  std::int64_t ms;
  switch (a.GetImapDCTimeType()) {
    case 0: ms = t * 1000; break;
    case 1: ms = t * 60000; break;
    case 2: ms = t * 3600000; break;
    default:
      throw Exception(u"(TImapQueueThread.CalcAutoDisconnectTimeout) Unexpected ImapDCTimeType = " +
                      Utf8ToUtf16(std::to_string(a.GetImapDCTimeType())));
  }
  // The cast keeps the difference right across a wrap: from 0xFFFFFF00 to 0x00000100 it is 512 ms.
  const std::int64_t idle = static_cast<std::uint32_t>(Tick32() - fLastTaskFinishTickCount.load());
  const std::int64_t left = ms - idle;
  if (left <= 0) return 0;
  // A very long time is cut to one below kInfinite, so it is not mistaken for waiting without
  // limit.
  return left >= static_cast<std::int64_t>(kInfinite) ? kInfinite - 1 : static_cast<std::uint32_t>(left);
}

void TImapQueueThread::PostSnapshot(HWND AWindow) {
  auto running = std::make_unique<TImapCmdTaskDataList>();
  auto queued = std::make_unique<TImapCmdTaskDataList>();
  {
    std::lock_guard<std::recursive_mutex> l(fTaskCS);
    auto take = [](TImapCmdTaskDataList &L, TImapCmdTask *T) {
      TImapCmdTaskData *d = T->xData();
      d->SetPriority(T->Priority());
      // The use is counted because the window reads the data later, when the task itself may be
      // gone.
      d->IncUse();
      L.Items.push_back(d);
    };
    for (const auto &t : fThreads)
      if (TImapCmdTask *c = CmdTaskOf(t->RunningTask())) take(*running, c);
    for (TImapCmdTask *q : CmdTaskQueue) take(*queued, q);
  }
  // The message's object owns the lists: one that is not delivered frees them.
  auto lists = std::make_unique<TImapTaskDataLists>();
  // The raw pointers for the message are read before the moves below empty the two unique_ptrs.
  const auto w = reinterpret_cast<WPARAM>(running.get());
  const auto l = reinterpret_cast<LPARAM>(queued.get());
  lists->Running = std::move(running);
  lists->Queued = std::move(queued);
  PostMessageSafe(AWindow, WM_IMAP_TASK_DATA, w, l, std::move(lists));
}

// All connections are told to stop before the first is awaited, so they wind down side by side
// instead of one after another. Their unfinished tasks leave the count here.
void TImapQueueThread::FreeImapThreads() {
  std::vector<std::unique_ptr<TImapThread>> all;
  {
    std::lock_guard<std::mutex> l(fThreadsListCS);
    all.swap(fThreads);
  }
  for (auto &t : all) t->Terminate();
  for (auto &t : all) {
    t->WaitForEnd();
    std::lock_guard<std::recursive_mutex> l(fTaskCS);
    CountedTaskLeft(CmdTaskOf(t->WaitingTask()));
    CountedTaskLeft(CmdTaskOf(t->RunningTask()));
  }
  all.clear();
}

// Every IMAP folder of the account gets a message-base name when it has none,
// and its temporary IMAP values are cleared. The folder of those bases is
// made now: a base whose session never logged on (a refused or cancelled
// first logon) must still open for reading, empty.
void TImapQueueThread::FolderWalk() {
  TUser *u = fTask.FUser;
  if (!u) return;
  ForceDirectoriesLogged(ImapBaseDir(*u));
  std::function<void(TMailFolder *, int)> walk = [&](TMailFolder *F, int Depth) {
    if (!F || Depth > 1000) return;
    if (F->IsIMAP()) {
      {
        // The test and the naming happen under one lock, so no other holder of it can name the
        // folder in between.
        std::lock_guard<TPellamCriticalSection> l(FolderLock());
        if (F->GetWStr(fldv::BaseFile).empty()) F->SetWStr(fldv::BaseFile, u->GetNewMBName());
      }
      ClearImapTmpData(F);
    }
    for (int i = 0; i < F->Count(); ++i) walk(F->GetSubfolder(i), Depth + 1);
  };
  walk(u->Folders, 0);
}

// The session's loop. Each pass opens a connection if needed, waits, runs due events, collects
// ended connections and dispatches tasks. The first pass has no connection and always tries to
// open one.
void TImapQueueThread::Execute() {
  fLastTaskFinishTickCount = Tick32();
  FolderWalk();
  RecurringEvents.push_back(std::make_unique<TImapRefreshFoldersEvent>(fTask, fQTRefreshSeconds));
  std::int32_t blocked = 0;
  std::vector<TLocked> locked;
  while (true) {
    bool deferred = false;
    if (fThreads.empty()) {
      deferred = !CreateConnection();
    } else if (NeedsAnotherConnection(blocked)) {
      deferred = !CreateConnection();
    }
    // The wait: for ever while a graceful disconnect is pending, else until
    // the next timed event or the auto-disconnect time.
    std::uint32_t wait = kInfinite, autoDisconnect = kInfinite;
    if (!DisconnectPending()) {
      std::uint32_t eventWait = kInfinite;
      const std::int64_t now = NowFileTime();
      for (const auto &e : RecurringEvents) {
        const std::int64_t due = e->GetDue();
        if (due == INT64_MAX) continue;
        // File times are in 100 ns units, so an event due 50000000 units ahead gives 5000 ms. One
        // that is overdue gives 0 and is handled at once.
        const std::int64_t ms = due <= now ? 0 : (due - now) / 10000;
        const std::uint32_t w = ms > 0x7FFFFFFF ? kInfinite : static_cast<std::uint32_t>(ms);
        eventWait = std::min(eventWait, w);
      }
      autoDisconnect = CalcAutoDisconnectTimeout();
      wait = std::min(eventWait, autoDisconnect);
    }
    // A connection held back by the gap has to be tried again even if nothing wakes the loop.
    if (deferred) wait = std::min<std::uint32_t>(wait, fTask.NewConnectionGapMs);
    bool timedOut = false;
    {
      std::unique_lock<std::mutex> l(fWakeMutex);
      if (wait == kInfinite)
        fWakeCond.wait(l, [this] { return fWakeSignalled; });
      else
        timedOut = !fWakeCond.wait_for(l, std::chrono::milliseconds(wait), [this] { return fWakeSignalled; });
      fWakeSignalled = false;
    }
    // After a deferred connection the timeout only means that the gap may have passed, so neither
    // events nor the auto-disconnect are handled in that pass.
    if (timedOut && !deferred) {
      if (wait == autoDisconnect) {
        // A task may have arrived during the wait, so the time is worked out again and only a
        // result of 0 starts the disconnect.
        if (CalcAutoDisconnectTimeout() == 0) DisconnectAfterAllFinished = true;
      } else if (!fTestOnly) {
        const std::int64_t now = NowFileTime();
        for (const auto &e : RecurringEvents)
          if (e->GetDue() <= now) e->ExecuteEvent();
      }
    }
    CollectEndedThreads();
    if (fTerminating) break;
    // Folders per scan follow the connections within 1 to 5: none gives 1, three give 3 and eight
    // give 5.
    fMaxFoldersPerScan = std::clamp<std::int32_t>(static_cast<std::int32_t>(fThreads.size()), 1, 5);
    {
      // One hold of the lock covers all these steps, since the locked list refers to queued tasks
      // that must not vanish between them.
      std::lock_guard<std::recursive_mutex> l(fTaskCS);
      blocked = Dispatch(locked);
      ResolveLocked(locked);
      if (!fTestOnly) InboxWatch();
      RecalcMeaningful();
    }
    // A pending graceful disconnect lets the loop go on while there is work that would be missed.
    if (fTerminating || (DisconnectPending() && !LastTimeHadMeaningfulCommands)) break;
    if (HWND w = fGetTaskDataWindowHandle.exchange(0)) PostSnapshot(w);
  }
  fTerminating = true;
  // An error already reported stays the final state.
  if (fTask.State() != mtsError) fTask.SetState(mtsFinished);
  RecalcMeaningful();
  FreeImapThreads();
  // The second walk comes after the connections are gone, so they can no longer leave temporary
  // values behind it.
  FolderWalk();
  RecalcMeaningful();
}

// ---- TImapConnectionCentreMailTask

TImapConnectionCentreMailTask::TImapConnectionCentreMailTask(TUser *AUser) : TMailConnectionCentreTask(AUser) {
  if (!OnMainThread()) throw EIMAPWrongThreadMailTask(u"This task can only be created from the main thread");
  // The connections' threads ask about an unknown server certificate through
  // the main thread's receiver, which is made here, on the main thread.
  EnsureTlsSocketSync();
  FUser = AUser;
  if (AUser) {
    TAccountSettings a(*AUser);
    fServer = Utf16ToUtf8(TrimW(a.GetReceiveHost()));
    fCCMaxConnections = a.GetImapMaxMultiPort();
    if (a.Get_ImapAutoRefresh() && a.GetImapFolderRefresh() > 0) {
      fCCRefreshSeconds = a.GetImapFolderRefresh();
      // The interval is kept in seconds: 10 with type 1 gives 600, with type 2 gives 36000, and
      // with other types stays 10.
      switch (a.GetImapFolderRefreshType()) {
        case 1: fCCRefreshSeconds *= 60; break;
        case 2: fCCRefreshSeconds *= 3600; break;
        default: break;
      }
    }
  }
}

TImapConnectionCentreMailTask::~TImapConnectionCentreMailTask() {
  if (void *w = std::exchange(fFldMgr, nullptr)) ImapUiHooks().ForgetFolderManager(w);
  if (!OnMainThread()) {
    // A destructor cannot raise: the fault goes to the exception log.
    WriteExLog(u"IMAP", u"This task can only be destroyed from the main thread");
  }
  EndSession();
  // The passwords are wiped only after the session has ended, because its connections may ask for
  // them until then.
  Wipe(fTempCachedPassword);
  Wipe(fGoodCachedPassword);
}

void TImapConnectionCentreMailTask::EndSession() {
  std::vector<TImapCmdTask *> queued;
  {
    std::lock_guard<TPellamCriticalSection> l(FolderLock());
    queued.swap(fQueue);
  }
  for (TImapCmdTask *t : queued) t->FinishAndRelease();
  // The queue is moved out under FolderLock but destroyed without it. Its thread takes the same
  // lock in FolderWalk, so joining it with the lock held could deadlock.
  std::unique_ptr<TImapQueueThread> q;
  {
    std::lock_guard<TPellamCriticalSection> l(FolderLock());
    q = std::move(fQueueThread);
  }
  // Joins the connections; every task they or the queue still hold is released.
  q.reset();
}

// A password typed by the user becomes the good one only when a log-in has succeeded; until then
// it stays temporary. The base class is called after the password lock is released.
void TImapConnectionCentreMailTask::SetState(TMailConnectionCentreTaskState Value) {
  {
    std::lock_guard<std::mutex> l(fPasswordCS);
    if (Value == mtsLogged && fState != mtsLogged && !fTempCachedPassword.empty()) {
      fGoodCachedPassword = fTempCachedPassword;
      Wipe(fTempCachedPassword);
    }
  }
  TMailConnectionCentreTask::SetState(Value);
}

// The caller gets a borrowed pointer; the session keeps ownership until EndSession.
TImapQueueThread *TImapConnectionCentreMailTask::QueueThread() {
  std::lock_guard<TPellamCriticalSection> l(FolderLock());
  return fQueueThread.get();
}

std::size_t TImapConnectionCentreMailTask::PendingRequestCount() {
  std::lock_guard<TPellamCriticalSection> l(FolderLock());
  return fQueue.size();
}

// True means there is nothing left to wait for. False means the queue was told to stop, and its
// loop sets the final state later.
bool TImapConnectionCentreMailTask::Disconnect(TMailTaskDisconnectKind AKind) {
  if (fState == mtsWait || fState == mtsError || fState == mtsFinished) {
    if (fState == mtsWait) SetState(mtsFinished);
    return true;
  }
  TImapQueueThread *q = QueueThread();
  if (!q) {
    SetState(mtsError);
    return true;
  }
  switch (AKind) {
    case mtdGracefulWhenAllFinished:
      q->DisconnectAfterAllFinished = true;
      break;
    case mtdGracefulWhenCurrentFinished:
      q->DisconnectAfterCurrentFinished = true;
      break;
    case mtdHarsh:
      // Logged only on the first harsh request, since Terminate below marks the queue as
      // terminating.
      if (!q->Terminating() && FUser) PostLogEvent(FUser, nullptr, 4, LogArgStr(1, GetLngString(3335)), 134, 7);
      q->Terminate();
      break;
    default:
      throw Exception(u"Unknown disconnect kind");
  }
  q->Wake();
  return false;
}

// Reading clears the flag, so one change is reported to one caller only.
bool TImapConnectionCentreMailTask::Changed() {
  TImapQueueThread *q = QueueThread();
  return q && q->MailTaskChanged.exchange(0) == 1;
}

std::u16string TImapConnectionCentreMailTask::GetParamW(std::int32_t Idx) {
  switch (Idx) {
    case 0:
      return (FUser ? FUser->Name() : std::u16string()) + u" - IMAP";
    case 4: {
      if (Start == 0) return u"";
      // The clock counts in days: 0.0625 gives 5400 seconds, shown as 01:30:00. Hours do not roll
      // over at 24, and a clock set back before the start shows zero.
      const double days = MailTaskClock()() - Start;
      const std::int64_t secs = days > 0 ? static_cast<std::int64_t>(days * 86400.0 + 0.5) : 0;
      char buf[32];
      std::snprintf(buf, sizeof buf, "%2.2d:%2.2d:%2.2d", static_cast<int>(secs / 3600),
                    static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
      return Utf8ToUtf16(buf);
    }
    case 5: {
      const std::int64_t n = BytesTransferred();
      return n == 0 ? std::u16string() : FormatByteSize(n);
    }
    case 7:
      return RasEntryNameW;
    default:
      return u"";
  }
}

void TImapConnectionCentreMailTask::RescanFolder(TMailFolder *F) {
  if (!F) return;
  TProtocolCmdTask *R = new TImapFoldersCounterStatusTaskNormal(nullptr, F);
  // An accepted task belongs to the session and R is null by now; only a refused one is still ours
  // to delete.
  if (!AddRequest(R)) delete R;
}

void TImapConnectionCentreMailTask::ListFolder(TMailFolder *F) {
  if (!F) return;
  TProtocolCmdTask *R = new TImapDownloadFolderContentsUserInterfaceRescan_Task(nullptr, F);
  if (!AddRequest(R)) delete R;
}

// Returns false and leaves the request with the caller when it is not an IMAP task. Otherwise it
// takes ownership and nulls the caller's pointer.
bool TImapConnectionCentreMailTask::AddRequest(TProtocolCmdTask *&ARequest) {
  auto *task = dynamic_cast<TImapCmdTask *>(ARequest);
  if (!task) return false;
  TImapQueueThread *q;
  {
    // GetOnline moves fQueue into the new queue under this same lock, so a request lands either in
    // the list still to be moved or in the running queue, never in between.
    std::lock_guard<TPellamCriticalSection> l(FolderLock());
    q = fQueueThread.get();
    if (!q) {
      task->Queued();
      fQueue.push_back(task);
    }
  }
  if (q) q->AddTask(task);
  ARequest = nullptr;
  return true;
}

// Takes ownership of the whole list and skips null entries. Before GetOnline the tasks just wait
// in fQueue; afterwards they go to the queue as one batch.
void TImapConnectionCentreMailTask::AddRequests(const std::vector<TImapCmdTask *> &ATasks) {
  TImapQueueThread *q;
  {
    std::lock_guard<TPellamCriticalSection> l(FolderLock());
    q = fQueueThread.get();
    if (!q)
      for (TImapCmdTask *t : ATasks)
        if (t) {
          t->Queued();
          fQueue.push_back(t);
        }
  }
  if (q) q->AddTasks(ATasks);
}

void *TImapConnectionCentreMailTask::AddMsgContentRequestUserClicked(TAbstractMailAction *M) {
  auto *A = dynamic_cast<TSingleMsgAction *>(M);
  if (!A || !A->fFolder || A->fMsgIndex < 0) return nullptr;
  auto *T = new TImapGetMessageContentTaskUserClicked(A, A->GetBool(518), A->fMsgSize, A->fServerDwordUID,
                                                      A->fMsgIndex, A->fFolder);
  // AddRequest nulls the pointer it accepts, so a second one is passed and T is kept for the
  // result.
  TProtocolCmdTask *r = T;
  // A refused request is freed by AddRequest: nothing waits for it.
  if (!AddRequest(r)) return nullptr;
  return T;
}

void TImapConnectionCentreMailTask::InvokeFolderManager(TMailFolder * /*DefFld*/) {
  if (fFldMgr) return;
  // The callback clears the pointer, and only then can the manager be opened again.
  fFldMgr = ImapUiHooks().OpenFolderManager(FUser, [this] { fFldMgr = nullptr; });
}

// Starts the session once; a call while a queue exists does nothing. Requests added earlier move
// into the new queue, and the subscription check is queued once per account object as its flag
// records.
void TImapConnectionCentreMailTask::GetOnline() {
  if (QueueThread()) return;
  SetState(mtsConnect);
  TImapQueueThread *q;
  {
    std::lock_guard<TPellamCriticalSection> l(FolderLock());
    fQueueThread = std::make_unique<TImapQueueThread>(*this, fQueue);
    q = fQueueThread.get();
  }
  // The thread starts only after fQueueThread is set, because its work calls back into AddRequest
  // and QueueThread.
  q->Start();
  // A test account's session (the new-account wizard's server test) stays
  // with whoever started it, which frees it before the account.
  if (!FUser || !FUser->IsTestUser) NetworkTaskServices().AddTaskToConnectionCentre(this);
  if (FUser && FUser->GetBool(accv::ImapCheckSubscriptions) && !FUser->fImapAutoSubscriptionCheckedThisSession) {
    FUser->fImapAutoSubscriptionCheckedThisSession = true;
    TProtocolCmdTask *t = new TImapUpdateSubscription(u"", u"*");
    AddRequest(t);
  }
}

void TImapConnectionCentreMailTask::GetStatusW(std::u16string &aServerW, std::u16string &, std::u16string &aMsgW,
                                               std::u16string &, std::u16string &) {
  if (!QueueThread()) return;
  aServerW = Utf8ToUtf16(fServer);
  aMsgW = FormatByteSize(BytesTransferred());
}

// Answers from the loop's last pass, so a task queued since then may not be reflected yet. Without
// a queue there is nothing to lose.
bool TImapConnectionCentreMailTask::CanBeDisconnectedHarshWithoutConsequences() {
  TImapQueueThread *q = QueueThread();
  return !q || !q->HadMeaningfulCommands();
}

// Looks for the password in the account, then in the one that worked earlier in this session, and
// asks the user last. False means no log-in can be tried: there is no account or user name, or the
// request was declined.
bool TImapConnectionCentreMailTask::TaskRequestLoginData(std::string &UserName, std::string &Password) {
  if (!FUser) return false;
  TAccountSettings a(*FUser);
  UserName.clear();
  EncodeIDNAddress(a.GetReceiveUser(), true, UserName);
  if (UserName.empty()) return false;
  Password = CleanPassword(a.GetReceivePassword());
  if (!Password.empty() && !a.Get_AskReceivePassword()) return true;
  {
    // This lets further connections of the session log in without asking again, even when the
    // account is set to ask for its password.
    std::lock_guard<std::mutex> l(fPasswordCS);
    if (!fGoodCachedPassword.empty()) {
      Password = fGoodCachedPassword;
      return true;
    }
  }
  // The login data request of the POP3 and SMTP tasks: "Update Account's
  // data" keeps a corrected name and the password in the account.
  TAccountLoginRequest r;
  r.Caption = GetLngString(3339) + u" - " + GetLngString(2475) + u" - " + FUser->Name();
  r.AlwaysAsk = a.Get_AskReceivePassword();
  r.Keep = !r.AlwaysAsk && !a.GetReceivePassword().empty();
  r.User = a.GetReceiveUser();
  r.Owner = OwnerForm;
  if (!AskAccountLogin(FUser, r)) {
    Wipe(Password);
    return false;
  }
  // The user may have corrected the name in the request, so it is encoded afresh from the answer.
  UserName.clear();
  EncodeIDNAddress(r.User, true, UserName);
  Password = CleanPassword(r.Password);
  WipeSecret(r.Password);
  if (UserName.empty()) {
    Wipe(Password);
    return false;
  }
  std::lock_guard<std::mutex> l(fPasswordCS);
  // Kept as temporary until SetState(mtsLogged) shows that the server accepted it.
  fTempCachedPassword = Password;
  return true;
}

void TImapConnectionCentreMailTask::LoginSucceeded() {
  SetState(mtsLogged);
  if (FUser && TAccountSettings(*FUser).GetNewPassword()) ConfirmAccountPassword(FUser);
}

void TImapConnectionCentreMailTask::SetFatalErrorLogged() {
  if (TImapQueueThread *q = QueueThread()) q->WasFatalErrorLogged = true;
}

void TImapConnectionCentreMailTask::GetTaskData(HWND AWindowHandle) {
  if (TImapQueueThread *q = QueueThread()) q->GetTaskData(AWindowHandle);
}

std::int64_t TImapConnectionCentreMailTask::BytesTransferred() {
  TImapQueueThread *q = QueueThread();
  return q ? q->GetTotalTransferredBytes() : 0;
}

// The value is stored for a later queue and also given to the running one. A lower limit closes no
// connection; it only stops NeedsAnotherConnection from opening more.
void TImapConnectionCentreMailTask::SetMaxConnections(std::int32_t V) {
  fCCMaxConnections = V;
  if (TImapQueueThread *q = QueueThread()) q->SetMaxConnections(V);
}
