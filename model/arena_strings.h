#pragma once
// TArenaAnsiStrings: an 8-bit string list that keeps its strings in one byte
// arena with a fixed-size entry (offset, length) per string, for long lists
// of short lines such as the read list of a POP3 account. It reads and writes
// the same text form as TAnsiStringList and keeps no objects.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ansi_strings.h"

class TArenaAnsiStrings : public TAnsiStrings {
public:
  std::string Get(int Index) const override;
  void Put(int Index, const std::string &Str) override;
  // Always nullptr; putting an object other than nullptr raises EStringListError.
  TObject *GetObject(int Index) const override;
  void PutObject(int Index, TObject *AObject) override;
  int GetCapacity() const override { return static_cast<int>(fEntries.capacity()); }
  void SetCapacity(int ACapacity) override;
  int GetCount() const override { return static_cast<int>(fEntries.size()); }
  void InsertObject(int Index, const std::string &Str, TObject *AObject) override;
  void Delete(int Index) override;
  // Empties the list and gives its memory back.
  void Clear() override;

  // String Index without a copy; valid until the list next changes.
  std::string_view View(int Index) const;
  // Removes the strings whose mark in Drop (one per string) is not 0, in one pass.
  void DeleteMarked(const std::vector<char> &Drop);

private:
  struct TEntry {
    std::uint32_t At = 0;
    std::uint32_t Length = 0;
  };
  void Check(int Index, int Count) const;
  TEntry Store(std::string_view Str);
  // Rewrites the arena without the bytes of deleted or replaced strings once
  // they make up half of it.
  void Compact(bool Always);
  std::vector<TEntry> fEntries;
  std::string fBytes;
  std::size_t fUnused = 0;
};
