#include "foundation/ui/first_account_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/neighbour_services.h"
#include "foundation/text_utils.h"

namespace {

bool IsHostChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
}

bool ValidHost(const std::u16string &H) {
  if (H.empty() || H.size() > 253) return false;
  const std::size_t colon = H.find(u':');
  const std::u16string host = H.substr(0, colon);
  if (host.empty() || host.front() == u'.' || host.front() == u'-') return false;
  for (char16_t c : host)
    if (!IsHostChar(c)) return false;
  if (colon == std::u16string::npos) return true;
  const std::u16string port = H.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  for (char16_t c : port)
    if (c < u'0' || c > u'9') return false;
  const int n = std::stoi(std::string(port.begin(), port.end()));
  return n > 0 && n < 65536;
}

// A value in double quotes; a double quote inside it goes in apostrophes.
std::u16string Quoted(const std::u16string &V) {
  std::u16string out = u"\"";
  for (char16_t c : V) {
    if (c == u'"')
      out += u"\"'\"'\"";
    else
      out.push_back(c);
  }
  return out + u"\"";
}

std::u16string Text(const QLineEdit *E) { return TrimW(E->text().toStdU16String()); }

}  // namespace

bool FirstAccountAnswersValid(const TFirstAccountAnswers &A) {
  const std::size_t at = A.Address.find(u'@');
  if (at == std::u16string::npos || at == 0 || at + 1 == A.Address.size() ||
      A.Address.find(u'@', at + 1) != std::u16string::npos || A.Address.size() > 254)
    return false;
  for (char16_t c : A.Address)
    if (c <= u' ' || c == u'"' || c == u'<' || c == u'>' || c == u';' || c == u',') return false;
  if (A.Name.size() > 200) return false;
  for (char16_t c : A.Name)
    if (c < u' ') return false;
  return ValidHost(A.IncomingServer) && ValidHost(A.SmtpServer);
}

std::u16string FirstAccountAddParams(const TFirstAccountAnswers &A) {
  // The account is named by its address; the receive user is the address too.
  std::u16string p = u"USER=" + Quoted(A.Address) + u";FROMADDR=" + Quoted(A.Address) + u";INUSER=" +
                     Quoted(A.Address) + u";IN=" + Quoted(A.IncomingServer) + u";OUT=" + Quoted(A.SmtpServer);
  if (!A.Name.empty()) p += u";FROMNAME=" + Quoted(A.Name);
  if (A.Imap) p += u";IMAP";
  return p;
}

TFirstAccountDlg::TFirstAccountDlg(QWidget *Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Create your first account"));
  setObjectName(QStringLiteral("TFirstAccountDlg"));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(
      new QLabel(QStringLiteral("Enter your name, your e-mail address and the servers of your mail provider."), this));
  auto *form = new QFormLayout();
  fName = new QLineEdit(this);
  fAddress = new QLineEdit(this);
  fIncoming = new QLineEdit(this);
  fProtocol = new QComboBox(this);
  fProtocol->addItems({QStringLiteral("POP3"), QStringLiteral("IMAP")});
  fSmtp = new QLineEdit(this);
  form->addRow(QStringLiteral("Your name:"), fName);
  form->addRow(QStringLiteral("E-mail address:"), fAddress);
  form->addRow(QStringLiteral("Incoming server:"), fIncoming);
  form->addRow(QStringLiteral("Protocol:"), fProtocol);
  form->addRow(QStringLiteral("SMTP server:"), fSmtp);
  layout->addLayout(form);
  fButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(fButtons);
  connect(fButtons, &QDialogButtonBox::accepted, this, [this] {
    if (CanAccept()) accept();
  });
  connect(fButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  for (QLineEdit *e : {fName, fAddress, fIncoming, fSmtp})
    connect(e, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  UpdateButtons();
}

TFirstAccountAnswers TFirstAccountDlg::Answers() const {
  TFirstAccountAnswers a;
  a.Name = Text(fName);
  a.Address = Text(fAddress);
  a.IncomingServer = Text(fIncoming);
  a.SmtpServer = Text(fSmtp);
  a.Imap = fProtocol->currentIndex() == 1;
  return a;
}

void TFirstAccountDlg::SetAnswers(const TFirstAccountAnswers &A) {
  fName->setText(QString::fromStdU16String(A.Name));
  fAddress->setText(QString::fromStdU16String(A.Address));
  fIncoming->setText(QString::fromStdU16String(A.IncomingServer));
  fSmtp->setText(QString::fromStdU16String(A.SmtpServer));
  fProtocol->setCurrentIndex(A.Imap ? 1 : 0);
}

bool TFirstAccountDlg::CanAccept() const { return FirstAccountAnswersValid(Answers()); }

void TFirstAccountDlg::UpdateButtons() { fButtons->button(QDialogButtonBox::Ok)->setEnabled(CanAccept()); }

std::function<bool(TFirstAccountDlg &Dialog)> &FirstAccountDialogAnswerHook() {
  static std::function<bool(TFirstAccountDlg &)> hook;
  return hook;
}

bool RunFirstAccountDialog() {
  TFirstAccountDlg dialog;
  if (auto &hook = FirstAccountDialogAnswerHook()) {
    QTimer::singleShot(0, &dialog, [&dialog, &hook] {
      if (hook(dialog) && dialog.CanAccept())
        dialog.accept();
      else
        dialog.reject();
    });
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  CmdLineServices().AddUserTask(FirstAccountAddParams(dialog.Answers()));
  return ModelServices().AccountCount() > 0;
}
