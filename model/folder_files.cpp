/*
 * Carries out what happens on disk when a folder is renamed, moved or deleted, and works out the
 * deletion and purge rules that apply to it. A rename goes from SetName through
 * MovePhysicallyNested to MoveBaseFiles, which works while the folder store holds the base locked
 * and moves single files through the shared hook table. A folder's own deleted-items targets exist
 * twice, as pointers for use and as stored names; FixupDelFolders, FolderDeleted and FolderRenamed
 * bring the two into step. The account code reaches the moves, directory names and rescans through
 * services that InstallFolderFileHooks fills, so it has to run before they are needed.
 */
#include "model/folder_files.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "crypto/random_gen.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/hook_tables.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/folder_classes.h"
#include "model/folder_dirs.h"
#include "model/folder_registry.h"
#include "model/folder_store.h"
#include "platform/utf.h"

namespace {

// A lone separator is kept, so "/" stays "/" while "/mail//" becomes "/mail". Folder directories
// carry no final separator, and roots must have the same form before they are compared with them.
std::u16string WithoutTrailingSlash(std::u16string S) {
  while (S.size() > 1 && (S.back() == u'/' || S.back() == u'\\')) S.pop_back();
  return S;
}

std::u16string SystemErrorText(int Err) { return Utf8ToUtf16(std::strerror(Err)); }

// Moves one file; a source that does not exist counts as moved (Moved says
// whether anything moved). A failure answers false with the error box's text.
bool MoveOneFile(const std::u16string &From, const std::u16string &To, bool &Moved, std::u16string &Error) {
  Moved = false;
  if (!IsExistingFile(From)) return true;
  int err = 0;
  if (FolderFilesHooks().MoveFile(From, To, err)) {
    Moved = true;
    return true;
  }
  Error = FormatW(u"Error moving file \"%s\" to \"%s\".\r\n\r\n%s", {From, To, SystemErrorText(err)});
  return false;
}

// Moves the base files of one folder from OldDir to NewDir, all or none.
// Error receives the text to show once the base is free again.
bool MoveBaseFiles(const std::u16string &OldBase, const std::u16string &OldDir, const std::u16string &NewDir,
                   std::u16string &Error) {
  // Error stays empty on this path, so the caller answers failure without showing a box.
  if (!ForceDirectoriesLogged(NewDir)) return false;
  const std::vector<std::u16string> files = FolderStore().BaseFiles(OldBase);
  std::vector<std::pair<std::u16string, std::u16string>> moved;
  for (const std::u16string &from : files) {
    const std::size_t slash = from.find_last_of(u"/\\");
    const std::u16string to = AppendPathW(NewDir, slash == std::u16string::npos ? from : from.substr(slash + 1));
    bool did = false;
    if (!MoveOneFile(from, to, did, Error)) {
      // Everything moved so far goes back; the new directory goes when empty.
      for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        int err = 0;
        FolderFilesHooks().MoveFile(it->second, it->first, err);
      }
      DirRemove(NewDir);
      return false;
    }
    // Files that were absent are not recorded, so a rollback handles just those that really
    // changed place.
    if (did) moved.emplace_back(from, to);
  }
  DirRemove(OldDir);
  return true;
}

bool HasOwnDelSettings(TMailFolder *F) { return F->GetBool(fldv::OwnDelSettings); }


}  // namespace

// The flag is a local static, so it is ready at the first call, even from the initialiser of
// another unit.
std::atomic<bool> &ProgramStartFinished() {
  static std::atomic<bool> f{false};
  return f;
}

TFolderFilesHooks &FolderFilesHooks() {
  // Built once at the first call and never freed, so the hooks can still be called while other
  // static objects are being destroyed.
  static auto *table = [] {
    auto *t = new TFolderFilesHooks(hook_tables::RegisteredTable<TFolderFilesHooks>("FolderFilesHooks", &FolderFilesHooks));
    // The unit fills its own slots; tests put others in their place.
    *t = TFolderFilesHooks{
        [](const std::u16string &From, const std::u16string &To, int &Err) {
          // errno is cleared first so that a value left by an earlier call is not reported as the
          // reason. A failure that sets none is reported as EIO, so Err is nonzero whenever the
          // move fails.
          errno = 0;
          const bool ok = MoveFileExDyn(From, To, MOVEFILE_COPY_ALLOWED);
          Err = ok ? 0 : (errno ? errno : EIO);
          return ok;
        },
        [](const std::u16string &Text) {
          if (FoundationServices().ErrorBox) FoundationServices().ErrorBox(Text);
        },
        [](void *Buffer, std::size_t Count) { return SystemRandBytes(Buffer, Count); },
    };
    return t;
  }();
  return *table;
}
PL_REGISTER_HOOK_TABLE(FolderFilesHooks)

void AssignWrapDirForCreatedFolder(TMailFolder *F, TUser *U) {
  if (!F) return;
  static const char16_t hex[] = u"0123456789ABCDEF";
  const std::u16string home = U ? TAccountFiles(*U).HomeDir() : HomeDirOf(F);
  // A name already on disk belongs to another folder: draw again.
  for (int attempt = 0; attempt < 64; ++attempt) {
    unsigned char bytes[6];
    if (!FolderFilesHooks().RandBytes(bytes, sizeof bytes)) throw EAbort(u"");
    std::u16string name;
    // Six bytes give twelve hex digits, and the ninth is then overwritten by the dot, leaving
    // eight digits before it and three after. Six bytes of 0x12 give "121212121212" and so
    // "12121212.212".
    for (unsigned char b : bytes) {
      name += hex[b >> 4];
      name += hex[b & 15];
    }
    name[8] = u'.';
    const std::u16string dir = AppendPathW(home, name);
    if (CheckDirectory(dir) != 0 || IsExistingFile(dir)) continue;
    // The name is just recorded here; the directory itself is not created.
    F->TDataContainer::SetWStr(fldv::StoreDirName, name);
    F->SetModified(true);
    return;
  }
  throw EAbort(u"");
}

bool MovePhysicallyNested(TMailFolder *F, const std::u16string &AOldRoot, const std::u16string &ANewRoot,
                          bool ForceCustom) {
  if (!F) return false;
  // Sub-folders go first because their directories are derived from this folder's, which changes
  // once its custom directory is cleared below. It also empties the old directory of theirs before
  // this folder's turn to remove it. In the encrypted store the directories are not nested, so a
  // caller that wants the whole tree moved has to visit each folder itself.
  if (!IsStoreEncrypted()) {
    for (int i = 0; i < F->Count(); ++i)
      if (TMailFolder *sub = F->GetSubfolder(i))
        if (sub != F && !MovePhysicallyNested(sub, AOldRoot, ANewRoot, ForceCustom)) return false;
  }
  if (!F->TDataContainer::GetWStr(fldv::FolderDir).empty()) {
    if (!ForceCustom) return true;
    F->TDataContainer::SetWStr(fldv::FolderDir, u"");
  }
  const std::u16string oldDir = F->PathName();
  const std::u16string oldBase = F->BaseName();
  const std::u16string oldRoot = WithoutTrailingSlash(AOldRoot);
  if (oldDir.empty() || oldBase.empty()) return true;
  std::u16string relative;
  if (oldDir != oldRoot) {
    // The separator in the prefix keeps "/mail/Older" from counting as below "/mail/Old". With old
    // root "/mail/Old" and new root "/mail/New", the directory "/mail/Old/Sub" leaves "Sub" and
    // goes to "/mail/New/Sub"; the root's own directory leaves nothing and becomes the new root.
    const std::u16string prefix = oldRoot + u"/";
    // A directory elsewhere is not below the root being moved.
    if (oldDir.compare(0, prefix.size(), prefix) != 0) return true;
    relative = oldDir.substr(prefix.size());
  }
  const std::u16string newDir = relative.empty() ? WithoutTrailingSlash(ANewRoot) : AppendPathW(ANewRoot, relative);
  if (newDir == oldDir) return true;
  if (CheckDirectory(oldDir) != 1) return true;
  std::u16string error;
  const bool ok =
      FolderStore().WithBaseFilesLocked(oldBase, [&] { return MoveBaseFiles(oldBase, oldDir, newDir, error); });
  // Shown only after the base is free again: a box waits for the user.
  if (!error.empty()) FolderFilesHooks().ShowError(error);
  return ok;
}

void TMailFolder::SetName(const std::u16string &Value) {
  if (Value == Name()) return;
  // The old place first: in the encrypted store it fixes the directory the
  // folder keeps under its new name.
  const std::u16string oldDir = PathName();
  const std::u16string newDir = DefaultDir(Value);
  if (!MovePhysicallyNested(this, oldDir, newDir, true)) throw Exception(u"Failed to physically move folder files");
  // The name changes after the files have moved, so a failed move throws with the folder still
  // under its old name. FolderRenamed has to come later still, because it stores the full name as
  // it reads after the change.
  SetPhysicalName(Value);
  if (User && User->Folders) FolderRenamed(User->Folders, this);
}

void DeletePhysicallyEx(TMailFolder *F) {
  if (!F) return;
  const std::u16string base = F->BaseName();
  if (!base.empty()) {
    FolderStore().WithBaseFilesLocked(base, [&] {
      // One file that cannot be deleted keeps the directory, but the remaining files are still
      // tried.
      bool all = true;
      for (const std::u16string &f : FolderStore().BaseFiles(base))
        if (IsExistingFile(f) && !FileDelete(f)) all = false;
      const std::u16string dir = F->PathName();
      // Only a directory inside the working directory goes, never one the
      // user pointed elsewhere; rmdir keeps one that still holds files.
      const auto &work = AccountFilesServices().WorkingDir;
      // Both paths are made canonical before the comparison, so different spellings of one place
      // compare alike. Without a WorkingDir service the default mail directory is the limit.
      const std::string canon = CanonicalPath(dir), root = CanonicalPath(work ? work() : GetDefaultMailDir());
      if (all && !canon.empty() && IsPathInside(canon, root)) DirRemove(dir);
      return true;
    });
  }
  F->SetScanned(false);
  F->ResetCounters();
}

std::int32_t TMailFolder::Empty() { return FolderStore().EmptyFolder(this); }
std::int32_t TMailFolder::Purge() { return FolderStore().PurgeFolder(this); }
std::int32_t TMailFolder::KillDupes(void (*MB)(void *Data, TMailMessage *Dupe), void *Data) {
  return FolderStore().KillFolderDupes(this, MB, Data);
}
std::int32_t TMailFolder::MarkAllRead() { return FolderStore().MarkFolderAllRead(this); }
std::int32_t TMailFolder::Compress(bool, bool) {
  const std::int32_t r = FolderStore().CompressFolder(this);
  // Observers are told whatever result the store gave, unless the folder has GroupBaseChanges set.
  if (!GetBool(fldv::GroupBaseChanges)) NotifyBaseChange(this);
  return r;
}

void TMailFolder::RequestSingleFolderRescan() {
  // A request made before the program has finished starting is dropped, not kept for later.
  if (!ProgramStartFinished().load()) return;
  FolderStore().RunFolderAction("scan", {this});
}

void NotifyBaseChange(TMailFolder *F) {
  TFolderHash *reg = FolderRegistry();
  if (F && reg && reg->HasObservers(F)) reg->NotifyFldBaseChangedObservers(F);
}

void ClearImapTmpData(TMailFolder *F) {
  if (!F) return;
  std::lock_guard<TPellamCriticalSection> g(FolderLock());
  // Both ends of the range are included. A value is reset in the type it already has, and one that
  // is absent or of another type is left alone.
  for (std::int32_t id = fldv::ImapTmpFirst; id <= fldv::ImapTmpLast; ++id) {
    const int t = F->FindType(id);
    if (t == dvtBoolean) F->SetBool(id, false);
    else if (t == dvtInteger) F->SetInt(id, 0);
  }
}

// The limits belong to the folder, while purging unread messages is the account's choice and stays
// off without an account. A stored limit counts only with its switch on: MaxDays 30 with PurgeDays
// off still answers -1.
void GetPurgeSettings(TMailFolder *F, bool &AltDel, bool &DelUnread, std::int32_t &MaxDays, std::int32_t &MaxMsgs) {
  AltDel = false;
  DelUnread = false;
  MaxDays = -1;
  MaxMsgs = -1;
  if (!F) return;
  if (F->User) {
    TAccountSettings s(*F->User);
    DelUnread = s.Get_PurgeUnread();
    AltDel = HasOwnDelSettings(F) ? F->GetBool(fldv::PurgeWithAltDel) : s.Get_AltDelPurge();
  } else {
    AltDel = F->GetBool(fldv::PurgeWithAltDel);
  }
  if (F->GetBool(fldv::PurgeMsgs)) MaxMsgs = F->GetInt(fldv::MaxMsgs);
  if (F->GetBool(fldv::PurgeDays)) MaxDays = F->GetInt(fldv::MaxDays);
}

bool CompressOnEmpty(TMailFolder *F) {
  if (!F) return false;
  if (HasOwnDelSettings(F) || !F->User) return F->GetBool(fldv::CompressEmpty);
  return TAccountSettings(*F->User).Get_CompressEmpty();
}

// A folder with its own settings picks mode and target itself, then lets the account's
// GetDMValidity adjust both, for instance when mode 2 has no folder to point to. Without own
// settings the account decides alone. With no account, a mode left without a target becomes 1. The
// check against F itself comes last, because the earlier steps can change Target, for example to a
// Trash that is F.
std::int32_t GetDeleteMode(TMailFolder *F, bool Alt, TMailFolder *&Target) {
  Target = nullptr;
  if (!F) return 1;
  std::int32_t mode;
  if (HasOwnDelSettings(F)) {
    mode = F->GetInt(Alt ? fldv::AltDelMode : fldv::DelMode);
    if (mode == 0) Target = F->User ? F->User->Trash : nullptr;
    if (mode == 2) Target = Alt ? F->fAltDelFolder : F->fDelFolder;
    if (F->User) {
      mode = F->User->GetDMValidity(mode, Target);
    } else if (!Target) {
      mode = 1;
    }
  } else if (F->User) {
    mode = F->User->GetDeleteModeEx(Alt, Target);
  } else {
    mode = 1;
  }
  // Messages deleted in the deleted-items folder itself go for good.
  if (Target == F) {
    Target = nullptr;
    mode = 1;
  }
  return mode;
}

void FixupDelFolders(TMailFolder *F) {
  if (!F || !F->User || !HasOwnDelSettings(F)) return;
  const std::u16string del = F->TDataContainer::GetWStr(fldv::DelFolderName);
  const std::u16string alt = F->TDataContainer::GetWStr(fldv::AltDelFolderName);
  // An empty stored name clears the pointer, so a folder resolved earlier does not linger.
  F->fDelFolder = del.empty() ? nullptr : F->User->FindFolder(del);
  F->fAltDelFolder = alt.empty() ? nullptr : F->User->FindFolder(alt);
}

void FolderDeleted(TMailFolder *F, TMailFolder *AFolder) {
  if (!F || !AFolder) return;
  for (bool alt : {false, true}) {
    // A reference to the pointer lets one loop body serve both kinds of deletion and replace the
    // member in place.
    TMailFolder *&own = alt ? F->fAltDelFolder : F->fDelFolder;
    if (own != AFolder) continue;
    TUser *U = F->User;
    own = U ? (alt ? U->AltDelFolder : U->DelFolder) : nullptr;
    std::u16string name;
    if (U) name = alt ? TAccountSettings(*U).GetAltDelFolderName() : TAccountSettings(*U).GetDelFolderName();
    F->TDataContainer::SetWStr(alt ? fldv::AltDelFolderName : fldv::DelFolderName, name);
    const std::int32_t modeId = alt ? fldv::AltDelMode : fldv::DelMode;
    // Mode 2 is replaced by the account's own mode, since the folder it pointed to is going: with
    // account mode 0, a 2 becomes 0. Modes 0 and 1 do not use that folder and stay.
    if (F->GetInt(modeId) == 2) F->SetInt(modeId, U ? U->GetDeleteMode(alt) : 1);
  }
}

void FolderRenamed(TMailFolder *F, TMailFolder *AFolder) {
  if (!F || !AFolder) return;
  std::vector<TMailFolder *> pending{F};
  // The walk is bounded by the number of folders it may meet in a damaged tree.
  for (std::size_t i = 0; i < pending.size() && pending.size() < 1000000; ++i) {
    // The list grows during the walk, so it is read by index; an iterator would become invalid
    // when push_back reallocates.
    TMailFolder *G = pending[i];
    if (G->fDelFolder == AFolder)
      G->TDataContainer::SetWStr(fldv::DelFolderName, AFolder->FullUserNameSearchable());
    if (G->fAltDelFolder == AFolder)
      G->TDataContainer::SetWStr(fldv::AltDelFolderName, AFolder->FullUserNameSearchable());
    for (int k = 0; k < G->Count(); ++k)
      if (TMailFolder *S = G->GetSubfolder(k); S && S != G && S != F) pending.push_back(S);
  }
}

bool CanBeDeleted(TMailFolder *F, bool Prompt) {
  // Folders of no account and those of the root account are not protected, even when they serve as
  // its Inbox.
  if (!F || !F->User || F->User->IsRoot()) return true;
  TUser *U = F->User;
  if (F != U->Inbox && F != U->SentBox && F != U->Outbox && F != U->Trash) return true;
  if (Prompt) FolderFilesHooks().ShowError(GetLngString(3110));
  return false;
}

// Goes by name alone, ignoring case, whereas CanBeDeleted compares with the account's own folder
// pointers. A folder can therefore be special here and still be deletable, or the reverse.
bool IsSpecial(TMailFolder *F) {
  if (!F) return false;
  const std::u16string n = UpperCaseW(F->GetSearchableName());
  return n == u"INBOX" || n == u"OUTBOX" || n == u"TRASH" || n == u"SENT" || n == u"SENT MAIL";
}

TMailFolder *NewStoredFolder(TUser *U, TMailFolder *Parent, std::uint32_t Flags, const std::u16string &Name, int Pos) {
  if (!U || !Parent || !U->FolderDB || !FolderCreator() || !FolderCreator()->GetFolderClassByFlags(Flags)) return nullptr;
  auto *F = dynamic_cast<TMailFolder *>(U->FolderDB->CreateItem(Flags));
  if (!F) return nullptr;
  F->SetData(U, Parent, Name);
  if (Pos >= 0 && Pos < Parent->Count())
    Parent->InsertSubFolder(Pos, F);
  else
    Parent->AddSubFolder(F);
  // Written after the folder is in its parent's list, so that the stored tree includes it.
  U->StoreFolders();
  return F;
}

int PositionBeforeTrash(TMailFolder *Parent) {
  TUser *U = Parent ? Parent->User : nullptr;
  // The answer is the Trash's present index; inserting there pushes the Trash one place down. The
  // -1 otherwise makes NewStoredFolder append.
  return U && U->Trash && U->Trash->Owner == Parent ? Parent->FindSubfolder(U->Trash) : -1;
}

bool CopyProhibited(TMailFolder *F) {
  return F && WorkplaceSettings().CopyToOutboxProhibited && F->GetFolderType() == fldtOutbox;
}

namespace {

// Every folder of a tree, depth first, bounded against a damaged tree.
void CollectTree(TMailFolder *Root, std::vector<TMailFolder *> &Out) {
  std::vector<TMailFolder *> stack{Root};
  while (!stack.empty() && Out.size() < 1000000) {
    TMailFolder *F = stack.back();
    stack.pop_back();
    if (!F) continue;
    Out.push_back(F);
    // Children are pushed last to first so that they come off the stack in their own order: a root
    // with B and C gives root, B and its subtree, then C.
    for (int i = F->Count() - 1; i >= 0; --i)
      if (TMailFolder *S = F->GetSubfolder(i); S && S != F) stack.push_back(S);
  }
}

}  // namespace

void InstallFolderFileHooks() {
  AccountFilesServices().MovePhysicallyNested = [](TMailFolder *F, const std::u16string &NewRoot) {
    // The old root is the home directory the folder has now, so this service has to be called
    // before the account takes its new home.
    const std::u16string oldRoot = HomeDirOf(F);
    if (IsStoreEncrypted()) {
      // The encrypted store keeps every folder of the tree directly in the
      // home directory: each one moves on its own.
      std::vector<TMailFolder *> all;
      CollectTree(F, all);
      for (TMailFolder *G : all) MovePhysicallyNested(G, oldRoot, NewRoot, false);
    } else {
      MovePhysicallyNested(F, oldRoot, NewRoot, false);
    }
  };
  AccountsListServices().AssignWrapDirForCreatedFolder = [](TMailFolder *F) {
    AssignWrapDirForCreatedFolder(F, F ? F->User : nullptr);
  };
  AccountsListServices().RequestSingleFolderRescan = [](TMailFolder *F) {
    if (F) F->RequestSingleFolderRescan();
  };
}
