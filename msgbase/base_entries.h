#pragma once
// The live entries of a base in base order, kept in chunks shared between
// the base and its snapshots: taking a snapshot copies only the chunk list,
// a change copies the one chunk it touches while a snapshot holds it, and
// an append copies nothing.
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

  std::size_t size() const { return fSize; }
  bool empty() const { return fSize == 0; }
  const TIndexEntry &operator[](std::size_t I) const { return (*fChunks[I / kChunkSize])[I % kChunkSize]; }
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
  using TChunk = std::vector<TIndexEntry>;
  // Makes chunk C the table's own (copied when a snapshot shares it).
  TChunk &Own(std::size_t C);

  std::vector<std::shared_ptr<TChunk>> fChunks;
  std::size_t fSize = 0;
};
