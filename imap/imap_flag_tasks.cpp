/*
 * Turns flag and colour changes on messages into IMAP commands. An action updates the local base,
 * collects server UIDs in a task and queues that task on the account's online connection. Once the
 * folder is selected, the task sends one command at a time: LastCmd holds the number of the
 * command it waits for, and CommandCompleted takes the next step until LastCmd is -1 and the task
 * is finished. Waiting tasks for the same change can merge through JoinWith. Messages that become
 * replied are filtered on detached threads, which shutdown waits for by a shared count.
 */
#include "imap/imap_flag_tasks.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "filters/msgactions/msglist_changers.h"
#include "filters/rules/filter_runs.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "imap/imap_account_task.h"
#include "imap/imap_folder_responses.h"
#include "imap/imap_msg_record.h"
#include "imap/imap_thread.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/folder_store.h"

namespace {

constexpr std::uint32_t kRepliedFlag = 0x04;

// The account's IMAP task, null when the account has none now.
TImapConnectionCentreMailTask *ImapOnlineTask(TUser *U) {
  // The cast also gives null when the account's online task is of another kind, so callers need
  // only the one null test.
  return U ? dynamic_cast<TImapConnectionCentreMailTask *>(U->GetOnlineTask()) : nullptr;
}

void QueueOnAccount(TUser *U, std::unique_ptr<TImapCmdTask> T) {
  TImapConnectionCentreMailTask *online = ImapOnlineTask(U);
  TImapCmdTask *raw = T.release();
  TProtocolCmdTask *r = raw;
  // Ownership has left the unique_ptr by now, so a task that no connection accepts must be
  // finished and released here or it would leak.
  if (!online || !online->AddRequest(r)) raw->FinishAndRelease();
}

std::unique_ptr<TImapRfcCommand> StoreCommand(TIMAPFlagAction AMode, std::unique_ptr<TImapFlagSet> AFlags,
                                              const std::vector<std::uint32_t> &AUIDs) {
  return std::make_unique<TImapUidSetFlagsRfcCommand>(AMode, std::move(AFlags), AUIDs);
}

class TImapUidExpungeRfcCommand : public TImapMsgSetAbstractRfcCommand {
public:
  using TImapMsgSetAbstractRfcCommand::TImapMsgSetAbstractRfcCommand;
  // Unlike a plain EXPUNGE, this removes only those deleted messages whose UIDs are listed.
  std::string GetText() override { return "UID EXPUNGE " + ListText(); }
};

// The account of that UID among the open accounts, nullptr when it is gone.
TUser *LiveAccount(std::int64_t UID) {
  std::lock_guard<TPellamCriticalSection> g(UsersListLock());
  if (RootUser() && RootUser()->UID() == UID) return RootUser();
  for (TUser *U : UsersList())
    if (U && U->UID() == UID) return U;
  return nullptr;
}

// The folder of that identity that the account still keeps, nullptr when the user deleted it.
TMailFolder *LiveFolder(TUser *U, std::int64_t UID1, std::int64_t UID2) {
  std::lock_guard<TPellamCriticalSection> g(FolderLock());
  if (!U || !U->FolderDB) return nullptr;
  for (int i = 0; i < U->FolderDB->StoredItemCount(); ++i) {
    auto *F = dynamic_cast<TMailFolder *>(U->FolderDB->GetStoredItem(i));
    // Both halves of the identity must match, and a folder marked deleted counts as gone although
    // it is still stored.
    if (F && !F->IsDeleted() && F->UID1() == UID1 && F->UID2() == UID2) return F;
  }
  return nullptr;
}

// Live replied-filter threads, so that tests and shutdown can wait for them.
std::mutex gRepliedLock;
std::condition_variable gRepliedDone;
// Guarded by gRepliedLock. It counts threads from just before their start until their work is
// over, so zero means that none still uses a folder.
int gRepliedRunning = 0;

}  // namespace

std::function<void(TFolderBase *, TMailFolder *, std::int32_t &)> &RepliedFilterRunner() {
  // Handed out by reference, so a caller can put another runner in place of RunRepliedFilterSet;
  // the threads look it up for each message.
  static std::function<void(TFolderBase *, TMailFolder *, std::int32_t &)> F = RunRepliedFilterSet;
  return F;
}

std::unique_ptr<TImapRfcCommand> ImapExpungeCommand(TImapThread *AThread, const std::vector<std::uint32_t> &AUIDs) {
  // Without UIDPLUS, or with no UIDs, the plain command is used, and that one removes every
  // message marked deleted in the selected folder, not just those of this task.
  if (AThread && AThread->GetCapabilitiesSet().Has(iscUIDPLUS) && !AUIDs.empty())
    return std::make_unique<TImapUidExpungeRfcCommand>(AUIDs);
  return std::make_unique<TImapExpungeRfcCommand>();
}

// ---- The "flag" action

void TImapMsgSetFlagsAction::MainAction() {
  if (!fFolder) return;
  TUser *U = fFolder->User;
  // Leaves before anything is changed or announced, so without an online IMAP task the local flags
  // stay as they are too.
  if (!U || !U->WillExecuteImapAction(iaMsgLoadContent) || !ImapOnlineTask(U)) return;
  SortMsgs();
  BeforeStart();
  const std::uint32_t on = GetDword(stdv::FlagsOn), off = GetDword(stdv::FlagsOff);
  const std::int64_t uOn = GetInt64(stdv::UserFlagsOn), uOff = GetInt64(stdv::UserFlagsOff);
  if (!fMsgs.empty() && (on || off)) {
    // The lists hear of the full change here, before the base is even opened, including the flags
    // that only the server's answer will later bring into the base.
    auto C = std::make_unique<TMsgListFlagPreChanger>(fFolder, on, off);
    for (const auto &R : fMsgs) C->AddMsg(R.MsgIndex, R.MsgUID, 0);
    BroadcastChange(std::move(C));
  }
  std::uint32_t onLocal = 0, onImap = 0, offLocal = 0, offImap = 0;
  // Divides the bits in two: the local part is written to the base below, the IMAP part goes to
  // the server through the task.
  SplitMsgFlags(on, onLocal, onImap);
  SplitMsgFlags(off, offLocal, offImap);
  const bool needsTask = onImap || offImap || uOn || uOff;
  const bool runReplied = GetBool(stdv::RunReplied);

  std::unique_ptr<TFolderBase> MB = OpenFolderBase(fFolder);
  TFolderSession Read(*MB, TSessionKind::Read);
  if (!Read) return;
  // Begun at the first local change; ended before the read session, also
  // when a step throws.
  TFolderSession Write;
  std::unique_ptr<TImapSetFlagsTask> task;
  try {
    for (auto &R : fMsgs) {
      if (!MB->ValidIndex(R.MsgIndex)) continue;
      const std::uint32_t uid = MB->Entry(R.MsgIndex).ServerUID;
      if (uid == 0) {
        // A message that lives only here (the welcome message) keeps all
        // its flags in the base: the server has nothing to be told.
        if (on || off) {
          if (!Write) {
            // Opened only when a local change is due, so a run that only has work for the server
            // never starts a write session.
            Write = TFolderSession(*MB, TSessionKind::Write, true);
            if (!Write) throw Exception(u"TImapMsgSetFlagsAction.Execute -- BeginWrite failed!");
          }
          const std::uint32_t old = MB->SetMsgFlagsLocalBaseEx(R.MsgIndex, on, off);
          // This value reports that no flags were set; going on would record it as the message's
          // old flags.
          if (old == 0xFFFFFFFFu) continue;
          R.OldFlags = old;
          R.NewFlags = (old | on) & ~off;
        }
        continue;
      }
      if (needsTask) {
        if (!task) {
          // Created at the first message with a server UID, so a selection of purely local
          // messages queues no task. The off values come before the on values in this call.
          task = TImapSetFlagsTask::CreateImapSetFlagsTask(this, uOff, uOn, offImap, onImap, fFolder);
          task->fBasePriority = GetInt(490);
        }
        task->AddMsg(R.MsgIndex, uid);
      }
      std::uint32_t old;
      if (onLocal || offLocal) {
        if (!Write) {
          Write = TFolderSession(*MB, TSessionKind::Write, true);
          if (!Write) throw Exception(u"TImapMsgSetFlagsAction.Execute -- BeginWrite failed!");
        }
        old = MB->SetMsgFlagsLocalBaseEx(R.MsgIndex, onLocal, offLocal);
      } else {
        old = MB->Entry(R.MsgIndex).Flags;
      }
      R.OldFlags = old;
      // Off wins over on: with old 0x03, onLocal 0x04 and offLocal 0x01 the result is 0x07 without
      // 0x01, that is 0x06. Flags bound for the server are not part of it.
      R.NewFlags = (old | onLocal) & ~offLocal;
      // Only a message that becomes replied asks for the replied filters.
      if (!(old & kRepliedFlag) && runReplied && task && (onImap & kRepliedFlag)) {
        task->SetBool(stdv::RunReplied, true);
        // The base index is kept rather than the UID, because the filters work on the local base.
        task->AddRepliedMsg(R.MsgIndex);
      }
    }
  } catch (...) {
    // The same order as on the normal way out, write before read. The task was never queued, so it
    // is finished and released here before the exception goes on.
    Write.End();
    Read.End();
    if (task) task.release()->FinishAndRelease();
    throw;
  }
  // Both sessions end before the task is queued, so its work does not run into a session this
  // action still holds.
  Write.End();
  Read.End();
  if (task) QueueOnAccount(U, std::move(task));
}

void TImapMsgDelFromServerAction::MainAction() {
  // Deleting is just adding the Deleted flag. Whether the message is also expunged is decided
  // later in AllSent, from the account's setting.
  SetDword(stdv::FlagsOn, mmflag::Deleted);
  TImapMsgSetFlagsAction::MainAction();
}

// ---- The "set.Color" action

void TImapMsgSetColourAction::MainAction() {
  if (!fFolder) return;
  TUser *U = fFolder->User;
  if (!U || !U->WillExecuteImapAction(iaMsgLoadContent) || !ImapOnlineTask(U)) return;
  SortMsgs();
  BeforeStart();
  std::unique_ptr<TFolderBase> B = OpenFolderBase(fFolder);
  TFolderSession Write(*B, TSessionKind::Write);
  if (!Write) {
    CommonError = true;
    return;
  }
  std::unique_ptr<TImapSetColorGroupTask> task;
  for (std::size_t i = 0; i < fMsgs.size(); ++i) {
    // A cancel stops the loop but not what was done: the messages handled so far stay in the task,
    // which is still queued below.
    if (CheckCancelled()) break;
    const std::int32_t idx = fMsgs[i].MsgIndex;
    if (!B->ValidIndex(idx)) continue;
    const std::uint32_t uid = B->Entry(idx).ServerUID;
    if (uid == 0) continue;
    if (!task) {
      task = std::make_unique<TImapSetColorGroupTask>(this, NewColour, fFolder);
      task->fBasePriority = GetInt(490);
    }
    task->AddMsg(idx, uid);
    ProcessMsg(i, B.get());
    UpdateInt(mactv::ProgressCompleted, 1);
  }
  // The write session ends before the task is queued and the lists are told; the base object
  // itself must live on, as PostChanger still takes it.
  Write.End();
  if (task) QueueOnAccount(U, std::move(task));
  PostChanger(false, B.get());
}

// ---- TImapSetFlagsTask

std::unique_ptr<TImapSetFlagsTask> TImapSetFlagsTask::CreateImapSetFlagsTask(TAbstractMailAction *AAction,
                                                                             std::int64_t AUserFlagsOff,
                                                                             std::int64_t AUserFlagsOn,
                                                                             std::uint32_t AImapFlagsOff,
                                                                             std::uint32_t AImapFlagsOn,
                                                                             TMailFolder *AFolder) {
  auto T = std::make_unique<TImapSetFlagsTask>(AAction, AFolder);
  T->UserFlagsOff = AUserFlagsOff;
  T->UserFlagsOn = AUserFlagsOn;
  T->RemoveStdImapFlags = MsgFlagsToImapStdFlags(AImapFlagsOff);
  T->SetStdImapFlags = MsgFlagsToImapStdFlags(AImapFlagsOn);
  return T;
}

std::u16string TImapSetFlagsTask::Caption() { return GetLngString(3355); }

void TImapSetFlagsTask::AddMsg(std::int32_t ABaseIdx, std::uint32_t AServerUID) {
  // The two vectors run in parallel: position i in both belongs to the same message, so they may
  // only grow together.
  FBaseIndexes.push_back(ABaseIdx);
  fServerUIDs.push_back(AServerUID);
}

void TImapSetFlagsTask::AddRepliedMsg(std::int32_t ABaseIdx) { fRepliedIndexes.push_back(ABaseIdx); }

std::int32_t TImapSetFlagsTask::FindBaseIndexByServerUID(std::uint32_t AUID) {
  auto it = std::find(fServerUIDs.begin(), fServerUIDs.end(), AUID);
  // With UIDs {7, 9} and indexes {3, 5}, UID 9 gives 5 and UID 8 gives -1. If a UID is held twice,
  // the first entry answers.
  return it == fServerUIDs.end() ? -1 : FBaseIndexes[static_cast<std::size_t>(it - fServerUIDs.begin())];
}

TImapCmdTask *TImapSetFlagsTask::JoinWith(TImapQueueThread &, TImapCmdTask *ATask) {
  auto *other = dynamic_cast<TImapSetFlagsTask *>(ATask);
  // Only a task that has not started can take in more messages, since its commands are built from
  // fServerUIDs once the folder is selected. A null result means the two stay separate.
  if (!other || other == this || Status() != ctsWait) return nullptr;
  if (other->Folder() != Folder() || other->SetStdImapFlags != SetStdImapFlags ||
      other->RemoveStdImapFlags != RemoveStdImapFlags || fServerUIDs.size() < other->fServerUIDs.size())
    return nullptr;
  FBaseIndexes.insert(FBaseIndexes.end(), other->FBaseIndexes.begin(), other->FBaseIndexes.end());
  fServerUIDs.insert(fServerUIDs.end(), other->fServerUIDs.begin(), other->fServerUIDs.end());
  if (GetBool(stdv::RunReplied))
    fRepliedIndexes.insert(fRepliedIndexes.end(), other->fRepliedIndexes.begin(), other->fRepliedIndexes.end());
  ProtocolCmdTasksJoined(other);
  return this;
}

void TImapSetFlagsTask::FolderSelected(std::int32_t, TImapStdResponse, TImapTokenList *) {
  SetDataStatus(1);
  CommandsToServer.clear();
  // The add must come first in the queue: CommandCompleted takes the first answer as the result of
  // the add whenever there are flags to set.
  if (SetStdImapFlags.Bits())
    CommandsToServer.push_back(StoreCommand(isaAdd, std::make_unique<TImapFlagSet>(SetStdImapFlags), fServerUIDs));
  if (RemoveStdImapFlags.Bits())
    CommandsToServer.push_back(
        StoreCommand(isaClear, std::make_unique<TImapFlagSet>(RemoveStdImapFlags), fServerUIDs));
  if (CommandsToServer.empty() || fServerUIDs.empty()) {
    // No command has the number -1, so no later completion is mistaken for one of this task's.
    LastCmd = -1;
    ImapCmdTaskFinished();
    return;
  }
  SendNext();
}

void TImapSetFlagsTask::SendNext() {
  // The queue must not be empty here; both callers check that before the call.
  std::unique_ptr<TImapRfcCommand> C = std::move(CommandsToServer.front());
  CommandsToServer.erase(CommandsToServer.begin());
  ++fSentCount;
  LastCmd = SendCommand(std::move(C));
}

void TImapSetFlagsTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapSelectFolderTask::CommandCompleted(N, Code, Info);
  // The base class has already dealt with the command that selects the folder. Completions of
  // other commands are dropped, and N < 0 keeps a finished task, whose LastCmd is -1, from going
  // on.
  if (!IsFolderSelected() || N != LastCmd || N < 0) return;
  if (N == fExpungeCmd) {
    LastCmd = -1;
    ImapCmdTaskFinished();
    return;
  }
  // The first command is the +FLAGS store when flags were added.
  if (fSentCount == 1 && SetStdImapFlags.Bits()) fAddStoreOK = Code == isrOK;
  // The remaining store is sent even if the add was refused; the refusal is only remembered in
  // fAddStoreOK for the expunge decision.
  if (!CommandsToServer.empty()) {
    SendNext();
    return;
  }
  AllSent();
}

void TImapSetFlagsTask::AllSent() {
  if (GetBool(stdv::RunReplied) && !fRepliedIndexes.empty())
    TRunRepliedFiltersThread::Create(Folder(), fRepliedIndexes);
  TUser *U = TaskUser();
  // Only a store that the server took leaves messages to expunge.
  if (SetStdImapFlags.Has(isfDeleted) && fAddStoreOK && U && U->GetBool(kAccExpungeAfterDelete)) {
    // The task stays open for one more round: the answer to this number comes back to
    // CommandCompleted, which then finishes the task whatever the result code.
    fExpungeCmd = SendCommand(ImapExpungeCommand(fThread, fServerUIDs));
    LastCmd = fExpungeCmd;
    return;
  }
  LastCmd = -1;
  ImapCmdTaskFinished();
}

// ---- TImapSetColorGroupTask

TImapSetColorGroupTask::TImapSetColorGroupTask(TAbstractMailAction *AAction, std::uint32_t AColorGroup,
                                               TMailFolder *AFolder)
    : TImapSelectFolderTask(AFolder, AAction), fColorGroup(AColorGroup) {
  fDontCheckColorGroup = true;
}

std::u16string TImapSetColorGroupTask::Caption() { return GetLngString(3472); }

void TImapSetColorGroupTask::AddMsg(std::int32_t ABaseIdx, std::uint32_t AServerUID) {
  FBaseIndexes.push_back(ABaseIdx);
  fServerUIDs.push_back(AServerUID);
}

std::int32_t TImapSetColorGroupTask::FindBaseIndexByServerUID(std::uint32_t AUID) {
  auto it = std::find(fServerUIDs.begin(), fServerUIDs.end(), AUID);
  return it == fServerUIDs.end() ? -1 : FBaseIndexes[static_cast<std::size_t>(it - fServerUIDs.begin())];
}

TImapCmdTask *TImapSetColorGroupTask::JoinWith(TImapQueueThread &, TImapCmdTask *ATask) {
  auto *other = dynamic_cast<TImapSetColorGroupTask *>(ATask);
  if (!other || other == this || Status() != ctsWait) return nullptr;
  // One store carries one colour keyword, so tasks for groups 7 and 10 stay separate even in the
  // same folder.
  if (other->Folder() != Folder() || other->fColorGroup != fColorGroup) return nullptr;
  FBaseIndexes.insert(FBaseIndexes.end(), other->FBaseIndexes.begin(), other->FBaseIndexes.end());
  fServerUIDs.insert(fServerUIDs.end(), other->fServerUIDs.begin(), other->fServerUIDs.end());
  ProtocolCmdTasksJoined(other);
  return this;
}

void TImapSetColorGroupTask::FolderSelected(std::int32_t, TImapStdResponse, TImapTokenList *) {
  SetDataStatus(1);
  fState = scgsSetCGUserFlag;
  if (fServerUIDs.empty()) {
    LastCmd = -1;
    ImapCmdTaskFinished();
    return;
  }
  std::vector<std::string> words;
  // Group 0 means no colour and adds no keyword. The command is still sent, because the answers to
  // it, or the fetch after it, show which old colour keywords must go.
  if (fColorGroup) words.push_back(ImapColourKeyword(fColorGroup));
  LastCmd = SendCommand(StoreCommand(isaAdd, std::make_unique<TImapFlagSet>(TIMAPStdFlags(), words), fServerUIDs));
}

void TImapSetColorGroupTask::ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) {
  TImapSelectFolderTask::ProcessResponse(Kind, R);
  if (Kind != isrFetch || !IsFolderSelected() || fState != scgsSetCGUserFlag) return;
  std::unique_ptr<TImapMessage> M = ImapMessageFromFetch(R);
  if (!M || !M->Has(imvFlags)) return;
  // A server may also report messages changed by others; their keywords are not this task's
  // concern. An answer without a UID cannot be checked this way and is still read.
  if (M->Has(imvUID) && std::find(fServerUIDs.begin(), fServerUIDs.end(), M->ServerUID()) == fServerUIDs.end()) return;
  if (M->Has(imvUID)) fFlagsSeen.insert(M->ServerUID());
  std::istringstream words(M->Value(2));
  std::string w;
  while (words >> w) {
    std::uint32_t g = 0;
    // Ordinary keywords and the wanted group are left alone; only the keywords of other colour
    // groups are gathered for removal.
    if (!ParseImapColourKeyword(w, g) || g == fColorGroup) continue;
    if (!fUserFlagsToClear) fUserFlagsToClear = std::make_unique<std::vector<std::string>>();
    // Keeps the list sorted and free of repeats: if two messages carry the keyword of group 7 and
    // group 10 is being set, that keyword is listed once.
    auto at = std::lower_bound(fUserFlagsToClear->begin(), fUserFlagsToClear->end(), w);
    if (at == fUserFlagsToClear->end() || *at != w) fUserFlagsToClear->insert(at, w);
  }
}

void TImapSetColorGroupTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapSelectFolderTask::CommandCompleted(N, Code, Info);
  if (!IsFolderSelected() || N != LastCmd || N < 0) return;
  // The second test lets the extra fetch happen only once. UIDs that stay unanswered even then,
  // such as messages already gone from the server, do not hold the task up.
  if (fState == scgsSetCGUserFlag && N != fFlagsFetchCmd) {
    // A server answers a store that changed nothing without FETCH: the
    // keywords of those messages are asked for, so that other groups are found.
    std::vector<std::uint32_t> unseen;
    for (std::uint32_t u : fServerUIDs)
      if (!fFlagsSeen.count(u)) unseen.push_back(u);
    // With UIDs 4, 5 and 6 and an answer for 5 alone, the fetch asks for 4 and 6.
    if (!unseen.empty()) {
      TImapFetchAttributes attrs;
      attrs.Include(ifaUID);
      attrs.Include(ifaFlags);
      fFlagsFetchCmd = SendCommand(std::make_unique<TImapUidFetchRfcCommand>(unseen, attrs));
      LastCmd = fFlagsFetchCmd;
      return;
    }
  }
  if (fState == scgsSetCGUserFlag && fUserFlagsToClear && !fUserFlagsToClear->empty()) {
    // Changing the state stops ProcessResponse from gathering more keywords and makes the next
    // completion finish the task. One store clears the whole list on all the messages, as removing
    // a keyword a message lacks does no harm.
    fState = scgsClearCGUserFlags;
    LastCmd = SendCommand(StoreCommand(
        isaClearSilent, std::make_unique<TImapFlagSet>(TIMAPStdFlags(), *fUserFlagsToClear), fServerUIDs));
    return;
  }
  LastCmd = -1;
  ImapCmdTaskFinished();
}

// ---- TRunRepliedFiltersThread

void TRunRepliedFiltersThread::Create(TMailFolder *AFolder, std::vector<std::int32_t> AMsgIndexes) {
  {
    // Counted before the thread exists; if the thread did this itself, a shutdown in between would
    // see zero and not wait.
    std::lock_guard<std::mutex> l(gRepliedLock);
    ++gRepliedRunning;
  }
  // The thread keeps the identities of the folder and its account, not the
  // folder: the user may delete the folder before the thread runs, and then
  // nothing is filtered. Shutdown frees the folders only after the step
  // below waited for the thread.
  const std::int64_t Account = AFolder && AFolder->User ? AFolder->User->UID() : 0;
  const std::int64_t UID1 = AFolder ? AFolder->UID1() : 0, UID2 = AFolder ? AFolder->UID2() : 0;
  std::thread([Account, UID1, UID2, Indexes = std::move(AMsgIndexes)]() {
    try {
      if (TMailFolder *F = LiveFolder(LiveAccount(Account), UID1, UID2)) {
        std::unique_ptr<TFolderBase> MB = OpenFolderBase(F);
        for (std::int32_t idx : Indexes) {
          // The runner takes the position by reference and may change it, so it gets a copy.
          std::int32_t pos = idx;
          RepliedFilterRunner()(MB.get(), F, pos);
        }
      }
    } catch (const std::exception &e) {
      // A failed run leaves the other messages unfiltered; nothing else depends on it.
      WriteExLog(u"ImapFlagTasks", u"RunRepliedFilters", &e);
    } catch (...) {
      // Not one of ours: still the count must drop, or shutdown would wait for ever.
      WriteExLog(u"ImapFlagTasks", u"RunRepliedFilters");
    }
    // Reached after success, after a caught exception and when the folder was gone, so each
    // increment in Create is matched by one decrement here.
    std::lock_guard<std::mutex> l(gRepliedLock);
    --gRepliedRunning;
    gRepliedDone.notify_all();
  }).detach();
}

void WaitForRepliedFilterThreads() {
  std::unique_lock<std::mutex> l(gRepliedLock);
  // The condition is tested before the first sleep, so with no thread running this returns at
  // once.
  gRepliedDone.wait(l, [] { return gRepliedRunning == 0; });
}

namespace {

// The threads use the folders, accounts and message base: shutdown waits for
// them before those are stored and freed.
TStartupRegistration gWaitForRepliedFilters(WaitForRepliedFilterThreads, slmShutdown, 16530,
                                            u"WaitForRepliedFilterThreads");

}  // namespace

void RunRepliedFilterSet(TFolderBase *ABase, TMailFolder *AFolder, std::int32_t &APos) {
  // RunMsgFilters needs a variable for this result, but it is not passed on; the caller gets back
  // only APos.
  bool deleted = false;
  RunMsgFilters(ABase, AFolder, APos, TMsgProcessOptions(), nullptr, deleted, {kFilterKindReplied});
}
