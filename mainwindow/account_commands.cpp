#include "mainwindow/account_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>

#include "foundation/hook_tables.h"
#include "config/store_files.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "mainwindow/command_dispatch.h"
#include "mainwindow/folder_commands.h"
#include "mainwindow/mail_commands.h"
#include "mainwindow/main_timers.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "model/folder_files.h"
#include "model/model_services.h"
#include "model/model_startup.h"
#include "foundation/neighbour_services.h"
#include "platform/utf.h"

PL_HOOK_TABLE(TAccountCommandUi, AccountCommandUi)

std::vector<TUser *> &DeletedAccounts() {
  static std::vector<TUser *> list;
  return list;
}

namespace {

// The value of a folder made for a directory found on disk: its directory name.
constexpr std::int32_t kWrapDirValue = 299;

std::string CanonicalDir(const std::u16string &Dir) {
  char buf[PATH_MAX];
  if (!::realpath(Utf16ToUtf8(Dir).c_str(), buf)) return std::string();
  return buf;
}

// Dir lies strictly inside the working directory.
bool InsideWorkingDir(const std::u16string &Dir) {
  const std::string dir = CanonicalDir(Dir);
  const auto &work = AccountFilesServices().WorkingDir;
  const std::string root = work ? CanonicalDir(work()) : std::string();
  return !dir.empty() && !root.empty() && dir.size() > root.size() + 1 && dir.compare(0, root.size(), root) == 0 &&
         dir[root.size()] == '/';
}

bool RemoveInside(int ParentFd, const char *Name, int Depth) {
  struct stat st {};
  if (::fstatat(ParentFd, Name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(ParentFd, Name, 0) == 0;
  if (Depth > 64) return false;
  const int fd = ::openat(ParentFd, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR *d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  std::vector<std::string> names;
  while (dirent *e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  for (const std::string &n : names) ok = RemoveInside(::dirfd(d), n.c_str(), Depth + 1) && ok;
  ::closedir(d);
  return ::unlinkat(ParentFd, Name, AT_REMOVEDIR) == 0 && ok;
}

bool IsRealDirectory(const std::string &Path) {
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> SubDirectories(const std::string &Dir) {
  std::vector<std::string> out;
  DIR *d = ::opendir(Dir.c_str());
  if (!d) return out;
  while (dirent *e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    // Symbolic links are never followed: only real directories count.
    if (IsRealDirectory(Dir + "/" + n)) out.push_back(n);
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

bool FileExists(const std::string &Path) {
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The directory holds one of the files that mark an account's home.
bool HoldsAccountFiles(const std::string &Dir) {
  DIR *d = ::opendir(Dir.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent *e = ::readdir(d)) {
    const std::u16string n = UpperCaseW(Utf8ToUtf16(e->d_name));
    for (const char16_t *ext : {u"CFG", u"CFN", u"FLB", u"FLX", u"SRB", u"SRX", u"LOG", u"HIS"})
      if (n == std::u16string(u"ACCOUNT.") + ext) found = true;
  }
  ::closedir(d);
  return found;
}

void CollectFolderPaths(TMailFolder *F, std::set<std::u16string> &Paths, int Depth = 0) {
  if (!F || Depth > 256) return;
  const std::u16string p = F->PathName();
  if (!p.empty()) {
    const std::string canonical = CanonicalDir(p);
    Paths.insert(UpperCaseW(canonical.empty() ? p : Utf8ToUtf16(canonical)));
  }
  for (int i = 0; i < F->Count(); ++i) CollectFolderPaths(F->GetSubfolder(i), Paths, Depth + 1);
}

std::set<std::u16string> KnownFolderPaths() {
  std::set<std::u16string> paths;
  std::vector<TUser *> users = UsersList();
  if (RootUser()) users.push_back(RootUser());
  for (TUser *U : users)
    if (U && U->Folders)
      for (int i = 0; i < U->Folders->Count(); ++i) CollectFolderPaths(U->Folders->GetSubfolder(i), paths);
  return paths;
}

int WalkLost(TUser *U, const std::string &Dir, TMailFolder *Parent, bool TopLevel,
             const std::set<std::u16string> &Known, int Depth) {
  if (Depth > 64) return 0;
  int added = 0;
  for (const std::string &name : SubDirectories(Dir)) {
    const std::string path = Dir + "/" + name;
    const std::u16string wname = Utf8ToUtf16(name);
    // Another account's home directory is never one of this account's folders.
    if (HoldsAccountFiles(path)) continue;
    if (TopLevel && UpperCaseW(wname) == u"ATTACH") continue;
    const std::string canonical = CanonicalDir(Utf8ToUtf16(path));
    if (Known.count(UpperCaseW(Utf8ToUtf16(canonical.empty() ? path : canonical)))) continue;
    if (FileExists(path + "/msgs.dump")) continue;
    TMailFolder *F = Parent->FindSubfolder(std::u16string_view(wname));
    if (!F) {
      F = U->NewFolderObject();
      F->SetData(U, Parent, wname);
      F->TDataContainer::SetWStr(kWrapDirValue, wname);
      F->SetModified(true);
      Parent->SetModified(true);
      Parent->AddSubFolder(F);
      ++added;
    }
    added += WalkLost(U, path, F, false, Known, Depth + 1);
  }
  return added;
}

}  // namespace

bool RemoveTreeNoFollow(const std::u16string &Dir) {
  const std::string dir = Utf16ToUtf8(Dir);
  if (!IsRealDirectory(dir)) return false;
  return RemoveInside(AT_FDCWD, dir.c_str(), 0);
}

bool DeleteCurrentAccount() {
  TAccountCommandUi &ui = AccountCommandUi();
  TUser *U = ui.CurrentAccount();
  if (!U || U->IsRoot()) return false;
  std::vector<TUser *> &users = UsersList();
  if (users.size() <= 1) {
    WarningBox(GetLngString(3111));
    return false;
  }
  if (!ui.AccessCheck(U)) return false;
  auto slave = [](TUser *A) { return TAccountSettings(*A).Get_Slave(); };
  if (!slave(U) && std::all_of(users.begin(), users.end(), [&](TUser *A) { return A == U || slave(A); })) {
    WarningBox(GetLngString(902));
    return false;
  }
  if (U->IsLocked() || AccountHasRunningTask(U)) {
    WarningBox(FormatW(GetLngString(498), {U->Name()}));
    return false;
  }
  if (U == ui.DefaultAccount()) {
    WarningBox(GetLngStringDef(1281, u"You cannot delete the account you are logged in with"));
    return false;
  }
  const TAccountDeleteChoice choice =
      ui.DeleteAccountDialog(U, u"Do you really want to delete account " + U->Name() + u"?");
  if (choice != adcKeepFiles && choice != adcDeleteFiles) return false;
  ui.PlaySound(U, choice == adcKeepFiles ? u"ActionAccountLeaveFiles" : u"ActionAccountDeleteFiles");
  ui.ForgetAccount(U);
  users.erase(std::remove(users.begin(), users.end(), U), users.end());
  if (TUser *root = RootUser()) root->UserDeleted(U);
  if (!users.empty()) users.front()->SetChanges(uchFolders, true);
  ui.AccountsChanged();
  if (choice == adcDeleteFiles) {
    auto busy = GetMessageBoxPresenter();
    if (busy) busy->SetBusyCursor(true);
    if (U->Folders) {
      std::vector<TMailFolder *> all;
      std::vector<TMailFolder *> stack(U->Folders->GetFolderList().Items().begin(),
                                       U->Folders->GetFolderList().Items().end());
      while (!stack.empty() && all.size() < 100000) {
        TMailFolder *F = stack.back();
        stack.pop_back();
        all.push_back(F);
        for (int i = 0; i < F->Count(); ++i) stack.push_back(F->GetSubfolder(i));
      }
      for (auto it = all.rbegin(); it != all.rend(); ++it) DeletePhysicallyEx(*it);
    }
    U->Unlock();
    const std::u16string home = AccountFiles(*U).HomeDir();
    AccountFiles(*U).DelHomeDir();
    // What is left inside the home directory goes too, but only inside it and
    // only when it lies in the working directory.
    if (InsideWorkingDir(home)) RemoveTreeNoFollow(home);
    if (busy) busy->SetBusyCursor(false);
  }
  DeletedAccounts().push_back(U);
  return true;
}

bool SetAccountPassword() {
  TAccountCommandUi &ui = AccountCommandUi();
  TUser *U = ui.CurrentAccount();
  if (!IsStoreEncrypted() || !U || !ui.AccessCheck(U) || !LockCurrentAccount(U, true)) return false;
  // No automatic check runs while the password changes; the timer comes
  // back afterwards (unless the window closes) and the account is unlocked.
  struct TCheckPause {
    TCheckPause() { SwitchCheckTimer(false); }
    ~TCheckPause() {
      if (!MainWindowServices().ProgramClosing()) SwitchCheckTimer(true);
    }
  } pause;
  const TAccountUnlocker unlock(U);
  TAccountSettings settings(*U);
  const std::u16string old = settings.GetGuiPassword();
  std::u16string fresh;
  if (!ui.PasswordDialog(U, old, fresh)) return false;
  if (fresh.size() > 70) fresh.resize(70);
  settings.SetGuiPassword(fresh);
  U->SetCurGuiPsw(fresh);
  if (fresh != old) {
    ui.TickerForgetAccount(U);
    U->SetChanges(uchSettings, true);
  }
  std::fill(fresh.begin(), fresh.end(), u'\0');
  return true;
}

int AddLostFolders(TUser *U) {
  if (!U || !U->Folders) return 0;
  std::u16string home = AccountFiles(*U).HomeDir();
  while (home.size() > 1 && home.back() == u'/') home.pop_back();
  if (!IsRealDirectory(Utf16ToUtf8(home))) return 0;
  return WalkLost(U, Utf16ToUtf8(home), U->Folders, true, KnownFolderPaths(), 0);
}

int FindLostFolders() {
  TAccountCommandUi &ui = AccountCommandUi();
  TUser *U = ui.CurrentAccount();
  if (!U || !ui.AccessCheck(U)) return 0;
  if (U->ProtocolType() == uptIMAP) {
    if (AskOkCancel(GetLngString(1952))) U->GetOnlineTask();
    return 0;
  }
  const int added = AddLostFolders(U);
  if (added > 0) {
    U->StoreFolders();
    U->SetChanges(uchFolders, true);
    ui.RefillTree();
  }
  InfoBox(FormatW(GetLngString(901), {added}));
  return added;
}

namespace {

// The analyser over the accounts not left out (names without regard to case).
void AnalyseAccountsBut(const std::vector<std::u16string> &Unselected) {
  TAccountCommandUi &ui = AccountCommandUi();
  std::vector<TUser *> chosen;
  for (TUser *U : UsersList()) {
    const std::u16string name = UpperCaseW(U->Name());
    if (std::none_of(Unselected.begin(), Unselected.end(),
                     [&](const std::u16string &N) { return UpperCaseW(N) == name; }))
      chosen.push_back(U);
  }
  if (chosen.empty()) return;
  std::vector<TAnalysedAddress> found;
  if (!ui.AnalyseAccounts(chosen, found)) return;
  if (found.empty()) {
    InfoBox(InterfaceServices().GetNamedUIString(u"InboxAnaNone"));
    return;
  }
  ui.ShowAnalyser(found);
}

}  // namespace

void RunInboxAnalyser() {
  TAccountCommandUi &ui = AccountCommandUi();
  std::vector<std::u16string> unselected = ui.LoadUnselected();
  if (!ui.SelectAccounts(unselected)) return;
  ui.StoreUnselected(unselected);
  AnalyseAccountsBut(unselected);
}

void RunScheduledInboxAnalyser() { AnalyseAccountsBut(AccountCommandUi().LoadUnselected()); }

void RegisterAccountCommands(TMainCommandDispatcher &D) {
  D.On(u"AccountDelete", [](TProperty &) { DeleteCurrentAccount(); });
  D.On(u"AccountLock", [](TProperty &) { SetAccountPassword(); });
  D.On(u"FindLostFolders", [](TProperty &) { FindLostFolders(); });
  D.On(u"AnalyzeMails", [](TProperty &) { RunInboxAnalyser(); });
}
