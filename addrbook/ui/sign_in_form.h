#pragma once
// The sign-in window of a contacts service (TWebForm): the authorisation
// URL, which is open in the desktop's browser, "Open in browser" to open it
// again, and the field for a code that the service showed instead of
// returning to the program ("Authorisation Token:"). It closes by itself
// once the browser came back, and closing it cancels the sign-in.

#include <memory>

#include <QDialog>

struct TSignInWait;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class TWebForm : public QDialog {
  Q_OBJECT
public:
  explicit TWebForm(std::shared_ptr<TSignInWait> AWait, QWidget *Owner = nullptr);

  QLabel *lbURL = nullptr;
  QPushButton *bOpenBrowser = nullptr;
  QLineEdit *eToken = nullptr;
  QPushButton *bOK = nullptr, *bClose = nullptr;

protected:
  void done(int Result) override;

private:
  std::shared_ptr<TSignInWait> fWait;
  QTimer *fWatch = nullptr;
};

// Shows the sign-in windows of the runs (OAuthSignInHooks().ShowSignIn) on the main thread.
void InstallSignInForm();
