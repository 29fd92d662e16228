#pragma once
// The data-container store: typed value containers (TStoredDC) kept in one
// file under 32-bit identifiers, which several processes open at once and keep
// in step. Every change writes a directory block and, for an addition or a
// change, an item record in place, and bumps the change counter in the file
// header; another process catches up by reading only the directory blocks
// whose highest change identifier moved. Writers hold a byte-range lock on
// bytes 20 to 23 of the file on disk. All offsets are offsets in the
// deciphered data of the store stream.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/data_container.h"
#include "foundation/hash_tables.h"
#include "foundation/locks.h"
#include "foundation/streams.h"

class TDCStorageAbstract;

// Magic words and sizes of the store file.
inline constexpr std::uint32_t DCS_HEADER_MAGIC = 0xAB125A5Au;
inline constexpr std::uint32_t DCS_DIR_MAGIC = 0xBDCEECDBu;
inline constexpr std::uint32_t DCS_RECORD_MAGIC = 0x19FEEF91u;
inline constexpr std::uint32_t DCS_HEADER_SIZE = 128;     // header block at offset 0
inline constexpr std::uint32_t DCS_HEADER_READ = 20;      // the part readers look at
inline constexpr std::uint32_t DCS_DIR_HEADER_SIZE = 32;  // directory block header
inline constexpr std::uint32_t DCS_ENTRY_SIZE = 16;       // one directory entry
inline constexpr std::uint32_t DCS_RECORD_HEADER_SIZE = 32;
inline constexpr std::uint32_t DCS_LOCK_OFFSET = 20;      // locked bytes on disk: 20..23
inline constexpr std::uint32_t DCS_LOCK_LENGTH = 4;
inline constexpr int DCS_LOCK_TRIES = 10;
inline constexpr std::uint32_t DCS_NO_ID = 0xFFFFFFFFu;   // "never stored" and "never loaded"

// One directory entry; bit 0 of Flags marks a deleted item.
struct TDCSDirEntry {
  std::uint32_t ID = 0;
  std::uint32_t Flags = 0;
  std::uint32_t ChangeID = 0;
  std::uint32_t DataPos = 0;  // item record offset relative to the origin
};

// A container that lives in a store.
class TStoredDC : public TDataContainer {
public:
  TStoredDC() = default;
  const char *ClassName() const override { return "TStoredDC"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TStoredDC>(); }
  // Copies the values; from another TStoredDC also StoredID and Storage (not StoredChangeID).
  void Assign(const TObject *O) override;

  // Runs on each item once all items of a load or update are in the table, so
  // that references to other items by identifier can be resolved.
  virtual void SiblingsLoaded(TDCStorageAbstract *AStorage);
  // The type word stored with the item (0 here).
  virtual std::uint32_t GetStorageFlags();
  virtual void SetStorageFlags(std::uint32_t AFlags);
  // The name under which the item is the only one of its kind in its store
  // (a variable's name); empty for a kind without such a name. A new item
  // that waits for its first write has no identifier yet: a copy of it is
  // known by this name and its kind.
  virtual std::u16string KeyName() { return {}; }

  TDCStorageAbstract *Storage = nullptr;  // the store holding the item, nullptr when none
  std::uint32_t StoredID = DCS_NO_ID;     // key in the store; DCS_NO_ID (or 0) when never stored
  std::uint32_t StoredChangeID = 0;       // change identifier of the version held
};

// A stored item whose type word is its class identifier.
class TStoredConfigItem : public TStoredDC {
public:
  const char *ClassName() const override { return "TStoredConfigItem"; }
  // A constant of the concrete class whose low byte is 0.
  virtual std::uint32_t GetClassID() const = 0;
  virtual void UpdateStorage() {}
  std::uint32_t GetStorageFlags() override { return GetClassID(); }
  // Marks the item modified and hands it to its store's UpdateItem.
  void SaveChanges();
};

using TDCSItemList = std::vector<TStoredDC *>;

// What the last load found wrong with the file: nothing; some blocks or
// records (the rest was loaded); the header (nothing could be loaded).
enum TDCSDamage { dcsIntact, dcsPartlyReadable, dcsUnreadable };
using TDCSItemsChangedEvent = std::function<void(TDCStorageAbstract *Sender, const TDCSItemList &AItems)>;

// The store: a THashTable of its items keyed by StoredID (ascending). Stores
// are made with CreateDCStorage<T>(...), which runs InitStorage and the first
// load once the object is fully built (virtual calls do not reach a derived
// class from a constructor). The store owns every item it ever held in its
// table: items that leave it (RemoveItem, a deletion, another process's
// deletion) stay alive in DeletedItems until the store is destroyed, so
// handlers of ItemsDeleted must not free them.
class TDCStorageAbstract : public THashTable {
public:
  TDCStorageAbstract();
  ~TDCStorageAbstract() override;

  virtual const char *ClassName() const { return "TDCStorageAbstract"; }
  // Second construction step (CreateDCStorage calls it).
  virtual void AfterConstruction();

  // Hooks and steps, in the order of the store's operations.
  virtual void ItemsAdded(const TDCSItemList &AItems);    // CheckInItems(True), then OnItemsAdded
  virtual void ItemsDeleted(const TDCSItemList &AItems);  // OnItemsDeleted
  virtual void ItemsChanged(const TDCSItemList &AItems);  // CheckInItems(False), then OnItemsChanged
  virtual void CheckInItems(const TDCSItemList &AItems, bool Added);
  virtual void InitStorage();
  virtual void ClearStorage();
  // Mode 0 rewrites Item, 1 appends it as a new item, 2 marks it deleted.
  virtual void WriteItem(TStoredDC *Item, int Mode);
  virtual std::u16string GetFileName() = 0;
  // Class name, ":" and the file name.
  virtual std::u16string GetLockName();
  // Merges the items of another store.
  virtual void Import(TDCStorageAbstract *Source);
  virtual bool CanImport(TStoredDC *Item);
  // Brings the table up to the file; answers whether the file's change identifier moved.
  virtual bool Update();
  virtual void LoadData();
  virtual void BeforeCheckIn();
  // Writes every modified item.
  virtual void StoreModified();
  virtual std::uint32_t DefaultDirSize();
  // Write session: the file open for writing and locked; a missing file is
  // first made whole, header and all, beside the store and linked in. False
  // when the file cannot be made or opened or the lock cannot be had after
  // 10 tries.
  virtual bool BeginWrite();
  virtual void EndWrite();
  // Read session: false when there is no file or it holds 20 bytes or fewer.
  virtual bool BeginRead();
  virtual void EndRead();
  // Factory of an empty item for a type word.
  virtual std::unique_ptr<TStoredDC> NewItem(std::uint32_t AFlags);
  // Takes the item of DC's StoredID out of the table, reports it through
  // ItemsDeleted and marks it deleted in the file. The store's object stays
  // alive in DeletedItems; DC stays the caller's when it is another object.
  // Answers False.
  virtual bool RemoveItem(TStoredDC *DC);
  // A new item of the type word, stored at once; answers the store's object.
  virtual TStoredDC *CreateItem(std::uint32_t AFlags);
  // Stores DC: an item of its StoredID takes DC's values and is rewritten;
  // otherwise a clone of DC is appended and DC gets its identifier. Answers
  // the store's own object; DC stays the caller's. When the file cannot take
  // the change, the answered object keeps it (modified, IsUnwritten), the
  // user is told, and it is written with the next write or at close; a new
  // item waits outside the table, without an identifier, until then.
  virtual TStoredDC *UpdateItem(TStoredDC *DC);
  virtual TStoredDC *UpdateItem(TStoredDC *DC, bool &IsNew);
  virtual void LoadItem() {}
  virtual void StoreItem() {}
  // Rewrites the file without wasted space; identifiers and the last change
  // identifier stay as they are. The new file is written beside the old one,
  // synced and renamed over it, so that a crash at any point leaves one of the
  // two whole. A damaged file is left as it is.
  virtual void Compress();
  // A damaged file is reported when it is loaded and kept until the first
  // write, which looks at it again under the write lock: an unreadable one
  // (unless another process has made it whole meanwhile) is then moved aside
  // and a new file started, a partly readable one is copied aside and
  // rewritten from what was loaded (so that no entry that pointed into the
  // lost part comes back).
  TDCSDamage Damage() const { return fDamage; }
  // The damage the load found, also once the file was kept aside.
  TDCSDamage DamageFound() const { return fDamageFound; }

  // Changes the file could not take (a rewrite, an addition or a deletion):
  // kept in memory and tried again before every later write and when the
  // store is destroyed.
  int UnwrittenCount() const { return static_cast<int>(fUnwritten.size()); }
  bool IsUnwritten(const TStoredDC *Item) const;
  // Writes the changes kept from failed writes; true when none is left.
  bool WriteUnwritten();

  TStoredDC *ItemByDwordID(std::uint32_t AStoredID);
  // The items of the table in identifier order (indexes below Count()), then
  // the new items that wait for their first write (StoredID DCS_NO_ID), so
  // that a walk over the store's items finds those too.
  TStoredDC *GetStoredItem(int Idx);
  int StoredItemCount() { return Count() + static_cast<int>(fUnstored.size()); }

  std::uint32_t LastChangeID() const { return fLastChangeID; }
  int ReadCount() const { return fReadCount; }
  int WriteCount() const { return fWriteCount; }
  const TDCSItemList *GetDeletedItems() const { return DeletedItems.get(); }

  TDCSItemsChangedEvent OnItemsDeleted;
  TDCSItemsChangedEvent OnItemsAdded;
  TDCSItemsChangedEvent OnItemsChanged;

  // The pause between two lock attempts (200 to 690 ms); tests replace it.
  using TLockSleepFunc = void (*)(std::uint32_t Milliseconds);
  static void SetLockSleepForTest(TLockSleepFunc Func);
  // Called at the steps of Compress (1 the new file made, 2 half the records
  // written, 3 the new file synced, 4 renamed over the old one); tests end the
  // process there.
  using TCompressHook = void (*)(int Step);
  static void SetCompressHookForTest(TCompressHook Hook);

protected:
  // Opens the named file for a session through the store wrapper, with Lock
  // taking the write lock first; nullptr when it cannot be opened or locked.
  // Handle is the descriptor of the file on disk.
  virtual std::unique_ptr<TStream> OpenStoreStream(const std::u16string &FileName, bool ForWrite, bool Lock,
                                                   int &Handle);
  // Closes the stream (and with it the file and its lock).
  void CloseStream();
  // For the destructor of a store that can still name its file: writes the
  // kept changes a last time and tells what is lost.
  void WriteUnwrittenAtClose();
  // Outside a write session: lets the cipher stream take the file as it is
  // now (another process may have written since the session was opened).
  void RefreshStream();

  int fHandle = -1;
  std::unique_ptr<TStream> fStream;
  std::unique_ptr<TPellamCriticalSection> fUpdatingCS;
  std::uint32_t fLastChangeID = DCS_NO_ID;
  int fReadCount = 0;
  int fWriteCount = 0;
  std::unique_ptr<TDCSItemList> DeletedItems;
  TDCSDamage fDamage = dcsIntact;
  TDCSDamage fDamageFound = dcsIntact;

private:
  struct THeader;
  struct TDirBlock;
  class TWriteState;

  // Exact reads and writes at a deciphered offset; false on a short transfer or an error.
  bool ReadAt(std::int64_t Pos, void *Buffer, std::int64_t Count);
  bool WriteAt(std::int64_t Pos, const void *Buffer, std::int64_t Count);
  std::int64_t StreamSize();
  bool ReadHeader(THeader &H);
  bool WriteHeader(const THeader &H, std::uint32_t Length);
  // Whether the header's origin lies in the file (logged when not).
  bool OriginInFile(const THeader &H);
  bool ReadDirHeader(std::int64_t Pos, TDirBlock &B);
  // Writes the block header and its first EntryCount entries.
  bool WriteDirBlock(const TDirBlock &B, std::uint32_t EntryCount);
  // Reads exactly N entries of B; false when the file does not hold them.
  bool ReadEntries(TDirBlock &B, std::uint32_t N);
  // Reads the entries of B that the file holds (at most count and capacity);
  // false, logged, when some are missing.
  bool ReadLoadableEntries(TDirBlock &B, const std::u16string &Place);
  // Walks the directory chain from the origin until Visit answers false or
  // the chain ends; damage (a block out of the file, a wrong magic, a link
  // backwards) ends the walk with a log line and answers false.
  bool WalkBlocks(std::uint32_t Origin, const std::u16string &Place, const std::function<bool(TDirBlock &)> &Visit);
  // Whether a directory entry stands for an item of the file. An append
  // whose header write failed leaves its entry at the end of the directory
  // with the identifier the header has not handed out yet: that is no item
  // (the store that wrote it tries the append again, or the item was given
  // up), and its slot is taken by the next append. Ahead is the identifier of
  // the entry before it in the directory (DCS_NO_ID when none), Last whether
  // none follows it. Entries beyond the header's next identifier that are not
  // alone at the end of the directory mean a damaged header whose next
  // identifier lags behind the items, and they are items.
  static bool EntryIsWhole(const THeader &H, const TDCSDirEntry &Entry, std::uint32_t Ahead, bool Last);
  // Reads a record at origin + Entry.DataPos into a new item; raises on damage.
  std::unique_ptr<TStoredDC> ReadRecord(std::uint32_t Origin, const TDCSDirEntry &Entry, bool CheckMagic,
                                        bool TypeFromRecord);
  bool WriteRecord(std::int64_t Pos, TStoredDC *Item, const std::string &Data, std::uint32_t Alloc,
                   std::uint32_t Padded);
  void AppendItem(TStoredDC *Item, THeader &H, TWriteState &W);
  bool LocateEntry(const THeader &H, std::uint32_t ID, TDirBlock &Block, std::size_t &Index, TWriteState &W);
  void RewriteEntry(TStoredDC *Item, THeader &H, TDirBlock &B, std::size_t Index, TWriteState &W);
  void DeleteEntry(THeader &H, TDirBlock &B, std::size_t Index, TWriteState &W);
  void LogDamage(const std::u16string &Place, const std::u16string &What);
  // How the file that BeginRead refused stands: unreadable when it exists
  // without a whole header once no other process holds the write lock, else
  // intact (missing, no key, still locked). Grown tells that the file holds
  // more than a header by now (a writer made it meanwhile).
  TDCSDamage CheckRefusedFile(bool &Grown);
  // Makes the missing store file whole, with its header, without ever
  // replacing a file another process made meanwhile; Made tells whether this
  // call put it in place. False when it cannot be written.
  bool MakeStoreFile(const std::u16string &Name, bool &Made);
  // Moves (or copies) a damaged file aside at the first write, under the
  // write lock; false when it cannot.
  bool KeepDamagedFile();
  // Inside a write session: writes the items of the table as a new file
  // beside the store, syncs it and renames it over the store; the session
  // goes on over the new file. False when nothing was replaced.
  bool RewriteFile(THeader H);
  // Keeps an item that left the table alive until the store is destroyed.
  void KeepDeleted(TStoredDC *Item);
  bool LockFile(int Handle);
  // A pass over the directory and its records outside a write session shares
  // the writers' lock while it reads: a writer of another process writes a
  // record, its directory entry and the header in turn, and a pass between
  // those steps takes the half-written state for damage or misses items.
  // Only for the pass: a read session may last while other processes write.
  // BeginPassLock answers whether the pass may read: true when the lock is
  // shared or the file system has no locks (the pass reads as it always
  // did), false when a writer held it through Tries attempts.
  bool BeginPassLock(int Tries);
  void EndPassLock();
  // Ends the pass's lock however the pass ends.
  struct TPassEnd {
    TDCStorageAbstract *Store;
    ~TPassEnd() { Store->EndPassLock(); }
  };
  int fPassLockHandle = -1;
  // The write lock this store holds, counted per file for the process: a
  // reader of the same process does not wait for it (the lock is the
  // process's own, and its writes do not stop halfway for that reader).
  void NoteWriteLock(int Handle);
  bool fWriteLockNoted = false;
  std::uint64_t fWriteLockDev = 0, fWriteLockIno = 0;

  // A change whose write failed, and what it was (a WriteItem mode).
  struct TUnwritten {
    TStoredDC *Item;
    int Mode;
  };
  // Records the failed write of Item (Mode as WriteItem's) and the reason.
  void NoteWriteFailed(TStoredDC *Item, int Mode);
  void NoteWritten(TStoredDC *Item);
  // Tells the user of a failure streak once, outside any write session.
  void ReportWriteFailure(bool Closing);
  int StreamErrorCode() const;
  // Takes a clone whose append went through from fUnstored into the table's ownership.
  void AdoptAppended(TStoredDC *Item);
  bool IsWaiting(const TStoredDC *Item) const;
  // The new item that DC stands for while it has no identifier: DC itself
  // when it waits, else a waiting item (or one that waited and has been
  // appended since) of DC's kind and key name; nullptr when none.
  TStoredDC *FindWaiting(TStoredDC *DC);

  std::vector<std::unique_ptr<TStoredDC>> fUnstored;  // new items whose append failed
  // Items appended after they waited, with the identifier they got: copies
  // taken while they waited still come without an identifier.
  std::vector<std::pair<TStoredDC *, std::uint32_t>> fWaitedBefore;
  std::vector<TUnwritten> fUnwritten;                  // changes the file does not have
  int fUnwrittenError = 0;                             // errno of the last failed write (0 unknown)
  bool fFailureReportDue = false;                      // a failure streak began and is not told yet
  bool fWritingUnwritten = false;                      // inside WriteUnwritten
  int fDamageLogged = 0;                               // lines written by LogDamage
  bool fDamageCopied = false;                          // a partly readable file's copy is kept
};

// A store bound to a file name: the base of every typed store file.
class TDCStorageExplicitFilename : public TDCStorageAbstract {
public:
  explicit TDCStorageExplicitFilename(std::u16string AFileName) : fFileName(std::move(AFileName)) {}
  // Writes the changes kept from failed writes a last time; what still cannot
  // be written is reported as lost.
  ~TDCStorageExplicitFilename() override;
  const char *ClassName() const override { return "TDCStorageExplicitFilename"; }
  // Loads the file when the name is not empty.
  void AfterConstruction() override;
  std::u16string GetFileName() override { return fFileName; }
  // Binds the store to another file; with an open session the new file is
  // opened in the same kind of session.
  virtual void SetFileName(const std::u16string &Value);
  const std::u16string &FileName() const { return fFileName; }

protected:
  std::u16string fFileName;
};

// Makes a store and runs its second construction step.
template <class T, class... Args> std::unique_ptr<T> CreateDCStorage(Args &&...args) {
  auto store = std::make_unique<T>(std::forward<Args>(args)...);
  store->AfterConstruction();
  return store;
}

// A store's change that its file could not take: the file, the errno of the
// failed write (0 when unknown), how many changes wait, and whether the store
// is closing (they are then lost).
struct TDCSWriteFailure {
  std::u16string FileName;
  int Error = 0;
  int Unwritten = 0;
  bool Closing = false;
};
// Tells the user of a failure: by default the sentence on standard error,
// and an error box as well once the program has asked for boxes (the
// program's box, the exception log without a display). Tests replace it; an
// empty function restores the default. The same report and the same flag
// serve the files written whole beside the stores (file_write_failures.h).
using TDCSWriteFailureReport = std::function<void(const TDCSWriteFailure &)>;
void SetDCSWriteFailureReport(TDCSWriteFailureReport Report);
// The program shows the default report in a box too; a library or test
// process that never asks shows none (its boxes are the ones it checks).
void ShowDCSWriteFailureBoxes(bool Show);
// The sentence the default report shows.
std::u16string DCSWriteFailureText(const TDCSWriteFailure &Failure);
// Tells the user of Failure through the report (a test's, or the default).
void ReportDCSWriteFailure(const TDCSWriteFailure &Failure);
// A write of this process could not take a change (of a store or another
// settings or data file): DCSWriteFailed answers true from now on.
void NoteDCSWriteFailed();
// True once a write of this process could not take a change: a start from
// the command line then exits with 1.
bool DCSWriteFailed();

// Five upper-case hex digits per identifier, least significant digit first
// (only the low 20 bits survive).
std::string StoredIDsToText(const std::vector<std::uint32_t> &IDs);
// Groups of five characters (other characters than hex digits count as 0);
// a trailing shorter group is ignored.
std::vector<std::uint32_t> TextToStoredIDs(const std::string &Text);
