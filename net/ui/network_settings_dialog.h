#pragma once
// The dialog "Network and Administration": how the computer reaches the
// Internet (network or dial-up), the dial-up entry and its dialling rules,
// the limit on concurrent Connection Centre tasks, and the SOCKS and HTTP
// proxies, and the server certificates the user added to the trusted ones.
// It reads the workplace settings when it is made and writes them back into
// memory when it is closed with OK (removed certificates are forgotten
// then); Cancel changes nothing. The SOCKS host is shown in Unicode and kept
// in its ASCII (punycode) form.

#include <QDialog>
#include <string>
#include <vector>

#include "model/mail_tasks.h"
#include "net/tls/tls_verify.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class TRAS;

class TNetworkCfg : public QDialog {
  Q_OBJECT
public:
  // Ras lists the phone-book entries (the main window's component); null: one of its own.
  explicit TNetworkCfg(QWidget *Owner = nullptr, TRAS *Ras = nullptr);
  ~TNetworkCfg() override;

  // Opens the dialog modally; it frees itself when it closes.
  static void ShowModal(QWidget *Owner, TRAS *Ras);

  // The help context of the page shown.
  int HelpContext() const;

  // The controls (tests read and drive them).
  QTabWidget *Pages() const { return fPages; }
  QRadioButton *NetworkRadio() const { return rbNetwork; }
  QRadioButton *DialUpRadio() const { return rbDialUp; }
  QComboBox *DialEntries() const { return cbEntries; }
  QCheckBox *AutoHangupBox() const { return cbAutoHangup; }
  QCheckBox *UseExistingBox() const { return cbUseExisting; }
  QCheckBox *NoAutoDialBox() const { return cbNoAutoDial; }
  QSpinBox *RedialDelayEdit() const { return seRedialDelay; }
  QSpinBox *DialRetriesEdit() const { return seDialRetries; }
  QPushButton *MoreButton() const { return bMore; }
  QCheckBox *LimitTasksBox() const { return cbLimitTasks; }
  QSpinBox *MaxTasksEdit() const { return seMaxTasks; }
  QCheckBox *UseSocksBox() const { return cbUseSocks; }
  QLineEdit *SocksHostEdit() const { return eSocksHost; }
  QSpinBox *SocksPortEdit() const { return seSocksPort; }
  QComboBox *SocksProtocolBox() const { return cbSocksProtocol; }
  QLineEdit *SocksUserEdit() const { return eSocksUser; }
  QLineEdit *SocksPasswordEdit() const { return eSocksPassword; }
  QCheckBox *UseHttpBox() const { return cbUseHttp; }
  QLineEdit *HttpHostEdit() const { return eHttpHost; }
  QSpinBox *HttpPortEdit() const { return seHttpPort; }
  QCheckBox *HttpAuthBox() const { return cbHttpAuth; }
  QLineEdit *HttpUserEdit() const { return eHttpUser; }
  QLineEdit *HttpPasswordEdit() const { return eHttpPassword; }
  // The page of trusted server certificates: a row for each, host:port and
  // fingerprint, and the button that removes the selected ones.
  QListWidget *TrustedServersList() const { return lbTrusted; }
  QPushButton *RemoveTrustedButton() const { return bRemoveTrusted; }
  QPushButton *OKButton() const { return bOK; }
  QPushButton *CancelButton() const { return bCancel; }

  void accept() override;

protected:
  void showEvent(QShowEvent *Event) override;

private:
  void Load();
  void Store();
  void SetDialUpEnabled();
  void SetEnabledStates();
  void SetSocksAuthEnabled();

  TRAS *fRas;
  TRAS *fOwnRas = nullptr;
  TRasLoginData RL;
  bool Activated = false;

  QTabWidget *fPages;
  QRadioButton *rbNetwork, *rbDialUp;
  QComboBox *cbEntries;
  QCheckBox *cbAutoHangup, *cbUseExisting, *cbNoAutoDial;
  QLabel *lbPause, *lbSec, *lbRetries;
  QSpinBox *seRedialDelay, *seDialRetries;
  QPushButton *bMore;
  QCheckBox *cbLimitTasks;
  QSpinBox *seMaxTasks;
  QCheckBox *cbUseSocks;
  QLabel *lbSocksHost, *lbSocksPort, *lbSocksProtocol, *lbSocksUser, *lbSocksPassword;
  QLineEdit *eSocksHost;
  QSpinBox *seSocksPort;
  QComboBox *cbSocksProtocol;
  QLineEdit *eSocksUser, *eSocksPassword;
  QCheckBox *cbUseHttp;
  QLabel *lbHttpHost, *lbHttpPort, *lbHttpUser, *lbHttpPassword;
  QLineEdit *eHttpHost;
  QSpinBox *seHttpPort;
  QCheckBox *cbHttpAuth;
  QLineEdit *eHttpUser, *eHttpPassword;
  QListWidget *lbTrusted;
  QPushButton *bRemoveTrusted;
  std::vector<TPinnedServerCertificate> fTrusted, fUntrusted;  // listed, and removed until OK
  QPushButton *bOK, *bCancel, *bHelp;
};
