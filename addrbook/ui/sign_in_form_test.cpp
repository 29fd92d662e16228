/*
 * Drives the sign-in window with no run behind it: each case makes a wait of its own, acts on the
 * window and then reads what the wait holds. The run's part, setting Done, is played by the test
 * itself.
 */
#include "addrbook/ui/sign_in_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "addrbook/net/oauth_task.h"

namespace {

// Lets timers and the deferred deletion of a closed window take place, as no event loop runs in
// the test.
void Pump(int Ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < Ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

std::shared_ptr<TSignInWait> NewWait() {
  auto w = std::make_shared<TSignInWait>();
  w->URL = "https://localhost/o/oauth2/auth?state=x";
  return w;
}

// What the window hands the run: a pasted code on OK, a cancel on Cancel,
// and nothing once the browser came back (the window then closes by itself).
TEST(SignInForm, HandsThePastedCodeOrTheCancelToTheRun) {
  {
    auto w = NewWait();
    // A QPointer turns null when its object is deleted, which is how the test sees that the window
    // was freed.
    QPointer<TWebForm> f = new TWebForm(w);
    f->show();
    EXPECT_NE(f->lbURL->text().toStdString().find("state=x"), std::string::npos);
    EXPECT_FALSE(f->bOK->isEnabled());
    f->eToken->setText(QStringLiteral("  4/abc  "));
    EXPECT_TRUE(f->bOK->isEnabled());
    f->bOK->click();
    Pump(50);
    EXPECT_TRUE(f.isNull()) << "closing frees it";
    EXPECT_EQ(w->PastedCode, "4/abc");
    EXPECT_FALSE(w->Cancelled);
  }
  {
    auto w = NewWait();
    QPointer<TWebForm> f = new TWebForm(w);
    f->show();
    // A code is typed in before Cancel to show that it is not handed over.
    f->eToken->setText(QStringLiteral("4/abc"));
    f->bClose->click();
    Pump(50);
    EXPECT_TRUE(w->Cancelled);
    EXPECT_EQ(w->PastedCode, "");
  }
  {
    auto w = NewWait();
    QPointer<TWebForm> f = new TWebForm(w);
    f->show();
    {
      std::lock_guard lock(w->Lock);
      w->Done = true;
    }
    // Allows at least 2 seconds (100 times 20 ms) for the window's 200 ms timer, but stops as soon
    // as the window is gone.
    for (int i = 0; i < 100 && f; ++i) Pump(20);
    EXPECT_TRUE(f.isNull());
    EXPECT_FALSE(w->Cancelled);
  }
}

TEST(SignInForm, OpenInBrowserOpensTheURLAgain) {
  // The hooks are shared, and the one set here refers to a local vector, so they must be put back
  // before the test ends.
  TOAuthSignInHooks saved = OAuthSignInHooks();
  std::vector<std::string> opened;
  OAuthSignInHooks().OpenBrowser = [&](const std::string &URL) {
    opened.push_back(URL);
    return true;
  };
  auto w = NewWait();
  auto *f = new TWebForm(w);
  f->bOpenBrowser->click();
  EXPECT_EQ(opened, std::vector<std::string>{w->URL});
  // Never shown or closed, so it is not freed by itself.
  delete f;
  OAuthSignInHooks() = saved;
}

}  // namespace
