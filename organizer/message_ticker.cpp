#include "organizer/message_ticker.h"

#include <algorithm>
#include <cmath>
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

std::unique_ptr<TTickMsg> TTickMsg::CreateAssigned(TMailMessage *M, TDateTime NowUtc) {
  auto T = std::make_unique<TTickMsg>();
  M->IncUse();
  T->Msg = M;
  T->Refresh(NowUtc);
  return T;
}

void TTickMsg::Refresh(TDateTime NowUtc) {
  if (!Msg) return;
  Folder = Msg->Folder;
  FPosition = Msg->BaseIdx;
  Priority = Msg->Priority;
  _RcvUTC = Msg->_RcvDateUTC;
  _RcvTime = Msg->_RcvDate();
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
  T._FromW = Msg->DecodedFromName();
  T._ToW = Msg->DecodedToName();
  T._SubjW = Msg->DecodedSubject();
  T.SizeW = FormatByteSize(Msg->Size);
  // The locale's short date, and its time without seconds (a time of Now's own day gives the time alone).
  T.DateW = FormatDateTimeSmart(_RcvTime, Now, 1, u"", false, false, u"", u" ", 0, false, u"", 0, true);
  T.TimeW = FormatDateTimeSmart(_RcvTime, _RcvTime, 1, u"", true, false, u"", u" ", 0, false, u"", 0, false);
  const double days = std::floor(Now) - std::floor(_RcvTime);
  T.XTimeW = days <= 1 ? T.TimeW : T.DateW;
}

void TTickMsg::ReleaseTexts() {
  if (Msg) fTexts.reset();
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
  fMsgs.emplace_back(0, std::make_unique<TTickMsg>());
}

TTickerTable::~TTickerTable() { SetHolder(nullptr); }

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
  if (at != fMsgs.end() && at->first == key) at->second = TTickMsg::CreateAssigned(M, fNow());
  else fMsgs.emplace(at, key, TTickMsg::CreateAssigned(M, fNow()));
}

void TTickerTable::FillFromHolder() {
  if (!fHolder) return;
  fMsgs.resize(1);
  const TDateTime now = fNow();
  fHolder->ForEachMessage([&](TMsgListHolder *, TMailMessage *M, bool &) {
    TTickMsg probe;
    probe.Priority = M->Priority;
    probe._RcvUTC = M->_RcvDateUTC;
    if (Filter.Visible(probe, now)) fMsgs.emplace_back(FolderMsgKey64(M->BaseIdx, M->Folder), TTickMsg::CreateAssigned(M, now));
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
      continue;
    }
    if (kept != i) fMsgs[kept] = std::move(fMsgs[i]);
    ++kept;
  }
  fMsgs.resize(kept);
  // The strip keeps showing the block it showed.
  CurM -= goneBeforeShown;
  if (CurM >= Count() || CurM < 0) CurM = 0;
}

void TTickerTable::ClearAllMsgs() {
  fMsgs.resize(1);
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
  const std::int32_t summaryWidth = std::max(PanelWidth, 1), blockWidth = std::max(MWidth, 1);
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
  // appended and the table sorted once, as the places one by one would leave
  // it: a message met again keeps only its last block.
  constexpr std::size_t kOneByOne = 16;
  if (L.size() <= kOneByOne) {
    for (TMailMessage *M : L) Add(M);
  } else {
    const TDateTime now = fNow();
    const std::size_t before = fMsgs.size();
    fMsgs.reserve(before + L.size());
    for (TMailMessage *M : L)
      if (M) fMsgs.emplace_back(FolderMsgKey64(M->BaseIdx, M->Folder), TTickMsg::CreateAssigned(M, now));
    std::stable_sort(fMsgs.begin() + 1, fMsgs.end(), [](const auto &A, const auto &B) { return A.first < B.first; });
    std::size_t kept = 1;
    for (std::size_t i = 1; i < fMsgs.size(); ++i) {
      if (kept > 1 && fMsgs[kept - 1].first == fMsgs[i].first) {
        fMsgs[kept - 1] = std::move(fMsgs[i]);
        continue;
      }
      if (kept != i) fMsgs[kept] = std::move(fMsgs[i]);
      ++kept;
    }
    fMsgs.resize(kept);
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
  fMsgs.resize(1);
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
