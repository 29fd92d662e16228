/*
 * Holds three dialogs: the choice of the OpenPGP implementation, the privacy preferences and the
 * output of a failed program. The chooser opens with its controls disabled, tests the hosts
 * shortly after it is shown and then lets the user pick; accepting sets the mode and calls the
 * change hook. The preferences are filled by LoadValues() before the dialog runs, and accept()
 * moves them to the shared settings, drops cached keys where needed and writes them out. The
 * functions at the end of each part create a form, run it and free it.
 */
#include "security/ui/pgp_small_forms.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "config/other_config_items.h"
#include "config/security_settings.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "config/workplace_settings.h"
#include "foundation/message_boxes.h"
#include "security/openpgp/engine/pgp_engine.h"
#include "security/openpgp/pgp_host.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U(const QString &S) { return S.toStdU16String(); }

// The position is the host number used by PgpHostAt() and stored as PGPMode, so the captions must
// stay in the order of the hosts.
const char16_t *const kImplementations[kPgpHostCount] = {
    u"Internal (RFC-1991)",          u"PGP command line (2.6.3, 6.0.x+)",
    u"PGP 5.5.x plug-in",            u"PGP 6.0.x / 6.5.x plug-in",
    u"GNU Privacy Guard (GPG)",      u"PGP 5,6,7,8,9,10 (built-in support)"};

}  // namespace

// ---- the implementation chooser ----

TOpenPgpVersionForm::TOpenPgpVersionForm(QWidget *Owner) : TBasicForm(Owner) {
  setWindowTitle(QStringLiteral("Select OpenPGP Implementation"));
  auto *top = new QVBoxLayout(this);
  for (int i = 0; i < kPgpHostCount; ++i) {
    Buttons[static_cast<std::size_t>(i)] = new QRadioButton(Q(kImplementations[i]), this);
    // Stays disabled until RunCheck() finds the host available.
    Buttons[static_cast<std::size_t>(i)]->setEnabled(false);
    top->addWidget(Buttons[static_cast<std::size_t>(i)]);
    // Reacts to clicks by the user; the setChecked() call in RunCheck() does not fire this signal.
    // Before the check is done a click changes nothing.
    connect(Buttons[static_cast<std::size_t>(i)], &QRadioButton::clicked, this, [this, i] {
      if (Checked) CheckedIndex = i;
    });
  }
  auto *row = new QHBoxLayout;
  bOK = new QPushButton(QStringLiteral("OK"), this);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bHelp = new QPushButton(QStringLiteral("Help"), this);
  for (QPushButton *b : {bOK, bCancel, bHelp}) {
    b->setEnabled(false);
    row->addWidget(b);
  }
  bOK->setDefault(true);
  top->addLayout(row);
  connect(bOK, &QPushButton::clicked, this, &TOpenPgpVersionForm::accept);
  connect(bCancel, &QPushButton::clicked, this, &TOpenPgpVersionForm::reject);
  RunTimer = new QTimer(this);
  RunTimer->setInterval(10);
  // The check runs once from the event loop after the window is shown, not inside showEvent()
  // itself.
  RunTimer->setSingleShot(true);
  connect(RunTimer, &QTimer::timeout, this, &TOpenPgpVersionForm::RunCheck);
}

void TOpenPgpVersionForm::showEvent(QShowEvent *E) {
  TBasicForm::showEvent(E);
  // A window can be shown more than once, but the check is to start for the first time alone.
  if (FActivated) return;
  FActivated = true;
  RunTimer->start();
}

void TOpenPgpVersionForm::RunCheck() {
  RunTimer->stop();
  if (Checked) return;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  CreatePgpHosts();
  // The first pair of brackets fetches the stored function, the second calls it for the current
  // mode.
  CheckedIndex = PgpModeSource()();
  for (int i = 0; i < kPgpHostCount; ++i) {
    QRadioButton *b = Buttons[static_cast<std::size_t>(i)];
    TPgpHostAbstract *h = PgpHostAt(i);
    // A host that does not exist leaves its button disabled, like one that is not available.
    b->setEnabled(h && h->CheckAvail());
    // The current mode is marked even if its host is not available, which is why accept() tests
    // the host again.
    if (i == CheckedIndex) b->setChecked(true);
  }
  QGuiApplication::restoreOverrideCursor();
  for (QPushButton *b : {bOK, bCancel, bHelp}) b->setEnabled(true);
  // Set last, since accept() and reject() do nothing before it; the dialog cannot be left halfway
  // through the check.
  Checked = true;
}

void TOpenPgpVersionForm::accept() {
  if (!Checked) return;
  TPgpHostAbstract *h = PgpHostAt(CheckedIndex);
  // With mode 2 preselected and no host 2, for example, OK shows the error, leaves the dialog open
  // and keeps the old mode.
  if (!h || !h->CheckAvail()) {
    ErrorBox(u"Cannot initialise OpenPGP mode");
    return;
  }
  WorkplaceSettings().PGPMode = CheckedIndex;
  // Called after the new mode is stored, so whatever hangs on the hook reads the new value.
  PgpImplementationChangedHook()();
  TBasicForm::accept();
}

// The Escape key ends up here as well, so it too is ignored until the hosts have been checked.
void TOpenPgpVersionForm::reject() {
  if (!Checked) return;
  TBasicForm::reject();
}

// Returns the stored function itself, so a caller can assign its own. It starts as a function that
// does nothing, which lets accept() call it without a test.
std::function<void()> &PgpImplementationChangedHook() {
  static std::function<void()> F = [] {};
  return F;
}

bool ShowImplementationDialog(TForm *AOwner) {
  TBasicForm *owner = FormOf(AOwner);
  // The pointer frees the form on return, even though it may have an owner window; Qt takes a
  // deleted child off its parent.
  std::unique_ptr<TOpenPgpVersionForm> f(TBasicForm::CreateForm<TOpenPgpVersionForm>(owner));
  return f->exec() == QDialog::Accepted;
}

// ---- the preferences ----

TPgpPreferencesForm::TPgpPreferencesForm(QWidget *Owner, bool ShowKeyManager) : TBasicForm(Owner) {
  setWindowTitle(QStringLiteral("Privacy Preferences"));
  auto *top = new QVBoxLayout(this);
  Pages = new QTabWidget(this);
  top->addWidget(Pages);

  pgGeneral = new QWidget(Pages);
  auto *g = new QVBoxLayout(pgGeneral);
  cbEncDefKey = new QCheckBox(QStringLiteral("Always encrypt to default key"), pgGeneral);
  cbCompress = new QCheckBox(QStringLiteral("Compress data before encryption"), pgGeneral);
  g->addWidget(cbEncDefKey);
  g->addWidget(cbCompress);
  // Creates a check box with its minutes field and sets the members through the references. Values
  // are held between 1 and 9999, so a stored 0 would show as 1.
  auto minutes = [&](QCheckBox *&Box, QSpinBox *&Edit, const char *Text) {
    auto *row = new QHBoxLayout;
    Box = new QCheckBox(QString::fromLatin1(Text), pgGeneral);
    Edit = new QSpinBox(pgGeneral);
    Edit->setRange(1, 9999);
    row->addWidget(Box);
    row->addWidget(Edit);
    row->addWidget(new QLabel(QStringLiteral("minutes"), pgGeneral));
    g->addLayout(row);
    connect(Box, &QCheckBox::toggled, Edit, &QSpinBox::setEnabled);
  };
  minutes(cbCacheDec, eMinDec, "Cache decryption passphrases/keys for");
  minutes(cbCacheSig, eMinSig, "Cache signing passphrases/keys for");
  g->addWidget(new QLabel(QStringLiteral("Comment block (optional)"), pgGeneral));
  eComment = new QLineEdit(pgGeneral);
  g->addWidget(eComment);
  g->addStretch();
  Pages->addTab(pgGeneral, QStringLiteral("General"));

  pgFiles = new QWidget(Pages);
  auto *f = new QVBoxLayout(pgFiles);
  // Builds one boxed path line with its browse button. Group is null unless the caller needs the
  // box later, as for the key manager, which can be hidden.
  auto file = [&](QLineEdit *&Edit, QPushButton *&Button, const char *Caption, QGroupBox **Group) {
    auto *box = new QGroupBox(QString::fromLatin1(Caption), pgFiles);
    auto *row = new QHBoxLayout(box);
    Edit = new QLineEdit(box);
    Button = new QPushButton(QStringLiteral("&?"), box);
    row->addWidget(Edit);
    row->addWidget(Button);
    f->addWidget(box);
    if (Group) *Group = box;
  };
  file(ePubring, bPubring, "Public Key Ring File", nullptr);
  file(eSecring, bSecring, "Private Key Ring File", nullptr);
  file(eRandSeed, bRandSeed, "Random Seed File", nullptr);
  file(eKeyManager, bKeyManager, "GnuPGP External Key Manager", &gbKeyManager);
  // When hidden, the path is still loaded and saved with the rest, so it is not lost.
  gbKeyManager->setVisible(ShowKeyManager);
  f->addStretch();
  Pages->addTab(pgFiles, QStringLiteral("Files"));
  connect(bPubring, &QPushButton::clicked, this,
          [this] { Browse(ePubring, QStringLiteral("Select OpenPGP Public Keyring File"), QStringLiteral("pgp")); });
  connect(bSecring, &QPushButton::clicked, this,
          [this] { Browse(eSecring, QStringLiteral("Select OpenPGP Private Keyring File"), QStringLiteral("pgp")); });
  connect(bRandSeed, &QPushButton::clicked, this, [this] {
    Browse(eRandSeed, QStringLiteral("Select OpenPGP Random Number Generator Seed File"), QStringLiteral("bin"));
  });
  connect(bKeyManager, &QPushButton::clicked, this,
          [this] { Browse(eKeyManager, gbKeyManager->title(), QStringLiteral("exe")); });

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  bOK = new QPushButton(QStringLiteral("OK"), this);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bOK->setDefault(true);
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  top->addLayout(buttons);
  connect(bOK, &QPushButton::clicked, this, &TPgpPreferencesForm::accept);
  connect(bCancel, &QPushButton::clicked, this, &TPgpPreferencesForm::reject);
}

void TPgpPreferencesForm::LoadValues() {
  GetPgpKeyringFiles();
  const TPgpSettings &s = PgpSettings();
  const TPgpKeyringFiles &k = PgpKeyringFiles();
  cbEncDefKey->setChecked(s.EncryptToDefKey);
  cbCompress->setChecked(s.Compress);
  cbCacheDec->setChecked(s.CacheDec);
  cbCacheSig->setChecked(s.CacheSig);
  eMinDec->setValue(s.MinutesDec);
  eMinSig->setValue(s.MinutesSig);
  // Set by hand because the check box signals changes alone: a box that was off and stays off
  // would leave its minutes enabled.
  eMinDec->setEnabled(s.CacheDec);
  eMinSig->setEnabled(s.CacheSig);
  eComment->setText(Q(s.CommentBlock));
  // An empty setting shows the path in use. If the user then presses OK, that path is stored as an
  // explicit setting, so it no longer follows the default.
  ePubring->setText(Q(s.Pubring.empty() ? k.PubRing : s.Pubring));
  eSecring->setText(Q(s.Secring.empty() ? k.SecRing : s.Secring));
  eRandSeed->setText(Q(s.RandSeed.empty() ? k.RandSeed : s.RandSeed));
  eKeyManager->setText(Q(s.KeyManager));
  Pages->setCurrentWidget(pgGeneral);
}

void TPgpPreferencesForm::Browse(QLineEdit *Edit, const QString &Title, const QString &Ext) {
  // A save dialog accepts a name that does not exist yet, and the option drops the question about
  // overwriting, as the file is just being named. For the extension "pgp" the filters become
  // "*.pgp" and "*".
  const QString name = QFileDialog::getSaveFileName(this, Title, Edit->text(),
                                                    QStringLiteral("*.") + Ext + QStringLiteral(";;*"), nullptr,
                                                    QFileDialog::DontConfirmOverwrite);
  // Cancelling gives an empty name, and the old path stays.
  if (!name.isEmpty()) Edit->setText(name);
}

void TPgpPreferencesForm::accept() {
  // The rings are read again from the new paths at their next use.
  PgpFreeKeyLists();
  TPgpSettings &s = PgpSettings();
  s.EncryptToDefKey = cbEncDefKey->isChecked();
  s.Compress = cbCompress->isChecked();
  s.CacheDec = cbCacheDec->isChecked();
  s.CacheSig = cbCacheSig->isChecked();
  s.MinutesDec = eMinDec->value();
  s.MinutesSig = eMinSig->value();
  s.CommentBlock = U(eComment->text());
  s.Pubring = U(ePubring->text().trimmed());
  s.Secring = U(eSecring->text().trimmed());
  s.RandSeed = U(eRandSeed->text().trimmed());
  s.KeyManager = U(eKeyManager->text().trimmed());
  TPgpKeyringFiles &k = PgpKeyringFiles();
  // An emptied field clears the setting but leaves the path in use as it was; the same holds for
  // the two below.
  if (!s.Pubring.empty()) k.PubRing = s.Pubring;
  if (!s.Secring.empty()) k.SecRing = s.Secring;
  if (!s.RandSeed.empty()) k.RandSeed = s.RandSeed;
  // A cache switched off forgets what it holds.
  if (!s.CacheDec) PgpDecryptCache().clear();
  if (!s.CacheSig) PgpSignCache().clear();
  // Written at once: the settings chosen here survive whatever ends the
  // program. A file that cannot be written is reported; the settings stay
  // changed and are written with the others later.
  PgpSettingsChanged() = true;
  try {
    StorePgpSettings();
  } catch (const std::exception &e) {
    WriteExLog(u"pgpprefs", u"StorePgpSettings", &e);
    // The error does not stop the dialog from closing as accepted.
    ErrorBox(Utf8ToUtf16(e.what()));
  }
  TBasicForm::accept();
}

// Loads and runs the form; the saving happens in its accept(), so a cancel leaves the settings
// alone.
bool PgpOpenPreferences(TForm *AOwner, bool ShowKeyManager) {
  std::unique_ptr<TPgpPreferencesForm> f(
      TBasicForm::CreateForm<TPgpPreferencesForm>(FormOf(AOwner), ShowKeyManager));
  f->LoadValues();
  return f->exec() == QDialog::Accepted;
}

// ---- program output ----

TOutputForm::TOutputForm(QWidget *Owner) : TBasicForm(Owner) {
  setWindowTitle(QStringLiteral("Execution Error"));
  resize(520, 300);
  auto *top = new QVBoxLayout(this);
  top->addWidget(new QLabel(QStringLiteral("Program output:"), this));
  eOut = new QPlainTextEdit(this);
  eOut->setReadOnly(true);
  top->addWidget(eOut);
  bClose = new QPushButton(QStringLiteral("&Close"), this);
  auto *row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(bClose);
  top->addLayout(row);
  connect(bClose, &QPushButton::clicked, this, &TOutputForm::accept);
}

void PgpShowProgramOutput(TForm *AOwner, const std::u16string &Caption, const std::vector<std::u16string> &Lines) {
  std::unique_ptr<TOutputForm> f(TBasicForm::CreateForm<TOutputForm>(FormOf(AOwner)));
  // An empty caption keeps the title that the constructor set.
  if (!Caption.empty()) f->setWindowTitle(Q(Caption));
  // Each entry becomes a paragraph of its own, so the lines need no line ends.
  for (const auto &l : Lines) f->eOut->appendPlainText(Q(l));
  f->exec();
}
