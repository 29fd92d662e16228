#include "msgbase/base_entries.h"

#include <algorithm>
#include <atomic>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define PELLAM_LEAK_ROOTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define PELLAM_LEAK_ROOTS 1
#endif
#endif
#ifdef PELLAM_LEAK_ROOTS
#include <sanitizer/lsan_interface.h>
#endif

// A chunk of entries fills whole pages and no more.
static_assert(sizeof(void *) != 8 || sizeof(TIndexEntry) * TIndexEntries::kChunkSize % 4096 == 0);
static_assert(sizeof(void *) != 8 || sizeof(TIndexEntry) <= 80);

namespace {
// Smaller room (a chunk copied by hand, a test's) comes from the heap.
constexpr std::size_t kMappedRoomFrom = 32 * 1024;
}  // namespace

void *MapEntryRoom(std::size_t Bytes) {
  if (Bytes < kMappedRoomFrom) return ::operator new(Bytes);
  void *p = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef PELLAM_LEAK_ROOTS
  // The entries hold their forms' owners, which live in the heap: the leak
  // checker looks for pointers to them here too.
  __lsan_register_root_region(p, Bytes);
#endif
  return p;
}

void DiscardEntryRoom(void *P, std::size_t Bytes, std::size_t From) {
  if (!P || Bytes < kMappedRoomFrom) return;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t from = (From + page - 1) / page * page;
  if (from >= Bytes) return;
  // The room's start is a page's (it was mapped): from there whole pages go.
  madvise(static_cast<char *>(P) + from, Bytes - from, MADV_DONTNEED);
}

void UnmapEntryRoom(void *P, std::size_t Bytes) {
  if (!P) return;
  if (Bytes < kMappedRoomFrom) {
    ::operator delete(P);
    return;
  }
#ifdef PELLAM_LEAK_ROOTS
  __lsan_unregister_root_region(P, Bytes);
#endif
  munmap(P, Bytes);
}

TIndexEntries::TIndexEntries(std::vector<TIndexEntry> &&Entries) {
  OwnList(std::max<std::size_t>(8, (Entries.size() + kChunkSize - 1) / kChunkSize));
  for (auto &e : Entries) push_back(std::move(e));
  Entries.clear();
}

TIndexEntries::TIndexEntries(TIndexEntryList &&Entries) {
  const std::size_t n = Entries.size();
  const std::size_t chunks = (n + kChunkSize - 1) / kChunkSize;
  OwnList(std::max<std::size_t>(8, chunks));
  for (std::size_t c = 0; c < chunks; ++c) {
    auto chunk = std::make_shared<TChunk>();
    chunk->reserve(kChunkSize);
    fList->Slots[c] = std::move(chunk);
  }
  fChunks = chunks;
  fSize = n;
  for (std::size_t c = chunks; c-- > 0;) {
    const std::size_t from = c * kChunkSize;
    TChunk &chunk = *fList->Slots[c];
    for (std::size_t i = from; i < Entries.size(); ++i) chunk.push_back(std::move(Entries[i]));
    Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(from), Entries.end());
    DiscardEntryRoom(Entries.data(), Entries.capacity() * sizeof(TIndexEntry), from * sizeof(TIndexEntry));
  }
  Entries.clear();
}

void TIndexEntries::OwnList(std::size_t Room) {
  // Copies of the table are only made under the base's state lock, so a
  // count of one means no snapshot can reach the list.
  if (fList && fList.use_count() == 1 && Room <= fList->Capacity) {
    // The last snapshot that held the list may just have been dropped on
    // another thread: its reads come before the writes here.
    std::atomic_thread_fence(std::memory_order_acquire);
    return;
  }
  auto copy = std::make_shared<TChunkList>(std::max(Room, fList ? fList->Capacity : std::size_t{0}));
  for (std::size_t c = 0; c < fChunks; ++c) copy->Slots[c] = fList->Slots[c];
  fList = std::move(copy);
}

TIndexEntries::TChunk &TIndexEntries::Own(std::size_t C) {
  // A snapshot reaches its chunks through the list: the list is made the
  // table's own first, and then the chunk's count tells whether an older
  // list (a snapshot's) holds it too.
  OwnList(fList->Capacity);
  std::shared_ptr<TChunk> &slot = fList->Slots[C];
  if (slot.use_count() > 1) {
    auto copy = std::make_shared<TChunk>();
    copy->reserve(kChunkSize);
    *copy = *slot;
    slot = std::move(copy);
  } else {
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *slot;
}

TIndexEntry &TIndexEntries::Mutable(std::size_t I) { return Own(I / kChunkSize)[I % kChunkSize]; }

void TIndexEntries::push_back(TIndexEntry Entry) {
  if (fSize % kChunkSize == 0) {
    // A new chunk goes into the list's free room even while a snapshot
    // shares the list: a snapshot reads only the chunks it counted.
    if (!fList || fChunks == fList->Capacity) OwnList(fList ? 2 * fList->Capacity : 8);
    auto chunk = std::make_shared<TChunk>();
    chunk->reserve(kChunkSize);
    fList->Slots[fChunks++] = std::move(chunk);
  }
  // An append goes into the last chunk even while a snapshot shares it: its
  // room is reserved whole, so nothing a snapshot reads moves, and a snapshot
  // reads only the entries it counted when it was taken.
  TChunk &last = *fList->Slots[fChunks - 1];
  if (last.size() == last.capacity()) {
    Own(fChunks - 1).push_back(std::move(Entry));
  } else {
    last.push_back(std::move(Entry));
  }
  ++fSize;
}
