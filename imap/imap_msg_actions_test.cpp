#include "imap/imap_msg_actions.h"

#include <gtest/gtest.h>

#include "filters/msgactions/msgactions_test_support.h"
#include "model/account_settings.h"
#include "model/model_services.h"
#include "model/model_test_support.h"
#include "msgbase/unix_msg_base.h"
#include "tests/support/saved_state.h"

namespace {

// An online task that records the content downloads asked of it.
class TContentTask : public TFakeTask {
public:
  using TFakeTask::TFakeTask;
  void *AddMsgContentRequestUserClicked(TMailMessage *M) override {
    Requested.push_back(M ? M->UseCount() : -1);
    return this;
  }
  std::vector<std::int32_t> Requested;
};

class ImapLoadActionTest : public MsgActionsBaseTest {
protected:
  TSavedState<TOnlineTaskServices> fOnlineServices{OnlineTaskServices()};
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    fUser = NewUser(u"imap");
    fUser->SetProtocolType(uptIMAP);
    TAccountSettings(*fUser).SetReceivePassword(u"secret");
    // The private Dovecot speaks without TLS on the loopback.
    TAccountSettings(*fUser).Set_AllowCleartextLogon(true);
    OnlineTaskServices().CreateImapMailTask = [this](TUser *U) {
      auto T = std::make_unique<TContentTask>(U);
      fTask = T.get();
      return std::unique_ptr<TMailConnectionCentreTask>(std::move(T));
    };
    fF = NewFolder(fUser, "imap");
  }
  void TearDown() override {
    fOnlineServices.Restore();
    MsgActionsBaseTest::TearDown();
  }
  TUser *fUser = nullptr;
  TMailFolder *fF = nullptr;
  TContentTask *fTask = nullptr;
};

TEST_F(ImapLoadActionTest, ADownloadIsQueuedOnlyForWhatIsStillOnTheServer) {
  struct Case {
    const char *Label;
    std::uint32_t Flags;
    bool Whole;
    std::int32_t ConnectMode;
    bool Queued;
  };
  const Case cases[] = {
      {"text here, attachments on the server", 0x20000, false, 1, false},
      {"text here, the whole message asked for", 0x20000, true, 1, true},
      {"only the header here", 0x10000, false, 1, true},
      {"everything here", 0, true, 1, false},
      {"the account may not load content now", 0x10000, false, 4, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    const std::int32_t idx = Fill(fF, {1})[0];
    {
      TUnixMsgBase MB(fF);
      ASSERT_TRUE(MB.BeginWrite());
      MB.SetMsgFlagsLocalBaseEx(idx, c.Flags, 0x430000 & ~c.Flags);
      MB.EndWrite();
    }
    fUser->SetInt(accv::ImapConnectMode, c.ConnectMode);
    const std::size_t before = fTask ? fTask->Requested.size() : 0;
    TImapLoadMsgActionUserClicked A(u"load");
    A.AddFolderIdx(fF, idx, 0, 0);
    A.SetBool(imapactv::WholeMessage, c.Whole);
    EXPECT_EQ(A.ContentLoadInProgressUserClicked(), c.Queued);
    const std::size_t after = fTask ? fTask->Requested.size() : 0;
    EXPECT_EQ(after - before, c.Queued ? 1u : 0u);
    if (c.Queued) {
      EXPECT_GE(fTask->Requested.back(), 1);  // the record is held while asked
    }
  }
}

}  // namespace
