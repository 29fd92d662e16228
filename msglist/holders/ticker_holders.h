#pragma once
// The holders of the message ticker: TRollwireHolder keeps the unread
// messages of every folder marked for the ticker, loaded folder by folder by
// TRollwireFolderListTask and fed by one TTickerSingleFolderTask per folder;
// TMsgTickerSimpleListHolder is the fixed list of the ticker's browse window,
// which also takes in new unread messages of the ticker folders.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/hash_tables.h"
#include "msglist/holders/folder_holders.h"
#include "msglist/holders/simple_list_holders.h"

// Whether the ticker shows the folder's messages.
bool IsTickerFolder(TMailFolder *F);

// H's folder epoch when H is the ticker's holder, else 0 (any thread).
std::uint64_t TickerFolderEpoch(TMsgListHolder *H);

// Class 3: created on first request and never swept.
class TRollwireHolder : public TSMLHolder {
public:
  static constexpr std::int32_t kClassID = 3;
  std::int32_t ClassID() const override { return kClassID; }
  bool KeepAlways() override { return true; }
  void ViewersEmpty() override {}
  bool ListValid() override { return fListValid; }
  // Loads every ticker folder; a load of every folder that has not begun
  // reading yet serves a second request (the start asks twice).
  void Refresh(THolderRefreshType RefreshType, bool WaitForCompletion) override;
  // Scans AFolder again when it is a ticker folder.
  void InvalidateFolder(TMailFolder *AFolder) override;
  bool IsFolderViewed(TMailFolder *AFolder) override;
  void TaskDone(TMsgListHolderTask *ATask) override;
  // A ticker folder's own list that has read its messages: the ticker takes
  // that list's records in place of its copies (its viewers hear of them as
  // added again, under the keys they had).
  void OtherHolderTaskDone(TMsgListHolder *AHolder) override;
  void ProcessChange(TMsgListChanger &C) override;
  // The ticker's tables keep no key index: the strip's own table finds a
  // block by its key, and the holder looks a message up only when a change
  // names it (a binary search of the folder's messages in base order).
  TFolderHashTable *FolderTable(TMailFolder *AFolder, bool ACreate) override;
  // U's folder objects are about to be made anew: besides U's messages the
  // ticker lets go of every result on its way (they may name folder objects
  // that go), and once it has been asked to load it asks to read every
  // folder again after the new ones are made. Main thread.
  bool DropFoldersOf(TUser *U) override;
  // Counts the replacements of folder objects; a result made before the
  // last one is dropped unread. Any thread.
  std::uint64_t FolderEpoch() const { return fFolderEpoch.load(); }
  // Unread and not marked deleted.
  virtual bool MessageOK(TMailMessage *M);

private:
  // A replacement that renumbers a held message: its old place goes and the
  // folder is read again.
  void ProcessReplacements(TMsgListChanger &C);
  // Tells the viewers of the records in Gone, then lets their uses go (also
  // when a viewer throws).
  void NotifyDeletedAndRelease(T64HashTable &Gone);
  // Swaps what the ticker holds of F for H's records of the same messages.
  void ShareFolderList(TMailFolder *F, TSMLHolder *H);
  // Takes H's unread records of F (H has read the whole folder).
  void TakeFolderList(TMailFolder *F, TSMLHolder *H);
  bool fListValid = false;
  std::atomic<std::uint64_t> fFolderEpoch{0};
  // Folders the scan left to their own lists whose read is still on its way.
  std::vector<TMailFolder *> fAwaitingList;
  // Loads of every folder queued that have not begun reading, shared with
  // their tasks (which may outlive the holder at the end).
  std::shared_ptr<std::atomic<int>> fWholeScansWaiting = std::make_shared<std::atomic<int>>(0);
};

// Scans the ticker folders on a task thread and hands each folder's result
// to the holder at once.
class TRollwireFolderListTask : public TMsgListHolderTask {
public:
  explicit TRollwireFolderListTask(TMsgListHolder *AOwner) : TMsgListHolderTask(AOwner) {}
  // A load of every folder that counts itself off Waiting once it begins reading.
  TRollwireFolderListTask(TMsgListHolder *AOwner, std::shared_ptr<std::atomic<int>> Waiting)
      : TMsgListHolderTask(AOwner), fWaiting(std::move(Waiting)) {}
  // A load that never began reading counts itself off here.
  ~TRollwireFolderListTask() override;
  TRollwireFolderListTask(TMsgListHolder *AOwner, TMailFolder *AFolder) : TMsgListHolderTask(AOwner) {
    AddFolder(AFolder);
  }
  const char *ClassName() const override { return "TRollwireFolderListTask"; }
  bool AddFolder(TMailFolder *F) override;
  // Adds every ticker folder of AUser, or (nullptr) of the root account and every account, when the account is open.
  void ScanUser(TUser *AUser);
  bool Terminate() override;
  bool Terminated() override { return fFinished; }
  bool NeedsToBeReleased() override { return fFinished; }
  void MainAction() override;

  std::vector<TMailFolder *> Folders;  // empty: all

private:
  std::atomic<bool> fFinished{false};
  // The owner's folder epoch when the scan was asked for (main thread).
  std::uint64_t fEpoch = TickerFolderEpoch(Owner);
  std::shared_ptr<std::atomic<int>> fWaiting;
};

// One folder's ticker messages on their way to the holder; does no work.
class TTickerSingleFolderTask : public TMsgListHolderTask {
public:
  // Takes the records of L, the ticker's copies made by the folder's scan,
  // with their uses (each slot of L becomes nullptr).
  TTickerSingleFolderTask(TMsgListHolder *AOwner, TMailFolder *AFolder, TMsgList &L);
  ~TTickerSingleFolderTask() override;
  const char *ClassName() const override { return "TTickerSingleFolderTask"; }
  void MainAction() override {}

  TMailFolder *Folder;
  T64HashTable Msgs;  // by 64-bit key, one use each
  // The ticker's folder epoch the result belongs to (its owner's when made).
  std::uint64_t Epoch = TickerFolderEpoch(Owner);
  // The folder was not read: its own list's records are the result.
  bool FromFolderList = false;
};

// Class 10: the ticker's browse list.
class TMsgTickerSimpleListHolder : public TSimpleListMsgHolder {
public:
  static constexpr std::int32_t kClassID = 10;
  std::int32_t ClassID() const override { return kClassID; }
  TViewMode *GetDefaultViewMode(std::int32_t AViewTag) override;
  void SetDefaultViewMode(std::int32_t AViewTag, std::int32_t ViewModeIndex) override;
  std::u16string GetMsgViewCaption(TMailMessage *Msg) override;
  void ProcessChange(TMsgListChanger &C) override;
};
