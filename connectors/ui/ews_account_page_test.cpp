// The EWS account's page of the account properties window, offscreen, over
// the fake bridge library: "Test now!" says that the test succeeded or why it
// failed, with the texts of a check, and it holds the password back from a
// plain http:// endpoint unless the page's clear-text box is checked; the box
// is stored in the account and a check of the account follows it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>
#include <vector>

#include "connectors/ews/ews_test_support.h"
#include "dialogs/ews_probes.h"
#include "dialogs/ui/transport_page.h"
#include "dialogs/ui/user_dialog.h"
#include "foundation/message_boxes.h"
#include "model/model_services.h"
#include "net/tasks/mail_checker_hooks.h"
#include "platform/message_loop.h"
#include "tests/support/recording_boxes.h"
#include "tests/support/saved_state.h"

namespace {

using ews_test::TFakeBridge;

class EwsAccountPageTest : public ews_test::EwsTest {
protected:
  void SetUp() override {
    EwsTest::SetUp();
    SetMessageBoxPresenter(fBoxes);
    ews::InstallEwsHooks();
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    EwsTest::TearDown();
  }
  // Clicks "Test now!" with the page's values and waits for its end; the
  // result line.
  static std::string TestNow(TTransportPage &T) {
    T.bTestEws->click();
    QElapsedTimer Timer;
    Timer.start();
    while (T.EwsTestRunning() && Timer.elapsed() < 60000) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      ProcessMessages();
    }
    EXPECT_FALSE(T.EwsTestRunning());
    EXPECT_FALSE(T.lEwsTestResult->isHidden());
    return T.lEwsTestResult->text().toStdString();
  }
  static bool Has(const std::string &Text, const std::string &Part) { return Text.find(Part) != std::string::npos; }

  std::shared_ptr<TRecordingBoxes> fBoxes = std::make_shared<TRecordingBoxes>();
  TSavedState<std::function<std::unique_ptr<::TEwsFacade>()>> fFactory{EwsFacadeFactory()};
  TSavedState<TMailCheckerHooks> fCheckers{MailCheckerHooks()};
};

TEST_F(EwsAccountPageTest, TestNowSaysWhetherTheServerTookTheLogonAndWhyNot) {
  TUser *U = Account();
  const std::string Missing = fDir.Path() + "/none/libpellam-ews.so";
  struct TCase {
    const char *Name;
    bool Library;             // the fake bridge, or a library path that does not exist
    std::string Password;     // typed on the page
    QString Endpoint;         // typed on the page
    bool ClearText;           // the page's clear-text box
    bool Connects;            // the bridge is asked to log on
    std::vector<std::string> Says;
  } Cases[] = {
      {"no library", false, ews_test::kPasswordUtf8, "https://ews.test/EWS/Exchange.asmx", false, false,
       {"The test failed: ", "The EWS bridge library \"" + Missing + "\" could not be loaded: ",
        "cannot open shared object file"}},
      {"refused", true, "Not-the-Pa55word", "https://ews.test/EWS/Exchange.asmx", false, true,
       {"The test failed: ", "The request failed with HTTP status 401: Unauthorized."}},
      {"taken", true, ews_test::kPasswordUtf8, "https://ews.test/EWS/Exchange.asmx", false, true,
       {"The test succeeded: "}},
      {"http held back", true, ews_test::kPasswordUtf8, "http://ews.test/EWS/Exchange.asmx", false, false,
       {"The test failed: ", "the password was held back: the endpoint is not encrypted (http://)"}},
      {"http allowed", true, ews_test::kPasswordUtf8, "http://ews.test/EWS/Exchange.asmx", true, true,
       {"The test succeeded: "}},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::size_t Before = 0;
    TFakeBridge *B = nullptr;
    if (C.Library) {
      B = &Fake({"password\tS3cret-Pa55word"});
      Before = B->CallsOf("ConnectAccount").size();
    } else {
      ews::SetEwsLibraryPathForTest(Missing);
    }
    TUserDialog D(U);
    TTransportPage &T = *D.Transport;
    D.ePopUser->setText(QStringLiteral("user@ews.test"));
    D.ePopPsw->setText(QString::fromStdString(C.Password));
    T.ePop->setText(C.Endpoint);
    T.cbEwsClearText->setChecked(C.ClearText);
    const std::string Result = TestNow(T);
    for (const std::string &Part : C.Says) EXPECT_TRUE(Has(Result, Part)) << Result;
    EXPECT_FALSE(Has(Result, C.Password)) << Result;
    if (B) {
      EXPECT_EQ(B->CallsOf("ConnectAccount").size() - Before, C.Connects ? 1u : 0u) << B->Calls();
    }
    D.bCancel->click();
  }
}

TEST_F(EwsAccountPageTest, TheClearTextBoxIsStoredAndTheCheckFollowsIt) {
  TFakeBridge &B = Fake({"password\tS3cret-Pa55word"});
  for (bool On : {true, false}) {
    SCOPED_TRACE(On);
    TUser *U = Account(u"http://ews.test/EWS/Exchange.asmx");
    TAccountSettings(*U).Set_AllowCleartextLogon(!On);
    {
      TUserDialog D(U);
      EXPECT_EQ(D.Transport->cbEwsClearText->isChecked(), !On);
      EXPECT_TRUE(Has(D.Transport->cbEwsClearText->text().toStdString(), "password goes unencrypted"));
      D.Transport->cbEwsClearText->setChecked(On);
      D.bOK->click();
    }
    EXPECT_EQ(TAccountSettings(*U).Get_AllowCleartextLogon(), On);
    const std::size_t Before = B.CallsOf("ConnectAccount").size();
    ews::TEwsConnectionCentreTask &T = RunLoad(U, On ? mtsFinished : mtsError);
    EXPECT_EQ(B.CallsOf("ConnectAccount").size() - Before, On ? 1u : 0u) << B.Calls();
    if (!On) {
      EXPECT_TRUE(Has(Utf16ToUtf8(T.FirstErrorW), "the password was held back")) << Utf16ToUtf8(T.FirstErrorW);
    }
  }
}

}  // namespace
