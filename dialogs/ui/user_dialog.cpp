/*
 * Builds the account properties window, fills it from an account and writes it back when OK is
 * pressed. BuildSheets makes the controls once, SetData copies the account into fForm and on into
 * the controls, and CurrentForm reads the controls over a copy of fForm. The authentication and
 * protocol dialogs change the window's own copies, which reach the account when done hands the
 * form to ApplyAccountEdit. A refusal there keeps the window open. The stacked widget holds the
 * sheets in the order of Sheets, so one number serves as an index into both.
 */
#include "dialogs/ui/user_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QPlainTextEdit>
#include <QGridLayout>
#include <QSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "config/store_files.h"
#include "config/ui/window_sizes_qt.h"
#include "config/window_sizes.h"
#include "dialogs/ui/account_editors.h"
#include "dialogs/ui/rece_auth_form.h"
#include "dialogs/ui/transport_page.h"
#include "dialogs/ui/rss_user_editor.h"
#include "dialogs/ui/small_controls.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "imap/imap_folder_ops.h"
#include "imap/ui/imap_banner.h"
#include "model/account.h"
#include "model/account_dialogs.h"
#include "model/account_files.h"
#include "model/model_startup.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "net/ui/token_auth_controls.h"
#include "platform/utf.h"

namespace {

// The constructor loads the window size under this key and done saves it under the same one, so
// the two uses have to change together.
const char16_t *const kSizeKey = u"\\AccountEditor";
constexpr std::uint32_t kHelpContext = 10011;
// The height the window is kept within the desktop by.
constexpr int kXHeight = 480;

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string W(const QString &S) { return S.toStdU16String(); }
// A memo's text with the stored line breaks (CR LF).
std::u16string MemoText(const QPlainTextEdit *E) {
  // The editor hands its text out with single LF breaks, so the replacement cannot double a CR:
  // "a" and "b" on two lines become a, CR, LF, b.
  QString t = E->toPlainText();
  t.replace(QChar(u'\n'), QStringLiteral("\r\n"));
  return W(t);
}

// The display names of the protocols.
std::u16string ProtocolName(TUserProtocolType T) {
  // A kind without a case here gives an empty name, which leaves the protocol label blank.
  switch (T) {
    case uptPop: return u"POP3";
    case uptIMAP: return u"IMAP4";
    case uptExchange: return u"Exchange";
    case uptNNTP: return u"NNTP";
    case uptRSS: return u"RSS";
    case uptImapToPOP: return u"ImapToPOP";
    case uptSocialNetwork: return u"SocialNetwork";
    case uptEws: return u"EWS";
    default: return u"";
  }
}

// The decoded names of the account's folders but the Inbox, depth first.
void CollectImapFolders(TUser &U, TMailFolder *F, std::vector<std::u16string> &Names) {
  if (!F) return;
  for (int i = 0; i < F->Count(); ++i) {
    TMailFolder *sub = F->GetSubfolder(i);
    if (!sub) continue;
    // Just the Inbox's own name is left out. The recursion below still enters it, so folders under
    // the Inbox are listed. The folder passed in at the top is not listed itself.
    if (sub != U.Inbox) Names.push_back(sub->FullNameSearchable());
    CollectImapFolders(U, sub, Names);
  }
}

}  // namespace

// Page must already have a vertical box layout, which NewSheet provides. The Suffix keeps the
// object names of the two sets apart, "cbMarkRead" and "cbMarkRead2", because boxes are looked up
// by name across the whole window. The handlers capture this, so the object has to stay at its
// address as long as the boxes can be clicked.
TMarkReadControls::TMarkReadControls(QWidget *Page, QObject *Context, const char *Suffix) {
  auto *row = new QHBoxLayout;
  cbMarkRead = new QCheckBox(QObject::tr("Mark message as read when it is being read for"), Page);
  eReadTime = new QSpinBox(Page);
  eReadTime->setRange(0, 10000000);
  row->addWidget(cbMarkRead);
  row->addWidget(eReadTime);
  row->addWidget(new QLabel(QObject::tr("sec"), Page));
  row->addStretch();
  cbMarkReadOpen = new QCheckBox(QObject::tr("Mark message as read only when it is open in a separate window"), Page);
  cbMarkRead->setObjectName(QStringLiteral("cbMarkRead") + Suffix);
  cbMarkReadOpen->setObjectName(QStringLiteral("cbMarkReadOpen") + Suffix);
  auto *v = static_cast<QVBoxLayout *>(Page->layout());
  v->addLayout(row);
  v->addWidget(cbMarkReadOpen);
  // The two boxes exclude each other, yet both may be clear, which is why they are not radio
  // buttons. The clicked signal is not sent for setChecked, so clearing the other box cannot set
  // off a chain, and code that fills the boxes has to call Update itself.
  QObject::connect(cbMarkRead, &QAbstractButton::clicked, Context, [this] {
    if (cbMarkRead->isChecked()) cbMarkReadOpen->setChecked(false);
    Update();
  });
  QObject::connect(cbMarkReadOpen, &QAbstractButton::clicked, Context, [this] {
    if (cbMarkReadOpen->isChecked()) cbMarkRead->setChecked(false);
    Update();
  });
}

// The seconds matter only for marking after a reading time, so the number is enabled when that box
// is checked and the other is not. If stored data has both checked, it stays disabled.
void TMarkReadControls::Update() { eReadTime->setEnabled(cbMarkRead->isChecked() && !cbMarkReadOpen->isChecked()); }

// The order of the steps matters. The sheets must exist before TTransportPage is made, the tree's
// signal is connected before SetData fills the tree, and SetData needs Transport. With a null
// account the window is built but stays unfilled.
TUserDialog::TUserDialog(TUser *U, QWidget *Owner) : QDialog(Owner), UU(U) {
  setObjectName("TUserDialog");
  setWindowTitle(tr("Account Properties"));
  setModal(true);
  auto *layout = new QVBoxLayout(this);
  auto *split = new QSplitter(this);
  lTabs = new QTreeWidget(split);
  lTabs->setObjectName("lTabs");
  lTabs->setHeaderHidden(true);
  lTabs->setMinimumWidth(170);
  Book = new QStackedWidget(split);
  split->addWidget(lTabs);
  split->addWidget(Book);
  split->setStretchFactor(1, 1);
  layout->addWidget(split, 1);
  BuildSheets();

  AddDialogButtons(this, layout, bOK, bCancel, &bHelp);
  ConnectHelpButton(bHelp, kHelpContext);
  Transport = new TTransportPage(*this);
  connect(lTabs, &QTreeWidget::currentItemChanged, this, [this] { NodeChanged(); });

  // ApplyAccountEdit asks its questions and does its server work through these hooks, so the code
  // that checks and stores the form does not have to know this window.
  Hooks.Confirm = [](const std::u16string &Question) { return AskYesNo(Question); };
  // The mailbox is made on the server under a progress banner over the window.
  Hooks.CreateImapMailbox = [this](TUser &A, const std::u16string &Name, std::u16string &Error) {
    TImapBanner banner(this);
    TDataContainer data;
    banner.Data = &data;
    // A mailbox the server lists already (one the list offered) is taken as it is.
    auto *task = new TImapCreateFolderTask(Name, true, u"");
    task->SetBool(opsv::MayExist, true);
    const bool ok = banner.SetTask(&A, task, nullptr);
    // A failure must leave a text behind: when the banner gives no reason, "not connected" takes
    // its place.
    if (!ok) Error = banner.ErrorStr.empty() ? std::u16string(u"not connected") : banner.ErrorStr;
    return ok;
  };
  // The root account is left out here just as SetData leaves out its Transport page, so unfilled
  // controls are never stored. The kind comes from fForm, so a protocol changed in this window
  // decides which values are written.
  Hooks.StoreTransport = [this](TUser &A) {
    if (!A.IsRoot()) Transport->Store(A, fForm.ProtocolType);
  };
  resize(720, 480);
  // The saved size is a convenience: if reading it throws, the error is logged and the window
  // still opens.
  try {
    TQtSizedWindow sized(this);
    TFormSizesSaver::LoadFromRegistry(sized, kSizeKey, false);
  } catch (const std::exception &e) {
    WriteExLog(u"AccountProperties", u"window size", &e);
  }
  if (U) SetData(U);
  // The form previews the keys of its controls (Ctrl+Tab, Delete).
  for (QWidget *w : findChildren<QWidget *>()) w->installEventFilter(this);
}

TUserDialog::~TUserDialog() = default;

// Makes the frame of one sheet, a bold title in a vertical layout, and records it under Index.
// Callers cast layout() to QVBoxLayout on the strength of this. Being a child of Book does not yet
// make the sheet one of its pages; the loop at the end of BuildSheets adds it, in index order.
QWidget *TUserDialog::NewSheet(int Index, const QString &Title) {
  auto *sheet = new QWidget(Book);
  auto *v = new QVBoxLayout(sheet);
  auto *title = new QLabel(Title, sheet);
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  v->addWidget(title);
  Sheets[static_cast<std::size_t>(Index)] = sheet;
  return sheet;
}

void TUserDialog::BuildSheets() {
  // Every slot starts as null. Later code tells by that which pages still need a frame.
  Sheets.assign(asSheetCount, nullptr);
  // Takes a sheet's title from the page tree, so sheet and node read the same. A page the tree
  // does not have gets an empty title.
  auto titled = [](int Page) {
    for (const TAccountPageNode &n : AccountPageTree())
      if (n.Page == Page) return Q(AccountPageText(n));
    return QString();
  };
  // General
  {
    QWidget *s = NewSheet(apGeneral, titled(apGeneral));
    auto *form = new QFormLayout;
    eName = new QLineEdit(s);
    eName->setObjectName("eName");
    eFromName = new QLineEdit(s);
    eFromName->setObjectName("eFromName");
    eFromAddr = new QLineEdit(s);
    eFromAddr->setObjectName("eFromAddr");
    eReplyName = new QLineEdit(s);
    eReplyAddr = new QLineEdit(s);
    eOrg = new QLineEdit(s);
    edVFolderTempl = new QLineEdit(s);
    edVFolderTempl->setObjectName("edVFolderTempl");
    form->addRow(tr("Account &name:"), eName);
    form->addRow(tr("&Full name:"), eFromName);
    form->addRow(tr("&E-mail address:"), eFromAddr);
    form->addRow(tr("Reply-to na&me:"), eReplyName);
    form->addRow(tr("&Reply-to address:"), eReplyAddr);
    form->addRow(tr("&Organization:"), eOrg);
    form->addRow(tr("&Virtual folder name template:"), edVFolderTempl);
    static_cast<QVBoxLayout *>(s->layout())->addLayout(form);
    cbDefMailTo = new QCheckBox(tr("&This account is the default for \"mailto:\" URLs"), s);
    s->layout()->addWidget(cbDefMailTo);
    cbAddrBook = new QComboBox(s);
    cbAddrBook->setObjectName("cbAddrBook");
    auto *book = new QFormLayout;
    book->addRow(tr("Default &address book:"), cbAddrBook);
    static_cast<QVBoxLayout *>(s->layout())->addLayout(book);
    // The account's own card and certificates, in their own editor.
    bvCard = new QPushButton(tr("&Edit personal vCard"), s);
    bEditCertificates = new QPushButton(tr("Edit personal Certificates"), s);
    AddButtonRow(static_cast<QVBoxLayout *>(s->layout()), {bvCard, bEditCertificates});
    // Whether the editor exists is decided once, when the window is built. EditPersonalCard tests
    // the hook again before it calls it.
    const bool editor = static_cast<bool>(AccountEditorHooks().EditPersonalCard);
    bvCard->setVisible(editor);
    bEditCertificates->setVisible(editor);
    connect(bvCard, &QAbstractButton::clicked, this, [this] { EditPersonalCard(false); });
    connect(bEditCertificates, &QAbstractButton::clicked, this, [this] { EditPersonalCard(true); });
  }
  // Transport
  {
    QWidget *s = NewSheet(apTransport, titled(apTransport));
    auto *v = static_cast<QVBoxLayout *>(s->layout());
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Protocol:"), s));
    lbProtoName = new QLabel(s);
    row->addWidget(lbProtoName);
    bChangeProto = new QPushButton(tr("Change..."), s);
    row->addWidget(bChangeProto);
    row->addStretch();
    v->addLayout(row);
    auto *form = new QFormLayout;
    ePopUser = new QLineEdit(s);
    ePopUser->setObjectName("ePopUser");
    ePopPsw = new QLineEdit(s);
    ePopPsw->setObjectName("ePopPsw");
    ePopPsw->setEchoMode(QLineEdit::Password);
    form->addRow(tr("&User name:"), ePopUser);
    form->addRow(tr("&Password:"), ePopPsw);
    v->addLayout(form);
    bReceAuth = new QPushButton(tr("&Authentication..."), s);
    v->addWidget(bReceAuth, 0, Qt::AlignLeft);
    // The box is made without keeping a pointer to it. Its object name is what links it to the
    // tables that fill and store it.
    AddCheck(s, "cbFullFetch", tr("&Combined delivery (send+receive)"));
    cbDelivery = new QComboBox(s);
    // The position is the meaning: CurrentForm treats index 1 as deferred sending, so the two
    // items must keep their order.
    cbDelivery->addItems({tr("Immediate"), tr("Deferred")});
    auto *delivery = new QFormLayout;
    delivery->addRow(tr("Mail &delivery:"), cbDelivery);
    v->addLayout(delivery);
    connect(bReceAuth, &QAbstractButton::clicked, this, [this] { EditReceiveAuth(); });
    connect(bChangeProto, &QAbstractButton::clicked, this, [this] { ChangeProtocol(); });
  }
  // Network: without a dial-up phone book only the local network is offered.
  {
    QWidget *s = NewSheet(apNetwork, titled(apNetwork));
    auto *v = static_cast<QVBoxLayout *>(s->layout());
    rbLAN = new QRadioButton(tr("Connect using &local network"), s);
    rbDUN = new QRadioButton(tr("Connect using &dial-up networking"), s);
    lDUN = new QComboBox(s);
    bMoreDial = new QPushButton(tr("Mor&e..."), s);
    cbOwnConnection = new QCheckBox(tr("Use Account-specific Network settings"), s);
    cbAutoDisconnect = new QCheckBox(tr("A&uto-disconnect after mail transmission"), s);
    cbUseExistingDUN = new QCheckBox(tr("Use an e&xisting Dial-up connection (if any)"), s);
    cbNoAutoDial = new QCheckBox(tr("&No automatic dial for periodical checking"), s);
    eDialHold = new QSpinBox(s);
    eDialHold->setRange(1, 86400);
    eRetries = new QSpinBox(s);
    eRetries->setRange(0, 100000);
    eTimeout = new QSpinBox(s);
    eTimeout->setRange(0, 3600000);
    eTimeout->setSingleStep(10);
    eTimeout->setValue(60);
    v->addWidget(cbOwnConnection);
    v->addWidget(rbLAN);
    v->addWidget(rbDUN);
    v->addWidget(lDUN);
    v->addWidget(cbAutoDisconnect);
    v->addWidget(cbUseExistingDUN);
    v->addWidget(cbNoAutoDial);
    auto *form = new QFormLayout;
    form->addRow(tr("&Pause between dials (sec):"), eDialHold);
    form->addRow(tr("&Maximum number of retries:"), eRetries);
    form->addRow(tr("Server &timeout (sec):"), eTimeout);
    v->addLayout(form);
    v->addWidget(bMoreDial, 0, Qt::AlignLeft);
    rbLAN->setChecked(true);
    rbDUN->setEnabled(false);
    lDUN->setEnabled(false);
    // The dial-up settings apply only to a dial-up connection.
    for (QWidget *w : {static_cast<QWidget *>(bMoreDial), static_cast<QWidget *>(cbAutoDisconnect),
                       static_cast<QWidget *>(cbUseExistingDUN), static_cast<QWidget *>(cbNoAutoDial),
                       static_cast<QWidget *>(eDialHold), static_cast<QWidget *>(eRetries)})
      w->setEnabled(false);
    connect(bMoreDial, &QAbstractButton::clicked, this, [this] { EditDialUpLogin(); });
  }
  // Mail management: what happens to messages on the server ("Default"),
  // or the IMAP special mailboxes ("IMAP").
  {
    QWidget *sheet = NewSheet(apMsgManagement, titled(apMsgManagement));
    // Both variants of the page are built whatever the account's kind. SetData then picks the one
    // to show, so the controls of the other exist and can be filled without checks.
    nbManagement = new QStackedWidget(sheet);
    sheet->layout()->addWidget(nbManagement);
    AddCheck(sheet, "cbDontForceAscii", tr("Use user-defined character set for ASCII-only messages"));
    pgManagementDefault = new QWidget(nbManagement);
    {
      auto *v = new QVBoxLayout(pgManagementDefault);
      cbDelete = new QRadioButton(tr("&Delete received messages from server"), pgManagementDefault);
      cbLeave = new QRadioButton(tr("&Leave messages on server"), pgManagementDefault);
      cbDelTrash = new QCheckBox(tr("Delete message from server when it is removed from &Trash"), pgManagementDefault);
      cbMaxDays = new QCheckBox(tr("&Keep messages on server for"), pgManagementDefault);
      eMaxDays = new QSpinBox(pgManagementDefault);
      eMaxDays->setRange(0, 3650);
      auto *days = new QHBoxLayout;
      days->addWidget(cbMaxDays);
      days->addWidget(eMaxDays);
      days->addWidget(new QLabel(tr("days"), pgManagementDefault));
      days->addStretch();
      v->addWidget(cbDelete);
      v->addWidget(cbLeave);
      v->addWidget(cbDelTrash);
      v->addLayout(days);
      AddNumber(pgManagementDefault, new QLabel(tr("Message body lines to download with header"), pgManagementDefault),
                TAccountSettings::ID_TopLines, 0, 10000, QString());
      // AddCheck first puts the box into the page's column, and AddNumber then takes it out again
      // and sets it in a row with its number.
      AddNumber(pgManagementDefault,
                AddCheck(pgManagementDefault, "cbLimit", tr("&Receive header only if message size is greater than")),
                TAccountSettings::ID_SizeLimit, 0, 10000000, tr("KB"));
      AddCheck(pgManagementDefault, "cbDspAll", tr("Show &all messages left on the server"));
      // The stored value of such a choice is the index of the item, so inserting or reordering
      // items would change what existing accounts mean.
      cb8bits = AddChoice(pgManagementDefault, tr("8-bit message bodies:"), TAccountSettings::ID__8BitEncode,
                          {tr("No encoding (as is)"), tr("Quoted-Printable (semi-readable)"),
                           tr("Base64 (non-readable)")});
      cb8BitHeaders = AddChoice(pgManagementDefault, tr("8-bit headers:"), TAccountSettings::ID__HeaderEncoding,
                                {tr("Auto"), tr("Quoted-Printable"), tr("Base64"), tr("8-bit Quoted-Printable"),
                                 tr("8-bit No encoding")});
      AddCheck(pgManagementDefault, "cbDelLargeMsgs", tr("Delete large messages from the server"));
      AddCheck(pgManagementDefault, "cbAutoDispatch", tr("In&voke automatically at each mail check"));
      // What a locked account does at a mail check: kept as a plain store's only.
      if (!IsStoreEncrypted())
        cbLockedDispatch = AddChoice(pgManagementDefault, tr("When the account is locked:"),
                                     TAccountSettings::ID__DispatchLocked,
                                     {tr("Prompt for action"), tr("Do not initiate mail retrieval session"),
                                      tr("Prompt for password"), tr("Receive new mail without dispatching"),
                                      tr("Dispatch without unlocking the account (INSECURE!)")});
      v->addStretch();
      // Both signals are toggled, not clicked, so filling the page from code updates the dependent
      // controls too.
      for (QAbstractButton *b : {static_cast<QAbstractButton *>(cbLeave), static_cast<QAbstractButton *>(cbMaxDays)})
        connect(b, &QAbstractButton::toggled, this, [this] { UpdateLeaveOnServer(); });
    }
    nbManagement->addWidget(pgManagementDefault);
    pgManagementImap = new QWidget(nbManagement);
    nbManagement->addWidget(pgManagementImap);
    QWidget *s = pgManagementImap;
    auto *v = new QVBoxLayout(s);
    auto *grid = new QFormLayout;
    eIMAProot = new QLineEdit(s);
    grid->addRow(tr("IMAP &root folder:"), eIMAProot);
    // The members are taken by reference because the lambda creates the controls they point to.
    // The combo boxes are editable and begin without items: the name is typed or filled in, and
    // the list of folders is added when the page is first opened.
    auto mailbox = [&](QCheckBox *&Check, QComboBox *&Combo, const QString &Caption, const char *Name) {
      Check = new QCheckBox(Caption, s);
      Combo = new QComboBox(s);
      Combo->setEditable(true);
      Combo->setObjectName(Name);
      grid->addRow(Check, Combo);
    };
    mailbox(cbIMAPOutbox, eImapOutbox, tr("Keep the Outbox on the server:"), "eImapOutbox");
    mailbox(cbIMAPSent, eImapSent, tr("Keep sent mail on the server:"), "eImapSent");
    mailbox(cbImapTrash, eImapTrash, tr("Keep the Trash on the server:"), "eImapTrash");
    v->addLayout(grid);
    auto *connectGroup = new QGroupBox(tr("Connect to the server"), s);
    auto *cv = new QVBoxLayout(connectGroup);
    rbPellamStart = new QRadioButton(tr("when Pellam starts"), connectGroup);
    rbAccountSelected = new QRadioButton(tr("when the account is selected"), connectGroup);
    rbLoadMsgContent = new QRadioButton(tr("to load contents of a message or do another action"), connectGroup);
    rbExplicitConnect = new QRadioButton(tr("only when the user explicitly invokes \"connect\" command"), connectGroup);
    // The group box as common parent makes these four exclude one another. SetData and CurrentForm
    // number them 1 to 4 in this order.
    for (QRadioButton *b : {rbPellamStart, rbAccountSelected, rbLoadMsgContent, rbExplicitConnect}) cv->addWidget(b);
    v->addWidget(connectGroup);
    auto *dc = new QHBoxLayout;
    cbIMAPAutoDisconnect = new QCheckBox(tr("When inactive, &disconnect after"), s);
    eIMAPdcTime = new QSpinBox(s);
    eIMAPdcTime->setRange(1, 10000000);
    cbIMAPdcInterval = new QComboBox(s);
    // The index of the unit is stored as it is, so the order of these items is part of the saved
    // value.
    cbIMAPdcInterval->addItems({tr("seconds"), tr("minutes"), tr("hours")});
    dc->addWidget(cbIMAPAutoDisconnect);
    dc->addWidget(eIMAPdcTime);
    dc->addWidget(cbIMAPdcInterval);
    dc->addStretch();
    v->addLayout(dc);
    v->addStretch();
  }
  // Deletion
  {
    QWidget *s = NewSheet(apDeletion, titled(apDeletion));
    auto *v = static_cast<QVBoxLayout *>(s->layout());
    // Builds one of the two deletion groups, which offer the same three targets. Each call makes
    // its own button group, so the choice for Del and the one for Shift+Del stay independent.
    auto group = [&](const QString &Title, QRadioButton *&Trash, QRadioButton *&Mark, QRadioButton *&Folder,
                     QLineEdit *&Edit, const char *Name) {
      auto *g = new QGroupBox(Title, s);
      auto *gv = new QVBoxLayout(g);
      Trash = new QRadioButton(tr("Move messages to the Trash folder"), g);
      Mark = new QRadioButton(tr("Mark as deleted, do not use the Trash folder"), g);
      Folder = new QRadioButton(tr("Move to the specified folder"), g);
      Edit = new QLineEdit(g);
      Edit->setObjectName(Name);
      auto *buttons = new QButtonGroup(g);
      for (QRadioButton *b : {Trash, Mark, Folder}) {
        buttons->addButton(b);
        gv->addWidget(b);
      }
      gv->addWidget(Edit);
      // Edit is a reference to a member; the local copy is the plain pointer that the connection
      // needs.
      QLineEdit *edit = Edit;
      connect(Folder, &QAbstractButton::toggled, edit, &QWidget::setEnabled);
      // The signal comes only when the button changes. Without this line the folder name would be
      // editable from the start although its button is not checked.
      edit->setEnabled(false);
      v->addWidget(g);
    };
    group(tr("Deletion"), rbDelTrash, rbDelMark, rbDelFolder, eDelFolder, "eDelFolder");
    group(tr("Alternative deletion (Shift+Del)"), rbAltDelTrash, rbAltDelMark, rbAltDelFolder, eAltDelFolder,
          "eAltDelFolder");
    AddCheck(s, "cbAltPurge", tr("Use alternative deletion method for purging folders"));
    AddCheck(s, "cbCompressEmpty", tr("&Compact emptied folders automatically"));
    AddCheck(s, "cbPurgeUnread", tr("Purge &Unread messages"));
    AddCheck(s, "cbDelMarkRead", tr("Mark deleted messages as read"));
  }
  // Options: mailbox checking.
  {
    QWidget *s = NewSheet(apOptions, titled(apOptions));
    gbChecking = new QGroupBox(tr("Mailbox checking"), s);
    auto *g = new QGridLayout(gbChecking);
    cbCheck = new QCheckBox(tr("&Check mailbox at start-up"), gbChecking);
    cbAutoCheck = new QCheckBox(tr("&Periodical checking each"), gbChecking);
    eCheck = new QSpinBox(gbChecking);
    eCheck->setRange(1, 60000);
    cbPeriodTime = new QComboBox(gbChecking);
    cbPeriodTime->addItems({tr("minutes"), tr("seconds")});
    g->addWidget(cbCheck, 0, 0, 1, 3);
    g->addWidget(cbAutoCheck, 1, 0);
    g->addWidget(eCheck, 1, 1);
    g->addWidget(cbPeriodTime, 1, 2);
    s->layout()->addWidget(gbChecking);
    // Run once by hand after connecting, because a box that begins unchecked and stays so sends no
    // toggled signal.
    auto follow = [this] {
      eCheck->setEnabled(cbAutoCheck->isChecked());
      cbPeriodTime->setEnabled(cbAutoCheck->isChecked());
    };
    connect(cbAutoCheck, &QAbstractButton::toggled, this, follow);
    follow();
    MarkRead = std::make_unique<TMarkReadControls>(s, this, "");
    // Pairs of object name and caption. The name has to match the entry in the account's check-box
    // tables exactly, or the box is drawn but neither filled nor stored.
    for (const auto &[name, caption] : std::initializer_list<std::pair<const char *, const char *>>{
             {"cbEmptyTrash", "&Empty Trash folder on exit"},
             {"cbCompressFolders", "Compact all folders on exit"},
             {"cbIgnoreAll", "&Ignore 'Check All Accounts' request"},
             {"cbCfmImmSend", "Confirm i&mmediate sending"},
             {"cbCfmUnencrSend", "Confirm unencrypted sending"},
             {"cbCheckLocked", "&Allow send/fetch without entering the access password (if any)"},
             {"cbSignCompleted", "Sign when Completed"},
             {"cbEncryptCompleted", "Encrypt when Completed"},
             {"cbMarkRepliedRead", "Mark replied messages as read automatically"},
             {"cbVerboseLog", "Verbose log"}})
      AddCheck(s, name, tr(caption));
    AddNumber(s, new QLabel(tr("Maximum Log file size is"), s), TAccountSettings::ID_MaxLog, 0, 1000000000, tr("KB"));
    cbUsePGP = AddCheck(s, "cbUsePGP", tr("Enable OpenPGP"));
    cbUseSMIME = AddCheck(s, "cbUseSMIME", tr("Enable S/MIME"));
  }
  // Files & directories
  {
    QWidget *s = NewSheet(apFiles, titled(apFiles));
    auto *form = new QFormLayout;
    eHomeDir = new QLineEdit(s);
    eHomeDir->setObjectName("eHomeDir");
    eAttachDir = new QLineEdit(s);
    eAttachDir->setObjectName("eAttachDir");
    // Makes the buttons for one directory edit. Clear puts the default text back instead of
    // emptying the field. The handlers copy Edit and Home, since they run long after this lambda's
    // parameters are gone.
    auto dirRow = [&](QLineEdit *Edit, QPushButton *&Browse, QPushButton *&Clear, bool Home) {
      auto *row = new QHBoxLayout;
      Browse = new QPushButton(tr("&Browse..."), s);
      Clear = new QPushButton(tr("C&lear"), s);
      row->addWidget(Edit, 1);
      row->addWidget(Browse);
      row->addWidget(Clear);
      connect(Clear, &QAbstractButton::clicked, Edit, [Edit] { Edit->setText(Q(DefaultDirText())); });
      connect(Browse, &QAbstractButton::clicked, this, [this, Edit, Home] {
        std::u16string start = W(Edit->text());
        // The default text is a label and not a path, so browsing starts from the directory the
        // account really uses: its home or its attachments folder, according to the row.
        if (start == DefaultDirText() && UU)
          start = Home ? AccountFiles(*UU).HomeDir() : AccountFiles(*UU).AttachDir();
        const std::u16string chosen = BrowseForFolder(GetLngString(222), start, 0);
        // An empty answer means that nothing was chosen and leaves the field as it was.
        if (!chosen.empty()) Edit->setText(Q(chosen));
      });
      return row;
    };
    form->addRow(tr("&Home directory:"), dirRow(eHomeDir, bHomeDir, bClearHome, true));
    form->addRow(tr("&Attachments directory:"), dirRow(eAttachDir, bBrowseAtt, bClearAtt, false));
    static_cast<QVBoxLayout *>(s->layout())->addLayout(form);
    QCheckBox *split = AddCheck(s, "cbSplitSize", tr("By default, split outbound messages larger than this size"));
    // A split size below 16 kilobytes is stored as 16.
    AddNumber(s, split, TAccountSettings::ID_MaxMsgSize, 0, 9000000, tr("KB"), 16);
    // The attachments kept as files beside the messages: an encrypted store
    // keeps them inside, so these controls and their values stay out of it.
    if (!IsStoreEncrypted()) {
      // On an encrypted store this block is skipped and its controls are never made. SetData and
      // CurrentForm therefore test the two combo boxes for null, and the check boxes drop out when
      // their names are looked up.
      gbAttach = new QGroupBox(tr("Attachments"), s);
      auto *g = new QVBoxLayout(gbAttach);
      s->layout()->addWidget(gbAttach);
      AddCheck(gbAttach, "cbTrashAttach", tr("Delete attached files when a message is deleted from &Trash folder"));
      AddCheck(gbAttach, "cbBindAttach", tr("Bind attachments only while sending out mail"));
      auto *form = new QFormLayout;
      cbAttEncoding = new QComboBox(gbAttach);
      cbAttEncoding->addItems({tr("MIME Base64"), tr("UU Encoding")});
      cbStoreAttach = new QComboBox(gbAttach);
      cbStoreAttach->addItems({tr("Separately in a special directory"), tr("In message bodies")});
      form->addRow(tr("Attachment &encoding:"), cbAttEncoding);
      form->addRow(tr("&Store attachments:"), cbStoreAttach);
      g->addLayout(form);
    }
  }
  // Sound: the group of its options shows only while the sound plays.
  {
    QWidget *s = NewSheet(apSound, titled(apSound));
    cbSound = new QCheckBox(tr("&Play sound when new mail arrives"), s);
    gbSound = new QGroupBox(tr("Sound options"), s);
    auto *form = new QFormLayout(gbSound);
    auto *file = new QHBoxLayout;
    eSound = new QLineEdit(gbSound);
    bBrowseWAV = new QPushButton(tr("&Browse..."), gbSound);
    bTestSound = new QPushButton(tr("&Test now"), gbSound);
    file->addWidget(eSound, 1);
    file->addWidget(bBrowseWAV);
    file->addWidget(bTestSound);
    form->addRow(tr("Sound &file:"), file);
    eInterval = new QLineEdit(gbSound);
    // The mask fixes the shape of the interval, two times of four digits each such as 08:00-20:00.
    // It does not limit the hours or minutes.
    eInterval->setInputMask("99:99-99:99");
    form->addRow(tr("Play it &between:"), eInterval);
    s->layout()->addWidget(cbSound);
    s->layout()->addWidget(gbSound);
    connect(cbSound, &QAbstractButton::toggled, gbSound, &QWidget::setVisible);
    connect(bBrowseWAV, &QAbstractButton::clicked, this, [this] {
      // The dialog opens in the folder of the current sound file, and the chosen file is stored
      // with its absolute path.
      const QString start = QFileInfo(eSound->text()).absolutePath();
      const QString chosen = QFileDialog::getOpenFileName(this, Q(GetLngString(47)), start,
                                                          tr("Sound files (*.wav);;All files (*)"));
      if (!chosen.isEmpty()) eSound->setText(QFileInfo(chosen).absoluteFilePath());
    });
    // Played by the program's sound player, which the button needs.
    bTestSound->setVisible(static_cast<bool>(FolderSoundHooks().PlaySoundFile));
    connect(bTestSound, &QAbstractButton::clicked, this, [this] {
      // The hook is tested again at the click, because calling an empty std::function would throw.
      if (!eSound->text().isEmpty() && FolderSoundHooks().PlaySoundFile) FolderSoundHooks().PlaySoundFile(W(eSound->text()));
    });
  }
  // IMAP Fine-Tune
  {
    QWidget *s = NewSheet(apImapTune, titled(apImapTune));
    // Puts a check box, its value and an optional unit side by side in one row of the sheet.
    auto row = [&](QCheckBox *Check, QWidget *Edit, QWidget *After) {
      auto *r = new QHBoxLayout;
      r->addWidget(Check);
      r->addWidget(Edit);
      if (After) r->addWidget(After);
      r->addStretch();
      static_cast<QVBoxLayout *>(s->layout())->addLayout(r);
    };
    auto spin = [&](int Min, int Max) {
      auto *e = new QSpinBox(s);
      e->setRange(Min, Max);
      return e;
    };
    cbRefreshCounters = new QCheckBox(tr("When on-line, refresh counters every"), s);
    eRefresh = spin(1, 1000000000);
    cbRefreshType = new QComboBox(s);
    cbRefreshType->addItems({tr("seconds"), tr("minutes")});
    row(cbRefreshCounters, eRefresh, cbRefreshType);
    cbGetTextOnly = new QCheckBox(tr("When browsing messages, retrieve only message text"), s);
    s->layout()->addWidget(cbGetTextOnly);
    cbFullSmaller = new QCheckBox(tr("Except messages smaller than"), s);
    eFullSmaller = spin(1, 999999999);
    row(cbFullSmaller, eFullSmaller, new QLabel(tr("KB"), s));
    cbMultiPort = new QCheckBox(tr("Allow up to"), s);
    // The lowest value is 1, and CurrentForm also stores 1 when the box beside it is cleared: one
    // connection is what not allowing more amounts to.
    eMultiPort = spin(1, 99);
    row(cbMultiPort, eMultiPort, new QLabel(tr("connections"), s));
    // The boxes above are filled and stored with the others.
    cbRefreshCounters->setObjectName("cbRefreshCounters");
    cbGetTextOnly->setObjectName("cbGetTextOnly");
    cbFullSmaller->setObjectName("cbFullSmaller");
    cbMultiPort->setObjectName("cbMultiPort");
    cbDontUseFilters = AddCheck(s, "cbDontUseFilters", tr("Do not use filters"));
    cbDontUseIdleCmd = AddCheck(s, "cbDontUseIdleCmd", tr("Do not use IDLE command"));
    cbResendIdleCmd = AddCheck(s, "cbResendIdleCmd", tr("Re-send IDLE command each 30 seconds"));
    cbUpdateSubscription = AddCheck(s, "cbUpdateSubscription", tr("Update subscription on startup"));
    cbImapForceExpunge = AddCheck(s, "cbImapForceExpunge", tr("Compact folder after each message deletion"));
    // The controls of this page depend on one another, so one method recomputes all of their
    // states whichever of these boxes changed.
    for (QCheckBox *b : {cbRefreshCounters, cbGetTextOnly, cbFullSmaller, cbMultiPort, cbDontUseIdleCmd})
      connect(b, &QAbstractButton::toggled, this, [this] { UpdateImapTune(); });
  }
  // Memo and Cookies
  {
    QWidget *s = NewSheet(apMemo, titled(apMemo));
    eMemo = new QPlainTextEdit(s);
    s->layout()->addWidget(eMemo);
    QWidget *c = NewSheet(apCookies, titled(apCookies));
    eCookies = new QPlainTextEdit(c);
    c->layout()->addWidget(eCookies);
    bAddCookies = new QPushButton(tr("&Add from file..."), c);
    bClearCookies = new QPushButton(tr("&Clear"), c);
    AddButtonRow(static_cast<QVBoxLayout *>(c->layout()), {bAddCookies, bClearCookies});
    connect(bAddCookies, &QAbstractButton::clicked, this, [this] {
      // ChooseCookieFiles replaces the file dialog when it is set. Otherwise the lambda is called
      // on the spot, and a cancelled dialog gives an empty list, which leaves nothing to add.
      const std::vector<std::u16string> files = ChooseCookieFiles ? ChooseCookieFiles(this) : [this] {
        static QString folder;  // the folder used last, until the program ends
        std::vector<std::u16string> chosen;
        for (const QString &f : QFileDialog::getOpenFileNames(this, Q(GetLngString(133)), folder, "*.txt")) {
          chosen.push_back(W(f));
          folder = QFileInfo(f).absolutePath();
        }
        return chosen;
      }();
      // The cookies are handled with CR LF breaks, the form CurrentForm stores. The text goes back
      // into the editor, so the additions can still be cancelled with the window.
      std::u16string text = MemoText(eCookies);
      AddCookieFiles(text, files);
      eCookies->setPlainText(Q(text));
    });
    connect(bClearCookies, &QAbstractButton::clicked, this, [this] {
      if (MsgBox(GetLngString(134), MB_OKCANCEL | MB_ICONQUESTION, 0) == IDOK) eCookies->clear();
    });
  }
  // The pages whose values come with their own settings: the frame only.
  for (const TAccountPageNode &n : AccountPageTree())
    if (n.Page != apPostponed && !Sheets[static_cast<std::size_t>(n.Page)]) NewSheet(n.Page, Q(AccountPageText(n)));
  {
    // The root account has a shorter options sheet of its own, with a second set of the
    // mark-as-read controls. SetData fills both sets and CurrentForm reads the one that belongs to
    // the account.
    QWidget *s = NewSheet(asRootOptions, titled(apOptions));
    MarkRead2 = std::make_unique<TMarkReadControls>(s, this, "2");
    // The root account's own boxes of the shared values, which decide them for it.
    AddCheck(s, "cbEmptyTrash2", tr("&Empty Trash folder on exit"));
    AddCheck(s, "cbCompressFolders2", tr("Compact all folders on exit"));
  }
  NewSheet(asExchange, tr("Exchange"));
  NewSheet(asPostponed, titled(apPostponed));
  // The template pages receive a function instead of the account itself, because no account is set
  // yet while the sheets are being built.
  Templates = std::make_unique<TAccountTemplatePages>(this, Sheets, Sheets[asPostponed], [this] { return UU; });
  // The boxes made with their rows are found by their names.
  for (const auto &[box, name] : std::initializer_list<std::pair<QCheckBox *, const char *>>{
           {cbDefMailTo, "cbDefMailTo"},
           {cbOwnConnection, "cbOwnConnection"},
           {cbAutoDisconnect, "cbAutoDisconnect"},
           {cbUseExistingDUN, "cbUseExistingDUN"},
           {cbNoAutoDial, "cbNoAutoDial"},
           {cbDelTrash, "cbDelTrash"},
           {cbMaxDays, "cbMaxDays"},
           {cbIMAPOutbox, "cbIMAPOutbox"},
           {cbIMAPSent, "cbIMAPSent"},
           {cbImapTrash, "cbImapTrash"},
           {cbIMAPAutoDisconnect, "cbIMAPAutoDisconnect"},
           {cbCheck, "cbCheck"},
           {cbAutoCheck, "cbAutoCheck"}})
    box->setObjectName(name);
  // Carries a value the account sets whenever it loads; never shown.
  auto *newFilters = new QCheckBox(Sheets[apOptions]);
  newFilters->setObjectName("cbNewFilters");
  newFilters->hide();
  // Fills the stacked widget so that its index equals the position in Sheets. An empty slot still
  // gets a blank widget: leaving it out would shift every later sheet by one and ShowPage would
  // open the wrong one. The stretch keeps the controls at the top.
  for (QWidget *&s : Sheets) {
    if (!s) s = new QWidget(Book);
    static_cast<QVBoxLayout *>(s->layout() ? s->layout() : new QVBoxLayout(s))->addStretch();
    Book->addWidget(s);
  }
}

// Loads everything the window shows from U. The form is taken first and most controls are filled
// from it; the table-driven boxes, numbers and choices read the account directly by their
// identifiers. No value is written to the account here.
void TUserDialog::SetData(TUser *U) {
  UU = U;
  // Every page is built by now: the tables find their boxes.
  ResolveCheckBoxes();
  // The root account stands for the common folders. It gets its own title, its own set of nodes,
  // no name to edit and no mailbox checking.
  const bool root = U->IsRoot();
  fForm = AccountEditFormOf(*U);
  setWindowTitle(root ? Q(GetLngStringDef(1621, u"Common Folders Preferences"))
                      : tr("Account Properties") + " - " + Q(U->Name()));
  // The tree.
  lTabs->clear();
  const TAccountPageRights rights = CurrentAccountPageRights();
  std::vector<std::pair<int, QTreeWidgetItem *>> items;
  // The nodes have to arrive with parents before their children: a parent is searched among the
  // items made so far, and a node whose parent is not found goes to the top level.
  for (const TAccountPageNode &n : AccountPageNodes(fForm.ProtocolType, root, rights)) {
    QTreeWidgetItem *parent = nullptr;
    for (auto &p : items)
      if (p.first == n.Parent) parent = p.second;
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(lTabs);
    item->setText(0, Q(AccountPageText(n)));
    // The page number travels with the item. ShowPage, CurrentPage and TreePages all read it back
    // from this role.
    item->setData(0, Qt::UserRole, n.Page);
    items.emplace_back(n.Page, item);
  }
  lTabs->expandAll();
  // Everything was just expanded, and these two branches are folded again. Their subpages are
  // still in the tree and can still be reached.
  for (auto &p : items)
    if (p.first == apTransport || p.first == apMsgManagement) p.second->setExpanded(false);
  if (rights.Slave) {
    eName->setReadOnly(true);
    cbDefMailTo->setVisible(false);
  }
  cbDefMailTo->setChecked(fForm.DefMailTo);
  gbChecking->setVisible(!root);
  // Both sets get the same values, whichever of them the account will show. Update is needed
  // because setting the boxes from code does not send the clicked signal.
  for (TMarkReadControls *m : {MarkRead.get(), MarkRead2.get()}) {
    m->cbMarkRead->setChecked(fForm.MarkReadTime);
    m->cbMarkReadOpen->setChecked(fForm.MarkReadOpen);
    m->eReadTime->setValue(fForm.ReadTime);
    m->Update();
  }
  cbSound->setChecked(fForm.PlaySound);
  // Set explicitly, because a box that was unchecked and stays unchecked sends no signal, and the
  // group would then remain visible.
  gbSound->setVisible(fForm.PlaySound);
  eSound->setText(Q(fForm.InSound));
  eInterval->setText(Q(fForm.SoundTime));
  // The check-box table; a box the window lacks is skipped.
  for (const auto &[box, id] : fFillChecks) box->setChecked(U->GetBool(id));
  // These boxes say the opposite of the stored flag: a stored true shows as unchecked, and
  // CurrentForm turns it round again.
  for (const auto &[box, id] : fInverted) box->setChecked(!U->GetBool(id));
  Templates->Fill(fForm);
  FillAddressBooks();
  if (cbAttEncoding) cbAttEncoding->setCurrentIndex(TAccountSettings(*U).Get_AttachmentEncode() == uaeUUE ? 1 : 0);
  if (cbStoreAttach) cbStoreAttach->setCurrentIndex(TAccountSettings(*U).Get_StoreFiles() ? 1 : 0);
  // A stored number outside the control's range is shown at the nearest limit: 20000 body lines
  // appear as 10000. The limited number is then what CurrentForm reads back.
  for (const TNumber &n : fNumbers) n.Edit->setValue(std::clamp(U->GetInt(n.Id), n.Edit->minimum(), n.Edit->maximum()));
  cbDelivery->setCurrentIndex(TAccountSettings(*U).Get_DeferredSend() ? 1 : 0);
  for (const auto &[combo, id] : fChoices) {
    const int i = U->GetInt(id);
    // An index that the list does not have, negative or too large, falls back to the first item.
    combo->setCurrentIndex(i >= 0 && i < combo->count() ? i : 0);
  }
  eIMAProot->setText(Q(fForm.ImapRoot));
  cbIMAPAutoDisconnect->setChecked(fForm.ImapAutoDisconnect);
  eIMAPdcTime->setValue(fForm.ImapDCTime);
  cbIMAPdcInterval->setCurrentIndex(fForm.ImapDCTimeType);
  eRefresh->setValue(fForm.ImapFolderRefresh);
  cbRefreshType->setCurrentIndex(fForm.ImapFolderRefreshType);
  eFullSmaller->setValue(fForm.ImapFullTextLimit);
  eMultiPort->setValue(fForm.ImapMaxMultiPort);
  // Called directly as well, so the enabled states are right even if none of the boxes changed
  // while being filled.
  UpdateImapTune();
  eMemo->setPlainText(Q(fForm.Memo));
  eCookies->setPlainText(Q(fForm.Cookies));
  cbCheck->setChecked(fForm.CheckOnActivate);
  cbAutoCheck->setChecked(fForm.AutoCheckOn);
  const TCheckInterval interval = CheckIntervalOf(fForm.AutoCheck);
  eCheck->setValue(interval.Number);  // at least 1: an interval of 0 shows as 1 minute
  cbPeriodTime->setCurrentIndex(interval.Seconds ? 1 : 0);
  eName->setEnabled(!root);
  // The values.
  eName->setText(Q(fForm.Name));
  eFromName->setText(Q(fForm.FromName));
  eFromAddr->setText(Q(fForm.FromAddr));
  eReplyName->setText(Q(fForm.ReplyName));
  eReplyAddr->setText(Q(fForm.ReplyAddr));
  eOrg->setText(Q(fForm.Organization));
  edVFolderTempl->setText(Q(fForm.VFolderTemplate));
  lbProtoName->setText(Q(ProtocolName(fForm.ProtocolType)));
  // For these two kinds no other protocol is offered from this page.
  bChangeProto->setVisible(fForm.ProtocolType != uptIMAP && fForm.ProtocolType != uptEws);
  ePopUser->setText(Q(fForm.ReceiveUser));
  ePopPsw->setText(Q(fForm.Password));
  (fForm.DelMode == 1 ? rbDelMark : fForm.DelMode == 2 ? rbDelFolder : rbDelTrash)->setChecked(true);
  (fForm.AltDelMode == 1 ? rbAltDelMark : fForm.AltDelMode == 2 ? rbAltDelFolder : rbAltDelTrash)->setChecked(true);
  eDelFolder->setText(Q(fForm.DelFolder));
  eAltDelFolder->setText(Q(fForm.AltDelFolder));
  nbManagement->setCurrentWidget(fForm.ProtocolType == uptIMAP ? pgManagementImap : pgManagementDefault);
  (fForm.DelMessages ? cbDelete : cbLeave)->setChecked(true);
  cbDelTrash->setChecked(fForm.DelTrashMsgs);
  cbMaxDays->setChecked(fForm.DelOldMsgs);
  eMaxDays->setValue(fForm.MaxDays);
  UpdateLeaveOnServer();
  QRadioButton *connectRule[] = {rbPellamStart, rbAccountSelected, rbLoadMsgContent, rbExplicitConnect};
  // The modes run from 1 to 4. Anything else, such as 0 in an account that has none, selects the
  // third one, connecting when a message has to be loaded.
  const int rule = fForm.ImapConnectMode;
  (rule >= 1 && rule <= 4 ? connectRule[rule - 1] : rbLoadMsgContent)->setChecked(true);
  cbIMAPOutbox->setChecked(fForm.ImapOutbox.Use);
  cbIMAPSent->setChecked(fForm.ImapSent.Use);
  cbImapTrash->setChecked(fForm.ImapTrash.Use);
  // The names go into the edit part of the combo boxes, whose lists may still be empty.
  // FillImapMailboxes keeps this text when it adds the folders.
  eImapOutbox->setEditText(Q(fForm.ImapOutbox.Name));
  eImapSent->setEditText(Q(fForm.ImapSent.Name));
  eImapTrash->setEditText(Q(fForm.ImapTrash.Name));
  eHomeDir->setText(Q(fForm.HomeDir));
  eAttachDir->setText(Q(fForm.AttachDir));
  RL = fForm.RasLogin;
  cbOwnConnection->setChecked(fForm.OwnConnection);
  cbNoAutoDial->setChecked(fForm.NoAutoDial);
  eDialHold->setValue(fForm.RedialDelay);
  eRetries->setValue(fForm.RedialTries);
  eTimeout->setValue(fForm.Timeout);
  // The root account has no servers, so its Transport controls stay unfilled; the StoreTransport
  // hook skips them in the same way.
  if (!root) Transport->SetData(*U, fForm.ProtocolType);
  if (!items.empty()) lTabs->setCurrentItem(items.front().second);
  ShowPage(root ? apOptions : apGeneral);
}

// Puts values given by name into the controls and marks them red, as if the user had typed them:
// they reach the account only through OK. Lists of different length are refused as a whole, before
// any control is changed. The message is kept until the window is first shown.
void TUserDialog::SerAddData(const std::vector<std::u16string> &Names, const std::vector<std::u16string> &Values) {
  if (Names.size() != Values.size()) return;
  const struct {
    const char16_t *Name;
    QLineEdit *Edit;
    const char *Label;
  } fields[] = {{u"FromName", eFromName, "Full name"},         {u"FromAddress", eFromAddr, "E-mail address"},
                {u"ReplyName", eReplyName, "Reply-to name"},   {u"ReplyAddress", eReplyAddr, "Reply-to address"},
                {u"ReceiveUser", ePopUser, "User name"},       {u"ReceivePass", ePopPsw, "Password"}};
  std::u16string changed;
  for (std::size_t i = 0; i < Names.size(); ++i) {
    std::u16string label;
    for (const auto &f : fields)
      if (CompareTextW(Names[i], f.Name) == 0) {
        f.Edit->setText(Q(Values[i]));
        f.Edit->setStyleSheet("color: red");
        // A form row made from a text and an edit has a label whose buddy is that edit, which is
        // how the matching caption is found without a member for it.
        for (QLabel *l : findChildren<QLabel *>())
          if (l->buddy() == f.Edit) l->setStyleSheet("color: red");
        label = W(tr(f.Label));
      }
    changed += (i ? u", " : u"") + label;
  }
  InfoMessage = u"The following properties have been changed : " + changed;
}

// Starts from fForm and not from an empty form, so that values without a control of their own
// survive, among them the authentication method and the protocol, which the small dialogs write
// there. Then it reads the controls as they are now. Nothing is checked or stored here.
TAccountEditForm TUserDialog::CurrentForm() const {
  TAccountEditForm f = fForm;
  f.Name = W(eName->text());
  f.FromName = W(eFromName->text());
  f.FromAddr = W(eFromAddr->text());
  f.ReplyName = W(eReplyName->text());
  f.ReplyAddr = W(eReplyAddr->text());
  f.Organization = W(eOrg->text());
  f.VFolderTemplate = W(edVFolderTempl->text());
  f.DefMailTo = cbDefMailTo->isChecked();
  // The root account's own page decides its values.
  const TMarkReadControls &m = UU && UU->IsRoot() ? *MarkRead2 : *MarkRead;
  f.MarkReadTime = m.cbMarkRead->isChecked();
  f.MarkReadOpen = m.cbMarkReadOpen->isChecked();
  f.ReadTime = m.eReadTime->value();
  f.PlaySound = cbSound->isChecked();
  f.InSound = W(eSound->text());
  f.SoundTime = W(eInterval->text());
  // The copied form may already hold entries, so the lists are emptied before they are rebuilt
  // from the controls.
  f.Checks.clear();
  for (const auto &[box, id] : fStoreChecks) f.Checks.emplace_back(id, box->isChecked());
  for (const auto &[box, id] : fInverted) f.Checks.emplace_back(id, !box->isChecked());
  if (UU && UU->IsRoot())
    for (const auto &[box, id] : fRootChecks) f.Checks.emplace_back(id, box->isChecked());
  f.Numbers.clear();
  // The floor applies on reading and not while typing: a split size of 5 stays visible as 5 but
  // enters the form as 16.
  for (const TNumber &n : fNumbers) f.Numbers.emplace_back(n.Id, std::max(n.Edit->value(), n.Floor));
  f.Checks.emplace_back(TAccountSettings::ID__DeferredSend, cbDelivery->currentIndex() == 1);
  for (const auto &[combo, id] : fChoices) f.Numbers.emplace_back(id, combo->currentIndex());
  Templates->Take(f);
  // The first item is the default book and carries no identifier. Index 0, and -1 when nothing is
  // selected, therefore both give an empty UID.
  f.AddrBookUID = cbAddrBook->currentIndex() > 0 ? W(cbAddrBook->currentData().toString()) : std::u16string();
  // Without the combo box no entry is added, so on an encrypted store the form says nothing about
  // this value.
  if (cbAttEncoding) f.Numbers.emplace_back(TAccountSettings::ID__AttachmentEncode, cbAttEncoding->currentIndex() == 1 ? uaeUUE : uaeBase64);
  if (cbStoreAttach) f.Checks.emplace_back(TAccountSettings::ID__StoreFiles, cbStoreAttach->currentIndex() == 1);
  f.ImapRoot = W(eIMAProot->text());
  f.ImapAutoDisconnect = cbIMAPAutoDisconnect->isChecked();
  f.ImapDCTime = eIMAPdcTime->value();
  f.ImapDCTimeType = cbIMAPdcInterval->currentIndex();
  f.ImapFolderRefresh = eRefresh->value();
  f.ImapFolderRefreshType = cbRefreshType->currentIndex();
  f.ImapFullTextLimit = eFullSmaller->value();
  // A cleared box counts as a single connection even if the disabled number beside it still shows,
  // say, 5.
  f.ImapMaxMultiPort = cbMultiPort->isChecked() ? eMultiPort->value() : 1;
  f.Memo = MemoText(eMemo);
  f.Cookies = MemoText(eCookies);
  f.CheckOnActivate = cbCheck->isChecked();
  f.OwnConnection = cbOwnConnection->isChecked();
  f.NoAutoDial = cbNoAutoDial->isChecked();
  f.RedialDelay = eDialHold->value();
  f.RedialTries = eRetries->value();
  f.Timeout = eTimeout->value();
  f.RasLogin = RL;
  f.AutoCheckOn = cbAutoCheck->isChecked();
  // The counterpart of CheckIntervalOf in SetData: number and unit are folded back into the one
  // stored value.
  f.AutoCheck = CheckIntervalValue({eCheck->value(), cbPeriodTime->currentIndex() == 1});
  f.ReceiveUser = W(ePopUser->text());
  f.Password = W(ePopPsw->text());
  // Mark is 1, folder is 2, and everything else is 0, the Trash. SetData reads the numbers the
  // same way, so both places must agree.
  f.DelMode = rbDelMark->isChecked() ? 1 : rbDelFolder->isChecked() ? 2 : 0;
  f.AltDelMode = rbAltDelMark->isChecked() ? 1 : rbAltDelFolder->isChecked() ? 2 : 0;
  f.DelFolder = W(eDelFolder->text());
  f.AltDelFolder = W(eAltDelFolder->text());
  f.DelMessages = cbDelete->isChecked();
  f.DelTrashMsgs = cbDelTrash->isChecked();
  f.DelOldMsgs = cbMaxDays->isChecked();
  f.MaxDays = eMaxDays->value();
  // Three is the fallback as well as the value of its own button, in line with SetData, which
  // selects that button for an unknown mode.
  f.ImapConnectMode = rbPellamStart->isChecked() ? 1 : rbAccountSelected->isChecked() ? 2
                      : rbExplicitConnect->isChecked()                             ? 4
                                                                                   : 3;
  f.ImapOutbox = {cbIMAPOutbox->isChecked(), W(eImapOutbox->currentText())};
  f.ImapSent = {cbIMAPSent->isChecked(), W(eImapSent->currentText())};
  f.ImapTrash = {cbImapTrash->isChecked(), W(eImapTrash->currentText())};
  f.HomeDir = W(eHomeDir->text());
  f.AttachDir = W(eAttachDir->text());
  return f;
}

// Lists the page numbers from top to bottom, folded branches included. The remembered node is a
// position in this list, not a page number.
std::vector<int> TUserDialog::TreePages() const {
  std::vector<int> pages;
  for (QTreeWidgetItemIterator it(lTabs); *it; ++it) pages.push_back((*it)->data(0, Qt::UserRole).toInt());
  return pages;
}

// Returns -1 when no node is selected, as happens while the tree is being cleared and refilled.
int TUserDialog::CurrentPage() const {
  QTreeWidgetItem *item = lTabs->currentItem();
  return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

// Selects the node of Page and brings up its sheet. Selecting a different node already runs
// NodeChanged. The sheet is set again at the end for the cases in which that signal does not come:
// the node was current before, or the tree has no node for this page.
void TUserDialog::ShowPage(int Page) {
  for (QTreeWidgetItemIterator it(lTabs); *it; ++it)
    if ((*it)->data(0, Qt::UserRole).toInt() == Page) {
      lTabs->setCurrentItem(*it);
      break;
    }
  Book->setCurrentIndex(AccountPageShown(Page, fForm.ProtocolType, UU && UU->IsRoot()));
}

void TUserDialog::NodeChanged() {
  const int page = CurrentPage();
  if (page < 0) return;
  // A node does not always stand for the sheet of the same number. AccountPageShown translates, so
  // the Transport node of an Exchange account opens the Exchange sheet.
  Book->setCurrentIndex(AccountPageShown(page, fForm.ProtocolType, UU && UU->IsRoot()));
  // The folders are collected the first time an IMAP account's page is opened, which spares the
  // walk through all of them if the page is never visited.
  if (page == apMsgManagement && fForm.ProtocolType == uptIMAP && !fFilledImap) FillImapMailboxes();
  Templates->PageShown(page);
}

void TUserDialog::FillImapMailboxes() {
  fFilledImap = true;
  std::vector<std::u16string> names;
  CollectImapFolders(*UU, UU->Folders, names);
  std::sort(names.begin(), names.end());
  for (QComboBox *c : {eImapOutbox, eImapSent, eImapTrash}) {
    // Adding the first item to an empty combo box makes it current and overwrites the edit text.
    // The text is therefore saved before the loop and put back after it, or the stored mailbox
    // name would be lost.
    const QString text = c->currentText();
    for (const std::u16string &n : names) c->addItem(Q(n));
    c->setEditText(text);
  }
}

// Page needs a layout already, and the name has to be unique in the window, since
// ResolveCheckBoxes and Refuse find controls by name.
QCheckBox *TUserDialog::AddCheck(QWidget *Page, const char *Name, const QString &Caption) {
  auto *box = new QCheckBox(Caption, Page);
  box->setObjectName(Name);
  Page->layout()->addWidget(box);
  return box;
}

// Turns the tables of control names into pairs of box and setting, by looking the names up in the
// window. It has to run after all sheets are built and before the boxes are filled. Each list is
// cleared first, so calling SetData again does not double the entries.
void TUserDialog::ResolveCheckBoxes() {
  auto find = [this](const TAccountCheckBox &C) { return findChild<QCheckBox *>(QString::fromLatin1(C.Control)); };
  auto resolve = [&](const auto &Table, std::vector<std::pair<QCheckBox *, std::int32_t>> &Out) {
    Out.clear();
    for (const TAccountCheckBox &c : Table)
      if (QCheckBox *box = find(c)) Out.emplace_back(box, c.Id);
  };
  resolve(kAccountFillChecks, fFillChecks);
  resolve(kAccountStoreChecks, fStoreChecks);
  resolve(kAccountRootChecks, fRootChecks);
  resolve(kAccountInvertedChecks, fInverted);
  // The boxes filled and written alike.
  fChecks.clear();
  for (const auto &f : fFillChecks)
    if (std::find(fStoreChecks.begin(), fStoreChecks.end(), f) != fStoreChecks.end() &&
        std::find(fChecks.begin(), fChecks.end(), f) == fChecks.end())
      fChecks.push_back(f);
}

// Makes a number with an optional widget in front and unit behind, and registers it under Id. The
// registration is what gets it filled by SetData and read by CurrentForm, so a page needs no
// further code for it. Floor is the least value that is handed on.
QSpinBox *TUserDialog::AddNumber(QWidget *Page, QWidget *Before, std::int32_t Id, int Min, int Max,
                                 const QString &After, int Floor) {
  auto *edit = new QSpinBox(Page);
  edit->setRange(Min, Max);
  auto *row = new QHBoxLayout;
  if (Before) {
    // The widget may sit in the page's column already: the row takes it.
    Page->layout()->removeWidget(Before);
    row->addWidget(Before);
  }
  row->addWidget(edit);
  if (!After.isEmpty()) row->addWidget(new QLabel(After, Page));
  row->addStretch();
  static_cast<QVBoxLayout *>(Page->layout())->addLayout(row);
  fNumbers.push_back({edit, Id, Floor});
  return edit;
}

// Makes a captioned list and registers it under Id, as AddNumber does for numbers. The setting
// holds the item's index.
QComboBox *TUserDialog::AddChoice(QWidget *Page, const QString &Caption, std::int32_t Id, const QStringList &Items) {
  auto *combo = new QComboBox(Page);
  combo->addItems(Items);
  auto *row = new QHBoxLayout;
  row->addWidget(new QLabel(Caption, Page));
  row->addWidget(combo);
  row->addStretch();
  static_cast<QVBoxLayout *>(Page->layout())->addLayout(row);
  fChoices.emplace_back(combo, Id);
  return combo;
}

std::vector<std::pair<QSpinBox *, std::int32_t>> TUserDialog::Numbers() const {
  std::vector<std::pair<QSpinBox *, std::int32_t>> v;
  for (const TNumber &n : fNumbers) v.emplace_back(n.Edit, n.Id);
  return v;
}

// Rebuilds the list with the default entry first, so index 0 always means no particular book. If
// the service is not there or fails, that entry is the only one. If the account's book is not
// among those offered, the default stays selected.
void TUserDialog::FillAddressBooks() {
  cbAddrBook->clear();
  cbAddrBook->addItem(Q(DefaultDirText()));
  std::vector<TAddressBookInfo> books;
  const auto &hook = AccountFilesServices().AddressBooks;
  if (hook && hook(books))
    for (const TAddressBookInfo &b : books) {
      if (!b.Offered) continue;
      cbAddrBook->addItem(Q(b.Name), Q(b.UID));
      if (!fForm.AddrBookUID.empty() && b.UID == fForm.AddrBookUID) cbAddrBook->setCurrentIndex(cbAddrBook->count() - 1);
    }
}

// Passes the name, address and organization as they stand in the controls, so the editor sees
// changes that have not been stored yet. Without an account or an editor the call does nothing.
void TUserDialog::EditPersonalCard(bool Certificates) {
  if (!UU || !AccountEditorHooks().EditPersonalCard) return;
  TPersonalCardRequest r;
  r.User = UU;
  r.Certificates = Certificates;
  r.FromName = W(eFromName->text());
  r.FromAddr = W(eFromAddr->text());
  r.Organization = W(eOrg->text());
  // A pending certificate goes to the certificates' editor once.
  if (Certificates) {
    r.Certificate = CertImport;
    // Cleared before the editor opens, so pressing the certificates button later does not import
    // the same certificate again.
    CertImport = nullptr;
  }
  AccountEditorHooks().EditPersonalCard(this, r);
}

// Sets which controls can be used and leaves their values alone, so a number comes back as it was
// when its box is checked again. The size exception depends on two boxes: it needs the text-only
// mode and its own box.
void TUserDialog::UpdateImapTune() {
  eRefresh->setEnabled(cbRefreshCounters->isChecked());
  cbRefreshType->setEnabled(cbRefreshCounters->isChecked());
  cbFullSmaller->setEnabled(cbGetTextOnly->isChecked());
  eFullSmaller->setEnabled(cbGetTextOnly->isChecked() && cbFullSmaller->isChecked());
  eMultiPort->setEnabled(cbMultiPort->isChecked());
  cbResendIdleCmd->setEnabled(!cbDontUseIdleCmd->isChecked());
}

// Everything about keeping messages makes sense only while they are left on the server. The number
// of days needs its own box checked as well.
void TUserDialog::UpdateLeaveOnServer() {
  cbDelTrash->setEnabled(cbLeave->isChecked());
  cbMaxDays->setEnabled(cbLeave->isChecked());
  eMaxDays->setEnabled(cbLeave->isChecked() && cbMaxDays->isChecked());
}

// Moves the selection through the visible order of the whole tree, which is first flattened into a
// list. With nothing selected the position is -1, and NextAccountNode decides where to go; a
// negative answer leaves the selection alone.
void TUserDialog::SelectNextNode(bool Back) {
  std::vector<QTreeWidgetItem *> nodes;
  for (QTreeWidgetItemIterator it(lTabs); *it; ++it) nodes.push_back(*it);
  const auto cur = std::find(nodes.begin(), nodes.end(), lTabs->currentItem());
  const int at = cur == nodes.end() ? -1 : static_cast<int>(cur - nodes.begin());
  const int next = NextAccountNode(static_cast<int>(nodes.size()), at, Back);
  if (next >= 0) lTabs->setCurrentItem(nodes[static_cast<std::size_t>(next)]);
}

// Lends the receiving authentication to a form and takes it back on acceptance, field by field. A
// new field therefore needs a line on both sides of exec. The results go into fForm and are stored
// with the window's OK, and the password edit is then adjusted to the new method.
void TUserDialog::EditReceiveAuth() {
  TReceAuthForm f(this);
  f.SetMethod(fForm.AuthMethod);
  f.cbPromptPwd->setChecked(fForm.AskPassword);
  f.Token->FTokenSernum = fForm.TokenSerial;
  // The name comes from the edit and not from the account, so a rename that is still pending
  // already counts.
  f.Token->AccountName = Utf16ToUtf8(W(eName->text()));
  f.Bio->EnableBIO = fForm.ReceEnableBIO;
  f.Bio->CacheBIOEnabled = fForm.ReceCacheBIOEnabled;
  f.Bio->CacheBIOTime = fForm.ReceCacheBIOTime;
  f.Bio->BioReader = fForm.ReceBioReader;
  if (f.exec() != QDialog::Accepted) return;
  fForm.AuthMethod = f.Method();
  fForm.AskPassword = f.cbPromptPwd->isChecked();
  fForm.TokenSerial = f.Token->FTokenSernum;
  fForm.ReceEnableBIO = f.Bio->EnableBIO;
  fForm.ReceCacheBIOEnabled = f.Bio->CacheBIOEnabled;
  fForm.ReceCacheBIOTime = f.Bio->CacheBIOTime;
  fForm.ReceBioReader = f.Bio->BioReader;
  Transport->UpdatePasswordPage(fForm.AuthMethod, fForm.AskPassword);
}

void TUserDialog::EditDialUpLogin() {
  TAdvancedRASDlg d(this);
  d.SetData(RL);
  // The form edits its own data, and a cancelled form changes nothing. CurrentForm later passes
  // the accepted login on with the other values.
  if (d.exec() == QDialog::Accepted) RL = d.Data();
}

// Changes the kind in fForm alone; the account keeps its old one until OK. The sheets follow at
// once, because AccountPageShown and the Transport page are both given the new kind.
void TUserDialog::ChangeProtocol() {
  const int chosen = ChooseMailProtocol(this, fForm.ProtocolType);
  if (chosen == fForm.ProtocolType) return;
  fForm.ProtocolType = static_cast<TUserProtocolType>(chosen);
  lbProtoName->setText(Q(ProtocolName(fForm.ProtocolType)));
  // The Transport node shows the page of the new kind, its selection kept.
  Transport->ApplyProtocolType(fForm.ProtocolType);
  if (CurrentPage() == apTransport)
    Book->setCurrentIndex(AccountPageShown(apTransport, fForm.ProtocolType, UU && UU->IsRoot()));
}

void TUserDialog::showEvent(QShowEvent *E) {
  QDialog::showEvent(E);
  // The window lies within the desktop: moved up and left as far as needed.
  if (QScreen *screen = this->screen()) {
    const QRect desk = screen->availableGeometry();
    QPoint at = pos();
    // Worked example for a desktop that spans 0 to 767: a window at 400 would need to reach 880,
    // so it moves up to 767 - 480 = 287. The max keeps its top edge on the desktop when that is
    // too low for it. The x position follows the same rule with the real width.
    if (at.y() + kXHeight > desk.bottom()) at.setY(std::max(desk.top(), desk.bottom() - kXHeight));
    if (at.x() + width() > desk.right()) at.setX(std::max(desk.left(), desk.right() - width()));
    if (at != pos()) move(at);
  }
  // The window may be shown more than once, but the start page and the pending messages are
  // handled on the first showing only.
  if (fActivated) return;
  fActivated = true;
  Activate();
  if (UserDialogShownHookForTests()) {
    TUserDialog *self = this;
    QMetaObject::invokeMethod(this, [self] { UserDialogShownHookForTests()(*self); }, Qt::QueuedConnection);
  }
}

// Handles what the caller asked for before the window opened. The boxes and the certificate editor
// are queued, because they run loops of their own and this method is called from within showEvent;
// queued, they start once the window is up.
void TUserDialog::Activate() {
  if (!InfoMessage.empty()) {
    const std::u16string text = InfoMessage;
    InfoMessage.clear();
    QMetaObject::invokeMethod(this, [text] { InfoBox(text); }, Qt::QueuedConnection);
  }
  if (FocusOn >= 0) {
    ShowPage(FocusOn);
    // Opened for the Options page: on "Enable OpenPGP".
    if (FocusOn == apOptions) cbUsePGP->setFocus();
    FocusOn = -1;
  }
  if (CertImport) {
    // Without the certificates' editor there is nothing to import with.
    if (!AccountEditorHooks().EditPersonalCard) {
      QApplication::beep();
      // Queued for the same reason: the window can be closed properly only after its own modal
      // loop has begun.
      QMetaObject::invokeMethod(this, [this] { reject(); }, Qt::QueuedConnection);
      return;
    }
    QMetaObject::invokeMethod(this, [this] { EditPersonalCard(true); }, Qt::QueuedConnection);
  }
  const std::vector<int> pages = TreePages();
  // A page asked for by the caller wins if this account's tree has it. Otherwise the position
  // remembered from the last window closed is used, provided the tree is long enough. For another
  // kind of account the same position can be a different page.
  if (defpage >= 0 && std::find(pages.begin(), pages.end(), defpage) != pages.end()) {
    ShowPage(defpage);
  } else if (const int at = RememberedAccountNode(); at >= 0 && at < static_cast<int>(pages.size())) {
    ShowPage(pages[static_cast<std::size_t>(at)]);
  }
}

// Sees the keys before the focused child does, because the constructor installed it on the
// children that existed then. A widget added later would not be covered.
bool TUserDialog::eventFilter(QObject *Watched, QEvent *E) {
  if (E->type() == QEvent::KeyPress || E->type() == QEvent::ShortcutOverride) {
    auto *k = static_cast<QKeyEvent *>(E);
    const bool ctrl = k->modifiers() & Qt::ControlModifier;
    if (ctrl && (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab)) {
      // Ctrl+Tab can arrive twice, first as a shortcut override and then as the key press. Both
      // are accepted, so neither a shortcut nor the focused control uses the key, but the
      // selection moves just for the press.
      if (E->type() == QEvent::KeyPress)
        SelectNextNode(k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier));
      E->accept();
      return true;
    }
    if (E->type() == QEvent::KeyPress && k->key() == Qt::Key_Delete && k->modifiers() == Qt::NoModifier &&
        (Watched == eHomeDir || Watched == eAttachDir)) {
      // In the two directory fields a plain Delete replaces the whole text with the default entry
      // instead of removing one character. With a modifier held, the key keeps its usual effect.
      static_cast<QLineEdit *>(Watched)->setText(Q(DefaultDirText()));
      return true;
    }
    if (E->type() == QEvent::KeyPress && Watched == lTabs && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
      // Enter in the tree moves the focus into the shown sheet. Handling it here also keeps it
      // from pressing the window's default button. The ancestor test matters for a sheet without
      // controls, where the next widget in the focus chain lies elsewhere.
      if (QWidget *page = Book->currentWidget())
        if (QWidget *first = page->nextInFocusChain(); first && page->isAncestorOf(first)) first->setFocus();
      return true;
    }
  }
  return QDialog::eventFilter(Watched, E);
}

// Leads the user to the value that was refused. The page is shown first, since a control on a
// hidden sheet cannot take the focus. A refusal without a text ends there, with no message box.
void TUserDialog::Refuse(const TAccountEditRefusal &R) {
  LastRefusal = R;
  ShowPage(R.Page);
  if (QWidget *w = findChild<QWidget *>(QString::fromStdU16String(R.Control))) w->setFocus();
  if (R.Text.empty()) return;
  if (R.Warning) WarningBox(R.Text);
  else ErrorBox(R.Text);
}

// OK and Cancel both end here. The size is saved on either way out, even before a refusal. On OK
// the form is applied, and a refusal returns without calling the base method, which is what keeps
// the window open. Cancel skips that block, so the form is dropped.
void TUserDialog::done(int Result) {
  try {
    TQtSizedWindow sized(this);
    TFormSizesSaver::SaveToRegistry(sized, kSizeKey);
  } catch (const std::exception &e) {
    WriteExLog(u"AccountProperties", u"window size", &e);
  }
  if (Result == QDialog::Accepted && UU) {
    TAccountEditForm f = CurrentForm();
    const TAccountEditRefusal r = ApplyAccountEdit(*UU, f, Hooks);
    if (r.Problem != aepNone) {
      // A mailbox left without a name gets its default one in the combo box.
      eImapOutbox->setEditText(Q(f.ImapOutbox.Name));
      eImapSent->setEditText(Q(f.ImapSent.Name));
      eImapTrash->setEditText(Q(f.ImapTrash.Name));
      Refuse(r);
      return;
    }
    LastRefusal = r;
  }
  // Remembers the selected node, as a position in the tree, for the next window. The flag makes
  // this happen once even if done is called again.
  if (!fClosed) {
    fClosed = true;
    const std::vector<int> pages = TreePages();
    const auto at = std::find(pages.begin(), pages.end(), CurrentPage());
    if (at != pages.end()) RememberedAccountNode() = static_cast<int>(at - pages.begin());
  }
  QDialog::done(Result);
}

// The static inside the function exists from the first call on, so a test can set the hook
// whatever the order in which the program's files are initialised.
std::function<void(TUserDialog &)> &UserDialogShownHookForTests() {
  static std::function<void(TUserDialog &)> hook;
  return hook;
}

// Opens the window for one account and says whether OK was accepted. Feed accounts go to their own
// editor. Cert is only pointed to, so it has to live until the call returns. The wait cursor
// covers the construction, which builds and fills all pages.
bool ShowAccountDialog(TUser *U, bool Options, QWidget *Owner, int Page, const std::string *Cert) {
  if (!U) return false;
  if (U->ProtocolType() == uptRSS) return EditFeedAccount(U, Owner);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TUserDialog d(U, Owner);
  QApplication::restoreOverrideCursor();
  // These members are read when the window is first shown, so they have to be set before exec.
  d.CertImport = Cert;
  d.defpage = Page;
  if (Options) d.FocusOn = apOptions;
  return d.exec() == QDialog::Accepted;
}

// Opens the window with some values already replaced, for the user to confirm. The lock is tried
// last in the condition, so a null or feed account is turned away without having been locked.
bool ShowAccountDialogWithValues(TUser *U, const std::vector<std::u16string> &Names,
                                 const std::vector<std::u16string> &Values) {
  if (!U || U->ProtocolType() == uptRSS || !LockAccountChecked(true, U, nullptr)) return false;
  // Releases the lock on every way out, an exception included. It is declared before the window,
  // so the window is destroyed first and the account is still locked while that happens.
  struct TUnlock {
    TUser *U;
    ~TUnlock() { U->Unlock(); }
  } unlock{U};
  TUserDialog d(U, QApplication::activeWindow());
  d.SerAddData(Names, Values);
  return d.exec() == QDialog::Accepted;
}

namespace {

// EditAccount opens this window.
const bool gInstalled = [] {
  // The owner that is passed in is not used; the window that is active at the time of the call
  // becomes the parent.
  AccountEditServices().ShowAccountDialog = [](TUser *U, bool Options, TObject *, int Page, const std::string *Cert) {
    return ShowAccountDialog(U, Options, QApplication::activeWindow(), Page, Cert);
  };
  return true;
}();

}  // namespace
