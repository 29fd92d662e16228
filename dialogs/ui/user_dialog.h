#pragma once
// "Account Properties": the modal window that edits an existing account (or,
// as "Common Folders Preferences", the root account). A tree on the left
// chooses the page shown on the right; which pages exist depends on the
// account's kind and the logged-in user's rights. OK checks every value and
// only then stores (dialogs/account_properties.h).

#include <QDialog>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/account_check_boxes.h"
#include "dialogs/account_properties.h"
#include "dialogs/ui/account_template_pages.h"
#include "dialogs/ui/ras_protocol_dialogs.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TTransportPage;
class TUser;

// "Mark message as read when it is being read for" N "sec", and "only when it
// is open in a separate window": each box unchecks the other, and the time
// follows the first. The Options page has one, the root account's page
// another (its boxes' names end in Suffix).
struct TMarkReadControls {
  TMarkReadControls(QWidget *Page, QObject *Context, const char *Suffix);
  void Update();
  QCheckBox *cbMarkRead, *cbMarkReadOpen;
  QSpinBox *eReadTime;
};

class TUserDialog : public QDialog {
  Q_OBJECT
public:
  TUserDialog(TUser *U, QWidget *Owner = nullptr);
  ~TUserDialog() override;

  // Fills the tree and every control from the account.
  void SetData(TUser *U);
  // Values proposed from outside (FromName, FromAddress, ReplyName,
  // ReplyAddress, ReceiveUser, ReceivePass): put into their fields, marked,
  // and named in a note shown once the window is up. They take effect on OK.
  void SerAddData(const std::vector<std::u16string> &Names, const std::vector<std::u16string> &Values);
  // The form as the controls hold it.
  TAccountEditForm CurrentForm() const;
  // Shows the page of a node's page number and selects its node.
  void ShowPage(int Page);
  // The page number of the node selected (-1 none).
  int CurrentPage() const;
  // The page numbers of the tree's nodes, depth first.
  std::vector<int> TreePages() const;
  // Ctrl+Tab and Ctrl+Shift+Tab.
  void SelectNextNode(bool Back);
  // "Authentication..." of the transport page, "Mor&e..." of the network
  // page and "Change..." of the protocol.
  void EditReceiveAuth();
  void EditDialUpLogin();
  void ChangeProtocol();

  TUser *UU = nullptr;
  int defpage = -1;  // the page to show first, -1 none
  int FocusOn = -1;  // the page to show and focus on activation, -1 none
  bool FocusUsePGP = false;
  // A certificate to import: the certificates' editor opens on it at once.
  const std::string *CertImport = nullptr;
  std::u16string InfoMessage;  // shown once on activation
  // What OK asks of the server and the window (tests replace parts).
  TAccountEditHooks Hooks;
  // The last refusal of OK (aepNone after a stored OK).
  TAccountEditRefusal LastRefusal;

  QTreeWidget *lTabs;
  QStackedWidget *Book;
  std::vector<QWidget *> Sheets;  // by page index
  // General
  QLineEdit *eName, *eFromName, *eFromAddr, *eReplyName, *eReplyAddr, *eOrg, *edVFolderTempl;
  QCheckBox *cbDefMailTo;
  QComboBox *cbAddrBook;  // "<default>", then the address books by name (their identifiers as data)
  QPushButton *bvCard, *bEditCertificates;
  // Transport
  QLabel *lbProtoName;
  QPushButton *bChangeProto, *bReceAuth;
  QLineEdit *ePopUser, *ePopPsw;
  // Network
  QRadioButton *rbLAN, *rbDUN;
  QComboBox *lDUN;
  QPushButton *bMoreDial;
  QCheckBox *cbOwnConnection, *cbAutoDisconnect, *cbUseExistingDUN, *cbNoAutoDial;
  QSpinBox *eDialHold, *eRetries, *eTimeout;
  // Mail management: pages "Default" and "IMAP"
  QStackedWidget *nbManagement;
  QWidget *pgManagementDefault, *pgManagementImap;
  QRadioButton *cbDelete, *cbLeave;
  QCheckBox *cbDelTrash, *cbMaxDays;
  QSpinBox *eMaxDays;
  QCheckBox *cbIMAPOutbox, *cbIMAPSent, *cbImapTrash;
  QRadioButton *rbPellamStart, *rbAccountSelected, *rbLoadMsgContent, *rbExplicitConnect;
  QLineEdit *eIMAProot;
  QCheckBox *cbIMAPAutoDisconnect;
  QSpinBox *eIMAPdcTime;
  QComboBox *cbIMAPdcInterval;  // "seconds", "minutes", "hours"
  QComboBox *cb8bits, *cb8BitHeaders;
  QComboBox *eImapOutbox, *eImapSent, *eImapTrash;
  // Deletion
  QRadioButton *rbDelTrash, *rbDelMark, *rbDelFolder, *rbAltDelTrash, *rbAltDelMark, *rbAltDelFolder;
  QLineEdit *eDelFolder, *eAltDelFolder;
  // Options: mailbox checking (not for the root account)
  QGroupBox *gbChecking;
  QCheckBox *cbCheck, *cbAutoCheck;
  QSpinBox *eCheck;
  QComboBox *cbPeriodTime;  // "minutes", "seconds"
  QCheckBox *cbUsePGP, *cbUseSMIME;
  // Options and Root Options: marking as read
  std::unique_ptr<TMarkReadControls> MarkRead, MarkRead2;
  // Files & directories
  QLineEdit *eHomeDir, *eAttachDir;
  QPushButton *bHomeDir, *bClearHome, *bBrowseAtt, *bClearAtt;
  QComboBox *cbDelivery;  // "Immediate", "Deferred"
  // The attachments kept as files (absent with an encrypted store).
  QGroupBox *gbAttach = nullptr;
  QComboBox *cbAttEncoding = nullptr, *cbStoreAttach = nullptr, *cbLockedDispatch = nullptr;
  // The Templates branch and the Postponed Sending page.
  std::unique_ptr<TAccountTemplatePages> Templates;
  // IMAP Fine-Tune
  QCheckBox *cbRefreshCounters, *cbGetTextOnly, *cbFullSmaller, *cbMultiPort, *cbDontUseFilters, *cbDontUseIdleCmd,
      *cbResendIdleCmd, *cbUpdateSubscription, *cbImapForceExpunge;
  QSpinBox *eRefresh, *eFullSmaller, *eMultiPort;
  QComboBox *cbRefreshType;  // "seconds", "minutes"
  // Sound
  QCheckBox *cbSound;
  QGroupBox *gbSound;
  QLineEdit *eSound, *eInterval;
  QPushButton *bBrowseWAV, *bTestSound;
  // Memo and Cookies
  QPlainTextEdit *eMemo, *eCookies;
  QPushButton *bAddCookies, *bClearCookies;
  // The files "Add from file..." appends (the file dialog when unset).
  std::function<std::vector<std::u16string>(QWidget *Owner)> ChooseCookieFiles;
  QPushButton *bOK, *bCancel, *bHelp;
  // The servers: the Transport, Exchange and Protocol Logging pages.
  TTransportPage *Transport = nullptr;

protected:
  void showEvent(QShowEvent *E) override;
  bool eventFilter(QObject *Watched, QEvent *E) override;
  void done(int Result) override;

private:
  QWidget *NewSheet(int Index, const QString &Title);
  void BuildSheets();
  void NodeChanged();
  void FillImapMailboxes();
  void UpdateLeaveOnServer();
  void UpdateImapTune();
public:
  // The check boxes of the tables that the window has, with their value
  // numbers: those filled and written alike, the root account's page apart,
  // and every box filled and every box written.
  const std::vector<std::pair<QCheckBox *, std::int32_t>> &CheckBoxes() const { return fChecks; }
  const std::vector<std::pair<QCheckBox *, std::int32_t>> &RootCheckBoxes() const { return fRootChecks; }
  const std::vector<std::pair<QCheckBox *, std::int32_t>> &InvertedCheckBoxes() const { return fInverted; }
  const std::vector<std::pair<QCheckBox *, std::int32_t>> &FilledCheckBoxes() const { return fFillChecks; }
  const std::vector<std::pair<QCheckBox *, std::int32_t>> &StoredCheckBoxes() const { return fStoreChecks; }
  // The spin edits stored as they are, with their value numbers.
  std::vector<std::pair<QSpinBox *, std::int32_t>> Numbers() const;

private:
  // A check box named Name on Page; the check-box tables give its value.
  QCheckBox *AddCheck(QWidget *Page, const char *Name, const QString &Caption);
  // Finds the boxes of the check-box tables by their names.
  void ResolveCheckBoxes();
  void FillAddressBooks();
  void EditPersonalCard(bool Certificates);
  std::vector<std::pair<QCheckBox *, std::int32_t>> fChecks, fRootChecks, fFillChecks, fStoreChecks;
  // Boxes that show the negation of their value ("Enable OpenPGP" of _DontUsePGP).
  std::vector<std::pair<QCheckBox *, std::int32_t>> fInverted;
  // A number stored under value Id (between Min and Max), on a row of Page
  // after Check when given; Floor is the least value stored.
  QSpinBox *AddNumber(QWidget *Page, QWidget *Before, std::int32_t Id, int Min, int Max, const QString &After,
                      int Floor = INT32_MIN);
  struct TNumber {
    QSpinBox *Edit;
    std::int32_t Id;
    int Floor;
  };
  std::vector<TNumber> fNumbers;
  // A choice stored as its item's index under value Id, on a row of Page.
  QComboBox *AddChoice(QWidget *Page, const QString &Caption, std::int32_t Id, const QStringList &Items);
  std::vector<std::pair<QComboBox *, std::int32_t>> fChoices;
  void Refuse(const TAccountEditRefusal &R);
  void Activate();
  TAccountEditForm fForm;      // the values without controls of their own
  TRasLoginData RL;
  bool fActivated = false, fFilledImap = false, fClosed = false;
};

// Opens the settings window of an existing account modally (the feed editor
// for a feed account): Options shows the Options page, Page is the page to
// show first (-1 none), Cert a certificate to import. True when OK stored
// the account.
bool ShowAccountDialog(TUser *U, bool Options, QWidget *Owner, int Page, const std::string *Cert);
// The same with values proposed from outside (TUserDialog::SerAddData), the
// account locked for the time of the window.
bool ShowAccountDialogWithValues(TUser *U, const std::vector<std::u16string> &Names,
                                 const std::vector<std::u16string> &Values);
// Tests: called with each account window once it is shown.
std::function<void(TUserDialog &)> &UserDialogShownHookForTests();
