/*
 * Restores backup archives into the running installation. Execute takes the archives in turn;
 * RestoreArchive lists the top-level items of one and hands each to the method for its kind, which
 * lists the item's own region and unpacks the entries to temporary files. From there an entry
 * replaces its target by a rename, is merged with what the installation has, or is passed to the
 * window, with the worker waiting for the answer. The open archive, its path and its password are
 * members shared by these steps, so one archive is finished before the next begins. Failures
 * counts the parts left out while the run goes on, Error marks a failure of the run, and both
 * shape the final report. The start-up restore uses the same class without a window.
 */
#include "backup/restore_thread.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "addrbook/addr_profile.h"
#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/book_file.h"
#include "addrbook/book_files.h"
#include "backup/archive_blocks.h"
#include "backup/archive_header.h"
#include "backup/archive_items.h"
#include "backup/archive_protection.h"
#include "backup/backup_writer.h"
#include "backup/book_ldif_transfer.h"
#include "backup/store_file_names.h"
#include "config/config_db_merge.h"
#include "config/other_config_items.h"
#include "config/password_cache.h"
#include "config/security_settings.h"
#include "config/settings_services.h"
#include "config/settings_transfer.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/hook_tables.h"
#include "foundation/lists.h"
#include "foundation/neighbour_services.h"
#include "foundation/posted_objects.h"
#include "foundation/report_except.h"
#include "foundation/sys_errors.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_certificates.h"
#include "model/account_filters.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "model/model_startup.h"
#include "msgbase/base_names.h"
#include "msgbase/unix_mailbox.h"
#include "msgbase/folder_sync_copies.h"
#include "platform/utf.h"

PL_HOOK_TABLE(TRestoreServices, RestoreServices)

namespace {

// The file name of a path without its folder ("/" or "\" separated).
std::u16string BareFileName(const std::u16string &Path) {
  std::u16string dir, name, ext;
  SplitFileNameW(Path, dir, name, ext);
  return name + ext;
}

// The message texts of the restore's own reports.
constexpr int kMsgNameSkipped = 6800;
constexpr int kMsgAccountNotMade = 6801;
constexpr int kMsgBookNotImported = 6802;

std::string U8(const std::u16string &S) { return Utf16ToUtf8(S); }

// Reads an unsigned decimal field of a descriptor. Empty text, a sign or another non-digit, and a
// number too large all give -1, so callers reject a bad field with one test for a negative value.
std::int64_t Number(const std::string &S) {
  std::int64_t v = 0;
  for (char c : S) {
    if (c < '0' || c > '9') return -1;
    // Up to this bound v * 10 + 9 still fits, so the next line cannot overflow.
    if (v > (INT64_MAX - 9) / 10) return -1;
    v = v * 10 + (c - '0');
  }
  return S.empty() ? -1 : v;
}

// An empty directory stays empty, as a lone "/" would turn a relative path into one at the root.
std::u16string WithSlash(const std::u16string &Dir) {
  return !Dir.empty() && Dir.back() != u'/' ? Dir + u"/" : Dir;
}

// "/mail/joe/ACCOUNT.CFG" gives "/mail/joe"; a name without a slash gives ".", the current
// directory.
std::u16string ParentDir(const std::u16string &Path) {
  const std::size_t slash = Path.find_last_of(u'/');
  return slash == std::u16string::npos ? std::u16string(u".") : Path.substr(0, slash);
}

// Uses lstat, so a symbolic link is judged as a link and refused, even one that leads to a plain
// file. An error other than "does not exist" also answers false, because nothing is then known
// about the path.
bool IsPlainFileOrAbsent(const std::u16string &Path) {
  struct stat st {};
  if (::lstat(U8(Path).c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

// Goes one level deep. A subfolder is not unlinked, and the final rmdir then leaves the directory
// standing.
void RemoveTree(const std::string &Dir) {
  if (DIR *d = ::opendir(Dir.c_str())) {
    while (dirent *e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      ::unlink((Dir + "/" + n).c_str());
    }
    ::closedir(d);
  }
  ::rmdir(Dir.c_str());
}

// Changes ASCII letters only, so the result does not depend on the locale and UTF-8 bytes stay
// whole.
std::string UpperAscii(std::string S) {
  for (char &c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

// Gives the ending with its dot in capitals, ".PLI" for "box.pli", and an empty string for a name
// without a dot. Callers compare with capitals only.
std::string ExtensionOf(const std::string &Name) {
  const std::size_t dot = Name.rfind('.');
  return dot == std::string::npos ? std::string() : UpperAscii(Name.substr(dot));
}

// The working directory the accounts' homes lie in.
std::u16string WorkingDirectory() {
  // The hook of the account files decides when it is set; otherwise the default mail directory is
  // used. The slash at the end matters to InsideWorkingDir, where "/mail/" must not match
  // "/mailbox/x".
  const auto &hook = AccountFilesServices().WorkingDir;
  return WithSlash(hook ? hook() : GetDefaultMailDir());
}

// True when Path names a file inside the working directory: below it and
// without "." or ".." among its folders (a doubled "/" counts as one).
bool InsideWorkingDir(const std::u16string &Path) {
  const std::u16string dir = WorkingDirectory();
  // The length test refuses an empty working directory and "/", as a prefix test against those
  // would let far too much through.
  if (dir.size() < 2 || Path.compare(0, dir.size(), dir) != 0) return false;
  const std::u16string rest = Path.substr(dir.size());
  if (rest.empty()) return false;
  std::size_t p = 0;
  while (p <= rest.size()) {
    // A backslash separates parts as well, so "a\..\b" is refused like "a/../b". In "a//b" the
    // middle part is empty and passes.
    std::size_t e = rest.find_first_of(u"/\\", p);
    if (e == std::u16string::npos) e = rest.size();
    const std::u16string part = rest.substr(p, e - p);
    if (part == u"." || part == u"..") return false;
    p = e + 1;
  }
  return true;
}

}  // namespace

// Names from an archive are joined to a directory of the installation, so each has to be a single
// path component. Callers ask this before they build a target path.
bool IsBareArchiveName(const std::string &Name) {
  if (Name.empty() || Name == "." || Name == "..") return false;
  if (Name.find_first_of("/\\:") != std::string::npos) return false;
  // The bytes are taken as unsigned: as signed ones, the bytes of a UTF-8 letter could be negative
  // and would be refused as control characters.
  for (unsigned char c : Name)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

std::u16string SafeFolderName(const std::u16string &Name) {
  std::u16string out;
  for (char16_t c : Name) {
    if (c < 0x20 || c == 0x7F || std::u16string_view(u"/\\:*?\"<>|").find(c) != std::u16string_view::npos)
      out += u'_';
    else
      out += c;
  }
  // No leading or trailing blanks and dots: "..", "." and hidden names go.
  while (!out.empty() && (out.front() == u'.' || out.front() == u' ')) out.erase(out.begin());
  while (!out.empty() && (out.back() == u'.' || out.back() == u' ')) out.pop_back();
  if (out.size() > 120) out.resize(120);
  return out;
}

// Offers candidate folder names to Free and returns the first it accepts. "Work" is tried as it
// is, then as "Work.000", "Work.001" and so on; "Joe: mail" is no folder name and starts at
// "Joemail.000". An empty result means that nothing usable is left of the name or that the whole
// series is taken.
std::u16string RestoreHomeName(const std::u16string &Name, const std::function<bool(const std::u16string &)> &Free) {
  const std::u16string safe = SafeFolderName(Name);
  if (safe.empty()) return {};
  std::u16string stem = safe;
  if (safe == Name) {
    if (Free(safe)) return safe;
  } else {
    // A name that is no folder name goes to the series of its first eight letters and digits.
    std::u16string shortName;
    // Only ASCII letters and digits count, so a name in another script can leave shortName empty;
    // the cleaned name is then tried first and also serves as the stem.
    for (char16_t c : Name)
      if (((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) && shortName.size() < 8)
        shortName += c;
    if (!shortName.empty()) {
      stem = shortName;
    } else if (Free(safe)) {
      return safe;
    }
  }
  static const char16_t kHex[] = u"0123456789abcdef";
  // Three hexadecimal digits number the series: n = 26 gives ".01a", and the last one is ".fff".
  for (int n = 0; n < 4096; ++n) {
    const std::u16string candidate =
        stem + u"." + kHex[(n >> 8) & 0xF] + kHex[(n >> 4) & 0xF] + kHex[n & 0xF];
    if (Free(candidate)) return candidate;
  }
  return {};
}

// Makes the account and its home directory and enters it in the running lists; null when no home
// can be had. The account list is not written here: StoreRestoreAccounts does that after the
// archive's items are restored.
TUser *CreateRestoreAccount(const std::u16string &Name, int Protocol) {
  // A home that holds something already is not taken: the name's series goes on.
  const std::u16string folder = RestoreHomeName(Name, [](const std::u16string &F) {
    struct stat st {};
    // Only "does not exist" makes a name free. A dangling link, or a path that cannot be examined,
    // counts as taken.
    return ::lstat(U8(WorkingDirectory() + F).c_str(), &st) != 0 && errno == ENOENT;
  });
  const std::u16string home = WorkingDirectory() + folder + u"/";
  // An empty folder name has to stop here, since home would then be the working directory itself.
  if (folder.empty() || !ForceDirectoriesLogged(home)) return nullptr;
  auto *U = new TUser();
  U->AfterConstruction();
  U->SetName(Name);
  // The cast relies on the caller for the range: RestoreArchive replaces a number outside uptPop
  // to uptEws by uptPop.
  U->SetProtocolType(static_cast<TUserProtocolType>(Protocol));
  U->SetDirRelative(CollapsePathMacros(home));
  UsersListLock().Enter();
  UsersList().push_back(U);
  UsersListLock().Leave();
  if (RootUser() && RootUser()->XList) RootUser()->XList->push_back(U);
  return U;
}

// Takes the accounts made for one archive, loads the settings of each and then stores the account
// list once for all of them. With none made, the list is not stored.
void StoreRestoreAccounts(const std::vector<TUser *> &Made) {
  if (Made.empty()) return;
  for (TUser *U : Made) AccountFiles(*U).LoadSettings(false);
  AccountsListServices().StoreAccountList();
}

// Headers and map entries are copied, so the caller may drop its own after this. The accounts the
// entries point to are shared and must outlive the run. A null AFolderList restores every folder,
// whereas an empty list restores none.
TRestoreThread::TRestoreThread(HWND aWH, TPellamEvent *aStopEvent, const std::vector<TStringContainer *> &AList,
                               const std::vector<const TUserWrap *> &AUsers, TBackupOptions AOptions,
                               std::unique_ptr<std::vector<std::u16string>> AFolderList) {
  WH = aWH;
  StopEvent = aStopEvent;
  Options = AOptions;
  for (TStringContainer *c : AList) {
    auto copy = std::make_unique<TStringContainer>();
    copy->Assign(c);
    fContainers.push_back(std::move(copy));
  }
  for (const TUserWrap *w : AUsers) {
    auto copy = std::make_unique<TUserWrap>();
    copy->U = w->U;
    copy->Name = w->Name;
    fUsers.push_back(std::move(copy));
  }
  if (AFolderList) {
    fFolderKeys = std::make_unique<std::set<std::u16string>>();
    // Keys are kept in capitals, and RestoreFoldersItem does the same to the key it looks up,
    // which makes the match ignore case.
    for (const std::u16string &k : *AFolderList) fFolderKeys->insert(UpperCaseW(k));
  }
}

// The thread works on the members, so it is told to stop and waited for before any of them goes.
// Then the password is zeroed in fPassword and emptied in the header copies, where item 27 holds
// it.
TRestoreThread::~TRestoreThread() {
  Terminate();
  WaitFor();
  std::fill(fPassword.begin(), fPassword.end(), u'\0');
  for (auto &c : fContainers)
    if (c) c->SetItem(27, "");
}

// The window gets brcRestoreDone whether the run finished, was stopped, failed or never got its
// temporary directory, so it need not watch for the thread's end in another way.
void TRestoreThread::Execute() {
  std::string tmpl = U8(GetTempDir()) + "pellam-restore-XXXXXX";
  // mkdtemp replaces the XXXXXX in place and makes the directory with access for its owner only.
  // Deciphered data lies there while the restore works on it.
  if (!::mkdtemp(tmpl.data())) {
    ShowError(FormatLngMessage(1170, {Utf8ToUtf16(tmpl)}));
  } else {
    fTempDir = Utf8ToUtf16(tmpl);
    try {
      for (auto &c : fContainers) {
        if (CheckStop()) break;
        RestoreArchive(*c);
      }
    } catch (const EAbort &) {
      // Stopped.
    } catch (const std::exception &e) {
      WriteExLog(u"BckCentr", u"5", &e);
      Error = true;
    }
    // An early return or an exception can leave the archive open, so it is closed here as well.
    fArchive.reset();
    RemoveTree(tmpl);
  }
  std::fill(fPassword.begin(), fPassword.end(), u'\0');
  Report(brcRestoreDone, RestoreDoneCode());
}

LPARAM TRestoreThread::RestoreDoneCode() {
  const bool failed = Error;
  // Stopped by the starter: 1. A run that failed or left parts out: 100 for
  // each part (a failure that ended it counts as one), so that the window
  // tells of a restore with errors; a synchronisation stops on a failure.
  if (CheckStop() && !failed) return 1;
  // A synchronisation gets the same code for a failure as for a stop, whatever the number of parts
  // left out.
  if (failed && HasBackupOption(Options, bkoSync3)) return 1;
  // Two parts left out and a failure that ended the run give 300; a run without either gives 0. A
  // multiple of 100 cannot be mistaken for the 1 of a stopped run.
  return 100 * static_cast<LPARAM>(Failures + (failed ? 1 : 0));
}

// For a part that is lost while the rest can go on: it raises Failures and leaves Error alone,
// logs the text and shows it in the window. The archive's path is put above the name of the part.
void TRestoreThread::ReportItemFailure(const std::u16string &Name) {
  ++Failures;
  const std::u16string text = TrimW(FormatLngMessage(1158, {fArchivePath}) + u"\r\n\r\n" + Name);
  WriteExLog(u"BckCentr", text);
  Report(brcError, 0, std::make_unique<TProgressMsg>(text, 0, -1));
}

// For an entry whose name is not accepted as a target. Unlike ReportItemFailure it also keeps the
// name in Skipped and tells the reason or place given in Why.
void TRestoreThread::SkipName(const std::string &Name, const std::u16string &Why) {
  const std::u16string text = FormatLngMessage(kMsgNameSkipped, {Utf8ToUtf16(Name), Why});
  Skipped.push_back(Utf8ToUtf16(Name));
  ++Failures;
  WriteExLog(u"BckCentr", text);
  Report(brcError, 0, std::make_unique<TProgressMsg>(text, 0, -1));
}

// An item's fields 26 and 29 are the offset and length of its data, and for a container that data
// is again a list of descriptors. The result is empty when the region is empty or does not lie
// within the archive, so callers just loop over it.
std::vector<std::unique_ptr<TStringContainer>> TRestoreThread::ListRegion(TStringContainer &Item) {
  std::vector<std::unique_ptr<TStringContainer>> out;
  const std::int64_t at = Number(Item.GetItem(26)), length = Number(Item.GetItem(29));
  if (at < 0 || length <= 0 || at + length > fArchive->GetSize()) return out;
  fArchive->Seek(at, soBeginning);
  if (auto l = GetDataListW(*fArchive, fArchivePath, at + length)) {
    out = std::move(*l);
    CheckRegionEnd(out, at, at + length, Utf8ToUtf16(Item.GetItem(1)));
  }
  return out;
}

void TRestoreThread::CheckRegionEnd(const std::vector<std::unique_ptr<TStringContainer>> &Items, std::int64_t Start,
                                    std::int64_t End, const std::u16string &Name) {
  // A listing that stops short of its region's end met a descriptor it
  // could not read: what follows it is lost, and the restore says so.
  if (Error) return;
  // The end of the last entry's data is where the listing got to. For a region from 1000 to 5000
  // whose last entry starts at 4200 and is 500 long, that is 4700, so a failure is reported. An
  // empty listing got no further than its start.
  const std::int64_t reached =
      Items.empty() ? Start : Number(Items.back()->GetItem(26)) + Number(Items.back()->GetItem(29));
  if (reached < End) ReportItemFailure(Name);
}

// Sets the archive, its path and its password for all methods below, checks where the item list
// begins, and then dispatches item by item. An exception in one item is caught inside the loop, so
// it does not by itself keep the next item from its turn.
void TRestoreThread::RestoreArchive(TStringContainer &Header) {
  fPassword = Utf8ToUtf16(Header.GetItem(27));
  Error = false;
  fArchivePath = Utf8ToUtf16(Header.GetItem(24));
  fArchive = OpenFileWithRetry(fArchivePath, true, false);
  if (!fArchive) {
    OpenErrorW(fArchivePath);
    return;
  }
  const std::int64_t size = fArchive->GetSize();
  const std::int64_t first = Number(Header.GetItem(26));
  // Number answers -1 for a missing field, so that case ends here together with an offset past the
  // end of the file.
  if (first <= 0 || first > size) {
    ReadError(fArchivePath, u"first item");
    return;
  }
  fArchive->Seek(first, soBeginning);
  auto items = GetDataListW(*fArchive, fArchivePath, size);
  if (!items) return;
  CheckRegionEnd(*items, first, size, u"the archive's list of items");
  // Created collects the accounts of all archives in the run; this mark separates those made for
  // the present one.
  const std::size_t createdBefore = Created.size();
  for (const auto &item : *items) {
    if (CheckStop()) break;
    const std::string kind = item->GetItem(1);
    const std::u16string account = Utf8ToUtf16(item->GetItem(11));
    try {
      if (HasBackupOption(Options, bkoAddress) && kind == "ADDRESS") {
        RestoreAddressItem(*item);
      } else if (HasBackupOption(Options, bkoPrefs) && kind == "PREFERENCES") {
        RestorePreferencesItem(*item);
      } else if (HasBackupOption(Options, bkoColours) && kind == "COLOURS") {
        RestoreColoursItem(*item);
      } else if (HasBackupOption(Options, bkoHotkeys) && kind == "HOTKEYS") {
        SendSettingsStream(*item, brcHotKeys);
      } else if (HasBackupOption(Options, bkoEditorSet) && kind == "EDITOR") {
        SendSettingsStream(*item, brcEditorSettings);
      } else if (!account.empty()) {
        // Decided before the account is looked up, because the lookup may create the account: an
        // item the user did not choose must not leave a new account behind.
        const bool wanted = (HasBackupOption(Options, bkoAccount) && kind == "ACCOUNT") ||
                            (HasBackupOption(Options, bkoMessage) && (kind == "FOLDERS" || kind == "FOLDERSYNC2")) ||
                            (HasBackupOption(Options, bkoAttach) && kind == "ATTACHMENTS");
        if (!wanted) continue;
        // A protocol the program does not know makes a POP3 account.
        const std::int64_t protocol = Number(item->GetItem(52));
        TUser *U = FindOrCreateRestoreAccount(account, protocol < uptPop || protocol > uptEws ? uptPop
                                                                                               : static_cast<int>(protocol));
        // Null stands for an account the map leaves out, or one that is missing and was not made.
        if (!U) continue;
        if (kind == "ACCOUNT")
          RestoreAccountItem(*U, *item);
        else if (kind == "ATTACHMENTS")
          RestoreAttachmentsItem(*U, *item);
        else
          RestoreFoldersItem(*U, *item);
      }
    } catch (const EAbort &) {
      // A stop has to reach Execute and must not be reported as a read error of this item.
      throw;
    } catch (const std::exception &e) {
      WriteExLog(u"BckCentr", u"4", &e);
      ReadError(fArchivePath, Utf8ToUtf16(kind));
    }
  }
  // Reached after a stop between two items too, so accounts made up to then still enter the stored
  // list.
  if (Created.size() > createdBefore)
    StoreRestoreAccounts(std::vector<TUser *>(Created.begin() + static_cast<std::ptrdiff_t>(createdBefore), Created.end()));
  fArchive.reset();
}

TUser *TRestoreThread::MapArchiveAccount(const std::u16string &Name) {
  // An account of the archive is the installation's account of the same
  // name, as a synchronisation takes it: what it lacks is added to it.
  return FindUserByName(Name);
}

// The map has the first word: an entry with a null U leaves the account out even when the
// installation has one of that name. A name not in the map is looked up, made if that is allowed,
// and then added to the map.
TUser *TRestoreThread::FindOrCreateRestoreAccount(const std::u16string &Name, int Protocol) {
  for (const auto &w : fUsers)
    if (CompareTextW(w->Name, Name) == 0) return w->U;
  TUser *U = MapArchiveAccount(Name);
  // A missing account is made when the starter allows it, or when a synchronisation meets an
  // installation with fewer than two accounts in its list.
  if (!U && (CreateMissingAccounts || (HasBackupOption(Options, bkoSync3) && UsersList().size() < 2))) {
    U = CreateRestoreAccount(Name, Protocol);
    if (U) {
      Created.push_back(U);
    } else {
      ++Failures;
      WriteExLog(u"BckCentr", FormatLngMessage(kMsgAccountNotMade, {Name}));
      Report(brcError, 0, std::make_unique<TProgressMsg>(FormatLngMessage(kMsgAccountNotMade, {Name}), 0, -1));
    }
  }
  // The result is remembered, null included. The further items of an account, its folders and
  // attachments say, neither try to make it again nor report the same failure again.
  auto w = std::make_unique<TUserWrap>();
  w->U = U;
  w->Name = Name;
  fUsers.push_back(std::move(w));
  return U;
}

// Copies one entry out of the archive: deciphered when the archive has a password, unpacked block
// by block, and with Cipher written through the store's own cipher. The caller owns the file
// returned and must rename or unlink it. An empty result means failure, with no file left behind.
std::u16string TRestoreThread::ExtractItemToTempFile(TStringContainer &Item, const std::u16string &Dir,
                                                     bool Cipher, const std::u16string &Extension) {
  const std::int64_t at = Number(Item.GetItem(26)), length = Number(Item.GetItem(29));
  // A length of zero passes here, unlike in ListRegion, and is left to UnpackBlockStream to judge.
  if (at < 0 || length < 0 || at + length > fArchive->GetSize()) return {};
  std::string tmpl = U8(WithSlash(Dir)) + "x-XXXXXX" + U8(Extension);
  // mkstemps wants the length of the ending in bytes, hence the size of its UTF-8 form. It creates
  // the file, which reserves the name until the stream below opens it again.
  const int fd = ::mkstemps(tmpl.data(), static_cast<int>(U8(Extension).size()));
  if (fd < 0) return {};
  ::fchmod(fd, 0600);
  ::close(fd);
  const std::u16string path = Utf8ToUtf16(tmpl);
  bool ok = false;
  try {
    std::unique_ptr<TStream> out = std::make_unique<TDosStream>(path, foRead | foWrite, emAfterCreation);
    if (static_cast<TDosStream &>(*out).Status() == 0) {
      // The wrapped stream may be of another class, so the status had to be asked through the cast
      // before this line.
      if (Cipher) out = WrapStoreStream(std::move(out));
      TPartialStream data(fArchive.get(), at, length, false);
      data.Seek(0, soBeginning);
      // A SYNCLIST stays unencrypted in every archive.
      if (!fPassword.empty() && Item.GetItem(1) != "SYNCLIST") {
        // Unpacking needs the deciphered data as a stream of its own. It goes to a file in the
        // private folder that is deleted when closed, so nothing has to remove it later.
        TDosStream plain(MakeTempFileNameIn(fTempDir), foRead | foWrite | foNew | foDelClose, emAfterCreation);
        if (plain.Status() == 0 && DecryptBackupStream(data, plain, fPassword)) {
          plain.Seek(0, soBeginning);
          ok = UnpackBlockStream(plain, *out) == 0;
        }
      } else {
        ok = UnpackBlockStream(data, *out) == 0;
      }
    }
  } catch (const std::exception &e) {
    WriteExLog(u"BckCentr", u"Extract", &e);
    ok = false;
  }
  // The output stream has been closed by now. A partly written file is removed so that no caller
  // can take it for the whole entry.
  if (!ok) {
    ::unlink(tmpl.c_str());
    return {};
  }
  return path;
}

// Replaces Target by the entry, or leaves it untouched when the entry does not unpack. False also
// answers a target that is a link, a folder or otherwise no plain file.
bool TRestoreThread::ExtractOver(TStringContainer &Item, const std::u16string &Target, bool Cipher) {
  if (!IsPlainFileOrAbsent(Target)) return false;
  // Unpacked beside the target and not in fTempDir, because rename cannot move a file from one
  // file system to another.
  const std::u16string temp = ExtractItemToTempFile(Item, ParentDir(Target), Cipher);
  if (temp.empty()) return false;
  // The extraction went to a name of its own in the same folder: it replaces the target whole.
  if (::rename(U8(temp).c_str(), U8(Target).c_str()) != 0) {
    // Kept before the unlink, which may set errno itself.
    const int err = errno;
    ::unlink(U8(temp).c_str());
    WriteError(Target, u"Copy " + temp + u" -> " + Target + u" " + Utf8ToUtf16(std::strerror(err)));
  }
  return true;
}

// ---- accounts ----

void TRestoreThread::RestoreAccountItem(TUser &U, TStringContainer &Item) {
  // Puts the account's files into its home one by one, then makes the running account read them.
  // The four flags remember which files came, since some of them need extra steps once all are in
  // place.
  auto files = ListRegion(Item);
  const std::u16string home = WithSlash(TAccountFiles(U).HomeDir());
  bool any = false, flx = false, cfg = false, cfn = false, pfx = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (CheckStop()) return;
    const std::string name = files[i]->GetItem(5);
    // Two tests stand before a name: it must be a bare name, and AccountStoreFileName must know
    // it. The file is then written under the store's own name for it, not under the archive's.
    const char *storeName = IsBareArchiveName(name) ? AccountStoreFileName(name) : nullptr;
    if (!storeName) {
      SkipName(name, U.BckName());
      continue;
    }
    const std::string up = UpperAscii(name);
    flx |= up == "ACCOUNT.FLX";
    cfg |= up == "ACCOUNT.CFG";
    cfn |= up == "ACCOUNT.CFN";
    pfx |= up == "ACCOUNT.PFX";
    Report(brcProgress, 0,
           std::make_unique<TProgressMsg>(FormatLngMessage(1166, {U.BckName()}),
                                          static_cast<std::int32_t>(files.size()) - 1, static_cast<std::int32_t>(i)));
    std::u16string target = Utf8ToUtf16(storeName);
    // A store name may begin with "/", and then home gives up its own slash: "/mail/joe/" and "/X"
    // make "/mail/joe/X".
    target = (target.front() == u'/' ? home.substr(0, home.size() - 1) : home) + target;
    // Key lists are merged with the account's own; replacing them would forget messages fetched
    // since the backup.
    if (IsAccountKeyList(up)) {
      if (!RestoreAccountKeyList(U, *files[i], target, up)) {
        ReadError(fArchivePath, Utf8ToUtf16(name));
        return;
      }
      any = true;
      continue;
    }
    if (!ExtractOver(*files[i], target, true)) {
      ReadError(fArchivePath, Utf8ToUtf16(name));
      return;
    }
    any = true;
  }
  // With no file put back, there is nothing to read again.
  if (!any) return;
  TAccountFiles &files2 = AccountFiles(U);
  // An older folder file restored is converted when the tree file is out
  // of the way; older settings restored without the newer ones likewise.
  if (flx)
    ::rename(U8(files2.FileInHome(GetAccountFoldersFileName())).c_str(), U8(home + u"ACCOUNT.~FB").c_str());
  // When both came from the archive, the newer file has just been restored and must stay.
  if (cfg && !cfn)
    ::rename(U8(files2.FileInHome(GetAccountCfnFileName())).c_str(), U8(home + u"ACCOUNT.~CFN").c_str());
  // Has to follow the renames above, or the folders would be read from the tree file that was
  // meant to be out of the way.
  files2.ReloadFolders();
  if (U.IsRoot()) U.InitRoot();
  // A restored certificate file is read anew when next needed.
  if (pfx) AccountCertificates(U).PurgeCertWrappers();
  AccountFiles(U).LoadSettings(true);
  // The restored filters replace those in memory, which would otherwise be written back over them.
  if (AccountFilters(U).FilterDBLoaded()) AccountFilters(U).HardUpdateSorting();
  AccountFiles(U).ABLoaded();
}

namespace {

// The keys of an Exchange key file (count, then kind, 16-bit length and
// bytes for each), by kind; what does not fit the file's length is dropped.
std::vector<std::pair<std::uint8_t, std::string>> ReadExchangeKeyFile(const std::string &Data) {
  // Numbers are stored low byte first. The bytes 01 00 00 00, 00, 02 00, "AB" hold one entry: kind
  // 0 with the key "AB".
  std::vector<std::pair<std::uint8_t, std::string>> out;
  const auto *p = reinterpret_cast<const std::uint8_t *>(Data.data());
  const std::size_t size = Data.size();
  if (size < 4) return out;
  const std::uint32_t count = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  std::size_t pos = 4;
  // The count comes from the file, so the loop also ends when fewer than the three bytes of an
  // entry's head remain. As pos never passes size, the subtraction cannot wrap.
  for (std::uint32_t i = 0; i < count && size - pos >= 3; ++i) {
    const std::uint8_t kind = p[pos];
    const std::size_t len = p[pos + 1] | (p[pos + 2] << 8);
    pos += 3;
    // A key cut off by the end of the file is dropped, and the ones before it are kept.
    if (size - pos < len) break;
    out.emplace_back(kind, Data.substr(pos, len));
    pos += len;
  }
  return out;
}

// Adds to List, the lines of the store file Target, those of Restored it
// lacks, and writes the file again when any was added: what either knows is kept.
void AddMissingLinesToStoreFile(const std::u16string &Target, TAnsiStringList &List, const TAnsiStringList &Restored) {
  // Lines are compared byte for byte. The account's own keep their order and the new ones follow
  // at the end; a line repeated in Restored is added once, because insert reports it as new only
  // the first time.
  std::set<std::string> have;
  for (int i = 0; i < List.Count(); ++i) have.insert(List.Strings(i));
  bool added = false;
  for (int i = 0; i < Restored.Count(); ++i)
    if (have.insert(Restored.Strings(i)).second) {
      List.Add(Restored.Strings(i));
      added = true;
    }
  if (added) SaveAnsiStringsToStoreFile(Target, List);
}

}  // namespace

// Expects the name in capitals already, as RestoreAccountItem passes it.
bool TRestoreThread::IsAccountKeyList(const std::string &UpperName) {
  return UpperName == "ACCOUNT.M_R" || UpperName == "ACCOUNT.M_D" || UpperName == "ACCOUNT.XID";
}

bool TRestoreThread::RestoreAccountKeyList(TUser &U, TStringContainer &Item, const std::u16string &Target,
                                           const std::string &UpperName) {
  // A home without the list takes the archive's whole; one that has it (the
  // same home) keeps its keys and gains the archive's: a message either of
  // them names as fetched is not fetched again.
  if (!IsPlainFileOrAbsent(Target)) return false;
  TAccountFiles &files = AccountFiles(U);
  const bool exchange = UpperName == "ACCOUNT.XID";
  try {
    // What the account holds in memory and has not written yet goes to its file first.
    if (!exchange && U.GetChanges(uchMsg)) (void)files.StoreMsgData();
  } catch (const std::exception &e) {
    WriteExLog(u"BckCentr", u"KeyList", &e);
  }
  struct stat st {};
  const bool loaded = exchange && files.ExchangeRecordKeys;
  // Keys in memory count as a list even when no file exists yet. Taking the archive's file whole
  // would then leave them out, so only an account with neither file nor loaded keys does so.
  if (::lstat(U8(Target).c_str(), &st) != 0 && !loaded) return ExtractOver(Item, Target, true);
  // Kept under the store's cipher, because the loaders below read store files and decipher them.
  const std::u16string temp = ExtractItemToTempFile(Item, fTempDir, true);
  if (temp.empty()) return false;
  struct TGone {
    std::u16string P;
    ~TGone() { ::unlink(Utf16ToUtf8(P).c_str()); }
  } gone{temp};
  try {
    if (exchange) {
      // The keys in memory are the account's: the archive's are added to them and all written.
      std::string data;
      LoadStoreFileToAnsiString(temp, data);
      // Held from the loading to the storing, so that code using the same lock cannot change the
      // key lists halfway through the merge.
      std::lock_guard<TPellamCriticalSection> g(U.DeleteMessageCS);
      files.LoadExchangeIds();
      for (const auto &[kind, key] : ReadExchangeKeyFile(data)) {
        // Kinds other than 0 and 1 have no list here and are passed over, as is a kind whose list
        // is not loaded.
        TAnsiStringList *list = kind == 0 ? files.ExchangeRecordKeys.get() : kind == 1 ? files.ExchangeSearchKeys.get() : nullptr;
        if (list && list->IndexOf(key) < 0) {
          list->Add(key);
          files.NewExchangeIds = true;
        }
      }
      files.StoreExchangeIds();
      return true;
    }
    TAnsiStringList restored, merged;
    // If the account's own file does not load, the merge is given up: going on with an empty list
    // would overwrite it with the archive's lines alone.
    if (!LoadAnsiStringsFromStoreFile(temp, restored) || !LoadAnsiStringsFromStoreFile(Target, merged)) return false;
    AddMissingLinesToStoreFile(Target, merged, restored);
    return true;
  } catch (const std::exception &e) {
    WriteExLog(u"BckCentr", u"KeyList", &e);
    return false;
  }
}

// ---- folders ----

void TRestoreThread::RestoreFoldersItem(TUser &U, TStringContainer &Item) {
  // After an error earlier in this archive, no more folders are written.
  if (Error) return;
  auto folders = ListRegion(Item);
  int number = 0;
  for (const auto &f : folders) {
    if (CheckStop()) return;
    const std::u16string path = Utf8ToUtf16(f->GetItem(1));
    // Built in the form of RestoreFolderKey, "\\Account\Path", and put in capitals like the set.
    // Without a set every folder passes.
    if (fFolderKeys && !fFolderKeys->count(UpperCaseW(u"\\\\" + Utf8ToUtf16(f->GetItem(11)) + u"\\" + path)))
      continue;
    RestoreFolder(U, *f, ++number, static_cast<int>(folders.size()));
  }
}

// Finds or makes the folder, unpacks its entries into temporary files and sorts them into base,
// index, UID file, SYNCLIST and side files. A base with its index goes to RestoreFolderFromCopy. A
// base without an index is tried as an older mailbox, and a SYNCLIST without a base is applied
// alone.
void TRestoreThread::RestoreFolder(TUser &U, TStringContainer &Item, int Index, int Total) {
  if (!U.Inbox) {
    // An account without an Inbox has no folder tree to search yet, so that is loaded and
    // completed first.
    U.UpdateFolders();
    U.FillStdFolders();
  }
  const std::u16string path = Utf8ToUtf16(Item.GetItem(1));
  TMailFolder *F = path.empty() ? nullptr : U.FindFolder(path);
  if (!F && !path.empty()) F = MakeFolderBranch(path, 0, &U, U.Folders, false);
  if (!F) {
    ReportFolderFailure(path);
    return;
  }
  Report(brcProgress, 0, std::make_unique<TProgressMsg>(FormatLngMessage(1167, {F->FullDisplayName()}), Total, Index));
  const std::int64_t length = Number(Item.GetItem(29));
  // A region this short, or a length that does not read (-1), leaves the folder made but otherwise
  // as it was, and counts no failure.
  if (length < 9) return;
  const std::u16string target = FolderBaseFile(*F);
  // FolderBaseFile refused the place or had no name for it.
  if (target.empty()) {
    ReportFolderFailure(F->FullDisplayName());
    return;
  }
  // The base's files are unpacked beside the folder's base (mode 0600, names
  // of their own), so that a folder without a base takes them by a rename.
  const std::u16string beside = ParentDir(target);

  const bool encrypted = IsStoreEncrypted();
  std::u16string base, index, uid;
  std::string list;
  bool haveList = false;
  std::vector<TRestoredSideFile> side;
  // Removes the temporary files on every way out. A file that was renamed is no longer under its
  // listed name, so unlinking that name does nothing.
  struct TTemps {
    std::vector<std::u16string> Files;
    ~TTemps() {
      for (const auto &f : Files) ::unlink(Utf16ToUtf8(f).c_str());
    }
  } temps;
  for (const auto &inner : ListRegion(Item)) {
    if (inner->GetItem(1) == "SYNCLIST") {
      // Unpacked without the store's cipher, because ReadFileToStrA reads the file as it is.
      const std::u16string t = ExtractItemToTempFile(*inner, fTempDir, false);
      if (t.empty()) continue;
      temps.Files.push_back(t);
      int err = 0;
      haveList = ReadFileToStrA(t, list, err) == 1;
      continue;
    }
    const std::string ext = ExtensionOf(inner->GetItem(5));
    if (IsFolderSideFile(ext)) {
      // Kept aside until the base is restored; unpacked beside it for the rename.
      // One that does not unpack is left out: the messages still come back,
      // and a feed's next reading knows its items by their messages.
      const std::u16string t = ExtractItemToTempFile(*inner, beside, true);
      if (t.empty()) {
        WriteExLog(u"BckCentr", u"not unpacked: " + Utf8ToUtf16(inner->GetItem(5)) + u" of " + F->FullDisplayName());
        continue;
      }
      temps.Files.push_back(t);
      side.push_back({ext, t});
      continue;
    }
    // Whatever is neither an index nor a UID file counts as the base, including files with an
    // unknown ending.
    std::u16string *slot = ext == ".PLI" || ext == ".PLN" ? &index : ext == ".UID" ? &uid : &base;
    const std::u16string t = ExtractItemToTempFile(*inner, beside, true);
    if (t.empty()) {
      // With base and index in hand, an entry that does not unpack ends the reading and the
      // messages are still restored. Before that point the folder has failed.
      if (!base.empty() && !index.empty()) break;
      ReportFolderFailure(F->FullDisplayName());
      return;
    }
    temps.Files.push_back(t);
    *slot = t;
  }
  if (base.empty() || index.empty()) {
    // An index is needed to open a base as a copy. Without one, only the older mailbox form can
    // still bring the messages back.
    if (!base.empty() && RestoreOlderBase(*F, base)) return;
    if (!base.empty()) {
      ReportFolderFailure(F->FullDisplayName());
      return;
    }
    // No base came. A SYNCLIST is then applied with an empty copy name; when there is none either,
    // only the side files are put back.
    if (haveList && RestoreFolderFromCopy(target, F, u"", list, false) != TFolderRestoreResult::Restored) {
      ReportFolderFailure(F->FullDisplayName());
      return;
    }
    RestoreFolderSideFiles(*F, target, side);
    return;
  }
  // The base, its index and its UID file under names that belong together,
  // made from the unique name of the unpacked base.
  const std::u16string copyBase = base + (encrypted ? u".EPB" : u".PLB");
  // The index and UID names are derived from the base's name, so whoever opens the copy finds them
  // by that name alone.
  const std::u16string named[] = {copyBase, GetNewIndexFileNameOf(copyBase), GetUIDFileName(copyBase)};
  for (const auto &n : named) {
    ::unlink(U8(n).c_str());
    // Listed before the renames, so that when the second one fails the file moved by the first is
    // removed as well.
    temps.Files.push_back(n);
  }
  if (::rename(U8(base).c_str(), U8(named[0]).c_str()) != 0 ||
      ::rename(U8(index).c_str(), U8(named[1]).c_str()) != 0 ||
      (!uid.empty() && ::rename(U8(uid).c_str(), U8(named[2]).c_str()) != 0)) {
    Report(brcError, 0, std::make_unique<TProgressMsg>(FormatLngMessage(1159, {named[1]}), 0, -1));
    ReportFolderFailure(F->FullDisplayName());
    return;
  }
  const TFolderRestoreResult r = RestoreFolderFromCopy(target, F, named[0], list, HasBackupOption(Options, bkoSync3));
  // The base has been renamed by now, so the second attempt must use its new name.
  if (r == TFolderRestoreResult::NotABase && RestoreOlderBase(*F, named[0])) return;
  if (r != TFolderRestoreResult::Restored) {
    ReportFolderFailure(F->FullDisplayName());
    return;
  }
  RestoreFolderSideFiles(*F, target, side);
}

bool TRestoreThread::IsFolderSideFile(const std::string &Extension) { return Extension == ".FID"; }

void TRestoreThread::RestoreFolderSideFiles(TMailFolder &F, const std::u16string &Target,
                                            const std::vector<TRestoredSideFile> &Files) {
  // Put back only once the messages are: a UID file naming items the base
  // lacks would keep them from being read again.
  for (const TRestoredSideFile &f : Files)
    if (f.Extension == ".FID" && !MergeFeedUidFile(f.Path, GetFeedUIDFileNameOf(Target)))
      ReportFolderFailure(F.FullDisplayName());
}

bool TRestoreThread::MergeFeedUidFile(const std::u16string &Restored, const std::u16string &Target) {
  // The folder's own file (the same home) keeps its UIDs, those of the
  // archive are added: an item either of them knows is not stored again.
  if (!IsPlainFileOrAbsent(Target)) return false;
  try {
    TAnsiStringList restored, merged;
    // Read before anything is moved, so a damaged list does not become the folder's own.
    if (!LoadAnsiStringsFromStoreFile(Restored, restored)) return false;
    struct stat st {};
    if (::lstat(U8(Target).c_str(), &st) != 0) {
      // The file was unpacked beside the base and under the store's cipher, so it can become the
      // folder's own as it is.
      if (::rename(U8(Restored).c_str(), U8(Target).c_str()) == 0) return true;
      WriteError(Target, u"rename " + Utf8ToUtf16(std::strerror(errno)));
      return false;
    }
    if (!LoadAnsiStringsFromStoreFile(Target, merged)) return false;
    AddMissingLinesToStoreFile(Target, merged, restored);
    return true;
  } catch (const std::exception &e) {
    WriteExLog(u"BckCentr", u"FeedUids", &e);
    return false;
  }
}

// Gives the path of the folder's message base and sees to its directory. Callers treat an empty
// answer as a failure of the folder and write nothing.
std::u16string TRestoreThread::FolderBaseFile(TMailFolder &F) {
  const std::u16string baseFile = MsgBaseFileNameOfFolder()(&F);
  // A folder tree from an archive may name any directory: bases are written only inside the working directory.
  if (baseFile.empty() || !InsideWorkingDir(baseFile)) return {};
  ForceDirectoriesLogged(ParentDir(baseFile));
  return baseFile;
}

// Imports a base that is a plain mailbox file. False means that it is not one or could not be
// imported, and the caller reports the folder; true means that the messages are in.
bool TRestoreThread::RestoreOlderBase(TMailFolder &F, const std::u16string &Base) {
  // The extracted base is read through the store cipher; a mailbox is
  // imported from a deciphered copy in the private temporary folder.
  TMemoryStream data;
  try {
    if (!LoadStoreFileToStream(Base, data)) return false;
  } catch (const std::exception &e) {
    WriteExLog(u"BckCentr", u"OlderBase", &e);
    return false;
  }
  // A Unix mailbox begins with a "From " line; anything else is refused before a deciphered copy
  // is written.
  if (data.DataString().compare(0, 5, "From ") != 0) return false;
  const std::u16string plain = MakeTempFileNameIn(fTempDir);
  struct TGone {
    std::u16string P;
    ~TGone() { ::unlink(Utf16ToUtf8(P).c_str()); }
  } gone{plain};
  // FolderBaseFile is asked again for its check and for the directory it makes, as the import
  // writes into the folder's base.
  if (!SaveMemStreamToFile(plain, data) || FolderBaseFile(F).empty()) return false;
  std::int32_t count = 0;
  return ImportUnixMailbox(&F, plain, count, false);
}

void TRestoreThread::ReportFolderFailure(const std::u16string &Name) {
  // The other folders are still restored.
  ++Failures;
  Report(brcError, 0, std::make_unique<TProgressMsg>(FormatLngMessage(3017, {Name}), 0, -1));
  WriteExLog(u"BckCentr", FormatLngMessage(3017, {Name}));
}

// ---- attachments ----

void TRestoreThread::RestoreAttachmentsItem(TUser &U, TStringContainer &Item) {
  // Works in two passes. The first chooses the files that are missing or older on disk, so that
  // the second can show progress against the true number and unpack only those.
  auto items = ListRegion(Item);
  const std::u16string dir = TAccountFiles(U).AttachDir();
  // The slashes at the end must go before lstat: with them the system would follow a link and
  // describe the folder behind it.
  std::u16string bareDir = dir;
  while (bareDir.size() > 1 && bareDir.back() == u'/') bareDir.pop_back();
  struct stat dirStat {};
  // The folder itself must be one: a link in its place is never written through.
  if (!ForceDirectoriesLogged(dir) || ::lstat(U8(bareDir).c_str(), &dirStat) != 0 || !S_ISDIR(dirStat.st_mode)) {
    ShowError(FormatLngMessage(1170, {dir}));
    return;
  }
  // D points into items, which therefore has to live until the second pass is over.
  struct TAttachmentToRestore {
    TStringContainer *D;
    std::string Name;
  };
  std::vector<TAttachmentToRestore> toRestore;
  for (const auto &i : items) {
    if (!i->GetItem(30).empty()) continue;  // a marker: the file is as the last backup had it
    // Field 53 is preferred as the file's name, and field 5 is used when it is empty.
    std::string name = i->GetItem(53);
    if (name.empty()) name = i->GetItem(5);
    if (!IsBareArchiveName(name)) {
      SkipName(name, U.BckName());
      continue;
    }
    const std::u16string target = WithSlash(dir) + Utf8ToUtf16(name);
    struct stat st {};
    if (::lstat(U8(target).c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) {
        // A link or a folder under the name is never written through.
        SkipName(name, U.BckName());
        continue;
      }
      std::int64_t fileTime = 0;
      FindFileSizeAndTime(target, fileTime);
      // The time is stored as two 32-bit halves, the high one in field 8 and the low one in field
      // 7: 1 and 5 make 4294967301. The "0" put in front turns an empty field into 0, where Number
      // would answer -1.
      const std::uint64_t itemTime = (static_cast<std::uint64_t>(Number("0" + i->GetItem(8))) << 32) |
                                     static_cast<std::uint64_t>(Number("0" + i->GetItem(7)));
      // A file on disk that is as new as the archived one, or newer, is kept; so is one whose own
      // time could not be read.
      if (fileTime == 0 || itemTime <= static_cast<std::uint64_t>(fileTime)) continue;
    }
    toRestore.push_back({i.get(), name});
  }
  for (std::size_t n = 0; n < toRestore.size(); ++n) {
    if (CheckStop()) return;
    Report(brcProgress, 0,
           std::make_unique<TProgressMsg>(FormatLngMessage(1169, {U.BckName()}),
                                          static_cast<std::int32_t>(toRestore.size()) - 1, static_cast<std::int32_t>(n)));
    const std::u16string target = WithSlash(dir) + Utf8ToUtf16(toRestore[n].Name);
    if (!ExtractOver(*toRestore[n].D, target, false)) {
      ShowError(FormatLngMessage(1230, {Utf8ToUtf16(toRestore[n].Name), dir}));
      return;
    }
    // Without a stored time the file keeps the time of its unpacking, and later runs compare
    // against that.
    if (!toRestore[n].D->GetItem(8).empty()) {
      const std::uint64_t ticks = (static_cast<std::uint64_t>(Number("0" + toRestore[n].D->GetItem(8))) << 32) |
                                  static_cast<std::uint64_t>(Number("0" + toRestore[n].D->GetItem(7)));
      // Stored times count steps of 100 nanoseconds from 1601, and the constant is 1970 on that
      // scale. For 116444736015000000 the rest is 15000000, which becomes 1 second and 500000000
      // nanoseconds.
      const std::int64_t since1970 = static_cast<std::int64_t>(ticks) - 116444736000000000LL;
      timespec times[2];
      times[0].tv_sec = times[1].tv_sec = since1970 / 10000000;
      times[0].tv_nsec = times[1].tv_nsec = (since1970 % 10000000) * 100;
      // A time before 1970 is not set, as its remainder could be negative and that is no valid
      // nanosecond value.
      if (since1970 >= 0) ::utimensat(AT_FDCWD, U8(target).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
  }
}

// ---- address books ----

void HandleImportBookRequest(TExportABMsg &Request) {
  // The worker waits for the answer, so it is given on each way through: a request without a book
  // or stream, or an import that throws, answers false.
  bool ok = false;
  try {
    if (Request.A && Request.s) {
      Request.s->Seek(0, soBeginning);
      ok = BookLdifTransfer().ImportLDIF(*Request.A, *Request.s);
    }
  } catch (const std::exception &e) {
    WriteExLog(u"BckCentr", u"ImportBook", &e);
  }
  if (auto *r = dynamic_cast<TBookRequest *>(&Request)) r->Answer(ok);
}

void HandleCreateBookRequest(TExportABMsg &Request) {
  // Cleared first, so that a creation that throws or has no descriptor answers with no book and
  // not with an old pointer.
  Request.A = nullptr;
  try {
    if (Request.D) Request.A = RestoreServices().CreateAddressBook(*Request.D);
  } catch (const std::exception &e) {
    WriteExLog(u"BckCentr", u"CreateBook", &e);
  }
  if (auto *r = dynamic_cast<TBookRequest *>(&Request)) r->Answer(Request.A != nullptr);
}

TAddressBook *TRestoreThread::FindOrCreateAddressBook(TStringContainer &Item) {
  // New books are made by the window, so without one the archive's books are passed over.
  if (!WH) return nullptr;
  const std::u16string file = Utf8ToUtf16(Item.GetItem(12)), name = Utf8ToUtf16(Item.GetItem(5));
  const std::vector<TAddressBook *> books = RestoreServices().AddressBooks();
  // Three rounds over all books, the surest sign first: the full file name, then the book's name,
  // then the file name without its folder. A book that matches in an earlier round wins, wherever
  // it stands in the list. The last round lets "C:\Mail\Home.ABD" find "/mail/home.abd".
  for (auto match : {0, 1, 2})
    for (TAddressBook *b : books) {
      const bool hit = match == 0   ? !file.empty() && CompareTextW(b->fFileName, file) == 0
                       : match == 1 ? !name.empty() && CompareTextW(b->fName, name) == 0
                                    : !file.empty() && CompareTextW(BareFileName(b->fFileName), BareFileName(file)) == 0;
      if (hit) return b;
    }
  auto request = std::make_unique<TBookRequest>();
  request->Descriptor = std::make_unique<TStringContainer>();
  // A copy, because the lines below put the clear password into it while the archive's descriptor
  // stays as it was read.
  request->Descriptor->Assign(&Item);
  // The window gets the directory's password in clear, never the archive's.
  const std::u16string directoryPassword = GetDirectoryPassword(Item, fPassword);
  request->Descriptor->SetItem(kItemDirectoryPasswordProtected, "");
  request->Descriptor->SetItem(kItemDirectoryPassword, U8(directoryPassword));
  // D is only a pointer to the descriptor that the same request owns, so both live equally long.
  request->D = request->Descriptor.get();
  TAddressBook *made = nullptr;
  if (!AskWindow(brcCreateBook, std::move(request), &made)) return nullptr;
  return made;
}

void TRestoreThread::RestoreAddressItem(TStringContainer &Item) {
  auto files = ListRegion(Item);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (CheckStop()) return;
    // Written through the store's cipher, since LoadStoreFileToStream reads it back the same way.
    const std::u16string temp = ExtractItemToTempFile(*files[i], fTempDir, true);
    if (temp.empty()) {
      ReadError(fArchivePath, u"ADDRESS");
      return;
    }
    auto request = std::make_unique<TBookRequest>();
    bool read = false;
    try {
      read = LoadStoreFileToStream(temp, *request->Data);
    } catch (const std::exception &e) {
      WriteExLog(u"BckCentr", u"ADDRESS", &e);
    }
    ::unlink(U8(temp).c_str());
    // Checked before the book is looked up, so that an unreadable file does not create an empty
    // book.
    if (!read) continue;
    TAddressBook *book = FindOrCreateAddressBook(Item);
    if (!book) continue;
    Report(brcProgress, 0,
           std::make_unique<TProgressMsg>(FormatLngMessage(1171, {book->fName}),
                                          static_cast<std::int32_t>(files.size()) - 1, static_cast<std::int32_t>(i)));
    request->A = book;
    // A request that goes unanswered because the user stopped the restore is no fault of the book
    // and is not reported.
    if (!AskWindow(brcImportBook, std::move(request)) && !CheckStop())
      Report(brcError, 0, std::make_unique<TProgressMsg>(FormatLngMessage(kMsgBookNotImported, {book->fName}), 0, -1));
  }
}

// ---- colours, hot keys, editor ----

void TRestoreThread::RestoreColoursItem(TStringContainer &Item) {
  for (const auto &f : ListRegion(Item)) {
    const std::u16string temp = ExtractItemToTempFile(*f, fTempDir, true);
    if (temp.empty()) {
      ReadError(fArchivePath, u"COLOURS");
      return;
    }
    const bool loaded = RestoreServices().LoadColourGroups(temp);
    ::unlink(U8(temp).c_str());
    // The window is told only of colour groups that did load.
    if (loaded) Report(brcColoursReplaced, 0);
  }
}

void TRestoreThread::SendSettingsStream(TStringContainer &Item, WPARAM Code) {
  // Sends the first file of the item to the window as a stream; further files are not looked at.
  // The window owns the stream once it is sent, and the worker waits up to 120000 milliseconds for
  // it to be handled.
  auto files = ListRegion(Item);
  if (files.empty()) return;
  const std::u16string temp = ExtractItemToTempFile(*files.front(), fTempDir, false);
  if (temp.empty()) {
    ReadError(fArchivePath, Utf8ToUtf16(Item.GetItem(1)));
    return;
  }
  auto payload = std::make_unique<TMemoryStream>();
  const bool read = LoadFileToMemStream(temp, *payload);
  ::unlink(U8(temp).c_str());
  if (!read || !WH) return;
  payload->Seek(0, soBeginning);
  LRESULT result = 0;
  SendMessageTimeout(WH, WM_BACKUP_REPORT, Code, 0, std::move(payload), 120000, &result);
}

// ---- preferences ----

void TRestoreThread::RestoreAccountOrder(TStringContainer &Item) {
  // The list is copied under its lock, and the new order is worked out on the copy, without
  // holding up other threads.
  UsersListLock().Enter();
  const std::vector<TUser *> list = UsersList();
  UsersListLock().Leave();
  std::vector<TUser *> order;
  for (std::int32_t i = 5100; i < 5100 + 10000; ++i) {
    const std::string name = Item.GetItem(i);
    if (name.empty()) break;
    TUser *U = FindUserByName(Utf8ToUtf16(name));
    // A name the installation does not have is passed over, and a second mention of an account
    // does not place it twice.
    if (U && std::find(order.begin(), order.end(), U) == order.end()) order.push_back(U);
  }
  // An archive without account names leaves the present order alone.
  if (order.empty()) return;
  // An account the archive does not name follows the account it follows now.
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (std::find(order.begin(), order.end(), list[i]) != order.end()) continue;
    auto at = order.begin();
    // With A, B, C, D installed and an archive naming C, A, the order begins as C, A. B goes
    // behind A and D behind C, which gives C, D, A, B. The account before was either named or
    // placed in an earlier turn; the first account, when not named, goes to the front.
    if (i > 0) {
      at = std::find(order.begin(), order.end(), list[i - 1]);
      at = at == order.end() ? order.end() : at + 1;
    }
    order.insert(at, list[i]);
  }
  // Equal sizes guard against losing or adding an account when the two lists do not hold the same
  // ones; an unchanged order is not set again.
  if (order.size() == list.size() && order != list) ReplaceUsersList(order);
}

void TRestoreThread::RestorePreferencesItem(TStringContainer &Item) {
  // Settings still waiting for their files go there first, so that they
  // never overwrite a restored file later.
  try {
    StorePgpSettings();
    StoreSMIMESettings();
    StorePasswordCache();
  } catch (const std::exception &e) {
    WriteExLog(u"BckCentr", u"FlushSettingsFiles", &e);
  }
  RestoreAccountOrder(Item);
  RestorePreferenceFiles(Item);
  // The program reads the restored files again.
  try {
    LoadPgpSettings();
    LoadSMIMESettings();
    LoadPasswordCache();
    if (PrintControlLoader())
      PrintControlLoader()(GlobalPrintControl(), WithSlash(SettingsWorkingDir()) + GetPrintIniFileName());
  } catch (const std::exception &e) {
    WriteExLog(u"BckCentr", u"ReloadSettings", &e);
  }
}

void TRestoreThread::RestorePreferenceFiles(TStringContainer &Item) {
  // Files that must be merged, or that the running program has to take in itself, branch off by
  // ending or name. Only the rest are copied over their targets, and for those GlobalStoreFileName
  // has to know the name.
  const std::u16string dir = WithSlash(SettingsWorkingDir());
  for (const auto &f : ListRegion(Item)) {
    if (CheckStop()) return;
    const std::string name = f->GetItem(5);
    if (!IsBareArchiveName(name)) {
      SkipName(name, u"PREFERENCES");
      continue;
    }
    const std::string ext = ExtensionOf(name);
    // ExtensionOf answers in capitals, so ".dic" is matched too, while the whole names further
    // down must match exactly.
    if (ext == ".DIC") {
      RestoreDictionary(*f, name);
      continue;
    }
    if (ext == ".SMARTPELLAM") {
      RestorePadFile(*f, name);
      continue;
    }
    if (name == "ALLPREFS") {
      const std::u16string temp = ExtractItemToTempFile(*f, fTempDir, true);
      if (temp.empty()) {
        ReportItemFailure(Utf8ToUtf16(name));
        continue;
      }
      LoadWorkplaceSettingsFromFile(temp);
      ::unlink(U8(temp).c_str());
      continue;
    }
    if (name == "ABCOLUMNS") {
      // The address book window reads its columns from the file while the worker waits.
      const std::u16string temp = ExtractItemToTempFile(*f, fTempDir, true);
      if (temp.empty()) {
        ReportItemFailure(Utf8ToUtf16(name));
        continue;
      }
      LRESULT result = 0;
      if (WH)
        SendMessageTimeout(WH, WM_BACKUP_REPORT, brcBookColumns, 0, std::make_unique<TSentStringW>(temp), 120000,
                           &result);
      ::unlink(U8(temp).c_str());
      continue;
    }
    if (name == "Events.CFG") {
      const std::u16string temp = ExtractItemToTempFile(*f, fTempDir, true);
      if (temp.empty()) {
        ReportItemFailure(Utf8ToUtf16(name));
        continue;
      }
      if (!RestoreServices().ImportEvents(temp)) WriteExLog(u"BckCentr", u"the scheduler's events are left out");
      ::unlink(U8(temp).c_str());
      continue;
    }
    if (name == "pubring.pgp" || name == "secring.pgp" || name == "randseed.bin") {
      // Key rings come back only where there are none.
      const TPgpKeyringFiles &rings = PgpKeyringFiles();
      const std::u16string &path = name == "pubring.pgp"   ? rings.PubRing
                                   : name == "secring.pgp" ? rings.SecRing
                                                           : rings.RandSeed;
      // Anything found under the name, a dangling link included, keeps the archive's file out. The
      // file is written without the store's cipher.
      struct stat st {};
      if (!path.empty() && ::lstat(U8(path).c_str(), &st) != 0) ExtractOver(*f, path, false);
      continue;
    }
    if (name == "CONFIG.CDB") {
      RestoreConfigDB(*f);
      continue;
    }
    if (name == "ListData.INI") {
      // The named lists are merged into the running ones, never copied over
      // them while they are open; until their owner takes them, they are left out.
      WriteExLog(u"BckCentr", u"the archive's " + Utf8ToUtf16(name) + u" is left out: nothing merges it yet");
      continue;
    }
    const char *storeName = GlobalStoreFileName(name);
    if (!storeName) {
      SkipName(name, u"PREFERENCES");
      continue;
    }
    const std::u16string target = dir + Utf8ToUtf16(storeName);
    // Asked here as well as in ExtractOver, so that a link or folder in the way is reported as a
    // skipped name and not as an archive that cannot be read.
    if (!IsPlainFileOrAbsent(target)) {
      SkipName(name, u"PREFERENCES");
      continue;
    }
    if (!ExtractOver(*f, target, true)) ReadError(fArchivePath, Utf8ToUtf16(name));
  }
}

void TRestoreThread::RestoreConfigDB(TStringContainer &Item) {
  // The store is open in the running program: the archive's items are merged
  // into it, the installation's own values kept where both have one.
  const std::u16string temp = ExtractItemToTempFile(Item, fTempDir, true);
  if (temp.empty()) {
    ReportItemFailure(u"CONFIG.CDB");
    return;
  }
  // The running database belongs to the window's thread: the window merges
  // it while the worker waits; without a window this is that thread.
  LRESULT read = 0;
  if (!WH)
    read = HandleConfigDBRequest(temp);
  else if (!SendMessageTimeout(WH, WM_BACKUP_REPORT, brcConfigDB, 0, std::make_unique<TSentStringW>(temp), 120000,
                               &read))
    read = 0;
  ::unlink(U8(temp).c_str());
  // Only 1 means that the archive's database was read. A message that timed out or could not be
  // delivered counts as a part left out.
  if (read != 1) ReportItemFailure(u"CONFIG.CDB");
}

LRESULT HandleConfigDBRequest(const std::u16string &File) { return MergeConfigDBFileKeepingOwn(File).Read ? 1 : 0; }

void TRestoreThread::RestorePadFile(TStringContainer &Item, const std::string &Name) {
  std::u16string target;
  bool cipher = true;
  if (Name == "SmartPellam.TXT.0.SMARTPELLAM") {
    target = WithSlash(SettingsWorkingDir()) + GetSmartPellamTxtFileName();
  } else {
    // "file.N.SMARTPELLAM": the pad's file name, its number in the list, the mark.
    std::string pad = Name.substr(0, Name.size() - std::strlen(".SMARTPELLAM"));
    // "Notes.txt.2.SMARTPELLAM" has lost its mark here, and the ".2" goes next, which leaves
    // "Notes.txt". A last part that is not all digits belongs to the name and stays.
    const std::size_t dot = pad.rfind('.');
    if (dot != std::string::npos && dot + 1 < pad.size() &&
        pad.find_first_not_of("0123456789", dot + 1) == std::string::npos)
      pad.resize(dot);
    // PadFile decides both where the pad lies and whether it is kept under the store's cipher; the
    // reading and writing below follow that.
    std::tie(target, cipher) = RestoreServices().PadFile(Utf8ToUtf16(pad));
  }
  // A pad's path comes from settings an archive may have brought: only a
  // file of the working directory is written.
  if (target.empty() || !InsideWorkingDir(target) || !IsPlainFileOrAbsent(target)) {
    SkipName(Name, u"PREFERENCES");
    return;
  }
  RestoreServices().PadRestored(target);
  const std::u16string temp = ExtractItemToTempFile(Item, fTempDir, cipher);
  if (temp.empty()) return;
  // Reads the archived pad and the present one in the same way. A file that is missing or
  // unreadable gives no lines, so a pad that does not exist yet receives all the archived ones.
  auto lines = [cipher](const std::u16string &Path) {
    std::vector<std::u16string> out;
    if (cipher) {
      TStringList l;
      if (LoadStringsFromStoreFile(Path, l))
        for (int i = 0; i < l.Count(); ++i) out.push_back(l.Strings(i));
    } else {
      std::u16string text;
      int err = 0;
      if (ReadTextFileW(Path, text, err) == 1) out = SplitLinesW(text);
    }
    return out;
  };
  const std::vector<std::u16string> archived = lines(temp);
  ::unlink(U8(temp).c_str());
  const std::vector<std::u16string> existing = lines(target);
  const std::vector<std::u16string> merged = MergeStringLists(existing, archived);
  // The merge starts from the present lines, so an equal count means that the archive added
  // nothing, and the file is not written.
  if (merged.size() == existing.size()) return;
  try {
    if (cipher) {
      TStringList out;
      for (const std::u16string &l : merged) out.Add(l);
      SaveStringsToStoreFile(target, out, 2);
    } else {
      // UTF-16 with its byte-order mark, as the notes pad writes it.
      std::string bytes = "\xFF\xFE";
      for (const std::u16string &l : merged)
        for (char16_t c : l + u"\r\n") {
          // The low byte goes first, as the mark FF FE announces: "A" is written as 41 00.
          bytes += static_cast<char>(c & 0xFF);
          bytes += static_cast<char>(c >> 8);
        }
      int err = 0;
      if (!WriteFileAtomically(target, bytes, err)) WriteExLog(u"BckCentr", u"SaveNotes " + target);
    }
  } catch (const std::exception &e) {
    WriteExLog(u"BckCentr", u"SaveNotes", &e);
  }
}

void TRestoreThread::RestoreDictionary(TStringContainer &Item, const std::string &Name) {
  const std::u16string target = WithSlash(SettingsWorkingDir()) + Utf8ToUtf16(Name);
  if (!IsPlainFileOrAbsent(target)) {
    SkipName(Name, u"PREFERENCES");
    return;
  }
  const std::u16string temp = ExtractItemToTempFile(Item, fTempDir, false);
  if (temp.empty()) return;
  // Collects the words of a file, one to a line, and answers false when it cannot be read, so that
  // a missing file can be told from an empty one.
  auto words = [](const std::u16string &Path, std::set<std::string> &Into) {
    std::string text;
    int err = 0;
    if (ReadFileToStrA(Path, text, err) != 1) return false;
    for (std::string &w : SplitLfLines(text))
      if (!w.empty()) Into.insert(std::move(w));
    return true;
  };
  // Sets drop repeated words and sort by byte value, so a rewritten dictionary comes out in that
  // order and not in the order of either file.
  std::set<std::string> merged, existing;
  const bool readArchive = words(temp, merged);
  ::unlink(U8(temp).c_str());
  if (!readArchive) {
    WriteExLog(u"BdkCentr", u"LoadDic " + Utf8ToUtf16(Name));
    return;
  }
  const bool had = words(target, existing);
  merged.insert(existing.begin(), existing.end());
  // merged now contains every existing word, so it is larger only if the archive brought a new
  // one. A dictionary that was not there is written in any case.
  if (had && merged.size() <= existing.size()) return;
  std::string out;
  for (const std::string &w : merged) out += w + "\r\n";
  int err = 0;
  if (!WriteFileAtomically(target, out, err)) WriteExLog(u"BdkCentr", u"SaveDic");
}

// ---- address books of an archive in the address book window ----

TAddressBook *CreateBookFromDescriptor(TStringContainer &D) {
  // Builds a book from the numbered fields of a descriptor and enters it in the address book
  // window's data. When that data already has a book on the same file, it is returned and the new
  // one dropped. Null means that there is no such data or no profile folder.
  TAddrWindowData *data = AddrWindow();
  if (!data) return nullptr;
  auto book = std::make_unique<TAddressBook>();
  book->fName = Utf8ToUtf16(D.GetItem(5));
  book->fMemo = Utf8ToUtf16(D.GetItem(31));
  const std::string type = D.GetItem(32);
  // A type letter not listed here makes a local book.
  book->fBookType = type == "+"   ? abhLdap
                    : type == "D" ? abhWinDomain
                    : type == "A" ? abhActiveDirectory
                    : type == "G" ? abhGoogleContacts
                                  : abhLocal;
  // Gives the default for a field that is no number; a missing port, for instance, becomes 389,
  // the usual one for LDAP.
  const auto number = [&D](std::int32_t Item, std::int32_t Default) {
    return static_cast<std::int32_t>(StrToInt64DefA(D.GetItem(Item), Default));
  };
  book->fCA = number(33, 0);
  book->fLdapServer = Utf8ToUtf16(D.GetItem(34));
  book->fLdapPort = number(35, 389);
  book->fLdapSecure = number(36, 0);
  const std::int32_t connection = number(54, 0);
  // Only the two known values are taken over; any other number means a regular connection.
  book->fLdapConnection = connection == lctStartTls ? lctStartTls : connection == lctTls ? lctTls : lctRegular;
  book->fLdapUser = Utf8ToUtf16(D.GetItem(38));
  // In clear by now: FindOrCreateAddressBook has replaced the archive's protected form in its copy
  // of the descriptor.
  book->fLdapPassword = Utf8ToUtf16(D.GetItem(kItemDirectoryPassword));
  book->fLdapSearchBase = Utf8ToUtf16(D.GetItem(40));
  book->fLdapSearchLimit = number(41, 100);
  book->fLdapSearchTime = number(42, 0);
  book->fLdapUnicode = !D.GetItem(43).empty();
  // The archive names the file: only its bare name is taken, in the profile's
  // folder, so that a crafted archive cannot place a book elsewhere.
  std::u16string bare = BareFileName(Utf8ToUtf16(D.GetItem(12)));
  if (bare.empty() || bare == u"." || bare == u"..") bare = u"Restored.ABD";
  // An encrypted store keeps its books under another ending: "Home.ABD" becomes "Home.EBD".
  if (IsStoreEncrypted()) bare = StripExtensionW(bare) + u".EBD";
  const std::u16string folder = BookFolderOf(ProgramProfileName());
  if (folder.empty()) return nullptr;
  const std::u16string file = AddBackslash(folder) + bare;
  for (TAddressBook *b : data->AddrBooks())
    if (b->fFileName == file) return b;
  // A file left in the folder without an open book is loaded and not overwritten, so its entries
  // are kept.
  if (IsExistingFile(file))
    TBookFile::LoadFromFile(*book, file);
  else
    TBookFile::SaveToFile(*book, file);
  book->fFileName = file;
  // A book just loaded may bring its identifier along; a new one is generated only where there is
  // none.
  if (book->BookUID().empty()) book->SetBookUID(TAddrProfile::GenerateBookUID());
  // The data owns the book from here on, and the plain pointer is what the restore goes on using.
  TAddressBook *added = data->AddAddressBook(std::move(book));
  if (IAddrWindowView *view = data->View()) view->FillTree(nullptr);
  StoreProgramProfile();
  return added;
}

namespace {

// A restore finds the archive's books among the address book window's and
// makes the missing ones there; a backup carries the window's columns.
struct TRestoreBookWiring {
  // The one global object of this type sets the hooks while the program's globals are initialised,
  // so the restore can ask for books without knowing the window. With no window data the list of
  // books is empty.
  TRestoreBookWiring() {
    BackupWriterServices().StoreBookColumns = StoreProgramProfileColumnsIn;
    RestoreServices().AddressBooks = [] {
      TAddrWindowData *data = AddrWindow();
      return data ? data->AddrBooks() : std::vector<TAddressBook *>();
    };
    RestoreServices().CreateAddressBook = [](TStringContainer &D) {
      try {
        return CreateBookFromDescriptor(D);
      } catch (const std::exception &e) {
        WriteExLog(u"BckCentr", u"8", &e);
        // An exception becomes a null book, so the caller sees an ordinary failure.
        return static_cast<TAddressBook *>(nullptr);
      }
    };
  }
} gRestoreBookWiring;

}  // namespace

// ---- the start-up restore ----

namespace {

// Answers null for a file that does not open, is not read as a backup archive, or has an empty
// field 28. The same test serves the question whether a file is a backup and the restore itself.
std::unique_ptr<TStringContainer> ReadBackupHeader(const std::u16string &File) {
  auto s = OpenFileWithRetry(File, true, false);
  if (!s) return nullptr;
  auto header = ReadArchiveHeader(*s, File, u"", akBackup, 0);
  if (!header || header->GetItem(28).empty()) return nullptr;
  return header;
}

// Sets the start-up hooks in the same way, at initialisation. The bool each hook is given has no
// influence here.
struct TStartupRestore {
  TStartupRestore() {
    BackupServices().BackupHeaderNamesBackup = [](const std::u16string &File, bool) {
      return ReadBackupHeader(File) != nullptr;
    };
    BackupServices().RestoreBackup = [](const std::u16string &File, bool, std::uint32_t Options) {
      return RestoreBackupAtStartup(File, static_cast<TBackupOptions>(Options));
    };
  }
} gStartupRestore;

}  // namespace

// Runs the worker with no window, no stop event, no account map and no folder list. Each account
// is therefore found by name or made, and every folder is taken. What only a window can accept,
// such as address books and hot keys, is left out.
bool RestoreBackupAtStartup(const std::u16string &File, TBackupOptions Options) {
  auto header = ReadBackupHeader(File);
  if (!header) return false;
  TRestoreThread t(0, nullptr, {header.get()}, {}, Options, nullptr);
  t.CreateMissingAccounts = true;
  t.RunHere();
  // The caller's header has its own password field, apart from the copy the worker empties in its
  // destructor.
  header->SetItem(27, "");
  if (t.Error)
    WriteExLog(u"BckCentr", u"the start-up restore of " + File + u" did not finish");
  else if (t.Failures > 0)
    WriteExLog(u"BckCentr", u"the start-up restore of " + File + u" left " + Utf8ToUtf16(std::to_string(t.Failures)) +
                                u" parts out");
  // True only for a complete restore: a single part left out already answers false, although the
  // other parts are in place.
  return !t.Error && t.Failures == 0;
}
