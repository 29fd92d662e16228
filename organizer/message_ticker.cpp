#include "organizer/message_ticker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <unordered_set>

#include "foundation/language_display.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/folder_registry.h"
#include "model/message_record.h"
#include "model/msgbase_wrappers.h"
#include "msgformat/mail_text_helpers.h"
#include "msglist/holders/holder_registry.h"
#include "msglist/holders/ticker_holders.h"

#if defined(__SANITIZE_ADDRESS__)
#define PELLAM_TICK_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELLAM_TICK_POISON 1
#endif
#endif
#ifdef PELLAM_TICK_POISON
#include <sanitizer/asan_interface.h>
#endif

// ---- options ----

int TickDelayOf(TTickerOptions Options) {
  if (Options & TickBit(mtsFast)) return 25;
  if (Options & TickBit(mtsSlow)) return 75;
  return 50;
}

bool OpacityTranslucent(int Opacity) { return Opacity >= 48 && Opacity <= 254; }

double AgeToDays(std::int32_t Limit, std::int32_t Measure) {
  const double v = Limit;
  switch (Measure) {
    case 0: return v / 86400.0;
    case 1: return v / 1440.0;
    case 2: return v / 24.0;
    case 3: return v;
    case 4: return v * 7.0;
    default: return 0;
  }
}

// ---- blocks ----

TTickMsg::~TTickMsg() {
  if (Msg && !fBorrowed) Msg->DecUse();
}

void TTickMsg::Assign(TMailMessage *M, TDateTime NowUtc) {
  M->IncUse();
  if (Msg && !fBorrowed) Msg->DecUse();
  Msg = M;
  fBorrowed = false;
  Refresh(NowUtc);
}

void TTickMsg::Borrow(TMailMessage *M) {
  if (Msg && !fBorrowed) Msg->DecUse();
  Msg = M;
  fBorrowed = true;
}

void TTickMsg::Refresh(TDateTime NowUtc) {
  if (!Msg) return;
  Folder = Msg->Folder;
  FPosition = Msg->BaseIdx;
  Priority = PriorityOf(Msg->Priority);
  _RcvUTC = Msg->_RcvDateUTC;
  if (fTexts) {
    fTexts.reset();
    MakeTexts(NowUtc);
  }
}

const TTickTexts &TTickMsg::Texts() const {
  static const TTickTexts none;
  return fTexts ? *fTexts : none;
}

TTickTexts &TTickMsg::EditTexts() {
  if (!fTexts) fTexts = std::make_unique<TTickTexts>();
  return *fTexts;
}

void TTickMsg::MakeTexts(TDateTime NowUtc) {
  if (!Msg || fTexts) return;
  TTickTexts &T = EditTexts();
  const TDateTime Now = UtcToLocalDateTime(NowUtc);
  const TDateTime received = UtcToLocalDateTime(_RcvUTC);  // local time
  T._FromW = Msg->DecodedFromName();
  T._ToW = Msg->DecodedToName();
  T._SubjW = Msg->DecodedSubject();
  T.SizeW = FormatByteSize(Msg->Size);
  // The locale's short date, and its time without seconds (a time of Now's own day gives the time alone).
  T.DateW = FormatDateTimeSmart(received, Now, 1, u"", false, false, u"", u" ", 0, false, u"", 0, true);
  T.TimeW = FormatDateTimeSmart(received, received, 1, u"", true, false, u"", u" ", 0, false, u"", 0, false);
  const double days = std::floor(Now) - std::floor(received);
  T.XTimeW = days <= 1 ? T.TimeW : T.DateW;
}

// ---- the pool of blocks ----

struct TTickMsgPool::TSlab {
  static constexpr std::uint32_t kPlaces = 256;
  // A free place holds the next free place of its slab.
  union TPlace {
    TPlace() {}
    ~TPlace() {}
    TTickMsg Block;
    TPlace *NextFree;
  };
  TPlace Places[kPlaces];
  TPlace *FreeList = nullptr;
  std::uint32_t Used = 0;  // the places from the front handed out at least once
  std::uint32_t Live = 0;
  bool InRoom = false;
  bool HasRoom() const { return FreeList || Used < kPlaces; }
};

namespace {

// The sanitizer hears of the places not in use, so that a block used after
// it went is reported as it would be on the heap.
void Unused(void *P, std::size_t N) {
#if defined(PELLAM_TICK_POISON)
  __asan_poison_memory_region(P, N);
#else
  (void)P;
  (void)N;
#endif
}

void InUse(void *P, std::size_t N) {
#if defined(PELLAM_TICK_POISON)
  __asan_unpoison_memory_region(P, N);
#else
  (void)P;
  (void)N;
#endif
}

}  // namespace

TTickMsgPool::~TTickMsgPool() {
  // The table frees its blocks first; a block still alive here lets its
  // record go with it.
  for (TSlab *S : fSlabs) {
    InUse(S->Places, sizeof S->Places);
    std::vector<bool> free(TSlab::kPlaces, false);
    for (TSlab::TPlace *P = S->FreeList; P; P = P->NextFree) free[static_cast<std::size_t>(P - S->Places)] = true;
    for (std::uint32_t i = 0; i < S->Used; ++i)
      if (!free[i]) S->Places[i].Block.~TTickMsg();
    delete S;
  }
}

TTickMsgPool::TSlab *TTickMsgPool::SlabOf(const TTickMsg *M) const {
  // The last slab that begins at or before M.
  const auto *P = reinterpret_cast<const unsigned char *>(M);
  auto at = std::upper_bound(fSlabs.begin(), fSlabs.end(), P, [](const unsigned char *A, const TSlab *S) {
    return std::less<const unsigned char *>()(A, reinterpret_cast<const unsigned char *>(S->Places));
  });
  if (at == fSlabs.begin()) return nullptr;
  TSlab *S = *(at - 1);
  const auto *begin = reinterpret_cast<const unsigned char *>(S->Places);
  if (!std::less<const unsigned char *>()(P, begin + sizeof S->Places)) return nullptr;
  return S;
}

TTickMsg *TTickMsgPool::Make() {
  while (!fRoom.empty() && !fRoom.back()->HasRoom()) {
    fRoom.back()->InRoom = false;
    fRoom.pop_back();
  }
  if (fRoom.empty()) {
    auto *S = new TSlab;
    Unused(S->Places, sizeof S->Places);
    fSlabs.insert(std::upper_bound(fSlabs.begin(), fSlabs.end(), S, std::less<TSlab *>()), S);
    S->InRoom = true;
    fRoom.push_back(S);
  }
  TSlab *S = fRoom.back();
  TSlab::TPlace *P;
  if (S->FreeList) {
    P = S->FreeList;
    InUse(P, sizeof *P);
    S->FreeList = P->NextFree;
  } else {
    P = &S->Places[S->Used++];
    InUse(P, sizeof *P);
  }
  ++S->Live;
  ++fLive;
  if (!S->HasRoom()) {
    S->InRoom = false;
    fRoom.pop_back();
  }
  return new (&P->Block) TTickMsg();
}

void TTickMsgPool::Free(TTickMsg *M) {
  if (!M) return;
  TSlab *S = SlabOf(M);
  if (!S) std::abort();  // not a block of this pool
  M->~TTickMsg();
  auto *P = reinterpret_cast<TSlab::TPlace *>(M);
  P->NextFree = S->FreeList;
  S->FreeList = P;
  Unused(P, sizeof *P);
  --S->Live;
  --fLive;
  // An empty slab goes unless it is the only one with room left.
  if (S->Live == 0 && fRoom.size() > (S->InRoom ? 1u : 0u)) {
    DropSlab(S);
    return;
  }
  if (!S->InRoom) {
    S->InRoom = true;
    fRoom.push_back(S);
  }
}

void TTickMsgPool::DropSlab(TSlab *S) {
  if (S->InRoom) fRoom.erase(std::find(fRoom.begin(), fRoom.end(), S));
  fSlabs.erase(std::lower_bound(fSlabs.begin(), fSlabs.end(), S, std::less<TSlab *>()));
  InUse(S->Places, sizeof S->Places);
  delete S;
}

TTickerFilter TTickerFilter::FromSettings(const TTickerSettings &S) {
  TTickerFilter F;
  F.Options = TickOptionsOrDefault(S.Options);
  F.CheckMinAge = S.CheckMinAge;
  F.CheckMaxAge = S.CheckMaxAge;
  F.MinAge = AgeToDays(S.MinAgeLimit, S.MinAgeMeasure);
  F.MaxAge = AgeToDays(S.MaxAgeLimit, S.MaxAgeMeasure);
  return F;
}

bool TTickerFilter::Visible(std::int16_t Priority, TDateTime RcvUTC, TDateTime NowUtc) const {
  const TTickerOption box = Priority < 0 ? mtoLow : Priority > 0 ? mtoHigh : mtoNormal;
  if (!(Options & TickBit(box))) return false;
  const double age = NowUtc - RcvUTC;
  // A second's slack: the ages are differences of doubles.
  constexpr double kSlack = 1.0 / 864000.0;
  if (CheckMaxAge && age > MaxAge + kSlack) return false;
  if (CheckMinAge && age + kSlack < MinAge) return false;
  return true;
}

// ---- the table ----

TTickerTable::TTickerTable(std::function<TDateTime()> Now, std::function<std::uint32_t()> Tick)
    : fNow(std::move(Now)), fTick(std::move(Tick)) {
  static_assert(sizeof(TEntry) == 16, "an entry of the table stays 16 bytes");
  fSummary = fPool.Make();
  fMsgs.emplace_back();
}

TTickerTable::~TTickerTable() {
  SetHolder(nullptr);
  DropMsgs();
  fPool.Free(fSummary);
}

namespace {

// The place of the block of Key and Msg among blocks sorted by key and record.
template <typename V>
auto BlockPlace(V &Blocks, std::int64_t Key, const TMailMessage *Msg) {
  return std::lower_bound(Blocks.begin(), Blocks.end(), std::make_pair(Key, Msg), [](const auto &B, const auto &K) {
    if (B.first != K.first) return B.first < K.first;
    return std::less<const TMailMessage *>()(B.second->Msg, K.second);
  });
}

}  // namespace

std::uint16_t TTickerTable::SlotOf(TMailFolder *F) {
  if (!F) return 0;
  const std::uint32_t key = F->KeyNumber();
  if (fFolders[fLastSlot].Folder == F && fFolders[fLastSlot].Key == key) return fLastSlot;
  auto at = fSlotOf.find(F);
  // A folder object made at the place of one gone has a key of its own: it
  // takes a slot of its own (the entries of the old one keep theirs).
  if (at != fSlotOf.end() && fFolders[at->second].Key == key) return fLastSlot = at->second;
  if (at != fSlotOf.end()) fSlotOf.erase(at);
  std::size_t slot = fFolders.size();
  if (slot > UINT16_MAX) {
    // The slots ran out: one that no entry names is taken again (every
    // entry alive is in fMsgs when a slot is asked for).
    std::vector<bool> named(fFolders.size(), false);
    for (const TEntry &E : fMsgs) named[E.FolderSlot] = true;
    slot = 1;
    while (slot < named.size() && named[slot]) ++slot;
    // As many folders as slots held at once: this one is kept with none.
    if (slot == named.size()) return 0;
    auto owner = fSlotOf.find(fFolders[slot].Folder);
    if (owner != fSlotOf.end() && owner->second == slot) fSlotOf.erase(owner);
    fFolders[slot] = {F, key};
  } else {
    fFolders.push_back({F, key});
  }
  fSlotOf[F] = static_cast<std::uint16_t>(slot);
  return fLastSlot = static_cast<std::uint16_t>(slot);
}

bool TTickerTable::Visible(const TEntry &E, TDateTime NowUtc) const {
  // The record's received time, read only for an age limit.
  const bool ages = Filter.CheckMinAge || Filter.CheckMaxAge;
  return Filter.Visible(E.Priority, ages && E.Msg ? E.Msg->_RcvDateUTC : 0, NowUtc);
}

TTickerTable::TEntry TTickerTable::Entry(TMailMessage *M) {
  M->IncUse();
  TEntry E;
  E.Msg = M;
  E.FolderSlot = SlotOf(M->Folder);
  E.FPosition = M->BaseIdx;
  Read(E);
  return E;
}

std::int64_t TTickerTable::KeyFor(TMailMessage *M) {
  TEntry E;
  E.FolderSlot = SlotOf(M->Folder);
  E.FPosition = M->BaseIdx;
  return KeyOf(E);
}

void TTickerTable::Read(TEntry &E) {
  if (E.Msg) E.Priority = TTickMsg::PriorityOf(E.Msg->Priority);
}

void TTickerTable::Release(TEntry &E) {
  if (!fBlocks.empty()) {
    const std::int64_t key = KeyOf(E);
    auto at = BlockPlace(fBlocks, key, E.Msg);
    if (at != fBlocks.end() && at->first == key && at->second->Msg == E.Msg) {
      fPool.Free(at->second);
      fBlocks.erase(at);
    }
  }
  if (E.Msg) E.Msg->DecUse();
  E.Msg = nullptr;
}

TTickMsg *TTickerTable::BlockOf(std::int64_t Key, const TMailMessage *Msg) const {
  auto at = BlockPlace(fBlocks, Key, Msg);
  return at != fBlocks.end() && at->first == Key && at->second->Msg == Msg ? at->second : nullptr;
}

TTickMsg &TTickerTable::Item(std::int32_t I) {
  if (I == 0) return *fSummary;
  const TEntry &E = fMsgs[static_cast<std::size_t>(I)];
  const std::int64_t key = KeyOf(E);
  auto at = BlockPlace(fBlocks, key, E.Msg);
  if (at != fBlocks.end() && at->first == key && at->second->Msg == E.Msg) return *at->second;
  TTickMsg *T = fPool.Make();
  T->Borrow(E.Msg);
  T->Folder = FolderOf(E);
  T->FPosition = E.FPosition;
  T->Priority = E.Priority;
  T->_RcvUTC = E.Msg ? E.Msg->_RcvDateUTC : 0;
  fBlocks.emplace(at, key, T);
  return *T;
}

std::int32_t TTickerTable::WidthOf(std::int32_t I) const {
  if (I == 0) return fSummary->Width;
  const TEntry &E = fMsgs[static_cast<std::size_t>(I)];
  const TTickMsg *T = BlockOf(KeyOf(E), E.Msg);
  return T ? T->Width : 0;
}

void TTickerTable::DropMsgs() {
  for (auto &B : fBlocks) fPool.Free(B.second);
  std::vector<std::pair<std::int64_t, TTickMsg *>>().swap(fBlocks);
  for (std::size_t i = 1; i < fMsgs.size(); ++i)
    if (fMsgs[i].Msg) fMsgs[i].Msg->DecUse();
  fMsgs.resize(1);  // gives back the chunks past the end
  fFolders.assign(1, TFolderSlot{});
  fSlotOf.clear();
  fLastSlot = 0;
}

void TTickerTable::SetHolder(TMsgListHolder *AHolder) {
  if (fHolder == AHolder) return;
  if (fHolder && (!MLHolders || MLHolders->HasHolder(fHolder))) fHolder->UnregisterViewer(this);
  fHolder = AHolder;
  if (fHolder) fHolder->RegisterViewer(this);
}

void TTickerTable::CheckHolder() {
  if (fHolder || !MLHolders) return;
  SetHolder(MLHolders->GetHolder(TRollwireHolder::kClassID, nullptr, false, true));
}

void TTickerTable::Add(TMailMessage *M) {
  if (!M) return;
  // The table stays sorted by key after the summary; a message met again takes its entry's place.
  const std::int64_t key = KeyFor(M);
  auto at = std::lower_bound(fMsgs.begin() + 1, fMsgs.end(), key,
                             [this](const TEntry &E, std::int64_t K) { return KeyOf(E) < K; });
  TEntry E = Entry(M);
  if (at != fMsgs.end() && KeyOf(*at) == key) {
    Release(*at);
    *at = E;
  } else {
    fMsgs.insert(at, E);
  }
}

void TTickerTable::FillFromHolder() {
  if (!fHolder) return;
  DropMsgs();
  const TDateTime now = fNow();
  fHolder->ForEachMessage([&](TMsgListHolder *, TMailMessage *M, bool &) {
    if (Filter.Visible(TTickMsg::PriorityOf(M->Priority), M->_RcvDateUTC, now)) fMsgs.push_back(Entry(M));
  });
  // A holder lists each message once: sorted, the table is as Add keeps it.
  std::sort(fMsgs.begin() + 1, fMsgs.end(), [this](const TEntry &A, const TEntry &B) { return KeyOf(A) < KeyOf(B); });
  if (CurM >= Count()) CurM = 0;
  UpdateShow(true);
}

void TTickerTable::RemoveIf(const std::function<bool(const TEntry &)> &Gone, bool &Removed) {
  Removed = false;
  // One pass that closes the gaps, however many entries go.
  std::size_t kept = 1;
  std::int32_t goneBeforeShown = 0;
  for (std::size_t i = 1; i < fMsgs.size(); ++i) {
    if (Gone(fMsgs[i])) {
      Removed = true;
      if (static_cast<std::int32_t>(i) < CurM) ++goneBeforeShown;
      Release(fMsgs[i]);
      continue;
    }
    if (kept != i) fMsgs[kept] = fMsgs[i];
    ++kept;
  }
  fMsgs.resize(kept);
  // The strip keeps showing the entry it showed.
  CurM -= goneBeforeShown;
  if (CurM >= Count() || CurM < 0) CurM = 0;
}

void TTickerTable::ClearAllMsgs() {
  DropMsgs();
  CurM = 0;
  Draw();
}

bool TTickerTable::ClearFolder(TMailFolder *F) {
  bool removed = false;
  RemoveIf([this, F](const TEntry &E) { return FolderOf(E) == F; }, removed);
  if (removed) Draw();
  return removed;
}

bool TTickerTable::ClearAccount(TUser *U) {
  bool removed = false;
  RemoveIf(
      [this, U](const TEntry &E) {
        TMailFolder *F = FolderOf(E);
        return F && F->User == U;
      },
      removed);
  if (removed) Draw();
  return removed;
}

std::int32_t TTickerTable::CountVisibleMsgs() {
  const std::uint32_t tick = fTick();
  if (Count() != fLastTotalCount || tick < fLastTickCount || tick - fLastTickCount > 600) {
    std::int32_t n = 0;
    const TDateTime now = fNow();
    for (std::size_t i = 1; i < fMsgs.size(); ++i)
      if (Visible(fMsgs[i], now)) ++n;
    fLastVisibleTotalCount = n;
    fLastTotalCount = Count();
    fLastTickCount = tick;
  }
  return fLastVisibleTotalCount;
}

bool TTickerTable::Step() {
  if (CurM >= Count() || CurM < 0) CurM = 0;
  ++CurX;
  if (CurX <= WidthOf(CurM)) return false;
  const TDateTime now = fNow();
  std::int32_t next = CurM + 1;
  while (next < Count() && !Visible(fMsgs[static_cast<std::size_t>(next)], now)) ++next;
  CurM = next < Count() ? next : 0;
  CurX = 0;
  return true;
}

std::vector<TTickMsg *> TTickerTable::DrawOrder(std::int32_t PanelWidth, std::int32_t MWidth,
                                                std::int32_t BitmapWidth) {
  std::vector<TTickMsg *> order;
  if (CurM >= Count() || CurM < 0) CurM = 0;
  const TDateTime now = fNow();
  const auto widthOf = [](std::int32_t W) { return static_cast<std::int16_t>(std::clamp(W, 1, TTickMsg::kMaxWidth)); };
  const std::int16_t summaryWidth = widthOf(PanelWidth), blockWidth = widthOf(MWidth);
  std::int32_t drawn = 0, i = CurM, sinceMessage = 0;
  bool anyMessage = false;
  while (drawn < BitmapWidth) {
    const TEntry &E = fMsgs[static_cast<std::size_t>(i)];
    if (E.FPosition < 0) {
      TTickMsg &M = Item(i);
      M.Width = summaryWidth;
      order.push_back(&M);
      drawn += M.Width;
    } else if (Visible(E, now)) {
      TTickMsg &M = Item(i);
      M.Width = blockWidth;
      M.MakeTexts(now);
      order.push_back(&M);
      drawn += M.Width;
      anyMessage = true;
      sinceMessage = 0;
    }
    i = i + 1 < Count() ? i + 1 : 0;
    // A full round without a message to draw ends it.
    if (++sinceMessage > Count() && !anyMessage) {
      order.clear();
      break;
    }
  }
  // The blocks not drawn now go: the strip draws a few of many.
  std::vector<const TTickMsg *> shown(order.begin(), order.end());
  std::sort(shown.begin(), shown.end(), std::less<const TTickMsg *>());
  std::size_t kept = 0;
  for (std::size_t b = 0; b < fBlocks.size(); ++b) {
    if (!std::binary_search(shown.begin(), shown.end(), fBlocks[b].second, std::less<const TTickMsg *>())) {
      fPool.Free(fBlocks[b].second);
      continue;
    }
    fBlocks[kept++] = fBlocks[b];
  }
  fBlocks.resize(kept);
  return order;
}

TTickMsg *TTickerTable::OpenTarget(const std::vector<TTickMsg *> &VisibleMsgs, std::int32_t X) {
  std::int32_t right = -CurX;
  for (TTickMsg *M : VisibleMsgs) {
    right += M->Width;
    if (!M->IsSummary() && right > X) return M;
  }
  const TDateTime now = fNow();
  for (std::int32_t i = 1; i < Count(); ++i)
    if (Visible(fMsgs[static_cast<std::size_t>(i)], now)) return &Item(i);
  return nullptr;
}

TMsgList TTickerTable::VisibleRecords() {
  TMsgList L;
  const TDateTime now = fNow();
  // The entry's own record when the base cannot be read. The entries are
  // sorted by folder: one read of each folder's base.
  std::unique_ptr<TFileMsgBaseWrapper> base;  // ends its read when replaced
  TMailFolder *baseFolder = nullptr;
  bool baseOpen = false;
  for (std::size_t i = 1; i < fMsgs.size(); ++i) {
    const TEntry &E = fMsgs[i];
    if (!E.Msg || !Visible(E, now)) continue;
    TMailFolder *F = FolderOf(E);
    TMailMessage *R = nullptr;
    if (F && !F->IsVirtual()) {
      if (F != baseFolder) {
        base = std::make_unique<TFileMsgBaseWrapper>(F);
        baseFolder = F;
        baseOpen = base->BeginRead();
      }
      if (baseOpen) R = base->GetMsgHeader(E.FPosition);
    }
    if (!R) R = E.Msg;
    R->IncUse();
    if (!R->Folder) R->Folder = F;
    L.push_back(R);
  }
  return L;
}

void TTickerTable::MLVMessagesAdded(TMsgListHolder *, const TMsgList &L, bool) {
  // A few messages go to their places; many (a folder's first listing) are
  // merged into the table at once, as the places one by one would leave it:
  // a message met again keeps only its last entry.
  constexpr std::size_t kOneByOne = 16;
  if (L.size() <= kOneByOne) {
    for (TMailMessage *M : L) Add(M);
  } else {
    // The announcement by key, the last of equal keys kept.
    std::vector<std::pair<std::int64_t, TMailMessage *>> in;
    in.reserve(L.size());
    for (TMailMessage *M : L)
      if (M) in.emplace_back(KeyFor(M), M);
    std::stable_sort(in.begin(), in.end(), [](const auto &A, const auto &B) { return A.first < B.first; });
    std::size_t n = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (n > 0 && in[n - 1].first == in[i].first) in[n - 1] = in[i];
      else in[n++] = in[i];
    }
    in.resize(n);
    // A key the table holds takes its new entry in place; the others are
    // merged in from the end (the table grows by their number only).
    std::size_t fresh = 0;
    for (auto &E : in) {
      auto at = std::lower_bound(fMsgs.begin() + 1, fMsgs.end(), E.first,
                                 [this](const TEntry &X, std::int64_t K) { return KeyOf(X) < K; });
      if (at != fMsgs.end() && KeyOf(*at) == E.first) {
        const TEntry made = Entry(E.second);
        Release(*at);
        *at = made;
        E.second = nullptr;
      } else {
        ++fresh;
      }
    }
    if (fresh) {
      std::size_t old = fMsgs.size();
      fMsgs.resize(old + fresh);
      std::size_t to = fMsgs.size();
      for (std::size_t j = in.size(); j-- > 0;) {
        if (!in[j].second) continue;
        while (old > 1 && KeyOf(fMsgs[old - 1]) > in[j].first) fMsgs[--to] = fMsgs[--old];
        fMsgs[--to] = Entry(in[j].second);
      }
    }
  }
  UpdateShow(true);
}

namespace {

std::unordered_set<std::int64_t> KeysOf(const T64HashTable &L) {
  std::unordered_set<std::int64_t> keys;
  for (int i = 0; i < L.Count(); ++i) keys.insert(L.GetHash(i));
  return keys;
}

}  // namespace

void TTickerTable::MLVMessagesDeleted(TMsgListHolder *, T64HashTable &L) {
  const auto keys = KeysOf(L);
  bool removed = false;
  RemoveIf([&](const TEntry &E) { return keys.count(KeyOf(E)) > 0; }, removed);
  if (removed) UpdateShow(true);
}

void TTickerTable::MLVMessagesChanged(TMsgListHolder *, T64HashTable &L) {
  const auto keys = KeysOf(L);
  const TDateTime now = fNow();
  for (std::size_t j = 1; j < fMsgs.size(); ++j) {
    TEntry &E = fMsgs[j];
    const std::int64_t key = KeyOf(E);
    if (!keys.count(key)) continue;
    Read(E);
    if (TTickMsg *T = BlockOf(key, E.Msg)) T->Refresh(now);
  }
  UpdateShow(true);
}

void TTickerTable::MLVClear(TMsgListHolder *) {
  DropMsgs();
  CurM = 0;
  if (IsShown && IsShown()) Draw();
}

void TTickerTable::MLVHolderDestroyed(TMsgListHolder *AHolder) {
  if (AHolder == fHolder) fHolder = nullptr;
}

// ---- layout and docking ----

std::int32_t TickerClientHeight(bool Thin, std::int32_t TextHeight) {
  if (Thin) return std::max(2 * TextHeight + 6, 18);
  return 3 * TextHeight + 20;
}

bool TickerDockRect(const TTickRect &Strip, const TTickRect &WorkArea, TTickRect &Docked) {
  if (Strip.Top <= WorkArea.Top) {
    Docked = {WorkArea.Left, WorkArea.Top, WorkArea.Width, Strip.Height};
    return true;
  }
  if (Strip.Bottom() >= WorkArea.Bottom()) {
    Docked = {WorkArea.Left, WorkArea.Bottom() - Strip.Height, WorkArea.Width, Strip.Height};
    return true;
  }
  return false;
}

// ---- the ticker interface ----

namespace {
TTickerControl *gTickerControl = nullptr;
std::function<void(std::int32_t)> gShowModeListener;
}

void SetTickerControl(TTickerControl *C) { gTickerControl = C; }
TTickerControl *TickerControl() { return gTickerControl; }

void SetTickerShowMode(std::int32_t V) {
  ViewSections().Ticker.ShowMode = V;
  if (gShowModeListener) gShowModeListener(V);
  if (gTickerControl) gTickerControl->ApplyShowMode(V);
}

void SetTickerShowModeListener(std::function<void(std::int32_t)> Listener) { gShowModeListener = std::move(Listener); }

void TickerTotalRescan() {
  if (gTickerControl) gTickerControl->TotalRescan();
}

void TickerRescanFolder(TMailFolder *F) {
  if (gTickerControl) gTickerControl->RescanFolder(F);
}

void TickerClearFolder(TMailFolder *F) {
  if (gTickerControl) gTickerControl->ClearFolder(F);
}

void TickerForgetAccount(TUser *U) {
  if (gTickerControl) gTickerControl->ForgetAccount(U);
}

void TickerShowNow() {
  if (gTickerControl) gTickerControl->ShowNow();
}

void TickerOpenMessages() {
  if (gTickerControl) gTickerControl->OpenMessages();
}

void CloseTicker() {
  if (gTickerControl) gTickerControl->Close();
}
