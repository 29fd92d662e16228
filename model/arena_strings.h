#pragma once
// TArenaAnsiStrings: an 8-bit string list that keeps its strings in a byte
// arena with a fixed-size entry (offset, length) per string, for long lists
// of short lines such as the read list of a POP3 account. The arena grows in
// blocks that never move, so a growing list never holds its bytes twice. A
// line that starts with a number right-aligned in 14 places and a space (the
// day a read-list entry was first seen) keeps that head once in a small table
// of the list's heads and only the rest in the arena. A rest (the whole line
// without a head) of up to kMaxPackedDigits hex digits of one case, such as
// most servers' UIDs, is kept two digits to a byte (foundation/packed_hex.h).
// It reads and writes the same text form as TAnsiStringList and keeps no
// objects.

#include <cstdint>
#include <deque>
#include <array>
#include <memory>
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

  static constexpr std::size_t kMaxPackedDigits = 128;
  // A string as its head (empty, or the kHeadBytes of a day head) and the
  // rest, without a copy on the heap; valid until the list next changes. The
  // digits of a packed rest are held here.
  struct TParts {
    std::string_view Head, Tail;
    TParts() = default;
    TParts(std::string_view AHead, std::string_view ATail) : Head(AHead), Tail(ATail) {}
    TParts(const TParts &O) { *this = O; }
    TParts &operator=(const TParts &O);
    std::size_t size() const { return Head.size() + Tail.size(); }
    // The bytes from N on, N not inside a head.
    std::string_view From(std::size_t N) const;
    // The first N bytes (all when shorter).
    std::string Prefix(std::size_t N) const;
    std::string Str() const;
    friend bool operator==(const TParts &A, const TParts &B);
    friend bool operator==(const TParts &A, std::string_view B);

  private:
    friend class TArenaAnsiStrings;
    char fDigits[kMaxPackedDigits];
  };
  static constexpr std::size_t kHeadBytes = 15;
  TParts Parts(int Index) const;
  // Removes the strings whose mark in Drop (one per string) is not 0, in one pass.
  void DeleteMarked(const std::vector<char> &Drop);

private:
  // At is a place in the arena: block At / kBlock, byte At % kBlock of it.
  // A string lies in one block; one longer than a block has a block of its
  // own, which takes the places of as many blocks as it spans.
  // Length is that of the stored bytes; with kHeaded set they are one byte
  // naming the head in fHeads and the rest of the string. The bits of
  // kPackedCase hold the THexCase of a rest kept packed, 0 for one kept as
  // it is.
  struct TEntry {
    std::uint32_t At = 0;
    std::uint32_t Length = 0;
  };
  static constexpr std::uint32_t kHeaded = 0x80000000u;
  static constexpr std::uint32_t kPackedCase = 0x60000000u;
  static constexpr int kPackedCaseShift = 29;
  static constexpr std::uint32_t kLengthBits = 0x1FFFFFFFu;
  static constexpr std::size_t kMaxHeads = 255;
  static std::uint32_t StoredLength(const TEntry &E) { return E.Length & kLengthBits; }
  // The stored form of Str: a head's number and the rest, or Str itself,
  // the rest packed where it packs; Marks takes the bits of Length beyond
  // the stored length that say so.
  std::string_view Encode(std::string_view Str, std::string &Buf, std::uint32_t &Marks);
  TEntry StoreBytes(std::string_view Bytes);
  static std::uint32_t MarksOf(const TEntry &E) { return E.Length & ~kLengthBits; }
  static constexpr std::uint32_t kBlock = 64 * 1024;
  void Check(int Index, int Count) const;
  char *Bytes(const TEntry &E) const { return fBlocks[E.At / kBlock] + E.At % kBlock; }
  TEntry Store(std::string_view Str);
  // Rewrites the arena without the bytes of deleted or replaced strings once
  // they make up half of it.
  void Compact(bool Always);
  std::vector<TEntry> fEntries;
  std::vector<char *> fBlocks;                  // the start of each block's place
  std::vector<std::unique_ptr<char[]>> fOwned;  // the blocks' bytes
  std::uint64_t fTop = 0;                       // the place of the next byte stored
  std::uint64_t fUnused = 0;                    // bytes of strings no longer in the list
  bool fCompacting = false;                     // Compact is storing the live strings anew
  std::deque<std::array<char, kHeadBytes>> fHeads;  // the heads in use, never moved
  std::size_t fLastHead = 0;                        // the head found last
};
