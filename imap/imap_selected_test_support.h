#pragma once
// The fixture of the tests of tasks that work in one selected folder: a
// connection of its own with a recording queue, an account whose queue runs
// the tasks, a local base of given records, Dovecot with doveadm as the
// other client, and a record of the main-window messages.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/store_files.h"
#include "imap/imap_account_task.h"
#include "imap/imap_folder_responses.h"
#include "imap/imap_login.h"
#include "imap/imap_thread_test_support.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "model/imap_folders.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "msgbase/unix_msg_base.h"

namespace imap_selected_test {

using namespace imap_test;
using Clock = std::chrono::steady_clock;

inline bool WaitUntil(const std::function<bool()> &Cond, int MaxMs = 20000) {
  auto until = Clock::now() + std::chrono::milliseconds(MaxMs);
  while (!Cond()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline bool Has(const std::string &Text, const std::string &Part) { return Text.find(Part) != std::string::npos; }

inline std::size_t Occurrences(const std::string &Text, const std::string &Part) {
  std::size_t n = 0;
  for (std::size_t p = Text.find(Part); p != std::string::npos; p = Text.find(Part, p + 1)) ++n;
  return n;
}

class TLoginHost : public IImapLoginHost {
public:
  bool TaskRequestLoginData(std::string &UserName, std::string &Password) override {
    UserName = "tester";
    Password = "secret";
    return true;
  }
  void LoginSucceeded() override {}
  void SetFatalErrorLogged() override {}
};


// The connection's queue: untagged answers about the selected folder reach
// its watcher and counters as the account's queue hands them on, asking
// for nothing more.
class TFolderQueue : public TTestQueue {
public:
  void FolderResponse(TImapThread &AThread, TImapStdResponse AKind, TImapTokenList &AResponse) override {
    if (AKind == isrStatus) return;
    void *folder = AThread.SelectingFolder();
    if (!folder) folder = AThread.SelectedFolder();
    ApplyConnectionFolderResponse(&AThread, static_cast<TMailFolder *>(folder), AKind, AResponse,
                                  TImapFolderRequests());
  }
  void ThreadEnded(TImapThread &AThread) override { ReleaseConnectionWatcher(&AThread); }
};

// Files of the message base and the trace are written unencrypted while one lives.
struct TPlainStore {
  TPlainStore() {
    if (Depth()++ == 0) SetStoreEncrypted(false);
  }
  ~TPlainStore() {
    if (--Depth() == 0) SetStoreEncrypted(true);
  }
  static int &Depth() {
    static int d = 0;
    return d;
  }
};

// One connection logged in with the login task, its tasks handed over one
// by one; the trace goes to IMAP_1.log of a temporary folder.
class TConnection {
public:
  explicit TConnection(std::uint16_t Port) : Dir("imapselect") {
    TAccountSettings a(User);
    a.SetReceiveUser(u"tester");
    // The private Dovecot speaks without TLS on the loopback.
    a.Set_AllowCleartextLogon(true);
    User.SetWStr(accv::Name, u"Work");
    Queue.MakeLogin = [this] { return std::make_unique<TImapLoginTask>(Host); };
    TImapConnectionSettings s;
    s.Server = "127.0.0.1";
    s.Port = Port;
    s.Timeout = 20;
    s.AccountName = u"Work";
    s.Account = &User;
    s.TraceFile = Utf8ToUtf16(Dir / "IMAP_1.log");
    TImapWaitTimes w;
    w.IdleStart = 600000;  // no IDLE and no NOOP between the tasks
    w.NoopOrLogout = 600000;
    Thread = std::make_unique<TImapThread>(Queue, s, w);
    Thread->Start();
  }
  ~TConnection() {
    Thread->Terminate();
    Thread->WaitForEnd();
    Thread.reset();
  }
  // Hands the task over once the connection is free and waits until it
  // finished (false when the connection ended first or time ran out).
  bool Run(TImapCmdTask *ATask, int MaxMs = 20000) {
    if (!WaitUntil([&] { return Thread->Terminated() || (Thread->Authenticated() && Thread->CanTakeTask()); }, MaxMs) ||
        Thread->Terminated()) {
      ATask->FinishAndRelease();
      return false;
    }
    const int before = Queue.Finished;
    {
      std::lock_guard<std::recursive_mutex> l(Queue.TaskCS());
      Thread->AssignCmdTask(std::unique_ptr<IImapThreadTask>(ATask));
    }
    return WaitUntil([&] { return Queue.Finished > before || Thread->Terminated(); }, MaxMs) && Queue.Finished > before;
  }
  std::string Trace() { return ReadFileText(Dir / "IMAP_1.log"); }

  TPlainStore Plain;
  TTempDir Dir;
  TUser User;
  TLoginHost Host;
  TFolderQueue Queue;
  std::unique_ptr<TImapThread> Thread;
};

// Records the main-window messages about folders while it lives.
class TPostedMessages {
public:
  TPostedMessages() {
    MainWindowServices().PostToMainWindow = [this](std::uint32_t Msg, std::uintptr_t, std::uintptr_t L) {
      std::lock_guard<std::mutex> l(fLock);
      fPosted.emplace_back(Msg, L);
    };
  }
  ~TPostedMessages() { MainWindowServices().PostToMainWindow = TMainWindowServices().PostToMainWindow; }
  int Count(std::uint32_t Msg, TMailFolder *F) {
    std::lock_guard<std::mutex> l(fLock);
    int n = 0;
    for (auto &[m, p] : fPosted) n += m == Msg && p == reinterpret_cast<std::uintptr_t>(F);
    return n;
  }

private:
  std::mutex fLock;
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> fPosted;
};

// An IMAP folder of no account tree, known to the server as AName.
inline std::unique_ptr<TImapMailFolder> ServerFolder(const std::string &AName, const std::u16string &ALocal = u"box") {
  auto F = std::make_unique<TImapMailFolder>();
  F->AfterConstruction();
  F->SetData(nullptr, nullptr, ALocal);
  F->SetAStr(fldv::ImapName, AName);
  return F;
}

inline const char *const kPreauth = "S * PREAUTH ready\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1\nS $T OK done\n";

class TSelectedDovecotTest : public ::testing::Test {
protected:
  void SetUp() override { PELLAM_NEED_DOVECOT(); }
  TPlainStore Plain;
  void Start(const std::vector<std::string> &Profile = {}) {
    Dovecot = std::make_unique<TDovecotPeer>(Profile);
    ASSERT_NE(Dovecot->Port, 0);
  }
  bool Doveadm(std::vector<std::string> Args, std::string *Out = nullptr, const std::string &In = {}) {
    // The user goes after the command's words ("mailbox create", "flags add", "save").
    const bool twoWords = Args[0] == "mailbox" || Args[0] == "flags";
    Args.insert(Args.begin() + (twoWords ? 2 : 1), {"-u", "tester"});
    return Dovecot->Doveadm(Args, Out, In);
  }
  bool Save(const std::string &Mailbox, int N) {
    for (int i = 1; i <= N; ++i)
      if (!Doveadm({"save", "-m", Mailbox}, nullptr,
                   "From: a@example.org\r\nSubject: m" + std::to_string(i) + "\r\n\r\nbody " + std::to_string(i) +
                       "\r\n"))
        return false;
    return true;
  }
  // The number of messages doveadm finds in Mailbox with the search keys.
  int SearchCount(const std::string &Mailbox, std::vector<std::string> Keys) {
    std::vector<std::string> a = {"search", "mailbox", Mailbox};
    a.insert(a.end(), Keys.begin(), Keys.end());
    std::string out;
    if (!Doveadm(a, &out)) return -1;
    int n = 0;
    for (const std::string &l : peer_tool::SplitLines(out)) n += !l.empty();
    return n;
  }
  std::unique_ptr<TDovecotPeer> Dovecot;
};

// A local base of F in the folder Dir, with records of the given server
// UIDs and local flags, in this order.
class TLocalBase {
public:
  TLocalBase(TMailFolder *AF, const std::string &ADir, const std::vector<std::pair<std::uint32_t, std::uint32_t>> &AUids)
      : F(AF), fPrevName(MsgBaseFileNameOfFolder()),
        fBaseFile(Utf8ToUtf16(ADir + "/" + AF->GetImapNameEncodedA() + ".PLB")) {
    auto prev = fPrevName;
    MsgBaseFileNameOfFolder() = [this, prev](TMailFolder *X) {
      return X == F ? fBaseFile : (prev ? prev(X) : std::u16string());
    };
    TUnixMsgBase MB(F);
    EXPECT_TRUE(MB.BeginWrite());
    for (auto [uid, flags] : AUids) {
      TMemoryStream S("Subject: local\r\n\r\nx\r\n");
      Idx.push_back(MB.StoreMsgExMemo(&S, std::to_string(uid), mmflag::Remote | flags, 0, u""));
    }
    MB.EndWrite();
  }
  ~TLocalBase() { MsgBaseFileNameOfFolder() = fPrevName; }
  // Flags of the I-th record stored.
  std::uint32_t Flags(std::size_t I) {
    TUnixMsgBase MB(F);
    if (!MB.BeginRead()) return 0xFFFFFFFFu;
    const std::uint32_t f = MB.GetMsgFlags(Idx[I]);
    MB.EndRead();
    return f;
  }
  TMailFolder *F;
  std::vector<std::int32_t> Idx;

private:
  std::function<std::u16string(TMailFolder *)> fPrevName;
  std::u16string fBaseFile;
};

// An account against Dovecot with its folders under one root, the trace on.
class TQueueAccount {
public:
  explicit TQueueAccount(std::uint16_t Port) : Dir("imapqueue"), fAddToCentre(NetworkTaskServices().AddTaskToConnectionCentre) {
    NetworkTaskServices().AddTaskToConnectionCentre = [](TMailConnectionCentreTask *) {};
    TAccountSettings a(User);
    a.SetReceiveHost(u"127.0.0.1");
    a.SetPort_Imap(Port);
    a.SetTimeout(20);
    a.SetReceiveUser(u"tester");
    a.SetReceivePassword(u"secret");
    // The private Dovecot speaks without TLS on the loopback.
    a.Set_AllowCleartextLogon(true);
    a.SetImapMaxMultiPort(1);
    User.SetWStr(accv::Name, u"Work");
    User.SetDirRelative(Utf8ToUtf16(Dir.Path()));
    User.Folders = &Root;
    std::ofstream(Dir / "Protocol.INI") << "[IMAP]\r\nLogging=1\r\nLog Relative=" << (Dir / "IMAP.log") << "\r\n";
  }
  ~TQueueAccount() {
    for (auto &F : Own) Root.DeleteSubFolder(F.get());
    User.Folders = nullptr;
    User.Inbox = nullptr;
    NetworkTaskServices().AddTaskToConnectionCentre = fAddToCentre;
  }
  TMailFolder *AddFolder(const std::string &AImapName, const std::u16string &ALocal) {
    Own.push_back(std::make_unique<TImapMailFolder>());
    TMailFolder *F = Own.back().get();
    F->AfterConstruction();
    F->SetData(&User, &Root, ALocal);
    F->SetAStr(fldv::ImapName, AImapName);
    Root.AddSubFolder(F);
    return F;
  }
  std::unique_ptr<TImapConnectionCentreMailTask> MakeTask(std::uint32_t AIdleStart = 60000) {
    auto t = std::make_unique<TImapConnectionCentreMailTask>(&User);
    t->ConnectionTimes.IdleStart = AIdleStart;
    return t;
  }
  std::string Trace() { return ReadFileText(Dir / "IMAP_1.log"); }

  TPlainStore Plain;
  TTempDir Dir;
  TUser User;
  TMailFolder Root;
  std::vector<std::unique_ptr<TImapMailFolder>> Own;

private:
  std::function<void(TMailConnectionCentreTask *)> fAddToCentre;
};

inline bool Add(TImapConnectionCentreMailTask &T, TImapCmdTask *Task) {
  TProtocolCmdTask *r = Task;
  return T.AddRequest(r);
}

}  // namespace imap_selected_test
