// Fetches the messages of a generated Maildir from Dovecot over POP3 and over
// POP3 with TLS into a fresh working directory, and in the same run the same
// mailbox with curl (one connection, each message to a file) and with
// getmail6 (to a Maildir), printing the wall-clock seconds of each. Goal: no
// slower than getmail6 and within twice curl's time. Then the program's own
// check ("pellam /CHECKALL" on a profile with one POP3 account) beside mpop
// (to a Maildir): goals at least twice mpop's speed, a peak memory during the
// fetch at most 50 MB above the program's idle figure (a check that finds
// nothing), and the check's line reporting every message as new. The same
// check of a second, fresh profile and mpop into a second Maildir run again
// under eatmydata, which turns their fsync calls into nothing: goal the
// program's check within 1.2 times mpop's time there. Last, the
// program started with its window over the Inbox the check filled, to its
// start-up line: goals at most 150 MiB resident and 0.5 s (the figures of
// 100,000 messages). Count of messages: PELLAM_POP3_BENCH_COUNT (default
// 10000). Any failure to do the work exits non-zero.

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/store_files.h"
#include "filters/msgactions/msg_action_registry.h"
#include "foundation/files_paths.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "model/model_startup.h"
#include "msgbase/unix_folder_store.h"
#include "msgbase/unix_msg_base.h"
#include "net/pop3/pop3_session.h"
#include "net/tasks/base_cc_mail_task.h"
#include "net/tls/tls_verify.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "bench/bench_dovecot.h"
#include "bench/bench_goals.h"
#include "bench/spawn.h"
#include "bench/program_check.h"

extern char **environ;

namespace {

using bench::Seconds;
using bench::Spawn;

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "pop3_fetch_bench: %s\n", Why.c_str());
  std::exit(1);
}

// getmail6 waits for each delivery child by a SIGCHLD handler that it
// installs only after the fork, and by a condition it waits on only after
// that: a child that ends first (a loaded machine deschedules the parent) is
// never seen, and the run stops for three minutes with "waiting child pid ...
// timed out". The comparison runs getmail6 with that one method replaced by a
// plain fork and waitpid, the same work without the lost wake-up.
constexpr const char *GetmailPlainWait = R"(import os, runpy, sys
import getmailcore.baseclasses as base

def forkchild(self, childfun, with_out=True):
    self.child = child = base.Namespace()
    child.stdout = base.TemporaryFile23()
    child.stderr = base.TemporaryFile23()
    child.childpid = os.fork()
    if child.childpid == 0:
        childfun(child.stdout, child.stderr)
        os._exit(127)
    while True:
        try:
            _, status = os.waitpid(child.childpid, 0)
            break
        except InterruptedError:
            continue
    if not os.WIFEXITED(status):
        raise base.getmailOperationError('child pid %d failed to exit' % child.childpid)
    child.exitcode = os.WEXITSTATUS(status)
    child.stderr.seek(0)
    child.err = child.stderr.read().strip().decode()
    child.stdout.seek(0)
    if with_out:
        child.out = child.stdout.read().strip()
    return child

base.ForkingBase.forkchild = forkchild
script = sys.argv[1]
sys.argv = ['getmail'] + sys.argv[2:]
runpy.run_path(script, run_name='__main__')
)";

// The getmail script found on PATH and the interpreter of its first line.
std::vector<std::string> GetmailCommand() {
  const char *Path = std::getenv("PATH");
  std::string Dirs = Path ? Path : "";
  std::size_t At = 0;
  while (At <= Dirs.size()) {
    const std::size_t End = std::min(Dirs.find(':', At), Dirs.size());
    const std::string Candidate = (End > At ? Dirs.substr(At, End - At) : std::string(".")) + "/getmail";
    At = End + 1;
    if (access(Candidate.c_str(), X_OK) != 0) continue;
    std::ifstream In(Candidate);
    std::string First;
    std::getline(In, First);
    if (First.rfind("#!", 0) != 0) continue;
    std::vector<std::string> Cmd;
    std::size_t P = 2;
    while (P < First.size()) {
      while (P < First.size() && (First[P] == ' ' || First[P] == '\t')) ++P;
      std::size_t Q = P;
      while (Q < First.size() && First[Q] != ' ' && First[Q] != '\t') ++Q;
      if (Q > P) Cmd.push_back(First.substr(P, Q - P));
      P = Q;
    }
    if (Cmd.empty()) continue;
    Cmd.push_back(Candidate);
    return Cmd;
  }
  return {};
}

std::string Message(int I) {
  std::string M = "From: Sender " + std::to_string(I % 97) + " <s" + std::to_string(I % 97) + "@example.org>\n"
                  "To: tester@example.org\nSubject: bench message " + std::to_string(I) + "\n"
                  "Message-ID: <bench" + std::to_string(I) + "@example.org>\n"
                  "Date: Mon, 1 Jun 2026 10:00:00 +0000\n\n";
  for (int L = 0; M.size() < 3000 + static_cast<std::size_t>(I % 40) * 100; ++L)
    M += "Line " + std::to_string(L) + " of the body of message " + std::to_string(I) + ".\n";
  return M;
}

// The mailbox files, owned by the server's user when running as root.
void FillMaildir(const bench::TPrivateDovecot &Server, int Count) {
  const std::string Maildir = Server.Maildir();
  for (const char *Sub : {"cur", "new", "tmp"}) fs::create_directories(Maildir + "/" + Sub);
  for (int I = 0; I < Count; ++I) {
    std::ofstream(Maildir + "/cur/" + std::to_string(1700000000 + I) + ".M" + std::to_string(I) + ".bench:2,S",
                  std::ios::binary)
        << Message(I);
  }
  std::string Why;
  if (!Server.GiveMailToServer(Why)) Fail(Why);
}

// One fetch of the whole mailbox into a fresh account, in this process.
int FetchOurs(const std::string &Work, std::uint16_t Port, int ConnRece) {
  static std::map<TMailFolder *, std::u16string> Files;
  // Accounts live to the end: their files objects are kept by address.
  static std::vector<std::unique_ptr<TUser>> Users;
  fs::create_directories(Work + "/home");
  Users.push_back(std::make_unique<TUser>());
  std::unique_ptr<TUser> &U = Users.back();
  U->AfterConstruction();
  U->SetName(u"Bench");
  U->SetDirRelative(Utf8ToUtf16(Work + "/home/"));
  // The account's files go to this run's folder.
  const std::u16string Home = Utf8ToUtf16(Work + "/home/");
  AccountFilesServices().DirExpanded = [Home](TUser &) { return Home; };
  TMailFolder *In = U->NewFolderObject();
  In->SetData(U.get(), U->Folders, u"Inbox");
  U->Folders->AddSubFolder(In);
  U->Inbox = In;
  Files[In] = Utf8ToUtf16(Work + "/inbox.PLB");
  TAccountSettings A(*U);
  A.SetReceiveHost(u"localhost");
  A.SetReceiveUser(u"tester");
  A.SetReceivePassword(u"secret");
  A.SetAuthMethod(pamApop);
  A.SetConnRece(ConnRece);
  if (ConnRece == 2) A.SetPort_Pop_TLS(Port);
  else A.SetPort_Pop(Port);
  A.SetTimeout(60);
  MsgBaseFileNameOfFolder() = [](TMailFolder *F) {
    auto It = Files.find(F);
    return It == Files.end() ? std::u16string() : It->second;
  };
  bool Ended = false;
  LPARAM Received = -1;
  const HWND W = AllocateMessageTarget([&](TWindowMessage &M) -> LRESULT {
    if (M.Msg == WM_POP_SESSION_ENDED) Ended = true, Received = M.LParam;
    return 0;
  });
  {
    TPopThread T(U.get(), W, -1, false, false, nullptr, u"");
    T.Start();
    while (!Ended) {
      ProcessMessages();
      WaitForMessages(20);
    }
    T.WaitFor();
    if (T.Error) Fail("the session failed");
  }
  ProcessMessages();
  DeallocateMessageTarget(W);
  TFolderSession MB(In, TSessionKind::Read);
  if (!MB) Fail("cannot read the Inbox");
  const int Stored = MB->Count();
  MB.End();
  FinalizeMBase();
  return Stored == Received ? Stored : -1;
}

// The processor time (user and system) of this process's ended children.
double ChildrenCpuSeconds() {
  rusage U{};
  getrusage(RUSAGE_CHILDREN, &U);
  return static_cast<double>(U.ru_utime.tv_sec + U.ru_stime.tv_sec) +
         static_cast<double>(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
}

int CountFiles(const std::string &Dir) {
  int N = 0;
  for (const auto &E : fs::recursive_directory_iterator(Dir))
    if (E.is_regular_file()) ++N;
  return N;
}

}  // namespace

int main() {
  const int Count = std::getenv("PELLAM_POP3_BENCH_COUNT") ? std::atoi(std::getenv("PELLAM_POP3_BENCH_COUNT")) : bench::Size(10000, 200);
  if (Count < 1) Fail("PELLAM_POP3_BENCH_COUNT must be positive");
  if (Spawn({"sh", "-c", "command -v curl >/dev/null"}) != 0) Fail("curl is not installed");
  if (Spawn({"sh", "-c", "command -v getmail >/dev/null"}) != 0) Fail("getmail6 is not installed");
  if (Spawn({"sh", "-c", "command -v mpop >/dev/null"}) != 0) Fail("mpop is not installed");
  if (Spawn({"sh", "-c", "command -v eatmydata >/dev/null"}) != 0) Fail("eatmydata is not installed");
  bench::TPrivateDovecot Server;
  std::string Why;
  if (!Server.Start("pop3bench", {"pop3", "apop"}, Why)) Fail(Why);
  const std::string Dir = Server.Dir();
  const auto Pop3 = static_cast<std::uint16_t>(Server.Port("POP3_PORT"));
  const auto Pop3s = static_cast<std::uint16_t>(Server.Port("POP3S_PORT"));
  if (!Pop3 || !Pop3s) Fail("no POP3 ports");
  // The program's profile: one POP3 account as "tester"; its idle figure is
  // its peak memory in a check of the mailbox while it is still empty.
  bench::TProgramCheck Program;
  if (!Program.Place(Dir + "/program", Why) || !Program.SetUpToken(Why)) Fail(Why);
  if (!Program.Prepare({"--mail", "Work", std::to_string(Pop3), "25", "secret"})) Fail("the accounts helper failed");
  const bench::TProgramRun Idle = Program.CheckAll();
  if (Idle.Exit != 0) Fail("the program's check of the empty mailbox failed: " + Idle.Output);
  // A second profile of its own for the check without fsync.
  bench::TProgramCheck NoSync;
  if (!NoSync.Place(Dir + "/program-nofsync", Why) || !NoSync.SetUpToken(Why)) Fail(Why);
  if (!NoSync.Prepare({"--mail", "Work", std::to_string(Pop3), "25", "secret"})) Fail("the accounts helper failed");
  FillMaildir(Server, Count);

  SetMainThread();
  SetStoreEncrypted(false);
  InstallUnixFolderStore();
  InitMsgActions();
  RegisterMsgActions();
  SetTlsVerifyEngineClass(tveInternal);
  {
    std::string Der;
    if (Spawn({"openssl", "x509", "-in", Dir + "/dovecot/rsa.crt", "-outform", "DER", "-out", Dir + "/ca.der"}) != 0)
      Fail("openssl x509");
    std::ifstream D(Dir + "/ca.der", std::ios::binary);
    Der.assign((std::istreambuf_iterator<char>(D)), std::istreambuf_iterator<char>());
    TrustedRootBook().AddRoot(std::vector<std::uint8_t>(Der.begin(), Der.end()));
  }

  int Got = 0;
  const double Ours = Seconds([&] { Got = FetchOurs(Dir + "/ours", Pop3, 0); });
  if (Got != Count) Fail("POP3 stored " + std::to_string(Got) + " of " + std::to_string(Count));
  const double OursTls = Seconds([&] { Got = FetchOurs(Dir + "/ours-tls", Pop3s, 2); });
  if (Got != Count) Fail("POP3 over TLS stored " + std::to_string(Got) + " of " + std::to_string(Count));
  std::fprintf(stderr, "pellam: pop3 %.2f s, pop3s %.2f s\n", Ours, OursTls);

  const std::string Range = "[1-" + std::to_string(Count) + "]";
  fs::create_directories(Dir + "/curl");
  const double Curl = Seconds([&] {
    if (Spawn({"curl", "-s", "-u", "tester:secret", "pop3://127.0.0.1:" + std::to_string(Pop3) + "/" + Range, "-o",
               Dir + "/curl/#1"}) != 0)
      Fail("curl failed");
  });
  if (CountFiles(Dir + "/curl") != Count) Fail("curl fetched too few messages");
  fs::create_directories(Dir + "/curl-tls");
  const double CurlTls = Seconds([&] {
    if (Spawn({"curl", "-s", "--cacert", Dir + "/dovecot/rsa.crt", "-u", "tester:secret",
               "pop3s://localhost:" + std::to_string(Pop3s) + "/" + Range, "-o", Dir + "/curl-tls/#1"}) != 0)
      Fail("curl over TLS failed");
  });

  auto Getmail = [&](const std::string &Name, bool Tls) {
    const std::string G = Dir + "/" + Name;
    for (const char *Sub : {"cur", "new", "tmp"}) fs::create_directories(G + "/Maildir/" + Sub);
    std::ofstream(G + "/getmailrc") << "[retriever]\ntype = " << (Tls ? "SimplePOP3SSLRetriever" : "SimplePOP3Retriever")
                                    << "\nserver = " << (Tls ? "localhost" : "127.0.0.1") << "\nport = "
                                    << (Tls ? Pop3s : Pop3) << "\nusername = tester\npassword = secret\n"
                                    << (Tls ? "ca_certs = " + Dir + "/dovecot/rsa.crt\n" : "")
                                    << "[destination]\ntype = Maildir\npath = " << G
                                    << "/Maildir/\n[options]\nread_all = true\ndelete = false\nverbose = 0\n";
    // getmail does not deliver as root: then it runs as the server's user,
    // which owns its folder.
    std::ofstream(G + "/plain_wait.py") << GetmailPlainWait;
    // The script's interpreter runs the wrapper, which runs the script.
    std::vector<std::string> Cmd = GetmailCommand();
    if (Cmd.empty()) Fail("getmail6 has no interpreter line");
    const std::string ScriptPath = Cmd.back();
    Cmd.back() = G + "/plain_wait.py";
    Cmd.insert(Cmd.end(), {ScriptPath, "--getmaildir", G, "--rcfile", G + "/getmailrc"});
    if (getuid() == 0) {
      const passwd *Pw = getpwnam("dovecot");
      if (!Pw) Fail("no dovecot user");
      for (const auto &E : fs::recursive_directory_iterator(G))
        if (chown(E.path().c_str(), Pw->pw_uid, Pw->pw_gid) != 0) Fail("chown");
      if (chown(G.c_str(), Pw->pw_uid, Pw->pw_gid) != 0) Fail("chown");
      Cmd.insert(Cmd.begin(), {"runuser", "-u", "dovecot", "--"});
    }
    const double S = Seconds([&] {
      if (Spawn(Cmd) != 0) Fail("getmail failed");
    });
    if (CountFiles(G + "/Maildir") != Count) Fail("getmail fetched too few messages");
    return S;
  };
  std::fprintf(stderr, "curl: pop3 %.2f s, pop3s %.2f s\n", Curl, CurlTls);
  const double Gm = Getmail("getmail", false);
  const double GmTls = Getmail("getmail-tls", true);

  // mpop into a Maildir of its own, keeping the messages on the server;
  // with Launcher it runs through that program. Its wall and processor seconds.
  auto RunMpop = [&](const std::string &Name, const std::string &Launcher, double &Cpu) {
    const std::string Mp = Dir + "/" + Name;
    for (const char *Sub : {"cur", "new", "tmp"}) fs::create_directories(Mp + "/Maildir/" + Sub);
    {
      std::ofstream(Mp + "/mpoprc") << "defaults\ntls off\nauth user\n\naccount bench\nhost 127.0.0.1\nport " << Pop3
                                    << "\nuser tester\npassword secret\ndelivery maildir " << Mp
                                    << "/Maildir\nkeep on\nonly_new off\nuidls_file " << Mp << "/uidls\n";
      chmod((Mp + "/mpoprc").c_str(), 0600);
    }
    std::vector<std::string> Cmd = {"mpop", "-q", "--file=" + Mp + "/mpoprc", "bench"};
    if (!Launcher.empty()) Cmd.insert(Cmd.begin(), Launcher);
    const double Cpu0 = ChildrenCpuSeconds();
    const double S = Seconds([&] {
      if (Spawn(Cmd) != 0) Fail("mpop failed");
    });
    Cpu = ChildrenCpuSeconds() - Cpu0;
    if (CountFiles(Mp + "/Maildir") != Count) Fail("mpop fetched too few messages");
    return S;
  };
  double MpopCpu = 0, MpopNoSyncCpu = 0;
  const double Mpop = RunMpop("mpop", "", MpopCpu);
  const double MpopNoSync = RunMpop("mpop-nofsync", "eatmydata", MpopNoSyncCpu);
  std::fprintf(stderr, "mpop: pop3 %.2f s, without fsync %.2f s\n", Mpop, MpopNoSync);
  // The program's check without fsync, of the second profile.
  const bench::TProgramRun CheckNoSync = NoSync.CheckAll("eatmydata");
  if (CheckNoSync.Exit != 0) Fail("the program's check without fsync failed: " + CheckNoSync.Output);
  if (bench::TProgramCheck::NewMessages(CheckNoSync.Output, "Work") != Count)
    Fail("the program's check without fsync did not fetch every message: " + CheckNoSync.Output);
  // Last, the program's own check: whether its account leaves the messages
  // on the server or not, nothing measured after it needs them.
  const bench::TProgramRun Check = Program.CheckAll();
  if (Check.Exit != 0) Fail("the program's check failed: " + Check.Output);
  const long Reported = bench::TProgramCheck::NewMessages(Check.Output, "Work");

  std::printf("POP3 fetch of %d messages (seconds)\n", Count);
  std::printf("%-10s %10s %10s %10s\n", "", "pellam", "curl", "getmail6");
  std::printf("%-10s %10.2f %10.2f %10.2f\n", "pop3", Ours, Curl, Gm);
  std::printf("%-10s %10.2f %10.2f %10.2f\n", "pop3s", OursTls, CurlTls, GmTls);
  bench::Goal(Ours <= Gm && OursTls <= GmTls, "no slower than getmail6, plain and over TLS");
  bench::Goal(Ours <= 2 * Curl && OursTls <= 2 * CurlTls, "within twice curl's time, plain and over TLS");
  std::printf("pellam /CHECKALL %.2f s (%.2f s of processor time), mpop %.2f s (%.2f s); pellam's peak %.1f MB during "
              "the fetch, %.1f MB idle\n",
              Check.Seconds, Check.CpuSeconds, Mpop, MpopCpu, static_cast<double>(Check.PeakKiB) / 1024.0,
              static_cast<double>(Idle.PeakKiB) / 1024.0);
  bench::Goal(2 * Check.Seconds <= Mpop, "the program's check at least twice mpop's speed (%.2f times it)",
              Mpop / Check.Seconds);
  std::printf("without fsync: pellam /CHECKALL %.2f s (%.2f s of processor time), mpop %.2f s (%.2f s)\n",
              CheckNoSync.Seconds, CheckNoSync.CpuSeconds, MpopNoSync, MpopNoSyncCpu);
  bench::Goal(CheckNoSync.Seconds <= 1.2 * MpopNoSync,
              "without fsync the program's check within 1.2 times mpop's time (%.2f times it)",
              CheckNoSync.Seconds / MpopNoSync);
  bench::Goal(Check.PeakKiB - Idle.PeakKiB <= 50 * 1024, "the program's peak at most 50 MB above its idle figure (%.1f MB above)",
              static_cast<double>(Check.PeakKiB - Idle.PeakKiB) / 1024.0);
  bench::Goal(Reported == Count, "the check reports the true number of new messages (%ld of %d)", Reported, Count);
  long OpenAnonKiB = 0;
  const bench::TProgramRun Window = Program.OpenWindow(&OpenAnonKiB);
  if (Window.Exit != 0) Fail("the program's window did not finish its start-up over the filled Inbox");
  std::printf("pellam's window over the Inbox of %d messages: start-up line after %.2f s, peak %.1f MiB resident (%.1f MiB "
              "anonymous)\n",
              Count, Window.Seconds, static_cast<double>(Window.PeakKiB) / 1024.0,
              static_cast<double>(OpenAnonKiB) / 1024.0);
  bench::Goal(Window.PeakKiB <= 150 * 1024, "the window over the Inbox at most 150 MiB resident at its peak (%.1f MiB)",
              static_cast<double>(Window.PeakKiB) / 1024.0);
  bench::Goal(Window.Seconds <= 0.5, "the window's start-up line within 0.5 s (%.2f s)", Window.Seconds);
  Server.Stop();
  return bench::ExitCode();
}
