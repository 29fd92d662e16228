#pragma once
// The controls that the retrieval and the sending authentication windows
// share: the key-token panel (the token chosen, its name, and the buttons
// that set, change and remove the account's password on it) and the
// biometric row (the switch, the cache time and the reader).

#include <QObject>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;

// "Token to Use" and "Token Password" for one function of the account's
// logons on the token. A refresh asked for runs from the window's queue
// after a short pause; until it ran (Dirty) the token buttons are ignored,
// so that a burst of clicks performs one token action.
class TTokenPasswordPanel : public QWidget {
  Q_OBJECT
public:
  TTokenPasswordPanel(int Function, QWidget *Parent);

  // Asks for the token page to be shown anew.
  void RequestRefresh();
  // Whether the panel is shown in its window now (refreshes do nothing otherwise).
  std::function<bool()> Shown = [] { return true; };

  QStackedWidget *nbCurIKey;  // pages "Default" (the token) and "pgNoIKey"
  QWidget *pgCurIKey, *pgNoIKey;
  QLineEdit *eiKeySerNum, *eiKeyName;
  QPushButton *biKeyBrowse, *biKeyRefresh, *biKeySetPwd, *biKeyChangePwd, *biKeyRemovePwd;
  QTimer iKeyTimer;

  bool Dirty = false;         // a refresh is pending
  std::string AccountName;    // UTF-8 of the account's name
  std::string FTokenSernum;   // the chosen token's serial number
  int Function;               // the logon's function on the token

private:
  void iKeyTimerTimer();
  void BrowseClick();
  void PasswordClick(int Action);
};

// "Enable Biometric Authentication (Requires TLS)", "Cache it for" N
// "Minutes" and the reader list, added to Layout.
class TBiometricControls : public QObject {
  Q_OBJECT
public:
  TBiometricControls(QWidget *Parent, QBoxLayout *Layout);
  // Sets the controls from the fields and lists the readers of the biometric
  // library; without one the switch stays disabled.
  void Prepare();
  // The cache time and reader are usable only while the switch is on.
  void Validate();
  // The fields from the controls (OK).
  void Take();

  QCheckBox *cbEnableBIO, *cbCacheBIO;
  QSpinBox *eCacheBIO;
  QLabel *lCacheBIO;
  QComboBox *cbBioReader;

  bool BioInitialized = false;
  bool EnableBIO = false, CacheBIOEnabled = false;
  int CacheBIOTime = 5;    // minutes
  std::string BioReader;  // the chosen reader's name (8-bit)
  // Called after the switch was clicked and the controls followed it.
  std::function<void()> OnSwitch;
};
