#include "foundation/command_pipe.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "foundation/app_hooker.h"
#include "foundation/charsets.h"
#include "foundation/cmdline_tasks.h"
#include "foundation/event_waiter.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/locks.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/params.h"
#include "foundation/pl_info.h"
#include "foundation/posted_objects.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/sys_errors.h"
#include "foundation/system_info.h"
#include "foundation/text_utils.h"
#include "platform/instance_pipe.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace {

// A message that starts with these bytes is the alerter's wake-up, not
// command lines; no line of text starts with a NUL.
const std::string kAlertPrefix("\0ALERT", 6);
// The running instance's answers to a hand-over that waits for a result:
// results follow, one line of them, the exit code (after a blank).
const std::string kReplyWait("\0WAIT", 5);
const std::string kReplyLine("\0LINE ", 6);
const std::string kReplyDone("\0DONE ", 6);
// The longest activation token passed on.
constexpr std::size_t kMaxTokenLength = 512;
// Identifiers remembered against repeats, and clients waiting for a reply.
constexpr std::size_t kMaxHandledIds = 10000;
constexpr std::size_t kMaxReplyClients = 8;
// How long a client may take to send its message, and a second start waits
// for the running instance to take its message.
constexpr int kReadTimeoutMs = 5000;
constexpr int kHandOverWaitMs = 5000;

std::atomic<bool> gIsFirstInstance{false};
int gLockFd = -1;
int gServerFd = -1;
std::unique_ptr<std::thread> gPipeThread;
std::atomic<bool> gPipeTerminated{false};

// The pipe lock guards the ready flag, the pending list and the activation token.
TPellamCriticalSection &PipeLock() {
  static TPellamCriticalSection lock(u"CmdPipeLock");
  return lock;
}
std::atomic<int> gReady{0};
std::vector<TPipeCommand> gPending;
std::atomic<int> gHandOverExitCode{0};
std::string gActivationToken;

// Used only by the pipe thread (and tests on their own thread).
std::set<std::string> gHandled;
std::deque<std::string> gHandledOrder;

TPellamCriticalSection &ReplyLock() {
  static TPellamCriticalSection lock(u"CmdPipeReplies");
  return lock;
}
std::map<std::u16string, int> gReplyClients;
std::deque<std::u16string> gReplyOrder;

std::atomic<std::uint32_t> gIdCounter{0};

// Names from the internal name keep to letters, digits and ". _ -".
std::string SafeName(const std::u16string &Name) {
  std::string out;
  for (char c : Utf16ToUtf8(Name)) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    out.push_back(ok ? c : '_');
  }
  if (out.empty() || out[0] == '.') out.insert(out.begin(), '_');
  return out;
}

std::string RuntimeDir() {
  std::string dir = GetInstanceRuntimeDir();
  if (dir.empty()) RaiseOSErrorW(EACCES, u"GetInstanceRuntimeDir: the private runtime folder is not ours");
  return dir;
}

void TakeLock(int Fd) {
  gLockFd = Fd;
  gIsFirstInstance = true;
}

void ExitNow(int Code) { TerminateProcessNow(Code); }

void RememberReplyClient(const std::u16string &Line, int Fd) {
  // The switch in any case of its ASCII letters, at any place of the line.
  const std::u16string_view key = u"/GETPROCESSID:";
  std::size_t at = std::u16string::npos;
  for (std::size_t i = 0; at == std::u16string::npos && i + key.size() <= Line.size(); ++i) {
    std::size_t k = 0;
    while (k < key.size()) {
      char16_t c = Line[i + k];
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
      if (c != key[k]) break;
      ++k;
    }
    if (k == key.size()) at = i;
  }
  if (at == std::u16string::npos) return;
  std::u16string name = TrimW(Line.substr(at + 14));
  if (name.empty() || name.size() > 64) return;
  const int copy = dup(Fd);
  if (copy < 0) return;
  std::lock_guard<TPellamCriticalSection> guard(ReplyLock());
  if (auto it = gReplyClients.find(name); it != gReplyClients.end()) ClosePipe(it->second);
  gReplyClients[name] = copy;
  gReplyOrder.push_back(name);
  while (gReplyOrder.size() > kMaxReplyClients) {
    if (auto it = gReplyClients.find(gReplyOrder.front()); it != gReplyClients.end()) {
      ClosePipe(it->second);
      gReplyClients.erase(it);
    }
    gReplyOrder.pop_front();
  }
}

void ForgetReplyClients() {
  std::lock_guard<TPellamCriticalSection> guard(ReplyLock());
  for (auto &entry : gReplyClients) ClosePipe(entry.second);
  gReplyClients.clear();
  gReplyOrder.clear();
}

void HandleAlert(const std::string &Bytes) {
  std::string token = Bytes.substr(kAlertPrefix.size());
  if (!token.empty() && token[0] == ' ') token.erase(0, 1);
  bool printable = token.size() <= kMaxTokenLength;
  for (char c : token) printable = printable && c > ' ' && c < 127;
  if (printable && !token.empty()) {
    std::lock_guard<TPellamCriticalSection> guard(PipeLock());
    gActivationToken = token;
  }
  if (TEventWaiter *waiter = EventWaiter()) waiter->SetEvent();
}

void PipeThreadExecute() {
  while (!gPipeTerminated) {
    TPipePeer peer;
    if (!AcceptPipeClient(gServerFd, peer)) {
      if (gPipeTerminated) break;
      // The server end failed: make it anew and go on.
      ClosePipe(gServerFd);
      gServerFd = CreatePipeServer(GetCmdLinePipeName());
      if (gServerFd < 0) {
        Exception failed(u"TPipeThread.Execute; CreateCmdLinePipe(GetCmdLinePipeName)");
        WriteExLog(u"AdvUtil", u"TPipeThread.Execute", &failed);
        break;
      }
      continue;
    }
    if (gPipeTerminated) {
      ClosePipe(peer.Fd);
      break;
    }
    bool repeated = false;
    std::string bytes;
    try {
      if (ReceivePipeMessage(peer.Fd, bytes, kReadTimeoutMs) == 1 && !gPipeTerminated) {
        if (bytes.compare(0, kAlertPrefix.size(), kAlertPrefix) == 0) {
          HandleAlert(bytes);
        } else {
          std::vector<std::u16string> lines = SplitLinesW(TrimW(DecodeUtf8OrAnsi(bytes)));
          std::erase_if(lines, [](const std::u16string &l) { return TrimW(l).empty(); });
          for (const auto &line : lines) RememberReplyClient(line, peer.Fd);
          // A start that handed over a check or a send waits on this
          // connection for the result: it is told so before the lines run.
          std::shared_ptr<TCmdLineReply> reply;
          if (std::any_of(lines.begin(), lines.end(), [](const std::u16string &l) { return RepliesWithResult(l); })) {
            const int copy = dup(peer.Fd);
            if (copy >= 0 && SendPipeMessage(copy, kReplyWait)) reply = std::make_shared<TCmdLineReply>(copy);
            else if (copy >= 0) ClosePipe(copy);
          }
          if (gReady.load() != 0 && lines.empty())
            PostMessageSafe(MainWindowHooks().MessageTarget(), WM_CMDLINE_ACTIVATE, 0, 0);
          else
            DispatchPipeCommands(lines, repeated, reply);
        }
      }
    } catch (const std::exception &e) {
      WriteExLog(u"AdvUtil", u"TPipeThread.Execute", &e);
    }
    ClosePipe(peer.Fd);
    if (gPipeTerminated) break;
    // A repeated identifier: the same hand-over came twice; let it settle.
    if (repeated) SleepMs(1000);
  }
}

// Sends one message on a new connection to our own pipe (the wake-up of the
// pipe thread at shutdown); false when it could not be written.
bool WritePipeToMyself(const std::string &Bytes) {
  pid_t server = 0;
  const int fd = ConnectPipe(GetCmdLinePipeName(), server);
  if (fd < 0) return false;
  const bool ok = SendPipeMessage(fd, Bytes);
  ClosePipe(fd);
  return ok;
}

TStartupRegistration gCheckStep(CheckTheMutex, slmStartImmediately, 290, u"CheckTheMutex");
TStartupRegistration gCreateStep(CreatePipe, slmStartImmediately, 291, u"CreatePipe");
TStartupRegistration gFreeStep(FreeCmdPipeThread, slmShutdown, 16520, u"FreePipeThread");

}  // namespace

bool IsFirstInstance() { return gIsFirstInstance; }
void SetIsFirstInstance(bool Value) { gIsFirstInstance = Value; }

std::string GetInstanceLockName() { return RuntimeDir() + SafeName(GetInternalNameText()) + ".lock"; }
std::string GetCmdLinePipeName() { return RuntimeDir() + SafeName(GetInternalNameText()) + ".CmdLine"; }
std::u16string GetEventAlerterName() { return GetInternalNameText() + u" Event Alerter"; }

void CheckTheMutex() {
  for (;;) {
    bool held = false;
    const std::string name = GetInstanceLockName();
    const int fd = AcquireInstanceLock(name, held);
    if (fd >= 0) {
      TakeLock(fd);
      StartupTimingLog(u"CheckExistingPellamMutex");
      return;
    }
    if (!held) RaiseOSErrorW(static_cast<std::uint32_t>(errno), u"CreateMutex(\"" + Utf8ToUtf16(name) + u"\")");
    if (ParamStr(1) == u"INSTALL") {
      GetAppHooker()->StartupCheckLanguage();
      if (AskOkCancelError(GetLngString(672))) continue;
      ExitNow(0);
    }
    if (ActivateOld()) ExitNow(HandOverExitCode());
    // The running instance ended meanwhile and this process took the lock
    // while trying to reach it: it goes on as the first instance.
    if (gLockFd >= 0) {
      StartupTimingLog(u"CheckExistingPellamMutex");
      return;
    }
  }
}

void CreatePipe() {
  gServerFd = CreatePipeServer(GetCmdLinePipeName());
  if (gServerFd < 0) RaiseOSErrorW(static_cast<std::uint32_t>(errno), u"LetsGo; CreateCmdLinePipe");
  gPipeTerminated = false;
  gPipeThread = std::make_unique<std::thread>(PipeThreadExecute);
  StartupTimingLog(u"CreateCmdLinePipe");
}

void FreeCmdPipeThread() {
  if (gPipeThread) {
    gPipeTerminated = true;
    // Wake the thread in its wait for a client; when no message gets through,
    // shutting the server end down ends the wait as well.
    if (!WritePipeToMyself("\r\n")) ShutdownPipeServer(gServerFd);
    gPipeThread->join();
    gPipeThread.reset();
  }
  if (gServerFd >= 0) {
    ClosePipe(gServerFd);
    gServerFd = -1;
    unlink(GetCmdLinePipeName().c_str());
  }
  ForgetReplyClients();
}

int ConnectToRemoteServerPipe(int &Fd, pid_t &ServerPid) {
  const std::string path = GetCmdLinePipeName();
  for (int tries = 10;;) {
    Fd = ConnectPipe(path, ServerPid);
    if (Fd >= 0) return 0;
    const int err = errno;
    if (err == EAGAIN) {
      if (--tries <= 0) RaiseOSErrorW(err, u"ConnectToRemoteServerPipe; WaitNamedPipe try counter exceeded");
    } else if (err == ENOENT || err == ECONNREFUSED) {
      // Nobody serves the pipe: either the running instance has ended (then
      // the lock is free and this process takes it) or it is still starting.
      bool held = false;
      const int lock = AcquireInstanceLock(GetInstanceLockName(), held);
      if (lock >= 0) {
        TakeLock(lock);
        return 1;
      }
      if (!held) RaiseOSErrorW(static_cast<std::uint32_t>(errno), u"ConnectToRemoteServerPipe; CreateMutex");
      if (--tries <= 0) RaiseOSErrorW(err, u"ConnectToRemoteServerPipe; WaitNamedPipeW try counter exceeded");
    } else {
      RaiseOSErrorW(err, u"ConnectToRemoteServerPipe; OpenPipeForWriting before wait");
    }
    SleepMs(1000);
  }
}

std::vector<std::u16string> CommandsFromParams(const std::vector<std::u16string> &Params) {
  std::vector<std::u16string> commands;
  bool afterSwitch = false;
  for (std::u16string p : Params) {
    if (StartsTextW(p, u"/NOLOGO") || p.empty()) continue;
    if (FindCmdLineSwitch(p) >= 0 || StartsTextW(p, u"/BATCH")) {
      commands.push_back(p);
      afterSwitch = true;
      continue;
    }
    // A file named relative to this start's folder must still name it in
    // the running instance, whose folder is another.
    const std::u16string full = p[0] == u'/' ? p : ExpandCmdLineFileName(p);
    if (IsExistingFile(full)) {
      commands.push_back(full);
      afterSwitch = false;
    } else if (afterSwitch) {
      // The shell split "/CHECK Work" in two: the word belongs to the switch.
      commands.back() += u" " + p;
    } else {
      commands.push_back(p);
    }
  }
  return commands;
}

std::vector<std::u16string> HandOverCommands() {
  std::vector<std::u16string> commands;
  const int count = StartupOptions().ForwardCount;
  if (count > 0) {
    std::u16string whole;
    for (int i = 1; i <= ParamCount(); ++i) {
      if (i > 1) whole += u' ';
      whole += ParamStr(i);
    }
    if (StartsTextW(whole, u"MAILTO:")) {
      commands.push_back(whole);
    } else {
      std::vector<std::u16string> params;
      for (int i = 1; i <= count && i <= ParamCount(); ++i) params.push_back(ParamStr(i));
      commands = CommandsFromParams(params);
    }
  }
  if (commands.empty()) commands.push_back(u"/ACTIVATE");
  return commands;
}

std::string BuildPipeMessage(const std::vector<std::u16string> &Commands) {
  std::string message;
  for (const auto &c : Commands) {
    // Line breaks inside a parameter would make lines of their own.
    std::u16string text;
    for (char16_t ch : c) text.push_back(ch == u'\r' || ch == u'\n' ? u' ' : ch);
    std::string line = "/CmdPipeID:" + MakeCmdPipeID() + " " + Utf16ToUtf8(text) + "\r\n";
    if (message.size() + line.size() > kPipeMessageMax) break;
    message += line;
  }
  return message;
}

void FlashEvent() {
  const char *token = std::getenv("XDG_ACTIVATION_TOKEN");
  if (token == nullptr || *token == 0) token = std::getenv("DESKTOP_STARTUP_ID");
  std::string message = kAlertPrefix;
  if (token != nullptr && *token != 0 && std::string_view(token).size() <= kMaxTokenLength)
    message += std::string(" ") + token;
  pid_t server = 0;
  const int fd = ConnectPipe(GetCmdLinePipeName(), server);
  if (fd < 0) return;
  SendPipeMessage(fd, message);
  // Wait (bounded) until the running instance has read it, so that the token
  // is known before the commands that follow.
  std::string ignored;
  ReceivePipeMessage(fd, ignored, kHandOverWaitMs);
  ClosePipe(fd);
}

bool ActivateOld() {
  // The alert goes first: the command that raises the window then finds the token.
  int fd = -1;
  pid_t server = 0;
  FlashEvent();
  if (ConnectToRemoteServerPipe(fd, server) == 1) return false;
  const std::string message = BuildPipeMessage(HandOverCommands());
  if (!SendPipeMessage(fd, message)) {
    const int err = errno;
    ClosePipe(fd);
    RaiseOSErrorW(static_cast<std::uint32_t>(err), u"ActivateOld; WriteFile(ServerPipe)");
  }
  // The running instance closes the connection once it has read the
  // message, or first tells the result of a check or send handed over.
  gHandOverExitCode = WaitForHandOverResult(fd, [](const std::string &Line) {
    const std::string text = Line + "\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  });
  ClosePipe(fd);
  return true;
}

int HandOverExitCode() { return gHandOverExitCode; }

int WaitForHandOverResult(int Fd, const std::function<void(const std::string &)> &Line) {
  std::string bytes;
  if (ReceivePipeMessage(Fd, bytes, kHandOverWaitMs) != 1 || bytes != kReplyWait) return 0;
  // The check may take long; the connection ends at the latest with the
  // running instance.
  for (;;) {
    if (ReceivePipeMessage(Fd, bytes, -1) != 1) {
      Line("the running program ended before it told the result");
      return 1;
    }
    if (bytes.compare(0, kReplyLine.size(), kReplyLine) == 0) {
      Line(bytes.substr(kReplyLine.size()));
    } else if (bytes.compare(0, kReplyDone.size(), kReplyDone) == 0) {
      return bytes.substr(kReplyDone.size()) == "0" ? 0 : 1;
    }
  }
}

bool RepliesWithResult(const std::u16string &Text) {
  std::u16string text = TrimW(Text);
  if (StartsTextW(text, u"/CmdPipeID:")) {
    const std::size_t blank = text.find(u' ');
    text = blank == std::u16string::npos ? std::u16string() : TrimW(text.substr(blank + 1));
  }
  const int index = FindCmdLineSwitch(text);
  if (index < 0) return false;
  const std::u16string &name = CmdLineSwitchTexts()[static_cast<std::size_t>(index)];
  return name == u"/CHECKALL" || name == u"/SENDALL" || name == u"/SEND" || name == u"/CHECK";
}

TCmdLineReply::~TCmdLineReply() {
  if (fFd < 0) return;
  SendPipeMessage(fFd, kReplyDone + (fFailed ? "1" : "0"));
  ClosePipe(fFd);
}

void TCmdLineReply::Line(const std::u16string &Text, bool Failed) {
  std::lock_guard<std::mutex> guard(fLock);
  fFailed = fFailed || Failed;
  if (fFd < 0) return;
  std::string line = kReplyLine + Utf16ToUtf8(Text);
  if (line.size() > kPipeMessageMax) line.resize(kPipeMessageMax);
  // A start that stopped waiting takes no more lines; the result still counts.
  if (!SendPipeMessage(fFd, line)) {
    ClosePipe(fFd);
    fFd = -1;
  }
}

bool TCmdLineReply::Failed() const {
  std::lock_guard<std::mutex> guard(fLock);
  return fFailed;
}

std::string MakeCmdPipeIDFrom(std::uint64_t Ms1601, std::uint32_t Counter, std::uint32_t Pid, std::uint32_t Tid) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%016llX%08X%08X%08X", static_cast<unsigned long long>(Ms1601), Counter, Pid,
                Tid);
  std::string id(buffer);
  // Runs of zeros, longest first, become one letter each.
  for (int run = 14; run >= 2; --run) {
    const std::string zeros(static_cast<std::size_t>(run), '0');
    const char letter = static_cast<char>('G' + (run - 2));
    for (std::size_t at = id.find(zeros); at != std::string::npos; at = id.find(zeros, at + 1))
      id.replace(at, zeros.size(), 1, letter);
  }
  return id;
}

std::string MakeCmdPipeID() {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const std::uint64_t ms1601 = static_cast<std::uint64_t>(now) + 11644473600000ULL;
  return MakeCmdPipeIDFrom(ms1601, gIdCounter++, static_cast<std::uint32_t>(getpid()), CurrentThreadNumber());
}

bool CheckCmdPipeID(std::u16string &Text, bool &Repeated) {
  if (!StartsTextW(Text, u"/CmdPipeID:")) return true;
  std::u16string rest = TrimW(Text.substr(11));
  const std::size_t blank = rest.find(u' ');
  const std::string id = Utf16ToUtf8(rest.substr(0, blank));
  Text = blank == std::u16string::npos ? std::u16string() : rest.substr(blank + 1);
  if (gHandled.count(id)) {
    Repeated = true;
    return false;
  }
  gHandled.insert(id);
  gHandledOrder.push_back(id);
  if (gHandledOrder.size() > kMaxHandledIds) {
    gHandled.erase(gHandledOrder.front());
    gHandledOrder.pop_front();
  }
  return true;
}

void DispatchPipeCommands(const std::vector<std::u16string> &Lines, bool &Repeated,
                          const std::shared_ptr<TCmdLineReply> &Reply) {
  {
    std::lock_guard<TPellamCriticalSection> guard(PipeLock());
    if (gReady.load() == 0) {
      // Not ready yet: the lines wait for the main window, and only there.
      for (const auto &line : Lines) {
        std::u16string text = line;
        if (!text.empty() && CheckCmdPipeID(text, Repeated) && !text.empty()) gPending.push_back({text, Reply, true});
      }
      return;
    }
  }
  std::vector<TPipeCommand> commands;
  for (const auto &line : Lines) {
    std::u16string text = line;
    if (!text.empty() && CheckCmdPipeID(text, Repeated) && !text.empty()) commands.push_back({text, Reply, true});
  }
  QueueOrOpenCmdLines(commands);
}

void QueueOrOpenCmdLines(const std::vector<std::u16string> &Texts) {
  std::vector<TPipeCommand> commands;
  for (const auto &text : Texts) commands.push_back({text, nullptr});
  QueueOrOpenCmdLines(commands);
}

void QueueOrOpenCmdLines(const std::vector<TPipeCommand> &Commands) {
  std::u16string names;
  for (const auto &command : Commands) {
    const std::u16string &text = command.Text;
    if (QueueCmdLineCommand(text, command.Reply, command.HandedOver)) continue;
    const std::u16string found = FindExactFileName(ExpandCmdLineFileName(text));
    if (found.empty() || !IsExistingFile(found)) continue;
    if (!names.empty()) names += u'\r';
    names += found;
  }
  if (!names.empty())
    PostMessageSafe(MainWindowHooks().MessageTarget(), WM_CMDLINE_OPEN_FILES, 2, 0,
                    std::make_unique<TSentStringW>(names));
}

std::vector<TPipeCommand> TakePendingPipeCommands() {
  std::lock_guard<TPellamCriticalSection> guard(PipeLock());
  gReady.fetch_add(1);
  std::vector<TPipeCommand> taken;
  taken.swap(gPending);
  return taken;
}

bool PipeCommandsAccepted() { return gReady.load() != 0; }

std::string TakeActivationToken() {
  std::lock_guard<TPellamCriticalSection> guard(PipeLock());
  std::string token;
  token.swap(gActivationToken);
  return token;
}

bool ReplyToPipeClient(const std::u16string &Client, const std::string &Bytes) {
  int fd = -1;
  {
    std::lock_guard<TPellamCriticalSection> guard(ReplyLock());
    auto it = gReplyClients.find(TrimW(Client));
    if (it == gReplyClients.end()) return false;
    fd = it->second;
    gReplyClients.erase(it);
  }
  const bool ok = SendPipeMessage(fd, Bytes);
  ClosePipe(fd);
  return ok;
}

void ResetCmdPipeForTest() {
  ReleaseInstanceLock(gLockFd);
  gLockFd = -1;
  gIsFirstInstance = false;
  std::lock_guard<TPellamCriticalSection> guard(PipeLock());
  gReady = 0;
  gPending.clear();
  gActivationToken.clear();
  gHandOverExitCode = 0;
  gHandled.clear();
  gHandledOrder.clear();
  ForgetReplyClients();
}
