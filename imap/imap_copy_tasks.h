#pragma once
// Copying and moving messages when one of the two folders is an IMAP
// folder. Four copy actions (one per direction) turn the action's messages
// into command tasks, one per message, which the account's queue joins:
//   IMAP to IMAP on one account: UID COPY, then the source flags;
//   IMAP to a local folder: local bodies copied base to base, the others
//     fetched with UID FETCH and stored in the destination;
//   a local folder to IMAP: APPEND (MULTIAPPEND batches up to 128 KB);
//   IMAP to IMAP of another account: UID FETCH on the source account, APPEND
//     on the destination's, then the source flags on the source's.
// A move marks \Deleted on the server only for messages whose copy is known
// to be written; a local destination is committed to disk before.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "filters/msgactions/msg_copy_action.h"
#include "imap/imap_cmd_tasks.h"
#include "imap/imap_commands.h"
#include "imap/imap_sync.h"

class TMailFolder;

// ---- Actions

class TImapMsgCopyAction : public TMsgCopyAction {
public:
  using TMsgCopyAction::TMsgCopyAction;
  const char *ClassName() const override { return "TImapMsgCopyAction"; }
  // The copy-class level: above the plain class (0), below disk folders (10).
  static std::int32_t Priority() { return 1; }
};

class TImapCopyAction_LocalToRemote : public TImapMsgCopyAction {
public:
  using TImapMsgCopyAction::TImapMsgCopyAction;
  const char *ClassName() const override { return "TImapCopyAction_LocalToRemote"; }
  static bool CanCopy(TMailFolder *S, TMailFolder *D);
  void MainAction() override;
};

class TImapCopyAction_FromRemote : public TImapMsgCopyAction {
public:
  using TImapMsgCopyAction::TImapMsgCopyAction;
  const char *ClassName() const override { return "TImapCopyAction_FromRemote"; }
  virtual bool ToLocal() = 0;
  virtual bool SameAccount() { return false; }
  void MainAction() override;
};

class TImapCopyAction_RemoteToLocal : public TImapCopyAction_FromRemote {
public:
  using TImapCopyAction_FromRemote::TImapCopyAction_FromRemote;
  const char *ClassName() const override { return "TImapCopyAction_RemoteToLocal"; }
  static bool CanCopy(TMailFolder *S, TMailFolder *D);
  bool ToLocal() override { return true; }
};

class TImapCopyAction_RemoteToRemoteSameAccount : public TImapCopyAction_FromRemote {
public:
  using TImapCopyAction_FromRemote::TImapCopyAction_FromRemote;
  const char *ClassName() const override { return "TImapCopyAction_RemoteToRemoteSameAccount"; }
  static bool CanCopy(TMailFolder *S, TMailFolder *D);
  bool ToLocal() override { return false; }
  bool SameAccount() override { return true; }
};

class TImapCopyAction_RemoteToRemoteDifferentAccounts : public TImapCopyAction_FromRemote {
public:
  using TImapCopyAction_FromRemote::TImapCopyAction_FromRemote;
  const char *ClassName() const override { return "TImapCopyAction_RemoteToRemoteDifferentAccounts"; }
  static bool CanCopy(TMailFolder *S, TMailFolder *D);
  bool ToLocal() override { return false; }
};

// The four classes in registration order (remote to local, local to remote,
// same account, different accounts), for RegisterMsgCopyAction.
std::vector<TMsgCopyActionClass> ImapMsgCopyActionClasses();

// ---- Results handed on

// TCopyUidResponse, the answer of a UID COPY with COPYUID, lives with the
// folder synchronisation (imap/imap_sync.h), which takes it.

// The folder-contents side fills it: the task that fetches the copies named
// by a COPYUID answer into the destination's base and records each copy
// result. Null: the destination's counters are refreshed instead.
struct TImapCopyTaskHooks {
  std::function<TImapCmdTask *(TMailFolder *ADst, std::unique_ptr<TCopyUidResponse> AResponse)>
      CreateGetCopyUidTask;
};
TImapCopyTaskHooks &ImapCopyTaskHooks();

// Writes where a message went into every copy action of ATask whose folders
// are ASource and ADest (the record with ASrcBaseIdx and ASrcBaseUID).
void RecordCopyResult(TProtocolCmdTask *ATask, TMailFolder *ASource, TMailFolder *ADest, std::int32_t ASrcBaseIdx,
                      std::uint32_t ASrcBaseUID, std::int32_t ADstBaseIdx, std::uint32_t ADstBaseUID,
                      std::uint32_t ADstFlags);

// ---- Conversions

// "(" + the IMAP flag words of base flags + ")".
std::string ImapFlagListOfMsgFlags(std::uint32_t AFlags);
// The IMAP date-time of a Unix time (UTC) in double quotes; raises for 0.
std::string UnixUtcTimeToImapDateTime(std::int64_t AUnixTime);
// Server flags of the source after a copy: \Seen for mcoMarkSourceRead, \Deleted for mcoMove.
TIMAPStdFlags SourceServerFlagsAfterCopy(TMsgBaseCopyOptions AOptions);

// ---- Tasks from an IMAP source

struct TImapCopyFromRemoteParamsData {
  std::int32_t FSrcBaseIdx = -1;
  std::uint32_t FSrcBaseUID = 0;
  std::uint32_t FSrcServerUID = 0;
  std::uint32_t FSrcBaseFlags = 0;
  std::int64_t FSourceSize = 0;  // remote to local only
};

// Selects the source folder and works on its messages; sets the source
// flags once the copies are written, and expunges after a move when the
// account asks for it.
class TImapCopyFromRemoteTask : public TImapSelectFolderTask {
public:
  TImapCopyFromRemoteTask(TAbstractMailAction *AAction, TMsgBaseCopyOptions AOptions,
                          const TImapCopyFromRemoteParamsData &AParams, TMailFolder *ADst, TMailFolder *ASrc);
  const char *ClassName() const override { return "TImapCopyFromRemoteTask"; }
  std::u16string Caption() override;
  bool CanBeAbortedWithoutConsequences() override { return false; }
  void GetAffectedFolders(std::vector<TMailFolder *> &L) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;
  void ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) override;
  bool FindBaseIndexAndUidByServerUID(std::uint32_t AServerUID, std::int32_t &ABaseIdx, std::uint32_t &ABaseUID);
  std::vector<std::uint32_t> ServerUIDs() const;
  TMailFolder *DstFolder() const { return FDstFolder; }
  TMsgBaseCopyOptions CopyOptions() const { return FCopyOptions; }
  const std::vector<TImapCopyFromRemoteParamsData> &Params() const { return FParams; }

protected:
  virtual void ProcessCopyResult(TImapTokenList &) {}
  virtual bool DestinationWritten() { return true; }
  // The main command ended; AOK: with OK.
  virtual void MainCommandDone(bool AOK, TImapTokenList &Info);
  // Joins ATask's one record when both share folders and options.
  bool TakeRecordOf(TImapCopyFromRemoteTask *ATask);
  void SetSourceFlags();
  // The source flags are set: the prepared expunge, or the end.
  void AfterSourceFlags();
  void SendMain(std::unique_ptr<TImapRfcCommand> C);

  bool FMainCommandCompleted = false;
  std::vector<TImapCopyFromRemoteParamsData> FParams;
  TMailFolder *FDstFolder;
  TMsgBaseCopyOptions FCopyOptions;
  bool fFlagsHandled = false;
  std::unique_ptr<TImapRfcCommand> FExpungeCommand;
  std::int32_t fMainCmd = -1, fFlagsCmd = -1, fFlagsFetchCmd = -1, fExpungeCmd = -1;
  std::set<std::uint32_t> fFlagsSeen;  // UIDs whose flags a FETCH answer to the flag store carried
};

class TImapCopyRemoteToRemoteSameAccountTask : public TImapCopyFromRemoteTask {
public:
  using TImapCopyFromRemoteTask::TImapCopyFromRemoteTask;
  const char *ClassName() const override { return "TImapCopyRemoteToRemoteSameAccountTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 35; }
  TImapCmdTask *JoinWith(TImapQueueThread &AQueueThread, TImapCmdTask *ATask) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;
  void ImapCmdTaskFinished() override;

protected:
  void FolderSelected(std::int32_t N, TImapStdResponse Code, TImapTokenList *Info) override;
  void ProcessCopyResult(TImapTokenList &R) override;

private:
  void SendCopy();
  bool fRescanSent = false;
  bool fMarkingSouceAsRead = false;
  std::int32_t fSeenCmd = -1;
};

class TImapCopyRemoteToLocalTask : public TImapCopyFromRemoteTask {
public:
  using TImapCopyFromRemoteTask::TImapCopyFromRemoteTask;
  const char *ClassName() const override { return "TImapCopyRemoteToLocalTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 34; }
  TImapCmdTask *JoinWith(TImapQueueThread &AQueueThread, TImapCmdTask *ATask) override;
  TStream *GetDataStream(int ACommand, std::uint32_t AMsgUID, const std::string &APartID,
                         std::int64_t ASize) override;
  void DataStreamComplete(int ACommand, std::uint32_t AMsgUID, const std::string &APartID,
                          TStream *&AStream) override;

protected:
  void FolderSelected(std::int32_t N, TImapStdResponse Code, TImapTokenList *Info) override;
  bool DestinationWritten() override { return fDestinationWritten; }
  void MainCommandDone(bool AOK, TImapTokenList &Info) override;

private:
  // False when a base could not be opened (the task has ended).
  bool CopyLocalBodies();
  void StoreFetchedMessage(std::uint32_t AServerUID, TStream &S);
  // The server UIDs of the records whose copy reached the destination.
  std::vector<std::uint32_t> fWrittenUIDs;
  std::unique_ptr<TStream> fBodyStream;
  bool fDestinationWritten = false;
};

// ---- A local source

struct TImapCopyFromLocalParams {
  std::int32_t FSrcBaseIdx = -1;
  std::uint32_t FSrcBaseUID = 0;
  std::int32_t FSrcSize = 0;
  std::unique_ptr<TStream> fBodyStream;
  std::string SImapFlags;
  std::string SImapDate;
};

class TImapCopyLocalToRemoteTask : public TImapCmdTask {
public:
  TImapCopyLocalToRemoteTask(TAbstractMailAction *AAction, TMsgBaseCopyOptions AOptions, std::int32_t ASrcSize,
                             std::uint32_t ASrcBaseUID, std::int32_t ASrcBaseIdx, TMailFolder *ADst,
                             TMailFolder *ASrc);
  const char *ClassName() const override { return "TImapCopyLocalToRemoteTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 36; }
  bool CanBeAbortedWithoutConsequences() override { return false; }
  std::uint32_t MaxTimeout() const override { return 0xFFFFFFFFu; }
  void GetAffectedFolders(std::vector<TMailFolder *> &L) override;
  TImapCmdTask *JoinWith(TImapQueueThread &AQueueThread, TImapCmdTask *ATask) override;
  void Start(TImapThread &AThread) override;
  std::unique_ptr<TImapRfcCommand> GetContinuationCmd(const std::string &AText) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;
  std::int64_t TotalSize() const;
  std::size_t RecordCount() const { return FParams.size(); }

  // The largest batch of message text one APPEND gathers.
  static constexpr std::int64_t kMaxJoinedSize = 0x20000;

private:
  void PrepareMessages();
  std::unique_ptr<TImapRfcCommand> GenerateCmd();
  std::int32_t FContinuationIdx = 0;
  std::vector<TImapCopyFromLocalParams> FParams;
  TMailFolder *FSourceFolder, *FDestinationFolder;
  TMsgBaseCopyOptions FCopyOptions;
  bool fPlusLiterals = false;
};

// ---- IMAP to IMAP of another account

struct TImapCopyRemoteToRemoteDifParams {
  TMailFolder *FSourceFolder = nullptr;
  TMailFolder *FDestinationFolder = nullptr;
  std::int32_t fSourceBaseIndex = -1;
  std::uint32_t fSourceBaseUID = 0;
  std::uint32_t fSourceServerUID = 0;
  std::int64_t fSourceMessageSize = 0;
  TMsgBaseCopyOptions FCopyOptions = 0;
  std::uint32_t fDestinationFlags = 0;
  std::int64_t fDestinationUnixTimeUTC = 0;
  std::uint32_t fDestinationXLT = 0;
};

class TImapCopyRemoteToRemoteDifferentAccountsFetchTask : public TImapSelectFolderTask {
public:
  TImapCopyRemoteToRemoteDifferentAccountsFetchTask(TAbstractMailAction *AAction,
                                                    const TImapCopyRemoteToRemoteDifParams &AParams);
  const char *ClassName() const override { return "TImapCopyRemoteToRemoteDifferentAccountsFetchTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 32; }
  bool CanBeAbortedWithoutConsequences() override { return false; }
  TStream *GetDataStream(int ACommand, std::uint32_t AMsgUID, const std::string &APartID,
                         std::int64_t ASize) override;
  void DataStreamComplete(int ACommand, std::uint32_t AMsgUID, const std::string &APartID,
                          TStream *&AStream) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;

protected:
  void FolderSelected(std::int32_t N, TImapStdResponse Code, TImapTokenList *Info) override;

private:
  TImapCopyRemoteToRemoteDifParams FParams;
  std::unique_ptr<TStream> fBodyStream;
};

class TImapCopyRemoteToRemoteDifferentAccountsAppendTask : public TImapCmdTask {
public:
  TImapCopyRemoteToRemoteDifferentAccountsAppendTask(TAbstractMailAction *AAction,
                                                     const TImapCopyRemoteToRemoteDifParams &AParams,
                                                     std::unique_ptr<TStream> ABody);
  const char *ClassName() const override { return "TImapCopyRemoteToRemoteDifferentAccountsAppendTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 37; }
  bool CanBeAbortedWithoutConsequences() override { return false; }
  std::uint32_t MaxTimeout() const override { return 0xFFFFFFFFu; }
  void GetAffectedFolders(std::vector<TMailFolder *> &L) override { L.push_back(FParams.FDestinationFolder); }
  void Start(TImapThread &AThread) override;
  std::unique_ptr<TImapRfcCommand> GetContinuationCmd(const std::string &AText) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;

private:
  TImapCopyRemoteToRemoteDifParams FParams;
  std::unique_ptr<TStream> fBodyStream;
};

class TImapCopyRemoteToRemoteDifferentAccountsSetSourceFlagsTask : public TImapSelectFolderTask {
public:
  TImapCopyRemoteToRemoteDifferentAccountsSetSourceFlagsTask(TAbstractMailAction *AAction,
                                                             const TImapCopyRemoteToRemoteDifParams &AParams);
  const char *ClassName() const override { return "TImapCopyRemoteToRemoteDifferentAccountsSetSourceFlagsTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 61; }
  bool CanBeAbortedWithoutConsequences() override { return false; }
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;

protected:
  void FolderSelected(std::int32_t N, TImapStdResponse Code, TImapTokenList *Info) override;

private:
  TImapCopyRemoteToRemoteDifParams FParams;
};
