/*
 * Runs two groups of logon controls. In the token panel a chosen token or a password action ends
 * in RequestRefresh, which marks the panel dirty and leads, through the event queue and a
 * single-shot timer, to a refresh that sets the buttons from the token's answer. The owner fills
 * AccountName and FTokenSernum and asks for the first refresh itself. The biometric row copies its
 * fields into the widgets in Prepare and back in Take, so the fields have to be filled before
 * Prepare and are current only after Take.
 */
#include "net/ui/token_auth_controls.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>

#include "crypto/token_api.h"
#include "net/auth/bio_library.h"

namespace {

// The pause between a request and the refresh of the token page, so that a
// burst of clicks refreshes it once.
constexpr int kRefreshDelayMs = 100;

// The length is passed along, so a null byte inside the text does not cut it short.
QString Q(const std::string &Utf8) { return QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size())); }

}  // namespace

TTokenPasswordPanel::TTokenPasswordPanel(int AFunction, QWidget *Parent) : QWidget(Parent), Function(AFunction) {
  auto *v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  auto *tokenGroup = new QGroupBox(tr("Token to Use"), this);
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

  auto *pwdGroup = new QGroupBox(tr("Token Password"), this);
  auto *p = new QHBoxLayout(pwdGroup);
  biKeySetPwd = new QPushButton(tr("Set"), pwdGroup);
  biKeyChangePwd = new QPushButton(tr("Change"), pwdGroup);
  biKeyRemovePwd = new QPushButton(tr("Remove"), pwdGroup);
  // Unknown until the token answered.
  for (QPushButton *b : {biKeySetPwd, biKeyChangePwd, biKeyRemovePwd}) {
    b->setEnabled(false);
    p->addWidget(b);
  }
  v->addWidget(pwdGroup);

  connect(biKeyBrowse, &QAbstractButton::clicked, this, [this] { BrowseClick(); });
  connect(biKeyRefresh, &QAbstractButton::clicked, this, [this] { RequestRefresh(); });
  // The numbers 0, 1 and 2 go unchanged to SetAccPwd as its action: set, change, remove.
  connect(biKeySetPwd, &QAbstractButton::clicked, this, [this] { PasswordClick(0); });
  connect(biKeyChangePwd, &QAbstractButton::clicked, this, [this] { PasswordClick(1); });
  connect(biKeyRemovePwd, &QAbstractButton::clicked, this, [this] { PasswordClick(2); });
  // Starting a running timer begins its pause anew: requests at 0, 60 and 120 ms give one refresh
  // at about 220 ms.
  iKeyTimer.setSingleShot(true);
  iKeyTimer.setInterval(kRefreshDelayMs);
  connect(&iKeyTimer, &QTimer::timeout, this, [this] { iKeyTimerTimer(); });
}

void TTokenPasswordPanel::RequestRefresh() {
  // Set here and not in the queued call, so that a click handled before the timer starts is
  // already ignored.
  Dirty = true;
  // The refresh runs from the window's own queue, after the click is done.
  QMetaObject::invokeMethod(this, [this] { iKeyTimer.start(); }, Qt::QueuedConnection);
}

void TTokenPasswordPanel::iKeyTimerTimer() {
  // Cleared before the early returns below; otherwise a refresh that finds the panel hidden would
  // leave Browse and the password buttons ignored.
  Dirty = false;
  iKeyTimer.stop();
  // A refresh skipped here is not made up for later: whoever shows the panel again has to request
  // a new one.
  if (!Shown()) return;
  if (FTokenSernum.empty()) {
    nbCurIKey->setCurrentWidget(pgNoIKey);
    for (QPushButton *b : {biKeySetPwd, biKeyChangePwd, biKeyRemovePwd}) b->setEnabled(false);
    return;
  }
  nbCurIKey->setCurrentWidget(pgCurIKey);
  eiKeySerNum->setText(Q(FTokenSernum));
  std::u16string label, hint;
  // These start as false, so a flag that the call leaves alone disables its button.
  bool avail = false, canSet = false, canChange = false, canRemove = false;
  GetTokenAPI().GetTokenInformation(0, AccountName, Function, FTokenSernum, label, hint, avail, canSet, canChange,
                                    canRemove);
  eiKeyName->setText(QString::fromStdU16String(label));
  eiKeyName->setToolTip(QString::fromStdU16String(hint));
  biKeySetPwd->setEnabled(canSet);
  biKeyChangePwd->setEnabled(canChange);
  biKeyRemovePwd->setEnabled(canRemove);
}

// When SelectTokenW answers false, the former serial number stays and no refresh is requested.
void TTokenPasswordPanel::BrowseClick() {
  if (Dirty) return;
  TAbstractTokenAPI &api = GetTokenAPI();
  if (api.SelectTokenW(0)) {
    FTokenSernum = api.SelectedSernum();
    RequestRefresh();
  }
}

// The buttons are not adjusted here. The refresh that follows asks the token again which actions
// it now permits.
void TTokenPasswordPanel::PasswordClick(int Action) {
  if (Dirty) return;
  GetTokenAPI().SetAccPwd(0, Action, AccountName, FTokenSernum, Function);
  RequestRefresh();
}

TBiometricControls::TBiometricControls(QWidget *Parent, QBoxLayout *Layout) : QObject(Parent) {
  cbEnableBIO = new QCheckBox(tr("Enable Biometric Authentication (Requires TLS)"), Parent);
  cbEnableBIO->setEnabled(false);
  Layout->addWidget(cbEnableBIO);
  auto *bioRow = new QHBoxLayout;
  cbCacheBIO = new QCheckBox(tr("Cache it for"), Parent);
  eCacheBIO = new QSpinBox(Parent);
  eCacheBIO->setRange(1, 9999);
  eCacheBIO->setValue(5);
  lCacheBIO = new QLabel(tr("Minutes"), Parent);
  cbBioReader = new QComboBox(Parent);
  bioRow->addWidget(cbCacheBIO);
  bioRow->addWidget(eCacheBIO);
  bioRow->addWidget(lCacheBIO);
  bioRow->addWidget(cbBioReader, 1);
  Layout->addLayout(bioRow);
  // The clicked signal does not fire on setChecked, so Prepare can set the switch without calling
  // OnSwitch.
  connect(cbEnableBIO, &QAbstractButton::clicked, this, [this] {
    Validate();
    if (OnSwitch) OnSwitch();
  });
}

void TBiometricControls::Prepare() {
  cbEnableBIO->setChecked(EnableBIO);
  cbCacheBIO->setChecked(CacheBIOEnabled);
  // The spin box clamps to its range: a CacheBIOTime of 0 shows as 1, and Take then stores 1.
  eCacheBIO->setValue(CacheBIOTime);
  if (TBioApi *bio = LoadBioLibrary()) {
    cbEnableBIO->setEnabled(true);
    cbBioReader->clear();
    const std::vector<std::string> names = BioReaderNames(*bio);
    // Each item shows the name as Latin-1 text and carries the raw bytes as its data, from which
    // Take gets the name back unchanged. Items are added in the order of names, so that the index
    // found below fits the list.
    for (const auto &n : names) cbBioReader->addItem(QString::fromLatin1(n.data(), static_cast<qsizetype>(n.size())),
                                                     QByteArray(n.data(), static_cast<qsizetype>(n.size())));
    cbBioReader->setCurrentIndex(BioReaderIndex(names, BioReader));
    BioInitialized = true;
  } else {
    cbEnableBIO->setEnabled(false);
  }
  Validate();
}

void TBiometricControls::Validate() {
  // A switch that is checked but disabled, as when no library was loaded, counts as off.
  const bool on = cbEnableBIO->isEnabled() && cbEnableBIO->isChecked();
  for (QWidget *w : {static_cast<QWidget *>(cbCacheBIO), static_cast<QWidget *>(eCacheBIO),
                     static_cast<QWidget *>(lCacheBIO), static_cast<QWidget *>(cbBioReader)})
    w->setEnabled(on);
}

void TBiometricControls::Take() {
  EnableBIO = cbEnableBIO->isChecked();
  CacheBIOEnabled = cbCacheBIO->isChecked();
  CacheBIOTime = eCacheBIO->value();
  // With an empty list the index is -1 and BioReader keeps its former name, so a stored reader
  // survives an OK given without the library.
  if (cbBioReader->currentIndex() >= 0) BioReader = cbBioReader->currentData().toByteArray().toStdString();
}
