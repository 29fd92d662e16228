#pragma once
// The standard keyword actions of local folders: storing a message into a
// folder ("store"), changing flags ("flag"), priority, colour, charset, memo
// and tags ("set.*"), queueing server deletions ("delete.from.server") and
// sending stored messages again ("resend"); CreateMsgDeleteAction builds the
// delete action of a folder (in place or as a move).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filters/msgactions/message_actions.h"
#include "filters/msgactions/msg_action_hooks.h"
#include "foundation/exceptions.h"
#include "model/after_store.h"
#include "model/folder_base_types.h"
#include "model/store_action_keys.h"

class TUser;

// The follow-up actions of a store (stdv::FollowUps): run with the stored message, or freed unrun.
using TMsgActionList = std::vector<std::unique_ptr<TMailMessageAction>>;

PELLAM_EXCEPTION_CLASS(ENoDestinationFolderFound, Exception);

// Runs an action handed on by another (AFlags as ExecMailAction: emaWait,
// emaKeep). The task executor by default; tests put a direct runner in.
std::function<void(TMailMessageAction *A, std::uint32_t AFlags)> &StdActionRunner();
// The delete mode of a folder (1 in place, else a move to Target); the
// model's settings of the folder and its account by default. Folder kinds
// with a mode of their own answer through it.
std::function<std::int32_t(TMailFolder *F, bool Alt, TMailFolder *&Target)> &FolderDeleteMode();
// The clock of the stored receive times (Unix seconds, UTC).
std::function<std::uint32_t()> &StdActionClock();

// The steps that follow a stored message (model/after_store.h): lists,
// replaced and answered messages, follow-ups, each action handed to the
// runner without waiting. The store action's end and the after-store hook.
void RunAfterStore(TAfterStore &A);

class TAbstractMsgStoreAction : public TUpdaterMsgAction {
public:
  using TUpdaterMsgAction::TUpdaterMsgAction;
  // The common end of a store: results, lists, replaced and answered
  // messages, follow-ups. M is the new record (nil on failure, Why saying
  // why when known), not consumed.
  void CompleteStoreAction(std::int32_t AIdx, TMailMessage *M, const std::u16string &Why = {});
  // What became of the message; "not stored" until the store has ended.
  TStoreResult StoreResult() const;
  // Waits at most Ms for the store's end (a store into a server's folder
  // ends on another thread); false when it has not ended by then.
  bool WaitForStoreResult(std::uint32_t Ms);
  // Ends the store as not stored (Why), unless it has ended already: for a
  // store that ends on another path than CompleteStoreAction.
  void EndStoreUnlessEnded(const std::u16string &Why);

protected:
  void SetStoreResult(TStoreResult R);

private:
  mutable std::mutex fResultLock;
  std::condition_variable fResultCV;
  std::optional<TStoreResult> fResult;
};

class TStdMsgStoreAction : public TAbstractMsgStoreAction {
public:
  explicit TStdMsgStoreAction(const std::u16string &K = u"store");
  const char *ClassName() const override { return "TStdMsgStoreAction"; }
  void MainAction() override;
};

class TMBaseSetMessagePropertiesAction : public TMultiMsgAction {
public:
  using TMultiMsgAction::TMultiMsgAction;
  const char *ClassName() const override { return "TMBaseSetMessagePropertiesAction"; }
  void BeforeStart() override;
  void ProcessMsg(std::size_t AIdx, TFolderBase *B) override;
  // A change of base flags alone (no tags, no deletion) of one message.
  bool ProcessOneWithoutSession(TFolderBase *B) override;
  void PostChanger(bool SetOld, TFolderBase *B) override;

  std::uint32_t FlagsOn = 0, FlagsOff = 0;
  std::int64_t UFlagsOn = 0, UFlagsOff = 0;
  std::vector<std::int32_t> fRepliedMsgIdx;
};

class TStdMsgSetPriorityAction : public TMultiMsgAction {
public:
  using TMultiMsgAction::TMultiMsgAction;
  void BeforeStart() override { NewPriority = GetInt(stdv::Priority); }
  void ProcessMsg(std::size_t AIdx, TFolderBase *B) override;
  void PostChanger(bool SetOld, TFolderBase *B) override;
  std::int32_t NewPriority = 0;
};

class TStdMsgSetColourAction : public TMultiMsgAction {
public:
  using TMultiMsgAction::TMultiMsgAction;
  void BeforeStart() override { NewColour = GetDword(stdv::Colour); }
  void ProcessMsg(std::size_t AIdx, TFolderBase *B) override;
  void PostChanger(bool SetOld, TFolderBase *B) override;
  std::uint32_t NewColour = 0;
};

class TStdMsgSetXlatAction : public TMultiMsgAction {
public:
  using TMultiMsgAction::TMultiMsgAction;
  void BeforeStart() override { NewXlat = GetDword(stdv::Xlat); }
  void ProcessMsg(std::size_t AIdx, TFolderBase *B) override;
  void PostChanger(bool SetOld, TFolderBase *B) override;
  std::uint32_t NewXlat = 0;
};

class TStdMsgSetMemoAction : public TMultiMsgAction {
public:
  using TMultiMsgAction::TMultiMsgAction;
  void BeforeStart() override { NewMemoW = GetWStr(stdv::Memo); }
  void ProcessMsg(std::size_t AIdx, TFolderBase *B) override;
  void PostChanger(bool SetOld, TFolderBase *B) override;
  std::u16string NewMemoW;
};

// "set.Tags" and its family; the mode follows the keyword.
class TStdMsgActionSetTags : public TMultiMsgAction {
public:
  enum TMode { tmSet, tmAdd, tmClear, tmClearAll };
  TStdMsgActionSetTags(const std::u16string &K, TMode AMode) : TMultiMsgAction(K), fMode(AMode) {}
  void BeforeStart() override;
  void ProcessMsg(std::size_t AIdx, TFolderBase *B) override;
  void PostChanger(bool SetOld, TFolderBase *B) override;
  TMode fMode;
  std::u16string fTags;
  std::unique_ptr<ITagList> fTagList;
};

class TStdMsgDelFromServerAction : public TUpdaterMsgAction {
public:
  using TUpdaterMsgAction::TUpdaterMsgAction;
  bool AddMsg(TMailMessage *M) override;
  void MainAction() override;
  int MessageCount() override { return static_cast<int>(f_Msgs.size()); }
  TUser *U = nullptr;
  std::vector<std::string> f_Msgs;
};

class TMsgResendAction : public TUpdaterMsgAction {
public:
  TMsgResendAction() : TUpdaterMsgAction(u"resend") {}
  ~TMsgResendAction() override;
  bool AddMsg(TMailMessage *M) override;
  void MainAction() override;
  int MessageCount() override { return static_cast<int>(fMsgList.size()); }
  std::vector<TMailMessage *> fMsgList;  // one use each
};

// The delete action of the folder: mode 2 moves to the account's Trash, 3
// marks deleted in place, others ask the folder's delete mode. Raises
// ENoDestinationFolderFound when a move has no destination.
std::unique_ptr<TMailMessageAction> CreateMsgDeleteAction(TMailFolder *F, int Mode);

// Registers the keywords of this unit for local folders.
void RegisterStdMsgKeywordActions();
