/*
 * Runs the wizard that makes a mail account. Next and Back choose the page from the current one,
 * the protocol type and fSetupMode, and CreateAccount gathers the fields at the end. Presets,
 * network probes and an existing account folder write into the same server fields as the user;
 * fCanChangeCT counts nested writes by the program, during which the edit handlers leave
 * ePopModified and eSmtpModified alone. Connection tests run on in-memory accounts that the window
 * keeps until it closes. The last lines register the wizard with the services that open it.
 */
#include "dialogs/ui/new_account_creator.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>
#include <set>

#include "config/store_files.h"
#include "dialogs/account_transport.h"
#include "foundation/app_hooker.h"
#include "foundation/files_paths.h"
#include "foundation/log_events.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/text_format.h"
#include "foundation/startup_login.h"
#include "foundation/text_utils.h"
#include "foundation/ui/first_account_dialog.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/accounts_list.h"
#include "model/model_services.h"
#include "model/smtp_servers.h"
#include "msgformat/imap_utf7.h"
#include "net/pop3/pop3_session.h"
#include "net/smtp/smtp_session.h"
#include "net/tasks/base_cc_mail_task.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U(const QString &S) { return S.toStdU16String(); }
std::u16string Trimmed(const QString &S) { return TrimW(U(S)); }
std::u16string Trimmed(const QComboBox *C) { return Trimmed(C->currentText()); }
std::u16string Trimmed(const QLineEdit *E) { return Trimmed(E->text()); }

// Gives 0 for text that is empty, not a number or outside 1 to 65535, so "70000" and "0" both
// become 0. The connection tests take 0 as a request for the usual port.
int PortNumber(const QLineEdit *E) {
  bool ok = false;
  const int n = E->text().trimmed().toInt(&ok);
  return ok && n > 0 && n <= 65535 ? n : 0;
}

QComboBox *EditableCombo(const char *Name, QWidget *Parent) {
  auto *c = new QComboBox(Parent);
  c->setObjectName(QLatin1String(Name));
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  return c;
}

QLineEdit *Edit(const char *Name, QWidget *Parent, bool Masked = false) {
  auto *e = new QLineEdit(Parent);
  e->setObjectName(QLatin1String(Name));
  if (Masked) e->setEchoMode(QLineEdit::Password);
  return e;
}

// The row index is the connection type itself: 0 plain, 1 STARTTLS, 2 dedicated TLS port. It is
// stored in the account as it is and compared with 1 and 2 elsewhere, so the rows must keep this
// order.
QComboBox *ConnectionTypes(const char *Name, QWidget *Parent) {
  auto *c = new QComboBox(Parent);
  c->setObjectName(QLatin1String(Name));
  c->addItems({QStringLiteral("Regular (non-secure)"), QStringLiteral("Secure to regular port (STARTTLS)"),
               QStringLiteral("Secure to dedicated port (TLS)")});
  return c;
}

QPushButton *Button(const QString &Caption, const char *Name, QWidget *Parent) {
  auto *b = new QPushButton(Caption, Parent);
  b->setObjectName(QLatin1String(Name));
  // A push button in a dialog is auto-default unless told otherwise and would take Enter while
  // focused. Turning that off leaves Enter to bNext, the dialog's default button.
  b->setAutoDefault(false);
  return b;
}

QLabel *Heading(const QString &Text, QWidget *Parent) {
  auto *l = new QLabel(Text, Parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

void SetPortText(QLineEdit *E, int Port) { E->setText(QString::number(Port)); }

constexpr int kMsgEnterName = 6300, kMsgEnterEmail = 6301, kMsgEnterValidName = 6302, kMsgAccountExists = 6303,
              kMsgDirAlreadyUsed = 6304, kMsgDefaultDir = 6305, kMsgNoAccountFiles = 6306, kMsgAlreadyHome = 6307;

QString Msg(int N, const char16_t *Default) { return Q(GetLngStringDef(N, Default)); }

}  // namespace

// The hook starts empty; RestoreFromHomeFolder then shows the ordinary folder dialog.
std::function<std::u16string(QWidget *, const std::u16string &)> &TNewAccountCreator::ChooseHomeFolderHook() {
  static std::function<std::u16string(QWidget *, const std::u16string &)> hook;
  return hook;
}

std::function<bool(QWidget *Owner)> &TNewAccountCreator::OpenRestorePageHook() {
  static std::function<bool(QWidget *)> hook;
  return hook;
}

// The stages of the IMAP test as the page shows them: the session reports
// from its own thread, the text reaches the page on the window's thread.
class TImapTestReporter : public TTaskUpdater {
public:
  explicit TImapTestReporter(QLabel *Status) : fStatus(Status) {}
  void UpdateStr(TObject *, std::int32_t AIndex, const std::u16string &AValue) override {
    const QString text = ImapTestStageText(AIndex, AValue);
    // A stage without a text of its own leaves the previous stage standing on the label.
    if (text.isEmpty()) return;
    // Widgets may be touched only on the GUI thread, so the text is posted to the label's thread
    // instead of being set here. The call holds a QPointer, not a plain pointer, because it runs
    // later.
    QPointer<QLabel> status = fStatus;
    QMetaObject::invokeMethod(
        status.data(), [status, text] { if (status) status->setText(text); }, Qt::QueuedConnection);
  }

private:
  QPointer<QLabel> fStatus;
};


TNewAccountCreator::TNewAccountCreator(QWidget *Parent, TServerPresetPlaces Places)
    : QDialog(Parent), fPlaces(std::move(Places)) {
  setObjectName(QStringLiteral("TNewAccountCreator"));
  setWindowTitle(QStringLiteral("Create New Account"));
  // BuildPages connects handlers that start fHintTimer, which does not exist yet. This works
  // because eMail and cbType get their first contents before their handlers are connected; a later
  // change to either inside BuildPages would reach the timer too early.
  BuildPages();
  fHintTimer = new QTimer(this);
  fHintTimer->setSingleShot(true);
  connect(fHintTimer, &QTimer::timeout, this, [this] { UpdateOneStepHint(); });
}

TNewAccountCreator::~TNewAccountCreator() {
  // The children go after this body: a field losing the focus then must not
  // reach the handlers of a window already half gone.
  for (QObject *child : findChildren<QObject *>()) {
    child->removeEventFilter(this);
    QObject::disconnect(child, nullptr, this, nullptr);
  }
  // Both targets hold handlers that capture this window, so they are given back before the
  // sessions that report to them are ended.
  if (fTestTarget) DeallocateMessageTarget(fTestTarget);
  if (fSmtpInfo) DeallocateMessageTarget(fSmtpInfo);
  fSmtpThread.reset();
  // The test sessions end before their accounts go.
  for (auto &t : fTestThreads) t->CloseSocketNow();
  fTestThreads.clear();
  for (auto &t : fImapTests) t->Disconnect(mtdHarsh);
  fImapTests.clear();
  // The threads and tasks are gone by now, so nothing reads these accounts any more. Their
  // passwords are emptied here and the accounts themselves go with the members.
  for (auto &u : fTestUsers) TAccountSettings(*u).SetReceivePassword(std::u16string());
}

// Without a server address nothing happens. IMAP goes its own way through a login probe; POP
// starts a TPopThread that reports to fTestTarget, which is made at the first test and shared by
// later ones.
void TNewAccountCreator::TestIncoming() {
  if (Trimmed(ePOP).empty()) return;
  if (rbImap->isChecked()) {
    TestImapServer();
    return;
  }
  if (!fTestTarget)
    fTestTarget = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      if (M.Msg == WM_POP_SESSION_ENDED) IncomingTestEnded();
      if (M.Msg == WM_POP_ASK_PASSWORD) AnswerTestLogin(M);
      return 0;
    });
  auto user = MakeTestAccount();
  TAccountSettings S(*user);
  S.Set_ProtocolType(uptPop);
  const int rece = cbReceConnection->currentIndex();
  // A port the user typed wins; an empty or unusable field falls back to the usual port for POP
  // with the chosen connection type.
  const int port = PortNumber(eMailPort) > 0 ? PortNumber(eMailPort) : UsualPort(pprPop, rece);
  // The account keeps the dedicated TLS port apart from the regular one, so type 2 writes a
  // different setting than types 0 and 1.
  rece == 2 ? S.SetPort_Pop_TLS(port) : S.SetPort_Pop(port);
  lPopStatus->setText(QString());
  auto thread = std::make_unique<TPopThread>(user.get(), fTestTarget, 0, false, true, nullptr, u"");
  thread->Start();
  // Moving the unique_ptr does not move the account, so the plain pointer given to the thread
  // stays valid. The account has to outlive its thread, which is why the destructor clears
  // fTestThreads first.
  fTestUsers.push_back(std::move(user));
  fTestThreads.push_back(std::move(thread));
}

// Turns a stage number and its value into the line shown to the user. An empty result means the
// stage has nothing to show.
QString ImapTestStageText(std::int32_t Index, const std::u16string &Value) {
  const QString v = QString::fromStdU16String(Value);
  switch (Index) {
    case 1100: return QStringLiteral("Connecting to %1").arg(v);
    case 1101: return QStringLiteral("Could not connect to %1").arg(v);
    case 1102: return QStringLiteral("Connected to %1").arg(v);
    case 1103: return QStringLiteral("Logging in...");
    case 1104: return QStringLiteral("Authenticated");
    case 1105: return QStringLiteral("Authentication failed");
    case 1106: return QStringLiteral("Could not start TLS");
    case 1107:
      // The value is a number as text, and its low seven bits give the reason: 134 is 128 + 6, so
      // it gives 6 and "Protocol error". Text that is not a number counts as 0 and shows nothing.
      switch (v.toInt() & 0x7F) {
        case 2: return QStringLiteral("Authentication failed");
        case 4: case 7: case 8: return QStringLiteral("Connection closed by server");
        case 5: case 9: case 10: return QStringLiteral("Connection broken");
        case 6: return QStringLiteral("Protocol error");
        default: return QString();
      }
    default: return QString();
  }
}

void TNewAccountCreator::TestImapServer() {
  // One reporter serves all IMAP tests of this window. The accounts get a plain pointer to it, so
  // the window has to keep it while their tasks run.
  if (!fImapUpdater) fImapUpdater = std::make_unique<TImapTestReporter>(lPopStatus);
  auto user = MakeTestAccount();
  TAccountSettings S(*user);
  S.Set_ProtocolType(uptIMAP);
  const int rece = cbReceConnection->currentIndex();
  const int port = PortNumber(eMailPort) > 0 ? PortNumber(eMailPort) : UsualPort(pprImap, rece);
  rece == 2 ? S.SetPort_Imap_TLS(port) : S.SetPort_Imap(port);
  user->TestUpdater = fImapUpdater.get();
  lPopStatus->setText(QString());
  std::unique_ptr<TMailConnectionCentreTask> task;
  // The probe comes from the account's own protocol handler. Without a handler, task stays null
  // and the status line says so instead of a test running.
  if (user->EnsureProtocolHandler()) task = user->ProtocolHandler()->CreateLoginProbe();
  // The account is stored before the check, so a probe that was made always finds it alive; if
  // there is none, the account just waits for the window to close.
  fTestUsers.push_back(std::move(user));
  if (!task) {
    lPopStatus->setText(Q(FormatW(GetLngString(5737), {std::u16string(u"The IMAP server test")})));
    return;
  }
  fImapTests.push_back(std::move(task));
}

// Each end message takes the oldest started session off the list. The empty check covers a message
// that arrives when no session is left.
void TNewAccountCreator::IncomingTestEnded() {
  if (fTestThreads.empty()) return;
  std::unique_ptr<TPopThread> t = std::move(fTestThreads.front());
  fTestThreads.erase(fTestThreads.begin());
  // The thread sets Connected and Authenticated, so it has to be finished before they are read.
  t->WaitFor();
  // The order decides the text: no connection first, then success, then a refused login.
  // WaitFor(0) looks at the AuthFail event without waiting. A session that connected but neither
  // logged in nor was refused counts as a failed connection.
  const char16_t *text = !t->Connected       ? u"Connect failed"
                         : t->Authenticated  ? u"Test OK!"
                         : t->AuthFail.WaitFor(0) ? u"Login failed"
                                                  : u"Connect failed";
  lPopStatus->setText(Q(text));
}

QString TNewAccountCreator::IncomingTestStatus() const { return lPopStatus->text(); }

// Fills an account from the incoming and the outgoing page together, so both tests can use it. The
// caller still sets the protocol type and, for an incoming test, the port.
std::unique_ptr<TUser> TNewAccountCreator::MakeTestAccount() {
  // The test account lives in memory only: no home folder, no settings
  // file, and its password is never written.
  auto user = std::make_unique<TUser>();
  user->AfterConstruction();
  user->SetName(u"$$TEST$$");
  user->IsTestUser = true;
  TAccountSettings S(*user);
  S.SetReceiveHost(Trimmed(ePOP));
  S.SetReceiveUser(Trimmed(eUser));
  S.SetReceivePassword(U(ePassword2->text()));
  const int rece = cbReceConnection->currentIndex(), send = cbSendConnection->currentIndex();
  S.SetConnRece(rece);
  // Type 1 alone marks STARTTLS as required. Type 2 does not need that mark, as its port speaks
  // TLS from the start.
  S.Set_ReceiveStartTlsRequired(rece == 1);
  S.SetConnSend(send);
  S.Set_SendStartTlsRequired(send == 1);
  S.SetSmtp(Trimmed(eSMTP));
  const int smtpPort = PortNumber(eSmtpPort) > 0 ? PortNumber(eSmtpPort) : UsualPort(pprSmtp, send);
  send == 2 ? S.SetPort_Smtp_TLS(smtpPort) : S.SetPort_Smtp(smtpPort);
  return user;
}

void TNewAccountCreator::TestOutgoing() {
  // A running test blocks a second one, so fSmtpThread never has to be replaced while it is at
  // work.
  if (Trimmed(eSMTP).empty() || OutgoingTestRunning()) return;
  if (!fSmtpInfo)
    fSmtpInfo = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      SmtpTestReport(M);
      return 0;
    });
  fSmtpThread.reset();
  auto user = MakeTestAccount();
  TAccountSettings(*user).Set_SMTPAuth(cbSMTPAuth->isChecked());
  TAccountSettings(*user).Set_ProtocolType(uptPop);
  fLastSmtpStatus.clear();
  lSmtpStatus->setText(QString());
  // Status texts and the done flag are reset before Start, because reports can come as soon as the
  // thread runs and must not be wiped afterwards.
  fSmtpDone = false;
  fSmtpThread = std::make_unique<TSendThread>(user.get(), 0, nullptr, nullptr, fSmtpInfo, std::vector<std::uint32_t>(),
                                              std::vector<std::uint32_t>(), std::vector<std::int32_t>());
  fTestUsers.push_back(std::move(user));
  fSmtpThread->Start();
}

// Keeps two texts: the one on the label now and fLastSmtpStatus, which the finish message puts
// back. After a connect result of 0 the label says "Connected to the server" while "Connection OK"
// is remembered. If no login stage follows, the test ends with "Connection OK"; after a good login
// it ends with "Authenticated OK".
void TNewAccountCreator::SmtpTestReport(TWindowMessage &M) {
  auto show = [this](const QString &T, bool Keep) {
    lSmtpStatus->setText(T);
    if (Keep) fLastSmtpStatus = T;
  };
  switch (M.Msg) {
    case kMsgSmtpStage: {
      // Failures come as negative numbers in LParam, so it is read as a signed value before it is
      // compared with -1 to -5.
      const auto result = static_cast<std::intptr_t>(M.LParam);
      if (M.WParam == kSmtpStageConnect) {
        if (result == -3) show(QStringLiteral("Error: Could not perform negotiation with the server"), true);
        if (result == -1) show(QStringLiteral("Error: Could not connect to the server"), true);
        if (result == 0) {
          show(QStringLiteral("Connected to the server"), false);
          fLastSmtpStatus = QStringLiteral("Connection OK");
        }
      } else if (M.WParam == kSmtpStageAuth) {
        if (result == -5) show(QStringLiteral("Error: No compatible authentication mechanisms found"), true);
        if (result == -4) show(QStringLiteral("Error: Authentication failure"), true);
        if (result == 0) show(QStringLiteral("Authenticated OK"), true);
      }
      break;
    }
    case kMsgSmtpFinished:
      if (!fLastSmtpStatus.isEmpty()) lSmtpStatus->setText(fLastSmtpStatus);
      fSmtpDone = true;
      break;
    case kMsgSmtpError:
      // An error text is shown but not remembered, so at the finish a remembered stage result
      // takes its place.
      if (auto *text = dynamic_cast<TMsgStringW *>(M.Object.get())) lSmtpStatus->setText(Q(text->FN));
      break;
    case WM_POP_ASK_PASSWORD: AnswerTestLogin(M); break;
    default: break;
  }
}

QString TNewAccountCreator::OutgoingTestStatus() const { return lSmtpStatus->text(); }

// Answers a session that asks for other login values. The session gets its reply through the
// shared request and learns of it by the event E, so both the OK and the cancel path have to reach
// SetEvent at the end. A message without a request is ignored.
void TNewAccountCreator::AnswerTestLogin(TWindowMessage &M) {
  auto *request = dynamic_cast<TSharedRequest<TPOPSentString> *>(M.Object.get());
  if (!request || !request->Request) return;
  TPOPSentString &answer = *request->Request;
  // The server refused the page's values: the user may correct them, or
  // cancel, which ends the test session.
  TMailLoginPrompt prompt;
  prompt.Caption = windowTitle().toStdU16String();
  prompt.UserLabel = u"&Username:";
  prompt.ShowCheckBox = false;
  prompt.User = Trimmed(eUser);
  prompt.Password = U(ePassword2->text());
  if (MailTaskPromptHooks().AskLogin(prompt)) {
    answer.S = prompt.Password;
    answer.S2 = prompt.User;
    // Accepted values also go back to the page, so the next test and the finished account use
    // them.
    eUser->setText(Q(prompt.User));
    ePassword2->setText(Q(prompt.Password));
  } else {
    // This marker stands in the password's place and tells the session that the user gave up.
    answer.S = u"\x01\x02" u"CANCEL";
  }
  WipeSecret(prompt.Password);
  answer.E.SetEvent();
}

// Creates the widgets page by page, then connects them. The pages must be added in the order of
// the pg values, because Page() is simply the index in Book. The first contents are set before the
// connections are made, so they do not run the handlers.
void TNewAccountCreator::BuildPages() {
  auto *layout = new QVBoxLayout(this);
  Book = new QStackedWidget(this);
  Book->setObjectName(QStringLiteral("Book"));
  layout->addWidget(Book);

  // Basic
  auto *basic = new QWidget(Book);
  basic->setObjectName(QStringLiteral("tsBasic"));
  auto *bf = new QFormLayout(basic);
  eMail = EditableCombo("eMail", basic);
  lbEMail = new QLabel(QStringLiteral("&Email:"), basic);
  ePassword = Edit("ePassword", basic, true);
  ePassword->setToolTip(QStringLiteral("not required for MAPI"));
  lbPassword = new QLabel(QStringLiteral("&Password:"), basic);
  eFullName = EditableCombo("eFullName", basic);
  lbFullName = new QLabel(QStringLiteral("&Your name:"), basic);
  cbType = new QComboBox(basic);
  cbType->setObjectName(QStringLiteral("cbType"));
  // Next and the handler of cbType choose by row number: 0 looks for a preset, 1 is the manual
  // way, 2 Exchange and 3 MAPI. A new row in between would shift them.
  cbType->addItems({QStringLiteral("Auto"), QStringLiteral("IMAP or POP"), QStringLiteral("Exchange Web Services"),
                    QStringLiteral("MAPI (access Exchange via Outlook)")});
  auto *lbProtocol = new QLabel(QStringLiteral("&Protocol type:"), basic);
  bf->addRow(lbEMail, eMail);
  bf->addRow(lbPassword, ePassword);
  bf->addRow(lbFullName, eFullName);
  bf->addRow(lbProtocol, cbType);
  lbEMail->setBuddy(eMail);
  lbPassword->setBuddy(ePassword);
  lbFullName->setBuddy(eFullName);
  lbProtocol->setBuddy(cbType);
  setTabOrder(eMail, ePassword);
  setTabOrder(ePassword, eFullName);
  setTabOrder(eFullName, cbType);
  Book->addWidget(basic);

  // Incoming
  auto *incoming = new QWidget(Book);
  incoming->setObjectName(QStringLiteral("tsAdvanced"));
  auto *iv = new QVBoxLayout(incoming);
  iv->addWidget(Heading(QStringLiteral("Incoming mail"), incoming));
  auto *group = new QGroupBox(QStringLiteral("To receive my mail, use"), incoming);
  group->setObjectName(QStringLiteral("cbProtocol"));
  auto *gv = new QVBoxLayout(group);
  rbImap = new QRadioButton(QStringLiteral("IMAP - Internet Mail Access Protocol v4"), group);
  rbImap->setObjectName(QStringLiteral("rbImap"));
  rbPop = new QRadioButton(QStringLiteral("POP  -  Post Office Protocol v3"), group);
  rbPop->setObjectName(QStringLiteral("rbPop"));
  rbPop->setChecked(true);
  gv->addWidget(rbImap);
  gv->addWidget(rbPop);
  iv->addWidget(group);
  auto *inf = new QFormLayout();
  ePOP = EditableCombo("ePOP", incoming);
  inf->addRow(QStringLiteral("&Server address:"), ePOP);
  auto *portRow = new QHBoxLayout();
  eMailPort = Edit("eMailPort", incoming);
  // This is the plain POP port and belongs to the checked rbPop above; later changes of protocol
  // or connection type go through ConnectionChanged.
  eMailPort->setText(QStringLiteral("110"));
  bDefMailPort = Button(QStringLiteral("Default"), "bDefMailPort", incoming);
  portRow->addWidget(eMailPort);
  portRow->addWidget(bDefMailPort);
  auto *lbIncomingPort = new QLabel(QStringLiteral("Po&rt:"), incoming);
  lbIncomingPort->setBuddy(eMailPort);
  inf->addRow(lbIncomingPort, portRow);
  cbReceConnection = ConnectionTypes("cbReceConnection", incoming);
  inf->addRow(QStringLiteral("&Connection type:"), cbReceConnection);
  eUser = Edit("eUser", incoming);
  lbUser = new QLabel(QStringLiteral("&User name:"), incoming);
  lbUser->setBuddy(eUser);
  inf->addRow(lbUser, eUser);
  ePassword2 = Edit("ePassword2", incoming, true);
  inf->addRow(QStringLiteral("&Password:"), ePassword2);
  iv->addLayout(inf);
  auto *testRow = new QHBoxLayout();
  bTestIncoming = Button(QStringLiteral("Test now!"), "bTestIncoming", incoming);
  lPopStatus = new QLabel(incoming);
  lPopStatus->setObjectName(QStringLiteral("lPopStatus"));
  testRow->addWidget(bTestIncoming);
  testRow->addWidget(lPopStatus, 1);
  iv->addLayout(testRow);
  iv->addStretch();
  Book->addWidget(incoming);

  // Outgoing
  auto *outgoing = new QWidget(Book);
  outgoing->setObjectName(QStringLiteral("tsSMTP"));
  auto *ov = new QVBoxLayout(outgoing);
  ov->addWidget(Heading(QStringLiteral("Outgoing mail"), outgoing));
  auto *of = new QFormLayout();
  eSMTP = EditableCombo("eSMTP", outgoing);
  of->addRow(QStringLiteral("Outgoing (&SMTP) server address:"), eSMTP);
  auto *smtpRow = new QHBoxLayout();
  eSmtpPort = Edit("eSmtpPort", outgoing);
  eSmtpPort->setText(QStringLiteral("25"));
  bDefSMTPport = Button(QStringLiteral("Default"), "bDefSMTPport", outgoing);
  smtpRow->addWidget(eSmtpPort);
  smtpRow->addWidget(bDefSMTPport);
  of->addRow(QStringLiteral("Port:"), smtpRow);
  cbSendConnection = ConnectionTypes("cbSendConnection", outgoing);
  of->addRow(QStringLiteral("Connection type:"), cbSendConnection);
  ov->addLayout(of);
  cbSMTPAuth = new QCheckBox(QStringLiteral("My SMTP server requires authentication for sending mail"), outgoing);
  cbSMTPAuth->setObjectName(QStringLiteral("cbSMTPAuth"));
  cbSMTPAuth->setChecked(true);
  ov->addWidget(cbSMTPAuth);
  auto *smtpTestRow = new QHBoxLayout();
  bTestSMTP = Button(QStringLiteral("Test now!"), "bTestSMTP", outgoing);
  lSmtpStatus = new QLabel(outgoing);
  lSmtpStatus->setObjectName(QStringLiteral("lSmtpStatus"));
  smtpTestRow->addWidget(bTestSMTP);
  smtpTestRow->addWidget(lSmtpStatus, 1);
  ov->addLayout(smtpTestRow);
  ov->addStretch();
  Book->addWidget(outgoing);

  // Exchange server
  auto *ews = new QWidget(Book);
  ews->setObjectName(QStringLiteral("tsEWS"));
  auto *ev = new QVBoxLayout(ews);
  ev->addWidget(Heading(QStringLiteral("Exchange Server Connection"), ews));
  auto *ef = new QFormLayout();
  eEWSEndpoint = EditableCombo("eEWSEndpoint", ews);
  eEWSEndpoint->setToolTip(QStringLiteral("https://<server>/ews/exchange.asmx"));
  lbEWSEndpoint = new QLabel(QStringLiteral("Exchange Server &Endpoint:"), ews);
  lbEWSEndpoint->setBuddy(eEWSEndpoint);
  ef->addRow(lbEWSEndpoint, eEWSEndpoint);
  eEWSUserID = Edit("eEWSUserID", ews);
  eEWSUserID->setToolTip(QStringLiteral("UPN   or   domain\\account   or   account"));
  ef->addRow(QStringLiteral("&Email or User ID:"), eEWSUserID);
  eEWSPassword = Edit("eEWSPassword", ews, true);
  ef->addRow(QStringLiteral("&Password:"), eEWSPassword);
  ev->addLayout(ef);
  cbNoCommonName = new QCheckBox(QStringLiteral("do not check the &common name of the host in certificate"), ews);
  cbNoCommonName->setObjectName(QStringLiteral("DoNotCheckCommonNameHostCertificateCheckBox"));
  cbNoExpiry = new QCheckBox(QStringLiteral("do not check the expiration &date of the host certificate"), ews);
  cbNoExpiry->setObjectName(QStringLiteral("DoNotCheckExpirationHostCertificateCheckBox"));
  cbSkipChecks = new QCheckBox(QStringLiteral("skip &any host certificate checks"), ews);
  cbSkipChecks->setObjectName(QStringLiteral("SkipAnyHostCertificateChecksCheckBox"));
  for (QCheckBox *c : {cbNoCommonName, cbNoExpiry, cbSkipChecks}) ev->addWidget(c);
  auto *ewsTestRow = new QHBoxLayout();
  bTestEws = new QPushButton(QStringLiteral("Test now!"), ews);
  bTestEws->setObjectName(QStringLiteral("bTestEws"));
  // The button stays hidden until EwsSetup finds a preset or a probe for an Exchange server
  // answers.
  bTestEws->hide();
  connect(bTestEws, &QPushButton::clicked, this, [this] { StartEwsSearch(); });
  ServerSearchAnimate = new QLabel(QStringLiteral("Searching..."), ews);
  ServerSearchAnimate->setObjectName(QStringLiteral("ServerSearchAnimate"));
  ServerSearchAnimate->hide();
  ewsTestRow->addWidget(bTestEws);
  ewsTestRow->addWidget(ServerSearchAnimate, 1);
  ev->addLayout(ewsTestRow);
  ev->addStretch();
  Book->addWidget(ews);

  // Account data
  auto *details = new QWidget(Book);
  details->setObjectName(QStringLiteral("tsDetails"));
  auto *dv = new QVBoxLayout(details);
  dv->addWidget(Heading(QStringLiteral("Account Details"), details));
  auto *df = new QFormLayout();
  eName = Edit("eName", details);
  lbName = new QLabel(QStringLiteral("Account's &Name (to be displayed in the folder tree):"), details);
  lbName->setBuddy(eName);
  df->addRow(lbName, eName);
  eFullName2 = EditableCombo("eFullName2", details);
  lbFName2 = new QLabel(QStringLiteral("&Your name:"), details);
  lbFName2->setBuddy(eFullName2);
  df->addRow(lbFName2, eFullName2);
  auto *homeRow = new QHBoxLayout();
  eHomeDir = Edit("eHomeDir", details);
  bBrowseHome = Button(QStringLiteral("Browse"), "bBrowseHome", details);
  homeRow->addWidget(eHomeDir);
  homeRow->addWidget(bBrowseHome);
  lbHomeDir = new QLabel(QStringLiteral("&Home folder:"), details);
  lbHomeDir->setBuddy(eHomeDir);
  df->addRow(lbHomeDir, homeRow);
  dv->addLayout(df);
  dv->addStretch();
  Book->addWidget(details);

  // MAPI
  auto *mapi = new QWidget(Book);
  mapi->setObjectName(QStringLiteral("tsMAPI"));
  auto *mv = new QVBoxLayout(mapi);
  mv->addWidget(Heading(QStringLiteral("MAPI access settings"), mapi));
  rbSpecificSettings = new QRadioButton(QStringLiteral("Use specific settings"), mapi);
  rbSpecificSettings->setObjectName(QStringLiteral("rbSpecificSettings"));
  rbSpecificSettings->setChecked(true);
  mv->addWidget(rbSpecificSettings);
  auto *mf = new QFormLayout();
  eExchangeComputer = Edit("eExchangeComputer", mapi);
  mf->addRow(QStringLiteral("&Exchange server"), eExchangeComputer);
  eExchangeUser = Edit("eExchangeUser", mapi);
  mf->addRow(QStringLiteral("&Mailbox name"), eExchangeUser);
  mv->addLayout(mf);
  rbExistingProfile = new QRadioButton(QStringLiteral("Use existing profile"), mapi);
  rbExistingProfile->setObjectName(QStringLiteral("rbExistingProfile"));
  mv->addWidget(rbExistingProfile);
  cbExistingProfile = new QComboBox(mapi);
  cbExistingProfile->setObjectName(QStringLiteral("cbExistingProfile"));
  // The profile list starts disabled because specific settings are checked; the toggle handler of
  // rbSpecificSettings swaps the two groups.
  cbExistingProfile->setEnabled(false);
  mv->addWidget(cbExistingProfile);
  mv->addStretch();
  Book->addWidget(mapi);

  // Below the pages
  auto *buttons = new QHBoxLayout();
  bRestoreFrom = new QToolButton(this);
  bRestoreFrom->setObjectName(QStringLiteral("bRestoreFrom"));
  bRestoreFrom->setText(QStringLiteral("Restore from..."));
  bRestoreFrom->setPopupMode(QToolButton::InstantPopup);
  auto *menu = new QMenu(bRestoreFrom);
  menu->setObjectName(QStringLiteral("pmRestoreFrom"));
  QAction *archive = menu->addAction(QStringLiteral("&Backup archive"));
  archive->setObjectName(QStringLiteral("Backuparchive1"));
  connect(archive, &QAction::triggered, this, [this] { RestoreFromBackup(); });
  QAction *home = menu->addAction(QStringLiteral("&Home folder"));
  home->setObjectName(QStringLiteral("Homefolder1"));
  connect(home, &QAction::triggered, this, [this] { RestoreFromHomeFolder(); });
  bRestoreFrom->setMenu(menu);
  buttons->addWidget(bRestoreFrom);
  buttons->addStretch();
  bBack = Button(QStringLiteral("<  &Back"), "bBack", this);
  bNext = Button(Q(GetLngStringDef(301, u"&Next   >")), "bNext", this);
  bNext->setDefault(true);
  bCancel = Button(QStringLiteral("Cancel"), "bCancel", this);
  buttons->addWidget(bBack);
  buttons->addWidget(bNext);
  buttons->addWidget(bCancel);
  layout->addLayout(buttons);

  // Behaviour
  auto digits = [this](QLineEdit *E) {
    // The pattern limits the field to five digits, which still lets "99999" through; PortNumber
    // turns such a value into 0.
    E->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), E));
  };
  digits(eMailPort);
  digits(eSmtpPort);
  connect(bNext, &QPushButton::clicked, this, [this] { Next(); });
  connect(bTestIncoming, &QPushButton::clicked, this, [this] { TestIncoming(); });
  connect(bTestSMTP, &QPushButton::clicked, this, [this] { TestOutgoing(); });
  connect(bBack, &QPushButton::clicked, this, [this] { Back(); });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(cbReceConnection, &QComboBox::currentIndexChanged, this, [this] { ConnectionChanged(cbReceConnection); });
  connect(cbSendConnection, &QComboBox::currentIndexChanged, this, [this] { ConnectionChanged(cbSendConnection); });
  // Switching the protocol toggles both buttons, one off and one on. Reacting to the one that goes
  // on gives a single ConnectionChanged for each switch.
  connect(rbImap, &QRadioButton::toggled, this, [this](bool On) {
    if (On) ConnectionChanged(rbImap);
  });
  connect(rbPop, &QRadioButton::toggled, this, [this](bool On) {
    if (On) ConnectionChanged(rbPop);
  });
  connect(bDefMailPort, &QPushButton::clicked, this,
          [this] { SetPortText(eMailPort, UsualPort(IncomingRow(), cbReceConnection->currentIndex())); });
  connect(bDefSMTPport, &QPushButton::clicked, this,
          [this] { SetPortText(eSmtpPort, UsualPort(pprSmtp, cbSendConnection->currentIndex())); });
  connect(eMail, &QComboBox::editTextChanged, this, [this](const QString &T) { AddressEdited(T); });
  connect(eFullName, &QComboBox::editTextChanged, this, [this] { ClearFieldWarning(lbFullName); });
  connect(eFullName2, &QComboBox::editTextChanged, this, [this] { ClearFieldWarning(lbFName2); });
  connect(cbType, &QComboBox::currentIndexChanged, this, [this](int I) {
    const bool mapiType = I == 3;
    ePassword->setVisible(!mapiType);
    lbPassword->setVisible(!mapiType);
    // Starting a single-shot timer again restarts it, so several quick changes end in one update
    // of the hint.
    fHintTimer->start(100);
  });
  connect(ePOP, &QComboBox::editTextChanged, this, [this] {
    // A change while the counter is 0 is taken as the user's own. Code that fills the field either
    // raises the counter or resets the flag afterwards.
    if (!fCanChangeCT) ePopModified = true;
  });
  connect(eSMTP, &QComboBox::editTextChanged, this, [this] {
    if (!fCanChangeCT) eSmtpModified = true;
  });
  auto completeUser = [this](QLineEdit *E) {
    // textEdited comes from typing and not from setText, so writing the completed name below does
    // not call this handler again.
    connect(E, &QLineEdit::textEdited, this, [this, E](const QString &T) {
      // Completion is offered with the caret at the end, since text typed in the middle has no
      // tail to add.
      if (E->cursorPosition() != T.size()) return;
      if (auto full = CompleteUserName(U(T), Trimmed(eMail))) {
        E->setText(Q(*full));
        E->setSelection(static_cast<int>(T.size()), static_cast<int>(full->size() - T.size()));
      }
    });
  };
  completeUser(eUser);
  completeUser(eEWSUserID);
  // Skipping the checks altogether covers the two finer choices, so they are greyed while it is
  // on; their own check marks stay as they are.
  connect(cbSkipChecks, &QCheckBox::toggled, this, [this](bool On) {
    cbNoCommonName->setEnabled(!On);
    cbNoExpiry->setEnabled(!On);
  });
  connect(rbSpecificSettings, &QRadioButton::toggled, this, [this](bool On) {
    eExchangeComputer->setEnabled(On);
    eExchangeUser->setEnabled(On);
    cbExistingProfile->setEnabled(!On);
  });
  connect(eName, &QLineEdit::textEdited, this, [this](const QString &T) {
    // Only characters a file name may hold.
    QString kept;
    for (QChar c : T)
      if (c == QLatin1Char(' ') || IsFileNameChar(c.unicode())) kept += c;
    // The text is written back just when a character was dropped, because setText moves the caret
    // to the end.
    if (kept != T) eName->setText(kept);
    if (!LookupUserByName(Trimmed(kept))) ClearFieldWarning(lbName);
  });
  connect(eName, &QLineEdit::editingFinished, this, [this] {
    const std::u16string name = Trimmed(eName);
    // An empty name gives no warning here, so the user can pass through the field; CreateAccount
    // deals with it. The warnings below leave the focus alone, as the user is already moving on.
    if (name.empty()) return;
    if (!IsValidFileName(name, 0)) {
      ShowFieldWarning(lbName, Msg(kMsgEnterValidName, u"Please enter valid name:"), nullptr);
    } else if (LookupUserByName(name)) {
      ShowFieldWarning(lbName, Msg(kMsgAccountExists, u"There is an account with this name"), nullptr);
    }
  });
  connect(bBrowseHome, &QPushButton::clicked, this, [this] {
    std::u16string start = fTrueHomeDir;
    if (start.empty()) {
      start = AppendPathW(NewAccountWorkDir(), Trimmed(eName));
      // The dialog opens at the folder chosen before, else at the account's default folder if that
      // exists, else at the folder for new accounts.
      if (CheckDirectory(start) != 1) start = NewAccountWorkDir();
    }
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Home folder"), Q(start));
    if (chosen.isEmpty()) return;
    fTrueHomeDir = U(chosen);
    // The flag is dropped together with the grey palette; if it stayed set, the next focus or
    // leave would treat the chosen path as the placeholder.
    fHomeShowsDefault = false;
    eHomeDir->setPalette(QPalette());
    eHomeDir->setText(chosen);
    ClearFieldWarning(lbHomeDir);
    LoadAccountFromFolder(fTrueHomeDir);
  });
  // Keys typed in an editable combo box go to its inner line edit, so the filter sits there and
  // not on the combo box.
  eMail->lineEdit()->installEventFilter(this);
  eFullName->lineEdit()->installEventFilter(this);
  eHomeDir->installEventFilter(this);
  ShowHomeDefault();
  ShowPage(pgBasic);
}

void TNewAccountCreator::showEvent(QShowEvent *E) {
  QDialog::showEvent(E);
  if (fDomains.empty()) fDomains = CollectDomains(fPlaces);
  // The names are collected while the list is empty, so showing the window again adds no
  // duplicates.
  if (eFullName->count() == 0) {
    std::set<std::u16string> names;
    // The lock is held for the whole walk, since the accounts read here belong to the shared list.
    std::lock_guard<TPellamCriticalSection> guard(UsersListLock());
    for (TObject *o : UsersList()) {
      auto *u = dynamic_cast<TUser *>(o);
      if (!u || u->IsLocked()) continue;
      TAccountSettings S(*u);
      // Sender and reply names go through one set, so a name used by several accounts or in both
      // places is offered once.
      for (const std::u16string &n : {S.GetFromName(), S.GetReplyName()})
        if (!TrimW(n).empty() && names.insert(n).second) eFullName->addItem(Q(n));
    }
    // The first item added to an empty editable combo box becomes its text; clearing it keeps
    // another account's name from being taken over unnoticed.
    eFullName->setEditText(QString());
  }
  eFullName->setFocus();
}

bool TNewAccountCreator::eventFilter(QObject *Watched, QEvent *E) {
  if (E->type() == QEvent::KeyPress && (Watched == eMail->lineEdit() || Watched == eFullName->lineEdit())) {
    auto *k = static_cast<QKeyEvent *>(E);
    auto *edit = static_cast<QLineEdit *>(Watched);
    // With a selection the key is left to the line edit, which removes the selected text itself.
    if (k->key() == Qt::Key_Backspace && k->modifiers() == Qt::ControlModifier && !edit->hasSelectedText()) {
      std::u16string text = U(edit->text());
      int caret = edit->cursorPosition();
      DeleteWordBeforeCaret(text, caret);
      edit->setText(Q(text));
      edit->setCursorPosition(caret);
      // Returning true stops the event here; the line edit would otherwise act on the same key a
      // second time.
      return true;
    }
  }
  if (Watched == eHomeDir) {
    // The placeholder is real text in the field, so on focus it gives way to the true path, which
    // is empty for the default folder. The event is still passed on, as the line edit needs it for
    // its caret.
    if (E->type() == QEvent::FocusIn && fHomeShowsDefault) {
      fHomeShowsDefault = false;
      eHomeDir->setPalette(QPalette());
      eHomeDir->setText(Q(fTrueHomeDir));
    } else if (E->type() == QEvent::FocusOut) {
      HomeDirLeft();
    }
  }
  return QDialog::eventFilter(Watched, E);
}

// Shows the default-folder text in a colour 60% of the way from the text colour to the background.
// Black on white gives 0.6 * 1 + 0.4 * 0 = 0.6 for each channel, a mid grey.
void TNewAccountCreator::ShowHomeDefault() {
  fHomeShowsDefault = true;
  QPalette p = eHomeDir->palette();
  const QColor window = p.color(QPalette::Base), text = p.color(QPalette::Text);
  const double f = 0.6;
  p.setColor(QPalette::Text, QColor::fromRgbF(window.redF() * f + text.redF() * (1 - f),
                                              window.greenF() * f + text.greenF() * (1 - f),
                                              window.blueF() * f + text.blueF() * (1 - f)));
  eHomeDir->setPalette(p);
  eHomeDir->setText(Msg(kMsgDefaultDir, u"< Default >"));
}

void TNewAccountCreator::HomeDirLeft() {
  // While the placeholder is shown the field holds no path, and reading it below would take the
  // placeholder for a folder name.
  if (fHomeShowsDefault) return;
  const std::u16string before = fTrueHomeDir;
  fTrueHomeDir = Trimmed(eHomeDir);
  ClearFieldWarning(lbHomeDir);
  if (fTrueHomeDir.empty()) ShowHomeDefault();
  // Leaving the field without a change must not load the folder again, as that would overwrite
  // what the user has typed on the other pages since.
  if (fTrueHomeDir == before) return;
  // An emptied field stands for the default folder named after the account.
  LoadAccountFromFolder(fTrueHomeDir.empty() ? AppendPathW(NewAccountWorkDir(), Trimmed(eName)) : fTrueHomeDir);
}

void TNewAccountCreator::LoadAccountFromFolder(const std::u16string &Folder) {
  if (Folder == fLastLoadDir) return;
  // The folder is remembered before the lookup, so one without an account is not searched again on
  // the next call either.
  fLastLoadDir = Folder;
  std::unique_ptr<TUser> found = AccountInFolder(Folder);
  if (!found) return;
  TAccountSettings S(*found);
  const std::u16string from = S.GetFromAddr(), name = S.GetFromName();
  eMail->setEditText(Q(!from.empty() ? from : S.GetReplyAddr()));
  eFullName->setEditText(Q(!name.empty() ? name : S.GetReplyName()));
  // Unlike the other fields, a name that was already entered is kept.
  if (Trimmed(eName).empty()) eName->setText(Q(found->Name()));
  // The protocol and the connection type first: choosing them writes their usual port.
  const bool imap = found->ProtocolType() == uptIMAP;
  rbImap->setChecked(imap);
  rbPop->setChecked(!imap);
  // The protocol belongs to the account found in the folder, so the choice is locked once that
  // account is loaded.
  rbImap->setEnabled(false);
  rbPop->setEnabled(false);
  // A stored value outside the three rows is brought to the nearest one, so 7 becomes 2 and -1
  // becomes 0.
  cbReceConnection->setCurrentIndex(std::clamp(S.GetConnRece(), 0, 2));
  eMailPort->setText(QString::number(ReceiveAbstrPort(*found)));
  ePOP->setEditText(Q(S.GetReceiveHost()));
  eUser->setText(Q(S.GetReceiveUser()));
  std::u16string password = S.GetReceivePassword();
  ePassword->setText(Q(password));
  WipeSecret(password);
  eSMTP->setEditText(Q(S.GetSmtp()));
  eSmtpPort->setText(QString::number(SmtpAbstrPort(*found)));
  cbSendConnection->setCurrentIndex(std::clamp(S.GetConnSend(), 0, 2));
  cbSMTPAuth->setChecked(S.Get_SMTPAuth());
  // The folder's own servers replace the preset and whatever was typed.
  fMailServerInfo.reset();
  ePopModified = eSmtpModified = false;
  // The account found was needed just to fill the fields; its password is emptied before it is
  // destroyed at the end of this method.
  TAccountSettings(*found).SetReceivePassword(std::u16string());
}

void TNewAccountCreator::AddressEdited(const QString &Text) {
  ClearFieldWarning(lbEMail);
  QLineEdit *edit = eMail->lineEdit();
  // Whether the caret stands at the end is passed on to AddressCompletions, so typing at the end
  // can be told from editing in the middle.
  const bool atEnd = edit->cursorPosition() == Text.size() && !edit->hasSelectedText();
  if (auto list = AddressCompletions(U(Text), atEnd, fLastCheckUser, fDomains)) {
    // Clearing and refilling the list changes the edit text several times. Without the blocker
    // each change would call this method again; text and caret are put back by hand afterwards.
    const QSignalBlocker block(eMail);
    eMail->clear();
    for (const std::u16string &s : *list) eMail->addItem(Q(s));
    eMail->setEditText(Text);
    eMail->lineEdit()->setCursorPosition(static_cast<int>(Text.size()));
  }
  // Each keystroke restarts the half second, so the preset lookup runs when the typing pauses.
  fHintTimer->start(500);
}

int TNewAccountCreator::IncomingRow() const { return rbImap->isChecked() ? pprImap : pprPop; }

int TNewAccountCreator::Page() const { return Book->currentIndex(); }

void TNewAccountCreator::ShowPage(int Page) {
  Book->setCurrentIndex(Page);
  bRestoreFrom->setVisible(Page == pgBasic);
  bBack->setVisible(Page != pgBasic);
  bNext->setVisible(true);
  // The caption is set anew below, so a hint still marked as shown has to be forgotten; otherwise
  // UpdateOneStepHint would later restore a caption saved for another moment.
  fNextShowsFinish = false;
  bNext->setText(Q(Page == pgDetails ? GetLngStringDef(302, u"&Finish") : GetLngStringDef(301, u"&Next   >")));
}

// A hit is more than an answer: it stores the preset in fMailServerInfo and writes it into the
// fields through ApplyPreset. Without a hit the fields are left alone. UpdateOneStepHint calls
// this too, so the server pages can be filled while the first page is still open.
bool TNewAccountCreator::FindServerInfo(const std::u16string &Address) {
  if (!::FindServerInfo(Address, fPlaces, &fPorts, fMailServerInfo)) return false;
  const TPresetAddress parts = SplitPresetAddress(Address);
  ApplyPreset(parts.LocalPart, Address);
  return true;
}

void TNewAccountCreator::ApplyPreset(const std::u16string &, const std::u16string &Address) {
  const TMailServerInfo &info = *fMailServerInfo;
  // ApplyServerInfo leaves the incoming server alone while this flag is set, so it is cleared
  // before the call below.
  ePopModified = false;
  const TPresetSetup setup = PresetSetupChoice(info);
  if (setup.Incoming == ppiPop) rbPop->setChecked(true);
  if (setup.Incoming == ppiImap) rbImap->setChecked(true);
  // A negative value means the preset names no mode, and the current one stays.
  if (setup.SetupMode >= 0) fSetupMode = setup.SetupMode;
  ApplyServerInfo();
  ++fCanChangeCT;
  eSMTP->setEditText(Q(FirstPresetHost(info, {mspSmtp, mspPop, mspImap, mspEws, mspMapi})));
  --fCanChangeCT;
  const TMailSrvProtoHost &smtp = info.Protocols[mspSmtp];
  fDefaultSendTLS = smtp.TLS;
  // Changing the connection type runs ConnectionChanged, which writes a port of its own. The
  // preset's port therefore comes after it, and a port of 0 leaves the one written there.
  cbSendConnection->setCurrentIndex(smtp.TLS);
  fDefaultSendPort = smtp.Port;
  if (smtp.Port > 0) SetPortText(eSmtpPort, smtp.Port);
  eSmtpModified = false;
  ePopModified = false;
  cbSMTPAuth->setChecked(true);
  eUser->setText(Q(PresetUserName(info, Address)));
}

void TNewAccountCreator::ApplyServerInfo() {
  // Does nothing while another method is writing the fields, or without a preset that names a
  // domain.
  if (fCanChangeCT > 0 || !fMailServerInfo || TrimW(fMailServerInfo->Domain).empty()) return;
  const TMailServerInfo &info = *fMailServerInfo;
  fDefaultMailRootUTF7Encoded.clear();
  if (fSetupMode == 2) {
    eEWSEndpoint->setEditText(Q(FirstPresetHost(info, {mspEws, mspMapi, mspImap, mspPop, mspSmtp})));
    return;
  }
  if (fSetupMode == 3) {
    eExchangeComputer->setText(Q(FirstPresetHost(info, {mspMapi, mspEws, mspImap, mspPop, mspSmtp})));
    return;
  }
  if (ePopModified) return;
  ++fCanChangeCT;
  const bool imap = rbImap->isChecked();
  // Port and connection type come from the entry of the chosen protocol, while the host lookup
  // below is also given the other protocols to fall back on.
  const TMailSrvProtoHost &entry = info.Protocols[imap ? mspImap : mspPop];
  ePOP->setEditText(Q(imap ? FirstPresetHost(info, {mspImap, mspPop, mspSmtp, mspEws, mspMapi})
                           : FirstPresetHost(info, {mspPop, mspImap, mspSmtp, mspEws, mspMapi})));
  fDefaultMailTLS = entry.TLS;
  fDefaultMailPort = entry.Port;
  if (imap) EncodeImapUTF7(entry.Root, fDefaultMailRootUTF7Encoded);
  --fCanChangeCT;
  // Setting a combo box to the row it already has sends no signal, so ConnectionChanged is then
  // called directly. With row 2 shown and a preset type of 2, the port would otherwise keep its
  // old value.
  if (cbReceConnection->currentIndex() != fDefaultMailTLS)
    cbReceConnection->setCurrentIndex(fDefaultMailTLS);
  else
    ConnectionChanged(cbReceConnection);
  ePopModified = false;
  // The preset's own port has the last word, after the usual one written by ConnectionChanged.
  if (fDefaultMailPort > 0) SetPortText(eMailPort, fDefaultMailPort);
}

// Brings the port, and on the incoming side the server, in line with a new connection type or
// protocol. Sender tells the side: cbSendConnection means outgoing, anything else incoming.
void TNewAccountCreator::ConnectionChanged(QObject *Sender) {
  ++fCanChangeCT;
  const bool send = Sender == cbSendConnection;
  QLineEdit *field = send ? eSmtpPort : eMailPort;
  const int row = send ? pprSmtp : IncomingRow();
  // The radio buttons have already changed when this runs, so fPrevMailProto is what still tells
  // which protocol the port in the field belonged to.
  const int prev = send ? pprSmtp : fPrevMailProto;
  const int type = (send ? cbSendConnection : cbReceConnection)->currentIndex();
  SetPortText(field, fPorts.Switch(prev, PortNumber(field), row, type));
  if (!send) {
    fPrevMailProto = row;
    // A server typed by the user is not replaced by one that was found. The last argument tells
    // PickBestServer whether a protocol button caused the change.
    if (!ePopModified || Trimmed(ePOP).empty())
      PickBestServer(row == pprImap ? fImapServers : fPopServers, Sender == rbImap || Sender == rbPop);
    if (Trimmed(ePOP).empty() && fMailServerInfo) ePOP->setEditText(Q(fMailServerInfo->Domain));
    ePopModified = false;
  }
  --fCanChangeCT;
}

// Both have to be free: the name among the accounts and the folder of that name, which may still
// hold the files of an account that is no longer listed.
bool TNewAccountCreator::IsFreshAccountName(const std::u16string &Name) const {
  if (Name.empty() || LookupUserByName(Name)) return false;
  return !FolderHoldsAccount(AppendPathW(NewAccountWorkDir(), Name));
}

void TNewAccountCreator::UpdateOneStepHint() {
  if (Page() != pgBasic) return;
  const std::u16string address = Trimmed(eMail);
  // The type is tested first, because FindServerInfo writes into the fields when it finds a preset
  // and must not run for a protocol type the user chose by hand.
  const bool oneStep = cbType->currentIndex() == 0 && FindServerInfo(address) && IsFreshAccountName(address);
  if (oneStep && !fNextShowsFinish) {
    // The caption is saved on the change to "Finish" and not on later runs, so "Finish" itself is
    // never what gets restored.
    fSaveNextCaption = bNext->text();
    bNext->setText(Q(GetLngStringDef(302, u"&Finish")));
    fNextShowsFinish = true;
  } else if (!oneStep && fNextShowsFinish) {
    bNext->setText(fSaveNextCaption);
    fNextShowsFinish = false;
  }
}

// Carries the first page's entries to the fields that the later pages show and CreateAccount
// reads, replacing what they held.
void TNewAccountCreator::CopyBasicFields() {
  eFullName2->setEditText(eFullName->currentText());
  const QString address = eMail->currentText().trimmed();
  eName->setText(address);
  eEWSUserID->setText(address);
  eExchangeUser->setText(address);
  ePassword2->setText(ePassword->text());
  eEWSPassword->setText(ePassword->text());
}

void TNewAccountCreator::Next() {
  switch (Page()) {
    case pgBasic:
      switch (cbType->currentIndex()) {
        case 1: ManualSetup(); break;
        case 2: EwsSetup(); break;
        case 3: MapiSetup(); break;
        default:
          // The lookup is repeated here because the user may click before the hint timer has run
          // for the last keystroke.
          if (FindServerInfo(Trimmed(eMail)))
            OneStepSetup();
          else
            ManualSetup();
      }
      break;
    case pgIncoming: ShowPage(pgOutgoing); break;
    case pgOutgoing:
    case pgEws:
    case pgMapi: ShowPage(pgDetails); break;
    case pgDetails: CreateAccount(); break;
  }
}

void TNewAccountCreator::Back() {
  switch (Page()) {
    // Three ways lead to the details page, and fSetupMode tells which one the user came by.
    case pgDetails: ShowPage(fSetupMode == 2 ? pgEws : fSetupMode == 3 ? pgMapi : pgOutgoing); break;
    case pgOutgoing: ShowPage(pgIncoming); break;
    case pgIncoming:
    case pgEws:
    case pgMapi: ShowPage(pgBasic); break;
    default: break;
  }
}

// Finishes from the first page alone. CreateAccount reads the fields of the later pages, so the
// preset and the basic entries have to be copied there before it. If it fails, it opens the
// details page with the warning.
void TNewAccountCreator::OneStepSetup() {
  if (Trimmed(eFullName).empty()) {
    ShowFieldWarning(lbFullName, Msg(kMsgEnterName, u"Please enter your name:"), eFullName);
    return;
  }
  ApplyServerInfo();
  CopyBasicFields();
  CreateAccount();
}

void TNewAccountCreator::ManualSetup() {
  const std::u16string address = Trimmed(eMail);
  if (address.empty()) {
    ShowFieldWarning(lbEMail, Msg(kMsgEnterEmail, u"Please enter email:"), eMail);
    return;
  }
  // The mode is set before FindServerInfo, because ApplyServerInfo, which that reaches, fills
  // different fields depending on it.
  fSetupMode = 1;
  CopyBasicFields();
  ShowPage(pgIncoming);
  if (!FindServerInfo(address)) {
    rbImap->setChecked(true);
    cbReceConnection->setCurrentIndex(0);
    cbSendConnection->setCurrentIndex(0);
    // Both lists may already stand at row 0 and then send no signal, so the ports are brought up
    // to date by direct calls.
    ConnectionChanged(cbReceConnection);
    ConnectionChanged(cbSendConnection);
    const std::size_t at = address.find(u'@');
    if (Trimmed(eUser).empty())
      eUser->setText(Q(at == std::u16string::npos || at == 0 ? address : address.substr(0, at)));
    const std::u16string domain = at == std::u16string::npos ? std::u16string() : address.substr(at + 1);
    ++fCanChangeCT;
    // The bare domain is a guess for both servers until a probe answers; raising the counter keeps
    // it from counting as the user's entry.
    ePOP->setEditText(Q(domain));
    eSMTP->setEditText(Q(domain));
    --fCanChangeCT;
  }
  ePopModified = false;
  eSmtpModified = false;
  // The search comes after the flags are cleared, since its answers may replace a server name just
  // while its flag is not set.
  StartServerSearch();
}

void TNewAccountCreator::StartServerSearch() {
  const std::u16string address = Trimmed(eMail);
  const std::size_t at = address.rfind(u'@');
  if (at == std::u16string::npos) return;
  std::u16string domain = TrimW(address.substr(at + 1));
  // The same domain with servers already listed needs no second round of probes.
  if (domain == fLastTestServer && ePOP->count() > 0) return;
  fPopServers.clear();
  fImapServers.clear();
  ++fCanChangeCT;
  // A field that still shows the last domain guess follows the new domain, while a name typed by
  // the user stays. After a change from a.test to b.test, "a.test" becomes "b.test" but
  // "mail.a.test" is kept. Before the first search the old guess is empty, so empty fields are
  // filled as well.
  if (Trimmed(eSMTP) == fLastTestServer) {
    eSMTP->setEditText(Q(domain));
    eSmtpModified = false;
  }
  if (Trimmed(ePOP) == fLastTestServer) {
    if (!domain.empty() && ePOP->findText(Q(domain)) < 0) ePOP->addItem(Q(domain));
    ePOP->setEditText(Q(domain));
    ePopModified = false;
  }
  --fCanChangeCT;
  // Stored after the comparisons above, which need the old domain, and before the probes start,
  // whose answers are compared with the new one.
  fLastTestServer = domain;
  for (const TServerProbe &probe : ServerProbesFor(domain)) Search().Start(probe);
}

TServerSearch &TNewAccountCreator::Search() {
  // The search object is made at the first probe, and fProbeTimeoutSecs is handed over at that
  // moment.
  if (!fSearch)
    fSearch = std::make_unique<TServerSearch>([this](const TTestServerResult &R) { ProbeAnswered(R); },
                                              fProbeTimeoutSecs);
  return *fSearch;
}

void TNewAccountCreator::StartEwsSearch() {
  const std::vector<TEwsProbe> probes = EwsProbesFor(Trimmed(eMail), TrimW(eEWSUserID->text().toStdU16String()),
                                                     Trimmed(eEWSEndpoint));
  if (probes.empty()) return;
  fEwsServers.clear();
  eFullName2->setEditText(eFullName->currentText());
  ServerSearchAnimate->show();
  // A blank field also drops the endpoints listed by an earlier search.
  if (Trimmed(eEWSEndpoint).empty()) eEWSEndpoint->clear();
  const std::u16string password = eEWSPassword->text().toStdU16String();
  for (const TEwsProbe &probe : probes) Search().StartEws(probe, password, EwsCertCheckFlags());
}

int TNewAccountCreator::EwsCertCheckFlags() const {
  return SslFlagsOf({cbSkipChecks->isChecked(), cbNoCommonName->isChecked(), cbNoExpiry->isChecked()});
}

// isHidden is asked and not isVisible, which would also be false while the window itself is not on
// screen.
bool TNewAccountCreator::EwsSearchShown() const { return !ServerSearchAnimate->isHidden(); }

void TNewAccountCreator::ProbeAnswered(const TTestServerResult &R) {
  // An answer with any other code is dropped before it touches a field.
  if (R.Code != 0) return;
  if (R.Protocol == ppEws) {
    if (fSearch->EwsPending() == 0) ServerSearchAnimate->hide();
    for (QWidget *w : std::initializer_list<QWidget *>{eEWSEndpoint, bTestEws, lbEWSEndpoint}) w->show();
    if (R.Server.empty()) return;
    fEwsServers.emplace_back(R.Server, R.Port);
    // Without a connection list this call just adds the endpoint to the choices; the next line
    // puts it into the field if that is still empty.
    AddServerCandidate(eEWSEndpoint, R.Server, nullptr, false, R.Port, nullptr, false);
    if (Trimmed(eEWSEndpoint).empty()) eEWSEndpoint->setEditText(Q(R.Server));
    if (!R.DisplayName.empty()) eFullName2->setEditText(Q(R.DisplayName));
    return;
  }
  // The port tells the protocol: 25, 465 and 587 are SMTP, 143 and 993 IMAP, and the rest count as
  // POP. For 465, 993 and 995 the dedicated TLS type is selected if the server is taken over.
  switch (R.Port) {
    case 25:
    case 465:
    case 587:
      AddServerCandidate(eSMTP, R.Server, cbSendConnection, R.Port == 465, R.Port, eSmtpPort, !eSmtpModified);
      break;
    case 143:
    case 993:
      // Servers are remembered for each protocol even while the other one is chosen, so
      // PickBestServer can offer them after a switch. Until then they join the list without
      // replacing the text.
      fImapServers.emplace_back(R.Server, R.Port);
      AddServerCandidate(ePOP, R.Server, cbReceConnection, R.Port == 993, R.Port, eMailPort,
                         !ePopModified && rbImap->isChecked());
      break;
    default:
      fPopServers.emplace_back(R.Server, R.Port);
      AddServerCandidate(ePOP, R.Server, cbReceConnection, R.Port == 995, R.Port, eMailPort,
                         !ePopModified && rbPop->isChecked());
      break;
  }
}

void TNewAccountCreator::AddServerCandidate(QComboBox *Combo, const std::u16string &Server, QComboBox *Conn,
                                            bool TlsPort, int Port, QLineEdit *PortField, bool MayReplace) {
  // A text of several lines offers each; the first is the one shown.
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  // The bound includes the size itself, so a text ending in a line break gives one last empty
  // piece, which is dropped. "a.test\n b.test" gives "a.test" and "b.test".
  while (start <= Server.size()) {
    const std::size_t end = Server.find(u'\n', start);
    const std::u16string line = TrimW(Server.substr(start, end == std::u16string::npos ? end : end - start));
    if (!line.empty()) lines.push_back(line);
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  if (lines.empty()) return;
  ++fCanChangeCT;
  // (The first item added to an empty list would become the text.)
  const QString text = Combo->currentText();
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (Combo->findText(Q(*it)) < 0) Combo->addItem(Q(*it));
  Combo->setEditText(text);
  const std::u16string shown = Trimmed(Combo);
  // The first server that answers replaces the domain guess; later ones
  // only join the list.
  const bool replace = (shown.empty() || shown == fLastTestServer) && MayReplace && Conn;
  if (replace) Combo->setEditText(Q(lines.front()));
  --fCanChangeCT;
  if (replace && TlsPort) {
    // This runs ConnectionChanged, which writes a port too, so the port that answered is written
    // after it.
    Conn->setCurrentIndex(2);
    if (PortField) SetPortText(PortField, Port);
  }
}

// Chooses among the servers found for a protocol by the highest port, so 993 wins over 143 and 995
// over 110. It changes the fields just after a protocol switch, and not if they hold a server that
// no probe found.
void TNewAccountCreator::PickBestServer(const std::vector<std::pair<std::u16string, int>> &List, bool FromProtocol) {
  if (List.empty()) return;
  const std::u16string shown = Trimmed(ePOP);
  bool known = shown.empty();
  for (const auto &e : List) known = known || e.first == shown;
  if (!known) return;  // the user's own server
  const std::pair<std::u16string, int> *best = &List.front();
  for (const auto &e : List)
    if (e.second > best->second) best = &e;
  if (!FromProtocol || shown.empty()) return;
  ++fCanChangeCT;
  ePOP->setEditText(Q(best->first));
  // Ports up to 200, such as 110 and 143, are the regular ones and get STARTTLS; higher ones get
  // dedicated TLS. The change calls ConnectionChanged, which comes back here with FromProtocol
  // false, so the calls end there.
  cbReceConnection->setCurrentIndex(best->second <= 200 ? 1 : 2);
  --fCanChangeCT;
  ePopModified = false;
  // Written last, over the port that ConnectionChanged chose for the new type.
  SetPortText(eMailPort, best->second);
}

void TNewAccountCreator::EwsSetup() {
  const std::u16string address = Trimmed(eMail);
  if (address.empty()) {
    ShowFieldWarning(lbEMail, Msg(kMsgEnterEmail, u"Please enter email:"), eMail);
    return;
  }
  fSetupMode = 2;
  CopyBasicFields();
  ShowPage(pgEws);
  // With a preset the endpoint is already filled in, so testing is left to the button. Without one
  // the search starts by itself.
  if (FindServerInfo(address)) {
    bTestEws->show();
  } else {
    if (Trimmed(eEWSUserID).empty()) eEWSUserID->setText(Q(address));
    // Emptied before the search, which passes the field's text to EwsProbesFor and would otherwise
    // work from an old endpoint.
    eEWSEndpoint->setEditText(QString());
    StartEwsSearch();
  }
}

void TNewAccountCreator::MapiSetup() {
  fSetupMode = 3;
  ShowPage(pgMapi);
  const QString address = eMail->currentText().trimmed();
  eExchangeUser->setText(address);
  eName->setText(address);
  eFullName2->setEditText(eFullName->currentText());
}

// Copies the pages into one set of answers and lets CreateNewAccount judge them. On success the
// dialog closes; a problem with a field leads back to the details page, with the warning on that
// field's label.
void TNewAccountCreator::CreateAccount() {
  TNewAccountAnswers a;
  a.SetupMode = fSetupMode;
  a.Address = Trimmed(eMail);
  a.FullName = Trimmed(eFullName2);
  a.AccountName = Trimmed(eName);
  // The field's text, unless it shows the greyed default.
  a.HomeDir = Trimmed(eHomeDir);
  // The default text is real text in the field, so it is compared with the same string that
  // ShowHomeDefault writes and turned into an empty folder.
  if (a.HomeDir == U(Msg(kMsgDefaultDir, u"< Default >"))) a.HomeDir.clear();
  a.Imap = rbImap->isChecked();
  a.IncomingHost = Trimmed(ePOP);
  a.IncomingPort = PortNumber(eMailPort);
  a.ConnRece = cbReceConnection->currentIndex();
  a.SmtpHost = Trimmed(eSMTP);
  a.SmtpPort = PortNumber(eSmtpPort);
  a.ConnSend = cbSendConnection->currentIndex();
  a.SmtpAuth = cbSMTPAuth->isChecked();
  // The Exchange page has its own user and password fields, and the mode decides which pair
  // counts.
  if (fSetupMode == 2) {
    a.EwsEndpoint = Trimmed(eEWSEndpoint);
    a.User = Trimmed(eEWSUserID);
    a.Password = U(eEWSPassword->text());
    a.EwsCertCheckFlags = EwsCertCheckFlags();
  } else {
    a.User = Trimmed(eUser);
    a.Password = U(ePassword2->text());
  }
  // The mail root belongs to the preset's server, so it is used just while the IMAP host is still
  // that one; a host typed by the user gets no root.
  if (fMailServerInfo && a.Imap && a.IncomingHost == fMailServerInfo->Protocols[mspImap].Host)
    a.ImapRootUtf7 = fDefaultMailRootUTF7Encoded;
  a.ExchangeServer = U(eExchangeComputer->text());
  a.ExchangeMailbox = U(eExchangeUser->text());
  TNewAccountProblem problem = napNone;
  fCreated = CreateNewAccount(a, problem);
  if (fCreated) {
    accept();
    return;
  }
  auto warn = [this](QLabel *L, int N, const char16_t *Default, QWidget *Focus) {
    // The labels that can carry these warnings are on the details page, so it has to be in front
    // before one of their fields gets the focus.
    ShowPage(pgDetails);
    ShowFieldWarning(L, Msg(N, Default), Focus);
  };
  switch (problem) {
    case napNoName: warn(lbFName2, kMsgEnterName, u"Please enter your name:", eFullName2); break;
    case napInvalidName: warn(lbName, kMsgEnterValidName, u"Please enter valid name:", eName); break;
    case napNameTaken: warn(lbName, kMsgAccountExists, u"There is an account with this name", eName); break;
    case napHomeTaken: warn(lbHomeDir, kMsgDirAlreadyUsed, u"Please choose another home folder:", eHomeDir); break;
    default: break;  // the folder could not be made: the wizard stays open
  }
}

void TNewAccountCreator::ShowFieldWarning(QLabel *Label, const QString &Text, QWidget *Focus) {
  bool saved = false;
  // The caption is saved at the first warning alone. A second warning on the same label would
  // otherwise save the first one as its caption, and ClearFieldWarning would bring that back.
  for (const auto &s : fSavedCaptions) saved = saved || s.first == Label;
  if (!saved) fSavedCaptions.emplace_back(Label, Label->text());
  Label->setText(Text);
  Label->setStyleSheet(QStringLiteral("color: red"));
  if (Focus) Focus->setFocus();
}

// The saved caption stays in the list, so a label can be warned and cleared any number of times.
// For a label that never had a warning this does nothing, which lets the edit handlers call it on
// each change.
void TNewAccountCreator::ClearFieldWarning(QLabel *Label) {
  for (const auto &s : fSavedCaptions)
    if (s.first == Label) {
      Label->setText(s.second);
      Label->setStyleSheet(QString());
    }
}

void TNewAccountCreator::RestoreFromBackup() {
  if (auto &open = OpenRestorePageHook()) {
    // A refused restore page leaves the wizard open. After it has run, the number of accounts
    // decides between accept and reject.
    if (!open(this)) return;
    if (ModelServices().AccountCount() > 0)
      accept();
    else
      reject();
    return;
  }
  InfoBox(FormatW(GetLngString(5737), {std::u16string(u"Restoring from a backup archive")}));
}

void TNewAccountCreator::RestoreFromHomeFolder() {
  // After an error the folder choice opens again; the loop ends with a restored account or with an
  // empty folder, which is how a cancelled choice arrives.
  for (;;) {
    const std::u16string start = NewAccountWorkDir();
    std::u16string folder;
    if (auto &choose = ChooseHomeFolderHook())
      folder = choose(this, start);
    else
      folder = U(QFileDialog::getExistingDirectory(this, QStringLiteral("Select a Home Folder"), Q(start)));
    if (folder.empty()) return;
    std::u16string owner;
    TNewAccountProblem problem = napNone;
    switch (RestoreAccountFromHome(folder, owner, problem)) {
      case rhRestored: accept(); return;
      case rhNoAccountFiles:
        ErrorBox(GetLngStringDef(kMsgNoAccountFiles, u"This folder does not seem to have primary account configuration files"));
        break;
      case rhAlreadyHome:
        ErrorBox(FormatW(GetLngStringDef(kMsgAlreadyHome, u"This folder is already a home for the account \"%s\""), {owner}));
        break;
      case rhFailed:
        // A failed restore tells a taken name apart; other problems ask for another folder.
        ErrorBox(problem == napNameTaken ? GetLngStringDef(kMsgAccountExists, u"There is an account with this name")
                                         : GetLngStringDef(kMsgDirAlreadyUsed, u"Please choose another home folder:"));
        break;
    }
  }
}

void ShowNewAccountWizardWindow() {
  // Owned by the main window: the window active when the command came may be
  // the menu that is closing.
  QWidget *owner = nullptr;
  // Without a visible main window the wizard has no owner and stands alone.
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->inherits("QMainWindow")) owner = w;
  auto *wizard = new TNewAccountCreator(owner);
  // Nobody waits for this window, so it deletes itself on closing; the caller gets no result.
  wizard->setAttribute(Qt::WA_DeleteOnClose);
  wizard->setWindowModality(Qt::NonModal);
  wizard->show();
}

bool RunNewAccountWizardWindow() {
  // A test that answers the first-account dialog answers the first start
  // the same way: its answers make the same account through the same path.
  if (FirstAccountDialogAnswerHook()) return RunFirstAccountDialog();
  TNewAccountCreator wizard(nullptr);
  wizard.setWindowModality(Qt::ApplicationModal);
  wizard.exec();
  // The answer is whether an account exists now, not how the dialog was closed.
  return ModelServices().AccountCount() > 0;
}

namespace {

// The initialiser runs with the program's static objects, so the wizard is registered without a
// call from elsewhere. The constant itself just gives the lambda a place to run.
const bool gInstalled = [] {
  NewAccountWizardPresenter() = ShowNewAccountWizardWindow;
  AppHookerServices().RunNewAccountWizard = RunNewAccountWizardWindow;
  return true;
}();

}  // namespace
