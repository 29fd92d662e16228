#pragma once
// The small first-account dialog of the first run: the user's name and
// address, the incoming server with its protocol and the SMTP server. Its
// answers become the parameters of the command-line account creation
// ("/ADD"), which makes the account.

#include <QDialog>

#include <functional>
#include <string>

class QComboBox;
class QDialogButtonBox;
class QLineEdit;

struct TFirstAccountAnswers {
  std::u16string Name, Address, IncomingServer, SmtpServer;
  bool Imap = false;
};

// True when the answers can make an account: an address with one "@" and
// no blanks, and host names of letters, digits, ".", "-" and an optional ":port".
bool FirstAccountAnswersValid(const TFirstAccountAnswers &A);
// The parameter text of "/ADD" for the answers, each value quoted so that
// ";" and quotes in it stay part of it.
std::u16string FirstAccountAddParams(const TFirstAccountAnswers &A);

class TFirstAccountDlg : public QDialog {
  Q_OBJECT
public:
  explicit TFirstAccountDlg(QWidget *Parent = nullptr);
  TFirstAccountAnswers Answers() const;
  void SetAnswers(const TFirstAccountAnswers &A);
  // The OK button is enabled only for valid answers.
  bool CanAccept() const;

private:
  void UpdateButtons();
  QLineEdit *fName, *fAddress, *fIncoming, *fSmtp;
  QComboBox *fProtocol;
  QDialogButtonBox *fButtons;
};

// Shows the dialog modally and makes the account through "/ADD"; true when
// the dialog was accepted and an account exists afterwards. A test hook may
// answer the dialog in place of the user: it gets the dialog once it is shown
// and answers whether to accept it (its answers as the hook left them).
bool RunFirstAccountDialog();
std::function<bool(TFirstAccountDlg &Dialog)> &FirstAccountDialogAnswerHook();
