#include "config/config_db.h"

#include "config/workplace_settings.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "config/config_db_services.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/locks.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"
#include "platform/utf.h"

namespace {

template <class T> bool Contains(const std::vector<T *> &L, const TStoredDC *Item) {
  return std::find(L.begin(), L.end(), Item) != L.end();
}

template <class T> void AddOnce(std::vector<T *> &L, T *Item) {
  if (!Contains(L, Item)) L.push_back(Item);
}

template <class T> void RemoveFrom(std::vector<T *> &L, const TStoredDC *Item) {
  L.erase(std::remove(L.begin(), L.end(), Item), L.end());
}

template <class T> T *At(const std::vector<T *> &L, int Idx) {
  return Idx >= 0 && Idx < static_cast<int>(L.size()) ? L[static_cast<std::size_t>(Idx)] : nullptr;
}

// Closes a write session when the scope ends.
struct TWriteScope {
  TDCStorageAbstract *S;
  bool Open;
  explicit TWriteScope(TDCStorageAbstract *AS) : S(AS), Open(AS->BeginWrite()) {}
  ~TWriteScope() {
    if (Open) S->EndWrite();
  }
};

struct TDefaultHeader {
  const char *Name;
  int Kind;
  bool Decode;
  bool PickList;
};

const TDefaultHeader kDefaultHeaders[] = {
    {"From", 0, true, true},          {"Reply-to", 1, true, true},         {"Sender", 2, true, true},
    {"Organization", 3, false, true}, {"To", 4, true, true},               {"CC", 5, true, true},
    {"BCC", 6, true, true},           {"Subject", 7, false, true},         {"X-Mailer", 8, false, false},
    {"Date", 9, false, false},        {"Received", 10, false, false},      {"Comments", 11, false, true},
    {"Message-ID", 12, false, false}, {"References", 14, false, true},     {"Return-path", 15, true, true},
    {"X-Message-Tags", 18, true, true}, {"X-RSS-Item-Link", 19, false, false},
};

// The values of the default view mode of a view tag in the miscellaneous options.
bool ViewTagEntries(int AViewTag, std::int32_t &BoolID, std::int32_t &IdentID) {
  static const int kTags[][3] = {{2, 12010, 12011}, {3, 12040, 12041}, {4, 12001, 12002},
                                 {5, 12050, 12051}, {6, 12020, 12021}, {7, 12030, 12031}};
  for (const auto &t : kTags)
    if (t[0] == AViewTag) {
      BoolID = t[1];
      IdentID = t[2];
      return true;
    }
  return false;
}

std::vector<std::unique_ptr<TAddressSecurityChecker>> &AddrSecurityCheckers() {
  static std::vector<std::unique_ptr<TAddressSecurityChecker>> checkers;
  return checkers;
}

}  // namespace

void RegisterAddressSecurityChecker(std::unique_ptr<TAddressSecurityChecker> Checker) {
  if (Checker) AddrSecurityCheckers().push_back(std::move(Checker));
}

int AddressSecurityCheckerCount() { return static_cast<int>(AddrSecurityCheckers().size()); }

// ---- construction -------------------------------------------------------------------------

TConfigDB::TConfigDB(std::u16string AFileName) : TDCStorageExplicitFilename(std::move(AFileName)) {}

// The items belong to the store's table, which frees them.
TConfigDB::~TConfigDB() = default;

std::unique_ptr<TConfigDB> CreateConfigDB(const std::u16string &FileName) {
  return CreateDCStorage<TConfigDB>(FileName);
}

std::unique_ptr<TStoredDC> TConfigDB::NewItem(std::uint32_t AFlags) { return NewConfigItem(AFlags); }

void TConfigDB::InitStorage() {
  // The kind lists are members and exist with the object.
}

void TConfigDB::ClearStorage() {
  fHeaders.clear();
  fColors.clear();
  fViewModes.clear();
  fOldMLTabs.clear();
  fMsgListTabs.clear();
  fCardFiles.clear();
  fMLFilters.clear();
  fViewProfiles.clear();
  fMHunterProfiles.clear();
  fScreenProfiles.clear();
  fTags.clear();
}

// ---- check-in -----------------------------------------------------------------------------

void TConfigDB::SortHeaders() {
  std::stable_sort(fHeaders.begin(), fHeaders.end(), [](TRFCHeader *a, TRFCHeader *b) {
    const bool ga = a->GetBool(TRFCHeader::rhGroup), gb = b->GetBool(TRFCHeader::rhGroup);
    if (ga != gb) return !ga;
    const int pa = a->GetInt(TRFCHeader::rhPosition), pb = b->GetInt(TRFCHeader::rhPosition);
    if (pa != pb) return pa < pb;
    return a->GetInt(TRFCHeader::rhKind) < b->GetInt(TRFCHeader::rhKind);
  });
}

void TConfigDB::CheckInItems(const TDCSItemList &AItems, bool) {
  // An item joins its kind's list once: a second check-in of the same object
  // (a rewrite, an update from another process) leaves the list as it is.
  bool headersSeen = false;
  for (TStoredDC *dc : AItems) {
    auto *item = dynamic_cast<TStoredConfigItem *>(dc);
    if (item == nullptr) continue;
    try {
      switch (item->GetClassID()) {
        case 0x0200:
          // Sorted again also for a changed header: its position may have moved.
          AddOnce(fHeaders, static_cast<TRFCHeader *>(item));
          headersSeen = true;
          break;
        case 0x1300: AddOnce(fColors, static_cast<TMLVColor *>(item)); break;
        case 0x0000: fProfile = static_cast<TConfigBlock *>(item); break;
        case 0x1400: {
          auto *vm = static_cast<TViewMode *>(item);
          if (vm->GetBool(TViewMode::vmTagDefault))
            AddOnce(fDefViewModes, vm);
          else
            AddOnce(fViewModes, vm);
          break;
        }
        case 0x2500:
          if (!Contains(fMsgListTabs, item)) {
            fMsgListTabs.push_back(static_cast<TMessageListTab *>(item));
            fMsgListTabsSorted = false;
          }
          break;
        case 0x1500: AddOnce(fOldMLTabs, static_cast<TOldMLTab *>(item)); break;
        case 0x1600: AddOnce(fCardFiles, static_cast<TCardFileLink *>(item)); break;
        case 0x1700: AddOnce(fMLFilters, static_cast<TMsgListStoredFilter *>(item)); break;
        case 0x2000: fConfirmations = static_cast<TConfirmationStorage *>(item); break;
        case 0x2100: fMiscOptions = static_cast<TMiscOptions *>(item); break;
        case 0x2200: AddOnce(fViewProfiles, static_cast<TMsgViewerProfile *>(item)); break;
        case 0x2300: fSpellCfg = static_cast<TSpellerConfigBlock *>(item); break;
        case 0x2400: fFldSets = static_cast<TConfigFolderSets *>(item); break;
        case 0x2600: fMsgListTabsConverted = true; break;
        case 0x2700: {
          auto *label = static_cast<TTagLabel *>(item);
          const bool known = std::any_of(fTags.begin(), fTags.end(), [&](auto &p) { return p.second == label; });
          if (!known) fTags.emplace_back(label->Name(), label);
          break;
        }
        case 0x2800: fTagColors = static_cast<TConfigTagColors *>(item); break;
        case 0x2900: AddOnce(fMHunterProfiles, static_cast<TMsgHunterProfile *>(item)); break;
        case 0x2A00: AddOnce(fScreenProfiles, static_cast<TScreenProfile *>(item)); break;
        default: break;
      }
    } catch (const std::exception &e) {
      WriteExLog(u"Config", u"1", &e);
    }
  }
  if (headersSeen) SortHeaders();
}

void TConfigDB::ItemsDeleted(const TDCSItemList &AItems) {
  // The store keeps deleted items alive until it is destroyed and frees them
  // then, so the lists only let go of them here.
  for (TStoredDC *item : AItems) {
    RemoveFrom(fHeaders, item);
    RemoveFrom(fColors, item);
    RemoveFrom(fViewModes, item);
    RemoveFrom(fDefViewModes, item);
    RemoveFrom(fCardFiles, item);
    RemoveFrom(fMLFilters, item);
    RemoveFrom(fMsgListTabs, item);
    RemoveFrom(fViewProfiles, item);
    RemoveFrom(fMHunterProfiles, item);
    RemoveFrom(fScreenProfiles, item);
    fTags.erase(std::remove_if(fTags.begin(), fTags.end(), [&](auto &p) { return p.second == item; }), fTags.end());
    if (fDefViewMode == item) fDefViewMode = nullptr;
  }
  if (fDefViewMode == nullptr) SetDefViewModeField();
  TDCStorageExplicitFilename::ItemsDeleted(AItems);
}

// ---- default items ------------------------------------------------------------------------

void TConfigDB::EnsureDefaultRFCHeaders() {
  std::vector<std::string> names;
  for (TRFCHeader *h : fHeaders) names.push_back(UpperCaseAsciiA(h->Name()));
  std::unique_ptr<TWriteScope> session;
  for (const TDefaultHeader &row : kDefaultHeaders) {
    const std::string upper = UpperCaseAsciiA(row.Name);
    const auto at = std::find(names.begin(), names.end(), upper);
    if (at != names.end()) {
      // Held in memory; written with the header's next write.
      fHeaders[static_cast<std::size_t>(at - names.begin())]->SetBool(TRFCHeader::rhDecode, row.Decode);
      continue;
    }
    if (!session) session = std::make_unique<TWriteScope>(this);
    TRFCHeader h;
    h.SetAStr(TRFCHeader::rhName, row.Name);
    h.SetWStr(TRFCHeader::rhDisplayName, u"");
    h.SetBool(TRFCHeader::rhDecode, row.Decode);
    h.SetBool(TRFCHeader::rhPickList, row.PickList);
    h.SetBool(TRFCHeader::rhGroup, false);
    h.SetInt(TRFCHeader::rhPosition, row.Kind);
    h.SetBool(TRFCHeader::rhUserMade, false);
    h.SetInt(TRFCHeader::rhKind, row.Kind);
    UpdateItem(&h);
  }
}

void TConfigDB::SetDefViewModeField() {
  fDefViewMode = nullptr;
  for (TViewMode *vm : fViewModes)
    if (vm->StoredUniqueID() == "-1") {
      fDefViewMode = vm;
      return;
    }
}

void TConfigDB::EnsureDefaultViewModes() {
  SetDefViewModeField();
  if (fDefViewMode != nullptr) return;
  std::vector<std::unique_ptr<TViewMode>> made;
  auto generic = std::make_unique<TViewMode>();
  generic->SetName(GetLngString(2190));
  generic->SetAStr(TViewMode::vmUniqueID, "-1");
  for (int t = 0; t < 5; ++t) generic->SetDefaultColumns(t);
  const bool none = fViewModes.empty();
  made.push_back(std::move(generic));
  if (none) {
    static const char *const kKeys[] = {"vmDefThreadedView", "vmDefToday", "vmDefYesterday", "vmDefThisweek"};
    for (int k = 0; k < 4; ++k) {
      auto vm = std::make_unique<TViewMode>();
      vm->SetAStr(TViewMode::vmNameKey, kKeys[k]);
      for (int t = 0; t < 5; ++t) vm->SetDefaultColumns(t);
      vm->SetThreadBy(1);
      vm->SetCurSortBy(5);
      vm->SetAStr(TViewMode::vmUniqueID, TViewMode::MakeUniqueID(""));
      if (k > 0) {
        vm->SetUseFilter(true);
        vm->SetFilterText(ConfigDBNeighbours().TimeIntervalFilterText(vfdCreated, k - 1));
      }
      made.push_back(std::move(vm));
    }
  }
  {
    TWriteScope session(this);
    for (auto &vm : made) UpdateItem(vm.get());
  }
  SetDefViewModeField();
}

template <class T> T *TConfigDB::StoreNew() {
  T temp;
  temp.StoredID = DCS_NO_ID;
  return dynamic_cast<T *>(UpdateItem(&temp));
}

void TConfigDB::EnsureConfirmations() {
  if (fConfirmations != nullptr) return;
  StoreNew<TConfirmationStorage>();
  if (fConfirmations == nullptr) {
    // The write failed: the item lives in memory only.
    auto item = std::make_unique<TConfirmationStorage>();
    fConfirmations = item.get();
    fUnstoredSingles.push_back(std::move(item));
  }
}

void TConfigDB::EnsureMiscOptions() {
  if (fMiscOptions != nullptr) return;
  StoreNew<TMiscOptions>();
  if (fMiscOptions == nullptr) {
    auto item = std::make_unique<TMiscOptions>();
    fMiscOptions = item.get();
    fUnstoredSingles.push_back(std::move(item));
  }
}

// ---- header fields, card files ------------------------------------------------------------

TRFCHeader *TConfigDB::GetHeader(int Idx) { return At(fHeaders, Idx); }

TRFCHeader *TConfigDB::FindRFCHeader(const std::string &AName) {
  for (TRFCHeader *h : fHeaders)
    if (CompareTextA(h->Name(), AName) == 0) return h;
  return nullptr;
}

TCardFileLink *TConfigDB::GetCardFile(int Idx) { return At(fCardFiles, Idx); }

// ---- view modes ---------------------------------------------------------------------------

TViewMode *TConfigDB::GetViewMode(int Idx) { return At(fViewModes, Idx); }

TViewMode *TConfigDB::GetViewModeById(const std::string &ID) {
  // An empty identifier names no view mode: it is what an absent setting
  // reads as, and must not pick a mode whose identifier is not made yet.
  if (ID.empty()) return nullptr;
  for (TViewMode *vm : fViewModes)
    if (vm->StoredUniqueID() == ID) return vm;
  return nullptr;
}

TViewMode *TConfigDB::GetViewModeByIdDef(const std::string &ID, int AViewTag) {
  if (TViewMode *vm = GetViewModeById(ID)) return vm;
  return GetDefViewMode(AViewTag);
}

TViewMode *TConfigDB::GetDefViewMode(int AViewTag) {
  if (AViewTag == -1) return fDefViewMode;
  std::int32_t boolID = 0, identID = 0;
  if (ViewTagEntries(AViewTag, boolID, identID) && fMiscOptions != nullptr && !fMiscOptions->GetBool(boolID))
    if (TViewMode *vm = GetViewModeById(fMiscOptions->GetAStr(identID))) return vm;
  for (TViewMode *vm : fDefViewModes)
    if (vm->GetInt(TViewMode::vmViewTag) == AViewTag) return vm;
  std::unique_ptr<TViewMode> vm = GetNewViewMode();
  vm->SetInt(TViewMode::vmViewTag, AViewTag);
  vm->SetBool(TViewMode::vmTagDefault, true);
  auto *stored = static_cast<TViewMode *>(UpdateItem(vm.get()));
  // Also when the write failed: the store keeps the object alive.
  AddOnce(fDefViewModes, stored);
  return stored;
}

void TConfigDB::SetDefViewMode(int AViewTag, int AViewModeIndex) {
  std::int32_t boolID = 0, identID = 0;
  if (!ViewTagEntries(AViewTag, boolID, identID) || fMiscOptions == nullptr) return;
  if (AViewModeIndex >= 0)
    if (TViewMode *vm = GetViewMode(AViewModeIndex)) fMiscOptions->SetAStr(identID, vm->UniqueID());
  fMiscOptions->SetBool(boolID, AViewModeIndex < 0);
}

std::unique_ptr<TViewMode> TConfigDB::GetNewViewModeFrom(TViewMode *Src) {
  auto vm = std::make_unique<TViewMode>();
  if (TViewMode *from = Src != nullptr ? Src : fDefViewMode) vm->Assign(from);
  vm->SetType(TViewMode::vmUniqueID, dvtAnsiString);
  vm->SetAStr(TViewMode::vmUniqueID, "");
  vm->StoredID = DCS_NO_ID;
  vm->Storage = nullptr;
  return vm;
}

void TConfigDB::GetViewModeList(std::vector<TViewMode *> &L, bool Sort) {
  const std::size_t first = L.size();
  L.insert(L.end(), fViewModes.begin(), fViewModes.end());
  if (!Sort) return;
  std::stable_sort(L.begin() + static_cast<std::ptrdiff_t>(first), L.end(), [](TViewMode *a, TViewMode *b) {
    const bool ga = a->StoredUniqueID() == "-1", gb = b->StoredUniqueID() == "-1";
    if (ga != gb) return ga;
    return CompareTextW(a->Name(), b->Name()) < 0;
  });
}

int TConfigDB::GetViewModePos(TViewMode *VM) {
  const std::string id = VM != nullptr ? VM->StoredUniqueID() : std::string();
  for (std::size_t i = 0; i < fViewModes.size(); ++i)
    if (fViewModes[i]->StoredUniqueID() == id) return static_cast<int>(i);
  return -1;
}

bool KeepsGlobalViewMode(int AViewTag) { return AViewTag == 2 || AViewTag == 4; }

// ---- viewer profiles ----------------------------------------------------------------------

TMsgViewerProfile *TConfigDB::GetViewProfile(int Index) { return At(fViewProfiles, Index); }

TMsgViewerProfile *TConfigDB::GetViewerProfileByDword(std::uint32_t ID) {
  return dynamic_cast<TMsgViewerProfile *>(ItemByDwordID(ID));
}

std::uint32_t TConfigDB::GetCharsetViewerProfile(const std::string &ACharset) {
  const std::string name = TrimA(ACharset);
  for (TMsgViewerProfile *p : fViewProfiles)
    if (p->OKCharset(name)) return p->StoredID;
  return 0;
}

// ---- message-list tabs --------------------------------------------------------------------

void TConfigDB::CheckMLTabs() {
  if (fMsgListTabsChecked) return;
  fMsgListTabsChecked = true;
  if (fMsgListTabsConverted) return;
  TWriteScope session(this);
  const std::vector<TOldMLTab *> old = fOldMLTabs;
  for (TOldMLTab *tab : old) {
    std::unique_ptr<TMessageListTab> converted = tab->ConvertToNew();
    if (!converted) continue;
    converted->StoredID = 0;
    UpdateItem(converted.get());
  }
  TOldMLTabsConverted marker;
  marker.StoredID = 0;
  UpdateItem(&marker);
}

void TConfigDB::SortMLTabs() {
  CheckMLTabs();
  if (fMsgListTabsSorted) return;
  std::stable_sort(fMsgListTabs.begin(), fMsgListTabs.end(), [](TMessageListTab *a, TMessageListTab *b) {
    return a->GetInt(TMessageListTab::mtPosition) < b->GetInt(TMessageListTab::mtPosition);
  });
  fMsgListTabsSorted = true;
}

int TConfigDB::MsgListTabCount() {
  SortMLTabs();
  return static_cast<int>(fMsgListTabs.size());
}

TMessageListTab *TConfigDB::GetMLTab(int Idx) {
  SortMLTabs();
  return At(fMsgListTabs, Idx);
}

void TConfigDB::UpdateMLTabs(const std::vector<TMessageListTab *> &ATabs,
                             const std::vector<TMessageListTab *> &DelTabs) {
  CheckMLTabs();
  {
    TWriteScope session(this);
    for (std::size_t i = 0; i < ATabs.size(); ++i) {
      if (ATabs[i] == nullptr) continue;
      ATabs[i]->SetInt(TMessageListTab::mtPosition, static_cast<std::int32_t>(i));
      UpdateItem(ATabs[i]);
    }
    fMsgListTabsSorted = false;
    for (TMessageListTab *tab : DelTabs) RemoveItem(tab);
  }
}

// ---- tags ---------------------------------------------------------------------------------

TTagLabel *TConfigDB::GetTagLabel(const std::u16string &ATag) {
  for (auto &p : fTags)
    if (CompareTextW(p.first, ATag) == 0) return p.second;
  return nullptr;
}

void TConfigDB::SetTagLabel(const std::u16string &ATag, TTagLabel *ALabel) {
  if (ALabel == nullptr) return;
  if (!ATag.empty()) {
    for (auto &p : fTags) {
      if (CompareTextW(p.first, ATag) != 0) continue;
      TTagLabel *known = p.second;
      if (known != ALabel) {
        // The known label keeps its own place in the store.
        const std::uint32_t id = known->StoredID;
        TDCStorageAbstract *store = known->Storage;
        known->Assign(ALabel);
        known->StoredID = id;
        known->Storage = store;
      }
      if (CompareTextW(known->Name(), ATag) != 0) p.first = known->Name();
      UpdateItem(known);
      return;
    }
  }
  ALabel->StoredID = 0;
  UpdateItem(ALabel);
}

// ---- single items -------------------------------------------------------------------------

TConfigTagColors *TConfigDB::TagColors() {
  if (fTagColors == nullptr) {
    TConfigTagColors *item = StoreNew<TConfigTagColors>();
    if (fTagColors == nullptr) fTagColors = item;
  }
  return fTagColors;
}

TSpellerConfigBlock *TConfigDB::SpellConfig() {
  if (fSpellCfg == nullptr) {
    TSpellerConfigBlock *item = StoreNew<TSpellerConfigBlock>();
    if (fSpellCfg == nullptr) fSpellCfg = item;
  }
  return fSpellCfg;
}

TConfigFolderSets *TConfigDB::FolderSets(bool AutoCreate) {
  if (fFldSets == nullptr && AutoCreate) {
    TConfigFolderSets *item = StoreNew<TConfigFolderSets>();
    if (fFldSets == nullptr) fFldSets = item;
  }
  return fFldSets;
}

TScreenProfile *TConfigDB::GetScreenProfile(int ScreenX, int ScreenY, bool AutoCreate) {
  const std::string key = std::to_string(ScreenX) + "*" + std::to_string(ScreenY);
  for (TScreenProfile *p : fScreenProfiles)
    if (p->SizeKey() == key) return p;
  if (!AutoCreate) return nullptr;
  TScreenProfile temp;
  temp.SetAStr(1, key);
  temp.StoredID = DCS_NO_ID;
  return static_cast<TScreenProfile *>(UpdateItem(&temp));
}

// ---- import -------------------------------------------------------------------------------

bool TConfigDB::CanImport(TStoredDC *D) {
  auto *item = dynamic_cast<TStoredConfigItem *>(D);
  if (item == nullptr) return false;
  TStoredConfigItem *counterpart = nullptr;
  switch (item->GetClassID()) {
    case 0x0200: counterpart = FindRFCHeader(static_cast<TRFCHeader *>(item)->Name()); break;
    case 0x0000: counterpart = fProfile; break;
    case 0x1400: {
      // A view mode without an identifier has no counterpart: matching it to
      // any other one without an identifier would overwrite an unrelated mode.
      const std::string id = static_cast<TViewMode *>(item)->StoredUniqueID();
      if (!id.empty()) {
        counterpart = GetViewModeById(id);
        if (counterpart == nullptr)
          for (TViewMode *vm : fDefViewModes)
            if (vm->StoredUniqueID() == id) counterpart = vm;
      }
      break;
    }
    case 0x1600: {
      const std::string name = static_cast<TCardFileLink *>(item)->Name();
      for (TCardFileLink *l : fCardFiles)
        if (l->Name() == name) {
          counterpart = l;
          break;
        }
      break;
    }
    case 0x2500:
      for (TMessageListTab *t : fMsgListTabs)
        if (t->EqualFolderTab(static_cast<TMessageListTab *>(item))) {
          counterpart = t;
          break;
        }
      break;
    case 0x2000: counterpart = fConfirmations; break;
    default: return false;
  }
  if (counterpart != nullptr) {
    const std::uint32_t id = counterpart->StoredID;
    TDCStorageAbstract *store = counterpart->Storage;
    counterpart->Assign(item);
    counterpart->StoredID = id;
    counterpart->Storage = store;
    UpdateItem(counterpart);
    return false;
  }
  std::unique_ptr<TDataContainer> copy = item->Clone();
  auto *clone = dynamic_cast<TStoredDC *>(copy.get());
  if (clone == nullptr) return false;
  clone->StoredID = DCS_NO_ID;
  clone->Storage = nullptr;
  UpdateItem(clone);  // the store keeps a copy of its own; this one is freed here
  return false;
}

// ---- address security ---------------------------------------------------------------------

bool TConfigDB::ChecksAddrSecurity() { return !AddrSecurityCheckers().empty(); }

TAddrSecurityOptions TConfigDB::GetAddrSecurity(const std::vector<std::string> &L) {
  TAddrSecurityOptions result = 0;
  for (const std::string &addr : L)
    for (auto &checker : AddrSecurityCheckers()) result |= checker->GetAddrSecurity(addr);
  return result;
}

TAddrSecurityOptions TConfigDB::GetAddrSecurity(const std::string &AddrList) {
  if (AddrSecurityCheckers().empty()) return 0;
  std::vector<std::string> addrs;
  if (std::unique_ptr<TAnsiStringList> parts = SplitAddressList(AddrList))
    for (int i = 0; i < parts->Count(); ++i) {
      std::string name, addr;
      SplitAddress(parts->Get(i), name, addr);
      if (!addr.empty()) addrs.push_back(addr);
    }
  return GetAddrSecurity(addrs);
}

// ---- the process's database ---------------------------------------------------------------

namespace {

struct TConfigDBGlobal {
  std::mutex Lock;
  std::unique_ptr<TConfigDB> DB;
  std::u16string TestFileName;
  // The program frees its database in its shutdown stage (FreeConfigDB),
  // whose close writes what the disk refused earlier. A database still here
  // when the process's statics go is left to the system: its close would
  // write and log through parts of the program that are gone by then.
  ~TConfigDBGlobal() { (void)DB.release(); }
};

TConfigDBGlobal &ConfigDBGlobal() {
  static TConfigDBGlobal g;
  return g;
}

}  // namespace

TConfigDB *GetConfigDB() {
  TConfigDBGlobal &g = ConfigDBGlobal();
  std::lock_guard<std::mutex> lock(g.Lock);
  if (!g.DB) {
    const std::u16string name =
        !g.TestFileName.empty() ? g.TestFileName : GetDefaultMailDir() + GetConfigDBFileName();
    g.DB = CreateConfigDB(name);
    g.DB->EnsureDefaultRFCHeaders();
    g.DB->EnsureDefaultViewModes();
    g.DB->EnsureConfirmations();
    g.DB->EnsureMiscOptions();
  }
  return g.DB.get();
}

void FreeConfigDB() {
  TConfigDBGlobal &g = ConfigDBGlobal();
  std::lock_guard<std::mutex> lock(g.Lock);
  g.DB.reset();
  // Emptied with the process's database only: a temporary database (an
  // import) going away must not take the registered checkers with it.
  AddrSecurityCheckers().clear();
}

void SetConfigDBFileNameForTest(const std::u16string &FileName) {
  TConfigDBGlobal &g = ConfigDBGlobal();
  std::lock_guard<std::mutex> lock(g.Lock);
  g.TestFileName = FileName;
}

void ImportConfigDB(const std::u16string &FileName) {
  try {
    std::unique_ptr<TConfigDB> source = CreateConfigDB(FileName);
    GetConfigDB()->Import(source.get());
    if (const HWND wnd = ConfigDBNeighbours().MainWindowHandle(); wnd != 0) PostMessageSafe(wnd, 3071, 0x22, 0);
  } catch (const std::exception &e) {
    WriteExLog(u"Config", u"ConfigDB.Import", &e);
  }
  unlink(Utf16ToUtf8(FileName).c_str());
}

bool IsRFCHeaderFlagSet(const std::string &Name) {
  TRFCHeader *h = GetConfigDB()->FindRFCHeader(TrimA(Name));
  return h != nullptr && h->GetBool(TRFCHeader::rhDecode);
}

bool IsMenuNavigatorVisible() { return WorkplaceSettings().MenuNavigator; }
