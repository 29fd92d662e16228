/*
 * Asks for OpenPGP pass phrases and lets the user edit the privacy settings, in modal dialogs. The
 * functions that open them load the form or request, run it and hand back values once the user has
 * confirmed; after a cancel the settings stay as they were. PgpOpenPreferences() copies the shared
 * PgpSettings() into the form, and after OK back again, then writes them to storage. Its result
 * tells whether the user accepted, not whether the writing worked.
 */
#include "security/ui/pgp_passphrase_form.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "config/security_settings.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "foundation/ui/id_psw_dlg.h"
#include "platform/utf.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// Overwrites the characters a line edit held before it is cleared.
void WipeEdit(QLineEdit *E) {
  E->setText(QString(E->text().size(), QChar(u' ')));
  E->clear();
}

// The characters are set to zero first because clear() alone resets the length and leaves them in
// the buffer.
void WipeString(std::u16string &S) {
  std::fill(S.begin(), S.end(), u'\0');
  S.clear();
}

// Builds the OK and Cancel row and hands the two buttons back through the references. Form must be
// a QDialog, as the casts below are not checked. The layout comes back without a parent; the
// caller's addLayout() takes it over.
QHBoxLayout *Buttons(QWidget *Form, QPushButton *&OK, QPushButton *&Cancel) {
  auto *Row = new QHBoxLayout;
  Row->addStretch();
  OK = new QPushButton(QStringLiteral("&OK"), Form);
  OK->setDefault(true);
  Cancel = new QPushButton(QStringLiteral("Cancel"), Form);
  Row->addWidget(OK);
  Row->addWidget(Cancel);
  QObject::connect(OK, &QPushButton::clicked, Form, [Form] { static_cast<QDialog *>(Form)->accept(); });
  QObject::connect(Cancel, &QPushButton::clicked, Form, [Form] { static_cast<QDialog *>(Form)->reject(); });
  return Row;
}

}  // namespace

// ---- Passphrase Input ----

TPassphraseInputForm::TPassphraseInputForm(QWidget *Owner) : TBasicForm(Owner) {
  setWindowTitle(QStringLiteral("Passphrase Input"));
  auto *Top = new QVBoxLayout(this);
  lSigner = new QLabel(this);
  cbSigner = new QComboBox(this);
  // Ties the caption to the list, so a shortcut letter in the text given to Load() moves the focus
  // there.
  lSigner->setBuddy(cbSigner);
  lPassphrase = new QLabel(QStringLiteral("&Passphrase"), this);
  cbPassphrase = new QLineEdit(this);
  cbPassphrase->setEchoMode(QLineEdit::Password);
  lPassphrase->setBuddy(cbPassphrase);
  Top->addWidget(lSigner);
  Top->addWidget(cbSigner);
  Top->addWidget(lPassphrase);
  Top->addWidget(cbPassphrase);
  Top->addLayout(Buttons(this, bOK, bCancel));
  setTabOrder(cbSigner, cbPassphrase);
}

// Runs on each way out, including Cancel, where Take() has not emptied the edit.
TPassphraseInputForm::~TPassphraseInputForm() { WipeEdit(cbPassphrase); }

void TPassphraseInputForm::Load(const std::u16string &Label, const std::vector<std::u16string> &Signers, int Index) {
  lSigner->setText(Q(Label));
  cbSigner->clear();
  for (const auto &S : Signers) cbSigner->addItem(Q(S));
  // An index outside the list falls back to the first entry: with three signers 2 stays 2, while 5
  // or -1 becomes 0. With no signers the box has no current entry, and Take() then reports -1.
  cbSigner->setCurrentIndex(Index >= 0 && Index < int(Signers.size()) ? Index : 0);
  cbSigner->setFocus();
}

// Empties the edit as it reads it, so a second call would give an empty pass phrase.
void TPassphraseInputForm::Take(int &Index, std::u16string &PassPhrase) {
  Index = cbSigner->currentIndex();
  PassPhrase = cbPassphrase->text().toStdU16String();
  WipeEdit(cbPassphrase);
}

bool ShowPassphraseInput(QWidget *Owner, const std::u16string &Label, const std::vector<std::u16string> &Signers,
                         int &Index, std::u16string &PassPhrase) {
  TPassphraseInputForm Form(Owner);
  Form.AfterConstruction();
  Form.Load(Label, Signers, Index);
  // Cleared before the dialog runs, so after a cancel the caller holds an empty pass phrase, while
  // Index keeps its value.
  PassPhrase.clear();
  if (Form.exec() != QDialog::Accepted) return false;
  Form.Take(Index, PassPhrase);
  // With an empty signer list Index is -1, so the result is false although the user pressed OK.
  return Index >= 0;
}

// ---- ID and password ----

bool AskPgpIdAndPassword(QWidget *Owner, std::u16string &ID, std::u16string &Password) {
  (void)Owner;
  TIdPswRequest R;
  R.PasswordLabel = u"OpenPGP Pass Phrase";
  // The caller's ID goes into the request. ID and Password are written after a confirmed dialog
  // alone, so a cancel leaves both as they were.
  R.Id = ID;
  R.TimeoutMs = -1;
  if (!ShowIdPswDialog(R)) {
    // The request may hold typed text even when the dialog was not confirmed.
    WipeString(R.Password);
    return false;
  }
  ID = TrimW(R.Id);
  Password = TrimW(R.Password);
  // This clears the copy in the request; the one in Password now belongs to the caller, who has to
  // clear it.
  WipeString(R.Password);
  return true;
}

// ---- Privacy Preferences ----

TPgpPreferencesForm::TPgpPreferencesForm(QWidget *Owner, bool ShowKeyManager) : TBasicForm(Owner) {
  setWindowTitle(QStringLiteral("Privacy Preferences"));
  auto *Top = new QVBoxLayout(this);
  nb = new QTabWidget(this);
  Top->addWidget(nb);

  pgGeneral = new QWidget(nb);
  auto *G = new QVBoxLayout(pgGeneral);
  cbEncryptToDefKey = new QCheckBox(QStringLiteral("Always encrypt to default key"), pgGeneral);
  cbCompress = new QCheckBox(QStringLiteral("Compress data before encryption"), pgGeneral);
  G->addWidget(cbEncryptToDefKey);
  G->addWidget(cbCompress);
  // Makes one cache row, a check box with its minutes. The pointers are taken by reference because
  // the widgets are created here and stored in the form's members.
  auto Minutes = [&](QCheckBox *&Box, QSpinBox *&Spin, const char *Text) {
    auto *Row = new QHBoxLayout;
    Box = new QCheckBox(QString::fromUtf8(Text), pgGeneral);
    Spin = new QSpinBox(pgGeneral);
    // The spin box forces values into this range, so a stored 0 shows as 1 and is saved as 1 after
    // OK.
    Spin->setRange(1, 9999);
    Row->addWidget(Box);
    Row->addWidget(Spin);
    Row->addWidget(new QLabel(QStringLiteral("minutes"), pgGeneral));
    Row->addStretch();
    G->addLayout(Row);
    QObject::connect(Box, &QCheckBox::toggled, Spin, &QSpinBox::setEnabled);
  };
  Minutes(cbCacheDec, spMinutesDec, "Cache decryption passphrases/keys for");
  Minutes(cbCacheSig, spMinutesSig, "Cache signing passphrases/keys for");
  G->addWidget(new QLabel(QStringLiteral("Comment block (optional)"), pgGeneral));
  eComment = new QLineEdit(pgGeneral);
  G->addWidget(eComment);
  G->addStretch();
  nb->addTab(pgGeneral, QStringLiteral("General"));

  pgFiles = new QWidget(nb);
  auto *F = new QFormLayout(pgFiles);
  ePubring = new QLineEdit(pgFiles);
  eSecring = new QLineEdit(pgFiles);
  eRandSeed = new QLineEdit(pgFiles);
  F->addRow(QStringLiteral("Public Key Ring File"), ePubring);
  F->addRow(QStringLiteral("Private Key Ring File"), eSecring);
  F->addRow(QStringLiteral("Random Seed File"), eRandSeed);
  auto *Box = new QGroupBox(QStringLiteral("GnuPGP External Key Manager"), pgFiles);
  auto *B = new QVBoxLayout(Box);
  eKeyManager = new QLineEdit(Box);
  B->addWidget(eKeyManager);
  gbKeyManager = Box;
  F->addRow(Box);
  // A hidden group still has its edit loaded and stored, so the key manager path survives when it
  // is not shown.
  gbKeyManager->setVisible(ShowKeyManager);
  nb->addTab(pgFiles, QStringLiteral("Files"));

  Top->addLayout(Buttons(this, bOK, bCancel));
}

void TPgpPreferencesForm::LoadValues() {
  const TPgpSettings &S = PgpSettings();
  cbEncryptToDefKey->setChecked(S.EncryptToDefKey);
  cbCompress->setChecked(S.Compress);
  cbCacheDec->setChecked(S.CacheDec);
  cbCacheSig->setChecked(S.CacheSig);
  spMinutesDec->setValue(S.MinutesDec);
  spMinutesSig->setValue(S.MinutesSig);
  // The toggled signal fires on a change alone. A box that starts unchecked and stays so sends
  // none, and its minutes would remain enabled without these two lines.
  spMinutesDec->setEnabled(S.CacheDec);
  spMinutesSig->setEnabled(S.CacheSig);
  eComment->setText(Q(S.CommentBlock));
  ePubring->setText(Q(S.Pubring));
  eSecring->setText(Q(S.Secring));
  eRandSeed->setText(Q(S.RandSeed));
  eKeyManager->setText(Q(S.KeyManager));
}

// The paths lose their outer blanks, while the comment block is kept as typed. Nothing checks here
// that the files exist.
void TPgpPreferencesForm::StoreValues() {
  TPgpSettings &S = PgpSettings();
  S.EncryptToDefKey = cbEncryptToDefKey->isChecked();
  S.Compress = cbCompress->isChecked();
  S.CacheDec = cbCacheDec->isChecked();
  S.CacheSig = cbCacheSig->isChecked();
  S.MinutesDec = spMinutesDec->value();
  S.MinutesSig = spMinutesSig->value();
  S.CommentBlock = eComment->text().toStdU16String();
  S.Pubring = TrimW(ePubring->text().toStdU16String());
  S.Secring = TrimW(eSecring->text().toStdU16String());
  S.RandSeed = TrimW(eRandSeed->text().toStdU16String());
  S.KeyManager = TrimW(eKeyManager->text().toStdU16String());
  // Marks the settings as changed before the caller tries to store them.
  PgpSettingsChanged() = true;
}

bool PgpOpenPreferences(QWidget *Owner, bool ShowKeyManager) {
  TPgpPreferencesForm Form(Owner, ShowKeyManager);
  Form.AfterConstruction();
  Form.LoadValues();
  // A cancel returns before StoreValues(), so neither the settings nor the changed flag is
  // touched.
  if (Form.exec() != QDialog::Accepted) return false;
  Form.StoreValues();
  try {
    StorePgpSettings();
  } catch (const std::exception &e) {
    // The flag stays set: the settings are written with the next store.
    WriteExLog(u"PgpPreferences", u"PgpOpenPreferences", &e);
    // The program's own Exception carries its text in UTF-16; for other exceptions what() is
    // converted from UTF-8.
    const auto *ex = dynamic_cast<const Exception *>(&e);
    ErrorBox(ex ? ex->Message() : Utf8ToUtf16(e.what()));
  }
  // True even when the writing failed, because the settings in memory have changed.
  return true;
}
