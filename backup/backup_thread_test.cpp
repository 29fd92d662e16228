/*
 * Tests the worker base: archive regions are put together byte by byte and listed, message texts
 * are formatted, file opens compete with a lock held by another process, and a running worker is
 * held and let go. Reports reach a listing test only when it pumps the message queue, since the
 * worker posts them. The two tests with a held lock replace the process-wide retry clock with one
 * that moves only in its sleeps, so up to 35 seconds of waiting take no real time.
 */
#include "backup/backup_thread.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <fstream>
#include <functional>

#include "platform/message_loop.h"
#include "tests/support/temp_dir.h"

extern char **environ;

namespace {

void PutLE32(std::string &S, std::uint32_t V) {
  for (int i = 0; i < 4; ++i) S += static_cast<char>((V >> (8 * i)) & 0xFF);
}

std::string Descriptor(const std::string &Name) {
  TStringContainer d;
  d.SetItem(5, Name);
  TMemoryStream s;
  d.SaveToStream(s);
  return s.DataString();
}

// The length field 0xFFFFFFFF, -1 when read as signed, announces a length of eight bytes, written
// here low half first.
std::string LongItem(const std::string &Name, const std::string &Data) {
  std::string s = Descriptor(Name);
  PutLE32(s, 0xFFFFFFFFu);
  const auto n = static_cast<std::uint64_t>(Data.size());
  PutLE32(s, static_cast<std::uint32_t>(n));
  PutLE32(s, static_cast<std::uint32_t>(n >> 32));
  return s + Data;
}

std::string ShortItem(const std::string &Name, std::int32_t Length, const std::string &Data = {}) {
  std::string s = Descriptor(Name);
  PutLE32(s, static_cast<std::uint32_t>(Length));
  return s + Data;
}

// A worker whose reports land in Errors.
struct TListing {
  TBckProcessThread T;
  std::vector<std::u16string> Errors;
  HWND Wnd = 0;
  TListing() {
    SetMainThread();
    Wnd = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      if (M.Msg == WM_BACKUP_REPORT && M.WParam == brcError)
        if (auto *p = dynamic_cast<TProgressMsg *>(M.Object.get())) Errors.push_back(p->s);
      return 0;
    });
    T.WH = Wnd;
  }
  ~TListing() { DeallocateMessageTarget(Wnd); }
  // Lists Region placed behind a prefix of 7 bytes, so that offsets are absolute.
  std::unique_ptr<std::vector<std::unique_ptr<TStringContainer>>> List(const std::string &Region) {
    TMemoryStream f("prefix!" + Region);
    f.Seek(7, soBeginning);
    auto l = T.GetDataListW(f, u"/x/a.plk", f.GetSize());
    ProcessMessages();
    return l;
  }
};

TEST(BackupThreadTest, ListingGivesEachItemItsDataOffsetAndLength) {
  TListing w;
  const std::string first = LongItem("a.txt", "hello");
  const std::string region = first + ShortItem("marker", 0) + LongItem("b.txt", "xy");
  auto l = w.List(region);
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->size(), 3u);
  EXPECT_EQ((*l)[0]->GetItem(5), "a.txt");
  // The data are the last 5 bytes of the first item, and the 7 bytes of the prefix come before it:
  // the offset counts from the start of the stream.
  EXPECT_EQ((*l)[0]->GetItem(26), std::to_string(7 + first.size() - 5));
  EXPECT_EQ((*l)[0]->GetItem(29), "5");
  EXPECT_EQ((*l)[1]->GetItem(29), "0") << "a short length 0";
  EXPECT_EQ((*l)[2]->GetItem(29), "2");
  EXPECT_TRUE(w.Errors.empty());
  EXPECT_FALSE(w.T.CheckStop());
}

TEST(BackupThreadTest, AnItemClaimingMoreThanRemainsEndsTheListingWithAReport) {
  const std::string good = LongItem("a.txt", "hello");
  // In the first two cases 3 bytes remain behind the length field, so 29 is cut down to 3; -5 is
  // not the mark for a long length and counts as a plain negative one. In the third, only 6 bytes
  // of the second descriptor are there, so the first item, with its 5, is also the last.
  const struct {
    const char *Name;
    std::string Region;
    std::size_t Items;
    const char *LastLength;
    bool Reported;
  } cases[] = {
      {"length past the end", good + ShortItem("b", 50, "abc"), 2, "3", true},
      {"negative short length", good + ShortItem("b", -5, "abc"), 2, "3", true},
      {"cut inside a descriptor", good + Descriptor("b").substr(0, 6), 1, "5", false},
  };
  for (const auto &c : cases) {
    // A new worker for each case, because Error stays set after a report.
    TListing w;
    auto l = w.List(c.Region);
    ASSERT_NE(l, nullptr) << c.Name;
    ASSERT_EQ(l->size(), c.Items) << c.Name;
    EXPECT_EQ(l->back()->GetItem(29), c.LastLength) << c.Name;
    EXPECT_EQ(w.Errors.size(), c.Reported ? 1u : 0u) << c.Name;
    EXPECT_EQ(w.T.CheckStop(), c.Reported) << c.Name;
    if (c.Reported && !w.Errors.empty()) {
      char want[64];
      // The position is counted within the region, where the second item begins at good.size();
      // the prefix of 7 is not in it.
      std::snprintf(want, sizeof want, "Reading behind the file end (position: %8.8zX)", good.size());
      EXPECT_EQ(w.Errors[0], std::u16string(want, want + std::strlen(want))) << c.Name;
    }
  }
}

TEST(BackupThreadTest, TheOldIndexExtensionStandsInForItsConversion) {
  EXPECT_EQ(FormatLngText(u"Index files (%MsgIndexExtension) of %s", {u"Inbox"}),
            u"Index files (.PLI/.EPI) of Inbox");
  EXPECT_EQ(FormatLngText(u"%M and %s", {u"x"}), u".PLI/.EPI and x");
  EXPECT_EQ(FormatLngMessage(262, {u"/a b"}), u"Cannot open file \"/a b\"");
}

// A process of its own that holds an flock on a file until a second file appears.
class TLockHolder {
public:
  TLockHolder(const std::string &Path, const std::string &Release) {
    // The child creates this file after it got the lock, so its presence shows that the lock was
    // taken. The constructor waits for it up to 1,000 times 10 ms.
    const std::string locked = Path + ".locked";
    std::vector<std::string> args = {
        "python3", "-c",
        "import fcntl, os, sys, time\nf = open(sys.argv[1], 'a')\nfcntl.flock(f, fcntl.LOCK_EX)\n"
        "open(sys.argv[2], 'w').close()\nwhile not os.path.exists(sys.argv[3]):\n    time.sleep(0.01)\n",
        Path, locked, Release};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&fPid, "python3", nullptr, nullptr, argv.data(), environ) != 0) fPid = -1;
    for (int i = 0; i < 1000 && fPid > 0 && access(locked.c_str(), F_OK) != 0; ++i) usleep(10000);
  }
  ~TLockHolder() { Wait(); }
  void Wait() {
    if (fPid <= 0) return;
    // Once waitpid returns, the child is gone and the kernel has dropped its lock. fPid is then
    // reset, so the destructor can call this again without signalling a process id that may be in
    // use by another.
    kill(fPid, SIGTERM);
    waitpid(fPid, nullptr, 0);
    fPid = -1;
  }
  bool Started() const { return fPid > 0; }

private:
  pid_t fPid = -1;
};

class OpenFileWithRetryTest : public ::testing::Test {
protected:
  // The clock is one object for the whole process; without restoring it, later tests would run on
  // lambdas that point into a destroyed fixture.
  void SetUp() override { fSaved = OpenRetryClock(); }
  void TearDown() override { OpenRetryClock() = fSaved; }
  // A clock that moves only when the retry sleeps; After runs at each sleep.
  // Each sleep also lets Extra ms pass (a slow machine's opens).
  void FakeClock(std::function<void(int Sleeps)> After, int Random = 9, std::uint32_t Extra = 0) {
    OpenRetryClock().NowMs = [this] { return fNow; };
    OpenRetryClock().Random10 = [Random] { return Random; };
    OpenRetryClock().Sleep = [this, After, Extra](std::uint32_t Ms) {
      fNow += Ms + Extra;
      ++fSleeps;
      if (After) After(fSleeps);
    };
  }
  TOpenRetryClock fSaved;
  std::uint64_t fNow = 1000000;
  int fSleeps = 0;
};

TEST_F(OpenFileWithRetryTest, ANewFileGetsItsFolderAndAMissingOneIsNotOpened) {
  TTempDir dir("retry");
  const std::string path = dir / "sub/deeper/new.bin";
  // The folder sub/deeper does not exist yet: the first attempt fails, the folder is made, and the
  // second attempt follows without a sleep.
  auto s = OpenFileWithRetry(std::u16string(path.begin(), path.end()), false, false);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Write("x", 1), 1);
  const std::string missing = dir / "none.bin";
  EXPECT_EQ(OpenFileWithRetry(std::u16string(missing.begin(), missing.end()), true, false), nullptr);
}

TEST_F(OpenFileWithRetryTest, AFileAnotherProcessLocksIsTriedAgainUntilItIsFree) {
  TTempDir dir("retry");
  const std::string path = dir / "held.bin", release = dir / "release";
  std::ofstream(path) << "data";
  TLockHolder holder(path, release);
  ASSERT_TRUE(holder.Started());
  FakeClock([&](int Sleeps) {
    // The first open and the immediate retry fail, then each sleep is followed by one more open;
    // the fifth, after the third sleep, gets the lock. Wait makes sure that the holder is gone
    // before that.
    if (Sleeps == 3) {
      std::ofstream(release) << "";
      holder.Wait();
    }
  });
  auto s = OpenFileWithRetry(std::u16string(path.begin(), path.end()), true, false);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(fSleeps, 3);
}

TEST_F(OpenFileWithRetryTest, ALockThatStaysEndsAfter20TriesOr30Seconds) {
  TTempDir dir("retry");
  const std::string path = dir / "held.bin", release = dir / "release";
  std::ofstream(path) << "data";
  TLockHolder holder(path, release);
  ASSERT_TRUE(holder.Started());
  // With sleeps of 1,100 or 200 ms the limit on tries comes first, after 19 sleeps. With 200 +
  // 4,800 = 5,000 ms each, six sleeps make 30,000, which is not yet over the limit; the seventh
  // makes 35,000, and the next failure ends it.
  const struct {
    int Random;
    std::uint32_t Extra;
    int Sleeps;        // the first retry comes at once
    std::uint64_t Ms;  // time passed when it gave up
  } cases[] = {{9, 0, 19, 19 * 1100}, {0, 0, 19, 19 * 200}, {0, 4800, 7, 7 * 5000}};
  for (const auto &c : cases) {
    fSleeps = 0;
    FakeClock(nullptr, c.Random, c.Extra);
    const std::uint64_t start = fNow;
    EXPECT_EQ(OpenFileWithRetry(std::u16string(path.begin(), path.end()), true, true), nullptr);
    EXPECT_EQ(fSleeps, c.Sleeps) << c.Random << " " << c.Extra;
    EXPECT_EQ(fNow - start, c.Ms) << c.Random << " " << c.Extra;
  }
  std::ofstream(release) << "";
}

// A worker that counts its checks until it is stopped.
class TCountingWorker : public TBckProcessThread {
public:
  std::atomic<int> Checks{0};

protected:
  void Execute() override {
    while (!CheckStop()) {
      ++Checks;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

TEST(BckProcessThread, AWorkerHeldByItsGoEventWaitsAtItsNextCheckUntilLetGo) {
  // Declared before the worker and so destroyed after it, since the worker keeps plain pointers to
  // both.
  TPellamEvent go(true, true), stop(true, false);
  TCountingWorker w;
  w.GoEvent = &go;
  w.StopEvent = &stop;
  w.Start();
  const auto waitFor = [](const std::function<bool()> &Done) {
    for (int i = 0; i < 2000 && !Done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Done();
  };
  ASSERT_TRUE(waitFor([&] { return w.Checks > 0; }));
  // Held: at most the round under way when it was held still counts.
  go.ResetEvent();
  // The worker may have passed CheckStop just before the reset and still add one, hence the margin
  // of 1 below.
  const int held = w.Checks;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LE(w.Checks, held + 1);
  // Stopped while held: the stop is seen once it is let go.
  stop.SetEvent();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_LE(w.Checks, held + 1);
  go.SetEvent();
  // Joins while Checks, a member of the derived class, still exists; the join in the base
  // destructor comes only after it is destroyed.
  w.WaitFor();
  EXPECT_TRUE(w.CheckStop());
}

}  // namespace
