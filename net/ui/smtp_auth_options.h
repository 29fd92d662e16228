#pragma once
// The modal window "Mail Transmission (SMTP) Authentication" of the account
// properties: POP before SMTP, SMTP authentication with the retrieval
// credentials, specific ones or a password kept on a key token, secure
// authentication, and biometric logon with a reader and a cache time. The
// account dialog fills the controls and fields before showing it and reads
// them back after OK; the window keeps its controls consistent and talks to
// the key-token interface and the biometric library.

#include <QDialog>
#include <QTimer>

#include <string>

#include "net/ui/token_auth_controls.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

// The function number of the SMTP logon on the key token.
constexpr int kTokenFunctionSmtp = 2;

class TSMTPAdvancedOptions : public QDialog {
  Q_OBJECT
public:
  explicit TSMTPAdvancedOptions(QWidget *Owner = nullptr);

  // 0 "Same user/password as for Mail Retrieval", 1 "Use specific settings",
  // 2 "Store password on the token", -1 none.
  int GetRB() const;
  // Shows the page of the chosen credentials and enables what applies.
  void SetCheckers();
  // The biometric controls are usable only while biometric logon is on.
  void ValidateBioAuth();

  // Controls (the account dialog fills and reads them).
  QCheckBox *cbPOPbeforeSMTP, *cbSMTPAuth;
  QGroupBox *gbSMTPauth;
  QRadioButton *rbMailRetrievalSettings, *rbSpecificSettings, *rbIKEY;
  QStackedWidget *Notebook;  // pages "Default", "pgIkey", "pgSame"
  QWidget *pgDefault, *pgIkey, *pgSame;
  QLineEdit *eSpecUser, *eSpecPwd;
  QCheckBox *cbSpecMD5, *cbMailRetrMD5;
  QLineEdit *eUserIKEY;
  QPushButton *biKeyBrowse, *biKeyRefresh, *biKeySetPwd, *biKeyChangePwd, *biKeyRemovePwd;
  QStackedWidget *nbCurIKey;  // pages "Default" (the token) and "pgNoIKey"
  QWidget *pgCurIKey, *pgNoIKey;
  QLineEdit *eiKeySerNum, *eiKeyName;
  QCheckBox *cbEnableBIO, *cbCacheBIO;
  QSpinBox *eCacheBIO;
  QLabel *lCacheBIO;
  QComboBox *cbBioReader;
  QPushButton *bOK, *bCancel;
  // The token panel and the biometric row, with the fields the caller sets and reads.
  TTokenPasswordPanel *Token;
  TBiometricControls *Bio;

  // Fields.
  bool Activated = false;
  bool Closed = false;
  bool GlobalTokenEnabled = false;

protected:
  void showEvent(QShowEvent *Event) override;
  void done(int Result) override;

private:
  void FormActivate();
};
