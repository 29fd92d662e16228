#pragma once
// The message actions of EWS folders that reach the server: the flags
// ("flag", through a flag job on the account's online task), the priority
// ("set.Priority") and the sensitivity tags ("set.Tags" and its family),
// these two at once on the calling thread. A message without its server id
// or change key is changed locally only; an account whose online task is
// not an EWS task is not changed at all.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connectors/ews/ews_tags.h"
#include "filters/msgactions/msglist_changers.h"
#include "filters/msgactions/std_msg_actions.h"
#include "filters/msgactions/tag_lists.h"

class TFolderBase;
class TMailFolder;
class TUser;

namespace ews {

class TEwsConnectionCentreTask;
class TEwsFacade;
struct TEwsTaskLink;

// Values of a flag action: local flags to set and to clear, user flags to
// set and to clear; of a priority action the priority; of a tag action its text.
inline constexpr std::int32_t kActFlagsOn = 420, kActFlagsOff = 421, kActUserFlagsOn = 422, kActUserFlagsOff = 423,
                              kActPriority = 424, kActTags = 525;
// The record item of a message that holds its change key.
inline constexpr std::int32_t kEwsChangeKey = 81;

// A flag change carried to a flag job: the base indexes of the messages to
// change on the server with their ids and change keys, and the change
// broadcast at the end.
class TEwsSetFlagsTask {
public:
  static std::unique_ptr<TEwsSetFlagsTask> CreateEwsSetFlagsTask(std::unique_ptr<TMsgListFlagChanger> FAction,
                                                                 TMailFolder *AFolder, std::uint32_t AStdFlagsOn,
                                                                 std::uint32_t AStdFlagsOff,
                                                                 std::uint64_t AUserFlagsOn,
                                                                 std::uint64_t AUserFlagsOff);
  void AddMsg(std::int32_t ABaseIndex, const std::string &AServerUID, const std::string &ChangeKeyId);

  std::vector<std::int32_t> Items;
  std::unique_ptr<TMsgListFlagChanger> Action;
  TMailFolder *F = nullptr;
  std::vector<std::string> ItemIds, ChangeKeyIds;
  // Carried, not sent: only their presence decides that a message goes through the job.
  std::uint64_t UserFlagsOn = 0, UserFlagsOff = 0;
  TEwsStdFlags SetStdEwsFlags = 0, RemoveStdEwsFlags = 0;
};

// The flag job's body on the calling thread (TEwsSetFlagsItem).
void RunEwsSetFlags(TUser *AUser, std::unique_ptr<TEwsSetFlagsTask> Task, const std::shared_ptr<TEwsTaskLink> &Link);

// "flag": server-held flags to set change locally once the server
// confirmed them; the others, and every flag to clear, at once.
class TEwsMsgSetFlagsAction : public TMultiMsgAction {
public:
  using TMultiMsgAction::TMultiMsgAction;
  const char *ClassName() const override { return "TEwsMsgSetFlagsAction"; }
  void MainAction() override;
};

// "set.Priority": the importance is sent first; the local priority follows
// only what the server took.
class TEwsMsgSetPriorityAction : public TMultiMsgAction {
public:
  using TMultiMsgAction::TMultiMsgAction;
  const char *ClassName() const override { return "TEwsMsgSetPriorityAction"; }
  void MainAction() override;
};

// The tag actions: the tags are stored locally in any case; a change of the
// sensitivity tags is sent as the item's sensitivity level.
class TEwsMsgActionTags : public TMultiMsgAction {
public:
  enum TMode { tmSet, tmAdd, tmClear, tmClearAll };
  TEwsMsgActionTags(const std::u16string &K, TMode AMode) : TMultiMsgAction(K), fMode(AMode) {}
  const char *ClassName() const override;
  void BeforeStart() override;
  void ProcessMsg(std::size_t AIdx, TFolderBase *B) override;
  void PostChanger(bool SetOld, TFolderBase *B) override;

  TMode fMode;
  std::u16string fTags;
  std::unique_ptr<ITagList> fTagList;
};

// Registers the six classes under the EWS folders' class id.
void RegisterEwsMsgActions();

}  // namespace ews
