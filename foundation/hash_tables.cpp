#include "foundation/hash_tables.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <tuple>

#include "foundation/report_except.h"
#include "platform/utf.h"

// Re-entrant. Never destroyed: watcher lists may live in static objects and
// be used during shutdown.
TPellamCriticalSection &HashTablesLock() {
  static auto *Lock = new TPellamCriticalSection(u"HUtils.TableLock");
  return *Lock;
}

namespace {

TPellamCriticalSection &TableLock() { return HashTablesLock(); }

using TLock = std::lock_guard<TPellamCriticalSection>;

void LogException(const char16_t *Place, const std::exception *E) { WriteExLog(u"HUtils", Place, E); }

// 8-bit text of code page CodePage to UTF-16; 65001 is UTF-8.
std::u16string CodePageToUtf16(const std::string &Bytes, int CodePage) {
  if (Bytes.empty()) return {};
  if (CodePage == 65001) return Utf8ToUtf16(Bytes);
  const std::string names[] = {"windows-" + std::to_string(CodePage), "cp" + std::to_string(CodePage),
                               "ibm-" + std::to_string(CodePage)};
  for (const auto &name : names) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter *cnv = ucnv_open(name.c_str(), &err);
    if (U_FAILURE(err) || cnv == nullptr) continue;
    std::u16string out(Bytes.size() * 2 + 2, u'\0');
    err = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(cnv, out.data(), static_cast<int32_t>(out.size()), Bytes.data(),
                              static_cast<int32_t>(Bytes.size()), &err);
    ucnv_close(cnv);
    if (U_FAILURE(err)) continue;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  // An unknown code page: widen byte by byte.
  std::u16string out;
  for (unsigned char c : Bytes) out.push_back(c);
  return out;
}

char16_t FoldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

// ---------------------------------------------------------------- THashTable

// Open addressing with linear probing from each key to its objects in table
// order. A key with one object keeps it in the slot; more sit in a vector the
// slot owns. Deleting shifts the following slots back, so no tombstones build up.
// A slot is the key and a pointer kept as two 32-bit halves (twelve bytes, no
// padding); what the pointer is (nothing, the one object, the vector) is kept
// apart in two bits per slot.
// A large index is split into parts by the key's mixed bits, each growing on
// its own by a share of its size: growing never holds a second copy of the whole
// index, and the room stays near what the keys need. An index made for a
// known number of keys is sized for them at once.
class THashTable::TKeyIndex {
public:
  TKeyIndex() : fParts(1) {}
  TKeyIndex(const TKeyIndex &) = delete;
  TKeyIndex &operator=(const TKeyIndex &) = delete;
  ~TKeyIndex() {
    for (TPart &p : fParts)
      for (std::size_t i = 0; i < p.Slots.size(); ++i)
        if (KindAt(p, i) == kMany) delete ManyOf(p.Slots[i]);
  }

  // Room for Keys keys (an empty index only).
  void Reserve(std::size_t Keys) {
    if (fUsed != 0) return;
    if (Keys > kSplitAt) {
      std::vector<TPart>(kParts).swap(fParts);
      for (TPart &p : fParts) Resize(p, RoomFor(PartShare(Keys)));
    } else {
      Resize(fParts[0], RoomFor(Keys));
    }
  }

  // The objects of the key, first to last; Count 0 when absent. A view of one
  // object holds it; a view of more points into the index.
  struct TView {
    TObject *One = nullptr;
    TObject *const *Many = nullptr;
    std::uint32_t Count = 0;
    TObject *const *begin() const { return Count == 1 ? &One : Many; }
    TObject *const *end() const { return begin() + Count; }
  };
  TView Find(std::uint32_t Key) const {
    const std::uint32_t h = Mix(Key);
    const TPart &p = PartOf(h);
    const std::size_t i = Locate(p, Key, h);
    if (i == kNone) return {};
    const TSlot &s = p.Slots[i];
    if (KindAt(p, i) == kOne) return {OneOf(s), nullptr, 1};
    const std::vector<TObject *> &many = *ManyOf(s);
    return {nullptr, many.data(), static_cast<std::uint32_t>(many.size())};
  }
  void PushFront(std::uint32_t Key, TObject *Obj) { Insert(Key, Obj, true); }
  void PushBack(std::uint32_t Key, TObject *Obj) { Insert(Key, Obj, false); }
  // How often the key holds Obj.
  int Occurrences(std::uint32_t Key, const TObject *Obj) const {
    const TView v = Find(Key);
    return static_cast<int>(std::count(v.begin(), v.end(), Obj));
  }
  // Removes the first occurrence of Obj under the key; false when there is none.
  bool RemoveFirst(std::uint32_t Key, const TObject *Obj) {
    const std::uint32_t h = Mix(Key);
    TPart &p = PartOf(h);
    const std::size_t i = Locate(p, Key, h);
    if (i == kNone) return false;
    TSlot &s = p.Slots[i];
    if (KindAt(p, i) == kOne) {
      if (OneOf(s) != Obj) return false;
      EraseAt(p, i);
      return true;
    }
    std::vector<TObject *> *many = ManyOf(s);
    auto it = std::find(many->begin(), many->end(), Obj);
    if (it == many->end()) return false;
    many->erase(it);
    if (many->size() == 1) {
      TObject *only = many->front();
      delete many;
      SetWord(s, only);
      SetKind(p, i, kOne);
    }
    return true;
  }
  // Replaces the first occurrence of Old under the key by New.
  void ReplaceFirst(std::uint32_t Key, const TObject *Old, TObject *New) {
    const std::uint32_t h = Mix(Key);
    TPart &p = PartOf(h);
    const std::size_t i = Locate(p, Key, h);
    if (i == kNone) return;
    TSlot &s = p.Slots[i];
    if (KindAt(p, i) == kOne) {
      if (OneOf(s) == Old) SetWord(s, New);
      return;
    }
    std::vector<TObject *> *many = ManyOf(s);
    auto it = std::find(many->begin(), many->end(), Old);
    if (it != many->end()) *it = New;
  }
  void RemoveKey(std::uint32_t Key) {
    const std::uint32_t h = Mix(Key);
    TPart &p = PartOf(h);
    const std::size_t i = Locate(p, Key, h);
    if (i != kNone) EraseAt(p, i);
  }

private:
  struct TSlot {
    std::uint32_t Key = 0;
    std::uint32_t Low = 0;   // the pointer's low half
    std::uint32_t High = 0;  // and its high half
  };
  static_assert(sizeof(TSlot) == 12);
  struct TPart {
    std::vector<TSlot> Slots;          // any length
    std::vector<std::uint64_t> Kinds;  // two bits per slot: kEmpty, kOne or kMany
    std::size_t Used = 0;
  };
  static constexpr unsigned kEmpty = 0, kOne = 1, kMany = 2;
  static constexpr std::size_t kNone = ~std::size_t{0};
  // Up to this many keys the index is one part; beyond it, kParts parts.
  static constexpr std::size_t kSplitAt = 1024;
  static constexpr std::size_t kParts = 64;

  static unsigned KindAt(const TPart &P, std::size_t I) {
    return static_cast<unsigned>(P.Kinds[I / 32] >> (I % 32 * 2)) & 3u;
  }
  static void SetKind(TPart &P, std::size_t I, unsigned K) {
    std::uint64_t &w = P.Kinds[I / 32];
    w = (w & ~(std::uint64_t{3} << (I % 32 * 2))) | (std::uint64_t{K} << (I % 32 * 2));
  }
  static std::uintptr_t WordOf(const TSlot &S) {
    return static_cast<std::uintptr_t>(S.Low | (static_cast<std::uint64_t>(S.High) << 32));
  }
  static void SetWord(TSlot &S, const void *P) {
    const auto w = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(P));
    S.Low = static_cast<std::uint32_t>(w);
    S.High = static_cast<std::uint32_t>(w >> 32);
  }
  static TObject *OneOf(const TSlot &S) { return reinterpret_cast<TObject *>(WordOf(S)); }
  static std::vector<TObject *> *ManyOf(const TSlot &S) {
    return reinterpret_cast<std::vector<TObject *> *>(WordOf(S));
  }
  // An empty part of Slots slots.
  static void Resize(TPart &P, std::size_t Slots) {
    P.Slots.assign(Slots, TSlot{});
    P.Kinds.assign((Slots + 31) / 32, 0);
    P.Used = 0;
  }

  // The finaliser of MurmurHash3: IDs counting up, CRCs and pointer values spread alike.
  static std::uint32_t Mix(std::uint32_t K) {
    K ^= K >> 16;
    K *= 0x85EBCA6Bu;
    K ^= K >> 13;
    K *= 0xC2B2AE35u;
    K ^= K >> 16;
    return K;
  }
  // Slots that hold Keys keys at most three quarters full, so probes stay short.
  static std::size_t RoomFor(std::size_t Keys) { return std::max<std::size_t>(16, Keys * 4 / 3 + 2); }
  // The keys of one part when Keys spread over the parts, with room for their unevenness.
  static std::size_t PartShare(std::size_t Keys) {
    const std::size_t mean = Keys / kParts + 1;
    std::size_t spread = 1;
    while (spread * spread < mean) ++spread;
    return mean + 3 * spread;
  }
  // The low bits choose the part, the high ones the home slot within it.
  const TPart &PartOf(std::uint32_t H) const { return fParts.size() == 1 ? fParts[0] : fParts[H % kParts]; }
  TPart &PartOf(std::uint32_t H) { return fParts.size() == 1 ? fParts[0] : fParts[H % kParts]; }
  static std::size_t Home(const TPart &P, std::uint32_t H) {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(H) * P.Slots.size()) >> 32);
  }
  static std::size_t Next(const TPart &P, std::size_t I) { return I + 1 == P.Slots.size() ? 0 : I + 1; }

  static std::size_t Locate(const TPart &P, std::uint32_t Key, std::uint32_t H) {
    if (P.Used == 0) return kNone;
    for (std::size_t i = Home(P, H);; i = Next(P, i)) {
      if (KindAt(P, i) == kEmpty) return kNone;
      if (P.Slots[i].Key == Key) return i;
    }
  }

  void Insert(std::uint32_t Key, TObject *Obj, bool Front) {
    if (fParts.size() == 1 && fUsed >= kSplitAt) Split();
    const std::uint32_t h = Mix(Key);
    TPart &p = PartOf(h);
    if ((p.Used + 1) * 4 > p.Slots.size() * 3) Grow(p);
    std::size_t i = Home(p, h);
    for (unsigned kind; (kind = KindAt(p, i)) != kEmpty; i = Next(p, i)) {
      TSlot &s = p.Slots[i];
      if (s.Key != Key) continue;
      if (kind == kOne) {
        auto *many = new std::vector<TObject *>{OneOf(s)};
        SetWord(s, many);
        SetKind(p, i, kMany);
      }
      std::vector<TObject *> *many = ManyOf(s);
      many->insert(Front ? many->begin() : many->end(), Obj);
      return;
    }
    p.Slots[i].Key = Key;
    SetWord(p.Slots[i], Obj);
    SetKind(p, i, kOne);
    ++p.Used;
    ++fUsed;
  }

  // Places a slot of a key not yet in P, of kind Kind.
  static void Place(TPart &P, const TSlot &S, unsigned Kind) {
    std::size_t i = Home(P, Mix(S.Key));
    while (KindAt(P, i) != kEmpty) i = Next(P, i);
    P.Slots[i] = S;  // the vector, when there is one, moves with the slot
    SetKind(P, i, Kind);
    ++P.Used;
  }

  // By half while the index is one part; a part of a split index is a small
  // share of it and grows by a quarter, which keeps its room nearer its keys.
  void Grow(TPart &P) {
    TPart old;
    old.Slots.swap(P.Slots);
    old.Kinds.swap(P.Kinds);
    const std::size_t step = fParts.size() == 1 ? old.Slots.size() / 2 : old.Slots.size() / 4;
    Resize(P, std::max(RoomFor(P.Used + 1), old.Slots.size() + step));
    for (std::size_t i = 0; i < old.Slots.size(); ++i)
      if (const unsigned kind = KindAt(old, i); kind != kEmpty) Place(P, old.Slots[i], kind);
  }

  // The one part into kParts parts, each with room for its share.
  void Split() {
    std::vector<TPart> parts(kParts);
    for (TPart &p : parts) Resize(p, RoomFor(PartShare(fUsed)));
    const TPart &one = fParts[0];
    for (std::size_t i = 0; i < one.Slots.size(); ++i) {
      const unsigned kind = KindAt(one, i);
      if (kind == kEmpty) continue;
      TPart &p = parts[Mix(one.Slots[i].Key) % kParts];
      if ((p.Used + 1) * 4 > p.Slots.size() * 3) Grow(p);
      Place(p, one.Slots[i], kind);
    }
    fParts.swap(parts);
  }

  void EraseAt(TPart &P, std::size_t I) {
    if (KindAt(P, I) == kMany) delete ManyOf(P.Slots[I]);
    // Backward shift: a following slot moves into the hole unless its home
    // lies cyclically between the hole and itself.
    for (std::size_t j = Next(P, I); KindAt(P, j) != kEmpty; j = Next(P, j)) {
      const std::size_t k = Home(P, Mix(P.Slots[j].Key));
      const bool stays = I <= j ? (I < k && k <= j) : (I < k || k <= j);
      if (stays) continue;
      P.Slots[I] = P.Slots[j];
      SetKind(P, I, KindAt(P, j));
      I = j;
    }
    P.Slots[I] = TSlot{};
    SetKind(P, I, kEmpty);
    --P.Used;
    --fUsed;
  }

  std::vector<TPart> fParts;  // one, or kParts
  std::size_t fUsed = 0;
};

namespace {
using TTableGuard = std::lock_guard<std::recursive_mutex>;
bool KeyBefore(const RHashRecord &A, const RHashRecord &B) { return A.Hash < B.Hash; }
// Sorted inserts a table without a key index gathers before it merges them.
constexpr std::size_t kGatheredAtMost = 1024;
// Entries from which a table grows by an eighth rather than by half.
constexpr std::size_t kGrowByAnEighthFrom = 8192;
// Room for Count entries, growing by half while the table is small and by an
// eighth once it is large: a large table keeps little room to spare, and its
// old and new arrays, which live at once while it grows, stay near its size.
// The copies made by the smaller steps cost a few entries' moves per entry.
void RoomFor(std::vector<RHashRecord> &V, std::size_t Count) {
  if (V.capacity() >= Count) return;
  const std::size_t have = V.capacity();
  const std::size_t step = have < kGrowByAnEighthFrom ? have / 2 : have / 8;
  V.reserve(std::max<std::size_t>({Count, have + step, 16}));
}
}  // namespace

THashTable::THashTable() : fKeys(std::make_unique<TKeyIndex>()) {}

THashTable::~THashTable() = default;

void THashTable::Settle() const {
  if (fPending.empty()) return;
  // Sequential sorted inserts put each entry before the equal keys already
  // there: among the gathered ones the later comes first, and all of them
  // come before the table's own entries of the key. Without a key index
  // they are gathered in that order.
  if (fKeyed) {
    std::reverse(fPending.begin(), fPending.end());
    std::stable_sort(fPending.begin(), fPending.end(), KeyBefore);
  }
  const std::size_t n = fItems.size();
  RoomFor(fItems, n + fPending.size());
  fItems.resize(n + fPending.size());
  // Merged in place from the back; an entry of the table goes behind a
  // gathered one of the same key.
  std::size_t i = n, j = fPending.size(), out = fItems.size();
  while (j > 0) {
    if (i > 0 && fItems[i - 1].Hash >= fPending[j - 1].Hash)
      fItems[--out] = fItems[--i];
    else
      fItems[--out] = fPending[--j];
  }
  fPending.clear();
}

THashTable::TKeyIndex &THashTable::Keys() const {
  if (!fKeys) {
    Settle();
    auto keys = std::make_unique<TKeyIndex>();
    keys->Reserve(fItems.size());
    for (const RHashRecord &r : fItems) keys->PushBack(r.Hash, r.Data);
    fKeys = std::move(keys);
  }
  return *fKeys;
}

void THashTable::ForgetKeys() const { fKeys.reset(); }

void THashTable::SearchKey(std::uint32_t AHash, std::size_t &From, std::size_t &To, int &First) const {
  const auto pend = std::equal_range(fPending.begin(), fPending.end(), RHashRecord{AHash, nullptr}, KeyBefore);
  From = static_cast<std::size_t>(pend.first - fPending.begin());
  To = static_cast<std::size_t>(pend.second - fPending.begin());
  First = -1;
  if (fOrdered) {
    const auto it = std::lower_bound(fItems.begin(), fItems.end(), RHashRecord{AHash, nullptr}, KeyBefore);
    if (it != fItems.end() && it->Hash == AHash) First = static_cast<int>(it - fItems.begin());
    return;
  }
  for (std::size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i].Hash == AHash) {
      First = static_cast<int>(i);
      return;
    }
}

bool THashTable::SearchHas(std::uint32_t AHash) const {
  std::size_t from = 0, to = 0;
  int first = -1;
  SearchKey(AHash, from, to, first);
  return to > from || first >= 0;
}

void THashTable::SetKeyIndexed(bool V) {
  TTableGuard lock(fLock);
  if (V == fKeyed) return;
  // The gathered inserts are merged as the mode they were gathered in has them.
  Settle();
  fKeyed = V;
  // Turned on, the index is made by the next look-up.
  ForgetKeys();
}

void THashTable::Clear() {
  TTableGuard lock(fLock);
  fItems.clear();
  fPending.clear();
  if (fKeyed) fKeys = std::make_unique<TKeyIndex>();
  else ForgetKeys();
  fOrdered = true;
}

void THashTable::FreeItems() {
  std::vector<RHashRecord> items;
  {
    TTableGuard lock(fLock);
    Settle();
    items.swap(fItems);
    Clear();
  }
  for (RHashRecord &r : items) delete r.Data;
}

int THashTable::Count() {
  TTableGuard lock(fLock);
  return static_cast<int>(fItems.size() + fPending.size());
}

void THashTable::CheckCapacity(int ACount) {
  if (fCapacity >= ACount) return;
  int step = fCapacity < 8 ? 4 : fCapacity < 16 ? 8 : fCapacity < 1024 ? 16 : 256;
  fCapacity = ACount + step;
}

void THashTable::Reserve(std::size_t AEntries) {
  TTableGuard lock(fLock);
  Settle();
  if (fItems.capacity() < AEntries) fItems.reserve(AEntries);
}

std::size_t THashTable::Room() const {
  TTableGuard lock(fLock);
  return fItems.capacity();
}

int THashTable::HashIndex(std::uint32_t AHash, std::vector<TObject *> *ResultList, bool MustExist, int StartFrom) {
  TTableGuard lock(fLock);
  Settle();
  const int count = static_cast<int>(fItems.size());
  if (StartFrom < 0) StartFrom = 0;
  if (StartFrom >= count) return MustExist ? -1 : 0;
  auto key = [this](int i) { return fItems[static_cast<std::size_t>(i)].Hash; };
  int lo = StartFrom;
  int hi = count - 1;
  if (AHash < key(lo)) return MustExist ? -1 : 0;
  if (AHash > key(hi)) return MustExist ? -1 : count;
  int found = -1;
  if (AHash == key(lo)) {
    found = lo;
  } else if (AHash == key(hi)) {
    found = hi;
  } else {
    while (hi - lo > 1) {
      int mid = (lo + hi) / 2;
      std::uint32_t k = key(mid);
      if (k == AHash) {
        found = mid;
        break;
      }
      if (AHash < k)
        hi = mid;
      else
        lo = mid;
    }
    if (found < 0) return MustExist ? -1 : hi;
  }
  while (found > 0 && key(found - 1) == AHash) --found;
  if (ResultList != nullptr)
    for (int i = found; i < count && key(i) == AHash; ++i)
      ResultList->push_back(fItems[static_cast<std::size_t>(i)].Data);
  return found;
}

bool THashTable::HasHash(std::uint32_t AHash) {
  TTableGuard lock(fLock);
  if (!fKeyed) return SearchHas(AHash);
  return Keys().Find(AHash).Count > 0;
}

bool THashTable::GetHash(std::uint32_t AHash, std::vector<TObject *> &L) {
  TTableGuard lock(fLock);
  if (!fKeyed) {
    std::size_t from = 0, to = 0;
    int first = -1;
    SearchKey(AHash, from, to, first);
    for (std::size_t i = from; i < to; ++i) L.push_back(fPending[i].Data);
    if (first < 0) return to > from;
    // Ordered, the key's entries follow its first one; else they are anywhere after it.
    for (std::size_t i = static_cast<std::size_t>(first); i < fItems.size(); ++i)
      if (fItems[i].Hash == AHash) L.push_back(fItems[i].Data);
      else if (fOrdered) break;
    return true;
  }
  const TKeyIndex::TView v = Keys().Find(AHash);
  L.insert(L.end(), v.begin(), v.end());
  return v.Count > 0;
}

int THashTable::IndexOfHash(std::uint32_t AHash) {
  TTableGuard lock(fLock);
  if (!fKeyed) {
    Settle();
    std::size_t from = 0, to = 0;
    int first = -1;
    SearchKey(AHash, from, to, first);
    return first;
  }
  if (Keys().Find(AHash).Count == 0) return -1;
  if (!fOrdered) {
    // Placed by hand and not yet sorted: the first entry of the key in table order.
    for (std::size_t i = 0; i < fItems.size(); ++i)
      if (fItems[i].Hash == AHash) return static_cast<int>(i);
    return -1;
  }
  return HashIndex(AHash, nullptr, true);
}

TObject *THashTable::ObjectByHash(std::uint32_t AHash) {
  TTableGuard lock(fLock);
  if (!fKeyed) {
    std::size_t from = 0, to = 0;
    int first = -1;
    SearchKey(AHash, from, to, first);
    if (to > from) return fPending[from].Data;
    return first >= 0 ? fItems[static_cast<std::size_t>(first)].Data : nullptr;
  }
  const TKeyIndex::TView v = Keys().Find(AHash);
  return v.Count > 0 ? v.begin()[0] : nullptr;
}

int THashTable::IndexOfObject(const TObject *AObject) {
  TTableGuard lock(fLock);
  Settle();
  for (std::size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i].Data == AObject) return static_cast<int>(i);
  return -1;
}

void THashTable::AddObject(TObject *AObject, std::uint32_t AHash) {
  TTableGuard lock(fLock);
  CheckCapacity(Count() + 1);
  const RHashRecord rec{AHash, AObject};
  if (!fOrdered) {
    // Not in key order: inserted where the search lands, as an index
    // operation would; its place among its key's entries is not known.
    fItems.insert(fItems.begin() + HashIndex(AHash, nullptr, false), rec);
    ForgetKeys();
    return;
  }
  if (fPending.empty() && (fItems.empty() || fItems.back().Hash < AHash)) {
    RoomFor(fItems, fItems.size() + 1);
    fItems.push_back(rec);  // beyond every key: its place is the end
  } else if (!fKeyed) {
    // Gathered at its place among the gathered ones, before the key's
    // others, so that the look-ups search them; merged once there are many.
    const auto at = std::lower_bound(fPending.begin(), fPending.end(), rec, KeyBefore) - fPending.begin();
    RoomFor(fPending, fPending.size() + 1);
    fPending.insert(fPending.begin() + at, rec);
    if (fPending.size() >= kGatheredAtMost) Settle();
  } else {
    RoomFor(fPending, fPending.size() + 1);
    fPending.push_back(rec);
  }
  if (fKeys) fKeys->PushFront(AHash, AObject);
}

void THashTable::AddUnsorted(TObject *AObject, std::uint32_t AHash) {
  TTableGuard lock(fLock);
  Settle();
  CheckCapacity(static_cast<int>(fItems.size()) + 1);
  if (!fItems.empty() && fItems.back().Hash > AHash) fOrdered = false;
  RoomFor(fItems, fItems.size() + 1);
  fItems.push_back({AHash, AObject});
  if (fKeys) fKeys->PushBack(AHash, AObject);
}

std::span<const RHashRecord> THashTable::Entries() const {
  TTableGuard lock(fLock);
  Settle();
  return {fItems.data(), fItems.size()};
}

void THashTable::AddUnsortedRun(const RHashRecord *Records, std::size_t Count) {
  if (Count == 0) return;
  TTableGuard lock(fLock);
  Settle();
  CheckCapacity(static_cast<int>(fItems.size() + Count));
  RoomFor(fItems, fItems.size() + Count);
  std::uint32_t last = fItems.empty() ? 0 : fItems.back().Hash;
  for (std::size_t i = 0; i < Count; ++i) {
    if ((i > 0 || !fItems.empty()) && last > Records[i].Hash) fOrdered = false;
    last = Records[i].Hash;
  }
  const bool keepKeys = fKeys && Count < fItems.size();
  fItems.insert(fItems.end(), Records, Records + Count);
  if (!keepKeys) {
    ForgetKeys();
    return;
  }
  for (std::size_t i = 0; i < Count; ++i) fKeys->PushBack(Records[i].Hash, Records[i].Data);
}

void THashTable::AtInsert(int AIdx, TObject *AObject, std::uint32_t AHash) {
  TTableGuard lock(fLock);
  Settle();
  const int count = static_cast<int>(fItems.size());
  AIdx = std::clamp(AIdx, 0, count);
  CheckCapacity(count + 1);
  const auto at = static_cast<std::size_t>(AIdx);
  if ((at > 0 && fItems[at - 1].Hash > AHash) || (at < fItems.size() && AHash > fItems[at].Hash)) fOrdered = false;
  fItems.insert(fItems.begin() + AIdx, RHashRecord{AHash, AObject});
  if (!fKeys) return;
  // Its place among entries of the same key is known only when it has none.
  if (fKeys->Find(AHash).Count == 0)
    fKeys->PushBack(AHash, AObject);
  else
    ForgetKeys();
}

void THashTable::AtDelete(int AIdx, int ACount) {
  TTableGuard lock(fLock);
  Settle();
  const int count = static_cast<int>(fItems.size());
  if (AIdx < 0 || AIdx >= count || ACount < 1) return;
  ACount = std::min(ACount, count - AIdx);
  const auto first = fItems.begin() + AIdx, last = first + ACount;
  if (fKeys)
    for (auto it = first; it != last && fKeys; ++it) {
      // Which of a repeated object goes is a matter of position: the index
      // cannot tell, so it is rebuilt when next needed.
      if (fKeys->Occurrences(it->Hash, it->Data) == 1)
        fKeys->RemoveFirst(it->Hash, it->Data);
      else
        ForgetKeys();
    }
  fItems.erase(first, last);
}

int THashTable::DeleteHash(std::uint32_t AHash) {
  TTableGuard lock(fLock);
  if (fKeyed ? Keys().Find(AHash).Count == 0 : !SearchHas(AHash)) return 0;
  Settle();
  const std::size_t before = fItems.size();
  if (fOrdered) {
    auto range = std::equal_range(fItems.begin(), fItems.end(), RHashRecord{AHash, nullptr}, KeyBefore);
    fItems.erase(range.first, range.second);
  } else {
    std::erase_if(fItems, [AHash](const RHashRecord &r) { return r.Hash == AHash; });
  }
  if (fKeys) fKeys->RemoveKey(AHash);
  return static_cast<int>(before - fItems.size());
}

bool THashTable::DeleteObject(TObject *AObject, std::uint32_t AHash) {
  TTableGuard lock(fLock);
  if (fKeyed && Keys().Occurrences(AHash, AObject) == 0) return false;
  Settle();
  auto from = fItems.begin(), to = fItems.end();
  if (fOrdered) std::tie(from, to) = std::equal_range(from, to, RHashRecord{AHash, nullptr}, KeyBefore);
  auto it = std::find_if(from, to, [&](const RHashRecord &r) { return r.Hash == AHash && r.Data == AObject; });
  if (it == to) return false;
  fItems.erase(it);
  // The first entry of the key holding the object went, as the index lists it first.
  if (fKeys) fKeys->RemoveFirst(AHash, AObject);
  return true;
}

void THashTable::Reindex() {
  TTableGuard lock(fLock);
  Settle();
  if (fOrdered) return;
  // Stable, so that the entries of a key keep the order the key index holds.
  std::stable_sort(fItems.begin(), fItems.end(), KeyBefore);
  fOrdered = true;
}

void THashTable::Assign(THashTable &A) {
  try {
    std::vector<RHashRecord> items;
    bool ordered = true;
    if (&A != this) {
      // Copied under A's lock alone, so that two tables assigned to each
      // other on two threads never wait for each other.
      TTableGuard other(A.fLock);
      A.Settle();
      items = A.fItems;
      ordered = A.fOrdered;
    }
    TTableGuard lock(fLock);
    Clear();
    if (&A == this) return;
    CheckCapacity(static_cast<int>(items.size()));
    try {
      fItems = std::move(items);
      fOrdered = ordered;
      ForgetKeys();
    } catch (const std::exception &e) {
      LogException(u"12", &e);
    }
  } catch (const std::exception &e) {
    LogException(u"13", &e);
  }
}

TObject *THashTable::_GetItem(int Idx) {
  TTableGuard lock(fLock);
  Settle();
  return (Idx >= 0 && static_cast<std::size_t>(Idx) < fItems.size()) ? fItems[static_cast<std::size_t>(Idx)].Data
                                                                       : nullptr;
}

void THashTable::_SetItem(int Idx, TObject *V) {
  TTableGuard lock(fLock);
  Settle();
  if (Idx < 0 || static_cast<std::size_t>(Idx) >= fItems.size()) return;
  RHashRecord &r = fItems[static_cast<std::size_t>(Idx)];
  if (fKeys) {
    if (fKeys->Occurrences(r.Hash, r.Data) == 1)
      fKeys->ReplaceFirst(r.Hash, r.Data, V);
    else
      ForgetKeys();
  }
  r.Data = V;
}

std::uint32_t THashTable::_GetHash(int Idx) {
  TTableGuard lock(fLock);
  Settle();
  return (Idx >= 0 && static_cast<std::size_t>(Idx) < fItems.size()) ? fItems[static_cast<std::size_t>(Idx)].Hash : 0;
}

void THashTable::_SetHash(int Idx, std::uint32_t V) {
  TTableGuard lock(fLock);
  Settle();
  if (Idx < 0 || static_cast<std::size_t>(Idx) >= fItems.size()) return;
  const auto at = static_cast<std::size_t>(Idx);
  if (fItems[at].Hash == V) return;
  fItems[at].Hash = V;
  if ((at > 0 && fItems[at - 1].Hash > V) || (at + 1 < fItems.size() && V > fItems[at + 1].Hash)) fOrdered = false;
  ForgetKeys();
}

std::uint32_t THashTable::GetFastHash(int Idx) const {
  TTableGuard lock(fLock);
  Settle();
  return fItems[static_cast<std::size_t>(Idx)].Hash;
}

// -------------------------------------------------------------- T64HashTable

T64HashTable::T64HashTable() : fItems(4) {}

void T64HashTable::SetCapacity(int V) {
  int len = static_cast<int>(fItems.size());
  if (V <= len) return;
  fItems.resize(static_cast<std::size_t>(std::max(V, 2 * len)));
}

int T64HashTable::Add(TObject *AData, std::int64_t AHash) {
  if (fCount + 1 > Capacity()) SetCapacity(fCount + 1);
  int idx = fCount;
  if (fSorted && !fAutoSort) {
    idx = HashIndex(AHash, false);
    std::move_backward(fItems.begin() + idx, fItems.begin() + fCount, fItems.begin() + fCount + 1);
  } else if (fSorted) {
    fSorted = false;
  }
  fItems[static_cast<std::size_t>(idx)] = T64ItemRec{AHash, AData};
  ++fCount;
  return idx;
}

void T64HashTable::Delete(int Idx, int ACount) {
  if (ACount < 1 || Idx < 0 || Idx >= fCount) return;
  int newCount;
  if (Idx == fCount - 1 || Idx + ACount >= fCount) {
    newCount = Idx;
  } else {
    std::move(fItems.begin() + Idx + ACount, fItems.begin() + fCount, fItems.begin() + Idx);
    newCount = fCount - ACount;
  }
  std::fill(fItems.begin() + newCount, fItems.begin() + fCount, T64ItemRec{});
  fCount = newCount;
}

void T64HashTable::Clear() {
  std::fill(fItems.begin(), fItems.begin() + fCount, T64ItemRec{});
  fCount = 0;
}

void T64HashTable::FreeItems() {
  for (int i = 0; i < fCount; ++i) {
    delete fItems[static_cast<std::size_t>(i)].Data;
    fItems[static_cast<std::size_t>(i)].Data = nullptr;
  }
  Clear();
}

void T64HashTable::Sort() { SetSorted(true); }

void T64HashTable::SortItems() {
  // Equal keys are ordered by object, so that repeated (key, object) pairs
  // always end up side by side for RemoveDuplicates.
  std::sort(fItems.begin(), fItems.begin() + fCount, [](const T64ItemRec &a, const T64ItemRec &b) {
    if (a.Hash != b.Hash) return a.Hash < b.Hash;
    return std::less<TObject *>()(a.Data, b.Data);
  });
}

void T64HashTable::SetSorted(bool V) {
  if (V && !fSorted && fCount > 1) SortItems();
  fSorted = V;
}

void T64HashTable::SetHash(int Idx, std::int64_t V) {
  fItems[static_cast<std::size_t>(Idx)].Hash = V;
  fSorted = false;
}

int T64HashTable::HashIndex(std::int64_t AHash, bool MustExist, std::vector<TObject *> *ResultList,
                            const T64EnumProc &EnumProc, int LowIndex, int HighIndex) {
  auto key = [this](int i) { return fItems[static_cast<std::size_t>(i)].Hash; };
  if (HighIndex < 0 || HighIndex >= fCount) HighIndex = fCount - 1;
  if (LowIndex < 0) LowIndex = 0;
  if (!fSorted && !fAutoSort) {
    int first = -1;
    bool stop = false;
    for (int i = LowIndex; i <= HighIndex && !stop; ++i) {
      if (key(i) != AHash) continue;
      if (first < 0) {
        first = i;
        if (ResultList == nullptr && !EnumProc) return first;
      }
      if (ResultList != nullptr) ResultList->push_back(fItems[static_cast<std::size_t>(i)].Data);
      if (EnumProc) EnumProc(this, AHash, i, fItems[static_cast<std::size_t>(i)].Data, stop);
    }
    if (first >= 0) return first;
    return MustExist ? -1 : fCount;
  }
  if (!fSorted) SetSorted(true);
  if (fCount == 0) return MustExist ? -1 : 0;
  auto report = [&](int first) {
    bool stop = false;
    for (int i = first; i < fCount && key(i) == AHash; ++i)
      if (ResultList != nullptr) ResultList->push_back(fItems[static_cast<std::size_t>(i)].Data);
    for (int i = first; i < fCount && key(i) == AHash && !stop; ++i)
      if (EnumProc) EnumProc(this, AHash, i, fItems[static_cast<std::size_t>(i)].Data, stop);
    return first;
  };
  if (fCount == 1) {
    if (key(0) == AHash) return report(0);
    return MustExist ? -1 : (AHash > key(0) ? 1 : 0);
  }
  if (LowIndex > HighIndex) return MustExist ? -1 : LowIndex;
  int lo = LowIndex;
  int hi = HighIndex;
  int found = -1;
  while (hi - lo > 1) {
    int mid = (lo + hi) / 2;
    std::int64_t k = key(mid);
    if (k == AHash) {
      found = mid;
      break;
    }
    if (AHash < k)
      hi = mid;
    else
      lo = mid;
  }
  if (found < 0) {
    if (key(hi) == AHash)
      found = hi;
    else if (key(lo) == AHash)
      found = lo;
  }
  if (found >= 0) {
    while (found > 0 && key(found - 1) == AHash) --found;
    return report(found);
  }
  if (MustExist) return -1;
  if (AHash < key(lo)) return lo;
  if (AHash > key(hi)) return hi + 1;
  return lo + 1;
}

bool T64HashTable::HasHash(std::int64_t AHash) { return HashIndex(AHash, true) != -1; }

void T64HashTable::AddList(T64HashTable *AList, bool CheckDuplicates) {
  if (AList == nullptr || AList->fCount == 0) return;
  fSorted = false;
  SetCapacity(fCount + AList->fCount);
  for (int i = 0; i < AList->fCount; ++i) {
    const T64ItemRec rec = AList->fItems[static_cast<std::size_t>(i)];
    if (!CheckDuplicates) {
      fItems[static_cast<std::size_t>(fCount++)] = rec;
      continue;
    }
    int idx = HashIndex(rec.Hash, true);
    if (idx < 0) {
      if (fCount + 1 > Capacity()) SetCapacity(fCount + 1);
      fItems[static_cast<std::size_t>(fCount++)] = rec;
      fSorted = false;
    } else if (fItems[static_cast<std::size_t>(idx)].Data == nullptr) {
      fItems[static_cast<std::size_t>(idx)].Data = rec.Data;
    }
  }
}

void T64HashTable::RemoveDuplicates() {
  SetSorted(true);
  TLock lock(TableLock());
  if (fCount <= 1) return;
  std::vector<T64ItemRec> kept(fItems.size());
  int n = 0;
  for (int i = 0; i < fCount; ++i) {
    const T64ItemRec &rec = fItems[static_cast<std::size_t>(i)];
    if (n > 0 && kept[static_cast<std::size_t>(n - 1)].Hash == rec.Hash &&
        kept[static_cast<std::size_t>(n - 1)].Data == rec.Data)
      continue;
    kept[static_cast<std::size_t>(n++)] = rec;
  }
  if (n == fCount) return;
  fItems.swap(kept);
  fCount = n;
}

// ------------------------------------------------------------ TNamedStrIndex

TNamedStrIndex::TNamedStrIndex() : fItems(16), fText(512, u'\0'), fTextSize(512) {}

void TNamedStrIndex::Clear() {
  std::fill(fItems.begin(), fItems.end(), TStrHashRec{});
  std::fill(fText.begin(), fText.end(), u'\0');
  fCount = 0;
  fTextTop = 1;
}

std::int32_t TNamedStrIndex::StoreText(const std::u16string &S) {
  if (S.empty()) return 0;
  if (fFreeSize > fTextSize / 2) Compress();
  const std::int64_t need = static_cast<std::int64_t>(fTextTop) + static_cast<std::int64_t>(S.size()) + 1;
  if (need > fTextSize) {
    std::int64_t size = std::max<std::int64_t>(fTextSize, 1);
    while (size < need) size *= 2;
    if (size > INT32_MAX) throw std::bad_alloc();
    fText.resize(static_cast<std::size_t>(size), u'\0');
    fTextSize = static_cast<int>(size);
  }
  std::int32_t at = fTextTop;
  std::copy(S.begin(), S.end(), fText.begin() + at);
  fText[static_cast<std::size_t>(at) + S.size()] = u'\0';
  fTextTop = at + static_cast<int>(S.size()) + 1;
  return at;
}

int TNamedStrIndex::CompareWithEntry(const std::u16string &AName, int Idx) const {
  const TStrHashRec &rec = fItems[static_cast<std::size_t>(Idx)];
  // Compared up to and including the terminating zero: a prefix sorts first.
  const std::size_t n = AName.size();
  const std::size_t m = static_cast<std::size_t>(rec.NameLen);
  for (std::size_t i = 0;; ++i) {
    char16_t a = i < n ? FoldAscii(AName[i]) : u'\0';
    char16_t b = i < m ? FoldAscii(fText[static_cast<std::size_t>(rec.Name) + i]) : u'\0';
    if (a != b) return a < b ? -1 : 1;
    if (i >= n && i >= m) return 0;
  }
}

int TNamedStrIndex::IndexOfName(const std::u16string &AName, bool MustExist) {
  int ins;
  int found = -1;
  if (fCount == 0) {
    ins = 0;
  } else if (fCount == 1) {
    int c = CompareWithEntry(AName, 0);
    if (c == 0) found = 0;
    ins = c > 0 ? 1 : 0;
  } else {
    int cFirst = CompareWithEntry(AName, 0);
    int cLast = CompareWithEntry(AName, fCount - 1);
    if (cFirst == 0) {
      found = 0;
      ins = 0;
    } else if (cLast == 0) {
      found = fCount - 1;
      ins = found;
    } else if (cLast > 0) {
      ins = fCount;
    } else if (cFirst < 0) {
      ins = 0;
    } else {
      int lo = 0;
      int hi = fCount - 1;
      while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        int c = CompareWithEntry(AName, mid);
        if (c == 0) {
          found = mid;
          break;
        }
        if (c < 0)
          hi = mid;
        else
          lo = mid;
      }
      ins = hi;
    }
  }
  if (found >= 0) return found;
  return MustExist ? -ins - 1 : ins;
}

void TNamedStrIndex::Add(const std::u16string &AName, const std::u16string &AValue) {
  std::u16string value;
  value.reserve(AValue.size());
  for (std::size_t i = 0; i < AValue.size(); ++i) {
    if (AValue[i] == u'\\' && i + 1 < AValue.size()) {
      if (AValue[i + 1] == u'\\') {
        value.push_back(u'\\');
        ++i;
        continue;
      }
      if (AValue[i + 1] == u'n') {
        value += u"\r\n";
        ++i;
        continue;
      }
    }
    value.push_back(AValue[i]);
  }
  int idx = IndexOfName(AName, true);
  if (idx < 0) {
    idx = -idx - 1;
    if (fCount == static_cast<int>(fItems.size())) fItems.resize(std::max<std::size_t>(fItems.size() * 2, 16));
    std::move_backward(fItems.begin() + idx, fItems.begin() + fCount, fItems.begin() + fCount + 1);
    fItems[static_cast<std::size_t>(idx)] = TStrHashRec{};
    ++fCount;
    // Stored one after the other: storing may compress, which rewrites offsets.
    std::int32_t name = StoreText(AName);
    fItems[static_cast<std::size_t>(idx)].Name = name;
    fItems[static_cast<std::size_t>(idx)].NameLen = static_cast<std::int32_t>(AName.size());
    std::int32_t val = StoreText(value);
    fItems[static_cast<std::size_t>(idx)].Value = val;
    fItems[static_cast<std::size_t>(idx)].ValueLen = static_cast<std::int32_t>(value.size());
    return;
  }
  TStrHashRec &rec = fItems[static_cast<std::size_t>(idx)];
  const int oldLen = rec.ValueLen;
  if (static_cast<int>(value.size()) > oldLen) {
    fFreeSize += oldLen;
    rec.ValueLen = 0;
    rec.Value = 0;
    std::int32_t val = StoreText(value);
    fItems[static_cast<std::size_t>(idx)].Value = val;
    fItems[static_cast<std::size_t>(idx)].ValueLen = static_cast<std::int32_t>(value.size());
  } else {
    fFreeSize += oldLen - static_cast<int>(value.size());
    if (!value.empty()) {
      std::copy(value.begin(), value.end(), fText.begin() + rec.Value);
      fText[static_cast<std::size_t>(rec.Value) + value.size()] = u'\0';
    } else {
      rec.Value = 0;
    }
    rec.ValueLen = static_cast<std::int32_t>(value.size());
  }
}

void TNamedStrIndex::AddValues(const std::u16string &AText) {
  std::size_t pos = 0;
  while (pos <= AText.size()) {
    std::size_t end = AText.find_first_of(u"\r\n", pos);
    std::u16string line = AText.substr(pos, end == std::u16string::npos ? std::u16string::npos : end - pos);
    if (end == std::u16string::npos) {
      pos = AText.size() + 1;
    } else {
      pos = end + 1;
      // CR LF, LF CR, CR and LF all end one line.
      if (pos < AText.size() && (AText[pos] == u'\r' || AText[pos] == u'\n') && AText[pos] != AText[end]) ++pos;
    }
    std::size_t eq = line.find(u'=');
    if (eq == std::u16string::npos) continue;
    std::u16string name = line.substr(0, eq);
    auto blank = [](char16_t c) { return c <= u' '; };
    while (!name.empty() && blank(name.back())) name.pop_back();
    std::size_t lead = 0;
    while (lead < name.size() && blank(name[lead])) ++lead;
    name.erase(0, lead);
    if (name.empty()) continue;
    Add(name, line.substr(eq + 1));
  }
}

bool TNamedStrIndex::LoadFromStream(TStream &AStream, bool Clean, int LoadStringCodepage) {
  if (Clean) Clear();
  std::int64_t size = AStream.GetSize();
  std::int64_t pos = AStream.GetPosition();
  auto remaining = [&]() { return size >= 0 && pos >= 0 ? size - AStream.GetPosition() : INT64_MAX; };
  auto readInt = [&](std::int32_t &v) {
    unsigned char b[4];
    if (AStream.Read(b, 4) != 4) return false;
    v = static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
    return true;
  };
  auto readStr = [&](std::u16string &out) {
    out.clear();
    std::int32_t len;
    if (!readInt(len)) return false;
    if (len <= 0) return true;
    const std::int64_t bytes = LoadStringCodepage == 0 ? 2 * static_cast<std::int64_t>(len) : len;
    if (bytes > remaining()) return false;
    std::string raw = AStream.ReadString(bytes);
    if (static_cast<std::int64_t>(raw.size()) != bytes) return false;
    if (LoadStringCodepage == 0) {
      out.resize(static_cast<std::size_t>(len));
      for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                       (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
    } else {
      out = CodePageToUtf16(raw, LoadStringCodepage);
    }
    return true;
  };
  std::int32_t count;
  bool ok = readInt(count) && count >= 0 && static_cast<std::int64_t>(count) * 8 <= remaining();
  for (std::int32_t i = 0; ok && i < count; ++i) {
    std::u16string name, value;
    ok = readStr(name) && readStr(value);
    if (ok) Add(name, value);
  }
  if (!ok) {
    Clear();
    Compress();
  }
  return ok;
}

std::u16string TNamedStrIndex::GetItem(const std::u16string &AName) {
  int idx = IndexOfName(AName, true);
  return idx < 0 ? std::u16string() : ValueAt(idx);
}

std::u16string TNamedStrIndex::NameAt(int Idx) const {
  const TStrHashRec &rec = fItems[static_cast<std::size_t>(Idx)];
  return std::u16string(fText.begin() + rec.Name, fText.begin() + rec.Name + rec.NameLen);
}

std::u16string TNamedStrIndex::ValueAt(int Idx) const {
  const TStrHashRec &rec = fItems[static_cast<std::size_t>(Idx)];
  return std::u16string(fText.begin() + rec.Value, fText.begin() + rec.Value + rec.ValueLen);
}

void TNamedStrIndex::Compress() {
  if (fFreeSize <= 0) return;
  std::int64_t total = 0;
  for (int i = 0; i < fCount; ++i)
    total += fItems[static_cast<std::size_t>(i)].NameLen + fItems[static_cast<std::size_t>(i)].ValueLen + 2;
  total = std::max<std::int64_t>(total + 1, 512);
  std::vector<char16_t> text(static_cast<std::size_t>(total), u'\0');
  std::int32_t top = 1;
  auto move = [&](std::int32_t &off, std::int32_t len) {
    if (len <= 0) {
      off = 0;
      return;
    }
    std::copy(fText.begin() + off, fText.begin() + off + len, text.begin() + top);
    off = top;
    top += len + 1;
  };
  for (int i = 0; i < fCount; ++i) {
    TStrHashRec &rec = fItems[static_cast<std::size_t>(i)];
    move(rec.Name, rec.NameLen);
    move(rec.Value, rec.ValueLen);
  }
  fText.swap(text);
  fTextSize = static_cast<int>(total);
  fTextTop = top;
  fFreeSize = 0;
}

// ------------------------------------------------------------------- TXYPart

TXYPart::TXYPart(std::int64_t AStart, std::int64_t ASize, TXYPart *APrev, TXYPart *ANext)
    : Start(AStart), Size(ASize), Prev(APrev), Next(ANext) {
  if (APrev != nullptr) APrev->Next = this;
  if (ANext != nullptr) ANext->Prev = this;
}

bool TXYPart::Exclude(std::int64_t AStart, std::int64_t ASize) {
  if (ASize <= 0) return true;
  TXYPart *n = this;
  int direction = 0;  // once the walk has chosen a direction it never turns back
  for (;;) {
    if (AStart < n->Start) {
      if (direction > 0 || n->Prev == nullptr || n->Prev->Start + n->Prev->Size < AStart) return false;
      direction = -1;
      n = n->Prev;
      continue;
    }
    if (AStart >= n->Start + n->Size) {
      if (direction < 0 || n->Next == nullptr || n->Next->Start > AStart) return false;
      direction = 1;
      n = n->Next;
      continue;
    }
    break;
  }
  const std::int64_t rangeEnd = AStart + ASize;
  const std::int64_t nodeEnd = n->Start + n->Size;
  if (rangeEnd > nodeEnd) return false;
  if (AStart == n->Start) {
    n->Start = rangeEnd;
    n->Size -= ASize;
  } else if (rangeEnd < nodeEnd) {
    new TXYPart(rangeEnd, nodeEnd - rangeEnd, n, n->Next);
    n->Size = AStart - n->Start;
  } else {
    n->Size -= ASize;
  }
  return true;
}

TXYPart *PackXYParts(TXYPart *Node) {
  if (Node == nullptr) return nullptr;
  while (Node->Next != nullptr) Node = Node->Next;
  TXYPart *first = Node;
  for (TXYPart *n = Node; n != nullptr;) {
    TXYPart *prev = n->Prev;
    if (n->Size <= 0 && prev != nullptr) {
      prev->Next = n->Next;
      if (n->Next != nullptr) n->Next->Prev = prev;
      delete n;
    } else {
      first = n;
    }
    n = prev;
  }
  if (first->Size <= 0) {
    TXYPart *next = first->Next;
    if (next != nullptr) next->Prev = nullptr;
    delete first;
    first = next;
  }
  return first;
}

void FreeXYParts(TXYPart *Node) {
  if (Node == nullptr) return;
  while (Node->Prev != nullptr) Node = Node->Prev;
  try {
    while (Node != nullptr) {
      TXYPart *next = Node->Next;
      delete Node;
      Node = next;
    }
  } catch (const std::exception &e) {
    LogException(u"14", &e);
  }
}

// -------------------------------------------------------------- list helpers

namespace {
std::uint32_t PointerKey(const TObject *P) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(P));
}
}  // namespace

THashTable *HashTableOfPointers(const std::vector<TObject *> &List, THashTable *Table) {
  if (Table == nullptr) Table = new THashTable;
  std::lock_guard<std::recursive_mutex> lock(Table->TableLock());
  Table->CheckCapacity(Table->Count() + static_cast<int>(List.size()));
  for (TObject *p : List) Table->AddUnsorted(p, PointerKey(p));
  Table->Reindex();
  return Table;
}

void DeleteListDuplicates(std::vector<TObject *> &List) {
  THashTable seen;
  std::vector<TObject *> same;
  for (std::size_t i = List.size(); i-- > 0;) {
    TObject *p = List[i];
    same.clear();
    // The key holds only the low 32 bits of an address: compare the objects too.
    if (seen.GetHash(PointerKey(p), same) && std::find(same.begin(), same.end(), p) != same.end()) {
      List.erase(List.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    seen.AddObject(p, PointerKey(p));
  }
}

void RemoveListDuplicates(std::vector<TObject *> &List) {
  if (List.size() < 2) return;
  T64HashTable table;
  table.SetCapacity(static_cast<int>(List.size()));
  for (TObject *p : List) table.Add(p, static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(p)));
  table.Sort();
  table.RemoveDuplicates();
  if (table.Count() == static_cast<int>(List.size())) return;
  List.clear();
  for (int i = 0; i < table.Count(); ++i) List.push_back(table.GetItem(i));
}

void FreeTableItems(THashTable *T) {
  if (T != nullptr) T->FreeItems();
}

void FreeTableAndItems(THashTable *&T) {
  THashTable *table = std::atomic_ref<THashTable *>(T).exchange(nullptr);
  if (table == nullptr) return;
  table->FreeItems();
  delete table;
}
