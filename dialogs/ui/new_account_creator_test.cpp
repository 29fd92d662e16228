// The new-account wizard offscreen: the ports of the connection types, the
// Default buttons, address completion, Ctrl+Backspace, the one-step set-up
// of a known domain and the manual pages, the home folders it refuses and
// the restore entry.

#include "dialogs/ui/new_account_creator.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QToolButton>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <map>

#include "foundation/message_boxes.h"
#include "tests/support/recording_boxes.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "model/accounts_list.h"
#include "net/http/http_test_support.h"
#include "net/socket/name_resolution.h"
#include "net/tls/tls_verify.h"
#include "net/smtp/smtp_test_support.h"
#include "tests/support/cert_files.h"
#include "tests/support/peer_server.h"

namespace {

// The presets of the tests: one known domain on loopback ports.
const std::string kPresets =
    "[example.test]\r\nusername=email\r\ndefault=imap\r\nIMAP=127.0.0.1\r\nIMAPPort=1143\r\nIMAPTLS=STARTTLS\r\n"
    "IMAPRoot=INBOX\r\nSMTP=127.0.0.1\r\nSMTPPort=2525\r\nSMTPTLS=STARTTLS\r\n"
    "[other.test]\r\nPOP=pop.other.test\r\n[.aliases.]\r\nalias.test=example.test\r\n";

// Names the tests point at loopback addresses; every other name is unknown,
// so that no probe of a test leaves the machine.
std::map<std::string, std::string> &MappedNames() {
  // Function-local, so the map exists before its first use from any lambda or test. Tests add a
  // name before the step that connects to it, and TearDown empties the map so that no name carries
  // over into the next test.
  static std::map<std::string, std::string> names;
  return names;
}

// Starts from the system's back ends and replaces the two lookups by host name, so whatever else
// the structure holds keeps its usual behaviour.
TResolverBackEnds LoopbackBackEnds() {
  TResolverBackEnds b = SystemResolverBackEnds();
  b.GetAddrInfo = [](const std::string &Host, const std::string &Port, int SockType, int,
                     TAddrInfoList &Out) {
    const auto it = MappedNames().find(Host);
    // The code getaddrinfo itself gives for an unknown host, so callers take their ordinary path
    // for a failed lookup.
    if (it == MappedNames().end()) return EAI_NONAME;
    // std::stoi throws on empty text, hence the "0" for an empty port. The port has to be given in
    // digits; a service name such as "smtp" would throw as well.
    Out.push_back(MakeAddrInfoEntry(it->second, static_cast<std::uint16_t>(std::stoi(Port.empty() ? "0" : Port)),
                                    SockType));
    return 0;
  };
  b.GetHostByName = [](const std::string &Host) {
    std::vector<std::uint32_t> out;
    const auto it = MappedNames().find(Host);
    // inet_addr yields the address in network byte order. An unknown name gives an empty list, not
    // an error code.
    if (it != MappedNames().end()) out.push_back(inet_addr(it->second.c_str()));
    return out;
  };
  // The DNS client is marked as missing too, so that lookups are left with the two map-backed
  // functions above.
  b.DnsClientAvailable = false;
  return b;
}

// The system resolver over those back ends; its getaddrinfo_a path, which
// asks the system directly, is left out.
class TLoopbackResolver : public TSystemNameResolver {
public:
  TLoopbackResolver() : TSystemNameResolver(LoopbackBackEnds()) {}
  bool GetAddrInfoExUnavailable() override { return true; }
};

// Puts one wizard on show over the loopback resolver, the test presets and message boxes that are
// recorded. SetUp replaces program-wide services before the wizard is made, and TearDown removes
// the wizard before it puts them back; a test that needs a fresh wizard assigns a new one to W.
class NewAccountWizard : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    // The resolver is handed over as a plain pointer to a member of the fixture, so TearDown has
    // to take it back before the fixture is destroyed.
    SetNameResolver(&fResolver);
    fOldBoxes = GetMessageBoxPresenter();
    SetMessageBoxPresenter(fBoxes);
    // Accounts made by a test stay in the list in memory; writing that list out is replaced by
    // nothing.
    AccountsListServices().StoreAccountList = [] {};
    // Only the address of the text is kept here, so the presets must outlive the wizard; a
    // constant at namespace scope does. Expected domains, ports and servers in the tests below
    // come from this text.
    fPlaces.BuiltIn = &kPresets;
    W = std::make_unique<TNewAccountCreator>(nullptr, fPlaces);
    W->show();
  }
  void TearDown() override {
    // The wizard goes first, while the resolver, hooks and message boxes it may use are still in
    // place.
    W.reset();
    SetNameResolver(nullptr);
    MappedNames().clear();
    // The hooks are static and shared by all wizards, and the tests' lambdas capture local
    // variables by reference. Left set, they would refer to variables that are gone.
    TNewAccountCreator::OpenRestorePageHook() = nullptr;
    TNewAccountCreator::ChooseHomeFolderHook() = nullptr;
    SetMessageBoxPresenter(fOldBoxes);
    AccountFixture::TearDown();
  }
  template <class T>
  T *Find(const char *Name) {
    // Widgets are found by object name, so renaming one in the wizard breaks the tests at run
    // time, not at compile time. The failed expectation prints the name but does not end the test,
    // and the caller gets the null pointer.
    T *w = W->findChild<T *>(QLatin1String(Name));
    EXPECT_NE(w, nullptr) << Name;
    return w;
  }
  QLineEdit *Edit(const char *Name) { return Find<QLineEdit>(Name); }
  QComboBox *Combo(const char *Name) { return Find<QComboBox>(Name); }
  // Sends real key presses, which pass through validators and count as edits by the user.
  // QLineEdit::setText does neither, so tests of completion or of refused letters need this
  // method.
  void Type(QWidget *Into, const QString &Text) {
    Into->setFocus();
    QTest::keyClicks(Into, Text);
  }
  // The Basic page filled; cbType chosen.
  void FillBasic(const QString &Address, int Type = 0) {
    Combo("eMail")->setEditText(Address);
    Combo("eFullName")->setEditText(QStringLiteral("Tess Tester"));
    Edit("ePassword")->setText(QStringLiteral("secret"));
    // In these tests index 0 takes the one-step set-up for a known domain, 1 leads to the incoming
    // server page and 2 to the Exchange page.
    Combo("cbType")->setCurrentIndex(Type);
  }
  // Clicks the button instead of calling the wizard's Next(), so the button's connection and
  // enabled state are covered as well.
  void Next() { QTest::mouseClick(Find<QPushButton>("bNext"), Qt::LeftButton); }

  TLoopbackResolver fResolver;
  TServerPresetPlaces fPlaces;
  std::unique_ptr<TNewAccountCreator> W;
  std::shared_ptr<TRecordingBoxes> fBoxes = std::make_shared<TRecordingBoxes>();
  std::shared_ptr<TMessageBoxPresenter> fOldBoxes;
};

// Each pair of protocol and connection type has its own port. 1430 typed for IMAP with type 0
// gives way to 993 for type 2 and to 110 for POP3, and is back each time IMAP with type 0 is
// chosen again.
TEST_F(NewAccountWizard, TypedPortComesBackWhenTheConnectionTypeReturns) {
  FillBasic(QStringLiteral("tess@nowhere.test"), 1);
  Next();
  ASSERT_EQ(W->Page(), TNewAccountCreator::pgIncoming);
  QLineEdit *port = Edit("eMailPort");
  QComboBox *conn = Combo("cbReceConnection");
  EXPECT_TRUE(Find<QRadioButton>("rbImap")->isChecked());
  EXPECT_EQ(port->text(), QStringLiteral("143"));
  // Key presses add to the text already there, so the 143 has to go before 1430 is typed.
  port->clear();
  Type(port, QStringLiteral("1430"));
  conn->setCurrentIndex(2);
  EXPECT_EQ(port->text(), QStringLiteral("993"));
  conn->setCurrentIndex(0);
  EXPECT_EQ(port->text(), QStringLiteral("1430"));
  Find<QRadioButton>("rbPop")->setChecked(true);
  EXPECT_EQ(port->text(), QStringLiteral("110"));
  Find<QRadioButton>("rbImap")->setChecked(true);
  EXPECT_EQ(port->text(), QStringLiteral("1430"));
  // Letters do not go into a port field.
  Type(port, QStringLiteral("x"));
  EXPECT_EQ(port->text(), QStringLiteral("1430"));
}

TEST_F(NewAccountWizard, DefaultButtonsWriteTheUsualPorts) {
  FillBasic(QStringLiteral("tess@nowhere.test"), 1);
  Next();
  struct TCase {
    const char *Protocol;
    int Type;
    const char *Port;
  };
  // Types 0 and 1 share a port because STARTTLS begins on the plain one; only type 2, TLS from the
  // first byte, has a port of its own.
  const TCase incoming[] = {{"rbImap", 0, "143"}, {"rbImap", 1, "143"}, {"rbImap", 2, "993"},
                            {"rbPop", 0, "110"},  {"rbPop", 1, "110"},  {"rbPop", 2, "995"}};
  for (const TCase &c : incoming) {
    SCOPED_TRACE(std::string(c.Protocol) + " " + std::to_string(c.Type));
    Find<QRadioButton>(c.Protocol)->setChecked(true);
    Combo("cbReceConnection")->setCurrentIndex(c.Type);
    // 7 is none of the expected ports, so a button that did nothing would be noticed. It is
    // written after the type is chosen, because that choice changes the port field itself.
    Edit("eMailPort")->setText(QStringLiteral("7"));
    QTest::mouseClick(Find<QPushButton>("bDefMailPort"), Qt::LeftButton);
    EXPECT_EQ(Edit("eMailPort")->text(), QLatin1String(c.Port));
  }
  // The server and user fields still hold the guesses made from the address, which is enough for
  // the wizard to move on to the outgoing page.
  Next();
  const std::pair<int, const char *> outgoing[] = {{0, "25"}, {1, "25"}, {2, "465"}};
  for (const auto &[type, expected] : outgoing) {
    Combo("cbSendConnection")->setCurrentIndex(type);
    Edit("eSmtpPort")->setText(QStringLiteral("7"));
    QTest::mouseClick(Find<QPushButton>("bDefSMTPport"), Qt::LeftButton);
    EXPECT_EQ(Edit("eSmtpPort")->text(), QLatin1String(expected)) << type;
  }
}

// The domains come out in alphabetical order, not in that of the presets, and an alias is offered
// like a domain with servers of its own. The ".aliases." section is not taken for a domain.
TEST_F(NewAccountWizard, AnAtSignOffersEveryKnownDomain) {
  QComboBox *mail = Combo("eMail");
  Type(mail->lineEdit(), QStringLiteral("a@"));
  QStringList items;
  for (int i = 0; i < mail->count(); ++i) items << mail->itemText(i);
  EXPECT_EQ(items, (QStringList{QStringLiteral("a@alias.test"), QStringLiteral("a@example.test"),
                                QStringLiteral("a@other.test")}));
  EXPECT_EQ(mail->currentText(), QStringLiteral("a@"));
}

TEST_F(NewAccountWizard, CtrlBackspaceDeletesTheWordBeforeTheCaret) {
  struct TCase {
    const char *Field, *Text, *After;
  };
  // The @ ends a word, so only "example" goes from the address. In the name both spaces before
  // "Tester" stay, as only the word itself is deleted.
  const TCase cases[] = {{"eMail", "user@example", "user@"}, {"eFullName", "Tess  Tester", "Tess  "}};
  for (const TCase &c : cases) {
    QLineEdit *edit = Combo(c.Field)->lineEdit();
    edit->setText(QLatin1String(c.Text));
    edit->setFocus();
    // The caret goes to the end with nothing selected; with a selection the key would delete that
    // text and not the word.
    edit->end(false);
    QTest::keyClick(edit, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QLatin1String(c.After)) << c.Field;
  }
}

TEST_F(NewAccountWizard, KnownDomainMakesTheAccountInOneStep) {
  FillBasic(QStringLiteral("tess@example.test"));
  // Called directly, so the test does not have to wait for the wizard to refresh the caption.
  W->UpdateOneStepHint();
  EXPECT_EQ(Find<QPushButton>("bNext")->text(), QStringLiteral("&Finish"));
  Next();
  TUser *U = W->CreatedAccount();
  ASSERT_NE(U, nullptr);
  EXPECT_EQ(W->result(), QDialog::Accepted);
  EXPECT_EQ(LookupUserByName(u"tess@example.test"), U);
  TAccountSettings S(*U);
  // The preset has IMAP servers only and "default=imap", so the protocol needs no question to the
  // user.
  EXPECT_EQ(U->ProtocolType(), uptIMAP);
  EXPECT_EQ(S.GetReceiveHost(), u"127.0.0.1");
  EXPECT_EQ(S.GetPort_Imap(), 1143);
  // STARTTLS in the preset becomes connection type 1, here and for sending below.
  EXPECT_EQ(S.GetConnRece(), 1);
  // "username=email" makes the whole address the logon name; the manual set-up guesses only the
  // part before the @.
  EXPECT_EQ(S.GetReceiveUser(), u"tess@example.test");
  EXPECT_EQ(S.GetReceivePassword(), u"secret");
  EXPECT_EQ(S.GetSmtp(), u"127.0.0.1");
  EXPECT_EQ(S.GetPort_Smtp(), 2525);
  EXPECT_EQ(S.GetConnSend(), 1);
  EXPECT_EQ(S.GetImapRootUtf7Encoded(), "INBOX");
  EXPECT_EQ(S.GetFromName(), u"Tess Tester");
}

TEST_F(NewAccountWizard, UnknownDomainOrNoNameKeepsTheFinishHintAway) {
  FillBasic(QStringLiteral("tess@unknown.test"));
  W->UpdateOneStepHint();
  EXPECT_NE(Find<QPushButton>("bNext")->text(), QStringLiteral("&Finish"));
  // A known domain, but no name: the field says so and nothing is made.
  FillBasic(QStringLiteral("tess@example.test"));
  // Has to follow FillBasic, which writes a name into this field each time.
  Combo("eFullName")->setEditText(QString());
  Next();
  EXPECT_EQ(W->CreatedAccount(), nullptr);
  bool warned = false;
  // The warning takes the place of a label's caption, so all labels are searched for its text.
  for (QLabel *l : W->findChildren<QLabel *>()) warned = warned || l->text() == QStringLiteral("Please enter your name:");
  EXPECT_TRUE(warned);
  EXPECT_EQ(W->Page(), TNewAccountCreator::pgBasic);
}

TEST_F(NewAccountWizard, ManualPagesEndInTheSameAccount) {
  FillBasic(QStringLiteral("tess@nowhere.test"), 1);
  Next();
  ASSERT_EQ(W->Page(), TNewAccountCreator::pgIncoming);
  // The domain is the first guess of both servers, the local part of the user.
  EXPECT_EQ(Combo("ePOP")->currentText(), QStringLiteral("nowhere.test"));
  EXPECT_EQ(Edit("eUser")->text(), QStringLiteral("tess"));
  Combo("ePOP")->setEditText(QStringLiteral("127.0.0.1"));
  Combo("cbReceConnection")->setCurrentIndex(1);
  // The port is set after the connection type, since choosing a type writes that type's port into
  // the field.
  Edit("eMailPort")->setText(QStringLiteral("1143"));
  // The completion to the full address answers a typed @, so the guess is cleared and the name is
  // entered by key presses.
  Edit("eUser")->clear();
  Type(Edit("eUser"), QStringLiteral("tess@"));  // completed to the address
  EXPECT_EQ(Edit("eUser")->text(), QStringLiteral("tess@nowhere.test"));
  Next();
  ASSERT_EQ(W->Page(), TNewAccountCreator::pgOutgoing);
  Combo("eSMTP")->setEditText(QStringLiteral("127.0.0.1"));
  Combo("cbSendConnection")->setCurrentIndex(1);
  Edit("eSmtpPort")->setText(QStringLiteral("2525"));
  Next();
  ASSERT_EQ(W->Page(), TNewAccountCreator::pgDetails);
  EXPECT_EQ(Find<QPushButton>("bNext")->text(), QStringLiteral("&Finish"));
  EXPECT_EQ(Edit("eName")->text(), QStringLiteral("tess@nowhere.test"));
  // A placeholder, not a path: left as it is, the account gets the folder named after it, as the
  // last check of this test shows.
  EXPECT_EQ(Edit("eHomeDir")->text(), QStringLiteral("< Default >"));
  Next();
  TUser *U = W->CreatedAccount();
  ASSERT_NE(U, nullptr);
  TAccountSettings S(*U);
  EXPECT_EQ(U->ProtocolType(), uptIMAP);
  EXPECT_EQ(S.GetReceiveHost(), u"127.0.0.1");
  EXPECT_EQ(S.GetPort_Imap(), 1143);
  EXPECT_EQ(S.GetConnRece(), 1);
  EXPECT_EQ(S.GetReceiveUser(), u"tess@nowhere.test");
  EXPECT_EQ(S.GetReceivePassword(), u"secret");
  EXPECT_EQ(S.GetPort_Smtp(), 2525);
  // Both paths are turned into keys first, so that the folders are compared and not the way their
  // paths are spelt.
  EXPECT_EQ(HomeFolderKey(AccountFiles(*U).HomeDir()), HomeFolderKey(Utf8ToUtf16(Home("tess@nowhere.test"))));
}

TEST_F(NewAccountWizard, HomeFolderOfAnotherAccountIsRefused) {
  TUser *bob = AddWithDir(u"Bob");
  const QString bobHome = QString::fromStdU16String(AccountFiles(*bob).HomeDir());
  // Three ways to reach Bob's folder: with a trailing backslash, in capitals, and as a folder
  // inside it. A plain comparison of the texts would let each of them through.
  const QString forms[] = {bobHome + QStringLiteral("\\"), bobHome.toUpper(), bobHome + QStringLiteral("/inner")};
  for (const QString &home : forms) {
    SCOPED_TRACE(home.toStdString());
    // A new wizard for each form, so that a warning left by the previous one cannot satisfy the
    // check.
    W = std::make_unique<TNewAccountCreator>(nullptr, fPlaces);
    W->show();
    FillBasic(QStringLiteral("tess@nowhere.test"), 1);
    Next();
    Next();
    Next();
    ASSERT_EQ(W->Page(), TNewAccountCreator::pgDetails);
    QLineEdit *dir = Edit("eHomeDir");
    // The field is entered before the text is set and left after it, because leaving it is what
    // makes the wizard take over the folder.
    dir->setFocus();
    dir->setText(home);
    Edit("eName")->setFocus();
    Next();
    EXPECT_EQ(W->CreatedAccount(), nullptr);
    EXPECT_TRUE(W->isVisible());
    bool warned = false;
    for (QLabel *l : W->findChildren<QLabel *>())
      warned = warned || l->text() == QStringLiteral("Please choose another home folder:");
    EXPECT_TRUE(warned);
  }
  // Checked after all forms: none of the three refused attempts may leave an account in the list.
  EXPECT_EQ(LookupUserByName(u"tess@nowhere.test"), nullptr);
}

TEST_F(NewAccountWizard, RestoreFromBackupArchiveAsksForTheRestorePage) {
  QMenu *menu = Find<QToolButton>("bRestoreFrom")->menu();
  ASSERT_NE(menu, nullptr);
  // Menu entries are found by object name, so the test does not depend on their captions.
  QAction *archive = menu->findChild<QAction *>(QStringLiteral("Backuparchive1"));
  ASSERT_NE(archive, nullptr);
  // Without the maintenance centre the entry says so.
  archive->trigger();
  ASSERT_EQ(fBoxes->Texts.size(), 1u);
  EXPECT_NE(fBoxes->Texts[0].find(u"not available yet"), std::u16string::npos);
  std::vector<QWidget *> owners;
  // Returning true reports that the Restore page was shown, which is what lets the wizard close.
  TNewAccountCreator::OpenRestorePageHook() = [&](QWidget *Owner) {
    owners.push_back(Owner);
    return true;
  };
  archive->trigger();
  // Exactly one call, with the wizard as owner; the earlier trigger came before the hook was set
  // and is not counted.
  EXPECT_EQ(owners, std::vector<QWidget *>{W.get()});
  // No account came of it: the wizard closes as cancelled.
  EXPECT_EQ(W->result(), QDialog::Rejected);
  EXPECT_FALSE(W->isVisible());
}

TEST_F(NewAccountWizard, RestoreFromAHomeFolderAsksUntilAFolderHoldsAnAccount) {
  const std::u16string empty = Utf8ToUtf16(fDir + "/empty");
  ForceDirectoriesLogged(empty);
  // The last part of the path matters: the restored account is named after its folder, so it is
  // looked up as "Kept" below.
  const std::u16string left = Utf8ToUtf16(fDir + "/left/Kept");
  LeaveAccountFiles(left, uptPop, u"pop.kept.test");
  std::vector<std::u16string> answers = {empty, left};
  int asked = 0;
  TNewAccountCreator::ChooseHomeFolderHook() = [&](QWidget *Owner, const std::u16string &) {
    EXPECT_EQ(Owner, W.get());
    // When the answers run out the chooser returns an empty path, which means cancelled. Without
    // that end a wizard that refused both folders would ask for ever.
    return asked < static_cast<int>(answers.size()) ? answers[asked++] : std::u16string();
  };
  QAction *home = Find<QToolButton>("bRestoreFrom")->menu()->findChild<QAction *>(QStringLiteral("Homefolder1"));
  ASSERT_NE(home, nullptr);
  home->trigger();
  EXPECT_EQ(asked, 2);
  // One message for two answers: the empty folder is refused with this text, and the second folder
  // is taken without a word.
  ASSERT_EQ(fBoxes->Texts.size(), 1u);
  EXPECT_EQ(fBoxes->Texts[0], u"This folder does not seem to have primary account configuration files");
  EXPECT_EQ(W->result(), QDialog::Accepted);
  TUser *kept = LookupUserByName(u"Kept");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(TAccountSettings(*kept).GetReceiveHost(), u"pop.kept.test");
  // Cancelling the chooser ends the asking without an account.
  W = std::make_unique<TNewAccountCreator>(nullptr, fPlaces);
  W->show();
  // Equal to the number of answers, so the hook, still set, returns the empty path on its first
  // call.
  asked = 2;
  Find<QToolButton>("bRestoreFrom")->menu()->findChild<QAction *>(QStringLiteral("Homefolder1"))->trigger();
  EXPECT_TRUE(W->isVisible());
}

// A typed or chosen home folder with an account's settings fills the fields
// from them and fixes the protocol; one that is an account's home already, or
// holds no settings, changes nothing.
TEST_F(NewAccountWizard, AHomeFolderWithAccountSettingsFillsTheFields) {
  const std::u16string left = Utf8ToUtf16(fDir + "/left/Kept");
  {
    // Old's object ends with this block, so what the wizard finds later can only come from the
    // files stored in the folder.
    auto old = NewUser(u"Old", uptIMAP);
    old->SetDirRelative(left);
    ForceDirectoriesLogged(left);
    TAccountSettings S(*old);
    S.SetReceiveHost(u"imap.kept.test");
    S.SetReceiveUser(u"kept-user");
    S.SetFromAddr(u"kept@kept.test");
    S.SetFromName(u"Kept Person");
    S.SetSmtp(u"smtp.kept.test");
    // Type 2 makes the TLS port the one in use, which is why 10993 is expected in the port field
    // and not the plain IMAP port.
    S.SetConnRece(2);
    S.SetPort_Imap_TLS(10993);
    AccountFiles(*old).LoadFolders(false);
    AccountFiles(*old).StoreChanges();
  }
  const std::u16string empty = Utf8ToUtf16(fDir + "/empty");
  ForceDirectoriesLogged(empty);
  QLineEdit *home = Edit("eHomeDir");
  auto typeHome = [&](const std::u16string &Folder) {
    home->setFocus();
    // Lets the focus change take effect before the text is set; the second call does the same for
    // leaving the field.
    QCoreApplication::processEvents();
    home->setText(QString::fromStdU16String(Folder));
    Edit("eName")->setFocus();
    QCoreApplication::processEvents();
  };
  // The empty folder comes first, while the fields are still blank. Afterwards the values read
  // from the other folder would hide whether it had changed anything.
  typeHome(empty);
  EXPECT_EQ(Combo("ePOP")->currentText(), QString());
  EXPECT_TRUE(Find<QRadioButton>("rbImap")->isEnabled());
  typeHome(left);
  EXPECT_EQ(Combo("eMail")->currentText(), QStringLiteral("kept@kept.test"));
  EXPECT_EQ(Combo("eFullName")->currentText(), QStringLiteral("Kept Person"));
  EXPECT_EQ(Combo("ePOP")->currentText(), QStringLiteral("imap.kept.test"));
  EXPECT_EQ(Edit("eUser")->text(), QStringLiteral("kept-user"));
  EXPECT_EQ(Combo("eSMTP")->currentText(), QStringLiteral("smtp.kept.test"));
  EXPECT_EQ(Combo("cbReceConnection")->currentIndex(), 2);
  EXPECT_EQ(Edit("eMailPort")->text(), QStringLiteral("10993"));
  EXPECT_TRUE(Find<QRadioButton>("rbImap")->isChecked());
  EXPECT_FALSE(Find<QRadioButton>("rbImap")->isEnabled());
  EXPECT_FALSE(Find<QRadioButton>("rbPop")->isEnabled());
  // An account's own home folder is never read.
  TUser *owner = AddWithDir(u"Owner");
  TAccountSettings(*owner).SetReceiveHost(u"pop.owner.test");
  AccountFiles(*owner).StoreChanges();
  // Owner's settings are stored in that folder, yet nothing is returned, because an account in the
  // list has it as its home. The folder left by Old belongs to no listed account and is read.
  EXPECT_EQ(AccountInFolder(AccountFiles(*owner).HomeDir()), nullptr);
  EXPECT_NE(AccountInFolder(left), nullptr);
}

// A listening socket on Address:Port; -1 when it cannot be had.
int Listen(const char *Address, int Port) {
  // The caller owns the descriptor and closes it. With port 0 the system picks a free port, which
  // the caller can read with getsockname.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int on = 1;
  // Allows the port to be bound again at once, while connections of an earlier run are still in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(Port));
  inet_pton(AF_INET, Address, &a.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(NewAccountWizard, ProbedMailHostOnTheTlsPortReplacesTheDomainGuess) {
  // Only "mail.probe.test" resolves, and only its port 993 answers.
  const char *address = "127.0.0.93";
  const int fd = Listen(address, 993);
  if (fd < 0 && geteuid() != 0) GTEST_SKIP() << "needs root to listen on port 993 of " << address;
  if (fd < 0) GTEST_SKIP() << "port 993 of " << address << " is taken";
  MappedNames()["mail.probe.test"] = address;
  // Shorter than the usual 15 seconds, so that a probe without an answer ends well inside the 30
  // seconds of the loop below.
  W->SetProbeTimeout(5);
  FillBasic(QStringLiteral("tess@probe.test"), 1);
  Next();
  ASSERT_EQ(W->Page(), TNewAccountCreator::pgIncoming);
  EXPECT_EQ(Combo("ePOP")->currentText(), QStringLiteral("probe.test"));
  const int started = W->ProbesStarted();
  EXPECT_GT(started, 0);
  QElapsedTimer t;
  t.start();
  // Probe results arrive by way of the event queues, so both Qt's events and the program's own
  // window messages have to be served. The time limit turns a lost answer into a failed check and
  // not a hang.
  while (W->ProbesPending() > 0 && t.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ProcessMessages();
  }
  close(fd);
  ASSERT_EQ(W->ProbesPending(), 0);
  EXPECT_EQ(Combo("ePOP")->currentText(), QStringLiteral("mail.probe.test"));
  // The answer on port 993 sets more than the name: the connection type moves to TLS and the port
  // follows it.
  EXPECT_EQ(Combo("cbReceConnection")->currentIndex(), 2);
  EXPECT_EQ(Edit("eMailPort")->text(), QStringLiteral("993"));
  // The outgoing guess stays the domain: no SMTP port answered.
  EXPECT_EQ(Combo("eSMTP")->currentText(), QStringLiteral("probe.test"));
  // A second search of the same domain starts no probe.
  W->StartServerSearch();
  // The count covers all searches so far, so an unchanged value means the repeated search started
  // nothing.
  EXPECT_EQ(W->ProbesStarted(), started);
}

// An EWS connection that answers for one endpoint and holds another until
// the test lets it go.
class TGatedEwsFacade : public TEwsFacade {
public:
  // Static because the wizard gets its connections from the factory and the test never holds one;
  // atomic because the test sets it while a probe may be waiting on it in another thread.
  static inline std::atomic<bool> Open{false};
  bool Connect(const std::u16string &Endpoint, int, const std::u16string &, const std::u16string &, int) override {
    fEndpoint = Endpoint;
    // Stop ends the wait as well, so a wizard closed with this probe still out does not wait for
    // the gate. Either way this endpoint then fails, since only the https one below returns true.
    if (Endpoint == u"http://ews.test/ews/exchange.asmx")
      while (!Open && !fStopped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Endpoint == u"https://mail.ews.test/ews/exchange.asmx";
  }
  void Stop() override { fStopped = true; }
  std::u16string Endpoint() const override { return fEndpoint; }
  std::u16string DisplayName() const override { return u"Tess from the server"; }

private:
  std::atomic<bool> fStopped{false};
  std::u16string fEndpoint;
};

TEST_F(NewAccountWizard, EwsAnimationStaysUntilTheLastProbeReported) {
  // The factory is shared by the whole program, so the former one is kept and put back at the end.
  auto saved = EwsFacadeFactory();
  EwsFacadeFactory() = [] { return std::make_unique<TGatedEwsFacade>(); };
  // A static keeps its value between tests and repeated runs, so the gate is shut before the
  // search starts.
  TGatedEwsFacade::Open = false;
  FillBasic(QStringLiteral("tess@ews.test"), 2);
  Next();
  ASSERT_EQ(W->Page(), TNewAccountCreator::pgEws);
  EXPECT_EQ(Edit("eEWSUserID")->text(), QStringLiteral("tess@ews.test"));
  EXPECT_TRUE(W->EwsSearchShown());
  // Serves the events until at most Pending probes are still out, or ten seconds have passed.
  auto pumpUntil = [&](int Pending) {
    QElapsedTimer t;
    t.start();
    while (W->EwsProbesPending() > Pending && t.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      ProcessMessages();
    }
  };
  // All probes but the held one report in this step. The animation has to stay although the right
  // endpoint has already been found and filled in.
  pumpUntil(1);
  ASSERT_EQ(W->EwsProbesPending(), 1);
  EXPECT_TRUE(W->EwsSearchShown());
  EXPECT_EQ(Combo("eEWSEndpoint")->currentText(), QStringLiteral("https://mail.ews.test/ews/exchange.asmx"));
  EXPECT_EQ(Combo("eFullName2")->currentText(), QStringLiteral("Tess from the server"));
  EXPECT_TRUE(Find<QPushButton>("bTestEws")->isVisibleTo(W.get()));
  TGatedEwsFacade::Open = true;
  pumpUntil(0);
  EXPECT_EQ(W->EwsProbesPending(), 0);
  EXPECT_FALSE(W->EwsSearchShown());
  EwsFacadeFactory() = saved;
}

TEST_F(NewAccountWizard, EwsTestNowProbesTheGivenEndpointWithoutCredentialsOverHttp) {
  THttpPeer peer;
  // The resolver knows only mapped names, so the numeric host of the endpoint needs an entry too.
  MappedNames()["127.0.0.1"] = "127.0.0.1";
  const QString endpoint = QStringLiteral("http://127.0.0.1:%1/echo").arg(peer.Port);
  FillBasic(QStringLiteral("tess@ews.test"));
  Combo("eEWSEndpoint")->setEditText(endpoint);
  Edit("eEWSUserID")->setText(QStringLiteral("tess@ews.test"));
  Edit("eEWSPassword")->setText(QStringLiteral("s3cret"));
  // The wizard still shows the Basic page; click() reaches the button on the Exchange page without
  // going there.
  Find<QPushButton>("bTestEws")->click();
  EXPECT_TRUE(W->EwsSearchShown());
  QElapsedTimer t;
  t.start();
  while (W->EwsProbesPending() > 0 && t.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ProcessMessages();
  }
  ASSERT_EQ(W->EwsProbesPending(), 0);
  EXPECT_FALSE(W->EwsSearchShown());
  EXPECT_EQ(Combo("eEWSEndpoint")->currentText(), endpoint);
  // An endpoint that is given is probed alone; the usual ones for the address are not tried as
  // well.
  EXPECT_EQ(W->ProbesStarted(), 1);
  const std::string log = peer.Log();
  EXPECT_NE(log.find("\"target\": \"/echo\""), std::string::npos) << log;
  // The first letter is left out so that "Authorization" and "authorization" both match. The
  // password must not appear in a request over plain HTTP.
  EXPECT_EQ(log.find("uthorization"), std::string::npos) << log;
}

// "Test now!" of a POP3 server against a private Dovecot over POP3S: the
// right password, a wrong one and a port nobody listens on.
TEST_F(NewAccountWizard, IncomingTestAgainstDovecot) {
  PELLAM_NEED_SERVER("dovecot-pop3d", "dovecot", "/usr/lib/dovecot/pop3");
  const TPeerServer server("dovecot.sh", {"pop3"});
  const int pop3s = server.PortOf("POP3S_PORT");
  ASSERT_GT(pop3s, 0) << server.Output();
  // The peer's own certificate is the one root the test trusts.
  const char *oldRoots = std::getenv("SSL_CERT_FILE");
  // A later setenv may invalidate what getenv returned, so the text is copied. After that oldRoots
  // only tells whether the variable was set.
  const std::string savedRoots = oldRoots ? oldRoots : "";
  setenv("SSL_CERT_FILE", server.File("rsa.crt").c_str(), 1);
  // Dropped after the variable is set, so that the roots are read anew from the peer's
  // certificate; the clean-up at the end keeps the same order.
  SetTrustedRootBook(nullptr);
  MappedNames()["localhost"] = "127.0.0.1";
  int closedPort = 0;
  {
    // A port that was free a moment ago: the system picks it, it is read back and the listener is
    // closed, so a connection to it is refused.
    const int fd = Listen("127.0.0.1", 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    closedPort = ntohs(a.sin_port);
    close(fd);
  }
  FillBasic(QStringLiteral("tester@pop.test"), 1);
  Next();
  ASSERT_EQ(W->Page(), TNewAccountCreator::pgIncoming);
  Find<QRadioButton>("rbPop")->setChecked(true);
  Combo("ePOP")->setEditText(QStringLiteral("localhost"));
  Combo("cbReceConnection")->setCurrentIndex(2);
  Edit("eUser")->setText(QStringLiteral("tester"));
  struct TCase {
    const char *Name, *Password;
    int Port;
    const char *Status;
  };
  // Three different stages are covered: a full logon, a logon the server refuses, and a connection
  // that never comes about.
  const TCase cases[] = {{"right password", "secret", pop3s, "Test OK!"},
                         {"wrong password", "wrong", pop3s, "Login failed"},
                         {"closed port", "secret", closedPort, "Connect failed"}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Edit("ePassword2")->setText(QLatin1String(c.Password));
    Edit("eMailPort")->setText(QString::number(c.Port));
    QTest::mouseClick(Find<QPushButton>("bTestIncoming"), Qt::LeftButton);
    QElapsedTimer t;
    t.start();
    while (W->IncomingTestRunning() && t.elapsed() < 60000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      ProcessMessages();
    }
    EXPECT_FALSE(W->IncomingTestRunning());
    EXPECT_EQ(W->IncomingTestStatus(), QLatin1String(c.Status));
  }
  // The test account made no home folder.
  EXPECT_FALSE(std::filesystem::exists(fDir + "/work/$$TEST$$"));
  if (oldRoots)
    setenv("SSL_CERT_FILE", savedRoots.c_str(), 1);
  else
    unsetenv("SSL_CERT_FILE");
  SetTrustedRootBook(nullptr);
}

// "Test now!" of an SMTP server against a private Postfix (logons through
// Dovecot) with STARTTLS: the right password and a wrong one.
TEST_F(NewAccountWizard, OutgoingTestAgainstPostfix) {
  PELLAM_NEED_SERVERS();
  smtp_test::TMailServers servers("tester", 5);
  SetTrustedRootBook(nullptr);
  // The fresh book gets the server's own certificate as a root, without which the STARTTLS
  // handshake could not be verified.
  TrustedRootBook().AddRoot(PemCertificateDer(servers.Cert()));
  MappedNames()["localhost"] = "127.0.0.1";
  FillBasic(QStringLiteral("tester@smtp.test"), 1);
  Next();
  // The SMTP logon uses the user and password of the incoming page, so both are set there although
  // the outgoing server is tested.
  Edit("eUser")->setText(QStringLiteral("tester"));
  Next();
  ASSERT_EQ(W->Page(), TNewAccountCreator::pgOutgoing);
  Combo("eSMTP")->setEditText(QStringLiteral("localhost"));
  Combo("cbSendConnection")->setCurrentIndex(1);
  Edit("eSmtpPort")->setText(QString::number(servers.SmtpPort));
  struct TCase {
    const char *Name, *Password, *Status;
  };
  const TCase cases[] = {{"right password", "secret", "Authenticated OK"},
                         {"wrong password", "wrong", "Error: Authentication failure"}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // The field lies on the page before the one shown, but it exists all the time and can be set
    // from here.
    W->findChild<QLineEdit *>(QStringLiteral("ePassword2"))->setText(QLatin1String(c.Password));
    QTest::mouseClick(Find<QPushButton>("bTestSMTP"), Qt::LeftButton);
    QElapsedTimer t;
    t.start();
    while (W->OutgoingTestRunning() && t.elapsed() < 60000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      ProcessMessages();
    }
    EXPECT_FALSE(W->OutgoingTestRunning());
    EXPECT_EQ(W->OutgoingTestStatus(), QLatin1String(c.Status)) << servers.LogTail();
  }
  SetTrustedRootBook(nullptr);
}

}  // namespace

namespace {

// The IMAP test's reports as the incoming page shows them.
TEST(NewAccountImapTest, EachStageReportHasItsText) {
  // Reports 1100 to 1102 put the value, a host name, into the text; 1103 to 1106 have fixed texts.
  // For 1107 the value is a number that selects the text: 130 is 128 + 2, so its low 7 bits give
  // 2, a failed logon. An unlisted number such as 3, or an index past 1107, shows nothing.
  const struct {
    std::int32_t Index;
    const char16_t *Value;
    const char *Text;
  } cases[] = {{1100, u"imap.example.test", "Connecting to imap.example.test"},
               {1101, u"imap.example.test", "Could not connect to imap.example.test"},
               {1102, u"imap.example.test", "Connected to imap.example.test"},
               {1103, u"", "Logging in..."},
               {1104, u"", "Authenticated"},
               {1105, u"", "Authentication failed"},
               {1106, u"", "Could not start TLS"},
               {1107, u"2", "Authentication failed"},
               {1107, u"130", "Authentication failed"},  // only the low 7 bits count
               {1107, u"7", "Connection closed by server"},
               {1107, u"9", "Connection broken"},
               {1107, u"6", "Protocol error"},
               {1107, u"3", ""},
               {1108, u"", ""}};
  for (const auto &c : cases)
    EXPECT_EQ(ImapTestStageText(c.Index, c.Value), QString::fromUtf8(c.Text)) << c.Index << " " << c.Text;
}

}  // namespace
