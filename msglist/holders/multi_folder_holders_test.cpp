/*
 * Takes the address-history holder through whole scans: messages go into real folder stores, the
 * scan runs as a task, and the tests pump messages until its results reach the holder. Whoever
 * gets a shared record gives that use back, since a holder registers its own. Two tests run the
 * scanner directly on a local holder, so its end state can be read without waiting. The fixture's
 * history object logs when an address is marked as being scanned and unmarked.
 */
#include "msglist/holders/multi_folder_holders.h"

#include <gtest/gtest.h>

#include <mutex>

#include "model/account.h"
#include "model/message_helpers.h"
#include "model/model_services.h"
#include "config/workplace_settings.h"
#include "net/tasks/task_executor.h"
#include "model/folder.h"
#include "msgbase/folder_actions.h"
#include "msgbase/unix_msg_base.h"
#include "msglist/holders/address_history.h"
#include "msglist/holders/change_broadcasters.h"
#include "msglist/holders/holders_test_support.h"

namespace {

// Records the items the history was asked to repaint.
class TRecordingHistory : public IMailHistory {
public:
  void InvalidateItem(const std::u16string &AEmail) override { Items.push_back(AEmail); }
  std::vector<std::u16string> Items;
};

class AddrHistoryTest : public HoldersTest {
protected:
  void SetUp() override {
    HoldersTest::SetUp();
    InitializeFldActions();  // "scan.email"
    SetMailHistory(&History);
    U = NewUser(u"A");
    U->SetOKPassword(true);
    U->CreateFolders();
    UsersList().push_back(U);
    A = NewTreeFolder(U, u"a");
    B = NewTreeFolder(U, u"b");
  }
  void TearDown() override {
    std::erase(UsersList(), U);
    FinalizeFldActions();
    HoldersTest::TearDown();
    // Unset only after the base teardown, but no later: History is a member and dies with the
    // fixture, so the pointer would dangle.
    SetMailHistory(nullptr);
  }
  // Returns the message's base index, which HasMessage and the broadcasters later take together
  // with the folder. Unless a test passes To, a message can match by its sender only.
  std::int32_t Store(TMailFolder *F, const std::string &From, const std::string &To = "rcpt@example.org") {
    TUnixMsgBase MB(F);
    EXPECT_TRUE(MB.BeginWrite());
    TMemoryStream S("From: " + From + "\r\nTo: " + To + "\r\nSubject: s\r\n\r\nbody\r\n");
    const std::int32_t idx = MB.StoreMsgExMemo(&S, "", 0, 0, u"");
    MB.EndWrite();
    return idx;
  }
  TMsgListHolder *HolderFor(const std::u16string &Addr) {
    TMultiFldFltRecord *R = GetMultiFldFltRecord(u"<>", Addr, false);
    // The test's use is given back only after this call, because the last UnregisterUse frees the
    // record and GetHolder would be left with a dead pointer.
    TMsgListHolder *H = MLHolders->GetHolder(TAddrHistoryMLHolder::kClassID, R, false, true);
    R->UnregisterUse();  // the holder keeps its own
    return H;
  }
  TRecordingHistory History;
  TUser *U = nullptr;
  TMailFolder *A = nullptr, *B = nullptr;
};

TEST_F(AddrHistoryTest, OneAddressInAnyCaseSharesOneRecordAndOneHolder) {
  const std::int32_t before = MultiFldFltRecordCount();
  TMultiFldFltRecord *R1 = GetMultiFldFltRecord(u"<>", u"Ann@Example.org", false);
  TMultiFldFltRecord *R2 = GetMultiFldFltRecord(u"<>", u"ann@example.ORG", false);
  EXPECT_EQ(R1, R2);
  TMultiFldFltRecord *WithSub = GetMultiFldFltRecord(u"<>", u"ann@example.org", true);
  EXPECT_NE(WithSub, R1);
  EXPECT_EQ(MultiFldFltRecordCount(), before + 2);
  WithSub->UnregisterUse();
  EXPECT_EQ(MultiFldFltRecordCount(), before + 1);
  TMsgListHolder *H1 = MLHolders->GetHolder(TAddrHistoryMLHolder::kClassID, R1, false, true);
  EXPECT_EQ(MLHolders->GetHolder(TAddrHistoryMLHolder::kClassID, R2, false, true), H1);
  // One use from each of the two Get calls plus the holder's own make three; asking for the holder
  // again with the same record adds none.
  EXPECT_EQ(R1->UseCount(), 3);
  R1->UnregisterUse();
  R2->UnregisterUse();
  EXPECT_EQ(R1->UseCount(), 1);  // the holder's
}

TEST_F(AddrHistoryTest, AnAddressMatchesOnlyLiterallyAndAsAWholeWord) {
  struct {
    const char16_t *Addr;
    const char *From;
    bool Match;
  } cases[] = {
      {u"a.b@example.org", "a.b@example.org", true},
      {u"a.b@example.org", "axb@example.org", false},
      {u"a+b@example.org", "aab@example.org", false},
      {u"a+b@example.org", "A+B@EXAMPLE.ORG", true},
      {u"(ann)@example.org", "(ann)@example.org", true},
      {u"(ann)@example.org", "ann@example.org", false},
      {u"ann?@example.org", "ann@example.org", false},
      {u"ann?@example.org", "ann?@example.org", true},
      {u"a|b@example.org", "b@example.org", false},
      {u"a{2}@example.org", "aa@example.org", false},
      {u"ann@example.org", "joann@example.org", false},
      {u"ann@example.org", "ann@example.organ", false},
      {u"ann@example.org", "x.ann@example.org", true},
      {u"ann@example.org", "Ann <ann@example.org>", true},
  };
  for (const auto &c : cases) {
    auto *H = static_cast<TAddrHistoryMLHolder *>(HolderFor(c.Addr));
    TMailMessage *M = new TMailMessage();
    M->IncUse();
    M->SetFromAddr(c.From);
    EXPECT_EQ(H->MessageOK(M), c.Match) << Utf16ToUtf8(c.Addr) << " / " << c.From;
    M->SetDeleted(true);
    EXPECT_FALSE(H->MessageOK(M));
    M->DecUse();
  }
}

TEST_F(AddrHistoryTest, TheScanFindsTheMessagesOfEveryFolderAndKeepsNewOnes) {
  const std::int32_t a0 = Store(A, "ann@example.org");
  Store(A, "bob@example.org");
  const std::int32_t b0 = Store(B, "carl@example.org", "ann@example.org");
  TMsgListHolder *H = HolderFor(u"ann@example.org");
  EXPECT_FALSE(H->GotListOnce());
  TRecordingViewer V;
  V.Holders.push_back(H);
  H->RegisterViewer(&V);
  // Both conditions are needed: the count can reach 2 while the task is still running, and the
  // checks on the scan mark need it finished.
  ASSERT_TRUE(PumpUntil([&] { return H->GetCount() == 2 && MLHolders->RunningTaskCount() == 0; }));
  EXPECT_TRUE(H->GotListOnce());
  EXPECT_EQ(H->HasMessage(A, a0, 0, ""), 100);
  EXPECT_EQ(H->HasMessage(B, b0, 0, ""), 100);
  // The address was marked while it was scanned, and is no longer.
  EXPECT_EQ(History.Items, (std::vector<std::u16string>{u"ann@example.org", u"ann@example.org"}));
  EXPECT_FALSE(IsAddressScanning(u"ann@example.org"));

  // A new message from the address is told and stays in the holder's list.
  const std::int32_t a2 = Store(A, "Ann@example.org");
  const std::int32_t other = Store(A, "dan@example.org");
  MLHolders->BroadcastChange(std::make_unique<TSingleMsgAddBroadcaster>(A, a2, 0, true));
  MLHolders->FlushPendingAdd();
  MLHolders->BroadcastChange(std::make_unique<TSingleMsgAddBroadcaster>(A, other, 0, true));
  MLHolders->FlushPendingAdd();
  // The last event is still the one for a2, although dan's message was broadcast after it, so a
  // message that does not match raises no event.
  ASSERT_EQ(V.Events.back().Kind, "added");
  EXPECT_EQ(V.Events.back().Indexes, std::vector<std::int32_t>{a2});
  EXPECT_EQ(H->GetCount(), 3);
  EXPECT_EQ(H->HasMessage(A, a2, 0, ""), 100);
  EXPECT_EQ(H->HasMessage(A, other, 0, ""), 0);

  // A second scan reports every message again: the new one is still there,
  // and each stays listed once when the viewers read the holder again.
  H->Refresh(hrtRoutine, false);
  ASSERT_TRUE(PumpUntil([&] { return MLHolders->RunningTaskCount() == 0; }));
  ProcessMessages();
  EXPECT_EQ(H->GetCount(), 3);
  // A list of pairs rather than a set, so a message listed twice would show as an extra entry.
  // Sorting leaves the order of the walk out of the test.
  std::vector<std::pair<TMailFolder *, std::int32_t>> listed;
  H->ForEachMessage([&](TMsgListHolder *, TMailMessage *M, bool &) { listed.emplace_back(M->Folder, M->BaseIdx); });
  std::sort(listed.begin(), listed.end());
  auto want = std::vector<std::pair<TMailFolder *, std::int32_t>>{{A, a0}, {A, a2}, {B, b0}};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(listed, want);
}

TEST_F(AddrHistoryTest, TheScanFoldersSettingNamesTheFoldersScanned) {
  const std::int32_t a0 = Store(A, "ann@example.org");
  const std::int32_t b0 = Store(B, "ann@example.org");
  // The setting is shared by the whole process, and a failed ASSERT leaves the test body at once;
  // the destructor clears it on that path too.
  struct Restore {
    ~Restore() { WorkplaceSettings().AddressScanFolders.clear(); }
  } restore;
  WorkplaceSettings().AddressScanFolders = FolderListToText({B});
  ASSERT_FALSE(WorkplaceSettings().AddressScanFolders.empty());
  TMsgListHolder *H = HolderFor(u"ann@example.org");
  TRecordingViewer V;
  V.Holders.push_back(H);
  H->RegisterViewer(&V);
  // Waits for the end of the load and not for a count of 1, which could be reached before a wrong
  // message from folder a arrived.
  ASSERT_TRUE(PumpUntil([&] { return H->GotListOnce() && MLHolders->RunningTaskCount() == 0; }));
  ProcessMessages();
  EXPECT_EQ(H->HasMessage(B, b0, 0, ""), 100);
  EXPECT_EQ(H->HasMessage(A, a0, 0, ""), 0);
  EXPECT_EQ(H->GetCount(), 1);
}

// A scan action that goes on working after Execute until the test lets it end.
class TLingeringScanAction : public TFolderAction {
public:
  // Done is shared by the test and the actions, so one store ends them all. Freed points at a
  // counter in the test body that must outlive the last action, since the destructor adds to it.
  TLingeringScanAction(TMailFolder *F, std::shared_ptr<std::atomic<bool>> ADone, std::atomic<int> *AFreed)
      : TFolderAction(F), Done(std::move(ADone)), Freed(AFreed) {}
  ~TLingeringScanAction() override { ++*Freed; }
  void Execute() override {}
  bool StillRunning() override { return !Done->load(); }
  std::shared_ptr<std::atomic<bool>> Done;
  std::atomic<int> *Freed;
};

TEST_F(AddrHistoryTest, ActionsStillWorkingWhenTheScanEndsReachTheMainWindowAsOneList) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Declared before the posted lists because locals die in reverse order: a list still held when
  // an ASSERT returns early frees its actions, which count themselves here.
  std::atomic<int> freed{0};
  // Both folders get a lingering action (it outscores the built-in one).
  RegisterFolderAction("scan.email", MakeFolderActionHandler(
                                         [&, done](TMailFolder *F) -> std::unique_ptr<TFolderAction> {
                                           return std::make_unique<TLingeringScanAction>(F, done, &freed);
                                         },
                                         5));
  std::vector<std::pair<std::uintptr_t, std::unique_ptr<TObject>>> posted;
  std::mutex postedLock;
  // The last argument carries an object whose ownership passes to the receiver, so it goes
  // straight into a unique_ptr. The lock covers posts from a task thread.
  MainWindowServices().PostToMainWindow = [&](std::uint32_t, std::uintptr_t W, std::uintptr_t L) {
    std::lock_guard<std::mutex> l(postedLock);
    posted.emplace_back(W, std::unique_ptr<TObject>(reinterpret_cast<TObject *>(L)));
  };
  struct Restore {
    // Runs before the posted lists and their lock die, and puts back the default target, so the
    // lambda with its references to these locals does not stay installed.
    ~Restore() { MainWindowServices().PostToMainWindow = TMainWindowServices().PostToMainWindow; }
  } restore;

  TMultiFldFltRecord *R = GetMultiFldFltRecord(u"<>", u"ann@example.org", false);
  TAddrHistoryMLHolder H;
  H.Create(R);
  R->UnregisterUse();
  TAddrHistoryMLScanner S(&H, H.fData);
  S.MainAction();
  EXPECT_FALSE(IsAddressScanning(u"ann@example.org"));
  EXPECT_EQ(freed, 0);
  std::lock_guard<std::mutex> l(postedLock);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].first, kMainRequestFinishSmallTasks);
  auto *List = dynamic_cast<TSmallTaskList *>(posted[0].second.get());
  ASSERT_NE(List, nullptr);
  ASSERT_GE(List->Tasks.size(), 2u);  // a and b, and any folder of the account's tree
  for (TSmallTask *T : List->Tasks) EXPECT_FALSE(T->Terminated());
  done->store(true);
  for (TSmallTask *T : List->Tasks) EXPECT_TRUE(T->Terminated());
  // Read before the clear below, which frees the list that List points to.
  const int n = static_cast<int>(List->Tasks.size());
  posted.clear();  // what the main window does with finished tasks: free them
  EXPECT_EQ(freed, n);
}

// A holder of the multi-folder kind with nothing of its own but its class.
class TPlainMultiFolderHolder : public TMultiFolderMLHolder {
public:
  std::int32_t ClassID() const override { return 94; }
};

TEST_F(AddrHistoryTest, AFilterTextBecomesTheHoldersQuickFilterChain) {
  TMultiFldFltRecord *Unread = GetMultiFldFltRecord(u"<>", u"\x01U\x01", false);
  TMultiFldFltRecord *None = GetMultiFldFltRecord(u"<>", u"", false);
  TPlainMultiFolderHolder H;
  H.Create(Unread);
  ASSERT_NE(H.Filter(), nullptr);
  EXPECT_EQ(H.Filter()->Layer, flHolder);
  EXPECT_EQ(H.Filter()->UseCount(), 1);
  TMailMessage *M = new TMailMessage();
  M->IncUse();
  EXPECT_TRUE(H.Filter()->IsMessageOK(M));
  M->SetUnread(false);
  EXPECT_FALSE(H.Filter()->IsMessageOK(M));
  M->DecUse();
  H.SetData(None);  // the old chain and record are let go
  EXPECT_EQ(H.Filter(), nullptr);
  EXPECT_EQ(H.fData, None);
  EXPECT_EQ(Unread->UseCount(), 1);
  Unread->UnregisterUse();
  // H still has its own use of this record, kept by SetData, so fData stays good until H goes.
  None->UnregisterUse();

  // The address of an address-history record is no filter of its own.
  auto *A = static_cast<TAddrHistoryMLHolder *>(HolderFor(u"ann@example.org"));
  EXPECT_EQ(A->Filter(), nullptr);
}

TEST_F(AddrHistoryTest, AScanStoppedBeforeAnyActionLeavesTheHolderEmpty) {
  Store(A, "ann@example.org");
  TMultiFldFltRecord *R = GetMultiFldFltRecord(u"<>", u"ann@example.org", false);
  TAddrHistoryMLHolder H;
  H.Create(R);
  R->UnregisterUse();
  TAddrHistoryMLScanner S(&H, H.fData);
  // Stopping first makes the outcome certain: no folder action gets to report, although folder a
  // holds a matching message.
  EXPECT_TRUE(S.Terminate());
  S.MainAction();
  // Delivers whatever the scan may have queued, so the zero count below cannot come from a report
  // still under way.
  ProcessMessages();
  EXPECT_EQ(H.GetCount(), 0);
  EXPECT_FALSE(H.GotListOnce());
  EXPECT_FALSE(IsAddressScanning(u"ann@example.org"));
}

}  // namespace
