#pragma once
// Holders that keep their own messages (TSMLHolder, one table per folder
// keyed by base index), the holder of one local folder with its companion
// that shows deleted messages too and the temporary-folder holder, and the
// tasks that load a folder's headers from its base on a task thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/hash_tables.h"
#include "foundation/locks.h"
#include "msglist/holders/msglist_holder.h"

class TMailFolder;
class TMailMessage;
class TUser;

// A holder given data of the wrong class.
PELLAM_EXCEPTION_CLASS(EInvalidCast, Exception);

// The messages of one folder keyed by base index, in ascending order.
class TFolderHashTable : public THashTable {
public:
  explicit TFolderHashTable(TMailFolder *AFolder) : Folder(AFolder) {}
  TMailMessage *Message(int I) { return reinterpret_cast<TMailMessage *>(_GetItem(I)); }
  TMailFolder *const Folder;
};

// A holder that stores its messages itself: each held once per folder table
// with one use. CS guards the tables, the flat list and the count, which
// other threads may read.
class TSMLHolder : public TMsgListHolder {
public:
  TSMLHolder() = default;
  ~TSMLHolder() override;

  TMailMessage *GetMessage(std::int32_t Idx) override;
  std::int32_t GetCount() override;
  std::int32_t HasMessage(TMailFolder *AFolder, std::int32_t AMsgIndex, std::uint32_t ABaseUID,
                          const std::string &AMsgID) override;
  void InvalidateMessages(TInvalidateMessageItems Items) override;
  std::int32_t ForEachMessage(const TMLHForEachEvent &AFunc) override;
  bool GotListOnce() override { return fGotListOnce; }
  // Whether a read of the list has been asked for and not taken in yet (any
  // thread); a holder that reads by other means never says so.
  virtual bool ListReadComing() { return false; }
  // Whether the list last taken in is the whole folder (false after a read
  // that failed).
  virtual bool LastReadWhole() { return fGotListOnce; }
  void FreeData() override;

  // The table of AFolder; made when missing and ACreate, else nullptr.
  virtual TFolderHashTable *FolderTable(TMailFolder *AFolder, bool ACreate);
  // Drops the flat list and the count; every change of a table calls it first.
  void ClearMessages();
  // Drops the tables of U's folders with their messages while the folders
  // still live (their objects are about to be made anew) and has the viewers
  // read the list again; true when it held any.
  virtual bool DropFoldersOf(TUser *U);
  // Adds a counted copy of each message of L (skipping held base indexes
  // when SkipHeld) and, when Notify, tells the viewers what was added.
  void AddMessages(const TMsgList &L, bool SkipHeld, bool DisableRefill, bool Notify);
  // Fills the holder from a list of messages (counted copies).
  void LoadFromObject(const TMsgList &L);
  // Inserts M (whose use the caller hands over); false, dropping that use,
  // when its base index is held already.
  bool InsertMessage(TMailMessage *M);
  TMailMessage *FindMessage(TMailFolder *AFolder, std::int32_t AIndex);
  // Takes the held message out of its table, with its use.
  bool ExtractMessage(TMailFolder *AFolder, std::int32_t AIndex, TMailMessage *&M);
  // The mlaReplace step for AFolder.
  void ApplyReplacements(TMailFolder *AFolder, TMsgListChanger &C);
  // After a change of the held message M (base index Idx of AFolder, in
  // table T): one the list still accepts goes into Changed, one it no longer
  // accepts leaves T and goes into Removed. Under CS.
  void SortChangedMessage(TMailFolder *AFolder, std::int32_t Idx, TMailMessage *M, bool Accepted, TFolderHashTable &T,
                          T64HashTable &Changed, T64HashTable &Removed);

  TPellamCriticalSection CS;

protected:
  // Appends to T every held message, sorted once (an unsorted list is reindexed).
  static void AppendSorted(TFolderHashTable &T, const TMsgList &L, bool Counted);
  std::vector<std::unique_ptr<TFolderHashTable>> fFolderList;
  std::int64_t fCount = -1;
  std::unique_ptr<TMsgList> fMessages;  // the flat list, one use per entry
  bool fGotListOnce = false;
};

class TMsgListFolderTaskAbstract;
using CMsgListFolderTask = std::unique_ptr<TMsgListFolderTaskAbstract> (*)(TMsgListHolder *AOwner);

// The list of one local folder without messages marked deleted (class 1).
class TFolderMsgListHolder : public TSMLHolder {
public:
  static constexpr std::int32_t kClassID = 1;
  ~TFolderMsgListHolder() override;
  std::int32_t ClassID() const override { return kClassID; }
  // AData must be a folder (else EInvalidCast).
  void SetData(TObject *AData) override;
  bool ItsMe(TObject *AData, bool ViewDeleted) override;
  TMailFolder *AssociatedFolder() override { return fFolder; }
  bool IsMultiFolder() override { return false; }
  // The folder's own table keeps no key index: the holder looks a message up
  // by its base index only when a change or a question names it (a binary
  // search of the folder's messages in base order, which every fill keeps,
  // and of the few inserts not yet merged).
  TFolderHashTable *FolderTable(TMailFolder *AFolder, bool ACreate) override;
  void FreeData() override;
  TMsgListHolder *GetDeletedMirror(bool ViewDeleted) override;
  TViewMode *GetDefaultViewMode(std::int32_t AViewTag) override;
  void SetDefaultViewMode(std::int32_t AViewTag, std::int32_t ViewModeIndex) override;
  void UpdateViewMode(std::int32_t AViewTag, TViewMode &VM) override;
  std::u16string GetMsgViewCaption(TMailMessage *Msg) override;
  std::int32_t HasMessage(TMailFolder *AFolder, std::int32_t AMsgIndex, std::uint32_t ABaseUID,
                          const std::string &AMsgID) override;
  void InvalidateFolder(TMailFolder *AFolder) override;
  bool IsFolderViewed(TMailFolder *AFolder) override;
  // fScanned is never set, so a folder's list is read again whenever a
  // viewer registers; only a read ahead serves the first viewer.
  bool ListValid() override { return fScanned || (fReadAhead && fGotListOnce && !fLastReadFailed); }
  void RegisterViewer(IMsgListViewer *AViewer) override;
  // Reads the list before a viewer registers (the window about to show the
  // folder): the first viewer takes this read instead of asking for another.
  void ReadAhead();
  bool ListReadComing() override { return fReadsComing.load() > 0; }
  bool LastReadWhole() override { return fGotListOnce && !fLastReadFailed; }
  void Refresh(THolderRefreshType RefreshType, bool WaitForCompletion) override;
  void TaskDone(TMsgListHolderTask *ATask) override;
  void ProcessChange(TMsgListChanger &C) override;
  // Replaces the folder's list with L (freed here). CopyMessages: L's
  // entries carry the caller's uses; else L holds uncounted records.
  void EmitMessages(TMsgList *L, bool CopyMessages);

  virtual void SetFolder(TMailFolder *AFolder) { fFolder = AFolder; }
  // Whether a message belongs in the list.
  virtual bool MessageOK(TMailMessage *M);
  virtual CMsgListFolderTask ListTaskClass();

  TMailFolder *fFolder = nullptr;
  TFolderHashTable *fMyList = nullptr;
  bool fScanned = false;
  std::int64_t fLastFill = 0;

protected:
  // Reads the folder once more (after a load missed a change, or a changer
  // asked for the whole folder without a list of its own).
  virtual void ReadAgain() { Refresh(hrtRoutine, false); }
  // Tells the viewers of the records that left the list, then lets their uses go.
  void NotifyRemoved(T64HashTable &Removed);
  // Raised by every change that touched the folder; a load that began before
  // the last one missed it and is read again.
  std::atomic<std::uint64_t> fChangeSerial{0};
  // Reads asked of the registry whose result has not come back; each keeps
  // the holder from the sweep until it does.
  std::atomic<std::int32_t> fReadsComing{0};
  std::atomic<bool> fLastReadFailed{false};
  bool fReadAhead = false;
  friend class TMsgListFolderTaskAbstract;
};

// The same folder with deleted messages shown (the companion of class 1).
class TFolderAllMsgListHolder : public TFolderMsgListHolder {
public:
  bool ItsMe(TObject *AData, bool ViewDeleted) override;
  bool MessageOK(TMailMessage *) override { return true; }
  CMsgListFolderTask ListTaskClass() override;
};

// A holder of a temporary folder (class 12); lets one use of the folder go when freed.
class TTempFolderMsgListHolder : public TFolderMsgListHolder {
public:
  static constexpr std::int32_t kClassID = 12;
  ~TTempFolderMsgListHolder() override;
  std::int32_t ClassID() const override { return kClassID; }
};

// A task that loads the list of one folder.
class TMsgListFolderTaskAbstract : public TMsgListHolderTask {
public:
  explicit TMsgListFolderTaskAbstract(TMsgListHolder *AOwner);
  ~TMsgListFolderTaskAbstract() override;
  const char *ClassName() const override { return "TMsgListFolderTaskAbstract"; }
  // Takes F when the task has no folder yet.
  bool AddFolder(TMailFolder *F) override;

  // The loaded records (uncounted, owned until handed over); nullptr when nothing was read.
  std::unique_ptr<TMsgList> Msgs;
  TMailFolder *Folder = nullptr;
  // The owner's change serial when the task was made.
  std::uint64_t StartSerial = 0;
};

// Loads a local folder from its base (without deleted messages).
class TMsgListFolderTaskLocalMsgBase : public TMsgListFolderTaskAbstract {
public:
  using TMsgListFolderTaskAbstract::TMsgListFolderTaskAbstract;
  const char *ClassName() const override { return "TMsgListFolderTaskLocalMsgBase"; }
  void SetFilter(TXTMLFilter *AFilter) override;
  bool Terminate() override;
  void MainAction() override;
  // The message base's deleted mode of the load (0 hides deleted messages, 1 shows them).
  virtual std::int32_t DeletedMode() { return 0; }

  // The shared quick-filter chain; nullptr loads every message.
  std::unique_ptr<TXTMessageFilter> Filter;
  std::atomic<std::int32_t> CancelCount{0};
};

class TMsgListFolderTaskLocalAllMsgBase : public TMsgListFolderTaskLocalMsgBase {
public:
  using TMsgListFolderTaskLocalMsgBase::TMsgListFolderTaskLocalMsgBase;
  const char *ClassName() const override { return "TMsgListFolderTaskLocalAllMsgBase"; }
  std::int32_t DeletedMode() override { return 1; }
};

// Reads the headers of AFolder (nullptr: AHolder's folder) in the base's
// deleted mode ADeletedMode, keeping those AFilter accepts (nullptr: all).
// AList stays nullptr when the base cannot be opened. Task thread.
void LoadFolderMessageHeaders(TMailFolder *AFolder, TMsgListHolder *AHolder, std::int32_t ADeletedMode,
                              bool AEndCounting, std::unique_ptr<TMsgList> &AList, TXTMessageFilter *AFilter);
