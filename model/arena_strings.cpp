#include "model/arena_strings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/text_utils.h"

void TArenaAnsiStrings::Check(int Index, int Count) const {
  if (Index < 0 || Index >= Count) throw EStringListError(u"List index out of bounds (" + IntToStrW(Index) + u")");
}

std::string_view TArenaAnsiStrings::View(int Index) const {
  Check(Index, GetCount());
  const TEntry &E = fEntries[static_cast<std::size_t>(Index)];
  if (E.Length == 0) return {};
  return std::string_view(Bytes(E), E.Length);
}

std::string TArenaAnsiStrings::Get(int Index) const { return std::string(View(Index)); }

TArenaAnsiStrings::TEntry TArenaAnsiStrings::Store(std::string_view Str) {
  TEntry E;
  if (Str.empty()) return E;
  const std::uint64_t n = Str.size();
  const auto blocks = [](std::uint64_t Bytes) { return (Bytes + kBlock - 1) / kBlock; };
  // The first place that takes the string within one block, or a fresh run of blocks.
  const auto placeFor = [&] {
    const std::uint64_t inBlock = fTop % kBlock;
    if (n <= kBlock && inBlock != 0 && inBlock + n <= kBlock) return fTop;
    return blocks(fTop) * kBlock;
  };
  std::uint64_t at = placeFor();
  if (at + n > UINT32_MAX && !fCompacting) {
    Compact(true);
    at = placeFor();
  }
  if (at + n > UINT32_MAX) throw EStringListError(u"Out of memory while expanding memory stream");
  if (at % kBlock == 0) {
    // A new block; a long string's block takes the places of all it spans.
    const std::uint64_t size = std::max<std::uint64_t>(n, kBlock);
    fOwned.push_back(std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(size)));
    char *base = fOwned.back().get();
    for (std::uint64_t b = 0; b < blocks(size); ++b) fBlocks.push_back(base + b * kBlock);
  }
  E.At = static_cast<std::uint32_t>(at);
  E.Length = static_cast<std::uint32_t>(n);
  std::memcpy(Bytes(E), Str.data(), Str.size());
  // A long string's block has no room beyond it.
  fTop = n > kBlock ? blocks(at + n) * kBlock : at + n;
  return E;
}

void TArenaAnsiStrings::Put(int Index, const std::string &Str) {
  Check(Index, GetCount());
  TEntry &E = fEntries[static_cast<std::size_t>(Index)];
  if (Str.size() <= E.Length) {
    if (!Str.empty()) std::memcpy(Bytes(E), Str.data(), Str.size());
    fUnused += E.Length - Str.size();
    E.Length = static_cast<std::uint32_t>(Str.size());
  } else {
    fUnused += E.Length;
    const TEntry N = Store(Str);
    fEntries[static_cast<std::size_t>(Index)] = N;
  }
  Compact(false);
}

TObject *TArenaAnsiStrings::GetObject(int Index) const {
  Check(Index, GetCount());
  return nullptr;
}

void TArenaAnsiStrings::PutObject(int Index, TObject *AObject) {
  Check(Index, GetCount());
  if (AObject) throw EStringListError(u"This list keeps no objects");
}

void TArenaAnsiStrings::SetCapacity(int ACapacity) {
  if (ACapacity < GetCount()) throw EStringListError(u"List capacity out of bounds (" + IntToStrW(ACapacity) + u")");
  fEntries.reserve(static_cast<std::size_t>(ACapacity));
}

void TArenaAnsiStrings::InsertObject(int Index, const std::string &Str, TObject *AObject) {
  Check(Index, GetCount() + 1);
  if (AObject) throw EStringListError(u"This list keeps no objects");
  const TEntry E = Store(Str);
  fEntries.insert(fEntries.begin() + Index, E);
}

void TArenaAnsiStrings::Delete(int Index) {
  Check(Index, GetCount());
  fUnused += fEntries[static_cast<std::size_t>(Index)].Length;
  fEntries.erase(fEntries.begin() + Index);
  Compact(false);
}

void TArenaAnsiStrings::DeleteMarked(const std::vector<char> &Drop) {
  std::size_t Kept = 0;
  for (std::size_t I = 0; I < fEntries.size(); ++I) {
    if (I < Drop.size() && Drop[I]) {
      fUnused += fEntries[I].Length;
      continue;
    }
    fEntries[Kept++] = fEntries[I];
  }
  fEntries.resize(Kept);
  Compact(false);
}

void TArenaAnsiStrings::Clear() {
  std::vector<TEntry>().swap(fEntries);
  std::vector<char *>().swap(fBlocks);
  std::vector<std::unique_ptr<char[]>>().swap(fOwned);
  fTop = 0;
  fUnused = 0;
}

void TArenaAnsiStrings::Compact(bool Always) {
  if (fEntries.empty()) {
    std::vector<char *>().swap(fBlocks);
    std::vector<std::unique_ptr<char[]>>().swap(fOwned);
    fTop = 0;
    fUnused = 0;
    return;
  }
  if (!Always && (fUnused < 4096 || fUnused * 2 < fTop)) return;
  // The live strings into fresh blocks, in list order.
  std::vector<char *> oldBlocks;
  std::vector<std::unique_ptr<char[]>> oldOwned;
  oldBlocks.swap(fBlocks);
  oldOwned.swap(fOwned);
  const std::uint64_t top = fTop, unused = fUnused;
  fTop = 0;
  fUnused = 0;
  std::vector<TEntry> moved(fEntries.size());
  fCompacting = true;
  try {
    for (std::size_t I = 0; I < fEntries.size(); ++I) {
      const TEntry &E = fEntries[I];
      if (E.Length == 0) continue;
      moved[I] = Store(std::string_view(oldBlocks[E.At / kBlock] + E.At % kBlock, E.Length));
    }
  } catch (...) {
    // The live strings do not fit the arena's places: the list stays as it was.
    oldBlocks.swap(fBlocks);
    oldOwned.swap(fOwned);
    fTop = top;
    fUnused = unused;
    fCompacting = false;
    throw;
  }
  fEntries.swap(moved);
  fCompacting = false;
}
