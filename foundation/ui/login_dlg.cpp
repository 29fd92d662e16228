/*
 * Builds the login dialog and offers it to the start-up login through the ShowDialog hook, which
 * is filled during static initialisation. The hook first asks whether dialogs can be shown and
 * only then calls ShowLoginDialog. That runs the dialog modally and copies the fields back to the
 * caller on OK.
 */
#include "foundation/ui/login_dlg.h"

#include <QApplication>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/message_boxes.h"
#include "foundation/startup_login.h"
#include "foundation/ui/id_psw_dlg.h"

TLoginDlg::TLoginDlg(QWidget *Owner) : QDialog(Owner) {
  setObjectName(QStringLiteral("LoginDlg"));
  setWindowTitle(QStringLiteral("Log on to Pellam"));
  // Set before the dialog is first shown, because changing window flags on a visible widget hides
  // it.
  setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
  eUser = new QLineEdit(this);
  eUser->setObjectName(QStringLiteral("eUser"));
  ePsw = new QLineEdit(this);
  ePsw->setObjectName(QStringLiteral("ePsw"));
  ePsw->setEchoMode(QLineEdit::Password);
  auto *lUser = new QLabel(QStringLiteral("&User:"), this);
  // The buddy makes the label's underlined letter move the focus to the field.
  lUser->setBuddy(eUser);
  auto *lPsw = new QLabel(QStringLiteral("&Password:"), this);
  lPsw->setBuddy(ePsw);
  auto *form = new QFormLayout;
  form->addRow(lUser, eUser);
  form->addRow(lPsw, ePsw);
  bOK = new QPushButton(QStringLiteral("&OK"), this);
  bOK->setDefault(true);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  auto *all = new QVBoxLayout(this);
  all->addLayout(form);
  all->addLayout(buttons);
  // accept and reject end exec(), whose result ShowLoginDialog tests.
  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Clears the field for a dialog used directly too; after ShowLoginDialog it finds it already
// empty.
TLoginDlg::~TLoginDlg() { WipePassword(); }

void WipePasswordEdit(QLineEdit *Edit) {
  if (!Edit) return;
  const int n = static_cast<int>(Edit->text().size());
  Edit->setText(QString(n, QLatin1Char(' ')));
  Edit->clear();
}

void TLoginDlg::WipePassword() { WipePasswordEdit(ePsw); }

bool ShowLoginDialog(std::u16string &User, std::u16string &Password) {
  TLoginDlg dlg;
  dlg.eUser->setText(QString::fromStdU16String(User));
  dlg.ePsw->setText(QString::fromStdU16String(Password));
  // With the user name already filled in, only the password is left to type.
  if (!User.empty()) dlg.ePsw->setFocus();
  const bool ok = dlg.exec() == QDialog::Accepted;
  // On Cancel both of the caller's strings stay as they were passed in. On OK the fields are read
  // here, before WipePassword empties the password field.
  if (ok) {
    User = dlg.eUser->text().toStdU16String();
    WipeSecret(Password);
    Password = dlg.ePsw->text().toStdU16String();
  }
  dlg.WipePassword();
  return ok;
}

namespace {
// A run without a display (the offscreen and minimal platforms) cannot ask:
// the dialog counts as cancelled there, and the run says so and fails.
const bool gInstalled = [] {
  LoginServices().ShowDialog = [](std::u16string &User, std::u16string &Password) {
    if (!DialogsCanBeShown()) {
      RefuseHeadlessWindow("no display to ask for the user name and password: start Pellam on a display");
      // Counts as Cancel, and neither string has been touched.
      return false;
    }
    return ShowLoginDialog(User, Password);
  };
  return true;
}();
}  // namespace
