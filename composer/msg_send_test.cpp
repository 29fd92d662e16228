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
#include "model/store_action_keys.h"

namespace {

// An Outbox whose "store" keeps the messages it is given (or fails the
// store whose number is FailAt) and whose "flag" sets the flags of the
// stored messages it names.
class TOutbox : public TMailFolder {
public:
  struct TMsg {
    std::string Text;
    std::uint32_t Flags = 0;
  };
  std::vector<TMsg> Msgs;
  int Stores = 0, FailAt = -1;

  std::unique_ptr<TMailMessageAction> GetMessageAction(const std::u16string &K) override {
    if (K == u"store") return std::make_unique<TStore>(*this);
    if (K == u"flag") return std::make_unique<TFlag>(*this);
    return nullptr;
  }

private:
  class TStore : public TMailMessageAction {
  public:
    explicit TStore(TOutbox &B) : TMailMessageAction(u"store"), fBox(B) { SetInt(stdv::Index, -1); }
    void MainAction() override {
      std::unique_ptr<TStream> own;
      auto *m = static_cast<TStream *>(GetPtr(stdv::Stream));
      if (GetBool(stdv::FreeStream)) own.reset(m);
      if (fBox.Stores++ == fBox.FailAt || !m) return;
      TMemoryStream copy;
      copy.CopyFrom(*m, 0);
      fBox.Msgs.push_back({copy.DataString(), GetDword(stdv::Flags)});
      SetInt(stdv::Index, static_cast<std::int32_t>(fBox.Msgs.size() - 1));
    }
    TOutbox &fBox;
  };
  class TFlag : public TMailMessageAction {
  public:
    explicit TFlag(TOutbox &B) : TMailMessageAction(u"flag"), fBox(B) {}
    bool AddFolderIdx(TMailFolder *F, std::int32_t Idx, std::int32_t, std::int32_t) override {
      if (F != &fBox || Idx < 0 || static_cast<std::size_t>(Idx) >= fBox.Msgs.size()) return false;
      fIdx.push_back(Idx);
      return true;
    }
    void MainAction() override {
      for (std::int32_t i : fIdx) fBox.Msgs[static_cast<std::size_t>(i)].Flags |= GetDword(stdv::FlagsOn);
    }
    TOutbox &fBox;
    std::vector<std::int32_t> fIdx;
  };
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

// A message with Bcc copies goes out whole or not at all: whichever store
// fails, nothing of it stays queued and the window hears of the failure.
TEST(OutboxStore, AMessageWithBccCopiesIsQueuedWholeOrNotAtAll) {
  const struct {
    const char *Name;
    int FailAt;
    bool Stored;
    std::vector<std::string> Queued;
  } cases[] = {
      {"every store succeeds", -1, true, {"bcc1", "bcc2", "main"}},
      {"the first copy fails", 0, false, {}},
      {"the second copy fails", 1, false, {}},
      {"the message fails", 2, false, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TOutbox box;
    box.FailAt = c.FailAt;
    const TStoreFinished r = StoreWithTwoCopies(box);
    EXPECT_EQ(r.Index >= 0, c.Stored);
    EXPECT_EQ(Queued(box), c.Queued);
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
