// A move interrupted at any moment: a child process moves every message of
// one folder into another and is killed with SIGKILL at a random moment, many
// times, back and forth. After each kill both bases must open, and every
// message must be in the source or the destination (or both), byte for byte.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "filters/msgactions/msg_copy_action.h"
#include "filters/msgactions/msgactions_test_support.h"

namespace {

constexpr std::uint32_t kMessages = 1000;
constexpr int kRounds = 24;

class MsgMoveKillTest : public MsgActionsBaseTest {
protected:
  // Moves every message of From that is not deleted into To.
  void MoveAll(TMailFolder *From, TMailFolder *To) {
    TMsgCopyAction C(From, To);
    {
      TUnixMsgBase MB(From);
      if (!MB.BeginRead()) _exit(5);
      for (std::int32_t i = 0; i < MB.Count(); ++i) {
        const std::uint32_t f = MB.fIndex->GetFlags(i);
        if (!(f & mmflag::Deleted)) C.AddMsgIndirect(i, static_cast<std::int32_t>(MB.fIndex->GetBaseUID(i)), f);
      }
      MB.EndRead();
    }
    C.SetBool(copyv::Move, true);
    C.MainAction();
  }
  // The seeds of the live messages of F; every one must be intact.
  std::multiset<std::uint32_t> Seeds(TMailFolder *F) {
    std::multiset<std::uint32_t> r;
    TUnixMsgBase MB(F);
    EXPECT_TRUE(MB.BeginRead()) << "the base did not open";
    for (std::int32_t i = 0; i < MB.Count(); ++i) {
      if (MB.fIndex->GetFlags(i) & mmflag::Deleted) continue;
      std::string p;
      EXPECT_TRUE(MB.ReadMessage(i, p)) << i;
      const auto at = p.find("Subject: message ");
      EXPECT_NE(at, std::string::npos);
      if (at == std::string::npos) continue;
      const std::uint32_t seed = static_cast<std::uint32_t>(std::stoul(p.substr(at + 17, 12)));
      EXPECT_EQ(p, TestMessage(seed)) << seed;
      r.insert(seed);
    }
    MB.EndRead();
    return r;
  }
  // Runs MoveAll in a child, kills it after DelayUs; answers whether it had ended by itself.
  bool MoveAndKill(TMailFolder *From, TMailFolder *To, int DelayUs) {
    const pid_t pid = fork();
    if (pid == 0) {
      try {
        MoveAll(From, To);
      } catch (...) {
        _exit(3);
      }
      _exit(0);
    }
    // Wait for the moment or the child's end, whichever comes first.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(DelayUs);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= until) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    return WIFEXITED(status);
  }
};

TEST_F(MsgMoveKillTest, EveryMessageStaysInTheSourceOrTheDestination) {
  TUser *U = NewUser(u"a");
  TMailFolder *A = NewFolder(U, "a"), *B = NewFolder(U, "b");
  std::vector<std::uint32_t> all;
  for (std::uint32_t i = 1; i <= kMessages; ++i) all.push_back(i);
  Fill(A, all);
  FinalizeMBase();

  // How long an uninterrupted move takes sets the range of the kill moments.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(MoveAndKill(A, B, 30000000)) << "an uninterrupted move did not end by itself";
  const int full = static_cast<int>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
  EXPECT_TRUE(Seeds(A).empty());
  EXPECT_EQ(Seeds(B).size(), kMessages);

  // The kill moments lie within the first three quarters of an uninterrupted
  // move; on a loaded machine a move may still end before its kill, so rounds
  // go on until enough moves were interrupted (a bounded number of them).
  std::mt19937 rng(48);
  std::uniform_int_distribution<int> delay(0, full * 3 / 4);
  int killed = 0;
  for (int round = 0; round < 4 * kRounds && killed <= kRounds / 2; ++round) {
    // Back and forth: from the folder that holds more.
    const bool fromA = Seeds(A).size() > Seeds(B).size();
    killed += MoveAndKill(fromA ? A : B, fromA ? B : A, delay(rng)) ? 0 : 1;
    std::multiset<std::uint32_t> a = Seeds(A), b = Seeds(B);
    std::set<std::uint32_t> seen(a.begin(), a.end());
    seen.insert(b.begin(), b.end());
    ASSERT_EQ(seen.size(), kMessages) << "messages were lost in round " << round;
    ASSERT_TRUE(seen.count(1) && seen.count(kMessages));
  }
  EXPECT_GT(killed, kRounds / 2) << "too few moves were interrupted to tell anything";
}

}  // namespace
