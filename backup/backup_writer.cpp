/*
 * Writes an archive on a thread of its own: Execute runs WriteArchive, which puts a header and
 * then item after item into a provisional file beside the target, and FinishArchive gives that
 * file its real name once it is whole. Items nest: BeginItem writes a head with a provisional
 * length, the contents follow through PackInto, and EndItem goes back to fill the length in. For
 * updates and synchronisation an earlier archive named in UD is read, its lists going to the
 * folder copying and its attachment entries being compared with the disk. Address books are
 * exported by the window's thread on request. If the run is stopped or fails, fFinished stays
 * false and Execute deletes what the run made, while an unreadable file is counted, reported and
 * left out.
 */
#include "backup/backup_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <set>

#include "addrbook/address_book.h"
#include "backup/archive_blocks.h"
#include "backup/archive_items.h"
#include "backup/archive_protection.h"
#include "backup/backup_leftovers.h"
#include "backup/book_ldif_transfer.h"
#include "backup/settings_payloads.h"
#include "backup/store_file_names.h"
#include "config/other_config_items.h"
#include "config/security_settings.h"
#include "config/settings_services.h"
#include "config/settings_transfer.h"
#include "config/store_files.h"
#include "config/window_layout.h"
#include "foundation/files_paths.h"
#include "foundation/lists.h"
#include "foundation/locks.h"
#include "foundation/sys_errors.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/system_info.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "model/folder_registry.h"
#include "msgbase/base_names.h"
#include "msgbase/folder_sync_copies.h"
#include "platform/utf.h"

PL_HOOK_TABLE(TBackupWriterServices, BackupWriterServices)

namespace {

// The message texts of the writer's own reports.
constexpr int kMsgSyncDataOfFolder = 6700;
constexpr int kMsgFolderNotStored = 6701;

// A steady clock, so that a change of the system time during a run cannot distort the measured
// span. The value has no meaning as a date; Execute uses the difference of two readings.
std::uint64_t NowNs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

std::string U8(const std::u16string &S) { return Utf16ToUtf8(S); }

// Takes either kind of slash as the separator: "a/x.plk" gives "a", and a bare "x.plk" gives ".",
// the current directory.
std::u16string ParentDir(const std::u16string &Path) {
  const std::size_t slash = Path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? std::u16string(u".") : Path.substr(0, slash);
}

// Follows symbolic links, so a link to a regular file counts as one. A path that cannot be
// examined counts as not regular.
bool IsRegularFile(const std::u16string &Path) {
  struct stat st {};
  return ::stat(U8(Path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Does not follow symbolic links, so a link whose target is gone still exists here.
// OpenNewArchiveFile relies on this to treat such a name as taken.
bool PathExists(const std::u16string &Path) {
  struct stat st {};
  return ::lstat(U8(Path).c_str(), &st) == 0;
}

// Empties the directory depth first, because rmdir removes empty directories only. Failures are
// passed over: what cannot be deleted stays, together with the directories above it.
void RemoveTree(const std::string &Dir) {
  if (DIR *d = ::opendir(Dir.c_str())) {
    while (dirent *e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      const std::string p = Dir + "/" + n;
      struct stat st {};
      // lstat reports a link as a link, so one that points to a directory is unlinked here and the
      // directory behind it is not entered.
      if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        RemoveTree(p);
      else
        ::unlink(p.c_str());
    }
    ::closedir(d);
  }
  ::rmdir(Dir.c_str());
}

// The data files of the store's table.
const std::span<const TStoreFileName> kStoreFiles = StoreFileTable();

std::u16string StoreName(const char *Plain) { return StoreFileNameOf(Plain); }

// An account's files, in the archive's order; kept out of a step-2 file
// where marked. The table's other files of an account's home directory
// follow, so that files the store gains later are backed up too.
struct TAccountFileEntry {
  const char *Plain;
  bool NotInStep2;
};
constexpr TAccountFileEntry kRootAccountFiles[] = {
    {"/ACCOUNT.FLB", false}, {"AccOrder.CFG", false}, {"/ACCOUNT.SRX", false}, {"/Account.CFN", false},
    {"/ACCOUNT.QTN", false}, {"/ACCOUNT.QTB", false}, {"/ACCOUNT.SRB", false}};
constexpr TAccountFileEntry kAccountFiles[] = {
    {"/Account.CFN", true},  {"/ACCOUNT.M_D", false},     {"/ACCOUNT.M_R", false}, {"/Protocol.INI", false},
    {"/ACCOUNT.FLB", false}, {"/ACCOUNT.SRX", true},      {"/ACCOUNT.SRB", true},  {"/ACCOUNT.QTN", false},
    {"/ACCOUNT.QTB", false}, {"/ACCOUNT_LOG.TXT", true},  {"/ACCOUNT.VCF", false}, {"/ACCOUNT.PFX", false},
    {"/ACCOUNT.SCE", false}, {"/ACCOUNT.RND", false},     {"/ACCOUNT.IMP", false}, {"/ACCOUNT.HIS", false},
    {"/ACCOUNT.XID", false}};
// Files of a home directory that no backup holds: the folder tree's file
// while it is rewritten.
constexpr const char *kNeverStored[] = {"/ACCOUNT.~FLB"};
// Logs, which a step-2 file leaves out like the account's own log.
constexpr const char *kLogFiles[] = {"/account_exchange.log", "/ACCOUNT.LTM"};

// Path is where the file lies on disk, under the store's name for it; Stored is the plain name it
// gets in the archive.
struct TAccountFile {
  std::u16string Path;
  std::u16string Stored;
};

// Builds the list in two passes: first the fixed table for the kind of account, which sets the
// order, then the remaining home directory files of the store's table. The files need not exist,
// as WriteFileItem passes over missing ones.
std::vector<TAccountFile> AccountFileList(TUser &U, bool Step2) {
  std::vector<TAccountFile> out;
  std::set<std::string> listed;
  TAccountFiles files(U);
  const std::u16string home = files.HomeDir();
  // Remembers the plain name, so that the second pass does not list the file twice. A slash is put
  // between directory and name only if neither brings one, and the stored name loses its leading
  // slash: "/ACCOUNT.FLB" is stored as "ACCOUNT.FLB".
  auto add = [&](const char *Plain) {
    listed.insert(Plain);
    const std::u16string name = StoreName(Plain);
    std::u16string path = home;
    if (!path.empty() && path.back() != u'/' && name.front() != u'/') path += u'/';
    out.push_back({path + name, Utf8ToUtf16(Plain[0] == '/' ? Plain + 1 : Plain)});
  };
  if (U.IsRoot()) {
    for (const auto &f : kRootAccountFiles) add(f.Plain);
  } else {
    for (const auto &f : kAccountFiles)
      if (!(Step2 && f.NotInStep2)) add(f.Plain);
  }
  // In the store's table a leading slash marks a file of an account's home directory. Names
  // without it belong elsewhere and are passed over, as are those already added.
  for (const TStoreFileName &f : kStoreFiles) {
    if (f.Plain[0] != '/' || listed.count(f.Plain)) continue;
    if (std::find_if(std::begin(kNeverStored), std::end(kNeverStored),
                     [&](const char *n) { return std::strcmp(n, f.Plain) == 0; }) != std::end(kNeverStored))
      continue;
    const bool isLog = std::find_if(std::begin(kLogFiles), std::end(kLogFiles), [&](const char *n) {
                         return std::strcmp(n, f.Plain) == 0;
                       }) != std::end(kLogFiles);
    if (Step2 && isLog) continue;
    add(f.Plain);
  }
  return out;
}

// The plain name of a preference file: its encrypted extension replaced.
std::u16string PlainPreferenceName(const std::u16string &Name) {
  // Pairs of encrypted and plain extension. The name's end is compared in upper case, so the
  // encrypted extensions must be written in capitals here; the part before the extension keeps its
  // case. With an encrypted store "SMIME.ENI" becomes "SMIME.INI".
  static const std::pair<const char16_t *, const char16_t *> ext[] = {
      {u".EEF", u".DEF"}, {u".ENI", u".INI"}, {u".EFG", u".CFG"}, {u".EFN", u".CFN"}, {u".EIS", u".HIS"}};
  // Without store encryption the names are plain already and are returned unchanged.
  if (IsStoreEncrypted()) {
    for (const auto &[enc, plain] : ext) {
      const std::size_t n = std::char_traits<char16_t>::length(enc);
      if (Name.size() >= n && UpperCaseW(Name.substr(Name.size() - n)) == enc) return Name.substr(0, Name.size() - n) + plain;
    }
    // The files whose encrypted names the table alone knows get their plain names.
    for (const TStoreFileName &f : kStoreFiles)
      if (U8(Name) == f.Encrypted) return Utf8ToUtf16(f.Plain);
  }
  return Name;
}

std::string Decimal(std::int64_t V) { return std::to_string(V); }

// The part after the last slash of either kind, or the whole text when there is none.
std::u16string LastName(const std::u16string &Path) {
  const std::size_t slash = Path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? Path : Path.substr(slash + 1);
}

// The global preference files in the archive's order; the table's other
// files of the working directory follow, so that files the store gains
// later are backed up too. Items of their own (colours, configuration and
// scheduler bases, notes) and the bases of folders are not among them.
std::vector<std::u16string> PreferenceFileNames() {
  static const char *const kListed[] = {
      "pluser.DEF", "PGP.INI", "PRINT.INI", "PWDCACHE.INI", "SMIME.INI", "Shortcut.CFG", "AVConfig.INI",
      "PLXPlugin.INI", "AccOrder.CFG", "AddrHistory.CDB", "FolderTabs.CDB", "AddrDontTrack.TXT", "ListData.INI",
      "dwnloadrules.dat"};
  // Files that must not be stored twice: COLORS.INI has its own item from WriteColoursItem, and
  // WritePreferencesItem adds CONFIG.CDB, SmartPellam.TXT and Events.CFG itself under fixed names.
  // MESSAGES.PLB is a folder's base.
  static const char *const kElsewhere[] = {"MESSAGES.PLB", "COLORS.INI", "CONFIG.CDB", "SmartPellam.TXT",
                                           "Events.CFG"};
  // Compares the characters with strcmp, since equal names from two tables need not share one
  // pointer.
  auto in = [](const char *Name, const auto &List) {
    return std::find_if(std::begin(List), std::end(List), [&](const char *n) { return std::strcmp(n, Name) == 0; }) !=
           std::end(List);
  };
  std::vector<std::u16string> out;
  for (const char *n : kListed) out.push_back(StoreName(n));
  // The tests look at the plain name, while the list receives the store's name for the file, which
  // is the one to look for on disk. A leading slash marks account files.
  for (const TStoreFileName &f : kStoreFiles)
    if (f.Plain[0] != '/' && f.Plain[0] != '.' && !in(f.Plain, kListed) && !in(f.Plain, kElsewhere))
      out.push_back(StoreName(f.Plain));
  return out;
}

}  // namespace

// A given folder list restricts the run to its folders, even if it is empty. Without one
// HasFolderList keeps its initial value and WriteFoldersItem takes its folders from the whole
// tree. The two cases must stay apart, because an empty FolderList alone does not tell them.
TBackupThread::TBackupThread(HWND aWH, TPellamEvent *aStopEvent, TBackupOptions AOptions,
                             const std::vector<TUser *> &AUserList, const std::vector<TAddressBook *> &ABookList,
                             const std::u16string &AFileNameW, const std::u16string &ASrcFileW,
                             const std::u16string &ACommentW, const std::u16string &APasswordW,
                             std::unique_ptr<TStringContainer> AUD, TFolderIDList *AFolderList)
    : FileNameW(AFileNameW),
      UserList(AUserList),
      BookList(ABookList),
      UD(std::move(AUD)),
      PasswordW(APasswordW),
      CommentW(ACommentW),
      SrcFileW(ASrcFileW) {
  WH = aWH;
  StopEvent = aStopEvent;
  Options = AOptions;
  if (AFolderList) {
    HasFolderList = true;
    AFolderList->GetFolderList(FolderList, false);
  }
}

// The thread works with the members of this object, so it has to end before they go. The pass
// phrases are overwritten after the wait, since the thread may still be encrypting with them until
// then.
TBackupThread::~TBackupThread() {
  Terminate();
  WaitFor();
  std::fill(PasswordW.begin(), PasswordW.end(), u'\0');
  std::fill(SyncPassPhraseW.begin(), SyncPassPhraseW.end(), u'\0');
}

// Packs and adds up the time spent. The whole call is measured in cycles of the time-stamp
// counter, the two parts in the units PackBlockStream reports, so the sums cannot be compared
// directly; Execute divides each by a total of its own unit. The result code goes to PackInto,
// which treats 1 as a write failure and 2 as a read failure.
int TBackupThread::CompressStreamBenchmark(TStream &Source, TStream &Dest, int ALevel) {
  const std::uint64_t start = ReadTimeStampCounter();
  std::uint64_t check = 0, compress = 0;
  const int r = PackBlockStream(Source, Dest, ALevel, &check, &compress);
  FTimeElapsedInCompressStream += ReadTimeStampCounter() - start;
  FTimeElapsedInCompress2 += compress;
  FTimeElapsedInCRC32 += check;
  return r;
}

// The thread's body. It chooses the kind of archive, settles the password and the accounts,
// writes, cleans up after a failure and reports once at the end, when the archive has its final
// name or the run's files have been dealt with.
void TBackupThread::Execute() {
  StartupTimingLog(u"Backup started");
  fStartNs = NowNs();
  fStartCycles = ReadTimeStampCounter();
  FTimeElapsedInCompressStream = FTimeElapsedInCompress2 = FTimeElapsedInCRC32 = 0;
  Error = false;
  OK = true;
  SlightErrors = 0;
  fFinished = false;
  // Step 1 wins if both synchronisation options are set; with neither it is an ordinary backup.
  const TArchiveKind kind = HasBackupOption(Options, bkoSync1)   ? akSyncStep1
                            : HasBackupOption(Options, bkoSync2) ? akSyncStep2
                                                                 : akBackup;
  // Synchronisation files are protected by the synchronisation's own pass
  // phrase alone, which the partner shares; never by an archive password.
  if (kind != akBackup) {
    // The old password is overwritten before the assignment, which might otherwise release its
    // buffer with the text still in it. The pass phrase's own copy is wiped once it has been taken
    // over.
    std::fill(PasswordW.begin(), PasswordW.end(), u'\0');
    PasswordW = SyncPassPhraseW;
    std::fill(SyncPassPhraseW.begin(), SyncPassPhraseW.end(), u'\0');
  }
  if (kind == akSyncStep2 && UD) {
    // The partner's accounts are listed in the items from 5100 up, one name each, and the first
    // empty item ends the list: with names in 5100 and 5101 the loop stops at 5102. A name without
    // an account here is ignored, and an account already in UserList is not added again.
    for (std::int32_t i = 5100;; ++i) {
      const std::string name = UD->GetItem(i);
      if (name.empty()) break;
      TUser *u = FindUserByName(Utf8ToUtf16(name));
      if (u && std::find(UserList.begin(), UserList.end(), u) == UserList.end()) UserList.push_back(u);
    }
  }
  try {
    // An exception from anywhere below ends the writing but not this method, so the clean-up and
    // the final report still take place. EAbort, which WriteFileItem throws on a stop, shows no
    // error.
    WriteArchive(kind);
  } catch (const EAbort &) {
    // Stopped: the files of the run go below.
  } catch (const Exception &e) {
    ShowError(e.Message());
  } catch (const std::exception &e) {
    WriteExLog(u"BckCentr", u"6", &e);
    ShowError(Utf8ToUtf16(e.what()));
  }
  // Anything short of the renamed archive leaves no file of the run.
  if (!fFinished) DeleteRunFiles();
  fPrev.reset();

  // The shares of packing (in the time-stamp counter's cycles), zlib and the
  // block checks (in nanoseconds, as the packing measures them) in the run,
  // in hundredths of a per cent.
  const std::uint64_t totalNs = std::max<std::uint64_t>(NowNs() - fStartNs, 1);
  const std::uint64_t totalCycles = std::max<std::uint64_t>(ReadTimeStampCounter() - fStartCycles, 1);
  // Works in hundredths of a per cent and puts the point in as text. A part of 1 in 2000 gives 5,
  // padded to "005" and shown as "0.05"; a part of 1 in 8 gives 1250, shown as "12.50". The
  // padding guarantees a digit before the point.
  auto share = [](std::uint64_t Part, std::uint64_t Total) {
    std::string x = std::to_string(Part * 10000 / Total);
    while (x.size() < 3) x.insert(x.begin(), '0');
    x.insert(x.size() - 2, ".");
    return Utf8ToUtf16(x);
  };
  if (CpuHasTsc()) {
    StartupTimingLog(u"CompressStream took " + share(FTimeElapsedInCompressStream, totalCycles) +
                     u"% of total backup time");
    StartupTimingLog(u"Compress2 took " + share(FTimeElapsedInCompress2, totalNs) + u"% of total backup time");
    StartupTimingLog(u"CRC32 took " + share(FTimeElapsedInCRC32, totalNs) + u"% of total backup time");
  }
  StartupTimingLog(u"Backup finished");
  // Two facts in one number: the remainder by 100 is 1 if no archive was finished, and the
  // hundreds count the slight errors. A finished archive with three files left out gives 300, a
  // failed run with the same three gives 301.
  const LPARAM result = (fFinished ? 0 : 1) + 100 * static_cast<LPARAM>(SlightErrors);
  WPARAM code = brcBackupDone;
  if (kind != akBackup) {
    SleepMs(SyncDoneDelayMs);
    code = kind == akSyncStep1 ? brcSync1Written : brcSync2Written;
  }
  Report(code, result);
}

// Fixes the order of the archive: header, address books, then for each account its files, folders
// and attachments, and the global settings last. A step-1 file holds just folder lists and
// attachment entries, so the other items are skipped. Returning without FinishArchive is enough to
// have the file deleted, as fFinished is still false.
void TBackupThread::WriteArchive(TArchiveKind Kind) {
  ForceDirectoriesLogged(ParentDir(FileNameW));
  if (!OpenNewArchiveFile()) {
    ShowError(FormatLngMessage(1159, {FileNameW}));
    return;
  }
  TArchiveHeaderInfo info;
  info.Options = Options;
  for (TUser *u : UserList) info.Accounts.push_back(u->XName());
  for (TAddressBook *b : BookList) info.Books.push_back(b->fName);
  info.Comment = CommentW;
  // Clock, when set, replaces the system's time.
  info.TimeUtc = Clock ? Clock() : static_cast<std::int64_t>(std::time(nullptr));
  WriteArchiveHeader(*fArchive, FileNameW, info, PasswordW, Kind);
  CheckArchive(u"WriteArchiveHeader");

  const bool step1 = Kind == akSyncStep1;
  if (!step1 && HasBackupOption(Options, bkoAddress) && !CheckStop()) WriteAddressBookItems(BookList, nullptr);
  for (TUser *u : UserList) {
    if (CheckStop()) break;
    // Marks the account as being backed up for exactly this pass of the loop. The destructor
    // clears the mark, so it also goes when an exception leaves the loop.
    struct TInProgress {
      TUser &U;
      explicit TInProgress(TUser &A) : U(A) { U.BackupInProgress = true; }
      ~TInProgress() { U.BackupInProgress = false; }
    } inProgress(*u);
    if (!step1 && HasBackupOption(Options, bkoAccount)) WriteAccountItem(*u);
    if (HasBackupOption(Options, bkoMessage)) WriteFoldersItem(*u);
    // The separate attachments item is written only when attachments are asked for and bkoAttBody
    // is not set.
    if (HasBackupOption(Options, bkoAttach) && !HasBackupOption(Options, bkoAttBody)) WriteAttachmentsItem(*u);
  }
  if (!step1) {
    if (HasBackupOption(Options, bkoColours) && !CheckStop()) WriteColoursItem();
    if (HasBackupOption(Options, bkoHotkeys)) WriteSettingsStreamItem("HOTKEYS");
    if (HasBackupOption(Options, bkoEditorSet)) WriteSettingsStreamItem("EDITOR");
    if (HasBackupOption(Options, bkoPrefs) && !CheckStop()) WritePreferencesItem();
  }
  // After a stop the archive may lack items, so it must not get its final name.
  if (!CheckStop()) FinishArchive();
}

// Creates the provisional file and the folder for temporary files, and sets WrittenAs and fTempDir
// to them. On false the caller gives up; what had been made by then is known from those two
// members, and DeleteRunFiles removes it.
bool TBackupThread::OpenNewArchiveFile() {
  // The text before the extension: "x.plk" gives "x.$1", "x.$2" and so on.
  std::u16string stem = FileNameW;
  const std::size_t dot = stem.rfind(u'.');
  const std::size_t slash = stem.find_last_of(u"/\\");
  // Only a dot after the last slash starts an extension: "a.b/x" stays whole, as its dot belongs
  // to the directory.
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) stem.resize(dot);
  // What killed runs left beside the archive goes first.
  RemoveBackupLeftovers(FileNameW);
  for (int n = 1; n <= 1000; ++n) {
    const std::u16string name = stem + u".$" + Utf8ToUtf16(std::to_string(n));
    if (PathExists(name)) continue;
    // foNew with foFailExist makes creation fail if the file has appeared since the test above, so
    // two runs cannot both take the same number. Such a failure moves on to the next number;
    // another one, such as a directory that cannot be written to, ends the attempt.
    auto s = std::make_unique<TDosStream>(name, foRead | foWrite | foNew | foFailExist, emAfterCreation);
    if (s->Status() != 0) {
      if (PathExists(name)) continue;  // made by someone else just now
      return false;
    }
    fArchive = std::move(s);
    WrittenAs = name;
    break;
  }
  if (!fArchive) {
    // Every numbered name is taken: a name of mkstemp's beside them.
    std::string tmpl = U8(stem) + ".$XXXXXX";
    // mkstemp needs the six X at the end of the text and replaces them in place, so tmpl holds the
    // real name afterwards. The file is closed again and reopened below as a stream, this time
    // without foNew because it exists.
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    ::close(fd);
    WrittenAs = Utf8ToUtf16(tmpl);
    fArchive = std::make_unique<TDosStream>(WrittenAs, foRead | foWrite, emAfterCreation);
    if (fArchive->Status() != 0) {
      fArchive.reset();
      ::unlink(tmpl.c_str());
      return false;
    }
  }
  // Held while the run writes, so that another run never takes it for a leftover.
  HoldBackupPart(fArchive->Handle());
  // Failures are read from the stream's status where they matter.
  fArchive->SetOnError([](TDosStream &, const std::u16string &) {});
  // The temporary files of the run: a private folder beside the archive.
  std::string dir = U8(WrittenAs) + ".tmpXXXXXX";
  // mkdtemp creates the directory for this user alone and fills in its name. The messages of
  // encrypted folders may pass through it, and it lies beside the archive, on the file system the
  // archive is written to.
  if (!::mkdtemp(dir.data())) return false;
  fTempDir = Utf8ToUtf16(dir);
  return true;
}

// The order matters. The data is flushed and synced before the rename, so that after a crash the
// final name does not stand for a file whose contents never reached the disk. The rename replaces
// an earlier archive of that name in one step, and until then that archive is untouched.
void TBackupThread::FinishArchive() {
  fArchive->Flush();
  CheckArchive(u"Flush");
  if (::fsync(fArchive->Handle()) != 0)
    WriteError(FileNameW, u"fsync " + Utf8ToUtf16(std::strerror(errno)));
  fArchive.reset();
  if (::rename(U8(WrittenAs).c_str(), U8(FileNameW).c_str()) != 0)
    WriteError(FileNameW, u"rename " + Utf8ToUtf16(std::strerror(errno)));
  // The archive is complete under its name by now, so a failure to sync the directory entry is
  // logged and does not fail the run.
  if (!SyncFolderOf(FileNameW)) WriteExLog(u"BckCentr", u"the archive's folder was not synced: " + FileNameW);
  RemoveTree(U8(fTempDir));
  fTempDir.clear();
  WrittenAs.clear();
  // Set last: if anything above throws, Execute still sees an unfinished run and cleans up.
  fFinished = true;
}

// Copes with a run that failed at any point, because names not yet set are empty and skipped. It
// works on WrittenAs and not on FileNameW, so an earlier archive under the final name survives a
// failed run.
void TBackupThread::DeleteRunFiles() {
  fArchive.reset();
  if (!WrittenAs.empty()) ::unlink(U8(WrittenAs).c_str());
  if (!fTempDir.empty()) RemoveTree(U8(fTempDir));
  fTempDir.clear();
}

// Makes a name without creating the file. The counter keeps the names of one run apart: the first
// "F.PLB" becomes "1F.PLB", the next "2F.PLB".
std::u16string TBackupThread::NewTempPath(const std::u16string &Name) {
  return fTempDir + u"/" + Utf8ToUtf16(std::to_string(++fTempNumber)) + Name;
}

// ---- item frames ----

void TBackupThread::CheckArchive(const std::u16string &Comment) {
  if (fArchive->Status() != 0)
    WriteError(FileNameW, TrimW(Comment + u" " + GetWin32ErrorText(fArchive->ErrorCode())));
}

// Returns the position of the item's first data byte, which the matching EndItem needs. The head
// ends with the eight bytes of the length, directly before that position. Further items may be
// begun and ended inside this one, and their heads and data then count towards its length.
std::int64_t TBackupThread::BeginItem(TStringContainer &D, const std::u16string &Comment) {
  // The length is a placeholder until the item's data is written.
  if (!WriteItemHead(*fArchive, D, 1)) CheckArchive(Comment);
  CheckArchive(Comment);
  return fArchive->GetPosition();
}

// Must be called when the archive stands at the end of the item's data, since the current position
// is taken as that end. With data from 120 to 420 the length 300 goes into the bytes 112 to 119.
void TBackupThread::EndItem(std::int64_t DataStart) {
  const std::int64_t end = fArchive->GetPosition();
  const auto length = static_cast<std::uint64_t>(end - DataStart);
  std::uint8_t l[8];
  // Lowest byte first, whatever the processor's byte order: 300 is stored as 44, 1 and six zeros.
  for (int i = 0; i < 8; ++i) l[i] = static_cast<std::uint8_t>(length >> (8 * i));
  fArchive->Seek(DataStart - 8, soBeginning);
  if (fArchive->Write(l, 8) != 8) WriteError(FileNameW, u"length");
  // Back to the end, or the next item would overwrite this item's data.
  fArchive->Seek(end, soBeginning);
  CheckArchive(u"length");
}

// An item without data. Its length 0 is final, so no EndItem follows.
void TBackupThread::WriteMarker(TStringContainer &D) {
  if (!WriteItemHead(*fArchive, D, 0)) WriteError(FileNameW, u"marker");
}

// Packs the source into the archive at its current position, through the encrypting writer if the
// item allows it and a password is set. It does not rewind the source; the callers with reused
// streams do that first. SourcePath serves the report of a read failure.
void TBackupThread::PackInto(TStream &Source, const std::u16string &SourcePath, const std::u16string &Comment,
                             bool Encrypt) {
  int r;
  if (Encrypt && !PasswordW.empty()) {
    TBackupEncryptStreamWriter w(fArchive.get(), false, PasswordW);
    r = CompressStreamBenchmark(Source, w, kBackupPackLevel);
    // Completes the encrypted data before the archive's status is examined and before the caller's
    // EndItem measures the length.
    w.Finish();
  } else {
    r = CompressStreamBenchmark(Source, *fArchive, kBackupPackLevel);
  }
  // The item's head, and perhaps part of its data, is in the archive already, so the file can no
  // longer be left out quietly. The exception ends the run.
  if (r == 2) {
    ReadError(SourcePath, Comment);
    throw EbackupCantWrite(FileNameW);
  }
  if (r == 1) WriteError(FileNameW, Comment);
  CheckArchive(Comment);
}

// For losses the run survives. The count reaches the window in the hundreds of Execute's final
// result.
void TBackupThread::ReportSlightError(const std::u16string &Text, std::int32_t Total) {
  ++SlightErrors;
  Report(brcError, 0, std::make_unique<TProgressMsg>(Text, Total, -1));
}

// Stores one file with its name, size and time. A missing file is passed over in silence, because
// the callers' lists name files that need not exist; one that exists but cannot be opened is
// reported. In both cases nothing has been written yet, so the archive stays well formed.
TBackupThread::TFileItemResult TBackupThread::WriteFileItem(const std::u16string &Path,
                                                            const std::u16string &StoredName, bool Decrypt,
                                                            bool SkipExistTest) {
  // An exception and not a return value, so that a stop leaves the nested callers at once, without
  // a check after each file.
  if (CheckStop()) throw EAbort();
  if (!SkipExistTest && !PathExists(Path)) return fiMissing;
  std::unique_ptr<TStream> in;
  // Directories, pipes and the like are not opened; they leave the stream empty and count as
  // unreadable.
  if (IsRegularFile(Path)) in = OpenFileWithRetry(Path, true, IsStoreEncrypted());
  if (!in) {
    // Reported and left out; the rest of its list is still written.
    ReportSlightError(FormatLngMessage(1158, {Path}), 0);
    return fiUnreadable;
  }
  std::int64_t lastWrite = 0;
  FindFileSizeAndTime(Path, lastWrite);
  // Comes before the size is set, so that item 6 is asked of the same stream that is packed below.
  if (Decrypt && IsStoreEncrypted()) in = WrapStoreStream(std::move(in));
  TStringContainer d;
  d.SetItem(5, U8(StoredName));
  d.SetItem(53, U8(StoredName));
  d.SetItem(6, Decimal(in->GetSize()));
  // The 64-bit time is split into its low half in item 7 and its high half in item 8. A time of
  // 4294967301, which is 2 to the 32nd plus 5, gives "5" and "1". WriteAttachmentsItem joins the
  // halves again to compare times.
  d.SetItem(7, std::to_string(static_cast<std::uint64_t>(lastWrite) & 0xFFFFFFFFu));
  d.SetItem(8, std::to_string(static_cast<std::uint64_t>(lastWrite) >> 32));
  const std::u16string comment = u"StoreFileEx " + Path + u" " + StoredName;
  const std::int64_t start = BeginItem(d, comment);
  // The stream may have been moved since it was opened; packing starts wherever it stands.
  in->Seek(0, soBeginning);
  PackInto(*in, Path, comment, true);
  EndItem(start);
  return fiWritten;
}

// The counterpart of WriteFileItem for data made in memory. There is no file behind it, so both
// halves of the time are 0. The data is encrypted like a file's when a password is set.
void TBackupThread::WriteStreamItem(TStream &Data, const std::u16string &StoredName) {
  TStringContainer d;
  d.SetItem(5, U8(StoredName));
  d.SetItem(53, U8(StoredName));
  d.SetItem(6, Decimal(Data.GetSize()));
  d.SetItem(7, "0");
  d.SetItem(8, "0");
  const std::int64_t start = BeginItem(d, StoredName);
  Data.Seek(0, soBeginning);
  PackInto(Data, StoredName, StoredName, true);
  EndItem(start);
}

// Stores the list of a folder's messages that a later update takes as its starting point;
// BuildPreviousFolderMap finds it by the name in item 1.
void TBackupThread::WriteSyncListItem(const std::string &List) {
  TStringContainer d;
  d.SetItem(1, "SYNCLIST");
  const std::int64_t start = BeginItem(d, u"SYNCLIST");
  TMemoryStream s(List);
  // Never encrypted: a partner reads it without the password.
  PackInto(s, u"SYNCLIST", u"SYNCLIST", false);
  EndItem(start);
}

// ---- accounts ----

void TBackupThread::WriteAccountItem(TUser &U) {
  if (CheckStop()) return;
  // Writes the account's pending changes to its files first, as the files are what is copied.
  TAccountFiles(U).StoreChanges();
  TStringContainer d;
  d.SetItem(1, "ACCOUNT");
  d.SetItem(11, U8(U.XName()));
  // Keeps the low seven bits, so the stored number lies between 0 and 127.
  d.SetItem(52, Decimal(static_cast<int>(U.ProtocolType()) & 0x7F));
  const std::int64_t start = BeginItem(d, u"StoreAccount");
  const auto files = AccountFileList(U, HasBackupOption(Options, bkoSync2));
  int value = 0;
  for (const TAccountFile &f : files) {
    Report(brcProgress, 0,
           std::make_unique<TProgressMsg>(FormatLngMessage(1160, {U.BckName()}), static_cast<std::int32_t>(files.size()),
                                          ++value));
    // The result is not needed: a missing file leaves no trace, and an unreadable one has been
    // reported inside.
    WriteFileItem(f.Path, f.Stored, true);
  }
  EndItem(start);
}

// ---- folders ----

void TBackupThread::WriteFoldersItem(TUser &U) {
  if (CheckStop()) return;
  const bool step1 = HasBackupOption(Options, bkoSync1), step2 = HasBackupOption(Options, bkoSync2);
  TStringContainer d;
  d.SetItem(1, step1 ? "FOLDERSYNC" : step2 ? "FOLDERSYNC2" : "FOLDERS");
  d.SetItem(11, U8(U.XName()));
  d.SetItem(52, Decimal(static_cast<int>(U.ProtocolType()) & 0x7F));
  const std::int64_t start = BeginItem(d, u"StoreFolders");

  // The folders in the tree's order, each before its sub-folders.
  std::vector<TMailFolder *> all;
  // Collects the folders below F but not F itself, so the root of the tree is not in the list. The
  // list is complete before writing starts because the progress reports need its length.
  std::function<void(TMailFolder *)> walk = [&](TMailFolder *F) {
    for (int i = 0; i < F->Count(); ++i) {
      TMailFolder *sub = F->GetSubfolder(i);
      if (!sub) continue;
      all.push_back(sub);
      walk(sub);
    }
  };
  if (U.Folders) walk(U.Folders);
  // Both maps describe one account and are rebuilt for the next. The earlier archive itself stays
  // open and its top list is kept.
  fPrevFolders.clear();
  fPartnerFolders.clear();
  if (UD && OpenUpdateSource()) BuildPreviousFolderMap(U);

  int number = 0;
  for (TMailFolder *f : all) {
    if (CheckStop()) break;
    // Virtual folders and those that need no message base have nothing to copy.
    if (f->IsVirtual() || !f->NeedsBase()) continue;
    if (HasFolderList && std::find(FolderList.begin(), FolderList.end(), f) == FolderList.end()) continue;
    // The number counts the folders handed over, the total the whole tree, so the progress may end
    // below its total. The number also forms the stored file names, which keeps them distinct
    // within the account.
    WriteFolderItem(U, *f, ++number, static_cast<int>(all.size()));
  }
  if (!CheckStop()) EndItem(start);
}

// Step 1 stores just a list of the folder's messages. Otherwise the messages are copied into a
// temporary base, restricted by the partner's list or by the earlier archive's lists where there
// are any, and the copy is stored. No head is written before the copy has succeeded, so a folder
// that fails can be left out whole.
void TBackupThread::WriteFolderItem(TUser &U, TMailFolder &F, int Number, int Total) {
  const bool step1 = HasBackupOption(Options, bkoSync1), step2 = HasBackupOption(Options, bkoSync2);
  const bool update = HasBackupOption(Options, bkoUpdate);
  TStringContainer d;
  d.SetItem(1, U8(F.FullNameSearchable()));
  d.SetItem(11, U8(U.XName()));
  d.SetItem(52, Decimal(static_cast<int>(U.ProtocolType()) & 0x7F));
  d.SetItem(30, "");
  if (update) d.SetItem(9, "+");
  const std::u16string display = F.FullDisplayName();
  Report(brcProgress, 0,
         std::make_unique<TProgressMsg>(
             FormatLngMessage(step1 ? kMsgSyncDataOfFolder : 1163, {F.DisplayName(), U.BckName()}), Total, Number));

  const std::u16string baseFile = MsgBaseFileNameOfFolder()(&F);
  if (step1) {
    std::string list;
    if (!ReadFolderSyncList(baseFile, &F, list)) {
      ReportSlightError(FormatLngMessage(kMsgFolderNotStored, {display}), 0);
      return;
    }
    TMemoryStream s(list);
    const std::int64_t start = BeginItem(d, u"StoreFolder");
    // The list goes through WriteStreamItem and so is encrypted with the pass phrase, unlike a
    // SYNCLIST item. The partner finds it as the first item inside the folder.
    WriteStreamItem(s, u"SYNC" + Utf8ToUtf16(std::to_string(Number)) + u".TXT");
    EndItem(start);
    return;
  }

  // The messages go into a temporary base first, so that the archive gets whole files.
  const std::u16string tempBase = NewTempPath(IsStoreEncrypted() ? u"F.EPB" : u"F.PLB");
  // Base, index and UID file of the copy. The order must match that of plainExt below, which gives
  // their stored extensions.
  const std::u16string tempFiles[] = {tempBase, GetNewIndexFileNameOf(tempBase), GetUIDFileName(tempBase)};
  // Deletes the temporary files on every way out, exceptions and early returns included, so that
  // copies do not pile up in the run's folder. It keeps a pointer to tempFiles, which must
  // therefore be declared before it.
  struct TTempBaseFiles {
    const std::u16string *Files;
    ~TTempBaseFiles() {
      for (int i = 0; i < 3; ++i) ::unlink(Utf16ToUtf8(Files[i]).c_str());
    }
  } cleanup{tempFiles};

  TFolderCopyResult copy;
  // The key is formed as in BuildPreviousFolderMap, in upper case, so that the letter case of
  // folder names does not matter.
  const auto partner = fPartnerFolders.find(UpperCaseW(F.FullUserNameSearchable()));
  std::string partnerList;
  // Items 26 and 29 hold the place and length of the partner's list. The "0" in front lets an
  // empty item be read as 0 where stoll would throw, and ReadPrevious refuses a length of 0. If
  // the list cannot be read, the branch below makes an ordinary copy. A text in item 27 is the
  // password for reading the list.
  if (step2 && partner != fPartnerFolders.end() &&
      ReadPrevious(std::stoll("0" + partner->second->GetItem(26)), std::stoll("0" + partner->second->GetItem(29)),
                   partnerList, !UD->GetItem(27).empty())) {
    copy = CopyFolderForPartner(baseFile, &F, tempBase, partnerList);
  } else {
    std::string old;
    // Null when there is nothing to compare with: no update, or a folder unknown to the earlier
    // archive. Once the folder is known the pointer is set, even if its lists turn out empty or
    // unreadable.
    const std::string *oldList = nullptr;
    // Two backslashes, the account, another backslash and the folder's path, in upper case;
    // BuildPreviousFolderMap must build its key the same way.
    const auto prev = fPrevFolders.find(UpperCaseW(u"\\\\" + U.XName() + u"\\" + F.FullNameSearchable()));
    if (update && prev != fPrevFolders.end()) {
      for (const TPrevSyncList &l : prev->second) {
        std::string one;
        if (ReadPrevious(l.Offset, l.Length, one)) old += one;
      }
      oldList = &old;
    }
    copy = CopyFolderForBackup(baseFile, &F, tempBase, oldList);
  }
  const std::int32_t copied = copy.Copied;
  const std::string &newList = copy.NewList;
  const bool ok = copy.OK;
  // A temporary base that cannot be written (a full disk) ends the run like the archive would.
  if (!ok && !copy.TargetError.empty()) WriteError(FileNameW, copy.TargetError);
  // A failure that did not come from the temporary base concerns this folder alone, so it is
  // reported and the run goes on with the next.
  if (!ok) {
    ReportSlightError(FormatLngMessage(kMsgFolderNotStored, {display}), -1);
    return;
  }
  const std::u16string stem = u"F" + Utf8ToUtf16(std::to_string(Number));
  const std::vector<TFolderSideFile> side = FolderSideFiles(baseFile);
  // With no message copied the base is left out and item 30 is "+". The folder is still entered,
  // as a bare marker or, if there are side files or a new list, with these as its contents.
  if (copied == 0) {
    d.SetItem(30, "+");
    if (newList.empty() && side.empty()) {
      WriteMarker(d);
      return;
    }
    const std::int64_t start = BeginItem(d, u"StoreFolder");
    WriteFolderSideFiles(side, stem);
    if (!newList.empty()) WriteSyncListItem(newList);
    EndItem(start);
    return;
  }
  const std::int64_t start = BeginItem(d, u"StoreFolder");
  WriteFolderSideFiles(side, stem);
  // The stored names are plain even if the store is encrypted, since the contents are deciphered
  // on the way in. Folder 3 gives "F3.PLB", "F3.PLN" and "F3.UID", as far as the copy made these
  // files.
  const char16_t *plainExt[] = {u".PLB", u".PLN", u".UID"};
  for (int i = 0; i < 3; ++i)
    if (PathExists(tempFiles[i])) WriteFileItem(tempFiles[i], stem + plainExt[i], true);
  if (!newList.empty()) WriteSyncListItem(newList);
  EndItem(start);
}

// Lists extra files that belong to a folder but are not part of its message base. A folder without
// a base name has none.
std::vector<TBackupThread::TFolderSideFile> TBackupThread::FolderSideFiles(const std::u16string &BaseFile) {
  std::vector<TFolderSideFile> out;
  if (BaseFile.empty()) return out;
  // A feed folder's item UIDs: without them the next reading would store
  // every item of the feed again beside the restored messages.
  const std::u16string feedUids = GetFeedUIDFileNameOf(BaseFile);
  if (IsRegularFile(feedUids)) out.push_back({feedUids, u".FID"});
  return out;
}

void TBackupThread::WriteFolderSideFiles(const std::vector<TFolderSideFile> &Files, const std::u16string &Stem) {
  // Written before the base's files: a restore that does not know them
  // takes the base that follows in their place.
  for (const TFolderSideFile &f : Files) WriteFileItem(f.Path, Stem + f.Extension, true);
}

// ---- the previous archive ----

bool TBackupThread::OpenUpdateSource() {
  if (fPrevOpened) return fPrev != nullptr;
  // Set before the attempt, so that a file that cannot be opened is not tried again for each
  // account.
  fPrevOpened = true;
  const std::u16string path = Utf8ToUtf16(UD->GetItem(24));
  fPrev = OpenFileWithRetry(path, true, false);
  if (!fPrev) return false;
  // Item 26 of UD is the position of the first item. An empty item is read as 0 and refused, as is
  // a position beyond the end of the file.
  const std::int64_t first = std::stoll("0" + UD->GetItem(26));
  if (first <= 0 || first > fPrev->GetSize()) return false;
  fPrev->Seek(first, soBeginning);
  auto list = GetDataListW(*fPrev, path, fPrev->GetSize());
  if (list) fPrevItems = std::move(*list);
  return true;
}

// Lists the items nested directly inside one of the earlier archive's items, whose data starts at
// item 26 and is item 29 bytes long. A marker has the length 0 and gives an empty list.
std::vector<std::unique_ptr<TStringContainer>> TBackupThread::ListPrevious(TStringContainer &Item) {
  std::vector<std::unique_ptr<TStringContainer>> out;
  if (!fPrev) return out;
  const std::int64_t at = std::stoll("0" + Item.GetItem(26)), length = std::stoll("0" + Item.GetItem(29));
  if (length <= 0) return out;
  fPrev->Seek(at, soBeginning);
  if (auto l = GetDataListW(*fPrev, Utf8ToUtf16(UD->GetItem(24)), at + length)) out = std::move(*l);
  return out;
}

// Unpacks one stretch of the earlier archive into a string. Every failure gives false and leaves
// Unpacked as it was. Exceptions are logged and held back here, so a damaged earlier archive costs
// the comparison and not the run.
bool TBackupThread::ReadPrevious(std::int64_t Offset, std::int64_t Length, std::string &Unpacked, bool Protected) {
  try {
    // The stretch must lie wholly inside the file; the numbers come from that file's own item
    // heads.
    if (!fPrev || Length <= 0 || Offset < 0 || Offset + Length > fPrev->GetSize()) return false;
    TPartialStream packed(fPrev.get(), Offset, Length, false);
    packed.Seek(0, soBeginning);
    TMemoryStream plain, out;
    // Points to whatever has to be unpacked: the stretch itself, or its deciphered copy.
    TStream *source = &packed;
    if (Protected) {
      std::u16string password = Utf8ToUtf16(UD->GetItem(27));
      const bool ok = DecryptBackupStream(packed, plain, password);
      // The copy of the password is overwritten before the result is examined, so this happens
      // after a failed decryption too.
      std::fill(password.begin(), password.end(), u'\0');
      if (!ok) return false;
      plain.Seek(0, soBeginning);
      source = &plain;
    }
    if (UnpackBlockStream(*source, out) != 0) return false;
    Unpacked = out.DataString();
    return true;
  } catch (const std::exception &e) {
    WriteExLog(u"BckCentr", u"3", &e);
    return false;
  }
}

// Fills one of the two maps for the account: fPartnerFolders in step 2, otherwise fPrevFolders.
// Account names are compared trimmed and in upper case.
void TBackupThread::BuildPreviousFolderMap(TUser &U) {
  const std::u16string account = UpperCaseW(TrimW(U.XName()));
  for (const auto &top : fPrevItems) {
    const std::string kind = top->GetItem(1);
    const bool folders = kind == "FOLDERS" || kind == "FOLDERSYNC" || kind == "FOLDERSYNC2";
    if (!folders || UpperCaseW(TrimW(Utf8ToUtf16(top->GetItem(11)))) != account) continue;
    for (const auto &folder : ListPrevious(*top)) {
      const std::u16string path = Utf8ToUtf16(folder->GetItem(1));
      if (HasBackupOption(Options, bkoSync2)) {
        // The partner's step-1 list of a folder this account has.
        if (kind != "FOLDERSYNC") continue;
        TMailFolder *local = U.FindFolder(path);
        if (!local) continue;
        auto files = ListPrevious(*folder);
        if (files.empty()) continue;
        // The first item inside a folder of a step-1 file is its list. emplace keeps an entry that
        // exists, so the first folder item wins if two lead to the same local folder.
        fPartnerFolders.emplace(UpperCaseW(local->FullUserNameSearchable()), std::move(files.front()));
        continue;
      }
      for (const auto &inner : ListPrevious(*folder)) {
        if (inner->GetItem(1) != "SYNCLIST") continue;
        // Notes just where the list lies; WriteFolderItem reads it when the folder's turn comes.
        // The places are collected in a vector because several folder items may share one path,
        // and their lists are then joined. Within one folder item the first SYNCLIST is taken.
        fPrevFolders[UpperCaseW(u"\\\\" + Utf8ToUtf16(top->GetItem(11)) + u"\\" + path)].push_back(
            {std::stoll("0" + inner->GetItem(26)), std::stoll("0" + inner->GetItem(29))});
        break;
      }
    }
  }
}

// ---- attachments ----

void TBackupThread::WriteAttachmentsItem(TUser &U) {
  if (CheckStop()) return;
  TStringContainer d;
  d.SetItem(1, "ATTACHMENTS");
  d.SetItem(11, U8(U.XName()));
  d.SetItem(52, Decimal(static_cast<int>(U.ProtocolType()) & 0x7F));
  const std::int64_t start = BeginItem(d, u"StoreAttachments");

  // The previous archive's entries of this account by name; the first one wins.
  struct TEntry {
    std::unique_ptr<TStringContainer> D;
    bool Unchanged = false;
  };
  std::map<std::string, TEntry> entries;
  // The map sorts by name; this keeps the order in which the entries were found, for writing the
  // markers.
  std::vector<std::string> order;
  if (UD && OpenUpdateSource()) {
    const std::u16string account = UpperCaseW(TrimW(U.XName()));
    for (const auto &top : fPrevItems) {
      if (top->GetItem(1) != "ATTACHMENTS" || UpperCaseW(TrimW(Utf8ToUtf16(top->GetItem(11)))) != account) continue;
      for (auto &item : ListPrevious(*top)) {
        std::string name = item->GetItem(53);
        // Without item 53 the name from item 5 in upper case serves as the key. An entry with
        // neither is dropped.
        if (name.empty()) name = U8(UpperCaseW(Utf8ToUtf16(item->GetItem(5))));
        if (name.empty() || entries.count(name)) continue;
        order.push_back(name);
        entries[name].D = std::move(item);
      }
    }
  }

  const std::u16string dir = TAccountFiles(U).AttachDir();
  std::vector<std::string> names;
  if (DIR *dh = ::opendir(U8(dir).c_str())) {
    while (dirent *e = ::readdir(dh)) {
      const std::string n = e->d_name;
      if (n == "." || n == ".." || !IsRegularFile(dir + u"/" + Utf8ToUtf16(n))) continue;
      names.push_back(n);
    }
    ::closedir(dh);
  }
  // readdir promises no order; sorting makes it the same from run to run.
  std::sort(names.begin(), names.end());
  const bool step1 = HasBackupOption(Options, bkoSync1);
  std::vector<std::string> toStore;
  for (const std::string &n : names) {
    const std::u16string path = dir + u"/" + Utf8ToUtf16(n);
    std::int64_t time = 0;
    const std::int64_t size = FindFileSizeAndTime(path, time);
    auto it = entries.find(n);
    if (step1) {
      if (it != entries.end()) continue;
      TEntry e;
      e.D = std::make_unique<TStringContainer>();
      e.D->SetItem(5, n);
      e.D->SetItem(53, n);
      e.D->SetItem(6, Decimal(size));
      e.D->SetItem(7, std::to_string(static_cast<std::uint64_t>(time) & 0xFFFFFFFFu));
      e.D->SetItem(8, std::to_string(static_cast<std::uint64_t>(time) >> 32));
      e.Unchanged = true;
      order.push_back(n);
      entries.emplace(n, std::move(e));
      continue;
    }
    if (it == entries.end()) {
      toStore.push_back(n);
      continue;
    }
    // Joins the halves split by WriteFileItem: "1" in item 8 and "5" in item 7 give 4294967301
    // again. A missing half counts as 0.
    const std::uint64_t was = (static_cast<std::uint64_t>(std::stoull("0" + it->second.D->GetItem(8))) << 32) |
                              std::stoull("0" + it->second.D->GetItem(7));
    // A newer file is stored in full and its old entry dropped, so it does not get a marker as
    // well. With the same or an older time the entry stays and the contents are not stored again.
    if (was < static_cast<std::uint64_t>(time)) {
      toStore.push_back(n);
      entries.erase(it);
    } else {
      it->second.Unchanged = true;
    }
  }
  for (const std::string &n : order) {
    auto it = entries.find(n);
    // Dropped above because the file is stored in full.
    if (it == entries.end()) continue;
    TStringContainer m;
    // Only name, size and time are copied. The other items of the old entry, such as its place in
    // the earlier archive, would be wrong in this one.
    for (int id : {5, 53, 6, 7, 8}) m.SetItem(id, it->second.D->GetItem(id));
    // Outside step 1, "-" marks an entry that has no file on disk any more and "+" one whose file
    // has not changed.
    m.SetItem(30, it->second.Unchanged ? "+" : "-");
    WriteMarker(m);
  }
  int value = 0;
  for (const std::string &n : toStore) {
    // The value runs from 0, so the total is one less than the count: three files report 0, 1 and
    // 2 of 2.
    Report(brcProgress, 0,
           std::make_unique<TProgressMsg>(FormatLngMessage(1161, {U.BckName()}),
                                          static_cast<std::int32_t>(toStore.size()) - 1, value++));
    WriteFileItem(dir + u"/" + Utf8ToUtf16(n), Utf8ToUtf16(n), false);
  }
  EndItem(start);
}

// ---- address books and settings ----

namespace {

// Returns null for other types, and the caller then leaves item 32 out.
const char *BookTypeMark(TAddressBookType T) {
  switch (T) {
    case abhLdap: return "+";
    case abhWinDomain: return "D";
    case abhActiveDirectory: return "A";
    case abhGoogleContacts: return "G";
    default: return nullptr;
  }
}

}  // namespace

// Answers a writer's request to export an address book. OK is false from the start, so a missing
// book or stream and an exception all read as a failed export. Exceptions must not leave this
// function before the answer, because the asking thread is waiting for it.
void HandleExportBookRequest(TExportABMsg &Request) {
  Request.OK = false;
  try {
    if (Request.A && Request.s)
      Request.OK = BookLdifTransfer().ExportLDIF(*Request.A, Request.L ? *Request.L : std::vector<TAddressItem *>(),
                                                 *Request.s);
  } catch (const std::exception &e) {
    WriteExLog(u"BckCentr", u"ExportBook", &e);
  }
  if (auto *r = dynamic_cast<TBookRequest *>(&Request))
    r->Answer(Request.OK);
  else if (Request.E)
    Request.E->SetEvent();
}

// Writes one item per book, with its settings in the head and its entries as LDIF inside. Owner is
// null for the global list; an account given here is named in item 45.
void TBackupThread::WriteAddressBookItems(const std::vector<TAddressBook *> &Books, TUser *Owner) {
  for (std::size_t i = 0; i < Books.size(); ++i) {
    if (CheckStop()) return;
    TAddressBook &book = *Books[i];
    Report(brcProgress, 0,
           std::make_unique<TProgressMsg>(FormatLngMessage(1165, {book.fName}),
                                          static_cast<std::int32_t>(Books.size()) - 1, static_cast<std::int32_t>(i)));
    // The books belong to the window's thread: it exports them.
    auto request = std::make_unique<TBookRequest>();
    request->A = &book;
    // Taken before the request is moved away, since the pointer to it is empty afterwards. The
    // export is read from here.
    const auto data = request->Data;
    const bool answered = AskWindow(brcExportBook, std::move(request));
    // Looked at before the answer, so that a wait broken off by a stop is not shown as a failed
    // export.
    if (CheckStop()) return;
    if (!answered) {
      ShowError(FormatLngMessage(1165, {book.fName}) + u"\r\n\r\n" + u"ExportLDIF");
      return;
    }
    TStringContainer d;
    if (Owner) d.SetItem(45, U8(Owner->XName()));
    d.SetItem(1, "ADDRESS");
    d.SetItem(5, U8(book.fName));
    // With an encrypted store the extension on disk is not the plain one, so it is replaced: "x.y"
    // becomes "x.ABD", and a name without an extension gets ".ABD" added. A dot in a directory
    // name does not count.
    std::u16string file = book.fFileName;
    if (IsStoreEncrypted()) {
      const std::size_t dot = file.rfind(u'.');
      const std::size_t slash = file.find_last_of(u"/\\");
      if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) file.resize(dot);
      file += u".ABD";
    }
    d.SetItem(12, U8(file));
    d.SetItem(31, U8(book.fMemo));
    if (const char *mark = BookTypeMark(book.fBookType)) d.SetItem(32, mark);
    d.SetItem(33, Decimal(book.fCA));
    d.SetItem(34, U8(book.fLdapServer));
    d.SetItem(35, Decimal(book.fLdapPort));
    d.SetItem(36, Decimal(book.fLdapSecure));
    d.SetItem(54, Decimal(static_cast<int>(book.fLdapConnection)));
    d.SetItem(38, U8(book.fLdapUser));
    SetDirectoryPassword(d, book.fLdapPassword, PasswordW);
    d.SetItem(40, U8(book.fLdapSearchBase));
    d.SetItem(41, Decimal(book.fLdapSearchLimit));
    d.SetItem(42, Decimal(book.fLdapSearchTime));
    if (book.fLdapUnicode) d.SetItem(43, "+");
    const std::int64_t start = BeginItem(d, u"StoreAddressBook");
    WriteStreamItem(*data, u"BOOK" + Utf8ToUtf16(std::to_string(i)) + u".LDIF");
    EndItem(start);
  }
}

// Writes pending settings to their files, then stores those files under plain names. Settings
// without a file of their own go through two temporary files, stored as ABCOLUMNS and ALLPREFS.
void TBackupThread::WritePreferencesItem() {
  if (CheckStop()) return;
  Report(brcProgress, 0, std::make_unique<TProgressMsg>(FormatLngMessage(1164), 0, 0));
  // Stays false if one of the preparing steps below throws, and is true again once they are done.
  OK = false;
  TStringContainer d;
  d.SetItem(1, "PREFERENCES");
  // Names the program's accounts, not just those of this backup, from item 5100 up without gaps;
  // Execute reads the same numbering until the first empty item.
  for (std::size_t i = 0; i < UsersList().size(); ++i)
    d.SetItem(static_cast<std::int32_t>(5100 + i), U8(UsersList()[i]->XName()));
  const std::int64_t start = BeginItem(d, u"StorePreferences");

  // Pending settings go to their files first.
  StorePgpSettings();
  StoreSMIMESettings();
  // The saver is optional and is called only when one is set.
  if (PrintControlSaver()) PrintControlSaver()(GlobalPrintControl(), SettingsWorkingDir() + GetPrintIniFileName());
  const std::u16string columns = BackupWriterServices().StoreBookColumns(fTempDir);
  const std::u16string workplace = StoreWorkplaceSettingsToTemp();
  // Deletes the two temporary files when the method is left, by an exception as well. An empty
  // name means that no such file was made.
  struct TTempFiles {
    std::u16string A, B;
    ~TTempFiles() {
      if (!A.empty()) ::unlink(Utf16ToUtf8(A).c_str());
      if (!B.empty()) DeleteTempFile(B);
    }
  } temps{columns, workplace};

  OK = true;
  const std::u16string dir = SettingsWorkingDir();
  // Adds the directory to bare names and leaves names with a path alone. No slash is inserted, so
  // SettingsWorkingDir has to end with one.
  auto inDir = [&dir](const std::u16string &Name) {
    return Name.find_first_of(u"/\\") == std::u16string::npos ? dir + Name : Name;
  };
  for (const std::u16string &name : PreferenceFileNames()) {
    if (CheckStop()) break;
    WriteFileItem(inDir(name), PlainPreferenceName(name), true);
  }
  // Key rings and dictionaries as they are, the notes and the bases of the
  // configuration and the scheduler deciphered.
  const TPgpKeyringFiles &rings = PgpKeyringFiles();
  const std::pair<const std::u16string *, const char16_t *> ringFiles[] = {
      {&rings.PubRing, u"pubring.pgp"}, {&rings.SecRing, u"secring.pgp"}, {&rings.RandSeed, u"randseed.bin"}};
  for (const auto &[path, stored] : ringFiles)
    if (!path->empty()) WriteFileItem(*path, stored, false);
  std::vector<std::string> dictionaries;
  if (DIR *dh = ::opendir(U8(dir).c_str())) {
    while (dirent *e = ::readdir(dh)) {
      const std::string n = e->d_name;
      // Matches the extension in either letter case. The length test passes over a file named just
      // ".DIC".
      if (n.size() > 4 && U8(UpperCaseW(Utf8ToUtf16(n.substr(n.size() - 4)))) == ".DIC") dictionaries.push_back(n);
    }
    ::closedir(dh);
  }
  std::sort(dictionaries.begin(), dictionaries.end());
  for (const std::string &n : dictionaries) WriteFileItem(dir + Utf8ToUtf16(n), Utf8ToUtf16(n), false);
  WriteFileItem(inDir(GetSmartPellamTxtFileName()), u"SmartPellam.TXT.0.SMARTPELLAM", true);
  const auto pads = BackupWriterServices().NotePadFiles();
  // The index in the stored name keeps notes apart whose files have the same last name in
  // different directories: the first pad, "a.txt", is stored as "a.txt.0.SMARTPELLAM". The second
  // half of the pair says whether the file has to be deciphered.
  for (std::size_t i = 0; i < pads.size(); ++i)
    WriteFileItem(pads[i].first,
                  LastName(pads[i].first) + u"." + Utf8ToUtf16(std::to_string(i)) + u".SMARTPELLAM", pads[i].second);
  WriteFileItem(inDir(GetConfigDBFileName()), u"CONFIG.CDB", true);
  WriteFileItem(inDir(GetEventsCfgFileName()), u"Events.CFG", true);
  if (!workplace.empty()) WriteFileItem(workplace, u"ALLPREFS", true);
  if (!columns.empty()) WriteFileItem(columns, u"ABCOLUMNS", true);
  EndItem(start);
}

void TBackupThread::WriteColoursItem() {
  const std::u16string path = SettingsWorkingDir() + GetColorsIniFileName();
  // Checked before the item is begun, so a store without a colours file gets no empty COLOURS
  // item.
  if (!PathExists(path)) return;
  TStringContainer d;
  d.SetItem(1, "COLOURS");
  const std::int64_t start = BeginItem(d, u"StoreColours");
  WriteFileItem(path, u"COLORS.INI", true);
  EndItem(start);
}

// Builds the payload in memory before the item is begun, then stores it under the same name as the
// item. Kinds other than "HOTKEYS" are taken as the editor's settings.
void TBackupThread::WriteSettingsStreamItem(const char *Kind) {
  if (CheckStop()) return;
  TMemoryStream payload;
  if (std::strcmp(Kind, "HOTKEYS") == 0) {
    // Brings the list up to date before HotkeyConfigList is written out.
    CaptureHotkeyConfig();
    WriteHotKeys(payload, HotkeyConfigList());
  } else {
    WriteEditorSettings(payload);
  }
  TStringContainer d;
  d.SetItem(1, Kind);
  const std::int64_t start = BeginItem(d, Utf8ToUtf16(Kind));
  WriteStreamItem(payload, Utf8ToUtf16(Kind));
  EndItem(start);
}
