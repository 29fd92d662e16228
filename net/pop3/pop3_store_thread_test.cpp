#include "net/pop3/pop3_store_thread.h"

#include <gtest/gtest.h>

#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "net/pop3/pop3_test_support.h"

namespace {

using namespace pop3_test;

class TFeeder : public IStoreThreadFeeder {
public:
  void QueueDelete(const std::string &, const std::string &Cmd) override {
    std::lock_guard<std::mutex> L(M);
    Deletes.push_back(Cmd);
  }
  void StoreFailed() override { ++Failed; }
  void MessageStored() override { ++Stored; }
  void MessageDropped() override { ++Dropped; }
  std::mutex M;
  std::vector<std::string> Deletes;
  std::atomic<int> Failed{0}, Stored{0}, Dropped{0};
};

class Pop3StoreThreadTest : public Pop3Test {
protected:
  void SetUp() override {
    Pop3Test::SetUp();
    MainWindowServices().PostToMainWindow = [this](std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L) {
      std::lock_guard<std::mutex> G(fPostLock);
      Posted.push_back({Msg, W, L});
    };
  }
  // A temporary file holding Text, and a stream over it.
  void Queue(TStoreThread &S, const std::string &Text, const std::string &ReadId, const std::string &DelCmd,
             bool Open = false, TMailFolder *F = nullptr) {
    const std::u16string Name = MakeTempFileName();
    {
      auto W = TDosStream::CreateW(Name, foWrite | foTruncate);
      W->WriteString(Text);
    }
    std::unique_ptr<TStream> In = TDosStream::CreateW(Name, foRead);
    S.AddFileW(Name, In, ReadId, Open, F, ReadId, DelCmd.empty() ? "" : "Deleting", DelCmd,
               static_cast<std::int64_t>(Text.size()), false);
    EXPECT_FALSE(In);
    Files.push_back(Name);
  }
  struct TPost {
    std::uint32_t Msg;
    std::uintptr_t W, L;
  };
  std::mutex fPostLock;
  std::vector<TPost> Posted;
  std::vector<std::u16string> Files;
};

TEST_F(Pop3StoreThreadTest, StoresInQueueOrderAndReleasesDeletesAfterTheDurabilityPoint) {
  TFeeder F;
  {
    TStoreThread S(U, &F);
    Queue(S, "Subject: 1\r\n\r\na\r\n", "             5 uid1", "DELE 1");
    Queue(S, "Subject: 2\r\n\r\nb\r\n", "             5 uid2", "");
    Queue(S, "Subject: 3\r\n\r\nc\r\n", "", "DELE 3", true);
    S.RequestExit();
    ASSERT_TRUE(S.WaitForEnd(10000));
  }
  EXPECT_EQ(Payloads(Inbox), (std::vector<std::string>{"Subject: 1\r\n\r\na\r\n", "Subject: 2\r\n\r\nb\r\n",
                                                        "Subject: 3\r\n\r\nc\r\n"}));
  EXPECT_EQ(F.Stored, 3);
  EXPECT_EQ(F.Deletes, (std::vector<std::string>{"DELE 1", "DELE 3"}));
  TAccountFiles &A = AccountFiles(*U);
  ASSERT_EQ(A.ReadMsgs.Count(), 2);
  EXPECT_EQ(A.ReadMsgs.Strings(0), "             5 uid1");
  EXPECT_TRUE(U->HasDelMessage("uid1"));
  for (const auto &N : Files) EXPECT_FALSE(IsExistingFile(N)) << "the temporary file goes";
  std::vector<std::uint32_t> Msgs;
  for (const auto &P : Posted) Msgs.push_back(P.Msg);
  EXPECT_EQ(std::count(Msgs.begin(), Msgs.end(), 3005u), 1) << "the Inbox once";
  EXPECT_EQ(std::count(Msgs.begin(), Msgs.end(), 3024u), 1) << "the message to open";
}

TEST_F(Pop3StoreThreadTest, AFolderWithoutStoreFailsAndJunkIsNotAnnounced) {
  TFeeder F;
  TMailFolder *NoBase = NewFolder(U, "nobase");
  fFiles.erase(NoBase);
  TMailFolder *Junk = NewFolder(U, "junk");
  U->Junk = Junk;
  {
    TStoreThread S(U, &F);
    Queue(S, "Subject: x\r\n\r\nx\r\n", "", "DELE 1", false, NoBase);
    Queue(S, "Subject: j\r\n\r\nj\r\n", "", "", false, Junk);
    S.RequestExit();
    ASSERT_TRUE(S.WaitForEnd(10000));
  }
  EXPECT_EQ(F.Failed, 1);
  EXPECT_TRUE(F.Deletes.empty()) << "a message that is not stored stays on the server";
  EXPECT_TRUE(HasEvent(23)) << EventDump();
  EXPECT_EQ(Payloads(Junk).size(), 1u);
  for (const auto &P : Posted) EXPECT_FALSE(P.Msg == 3005u && P.L == reinterpret_cast<std::uintptr_t>(Junk));
}

TEST_F(Pop3StoreThreadTest, AMessageDroppedByAStoreHookCountsAsRead) {
  TFeeder F;
  POPStoreHooks().push_back([](TUser *, TPOPQueueMessage &, bool &Delete) { Delete = true; });
  {
    TStoreThread S(U, &F);
    Queue(S, "Subject: x\r\n\r\nx\r\n", "             5 gone", "DELE 1");
    S.RequestExit();
    ASSERT_TRUE(S.WaitForEnd(10000));
  }
  POPStoreHooks().clear();
  EXPECT_EQ(F.Dropped, 1);
  EXPECT_TRUE(Payloads(Inbox).empty());
  EXPECT_EQ(AccountFiles(*U).ReadMsgs.Count(), 1);
  EXPECT_EQ(F.Deletes, std::vector<std::string>{"DELE 1"});
}

// The message lists hear of each stored message in the folder it stayed in,
// in storing order, and read the Inbox again once the run is over.
TEST_F(Pop3StoreThreadTest, TheListsHearOfEachStoredMessageAndRefreshTheInbox) {
  TFeeder F;
  TMailFolder *Other = NewFolder(U, "other");
  {
    TStoreThread S(U, &F);
    Queue(S, "Subject: 1\r\n\r\na\r\n", "", "");
    Queue(S, "Subject: 2\r\n\r\nb\r\n", "", "", false, Other);
    Queue(S, "Subject: 3\r\n\r\nc\r\n", "", "");
    S.RequestExit();
    ASSERT_TRUE(S.WaitForEnd(10000));
  }
  std::vector<std::pair<TMailFolder *, std::int32_t>> Added;
  for (auto &C : fHolders->Changers) {
    if (C->ChangeAction() != mlaAdd) continue;
    TMailFolder *Folder = C->GetFolder(0);
    ASSERT_EQ(C->FolderMessageCount(Folder), 1);
    Added.emplace_back(Folder, C->FolderMessage(Folder, 0));
    std::unique_ptr<std::vector<TMailMessage *>> L(C->GetFolderMessageList(false, Folder, nullptr, nullptr));
    ASSERT_TRUE(L && L->size() == 1u);
    EXPECT_EQ((*L)[0]->Folder, Folder);
  }
  EXPECT_EQ(Added, (std::vector<std::pair<TMailFolder *, std::int32_t>>{{Inbox, 0}, {Other, 0}, {Inbox, 1}}));
  ASSERT_FALSE(fHolders->Changers.empty());
  EXPECT_EQ(fHolders->Changers.back()->ChangeAction(), mlaEntireFolder);
  EXPECT_EQ(fHolders->Changers.back()->GetFolder(0), Inbox);
}

}  // namespace
