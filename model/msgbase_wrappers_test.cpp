/*
 * Tests the message-base wrappers and the filter converter against a fake base of four messages,
 * the last one deleted. A wrapper asks the folder store for a base, and the fixture's Create hook
 * answers with a fake that shares the fixture's Open counter. Made counts the bases created and
 * Open the sessions not yet ended, so a test can tell a shared base from a new one and spot a
 * session left open. Records collected in Got are freed in TearDown.
 */
#include "model/msgbase_wrappers.h"

#include <gtest/gtest.h>

#include "model/message_record.h"
#include "model/model_test_support.h"

namespace {

struct TFakeMsg {
  std::uint32_t UID;
  std::string ID;
  bool Unread, Attach, Deleted;
};

// A base over a few messages that counts its sessions.
class TFakeBase : public TFolderBase {
public:
  // The messages are copied and CanOpen is fixed at creation, so changing the fixture's CanOpen
  // affects only bases made later.
  TFakeBase(std::vector<TFakeMsg> M, int *Open, bool CanOpen) : fMsgs(std::move(M)), fOpen(Open), fCan(CanOpen) {}
  TMailFolder *Folder() override { return nullptr; }
  std::u16string FileName() override { return {}; }
  bool ReadMessage(std::int32_t, TStoredMessageRead &) override { return false; }
  bool BeginRead() override {
    if (!fCan) return false;
    ++*fOpen;
    return true;
  }
  void EndRead() override { --*fOpen; }
  // The total counts the deleted message too: it reports 4 where GetMsgHeaders yields 3 records.
  void ScanMessagesEx(std::int32_t &T, std::int32_t &D, std::int32_t &P, std::int32_t &U) override {
    T = static_cast<std::int32_t>(fMsgs.size());
    D = P = U = 0;
  }
  // Makes a new uncounted record on each call, which the receiver must free. BaseIdx holds the
  // position in fMsgs, by which the tests recognise a message.
  TMailMessage *Make(std::size_t i) {
    auto *M = new TMailMessage();
    M->SetUnread(fMsgs[i].Unread);
    M->SetAttach(fMsgs[i].Attach);
    M->BaseIdx = static_cast<std::int32_t>(i);
    return M;
  }
  void GetMsgHeaders(std::vector<TMailMessage *> &L) override {
    for (std::size_t i = 0; i < fMsgs.size(); ++i)
      if (!fMsgs[i].Deleted) L.push_back(Make(i));
  }
  void ScanMessageArea(std::vector<TMailMessage *> &L, std::int32_t Flags) override {
    // Builds a plain filter from the flags, so a subclass's own IsMessageOK cannot take part in
    // this search.
    TMsgFastSearch f(Flags);
    for (std::size_t i = 0; i < fMsgs.size(); ++i) {
      if (fMsgs[i].Deleted) continue;
      TMailMessage *M = Make(i);
      if (f.IsMessageOK(M))
        L.push_back(M);
      else
        M->Free();
    }
  }
  void GetFilteredMsgHeaders(const std::function<bool(TMailMessage *, bool &)> &Accept) override {
    bool stop = false;
    for (std::size_t i = 0; i < fMsgs.size() && !stop; ++i) {
      if (fMsgs[i].Deleted) continue;
      TMailMessage *M = Make(i);
      // A refused record is freed here; an accepted one now belongs to whoever stored it. A stop
      // request ends the walk after the current record.
      if (!Accept(M, stop)) M->Free();
    }
  }
  TMailMessage *GetMsgHeader(std::int32_t I) override {
    return I >= 0 && I < static_cast<std::int32_t>(fMsgs.size()) ? Make(static_cast<std::size_t>(I)) : nullptr;
  }
  std::int32_t FindMsgID(const std::string &ID) override {
    for (std::size_t i = 0; i < fMsgs.size(); ++i)
      if (fMsgs[i].ID == ID) return static_cast<std::int32_t>(i);
    return -1;
  }
  std::int32_t FindBaseUID(std::uint32_t U) override {
    for (std::size_t i = 0; i < fMsgs.size(); ++i)
      if (fMsgs[i].UID == U) return static_cast<std::int32_t>(i);
    return -1;
  }

private:
  std::vector<TFakeMsg> fMsgs;
  int *fOpen;
  bool fCan;
};

class WrappersTest : public ::testing::Test {
protected:
  void SetUp() override {
    Store.Create = [this](TMailFolder *) -> std::unique_ptr<TFolderBase> {
      ++Made;
      return std::make_unique<TFakeBase>(Msgs, &Open, CanOpen);
    };
  }
  void TearDown() override {
    for (TMailMessage *M : Got) M->Free();
  }
  TFakeFolderStore Store;
  std::vector<TFakeMsg> Msgs{{11, "<a@x>", true, true, false},
                             {12, "<b@x>", true, false, false},
                             {13, "<c@x>", false, true, false},
                             {14, "<d@x>", true, true, true}};
  int Open = 0, Made = 0;
  bool CanOpen = true;
  std::vector<TMailMessage *> Got;
  int FolderTag = 0;
  // The address of an int stands in for a folder. It must not be dereferenced: the wrapper tests
  // it for null and passes it to the Create hook, which ignores it.
  TMailFolder *Folder = reinterpret_cast<TMailFolder *>(&FolderTag);
};

TEST_F(WrappersTest, FastSearchAndListsSkipDeletedMessages) {
  TFileMsgBaseWrapper W(Folder);
  TMsgFastSearch F(mfsUnread | mfsAttach);
  W.FastMsgSearch(&F, &Got);
  // Message 0 alone is both unread and with attachment: 1 lacks the attachment, 2 is read and 3 is
  // deleted.
  ASSERT_EQ(Got.size(), 1u);
  EXPECT_EQ(Got[0]->BaseIdx, 0);
  EXPECT_EQ(Got[0]->UseCount(), 0);
  TMsgFastSearch All(0);
  W.FastMsgSearch(&All, &Got);
  // Results are appended, not replaced: 1 + 3 undeleted gives 4, and the full list below adds 3
  // more for 7.
  EXPECT_EQ(Got.size(), 4u);
  W.GetMsgList(&Got);
  EXPECT_EQ(Got.size(), 7u);
  EXPECT_EQ(Open, 0);
  EXPECT_EQ(W.MB, nullptr) << "each operation closes its own session";
}

TEST_F(WrappersTest, FilteredListUsesTheSubclassTest) {
  // The flag and the overridden test contradict each other on purpose, so the result shows which
  // of the two was used.
  struct TOnlyRead : TMsgFastSearch {
    TOnlyRead() : TMsgFastSearch(mfsUnread) {}
    bool IsMessageOK(TMailMessage *M) override { return !M->Unread(); }
  } F;
  TFileMsgBaseWrapper W(Folder);
  W.GetFilteredMsgList(&F, &Got);
  ASSERT_EQ(Got.size(), 1u);
  EXPECT_EQ(Got[0]->BaseIdx, 2);
  W.FastMsgSearch(&F, &Got);  // the flags only
  // The flag picks the unread messages 0 and 1, which join message 2 already in the list.
  EXPECT_EQ(Got.size(), 3u);
}

TEST_F(WrappersTest, HeadersByIndexUidAndMessageId) {
  TFileMsgBaseWrapper W(Folder);
  TMailMessage *M = W.GetMsgHeaderByUID(13);
  ASSERT_TRUE(M);
  EXPECT_EQ(M->BaseIdx, 2);
  Got.push_back(M);
  EXPECT_EQ(W.GetMsgHeaderByUID(99), nullptr);
  // A UID that is not found must still close its session.
  EXPECT_EQ(W.ReadCount, 0);
  Got.push_back(W.GetMsgHeaderByMsgId("<b@x>"));
  ASSERT_TRUE(Got.back());
  EXPECT_EQ(Got.back()->BaseIdx, 1);
  EXPECT_EQ(W.GetMsgHeader(9), nullptr);
  Got.erase(std::remove(Got.begin(), Got.end(), nullptr), Got.end());
  TFileMsgBaseWrapper NoFolder(nullptr);
  EXPECT_EQ(NoFolder.GetMsgHeader(0), nullptr);
  NoFolder.GetMsgList(&Got);
  // Got still holds the two records found above; a wrapper without a folder adds none.
  EXPECT_EQ(Got.size(), 2u);
}

TEST_F(WrappersTest, NestedSessionsShareOneBase) {
  TFileMsgBaseWrapper W(Folder);
  ASSERT_TRUE(W.BeginRead());
  ASSERT_TRUE(W.BeginRead());
  W.GetMsgList(&Got);
  // Three sessions, the third opened inside GetMsgList, were served by a single base.
  EXPECT_EQ(Made, 1);
  W.EndRead();
  EXPECT_NE(W.MB, nullptr);
  W.EndRead();
  EXPECT_EQ(W.MB, nullptr);
  EXPECT_EQ(Open, 0);
  // One EndRead too many leaves the count at 0 instead of making it negative.
  W.EndRead();
  EXPECT_EQ(W.ReadCount, 0);

  CanOpen = false;
  EXPECT_FALSE(W.BeginRead());
  // A refused session takes back its own count, so a later BeginRead starts from 0 again.
  EXPECT_EQ(W.ReadCount, 0);
  W.GetMsgList(&Got);
  EXPECT_EQ(W.GetMsgHeaderByUID(11), nullptr);
}

TEST_F(WrappersTest, ConverterLendsTheRecordAndDropsItsPluginObject) {
  // Acts like a filter that holds the record for a moment and asks for its plug-in object. With
  // the lent count, IncUse and DecUse go from 2 to 3 and back, never reaching 0.
  struct TTouching : TMsgFastSearch {
    TTouching() : TMsgFastSearch(0) {}
    bool IsMessageOK(TMailMessage *M) override {
      Seen = M->UseCount();
      M->PlxIntf();
      M->IncUse();
      M->DecUse();
      return true;
    }
    int Seen = 0;
  } F;
  PluginModelServices().CreateMessageIntf = [](TMailMessage *) { return std::make_shared<IPLXMessage>(); };
  auto *M = new TMailMessage();
  std::vector<TMailMessage *> L;
  TFilterConverter C(&F, &L);
  bool stop = false;
  EXPECT_TRUE(C.IsMessageOK(M, stop));
  EXPECT_EQ(F.Seen, 2);
  EXPECT_EQ(M->UseCount(), 0);
  // The record came in with count 0, so the plug-in object made during the test is dropped again.
  EXPECT_FALSE(M->HasPlxIntf());
  EXPECT_EQ(L, std::vector<TMailMessage *>{M});
  // The services are program-wide, so the hook is reset for later tests.
  PluginModelServices() = TPluginModelServices();
  M->Free();
}

// Lists stay empty, lookups give nullptr and BeginRead refuses, so a caller needs no special case
// for a folder without a base.
TEST(NoMsgBaseWrapper, HoldsNothing) {
  TNoMsgBaseWrapper W(nullptr);
  std::vector<TMailMessage *> L;
  TMsgFastSearch F(0);
  W.GetMsgList(&L);
  W.FastMsgSearch(&F, &L);
  W.GetFilteredMsgList(&F, &L);
  EXPECT_TRUE(L.empty());
  EXPECT_EQ(W.GetMsgHeader(0), nullptr);
  EXPECT_EQ(W.GetMsgHeaderByUID(1), nullptr);
  EXPECT_EQ(W.GetMsgHeaderByMsgId("x"), nullptr);
  EXPECT_FALSE(W.BeginRead());
  EXPECT_EQ(W.GetMsgFileNameW(), u"");
}

}  // namespace
