#pragma once
// Storing a message into an IMAP folder ("store" on an IMAP folder): the
// message is uploaded with APPEND, then its server UID is found (from
// APPENDUID, else by a search for its Message-ID among the messages that
// arrived after the upload started, else by their envelopes), so that the
// message is also written into the folder's local base under that UID.

#include <cstdint>
#include <memory>
#include <string>

#include "filters/msgactions/std_msg_actions.h"
#include "imap/imap_cmd_tasks.h"

class TMailFolder;
class TStream;

// Value of the store action: the message's Message-ID.
inline constexpr std::int32_t kStoreMsgIdValue = 411;
// Value of the store action: a file to delete once the task is done.
inline constexpr std::int32_t kStoreDeleteFileValue = 487;

class TImapMsgStoreAction : public TAbstractMsgStoreAction {
public:
  explicit TImapMsgStoreAction(const std::u16string &K = u"store") : TAbstractMsgStoreAction(K) {}
  const char *ClassName() const override { return "TImapMsgStoreAction"; }
  void MainAction() override;
};

enum TImapStoreTaskState { istsAppendMessage, istsSelectBeforeSearch, istsSearchForUID, istsFindUIDByFetchEnvelope };

class TImapStoreTask : public TImapCmdTask {
public:
  explicit TImapStoreTask(TAbstractMsgStoreAction *AAction);
  ~TImapStoreTask() override;
  const char *ClassName() const override { return "TImapStoreTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 71; }
  bool CanBeAbortedWithoutConsequences() override { return false; }
  std::uint32_t MaxTimeout() const override { return 0xFFFFFFFFu; }
  void GetAffectedFolders(std::vector<TMailFolder *> &L) override { L.push_back(StoreFolder); }
  void Start(TImapThread &AThread) override;
  std::unique_ptr<TImapRfcCommand> GetContinuationCmd(const std::string &AText) override;
  void ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;
  // Writes the message into the local base under the server UID and completes the action.
  void StoreLocally(const std::string &AServerUID);

  TImapStoreTaskState State = istsAppendMessage;
  std::uint32_t HighUID = 0;
  bool UidWasFound = false;

private:
  TAbstractMsgStoreAction *StoreAction;
  TMailFolder *StoreFolder;
  bool MyStream = false;
  bool FreeSourceStream = false;
  TStream *InStream = nullptr;
};
