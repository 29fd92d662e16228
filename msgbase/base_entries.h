#pragma once
// The live entries of a base in base order, kept in chunks shared between
// the base and its snapshots. The chunk list is shared too: taking a
// snapshot copies nothing but a pointer and two counts, an append copies
// nothing (a new chunk goes into the list's free room, which no snapshot
// reads; a full list is copied into one twice its room), and a change
// copies the list and the one chunk it touches while a snapshot holds them.
// Not thread-safe by itself; the base changes it under its state lock.

#include <cstddef>
#include <memory>
#include <vector>

#include "msgbase/base_index.h"

class TIndexEntries {
public:
  static constexpr std::size_t kChunkSize = 1024;

  TIndexEntries() = default;
  explicit TIndexEntries(std::vector<TIndexEntry> &&Entries);
  // Takes the entries of a load chunk by chunk from its end, giving the
  // load's room back as it goes: the two are never both whole.
  explicit TIndexEntries(TIndexEntryList &&Entries);

  std::size_t size() const { return fSize; }
  bool empty() const { return fSize == 0; }
  const TIndexEntry &operator[](std::size_t I) const {
    return (*fList->Slots[I / kChunkSize])[I % kChunkSize];
  }
  const TIndexEntry &back() const { return (*this)[fSize - 1]; }
  // The entry to change in place; its chunk is copied first when shared.
  TIndexEntry &Mutable(std::size_t I);
  void push_back(TIndexEntry Entry);

  class const_iterator {
  public:
    const_iterator(const TIndexEntries *Table, std::size_t I) : fTable(Table), fI(I) {}
    const TIndexEntry &operator*() const { return (*fTable)[fI]; }
    const TIndexEntry *operator->() const { return &(*fTable)[fI]; }
    const_iterator &operator++() {
      ++fI;
      return *this;
    }
    bool operator==(const const_iterator &O) const { return fI == O.fI; }
    bool operator!=(const const_iterator &O) const { return fI != O.fI; }

  private:
    const TIndexEntries *fTable;
    std::size_t fI;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, fSize}; }

private:
  using TChunk = std::vector<TIndexEntry, TEntryRoomAllocator<TIndexEntry>>;
  // Room for Capacity chunks, of which the table and its snapshots use the
  // first ones they count; the slots after them are written only by the
  // table, which alone reaches past its own count.
  struct TChunkList {
    explicit TChunkList(std::size_t Room)
        : Capacity(Room), Slots(std::make_unique<std::shared_ptr<TChunk>[]>(Room)) {}
    std::size_t Capacity;
    std::unique_ptr<std::shared_ptr<TChunk>[]> Slots;
  };
  // Makes the chunk list the table's own (copied, with Room slots, when a
  // snapshot shares it or Room is more than it has).
  void OwnList(std::size_t Room);
  // Makes chunk C the table's own (copied when a snapshot shares it).
  TChunk &Own(std::size_t C);

  std::shared_ptr<TChunkList> fList;
  std::size_t fChunks = 0;  // chunks in use
  std::size_t fSize = 0;
};
