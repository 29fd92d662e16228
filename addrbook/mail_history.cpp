#include "addrbook/mail_history.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/ansi_strings.h"
#include "foundation/files_paths.h"
#include "foundation/name_hashes.h"
#include "foundation/regex_literal.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/address_collection.h"
#include "msgformat/address_lists.h"
#include "platform/utf.h"

namespace {

constexpr TFileTime kFileTimeDay = 864000000000LL;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

bool StartsWith(std::u16string_view S, std::u16string_view P) { return S.substr(0, P.size()) == P; }
bool EndsWith(std::u16string_view S, std::u16string_view P) {
  return S.size() >= P.size() && S.substr(S.size() - P.size()) == P;
}

bool IsMarker(char16_t c) { return c == u'*' || c == u'+' || c == u'<' || c == u'=' || c == u'>'; }

// How a pattern is compared with an upper-cased address; the numbers are
// the match modes of the removal.
enum class TMatchKind { Equal = 0, Contains = 1, Starts = 2, Ends = 3 };

bool Compare(TMatchKind Kind, std::u16string_view Address, std::u16string_view Pattern) {
  switch (Kind) {
  case TMatchKind::Equal: return Address == Pattern;
  case TMatchKind::Contains: return Address.find(Pattern) != std::u16string_view::npos;
  case TMatchKind::Starts: return StartsWith(Address, Pattern);
  case TMatchKind::Ends: return EndsWith(Address, Pattern);
  }
  return false;
}

// One line form: a marker (none for the exact form) and what a match says.
class TMarkedFilter : public TMHTrackFilterBase {
public:
  constexpr TMarkedFilter(char16_t Marker, TMatchKind Kind, TMHTrackFilterResult Result)
      : fMarker(Marker), fKind(Kind), fResult(Result) {}
  bool IsMine(std::u16string &Line) const override {
    if (Line.empty()) return false;
    const bool doubled = Line.size() > 1 && Line[1] == Line[0];
    if (fMarker == 0) {
      // No marker, or a doubled one: an exact pattern beginning with it.
      if (!IsMarker(Line[0])) return true;
      if (!doubled) return false;
    } else if (Line[0] != fMarker || doubled) {
      return false;
    }
    Line.erase(0, 1);
    return true;
  }
  TMHTrackFilterResult IsOK(const std::u16string &Pattern, const std::u16string &Address) const override {
    return Compare(fKind, Address, Pattern) ? fResult : hfrNeutral;
  }

private:
  char16_t fMarker;
  TMatchKind fKind;
  TMHTrackFilterResult fResult;
};

bool MatchesMode(const std::u16string &Address, const std::u16string &UpperPattern, int Mode) {
  if (Mode < 0 || Mode > 3) return false;
  return Compare(static_cast<TMatchKind>(Mode), UpperCaseW(Address), UpperPattern);
}

}  // namespace

// ---- entries ----------------------------------------------------------------------------------

void TMailHistoryItem::SetName(const std::u16string &V) {
  if (V.size() > 2 && V.front() == u'"' && V.back() == u'"')
    SetWStr(4001, V.substr(1, V.size() - 2));
  else
    SetWStr(4001, V);
}

void TMailHistoryItem::AssignCollected(const TCollectedAddress &A) {
  SetEMail(A.EMail);
  std::u16string name = TrimW(A.Name);
  if (name.size() >= 2 && name.front() == u'"' && name.back() == u'"') name = TrimW(name.substr(1, name.size() - 2));
  const auto nonBlank = std::count_if(name.begin(), name.end(), [](char16_t c) { return !IsBlank(c); });
  if (nonBlank < 2) name.clear();
  SetName(name);
  SetWLastReceived(A.LastIncoming);
  SetWLastSent(A.LastOutgoing);
  AddFrom(A);
}

void TMailHistoryItem::AddFrom(const TCollectedAddress &A) {
  if (A.LastIncoming > WLastReceived()) SetWLastReceived(A.LastIncoming);
  if (A.LastOutgoing > WLastSent()) SetWLastSent(A.LastOutgoing);
}

void TMailHistoryItem::AddFrom(TMailHistoryItem &Other) {
  if (Other.WLastReceived() > WLastReceived()) SetWLastReceived(Other.WLastReceived());
  if (Other.WLastSent() > WLastSent()) SetWLastSent(Other.WLastSent());
}

std::u16string TMailHistoryItem::ToAddr() {
  const std::u16string name = Name();
  if (name.empty()) return EMail();
  return name + u" <" + EMail() + u">";
}

// ---- do-not-track list ------------------------------------------------------------------------

const std::vector<const TMHTrackFilterBase *> &MHTrackFilters() {
  static const TMarkedFilter exact(0, TMatchKind::Equal, hfrStop);
  static const TMarkedFilter contains(u'*', TMatchKind::Contains, hfrStop);
  static const TMarkedFilter starts(u'>', TMatchKind::Starts, hfrStop);
  static const TMarkedFilter ends(u'<', TMatchKind::Ends, hfrStop);
  static const TMarkedFilter always(u'=', TMatchKind::Equal, hfrTrack);
  static const TMarkedFilter alwaysContained(u'+', TMatchKind::Contains, hfrTrack);
  static const std::vector<const TMHTrackFilterBase *> all{&exact, &contains, &starts, &ends, &always, &alwaysContained};
  return all;
}

std::vector<TDontTrackLine> ParseDontTrackLines(const std::vector<std::u16string> &Lines) {
  std::vector<TDontTrackLine> out;
  for (const auto &raw : Lines) {
    std::u16string line = TrimW(raw);
    for (const auto *f : MHTrackFilters()) {
      if (!f->IsMine(line)) continue;
      std::u16string rest = UpperCaseW(TrimW(line));
      if (!rest.empty()) out.push_back({std::move(rest), f});
      break;
    }
  }
  return out;
}

TMHTrackFilterResult DontTrackDecision(const std::vector<TDontTrackLine> &List, const std::u16string &Address) {
  // The patterns are upper-cased; so is the address, so that the exact
  // comparisons of the filters ignore the letter case of what was typed.
  // A track line is the user's exception to the stop lines (a whole domain
  // stopped, one address of it tracked), so it wins over them.
  const std::u16string upper = UpperCaseW(TrimW(Address));
  TMHTrackFilterResult result = hfrNeutral;
  for (const auto &l : List) {
    const TMHTrackFilterResult r = l.Filter->IsOK(l.Pattern, upper);
    if (r == hfrTrack) return hfrTrack;
    if (r == hfrStop) result = hfrStop;
  }
  return result;
}

std::u16string DontTrackLineFor(const std::u16string &Mask, int MatchMode) {
  switch (MatchMode) {
  case 1: return u"*" + Mask;
  case 2: return u">" + Mask;
  case 3: return u"<" + Mask;
  default: break;
  }
  if (!Mask.empty() && IsMarker(Mask[0])) return Mask.substr(0, 1) + Mask;
  return Mask;
}

// ---- virtual folder pattern -------------------------------------------------------------------

std::u16string EscapeAddressForPattern(const std::u16string &Address) {
  return Utf8ToUtf16(QuotePcreLiteral(Utf16ToUtf8(Address)));
}

std::u16string AddressVFolderSearchText(const std::u16string &Address) {
  const std::u16string e = EscapeAddressForPattern(Address);
  return u"{\r\n `0`2`/5Cb" + e + u"/5Cb\r\n1`1`2`/5Cb" + e + u"/5Cb\r\n}";
}

// ---- the store --------------------------------------------------------------------------------

std::unique_ptr<TStoredDC> TMailHistory::NewItem(std::uint32_t AFlags) {
  switch ((AFlags >> 8) & 0xFF) {
  case 1: return std::make_unique<TMailHistoryItem>();
  case 2: return std::make_unique<TMailHistoryConfigItem>();
  default: return nullptr;
  }
}

void TMailHistory::CheckInItems(const TDCSItemList &AItems, bool Added) {
  if (!Added) return;
  for (TStoredDC *dc : AItems) {
    auto *item = dynamic_cast<TMailHistoryItem *>(dc);
    if (item == nullptr) {
      if (dc != nullptr) dc->SetModified(false);
      continue;
    }
    const std::uint32_t key = Crc32OfTextCI(item->EMail());
    auto range = fEmails.equal_range(key);
    if (std::none_of(range.first, range.second, [item](const auto &p) { return p.second == item; }))
      fEmails.emplace(key, item);
  }
  if (!AItems.empty()) ChangeNotifiers.Notify(this);
}

void TMailHistory::ItemsDeleted(const TDCSItemList &AItems) {
  for (TStoredDC *dc : AItems) {
    for (auto it = fEmails.begin(); it != fEmails.end();) {
      if (it->second == dc)
        it = fEmails.erase(it);
      else
        ++it;
    }
  }
  TDCStorageExplicitFilename::ItemsDeleted(AItems);
}

TMailHistoryItem *TMailHistory::FindItem(const std::u16string &AEmail, bool AutoCreate,
                                         const TCollectedAddress *CreateObject, const std::u16string &DefaultName) {
  const std::u16string email = TrimW(AEmail);
  if (email.empty()) return nullptr;
  auto range = fEmails.equal_range(Crc32OfTextCI(email));
  for (auto it = range.first; it != range.second; ++it) {
    TMailHistoryItem *item = it->second;
    if (CompareTextW(item->EMail(), email) != 0) continue;
    if (AutoCreate && CreateObject != nullptr) {
      // A collected address moves the dates on and names an entry that has
      // no name; the stored address and a name the entry has stay.
      item->AddFrom(*CreateObject);
      if (item->Name().empty()) {
        TMailHistoryItem named;
        named.AssignCollected(*CreateObject);
        if (!named.Name().empty()) item->SetName(named.Name());
      }
    } else if (!DefaultName.empty() && (item->Name().empty() || item->Name() == item->EMail())) {
      item->SetName(DefaultName);
    }
    return item;
  }
  if (!AutoCreate) return nullptr;
  TMailHistoryItem fresh;
  if (CreateObject != nullptr) fresh.AssignCollected(*CreateObject);
  fresh.SetEMail(email);
  if (!DefaultName.empty()) fresh.SetName(DefaultName);
  auto *stored = dynamic_cast<TMailHistoryItem *>(UpdateItem(&fresh));
  if (stored != nullptr) stored->SetModified(false);
  return stored;
}

TMailHistoryItem *TMailHistory::AddObject(const TCollectedAddress &A) { return FindItem(A.EMail, true, &A); }

std::vector<TMailHistoryItem *> TMailHistory::GetAddrList() {
  std::vector<TMailHistoryItem *> out;
  for (int i = 0, n = StoredItemCount(); i < n; ++i)
    if (auto *item = dynamic_cast<TMailHistoryItem *>(GetStoredItem(i))) out.push_back(item);
  return out;
}

void TMailHistory::RemoveEntry(TMailHistoryItem *Item) { RemoveItem(Item); }

int TMailHistory::CleanHistory(bool FullClean, const TMailHistoryLimit &Limit, TFileTime Now,
                               const TConfirmNoBackup &ConfirmNoBackup) {
  Flush();
  const std::u16string file = GetFileName();
  if (IsExistingFile(file)) {
    const std::u16string backup = InsertIntoFileName(file, u"~", 1);
    std::error_code ec;
    std::filesystem::copy_file(Utf16ToUtf8(file), Utf16ToUtf8(backup),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec && !(ConfirmNoBackup && ConfirmNoBackup(backup))) return 0;
  }
  std::vector<TMailHistoryItem *> doomed;
  std::vector<TMailHistoryItem *> all = GetAddrList();
  if (FullClean) {
    for (auto *item : all)
      if (!item->Parked()) doomed.push_back(item);
  } else if (Limit.On) {
    std::size_t left = all.size();
    const std::size_t limit = static_cast<std::size_t>(std::max(Limit.Value, 0));
    if (Limit.Unit == 3) {
      for (auto *item : all) {
        if (left <= limit) break;
        if (item->Parked()) continue;
        doomed.push_back(item);
        --left;
      }
    } else if (Limit.Unit >= 0 && Limit.Unit <= 2) {
      static constexpr int kDaysPerUnit[] = {1, 7, 31};
      const TFileTime cutOff = Now - static_cast<TFileTime>(Limit.Value) * kDaysPerUnit[Limit.Unit] * kFileTimeDay;
      for (auto *item : all) {
        if (left <= limit) break;
        const TFileTime in = item->WLastReceived(), out = item->WLastSent();
        if (item->Parked() || (in == 0 && out == 0)) continue;
        if (in < cutOff && out < cutOff) {
          doomed.push_back(item);
          --left;
        }
      }
    }
  }
  for (auto *item : doomed) RemoveEntry(item);
  if (!doomed.empty()) {
    Compress();
    ChangeNotifiers.Notify(this);
  }
  return static_cast<int>(doomed.size());
}

std::u16string TMailHistory::DontTrackFileName() const {
  const std::u16string own = fFileName;
  const std::size_t slash = own.find_last_of(u'/');
  const std::u16string dir = slash == std::u16string::npos ? std::u16string() : own.substr(0, slash + 1);
  return dir + GetAddrDontTrackFileName();
}

void TMailHistory::LoadDontTrackList() {
  const std::u16string file = DontTrackFileName();
  if (!IsExistingFile(file)) return;
  TStringList lines;
  std::vector<std::u16string> raw;
  try {
    if (LoadStringsFromStoreFile(file, lines))
      for (int i = 0; i < lines.Count(); ++i) raw.push_back(lines.Strings(i));
  } catch (const std::exception &) {
    raw.clear();
  }
  fDontTrack = ParseDontTrackLines(raw);
}

int TMailHistory::ProcessDontTrack(const std::u16string &AMask, int MatchMode, bool AddToList, int RemoveMode) {
  if (AMask.empty()) return 0;
  const std::u16string pattern = UpperCaseW(AMask);
  const int mode = RemoveMode < 0 ? MatchMode : RemoveMode;
  std::vector<TMailHistoryItem *> doomed;
  if (mode >= 0 && mode <= 3)
    for (auto *item : GetAddrList())
      if (!item->Parked() && MatchesMode(item->EMail(), pattern, mode)) doomed.push_back(item);
  for (auto *item : doomed) RemoveEntry(item);
  if (!doomed.empty()) ChangeNotifiers.Notify(this);
  if (AddToList) {
    const std::u16string file = DontTrackFileName();
    TStringList lines;
    try {
      if (IsExistingFile(file)) LoadStringsFromStoreFile(file, lines);
    } catch (const std::exception &e) {
      if (OnError) OnError(Utf8ToUtf16(e.what()));
    }
    lines.Add(DontTrackLineFor(AMask, MatchMode));
    try {
      SaveStringsToStoreFile(file, lines, 2);
    } catch (const std::exception &e) {
      if (OnError) OnError(Utf8ToUtf16(e.what()));
    }
    LoadDontTrackList();
  }
  return static_cast<int>(doomed.size());
}

std::vector<TMailHistoryItem *> AddAddressTextToHistory(TMailHistory &History, std::u16string_view Text) {
  std::vector<TMailHistoryItem *> out;
  std::unique_ptr<TStringList> pieces = SplitAddressListW(Text);
  if (!pieces) return out;
  for (int i = 0; i < pieces->Count(); ++i) {
    std::u16string name, addr;
    SplitAddressW(pieces->Strings(i), name, addr);
    addr = TrimW(addr);
    if (addr.find(u'@') == std::u16string::npos) continue;
    // The splitter gives the address as the name of a bare address.
    if (CompareTextW(TrimW(name), addr) == 0) name.clear();
    TCollectedAddress cleaned{addr, name, 0, 0};
    TMailHistoryItem named;
    named.AssignCollected(cleaned);
    if (TMailHistoryItem *item = History.FindItem(addr, true, nullptr, named.Name())) {
      History.UpdateItem(item);
      out.push_back(item);
    }
  }
  return out;
}

// ---- the program's history --------------------------------------------------------------------

namespace {

std::recursive_mutex &HistoryLock() { return MailHistoryLock(); }

std::unique_ptr<TMailHistory> &HistoryInstance() {
  static std::unique_ptr<TMailHistory> h;
  return h;
}

TStartupRegistration gFinalizeStep(FinalizeMailHistory, slmShutdown, 19865, u"FinalizeAddrHistory");

}  // namespace

std::recursive_mutex &MailHistoryLock() {
  static std::recursive_mutex m;
  return m;
}

TMailHistory *MailHistoryIfOpen() {
  std::lock_guard<std::recursive_mutex> g(HistoryLock());
  return HistoryInstance().get();
}

TMailHistory *GetMailHistory() {
  std::lock_guard<std::recursive_mutex> g(HistoryLock());
  auto &h = HistoryInstance();
  if (!h) {
    h = CreateDCStorage<TMailHistory>(GetDefaultMailDir() + GetAddrHistoryFileName());
    h->LoadDontTrackList();
  }
  return h.get();
}

void AddAddressTextToMailHistory(std::u16string_view Text) {
  std::lock_guard<std::recursive_mutex> g(HistoryLock());
  AddAddressTextToHistory(*GetMailHistory(), Text);
}

void RecreateMailHistory() {
  std::lock_guard<std::recursive_mutex> g(HistoryLock());
  HistoryInstance().reset();
  GetMailHistory();
}

void ReloadDontTrackList() {
  std::lock_guard<std::recursive_mutex> g(HistoryLock());
  if (auto &h = HistoryInstance()) h->LoadDontTrackList();
}

void FinalizeMailHistory() {
  std::lock_guard<std::recursive_mutex> g(HistoryLock());
  auto &h = HistoryInstance();
  if (!h) return;
  h->Flush();
  const TWorkplaceSettings &W = WorkplaceSettings();
  if (W.AddressHistoryPurgeOnExit) {
    const TMailHistoryLimit limit{W.LimitTrackAddressHistory, W.AddressHistoryLimit, W.AddressHistoryLimitUnits};
    // No one is asked at shutdown: without a backup copy nothing is removed.
    h->CleanHistory(false, limit, UtcFileTimeToLocalFileTime(NowUtcFileTime()),
                    [](const std::u16string &) { return false; });
  }
  h.reset();
}

// ---- collection from fetched and sent mail ----------------------------------------------------

bool ShouldCollectAddress(const std::vector<TDontTrackLine> &DontTrack, const std::u16string &Address,
                          bool CollectionOn) {
  if (TrimW(Address).find(u'@') == std::u16string::npos) return false;
  switch (DontTrackDecision(DontTrack, Address)) {
  case hfrStop: return false;
  case hfrTrack: return true;
  case hfrNeutral: break;
  }
  return CollectionOn;
}

bool CollectAddress(TMailHistory &History, const std::u16string &Name, const std::u16string &Address, TFileTime Date,
                    bool Incoming, bool CollectionOn) {
  if (!ShouldCollectAddress(History.DontTrackList(), Address, CollectionOn)) return false;
  TCollectedAddress a{TrimW(Address), Name, Incoming ? Date : 0, Incoming ? 0 : Date};
  TMailHistoryItem *item = History.AddObject(a);
  if (item == nullptr) return false;
  History.UpdateItem(item);
  return true;
}

namespace {

void CollectReceived(TUser *Account, const std::u16string &Name, const std::u16string &Address, TFileTime Date) {
  const bool on = WorkplaceSettings().AddressHistoryTrackIn && Account != nullptr &&
                  Account->GetBool(accv::AddressHistory);
  std::lock_guard<std::recursive_mutex> g(HistoryLock());
  CollectAddress(*GetMailHistory(), Name, Address, Date, true, on);
}

void CollectSent(TUser *Account, const std::vector<std::string> &Recipients) {
  const bool on = WorkplaceSettings().AddressHistoryTrackOut && Account != nullptr &&
                  Account->GetBool(accv::AddressHistory);
  const TFileTime now = UtcFileTimeToLocalFileTime(NowUtcFileTime());
  std::lock_guard<std::recursive_mutex> g(HistoryLock());
  for (const std::string &r : Recipients) CollectAddress(*GetMailHistory(), u"", Utf8ToUtf16(r), now, false, on);
}

[[maybe_unused]] const bool gCollectionHooked = [] {
  AddressCollectionHooks().MessageReceived = CollectReceived;
  AddressCollectionHooks().MessageSent = CollectSent;
  return true;
}();

}  // namespace
