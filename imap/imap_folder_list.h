#pragma once
// Command tasks that read the server's folder list and subscriptions, change
// subscriptions, merge a listing into the account's local folders (on the
// main thread) and queue the download of every folder's contents.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/small_tasks.h"
#include "imap/imap_cmd_tasks.h"
#include "imap/imap_hierarchy.h"

// Values these tasks report to their updaters.
namespace listv {
constexpr std::int32_t FolderCount = 1230;
constexpr std::int32_t SubscribedCount = 1231;
constexpr std::int32_t StatusText = 1232;
constexpr std::int32_t Stage = 1333;  // 1 LIST, 2 LSUB, 100 finished
constexpr std::int32_t Result = 522;  // 0 success, -1 failure
constexpr std::int32_t ListError = -1;
constexpr std::int32_t SubscribeError = -1008;
}  // namespace listv

// Folder values of the download settings: the source (0 default, 1 own,
// 2 for the sub-tree) and the flags for automatic and manual checks; the
// account holds the same two flags.
namespace dlv {
constexpr std::int32_t Source = 1000000;
constexpr std::int32_t Automatic = 1000101;
constexpr std::int32_t Manual = 1000102;
// The INBOX's download preferences have been set up once.
constexpr std::int32_t InboxSetUp = 1000103;
}  // namespace dlv

// The text after the status word of a tagged completion, decoded.
std::u16string ImapReplyText(TImapTokenList &Info);

// LIST (and, with a subscription list, LSUB) of a reference and pattern into
// a tree that the updater hands over at the start (TakeTree afterwards).
class TImapListFoldersTask : public TImapUpdaterTask {
public:
  TImapListFoldersTask(std::u16string ARoot, std::u16string AMask);
  ~TImapListFoldersTask() override;
  const char *ClassName() const override { return "TImapListFoldersTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 12; }
  bool CanBeAbortedWithoutConsequences() override { return true; }
  void Start(TImapThread &AThread) override;
  void ProcessResponse(TImapStdResponse AKind, TImapTokenList &R) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;

  // The tree to fill; the task owns it until TakeTree. With WithLSub the
  // subscriptions are listed too.
  void SetTree(std::unique_ptr<TImapFolderHRootItem> ATree, bool WithLSub);
  std::unique_ptr<TImapFolderHRootItem> TakeTree() { return std::move(fFolders); }
  std::int32_t FolderCount() const { return fFolderCount; }
  // The reference the listing runs under (the account's root prefix or empty).
  const std::u16string &Root() const { return fRoot; }

private:
  std::u16string fRoot, fMask;
  std::int32_t fFolderCount = 0;
  std::unique_ptr<TImapFolderHRootItem> fFolders;
  bool fWithLSub = false;
};

// Subscription changes: each entry "+name" subscribes, "-name" unsubscribes
// (the decoded full name), one command at a time.
class TImapSubscribeFoldersTask : public TImapUpdaterTask {
public:
  explicit TImapSubscribeFoldersTask(std::vector<std::u16string> AFolders);
  const char *ClassName() const override { return "TImapSubscribeFoldersTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 31; }
  bool CanBeAbortedWithoutConsequences() override { return false; }
  void Start(TImapThread &AThread) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;

private:
  void ProcessEntry();
  std::vector<std::u16string> fFolders;
  std::size_t fLastIdx = 0;
};

// Unsubscribes a folder's mailbox and every subscribed name below it, with
// at most two UNSUBSCRIBE commands awaited; reports 522 = 0.
class TImapUnsubscribeFoldersTask : public TImapUpdaterTask {
public:
  explicit TImapUnsubscribeFoldersTask(TMailFolder *AFolder);
  const char *ClassName() const override { return "TImapUnsubscribeFoldersTask"; }
  std::u16string Caption() override { return u"Unsubscribe folder"; }
  std::int32_t Priority() override { return 81; }
  bool CanBeAbortedWithoutConsequences() override { return false; }
  void GetAffectedFolders(std::vector<TMailFolder *> &AFolders) override { AFolders.push_back(Folder); }
  void Start(TImapThread &AThread) override;
  void ProcessResponse(TImapStdResponse AKind, TImapTokenList &R) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;

  TMailFolder *Folder;

protected:
  // The last step, once every name below the folder is unsubscribed.
  virtual void FinishFolder();
  std::string fName;  // the folder's encoded server name
  std::string fSeparator;
  std::vector<std::string> fLsub;
  std::int32_t AltCmd = -1;

private:
  std::int32_t SendNext();
};

// LSUB of a reference and pattern; the subscribed names go to the main
// thread as a TUpdateImapFoldersTask, which merges them into local folders.
class TImapUpdateSubscription : public TImapUpdaterTask {
public:
  TImapUpdateSubscription(std::u16string ARoot, std::u16string AMask);
  const char *ClassName() const override { return "TImapUpdateSubscription"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 12; }
  bool CanBeAbortedWithoutConsequences() override { return true; }
  void Start(TImapThread &AThread) override;
  void ProcessResponse(TImapStdResponse AKind, TImapTokenList &R) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;

private:
  std::u16string fRoot, fMask;
  std::int32_t fFolderCount = 0;
  std::unique_ptr<TImapFolderHRootItem> fFolders;
};

// On the main thread: merges a tree into the account's local IMAP folders
// and reports the folder of a new branch's target (value 11215) as 11210.
class TUpdateImapFoldersTask : public TSmallTask {
public:
  TUpdateImapFoldersTask(TUser *AUser, std::unique_ptr<THierarchyRootList> ATree);
  ~TUpdateImapFoldersTask() override;
  const char *ClassName() const override { return "TUpdateImapFoldersTask"; }
  bool NeedsGUIThread() const override { return true; }
  void MainAction() override;
  void SetUpdater(TTaskUpdater *AUpdater) override;
  TTaskUpdater *GetUpdater() override { return fUpdater; }

private:
  TUser *fUser;
  std::unique_ptr<THierarchyRootList> fTree;
  TTaskUpdater *fUpdater = nullptr;
};

// Posts the merge of ATree to the main window (request 3071 code 0x25).
void PostImapFoldersUpdate(TUser *AUser, std::unique_ptr<THierarchyRootList> ATree, TTaskUpdater *AUpdater);

// Queues the content download of every folder whose settings ask for it at
// this kind of check.
class TImapDownloadAllFoldersTask : public TImapCmdTask {
public:
  TImapDownloadAllFoldersTask(TAbstractMailAction *AAction, bool IsManual);
  const char *ClassName() const override { return "TImapDownloadAllFoldersTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 19; }
  bool CanBeAbortedWithoutConsequences() override { return false; }
  void Start(TImapThread &AThread) override;
  // The walk over AUser's folders (Start's work): the folders to download, in order.
  static std::vector<TMailFolder *> FoldersToDownload(TUser &AUser, bool IsManual);
  // The task of a mail check of AUser, on the main thread: the INBOX is
  // put in the tree first, so that the first check of an account finds it.
  static TImapDownloadAllFoldersTask *ForCheck(TUser &AUser, bool IsManual);

private:
  TAbstractMailAction *fAction;
  bool fIsManual;
};

// On the main thread: the account's tree holds the server's INBOX, which
// every server has (RFC 3501) whether it is subscribed or not, as the
// account's Inbox. The first time, an INBOX without a local base yet that
// the account's preferences would not download gets its own: downloaded
// whole at every check, as a new account starts. Answers the INBOX (null
// when the account has no folders).
TMailFolder *EnsureImapInbox(TUser &AUser);

// What the folder-list tasks need of the folder synchronisation: the task
// that downloads one folder's contents (null: none is queued).
struct TImapFolderListHooks {
  std::function<TImapCmdTask *(TMailFolder *AFolder, TAbstractMailAction *AAction)> CreateDownloadFolderContentsTask =
      [](TMailFolder *, TAbstractMailAction *) { return static_cast<TImapCmdTask *>(nullptr); };
};
TImapFolderListHooks &ImapFolderListHooks();
