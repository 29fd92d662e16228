/*
 * Builds the tabbed settings dialog in code and moves values between its controls and the shared
 * workplace settings. The constructor creates the pages, connects the signals and calls Load last;
 * accept calls Store before it closes the dialog. In between, the toggles only change which
 * controls are enabled, through SetDialUpEnabled, SetEnabledStates and SetSocksAuthEnabled, and
 * nothing reaches the settings. Certificates removed on the third page wait in fUntrusted until
 * Store unpins them.
 */
#include "net/ui/network_settings_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "config/workplace_settings.h"
#include "msgformat/encoded_words.h"
#include "net/socket/dial_up.h"
#include "platform/utf.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U(const QString &S) { return S.toStdU16String(); }

constexpr int kHelpDialog = 10049;
constexpr int kHelpNetworkPage = 13000;

// These strings are both the text shown and the key: Load selects by them, and SetSocksAuthEnabled
// and Store compare the current text with them. They must stay distinct.
const QString kSocks4 = QStringLiteral("SOCKS4");
const QString kSocks5 = QStringLiteral("SOCKS5");
const QString kSocks5Auth = QStringLiteral("SOCKS5 + Authentication");

// The range also limits values set from code. A stored redial delay of 0 loaded into a 1 to 86400
// box shows as 1, and OK then stores 1. The box has no parent here; the layout it is added to
// gives it one.
QSpinBox *Spin(int Min, int Max) {
  auto *s = new QSpinBox;
  s->setRange(Min, Max);
  return s;
}

QLineEdit *PasswordEdit() {
  auto *e = new QLineEdit;
  e->setEchoMode(QLineEdit::Password);
  return e;
}

}  // namespace

TNetworkCfg::TNetworkCfg(QWidget *Owner, TRAS *Ras) : QDialog(Owner), fRas(Ras) {
  // A TRAS made here is also kept in fOwnRas, so the destructor can tell it from one lent by the
  // caller.
  if (!fRas) fRas = fOwnRas = new TRAS;
  setWindowTitle(QStringLiteral("Network and Administration"));
  auto *layout = new QVBoxLayout(this);
  // A fixed border: the dialog keeps the size its pages need.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  fPages = new QTabWidget;
  layout->addWidget(fPages);

  // ---- Network ----
  auto *net = new QWidget;
  auto *nl = new QVBoxLayout(net);
  rbNetwork = new QRadioButton(QStringLiteral("&Local Area Network or manual connection"));
  rbDialUp = new QRadioButton(QStringLiteral("&Dial-up networking connection"));
  // The two radio buttons exclude each other because they share the parent widget of this page.
  // Placed under different parents, both could be checked at once.
  nl->addWidget(rbNetwork);
  nl->addWidget(rbDialUp);
  cbEntries = new QComboBox;
  nl->addWidget(cbEntries);
  cbAutoHangup = new QCheckBox(QStringLiteral("A&uto-disconnect after mail transmission"));
  cbUseExisting = new QCheckBox(QStringLiteral("Use an e&xisting Dial-up connection (if any)"));
  cbNoAutoDial = new QCheckBox(QStringLiteral("&No automatic dial for periodical checking"));
  nl->addWidget(cbAutoHangup);
  nl->addWidget(cbUseExisting);
  nl->addWidget(cbNoAutoDial);
  auto *dial = new QGridLayout;
  lbPause = new QLabel(QStringLiteral("&Pause between dials:"));
  seRedialDelay = Spin(1, 86400);
  lbPause->setBuddy(seRedialDelay);
  lbSec = new QLabel(QStringLiteral("sec"));
  lbRetries = new QLabel(QStringLiteral("&Maximum number of retries:"));
  seDialRetries = Spin(0, 100000);
  lbRetries->setBuddy(seDialRetries);
  bMore = new QPushButton(QStringLiteral("Mor&e..."));
  dial->addWidget(lbPause, 0, 0);
  dial->addWidget(seRedialDelay, 0, 1);
  dial->addWidget(lbSec, 0, 2);
  dial->addWidget(lbRetries, 1, 0);
  dial->addWidget(seDialRetries, 1, 1);
  dial->addWidget(bMore, 1, 3);
  nl->addLayout(dial);
  auto *tasks = new QHBoxLayout;
  cbLimitTasks = new QCheckBox(QStringLiteral("Limit concurrent tasks in the Connection Centre"));
  seMaxTasks = Spin(1, 9999);
  tasks->addWidget(cbLimitTasks);
  tasks->addWidget(seMaxTasks);
  tasks->addStretch();
  nl->addLayout(tasks);
  nl->addStretch();
  // This page must be added first: HelpContext takes index 0 for the network page, and Load opens
  // the dialog on it.
  fPages->addTab(net, QStringLiteral("Network"));

  // ---- Proxy ----
  auto *proxy = new QWidget;
  auto *pl = new QVBoxLayout(proxy);
  auto *socks = new QGroupBox;
  auto *sl = new QGridLayout(socks);
  cbUseSocks = new QCheckBox(QStringLiteral("Use SOCKS Proxy Server"));
  lbSocksHost = new QLabel(QStringLiteral("Host"));
  eSocksHost = new QLineEdit;
  lbSocksPort = new QLabel(QStringLiteral("Port"));
  seSocksPort = Spin(1, 65535);
  lbSocksProtocol = new QLabel(QStringLiteral("Protocol"));
  cbSocksProtocol = new QComboBox;
  cbSocksProtocol->addItems({kSocks4, kSocks5, kSocks5Auth});
  lbSocksUser = new QLabel(QStringLiteral("Username"));
  eSocksUser = new QLineEdit;
  lbSocksPassword = new QLabel(QStringLiteral("Password"));
  eSocksPassword = PasswordEdit();
  sl->addWidget(cbUseSocks, 0, 0, 1, 4);
  sl->addWidget(lbSocksHost, 1, 0);
  sl->addWidget(eSocksHost, 1, 1);
  sl->addWidget(lbSocksPort, 1, 2);
  sl->addWidget(seSocksPort, 1, 3);
  sl->addWidget(lbSocksProtocol, 2, 0);
  sl->addWidget(cbSocksProtocol, 2, 1);
  sl->addWidget(lbSocksUser, 3, 0);
  sl->addWidget(eSocksUser, 3, 1);
  sl->addWidget(lbSocksPassword, 3, 2);
  sl->addWidget(eSocksPassword, 3, 3);
  pl->addWidget(socks);
  auto *http = new QGroupBox;
  auto *hl = new QGridLayout(http);
  cbUseHttp = new QCheckBox(QStringLiteral("Use HTTP Proxy Server"));
  auto *httpNote = new QLabel(QStringLiteral("(for image retrieval, timestamping and other http connections)"));
  lbHttpHost = new QLabel(QStringLiteral("Host"));
  eHttpHost = new QLineEdit;
  lbHttpPort = new QLabel(QStringLiteral("Port"));
  seHttpPort = Spin(1, 65535);
  cbHttpAuth = new QCheckBox(QStringLiteral("Authentication"));
  lbHttpUser = new QLabel(QStringLiteral("Username"));
  eHttpUser = new QLineEdit;
  lbHttpPassword = new QLabel(QStringLiteral("Password"));
  eHttpPassword = PasswordEdit();
  hl->addWidget(cbUseHttp, 0, 0, 1, 4);
  hl->addWidget(httpNote, 1, 0, 1, 4);
  hl->addWidget(lbHttpHost, 2, 0);
  hl->addWidget(eHttpHost, 2, 1);
  hl->addWidget(lbHttpPort, 2, 2);
  hl->addWidget(seHttpPort, 2, 3);
  hl->addWidget(cbHttpAuth, 3, 0, 1, 4);
  hl->addWidget(lbHttpUser, 4, 0);
  hl->addWidget(eHttpUser, 4, 1);
  hl->addWidget(lbHttpPassword, 4, 2);
  hl->addWidget(eHttpPassword, 4, 3);
  pl->addWidget(http);
  pl->addStretch();
  fPages->addTab(proxy, QStringLiteral("Proxy"));

  // ---- Trusted servers ----
  auto *trusted = new QWidget;
  auto *tl = new QVBoxLayout(trusted);
  tl->addWidget(new QLabel(QStringLiteral("Server certificates added to the trusted ones:")));
  lbTrusted = new QListWidget;
  lbTrusted->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tl->addWidget(lbTrusted);
  bRemoveTrusted = new QPushButton(QStringLiteral("&Remove"));
  auto *rl = new QHBoxLayout;
  rl->addStretch();
  rl->addWidget(bRemoveTrusted);
  tl->addLayout(rl);
  fPages->addTab(trusted, QStringLiteral("Trusted servers"));
  connect(bRemoveTrusted, &QPushButton::clicked, this, [this] {
    // Row i of the list and fTrusted[i] describe the same certificate, so both are removed
    // together. The loop runs from the end because a removal shifts the rows behind it: with rows
    // 0 and 2 of three selected, row 2 goes first and row 0 keeps its index. Counting up, the old
    // row 2 would have become row 1.
    for (int i = lbTrusted->count() - 1; i >= 0; --i) {
      if (!lbTrusted->item(i)->isSelected()) continue;
      // Copied out before the erase, which destroys the element. The certificate stays pinned
      // until Store runs.
      fUntrusted.push_back(fTrusted[static_cast<std::size_t>(i)]);
      fTrusted.erase(fTrusted.begin() + i);
      // takeItem hands the item over to the caller, so it has to be deleted here.
      delete lbTrusted->takeItem(i);
    }
    bRemoveTrusted->setEnabled(lbTrusted->count() > 0);
  });

  auto *buttons = new QHBoxLayout;
  bOK = new QPushButton(QStringLiteral("&OK"));
  bOK->setDefault(true);
  bCancel = new QPushButton(QStringLiteral("Cancel"));
  bHelp = new QPushButton(QStringLiteral("Help"));
  buttons->addStretch();
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  buttons->addWidget(bHelp);
  layout->addLayout(buttons);

  // accept is virtual, so this connection to QDialog::accept ends up in TNetworkCfg::accept and
  // the settings are stored.
  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Either radio button selects itself and clears the other.
  connect(rbNetwork, &QRadioButton::toggled, this, [this] { SetDialUpEnabled(); });
  // Switching makes both buttons emit toggled, so SetDialUpEnabled may run twice. It only reads
  // the present state, and the repeat gives the same result.
  connect(rbDialUp, &QRadioButton::toggled, this, [this] { SetDialUpEnabled(); });
  connect(cbUseSocks, &QCheckBox::toggled, this, [this] { SetEnabledStates(); });
  connect(cbUseHttp, &QCheckBox::toggled, this, [this] { SetEnabledStates(); });
  connect(cbHttpAuth, &QCheckBox::toggled, this, [this] { SetEnabledStates(); });
  connect(cbLimitTasks, &QCheckBox::toggled, this, [this] { SetEnabledStates(); });
  connect(cbSocksProtocol, &QComboBox::currentIndexChanged, this, [this] { SetSocksAuthEnabled(); });

  // Load needs all controls to exist, and it follows the connections so that the values it sets
  // already update the enabled states.
  Load();
}

// fOwnRas is null when the caller supplied the TRAS, and deleting null does nothing.
TNetworkCfg::~TNetworkCfg() { delete fOwnRas; }

// exec returns only after the dialog has closed, and by then the dialog is deleted, so d must not
// be used afterwards. The result can be dropped because accept has already stored the values.
void TNetworkCfg::ShowModal(QWidget *Owner, TRAS *Ras) {
  auto *d = new TNetworkCfg(Owner, Ras);
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->exec();
}

int TNetworkCfg::HelpContext() const { return fPages->currentIndex() == 0 ? kHelpNetworkPage : kHelpDialog; }

void TNetworkCfg::Load() {
  fTrusted = PinnedServerCertificates();
  fUntrusted.clear();
  lbTrusted->clear();
  // The rows are added in the order of fTrusted. The remove button relies on that, so the list
  // must not be sorted on its own.
  for (const TPinnedServerCertificate &c : fTrusted)
    lbTrusted->addItem(Q(c.Host) + QLatin1Char(':') + QString::number(c.Port) + QStringLiteral("    ") +
                       QString::fromStdString(c.Fingerprint));
  bRemoveTrusted->setEnabled(lbTrusted->count() > 0);
  // Connect mode 1 selects dial-up and every other value selects the network button, so one of the
  // two is always checked.
  const auto &ws = WorkplaceSettings();
  (ws.InetConnectMode == 1 ? rbDialUp : rbNetwork)->setChecked(true);
  cbAutoHangup->setChecked(ws.AutoHangup);
  cbUseExisting->setChecked(ws.UseExistingRASConnection);
  cbNoAutoDial->setChecked(ws.NoAutoDial);
  seRedialDelay->setValue(ws.RedialDelay);
  seDialRetries->setValue(ws.DialRetries);
  cbLimitTasks->setChecked(ws.LimitTasks);
  seMaxTasks->setValue(ws.MaxTasks);
  cbUseSocks->setChecked(ws.SOCKSProxyEnabled);
  std::u16string host;
  // Turns the stored ASCII name into the readable one, for example proxy.xn--bcher-kva.example
  // into proxy.bücher.example. The HTTP host below is shown just as it is stored.
  DecodeIDNAddress(Utf16ToUtf8(ws.SOCKSProxyHost), false, host);
  eSocksHost->setText(Q(host));
  seSocksPort->setValue(ws.SOCKSProxyPort);
  // Version 4 is tested first, so version 4 with authentication set still shows SOCKS4. Any
  // version other than 4 counts as SOCKS5: a stored 7 is shown as SOCKS5 and becomes 5 on OK.
  cbSocksProtocol->setCurrentText(ws.SOCKSProxyVersion == 4      ? kSocks4
                                  : ws.SOCKSProxyAuthentication ? kSocks5Auth
                                                                : kSocks5);
  eSocksUser->setText(Q(ws.SOCKSProxyUsername));
  eSocksPassword->setText(Q(ws.SOCKSProxyPassword));
  cbUseHttp->setChecked(ws.HttpProxyEnabled);
  eHttpHost->setText(Q(ws.HttpProxyHost));
  seHttpPort->setValue(ws.HttpProxyPort);
  cbHttpAuth->setChecked(ws.HttpProxyAuthentication);
  eHttpUser->setText(Q(ws.HttpProxyUsername));
  eHttpPassword->setText(Q(ws.HttpProxyPassword));
  RL.RasOverride = ws.RASLoginOverride;
  RL.Name = ws.RASLoginName;
  RL.Password = ws.RASLoginPwd;
  RL.Domain = ws.RASLoginDomain;

  // The phone-book entries; without any the dial-up choice is not offered.
  std::vector<std::u16string> entries;
  // A result other than 0 leaves the list empty and is handled like a phone book without entries.
  // The assignment copies, so the sort below does not reorder the list held by the TRAS.
  if (fRas->GetPhoneBookEntries() == 0) entries = fRas->PhoneBookEntries;
  if (!entries.empty()) {
    // Compares UTF-16 code units, not by language rules, so "Zoo" comes before "office".
    std::sort(entries.begin(), entries.end());
    for (const auto &e : entries) cbEntries->addItem(Q(e));
    // findText gives -1 when the stored entry is no longer in the phone book. The first entry is
    // then selected, and OK stores it as the new choice.
    const int at = cbEntries->findText(Q(ws.RASDialEntry));
    cbEntries->setCurrentIndex(at >= 0 ? at : 0);
  } else {
    cbEntries->setEnabled(false);
    rbDialUp->setEnabled(false);
    // An exclusive button cannot be cleared directly; checking its partner clears it. A stored
    // mode 1 is thus shown as network and saved as 0 on OK.
    if (rbDialUp->isChecked()) rbNetwork->setChecked(true);
  }
  SetDialUpEnabled();
  fPages->setCurrentIndex(0);
}

// cbEntries is left out of this list on purpose of use: Load alone disables it, when there are no
// entries, so an entry can be picked in either mode.
void TNetworkCfg::SetDialUpEnabled() {
  const bool on = rbDialUp->isChecked();
  for (QWidget *w : std::initializer_list<QWidget *>{cbAutoHangup, cbUseExisting, cbNoAutoDial, lbPause, seRedialDelay,
                                                     lbSec, lbRetries, seDialRetries, bMore})
    w->setEnabled(on);
}

void TNetworkCfg::SetSocksAuthEnabled() {
  // Both conditions count, since the protocol keeps its text while SOCKS is switched off.
  const bool on = cbUseSocks->isChecked() && cbSocksProtocol->currentText() == kSocks5Auth;
  for (QWidget *w : std::initializer_list<QWidget *>{lbSocksUser, eSocksUser, lbSocksPassword, eSocksPassword})
    w->setEnabled(on);
}

void TNetworkCfg::SetEnabledStates() {
  const bool socks = cbUseSocks->isChecked();
  for (QWidget *w : std::initializer_list<QWidget *>{lbSocksHost, eSocksHost, lbSocksPort, seSocksPort,
                                                     lbSocksProtocol, cbSocksProtocol})
    w->setEnabled(socks);
  SetSocksAuthEnabled();
  const bool http = cbUseHttp->isChecked();
  for (QWidget *w : std::initializer_list<QWidget *>{lbHttpHost, eHttpHost, lbHttpPort, seHttpPort, cbHttpAuth})
    w->setEnabled(http);
  // The authentication box can stay ticked while HTTP is off, so its own state is not enough to
  // enable the user name and password.
  const bool httpAuth = http && cbHttpAuth->isChecked();
  for (QWidget *w : std::initializer_list<QWidget *>{lbHttpUser, eHttpUser, lbHttpPassword, eHttpPassword})
    w->setEnabled(httpAuth);
  seMaxTasks->setEnabled(cbLimitTasks->isChecked());
}

void TNetworkCfg::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  // Load triggers toggled only for boxes whose state really changes; a box that stays unticked
  // leaves its dependent controls enabled. The first show therefore sets all the states once, and
  // from then on the signals keep them current. Later shows skip this.
  if (!Activated) {
    Activated = true;
    SetEnabledStates();
  }
}

void TNetworkCfg::accept() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Runs before QDialog::accept so that anyone who reacts to the accepted signal or to the end of
  // exec finds the new settings. Each override cursor is pushed on a stack, so the restore has to
  // match the set.
  Store();
  QApplication::restoreOverrideCursor();
  QDialog::accept();
}

// Reads the controls whether they are enabled or not, so a proxy user name or port survives while
// its proxy is switched off.
void TNetworkCfg::Store() {
  for (const TPinnedServerCertificate &c : fUntrusted) UnpinServerCertificate(c.Host, c.Port, c.Fingerprint);
  fUntrusted.clear();
  // This must stay a reference; with a copy the assignments below would be lost.
  auto &ws = WorkplaceSettings();
  ws.InetConnectMode = rbNetwork->isChecked() ? 0 : rbDialUp->isChecked() ? 1 : 2;
  ws.RASLoginOverride = RL.RasOverride;
  ws.RASLoginName = RL.Name;
  ws.RASLoginPwd = RL.Password;
  ws.RASLoginDomain = RL.Domain;
  ws.NoAutoDial = cbNoAutoDial->isChecked();
  ws.DialRetries = seDialRetries->value();
  ws.MaxTasks = seMaxTasks->value();
  ws.LimitTasks = cbLimitTasks->isChecked();
  ws.SOCKSProxyEnabled = cbUseSocks->isChecked();
  std::string ascii;
  // The reverse of the decoding in Load. Spaces around the name are cut first so that they do not
  // become part of the encoded host.
  EncodeIDNAddress(U(eSocksHost->text().trimmed()), false, ascii);
  ws.SOCKSProxyHost = Utf8ToUtf16(ascii);
  ws.SOCKSProxyPort = seSocksPort->value();
  const QString protocol = cbSocksProtocol->currentText();
  // SOCKS4 gives version 4 without authentication, SOCKS5 gives 5 without, and the third choice
  // gives 5 with it. A stored pair of 4 and true therefore comes back as 4 and false.
  ws.SOCKSProxyVersion = protocol == kSocks4 ? 4 : 5;
  ws.SOCKSProxyAuthentication = protocol == kSocks5Auth;
  ws.SOCKSProxyUsername = U(eSocksUser->text());
  ws.SOCKSProxyPassword = U(eSocksPassword->text());
  ws.HttpProxyEnabled = cbUseHttp->isChecked();
  ws.HttpProxyHost = U(eHttpHost->text());
  ws.HttpProxyPort = seHttpPort->value();
  ws.HttpProxyAuthentication = cbHttpAuth->isChecked();
  ws.HttpProxyUsername = U(eHttpUser->text());
  ws.HttpProxyPassword = U(eHttpPassword->text());
  ws.AutoHangup = cbAutoHangup->isChecked();
  ws.UseExistingRASConnection = cbUseExisting->isChecked();
  ws.RASDialEntry = U(cbEntries->currentText());
  ws.RedialDelay = seRedialDelay->value();
}
