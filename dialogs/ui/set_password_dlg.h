#pragma once
// "Set password": a new password typed twice, with an optional note above the
// entries and the keyboard indicator. OK is taken only when both entries
// agree; the password leaves the dialog only through the caller's buffer.

#include <QDialog>

#include "dialogs/set_password.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TSetPasswordDlg : public QDialog {
  Q_OBJECT
public:
  explicit TSetPasswordDlg(QWidget *Owner);
  ~TSetPasswordDlg() override;
  QWidget *pnTop = nullptr;
  QLabel *lTitle = nullptr;  // the note
  QWidget *pnBottom = nullptr;
  QLabel *lPassword = nullptr;
  QLineEdit *ePsw = nullptr;
  QLabel *lConfirm = nullptr;
  QLineEdit *eCfm = nullptr;
  QLabel *lLanguage = nullptr;
  QPushButton *bOK = nullptr;
  QPushButton *bCancel = nullptr;
  QPushButton *bHelp = nullptr;
  TPasswordBuf *fs1 = nullptr;  // the caller's buffer
  bool UnicodeReturn = true;
  bool FMultipleInputLocales = false;
  std::uint32_t HelpContext = 0;
  void UpdateIndicator();
  void done(int Result) override;

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;
};

// Builds and runs the dialog for a request (main thread): true after a confirmed OK.
bool ShowSetPasswordDlgWindow(const TExecGetSetPDlgParams &Params);
// Fills the set-password presenter with the dialog (a start-up step; tests call it).
void InstallSetPasswordDlgWindow();
// Tests: called with each dialog once it is shown, before its modal loop runs.
std::function<void(TSetPasswordDlg &)> &SetPasswordDlgShownHookForTests();
