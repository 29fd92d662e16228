#pragma once
// Storing a message into an IMAP folder: the message is uploaded with
// APPEND, then its server UID is found (from APPENDUID, else by a search for
// its Message-ID among the messages that arrived after the upload started,
// else by their envelopes), so that the message is also written into the
// folder's local base under that UID and the base committed. The program's
// own stores queue a TImapStoreRequest; the "store" action of IMAP folders
// (stored filter actions) runs the same task.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "filters/msgactions/std_msg_actions.h"
#include "imap/imap_cmd_tasks.h"
#include "model/folder_base_types.h"

class TMailFolder;
class TMailMessage;
class TStream;

// Value of the store action: the message's Message-ID.
inline constexpr std::int32_t kStoreMsgIdValue = 411;
// Value of the store action: a file to delete once the task is done.
inline constexpr std::int32_t kStoreDeleteFileValue = 487;

// One message to store into an IMAP folder.
struct TImapStoreRequest {
  TMailFolder *Folder = nullptr;
  // The message: the file FromFile when named, else Stream (freed with the
  // task when OwnStream).
  std::u16string FromFile;
  TStream *Stream = nullptr;
  bool OwnStream = false;
  // A file deleted once the task is done (with OwnStream or FromFile only).
  std::u16string DeleteFileAfter;
  std::uint32_t Flags = 0, XLT = 0;
  std::uint32_t RcvTimeUnix = 0;  // 0: now
  std::string MsgId;              // finds the UID when the server sends no APPENDUID
  std::u16string Memo;
  std::string CustomData;
  // Told once, on the account's thread, how the store ended: durable once the
  // server took the message and the local base holds it on the disk, with
  // its record (the caller's for the call); else why not (M nullptr). A store
  // that ends with no local copy also tells Done, unless an action runs the
  // task (the action's own end tells it then).
  std::function<void(const TStoreResult &R, TMailMessage *M)> Done;
};

// Queues the store on the folder's account; false (Done told why) when the
// account does not connect or has no connection task.
bool QueueImapStore(TImapStoreRequest ARequest, std::int32_t APriority = 0);

class TImapMsgStoreAction : public TAbstractMsgStoreAction {
public:
  explicit TImapMsgStoreAction(const std::u16string &K = u"store") : TAbstractMsgStoreAction(K) {}
  const char *ClassName() const override { return "TImapMsgStoreAction"; }
  void MainAction() override;
};

enum TImapStoreTaskState { istsAppendMessage, istsSelectBeforeSearch, istsSearchForUID, istsFindUIDByFetchEnvelope };

class TImapStoreTask : public TImapCmdTask {
public:
  // With AAction, the action waits for the task.
  explicit TImapStoreTask(TImapStoreRequest ARequest, TAbstractMailAction *AAction = nullptr);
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
  // Writes the message into the local base under the server UID, commits
  // the base and tells the request's Done.
  void StoreLocally(const std::string &AServerUID);

  TImapStoreTaskState State = istsAppendMessage;
  std::uint32_t HighUID = 0;
  bool UidWasFound = false;

private:
  void TellDone(const TStoreResult &R, TMailMessage *M);

  TImapStoreRequest Request;
  TMailFolder *StoreFolder;
  bool WaitedFor;  // an action waits for the task
  bool DoneTold = false;
  // Why the message has no local copy, while it has none.
  std::u16string NotStoredWhy = u"The message was not stored on the server";
  bool FreeSourceStream = false;
  TStream *InStream = nullptr;
};
