/*
 * Loads and stores what an account keeps in its home directory: settings, read and deleted message
 * lists, quick templates, the folder tree, filters and Exchange keys. LoadSettings runs the
 * start-up loads in a fixed order; the store methods write back what changed. The ages noted after
 * loads and stores let CheckUpdate tell a change made elsewhere from the object's own writes. Work
 * that belongs to other subsystems goes through the hooks of AccountFilesServices. Most read and
 * write failures are logged here and do not reach the caller.
 */
#include "model/account_files.h"

#include "foundation/hook_tables.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>

#include "config/damaged_files.h"
#include "config/file_write_failures.h"
#include "config/master_key.h"
#include "config/store_files.h"
#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/streams.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_certificates.h"
#include "model/account_filters.h"
#include "model/folder.h"
#include "model/model_services.h"
#include "platform/utf.h"

namespace {

// Paths are UTF-16 in the model, while the system calls below take UTF-8 bytes.
std::string Narrow(const std::u16string &S) { return Utf16ToUtf8(S); }

// lstat without following a final symbolic link.
bool LStat(const std::u16string &Path, struct stat &St) { return ::lstat(Narrow(Path).c_str(), &St) == 0; }
// A symbolic link to a directory answers false, because lstat describes the link itself.
bool IsRealDir(const std::u16string &Path) {
  struct stat st;
  return LStat(Path, st) && S_ISDIR(st.st_mode);
}
bool IsRegularFile(const std::u16string &Path) {
  struct stat st;
  return LStat(Path, st) && S_ISREG(st.st_mode);
}

// A lone slash is kept, so "/" stays "/" while "/a/b//" becomes "/a/b".
std::u16string WithoutTrailingSlash(std::u16string S) {
  while (S.size() > 1 && (S.back() == u'/' || S.back() == u'\\')) S.pop_back();
  return S;
}

// A slash is put in only when neither side brings one: "/m" and "x" give "/m/x", and so do "/m"
// and "/x".
std::u16string JoinName(const std::u16string &Dir, const std::u16string &Name) {
  if (!Name.empty() && Name.front() == u'/') return Dir + Name;
  if (!Dir.empty() && Dir.back() == u'/') return Dir + Name;
  return Dir + u"/" + Name;
}

// Whether Dir is a real directory (not a link) strictly inside the working directory.
bool IsOwnDirInsideWorkDir(const std::u16string &Dir, const std::u16string &WorkDir) {
  if (!IsRealDir(Dir)) return false;
  // Both paths are compared in canonical form, so different spellings of one place agree; a
  // directory without a canonical path counts as outside.
  std::string d = CanonicalPath(Dir), w = CanonicalPath(WorkDir);
  return !d.empty() && IsPathInside(d, w);
}

// Byte copy of a regular file (the store files are copied enciphered as they stand).
bool CopyPlainFile(const std::u16string &From, const std::u16string &To) {
  if (!IsRegularFile(From)) return false;
  std::string data;
  int err = 0;
  // A result other than 1 ends the copy before the destination is touched.
  if (ReadFileToStrA(From, data, err) != 1) return false;
  return WriteFileAtomically(To, data, err);
}

std::u16string ErrorText(int Err) { return Utf8ToUtf16(std::strerror(Err)); }

// Moves (or with CopyOnly copies, never overwriting) the regular files of From into To.
void MoveDirectoryFiles(const std::u16string &From, const std::u16string &To, bool CopyOnly) {
  if (!IsRealDir(From)) return;
  DIR *d = ::opendir(Narrow(From).c_str());
  if (!d) return;
  // The names are gathered first, so that the directory does not change under readdir while files
  // are moved out of it.
  std::vector<std::u16string> names;
  while (dirent *e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    names.push_back(Utf8ToUtf16(n));
  }
  ::closedir(d);
  if (names.empty()) return;
  ForceDirectoriesLogged(To);
  for (const std::u16string &n : names) {
    std::u16string src = JoinName(From, n), dst = JoinName(To, n);
    // Sub-directories, links and files whose name is already taken in To are passed over and stay
    // where they are.
    if (!IsRegularFile(src) || IsExistingFile(dst)) continue;
    if (CopyOnly) CopyPlainFile(src, dst);
    else MoveFileExDyn(src, dst, MOVEFILE_COPY_ALLOWED);
  }
}

// Each of the three view modes has its own block of 10000 field identifiers in the account's
// record: mode 0 uses 100000 to 109999, mode 2 uses 120000 to 129999.
constexpr std::int32_t kViewModeBase = 100000;
constexpr std::int32_t kViewModeStep = 10000;

}  // namespace

PL_HOOK_TABLE(TAccountFilesServices, AccountFilesServices)

std::int64_t AccountFileAge(const std::u16string &FileName) {
  std::int64_t t = 0;
  // A negative size means the file could not be looked up. The -1 tells CheckUpdate to leave its
  // noted age and the loaded data alone.
  if (FindFileSizeAndTime(FileName, t) < 0) return -1;
  return t;
}

TAccountFiles::TAccountFiles(TUser &AUser) : QTemplates(NewQTemplateList()), fUser(AUser) {}

TAccountFiles::~TAccountFiles() {
  // The template store's items are referenced by QTemplates; drop the list first.
  QTemplates->Clear();
  fQTBase.reset();
}

TAccountSettings TAccountFiles::Settings() { return TAccountSettings(fUser); }

bool TAccountFiles::Locked() {
  const auto &hook = AccountFilesServices().IsLocked;
  // Without a hook the account counts as unlocked.
  return hook && hook(fUser);
}

// ---- directories and names

static std::u16string WorkingDir() {
  const auto &hook = AccountFilesServices().WorkingDir;
  return hook ? hook() : GetDefaultMailDir();
}

// The root account lives in the working directory itself. Another account uses the directory the
// hook gives, or, when that is empty, one with its name: "Ann" below "/mail" gives "/mail/Ann".
// The trailing slash goes because the core file names appended to the result bring their own.
std::u16string TAccountFiles::HomeDir() {
  std::u16string dir;
  if (fUser.IsRoot()) {
    dir = WorkingDir();
  } else {
    const auto &hook = AccountFilesServices().DirExpanded;
    if (hook) dir = hook(fUser);
    if (dir.empty()) dir = JoinName(WorkingDir(), fUser.Name());
  }
  return WithoutTrailingSlash(dir);
}

// The result ends in a slash whether it is the configured directory or the default below the home
// directory; MoveToNewDir strips the slash again.
std::u16string TAccountFiles::AttachDir() {
  std::u16string d = Settings().GetAttDir();
  if (d.empty()) d = GetAttachDir(HomeDir());
  if (d.empty() || d.back() != u'/') d += u'/';
  return d;
}

std::u16string TAccountFiles::GetAttachDir(const std::u16string &ADir) { return JoinName(ADir, u"Attach"); }
std::u16string TAccountFiles::FileInHome(const std::u16string &TableName) { return JoinName(HomeDir(), TableName); }
std::u16string TAccountFiles::vCardFName() { return FileInHome(GetAccountVcfFileName()); }
std::u16string TAccountFiles::PFXFName() { return FileInHome(GetAccountPfxFileName()); }
std::u16string TAccountFiles::SCEFName() { return FileInHome(GetAccountSceFileName()); }
std::u16string TAccountFiles::SMIMERandSeedFile() { return FileInHome(GetAccountRndFileName()); }

// MoveToNewDir and DelHomeDir work through this list, so a file that is not named here is left
// alone by their loops. Each entry starts with a slash and can be appended to a directory as it
// stands.
std::unique_ptr<TStringList> TAccountFiles::GetCoreFileNames() {
  auto L = std::make_unique<TStringList>();
  // front() needs a name that is not empty.
  auto slash = [](std::u16string n) { return n.front() == u'/' ? n : u"/" + n; };
  const std::u16string names[] = {
      GetAccountCfgFileName(),        GetAccountCfnFileName(),       GetAccountXidFileName(),
      GetAccountLogFileName(),        GetAccountExchangeLogFileName(), GetAccountMsgDataFileName(),
      GetAccountMsgRefFileName(),     GetAccountFoldersFileName(),   GetAccountFoldersTmpFileName(),
      GetAccountImfFileName(),        GetAccountImcFileName(),       GetAccountFlxFileName(),
      GetAccountSrxFileName(),        GetAccountSortingFileName(),   GetProtocolIniFileName(),
      GetAccountQtnFileName(),        GetAccountQtbFileName(),       GetAccOrderCfgFileName(),
      GetShortcutCfgFileName(),       GetAccountImpFileName(),       GetAccountVcfFileName(),
      GetAccountPfxFileName(),        GetAccountRndFileName(),       GetAccountSceFileName(),
      GetAccountSccFileName(),        GetAccountHistoryFileName(),
  };
  for (const std::u16string &n : names) L->Add(slash(n));
  L->Add(u"/ACCOUNT.LCK");
  return L;
}

// ---- values

void TAccountFiles::SetDefaultTemplates(bool AForce) {
  TAccountSettings S = Settings();
  // A row ties a template's three field identifiers to the number of the message that holds its
  // default text.
  struct {
    const std::int32_t (*Ids)[3];
    int Msg;
  } rows[] = {{&accs::TemplateW, 1051},     {&accs::ConfirmTemplateW, 1052}, {&accs::ReplyTemplateW, 1053},
              {&accs::FwdTemplateW, 1054}, {&accs::SaveTemplateW, 1055}};
  for (auto &r : rows) {
    // Without AForce a template that already has text is kept.
    if (!AForce && !S.RawTemplate(*r.Ids).empty()) continue;
    std::u16string text = GetLngString(r.Msg);
    // A message table without the entry answers a stand-in, which is no template.
    if (text == u"[message " + Utf8ToUtf16(std::to_string(r.Msg)) + u"]") text.clear();
    // The same text goes under three identifiers: in the legacy ANSI code page, as marked UTF-8
    // and as wide text. They are written together so that they agree.
    fUser.SetAStr((*r.Ids)[0], UnicodeToCodePage(text, LegacyAnsiCodePage()));
    fUser.SetAStr((*r.Ids)[1], WideToMarkedUtf8(text));
    fUser.SetWStr((*r.Ids)[2], text);
  }
}

void TAccountFiles::ConfirmStoreKey() {
  if (!CheckFilesToRewrite) return;
  // The flag is cleared first, so one request leads to one rewrite however often the settings are
  // loaded.
  CheckFilesToRewrite = false;
  WriteCheckFiles(0);
}

// Fills the account from its settings file or, when there is none, from the legacy hook, and then
// stores the result so that the next load finds a file. An exception while reading is logged and
// clears the account, and the load goes on with the empty record. DoSync decides only whether the
// shared filters are set up.
void TAccountFiles::LoadValues(bool DoSync) {
  const std::u16string cfn = FileInHome(GetAccountCfnFileName());
  if (IsExistingFile(cfn)) {
    TMemoryStream ms;
    bool loaded = false;
    try {
      if (LoadStoreFileToStream(cfn, ms)) {
        ms.SetPosition(0);
        loaded = fUser.LoadFromStream(ms);
      }
    } catch (const std::exception &e) {
      WriteExLog(u"Records", u"LoadValues", &e);
      fUser.Clear();
    }
    // The key is confirmed only after the settings have been read successfully from an encrypted
    // store.
    if (loaded && IsStoreEncrypted()) ConfirmStoreKey();
    SoundTime.Valid = false;
    for (int k = 0; k < 3; ++k) {
      const std::int32_t base = kViewModeBase + k * kViewModeStep;
      ViewModes[k].Clear();
      // Field base + 3 marks a view mode that has been saved before. Without it the default is
      // fetched, copied into the account's record and marked with -1, so that a later load takes
      // the first branch once the record has been stored.
      if (fUser.HasIndex(base + 3)) {
        fUser.LoadDC(&ViewModes[k], base, base + kViewModeStep - 1);
      } else {
        if (AccountFilesServices().GetDefViewMode) AccountFilesServices().GetDefViewMode(k, ViewModes[k]);
        fUser.SaveDC(&ViewModes[k], base, base + kViewModeStep - 1);
        fUser.SetInt(base + 3, -1);
      }
    }
    if (DoSync && !fUser.IsRoot() && AccountFilesServices().InitSharedFilters) {
      // Written comma-separated; older files may hold blanks between identifiers.
      std::vector<std::u16string> ids;
      std::u16string cur;
      // The added comma closes the last identifier: "a, b" gives "a" and "b", and the empty piece
      // between the comma and the blank is dropped.
      for (char16_t c : fUser.GetWStr(accs::SharedFilterIds) + u",") {
        if (c == u',' || c == u' ') {
          std::u16string t = TrimW(cur);
          if (!t.empty()) ids.push_back(t);
          cur.clear();
        } else {
          cur += c;
        }
      }
      AccountFilesServices().InitSharedFilters(fUser, ids);
    }
    CFGAge = AccountFileAge(cfn);
    // Filling in default view modes may have marked the record as changed; the flag is reset so
    // that reading is not taken for an edit.
    fUser.SetModified(false);
  } else {
    Settings().SetVFolderTemplate(u"* %Name *");
    if (AccountFilesServices().LoadLegacyValues) AccountFilesServices().LoadLegacyValues(fUser);
    // StoreChanges returns early when nothing is modified, so the mark is needed to get the first
    // file written even if no legacy values were found.
    fUser.SetModified(true);
    StoreChanges();
  }
  fUser.SetBool(accs::DebugNewFilters, true);
}

void TAccountFiles::StoreChanges() {
  if (Locked()) return;
  const std::u16string home = HomeDir();
  if (!ForceDirectoriesLogged(home)) return;
  // The view modes carry their own modified flags and are asked as well, since a change in one of
  // them does not show in the account's flag until SaveDC copies it.
  bool any = fUser.Modified();
  for (auto &V : ViewModes) any = any || V.Modified();
  if (!any) return;
  const std::u16string cfn = FileInHome(GetAccountCfnFileName());
  try {
    for (int k = 0; k < 3; ++k) {
      const std::int32_t base = kViewModeBase + k * kViewModeStep;
      bool present = fUser.HasIndex(base + 3);
      fUser.SaveDC(&ViewModes[k], base, base + kViewModeStep - 1);
      // A view mode saved for the first time gets its mark here, so that LoadValues reads the
      // block back and does not ask for the default again.
      if (!present && !fUser.HasIndex(base + 3)) fUser.SetInt(base + 3, 0);
    }
    if (AccountFilesServices().SharedFilterIds) {
      std::vector<std::u16string> ids = AccountFilesServices().SharedFilterIds(fUser);
      // Sorting and dropping duplicates makes the stored text independent of the order the hook
      // delivers: b, a, b is written as "a,b".
      std::sort(ids.begin(), ids.end());
      ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
      std::u16string joined;
      for (const auto &id : ids) joined += (joined.empty() ? u"" : u",") + id;
      fUser.SetWStr(accs::SharedFilterIds, joined);
    }
    TMemoryStream ms;
    fUser.SaveToStream(ms);
    if (IsExistingFile(cfn)) ChangeFileAttributes(cfn, FILE_ATTRIBUTE_READONLY, false);
    SaveStreamToStoreFile(cfn, ms);
    // Reached only when the save did not throw. The age is taken after the write, so that
    // CheckUpdate does not reload what this object has just written.
    fUser.SetModified(false);
    CFGAge = AccountFileAge(cfn);
    NoteFileWritten(cfn);
  } catch (const std::exception &e) {
    // The account stays modified: its next store writes the change.
    WriteExLog(u"Records", u"19", &e);
    NoteFileNotWritten(cfn, e);
  }
}

// ---- message bookkeeping

namespace {

// The count and a 64-bit digest (FNV-1a over each line and its length) of a list.
std::uint64_t ListDigest(const TAnsiStrings &List) {
  std::uint64_t h = 14695981039346656037ull;
  const auto mix = [&h](unsigned char c) {
    h ^= c;
    h *= 1099511628211ull;
  };
  for (int i = 0; i < List.Count(); ++i) {
    const std::string line = List.Strings(i);
    for (unsigned char c : line) mix(c);
    // The length follows each line, lowest byte first. Without it the lists "ab", "c" and "a",
    // "bc" would feed the same bytes and get the same digest.
    for (std::size_t n = line.size(), k = 0; k < sizeof n; ++k) mix(static_cast<unsigned char>(n >> (8 * k)));
  }
  return h;
}

// The first bytes of a file; empty when it cannot be read.
std::string FileHead(const std::u16string &Path) {
  std::string head(64, '\0');
  // O_NOFOLLOW makes the open fail when the last part of the path is a link, which then counts as
  // unreadable. A file shorter than 64 bytes gives a shorter string.
  const int fd = ::open(Narrow(Path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::string();
  const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
  ::close(fd);
  head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return head;
}

// Seconds and fraction in one number, so that two writes within one second can still differ: 2 s
// and 5 ns give 2000000005.
std::int64_t Nanoseconds(const timespec &T) {
  return static_cast<std::int64_t>(T.tv_sec) * 1000000000 + static_cast<std::int64_t>(T.tv_nsec);
}

}  // namespace

// True only when both sides are as noted: the file by its metadata and first bytes, the list by
// count and digest. The cheap tests come first, and the first difference ends the comparison, so
// the whole list is digested only when the metadata agrees.
bool TAccountFiles::ListOnDisk(const std::u16string &Path, const TAnsiStrings &List, const TListOnDisk &Known) {
  if (!Known.Known || Known.Count != List.Count()) return false;
  struct stat st;
  if (!LStat(Path, st) || !S_ISREG(st.st_mode)) return false;
  // The inode helps to notice a file replaced by a rename, and the change time a write after which
  // the modification time was set back.
  return static_cast<std::uint64_t>(st.st_dev) == Known.Device && static_cast<std::uint64_t>(st.st_ino) == Known.Inode &&
         static_cast<std::int64_t>(st.st_size) == Known.Size && Nanoseconds(st.st_mtim) == Known.ModifiedNs &&
         Nanoseconds(st.st_ctim) == Known.ChangedNs && ListDigest(List) == Known.Digest && FileHead(Path) == Known.Head;
}

void TAccountFiles::NoteListOnDisk(const std::u16string &Path, const TAnsiStrings &List, TListOnDisk &Known) {
  // The note is reset first, so an early return leaves one that ListOnDisk refuses; the list is
  // then read or written in full.
  Known = TListOnDisk();
  struct stat st;
  if (!LStat(Path, st) || !S_ISREG(st.st_mode)) return;
  Known.Device = static_cast<std::uint64_t>(st.st_dev);
  Known.Inode = static_cast<std::uint64_t>(st.st_ino);
  Known.Size = static_cast<std::int64_t>(st.st_size);
  Known.ModifiedNs = Nanoseconds(st.st_mtim);
  Known.ChangedNs = Nanoseconds(st.st_ctim);
  Known.Count = List.Count();
  Known.Digest = ListDigest(List);
  Known.Head = FileHead(Path);
  Known.Known = true;
}

// Each list has its own error handling, so a failure with the first does not keep the second from
// loading. Without DoSync a list is replaced by its file. With DoSync the read list takes over the
// file's content when it differs, while the deleted list is merged and keeps the entries of both
// sides.
void TAccountFiles::LoadMsgData(bool DoSync) {
  const std::u16string mr = FileInHome(GetAccountMsgRefFileName());
  const std::u16string md = FileInHome(GetAccountMsgDataFileName());
  // A list that still equals its file, unchanged since this object read or
  // wrote it, is what a reading would give: it is kept as it is.
  const auto unchanged = [this](const std::u16string &Path, const TAnsiStrings &List, const TListOnDisk &Known) {
    // The lock covers a single check or note, not the reading of the file between them.
    std::lock_guard<std::mutex> g(fOnDiskLock);
    return ListOnDisk(Path, List, Known);
  };
  const auto note = [this](const std::u16string &Path, const TAnsiStrings &List, TListOnDisk &Known) {
    std::lock_guard<std::mutex> g(fOnDiskLock);
    NoteListOnDisk(Path, List, Known);
  };
  if (IsExistingFile(mr) && !unchanged(mr, ReadMsgs, fReadOnDisk)) {
    try {
      if (!DoSync) {
        ReadMsgs.Clear();
        LoadAnsiStringsFromStoreFile(mr, ReadMsgs);
      } else {
        TArenaAnsiStrings fresh;
        LoadAnsiStringsFromStoreFile(mr, fresh);
        // The lists are compared line by line, and ReadMsgs is left untouched when the file brings
        // nothing different.
        bool differs = fresh.Count() != ReadMsgs.Count();
        for (int i = 0; !differs && i < fresh.Count(); ++i) differs = !(fresh.Parts(i) == ReadMsgs.Parts(i));
        if (differs) ReadMsgs.Assign(fresh);
      }
      note(mr, ReadMsgs, fReadOnDisk);
    } catch (const std::exception &e) {
      WriteExLog(u"Records", u"22", &e);
    }
  }
  if (IsExistingFile(md)) {
    // This lock covers DelMsgs until the method returns. Here and in StoreMsgData it is taken
    // before fOnDiskLock; the order has to stay the same in both, or two threads could wait for
    // each other.
    std::lock_guard<TPellamCriticalSection> g(fUser.DeleteMessageCS);
    if (unchanged(md, DelMsgs, fDelOnDisk)) return;
    try {
      if (!DoSync) {
        DelMsgs.Clear();
        LoadAnsiStringsFromStoreFile(md, DelMsgs);
        note(md, DelMsgs, fDelOnDisk);
      } else {
        TAnsiStringList fresh;
        LoadAnsiStringsFromStoreFile(md, fresh);
        // With a, b in memory and b, c in the file the list becomes a, b, c. insert reports true
        // only for a line not seen yet, so a line repeated in the file is added once.
        std::set<std::string> have;
        for (int i = 0; i < DelMsgs.Count(); ++i) have.insert(DelMsgs.Strings(i));
        bool added = false;
        for (int i = 0; i < fresh.Count(); ++i)
          if (have.insert(fresh.Strings(i)).second) {
            DelMsgs.Add(fresh.Strings(i));
            added = true;
          }
        // Written back at once, since the file may lack lines that were held only in memory.
        if (added) SaveAnsiStringsToStoreFile(md, DelMsgs);
        // The list holds the file's lines and may hold more than them.
        bool same = DelMsgs.Count() == fresh.Count();
        for (int i = 0; same && i < fresh.Count(); ++i) same = fresh.Strings(i) == DelMsgs.Strings(i);
        // A list that holds more than the file is not noted as being on disk. Otherwise
        // StoreMsgData would skip the write, and the extra lines would stay out of the file.
        if (added || same) note(md, DelMsgs, fDelOnDisk);
      }
    } catch (const std::exception &e) {
      WriteExLog(u"Records", u"23", &e);
    }
  }
}

// Both lists are tried even if the first fails. The result is false when either failed, and Why,
// when given, gets the text of the first failure.
bool TAccountFiles::StoreMsgData(std::u16string *Why) {
  const std::u16string mr = FileInHome(GetAccountMsgRefFileName());
  const std::u16string md = FileInHome(GetAccountMsgDataFileName());
  bool ok = true;
  const auto failed = [&](const char16_t *Place, const std::exception &e) {
    WriteExLog(u"Records", Place, &e);
    if (ok && Why) *Why = ExceptionMessage(e);
    ok = false;
  };
  // A list that its unchanged file already holds is not written again.
  const auto store = [&](const std::u16string &Path, const TAnsiStrings &List, TListOnDisk &Known) {
    {
      std::lock_guard<std::mutex> g(fOnDiskLock);
      if (ListOnDisk(Path, List, Known)) return;
      // The old note goes before the write, so a save that throws cannot leave a note claiming
      // that the file holds this list.
      Known = TListOnDisk();
    }
    if (IsExistingFile(Path)) ChangeFileAttributes(Path, FILE_ATTRIBUTE_READONLY, false);
    SaveAnsiStringsToStoreFile(Path, List);
    // The lock was released while the file was written and is taken again for the new note.
    std::lock_guard<std::mutex> g(fOnDiskLock);
    NoteListOnDisk(Path, List, Known);
  };
  try {
    store(mr, ReadMsgs, fReadOnDisk);
    NoteFileWritten(mr);
  } catch (const std::exception &e) {
    failed(u"20", e);
    NoteFileNotWritten(mr, e);
  }
  std::lock_guard<TPellamCriticalSection> g(fUser.DeleteMessageCS);
  try {
    store(md, DelMsgs, fDelOnDisk);
    NoteFileWritten(md);
  } catch (const std::exception &e) {
    failed(u"21", e);
    NoteFileNotWritten(md, e);
  }
  return ok;
}

// ---- quick templates

void TAccountFiles::LoadTemplates(bool) {
  const std::u16string qtb = FileInHome(GetAccountQtbFileName());
  if (IsExistingFile(qtb)) {
    // An open store is refreshed in place, because QTemplates refers to the items it owns.
    if (fQTBase) fQTBase->Update();
    else fQTBase = CreateDCStorage<TQTStorage>(&fUser, QTemplates.get(), qtb);
    return;
  }
  // The order is that of the destructor: first the list, then the store whose items it refers to.
  QTemplates->Clear();
  fQTBase.reset();
  if (AccountFilesServices().LoadLegacyTemplates)
    ConvertTemplatesToStore(AccountFilesServices().LoadLegacyTemplates(fUser));
}

void TAccountFiles::ConvertTemplatesToStore(std::vector<std::unique_ptr<TQTemplate>> Items) {
  // With nothing to convert the account stays without a template store until QTBase is asked for
  // one.
  if (Items.empty()) return;
  ForceDirectoriesLogged(HomeDir());
  QTemplates->Clear();
  fQTBase = CreateDCStorage<TQTStorage>(&fUser, QTemplates.get(), FileInHome(GetAccountQtbFileName()));
  if (!fQTBase->BeginWrite()) return;
  for (auto &T : Items) {
    // Without an identifier the template is new to the store, which makes its own copy. Items
    // frees the originals when the method ends, so QTemplates has to refer to that copy and not to
    // T.
    T->StoredID = DCS_NO_ID;
    auto *S = dynamic_cast<TQTemplate *>(fQTBase->UpdateItem(T.get()));
    // The copy is checked in only when UpdateItem has not already put it into the list, so that it
    // is not listed twice.
    if (S && QTemplates->IndexOfObject(S) < 0) fQTBase->CheckInItems({S}, true);
  }
  fQTBase->EndWrite();
}

TQTStorage *TAccountFiles::QTBase() {
  // Loading comes first, as it may open an existing file or convert legacy templates; an empty
  // store is started only when that gave none.
  if (!fQTBase) LoadTemplates(false);
  if (!fQTBase) {
    ForceDirectoriesLogged(HomeDir());
    fQTBase = CreateDCStorage<TQTStorage>(&fUser, QTemplates.get(), FileInHome(GetAccountQtbFileName()));
  }
  return fQTBase.get();
}

void TAccountFiles::StoreTemplates() {
  if (Locked()) return;
  TQTStorage *S = QTBase();
  if (!S->BeginWrite()) return;
  for (int i = 0; i < QTemplates->Count(); ++i) {
    auto *T = dynamic_cast<TQTemplate *>(QTemplates->Objects(i));
    // Passes over what this store already holds. The identifier alone does not tell, since a
    // template from another store has one too; Storage has to match as well.
    if (!T || (T->StoredID != DCS_NO_ID && T->StoredID != 0 && T->Storage == S)) continue;
    // A template the caller made: the store keeps its own copy, which takes its place in the list.
    auto *stored = dynamic_cast<TQTemplate *>(S->UpdateItem(T));
    if (stored && stored != T) {
      QTemplates->SetObjects(i, stored);
      stored->User = &fUser;
      stored->UserTemplates = QTemplates.get();
    }
  }
  S->StoreModified();
  S->EndWrite();
}

// ---- folder tree

void TAccountFiles::LinkFolderStoreEvents() {
  // The handlers keep this pointer, so the account has to outlive its folder store.
  TUser *U = &fUser;
  auto own = [U](TDCStorageAbstract *, const TDCSItemList &Items) {
    for (TStoredDC *I : Items)
      if (auto *F = dynamic_cast<TMailFolder *>(I)) F->User = U;
  };
  fUser.FolderDB->OnItemsAdded = own;
  fUser.FolderDB->OnItemsChanged = own;
  // Deleted folders are collected as plain pointers. RestoreFolderStoreBackup and ReloadFolders
  // therefore clear the list before they drop the store that owns the objects.
  fUser.FolderDB->OnItemsDeleted = [U](TDCStorageAbstract *, const TDCSItemList &Items) {
    for (TStoredDC *I : Items)
      if (auto *F = dynamic_cast<TMailFolder *>(I)) U->fDeletedFolders.push_back(F);
  };
}

std::u16string FolderStorageFileName(TAccountFiles *Files) {
  const std::u16string name = GetAccountFoldersFileName();
  if (Files) return Files->FileInHome(name);
  // Without an account the name is relative, so a leading slash is cut off: "/x" becomes "x".
  return name.front() == u'/' ? name.substr(1) : name;
}

void TAccountFiles::SetupFolderDB() {
  // The directory has to exist before the store opens its file there.
  ForceDirectoriesLogged(HomeDir());
  fUser.FolderDB = CreateDCStorage<TFolderStorage>(FolderStorageFileName(this));
  LinkFolderStoreEvents();
  // Items read by the first load were reported before the events were linked.
  for (int i = 0; i < fUser.FolderDB->StoredItemCount(); ++i)
    if (auto *F = dynamic_cast<TMailFolder *>(fUser.FolderDB->GetStoredItem(i))) F->User = &fUser;
  ConfigDB();
}

// Builds the tree from the store's flat list of items. The folders go into a table by identifier,
// the walk from the root strikes out those it reaches, and the rest hang on no parent and are
// removed from the store. The first folder with an empty searchable name is taken as the root.
void TAccountFiles::ConfigDB() {
  TFolderStorage *DB = fUser.FolderDB.get();
  // The former root is put aside and considered again only when the store yields none.
  TMailFolder *aside = fUser.Folders;
  fUser.Folders = nullptr;
  std::unordered_map<std::uint32_t, TMailFolder *> table;
  TMailFolder *root = nullptr;
  const int n = DB ? DB->StoredItemCount() : 0;
  for (int i = 0; i < n; ++i) {
    auto *F = dynamic_cast<TMailFolder *>(DB->GetStoredItem(i));
    if (!F) continue;
    F->User = &fUser;
    table[F->StoredID] = F;
    if (!root && F->GetSearchableName().empty()) root = F;
  }
  if (root) {
    root->Owner = nullptr;
    table.erase(root->StoredID);
    std::vector<TMailFolder *> path{root};
    // Depth first, keeping the path from the root; a folder met again on its
    // own path closes a cycle and is cut from its parent's list.
    std::function<void(TMailFolder *, int)> walk = [&](TMailFolder *F, int Depth) {
      // The root is walked at depth 1, so even a single chain of n folders reaches depth n and no
      // more; anything deeper means broken links. The exception leaves fUser.Folders null, since
      // it is assigned after the walk.
      if (Depth > n)
        throw ECorruptedFolderDB(u"Corrupted folder DB in \"" + fUser.Name() + u"\" account. Depth: " +
                                 FormatW(u"%d", {Depth}) + u" MaxDepth: " + FormatW(u"%d", {n}));
      for (int i = 0; i < F->Count();) {
        TMailFolder *C = F->GetSubfolder(i);
        if (!C || std::find(path.begin(), path.end(), C) != path.end()) {
          // The index stays where it is after a cut, because the next entry moves into its place:
          // with A, root, B the cut at 1 brings B to 1. Null entries are cut in the same way.
          F->DeleteSubFolder(i);
          if (F->Owner || F == root) F->SetModified(true);
          continue;
        }
        C->Owner = F;
        table.erase(C->StoredID);
        path.push_back(C);
        walk(C, Depth + 1);
        path.pop_back();
        ++i;
      }
    };
    walk(root, 1);
    // Cutting a sub-folder list entry may have reset the owner of a folder
    // that stays in the tree under its first parent.
    std::function<void(TMailFolder *)> own = [&](TMailFolder *F) {
      // The cycles are cut by now, so this recursion ends without checking the path.
      for (int i = 0; i < F->Count(); ++i)
        if (TMailFolder *C = F->GetSubfolder(i)) {
          C->Owner = F;
          own(C);
        }
    };
    own(root);
    fUser.Folders = root;
    // LoadFolders and RestoreFolderStoreBackup read this to tell a tree that came out of the file
    // from one made up here.
    fRootFromStore = true;
  } else {
    fRootFromStore = false;
  }
  if (!table.empty()) {
    // This call copies the store file to its backup, if its conditions are met, while the
    // unreached folders are still in it. Without a root the table holds every folder read, and all
    // of them are removed.
    CompressFolderDB();
    if (DB->BeginWrite()) {
      for (auto &kv : table) DB->RemoveItem(kv.second);
      DB->EndWrite();
    }
  }
  // The former root returns if it belongs to this store or has sub-folders. A foreign, empty one
  // is passed over, and CreateFolders makes a new root below.
  if (!root) {
    // A root the account made before it had a store holds nothing yet: the
    // store gets a root of its own instead.
    if (aside && !(aside->Storage != DB && aside->Count() == 0)) fUser.Folders = aside;
  }
  if (!fUser.Folders) {
    fUser.CreateFolders();
    fUser.Folders->User = &fUser;
  }
  // The root folder's record carries the expanded state of the account's row; StoreFolders writes
  // it back there.
  Expanded = fUser.Folders->GetBool(fldv::Expanded);
  fUser.SetExpanded(Expanded);
}

// Whether the backup of the folder tree loads whole and holds a root folder;
// a damaged one is reported by its load.
static bool FolderStoreBackupIsSound(const std::u16string &Bak) {
  if (!IsExistingFile(Bak)) return false;
  // The backup is opened as a store of its own, which goes away on return, so the account's
  // current store is not disturbed by the test.
  auto store = CreateDCStorage<TFolderStorage>(Bak);
  if (store->Damage() != dcsIntact) return false;
  for (int i = 0; i < store->StoredItemCount(); ++i)
    if (auto *F = dynamic_cast<TMailFolder *>(store->GetStoredItem(i)); F && F->GetSearchableName().empty())
      return true;
  return false;
}

// True only when the tree now comes from the backup's own root and is valid. On the other paths
// the root's folder list is emptied, and LoadFolders then fills in the standard folders unless the
// account is the root account.
bool TAccountFiles::RestoreFolderStoreBackup() {
  const std::u16string flb = FileInHome(GetAccountFoldersFileName());
  const std::u16string bak = FileInHome(GetAccountFoldersTmpFileName());
  // The damaged store is never deleted: it is moved aside whole, and the
  // backup, when it loads, takes its place; else a new store is started. A
  // store that cannot be moved stays where it is and is not written over.
  const bool sound = FolderStoreBackupIsSound(bak);
  try {
    // A store that found its file damaged moved it aside at its first write
    // (the new root): what stands there now is that store's own new file.
    const TFolderStorage *DB = fUser.FolderDB.get();
    if (!DB || DB->Damage() != dcsIntact || DB->DamageFound() == dcsIntact) KeepDamagedFileAside(u"Records", flb);
  } catch (const std::exception &e) {
    WriteExLog(u"Records", u"TUser.RestoreFolders [" + fUser.Name() + u"]", &e);
    // Nothing has been moved at this point: the store stays open as it was, and only the list in
    // memory is emptied.
    fUser.Folders->GetFolderList().Clear();
    return false;
  }
  const bool restored = sound && CopyPlainFile(bak, flb);
  // The store frees its folders, so a root it owns is let go before the reset below. A root from
  // elsewhere survives, but its list would point to freed sub-folders and is emptied.
  if (fUser.Folders && fUser.Folders->Storage == fUser.FolderDB.get()) fUser.Folders = nullptr;
  else if (fUser.Folders) fUser.Folders->GetFolderList().Clear();
  fUser.fDeletedFolders.clear();
  fUser.UpdateFolderRefs();
  fUser.FolderDB.reset();
  SetupFolderDB();
  if (restored && fRootFromStore && fUser.Folders->CheckValidity()) return true;
  fUser.Folders->GetFolderList().Clear();
  return false;
}

void TAccountFiles::LoadFolders(bool) {
  const std::u16string flb = FileInHome(GetAccountFoldersFileName());
  // Noted before the store is set up, because that may create the file; a new account would then
  // look like one whose file holds no tree.
  const bool existed = IsExistingFile(flb);
  if (!fUser.FolderDB) SetupFolderDB();
  else if (!fUser.Folders) fUser.CreateFolders();
  // A store file that exists but yields no root folder (even an empty one) is damaged as well.
  if (!fUser.Folders->CheckValidity() || (existed && !fRootFromStore)) {
    // Reported here only if the store's own load found no damage and the file has not been
    // reported before, so that one damage gives one report.
    if (fUser.FolderDB && fUser.FolderDB->DamageFound() == dcsIntact && !IsReportedDamaged(flb))
      ReportDamagedFile(u"Records", flb, u"it holds no folder tree");
    RestoreFolderStoreBackup();
  }
  // Old folders are converted only when there was no store file at the start, so they do not go
  // over an existing tree.
  if (!existed && IsExistingFile(FileInHome(GetAccountFlxFileName())) && AccountFilesServices().LoadLegacyFolders) {
    AccountFilesServices().LoadLegacyFolders(fUser);
    StoreConvertedFolders();
  }
  fUser.UpdateFolderRefs();
  if (!fUser.IsRoot()) {
    // The count tells whether FillStdFolders added a top-level folder; when it did not, the tree
    // is not written here.
    const int before = fUser.Folders->Count();
    fUser.FillStdFolders();
    if (fUser.Folders->Count() != before && fUser.Folders->CheckValidity()) StoreFolders();
  }
  fUser.Folders->FixDuplicates();
  fUser.RecalcTotals();
}

void TAccountFiles::StoreConvertedFolders() {
  TFolderStorage *DB = fUser.FolderDB.get();
  if (!DB || !DB->BeginWrite()) return;
  fUser.Folders->SetPhysicalName(u"");
  // The folders are all marked as modified, because StoreFolderBranch passes over one that the
  // store holds unmodified.
  std::function<void(TMailFolder *)> all = [&](TMailFolder *F) {
    for (int i = 0; i < F->Count(); ++i)
      if (TMailFolder *C = F->GetSubfolder(i)) {
        all(C);
        C->SetModified(true);
      }
  };
  all(fUser.Folders);
  fUser.Folders->SetModified(true);
  StoreFolderBranch(fUser.Folders);
  DB->EndWrite();
}

// Writes the folder's sub-folders and then the folder itself: a folder the
// store does not hold yet as a new item (the store's copy takes its place in
// the tree), a modified one as a changed item.
void TAccountFiles::StoreFolderBranch(TMailFolder *F) {
  TFolderStorage *DB = fUser.FolderDB.get();
  // Sub-folders come first: a new one is replaced in this folder's list by the store's copy, and
  // the folder itself is then written with the final entries.
  for (int i = 0; i < F->Count(); ++i)
    if (TMailFolder *C = F->GetSubfolder(i)) {
      // A branch that fails is logged, and its siblings are still written.
      try {
        StoreFolderBranch(C);
      } catch (const std::exception &e) {
        WriteExLog(u"Records", u"TUser.StoreFolders ScanChanges", &e);
      }
    }
  const bool stored = F->StoredID != DCS_NO_ID && F->StoredID != 0 && F->Storage == DB;
  if (stored && !F->Modified()) return;
  TMailFolder *S = dynamic_cast<TMailFolder *>(DB->UpdateItem(F));
  // S equal to F means the store updated an object it already held. Past this line S is the copy
  // of a new folder and takes over F's place: its list, the owner links of its sub-folders, its
  // entry in the parent and, if need be, the root pointer.
  if (!S || S == F) return;
  S->User = &fUser;
  S->Owner = F->Owner;
  S->GetFolderList() = F->GetFolderList();
  for (int i = 0; i < S->Count(); ++i)
    if (TMailFolder *C = S->GetSubfolder(i)) C->Owner = S;
  if (F->Owner) {
    int i = F->Owner->FindSubfolder(F);
    if (i >= 0) F->Owner->GetFolderList().SetFolders(i, S);
  }
  // Emptied after the entries have passed to S, so that the replaced object no longer refers to
  // them.
  F->GetFolderList().Clear();
  if (fUser.Folders == F) fUser.Folders = S;
  // The copy was written before it had the sub-folder list.
  S->SetModified(true);
  DB->UpdateItem(S);
}

void TAccountFiles::StoreFolders() {
  if (Locked() || !fUser.FolderDB || !fUser.Folders) return;
  TFolderStorage *DB = fUser.FolderDB.get();
  if (!DB->BeginWrite()) return;
  try {
    // The account's row as the tree left it.
    Expanded = fUser.Expanded();
    if (fUser.Folders->GetBool(fldv::Expanded) != Expanded) {
      fUser.Folders->SetBool(fldv::Expanded, Expanded);
      fUser.Folders->SetModified(true);
    }
    StoreFolderBranch(fUser.Folders);
  } catch (const std::exception &e) {
    WriteExLog(u"Records", u"TUser.StoreFolders ScanChanges", &e);
  }
  // A successful BeginWrite needs its EndWrite; the catch above makes sure that a failed scan gets
  // here too.
  DB->EndWrite();
  fUser.fFoldersModified = false;
  fUser.UpdateFolders();
  // The age is that of the finished file, so CheckUpdate does not take this write for a change
  // from outside.
  FLXAge = AccountFileAge(FileInHome(GetAccountFoldersFileName()));
}

void TAccountFiles::StoreModifiedFolders() {
  if (fUser.fFoldersModified) StoreFolders();
}

void TAccountFiles::ReloadFolders() {
  // The old folder objects are freed here: whatever shows them lets go of
  // them first (the main window, its lists and their view modes).
  MainWindowServices().ReplaceAccountFolders(fUser, [this] {
    // Only a root owned by the store is let go. One from elsewhere is left for ConfigDB, reached
    // through LoadFolders, to keep or replace.
    if (fUser.Folders && fUser.FolderDB && fUser.Folders->Storage == fUser.FolderDB.get()) fUser.Folders = nullptr;
    fUser.fDeletedFolders.clear();
    // With the store gone LoadFolders sets up a new one and reads the file again.
    fUser.FolderDB.reset();
    fUser.UpdateFolderRefs();
    LoadFolders(false);
    // The root account's top-level list names its common folders.
    if (fUser.IsRoot()) fUser.InitRoot();
  });
}

void TAccountFiles::CompressFolderDB() {
  if (!fUser.FolderDB) return;
  try {
    const std::u16string name = fUser.FolderDB->GetFileName();
    std::size_t dot = name.rfind(u'.');
    std::size_t slash = name.rfind(u'/');
    // Only a dot after the last slash starts an extension: "/m.d/a" has none, and such a name gets
    // no backup.
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return;
    // The tilde goes in front of the extension: "/m/a.ext" gives "/m/a.~ext".
    // RestoreFolderStoreBackup looks for the backup under GetAccountFoldersTmpFileName, so the two
    // names have to agree.
    const std::u16string bak = name.substr(0, dot + 1) + u"~" + name.substr(dot + 1);
    // A store that did not load whole never replaces its backup, and a
    // backup that did not load is kept aside before it is replaced.
    if (fUser.FolderDB->Damage() != dcsIntact || !IsExistingFile(name)) return;
    if (!KeepAsideIfReportedDamaged(u"Records", bak)) return;
    // The store is compressed only after its present file has been copied; when the copy fails it
    // stays as it is.
    if (CopyPlainFile(name, bak)) fUser.FolderDB->Compress();
  } catch (const std::exception &e) {
    WriteExLog(u"Records", u"User.Destroy [" + fUser.Name() + u"]", &e);
  }
}

// True means that folders or filters were refreshed; reloaded settings do not show in the result.
// A file that is missing, with the age -1, causes no reload.
bool TAccountFiles::CheckUpdate() {
  bool refreshed = false;
  std::int64_t a = AccountFileAge(FileInHome(GetAccountFoldersFileName()));
  if (a != -1 && a != FLXAge) {
    // The new age is noted before the update, so one change of the file leads to one attempt.
    FLXAge = a;
    if (fUser.FolderDB) {
      fUser.FolderDB->Update();
      fUser.UpdateFolders();
    }
    refreshed = true;
  }
  a = AccountFileAge(FileInHome(GetAccountSortingFileName()));
  if (a != -1 && a != SRBAge) {
    SRBAge = a;
    auto &S = AccountFilesServices();
    // Filters not loaded yet are skipped, since LoadSorting will read the file as it stands by
    // then.
    if (S.FilterStoreLoaded && S.FilterStoreLoaded(fUser) && S.UpdateFilterStore) {
      try {
        S.UpdateFilterStore(fUser);
      } catch (const std::exception &e) {
        // Logged and left: the next change of the file brings another update.
        WriteExLog(u"Records", u"RefreshFilterStore " + fUser.Name(), &e);
      }
      refreshed = true;
    }
  }
  a = AccountFileAge(FileInHome(GetAccountCfnFileName()));
  if (a != -1 && a != CFGAge) {
    CFGAge = a;
    // With false the shared filters are not set up again.
    LoadValues(false);
  }
  return refreshed;
}

// ---- filters

void TAccountFiles::DropEarlySortingFile() {
  const std::u16string srb = FileInHome(GetAccountSortingFileName());
  std::int64_t t = AccountFileAge(srb);
  if (t < 0) return;
  // File ticks (100 ns since 1601) of 1 January and 27 August 2004, UTC.
  constexpr std::int64_t kEpochTicks = 116444736000000000LL;
  // The Unix seconds are scaled by ten million to ticks and moved to the 1601 epoch, so that they
  // compare directly with the file's age.
  constexpr std::int64_t kYearStart = kEpochTicks + 1072915200LL * 10000000LL;
  constexpr std::int64_t kCutOff = kEpochTicks + 1093564800LL * 10000000LL;
  // The range is half open: a file of 26 August 2004 is deleted, while one of 27 August 2004 or of
  // 2003 stays.
  if (t >= kYearStart && t < kCutOff) FileDelete(srb);
}

void TAccountFiles::LoadSorting(bool) {
  auto &S = AccountFilesServices();
  const std::u16string name = fUser.Name();
  StartupTimingLog(u"LoadSortingStart " + name);
  NeedLoadSorting = false;
  // A file deleted here is missing below, which leads to the conversion of the legacy rules unless
  // a filter store is already loaded.
  DropEarlySortingFile();
  StartupTimingLog(u"CheckDate " + name);
  const std::u16string srb = FileInHome(GetAccountSortingFileName());
  if (S.FilterStoreLoaded && S.FilterStoreLoaded(fUser)) {
    try {
      if (S.UpdateFilterStore) S.UpdateFilterStore(fUser);
    } catch (const std::exception &e) {
      // Another process's half-written change is read on the next update; a
      // store that keeps failing shows in the log.
      WriteExLog(u"Records", u"LoadSorting " + name, &e);
    }
    StartupTimingLog(u"fFilterDB.Update " + name);
  } else if (IsExistingFile(srb)) {
    if (S.CreateFilterStore) S.CreateFilterStore(fUser, srb);
    StartupTimingLog(u"fFilterDB_TFilterStorage " + name);
  } else {
    // The order matters: the old rules are read into the account, the new store is created, and
    // only then is there something to convert and a place to put it.
    if (S.LoadLegacyRules) S.LoadLegacyRules(fUser);
    if (S.CreateFilterStore) S.CreateFilterStore(fUser, srb);
    if (S.ConvertRulesToStore) S.ConvertRulesToStore(fUser);
    StartupTimingLog(u"ConvertRules " + name);
  }
  SRBAge = AccountFileAge(srb);
}

// ---- Exchange keys

void TAccountFiles::LoadExchangeIds() {
  std::lock_guard<TPellamCriticalSection> g(fUser.DeleteMessageCS);
  // The first list doubles as the mark of a finished load. Both lists stay, though empty, when the
  // file is missing or unreadable, so a second call does not try again.
  if (ExchangeRecordKeys) return;
  auto make = [] {
    auto L = std::make_unique<TAnsiStringList>();
    // Keys that differ only in case stay apart. Duplicates are dropped by a list of this kind only
    // while it is sorted, so the next two settings belong together.
    L->SetCaseSensitive(true);
    L->SetDuplicates(dupIgnore);
    L->SetSorted(true);
    return L;
  };
  ExchangeRecordKeys = make();
  ExchangeSearchKeys = make();
  const std::u16string xid = FileInHome(GetAccountXidFileName());
  if (!IsExistingFile(xid)) return;
  TMemoryStream ms;
  try {
    if (!LoadStoreFileToStream(xid, ms)) return;
  } catch (const std::exception &e) {
    WriteExLog(u"Records", u"LoadExchangeIds", &e);
    return;
  }
  const auto *p = reinterpret_cast<const std::uint8_t *>(ms.Memory());
  const std::size_t size = static_cast<std::size_t>(ms.GetSize());
  std::size_t pos = 0;
  if (size < 4) return;
  // The file starts with a 32-bit count, lowest byte first: the bytes 2, 0, 0, 0 mean 2. The top
  // byte is widened before the shift, because 0x80 moved by 24 bits would not fit a signed int.
  std::uint32_t count = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  pos = 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each step forward is checked before it is taken, so pos never passes size and the
    // subtraction cannot wrap. A file that ends early keeps the records read so far, whatever its
    // count says.
    if (size - pos < 3) break;
    std::uint8_t kind = p[pos];
    // A record is a kind byte, a 16-bit length with the low byte first, and the key. The bytes 0,
    // 3, 0 announce a record key of 3 bytes, and pos moves by 6 in all.
    std::size_t len = p[pos + 1] | (p[pos + 2] << 8);
    pos += 3;
    if (size - pos < len) break;
    std::string key(reinterpret_cast<const char *>(p + pos), len);
    pos += len;
    // A record of another kind is passed over; pos already stands at the next one.
    if (kind == 0) ExchangeRecordKeys->Add(key);
    else if (kind == 1) ExchangeSearchKeys->Add(key);
  }
}

void TAccountFiles::StoreExchangeIds() {
  std::lock_guard<TPellamCriticalSection> g(fUser.DeleteMessageCS);
  if (!NewExchangeIds) return;
  // Cleared before the write: a save that fails is logged and not tried again until new
  // identifiers set the flag.
  NewExchangeIds = false;
  // Four bytes are held free for the count, which is known only after the lists have been gone
  // through, as keys that are too long are left out.
  std::string out(4, '\0');
  std::uint32_t count = 0;
  auto put = [&](TAnsiStringList *L, std::uint8_t Kind) {
    if (!L) return;
    for (int i = 0; i < L->Count(); ++i) {
      std::string k = L->Strings(i);
      if (k.size() > 0xFFFF) continue;  // the record's length field has 16 bits
      out += static_cast<char>(Kind);
      out += static_cast<char>(k.size() & 0xFF);
      out += static_cast<char>(k.size() >> 8);
      out += k;
      ++count;
    }
  };
  put(ExchangeRecordKeys.get(), 0);
  put(ExchangeSearchKeys.get(), 1);
  // The low byte goes first, as LoadExchangeIds expects: a count of 258 gives 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(count >> (8 * i));
  try {
    TMemoryStream ms(out);
    SaveStreamToStoreFile(FileInHome(GetAccountXidFileName()), ms);
  } catch (const std::exception &e) {
    WriteExLog(u"Records", u"StoreExchangeIds", &e);
  }
}

// ---- address book

void TAccountFiles::ABLoaded() {
  // The pointer refers into fAddressBooks and is reset before the list is emptied.
  DefAddrBook = nullptr;
  fAddressBooks.clear();
  const auto &hook = AccountFilesServices().AddressBooks;
  if (!hook || !hook(fAddressBooks)) return;
  std::u16string uid = fUser.GetWStr(33105);
  if (!uid.empty()) {
    for (const auto &B : fAddressBooks)
      if (CompareTextW(B.UID, uid) == 0) {
        DefAddrBook = &B;
        return;
      }
    // A stored identifier decides alone: when no book carries it there is no default, and the name
    // is not tried.
    return;
  }
  std::u16string name = fUser.GetWStr(33093);
  if (name.empty()) return;
  std::vector<const TAddressBookInfo *> named;
  for (const auto &B : fAddressBooks)
    if (CompareTextW(B.Name, name) == 0) named.push_back(&B);
  // A single book of that name is taken as it is. Several are told apart by the canonical path of
  // their file, and no match leaves the default empty.
  if (named.size() == 1) {
    DefAddrBook = named[0];
    return;
  }
  const std::string file = CanonicalPath(fUser.GetWStr(33092));
  for (const auto *B : named) {
    std::string f = CanonicalPath(B->FileName);
    if (!f.empty() && f == file) {
      DefAddrBook = B;
      return;
    }
  }
}

// ---- moving and deleting

bool TAccountFiles::MoveToNewDir(const std::u16string &ANewDir) {
  const std::u16string oldDir = HomeDir();
  const std::u16string newDir = WithoutTrailingSlash(ANewDir);
  const std::u16string oldAttach = AttachDir();
  // True when the settings name an attachment directory. Its files are then copied and the
  // directory stays; the default directory's files are moved, and the directory is removed.
  const bool ownAttach = !Settings().GetAttDir().empty();
  // An empty target, or the same directory spelled differently, is no move and counts as success.
  if (newDir.empty() || CanonicalPath(newDir) == CanonicalPath(oldDir)) return true;
  ForceDirectoriesLogged(newDir);
  if (fUser.Folders && AccountFilesServices().MovePhysicallyNested)
    for (int i = 0; i < fUser.Folders->Count(); ++i)
      if (TMailFolder *F = fUser.Folders->GetSubfolder(i)) AccountFilesServices().MovePhysicallyNested(F, newDir);
  bool shown = false;
  auto names = GetCoreFileNames();
  for (int i = 0; i < names->Count(); ++i) {
    const std::u16string from = oldDir + names->Strings(i), to = newDir + names->Strings(i);
    // Only the account's own regular files move; a link is never followed.
    if (!IsRegularFile(from)) continue;
    if (MoveFileExDyn(from, to, MOVEFILE_COPY_ALLOWED)) continue;
    // Read straight after the failed move, before another call can change errno.
    int err = errno;
    // A file that has vanished meanwhile is no error. Only the first failure is shown, and the
    // loop goes on with the other files.
    if (err == ENOENT || shown) continue;
    shown = true;
    std::u16string text = FormatW(u"Error moving file \"%s\" to \"%s\".\r\n\r\n%s", {from, to, ErrorText(err)});
    if (AccountFilesServices().ShowError) AccountFilesServices().ShowError(text);
  }
  if (IsStoreEncrypted()) {
    MoveDirectoryFiles(WithoutTrailingSlash(oldAttach), GetAttachDir(newDir), ownAttach);
    // With the setting empty AttachDir answers "Attach" below the home directory, which is where
    // the files went once the home is newDir.
    Settings().SetAttDir(u"");
    if (!ownAttach) DirRemove(WithoutTrailingSlash(oldAttach));
  }
  // The old directory goes only when it is the account's own, now empty, directory.
  if (!fUser.IsRoot() && IsRealDir(oldDir) && CanonicalPath(oldDir) != CanonicalPath(WorkingDir())) DirRemove(oldDir);
  return true;
}

void TAccountFiles::DelHomeDir() {
  const std::u16string home = HomeDir();
  // The rest of the method deletes, so the directory has to pass first. The root account's home is
  // the working directory itself, and a link or a path outside is logged and left alone.
  if (fUser.IsRoot() || !IsOwnDirInsideWorkDir(home, WorkingDir())) {
    WriteExLog(u"Records", u"DelHomeDir: not an account directory inside the working directory: " + home);
    return;
  }
  auto names = GetCoreFileNames();
  const std::u16string ews = home + u"/EWS";
  // lstat spares only the last part of a path and follows links before it, so EWS itself has to be
  // a real directory before names below it are deleted.
  const bool hasEws = IsRealDir(ews);
  for (int i = 0; i < names->Count(); ++i) {
    // unlink removes a link itself, never what it points to.
    struct stat st;
    if (LStat(home + names->Strings(i), st) && !S_ISDIR(st.st_mode)) FileDelete(home + names->Strings(i));
    if (hasEws && LStat(ews + names->Strings(i), st) && !S_ISDIR(st.st_mode)) FileDelete(ews + names->Strings(i));
  }
  // The handler is called while the directory still exists.
  if (fUser.ProtocolHandler()) fUser.ProtocolHandler()->CleanHomeDir(home);
  DirRemove(home);
}

// ---- start-up load

void TAccountFiles::LoadSettings(bool DoSync) {
  // The defaults come first: values read from the file go over them, and in an account without a
  // file LoadValues stores them with the rest.
  SetDefaultTemplates(false);
  LoadValues(DoSync);
  StartupTimingLog(u"LoadValues " + fUser.Name());
  // False whatever DoSync says: at start-up the lists are taken from their files and not merged.
  LoadMsgData(false);
  StartupTimingLog(u"LoadMsgData " + fUser.Name());
  LoadTemplates(DoSync);
  StartupTimingLog(u"LoadTemplates " + fUser.Name());
  LoadFolders(DoSync);
  StartupTimingLog(u"LoadFolders " + fUser.Name());
  // The handler works on the folder tree, so it is called after LoadFolders.
  if (fUser.EnsureProtocolHandler() && fUser.ProtocolHandler()) fUser.ProtocolHandler()->AdjustFolders();
  // The stores load their files themselves.
  variables = CreateDCStorage<TDCVariableContainer>(FileInHome(GetAccountVarFileName()));
  UserLists = CreateDCStorage<TDCListsContainer>(FileInHome(GetAccountLstFileName()));
}
