#pragma once
// The file layer of a folder's message base: the base file, the new index
// file and the UID file kept consistent. One object per open folder is its
// only writer (other processes are kept out with flock on the base file);
// readers on any thread work on snapshots of the in-memory index and read
// payloads while a store thread writes.
//
// Opening checks the index against the base and repairs it: entries for the
// chains after the last sound entry, a rebuild when the index belongs to
// another base, the torn last chain cut off; every repair goes to the
// exception log. A compression interrupted after its marker was written is
// finished on open, one interrupted before is discarded.
//
// What survives what:
// - A Store that returned has the message's bytes in the base file and its
//   index entry in the index file, both handed to the system; so has every
//   change of fixed fields, header or payload that returned: they survive
//   the end or a crash of the process. An entry missing after a crash inside
//   a store is made again from its chain on the next open (with the fields
//   the chain and the message give).
// - EndSession hands the index header and the UID counter to the system
//   (closing the store does the same); an open catches both up from the
//   entries and chains when a crash came first.
// - Sync is the durability point: when it returns, every message stored and
//   every change made before it is on the disk (fdatasync of the base file,
//   then of the index file, then of the UID file) and survives a power cut or
//   a kernel crash. Nothing may be made to depend on a message that the
//   store alone holds (a server deleting it, the source of a move freed)
//   before a Sync after its store returned. Sync once per batch.
// - Superseded entries (a rewritten record, a changed entry that lay across
//   two blocks) stay in the index file until it is written anew without
//   them: at the end of a session or a Sync when they fill a quarter of the
//   file, and on closing (a store that superseded some itself) when they
//   fill a thirty-second of it. The new index
//   is on the disk before it is renamed over the old one, so a crash at any
//   moment leaves one of the two whole; its entries point at the chains the
//   old ones did, which a Sync puts on the disk as before.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/base_entries.h"
#include "msgbase/base_file.h"
#include "msgbase/base_idx_record.h"
#include "msgbase/base_index.h"
#include "msgbase/base_uids.h"

PELLAM_EXCEPTION_CLASS(EMsgBaseLocked, EMsgBaseError);
// A repair on open needs room on the disk that it does not have.
PELLAM_EXCEPTION_CLASS(EMsgBaseNoRoom, EMsgBaseError);

// Syncs the folder Dir (after files were made, renamed or removed in it);
// raises EMsgBaseError with the system's reason when it cannot.
void SyncBaseFolder(const std::u16string &Dir);

// Makes the fixed fields and the stream form of a record for a payload that
// the index has no entry for (index repair). Rec arrives with BaseUID, Flags,
// Size and HeaderOffset from the chain; the routine may fill the others.
using TMakeRecordForm = std::function<void(std::string_view Payload, TUNewBaseIdxRecord &Rec, std::string &Form)>;

// The live entries of a base in base order (the order of their base UIDs,
// which is the order of their first stores), as they stood when taken.
using TMsgBaseSnapshot = std::shared_ptr<const TIndexEntries>;

// What ReadStoredMessageFromFiles found.
enum class TFilesRead { Read, Absent, Unsure };

// Reads the message at Index (numbered as an open store numbers its live
// entries) from the files of the base over BaseFileName, keeping no more of
// its index in memory than that one entry: Rec and Form receive the entry,
// Payload the stored bytes (checked against their chain). Absent when the
// base holds no message at Index. Unsure, with nothing read, whenever an
// open would have something to do first (another process holds the base, a
// compression to finish or discard, leftovers, damage of either file,
// entries superseded or out of order, chains the index does not cover): the
// caller then opens the store, which does it. This process must have no
// store of the base open meanwhile (its lock would answer Unsure).
TFilesRead ReadStoredMessageFromFiles(const std::u16string &BaseFileName, std::int32_t Index, TUNewBaseIdxRecord &Rec,
                                      std::string &Form, std::string &Payload);

// The counts a scan of a base gives: every live entry, those marked
// deleted, and of the others the parked and the unread ones.
struct TStoredCounts {
  std::int32_t Total = 0, Deleted = 0, Parked = 0, Unread = 0;
  void Add(std::uint32_t Flags);
  bool operator==(const TStoredCounts &) const = default;
};

// Counts the entries of the base over BaseFileName from its files, keeping
// none of them in memory: Read with Counts set, or Unsure (Counts untouched)
// on the same grounds as ReadStoredMessageFromFiles, under the same lock.
TFilesRead CountStoredMessagesFromFiles(const std::u16string &BaseFileName, TStoredCounts &Counts);

// Changes the base flags of the message at Index (numbered as for
// ReadStoredMessageFromFiles) in the files of the base over BaseFileName,
// keeping none of the index in memory: the entry is rewritten in place with
// the bytes and the flush a store's change writes (nothing when the flags
// stay). Read with Old set to the entry before the change and Counts to the
// base's counts after it; Absent when the base holds no message at Index;
// Unsure, with nothing written, on the grounds of ReadStoredMessageFromFiles
// and whenever the open's change would write more or else: a BaseUID (not
// 0) other than the entry's, an index header or UID file that lags behind,
// an entry marked superseded, or an entry that lies across two blocks of the
// index file. The caller then changes it through a store. The same lock and
// the same rule hold as for ReadStoredMessageFromFiles.
TFilesRead ChangeStoredFlagsInFiles(const std::u16string &BaseFileName, std::int32_t Index, std::uint32_t BaseUID,
                                    std::uint32_t FlagsOn, std::uint32_t FlagsOff, TUNewBaseIdxRecord &Old,
                                    TStoredCounts &Counts);

class TMsgBaseStore {
public:
  // Opens the base over BaseFileName (created when missing) and its index and
  // UID files beside it. Raises EMsgBaseLocked when another process has the
  // folder open, EMsgBaseError when the base file is not one.
  explicit TMsgBaseStore(const std::u16string &BaseFileName, TMakeRecordForm MakeForm = nullptr);
  ~TMsgBaseStore();
  TMsgBaseStore(const TMsgBaseStore &) = delete;
  TMsgBaseStore &operator=(const TMsgBaseStore &) = delete;

  const std::u16string &BaseFileName() const { return fBaseName; }
  std::uint32_t UIDValidity() const;
  std::uint32_t NextUID() const;
  // Repairs made while opening (each one logged).
  int RepairCount() const { return fRepairs; }
  // A base that needs a repair which the disk has no room for (the copy of
  // its damaged bytes) is opened read-only, unrepaired: its readable
  // messages can be read, every write raises EMsgBaseError with
  // ReadOnlyReason, and the next open with room repairs it.
  bool ReadOnly() const { return fReadOnly; }
  // The sentence for the user: the file, the room needed and what to do.
  const std::u16string &ReadOnlyReason() const { return fReadOnlyReason; }

  // Appends the message and its entry. Fields gives the fixed fields (its
  // BaseUID, offsets, size and state are set here). Answers the new base UID
  // once the payload is in the base file; raises when it is not.
  std::uint32_t Store(std::string_view Payload, const TUNewBaseIdxRecord &Fields, std::string Form);

  // A write session: between BeginSession and its EndSession the index
  // header and the UID counter wait in memory; every store and change of an
  // entry is handed to the system when it returns, in a session or not.
  void BeginSession();
  // Drops what was stored since the outermost write session began (or since
  // the last Sync in it): the base and index files are cut back to their
  // lengths then, and the entries, counts and index header are as they were;
  // base UIDs handed out stay used. False, with nothing dropped, when the
  // time since holds more than stores and changes of the messages stored in
  // it (a change of an older message, a compression, another session begun
  // beside it); raises when the files cannot be cut back (the store then
  // takes no more writes until it is opened again).
  [[nodiscard]] bool Rollback();
  // Ends a write session begun (when one is open) and hands what the store
  // holds in memory (index header, UID counter) to the system; raises when a
  // file cannot be written.
  void EndSession();
  // A command's many changes of fixed fields (marking a selection read, say):
  // between BeginChanges and its EndChanges they show at once to every reader
  // of the store but are held in memory, and EndChanges writes them in file
  // order (each index block once) and hands them to the system together; any
  // other write of the store writes them first. A change inside answers
  // before it is kept: the command's end is the point that keeps them.
  // Nested pairs count.
  void BeginChanges();
  // Ends the changes begun; raises when the index cannot be written.
  void EndChanges();
  // The durability point (see above): EndSession, then the base, index and
  // UID files synced to the disk in that order (and their folder once).
  // Raises EMsgBaseError with the reason when a file cannot be written or
  // synced; the store then takes no more writes until it is opened again.
  void Sync();
  // Bytes written to the index file under the cipher stream since the store
  // was opened (the disk's view: IVs and rewritten blocks included, and the
  // files the index was written anew to).
  std::int64_t IndexBytesWritten() const;

  // The live entries now, in base order (cheap to hold; never changes).
  TMsgBaseSnapshot Snapshot();
  // Held while the folder's counters are counted from Snapshot() and set:
  // one count at a time, each from the entries as they are then, so that a
  // count taken earlier never overwrites a later one.
  std::recursive_mutex &CounterLock() { return fCounterLock; }
  std::size_t Count();
  // The live entry of a base UID; false when there is none.
  bool FindBaseUID(std::uint32_t BaseUID, TIndexEntry &Entry);
  // The stream form of a message: the base keeps the forms read by an open
  // but lets go of those it wrote and handed to the system since, and reads
  // such a form back from the index file, checked (frame, CRC, base UID).
  //
  // Both may be called from any thread, also while another thread is inside
  // a store, a command or a compression of this base and holds the folder's
  // or the counters' locks or the store's write lock (and waits for the
  // caller): they take the state lock only to find the entry and copy its
  // place, and for the read a lock of their own over a read handle of the
  // index file, opened again once a compression or a rewrite of the index
  // has put a new file in place. They never take the write lock nor the
  // base file's lock.
  //
  // ReadForm: the form of the live entry of BaseUID; false when the base
  // has no live entry of it. Raises EMsgBaseError when the entry on the
  // file does not check, never answering an empty form for it.
  bool ReadForm(std::uint32_t BaseUID, std::string &Form);
  // FormOf: the form of Entry (of a snapshot, also one taken before a
  // compression): its own when it has one in memory, else the one the
  // index file holds at the entry's place, else (the file was written anew
  // since) the form of the live entry of its base UID as ReadForm reads it
  // (false when that is gone).
  bool FormOf(const TIndexEntry &Entry, TIndexForm &Form);
  // The stored bytes of a record (from any snapshot, also one taken before a
  // Compress); false when the message is gone or its chain does not check.
  bool ReadPayload(const TUNewBaseIdxRecord &Rec, std::string &Payload);
  // The stored bytes of several records, for readers on several threads:
  // each call reads through a handle of the base file of its own (kept for
  // the next call), so that the threads do not queue for the store's one;
  // a record the handle cannot give (a message stored after the handle was
  // opened, moved by a Compress, or a block being rewritten by an append)
  // is read as ReadPayload reads it. Read[i] is what ReadPayload would
  // answer for Recs[i].
  void ReadPayloads(const std::vector<TUNewBaseIdxRecord> &Recs, std::vector<std::string> &Payloads,
                    std::vector<char> &Read);
  // Closes the handles ReadPayloads and ReadForm keep for their next calls
  // (those in use now are closed when their call ends, or kept by it).
  void ReleaseReaders();

  // Changes the fixed fields of a live entry in place (flags, tags, colour,
  // priority, times, server UID, charset index; the base UID, offsets and
  // size stay). False when the base UID has no entry.
  bool ChangeFixedFields(std::uint32_t BaseUID, const std::function<void(TUNewBaseIdxRecord &)> &Change);
  // Appends a new entry with a new form and fixed fields for the message and
  // marks the old one superseded. False when the base UID has no entry.
  bool RewriteHeader(std::uint32_t BaseUID, const TUNewBaseIdxRecord &Fields, std::string Form);
  // Stores new bytes for a message the base already holds (the full text of
  // one that so far held its header only): appends a new chain under the
  // same base UID, then its entry: in the old entry's place when it has the
  // old one's length and a kill cannot cut its rewrite, else appended with
  // the old entry marked superseded.
  // The message keeps its base UID and its place in base order; the old
  // chain stays until Compress. False when the base UID has no entry; raises
  // when the new chain could not be written (the old message is unchanged).
  bool ReplacePayload(std::uint32_t BaseUID, std::string_view Payload, const TUNewBaseIdxRecord &Fields,
                      std::string Form);

  // Rewrites the base and index without the deleted messages (base UIDs and
  // all index fields kept) and replaces the old files.
  void Compress();

  // Keeps the form of every entry written in memory, as a base did before
  // it let them go: for tests that compare the files both ways write.
  void KeepWrittenFormsForTesting(bool Keep) { fKeepWrittenForms = Keep; }

private:
  void AcquireLock();
  void FinishOrDiscardCompress();
  void OpenAndRecover();
  // The phases of OpenAndRecover (msgbase/base_recovery.cpp), in their order.
  struct TRecovery;
  void ClearLeftovers();
  void LoadFiles(TRecovery &R);
  void DecideIndexTrust(TRecovery &R);
  void SelectLiveEntries(TRecovery &R);
  void FindHighWaterMark(TRecovery &R);
  void WalkUnindexedChains(TRecovery &R);
  void StoreRescuedChains(TRecovery &R);
  void OrderEntries(TRecovery &R);
  void WriteRecoveredIndex(TRecovery &R);
  void RaiseUIDCounter(TRecovery &R);
  // Writes a new header in front of the chains of a base whose header is
  // damaged; raises EMsgBaseError when the file holds no chain.
  void SalvageBaseHeader(const TIndexLoad &Load);
  void WriteIndexHeader();
  // Writes the index anew without its superseded entries when they take at
  // least MinBytes and one Fraction-th of the file (see above). A new index
  // that cannot be written (a full disk) leaves the old one, logged.
  void ReclaimIndex(std::int64_t MinBytes, std::int64_t Fraction);
  // EndSession under fWriteLock.
  void WritePending();
  // Called in a handler of a failed write: no more writes until the base is
  // opened again, and the failure's text goes with every refusal.
  void MarkBroken();
  // Writes the changes held for a command (BeginChanges) in file order, so
  // that entries sharing an index block are written with it once.
  void WriteHeldChanges();
  // Lets go of the forms of the entries stored inside the command just
  // ended, once its writes were handed to the system (under fWriteLock).
  void DropBatchForms();
  // Writes a live entry whose fixed fields changed: in place when a kill
  // cannot cut the rewrite, else as a superseding copy at the index's end
  // (Entry then holds its new place).
  void WriteChangedEntry(TIndexEntry &Entry);
  void Log(const std::u16string &What);
  // Position of BaseUID in fEntries, or -1 (under fStateLock).
  std::ptrdiff_t FindPos(std::uint32_t BaseUID) const;
  // Appends New to the index (which places it), then marks Old superseded,
  // in that order; CoveredTo (when not negative) moves the covered base
  // length. Flush hands both to the system.
  void AppendSuperseding(TIndexEntry Old, TIndexEntry &New, std::int64_t CoveredTo, bool Flush);
  // AppendSuperseding without writing the held changes first or flushing.
  void AppendSupersedingNow(TIndexEntry Old, TIndexEntry &New, std::int64_t CoveredTo);
  // Makes New the live entry of BaseUID in memory; snapshots taken before keep the old one.
  void PublishEntry(std::uint32_t BaseUID, const TIndexEntry &New);
  void CheckWritable() const;
  // The form of an entry of fEntries (under fWriteLock): its own, or read
  // through the writing handle of the index, which sees every write made so
  // far; raises when the entry does not check.
  TIndexForm FormNow(const TIndexEntry &Entry);
  // Makes Entry hold its form (FormNow) when it holds none.
  void GiveForm(TIndexEntry &Entry);
  // Reads the forms CreateWith needs through the writing handle.
  TIndexFormSource FormsFromIndex();
  // ReadForm under fFormReadLock.
  bool ReadFormLocked(std::uint32_t BaseUID, std::string &Form);
  // The read handle of ReadForm over index file number File (under
  // fFormReadLock); raises when it cannot be opened.
  TNewIndexFile *FormReader(std::uint64_t File);
  // Takes what Rollback goes back to (under fWriteLock).
  void MarkRollbackPoint();

  std::u16string fBaseName, fIndexName, fUIDName;
  TMakeRecordForm fMakeForm;
  int fLockFd = -1;
  int fRepairs = 0;
  bool fBroken = false;             // a write failed half-way: no more writes until reopened
  bool fReadOnly = false;           // opened without the repairs it needs (no room)
  std::u16string fReadOnlyReason;
  std::u16string fBrokenReason;     // what that write failure said
  std::atomic<std::uint32_t> fNextUID{1};
  std::uint32_t fIndexEntryCount = 0;  // entries in the index file, superseded ones too
  std::int64_t fBaseCovered = 0;       // end of the last chain that has a live entry
  std::int64_t fSupersededBytes = 0;   // bytes of the index file that no live entry holds
  std::int64_t fReclaimAfter = 0;      // after a failed ReclaimIndex: wait until that many are superseded
  std::int64_t fRetiredIndexBytes = 0; // bytes written to the index files ReclaimIndex replaced or made
  bool fSupersededHere = false;        // this store superseded entries (closing then may write the index anew)
  int fOpenSessions = 0;              // write sessions begun and not ended (under fWriteLock)
  int fChangeBatches = 0;             // BeginChanges not yet ended (under fWriteLock)
  std::map<std::int64_t, TIndexEntry> fHeldChanges;  // by entry offset, until written (under fWriteLock)
  // Where in fEntries the entries stored inside the command being run begin
  // (under fWriteLock and fStateLock; kNoBatchStores when none was).
  static constexpr std::size_t kNoBatchStores = static_cast<std::size_t>(-1);
  std::size_t fBatchStoresFrom = kNoBatchStores;
  bool fHeaderDirty = false;           // the index header on file lags behind
  bool fUIDsDirty = false;             // the UID file lags behind fNextUID
  bool fFolderSynced = false;          // the folder's entries were synced once
  bool fKeepWrittenForms = false;      // KeepWrittenFormsForTesting

  mutable std::mutex fWriteLock;    // one writer at a time (store, change, compress)
  mutable std::mutex fBaseIoLock;   // the base file's stream
  mutable std::mutex fStateLock;    // fEntries and fSnapshot
  std::recursive_mutex fCounterLock;  // the folder counters' updates (CounterLock)
  std::unique_ptr<TMsgBaseFile> fBase;
  // Handles of the base file that ReadPayloads reads through, not in use now,
  // each with the count of Compress runs when it was opened (under
  // fReadersLock); a handle of an earlier count reads a file that is gone.
  struct TReader {
    std::uint64_t Compressions = 0;
    std::unique_ptr<TMsgBaseFile> File;
  };
  std::vector<TReader> fReaders;
  std::mutex fReadersLock;
  std::atomic<std::uint64_t> fCompressions{0};  // begun, counted as they put their files in place
  std::unique_ptr<TNewIndexFile> fIndex;
  // The index file that fEntries lie in, counted up each time a new one
  // replaces it (under fStateLock, with fEntries).
  std::uint64_t fIndexFileCount = 0;
  // The read handle of ReadForm and the count of the file it reads (both
  // under fFormReadLock, which is taken before fStateLock, never after it).
  std::unique_ptr<TNewIndexFile> fFormReader;
  std::uint64_t fFormReaderFile = 0;
  std::mutex fFormReadLock;
  std::unique_ptr<TBaseUIDFile> fUIDs;
  // Where Rollback goes back to (under fWriteLock).
  struct TRollbackPoint {
    bool Valid = false;             // only stores and changes of their messages since
    std::uint32_t FirstUID = 0;     // the first base UID stored since
    std::size_t Entries = 0;        // live entries then
    std::int64_t BaseSize = 0, IndexSize = 0, IndexPadding = 0, BaseCovered = 0, SupersededBytes = 0;
    std::uint32_t IndexEntryCount = 0;
  } fRollback;
  TIndexFormBlocks fStoreForms;     // the forms of the messages stored (under fWriteLock)
  TIndexEntries fEntries;           // live entries in base order
  TMsgBaseSnapshot fSnapshot;
};
