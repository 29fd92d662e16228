/*
 * Tests how counter tasks merge in a TImapQueueThread and which priority the merged task has. The
 * tasks are built without a mail action and added one at a time; the tests then read back the
 * folders and priorities of what is left in the queue.
 */
#include "imap/imap_status_tasks.h"

#include <gtest/gtest.h>

#include "imap/imap_account_task.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/model_services.h"

namespace {

// Supplies a user and eight named folders, which the tests pick by index.
class ImapStatusTasksTest : public ::testing::Test {
protected:
  void SetUp() override {
    fAddToCentre = NetworkTaskServices().AddTaskToConnectionCentre;
    // Replaced by a no-op for the length of a test, so that nothing is passed on to the connection
    // centre; TearDown puts the saved function back.
    NetworkTaskServices().AddTaskToConnectionCentre = [](TMailConnectionCentreTask *) {};
    fUser.AfterConstruction();
    const char *names[] = {"Work", "INBOX", "Lists", "Sent", "Drafts", "Archive", "Trash"};
    for (int i = 0; i < 7; ++i) fFolders[i].SetAStr(fldv::ImapName, names[i]);
    // Differs from folder 1 in letter case alone, to show that the INBOX is recognised in any
    // case.
    fFolders[7].SetAStr(fldv::ImapName, "inbox");
  }
  void TearDown() override { NetworkTaskServices().AddTaskToConnectionCentre = fAddToCentre; }
  std::vector<std::string> FoldersOf(TImapFoldersCounterStatusTask *T) {
    std::vector<std::string> r;
    for (TMailFolder *F : T->Folders()) r.push_back(F->GetAStr(fldv::ImapName));
    return r;
  }
  TUser fUser;
  TMailFolder fFolders[8];
  std::function<void(TMailConnectionCentreTask *)> fAddToCentre;
};

TEST_F(ImapStatusTasksTest, RequestsMergeUpToTheConnectionCountAndTheInboxRunsFirst) {
  struct TCase {
    const char *What;
    std::int32_t MaxFolders;  // the queue's folders per scan (below 1: none known yet)
    // Indexes into fFolders, in the order in which the tasks are added.
    std::vector<int> Requests;
    std::vector<std::vector<std::string>> Queued;
    std::vector<std::int32_t> Priorities;
  } cases[] = {
      {"two folders merge into one task", 2, {0, 2}, {{"Work", "Lists"}}, {10}},
      {"a full task takes no more", 2, {0, 2, 3}, {{"Work", "Lists"}, {"Sent"}}, {10, 10}},
      {"a folder already queued is absorbed", 3, {0, 2, 0}, {{"Work", "Lists"}}, {10}},
      {"five when no connection is known", 0, {0, 2, 3, 4, 5, 6}, {{"Work", "Lists", "Sent", "Drafts", "Archive"}, {"Trash"}},
       {10, 10}},
      {"the inbox lifts a merged task", 3, {0, 1}, {{"Work", "INBOX"}}, {39}},
      {"the inbox in any case", 3, {7}, {{"inbox"}}, {39}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    TImapConnectionCentreMailTask task(&fUser);
    std::vector<TImapCmdTask *> none;
    // Each case gets a queue of its own, so no task of an earlier case can take part in a merge.
    TImapQueueThread q(task, none);
    q.fMaxFoldersPerScan = c.MaxFolders;
    for (int f : c.Requests) {
      auto *t = new TImapFoldersCounterStatusTaskNormal(nullptr, &fFolders[f]);
      // Read before queueing, while the task still holds its single folder. This also stores the
      // priority, so the INBOX case passes only if the merge resets it: Work gives 10 first, then
      // 39 with INBOX.
      EXPECT_EQ(t->Priority(), f == 1 || f == 7 ? 39 : 10);
      q.AddTask(t);
    }
    std::vector<std::vector<std::string>> queued;
    std::vector<std::int32_t> prio;
    // The queue is read afresh instead of keeping the pointers, because an absorbed task is no
    // longer in it.
    for (TImapCmdTask *t : q.QueuedTasks()) {
      auto *s = dynamic_cast<TImapFoldersCounterStatusTask *>(t);
      ASSERT_NE(s, nullptr);
      queued.push_back(FoldersOf(s));
      prio.push_back(s->Priority());
    }
    EXPECT_EQ(queued, c.Queued);
    EXPECT_EQ(prio, c.Priorities);
  }
}

TEST_F(ImapStatusTasksTest, CounterTasksOfEveryKindMergeAndKeepTheirOwnPriority) {
  TImapConnectionCentreMailTask task(&fUser);
  std::vector<TImapCmdTask *> none;
  TImapQueueThread q(task, none);
  q.fMaxFoldersPerScan = 5;
  auto *bg = new TImapFoldersCounterStatusTaskBackground(nullptr, &fFolders[0]);
  EXPECT_TRUE(bg->fIgnoredWhenDisconnected);
  q.AddTask(bg);
  q.AddTask(new TImapFoldersCounterStatusTaskAfterCopy(nullptr, &fFolders[2]));
  auto queued = q.QueuedTasks();
  ASSERT_EQ(queued.size(), 1u);
  // The background task was waiting first and takes over Lists, so its 6 remains and not the 7 of
  // the task after a copy.
  EXPECT_EQ(queued[0]->Priority(), 6);
  EXPECT_EQ(FoldersOf(static_cast<TImapFoldersCounterStatusTask *>(queued[0])), (std::vector<std::string>{"Work", "Lists"}));
}

}  // namespace
