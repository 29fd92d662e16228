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
#include "net/auth/bio_library.h"

namespace {

// The pause between a request and the refresh of the token page, so that a
// burst of clicks refreshes it once.
constexpr int kRefreshDelayMs = 100;

QString Q(const std::string &Utf8) { return QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size())); }

}  // namespace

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

    auto *tokenGroup = new QGroupBox(tr("Token to Use"), pgIkey);
    auto *t = new QGridLayout(tokenGroup);
    nbCurIKey = new QStackedWidget(tokenGroup);
    pgCurIKey = new QWidget(nbCurIKey);
    auto *cur = new QGridLayout(pgCurIKey);
    eiKeySerNum = new QLineEdit(pgCurIKey);
    eiKeyName = new QLineEdit(pgCurIKey);
    eiKeySerNum->setReadOnly(true);
    eiKeyName->setReadOnly(true);
    cur->addWidget(new QLabel(tr("S/N:"), pgCurIKey), 0, 0);
    cur->addWidget(eiKeySerNum, 0, 1);
    cur->addWidget(new QLabel(tr("Name:"), pgCurIKey), 1, 0);
    cur->addWidget(eiKeyName, 1, 1);
    pgNoIKey = new QWidget(nbCurIKey);
    auto *none = new QVBoxLayout(pgNoIKey);
    none->addWidget(new QLabel(tr("No token currently selected"), pgNoIKey));
    nbCurIKey->addWidget(pgCurIKey);
    nbCurIKey->addWidget(pgNoIKey);
    biKeyBrowse = new QPushButton(tr("Browse"), tokenGroup);
    biKeyRefresh = new QPushButton(tr("Refresh"), tokenGroup);
    t->addWidget(nbCurIKey, 0, 0, 2, 1);
    t->addWidget(biKeyBrowse, 0, 1);
    t->addWidget(biKeyRefresh, 1, 1);
    v->addWidget(tokenGroup);

    auto *pwdGroup = new QGroupBox(tr("Token Password"), pgIkey);
    auto *p = new QHBoxLayout(pwdGroup);
    biKeySetPwd = new QPushButton(tr("Set"), pwdGroup);
    biKeyChangePwd = new QPushButton(tr("Change"), pwdGroup);
    biKeyRemovePwd = new QPushButton(tr("Remove"), pwdGroup);
    p->addWidget(biKeySetPwd);
    p->addWidget(biKeyChangePwd);
    p->addWidget(biKeyRemovePwd);
    v->addWidget(pwdGroup);
  }
  // "pgSame": the retrieval credentials.
  pgSame = new QWidget(Notebook);
  {
    auto *v = new QVBoxLayout(pgSame);
    cbMailRetrMD5 = new QCheckBox(tr("Require secure authentication"), pgSame);
    v->addWidget(cbMailRetrMD5);
    v->addStretch();
  }
  Notebook->addWidget(pgDefault);
  Notebook->addWidget(pgIkey);
  Notebook->addWidget(pgSame);
  group->addWidget(Notebook);
  layout->addWidget(gbSMTPauth);

  cbEnableBIO = new QCheckBox(tr("Enable Biometric Authentication (Requires TLS)"), this);
  layout->addWidget(cbEnableBIO);
  auto *bioRow = new QHBoxLayout;
  cbCacheBIO = new QCheckBox(tr("Cache it for"), this);
  eCacheBIO = new QSpinBox(this);
  eCacheBIO->setRange(1, 1440);
  eCacheBIO->setValue(5);
  lCacheBIO = new QLabel(tr("Minutes"), this);
  cbBioReader = new QComboBox(this);
  bioRow->addWidget(cbCacheBIO);
  bioRow->addWidget(eCacheBIO);
  bioRow->addWidget(lCacheBIO);
  bioRow->addWidget(cbBioReader, 1);
  layout->addLayout(bioRow);

  auto *buttons = new QDialogButtonBox(this);
  bOK = buttons->addButton(tr("&OK"), QDialogButtonBox::AcceptRole);
  bCancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  bOK->setDefault(true);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  for (QAbstractButton *b : {static_cast<QAbstractButton *>(cbPOPbeforeSMTP), static_cast<QAbstractButton *>(cbSMTPAuth),
                             static_cast<QAbstractButton *>(rbMailRetrievalSettings),
                             static_cast<QAbstractButton *>(rbSpecificSettings), static_cast<QAbstractButton *>(rbIKEY)})
    connect(b, &QAbstractButton::clicked, this, [this] { SetCheckers(); });
  connect(cbEnableBIO, &QAbstractButton::clicked, this, [this] { ValidateBioAuth(); });
  connect(biKeyBrowse, &QAbstractButton::clicked, this, [this] { biKeyBrowseClick(); });
  connect(biKeyRefresh, &QAbstractButton::clicked, this, [this] { RequestRefresh(); });
  connect(biKeySetPwd, &QAbstractButton::clicked, this, [this] { KeyPasswordClick(0); });
  connect(biKeyChangePwd, &QAbstractButton::clicked, this, [this] { KeyPasswordClick(1); });
  connect(biKeyRemovePwd, &QAbstractButton::clicked, this, [this] { KeyPasswordClick(2); });
  iKeyTimer.setSingleShot(true);
  iKeyTimer.setInterval(kRefreshDelayMs);
  connect(&iKeyTimer, &QTimer::timeout, this, [this] { iKeyTimerTimer(); });
}

int TSMTPAdvancedOptions::GetRB() const {
  if (rbMailRetrievalSettings->isChecked()) return 0;
  if (rbSpecificSettings->isChecked()) return 1;
  if (rbIKEY->isChecked()) return 2;
  return -1;
}

void TSMTPAdvancedOptions::SetCheckers() {
  switch (GetRB()) {
    case 0: Notebook->setCurrentWidget(pgSame); break;
    case 1: Notebook->setCurrentWidget(pgDefault); break;
    case 2: Notebook->setCurrentWidget(pgIkey); break;
    default: break;
  }
  gbSMTPauth->setEnabled(cbSMTPAuth->isChecked());
  if (cbSMTPAuth->isChecked() && !GlobalTokenEnabled) rbIKEY->setEnabled(false);
  RequestRefresh();
}

void TSMTPAdvancedOptions::ValidateBioAuth() {
  const bool on = cbEnableBIO->isEnabled() && cbEnableBIO->isChecked();
  for (QWidget *w : {static_cast<QWidget *>(cbCacheBIO), static_cast<QWidget *>(eCacheBIO),
                     static_cast<QWidget *>(lCacheBIO), static_cast<QWidget *>(cbBioReader)})
    w->setEnabled(on);
}

void TSMTPAdvancedOptions::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  if (!Activated) {
    Activated = true;
    FormActivate();
  }
}

void TSMTPAdvancedOptions::FormActivate() {
  GlobalTokenEnabled = GetTokenAPI().HardwareAuthEnabled();
  RequestRefresh();
  SetCheckers();
  cbEnableBIO->setChecked(EnableBIO);
  cbCacheBIO->setChecked(CacheBIOEnabled);
  eCacheBIO->setValue(CacheBIOTime);
  if (TBioApi *bio = LoadBioLibrary()) {
    cbEnableBIO->setEnabled(true);
    cbBioReader->clear();
    const std::vector<std::string> names = BioReaderNames(*bio);
    for (const auto &n : names) cbBioReader->addItem(QString::fromLatin1(n.data(), static_cast<qsizetype>(n.size())),
                                                     QByteArray(n.data(), static_cast<qsizetype>(n.size())));
    cbBioReader->setCurrentIndex(BioReaderIndex(names, BioReader));
    BioInitialized = true;
  } else {
    cbEnableBIO->setEnabled(false);
  }
  ValidateBioAuth();
}

void TSMTPAdvancedOptions::RequestRefresh() {
  Dirty = true;
  // The refresh runs from the window's own queue, after the click is done.
  QMetaObject::invokeMethod(this, [this] { iKeyTimer.start(); }, Qt::QueuedConnection);
}

void TSMTPAdvancedOptions::iKeyTimerTimer() {
  Dirty = false;
  iKeyTimer.stop();
  if (Notebook->currentWidget() != pgIkey) return;
  if (FTokenSernum.empty()) {
    nbCurIKey->setCurrentWidget(pgNoIKey);
    for (QPushButton *b : {biKeySetPwd, biKeyChangePwd, biKeyRemovePwd}) b->setEnabled(false);
    return;
  }
  nbCurIKey->setCurrentWidget(pgCurIKey);
  eiKeySerNum->setText(Q(FTokenSernum));
  std::u16string label, hint;
  bool avail = false, canSet = false, canChange = false, canRemove = false;
  GetTokenAPI().GetTokenInformation(0, AccountName, kTokenFunctionSmtp, FTokenSernum, label, hint, avail, canSet,
                                    canChange, canRemove);
  eiKeyName->setText(QString::fromStdU16String(label));
  eiKeyName->setToolTip(QString::fromStdU16String(hint));
  biKeySetPwd->setEnabled(canSet);
  biKeyChangePwd->setEnabled(canChange);
  biKeyRemovePwd->setEnabled(canRemove);
}

void TSMTPAdvancedOptions::biKeyBrowseClick() {
  if (Dirty) return;
  TAbstractTokenAPI &api = GetTokenAPI();
  if (api.SelectTokenW(0)) {
    FTokenSernum = api.SelectedSernum();
    RequestRefresh();
  }
}

void TSMTPAdvancedOptions::KeyPasswordClick(int Action) {
  if (Dirty) return;
  GetTokenAPI().SetAccPwd(0, Action, AccountName, FTokenSernum, kTokenFunctionSmtp);
  RequestRefresh();
}

void TSMTPAdvancedOptions::done(int Result) {
  if (Result == QDialog::Accepted) {
    EnableBIO = cbEnableBIO->isChecked();
    CacheBIOEnabled = cbCacheBIO->isChecked();
    CacheBIOTime = eCacheBIO->value();
    if (cbBioReader->currentIndex() >= 0) BioReader = cbBioReader->currentData().toByteArray().toStdString();
  }
  Closed = true;
  iKeyTimer.stop();
  QDialog::done(Result);
}
