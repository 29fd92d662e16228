// The derived values and small services of an account (TUser) and the
// process-wide services of model/account_services.h.

#include "model/account_services.h"

#include "foundation/hook_tables.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "config/security_settings.h"
#include "config/store_files.h"
#include "crypto/random_gen.h"
#include "foundation/files_paths.h"
#include "foundation/log_events.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/sys_errors.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_dialogs.h"
#include "model/account_settings.h"
#include "model/event_sounds.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "model/model_startup.h"
#include "msgformat/encoded_words.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/utf.h"

namespace {

// Folder values of the folder's own sender settings.
constexpr std::int32_t kFldFromAddr = 214, kFldFromName = 215, kFldOrg = 225, kFldReplyAddr = 228,
                       kFldReplyName = 229;

// Atomic, so IncStoredMsgCounter and StoredMsgCounter can run on different threads without a lock.
std::atomic<std::int32_t> gStoredMsgCounter{0};

// Read or replace the pointer only while holding AVCheckerLock. Being a local static, it is built
// on first use and does not depend on the initialisation order of other source files.
std::shared_ptr<TAntiVirusChecker> &AVChecker() {
  static std::shared_ptr<TAntiVirusChecker> checker;
  return checker;
}

std::mutex &AVCheckerLock() {
  static std::mutex m;
  return m;
}

// One lock for the whole process: AddDeletedFolder takes it whichever account's list it extends.
TPellamCriticalSection &DeletedFoldersLock() {
  static TPellamCriticalSection cs(u"DeletedFolders");
  return cs;
}

// SeedFile keeps the path that was in force when the generator was made, so FreeSharedRandom
// writes the seed back to that path even if the setting has changed since.
struct TSharedRandom {
  std::unique_ptr<TMD5Random> Gen;
  std::u16string SeedFile;
};
TSharedRandom &Shared() {
  static TSharedRandom s;
  return s;
}

// Overwrites the characters before clearing, because clear() alone leaves them in the buffer.
// OPENSSL_cleanse is used since a plain memset on memory about to be dropped may be optimised
// away.
void Wipe(std::u16string &S) {
  if (!S.empty()) OPENSSL_cleanse(S.data(), S.size() * sizeof(char16_t));
  S.clear();
}

// Equal texts, compared through their SHA-256 digests in constant time.
bool SecretsEqual(const std::u16string &A, const std::u16string &B) {
  unsigned char da[EVP_MAX_MD_SIZE], db[EVP_MAX_MD_SIZE];
  unsigned int la = 0, lb = 0;
  if (!EVP_Digest(A.data(), A.size() * sizeof(char16_t), da, &la, EVP_sha256(), nullptr) ||
      !EVP_Digest(B.data(), B.size() * sizeof(char16_t), db, &lb, EVP_sha256(), nullptr) || la != lb)
    return false;
  // Both digests are 32 bytes whatever the length of the texts, and the comparison time does not
  // depend on where they first differ.
  const bool same = CRYPTO_memcmp(da, db, la) == 0;
  OPENSSL_cleanse(da, sizeof da);
  OPENSSL_cleanse(db, sizeof db);
  return same;
}

bool IsDirectory(const std::u16string &Path) {
  struct stat st {};
  return ::stat(Utf16ToUtf8(Path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::u16string WithSlash(std::u16string D) {
  // An empty path stays empty; adding the slash would turn it into the file system root.
  if (!D.empty() && D.back() != u'/') D += u'/';
  return D;
}

// The last part of a path (both separators), or empty when it is no plain file name.
std::u16string SingleFileName(const std::u16string &Path) {
  // Both kinds of separator count, so C:\mail\a.txt gives a.txt. A path ending in a separator, the
  // names . and .., and names with control characters all give an empty result.
  const std::size_t p = Path.find_last_of(u"/\\");
  std::u16string name = p == std::u16string::npos ? Path : Path.substr(p + 1);
  if (name.empty() || name == u"." || name == u"..") return std::u16string();
  for (char16_t c : name)
    if (c < 0x20) return std::u16string();
  return name;
}

bool IsExistingRegularFile(const std::u16string &Path) {
  struct stat st {};
  return ::stat(Utf16ToUtf8(Path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Three-way sender values: the folder's own, its account's, this account's.
std::u16string Pick(TMailFolder *F, std::int32_t FolderId, TUser &Me,
                    std::u16string (TAccountSettings::*Get)()) {
  // The first value that isn't empty wins. The folder's account is asked before this one because F
  // may belong to another account; F and F->User may both be null.
  std::u16string v;
  if (F) {
    v = F->TDataContainer::GetWStr(FolderId);
    if (v.empty() && F->User) v = (TAccountSettings(*F->User).*Get)();
  }
  if (v.empty()) v = (TAccountSettings(Me).*Get)();
  return TrimW(v);
}

// The constructor of this global object runs during static initialisation and fills the hooks
// without an explicit call.
struct TInstallAccountHooks {
  TInstallAccountHooks() { InstallAccountServiceHooks(); }
} gInstallAccountHooks;

}  // namespace

// ---- Process-wide services

void InstallAccountServiceHooks() {
  // Plain assignments, so calling the function again just sets the same hooks once more.
  AccountFilesServices().IsLocked = [](TUser &U) { return U.IsLocked(); };
  AccountFilesServices().DirExpanded = [](TUser &U) { return U.DirExpanded(); };
  auto &startup = ModelStartupServices();
  startup.Unlock = [](TUser &U) { U.Unlock(); };
  startup.FreeSharedRandom = [] { FreeSharedRandom(); };
  startup.StopImportantSound = [] { StopImportantSound(); };
  // The shared generator's seed file is the one the S/MIME settings name.
  AccountServicesHooks().SMIMERandSeedFile = [] { return SMIMESettings().RandSeed; };
}

void PostAccountLogEvent(TUser *U, const TAccountLogEvent &E) {
  std::unique_ptr<TLogArgument> chain;
  // Built from the last argument to the first, because each node owns the one after it. For the
  // arguments a and b, b is made first and a then takes it over, which leaves a at the head.
  for (auto it = E.Args.rbegin(); it != E.Args.rend(); ++it)
    chain = std::make_unique<TLogArgString>(0, *it, std::move(chain));
  PostLogEvent(U, nullptr, E.Type, std::move(chain), E.Id, E.Category);
}

PL_HOOK_TABLE(TAccountServicesHooks, AccountServicesHooks)

void SetAntiVirusChecker(std::shared_ptr<TAntiVirusChecker> Checker) {
  std::lock_guard<std::mutex> g(AVCheckerLock());
  AVChecker() = std::move(Checker);
}

namespace {
// Returns a shared reference taken under the lock. A check in progress keeps its checker alive
// even if SetAntiVirusChecker replaces it meanwhile, and the lock is not held during the check
// itself.
std::shared_ptr<TAntiVirusChecker> InstalledAVChecker() {
  std::lock_guard<std::mutex> g(AVCheckerLock());
  return AVChecker();
}
}  // namespace

// Without a checker the answer is kAVNoChecker, which ReportAVResult lets through as passed.
// AVCheckFile and AVCheckJoinedMessage answer the same way.
int AVCheckMessageStream(TStream &S, std::u16string &Report) {
  auto c = InstalledAVChecker();
  return c ? c->CheckStream(S, Report) : kAVNoChecker;
}

int AVCheckFile(const std::u16string &FileName, std::u16string &Report) {
  auto c = InstalledAVChecker();
  return c ? c->CheckFile(FileName, Report) : kAVNoChecker;
}

int AVCheckJoinedMessage(TStream &S, TStream &Cleaned, std::u16string &Report) {
  auto c = InstalledAVChecker();
  return c ? c->CheckJoinedMessage(S, Cleaned, Report) : kAVNoChecker;
}

TAVFolderCheck AVCheckFolder(TMailFolder *Folder,
                             const std::function<bool(std::int32_t Done, std::int32_t Total)> &Progress) {
  TAVFolderCheck R;
  auto c = InstalledAVChecker();
  // A checker that does not handle stored messages counts as none, and the folder is not even
  // opened.
  if (!c || !c->ChecksStoredMessages()) {
    R.NoChecker = true;
    return R;
  }
  TFolderSession s(Folder, TSessionKind::Read);
  if (!s) {
    R.Unreadable = true;
    return R;
  }
  const std::int32_t total = s->Count();
  for (std::int32_t i = 0; i < total; ++i) {
    // Progress may be empty. It is called before each message with the number already passed, and
    // returning false stops the run but keeps the findings made so far.
    if (Progress && !Progress(i, total)) {
      R.Cancelled = true;
      break;
    }
    // Messages marked as deleted appear in neither Checked nor Errors, so Checked can be lower
    // than the folder's message count.
    if (s->GetMsgFlags(i) & mmflag::Deleted) continue;
    TStoredMessageRead m;
    if (!s->ReadMessage(i, m) || !m.Stream) {
      ++R.Errors;
      continue;
    }
    std::u16string report;
    int r;
    try {
      // Reading may have left the position elsewhere, and the check has to see the message from
      // its first byte.
      m.Stream->SetPosition(0);
      r = c->CheckStoredMessage(*m.Stream, report);
    } catch (const std::exception &e) {
      // One message that throws is logged and counted as an error; the rest of the folder is still
      // checked.
      WriteExLog(u"AntiVirus", u"AVCheckFolder", &e);
      ++R.Errors;
      continue;
    }
    // The checker can also drop out in the middle of a run. AVFolderCheckReport tests NoChecker
    // first, so its text then replaces the counts gathered so far.
    if (r == kAVNoChecker) {
      R.NoChecker = true;
      break;
    }
    // A negative result raises both Checked and Errors, whereas an unreadable message or an
    // exception raises only Errors. Of ten messages with one unreadable and one negative result,
    // Checked is 9 and Errors is 2.
    ++R.Checked;
    if (r < 0) {
      ++R.Errors;
    } else if (r > 0) {
      TAVFolderFinding f;
      f.Index = i;
      f.Result = r;
      f.Report = report;
      // The header only adds subject and sender; a finding without a readable header is still
      // recorded, with those fields empty.
      if (TMailMessagePtr h{s->GetMsgHeader(i)}) {
        f.Subject = h->SubjW();
        f.From = h->FromName();
        if (f.From.empty()) f.From = h->FromAddrW();
      }
      R.Found.push_back(std::move(f));
    }
  }
  // Reports the full count at the end so that a display can finish; the return value no longer
  // matters here.
  if (Progress && !R.Cancelled) Progress(total, total);
  return R;
}

std::u16string AVFolderCheckReport(const TAVFolderCheck &Check, const std::u16string &FolderName) {
  if (Check.NoChecker) return GetLngString(5613);
  if (Check.Unreadable) return FormatW(GetLngString(5619), {FolderName});
  std::u16string text;
  if (Check.Found.empty()) {
    text = FormatW(GetLngString(5615), {FolderName, Check.Checked});
  } else {
    text = FormatW(GetLngString(5616), {FolderName, Check.Checked, static_cast<std::int32_t>(Check.Found.size())});
    for (const TAVFolderFinding &f : Check.Found) {
      // A report of several lines stays on the finding's line.
      std::u16string report = TrimW(f.Report);
      for (char16_t &c : report)
        if (c == u'\r' || c == u'\n') c = u' ';
      text += u"\r\n" + FormatW(GetLngString(5617), {f.Subject, f.From, report});
    }
  }
  // The lines about errors and cancelling follow either outcome, so a folder without findings
  // still shows that its check was incomplete.
  if (Check.Errors > 0) text += u"\r\n" + FormatW(GetLngString(5618), {Check.Errors});
  if (Check.Cancelled) text += u"\r\n" + GetLngString(5620);
  return text;
}

void IncStoredMsgCounter(std::int32_t Count) { gStoredMsgCounter.fetch_add(Count); }
std::int32_t StoredMsgCounter() { return gStoredMsgCounter.load(); }

// Makes the generator on first use and feeds it the seed file if that is a regular file. The
// caller does not own the result, and the pointer is invalid after FreeSharedRandom.
TObject *SharedRandom() {
  auto &s = Shared();
  if (!s.Gen) {
    s.Gen = std::make_unique<TMD5Random>();
    s.SeedFile = AccountServicesHooks().SMIMERandSeedFile();
    if (s.Gen->SeedSupported() && !s.SeedFile.empty() && IsExistingRegularFile(s.SeedFile))
      s.Gen->LoadFileW(s.SeedFile, -1);
  }
  return s.Gen.get();
}

bool SharedRandomBytes(void *Buffer, std::size_t Count) {
  return static_cast<TMD5Random *>(SharedRandom())->RandBytes(Buffer, Count);
}

// Limits of 0 and 1 both give 0, which also avoids a division by zero below.
std::uint32_t RandomBelow(std::uint32_t Below) {
  if (Below <= 1) return 0;
  // Rejection sampling keeps the numbers uniform.
  const std::uint32_t limit = UINT32_MAX - UINT32_MAX % Below;
  for (;;) {
    std::uint32_t v = 0;
    if (!SystemRandBytes(&v, sizeof v)) throw Exception(u"The system random generator failed");
    if (v < limit) return v % Below;
  }
}

void FreeSharedRandom() {
  auto &s = Shared();
  // If nobody asked for the generator, it is not created just to be saved.
  if (!s.Gen) return;
  try {
    if (s.Gen->SeedSupported() && !s.SeedFile.empty()) s.Gen->WriteFileW(s.SeedFile);
  } catch (const std::exception &e) {
    // A failed write is only logged, and the generator is released below in any case. A later
    // SharedRandom call would build a new one.
    WriteExLog(u"Records", u"FreeSharedRandom", &e);
  }
  s.Gen.reset();
  s.SeedFile.clear();
}

// True means that the message may pass: code 0 or no checker. Negative codes are errors of the
// check and positive ones are findings; both return false and are logged even without verbose
// logging. U may be null, which counts as not verbose.
bool ReportAVResult(TUser *U, const std::u16string &Report, int Code, std::unique_ptr<TAccountLogEvent> Pending,
                    bool Show, HWND Owner) {
  const bool verbose = U && TAccountSettings(*U).GetVerboseLog();
  auto post = [U](int Id, int Type, std::vector<std::u16string> Args) {
    TAccountLogEvent E;
    E.Id = Id;
    E.Type = Type;
    E.Category = 5;
    E.Args = std::move(Args);
    AccountServicesHooks().PostLogEvent(U, E);
  };
  // The pending event goes out before the result so that the log keeps their order. Without
  // verbose logging it is dropped.
  if (verbose && Pending) {
    Pending->Category = 5;
    AccountServicesHooks().PostLogEvent(U, *Pending);
  }
  Pending.reset();
  if (Code == 0) {
    if (verbose) post(81, 4, {});
    return true;
  }
  // Tested ahead of the sign of Code, so a missing checker is treated neither as an error nor as a
  // finding.
  if (Code == kAVNoChecker) {
    if (verbose) post(121, 2, {});
    return true;
  }
  if (Code < 0) {
    post(79, 1, {FormatW(u"%d", {Code})});
    if (Show) ErrorBox(GetLngString(1714), Owner);
    return false;
  }
  QueueEventSound(U, u"ActionVirusFound", kSoundSync);
  post(70, 1, {Report});
  if (Show) ErrorBox(FormatW(GetLngString(2575), {Report}), Owner);
  return false;
}

// Only the bare file name is searched for, in the attachment folders of the accounts. If nothing
// is found, FileName keeps its old value.
void FindLostAttachInAccounts(TUser *Sender, std::u16string &FileName) {
  const std::u16string name = SingleFileName(FileName);
  if (name.empty()) return;
  auto tryIn = [&](TUser *U) {
    if (!U || U->IsRoot()) return false;
    const std::u16string candidate = WithSlash(AccountFiles(*U).AttachDir()) + name;
    if (!IsExistingRegularFile(candidate)) return false;
    FileName = candidate;
    return true;
  };
  // The sender's own folder has precedence. After it the accounts are tried in list order, and the
  // first hit wins when several hold a file of that name.
  if (tryIn(Sender)) return;
  for (TUser *U : UsersList())
    if (U != Sender && tryIn(U)) return;
}

// ---- Addresses and names

std::u16string TUser::GetFrom(TMailFolder *F, std::u16string &AName, std::u16string &AAddr) {
  // Name and address are picked separately: a folder that sets only a name shows it beside its
  // account's address. Without an address the result is empty, but AName may still be filled.
  AName = Pick(F, kFldFromName, *this, &TAccountSettings::GetFromName);
  AAddr = Pick(F, kFldFromAddr, *this, &TAccountSettings::GetFromAddr);
  return AAddr.empty() ? std::u16string() : FormatNameAddr(AName, AAddr);
}

std::u16string TUser::GetReplyTo(TMailFolder *F, std::u16string &AName, std::u16string &AAddr) {
  AName = Pick(F, kFldReplyName, *this, &TAccountSettings::GetReplyName);
  AAddr = Pick(F, kFldReplyAddr, *this, &TAccountSettings::GetReplyAddr);
  return AAddr.empty() ? std::u16string() : FormatNameAddr(AName, AAddr);
}

// Same order of sources as Pick, but the text is returned untrimmed.
std::u16string TUser::GetFolderOrg(TMailFolder *F) {
  std::u16string v;
  if (F) {
    v = F->TDataContainer::GetWStr(kFldOrg);
    if (v.empty() && F->User) v = TAccountSettings(*F->User).GetOrg();
  }
  if (v.empty()) v = TAccountSettings(*this).GetOrg();
  return v;
}

std::string TUser::FromAddrA() {
  std::string a;
  EncodeIDNAddress(TAccountSettings(*this).GetFromAddr(), true, a);
  return a;
}

// ---- Account directory

std::u16string TUser::DirRelative() {
  // The stored form with macros takes precedence; otherwise it is derived from the expanded path.
  if (!fxDirRelative.empty()) return fxDirRelative;
  if (!fxDir.empty()) return CollapsePathMacros(fxDir);
  return std::u16string();
}

void TUser::SetDirRelative(const std::u16string &V) {
  fxDirRelative = V;
  fxDir = ExpandPathMacros(V);
}

// Expanded anew on each call, so it follows the current macro values, while fxDir keeps the
// expansion made in SetDirRelative.
std::u16string TUser::DirExpanded() { return ExpandPathMacros(DirRelative()); }

void TUser::SetExpanded(bool V) {
  fExpanded = V;
  if (Folders) Folders->SetBool(fldv::Expanded, V);
}

void TUser::RescanAllFolders() {
  std::vector<TMailFolder *> all;
  std::function<void(TMailFolder *, int)> walk = [&](TMailFolder *F, int Depth) {
    // The depth limit ends the recursion even if the folder tree were damaged and contained a
    // loop.
    if (!F || Depth > 1000) return;
    if (F != Folders) all.push_back(F);
    for (int i = 0; i < F->Count(); ++i) walk(F->GetSubfolder(i), Depth + 1);
  };
  walk(Folders, 0);
  // The folders are collected first and handed over in one action. The invisible top folder is not
  // among them, and an account without folders starts no action.
  if (!all.empty()) FolderStore().RunFolderAction("scan", all);
}

bool TUser::AcceptForeignFolders() {
  if (IsStoreEncrypted()) return false;
  const TUserProtocolType pt = ProtocolType();
  return pt != uptIMAP && pt != uptNNTP && pt != uptRSS;
}

// ---- Deletion

std::int32_t TUser::GetDeleteMode(bool Alternative) {
  TAccountSettings S(*this);
  return Alternative ? S.Get_AltDelMode() : S.Get_DelMode();
}

// Mode 0 goes with Trash and mode 2 with the chosen deletion folder. Other modes start without a
// folder, and GetDMValidity then corrects the pair.
std::int32_t TUser::GetDeleteModeEx(bool Alternative, TMailFolder *&AFolder) {
  const std::int32_t mode = GetDeleteMode(Alternative);
  AFolder = nullptr;
  if (mode == 0) AFolder = Trash;
  else if (mode == 2) AFolder = Alternative ? AltDelFolder : DelFolder;
  return GetDMValidity(mode, AFolder);
}

// Falls back step by step: mode 2 without a folder becomes mode 0 with Trash. If Trash is missing
// too, the root account, or an IMAP account with Get_ImapTrash off, gets a new one; other accounts
// end in mode 1.
std::int32_t TUser::GetDMValidity(std::int32_t Mode, TMailFolder *&AFolder) {
  if (Mode == 2 && !AFolder) {
    Mode = 0;
    AFolder = Trash;
  }
  if (Mode == 0 && !AFolder) {
    const bool imapWithoutServerTrash = ProtocolType() == uptIMAP && !TAccountSettings(*this).Get_ImapTrash();
    if (IsRoot() || imapWithoutServerTrash) {
      // CreateRootFolder refreshes the references and asks the new folder for a scan.
      TMailFolder *F = CreateRootFolder(u"Trash", 0);
      if (F) Trash = F;
      AFolder = F;
    }
  }
  // Whatever the mode was, no folder means mode 1, so a caller that gets another mode also has a
  // folder to move to.
  if (!AFolder) Mode = 1;
  return Mode;
}

// AFolder doubles as a cache: the path is looked up only while it is null, and a folder found is
// left there for the next call.
std::u16string TUser::GetF(TMailFolder *&AFolder, const std::u16string &APath) {
  if (!AFolder) AFolder = FindFolder(APath);
  return AFolder ? GetFolderNameSearchable(AFolder) : std::u16string();
}

void TUser::AddDeletedFolder(TMailFolder *F) {
  if (!F) return;
  // Accepts only folders of this account, judged by storage when there is a folder database and by
  // owner otherwise.
  if (FolderDB ? F->Storage != FolderDB.get() : F->User != this) return;
  std::lock_guard<TPellamCriticalSection> g(DeletedFoldersLock());
  fDeletedFolders.push_back(F);
  F->SetIsDeleted(true);
}

void TUser::AddDelMessage(const std::string &Id) {
  std::lock_guard<TPellamCriticalSection> g(DeleteMessageCS);
  try {
    if (Id.empty()) return;
    auto &list = AccountFiles(*this).DelMsgs;
    // HasDelMessage can search quickly only in a sorted, case-sensitive list, and ignoring
    // duplicates makes a repeated identifier harmless. Sorting is switched on last so that it
    // already uses the case-sensitive order.
    if (!list.Sorted() || !list.CaseSensitive() || list.Duplicates() != dupIgnore) {
      list.SetDuplicates(dupIgnore);
      list.SetCaseSensitive(true);
      list.SetSorted(true);
    }
    list.Add(Id);
    SetChanges(uchMsg, true);
  } catch (const std::exception &e) {
    WriteExLog(u"Records", u"7", &e);
  }
}

bool TUser::HasDelMessage(const std::string &Id) {
  std::lock_guard<TPellamCriticalSection> g(DeleteMessageCS);
  try {
    auto &list = AccountFiles(*this).DelMsgs;
    // Find relies on the sort order; a list not yet put in order by AddDelMessage is scanned from
    // start to end with exact comparison.
    if (list.Sorted() && list.CaseSensitive()) {
      int i = 0;
      return list.Find(Id, i);
    }
    for (int i = 0; i < list.Count(); ++i)
      if (list.Strings(i) == Id) return true;
    return false;
  } catch (const std::exception &e) {
    WriteExLog(u"Records", u"10", &e);
    return false;
  }
}

// ---- Counters

std::int32_t TUser::GetMessageCounter(int Idx) {
  if (Idx < 0 || Idx > 6) return 0;
  std::lock_guard<TPellamCriticalSection> g(CounterCS);
  return fMessageCounters[Idx];
}

void TUser::SetMessageCounter(int Idx, std::int32_t V, bool Quiet) {
  if (Idx < 0 || Idx > 6) return;
  bool changed;
  {
    // The lock ends with this block, before OnChange runs, so a handler can read the counters
    // without meeting a lock still held by this call.
    std::lock_guard<TPellamCriticalSection> g(CounterCS);
    changed = fMessageCounters[Idx] != V;
    fMessageCounters[Idx] = V;
  }
  if (changed && !Quiet && OnChange) OnChange(this);
}

void TUser::AddToMessageCounter(int Idx, std::int32_t Delta, bool Quiet) {
  if (Delta == 0 || Idx < 0 || Idx > 6) return;
  {
    std::lock_guard<TPellamCriticalSection> g(CounterCS);
    // Adding under one lock keeps changes from several threads; reading the counter and then
    // setting it could lose one of them.
    fMessageCounters[Idx] += Delta;
  }
  if (!Quiet && OnChange) OnChange(this);
}

// ---- Access password

bool TUser::OKPassword() {
  if (IsLocked()) return false;
  if (!IsStoreEncrypted()) return true;
  // An encrypted store is open without a prompt only if its password is empty. The answer is kept,
  // so later calls do not read the password again until SetOKPassword or SetCurGuiPsw sets a new
  // state.
  if (!fCurGuiPswChecked) {
    std::u16string psw = TAccountSettings(*this).GetGuiPassword();
    fCurGuiPswOpen = psw.empty();
    Wipe(psw);
    fCurGuiPswChecked = true;
  }
  return fCurGuiPswOpen;
}

void TUser::SetOKPassword(bool V) {
  fCurGuiPswChecked = true;
  fCurGuiPswOpen = V;
}

bool TUser::SetCurGuiPsw(const std::u16string &Psw) {
  std::u16string psw = TAccountSettings(*this).GetGuiPassword();
  // A wrong password also closes an account that was open before.
  fCurGuiPswOpen = SecretsEqual(Psw, psw);
  Wipe(psw);
  fCurGuiPswChecked = true;
  return fCurGuiPswOpen;
}

bool TUser::OKCheck() {
  if (BackupInProgress) return false;
  // Get_CheckLocked allows the check without the password, but not for an account that IsLocked
  // reports as locked.
  return OKPassword() || (TAccountSettings(*this).Get_CheckLocked() && !IsLocked());
}

bool TUser::CheckSinglePassword(std::uintptr_t Owner, bool Repeat) {
  if (OKPassword()) return true;
  HWND owner = Owner;
  // Without an owner, the prompt attaches to the active form, or else to the main window.
  if (!owner) owner = AccountServicesHooks().ActiveForm();
  if (!owner) owner = AccountServicesHooks().MainWindow();
  const std::u16string caption = GetLngString(2475);
  const std::u16string prompt = FormatW(GetLngString(2476), {Name()});
  for (;;) {
    std::u16string typed;
    if (!QueryPassword(caption, prompt, typed, 255, 0, owner)) {
      Wipe(typed);
      return false;
    }
    std::u16string psw = TAccountSettings(*this).GetGuiPassword();
    const bool ok = SecretsEqual(typed, psw);
    Wipe(psw);
    Wipe(typed);
    // The right password answers this call only; fCurGuiPswOpen is left as it was. With Repeat,
    // the prompt returns until the entry is right or the user cancels.
    if (ok) return true;
    if (!Repeat) return false;
  }
}

bool TUser::Lock() {
  if (fIsLocked) return false;
  // The lock is already held here, so a second call succeeds without opening the file again.
  if (fLockFd >= 0) return true;
  const std::string dir = Utf16ToUtf8(AccountFiles(*this).HomeDir());
  const std::string path = dir + "/ACCOUNT.LCK";
  // O_CLOEXEC matters for the lock: a descriptor inherited by a started program would keep the
  // flock held after Unlock. O_NOFOLLOW refuses a symbolic link in place of the lock file.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // A missing home directory is created, and the open is tried once more.
  if (fd < 0 && errno == ENOENT && ForceDirectoriesLogged(Utf8ToUtf16(dir)))
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    fLockErrorCode = errno;
    return false;
  }
  // Exclusive and without waiting: another process holding it means the account is in use.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved before close(), which may overwrite it; LockErrorText reads this value later.
    fLockErrorCode = errno;
    ::close(fd);
    return false;
  }
  // The descriptor stays open for as long as the account is in use, since the flock lives with it.
  fLockFd = fd;
  fLockErrorCode = 0;
  return true;
}

void TUser::Unlock() {
  if (fLockFd < 0) return;
  ::close(fLockFd);  // closing releases the flock
  fLockFd = -1;
}

std::u16string TUser::LockErrorText() {
  return FormatW(GetLngString(275), {Name()}) + u"\r\n\r\n" + AccountFiles(*this).HomeDir() + u"/ACCOUNT.LCK\r\n" +
         GetWin32ErrorText(static_cast<std::uint32_t>(fLockErrorCode));
}

// ---- Identifier and random generator

std::int64_t TUser::UID() {
  std::int64_t v = GetInt64(accv::UID);
  // Zero means that no identifier has been assigned. The random part lies between 0 and
  // 2147483646, so it sets only bits among the lowest 31 of the time value. The result is stored,
  // and later calls return the same number.
  if (v == 0) {
    v = ModelOrganizerServices().LocalNowFT() | static_cast<std::int64_t>(RandomBelow(2147483647u));
    SetInt64(accv::UID, v);
  }
  return v;
}

TObject *TUser::RandHandle() {
  if (fRandHandle) return fRandHandle.get();
  auto R = std::make_unique<TMD5Random>();
  if (R->SeedSupported()) {
    const std::u16string seed = AccountFiles(*this).SMIMERandSeedFile();
    if (IsExistingRegularFile(seed)) {
      R->LoadFileW(seed, -1);
      // In an encrypted store the seed was written through the store functions, so it is also read
      // back through them and added to the raw bytes. A failure is logged and the generator is
      // still used.
      if (IsStoreEncrypted()) {
        try {
          TMemoryStream m;
          if (LoadStoreFileToStream(seed, m) && m.GetSize() > 0)
            R->RandSeed(m.Memory(), static_cast<std::size_t>(m.GetSize()));
        } catch (const std::exception &e) {
          WriteExLog(u"Records", u"RandHandle", &e);
        }
      }
    }
  }
  unsigned char mix[16];
  // Adds 16 bytes from the shared generator, so an account without a seed file does not start from
  // its own file data alone.
  if (SharedRandomBytes(mix, sizeof mix)) R->RandSeed(mix, sizeof mix);
  OPENSSL_cleanse(mix, sizeof mix);
  fRandHandle = std::move(R);
  return fRandHandle.get();
}

void TUser::SaveRandHandle() {
  if (!fRandHandle) return;
  auto *R = static_cast<TMD5Random *>(fRandHandle.get());
  try {
    // A file view of its own: the account is being destroyed and may have no record any more.
    TAccountFiles files(*this);
    const std::u16string home = files.HomeDir();
    // The seed file is written only into an existing account folder.
    if (IsDirectory(home)) {
      const std::u16string seed = files.SMIMERandSeedFile();
      // Mirrors RandHandle: an encrypted store gets 3000 fresh random bytes through the store
      // writer, any other store the generator's own seed file. The buffer is wiped after writing.
      if (IsStoreEncrypted()) {
        std::string bytes(3000, '\0');
        if (R->RandBytes(bytes.data(), bytes.size())) {
          TMemoryStream m(bytes);
          SaveStreamToStoreFile(seed, m);
        }
        OPENSSL_cleanse(bytes.data(), bytes.size());
      } else {
        R->WriteFileW(seed);
      }
    }
  } catch (const std::exception &e) {
    WriteExLog(u"Records", u"SaveRandHandle", &e);
  }
  // Released even when saving failed; a later RandHandle call would build a new generator.
  fRandHandle.reset();
}

void TUser::FindLostAttach(std::u16string &FileName) { FindLostAttachInAccounts(this, FileName); }
