/*
 * Asks for an ID and a password and passes the answer back in the caller's request.
 * AskIdAndPassword takes a test's answer from the environment if there is one, gives up where no
 * dialog can be shown, and otherwise calls ShowIdPswDialog, which fills the dialog, runs it and
 * copies the fields back on OK. On Cancel or a timeout the request stays as it was.
 */
#include "foundation/ui/id_psw_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>

#include "foundation/message_boxes.h"
#include "foundation/startup_login.h"
#include "foundation/ui/login_dlg.h"
#include "platform/utf.h"

TID_PswDlg::TID_PswDlg(QWidget *Owner) : QDialog(Owner) {
  setObjectName(QStringLiteral("TID_PswDlg"));
  setWindowTitle(QStringLiteral("Enter ID and password"));
  setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
  eID = new QLineEdit(this);
  eID->setObjectName(QStringLiteral("eID"));
  lID = new QLabel(QStringLiteral("&ID:"), this);
  lID->setObjectName(QStringLiteral("lID"));
  lID->setBuddy(eID);
  ePsw = new QLineEdit(this);
  ePsw->setObjectName(QStringLiteral("ePsw"));
  ePsw->setEchoMode(QLineEdit::Password);
  Label2 = new QLabel(QStringLiteral("&Password:"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setBuddy(ePsw);
  cbStore = new QCheckBox(this);
  cbStore->setObjectName(QStringLiteral("cbStore"));
  auto *form = new QFormLayout;
  form->addRow(lID, eID);
  form->addRow(Label2, ePsw);
  bOK = new QPushButton(QStringLiteral("&OK"), this);
  bOK->setObjectName(QStringLiteral("bOK"));
  bOK->setDefault(true);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bCancel->setObjectName(QStringLiteral("bCancel"));
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  auto *all = new QVBoxLayout(this);
  all->addLayout(form);
  all->addWidget(cbStore);
  all->addLayout(buttons);
  Timer = new QTimer(this);
  Timer->setSingleShot(true);
  // Running out of time ends in the same reject as Cancel, so the caller cannot tell the two
  // apart.
  connect(Timer, &QTimer::timeout, this, &QDialog::reject);
  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// This body runs before QWidget deletes the children, so ePsw still exists here.
TID_PswDlg::~TID_PswDlg() { WipePassword(); }

void TID_PswDlg::WipePassword() { WipePasswordEdit(ePsw); }

bool ShowIdPswDialog(TIdPswRequest &R) {
  TID_PswDlg dlg(QApplication::activeWindow());
  dlg.setWindowTitle(QString::fromStdU16String(R.Caption));
  dlg.lID->setText(QString::fromStdU16String(R.IdLabel));
  dlg.Label2->setText(QString::fromStdU16String(R.PasswordLabel));
  dlg.lID->setVisible(R.ShowId);
  dlg.eID->setVisible(R.ShowId);
  dlg.cbStore->setVisible(R.ShowCheckBox);
  dlg.cbStore->setText(QString::fromStdU16String(R.CheckBoxText));
  dlg.cbStore->setChecked(R.Checked);
  dlg.eID->setText(QString::fromStdU16String(R.Id));
  dlg.ePsw->setText(QString::fromStdU16String(R.Password));
  // The timer can fire only once exec runs the event loop. A limit of 0 would close the dialog
  // almost at once.
  if (R.TimeoutMs >= 0) {
    dlg.Timer->setInterval(R.TimeoutMs);
    dlg.Timer->start();
  }
  dlg.show();
  dlg.raise();
  dlg.activateWindow();
  dlg.ePsw->setFocus();
  const bool ok = dlg.exec() == QDialog::Accepted;
  if (ok) {
    // The ID is trimmed, so " tester " gives "tester"; the password is kept exactly as typed.
    if (R.ShowId) R.Id = dlg.eID->text().trimmed().toStdU16String();
    // Wiped before the assignment, which may take a new buffer and leave the old characters in
    // freed memory.
    WipeSecret(R.Password);
    R.Password = dlg.ePsw->text().toStdU16String();
    // A hidden box counts as unchecked, even if the request came in with Checked set.
    R.Checked = R.ShowCheckBox && dlg.cbStore->isChecked();
  }
  dlg.WipePassword();
  return ok;
}

bool DialogsCanBeShown() {
  // The cast gives null both when there is no application and when it is one without widgets.
  if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return false;
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

bool AskIdAndPassword(TIdPswRequest &R) {
  const char *answer = std::getenv("PELLAM_TEST_LOGIN");
  // Comes before the display check, so that a test can answer on the offscreen platform.
  if (std::getenv("PELLAM_TEST") && answer) {
    std::u16string text = Utf8ToUtf16(answer);
    if (text == u"cancel") return false;
    // Only the first bar splits. "tester|secret" gives both parts; "|pa|ss" has its bar at 0, so
    // the ID stays and the password is "pa|ss".
    const std::size_t bar = text.find(u'|');
    if (bar != std::u16string::npos) {
      if (bar > 0 && R.ShowId) R.Id = text.substr(0, bar);
      text.erase(0, bar + 1);
    }
    WipeSecret(R.Password);
    R.Password = text;
    WipeSecret(text);
    return true;
  }
  if (!DialogsCanBeShown()) {
    RefuseHeadlessWindow("no display to ask for a password: start Pellam on a display, or store the password");
    return false;
  }
  return ShowIdPswDialog(R);
}
