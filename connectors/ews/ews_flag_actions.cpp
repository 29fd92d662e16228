/*
 * Carries out message actions on EWS folders by changing the local folder base and calling the EWS
 * library. The flag action changes at once what it may and packs the rest into a task.
 * RunEwsSetFlags works through that task on the account's online task, message by message, and
 * sets the waiting flags as the server confirms them. The priority and tag actions instead call
 * the library directly through TConnectedFacade. The two flag stages share the folder base, so the
 * first ends its write session before the task is handed over. RegisterEwsMsgActions ties keywords
 * to these classes.
 */
#include "connectors/ews/ews_flag_actions.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "connectors/ews/ews_connection_task.h"
#include "connectors/ews/ews_facade.h"
#include "connectors/ews/ews_library.h"
#include "connectors/ews/ews_mail_folder.h"
#include "filters/msgactions/msg_action_hooks.h"
#include "foundation/log_events.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "platform/utf.h"

namespace ews {
namespace {

void Log(TUser *U, const std::u16string &Text) {
  PostLogEvent(U, nullptr, 4, LogArgStr(9, Text), kEvText, kEwsLogCategory);
}

// WriteExLog takes an exception, so the buffer's text is wrapped in one that is never thrown.
void ExLog(const std::u16string &Place, const TEwsErrorBuffer &B) {
  const std::runtime_error E(B.Text());
  WriteExLog(u"EWS", Place, &E);
}

// Gives null for a null folder, a folder without a user and an online task of another kind; the
// actions take null as the sign to do nothing.
TEwsConnectionCentreTask *EwsOnlineTask(TMailFolder *F) {
  TUser *U = F ? F->User : nullptr;
  return U ? dynamic_cast<TEwsConnectionCentreTask *>(U->GetOnlineTask()) : nullptr;
}

// The account's facade while it is connected, counted as used (RemoveJob).
class TConnectedFacade {
public:
  // An unconnected facade is released here and the pointer nulled, so the destructor does not
  // release it a second time. Callers therefore test get() for null and need not ask Connected()
  // again.
  explicit TConnectedFacade(TUser *U) : fF(U ? UseFacade(U->ProtocolHandler()) : nullptr) {
    if (fF && !fF->Connected()) {
      fF->RemoveJob();
      fF = nullptr;
    }
  }
  ~TConnectedFacade() {
    if (fF) fF->RemoveJob();
  }
  // A copy would call RemoveJob again for a use that was counted once.
  TConnectedFacade(const TConnectedFacade &) = delete;
  TConnectedFacade &operator=(const TConnectedFacade &) = delete;
  TEwsFacade *get() const { return fF; }

private:
  TEwsFacade *fF;
};

struct TServerIds {
  std::string Id, ChangeKey;
  bool Both() const { return !Id.empty() && !ChangeKey.empty(); }
};
TServerIds IdsOf(TMailMessage &M) { return {M.ServerStrUID(), M.GetItem(kEwsChangeKey)}; }

// One update call of the library: the error buffer is cleared before it, and
// only a True answer counts as done.
template <class TFn>
bool Call(TEwsErrorBuffer &B, TFn Fn) {
  return Fn(B.Clear()) != 0;
}

}  // namespace

// ---- the flag task and its job

std::unique_ptr<TEwsSetFlagsTask> TEwsSetFlagsTask::CreateEwsSetFlagsTask(
    std::unique_ptr<TMsgListFlagChanger> FAction, TMailFolder *AFolder, std::uint32_t AStdFlagsOn,
    std::uint32_t AStdFlagsOff, std::uint64_t AUserFlagsOn, std::uint64_t AUserFlagsOff) {
  auto T = std::make_unique<TEwsSetFlagsTask>();
  // FAction may be null here: the flag action fills Action only after its loop, when the records
  // hold their old and new flags.
  T->Action = std::move(FAction);
  T->F = AFolder;
  T->UserFlagsOn = AUserFlagsOn;
  T->UserFlagsOff = AUserFlagsOff;
  T->SetStdEwsFlags = ToEwsStdFlags(AStdFlagsOn);
  T->RemoveStdEwsFlags = ToEwsStdFlags(AStdFlagsOff);
  return T;
}

void TEwsSetFlagsTask::AddMsg(std::int32_t ABaseIndex, const std::string &AServerUID, const std::string &ChangeKeyId) {
  Items.push_back(ABaseIndex);
  ItemIds.push_back(AServerUID);
  ChangeKeyIds.push_back(ChangeKeyId);
}

// Each path out sets the link to finished and gives back the facade if one was obtained. Within
// the loop a refusal by the server is logged and costs only that flag, whereas an exception ends
// the whole job.
void RunEwsSetFlags(TUser *U, std::unique_ptr<TEwsSetFlagsTask> Task, const std::shared_ptr<TEwsTaskLink> &Link) {
  TProtocolHandler *Handler = U && U->EnsureProtocolHandler() ? U->ProtocolHandler() : nullptr;
  TEwsFacade *F = nullptr;
  try {
    F = GetEwsFacade(U, Handler, Link);
    // This return skips the release at the end of the function, so the facade is given back here.
    if (!F || !Task || !Task->F) {
      Link->State(mtsFinished);
      if (F) F->RemoveJob();
      return;
    }
    F->Progress = 0;
    TMailFolder *Folder = Task->F;
    std::unique_ptr<TFolderBase> MB = OpenFolderBase(Folder);
    // Failing to open the base for writing goes through the catch below, which logs it and still
    // marks the link as finished.
    if (!MB || !MB->BeginWrite())
      throw std::runtime_error(Utf16ToUtf8(FormatW(GetLngString(3620), {Folder->FullDisplayName(), Folder->PathName()})));
    // A library function that could not be found is null; the tests before each call then treat it
    // like a refusal.
    auto setRead = EwsProc<TEwsUpdateMessageSetReadProc>(eUpdateMessageSetRead);
    auto setFlag = EwsProc<TEwsUpdateMessageSetFlagProc>(eUpdateMessageSetFlag);
    auto deleteMail = EwsProc<TEwsDeleteMailProc>(eDeleteMail);
    const TEwsStdFlags On = Task->SetStdEwsFlags, Off = Task->RemoveStdEwsFlags;
    const std::int32_t N = static_cast<std::int32_t>(Task->Items.size());
    bool Stopped = false;
    for (std::int32_t n = 1; n <= N && !Stopped; ++n) {
      const std::size_t I = static_cast<std::size_t>(n - 1);
      const std::int32_t Idx = Task->Items[I];
      const std::string &Id = Task->ItemIds[I], &Ck = Task->ChangeKeyIds[I];
      Link->Status(FormatW(GetLngString(3624), {n, N}));
      void *H = F->Handle();
      TEwsErrorBuffer B;
      // Passes the outcome on, so that the local flag is changed only behind a confirmed call. B
      // is shared by the calls for one message and must be logged before the next call clears it.
      auto done = [&](bool Ok, int Msg) {
        if (Ok) {
          if (Msg) Log(U, FormatW(GetLngString(Msg), {n, N}));
        } else {
          ExLog(u"TEwsSetFlagsItem.Execute", B);
        }
        return Ok;
      };
      // Takes the local masks, which differ from the isf flags: 1 goes with deleted, 2 with seen,
      // 4 with answered, 8 with draft and 64 with flagged.
      auto local = [&](std::uint32_t SetF, std::uint32_t ClearF) { (void)MB->SetMsgFlagsLocalBaseEx(Idx, SetF, ClearF); };
      // Clearing comes before setting for each flag. With seen in both Off and On, the server gets
      // 0 and then 1, and the message ends as read if both calls succeed.
      if (Off & EwsFlag(isfSeen))
        if (done(setRead && Call(B, [&](char *E) { return setRead(H, Id.c_str(), Ck.c_str(), 0, E); }), 3625))
          local(0, 2);
      if (On & EwsFlag(isfSeen))
        if (done(setRead && Call(B, [&](char *E) { return setRead(H, Id.c_str(), Ck.c_str(), 1, E); }), 3626))
          local(2, 0);
      // Draft and answered have no server call in this job, so they change in the base without
      // waiting for an answer.
      if (Off & EwsFlag(isfDraft)) local(0, 8);
      if (On & EwsFlag(isfDraft)) local(8, 0);
      if (Off & EwsFlag(isfAnswered)) local(0, 4);
      if (On & EwsFlag(isfAnswered)) local(4, 0);
      // Taking back a deletion makes no server call either; it is logged and bit 1 is cleared
      // locally.
      if (Off & EwsFlag(isfDeleted)) {
        Log(U, FormatW(GetLngString(3627), {n, N}));
        local(0, 1);
      }
      // The delete call takes the id without the change key. The local bit follows only a
      // confirmed delete, so a refused message is not marked as deleted.
      if (On & EwsFlag(isfDeleted))
        if (done(deleteMail && Call(B, [&](char *E) { return deleteMail(H, Id.c_str(), 1, E); }), 3628)) {
          local(1, 0);
          // The folder's known ids are built again from the base.
          if (auto *EF = dynamic_cast<TEwsMailFolder *>(Folder)) {
            EF->Init(F);
            // The known ids are tested and cleared under one lock, so that they cannot change
            // between the two steps for other code that takes QueueCS.
            EF->QueueCS.Enter();
            if (EF->IsKnownId(Id)) EF->ClearKnownIds();
            EF->QueueCS.Leave();
          }
        }
      if (Off & EwsFlag(isfFlagged))
        if (done(setFlag && Call(B, [&](char *E) { return setFlag(H, Id.c_str(), Ck.c_str(), "0", E); }), 3629))
          local(0, 64);
      if (On & EwsFlag(isfFlagged))
        if (done(setFlag && Call(B, [&](char *E) { return setFlag(H, Id.c_str(), Ck.c_str(), "2", E); }), 3630))
          local(64, 0);
      // Progress is a percentage of the messages handled: after the first of four it is 1 * 100 /
      // 4 = 25. The cast keeps the fraction that integer division would drop.
      F->Progress = static_cast<double>(n) * 100 / N;
      // A stop request is looked at after a message is done, so no message is left halfway through
      // its flags. StopIt stays false unless the link runs the function.
      bool StopIt = false;
      Link->With([&](TEwsConnectionCentreTask &T) { StopIt = T.StopRequested(); });
      if (StopIt) {
        F->StopLoad();
        Stopped = true;
      }
      // The flags are read back from the base instead of computed, so the broadcast shows a
      // refused flag as unchanged. After a stop, records not reached keep the flags noted by the
      // action.
      if (Task->Action)
        for (TSetMessagePropertiesActionRec &R : Task->Action->fMsgs)
          if (R.MsgIndex == Idx) R.NewFlags = MB->GetMsgFlags(Idx);
    }
    if (Task->Action) BroadcastChange(std::move(Task->Action));
    MB->EndWriteEx();
    Link->State(mtsFinished);
  } catch (const std::exception &E) {
    // During shutdown the exception is not logged, but the link is still marked as finished.
    if (!EwsShuttingDown()) WriteExLog(u"EWS", u"TEwsSetFlagsItem.Execute", &E);
    Link->State(mtsFinished);
  }
  // Reached after success and after an exception alike. F is still null if GetEwsFacade itself
  // threw, and then there is nothing to release.
  if (F) F->RemoveJob();
}

// ---- "flag"

void TEwsMsgSetFlagsAction::MainAction() {
  if (!fFolder) return;
  TEwsConnectionCentreTask *Online = EwsOnlineTask(fFolder);
  if (!Online) return;
  TUser *U = fFolder->User;
  SortMsgs();
  BeforeStart();
  const std::uint32_t On = GetDword(kActFlagsOn), Off = GetDword(kActFlagsOff);
  const std::uint64_t UOn = static_cast<std::uint64_t>(GetInt64(kActUserFlagsOn)),
                      UOff = static_cast<std::uint64_t>(GetInt64(kActUserFlagsOff));
  const TEwsFlagSplit SOn = SplitEwsFlags(On), SOff = SplitEwsFlags(Off);
  std::unique_ptr<TFolderBase> B = OpenFolderBase(fFolder);
  if (!B || !B->BeginWrite()) {
    Log(U, GetLngString(3607));
    return;
  }
  std::unique_ptr<TEwsSetFlagsTask> Task;
  for (TSetMessagePropertiesActionRec &R : fMsgs) {
    TMailMessagePtr M(B->GetMsgHeader(R.MsgIndex));
    if (!M) continue;
    const TServerIds Ids = IdsOf(*M);
    // The old flags must be read before the local change below, since the changers are built from
    // these records.
    R.OldFlags = B->GetMsgFlags(R.MsgIndex);
    std::uint32_t SetNow = On;
    if (Ids.Both() && (SOn.Server || SOff.Server || UOn || UOff)) {
      // The task is created with the first message that needs the server, so an action that is
      // purely local starts no job.
      if (!Task) Task = TEwsSetFlagsTask::CreateEwsSetFlagsTask(nullptr, fFolder, SOn.Server, SOff.Server, UOn, UOff);
      Task->AddMsg(R.MsgIndex, Ids.Id, Ids.ChangeKey);
      // The server-held flags to set wait for the server's answer.
      SetNow = SOn.Rest;
    }
    // Off is passed whole, even when the message also goes to the job. To set read (2) on a
    // message with both ids, SetNow drops to SOn.Rest, so bit 2 waits; to clear it, the bit goes
    // here.
    if (SetNow || Off) (void)B->SetMsgFlagsLocalBaseEx(R.MsgIndex, SetNow, Off);
    R.NewFlags = B->GetMsgFlags(R.MsgIndex);
  }
  // The job opens the same base for writing, so this session has to end before the task is handed
  // over.
  B->EndWriteEx();
  // The lists show at once what changed locally; the job tells them the rest.
  BroadcastChange(std::make_unique<TMsgListFlagChanger>(*this, false));
  if (Task) {
    // The job gets a changer of its own, because the first one was given away with the broadcast
    // and the job overwrites NewFlags in its records.
    Task->Action = std::make_unique<TMsgListFlagChanger>(*this, false);
    Online->CreateEwsTask(std::move(Task));
  }
}

// ---- "set.Priority"

void TEwsMsgSetPriorityAction::MainAction() {
  if (!fFolder) return;
  if (!EwsOnlineTask(fFolder)) return;
  TUser *U = fFolder->User;
  SortMsgs();
  BeforeStart();
  const std::int32_t Priority = GetInt(kActPriority);
  const std::int32_t Importance = EwsImportance(Priority);
  std::unique_ptr<TFolderBase> B = OpenFolderBase(fFolder);
  if (!B || !B->BeginWrite()) {
    Log(U, GetLngString(3609));
    return;
  }
  TConnectedFacade F(U);
  auto importance = EwsProc<TEwsUpdateMessageImportanceProc>(eUpdateMessageImportance);
  const std::int32_t N = static_cast<std::int32_t>(fMsgs.size());
  for (std::int32_t n = 1; n <= N; ++n) {
    TSetMessagePropertiesActionRec &R = fMsgs[static_cast<std::size_t>(n - 1)];
    TMailMessagePtr M(B->GetMsgHeader(R.MsgIndex));
    if (!M) continue;
    const TServerIds Ids = IdsOf(*M);
    // Old and new start out equal, so a message whose change is refused is reported as unchanged.
    R.OldPriority = R.NewPriority = B->ValidIndex(R.MsgIndex) ? B->Entry(R.MsgIndex).Priority : 0;
    bool SetLocal = true;
    if (Ids.Both()) {
      TEwsErrorBuffer E;
      // With both ids present, a missing connection or library function counts as a refusal and
      // the local priority stays. Without them SetLocal remains true and no call is made.
      SetLocal = F.get() && importance &&
                 Call(E, [&](char *Err) {
                   return importance(F.get()->Handle(), Ids.Id.c_str(), Ids.ChangeKey.c_str(), Importance, Err);
                 });
      if (SetLocal) Log(U, FormatW(GetLngString(3608), {n, N}));
      else ExLog(u"TEwsMsgSetPriorityAction.Execute", E);
    }
    // The base stores one byte, so -1 is kept as 255, while the record for the broadcast keeps the
    // signed value.
    if (SetLocal && B->SetMsgPriorityLocalBase(R.MsgIndex, static_cast<std::uint8_t>(Priority)))
      R.NewPriority = Priority;
  }
  B->EndWriteEx();
  BroadcastChange(std::make_unique<TMsgListPriorityChanger>(*this, false));
}

// ---- the tag actions

const char *TEwsMsgActionTags::ClassName() const {
  switch (fMode) {
    case tmSet: return "TEwsMsgActionSetTags";
    case tmAdd: return "TEwsMsgActionAddTags";
    case tmClear: return "TEwsMsgActionClearTags";
    default: return "TEwsMsgActionClearAllTags";
  }
}

// Blanks and tabs around the text are cut: for two blanks, "Work" and a tab, b is 2 and e is 5,
// giving substr(2, 4). Text of blanks alone becomes empty, and fTagList then stays null, which
// makes add and clear do nothing.
void TEwsMsgActionTags::BeforeStart() {
  std::u16string T = GetWStr(kActTags);
  const std::size_t b = T.find_first_not_of(u" \t"), e = T.find_last_not_of(u" \t");
  fTags = b == std::u16string::npos ? std::u16string() : T.substr(b, e - b + 1);
  if ((fMode == tmAdd || fMode == tmClear) && !fTags.empty()) fTagList = MsgActionHooks().CreateTagList(fTags);
}

// Works out the new tag text and whether the server must hear of it, stores the text, then sends.
// Leaving early without SingleError means there was nothing to do; a missing header or a failed
// store sets it.
void TEwsMsgActionTags::ProcessMsg(std::size_t AIdx, TFolderBase *B) {
  TSetMessagePropertiesActionRec &R = fMsgs[AIdx];
  if (!B || !fFolder || !EwsOnlineTask(fFolder)) return;
  TMailMessagePtr M(B->GetMsgHeader(R.MsgIndex));
  if (!M) {
    SingleError = true;
    return;
  }
  TUser *U = fFolder->User;
  const TServerIds Ids = IdsOf(*M);
  const std::u16string Old = M->TagsW();
  std::u16string New;
  std::int32_t Level = kNoSensitivity;
  bool Send = false;
  std::u16string Done;
  switch (fMode) {
    case tmSet:
      New = NormaliseSensitivityTags(fTags, Level);
      Send = Ids.Both() && Level != kNoSensitivity;
      Done = GetLngString(3610);
      break;
    case tmAdd: {
      if (!fTagList) return;
      std::unique_ptr<ITagList> L = MsgActionHooks().CreateTagList(Old);
      if (!L->AddTags(*fTagList)) return;
      New = L->Text();
      // Levels are tried from 3 down, so the highest newly added one wins. Adding Personal (1) to
      // a message tagged Private (2) skips 2, as the old tags had it, and picks 1.
      if (Ids.Both())
        for (std::int32_t Lv : {3, 2, 1, 0})
          if (HasSensitivityTag(New, Lv) && !HasSensitivityTag(Old, Lv)) {
            Level = Lv;
            break;
          }
      if (Level != kNoSensitivity) {
        // The new sensitivity tag replaces the one the message had.
        New = AppendSensitivityTag(Level, RemoveSensitivityTags(New));
        Send = true;
      }
      Done = GetLngString(3611);
      break;
    }
    case tmClear: {
      if (!fTagList || Old.empty()) return;
      std::unique_ptr<ITagList> L = MsgActionHooks().CreateTagList(Old);
      if (!L->RemoveTags(*fTagList)) return;
      New = L->Text();
      // Losing any one level is enough to send. The remaining sensitivity tags are then removed
      // too, so that the local text agrees with the -1 sent below.
      if (Ids.Both())
        for (std::int32_t Lv : {0, 1, 2, 3})
          if (HasSensitivityTag(Old, Lv) && !HasSensitivityTag(New, Lv)) Send = true;
      if (Send) New = RemoveSensitivityTags(New);
      Done = GetLngString(3612);
      break;
    }
    // New stays empty, which wipes all tags locally; the server is called only if a sensitivity
    // tag was among them.
    case tmClearAll:
      Send = Ids.Both() && HasAnySensitivityTag(Old);
      Done = GetLngString(3613);
      break;
  }
  // Storing comes before sending, so a failed store never reaches the server. A later refusal is
  // only logged and does not undo the stored tags.
  if (!B->SetMsgTagsEx(R.MsgIndex, New)) {
    SingleError = true;
    return;
  }
  R.OldTags = Old;
  R.NewTags = New;
  if (!Send) return;
  TConnectedFacade F(U);
  auto sensitivity = EwsProc<TEwsUpdateMessageSensitivityProc>(eUpdateMessageSensitivity);
  if (!F.get() || !sensitivity) return;
  const std::int32_t Value = fMode == tmSet || fMode == tmAdd ? Level : -1;
  TEwsErrorBuffer E;
  if (Call(E, [&](char *Err) {
        return sensitivity(F.get()->Handle(), Ids.Id.c_str(), Ids.ChangeKey.c_str(), Value, Err);
      }))
    Log(U, Done);
  else
    Log(U, Utf8ToUtf16(E.Text()));
}

void TEwsMsgActionTags::PostChanger(bool SetOld, TFolderBase *) {
  BroadcastChange(std::make_unique<TMsgListTagChanger>(*this, SetOld));
}

void RegisterEwsMsgActions() {
  RegisterMsgAction(u"flag", fcidEws, [](const std::u16string &K) -> std::unique_ptr<TMailMessageAction> {
    return std::make_unique<TEwsMsgSetFlagsAction>(K);
  });
  RegisterMsgAction(u"set.Priority", fcidEws, [](const std::u16string &K) -> std::unique_ptr<TMailMessageAction> {
    return std::make_unique<TEwsMsgSetPriorityAction>(K);
  });
  const std::pair<const char16_t *, TEwsMsgActionTags::TMode> Tags[] = {
      {u"set.Tags", TEwsMsgActionTags::tmSet},
      {u"set.Tags.add", TEwsMsgActionTags::tmAdd},
      {u"set.Tags.clear", TEwsMsgActionTags::tmClear},
      {u"set.Tags.clear.all", TEwsMsgActionTags::tmClearAll},
  };
  for (const auto &Entry : Tags) {
    // The mode is captured by value because the registered function can be called after the table
    // is gone.
    const TEwsMsgActionTags::TMode Mode = Entry.second;
    RegisterMsgAction(Entry.first, fcidEws, [Mode](const std::u16string &K) -> std::unique_ptr<TMailMessageAction> {
      return std::make_unique<TEwsMsgActionTags>(K, Mode);
    });
  }
}

}  // namespace ews
