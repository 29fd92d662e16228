// Storage, stream form and life cycle of TDataContainer. The conversions
// between value types and the container-level operations are in
// container_ops.cpp.

#include "foundation/data_container.h"

#include "foundation/little_endian.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "foundation/exceptions.h"
#include "foundation/report_except.h"

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
#define PELLAM_DC_REGISTRY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELLAM_DC_REGISTRY 1
#endif
#endif

namespace {

// fDestroyedEx holds one of these two values from construction on. Builds without the registry
// tell a live container from a destroyed one by them and take any other value for memory that was
// never constructed.
constexpr std::uint64_t kMarkerLive = 0x00F790FED146A948ULL;
constexpr std::uint64_t kMarkerDestroyed = 0x007B35E92D2FF8BAULL;

#ifdef PELLAM_DC_REGISTRY
std::string HexMarker(std::uint64_t V) {
  char buf[17];
  static const char digits[] = "0123456789ABCDEF";
  for (int i = 15; i >= 0; --i) {
    buf[i] = digits[V & 15];
    V >>= 4;
  }
  buf[16] = '\0';
  return buf;
}

// A misuse found while an object is being destroyed cannot be thrown out of a
// destructor: it is written to the exception log and to stderr, and the
// process stops before anything is freed twice.
[[noreturn]] void ReportFatalMisuse(const std::string &Message) {
  Exception e(Message.c_str());
  WriteExLog(u"HUtils", u"Destroy", &e);
  std::fprintf(stderr, "%s\n", Message.c_str());
  std::fflush(stderr);
  std::abort();
}

// Debug and sanitizer builds keep every live container here, so that a use or
// a destruction of a container that is gone is caught without reading its
// (possibly freed) memory.
class TLiveRegistry {
public:
  enum TState { rsLive, rsDestroyed, rsUnknown };

  // Called by the base constructor, before the derived part exists, hence the fixed name. Names
  // are kept as bare pointers, so what ClassName returns must stay valid after the object is gone.
  void Add(const void *P) {
    std::lock_guard<std::mutex> lock(fLock);
    fLive[P] = "TDataContainer";
  }
  // Looks P up; for a live one the current class name is remembered.
  TState Check(const TDataContainer *P, std::string &Name) {
    std::lock_guard<std::mutex> lock(fLock);
    // Live entries come first, because a new container may reuse an address that the ring still
    // holds as destroyed. P is read only once it is known to be live.
    if (auto it = fLive.find(P); it != fLive.end()) {
      it->second = P->ClassName();
      return rsLive;
    }
    return FindDestroyed(P, Name) ? rsDestroyed : rsUnknown;
  }
  TState Remove(const void *P, std::string &Name) {
    std::lock_guard<std::mutex> lock(fLock);
    if (auto it = fLive.find(P); it != fLive.end()) {
      // The name comes from the last Check, since the derived part is already gone when the base
      // destructor calls this.
      Name = it->second;
      fDestroyed[fNext] = {P, it->second};
      fNext = (fNext + 1) % kDestroyedKept;
      fLive.erase(it);
      return rsLive;
    }
    return FindDestroyed(P, Name) ? rsDestroyed : rsUnknown;
  }

private:
  // The most recently destroyed containers, newest last; a fixed ring, so
  // that keeping them allocates nothing.
  static constexpr std::size_t kDestroyedKept = 4096;
  struct TGone {
    const void *Address = nullptr;
    const char *Name = nullptr;
  };

  bool FindDestroyed(const void *P, std::string &Name) const {
    for (std::size_t k = 0; k < kDestroyedKept; ++k) {
      // Walks from the newest entry back, so a reused address gives the name of its last owner.
      // Adding kDestroyedKept keeps the unsigned index from wrapping below zero: with fNext 0 and
      // k 0 it is 4095.
      const TGone &g = fDestroyed[(fNext + kDestroyedKept - 1 - k) % kDestroyedKept];
      if (g.Address == P) {
        Name = g.Name;
        return true;
      }
    }
    return false;
  }

  std::mutex fLock;
  std::unordered_map<const void *, const char *> fLive;
  TGone fDestroyed[kDestroyedKept];
  std::size_t fNext = 0;
};

TLiveRegistry &LiveRegistry() {
  // Never deleted, so that containers with static lifetime can still be removed from it when the
  // process ends.
  static auto *registry = new TLiveRegistry;
  return *registry;
}
#endif

std::uint32_t Rd32(const std::uint8_t *P) { return GetU32LE(P); }
void Put32(std::string &Out, std::uint32_t V) { AppendU32LE(Out, V); }


// V stays untouched on failure. The bytes FF FF FF FF come out as -1, the class number that marks
// an absent sub-item.
bool ReadInt32(TStream &S, std::int32_t &V) {
  std::vector<std::uint8_t> b;
  if (!ReadFullyBounded(S, b, 4)) return false;
  V = static_cast<std::int32_t>(Rd32(b.data()));
  return true;
}

// Slots of these types own a block in fData, given by their position and length; other types have
// no block there.
bool IsHeapType(std::uint8_t T) { return T == dvtAnsiString || T == dvtWideString || T == dvtBinary; }

}  // namespace

bool DataContainerLiveRegistryEnabled() {
#ifdef PELLAM_DC_REGISTRY
  return true;
#else
  return false;
#endif
}

// A container that was never shared has no mutex, and the guard then does nothing. The mutex is
// recursive because guarded methods call each other, as GetType calls FindIdx.
TDCShareGuard::TDCShareGuard(const TDataContainer &C) : fLock(C.fShareLock.get()) {
  if (fLock) fLock->lock();
}

TDCShareGuard::TDCShareGuard(const TDataContainer &C, const TDataContainer *Other)
    : fLock(C.fShareLock.get()), fOther(Other ? Other->fShareLock.get() : nullptr) {
  // For the same container on both sides only one pointer is kept, so its mutex is not handed to
  // std::lock twice. std::lock takes two different mutexes without deadlock even if another thread
  // names the containers in the opposite order.
  if (fOther == fLock) fOther = nullptr;
  if (fLock && fOther)
    std::lock(*fLock, *fOther);
  else if (fLock)
    fLock->lock();
  else if (fOther)
    fOther->lock();
}

void TDataContainer::ShareBetweenThreads() {
  // Creating the mutex is not itself guarded, so this must happen before a second thread uses the
  // container. Further calls keep the existing mutex.
  if (!fShareLock) fShareLock = std::make_unique<std::recursive_mutex>();
}

TDataContainer::TDataContainer() : fDataTypes(2) {
#ifdef PELLAM_DC_REGISTRY
  LiveRegistry().Add(this);
#endif
  fDestroyedEx = kMarkerLive;
}

TDataContainer::~TDataContainer() {
#ifdef PELLAM_DC_REGISTRY
  std::string name;
  switch (LiveRegistry().Remove(this, name)) {
    case TLiveRegistry::rsLive:
      break;
    case TLiveRegistry::rsDestroyed:
      ReportFatalMisuse(name + ".Destroy --- ALREADY DESTROYED!");
    case TLiveRegistry::rsUnknown:
      ReportFatalMisuse(std::string(TDataContainer::ClassName()) +
                        ".Destroy - never initialized, or points to a memory block used by another object. "
                        "fDestroyedEx=" +
                        HexMarker(fDestroyedEx));
  }
#endif
  fDestroyedEx = kMarkerDestroyed;
  fDataTypesTop = 0;
  fDataTop = fDataFree = fDataSize = 0;
}

// With the registry only the address is looked up, so a stale pointer is not followed; without it
// the marker inside the object is read. Place names the caller in the message, as in
// "TDataContainer.FindIdx --- NEVER INITIALIZED!".
void TDataContainer::CheckValid(const TDataContainer *Self, const char *Place) {
#ifdef PELLAM_DC_REGISTRY
  std::string name;
  switch (LiveRegistry().Check(Self, name)) {
    case TLiveRegistry::rsLive:
      return;
    case TLiveRegistry::rsDestroyed:
      throw Exception((name + "." + Place + " --- ALREADY DESTROYED!").c_str());
    case TLiveRegistry::rsUnknown:
      throw Exception((std::string("TDataContainer.") + Place + " --- NEVER INITIALIZED!").c_str());
  }
#else
  if (Self->fDestroyedEx == kMarkerLive) return;
  const std::string name = "TDataContainer";
  if (Self->fDestroyedEx == kMarkerDestroyed) throw Exception((name + "." + Place + " --- ALREADY DESTROYED!").c_str());
  throw Exception((name + "." + Place + " --- NEVER INITIALIZED!").c_str());
#endif
}

int TDataContainer::FindIdx(std::int32_t Idx) const {
  const TDCShareGuard shareGuard(*this);
  CheckValid(this, "FindIdx");
  // Only the first fDataTypesTop slots are in use; the vector may hold spare ones after them,
  // which must not match. If an index occurs twice, the first slot wins.
  const TDCDataRec *slots = fDataTypes.data();
  for (int i = 0; i < fDataTypesTop; ++i)
    if (slots[i].Index == Idx) return i;
  return -1;
}

std::int32_t TDataContainer::GetIdxByN(int i) const {
  const TDCShareGuard shareGuard(*this);
  return (i >= 0 && i < fDataTypesTop) ? fDataTypes[static_cast<std::size_t>(i)].Index : 0;
}

int TDataContainer::FindType(std::int32_t Idx) {
  const TDCShareGuard shareGuard(*this);
  int i = FindIdx(Idx);
  return i < 0 ? -1 : fDataTypes[static_cast<std::size_t>(i)].T;
}

// Differs from FindType only for a missing index: 0 here, -1 there.
int TDataContainer::GetType(std::int32_t Idx) {
  const TDCShareGuard shareGuard(*this);
  int i = FindIdx(Idx);
  return i < 0 ? 0 : fDataTypes[static_cast<std::size_t>(i)].T;
}

// An existing slot is returned with the type it already has; T is used only for a new one. Growth
// adds half, but at least one slot: 2, 3, 4, 6, 9. It may move the slots, so references to them do
// not survive this call.
int TDataContainer::FindOrAddSlot(std::int32_t Idx, std::uint8_t T) {
  int i = FindIdx(Idx);
  if (i >= 0) return i;
  if (fDataTypesTop >= static_cast<int>(fDataTypes.size())) {
    std::size_t len = fDataTypes.size();
    fDataTypes.resize(len + std::max<std::size_t>(len / 2, 1));
  }
  TDCDataRec &r = fDataTypes[static_cast<std::size_t>(fDataTypesTop)];
  r = TDCDataRec{};
  r.T = T;
  r.Index = Idx;
  return fDataTypesTop++;
}

void TDataContainer::ResizeHeap(std::int64_t NewSize) {
  if (NewSize > INT32_MAX) NewSize = INT32_MAX;
  fData.resize(static_cast<std::size_t>(NewSize));
  fDataSize = static_cast<std::int32_t>(NewSize);
}

// NewLen counts characters, not bytes: a wide string of 5 takes 12 bytes with its terminator.
// Storing an equal value leaves fModified alone.
void TDataContainer::StoreSlotData(int i, const std::uint8_t *Src, std::uint32_t NewLen) {
  if (NewLen == 0) {
    ClearSlotData(i);
    return;
  }
  TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
  const std::int64_t unit = r.T == dvtWideString ? 2 : 1;
  const std::int64_t old = r.Len();
  const std::int64_t bytes = unit * NewLen;
  // The source may lie in our own heap (a value copied from GetCoreDataPtr),
  // which the steps below may move.
  std::vector<std::uint8_t> copy;
  if (!fData.empty() && Src >= fData.data() && Src < fData.data() + fData.size()) {
    copy.assign(Src, Src + bytes);
    Src = copy.data();
  }
  if (NewLen == old) {
    std::uint8_t *dst = fData.data() + r.Pos();
    if (std::memcmp(dst, Src, static_cast<std::size_t>(bytes)) != 0) {
      std::memcpy(dst, Src, static_cast<std::size_t>(bytes));
      fModified = true;
    }
    return;
  }
  // A shorter value stays where it is and the tail becomes a hole counted in fDataFree. A wide
  // string cut from 10 to 4 characters adds 12 bytes to it and keeps 10, terminator included.
  if (NewLen < old) {
    fDataFree += static_cast<std::int32_t>(unit * (old - NewLen));
    std::uint8_t *dst = fData.data() + r.Pos();
    std::memcpy(dst, Src, static_cast<std::size_t>(bytes));
    std::memset(dst + bytes, 0, static_cast<std::size_t>(unit));
    r.SetLen(NewLen);
    fModified = true;
    return;
  }
  const std::int64_t need = unit * (static_cast<std::int64_t>(NewLen) + 1);
  std::int64_t newTop;
  // A block that ends at fDataTop can grow in place, since no other block lies behind it.
  if (old > 0 && r.Pos() + unit * (old + 1) == fDataTop) {
    newTop = r.Pos() + need;
  } else {
    if (old > 0) {
      // The old block is given up before Compress runs, so that it is not carried along. The
      // position is set afterwards, because Compress moves fDataTop.
      fDataFree += static_cast<std::int32_t>(unit * (old + 1));
      r.SetLen(0);
    }
    if (fDataFree >= need) Compress();
    r.SetPos(static_cast<std::uint32_t>(fDataTop));
    newTop = fDataTop + need;
  }
  if (newTop > INT32_MAX) throw std::bad_alloc();
  // Doubling keeps repeated growth from copying the heap each time. The resize can move fData, so
  // dst is taken only after it.
  if (fDataSize < newTop) ResizeHeap(2 * newTop);
  fDataTop = static_cast<std::int32_t>(newTop);
  std::uint8_t *dst = fData.data() + r.Pos();
  std::memcpy(dst, Src, static_cast<std::size_t>(bytes));
  std::memset(dst + bytes, 0, static_cast<std::size_t>(unit));
  r.SetLen(NewLen);
  fModified = true;
}

// Leaves the bytes in place and only counts them as free, to be won back by Compress. The early
// return keeps an empty slot, which owns no block, from being counted.
void TDataContainer::ClearSlotData(int i) {
  TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
  if (r.Len() == 0) return;
  const std::int64_t unit = r.T == dvtWideString ? 2 : 1;
  fDataFree += static_cast<std::int32_t>(unit * (static_cast<std::int64_t>(r.Len()) + 1));
  r.SetLen(0);
  fModified = true;
}

// Writes the low byte first whatever the host's order: 0x0102 with Width 4 gives 02 01 00 00.
// Bytes past Width keep their value, and fModified is set only if a byte differs.
void TDataContainer::StoreInline(int i, std::uint64_t Value, int Width) {
  TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
  bool changed = false;
  for (int b = 0; b < Width; ++b) {
    auto byte = static_cast<std::uint8_t>(Value >> (8 * b));
    if (r.V[b] != byte) {
      r.V[b] = byte;
      changed = true;
    }
  }
  if (changed) fModified = true;
}

void TDataContainer::ResetSlot(int i) {
  TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
  switch (r.T) {
    case dvtAnsiString:
    case dvtWideString:
    case dvtBinary:
      ClearSlotData(i);
      break;
    case dvtInteger:
      StoreInline(i, 0, 4);
      break;
    case dvtBoolean:
      StoreInline(i, 0, 1);
      break;
    case dvtInt64:
    case dvtFloat:
      StoreInline(i, 0, 8);
      break;
    case dvtPointer:
      // LivePtr is not part of V, so StoreInline would not notice that it changes.
      if (r.LivePtr != nullptr) fModified = true;
      r.LivePtr = nullptr;
      r.PtrKind = TDCDataRec::pkOpaque;
      StoreInline(i, 0, 4);
      break;
    default:
      break;
  }
}

// Moves blocks, so pointers into the heap are invalid afterwards. The values stay the same, and
// fModified is left alone.
void TDataContainer::Compress() {
  const TDCShareGuard shareGuard(*this);
  if (fDataFree == 0) return;
  // Sized from the live blocks themselves, so that a heap whose free count
  // does not add up (a damaged file) is still packed without overrun.
  std::int64_t total = 0;
  for (int i = 0; i < fDataTypesTop; ++i) {
    const TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
    if (!IsHeapType(r.T) || r.Len() == 0) continue;
    total += (r.T == dvtWideString ? 2 : 1) * (static_cast<std::int64_t>(r.Len()) + 1);
  }
  if (total > INT32_MAX) throw std::bad_alloc();
  // A second buffer is used because slots need not follow heap order, and packing in place could
  // overwrite a block not yet moved.
  std::vector<std::uint8_t> packed(static_cast<std::size_t>(total));
  std::int64_t at = 0;
  for (int i = 0; i < fDataTypesTop; ++i) {
    TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
    if (!IsHeapType(r.T) || r.Len() == 0) continue;
    std::int64_t size = (r.T == dvtWideString ? 2 : 1) * (static_cast<std::int64_t>(r.Len()) + 1);
    std::memcpy(packed.data() + at, fData.data() + r.Pos(), static_cast<std::size_t>(size));
    r.SetPos(static_cast<std::uint32_t>(at));
    at += size;
  }
  // Slots loaded from a file may overlap: two that share one 100-byte block come apart into 200
  // bytes, which can exceed the heap.
  if (total > fDataSize) ResizeHeap(total);
  std::copy(packed.begin(), packed.end(), fData.begin());
  fDataTop = static_cast<std::int32_t>(total);
  fDataFree = 0;
}

void TDataContainer::Clear() {
  const TDCShareGuard shareGuard(*this);
  // Assigned, not combined with the old flag: clearing a container without slots leaves it
  // unmodified, even if it was modified before.
  fModified = static_cast<std::int64_t>(fDataTypesTop) + fDataTop - fDataFree > 0;
  fDataTypes.assign(2, TDCDataRec{});
  fDataTypesTop = 0;
  std::vector<std::uint8_t>().swap(fData);
  fDataTop = fDataFree = fDataSize = 0;
}

// ------------------------------------------------------------- stream form

void TDataContainer::SaveToStream(TStream &S) {
  const TDCShareGuard shareGuard(*this);
  if (fDataFree > fDataSize / 2) Compress();
  // Layout: slot count, 13 bytes per slot (type 1, index 4, V 8), heap size, free count and the
  // heap bytes. Two slots and a 20-byte heap make 4 + 26 + 8 + 20 = 58 bytes. LivePtr is not
  // written.
  std::string out;
  Put32(out, static_cast<std::uint32_t>(fDataTypesTop));
  // An empty container is its zero count alone, without sub-items, and LoadFromStream stops at the
  // same point.
  if (fDataTypesTop <= 0) {
    S.WriteBuffer(out.data(), static_cast<std::int64_t>(out.size()));
    return;
  }
  out.reserve(12 + 13 * static_cast<std::size_t>(fDataTypesTop) + static_cast<std::size_t>(fDataTop));
  for (int i = 0; i < fDataTypesTop; ++i) {
    const TDCDataRec &r = fDataTypes[static_cast<std::size_t>(i)];
    out.push_back(static_cast<char>(r.T));
    Put32(out, static_cast<std::uint32_t>(r.Index));
    out.append(reinterpret_cast<const char *>(r.V), 8);
  }
  Put32(out, static_cast<std::uint32_t>(fDataTop));
  Put32(out, static_cast<std::uint32_t>(fDataFree));
  out.append(reinterpret_cast<const char *>(fData.data()), static_cast<std::size_t>(fDataTop));
  if (HasSubItems()) {
    const int count = SubItemCount();
    Put32(out, static_cast<std::uint32_t>(count));
    S.WriteBuffer(out.data(), static_cast<std::int64_t>(out.size()));
    for (int i = 0; i < count; ++i) {
      TDataContainer *item = GetItem(i);
      std::int32_t classNo = item == nullptr ? -1 : SubItemClassNo(item);
      std::string word;
      Put32(word, static_cast<std::uint32_t>(classNo));
      S.WriteBuffer(word.data(), 4);
      // A lone -1 stands for an item that is null or has no class number, so the count written
      // before still holds.
      if (classNo != -1) item->SaveToStream(S);
    }
    return;
  }
  S.WriteBuffer(out.data(), static_cast<std::int64_t>(out.size()));
}

bool TDataContainer::LoadFromStream(TStream &S) {
  // Slots and heap are read into local buffers and swapped in only when checked. A failed read or
  // check empties the container and restores fModified, so the earlier fields do not survive a bad
  // stream.
  const TDCShareGuard shareGuard(*this);
  const bool modified = fModified;
  const std::int64_t total = S.GetSize();
  const std::int64_t start = S.GetPosition();
  // With a negative size or position, remaining() sets no limit, and short input shows up as a
  // failed read instead.
  const bool sized = total >= 0 && start >= 0;
  auto remaining = [&]() { return sized ? total - S.GetPosition() : INT64_MAX; };
  auto fail = [&]() {
    Clear();
    fModified = modified;
    return false;
  };

  std::int32_t n;
  if (!ReadInt32(S, n) || n < 0 || (sized && n > total)) return fail();
  if (n == 0) {
    Clear();
    fModified = modified;
    return true;
  }
  if (13 * static_cast<std::int64_t>(n) > remaining()) return fail();
  std::vector<std::uint8_t> raw;
  if (!ReadFullyBounded(S, raw, 13 * static_cast<std::int64_t>(n))) return fail();
  std::vector<TDCDataRec> slots(static_cast<std::size_t>(std::max(n, 2)));
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint8_t *p = raw.data() + 13 * static_cast<std::size_t>(i);
    TDCDataRec &r = slots[static_cast<std::size_t>(i)];
    r.T = p[0];
    r.Index = static_cast<std::int32_t>(Rd32(p + 1));
    std::memcpy(r.V, p + 5, 8);
  }
  std::int32_t h;
  if (!ReadInt32(S, h) || h < 0 || (sized && h > total)) return fail();
  std::int32_t f;
  if (!ReadInt32(S, f)) return fail();
  // The free count must describe part of the heap.
  if (f < 0 || f > h) return fail();
  if (h > remaining()) return fail();
  std::vector<std::uint8_t> heap;
  if (!ReadFullyBounded(S, heap, h)) return fail();
  // Every text and binary block, with its terminator, must lie in the heap.
  for (std::int32_t i = 0; i < n; ++i) {
    const TDCDataRec &r = slots[static_cast<std::size_t>(i)];
    if (!IsHeapType(r.T) || r.Len() == 0) continue;
    const std::int64_t unit = r.T == dvtWideString ? 2 : 1;
    // With h = 10 a wide block of 4 characters at 0 just fits, 0 + 2 * 5 = 10; 5 characters would
    // need 12 and are refused. Compress and StoreSlotData rely on this bound when they copy.
    if (static_cast<std::int64_t>(r.Pos()) + unit * (static_cast<std::int64_t>(r.Len()) + 1) > h) return fail();
  }
  fDataTypes.swap(slots);
  fDataTypesTop = n;
  fData.swap(heap);
  fDataTop = fDataSize = h;
  fDataFree = f;

  if (HasSubItems()) {
    // Each sub-item takes at least the 4 bytes of its class number, which bounds m by what is
    // left.
    std::int32_t m;
    if (!ReadInt32(S, m) || m < 0 || (sized && m > total) || 4 * static_cast<std::int64_t>(m) > remaining())
      return fail();
    bool ok = true;
    for (std::int32_t i = 0; i < m && ok; ++i) {
      std::int32_t classNo;
      if (!ReadInt32(S, classNo)) {
        ok = false;
        break;
      }
      if (classNo == -1) continue;
      std::unique_ptr<TDataContainer> item = NewSubItem(classNo);
      if (!item) continue;
      try {
        if (!item->LoadFromStream(S)) ok = false;
      } catch (const std::exception &e) {
        WriteExLog(u"HUtils", u"11", &e);
        ok = false;
      }
      if (ok) AddSubItem(std::move(item));
    }
    if (!ok) return fail();
  }
  // Loading does not count as a change, even if a step above set the flag.
  fModified = modified;
  return true;
}

// Only walks over two length-prefixed blocks and stores nothing. Success leaves the position
// behind the second block and failure where the check stopped, so a caller that wants the data
// must seek back.
bool TDataContainer::CheckLoadFromStream(TStream &S, std::int32_t MaxDataSize) {
  const std::int64_t size = S.GetSize();
  std::int32_t a;
  if (!ReadInt32(S, a) || a < 0 || a > MaxDataSize) return false;
  // The 4 leaves room for the second length: with a = 10, 14 more bytes must follow.
  if (S.GetPosition() + a + 4 > size) return false;
  S.Seek(a, soCurrent);
  std::int32_t b;
  if (!ReadInt32(S, b) || b < 0 || b > MaxDataSize) return false;
  if (S.GetPosition() + b > size) return false;
  S.Seek(b, soCurrent);
  return true;
}

// ----------------------------------------------------- sub-item defaults

TDataContainer *TDataContainer::GetItem(std::int32_t) { return nullptr; }
void TDataContainer::SetItem(std::int32_t, TDataContainer *) {}
int TDataContainer::SubItemCount() { return 0; }
// While this is false, SaveToStream and LoadFromStream skip sub-items altogether. A class that
// returns true must also supply the count, the access, the class numbers, the creation and the
// adding of its items.
bool TDataContainer::HasSubItems() { return false; }
std::unique_ptr<TDataContainer> TDataContainer::NewSubItem(std::int32_t) { return nullptr; }
std::int32_t TDataContainer::SubItemClassNo(TDataContainer *) { return -1; }
// The item passed in is destroyed, since nothing here takes it over.
int TDataContainer::AddSubItem(std::unique_ptr<TDataContainer>) { return 0; }
void TDataContainer::DeleteItem(TDataContainer *) {}
void TDataContainer::DeleteItem(std::int32_t) {}
void TDataContainer::InsertItem(std::int32_t, TDataContainer *) {}
void TDataContainer::OnStartSorting(std::int32_t) {}
bool TDataContainer::IsFieldUnicode(std::int32_t) { return false; }

// Gives an empty container, not a copy of this one.
std::unique_ptr<TDataContainer> TDataContainer::NewInstance() const { return std::make_unique<TDataContainer>(); }
