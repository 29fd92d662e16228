#include "imap/imap_msg_actions.h"

#include <gtest/gtest.h>

#include "filters/msgactions/msgactions_test_support.h"
#include "imap/imap_account_kind.h"
#include "imap/imap_account_task.h"
#include "imap/imap_startup.h"
#include "model/mail_tasks.h"
#include "net/tasks/task_executor.h"
#include "platform/message_loop.h"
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
  void *AddMsgContentRequestUserClicked(TAbstractMailAction *A) override {
    auto *S = dynamic_cast<TSingleMsgAction *>(A);
    Requested.push_back(S ? std::pair{S->fServerDwordUID, S->fMsgSize} : std::pair{0u, std::int64_t{-1}});
    return this;
  }
  // The server UID and size each request carried.
  std::vector<std::pair<std::uint32_t, std::int64_t>> Requested;
};

class ImapLoadActionTest : public MsgActionsBaseTest {
protected:
  // IMAP accounts get an online task that records the downloads asked of it.
  TKindClassScope fKind{OnlineTaskKind(uptIMAP, [this](TUser *U) {
    auto T = std::make_unique<TContentTask>(U);
    fTask = T.get();
    return std::unique_ptr<TMailConnectionCentreTask>(std::move(T));
  })};
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    fUser = NewUser(u"imap");
    fUser->SetProtocolType(uptIMAP);
    TAccountSettings(*fUser).SetReceivePassword(u"secret");
    // The private Dovecot speaks without TLS on the loopback.
    TAccountSettings(*fUser).Set_AllowCleartextLogon(true);
    fF = NewFolder(fUser, "imap");
  }
  void TearDown() override {
    MsgActionsBaseTest::TearDown();
  }
  // A message of server UID 41 with Flags among the remote bits; its index.
  std::int32_t StoreRemote(std::uint32_t Flags) {
    TUnixMsgBase MB(fF);
    EXPECT_TRUE(MB.BeginWrite());
    TMemoryStream S(TestMessage(1));
    const std::int32_t idx = MB.StoreMsgExMemo(&S, "41", 0, 0, u"");
    MB.SetMsgFlagsLocalBaseEx(idx, Flags, 0x430000 & ~Flags);
    MB.EndWrite();
    return idx;
  }
  std::int64_t StoredSize(std::int32_t Idx) {
    TUnixMsgBase MB(fF);
    EXPECT_TRUE(MB.BeginRead());
    TMailMessagePtr M(MB.GetMsgHeader(Idx, fF));
    MB.EndRead();
    EXPECT_TRUE(M && M->Size > 0);
    return M ? M->Size : -1;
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
    const std::int32_t idx = StoreRemote(c.Flags);
    fUser->SetInt(accv::ImapConnectMode, c.ConnectMode);
    const std::size_t before = fTask ? fTask->Requested.size() : 0;
    TImapLoadMsgActionUserClicked A(u"load");
    A.AddFolderIdx(fF, idx, 0, 0);
    A.SetBool(imapactv::WholeMessage, c.Whole);
    EXPECT_EQ(A.ContentLoadInProgressUserClicked(), c.Queued);
    const std::size_t after = fTask ? fTask->Requested.size() : 0;
    EXPECT_EQ(after - before, c.Queued ? 1u : 0u);
    if (c.Queued) {
      // The action was made from the folder index alone: the request takes
      // the server UID and size from the record.
      EXPECT_EQ(fTask->Requested.back(), (std::pair{41u, StoredSize(idx)}));
    }
  }
}

// A click on a message whose text is still on the server reaches the
// account's own IMAP task: the download is queued there, and the action waits
// for it instead of showing the header alone.
TEST_F(ImapLoadActionTest, AClickQueuesTheDownloadOnTheAccountsImapTask) {
  RegisterImapAccountKind();
  const std::int32_t idx = StoreRemote(0x10000);
  TMailConnectionCentreTask *online = fUser->GetOnlineTask();
  ASSERT_NE(dynamic_cast<TImapConnectionCentreMailTask *>(online), nullptr);
  // Logged on already, so that the click connects nothing.
  online->SetState(mtsLogged);
  auto *A = new TImapLoadMsgActionUserClicked(u"load");
  A->AddFolderIdx(fF, idx, 0, 0);
  EXPECT_TRUE(A->ContentLoadInProgressUserClicked());
  // The task ends the waiting action when it goes.
  fUser->OnlineTask.reset();
  EXPECT_TRUE(A->Terminated());
  A->Destroy();
}

// The program ends while a clicked message is still being downloaded: the
// action, which the main thread holds until the download ends, is freed as
// the IMAP sessions end, before the program looks for actions left over.
TEST_F(ImapLoadActionTest, AClickStillDownloadingAtTheEndIsFreedWithItsSession) {
  SetMainThread();
  InstallTaskExecMainThreadTarget();
  struct TTarget {
    ~TTarget() { RemoveTaskExecMainThreadTarget(); }
  } target;
  RegisterImapAccountKind();
  UsersList().push_back(fUser);
  const std::int32_t idx = StoreRemote(0x10000);
  TMailConnectionCentreTask *online = fUser->GetOnlineTask();
  ASSERT_NE(dynamic_cast<TImapConnectionCentreMailTask *>(online), nullptr);
  online->SetState(mtsLogged);
  const std::size_t actionsBefore = LiveMailActionCount(), tasksBefore = LiveProtocolCmdTaskCount();
  auto *A = new TImapLoadMsgActionUserClicked(u"load");
  A->AddFolderIdx(fF, idx, 0, 0);
  A->_Execute();
  ASSERT_FALSE(A->Terminated());
  // As the list does with a message whose text is still coming.
  FinishSmallTask(A);
  ASSERT_TRUE(DispatchingWait([] { return PendingSmallTaskCount() == 1; }, 10000));
  EXPECT_EQ(LiveMailActionCount(), actionsBefore + 1);
  FinalizeImap();
  EXPECT_EQ(PendingSmallTaskCount(), 0u);
  EXPECT_EQ(LiveMailActionCount(), actionsBefore);
  EXPECT_EQ(LiveProtocolCmdTaskCount(), tasksBefore);
  EXPECT_EQ(MailActionLeakText().find(u"TImapLoadMsgActionUserClicked"), std::u16string::npos);
  // The account's task stays; a later request would start a new session.
  EXPECT_EQ(fUser->OnlineTask.get(), online);
  fUser->OnlineTask.reset();
}

}  // namespace
