#pragma once
// The standard keyword actions of local folders: storing a message into a
// folder ("store"), changing flags ("flag"), priority, colour, charset, memo
// and tags ("set.*"), queueing server deletions ("delete.from.server") and
// sending stored messages again ("resend"); CreateMsgDeleteAction builds the
// delete action of a folder (in place or as a move).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filters/msgactions/message_actions.h"
#include "filters/msgactions/msg_action_hooks.h"
#include "foundation/exceptions.h"

class TUnixMsgBase;
class TUser;

// Values of the standard actions.
namespace stdv {
constexpr std::int32_t Folder = 403;
constexpr std::int32_t Xlat = 413;
constexpr std::int32_t FlagsOn = 420, FlagsOff = 421;
constexpr std::int32_t UserFlagsOn = 422, UserFlagsOff = 423;
constexpr std::int32_t Priority = 424;
constexpr std::int32_t Colour = 425;
constexpr std::int32_t Index = 432;
constexpr std::int32_t FromFile = 440, Stream = 441, FollowUps = 442, Flags = 443, GiveStored = 444;
constexpr std::int32_t ReplacedIdx = 445, ReplacedFolder = 466, ReplacedServerUID = 467, ReplacedBaseUID = 475;
constexpr std::int32_t FreeData = 447, RemoveExternal = 448;
constexpr std::int32_t MarkReplied = 450, MarkForwarded = 451;
constexpr std::int32_t AnsweredFolder = 452, AnsweredIdx = 453, AnsweredBaseUID = 454, AnsweredServerUID = 455;
constexpr std::int32_t Memo = 458;
constexpr std::int32_t BaseUID = 462, DeleteReplaced = 463, FreeStream = 464, CheckExternal = 465;
constexpr std::int32_t ServerUID = 468, RcvTime = 469, KeepRecord = 470, Record = 471, NoExtract = 472;
constexpr std::int32_t CustomData = 473, CustomSize = 474, StoredServerUID = 476, QuietLists = 479;
constexpr std::int32_t RunReplied = 512;
constexpr std::int32_t Tags = 525;
constexpr std::int32_t AnsweredUrl = 531;
}  // namespace stdv

// The follow-up actions of a store (value 442): run with the stored message, or freed unrun.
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

class TAbstractMsgStoreAction : public TUpdaterMsgAction {
public:
  using TUpdaterMsgAction::TUpdaterMsgAction;
  // The common end of a store: results, lists, replaced and answered
  // messages, follow-ups. M is the new record (nil on failure), not consumed.
  void CompleteStoreAction(std::int32_t AIdx, TMailMessage *M);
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
