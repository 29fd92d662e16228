/*
 * Builds the server, Exchange and protocol log controls on sheets of the account window, fills
 * them from an account, and writes them back when the window stores its data. Ports and sending
 * settings live in two working copies, Ports and fSend, because the controls show just part of
 * them: one port at a time, and no logon data. The Build methods run once in the constructor;
 * SetData must come before Store, which compares against the logging settings SetData read. The
 * EWS test and the list of SMTP servers report back through callbacks and queued calls that change
 * the same controls and copies.
 */
#include "dialogs/ui/transport_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "crypto/pkcs_objects.h"
#include "dialogs/ui/smtp_servers_dialogs.h"
#include "dialogs/ui/user_dialog.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "net/ui/smtp_auth_options.h"
#include "net/ui/token_auth_controls.h"
#include "platform/utf.h"

namespace {

// The model keeps UTF-16 standard strings and the controls hold QString; text crosses between them
// through this pair.
QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string W(const QString &S) { return S.toStdU16String(); }

// The order of the entries is part of the stored data: the index itself is saved as the connection
// kind and selects the port field. Index 0 is regular, 1 STARTTLS and 2 TLS, so a new entry may
// only go at the end, and the clamps to 0..2 must then grow with it.
QComboBox *ConnectionCombo(QWidget *Parent) {
  auto *c = new QComboBox(Parent);
  c->addItems({QObject::tr("Regular"), QObject::tr("Secure to regular port (STARTTLS)"),
               QObject::tr("Secure to dedicated port (TLS)")});
  return c;
}

// Shows or hides W with the label that names it.
void ShowWithLabel(QWidget *Window, QWidget *W, bool Show) {
  W->setVisible(Show);
  for (QLabel *l : Window->findChildren<QLabel *>())
    if (l->buddy() == W) l->setVisible(Show);
}

// Puts W into Sheet's column before its closing stretch.
void AddToSheet(QWidget *Sheet, QWidget *W, int At = -1) {
  // The cast is unchecked, so the sheet must already have a QVBoxLayout, and its last item must be
  // the stretch. With 4 items in the layout a negative At inserts at index 3, just before that
  // stretch.
  auto *v = static_cast<QVBoxLayout *>(Sheet->layout());
  v->insertWidget(At >= 0 ? At : v->count() - 1, W);
}

}  // namespace

// The window is the QObject parent and so deletes the page. Its sheets and its own controls must
// exist before the page is made, since the Build methods insert into the sheets' layouts and look
// up the position of D.bReceAuth.
TTransportPage::TTransportPage(TUserDialog &Dialog) : QObject(&Dialog), D(Dialog) {
  BuildTransport(D.Sheets[apTransport]);
  BuildExchange(D.Sheets[asExchange]);
  BuildProtoLog(D.Sheets[apProtoLog]);
}

// The sending password is held in clear in fSend while the window is open, so its characters are
// overwritten before the string frees its memory.
TTransportPage::~TTransportPage() { WipeString(fSend.Password); }

// The groups go in from top to bottom because they are placed by index: each insertion shifts what
// follows it. The connections of the combos and port edits come last, when the controls their
// handlers touch exist.
void TTransportPage::BuildTransport(QWidget *Sheet) {
  auto *v = static_cast<QVBoxLayout *>(Sheet->layout());
  // Receiving: after the protocol's row.
  gbReceive = new QGroupBox(tr("Receive mail"), Sheet);
  {
    auto *g = new QGridLayout(gbReceive);
    lPop = new QLabel(tr("&Mail Server"), gbReceive);
    ePop = new QLineEdit(gbReceive);
    ePop->setObjectName("ePop");
    lPop->setBuddy(ePop);
    cbReceConnection = ConnectionCombo(gbReceive);
    cbReceConnection->setObjectName("cbReceConnection");
    eRecePort = new TPortEdit(gbReceive);
    eRecePort->setObjectName("eRecePort");
    g->addWidget(lPop, 0, 0);
    g->addWidget(ePop, 0, 1, 1, 3);
    g->addWidget(new QLabel(tr("Connection"), gbReceive), 1, 0);
    g->addWidget(cbReceConnection, 1, 1);
    g->addWidget(new QLabel(tr("Port"), gbReceive), 1, 2);
    g->addWidget(eRecePort, 1, 3);
  }
  v->insertWidget(2, gbReceive);

  // EWS accounts: the certificate checks and the hidden folders.
  pnEwsFlags = new QWidget(Sheet);
  {
    auto *f = new QVBoxLayout(pnEwsFlags);
    f->setContentsMargins(0, 0, 0, 0);
    cbSkipCertChecks = new QCheckBox(tr("&Skip any host certificate checks"), pnEwsFlags);
    cbNoCommonName = new QCheckBox(tr("Do not check the &common name of the host in certificate"), pnEwsFlags);
    cbNoExpiration = new QCheckBox(tr("Do not check the &expiration date of the host certificate"), pnEwsFlags);
    cbHiddenFolders = new QCheckBox(tr("Maintain list of &hidden folders"), pnEwsFlags);
    cbEwsClearText = new QCheckBox(
        tr("Allow a clear-text &logon: over an http:// endpoint the password goes unencrypted"), pnEwsFlags);
    cbEwsClearText->setObjectName("cbEwsClearText");
    for (QCheckBox *b : {cbSkipCertChecks, cbNoCommonName, cbNoExpiration, cbHiddenFolders, cbEwsClearText})
      f->addWidget(b);
    auto *testRow = new QHBoxLayout();
    bTestEws = new QPushButton(tr("Test now!"), pnEwsFlags);
    bTestEws->setObjectName("bTestEws");
    connect(bTestEws, &QPushButton::clicked, this, &TTransportPage::StartEwsTests);
    ServerSearchAnimate = new QLabel(tr("Searching..."), pnEwsFlags);
    ServerSearchAnimate->setObjectName("ServerSearchAnimate");
    ServerSearchAnimate->hide();
    testRow->addWidget(bTestEws);
    testRow->addWidget(ServerSearchAnimate, 1);
    f->addLayout(testRow);
    // What the last test found: success, or the reason it failed.
    lEwsTestResult = new QLabel(pnEwsFlags);
    lEwsTestResult->setObjectName("lEwsTestResult");
    lEwsTestResult->setWordWrap(true);
    // The label shows error text taken from the test result; as plain text, characters such as <
    // appear literally instead of being read as markup.
    lEwsTestResult->setTextFormat(Qt::PlainText);
    lEwsTestResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lEwsTestResult->hide();
    f->addWidget(lEwsTestResult);
    // What the endpoint discovery reported, when the server was left empty.
    DebugDiscoverMemo = new QPlainTextEdit(pnEwsFlags);
    DebugDiscoverMemo->setObjectName("DebugDiscoverMemo");
    DebugDiscoverMemo->setReadOnly(true);
    DebugDiscoverMemo->hide();
    f->addWidget(DebugDiscoverMemo);
    // Skipping all checks makes the two narrower ones pointless, so they are greyed out. Their
    // ticks stay as they are and are still passed on to SslFlagsOf.
    connect(cbSkipCertChecks, &QAbstractButton::toggled, this, [this](bool On) {
      cbNoCommonName->setEnabled(!On);
      cbNoExpiration->setEnabled(!On);
    });
  }
  pnEwsFlags->hide();
  v->insertWidget(3, pnEwsFlags);

  // Sending: after the retrieval authentication button.
  gbSend = new QGroupBox(tr("Send mail"), Sheet);
  {
    auto *g = new QGridLayout(gbSend);
    eSMTP = new QLineEdit(gbSend);
    eSMTP->setObjectName("eSMTP");
    cbSMTP = new QComboBox(gbSend);
    cbSMTP->setObjectName("cbSMTP");
    // The combo and eSMTP share one place in the grid, and MultiSmtpClicked shows one or the
    // other. The edit is the one visible at the start, which matches an unticked cbMultiSMTP.
    cbSMTP->hide();
    auto *server = new QHBoxLayout;
    server->addWidget(eSMTP, 1);
    server->addWidget(cbSMTP, 1);
    lSmtp = new QLabel(tr("&SMTP Server"), gbSend);
    lSmtp->setBuddy(eSMTP);
    cbMultiSMTP = new QCheckBox(tr("Use SMTP servers On-The-Go"), gbSend);
    cbMultiSMTP->setObjectName("cbMultiSMTP");
    bMultiSmtp = new QPushButton(tr("Configure..."), gbSend);
    bMultiSmtp->setObjectName("bMultiSmtp");
    cbSendConnection = ConnectionCombo(gbSend);
    cbSendConnection->setObjectName("cbSendConnection");
    eSendPort = new TPortEdit(gbSend);
    eSendPort->setObjectName("eSendPort");
    bSendAuth = new QPushButton(tr("Authentication..."), gbSend);
    bSendAuth->setObjectName("bSendAuth");
    g->addWidget(lSmtp, 0, 0);
    g->addLayout(server, 0, 1, 1, 3);
    g->addWidget(cbMultiSMTP, 1, 1, 1, 2);
    g->addWidget(bMultiSmtp, 1, 3);
    g->addWidget(new QLabel(tr("Connection"), gbSend), 2, 0);
    g->addWidget(cbSendConnection, 2, 1);
    g->addWidget(new QLabel(tr("Port"), gbSend), 2, 2);
    g->addWidget(eSendPort, 2, 3);
    g->addWidget(bSendAuth, 3, 3);
  }
  // D.bReceAuth must be a direct item of this layout. If it were not, indexOf would give -1 and
  // the group would land at index 0, the top of the sheet.
  v->insertWidget(v->indexOf(D.bReceAuth) + 1, gbSend);

  // This signal also fires when code changes the index, but not when the index set is the one
  // already shown. Code that replaces the ports behind an unchanged index must therefore call
  // ShowPort itself.
  connect(cbReceConnection, &QComboBox::currentIndexChanged, this, [this] { ShowPort(false); });
  connect(cbSendConnection, &QComboBox::currentIndexChanged, this, [this] { ShowPort(true); });
  // textEdited reports typing only. ShowPort's setText does not raise it, so showing a port never
  // writes back into Ports.
  connect(eRecePort, &QLineEdit::textEdited, this, [this] { PortEdited(false); });
  connect(eSendPort, &QLineEdit::textEdited, this, [this] { PortEdited(true); });
  connect(bSendAuth, &QAbstractButton::clicked, this, [this] { EditSendAuth(); });
  // clicked is not raised by setChecked, which is why SetData calls MultiSmtpClicked itself after
  // setting the tick.
  connect(cbMultiSMTP, &QAbstractButton::clicked, this, [this] { MultiSmtpClicked(); });
  connect(bMultiSmtp, &QAbstractButton::clicked, this, [this] { ConfigureSmtpServers(); });
  // A server chosen in the list is taken up once the list has closed.
  connect(cbSMTP, &QComboBox::activated, this,
          [this] { QMetaObject::invokeMethod(this, [this] { SmtpServerSelected(); }, Qt::QueuedConnection); });
}

void TTransportPage::BuildExchange(QWidget *Sheet) {
  auto *box = new QWidget(Sheet);
  auto *v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  auto *row = new QHBoxLayout;
  row->addWidget(new QLabel(tr("Protocol: Exchange"), box));
  bExchangeChangeProto = new QPushButton(tr("Change..."), box);
  row->addWidget(bExchangeChangeProto);
  row->addStretch();
  v->addLayout(row);
  // Both radio buttons have the same parent, and Qt makes such buttons exclude each other without
  // a button group.
  rbSpecificSettings = new QRadioButton(tr("Specific settings"), box);
  rbExistingProfile = new QRadioButton(tr("Existing profile"), box);
  eExchangeComputer = new QLineEdit(box);
  eExchangeComputer->setObjectName("eExchangeComputer");
  eExchangeMailbox = new QLineEdit(box);
  eExchangeMailbox->setObjectName("eExchangeMailbox");
  cbExistingProfile = new QComboBox(box);
  cbLogExchange = new QCheckBox(tr("Log transport details"), box);
  v->addWidget(rbSpecificSettings);
  auto *form = new QFormLayout;
  form->addRow(tr("&Exchange server"), eExchangeComputer);
  form->addRow(tr("&Mailbox name"), eExchangeMailbox);
  v->addLayout(form);
  v->addWidget(rbExistingProfile);
  v->addWidget(cbExistingProfile);
  v->addWidget(cbLogExchange);
  AddToSheet(Sheet, box);
  connect(rbSpecificSettings, &QAbstractButton::clicked, this, [this] { UpdateExchangeEnabled(); });
  connect(rbExistingProfile, &QAbstractButton::clicked, this, [this] { UpdateExchangeEnabled(); });
  connect(bExchangeChangeProto, &QAbstractButton::clicked, &D, [this] { D.ChangeProtocol(); });
}

void TTransportPage::BuildProtoLog(QWidget *Sheet) {
  auto *box = new QWidget(Sheet);
  auto *v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  // Check, Edit and Button are references to the page's pointer members, so one call creates a
  // section and fills three members.
  auto section = [&](const QString &Title, const QString &Enable, const QString &Select, QCheckBox *&Check,
                     QLineEdit *&Edit, QPushButton *&Button) {
    auto *g = new QGroupBox(Title, box);
    auto *l = new QGridLayout(g);
    Check = new QCheckBox(Enable, g);
    Edit = new QLineEdit(g);
    Button = new QPushButton(Select, g);
    l->addWidget(Check, 0, 0, 1, 2);
    l->addWidget(Edit, 1, 0);
    l->addWidget(Button, 1, 1);
    v->addWidget(g);
    // UpdateLogging touches the controls of both sections. That works because no box is toggled
    // until the second section has been built too.
    connect(Check, &QAbstractButton::toggled, this, [this] { UpdateLogging(); });
    QLineEdit *edit = Edit;
    connect(Button, &QAbstractButton::clicked, this, [this, edit] { SelectLogFile(edit); });
  };
  section(tr("Mail retrieval"), tr("&Enable logging"), tr("&Select file"), cbRetrievalLogging, eRetrieveLogFile,
          btnRetrievalLogFile);
  section(tr("Mail transmission"), tr("Enable &logging"), tr("Select &file"), cbSendLogging, eSendLogFile,
          btnSendLogFile);
  eRetrieveLogFile->setObjectName("eRetrieveLogFile");
  eSendLogFile->setObjectName("eSendLogFile");
  AddToSheet(Sheet, box);
}

// ---- Filling

void TTransportPage::SetData(TUser &U, TUserProtocolType Kind) {
  // The kind and the ports are set before any connection combo moves, because moving one runs
  // ShowPort, which reads both.
  fKind = Kind;
  TAccountSettings S(U);
  // The values are matched by position: this order must follow the order of the members in the
  // ports record.
  Ports = {S.GetPort_Smtp(), S.GetPort_Smtp_TLS(), S.GetPort_Pop(), S.GetPort_Pop_TLS(), S.GetPort_Imap(),
           S.GetPort_Imap_TLS()};
  ePop->setText(Q(S.GetReceiveHost()));
  // No password to edit where the token holds it or it is asked at each logon.
  D.ePopPsw->setEnabled(S.GetAuthMethod() != 3 && !S.Get_AskReceivePassword());
  // A stored value outside the three entries is brought to the nearest one: 7 shows as 2 and -1 as
  // 0. Store saves the index shown, so the corrected value replaces the old one.
  cbReceConnection->setCurrentIndex(std::clamp(S.GetConnRece(), 0, 2));
  // The password of an earlier fill is overwritten before the assignment drops it.
  WipeString(fSend.Password);
  fSend = SendingFieldsOf(U);
  eSMTP->setText(Q(fSend.Smtp));
  ShowSendFields();
  // Needed although the combo has its own handler: if the stored connection equals the index
  // already shown, no signal comes and the edit would keep its old text.
  ShowPort(false);

  fSmtps.Load(U);
  FillSmtpCombo(-1);
  cbMultiSMTP->setChecked(U.GetBool(accs::ExtraSmtpInUse));
  // This fills the list again and may select a server of its own choice. The stored index is
  // therefore applied after it; a negative result from StoredIndex leaves that choice in place.
  MultiSmtpClicked();
  if (cbMultiSMTP->isChecked()) {
    const int at = fSmtps.StoredIndex(U.GetInt(accs::ExtraSmtpIndex));
    if (at >= 0) {
      cbSMTP->setCurrentIndex(at);
      fSmtps.Select(at, fSend);
      ShowSendFields();
    }
  }
  fSmtps.Filled();

  // Exchange
  eExchangeComputer->setText(Q(S.GetReceiveHost()));
  eExchangeMailbox->setText(Q(S.GetReceiveUser()));
  cbLogExchange->setChecked(S.GetExchangeLog());
  const std::u16string profile = S.GetExchangeProfile();
  (profile.empty() ? rbSpecificSettings : rbExistingProfile)->setChecked(true);
  // The list only ever holds the profile already stored in the account; clearing it first keeps a
  // second fill from adding another entry.
  cbExistingProfile->clear();
  if (!profile.empty()) {
    cbExistingProfile->addItem(Q(profile));
    cbExistingProfile->setCurrentIndex(0);
  }
  // setChecked raises no clicked signal, so the enabled state has to be brought in line here.
  UpdateExchangeEnabled();
  // EWS
  const TSslChecks checks = SslChecksOf(U.GetInt(kEwsSslFlags));
  cbSkipCertChecks->setChecked(checks.SkipAll);
  cbNoCommonName->setChecked(checks.NoHostName);
  cbNoExpiration->setChecked(checks.NoExpiry);
  cbHiddenFolders->setChecked(U.GetBool(kEwsHiddenFolders));
  cbEwsClearText->setChecked(S.Get_AllowCleartextLogon());
  // A result shown for the account filled in before would be misleading for this one.
  lEwsTestResult->clear();
  lEwsTestResult->hide();
  // Protocol logging
  fHome = U.DirExpanded();
  // Both records are kept exactly as read: Store compares the controls with them to decide whether
  // to write.
  fRetrievalLog = ReadProtocolLogging(fHome, ProtocolLogSection(Kind));
  fSendLog = ReadProtocolLogging(fHome, "SMTP");
  cbRetrievalLogging->setChecked(fRetrievalLog.Logging);
  eRetrieveLogFile->setText(Q(fRetrievalLog.File));
  cbSendLogging->setChecked(fSendLog.Logging);
  eSendLogFile->setText(Q(fSendLog.File));
  // An unticked box that is set to unticked raises no signal, so without this call the file edits
  // would stay enabled after the first fill.
  UpdateLogging();
  ApplyProtocolType(Kind);
}

// Also runs at the end of SetData. The receive port is shown again because the field
// TransportPortField picks depends on the kind; numbers already typed for another kind stay in
// Ports.
void TTransportPage::ApplyProtocolType(TUserProtocolType Kind) {
  fKind = Kind;
  ShowPort(false);
  const bool ews = Kind == uptEws;
  gbSend->setVisible(!ews);
  pnEwsFlags->setVisible(ews);
  // An EWS account has no connection choice, port, logon choices, timeout
  // or ways of delivery of its own.
  for (QWidget *w : std::initializer_list<QWidget *>{cbReceConnection, eRecePort, D.bReceAuth,
                                                     D.eTimeout, D.cbDelivery})
    ShowWithLabel(&D, w, !ews);
  for (const auto &[box, id] : D.CheckBoxes())
    if (id == TAccountSettings::ID__SendOnFetch) box->setVisible(!ews);
  // IMAP alone has its own management page; all other kinds, EWS and Exchange included, share the
  // default one.
  D.nbManagement->setCurrentWidget(Kind == uptIMAP ? D.pgManagementImap : D.pgManagementDefault);
}

// ---- EWS server test

void TTransportPage::StartEwsTests() {
  // Without a logon name nothing is started and the last result stays on view. Otherwise the
  // display is reset first, so that what appears afterwards comes from the answers to this test.
  const std::u16string user = TrimW(W(D.ePopUser->text()));
  if (user.empty()) return;
  ServerSearchAnimate->show();
  fEwsTestSucceeded = false;
  lEwsTestResult->clear();
  lEwsTestResult->hide();
  DebugDiscoverMemo->clear();
  DebugDiscoverMemo->hide();
  // A non-empty saved caption means that an earlier failure replaced the label with the red error
  // text, so the original is put back.
  if (!fSavedPopCaption.isEmpty()) {
    lPop->setText(fSavedPopCaption);
    fSavedPopCaption.clear();
  }
  // The search object is made at the first test and kept for later ones; its answers arrive in
  // EwsTestAnswered.
  if (!fEwsSearch)
    fEwsSearch = std::make_unique<TServerSearch>([this](const TTestServerResult &R) { EwsTestAnswered(R); });
  const std::u16string server = TrimW(W(ePop->text()));
  const std::u16string from = TrimW(W(D.eFromAddr->text()));
  const std::u16string password = W(D.ePopPsw->text());
  // The test uses the ticks as they stand in the window, not the stored settings, so a choice can
  // be tried before it is saved.
  const std::int32_t flags =
      SslFlagsOf({cbSkipCertChecks->isChecked(), cbNoCommonName->isChecked(), cbNoExpiration->isChecked()});
  const bool clearText = cbEwsClearText->isChecked();
  fEwsSearch->StartEws({epEndpoint, server, user, 201}, password, flags, clearText);
  // With no server given, the From address is tried as a second logon name, but only if it differs
  // from the first. With a server entered, or the same text in both fields, a single probe runs.
  if (user != from && server.empty() && !from.empty())
    fEwsSearch->StartEws({epEndpoint, server, from, 202}, password, flags, clearText);
}

// The search object does not exist before the first test, which counts as not running.
bool TTransportPage::EwsTestRunning() const { return fEwsSearch && fEwsSearch->EwsPending() > 0; }

// Runs once for each answer, so up to twice for one test. An empty R.Server means failure;
// otherwise it is the server to put into the edit.
void TTransportPage::EwsTestAnswered(const TTestServerResult &R) {
  if (R.Code != 0 || R.Protocol != ppEws) return;
  // With two probes the first answer leaves one pending, and the searching note stays until the
  // second has arrived.
  if (fEwsSearch->EwsPending() == 0) ServerSearchAnimate->hide();
  if (R.Server.empty()) {
    // A success of the other probe stands; else the latest reason shows.
    if (!fEwsTestSucceeded) {
      lEwsTestResult->setText(tr("The test failed: %1")
                                  .arg(R.Error.empty() ? tr("the server did not answer.") : Q(R.Error)));
      lEwsTestResult->show();
    }
    // Saved only once: when both probes fail, the second finds the label already red and would
    // otherwise save the error markup as the original caption.
    if (fSavedPopCaption.isEmpty()) fSavedPopCaption = lPop->text();
    // The caption becomes rich text here, so the message is escaped before it is placed inside the
    // tag.
    lPop->setText(QStringLiteral("<font color=\"red\">%1</font>")
                      .arg(Q(GetLngStringDef(6020, u"Error. Try again")).toHtmlEscaped()));
    ePop->setFocus();
    return;
  }
  fEwsTestSucceeded = true;
  lEwsTestResult->setText(tr("The test succeeded: %1 answered.").arg(Q(R.Server)));
  lEwsTestResult->show();
  // Has to be read before the edit receives the server found below, or the field would never count
  // as empty and the discovery report would stay hidden.
  const bool wasEmpty = TrimW(W(ePop->text())).empty();
  if (wasEmpty && !R.AdditionalInfo.empty()) {
    DebugDiscoverMemo->setPlainText(Q(R.AdditionalInfo));
    DebugDiscoverMemo->show();
  } else {
    DebugDiscoverMemo->hide();
  }
  ePop->setText(Q(R.Server));
}

// Applies the same rule for the password edit as SetData. Asking at each logon also clears the
// text, while method 3 alone disables the edit and keeps what it holds.
void TTransportPage::UpdatePasswordPage(int AuthMethod, bool AskPassword) {
  const bool none = AuthMethod == 3 || AskPassword;
  D.ePopPsw->setEnabled(!none);
  if (AskPassword) D.ePopPsw->clear();
}

// ---- Ports

void TTransportPage::ShowPort(bool Send) {
  // Shows the number Ports holds for the chosen direction, account kind and connection. When
  // TransportPortField has no field for that combination, the edit keeps its text.
  QComboBox *mode = Send ? cbSendConnection : cbReceConnection;
  TPortEdit *edit = Send ? eSendPort : eRecePort;
  if (std::int32_t *field = TransportPortField(Ports, Send, fKind, mode->currentIndex()))
    edit->setText(QString::number(*field));
}

void TTransportPage::PortEdited(bool Send) {
  QComboBox *mode = Send ? cbSendConnection : cbReceConnection;
  TPortEdit *edit = Send ? eSendPort : eRecePort;
  bool ok = false;
  const int n = edit->text().toInt(&ok);
  // Text that is no number, such as an empty edit, leaves the last number in place. Selecting 465
  // and typing 587 stores 5, then 58, then 587.
  if (!ok) return;
  if (std::int32_t *field = TransportPortField(Ports, Send, fKind, mode->currentIndex())) *field = n;
}

// ---- Sending

TSendingFields TTransportPage::SendingFields() {
  // Starts from fSend, which carries the logon data that has no controls on this page, and lays
  // the visible values over it. Both ports are taken, not just the one shown. The server name
  // comes from eSMTP even while the combo is shown in its place.
  TSendingFields f = fSend;
  f.Smtp = W(eSMTP->text());
  f.ConnSend = cbSendConnection->currentIndex();
  f.Port = Ports.Smtp;
  f.PortTLS = Ports.SmtpTLS;
  return f;
}

void TTransportPage::ShowSendFields() {
  Ports.Smtp = fSend.Port;
  Ports.SmtpTLS = fSend.PortTLS;
  // Compared before the index is set. Going from 0 to 2 raises the change signal, which shows the
  // port; going from 0 to 0 raises none, so ShowPort is called directly. Ports is filled first
  // because both ways read it.
  const bool same = cbSendConnection->currentIndex() == fSend.ConnSend;
  cbSendConnection->setCurrentIndex(std::clamp(fSend.ConnSend, 0, 2));
  if (same) ShowPort(true);
}

void TTransportPage::EditSendAuth() {
  // Takes up what is in the controls now, so that fSend is current before the window opens.
  // Cancelling then loses nothing typed on the page.
  fSend = SendingFields();
  TSMTPAdvancedOptions f(&D);
  const QString retrievalUser = D.ePopUser->text();
  // An empty name is shown as the retrieval user. After OK the edit's text is stored, so this
  // default becomes an explicit name in fSend.
  f.eSpecUser->setText(fSend.User.empty() ? retrievalUser : Q(fSend.User));
  f.eUserIKEY->setText(fSend.TokenUser.empty() ? retrievalUser : Q(fSend.TokenUser));
  f.eSpecPwd->setText(Q(fSend.Password));
  f.cbSMTPAuth->setChecked(fSend.SMTPAuth);
  f.cbSpecMD5->setChecked(fSend.SpecMD5);
  f.cbMailRetrMD5->setChecked(fSend.RetrMD5);
  f.cbPOPbeforeSMTP->setChecked(fSend.PopBeforeSMTP);
  (fSend.SpecSMTP ? f.rbSpecificSettings : fSend.TokenSMTP ? f.rbIKEY : f.rbMailRetrievalSettings)->setChecked(true);
  f.Token->FTokenSernum = fSend.TokenSN;
  // Taken from the edit and not from the stored account, so a name just typed is the one used; the
  // token control receives it as UTF-8.
  f.Token->AccountName = Utf16ToUtf8(W(D.eName->text()));
  f.Bio->EnableBIO = fSend.EnableBIO;
  f.Bio->CacheBIOEnabled = fSend.CacheBIOEnabled;
  f.Bio->CacheBIOTime = fSend.CacheBIOTime;
  f.Bio->BioReader = fSend.BioReader;
  // RunSendAuth, when set, answers in place of the modal window. Either way the results are read
  // from the form's controls below.
  const bool ok = RunSendAuth ? RunSendAuth(f) : f.exec() == QDialog::Accepted;
  if (!ok) return;
  // 1 selects the specific settings and 2 the token; any other value leaves both flags false,
  // which means the retrieval settings. At most one flag is true afterwards.
  const int rb = f.GetRB();
  fSend.SpecSMTP = rb == 1;
  fSend.TokenSMTP = rb == 2;
  fSend.SMTPAuth = f.cbSMTPAuth->isChecked();
  fSend.PopBeforeSMTP = f.cbPOPbeforeSMTP->isChecked();
  fSend.SpecMD5 = f.cbSpecMD5->isChecked();
  fSend.RetrMD5 = f.cbMailRetrMD5->isChecked();
  fSend.User = W(f.eSpecUser->text());
  // Assigning alone could leave the old characters behind in memory, so they are overwritten
  // first.
  WipeString(fSend.Password);
  fSend.Password = W(f.eSpecPwd->text());
  fSend.TokenUser = W(f.eUserIKEY->text());
  fSend.TokenSN = f.Token->FTokenSernum;
  fSend.EnableBIO = f.Bio->EnableBIO;
  fSend.CacheBIOEnabled = f.Bio->CacheBIOEnabled;
  fSend.CacheBIOTime = f.Bio->CacheBIOTime;
  fSend.BioReader = f.Bio->BioReader;
}

// ---- The SMTP servers "On-The-Go"

void TTransportPage::FillSmtpCombo(int Select) {
  // The entries follow the order of Servers(), so a combo index is also an index into that list.
  // Refilling selects no server in fSend, because the page reacts to activated, which only the
  // user raises. With Select at -1, Qt makes the first entry current.
  cbSMTP->clear();
  for (const auto &s : fSmtps.Servers()) cbSMTP->addItem(Q(s->Server() + u"/" + s->GetDisplayUser()));
  if (Select >= 0 && Select < cbSMTP->count()) cbSMTP->setCurrentIndex(Select);
}

void TTransportPage::MultiSmtpClicked() {
  const bool on = cbMultiSMTP->isChecked();
  if (on) {
    // Ticked is given the values currently on the page and returns the server to select, negative
    // for none. In that case fSend stays as it was and just the controls are swapped.
    const int at = fSmtps.Ticked(SendingFields());
    FillSmtpCombo(at);
    if (at >= 0) {
      fSend = SendingFields();
      fSmtps.Select(at, fSend);
      ShowSendFields();
    }
  }
  eSMTP->setVisible(!on);
  cbSMTP->setVisible(on);
  // The label's key goes to the control that names the server.
  lSmtp->setBuddy(on ? static_cast<QWidget *>(cbSMTP) : eSMTP);
  bMultiSmtp->setEnabled(on);
}

void TTransportPage::SmtpServerSelected() {
  // Runs queued, so the index is read now instead of being passed along: the list may have been
  // refilled in the meantime. It is -1 when the list is empty.
  const int at = cbSMTP->currentIndex();
  if (at < 0) return;
  // The edits in the controls go into fSend before Select works on it; ShowSendFields then shows
  // what Select has left there.
  fSend = SendingFields();
  fSmtps.Select(at, fSend);
  ShowSendFields();
}

void TTransportPage::ConfigureSmtpServers() {
  // Brings fSend up to date with the page, so that BeforeConfigure sees values typed since the
  // last selection.
  fSend = SendingFields();
  fSmtps.BeforeConfigure(fSend);
  TMultiSmtpForm f(&D);
  f.SetUser(D.UU);
  f.SetServers(fSmtps.Servers());
  const bool ok = RunServerList ? RunServerList(f) : f.exec() == QDialog::Accepted;
  if (!ok) {
    // The list window works on the server objects themselves, so their names may have changed even
    // after Cancel; the entries are rebuilt for that reason. With no current server index 0 is
    // asked for, which FillSmtpCombo ignores if the list is empty.
    FillSmtpCombo(std::max(fSmtps.Current(), 0));
    return;
  }
  // Ownership moves to old, from which TakeServers builds the edited list. Between this move and
  // Configured, fSmtps has no list to rely on, so nothing may read its servers there.
  TSmtpServerList old = std::move(fSmtps.Servers());
  const int at = fSmtps.Configured(f.TakeServers(old));
  // Servers removed in the list window are freed with `old`.
  FillSmtpCombo(at);
  // Queued, so that the selection happens after this method has returned, when the list window and
  // the removed servers are gone.
  QMetaObject::invokeMethod(this, [this] { SmtpServerSelected(); }, Qt::QueuedConnection);
}

// ---- Exchange and protocol logging

void TTransportPage::UpdateExchangeEnabled() {
  const bool profile = rbExistingProfile->isChecked();
  cbExistingProfile->setEnabled(profile);
  eExchangeComputer->setEnabled(!profile);
  eExchangeMailbox->setEnabled(!profile);
}

void TTransportPage::UpdateLogging() {
  eRetrieveLogFile->setEnabled(cbRetrievalLogging->isChecked());
  btnRetrievalLogFile->setEnabled(cbRetrievalLogging->isChecked());
  eSendLogFile->setEnabled(cbSendLogging->isChecked());
  btnSendLogFile->setEnabled(cbSendLogging->isChecked());
}

void TTransportPage::SelectLogFile(QLineEdit *Edit) {
  const std::u16string folder = GetDefaultMailDir();
  std::u16string chosen;
  if (ChooseLogFile) {
    chosen = ChooseLogFile(&D, folder);
  } else {
    QFileDialog dlg(&D, QString(), Q(folder), tr("Log files (*.log);;Any file (*)"));
    // Save mode lets the user name a file that does not exist yet. With the default suffix, a
    // typed name like trace becomes trace.log.
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix("log");
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) chosen = W(dlg.selectedFiles().front());
  }
  // Empty stands for a cancelled choice and keeps the path already in the edit.
  if (!chosen.empty()) Edit->setText(Q(chosen));
}

// ---- OK

void TTransportPage::Store(TUser &U, TUserProtocolType Kind) {
  // Exchange has its own host and user edits; the other kinds use those of the transport page.
  // With an existing profile chosen, the stored host and user are left unchanged.
  TAccountSettings S(U);
  if (Kind == uptExchange) {
    if (rbSpecificSettings->isChecked()) {
      S.SetReceiveHost(TrimW(W(eExchangeComputer->text())));
      S.SetReceiveUser(TrimW(W(eExchangeMailbox->text())));
      // An empty profile is the mark by which SetData recognises the specific settings, so an old
      // name must not remain here.
      S.SetExchangeProfile(u"");
    } else {
      S.SetExchangeProfile(cbExistingProfile->currentIndex() >= 0 ? W(cbExistingProfile->currentText()) : u"");
    }
    S.SetExchangeLog(cbLogExchange->isChecked());
  } else {
    S.SetReceiveHost(TrimW(W(ePop->text())));
    S.SetReceiveUser(TrimW(W(D.ePopUser->text())));
  }
  S.SetConnRece(cbReceConnection->currentIndex());
  // All receive ports are saved whatever the kind, so the numbers for the protocols not in use
  // survive as well.
  S.SetPort_Pop(Ports.Pop);
  S.SetPort_Pop_TLS(Ports.PopTLS);
  S.SetPort_Imap(Ports.Imap);
  S.SetPort_Imap_TLS(Ports.ImapTLS);
  // Collected once, so the account's own sending fields and the server list are stored from the
  // same values.
  const TSendingFields send = SendingFields();
  StoreSendingFields(U, send);
  const bool multi = cbMultiSMTP->isChecked();
  U.SetBool(accs::ExtraSmtpInUse, multi);
  fSmtps.Store(U, multi, cbSMTP->currentIndex(), send);
  // Accounts of other kinds keep whatever EWS values they have stored, since these controls are
  // hidden for them.
  if (Kind == uptEws) {
    U.SetInt(kEwsSslFlags, SslFlagsOf({cbSkipCertChecks->isChecked(), cbNoCommonName->isChecked(),
                                       cbNoExpiration->isChecked()}));
    U.SetBool(kEwsHiddenFolders, cbHiddenFolders->isChecked());
    S.Set_AllowCleartextLogon(cbEwsClearText->isChecked());
  }
  // Protocol logging: written only when the page changed something.
  TProtocolLogging retrieval = fRetrievalLog, sending = fSendLog;
  retrieval.Logging = cbRetrievalLogging->isChecked();
  retrieval.File = W(eRetrieveLogFile->text());
  sending.Logging = cbSendLogging->isChecked();
  sending.File = W(eSendLogFile->text());
  if (!(retrieval == fRetrievalLog) || !(sending == fSendLog)) {
    WriteProtocolLogging(U.DirExpanded(), retrieval, sending);
    // The new state becomes the basis for comparison, so storing again without a change does not
    // write the files a second time.
    fRetrievalLog = retrieval;
    fSendLog = sending;
  }
  // Exchange, IMAP and EWS accounts keep their kind; any other is a POP3 account.
  if (Kind != uptExchange && Kind != uptIMAP && Kind != uptEws) U.SetProtocolType(uptPop);
}
