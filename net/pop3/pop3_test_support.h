#pragma once
// Peers and a fixture for the POP3 tests: Dovecot of tests/peers/dovecot.sh
// with its POP3 listeners, the scripted line server of tests/peers for
// servers that misbehave on purpose, an account whose Inbox is a real
// message base in a temporary folder, and a task window that records what a
// session reports.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "filters/engine/text_conditions.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "filters/rules/filter_runs.h"
#include "filters/rules/filter_test_support.h"
#include "filters/rules/filter_sets.h"
#include "filters/rules/filter_storage.h"
#include "filters/rules/making_actions.h"
#include "filters/rules/message_filters.h"
#include "foundation/text_utils.h"
#include "model/account_filters.h"
#include "foundation/files_paths.h"
#include "foundation/log_events.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/model_startup.h"
#include "filters/engine/pop_store_hooks.h"
#include "net/pop3/pop3_session.h"
#include "net/pop3/pop3_store_thread.h"
#include "tests/support/saved_state.h"
#include "net/tasks/base_cc_mail_task.h"
#include "platform/message_loop.h"
#include "tests/support/folder_store_env.h"
#include "tests/support/peer_server.h"
#include "tests/support/peer_tool.h"
#include "tests/support/port_peer.h"
#include "tests/support/taken_events.h"
#include "tests/support/temp_dir.h"

extern char **environ;

namespace pop3_test {

// The text with each LF as CR LF, as a server stores and sends a message.
inline std::string WithCrLf(const std::string &S) {
  std::string R;
  for (char C : S) {
    if (C == '\n') R += '\r';
    R += C;
  }
  return R;
}

// A server of tests/peers run as a process that prints "PORT=<port>" first:
// the scripted line server (tests/peers/imap_script_peer.py) playing one
// session from a script, or another peer script with its arguments.
class TScriptPeer {
public:
  explicit TScriptPeer(const std::string &Script) : fDir("pop3script") {
    const std::string path = fDir / "script";
    std::ofstream(path, std::ios::binary) << Script;
    Spawn({"python3", std::string(PELLAM_SOURCE_DIR) + "/tests/peers/imap_script_peer.py", path});
  }
  TScriptPeer(const std::string &PeerScript, const std::vector<std::string> &Args) : fDir("pop3peer") {
    std::vector<std::string> All = {"python3", std::string(PELLAM_SOURCE_DIR) + "/tests/peers/" + PeerScript};
    All.insert(All.end(), Args.begin(), Args.end());
    Spawn(All);
  }
  // 0 when the script ran to its end.
  int Wait() { return fPeer.Wait(); }
  std::uint16_t Port = 0;

private:
  void Spawn(std::vector<std::string> args) {
    fPeer.Start(std::move(args));
    Port = fPeer.Port;
  }
  TTempDir fDir;
  TPortPeerProcess fPeer;
};

// Dovecot with POP3 (plain with STLS, and POP3 over TLS); "apop" turns on
// the APOP and CRAM-MD5 mechanisms. A server that does not start throws
// EPeerStart with the script's reason.
class TDovecotPeer {
public:
  explicit TDovecotPeer(const std::vector<std::string> &AOptions = {"pop3", "apop"})
      : fServer(std::make_unique<TPeerServer>("dovecot.sh", AOptions)),
        Pop3Port(fServer->PortOf("POP3_PORT")),
        Pop3sPort(fServer->PortOf("POP3S_PORT")) {}
  std::string CertFile() const { return fServer->File("rsa.crt"); }
  // The Maildir of the test user.
  std::string Maildir() const { return fServer->File("mail/tester/Maildir"); }
  // Delivers a message (LF line ends) into the test user's INBOX: doveadm's exit code.
  int Save(const std::string &Msg) const {
    int Code = -1;
    peer_tool::RunTool({fServer->Script(), "doveadm", fServer->Dir(), "save", "-u", "tester"}, Msg, &Code);
    return Code;
  }
  // doveadm's count of the test user's INBOX ("messages=N").
  std::string InboxStatus() const {
    std::string out;
    fServer->Run("doveadm", {"-f", "flow", "mailbox", "status", "-u", "tester", "messages", "INBOX"}, &out);
    return out;
  }

private:
  std::unique_ptr<TPeerServer> fServer;

public:
  std::uint16_t Pop3Port = 0, Pop3sPort = 0;
};

// A store hook class for tests: Before is what its hooks do with each
// message, Applies whether the class applies to an account (every account
// when unset), Freed is called as each hook is freed. Id tells classes of
// equal priority apart.
template <int Id, int P = 0>
class TTestStoreHook : public TPOPStoreHook {
public:
  using TPOPStoreHook::TPOPStoreHook;
  ~TTestStoreHook() override {
    if (Freed) Freed(Id);
  }
  static int Priority() { return P; }
  static bool CanCreate(TUser *U, TObject *S) {
    return dynamic_cast<TStoreThread *>(S) && (!Applies || Applies(U));
  }
  void BeforeFiltering(TUser *U, TPOPQueueMessage &Q, bool &DeleteMsg) override {
    if (Before) Before(U, Q, DeleteMsg);
  }
  static inline std::function<void(TUser *, TPOPQueueMessage &, bool &)> Before;
  static inline std::function<bool(TUser *)> Applies;
  static inline std::function<void(int)> Freed;
};

// Registers the hook classes for one test (in the order given, or else in
// the order of the list); afterwards the registry is empty and the classes'
// functions are unset again.
template <class... THook>
struct TRegisteredHooks {
  TRegisteredHooks() { (RegisterPOPStoreHook(POPStoreHookClass<THook>()), ...); }
  explicit TRegisteredHooks(const std::vector<CPOPStoreHook> &Order) {
    for (const CPOPStoreHook &C : Order) RegisterPOPStoreHook(C);
  }
  ~TRegisteredHooks() {
    ClearPOPStoreHooksForTest();
    ((THook::Before = nullptr, THook::Applies = nullptr, THook::Freed = nullptr), ...);
  }
  TRegisteredHooks(const TRegisteredHooks &) = delete;
  TRegisteredHooks &operator=(const TRegisteredHooks &) = delete;
};

#define PELLAM_NEED_DOVECOT_POP3() PELLAM_NEED_SERVER("dovecot-pop3d", "dovecot", "/usr/lib/dovecot/pop3")

// What a session posted to its task window.
struct TWindowLog {
  std::vector<std::u16string> Status;
  TPOPTaskInfoRecord Last;
  bool Ended = false;
  LPARAM Received = -1;
  std::vector<LPARAM> Logins;
  int PasswordRequests = 0;
  // The answer to a password request: the password, or empty to cancel.
  std::u16string Answer;
};

class Pop3Test : public MsgActionsBaseTest {
protected:
  // The account files' services the tests point at their folder, given
  // back as the model filled them.
  TSavedState<TAccountFilesServices> fAccountFilesServices{AccountFilesServices()};
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    SetMainThread();
    fWnd = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      switch (M.Msg) {
        case WM_POP_TASK_INFO:
          if (auto *I = dynamic_cast<TPOPTaskInfo *>(M.Object.get())) {
            if (I->Flags.Has(ptfStatus)) Log.Status.push_back(I->StatusW);
            for (int K = 0; K < 8; ++K)
              if (I->Flags.Has(static_cast<TPOPTaskInfoFlag>(K))) Log.Last.Field(K) = I->R.Field(K);
          }
          break;
        case WM_POP_SESSION_ENDED:
          Log.Ended = true;
          Log.Received = M.LParam;
          break;
        case WM_POP_LOGIN_OUTCOME: Log.Logins.push_back(M.LParam); break;
        case WM_POP_ASK_PASSWORD:
          ++Log.PasswordRequests;
          if (auto *S = dynamic_cast<TSharedRequest<TPOPSentString> *>(M.Object.get())) {
            S->Request->S = Log.Answer;
            S->Request->S2 = u"tester";
            S->Request->E.SetEvent();
          }
          break;
        default:
          if (OnOtherMessage) return OnOtherMessage(M);
          break;
      }
      return 0;
    });
    fEvents = RegisterEventWatcher(nullptr, nullptr, 0, TEventHandle(), 0, 0, 0);
    fOldSlice = PopStoreWaitSliceMs();
    fOldForceTop = PopForceTop();
    U = NewUser(u"Pop");
    const std::u16string Home = Utf8ToUtf16(fDir + "home/");
    U->SetDirRelative(Home);
    ForceDirectoriesLogged(Home);
    // The account's files (its read and delete lists) live in the test's folder.
    AccountFilesServices().DirExpanded = [Home](TUser &) { return Home; };
    Inbox = NewTreeFolder(U, u"Inbox");
    U->Inbox = Inbox;
    TAccountSettings A(*U);
    A.SetReceiveHost(u"127.0.0.1");
    A.SetReceiveUser(u"tester");
    A.SetReceivePassword(u"secret");
    A.SetTimeout(10);
    AccountFiles(*U).ReadMsgs.Clear();
    AccountFiles(*U).DelMsgs.Clear();
  }
  void TearDown() override {
    PopStoreWaitSliceMs() = fOldSlice;
    PopForceTop() = fOldForceTop;
    TakeEvents();
    UnregisterEventWatcher(fEvents.get());
    fEvents.reset();
    DeallocateMessageTarget(fWnd);
    ProcessMessages();
    // The account's files object is kept by the account's address until the
    // accounts are freed: free this one that way, so that the next test's
    // account does not find its lists.
    for (auto &P : fUsers)
      if (P.get() == U) P.release();
    UsersList().push_back(U);
    FreeAllUsers();
    fAccountFilesServices.Restore();
    MsgActionsBaseTest::TearDown();
  }
  void UsePort(std::uint16_t Port, int ConnRece = 0) {
    TAccountSettings A(*U);
    A.SetConnRece(ConnRece);
    if (ConnRece == 2)
      A.SetPort_Pop_TLS(Port);
    else
      A.SetPort_Pop(Port);
  }
  // Runs one session to its end (or 30 seconds) and answers the thread;
  // Task (of the account U) is the session's task when given.
  std::unique_ptr<TPopThread> Run(const std::function<void(TPopThread &)> &Prepare = {},
                                  TMailConnectionCentreTask *Task = nullptr) {
    Log = TWindowLog{Log.Status, {}, false, -1, {}, 0, Log.Answer};
    auto T = std::make_unique<TPopThread>(U, fWnd, 0, false, false, Task, u"");
    T->KeepSentCommands = true;
    if (Prepare) Prepare(*T);
    T->Start();
    const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Log.Ended && std::chrono::steady_clock::now() < Until) {
      ProcessMessages();
      WaitForMessages(20);
    }
    T->WaitFor();
    ProcessMessages();
    return T;
  }
  using TEntry = TTakenEvent;
  std::vector<TEntry> TakeEvents() {
    TakeEventsInto(*fEvents, fEntries);
    return fEntries;
  }
  bool HasEvent(int Id, const std::string &Part = "") {
    for (const auto &e : TakeEvents())
      if (e.Id == Id) {
        if (e.Text.find(Part) != std::string::npos) return true;
        for (const auto &a : e.Args)
          if (a.find(Part) != std::string::npos) return true;
      }
    return false;
  }
  // The arguments of the first event Id (empty when none).
  std::vector<std::string> EventArgs(int Id) {
    for (const auto &e : TakeEvents())
      if (e.Id == Id) return e.Args;
    return {};
  }
  std::string EventDump() {
    std::string s;
    for (const auto &e : TakeEvents()) {
      s += std::to_string(e.Id) + ": " + e.Text;
      for (const auto &a : e.Args) s += " [" + a + "]";
      s += "\n";
    }
    return s;
  }

  // Messages of the task window that the log above does not take.
  std::function<LRESULT(TWindowMessage &)> OnOtherMessage;
  TUser *U = nullptr;
  TMailFolder *Inbox = nullptr;
  HWND fWnd = 0;
  TWindowLog Log;
  std::unique_ptr<TEventWatcher> fEvents;
  std::vector<TEntry> fEntries;
  std::function<std::uint32_t()> fOldSlice;
  std::function<bool()> fOldForceTop;
};

}  // namespace pop3_test
