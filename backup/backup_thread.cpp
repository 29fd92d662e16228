/*
 * Runs a worker's Execute on a thread of its own and gives it stop checks, reports and questions
 * to a window, the listing of an archive region, and file opening with retries. Stopping is
 * cooperative: CheckStop, which a worker has to call between its steps, turns true on Terminate,
 * Error or StopEvent. Fatal errors pass through ShowError, which posts the report first and then
 * sets both flags. Answers from the window travel in objects shared by both threads, since either
 * side may finish first.
 */
#include "backup/backup_thread.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>

#include "backup/archive_header.h"
#include "foundation/files_paths.h"
#include "foundation/lists.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

std::atomic<int> gAlive{0};

// The system error codes the retry rules are written in.
constexpr int kPathNotFound = 3, kAccessDenied = 5, kSharingViolation = 32, kLockViolation = 33;

// Code 0 matches none of the retry rules, so an errno outside this list ends the attempts.
// EWOULDBLOCK is how flock with LOCK_NB says that the lock is taken.
int RetryCode(int Errno) {
  switch (Errno) {
    case ENOENT: return kPathNotFound;
    case EACCES: case EPERM: return kAccessDenied;
    case EWOULDBLOCK: return kLockViolation;
    default: return 0;
  }
}

std::string Narrow(const std::u16string &Path) { return Utf16ToUtf8(Path); }

std::u16string ParentOf(const std::u16string &Path) {
  const std::size_t slash = Path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? std::u16string() : Path.substr(0, slash);
}

}  // namespace

std::u16string FormatLngText(const std::u16string &Text, std::initializer_list<TFormatArg> Args) {
  std::u16string t = Text;
  // "%M" and the letters after it name the old index files' extension.
  for (std::size_t p = t.find(u"%M"); p != std::u16string::npos; p = t.find(u"%M", p)) {
    std::size_t e = p + 2;
    while (e < t.size() && ((t[e] >= u'a' && t[e] <= u'z') || (t[e] >= u'A' && t[e] <= u'Z'))) ++e;
    t.replace(p, e - p, u".PLI/.EPI");
    // Nine is the length of the inserted text; the search goes on behind it. That text has no
    // percent sign, so FormatW takes no argument for it.
    p += 9;
  }
  return FormatW(t, Args);
}

std::u16string FormatLngMessage(int N, std::initializer_list<TFormatArg> Args) {
  return FormatLngText(GetLngString(N), Args);
}

TOpenRetryClock &OpenRetryClock() {
  static TOpenRetryClock clock{
      [] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
      },
      [](std::uint32_t Ms) { SleepMs(Ms); },
      [] {
        static thread_local std::minstd_rand g(std::random_device{}());
        return static_cast<int>(g() % 10);
      }};
  return clock;
}

std::unique_ptr<TDosStream> OpenFileWithRetry(const std::u16string &Path, bool OpenExisting, bool EncryptedStore) {
  const std::string path = Narrow(Path);
  struct stat st {};
  if (OpenExisting && ::stat(path.c_str(), &st) != 0) return nullptr;
  TFileOpenFlags mode;
  if (OpenExisting)
    mode = EncryptedStore ? foRead : foRead | foShareAllowRead | foShareAllowWrite;
  else
    mode = EncryptedStore ? foRead | foWrite | foAlways : foRead | foWrite | foAlways | foShareAllowRead;
  // POSIX descriptors know no sharing: the lock stands for it.
  const int lock = (mode & foShareAllowWrite) ? LOCK_SH : LOCK_EX;
  TOpenRetryClock &clock = OpenRetryClock();
  const std::uint64_t first = clock.NowMs();
  for (int attempt = 0;; ++attempt) {
    auto s = std::make_unique<TDosStream>(Path, mode, emAfterCreation);
    int err = 0;
    if (s->Status() == 0) {
      if (::flock(s->Handle(), lock | LOCK_NB) == 0) return s;
      // Kept now, because closing the stream below may change errno.
      err = errno;
    } else {
      err = static_cast<int>(s->ErrorCode());
    }
    s.reset();
    const int code = RetryCode(err);
    if (attempt == 0) {
      // Done on the first attempt only: if the path is still missing afterwards, code 3 fails the
      // check further down and the open gives up.
      if (code == kPathNotFound && !OpenExisting) {
        ForceDirectoriesLogged(ParentOf(Path));
        continue;
      }
      if (code == kAccessDenied) {
        // At once again when the file is there and not read-only.
        if (::stat(path.c_str(), &st) == 0 && ::access(path.c_str(), OpenExisting ? R_OK : W_OK) == 0) continue;
        return nullptr;
      }
      if (code == kSharingViolation || code == kLockViolation) continue;
      return nullptr;
    }
    if (code != kAccessDenied && code != kSharingViolation && code != kLockViolation) return nullptr;
    // At most 20 tries after the first, within 30 seconds of it.
    if (attempt >= 20 || clock.NowMs() - first > 30000) return nullptr;
    clock.Sleep(static_cast<std::uint32_t>(200 + 100 * clock.Random10()));
  }
}

int BackupThreadsAlive() { return gAlive.load(); }

TBckProcessThread::TBckProcessThread() { ++gAlive; }

TBckProcessThread::~TBckProcessThread() {
  Terminate();
  WaitFor();
  --gAlive;
}

void TBckProcessThread::Start() {
  fThread = std::thread([this] {
    try {
      Execute();
    } catch (const std::exception &e) {
      WriteExLog(u"BckCentr", u"0", &e);
    }
  });
}

// Does nothing before Start or after an earlier join, so the destructor may call it again. A
// thread cannot join itself, hence the second test.
void TBckProcessThread::WaitFor() {
  if (fThread.joinable() && fThread.get_id() != std::this_thread::get_id()) fThread.join();
}

bool TBckProcessThread::CheckStop() {
  // Waits in slices of 100 ms so that Terminate is noticed while the worker is held. StopEvent
  // does not end this wait.
  if (GoEvent)
    while (!fTerminated && !GoEvent->WaitFor(100)) {
    }
  return fTerminated || Error || (StopEvent && StopEvent->WaitFor(0));
}

TBookRequest::TBookRequest()
    : Done(std::make_shared<TPellamEvent>(true, false)),
      Data(std::make_shared<TMemoryStream>()),
      Result(std::make_shared<std::atomic<bool>>(false)),
      Made(std::make_shared<std::atomic<TAddressBook *>>(nullptr)) {
  // The plain pointers of the base refer to the shared objects and stay valid as long as one
  // holder of them remains.
  E = Done.get();
  s = Data.get();
}

void TBookRequest::Answer(bool AOK) {
  OK = AOK;
  // The results are stored before the event is set, because AskWindow reads them as soon as its
  // wait succeeds.
  Made->store(A);
  Result->store(AOK);
  Done->SetEvent();
}

bool TBckProcessThread::AskWindow(WPARAM Code, std::unique_ptr<TBookRequest> Request, TAddressBook **Made) {
  // Copied before Request is moved away, since the worker no longer owns it after that.
  const auto done = Request->Done;
  const auto result = Request->Result;
  const auto made = Request->Made;
  if (!WH || !PostMessageSafe(WH, WM_BACKUP_REPORT, Code, 0, std::move(Request))) return false;
  // Counts waits of 100 ms, 1,200 of them at the default limit; time that CheckStop spends held by
  // GoEvent is not counted. False can mean no window, a failed post, a stop, the time limit or an
  // answer without OK.
  for (std::uint32_t waited = 0; !CheckStop() && waited < BookRequestTimeoutMs; waited += 100)
    if (done->WaitFor(100)) {
      if (Made) *Made = made->load();
      return result->load();
    }
  return false;
}

void TBckProcessThread::Report(WPARAM Code, LPARAM Value, std::unique_ptr<TObject> Object) {
  if (WH) PostMessageSafe(WH, WM_BACKUP_REPORT, Code, Value, std::move(Object));
}

void TBckProcessThread::ShowError(const std::u16string &AMessage) {
  Report(brcError, 0, std::make_unique<TProgressMsg>(AMessage, 0, 0));
  Error = true;
  Terminate();
}

void TBckProcessThread::ReadError(const std::u16string &FN, const std::u16string &ADbgComment) {
  ShowError(TrimW(FormatLngMessage(1158, {FN}) + u"\r\n\r\n" + ADbgComment));
}

void TBckProcessThread::WriteError(const std::u16string &FN, const std::u16string &ADbgComment) {
  ShowError(TrimW(FormatLngMessage(1159, {FN}) + u"\r\n\r\n" + ADbgComment));
  throw EbackupCantWrite(FN);
}

void TBckProcessThread::OpenErrorW(const std::u16string &FN) { ShowError(FormatLngMessage(262, {FN})); }

std::unique_ptr<std::vector<std::unique_ptr<TStringContainer>>> TBckProcessThread::GetDataListW(
    TStream &F, const std::u16string &ArchivePath, std::int64_t RegionEnd) {
  try {
    const std::int64_t base = F.GetPosition();
    // An end at or before the current position gives an empty region, and so an empty list rather
    // than null.
    TPartialStream region(&F, base, RegionEnd > base ? RegionEnd - base : 0, false);
    region.Seek(0, soBeginning);
    const std::int64_t size = region.GetSize();
    auto list = std::make_unique<std::vector<std::unique_ptr<TStringContainer>>>();
    while (region.GetPosition() < size) {
      const std::int64_t itemStart = region.GetPosition();
      auto d = std::make_unique<TStringContainer>();
      try {
        d->LoadFromStream(region);
      } catch (const EStrContReadError &) {
        return list;  // a region that ends inside a descriptor
      }
      std::int64_t length = 0;
      std::uint8_t w[4];
      bool known = region.Read(w, 4) == 4;
      if (known) {
        // The length is a signed 32-bit little-endian number, and -1 says that a 64-bit one
        // follows. So 05 00 00 00 gives 5, and so does FF FF FF FF 05 00 00 00 00 00 00 00.
        const auto v = static_cast<std::int32_t>(w[0] | (w[1] << 8) | (w[2] << 16) |
                                                 (static_cast<std::uint32_t>(w[3]) << 24));
        if (v == -1) {
          std::uint8_t l[8];
          known = region.Read(l, 8) == 8;
          std::uint64_t u = 0;
          for (int i = 7; i >= 0; --i) u = (u << 8) | l[i];
          length = static_cast<std::int64_t>(u);
        } else {
          length = v;
        }
      }
      const std::int64_t at = region.GetPosition();
      TStringContainer *item = d.get();
      list->push_back(std::move(d));
      // Compared with what remains instead of adding length to at, since a huge 64-bit length
      // could overflow the sum.
      if (!known || length < 0 || length > size - at) {
        item->SetItem(26, std::to_string(base + at));
        item->SetItem(29, std::to_string(size - at > 0 ? size - at : 0));
        // The position reported is that of the item's descriptor, counted from the start of the
        // region, unlike the absolute offset in 26. The call also sets Error, so the list is
        // returned but the run is stopping.
        AddErrorLog(FormatLngMessage(3016, {static_cast<long long>(itemStart)}));
        return list;
      }
      item->SetItem(26, std::to_string(base + at));
      item->SetItem(29, std::to_string(length));
      region.Seek(length, soCurrent);
    }
    return list;
  } catch (const std::exception &e) {
    WriteExLog(u"BckCentr", u"1", &e);
    ReadError(ArchivePath, u"TBckProcessThread.GetDataList");
    return nullptr;
  }
}
