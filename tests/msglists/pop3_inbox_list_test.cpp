// A POP3 check from Dovecot into an Inbox that a message list shows: the
// additions the store thread announces, merged by the registry, and the
// Inbox read again at the end leave the list with exactly the stored messages.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "filters/msgactions/std_msg_actions.h"
#include "msglist/holders/folder_holders.h"
#include "msglist/holders/holder_registry.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/pane_test_support.h"
#include "net/pop3/pop3_test_support.h"

namespace {

using namespace pop3_test;

// A viewer that keeps its own copy of the list from the callbacks, as a list
// model does: base index -> how often it was given.
class TMirrorViewer : public IMsgListViewer {
public:
  void MLVMessagesAdded(TMsgListHolder *, const TMsgList &L, bool) override {
    for (TMailMessage *M : L) ++Rows[M->BaseIdx];
    Added += static_cast<int>(L.size());
  }
  void MLVMessagesDeleted(TMsgListHolder *, T64HashTable &T) override {
    for (int i = 0; i < T.Count(); ++i) Rows.erase(static_cast<TMailMessage *>(T.GetItem(i))->BaseIdx);
  }
  void MLVMessagesChanged(TMsgListHolder *, T64HashTable &) override {}
  void MLVMessagesReplaced(TMsgListHolder *H, T64HashTable &) override { MLVRefill(H); }
  void MLVInvalidateMsg(TMsgListHolder *, TMailFolder *, std::int32_t) override {}
  void MLVRefill(TMsgListHolder *H) override {
    Rows.clear();
    H->ForEachMessage([this](TMsgListHolder *, TMailMessage *M, bool &) { ++Rows[M->BaseIdx]; });
    ++Refills;
  }
  void MLVClear(TMsgListHolder *) override { Rows.clear(); }
  void MLVInvalidate() override {}
  void MLVHolderDestroyed(TMsgListHolder *) override {}
  std::map<std::int32_t, int> Rows;
  int Refills = 0, Added = 0;
};

class Pop3InboxListTest : public Pop3Test {
protected:
  void SetUp() override {
    Pop3Test::SetUp();
    InitializeMsgListHolders();
    CreateMLHolders();
  }
  void TearDown() override {
    FreeMLHolders();
    Pop3Test::TearDown();
  }
  // The first message through doveadm (which makes the Maildir), the others
  // as files in new/ owned by the Maildir's owner, as a delivery agent leaves them.
  void Deliver(TDovecotPeer &P, int Count) {
    for (int I = 0; I < Count; ++I) {
      const std::string M = "From: s" + std::to_string(I) + "@example.org\nTo: tester@example.org\nSubject: list " +
                            std::to_string(I) + "\nMessage-ID: <l" + std::to_string(I) + "@example.org>\n\nbody " +
                            std::to_string(I) + "\n";
      if (!std::filesystem::exists(P.Maildir() + "/new")) {
        ASSERT_EQ(P.Save(M), 0);
        continue;
      }
      struct stat St {};
      ASSERT_EQ(stat(P.Maildir().c_str(), &St), 0);
      const std::string Name = "1700000000.M" + std::to_string(I) + "P1.pellam";
      const std::string Tmp = P.Maildir() + "/tmp/" + Name;
      std::ofstream(Tmp, std::ios::binary) << M;
      ASSERT_EQ(chown(Tmp.c_str(), St.st_uid, St.st_gid), 0);
      ASSERT_EQ(rename(Tmp.c_str(), (P.Maildir() + "/new/" + Name).c_str()), 0);
    }
  }
  // The reopened base: base index -> subject, of the live messages.
  std::map<std::int32_t, std::u16string> Reopened() {
    FinalizeMBase();
    std::map<std::int32_t, std::u16string> r;
    TUnixMsgBase MB(Inbox);
    if (!MB.BeginRead()) return r;
    for (std::int32_t i = 0; i < MB.Count(); ++i) {
      if (MB.GetMsgFlags(i) & mmflag::Deleted) continue;
      TMailMessage *M = MB.GetMsgHeader(i, Inbox);
      r[i] = M->SubjW();
      M->Free();
    }
    MB.EndRead();
    return r;
  }
};

TEST_F(Pop3InboxListTest, AShownInboxListsEveryFetchedMessageOnce) {
  PELLAM_NEED_DOVECOT_POP3();
  TDovecotPeer Peer;
  ASSERT_NE(Peer.Pop3Port, 0);
  constexpr int kCount = 200;
  Deliver(Peer, kCount);
  UsePort(Peer.Pop3Port);
  TAccountSettings(*U).SetAuthMethod(pamApop);

  TMsgListHolder *H = MLHolders->GetFolderHolder(Inbox, false, true);
  ASSERT_NE(H, nullptr);
  TMirrorViewer V;
  H->RegisterViewer(&V);
  ASSERT_TRUE(DispatchingWait([&] { return V.Refills > 0; }, 10000));

  const int refills = V.Refills;
  auto T = Run();
  ASSERT_TRUE(Log.Ended);
  EXPECT_FALSE(T->Error) << EventDump();
  EXPECT_EQ(Log.Received, kCount);
  // What the check posted is delivered and the Inbox's last reading has reported.
  EXPECT_TRUE(DispatchingWait(
      [&] {
        MLHolders->FlushPendingAdd();
        return MessageQueueLength() == 0 && MLHolders->RunningTaskCount() == 0;
      },
      20000));

  const std::map<std::int32_t, std::u16string> base = Reopened();
  ASSERT_EQ(base.size(), static_cast<std::size_t>(kCount));
  std::map<std::int32_t, std::u16string> listed;
  H->ForEachMessage([&](TMsgListHolder *, TMailMessage *M, bool &) { listed[M->BaseIdx] = M->SubjW(); });
  EXPECT_EQ(listed, base);
  ASSERT_EQ(V.Rows.size(), base.size());
  for (const auto &[idx, times] : V.Rows) {
    EXPECT_EQ(times, 1) << "message " << idx << " shown " << times << " times";
    EXPECT_TRUE(base.count(idx)) << idx;
  }
  // The messages came as additions while the check ran; the list heard of
  // every one, so the Inbox was not read again at its end.
  EXPECT_GT(V.Added, 0);
  EXPECT_EQ(V.Refills, refills);
  H->UnregisterViewer(&V);
}

// The pane over the Inbox a POP3 check filled: the newest message first,
// its body in the view, and after the account's delay its read flag in the base.
TEST_F(Pop3InboxListTest, ThePaneShowsTheFetchedInboxAndMarksTheFocusedMessageRead) {
  PELLAM_NEED_DOVECOT_POP3();
  TDovecotPeer Peer;
  ASSERT_NE(Peer.Pop3Port, 0);
  constexpr int kCount = 20;
  Deliver(Peer, kCount);
  UsePort(Peer.Pop3Port);
  TAccountSettings(*U).SetAuthMethod(pamApop);
  U->SetBool(33064, true);
  U->SetInt(33160, 1);
  // Each message is received a second after the one before (the store
  // thread reads the clock once per message), so that the order shows; the
  // clock the test found comes back however the test ends.
  struct TClockBack {
    std::function<std::uint32_t()> Saved = StdActionClock();
    ~TClockBack() { StdActionClock() = Saved; }
  } clockBack;
  auto Clock = std::make_shared<std::atomic<std::uint32_t>>(1781000000u);
  StdActionClock() = [Clock] { return Clock->fetch_add(1); };
  auto T = Run();
  ASSERT_TRUE(Log.Ended);
  EXPECT_FALSE(T->Error) << EventDump();
  ASSERT_EQ(Log.Received, kCount);
  // What the check posted is delivered before the pane opens, as in the test
  // above: the pane's fill then holds every message at once.
  ASSERT_TRUE(DispatchingWait(
      [&] {
        MLHolders->FlushPendingAdd();
        return MessageQueueLength() == 0 && MLHolders->RunningTaskCount() == 0;
      },
      20000));

  TRecordingMsgView Viewer;
  std::int32_t Shown = -1;
  {
    TMsgListPane Pane(0);
    Pane.SetVFrame(&Viewer);
    TXTMessages &M = Pane.Messages();
    M.SetAutoViewMode(false);
    M.SetThreading(0);
    // The received-date column's own order (a positive key) is newest first.
    M.SetSorting({6});
    Pane.SetCurFolder(Inbox);
    ASSERT_TRUE(DispatchingWait([&] { return M.MessagesTotal() == kCount; }, 10000));
    // Newest first: the rows as shown (not as the table holds them) run from
    // the last message received to the first, a second apart.
    std::vector<std::int32_t> shown;
    for (std::int32_t i = 0; i < M.MessageCount(); ++i)
      if (TMsgListItem *Row = M.Root()->GetItem(i); Row && Row->GetMessage()) shown.push_back(Row->GetMessage()->BaseIdx);
    std::vector<std::int32_t> newestFirst;
    for (std::int32_t i = kCount - 1; i >= 0; --i) newestFirst.push_back(i);
    EXPECT_EQ(shown, newestFirst);
    ASSERT_GT(M.FocusOn(12, false, false), 0);
    TMailMessage *Top = M.CurrentMessage();
    ASSERT_NE(Top, nullptr);
    // The first unread row from the top is the newest message.
    EXPECT_EQ(Top->BaseIdx, kCount - 1);
    Pane.FocusItem(Top);
    const std::u16string Subject = Top->SubjW();
    ASSERT_EQ(Subject.rfind(u"list ", 0), 0u);
    EXPECT_NE(Viewer.Text.find(u"body " + Subject.substr(5)), std::u16string::npos);
    Shown = Top->BaseIdx;
    // The account's delay of one second passes on the pane's own timer.
    EXPECT_TRUE(DispatchingWait([&] { return Pane.WasRead; }, 10000));
    Pane.SetCurFolder(nullptr);
    EXPECT_TRUE(DispatchingWait([&] { return MessageQueueLength() == 0 && MLHolders->RunningTaskCount() == 0; },
                                10000));
  }
  FinalizeMBase();
  TUnixMsgBase MB(Inbox);
  ASSERT_TRUE(MB.BeginRead());
  for (std::int32_t i = 0; i < MB.Count(); ++i)
    EXPECT_EQ((MB.GetMsgFlags(i) & mmflag::Read) != 0, i == Shown) << "message " << i;
  MB.EndRead();
}

}  // namespace
