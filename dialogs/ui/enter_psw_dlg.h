#pragma once
// "Enter password": the password, PIN and one-line text prompt with an
// optional list above it, a check box and an extra button, and the keyboard
// indicator. The prompts of dialogs/password_prompts.h show it on the main
// thread; the typed text leaves it only through the transfer buffer.

#include <QDialog>

#include "dialogs/password_prompts.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class QWidget;

class TEnterPswDlg : public QDialog {
  Q_OBJECT
public:
  TEnterPswDlg(QWidget *Owner, TPasswordBuf &Transfer);
  ~TEnterPswDlg() override;
  QWidget *TopPanel = nullptr;
  QLabel *lListTitle = nullptr;
  QListWidget *ListBox = nullptr;
  QWidget *ClientPanel = nullptr;
  QLabel *lTitle = nullptr;
  QLineEdit *ePsw = nullptr;
  QWidget *pnCheckbox = nullptr;
  QCheckBox *CheckBox = nullptr;
  QWidget *BottomPanel = nullptr;
  QLabel *lLanguage = nullptr;
  QPushButton *bHelp = nullptr;
  QPushButton *bCustom = nullptr;
  QPushButton *bOK = nullptr;
  QPushButton *bCancel = nullptr;
  QTimer *Timer = nullptr;  // closes the dialog as Cancel, so no worker waits for ever
  bool UnicodeReturn = true;
  bool DontInput = false;
  bool FMultipleInputLocales = false;
  // Refreshes the keyboard indicator.
  void UpdateIndicator();

  void done(int Result) override;
  void reject() override;

protected:
  void keyPressEvent(QKeyEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  TPasswordBuf &fTransfer;
  bool fClosed = false;
};

// Builds and runs the dialog for a request (main thread): the modal result.
int ShowEnterPswDlgWindow(const TEnterPasswordParams &Params, TPasswordBuf &Transfer);

// Fills the prompts' presenter hook with the dialog (a start-up step; tests call it).
void InstallEnterPswDlg();

// Tests: called with each dialog once it is shown, before its modal loop runs.
std::function<void(TEnterPswDlg &)> &EnterPswDlgShownHookForTests();
