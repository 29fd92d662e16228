/*
 * Lets two installations synchronise through a shared folder, where each keeps a signal file named
 * after its own number and polls the partner's. fAction holds the current state: Tick moves it on
 * what the partner signals, OKClick and CancelClick on what the user does, and WorkerEnded when a
 * worker thread finishes. In step 1 each side writes a PL1 file, in step 2 it answers the
 * partner's PL1 with a PL2, and in step 3 it restores from the partner's PL2. After steps 1 and 2
 * a new signal tells the partner that the file is ready.
 */
#include "backup/sync_exchange.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "backup/archive_header.h"
#include "backup/backup_writer.h"
#include "backup/restore_thread.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/string_container.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/folder_registry.h"
#include "platform/utf.h"

namespace {

constexpr int kMsgWaitingForPartner = 6730;
constexpr int kMsgOwnNumber = 6731;
constexpr int kMsgPartnerFound = 6732;
constexpr int kMsgBothNumbers = 6733;
constexpr int kMsgPartnerFileUnprotected = 6734;

// The ids of the step form's data container.
constexpr std::int32_t kSigAccounts = 11, kSigSelectFolders = 49, kSigFolders = 50, kSigSubFolders = 51;

void PutLE32(std::string &S, std::uint32_t V) {
  for (int i = 0; i < 4; ++i) S += static_cast<char>((V >> (8 * i)) & 0xFF);
}

// The caller must make sure that four bytes are there from At on; ReadRemoteSignal does so by
// refusing data of eight bytes or less.
std::uint32_t LE32(const std::string &S, std::size_t At) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(S[At + static_cast<std::size_t>(i)]);
  return v;
}

std::string U8(const std::u16string &S) { return Utf16ToUtf8(S); }

bool IsHexDigit(char16_t C) { return (C >= u'0' && C <= u'9') || (C >= u'a' && C <= u'f') || (C >= u'A' && C <= u'F'); }

// The name part of a path after its last separator.
std::u16string NameOf(const std::u16string &Path) {
  const std::size_t slash = Path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? Path : Path.substr(slash + 1);
}

bool IsPulseWord(std::uint32_t W) {
  for (const std::uint32_t k : kSyncPulseWords)
    if (W == k) return true;
  return false;
}

// The result is ignored, since a run file may well not exist yet.
void Unlink(const std::u16string &Path) { ::unlink(U8(Path).c_str()); }

}  // namespace

// Accepts exactly eight hex digits and the extension, in either case: u"0000012C.bsn" gives 300.
// Number stays as it was on failure.
bool SyncNumberOfName(const std::u16string &Name, std::uint32_t &Number) {
  if (Name.size() != 12 || UpperCaseW(Name.substr(8)) != u".BSN") return false;
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const char16_t c = Name[i];
    if (!IsHexDigit(c)) return false;
    // The digits sort before the letters, so one comparison tells them apart, and | 0x20 makes a
    // letter lower-case: 'B' gives 'b' - 'a' + 10 = 11.
    const std::uint32_t d = c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10;
    n = (n << 4) | d;
  }
  Number = n;
  return true;
}

std::u16string SyncNumberText(std::uint32_t Number) {
  static const char16_t digits[] = u"0123456789abcdef";
  std::u16string s(8, u'0');
  // Fills from the right, lowest four bits first, so 300 becomes "0000012c" with its leading
  // zeros. SyncNumberOfName relies on the fixed width.
  for (int i = 7; i >= 0; --i, Number >>= 4) s[static_cast<std::size_t>(i)] = digits[Number & 0xF];
  return s;
}

bool CheckSignalFile(const std::u16string &Path, std::uint32_t &Word) {
  std::uint32_t number = 0;
  if (!SyncNumberOfName(NameOf(Path), number)) return false;
  // The folder is shared, so the name may belong to anything. O_NOFOLLOW refuses a symbolic link,
  // and O_NONBLOCK keeps the open from hanging on a named pipe, which the S_ISREG test then
  // rejects.
  const int fd = ::open(U8(Path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  std::uint8_t b[4];
  const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::read(fd, b, 4) == 4;
  ::close(fd);
  if (!read) return false;
  Word = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  // A pulse stores its owner's number XORed with a pulse word, so XOR with the number from the
  // name brings the word back. A file renamed to another number would normally fail here.
  return IsPulseWord(number ^ Word);
}

// One value for the whole program, so a later window can see the folder of an earlier run.
std::u16string &LastSyncFolder() {
  static std::u16string folder;
  return folder;
}

TSyncExchange::TSyncExchange(TSyncWindow &Window, TSyncTickSource &Ticks, HWND Handle)
    : fWindow(Window), fTicks(Ticks), fHandle(Handle) {}

TSyncExchange::~TSyncExchange() {
  // The tick callback holds a plain pointer to this object, so it has to be stopped before the
  // object goes.
  if (fTicking) fTicks.Stop();
  std::fill(fChoice.PassPhrase.begin(), fChoice.PassPhrase.end(), u'\0');
  if (fSyncDir.empty() || fSyncName.empty()) return;
  RemoveRunFiles();
  // The partner's archives go too, but its signal file is left to the partner.
  if (!fRemoteName.empty()) {
    Unlink(SetFileExtension(fRemoteName, u"PL1"));
    Unlink(SetFileExtension(fRemoteName, u"PL2"));
  }
}

std::u16string TSyncExchange::SignalPath() const { return fSyncName.empty() ? u"" : fSyncDir + fSyncName; }

std::u16string TSyncExchange::WaitingText() const {
  std::u16string text = GetLngString(kMsgWaitingForPartner) + u"\n\n" +
                        FormatLngMessage(kMsgOwnNumber, {SyncNumberText(fSyncNum)});
  if (fOKStartSync) text += u"\n\n" + FormatLngMessage(kMsgPartnerFound, {SyncNumberText(fPartnerNum)});
  return text;
}

// ---- the signal files ----

bool TSyncExchange::PulseSyncSignal() {
  // Steps through 0 to 3 and round again, so kSyncPulseWords needs at least four entries. The
  // changing word is how ScanSignalFiles tells a running installation from a file left behind.
  fPulseStep = (fPulseStep + 1) & 3;
  if (!fSyncName.empty()) {
    std::string data;
    PutLE32(data, fSyncNum ^ kSyncPulseWords[fPulseStep]);
    PutLE32(data, 0);
    int error = 0;
    return WriteFileAtomically(fSyncDir + fSyncName, data, error, TFileSync::ToSystem);
  }
  std::random_device device;
  // The first call has no name yet: it draws a number and creates the file for it, trying another
  // number when the open fails, 21 times at most.
  for (int attempt = 0; attempt < 21; ++attempt) {
    const std::uint32_t r = Random ? Random() : device();
    fSyncNum = (r % 0x7FFFFFFFu) ^ kSyncNumberMask;
    fSyncName = SyncNumberText(fSyncNum) + u".bsn";
    // A name in use (another installation's file) is never taken over.
    const int fd = ::open(U8(fSyncDir + fSyncName).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      fSyncName.clear();
      continue;
    }
    std::string data;
    PutLE32(data, fSyncNum);
    PutLE32(data, 0);
    const bool whole = ::write(fd, data.data(), 8) == 8;
    ::close(fd);
    if (whole) return true;
    // A short write is not retried under another number; the partial file is removed and the start
    // fails.
    Unlink(fSyncDir + fSyncName);
    fSyncName.clear();
    return false;
  }
  return false;
}

// Returns true just for a signal that is new and could be parsed. It may also end the run through
// GiveUp, so callers look at fAction again afterwards.
bool TSyncExchange::ReadRemoteSignal() {
  struct stat st {};
  if (fRemoteName.empty() || ::stat(U8(fRemoteName).c_str(), &st) != 0) {
    // Six misses since the last read give the partner up.
    if (++fSyncMissCount > 5) GiveUp();
    return false;
  }
  // Size, time in nanoseconds and inode together tell a rewritten file from the one read last. An
  // unchanged file adds no miss but does not clear the earlier ones either.
  const TFileAge age{static_cast<std::int64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     static_cast<std::uint64_t>(st.st_ino)};
  // A pulse-sized file holds no step yet.
  if (st.st_size <= 8 || age == fLastRemoteAge) return false;
  std::string data;
  int error = 0;
  // The size is tested again because the file may have been replaced since the stat, and LE32
  // below needs bytes 4 to 7.
  if (ReadFileToStrA(fRemoteName, data, error) != 1 || data.size() <= 8) return false;
  auto container = std::make_unique<TStringContainer>();
  try {
    TMemoryStream rest(data.substr(8));
    rest.Seek(0, soBeginning);
    container->LoadFromStream(rest);
  } catch (const std::exception &) {
    // A file caught while it was rewritten: read again at the next tick.
    return false;
  }
  fSyncMissCount = 0;
  fRemoteSyncStep = static_cast<std::int32_t>(LE32(data, 4));
  fRemoteSyncData = std::move(container);
  // Recorded after a successful parse, so a file that failed to load still counts as unread.
  fLastRemoteAge = age;
  return true;
}

// Writes the own number, the step and then the container over the pulse file. With no account
// ticked it fails without a message; when the file cannot be written it shows one.
bool TSyncExchange::WriteSyncSignal(std::int32_t Step) {
  TStringContainer c;
  if (Step != sssBackToAccounts) {
    // Every later step names the accounts too: a partner that missed the
    // step-1 signal while its user confirmed the number still follows.
    std::u16string names;
    for (TUser *u : fWindow.CheckedAccounts()) {
      if (!u) continue;
      if (!names.empty()) names += u"\r\n";
      names += u->Name();
    }
    // No account ticked: nothing to synchronise, and nothing is said.
    if (names.empty() && Step == sssAccountsChosen) return false;
    c.SetItem(kSigAccounts, U8(names));
  }
  if (Step == sssFoldersChosen) {
    c.SetItem(kSigFolders, U8(fWindow.FolderListText()));
    c.SetItem(kSigSubFolders, fWindow.IncludeSubfolders() ? "+" : "");
  }
  c.SetItem(kSigSelectFolders, fChoice.SelectFolders ? "+" : "");
  // Step 0 carries a container too, so that the partner reads it (a
  // pulse-sized file is never read).
  std::string data;
  PutLE32(data, fSyncNum);
  PutLE32(data, static_cast<std::uint32_t>(Step));
  TMemoryStream saved;
  c.SaveToStream(saved);
  data += saved.DataString();
  int error = 0;
  if (fSyncName.empty() || !WriteFileAtomically(fSyncDir + fSyncName, data, error, TFileSync::ToSystem)) {
    ErrorBox(GetLngString(3018));
    return false;
  }
  // Stops the pulses on the account page. Another pulse would overwrite this file with eight bytes
  // before the partner had read it.
  fOwnChosen = true;
  return true;
}

// Looks for a partner among the other signal files. With Take false it records and accepts nobody,
// which gives StartSyncWait a baseline to compare with.
void TSyncExchange::ScanSignalFiles(bool Take) {
  DIR *dir = ::opendir(U8(fSyncDir).c_str());
  if (!dir) return;
  std::vector<std::u16string> names;
  while (dirent *e = ::readdir(dir)) {
    const std::u16string name = Utf8ToUtf16(e->d_name);
    if (name != fSyncName && name.size() > 4 && UpperCaseW(name.substr(name.size() - 4)) == u".BSN")
      names.push_back(name);
  }
  ::closedir(dir);
  // Sorted so that the choice among several candidates does not depend on the order the directory
  // gives.
  std::sort(names.begin(), names.end());
  for (const std::u16string &name : names) {
    std::uint32_t word = 0;
    if (!CheckSignalFile(fSyncDir + name, word)) continue;
    auto seen = fWaitSyncFiles.find(name);
    if (seen == fWaitSyncFiles.end()) {
      // A file seen for the first time is just noted. If it shows word A now and still A at the
      // next scan it is passed over; once it shows B it is taken.
      fWaitSyncFiles.emplace(name, word);
      continue;
    }
    if (!Take || seen->second == word) continue;
    // Its word changed since the last scan: an installation that pulses now.
    seen->second = word;
    fRemoteName = fSyncDir + name;
    SyncNumberOfName(name, fPartnerNum);
    fOKStartSync = true;
    fWindow.ShowWaiting(WaitingText());
    return;
  }
}

// ---- the states ----

bool TSyncExchange::StartSyncWait(const TSyncChoice &Choice) {
  // The files of an earlier run from this window are of no use now.
  if (!fSyncName.empty()) RemoveRunFiles();
  // An empty name makes PulseSyncSignal draw a new number. The removal above had to come first,
  // while the name and fSyncDir still belonged to the old run.
  fSyncName.clear();
  std::fill(fChoice.PassPhrase.begin(), fChoice.PassPhrase.end(), u'\0');
  fChoice = Choice;
  fSyncDir = Choice.Folder;
  if (fSyncDir.empty() || !ForceDirectoriesLogged(fSyncDir)) return false;
  // Paths are built by plain concatenation, so the folder must end with a separator.
  if (fSyncDir.back() != u'/' && fSyncDir.back() != u'\\') fSyncDir += u'/';
  if (!PulseSyncSignal()) return false;
  // Remembered after the signal file could be created there, so a folder that failed does not
  // replace the last good one.
  LastSyncFolder() = Choice.Folder;
  fAction = bckSyncWait1;
  fRemoteName.clear();
  fPartnerNum = 0;
  fOKStartSync = fConfirmed = fOwnChosen = false;
  fSyncMissCount = 0;
  // Below every real step, so the comparisons in Tick and ChooseAccounts do not pass before a
  // signal has been read.
  fRemoteSyncStep = -1;
  fLastRemoteAge = {};
  fWaitSyncFiles.clear();
  fWindow.ShowWaiting(WaitingText());
  ScanSignalFiles(false);
  fTicking = true;
  fTicks.Start([this] { Tick(); });
  return true;
}

void TSyncExchange::Tick() {
  switch (fAction) {
    case bckSyncWait1:
      PulseSyncSignal();
      // Pulsing goes on until the user confirmed the partner's number, so
      // that the partner finds this side too.
      if (!fOKStartSync) ScanSignalFiles(true);
      break;
    case bckSyncSelect:
      if (!fOwnChosen) PulseSyncSignal();
      ChooseAccounts();
      break;
    case bckSyncFolderSelect:
      if (!ReadRemoteSignal() || fAction != bckSyncFolderSelect) break;
      if (fRemoteSyncStep == sssBackToAccounts) {
        fAction = bckSyncSelect;
        fWindow.ShowAccounts();
      } else if (fRemoteSyncStep == sssFoldersChosen) {
        // The partner's folders are ticked for the user to confirm.
        fWindow.ApplyPartnerFolders(Utf8ToUtf16(fRemoteSyncData->GetItem(kSigFolders)),
                                    !fRemoteSyncData->GetItem(kSigSubFolders).empty());
      }
      break;
    case bckSyncWaitPL1:
      ReadRemoteSignal();
      // Tested even when this tick read nothing new, because the partner may have finished its
      // step before this side did and fRemoteSyncStep already says so. The check of fAction covers
      // a run that was just given up.
      if (fAction == bckSyncWaitPL1 && fRemoteSyncStep > 2) StartSyncStep(2);
      break;
    case bckSyncWaitPL2:
      ReadRemoteSignal();
      if (fAction == bckSyncWaitPL2 && fRemoteSyncStep > 3) StartSyncStep(3);
      break;
    default: break;
  }
}

void TSyncExchange::EnterAccountPage() {
  fWindow.ShowAccounts();
  fAction = bckSyncSelect;
  // Forgets the last file seen, so the partner's present signal counts as new and is followed at
  // once instead of after its next change.
  fLastRemoteAge = {};
  ChooseAccounts();
}

void TSyncExchange::ChooseAccounts() {
  // The partner confirmed its accounts first (and may be past its step 1
  // already): its choice holds here too.
  if (!ReadRemoteSignal() || fAction != bckSyncSelect || fRemoteSyncStep < sssAccountsChosen) return;
  std::vector<TUser *> chosen;
  // An account that this installation does not have is dropped without a message.
  for (const std::u16string &name : SplitLinesW(Utf8ToUtf16(fRemoteSyncData->GetItem(kSigAccounts))))
    if (TUser *u = FindUserByName(name)) chosen.push_back(u);
  fWindow.CheckAccounts(chosen);
  // The folder page is shown while the partner has not gone beyond its own folder choice. Later
  // than that, or when ShowFolders returns false, step 1 begins directly.
  if (fRemoteSyncStep <= sssFoldersChosen && !fRemoteSyncData->GetItem(kSigSelectFolders).empty() &&
      fWindow.ShowFolders()) {
    fAction = bckSyncFolderSelect;
    return;
  }
  StartSyncStep(1);
}

void TSyncExchange::OKClick() {
  switch (fAction) {
    case bckSyncWait1:
      // fConfirmed makes a second click on the waiting page do nothing.
      if (!fOKStartSync || fConfirmed) return;
      fConfirmed = true;
      EnterAccountPage();
      return;
    case bckSyncSelect:
      // On failure the account page stays, so the user can tick an account and try again; a
      // failure on the folder page ends the run instead.
      if (!WriteSyncSignal(sssAccountsChosen)) return;
      if (fChoice.SelectFolders && fWindow.ShowFolders()) {
        fAction = bckSyncFolderSelect;
        return;
      }
      StartSyncStep(1);
      return;
    case bckSyncFolderSelect:
      if (!WriteSyncSignal(sssFoldersChosen)) {
        BackToStart();
        return;
      }
      StartSyncStep(1);
      return;
    default: return;
  }
}

// True means the click was used up here; false is returned in states with nothing to take back.
bool TSyncExchange::CancelClick() {
  switch (fAction) {
    case bckSyncWait1:
    case bckSyncSelect: BackToStart(); return true;
    case bckSyncFolderSelect:
      // Tells the partner too, whose Tick then returns from its folder page to the accounts.
      WriteSyncSignal(sssBackToAccounts);
      fAction = bckSyncSelect;
      fWindow.ShowAccounts();
      return true;
    case bckSyncWaitPL1:
    case bckSyncWaitPL2:
      // The waiting page stays; a second Cancel closes the window.
      fAction = bckSelect;
      if (fTicking) fTicks.Stop();
      fTicking = false;
      return true;
    default: return false;
  }
}

void TSyncExchange::GiveUp() {
  fSyncMissCount = 0;
  BackToStart();
}

void TSyncExchange::BackToStart() {
  if (fTicking) fTicks.Stop();
  fTicking = false;
  fAction = bckSelect;
  // The files are removed before the name is cleared, since their paths are built from it.
  if (!fSyncName.empty()) RemoveRunFiles();
  fSyncName.clear();
  fRemoteName.clear();
  fSyncNum = fPartnerNum = 0;
  fOKStartSync = fConfirmed = fOwnChosen = false;
  fWindow.ShowSyncStart();
}

// Callers make sure that fSyncName is set; with an empty name the paths would be derived from the
// folder itself.
void TSyncExchange::RemoveRunFiles() {
  const std::u16string own = fSyncDir + fSyncName;
  Unlink(own);
  Unlink(SetFileExtension(own, u"PL1"));
  Unlink(SetFileExtension(own, u"PL2"));
}

// ---- the steps ----

std::unique_ptr<TStringContainer> TSyncExchange::OpenPartnerFile(const std::u16string &Ext, int Kind) {
  // The archives share the signal file's base name, so the partner's number alone leads to them.
  const std::u16string path = SetFileExtension(fRemoteName, Ext);
  auto file = OpenFileWithRetry(path, true, false);
  if (!file) {
    ErrorBox(FormatLngMessage(262, {path}));
    return nullptr;
  }
  std::uint8_t head[8];
  if (file->Read(head, 8) != 8) {
    ErrorBox(FormatLngMessage(1174, {path}));
    return nullptr;
  }
  // The second four bytes, little-endian, tell a protected archive from a plain one. The cast on
  // the top byte keeps its shift out of the sign bit.
  const std::uint32_t marker = head[4] | (head[5] << 8) | (head[6] << 16) | (static_cast<std::uint32_t>(head[7]) << 24);
  const bool protectedFile = marker == kProtectedArchiveMarker;
  // A side with a pass phrase takes only protected files; one without it
  // asks for no password it was never given.
  if (!fChoice.PassPhrase.empty() && !protectedFile) {
    ErrorBox(FormatLngMessage(kMsgPartnerFileUnprotected, {path}));
    return nullptr;
  }
  if (fChoice.PassPhrase.empty() && protectedFile) {
    WarningBox(GetLngString(1173));
    return nullptr;
  }
  // The stream now stands behind the eight bytes read above, and ReadArchiveHeader goes on from
  // there.
  return ReadArchiveHeader(*file, path, fChoice.PassPhrase, static_cast<TArchiveKind>(Kind));
}

void TSyncExchange::StartSyncStep(int Step) {
  if (Step == 3) {
    StartSyncRestore();
    return;
  }
  const std::u16string own = fSyncDir + fSyncName;
  std::unique_ptr<TStringContainer> partner;
  std::u16string partnerPath;
  if (Step == 2) {
    // Set before the partner's file is opened, so that a failure leaves no waiting state in which
    // the next tick would try again and show the message once more.
    fAction = bckSelect;
    partner = OpenPartnerFile(u"PL1", akSyncStep1);
    if (!partner) return;
    partnerPath = SetFileExtension(fRemoteName, u"PL1");
  }
  const std::u16string target = SetFileExtension(own, Step == 1 ? u"PL1" : u"PL2");
  std::unique_ptr<TFolderIDList> folders;
  if (fChoice.SelectFolders) folders = fWindow.FolderSelection();
  TBackupOptions options = fChoice.Options;
  options |= BackupOptionSet(Step == 1 ? bkoSync1 : bkoSync2);
  auto worker = std::make_unique<TBackupThread>(fHandle, nullptr, options, fWindow.CheckedAccounts(), fChoice.Books,
                                                target, partnerPath, u"", u"", std::move(partner), folders.get());
  worker->SyncPassPhraseW = fChoice.PassPhrase;
  worker->SyncDoneDelayMs = SyncDoneDelayMs;
  // Has to be set before the worker runs, because WorkerEnded matches the result code against it.
  fAction = Step == 1 ? bckSync1 : bckSync2;
  fWindow.RunWorker(std::move(worker), GetLngString(Step == 1 ? 1189 : 1190), target);
}

void TSyncExchange::StartSyncRestore() {
  fAction = bckSelect;
  auto header = OpenPartnerFile(u"PL2", akSyncStep2);
  if (!header) return;
  std::vector<std::unique_ptr<TUserWrap>> wraps;
  // The partner's account names lie in consecutive items from 5100 on, and the first empty one
  // ends the list. A name unknown here is skipped without ending it.
  for (std::int32_t i = 5100;; ++i) {
    const std::string name = header->GetItem(i);
    if (name.empty()) break;
    TUser *u = FindUserByName(Utf8ToUtf16(name));
    if (!u) continue;
    auto w = std::make_unique<TUserWrap>();
    w->U = u;
    w->Name = UpperCaseW(u->XName());
    wraps.push_back(std::move(w));
  }
  std::vector<const TUserWrap *> users;
  // Plain pointers; the wraps stay owned by the vector above.
  for (const auto &w : wraps) users.push_back(w.get());
  TBackupOptions options = fChoice.Options;
  options |= BackupOptionSet(bkoSync3);
  auto worker = std::make_unique<TRestoreThread>(fHandle, nullptr, std::vector<TStringContainer *>{header.get()},
                                                 users, options, nullptr);
  header->SetItem(27, "");
  fAction = bckSync3;
  fWindow.RunWorker(std::move(worker), GetLngString(1191), fSyncDir);
}

// A code counts just in the state that started its worker; any other pairing is ignored.
void TSyncExchange::WorkerEnded(WPARAM Code, std::int64_t StopCode) {
  const bool step1 = fAction == bckSync1 && Code == brcSync1Written;
  const bool step2 = fAction == bckSync2 && Code == brcSync2Written;
  if (fAction == bckSync3 && Code == brcRestoreDone) {
    fAction = bckWaitFinish;
    if (fTicking) fTicks.Stop();
    fTicking = false;
    fWindow.Finished(StopCode);
    return;
  }
  if (!step1 && !step2) return;
  // The signal goes out after the worker has finished, since it invites the partner to open the
  // archive. A stopped run writes no signal and returns to the start.
  if (RunEndOfStopCode(StopCode) == creStopped || !WriteSyncSignal(step1 ? sssStep1Done : sssStep2Done)) {
    BackToStart();
    return;
  }
  // From here Tick carries on as soon as the partner's step is far enough, which may already be
  // the case.
  fAction = step1 ? bckSyncWaitPL1 : bckSyncWaitPL2;
  fWindow.ShowWaiting(FormatLngMessage(3019, {step1 ? 1 : 2}) + u"\n\n" +
                      FormatLngMessage(kMsgBothNumbers, {SyncNumberText(fSyncNum), SyncNumberText(fPartnerNum)}));
}
