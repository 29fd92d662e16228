#pragma once
// Folder contents synchronisation: the task that brings the local base of
// one selected IMAP folder up to date with the server. It lists the
// messages the base does not know yet (their records are written in batches
// every few seconds), refreshes the flags of the old ones once a session,
// marks the ones the server no longer has as gone, starts the incoming
// filters on the new ones and, in the downloading subclasses, queues the
// content downloads the folder's preferences ask for. Other tasks (purge,
// duplicates, combining parts, the UIDs after a copy) reuse the listing.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imap/imap_cmd_tasks.h"
#include "model/folder_base_types.h"

class TDataContainer;
class TImapFolderWatcher;
class TImapMessage;
class TMailFolder;
class TMailMessage;

// Folder values of the download preferences: the mode (0 the owner's, 1 own
// for this folder, 2 own for the folder and its sub-folders) and what to get
// for unread and read messages (0 header, 1 header and text, 2 everything).
namespace dwnv {
constexpr std::int32_t Mode = 1000000;
constexpr std::int32_t Unread = 1000001;
constexpr std::int32_t Read = 1000002;
}  // namespace dwnv

// The folder value with the highest UID the incoming filters ran on.
constexpr std::int32_t kImapLastFilteredUID = 1451;

// The step of a synchronisation; only fcsUndef, fcsGetNewMessages,
// fcsUpdateFlags and fcsDiscoverExpunged are entered.
enum TImapGetFolderContentsKind {
  fcsUndef, fcsGetEntireFolderWhenLocalBaseIsEmpty, fcsGetNewHeaders, fcsCheckLastMessage, fcsGetAllFlags,
  fcsPostAction, fcsNothingToDo, fcsGetNewMessages, fcsUpdateFlags, fcsDiscoverExpunged
};

// What a UID COPY answered with COPYUID: the four lists run in parallel.
struct TCopyUidResponse {
  TMsgBaseCopyOptions f_CopyOptions = 0;
  TMailFolder *f_SourceFolder = nullptr;
  TMailFolder *f_DestinationFolder = nullptr;
  std::uint32_t f_DstUidValidity = 0;
  std::vector<std::int32_t> f_iSrcBaseIdxs;
  std::vector<std::uint32_t> f_uSrcBaseUIDs;
  std::vector<std::uint32_t> f_SrcServerUIDs;
  std::vector<std::uint32_t> f_DstServerUIDs;
};

// The listing of one folder. A subclass may replace ListingFinished (it
// must end by finishing the task), AutoRunFilters and DownloadsContent (a
// code of its own keeps it from joining tasks of other kinds).
class TImapGetFolderContentsTaskAbstract : public TImapSelectFolderTask {
public:
  // Puts AFolder into its loading state for the life of the task.
  TImapGetFolderContentsTaskAbstract(TAbstractMailAction *AAction, TMailFolder *AFolder);
  // Ends the loading state; frees the waiting records and the copy-UID response.
  ~TImapGetFolderContentsTaskAbstract() override;
  const char *ClassName() const override { return "TImapGetFolderContentsTaskAbstract"; }

  void ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;
  // Joins another folder-contents task of the same folder (the kind codes
  // and priorities decide which one stays); null when they stay apart.
  TImapCmdTask *JoinWith(TImapQueueThread &AQueueThread, TImapCmdTask *ATask) override;
  const void *JoinGroup() const override;

  // The kind code the joining compares: 0 a listing only, 1 a listing with
  // content downloads, 2 to 5 the maintenance tasks.
  virtual std::uint8_t DownloadsContent() { return 0; }
  // The listing is complete: completes the copy-UID links, starts the
  // incoming filters, and finishes the task.
  virtual void ListingFinished();
  // True: the incoming filters run on the new messages.
  virtual bool AutoRunFilters() { return true; }
  // Gives the records of copies made by the task's copy actions that were
  // local already their destination index, base UID and flags.
  void FillMissingCopyUidResponses();
  void SetCopyUidResponse(std::unique_ptr<TCopyUidResponse> R) { CopyUidResponse = std::move(R); }

  TImapGetFolderContentsKind GetFolderContentsKind() const { return fGetFolderContentsKind; }
  std::uint32_t HighUID() const { return fHighUID; }
  bool CacheWasSent() const { return CacheSent; }

  // The clock of the batches (file time); tests replace it.
  std::function<std::int64_t()> Clock;
  // How long new records wait before they are written (file-time units).
  static constexpr std::int64_t kBatchInterval = 50000000;

  bool DontCheckExpunged = false;

protected:
  void FolderSelected(std::int32_t N, TImapStdResponse Code, TImapTokenList *Info) override;
  // One FETCH answer of the listing.
  void ProcessMessage(TImapMessage &M);
  // Writes the waiting records through the watcher.
  void SendCache();
  // Starts the incoming filters on the new messages (when they apply).
  void RunFiltersOnNewMessages();
  // The watcher of the folder, held for the life of the task once selected.
  TImapFolderWatcher *Watcher() const { return fWatcher; }

  std::uint32_t fHighUID = 0;
  std::vector<std::uint32_t> fServerUIDs;
  TMailFolder *FolderToEndLoading = nullptr;
  TImapGetFolderContentsKind fGetFolderContentsKind = fcsUndef;
  bool CacheSent = false;
  std::int64_t LastMsgTime = 0;
  std::vector<TMailMessage *> MsgCache;
  std::unique_ptr<TCopyUidResponse> CopyUidResponse;

private:
  TImapFolderWatcher *fWatcher = nullptr;
  // The folder's base stays open while the task lists: the answers about
  // the folder that arrive meanwhile each open it.
  std::shared_ptr<void> fBaseHold;
};

// A listing followed by the content downloads the folder's preferences ask for.
class TImapDownloadFolderContentsTaskAbstract : public TImapGetFolderContentsTaskAbstract {
public:
  TImapDownloadFolderContentsTaskAbstract(TAbstractMailAction *AAction, TMailFolder *AFolder);
  const char *ClassName() const override { return "TImapDownloadFolderContentsTaskAbstract"; }
  std::uint8_t DownloadsContent() override { return 1; }
  bool CanBeAbortedWithoutConsequences() override { return true; }
  // The filters, then one content task per message whose preference asks for more than is local.
  void ListingFinished() override;

  TAbstractMailAction *fAction;
};

// Queued for every folder by the mail check. A check asked for it: the
// account is busy, and a graceful disconnect waits, until it has run.
class TImapDownloadFolderContentsTask : public TImapDownloadFolderContentsTaskAbstract {
public:
  using TImapDownloadFolderContentsTaskAbstract::TImapDownloadFolderContentsTaskAbstract;
  const char *ClassName() const override { return "TImapDownloadFolderContentsTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 19; }
  bool CanBeAbortedWithoutConsequences() override { return false; }
};

// The user opened or rescanned the folder.
class TImapDownloadFolderContentsUserInterfaceRescan_Task : public TImapDownloadFolderContentsTaskAbstract {
public:
  using TImapDownloadFolderContentsTaskAbstract::TImapDownloadFolderContentsTaskAbstract;
  const char *ClassName() const override { return "TImapDownloadFolderContentsUserInterfaceRescan_Task"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 20; }
};

// A rescan that refreshes every flag (sets the folder's value 350).
class TImapDownloadFolderContentsForceRescan_Task : public TImapDownloadFolderContentsTaskAbstract {
public:
  TImapDownloadFolderContentsForceRescan_Task(TAbstractMailAction *AAction, TMailFolder *AFolder);
  const char *ClassName() const override { return "TImapDownloadFolderContentsForceRescan_Task"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 20; }
};

// Queued when the selected folder changed; ignored when the account is
// disconnected.
class TImapDownloadFolderContentsAutoIdleRescan_Task : public TImapDownloadFolderContentsTaskAbstract {
public:
  TImapDownloadFolderContentsAutoIdleRescan_Task(TAbstractMailAction *AAction, bool ADontCheckExpunged,
                                                 TMailFolder *AFolder);
  const char *ClassName() const override { return "TImapDownloadFolderContentsAutoIdleRescan_Task"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 8; }
};

// Lists the destination folder's new messages after a UID COPY, linking the
// new records to the messages they were copied from.
class TImapGetFolderContentsGetCopyUid_Task : public TImapGetFolderContentsTaskAbstract {
public:
  TImapGetFolderContentsGetCopyUid_Task(TAbstractMailAction *AAction, TMailFolder *AFolder);
  const char *ClassName() const override { return "TImapGetFolderContentsGetCopyUid_Task"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 62; }
  bool CanBeAbortedWithoutConsequences() override { return false; }
};

// The container whose download preferences apply to AFolder: the folder
// itself, an owner, or the account. Raises on an unknown mode.
TDataContainer *GetImapFldDwnOptions(TMailFolder *AFolder);
// The preferences AFolder would inherit: its owner's, or the account's.
TDataContainer *GetImapFldDwnOptionsInherited(TMailFolder *AFolder);

// What the synchronisation needs of the content download: the task that
// fetches one message's content for the listing (header and text parts, or
// the whole message with AForceFull); null when none is made.
struct TImapSyncHooks {
  std::function<TImapCmdTask *(TAbstractMailAction *AAction, bool AForceFull, std::int64_t ASize,
                               std::uint32_t AServerUID, std::int32_t ABaseIdx, TMailFolder *AFolder)>
      CreateFolderContentsContentTask = [](TAbstractMailAction *, bool, std::int64_t, std::uint32_t, std::int32_t,
                                           TMailFolder *) { return static_cast<TImapCmdTask *>(nullptr); };
};
TImapSyncHooks &ImapSyncHooks();
