/*
 * Holds the common course of message actions: taking messages in, running, noticing a stop, and
 * signalling and releasing at the end. A single-message action remembers where its message is
 * stored and, once content may be loaded, serves a callback, the list holders and its content
 * actions. A multi-message action collects records of one folder and processes them in index order
 * within one write session. Content actions receive the message's place, selection and updater
 * from the single action before they run and load content on demand. Updaters and selections are
 * shared by use counts that the destructors give back.
 */
#include "filters/msgactions/message_actions.h"

#include <algorithm>

#include "filters/msgactions/msg_action_registry.h"
#include "filters/msgactions/msglist_holders.h"
#include "foundation/exceptions.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "model/model_startup.h"
#include "net/tasks/task_executor.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

namespace {

// The static inside the function is built on the first call, so it can be used during start-up of
// other files. It is empty until SetMsgListHolders is called, and callers here test for that.
std::shared_ptr<IMsgListHolders> &Holders() {
  static std::shared_ptr<IMsgListHolders> H;
  return H;
}

}  // namespace

// The copy returned keeps the holders alive for the caller even if another set is installed
// meanwhile.
std::shared_ptr<IMsgListHolders> GetMsgListHolders() { return Holders(); }
void SetMsgListHolders(std::shared_ptr<IMsgListHolders> H) { Holders() = std::move(H); }

// ---- TUpdaterMsgAction

TUpdaterMsgAction::~TUpdaterMsgAction() {
  if (fUpdater) {
    fUpdater->DecUse();
    fUpdater = nullptr;
  }
  const bool lockGone = !TaskDoneCS();
  bool started, released;
  {
    TTaskDoneLock lock;
    started = GetBool(mactv::Started);
    released = GetBool(mactv::Released);
  }
  // An action that never started, or was already released, goes quietly. Only one that is started
  // and not yet released is reported.
  if (!started || released) return;
  // The executor started the action and its run has not released it: a fault
  // of the caller that frees it. The object is freed all the same.
  const std::u16string cls = fStartedClass.empty() ? Utf8ToUtf16(ClassName()) : fStartedClass;
  // In this destructor the derived part is already gone and ClassName would answer for this class,
  // hence the name kept by SetUpdater. The exception is only written to the log, never thrown.
  Exception e(u"The class " + cls + u" is being destroyed while it has not yet completed");
  WriteExLog(u"MsgActions", u"TUpdaterMsgAction.Destroy", &e);
  if (IsMainThread())
    ErrorBox(lockGone ? std::u16string(u"Cannot destroy task - TaskDoneCS already destroyed!")
                      : u"Cannot destroy task of " + cls);
}

void TUpdaterMsgAction::SetUpdater(TTaskUpdater *AUpdater) {
  // The runner hands the updater over on the whole object: its class name is
  // kept for the report of a destruction before the release.
  fStartedClass = Utf8ToUtf16(ClassName());
  // Setting the same updater again must not change its use count. Null is allowed and just lets
  // the former one go.
  if (AUpdater == fUpdater) return;
  if (AUpdater) AUpdater->IncUse();
  if (fUpdater) fUpdater->DecUse();
  fUpdater = AUpdater;
}

void TUpdaterMsgAction::PostFinish() {
  NotifyFinish();
  TEventHandle event;
  HWND window = 0;
  {
    // Handle and window are copied under the lock and used after it, so no other thread is woken
    // while the lock is still held.
    TTaskDoneLock lock;
    if (auto *h = static_cast<TEventHandle *>(GetPtr(mactv::FinishEvent))) event = *h;
    window = reinterpret_cast<HWND>(GetPtr(mactv::ProgressWindow));
  }
  if (event) TPellamEvent::SetEventByHandle(event);
  if (window) PostMessage(window, WM_TEP_ACTION_FINISHED, 0, 0);
}

void TUpdaterMsgAction::ReleaseIfNeeded() {
  bool keep;
  {
    TTaskDoneLock lock;
    // The keep value is read under the same lock that sets Released. A kept action may be freed by
    // its owner as soon as Released is seen, so nothing of the object is touched after the lock in
    // that case. Otherwise the action deletes itself, so it must live on the heap and the caller
    // must not use it again.
    keep = GetBool(mactv::KeepAfterRun);
    SetBool(mactv::Released, true);
  }
  if (!keep) delete this;
}

bool TUpdaterMsgAction::CheckCancelled() {
  // A stop is remembered: once seen, later calls answer true without asking the updater.
  if (fCancelled) return true;
  if (fUpdater && fUpdater->CheckStop()) {
    SetCancelled();
    return true;
  }
  return false;
}

void TUpdaterMsgAction::SetCancelled() { fCancelled = true; }

// ---- TSingleMsgAction

TSingleMsgAction::~TSingleMsgAction() {
  if (fSelection) fSelection->DecUse();
}

bool TSingleMsgAction::AddMsg(TMailMessage *M) {
  // The action holds one message; a second one is refused, and null leaves it free to take
  // another.
  if (fHasMsg || !M) return false;
  fHasMsg = true;
  fFolder = M->Folder;
  fMsgIndex = M->BaseIdx;
  fBaseUID = M->BaseUID();
  fServerStrUID = M->ServerStrUID();
  fServerDwordUID = M->ServerDwordUID();
  fMsgSize = M->Size;
  SetPtr(mactv::Message, M);
  if (GetBool(mactv::TakeSelection))
    if (void *frame = GetPtr(mactv::MsgListFrame))
      if (auto H = GetMsgListHolders())
        if (TMsgTextSelection *S = H->ViewSelection(frame)) {
          if (fSelection) fSelection->DecUse();
          fSelection = S;  // the holder took the use for us
        }
  return true;
}

bool TSingleMsgAction::AddFolderIdx(TMailFolder *F, std::int32_t Idx, std::int32_t AUID,
                                    std::int32_t AServerDwordUID) {
  if (fHasMsg) return false;
  fHasMsg = true;
  fFolder = F;
  fMsgIndex = Idx;
  fBaseUID = static_cast<std::uint32_t>(AUID);
  fServerDwordUID = static_cast<std::uint32_t>(AServerDwordUID);
  // The text form is derived from the unsigned number, so 17 gives "17" and an argument of -1
  // gives "4294967295".
  fServerStrUID = std::to_string(fServerDwordUID);
  return true;
}

void TSingleMsgAction::Assign(const TObject *O) {
  TDataContainer::Assign(O);
  // The message's place is copied only from another single-message action; with any other source
  // just the container part is assigned.
  if (auto *S = dynamic_cast<const TSingleMsgAction *>(O)) {
    fFolder = S->fFolder;
    fMsgIndex = S->fMsgIndex;
    fBaseUID = S->fBaseUID;
    fHasMsg = S->fHasMsg;
  }
}

void TSingleMsgAction::MainAction() {
  // While a load is pending the run ends here with only the flag set. Otherwise everything is
  // served at once, with Immediate true.
  fContentLoadInProgress = ContentLoadPending();
  if (!fContentLoadInProgress) GotContent(true);
}

std::unique_ptr<TMsgContent> TSingleMsgAction::LoadMsgContent() {
  if (!fFolder) return nullptr;
  TMsgContentLoader L(static_cast<TMsgLoadOptions>(GetInt(mactv::ContentLoadOptions)));
  std::unique_ptr<TMsgContent> C = L.LoadFromFolderByIndex(fFolder, fMsgIndex);
  // A failed load is tried once more with the same options. The second result is returned as it
  // is, so callers must expect null.
  if (!C) C = L.LoadFromFolderByIndex(fFolder, fMsgIndex);
  return C;
}

void TSingleMsgAction::GotContent(bool Immediate) {
  if (OnActionComplete) {
    // The callback borrows the content, which is destroyed at the end of this block.
    std::unique_ptr<TMsgContent> C = LoadMsgContent();
    OnActionComplete(C.get());
  }
  if (auto H = GetMsgListHolders())
    H->ContentAvailable(fFolder, fBaseUID, [this](TMsgLoadOptions Options) {
      // LoadMsgContent takes its options from the values, so the holder's wish is stored there
      // first.
      SetInt(mactv::ContentLoadOptions, static_cast<std::int32_t>(Options));
      return LoadMsgContent();
    });
  TMsgContentAction *added = nullptr;
  if (TMsgContentActionClass cls = FindMsgContentAction(Keyword())) {
    std::unique_ptr<TMsgContentAction> C = cls();
    if (C) {
      // Assign may overwrite this value with that of the single action, so the content action's
      // own choice of thread is kept and put back.
      const bool mainThread = C->GetBool(mactv::ContentInMainThread);
      C->Assign(this);
      C->SetBool(mactv::ContentInMainThread, mainThread);
      TMsgContentAction *raw = C.get();
      // False means that the action was not run and stays owned here. It is put at the front of
      // the list, and "added" keeps the loop below from trying it a second time.
      if (!RunContentAction(raw, Immediate)) {
        fActions.insert(fActions.begin(), std::move(C));
        added = raw;
      } else {
        (void)C.release();  // RunContentAction handed it to FinishSmallTask
      }
    }
  }
  // The index moves on only when an entry stays, because an erase brings the next action to the
  // same place. A finished action has already been handed to FinishSmallTask, so its pointer is
  // released before the erase and not deleted twice.
  for (std::size_t i = 0; i < fActions.size();) {
    TMsgContentAction *C = fActions[i].get();
    if (C != added && RunContentAction(C, Immediate)) {
      (void)fActions[i].release();
      fActions.erase(fActions.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

// Returns true when the action was run and given away, and false when the caller still owns it.
bool TSingleMsgAction::RunContentAction(TMsgContentAction *C, bool Immediate) {
  C->SetSelection(fSelection);
  C->SetUpdater(fUpdater);
  C->fIsImmediate = Immediate;
  C->fFolder = fFolder;
  C->fBaseIndex = fMsgIndex;
  C->fBaseUID = fBaseUID;
  C->fServerUID = fServerDwordUID;
  if (!IsMainThread() && C->NeedsGUIThread()) {
    // An action that needs the GUI thread is not run here, but its content is loaded now.
    // LoadContent then finds it ready and need not load it again.
    if (C->RequiresContent() && !C->fContent) C->fContent = LoadMsgContent();
    return false;
  }
  C->fOnRequestContent = [this](TMsgContentAction *, TMsgLoadOptions Options) {
    SetInt(mactv::ContentLoadOptions, static_cast<std::int32_t>(Options));
    return LoadMsgContent();
  };
  if (!IsMainThread() && C->GetBool(mactv::ContentInMainThread)) SendSmallTaskToMainThread(C);
  else C->_Execute();
  // The content action may outlive this action on the main thread.
  C->fOnRequestContent = nullptr;
  FinishSmallTask(C);
  return true;
}

// ---- TMultiMsgAction

bool TMultiMsgAction::AddFolderIdx(TMailFolder *F, std::int32_t Idx, std::int32_t AUID, std::int32_t) {
  if (fFolder && F != fFolder) return false;
  // A new record may have a lower index than those before it, so the order has to be made again.
  fSorted = false;
  fFolder = F;
  TSetMessagePropertiesActionRec R;
  R.MsgIndex = Idx;
  if (AUID > 0) R.MsgUID = static_cast<std::uint32_t>(AUID);
  R.OldFlags = R.NewFlags = 0xFFFFFFFFu;
  fMsgs.push_back(std::move(R));
  return true;
}

bool TMultiMsgAction::AddMsg(TMailMessage *M) {
  if (!M) return false;
  return AddFolderIdx(M->Folder, M->BaseIdx, static_cast<std::int32_t>(M->BaseUID()),
                      static_cast<std::int32_t>(M->ServerDwordUID()));
}

int TMultiMsgAction::AddMsgList(std::vector<TMailMessage *> &List, bool ARemove) {
  const int n = TUpdaterMsgAction::AddMsgList(List, ARemove);
  fSorted = false;
  return n;
}

void TMultiMsgAction::SortMsgs() {
  // The sort is stable: indexes 3, 1, 3 become 1, 3, 3 with the two records of message 3 in the
  // order they were added.
  if (!fSorted && fMsgs.size() > 1)
    std::stable_sort(fMsgs.begin(), fMsgs.end(),
                     [](const auto &A, const auto &B) { return A.MsgIndex < B.MsgIndex; });
  fSorted = true;
}

void TMultiMsgAction::MainAction() {
  if (!fFolder) return;
  // Sorting comes before BeforeStart, so positions in fMsgs no longer change when a derived class
  // prepares its run.
  SortMsgs();
  BeforeStart();
  std::unique_ptr<TFolderBase> B = FolderStore().CreateBase(fFolder);
  // A lone message may be handled without a write session. If the derived class declines, the run
  // falls through to the ordinary session below.
  if (B && fMsgs.size() == 1 && !CheckCancelled() && ProcessOneWithoutSession(B.get())) {
    UpdateInt(mactv::ProgressCompleted, 1);
  } else if (!B || !B->BeginWrite()) {
    CommonError = true;
  } else {
    // The run's changes reach the system together at its end, not one by one.
    B->BeginChanges();
    for (std::size_t i = 0; i < fMsgs.size(); ++i) {
      // A stop keeps what was done so far: the loop ends, but EndChanges and EndWrite still run.
      if (CheckCancelled()) break;
      ProcessMsg(i, B.get());
      UpdateInt(mactv::ProgressCompleted, 1);
    }
    if (!B->EndChanges()) CommonError = true;
    B->EndWrite();
  }
  // Messages of the account's read and delete lists may have changed on the
  // way; a list that cannot be written is in the exception log, and nothing
  // is deleted on a server because of this run.
  if (TUser *U = fFolder->User; U && U->GetChanges(uchMsg)) (void)AccountFiles(*U).StoreMsgData();
  // This is reached after a failed or cancelled run as well, and the base passed may be null.
  PostChanger(false, B.get());
}

// ---- TMsgContentAction

TMsgContentAction::~TMsgContentAction() {
  if (fSelection) fSelection->DecUse();
}

// The place of the message can come from a single-message action or from another content action,
// but only the latter passes on its request callback. Content already loaded is copied from
// neither, so the new action loads its own.
void TMsgContentAction::Assign(const TObject *O) {
  TDataContainer::Assign(O);
  if (auto *S = dynamic_cast<const TSingleMsgAction *>(O)) {
    fFolder = S->fFolder;
    fBaseIndex = S->fMsgIndex;
    fBaseUID = S->fBaseUID;
    fServerUID = S->fServerDwordUID;
    SetSelection(S->fSelection);
  } else if (auto *C = dynamic_cast<const TMsgContentAction *>(O)) {
    fFolder = C->fFolder;
    fBaseIndex = C->fBaseIndex;
    fBaseUID = C->fBaseUID;
    fServerUID = C->fServerUID;
    fOnRequestContent = C->fOnRequestContent;
    fIsImmediate = C->fIsImmediate;
    SetSelection(C->fSelection);
  }
}

// The content is loaded on first need and kept, and the pointer returned stays owned by the
// action. The callback goes before the folder; with neither, or after a failed load, the result is
// null and the next call tries again.
TMsgContent *TMsgContentAction::LoadContent() {
  if (fContent) return fContent.get();
  if (fOnRequestContent) {
    fContent = fOnRequestContent(this, LoadContentOptions());
  } else if (fFolder) {
    TMsgContentLoader L(LoadContentOptions());
    fContent = L.LoadFromFolderByIndex(fFolder, fBaseIndex);
  }
  return fContent.get();
}

void TMsgContentAction::SetSelection(TMsgTextSelection *S) {
  if (S == fSelection) return;
  // The new selection is taken into use before the old one is let go. Null simply drops the
  // current one.
  if (S) S->IncUse();
  if (fSelection) fSelection->DecUse();
  fSelection = S;
}
