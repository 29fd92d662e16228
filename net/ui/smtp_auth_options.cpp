/*
 * Builds the SMTP authentication dialog and keeps its controls consistent with each other. The
 * constructor creates the widgets, borrows the token and biometric controls from two helper
 * objects and routes clicks on the five choice buttons to SetCheckers. The caller sets controls
 * and fields first; the first show then runs FormActivate, which asks the token interface what is
 * available and brings page, enabled states and biometric row in line. Whichever way the dialog
 * closes, control passes through done, which takes the biometric values over on acceptance only
 * and stops the token panel's timer.
 */
#include "net/ui/smtp_auth_options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "crypto/token_api.h"

// Only builds and wires the window. Nothing is read from the token interface here, so the caller
// can still set controls and fields between construction and the first show.
TSMTPAdvancedOptions::TSMTPAdvancedOptions(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(tr("Mail Transmission (SMTP) Authentication"));
  setModal(true);
  auto *layout = new QVBoxLayout(this);

  cbPOPbeforeSMTP = new QCheckBox(tr("&Use \"POP before SMTP\" authentication"), this);
  cbSMTPAuth = new QCheckBox(tr("&Perform SMTP Authentication (RFC 2554)"), this);
  layout->addWidget(cbPOPbeforeSMTP);
  layout->addWidget(cbSMTPAuth);

  gbSMTPauth = new QGroupBox(this);
  auto *group = new QVBoxLayout(gbSMTPauth);
  // The three radio buttons share gbSMTPauth as parent, and Qt makes radio buttons of one parent
  // exclusive, so checking one unchecks the others without a button group.
  rbMailRetrievalSettings = new QRadioButton(tr("Same user/password as for Mail Retrieval"), gbSMTPauth);
  rbSpecificSettings = new QRadioButton(tr("Use specific settings"), gbSMTPauth);
  rbIKEY = new QRadioButton(tr("Store password on the token"), gbSMTPauth);
  group->addWidget(rbMailRetrievalSettings);
  group->addWidget(rbSpecificSettings);
  group->addWidget(rbIKEY);

  Notebook = new QStackedWidget(gbSMTPauth);
  // "Default": specific credentials.
  pgDefault = new QWidget(Notebook);
  {
    auto *g = new QGridLayout(pgDefault);
    eSpecUser = new QLineEdit(pgDefault);
    eSpecPwd = new QLineEdit(pgDefault);
    eSpecPwd->setEchoMode(QLineEdit::Password);
    cbSpecMD5 = new QCheckBox(tr("Require secure authentication"), pgDefault);
    auto *lUser = new QLabel(tr("User"), pgDefault);
    auto *lPwd = new QLabel(tr("Pass&word"), pgDefault);
    lUser->setBuddy(eSpecUser);
    lPwd->setBuddy(eSpecPwd);
    g->addWidget(lUser, 0, 0);
    g->addWidget(eSpecUser, 0, 1);
    g->addWidget(lPwd, 1, 0);
    g->addWidget(eSpecPwd, 1, 1);
    g->addWidget(cbSpecMD5, 2, 0, 1, 2);
  }
  // "pgIkey": the password on a token.
  pgIkey = new QWidget(Notebook);
  {
    auto *v = new QVBoxLayout(pgIkey);
    auto *userRow = new QHBoxLayout;
    eUserIKEY = new QLineEdit(pgIkey);
    auto *lUser = new QLabel(tr("User"), pgIkey);
    lUser->setBuddy(eUserIKEY);
    userRow->addWidget(lUser);
    userRow->addWidget(eUserIKEY);
    v->addLayout(userRow);

    Token = new TTokenPasswordPanel(kTokenFunctionSmtp, pgIkey);
    // Lets the panel ask whether its page is in front. The lambda reads Notebook at each call, so
    // it follows later page changes.
    Token->Shown = [this] { return Notebook->currentWidget() == pgIkey; };
    // From here to biKeyRemovePwd the members are second names for widgets that the panel created;
    // they give callers direct access and own nothing.
    nbCurIKey = Token->nbCurIKey;
    pgCurIKey = Token->pgCurIKey;
    pgNoIKey = Token->pgNoIKey;
    eiKeySerNum = Token->eiKeySerNum;
    eiKeyName = Token->eiKeyName;
    biKeyBrowse = Token->biKeyBrowse;
    biKeyRefresh = Token->biKeyRefresh;
    biKeySetPwd = Token->biKeySetPwd;
    biKeyChangePwd = Token->biKeyChangePwd;
    biKeyRemovePwd = Token->biKeyRemovePwd;
    v->addWidget(Token);
  }
  // "pgSame": the retrieval credentials.
  pgSame = new QWidget(Notebook);
  {
    auto *v = new QVBoxLayout(pgSame);
    cbMailRetrMD5 = new QCheckBox(tr("Require secure authentication"), pgSame);
    v->addWidget(cbMailRetrMD5);
    v->addStretch();
  }
  // The stack order (pgDefault 0, pgIkey 1, pgSame 2) differs from the numbers of GetRB (same 0,
  // specific 1, token 2). Pages are therefore chosen by widget pointer; a GetRB value used as a
  // stack index would show the wrong page.
  Notebook->addWidget(pgDefault);
  Notebook->addWidget(pgIkey);
  Notebook->addWidget(pgSame);
  group->addWidget(Notebook);
  layout->addWidget(gbSMTPauth);

  Bio = new TBiometricControls(this, layout);
  // QSpinBox clamps to its range, so setValue(0) gives 1 and setValue(2000) gives 1440. The range
  // is set before Bio->Prepare runs on the first show.
  Bio->eCacheBIO->setRange(1, 1440);
  cbEnableBIO = Bio->cbEnableBIO;
  cbCacheBIO = Bio->cbCacheBIO;
  eCacheBIO = Bio->eCacheBIO;
  lCacheBIO = Bio->lCacheBIO;
  cbBioReader = Bio->cbBioReader;

  auto *buttons = new QDialogButtonBox(this);
  bOK = buttons->addButton(tr("&OK"), QDialogButtonBox::AcceptRole);
  bCancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  bOK->setDefault(true);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // The signal is clicked, not toggled: setChecked from the caller does not reach SetCheckers,
  // which is why FormActivate calls it once for the preset state. The casts give the braced list
  // one element type.
  for (QAbstractButton *b : {static_cast<QAbstractButton *>(cbPOPbeforeSMTP), static_cast<QAbstractButton *>(cbSMTPAuth),
                             static_cast<QAbstractButton *>(rbMailRetrievalSettings),
                             static_cast<QAbstractButton *>(rbSpecificSettings), static_cast<QAbstractButton *>(rbIKEY)})
    connect(b, &QAbstractButton::clicked, this, [this] { SetCheckers(); });
}

// Returns -1 when no radio button is checked, for example when the caller preset none; SetCheckers
// then leaves the current page in front.
int TSMTPAdvancedOptions::GetRB() const {
  if (rbMailRetrievalSettings->isChecked()) return 0;
  if (rbSpecificSettings->isChecked()) return 1;
  if (rbIKEY->isChecked()) return 2;
  return -1;
}

// May run any number of times, but only after FormActivate has set GlobalTokenEnabled: before that
// the flag is false, and rbIKEY would be greyed out with nothing in this class to enable it again.
void TSMTPAdvancedOptions::SetCheckers() {
  switch (GetRB()) {
    case 0: Notebook->setCurrentWidget(pgSame); break;
    case 1: Notebook->setCurrentWidget(pgDefault); break;
    case 2: Notebook->setCurrentWidget(pgIkey); break;
    default: break;
  }
  // Disabling the group box also disables the radio buttons and credential pages inside it, so
  // they need no handling of their own.
  gbSMTPauth->setEnabled(cbSMTPAuth->isChecked());
  if (cbSMTPAuth->isChecked() && !GlobalTokenEnabled) rbIKEY->setEnabled(false);
  // Comes after the page switch so that the panel's Shown callback answers for the page now in
  // front.
  Token->RequestRefresh();
}

void TSMTPAdvancedOptions::ValidateBioAuth() { Bio->Validate(); }

void TSMTPAdvancedOptions::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  // Qt sends a show event each time the window is shown. The flag limits the setup to the first
  // one, so a later show does not prepare the biometric row again over what the user has changed.
  if (!Activated) {
    Activated = true;
    FormActivate();
  }
}

void TSMTPAdvancedOptions::FormActivate() {
  // Has to precede SetCheckers, which decides from this flag whether the token choice stays
  // available.
  GlobalTokenEnabled = GetTokenAPI().HardwareAuthEnabled();
  Token->RequestRefresh();
  SetCheckers();
  Bio->Prepare();
}

// accept and reject both end here, so OK, Cancel and Escape share this cleanup. After a rejection
// Bio's fields keep what they held before.
void TSMTPAdvancedOptions::done(int Result) {
  if (Result == QDialog::Accepted) Bio->Take();
  Closed = true;
  Token->iKeyTimer.stop();
  QDialog::done(Result);
}
