#pragma once
// "Enter ID and password": an ID (user name) and a password with an optional
// check box, OK and Cancel. The mail tasks' login prompt and the account's
// password prompt show it; the request says which parts it has. A prompt
// that waits too long closes as Cancel, so that no worker waits on it for
// ever.

#include <QDialog>

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class TID_PswDlg : public QDialog {
  Q_OBJECT
public:
  explicit TID_PswDlg(QWidget *Owner = nullptr);
  ~TID_PswDlg() override;
  QLabel *lID = nullptr;
  QLineEdit *eID = nullptr;
  QLabel *Label2 = nullptr;  // the password's label
  QLineEdit *ePsw = nullptr;
  QCheckBox *cbStore = nullptr;
  QPushButton *bOK = nullptr;
  QPushButton *bCancel = nullptr;
  QTimer *Timer = nullptr;  // closes the dialog as Cancel when it runs out
  // Clears the password field and overwrites what it held.
  void WipePassword();
};

struct TIdPswRequest {
  std::u16string Caption = u"Enter ID and password";
  std::u16string IdLabel = u"&ID:";
  std::u16string PasswordLabel = u"&Password:";
  bool ShowId = true;
  bool ShowCheckBox = false;
  std::u16string CheckBoxText;
  bool Checked = false;
  std::u16string Id, Password;  // shown first; the answers on OK
  int TimeoutMs = 300000;        // negative: no time limit
};

// Shows the dialog modally (main thread), the password field focused; true
// on OK with the fields and the check box as the user left them. The
// dialog's own copy of the password is wiped before it goes.
bool ShowIdPswDialog(TIdPswRequest &Request);

// False where nobody can answer a dialog: no widgets application, or the
// offscreen and minimal platforms.
bool DialogsCanBeShown();

// The prompt as the program asks it: a test's answer under PELLAM_TEST from
// PELLAM_TEST_LOGIN ("cancel", "PASSWORD" or "ID|PASSWORD"; an empty ID
// keeps the one shown) without a dialog; else the dialog where one can be
// shown; else Cancel.
bool AskIdAndPassword(TIdPswRequest &Request);
