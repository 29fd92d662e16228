#pragma once
// The address book file (TBookFile): a book's contacts, groups, settings
// record and synchronisation history in one file enciphered by the store's
// cipher stream. The plain layout is a 68-byte header, a table of 13-byte
// slots (one per entry: ID, change ID, record offset, kind) and a data area
// of records, each a 28-byte header with a CRC and a reserved room. Whole-book
// writes and slot-table growth go to a file beside the book that is flushed,
// locked and renamed over it, so a crash leaves the old or the new book.
// Every change opens the file under an advisory lock (writers exclusive,
// readers shared), first takes over what other processes wrote since, writes
// its record, slot and header, and closes the file.

#include <cstdint>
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

class TBookFile : public TBookFileSide {
public:
  // How often and how long OpenBookFile waits for a lock another process holds.
  static constexpr int kOpenAttempts = 11;

  bool UpdateChanges(TAddressBook &Book, TAddrBookUpdate Options) override;
  void AppendEntry(TAddressBook &Book, TBookEntry &Entry) override;
  void RewriteEntry(TAddressBook &Book, TBookEntry &Entry) override;
  void MarkSectorDeleted(TAddressBook &Book, TBookEntry &Entry) override;
  std::int64_t StoreLargeValue(TAddressBook &Book, const std::string &Data) override;
  std::optional<std::string> ReadLargeValue(TAddressBook &Book, std::int64_t Pos) override;
  void WriteWholeBook(TAddressBook &Book) override;
  void CloseFile(TAddressBook &Book) override;

  // Replaces the book's contents with the file's (deciphered) and gives the
  // book this file side. A missing file or a bad signature leaves an empty
  // read-only book; answers the number of records skipped as bad.
  static int LoadFromFile(TAddressBook &Book, const std::u16string &FileName, bool LoadDeleted = false);
  // The same over the plain layout in memory (the book keeps its file side).
  static int LoadFromBytes(TAddressBook &Book, const std::uint8_t *Data, std::size_t Size, bool LoadDeleted = false);
  // Writes the whole book with its photos, certificates and vCards as the
  // file (through a file renamed over it) and makes it the book's file.
  static void SaveToFile(TAddressBook &Book, const std::u16string &FileName);
  // The whole book in the plain layout; with CarryValues each contact's large
  // values (read from the current file when not in memory) go with it.
  static void SaveToStream(TAddressBook &Book, TStream &Stream, bool CarryValues);

  const addrbook::RAddrHeader &Header() const { return fHeader; }

private:
  bool OpenBookFile(TAddressBook &Book, bool Write);
  bool ReadBookHeader(TAddressBook &Book, TAddrBookUpdate Options);
  void MergeFileChanges(TAddressBook &Book, bool DropVanished);
  bool ReadSlots(std::vector<addrbook::RAddrSector> &Slots);
  bool ReadSlot(int Index, addrbook::RAddrSector &Slot);
  void WriteSlot(int Index, const addrbook::RAddrSector &Slot);
  void WriteHeaderStart();
  // Room for one more slot; false when the table cannot grow.
  bool EnsureSectorCapacity(TAddressBook &Book);
  int FindSlot(TBookEntry &Entry);
  // Writes Stream's plain bytes as the book file through a locked file
  // renamed over it, which stays open as the book's file.
  void ReplaceFile(TAddressBook &Book, TMemoryStream &Plain);
  void ReleaseFile();

  std::unique_ptr<TStream> fStream;  // the open file through the cipher stream
  int fFd = -1;                      // its descriptor, which holds the lock
  addrbook::RAddrHeader fHeader;
  std::int64_t fDataOffset = 0;
};
