#include "model/account_log.h"

#include "foundation/hook_tables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "crypto/cipher_stream.h"
#include "foundation/charsets.h"
#include "foundation/file_streams.h"
#include "foundation/log_events.h"
#include "foundation/log_window_services.h"
#include "foundation/neighbour_services.h"
#include "foundation/posted_objects.h"
#include "foundation/report_except.h"
#include "foundation/shell_exec.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/model_startup.h"
#include "msgformat/encoded_words.h"
#include "platform/utf.h"

namespace {

class TLogThread {
public:
  TLogThread() : Event(false, false) {}
  void Start() { fThread = std::thread([this] { Execute(); }); }
  void Stop() {
    Terminated = true;
    Event.SetEvent();
    if (fThread.joinable()) fThread.join();
  }

  TPellamEvent Event;  // auto-reset
  TPellamCriticalSection UsersLock{u"LogThread.Users"};
  std::vector<TUser *> Users;
  std::atomic<bool> Terminated{false};
  // An account that goes (under UsersLock).
  void Forget(const TUser *U) { fOpenNames.erase(U); }

private:
  void Execute();
  // One pass over the accounts; Signalled false when the wait ran out and
  // the pass only closes the files of accounts that had nothing to log.
  // Answers whether a log file stays open.
  bool Pass(bool Signalled);
  void CloseLogFiles();
  std::thread fThread;
  // The name each account's open log file had when it was opened: a new
  // home folder of the account opens its log again there.
  std::map<const TUser *, std::u16string> fOpenNames;
};

// A log file stays open from one pass to the next while its account logs,
// and is closed after this many idle milliseconds.
constexpr std::uint32_t kLogIdleCloseMs = 500;

std::mutex gThreadLock;  // guards gThread itself
TLogThread *gThread = nullptr;

bool FileExists(const std::u16string &Path) {
  struct stat st;
  return ::stat(Utf16ToUtf8(Path).c_str(), &st) == 0;
}

std::u16string HomeDirOf(TUser &U) {
  const auto &hook = AccountLogServices().HomeDir;
  return hook ? hook(U) : AccountFiles(U).HomeDir();
}

void CutStep(int Step) {
  if (const auto &hook = AccountLogServices().CutStep) hook(Step);
}

void Beep(unsigned Style) {
  const auto &hook = AccountLogServices().MessageBeep;
  if (hook) hook(Style);
  else PlayBeep(0);
}

bool BeepOnError() {
  const auto &hook = AccountLogServices().LogBeepOnError;
  return hook ? hook() : WorkplaceSettings().LogBeepOnError;
}
bool BeepOnWarning() {
  const auto &hook = AccountLogServices().LogBeepOnWarning;
  return hook ? hook() : WorkplaceSettings().LogBeepOnWarning;
}

// Hands what a stream holds to the system. The cut copy of a log is not
// synced to the disk before it replaces the log: a kill at any point leaves
// a whole log all the same, the log is a record for the user and not mail,
// and a busy log is cut every few kilobytes of lines, so that a sync of each
// cut held up the fetch writing them.
void FlushToSystem(TStream &S) {
  if (auto *c = dynamic_cast<TCipherStream *>(&S)) c->Flush();
}

// Opens the account's log file at its end, or leaves LogStream empty. A cut
// that was cut off after its copy was complete left the copy alone: it
// becomes the log file again.
void OpenLogStream(TUser &U) {
  const std::u16string name = AccountLogFileName(U);
  const std::u16string cut = AccountLogCutFileName(U);
  if (!FileExists(name) && FileExists(cut)) ::rename(Utf16ToUtf8(cut).c_str(), Utf16ToUtf8(name).c_str());
  try {
    std::unique_ptr<TStream> s = WrapStoreStream(TDosStream::CreateW(name, foRead | foWrite | foAlways, emAlways));
    s->Seek(0, soEnd);
    U.LogStream = std::move(s);
  } catch (const std::exception &) {
    U.LogStream.reset();
  }
}

// Keeps the last part of the log, from a line start at least MaxLog KiB less
// 512 bytes before its end: the part goes to the cut file, which is flushed
// and renamed over the log file. The log file is never deleted first, so a
// cut stopped at any point leaves a whole log behind.
void CutLog(TUser &U, std::int64_t Size, std::int64_t Limit) {
  TStream &log = *U.LogStream;
  std::int64_t pos = Size - Limit + 512;
  if (pos < 0) pos = 0;
  log.Seek(pos, soBeginning);
  for (;;) {
    std::uint8_t b = 0;
    if (log.Read(&b, 1) != 1) break;
    ++pos;
    if (b == '\n') break;
    if (b == '\r') {
      if (log.Read(&b, 1) == 1 && b == '\n') ++pos;
      break;
    }
  }
  const std::u16string name = AccountLogFileName(U);
  const std::u16string cut = AccountLogCutFileName(U);
  int step = 0;
  {
    std::unique_ptr<TStream> out = WrapStoreStream(TDosStream::CreateW(cut, foRead | foWrite | foNew, emAlways));
    std::vector<std::uint8_t> buffer(65536);
    log.Seek(pos, soBeginning);
    for (;;) {
      const std::int64_t n = log.Read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
      if (n <= 0) break;
      CutStep(step++);
      out->WriteBuffer(buffer.data(), n);
    }
    CutStep(step++);
    FlushToSystem(*out);
  }
  U.LogStream.reset();
  CutStep(step++);
  if (::rename(Utf16ToUtf8(cut).c_str(), Utf16ToUtf8(name).c_str()) != 0)
    throw EWriteError("The cut log file could not replace the log file");
  CutStep(step);
}

void TLogThread::Execute() {
  bool open = false;
  while (!Terminated) {
    const bool signalled = Event.WaitFor(open ? kLogIdleCloseMs : INFINITE);
    open = Pass(signalled || Terminated);
  }
  // One more pass after the request to end, so that no line posted before it is lost.
  Pass(true);
  CloseLogFiles();
}

void TLogThread::CloseLogFiles() {
  std::lock_guard<TPellamCriticalSection> guard(UsersLock);
  for (TUser *U : Users) {
    std::lock_guard<TPellamCriticalSection> log(U->LogCS);
    U->LogStream.reset();
  }
  fOpenNames.clear();
}

// The account's log limit in bytes, read once per pass.
std::int64_t LogLimitOf(TUser &U) {
  TAccountSettings settings(U);
  std::int64_t maxLog = settings.GetMaxLog();
  if (maxLog < 1) {
    maxLog = 1;
    settings.SetMaxLog(1);
  }
  return maxLog * 1024;
}

void AddLogLine(TUser &U, const std::u16string &MsgW, std::int64_t Limit);

bool TLogThread::Pass(bool Signalled) {
  std::lock_guard<TPellamCriticalSection> guard(UsersLock);
  bool open = false;
  for (TUser *U : Users) {
    if (!U->EventWatcher) continue;
    std::vector<std::u16string> lines;
    for (TLogEvent *e : U->EventWatcher->TakeEvents()) {
      std::u16string line;
      try {
        line = e->GetLogString();
      } catch (const std::exception &ex) {
        // A template that does not fit its arguments (a damaged language
        // file): the line carries the conversion error with its argument dump.
        e->FFormattedMessage = ExceptionMessage(ex);
        line = e->GetLogString();
      }
      if (line.empty()) line = u" ";
      line[0] = LogLineTypeChar(e->FEventType, e->FEventID, line[0]);
      if (line[0] == u'!' && (e->FEventType & 1) && BeepOnError()) Beep(48);
      else if (line[0] == u'*' && BeepOnWarning()) Beep(64);
      lines.push_back(std::move(line));
      e->Release();
    }
    if (lines.empty()) {
      // An idle account's file is closed until it logs again.
      std::lock_guard<TPellamCriticalSection> log(U->LogCS);
      U->LogStream.reset();
      fOpenNames.erase(U);
    } else {
      const std::u16string name = AccountLogFileName(*U);
      {
        std::lock_guard<TPellamCriticalSection> log(U->LogCS);
        auto it = fOpenNames.find(U);
        if (U->LogStream && (it == fOpenNames.end() || it->second != name)) U->LogStream.reset();
      }
      std::int64_t limit = 1024;
      try {
        limit = LogLimitOf(*U);
      } catch (const std::exception &ex) {
        WriteExLog(u"Records", u"XAddLogW", &ex);
      }
      for (const std::u16string &l : lines) {
        try {
          AddLogLine(*U, l, limit);
        } catch (const std::exception &ex) {
          WriteExLog(u"Records", u"XAddLogW", &ex);
        }
      }
      std::lock_guard<TPellamCriticalSection> log(U->LogCS);
      // The pass's lines reach the file itself (not a cipher block in
      // memory), as when the file was closed after each pass.
      if (U->LogStream) {
        try {
          FlushToSystem(*U->LogStream);
        } catch (const std::exception &ex) {
          WriteExLog(u"Records", u"XAddLogW", &ex);
          U->LogStream.reset();
        }
      }
      if (U->LogStream) {
        fOpenNames[U] = name;
        open = true;
      } else {
        fOpenNames.erase(U);
      }
    }
    if (!Signalled) continue;
    auto &main = MainWindowServices();
    if (main.MainWindowExists()) main.PostToMainWindow(WM_ACCOUNT_LOG_WRITTEN, 0, reinterpret_cast<std::uintptr_t>(U));
  }
  return open;
}

TUser *AsUser(TObject *O) { return dynamic_cast<TUser *>(O); }

// Connects the log thread and the log window to the model's accounts.
struct TInstallAccountLog {
  TInstallAccountLog() {
    ModelServices().CreateLogThread = [] { CreateLogThread(); };
    ModelServices().LogToEveryAccount = [](int T, int I, int C, const std::u16string &S) {
      LogToEveryAccount(T, I, C, S);
    };
    ModelStartupServices().StopLogThread = [] { StopLogThread(); };
    auto &events = LogEventServices();
    events.IsTestAccount = [](TObject *A) {
      TUser *U = AsUser(A);
      return U && U->IsTestUser;
    };
    events.AccountName = [](TObject *A) {
      TUser *U = AsUser(A);
      return U ? U->Name() : std::u16string();
    };
    events.DecodeAddressLine = [](const std::string &Line) {
      std::u16string w;
      DecodeIDNAddress(Line, true, w);
      return w;
    };
    auto &window = LogWindowServices();
    window.AccountName = events.AccountName;
    window.CheckSinglePassword = [](TObject *A) {
      TUser *U = AsUser(A);
      return U && U->CheckSinglePassword(0, false);
    };
    window.LogHighlight = [](TObject *A) {
      TUser *U = AsUser(A);
      return U && TAccountSettings(*U).GetLogHighlight();
    };
    window.SetLogHighlight = [](TObject *A, bool On) {
      if (TUser *U = AsUser(A)) {
        TAccountSettings(*U).SetLogHighlight(On);
        U->SetChanges(uchSettings, true);
      }
    };
    window.ReadLogFile = [](TObject *A) {
      std::string text;
      if (TUser *U = AsUser(A)) {
        std::lock_guard<TPellamCriticalSection> guard(U->LogCS);
        // The log thread's open file hands over what it holds first.
        U->LogStream.reset();
        // An account that has logged nothing yet has no file: its log is empty.
        const std::u16string name = AccountLogFileName(*U);
        if (FileExists(name)) LoadStoreFileToAnsiString(name, text);
      }
      return text;
    };
    window.ClearLogFile = [](TObject *A) {
      if (TUser *U = AsUser(A)) {
        std::lock_guard<TPellamCriticalSection> guard(U->LogCS);
        // The next line opens a new file.
        U->LogStream.reset();
        ::unlink(Utf16ToUtf8(AccountLogFileName(*U)).c_str());
      }
    };
    window.StoreSettings = [](TObject *A) {
      if (TUser *U = AsUser(A))
        if (U->GetChanges(uchSettings)) AccountFiles(*U).StoreChanges();
    };
  }
} gInstallAccountLog;

}  // namespace

PL_HOOK_TABLE(TAccountLogServices, AccountLogServices)

void CreateLogThread() {
  std::lock_guard<std::mutex> guard(gThreadLock);
  if (gThread) return;
  gThread = new TLogThread();
  gThread->Start();
}

void StopLogThread() {
  TLogThread *t = nullptr;
  {
    std::lock_guard<std::mutex> guard(gThreadLock);
    t = gThread;
  }
  if (!t) return;
  t->Stop();
  std::lock_guard<std::mutex> guard(gThreadLock);
  // Accounts that still exist keep their lines in memory; their watchers go now.
  {
    std::lock_guard<TPellamCriticalSection> users(t->UsersLock);
    for (TUser *U : t->Users)
      if (U->EventWatcher) {
        UnregisterEventWatcher(U->EventWatcher.get());
        U->EventWatcher.reset();
      }
  }
  gThread = nullptr;
  delete t;
}

bool LogThreadRunning() {
  std::lock_guard<std::mutex> guard(gThreadLock);
  return gThread != nullptr;
}

void AttachAccountLog(TUser &U) {
  std::lock_guard<std::mutex> guard(gThreadLock);
  if (!gThread || U.EventWatcher) return;
  U.EventWatcher = RegisterEventWatcher(&U, nullptr, 0, gThread->Event.GetHandle(), 0, 0, 0);
  std::lock_guard<TPellamCriticalSection> users(gThread->UsersLock);
  gThread->Users.push_back(&U);
}

void DetachAccountLog(TUser &U) {
  std::lock_guard<std::mutex> guard(gThreadLock);
  if (U.EventWatcher) UnregisterEventWatcher(U.EventWatcher.get());
  if (gThread) {
    // Waits for a pass that is writing this account's lines.
    std::lock_guard<TPellamCriticalSection> users(gThread->UsersLock);
    std::erase(gThread->Users, &U);
    gThread->Forget(&U);
  }
  U.EventWatcher.reset();
  U.LogStream.reset();
}

char16_t LogLineTypeChar(int EventType, int EventID, char16_t Given) {
  if (EventType & 0x11) return u'!';
  if (EventType & 4) {
    if (EventID == 41) return u'<';
    if (EventID == 70) return u'>';
    return Given;
  }
  if (EventType & 2) return u'*';
  return Given;
}

char16_t LogLineType(const TUser &U, int I) {
  return static_cast<char16_t>(reinterpret_cast<std::uintptr_t>(U.LogW.Objects(I)));
}

std::u16string AccountLogFileName(TUser &U) { return HomeDirOf(U) + GetAccountLogFileName(); }
std::u16string AccountLogCutFileName(TUser &U) { return HomeDirOf(U) + GetAccountLtmFileName(); }

namespace {

// XAddLogW with the account's log limit in bytes given. The memory list, the
// file and its cut are changed under the account's LogCS, so that the log
// window's read or clear of the file never meets a write of the log thread.
void AddLogLine(TUser &U, const std::u16string &MsgW, std::int64_t Limit) {
  std::u16string line = MsgW;
  for (char16_t &c : line)
    if (c == u'\r' || c == u'\n') c = u' ';
  if (line.empty()) line = u" ";
  {
    std::lock_guard<TPellamCriticalSection> guard(U.LogCS);
    U.LogW.AddObject(line.substr(1), reinterpret_cast<TObject *>(static_cast<std::uintptr_t>(line[0])));
    if (U.LogW.Count() > 210)
      while (U.LogW.Count() > 190) U.LogW.Delete(0);
    if (!U.LogStream) OpenLogStream(U);
    if (U.LogStream) {
      const std::string bytes = Utf16ToUtf8(line) + "\r\n";
      std::int64_t written = -1;
      try {
        written = U.LogStream->Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
      } catch (const std::exception &) {
        written = -1;
      }
      if (written < static_cast<std::int64_t>(bytes.size())) {
        U.LogStream.reset();
      } else {
        const std::int64_t size = U.LogStream->GetSize();
        if (size > Limit + (IsStoreEncrypted() ? 4096 : 0)) {
          try {
            CutLog(U, size, Limit);
          } catch (const std::exception &ex) {
            WriteExLog(u"Records", u"CutLog", &ex);
          }
          U.LogStream.reset();
        }
      }
    }
  }
  if (HWND w = AccountLogWindow().load())
    PostMessageSafe(w, WM_ACCOUNT_LOG_LINE, reinterpret_cast<WPARAM>(&U), 0, std::make_unique<TSentStringW>(line));
}

}  // namespace

void XAddLogW(TUser &U, const std::u16string &MsgW) { AddLogLine(U, MsgW, LogLimitOf(U)); }

void LogToEveryAccount(int Type, int ID, int Category, const std::u16string &Text) {
  for (TUser *U : UsersList())
    if (U) PostLogEvent(U, nullptr, Type, LogArgStr(9, Text), ID, Category);
}
