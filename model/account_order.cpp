/*
 * Keeps the root account's XList, the order in which accounts and the root's top-level folders
 * stand, and carries renames, replacements and deletions of accounts and folders into filters and
 * folder settings. InitRoot builds XList from the order file and StoreOrder writes it back;
 * UserDeleted and FolderDeleted on the root use XList directly, so InitRoot must have run before
 * them. Changes reported to the root are passed on to the other accounts, and each account then
 * rewrites its own filter sets through CheckupFilterList and saves them only if something changed.
 * InstallAccountOrderHooks ties the root's methods to start-up and to the account list.
 */
#include "model/account_order.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <mutex>

#include "config/account_list.h"
#include "config/store_files.h"
#include "foundation/ansi_strings.h"
#include "foundation/files_paths.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_filters.h"
#include "model/account_legacy_files.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/model_startup.h"

PL_HOOK_TABLE(TAccountOrderServices, AccountOrderServices)

namespace {

// A line of the order file starts with two backslashes for an account and three for a folder. The
// folder mark also begins with the account mark, so a reader has to test for the folder mark
// first.
const std::u16string kAccountMark = u"\\\\";
const std::u16string kFolderMark = u"\\\\\\";

// Falls back to the default mail directory when no hook is installed.
std::u16string WorkingDirWithSlash() {
  const auto &hook = AccountFilesServices().WorkingDir;
  return AddBackslash(hook ? hook() : GetDefaultMailDir());
}

// A null account counts as not locked, so callers still need their own null check.
bool Locked(TUser *U) {
  const auto &hook = AccountFilesServices().IsLocked;
  return U && hook && hook(*U);
}

void RemoveEmpty(std::vector<TObject *> &L) { L.erase(std::remove(L.begin(), L.end(), nullptr), L.end()); }

// Writes the modified filters of the account's store and compacts it.
void SaveFilters(TUser &U) {
  // A filter store without the maintenance interface is left alone. Modified filters are written
  // before the store is compacted.
  auto *maintenance = dynamic_cast<TFilterStoreMaintenance *>(AccountFilters(U).GetFilterDB());
  if (!maintenance) return;
  maintenance->StoreModified();
  maintenance->Compress();
}

// Sets 1 to 4 of an account with every reference from OldName replaced.
bool ReplaceInSets(TUser &U, const std::u16string &OldName, const std::u16string &NewName, bool Partially,
                   int First = 1, int Last = 4) {
  // The |= does not short-circuit, so the later sets are still processed after an earlier one has
  // changed.
  bool changed = false;
  for (int set = First; set <= Last; ++set)
    changed |= U.CheckupFilterList(set, nullptr, true, &U, Partially, NewName, OldName, {});
  return changed;
}

// The older read and replied rule lists of an account (its third and fourth).
void ClearReadAndRepliedRules(TUser &U) {
  auto &files = AccountFiles(U);
  files.Rules[2].clear();
  files.Rules[3].clear();
}

bool HasCommonFolders(TUser &Root) { return Root.Folders && Root.Folders->Count() > 0; }

// Every folder of the subtree below F (F excluded), depth first.
template <class Fn> void ForEachBelow(TMailFolder *F, const Fn &Do, int Depth = 0) {
  // The depth limit and the skipping of a folder listed as its own child keep a malformed tree
  // from recursing without end.
  if (!F || Depth > 4096) return;
  for (int i = 0; i < F->Count(); ++i) {
    TMailFolder *S = F->GetSubfolder(i);
    if (!S || S == F) continue;
    Do(S);
    ForEachBelow(S, Do, Depth + 1);
  }
}

// Folder values naming a folder's own deletion and alternative deletion folder.
constexpr std::int32_t kFolderDelFolderName = 259;
constexpr std::int32_t kFolderAltDelFolderName = 261;

}  // namespace

// The hook's directory comes first; with no hook or an empty answer the working directory is used.
std::u16string AccountOrderDir() {
  const auto &hook = AccountOrderServices().SlaveLogonHomeDir;
  const std::u16string home = hook ? hook() : std::u16string();
  return home.empty() ? WorkingDirWithSlash() : AddBackslash(home);
}

// Rebuilds XList from nothing. All accounts and top-level folders start in pending; each line of
// the file moves its item to resolved, and what is left follows in its existing order. With
// accounts A, B, C and folder F, a file naming B and then F gives B, F, A, C.
void TUser::InitRoot() {
  XList = std::make_unique<std::vector<TObject *>>();
  TStringList lines;
  // The working directory's file is read only when loading from the order directory fails.
  // StoreOrder writes to the order directory alone, so an order read from the fallback is saved
  // there the next time.
  if (!LoadStringsFromStoreFile(AccountOrderDir() + GetAccOrderCfgFileName(), lines))
    LoadStringsFromStoreFile(WorkingDirWithSlash() + GetAccOrderCfgFileName(), lines);

  std::vector<TObject *> pending;
  for (TUser *U : UsersList())
    if (U) pending.push_back(U);
  if (Folders)
    for (int i = 0; i < Folders->Count(); ++i)
      if (TMailFolder *F = Folders->GetSubfolder(i)) pending.push_back(F);

  std::vector<TObject *> resolved;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::u16string line = lines.Strings(i);
    TObject *item = nullptr;
    // FindFolder gets the whole line with its mark, whereas an account is looked up by what
    // follows the first two characters. A line holding nothing but a mark names no item.
    if (line.rfind(kFolderMark, 0) == 0) {
      if (line.size() > kFolderMark.size()) item = FindFolder(line);
    } else if (line.size() > 2) {
      item = FindUserByName(line.substr(2));
    }
    // An item named twice stands only at its first place.
    auto it = std::find(pending.begin(), pending.end(), item);
    // Drops names that no longer resolve, and also folders deeper than the top level, as these
    // were never put in pending.
    if (!item || it == pending.end()) continue;
    pending.erase(it);
    resolved.push_back(item);
  }
  // Accounts and folders the file does not mention, such as new ones, go to the end instead of
  // being lost.
  resolved.insert(resolved.end(), pending.begin(), pending.end());

  for (TObject *O : resolved) {
    if (auto *U = dynamic_cast<TUser *>(O)) {
      // The root and locked accounts are filtered out only here. A locked account is thus also
      // absent from the next file StoreOrder writes, and later joins the unmentioned ones at the
      // end.
      if (U != this && !U->IsRoot() && !Locked(U)) XList->push_back(U);
    } else if (O) {
      XList->push_back(O);
    }
  }
  RemoveEmpty(*XList);
  UpdateFolders();
  if (NameBox) NameBox->CalcAlphaFolders();
}

void TUser::StoreOrder() {
  // Before InitRoot there is no order to save, and returning here keeps the existing file from
  // being replaced by an empty one.
  if (!XList) return;
  try {
    RemoveEmpty(*XList);
    TStringList lines;
    for (TObject *O : *XList) {
      if (auto *U = dynamic_cast<TUser *>(O))
        lines.Add(kAccountMark + U->Name());
      else if (auto *F = dynamic_cast<TMailFolder *>(O))
        lines.Add(kFolderMark + F->GetSearchableName());
    }
    SaveStringsToStoreFile(AccountOrderDir() + GetAccOrderCfgFileName(), lines, 1);
  } catch (const std::exception &e) {
    // A failed save is logged and goes no further, so callers such as UserDeleted carry on with
    // their remaining work.
    WriteExLog(u"Records", u"5", &e);
  }
}

// Appends top-level folders missing from XList and leaves the present order as it is. Nothing is
// removed or saved here.
void TUser::UpdateXList() {
  if (!XList || !Folders) return;
  for (int i = 0; i < Folders->Count(); ++i) {
    TMailFolder *F = Folders->GetSubfolder(i);
    if (F && std::find(XList->begin(), XList->end(), F) == XList->end()) XList->push_back(F);
  }
}

// Redirects each filter of one set that refers to AFolder and tells the caller whether any
// changed, so that it knows to save. Filters that are not TFolderReferencingFilter are passed
// over, and an account without that set reports no change.
bool TUser::CheckupFilterList(int FType, TMailFolder *, bool Replace, TUser *, bool Partially,
                              const std::u16string &ANew, const std::u16string &AFolder,
                              const std::u16string &DefTarget) {
  TAbstractFilterStorage *db = AccountFilters(*this).GetFilterDB();
  TAbstractMsgFilterList *list = db ? db->GetFilterSet(FType) : nullptr;
  if (!list) return false;
  bool changed = false;
  // Replace selects ANew and ignores DefTarget; without it DefTarget is used and ANew ignored.
  // FolderDeleted relies on the second form to send filters to the inbox or sent folder.
  const std::u16string &target = Replace ? ANew : DefTarget;
  const int n = list->Count();
  for (int i = 0; i < n; ++i) {
    TFilterRef f = list->GetFilter(i);
    if (auto *mf = dynamic_cast<TFolderReferencingFilter *>(f.get()))
      changed |= mf->FolderChanged(AFolder, target, Partially);
  }
  return changed;
}

void TUser::UserRenamed(TUser *AUser, const std::u16string &OldName) {
  if (!AUser) return;
  if (TUser *R = RootUser())
    R->FolderNameChanged(u"\\\\" + OldName + u"\\", u"\\\\" + AUser->Name() + u"\\", true);
}

void TUser::UserDeleted(TUser *AUser) {
  if (IsRoot()) {
    // AUser is only compared by address here, never dereferenced. The shortened order is saved at
    // once.
    XList->erase(std::remove(XList->begin(), XList->end(), static_cast<TObject *>(AUser)), XList->end());
    StoreOrder();
    for (TUser *U : UsersList())
      if (U && U != this && U != AUser && !U->IsRoot() && !Locked(U)) U->UserDeleted(AUser);
  }
}

// Called on the root, it reaches every other account before the root's own sets. Locked accounts
// are included, unlike in FolderChanged and FolderDeleted.
void TUser::FolderNameChanged(const std::u16string &OldName, const std::u16string &NewName, bool Partially) {
  if (IsRoot()) {
    // A copy of the list, so the loop does not depend on the account list staying unchanged during
    // the calls.
    const std::vector<TUser *> users = UsersList();
    for (TUser *U : users)
      if (U && U != this) U->FolderNameChanged(OldName, NewName, Partially);
  }
  if (ReplaceInSets(*this, OldName, NewName, Partially)) SaveFilters(*this);
}

// Runs after the folder has its new name: the new name is read from AFolder and the old one comes
// only from OldName. Settings and folder values store the GetFolderNameSearchable form, filters
// the FullUserNameSearchable form.
void TUser::FolderRenamed(TMailFolder *AFolder, const std::u16string &OldName) {
  if (!AFolder) return;
  if (AFolder == DelFolder) SetWStr(accv::DelFolderName, GetFolderNameSearchable(AFolder));
  if (AFolder == AltDelFolder) SetWStr(accv::AltDelFolderName, GetFolderNameSearchable(AFolder));
  // The folders whose own deletion folders name the old path follow the rename.
  const std::u16string newShort = GetFolderNameSearchable(AFolder);
  ForEachBelow(Folders, [&](TMailFolder *F) {
    for (std::int32_t id : {kFolderDelFolderName, kFolderAltDelFolderName})
      if (!F->GetWStr(id).empty() && CompareTextW(F->GetWStr(id), OldName) == 0) F->SetWStr(id, newShort);
  });
  const std::u16string newName = AFolder->FullUserNameSearchable();
  if (IsRoot()) {
    const std::vector<TUser *> users = UsersList();
    for (TUser *U : users)
      if (U && U != this) U->FolderNameChanged(OldName, newName, false);
  }
  // Only this account's own filters here; the root's pass above told the others.
  if (ReplaceInSets(*this, OldName, newName, false)) SaveFilters(*this);
}

// Moves everything that points at AFolder over to ANewFolder. AFolder must still be alive with its
// old name, since both forms of that name are read from it. A null ANewFolder empties the folders'
// own deletion values and gives the filters an empty target.
void TUser::FolderChanged(TMailFolder *AFolder, TMailFolder *ANewFolder) {
  if (!AFolder) return;
  if (AFolder == DelFolder) {
    DelFolder = ANewFolder;
    SetWStr(accv::DelFolderName, GetFolderNameSearchable(ANewFolder));
  }
  if (AFolder == AltDelFolder) {
    AltDelFolder = ANewFolder;
    SetWStr(accv::AltDelFolderName, GetFolderNameSearchable(ANewFolder));
  }
  const std::u16string oldShort = GetFolderNameSearchable(AFolder);
  ForEachBelow(Folders, [&](TMailFolder *F) {
    for (std::int32_t id : {kFolderDelFolderName, kFolderAltDelFolderName}) {
      const std::u16string v = F->GetWStr(id);
      // Compares the text first and then what the name resolves to, so a value that spells the
      // same folder differently is caught as well.
      if (!v.empty() && (CompareTextW(v, oldShort) == 0 || FindFolder(v) == AFolder))
        F->SetWStr(id, ANewFolder ? GetFolderNameSearchable(ANewFolder) : std::u16string());
    }
  });
  const std::u16string oldName = AFolder->FullUserNameSearchable();
  const std::u16string newName = ANewFolder ? ANewFolder->FullUserNameSearchable() : std::u16string();
  if (IsRoot()) {
    if (ReplaceInSets(*this, oldName, newName, false)) SaveFilters(*this);
    const std::vector<TUser *> users = UsersList();
    for (TUser *U : users)
      if (U && U != this && !Locked(U)) U->FolderChanged(AFolder, ANewFolder);
    // While the root has top-level folders its sets 3 and 4 are kept and updated; without any, the
    // older rule lists are emptied.
    if (HasCommonFolders(*this)) {
      if (ReplaceInSets(*this, oldName, newName, false, 3, 4)) SaveFilters(*this);
    } else {
      ClearReadAndRepliedRules(*this);
    }
  } else if (ReplaceInSets(*this, oldName, newName, false)) {
    SaveFilters(*this);
  }
}

// Has to be called while AFolder still exists, because its name is the key by which filters are
// found. The root updates its order, the unlocked accounts and its own sets; any other account
// handles only its own filters.
void TUser::FolderDeleted(TMailFolder *AFolder) {
  if (!AFolder) return;
  const std::u16string name = AFolder->FullUserNameSearchable();
  if (IsRoot()) {
    // Only top-level folders stand in XList, so deleting a deeper one leaves the order file
    // untouched.
    auto it = std::find(XList->begin(), XList->end(), static_cast<TObject *>(AFolder));
    if (it != XList->end()) {
      XList->erase(it);
      StoreOrder();
    }
    const std::vector<TUser *> users = UsersList();
    for (TUser *U : users)
      if (U && U != this && !Locked(U)) U->FolderDeleted(AFolder);
    if (HasCommonFolders(*this)) {
      bool changed = false;
      // Replace is false and DefTarget empty, so references to the deleted folder get an empty
      // target.
      for (int set = 3; set <= 4; ++set) changed |= CheckupFilterList(set, nullptr, false, this, false, {}, name, {});
      if (changed) SaveFilters(*this);
    } else {
      ClearReadAndRepliedRules(*this);
    }
    // Observers are told last, when the order and the filters no longer depend on the folder.
    if (AccountOrderServices().NotifyFldDeleteObservers) AccountOrderServices().NotifyFldDeleteObservers(AFolder);
    return;
  }
  bool changed = false;
  // Set 1 falls back to the inbox and set 2 to the sent folder; a filter of set 1 that named the
  // deleted folder now names the inbox. When the fallback is itself the folder being deleted, the
  // set is skipped, as the new target would vanish too.
  if (Inbox && Inbox != AFolder)
    changed |= CheckupFilterList(1, nullptr, false, this, false, {}, name, Inbox->FullUserNameSearchable());
  if (Outbox && SentBox && SentBox != AFolder)
    changed |= CheckupFilterList(2, nullptr, false, this, false, {}, name, SentBox->FullUserNameSearchable());
  // Sets 3 and 4 have no fallback folder and get an empty target.
  if (Inbox)
    for (int set = 3; set <= 4; ++set) changed |= CheckupFilterList(set, nullptr, false, this, false, {}, name, {});
  if (changed) SaveFilters(*this);
}

// Each hook looks up the root when it is called rather than now, so the hooks can be installed
// before a root account exists; without one they do nothing.
void InstallAccountOrderHooks() {
  // Start-up loads the root account's filters when its older rules file exists.
  ModelServices().RootLoadSorting = [] {
    if (TUser *R = RootUser()) AccountFiles(*R).LoadSorting(false);
  };
  ModelServices().RootInitRoot = [] {
    if (TUser *R = RootUser()) R->InitRoot();
  };
  // Once the root's folders are loaded, every account's folder tree learns
  // its account and its special folders.
  ModelServices().RootFoldersLoaded = [] {
    if (TUser *R = RootUser()) R->FoldersLoaded();
  };
  // Lets the account list save the order without knowing about XList or its file.
  AccountListModel().StoreOrder = [] {
    if (TUser *R = RootUser()) R->StoreOrder();
  };
}
