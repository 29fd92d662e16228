#include "security/ui/pgp_passphrase_form.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <memory>

#include "foundation/charsets.h"

namespace {
QString Q(const std::string &S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }
}  // namespace

TPgpPassPhraseForm::TPgpPassPhraseForm(QWidget *Owner, const TPgpPassPhraseRequest &R) : TBasicForm(Owner) {
  setWindowTitle(Q(R.Caption));
  auto *top = new QVBoxLayout(this);
  lText = new QLabel(Q(R.Text), this);
  lText->setWordWrap(true);
  top->addWidget(lText);
  lNames = new QLabel(Q(R.NamesCaption), this);
  lbNames = new QListWidget(this);
  for (const std::string &n : R.Names) lbNames->addItem(Q(n));
  top->addWidget(lNames);
  top->addWidget(lbNames);
  lNames->setVisible(!R.Names.empty());
  lbNames->setVisible(!R.Names.empty());
  ePass = new QLineEdit(this);
  ePass->setEchoMode(QLineEdit::Password);
  ePass->setMaxLength(R.MaxLength > 0 ? R.MaxLength : 255);
  ePass->setVisible(R.Input);
  top->addWidget(ePass);
  auto *row = new QHBoxLayout;
  row->addStretch();
  bOK = new QPushButton(QStringLiteral("OK"), this);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bOK->setDefault(true);
  bCancel->setVisible(R.Input);
  row->addWidget(bOK);
  row->addWidget(bCancel);
  top->addLayout(row);
  connect(bOK, &QPushButton::clicked, this, &TPgpPassPhraseForm::accept);
  connect(bCancel, &QPushButton::clicked, this, &TPgpPassPhraseForm::reject);
}

std::string TPgpPassPhraseForm::TakePassPhrase() {
  QString text = ePass->text();
  std::u16string wide = text.toStdU16String();
  std::string out = UnicodeToCodePage(wide, LegacyAnsiCodePage());
  std::fill(wide.begin(), wide.end(), u'\0');
  text.fill(QChar(u'\0'));
  ePass->clear();
  return out;
}

bool PgpPassPhraseDialog(const TPgpPassPhraseRequest &Request, std::string &PassPhrase) {
  std::unique_ptr<TPgpPassPhraseForm> f(TBasicForm::CreateForm<TPgpPassPhraseForm>(nullptr, Request));
  const bool ok = f->exec() == QDialog::Accepted;
  if (Request.Input) {
    std::string typed = f->TakePassPhrase();
    if (ok) PassPhrase.swap(typed);
    std::fill(typed.begin(), typed.end(), '\0');
  }
  return ok;
}
