/*
 * Lets the user end a waiting sign-in by pasting a code or cancelling, and passes the outcome to
 * the run through the shared TSignInWait. The window writes the code or the cancel under the
 * wait's lock, while a timer looks at Done under the same lock and closes the window once the run
 * has finished. InstallSignInForm sets the hook that creates these windows.
 */
#include "addrbook/ui/sign_in_form.h"

#include <mutex>

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "addrbook/net/oauth_task.h"

TWebForm::TWebForm(std::shared_ptr<TSignInWait> AWait, QWidget *Owner) : QDialog(Owner), fWait(std::move(AWait)) {
  setWindowTitle(QStringLiteral("Sign in"));
  // The window is shown without exec() and nobody keeps a pointer to it, so closing has to free
  // it.
  setAttribute(Qt::WA_DeleteOnClose);
  setMinimumSize(320, 160);
  auto *g = new QGridLayout(this);
  auto *intro = new QLabel(QStringLiteral("Sign in to the contacts service in your browser. When the service "
                                          "shows a code instead of coming back here, paste it below."),
                           this);
  intro->setWordWrap(true);
  g->addWidget(intro, 0, 0, 1, 2);
  lbURL = new QLabel(QString::fromStdString(fWait->URL), this);
  lbURL->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lbURL->setWordWrap(true);
  g->addWidget(lbURL, 1, 0, 1, 2);
  bOpenBrowser = new QPushButton(QStringLiteral("Open in &browser"), this);
  g->addWidget(bOpenBrowser, 2, 0, 1, 2, Qt::AlignLeft);
  auto *label = new QLabel(QStringLiteral("&Authorisation Token:"), this);
  eToken = new QLineEdit(this);
  label->setBuddy(eToken);
  g->addWidget(label, 3, 0);
  g->addWidget(eToken, 3, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  bOK = new QPushButton(QStringLiteral("&OK"), this);
  bOK->setDefault(true);
  bOK->setEnabled(false);
  bClose = new QPushButton(QStringLiteral("Cancel"), this);
  buttons->addWidget(bOK);
  buttons->addWidget(bClose);
  g->addLayout(buttons, 4, 0, 1, 2);

  // Trimmed just as in done(), so a field of blanks alone cannot be sent as an empty code.
  connect(eToken, &QLineEdit::textChanged, this, [this](const QString &T) { bOK->setEnabled(!T.trimmed().isEmpty()); });
  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(bOpenBrowser, &QPushButton::clicked, this, [this] {
    if (OAuthSignInHooks().OpenBrowser) OAuthSignInHooks().OpenBrowser(fWait->URL);
  });
  // The run says when the browser came back (or the time was up): the window goes.
  fWatch = new QTimer(this);
  connect(fWatch, &QTimer::timeout, this, [this] {
    // The flag is copied out so that the lock is not held while the window closes.
    bool done;
    {
      std::lock_guard lock(fWait->Lock);
      done = fWait->Done;
    }
    // The qualified call bypasses the override below, so this way of closing writes nothing into
    // the wait.
    if (done) QDialog::done(QDialog::Rejected);
  });
  fWatch->start(200);
}

void TWebForm::done(int Result) {
  {
    std::lock_guard lock(fWait->Lock);
    // Once the run is done an answer comes too late, and neither field is touched.
    if (!fWait->Done) {
      if (Result == QDialog::Accepted)
        fWait->PastedCode = eToken->text().trimmed().toStdString();
      else
        fWait->Cancelled = true;
    }
  }
  // Deletion after closing is deferred, so the timer is stopped to keep it from firing in between.
  fWatch->stop();
  QDialog::done(Result);
}

void InstallSignInForm() {
  OAuthSignInHooks().ShowSignIn = [](std::shared_ptr<TSignInWait> Wait) {
    // Widgets may be created only on the main thread, so the call is queued to qApp; the captured
    // pointer keeps the wait alive until then.
    QMetaObject::invokeMethod(
        qApp, [Wait] { (new TWebForm(Wait, QApplication::activeWindow()))->show(); }, Qt::QueuedConnection);
  };
}
