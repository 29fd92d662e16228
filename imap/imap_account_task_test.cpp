#include "imap/imap_account_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "config/store_files.h"
#include "imap/imap_account_kind.h"
#include "imap/imap_thread_test_support.h"
#include "model/account.h"
#include "model/account_dialogs.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "model/imap_folders.h"
#include "model/model_services.h"
#include "model/message_record.h"
#include "imap/imap_folder_list.h"
#include "imap/imap_status_tasks.h"
#include "imap/imap_watcher.h"
#include "msgbase/unix_msg_base.h"
#include "net/tasks/base_cc_mail_task.h"
#include "tests/support/refusing_port.h"
#include "tests/support/saved_state.h"

namespace {

using namespace imap_test;
using Clock = std::chrono::steady_clock;

bool WaitUntil(const std::function<bool()> &Cond, int MaxMs = 20000) {
  auto until = Clock::now() + std::chrono::milliseconds(MaxMs);
  while (!Cond()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// What the test tasks did, shared by all of them (they are freed by the queue).
struct TRunLog {
  struct TEntry {
    std::string Name;
    const TImapThread *Thread;
    Clock::time_point Started, Finished;
    bool Done = false;
    int Resets = 0;
  };
  std::mutex Lock;
  std::map<std::string, TEntry> Tasks;
  TEntry Get(const std::string &N) {
    std::lock_guard<std::mutex> l(Lock);
    return Tasks[N];
  }
  int DoneCount() {
    std::lock_guard<std::mutex> l(Lock);
    int n = 0;
    for (auto &t : Tasks) n += t.second.Done;
    return n;
  }
};

// A folder task that leaves the selection to the test task below: it sends
// its own SELECT of a mailbox the test names.
class TRawSelectFolderTask : public TImapSelectFolderTask {
public:
  using TImapSelectFolderTask::TImapSelectFolderTask;
  void Start(TImapThread &AThread) override { TImapUpdaterTask::Start(AThread); }
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override {
    TImapUpdaterTask::CommandCompleted(N, Code, Info);
  }
  void ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) override { TImapUpdaterTask::ProcessResponse(Kind, R); }

protected:
  void FolderSelected(std::int32_t, TImapStdResponse, TImapTokenList *) override {}
};

// A test task: sends NOOP until it has held its connection for HoldMs (or
// selects its folder first), then finishes. Tasks of one join group absorb
// each other.
template <class Base>
class TTestTaskOf : public Base {
public:
  template <class... A>
  TTestTaskOf(std::shared_ptr<TRunLog> ALog, std::string AName, std::int32_t APriority, A &&...Args)
      : Base(std::forward<A>(Args)...), fLog(std::move(ALog)), fName(std::move(AName)), fPriority(APriority) {}
  const char *ClassName() const override { return "TTestTask"; }
  std::u16string Caption() override { return Utf8ToUtf16(fName); }
  std::int32_t Priority() override { return fPriority; }
  bool CanBeAbortedWithoutConsequences() override { return Abandon; }
  void GetAffectedFolders(std::vector<TMailFolder *> &F) override {
    Base::GetAffectedFolders(F);
    F.insert(F.end(), Folders.begin(), Folders.end());
  }
  TImapCmdTask *JoinWith(TImapQueueThread &, TImapCmdTask *ATask) override {
    auto *other = dynamic_cast<TTestTaskOf *>(ATask);
    if (JoinGroup.empty() || !other || other->JoinGroup != JoinGroup) return nullptr;
    this->ProtocolCmdTasksJoined(other);
    return this;
  }
  void Reset() override {
    std::lock_guard<std::mutex> l(fLog->Lock);
    ++fLog->Tasks[fName].Resets;
  }
  void Start(TImapThread &AThread) override {
    Base::Start(AThread);
    fStart = Clock::now();
    {
      std::lock_guard<std::mutex> l(fLog->Lock);
      auto &e = fLog->Tasks[fName];
      e.Name = fName;
      e.Thread = &AThread;
      e.Started = fStart;
    }
    if (!SelectName.empty())
      this->LastCmd = this->SendCommand(std::make_unique<TImapSelectRfcCommand>(SelectName));
    else
      this->LastCmd = this->SendCommand(std::make_unique<TImapRfcCommandSimple>(Command));
  }
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override {
    Base::CommandCompleted(N, Code, Info);
    if (N != this->LastCmd) return;
    if (!SelectName.empty() && Code == isrOK && SelectFolder) this->fThread->SetSelectedFolder(SelectFolder);
    if (Clock::now() - fStart < std::chrono::milliseconds(HoldMs)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      this->LastCmd = this->SendCommand(std::make_unique<TImapNoopRfcCommand>());
      return;
    }
    {
      std::lock_guard<std::mutex> l(fLog->Lock);
      auto &e = fLog->Tasks[fName];
      e.Finished = Clock::now();
      e.Done = true;
    }
    this->ImapCmdTaskFinished();
  }

  std::vector<TMailFolder *> Folders;
  std::string JoinGroup;
  std::string SelectName;  // SELECT this mailbox first
  TMailFolder *SelectFolder = nullptr;
  std::string Command = "NOOP";
  int HoldMs = 0;
  bool Abandon = true;

private:
  std::shared_ptr<TRunLog> fLog;
  std::string fName;
  std::int32_t fPriority;
  Clock::time_point fStart;
};
using TTestTask = TTestTaskOf<TImapCmdTask>;

class TTestSelectTask : public TTestTaskOf<TRawSelectFolderTask> {
public:
  TTestSelectTask(std::shared_ptr<TRunLog> ALog, std::string AName, TMailFolder *F, std::string AMailbox)
      : TTestTaskOf<TRawSelectFolderTask>(std::move(ALog), std::move(AName), 30, F) {
    SelectName = std::move(AMailbox);
    SelectFolder = F;
  }
};

// An account against a server on 127.0.0.1, its files in a temporary folder,
// with the protocol trace on (IMAP_<n>.log there).
class TTestAccount {
public:
  explicit TTestAccount(std::uint16_t Port, int AMaxConnections = 1, const std::string &APassword = "secret")
      : Dir("imapaccount"), fAddToCentre(NetworkTaskServices().AddTaskToConnectionCentre) {
    // The tests own their account tasks; the Connection Centre, which would
    // take them over and free them, is not part of what they look at.
    NetworkTaskServices().AddTaskToConnectionCentre = [](TMailConnectionCentreTask *) {};
    SetStoreEncrypted(false);
    TAccountSettings a(User);
    a.SetReceiveHost(u"127.0.0.1");
    a.SetPort_Imap(Port);
    a.SetTimeout(20);
    a.SetReceiveUser(u"tester");
    a.SetReceivePassword(Utf8ToUtf16(APassword));
    // The private Dovecot speaks without TLS on the loopback.
    a.Set_AllowCleartextLogon(true);
    a.SetImapMaxMultiPort(AMaxConnections);
    User.SetWStr(accv::Name, u"Work");
    User.SetDirRelative(Utf8ToUtf16(Dir.Path()));
    std::ofstream(Dir / "Protocol.INI") << "[IMAP]\r\nLogging=1\r\nLog Relative=" << (Dir / "IMAP.log") << "\r\n";
  }
  ~TTestAccount() {
    SetStoreEncrypted(true);
    NetworkTaskServices().AddTaskToConnectionCentre = fAddToCentre;
  }
  std::unique_ptr<TImapConnectionCentreMailTask> MakeTask() {
    auto t = std::make_unique<TImapConnectionCentreMailTask>(&User);
    t->NewConnectionGapMs = 1000;
    t->ConnectionTimes.IdleStart = 60000;  // no IDLE task comes from this queue
    return t;
  }
  std::string Trace(int N) { return ReadFileText(Dir / ("IMAP_" + std::to_string(N) + ".log")); }
  bool HasTrace(int N) { return std::filesystem::exists(Dir / ("IMAP_" + std::to_string(N) + ".log")); }

  TTempDir Dir;
  TUser User;

private:
  std::function<void(TMailConnectionCentreTask *)> fAddToCentre;
};

bool Add(TImapConnectionCentreMailTask &T, TImapCmdTask *Task) {
  TProtocolCmdTask *r = Task;
  return T.AddRequest(r);
}

std::vector<std::string> Names(const std::vector<TImapCmdTask *> &Q) {
  std::vector<std::string> n;
  for (TImapCmdTask *t : Q) n.push_back(Utf16ToUtf8(t->Caption()));
  return n;
}

// ---- The queue's order and accounting, without connections

TEST(ImapQueue, PriorityOrderJoinsAndCounting) {
  struct TAdd {
    const char *Name;
    int Priority;
    const char *Join;  // join group, "" for none
    bool Ignored;      // a background task, not counted
    int Folder = -1;   // the folder it works on, -1 for none
  };
  struct TCase {
    const char *What;
    std::vector<TAdd> Adds;
    std::vector<std::string> Order;
    int Counted;
  } cases[] = {
      {"equal priorities keep their order", {{"a", 5, "", false}, {"b", 5, "", false}, {"c", 5, "", false}},
       {"a", "b", "c"}, 3},
      {"a higher one overtakes lower ones only",
       {{"a", 5, "", false}, {"b", 9, "", false}, {"c", 9, "", false}, {"d", 1, "", false}, {"e", 7, "", false}},
       {"b", "c", "e", "a", "d"}, 5},
      {"a join leaves the length and the count as they were",
       {{"a", 5, "g", false}, {"b", 9, "", false}, {"c", 5, "g", false}}, {"b", "a"}, 2},
      {"background tasks are not counted", {{"a", 5, "", true}, {"b", 5, "", false}}, {"a", "b"}, 1},
      {"only a task of the same folders is asked to join",
       {{"a", 5, "g", false, 0}, {"b", 5, "g", false, 1}, {"c", 5, "g", false, 0}}, {"a", "b"}, 2},
  };
  TMailFolder folders[2];
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    TTestAccount acc(1);
    auto task = acc.MakeTask();
    std::vector<TImapCmdTask *> none;
    TImapQueueThread q(*task, none);
    auto log = std::make_shared<TRunLog>();
    for (const TAdd &a : c.Adds) {
      auto *t = new TTestTask(log, a.Name, a.Priority);
      t->JoinGroup = a.Join;
      t->fIgnoredWhenDisconnected = a.Ignored;
      if (a.Folder >= 0) t->Folders = {&folders[a.Folder]};
      q.AddTask(t);
    }
    EXPECT_EQ(Names(q.QueuedTasks()), c.Order);
    EXPECT_EQ(q.RunningTasksCount(), c.Counted);
  }
}

// Tasks queued in one call take the places they would take one by one, and
// join a task queued before, never one of their own call.
TEST(ImapQueue, TasksQueuedTogetherTakeTheirPlacesAndJoinOnlyEarlierOnes) {
  struct TAdd {
    const char *Name;
    int Priority;
    const char *Join;
  };
  struct TCase {
    const char *What;
    std::vector<TAdd> Before, Together;
    std::vector<std::string> Order;
    int Counted;
  } cases[] = {
      {"priorities as one by one", {{"a", 5, ""}, {"b", 9, ""}},
       {{"c", 5, ""}, {"d", 9, ""}, {"e", 1, ""}, {"f", 7, ""}}, {"b", "d", "f", "a", "c", "e"}, 6},
      {"an earlier task absorbs them", {{"a", 5, "g"}}, {{"c", 5, "g"}, {"d", 5, "g"}}, {"a"}, 1},
      {"they stay apart from each other", {}, {{"c", 5, "g"}, {"d", 5, "g"}}, {"c", "d"}, 2},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    TTestAccount acc(1);
    auto task = acc.MakeTask();
    std::vector<TImapCmdTask *> none;
    TImapQueueThread q(*task, none);
    auto log = std::make_shared<TRunLog>();
    auto make = [&](const TAdd &a) {
      auto *t = new TTestTask(log, a.Name, a.Priority);
      t->JoinGroup = a.Join;
      return t;
    };
    for (const TAdd &a : c.Before) q.AddTask(make(a));
    std::vector<TImapCmdTask *> together;
    for (const TAdd &a : c.Together) together.push_back(make(a));
    q.AddTasks(together);
    EXPECT_EQ(Names(q.QueuedTasks()), c.Order);
    EXPECT_EQ(q.RunningTasksCount(), c.Counted);
  }
}

TEST(ImapQueue, BackgroundTasksAreRefusedWhileAGracefulDisconnectIsPending) {
  TTestAccount acc(1);
  auto task = acc.MakeTask();
  std::vector<TImapCmdTask *> none;
  TImapQueueThread q(*task, none);
  auto log = std::make_shared<TRunLog>();
  q.DisconnectAfterAllFinished = true;
  auto *bg = new TTestTask(log, "background", 5);
  bg->fIgnoredWhenDisconnected = true;
  q.AddTask(bg);  // finished and released at once
  q.AddTask(new TTestTask(log, "counted", 5));
  EXPECT_EQ(Names(q.QueuedTasks()), std::vector<std::string>{"counted"});
}

TEST(ImapQueue, OfflineRequestsEnterInOrderWhenTheAccountGoesOnline) {
  TTestAccount acc(1);
  TAccountSettings(acc.User).SetReceiveHost(u"");  // the connection ends before touching the network
  // An IMAP folder without a message base gets one when the queue starts.
  TImapMailFolder inbox;
  acc.User.Folders = &inbox;
  auto task = acc.MakeTask();
  auto log = std::make_shared<TRunLog>();
  EXPECT_TRUE(Add(*task, new TTestTask(log, "low", 1)));
  EXPECT_TRUE(Add(*task, new TTestTask(log, "first", 5)));
  EXPECT_TRUE(Add(*task, new TTestTask(log, "second", 5)));
  EXPECT_EQ(task->PendingRequestCount(), 3u);
  EXPECT_EQ(task->QueueThread(), nullptr);
  // A request of another kind is refused and left to the caller.
  struct TOther : TProtocolCmdTask {} other;
  TProtocolCmdTask *r = &other;
  EXPECT_FALSE(task->AddRequest(r));
  EXPECT_EQ(r, &other);

  task->GetOnline();
  ASSERT_NE(task->QueueThread(), nullptr);
  EXPECT_EQ(task->PendingRequestCount(), 0u);
  EXPECT_EQ(Names(task->QueueThread()->QueuedTasks()), (std::vector<std::string>{"first", "second", "low"}));
  // No connection could be made: the account shows the error.
  EXPECT_TRUE(WaitUntil([&] { return task->QueueThread()->Ended(); }));
  EXPECT_EQ(task->State(), mtsError);
  EXPECT_NE(inbox.GetWStr(fldv::BaseFile), u"");
  task.reset();
  acc.User.Folders = nullptr;
}

TEST(ImapAccountTask, DisconnectAndColumnsWhileOffline) {
  TTestAccount acc(1);
  auto task = acc.MakeTask();
  EXPECT_EQ(task->GetParamW(0), u"Work - IMAP");
  EXPECT_EQ(task->GetParamW(5), u"");
  EXPECT_TRUE(task->IsIMAP());
  EXPECT_TRUE(task->CanBeDisconnectedHarshWithoutConsequences());
  EXPECT_TRUE(task->Disconnect(mtdHarsh));  // not online
  EXPECT_EQ(task->State(), mtsFinished);
}

// ---- Against Dovecot

class ImapAccountDovecot : public ::testing::Test {
protected:
  void SetUp() override {
    PELLAM_NEED_DOVECOT();
  }
  void TearDown() override {
    ResetAccountDialogServices();
    fPromptHooks.Restore();
  }
  // The login data request answered by Answer; the work a connection's
  // thread hands to the main thread runs on that thread in these tests.
  void AnswerLogin(std::function<bool(TMailLoginPrompt &)> Answer) {
    MailTaskPromptHooks().AskLogin = std::move(Answer);
    MailTaskPromptHooks().OnMainThread = [](std::function<void()> Work, bool) {
      Work();
      return true;
    };
  }
  void Start(const std::vector<std::string> &Profile = {}) {
    Dovecot = std::make_unique<TDovecotPeer>(Profile);
    ASSERT_NE(Dovecot->Port, 0);
  }
  void CreateMailboxes(int N) {
    for (int i = 1; i <= N; ++i)
      ASSERT_TRUE(Dovecot->Doveadm({"mailbox", "create", "-u", "tester", "INBOX.f" + std::to_string(i)}));
  }
  std::unique_ptr<TDovecotPeer> Dovecot;
  std::shared_ptr<TRunLog> Log = std::make_shared<TRunLog>();
  TMailFolder Folders[6];
  TSavedState<TMailTaskPromptHooks> fPromptHooks{MailTaskPromptHooks()};
};

TEST_F(ImapAccountDovecot, ThreeConnectionsAtMostOneASecondForSixIndependentTasks) {
  Start();
  TTestAccount acc(Dovecot->Port, 3);
  auto task = acc.MakeTask();
  for (int i = 0; i < 6; ++i) {
    auto *t = new TTestTask(Log, "t" + std::to_string(i), 20);
    t->Folders = {&Folders[i]};
    t->HoldMs = 1500;
    Add(*task, t);
  }
  const Clock::time_point online = Clock::now();
  task->GetOnline();
  ASSERT_TRUE(WaitUntil([&] { return Log->DoneCount() == 6; }, 30000));
  EXPECT_EQ(task->State(), mtsLogged);
  std::map<const TImapThread *, Clock::time_point> firstStart;
  for (int i = 0; i < 6; ++i) {
    const TRunLog::TEntry e = Log->Get("t" + std::to_string(i));
    auto it = firstStart.find(e.Thread);
    if (it == firstStart.end() || e.Started < it->second) firstStart[e.Thread] = e.Started;
  }
  EXPECT_EQ(firstStart.size(), 3u);
  // A connection's first task starts once it has logged on, and a slow first
  // logon can bring two first tasks close together; what the gap bounds is
  // each connection's opening, so the n-th connection (from 0) cannot have
  // started a task before n seconds after going online.
  std::vector<Clock::time_point> starts;
  for (auto &s : firstStart) starts.push_back(s.second);
  std::sort(starts.begin(), starts.end());
  for (std::size_t i = 1; i < starts.size(); ++i)
    EXPECT_GE(starts[i] - online, std::chrono::milliseconds(950 * static_cast<int>(i))) << i;
  EXPECT_GT(task->BytesTransferred(), 0);
  EXPECT_NE(task->GetParamW(5), u"");
  task.reset();
  for (int n = 1; n <= 3; ++n) EXPECT_TRUE(acc.HasTrace(n)) << n;
  EXPECT_FALSE(acc.HasTrace(4));
  EXPECT_EQ(acc.Trace(1).find("secret"), std::string::npos);
}

TEST_F(ImapAccountDovecot, AnEmptyPasswordIsAskedOnceAndReusedByTheNextConnection) {
  Start();
  TTestAccount acc(Dovecot->Port, 2, "");
  int asked = 0;
  TMailLoginPrompt shown;
  AnswerLogin([&](TMailLoginPrompt &P) {
    ++asked;
    shown = P;
    P.Password = u"secret";
    return true;
  });
  auto task = acc.MakeTask();
  // Two independent tasks left in the queue make the second connection.
  for (int i = 0; i < 3; ++i) {
    auto *t = new TTestTask(Log, "t" + std::to_string(i), 20);
    t->Folders = {&Folders[i]};
    t->HoldMs = 2000;
    Add(*task, t);
  }
  task->GetOnline();
  ASSERT_TRUE(WaitUntil([&] { return Log->DoneCount() == 3; }, 30000));
  EXPECT_NE(Log->Get("t0").Thread, Log->Get("t1").Thread);  // two connections logged on
  EXPECT_EQ(asked, 1);
  // The POP3 and SMTP tasks' prompt: the account's user name, and "Update
  // Account's data" offered, not ticked while no password is stored.
  EXPECT_EQ(shown.User, u"tester");
  EXPECT_TRUE(shown.ShowCheckBox);
  EXPECT_FALSE(shown.Checked);
  EXPECT_EQ(shown.CheckBoxText, u"Update &Account's data");
  // Not kept: the account still has no password.
  EXPECT_EQ(TAccountSettings(acc.User).GetReceivePassword(), u"");
}

// "Update Account's data": the corrected name and the password go into the
// account, the logon confirms them, and the next session asks nothing.
TEST_F(ImapAccountDovecot, AKeptLoginIsStoredConfirmedByTheLogonAndNotAskedAgain) {
  Start();
  TTestAccount acc(Dovecot->Port, 1, "");
  TAccountSettings settings(acc.User);
  settings.SetReceiveUser(u"tester-typo");
  settings.SetNewPassword(true);
  UsersList().push_back(&acc.User);
  struct TLeave {
    TUser *U;
    ~TLeave() { UsersList().erase(std::remove(UsersList().begin(), UsersList().end(), U), UsersList().end()); }
  } leave{&acc.User};
  int asked = 0;
  AnswerLogin([&](TMailLoginPrompt &P) {
    ++asked;
    EXPECT_EQ(P.User, u"tester-typo");
    P.User = u"tester";
    P.Password = u"secret";
    P.Checked = true;
    return true;
  });
  for (int session = 0; session < 2; ++session) {
    SCOPED_TRACE(session);
    auto task = acc.MakeTask();
    const std::string name = "s" + std::to_string(session);
    Add(*task, new TTestTask(Log, name, 20));
    task->GetOnline();
    ASSERT_TRUE(WaitUntil([&] { return Log->DoneCount() == session + 1; }, 30000));
    EXPECT_EQ(task->State(), mtsLogged);
    EXPECT_EQ(settings.GetReceiveUser(), u"tester");
    EXPECT_EQ(settings.GetReceivePassword(), u"secret");
    EXPECT_FALSE(settings.GetNewPassword()) << "the accepted logon confirms the kept password";
  }
  EXPECT_EQ(asked, 1);
}

TEST_F(ImapAccountDovecot, ACancelledPromptFailsTheLoginWithItsText) {
  Start();
  TTestAccount acc(Dovecot->Port, 1, "");
  AnswerLogin([](TMailLoginPrompt &) { return false; });
  auto task = acc.MakeTask();
  Add(*task, new TTestTask(Log, "t", 20));
  task->GetOnline();
  ASSERT_TRUE(WaitUntil([&] { return task->QueueThread()->Ended(); }));
  EXPECT_EQ(task->State(), mtsError);
  EXPECT_NE(acc.Trace(1).find("Login data was not provided by the user"), std::string::npos) << acc.Trace(1);
  EXPECT_EQ(Log->DoneCount(), 0);
}

TEST_F(ImapAccountDovecot, AWrongPasswordIsNotTriedAgain) {
  Start();
  TTestAccount acc(Dovecot->Port, 3, "wrong");
  auto task = acc.MakeTask();
  for (int i = 0; i < 3; ++i) {
    auto *t = new TTestTask(Log, "t" + std::to_string(i), 20);
    t->Folders = {&Folders[i]};
    Add(*task, t);
  }
  task->GetOnline();
  ASSERT_TRUE(WaitUntil([&] { return task->QueueThread()->Ended(); }));
  EXPECT_EQ(task->State(), mtsError);
  const std::string trace = acc.Trace(1);
  std::size_t logins = 0;
  for (std::size_t p = trace.find(" LOGIN \"tester\""); p != std::string::npos; p = trace.find(" LOGIN \"tester\"", p + 1))
    ++logins;
  EXPECT_EQ(logins, 1u) << trace;
  EXPECT_FALSE(acc.HasTrace(2));
  EXPECT_EQ(trace.find("wrong"), std::string::npos) << trace;
}

TEST_F(ImapAccountDovecot, ATaskWaitsForItsFolderOnABusyConnection) {
  Start();
  CreateMailboxes(1);
  TTestAccount acc(Dovecot->Port, 2);
  auto task = acc.MakeTask();
  auto *first = new TTestSelectTask(Log, "first", &Folders[0], "INBOX.f1");
  first->HoldMs = 1500;
  Add(*task, first);
  Add(*task, new TTestSelectTask(Log, "second", &Folders[0], "INBOX.f1"));
  task->GetOnline();
  ASSERT_TRUE(WaitUntil([&] { return Log->DoneCount() == 2; }, 30000));
  const TRunLog::TEntry a = Log->Get("first"), b = Log->Get("second");
  EXPECT_GE(b.Started, a.Finished);
  EXPECT_EQ(a.Thread, b.Thread);  // the connection where the folder is selected
}

TEST_F(ImapAccountDovecot, OneConnectionFreesItsSelectedFolderWithUnselectWhenItCan) {
  for (bool unselect : {true, false}) {
    SCOPED_TRACE(unselect ? "with UNSELECT" : "without UNSELECT");
    Start(unselect ? std::vector<std::string>{} : std::vector<std::string>{"basic"});
    CreateMailboxes(1);
    TTestAccount acc(Dovecot->Port, 1);
    auto task = acc.MakeTask();
    Add(*task, new TTestSelectTask(Log, "select", &Folders[0], "INBOX.f1"));
    auto *other = new TTestTask(Log, "other", 20);
    other->Folders = {&Folders[0]};
    other->Command = "CHECK";
    Add(*task, other);
    task->GetOnline();
    ASSERT_TRUE(WaitUntil([&] { return Log->DoneCount() == 2; }, 30000));
    task.reset();
    const std::string trace = acc.Trace(1);
    const std::size_t sel = trace.find(" SELECT "), uns = trace.find(" UNSELECT\r\n"), chk = trace.find(" CHECK\r\n");
    ASSERT_NE(sel, std::string::npos) << trace;
    ASSERT_NE(chk, std::string::npos) << trace;
    if (unselect) {
      ASSERT_NE(uns, std::string::npos) << trace;
      EXPECT_LT(sel, uns);
      EXPECT_LT(uns, chk);
    } else {
      EXPECT_EQ(uns, std::string::npos) << trace;
    }
    Log = std::make_shared<TRunLog>();
  }
}

TEST_F(ImapAccountDovecot, GracefulDisconnectWaitsForMeaningfulTasksHarshDoesNot) {
  Start();
  {
    TTestAccount acc(Dovecot->Port, 1);
    auto task = acc.MakeTask();
    auto *t = new TTestTask(Log, "meaningful", 20);
    t->Abandon = false;
    t->HoldMs = 1500;
    Add(*task, t);
    task->GetOnline();
    ASSERT_TRUE(WaitUntil([&] { return Log->Get("meaningful").Thread != nullptr; }));
    EXPECT_FALSE(task->CanBeDisconnectedHarshWithoutConsequences());
    EXPECT_FALSE(task->Disconnect(mtdGracefulWhenAllFinished));
    ASSERT_TRUE(WaitUntil([&] { return task->QueueThread()->Ended(); }));
    EXPECT_TRUE(Log->Get("meaningful").Done);
    EXPECT_EQ(task->State(), mtsFinished);
  }
  {
    TTestAccount acc(Dovecot->Port, 1);
    auto task = acc.MakeTask();
    auto *t = new TTestTask(Log, "long", 20);
    t->Abandon = false;
    t->HoldMs = 30000;
    Add(*task, t);
    task->GetOnline();
    ASSERT_TRUE(WaitUntil([&] { return Log->Get("long").Thread != nullptr; }));
    const auto before = Clock::now();
    EXPECT_FALSE(task->Disconnect(mtdHarsh));
    ASSERT_TRUE(WaitUntil([&] { return task->QueueThread()->Ended(); }, 5000));
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(3));
    EXPECT_FALSE(Log->Get("long").Done);
  }
}

TEST_F(ImapAccountDovecot, AutoDisconnectAfterZeroSecondsEndsWhenNoCountedTaskIsLeft) {
  Start();
  TTestAccount acc(Dovecot->Port, 1);
  TAccountSettings a(acc.User);
  a.Set_ImapAutodisconnect(true);
  a.SetImapDCTime(0);
  a.SetImapDCTimeType(0);
  auto task = acc.MakeTask();
  Add(*task, new TTestTask(Log, "only", 20));
  task->GetOnline();
  ASSERT_TRUE(WaitUntil([&] { return task->QueueThread()->Ended(); }));
  EXPECT_TRUE(Log->Get("only").Done);
  EXPECT_EQ(task->QueueThread()->RunningTasksCount(), 0);
  EXPECT_EQ(task->State(), mtsFinished);
}

// One connection cut by the server (its IMAP process ends) gives its task
// back: reset, queued again, and finished on a connection still there or a
// new one. (Cutting every connection of the account ends the queue instead.)
TEST_F(ImapAccountDovecot, ACutConnectionsTaskIsResetAndFinishedByAnotherConnection) {
  Start();
  TTestAccount acc(Dovecot->Port, 2);
  auto task = acc.MakeTask();
  for (int i = 0; i < 3; ++i) {
    auto *t = new TTestTask(Log, "t" + std::to_string(i), 20);
    t->Folders = {&Folders[i]};
    t->HoldMs = 3000;
    Add(*task, t);
  }
  task->GetOnline();
  ASSERT_TRUE(WaitUntil([&] { return Log->Get("t1").Thread != nullptr; }));
  // The IMAP processes serving the account: cut the first one.
  std::string out;
  ASSERT_TRUE(Dovecot->Doveadm({"who", "-1", "tester"}, &out)) << out;
  pid_t victim = 0;
  for (const std::string &line : peer_tool::SplitLines(out)) {
    std::istringstream f(line);
    std::string user, proto, pid;
    f >> user >> proto >> pid;
    if (user == "tester" && proto == "imap" && std::atoi(pid.c_str()) > 0) {
      victim = std::atoi(pid.c_str());
      break;
    }
  }
  ASSERT_GT(victim, 0) << out;
  ASSERT_EQ(kill(victim, SIGKILL), 0);
  const bool done = WaitUntil([&] { return Log->DoneCount() == 3; }, 30000);
  if (!done) task.reset();
  ASSERT_TRUE(done) << acc.Trace(1) << acc.Trace(2);
  int resets = 0;
  for (int i = 0; i < 3; ++i) resets += Log->Get("t" + std::to_string(i)).Resets;
  EXPECT_EQ(resets, 1);
  EXPECT_NE(task->State(), mtsError);
}

// What a request's updater heard: its errors and its end.
class TEndUpdater : public TTaskUpdater {
public:
  void PostError(TObject *, std::int32_t ACode, const std::u16string &AText) override {
    std::lock_guard<std::mutex> l(fLock);
    Codes.push_back(ACode);
    Texts.push_back(AText);
  }
  void TaskFinished(TObject *) override { Finished = true; }
  bool CheckStop() override { return false; }
  std::vector<std::u16string> ErrorTexts() {
    std::lock_guard<std::mutex> l(fLock);
    return Texts;
  }
  std::atomic<bool> Finished{false};
  std::vector<std::int32_t> Codes;

private:
  std::mutex fLock;
  std::vector<std::u16string> Texts;
};

// However the session fails, every request waiting in the queue ends with
// the failure's text, and one made after the end ends at once.
TEST(ImapAccountScripted, EveryQueuedRequestEndsWithTheErrorWhenTheConnectionFails) {
  const std::string login =
      "S * OK ready\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1 AUTH=PLAIN\nS $T OK done\n"
      "C \\d+ LOGIN .*\nS $T OK [CAPABILITY IMAP4rev1] Logged in\n";
  const struct {
    const char *Name;
    std::string Script;
    const char16_t *Text;  // a part of the error the requests get
  } cases[] = {
      {"STARTTLS offered and refused",
       "S * OK ready\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1 STARTTLS\nS $T OK done\nC \\d+ STARTTLS\n"
       "S $T NO not now\nHOLD\n",
       u"STARTTLS refused (not now)"},
      {"a response nested past every bound", login + "C \\d+ LIST .*\nS * LIST " + std::string(150, '(') + "\nHOLD\n",
       u"Server response nested too deeply"},
      {"a list left open at the end of its line",
       login + "C \\d+ LIST .*\nS * LIST (\\HasNoChildren \"/\" INBOX\nHOLD\n",
       u"Server response ends inside an unclosed list"},
      {"the server says BYE", login + "C \\d+ LIST .*\nS * BYE going down\nHOLD\n", u"going down"},
      {"the login is refused",
       "S * OK ready\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1\nS $T OK done\nC \\d+ LOGIN .*\n"
       "S $T NO [AUTHENTICATIONFAILED] Wrong password\nHOLD\n",
       u"Wrong password"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TScriptPeer peer(c.Script);
    ASSERT_NE(peer.Port, 0);
    TTestAccount acc(peer.Port);
    auto task = acc.MakeTask();
    std::vector<std::unique_ptr<TEndUpdater>> ups;
    for (int i = 0; i < 3; ++i) {
      auto *t = new TImapListFoldersTask(u"", i == 0 ? u"*" : u"f" + Utf8ToUtf16(std::to_string(i)));
      ups.push_back(std::make_unique<TEndUpdater>());
      ups.back()->IncUse();
      t->SetUpdater(ups.back().get());
      Add(*task, t);
    }
    task->GetOnline();
    for (auto &u : ups) {
      ASSERT_TRUE(WaitUntil([&] { return u->Finished.load(); }, 15000)) << acc.Trace(1);
      const std::vector<std::u16string> texts = u->ErrorTexts();
      ASSERT_EQ(texts.size(), 1u) << acc.Trace(1);
      EXPECT_NE(texts[0].find(c.Text), std::u16string::npos) << Utf16ToUtf8(texts[0]);
      EXPECT_EQ(u->Codes[0], TImapQueueThread::kErrSessionFailed);
    }
    EXPECT_EQ(task->State(), mtsError);
    // The account's task carries the answer for its report.
    EXPECT_NE(task->FirstErrorW.find(c.Text), std::u16string::npos) << Utf16ToUtf8(task->FirstErrorW);
    ASSERT_TRUE(WaitUntil([&] { return task->QueueThread()->Ended(); }));
    TEndUpdater late;
    late.IncUse();
    auto *t = new TImapListFoldersTask(u"", u"*");
    t->SetUpdater(&late);
    Add(*task, t);
    EXPECT_TRUE(late.Finished.load());
    EXPECT_EQ(late.ErrorTexts().size(), 1u);
    EXPECT_EQ(acc.Trace(1).find("secret"), std::string::npos);
    task.reset();
  }
}

// A certificate that does not hold for the account's host ends the session
// before any request ran, and every queued request hears why.
TEST_F(ImapAccountDovecot, ABadCertificateEndsEveryQueuedRequestWithAnError) {
  Start({"tls"});
  ASSERT_NE(Dovecot->ImapsPort, 0);
  TTrustedPeerCert trust(Dovecot->CertFile());
  ASSERT_TRUE(trust.Loaded());
  TTestAccount acc(Dovecot->Port);
  TAccountSettings a(acc.User);
  a.SetConnRece(2);
  a.SetPort_Imap_TLS(Dovecot->ImapsPort);  // the certificate names "localhost", the account 127.0.0.1
  auto task = acc.MakeTask();
  std::vector<std::unique_ptr<TEndUpdater>> ups;
  for (int i = 0; i < 2; ++i) {
    auto *t = new TImapListFoldersTask(u"", u"*");
    ups.push_back(std::make_unique<TEndUpdater>());
    ups.back()->IncUse();
    t->SetUpdater(ups.back().get());
    Add(*task, t);
  }
  task->GetOnline();
  for (auto &u : ups) {
    ASSERT_TRUE(WaitUntil([&] { return u->Finished.load(); }, 15000)) << acc.Trace(1);
    EXPECT_EQ(u->ErrorTexts().size(), 1u);
  }
  EXPECT_EQ(task->State(), mtsError);
}

// A local copy of a Dovecot folder: N messages saved on the server and the
// same UIDs in a local base of F, whose flags the tests read.
class TLocalCopy {
public:
  TLocalCopy(TDovecotPeer &ADovecot, TTestAccount &AAcc, TMailFolder *AF, const std::string &AMailbox, int N)
      : F(AF), fPrevName(MsgBaseFileNameOfFolder()), fBaseFile(Utf8ToUtf16(AAcc.Dir / "local.PLB")) {
    for (int i = 1; i <= N; ++i) {
      const std::string msg = "From: a@example.org\r\nSubject: m" + std::to_string(i) + "\r\n\r\nbody\r\n";
      EXPECT_TRUE(ADovecot.Doveadm({"save", "-u", "tester", "-m", AMailbox}, nullptr, msg));
    }
    MsgBaseFileNameOfFolder() = [this](TMailFolder *X) { return X == F ? fBaseFile : std::u16string(); };
    TUnixMsgBase MB(F);
    EXPECT_TRUE(MB.BeginWrite());
    for (int uid = 1; uid <= N; ++uid) {
      TMemoryStream S("Subject: local\r\n\r\nx\r\n");
      Idx.push_back(MB.StoreMsgExMemo(&S, std::to_string(uid), mmflag::Remote, 0, u""));
    }
    MB.EndWrite();
  }
  ~TLocalCopy() { MsgBaseFileNameOfFolder() = fPrevName; }
  std::uint32_t Flags(int Uid) {
    TUnixMsgBase MB(F);
    if (!MB.BeginRead()) return 0xFFFFFFFFu;
    const std::uint32_t f = MB.GetMsgFlags(Idx[static_cast<std::size_t>(Uid - 1)]);
    MB.EndRead();
    return f;
  }
  // Selects AMailbox, fetches its flags (which fills the sequence table)
  // and leaves the connection in IDLE.
  void SelectAndIdle(TImapConnectionCentreMailTask &T, std::shared_ptr<TRunLog> Log, const std::string &AMailbox) {
    T.ConnectionTimes.IdleStart = 200;
    Add(T, new TTestSelectTask(Log, "select", F, AMailbox));
    auto *fetch = new TTestTaskOf<TRawSelectFolderTask>(Log, "fetch", 20, F);
    fetch->Command = "UID FETCH 1:* (FLAGS)";
    Add(T, fetch);
    T.GetOnline();
  }
  TMailFolder *F;
  std::vector<std::int32_t> Idx;

private:
  std::function<std::u16string(TMailFolder *)> fPrevName;
  std::u16string fBaseFile;
};

// The watcher's road under IDLE: another client changes flags while the
// folder is selected and the change reaches the local base.
TEST_F(ImapAccountDovecot, AFlagAddedByAnotherClientDuringIdleOrNoopReachesTheLocalBase) {
  for (bool idle : {true, false}) {
    SCOPED_TRACE(idle ? "IDLE" : "NOOP");
    Start(idle ? std::vector<std::string>{} : std::vector<std::string>{"basic"});
    CreateMailboxes(1);
    TTestAccount acc(Dovecot->Port, 1);
    TLocalCopy local(*Dovecot, acc, &Folders[0], "INBOX.f1", 3);
    auto task = acc.MakeTask();
    task->ConnectionTimes.NoopOrLogout = 200;
    local.SelectAndIdle(*task, Log, "INBOX.f1");
    ASSERT_TRUE(WaitUntil([&] { return Log->DoneCount() == 2; }, 30000));
    const std::string keepAlive = idle ? " S: + " : " NOOP\r\n";
    ASSERT_TRUE(WaitUntil([&] { return acc.Trace(1).find(keepAlive) != std::string::npos; }, 10000)) << acc.Trace(1);
    ASSERT_TRUE(Dovecot->Doveadm({"flags", "add", "-u", "tester", "\\Flagged \\Seen", "mailbox", "INBOX.f1", "uid", "2"}));
    EXPECT_TRUE(WaitUntil([&] { return (local.Flags(2) & mmflag::Flagged) != 0; }, 10000)) << acc.Trace(1);
    EXPECT_EQ(local.Flags(2) & (mmflag::Flagged | mmflag::Read), mmflag::Flagged | mmflag::Read);
    EXPECT_EQ(local.Flags(1) & mmflag::Flagged, 0u);
    EXPECT_EQ(local.Flags(3) & mmflag::Flagged, 0u);
    ASSERT_TRUE(Dovecot->Doveadm({"flags", "remove", "-u", "tester", "\\Seen", "mailbox", "INBOX.f1", "uid", "2"}));
    EXPECT_TRUE(WaitUntil([&] { return (local.Flags(2) & mmflag::Read) == 0; }, 10000)) << acc.Trace(1);
    EXPECT_NE(local.Flags(2) & mmflag::Flagged, 0u);
    task.reset();
    Log = std::make_shared<TRunLog>();
  }
}

// Another client expunges message 5 of 10: that local record is marked gone
// and the later sequence numbers move down, so that a second expunge of
// number 5 takes what was number 6.
TEST_F(ImapAccountDovecot, AnExpungeByAnotherClientDuringIdleMarksTheRightRecordGone) {
  Start();
  CreateMailboxes(1);
  TTestAccount acc(Dovecot->Port, 1);
  TLocalCopy local(*Dovecot, acc, &Folders[0], "INBOX.f1", 10);
  auto task = acc.MakeTask();
  local.SelectAndIdle(*task, Log, "INBOX.f1");
  ASSERT_TRUE(WaitUntil([&] { return Log->DoneCount() == 2; }, 30000));
  ASSERT_TRUE(WaitUntil([&] { return acc.Trace(1).find(" S: + ") != std::string::npos; }, 10000)) << acc.Trace(1);
  ASSERT_TRUE(Dovecot->Doveadm({"expunge", "-u", "tester", "mailbox", "INBOX.f1", "uid", "5"}));
  EXPECT_TRUE(WaitUntil([&] { return (local.Flags(5) & kImapGoneMark) == kImapGoneMark; }, 10000)) << acc.Trace(1);
  ASSERT_TRUE(Dovecot->Doveadm({"expunge", "-u", "tester", "mailbox", "INBOX.f1", "uid", "6"}));
  EXPECT_TRUE(WaitUntil([&] { return (local.Flags(6) & kImapGoneMark) == kImapGoneMark; }, 10000)) << acc.Trace(1);
  for (int uid : {1, 4, 7, 10}) EXPECT_EQ(local.Flags(uid) & kImapGoneFlag, 0u) << uid;
  EXPECT_NE(acc.Trace(1).find(" S: * 5 EXPUNGE"), std::string::npos) << acc.Trace(1);
}

// A STATUS task for three folders, one of them selected on the connection
// that runs it (a server without UNSELECT keeps it selected there): two
// STATUS commands, a precise count asked for the selected one, and the
// STATUS values of the others as Dovecot counts them.
TEST_F(ImapAccountDovecot, AStatusTaskSkipsTheFolderSelectedOnItsConnection) {
  Start({"basic"});
  CreateMailboxes(3);
  for (int i = 1; i <= 3; ++i) {
    const std::string msg = "From: a@example.org\r\nSubject: s" + std::to_string(i) + "\r\n\r\nbody\r\n";
    ASSERT_TRUE(Dovecot->Doveadm({"save", "-u", "tester", "-m", "INBOX.f2"}, nullptr, msg));
  }
  ASSERT_TRUE(Dovecot->Doveadm({"flags", "add", "-u", "tester", "\\Seen", "mailbox", "INBOX.f2", "uid", "1"}));
  TTestAccount acc(Dovecot->Port, 1);
  // No timed refresh: its counts of every folder would select other folders first.
  acc.User.IsTestUser = true;
  TMailFolder root;
  acc.User.Folders = &root;
  std::vector<std::unique_ptr<TImapMailFolder>> own;
  TMailFolder *f[3];
  for (int i = 0; i < 3; ++i) {
    own.push_back(std::make_unique<TImapMailFolder>());
    f[i] = own.back().get();
    f[i]->AfterConstruction();
    f[i]->SetData(&acc.User, &root, u"f" + Utf8ToUtf16(std::to_string(i + 1)));
    f[i]->SetAStr(fldv::ImapName, "INBOX.f" + std::to_string(i + 1));
    root.AddSubFolder(f[i]);
  }
  auto *status = new TImapFoldersCounterStatusTaskNormal(nullptr, f[0]);
  for (int i = 1; i < 3; ++i) {
    auto *other = new TImapFoldersCounterStatusTaskNormal(nullptr, f[i]);
    ASSERT_TRUE(status->JoinFolders(*other, 5));
    other->FinishAndRelease();
  }
  std::vector<TMailFolder *> searched;
  status->RequestCounterSearch = [&](TMailFolder *F) { searched.push_back(F); };
  {
    auto task = acc.MakeTask();
    Add(*task, new TTestSelectTask(Log, "select", f[0], "INBOX.f1"));
    Add(*task, status);
    task->GetOnline();
    const std::string begin = "------ TImapFoldersCounterStatusTaskNormal started", finish = "------ TImapFoldersCounterStatusTaskNormal finished";
    ASSERT_TRUE(WaitUntil([&] { return acc.Trace(1).find(finish) != std::string::npos; }, 30000)) << acc.Trace(1);
    // The values are read while the account is online (its end clears them).
    // A folder never counted before is counted inside it next: the EXISTS
    // of that SELECT may already stand for the STATUS count.
    auto countKnown = [](TMailFolder *F, int N) {
      return F->GetBool(331) || (F->GetBool(339) && F->GetInt(338) == N);
    };
    EXPECT_EQ(f[1]->GetInt(330), 3);
    EXPECT_TRUE(countKnown(f[1], 3));
    EXPECT_EQ(f[1]->GetInt(334), 2);
    EXPECT_EQ(f[2]->GetInt(330), 0);
    EXPECT_TRUE(countKnown(f[2], 0));
    const std::string trace = acc.Trace(1);
    const std::string mine = trace.substr(trace.find(begin), trace.find(finish) - trace.find(begin));
    std::size_t statuses = 0;
    for (std::size_t p = mine.find(" C: "); p != std::string::npos; p = mine.find(" C: ", p + 1))
      if (mine.size() > p + 17 && mine.compare(p + 9, 8, " STATUS ") == 0) ++statuses;
    EXPECT_EQ(statuses, 2u) << mine;
    EXPECT_EQ(mine.find("STATUS \"INBOX.f1\""), std::string::npos) << mine;
  }
  EXPECT_EQ(searched, std::vector<TMailFolder *>{f[0]});
  std::string count;
  ASSERT_TRUE(Dovecot->Doveadm({"-f", "flow", "mailbox", "status", "-u", "tester", "messages unseen", "INBOX.f2"}, &count));
  EXPECT_NE(count.find("messages=3"), std::string::npos) << count;
  EXPECT_NE(count.find("unseen=2"), std::string::npos) << count;
  for (TMailFolder *F : f) root.DeleteSubFolder(F);
  acc.User.Folders = nullptr;
}

// The server names the INBOX in capitals in its STATUS answer, whatever case
// the folder was listed and asked in: the counts still reach that folder.
TEST(ImapAccountStatus, AStatusAnswerForTheInboxFindsItInAnyCase) {
  TScriptPeer peer(
      "S * OK ready\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1\nS $T OK done\n"
      "C \\d+ LOGIN \"tester\" \"secret\"\nS $T OK [CAPABILITY IMAP4rev1] Logged in\n"
      "C \\d+ STATUS \"inbox\" \\(MESSAGES UNSEEN RECENT UIDNEXT UIDVALIDITY\\)\n"
      "S * STATUS INBOX (MESSAGES 2 UNSEEN 1)\nS $T OK done\nHOLD\n");
  ASSERT_NE(peer.Port, 0);
  TTestAccount acc(peer.Port, 1);
  acc.User.IsTestUser = true;
  acc.User.SetBool(accv::ImapCheckSubscriptions, false);
  TMailFolder root;
  acc.User.Folders = &root;
  auto inbox = std::make_unique<TImapMailFolder>();
  inbox->AfterConstruction();
  inbox->SetData(&acc.User, &root, u"Inbox");
  inbox->SetAStr(fldv::ImapName, "inbox");
  root.AddSubFolder(inbox.get());
  auto *status = new TImapFoldersCounterStatusTaskNormal(nullptr, inbox.get());
  status->RequestCounterSearch = [](TMailFolder *) {};
  {
    auto task = acc.MakeTask();
    ASSERT_TRUE(Add(*task, status));
    task->GetOnline();
    const std::string finish = "------ TImapFoldersCounterStatusTaskNormal finished";
    ASSERT_TRUE(WaitUntil([&] { return acc.Trace(1).find(finish) != std::string::npos; }, 30000)) << acc.Trace(1);
    EXPECT_EQ(inbox->GetInt(330), 2);
    EXPECT_EQ(inbox->GetInt(334), 1);
  }
  root.DeleteSubFolder(inbox.get());
  acc.User.Folders = nullptr;
}

}  // namespace

namespace {

// The new-account wizard's IMAP test against the private Dovecot: the test
// account's session reports its stages to the account's updater and, with
// the right password, logs in and out again; a wrong password never reports
// the log-in, a port nobody listens on reports the failed connection.
TEST_F(ImapAccountDovecot, TheWizardsLoginTestReportsItsStagesAndLogsOut) {
  Start();
  AnswerLogin([](TMailLoginPrompt &) { return false; });
  const TRefusingPort closed;
  ASSERT_NE(closed.Port, 0);
  struct TCase {
    const char *Name, *Password;
    bool ClosedPort;
    std::int32_t Reported, NotReported;
  } cases[] = {{"right password", "secret", false, kImapTestAuthenticated, kImapTestConnectFailed},
               {"wrong password", "wrong", false, kImapTestCompletionStatus, kImapTestAuthenticated},
               {"closed port", "secret", true, kImapTestConnectFailed, kImapTestAuthenticated}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTestAccount acc(c.ClosedPort ? closed.Port : Dovecot->Port, 1, c.Password);
    acc.User.IsTestUser = true;
    TTestUpdater updater;
    acc.User.TestUpdater = &updater;
    // The session stays the caller's: the Connection Centre, which frees its
    // tasks, never gets it.
    int centreTasks = 0;
    NetworkTaskServices().AddTaskToConnectionCentre = [&](TMailConnectionCentreTask *) { ++centreTasks; };
    std::unique_ptr<TMailConnectionCentreTask> task = TImapAccountKind(&acc.User).CreateLoginProbe();
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(centreTasks, 0);
    EXPECT_TRUE(WaitUntil([&] { return updater.Has(c.Reported); }, 30000));
    EXPECT_FALSE(updater.Has(c.NotReported));
    if (!c.ClosedPort) {
      EXPECT_TRUE(updater.Has(kImapTestConnecting));
    }
    if (c.Reported == kImapTestAuthenticated) {
      EXPECT_TRUE(WaitUntil([&] { return acc.Trace(1).find("LOGOUT") != std::string::npos; }, 30000)) << acc.Trace(1);
      EXPECT_EQ(acc.Trace(1).find(" LSUB "), std::string::npos) << "no subscription check";
    }
    task->Disconnect(mtdHarsh);
    task.reset();
    acc.User.TestUpdater = nullptr;
  }
}

}  // namespace
