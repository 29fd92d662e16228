#pragma once
// "Mail Retrieval (POP3/IMAP) Authentication": how an account logs in to its
// retrieval server (the login method, a password asked at each retrieval,
// the key token that holds the password for the token method, biometric
// logon). The account properties window fills it and reads it back after
// OK; the window itself stores nothing.

#include <QDialog>

#include <string>

class QCheckBox;
class QRadioButton;
class QSpinBox;
class QLabel;
class QStackedWidget;
class TBiometricControls;
class TTokenPasswordPanel;

// The function number of the retrieval logon on the key token.
constexpr int kTokenFunctionRetrieval = 1;

class TReceAuthForm : public QDialog {
  Q_OBJECT
public:
  explicit TReceAuthForm(QWidget *Owner = nullptr);

  // The method of the checked button (0 regular to 6 MUTUAL-CRAM-GOST), or
  // -1 when none is checked.
  int GetSelected() const;
  // Checks the button of Method; a method without a visible button (6)
  // leaves none checked and is answered unchanged by Method().
  void SetMethod(int Method);
  // The method to store: GetSelected, or the method given when none is checked.
  int Method() const;
  // The token method wins over the three plain ones while biometrics are on.
  void ApplyBiometricRule();

  QRadioButton *rbRegular, *rbAPOP, *rbCRAM, *rbIKEY, *rbMSN, *rbRPA, *rbMutualCramGost;
  QStackedWidget *nb;  // "Default", "pgIKEY"
  QWidget *pgDefault, *pgIKEY;
  QCheckBox *cbPromptPwd, *cbCache;
  QSpinBox *spCacheMin;
  QLabel *lMinutes;
  TTokenPasswordPanel *Token;
  TBiometricControls *Bio;
  QPushButton *bOK, *bCancel, *bHelp;

  bool Activated = false, Closed = false;

protected:
  void showEvent(QShowEvent *E) override;
  void done(int Result) override;

private:
  void Prepare();
  void ShowMethodPage();
  int fGivenMethod = 0;
};
