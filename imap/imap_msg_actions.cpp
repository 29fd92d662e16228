/*
 * Carries out message commands on IMAP folders, mostly by queueing download tasks on the account's
 * online task. Before queueing, the code needs a server UID, an online task and the account's
 * leave through WillExecuteImapAction. Results come back through use-counted updaters, which can
 * outlast the action that made them, so an action cuts its handlers or event loose before giving
 * up its use. The attachment loader waits for its result, while export and source view queue the
 * download and let the updater deliver it. Source text passes through a temporary file whose name
 * has one owner at a time. The registrations at the end bind the keywords to these classes.
 */
#include "imap/imap_msg_actions.h"

#include <mutex>

#include <algorithm>
#include <utility>

#include "filters/msgactions/attach_actions.h"
#include "filters/msgactions/msg_window_hooks.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "imap/imap_export_tasks.h"
#include "model/auto_makers.h"
#include "model/model_services.h"
#include "msgformat/xrfc_parser.h"
#include "filters/msgactions/msg_action_registry.h"
#include "foundation/startup_mgr.h"
#include "imap/imap_append_tasks.h"
#include "imap/imap_copy_tasks.h"
#include "imap/imap_flag_tasks.h"
#include "imap/imap_fld_actions.h"
#include "imap/imap_maint_tasks.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/mail_tasks.h"
#include "model/message_record.h"
#include "msgbase/folder_actions.h"
#include "model/folder_store.h"

// ---- TMultiTaskUpdater

void TMultiTaskUpdater::TaskStarted(TObject *ATask) {
  TTaskUpdateRepeater::TaskStarted(ATask);
  TTUTaskEvent h;
  {
    std::lock_guard<TPellamCriticalSection> l(fCS);
    // The handler is copied under fCS and called after the lock is released, so it may take other
    // locks, or change the handlers, without fCS being held.
    h = OnTaskStarted;
  }
  if (h) h(this, ATask);
}

void TMultiTaskUpdater::TaskFinished(TObject *ATask) {
  TTaskUpdateRepeater::TaskFinished(ATask);
  TTUTaskEvent h;
  {
    std::lock_guard<TPellamCriticalSection> l(fCS);
    h = OnTaskFinished;
  }
  if (h) h(this, ATask);
}

void TMultiTaskUpdater::ClearHandlers() {
  std::lock_guard<TPellamCriticalSection> l(fCS);
  OnTaskStarted = nullptr;
  OnTaskFinished = nullptr;
}

void TMultiTaskUpdater::SetOnTaskFinished(TTUTaskEvent E) {
  std::lock_guard<TPellamCriticalSection> l(fCS);
  OnTaskFinished = std::move(E);
}

// ---- TImapLoadAttachAction

TImapLoadAttachAction::~TImapLoadAttachAction() {
  // The finish handler captures this. It is cleared before the use is given up, because another
  // holder may keep the updater alive after the action is gone.
  if (fXUpdater) {
    fXUpdater->ClearHandlers();
    fXUpdater->DecUse();
  }
  // Frees a stream nobody fetched with TakeStream, which leaves null here.
  delete static_cast<TStream *>(GetPtr(imapactv::LoadedStream));
}

std::unique_ptr<TStream> TImapLoadAttachAction::TakeStream() {
  std::unique_ptr<TStream> s(static_cast<TStream *>(GetPtr(imapactv::LoadedStream)));
  // The value has to be emptied once ownership moves to the caller, or the destructor would delete
  // the stream a second time. A second call returns null.
  SetPtr(imapactv::LoadedStream, nullptr);
  return s;
}

void TImapLoadAttachAction::MainAction() {
  auto *F = static_cast<TMailFolder *>(GetPtr(imapactv::Folder));
  TUser *U = F ? F->User : nullptr;
  // This and the check below return before anything is touched, so the LoadedStream value keeps
  // what it had.
  if (!U || !U->WillExecuteImapAction(iaMsgLoadContent)) return;
  TMailConnectionCentreTask *Online = U->GetOnlineTask();
  const auto uid = static_cast<std::uint32_t>(GetInt(imapactv::ServerUID));
  if (!Online || uid == 0) return;
  auto *task = new TImapLoadAttachTask(nullptr, GetAStr(imapactv::PartID), uid, F);
  // Made on the first run and kept for later ones. It wraps fUpdater, so the action's own updater
  // still hears of the task.
  if (!fXUpdater) {
    fXUpdater = new TMultiTaskUpdater(fUpdater);
    fXUpdater->IncUse();
  }
  fTaskFinished = std::make_unique<TPellamEvent>(true, false);
  TPellamEvent *done = fTaskFinished.get();
  // Event and handler are in place before the task is queued, because the task may finish before
  // AddRequest returns. A stream from an earlier run is deleted before the new one is stored, and
  // the event is set whatever the outcome, since the wait below has no time limit.
  fXUpdater->SetOnTaskFinished([this, done](TTaskUpdater *, TObject *T) {
    if (auto *LT = dynamic_cast<TImapLoadAttachTask *>(T)) {
      delete static_cast<TStream *>(GetPtr(imapactv::LoadedStream));
      SetPtr(imapactv::LoadedStream, LT->TakeStream().release());
    }
    done->SetEvent();
  });
  task->SetUpdater(fXUpdater);
  TProtocolCmdTask *r = task;
  if (!Online->AddRequest(r)) {
    // After a refusal, a non-null r means the task is still ours and has to be released here.
    if (r) task->FinishAndRelease();
    // No download will report after a refusal, so the event is set by hand to let the wait return.
    done->SetEvent();
  }
  done->MsgWaitFor(INFINITE);
  // The handler holds only a raw pointer to the event, so it is dropped before the event is
  // destroyed.
  fXUpdater->ClearHandlers();
  fTaskFinished.reset();
}

// ---- TImapLoadMsgActionUserClicked

bool TImapLoadMsgActionUserClicked::ContentLoadInProgressUserClicked() {
  if (!fFolder) return false;
  std::uint32_t flags = 0;
  TMailMessage *M = nullptr;
  {
    TFolderSession MB(fFolder, TSessionKind::Read);
    if (!MB) return false;
    flags = MB->GetMsgFlags(fMsgIndex);
    M = MB->GetMsgHeader(fMsgIndex, fFolder);
    MB.End();
  }
  // The header is used after the session has ended, so a use is held until the request has been
  // made.
  if (M) M->IncUse();
  bool queued = false;
  // Flags of 0x20000 (text here, attachments on the server) miss kImapRemoteBody, so a plain load
  // queues nothing, but they hit kImapRemoteAnyPart when the whole message is wanted. Flags of
  // 0x10000 hit both masks, so the download is queued either way.
  const std::uint32_t missing = GetBool(imapactv::WholeMessage) ? kImapRemoteAnyPart : kImapRemoteBody;
  if (M && (flags & missing)) {
    // An action made from a folder index knows the message's place only:
    // the download needs its server UID and size from the record.
    if (fServerDwordUID == 0) {
      fServerDwordUID = M->ServerDwordUID();
      fServerStrUID = std::to_string(fServerDwordUID);
    }
    // Zero or less counts as an unknown size; a size the action already has is kept.
    if (fMsgSize <= 0) fMsgSize = M->Size;
    TUser *U = fFolder->User;
    if (U && U->WillExecuteImapAction(iaMsgLoadContent))
      if (TMailConnectionCentreTask *Online = U->GetOnlineTask())
        queued = Online->AddMsgContentRequestUserClicked(this) != nullptr;
  }
  if (M) M->DecUse();
  return queued;
}

// ---- source files

namespace {

// Opens the source window on the main thread; a file never shown is removed.
class TImapOpenSrcViewer : public TSmallTask {
public:
  TImapOpenSrcViewer(std::u16string AFileName, TMailFolder *AFolder)
      : fFileName(std::move(AFileName)), fFolder(AFolder) {}
  ~TImapOpenSrcViewer() override {
    if (!fShown && !fFileName.empty()) DeleteTempFile(fFileName);
  }
  const char *ClassName() const override { return "TImapOpenSrcViewer"; }
  bool NeedsGUIThread() const override { return true; }
  void MainAction() override {
    fShown = true;  // the window deletes the file once it has read it
    MsgViewerHooks().ShowSource(fFileName, fFolder);
  }

private:
  std::u16string fFileName;
  TMailFolder *fFolder;
  bool fShown = false;
};

// Queues the opening on the main form, so updaters can call this from a worker thread. An empty
// name means no file was made or another call has already taken it.
void ShowSourceFile(const std::u16string &File, TMailFolder *F) {
  if (File.empty()) return;
  AutoMakerServices().AddSmallTaskToMainForm(std::make_unique<TImapOpenSrcViewer>(File, F));
}

// The number of the action value that holds the priority, not a priority itself.
constexpr std::int32_t kBasePriorityValue = 490;
constexpr int kMsgAskWholeSource = 3465;

}  // namespace

std::unique_ptr<TStream> NewSourceFileStream(std::u16string &FileName, std::int32_t BufferSize) {
  FileName = MakeTempFileName();
  if (FileName.empty()) return nullptr;
  auto F = std::make_unique<TBufStream>(FileName, foRead | foWrite | foAlways | foShareAllowRead, emAfterCreation,
                                        BufferSize);
  // The stream is closed before its file is deleted, and the name is cleared so that callers never
  // keep the name of a file that is gone.
  if (F->Status() != 0) {
    F.reset();
    DeleteTempFile(FileName);
    FileName.clear();
    return nullptr;
  }
  // With no wrapper installed, the plain file stream is returned as it is.
  if (!XRFCServices().WrapStoreStream) return F;
  try {
    return XRFCServices().WrapStoreStream(std::move(F));
  } catch (...) {
    // No cipher key: nothing is written in the clear.
    F.reset();
    DeleteTempFile(FileName);
    FileName.clear();
    return nullptr;
  }
}

// ---- TImapMsgExportAction

TImapMsgExportAction::~TImapMsgExportAction() {
  // Only the handler that keeps the task list is dropped. Downloads under way still report to
  // fUpdater through the repeater.
  if (fXUpdater) {
    fXUpdater->ClearHandlers();
    fXUpdater->DecUse();
  }
}

bool TImapMsgExportAction::LocallyAvailable(TMailMessage *M) { return M && M->IsLocal(); }

bool TImapMsgExportAction::AcceptsMessage(TMailMessage *M) {
  if (!M) return false;
  // The check is virtual: the source view also accepts messages whose text alone is local.
  if (LocallyAvailable(M)) return true;
  // The generic export skips it; its download reaches the updater later.
  RequestMessage(M);
  return false;
}

std::size_t TImapMsgExportAction::PendingDownloads() {
  // Finished downloads remove themselves from the list, possibly on another thread, hence the
  // lock.
  std::lock_guard<TPellamCriticalSection> l(fTasks->CS);
  return fTasks->Tasks.size();
}

bool TImapMsgExportAction::RequestMessage(TMailMessage *M, TTaskUpdater *AUpdater) {
  // A message without a folder of its own is taken to be in the action's folder.
  TMailFolder *F = M && M->Folder ? M->Folder : fFolder;
  TUser *U = F ? F->User : nullptr;
  if (!M || !U || !U->WillExecuteImapAction(iaMsgLoadContent)) return false;
  TMailConnectionCentreTask *Online = U->GetOnlineTask();
  const std::uint32_t uid = M->ServerDwordUID();
  // The download needs both a server UID and a place in the local base; a message lacking either
  // is refused before a task is made.
  if (!Online || uid == 0 || M->BaseIdx < 0) return false;
  auto *T = new TImapExportMessageContentTask(AUpdater ? nullptr : this, F, M->BaseIdx, uid, M);
  T->fBasePriority = GetInt(kBasePriorityValue);
  T->OutContent = GetBool(kExportDeliverContent);
  T->SetBool(kExportDeliverContent, T->OutContent);
  if (AUpdater) {
    // A task with a caller's updater never enters fTasks, so PendingDownloads does not count it.
    T->SetUpdater(AUpdater);
  } else {
    // The finish handler captures this shared list instead of the action, so a late report still
    // finds a valid list after the action has been destroyed.
    std::shared_ptr<TTasks> st = fTasks;
    {
      std::lock_guard<TPellamCriticalSection> l(st->CS);
      if (!fXUpdater) {
        fXUpdater = new TMultiTaskUpdater(fUpdater);
        fXUpdater->IncUse();
        fXUpdater->SetOnTaskFinished([st](TTaskUpdater *, TObject *Task) {
          std::lock_guard<TPellamCriticalSection> g(st->CS);
          st->Tasks.erase(std::remove(st->Tasks.begin(), st->Tasks.end(), Task), st->Tasks.end());
        });
      }
      // Listed before it is queued. If a quick download finished first, its handler would find
      // nothing to erase and the entry would stay in the count for good.
      st->Tasks.push_back(T);
    }
    T->SetUpdater(fXUpdater);
  }
  TProtocolCmdTask *r = T;
  if (Online->AddRequest(r)) return true;
  {
    std::lock_guard<TPellamCriticalSection> l(fTasks->CS);
    // Harmless when the task was never listed or has already been removed. T is only compared by
    // address here, since after a refusal it may no longer be ours; r tells that below.
    fTasks->Tasks.erase(std::remove(fTasks->Tasks.begin(), fTasks->Tasks.end(), static_cast<TObject *>(T)),
                        fTasks->Tasks.end());
  }
  if (r) T->FinishAndRelease();
  return false;
}

// ---- TViewMsgSrcUpdater

void TViewMsgSrcUpdater::TaskRequestStream(TObject *, TObject *AData, std::unique_ptr<TStream> &OutStream) {
  if (!dynamic_cast<TMailMessage *>(AData)) return;
  std::u16string name;
  OutStream = NewSourceFileStream(name, 16384);
  std::lock_guard<std::mutex> l(fLock);
  // The name is kept until TaskGotStream or TaskFinished takes it. It is empty when no file could
  // be made.
  fFileName = name;
}

void TViewMsgSrcUpdater::TaskGotStream(TObject *, TObject *AData, std::unique_ptr<TStream> &OutStream) {
  if (auto *M = dynamic_cast<TMailMessage *>(AData); M && OutStream) {
    // Closing comes first so that everything buffered is in the file before the window reads it.
    OutStream.reset();  // closes the file
    std::u16string name;
    {
      std::lock_guard<std::mutex> l(fLock);
      // Taking the name out passes the file on to the viewer. The TaskFinished that follows finds
      // an empty name and so does not delete a file about to be shown.
      name = std::exchange(fFileName, {});
    }
    ShowSourceFile(name, M->Folder);
  }
  Signal();
}

void TViewMsgSrcUpdater::TaskFinished(TObject *) {
  std::u16string left;
  {
    std::lock_guard<std::mutex> l(fLock);
    left = std::exchange(fFileName, {});
  }
  // A download cut short leaves no file behind.
  if (!left.empty()) DeleteTempFile(left);
  Signal();
}

void TViewMsgSrcUpdater::ClearEvent() {
  std::lock_guard<std::mutex> l(fLock);
  fEvent.reset();
}

void TViewMsgSrcUpdater::Signal() {
  std::shared_ptr<TPellamEvent> e;
  {
    std::lock_guard<std::mutex> l(fLock);
    // The local copy keeps the event alive through SetEvent, even if ClearEvent and the action
    // drop their references meanwhile.
    e = fEvent;
  }
  if (e) e->SetEvent();
}

// ---- TImapMsgViewSourceAction

TImapMsgViewSourceAction::TImapMsgViewSourceAction(const std::u16string &K) : TImapMsgExportAction(K) {
  fTxtOnlyAllowed = true;
}

TImapMsgViewSourceAction::~TImapMsgViewSourceAction() {
  if (fLoadUpdater) {
    // Ends the signalling only. TaskGotStream needs nothing from the action, so a download still
    // running can open its window afterwards.
    fLoadUpdater->ClearEvent();
    fLoadUpdater->DecUse();
  }
  fLoadEvent.reset();
}

bool TImapMsgViewSourceAction::LocallyAvailable(TMailMessage *M) {
  // Text-only counts as local only when neither Remote nor RemoteHdrOnly holds, since there would
  // be no text to show otherwise.
  return M && (M->IsLocal() || (fTxtOnlyAllowed && M->RemoteTxtOnly() && !M->Remote() && !M->RemoteHdrOnly()));
}

bool TImapMsgViewSourceAction::AcceptsMessage(TMailMessage *M) {
  // Asks only for a message whose text alone is local, and only until a whole download has been
  // chosen. After a yes, fLoadUpdater is set and further text-only messages are shown as they are.
  // After a no, the base class accepts this message with its text, and the next such message is
  // asked about again.
  if (M && !M->IsLocal() && LocallyAvailable(M) && !fLoadUpdater && MainWindowServices().IsMainThread()) {
    const std::u16string q = FormatW(GetLngString(kMsgAskWholeSource), {M->FromName(), M->SubjW()});
    if (AskYesNoWarning(q)) {
      fLoadEvent = std::make_shared<TPellamEvent>(true, false);
      fLoadUpdater = new TViewMsgSrcUpdater(fLoadEvent);
      fLoadUpdater->IncUse();
      if (!RequestMessage(M, fLoadUpdater)) fLoadEvent->SetEvent();  // nothing will come
      // The updater shows this message by itself, so the export must skip it.
      return false;
    }
  }
  return TImapMsgExportAction::AcceptsMessage(M);
}

bool TImapMsgViewSourceAction::RequestStream(TMailMessage *, std::unique_ptr<TStream> &Stream) {
  Stream = NewSourceFileStream(fCurFile, 8192);
  return Stream != nullptr && !fStopped;
}

void TImapMsgViewSourceAction::PassStream(TMailMessage *, std::unique_ptr<TStream> &Stream) {
  Stream.reset();
  // Leaves fCurFile empty for the next message, while the viewer task becomes responsible for the
  // file.
  ShowSourceFile(std::exchange(fCurFile, {}), fFolder);
}

bool TImapMsgViewSourceAction::Terminated() {
  if (fLoadUpdater) {
    // A zero timeout only polls the event, so asking never blocks. Until the download has
    // signalled, the action counts as running whatever the base class would say.
    if (!fLoadEvent || !fLoadEvent->WaitFor(0)) return false;
    SetUpdater(nullptr);
  }
  return TImapMsgExportAction::Terminated();
}

// ---- "scan"

namespace {

// Claims IMAP folders and does nothing: their counters come from the server.
class TImapFolderScanAction : public TFolderAction {
public:
  using TFolderAction::TFolderAction;
  void Execute() override {}
};

void RegisterImapMsgActionsNow() { RegisterImapMsgActions(); }

TMsgActionRegistrar gRegistrar{RegisterImapMsgActionsNow, nullptr};

}  // namespace

// The factories pass the keyword on to the constructor, so one class can serve several keywords.
// Opening, saving and printing attachments use the standard classes; "flag" is bound in
// InitImapMsgActions instead.
void RegisterImapMsgActions() {
  RegisterMsgAction(u"load", fcidImap,
                    [](const std::u16string &K) { return std::make_unique<TImapLoadMsgActionUserClicked>(K); });
  RegisterMsgAction(u"export", fcidImap,
                    [](const std::u16string &K) { return std::make_unique<TImapMsgExportAction>(K); });
  RegisterMsgAction(u"viewSource", fcidImap,
                    [](const std::u16string &K) { return std::make_unique<TImapMsgViewSourceAction>(K); });
  RegisterMsgAction(u"set.Color", fcidImap,
                    [](const std::u16string &K) { return std::make_unique<TImapMsgSetColourAction>(K); });
  RegisterMsgAction(u"store", fcidImap,
                    [](const std::u16string &K) { return std::make_unique<TImapMsgStoreAction>(K); });
  RegisterMsgAction(u"open.attach", fcidImap,
                    [](const std::u16string &K) { return std::make_unique<TStdMsgOpenAttachAction>(K); });
  RegisterMsgAction(u"save.attach", fcidImap,
                    [](const std::u16string &K) { return std::make_unique<TStdMsgSaveAttachAction>(K); });
  RegisterMsgAction(u"print.attach", fcidImap,
                    [](const std::u16string &K) { return std::make_unique<TStdMsgPrintAttachAction>(K); });
  RegisterMsgAction(u"load.attach", fcidImap,
                    [](const std::u16string &K) { return std::make_unique<TImapLoadAttachAction>(K); });
  RegisterMsgAction(u"delete.from.server", fcidImap,
                    [](const std::u16string &K) { return std::make_unique<TImapMsgDelFromServerAction>(K); });
}

void InitImapMsgActions() {
  RegisterMsgAction(u"flag", fcidImap,
                    [](const std::u16string &K) { return std::make_unique<TImapMsgSetFlagsAction>(K); });
  for (const TMsgCopyActionClass &C : ImapMsgCopyActionClasses()) RegisterMsgCopyAction(C);
  RegisterFolderAction("scan", std::make_shared<TImapFolderActionHandler>([](TMailFolder *F) {
                         return std::make_unique<TImapFolderScanAction>(F);
                       }));
  // The registrar is handed over by address, so it has to be a static object.
  AddMsgActionRegistrar(&gRegistrar);
}

void DoneImapMsgActions() {}

namespace {
// Constructing these static objects enters both steps with the startup manager, so no explicit
// call is needed.
TStartupRegistration gInit{InitImapMsgActions, slmStartImmediately, 160, u"InitImapMsgActions"};
TStartupRegistration gDone{DoneImapMsgActions, slmShutdown, 16650, u"DoneImapMsgActions"};
}  // namespace
