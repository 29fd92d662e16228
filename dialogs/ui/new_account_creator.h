#pragma once
// "Create New Account": the wizard that makes an account from an address, a
// name and a password. A known mail domain's servers come from the server
// presets and need one step; otherwise pages for the incoming and outgoing
// servers (or an Exchange endpoint or server) and the account's name and
// home folder follow. It frees itself when it closes.

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/new_account.h"
#include "dialogs/server_probes.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class TMailConnectionCentreTask;
class TPopThread;
class TSendThread;
class TImapTestReporter;

class TNewAccountCreator : public QDialog {
  Q_OBJECT
public:
  enum TPage { pgBasic, pgIncoming, pgOutgoing, pgEws, pgDetails, pgMapi };

  // Places: where the presets are read from (the program's by default).
  explicit TNewAccountCreator(QWidget *Parent = nullptr, TServerPresetPlaces Places = DefaultServerPresetPlaces());
  ~TNewAccountCreator() override;

  // The address's preset, applied to the fields when found.
  bool FindServerInfo(const std::u16string &Address);
  // The one-step hint: "&Finish" on Next while Auto finds a preset for a
  // fresh account name.
  void UpdateOneStepHint();
  // The "Next" button: the next page, or the account made.
  void Next();
  void Back();
  int Page() const;
  int SetupMode() const { return fSetupMode; }
  // The account made, or nullptr.
  TUser *CreatedAccount() const { return fCreated; }
  const std::vector<std::u16string> &Domains() const { return fDomains; }
  // The server search of the manual set-up: probes of the address's domain.
  void StartServerSearch();
  // The probes started by the searches so far, and those still out.
  int ProbesStarted() const { return fSearch ? fSearch->Started() : 0; }
  int ProbesPending() const { return fSearch ? fSearch->Pending() : 0; }
  // The EWS search of the Exchange server page ("Test now!" and the EWS
  // set-up without a preset): the given endpoint, or the address's usual ones.
  void StartEwsSearch();
  // The search animation shows while EWS probes are out.
  bool EwsSearchShown() const;
  int EwsProbesPending() const { return fSearch ? fSearch->EwsPending() : 0; }
  // "Test now!" of the incoming server: a logon with the page's values by a
  // test account that lives in memory only; its outcome shows beside the
  // button ("Test OK!", "Login failed", "Connect failed").
  void TestIncoming();
  QString IncomingTestStatus() const;
  bool IncomingTestRunning() const { return !fTestThreads.empty(); }
  // "Test now!" of the outgoing server: an SMTP logon the same way; its
  // stages show beside the button ("Authenticated OK").
  void TestOutgoing();
  QString OutgoingTestStatus() const;
  bool OutgoingTestRunning() const { return fSmtpThread && !fSmtpDone; }
  // How long a probe waits for its connection.
  void SetProbeTimeout(int Secs) { fProbeTimeoutSecs = Secs; }

  // What "Restore from... Backup archive" asks for: the maintenance centre's
  // Restore page, owned by the wizard; true when it was shown. Unset: the
  // entry says the function is not available yet.
  static std::function<bool(QWidget *Owner)> &OpenRestorePageHook();
  // The folder chooser of "Restore from... Home folder" (the folder dialog
  // when unset): the folder chosen, empty when cancelled.
  static std::function<std::u16string(QWidget *Owner, const std::u16string &Start)> &ChooseHomeFolderHook();

protected:
  void showEvent(QShowEvent *E) override;
  bool eventFilter(QObject *Watched, QEvent *E) override;

private:
  void BuildPages();
  void ShowPage(int Page);
  void ApplyServerInfo();
  void ApplyPreset(const std::u16string &LocalPart, const std::u16string &Address);
  void ConnectionChanged(QObject *Sender);
  void ManualSetup();
  void EwsSetup();
  void MapiSetup();
  void OneStepSetup();
  void CopyBasicFields();
  void CreateAccount();
  void ShowFieldWarning(QLabel *Label, const QString &Text, QWidget *Focus);
  void ClearFieldWarning(QLabel *Label);
  void ShowHomeDefault();
  void HomeDirLeft();
  // Fills the fields from the account settings a typed or chosen home folder holds.
  void LoadAccountFromFolder(const std::u16string &Folder);
  void AddressEdited(const QString &Text);
  void RestoreFromBackup();
  void RestoreFromHomeFolder();
  int IncomingRow() const;
  void ProbeAnswered(const TTestServerResult &R);
  TServerSearch &Search();
  int EwsCertCheckFlags() const;
  void AddServerCandidate(QComboBox *Combo, const std::u16string &Server, QComboBox *Conn, bool TlsPort, int Port,
                          QLineEdit *PortField, bool MayReplace);
  void PickBestServer(const std::vector<std::pair<std::u16string, int>> &List, bool FromProtocol);
  bool IsFreshAccountName(const std::u16string &Name) const;

  TServerPresetPlaces fPlaces;
  TNewAccountPorts fPorts;
  std::unique_ptr<TMailServerInfo> fMailServerInfo;
  int fSetupMode = 0;
  int fCanChangeCT = 0;
  int fDefaultMailPort = 0, fDefaultMailTLS = 0, fDefaultSendPort = 0, fDefaultSendTLS = 0;
  std::string fDefaultMailRootUTF7Encoded;
  int fPrevMailProto = -1;
  std::vector<std::u16string> fDomains;
  std::u16string fLastCheckUser;
  bool ePopModified = false, eSmtpModified = false;
  std::u16string fTrueHomeDir, fLastLoadDir;
  bool fHomeShowsDefault = true;
  QString fSaveNextCaption;
  bool fNextShowsFinish = false;
  TUser *fCreated = nullptr;
  std::unique_ptr<TServerSearch> fSearch;
  int fProbeTimeoutSecs = 15;
  std::u16string fLastTestServer;
  std::vector<std::pair<std::u16string, int>> fPopServers, fImapServers, fEwsServers;
  HWND fTestTarget = 0;
  std::vector<std::unique_ptr<TUser>> fTestUsers;
  std::vector<std::unique_ptr<TPopThread>> fTestThreads;
  // The IMAP test: its reporter (the stages' texts, shown on the page) and its sessions.
  std::unique_ptr<TImapTestReporter> fImapUpdater;
  std::vector<std::unique_ptr<TMailConnectionCentreTask>> fImapTests;
  void IncomingTestEnded();
  void TestImapServer();
  void AnswerTestLogin(TWindowMessage &M);
  void SmtpTestReport(TWindowMessage &M);
  std::unique_ptr<TUser> MakeTestAccount();
  HWND fSmtpInfo = 0;
  std::unique_ptr<TSendThread> fSmtpThread;
  bool fSmtpDone = false;
  QString fLastSmtpStatus;

  QStackedWidget *Book;
  // Basic
  QLabel *lbEMail, *lbPassword, *lbFullName;
  QComboBox *eMail, *eFullName, *cbType;
  QLineEdit *ePassword;
  // Incoming
  QRadioButton *rbImap, *rbPop;
  QComboBox *ePOP, *cbReceConnection;
  QLineEdit *eMailPort, *eUser, *ePassword2;
  QPushButton *bDefMailPort, *bTestIncoming;
  QLabel *lbUser, *lPopStatus;
  // Outgoing
  QComboBox *eSMTP, *cbSendConnection;
  QLineEdit *eSmtpPort;
  QPushButton *bDefSMTPport, *bTestSMTP;
  QLabel *lSmtpStatus;
  QCheckBox *cbSMTPAuth;
  // Exchange server
  QComboBox *eEWSEndpoint;
  QLabel *lbEWSEndpoint;
  QLineEdit *eEWSUserID, *eEWSPassword;
  QPushButton *bTestEws;
  QLabel *ServerSearchAnimate;
  QCheckBox *cbNoCommonName, *cbNoExpiry, *cbSkipChecks;
  // Account data
  QLabel *lbName, *lbFName2, *lbHomeDir;
  QLineEdit *eName, *eHomeDir;
  QComboBox *eFullName2;
  QPushButton *bBrowseHome;
  // MAPI
  QRadioButton *rbSpecificSettings, *rbExistingProfile;
  QLineEdit *eExchangeComputer, *eExchangeUser;
  QComboBox *cbExistingProfile;
  // Below the pages
  QPushButton *bBack, *bNext, *bCancel;
  QToolButton *bRestoreFrom;
  QTimer *fHintTimer;
  std::vector<std::pair<QLabel *, QString>> fSavedCaptions;
};

// The text of a stage of the IMAP server test (a report's index, 1100 to
// 1107, and value); empty for a report that shows nothing.
QString ImapTestStageText(std::int32_t Index, const std::u16string &Value);

// Opens the wizard for a further account, non-modally; it frees itself.
void ShowNewAccountWizardWindow();
// The first start's wizard, modal; true when an account exists after it.
bool RunNewAccountWizardWindow();
