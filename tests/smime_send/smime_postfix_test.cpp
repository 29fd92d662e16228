// A signed and encrypted message from the message editor, stored in the
// Outbox and sent through a real Postfix (tests/peers/postfix.sh, logons
// through Dovecot's SASL socket): the To recipient's delivery verifies and
// decrypts with openssl and names no Bcc recipient; the Bcc recipient's
// delivery is a copy of its own that opens with that recipient's key only.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include <chrono>
#include <filesystem>

#include "composer/header_fields.h"
#include "composer/ui/msg_editor.h"
#include "composer/ui/msg_editor_send.h"
#include "composer/ui/plain_text_edit_ctl.h"
#include "config/security_settings.h"
#include "crypto/cms_test_support.h"
#include "crypto/smime_cert_services.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/message_boxes.h"
#include "foundation/name_hashes.h"
#include "foundation/text_utils.h"
#include "foundation/ui/qt_test_main.h"
#include "model/account.h"
#include "model/account_certificates.h"
#include "model/account_settings.h"
#include "model/model_services.h"
#include "msgformat/new_header_maker.h"
#include "net/smtp/smtp_task.h"
#include "net/smtp/smtp_test_support.h"
#include "net/tls/tls_verify.h"
#include "tests/support/cert_files.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer_server.h"
#include "tests/support/peer_tool.h"

using namespace smtp_test;

namespace {

// Fixture that replaces the program's global services with its own for one test and puts them back
// afterwards. The editor stores the message for real, but the task it hands to the Connection
// Centre is only captured in Tasks; the test then runs the sending itself from the lists in that
// task. The openssl helpers at the end peel the delivered mail layer by layer.
class SmimePostfixTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    // Certificates for the addresses of the mail servers' users, with the keys of the shared ones.
    static const bool issued = [] {
      // Done in a static initializer so that the two certificates are issued once per process,
      // however many tests use the fixture. They join the shared CA's files under the names "r1"
      // and "hidden", which the address-book lookup and Decrypt use later.
      cms_test::TTestCA &ca = cms_test::SharedCA();
      const std::string keys = std::string(PELLAM_TESTDATA_DIR) + "/cms/";
      ca.Issue("r1", keys + "rsa.key", "/CN=R One/emailAddress=r1@example.test", "21");
      ca.Issue("hidden", keys + "ec.key", "/CN=Hidden/emailAddress=hidden@example.test", "22");
      return true;
    }();
    (void)issued;
    ASSERT_TRUE(cms_test::SharedCA().Ok) << cms_test::SharedCA().Log;
    ResetSecuritySettings();
    fOldBoxes = GetMessageBoxPresenter();
    // Box texts are collected instead of shown, so no box waits for a click. The test prints the
    // first one when Send fails.
    SetMessageBoxPresenter(
        std::make_shared<THeadlessMessageBoxes>([this](const std::u16string &T) { Boxes.push_back(Utf16ToUtf8(T)); }));
    MsgEditorStoreHooks().ComposeAndStoreMessage = ComposeAndStoreMessage;
    HeaderMakerServices().MakeMessageID = [](TObject *) { return std::string("<sealed1@example.test>"); };
    // Takes ownership of the task and does not start it.
    NetworkTaskServices().AddTaskToConnectionCentre = [this](TMailConnectionCentreTask *T) {
      Tasks.push_back(std::unique_ptr<TMailConnectionCentreTask>(T));
    };
    // The address books know the certificates of both recipients.
    AddrBookCertLookup() = [](const std::string &Address) {
      // An address other than the two recipients gets an empty list, not an error.
      std::vector<std::unique_ptr<TX509RecipientCert>> found;
      const char *name = Address == "r1@example.test" ? "r1" : Address == "hidden@example.test" ? "hidden" : nullptr;
      if (name) {
        X509 *x = cms_test::SharedCA().Cert(name);
        found.push_back(std::make_unique<TX509RecipientCert>(x));
        X509_free(x);
      }
      return found;
    };
    fUser = NewUser(u"Sender");
    fUser->Outbox = NewTreeFolder(fUser, u"Outbox");
    NewTreeFolder(fUser, u"Sent");
    // The sender signs with the shared "rsa" certificate. The r1 certificate was issued on the
    // same key file, so those two differ as certificates, not as keys.
    AccountCertificates(*fUser).AddCertWrapper(cms_test::SharedCA().Wrapper("rsa"));
    TAccountSettings s(*fUser);
    s.SetSmtp(u"localhost");
    s.SetTimeout(20);
    s.Set_SMTPAuth(true);
    s.Set_SpecSMTP(true);
    s.SetSA_SMTP_User(u"tester");
    s.SetSA_SMTP_Pwd(u"secret");
    s.SetConnSend(1);
    s.Set_ConfirmSendEditor(false);
    // Remember the engine class before replacing it; TearDown needs the old value.
    fOldEngine = TlsVerifyEngineClass();
    SetTlsVerifyEngineClass(tveInternal);
    SetTrustedRootBook(nullptr);
  }
  // Editors and captured tasks go first, while the hooks they were made under are still installed.
  // The hooks must then be reset because the box presenter and the task hook capture this
  // fixture's pointer and would dangle in the next test. The base class, set up first, is torn
  // down last.
  void TearDown() override {
    for (TMsgEditor *e : TMsgEditor::OpenEditorList()) delete e;
    Tasks.clear();
    SetTrustedRootBook(nullptr);
    SetTlsVerifyEngineClass(fOldEngine);
    AddrBookCertLookup() = nullptr;
    NetworkTaskServices() = TNetworkTaskServices();
    HeaderMakerServices() = THeaderMakerServices();
    MsgEditorStoreHooks() = TMsgEditorStoreHooks();
    SetMessageBoxPresenter(fOldBoxes);
    ResetSecuritySettings();
    MsgActionsBaseTest::TearDown();
  }
  // Pumps both the Qt events and the program's own messages, since work posted to either queue may
  // be what makes Done true. Done is tested once more after the deadline, so a condition met
  // during the last pass still counts.
  static bool WaitFor(const std::function<bool()> &Done, int Seconds = 5) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (!Done() && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      ProcessMessages();
    }
    return Done();
  }
  // Runs openssl (smime or cms) with Args on In; the output, "" when it failed.
  static std::string Openssl(const std::string &Tool, const std::string &In, std::vector<std::string> Args) {
    const auto &ca = cms_test::SharedCA();
    // Each call overwrites the same d.in and d.out, so calls must follow one another and the
    // result is returned as a string.
    cms_test::WriteFile(ca.Path("d.in"), In);
    std::vector<std::string> cmd = {"openssl", Tool};
    cmd.insert(cmd.end(), Args.begin(), Args.end());
    for (const std::string &a : {std::string("-in"), ca.Path("d.in"), std::string("-out"), ca.Path("d.out")})
      cmd.push_back(a);
    int rc = 0;
    cms_test::RunTool(cmd, &rc);
    // The exit code decides, because after a failed run d.out may still hold the output of an
    // earlier call.
    return rc == 0 ? cms_test::ReadFile(ca.Path("d.out")) : std::string();
  }
  // Checks the signature and its chain to the test CA, and returns the signed content without the
  // signature, ready for the next layer. A bad signature gives "".
  static std::string Verify(const std::string &M) {
    return Openssl("smime", M, {"-verify", "-CAfile", cms_test::SharedCA().Path("ca.pem")});
  }
  // Uses the cms tool because the "hidden" key is an EC key, which the older smime command cannot
  // decrypt with. The two header lines turn the bare MIME entity in M into a message. The
  // certificate selects the recipient info, so a message not encrypted to Who gives "".
  static std::string Decrypt(const std::string &M, const std::string &Who) {
    const auto &ca = cms_test::SharedCA();
    return Openssl("cms", "From: rsa@example.org\nMIME-Version: 1.0\n" + M,
                   {"-decrypt", "-recip", ca.Path(Who + ".pem"), "-inkey", ca.Path(Who + ".key")});
  }

  std::vector<std::string> Boxes;  // the texts of the message boxes shown
  TUser *fUser = nullptr;
  std::shared_ptr<TMessageBoxPresenter> fOldBoxes;
  std::vector<std::unique_ptr<TMailConnectionCentreTask>> Tasks;
  TTlsVerifyEngineClass fOldEngine{};
};

}  // namespace

TEST_F(SmimePostfixTest, SignedAndEncryptedMessageReachesToAndBccAsSeparateCopies) {
  PELLAM_NEED_SERVERS();
  TMailServers servers("r1,hidden", 100);
  // The internal TLS engine accepts the server only if its certificate is trusted, so this must
  // come before the sending.
  TrustedRootBook().AddRoot(PemCertificateDer(servers.Cert()));
  TAccountSettings(*fUser).SetPort_Smtp(servers.SmtpPort);

  // The QPointer turns null if the window is deleted, so it never dangles.
  QPointer<TMsgEditor> e = CreateMsgEditorWindow(nullptr, fUser, cemNewMessage, u"");
  e->Show();
  // Signed and encrypted with S/MIME, as the security commands of the window set it.
  for (const char16_t *on : {u"Sign", u"Crypt", u"ApplySMIME"}) e->SetProperty(Crc32OfTextCI(on), true);
  e->SetProperty(Crc32OfTextCI(u"ApplyPGP"), false);
  e->Header().SetField(u"From", u"RSA Sender <rsa@example.org>");
  e->Header().SetField(u"To", u"r1@example.test");
  e->Header().AddQuick(u"BCC", u"BCC", u"hidden@example.test");
  e->Header().SetField(u"Subject", u"Sealed in the editor");
  QWidget *w = static_cast<TPlainTextEditCtl &>(e->Body()).EditorWidget();
  for (QChar c : QStringLiteral("sealed")) {
    // Key codes of letters follow their upper-case ASCII values: for "s", 'S' - 'A' is 18, and
    // Qt::Key_A + 18 is Qt::Key_S. This holds for the letters A to Z only.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c.toUpper().unicode() - 'A'), Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
  }
  ASSERT_TRUE(e->Send()) << (Boxes.empty() ? "" : Boxes[0]);
  // The task may arrive through the event loop, after Send has returned.
  ASSERT_TRUE(WaitFor([&] { return !Tasks.empty(); }));
  auto *task = dynamic_cast<TSMTPConnectionCentreTask *>(Tasks[0].get());
  ASSERT_NE(task, nullptr);
  // The message and the Bcc recipient's copy, queued in one task.
  ASSERT_EQ(task->BaseIdxs.size(), 2u) << Payloads(fUser->Outbox).at(0).substr(0, 500);
  const std::vector<std::string> stored = Payloads(fUser->Outbox);
  ASSERT_EQ(stored.size(), 2u);
  // Lower-casing first makes the search find the header in whatever case it is written.
  for (const std::string &m : stored) EXPECT_EQ(LowerCaseAsciiA(m).find("bcc:"), std::string::npos);

  TRecordingTaskWindow rec;
  TEventLog log(fUser);
  // Does the work of the captured task, with the same server, base and index lists.
  TSendThread t(fUser, 0, nullptr, nullptr, rec.Handle(), task->ServerUIDs, task->BaseUIDs, task->BaseIdxs);
  RunToEnd(t, rec, 30000);
  ASSERT_EQ(rec.Stage(kSmtpStageSent).size(), 2u) << rec.Describe() << log.Describe() << servers.LogTail();
  // Postfix accepts a message into its queue before delivering it, so a finished SMTP session does
  // not yet mean a file in the Maildir.
  ASSERT_TRUE(servers.WaitForMaildirs({{"r1", 1}, {"hidden", 1}})) << servers.LogTail();
  // One delivery each: neither got the other's copy.
  ASSERT_EQ(servers.Maildir("r1").size(), 1u);
  ASSERT_EQ(servers.Maildir("hidden").size(), 1u);

  // The To copy: signed over encrypted over signed, opened by the To key alone.
  const std::string toCopy = servers.Maildir("r1").at(0);
  EXPECT_EQ(toCopy.find("hidden@example.test"), std::string::npos);
  // The layers come off in order: Verify removes the outer signature, Decrypt opens the envelope,
  // and a second Verify checks the inner signature and yields the body text.
  const std::string toEnvelope = Verify(toCopy);
  ASSERT_NE(toEnvelope.find("application/pkcs7-mime"), std::string::npos) << toCopy.substr(0, 400);
  EXPECT_EQ(Decrypt(toEnvelope, "hidden"), "");
  // One recipient info: the To recipient's, naming no other certificate.
  const std::string dump = Openssl("cms", "From: rsa@example.org\nMIME-Version: 1.0\n" + toEnvelope, {"-cmsout", "-print"});
  std::size_t infos = 0;
  // openssl prints "d.ktri:" for a key-transport recipient, the kind an RSA key gets. A count of 1
  // therefore also rules out a second RSA entry, such as one for the sender. An EC recipient is
  // printed differently; the failed decryption above covers that one.
  for (std::size_t at = dump.find("d.ktri:"); at != std::string::npos; at = dump.find("d.ktri:", at + 1)) ++infos;
  EXPECT_EQ(infos, 1u) << dump.substr(0, 600);
  EXPECT_EQ(dump.find("Hidden"), std::string::npos);
  const std::string toInner = Decrypt(toEnvelope, "r1");
  ASSERT_NE(toInner.find("multipart/signed"), std::string::npos);
  const std::string toBody = Verify("From: rsa@example.org\nMIME-Version: 1.0\n" + toInner);
  EXPECT_NE(toBody.find("sealed"), std::string::npos) << toBody;

  // The Bcc copy: the same message, opened by the Bcc key alone.
  const std::string bccCopy = servers.Maildir("hidden").at(0);
  EXPECT_NE(bccCopy.find("Subject: Sealed in the editor"), std::string::npos);
  const std::string bccEnvelope = Verify(bccCopy);
  ASSERT_NE(bccEnvelope.find("application/pkcs7-mime"), std::string::npos) << bccCopy.substr(0, 400);
  // The reverse of the check on the To copy: r1's certificate matches no recipient here, so the
  // result is empty.
  EXPECT_EQ(Decrypt(bccEnvelope, "r1"), "");
  const std::string bccInner = Decrypt(bccEnvelope, "hidden");
  ASSERT_NE(bccInner.find("multipart/signed"), std::string::npos);
  EXPECT_NE(Verify("From: rsa@example.org\nMIME-Version: 1.0\n" + bccInner).find("sealed"), std::string::npos);
}
