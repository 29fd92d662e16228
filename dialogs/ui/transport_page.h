#pragma once
// The servers of an account in the "Account Properties" window: the
// Transport page (the retrieval and sending servers with their connection
// security and ports, the sending authentication, the SMTP servers
// "On-The-Go"), the Exchange page with the EWS certificate checks, and the
// Protocol Logging page. The pages' controls live on the window's sheets;
// their values are stored with the window's OK, after its own checks.

#include <QObject>

#include <functional>
#include <memory>
#include <string>

#include "dialogs/account_transport.h"
#include "dialogs/server_probes.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QWidget;
class TPortEdit;
class TMultiSmtpForm;
class TSMTPAdvancedOptions;
class TUser;
class TUserDialog;

class TTransportPage : public QObject {
  Q_OBJECT
public:
  explicit TTransportPage(TUserDialog &D);
  ~TTransportPage() override;

  // Fills the controls from the account, which is of Kind.
  void SetData(TUser &U, TUserProtocolType Kind);
  // Shows what the kind of account uses (after filling and after a change of protocol).
  void ApplyProtocolType(TUserProtocolType Kind);
  // The password edit after the retrieval authentication changed.
  void UpdatePasswordPage(int AuthMethod, bool AskPassword);
  // OK: the page's values into the account, which is to be of Kind.
  void Store(TUser &U, TUserProtocolType Kind);

  // "Authentication..." of the sending server.
  void EditSendAuth();
  // "Use SMTP servers On-The-Go" clicked, a server chosen in the list, "Configure...".
  void MultiSmtpClicked();
  void SmtpServerSelected();
  void ConfigureSmtpServers();
  // "Test now!" of an EWS account: the server text tried as an endpoint with
  // the page's user (and the From address when the server is empty); the
  // endpoint that answers goes into the server field, a failure says
  // "Error. Try again" in the server's label. The result line beside the
  // button says that the test succeeded, or why it failed. The password goes
  // to a plain http:// endpoint only when the clear-text box is checked.
  void StartEwsTests();
  bool EwsTestRunning() const;

  // The sending values as the controls hold them now.
  TSendingFields SendingFields();
  TSmtpServerChoice &Smtps() { return fSmtps; }

  // Tests answer the sub-windows and the file dialog.
  std::function<bool(TSMTPAdvancedOptions &F)> RunSendAuth;
  std::function<bool(TMultiSmtpForm &F)> RunServerList;
  std::function<std::u16string(QWidget *Owner, const std::u16string &Folder)> ChooseLogFile;

  // Transport
  QGroupBox *gbReceive, *gbSend;
  QLineEdit *ePop, *eSMTP;
  QLabel *lPop, *lSmtp;
  QComboBox *cbReceConnection, *cbSendConnection, *cbSMTP;
  TPortEdit *eRecePort, *eSendPort;
  QCheckBox *cbMultiSMTP;
  QPushButton *bMultiSmtp, *bSendAuth;
  // EWS
  QWidget *pnEwsFlags;
  QPushButton *bTestEws;
  QLabel *ServerSearchAnimate;
  QPlainTextEdit *DebugDiscoverMemo;
  QCheckBox *cbSkipCertChecks, *cbNoCommonName, *cbNoExpiration, *cbHiddenFolders;
  // The account's clear-text choice for a plain http:// endpoint.
  QCheckBox *cbEwsClearText;
  QLabel *lEwsTestResult;
  // Exchange
  QLineEdit *eExchangeComputer, *eExchangeMailbox;
  QRadioButton *rbSpecificSettings, *rbExistingProfile;
  QComboBox *cbExistingProfile;
  QCheckBox *cbLogExchange;
  QPushButton *bExchangeChangeProto;
  // Protocol logging
  QCheckBox *cbRetrievalLogging, *cbSendLogging;
  QLineEdit *eRetrieveLogFile, *eSendLogFile;
  QPushButton *btnRetrievalLogFile, *btnSendLogFile;

  TTransportPorts Ports;

private:
  void EwsTestAnswered(const TTestServerResult &R);
  std::unique_ptr<TServerSearch> fEwsSearch;
  bool fEwsTestSucceeded = false;
  QString fSavedPopCaption;
  void BuildTransport(QWidget *Sheet);
  void BuildExchange(QWidget *Sheet);
  void BuildProtoLog(QWidget *Sheet);
  void ShowPort(bool Send);
  void PortEdited(bool Send);
  void ShowSendFields();
  void FillSmtpCombo(int Select);
  void UpdateExchangeEnabled();
  void UpdateLogging();
  void SelectLogFile(QLineEdit *Edit);

  TUserDialog &D;
  TUserProtocolType fKind = uptPop;
  TSendingFields fSend;
  TSmtpServerChoice fSmtps;
  TProtocolLogging fRetrievalLog, fSendLog;
  std::u16string fHome;
};
