#pragma once
// Command tasks that create, rename and delete mailboxes on the server and
// report what the server lists afterwards, for the folder manager's tree and
// the account's local folders.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imap/imap_folder_list.h"

// Values and error codes of these tasks.
namespace opsv {
constexpr std::int32_t Subscribed = 11203;
constexpr std::int32_t CreatedName = 1343;
constexpr std::int32_t CreatedResult = 1344;
constexpr std::int32_t MayExist = 1342;  // set by the creator: the name may already exist
constexpr std::int32_t OldTree = 1337;
constexpr std::int32_t NewTree = 1338;
constexpr std::int32_t NameGone = 1340;
constexpr std::int32_t Deleted = 1341;
constexpr std::int32_t CreateRefused = -1009;
constexpr std::int32_t NotListed = -1010;
constexpr std::int32_t NoParent = -1011;
constexpr std::int32_t RenameRefused = -1012;
constexpr std::int32_t DeleteRefused = -1013;
}  // namespace opsv

// CREATE of one name, below a parent found by LIST when one is given, then
// SUBSCRIBE when asked and a LIST of the new name.
class TImapCreateFolderTask : public TImapUpdaterTask {
public:
  TImapCreateFolderTask(std::u16string AName, bool ASubscribe, std::u16string AParent);
  const char *ClassName() const override { return "TImapCreateFolderTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 81; }
  bool CanBeAbortedWithoutConsequences() override { return false; }
  void Start(TImapThread &AThread) override;
  void ProcessResponse(TImapStdResponse AKind, TImapTokenList &R) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;

private:
  void SendCreate();
  void SendList();
  void SendSubscribe();
  void Success();
  std::u16string fName, fParent, fSavedError;
  bool fSubscribe;
  bool fParentFound = false;
  std::int32_t fListCount = 0;
};

// Creates a path "\\Account\A\B" (or "\A\B", "A\B") on the server: the first
// level, then the whole path with the delimiter the server lists, and
// merges the new branch into the local folders; the target's local folder
// is reported as 11210.
class TImapCreateFolderBranchTask : public TImapUpdaterTask {
public:
  TImapCreateFolderBranchTask(TUser *AUser, const std::u16string &APath, bool ASubscribe);
  const char *ClassName() const override { return "TImapCreateFolderBranchTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 81; }
  bool CanBeAbortedWithoutConsequences() override { return true; }
  void Start(TImapThread &AThread) override;
  void ProcessResponse(TImapStdResponse AKind, TImapTokenList &R) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;
  // The path left after the account part (empty: nothing is done).
  const std::u16string &Name() const { return fName; }

private:
  TUser *fUser;
  std::u16string fName, fListedName, fImapName;
  std::vector<std::u16string> fPath;
  std::string fSeparator;
  bool fSeparatorKnown = false;
  bool Subscribe;
  std::unique_ptr<TImapFolderHRootItem> fTree;
};

// RENAME, then what the server lists under the old and the new name, and
// the re-subscription of renamed names that were subscribed before.
class TImapRenameFolderCmdTask : public TImapUpdaterTask {
public:
  TImapRenameFolderCmdTask(std::u16string AName, bool AWasSubscribed, std::u16string ANewName);
  ~TImapRenameFolderCmdTask() override;
  const char *ClassName() const override { return "TImapRenameFolderCmdTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 82; }
  bool CanBeAbortedWithoutConsequences() override { return false; }
  void Start(TImapThread &AThread) override;
  void ProcessResponse(TImapStdResponse AKind, TImapTokenList &R) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;

  // Trees shared with the updater by use count (each holds one use here).
  THierarchyRootList *fOldTree = nullptr;
  THierarchyRootList *fNewTree = nullptr;

private:
  void NextSubscribe();
  std::u16string fName, fNewName, fLastSub;
  bool fWasSubscribed, fNeedCheckSub = false;
  std::int32_t fSubCmd = -1;
  std::vector<std::u16string> fSubscribe;
};

// From the folder manager: UNSUBSCRIBE, DELETE, and what the server still
// lists at and below the name.
class TImapDeleteFolderCmdTask : public TImapUpdaterTask {
public:
  explicit TImapDeleteFolderCmdTask(std::u16string AName);
  ~TImapDeleteFolderCmdTask() override;
  const char *ClassName() const override { return "TImapDeleteFolderCmdTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 80; }
  bool CanBeAbortedWithoutConsequences() override { return false; }
  void Start(TImapThread &AThread) override;
  void ProcessResponse(TImapStdResponse AKind, TImapTokenList &R) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;

  // The tree of what remains (one use held here), or null.
  THierarchyRootList *fSubTree = nullptr;

private:
  std::u16string fName;
};

// From the delete-folder dialog: unsubscribes the folder and everything
// below it, then DELETE; a NO [NONEXISTENT] counts as done. Reports 522.
class TImapDeleteFolderTask : public TImapUnsubscribeFoldersTask {
public:
  using TImapUnsubscribeFoldersTask::TImapUnsubscribeFoldersTask;
  const char *ClassName() const override { return "TImapDeleteFolderTask"; }
  std::u16string Caption() override { return u"Delete the folder"; }
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;

protected:
  void FinishFolder() override;
};

// Whether a tagged completion is NO with the response code NONEXISTENT.
bool IsNoNonexistent(TImapStdResponse Code, TImapTokenList &Info);
