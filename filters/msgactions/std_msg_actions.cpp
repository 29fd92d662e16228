/*
 * Carries out the keyword actions on stored messages: storing, changing flags and other
 * properties, tagging, deleting and resending. The property actions work in two steps: ProcessMsg
 * changes one message and notes old and new values in its record, then PostChanger broadcasts a
 * list changer built from these records. A store passes through CompleteStoreAction, which
 * publishes the values, lets RunAfterStore start the dependent actions, and sets the result last.
 * Dependent actions go to StdActionRunner, which takes over their ownership.
 */
#include "filters/msgactions/std_msg_actions.h"

#include "foundation/hook_tables.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "filters/msgactions/msg_copy_action.h"
#include "filters/msgactions/msglist_changers.h"
#include "filters/msgactions/msglist_holders.h"
#include "foundation/container_ops.h"
#include "foundation/file_streams.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/after_store.h"
#include "model/attachment_storage.h"
#include "model/auto_makers.h"
#include "model/folder.h"
#include "model/folder_files.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "model/url_containers.h"
#include "msgformat/mail_services.h"
#include "net/tasks/task_executor.h"
#include "platform/utf.h"

// The reference lets a caller put in another runner. A replacement has to take over the pointer,
// as RunWithoutWaiting has already released it.
std::function<void(TMailMessageAction *, std::uint32_t)> &StdActionRunner() {
  static std::function<void(TMailMessageAction *, std::uint32_t)> R = [](TMailMessageAction *A, std::uint32_t F) {
    ExecMailAction(A, F);
  };
  return R;
}

PL_HOOK_TABLE(TMsgActionHooks, MsgActionHooks)

std::function<std::int32_t(TMailFolder *, bool, TMailFolder *&)> &FolderDeleteMode() {
  // CreateMsgDeleteAction reads a return of 1 as deletion in place. For other values it moves the
  // messages to the Target filled in here.
  static std::function<std::int32_t(TMailFolder *, bool, TMailFolder *&)> M =
      [](TMailFolder *F, bool Alt, TMailFolder *&Target) { return GetDeleteMode(F, Alt, Target); };
  return M;
}

// Supplies the received time of stores that bring none, and can be replaced through the reference.
std::function<std::uint32_t()> &StdActionClock() {
  static std::function<std::uint32_t()> C = [] { return static_cast<std::uint32_t>(std::time(nullptr)); };
  return C;
}

namespace {

// Hands a made action to the runner without waiting; the runner frees it.
void RunWithoutWaiting(std::unique_ptr<TMailMessageAction> A) {
  if (A) StdActionRunner()(A.release(), 0);
}

// Whether Path lies inside Dir (both absolute, compared by their text after
// the separators were made one).
bool InsideDir(const std::u16string &Path, const std::u16string &Dir) {
  // At least one character must follow the separator: for Dir "/a/b", the five characters of
  // "/a/b/" are refused, while the six of "/a/b/c" go on to the comparison.
  if (Dir.empty() || Path.size() <= Dir.size() + 1) return false;
  std::u16string d = Dir;
  // Without the closing separator, "/a/bc/x" would match the prefix "/a/b".
  if (d.back() != u'/') d += u'/';
  // A prefix match alone would accept "/a/b/../x", which lies outside Dir, so a path with "/../"
  // in it is refused.
  return Path.compare(0, d.size(), d) == 0 && Path.find(u"/../") == std::u16string::npos;
}

// Deletes the attachment files the message refers to, but only those within the account's
// attachment directory. Without an account the directory is empty and InsideDir refuses every
// path.
void RemoveExternalFiles(TMailFolder *F, std::int32_t Idx) {
  TUser *U = F ? F->User : nullptr;
  const std::u16string dir = U ? AttachStorageServices().AttachDir(U) : std::u16string();
  for (const std::u16string &File : MsgActionHooks().ExternalAttachmentFiles(F, Idx))
    if (InsideDir(File, dir)) unlink(Utf16ToUtf8(File).c_str());
}

// A number of a parsed link: kept as a number or as its decimal text; -1 when neither.
std::int32_t UrlInt(TURLContainer &L, std::int32_t Id) {
  if (L.FindType(Id) == dvtInteger) return L.GetInt(Id);
  std::int32_t v = -1;
  return ValInt32(L.GetWStr(Id), v) ? v : -1;
}

// The position is what WM_AUTOMAKER_SEND_NOW carries to name the account; -1 means the account is
// not in the list.
std::int32_t AccountPos(TUser *U) {
  auto &L = UsersList();
  auto it = std::find(L.begin(), L.end(), U);
  return it == L.end() ? -1 : static_cast<std::int32_t>(it - L.begin());
}

}  // namespace

// Starts what follows a successful store, in this order: list update, deletion of the replaced
// message, marking of the answered one, follow-ups. Actions are handed over without waiting, so
// the order in which they finish depends on the runner. Without a record nothing is done.
void RunAfterStore(TAfterStore &A) {
  TMailMessage *M = A.Record;
  if (!M) return;
  if (!A.QuietLists) BroadcastChange(std::make_unique<TSingleMsgAdder>(M));
  if (TMailFolder *RF = A.ReplacedFolder) {
    // A replaced message is deleted in place whatever the folder's own delete mode is, so it does
    // not turn up in Trash.
    std::unique_ptr<TMailMessageAction> D = CreateMsgDeleteAction(RF, kMsgDeleteInPlace);
    if (D) {
      D->AddFolderIdx(RF, A.ReplacedIdx, A.ReplacedBaseUID, A.ReplacedServerUID);
      RunWithoutWaiting(std::move(D));
    }
  }
  bool replied = A.MarkReplied, forwarded = A.MarkForwarded;
  TMailFolder *AF = A.AnsweredFolder;
  std::int32_t idx = A.AnsweredIdx, baseUID = A.AnsweredBaseUID, serverUID = A.AnsweredServerUID;
  if ((replied || forwarded) && !AF) {
    // The answered message named by its mail link instead.
    std::unique_ptr<TURLContainer> L = A.AnsweredUrl.empty() ? nullptr : CreateURLContainer(A.AnsweredUrl);
    if (L && dynamic_cast<TURLMsgID *>(L.get())) {
      AF = RootUser() ? RootUser()->FindFolder(L->GetWStr(urlv::Folder)) : nullptr;
      idx = UrlInt(*L, urlv::BaseIndex);
      baseUID = UrlInt(*L, urlv::Path);
      serverUID = UrlInt(*L, urlv::ServerUID);
      // The link can add a mark but cannot ask for the first one, since this block is entered only
      // with a mark already requested. With MarkReplied set and a link whose action is "forward",
      // the message gets both flags.
      const std::u16string action = L->GetWStr(urlv::Action);
      if (CompareTextW(action, u"reply") == 0) replied = true;
      if (CompareTextW(action, u"forward") == 0) forwarded = true;
    }
  }
  if ((replied || forwarded) && AF)
    if (std::unique_ptr<TMailMessageAction> F = AF->GetMessageAction(u"flag")) {
      F->AddFolderIdx(AF, idx, baseUID, serverUID);
      std::uint32_t on = 0;
      if (replied) {
        on |= mmflag::Replied;
        // The setting is read from the account of the answered folder, which need not be the
        // account the new message was stored in.
        if (AF->User && TAccountSettings(*AF->User).Get_MarkRepliedRead()) on |= mmflag::Read;
        // Makes the flag action run the replied filters for a message that was not marked replied
        // before.
        F->SetBool(stdv::RunReplied, true);
      }
      if (forwarded) on |= mmflag::Forwarded;
      F->SetDword(stdv::FlagsOn, on);
      RunWithoutWaiting(std::move(F));
    }
  for (auto &F : A.FollowUps) {
    // The record has to be added before the next line, which moves the action away.
    if (F->GetBool(stdv::GiveStored)) F->AddMsg(M);
    RunWithoutWaiting(std::move(F));
  }
  // Only emptied pointers are left in the list by now.
  A.FollowUps.clear();
}

// ---- store

TStdMsgStoreAction::TStdMsgStoreAction(const std::u16string &K) : TAbstractMsgStoreAction(K) {
  // Until CompleteStoreAction writes the real index, -1 tells a reader that nothing is stored.
  SetInt(stdv::Index, -1);
  SetDword(stdv::Xlat, 0xFFFFFFFFu);
}

// Reads the message from FromFile if one is named, otherwise from the Stream parameter, stores it
// and passes the outcome to CompleteStoreAction.
void TStdMsgStoreAction::MainAction() {
  std::unique_ptr<TStream> own;
  TStream *S = nullptr;
  const std::u16string file = GetWStr(stdv::FromFile);
  if (!file.empty()) {
    own = TDosStream::CreateW(file, foRead | foShareAllowRead | foSequental, emAfterCreation);
    S = own.get();
  } else {
    S = static_cast<TStream *>(GetPtr(stdv::Stream));
    // Only with FreeStream does the action take over the stream. Otherwise it stays with its
    // giver, who has to keep it alive until the store has ended.
    if (S && GetBool(stdv::FreeStream)) own.reset(S);
  }
  auto *F = static_cast<TMailFolder *>(GetPtr(stdv::Folder));
  if (!S || !F) return;
  std::string custom;
  // The length is given separately, so the data may contain zero bytes.
  if (auto *p = static_cast<const char *>(GetPtr(stdv::CustomData))) custom.assign(p, GetDword(stdv::CustomSize));
  std::uint32_t rcv = GetDword(stdv::RcvTime);
  if (rcv == 0) rcv = StdActionClock()();
  const std::uint32_t flags = ResolveStoreFlags(*S, GetDword(stdv::Flags));
  const auto userFlags = static_cast<std::uint64_t>(GetInt64(stdv::UserFlagsOn));
  // Stored and committed as the program's other stores are: a message a
  // filter put into a folder is on the disk before anything relies on it.
  TMailMessage *M = nullptr;
  const TStoreResult stored = StoreAndCommit(F, *S, flags, rcv, GetAStr(stdv::ServerUID), &M, GetDword(stdv::Xlat),
                                             GetWStr(stdv::Memo), custom, userFlags);
  // The position has to be in the record before CompleteStoreAction, which reads index and folder
  // from it and passes it on to the lists and follow-ups.
  if (M) {
    M->Folder = F;
    M->BaseIdx = stored.Index;
  }
  CompleteStoreAction(stored.Stored() ? stored.Index : -1, M, stored.Reason);
  // This use is dropped last. Where the record must live longer, CompleteStoreAction has taken a
  // use of its own.
  if (M) M->DecUse();
}

TStoreResult TAbstractMsgStoreAction::StoreResult() const {
  // Does not wait: until the store has ended the answer is a failure, so a caller on another
  // thread has to go through WaitForStoreResult first.
  std::lock_guard<std::mutex> L(fResultLock);
  return fResult ? *fResult : TStoreResult::Failed(u"The store has not ended");
}

bool TAbstractMsgStoreAction::WaitForStoreResult(std::uint32_t Ms) {
  std::unique_lock<std::mutex> L(fResultLock);
  // The condition is tested before sleeping, so a result set earlier returns at once. False means
  // that Ms ran out without a result.
  return fResultCV.wait_for(L, std::chrono::milliseconds(Ms), [this] { return fResult.has_value(); });
}

// Both notify under the lock: a waiter may free the action as soon as it sees the result.
void TAbstractMsgStoreAction::EndStoreUnlessEnded(const std::u16string &Why) {
  std::lock_guard<std::mutex> L(fResultLock);
  // A result already there is kept. This serves the ways out that set none, such as MainAction
  // returning for want of a stream or folder.
  if (fResult) return;
  fResult = TStoreResult::Failed(Why);
  fResultCV.notify_all();
}

// Unlike EndStoreUnlessEnded, this replaces a result that is already set.
void TAbstractMsgStoreAction::SetStoreResult(TStoreResult R) {
  std::lock_guard<std::mutex> L(fResultLock);
  fResult = std::move(R);
  fResultCV.notify_all();
}

// Ends a store, failed or not. The follow-up list is taken out of its parameter at once and the
// pointer cleared, so it has a single owner, is freed on every return, and a second call finds
// none. Success needs both an index of 0 or more and a record.
void TAbstractMsgStoreAction::CompleteStoreAction(std::int32_t AIdx, TMailMessage *M, const std::u16string &Why) {
  std::unique_ptr<TMsgActionList> followUps(static_cast<TMsgActionList *>(GetPtr(stdv::FollowUps)));
  SetPtr(stdv::FollowUps, nullptr);
  if (AIdx < 0 || !M) {
    SetInt(stdv::Index, AIdx);
    UpdateInt(stdv::Index, AIdx);
    CommonError = true;
    SetStoreResult(TStoreResult::Failed(Why.empty() ? u"The message was not stored" : Why));
    return;  // the follow-ups are freed unrun
  }
  if (GetBool(stdv::KeepRecord)) {
    // The Record parameter needs its own use, because MainAction drops the one it holds right
    // after this method returns.
    M->IncUse();
    SetPtr(stdv::Record, M);
  }
  // Index and UIDs are set before the result is, so a waiter that wakes up finds them in place.
  SetInt(stdv::Index, M->BaseIdx);
  SetInt64(stdv::BaseUID, M->BaseUID());
  SetInt64(stdv::StoredServerUID, M->ServerDwordUID());
  UpdateInt(stdv::Index, M->BaseIdx);
  UpdateInt(stdv::BaseUID, M->BaseUID());
  UpdateInt(stdv::StoredServerUID, M->ServerDwordUID());
  UpdatePtr(stdv::Folder, M->Folder);
  TAfterStore after;
  after.Record = M;
  after.QuietLists = GetBool(stdv::QuietLists);
  // The replaced message is named only on request; a null ReplacedFolder makes RunAfterStore skip
  // the deletion.
  if (GetBool(stdv::DeleteReplaced)) {
    after.ReplacedFolder = static_cast<TMailFolder *>(GetPtr(stdv::ReplacedFolder));
    after.ReplacedIdx = GetInt(stdv::ReplacedIdx);
    after.ReplacedBaseUID = GetInt(stdv::ReplacedBaseUID);
    after.ReplacedServerUID = GetInt(stdv::ReplacedServerUID);
  }
  after.MarkReplied = GetBool(stdv::MarkReplied);
  after.MarkForwarded = GetBool(stdv::MarkForwarded);
  after.AnsweredFolder = static_cast<TMailFolder *>(GetPtr(stdv::AnsweredFolder));
  after.AnsweredIdx = GetInt(stdv::AnsweredIdx);
  after.AnsweredBaseUID = GetInt(stdv::AnsweredBaseUID);
  after.AnsweredServerUID = GetInt(stdv::AnsweredServerUID);
  after.AnsweredUrl = GetWStr(stdv::AnsweredUrl);
  if (followUps) after.FollowUps = std::move(*followUps);
  RunAfterStore(after);
  // Has to stay the last step: members must not be touched after it, and MainAction goes on to use
  // only its local record pointer.
  SetStoreResult(TStoreResult::StoredAt(M->BaseIdx, M->BaseUID()));
}

// ---- flag

void TMBaseSetMessagePropertiesAction::BeforeStart() {
  FlagsOn = GetDword(stdv::FlagsOn);
  FlagsOff = GetDword(stdv::FlagsOff);
  UFlagsOn = GetInt64(stdv::UserFlagsOn);
  UFlagsOff = GetInt64(stdv::UserFlagsOff);
  // The lists hear of the wanted flags before the base is touched, and PostChanger follows with
  // what each message really got. A change of user flags alone sends no such early notice.
  if (GetMsgListHolders() && fFolder && !fMsgs.empty() && (FlagsOn || FlagsOff)) {
    auto C = std::make_unique<TMsgListFlagPreChanger>(fFolder, FlagsOn, FlagsOff);
    for (const auto &R : fMsgs) C->AddMsg(R.MsgIndex, R.MsgUID, 0);
    BroadcastChange(std::move(C));
  }
  UpdateStr(mactv::ProgressCaption, u"Set Message Flags");
  if (fFolder) UpdateStr(mactv::ProgressText, u"Processing folder " + fFolder->FullDisplayName());
}

// Changes the flags and then the user flags of one message, noting old and new values for the list
// update. The two parts are independent: if the flags fail, the user flags are still tried.
// Failure is noted as 0xFFFFFFFF for flags and -1 for user flags, and sets SingleError.
void TMBaseSetMessagePropertiesAction::ProcessMsg(std::size_t AIdx, TFolderBase *B) {
  auto &R = fMsgs[AIdx];
  TFolderBase *MB = B;
  if (R.MsgIndex < 0 || !MB) return;
  // Values not asked for keep what the base holds, so that the lists show them unchanged.
  if (MB->ValidIndex(R.MsgIndex)) {
    const TFolderEntry E = MB->Entry(R.MsgIndex);
    R.OldFlags = R.NewFlags = E.Flags;
    R.OldUserFlags = R.NewUserFlags = static_cast<std::int32_t>(E.UserFlags);
  }
  if (FlagsOn || FlagsOff) {
    const std::uint32_t old = MB->SetMsgFlagsLocalBaseEx(R.MsgIndex, FlagsOn, FlagsOff);
    R.OldFlags = old;
    if (old == 0xFFFFFFFFu) {
      R.NewFlags = 0xFFFFFFFFu;
      SingleError = true;
    } else {
      // Off wins over on where both name a bit: old 1, on 6 and off 2 give 7 without 2, which is
      // 5.
      R.NewFlags = (old | FlagsOn) & ~FlagsOff;
      // Only messages that change to replied are collected, so marking one a second time does not
      // run the filters again. PostChanger runs them.
      if (!(old & mmflag::Replied) && GetBool(stdv::RunReplied)) fRepliedMsgIdx.push_back(R.MsgIndex);
      if (FlagsOn & mmflag::Deleted) {
        const bool removeExternal = GetBool(stdv::RemoveExternal);
        if (removeExternal || GetBool(stdv::FreeData)) {
          // The attachment files are looked up and the server UID is read from the header before
          // FreeChainExP releases the message's data.
          if (removeExternal) RemoveExternalFiles(fFolder, R.MsgIndex);
          TMailMessagePtr M(MB->GetMsgHeader(R.MsgIndex));
          const std::string serverUID = M ? M->ServerStrUID() : std::string();
          MB->FreeChainExP(R.MsgIndex, false, removeExternal, nullptr, false);
          TUser *U = fFolder ? fFolder->User : nullptr;
          // The server is involved only if the message has a server UID and the account setting
          // asks for it.
          if (!serverUID.empty() && U && TAccountSettings(*U).Get_DelTrashMsgs()) U->AddDelMessage(serverUID);
        }
      }
    }
  }
  if (UFlagsOn || UFlagsOff) {
    if (!MB->ValidIndex(R.MsgIndex)) {
      SingleError = true;
      R.OldUserFlags = R.NewUserFlags = -1;
      return;
    }
    const std::uint64_t old = MB->Entry(R.MsgIndex).UserFlags;
    R.OldUserFlags = static_cast<std::int32_t>(old);
    const std::uint64_t now = (old | static_cast<std::uint64_t>(UFlagsOn)) & ~static_cast<std::uint64_t>(UFlagsOff);
    // An unchanged value is not written: old 5 with on 1 and off 2 gives 5 again. NewUserFlags
    // then keeps the value copied from the entry above.
    if (now != old) {
      if (MB->SetUserFlagsLocalBaseEx(R.MsgIndex, static_cast<std::uint64_t>(UFlagsOn),
                                      static_cast<std::uint64_t>(UFlagsOff)))
        R.NewUserFlags = static_cast<std::int32_t>(now);
      else {
        R.NewUserFlags = -1;
        SingleError = true;
      }
    }
  }
}

// The short way for a single message, which leaves session handling to SetOneMsgFlags. False means
// nothing was touched and the message still needs ProcessMsg. True means it was dealt with, even
// if the change failed, which SingleError tells. The message list must not be empty, since its
// front is taken unchecked.
bool TMBaseSetMessagePropertiesAction::ProcessOneWithoutSession(TFolderBase *B) {
  auto &R = fMsgs.front();
  // Refused here are cases this method has no steps for: user flags, and deletion, which may have
  // to free data and files. A mask of 0xFFFFFFFF is refused as well; the same value is the failure
  // return below.
  if (!B || R.MsgIndex < 0 || !(FlagsOn || FlagsOff) || UFlagsOn || UFlagsOff || (FlagsOn & mmflag::Deleted) ||
      FlagsOn == 0xFFFFFFFFu || FlagsOff == 0xFFFFFFFFu)
    return false;
  std::uint64_t userFlags = 0;
  const std::uint32_t old = B->SetOneMsgFlags(R.MsgIndex, R.MsgUID, FlagsOn, FlagsOff, userFlags);
  R.OldFlags = old;
  if (old == 0xFFFFFFFFu) {
    R.NewFlags = 0xFFFFFFFFu;
    SingleError = true;
    return true;
  }
  R.NewFlags = (old | FlagsOn) & ~FlagsOff;
  R.OldUserFlags = R.NewUserFlags = static_cast<std::int32_t>(userFlags);
  if (!(old & mmflag::Replied) && GetBool(stdv::RunReplied)) fRepliedMsgIdx.push_back(R.MsgIndex);
  return true;
}

// The lists are updated first and in any case. The replied filters then run inside one read
// session held for the whole loop, and are skipped if there is no base or the session does not
// open.
void TMBaseSetMessagePropertiesAction::PostChanger(bool SetOld, TFolderBase *B) {
  if (GetMsgListHolders()) BroadcastChange(std::make_unique<TMsgListFlagChanger>(*this, SetOld));
  if (fRepliedMsgIdx.empty()) return;
  if (!B) return;
  TFolderSession MB(*B, TSessionKind::Read);
  if (!MB) return;
  for (std::int32_t idx : fRepliedMsgIdx) MsgActionHooks().RunRepliedFilters(*B, idx);
}

// ---- set.Priority, set.Color, set.Charset, set.Memo

void TStdMsgSetPriorityAction::ProcessMsg(std::size_t AIdx, TFolderBase *B) {
  auto &R = fMsgs[AIdx];
  TFolderBase *MB = B;
  // A priority is written as one byte, so 0x7FFFFFFF can stand for "no value". It also covers a
  // null base: the test on the next line then stops before the base is used.
  R.OldPriority = MB && MB->ValidIndex(R.MsgIndex) ? MB->Entry(R.MsgIndex).Priority : 0x7FFFFFFF;
  if (R.OldPriority != 0x7FFFFFFF && MB->SetMsgPriorityLocalBase(R.MsgIndex, static_cast<std::uint8_t>(NewPriority)))
    R.NewPriority = NewPriority;
  else {
    R.NewPriority = 0x7FFFFFFF;
    SingleError = true;
  }
}

void TStdMsgSetPriorityAction::PostChanger(bool SetOld, TFolderBase *) {
  BroadcastChange(std::make_unique<TMsgListPriorityChanger>(*this, SetOld));
}

void TStdMsgSetColourAction::ProcessMsg(std::size_t AIdx, TFolderBase *B) {
  auto &R = fMsgs[AIdx];
  TFolderBase *MB = B;
  // The full colour group is in the record: the index entry holds only its low byte.
  TMailMessagePtr M(MB && MB->ValidIndex(R.MsgIndex) ? MB->GetMsgHeader(R.MsgIndex) : nullptr);
  R.OldColour = M ? M->xColor() : 0xFFFFFFFFu;
  // Without a record the old colour is 0xFFFFFFFF, which keeps this line from calling a base that
  // may be null.
  if (R.OldColour != 0xFFFFFFFFu && MB->SetMsgColorLocalBase(R.MsgIndex, NewColour))
    R.NewColour = NewColour;
  else {
    R.NewColour = 0xFFFFFFFFu;
    SingleError = true;
  }
}

void TStdMsgSetColourAction::PostChanger(bool SetOld, TFolderBase *) {
  BroadcastChange(std::make_unique<TMsgListColourChanger>(*this, SetOld));
}

// The charset is changed in the header record and written back with it. The flag for a hand-made
// choice is set only after the rewrite succeeded, so it cannot appear beside the old charset.
void TStdMsgSetXlatAction::ProcessMsg(std::size_t AIdx, TFolderBase *B) {
  auto &R = fMsgs[AIdx];
  TFolderBase *MB = B;
  TMailMessagePtr M(MB ? MB->GetMsgHeader(R.MsgIndex) : nullptr);
  R.OldXLT = M ? M->XCode() : 0xFFFFFFFFu;
  bool ok = false;
  if (M) {
    M->SetXCode(NewXlat);
    ok = MB->RewriteHeader(M.get());
    // The charset was chosen by hand.
    if (ok) MB->SetMsgFlagsLocalBaseEx(R.MsgIndex, 0x02000000u, 0);
  }
  if (ok) R.NewXLT = NewXlat;
  else {
    R.NewXLT = 0xFFFFFFFFu;
    SingleError = true;
  }
}

void TStdMsgSetXlatAction::PostChanger(bool SetOld, TFolderBase *) {
  BroadcastChange(std::make_unique<TMsgListXlatChanger>(*this, SetOld));
}

void TStdMsgSetMemoAction::ProcessMsg(std::size_t AIdx, TFolderBase *B) {
  auto &R = fMsgs[AIdx];
  TFolderBase *MB = B;
  TMailMessagePtr M(MB ? MB->GetMsgHeader(R.MsgIndex) : nullptr);
  if (!M) {
    R.OldMemoW.clear();
    R.NewMemoW.clear();
    SingleError = true;
    return;
  }
  R.OldMemoW = M->MemoW();
  M->SetMemoW(NewMemoW);
  if (MB->RewriteHeader(M.get())) R.NewMemoW = NewMemoW;
  else {
    // The base still holds the old memo, so the record reports it as the new one and the lists
    // show no change.
    R.NewMemoW = R.OldMemoW;
    SingleError = true;
  }
}

void TStdMsgSetMemoAction::PostChanger(bool SetOld, TFolderBase *) {
  BroadcastChange(std::make_unique<TMsgListMemoChanger>(*this, SetOld));
}

// ---- tags

void TStdMsgActionSetTags::BeforeStart() {
  std::u16string t = GetWStr(stdv::Tags);
  // Cuts spaces and tabs at both ends: for two spaces, "work" and two spaces, b is 2 and e is 5,
  // which gives 4 characters. Text made of nothing else becomes empty.
  std::size_t b = t.find_first_not_of(u" \t"), e = t.find_last_not_of(u" \t");
  fTags = b == std::u16string::npos ? std::u16string() : t.substr(b, e - b + 1);
  // The list is parsed once for the run and shared by all messages. With empty text it stays
  // unset, and ProcessMsg then leaves the messages alone in the add and clear modes.
  if ((fMode == tmAdd || fMode == tmClear) && !fTags.empty()) fTagList = MsgActionHooks().CreateTagList(fTags);
}

void TStdMsgActionSetTags::ProcessMsg(std::size_t AIdx, TFolderBase *B) {
  auto &R = fMsgs[AIdx];
  TFolderBase *MB = B;
  if (!MB) return;
  TMailMessagePtr M(MB->GetMsgHeader(R.MsgIndex));
  if (!M) {
    SingleError = true;
    return;
  }
  const std::u16string old = M->TagsW();
  std::u16string now;
  switch (fMode) {
  case tmSet:
    // Empty text removes the tags here, just as tmClearAll does.
    now = fTags;
    break;
  case tmClearAll:
    now.clear();
    break;
  case tmAdd:
  case tmClear: {
    // Nothing to add or take away is no error: the message is skipped without a write and its
    // record stays as it was.
    if (!fTagList || (fMode == tmClear && old.empty())) return;
    std::unique_ptr<ITagList> L = MsgActionHooks().CreateTagList(old);
    if (!(fMode == tmAdd ? L->AddTags(*fTagList) : L->RemoveTags(*fTagList))) return;  // nothing to write
    now = L->Text();
    break;
  }
  }
  // Old and new tags enter the record only once the base has taken them, so a failed write is not
  // reported to the lists as a change.
  if (MB->SetMsgTagsEx(R.MsgIndex, now)) {
    R.OldTags = old;
    R.NewTags = now;
  } else {
    SingleError = true;
  }
}

void TStdMsgActionSetTags::PostChanger(bool SetOld, TFolderBase *) {
  BroadcastChange(std::make_unique<TMsgListTagChanger>(*this, SetOld));
}

// ---- delete.from.server

bool TStdMsgDelFromServerAction::AddMsg(TMailMessage *M) {
  // One action serves one account: the first account met is kept in U, and messages of other
  // accounts are refused. A message without a server UID is refused too, since there would be
  // nothing to name it by.
  if (!M || !M->Folder) return false;
  TUser *owner = M->Folder->User;
  if (U && owner != U) return false;
  if (!U) U = owner;
  const std::string uid = M->ServerStrUID();
  if (uid.empty()) return false;
  f_Msgs.push_back(uid);
  return true;
}

void TStdMsgDelFromServerAction::MainAction() {
  if (!U) return;
  for (const auto &Id : f_Msgs) U->AddDelMessage(Id);
}

// ---- resend

TMsgResendAction::~TMsgResendAction() {
  // Releases the messages MainAction did not reach. Those it takes out of the list it releases
  // itself, so none is released twice.
  for (TMailMessage *M : fMsgList) M->DecUse();
}

bool TMsgResendAction::AddMsg(TMailMessage *M) {
  if (!M) return false;
  fMsgList.push_back(M->_Copy(true));  // shared with a use, or a copy of an uncounted record
  return true;
}

void TMsgResendAction::MainAction() {
  while (!fMsgList.empty()) {
    TMailMessage *M = fMsgList.front();
    fMsgList.erase(fMsgList.begin());
    TUser *U = M->Folder ? M->Folder->User : nullptr;
    // The root and accounts without an Outbox cannot send, so the message is asked for its
    // probable account. U changes together with Outbox, because the deferred setting and the
    // position posted below must belong to the account that sends.
    TMailFolder *Outbox = U && !U->IsRoot() ? U->Outbox : nullptr;
    if (!Outbox)
      if (TUser *P = M->GetProbableAccount()) {
        U = P;
        Outbox = P->Outbox;
      }
    TStoredMessageRead src;
    if (Outbox && M->Folder && ReadStoredMessage(M->Folder, M->BaseIdx, src) && src.Stream) {
      // The copy is sent only once the Outbox holds it on the disk.
      const TStoreResult r = SaveMessageInFolder(Outbox, *src.Stream, kStoredMsgReadFlag, StdActionClock()());
      // With deferred sending switched on, the copy stays in the Outbox and no send is posted.
      if (r.IsDurable() && !TAccountSettings(*U).Get_DeferredSend())
        MainWindowServices().PostToMainWindow(WM_AUTOMAKER_SEND_NOW, static_cast<std::uintptr_t>(AccountPos(U)),
                                              static_cast<std::uintptr_t>(r.Index));
    }
    M->DecUse();
  }
}

// ---- the delete action

std::unique_ptr<TMailMessageAction> CreateMsgDeleteAction(TMailFolder *F, int Mode) {
  if (!F) return nullptr;
  TUser *U = F->User;
  TMailFolder *dest = nullptr;
  bool inPlace = false;
  if (Mode == 2) dest = U ? U->Trash : nullptr;
  else if (Mode == kMsgDeleteInPlace) inPlace = true;
  else inPlace = FolderDeleteMode()(F, Mode == 1, dest) == 1;
  const bool noMarkRead = U && TAccountSettings(*U).Get_NoDelMarkread();
  if (inPlace) {
    std::unique_ptr<TMailMessageAction> A = F->GetMessageAction(u"flag");
    if (!A) return nullptr;
    A->SetDword(stdv::FlagsOn, mmflag::Deleted | (noMarkRead ? 0 : mmflag::Read));
    // These two switches make the flag action go beyond the flag: ProcessMsg then also frees the
    // message data, or removes its external files.
    A->SetBool(stdv::FreeData, U && TAccountSettings(*U).Get_DelTrashMsgs());
    A->SetBool(stdv::RemoveExternal, U && TAccountSettings(*U).Get_DelAttach());
    return A;
  }
  // Reached when mode 2 finds no account or no Trash, or when FolderDeleteMode asks for a move but
  // leaves the target null.
  if (!dest)
    throw ENoDestinationFolderFound(u"There is no destination folder for deletion messages from\r" +
                                    F->FullDisplayName());
  std::unique_ptr<TMsgCopyAction> C = CreateMsgCopyAction(F, dest);
  if (!C) return nullptr;
  C->SetBool(copyv::Move, true);
  // The setting says what not to do and the parameter what to do, hence the negation. Both kinds
  // of deletion mark messages read unless the setting is on.
  C->SetBool(copyv::MarkSourceRead, !noMarkRead);
  C->SetBool(copyv::UnmarkParked, true);
  return C;
}

// ---- registration

void RegisterStdMsgKeywordActions() {
  // Each Make returns a plain new object of its own class; the wrapper turns it into the common
  // owning pointer, so one registration call fits all keywords.
  auto reg = [](const char16_t *K, auto Make) {
    RegisterMsgAction(K, fcidStandard,
                      [Make](const std::u16string &Key) { return std::unique_ptr<TMailMessageAction>(Make(Key)); });
  };
  reg(u"store", [](const std::u16string &K) { return new TStdMsgStoreAction(K); });
  // RunAfterStore and CreateMsgDeleteAction ask folders for this keyword by its text, so it has to
  // stay the same in all three places.
  reg(u"flag", [](const std::u16string &K) { return new TMBaseSetMessagePropertiesAction(K); });
  reg(u"set.Priority", [](const std::u16string &K) { return new TStdMsgSetPriorityAction(K); });
  reg(u"set.Color", [](const std::u16string &K) { return new TStdMsgSetColourAction(K); });
  reg(u"set.Charset", [](const std::u16string &K) { return new TStdMsgSetXlatAction(K); });
  reg(u"set.Memo", [](const std::u16string &K) { return new TStdMsgSetMemoAction(K); });
  // Four keywords share one class, and the mode given here picks the case in ProcessMsg. Adding
  // and clearing need the Tags parameter, while clear.all does not use it.
  reg(u"set.Tags", [](const std::u16string &K) { return new TStdMsgActionSetTags(K, TStdMsgActionSetTags::tmSet); });
  reg(u"set.Tags.add",
      [](const std::u16string &K) { return new TStdMsgActionSetTags(K, TStdMsgActionSetTags::tmAdd); });
  reg(u"set.Tags.clear",
      [](const std::u16string &K) { return new TStdMsgActionSetTags(K, TStdMsgActionSetTags::tmClear); });
  reg(u"set.Tags.clear.all",
      [](const std::u16string &K) { return new TStdMsgActionSetTags(K, TStdMsgActionSetTags::tmClearAll); });
  reg(u"delete.from.server", [](const std::u16string &K) { return new TStdMsgDelFromServerAction(K); });
}
