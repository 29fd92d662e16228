/*
 * Checks the IMAP folder lists in two settings: over a locally filled message base with no server,
 * and against a running Dovecot. In the first group a replaced CreateListRescanTask hook records
 * each rescan asked for, so folder and kind can be compared without a connection. The second group
 * sets up a folder store and the holder registry, attaches a viewer to the INBOX list and
 * synchronises. It then compares the UIDs in the list with those the server reports, and looks at
 * the additions the viewer was told of.
 */
#include "imap/imap_msglist_holders.h"

#include <gtest/gtest.h>

#include "filters/msgactions/msgactions_test_support.h"
#include "imap/imap_maint_tasks.h"
#include "model/account_settings.h"
#include "model/model_services.h"
#include "model/model_test_support.h"
#include "msgbase/base_index_api.h"
#include "msgbase/unix_msg_base.h"
#include "tests/support/saved_state.h"

namespace {

// fMaintHooks takes its copy while the fixture is constructed, before SetUp replaces the hook, so
// Restore brings back the earlier function.
class ImapMsgListHoldersTest : public MsgActionsBaseTest {
protected:
  // The tables the tests fill, given back as the program's units filled them.
  TSavedState<TImapMaintTaskHooks> fMaintHooks{ImapMaintTaskHooks()};
  // IMAP accounts get an online task that does nothing.
  TKindClassScope fKind{OnlineTaskKind(uptIMAP, [](TUser *U) {
    return std::unique_ptr<TMailConnectionCentreTask>(std::make_unique<TFakeTask>(U));
  })};
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    fUser = NewUser(u"imap");
    fUser->SetProtocolType(uptIMAP);
    TAccountSettings(*fUser).SetReceivePassword(u"secret");
    // The private Dovecot speaks without TLS on the loopback.
    TAccountSettings(*fUser).Set_AllowCleartextLogon(true);
    ImapMaintTaskHooks().CreateListRescanTask = [this](TMailFolder *F, bool Forced) -> TImapCmdTask * {
      Rescans.emplace_back(F, Forced);
      return nullptr;
    };
    fF = NewFolder(fUser, "imap");
  }
  void TearDown() override {
    // The hook captures this fixture, so it has to be taken out before the fixture goes away.
    fMaintHooks.Restore();
    MsgActionsBaseTest::TearDown();
  }
  TUser *fUser = nullptr;
  TMailFolder *fF = nullptr;
  std::vector<std::pair<TMailFolder *, bool>> Rescans;
};

TEST_F(ImapMsgListHoldersTest, TheAllMessagesListKeepsDeletedMessagesAndHidesGoneOnes) {
  Fill(fF, {1});
  Fill(fF, {2}, mmflag::Deleted);
  Fill(fF, {3}, mmflag::Deleted | kBaseFlagExpunged);
  struct Case {
    const char *Label;
    std::unique_ptr<TImapFolderMsgListHolder> Holder;
    std::vector<bool> OK;  // MessageOK of messages 1 to 3
    std::size_t Listed;  // the gone message is never loaded
  };
  // Both tasks load messages 1 and 2, so Listed is 2 in either row. The plain list drops message 2
  // through MessageOK, not by loading less.
  Case cases[] = {
      {"plain", std::make_unique<TImapFolderMsgListHolder>(fF), {true, false, false}, 2},
      {"all messages", std::make_unique<TImapFolderAllMsgListHolder>(fF), {true, true, false}, 2},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.Label);
    std::unique_ptr<TMsgListImapFolderTask> task;
    // Runs the task at once on this thread and then keeps it, because the records behind List()
    // are freed with the task.
    c.Holder->Execute = [&](std::unique_ptr<TMsgListImapFolderTask> T, bool) {
      T->MainAction();
      task = std::move(T);
    };
    c.Holder->Refresh(hrtStartup, false);
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(task->Terminated());
    EXPECT_EQ(task->List().size(), c.Listed);
    TUnixMsgBase MB(fF);
    ASSERT_TRUE(MB.BeginRead());
    for (std::int32_t i = 0; i < 3; ++i) {
      TMailMessage *M = MB.GetMsgHeader(i, fF);
      ASSERT_NE(M, nullptr);
      EXPECT_EQ(c.Holder->MessageOK(M), c.OK[static_cast<std::size_t>(i)]) << i;
      M->Free();
    }
    MB.EndRead();
    // ItsMe tells the two holders of one folder apart by ViewDeleted: the plain one answers to
    // false, the other to true.
    EXPECT_EQ(c.Holder->ItsMe(fF, false), std::string(c.Label) == "plain");
    EXPECT_EQ(c.Holder->ItsMe(fF, true), std::string(c.Label) != "plain");
  }
}

TEST_F(ImapMsgListHoldersTest, ARoutineRefreshAsksForAForcedRescanAndTheOthersForTheOrdinaryOne) {
  const std::pair<THolderRefreshType, bool> cases[] = {
      {hrtRoutine, true}, {hrtStartup, false}, {hrtMajorChange, false}, {hrtInvalidate, false}};
  for (auto [kind, forced] : cases) {
    SCOPED_TRACE(static_cast<int>(kind));
    Rescans.clear();
    // Execute is left empty, so the refresh takes the registry's path; waiting for completion puts
    // the hook's record in place before it is checked.
    TImapFolderMsgListHolder H(fF);
    H.Refresh(kind, true);
    ASSERT_EQ(Rescans.size(), 1u);
    EXPECT_EQ(Rescans[0].first, fF);
    EXPECT_EQ(Rescans[0].second, forced);
  }
  // An account that may not connect for a selected folder asks for nothing.
  fUser->SetInt(accv::ImapConnectMode, 3);
  Rescans.clear();
  // The same routine refresh gave one forced rescan in the loop above, so the empty record here
  // comes from the connect mode.
  TImapFolderMsgListHolder(fF).Refresh(hrtRoutine, true);
  EXPECT_TRUE(Rescans.empty());
}

}  // namespace

// ---- An IMAP folder shown in a list while the server's mailbox is synchronised

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "imap/imap_folder_test_support.h"
#include "imap/imap_sync.h"
#include "msglist/holders/holder_registry.h"
#include "msgbase/unix_folder_store.h"
#include "platform/message_loop.h"

namespace {

using namespace imap_folder_test;

// Keeps the base indexes it is given, as a list model would.
class TRowsViewer : public IMsgListViewer {
public:
  // Stores one entry per call, the size of the batch, so the number of notifications can be
  // checked as well as the number of messages.
  void MLVMessagesAdded(TMsgListHolder *, const TMsgList &L, bool) override {
    Additions.push_back(static_cast<int>(L.size()));
  }
  void MLVMessagesDeleted(TMsgListHolder *, T64HashTable &) override {}
  void MLVMessagesChanged(TMsgListHolder *, T64HashTable &) override {}
  void MLVMessagesReplaced(TMsgListHolder *, T64HashTable &) override {}
  void MLVInvalidateMsg(TMsgListHolder *, TMailFolder *, std::int32_t) override {}
  void MLVRefill(TMsgListHolder *) override { ++Refills; }
  void MLVClear(TMsgListHolder *) override {}
  void MLVInvalidate() override {}
  void MLVHolderDestroyed(TMsgListHolder *) override {}
  std::vector<int> Additions;
  int Refills = 0;
};

class ImapListDovecot : public ImapFolderListDovecot {
protected:
  void SetUp() override {
    ImapFolderListDovecot::SetUp();
    // Swapping in nullptr yields the current store, which is put back at once; a store is
    // installed only when there was none.
    TFolderStore *store = SetFolderStore(nullptr);
    SetFolderStore(store);
    if (!store) {
      InstallUnixFolderStore();
      fStoreInstalled = true;
    }
    RegisterMsgListHolder(HolderClassOf<TImapFolderMsgListHolder>(), HolderClassOf<TImapFolderAllMsgListHolder>());
    CreateMLHolders();
  }
  // Undoes SetUp in reverse order, and removes the folder store only if this fixture installed it.
  void TearDown() override {
    FreeMLHolders();
    ImapFolderListDovecot::TearDown();
    if (fStoreInstalled) RemoveUnixFolderStore();
  }
  void StartServer() {
    Start({"slash"});
    UseProgramOnlineTasks();
    Inbox = MakeInbox();
    ASSERT_NE(Inbox, nullptr);
    GoOnline();
  }
  // A new session, which selects the INBOX afresh.
  void GoOnline() {
    // The old task is dropped first, so that GetOnlineTask has to supply a new one.
    User->OnlineTask.reset();
    Task = static_cast<TImapConnectionCentreMailTask *>(User->GetOnlineTask());
    ASSERT_NE(Task, nullptr);
  }
  static std::string Text(int I) {
    const std::string n = std::to_string(I);
    return "From: s" + n + "@example.org\nTo: t@example.org\nSubject: Note " + n + "\nMessage-ID: <n" + n +
           "@example.org>\n\nBody " + n + "\n";
  }
  // The user's rescan of the INBOX, run to its end.
  void Sync() {
    RunToEnd(*Task, new TImapDownloadFolderContentsUserInterfaceRescan_Task(nullptr, Inbox));
    // A fatal assertion inside RunToEnd leaves only that function, so it is checked for here
    // before a wait of up to 20 seconds.
    if (HasFatalFailure()) return;
    // What the connection posted reaches the lists.
    EXPECT_TRUE(DispatchingWait(
        [&] {
          // Flushed on each poll, since additions may still be pending as a batch. The wait ends
          // when no posted message and no list task is left.
          MLHolders->FlushPendingAdd();
          return MessageQueueLength() == 0 && MLHolders->RunningTaskCount() == 0;
        },
        20000));
  }
  std::set<std::uint32_t> ServerUIDs() {
    std::set<std::uint32_t> r;
    std::string out;
    EXPECT_TRUE(Dovecot->Doveadm({"fetch", "-u", "tester", "uid", "mailbox", "INBOX", "all"}, &out));
    // Takes the number after the five characters of the prefix: "uid: 12" gives 12. Other output
    // lines are passed over.
    for (const std::string &l : peer_tool::SplitLines(out))
      if (l.rfind("uid: ", 0) == 0) r.insert(static_cast<std::uint32_t>(std::stoul(l.substr(5))));
    return r;
  }
  static std::set<std::uint32_t> ListedUIDs(TMsgListHolder *H) {
    std::set<std::uint32_t> r;
    H->ForEachMessage([&](TMsgListHolder *, TMailMessage *M, bool &) { r.insert(M->ServerDwordUID()); });
    return r;
  }
  bool Save(int I) { return Dovecot->Doveadm({"save", "-u", "tester"}, nullptr, Text(I)); }

  TMailFolder *Inbox = nullptr;
  TImapConnectionCentreMailTask *Task = nullptr;

private:
  bool fStoreInstalled = false;
};

TEST_F(ImapListDovecot, AShownInboxListsTheServersUidsAndANewMessageArrivesAsOneAddition) {
  StartServer();
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(Save(i));
  TMsgListHolder *H = MLHolders->GetFolderHolder(Inbox, false, true);
  ASSERT_NE(dynamic_cast<TImapFolderMsgListHolder *>(H), nullptr);
  TRowsViewer V;
  H->RegisterViewer(&V);
  // The first fill has to be over before the sync starts, so that the two do not overlap.
  ASSERT_TRUE(DispatchingWait([&] { return V.Refills > 0; }, 10000));

  Sync();
  EXPECT_EQ(ServerUIDs().size(), 5u);
  EXPECT_EQ(ListedUIDs(H), ServerUIDs());

  // Forgets the batches of the first five messages; what is recorded from here on belongs to
  // message 6.
  V.Additions.clear();
  ASSERT_TRUE(Save(6));
  GoOnline();
  Sync();
  // One call with one message: the five known messages were not announced again when the INBOX was
  // selected afresh.
  EXPECT_EQ(V.Additions, std::vector<int>{1});
  EXPECT_EQ(ListedUIDs(H), ServerUIDs());
  EXPECT_EQ(ListedUIDs(H).size(), 6u);
  // The viewer lives on this stack frame and the holder outlives it, so the holder must let go of
  // it first.
  H->UnregisterViewer(&V);
}

}  // namespace
