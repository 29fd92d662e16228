#pragma once
// The SMTP servers an account sends through "On-The-Go": the window of one
// server ("Outgoing Mail (SMTP) Server Properties", TSmtpCfgForm) and the
// list of the account's servers ("SMTP Servers On-the-Go", TMultiSmtpForm).
// Neither stores anything: the account window hands them its servers and
// keeps the result only when it is confirmed itself.

#include <QDialog>
#include <QLineEdit>

#include <functional>
#include <memory>
#include <string>

#include "dialogs/account_transport.h"
#include "model/smtp_servers.h"

class QCheckBox;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TSMTPAdvancedOptions;
class TXTreeView;
class TUser;

// A port number: at most five characters; a typed character that is not a
// digit is refused with a beep.
class TPortEdit : public QLineEdit {
public:
  explicit TPortEdit(QWidget *Parent);
  // The number shown, or Default when the text is none.
  std::int32_t Number(std::int32_t Default) const;

protected:
  void keyPressEvent(QKeyEvent *E) override;
};

class TSmtpCfgForm : public QDialog {
  Q_OBJECT
public:
  explicit TSmtpCfgForm(QWidget *Owner = nullptr);
  ~TSmtpCfgForm() override;

  // The server's values into the controls, and the controls' into a server.
  void SetServer(TSmtpServer &S);
  void GetServer(TSmtpServer &S);
  // Takes the port edit into the field of the connection kind chosen.
  void CheckInPort();
  // The account whose token logons the Authentication page sets (UTF-8).
  void SetAccountName(const std::string &Name);

  QTabWidget *Book;
  QWidget *tsGeneral, *tsAuth;
  QLineEdit *eServer;
  TPortEdit *ePort;
  QRadioButton *rbNormal, *rbStartTLS, *rbTLS;
  QCheckBox *cbActive;
  // The Authentication page: the sending authentication controls.
  TSMTPAdvancedOptions *Auth;
  QPushButton *bOK, *bCancel;

  std::int32_t fPort = 25, fTLSPort = 465;
  bool fLastTLS = false;  // the edit shows the TLS port

private:
  void ConnectionClicked();
  // The filter of automatic sending passes through unchanged.
  bool fUseFilter = false;
  std::u16string fFilter;
};

class TMultiSmtpForm : public QDialog {
  Q_OBJECT
public:
  explicit TMultiSmtpForm(QWidget *Owner = nullptr);
  ~TMultiSmtpForm() override;

  // The servers to edit (the caller's objects: edits reach them at once).
  void SetServers(const TSmtpServerList &Servers);
  // After OK: the edited list (see TSmtpListEdit::Take).
  TSmtpServerList TakeServers(TSmtpServerList &Old);
  // The account the servers belong to (its name for the token logons).
  void SetUser(TUser *U) { fUser = U; }

  // The commands of the buttons, the menu and the keys.
  void AddServer();
  void EditServer();
  void RemoveServer();
  void MoveServer(bool Down);
  void ToggleActive();
  void ToggleShared();
  // The selected row, -1 for none; selecting a row.
  int Selected();
  void Select(int Row);
  // The servers as the rows show them.
  const std::vector<TSmtpServer *> &Rows() const;

  // Runs the server window (tests answer it); true for OK.
  std::function<bool(TSmtpCfgForm &Form)> RunServerForm = [](TSmtpCfgForm &F) { return F.exec() == Accepted; };

  TXTreeView *xtList;
  QPushButton *bAdd, *bEdit, *bRemove, *bUp, *bDown, *bOK, *bCancel;
  QMenu *pmList;

private:
  void Refill(int SelectRow);
  std::unique_ptr<TSmtpListEdit> fEdit;
  TUser *fUser = nullptr;
};
