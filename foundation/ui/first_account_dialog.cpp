/*
 * Collects what the user types about a first mail account, checks it and turns it into one
 * parameter text for the account creation. The dialog passes its fields to
 * FirstAccountAnswersValid on each text change; the result drives the OK button and the error
 * line. RunFirstAccountDialog shows the dialog, or lets an installed hook fill it in, hands the
 * text to the command-line service and then counts the accounts. FirstAccountAddParams ignores
 * parse failures, so its answers must have passed the check first. The hook and the accepted flag
 * are process-wide and outlive a dialog.
 */
#include "foundation/ui/first_account_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/neighbour_services.h"
#include "foundation/server_address.h"
#include "foundation/text_utils.h"

namespace {

// A value in double quotes; a double quote inside it goes in apostrophes.
std::u16string Quoted(const std::u16string &V) {
  std::u16string out = u"\"";
  for (char16_t c : V) {
    // Closes the quoted run, adds the quote mark in apostrophes and opens a new run: a"b becomes
    // "a"'"'"b". Apostrophes and semicolons need no such care inside double quotes.
    if (c == u'"')
      out += u"\"'\"'\"";
    else
      out.push_back(c);
  }
  return out + u"\"";
}

// Trimming here means that a field of blanks counts as empty, and that the check and the parameter
// text see the same value.
std::u16string Text(const QLineEdit *E) { return TrimW(E->text().toStdU16String()); }

}  // namespace

bool FirstAccountAnswersValid(const TFirstAccountAnswers &A, std::u16string *Error) {
  // The first rule broken decides the text; later ones are not looked at.
  auto fail = [Error](const std::u16string &Why) {
    if (Error) *Error = Why;
    return false;
  };
  // Valid answers must leave an empty text, because UpdateButtons shows whatever is in it.
  if (Error) Error->clear();
  const std::size_t at = A.Address.find(u'@');
  // Needs something on both sides of a single @: "ann@" has it at 3 with size 4, so 3 + 1 == 4
  // refuses it.
  if (at == std::u16string::npos || at == 0 || at + 1 == A.Address.size() ||
      A.Address.find(u'@', at + 1) != std::u16string::npos || A.Address.size() > 254)
    return fail(u"E-mail address: write it as name@domain.");
  // The first comparison covers control characters as well as the blank.
  for (char16_t c : A.Address)
    if (c <= u' ' || c == u'"' || c == u'<' || c == u'>' || c == u';' || c == u',')
      return fail(u"E-mail address: blanks, quotes, <, >, ; and , do not belong in it.");
  if (A.Name.size() > 200) return fail(u"Your name: at most 200 characters.");
  for (char16_t c : A.Name)
    if (c < u' ') return fail(u"Your name: no line breaks or tabs.");
  // Only a scratch target: both parses are for their verdict, and FirstAccountAddParams parses the
  // servers again.
  TServerAddress server;
  std::u16string why;
  if (!ParseServerAddress(A.IncomingServer, server, why)) return fail(u"Incoming server: " + why);
  if (!ParseServerAddress(A.SmtpServer, server, why)) return fail(u"SMTP server: " + why);
  return true;
}

namespace {

// Digits and the minus sign are ASCII, so each char widens to one UTF-16 unit unchanged.
std::u16string Decimal(int N) {
  const std::string s = std::to_string(N);
  return std::u16string(s.begin(), s.end());
}

}  // namespace

std::u16string FirstAccountAddParams(const TFirstAccountAnswers &A) {
  TServerAddress in, out;
  std::u16string error;
  // The results are not looked at, since valid answers have parsed before.
  ParseServerAddress(A.IncomingServer, in, error);
  ParseServerAddress(A.SmtpServer, out, error);
  // The account is named by its address; the receive user is the address too.
  std::u16string p = u"USER=" + Quoted(A.Address) + u";FROMADDR=" + Quoted(A.Address) + u";INUSER=" +
                     Quoted(A.Address) + u";IN=" + Quoted(in.Host) + u";OUT=" + Quoted(out.Host);
  if (!A.Name.empty()) p += u";FROMNAME=" + Quoted(A.Name);
  if (A.Imap) p += u";IMAP";
  // A port of direct TLS goes to the account's TLS port, any other to its
  // plain port, on which STARTTLS is required; only the user's choice lets
  // the account go on without it where the server offers none.
  if (ConnectionModeForPort(in.Port) == cmDirectTls) {
    // The port's parameter name follows the protocol: port 995 with POP3 gives
    // ";TLS;Port_Pop_TLS=995".
    p += u";TLS;" + std::u16string(A.Imap ? u"Port_Imap_TLS=" : u"Port_Pop_TLS=") + Decimal(in.Port);
  } else {
    p += u";STARTTLS";
    if (!A.AllowWithoutTls) p += u";_ReceiveStartTlsRequired=1";
    // A server typed without a port adds no port parameter; port 143 with IMAP adds
    // ";IMAPPORT=143".
    if (in.Port > 0) p += (A.Imap ? u";IMAPPORT=" : u";POPPORT=") + Decimal(in.Port);
  }
  // Decided apart from the incoming server, so one account can use direct TLS one way and STARTTLS
  // the other.
  if (ConnectionModeForPort(out.Port) == cmDirectTls) {
    p += u";SMTPTLS;Port_Smtp_TLS=" + Decimal(out.Port);
  } else {
    p += u";SMTPSTARTTLS";
    if (!A.AllowWithoutTls) p += u";_SendStartTlsRequired=1";
    if (out.Port > 0) p += u";SMTPPORT=" + Decimal(out.Port);
  }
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
  // The order matters: Answers and SetAnswers take index 1 for IMAP.
  fProtocol->addItems({QStringLiteral("POP3"), QStringLiteral("IMAP")});
  fSmtp = new QLineEdit(this);
  form->addRow(QStringLiteral("Your name:"), fName);
  form->addRow(QStringLiteral("E-mail address:"), fAddress);
  form->addRow(QStringLiteral("Incoming server:"), fIncoming);
  form->addRow(QStringLiteral("Protocol:"), fProtocol);
  form->addRow(QStringLiteral("SMTP server:"), fSmtp);
  layout->addLayout(form);
  fWithoutTls = new QCheckBox(
      QStringLiteral("Connect without encryption when a server offers none (passwords and mail can be read on the way)"),
      this);
  fWithoutTls->setObjectName(QStringLiteral("cbWithoutTls"));
  layout->addWidget(fWithoutTls);
  fError = new QLabel(this);
  fError->setObjectName(QStringLiteral("lError"));
  fError->setWordWrap(true);
  layout->addWidget(fError);
  fButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(fButtons);
  // Checks again before closing, so accepting does not rest on the button state alone.
  connect(fButtons, &QDialogButtonBox::accepted, this, [this] {
    if (CanAccept()) accept();
  });
  connect(fButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Only the text fields are watched, because the protocol and the encryption choice play no part
  // in the validity check.
  for (QLineEdit *e : {fName, fAddress, fIncoming, fSmtp})
    connect(e, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  // No textChanged signal has come yet; this call disables OK for the empty fields.
  UpdateButtons();
}

TFirstAccountAnswers TFirstAccountDlg::Answers() const {
  TFirstAccountAnswers a;
  a.Name = Text(fName);
  a.Address = Text(fAddress);
  a.IncomingServer = Text(fIncoming);
  a.SmtpServer = Text(fSmtp);
  a.Imap = fProtocol->currentIndex() == 1;
  a.AllowWithoutTls = fWithoutTls->isChecked();
  return a;
}

// Each text that changes runs UpdateButtons, so the button and error line are current when this
// returns. The protocol and check box can come last, as neither affects them.
void TFirstAccountDlg::SetAnswers(const TFirstAccountAnswers &A) {
  fName->setText(QString::fromStdU16String(A.Name));
  fAddress->setText(QString::fromStdU16String(A.Address));
  fIncoming->setText(QString::fromStdU16String(A.IncomingServer));
  fSmtp->setText(QString::fromStdU16String(A.SmtpServer));
  fProtocol->setCurrentIndex(A.Imap ? 1 : 0);
  fWithoutTls->setChecked(A.AllowWithoutTls);
}

bool TFirstAccountDlg::CanAccept() const { return FirstAccountAnswersValid(Answers()); }

QString TFirstAccountDlg::ErrorText() const { return fError->text(); }

void TFirstAccountDlg::UpdateButtons() {
  std::u16string error;
  const TFirstAccountAnswers a = Answers();
  const bool ok = FirstAccountAnswersValid(a, &error);
  fButtons->button(QDialogButtonBox::Ok)->setEnabled(ok);
  // Empty fields are not yet wrong: the line speaks up once something is typed.
  const bool started = !a.Address.empty() || !a.IncomingServer.empty() || !a.SmtpServer.empty();
  // A name alone does not count as started: OK is then disabled with no text to say why.
  fError->setText(started ? QString::fromStdU16String(error) : QString());
}

// An empty hook leaves the answering to the user. The local static is built on first use, so
// initialisers in other units can reach it too.
std::function<bool(TFirstAccountDlg &Dialog)> &FirstAccountDialogAnswerHook() {
  static std::function<bool(TFirstAccountDlg &)> hook;
  return hook;
}

namespace {
bool gAccepted = false;
}  // namespace

bool FirstAccountDialogWasAccepted() { return gAccepted; }

bool RunFirstAccountDialog() {
  // Reset first, so that a cancelled run does not report the acceptance of an earlier one.
  gAccepted = false;
  TFirstAccountDlg dialog;
  if (auto &hook = FirstAccountDialogAnswerHook()) {
    // The timer fires only once exec() runs its event loop, so the hook meets a dialog that is
    // already up. The captured hook reference names the static object, not a local copy.
    QTimer::singleShot(0, &dialog, [&dialog, &hook] {
      // accept() called directly passes by the OK handler, so the check is made here too.
      if (hook(dialog) && dialog.CanAccept())
        dialog.accept();
      else
        dialog.reject();
    });
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  // Set before the account is made, so a caller can tell a failed creation from a cancelled dialog
  // when this returns false.
  gAccepted = true;
  CmdLineServices().AddUserTask(FirstAccountAddParams(dialog.Answers()));
  // Success is read from the number of accounts, not from the task itself.
  return ModelServices().AccountCount() > 0;
}
