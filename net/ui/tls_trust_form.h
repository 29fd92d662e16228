#pragma once
// The trust prompt "Unknown CA Certificate": asks whether to go on with a TLS
// server whose root certificate is not trusted or was not sent. "Add to
// Trusted" puts the root into the trusted-root book, "OK" goes on once,
// "Cancel" (also when the timer runs out) refuses. The window fills the TLS
// socket's prompt hooks.

#include <QDialog>

#include "net/tls/tls_socket.h"

class QLabel;
class QPushButton;
class QTimer;

class TTlsTrustForm : public QDialog {
  Q_OBJECT
public:
  TTlsTrustForm(QWidget *Owner, const QString &Caption, TCertWrapper *ARoot, TTLSAbstractSocket *ASocket);

  QLabel *lCaption;
  QLabel *lQuery;
  QPushButton *bViewCert;
  QPushButton *bAddToTrusted;
  QPushButton *bOK;
  QPushButton *bCancel;
  QTimer *Timer;
  TCertWrapper *Root;  // the root shown or added (not owned)

private:
  void ViewCertificate();
  void AddToTrusted();
  TTLSAbstractSocket *fSocket;
};

// Shows the prompt for R modally; closes as Cancel after IntervalMs (no timer
// when negative). Answers a TTrustPromptResult.
int ShowTlsTrustForm(TTLSAbstractSocket &S, tlsVerifyResult R, int IntervalMs);
