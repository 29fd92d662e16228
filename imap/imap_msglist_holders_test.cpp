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

class ImapMsgListHoldersTest : public MsgActionsBaseTest {
protected:
  // The tables the tests fill, given back as the program's units filled them.
  TSavedState<TImapMaintTaskHooks> fMaintHooks{ImapMaintTaskHooks()};
  TSavedState<TOnlineTaskServices> fOnlineServices{OnlineTaskServices()};
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    fUser = NewUser(u"imap");
    fUser->SetProtocolType(uptIMAP);
    TAccountSettings(*fUser).SetReceivePassword(u"secret");
    // The private Dovecot speaks without TLS on the loopback.
    TAccountSettings(*fUser).Set_AllowCleartextLogon(true);
    OnlineTaskServices().CreateImapMailTask = [](TUser *U) {
      return std::unique_ptr<TMailConnectionCentreTask>(std::make_unique<TFakeTask>(U));
    };
    ImapMaintTaskHooks().CreateListRescanTask = [this](TMailFolder *F, bool Forced) -> TImapCmdTask * {
      Rescans.emplace_back(F, Forced);
      return nullptr;
    };
    fF = NewFolder(fUser, "imap");
  }
  void TearDown() override {
    fMaintHooks.Restore();
    fOnlineServices.Restore();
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
  Case cases[] = {
      {"plain", std::make_unique<TImapFolderMsgListHolder>(fF), {true, false, false}, 2},
      {"all messages", std::make_unique<TImapFolderAllMsgListHolder>(fF), {true, true, false}, 2},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.Label);
    std::unique_ptr<TMsgListImapFolderTask> task;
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
    TImapFolderMsgListHolder H(fF);
    H.Refresh(kind, true);
    ASSERT_EQ(Rescans.size(), 1u);
    EXPECT_EQ(Rescans[0].first, fF);
    EXPECT_EQ(Rescans[0].second, forced);
  }
  // An account that may not connect for a selected folder asks for nothing.
  fUser->SetInt(accv::ImapConnectMode, 3);
  Rescans.clear();
  TImapFolderMsgListHolder(fF).Refresh(hrtRoutine, true);
  EXPECT_TRUE(Rescans.empty());
}

}  // namespace
