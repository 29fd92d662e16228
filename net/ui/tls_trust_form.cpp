/*
 * Asks the user whether to go on when a certificate has no trusted root, and gives the TLS code
 * its hooks into the user interface. ShowTlsTrustForm asks about a server connection and
 * AskAddPluginRootToTrusted about a root offered by a plug-in; both run the same modal form and
 * differ in whether it gets a socket. The socket decides what "Add to Trusted" stores: the
 * server's certificate for that server, or the root in the address book. Other hooks tell the
 * caller beforehand whether anyone could answer, and one shows a notice without waiting.
 */
#include "net/ui/tls_trust_form.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#include "crypto/cert_wrappers.h"
#include "foundation/exceptions.h"
#include "net/tls/tls_verify.h"

namespace {

const char16_t *const kBlank = u"\r\n\r\n";

// Only tvrUntrustedCA gets the text that mentions "Add to Trusted"; every other result is
// described as a missing root.
QString CaptionFor(tlsVerifyResult R) {
  std::u16string text;
  if (R == tvrUntrustedCA) {
    // The first literal is wrapped in a std::u16string because two plain literals or pointers
    // cannot be joined with +.
    text = std::u16string(u"The CA Root certificate is not trusted because it is not in the Trusted Root CA address book") +
           kBlank + u"This connection may not be secure. Please contact your server administrator." + kBlank +
           u"You can trust this server's certificate for this server by clicking \"Add to Trusted\" button.";
  } else {
    text = std::u16string(u"The server didn't provide a root certificate during the session, and there is no "
                          u"corresponding root certificate in your address book.") +
           kBlank + u"This connection may not be secure. Please contact your server administrator.";
  }
  return QString::fromStdU16String(text);
}

struct THookFiller {
  // Runs during static initialization, before main. The lambdas are only stored here; they query
  // Qt when they are called, by which time the application object has to exist.
  THookFiller() {
    TlsSocketServices().ShowTlsTrustForm = ShowTlsTrustForm;
    // Tells only whether a modal window is open, as 1 or 0; two nested ones still give 1.
    TlsSocketServices().ModalLevel = [] { return QApplication::activeModalWidget() ? 1 : 0; };
    // A text in the result is the reason why nobody can be asked; an empty result means that a
    // question is possible.
    TlsSocketServices().NobodyToAsk = [] {
      // Windows drawn offscreen are "visible" to Qt but to nobody else.
      const QString platform = QGuiApplication::platformName();
      if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal") ||
          !QGuiApplication::primaryScreen())
        return std::u16string(u"The program runs without a display, where nobody can answer.");
      return std::u16string();
    };
    TlsSocketServices().TrustPromptUnavailable = [] {
      const auto windows = QApplication::topLevelWidgets();
      // One visible window that is not minimized is enough. If all are hidden or minimized, the
      // reason is returned, since a question would come up with no window in view.
      const bool seen = std::any_of(windows.begin(), windows.end(),
                                    [](const QWidget *W) { return W->isVisible() && !W->isMinimized(); });
      return seen ? std::u16string() : std::u16string(u"No window of Pellam is open to ask the user.");
    };
    // A notice, not a question: the session it is about does not wait, and
    // the box keeps no run from ending.
    TlsSocketServices().ShowClearTextNotice = [](const std::u16string &Text) {
      auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Unencrypted connection"),
                                  QString::fromStdU16String(Text), QMessageBox::Ok, QApplication::activeWindow());
      box->setObjectName(QStringLiteral("ClearTextNotice"));
      // show() returns at once and nobody keeps the pointer, so the box has to free itself when it
      // is closed.
      box->setAttribute(Qt::WA_DeleteOnClose);
      // Otherwise an open notice would count as a window that keeps the application from quitting
      // once its last window is closed.
      box->setAttribute(Qt::WA_QuitOnClose, false);
      box->setModal(false);
      box->show();
    };
  }
} gHookFiller;

}  // namespace

// Root and socket are borrowed, either may be null, and both must outlive the form. The form
// deletes itself on closing, so it has to be created with new.
TTlsTrustForm::TTlsTrustForm(QWidget *Owner, const QString &Caption, TCertWrapper *ARoot, TTLSAbstractSocket *ASocket)
    : QDialog(Owner), Root(ARoot), fSocket(ASocket) {
  setWindowTitle(QStringLiteral("Unknown CA Certificate"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto *bevel = new QFrame(this);
  bevel->setFrameShape(QFrame::HLine);
  lCaption = new QLabel(Caption, this);
  lCaption->setWordWrap(true);
  lQuery = new QLabel(QStringLiteral("Continue anyway?"), this);
  bViewCert = new QPushButton(QStringLiteral("View Certificate"), this);
  bAddToTrusted = new QPushButton(QStringLiteral("Add to Trusted"), this);
  bOK = new QPushButton(QStringLiteral("&OK"), this);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bViewCert->setObjectName(QStringLiteral("bViewCert"));
  bAddToTrusted->setObjectName(QStringLiteral("bAddToTrusted"));
  bOK->setObjectName(QStringLiteral("bOK"));
  bCancel->setObjectName(QStringLiteral("bCancel"));
  // Cancel is the default button and also gets the focus, so pressing Enter without reading
  // declines.
  bCancel->setDefault(true);
  Timer = new QTimer(this);
  // Only prepared here. The caller sets the interval and starts it; if it does not, the question
  // waits without limit.
  Timer->setSingleShot(true);

  auto *buttons = new QHBoxLayout;
  for (auto *b : {bViewCert, bAddToTrusted, bOK, bCancel}) buttons->addWidget(b);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(bevel);
  layout->addWidget(lCaption);
  layout->addWidget(lQuery);
  layout->addLayout(buttons);
  setFixedWidth(480);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  const bool haveRoot = Root && Root->HasCert();
  bViewCert->setEnabled(haveRoot);
  // With a socket the server's fingerprint decides, even if a root is present, because that is
  // what gets pinned. Without a socket there must be a root certificate to add.
  bAddToTrusted->setEnabled(fSocket ? !fSocket->Fingerprint.empty() : haveRoot);
  // The value passed to done() is what exec() returns, so each button has its own answer: tprOK
  // continues without storing anything, and tprYes comes from AddToTrusted.
  connect(bOK, &QPushButton::clicked, this, [this] { done(tprOK); });
  connect(bCancel, &QPushButton::clicked, this, [this] { done(tprCancel); });
  connect(bViewCert, &QPushButton::clicked, this, &TTlsTrustForm::ViewCertificate);
  connect(bAddToTrusted, &QPushButton::clicked, this, &TTlsTrustForm::AddToTrusted);
  // No answer in time counts as a refusal.
  connect(Timer, &QTimer::timeout, this, [this] { done(tprCancel); });
  bCancel->setFocus();
}

void TTlsTrustForm::ViewCertificate() {
  // Someone is at the screen now, so the countdown ends for good. Left running, it could close the
  // form underneath the certificate box.
  Timer->stop();
  if (!Root) return;
  QMessageBox::information(this, QStringLiteral("Certificate"),
                           QString::fromStdU16String(Root->SubjectCaptionW()) + QStringLiteral("\nS/N: ") +
                               QString::fromStdString(Root->SerialNumber()));
}

void TTlsTrustForm::AddToTrusted() {
  // Stopped for the same reason: the error box below may stay open longer than the time left.
  Timer->stop();
  try {
    // From a connection the server's own certificate is pinned for its host
    // and port; a root would vouch for every host under it.
    if (fSocket)
      PinServerCertificate(*fSocket);
    else if (Root)
      TrustedRootBook().AddRoot(Root->CertDer());
  } catch (const Exception &E) {
    QMessageBox::critical(this, QStringLiteral("Error"), QString::fromStdU16String(E.Message()));
  }
  done(tprYes);
}

// Returns the form's answer. A negative IntervalMs waits without limit, 30000 declines after 30
// seconds, and 0 declines as soon as the event loop runs.
int ShowTlsTrustForm(TTLSAbstractSocket &S, tlsVerifyResult R, int IntervalMs) {
  QWidget *owner = QApplication::activeWindow();
  // The question names the server and the certificate it is about.
  const QString server = QString::fromStdU16String(TrustQuestionServerText(S));
  auto *form = new TTlsTrustForm(owner, server + CaptionFor(R), S.CertRoot, &S);
  if (IntervalMs >= 0) {
    form->Timer->setInterval(IntervalMs);
    form->Timer->start();
  }
  // With WA_DeleteOnClose set, exec() deletes the form before it returns, so form must not be used
  // afterwards.
  return form->exec();
}

// Passes no socket, so "Add to Trusted" puts the root itself into the address book. The interval
// works as in ShowTlsTrustForm.
bool AskAddPluginRootToTrusted(TCertWrapper *Root, int IntervalMs) {
  const std::u16string text = std::u16string(u"Plug-in is trying to add trusted certificate") + kBlank +
                              u"The CA Root certificate is not trusted because it is not in the Trusted Root CA "
                              u"address book" +
                              kBlank +
                              u"You can add the certificate to the trusted root store by clicking \"Add to "
                              u"Trusted\" button.";
  auto *form = new TTlsTrustForm(QApplication::activeWindow(), QString::fromStdU16String(text), Root, nullptr);
  if (IntervalMs >= 0) {
    form->Timer->setInterval(IntervalMs);
    form->Timer->start();
  }
  // Only the "Add to Trusted" button gives true. OK closes the form without adding the root and
  // therefore yields false, as do Cancel and the timeout.
  return form->exec() == tprYes;
}
