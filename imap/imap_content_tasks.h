#pragma once
// The download of one message's content into its place in the local base.
// A message first known by its header record is fetched whole, or, when the
// account wants text only and some parts may stay on the server, as its
// header and required parts together with a MIME skeleton that keeps the
// missing parts' headers (with "X-IMAP-Size"). Once the content is stored,
// the message actions that waited for it learn of it on the main thread.
// Bodies of 100 KB and more are received into temporary files of the
// program's private temporary folder, which go when the task ends.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/small_tasks.h"
#include "imap/imap_cmd_tasks.h"

class TImapMessage;
class TFolderBase;
class TImapGetMessageContentTaskProxy;

enum TImapGetMessageContentKind { gmsUndef, gmsGetStructure, gmsGetFull, gmsGetParts };

// Keeps AFolder's message base open while the answer is held: the sessions
// opened meanwhile (one or more per server answer) share the loaded index
// instead of reading it again. Null when the folder has no base.
std::shared_ptr<void> HoldImapFolderBase(TMailFolder *AFolder);

// Received bodies below this size are held in memory.
inline constexpr std::int64_t kImapMemoryBodyLimit = 102400;
// How far a body may grow beyond the size the listing announced: a server
// that announces more ends the connection before a byte of it is read.
inline constexpr std::int64_t kImapBodyGrowthSlack = 64 * 1024 * 1024;
// A download of several messages at once fetches at most this many, of at
// most this many announced bytes together.
inline constexpr std::size_t kImapBatchMessages = 200;
inline constexpr std::int64_t kImapBatchBytes = 16 * 1024 * 1024;
// A stream for a body of ASize bytes: memory below the limit, else a
// temporary file that goes with the stream.
std::unique_ptr<TStream> MakeImapBodyStream(std::int64_t ASize);

class TImapGetMessageContentTaskAbstract : public TImapSelectFolderTask {
public:
  // A negative ABaseIndex raises.
  TImapGetMessageContentTaskAbstract(TAbstractMailAction *AAction, bool AForceFull, std::int64_t ASize,
                                     std::uint32_t AServerUID, std::int32_t ABaseIndex, TMailFolder *AFolder);
  ~TImapGetMessageContentTaskAbstract() override;
  const char *ClassName() const override { return "TImapGetMessageContentTaskAbstract"; }
  std::u16string Caption() override;
  bool CanBeAbortedWithoutConsequences() override { return false; }
  std::int32_t FindBaseIndexByServerUID(std::uint32_t AServerUID) override;
  // Absorbs a content task of the same folder, message and priority.
  TImapCmdTask *JoinWith(TImapQueueThread &AQueueThread, TImapCmdTask *ATask) override;
  // Takes the message of AOther (not queued yet) into this task's download:
  // one UID FETCH then brings both, each stored as its answer comes. Only
  // downloads of whole messages for the folder's preferences that no
  // action waits for, of one folder and class, within the batch's bounds;
  // true when this task took AOther over (it goes with this task).
  bool AddToBatch(TImapGetMessageContentTaskAbstract &AOther);
  // The messages this task downloads besides its own.
  std::size_t BatchSize() const { return fBatch.size(); }
  void Reset() override;

  void ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;
  TStream *GetDataStream(int ACommand, std::uint32_t AMsgUID, const std::string &APartID, std::int64_t ASize) override;
  void GetDataStreamProgress(int ACommand, std::uint32_t AMsgUID, const std::string &APartID, TStream *&AStream,
                             std::int64_t AReceived, std::int64_t ASize) override;
  void DataStreamComplete(int ACommand, std::uint32_t AMsgUID, const std::string &APartID,
                          TStream *&AStream) override;

  TImapGetMessageContentKind Kind() const { return fGetMessageContentKind; }
  std::int32_t BaseIndex() const { return fBaseIndex; }
  std::uint32_t ServerUID() const { return fServerUID; }
  std::uint32_t BaseFlags() const { return fBaseFlags; }
  std::int64_t Size() const { return fSize; }
  bool ForceFull() const { return fForceFull; }

protected:
  void FolderSelected(std::int32_t N, TImapStdResponse Code, TImapTokenList *Info) override;
  // After the content was written, with the base still open for writing.
  virtual void ContentStored(TFolderBase &) {}
  // Writes a downloaded message or skeleton into the message's place.
  virtual void StoreContent(TStream &S);
  // Whether to fetch the whole message without asking for its structure.
  virtual bool WantsFullMessage();
  // A proxy of the same message that takes over the mail actions.
  virtual TImapGetMessageContentTaskProxy *CreateProxy();
  // The folder's preference downloads may share one fetch.
  virtual bool Batchable() const { return false; }

  TImapGetMessageContentKind fGetMessageContentKind = gmsUndef;
  std::int32_t fBaseIndex;
  std::uint32_t fServerUID;
  std::uint32_t fBaseFlags = 0;
  std::int64_t fSize;
  std::int64_t fPartialSize = 0;
  bool fForceFull;

private:
  // A further message of a batch download.
  struct TBatchMessage {
    std::uint32_t UID;
    std::int32_t BaseIndex;
    std::int64_t Size;
    bool Stored = false;
  };
  // Marks stored the messages of the task that the local base holds whole already.
  void DropWholeMessages();
  void FetchFull();
  void FetchParts();
  void AddRequiredSections(std::vector<std::string> &ASections);
  // Raises when the server announces a body far larger than the message.
  void CheckAnnouncedSize(std::uint32_t AMsgUID, std::int64_t ASize);
  // Stores the body of one message of a batch as its answer ends.
  void StoreBatchAnswer(TImapTokenList &R);
  // Writes S into the place of the message UID (its index adjusted); false
  // when the message left the local base. With AProxy the actions waiting
  // for the message hear of it.
  bool StoreAt(TStream &S, std::uint32_t UID, std::int32_t &ABaseIndex, bool AProxy);

  std::vector<TBatchMessage> fBatch;
  bool fOwnStored = false;
  std::uint32_t fBodyUID = 0;

  std::unique_ptr<TImapMessage> fMessage;
  std::unique_ptr<TStream> fBodyStream;
  // The stream a literal is being read into: the task keeps it, so that a
  // connection that breaks off in the literal frees it (and the temporary
  // file of a large body) with the task.
  std::unique_ptr<TStream> fReceiving;
  std::vector<std::shared_ptr<TStream>> fPartStreams;
  // The folder's message base stays open while any content task of it
  // exists: a folder downloaded message by message reads its index once.
  std::shared_ptr<void> fBaseHold;
};

// A click on a remote message.
class TImapGetMessageContentTaskUserClicked : public TImapGetMessageContentTaskAbstract {
public:
  using TImapGetMessageContentTaskAbstract::TImapGetMessageContentTaskAbstract;
  const char *ClassName() const override { return "TImapGetMessageContentTaskUserClicked"; }
  std::int32_t Priority() override { return 85; }
};

// The folder's download preferences: the header and the textual parts.
class TImapGetMessageContentAsFolderContentsHeadersAndTextTask : public TImapGetMessageContentTaskAbstract {
public:
  using TImapGetMessageContentTaskAbstract::TImapGetMessageContentTaskAbstract;
  const char *ClassName() const override { return "TImapGetMessageContentAsFolderContentsHeadersAndTextTask"; }
  std::int32_t Priority() override { return 5; }

protected:
  bool Batchable() const override { return true; }
};

// The folder's download preferences: the entire message.
class TImapGetMessageContentAsFolderContentsFullTask : public TImapGetMessageContentTaskAbstract {
public:
  TImapGetMessageContentAsFolderContentsFullTask(TAbstractMailAction *AAction, std::int64_t ASize,
                                                 std::uint32_t AServerUID, std::int32_t ABaseIndex,
                                                 TMailFolder *AFolder)
      : TImapGetMessageContentTaskAbstract(AAction, true, ASize, AServerUID, ABaseIndex, AFolder) {}
  const char *ClassName() const override { return "TImapGetMessageContentAsFolderContentsFullTask"; }
  std::int32_t Priority() override { return 4; }

protected:
  bool Batchable() const override { return true; }
};

// Carries the mail actions of a finished download to the main thread; never queued.
class TImapGetMessageContentTaskProxy : public TImapGetMessageContentTaskAbstract {
public:
  using TImapGetMessageContentTaskAbstract::TImapGetMessageContentTaskAbstract;
  const char *ClassName() const override { return "TImapGetMessageContentTaskProxy"; }
  std::int32_t Priority() override { return 0; }
};

// Runs on the main thread (request 37 of message 3071): tells the waiting
// single-message actions that the content is there, last first; freeing it
// finishes the proxy, which ends the actions.
class TImapMsgLoadedTask : public TSmallTask {
public:
  explicit TImapMsgLoadedTask(TImapGetMessageContentTaskProxy *AT);
  ~TImapMsgLoadedTask() override;
  const char *ClassName() const override { return "TImapMsgLoadedTask"; }
  void MainAction() override;
  bool NeedsGUIThread() const override { return true; }
  TMailFolder *Folder() const { return fFolder; }
  std::int32_t BaseIndex() const { return fBaseIndex; }

private:
  TMailFolder *fFolder;
  std::int32_t fBaseIndex;
  TImapGetMessageContentTaskProxy *FT;
};
