/*
 * Exercises the account logs along both ways a line can take: straight through XAddLogW on the
 * test's own thread, or through PostLogEvent and the log thread. Results are read back from the
 * log file by its path, from the memory list LogW and through the hooks of the log window and the
 * main window. An open stream may still hold bytes, so a test resets LogStream, stops the thread
 * or waits for its report before it reads a file by path. Tests that use the log thread create it
 * before their accounts, because an account gets its event watcher only while the thread runs.
 */
#include "model/account_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <cstdlib>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/log_events.h"
#include "foundation/log_window_services.h"
#include "foundation/posted_objects.h"
#include "model/account_dialogs.h"
#include "model/account_settings.h"
#include "model/model_test_support.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// Every account of a test logs below one temporary directory, and beeps are recorded in Beeps
// instead of being played.
class AccountLogTest : public ModelTest {
protected:
  void SetUp() override {
    fTemp.emplace("acclog");
    fDir = fTemp->Path();
    // Encryption also moves the point of a cut: an encrypted log may pass its limit by 4096 bytes
    // first, and the sizes expected below count on that.
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    const std::string dir = fDir;
    // The directory is captured by value, so the hook does not depend on the fixture's fDir. It
    // runs at each lookup of a file name, so mkdir often finds the directory already there and its
    // result is ignored.
    AccountLogServices().HomeDir = [dir](TUser &U) {
      std::u16string home = Utf8ToUtf16(dir) + u"/" + U.Name();
      ::mkdir(Utf16ToUtf8(home).c_str(), 0700);
      return home;
    };
    AccountLogServices().MessageBeep = [this](unsigned Style) { Beeps.push_back(Style); };
  }
  void TearDown() override {
    // The thread must end first: its last pass still calls the hooks, one of which writes to
    // Beeps, and still writes files in the temporary directory.
    StopLogThread();
    AccountLogServices() = TAccountLogServices();
    ClearStoreKey();
    fTemp.reset();
    ModelTest::TearDown();
  }
  // Reads the file by its path and does not touch the account's open LogStream, so bytes which
  // that stream still holds are not in the result.
  static std::string Log(TUser &U) {
    std::string text;
    LoadStoreFileToAnsiString(AccountLogFileName(U), text);
    return text;
  }
  static bool Exists(const std::u16string &P) {
    struct stat st;
    return ::stat(Utf16ToUtf8(P).c_str(), &st) == 0;
  }
  // Splits at CR LF and marks a last piece that lacks it, so that a torn line fails a comparison:
  // "a\r\nb" gives "a" and "b<no line end>".
  static std::vector<std::string> Lines(const std::string &Text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < Text.size()) {
      std::size_t end = Text.find("\r\n", start);
      if (end == std::string::npos) {
        out.push_back(Text.substr(start) + "<no line end>");
        break;
      }
      out.push_back(Text.substr(start, end - start));
      start = end + 2;
    }
    return out;
  }
  // A log line of exactly 128 bytes with its CR LF.
  static std::u16string Line128(int N) {
    // The prefix is 7 characters for numbers up to 9999; filled up to 126 with "x", the line
    // reaches 128 bytes once AddLogLine adds CR LF.
    char b[16];
    std::snprintf(b, sizeof b, " L%04d ", N);
    std::string s = b;
    s.resize(126, 'x');
    return Utf8ToUtf16(s);
  }
  std::optional<TTempDir> fTemp;
  std::string fDir;
  std::vector<unsigned> Beeps;
};

TEST_F(AccountLogTest, TypeCharactersFollowTheEventTypeBitsAndIdentifiers) {
  // The combined types fix the order of the checks: 0x14 holds bits 0x10 and 4 and gives "!" even
  // for event 41, while 6 holds 4 and 2 and gives "<". Type 4 with another event, and types
  // without a known bit, leave the given blank.
  struct {
    int Type, ID;
    char16_t Expected;
  } cases[] = {
      {1, 5, u'!'},  {0x10, 41, u'!'}, {0x14, 41, u'!'}, {4, 41, u'<'}, {4, 70, u'>'}, {4, 5, u' '},
      {2, 41, u'*'}, {6, 41, u'<'},    {0, 41, u' '},    {8, 70, u' '},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.Type << "/" << c.ID);
    EXPECT_EQ(LogLineTypeChar(c.Type, c.ID, u' '), c.Expected);
  }
}

TEST_F(AccountLogTest, MemoryKeepsTheLastLinesAndLineBreaksBecomeBlanks) {
  auto U = NewUser(u"Mem");
  // 210 lines are the most the list holds untrimmed; just a count above 210 starts the deletion.
  for (int i = 0; i < 210; ++i) XAddLogW(*U, u"!line " + Utf8ToUtf16(std::to_string(i)));
  EXPECT_EQ(U->LogW.Count(), 210);
  XAddLogW(*U, u"<last\r\nline");
  ASSERT_EQ(U->LogW.Count(), 190);
  EXPECT_EQ(U->LogW.Strings(189), u"last  line");
  EXPECT_EQ(LogLineType(*U, 189), u'<');
  EXPECT_EQ(LogLineType(*U, 0), u'!');
  EXPECT_EQ(U->LogW.Strings(0), u"line 21");
  U->LogStream.reset();
  const auto lines = Lines(Log(*U));
  // The trim concerns the memory list alone; the file still has all 211 lines.
  ASSERT_EQ(lines.size(), 211u);
  EXPECT_EQ(lines.back(), "<last  line");
}

TEST_F(AccountLogTest, TheEncryptedLogGrowsTo24576BytesAndIsCutAtALineStart) {
  auto U = NewUser(u"Cut");
  TAccountSettings(*U).SetMaxLog(20);
  // The limit is 20 * 1024 = 20480 bytes, plus 4096 for an encrypted store: 24576. 192 lines of
  // 128 bytes reach exactly that, and a cut needs a size above it.
  for (int i = 0; i < 192; ++i) XAddLogW(*U, Line128(i));
  U->LogStream.reset();
  EXPECT_EQ(Log(*U).size(), 24576u);
  // Now the size is 24704, so the cut starts at 24704 - 20480 + 512 = 4736. That is already the
  // start of a line, but CutLog skips past the next line end in any case, to 4864, and keeps 19840
  // bytes or 155 lines.
  XAddLogW(*U, Line128(192));
  U->LogStream.reset();
  const std::string text = Log(*U);
  EXPECT_LT(text.size(), 19968u);
  EXPECT_GT(text.size(), 19968u - 256u);
  // A cut inside a line would leave a run of "x" at the front instead of the prefix.
  EXPECT_EQ(text.substr(0, 2), " L");
  const auto lines = Lines(text);
  for (const auto &l : lines) ASSERT_EQ(l.size(), 126u) << l;
  EXPECT_EQ(lines.back().substr(0, 6), " L0192");
  EXPECT_FALSE(Exists(AccountLogCutFileName(*U)));
  // A limit below 1 KiB is raised to 1 at the next complete write.
  TAccountSettings(*U).SetMaxLog(0);
  // The log is 19968 bytes with this line, above 1024 + 4096, so it is cut from 19968 - 1024 + 512
  // = 19456, and on to the next line end at 19584. Three lines remain.
  XAddLogW(*U, Line128(193));
  U->LogStream.reset();
  EXPECT_EQ(TAccountSettings(*U).GetMaxLog(), 1);
  EXPECT_LE(Log(*U).size(), 1024u + 4096u);
}

// Round k ends a child process just before or after one write of the cut, and the parent then
// checks the files it left. The rounds stop when a child finishes its cut without reaching step k.
TEST_F(AccountLogTest, AKillAtEachWriteOfACutLeavesAReadableLog) {
  auto U = NewUser(u"Kill");
  TAccountSettings(*U).SetMaxLog(20);
  for (int i = 0; i < 192; ++i) XAddLogW(*U, Line128(i));
  // The parent must hold no open stream when it forks or replaces the file; each child then opens
  // the log for itself.
  U->LogStream.reset();
  const std::string before = Log(*U);
  // The kept part fits one block of 65536 bytes, so the steps are 0 before the copy, 1 before the
  // flush, 2 before the rename and 3 after it.
  int steps = 0;
  for (int k = 0; k < 100; ++k) {
    SCOPED_TRACE(k);
    // Each round starts from the full log.
    SaveStreamToStoreFile(AccountLogFileName(*U), *std::make_unique<TMemoryStream>(before));
    ::unlink(Utf16ToUtf8(AccountLogCutFileName(*U)).c_str());
    // No log thread is started in this test: fork copies the calling thread alone, and a lock held
    // by another thread would stay held in the child.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      AccountLogServices().CutStep = [k](int Step) {
        if (Step == k) {
          // _exit runs no destructors, so what the open streams still hold is dropped, as in a
          // kill.
          _exit(0);
        }
      };
      XAddLogW(*U, Line128(192));
      _exit(3);  // the cut had fewer writes than k
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) break;
    ++steps;
    std::string text;
    // A half-written store file could fail to load at all, so the read itself is part of the
    // check.
    ASSERT_NO_THROW(text = Log(*U));
    const auto lines = Lines(text);
    ASSERT_FALSE(lines.empty());
    for (const auto &l : lines) ASSERT_EQ(l.substr(0, 2), " L") << l;
    // The next line of the account finds a whole log and carries on.
    XAddLogW(*U, Line128(500));
    // After a kill before the rename the log is still full, so the line just added starts a cut of
    // its own, which writes the partial copy anew. After the rename there is room and the line is
    // simply appended.
    U->LogStream.reset();
    const auto after = Lines(Log(*U));
    EXPECT_EQ(after.back().substr(0, 6), " L0500");
    for (const auto &l : after) ASSERT_EQ(l.size(), 126u) << l;
  }
  // Copy, flush, closing, rename and after it: several writes were cut off.
  EXPECT_GE(steps, 4);
}

TEST_F(AccountLogTest, ACutCopyLeftBesideAMissingLogBecomesTheLogAgain) {
  auto U = NewUser(u"Left");
  XAddLogW(*U, u" first");
  U->LogStream.reset();
  // Puts the files in the state where the log is gone and its complete copy remains; OpenLogStream
  // renames the copy back before it appends.
  ASSERT_EQ(::rename(Utf16ToUtf8(AccountLogFileName(*U)).c_str(), Utf16ToUtf8(AccountLogCutFileName(*U)).c_str()), 0);
  XAddLogW(*U, u" second");
  U->LogStream.reset();
  EXPECT_EQ(Lines(Log(*U)), (std::vector<std::string>{" first", " second"}));
  EXPECT_FALSE(Exists(AccountLogCutFileName(*U)));
}

TEST_F(AccountLogTest, EightThreadsLeaveEveryLineOnceInEachThreadsOrder) {
  // Must come before the accounts: AttachAccountLog does nothing when no thread runs, and their
  // events would then never reach a log.
  CreateLogThread();
  std::vector<std::unique_ptr<TUser>> accounts;
  for (const char16_t *name : {u"A1", u"A2", u"A3"}) {
    accounts.push_back(NewUser(name));
    // Far above what the test writes, so that no cut removes lines which are counted later.
    TAccountSettings(*accounts.back()).SetMaxLog(100000);
    ASSERT_NE(accounts.back()->EventWatcher, nullptr);
  }
  constexpr int kThreads = 8, kPerThread = 1250;  // 10,000 events
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Each thread deals its numbers out to the three accounts in turn: of thread 0, account 0
        // gets 0, 3, 6 and so on. The checks below use the same formula to tell which account a
        // line belongs to.
        TUser *U = accounts[static_cast<std::size_t>((t + i) % 3)].get();
        PostLogEvent(U, nullptr, 0, LogArgStr(1, u"t" + Utf8ToUtf16(std::to_string(t)) + u" n" +
                                                     Utf8ToUtf16(std::to_string(i))),
                     0, 3);
      }
    });
  for (auto &th : threads) th.join();
  // No wait is needed before this: the thread makes one more pass after the request to end, then
  // closes the files.
  StopLogThread();
  int total = 0;
  for (int a = 0; a < 3; ++a) {
    SCOPED_TRACE(a);
    std::map<int, int> last;  // thread -> last number seen
    std::map<int, int> count;
    for (const std::string &l : Lines(Log(*accounts[static_cast<std::size_t>(a)]))) {
      const std::size_t at = l.find(": FETCH - t");
      ASSERT_NE(at, std::string::npos) << l;
      int t = -1, i = -1;
      ASSERT_EQ(std::sscanf(l.c_str() + at, ": FETCH - t%d n%d", &t, &i), 2) << l;
      EXPECT_EQ((t + i) % 3, a);
      auto it = last.find(t);
      if (it != last.end()) {
        // Strictly rising numbers rule out both a swapped and a repeated line; together with the
        // counts below, each line is there exactly once.
        EXPECT_GT(i, it->second) << "out of order: " << l;
      }
      last[t] = i;
      ++count[t];
      ++total;
    }
    for (int t = 0; t < kThreads; ++t) {
      int expected = 0;
      // 1250 is 3 * 416 + 2, so a thread gives two accounts 417 lines each and the third 416.
      for (int i = 0; i < kPerThread; ++i) expected += (t + i) % 3 == a;
      EXPECT_EQ(count[t], expected) << "thread " << t;
    }
  }
  EXPECT_EQ(total, kThreads * kPerThread);
}

TEST_F(AccountLogTest, TheLogThreadMarksLinesBeepsAndSurvivesADamagedTemplate) {
  CreateLogThread();
  auto U = NewUser(u"Marks");
  auto Test = NewUser(u"Tester");
  // Set before anything is posted, since the IsTestAccount hook reads this mark; the account's
  // event below must not lead to a log file.
  Test->IsTestUser = true;
  std::vector<std::uintptr_t> written;
  MainWindowServices().MainWindowExists = [] { return true; };
  // Runs on the log thread; the list is read only after StopLogThread has joined that thread, so
  // it needs no lock.
  MainWindowServices().PostToMainWindow = [&](std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L) {
    if (Msg == WM_ACCOUNT_LOG_WRITTEN && W == 0) written.push_back(L);
  };
  PostLogEvent(U.get(), nullptr, 0x10, LogArgStr(1, u"bad", LogArgInt(1, nullptr, 2)), 41, 2);
  // The arguments do not fit this event's template, so GetLogString throws; the pass stores the
  // exception's text as the message and asks for the line again.
  PostLogEvent(U.get(), nullptr, 1, LogArgStr(1, u"bad", LogArgInt(1, nullptr, 2)), 24, 3);
  PostLogEvent(U.get(), nullptr, 2, nullptr, 18, 3);
  PostLogEvent(U.get(), nullptr, 4, LogArgStr(1, u"ok"), 70, 1);
  PostLogEvent(Test.get(), nullptr, 4, LogArgStr(1, u"ok"), 70, 1);
  StopLogThread();
  const auto lines = Lines(Log(*U));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0][0], '!');
  EXPECT_NE(lines[0].find("SEND  - message to bad sent (2 bytes)"), std::string::npos);
  // The damaged template's line carries the conversion error with the argument dump.
  EXPECT_EQ(lines[1][0], '!');
  EXPECT_NE(lines[1].find("EventId: 24"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("vtUnicodeString: bad"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2][0], '*');
  EXPECT_EQ(lines[3][0], '>');
  EXPECT_NE(lines[3].find("USER  - ok"), std::string::npos);
  // The beep for an error asks for type bit 1 as well as the "!" character, so type 0x10 is marked
  // but silent; type 1 gives 48 and type 2 gives 64.
  EXPECT_EQ(Beeps, (std::vector<unsigned>{48, 64}));  // the first error has bit 4 only
  EXPECT_FALSE(Exists(AccountLogFileName(*Test)));
  ASSERT_FALSE(written.empty());
  // A pass walks the accounts in the order they registered, so the first report is for the first
  // account made.
  EXPECT_EQ(written[0], reinterpret_cast<std::uintptr_t>(U.get()));
}

TEST_F(AccountLogTest, LinesReachAVisibleLogWindowAndTheWindowReadsAndClearsTheFile) {
  SetMainThread();
  std::vector<std::u16string> got;
  auto U = NewUser(u"Win");
  HWND wnd = AllocateMessageTarget([&](TWindowMessage &M) {
    auto *s = dynamic_cast<TSentStringW *>(M.Object.get());
    if (M.Msg == WM_ACCOUNT_LOG_LINE && s && M.WParam == reinterpret_cast<WPARAM>(U.get())) got.push_back(s->SW);
    return 0;
  });
  // No window is set yet, so this line reaches the memory list and the file but is not posted.
  XAddLogW(*U, u" before the window");
  AccountLogWindow() = wnd;
  XAddLogW(*U, u"!one");
  XAddLogW(*U, u" two");
  // Only stops further posts; the two messages already queued are delivered by ProcessMessages
  // below.
  AccountLogWindow() = 0;
  U->LogStream.reset();
  ProcessMessages();
  EXPECT_EQ(got, (std::vector<std::u16string>{u"!one", u" two"}));
  DeallocateMessageTarget(wnd);

  auto &w = LogWindowServices();
  EXPECT_EQ(w.AccountName(U.get()), u"Win");
  EXPECT_EQ(w.ReadLogFile(U.get()), " before the window\r\n!one\r\n two\r\n");
  w.SetLogHighlight(U.get(), true);
  EXPECT_TRUE(w.LogHighlight(U.get()));
  // The hook also marks the settings as changed, which StoreSettings looks for before it stores
  // anything.
  EXPECT_TRUE(U->GetChanges(uchSettings));
  w.ClearLogFile(U.get());
  EXPECT_FALSE(Exists(AccountLogFileName(*U)));
  // A cleared log, and the log of an account that never logged anything,
  // read as empty: there is no file, and that is no error.
  EXPECT_EQ(w.ReadLogFile(U.get()), "");
  auto Fresh = NewUser(u"Fresh");
  ASSERT_FALSE(Exists(AccountLogFileName(*Fresh)));
  EXPECT_EQ(w.ReadLogFile(Fresh.get()), "");
  // The read looks for the file before loading it and so must not create one, unlike opening the
  // log for a write.
  EXPECT_FALSE(Exists(AccountLogFileName(*Fresh)));
}

// The log thread keeps an account's file open from one pass to the next:
// the log window's read and clear, a new home folder and a lower limit of
// the account each see or take every line all the same.
TEST_F(AccountLogTest, TheOpenLogFileTakesEveryLineAcrossPassesReadsClearsAndSettingChanges) {
  // The log thread calls the HomeDir hook during its passes while the test changes the folder, so
  // both take this lock.
  std::mutex homeLock;
  std::string home = fDir + "/first";
  AccountLogServices().HomeDir = [&](TUser &) {
    std::lock_guard<std::mutex> g(homeLock);
    ::mkdir(home.c_str(), 0700);
    return Utf8ToUtf16(home) + u"/";
  };
  CreateLogThread();
  auto U = NewUser(u"Open");
  TAccountSettings(*U).SetMaxLog(100000);
  ASSERT_NE(U->EventWatcher, nullptr);
  int n = 0;
  // Posts Count lines and waits until the log thread has written the last.
  auto post = [&](int Count) {
    std::vector<std::string> sent;
    for (int i = 0; i < Count; ++i) {
      const std::string text = "line" + std::to_string(n++);
      sent.push_back(text);
      PostLogEvent(U.get(), nullptr, 0, LogArgStr(1, Utf8ToUtf16(text)), 0, 3);
    }
    // The category text is part of the search so that "line5" is not taken for the end of
    // "line15".
    const std::u16string last = u": FETCH - " + Utf8ToUtf16(sent.back());
    for (int waited = 0; waited < 60000; waited += 5) {
      {
        // AddLogLine changes the memory list and writes the file under one hold of LogCS, so once
        // the line is seen here its write to the stream is done too.
        std::lock_guard<TPellamCriticalSection> g(U->LogCS);
        if (U->LogW.GetCount() > 0 && U->LogW.Get(U->LogW.GetCount() - 1).ends_with(last)) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return sent;
  };
  auto texts = [](const std::string &Text) {
    std::vector<std::string> out;
    for (const std::string &l : Lines(Text)) {
      const std::size_t at = l.find(": FETCH - ");
      // Drops the type character, the time and the 10 characters of ": FETCH - ", which leaves the
      // posted text.
      out.push_back(at == std::string::npos ? l : l.substr(at + 10));
    }
    return out;
  };
  auto &w = LogWindowServices();
  // Several passes into one open file; the window reads all of it.
  std::vector<std::string> expected;
  for (int pass = 0; pass < 3; ++pass) {
    const auto sent = post(40);
    expected.insert(expected.end(), sent.begin(), sent.end());
  }
  // ReadLogFile closes the thread's stream under LogCS before it loads the file; the next line
  // opens the log again at its end.
  EXPECT_EQ(texts(w.ReadLogFile(U.get())), expected);
  // A clear while the file is open: the lines after it start a new file.
  post(10);
  w.ClearLogFile(U.get());
  expected = post(25);
  EXPECT_EQ(texts(w.ReadLogFile(U.get())), expected);
  // A new home folder of the account: its lines go to the log file there.
  const std::u16string firstLog = AccountLogFileName(*U);
  {
    std::lock_guard<std::mutex> g(homeLock);
    home = fDir + "/second";
  }
  // OpenLogStream asks the hook for the name each time it opens a log, so these lines go to the
  // second folder and the first file must stay as it was.
  const auto moved = post(30);
  StopLogThread();
  std::string firstText;
  LoadStoreFileToAnsiString(firstLog, firstText);
  EXPECT_EQ(texts(firstText), expected);
  // Without two different paths the comparisons around this would prove nothing.
  ASSERT_NE(AccountLogFileName(*U), firstLog);
  EXPECT_EQ(texts(Log(*U)), moved);
}

// After each pass the file itself holds the pass's lines, though the log
// thread keeps it open: another reader (a second process) finds them all.
TEST_F(AccountLogTest, EachPassLeavesItsLinesInTheOpenFile) {
  std::mutex lock;
  std::vector<std::u16string> lastAtReport;  // the last memory line at each report
  MainWindowServices().MainWindowExists = [] { return true; };
  CreateLogThread();
  auto U = NewUser(u"Flushed");
  TAccountSettings(*U).SetMaxLog(100000);
  // The pass posts this message after it has flushed the stream and released LogCS. Waiting for
  // the report therefore proves the flush, which the memory list alone would not, as it shows a
  // line before that.
  MainWindowServices().PostToMainWindow = [&](std::uint32_t Msg, std::uintptr_t, std::uintptr_t L) {
    if (Msg != WM_ACCOUNT_LOG_WRITTEN || L != reinterpret_cast<std::uintptr_t>(U.get())) return;
    std::lock_guard<TPellamCriticalSection> g(U->LogCS);
    std::lock_guard<std::mutex> l(lock);
    lastAtReport.push_back(U->LogW.GetCount() ? U->LogW.Get(U->LogW.GetCount() - 1) : u"");
  };
  std::vector<std::string> expected;
  for (int pass = 0; pass < 4; ++pass) {
    for (int i = 0; i < 30; ++i) {
      expected.push_back("p" + std::to_string(pass) + "n" + std::to_string(i));
      PostLogEvent(U.get(), nullptr, 0, LogArgStr(1, Utf8ToUtf16(expected.back())), 0, 3);
    }
    const std::u16string last = u": FETCH - " + Utf8ToUtf16(expected.back());
    bool reported = false;
    for (int waited = 0; waited < 60000 && !reported; waited += 5) {
      {
        std::lock_guard<std::mutex> l(lock);
        for (const std::u16string &r : lastAtReport) reported = reported || r.ends_with(last);
      }
      if (!reported) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(reported);
    std::vector<std::string> got;
    // LogStream is deliberately not reset here: the file is read beside the stream that the log
    // thread may still have open.
    for (const std::string &l : Lines(Log(*U))) {
      const std::size_t at = l.find(": FETCH - ");
      got.push_back(at == std::string::npos ? l : l.substr(at + 10));
    }
    EXPECT_EQ(got, expected) << "pass " << pass;
  }
  StopLogThread();
  // The hook refers to locals of this test, so it is removed before they go, and after the thread
  // that calls it has ended.
  MainWindowServices().PostToMainWindow = nullptr;
  MainWindowServices().MainWindowExists = nullptr;
}

// A lower limit set while the log thread writes is kept by its next pass.
TEST_F(AccountLogTest, ALimitLoweredBetweenPassesCutsTheOpenLog) {
  CreateLogThread();
  auto U = NewUser(u"Limit");
  TAccountSettings(*U).SetMaxLog(100000);
  auto post = [&](int From, int Count) {
    for (int i = From; i < From + Count; ++i)
      PostLogEvent(U.get(), nullptr, 0, LogArgStr(1, Line128(i).substr(1)), 0, 3);
    const std::u16string last = Line128(From + Count - 1).substr(1);
    for (int waited = 0; waited < 60000; waited += 5) {
      {
        std::lock_guard<TPellamCriticalSection> g(U->LogCS);
        if (U->LogW.GetCount() > 0 && U->LogW.Get(U->LogW.GetCount() - 1).ends_with(last)) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  post(0, 400);
  // A pass takes the events first and reads the limit afterwards, so lines posted from here on are
  // written under the new limit.
  TAccountSettings(*U).SetMaxLog(8);
  post(400, 100);
  StopLogThread();
  const std::string text = Log(*U);
  // A log is cut as soon as a line takes it above 8192 + 4096 bytes; the further 512 are slack for
  // the check.
  EXPECT_LE(text.size(), 8u * 1024 + 4096 + 512);
  const auto lines = Lines(text);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("L0499"), std::string::npos) << lines.back();
  EXPECT_EQ(lines.front().find("<no line end>"), std::string::npos);
}

TEST_F(AccountLogTest, TheLogWindowOfAPasswordProtectedAccountOpensOnlyWithItsPassword) {
  auto U = NewUser(u"Locked");
  TAccountSettings(*U).SetGuiPassword(u"pw");
  std::vector<std::u16string> answers;
  int asked = 0;
  // Plays the user: each prompt takes the next prepared answer, and an empty list stands for a
  // cancelled prompt.
  AccountDialogServices().QueryPassword = [&](const std::u16string &, const std::u16string &, std::u16string &Buffer,
                                              int, std::uint32_t, HWND) {
    ++asked;
    if (answers.empty()) return false;
    Buffer = answers.front();
    answers.erase(answers.begin());
    return true;
  };
  const struct {
    std::vector<std::u16string> Answers;
    bool Shown;
  } cases[] = {
      {{}, false},       // the prompt cancelled
      {{u"bad"}, false},
      {{u"pw"}, true},
  };
  auto &w = LogWindowServices();
  for (const auto &c : cases) {
    answers = c.Answers;
    asked = 0;
    EXPECT_EQ(w.CheckSinglePassword(U.get()), c.Shown);
    // A wrong password is refused after one prompt, without a second try.
    EXPECT_EQ(asked, 1);
  }
  auto open = NewUser(u"Open");
  asked = 0;
  // An account without a password opens without any prompt.
  EXPECT_TRUE(w.CheckSinglePassword(open.get()));
  EXPECT_EQ(asked, 0);
  // The hook's cast of a null object gives no account, and the answer is then a refusal.
  EXPECT_FALSE(w.CheckSinglePassword(nullptr));
  ResetAccountDialogServices();
}

}  // namespace
