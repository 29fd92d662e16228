// Synchronises a Dovecot folder of generated messages (written straight into
// its Maildir) and prints, in one run, seconds, MB/s and peak memory of:
// (a) the first synchronisation into an empty local base, beside Python's
// imaplib sending the same UID FETCH; (b) downloading every message, beside
// mbsync (isync) pulling the folder into a Maildir, once at its default
// (each message synced to the disk) and once with "FSync no"; (c) a second
// synchronisation with nothing new. Goals: (a) within 1.5 times imaplib,
// (b) no slower than mbsync at its default (the ratio beside "FSync no" is
// printed), (c) under one second. Then the program's own check ("pellam
// /CHECKALL" on a profile with one IMAP account), last: goals at least twice
// mbsync's speed at its default and within three times its time with "FSync
// no", a peak memory during the fetch at most 50 MB above the program's idle
// figure (a check of the still empty folder), the check's line reporting
// every message as new, and the account's base at most 1.1 times the bytes
// of the messages fetched. Count of messages: PELLAM_IMAP_BENCH_COUNT
// (default 10000). A missed goal or any failure to do the work exits
// non-zero.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "config/store_files.h"
#include "filters/msgactions/msg_action_registry.h"
#include "foundation/small_tasks.h"
#include "imap/imap_account_kind.h"
#include "imap/imap_account_task.h"
#include "imap/imap_content_tasks.h"
#include "imap/imap_sync.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "model/imap_folders.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "model/model_startup.h"
#include "msgbase/unix_folder_store.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "bench/bench_dovecot.h"
#include "bench/bench_goals.h"
#include "bench/program_check.h"
#include "bench/spawn.h"

extern char **environ;

namespace {

using bench::Seconds;
using bench::Spawn;

namespace fs = std::filesystem;

// The IMAP kind whose online session stays connected for the whole run.
class TBenchImapKind : public TImapAccountKind {
public:
  using TImapAccountKind::TImapAccountKind;
  std::unique_ptr<TMailConnectionCentreTask> CreateOnlineTask() override {
    auto t = std::make_unique<TImapConnectionCentreMailTask>(fUser);
    t->ConnectionTimes.IdleStart = 3600000;
    return t;
  }
};

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "imap_sync_bench: %s\n", Why.c_str());
  std::fflush(stdout);
  // Connection threads may still run: leave without running static destructors under them.
  std::_Exit(1);
}

long OwnPeakKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

std::string Message(int I) {
  std::string M = "From: Sender " + std::to_string(I % 97) + " <s" + std::to_string(I % 97) + "@example.org>\n"
                  "To: tester@example.org\nSubject: bench message " + std::to_string(I) + "\n"
                  "Message-ID: <bench" + std::to_string(I) + "@example.org>\n"
                  "Date: Mon, 1 Jun 2026 10:00:00 +0000\n\n";
  for (int L = 0; M.size() < 2000 + static_cast<std::size_t>(I % 40) * 100; ++L)
    M += "Line " + std::to_string(L) + " of the body of message " + std::to_string(I) + ".\n";
  return M;
}

// The mailbox files (owned by the server's user when running as root); the
// bytes written, and in Sent the bytes the server sends of them (CR LF line ends).
std::int64_t FillMaildir(const bench::TPrivateDovecot &Server, int Count, std::int64_t &Sent) {
  const std::string Maildir = Server.Maildir();
  for (const char *Sub : {"cur", "new", "tmp"}) fs::create_directories(Maildir + "/" + Sub);
  std::int64_t bytes = 0;
  Sent = 0;
  for (int I = 0; I < Count; ++I) {
    const std::string m = Message(I);
    bytes += static_cast<std::int64_t>(m.size());
    Sent += static_cast<std::int64_t>(m.size() + std::count(m.begin(), m.end(), '\n'));
    char name[96];
    std::snprintf(name, sizeof name, "/cur/%d.M%07d.bench:2,", 1700000000 + I, I);
    std::ofstream(Maildir + name, std::ios::binary) << m;
  }
  std::string Why;
  if (!Server.GiveMailToServer(Why)) Fail(Why);
  return bytes;
}

int CountFiles(const std::string &Dir) {
  int N = 0;
  for (const auto &E : fs::recursive_directory_iterator(Dir))
    if (E.is_regular_file()) ++N;
  return N;
}

class TDoneUpdater : public TTaskUpdater {
public:
  void TaskFinished(TObject *) override { Done = true; }
  void PostError(TObject *, std::int32_t, const std::u16string &E) override { Error = Utf16ToUtf8(E); }
  bool CheckStop() override { return false; }
  std::atomic<bool> Done{false};
  std::string Error;
};

// Runs a listing task of the account until it finished.
void RunListing(TImapConnectionCentreMailTask &Task, TImapCmdTask *T) {
  auto *Up = new TDoneUpdater;
  Up->IncUse();
  T->SetUpdater(Up);
  TProtocolCmdTask *R = T;
  if (!Task.AddRequest(R)) Fail("the listing was not queued");
  Task.GetOnline();
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(20);
  while (!Up->Done) {
    if (std::chrono::steady_clock::now() > until) Fail("the listing did not finish");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!Up->Error.empty()) Fail("the listing failed: " + Up->Error);
  Up->DecUse();
}

struct TCounts {
  int Records = 0, Local = 0;
};

TCounts CountLocal(TMailFolder *F) {
  TCounts c;
  TFolderSession MB(F, TSessionKind::Read);
  if (!MB) Fail("cannot read the local base");
  c.Records = MB->Count();
  for (std::int32_t i = 0; i < c.Records; ++i)
    if (!(MB->GetMsgFlags(i) & (mmflag::Remote | mmflag::RemoteTxtOnly | mmflag::RemoteHdrOnly))) ++c.Local;
  MB.End();
  return c;
}

struct TRow {
  const char *Name;
  double Seconds;
  double MB;
  long PeakKiB;
};

void PrintRow(const TRow &R) {
  std::printf("%-34s %9.2f s %9.2f MB/s %10.1f MB peak\n", R.Name, R.Seconds, R.Seconds > 0 ? R.MB / R.Seconds : 0.0,
              static_cast<double>(R.PeakKiB) / 1024.0);
}

}  // namespace

int main() {
  const int Count = std::getenv("PELLAM_IMAP_BENCH_COUNT") ? std::atoi(std::getenv("PELLAM_IMAP_BENCH_COUNT")) : bench::Size(10000, 200);
  if (Count < 1) Fail("PELLAM_IMAP_BENCH_COUNT must be positive");
  if (Spawn({"sh", "-c", "command -v mbsync >/dev/null"}) != 0) Fail("mbsync (isync) is not installed");
  if (Spawn({"python3", "-c", "import imaplib"}) != 0) Fail("python3 with imaplib is not installed");
  bench::TPrivateDovecot Server;
  std::string Why;
  if (!Server.Start("imapbench", {"slash"}, Why)) Fail(Why);
  const std::string Dir = Server.Dir();
  const int Port = Server.Port("PORT");
  if (!Port) Fail("no IMAP port");
  // The program's profile: one IMAP account as "tester"; its idle figure is
  // its peak memory in a check of the folder while it is still empty.
  bench::TProgramCheck Program;
  if (!Program.Place(Dir + "/program", Why) || !Program.SetUpToken(Why)) Fail(Why);
  if (!Program.Prepare({"--imap", "Work", std::to_string(Port), "secret"})) Fail("the accounts helper failed");
  const bench::TProgramRun Idle = Program.CheckAll();
  if (Idle.Exit != 0) Fail("the program's check of the empty folder failed: " + Idle.Output);
  const std::int64_t IdleBase = Program.AccountBytes("Work");
  std::int64_t Bytes = 0, Sent = 0;
  const double FillSecs = Seconds([&] { Bytes = FillMaildir(Server, Count, Sent); });
  // The server indexes the folder before anyone lists it, so no client pays for it.
  if (!Server.IndexInbox()) Fail("doveadm index");
  const double MB = static_cast<double>(Bytes) / 1e6;
  std::fprintf(stderr, "maildir: %d messages, %.1f MB written in %.2f s\n", Count, MB, FillSecs);

  // The program's side: one IMAP account with an empty local base.
  SetMainThread();
  SetStoreEncrypted(false);
  InstallUnixFolderStore();
  InitMsgActions();
  RegisterMsgActions();
  InstallModelHooks();
  const std::u16string Work = Utf8ToUtf16(Dir + "/work/");
  fs::create_directories(Dir + "/work");
  AccountFilesServices().WorkingDir = [Work] { return Work; };
  NetworkTaskServices().AddTaskToConnectionCentre = [](TMailConnectionCentreTask *) {};
  RegisterProtocolHandlerClass(ProtocolHandlerEntry<TBenchImapKind>(uptIMAP));
  auto *U = new TUser();
  U->AfterConstruction();
  U->SetName(u"Bench");
  U->SetProtocolType(uptIMAP);
  UsersList().push_back(U);
  {
    TAccountSettings a(*U);
    a.SetReceiveHost(u"127.0.0.1");
    a.SetPort_Imap(static_cast<std::uint16_t>(Port));
    a.SetTimeout(600);
    a.SetReceiveUser(u"tester");
    a.SetReceivePassword(u"secret");
    // The private Dovecot speaks without TLS on the loopback.
    a.Set_AllowCleartextLogon(true);
    a.SetImapMaxMultiPort(1);
    a.Set_ImapIgnoreFilters(true);
  }
  AccountFiles(*U).LoadFolders(false);
  TMailFolder *Inbox = FindDBImapFolder(*U, u"INBOX", u"INBOX", true, U->Folders);
  if (!Inbox) Fail("no local INBOX");
  auto *Task = static_cast<TImapConnectionCentreMailTask *>(U->GetOnlineTask());
  if (!Task) Fail("no online task");

  std::vector<TRow> rows;
  // (a) The first synchronisation, beside imaplib.
  const long before = OwnPeakKiB();
  const double First = Seconds([&] { RunListing(*Task, new TImapDownloadFolderContentsUserInterfaceRescan_Task(nullptr, Inbox)); });
  if (CountLocal(Inbox).Records != Count)
    Fail("the first synchronisation stored " + std::to_string(CountLocal(Inbox).Records) + " of " + std::to_string(Count));
  rows.push_back({"(a) first synchronisation", First, MB, OwnPeakKiB()});
  std::fprintf(stderr, "(a) %.2f s (peak %.1f MB, %.1f MB before)\n", First, static_cast<double>(OwnPeakKiB()) / 1024.0,
               static_cast<double>(before) / 1024.0);
  const std::string Py =
      "import imaplib,sys\n"
      "c=imaplib.IMAP4('127.0.0.1'," + std::to_string(Port) + ")\n"
      "c.login('tester','secret')\nc.select('INBOX')\n"
      "t,d=c.uid('FETCH','1:*','(UID RFC822.SIZE INTERNALDATE FLAGS ENVELOPE BODYSTRUCTURE)')\n"
      "n=sum(1 for x in d if isinstance(x,tuple) or (isinstance(x,bytes) and x!=b')'))\n"
      "c.logout()\nsys.exit(0 if t=='OK' and n>=" + std::to_string(Count) + " else 3)\n";
  long PyPeak = 0;
  const double PySecs = Seconds([&] {
    if (Spawn({"python3", "-c", Py}, nullptr, false, &PyPeak) != 0) Fail("imaplib's UID FETCH failed");
  });
  rows.push_back({"    imaplib UID FETCH", PySecs, MB, PyPeak});
  std::fprintf(stderr, "imaplib %.2f s\n", PySecs);

  // The session's first listing of old messages refreshes every flag; then
  // (c) a second synchronisation with nothing new.
  const double Refresh = Seconds([&] { RunListing(*Task, new TImapDownloadFolderContentsUserInterfaceRescan_Task(nullptr, Inbox)); });
  rows.push_back({"    flags refresh of the session", Refresh, MB, OwnPeakKiB()});
  std::fprintf(stderr, "flags refresh %.2f s\n", Refresh);
  const double Second = Seconds([&] { RunListing(*Task, new TImapDownloadFolderContentsUserInterfaceRescan_Task(nullptr, Inbox)); });
  if (CountLocal(Inbox).Records != Count) Fail("the second synchronisation changed the local base");
  rows.push_back({"(c) second synchronisation", Second, MB, OwnPeakKiB()});

  // (b) Every message downloaded, beside mbsync.
  // mbsync at its default, which syncs each message to the disk, and with
  // "FSync no", which syncs nothing (the program syncs once per batch, before
  // anything is deleted): each pulls the folder into a fresh Maildir.
  auto pullWithMbsync = [&](const char *Name, bool FSync, long &Peak) {
    const std::string near = Dir + "/" + Name;
    fs::create_directories(near);
    const std::string rc = Dir + "/" + Name + "rc";
    std::ofstream(rc) << (FSync ? "" : "FSync no\n") << "IMAPAccount bench\nHost 127.0.0.1\nPort " << Port
                      << "\nUser tester\nPass secret\nSSLType None\nAuthMechs LOGIN\n\n"
                         "IMAPStore remote\nAccount bench\n\n"
                         "MaildirStore local\nPath " << near << "/\nInbox " << near << "/INBOX\n\n"
                         "Channel pull\nFar :remote:\nNear :local:\nPatterns INBOX\nCreate Near\n"
                         "Sync Pull\nSyncState *\n";
    const double secs = Seconds([&] {
      if (Spawn({"mbsync", "-q", "-c", rc, "pull"}, nullptr, false, &Peak) != 0)
        Fail(std::string("mbsync failed (") + Name + ")");
    });
    if (CountFiles(near + "/INBOX") < Count) Fail(std::string("mbsync pulled too few messages (") + Name + ")");
    return secs;
  };
  long MbPeak = 0, MbNoSyncPeak = 0;
  const double MbSecs = pullWithMbsync("mbsync", true, MbPeak);
  const double MbNoSyncSecs = pullWithMbsync("mbsync-nosync", false, MbNoSyncPeak);
  // The content tasks of the download, as the program's start-up installs them.
  ImapSyncHooks().CreateFolderContentsContentTask = [](TAbstractMailAction *A, bool ForceFull, std::int64_t Size,
                                                       std::uint32_t UID, std::int32_t BaseIdx,
                                                       TMailFolder *F) -> TImapCmdTask * {
    if (ForceFull) return new TImapGetMessageContentAsFolderContentsFullTask(A, Size, UID, BaseIdx, F);
    return new TImapGetMessageContentAsFolderContentsHeadersAndTextTask(A, false, Size, UID, BaseIdx, F);
  };
  bool haveDownload = false;
  if (TImapCmdTask *probe = ImapSyncHooks().CreateFolderContentsContentTask(nullptr, true, 1, 1, 0, Inbox)) {
    haveDownload = true;
    probe->FinishAndRelease();
  }
  double Download = 0;
  if (haveDownload) {
    Inbox->SetInt(dwnv::Mode, 1);
    Inbox->SetInt(dwnv::Unread, 2);
    Inbox->SetInt(dwnv::Read, 2);
    Download = Seconds([&] {
      RunListing(*Task, new TImapDownloadFolderContentsTask(nullptr, Inbox));
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(30);
      while (CountLocal(Inbox).Local < Count) {
        if (std::chrono::steady_clock::now() > until) Fail("the download did not finish");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
    rows.push_back({"(b) download of every message", Download, MB, OwnPeakKiB()});
  }
  rows.push_back({"    mbsync pull into a Maildir", MbSecs, MB, MbPeak});
  rows.push_back({"    mbsync pull, FSync no", MbNoSyncSecs, MB, MbNoSyncPeak});
  // The program's own check, last.
  const bench::TProgramRun Check = Program.CheckAll();
  if (Check.Exit != 0) Fail("the program's check failed: " + Check.Output);
  const long Reported = bench::TProgramCheck::NewMessages(Check.Output, "Work");
  const std::int64_t Base = Program.AccountBytes("Work") - IdleBase;
  rows.push_back({"pellam /CHECKALL", Check.Seconds, MB, Check.PeakKiB});
  rows.push_back({"    its idle check", Idle.Seconds, 0, Idle.PeakKiB});

  std::printf("IMAP synchronisation of %d messages (%.1f MB; the Maildir written in %.2f s)\n", Count, MB, FillSecs);
  for (const TRow &r : rows) PrintRow(r);
  bench::Goal(First <= 1.5 * PySecs, "(a) within 1.5 times imaplib (%.2f)", First / PySecs);
  bench::Goal(Second < 1.0, "(c) a second synchronisation under one second (%.2f s)", Second);
  if (haveDownload) {
    bench::Goal(Download <= MbSecs, "(b) no slower than mbsync at its default (%.2f of its time)", Download / MbSecs);
    std::printf("(b) beside mbsync with FSync no: %.2f of its time\n", Download / MbNoSyncSecs);
  }
  bench::Goal(2 * Check.Seconds <= MbSecs, "the program's check at least twice mbsync's speed at its default (%.2f times it)",
              MbSecs / Check.Seconds);
  bench::Goal(Check.Seconds <= 3 * MbNoSyncSecs, "the program's check within three times mbsync's time with FSync no (%.2f times it)",
              Check.Seconds / MbNoSyncSecs);
  std::printf("pellam's peak %.1f MB during the fetch, %.1f MB idle\n", static_cast<double>(Check.PeakKiB) / 1024.0,
              static_cast<double>(Idle.PeakKiB) / 1024.0);
  bench::Goal(Check.PeakKiB - Idle.PeakKiB <= 50 * 1024, "the program's peak at most 50 MB above its idle figure (%.1f MB above)",
              static_cast<double>(Check.PeakKiB - Idle.PeakKiB) / 1024.0);
  bench::Goal(Reported == Count, "the check reports the true number of new messages (%ld of %d)", Reported, Count);
  bench::Goal(static_cast<double>(Base) <= 1.1 * static_cast<double>(Sent),
              "the account's base within 1.1 times the bytes fetched (%.3f: %.1f MB for %.1f MB)",
              static_cast<double>(Base) / static_cast<double>(Sent), static_cast<double>(Base) / 1e6,
              static_cast<double>(Sent) / 1e6);
  std::fflush(stdout);
  Task->Disconnect(mtdHarsh);
  U->OnlineTask.reset();
  Server.Stop();
  if (!haveDownload) Fail("(b) cannot run: no content download task is built in");
  return bench::ExitCode();
}
