#pragma once
// The engine's list pool: every small list of the rendering engine (the
// children and attributes of a tag, the parts of a line, ...) lives in one
// growing array of pointer-sized cells, divided into blocks of 2^p cells. A
// list is named by its index (0 means "no list"); owners keep the index and
// pass it to every operation. Blocks move when the pool compacts itself, so
// nobody keeps a pointer into it. GUI thread only, no lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/object.h"

namespace render {

// One cell: an integer, a pointer or an object reference.
using TUniCell = std::intptr_t;

struct TULIndexRecord {
  std::int32_t Start = 0;     // first cell of the block; in a deleted record the next deleted index
  std::int32_t Count = 0;     // elements; -1 in a deleted record
  std::int32_t Capacity = 0;  // size power p of the block; -1 in a deleted record
};

// The pool's cells at a fixed place in memory: the address space is
// reserved once and grown into, so that growing the pool never copies it
// (a large pool's copy would stall the load of a long document).
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kCheckPositions = true;
#else
inline constexpr bool kCheckPositions = false;
#endif
// Reports a position outside its list and aborts.
[[noreturn]] void ListPositionFault(int ListIdx, int Idx, int Count);

class TCellArray {
public:
  TCellArray() = default;
  ~TCellArray();
  TCellArray(const TCellArray &) = delete;
  TCellArray &operator=(const TCellArray &) = delete;
  std::size_t size() const { return fSize; }
  TUniCell &operator[](std::size_t I) { return fBase[I]; }
  const TUniCell &operator[](std::size_t I) const { return fBase[I]; }
  TUniCell *data() { return fBase; }
  const TUniCell *data() const { return fBase; }
  // Grows to N cells, the new ones 0; never shrinks.
  void Grow(std::size_t N);

private:
  TUniCell *fBase = nullptr;
  std::size_t fSize = 0, fCommitted = 0, fReserved = 0;  // in cells
};

class TUniList {
public:
  TUniList();
  ~TUniList() = default;
  TUniList(const TUniList &) = delete;
  TUniList &operator=(const TUniList &) = delete;

  // A new empty list with an 8-cell block; never 0 or 1.
  int NewList();
  // Nothing for 0, a negative index, one never handed out or a deleted list.
  void DeleteList(int ListIdx);
  void DeleteListClear(int &ListIdx);

  // Appends; the old count (the position of the value).
  int Add(int ListIdx, TUniCell Value);
  int Add(int ListIdx, const void *Value) { return Add(ListIdx, reinterpret_cast<TUniCell>(Value)); }
  // Appends, then moves the value to Idx; an empty list stores it at 0.
  int Insert(int ListIdx, int Idx, TUniCell Value);
  int Insert(int ListIdx, int Idx, const void *Value) {
    return Insert(ListIdx, Idx, reinterpret_cast<TUniCell>(Value));
  }
  // First position holding the value, -1 when none.
  int IndexOf(int ListIdx, TUniCell Value) const;
  int IndexOf(int ListIdx, const void *Value) const { return IndexOf(ListIdx, reinterpret_cast<TUniCell>(Value)); }
  // IndexOf, then Delete; the position or -1.
  int Remove(int ListIdx, TUniCell Value);
  int Remove(int ListIdx, const void *Value) { return Remove(ListIdx, reinterpret_cast<TUniCell>(Value)); }
  void Delete(int ListIdx, int Idx);
  void Clear(int ListIdx);
  // Removes the zero cells, keeping the order of the others.
  void Pack(int ListIdx);
  // Frees the object of every non-nil cell and empties the list (it stays).
  void FreeList(int &ListIdx);
  int GetCount(int ListIdx) const { return Live(ListIdx).Count; }
  // Makes the block hold at least V cells.
  void SetCapacity(int ListIdx, int V);

  TUniCell GetInt(int ListIdx, int Idx) const { return fData[Cell(ListIdx, Idx)]; }
  void SetInt(int ListIdx, int Idx, TUniCell V) { fData[Cell(ListIdx, Idx)] = V; }
  void *GetPtr(int ListIdx, int Idx) const { return reinterpret_cast<void *>(GetInt(ListIdx, Idx)); }
  void SetPtr(int ListIdx, int Idx, const void *V) { SetInt(ListIdx, Idx, reinterpret_cast<TUniCell>(V)); }
  TObject *GetObj(int ListIdx, int Idx) const { return static_cast<TObject *>(GetPtr(ListIdx, Idx)); }

  // Grows the cell array to at least Data cells and the index to at least
  // Index records; never shrinks.
  void SetSizes(std::int64_t Data, std::int64_t Index);
  // Moves every live block to the front of the cell array.
  void Compress();

  // Statistics and state, for tests and benchmarks.
  int NewCount() const { return fNewCount; }
  int DelCount() const { return fDelCount; }
  std::int64_t DataFree() const { return fDataFree; }
  std::int64_t DataUsed() const { return fDataUsed; }
  int FreeBlockHead(int Power) const { return fFreeData[Power]; }
  int BlockStart(int ListIdx) const { return fIndex[ListIdx].Start; }
  int BlockPower(int ListIdx) const { return fIndex[ListIdx].Capacity; }

private:
  // The cell of position Idx; the position is checked in debug and sanitizer
  // builds. Inline: every access to every list of the engine comes here.
  std::size_t Cell(int ListIdx, int Idx) const {
    const TULIndexRecord &R = Live(ListIdx);
    if (kCheckPositions && (Idx < 0 || Idx >= R.Count)) ListPositionFault(ListIdx, Idx, R.Count);
    return static_cast<std::size_t>(R.Start) + static_cast<std::size_t>(Idx);
  }
  const TULIndexRecord &Live(int ListIdx) const {
    if (kCheckPositions && (ListIdx <= 0 || ListIdx >= fTopIndex || fIndex[ListIdx].Count < 0))
      ListPositionFault(ListIdx, 0, -1);
    return fIndex[ListIdx];
  }
  int RequestBlock(int Power);
  void FreeBlock(int Start, int Power);
  void CheckCompress();

  TCellArray fData;
  std::int64_t fTopData = 0;
  std::int64_t fGrowDataBy = 1048576;
  std::vector<TULIndexRecord> fIndex;
  int fTopIndex = 1;
  int fGrowIndexBy = 131072;
  int fFreeIdx = -1;
  std::array<int, 34> fFreeData{};
  std::int64_t fDataUsed = 0;
  std::int64_t fDataFree = 0;
  std::int64_t fCompressLimit = 1048576;
  int fNewCount = 0;
  int fDelCount = 0;
  int fZeroList = 0;
  // Scratch of the compaction, kept so that it is not allocated afresh each time.
  std::vector<int> fCompressOrder;
  std::vector<std::pair<std::int32_t, int>> fCompressBlocks;
};

// The one pool of the program, made on first use and never taken down, so
// that objects freed at exit may still give their lists back.
inline TUniList &UniList() {
  static TUniList *const Pool = new TUniList;
  return *Pool;
}

// Frees the object of every non-nil cell of the list and clears it (the list stays).
void FreeUniListObjects(int &ListIdx);
// The same, then deletes the list (the variable becomes 0).
void FreeUniListAndObjects(int &ListIdx);

}  // namespace render
