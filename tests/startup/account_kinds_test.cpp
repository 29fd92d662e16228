// The account kinds the core registers, each one class of protocol handler,
// the tasks each makes (a check, the sending of an Outbox queue, the online
// session and the new-account wizard's probe) and the class of its folders. The classes are
// registered by the units' own start-up functions, as the program does.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connectors/ews/ews_account_kind.h"
#include "connectors/ews/ews_connection_task.h"
#include "connectors/ews/ews_library.h"
#include "connectors/mapi/mapi_account_kind.h"
#include "connectors/mapi/mapi_task.h"
#include "connectors/rss/rss_account_kind.h"
#include "connectors/rss/rss_reader.h"
#include "imap/imap_account_kind.h"
#include "imap/imap_account_task.h"
#include "imap/imap_thread.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "model/model_services.h"
#include "net/tasks/mail_checkers.h"
#include "tests/support/refusing_port.h"

namespace {

// What a kind made, by the class of each task ("" none), and the class of its folders.
struct TKindTasks {
  std::string Kind, Check, Send, Online, Probe, Folder;
};

std::string TaskClass(TMailConnectionCentreTask *T) {
  if (!T) return "";
  if (dynamic_cast<TRssConnectionCentreTask *>(T)) return "feeds";
  if (dynamic_cast<ews::TEwsConnectionCentreTask *>(T)) return "ews";
  if (dynamic_cast<TMapiConnectionCentreTask *>(T)) return "mapi";
  if (dynamic_cast<TImapConnectionCentreMailTask *>(T)) return "imap";
  return "other";
}

std::string KindClass(TProtocolHandler *H) {
  if (dynamic_cast<TRssAccountKind *>(H)) return "TRssAccountKind";
  if (dynamic_cast<ews::TEwsAccountKind *>(H)) return "TEwsAccountKind";
  if (dynamic_cast<TMapiAccountKind *>(H)) return "TMapiAccountKind";
  if (dynamic_cast<TImapAccountKind *>(H)) return "TImapAccountKind";
  if (dynamic_cast<TUserPOPMailChecker *>(H)) return "TUserPOPMailChecker";
  return "other";
}

// Records the stages a probe reports to its test account.
class TProbeUpdater : public TTaskUpdater {
public:
  void UpdateStr(TObject *, std::int32_t AIndex, const std::u16string &) override {
    std::lock_guard<std::mutex> l(fLock);
    fCodes.push_back(AIndex);
  }
  bool Has(std::int32_t Code) {
    std::lock_guard<std::mutex> l(fLock);
    return std::find(fCodes.begin(), fCodes.end(), Code) != fCodes.end();
  }

private:
  std::mutex fLock;
  std::vector<std::int32_t> fCodes;
};

bool WaitFor(const std::function<bool()> &Cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!Cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class AccountKindsTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    // The start-up functions of the mail checkers, the IMAP client and the connectors.
    RegisterMailCheckers();
    RegisterImapAccountKind();
    InstallRssFolderHooks();
    ews::InstallEwsHooks();
    InstallMapiConnector();
    // No bridge library is found: an EWS sending ends at once.
    ews::SetEwsLibraryPathForTest(fDir + "/none/libpellam-ews.so");
  }
  void TearDown() override {
    ews::SetEwsLibraryPathForTest("");
    AccountFixture::TearDown();
  }
  // A test account of the new-account wizard whose server refuses connections.
  void MakeProbedAccount(TUser *U) {
    U->IsTestUser = true;
    U->TestUpdater = &fUpdater;
    TAccountSettings a(*U);
    a.SetReceiveHost(u"127.0.0.1");
    a.SetPort_Imap(fClosed.Port);
    a.SetTimeout(20);
    a.SetReceiveUser(u"tester");
    a.SetReceivePassword(u"secret");
    a.Set_AllowCleartextLogon(true);
  }

  const TRefusingPort fClosed;
  TProbeUpdater fUpdater;
};

TEST_F(AccountKindsTest, EachKindRegistersOneClassThatMakesItsTasks) {
  const std::map<TUserProtocolType, TKindTasks> expected = {
      {uptPop, {"TUserPOPMailChecker", "", "", "", "", "TMailFolder"}},
      {uptIMAP, {"TImapAccountKind", "", "", "imap", "imap", "TImapMailFolder"}},
      {uptExchange, {"TMapiAccountKind", "mapi", "mapi", "", "", "TMailFolder"}},
      {uptRSS, {"TRssAccountKind", "feeds", "", "", "", "TRssMailFolder"}},
      {uptEws, {"TEwsAccountKind", "ews", "ews", "ews", "", "TEwsMailFolder"}},
  };
  std::map<TUserProtocolType, TKindTasks> made;
  for (const TProtocolHandlerClass &C : ProtocolHandlerClasses()) {
    SCOPED_TRACE(static_cast<int>(C.ProtocolID));
    EXPECT_EQ(made.count(C.ProtocolID), 0u) << "one class per kind";
    TUser *U = Add(u"Kind" + std::u16string(1, static_cast<char16_t>(u'0' + C.ProtocolID)), C.ProtocolID);
    U->CreateFolders();
    ASSERT_TRUE(U->EnsureProtocolHandler());
    TProtocolHandler *H = U->ProtocolHandler();
    EXPECT_EQ(H->ProtocolID(), C.ProtocolID);
    TKindTasks &K = made[C.ProtocolID];
    K.Kind = KindClass(H);
    K.Check = TaskClass(H->CreateCheckTask().get());
    std::unique_ptr<TMailConnectionCentreTask> Send(H->CreateSendTask({0}));
    K.Send = TaskClass(Send.get());
    if (auto *E = dynamic_cast<ews::TEwsConnectionCentreTask *>(Send.get())) {
      EXPECT_TRUE(E->WaitJob(30000));
    }
    K.Online = TaskClass(H->CreateOnlineTask().get());
    // The probe connects at once: it ends at the refused connection.
    MakeProbedAccount(U);
    std::unique_ptr<TMailConnectionCentreTask> Probe = H->CreateLoginProbe();
    K.Probe = TaskClass(Probe.get());
    if (Probe) {
      EXPECT_TRUE(WaitFor([this] { return fUpdater.Has(kImapTestConnectFailed); }));
      Probe->Disconnect(mtdHarsh);
      Probe.reset();
    }
    U->TestUpdater = nullptr;
    const std::unique_ptr<TMailFolder> Folder = H->NewFolderOfKind();
    ASSERT_NE(Folder, nullptr);
    K.Folder = Folder->ClassName();
    EXPECT_EQ(Folder->User, nullptr) << "a folder of no account";
  }
  ASSERT_EQ(made.size(), expected.size());
  for (const auto &[type, want] : expected) {
    SCOPED_TRACE(static_cast<int>(type));
    ASSERT_EQ(made.count(type), 1u);
    const TKindTasks &got = made[type];
    EXPECT_EQ(got.Kind, want.Kind);
    EXPECT_EQ(got.Check, want.Check);
    EXPECT_EQ(got.Send, want.Send);
    EXPECT_EQ(got.Online, want.Online);
    EXPECT_EQ(got.Probe, want.Probe);
    EXPECT_EQ(got.Folder, want.Folder);
  }
}

// Only the feed kind knows feeds; every kind lets the delete of a folder
// without a server go on.
TEST_F(AccountKindsTest, OnlyTheFeedKindCallsAFeedFolderAFeed) {
  for (const TProtocolHandlerClass &C : ProtocolHandlerClasses()) {
    SCOPED_TRACE(static_cast<int>(C.ProtocolID));
    TUser *U = Add(u"Folders" + std::u16string(1, static_cast<char16_t>(u'0' + C.ProtocolID)), C.ProtocolID);
    U->CreateFolders();
    ASSERT_TRUE(U->EnsureProtocolHandler());
    TProtocolHandler *H = U->ProtocolHandler();
    TRssMailFolder Feed;
    TMailFolder Plain;
    EXPECT_EQ(H->IsFeedFolder(&Feed), C.ProtocolID == uptRSS);
    EXPECT_FALSE(H->IsFeedFolder(&Plain));
    EXPECT_TRUE(H->DeleteFolderOnServer(&Plain, fdmWipe));
  }
}

}  // namespace
