/*
 * Keeps the folders that gather messages from other folders, the handled ones, which are recorded
 * by UID pair and not by pointer. The pairs live twice, in fUIDs for use and as numbered values of
 * the folder for storage, and StoreIDs and InitHandledFolders carry them from one to the other. A
 * virtual folder is also in a global list from construction to destruction, guarded by
 * VirtualFolderLock. InitFolders walks that list once the accounts' trees can be searched, links
 * the folders still in a tree to their handled folders and removes the rest. Startup steps at the
 * end register the makers and clear the list.
 */
#include "search/virtual/virtual_folders.h"

#include "model/model_services.h"

#include <algorithm>
#include <mutex>

#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/folder_classes.h"
#include "model/folder_files.h"
#include "model/message_record.h"
#include "model/folder_registry.h"
#include "model/folder_store.h"
#include "msglist/holders/holder_registry.h"
#include "search/virtual/vf_holder.h"

namespace {

// Holds plain pointers and owns none of the folders. Hold VirtualFolderLock around any use of the
// returned reference.
std::vector<TVirtualMailFolder *> &VirtualFolderList() {
  static std::vector<TVirtualMailFolder *> list;
  return list;
}
// The list exists from the first virtual folder to FinalizeVFolders.
bool gFoldersInitialized = false;

// Any account's look-up of a folder by identity (it searches every account).
TMailFolder *FindFolderByUID(bool NilClosed, const TFldUIDRecord &ID) {
  // The root user is preferred, but any account will do as the starting point. Without accounts
  // the result is nullptr, the same as for an unknown identity.
  TUser *U = RootUser();
  if (!U && !UsersList().empty()) U = UsersList().front();
  return U ? U->FindFolderByID(NilClosed, ID.UID1, ID.UID2) : nullptr;
}

bool SameID(TMailFolder *F, const TFldUIDRecord &ID) { return F && F->UID1() == ID.UID1 && F->UID2() == ID.UID2; }

}  // namespace

// On collects flags a message must have, Off flags it must not have. Unread with Flagged gives On
// = Flagged and Off = Deleted and Read; P = 0 still leaves Off = Deleted, so deleted messages are
// kept out whatever is chosen.
TVFFlagMasks PreSearchMasks(std::uint32_t P) {
  TVFFlagMasks m;
  m.Off = mmflag::Deleted;
  if (P & vfpre::Unread) m.Off |= mmflag::Read;
  if (P & vfpre::Parked) m.On |= mmflag::Parked;
  if (P & vfpre::Flagged) m.On |= mmflag::Flagged;
  if (P & vfpre::NotReplied) m.Off |= mmflag::Replied;
  // AttachMask covers several bits. Asking for Attach while refusing the others in the mask lets a
  // message pass only when Attach is the one bit set there.
  if (P & vfpre::Attachments) {
    m.On |= mmflag::Attach;
    m.Off |= mmflag::AttachMask & ~mmflag::Attach;
  }
  return m;
}

// ---- TVirtualMailFolder

TVirtualMailFolder::TVirtualMailFolder() {
  SetBool(vfv::AutoSync, true);
  SetBool(vfv::SaveState, true);
  SetBool(vfv::UseCounters, false);
  std::lock_guard<TPellamCriticalSection> g(VirtualFolderLock());
  VirtualFolderList().push_back(this);
}

TVirtualMailFolder::~TVirtualMailFolder() {
  // A scan under way on this folder reaches its own parts: it ends before they go.
  FolderStore().ForgetFolder(this);
  // Taken only after ForgetFolder has returned, so the wait for a scan does not happen with the
  // lock held. The erase finds nothing when FinalizeVFolders has emptied the list already.
  std::lock_guard<TPellamCriticalSection> g(VirtualFolderLock());
  std::erase(VirtualFolderList(), this);
}

std::unique_ptr<TDataContainer> TVirtualMailFolder::NewInstance() const {
  auto F = std::make_unique<TVirtualMailFolder>();
  F->AfterConstruction();
  return F;
}

std::u16string TVirtualMailFolder::DeleteFolderText() { return FormatW(GetLngString(2295), {DisplayName()}); }

// Appends to AList without clearing it. Identities that lead to no folder are skipped, so fewer
// folders than stored identities may come back.
void TVirtualMailFolder::GetHandledFolders(std::vector<TMailFolder *> &AList) {
  for (const TFldUIDRecord &id : fUIDs)
    if (TMailFolder *F = FindFolderByUID(true, id)) AList.push_back(F);
}

// Compares identities only, with no search of the trees. A folder never handles itself.
bool TVirtualMailFolder::Handles(TMailFolder *Folder) {
  if (!Folder || Folder == this) return false;
  return std::any_of(fUIDs.begin(), fUIDs.end(), [Folder](const TFldUIDRecord &id) { return SameID(Folder, id); });
}

// AList is used up: afterwards it holds only the folders that were not handled before. WillResync
// is raised on a change but never lowered, so the caller starts it at false. With 1 and 2 handled
// and 2 and 3 given, 2 stays, 1 loses its observer, 3 gains one, and the identities become 2, 3.
// Kept ones come first, in their old order.
void TVirtualMailFolder::SetHandledFolders(std::vector<TMailFolder *> &AList, bool &WillResync) {
  std::erase_if(AList, [this](TMailFolder *F) { return !F || F == this || SameID(F, {UID1(), UID2()}); });
  std::vector<TFldUIDRecord> ids;
  for (const TFldUIDRecord &id : fUIDs) {
    auto it = std::find_if(AList.begin(), AList.end(), [&id](TMailFolder *F) { return SameID(F, id); });
    if (it != AList.end()) {
      // Taking out each folder that is already handled leaves just the new ones for the loop
      // below, which would otherwise add them a second time.
      AList.erase(it);
      ids.push_back(id);
      continue;
    }
    WillResync = true;
    if (TMailFolder *gone = FindFolderByUID(true, id))
      if (TFolderHash *H = FolderRegistry()) H->DelObserver(gone, this);
  }
  if (!AList.empty()) WillResync = true;
  for (TMailFolder *F : AList) {
    ids.push_back({F->UID1(), F->UID2()});
    if (TFolderHash *H = FolderRegistry()) H->AddObserver(F, this);
  }
  fUIDs = std::move(ids);
  StoreIDs();
}

// Identity i takes two neighbouring slots: i = 3 is at HandledFirst + 6 and + 7. When the list
// shrinks, slots past the end keep their old values; the count tells InitHandledFolders where to
// stop.
void TVirtualMailFolder::StoreIDs() {
  SetInt(vfv::HandledCount, static_cast<std::int32_t>(fUIDs.size()));
  for (std::size_t i = 0; i < fUIDs.size(); ++i) {
    const auto at = vfv::HandledFirst + 2 * static_cast<std::int32_t>(i);
    SetInt64(at, fUIDs[i].UID1);
    SetInt64(at + 1, fUIDs[i].UID2);
  }
}

void TVirtualMailFolder::PresetData(std::vector<TMailFolder *> AFolders, const std::u16string &AFilter) {
  if (fUIDs.empty()) {
    for (TMailFolder *F : AFolders)
      if (F && F != this) fUIDs.push_back({F->UID1(), F->UID2()});
  } else {
    bool willResync = false;
    SetHandledFolders(AFolders, willResync);
  }
  // An empty condition switches filtering off as well as clearing the text.
  SetBool(vfv::UseFilter, !AFilter.empty());
  SetWStr(vfv::Filter, AFilter);
}

// Replaces fUIDs from the stored values. A negative count is read as 0. An entry whose two slots
// are not both 64-bit integers keeps its default, so the entries after it stay at their positions.
void TVirtualMailFolder::InitHandledFolders() {
  const std::int32_t n = std::max(GetInt(vfv::HandledCount), 0);
  fUIDs.assign(static_cast<std::size_t>(n), TFldUIDRecord{});
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t at = vfv::HandledFirst + 2 * i;
    if (FindType(at) != dvtInt64 || FindType(at + 1) != dvtInt64) continue;
    fUIDs[static_cast<std::size_t>(i)] = {GetInt64(at), GetInt64(at + 1)};
  }
  // Without the registry the identities are still loaded; only the observer links are left out.
  TFolderHash *H = FolderRegistry();
  if (!H) return;
  for (const TFldUIDRecord &id : fUIDs)
    if (TMailFolder *F = FindFolderByUID(false, id)) H->AddObserver(F, this);
}

// Runs once, until ResetInitFolders or FinalizeVFolders lowers the flag.
void TVirtualMailFolder::InitFolders() {
  if (gFoldersInitialized) return;
  gFoldersInitialized = true;
  std::vector<TVirtualMailFolder *> orphans;
  {
    std::lock_guard<TPellamCriticalSection> g(VirtualFolderLock());
    for (TVirtualMailFolder *F : VirtualFolderList()) {
      // The pointer is compared, not just the identity: a folder is an orphan too when the tree
      // holds another object under the same UIDs. Orphans are only collected here, so that the
      // removal below runs without the lock and outside the walk of the list.
      if (FindFolderByUID(false, {F->UID1(), F->UID2()}) == F)
        F->InitHandledFolders();
      else
        orphans.push_back(F);
    }
  }
  // A folder that no account's tree holds any more goes from its parent and
  // its store (which keeps the object among its deleted items).
  for (auto it = orphans.rbegin(); it != orphans.rend(); ++it) {
    TVirtualMailFolder *F = *it;
    // Guarded one by one, so that a folder that fails is logged and the others are still removed.
    // F is read again after DeleteSubFolder, so that call must leave the object alive.
    try {
      if (F->Owner) F->Owner->DeleteSubFolder(F);
      if (F->User && F->User->FolderDB && F->Storage == F->User->FolderDB.get()) F->User->FolderDB->RemoveItem(F);
    } catch (const std::exception &E) {
      WriteExLog(u"virtual_folders", u"InitFolders", &E);
    }
  }
}

void TVirtualMailFolder::ResetInitFolders() { gFoldersInitialized = false; }

void TVirtualMailFolder::RequestSync() {
  if (!MLHolders) return;
  if (TMsgListHolder *H = MLHolders->GetHolder(GetHolderID(), this, false, true)) H->Refresh(hrtMajorChange, false);
}

std::int32_t TVirtualMailFolder::ClearCache() {
  MainWindowServices().PostToMainWindow(WM_MODEL_FOLDER_CHANGED, 1, reinterpret_cast<std::uintptr_t>(this));
  return 0;
}

void TVirtualMailFolder::SetAutoSync(bool Value) {
  // Only the change from off to on asks for a refresh, so the old value has to be read before the
  // new one is stored.
  if (Value && !AutoSync()) RequestSync();
  SetBool(vfv::AutoSync, Value);
}

void TVirtualMailFolder::GetBatchCounters(std::int32_t &ATotal, std::int32_t &ASubTotal, std::int32_t &AUnread,
                                          std::int32_t &ASubUnread) {
  TMailFolder::GetBatchCounters(ATotal, ASubTotal, AUnread, ASubUnread);
  // Without counters only the folder's own numbers become 0; the subtotals from the base class
  // stay.
  if (UseCounters()) return;
  ATotal = 0;
  AUnread = 0;
}

std::u16string TVirtualMailFolder::DecodedName() {
  const std::u16string own = TMailFolder::DecodedName();
  if (!User) return own;
  // The qualified call bypasses any override in TUser. A pattern of "[%Name]" turns "Work" into
  // "[Work]"; only the first %Name is replaced, and a pattern without it leaves the name as it is.
  const std::u16string pattern = User->TDataContainer::GetWStr(accv::VFolderTemplate);
  const std::size_t at = pattern.find(u"%Name");
  if (at == std::u16string::npos) return own;
  return pattern.substr(0, at) + own + pattern.substr(at + 5);
}

// ---- TFilterMailFolder

TFilterMailFolder::TFilterMailFolder() {
  SetDword(vfv::PreSearchFlags, 0);
  SetBool(vfv::UseCounters, false);
}

TFilterMailFolder::~TFilterMailFolder() = default;

std::unique_ptr<TDataContainer> TFilterMailFolder::NewInstance() const { return NewFilterMailFolder(); }

// Text and switch are stored apart, so a condition can be kept while it is not in use.
void TFilterMailFolder::SetFilter(const std::u16string &Value, bool UseIt) {
  SetWStr(vfv::Filter, Value);
  SetBool(vfv::UseFilter, UseIt);
}

void TFilterMailFolder::Assign(const TObject *O) {
  AssignEx(O, false);
  if (auto *F = dynamic_cast<const TFilterMailFolder *>(O)) {
    auto *src = const_cast<TFilterMailFolder *>(F);
    SetFilter(src->Filter(), src->GetUseFilter());
    // fUIDs is rebuilt from this folder's own stored values, which is why AssignEx has to come
    // first.
    InitHandledFolders();
    SetTotal(src->Total());
    SetUnread(src->Unread());
    StoredID = 0;
  }
}

// ---- TReferencesMailFolder

TReferencesMailFolder::TReferencesMailFolder() = default;

std::unique_ptr<TDataContainer> TReferencesMailFolder::NewInstance() const { return NewReferencesMailFolder(); }

// The state flag is forced on after loading, so a stream that carries it switched off has no
// effect; SaveToStream forces it before writing for the same reason.
bool TReferencesMailFolder::LoadFromStream(TStream &S) {
  const bool ok = TVirtualMailFolder::LoadFromStream(S);
  SetSaveState(true);
  return ok;
}

void TReferencesMailFolder::SaveToStream(TStream &S) {
  SetSaveState(true);
  TVirtualMailFolder::SaveToStream(S);
}

void TReferencesMailFolder::Assign(const TObject *O) {
  AssignEx(O, false);
  if (auto *F = dynamic_cast<const TReferencesMailFolder *>(O)) {
    fRefList = F->fRefList;
    InitHandledFolders();
    StoredID = 0;
  }
}

// ---- TAggregateFolder

std::unique_ptr<TDataContainer> TAggregateFolder::NewInstance() const { return NewAggregateFolder(); }

// Goes past the account's name template that the other virtual folders apply.
std::u16string TAggregateFolder::DecodedName() { return TMailFolder::DecodedName(); }

void TAggregateFolder::AfterConstruction() {
  TVirtualMailFolder::AfterConstruction();
  SetInt(fldv::ColumnsType, mlvfctAccount);
}

// ---- Makers and the global list

std::unique_ptr<TMailFolder> NewFilterMailFolder() {
  auto F = std::make_unique<TFilterMailFolder>();
  F->AfterConstruction();
  return F;
}

std::unique_ptr<TMailFolder> NewReferencesMailFolder() {
  auto F = std::make_unique<TReferencesMailFolder>();
  F->AfterConstruction();
  return F;
}

// AfterConstruction is called on the finished object so that the override setting the column type
// is reached; a call from a base constructor would not get there.
std::unique_ptr<TMailFolder> NewAggregateFolder() {
  auto F = std::make_unique<TAggregateFolder>();
  F->AfterConstruction();
  return F;
}

// A copy, so callers can walk it without the lock. It does not keep the folders alive.
std::vector<TVirtualMailFolder *> VirtualFolderListSnapshot() {
  std::lock_guard<TPellamCriticalSection> g(VirtualFolderLock());
  return VirtualFolderList();
}

// The parent is chosen only if it is a real folder with a message base and not the account's top
// level; next comes the inbox, and without one the list is empty.
std::vector<TMailFolder *> DefaultHandledFolders(TUser *U, TMailFolder *Parent) {
  if (Parent && U && Parent != U->Folders && !Parent->IsVirtual() && Parent->NeedsBase()) return {Parent};
  if (U && U->Inbox) return {U->Inbox};
  return {};
}

TFilterMailFolder *CreateFilterFolder(TUser *U, TMailFolder *Parent, std::vector<TMailFolder *> AHandled,
                                      const std::u16string &AName) {
  // A name no sibling has: the one asked for, else the class's own with a number.
  std::u16string base = TrimW(AName);
  if (base.empty()) base = GetLngString(2300);
  std::u16string name = base;
  // If "Work" is taken, "Work 2" is tried, then "Work 3". Without a parent the first name stands.
  for (int n = 2; Parent && Parent->FindSubfolder(std::u16string_view(name)); ++n) name = base + u" " + IntToStrW(n);
  auto *F = dynamic_cast<TFilterMailFolder *>(NewStoredFolder(U, Parent, kVirtualFolderFlags, name, -1));
  if (!F) return nullptr;
  bool willResync = false;
  F->SetHandledFolders(AHandled, willResync);
  // Saved after SetHandledFolders, so that the new identities are among the stored values.
  U->StoreFolders();
  return F;
}

// An empty result means the name can be used. The folder's own name is accepted before the
// siblings are searched, since that search could find the renamed folder itself.
std::u16string AggregateFolderNameProblem(TMailFolder *Parent, TMailFolder *Renamed, const std::u16string &AName) {
  const std::u16string name = TrimW(AName);
  if (name.empty()) return GetLngString(1833);
  if (Renamed && CompareTextW(Renamed->GetSearchableName(), name) == 0) return {};
  if (Parent && Parent->FindSubfolder(std::u16string_view(name))) return FormatW(GetLngString(45), {name});
  return {};
}

TAggregateFolder *CreateAggregateFolder(TMailFolder *Parent, const std::u16string &AName) {
  TUser *U = Parent ? Parent->User : nullptr;
  // Unlike a new filter folder, a name already taken is refused here and not numbered.
  if (!U || !AggregateFolderNameProblem(Parent, nullptr, AName).empty()) return nullptr;
  auto *F = dynamic_cast<TAggregateFolder *>(
      NewStoredFolder(U, Parent, kAggregateFolderFlags, TrimW(AName), PositionBeforeTrash(Parent)));
  if (F) U->RecalcTotals();
  return F;
}

bool RenameAggregateFolder(TMailFolder *F, const std::u16string &AName) {
  if (!F || !AggregateFolderNameProblem(F->Owner, F, AName).empty()) return false;
  const std::u16string name = TrimW(AName);
  // False also means that nothing had to change, not only that the name was refused.
  if (F->GetSearchableName() == name) return false;
  F->SetPhysicalName(name);
  if (F->User) F->User->StoreFolders();
  return true;
}

void InitVirtualFolders() {
  RegisterVirtualFolderHolders();
  RegisterVirtualFolderActions();
  if (TFolderCreator *C = FolderCreator()) {
    C->RegisterFldClassByFlags(kVirtualFolderFlags, NewFilterMailFolder);
    C->RegisterFldClassByFlags(kReferencesFolderFlags, NewReferencesMailFolder);
    C->RegisterFldClassByFlags(kAggregateFolderFlags, NewAggregateFolder);
  }
}

// Drops the pointers without destroying any folder.
void FinalizeVFolders() {
  std::lock_guard<TPellamCriticalSection> g(VirtualFolderLock());
  VirtualFolderList().clear();
  gFoldersInitialized = false;
}

namespace {

TStartupRegistration gSteps[] = {
    {InitVirtualFolders, slmAppCreated, 260, u"InitVirtualFolders"},
    {FinalizeVFolders, slmShutdown, 20010, u"FinalizeVFolders"},
};

}  // namespace
