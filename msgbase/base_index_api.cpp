#include "msgbase/base_index_api.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <string_view>
#include <thread>

#include "foundation/side_by_side.h"
#include "foundation/streams.h"
#include "model/message_record.h"

bool DeletedModeAccepts(TMBDeletedMode Mode, std::uint32_t Flags) {
  const bool del = (Flags & kBaseFlagDeleted) != 0;
  const bool gone = (Flags & kBaseFlagExpunged) != 0;
  switch (Mode) {
    case mbdHide: return !del;
    case mbdShow: return true;
    case mbdDeletedOnly: return del;
    case mdbAllNoExpunged: return !gone;
    case mdbNoDeletedExpunged: return !(del && gone);
  }
  return !del;
}

TMBaseDefLoadFilter::~TMBaseDefLoadFilter() { ReleaseMsgList(&Msgs); }

bool TMBaseDefLoadFilter::IsHeaderOK(TMailFolder *, std::int32_t, const TUNewBaseIdxRecord &) { return true; }
bool TMBaseDefLoadFilter::IsMessageOK(TMailMessage *, TFolderBase *, bool &) { return true; }

TDateTime UnixToDateTimeUTC(std::uint32_t Secs) {
  return Secs == 0 ? 0.0 : kUnixDateDelta + static_cast<double>(Secs) / 86400.0;
}

std::uint32_t DateTimeUTCToUnix(TDateTime D) {
  if (D <= kUnixDateDelta) return 0;
  const double s = std::round((D - kUnixDateDelta) * 86400.0);
  return s >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(s);
}

void RecordToFields(TMailMessage *R, TUNewBaseIdxRecord &Rec, std::string &Form) {
  Rec.fTimeUnix = DateTimeUTCToUnix(R->_DateUTC);
  Rec.fRcvTimeUnix = DateTimeUTCToUnix(R->_RcvDateUTC);
  Rec.fModTimeUnix = DateTimeUTCToUnix(R->_ModifyDateUTC);
  Rec.ServerUID = R->ServerDwordUID();
  Rec.XLT = static_cast<std::uint16_t>(R->XCode() & 0xFFFF);
  // The entry's byte keeps the low byte of the colour group (what older
  // builds read); an ID that does not fit goes whole into the record's item.
  Rec.Color = static_cast<std::uint8_t>(R->xColor() & 0xFF);
  R->SetItem(kColourGroupItem, R->xColor() > 0xFF ? std::to_string(R->xColor()) : std::string());
  Rec.Priority = static_cast<std::uint8_t>(R->Priority & 0xFF);
  Rec.Flags = R->BaseFlags();
  Rec.UserFlags = static_cast<std::uint64_t>(R->UserFlags());
  TMemoryStream S;
  R->SaveToStreamNew(S);
  Form = S.DataString();
}

namespace {

// A read-only stream over bytes held elsewhere: a record is made from the
// index's form without copying it first.
class TViewStream : public TStream {
public:
  explicit TViewStream(std::string_view Bytes) : fBytes(Bytes) {}
  std::int64_t Read(void *Buffer, std::int64_t Count) override {
    if (Count <= 0 || fPos >= static_cast<std::int64_t>(fBytes.size())) return 0;
    const std::int64_t n = std::min<std::int64_t>(Count, static_cast<std::int64_t>(fBytes.size()) - fPos);
    std::memcpy(Buffer, fBytes.data() + fPos, static_cast<std::size_t>(n));
    fPos += n;
    return n;
  }
  std::int64_t Write(const void *, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    const std::int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? fPos : GetSize();
    const std::int64_t to = base + Offset;
    if (to < 0) return -1;
    fPos = to;
    return fPos;
  }
  std::int64_t GetSize() override { return static_cast<std::int64_t>(fBytes.size()); }

private:
  std::string_view fBytes;
  std::int64_t fPos = 0;
};

}  // namespace

std::uint32_t StoredColourGroup(std::uint8_t Byte, std::string_view Item) {
  if (Item.empty()) return Byte;
  std::uint32_t full = 0;
  const char *end = Item.data() + Item.size();
  const auto [at, ec] = std::from_chars(Item.data(), end, full);
  // The item stands only while it agrees with the byte: a build that knows
  // only the byte changes the byte alone, and then the byte is the colour.
  if (ec != std::errc() || at != end || (full & 0xFF) != Byte) return Byte;
  return full;
}

namespace {

// The fixed fields of the entry into R, its texts already read.
void FixedFieldsToRecord(const TUNewBaseIdxRecord &Rec, TMailMessage *R);

}  // namespace

void FieldsToRecord(const TUNewBaseIdxRecord &Rec, std::string_view Form, TMailMessage *R) {
  if (!Form.empty()) {
    TViewStream S(Form);
    R->LoadFromStreamNew(S);
  }
  FixedFieldsToRecord(Rec, R);
}

bool ShareIndexForm(TMailMessage *R, const TIndexForm &Form) {
  if (!Form || Form->empty()) return false;
  if (TSharedFormRoom *room = TIndexFormBlocks::RoomOf(Form)) return R->ShareFormNew(*room, *Form);
  return R->ShareFormNew(Form, *Form);
}

void FieldsToRecord(const TUNewBaseIdxRecord &Rec, const TIndexForm &Form, TMailMessage *R) {
  if (!Form || Form->empty()) {
    FieldsToRecord(Rec, std::string_view(), R);
    return;
  }
  // The view points into the bytes Form keeps alive: the record's owner is
  // Form itself, never written while any record reads it.
  const std::string_view bytes = *Form;
  if (!ShareIndexForm(R, Form)) {
    FieldsToRecord(Rec, bytes, R);
    return;
  }
  FixedFieldsToRecord(Rec, R);
}

namespace {

void FixedFieldsToRecord(const TUNewBaseIdxRecord &Rec, TMailMessage *R) {
  R->_DateUTC = UnixToDateTimeUTC(Rec.fTimeUnix);
  R->_RcvDateUTC = UnixToDateTimeUTC(Rec.fRcvTimeUnix);
  R->_ModifyDateUTC = UnixToDateTimeUTC(Rec.fModTimeUnix);
  R->SetServerDwordUID(false, Rec.ServerUID);
  R->SetXCode(Rec.XLT);
  R->SetxColor(StoredColourGroup(Rec.Color, R->ItemView(kColourGroupItem)));
  R->Priority = static_cast<std::int8_t>(Rec.Priority);  // stored as a signed byte (-2 ... 2)
  R->SetBaseFlags(Rec.Flags);
  R->SetUserFlags(static_cast<std::int64_t>(Rec.UserFlags));
  R->SetBaseUID(Rec.BaseUID);
  R->Size = Rec.Size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(Rec.Size);
  // A message whose body is still on the server has the server's size: the
  // stored bytes are only its header or parts.
  if (!R->IsLocal())
    if (const std::int64_t server = R->ServerSize(); server > 0)
      R->Size = server > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(server);
}

}  // namespace

TUNewBaseIndex::TUNewBaseIndex(std::shared_ptr<TMsgBaseStore> Store, TMailFolder *Folder)
    : fStore(std::move(Store)), fFolder(Folder) {
  Refresh();
}

void TUNewBaseIndex::Refresh() { fSnap = fStore->Snapshot(); }

std::int32_t TUNewBaseIndex::GetLiveCount() const {
  std::int32_t n = 0;
  for (const auto &e : *fSnap)
    if (!e.Rec.IsDeleted()) ++n;
  return n;
}

TUNewBaseIdxRecord TUNewBaseIndex::GetRecord(std::int32_t I) const {
  if (!ValidIndex(I)) return {};
  return (*fSnap)[static_cast<std::size_t>(I)].Rec;
}

std::int32_t TUNewBaseIndex::FindBaseUID(std::uint32_t BaseUID) const {
  if (BaseUID == 0) return -1;
  // Base UIDs rise in base order: a binary search finds the entry.
  std::size_t lo = 0, hi = fSnap->size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::uint32_t u = (*fSnap)[mid].Rec.BaseUID;
    if (u == BaseUID) return static_cast<std::int32_t>(mid);
    if (u < BaseUID) lo = mid + 1;
    else hi = mid;
  }
  return -1;
}

std::int32_t TUNewBaseIndex::FindServerUID(std::uint32_t ServerUID) const {
  if (ServerUID == 0) return -1;
  for (std::size_t i = 0; i < fSnap->size(); ++i)
    if ((*fSnap)[i].Rec.ServerUID == ServerUID) return static_cast<std::int32_t>(i);
  return -1;
}

TMailMessage *TUNewBaseIndex::LoadHeader(std::int32_t I, TMailFolder *Folder) const {
  if (!ValidIndex(I)) return nullptr;
  const TIndexEntry &e = (*fSnap)[static_cast<std::size_t>(I)];
  // A form the base let go is read back from the index file; a message
  // that is gone since the snapshot was taken gives no record.
  TIndexForm form;
  if (!fStore->FormOf(e, form)) return nullptr;
  auto *r = new TMailMessage();
  try {
    FieldsToRecord(e.Rec, form, r);
  } catch (...) {
    r->Free();
    throw;
  }
  r->Folder = Folder ? Folder : fFolder;
  r->BaseIdx = I;
  return r;
}

bool TUNewBaseIndex::RewriteHeader(TMailMessage *R) {
  if (!R) return false;
  TIndexEntry old;
  if (!fStore->FindBaseUID(R->BaseUID(), old)) return false;
  TUNewBaseIdxRecord rec = old.Rec;
  std::string form;
  RecordToFields(R, rec, form);
  const bool ok = fStore->RewriteHeader(R->BaseUID(), rec, std::move(form));
  if (ok) Refresh();
  return ok;
}

bool TUNewBaseIndex::Change(std::int32_t I, const std::function<void(TUNewBaseIdxRecord &)> &Fn) {
  if (!ValidIndex(I)) return false;
  const bool ok = fStore->ChangeFixedFields(GetBaseUID(I), Fn);
  // Only this entry changed: the new snapshot keeps the numbering.
  if (ok) Refresh();
  return ok;
}

bool TUNewBaseIndex::SetFlagsLocalBaseEx(std::int32_t I, std::uint32_t Flags) {
  return Change(I, [&](TUNewBaseIdxRecord &R) { R.Flags = Flags; });
}
std::uint32_t TUNewBaseIndex::GetColor(std::int32_t I) const {
  TMailMessagePtr m(LoadHeader(I));
  return m ? m->xColor() : 0;
}

bool TUNewBaseIndex::SetColorLocalBaseEx(std::int32_t I, std::uint32_t Color) {
  TMailMessagePtr m(LoadHeader(I));
  if (!m) return false;
  if (m->xColor() == Color) return true;
  // A group that fits the byte, on a record without the item, is one
  // in-place write; otherwise the record's item changes with it.
  if (Color <= 0xFF && m->ItemView(kColourGroupItem).empty())
    return Change(I, [&](TUNewBaseIdxRecord &R) { R.Color = static_cast<std::uint8_t>(Color); });
  m->SetxColor(Color);
  return RewriteHeader(m.get());
}
bool TUNewBaseIndex::SetPriorityLocalBaseEx(std::int32_t I, std::uint8_t Priority) {
  return Change(I, [&](TUNewBaseIdxRecord &R) { R.Priority = Priority; });
}
bool TUNewBaseIndex::SetUserFlagsLocalBaseEx(std::int32_t I, std::uint64_t UserFlags) {
  return Change(I, [&](TUNewBaseIdxRecord &R) { R.UserFlags = UserFlags; });
}

namespace {

// Below this many entries a walk makes its records on its own thread.
constexpr std::int32_t kLoadAheadMin = 8192;
constexpr unsigned kLoadAheadThreads = 8;
// A long walk makes its records ahead this many entries at a time.
constexpr std::int32_t kLoadAheadWindow = 4 * kLoadAheadMin;

}  // namespace

// The records of a long walk made ahead on several threads, each thread a
// run of neighbouring entries, so that the walk only hands them on. Counted,
// each has one use, taken by the thread that made it while it is at hand
// there; uncounted, nobody counts it yet. A record that cannot be made keeps
// its exception, raised when the walk reaches it. The records go either into
// slots of its own or straight into slots the caller gives (a list that
// keeps them all): then no second list of the same length is held.
class TUNewBaseIndex::TLoadAhead {
public:
  explicit TLoadAhead(bool Counted = true) : fCounted(Counted) {}
  TLoadAhead(const TLoadAhead &) = delete;
  TLoadAhead &operator=(const TLoadAhead &) = delete;
  ~TLoadAhead() {
    for (TMailMessage *m : fRecords)
      if (m) fCounted ? m->DecUse() : m->Free();
  }

  // Makes the records of the shown entries AStart..AEnd, each naming Folder
  // (nullptr: the index's own). Short runs are left to the walk (inactive).
  template <class Shown>
  void Load(const TUNewBaseIndex &Index, std::int32_t AStart, std::int32_t AEnd, const Shown &IsShown,
            TMailFolder *Folder = nullptr) {
    const std::int32_t n = AEnd - AStart + 1;
    const unsigned threads = Threads(n);
    if (threads < 2) return;
    fRecords.assign(static_cast<std::size_t>(n), nullptr);
    Make(Index, AStart, n, threads, IsShown, Folder, fRecords.data());
  }
  // Makes the records of the shown entries 0..N - 1 into Slots[0..N - 1]
  // (nullptr for an entry not shown and for one that could not be made),
  // when the run is long enough to be worth the threads: false leaves the
  // slots untouched. FirstError() then tells where making them failed.
  template <class Shown>
  bool LoadInto(const TUNewBaseIndex &Index, std::int32_t N, const Shown &IsShown, TMailFolder *Folder,
                TMailMessage **Slots) {
    const unsigned threads = Threads(N);
    if (threads < 2) return false;
    Make(Index, 0, N, threads, IsShown, Folder, Slots);
    return true;
  }
  bool Active() const { return !fRecords.empty(); }
  // Asks for the record of slot K (when there is one) ahead of its turn:
  // the records were made on other threads and lie apart.
  void Prefetch(std::int32_t K) const {
    if (K < static_cast<std::int32_t>(fRecords.size()))
      if (const TMailMessage *m = fRecords[static_cast<std::size_t>(K)]) m->PrefetchUse();
  }
  // The record of slot K (nullptr for an entry not shown), now the caller's
  // with its use when counted; raises what making it raised.
  TMailMessage *Take(std::int32_t K) {
    if (const std::exception_ptr e = ErrorAt(K)) std::rethrow_exception(e);
    TMailMessage *m = fRecords[static_cast<std::size_t>(K)];
    fRecords[static_cast<std::size_t>(K)] = nullptr;
    return m;
  }
  // The first slot whose record could not be made (N when every one was),
  // with what making it raised.
  std::pair<std::int32_t, std::exception_ptr> FirstError(std::int32_t N) const {
    std::pair<std::int32_t, std::exception_ptr> first{N, nullptr};
    if (!fErrors.empty()) first = fErrors.front();
    for (const TStop &stop : fStops)
      if (stop.Error && stop.From < first.first) first = {stop.From, stop.Error};
    return first;
  }

private:
  static unsigned Threads(std::int32_t N) {
    if (N < kLoadAheadMin) return 1;
    return std::min<unsigned>({kLoadAheadThreads, std::max(1u, std::thread::hardware_concurrency()),
                               static_cast<unsigned>(N / (kLoadAheadMin / 2))});
  }
  using TErrors = std::vector<std::pair<std::int32_t, std::exception_ptr>>;

  template <class Shown>
  void Make(const TUNewBaseIndex &Index, std::int32_t AStart, std::int32_t N, unsigned Threads, const Shown &IsShown,
            TMailFolder *Folder, TMailMessage **Slots) {
    const TIndexEntries &entries = *Index.fSnap;
    // Failures are rare: each thread notes its own, and the runs follow one
    // another, so joined in thread order they stay in slot order.
    std::vector<TErrors> failed(Threads);
    fStops.assign(Threads, TStop{});
    const std::int32_t step = (N + static_cast<std::int32_t>(Threads) - 1) / static_cast<std::int32_t>(Threads);
    RunSideBySide(Threads, [&](unsigned T) {
      const std::int32_t from = static_cast<std::int32_t>(T) * step;
      const std::int32_t to = std::min(N, from + step);
      for (std::int32_t k = from; k < to; ++k) {
        if (!IsShown(entries[static_cast<std::size_t>(AStart + k)].Rec)) continue;
        try {
          TMailMessage *m = Index.LoadHeader(AStart + k, Folder);
          if (fCounted) m->IncUse();
          Slots[k] = m;
        } catch (...) {
          try {
            failed[T].emplace_back(k, std::current_exception());
          } catch (...) {
            // No room even to note it: this run stops here, and every slot
            // from here to its end raises what stopped it.
            fStops[T] = {k, to, std::current_exception()};
            fStopped = true;
            return;
          }
        }
      }
    });
    for (const TErrors &f : failed) fErrors.insert(fErrors.end(), f.begin(), f.end());
  }
  std::exception_ptr ErrorAt(std::int32_t K) const {
    if (fStopped)
      for (const TStop &stop : fStops)
        if (stop.Error && K >= stop.From && K < stop.To) return stop.Error;
    const auto at = std::lower_bound(fErrors.begin(), fErrors.end(), K,
                                     [](const auto &E, std::int32_t V) { return E.first < V; });
    return at != fErrors.end() && at->first == K ? at->second : nullptr;
  }

  // A run that stopped: slots From..To - 1 were not made.
  struct TStop {
    std::int32_t From = 0, To = 0;
    std::exception_ptr Error;
  };

  bool fCounted;
  std::vector<TMailMessage *> fRecords;
  TErrors fErrors;
  std::vector<TStop> fStops;
  std::atomic<bool> fStopped{false};
};

std::int32_t TUNewBaseIndex::Walk(TMBaseDefLoadFilter *Filter, bool Keep, bool &HasPartial, std::int32_t AStart,
                                  std::int32_t AEnd, std::uint32_t FlagsOn, std::uint32_t FlagsOff,
                                  TFolderBase *MB, bool Reverse) {
  HasPartial = false;
  if (!Filter) return 0;
  const std::int32_t n = GetCount();
  if (AStart < 0) AStart = 0;
  if (AEnd < 0 || AEnd >= n) AEnd = n - 1;
  std::int32_t taken = 0;
  bool stop = false;
  {
    const TMsgBaseSnapshot snap = fSnap;
    const auto shown = [&](const TUNewBaseIdxRecord &rec) {
      return (rec.Flags & FlagsOn) == FlagsOn && (rec.Flags & FlagsOff) == 0 &&
             DeletedModeAccepts(Filter->DeletedMode, rec.Flags);
    };
    // Records made ahead window by window, one slot per entry of the window;
    // what the walk does not take of a window (refused, Stop or an
    // exception) is freed when it leaves the window. A filter that lets most
    // records go thus never has a whole long folder's records at once.
    const bool loadAhead = Filter->LoadAhead && Keep && !Reverse;
    for (std::int32_t from = AStart; from <= AEnd && !stop;) {
      const std::int32_t to =
          loadAhead ? static_cast<std::int32_t>(std::min<std::int64_t>(AEnd, std::int64_t(from) + kLoadAheadWindow - 1))
                    : AEnd;
      TLoadAhead ahead;
      if (loadAhead) {
        ahead.Load(*this, from, to, shown);
        if (ahead.Active() && from == AStart)
          Filter->Msgs.reserve(Filter->Msgs.size() + static_cast<std::size_t>(AEnd - AStart + 1));
      }
      for (std::int32_t k = from; k <= to && !stop; ++k) {
        const std::int32_t i = Reverse ? AEnd - (k - AStart) : k;
        const TUNewBaseIdxRecord &rec = (*snap)[static_cast<std::size_t>(i)].Rec;
        if (!shown(rec)) continue;
        if (!Filter->IsHeaderOK(fFolder, i, rec)) continue;
        TMailMessage *m = nullptr;
        if (ahead.Active()) {
          ahead.Prefetch(i - from + 8);
          m = ahead.Take(i - from);  // counted once already
        } else {
          m = LoadHeader(i);
          m->IncUse();
        }
        if (Filter->IsMessageOK(m, MB, stop)) {
          ++taken;
          if (m->IsPartial()) HasPartial = true;
          if (Keep) {
            Filter->Msgs.push_back(m);
            continue;
          }
        }
        m->DecUse();
      }
      from = to + 1;
    }
  }
  return taken;
}

std::int32_t TUNewBaseIndex::GetFilteredMessageHeaders(TMBaseDefLoadFilter *Filter, bool &HasPartial,
                                                       std::int32_t AStart, std::int32_t AEnd, std::uint32_t FlagsOn,
                                                       std::uint32_t FlagsOff, TFolderBase *MB) {
  return Walk(Filter, true, HasPartial, AStart, AEnd, FlagsOn, FlagsOff, MB);
}

std::int32_t TUNewBaseIndex::GetMessageHeadersAt(TMBaseDefLoadFilter *Filter, const std::vector<std::int32_t> &Indices,
                                                 TFolderBase *MB) {
  if (!Filter) return 0;
  const std::int32_t n = GetCount();
  std::int32_t taken = 0;
  bool stop = false;
  for (const std::int32_t i : Indices) {
    if (stop) break;
    if (i < 0 || i >= n) continue;
    TMailMessage *m = LoadHeader(i);
    if (!m) continue;
    m->IncUse();
    if (Filter->IsMessageOK(m, MB, stop)) {
      ++taken;
      Filter->Msgs.push_back(m);
      continue;
    }
    m->DecUse();
  }
  return taken;
}

std::int32_t TUNewBaseIndex::EnumHeaders(TMBaseDefLoadFilter *Filter, std::uint32_t FlagsOn, std::uint32_t FlagsOff,
                                         TFolderBase *MB, bool Reverse) {
  bool partial = false;
  return Walk(Filter, false, partial, 0, -1, FlagsOn, FlagsOff, MB, Reverse);
}

void TUNewBaseIndex::LoadShownHeaders(TMBDeletedMode Mode, TMailFolder *Folder, std::vector<TMailMessage *> &List) {
  const std::int32_t n = GetCount();
  if (n <= 0) return;
  const TMsgBaseSnapshot snap = fSnap;
  const auto shown = [&](const TUNewBaseIdxRecord &rec) { return DeletedModeAccepts(Mode, rec.Flags); };
  TMailFolder *folder = fFolder ? fFolder : Folder;
  const std::size_t from = List.size();
  // The records are made straight into the list's own new slots; the empty
  // ones (entries not shown) close up after, in base order.
  List.resize(from + static_cast<std::size_t>(n), nullptr);
  TLoadAhead ahead(false);
  bool made = false;
  try {
    made = ahead.LoadInto(*this, n, shown, folder, List.data() + from);
  } catch (...) {
    for (std::size_t i = from; i < List.size(); ++i)
      if (List[i]) List[i]->Free();
    List.resize(from);
    throw;
  }
  if (made) {
    // The records up to the first that could not be made stay (the caller's);
    // those after it go, and the error goes on.
    const auto [failedAt, error] = ahead.FirstError(n);
    const std::size_t end = from + static_cast<std::size_t>(failedAt);
    for (std::size_t i = end; i < List.size(); ++i)
      if (List[i]) List[i]->Free();
    List.erase(std::remove(List.begin() + static_cast<std::ptrdiff_t>(from),
                           List.begin() + static_cast<std::ptrdiff_t>(end), nullptr),
               List.end());
    if (error) std::rethrow_exception(error);
    return;
  }
  List.resize(from);
  for (std::int32_t i = 0; i < n; ++i)
    if (shown((*snap)[static_cast<std::size_t>(i)].Rec)) List.push_back(LoadHeader(i, folder));
}
