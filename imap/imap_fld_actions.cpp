/*
 * Turns a folder action on an IMAP folder into a task for the account's connection and waits for
 * it. Execute ties an updater to a counting state, calls ProcessFolder unless a stop was already
 * asked for, and sleeps until the counts reach zero or a stop comes. Tasks report through the
 * updater, which counts first and then repeats the report to the run's own updater. The counts
 * live in a shared state under one lock, because reports can arrive after the action has stopped
 * waiting. Clearing the cache makes no task and deletes files directly.
 */
#include "imap/imap_fld_actions.h"

#include <chrono>
#include <unistd.h>

#include "foundation/messages.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_format.h"
#include "imap/imap_maint_tasks.h"
#include "imap/imap_sync.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/imap_folders.h"
#include "model/mail_tasks.h"
#include "msgbase/base_names.h"
#include "platform/utf.h"

// ---- TImapFldActionUpdater

TObject *TImapFldActionUpdater::SubstituteTask(TObject *ATask) {
  std::lock_guard<std::mutex> l(fLock);
  return XTask ? XTask : ATask;
}

void TImapFldActionUpdater::TaskStarted(TObject *ATask) {
  std::function<void(TObject *)> h;
  {
    // Copied under the lock and called outside it, so a handler never runs with fLock held. A copy
    // taken just before Detach can still be called after it, which is why the handlers hold a
    // share of the counting state instead of the action.
    std::lock_guard<std::mutex> l(fLock);
    h = OnTaskStarted;
  }
  if (h) h(ATask);
  TTaskUpdateRepeater::TaskStarted(ATask);
}

void TImapFldActionUpdater::TaskFinished(TObject *ATask) {
  std::function<void(TObject *)> h;
  {
    std::lock_guard<std::mutex> l(fLock);
    h = OnTaskFinished;
  }
  if (h) h(ATask);
  TTaskUpdateRepeater::TaskFinished(ATask);
}

void TImapFldActionUpdater::Detach() {
  std::lock_guard<std::mutex> l(fLock);
  OnTaskStarted = nullptr;
  OnTaskFinished = nullptr;
  XTask = nullptr;
}

// ---- TImapFolderAction

TImapFolderAction::TImapFolderAction(TMailFolder *AFolder)
    : TFolderAction(AFolder), fState(std::make_shared<TState>()) {}

TImapFolderAction::~TImapFolderAction() {
  // Still set only if Execute was left before its last lines, for instance by an exception.
  if (fUpdater) {
    fUpdater->Detach();
    fUpdater->DecUse();
  }
}

int TImapFolderAction::WaitingTasks() {
  std::lock_guard<std::mutex> l(fState->Lock);
  return fState->WaitingTasks;
}

std::int32_t TImapFolderAction::ActiveTasks() {
  std::lock_guard<std::mutex> l(fState->Lock);
  return fState->ActiveTasks;
}

void TImapFolderAction::TaskCreated(TObject *T) {
  std::lock_guard<std::mutex> l(fState->Lock);
  // WaitingTasks comes from the size of the set, not from counting up and down, so removing a task
  // twice, or one never recorded, does not change it.
  fState->CreatedTasks.insert(T);
  fState->WaitingTasks = static_cast<int>(fState->CreatedTasks.size());
}

void TImapFolderAction::TaskDropped(TObject *T) {
  std::lock_guard<std::mutex> l(fState->Lock);
  fState->CreatedTasks.erase(T);
  fState->WaitingTasks = static_cast<int>(fState->CreatedTasks.size());
}

void TImapFolderAction::TState::Finished(TObject *T) {
  TTaskUpdater *target;
  TObject *action;
  {
    std::lock_guard<std::mutex> l(Lock);
    CreatedTasks.erase(T);
    WaitingTasks = static_cast<int>(CreatedTasks.size());
    target = Target;
    action = Action;
  }
  if (target) target->UpdateInt(action, kFolderActionTaskDone, 1);
  {
    std::lock_guard<std::mutex> l(Lock);
    // Comes after the report, so the counts cannot end the wait between the two. One task goes
    // through waiting/active 1/0 when made, 1/1 when started, 0/1 during the report and 0/0 here.
    --ActiveTasks;
  }
  Changed.notify_all();
}

bool TImapFolderAction::ActionTerminated() {
  if ((Cancel && Cancel->load()) || (fUpdater && fUpdater->CheckStop())) return true;
  std::lock_guard<std::mutex> l(fState->Lock);
  // Less than zero is possible: a task that finishes without having started takes ActiveTasks from
  // 0 to -1, which must count as none running.
  return fState->WaitingTasks == 0 && fState->ActiveTasks <= 0;
}

void TImapFolderAction::Execute() {
  TTaskUpdater *target = Params ? static_cast<TTaskUpdater *>(Params->GetPtr(kFolderActionTaskUpdaterValue)) : nullptr;
  if (target) {
    target->UpdateStr(this, maintv::Heading, GetLngString(3272));
    target->UpdateStr(this, maintv::Line, FormatW(GetLngString(3273), {1}));
  }
  {
    std::lock_guard<std::mutex> l(fState->Lock);
    fState->Target = target;
    fState->Action = this;
  }
  fUpdater = new TImapFldActionUpdater(target);
  fUpdater->IncUse();
  // The updater must be fully set up before ProcessFolder hands it to a task, which may report at
  // once.
  fUpdater->XTask = this;
  std::shared_ptr<TState> st = fState;
  fUpdater->OnTaskStarted = [st](TObject *) {
    {
      std::lock_guard<std::mutex> l(st->Lock);
      ++st->ActiveTasks;
    }
    st->Changed.notify_all();
  };
  fUpdater->OnTaskFinished = [st](TObject *T) { st->Finished(T); };
  if (!(Cancel && Cancel->load()) && !fUpdater->CheckStop()) ProcessFolder(Folder, fUpdater);
  while (!ActionTerminated()) {
    std::unique_lock<std::mutex> l(fState->Lock);
    // A stop request does not notify Changed, and a notification between the check and this wait
    // is lost; the timeout limits either delay to about a second.
    fState->Changed.wait_for(l, std::chrono::milliseconds(1000));
  }
  fUpdater->Detach();
  {
    std::lock_guard<std::mutex> l(fState->Lock);
    fState->Target = nullptr;
    fState->Action = nullptr;
  }
  fUpdater->DecUse();
  fUpdater = nullptr;
}

// ---- TImapSimpleFolderAction

void TImapSimpleFolderAction::ProcessFolder(TMailFolder *F, TTaskUpdater *AUpdater) {
  TUser *U = F ? F->User : nullptr;
  // The early returns leave both counts at zero, so Execute stops waiting at once.
  if (!U || !U->WillExecuteImapAction(iaAccountSelected)) return;
  TMailConnectionCentreTask *Online = U->GetOnlineTask();
  if (!Online) return;
  TImapCmdTask *T = fFactory(F, Params);
  if (!T) return;
  T->SetUpdater(AUpdater);
  // Recorded before it is queued: a task that finished on another thread before being recorded
  // would be added afterwards and never removed, and the action would wait until a stop.
  TaskCreated(T);
  TProtocolCmdTask *r = T;
  if (!Online->AddRequest(r) && r) {
    // Refused: nothing will report for it.
    TaskDropped(T);
    T->FinishAndRelease();
  }
}

// ---- TImapClearFolderCacheAction

namespace {

// A single plain file name: no separator, not "." or "..".
bool IsPlainFileName(const std::u16string &N) {
  // An embedded null is refused as well, because unlink takes a C string and would end the name
  // there, deleting a different file from the one checked.
  return !N.empty() && N != u"." && N != u".." && N.find(u'/') == std::u16string::npos &&
         N.find(u'\\') == std::u16string::npos && N.find(u'\0') == std::u16string::npos;
}

void RemoveFile(const std::u16string &Name) { (void)unlink(Utf16ToUtf8(Name).c_str()); }

}  // namespace

void TImapClearFolderCacheAction::ProcessFolder(TMailFolder *F, TTaskUpdater *) {
  auto *I = dynamic_cast<TImapMailFolder *>(F);
  if (!I || !I->User) return;
  // Only the folder's own base and its index inside the account's IMAP folder.
  const std::u16string file = I->TDataContainer::GetWStr(imapv::BaseFile);
  if (!IsPlainFileName(file)) return;
  const std::u16string base = I->BaseName();
  if (base != ImapBaseDir(*I->User) + u"/" + file) return;
  RemoveFile(base);
  const std::u16string index = GetNewIndexFileNameOf(base);
  const std::u16string dir = ImapBaseDir(*I->User) + u"/";
  // The index path is derived, so it is checked on its own: with dir "/a/imap/", "/a/imap/x.idx"
  // passes and "/a/imap/sub/x.idx" does not, since a separator is left after the prefix.
  if (index.size() > dir.size() && index.compare(0, dir.size(), dir) == 0 &&
      IsPlainFileName(index.substr(dir.size())))
    RemoveFile(index);
}

// ---- Registration

int TImapFolderActionHandler::ProcessesFolder(TMailFolder *Folder) {
  return Folder && Folder->IsIMAP() ? 100 : -1;
}

void RegisterImapSimpleFolderAction(const std::string &Keyword, TImapSimpleFolderAction::TTaskFactory AFactory) {
  // The handler keeps its own copy of the factory and gives a copy to each action it makes, so
  // neither depends on the caller's object.
  RegisterFolderAction(Keyword, std::make_shared<TImapFolderActionHandler>([AFactory](TMailFolder *F) {
                         return std::make_unique<TImapSimpleFolderAction>(F, AFactory);
                       }));
}

namespace {

// Task value 492 of the run's parameters.
bool ReportsFreed(TDataContainer *Params) { return Params && Params->GetBool(maintv::ReportFreed); }

}  // namespace

void InitImapFldActions() {
  ImapMaintTaskHooks().CreateAutoIdleRescanTask = [](TMailFolder *F) -> TImapCmdTask * {
    return new TImapDownloadFolderContentsAutoIdleRescan_Task(nullptr, false, F);
  };
  ImapMaintTaskHooks().CreateListRescanTask = [](TMailFolder *F, bool Forced) -> TImapCmdTask * {
    if (Forced) return new TImapDownloadFolderContentsForceRescan_Task(nullptr, F);
    return new TImapDownloadFolderContentsUserInterfaceRescan_Task(nullptr, F);
  };
  RegisterImapSimpleFolderAction("mark.all.read", [](TMailFolder *F, TDataContainer *) -> TImapCmdTask * {
    return new TImapMarkAllKnownReadTask(F);
  });
  RegisterImapSimpleFolderAction("compress", [](TMailFolder *F, TDataContainer *P) -> TImapCmdTask * {
    auto *T = new TImapCompressFolderTask(F);
    // The parameters belong to the run, so the task carries the value itself; a run without
    // parameters gives false.
    T->SetBool(maintv::ReportFreed, ReportsFreed(P));
    return T;
  });
  RegisterImapSimpleFolderAction("purge", [](TMailFolder *F, TDataContainer *P) -> TImapCmdTask * {
    auto *T = new TImapPurgeFolderTask(F);
    T->SetBool(maintv::ReportFreed, ReportsFreed(P));
    return T;
  });
  RegisterImapSimpleFolderAction("purge.compress", [](TMailFolder *F, TDataContainer *P) -> TImapCmdTask * {
    auto *T = new TImapPurgeCompressFolderTask(F);
    T->SetBool(maintv::ReportFreed, ReportsFreed(P));
    return T;
  });
  RegisterImapSimpleFolderAction("undupe", [](TMailFolder *F, TDataContainer *P) -> TImapCmdTask * {
    auto *T = new TImapDelDupesTask(F);
    T->SetBool(maintv::ReportFreed, ReportsFreed(P));
    return T;
  });
  RegisterFolderAction("cache.clear", std::make_shared<TImapFolderActionHandler>([](TMailFolder *F) {
                         return std::make_unique<TImapClearFolderCacheAction>(F);
                       }));
  RegisterImapSimpleFolderAction("combine", [](TMailFolder *F, TDataContainer *P) -> TImapCmdTask * {
    auto *T = new TImapCombineMessageParts(F);
    // Without parameters the task is still made, with none of the three values set here.
    if (P) {
      T->SetWStr(maintv::CombineTarget, P->GetWStr(kCombineTargetValue));
      T->SetAStr(maintv::CombineID, P->GetAStr(kCombineIDValue));
      T->SetBool(maintv::CombineDelete, P->GetBool(kCombineDeleteValue));
    }
    return T;
  });
}

void DoneImapFldActions() {}

namespace {
TStartupRegistration gInit{InitImapFldActions, slmStartImmediately, 25, u"InitImapFldActions"};
TStartupRegistration gDone{DoneImapFldActions, slmShutdown, 16610, u"DoneImapFldActions"};
}  // namespace
