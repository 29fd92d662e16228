/*
 * Runs the dialog that edits one address book and the window commands that open it for an existing
 * or a new book. SetAddrBk copies the book's settings into the widgets, the handlers keep kind,
 * connection type and port in step, and Store copies the widgets back on OK. File figures and
 * compaction run on the thread pool through RunWorker and come back as queued calls on the main
 * thread, so the dialog's own state is touched there alone. Closing waits a limited time for a
 * running compaction, rereads a book marked for reload and then stores the accepted settings
 * again. The book must outlive the dialog, which holds a plain pointer to it.
 */
#include "addrbook/ui/book_property_editor.h"

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

#include "addrbook/addr_profile.h"
#include "addrbook/addr_window_data.h"
#include "addrbook/book_file.h"
#include "addrbook/book_file_health.h"
#include "addrbook/net/contacts_services.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/data_container.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "foundation/ui/dialog_utils.h"
#include "model/account.h"
#include "platform/utf.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U(const QString &S) { return S.toStdU16String(); }

// An empty answer from the interface strings counts as "no such text", so the caller gets the
// built-in wording.
std::u16string UIText(const char16_t *Name, const char16_t *Fallback) {
  std::u16string t = InterfaceServices().GetNamedUIString(Name);
  return t.empty() ? std::u16string(Fallback) : t;
}

// One row of the kind list. TextName and Text go to UIText as the lookup name and its fallback for
// the combo, while TypeWord is used as it stands when Store has to make up a name.
struct TKindEntry {
  TAddressBookType Kind;
  const char16_t *TextName, *Text, *TypeWord;
};

// The kinds the combo offers, in its order, with the word of a made name.
const TKindEntry kKinds[] = {
    {abhLocal, u"abTypeLocal", u"A private Pellam (locally stored)", u"Personal"},
    {abhLdap, u"abTypeLdap", u"Associated with a LDAP server", u"LDAP"},
    {abhWinDomain, u"abTypeWinDomain", u"Associated with a Windows Domain", u"Windows Domain"},
    {abhActiveDirectory, u"abTypeActiveDirectory", u"Associated with an Active Directory", u"Active Directory"},
    {abhGoogleContacts, u"abTypeGoogleContacts", u"Associated with Google Contacts", u"Google"},
    {abhiCloudContacts, u"abTypeiCloudContacts", u"Associated with iCloud Contacts", u"iCloud"},
    {abhCardDAVServer, u"abTypeCardDAVServer", u"Associated with a CardDAV server", u"CardDAV"},
};

// These kinds use the Specific page, and they are the ones for which ConnectionTypeChanged moves
// the port.
bool IsDirectoryKind(TAddressBookType K) { return K == abhLdap || K == abhWinDomain || K == abhActiveDirectory; }
bool IsSyncKind(TAddressBookType K) {
  return K == abhGoogleContacts || K == abhCardDAVServer || K == abhiCloudContacts;
}

const char16_t *BookExtension() { return IsStoreEncrypted() ? u".EBD" : u".ABD"; }

}  // namespace

QString EncryptedBookText(const std::u16string &Text) {
  std::u16string t = Text;
  if (IsStoreEncrypted()) ReplaceAllW(u"ABD", u"EBD", t);
  return Q(t);
}

namespace {

// The local time of a stored date as Qt's.
QDateTime LocalDateTime(TDateTime T) {
  // The whole part counts days from 30 December 1899 and the fraction is the time of day. For 2.25
  // the date is 1 January 1900 and 0.25 * 86400000 gives 21600000 ms, which is 06:00.
  const double days = std::floor(T);
  const auto ms = static_cast<qint64>(std::llround((T - days) * 86400000.0));
  return QDateTime(QDate(1899, 12, 30).addDays(static_cast<qint64>(days)), QTime(0, 0).addMSecs(static_cast<int>(ms)));
}

// The DNS domain of this host: the part of its name after the first dot,
// else the domain the system names.
std::u16string HostDnsDomain() {
  // The buffer starts zeroed and the call gets one byte less than its size, so the name ends in a
  // null even if it was cut short.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) == 0) {
    const char *dot = std::strchr(name, '.');
    // "mail.example.org" gives "example.org". A name with no dot, or with nothing after its first
    // dot, goes on to the system's domain name below.
    if (dot && dot[1]) return Utf8ToUtf16(dot + 1);
  }
  char domain[256] = {};
  // Linux reports "(none)" when no domain name is set, so that text counts as no answer, just like
  // an empty one.
  if (::getdomainname(domain, sizeof domain - 1) == 0 && domain[0] && std::strcmp(domain, "(none)") != 0)
    return Utf8ToUtf16(domain);
  return {};
}

// Runs Work on the program's thread pool and hands its figures to the dialog
// on the main thread, as long as the dialog is there; otherwise they are
// freed. The application waits for the pool's work before it ends, so a
// compaction is never cut off halfway and no worker outlives the program's
// tables.
void RunWorker(QPointer<TABookPropertyEditor> Dialog, std::function<std::unique_ptr<TDataContainer>()> Work,
               std::function<void(TABookPropertyEditor &, TDataContainer &)> Deliver) {
  // Work runs on a pool thread and must not touch widgets. Deliver runs later in the main thread's
  // event loop, so a caller that waits for its effect has to keep processing events, as done()
  // does.
  QThreadPool::globalInstance()->start([Dialog, Work = std::move(Work), Deliver = std::move(Deliver)]() mutable {
    // Shared ownership lets the queued call keep the figures after the worker has returned. If
    // Work throws, the pointer stays null and Deliver is not called.
    std::shared_ptr<TDataContainer> info;
    try {
      info = Work();
    } catch (const std::exception &e) {
      WriteExLog(u"ABEdit", u"3", &e);
    }
    // While the application ends (it waits for the pool) there is no one to
    // hand the figures to.
    if (QCoreApplication *app = QCoreApplication::instance())
      QMetaObject::invokeMethod(
          app,
          [Dialog, info, Deliver] {
            // The test and the call both happen on the main thread, where the dialog is also
            // destroyed, so it cannot vanish between the two.
            if (Dialog && info) Deliver(*Dialog, *info);
          },
          Qt::QueuedConnection);
  });
}

}  // namespace

std::u16string BookFileNameFor(const std::u16string &Name) {
  std::u16string s;
  // In a store that is not encrypted, "Friends..." becomes "Friends.ABD" in the mail folder. Dots
  // are stripped before the extension goes on, so none is doubled in front of it.
  for (char16_t c : Name)
    if (IsFileNameChar(c)) s += c;
  while (!s.empty() && s.back() == u'.') s.pop_back();
  return CombinePath(GetDefaultMailDir(), s + BookExtension());
}

// The widgets are built first, the combos are filled next and the handlers are connected last, so
// filling starts no handler that relies on a loaded book. Each widget has a Qt parent that deletes
// it, which is why the members are plain pointers.
TABookPropertyEditor::TABookPropertyEditor(QWidget *Owner) : QDialog(Owner) {
  setObjectName(QStringLiteral("ABookPropertyEditor"));
  setWindowTitle(QStringLiteral("Edit Address Book Properties"));
  auto *outer = new QVBoxLayout(this);
  Book = new QTabWidget(this);
  Book->setObjectName(QStringLiteral("Book"));
  outer->addWidget(Book, 1);

  // General.
  tsInfo = new QWidget(Book);
  auto *g = new QGridLayout(tsInfo);
  int row = 0;
  eName = new QLineEdit(tsInfo);
  eName->setObjectName(QStringLiteral("eName"));
  g->addWidget(new QLabel(QStringLiteral("&Name:"), tsInfo), row, 0);
  g->addWidget(eName, row++, 1, 1, 2);
  eFile = new QLineEdit(tsInfo);
  eFile->setObjectName(QStringLiteral("eFile"));
  eFile->setReadOnly(true);
  bChange = new QPushButton(QStringLiteral("C&hange"), tsInfo);
  g->addWidget(new QLabel(QStringLiteral("&File:"), tsInfo), row, 0);
  g->addWidget(eFile, row, 1);
  g->addWidget(bChange, row++, 2);
  cbDefault = new QCheckBox(QStringLiteral("&Use this book as default for ADD/DELETE operations"), tsInfo);
  g->addWidget(cbDefault, row++, 0, 1, 3);
  lbFileInfo = new QLabel(tsInfo);
  lbFileInfo->setObjectName(QStringLiteral("lbFileInfo"));
  lbFileInfo->hide();
  bCompress = new QPushButton(QStringLiteral("Compact"), tsInfo);
  bCompress->setObjectName(QStringLiteral("bCompress"));
  // Stays hidden until FiguresArrived finds that compacting would save at least one percent.
  bCompress->hide();
  g->addWidget(lbFileInfo, row, 0, 1, 2);
  g->addWidget(bCompress, row++, 2);
  lbBookType = new QLabel(QStringLiteral("&This Address Book is"), tsInfo);
  cbABType = new QComboBox(tsInfo);
  cbABType->setObjectName(QStringLiteral("cbABType"));
  lbBookType->setBuddy(cbABType);
  g->addWidget(lbBookType, row, 0);
  g->addWidget(cbABType, row++, 1, 1, 2);
  lb_SyncMode = new QLabel(QStringLiteral("Synchronis&e"), tsInfo);
  cb_SyncFrequency = new QComboBox(tsInfo);
  lb_SyncMode->setBuddy(cb_SyncFrequency);
  g->addWidget(lb_SyncMode, row, 0);
  g->addWidget(cb_SyncFrequency, row++, 1, 1, 2);
  lbLastSync = new QLabel(tsInfo);
  g->addWidget(lbLastSync, row++, 1, 1, 2);
  lbUserID = new QLabel(QStringLiteral("&User ID / Email"), tsInfo);
  eUserID = new QComboBox(tsInfo);
  eUserID->setEditable(true);
  lbUserID->setBuddy(eUserID);
  g->addWidget(lbUserID, row, 0);
  g->addWidget(eUserID, row++, 1, 1, 2);
  lbEndPoint = new QLabel(QStringLiteral("Server &address:"), tsInfo);
  eServer = new QLineEdit(tsInfo);
  eServer->setObjectName(QStringLiteral("eServer"));
  bCheckEndPoint = new QPushButton(QStringLiteral("&Check"), tsInfo);
  bCheckEndPoint->setEnabled(false);
  lbEndPoint->setBuddy(eServer);
  g->addWidget(lbEndPoint, row, 0);
  g->addWidget(eServer, row, 1);
  g->addWidget(bCheckEndPoint, row++, 2);
  lbSrvPassword = new QLabel(QStringLiteral("&Password:"), tsInfo);
  eServerPassword = new QLineEdit(tsInfo);
  eServerPassword->setObjectName(QStringLiteral("eServerPassword"));
  eServerPassword->setEchoMode(QLineEdit::Password);
  lbSrvPassword->setBuddy(eServerPassword);
  g->addWidget(lbSrvPassword, row, 0);
  g->addWidget(eServerPassword, row++, 1, 1, 2);
  cbServerAllowClearPassword = new QCheckBox(QStringLiteral("Allo&w the password over a connection without TLS"), tsInfo);
  cbServerAllowClearPassword->setObjectName(QStringLiteral("cbServerAllowClearPassword"));
  g->addWidget(cbServerAllowClearPassword, row++, 1, 1, 2);
  bSignIn = new QPushButton(QStringLiteral("Sign &in"), tsInfo);
  lbSignIn = new QLabel(tsInfo);
  g->addWidget(bSignIn, row, 1, Qt::AlignLeft);
  g->addWidget(lbSignIn, row++, 2);
  g->setRowStretch(row, 1);
  Book->addTab(tsInfo, QStringLiteral("General"));

  // Specific: the directory server and the logon.
  Specific = new QWidget(Book);
  auto *sp = new QVBoxLayout(Specific);
  gbLDAP = new QGroupBox(QStringLiteral("LDAP or Active Directory Server"), Specific);
  auto *l = new QFormLayout(gbLDAP);
  eLdapHost = new QLineEdit(gbLDAP);
  eLdapHost->setObjectName(QStringLiteral("eLdapHost"));
  l->addRow(QStringLiteral("&Server:"), eLdapHost);
  cbConnectionType = new QComboBox(gbLDAP);
  cbConnectionType->setObjectName(QStringLiteral("cbConnectionType"));
  cbConnectionType->addItems({QStringLiteral("Regular"), QStringLiteral("Secure to regular port (STARTTLS)"),
                              QStringLiteral("Secure to dedicated port (TLS)")});
  l->addRow(QStringLiteral("&Connection:"), cbConnectionType);
  ePort = new QSpinBox(gbLDAP);
  ePort->setObjectName(QStringLiteral("ePort"));
  ePort->setRange(1, 65535);
  ePort->setValue(389);
  bDefaultPort = new QPushButton(QStringLiteral("&Revert to default"), gbLDAP);
  auto *portRow = new QHBoxLayout;
  portRow->addWidget(ePort);
  portRow->addWidget(bDefaultPort);
  l->addRow(QStringLiteral("P&ort:"), portRow);
  eLdapBase = new QLineEdit(gbLDAP);
  l->addRow(QStringLiteral("Search &base:"), eLdapBase);
  eLimit = new QSpinBox(gbLDAP);
  // A spin box pulls a value outside its range to the nearest end. A book with a limit of 0
  // therefore shows 1, and OK writes 1 back; the timeout below behaves the same way.
  eLimit->setRange(1, 10000);
  eLimit->setSingleStep(50);
  eLimit->setSuffix(QStringLiteral(" matches"));
  l->addRow(QStringLiteral("&Return maximum:"), eLimit);
  eTimeout = new QSpinBox(gbLDAP);
  eTimeout->setRange(1, 3600);
  eTimeout->setSuffix(QStringLiteral(" seconds"));
  l->addRow(QStringLiteral("S&earch timeout:"), eTimeout);
  cbLDAPUnicode = new QCheckBox(QStringLiteral("Send &8-bit data in UNICODE (UTF-8) to this server"), gbLDAP);
  l->addRow(cbLDAPUnicode);
  sp->addWidget(gbLDAP);
  gbLogin = new QGroupBox(QStringLiteral("Authentication"), Specific);
  auto *a = new QFormLayout(gbLogin);
  cbLdapLogin = new QCheckBox(QStringLiteral("&Log on with user name and password"), gbLogin);
  cbLdapLogin->setObjectName(QStringLiteral("cbLdapLogin"));
  a->addRow(cbLdapLogin);
  eLdapUser = new QLineEdit(gbLogin);
  eLdapPwd = new QLineEdit(gbLogin);
  eLdapPwd->setEchoMode(QLineEdit::Password);
  lbLdapUser = new QLabel(QStringLiteral("User &name:"), gbLogin);
  lbLdapPwd = new QLabel(QStringLiteral("Pass&word:"), gbLogin);
  a->addRow(lbLdapUser, eLdapUser);
  a->addRow(lbLdapPwd, eLdapPwd);
  cbAllowClearPassword = new QCheckBox(QStringLiteral("&Allow the password over a connection without TLS"), gbLogin);
  cbAllowClearPassword->setObjectName(QStringLiteral("cbAllowClearPassword"));
  a->addRow(cbAllowClearPassword);
  sp->addWidget(gbLogin);
  sp->addStretch(1);
  Book->addTab(Specific, QStringLiteral("Specific"));

  eMemo = new QPlainTextEdit(Book);
  // The editor itself is the tab page, so both members point to one widget.
  tsComments = eMemo;
  Book->addTab(eMemo, QStringLiteral("Comments"));

  auto *buttons = new QDialogButtonBox(this);
  bOK = buttons->addButton(QDialogButtonBox::Ok);
  bCancel = buttons->addButton(QDialogButtonBox::Cancel);
  outer->addWidget(buttons);

  // FormCreate.
  FillTypeCombo();
  // An entry's position is the numeric value of TSyncFrequency: SetAddrBk casts the value to an
  // index and Store casts it back. String 3569 is value 0 and 3575 is value 6, so a change in the
  // number of entries must also change the clamp in Store.
  for (int n = 3569; n <= 3575; ++n) cb_SyncFrequency->addItem(Q(GetLngString(n)));
  std::vector<std::u16string> ids;
  for (TUser *user : UsersList()) {
    if (!user) continue;
    for (std::int32_t field : {accv::FromAddr, accv::ReplyAddr}) {
      const std::u16string addr = TrimW(user->GetWStr(field));
      // The addresses of all accounts are offered once each, in the order they are first met. The
      // comparison is exact, so two spellings that differ in case both stay.
      if (!addr.empty() && std::find(ids.begin(), ids.end(), addr) == ids.end()) ids.push_back(addr);
    }
  }
  for (const std::u16string &id : ids) eUserID->addItem(Q(id));
  // Qt selects the first item added to an empty combo. Clearing the selection keeps the first
  // account's address from looking like the book's own.
  eUserID->setCurrentIndex(-1);
  // The sync controls start hidden, and KindLayout shows those that fit the kind once a book is
  // loaded.
  for (QWidget *w : std::initializer_list<QWidget *>{lb_SyncMode, cb_SyncFrequency, lbLastSync, lbUserID, eUserID,
                                                    lbEndPoint, eServer, bCheckEndPoint, lbSrvPassword,
                                                    eServerPassword, cbServerAllowClearPassword, bSignIn, lbSignIn})
    w->hide();
  // One choice of the book, shown on the page of its kind.
  connect(cbServerAllowClearPassword, &QCheckBox::toggled, cbAllowClearPassword, &QCheckBox::setChecked);
  // The two boxes may drive each other without looping, because setChecked emits toggled only when
  // the state changes: the second box's signal finds the first one already set.
  connect(cbAllowClearPassword, &QCheckBox::toggled, cbServerAllowClearPassword, &QCheckBox::setChecked);
  RandomNumber = [] {
    std::random_device seed;
    return static_cast<int>(std::uniform_int_distribution<int>(0, 9999)(seed));
  };
  fAlive = std::make_shared<std::atomic<bool>>(true);

  // OK goes through Store first, and the dialog stays open when it returns false.
  connect(bOK, &QPushButton::clicked, this, [this] {
    if (Store()) accept();
  });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(cbABType, &QComboBox::currentIndexChanged, this, [this] { KindChanged(); });
  connect(cbConnectionType, &QComboBox::currentIndexChanged, this, [this] { ConnectionTypeChanged(); });
  connect(ePort, &QSpinBox::valueChanged, this, [this] { PortChanged(); });
  connect(bDefaultPort, &QPushButton::clicked, this, [this] {
    ePort->setValue(DefaultPort(cbConnectionType->currentIndex()));
    ePort->setFocus();
  });
  connect(cbLdapLogin, &QCheckBox::toggled, this, [this] { LoginClicked(); });
  connect(eName, &QLineEdit::textChanged, this, [this] { NameChanged(); });
  connect(bChange, &QPushButton::clicked, this, [this] { ChangeClicked(); });
  connect(bCompress, &QPushButton::clicked, this, [this] { CompressClicked(); });
  connect(bSignIn, &QPushButton::clicked, this, [this] { SignInClicked(); });
  // The box starts unticked and has emitted no signal, so the name and password fields are greyed
  // out by a direct call.
  LoginClicked();
  resize(560, 480);
}

TABookPropertyEditor::~TABookPropertyEditor() {
  // The sign-in is cancelled before the join, so that the wait need not last as long as the user
  // takes in the browser. The join itself is required: destroying a std::thread that is still
  // joinable ends the program.
  fAlive->store(false);
  if (fSignInTask) fSignInTask->Cancel();
  if (fSignIn.joinable()) fSignIn.join();
  // Covers a dialog destroyed without passing through done(). After done() has reloaded the book,
  // fReloaded turns this call into a no-op.
  ReloadIfMarked();
}

void TABookPropertyEditor::SignInClicked() {
  // The account is taken from the box as typed, so the user can sign in before OK has stored it in
  // the book.
  const std::u16string account = TrimW(U(eUserID->currentText()));
  if (account.empty()) {
    lbSignIn->setText(QStringLiteral("Enter the account first."));
    return;
  }
  // Assigning to a std::thread that is still joinable would terminate the program, so the earlier
  // one is joined first. The button is enabled again only after SignInNow has returned, which
  // leaves little to wait for.
  if (fSignIn.joinable()) fSignIn.join();
  bSignIn->setEnabled(false);
  lbSignIn->setText(QStringLiteral("Signing in in the browser..."));
  // The log callback captures the book and not the dialog, so a line logged from the sign-in
  // thread never goes through a widget.
  TAddressBook *book = AB;
  fSignInTask = std::make_shared<TGoogleAuthTask>(ProgramContactsServices().Google, account,
                                                  [book](int, const std::u16string &Text) {
                                                    if (book) book->AddLog(Text);
                                                  });
  // The thread only carries this guarded pointer along. It is tested in the queued call on the
  // main thread, so a result that arrives after the dialog has gone is dropped.
  QPointer<TABookPropertyEditor> self(this);
  fSignIn = std::thread([self, task = fSignInTask] {
    const bool ok = task->SignInNow();
    QMetaObject::invokeMethod(qApp, [self, ok] {
      if (!self) return;
      self->bSignIn->setEnabled(true);
      self->lbSignIn->setText(ok ? QStringLiteral("Signed in.") : QStringLiteral("Not signed in (see the book's log)."));
    }, Qt::QueuedConnection);
  });
}

void TABookPropertyEditor::FillTypeCombo() {
  cbABType->clear();
  // The kind is stored as item data and the lookups go by that data, so kKinds can be reordered
  // without touching them.
  for (const TKindEntry &k : kKinds) cbABType->addItem(Q(UIText(k.TextName, k.Text)), static_cast<int>(k.Kind));
}

// Only the low 7 bits are compared, so a kind with bit 0x80 set finds the same entry as without
// it. Position 0, used when nothing matches, is the local kind.
int TABookPropertyEditor::BookTypeToIdx(TAddressBookType Kind) const {
  for (int i = 0; i < cbABType->count(); ++i)
    if (cbABType->itemData(i).toInt() == (static_cast<int>(Kind) & 0x7F)) return i;
  return 0;
}

TAddressBookType TABookPropertyEditor::IdxToBookType() const {
  const int i = cbABType->currentIndex();
  return i < 0 ? abhLocal : static_cast<TAddressBookType>(cbABType->itemData(i).toInt());
}

// STARTTLS runs on the regular port, so only lctTls gets the TLS one. The two defaults follow the
// kind last seen by KindChanged: 389 and 636 for LDAP, 3268 and 3269 for the Windows kinds.
int TABookPropertyEditor::DefaultPort(int ConnType) const {
  return ConnType == lctTls ? fDefaultTLSPort : fDefaultRegularPort;
}

// Returns a reference so that ConnectionTypeChanged can both save and fetch through it. LDAP has
// its own pair of ports and the other directory kinds share a second pair, so a port typed for one
// group does not turn up in the other.
int &TABookPropertyEditor::RememberedPort(int ConnType) {
  const bool tls = ConnType == lctTls;
  if (IdxToBookType() == abhLdap) return tls ? fLdapTLSPort : fLdapRegularPort;
  return tls ? fADTLSPort : fADRegularPort;
}

// The order of steps matters. The kind is set before the port, since KindChanged chooses the
// defaults the port may fall back on. The host, port and base are filled in after KindChanged,
// because it may first put in remembered values that are not yet this book's.
void TABookPropertyEditor::SetAddrBk(TAddressBook &B) {
  AB = &B;
  fFileAutoName = B.fFileName.empty();
  eName->setFocus();
  {
    // The file follows the name only for a book without one.
    const QSignalBlocker block(eName);
    eName->setText(Q(B.fName));
  }
  eFile->setText(Q(B.fFileName));
  eMemo->setPlainText(Q(B.fMemo));
  abhOld = B.fBookType;
  cbLDAPUnicode->setChecked(B.fLdapUnicode);
  // While the counter is above zero, ConnectionTypeChanged only notes the new type and leaves the
  // port alone, so loading a book does not look like a choice by the user.
  ++fCanAutoChangeLdapPort;
  cbConnectionType->setCurrentIndex(static_cast<int>(B.fLdapConnection));
  fPrevConnType = fConnectionTypeOld = static_cast<int>(B.fLdapConnection);
  {
    const QSignalBlocker block(cbABType);
    cbABType->setCurrentIndex(BookTypeToIdx(B.fBookType));
  }
  --fCanAutoChangeLdapPort;
  KindChanged();
  eLdapHost->setText(Q(B.fLdapServer));
  fLdapHostOld = B.fLdapServer;
  // A stored port below 2 counts as not set. An LDAP book with port 0 and a TLS connection shows
  // 636.
  int port = B.fLdapPort < 2 ? DefaultPort(fPrevConnType) : B.fLdapPort;
  // The spin box would silently turn 70000 into 65535, so a port that is too large is logged and
  // replaced by the default instead.
  if (port > ePort->maximum()) {
    WriteExLog(u"ABEdit", u"1", nullptr);
    port = DefaultPort(fPrevConnType);
  }
  ePort->setValue(port);
  // setValue emits nothing when the number stays the same, so the state of the revert button is
  // brought up to date by hand.
  PortChanged();
  fLdapPortOld = port;
  eLdapBase->setText(Q(B.fLdapSearchBase));
  fLdapBaseOld = B.fLdapSearchBase;
  eLimit->setValue(B.fLdapSearchLimit);
  eTimeout->setValue(B.fLdapSearchTime);
  cb_SyncFrequency->setCurrentIndex(static_cast<int>(B.fSyncFrequency));
  cbLdapLogin->setChecked(B.fLdapSecure != 0);
  LoginClicked();
  eLdapUser->setText(Q(B.fLdapUser));
  eLdapPwd->setText(Q(B.fLdapPassword));
  cbAllowClearPassword->setChecked(B.fLdapAllowClearPassword);
  eServer->setText(Q(B.fSyncServer));
  eUserID->setCurrentText(Q(B.fAuthUserID));
  eServerPassword->setText(Q(B.fAuthPass));
  lbLastSync->clear();
  // The difference is in days: a book that has never been synchronised, or whose last
  // synchronisation lies 1000 days or more back, shows no date.
  if (B.fLastSyncUTC != 0 && B.Now() - B.LastSync() < 1000) {
    const QDateTime at = LocalDateTime(B.LastSync());
    const QLocale locale = QLocale::system();
    lbLastSync->setText(QStringLiteral("Last synchronisation: ") + locale.toString(at.date(), QLocale::ShortFormat) +
                        QStringLiteral("  ") + locale.toString(at.time(), QLocale::ShortFormat));
  }
  KindLayout();
  Book->setCurrentIndex(0);
  // Comes last because it reads the file box. A new book's empty file equals the initial
  // fLastFileInfoName, so nothing is gathered for it.
  AskFileInfo();
}

// Changes only what is visible and enabled, never a value, so it can be called at any time. What
// the user typed for one kind survives a look at another unless KindChanged replaces it.
void TABookPropertyEditor::KindLayout() {
  const TAddressBookType k = IdxToBookType();
  const bool dir = IsDirectoryKind(k);
  gbLDAP->setVisible(dir);
  gbLDAP->setEnabled(dir);
  const bool login = dir || (k >= abhOutlook && k <= abhWindowsVista);
  gbLogin->setVisible(login);
  gbLogin->setEnabled(login);
  Book->setTabVisible(Book->indexOf(Specific), dir || login);
  const bool sync = IsSyncKind(k);
  for (QWidget *w : std::initializer_list<QWidget *>{lb_SyncMode, cb_SyncFrequency, lbLastSync, lbEndPoint, eServer,
                                                    bCheckEndPoint, lbUserID, eUserID})
    w->setVisible(sync);
  // The other two services have fixed addresses.
  eServer->setEnabled(k == abhCardDAVServer);
  lbEndPoint->setEnabled(k == abhCardDAVServer);
  // The Google kind authorises in the browser.
  const bool password = k == abhCardDAVServer || k == abhiCloudContacts;
  bSignIn->setVisible(k == abhGoogleContacts);
  lbSignIn->setVisible(k == abhGoogleContacts);
  lbSrvPassword->setVisible(password);
  eServerPassword->setVisible(password);
  eServerPassword->setEnabled(password);
  // A server of the user's own may be reached over http: the password then
  // goes only when the user allows it.
  cbServerAllowClearPassword->setVisible(k == abhCardDAVServer);
  cbServerAllowClearPassword->setEnabled(k == abhCardDAVServer);
}

// The defaults are switched even while automatic changes are held back, since DefaultPort depends
// on them; only the filling of fields is skipped then. Kinds without a directory server leave the
// port, host and base as they are.
void TABookPropertyEditor::KindChanged() {
  KindLayout();
  const TAddressBookType k = IdxToBookType();
  if (k == abhLdap) {
    fDefaultRegularPort = 389;
    fDefaultTLSPort = 636;
  } else if (k == abhWinDomain || k == abhActiveDirectory) {
    fDefaultRegularPort = 3268;
    fDefaultTLSPort = 3269;
  }
  if (fCanAutoChangeLdapPort > 0) return;
  ++fCanAutoChangeLdapPort;
  const int conn = cbConnectionType->currentIndex();
  // Returning to the book's own kind brings back the values it was loaded with, not later edits.
  // An LDAP book loaded with port 10389 shows 3268 after a switch to Active Directory and 10389
  // again on the way back, provided the connection type is the loaded one; otherwise it gets that
  // type's default.
  if (AB && k == abhOld) {
    ePort->setValue(conn == fConnectionTypeOld ? fLdapPortOld : DefaultPort(conn));
    eLdapHost->setText(Q(fLdapHostOld));
    eLdapBase->setText(Q(fLdapBaseOld));
  } else if (k == abhLdap || k == abhActiveDirectory) {
    ePort->setValue(DefaultPort(conn));
  } else if (k == abhWinDomain) {
    ePort->setValue(DefaultPort(conn));
    WindowsDomainPrefill();
  }
  --fCanAutoChangeLdapPort;
  // The default may have changed although the number in the box did not, so the revert button is
  // checked again.
  PortChanged();
}

// The machine's domain fills an empty host. The user's canonical and
// distinguished names of a Windows domain have no counterpart here: the
// base and the user name stay as they are.
void TABookPropertyEditor::WindowsDomainPrefill() {
  if (TrimW(U(eLdapHost->text())).empty()) eLdapHost->setText(Q(HostDnsDomain()));
}

// Each group of types keeps its own port. On LDAP with Regular and 10389, choosing TLS saves 10389
// and shows 636; going on to STARTTLS saves 636 and shows 10389 again. The previous type is noted
// on the early return too, or the next change would save the port under the wrong type.
void TABookPropertyEditor::ConnectionTypeChanged() {
  const int type = cbConnectionType->currentIndex();
  if (type == fPrevConnType || fCanAutoChangeLdapPort > 0 || !IsDirectoryKind(IdxToBookType())) {
    fPrevConnType = type;
    return;
  }
  ++fCanAutoChangeLdapPort;
  const int port = ePort->value();
  if (type != lctTls && fPrevConnType != lctTls) {
    // Regular and STARTTLS share the regular port.
    RememberedPort(lctRegular) = port;
  } else {
    RememberedPort(fPrevConnType) = port;
    ePort->setValue(RememberedPort(type));
  }
  fPrevConnType = type;
  --fCanAutoChangeLdapPort;
  PortChanged();
}

void TABookPropertyEditor::PortChanged() {
  bDefaultPort->setEnabled(ePort->value() != DefaultPort(cbConnectionType->currentIndex()));
}

void TABookPropertyEditor::LoginClicked() {
  const bool on = cbLdapLogin->isChecked();
  for (QWidget *w : std::initializer_list<QWidget *>{lbLdapUser, lbLdapPwd, eLdapUser, eLdapPwd}) w->setEnabled(on);
}

void TABookPropertyEditor::NameChanged() {
  // True until a file is chosen for a book that came without one. From then on typing a name no
  // longer touches the path.
  if (fFileAutoName) eFile->setText(Q(BookFileNameFor(U(eName->text()))));
}

void TABookPropertyEditor::ChangeClicked() {
  // A reference into the settings, so the assignment further down remembers the folder for the
  // next file dialog.
  std::u16string &last = WorkplaceSettings().LastAddressBookPath;
  const std::u16string start = last.empty() ? GetDefaultMailDir() : last;
  QString chosen;
  const std::u16string current = U(eFile->text());
  // Only the part after the last slash or backslash is suggested: "/mail/Friends.ABD" gives
  // "Friends.ABD". A path without either is used whole.
  const std::u16string name = current.substr(current.find_last_of(u"/\\") == std::u16string::npos
                                                 ? 0
                                                 : current.find_last_of(u"/\\") + 1);
  if (!FileDialog(Q(GetLngString(367)), Q(start), Q(name), chosen, this, false, EncryptedBookText(u"ABD"),
                  EncryptedBookText(GetLngString(395))))
    return;
  eFile->setText(chosen);
  // Without this, the next letter typed in the name box would replace the path just chosen.
  fFileAutoName = false;
  const std::u16string path = U(chosen);
  const std::size_t slash = path.find_last_of(u'/');
  // The slash is kept: "/mail/books/A.ABD" leaves "/mail/books/".
  if (slash != std::u16string::npos) last = path.substr(0, slash + 1);
  AskFileInfo();
}

void TABookPropertyEditor::AskFileInfo() {
  const std::u16string file = TrimW(U(eFile->text()));
  // The name doubles as the mark of the current request. Asking again for the same file does
  // nothing, and FiguresArrived drops results that carry another name.
  if (file == fLastFileInfoName) return;
  fLastFileInfoName = file;
  lbFileInfo->setText(Q(UIText(u"sGatheringInfo", u"Gathering information...")));
  lbFileInfo->show();
  bCompress->hide();
  fFileImage.reset();
  // Each request has its own image, shared by the worker and the delivery. A slow worker for an
  // earlier file thus fills its own copy, and the bytes are freed with the last holder unless the
  // dialog keeps them.
  auto image = std::make_shared<TBookFileImage>();
  RunWorker(
      QPointer<TABookPropertyEditor>(this), [file, image] { return GatherBookFileInfo(file, image.get()); },
      [image](TABookPropertyEditor &D, TDataContainer &Info) {
        D.FiguresArrived(Info);
        // Tests isHidden and not isVisible, because figures can arrive before the dialog is on
        // screen, when isVisible is false for every child. The bytes are kept only when they
        // belong to the current file and Compact can be used.
        if (Info.GetWStr(kBookInfoFileName) == D.fLastFileInfoName && !D.bCompress->isHidden() &&
            D.bCompress->isEnabled())
          D.fFileImage = image;
      });
}

void TABookPropertyEditor::CompressClicked() {
  if (fCompressing) return;
  bCompress->setEnabled(false);
  lbFileInfo->setText(Q(UIText(u"sAddrBookCompressing", u"Compressing...")));
  const std::u16string file = fLastFileInfoName;
  // The open book is handed over only when the file to compact is its own; for any other file the
  // worker gets nullptr.
  TAddressBook *book = AB && TrimW(AB->fFileName) == file ? AB : nullptr;
  // A plain bool is enough, as it is set here and cleared in the delivery, both on the main
  // thread.
  fCompressing = true;
  // The move leaves fFileImage empty, so a further compaction with no new gathering in between
  // passes a null image.
  std::shared_ptr<TBookFileImage> image = std::move(fFileImage);
  RunWorker(
      QPointer<TABookPropertyEditor>(this), [file, book, image] { return CompactBookFile(file, book, image.get()); },
      [](TABookPropertyEditor &D, TDataContainer &Info) {
        // Cleared before the figures are looked at, so it happens even if the user has picked
        // another file meanwhile and FiguresArrived ignores them.
        D.fCompressing = false;
        D.FiguresArrived(Info);
      });
}

void TABookPropertyEditor::FiguresArrived(TDataContainer &Info) {
  const std::u16string file = Info.GetWStr(kBookInfoFileName);
  // The user may have changed the file while the worker ran. Figures count only if they match both
  // the last request and the path now in the box.
  if (file != fLastFileInfoName || file != TrimW(U(eFile->text()))) return;
  lbFileInfo->show();
  const std::u16string error = Info.GetWStr(kBookInfoErrorText);
  if (!error.empty()) {
    lbFileInfo->setText(Q(error));
    bCompress->hide();
    return;
  }
  const std::int64_t size = Info.GetInt64(kBookInfoFileSize), needed = Info.GetInt64(kBookInfoDataSize);
  // For a size of 1000 with 750 needed the share is 25. The division drops fractions, so 995
  // needed gives 0 and Compact is not offered; an empty file gives 0 without dividing by zero.
  const int share = size > 0 ? static_cast<int>((size - needed) * 100 / size) : 0;
  std::u16string text = UIText(u"sAddrBookFileInfo", u"%d records, size: %s.\nCan be compacted by %d%%.\nErrors found: %d");
  // A text from the interface strings may hold a backslash and an n as two characters, which
  // become a real line break here.
  ReplaceAllW(u"\\n", u"\n", text);
  lbFileInfo->setText(Q(FormatW(text, {Info.GetInt(kBookInfoRecords), U(QLocale::system().formattedDataSize(size)),
                                       share, Info.GetInt(kBookInfoErrors)})));
  bCompress->setVisible(share > 0);
  bCompress->setEnabled(share > 0);
}

// Runs when OK is clicked and may run a second time from done() after a reload, so it must give
// the same result from the same widgets.
bool TABookPropertyEditor::Store() {
  if (!AB) return false;
  TAddressBook &B = *AB;
  const TAddressBookType kind = IdxToBookType();
  std::u16string name = TrimW(U(eName->text()));
  if (name.empty()) {
    // A nameless LDAP book gets, for example, "LDAP Address Book #4711". The first row serves if
    // no row has the kind.
    const TKindEntry *entry = &kKinds[0];
    for (const TKindEntry &k : kKinds)
      if (k.Kind == kind) entry = &k;
    name = std::u16string(entry->TypeWord) + u" Address Book #" + IntToStrW(RandomNumber ? RandomNumber() : 0);
    // Writing the made name into the box lets a second Store find it instead of drawing another
    // number. It also triggers NameChanged, so a new book's file path follows the made name before
    // it is read below.
    eName->setText(Q(name));
  }
  {
    // The settings change together under the book's lock, so code that takes the same lock does
    // not see half of them.
    std::lock_guard lock(B.Lock());
    B.fName = name;
    B.fMemo = U(eMemo->toPlainText());
    B.fBookType = kind;
    B.fLdapServer = TrimW(U(eLdapHost->text()));
    B.fLdapPort = ePort->value();
    B.fLdapSearchBase = U(eLdapBase->text());
    B.fLdapSearchLimit = eLimit->value();
    B.fLdapSearchTime = eTimeout->value();
    B.fLdapSecure = cbLdapLogin->isChecked() ? 1 : 0;
    B.fLdapUser = U(eLdapUser->text());
    B.fLdapPassword = U(eLdapPwd->text());
    B.fLdapUnicode = cbLDAPUnicode->isChecked();
    B.fLdapAllowClearPassword = cbAllowClearPassword->isChecked();
    // With nothing selected the index is -1, which the lower bound turns into the first type; the
    // frequency below is limited likewise.
    B.fLdapConnection = static_cast<TLdapConnectionType>(std::max(0, cbConnectionType->currentIndex()));
    B.fSyncFrequency = static_cast<TSyncFrequency>(std::clamp(cb_SyncFrequency->currentIndex(), 0, 6));
    B.fAuthUserID = TrimW(U(eUserID->currentText()));
    B.fAuthPass = U(eServerPassword->text());
    B.fSyncServer = TrimW(U(eServer->text()));
  }
  B.CalcNextSync(B.LastSync());
  // A new book (without a file yet) is saved by the one who made it.
  const std::u16string file = TrimW(U(eFile->text()));
  if (!B.fFileName.empty() && !file.empty() && UpperCaseW(file) != UpperCaseW(B.fFileName)) {
    try {
      TBookFile::SaveToFile(B, file);
    } catch (const std::exception &e) {
      WriteExLog(u"ABEdit", u"2", &e);
    }
  }
  return true;
}

void TABookPropertyEditor::ReloadIfMarked() {
  if (fReloaded || !AB || !AB->NeedReload()) return;
  // Set before the reload starts, so the destructor's call after done() does not read the book
  // twice.
  fReloaded = true;
  if (OnReload) {
    OnReload(*AB);
    return;
  }
  try {
    TBookFile::LoadFromFile(*AB, AB->fFileName);
  } catch (const std::exception &e) {
    WriteExLog(u"ABEdit", u"4", &e);
  }
}

// QDialog routes accept, reject and closing the window through here, so each of them gets the wait
// and the reload.
void TABookPropertyEditor::done(int R) {
  // A running compaction is waited for (the messages keep flowing), so that
  // the book is read again from the compacted file.
  QElapsedTimer waited;
  // The wait ends after 120000 ms, two minutes. The loop has to process events, because
  // fCompressing is cleared by a queued call that would otherwise never run.
  waited.start();
  while (fCompressing && waited.elapsed() < 120000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  // Must be worked out before ReloadIfMarked, which sets fReloaded. After a cancel the settings
  // read from the file stand; only an accepted dialog puts its own back.
  const bool reload = AB && AB->NeedReload() && !fReloaded;
  QDialog::done(R);
  ReloadIfMarked();
  // The reload read the settings the file had: OK's are written back again.
  if (reload && R == QDialog::Accepted) Store();
}

// ---- the window's commands

void ReloadBookInWindow(TAddrWindowData &Data, TAddressBook &Book) {
  // The view and the found list must let go of the contacts before the load replaces them. The
  // filter also asks each item for its owner, which needs the items alive.
  if (IAddrWindowView *view = Data.View()) view->BookClearing(Book);
  {
    std::lock_guard lock(Data.CS);
    std::erase_if(Data.FoundBook, [&Book](TAddressItem *I) { return I->Owner() == &Book; });
  }
  // The view is told after the lock is released, so it is free to take Data.CS itself.
  if (IAddrWindowView *view = Data.View()) view->FoundBookChanged();
  try {
    TBookFile::LoadFromFile(Book, Book.fFileName);
  } catch (const std::exception &e) {
    WriteExLog(u"ABEdit", u"4", &e);
  }
  if (IAddrWindowView *view = Data.View()) view->FillTree(&Book);
}

bool EditBookProperties(TAddrWindowData &Data, TAddressBook &Book, QWidget *Owner) {
  TABookPropertyEditor dialog(Owner);
  // Set before exec, since the reload happens inside done() while exec is still running. It can
  // therefore take place even when the user cancels and this function returns false.
  dialog.OnReload = [&Data](TAddressBook &B) { ReloadBookInWindow(Data, B); };
  dialog.SetAddrBk(Book);
  // SetAddrBk knows nothing of the window's default book, so the box is set here.
  dialog.cbDefault->setChecked(Data.DefaultBook == &Book);
  if (dialog.exec() != QDialog::Accepted) return false;
  Book.StoreControlInfo();
  if (dialog.cbDefault->isChecked()) Data.DefaultBook = &Book;
  Data.AddrBooksModified = true;
  if (IAddrWindowView *view = Data.View()) view->FillTree(&Book);
  StoreProgramProfile();
  return true;
}

TAddressBook *NewAddressBook(TAddrWindowData &Data, QWidget *Owner) {
  auto book = std::make_unique<TAddressBook>();
  book->SetBookUID(TAddrProfile::GenerateBookUID());
  std::u16string file;
  bool isDefault = false;
  {
    // The inner block destroys the dialog before the book is moved on. Its destructor still looks
    // at the book and joins a sign-in thread that may log to it, so the book has to be there until
    // then.
    TABookPropertyEditor dialog(Owner);
    dialog.SetAddrBk(*book);
    if (dialog.exec() != QDialog::Accepted) return nullptr;
    isDefault = dialog.cbDefault->isChecked();
    // The path is read while the dialog exists, because Store leaves the saving of a book without
    // a file to this function.
    file = TrimW(U(dialog.eFile->text()));
  }
  if (file.empty()) {
    std::u16string &last = WorkplaceSettings().LastAddressBookPath;
    QString chosen;
    if (!FileDialog(Q(GetLngString(367)), Q(last.empty() ? GetDefaultMailDir() : last), QString(), chosen, Owner,
                    false, EncryptedBookText(u"ABD"), EncryptedBookText(GetLngString(395))))
      return nullptr;
    file = U(chosen);
    const std::size_t slash = file.find_last_of(u'/');
    if (slash != std::u16string::npos) last = file.substr(0, slash + 1);
  }
  // The book is saved before it joins the open books. If SaveToFile throws, the unique_ptr frees
  // the book and neither the window's list nor the profile has changed.
  TBookFile::SaveToFile(*book, file);
  // Ownership passes to Data here, so from this point only the returned pointer may be used.
  TAddressBook *added = Data.AddAddressBook(std::move(book));
  if (IAddrWindowView *view = Data.View()) view->FillTree(added);
  if (isDefault) Data.DefaultBook = added;
  StoreProgramProfile();
  return added;
}
