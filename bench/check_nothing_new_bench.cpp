// A mail check that finds nothing new, as a user runs it: "pellam /CHECKALL"
// on a profile with one POP3 account whose Dovecot mailbox holds messages the
// account fetched before (and left on the server), beside mpop over POP3 and
// mbsync over IMAP on the same mailbox, each also with everything already
// known. Goal: the program's check within 0.15 s (best of several runs; the
// median is printed beside).
// Count of messages: PELLAM_CHECK_BENCH_COUNT (default 10000). Any failure
// to do the work exits non-zero.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_dovecot.h"
#include "bench/bench_goals.h"
#include "bench/program_check.h"
#include "bench/spawn.h"

namespace {

using bench::Seconds;
using bench::Spawn;

namespace fs = std::filesystem;

constexpr double kGoalSeconds = 0.15;
constexpr int kRounds = 5;

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "check_nothing_new_bench: %s\n", Why.c_str());
  std::exit(1);
}

// The median and the best of kRounds runs of F, in seconds.
struct TTimes {
  double Median = 0, Best = 0;
};
TTimes Times(const std::function<void()> &F) {
  std::vector<double> runs;
  for (int i = 0; i < kRounds; ++i) runs.push_back(Seconds(F));
  std::sort(runs.begin(), runs.end());
  return {runs[runs.size() / 2], runs.front()};
}

// Count small messages in the mailbox, owned by the server's user when running as root.
// The files are named as the server names mail it delivers itself:
// "<seconds>.M<microseconds>P<process>.<host>,S=<size>,W=<size with CR LF>".
// With names made up otherwise ("<seconds>.M<n>.bench") the server spent
// ~100 ms of every logon reading its list of the mailbox's files back (the
// time for each entry grew with the entries read before it) before it
// answered a client's first command, for every client alike, where a
// mailbox that it filled itself answers in ~6 ms. The sizes in the names
// spare it opening the files to learn them, as for delivered mail.
void FillMaildir(const bench::TPrivateDovecot &Server, int Count) {
  const std::string Maildir = Server.Maildir();
  for (const char *Sub : {"cur", "new", "tmp"}) fs::create_directories(Maildir + "/" + Sub);
  for (int I = 0; I < Count; ++I) {
    const std::string Text = "From: Sender " + std::to_string(I % 97) + " <s" + std::to_string(I % 97) +
                             "@example.org>\nTo: tester@example.org\nSubject: known message " + std::to_string(I) +
                             "\nMessage-ID: <known" + std::to_string(I) +
                             "@example.org>\nDate: Mon, 1 Jun 2026 10:00:00 +0000\n\nThe body of message " +
                             std::to_string(I) + ".\n";
    const auto Lines = std::count(Text.begin(), Text.end(), '\n');
    const std::string Name = std::to_string(1700000000 + I) + ".M" + std::to_string(100000 + I % 900000) +
                             "P4242.bench,S=" + std::to_string(Text.size()) +
                             ",W=" + std::to_string(Text.size() + static_cast<std::size_t>(Lines)) + ":2,S";
    std::ofstream(Maildir + "/cur/" + Name, std::ios::binary) << Text;
  }
  std::string Why;
  if (!Server.GiveMailToServer(Why)) Fail(Why);
}

int CountFiles(const std::string &Dir) {
  int N = 0;
  for (const auto &E : fs::recursive_directory_iterator(Dir))
    if (E.is_regular_file()) ++N;
  return N;
}

}  // namespace

int main() {
  const char *CountText = std::getenv("PELLAM_CHECK_BENCH_COUNT");
  const int Count = CountText ? std::atoi(CountText) : bench::Size(10000, 200);
  if (Count < 1) Fail("PELLAM_CHECK_BENCH_COUNT must be positive");
  const bool HaveMpop = Spawn({"sh", "-c", "command -v mpop >/dev/null"}) == 0;
  const bool HaveMbsync = Spawn({"sh", "-c", "command -v mbsync >/dev/null"}) == 0;
  bench::TPrivateDovecot Server;
  std::string Why;
  if (!Server.Start("checkbench", {"pop3", "apop"}, Why)) Fail(Why);
  const std::string Dir = Server.Dir();
  const int Pop3 = Server.Port("POP3_PORT");
  const int Imap = Server.Port("PORT");
  if (!Pop3 || !Imap) Fail("no POP3 or IMAP port");
  FillMaildir(Server, Count);
  if (!Server.IndexInbox()) Fail("doveadm index");

  // The program's account fetches everything once; the timed checks find nothing new.
  bench::TProgramCheck Program;
  if (!Program.Place(Dir + "/program", Why) || !Program.SetUpToken(Why)) Fail(Why);
  if (!Program.Prepare({"--mail", "Work", std::to_string(Pop3), "25", "secret"})) Fail("the accounts helper failed");
  const bench::TProgramRun First = Program.CheckAll();
  if (First.Exit != 0) Fail("the program's first check failed: " + First.Output);
  if (const long N = bench::TProgramCheck::NewMessages(First.Output, "Work"); N != Count)
    Fail("the first check fetched " + std::to_string(N) + " of " + std::to_string(Count) + ": " + First.Output);
  const TTimes Ours = Times([&] {
    const bench::TProgramRun R = Program.CheckAll();
    if (R.Exit != 0) Fail("the program's check failed: " + R.Output);
    if (const long N = bench::TProgramCheck::NewMessages(R.Output, "Work"); N != 0)
      Fail("a check of known messages reported " + std::to_string(N) + " new: " + R.Output);
  });

  // mpop keeping the messages on the server, with the list of what it has.
  TTimes Mpop{-1, -1};
  if (HaveMpop) {
    const std::string Mp = Dir + "/mpop";
    for (const char *Sub : {"cur", "new", "tmp"}) fs::create_directories(Mp + "/Maildir/" + Sub);
    std::ofstream(Mp + "/mpoprc") << "defaults\ntls off\nauth user\n\naccount bench\nhost 127.0.0.1\nport " << Pop3
                                  << "\nuser tester\npassword secret\ndelivery maildir " << Mp
                                  << "/Maildir\nkeep on\nonly_new on\nuidls_file " << Mp << "/uidls\n";
    chmod((Mp + "/mpoprc").c_str(), 0600);
    const std::vector<std::string> Cmd = {"mpop", "-q", "--file=" + Mp + "/mpoprc", "bench"};
    if (Spawn(Cmd) != 0) Fail("mpop failed");
    if (CountFiles(Mp + "/Maildir") != Count) Fail("mpop fetched too few messages");
    Mpop = Times([&] {
      if (Spawn(Cmd) != 0) Fail("mpop failed");
    });
    if (CountFiles(Mp + "/Maildir") != Count) Fail("mpop fetched known messages again");
  }
  // mbsync pulling the Inbox, with its synchronisation state.
  TTimes Mbsync{-1, -1};
  if (HaveMbsync) {
    const std::string Near = Dir + "/mbsync";
    fs::create_directories(Near);
    const std::string Rc = Dir + "/mbsyncrc";
    std::ofstream(Rc) << "IMAPAccount bench\nHost 127.0.0.1\nPort " << Imap
                      << "\nUser tester\nPass secret\nSSLType None\nAuthMechs LOGIN\n\n"
                         "IMAPStore remote\nAccount bench\n\n"
                         "MaildirStore local\nPath " << Near << "/\nInbox " << Near << "/INBOX\n\n"
                         "Channel pull\nFar :remote:\nNear :local:\nPatterns INBOX\nCreate Near\n"
                         "Sync Pull\nSyncState *\n";
    const std::vector<std::string> Cmd = {"mbsync", "-q", "-c", Rc, "pull"};
    if (Spawn(Cmd) != 0) Fail("mbsync failed");
    if (CountFiles(Near + "/INBOX") < Count) Fail("mbsync pulled too few messages");
    Mbsync = Times([&] {
      if (Spawn(Cmd) != 0) Fail("mbsync failed");
    });
  }

  std::printf("A check with nothing new, %d messages known (seconds of %d runs: median, best)\n", Count, kRounds);
  const auto Line = [](const char *Name, const TTimes &T) {
    if (T.Best >= 0) std::printf("%-22s %8.3f %8.3f\n", Name, T.Median, T.Best);
    else std::printf("%-22s %8s\n", Name, "not installed");
  };
  Line("pellam /CHECKALL", Ours);
  Line("mpop (POP3)", Mpop);
  Line("mbsync (IMAP)", Mbsync);
  bench::Goal(Ours.Best <= kGoalSeconds, "the program's check with nothing new within %.2f s (best %.3f s)", kGoalSeconds,
              Ours.Best);
  Server.Stop();
  return bench::ExitCode();
}
