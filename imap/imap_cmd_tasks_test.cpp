#include "imap/imap_cmd_tasks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "config/store_files.h"
#include "foundation/messages.h"
#include "imap/imap_account_task.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "platform/message_loop.h"
#include "imap/imap_thread_test_support.h"

namespace {

class TUpdater : public TTaskUpdater {
public:
  void TaskStarted(TObject *) override { ++Started; }
  void TaskFinished(TObject *) override { ++Finished; }
  void PostError(TObject *, std::int32_t ACode, const std::u16string &) override { Error = ACode; }
  int Started = 0, Finished = 0, Error = 0;
};

class TNamedTask : public TImapUpdaterTask {
public:
  explicit TNamedTask(std::u16string ACaption, std::int32_t APriority = 10, TAbstractMailAction *A = nullptr)
      : TImapUpdaterTask(A), fCaption(std::move(ACaption)), fPriority(APriority) {}
  std::u16string Caption() override { return fCaption; }
  std::int32_t Priority() override { return fPriority; }
  bool CanBeAbortedWithoutConsequences() override { return true; }

private:
  std::u16string fCaption;
  std::int32_t fPriority;
};

class TWaitingAction : public TAbstractMailAction {};

TEST(ImapCmdTaskData, UseCountsStatusAndModifiedFlag) {
  auto *d = new TImapCmdTaskData(u"Log in");
  EXPECT_TRUE(d->Modified());
  EXPECT_FALSE(d->Modified());  // reading clears it
  d->IncUse();
  EXPECT_THROW(d->Destroy(), Exception);  // a holder remains: nothing freed
  d->SetStatusStr(u"Working");
  EXPECT_EQ(d->StatusCode(), -1);
  EXPECT_TRUE(d->Modified());
  d->SetStatus(3);
  EXPECT_EQ(d->StatusStr(), u"");
  EXPECT_EQ(ImapCmdTaskStatusText(3, u""), GetLngString(3389));
  EXPECT_EQ(ImapCmdTaskStatusText(-1, u"Working"), u"Working");
  EXPECT_EQ(ImapCmdTaskStatusText(TImapCmdTaskData::kFinished, u""), GetLngString(3382));
  d->IncUse();
  d->DecUse();
  EXPECT_EQ(d->UseCount(), 1);
  d->DecUse();  // the last use frees it
  auto *e = new TImapCmdTaskData(u"x");
  EXPECT_THROW(e->DecUse(), Exception);  // below 0: refused, still alive
  EXPECT_EQ(e->UseCount(), 0);
  e->Destroy();
}

TEST(ImapCmdTask, WithoutAConnectionACommandFinishesTheTask) {
  auto *u = new TUpdater;
  u->IncUse();
  auto *t = new TNamedTask(u"Name");
  t->SetUpdater(u);
  EXPECT_EQ(t->xData()->TaskName(), u"Name");
  EXPECT_EQ(t->SendCommand(std::make_unique<TImapNoopRfcCommand>()), -1);
  EXPECT_EQ(u->Finished, 1);
  EXPECT_EQ(t->xData()->StatusCode(), TImapCmdTaskData::kFinished);
  EXPECT_THROW(t->CmdTaskExitFromIdle(), Exception);
  EXPECT_THROW(t->FinishWithError(7, u"failed"), EImapCmdFinish);
  EXPECT_EQ(u->Error, 7);
  t->fBasePriority = 5;
  EXPECT_EQ(t->FinalPriority(), 15);
  // The progress record outlives the task while the monitor holds it.
  TImapCmdTaskData *d = t->xData();
  d->IncUse();
  t->FinishAndRelease();
  EXPECT_EQ(u->UseCount(), 1);  // the task let go of its updater
  EXPECT_EQ(d->TaskName(), u"Name");
  d->DecUse();
  u->DecUse();
}

TEST(ImapCmdTask, AReleasedTaskLivesOnWhileAnActionWaitsForIt) {
  const std::size_t before = LiveProtocolCmdTaskCount();
  auto *action = new TWaitingAction;
  auto *t = new TNamedTask(u"Held", 10, action);
  EXPECT_EQ(action->CmdTasks().size(), 1u);
  t->FinishAndRelease();  // the connection lets go
  EXPECT_EQ(LiveProtocolCmdTaskCount(), before + 1);
  EXPECT_TRUE(t->IsCmdFinished());
  EXPECT_TRUE(action->Terminated());
  action->Destroy();  // the last action frees the task
  EXPECT_EQ(LiveProtocolCmdTaskCount(), before);
}

// A monitor window asks for the queue: the records of the queued tasks come
// in queue order with their priorities, each with a use the receiver drops.
TEST(ImapQueueSnapshot, TheMonitorGetsTheQueuedRecordsAndReleasesThem) {
  TTempDir dir("imapsnap");
  // A server that keeps the connection waiting for its greeting.
  imap_test::TScriptPeer peer("SLEEP 5\n");
  ASSERT_NE(peer.Port, 0);
  SetStoreEncrypted(false);
  TUser u;
  TAccountSettings a(u);
  a.SetReceiveHost(u"127.0.0.1");
  a.SetPort_Imap(peer.Port);
  u.SetDirRelative(Utf8ToUtf16(dir.Path()));
  TImapConnectionCentreMailTask task(&u);
  for (auto [name, prio] : {std::pair{u"low", 3}, std::pair{u"high", 9}}) {
    TProtocolCmdTask *r = new TNamedTask(name, prio);
    task.AddRequest(r);
  }
  std::vector<std::pair<std::u16string, std::int32_t>> running, queued;
  bool got = false;
  HWND w = AllocateMessageTarget([&](TWindowMessage &M) -> LRESULT {
    if (M.Msg != WM_IMAP_TASK_DATA) return 0;
    auto [r, q] = TakeImapTaskDataLists(M);
    for (TImapCmdTaskData *d : r->Items) running.push_back({d->TaskName(), d->Priority()});
    for (TImapCmdTaskData *d : q->Items) queued.push_back({d->TaskName(), d->Priority()});
    ReleaseCmdTaskDataList(r);
    ReleaseCmdTaskDataList(q);
    got = true;
    return 0;
  });
  task.GetOnline();
  task.GetTaskData(w);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!got && std::chrono::steady_clock::now() < until) {
    ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  DeallocateMessageTarget(w);
  SetStoreEncrypted(true);
  ASSERT_TRUE(got);
  // The connection's own logon may already show as running while it waits
  // for the greeting; none of the queued tasks runs.
  EXPECT_LE(running.size(), 1u);
  for (const auto &[name, prio] : running) EXPECT_TRUE(name != u"low" && name != u"high") << Utf16ToUtf8(name);
  EXPECT_EQ(queued, (std::vector<std::pair<std::u16string, std::int32_t>>{{u"high", 9}, {u"low", 3}}));
  for (TImapCmdTask *t : task.QueueThread()->QueuedTasks()) EXPECT_EQ(t->xData()->UseCount(), 1);
}

}  // namespace

// A snapshot's lists travel as the message's object: a receiver takes them,
// and a message that is never delivered (its target gone before the queue is
// drained, as when the program ends) gives its records' uses back.
TEST(ImapQueueSnapshot, AnUndeliveredSnapshotGivesItsRecordsBack) {
  auto *d = new TImapCmdTaskData(u"Idle");
  d->IncUse();  // the task's own use
  auto post = [d](HWND W) {
    auto lists = std::make_unique<TImapTaskDataLists>();
    lists->Running = std::make_unique<TImapCmdTaskDataList>();
    lists->Queued = std::make_unique<TImapCmdTaskDataList>();
    d->IncUse();
    lists->Queued->Items.push_back(d);
    const auto w = reinterpret_cast<WPARAM>(lists->Running.get());
    const auto l = reinterpret_cast<LPARAM>(lists->Queued.get());
    return PostMessageEx(W, WM_IMAP_TASK_DATA, w, l, std::move(lists));
  };

  HWND gone = AllocateMessageTarget([](TWindowMessage &) -> LRESULT { return 0; });
  ASSERT_EQ(post(gone), TPostResult::Posted);
  EXPECT_EQ(d->UseCount(), 2);
  DeallocateMessageTarget(gone);
  EXPECT_EQ(d->UseCount(), 1);

  int taken = 0;
  HWND w = AllocateMessageTarget([&taken](TWindowMessage &M) -> LRESULT {
    auto [r, q] = TakeImapTaskDataLists(M);
    taken = static_cast<int>(q->Items.size());
    ReleaseCmdTaskDataList(r);
    ReleaseCmdTaskDataList(q);
    return 0;
  });
  ASSERT_EQ(post(w), TPostResult::Posted);
  ProcessMessages();
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(d->UseCount(), 1);
  DeallocateMessageTarget(w);
  d->DecUse();
}
