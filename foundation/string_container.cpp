/*
 * Stores texts under integer IDs in one flat block, as entries of ID, length and text laid back to
 * back up to fMaxPos; a lookup walks them from the start. The 8-bit container can own its block,
 * read a form in place from memory that others share, or leave the texts at a source until they
 * are needed, and fShared tells which of these holds. Changes to texts go through OwnBytes, which
 * first makes a private copy of a shared form. The wide container keeps the same layout in 16-bit
 * units and always owns its data. Loading checks the whole chain of entries before it is taken
 * over.
 */
#include "foundation/string_container.h"

#include "foundation/little_endian.h"

#include <cxxabi.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <stdexcept>
#include <typeinfo>

#include "foundation/container_ops.h"
#include "foundation/report_except.h"

namespace {

// Widens byte by byte without decoding, which is right for ASCII only, such as class names and
// numbers.
std::u16string Ascii(const std::string &S) { return std::u16string(S.begin(), S.end()); }

std::string StreamClassName(TStream &S) {
  const char *raw = typeid(S).name();
  int status = 0;
  // The demangler allocates its result with malloc, hence free as the deleter. When it fails, the
  // raw type name is used instead.
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(raw, nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(raw);
}

std::u16string StreamFacts(TStream &S, bool WithPosition) {
  std::u16string out = u"ClassName: " + Ascii(StreamClassName(S));
  if (WithPosition) out += u"; Position: " + Ascii(std::to_string(S.GetPosition()));
  out += u"; Size: " + Ascii(std::to_string(S.GetSize()));
  return out;
}

std::u16string Detail(std::int64_t U, std::int64_t C, std::int64_t MI) {
  return u"MP: " + Ascii(std::to_string(U)) + u"; SZ: " + Ascii(std::to_string(C)) + u"; MI: " +
         Ascii(std::to_string(MI));
}

// Texts are not padded, so the entry after a 5-byte text starts at offset 13: numbers are read
// from bytes at whatever offset they fall on.
std::int32_t Rd32(const std::uint8_t *P) { return static_cast<std::int32_t>(GetU32LE(P)); }
void Wr32(std::uint8_t *P, std::int32_t V) { PutU32LE(P, static_cast<std::uint32_t>(V)); }



std::int64_t Remaining(TStream &S) {
  std::int64_t size = S.GetSize();
  std::int64_t pos = S.GetPosition();
  // A stream that cannot tell its size or position counts as endless here; the bounded read that
  // follows then finds the real end.
  return size >= 0 && pos >= 0 ? size - pos : INT64_MAX;
}

// Whether Entries (U bytes) hold whole entries with non-negative IDs and
// lengths, back to back up to the end.
bool ValidEntries(const std::uint8_t *Entries, std::int64_t U) {
  std::int64_t p = 0;
  while (p < U) {
    if (U - p < 8) return false;
    std::int32_t id = Rd32(Entries + p);
    std::int32_t len = Rd32(Entries + p + 4);
    // The length is held against what is left after the 8-byte head, which also keeps 8 + len
    // below from overflowing. With U 20 and a first text of 4 bytes, 8 bytes are left: an entry of
    // length 0 just fits, length 1 is refused.
    if (id < 0 || len < 0 || len > U - p - 8) return false;
    p += 8 + len;
  }
  return true;
}

}  // namespace

// The stream's facts are collected while the exception is built, so the position shown is where
// the failed load stopped.
EStrContReadError::EStrContReadError(TStream &S, const std::u16string &Info)
    : EReadError(u"AnsiString container load from stream error. " + StreamFacts(S, true) +
                 (Info.empty() ? std::u16string() : u" (" + Info + u")")) {}

EStrContWriteError::EStrContWriteError(TStream &S, const std::u16string &Info)
    : EWriteError(u"AnsiString container save to stream error. " + StreamFacts(S, false) +
                  (Info.empty() ? std::u16string() : u" (" + Info + u")")) {}

// ---------------------------------------------------------- TSharedFormRoom

TSharedFormRoom *TSharedFormRoom::Make(std::size_t Bytes) {
  if (Bytes > kMaxBytes) throw std::length_error("shared form room too large");
  // The object and its bytes come from one raw allocation, the object in front. That is why DecUse
  // runs the destructor and frees the memory by hand.
  void *raw = ::operator new(sizeof(TSharedFormRoom) + Bytes);
  return new (raw) TSharedFormRoom(Bytes);
}

void TSharedFormRoom::DecUse() {
  // fetch_sub answers the count before the subtraction, so 1 means this was the last user. The
  // acquire and release order lets that last user see what the others wrote before they let go.
  if (fUses.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  this->~TSharedFormRoom();
  ::operator delete(static_cast<void *>(this));
}

// --------------------------------------------------------- TStringContainer

TStringContainer::~TStringContainer() { DropBlock(); }

// fBlock is an untyped pointer and fShared alone says what it points to, so the two have to change
// together. Afterwards the container has a null own block, but fSize and fMaxPos still hold the
// old values: the caller sets them.
void TStringContainer::DropBlock() {
  if (fShared == kSharedBlock) delete static_cast<TSharedBlock *>(fBlock);
  else if (fShared == kSharedRoom) static_cast<TSharedFormRoom *>(fBlock)->DecUse();
  else if (fShared == kLazy) static_cast<TLazyTextSource *>(fBlock)->DecUse();
  else delete[] static_cast<std::uint8_t *>(fBlock);
  fBlock = nullptr;
  fShared = kOwnBlock;
  fRoomAt = 0;
}

// Takes over Other's block but not its sizes, which the callers copy. Other has to hold a shared
// block or a room: whatever is not a shared block is treated as a room here, so an own or lazy
// block must not get this far.
void TStringContainer::ShareBlockOf(const TStringContainer &Other) {
  // Made (and may raise) before anything of this one goes.
  void *block = Other.fBlock;
  if (Other.fShared == kSharedBlock) {
    const auto *from = static_cast<const TSharedBlock *>(Other.fBlock);
    // Each container deletes its own TSharedBlock; the copied Owner is what keeps the bytes alive
    // for both.
    block = new TSharedBlock{from->Owner, from->Bytes};
  } else {
    static_cast<TSharedFormRoom *>(block)->IncUse();
  }
  DropBlock();
  fBlock = block;
  fShared = Other.fShared.load();
  fRoomAt = Other.fRoomAt;
}

// Writers get their pointer here. A shared form is first copied into a block of its own, so
// pointers and views taken earlier may no longer point into this container's block, while offsets
// stay right.
std::uint8_t *TStringContainer::OwnBytes() {
  Ready();
  // The copy has the size a load of the form makes, so that the container
  // grows and saves from here as a loaded one does.
  if (fShared != kOwnBlock) Reallocate(fSize, ReadBytes());
  return static_cast<std::uint8_t *>(fBlock);
}

// Answers the offset of the entry's length field, not of its start: the ID lies 4 bytes before it
// and the text 4 bytes after. If a 5-byte text comes first, the next entry starts at 13 and the
// answer for it is 17. When an ID occurs twice, the first entry wins.
std::int64_t TStringContainer::FindEntry(std::int32_t ID) const {
  const std::uint8_t *bytes = ReadBytes();
  if (bytes == nullptr) return -1;
  std::int64_t p = 0;
  while (fMaxPos - p >= 8) {
    std::int32_t id = Rd32(bytes + p);
    if (id < 0) break;
    std::int32_t len = Rd32(bytes + p + 4);
    // After a bad length there is no telling where the next entry starts, so the search ends here.
    if (len < 0 || len > fMaxPos - p - 8) break;
    if (id == ID) return p + 4;
    p += 8 + len;
  }
  return -1;
}

// Moves the first fMaxPos bytes of From into a new own block. fMaxPos therefore has to be set
// before the call, and Size must not be less than it; the bytes behind it are left unset.
void TStringContainer::Reallocate(std::int64_t Size, const std::uint8_t *From) {
  // Raises before anything changes.
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[static_cast<std::size_t>(Size)]);
  if (fMaxPos > 0) std::memcpy(block.get(), From, static_cast<std::size_t>(fMaxPos));
  DropBlock();  // From is read already: it may be the block let go here
  fBlock = block.release();
  fSize = static_cast<std::int32_t>(Size);
}

void TStringContainer::Reserve(std::int64_t Needed) {
  Ready();
  const std::int64_t sum = static_cast<std::int64_t>(fMaxPos) + Needed;
  if (sum <= fSize) return;
  // What is needed, or more by a part of the block when that is more: texts
  // appended one by one cost linear time, one large text (a field of many
  // megabytes) takes its own size and not twice that, and a small text
  // added to a large block copies it into one little larger. The part is a
  // half for small blocks, an eighth from a megabyte on.
  const std::int64_t grown = fSize + (fSize < (1 << 20) ? fSize / 2 : fSize / 8);
  // With fSize 1000 and fMaxPos 990, asking for 20 gives a sum of 1010 and a growth to 1500, so
  // 1500 is taken; asking for 5000 takes exactly 5990. A block of 2 MiB grows by at least 256 KiB.
  std::int64_t size = std::max(sum, grown);
  if (size > INT32_MAX) {
    if (sum > INT32_MAX) throw std::bad_alloc();
    size = INT32_MAX;
  }
  Reallocate(size, ReadBytes());
}

// Unlike Reserve this takes the exact size, for a caller that knows how much is coming. A negative
// Bytes counts as 0.
void TStringContainer::ReserveFor(std::int64_t Bytes) {
  Ready();
  const std::int64_t sum = static_cast<std::int64_t>(fMaxPos) + std::max<std::int64_t>(Bytes, 0);
  if (sum <= fSize) {
    // Even with room enough a shared form is copied now, so that the writes to come find an own
    // block.
    OwnBytes();
    return;
  }
  if (sum > INT32_MAX) throw std::bad_alloc();
  Reallocate(sum, ReadBytes());
}

void TStringContainer::ShrinkToFit(std::int64_t Room) {
  // Texts still at their source take no room here: the block they are read
  // into later is as large as this shrink would have left it.
  if (TextsLeftAtSource()) {
    // Room is stored plus 1, so that 0 can mean that no shrink was asked for. A Room of 100 is
    // kept as 101, and FillFromSource subtracts the 1 again; larger values stop at 65534.
    fRoomAt = static_cast<std::uint16_t>(std::clamp<std::int64_t>(Room, 0, UINT16_MAX - 1) + 1);
    return;
  }
  const std::int64_t want = static_cast<std::int64_t>(fMaxPos) + std::max<std::int64_t>(Room, 0);
  if (fBlock == nullptr || want >= fSize) return;
  if (fShared != kOwnBlock) {
    // Nothing of a shared form is this container's to give back; a copy
    // made later takes the size an own block would have now.
    fSize = static_cast<std::int32_t>(want);
    return;
  }
  // An empty container gives back its whole block, even if Room asked for some to stay.
  if (fMaxPos == 0) {
    DropBlock();
    fSize = 0;
    return;
  }
  Reallocate(want, ReadBytes());
}

// Answers a copy, which outlives later changes. A missing ID and an empty text both give an empty
// string.
std::string TStringContainer::GetItem(std::int32_t ID) {
  if (ID < 0) return {};
  std::int64_t at = FindEntry(ID);
  if (at < 0) return {};
  const std::uint8_t *bytes = ReadBytes();
  std::int32_t len = Rd32(bytes + at);
  return std::string(reinterpret_cast<const char *>(bytes + at + 4), static_cast<std::size_t>(len));
}

// Nothing is copied: the view points into the block and must not be used after this container is
// changed, cleared or destroyed.
std::string_view TStringContainer::ItemView(std::int32_t ID) const {
  if (ID < 0) return {};
  const std::int64_t at = FindEntry(ID);
  if (at < 0) return {};
  const std::uint8_t *bytes = ReadBytes();
  const std::int32_t len = Rd32(bytes + at);
  return std::string_view(reinterpret_cast<const char *>(bytes + at + 4), static_cast<std::size_t>(len));
}

void TStringContainer::ItemViews(const std::int32_t *IDs, std::string_view *Out, int Count) const {
  // The IDs still looked for, one bit each; an entry found ends the search
  // for every place asking for its ID, as FindEntry stops at the first.
  if (Count > 64) {
    // The mask has 64 bits, so a longer list is looked up with one search for each ID.
    for (int i = 0; i < Count; ++i) Out[i] = ItemView(IDs[i]);
    return;
  }
  std::uint64_t open = 0;
  for (int i = 0; i < Count; ++i) {
    Out[i] = {};
    // A negative ID gets no bit, so its place stays empty and does not keep the walk going.
    if (IDs[i] >= 0) open |= std::uint64_t{1} << i;
  }
  const std::uint8_t *bytes = ReadBytes();
  if (bytes == nullptr) return;
  std::int64_t p = 0;
  while (open != 0 && fMaxPos - p >= 8) {
    const std::int32_t id = Rd32(bytes + p);
    if (id < 0) break;
    const std::int32_t len = Rd32(bytes + p + 4);
    if (len < 0 || len > fMaxPos - p - 8) break;
    // m &= m - 1 clears the lowest set bit and countr_zero gives its place: with places 1 and 3
    // open the loop visits 1, then 3. It runs on through the open places because several may ask
    // for the same ID.
    for (std::uint64_t m = open; m != 0; m &= m - 1) {
      const int i = std::countr_zero(m);
      if (IDs[i] != id) continue;
      Out[i] = std::string_view(reinterpret_cast<const char *>(bytes + p + 8), static_cast<std::size_t>(len));
      // A closed place is not written again, and the walk ends early once none is open.
      open &= ~(std::uint64_t{1} << i);
    }
    p += 8 + len;
  }
}

// Stores, replaces or removes a text, where an empty V means remove. Entries keep their order: a
// new one goes to the end, and a change of length moves all bytes behind the text.
void TStringContainer::SetItem(std::int32_t ID, const std::string &V) {
  if (ID < 0) return;
  const std::int64_t newLen = static_cast<std::int64_t>(V.size());
  if (newLen > INT32_MAX / 2) throw std::bad_alloc();
  std::int64_t at = FindEntry(ID);
  if (at < 0) {
    if (V.empty()) return;
    OwnBytes();
    Reserve(8 + newLen);
    // The pointer is fetched after Reserve, which may have moved the block.
    std::uint8_t *p = OwnBytes() + fMaxPos;
    Wr32(p, ID);
    Wr32(p + 4, static_cast<std::int32_t>(newLen));
    std::memcpy(p + 8, V.data(), V.size());
    fMaxPos += static_cast<std::int32_t>(8 + newLen);
    return;
  }
  // V may be a text of this container: it is a copy, so the own copy of a
  // shared form made here cannot change it.
  std::uint8_t *d = OwnBytes();
  // at is the length field, so the entry starts at at - 4 and tail is the start of the next one.
  // For a 5-byte text in the first entry, at is 4, text 8 and tail 13. These are offsets and hold
  // for the own copy as well.
  const std::int64_t oldLen = Rd32(d + at);
  const std::int64_t text = at + 4;
  const std::int64_t tail = text + oldLen;
  const std::size_t tailBytes = static_cast<std::size_t>(fMaxPos - tail);
  if (newLen == oldLen) {
    if (newLen > 0) std::memcpy(d + text, V.data(), V.size());
  } else if (newLen == 0) {
    // Closes the gap over head and text together, 8 + oldLen bytes; the ranges may overlap, hence
    // memmove.
    std::memmove(d + at - 4, d + tail, tailBytes);
    fMaxPos -= static_cast<std::int32_t>(8 + oldLen);
  } else if (newLen < oldLen) {
    std::memmove(d + text + newLen, d + tail, tailBytes);
    std::memcpy(d + text, V.data(), V.size());
    Wr32(d + at, static_cast<std::int32_t>(newLen));
    fMaxPos -= static_cast<std::int32_t>(oldLen - newLen);
  } else {
    // Reserve may replace the block, so d is taken again before it is used; at, text and tail
    // still hold.
    Reserve(newLen - oldLen);
    d = OwnBytes();
    // The tail has to move up before the longer text is written, or the text would overwrite the
    // next entry. Growing 5 bytes to 9 moves the tail from 13 to 17.
    std::memmove(d + text + newLen, d + tail, tailBytes);
    std::memcpy(d + text, V.data(), V.size());
    Wr32(d + at, static_cast<std::int32_t>(newLen));
    fMaxPos += static_cast<std::int32_t>(newLen - oldLen);
  }
}

std::u16string TStringContainer::GetWStr(std::int32_t ID) {
  std::string bytes = GetItem(ID);
  // Two bytes make one unit, the low byte first. An odd last byte is dropped: 5 bytes give 2
  // units.
  std::u16string out(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

// The text is stored as plain bytes, so GetLen answers twice the number of units for this ID, and
// an empty W removes the entry.
void TStringContainer::SetWStr(std::int32_t ID, const std::u16string &W) {
  std::string bytes(W.size() * 2, '\0');
  for (std::size_t i = 0; i < W.size(); ++i) {
    bytes[2 * i] = static_cast<char>(W[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(W[i] >> 8);
  }
  SetItem(ID, bytes);
}

std::int32_t TStringContainer::GetLen(std::int32_t ID) {
  if (ID < 0) return 0;
  std::int64_t at = FindEntry(ID);
  return at < 0 ? 0 : Rd32(ReadBytes() + at);
}

std::int32_t TStringContainer::GetDataByID(std::int32_t ID, void *B, std::int32_t BSize) {
  std::int32_t len = GetLen(ID);
  // A null B asks for the length only, without copying.
  if (B == nullptr) return len;
  std::int32_t n = std::min(len, BSize);
  if (n <= 0) return 0;
  // n is above 0 here, so GetLen has found the entry and FindEntry cannot answer -1.
  std::memcpy(B, ReadBytes() + FindEntry(ID) + 4, static_cast<std::size_t>(n));
  return n;
}

std::int32_t TStringContainer::SetDataByID(std::int32_t ID, const void *B, std::int32_t BSize) {
  if (BSize < 1 || B == nullptr) {
    SetItem(ID, std::string());
    return 0;
  }
  // The bytes go through a temporary string first, so B may even point into this container's own
  // block.
  SetItem(ID, std::string(static_cast<const char *>(B), static_cast<std::size_t>(BSize)));
  return GetLen(ID);
}

void TStringContainer::Clear() {
  DropBlock();
  fSize = fMaxPos = fMaxIdx = 0;
}

void TStringContainer::Assign(const TObject *O) {
  Clear();
  const auto *src = dynamic_cast<const TStringContainer *>(O);
  if (src == nullptr || src == this) return;
  try {
    src->Ready();
    // Set first, because Reallocate copies fMaxPos bytes.
    fMaxPos = src->fMaxPos;
    if (src->fShared != kOwnBlock) {
      // A copy of a shared form shares it too.
      ShareBlockOf(*src);
      fSize = src->fSize;
    } else if (src->fSize > 0) {
      Reallocate(src->fSize, src->ReadBytes());
    }
    fMaxIdx = src->fMaxIdx;
  } catch (const std::exception &e) {
    // A failed copy is logged and not passed on: the caller finds this container empty.
    WriteExLog(u"HUtils", u"1", &e);
    Clear();
  }
}

// Reads a 12-byte header of three 32-bit numbers, used bytes, block size and next ID, followed by
// the entries. A stream that ends inside the header raises and leaves the old texts in place; a
// failure after that clears the container first.
void TStringContainer::LoadFromStream(TStream &S) {
  std::uint8_t header[12];
  if (!ReadFully(S, header, 12)) throw EStrContReadError(S);
  const std::int32_t u = Rd32(header);
  const std::int32_t a = Rd32(header + 4);
  const std::int32_t mi = Rd32(header + 8);
  // Such a header raises nothing: the old contents stay, and the stream stands just behind the
  // header.
  if (u < 0 || a < u) return;
  // The new block is the used size rounded up to 16, whatever block size the header gives: 16
  // stays 16, 17 becomes 32.
  const std::int64_t c = (static_cast<std::int64_t>(u) + 15) / 16 * 16;
  // Checked for every size, not only large ones: the entries must be in the stream.
  if (c > INT32_MAX || u > Remaining(S)) {
    Clear();
    throw EStrContReadError(S, Detail(u, c, mi));
  }
  std::vector<std::uint8_t> block;
  if (!ReadFullyBounded(S, block, u) || !ValidEntries(block.data(), u)) {
    Clear();
    throw EStrContReadError(S, Detail(u, c, mi));
  }
  // Reallocate copies as many bytes as fMaxPos says, so this comes before it.
  fMaxPos = u;
  try {
    Reallocate(c, block.data());
  } catch (...) {
    Clear();
    throw;
  }
}

namespace {
// Whether Form is a stream form a container may read in place: the checks
// LoadFromStream makes, and at least one text. Used gets the entries' size,
// Size the block's size as if loaded.
bool SharableForm(std::string_view Form, std::int32_t &Used, std::int32_t &Size) {
  if (Form.size() < 12) return false;
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(Form.data());
  const std::int32_t u = Rd32(bytes);
  const std::int32_t a = Rd32(bytes + 4);
  if (u <= 0 || a < u) return false;
  const std::int64_t c = (static_cast<std::int64_t>(u) + 15) / 16 * 16;
  if (c > INT32_MAX || u > static_cast<std::int64_t>(Form.size()) - 12 || !ValidEntries(bytes + 12, u)) return false;
  Used = u;
  // Size may be more than Form holds: 20 used bytes give 32, the size an own copy would get. Only
  // Used bounds what may be read in place.
  Size = static_cast<std::int32_t>(c);
  return true;
}
}  // namespace

bool TStringContainer::ShareForm(std::shared_ptr<const void> Owner, std::string_view Form) {
  std::int32_t u = 0, c = 0;
  if (!Owner || !SharableForm(Form, u, c)) return false;
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(Form.data());
  // Allocated before the old block is dropped, so that a failure here leaves the old texts in
  // place. The 12 bytes skipped are the header.
  auto *block = new TSharedBlock{std::move(Owner), bytes + 12};
  DropBlock();
  fBlock = block;
  fShared = kSharedBlock;
  fMaxPos = u;
  fSize = c;
  return true;
}

bool TStringContainer::ShareForm(TSharedFormRoom &Room, std::string_view Form) {
  const char *room = Room.Bytes();
  // Form may point anywhere, so the addresses are compared as integers; ordering pointers into
  // unrelated objects is not defined.
  const auto from = reinterpret_cast<std::uintptr_t>(room), at = reinterpret_cast<std::uintptr_t>(Form.data());
  // The test of at - from against the capacity comes before the subtraction from it, which would
  // otherwise wrap around.
  if (Form.size() < 12 || at < from || at - from > Room.Capacity() || Form.size() > Room.Capacity() - (at - from))
    return false;
  std::int32_t u = 0, c = 0;
  if (!SharableForm(Form, u, c)) return false;
  // Entries lie before the room's end, and the room is at most 64 KiB: the
  // place fits.
  const std::size_t entries = at - from + 12;
  // fRoomAt has 16 bits and holds the offset of the entries in the room: a form at offset 100 has
  // its entries at 112.
  if (entries > UINT16_MAX) return false;
  // Taken before DropBlock: if this container is already the room's last user, dropping first
  // would free the room.
  Room.IncUse();
  DropBlock();
  fBlock = &Room;
  fShared = kSharedRoom;
  fRoomAt = static_cast<std::uint16_t>(entries);
  fMaxPos = u;
  fSize = c;
  return true;
}

// Notes where the texts can be had and reads nothing yet. Until FillFromSource runs, fBlock is the
// source and fSize carries Key instead of a size, so neither may be used in its usual sense.
void TStringContainer::ReadTextsLater(TLazyTextSource &Source, std::uint32_t Key, std::int32_t NextID) {
  Source.IncUse();
  DropBlock();
  fBlock = &Source;
  fRoomAt = 0;  // while the texts are at their source: 1 + the room a shrink left
  fMaxPos = 0;
  fSize = static_cast<std::int32_t>(Key);
  fMaxIdx = NextID;
  // Stored last with release order, so that a thread that sees kLazy through an acquire load also
  // sees the fields set above.
  fShared.store(kLazy, std::memory_order_release);
}

void TStringContainer::FillFromSource() const {
  // Texts are asked for from any thread, and seldom: one lock for every
  // container, held while the source reads (sources take no lock a reader
  // could be holding).
  static std::mutex fillLock;
  std::lock_guard<std::mutex> g(fillLock);
  // A thread that waited for the lock may find the texts already filled in. The lock orders the
  // two threads, so a relaxed load is enough.
  if (fShared.load(std::memory_order_relaxed) != kLazy) return;
  auto *self = const_cast<TStringContainer *>(this);
  auto *source = static_cast<TLazyTextSource *>(fBlock);
  // The key has to be read before fSize becomes a size again.
  const auto key = static_cast<std::uint32_t>(fSize);
  std::string form;
  bool read = false;
  try {
    read = source->ReadTexts(key, form);
  } catch (const std::exception &e) {
    // The texts stay empty: a reader gets no half-read form.
    WriteExLog(u"HUtils", u"2", &e);
  }
  std::int32_t u = 0, c = 0;
  std::unique_ptr<std::uint8_t[]> block;
  if (read && SharableForm(form, u, c)) {
    // Applies a shrink asked for earlier. With 20 used bytes the size would be 32; a Room of 4,
    // stored as 5, makes it 24. The result is never below u.
    if (fRoomAt != 0) c = static_cast<std::int32_t>(std::min<std::int64_t>(c, std::int64_t{u} + (fRoomAt - 1)));
    block.reset(new std::uint8_t[static_cast<std::size_t>(c)]);
    std::memcpy(block.get(), form.data() + 12, static_cast<std::size_t>(u));
  } else {
    // A failed read or a form that does not pass the checks leaves an empty container, and the
    // source is not asked again.
    u = c = 0;
  }
  self->fBlock = block.release();
  self->fMaxPos = u;
  self->fSize = c;
  self->fRoomAt = 0;
  source->DecUse();
  // The release store comes after all the other fields, so a thread that sees kOwnBlock through an
  // acquire load also sees the finished block and its sizes.
  self->fShared.store(kOwnBlock, std::memory_order_release);
}

// Swaps an own block for the shared form of O when both hold the same bytes, which frees the
// private copy. O has to be sharing and this container must own its block; otherwise it answers
// false and the block stays.
bool TStringContainer::RetakeSharedForm(const TStringContainer &O) {
  O.Ready();
  Ready();
  if (&O == this || O.fShared == kOwnBlock || fShared != kOwnBlock || fMaxPos != O.fMaxPos ||
      fMaxIdx != O.fMaxIdx)
    return false;
  // Compares raw entries, so the same texts stored in another order do not match.
  if (fMaxPos > 0 && std::memcmp(ReadBytes(), O.ReadBytes(), static_cast<std::size_t>(fMaxPos)) != 0) return false;
  ShareBlockOf(O);
  fSize = O.fSize;
  return true;
}

void TStringContainer::SaveToStream(TStream &S) {
  Ready();
  std::uint8_t header[12];
  Wr32(header, fMaxPos);
  Wr32(header + 4, fSize);
  Wr32(header + 8, fMaxIdx);
  if (S.Write(header, 12) != 12) throw EStrContWriteError(S);
  // A single Write has to take everything; a short one raises and is not continued. Only the used
  // bytes are written, not the spare room behind them.
  if (fMaxPos > 0 && S.Write(ReadBytes(), fMaxPos) != fMaxPos) throw EStrContWriteError(S);
}

std::int32_t TStringContainer::LoadDataSize(TStream &S) {
  std::uint8_t header[12];
  if (!ReadFully(S, header, 12)) return -1;
  // The answer is the used bytes plus the 12 of the header, so 20 used bytes give 32. The stream
  // is left just behind the header.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(Rd32(header)) + 12u);
}

std::int32_t TStringContainer::GetStreamDataSize() { return MaxPos() + 12; }

int TStringContainer::Compare(TStringContainer *AItem, std::int32_t AKey) {
  if (AItem == nullptr) return 1;
  // The text of AItem is passed first and this container's second, so the result tells how AItem
  // stands to this one.
  return ContainerCompareText(ContainerAnsiToWide(AItem->GetItem(AKey)), ContainerAnsiToWide(GetItem(AKey)));
}

void TStringContainer::OnStartSorting(std::int32_t) {}

// Idx serves as the text ID; a missing text is drawn as an empty string.
void TStringContainer::DrawSection(std::int32_t Idx, TCellCanvas *AHandle, const TCellRect &R) {
  if (AHandle == nullptr) return;
  TCellRect cell = R;
  cell.Left += 2;
  cell.Right -= 1;
  AHandle->DrawText8(GetItem(Idx), cell, ctfEndEllipsis | ctfNoPrefix | ctfSingleLine | ctfVCenter);
}

// True for an entry of length 0 as well. SetItem never stores one, but a loaded form may hold it.
bool TStringContainer::HasIndex(std::int32_t ID) { return ID >= 0 && FindEntry(ID) >= 0; }

// Answers the next free ID, not the one just used. With fMaxIdx 3 a text is stored under 3 and 4
// is answered; an empty text then uses no ID and 4 is answered again.
std::int32_t TStringContainer::Add(const std::string &S) {
  if (S.empty()) return fMaxIdx;
  SetItem(fMaxIdx, S);
  return ++fMaxIdx;
}

// Walks in storage order, not by ID. Since fMaxPos is tested on each turn, texts the callback
// appends are visited too.
void TStringContainer::ForEachString(TObject *Sender, const TForEachAnsiString &pfe) {
  if (!pfe || ReadBytes() == nullptr) return;
  std::int64_t p = 0;
  while (fMaxPos - p >= 8) {
    // Read again every turn: the callback may change this container.
    const std::uint8_t *bytes = ReadBytes();
    std::int32_t id = Rd32(bytes + p);
    std::int32_t len = Rd32(bytes + p + 4);
    if (id < 0 || len < 0 || len > fMaxPos - p - 8) break;
    pfe(Sender, id, std::string(reinterpret_cast<const char *>(bytes + p + 8), static_cast<std::size_t>(len)));
    p += 8 + len;
  }
}

// -------------------------------------------------------- TWStringContainer

std::int32_t TWStringContainer::Word(std::int64_t At) const {
  // A 32-bit number takes two units, the low half first; PutWord writes it the same way.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(fData[static_cast<std::size_t>(At)]) |
                                   (static_cast<std::uint32_t>(fData[static_cast<std::size_t>(At) + 1]) << 16));
}

void TWStringContainer::PutWord(std::int64_t At, std::int32_t V) {
  fData[static_cast<std::size_t>(At)] = static_cast<char16_t>(static_cast<std::uint32_t>(V) & 0xFFFF);
  fData[static_cast<std::size_t>(At) + 1] = static_cast<char16_t>(static_cast<std::uint32_t>(V) >> 16);
}

// Offsets count 16-bit units here: the head takes 4, the answer is the place of the length, and
// the text starts 2 units after that.
std::int64_t TWStringContainer::FindEntry(std::int32_t ID) const {
  if (fData.empty()) return -1;
  std::int64_t p = 0;
  while (fMaxPos - p >= 4) {
    std::int32_t id = Word(p);
    if (id < 0) break;
    std::int32_t len = Word(p + 2);
    if (len < 0 || len > fMaxPos - p - 4) break;
    if (id == ID) return p + 2;
    p += 4 + len;
  }
  return -1;
}

void TWStringContainer::Reserve(std::int64_t Needed) {
  const std::int64_t sum = static_cast<std::int64_t>(fMaxPos) + Needed;
  if (sum <= fSize) return;
  // Grows to the next multiple of 16 units and no further: 30 used and 9 needed give 39, so 48.
  const std::int64_t size = (sum + 15) / 16 * 16;
  if (size > INT32_MAX / 2) throw std::bad_alloc();
  fData.resize(static_cast<std::size_t>(size));
  fSize = static_cast<std::int32_t>(size);
}

void TWStringContainer::ShrinkSpare() {
  if (fSize - fMaxPos <= 16) return;
  // Leaves between 1 and 16 spare units: 32 used of 64 shrink to 48, while 32 of 48 are left alone
  // by the test above.
  const std::int32_t size = fMaxPos / 16 * 16 + 16;
  if (size >= fSize) return;
  fData.resize(static_cast<std::size_t>(size));
  fData.shrink_to_fit();
  fSize = size;
}

std::u16string TWStringContainer::GetItem(std::int32_t ID) {
  if (ID < 0) return {};
  std::int64_t at = FindEntry(ID);
  if (at < 0) return {};
  std::int32_t len = Word(at);
  return std::u16string(fData.begin() + at + 2, fData.begin() + at + 2 + len);
}

void TWStringContainer::SetItem(std::int32_t ID, const std::u16string &V) {
  if (ID < 0) return;
  const std::int64_t newLen = static_cast<std::int64_t>(V.size());
  if (newLen > INT32_MAX / 4) throw std::bad_alloc();
  std::int64_t at = FindEntry(ID);
  if (at < 0) {
    if (V.empty()) return;
    Reserve(4 + newLen);
    PutWord(fMaxPos, ID);
    PutWord(fMaxPos + 2, static_cast<std::int32_t>(newLen));
    std::copy(V.begin(), V.end(), fData.begin() + fMaxPos + 4);
    fMaxPos += static_cast<std::int32_t>(4 + newLen);
    return;
  }
  const std::int64_t oldLen = Word(at);
  const std::int64_t text = at + 2;
  const std::int64_t tail = text + oldLen;
  // A forward copy is right only for moving down, where the target lies before the source. The
  // growing branch moves up and needs copy_backward.
  auto moveTail = [&](std::int64_t To) {
    std::copy(fData.begin() + tail, fData.begin() + fMaxPos, fData.begin() + To);
  };
  if (newLen == oldLen) {
    std::copy(V.begin(), V.end(), fData.begin() + text);
  } else if (newLen == 0) {
    moveTail(at - 2);
    fMaxPos -= static_cast<std::int32_t>(4 + oldLen);
    ShrinkSpare();
  } else if (newLen < oldLen) {
    moveTail(text + newLen);
    std::copy(V.begin(), V.end(), fData.begin() + text);
    PutWord(at, static_cast<std::int32_t>(newLen));
    fMaxPos -= static_cast<std::int32_t>(oldLen - newLen);
    ShrinkSpare();
  } else {
    // The vector may move its storage, but tail and text are indexes and stay right.
    Reserve(newLen - oldLen);
    std::copy_backward(fData.begin() + tail, fData.begin() + fMaxPos, fData.begin() + fMaxPos + (newLen - oldLen));
    std::copy(V.begin(), V.end(), fData.begin() + text);
    PutWord(at, static_cast<std::int32_t>(newLen));
    fMaxPos += static_cast<std::int32_t>(newLen - oldLen);
  }
}

std::int32_t TWStringContainer::GetLen(std::int32_t ID) {
  if (ID < 0) return 0;
  std::int64_t at = FindEntry(ID);
  return at < 0 ? 0 : Word(at);
}

void TWStringContainer::Clear() {
  // Swapping with an empty vector gives the memory back; clear() would keep it.
  std::vector<char16_t>().swap(fData);
  fSize = fMaxPos = fMaxIdx = 0;
}

void TWStringContainer::Assign(const TObject *O) {
  if (O == this) return;
  Clear();
  if (const auto *w = dynamic_cast<const TWStringContainer *>(O)) {
    fData = w->fData;
    fSize = w->fSize;
    fMaxPos = w->fMaxPos;
    fMaxIdx = w->fMaxIdx;
    return;
  }
  if (auto *a = dynamic_cast<const TStringContainer *>(O)) {
    // Texts of an 8-bit container are widened one by one under their old IDs. The cast is needed
    // to call ForEachString, and the callback changes only this container.
    const_cast<TStringContainer *>(a)->ForEachString(
        nullptr, [this](TObject *, std::int32_t ID, const std::string &Text) { SetItem(ID, ContainerAnsiToWide(Text)); });
  }
}

void TWStringContainer::Assign(const std::vector<std::u16string> &Lines) {
  Clear();
  // The line number becomes the ID, and an empty line stores nothing: of "a", "", "c" only IDs 0
  // and 2 exist afterwards.
  for (std::size_t i = 0; i < Lines.size(); ++i) SetItem(static_cast<std::int32_t>(i), Lines[i]);
}

// The header has two numbers, used units and next ID. The data is built and checked in local
// vectors and swapped in at the end; a failed check clears the container before it raises.
void TWStringContainer::LoadFromStream(TStream &S) {
  std::uint8_t header[8];
  if (!ReadFully(S, header, 8)) {
    Clear();
    throw EStrContReadError(S);
  }
  const std::int32_t used = Rd32(header);
  const std::int32_t maxIdx = Rd32(header + 4);
  // Doubled in 64 bits, so a large count cannot overflow before it is checked.
  const std::int64_t bytes = 2 * static_cast<std::int64_t>(used);
  std::vector<std::uint8_t> raw;
  if (used < 0 || used > INT32_MAX / 2 || bytes > Remaining(S) || !ReadFullyBounded(S, raw, bytes)) {
    Clear();
    throw EStrContReadError(S, Detail(used, used, maxIdx));
  }
  std::vector<char16_t> units(static_cast<std::size_t>(used));
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
  // Whole entries with non-negative IDs and lengths, back to back.
  std::int64_t p = 0;
  while (p < used) {
    if (used - p < 4) break;
    std::int32_t id = static_cast<std::int32_t>(units[static_cast<std::size_t>(p)] |
                                                (static_cast<std::uint32_t>(units[static_cast<std::size_t>(p) + 1]) << 16));
    std::int32_t len = static_cast<std::int32_t>(units[static_cast<std::size_t>(p) + 2] |
                                                 (static_cast<std::uint32_t>(units[static_cast<std::size_t>(p) + 3]) << 16));
    // Leaving the loop early keeps p below used, and that difference is what reports the damage
    // below.
    if (id < 0 || len < 0 || len > used - p - 4) break;
    p += 4 + len;
  }
  if (p != used) {
    Clear();
    throw EStrContReadError(S, Detail(used, used, maxIdx));
  }
  // The padding up to a multiple of 16 is zero and lies behind fMaxPos, so it is not taken for
  // entries: 20 used units give 32.
  units.resize(static_cast<std::size_t>((static_cast<std::int64_t>(used) + 15) / 16 * 16));
  fData.swap(units);
  fSize = static_cast<std::int32_t>(fData.size());
  fMaxPos = used;
  fMaxIdx = maxIdx;
}

void TWStringContainer::SaveToStream(TStream &S) {
  std::vector<std::uint8_t> out(8 + 2 * static_cast<std::size_t>(fMaxPos));
  Wr32(out.data(), fMaxPos);
  Wr32(out.data() + 4, fMaxIdx);
  for (std::int32_t i = 0; i < fMaxPos; ++i) {
    out[8 + 2 * static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(fData[static_cast<std::size_t>(i)] & 0xFF);
    out[9 + 2 * static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(fData[static_cast<std::size_t>(i)] >> 8);
  }
  // Header and text go out in one Write, and a short write raises.
  if (S.Write(out.data(), static_cast<std::int64_t>(out.size())) != static_cast<std::int64_t>(out.size()))
    throw EStrContWriteError(S);
}

// Unlike the 8-bit Add, an empty text uses up an ID here although no entry is stored for it. The
// answer is the next free ID.
std::int32_t TWStringContainer::Add(const std::u16string &S) {
  SetItem(fMaxIdx, S);
  return ++fMaxIdx;
}

// Renumbers in storage order, not in order of the old IDs: entries 5, 2, 9 become 0, 1, 2 and the
// next ID is 3. IDs kept elsewhere no longer match afterwards.
void TWStringContainer::Reindex() {
  std::int32_t n = 0;
  std::int64_t p = 0;
  while (fMaxPos - p >= 4) {
    std::int32_t len = Word(p + 2);
    if (Word(p) < 0 || len < 0 || len > fMaxPos - p - 4) break;
    PutWord(p, n++);
    p += 4 + len;
  }
  fMaxIdx = n;
}

// ------------------------------------------------------------------ self-test

void StringContainerSelfTest() {
  // The seed differs on each run, so the lengths and IDs do too. Contents are not compared:
  // trouble shows as an exception or a crash.
  std::mt19937 random(std::random_device{}());
  auto below = [&](int N) { return static_cast<int>(random() % static_cast<unsigned>(N)); };
  {
    TStringContainer sc;
    for (int i = 0; i < 100; ++i) sc.Add(std::string(static_cast<std::size_t>(below(500)), ' '));
    // 1001 changes with lengths from 0 to 999 drive SetItem through adding, growing, shrinking and
    // removing.
    for (int i = 0; i <= 1000; ++i) sc.SetItem(below(100), std::string(static_cast<std::size_t>(below(1000)), ' '));
  }
  {
    TWStringContainer wc;
    for (int i = 0; i < 100; ++i) wc.Add(std::u16string(static_cast<std::size_t>(below(500)), u' '));
    for (int i = 0; i <= 1000; ++i) wc.SetItem(below(100), std::u16string(static_cast<std::size_t>(below(1000)), u' '));
  }
}
