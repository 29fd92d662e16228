// Send from the message editor through a real Postfix (tests/peers/postfix.sh,
// logons through Dovecot's SASL socket): the message composed and stored in
// the Outbox reaches the recipient's Maildir as stored, less its BCC line.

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
#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/message_boxes.h"
#include "model/account.h"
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

// Runs a message from typed keys to delivered mail, with the editor and its store as in the
// program but without a connection centre. SetUp swaps the process-wide hooks for ones that keep
// dialogs away and catch the send task in Tasks; the test then runs a send thread itself with that
// task's indexes. TearDown puts the hooks back.
class EditorPostfixTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    fOldBoxes = GetMessageBoxPresenter();
    SetMessageBoxPresenter(std::make_shared<THeadlessMessageBoxes>([](const std::u16string &) {}));
    // The static filler in msg_editor_send.cpp sets this hook only once, and TearDown replaces the
    // whole struct, so every SetUp has to set it again.
    MsgEditorStoreHooks().ComposeAndStoreMessage = ComposeAndStoreMessage;
    HeaderMakerServices().MakeMessageID = [](TObject *) { return std::string("<sent1@example.test>"); };
    // SendStored passes a raw pointer with its ownership, which Tasks takes over. The lambda
    // captures the fixture, so TearDown must remove it before the fixture goes.
    NetworkTaskServices().AddTaskToConnectionCentre = [this](TMailConnectionCentreTask *T) {
      Tasks.push_back(std::unique_ptr<TMailConnectionCentreTask>(T));
    };
    fUser = NewUser(u"Sender");
    fUser->Outbox = NewTreeFolder(fUser, u"Outbox");
    NewTreeFolder(fUser, u"Sent");
    TAccountSettings s(*fUser);
    s.SetSmtp(u"localhost");
    s.SetTimeout(20);
    s.Set_SMTPAuth(true);
    s.Set_SpecSMTP(true);
    s.SetSA_SMTP_User(u"tester");
    s.SetSA_SMTP_Pwd(u"secret");
    s.SetConnSend(1);
    // With this setting on, Send would ask its question through the confirmation hook before
    // storing anything.
    s.Set_ConfirmSendEditor(false);
    fOldEngine = TlsVerifyEngineClass();
    SetTlsVerifyEngineClass(tveInternal);
    SetTrustedRootBook(nullptr);
  }
  void TearDown() override {
    // The windows go first, while the hooks installed by SetUp are still in place.
    for (TMsgEditor *e : TMsgEditor::OpenEditorList()) delete e;
    Tasks.clear();
    SetTrustedRootBook(nullptr);
    SetTlsVerifyEngineClass(fOldEngine);
    NetworkTaskServices() = TNetworkTaskServices();
    HeaderMakerServices() = THeaderMakerServices();
    MsgEditorStoreHooks() = TMsgEditorStoreHooks();
    SetMessageBoxPresenter(fOldBoxes);
    MsgActionsBaseTest::TearDown();
  }
  // Both Qt's events and the program's own messages are pumped, since the store's result needs the
  // main thread to come back. Done is asked once more at the end, so a condition met just at the
  // deadline still counts.
  static bool WaitFor(const std::function<bool()> &Done, int Seconds = 5) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (!Done() && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      ProcessMessages();
    }
    return Done();
  }

  TUser *fUser = nullptr;
  std::shared_ptr<TMessageBoxPresenter> fOldBoxes;
  std::vector<std::unique_ptr<TMailConnectionCentreTask>> Tasks;
  TTlsVerifyEngineClass fOldEngine{};
};

}  // namespace

TEST_F(EditorPostfixTest, SendReachesPostfixAsStoredLessTheBccLine) {
  PELLAM_NEED_SERVERS();
  TMailServers servers("r1,hidden", 100);
  TrustedRootBook().AddRoot(PemCertificateDer(servers.Cert()));
  // The port is known only once the servers run, so it cannot be set in SetUp.
  TAccountSettings(*fUser).SetPort_Smtp(servers.SmtpPort);

  QPointer<TMsgEditor> e = CreateMsgEditorWindow(nullptr, fUser, cemNewMessage, u"");
  e->Show();
  e->Header().SetField(u"From", u"Tim <tim@example.test>");
  e->Header().SetField(u"To", u"r1@example.test");
  e->Header().AddQuick(u"BCC", u"BCC", u"hidden@example.test");
  e->Header().SetField(u"Subject", u"From the editor");
  QWidget *w = static_cast<TPlainTextEditCtl &>(e->Body()).EditorWidget();
  for (QChar c : QStringLiteral("hello")) {
    // The key code works for letters only: 'h' becomes 'H', 7 after 'A', which gives Key_H, while
    // the event's text stays the lower-case "h".
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c.toUpper().unicode() - 'A'), Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
  }
  // True means only that the store has started; the task arrives later, from SendStored, hence the
  // wait.
  ASSERT_TRUE(e->Send());
  ASSERT_TRUE(WaitFor([&] { return !Tasks.empty(); }));
  auto *task = dynamic_cast<TSMTPConnectionCentreTask *>(Tasks[0].get());
  ASSERT_NE(task, nullptr);
  ASSERT_EQ(task->BaseIdxs.size(), 1u);
  const std::string stored = Payloads(fUser->Outbox).at(0);
  // This must hold before the erase below, since erasing at npos throws.
  ASSERT_NE(stored.find("BCC: hidden@example.test\r\n"), std::string::npos);

  // The task's session thread, run here for the message the editor stored.
  TRecordingTaskWindow rec;
  TEventLog log(fUser);
  std::vector<std::uint32_t> server(1, 0);
  TSendThread t(fUser, 0, nullptr, nullptr, rec.Handle(), server, task->BaseUIDs, task->BaseIdxs);
  RunToEnd(t, rec, 30000);
  ASSERT_EQ(rec.Stage(kSmtpStageSent).size(), 1u) << rec.Describe() << log.Describe() << servers.LogTail();
  // Delivery into the Maildirs may follow the end of the SMTP session, so the files are waited
  // for.
  ASSERT_TRUE(servers.WaitForMaildirs({{"r1", 1}, {"hidden", 1}})) << servers.LogTail();

  std::string expected = stored;
  expected.erase(expected.find("BCC: hidden@example.test\r\n"), std::string("BCC: hidden@example.test\r\n").size());
  EXPECT_EQ(WithoutServerLines(servers.Maildir("r1").at(0)), CrLfToLf(expected));
  EXPECT_EQ(WithoutServerLines(servers.Maildir("hidden").at(0)).find("hidden@example.test"), std::string::npos);
}
