#pragma once
// The login dialog of the start-up login: a user name and a password, OK and
// Cancel, shown on top of other windows. The window layer fills the login's
// ShowDialog hook (foundation/startup_login.h) with it; a run without a
// display answers that hook with Cancel.

#include <QDialog>

class QLineEdit;
class QPushButton;

class TLoginDlg : public QDialog {
  Q_OBJECT
public:
  explicit TLoginDlg(QWidget *Owner = nullptr);
  ~TLoginDlg() override;
  QLineEdit *eUser = nullptr;
  QLineEdit *ePsw = nullptr;
  QPushButton *bOK = nullptr;
  QPushButton *bCancel = nullptr;
  // Clears the password field and overwrites what it held.
  void WipePassword();
};

// Clears a password field and overwrites what it held first, so that the
// buffer that held the password holds blanks afterwards (null: nothing).
void WipePasswordEdit(QLineEdit *Edit);

// Shows the dialog modally with the fields filled; true on OK with the fields
// as typed. The dialog's own copy of the password is wiped before it goes.
bool ShowLoginDialog(std::u16string &User, std::u16string &Password);
