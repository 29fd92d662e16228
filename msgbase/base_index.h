#pragma once
// The new index file of a folder: a 64-byte header (generation of the base it
// describes, base bytes covered, entry count), then entries appended one per
// store or record rewrite: {magic, entry size, 64-byte TUNewBaseIdxRecord,
// form length, the record's stream form, CRC-32 of all before it}.
//
// Header layout: {"PLMINDX1", u32 version 1, u32 header size 64, u64
// generation, u64 base bytes covered, u32 entry count, u32 "UIDM", u32
// next-UID mark, u32 CRC-32 of bytes 0..43, 16 zero bytes}. A header whose
// bytes 36..63 are zero was written before the mark and its CRC existed and
// is read without them.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/base_idx_record.h"
#include "msgbase/store_file.h"

class TSharedFormRoom;

constexpr std::int64_t kIndexHeaderSize = 64;
// Magic, entry size, record, form length and CRC around the form.
constexpr std::int64_t kIndexEntryOverhead = 8 + TUNewBaseIdxRecord::kSize + 4 + 4;
// Where an entry's form begins, counted from the entry's start: after the
// magic, the entry size, the record and the form length.
constexpr std::int64_t kIndexFormOffsetInEntry = 8 + TUNewBaseIdxRecord::kSize + 4;
// No record form is larger; a larger length read from a file is damage.
constexpr std::int64_t kMaxRecordFormSize = 16 * 1024 * 1024;

// A record's stream form as the base keeps it: a view of bytes kept alive
// by its owner, which for the forms of an index load is one set of blocks
// for all of them (no allocation of its own for each).
using TIndexForm = std::shared_ptr<const std::string_view>;

// A form with bytes of its own.
TIndexForm MakeIndexForm(std::string Bytes = {});

// The forms of stores, one after another in blocks that never move: a form
// costs its bytes and a view, not an allocation and an owner of its own. A
// block lives while any of its forms does. One thread at a time adds.
class TIndexFormBlocks {
public:
  TIndexForm Add(std::string Bytes);
  // The room a form Add made lies in (nullptr for any other form): a record
  // that reads the form keeps a use of the room, no owner of its own.
  static TSharedFormRoom *RoomOf(const TIndexForm &Form);

private:
  struct TBlock;
  std::shared_ptr<TBlock> fBlock;  // the block being filled
};

// One entry of the index as the base keeps it in memory. Where the entry
// begins in the index file is not kept beside the record: the record's
// FileOffset, of the form, is always that place plus the bytes before the
// form (0 for both while the entry is in no file), and a base keeps many.
struct TIndexEntry {
  TUNewBaseIdxRecord Rec;
  // The record's stream form, or null once the base let it go: an entry
  // written to the index file and handed to the system has its form there,
  // and the base reads it back from the file when it is needed.
  // An entry in a file whose Form is null is such an entry (FormDropped);
  // one in no file yet with a null Form has an empty form.
  TIndexForm Form;

  // Where the entry begins in the index file (0 while it is in none).
  std::int64_t EntryOffset() const { return Rec.FileOffset ? Rec.FileOffset - kIndexFormOffsetInEntry : 0; }
  // Places the entry at Offset of the index file (its form's offset with it).
  void SetEntryOffset(std::int64_t Offset) { Rec.FileOffset = Offset + kIndexFormOffsetInEntry; }

  // The entry's size in the file, which its form gives: an entry whose
  // form was let go must have it read back first (raises otherwise, rather
  // than answer a size that is not the entry's).
  std::int64_t EntrySize() const {
    if (FormDropped()) throw EMsgBaseError("The size of an index entry whose form is not in memory");
    return kIndexEntryOverhead + static_cast<std::int64_t>(Form ? Form->size() : 0);
  }
  // True when the form must be read from the index file.
  bool FormDropped() const { return !Form && Rec.FileOffset != 0; }
  // Lets the form go: only for an entry whose bytes the index file holds
  // and the system has.
  void DropForm() { Form.reset(); }
};

struct TIndexHeader {
  std::uint64_t Generation = 0;
  std::uint64_t BaseCovered = 0;
  std::uint32_t EntryCount = 0;
  std::uint32_t NextUID = 0;  // every base UID below it was handed out (0: no mark)
};

// Room for many entries, mapped apart from the heap once it is large: it
// goes back to the system as soon as it is let go, and room that no entry
// reached was never made resident. Smaller room comes from the heap.
void *MapEntryRoom(std::size_t Bytes);
void UnmapEntryRoom(void *P, std::size_t Bytes);
// Gives the pages of [P + From, P + Bytes) of room MapEntryRoom(Bytes) made
// back to the system (they read as zero again); no entry may live there.
void DiscardEntryRoom(void *P, std::size_t Bytes, std::size_t From);

template <class T>
struct TEntryRoomAllocator {
  using value_type = T;
  TEntryRoomAllocator() = default;
  template <class U>
  TEntryRoomAllocator(const TEntryRoomAllocator<U> &) {}
  T *allocate(std::size_t N) { return static_cast<T *>(MapEntryRoom(N * sizeof(T))); }
  void deallocate(T *P, std::size_t N) { UnmapEntryRoom(P, N * sizeof(T)); }
  template <class U>
  bool operator==(const TEntryRoomAllocator<U> &) const {
    return true;
  }
};

// Entries as an index load and a base's repair hold them.
using TIndexEntryList = std::vector<TIndexEntry, TEntryRoomAllocator<TIndexEntry>>;

// What reading an index file found.
struct TIndexLoad {
  // The header is sound. When it is not, the entries are still read: each
  // holds its own CRC, and the base checks them against its chains.
  bool HeaderOk = false;
  TIndexHeader Header;
  TIndexEntryList Entries;  // every sound entry in file order, superseded ones too
  std::int64_t GoodEnd = kIndexHeaderSize;  // end of the last sound entry
  int BadEntries = 0;                // entries with a wrong CRC or form length, and stretches skipped
  // Framed entries whose CRC is wrong (a fixed-part rewrite cut short leaves
  // one): kept aside for the base to check against its chains.
  TIndexEntryList Suspect;
  // Some bytes between entries made no entry; reading went on at the next
  // sound one, or the file ended first.
  bool Unframed = false;
};

// Gives the form of an entry that has none in memory (FormDropped), read
// from the file it lies in; raises when it cannot.
using TIndexFormSource = std::function<void(const TIndexEntry &Entry, std::string &Form)>;

class TNewIndexFile {
public:
  // Opens the index file, creating an empty one when missing.
  explicit TNewIndexFile(const std::u16string &FileName);
  // Opens an existing index file only to read entries from it (ReadForm)
  // while another handle writes it; raises when it cannot be opened.
  static std::unique_ptr<TNewIndexFile> OpenForReading(const std::u16string &FileName);
  // Creates (replacing) an index file of Generation that holds Entries; sets
  // their offsets and CRCs. NextUID goes into the header's mark. The forms
  // of entries that have none in memory come from Forms, one at a time, and
  // are not kept. The file is synced to the disk.
  static std::unique_ptr<TNewIndexFile> CreateWith(const std::u16string &FileName, std::uint64_t Generation,
                                                   std::span<TIndexEntry> Entries, std::uint32_t NextUID = 0,
                                                   const TIndexFormSource &Forms = nullptr);
  // Reads the form of Entry from its place in this file (its frame, then
  // the entry, which a small entry has in one block of the file): true
  // when the bytes there frame an entry whose CRC holds and whose record has Entry's base UID (its other fixed
  // fields may be older on the file than in memory). Fresh first forgets
  // what the handle knows of the file (its length, a cached block): for a
  // handle that reads while another one writes.
  bool ReadForm(const TIndexEntry &Entry, std::string &Form, bool Fresh = false);

  const std::u16string &FileName() const { return fFile->FileName(); }
  std::int64_t Size() const { return fSize; }

  // Reads the whole file once, front to back, checking every entry. A
  // damaged entry or stretch is skipped; reading goes on at the next entry
  // whose frame and CRC hold.
  TIndexLoad Load();
  // Reads the file as Load does, but hands each framed entry to Visit (its
  // form bytes live only during the call; Sound tells whether its CRC holds)
  // and keeps none of them: Entries and Suspect of the answer stay empty.
  using TIndexVisit = std::function<void(const TIndexEntry &Entry, std::string_view Form, bool Sound)>;
  TIndexLoad Scan(const TIndexVisit &Visit);
  void WriteHeader(const TIndexHeader &Header);
  // Appends the entry at the end of the file, after zero bytes up to the next
  // block where it would lie across two blocks; sets its offsets and CRC.
  void AppendEntry(TIndexEntry &Entry);
  // Rewrites an entry already in the file with bytes of the same length (its
  // fixed part changed, or a new form too) and its CRC, writing the entry
  // whole in one run.
  void RewriteFixedPart(const TIndexEntry &Entry);
  // Ends the file at Size, which Size() answered before, with PaddingBytes()
  // then Padding: the entries appended since are gone.
  void CutBack(std::int64_t Size, std::int64_t Padding);
  // True when a rewrite of the entry in place is taken whole or not at all by
  // a kill (the entry lies in one block of the file); a rewrite of an entry
  // across two blocks can be cut between them and leave an entry whose CRC
  // agrees with neither its old nor its new bytes.
  bool RewritesWhole(const TIndexEntry &Entry) const {
    return fFile->WritesWhole(Entry.EntryOffset(), Entry.EntrySize());
  }
  // Hands every change to the system (survives the end of the process).
  void Flush() { fFile->Flush(); }
  void Sync() { fFile->Sync(); }
  std::int64_t BytesWritten() const { return fFile->BytesWritten(); }
  // The zero bytes between entries that keep each entry inside one of the
  // blocks the system writes whole (read by Load or written since).
  std::int64_t PaddingBytes() const { return fPadding; }
  // The descriptor of the file underneath.
  int Handle() const { return fFile->Handle(); }

private:
  explicit TNewIndexFile(std::unique_ptr<TStoreFile> File);
  // Load (Visit nil) or Scan.
  TIndexLoad Read(const TIndexVisit *Visit);

  // Where an entry of Size bytes that would start at At goes: at the next
  // block's start when it would cross into it and is small beside a block.
  std::int64_t PlaceOf(std::int64_t At, std::int64_t Size) const;

  std::unique_ptr<TStoreFile> fFile;
  std::int64_t fSize = 0;
  std::int64_t fPadding = 0;
};

// The bytes of an entry at Offset (sets the entry's offsets and CRC).
std::string EncodeIndexEntry(TIndexEntry &Entry, std::int64_t Offset);
