/*
 * Edits the process-wide S/MIME settings in a window with one page for each engine. ShowSMIMEPrefs
 * builds the form, loads the settings into the controls and runs it. The engine buttons switch
 * pages through EngineChosen, and a change of provider refills the algorithm lists. OK goes
 * through accept to FormCloseQuery, which may refuse, and otherwise writes the controls back and
 * then selects the decoder, updates the TLS check and refreshes the address book.
 */
#include "security/ui/smime_prefs_form.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "config/security_settings.h"
#include "config/settings_services.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "security/smime/smime_system_certs.h"
#include "security/ui/system_cert_dialogs.h"

namespace {

// The system engine's certificate windows are in place from the start.
const bool kSystemCertDialogs = InstallSystemCertDialogs();

// "Encryption Algorithm" by the cipher list's index, and back.
constexpr int kCipherOfIndex[] = {1, 3, 2, 5, 6};
// The inverse of kCipherOfIndex: a stored 3 selects index 1, and kCipherOfIndex[1] is 3 again. A
// value not listed selects index 0, so OK then stores 1 in its place.
int CipherIndex(int Value) {
  switch (Value) {
    case 2: return 2;
    case 3: return 1;
    case 5: return 3;
    case 6: return 4;
    default: return 0;
  }
}
// "Hash Algorithm" by the hash list's index, and back.
constexpr int kHashOfIndex[] = {2, 1, 3, 4};
// Works like CipherIndex. A stored 2 needs no case of its own, because the default index 0 maps
// back to 2.
int HashIndex(int Value) {
  switch (Value) {
    case 1: return 1;
    case 3: return 2;
    case 4: return 3;
    default: return 0;
  }
}

// The algorithm ids the default provider offers.
constexpr int kAlgRC2 = 0x6602, kAlgSHA1 = 0x8004;

QString Q(const char16_t *S) { return QString::fromUtf16(S); }

// Text narrowed to 8 bits: characters outside ASCII become blanks.
std::string NarrowAscii(const QString &S) {
  std::string out;
  // Works on UTF-16 units, so a character outside the basic plane leaves two blanks.
  for (QChar c : S) out += c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : ' ';
  return out;
}

}  // namespace

// The signals are connected last, when the controls of both pages exist, because the handlers
// reach across the whole form.
TSMIMEPrefsForm::TSMIMEPrefsForm(QWidget *Owner) : TBasicForm(Owner) {
  setWindowTitle(Q(u"S/MIME and TLS Preferences"));
  auto *top = new QVBoxLayout(this);

  cbSMIMEEngine = new QGroupBox(Q(u"S/MIME and TLS Certificates"), this);
  rbInternal = new QRadioButton(Q(u"Internal Implementation (Pellam Address Book)"), cbSMIMEEngine);
  rbCryptoAPI = new QRadioButton(Q(u"Microsoft CryptoAPI (Windows Certificate Store)"), cbSMIMEEngine);
  auto *engineBox = new QVBoxLayout(cbSMIMEEngine);
  engineBox->addWidget(rbInternal);
  engineBox->addWidget(rbCryptoAPI);
  top->addWidget(cbSMIMEEngine);
  cbEncDefKey = new QCheckBox(Q(u"Always encrypt to sender's certificate"), this);
  top->addWidget(cbEncDefKey);

  nb = new QStackedWidget(this);
  pgInternal = new QWidget(nb);
  pgInternal->setObjectName("Internal Implementation");
  auto *internal = new QFormLayout(pgInternal);
  lSigningHash = new QLabel(Q(u"Signing Hash Algorithm"), pgInternal);
  cbSigningHash = new QComboBox(pgInternal);
  // The position is what gets translated on loading and saving, so a change of order here needs
  // the same change in kHashOfIndex and HashIndex.
  cbSigningHash->addItems({"SHA-1 (160 bit)", "MD-5 (128 bit)", "SHA-256", "SHA-512"});
  internal->addRow(lSigningHash, cbSigningHash);
  lEncryptionCipher = new QLabel(Q(u"Encryption algorithm"), pgInternal);
  cbBlockCipher = new QComboBox(pgInternal);
  // The order has to match kCipherOfIndex and CipherIndex: the fourth entry, index 3, is stored as
  // 5.
  cbBlockCipher->addItems({"RC2 (128 bit)", "3DES (156 bit)", "IDEA (128 bit)", "AES (128 bit)", "AES (256 bit)"});
  internal->addRow(lEncryptionCipher, cbBlockCipher);
  cbCompress = new QCheckBox(Q(u"Compress data before encryption"), pgInternal);
  internal->addRow(cbCompress);
  cbCacheDec = new QCheckBox(Q(u"Cache certificate passphrases/keys for"), pgInternal);
  spDecMin = new QSpinBox(pgInternal);
  // The box clamps what LoadValues sets: a stored 0 appears as 1, and OK writes 1 back.
  spDecMin->setRange(1, 1440);
  lMinutes = new QLabel(Q(u"Minutes"), pgInternal);
  auto *cacheRow = new QHBoxLayout;
  cacheRow->addWidget(cbCacheDec);
  cacheRow->addWidget(spDecMin);
  cacheRow->addWidget(lMinutes);
  internal->addRow(cacheRow);
  gbRandSeed = new QGroupBox(Q(u"Random Seed File"), pgInternal);
  eRandSeed = new QLineEdit(gbRandSeed);
  bRandSeed = new QPushButton(Q(u"&?"), gbRandSeed);
  auto *seedRow = new QHBoxLayout(gbRandSeed);
  seedRow->addWidget(eRandSeed);
  seedRow->addWidget(bRandSeed);
  internal->addRow(gbRandSeed);
  cbTimestamp = new QCheckBox(Q(u"Use timestamping server for digital signatures"), pgInternal);
  internal->addRow(cbTimestamp);
  eTimestampURL = new QLineEdit(pgInternal);
  internal->addRow(eTimestampURL);
  gbTimestampType = new QGroupBox(Q(u"Timestamp Algorithm"), pgInternal);
  cb_tsaRFC3161 = new QRadioButton(Q(u"RFC-3161"), gbTimestampType);
  cb_tsaMS = new QRadioButton(Q(u"MS"), gbTimestampType);
  auto *tsaRow = new QHBoxLayout(gbTimestampType);
  tsaRow->addWidget(cb_tsaRFC3161);
  tsaRow->addWidget(cb_tsaMS);
  internal->addRow(gbTimestampType);
  nb->addWidget(pgInternal);

  pgCryptoAPI = new QWidget(nb);
  pgCryptoAPI->setObjectName("CryptoAPI");
  auto *capi = new QFormLayout(pgCryptoAPI);
  lCSP = new QLabel(Q(u"Cryptographic Service Provider"), pgCryptoAPI);
  cbCSP = new QComboBox(pgCryptoAPI);
  capi->addRow(lCSP, cbCSP);
  lCrAPIEncryption = new QLabel(Q(u"Encryption Algorithm"), pgCryptoAPI);
  cbCrAPIEncryption = new QComboBox(pgCryptoAPI);
  capi->addRow(lCrAPIEncryption, cbCrAPIEncryption);
  lCrAPISigningHash = new QLabel(Q(u"Signing Hash Algorithm"), pgCryptoAPI);
  cbCrAPISigningHash = new QComboBox(pgCryptoAPI);
  capi->addRow(lCrAPISigningHash, cbCrAPISigningHash);
  cbTrackSign = new QCheckBox(Q(u"Keep associations between  e-mail addresses and certificates for signing"), pgCryptoAPI);
  cbTrackEncrypt =
      new QCheckBox(Q(u"Keep associations between  e-mail addresses and certificates for encryption"), pgCryptoAPI);
  cbLimitProviders = new QCheckBox(Q(u"Never use other providers"), pgCryptoAPI);
  capi->addRow(cbTrackSign);
  capi->addRow(cbTrackEncrypt);
  capi->addRow(cbLimitProviders);
  nb->addWidget(pgCryptoAPI);
  top->addWidget(nb);

  auto *buttons = new QHBoxLayout;
  bOK = new QPushButton(Q(u"&OK"), this);
  Cancel = new QPushButton(Q(u"Cancel"), this);
  bHelp = new QPushButton(Q(u"Help"), this);
  bOK->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(bOK);
  buttons->addWidget(Cancel);
  buttons->addWidget(bHelp);
  top->addLayout(buttons);

  connect(bOK, &QPushButton::clicked, this, &TSMIMEPrefsForm::accept);
  connect(Cancel, &QPushButton::clicked, this, &TSMIMEPrefsForm::reject);
  // A switch toggles both buttons, one off and one on; the test lets just the newly chosen one
  // act.
  connect(rbInternal, &QRadioButton::toggled, this, [this](bool On) {
    if (On) EngineChosen(0);
  });
  connect(rbCryptoAPI, &QRadioButton::toggled, this, [this](bool On) {
    if (On) EngineChosen(1);
  });
  connect(cbCacheDec, &QCheckBox::toggled, this, [this] { UpdateDependents(); });
  connect(cbTimestamp, &QCheckBox::toggled, this, [this] { UpdateDependents(); });
  // Also fires when code changes the index, which is why FillCryptoAPIPage blocks the box's
  // signals while it fills it.
  connect(cbCSP, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { FillAlgorithms(); });
  connect(bRandSeed, &QPushButton::clicked, this, [this] { ChooseRandSeed(); });
}

void TSMIMEPrefsForm::LoadValues() {
  const TSMIMESettings &s = SMIMESettings();
  if (s.Engine == 1) {
    // Filled before the button is checked: checking it calls EngineChosen, which then finds CSPs
    // filled and does not list the modules a second time.
    FillCryptoAPIPage();
    nb->setCurrentWidget(pgCryptoAPI);
    rbCryptoAPI->setChecked(true);
  } else {
    nb->setCurrentWidget(pgInternal);
    rbInternal->setChecked(true);
  }
  cbEncDefKey->setChecked(s.EncryptToSenders);
  cbCompress->setChecked(s.Compress);
  cbCacheDec->setChecked(s.CachePassphrase);
  spDecMin->setValue(s.CacheMinutes);
  cbBlockCipher->setCurrentIndex(CipherIndex(s.EncryptionAlgorithm));
  cbSigningHash->setCurrentIndex(HashIndex(s.HashAlgorithm));
  eRandSeed->setText(QString::fromStdU16String(s.RandSeed));
  cbTimestamp->setChecked(s.UseTimestampServer);
  eTimestampURL->setText(QString::fromLatin1(s.TimestampServerURL.c_str()));
  (s.TimestampAlgorithm == 1 ? cb_tsaMS : cb_tsaRFC3161)->setChecked(true);
  cbTrackSign->setChecked(s.CrAPIDefSign);
  cbTrackEncrypt->setChecked(s.CrAPIDefEncrypt);
  cbLimitProviders->setChecked(s.CrAPILimProv);
  // A box set to the state it already has sends no toggled signal, so the dependent controls are
  // brought in line explicitly.
  UpdateDependents();
}

void TSMIMEPrefsForm::UpdateDependents() {
  spDecMin->setEnabled(cbCacheDec->isChecked());
  lMinutes->setEnabled(cbCacheDec->isChecked());
  const bool stamp = cbTimestamp->isChecked();
  eTimestampURL->setEnabled(stamp);
  gbTimestampType->setEnabled(stamp);
  cb_tsaRFC3161->setEnabled(stamp);
  cb_tsaMS->setEnabled(stamp);
}

void TSMIMEPrefsForm::EngineChosen(int Item) {
  if (Item == 1) {
    // The modules are listed when this page is first needed. After one filling CSPs holds at least
    // "<Default>", so an empty list means it has not been filled yet.
    if (CSPs.empty()) FillCryptoAPIPage();
    nb->setCurrentWidget(pgCryptoAPI);
  } else {
    nb->setCurrentWidget(pgInternal);
  }
}

void TSMIMEPrefsForm::FillCryptoAPIPage() {
  // The providers are the PKCS#11 modules of the system.
  CSPs.clear();
  // Entry 0 stands for no particular provider. The combo box is filled in the same order, so its
  // index is also the index into CSPs.
  CSPs.emplace_back(u"<Default>", 0);
  for (const std::u16string &m : SystemProviderModules()) CSPs.emplace_back(m, 0);
  // Without the blocker, clearing, filling and selecting could each run FillAlgorithms and try to
  // load a module; the call at the end does it once.
  const QSignalBlocker block(cbCSP);
  cbCSP->clear();
  int chosen = 0;
  for (std::size_t i = 0; i < CSPs.size(); ++i) {
    cbCSP->addItem(QString::fromStdU16String(CSPs[i].first));
    // Entry 0 is left out of the comparison, and a stored module that is no longer listed leaves
    // the choice at "<Default>".
    if (i > 0 && CSPs[i].first == SMIMESettings().CSP) chosen = static_cast<int>(i);
  }
  cbCSP->setCurrentIndex(chosen);
  FillAlgorithms();
}

void TSMIMEPrefsForm::FillAlgorithms() {
  // Emptied first, so algorithms of the previous provider cannot remain when the new one fails to
  // load.
  cbCrAPIEncryption->clear();
  cbCrAPISigningHash->clear();
  // Index 0 is "<Default>" and -1 is an empty box; neither names a module.
  const bool realProvider = cbCSP->currentIndex() > 0;
  cbLimitProviders->setVisible(realProvider);
  if (realProvider) {
    std::string module;
    std::u16string reason;
    // The module must load; the ciphers and digests are the system's.
    if (!AcquireProviderFor(CSPs[static_cast<std::size_t>(cbCSP->currentIndex())].first, true, module, reason)) {
      // Both lists stay empty here. If the user still presses OK, the provider's name is stored
      // with -1 for both algorithms.
      ShowProviderFailure(reason, 0);
      return;
    }
    for (const auto &a : SystemCiphers()) cbCrAPIEncryption->addItem(QString::fromStdU16String(a.Name), a.AlgId);
    for (const auto &a : SystemDigests()) cbCrAPISigningHash->addItem(QString::fromStdU16String(a.Name), a.AlgId);
  } else {
    // The id travels as item data, so the stored value does not depend on the entry's position.
    cbCrAPIEncryption->addItem("RC2", kAlgRC2);
    cbCrAPISigningHash->addItem("SHA-1", kAlgSHA1);
  }
  cbCrAPIEncryption->setCurrentIndex(0);
  cbCrAPISigningHash->setCurrentIndex(0);
  const TSMIMESettings &s = SMIMESettings();
  // findData gives -1 for an id this provider lacks, and the first entry then stays selected.
  const int enc = cbCrAPIEncryption->findData(s.CSPEncrypt), hash = cbCrAPISigningHash->findData(s.CSPHash);
  if (enc >= 0) cbCrAPIEncryption->setCurrentIndex(enc);
  if (hash >= 0) cbCrAPISigningHash->setCurrentIndex(hash);
}

void TSMIMEPrefsForm::ChooseRandSeed() {
  // A save dialog, so the name of a file that does not exist yet can be entered. Cancelling
  // returns an empty name and keeps the old text.
  const QString file = QFileDialog::getSaveFileName(this, Q(u"Select S/MIME Random Number Generator Seed File"),
                                                    eRandSeed->text(), "*.bin");
  if (!file.isEmpty()) eRandSeed->setText(file);
}

// Returns false to keep the window open. Nothing is written before the question about compression
// is settled, so a refusal leaves the settings as they were.
bool TSMIMEPrefsForm::FormCloseQuery() {
  TSMIMESettings &s = SMIMESettings();
  // Asked just when compression goes from off to on. Any answer but Yes also clears the box, so
  // the next OK passes without the question unless it is ticked again.
  if (!s.Compress && cbCompress->isChecked()) {
    const int answer = MsgBox(u"S/MIME compression (RFC 3274 compressed data) is not yet widely adopted and may not "
                              u"be supported by other S/MIME clients.\n\nDo you still want to use S/MIME compression?",
                              MB_YESNO | MB_ICONWARNING, 0);
    if (answer != IDYES) {
      cbCompress->setChecked(false);
      return false;
    }
  }
  if (rbInternal->isChecked())
    s.Engine = 0;
  else if (rbCryptoAPI->isChecked())
    s.Engine = 1;
  // Runs after the engine is stored: 0 selects smdOwn, 1 selects smdCryptoApi.
  SettingsSectionServices().SelectSMimeDecoder(s.Engine == 0 ? smdOwn : smdCryptoApi);
  SelectTlsVerifyEngine();
  SMIMESettingsChanged() = true;

  const std::u16string seed = TrimW(eRandSeed->text().toStdU16String());
  // A blank field keeps the previous path and does not erase it.
  s.RandSeed = seed.empty() ? s.RandSeed : seed;
  s.EncryptToSenders = cbEncDefKey->isChecked();
  s.Compress = cbCompress->isChecked();
  s.CachePassphrase = cbCacheDec->isChecked();
  s.CacheMinutes = spDecMin->value();
  // With nothing selected the index is -1, which would read in front of the array; the old setting
  // then stays.
  if (cbBlockCipher->currentIndex() >= 0) s.EncryptionAlgorithm = kCipherOfIndex[cbBlockCipher->currentIndex()];
  if (cbSigningHash->currentIndex() >= 0) s.HashAlgorithm = kHashOfIndex[cbSigningHash->currentIndex()];
  s.UseTimestampServer = cbTimestamp->isChecked();
  // LoadValues reads this back as Latin-1, which agrees with the text because only ASCII is
  // stored.
  s.TimestampServerURL = NarrowAscii(eTimestampURL->text());
  s.TimestampAlgorithm = cb_tsaMS->isChecked() ? 1 : 0;

  // With the internal engine the provider page may never have been filled. Its box would then give
  // index -1 and wipe the stored provider, so these settings are left alone and are there again
  // after a switch back.
  if (s.Engine == 1) {
    s.CrAPIDefSign = cbTrackSign->isChecked();
    s.CrAPIDefEncrypt = cbTrackEncrypt->isChecked();
    s.CrAPILimProv = cbLimitProviders->isChecked();
    const int provider = cbCSP->currentIndex();
    // "<Default>" is stored as an empty name with -1 for both algorithms; the next
    // FillCryptoAPIPage finds no module to match and returns to entry 0.
    if (provider <= 0 || provider >= static_cast<int>(CSPs.size())) {
      s.CSP.clear();
      s.CSPType = 0;
      s.CSPEncrypt = -1;
      s.CSPHash = -1;
    } else {
      s.CSP = CSPs[static_cast<std::size_t>(provider)].first;
      s.CSPType = CSPs[static_cast<std::size_t>(provider)].second;
      s.CSPEncrypt = cbCrAPIEncryption->currentIndex() >= 0 ? cbCrAPIEncryption->currentData().toInt() : -1;
      s.CSPHash = cbCrAPISigningHash->currentIndex() >= 0 ? cbCrAPISigningHash->currentData().toInt() : -1;
    }
  }
  // The address book shows the certificates of the engine in use.
  AddressBookServices().FillTree();
  return true;
}

// An exception must not leave a slot, so it is logged and the window stays open. Settings assigned
// before the throw keep their new values.
void TSMIMEPrefsForm::accept() {
  try {
    if (!FormCloseQuery()) return;
  } catch (const std::exception &e) {
    WriteExLog(u"SMIMEPrefs", u"FormCloseQuery", &e);
    return;
  }
  // Reached when FormCloseQuery agreed and did not throw.
  Closed = true;
  TBasicForm::accept();
}

void ShowSMIMEPrefs(QWidget *Owner) {
  TSMIMEPrefsForm form(Owner);
  form.AfterConstruction();
  // Has to come before exec(): OK writes the controls back, and unloaded ones would replace the
  // stored settings with their initial states.
  form.LoadValues();
  form.exec();
}
