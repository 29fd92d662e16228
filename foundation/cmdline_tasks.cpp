/*
 * Queues command-line texts and works them off, in order, on a thread that is started on demand
 * and ends when it finds nothing to do. QueueCmdLineCommand adds a text, QueueThreadExecute
 * unrolls "/BATCH" files and finds the table row, and ExecuteTask posts a message to the main
 * window, calls a service hook or sets a flag. The queue lock covers the list and the thread's
 * registration, while tasks run outside it. The helpers further down split parameters, match
 * account names, expand file names and hide passwords in texts that are shown.
 */
#include "foundation/cmdline_tasks.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "foundation/command_pipe.h"
#include "foundation/data_container.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/name_hashes.h"
#include "foundation/posted_objects.h"
#include "foundation/report_except.h"
#include "foundation/running_jobs.h"
#include "foundation/text_reader.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

PELLAM_EXCEPTION_CLASS(EAccessViolation, Exception);
PELLAM_EXCEPTION_CLASS(EDivByZero, Exception);

namespace {

// The tasks, by the switch that selects them.
enum TTaskKind {
  tkTerminate, tkExit, tkSmartExit, tkActivate, tkMin, tkLdifUtf, tkCheckAll, tkSendAll, tkSend, tkCheck,
  // Seven rows of the table share tkData; ExecuteTask passes the row's Text along so that the data
  // task can tell them apart.
  tkData, tkRefreshAB, tkDepMode, tkSimulateException, tkProcId, tkOpenFile, tkMailTo, tkAddUser, tkRefilter,
  tkOP, tkOpenMsgID, tkOpenURL, tkVars, tkImapTrace
};

struct TSwitch {
  const char16_t *Text;
  TTaskKind Kind;
  // True cuts the switch off before ExecuteTask sees the command. False leaves the whole text, for
  // tasks that pass it on as it is or do their own cutting, such as "/URL:".
  bool StripStart;
};

// In table order: the first switch a text begins with wins, so the longer
// switches stand before the shorter ones they begin with.
constexpr TSwitch kSwitches[] = {
    {u"/TERMINATE", tkTerminate, true},
    {u"/EXIT", tkExit, true},
    {u"/SMARTEXIT", tkSmartExit, true},
    {u"/ACTIVATE", tkActivate, true},
    {u"/MIN", tkMin, true},
    {u"/LDIFNOUTF", tkLdifUtf, true},
    {u"/CHECKALL", tkCheckAll, true},
    {u"/SENDALL", tkSendAll, true},
    {u"/SEND", tkSend, true},
    {u"/CHECK", tkCheck, true},
    {u"/MAIL", tkData, true},
    {u"/IMPORT", tkData, true},
    {u"/EXPORT", tkData, true},
    {u"/CARDFILE", tkData, true},
    {u"/LDIFIMPORT", tkData, true},
    {u"/LDIFEXPORT", tkData, true},
    {u"/FOCUS", tkData, true},
    {u"/REFRESHAB", tkRefreshAB, true},
    {u"/SIMULATE_DEP_MODE:", tkDepMode, true},
    {u"/SIMULATE_EXCEPTION:", tkSimulateException, true},
    {u"/GETPROCESSID:", tkProcId, false},
    {u"/OPEN:", tkOpenFile, true},
    {u"/O:", tkOpenFile, true},
    {u"MAILTO:", tkMailTo, false},
    {u"/ADD", tkAddUser, true},
    {u"/REFILTER", tkRefilter, true},
    {u"/OP:", tkOP, true},
    {u"/MsgID:", tkOpenMsgID, false},
    {u"/URL:", tkOpenURL, false},
    {u"PLvars:values", tkVars, false},
    {u"/IMAPTRACE", tkImapTrace, true},
};
constexpr int kSwitchCount = static_cast<int>(sizeof kSwitches / sizeof kSwitches[0]);
// A new row does not build until this count and the help table below are changed with it.
static_assert(kSwitchCount == 31);

// What "--help" says of each switch of the table, row by row: the switch as
// typed (with what follows it) and one line of what it does.
struct TSwitchHelp {
  // Serves the compile-time comparison with kSwitches; the help output prints Usage and Does.
  const char16_t *Text;
  const char *Usage;
  const char *Does;
};
constexpr TSwitchHelp kSwitchHelp[] = {
    {u"/TERMINATE", "/TERMINATE", "end the running program at once"},
    {u"/EXIT", "/EXIT", "end the program when it next has nothing to do"},
    {u"/SMARTEXIT", "/SMARTEXIT", "end it when idle, unless new mail came (a start that only checks or sends ends)"},
    {u"/ACTIVATE", "/ACTIVATE", "bring the main window to the front"},
    {u"/MIN", "/MIN", "minimise the main window"},
    {u"/LDIFNOUTF", "/LDIFNOUTF", "write LDIF exports in the local code page, not UTF-8"},
    {u"/CHECKALL", "/CHECKALL", "check the mail of every account, then /SMARTEXIT"},
    {u"/SENDALL", "/SENDALL", "send the waiting mail of every account, then /SMARTEXIT"},
    {u"/SEND", "/SEND ACCOUNT[;...]", "send the waiting mail of the named accounts (* as wildcard)"},
    {u"/CHECK", "/CHECK ACCOUNT[;...]", "check the mail of the named accounts (* as wildcard)"},
    {u"/MAIL", "/MAIL NAME=VALUE;...", "make a message from the parameters"},
    {u"/IMPORT", "/IMPORT NAME=VALUE;...", "store message files in a folder"},
    {u"/EXPORT", "/EXPORT NAME=VALUE;...", "write the messages of a folder to files"},
    {u"/CARDFILE", "/CARDFILE NAME=VALUE;...", "submit a card file"},
    {u"/LDIFIMPORT", "/LDIFIMPORT NAME=VALUE;...", "read address-book entries from an LDIF file"},
    {u"/LDIFEXPORT", "/LDIFEXPORT NAME=VALUE;...", "write address-book entries to an LDIF file"},
    {u"/FOCUS", "/FOCUS NAME=VALUE;...", "select a folder in the main window"},
    {u"/REFRESHAB", "/REFRESHAB", "show the address book's entries anew"},
    {u"/SIMULATE_DEP_MODE:", "/SIMULATE_DEP_MODE:N", "pretend execution protection is missing (0), off (1), on (2)"},
    {u"/SIMULATE_EXCEPTION:", "/SIMULATE_EXCEPTION:NAME", "raise DIVISION_BY_ZERO or ACCESS_VIOLATION (test reports)"},
    {u"/GETPROCESSID:", "/GETPROCESSID:CLIENT", "send the process number to a client's reply pipe"},
    {u"/OPEN:", "/OPEN:FILE", "open a file, folder or URL"},
    {u"/O:", "/O:FILE", "the same as /OPEN:"},
    {u"MAILTO:", "mailto:ADDRESS", "write a new message from a mailto URL"},
    {u"/ADD", "/ADD NAME=VALUE;...", "make or change an account"},
    {u"/REFILTER", "/REFILTER NAME=VALUE;...", "filter a folder again (FOLDER=, USER=, filter kinds)"},
    {u"/OP:", "/OP:OPERATION;...:FOLDER", "COMPRESS, PURGE, KILLDUPES, CLEARCACHE or EMPTY a folder"},
    {u"/MsgID:", "/MsgID:ID", "open the message with that Message-ID"},
    {u"/URL:", "/URL:URL", "open a link as the message list does"},
    {u"PLvars:values", "PLvars:values...", "hand variable values to the main window"},
    {u"/IMAPTRACE", "/IMAPTRACE", "taken as a command; does nothing more"},
};

constexpr bool SwitchHelpFollowsTable() {
  // The lengths are compared first, so the loop cannot index past the end of the shorter table.
  if (sizeof kSwitchHelp / sizeof kSwitchHelp[0] != sizeof kSwitches / sizeof kSwitches[0]) return false;
  for (int i = 0; i < kSwitchCount; ++i)
    if (std::u16string_view(kSwitchHelp[i].Text) != std::u16string_view(kSwitches[i].Text)) return false;
  return true;
}
static_assert(SwitchHelpFollowsTable(), "every switch of the table needs its line of help, in table order");

// A text waiting in the queue and how deep in "/BATCH" files it was found.
struct TQueued {
  std::u16string Text;
  // 0 for a text queued directly, 1 for a line of a file it names, and one more for each file
  // nested in that.
  int Depth = 0;
  // Null for lines that come from a "/BATCH" file: those commands have nobody to answer.
  std::shared_ptr<TCmdLineReply> Reply;
  bool HandedOver = false;  // sent by a second start
};

// Lines read from one "/BATCH" file at most, and "/BATCH" files opened for one queued text.
constexpr std::size_t kMaxBatchLines = 10000;
constexpr int kMaxBatchFiles = 256;

// Lock guards List, Running, RunningGeneration, Current and Finished. The atomics may be read
// without it, but Busy is raised under it so that it changes together with List.
struct TCmdLineQueue {
  TPellamCriticalSection Lock{u"CmdLineQueue"};
  std::deque<TQueued> List;
  TPellamEvent Event{false, false};
  bool Running = false;  // a queue thread is registered
  // Grows by one with each thread started. A thread clears Running only while this is still its
  // own number, so one that is slow to end cannot unregister its successor.
  std::uint64_t RunningGeneration = 0;
  // The thread started last. It may have ended already and then stays here, still joinable, until
  // the next start moves it to Finished.
  std::thread Current;
  std::vector<std::thread> Finished;  // ended threads that still need a join
  std::atomic<bool> Terminating{false};
  std::atomic<int> Busy{0};  // a task runs now
  std::atomic<std::uint32_t> Starts{0};

  ~TCmdLineQueue() {
    // The flag is set before the event, so that a thread woken by the event finds it and leaves
    // its loop.
    Terminating = true;
    Event.SetEvent();
    std::thread current;
    std::vector<std::thread> finished;
    {
      // The threads are moved out under the lock but joined after it is released: an ending thread
      // takes this same lock to unregister, and a join under it would hang.
      std::lock_guard<TPellamCriticalSection> guard(Lock);
      current = std::move(Current);
      finished.swap(Finished);
    }
    if (current.joinable()) current.join();
    for (auto &t : finished)
      if (t.joinable()) t.join();
  }
};

TCmdLineQueue &Queue() {
  static TCmdLineQueue queue;
  return queue;
}

// Set by a "mailto:" command, not by "/MAIL".
std::atomic<bool> gMailRequested{false};
std::atomic<bool> gLdifNoUtf8{false};
// -1 while nothing is simulated, otherwise 0 to 2 as DepModeTask accepted it.
std::atomic<int> gDepMode{-1};
std::atomic<int> gRunExitCode{0};

// The target is asked for again at each post, so no window handle is kept between commands.
HWND MainTarget() { return MainWindowHooks().MessageTarget(); }

void ShowError(const std::u16string &Text) {
  if (FoundationServices().ErrorBox)
    FoundationServices().ErrorBox(Text);
  else
    ErrorBox(Text);
}

// The lines of a "/BATCH" reference: the text after the switch, one ":"
// dropped, quotes stripped; no lines when there is no such file.
std::vector<std::u16string> BatchLines(const std::u16string &Rest) {
  std::vector<std::u16string> lines;
  std::u16string name = Rest;
  if (name.empty()) return lines;
  // Both "/BATCH:name" and "/BATCHname" are therefore accepted.
  if (name[0] == u':') name.erase(0, 1);
  name = StripEnclosingQuotes(name);
  struct stat st {};
  // Folders, devices and pipes are refused along with names that do not exist; opening a named
  // pipe, for one, could block the caller.
  if (name.empty() || stat(Utf16ToUtf8(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return lines;
  // A failed read may have left some lines behind, and a file read in part must not be run.
  if (!LoadTextFileLines(name, lines)) lines.clear();
  // Lines past the limit are dropped without a report.
  if (lines.size() > kMaxBatchLines) lines.resize(kMaxBatchLines);
  return lines;
}

// "/BATCH" has no row in kSwitches, so callers test for it before FindCmdLineSwitch. They then
// take the text from position 6, the length of the switch.
bool IsBatch(const std::u16string &Text) { return StartsTextW(Text, u"/BATCH"); }

// Called with the queue lock held: wakes the running thread, or starts one.
void StartCmdLineQueueThread();
void QueueThreadExecute(std::uint64_t Generation);

void StartCmdLineQueueThread() {
  TCmdLineQueue &q = Queue();
  // Set in both cases: a running thread wakes, and a new one gets through its first wait without
  // sitting out the 3000 ms.
  q.Event.SetEvent();
  if (q.Running || q.Terminating) return;
  // The earlier thread has unregistered, but its object is still joinable, and assigning over a
  // joinable std::thread ends the process.
  if (q.Current.joinable()) q.Finished.push_back(std::move(q.Current));
  q.Running = true;
  const std::uint64_t generation = ++q.RunningGeneration;
  q.Starts++;
  q.Current = std::thread([generation] { QueueThreadExecute(generation); });
}

// Joins the queue threads that have ended; outside the queue lock.
void JoinFinishedQueueThreads() {
  TCmdLineQueue &q = Queue();
  std::vector<std::thread> finished;
  {
    std::lock_guard<TPellamCriticalSection> guard(q.Lock);
    for (auto it = q.Finished.begin(); it != q.Finished.end();) {
      // A queue thread can arrive here itself when a task queues a command. It cannot join itself,
      // so its entry stays for a later call.
      if (it->get_id() == std::this_thread::get_id()) {
        ++it;
        continue;
      }
      finished.push_back(std::move(*it));
      it = q.Finished.erase(it);
    }
  }
  // Waiting happens without the lock, because a thread listed here may still need it for its last
  // unregister call.
  for (auto &t : finished)
    if (t.joinable()) t.join();
}

void Post(std::uint32_t Msg, WPARAM W, LPARAM L, std::unique_ptr<TObject> Object = nullptr) {
  PostMessageSafe(MainTarget(), Msg, W, L, std::move(Object));
}

void PostRequest(WPARAM Code, LPARAM L = 0, std::unique_ptr<TObject> Object = nullptr) {
  Post(WM_CMDLINE_REQUEST, Code, L, std::move(Object));
}

// Posts a request that the queue thread waits for; the request's object
// signals the event when it is freed, so a post that cannot be delivered
// releases the wait at once.
void PostAndWait(std::uint32_t Msg, WPARAM W, std::unique_ptr<TWaitedRequest> Request, TPellamEvent &Event) {
  if (PostMessageSafe(MainTarget(), Msg, W, 0, std::move(Request)) == 0) return;
  // There is no timeout: the commands behind this one wait until the main window has freed the
  // request.
  Event.WaitFor(INFINITE);
}

// Reads the items, lets the service find the folder, settles which kinds of message to filter and
// waits until the main window is done. Names outside the keyword table are ignored.
void RefilterTask(const std::u16string &Cmd) {
  std::u16string folder, user, password;
  bool haveFolder = false, haveUser = false;
  bool in = false, out = false, read = false, replied = false, manual = false;
  bool noIn = false, noOut = false, noRead = false, noReplied = false;
  struct TKeyword {
    const char16_t *Name;
    const char16_t *Short;
    bool *Flag;
  };
  const TKeyword keywords[] = {
      {u"INCOMING", u"IN", &in},          {u"OUTGOING", u"OUT", &out},       {u"REPLIED", u"RP", &replied},
      {u"READ", u"RD", &read},            {u"MANUAL", u"MANUALONLY", &manual}, {u"NOINCOMING", u"NOIN", &noIn},
      {u"NOOUTGOING", u"NOOUT", &noOut},  {u"NOREPLIED", u"NORP", &noReplied}, {u"NOREAD", u"NORD", &noRead},
  };
  for (const TCmdLineParam &p : SplitCmdLineParams(Cmd)) {
    if (p.Name == u"FOLDER" || p.Name == u"F") {
      folder = p.Value;
      haveFolder = true;
    } else if (p.Name == u"PASSWORD" || p.Name == u"P") {
      password = p.Value;
    } else if (p.Name == u"USER" || p.Name == u"U") {
      user = p.Value;
      haveUser = true;
    } else {
      for (const TKeyword &k : keywords)
        if (p.Name == k.Name || p.Name == k.Short) *k.Flag = true;
    }
  }
  // The inbox is assumed only when neither item was given. With a user alone the folder name stays
  // empty and the service decides what that means.
  if (!haveFolder && !haveUser) folder = u"Inbox";
  const TCmdLineFolder target = CmdLineServices().ResolveRefilterFolder(folder, user, password);
  if (target.Folder == nullptr) return;
  // MANUAL and the NO... words do not count as a choice of kind, so a command with only those
  // still gets the defaults of the folder's kind.
  if (!in && !out && !read && !replied) {
    switch (target.Kind) {
      case TCmdLineFolder::fkInbox:
      case TCmdLineFolder::fkJunk: in = read = replied = true; break;
      case TCmdLineFolder::fkSent: out = true; break;
      case TCmdLineFolder::fkPlain: read = replied = true; break;
    }
  }
  // Taken away after the defaults are filled in: for a folder of kind fkInbox, "NORD" alone leaves
  // incoming and replied. Taken away earlier, the word would have no effect there.
  if (noIn) in = false;
  if (noOut) out = false;
  if (noRead) read = false;
  if (noReplied) replied = false;
  // On a folder of kind fkSent, "NOOUT" alone leaves no kind at all, and nothing is posted.
  if (!in && !out && !read && !replied) return;
  auto params = std::make_shared<TDataContainer>();
  params->SetPtr(201, target.Folder);
  params->SetBool(202, in);
  params->SetBool(203, out);
  params->SetBool(204, read);
  params->SetBool(205, replied);
  params->SetBool(206, manual);
  // Lives on this stack frame, which is enough because PostAndWait does not return before the
  // request is freed or has failed to post.
  TPellamEvent event(false, false);
  // The container gets the bare pointer, while the request below gets the handle itself, which its
  // destructor signals.
  params->SetPtr(208, event.GetHandle().get());
  PostAndWait(WM_CMDLINE_REFILTER, 1, std::make_unique<TRefilterRequest>(params, event.GetHandle()), event);
}

void DepModeTask(const std::u16string &Cmd) {
  const std::u16string text = TrimW(Cmd);
  int value = -1;
  // At most nine digits keeps the sum within int: the largest is 999999999. An empty text, a sign
  // or a letter leaves value at -1 and ends in the error below.
  if (!text.empty() && text.size() <= 9 &&
      std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
    value = 0;
    for (char16_t c : text) value = value * 10 + (c - u'0');
  }
  if (value < 0 || value > 2) {
    ShowError(u"\"" + Cmd +
              u"\" is an invalid argument for /SIMULATE_DEP_MODE\r\nIt should be a number between 0 and 2. "
              u"Examples:\r\n/SIMULATE_DEP_MODE:0  - DEP missing\r\n/SIMULATE_DEP_MODE:1  - DEP disabled\r\n"
              u"/SIMULATE_DEP_MODE:2  - DEP OK\r\n");
    return;
  }
  gDepMode = value;
}

// The program's own fault exceptions: a real fault would end the process
// before the queue thread could report it.
void SimulateExceptionTask(const std::u16string &Cmd) {
  const std::uint32_t h = Crc32OfTextCI(Cmd);
  if (h == Crc32OfTextCI(u"DIVISION_BY_ZERO")) throw EDivByZero("Division by zero");
  if (h == Crc32OfTextCI(u"ACCESS_VIOLATION"))
    throw EAccessViolation("Access violation at address 00000000. Read of address 00000000");
}

void ProcIdTask(const std::u16string &Cmd) {
  // The switch is still in Cmd, so the first colon is the one that ends it: "/GETPROCESSID:abc"
  // answers to the client "abc".
  const std::size_t colon = Cmd.find(u':');
  if (colon == std::u16string::npos) return;
  ReplyToPipeClient(Cmd.substr(colon + 1), std::to_string(getpid()) + "\r\n");
}

// Runs on the queue thread without the queue lock. Plain posts return at once, whereas "/REFILTER"
// and "/OP:" hold the thread until the main window has finished with the request.
void ExecuteTask(const TSwitch &S, const std::u16string &Cmd, const std::shared_ptr<TCmdLineReply> &Reply,
                 bool HandedOver) {
  switch (S.Kind) {
    case tkTerminate: Post(WM_CMDLINE_TERMINATE, 0, 0); break;
    case tkExit: PostRequest(kRequestExitWhenIdle, 1); break;
    case tkSmartExit: PostRequest(kRequestSmartExit); break;
    case tkActivate: Post(WM_CMDLINE_ACTIVATE, 0, 0); break;
    case tkMin: Post(WM_CMDLINE_MINIMIZE, 0, 0); break;
    case tkLdifUtf: gLdifNoUtf8 = true; break;
    // The smart exit ends a start that was made to check or send; a running
    // program that a second start hands the work to stays open for its user.
    case tkCheckAll:
      // Asked for before the exit: when there are accounts to check, RequestSendCheck has entered
      // its running job by the time the exit request is posted.
      RequestSendCheck(u"*", static_cast<int>(kRequestCheck), Reply);
      if (!HandedOver) PostRequest(kRequestSmartExit);
      break;
    case tkSendAll:
      RequestSendCheck(u"*", static_cast<int>(kRequestSend), Reply);
      if (!HandedOver) PostRequest(kRequestSmartExit);
      break;
    case tkSend: RequestSendCheck(Cmd, static_cast<int>(kRequestSend), Reply); break;
    case tkCheck: RequestSendCheck(Cmd, static_cast<int>(kRequestCheck), Reply); break;
    case tkData: CmdLineServices().DataTask(S.Text, Cmd); break;
    case tkRefreshAB: PostRequest(kRequestRefreshAddrBook); break;
    case tkDepMode: DepModeTask(Cmd); break;
    case tkSimulateException: SimulateExceptionTask(Cmd); break;
    case tkProcId: ProcIdTask(Cmd); break;
    case tkOpenFile: Post(WM_CMDLINE_OPEN, 100, 0, std::make_unique<TSentStringW>(StripEnclosingQuotes(Cmd))); break;
    case tkMailTo:
      gMailRequested = true;
      Post(WM_CMDLINE_OPEN_FILES, 5, 0, std::make_unique<TSentStringW>(Cmd));
      break;
    case tkAddUser: CmdLineServices().AddUserTask(Cmd); break;
    case tkRefilter: RefilterTask(Cmd); break;
    case tkOP: {
      // Waiting here keeps the order: a command after "/OP:" starts when the folder operations
      // have ended.
      TPellamEvent event(false, false);
      PostAndWait(WM_CMDLINE_REQUEST, kRequestFolderOps, std::make_unique<TExecOPMsg>(Cmd, event.GetHandle()), event);
      break;
    }
    case tkOpenMsgID:
      // Drops just the slash, so "/MsgID:ab" goes on as "MsgID:ab". The "/URL:" case below uses
      // the same request but drops its whole switch of five characters.
      PostRequest(kRequestOpenLink, 0, std::make_unique<TSentStringW>(Cmd.size() > 1 ? Cmd.substr(1) : u""));
      break;
    case tkOpenURL:
      PostRequest(kRequestOpenLink, 0, std::make_unique<TSentStringW>(Cmd.size() > 5 ? Cmd.substr(5) : u""));
      break;
    case tkVars: Post(WM_CMDLINE_VARS, 0, 0, std::make_unique<TSentStringW>(Cmd)); break;
    case tkImapTrace: break;
  }
}

// The thread's body. Each round waits for the event, moves the whole list into a local one under
// the lock and works through that without it, so new commands can be queued while a task runs.
void QueueThreadExecute(std::uint64_t Generation) {
  TCmdLineQueue &q = Queue();
  std::deque<TQueued> local;
  auto unregister = [&q, Generation] {
    std::lock_guard<TPellamCriticalSection> guard(q.Lock);
    // An idle thread clears Running, leaves the lock, and a new command may start thread 2 before
    // thread 1 gets here. Thread 1 then finds generation 2 and leaves the registration alone.
    if (q.Running && q.RunningGeneration == Generation) q.Running = false;
  };
  try {
    bool ending = false;
    while (!ending) {
      q.Event.WaitFor(3000);
      if (q.Terminating) break;
      {
        std::lock_guard<TPellamCriticalSection> guard(q.Lock);
        for (auto &item : q.List) local.push_back(std::move(item));
        q.List.clear();
        if (local.empty()) {
          // Three seconds without a command: this thread ends; a later
          // command starts a new one.
          if (q.RunningGeneration == Generation) q.Running = false;
          ending = true;
        } else {
          // Raised before the lock is released: the list is empty from here on, and
          // WaitCmdLineQueueIdle would otherwise take the queue for idle while work waits in the
          // local list.
          q.Busy++;
        }
      }
      if (ending) break;
      // Counts the files named by all texts taken in this round. The 256th is still read, the
      // 257th is passed over; files refused for their depth are not counted.
      int batchFiles = 0;
      // At program end the task that is running finishes, and the commands after it are dropped.
      while (!local.empty() && !q.Terminating) {
        TQueued item = std::move(local.front());
        local.pop_front();
        if (IsBatch(item.Text)) {
          // A file that names itself, directly or through others, ends at the depth limit.
          if (item.Depth >= kMaxBatchDepth || ++batchFiles > kMaxBatchFiles) continue;
          std::vector<std::u16string> lines = BatchLines(item.Text.substr(6));
          // Pushed to the front last line first, so the lines run in file order and ahead of what
          // was waiting: lines a, b before a waiting c give a, b, c.
          for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            local.push_front({*it, item.Depth + 1, nullptr, item.HandedOver});
          continue;
        }
        const int index = FindCmdLineSwitch(item.Text);
        // Lines of a batch file are queued unchecked, so blank and unknown ones drop out here.
        if (index < 0) continue;
        const TSwitch &s = kSwitches[index];
        std::u16string cmd = item.Text;
        // Just the switch goes: "/SEND Me" leaves " Me", and the blank is trimmed when the text is
        // split.
        if (s.StripStart) cmd.erase(0, std::u16string(s.Text).size());
        ExecuteTask(s, cmd, item.Reply, item.HandedOver);
      }
      q.Busy--;
    }
  } catch (const std::exception &e) {
    // A task's exception ends this thread; what it still held is dropped.
    // The queue counts as busy until the report is shown.
    Exception shown(RedactCmdLineSecrets(ExceptionMessage(e)));
    WriteExLog(u"CmdLine", u"TCmdLineQueueThread.Execute", &shown);
    ShowError(shown.Message());
    unregister();
    q.Busy--;
    return;
  }
  // Needed when the loop was left because of Terminating. After an idle end Running is already
  // cleared, and the generation check keeps this second call harmless to a newer thread.
  unregister();
}

}  // namespace

TCmdLineAccountList::~TCmdLineAccountList() {
  // Code that handles the request must take Reply out before the list is freed; one still set here
  // means that the request was dropped, and the second start is told so.
  if (Reply) Reply->Line(u"the running program did not take the request", true);
}

TWaitedRequest::~TWaitedRequest() {
  if (Event) TPellamEvent::SetEventByHandle(Event);
}

std::string CmdLineSwitchesHelpText() {
  std::string text;
  auto line = [&text](const std::string &Usage, const char *Does) {
    constexpr std::size_t kColumn = 27;
    // Pads to a column of 27: "/EXIT" gets 22 blanks, and a usage as long as the column or longer
    // still gets one.
    text += "  " + Usage + std::string(Usage.size() < kColumn ? kColumn - Usage.size() : 1, ' ') + Does + "\n";
  };
  for (const TSwitchHelp &h : kSwitchHelp) line(h.Usage, h.Does);
  // Added by hand because "/BATCH" is unrolled before the table is searched and has no row in it.
  line("/BATCH:FILE", "run the commands that FILE holds, one a line");
  return text;
}

const std::vector<std::u16string> &CmdLineSwitchTexts() {
  static const std::vector<std::u16string> texts = [] {
    std::vector<std::u16string> v;
    for (const TSwitch &s : kSwitches) v.emplace_back(s.Text);
    return v;
  }();
  return texts;
}

int FindCmdLineSwitch(const std::u16string &Text) {
  // A file's full path begins with the switch character too: "/check/x.eml"
  // names a file in the folder "/check", never the switch "/CHECK".
  if (!Text.empty() && Text[0] == u'/' && IsExistingFile(Text)) return -1;
  for (int i = 0; i < kSwitchCount; ++i) {
    const std::u16string_view name = kSwitches[i].Text;
    if (!StartsTextW(Text, kSwitches[i].Text)) continue;
    // A slash right after a switch that has no colon means a path, even if no such file exists.
    // Switches that end in ":" are exempt, since "/O:/tmp/a" is a proper command.
    if (name.back() != u':' && Text.size() > name.size() && Text[name.size()] == u'/') continue;
    return i;
  }
  return -1;
}

// True means that the text was taken, not that it has run. False, for an empty or unknown text,
// leaves it to the caller.
bool QueueCmdLineCommand(const std::u16string &Text, const std::shared_ptr<TCmdLineReply> &Reply, bool HandedOver) {
  TCmdLineQueue &q = Queue();
  if (Text.empty()) return false;
  if (IsBatch(Text)) {
    // Read before the lock is taken, so a slow disk does not hold up the queue. A file that is
    // absent or empty adds no lines, and the command still counts as taken.
    std::vector<std::u16string> lines = BatchLines(Text.substr(6));
    {
      std::lock_guard<TPellamCriticalSection> guard(q.Lock);
      for (auto &line : lines) q.List.push_back({std::move(line), 1, nullptr, HandedOver});
      StartCmdLineQueueThread();
    }
    JoinFinishedQueueThreads();
    return true;
  }
  if (FindCmdLineSwitch(Text) < 0) return false;
  {
    std::lock_guard<TPellamCriticalSection> guard(q.Lock);
    q.List.push_back({Text, 0, Reply, HandedOver});
    StartCmdLineQueueThread();
  }
  // Called with the lock released, because it takes the lock itself and then may wait for threads
  // that need it.
  JoinFinishedQueueThreads();
  return true;
}

// Splits at ";" outside quotes. Either quote mark opens a quoted part, the same mark closes it,
// and both are dropped: f="a;b";t='x"y' gives F with a;b and T with x"y. A quote left open runs to
// the end of the text.
std::vector<TCmdLineParam> SplitCmdLineParams(const std::u16string &Text) {
  std::vector<TCmdLineParam> list;
  std::u16string item;
  char16_t quote = 0;
  auto flush = [&] {
    std::u16string t = TrimW(item);
    item.clear();
    // Empty items, as in ";;" or after a last ";", are left out of the list.
    if (t.empty()) return;
    TCmdLineParam p;
    // The first "=" divides, so "u=a=b" has the value "a=b". The name is trimmed and put in upper
    // case for comparing; the value keeps its case and any blank right after the "=".
    const std::size_t eq = t.find(u'=');
    if (eq == std::u16string::npos) {
      p.Name = UpperCaseW(t);
    } else {
      p.Name = UpperCaseW(TrimW(t.substr(0, eq)));
      p.Value = t.substr(eq + 1);
    }
    list.push_back(std::move(p));
  };
  for (char16_t c : Text) {
    if (quote != 0) {
      if (c == quote)
        quote = 0;
      else
        item.push_back(c);
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u';') {
      flush();
    } else {
      item.push_back(c);
    }
  }
  flush();
  return list;
}

// Takes off every enclosing pair, so ""a"" becomes a. A single quote mark on its own stays, since
// it has no partner.
std::u16string StripEnclosingQuotes(const std::u16string &Text) {
  std::u16string s = Text;
  while (s.size() > 1 && s.front() == u'"' && s.back() == u'"') s = s.substr(1, s.size() - 2);
  return s;
}

std::u16string ExpandCmdLineFileName(const std::u16string &Text) {
  std::u16string s = TrimW(Text);
  const std::size_t colon = s.find(u':');
  // A ":" past the second character is a URL scheme, not a drive letter.
  if (colon != std::u16string::npos && colon + 1 > 2) {
    if (StartsTextW(s, u"file://")) {
      std::u16string rest = s.substr(7);
      // "file://host/path": only the local host names a file of ours.
      if (!rest.empty() && rest[0] != u'/') {
        const std::size_t slash = rest.find(u'/');
        const std::u16string host = rest.substr(0, slash);
        if (host != u"localhost") return std::u16string();
        rest = slash == std::u16string::npos ? std::u16string() : rest.substr(slash);
      }
      // Escapes are undone on UTF-8 bytes and converted afterwards, because one character can span
      // several of them: "%C3%A9" becomes a single letter.
      std::string bytes;
      const std::string u8 = Utf16ToUtf8(rest);
      auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
      };
      for (std::size_t i = 0; i < u8.size(); ++i) {
        // Both digits must be present and valid; otherwise the "%" is kept as it stands, so "100%"
        // comes through unchanged.
        if (u8[i] == '%' && i + 2 < u8.size() + 0 && hex(u8[i + 1]) >= 0 && hex(u8[i + 2]) >= 0) {
          bytes.push_back(static_cast<char>(hex(u8[i + 1]) * 16 + hex(u8[i + 2])));
          i += 2;
        } else {
          bytes.push_back(u8[i]);
        }
      }
      // A decoded "%00" would cut the name short wherever it is used as a C string, so the whole
      // name is refused.
      if (bytes.find('\0') != std::string::npos) return std::u16string();
      s = Utf8ToUtf16(bytes);
    }
  }
  // Empty stays empty; joined to the current folder below, it would come back as the folder
  // itself.
  if (s.empty()) return s;
  if (s[0] != u'/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) {
      std::u16string base = Utf8ToUtf16(cwd);
      // The root folder already ends in "/", and a second one is not wanted.
      if (base.empty() || base.back() != u'/') base.push_back(u'/');
      s = base + s;
    }
  }
  return s;
}

// Compares hashes that ignore case. "-1" counts as false, and a text in neither list, the empty
// one included, gives Default.
bool ParseCmdLineBool(const std::u16string &Value, bool Default) {
  const std::uint32_t h = Crc32OfTextCI(Value);
  for (const char16_t *f : {u"0", u"-1", u"FALSE", u"NO", u"OFF"})
    if (h == Crc32OfTextCI(f)) return false;
  for (const char16_t *t : {u"1", u"TRUE", u"YES", u"ON", u"CHECKED"})
    if (h == Crc32OfTextCI(t)) return true;
  return Default;
}

// Replaces the values of password items, so that "U=me;P=ab;T=x" becomes "U=me;P=***;T=x". The
// rest of the text is copied as it is.
std::u16string RedactCmdLineSecrets(const std::u16string &Text) {
  std::u16string out;
  auto nameAt = [&Text](std::size_t at, std::u16string_view name) {
    if (at + name.size() > Text.size()) return false;
    for (std::size_t k = 0; k < name.size(); ++k) {
      char16_t c = Text[at + k];
      // Folds only a to z in the text, so the names in the list below must be written in upper
      // case.
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
      if (c != name[k]) return false;
    }
    return true;
  };
  std::size_t i = 0;
  while (i < Text.size()) {
    bool hidden = false;
    // A name starts the text or follows a separator of the parameter list or a blank.
    const bool atStart = i == 0 || Text[i - 1] == u';' || Text[i - 1] == u' ' || Text[i - 1] == u'"' ||
                         Text[i - 1] == u'\'' || Text[i - 1] == u':';
    // Without this test the "P" at the end of "TOP=1" would be taken for the password item.
    if (atStart) {
      for (const char16_t *name : {u"PASSWORD", u"PWD", u"P", u"INPASSWORD", u"INPWD", u"OUTPASSWORD", u"OUTPWD"}) {
        std::size_t n = std::u16string_view(name).size();
        // Moves past blanks before the "=", since SplitCmdLineParams trims names and so accepts "P
        // = x" too.
        std::size_t j = i + n;
        if (!nameAt(i, name)) continue;
        while (j < Text.size() && Text[j] == u' ') ++j;
        if (j >= Text.size() || Text[j] != u'=') continue;
        out.append(Text, i, j + 1 - i);
        out += u"***";
        std::size_t k = j + 1;
        while (k < Text.size() && Text[k] != u';') ++k;
        // Stops on the ";" itself, which the next pass copies; it also lets a name right after it
        // be recognised.
        i = k;
        hidden = true;
        break;
      }
    }
    if (!hidden) out.push_back(Text[i++]);
  }
  return out;
}

// Pattern must already be in upper case, because it is compared with account names put in upper
// case. Accounts already in the list are not added twice.
void AddAccountsMatching(const std::u16string &Pattern, std::vector<TCmdLineAccount> &Accounts) {
  const bool all = Pattern == u"*";
  // The literal pattern with its escapes undone, and whether an unescaped
  // asterisk stood at either end.
  bool leading = false, trailing = false;
  std::u16string literal;
  for (std::size_t i = 0; i < Pattern.size(); ++i) {
    const char16_t c = Pattern[i];
    // A backslash escapes an asterisk or another backslash and is otherwise an ordinary character.
    // "A\**" thus means names that begin with "A*".
    if (c == u'\\' && i + 1 < Pattern.size() && (Pattern[i + 1] == u'\\' || Pattern[i + 1] == u'*')) {
      literal.push_back(Pattern[++i]);
    } else if (c == u'*' && i == 0) {
      leading = true;
    } else if (c == u'*' && i + 1 == Pattern.size()) {
      trailing = true;
    } else {
      // An asterisk in the middle is literal: "A*B" matches just the name "A*B".
      literal.push_back(c);
    }
  }
  for (const TCmdLineAccount &a : CmdLineServices().Accounts()) {
    if (std::any_of(Accounts.begin(), Accounts.end(),
                    [&a](const TCmdLineAccount &x) { return x.Account == a.Account && x.Name == a.Name; }))
      continue;
    // Such accounts are left out of the bare "*" alone; a pattern that names them still selects
    // them.
    if (all && a.IgnoreAllCheck) continue;
    const std::u16string name = UpperCaseW(a.Name);
    // For a leading asterisk the end of the name is compared: "*BOX" against "INBOX" starts at 5 -
    // 3 = 2. The length is tested first, because the unsigned difference would wrap for a shorter
    // name.
    bool match;
    if (literal.empty())
      match = true;
    else if (leading && trailing)
      match = name.find(literal) != std::u16string::npos;
    else if (leading)
      match = name.size() >= literal.size() && name.compare(name.size() - literal.size(), literal.size(), literal) == 0;
    else if (trailing)
      match = StartsTextW(name, literal);
    else
      match = name == literal;
    if (match) Accounts.push_back(a);
  }
}

void RequestSendCheck(const std::u16string &Patterns, int Code, const std::shared_ptr<TCmdLineReply> &Reply) {
  auto list = std::make_unique<TCmdLineAccountList>();
  for (const TCmdLineParam &p : SplitCmdLineParams(Patterns)) {
    // The item as written: a pattern is a name, never NAME=VALUE.
    std::u16string item = p.Value.empty() ? p.Name : p.Name + u"=" + UpperCaseW(p.Value);
    const std::u16string pattern = UpperCaseW(TrimW(item));
    // A name that selects no account is told to the main window, which
    // reports it: a check of an account that does not exist has failed.
    std::vector<TCmdLineAccount> found;
    // Matched into a list of its own, because AddAccountsMatching skips accounts already chosen.
    // With "a*;ab", the second item would add nothing to the common list and be reported as
    // unknown.
    AddAccountsMatching(pattern, found);
    if (found.empty() && pattern != u"*") list->Unknown.push_back(TrimW(item));
    AddAccountsMatching(pattern, list->Accounts);
  }
  // No account to work on and no name that failed: nothing to report, done.
  if (list->Accounts.empty() && list->Unknown.empty()) return;
  // Attached after the early return above, since the list's destructor sends a failure line if
  // Reply is still there.
  list->Reply = Reply;
  // Entered before the post: the main window may finish first, and its removal would then come
  // before the job was added.
  AddRunningImport(kSendCheckJob);
  // The main window removes the job when it is done; a request that never
  // reaches it must not leave the job behind.
  if (PostMessageSafe(MainTarget(), WM_CMDLINE_REQUEST, static_cast<WPARAM>(Code), 0, std::move(list)) == 0)
    RemoveRunningImport(kSendCheckJob);
}

bool CmdLineMailRequested() { return gMailRequested; }
bool LdifNoUtf8() { return gLdifNoUtf8; }
int SimulatedDepMode() { return gDepMode; }
void SetCmdLineRunExitCode(int Code) { gRunExitCode = Code; }
int CmdLineRunExitCode() { return gRunExitCode; }

// Idle means that the queue thread has no work left; messages it posted may still wait at the main
// window. The state is looked at before the clock, so a timeout of 0 gives one look.
bool WaitCmdLineQueueIdle(std::uint32_t TimeoutMs) {
  TCmdLineQueue &q = Queue();
  const std::uint64_t end = GetTickCount64() + TimeoutMs;
  for (;;) {
    {
      std::lock_guard<TPellamCriticalSection> guard(q.Lock);
      // Both are needed, as the list is empty from the moment the thread takes the commands over.
      if (q.List.empty() && q.Busy == 0) return true;
    }
    if (GetTickCount64() >= end) return false;
    SleepMs(5);
  }
}

std::uint32_t CmdLineQueueThreadStarts() { return Queue().Starts; }

// Meant for an idle queue, since a task still running could set a flag again right after.
void ResetCmdLineFlagsForTest() {
  gMailRequested = false;
  gLdifNoUtf8 = false;
  gDepMode = -1;
}
