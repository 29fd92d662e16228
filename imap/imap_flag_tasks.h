#pragma once
// Flags and colour groups of messages in IMAP folders live on the server.
// The "flag" and "set.Color" actions of IMAP folders turn a change into one
// task per folder that sends UID STORE; the server's FETCH answers then
// update the local base. Only flags IMAP cannot carry are written locally
// by the action itself. Messages that became replied get the replied
// filters, run on a thread of their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "filters/msgactions/message_actions.h"
#include "filters/msgactions/std_msg_actions.h"
#include "imap/imap_cmd_tasks.h"
#include "imap/imap_commands.h"

class TMailFolder;
class TFolderBase;

// "flag" on an IMAP folder: values 420/421 (flags to set/clear), 422/423
// (user flags), 490 (base priority), 512 (run the replied filters).
class TImapMsgSetFlagsAction : public TMultiMsgAction {
public:
  explicit TImapMsgSetFlagsAction(const std::u16string &K = u"flag") : TMultiMsgAction(K) {}
  const char *ClassName() const override { return "TImapMsgSetFlagsAction"; }
  void MainAction() override;
};

// "delete.from.server" on an IMAP folder: the "flag" action setting \Deleted.
class TImapMsgDelFromServerAction : public TImapMsgSetFlagsAction {
public:
  explicit TImapMsgDelFromServerAction(const std::u16string &K = u"delete.from.server")
      : TImapMsgSetFlagsAction(K) {}
  const char *ClassName() const override { return "TImapMsgDelFromServerAction"; }
  void MainAction() override;
};

// "set.Color" on an IMAP folder: the local colour changes at once, the
// server's keyword through a TImapSetColorGroupTask.
class TImapMsgSetColourAction : public TStdMsgSetColourAction {
public:
  explicit TImapMsgSetColourAction(const std::u16string &K = u"set.Color") : TStdMsgSetColourAction(K) {}
  const char *ClassName() const override { return "TImapMsgSetColourAction"; }
  void MainAction() override;
};

// UID STORE +FLAGS and then -FLAGS on the messages of one folder (not
// silent: the FETCH answers carry the new flags to the local base), then an
// expunge of the task's messages when \Deleted was added, the store went
// through and the account asks for it. Value 512: when done, the replied
// filters run on the messages that became replied.
class TImapSetFlagsTask : public TImapSelectFolderTask {
public:
  // The user-flag masks travel with the task; IMAP has no word for them.
  static std::unique_ptr<TImapSetFlagsTask> CreateImapSetFlagsTask(TAbstractMailAction *AAction,
                                                                   std::int64_t AUserFlagsOff,
                                                                   std::int64_t AUserFlagsOn,
                                                                   std::uint32_t AImapFlagsOff,
                                                                   std::uint32_t AImapFlagsOn, TMailFolder *AFolder);
  TImapSetFlagsTask(TAbstractMailAction *AAction, TMailFolder *AFolder) : TImapSelectFolderTask(AFolder, AAction) {}
  const char *ClassName() const override { return "TImapSetFlagsTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 60; }
  bool CanBeAbortedWithoutConsequences() override { return false; }
  void AddMsg(std::int32_t ABaseIdx, std::uint32_t AServerUID);
  // A message that becomes replied: the replied filters run on it when done.
  void AddRepliedMsg(std::int32_t ABaseIdx);
  std::int32_t FindBaseIndexByServerUID(std::uint32_t AUID) override;
  TImapCmdTask *JoinWith(TImapQueueThread &AQueueThread, TImapCmdTask *ATask) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;

  const std::vector<std::int32_t> &BaseIndexes() const { return FBaseIndexes; }
  const std::vector<std::uint32_t> &ServerUIDs() const { return fServerUIDs; }

  TIMAPStdFlags SetStdImapFlags;
  TIMAPStdFlags RemoveStdImapFlags;
  std::int64_t UserFlagsOn = 0, UserFlagsOff = 0;

protected:
  void FolderSelected(std::int32_t N, TImapStdResponse Code, TImapTokenList *Info) override;

private:
  void SendNext();
  void AllSent();

  std::vector<std::unique_ptr<TImapRfcCommand>> CommandsToServer;
  std::vector<std::int32_t> FBaseIndexes;
  std::vector<std::uint32_t> fServerUIDs;
  std::vector<std::int32_t> fRepliedIndexes;
  std::int32_t fSentCount = 0;
  bool fAddStoreOK = false;
  std::int32_t fExpungeCmd = -1;
};

enum TImapSetColorGroupState { scgsSetCGUserFlag, scgsClearCGUserFlags };

// Gives the messages of one folder the keyword of one colour group and
// removes the keywords of other groups found on them.
class TImapSetColorGroupTask : public TImapSelectFolderTask {
public:
  TImapSetColorGroupTask(TAbstractMailAction *AAction, std::uint32_t AColorGroup, TMailFolder *AFolder);
  const char *ClassName() const override { return "TImapSetColorGroupTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 60; }
  bool CanBeAbortedWithoutConsequences() override { return false; }
  void AddMsg(std::int32_t ABaseIdx, std::uint32_t AServerUID);
  std::int32_t FindBaseIndexByServerUID(std::uint32_t AUID) override;
  TImapCmdTask *JoinWith(TImapQueueThread &AQueueThread, TImapCmdTask *ATask) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;
  void ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) override;

  std::uint32_t ColorGroup() const { return fColorGroup; }
  const std::vector<std::uint32_t> &ServerUIDs() const { return fServerUIDs; }

protected:
  void FolderSelected(std::int32_t N, TImapStdResponse Code, TImapTokenList *Info) override;

private:
  std::uint32_t fColorGroup;
  std::vector<std::int32_t> FBaseIndexes;
  std::vector<std::uint32_t> fServerUIDs;
  TImapSetColorGroupState fState = scgsSetCGUserFlag;
  std::unique_ptr<std::vector<std::string>> fUserFlagsToClear;  // sorted, no duplicates
  std::set<std::uint32_t> fFlagsSeen;  // UIDs whose flags a FETCH answer carried
  std::int32_t fFlagsFetchCmd = -1;
};

// Account value: expunge after messages were marked deleted on the server.
inline constexpr std::int32_t kAccExpungeAfterDelete = 33247;

// EXPUNGE; with UIDPLUS a UID EXPUNGE of AUIDs alone, so that messages
// another client marked deleted stay.
std::unique_ptr<TImapRfcCommand> ImapExpungeCommand(TImapThread *AThread, const std::vector<std::uint32_t> &AUIDs);

// The replied filters (filter set 4) on the message at APos of ABase.
void RunRepliedFilterSet(TFolderBase *ABase, TMailFolder *AFolder, std::int32_t &APos);

// Runs the replied filters (filter set 4) on messages of a folder on a
// thread of its own, which frees itself at the end.
class TRunRepliedFiltersThread {
public:
  // Starts the thread at once. It finds the folder again by its identity
  // when it runs, and filters nothing when the user deleted it meanwhile.
  static void Create(TMailFolder *AFolder, std::vector<std::int32_t> AMsgIndexes);
};

// The run a replied-filter thread makes for each message: filter set 4 by
// default; tests put a recorder in.
std::function<void(TFolderBase *ABase, TMailFolder *AFolder, std::int32_t &APos)> &RepliedFilterRunner();

// Waits until every replied-filter thread started so far has ended (tests and shutdown).
void WaitForRepliedFilterThreads();
