#include "model/arena_strings.h"

#include <cstdint>

#include "foundation/text_utils.h"

void TArenaAnsiStrings::Check(int Index, int Count) const {
  if (Index < 0 || Index >= Count) throw EStringListError(u"List index out of bounds (" + IntToStrW(Index) + u")");
}

std::string_view TArenaAnsiStrings::View(int Index) const {
  Check(Index, GetCount());
  const TEntry &E = fEntries[static_cast<std::size_t>(Index)];
  return std::string_view(fBytes).substr(E.At, E.Length);
}

std::string TArenaAnsiStrings::Get(int Index) const { return std::string(View(Index)); }

TArenaAnsiStrings::TEntry TArenaAnsiStrings::Store(std::string_view Str) {
  if (fBytes.size() + Str.size() > UINT32_MAX) Compact(true);
  if (fBytes.size() + Str.size() > UINT32_MAX) throw EStringListError(u"Out of memory while expanding memory stream");
  TEntry E;
  E.At = static_cast<std::uint32_t>(fBytes.size());
  E.Length = static_cast<std::uint32_t>(Str.size());
  fBytes.append(Str);
  return E;
}

void TArenaAnsiStrings::Put(int Index, const std::string &Str) {
  Check(Index, GetCount());
  TEntry &E = fEntries[static_cast<std::size_t>(Index)];
  if (Str.size() <= E.Length) {
    fBytes.replace(E.At, Str.size(), Str);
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
  std::string().swap(fBytes);
  fUnused = 0;
}

void TArenaAnsiStrings::Compact(bool Always) {
  if (fEntries.empty()) {
    std::string().swap(fBytes);
    fUnused = 0;
    return;
  }
  if (!Always && (fUnused < 4096 || fUnused * 2 < fBytes.size())) return;
  std::string Bytes;
  Bytes.reserve(fBytes.size() - fUnused);
  for (TEntry &E : fEntries) {
    const auto At = static_cast<std::uint32_t>(Bytes.size());
    Bytes.append(fBytes, E.At, E.Length);
    E.At = At;
  }
  fBytes.swap(Bytes);
  fUnused = 0;
}
