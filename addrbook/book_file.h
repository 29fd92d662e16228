#pragma once
// The address book file (TBookFile): a book's contacts, groups, settings
// record and synchronisation history in one file enciphered by the store's
// cipher stream. The plain layout is a 68-byte header, a table of 13-byte
// slots (one per entry: ID, change ID, record offset, kind) and a data area
// of records, each a 28-byte header with a CRC and a reserved room. Whole-book
// writes and slot-table growth go to a file beside the book that is flushed,
// locked and renamed over it, so a crash leaves the old or the new book (and
// the new file, which the next open or whole write removes).
// Every change opens the file under an advisory lock (writers exclusive,
// readers shared), first takes over what other processes wrote since, writes
// its record, slot and header, and closes the file.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "addrbook/book_file_side.h"
#include "foundation/streams.h"

class TAddressBook;

namespace addrbook {

constexpr std::uint32_t kBookSign = 0x19988991u, kRecordSign = 0x19744791u;
constexpr std::int32_t kHeaderSize = 68, kSlotSize = 13, kRecordHeaderSize = 28, kLargeValueMark = -1974;

struct RAddrHeader {
  std::uint32_t Sign = kBookSign;
  std::int32_t Size = kHeaderSize, NextID = 1, LastChange = 0, Count = 0, Capacity = 0;
};

struct RAddrSector {
  std::uint32_t ID = 0;
  std::int32_t ChangeID = 0, DataPtr = 0;
  std::uint8_t XType = 0;
};

}  // namespace addrbook

// One version of a book file: the file itself, its length and the times
// of its last change, as its descriptor showed them under its lock.
struct TBookFileVersion {
  std::uint64_t Dev = 0, Ino = 0;
  std::int64_t Size = -1, MTimeNs = 0, CTimeNs = 0;
  bool operator==(const TBookFileVersion &) const = default;
};

class TBookFile : public TBookFileSide {
public:
  // How often and how long OpenBookFile waits for a lock another process holds.
  static constexpr int kOpenAttempts = 11;

  bool UpdateChanges(TAddressBook &Book, TAddrBookUpdate Options) override;
  bool AppendEntry(TAddressBook &Book, TBookEntry &Entry) override;
  void RewriteEntry(TAddressBook &Book, TBookEntry &Entry) override;
  void MarkSectorDeleted(TAddressBook &Book, TBookEntry &Entry) override;
  std::int64_t StoreLargeValue(TAddressBook &Book, const std::string &Data) override;
  std::optional<std::string> ReadLargeValue(TAddressBook &Book, std::int64_t Pos) override;
  void WriteWholeBook(TAddressBook &Book) override;
  void CloseFile(TAddressBook &Book) override;

  // Replaces the book's contents with the file's (deciphered) and gives the
  // book this file side. A missing file leaves an empty read-only book; a
  // file whose header cannot be read is reported once (ReportDamagedFile)
  // and opens read-only with what LoadFromCorruptedFile finds. Answers the
  // number of records skipped as bad.
  static int LoadFromFile(TAddressBook &Book, const std::u16string &FileName, bool LoadDeleted = false);
  // The same over the plain layout in memory (the book keeps its file side).
  static int LoadFromBytes(TAddressBook &Book, const std::uint8_t *Data, std::size_t Size, bool LoadDeleted = false);
  // Rebuilds a book from a damaged file: its bytes are scanned for intact
  // records (the header and slot table are not read), the newest copy of
  // each entry kept, and the counters set past the highest ID and change ID
  // found. Photos, certificates and vCards found come along in memory.
  // Answers the number of entries found. LoadFromFile does the same,
  // read-only, for a file whose header cannot be read.
  static int LoadFromCorruptedFile(TAddressBook &Book, const std::u16string &FileName, bool LoadDeleted = false);
  static int LoadFromCorruptedBytes(TAddressBook &Book, const std::uint8_t *Data, std::size_t Size,
                                    bool LoadDeleted = false);
  // Writes the whole book with its photos, certificates and vCards as the
  // file (through a file renamed over it) and makes it the book's file.
  // What other programs wrote into the book's file since is taken over
  // first; a save that fails leaves the book with its old file.
  static void SaveToFile(TAddressBook &Book, const std::u16string &FileName);
  // The whole book in the plain layout; with CarryValues each contact's large
  // values (read from the current file when not in memory) go with it, and
  // a contact whose values move gets a new change ID, so that other programs
  // with the book open read its record again.
  static void SaveToStream(TAddressBook &Book, TStream &Stream, bool CarryValues);

  // The deciphered file read under its shared lock, with the version read
  // when asked; false when it cannot be opened.
  static bool ReadFileLocked(const std::u16string &FileName, TMemoryStream &All,
                             TBookFileVersion *Version = nullptr);
  // Under the existing file's writer lock: reads it deciphered and lets Make
  // write the new plain bytes into New, a file that, when Make answers true,
  // is renamed over it (BeforeRename as with ReplaceFile); the lock is held
  // until the rename. Known, read before as KnownVersion, stands for the
  // file when the file is still that version with the same header. False
  // when the file cannot be opened or Make declines (then the new file is
  // removed); raises when it cannot be written.
  static bool RewriteFileLocked(const std::u16string &FileName,
                                const std::function<bool(const TMemoryStream &Old, TStream &New)> &Make,
                                const std::function<void()> &BeforeRename, const TMemoryStream *Known = nullptr,
                                const TBookFileVersion *KnownVersion = nullptr);

  const addrbook::RAddrHeader &Header() const { return fHeader; }

private:
  bool OpenBookFile(TAddressBook &Book, bool Write);
  // The deciphered file under a shared lock; false when it cannot be opened.
  bool ReadWholeFile(TAddressBook &Book, TMemoryStream &All, TBookFileVersion *Version = nullptr);
  // The version of the open file.
  TBookFileVersion OpenVersion() const;
  // Binds the book to a new file side, empties it, reads the file and lets
  // Parse fill the book from its bytes; answers what Parse answers.
  static int LoadWith(TAddressBook &Book, const std::u16string &FileName,
                      const std::function<int(TMemoryStream &)> &Parse);
  bool ReadBookHeader(TAddressBook &Book, TAddrBookUpdate Options);
  void MergeFileChanges(TAddressBook &Book, bool DropVanished);
  bool ReadSlots(std::vector<addrbook::RAddrSector> &Slots);
  bool ReadSlot(int Index, addrbook::RAddrSector &Slot);
  void WriteSlot(int Index, const addrbook::RAddrSector &Slot);
  void WriteHeaderStart();
  // Room for one more slot; false when the table cannot grow.
  bool EnsureSectorCapacity(TAddressBook &Book);
  // Inside a write session: when the file's header is not the one this
  // session holds, takes it and what it points at into the book (keeping the
  // book's counters when they are ahead). False when the header cannot be read.
  bool TakeOverFileChanges(TAddressBook &Book);
  // Inside a write session over a file whose header cannot be read: the
  // contacts that a scan of its records finds past the book's identifiers
  // (other programs' additions) join the book, their large values in memory.
  void SalvageNewContacts(TAddressBook &Book);
  int FindSlot(TBookEntry &Entry);
  // Writes Stream's plain bytes as the book file through a locked file
  // renamed over it, which stays open as the book's file. BeforeRename runs
  // once the new file is on disk, just before it takes the book's name.
  void ReplaceFile(TAddressBook &Book, TMemoryStream &Plain, const std::function<void()> &BeforeRename = {});
  // The same with Write writing the plain bytes from the file's start; when
  // it answers false the new file is removed, the book's file stays as it
  // was and this answers false.
  bool ReplaceFileWith(TAddressBook &Book, const std::function<bool(TStream &)> &Write,
                       const std::function<void()> &BeforeRename);
  void ReleaseFile();

  std::unique_ptr<TStream> fStream;  // the open file through the cipher stream
  int fFd = -1;                      // its descriptor, which holds the lock
  bool fWriting = false;             // the lock held is the writers' (exclusive) one
  addrbook::RAddrHeader fHeader;
  std::int64_t fDataOffset = 0;
};
