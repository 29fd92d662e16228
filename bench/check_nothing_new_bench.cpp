// A mail check that finds nothing new, as a user runs it: "pellam /CHECKALL"
// on a profile with one POP3 account whose Dovecot mailbox holds messages the
// account fetched before (and left on the server), beside mpop over POP3 and
// mbsync over IMAP on the same mailbox, each also with everything already
// known. Goal: the program's check within 0.15 s (best of several runs).
// Count of messages: PELLAM_CHECK_BENCH_COUNT (default 10000). Any failure
// to do the work exits non-zero.

#include <pwd.h>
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

#include "bench/bench_goals.h"
#include "bench/program_check.h"
#include "bench/run_tool.h"

namespace {

namespace fs = std::filesystem;

constexpr double kGoalSeconds = 0.15;
constexpr int kRounds = 5;

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "check_nothing_new_bench: %s\n", Why.c_str());
  std::exit(1);
}

int Spawn(const std::vector<std::string> &Args, std::string *Out = nullptr) {
  const int Code = bench::RunTool(Args, Out);
  if (Code == bench::kCannotStart) Fail("cannot start " + Args[0]);
  return Code;
}

double Seconds(const std::function<void()> &F) {
  const auto t0 = std::chrono::steady_clock::now();
  F();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The best of kRounds runs of F, in seconds.
double Best(const std::function<void()> &F) {
  double best = 1e300;
  for (int i = 0; i < kRounds; ++i) best = std::min(best, Seconds(F));
  return best;
}

// Count small messages in the mailbox, owned by the server's user when running as root.
void FillMaildir(const std::string &Maildir, int Count) {
  for (const char *Sub : {"cur", "new", "tmp"}) fs::create_directories(Maildir + "/" + Sub);
  for (int I = 0; I < Count; ++I) {
    std::ofstream(Maildir + "/cur/" + std::to_string(1700000000 + I) + ".M" + std::to_string(I) + ".bench:2,S",
                  std::ios::binary)
        << "From: Sender " << I % 97 << " <s" << I % 97 << "@example.org>\nTo: tester@example.org\n"
        << "Subject: known message " << I << "\nMessage-ID: <known" << I << "@example.org>\n"
        << "Date: Mon, 1 Jun 2026 10:00:00 +0000\n\nThe body of message " << I << ".\n";
  }
  if (getuid() == 0) {
    const passwd *Pw = getpwnam("dovecot");
    if (!Pw) Fail("no dovecot user");
    const std::string Top = fs::path(Maildir).parent_path().string();
    for (const auto &E : fs::recursive_directory_iterator(Top))
      if (chown(E.path().c_str(), Pw->pw_uid, Pw->pw_gid) != 0) Fail("chown");
    if (chown(Top.c_str(), Pw->pw_uid, Pw->pw_gid) != 0) Fail("chown");
  }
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
  const char *TmpRoot = std::getenv("TMPDIR");
  std::string Tmpl = std::string(TmpRoot && *TmpRoot ? TmpRoot : "/tmp") + "/checkbenchXXXXXX";
  if (!mkdtemp(Tmpl.data())) Fail("mkdtemp");
  const std::string Dir = Tmpl;
  if (getuid() == 0) chmod(Dir.c_str(), 0755);
  const std::string Script = std::string(PELLAM_SOURCE_DIR) + "/tests/peers/dovecot.sh";
  std::string Out;
  if (Spawn({Script, "start", Dir + "/dovecot", "pop3", "apop"}, &Out) != 0) Fail("dovecot did not start");
  auto PortOf = [&](const std::string &Key) {
    const std::size_t P = Out.find(Key);
    return P == std::string::npos ? 0 : std::atoi(Out.c_str() + P + Key.size());
  };
  const int Pop3 = PortOf("POP3_PORT=");
  const int Imap = Out.rfind("PORT=", 0) == 0 ? std::atoi(Out.c_str() + 5) : PortOf("\nPORT=");
  if (!Pop3 || !Imap) Fail("no POP3 or IMAP port in: " + Out);
  FillMaildir(Dir + "/dovecot/mail/tester/Maildir", Count);
  if (Spawn({Script, "doveadm", Dir + "/dovecot", "index", "-u", "tester", "INBOX"}) != 0) Fail("doveadm index");

  // The program's account fetches everything once; the timed checks find nothing new.
  bench::TProgramCheck Program;
  std::string Why;
  if (!Program.Place(Dir + "/program", Why) || !Program.SetUpToken(Why)) Fail(Why);
  if (!Program.Prepare({"--mail", "Work", std::to_string(Pop3), "25", "secret"})) Fail("the accounts helper failed");
  const bench::TProgramRun First = Program.CheckAll();
  if (First.Exit != 0) Fail("the program's first check failed: " + First.Output);
  if (const long N = bench::TProgramCheck::NewMessages(First.Output, "Work"); N != Count)
    Fail("the first check fetched " + std::to_string(N) + " of " + std::to_string(Count) + ": " + First.Output);
  const double Ours = Best([&] {
    const bench::TProgramRun R = Program.CheckAll();
    if (R.Exit != 0) Fail("the program's check failed: " + R.Output);
    if (const long N = bench::TProgramCheck::NewMessages(R.Output, "Work"); N != 0)
      Fail("a check of known messages reported " + std::to_string(N) + " new: " + R.Output);
  });

  // mpop keeping the messages on the server, with the list of what it has.
  double Mpop = -1;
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
    Mpop = Best([&] {
      if (Spawn(Cmd) != 0) Fail("mpop failed");
    });
    if (CountFiles(Mp + "/Maildir") != Count) Fail("mpop fetched known messages again");
  }
  // mbsync pulling the Inbox, with its synchronisation state.
  double Mbsync = -1;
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
    Mbsync = Best([&] {
      if (Spawn(Cmd) != 0) Fail("mbsync failed");
    });
  }

  std::printf("A check with nothing new, %d messages known (seconds, best of %d)\n", Count, kRounds);
  std::printf("%-22s %8.3f\n", "pellam /CHECKALL", Ours);
  if (Mpop >= 0) std::printf("%-22s %8.3f\n", "mpop (POP3)", Mpop);
  else std::printf("%-22s %8s\n", "mpop (POP3)", "not installed");
  if (Mbsync >= 0) std::printf("%-22s %8.3f\n", "mbsync (IMAP)", Mbsync);
  else std::printf("%-22s %8s\n", "mbsync (IMAP)", "not installed");
  bench::Goal(Ours <= kGoalSeconds, "the program's check with nothing new within %.2f s (%.3f s)", kGoalSeconds, Ours);
  Spawn({Script, "stop", Dir + "/dovecot"});
  fs::remove_all(Dir);
  return bench::ExitCode();
}
