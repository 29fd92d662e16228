#include "msgbase/base_entries.h"

#include <atomic>

TIndexEntries::TIndexEntries(std::vector<TIndexEntry> &&Entries) {
  for (auto &e : Entries) push_back(std::move(e));
  Entries.clear();
}

TIndexEntries::TChunk &TIndexEntries::Own(std::size_t C) {
  // Copies of the chunk list are only made under the base's state lock, so a
  // count of one means no snapshot can reach this chunk.
  if (fChunks[C].use_count() > 1) {
    auto copy = std::make_shared<TChunk>();
    copy->reserve(kChunkSize);
    *copy = *fChunks[C];
    fChunks[C] = std::move(copy);
  } else {
    // The last snapshot that held the chunk may just have been dropped on
    // another thread: its reads come before the writes here.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *fChunks[C];
}

TIndexEntry &TIndexEntries::Mutable(std::size_t I) { return Own(I / kChunkSize)[I % kChunkSize]; }

void TIndexEntries::push_back(TIndexEntry Entry) {
  if (fSize % kChunkSize == 0) {
    fChunks.push_back(std::make_shared<TChunk>());
    fChunks.back()->reserve(kChunkSize);
  }
  // An append goes into the last chunk even while a snapshot shares it: its
  // room is reserved whole, so nothing a snapshot reads moves, and a snapshot
  // reads only the entries it counted when it was taken.
  TChunk &last = *fChunks.back();
  if (last.size() == last.capacity()) {
    Own(fChunks.size() - 1).push_back(std::move(Entry));
  } else {
    last.push_back(std::move(Entry));
  }
  ++fSize;
}
