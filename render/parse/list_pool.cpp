#include "render/parse/list_pool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace render {

[[noreturn]] void ListPositionFault(int ListIdx, int Idx, int Count) {
  std::fprintf(stderr, "list pool: position %d of list %d (count %d) is out of bounds\n", Idx, ListIdx, Count);
  std::abort();
}

namespace {
std::size_t PageCells() {
  static const std::size_t Cells = static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) / sizeof(TUniCell);
  return Cells;
}

// Reserves address space for at least Cells cells (more when it can: up to
// the 2^31 cells the index can name), none of it usable yet.
TUniCell *Reserve(std::size_t Cells, std::size_t &Reserved) {
  for (std::size_t Try = std::size_t{1} << 31; Try >= Cells && Try >= (std::size_t{1} << 20); Try /= 2) {
    void *P = mmap(nullptr, Try * sizeof(TUniCell), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (P != MAP_FAILED) {
      Reserved = Try;
      return static_cast<TUniCell *>(P);
    }
  }
  throw std::bad_alloc();
}
}  // namespace

TCellArray::~TCellArray() {
  if (fBase) munmap(fBase, fReserved * sizeof(TUniCell));
}

void TCellArray::Grow(std::size_t N) {
  if (N <= fSize) return;
  if (N > fReserved) {
    // Only when the address space is short: a larger reservation, copied once.
    std::size_t Reserved = 0;
    TUniCell *Base = Reserve(std::max(N, 2 * fReserved), Reserved);
    if (mprotect(Base, fCommitted * sizeof(TUniCell), PROT_READ | PROT_WRITE) != 0) {
      munmap(Base, Reserved * sizeof(TUniCell));
      throw std::bad_alloc();
    }
    if (fBase) {
      std::memcpy(Base, fBase, fSize * sizeof(TUniCell));
      munmap(fBase, fReserved * sizeof(TUniCell));
    }
    fBase = Base;
    fReserved = Reserved;
  }
  if (N > fCommitted) {
    // Fresh pages read as 0 and are only touched as the pool grows into them.
    const std::size_t Page = PageCells();
    const std::size_t To = std::min(fReserved, (N + Page - 1) / Page * Page);
    if (mprotect(fBase + fCommitted, (To - fCommitted) * sizeof(TUniCell), PROT_READ | PROT_WRITE) != 0)
      throw std::bad_alloc();
    fCommitted = To;
  }
  fSize = N;
}

TUniList::TUniList() {
  fData.Grow(262144);
  fIndex.assign(65536, TULIndexRecord{});
  fFreeData.fill(-1);
  fZeroList = NewList();
}

int TUniList::RequestBlock(int Power) {
  if (Power < 1 || Power > 32) return -1;
  const std::int64_t Size = std::int64_t{1} << Power;
  fDataUsed += Size;
  if (fFreeData[Power] >= 0) {
    const int B = fFreeData[Power];
    fFreeData[Power] = static_cast<int>(fData[B]);
    fDataFree -= Size;
    return B;
  }
  if (Power < 33 && fFreeData[Power + 1] >= 0) {
    const int B = fFreeData[Power + 1];
    fFreeData[Power + 1] = static_cast<int>(fData[B]);
    const std::int64_t Half = B + Size;
    fData[Half] = -1;
    fFreeData[Power] = static_cast<int>(Half);
    fDataFree -= Size;
    return B;
  }
  if (static_cast<std::int64_t>(fData.size()) < fTopData + Size)
    fData.Grow(fData.size() + static_cast<std::size_t>(std::max(fGrowDataBy, Size)));
  const std::int64_t B = fTopData;
  fTopData += Size;
  return static_cast<int>(B);
}

void TUniList::FreeBlock(int Start, int Power) {
  fData[Start] = fFreeData[Power];
  fFreeData[Power] = Start;
  fDataFree += std::int64_t{1} << Power;
}

void TUniList::CheckCompress() {
  // Past the limit only when about half the pool is free: a
  // compaction walks the whole pool, and a large one would otherwise be
  // walked again for every limit's worth of cells freed.
  if (fDataFree >= fDataUsed || (fDataFree > fCompressLimit && fDataFree * 2 > fDataUsed)) Compress();
}

int TUniList::NewList() {
  ++fNewCount;
  int Idx;
  if (fFreeIdx >= 0) {
    Idx = fFreeIdx;
    fFreeIdx = fIndex[Idx].Start;
  } else {
    if (fTopIndex >= static_cast<int>(fIndex.size())) fIndex.resize(fIndex.size() + fGrowIndexBy);
    Idx = fTopIndex++;
  }
  TULIndexRecord &R = fIndex[Idx];
  R.Start = RequestBlock(3);
  R.Count = 0;
  R.Capacity = 3;
  return Idx;
}

void TUniList::DeleteList(int ListIdx) {
  if (ListIdx <= 0 || ListIdx >= fTopIndex || fIndex[ListIdx].Count < 0) return;
  ++fDelCount;
  TULIndexRecord &R = fIndex[ListIdx];
  FreeBlock(R.Start, R.Capacity);
  R.Count = -1;
  R.Capacity = -1;
  R.Start = fFreeIdx;
  fFreeIdx = ListIdx;
  CheckCompress();
}

void TUniList::DeleteListClear(int &ListIdx) {
  DeleteList(ListIdx);
  ListIdx = 0;
}

int TUniList::Add(int ListIdx, TUniCell Value) {
  Live(ListIdx);
  TULIndexRecord *R = &fIndex[ListIdx];
  if (R->Count == (1 << R->Capacity)) {
    const int Old = R->Start, OldPower = R->Capacity;
    const int B = RequestBlock(OldPower + 1);
    R = &fIndex[ListIdx];
    std::memmove(&fData[B], &fData[Old], sizeof(TUniCell) * static_cast<std::size_t>(R->Count));
    R->Start = B;
    R->Capacity = OldPower + 1;
    FreeBlock(Old, OldPower);
    CheckCompress();
    R = &fIndex[ListIdx];
  }
  fData[static_cast<std::size_t>(R->Start) + R->Count] = Value;
  return R->Count++;
}

int TUniList::Insert(int ListIdx, int Idx, TUniCell Value) {
  const int P = Add(ListIdx, Value);
  if (P > 0 && P != Idx) {
    const TULIndexRecord &R = fIndex[ListIdx];
    if (kCheckPositions && (Idx < 0 || Idx > P)) ListPositionFault(ListIdx, Idx, R.Count);
    TUniCell *Base = &fData[R.Start];
    std::memmove(Base + Idx + 1, Base + Idx, sizeof(TUniCell) * static_cast<std::size_t>(P - Idx));
    Base[Idx] = Value;
    return Idx;
  }
  return Idx;
}

int TUniList::IndexOf(int ListIdx, TUniCell Value) const {
  const TULIndexRecord &R = Live(ListIdx);
  const TUniCell *Base = fData.data() + R.Start;
  for (int i = 0; i < R.Count; ++i)
    if (Base[i] == Value) return i;
  return -1;
}

int TUniList::Remove(int ListIdx, TUniCell Value) {
  const int P = IndexOf(ListIdx, Value);
  if (P >= 0) Delete(ListIdx, P);
  return P;
}

void TUniList::Delete(int ListIdx, int Idx) {
  Cell(ListIdx, Idx);
  TULIndexRecord &R = fIndex[ListIdx];
  TUniCell *Base = &fData[R.Start];
  std::memmove(Base + Idx, Base + Idx + 1, sizeof(TUniCell) * static_cast<std::size_t>(R.Count - Idx - 1));
  --R.Count;
}

void TUniList::Clear(int ListIdx) {
  Live(ListIdx);
  fIndex[ListIdx].Count = 0;
}

void TUniList::Pack(int ListIdx) {
  TULIndexRecord &R = const_cast<TULIndexRecord &>(Live(ListIdx));
  TUniCell *Base = &fData[R.Start];
  int W = 0;
  for (int i = 0; i < R.Count; ++i)
    if (Base[i] != 0) Base[W++] = Base[i];
  R.Count = W;
}

void TUniList::FreeList(int &ListIdx) {
  Live(ListIdx);
  // Freeing an object may delete lists of its own, which can compact the
  // pool: each cell is read afresh.
  for (int i = 0; i < fIndex[ListIdx].Count; ++i) {
    TObject *O = GetObj(ListIdx, i);
    SetInt(ListIdx, i, 0);
    delete O;
  }
  fIndex[ListIdx].Count = 0;
}


void TUniList::SetCapacity(int ListIdx, int V) {
  Live(ListIdx);
  int P = 0;
  for (unsigned X = V > 1 ? static_cast<unsigned>(V - 1) : 0u; X; X >>= 1) ++P;
  TULIndexRecord *R = &fIndex[ListIdx];
  if (P <= R->Capacity) return;
  const int Old = R->Start, OldPower = R->Capacity;
  const int B = RequestBlock(P);
  if (B < 0) return;
  R = &fIndex[ListIdx];
  std::memmove(&fData[B], &fData[Old], sizeof(TUniCell) * static_cast<std::size_t>(R->Count));
  R->Start = B;
  R->Capacity = P;
  // The old block is not chained: it comes back at the next compaction.
  fDataFree += std::int64_t{1} << OldPower;
  CheckCompress();
}

void TUniList::SetSizes(std::int64_t Data, std::int64_t Index) {
  if (Data > static_cast<std::int64_t>(fData.size())) fData.Grow(static_cast<std::size_t>(Data));
  if (Index > static_cast<std::int64_t>(fIndex.size())) fIndex.resize(static_cast<std::size_t>(Index));
}

void TUniList::Compress() {
  // The live blocks in the order they stand, each moved down to the end of
  // the ones before it: in place, without a second copy of the pool. Blocks
  // are at least 8 cells and start at multiples of 8, so a table by start
  // over the used cells puts them in order without a sort.
  std::vector<int> &ByStart = fCompressOrder;
  ByStart.assign(static_cast<std::size_t>(fTopData / 8) + 1, 0);
  bool Aligned = true;
  std::size_t Live = 0;
  for (int i = 1; i < fTopIndex; ++i) {
    const TULIndexRecord &R = fIndex[i];
    if (R.Count < 0 || R.Capacity <= 0) continue;
    ++Live;
    if (R.Capacity < 3 || R.Start % 8 != 0 || R.Start / 8 >= static_cast<std::int64_t>(ByStart.size()))
      Aligned = false;
    else
      ByStart[static_cast<std::size_t>(R.Start / 8)] = i;
  }
  std::vector<std::pair<std::int32_t, int>> &Blocks = fCompressBlocks;
  Blocks.clear();
  Blocks.reserve(Live);
  if (Aligned) {
    for (std::size_t k = 0; k < ByStart.size(); ++k)
      if (ByStart[k] > 0) Blocks.push_back({static_cast<std::int32_t>(k * 8), ByStart[k]});
  } else {
    for (int i = 1; i < fTopIndex; ++i)
      if (fIndex[i].Count >= 0 && fIndex[i].Capacity > 0) Blocks.push_back({fIndex[i].Start, i});
    std::sort(Blocks.begin(), Blocks.end());
  }
  std::int64_t Top = 0;
  for (const auto &[Start, i] : Blocks) {
    TULIndexRecord &R = fIndex[i];
    const std::int64_t Size = std::int64_t{1} << R.Capacity;
    // Only the cells in use: the rest of a block holds nothing anyone reads.
    if (Start != Top && R.Count > 0)
      std::memmove(&fData[static_cast<std::size_t>(Top)], &fData[static_cast<std::size_t>(Start)],
                   sizeof(TUniCell) * static_cast<std::size_t>(R.Count));
    R.Start = static_cast<std::int32_t>(Top);
    Top += Size;
  }
  fFreeData.fill(-1);
  fDataFree = 0;
  fDataUsed = Top;
  fTopData = Top;
}

void FreeUniListObjects(int &ListIdx) {
  if (ListIdx > 0) UniList().FreeList(ListIdx);
}

void FreeUniListAndObjects(int &ListIdx) {
  if (ListIdx <= 0) return;
  UniList().FreeList(ListIdx);
  UniList().DeleteListClear(ListIdx);
}

}  // namespace render
