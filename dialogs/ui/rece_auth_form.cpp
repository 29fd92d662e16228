/*
 * Shows the login methods as radio buttons and swaps the page below them to suit the checked one.
 * A button's position in the list of seven is the method number, and that list is repeated in the
 * constructor, GetSelected and SetMethod, so its order must stay the same in the three. The first
 * showEvent queues Prepare, which asks the token interface, enables OK and Cancel and applies the
 * biometric rule. The checked button is the shared state that the page choice, the rule and
 * Method() read.
 */
#include "dialogs/ui/rece_auth_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "crypto/token_api.h"
#include "dialogs/ui/small_controls.h"
#include "net/ui/token_auth_controls.h"

namespace {
// The position of rbIKEY in the button list, counted from 0.
constexpr int kTokenMethod = 3;
}  // namespace

TReceAuthForm::TReceAuthForm(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(tr("Mail Retrieval (POP3/IMAP) Authentication"));
  setModal(true);
  auto *layout = new QVBoxLayout(this);
  auto *group = new QButtonGroup(this);
  rbRegular = new QRadioButton(tr("&Regular"), this);
  rbAPOP = new QRadioButton(tr("MD5 &APOP Challenge/Response (RFC-1734)"), this);
  rbCRAM = new QRadioButton(tr("MD-5 &CRAM-HMAC Challenge/Response (RFC-2095)"), this);
  rbIKEY = new QRadioButton(tr("Token MD-5 CRAM-HMAC Challenge/Response"), this);
  rbMSN = new QRadioButton(tr("MSN (NTLM)"), this);
  rbRPA = new QRadioButton(tr("Compuserve (RPA)"), this);
  rbMutualCramGost = new QRadioButton(tr("MUTUAL-CRAM-GOST34.311-95 Challenge/Response"), this);
  int id = 0;
  for (QRadioButton *b : {rbRegular, rbAPOP, rbCRAM, rbIKEY, rbMSN, rbRPA, rbMutualCramGost}) {
    group->addButton(b, id++);
    layout->addWidget(b);
    // clicked comes from the user and not from setChecked, so code that checks a button calls
    // ShowMethodPage itself.
    connect(b, &QAbstractButton::clicked, this, [this] { ShowMethodPage(); });
  }
  // The token method waits for the token interface's answer.
  rbIKEY->setEnabled(false);

  nb = new QStackedWidget(this);
  pgDefault = new QWidget(nb);
  {
    auto *v = new QVBoxLayout(pgDefault);
    cbPromptPwd = new QCheckBox(tr("Do not store password, prompt on mail retrieval"), pgDefault);
    v->addWidget(cbPromptPwd);
    // The password cache is carried through unchanged.
    auto *row = new QHBoxLayout;
    cbCache = new QCheckBox(tr("Cache it for"), pgDefault);
    spCacheMin = new QSpinBox(pgDefault);
    spCacheMin->setRange(0, 9999);
    lMinutes = new QLabel(tr("Minutes"), pgDefault);
    row->addWidget(cbCache);
    row->addWidget(spCacheMin);
    row->addWidget(lMinutes);
    v->addLayout(row);
    // The controls are created though hidden, so they can still hold values for whoever fills the
    // window.
    for (QWidget *w : {static_cast<QWidget *>(cbCache), static_cast<QWidget *>(spCacheMin),
                       static_cast<QWidget *>(lMinutes)})
      w->setVisible(false);
    v->addStretch();
  }
  pgIKEY = new QWidget(nb);
  {
    auto *v = new QVBoxLayout(pgIKEY);
    Token = new TTokenPasswordPanel(kTokenFunctionRetrieval, pgIKEY);
    v->addWidget(Token);
  }
  nb->addWidget(pgDefault);
  nb->addWidget(pgIKEY);
  layout->addWidget(nb);
  Bio = new TBiometricControls(this, layout);
  Bio->OnSwitch = [this] { ApplyBiometricRule(); };

  AddDialogButtons(this, layout, bOK, bCancel, &bHelp);
  ConnectHelpButton(bHelp, 10050);
  // Usable once the window is prepared.
  bOK->setEnabled(false);
  bCancel->setEnabled(false);
}

int TReceAuthForm::GetSelected() const {
  int i = 0;
  for (QRadioButton *b : {rbRegular, rbAPOP, rbCRAM, rbIKEY, rbMSN, rbRPA, rbMutualCramGost}) {
    if (b->isChecked()) return i;
    ++i;
  }
  return -1;
}

void TReceAuthForm::SetMethod(int M) {
  fGivenMethod = M;
  QRadioButton *buttons[] = {rbRegular, rbAPOP, rbCRAM, rbIKEY, rbMSN, rbRPA, rbMutualCramGost};
  if (M >= 0 && M < 6) buttons[M]->setChecked(true);
  ShowMethodPage();
}

int TReceAuthForm::Method() const {
  const int m = GetSelected();
  // With method 6 given and no button checked this answers 6; once the user clicks CRAM it answers
  // 2.
  return m < 0 ? fGivenMethod : m;
}

void TReceAuthForm::ShowMethodPage() { nb->setCurrentWidget(GetSelected() == kTokenMethod ? pgIKEY : pgDefault); }

void TReceAuthForm::ApplyBiometricRule() {
  const bool on = Bio->cbEnableBIO->isChecked();
  if (on) {
    const bool plain = rbRegular->isChecked() || rbMSN->isChecked() || rbAPOP->isChecked();
    // With APOP (1) checked, the choice moves to the token method (3) if its button is enabled,
    // otherwise to CRAM (2). CRAM, RPA and the token method are kept. Switching biometrics off
    // enables the plain buttons again but does not bring the earlier choice back.
    if (plain) (rbIKEY->isEnabled() ? rbIKEY : rbCRAM)->setChecked(true);
  }
  for (QRadioButton *b : {rbRegular, rbMSN, rbAPOP}) b->setEnabled(!on);
  Bio->Validate();
  ShowMethodPage();
}

void TReceAuthForm::showEvent(QShowEvent *E) {
  QDialog::showEvent(E);
  // A window can be shown more than once; the preparation is queued for the first time only.
  if (Activated) return;
  Activated = true;
  ShowMethodPage();
  // The token and the biometric library are asked once the window shows.
  QMetaObject::invokeMethod(this, [this] { Prepare(); }, Qt::QueuedConnection);
}

void TReceAuthForm::Prepare() {
  TAbstractTokenAPI &api = GetTokenAPI();
  // Must come before ApplyBiometricRule, which looks at whether this button is enabled to pick the
  // replacement method.
  rbIKEY->setEnabled(api.HardwareAuthEnabled());
  Token->RequestRefresh();
  bOK->setEnabled(true);
  bCancel->setEnabled(true);
  Bio->Prepare();
  ApplyBiometricRule();
  rbMutualCramGost->setVisible(false);
}

void TReceAuthForm::done(int Result) {
  // The biometric controls are taken over on OK alone; the token timer is stopped on either
  // result, so it does not go on ticking behind a closed window.
  if (Result == QDialog::Accepted) Bio->Take();
  Closed = true;
  Token->iKeyTimer.stop();
  QDialog::done(Result);
}
