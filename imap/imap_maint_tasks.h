#pragma once
// Folder maintenance on the server: compressing a folder (EXPUNGE, with the
// freed bytes counted from the sizes the server names), marking every message
// read, loading one body part of a message, and the small tasks that carry a
// prepared message action back to the main thread to run there.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/small_tasks.h"
#include "imap/imap_cmd_tasks.h"
#include "imap/imap_sync.h"
#include "msgbase/load_filters.h"

class TMailMessageAction;

// Values of the maintenance tasks and of the updaters they report to.
namespace maintv {
constexpr std::int32_t ReportFreed = 492;    // task value: report the freed space and counts
constexpr std::int32_t Heading = 535;        // progress heading
constexpr std::int32_t Line = 534;           // progress line
constexpr std::int32_t FreedBytes = 538;     // bytes an expunge freed (64-bit)
constexpr std::int32_t PurgedCount = 540;    // messages a purge deletes
constexpr std::int32_t AttachSize = 481;     // a body part's size (64-bit)
constexpr std::int32_t AttachReceived = 482; // bytes of it received
constexpr std::int32_t AttachStream = 426;   // the loaded body part (a TStream *, handed over)
constexpr std::int32_t CombineTarget = 403;  // combine: the path of the folder that gets the message
constexpr std::int32_t CombineID = 449;      // combine: the id of the split message (8-bit)
constexpr std::int32_t CombineDelete = 439;  // combine: mark the parts deleted afterwards
constexpr std::int32_t ErrorText = 1232;     // a text for the user about a failure
}  // namespace maintv

// The states of the compress task.
inline constexpr std::int32_t kCompressFetchingSizes = 120;
inline constexpr std::int32_t kCompressExpunging = 121;

// The rescans the maintenance tasks and the message lists queue (null: none):
// the rescan of a folder after a change the server made, and the one a
// message list asks for (forced after a routine refresh). The folder actions'
// start-up fills them with the synchronisation's tasks; tests replace them.
struct TImapMaintTaskHooks {
  std::function<TImapCmdTask *(TMailFolder *AFolder)> CreateAutoIdleRescanTask = [](TMailFolder *) {
    return static_cast<TImapCmdTask *>(nullptr);
  };
  std::function<TImapCmdTask *(TMailFolder *AFolder, bool Forced)> CreateListRescanTask = [](TMailFolder *, bool) {
    return static_cast<TImapCmdTask *>(nullptr);
  };
};
TImapMaintTaskHooks &ImapMaintTaskHooks();

// EXPUNGE of the folder. With task value 492 the sizes of the messages are
// fetched first, and the bytes the expunge frees are reported as value 538.
// The local base is compressed afterwards.
class TImapCompressFolderTask : public TImapSelectFolderTask {
public:
  using TImapSelectFolderTask::TImapSelectFolderTask;
  const char *ClassName() const override { return "TImapCompressFolderTask"; }
  std::u16string Caption() override;
  bool CanBeAbortedWithoutConsequences() override { return false; }
  std::int32_t Priority() override { return 3; }
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;
  void ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) override;
  void Reset() override;

  std::int64_t FreeSpace() const { return fFreeSpace; }

  // The most entries the size table takes, whatever the server says.
  static constexpr std::int32_t kMaxSizeEntries = 4 * 1024 * 1024;

protected:
  void FolderSelected(std::int32_t N, TImapStdResponse Code, TImapTokenList *Info) override;

private:
  void SendExpunge();
  void Finish();
  std::vector<std::int64_t> fSizes;  // by sequence number - 1
  std::int32_t fTotal = 0;
  std::int64_t fFreeSpace = 0;
};

// UID STORE 1:* +FLAGS (\Seen) in the folder, then a rescan of it.
class TImapMarkAllKnownReadTask : public TImapSelectFolderTask {
public:
  using TImapSelectFolderTask::TImapSelectFolderTask;
  const char *ClassName() const override { return "TImapMarkAllKnownReadTask"; }
  std::u16string Caption() override;
  bool CanBeAbortedWithoutConsequences() override { return false; }
  std::int32_t Priority() override { return 63; }
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;

protected:
  void FolderSelected(std::int32_t N, TImapStdResponse Code, TImapTokenList *Info) override;
};

// Loads one body part of a message by its server UID; the stream ends up in
// the task's value 426 (ownership passes to whoever takes it).
class TImapLoadAttachTask : public TImapSelectFolderTask {
public:
  // An empty part specifier loads "TEXT".
  TImapLoadAttachTask(TAbstractMailAction *AAction, const std::string &APartID, std::uint32_t AMsgUID,
                      TMailFolder *AFolder);
  ~TImapLoadAttachTask() override;
  const char *ClassName() const override { return "TImapLoadAttachTask"; }
  std::u16string Caption() override;
  bool CanBeAbortedWithoutConsequences() override { return false; }
  std::int32_t Priority() override { return 41; }
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;

  TStream *GetDataStream(int ACommand, std::uint32_t AMsgUID, const std::string &APartID,
                         std::int64_t ASize) override;
  void GetDataStreamProgress(int ACommand, std::uint32_t AMsgUID, const std::string &APartID, TStream *&AStream,
                             std::int64_t AReceived, std::int64_t ASize) override;
  void DataStreamComplete(int ACommand, std::uint32_t AMsgUID, const std::string &APartID,
                          TStream *&AStream) override;

  // Takes the loaded stream out of the task (null when none arrived).
  std::unique_ptr<TStream> TakeStream();
  const std::string &PartID() const { return fPartID; }

protected:
  void FolderSelected(std::int32_t N, TImapStdResponse Code, TImapTokenList *Info) override;

private:
  std::uint32_t fMsgUID;
  std::string fPartID;
  std::unique_ptr<TStream> fReceiving;  // while the literal arrives
  std::unique_ptr<TStream> fLoaded;     // the completed part
};

// Purges the folder by its purge settings once its local base is current:
// the delete action for what the settings name is posted to the main thread;
// the purge-and-compress kind then compresses the folder (also when nothing
// was to purge). Task value 492 asks for the reports.
class TImapPurgeFolderTask : public TImapGetFolderContentsTaskAbstract {
public:
  explicit TImapPurgeFolderTask(TMailFolder *AFolder) : TImapGetFolderContentsTaskAbstract(nullptr, AFolder) {}
  const char *ClassName() const override { return "TImapPurgeFolderTask"; }
  std::u16string Caption() override;
  bool CanBeAbortedWithoutConsequences() override { return false; }
  std::int32_t Priority() override { return 14; }
  std::uint8_t DownloadsContent() override { return 2; }
  bool AutoRunFilters() override { return false; }
  virtual bool CompressAfter() { return false; }
  void ListingFinished() override;

protected:
  void FolderSelected(std::int32_t N, TImapStdResponse Code, TImapTokenList *Info) override;
};

class TImapPurgeCompressFolderTask : public TImapPurgeFolderTask {
public:
  using TImapPurgeFolderTask::TImapPurgeFolderTask;
  const char *ClassName() const override { return "TImapPurgeCompressFolderTask"; }
  std::uint8_t DownloadsContent() override { return 3; }
  bool CompressAfter() override { return true; }
  // Also absorbs a plain purge of the same folder.
  TImapCmdTask *JoinWith(TImapQueueThread &AQueueThread, TImapCmdTask *ATask) override;
};

// Deletes the duplicates of the folder once its local base is current (the
// delete action is posted to the main thread).
class TImapDelDupesTask : public TImapGetFolderContentsTaskAbstract {
public:
  explicit TImapDelDupesTask(TMailFolder *AFolder) : TImapGetFolderContentsTaskAbstract(nullptr, AFolder) {}
  const char *ClassName() const override { return "TImapDelDupesTask"; }
  std::u16string Caption() override;
  bool CanBeAbortedWithoutConsequences() override { return false; }
  std::int32_t Priority() override { return 15; }
  std::uint8_t DownloadsContent() override { return 4; }
  bool AutoRunFilters() override { return false; }
  void ListingFinished() override;
};

// Takes the partial messages (message/partial) of one split message, by its id.
class TCombineFilter : public TMBaseDefLoadFilter {
public:
  explicit TCombineFilter(std::string AID) : ID(std::move(AID)) {}
  bool IsMessageOK(TMailMessage *M, TFolderBase *MB, bool &Stop) override;
  std::string ID;
  // The most parts one split message may have; the walk stops there.
  static constexpr std::size_t kMaxParts = 1000;
};

// Joins the parts of a split message (value 449 its id) once the folder's
// local base is current: the parts numbered 1, 2, ... in order (repeats
// dropped), those whose body is still on the server fetched first, become
// one message stored into the folder named by value 403; with value 439 the
// parts are marked deleted afterwards. Missing parts are reported (1232).
class TImapCombineMessageParts : public TImapGetFolderContentsTaskAbstract {
public:
  explicit TImapCombineMessageParts(TMailFolder *AFolder) : TImapGetFolderContentsTaskAbstract(nullptr, AFolder) {}
  ~TImapCombineMessageParts() override;
  const char *ClassName() const override { return "TImapCombineMessageParts"; }
  std::u16string Caption() override { return u"Combine message"; }
  bool CanBeAbortedWithoutConsequences() override { return false; }
  std::int32_t Priority() override { return 72; }
  std::uint8_t DownloadsContent() override { return 5; }
  bool AutoRunFilters() override { return false; }
  TImapCmdTask *JoinWith(TImapQueueThread &, TImapCmdTask *) override { return nullptr; }
  void Reset() override;
  void ListingFinished() override;

  void ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;
  TStream *GetDataStream(int ACommand, std::uint32_t AMsgUID, const std::string &APartID,
                         std::int64_t ASize) override;
  void GetDataStreamProgress(int ACommand, std::uint32_t AMsgUID, const std::string &APartID, TStream *&AStream,
                             std::int64_t AReceived, std::int64_t ASize) override;
  void DataStreamComplete(int ACommand, std::uint32_t AMsgUID, const std::string &APartID,
                          TStream *&AStream) override;

private:
  void ReleaseParts();
  // Keeps the parts 1, 2, ... in order; answers whether they make the whole
  // message, and the UIDs of those whose body is on the server.
  bool CheckSequence(std::vector<std::uint32_t> &ARemote);
  void StorePart(std::uint32_t AServerUID, TStream &S);
  void CombineParts();

  std::vector<TMailMessage *> fMsgs;  // one use each
  bool fFetchingParts = false;
  std::unique_ptr<TStream> fReceiving;
};

// A stream for a literal of ASize bytes: memory below 102,400 bytes, else a
// temporary file that goes with the stream.
std::unique_ptr<TStream> NewImapDataStream(std::int64_t ASize);

// Runs a prepared message action on the main thread (waiting for it) and
// tells its notify updater that the work started and finished.
class TImapActionExecTask : public TSmallTask {
public:
  // Takes the action (may be null) and one use of ANotifyUpdater (may be null).
  TImapActionExecTask(std::unique_ptr<TMailMessageAction> AAction, TTaskUpdater *ANotifyUpdater);
  ~TImapActionExecTask() override;
  const char *ClassName() const override { return "TImapActionExecTask"; }
  bool NeedsGUIThread() const override { return true; }
  void MainAction() override;
  // Tells the updater TaskFinished and lets go of it, once.
  void NotifyFinish() override;
  TMailMessageAction *Action() const { return A.get(); }

protected:
  void RunAction();
  std::unique_ptr<TMailMessageAction> A;
  TTaskUpdater *NotifyUpdater = nullptr;
};

// The delete of a purge (when there is one), then with CompressAfter the
// folder action "compress" of the folder.
class TImapActionPurgeCompressTask : public TImapActionExecTask {
public:
  TImapActionPurgeCompressTask(std::unique_ptr<TMailMessageAction> AAction, bool ASendReports, bool ACompressAfter,
                               TMailFolder *AFolder, TTaskUpdater *ANotifyUpdater);
  const char *ClassName() const override { return "TImapActionPurgeCompressTask"; }
  void MainAction() override;

  bool CompressAfter;
  bool SendReports;
  TMailFolder *F;
};

// Hands a small task to the main window to run there (request 3071, code
// 0x25). Without a main window the task is freed and nothing runs.
void PostImapSmallTask(std::unique_ptr<TSmallTask> ATask);
