#include "imap/imap_msg_actions.h"

#include <mutex>

#include "filters/msgactions/attach_actions.h"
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
#include "msgbase/unix_msg_base.h"

// ---- TMultiTaskUpdater

void TMultiTaskUpdater::TaskStarted(TObject *ATask) {
  TTaskUpdateRepeater::TaskStarted(ATask);
  TTUTaskEvent h;
  {
    std::lock_guard<TPellamCriticalSection> l(fCS);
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
  if (fXUpdater) {
    fXUpdater->ClearHandlers();
    fXUpdater->DecUse();
  }
  delete static_cast<TStream *>(GetPtr(imapactv::LoadedStream));
}

std::unique_ptr<TStream> TImapLoadAttachAction::TakeStream() {
  std::unique_ptr<TStream> s(static_cast<TStream *>(GetPtr(imapactv::LoadedStream)));
  SetPtr(imapactv::LoadedStream, nullptr);
  return s;
}

void TImapLoadAttachAction::MainAction() {
  auto *F = static_cast<TMailFolder *>(GetPtr(imapactv::Folder));
  TUser *U = F ? F->User : nullptr;
  if (!U || !U->WillExecuteImapAction(iaMsgLoadContent)) return;
  TMailConnectionCentreTask *Online = U->GetOnlineTask();
  const auto uid = static_cast<std::uint32_t>(GetInt(imapactv::ServerUID));
  if (!Online || uid == 0) return;
  auto *task = new TImapLoadAttachTask(nullptr, GetAStr(imapactv::PartID), uid, F);
  if (!fXUpdater) {
    fXUpdater = new TMultiTaskUpdater(fUpdater);
    fXUpdater->IncUse();
  }
  fTaskFinished = std::make_unique<TPellamEvent>(true, false);
  TPellamEvent *done = fTaskFinished.get();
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
    if (r) task->FinishAndRelease();
    done->SetEvent();
  }
  done->MsgWaitFor(INFINITE);
  fXUpdater->ClearHandlers();
  fTaskFinished.reset();
}

// ---- TImapLoadMsgActionUserClicked

bool TImapLoadMsgActionUserClicked::ContentLoadInProgressUserClicked() {
  if (!fFolder) return false;
  std::uint32_t flags = 0;
  TMailMessage *M = nullptr;
  {
    TUnixMsgBase MB(fFolder);
    if (!MB.BeginRead()) return false;
    flags = MB.GetMsgFlags(fMsgIndex);
    M = MB.GetMsgHeader(fMsgIndex, fFolder);
    MB.EndRead();
  }
  if (M) M->IncUse();
  bool queued = false;
  const std::uint32_t missing = GetBool(imapactv::WholeMessage) ? kImapRemoteAnyPart : kImapRemoteBody;
  if (M && (flags & missing)) {
    TUser *U = fFolder->User;
    if (U && U->WillExecuteImapAction(iaMsgLoadContent))
      if (TMailConnectionCentreTask *Online = U->GetOnlineTask())
        queued = Online->AddMsgContentRequestUserClicked(M) != nullptr;
  }
  if (M) M->DecUse();
  return queued;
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

void RegisterImapMsgActions() {
  RegisterMsgAction(u"load", fcidImap,
                    [](const std::u16string &K) { return std::make_unique<TImapLoadMsgActionUserClicked>(K); });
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
  AddMsgActionRegistrar(&gRegistrar);
}

void DoneImapMsgActions() {}

namespace {
TStartupRegistration gInit{InitImapMsgActions, slmStartImmediately, 160, u"InitImapMsgActions"};
TStartupRegistration gDone{DoneImapMsgActions, slmShutdown, 16650, u"DoneImapMsgActions"};
}  // namespace
