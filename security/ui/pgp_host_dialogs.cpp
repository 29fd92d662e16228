/*
 * Asks for OpenPGP secrets in two ways: a window with a signer list and a pass phrase box, and the
 * general ID-and-password dialog. ShowPassphraseInput builds the window, loads the signers, runs
 * it modally and takes the answers only after OK. The typed secret is cleared from the edit box or
 * request structure once it has been copied out, and on Cancel as well.
 */
#include "security/ui/pgp_host_dialogs.h"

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

// clear() alone sets the length to zero and leaves the characters in the buffer, so they are
// filled with zeros first.
void WipeString(std::u16string &S) {
  std::fill(S.begin(), S.end(), u'\0');
  S.clear();
}

// Form must really be a QDialog, because the handlers cast it without a check. The returned row
// has no owner until the caller adds it to a layout.
QHBoxLayout *Buttons(QWidget *Form, QPushButton *&OK, QPushButton *&Cancel) {
  auto *Row = new QHBoxLayout;
  Row->addStretch();
  OK = new QPushButton(QStringLiteral("&OK"), Form);
  // The default button also answers the Enter key.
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

// Covers Cancel, where Take never runs and the text would still be in the box.
TPassphraseInputForm::~TPassphraseInputForm() { WipeEdit(cbPassphrase); }

void TPassphraseInputForm::Load(const std::u16string &Label, const std::vector<std::u16string> &Signers, int Index) {
  lSigner->setText(Q(Label));
  // Emptied first, so that a second Load replaces the signers instead of adding to them.
  cbSigner->clear();
  for (const auto &S : Signers) cbSigner->addItem(Q(S));
  // With two signers, 1 stays 1, while 7 or -1 selects row 0. An empty list has no row to select
  // and keeps the index at -1.
  cbSigner->setCurrentIndex(Index >= 0 && Index < int(Signers.size()) ? Index : 0);
  cbSigner->setFocus();
}

void TPassphraseInputForm::Take(int &Index, std::u16string &PassPhrase) {
  Index = cbSigner->currentIndex();
  PassPhrase = cbPassphrase->text().toStdU16String();
  // Must follow the copy above; afterwards the caller holds the pass phrase and has to clear it.
  WipeEdit(cbPassphrase);
}

bool ShowPassphraseInput(QWidget *Owner, const std::u16string &Label, const std::vector<std::u16string> &Signers,
                         int &Index, std::u16string &PassPhrase) {
  TPassphraseInputForm Form(Owner);
  Form.AfterConstruction();
  Form.Load(Label, Signers, Index);
  // Done before the window runs, so Cancel returns an empty pass phrase and no old one. Index is
  // left as it was in that case.
  PassPhrase.clear();
  if (Form.exec() != QDialog::Accepted) return false;
  Form.Take(Index, PassPhrase);
  // Accepting with an empty signer list gives -1 and counts as no answer.
  return Index >= 0;
}

// ---- ID and password ----

bool AskPgpIdAndPassword(QWidget *Owner, std::u16string &ID, std::u16string &Password) {
  (void)Owner;
  TIdPswRequest R;
  R.PasswordLabel = u"OpenPGP Pass Phrase";
  R.Id = ID;
  R.TimeoutMs = -1;
  // On Cancel only the request's copy is wiped; the caller's ID and Password keep their values.
  if (!ShowIdPswDialog(R)) {
    WipeString(R.Password);
    return false;
  }
  ID = TrimW(R.Id);
  Password = TrimW(R.Password);
  // Comes after the trimmed copy has been made, since it empties the source.
  WipeString(R.Password);
  return true;
}
