/*
 * Keeps the list's strings encoded in 64 KB blocks, with one small entry per string that says
 * where its bytes lie. Put and InsertObject pass a string through Encode, which splits off a day
 * head and packs hex digits, and then StoreBytes finds it a place; Parts reverses this for
 * reading. Removed or replaced bytes are only counted in fUnused, until Compact copies the live
 * strings into fresh blocks. An entry's marks and the table of heads must stay in step, as a
 * headed string stores just the number of its head.
 */
#include "model/arena_strings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "foundation/packed_hex.h"
#include "foundation/text_utils.h"

// InsertObject passes the count plus one, which makes the place after the last string valid for
// it.
void TArenaAnsiStrings::Check(int Index, int Count) const {
  if (Index < 0 || Index >= Count) throw EStringListError(u"List index out of bounds (" + IntToStrW(Index) + u")");
}

// Digits that were unpacked lie inside the object itself, so Tail has to be pointed at the copy's
// own buffer; copied as it is, it would dangle once the source is gone.
TArenaAnsiStrings::TParts &TArenaAnsiStrings::TParts::operator=(const TParts &O) {
  if (this == &O) return *this;
  Head = O.Head;
  if (!O.Tail.empty() && O.Tail.data() == O.fDigits) {
    std::memcpy(fDigits, O.fDigits, O.Tail.size());
    Tail = std::string_view(fDigits, O.Tail.size());
  } else {
    Tail = O.Tail;
  }
  return *this;
}

// A start inside the head is refused because the result would span two separate views. With a head
// of 15 bytes, From(17) is Tail from its third byte on; a start past the end gives an empty view.
std::string_view TArenaAnsiStrings::TParts::From(std::size_t N) const {
  if (N < Head.size()) throw std::logic_error("a part of a string head");
  return Tail.substr(std::min(N - Head.size(), Tail.size()));
}

std::string TArenaAnsiStrings::TParts::Prefix(std::size_t N) const {
  std::string S(Head.substr(0, std::min(N, Head.size())));
  if (N > Head.size()) S.append(Tail.substr(0, std::min(N - Head.size(), Tail.size())));
  return S;
}

std::string TArenaAnsiStrings::TParts::Str() const {
  std::string S;
  S.reserve(size());
  S.append(Head);
  S.append(Tail);
  return S;
}

// The sizes are compared first, which also keeps the second substr from starting past the end of
// B.
bool operator==(const TArenaAnsiStrings::TParts &A, std::string_view B) {
  return A.size() == B.size() && B.substr(0, A.Head.size()) == A.Head && B.substr(A.Head.size()) == A.Tail;
}

// The same text can be split in one value and whole in the other, since a full head table leaves
// strings unsplit. Only then is B joined on the heap.
bool operator==(const TArenaAnsiStrings::TParts &A, const TArenaAnsiStrings::TParts &B) {
  if (A.size() != B.size()) return false;
  if (A.Head.size() == B.Head.size()) return A.Head == B.Head && A.Tail == B.Tail;
  return A == B.Str();
}

TArenaAnsiStrings::TParts TArenaAnsiStrings::Parts(int Index) const {
  Check(Index, GetCount());
  const TEntry &E = fEntries[static_cast<std::size_t>(Index)];
  const std::uint32_t N = StoredLength(E);
  if (N == 0) return {};
  const std::string_view Bytes(this->Bytes(E), N);
  TParts P;
  P.Tail = Bytes;
  if (E.Length & kHeaded) {
    const auto &H = fHeads[static_cast<unsigned char>(Bytes[0])];
    P.Head = std::string_view(H.data(), H.size());
    P.Tail = Bytes.substr(1);
  }
  // Packed bytes hold two digits each, so 16 stored bytes become 32 digits. The size is doubled
  // from the packed Tail before Tail is replaced by the view of the digits.
  if (const auto C = static_cast<THexCase>((E.Length & kPackedCase) >> kPackedCaseShift); C != THexCase::None) {
    UnpackHex(P.Tail, C, P.fDigits);
    P.Tail = std::string_view(P.fDigits, 2 * P.Tail.size());
  }
  return P;
}

std::string TArenaAnsiStrings::Get(int Index) const { return Parts(Index).Str(); }

// The result is a view of either Str or Buf, so both must outlive its use. The call may add a head
// to fHeads.
std::string_view TArenaAnsiStrings::Encode(std::string_view Str, std::string &Buf, std::uint32_t &Marks) {
  Marks = 0;
  // The rest as it is kept: packed when it packs.
  const auto Rest = [&](std::string_view R) {
    // The limit matches the fDigits buffer into which Parts unpacks; a longer run of digits is
    // kept as it is.
    const THexCase C = R.size() <= kMaxPackedDigits ? PackableHex(R) : THexCase::None;
    if (C == THexCase::None) {
      Buf.append(R);
      return;
    }
    const std::size_t At = Buf.size();
    Buf.resize(At + R.size() / 2);
    PackHex(R, Buf.data() + At);
    Marks |= static_cast<std::uint32_t>(C) << kPackedCaseShift;
  };
  const auto Plain = [&]() -> std::string_view {
    if (Str.size() > kMaxPackedDigits || PackableHex(Str) == THexCase::None) return Str;
    Buf.clear();
    Rest(Str);
    return Buf;
  };
  // A head: spaces, then 1 to 14 digits up to place 14, then a space.
  if (Str.size() <= kHeadBytes || Str[kHeadBytes - 1] != ' ') return Plain();
  // D counts the leading spaces: nine spaces, "45000" and a space give D = 9, and places 9 to 13
  // must be digits. Fourteen spaces without a digit are no head.
  std::size_t D = 0;
  while (D < kHeadBytes - 1 && Str[D] == ' ') ++D;
  if (D == kHeadBytes - 1) return Plain();
  for (std::size_t I = D; I < kHeadBytes - 1; ++I)
    if (Str[I] < '0' || Str[I] > '9') return Plain();
  const std::string_view Head = Str.substr(0, kHeadBytes);
  const auto Is = [&](std::size_t K) { return std::string_view(fHeads[K].data(), kHeadBytes) == Head; };
  // Neighbouring lines often share a head, so the last one found is tried before the whole table
  // is searched.
  std::size_t K = fLastHead < fHeads.size() && Is(fLastHead) ? fLastHead : fHeads.size();
  for (std::size_t I = 0; K == fHeads.size() && I < fHeads.size(); ++I)
    if (Is(I)) K = I;
  if (K == fHeads.size()) {
    // The head's number has to fit one byte. Once the table is full, a line with a new head is
    // stored whole and unpacked, with no marks.
    if (fHeads.size() >= kMaxHeads) return Str;
    fHeads.emplace_back();
    std::copy(Head.begin(), Head.end(), fHeads.back().begin());
  }
  fLastHead = K;
  Buf.assign(1, static_cast<char>(static_cast<unsigned char>(K)));
  Rest(Str.substr(kHeadBytes));
  Marks |= kHeaded;
  return Buf;
}

TArenaAnsiStrings::TEntry TArenaAnsiStrings::Store(std::string_view Str) {
  std::string Buf;
  std::uint32_t Marks = 0;
  const std::string_view Bytes = Encode(Str, Buf, Marks);
  TEntry E = StoreBytes(Bytes);
  E.Length |= Marks;
  return E;
}

// Returns an entry whose Length is the bare byte count; callers add the marks themselves. An empty
// string takes no room and gets the default entry.
TArenaAnsiStrings::TEntry TArenaAnsiStrings::StoreBytes(std::string_view Str) {
  TEntry E;
  if (Str.empty()) return E;
  const std::uint64_t n = Str.size();
  // The top three bits of Length are taken by the marks, which bounds the stored size.
  if (n > kLengthBits) throw EStringListError(u"Out of memory while expanding memory stream");
  const auto blocks = [](std::uint64_t Bytes) { return (Bytes + kBlock - 1) / kBlock; };
  // The first place that takes the string within one block, or a fresh run of blocks.
  const auto placeFor = [&] {
    // With fTop at 65500, 40 bytes would cross the block's end at 65536, so they go to place 65536
    // and the 36 bytes before it stay empty.
    const std::uint64_t inBlock = fTop % kBlock;
    if (n <= kBlock && inBlock != 0 && inBlock + n <= kBlock) return fTop;
    return blocks(fTop) * kBlock;
  };
  std::uint64_t at = placeFor();
  // Places are 32-bit, so a full arena is compacted once and the place worked out anew. During a
  // compaction this is skipped, as Compact itself calls this method.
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
    // Each 64 KB place needs its own pointer, or At / kBlock would pick the wrong block for later
    // strings. A string of 150000 bytes takes three places.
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
  std::string Buf;
  std::uint32_t Marks = 0;
  const std::string_view Bytes = Encode(Str, Buf, Marks);
  const std::uint32_t Had = StoredLength(E);
  // New bytes that fit go over the old ones, and the remainder counts as unused. A later, longer
  // string cannot claim that remainder back, as Length has shrunk.
  if (Bytes.size() <= Had) {
    // An empty entry may exist while there are no blocks at all, so its address must not be worked
    // out.
    if (!Bytes.empty()) std::memcpy(this->Bytes(E), Bytes.data(), Bytes.size());
    fUnused += Had - Bytes.size();
    E.Length = static_cast<std::uint32_t>(Bytes.size()) | Marks;
  } else {
    fUnused += Had;
    TEntry N = StoreBytes(Bytes);
    N.Length |= Marks;
    // StoreBytes may have compacted and swapped fEntries for another array, which leaves E
    // dangling; hence the fresh lookup.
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

// Only ever grows the room: reserve with a smaller number changes nothing.
void TArenaAnsiStrings::SetCapacity(int ACapacity) {
  if (ACapacity < GetCount()) throw EStringListError(u"List capacity out of bounds (" + IntToStrW(ACapacity) + u")");
  fEntries.reserve(static_cast<std::size_t>(ACapacity));
}

void TArenaAnsiStrings::InsertObject(int Index, const std::string &Str, TObject *AObject) {
  Check(Index, GetCount() + 1);
  if (AObject) throw EStringListError(u"This list keeps no objects");
  // Stored before the entry goes in, so a failure here leaves the list's strings as they were.
  const TEntry E = Store(Str);
  fEntries.insert(fEntries.begin() + Index, E);
}

void TArenaAnsiStrings::Delete(int Index) {
  Check(Index, GetCount());
  fUnused += StoredLength(fEntries[static_cast<std::size_t>(Index)]);
  fEntries.erase(fEntries.begin() + Index);
  Compact(false);
}

// Kept entries slide down in order, which spares the shifting that one Delete per string would
// cost. Strings beyond the end of Drop are kept.
void TArenaAnsiStrings::DeleteMarked(const std::vector<char> &Drop) {
  std::size_t Kept = 0;
  for (std::size_t I = 0; I < fEntries.size(); ++I) {
    if (I < Drop.size() && Drop[I]) {
      fUnused += StoredLength(fEntries[I]);
      continue;
    }
    fEntries[Kept++] = fEntries[I];
  }
  fEntries.resize(Kept);
  Compact(false);
}

void TArenaAnsiStrings::Clear() {
  // Swapping with an empty vector frees the memory, which clear() would hold on to as capacity.
  std::vector<TEntry>().swap(fEntries);
  std::vector<char *>().swap(fBlocks);
  std::vector<std::unique_ptr<char[]>>().swap(fOwned);
  fTop = 0;
  fUnused = 0;
  fHeads.clear();
  fLastHead = 0;
}

void TArenaAnsiStrings::Compact(bool Always) {
  // An empty list drops everything at once, below the threshold too. Apart from Clear, only here
  // are heads removed, since no entry can refer to them any more.
  if (fEntries.empty()) {
    std::vector<char *>().swap(fBlocks);
    std::vector<std::unique_ptr<char[]>>().swap(fOwned);
    fTop = 0;
    fUnused = 0;
    fHeads.clear();
    fLastHead = 0;
    return;
  }
  // Takes at least 4096 unused bytes that make up half the arena: with fTop at 20000, 9000 unused
  // bytes are left alone and 10000 start the rewrite.
  if (!Always && (fUnused < 4096 || fUnused * 2 < fTop)) return;
  // The live strings into fresh blocks, in list order.
  std::vector<char *> oldBlocks;
  std::vector<std::unique_ptr<char[]>> oldOwned;
  oldBlocks.swap(fBlocks);
  oldOwned.swap(fOwned);
  const std::uint64_t top = fTop, unused = fUnused;
  fTop = 0;
  fUnused = 0;
  // The new entries are built apart, so fEntries still fits the old blocks if a store below
  // throws.
  std::vector<TEntry> moved(fEntries.size());
  fCompacting = true;
  try {
    for (std::size_t I = 0; I < fEntries.size(); ++I) {
      const TEntry &E = fEntries[I];
      if (StoredLength(E) == 0) continue;
      // The bytes are copied in their encoded form. Head numbers stay valid because fHeads is not
      // touched, and the marks are added again as StoreBytes sets the length only.
      moved[I] = StoreBytes(std::string_view(oldBlocks[E.At / kBlock] + E.At % kBlock, StoredLength(E)));
      moved[I].Length |= MarksOf(E);
    }
  } catch (...) {
    // The live strings do not fit the arena's places: the list stays as it was.
    oldBlocks.swap(fBlocks);
    // After the swap the half-filled new blocks are in the local vectors and are freed as the
    // exception leaves.
    oldOwned.swap(fOwned);
    fTop = top;
    fUnused = unused;
    fCompacting = false;
    throw;
  }
  // Nothing can fail from here on, so entries and blocks change over together.
  fEntries.swap(moved);
  fCompacting = false;
}
