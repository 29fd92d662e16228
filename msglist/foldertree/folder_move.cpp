#include "msglist/foldertree/folder_move.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "config/data_store.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/hook_tables.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/folder_dirs.h"
#include "model/folder_store.h"
#include "msglist/foldertree/folder_sets.h"

TFolderMoveHooks &FolderMoveHooks() {
  static auto *table = [] {
    auto *t = new TFolderMoveHooks(hook_tables::RegisteredTable<TFolderMoveHooks>("FolderMoveHooks", &FolderMoveHooks));
    // The unit fills its own slots; tests put others in their place.
    *t = TFolderMoveHooks{
        [](const std::u16string &From, const std::u16string &To) { return RenameFileTo(From, To); },
        [](const std::u16string &Text) { ErrorBox(Text); },
    };
    return t;
  }();
  return *table;
}
PL_REGISTER_HOOK_TABLE(FolderMoveHooks)

namespace {

// What one move did, shared by the nested moves of its subfolders, so that
// a failure anywhere undoes all of it.
struct TMoveLists {
  std::vector<std::u16string> CreatedDirs, RemovedDirs;
  std::vector<std::pair<std::u16string, std::u16string>> MovedFiles;  // from, to
  std::vector<std::pair<TMailFolder *, TMailFolder *>> Replaced;     // old, new (another account)
  // Folders of the same account that changed place: folder, old account, old owner.
  struct TPlace {
    TMailFolder *F;
    TUser *User;
    TMailFolder *Owner;
  };
  std::vector<TPlace> Moved;
  // New records entered into another account's folder store.
  std::vector<std::pair<TUser *, TMailFolder *>> NewRecords;
  // The base files of every folder of the subtree before anything changed.
  std::vector<std::pair<TMailFolder *, std::u16string>> OldBases;
  bool Shown = false;
};

void ShowOnce(TMoveLists &L, const std::u16string &Text) {
  if (L.Shown) return;
  L.Shown = true;
  if (FolderMoveHooks().ShowError) FolderMoveHooks().ShowError(Text);
}

std::u16string ParentDir(const std::u16string &Path) {
  const std::size_t slash = Path.find_last_of(u"/\\");
  return slash == std::u16string::npos || slash == 0 ? std::u16string() : Path.substr(0, slash);
}

std::u16string FileNameOf(const std::u16string &Path) {
  const std::size_t slash = Path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? Path : Path.substr(slash + 1);
}

std::string WorkingRoot() {
  const auto &work = AccountFilesServices().WorkingDir;
  return CanonicalPath(work ? work() : GetDefaultMailDir());
}

// A directory to be made for a folder lies inside the working directory
// (or the home directory the user gave the destination account): its
// nearest existing ancestor, resolved, is inside it and no element of the
// part still to be made steps out of it.
bool InsideWorkingDir(const std::u16string &Dir, const std::u16string &AccountHome) {
  const std::string root = WorkingRoot();
  const std::string home = AccountHome.empty() ? std::string() : CanonicalPath(AccountHome);
  auto inside = [](const std::string &P, const std::string &R) {
    return !R.empty() && !P.empty() && (P == R || IsPathInside(P, R));
  };
  std::u16string existing = Dir;
  std::vector<std::u16string> rest;
  while (!existing.empty() && CheckDirectory(existing) != 1) {
    rest.push_back(FileNameOf(existing));
    existing = ParentDir(existing);
  }
  for (const std::u16string &e : rest)
    if (e.empty() || e == u"." || e == u"..") return false;
  const std::string canon = existing.empty() ? std::string() : CanonicalPath(existing);
  return inside(canon, root) || inside(canon, home);
}

// Makes Dir and each missing directory above it, noting each made one (top first).
bool MakeDirs(const std::u16string &Dir, TMoveLists &L) {
  std::vector<std::u16string> missing;
  for (std::u16string d = Dir; !d.empty() && CheckDirectory(d) != 1; d = ParentDir(d)) missing.push_back(d);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!ForceDirectoriesLogged(*it) || CheckDirectory(*it) != 1) return false;
    L.CreatedDirs.push_back(*it);
  }
  return true;
}

std::u16string OldBaseOf(TMoveLists &L, TMailFolder *F) {
  for (auto &p : L.OldBases)
    if (p.first == F) return p.second;
  return {};
}

// Notes the base of every folder of the subtree before anything changes. A
// pending compression is first finished (or its leftovers removed) by
// opening the base, so that no half-compressed base moves.
void NoteOldBases(TMailFolder *F, TMoveLists &L, int Depth = 0) {
  if (!F || Depth > 1000) return;
  const std::u16string base = F->BaseName();
  if (!base.empty() && IsExistingFile(base)) {
    const std::vector<std::u16string> files = FolderStore().BaseFiles(base);
    if (std::any_of(files.begin() + std::min<std::size_t>(3, files.size()), files.end(),
                    [](const std::u16string &X) { return IsExistingFile(X); })) {
      TFolderSession settle(F, TSessionKind::Read);
    }
  }
  L.OldBases.emplace_back(F, base);
  for (int i = 0; i < F->Count(); ++i) NoteOldBases(F->GetSubfolder(i), L, Depth + 1);
}

// Moves every file of the base at OldBase to the same names at NewBase,
// under the base's write lock.
bool MoveBase(const std::u16string &OldBase, const std::u16string &NewBase, TMoveLists &L) {
  bool failed = false;
  const bool locked = FolderStore().WithBaseFilesLocked(OldBase, [&] {
    const std::vector<std::u16string> from = FolderStore().BaseFiles(OldBase);
    const std::vector<std::u16string> to = FolderStore().BaseFiles(NewBase);
    for (std::size_t i = 0; i < from.size() && i < to.size(); ++i) {
      if (!IsExistingFile(from[i])) continue;
      if (IsExistingFile(to[i]) || CheckDirectory(to[i]) == 1 || !FolderMoveHooks().RenameFile(from[i], to[i])) {
        ShowOnce(L, FormatW(GetLngString(1446), {from[i], to[i]}));
        failed = true;
        return false;
      }
      L.MovedFiles.emplace_back(from[i], to[i]);
    }
    return true;
  });
  if (!locked && !failed) ShowOnce(L, FormatW(GetLngString(1446), {OldBase, NewBase}));
  return locked && !failed;
}

// A new record of Src's class in the folder store of DA, with Src's values.
TMailFolder *NewRecordIn(TUser *DA, TMailFolder *Src, TMoveLists &L) {
  TMailFolder *nf = nullptr;
  if (DA->FolderDB) {
    std::unique_ptr<TMailFolder> copy = Src->CloneFolder();
    if (!copy) return nullptr;
    copy->StoredID = DCS_NO_ID;
    copy->Storage = nullptr;
    nf = dynamic_cast<TMailFolder *>(DA->FolderDB->UpdateItem(copy.get()));
  } else {
    nf = DA->NewFolderObject();
    if (nf) nf->AssignEx(Src, true);
  }
  if (nf) L.NewRecords.emplace_back(DA, nf);
  return nf;
}

TMailFolder *MoveOne(TMailFolder *Src, TUser *DA, TMailFolder *P, int APos, TMoveLists &L, int Depth) {
  if (Depth > 1000) return nullptr;
  // A folder with a directory of its own stays where it is.
  if (!Src->TDataContainer::GetWStr(fldv::FolderDir).empty()) return nullptr;
  const std::u16string oldBase = OldBaseOf(L, Src);
  const std::u16string oldDir = ParentDir(oldBase);
  const std::u16string name = Src->GetSearchableName();
  TMailFolder *nf = Src;
  if (DA == Src->User) {
    L.Moved.push_back({Src, Src->User, Src->Owner});
    Src->SetData(DA, P, name);
  } else {
    nf = NewRecordIn(DA, Src, L);
    if (!nf) return nullptr;
    nf->GetFolderList().Clear();
    nf->SetData(DA, P, name);
    nf->SetModified(true);
  }
  const std::u16string newBase = nf->BaseName();
  // Nothing moves when the place on disk stays (the encrypted store keeps a
  // folder's directory under every name and parent).
  if (!oldBase.empty() && !newBase.empty() && newBase != oldBase) {
    const std::u16string newDir = ParentDir(newBase);
    if (!InsideWorkingDir(newDir, HomeDirOf(nf)) || !MakeDirs(newDir, L)) {
      ShowOnce(L, FormatW(GetLngString(1447), {newBase}));
      return nullptr;
    }
    if (!MoveBase(oldBase, newBase, L)) return nullptr;
  }
  // The subfolders follow, each at its own index.
  std::vector<TMailFolder *> subs(Src->GetFolderList().Items());
  for (std::size_t i = 0; i < subs.size(); ++i) {
    TMailFolder *sub = subs[i];
    if (!sub) continue;
    TMailFolder *moved = MoveOne(sub, DA, nf, static_cast<int>(i), L, Depth + 1);
    if (!moved) return nullptr;
  }
  if (!oldDir.empty() && oldDir != ParentDir(newBase) && CheckDirectory(oldDir) == 1 && DirRemove(oldDir))
    L.RemovedDirs.push_back(oldDir);
  if (nf != Src) {
    L.Replaced.emplace_back(Src, nf);
    P->InsertSubFolder(std::min(APos, P->Count()), nf);
    nf->Owner = P;
  }
  return nf;
}

void Undo(TMoveLists &L) {
  for (auto it = L.NewRecords.rbegin(); it != L.NewRecords.rend(); ++it) {
    TUser *DA = it->first;
    TMailFolder *nf = it->second;
    if (nf->Owner) nf->Owner->DeleteSubFolder(nf);
    if (DA->FolderDB) DA->FolderDB->RemoveItem(nf);
  }
  for (auto it = L.RemovedDirs.rbegin(); it != L.RemovedDirs.rend(); ++it) ForceDirectoriesLogged(*it);
  for (auto it = L.MovedFiles.rbegin(); it != L.MovedFiles.rend(); ++it)
    FolderMoveHooks().RenameFile(it->second, it->first);
  for (auto it = L.CreatedDirs.rbegin(); it != L.CreatedDirs.rend(); ++it) DirRemove(*it);
  for (auto it = L.Moved.rbegin(); it != L.Moved.rend(); ++it) {
    const std::u16string name = it->F->GetSearchableName();
    it->F->SetData(it->User, it->Owner, name);
  }
}

// Detached copies of the folders of a subtree at their old places (each
// owned by its parent's copy), so that the system can be told of the old
// paths once the folders themselves have moved.
void MakeGhosts(TMailFolder *F, TMailFolder *GhostOwner, std::vector<std::unique_ptr<TMailFolder>> &Ghosts,
                std::vector<std::pair<TMailFolder *, TMailFolder *>> &Pairs, int Depth = 0) {
  if (!F || Depth > 1000) return;
  std::unique_ptr<TMailFolder> g = F->CloneFolder();
  if (!g) return;
  g->Storage = nullptr;  // a copy of no store
  g->StoredID = DCS_NO_ID;
  g->User = F->User;
  g->Owner = GhostOwner ? GhostOwner : F->Owner;
  TMailFolder *ghost = g.get();
  Ghosts.push_back(std::move(g));
  Pairs.emplace_back(ghost, F);
  for (int i = 0; i < F->Count(); ++i) MakeGhosts(F->GetSubfolder(i), ghost, Ghosts, Pairs, Depth + 1);
}

void RemoveRecords(TUser *SA, TMailFolder *F, int Depth = 0) {
  if (!F || Depth > 1000) return;
  for (int i = 0; i < F->Count(); ++i) RemoveRecords(SA, F->GetSubfolder(i), Depth + 1);
  if (SA && SA->FolderDB && F->Storage == SA->FolderDB.get()) SA->FolderDB->RemoveItem(F);
}

}  // namespace

TMailFolder *MoveFolderTree(TMailFolder *Src, TUser *DA, TMailFolder *DP, int APos) {
  if (!Src || !DA || !Src->Owner || (DP && (DP == Src || Src->IsParentOf(DP)))) return nullptr;
  if (!DA->Folders) return nullptr;
  TMailFolder *P = DP ? DP : DA->Folders;
  TUser *root = RootUser();
  const bool rootTop = !DP && DA == root && root && root->XList;
  // A name clash is reported before anything changes.
  for (int i = 0; i < P->Count(); ++i) {
    TMailFolder *sub = P->GetSubfolder(i);
    if (sub && sub != Src && CompareTextW(sub->GetSearchableName(), Src->GetSearchableName()) == 0) {
      if (FolderMoveHooks().ShowError) FolderMoveHooks().ShowError(FormatW(GetLngString(1448), {Src->DisplayName()}));
      return nullptr;
    }
  }
  // The server moves its own folders; no local save or refill follows.
  if (auto *ews = dynamic_cast<IEwsFolderMover *>(Src);
      ews && Src->User == DA && (P == DA->Folders || dynamic_cast<IEwsFolderMover *>(P))) {
    if (!ews->MoveIntoFolder(DP) && FolderMoveHooks().ShowError)
      FolderMoveHooks().ShowError(FormatW(GetLngString(1448), {Src->DisplayName()}));
    return nullptr;
  }
  TUser *SA = Src->User;
  TMailFolder *oldParent = Src->Owner;
  const bool wasRootTop = root && root->XList && SA == root && oldParent == root->Folders;
  TMoveLists L;
  NoteOldBases(Src, L);
  // Within one account the folders stay the same objects: copies at the old
  // places tell the system of the old paths afterwards.
  std::vector<std::unique_ptr<TMailFolder>> ghosts;
  std::vector<std::pair<TMailFolder *, TMailFolder *>> renamed;
  if (DA == SA) MakeGhosts(Src, nullptr, ghosts, renamed);
  TMailFolder *nf = MoveOne(Src, DA, P, rootTop ? P->Count() : APos, L, 0);
  if (!nf) {
    Undo(L);
    return nullptr;
  }
  // The replacements are told while the old folders still stand at their places.
  TUser *told = root ? root : SA;
  if (told) {
    for (auto &r : L.Replaced) told->FolderChanged(r.first, r.second);
    for (auto &r : renamed) told->FolderChanged(r.first, r.second);
  }
  // Into its new place: Src leaves its old list (and the root's display list).
  oldParent->DeleteSubFolder(Src);
  if (nf == Src) P->InsertSubFolder(rootTop ? P->Count() : std::min(APos, P->Count()), Src);
  nf->SetData(DA, P, nf->GetSearchableName());
  if (wasRootTop) {
    auto &x = *root->XList;
    x.erase(std::remove(x.begin(), x.end(), static_cast<TObject *>(Src)), x.end());
  }
  if (rootTop) {
    auto &x = *root->XList;
    x.insert(x.begin() + std::clamp(APos, 0, static_cast<int>(x.size())), static_cast<TObject *>(nf));
  }
  // The old records leave the source account's store only now that the
  // move succeeded (a virtual folder's record among them).
  if (nf != Src) RemoveRecords(SA, Src);
  return nf;
}

void InstallFolderTreeMover() { FolderTreeMover() = MoveFolderTree; }
