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
  if (Msg) Msg->DecUse();
}

void TTickMsg::Assign(TMailMessage *M, TDateTime NowUtc) {
  M->IncUse();
  if (Msg) Msg->DecUse();
  Msg = M;
  Refresh(NowUtc);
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

void TTickMsg::ReleaseTexts() {
  if (Msg) fTexts.reset();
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

bool TTickerFilter::Visible(const TTickMsg &M, TDateTime NowUtc) const {
  const TTickerOption box = M.Priority < 0 ? mtoLow : M.Priority > 0 ? mtoHigh : mtoNormal;
  if (!(Options & TickBit(box))) return false;
  const double age = NowUtc - M._RcvUTC;
  // A second's slack: the ages are differences of doubles.
  constexpr double kSlack = 1.0 / 864000.0;
  if (CheckMaxAge && age > MaxAge + kSlack) return false;
  if (CheckMinAge && age + kSlack < MinAge) return false;
  return true;
}

// ---- the table ----

TTickerTable::TTickerTable(std::function<TDateTime()> Now, std::function<std::uint32_t()> Tick)
    : fNow(std::move(Now)), fTick(std::move(Tick)) {
  fMsgs.emplace_back(0, fPool.Make());
}

TTickerTable::~TTickerTable() {
  SetHolder(nullptr);
  DropFrom(0);
}

TTickMsg *TTickerTable::Block(TMailMessage *M, TDateTime NowUtc) {
  TTickMsg *T = fPool.Make();
  T->Assign(M, NowUtc);
  return T;
}

void TTickerTable::DropFrom(std::size_t From) {
  if (From >= fMsgs.size()) return;
  for (std::size_t i = From; i < fMsgs.size(); ++i) fPool.Free(fMsgs[i].second);
  fMsgs.resize(From);  // gives back the chunks past the end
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
  // The table stays sorted by key after the summary; a message met again takes its block's place.
  const std::int64_t key = FolderMsgKey64(M->BaseIdx, M->Folder);
  auto at = std::lower_bound(fMsgs.begin() + 1, fMsgs.end(), key,
                             [](const auto &E, std::int64_t K) { return E.first < K; });
  TTickMsg *T = Block(M, fNow());
  if (at != fMsgs.end() && at->first == key) {
    std::swap(at->second, T);
    fPool.Free(T);
  } else {
    fMsgs.emplace(at, key, T);
  }
}

void TTickerTable::FillFromHolder() {
  if (!fHolder) return;
  DropFrom(1);
  const TDateTime now = fNow();
  fHolder->ForEachMessage([&](TMsgListHolder *, TMailMessage *M, bool &) {
    TTickMsg probe;
    probe.Priority = TTickMsg::PriorityOf(M->Priority);
    probe._RcvUTC = M->_RcvDateUTC;
    if (Filter.Visible(probe, now)) fMsgs.emplace_back(FolderMsgKey64(M->BaseIdx, M->Folder), Block(M, now));
  });
  // A holder lists each message once: sorted, the table is as Add keeps it.
  std::sort(fMsgs.begin() + 1, fMsgs.end(), [](const auto &A, const auto &B) { return A.first < B.first; });
  if (CurM >= Count()) CurM = 0;
  UpdateShow(true);
}

void TTickerTable::RemoveIf(const std::function<bool(std::int64_t, TTickMsg &)> &Gone, bool &Removed) {
  Removed = false;
  // One pass that closes the gaps, however many blocks go.
  std::size_t kept = 1;
  std::int32_t goneBeforeShown = 0;
  for (std::size_t i = 1; i < fMsgs.size(); ++i) {
    if (Gone(fMsgs[i].first, *fMsgs[i].second)) {
      Removed = true;
      if (static_cast<std::int32_t>(i) < CurM) ++goneBeforeShown;
      fPool.Free(fMsgs[i].second);
      continue;
    }
    if (kept != i) fMsgs[kept] = fMsgs[i];
    ++kept;
  }
  fMsgs.resize(kept);
  // The strip keeps showing the block it showed.
  CurM -= goneBeforeShown;
  if (CurM >= Count() || CurM < 0) CurM = 0;
}

void TTickerTable::ClearAllMsgs() {
  DropFrom(1);
  CurM = 0;
  Draw();
}

bool TTickerTable::ClearFolder(TMailFolder *F) {
  bool removed = false;
  RemoveIf([F](std::int64_t, TTickMsg &M) { return M.Folder == F; }, removed);
  if (removed) Draw();
  return removed;
}

bool TTickerTable::ClearAccount(TUser *U) {
  bool removed = false;
  RemoveIf([U](std::int64_t, TTickMsg &M) { return M.Folder && M.Folder->User == U; }, removed);
  if (removed) Draw();
  return removed;
}

std::int32_t TTickerTable::CountVisibleMsgs() {
  const std::uint32_t tick = fTick();
  if (Count() != fLastTotalCount || tick < fLastTickCount || tick - fLastTickCount > 600) {
    std::int32_t n = 0;
    const TDateTime now = fNow();
    for (std::int32_t i = 1; i < Count(); ++i)
      if (Filter.Visible(Item(i), now)) ++n;
    fLastVisibleTotalCount = n;
    fLastTotalCount = Count();
    fLastTickCount = tick;
  }
  return fLastVisibleTotalCount;
}

bool TTickerTable::Step() {
  if (CurM >= Count() || CurM < 0) CurM = 0;
  ++CurX;
  if (CurX <= Item(CurM).Width) return false;
  const TDateTime now = fNow();
  std::int32_t next = CurM + 1;
  while (next < Count() && !Filter.Visible(Item(next), now)) ++next;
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
  std::vector<std::int64_t> keys;
  while (drawn < BitmapWidth) {
    TTickMsg &M = Item(i);
    if (M.IsSummary()) {
      M.Width = summaryWidth;
      order.push_back(&M);
      drawn += M.Width;
    } else if (Filter.Visible(M, now)) {
      M.Width = blockWidth;
      M.MakeTexts(now);
      order.push_back(&M);
      keys.push_back(Key(i));
      drawn += M.Width;
      anyMessage = true;
      sinceMessage = 0;
    }
    i = i + 1 < Count() ? i + 1 : 0;
    // A full round without a message to draw ends it.
    if (++sinceMessage > Count() && !anyMessage) {
      order.clear();
      keys.clear();
      break;
    }
  }
  // The blocks drawn before and not now let their texts go.
  std::sort(keys.begin(), keys.end());
  for (const std::int64_t key : fTextKeys) {
    if (std::binary_search(keys.begin(), keys.end(), key)) continue;
    auto at = std::lower_bound(fMsgs.begin() + 1, fMsgs.end(), key,
                               [](const auto &E, std::int64_t K) { return E.first < K; });
    if (at != fMsgs.end() && at->first == key) at->second->ReleaseTexts();
  }
  fTextKeys = std::move(keys);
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
    if (Filter.Visible(Item(i), now)) return &Item(i);
  return nullptr;
}

TMsgList TTickerTable::VisibleRecords() {
  TMsgList L;
  const TDateTime now = fNow();
  // The block's own record when the base cannot be read. The blocks are
  // sorted by folder: one read of each folder's base.
  std::unique_ptr<TFileMsgBaseWrapper> base;  // ends its read when replaced
  TMailFolder *baseFolder = nullptr;
  bool baseOpen = false;
  for (std::int32_t i = 1; i < Count(); ++i) {
    TTickMsg &T = Item(i);
    if (!T.Msg || !Filter.Visible(T, now)) continue;
    TMailMessage *R = nullptr;
    if (T.Folder && !T.Folder->IsVirtual()) {
      if (T.Folder != baseFolder) {
        base = std::make_unique<TFileMsgBaseWrapper>(T.Folder);
        baseFolder = T.Folder;
        baseOpen = base->BeginRead();
      }
      if (baseOpen) R = base->GetMsgHeader(T.FPosition);
    }
    if (!R) R = T.Msg;
    R->IncUse();
    if (!R->Folder) R->Folder = T.Folder;
    L.push_back(R);
  }
  return L;
}

void TTickerTable::MLVMessagesAdded(TMsgListHolder *, const TMsgList &L, bool) {
  // A few messages go to their places; many (a folder's first listing) are
  // merged into the table at once, as the places one by one would leave it:
  // a message met again keeps only its last block.
  constexpr std::size_t kOneByOne = 16;
  if (L.size() <= kOneByOne) {
    for (TMailMessage *M : L) Add(M);
  } else {
    const TDateTime now = fNow();
    // The announcement by key, the last of equal keys kept.
    std::vector<std::pair<std::int64_t, TMailMessage *>> in;
    in.reserve(L.size());
    for (TMailMessage *M : L)
      if (M) in.emplace_back(FolderMsgKey64(M->BaseIdx, M->Folder), M);
    std::stable_sort(in.begin(), in.end(), [](const auto &A, const auto &B) { return A.first < B.first; });
    std::size_t n = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (n > 0 && in[n - 1].first == in[i].first) in[n - 1] = in[i];
      else in[n++] = in[i];
    }
    in.resize(n);
    // A key the table holds takes its new block in place; the others are
    // merged in from the end (the table grows by their number only).
    std::size_t fresh = 0;
    for (auto &E : in) {
      auto at = std::lower_bound(fMsgs.begin() + 1, fMsgs.end(), E.first,
                                 [](const auto &X, std::int64_t K) { return X.first < K; });
      if (at != fMsgs.end() && at->first == E.first) {
        TTickMsg *T = Block(E.second, now);
        std::swap(at->second, T);
        fPool.Free(T);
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
        while (old > 1 && fMsgs[old - 1].first > in[j].first) fMsgs[--to] = fMsgs[--old];
        fMsgs[--to] = {in[j].first, Block(in[j].second, now)};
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
  RemoveIf([&](std::int64_t Key, TTickMsg &) { return keys.count(Key) > 0; }, removed);
  if (removed) UpdateShow(true);
}

void TTickerTable::MLVMessagesChanged(TMsgListHolder *, T64HashTable &L) {
  const auto keys = KeysOf(L);
  const TDateTime now = fNow();
  for (std::int32_t j = 1; j < Count(); ++j)
    if (keys.count(Key(j))) Item(j).Refresh(now);
  UpdateShow(true);
}

void TTickerTable::MLVClear(TMsgListHolder *) {
  DropFrom(1);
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
