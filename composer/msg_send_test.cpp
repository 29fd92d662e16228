// The hand-over of a composed message and its Bcc copies to the Outbox.

#include "composer/msg_send.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/model_test_support.h"

namespace {

// An Outbox base that keeps what is stored in it, fails the store whose
// number is FailAt, sets the flags of the stored messages it is told to,
// and (when RollbackOK) drops on Rollback what it stored since it was made.
class TOutboxBase : public TStoringFolderBase {
public:
  TOutboxBase(TMailFolder *F, std::vector<TStoredByFake> &S, int &Commits, bool &CommitOK, int FailAt, bool RollbackOK)
      : TStoringFolderBase(F, S, Commits, CommitOK), fStoredRef(S), fFailAt(FailAt), fRollbackOK(RollbackOK),
        fBegin(S.size()) {}
  TStoreResult StoreMsg(TStream *S, const std::string &Id, std::uint32_t Flags, std::uint32_t XLT,
                        const std::u16string &Tags, TMailMessage **NewRecord, const std::string &Custom,
                        std::uint32_t Time) override {
    if (fStores++ == fFailAt) {
      if (NewRecord) *NewRecord = nullptr;
      return TStoreResult::Failed(u"the disk is full");
    }
    return TStoringFolderBase::StoreMsg(S, Id, Flags, XLT, Tags, NewRecord, Custom, Time);
  }
  std::uint32_t SetMsgFlagsLocalBaseEx(std::int32_t Idx, std::uint32_t On, std::uint32_t Off) override {
    auto &m = fStoredRef.at(static_cast<std::size_t>(Idx));
    m.Flags = (m.Flags | On) & ~Off;
    return m.Flags;
  }
  bool Rollback() override {
    if (!fRollbackOK) return false;
    fStoredRef.resize(fBegin);
    return true;
  }

private:
  std::vector<TStoredByFake> &fStoredRef;
  int fFailAt, fStores = 0;
  bool fRollbackOK;
  std::size_t fBegin;
};

struct TOutbox : TMailFolder {
  std::vector<TStoredByFake> Msgs;
  int Commits = 0, FailAt = -1;
  bool CommitOK = true, RollbackOK = true;
  TFakeFolderStore Store;
  TOutbox() {
    Store.Create = [this](TMailFolder *F) {
      return std::make_unique<TOutboxBase>(F, Msgs, Commits, CommitOK, FailAt, RollbackOK);
    };
  }
};

std::unique_ptr<TStream> Text(const std::string &S) {
  auto m = std::make_unique<TMemoryStream>();
  m->Write(S.data(), static_cast<std::int64_t>(S.size()));
  m->SetPosition(0);
  return m;
}

// Stores "main" with Bcc copies "bcc1" and "bcc2" and waits for the report.
TStoreFinished StoreWithTwoCopies(TOutbox &Box) {
  TComposedMessage msg;
  msg.Message = Text("main");
  for (const char *c : {"bcc1", "bcc2"}) {
    TEnvelopeCopy copy;
    copy.Recipients = {std::string(c) + "@example.org"};
    copy.Message = Text(c);
    msg.Copies.push_back(std::move(copy));
  }
  auto done = std::make_shared<std::promise<TStoreFinished>>();
  std::future<TStoreFinished> result = done->get_future();
  TOutboxStoreRequest req;
  req.Outbox = &Box;
  req.Report = [done](TStoreFinished R) {
    done->set_value(std::move(R));
    return true;
  };
  EXPECT_TRUE(StartOutboxStore(std::move(msg), std::move(req)));
  EXPECT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  return result.get();
}

// What waits to be sent: the texts of the stored messages not flagged deleted.
std::vector<std::string> Queued(const TOutbox &Box) {
  std::vector<std::string> out;
  for (const auto &m : Box.Msgs)
    if (!(m.Flags & mmflag::Deleted)) out.push_back(m.Text);
  return out;
}

// Every stored message, flagged deleted or not.
std::vector<std::string> Kept(const TOutbox &Box) {
  std::vector<std::string> out;
  for (const auto &m : Box.Msgs) out.push_back(m.Text);
  return out;
}

// A message with Bcc copies goes out whole or not at all: whichever store
// fails, nothing of it stays queued and the window hears of the failure.
// What was stored of it is dropped from the base; only a base that cannot
// drop it keeps it, flagged deleted.
TEST(OutboxStore, AMessageWithBccCopiesIsQueuedWholeOrNotAtAll) {
  const struct {
    const char *Name;
    int FailAt;
    bool RollbackOK;
    bool Stored;
    std::vector<std::string> Queued, Kept;
  } cases[] = {
      {"every store succeeds", -1, true, true, {"main", "bcc1", "bcc2"}, {"main", "bcc1", "bcc2"}},
      {"the message fails", 0, true, false, {}, {}},
      {"the first copy fails", 1, true, false, {}, {}},
      {"the second copy fails", 2, true, false, {}, {}},
      {"the second copy fails and the base cannot drop", 2, false, false, {}, {"main", "bcc1"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TOutbox box;
    box.FailAt = c.FailAt;
    box.RollbackOK = c.RollbackOK;
    const TStoreFinished r = StoreWithTwoCopies(box);
    EXPECT_EQ(r.Index >= 0, c.Stored);
    EXPECT_EQ(Queued(box), c.Queued);
    EXPECT_EQ(Kept(box), c.Kept);
    // What the store wrote, kept or withdrawn, is committed before the window hears of it.
    EXPECT_GE(box.Commits, 1);
    if (c.Stored) {
      ASSERT_EQ(r.Copies.size(), 2u);
      EXPECT_EQ(box.Msgs[static_cast<std::size_t>(r.Copies[0].Index)].Text, "bcc1");
      EXPECT_EQ(box.Msgs[static_cast<std::size_t>(r.Index)].Text, "main");
    } else {
      EXPECT_TRUE(r.Copies.empty());
    }
  }
}

}  // namespace
