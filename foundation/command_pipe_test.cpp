/*
 * These tests drive the command pipe from the bytes a second start sends to the messages that
 * reach the main window. The plain tests check pure pieces: identifiers, the hand-over commands
 * and the reply protocol over a socket pair. The CmdPipe fixture resets the process-wide state and
 * feeds lines straight to the dispatcher, while CmdPipeServer also takes the lock and serves a
 * real pipe on a thread of this same process. A window target that records messages stands in for
 * the main window, and lines reach it once the pending list has been taken.
 */
#include "foundation/command_pipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/cmdline_test_target.h"
#include "foundation/params.h"
#include "foundation/pl_info.h"
#include "foundation/running_jobs.h"
#include "foundation/system_info.h"
#include "platform/instance_pipe.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(CmdPipeID, ShortensRunsOfZerosAcrossFieldBorders) {
  // The time's last digit is not 0; the counter's eight zeros and the first
  // five of the process number 00000F00 make one run of 13: "R".
  EXPECT_EQ(MakeCmdPipeIDFrom(0x0000019A2B3C4D5EULL, 0, 0x00000F00, 0x1234ABCD), "J19A2B3C4D5ERFG1234ABCD");
  // A letter stands for a run of zeros by its length: G is two, H three, J five, L seven, M eight,
  // R thirteen and S fourteen. A single zero stays as it is. Fourteen is the longest run one
  // letter covers here: the time 0x1 starts with fifteen zeros, which come out as S followed by a
  // plain 0.
  const struct {
    std::uint64_t Ms;
    std::uint32_t Counter, Pid, Tid;
    const char *Expected;
  } cases[] = {
      {0x123456789ABCDEF1ULL, 0x11111111, 0x22222222, 0x33333333, "123456789ABCDEF1111111112222222233333333"},
      // Fourteen zeros twice: the time's leading ones, then the counter and six of the process number.
      {0x1ULL, 0, 0x00000012, 0x10000000, "S01S121L"},
      {0xFFFFFFFFFFFFFFFFULL, 0x10203040, 0x00A0B0C0, 0x00000001, "FFFFFFFFFFFFFFFF1020304HA0B0CM1"},
  };
  for (const auto &c : cases) EXPECT_EQ(MakeCmdPipeIDFrom(c.Ms, c.Counter, c.Pid, c.Tid), c.Expected);
  EXPECT_NE(MakeCmdPipeID(), MakeCmdPipeID()) << "the counter makes each identifier new";
}

// The pipe state, the command-line flags and the services are global to the process, so each test
// starts by resetting them; otherwise identifiers handled or a ready flag raised by one test would
// change the next.
class CmdPipe : public ::testing::Test {
protected:
  void SetUp() override {
    ResetCmdPipeForTest();
    ResetCmdLineFlagsForTest();
    CmdLineServices() = TCmdLineServices();
    // Static, so that the lambda below can use its address without a capture and the address stays
    // valid for as long as the queue may hold the account. The address is what identifies the
    // account here; the number in it is not read.
    static int work;
    CmdLineServices().Accounts = [] { return std::vector<TCmdLineAccount>{{&work, u"Work", false}}; };
    while (HasRunningImports()) RemoveRunningImport(kSendCheckJob);
  }
  // The queue has to come to rest before the services are replaced, because a task still running
  // would call into them.
  void TearDown() override {
    WaitCmdLineQueueIdle(5000);
    CmdLineServices() = TCmdLineServices();
  }
};

TEST_F(CmdPipe, RepeatedIdentifiersAreDropped) {
  bool repeated = false;
  std::u16string plain = u"/CHECK Work";
  EXPECT_TRUE(CheckCmdPipeID(plain, repeated));
  EXPECT_EQ(plain, u"/CHECK Work");
  std::u16string first = u"/CmdPipeID:ABC /CHECK Work";
  EXPECT_TRUE(CheckCmdPipeID(first, repeated));
  EXPECT_EQ(first, u"/CHECK Work");
  EXPECT_FALSE(repeated);
  // The identifier alone decides: this line carries another command, /MIN instead of /CHECK, and
  // is dropped all the same. The prefix is matched without regard to case.
  std::u16string again = u"/cmdpipeid:ABC /MIN";
  EXPECT_FALSE(CheckCmdPipeID(again, repeated));
  EXPECT_TRUE(repeated);
}

TEST_F(CmdPipe, LinesBeforeTheReadyFlagWaitForTheMainWindow) {
  TRecordingMainWindow window;
  const std::string dir = GetSystemTempDir() + "/pipe-files-" + std::to_string(getpid());
  mkdir(dir.c_str(), 0700);
  const std::string file = dir + "/x.eml";
  std::ofstream(file) << "Subject: x\r\n\r\n";

  bool repeated = false;
  // Three lines go in and two are expected to wait: the empty one is dropped. The identifiers are
  // cut off and remembered now, at arrival, not when the lines are run later.
  DispatchPipeCommands({u"/CmdPipeID:A1 /CHECK Work", u"/CmdPipeID:A2 " + Utf8ToUtf16(file), u""}, repeated);
  EXPECT_FALSE(repeated);
  window.Settle(500);
  EXPECT_TRUE(window.Messages.empty()) << "nothing runs before the main window is ready";
  EXPECT_FALSE(PipeCommandsAccepted());

  // Taking the list also raises the ready flag, as the check before and the one after this step
  // show. The lines themselves do not run until QueueOrOpenCmdLines gets them.
  const std::vector<TPipeCommand> pending = TakePendingPipeCommands();
  std::vector<std::u16string> texts;
  for (const TPipeCommand &c : pending) texts.push_back(c.Text);
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"/CHECK Work", Utf8ToUtf16(file)}));
  EXPECT_TRUE(PipeCommandsAccepted());
  QueueOrOpenCmdLines(pending);
  ASSERT_TRUE(window.WaitFor(2));
  // The file name is posted at once; the check comes from the queue thread,
  // so the two may arrive in either order.
  const auto &open = window.Messages[0].Msg == WM_CMDLINE_OPEN_FILES ? window.Messages[0] : window.Messages[1];
  // Comparing addresses picks whichever of the two messages was not chosen as the file message, so
  // the checks below hold for both orders of arrival.
  const auto &check = &open == &window.Messages[0] ? window.Messages[1] : window.Messages[0];
  EXPECT_EQ(open.Msg, WM_CMDLINE_OPEN_FILES);
  EXPECT_EQ(open.W, 2u);
  EXPECT_EQ(open.Text, Utf8ToUtf16(file));
  EXPECT_EQ(check.W, kRequestCheck);
  EXPECT_EQ(check.Accounts, (std::vector<std::u16string>{u"Work"}));

  // Ready now: lines run at once; repeats and lines that are neither
  // switches nor files are dropped.
  window.Messages.clear();
  // A1 was used by a line that waited in the pending list, so the second A1 is a repeat although
  // its command differs. A3 is neither a switch nor an existing file. That leaves the /MIN of A4
  // as the one message to arrive.
  DispatchPipeCommands({u"/CmdPipeID:A1 /ACTIVATE", u"/CmdPipeID:A3 no such file", u"/CmdPipeID:A4 /MIN"}, repeated);
  EXPECT_TRUE(repeated);
  ASSERT_TRUE(window.WaitFor(1));
  // Gives a wrongly passed line time to show up; without the pause the count of one could hold
  // merely because a second message was still on its way.
  window.Settle();
  ASSERT_EQ(window.Messages.size(), 1u);
  EXPECT_EQ(window.Messages[0].Msg, WM_CMDLINE_MINIMIZE);
  unlink(file.c_str());
  rmdir(dir.c_str());
}

TEST(CmdPipeHandOver, ForwardsTheParametersWithoutNologo) {
  auto &options = StartupOptions();
  // Forward is the number of leading parameters that belong to the hand-over. With stray, /SEND,
  // Work and a count of 1, just stray goes over; with a count of 0 nothing is left and /ACTIVATE
  // takes its place. The mailto row shows the parameters joined again by a blank.
  const struct {
    std::vector<std::u16string> Params;
    int Forward;
    std::vector<std::u16string> Expected;
  } cases[] = {
      {{}, 0, {u"/ACTIVATE"}},
      {{u"/NOLOGO", u"x.eml"}, 2, {u"x.eml"}},
      {{u"/nologo"}, 1, {u"/ACTIVATE"}},
      {{u"/CHECK", u"Work"}, 2, {u"/CHECK Work"}},
      {{u"/CHECK", u"Work;Home", u"/MIN", u"stray"}, 4, {u"/CHECK Work;Home", u"/MIN stray"}},
      {{u"stray", u"/SEND", u"Work"}, 1, {u"stray"}},
      {{u"mailto:a@b.example?subject=a", u"b"}, 2, {u"mailto:a@b.example?subject=a b"}},
      {{u"WAIT", u"12", u"folder"}, 0, {u"/ACTIVATE"}},
  };
  for (const auto &c : cases) {
    SetCommandLineParams(c.Params);
    options.ForwardCount = c.Forward;
    EXPECT_EQ(HandOverCommands(), c.Expected);
  }
  // One line per command: the identifier, a blank, the text; line breaks inside become blanks.
  const std::string message = BuildPipeMessage({u"/ACTIVATE", u"line\r\nbreak"});
  std::vector<std::string> texts, ids;
  for (std::size_t at = 0; at < message.size();) {
    const std::size_t end = message.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = message.substr(at, end - at);
    ASSERT_EQ(line.rfind("/CmdPipeID:", 0), 0u) << line;
    const std::size_t blank = line.find(' ');
    // The prefix /CmdPipeID: is 11 characters long, so the identifier runs from position 11 to the
    // first blank and the command text starts right after that blank.
    ids.push_back(line.substr(11, blank - 11));
    texts.push_back(line.substr(blank + 1));
    at = end + 2;
  }
  // CR and LF are each replaced by a blank of their own, which gives two blanks between the words.
  // A break left in place would split the command into two lines for the receiver.
  EXPECT_EQ(texts, (std::vector<std::string>{"/ACTIVATE", "line  break"}));
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
  // The parameters and the forward count are global, and this test has no fixture to reset them.
  SetCommandLineParams({});
  options.ForwardCount = 0;
}

TEST_F(CmdPipe, ASecondStartWhoseFirstInstanceEndsGoesOnAsTheFirst) {
  const std::string base = ProcessTempDir("pipe-late");
  ::setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
  // The name is built after the runtime folder was redirected and before the fork, so that parent
  // and child work on the same lock file inside the test folder.
  const std::string lockName = GetInstanceLockName();
  // A first instance that holds the lock, serves no pipe yet and ends.
  int ready[2];
  // The pipe orders the two processes: the child writes its byte after it has asked for the lock,
  // and the parent blocks in read until then. Without it the parent could take the lock first and
  // the test would prove nothing.
  ASSERT_EQ(pipe(ready), 0);
  const pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    bool held = false;
    const int fd = AcquireInstanceLock(lockName, held);
    if (write(ready[1], "x", 1) != 1) _exit(2);
    // Keeps the lock held for a while after the parent has been woken, so that CheckTheMutex meets
    // a living first instance without a pipe. The end of the process then lets the lock go.
    usleep(1200000);
    // _exit ends the forked copy without running exit handlers or the rest of the test program.
    // The code tells the parent whether the child really got the lock descriptor.
    _exit(fd >= 0 ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  close(ready[1]);
  EXPECT_FALSE(IsFirstInstance());
  CheckTheMutex();  // returns instead of ending the process
  EXPECT_TRUE(IsFirstInstance());
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ResetCmdPipeForTest();
  ::unsetenv("XDG_RUNTIME_DIR");
}

// The first instance's pipe, served by its thread in this process.
class CmdPipeServer : public CmdPipe {
protected:
  // The order matters: the lock and pipe names are built from the runtime folder and the name
  // suffix, so both are set before CheckTheMutex, and the pipe is created once this process is
  // known to hold the lock.
  void SetUp() override {
    CmdPipe::SetUp();
    const std::string base = ProcessTempDir("pipe-run");
    ::setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
    SetInternalNameSuffix(u"Test");
    CheckTheMutex();
    ASSERT_TRUE(IsFirstInstance());
    CreatePipe();
  }
  // The steps of SetUp in reverse: the pipe thread ends before the folder and suffix its names
  // come from are changed, and the base class then waits for commands the thread may still have
  // queued.
  void TearDown() override {
    FreeCmdPipeThread();
    ::unsetenv("XDG_RUNTIME_DIR");
    SetInternalNameSuffix(u"");
    CmdPipe::TearDown();
  }
  // Acts as one client with one message. The server's process number equals the test's own,
  // because the pipe thread runs in this process.
  static void Send(const std::string &Bytes) {
    pid_t server = 0;
    const int fd = ConnectPipe(GetCmdLinePipeName(), server);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(server, getpid());
    ASSERT_TRUE(SendPipeMessage(fd, Bytes));
    ClosePipe(fd);
  }
};

TEST_F(CmdPipeServer, NamesLiveInThePrivateRuntimeFolder) {
  const std::string dir = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/pellam/";
  EXPECT_EQ(GetCmdLinePipeName().rfind(dir, 0), 0u);
  EXPECT_NE(GetCmdLinePipeName().find("Test"), std::string::npos) << "the instance suffix is part of the name";
  EXPECT_NE(GetInstanceLockName(), GetCmdLinePipeName());
  EXPECT_EQ(GetEventAlerterName(), GetInternalNameText() + u" Event Alerter");
}

TEST_F(CmdPipeServer, ASecondStartHandsOverItsCommandLine) {
  TRecordingMainWindow window;
  QueueOrOpenCmdLines(TakePendingPipeCommands());
  ::setenv("XDG_ACTIVATION_TOKEN", "token-123", 1);
  SetCommandLineParams({u"/CHECK Work"});
  StartupOptions().ForwardCount = 1;
  // The second start waits for the check's result, which this window (it
  // records and drops the request) never gives: it runs beside the window.
  auto handed = std::async(std::launch::async, [] { return ActivateOld(); });
  ASSERT_TRUE(window.WaitFor(1));
  EXPECT_EQ(window.Messages[0].W, kRequestCheck);
  EXPECT_EQ(window.Messages[0].Accounts, (std::vector<std::u16string>{u"Work"}));
  // The recording window lets go of the request without an answer. That releases the last owner of
  // the reply, closes the connection and so ends the wait inside ActivateOld; the ten seconds are
  // just an upper bound.
  ASSERT_EQ(handed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(handed.get());
  EXPECT_EQ(HandOverExitCode(), 1) << "a request dropped unanswered is a failed check";
  ::unsetenv("XDG_ACTIVATION_TOKEN");
  SetCommandLineParams({});
  StartupOptions().ForwardCount = 0;
  EXPECT_EQ(TakeActivationToken(), "token-123") << "the alert passed the token on";
  EXPECT_EQ(TakeActivationToken(), "");
}

TEST(CmdPipeReply, TheSecondStartGetsTheLinesAndTheExitCode) {
  // What the running instance does with the reply of a hand-over, and what
  // the waiting start prints and ends with.
  const struct {
    const char *Name;
    std::function<void(int Fd)> Instance;
    int Exit;
    std::vector<std::string> Lines;
  } cases[] = {
      {"only taken: closed at once", [](int Fd) { ClosePipe(Fd); }, 0, {}},
      {"done",
       [](int Fd) {
         // The length 5 is given because the message starts with a zero byte, at which a plain C
         // string would end. This message announces that a result follows; a close after it
         // without a result counts as a failure, whereas a close without it, as in the first case,
         // gives 0.
         ASSERT_TRUE(SendPipeMessage(Fd, std::string("\0WAIT", 5)));
         TCmdLineReply reply(Fd);
         reply.Line(u"Work: check done, 3 new messages", false);
       },
       0,
       {"Work: check done, 3 new messages"}},
      {"one of two failed",
       [](int Fd) {
         ASSERT_TRUE(SendPipeMessage(Fd, std::string("\0WAIT", 5)));
         TCmdLineReply reply(Fd);
         reply.Line(u"Work: check failed: -ERR [AUTH] Authentication failed.", true);
         reply.Line(u"Home: check done, 0 new messages", false);
         EXPECT_TRUE(reply.Failed());
       },
       1,
       {"Work: check failed: -ERR [AUTH] Authentication failed.", "Home: check done, 0 new messages"}},
      {"the instance ended before the result",
       [](int Fd) {
         ASSERT_TRUE(SendPipeMessage(Fd, std::string("\0WAIT", 5)));
         ClosePipe(Fd);
       },
       1,
       {"the running program ended before it told the result"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    int fds[2];
    // SOCK_SEQPACKET keeps message borders, so each line arrives as one unit. The instance side
    // can run to its end before the reader starts, since the messages wait in the socket.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    c.Instance(fds[1]);
    std::vector<std::string> lines;
    EXPECT_EQ(WaitForHandOverResult(fds[0], [&lines](const std::string &L) { lines.push_back(L); }), c.Exit);
    EXPECT_EQ(lines, c.Lines);
    ClosePipe(fds[0]);
  }
  // A reply whose start stopped listening keeps the failure for the exit code.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
  ClosePipe(fds[0]);
  TCmdLineReply gone(fds[1]);
  // The other end is closed already, so the line cannot be delivered, yet the failure flag must
  // still be kept.
  gone.Line(u"Work: check failed: no answer", true);
  EXPECT_TRUE(gone.Failed());
}

TEST(CmdPipeReply, OnlyChecksAndSendsWaitForAResult) {
  // The identifier is skipped and case ignored before the command is judged. An identifier without
  // a text after it, like X4, asks for no result.
  const std::pair<std::u16string, bool> cases[] = {
      {u"/CmdPipeID:X1 /CHECK Work", true}, {u"/CHECKALL", true}, {u"/cmdpipeid:X2 /sendall", true},
      {u"/SEND Home", true},              {u"/MIN", false},      {u"/CmdPipeID:X3 /ACTIVATE", false},
      {u"/CHECKME", true} /* a switch followed by its account name */, {u"letter.eml", false},
      {u"/CmdPipeID:X4", false},
  };
  for (const auto &c : cases) EXPECT_EQ(RepliesWithResult(c.first), c.second) << Utf16ToUtf8(c.first);
}

TEST_F(CmdPipeServer, AHandedOverCheckTellsTheResultTheWindowGives) {
  // A window that takes the reply of the check out of the request and tells
  // one line, as the main window does once the tasks have ended.
  SetMainThread();
  std::vector<std::u16string> checked;
  const HWND wnd = AllocateMessageTarget([&checked](TWindowMessage &m) {
    if (auto *a = dynamic_cast<TCmdLineAccountList *>(m.Object.get())) {
      // Moving the reply out makes this handler its last owner. When it returns, the reply is
      // destroyed, which sends the exit code and closes the connection; a copy left in the request
      // would keep the other side waiting longer.
      std::shared_ptr<TCmdLineReply> reply = std::move(a->Reply);
      for (const auto &acc : a->Accounts) checked.push_back(acc.Name);
      for (const auto &name : a->Unknown)
        if (reply) reply->Line(name + u": check failed: no account has this name", true);
      if (reply && !a->Accounts.empty()) reply->Line(u"Work: check done, 2 new messages", false);
    }
    return LRESULT(0);
  });
  MainWindowHooks().MessageTarget = [wnd] { return wnd; };
  QueueOrOpenCmdLines(TakePendingPipeCommands());
  const struct {
    std::u16string Command;
    int Exit;
    std::vector<std::string> Lines;
  } cases[] = {
      {u"/CHECK Work", 0, {"Work: check done, 2 new messages"}},
      {u"/CHECK nosuch", 1, {"NOSUCH: check failed: no account has this name"}},  // names as the list keeps them
  };
  for (const auto &c : cases) {
    pid_t server = 0;
    const int fd = ConnectPipe(GetCmdLinePipeName(), server);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendPipeMessage(fd, BuildPipeMessage({c.Command})));
    std::vector<std::string> lines;
    // The wait for the result blocks, and the window's messages are handled on the test's thread.
    // It therefore runs on another thread while the loop below keeps dispatching; on one thread
    // the two would wait for each other.
    auto result = std::async(std::launch::async, [fd, &lines] {
      return WaitForHandOverResult(fd, [&lines](const std::string &L) { lines.push_back(L); });
    });
    DispatchingWait([&result] {
      ProcessMessages();
      return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    }, 10000);
    ASSERT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::ready) << Utf16ToUtf8(c.Command);
    EXPECT_EQ(result.get(), c.Exit) << Utf16ToUtf8(c.Command);
    EXPECT_EQ(lines, c.Lines);
    ClosePipe(fd);
  }
  // The unknown name reached the window in its own list, not among the accounts, so one check is
  // recorded for the two commands.
  EXPECT_EQ(checked, (std::vector<std::u16string>{u"Work"}));
  // The hook is cleared before the window goes, so that no later command is posted to a target
  // that no longer exists.
  MainWindowHooks().MessageTarget = [] { return HWND(0); };
  DeallocateMessageTarget(wnd);
}

TEST_F(CmdPipeServer, TwoLinesWithOneIdentifierRunOnceAndThePipePauses) {
  TRecordingMainWindow window;
  QueueOrOpenCmdLines(TakePendingPipeCommands());
  const std::uint64_t start = GetTickCount64();
  // Both lines of the first message share an identifier, so one activation results. The clock was
  // read before this send, so the elapsed time at the arrival of /MIN covers the pause between the
  // two messages.
  Send("/CmdPipeID:SAME /ACTIVATE\r\n/CmdPipeID:SAME /ACTIVATE\r\n");
  Send("/CmdPipeID:NEXT /MIN\r\n");
  ASSERT_TRUE(window.WaitFor(2, 5000));
  EXPECT_GE(GetTickCount64() - start, 950u) << "the next message waited out the pause";
  ASSERT_EQ(window.Messages.size(), 2u);
  EXPECT_EQ(window.Messages[0].Msg, WM_CMDLINE_ACTIVATE);
  EXPECT_EQ(window.Messages[1].Msg, WM_CMDLINE_MINIMIZE);
}

TEST_F(CmdPipeServer, AnEmptyMessageRaisesTheReadyMainWindow) {
  TRecordingMainWindow window;
  QueueOrOpenCmdLines(TakePendingPipeCommands());
  // A line of nothing but a blank carries no command; it still counts as a start that wants the
  // window, and activates it.
  Send(" \r\n");
  ASSERT_TRUE(window.WaitFor(1));
  EXPECT_EQ(window.Messages[0].Msg, WM_CMDLINE_ACTIVATE);
}

TEST_F(CmdPipeServer, GetProcessIdAnswersOnTheAskingConnection) {
  QueueOrOpenCmdLines(TakePendingPipeCommands());
  pid_t server = 0;
  const int fd = ConnectPipe(GetCmdLinePipeName(), server);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendPipeMessage(fd, "/CmdPipeID:Q1 /GETPROCESSID:4711\r\n"));
  std::string reply;
  // The answer comes back on the connection that asked: the process number in decimal digits, then
  // CR LF.
  EXPECT_EQ(ReceivePipeMessage(fd, reply, 5000), 1);
  EXPECT_EQ(reply, std::to_string(getpid()) + "\r\n");
  ClosePipe(fd);
}

TEST_F(CmdPipeServer, ALongerMessageIsDroppedAndThePipeGoesOn) {
  TRecordingMainWindow window;
  QueueOrOpenCmdLines(TakePendingPipeCommands());
  pid_t server = 0;
  const int fd = ConnectPipe(GetCmdLinePipeName(), server);
  ASSERT_GE(fd, 0);
  // The command text around the filler adds 20 characters in front and 2 behind, so the message is
  // 22 bytes above the limit. Its /EXIT must not run, not even from a cut-off part.
  const std::string longer = "/CmdPipeID:L1 /EXIT " + std::string(kPipeMessageMax, 'x') + "\r\n";
  ASSERT_EQ(send(fd, longer.data(), longer.size(), 0), static_cast<ssize_t>(longer.size()));
  ClosePipe(fd);
  Send("/CmdPipeID:L2 /MIN\r\n");
  ASSERT_TRUE(window.WaitFor(1));
  window.Settle();
  ASSERT_EQ(window.Messages.size(), 1u);
  EXPECT_EQ(window.Messages[0].Msg, WM_CMDLINE_MINIMIZE);
}

}  // namespace
