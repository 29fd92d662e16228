// A POP3 check killed at a random moment: a child process fetches from
// Dovecot and is killed with SIGKILL, anywhere from the logon to the last
// DELE; then a normal check runs. Over all trials no message may be lost or
// stored twice, and with deletion on the server ends empty each time.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "net/pop3/pop3_test_support.h"

namespace {

using namespace pop3_test;

constexpr int kMessages = 300;

// The message of trial T, number I: its subject names both.
std::string KillMessage(int T, int I) {
  std::string M = "From: Sender <s@example.org>\nTo: tester@example.org\nSubject: kill " + std::to_string(T) + "-" +
                  std::to_string(I) + "\nMessage-ID: <k" + std::to_string(T) + "." + std::to_string(I) +
                  "@example.org>\n\n";
  for (int L = 0; L < 3 + (I * 7) % 40; ++L) M += "line " + std::to_string(L) + " of message " + std::to_string(I) + "\n";
  return M;
}

std::string SubjectOf(const std::string &P) {
  const std::size_t At = P.find("Subject: ");
  if (At == std::string::npos) return {};
  return P.substr(At + 9, P.find("\r\n", At) - At - 9);
}

// Tells the parent through the pipe of each message stored in the child:
// the lists hear of it once its store returned.
class TStoreReporter : public TChangerLog {
public:
  explicit TStoreReporter(int AFd) : Fd(AFd) {}
  // One byte for each stored message the lists hear of (they hear of
  // several together).
  void BroadcastChange(std::unique_ptr<TMsgListChanger> C) override {
    if (C->ChangeAction() != mlaAdd) return;
    const std::string Bytes(static_cast<std::size_t>(std::max(C->FolderMessageCount(C->GetFolder(0)), 0)), '\1');
    if (!Bytes.empty() && write(Fd, Bytes.data(), Bytes.size()) != static_cast<ssize_t>(Bytes.size())) _exit(4);
  }

private:
  int Fd;
};

class Pop3KillTest : public Pop3Test {
protected:
  // Puts the messages of trial T into the Maildir: the first through
  // doveadm (which makes the Maildir), the others as files in new/ owned by
  // the Maildir's owner, as a delivery agent leaves them.
  void Deliver(TDovecotPeer &P, int T) {
    for (int I = 0; I < kMessages; ++I) {
      const std::string M = KillMessage(T, I);
      fSent[SubjectOf(WithCrLf(M))] = WithCrLf(M);
      if (!std::filesystem::exists(P.Maildir() + "/new")) {
        ASSERT_EQ(P.Save(M), 0);
        continue;
      }
      struct stat St {};
      ASSERT_EQ(stat(P.Maildir().c_str(), &St), 0);
      const std::string Name = std::to_string(1700000000 + T) + ".M" + std::to_string(I) + "P1.pellam";
      const std::string Tmp = P.Maildir() + "/tmp/" + Name;
      std::ofstream(Tmp, std::ios::binary) << M;
      ASSERT_EQ(chown(Tmp.c_str(), St.st_uid, St.st_gid), 0);
      ASSERT_EQ(rename(Tmp.c_str(), (P.Maildir() + "/new/" + Name).c_str()), 0);
    }
  }

  // Runs a check in a child (this test binary started again for its child
  // test) and kills it once Stored messages were stored and a further pause
  // has passed, or lets it end when it stores fewer. True when the kill came
  // first.
  bool FetchAndKill(TDovecotPeer &P, bool Delete, int Stored, int PauseUs) {
    // The child opens the bases itself: the parent holds none open.
    FinalizeMBase();
    const std::string ChildTmp = fDir + "child-tmp", ChildLog = fDir + "child-output.txt";
    std::filesystem::create_directories(ChildTmp);
    int Fds[2];
    EXPECT_EQ(pipe(Fds), 0);
    // Everything the child needs is made before the fork.
    std::vector<std::string> Env = {"PELLAM_POP3_KILL_DIR=" + fDir, "PELLAM_POP3_KILL_FD=" + std::to_string(Fds[1]),
                                    "PELLAM_POP3_KILL_PORT=" + std::to_string(P.Pop3Port),
                                    std::string("PELLAM_POP3_KILL_DELETE=") + (Delete ? "1" : "0"), "TMPDIR=" + ChildTmp};
    // The child's test run writes no report of its own over the parent's.
    for (char **E = environ; *E; ++E)
      if (std::strncmp(*E, "TMPDIR=", 7) != 0 && std::strncmp(*E, "GTEST_", 6) != 0) Env.push_back(*E);
    std::vector<char *> Envp;
    for (std::string &E : Env) Envp.push_back(E.data());
    Envp.push_back(nullptr);
    std::string Exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string Filter = "--gtest_filter=Pop3KillTest.DISABLED_TheChildChecksOnce", Also = "--gtest_also_run_disabled_tests";
    char *Argv[] = {Exe.data(), Filter.data(), Also.data(), nullptr};
    const pid_t Pid = fork();
    if (Pid == 0) {
      close(Fds[0]);
      // The child's own test output goes to a file beside its data.
      const int Out = open(ChildLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (Out >= 0) {
        dup2(Out, 1);
        dup2(Out, 2);
      }
      execve(Exe.c_str(), Argv, Envp.data());
      _exit(127);
    }
    close(Fds[1]);
    int Seen = -1;
    bool Ended = false;
    const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Seen < Stored && std::chrono::steady_clock::now() < Until) {
      pollfd Pf{Fds[0], POLLIN, 0};
      if (poll(&Pf, 1, 1000) <= 0) continue;
      char Buf[256];
      const ssize_t N = read(Fds[0], Buf, std::min<std::size_t>(sizeof Buf, static_cast<std::size_t>(Stored - Seen)));
      if (N <= 0) {
        Ended = true;
        break;
      }
      Seen += static_cast<int>(N);
    }
    if (!Ended) std::this_thread::sleep_for(std::chrono::microseconds(PauseUs));
    const bool Killed = kill(Pid, SIGKILL) == 0;
    int Status = 0;
    EXPECT_EQ(waitpid(Pid, &Status, 0), Pid);
    close(Fds[0]);
    EXPECT_TRUE(WIFSIGNALED(Status) || (WIFEXITED(Status) && WEXITSTATUS(Status) == 0)) << "the child failed: " << Status;
    return Killed && WIFSIGNALED(Status);
  }

  // The Inbox by subject: how often each one is there, each byte-equal.
  std::map<std::string, int> Stored() {
    std::map<std::string, int> R;
    for (const std::string &P : Payloads(Inbox)) {
      const std::string S = SubjectOf(P);
      ++R[S];
      auto It = fSent.find(S);
      EXPECT_TRUE(It != fSent.end() && It->second == P) << "a stored message differs: " << S;
    }
    return R;
  }

  std::map<std::string, std::string> fSent;
};

TEST_F(Pop3KillTest, AKilledCheckLosesNothingAndStoresNothingTwice) {
  PELLAM_NEED_DOVECOT_POP3();
  std::uint32_t Seed = std::random_device{}();
  if (const char *S = std::getenv("PELLAM_KILL_SEED")) Seed = static_cast<std::uint32_t>(std::strtoul(S, nullptr, 10));
  std::printf("POP3 kill trials: seed %u (PELLAM_KILL_SEED repeats them)\n", Seed);
  RecordProperty("seed", std::to_string(Seed));
  std::mt19937 Rng(Seed);

  TDovecotPeer Peer;
  ASSERT_NE(Peer.Pop3Port, 0);
  TAccountSettings A(*U);
  A.SetAuthMethod(pamApop);
  UsePort(Peer.Pop3Port, 0);
  PopStoreWaitSliceMs() = [] { return 200u; };

  // Trials with deletion on, then some with it off (the server keeps what
  // was fetched, and only the read list keeps it from being fetched again).
  struct TPhase {
    const char *Name;
    bool Delete;
    int Trials;
  };
  const TPhase Phases[] = {{"deleting on the server", true, 30}, {"keeping the mail on the server", false, 10}};
  int Trial = 0, Kills = 0;
  for (const TPhase &Ph : Phases) {
    A.Set_DelMessages(Ph.Delete);
    for (int K = 0; K < Ph.Trials; ++K) {
      const int Index = Trial++;
      // Stored messages 0 .. kMessages + 5: past the last one the kill falls
      // into the last durability point, the DELE commands or the logoff.
      const int At = std::uniform_int_distribution<int>(0, kMessages + 5)(Rng);
      const int PauseUs = std::uniform_int_distribution<int>(0, 3000)(Rng);
      SCOPED_TRACE(std::string(Ph.Name) + ", trial " + std::to_string(Index) + ": kill after " + std::to_string(At) +
                   " messages and " + std::to_string(PauseUs) + " us (seed " + std::to_string(Seed) + ")");
      Deliver(Peer, Index);
      if (FetchAndKill(Peer, Ph.Delete, At, PauseUs)) ++Kills;

      // A new start of the program: what the lists hold comes from their files.
      FinalizeMBase();
      AccountFiles(*U).ReadMsgs.Clear();
      AccountFiles(*U).DelMsgs.Clear();
      auto T = Run();
      ASSERT_TRUE(Log.Ended);
      EXPECT_FALSE(T->Error) << EventDump();

      const std::map<std::string, int> Have = Stored();
      int Lost = 0, Twice = 0;
      for (const auto &[Subject, Text] : fSent) {
        auto It = Have.find(Subject);
        if (It == Have.end()) ++Lost;
        else if (It->second > 1) Twice += It->second - 1;
      }
      EXPECT_EQ(Lost, 0);
      EXPECT_EQ(Twice, 0);
      if (Ph.Delete) {
        // A loaded server can report the count before it has applied the
        // session's deletions, so the count is read again for up to five
        // seconds; deletions that never happen still fail.
        std::string Status = Peer.InboxStatus();
        for (int Wait = 0; Wait < 50 && Status.find("messages=0") == std::string::npos; ++Wait) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          Status = Peer.InboxStatus();
        }
        EXPECT_NE(Status.find("messages=0"), std::string::npos) << Status;
      }
      if (HasFailure()) break;
    }
    if (HasFailure()) break;
  }
  std::printf("POP3 kill trials: %d trials, %d killed before their end\n", Trial, Kills);
  EXPECT_GT(Kills, 0) << "no trial was killed while it ran";
}

// The child of the test above: one check of the parent's account, with the
// parent's folders, telling the parent through its pipe of each stored
// message. It runs only when the parent starts it.
TEST_F(Pop3KillTest, DISABLED_TheChildChecksOnce) {
  const char *Dir = std::getenv("PELLAM_POP3_KILL_DIR");
  const char *Fd = std::getenv("PELLAM_POP3_KILL_FD");
  const char *Port = std::getenv("PELLAM_POP3_KILL_PORT");
  const char *Delete = std::getenv("PELLAM_POP3_KILL_DELETE");
  if (!Dir || !Fd || !Port || !Delete) GTEST_SKIP() << "started by the kill test only";
  const std::u16string Home = Utf8ToUtf16(std::string(Dir) + "home/");
  U->SetDirRelative(Home);
  AccountFilesServices().DirExpanded = [Home](TUser &) { return Home; };
  fFiles[Inbox] = Utf8ToUtf16(std::string(Dir) + "tree-Inbox.PLB");
  SetExLogFolderForTest(Utf8ToUtf16(Dir));
  TAccountSettings A(*U);
  A.SetAuthMethod(pamApop);
  A.Set_DelMessages(std::string(Delete) == "1");
  UsePort(static_cast<std::uint16_t>(std::atoi(Port)), 0);
  PopStoreWaitSliceMs() = [] { return 200u; };
  const int Out = std::atoi(Fd);
  SetMsgListHolders(std::make_shared<TStoreReporter>(Out));
  const char B = 0;
  ASSERT_EQ(write(Out, &B, 1), 1);
  auto T = Run();
  EXPECT_TRUE(Log.Ended);
  EXPECT_FALSE(T->Error) << EventDump();
}

}  // namespace
