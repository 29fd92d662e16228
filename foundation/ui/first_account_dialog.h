#pragma once
// The small first-account dialog of the first run: the user's name and
// address, the incoming server with its protocol and the SMTP server. Its
// answers become the parameters of the command-line account creation
// ("/ADD"), which makes the account.

#include <QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

struct TFirstAccountAnswers {
  std::u16string Name, Address, IncomingServer, SmtpServer;
  bool Imap = false;
  // The user's explicit choice for a server that offers no TLS: on ports
  // other than 995, 993 and 465 STARTTLS is then used only when offered.
  // Without it the account requires TLS.
  bool AllowWithoutTls = false;
};

// True when the answers can make an account: an address with one "@" and
// no blanks, and servers as ParseServerAddress reads them ("host",
// "host:port", "[v6]:port"). Otherwise Error, when given, says what is wrong.
bool FirstAccountAnswersValid(const TFirstAccountAnswers &A, std::u16string *Error = nullptr);
// The parameter text of "/ADD" for valid answers, each value quoted so that
// ";" and quotes in it stay part of it: the hosts without their ports, the
// ports and the connection security each port stands for
// (ConnectionModeForPort), STARTTLS required unless AllowWithoutTls.
std::u16string FirstAccountAddParams(const TFirstAccountAnswers &A);

class TFirstAccountDlg : public QDialog {
  Q_OBJECT
public:
  explicit TFirstAccountDlg(QWidget *Parent = nullptr);
  TFirstAccountAnswers Answers() const;
  void SetAnswers(const TFirstAccountAnswers &A);
  // The OK button is enabled only for valid answers; the line under the
  // fields says what keeps it disabled.
  bool CanAccept() const;
  QString ErrorText() const;

private:
  void UpdateButtons();
  QLineEdit *fName, *fAddress, *fIncoming, *fSmtp;
  QComboBox *fProtocol;
  QCheckBox *fWithoutTls;
  QLabel *fError;
  QDialogButtonBox *fButtons;
};

// Shows the dialog modally and makes the account through "/ADD"; true when
// the dialog was accepted and an account exists afterwards. A test hook may
// answer the dialog in place of the user: it gets the dialog once it is shown
// and answers whether to accept it (its answers as the hook left them).
bool RunFirstAccountDialog();
// True when the last RunFirstAccountDialog was accepted, whether or not an
// account came of it: a start that ends without an account after that failed.
bool FirstAccountDialogWasAccepted();
std::function<bool(TFirstAccountDlg &Dialog)> &FirstAccountDialogAnswerHook();
