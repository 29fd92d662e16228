// The trust prompt against a real server whose root is unknown: a session
// thread asks the main thread, the prompt answers by its timer, by "Add to
// Trusted", or is not shown at all while another modal window is open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "crypto/cert_wrappers.h"
#include "net/tls/tls_session_test_support.h"
#include "net/tls/tls_test_support.h"
#include "net/tls/tls_verify.h"
#include "net/ui/tls_trust_form.h"

namespace {

using tls_session_test::MakeCert;
using tls_session_test::TTestCert;
using tls_session_test::TTestSession;

class TrustPromptTest : public ::testing::Test {
protected:
  void SetUp() override {
    fOldClass = TlsVerifyEngineClass();
    SetTlsVerifyEngineClass(tveInternal);
    SetTrustedRootBook(nullptr);
    fOldTimeout = TlsSocketServices().TrustPromptTimeoutMs;
    fDir = std::make_unique<TTempDir>("trust");
    fCert = MakeCert({"localhost", {"DNS:localhost"}});
    tls_session_test::WritePem(fDir->Path() + "/srv.crt", {&fCert});
    tls_session_test::WritePem(fDir->Path() + "/srv.key", {&fCert}, true);
    // The tests' offscreen platform stands in for a screen a user looks at
    // here; the run's own refusal is tested on its own below.
    fNobodyToAsk = TlsSocketServices().NobodyToAsk;
    TlsSocketServices().NobodyToAsk = [] { return std::u16string(); };
    // The prompt needs a window on screen, as the main window is for a user.
    fWindow = std::make_unique<QWidget>();
    fWindow->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    fWindow.reset();
    TlsSocketServices().NobodyToAsk = fNobodyToAsk;
    TlsSocketServices().TrustPromptTimeoutMs = fOldTimeout;
    SetTlsVerifyEngineClass(fOldClass);
    SetTrustedRootBook(nullptr);
  }
  std::unique_ptr<tls_test::TTlsPeer> StartServer() {
    const std::string crt = fDir->Path() + "/srv.crt", key = fDir->Path() + "/srv.key";
    return std::make_unique<tls_test::TTlsPeer>(
        "openssl_s_server.sh", std::vector<std::string>{"-cert", crt, "-key", key, "-dcert", crt, "-dkey", key});
  }

  struct TRun {
    bool Connected = false;
    bool Prompted = false;
    int Alert = 0;
  };
  // Runs a handshake on a session thread while the main thread serves its
  // questions; OnPrompt is called with the prompt once it is open.
  TRun Run(int Port, std::function<void(TTlsTrustForm &)> OnPrompt = {}) {
    TRun r;
    std::atomic<bool> done{false};
    TTestSession s;
    s.DestinationHost = u"localhost";
    s.Body = [&](TTestSession &S) {
      std::unique_ptr<TSocket> none;
      auto tls = S.TLSSocket(none);
      auto *raw = tls.get();
      S.Socket = std::move(tls);
      r.Connected = raw->ConnectPuny("127.0.0.1", static_cast<std::uint16_t>(Port));
      done = true;
    };
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto *form = qobject_cast<TTlsTrustForm *>(QApplication::activeModalWidget());
      if (!form || r.Prompted) return;
      r.Prompted = true;
      if (OnPrompt) OnPrompt(*form);
    });
    watch.start();
    s.Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < deadline)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    watch.stop();
    s.WaitFor();
    EXPECT_TRUE(done.load());
    if (s.SawAlert) r.Alert = s.LastAlert.AlertDescription;
    return r;
  }

  TTlsVerifyEngineClass fOldClass = tveInternal;
  int fOldTimeout = 0;
  std::unique_ptr<TTempDir> fDir;
  TTestCert fCert;
  std::unique_ptr<QWidget> fWindow;
  std::function<std::u16string()> fNobodyToAsk;
};

TEST_F(TrustPromptTest, LeftAloneItClosesAsCancelAndTheHandshakeFails) {
  if (!tls_test::NeedTool("openssl")) return;
  auto peer = StartServer();
  ASSERT_GT(peer->Port(), 0) << peer->Output();
  TlsSocketServices().TrustPromptTimeoutMs = 300;
  const TRun r = Run(peer->Port());
  EXPECT_TRUE(r.Prompted);
  EXPECT_FALSE(r.Connected);
  EXPECT_EQ(r.Alert, 48);
}

TEST_F(TrustPromptTest, AddToTrustedCompletesAndTheNextConnectionDoesNotAsk) {
  if (!tls_test::NeedTool("openssl")) return;
  auto peer = StartServer();
  ASSERT_GT(peer->Port(), 0) << peer->Output();
  const TRun first = Run(peer->Port(), [](TTlsTrustForm &F) {
    EXPECT_TRUE(F.bAddToTrusted->isEnabled());
    EXPECT_TRUE(F.bViewCert->isEnabled());
    F.bAddToTrusted->click();
  });
  EXPECT_TRUE(first.Prompted);
  EXPECT_TRUE(first.Connected);
  const TRun second = Run(peer->Port());
  EXPECT_FALSE(second.Prompted);
  EXPECT_TRUE(second.Connected);
}

TEST_F(TrustPromptTest, AnotherModalWindowRefusesTheUnknownRootWithoutAPrompt) {
  if (!tls_test::NeedTool("openssl")) return;
  auto peer = StartServer();
  ASSERT_GT(peer->Port(), 0) << peer->Output();
  QDialog other;
  other.setModal(true);
  other.show();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::activeModalWidget(), &other);
  const TRun r = Run(peer->Port());
  other.close();
  EXPECT_FALSE(r.Prompted);
  EXPECT_FALSE(r.Connected);
  EXPECT_EQ(r.Alert, 48);
}

// A run whose windows are hidden or minimised (a check from the command
// line) cannot ask: the unknown root is refused at once, not after the
// prompt's time-out, and the account log says why.
TEST_F(TrustPromptTest, WithoutAWindowOnScreenTheUnknownRootIsRefusedAtOnceWithTheReason) {
  if (!tls_test::NeedTool("openssl")) return;
  auto peer = StartServer();
  ASSERT_GT(peer->Port(), 0) << peer->Output();
  for (const bool minimised : {false, true}) {
    SCOPED_TRACE(minimised ? "minimised" : "hidden");
    if (minimised) {
      fWindow->showMinimized();
    } else {
      fWindow->hide();
    }
    QApplication::processEvents();
    tls_session_test::TEventLog events;
    const TRun r = Run(peer->Port());
    EXPECT_FALSE(r.Prompted);
    EXPECT_FALSE(r.Connected);
    EXPECT_EQ(r.Alert, 48);
    EXPECT_NE(events.Dump().find("could not be put to the user: No window of Pellam is open"), std::string::npos)
        << events.Dump();
  }
}

// Under the offscreen platform (a check from the command line without a
// display) nobody can answer: with a window shown, the unknown root is
// refused at once with the reason, the prompt's time-out never waited for.
TEST_F(TrustPromptTest, WithoutADisplayTheUnknownRootIsRefusedAtOnce) {
  if (!tls_test::NeedTool("openssl")) return;
  auto peer = StartServer();
  ASSERT_GT(peer->Port(), 0) << peer->Output();
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
  ASSERT_TRUE(fWindow->isVisible());
  TlsSocketServices().NobodyToAsk = fNobodyToAsk;
  // A prompt that opened would hold the handshake for this long.
  TlsSocketServices().TrustPromptTimeoutMs = 120000;
  tls_session_test::TEventLog events;
  const TRun r = Run(peer->Port());
  EXPECT_FALSE(r.Prompted);
  EXPECT_FALSE(r.Connected);
  EXPECT_EQ(r.Alert, 48);
  EXPECT_NE(events.Dump().find("could not be put to the user: The program runs without a display"), std::string::npos)
      << events.Dump();
}

// The notice of an unencrypted connection asks nothing: it shows without
// being modal and keeps no run from ending.
TEST_F(TrustPromptTest, TheClearTextNoticeShowsWithoutHoldingAnything) {
  PostClearTextNotice(u"The server of the account \"Work\" does not offer STARTTLS");
  QApplication::processEvents();
  QMessageBox *notice = nullptr;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("ClearTextNotice")) notice = qobject_cast<QMessageBox *>(w);
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_FALSE(notice->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_FALSE(notice->testAttribute(Qt::WA_QuitOnClose));
  EXPECT_NE(notice->text().indexOf(QStringLiteral("\"Work\"")), -1);
  notice->close();
}

TEST_F(TrustPromptTest, APluginsRootIsAddedOnlyByAddToTrusted) {
  auto root = std::make_unique<TCertWrapper>();
  X509_up_ref(fCert.Cert.get());
  root->SetCert(fCert.Cert.get());
  struct TCase {
    const char *Name;
    const char *Button;  // pressed once the window is open; none: left alone
    bool Added;
  } cases[] = {{"left alone", nullptr, false}, {"OK", "bOK", false}, {"Add to Trusted", "bAddToTrusted", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    SetTrustedRootBook(nullptr);
    QTimer press;
    press.setInterval(20);
    QObject::connect(&press, &QTimer::timeout, [&] {
      auto *form = qobject_cast<TTlsTrustForm *>(QApplication::activeModalWidget());
      if (!form || !c.Button) return;
      press.stop();
      form->findChild<QPushButton *>(QString::fromLatin1(c.Button))->click();
    });
    press.start();
    EXPECT_EQ(AskAddPluginRootToTrusted(root.get(), 2000), c.Added);
    const auto roots = TrustedRootBook().Roots();
    EXPECT_EQ(std::find(roots.begin(), roots.end(), fCert.Der()) != roots.end(), c.Added);
  }
}

}  // namespace
