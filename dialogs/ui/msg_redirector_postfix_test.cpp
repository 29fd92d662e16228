// Redirecting through a real Postfix (tests/peers/postfix.sh, logons through
// Dovecot's SASL socket): three messages redirected from the window to a BCC
// address only reach it with their own header and body unchanged (the
// redirect's own lines aside: its recipient fields in place of the
// original's, and "Resent-From") and are marked forwarded in their folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include <chrono>
#include <map>

#include "addrbook/mail_history.h"
#include "dialogs/ui/msg_redirector.h"
#include "composer/header_fields.h"
#include "config/config_db.h"
#include "config/workplace_settings.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/message_boxes.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/auto_makers.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "msgbase/unix_msg_base.h"
#include "net/smtp/smtp_session.h"
#include "net/smtp/smtp_test_support.h"
#include "net/tls/tls_verify.h"
#include "tests/support/cert_files.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer_server.h"
#include "tests/support/peer_tool.h"

using namespace smtp_test;

namespace {

// Gives the test a sender account with its folders and logon settings for an SMTP server on
// localhost, and puts back the global hooks, message boxes and verification engine afterwards. The
// redirect itself only stores messages in the Outbox and posts requests to send them; the fixture
// records those requests in SendNow, and the test then runs the send thread itself. Delivered
// copies are compared with the originals after both have passed through the same line filter.
class RedirectPostfixTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    // The window's placement and the viewer's settings go to the test's own folder.
    fSavedWorkplace = WorkplaceSectionHooks();
    const std::u16string Work = Utf8ToUtf16(fDir);
    // Work is captured by copy because the hook is called after SetUp has returned.
    WorkplaceSectionHooks().WorkingDirectory = [Work] { return Work; };
    SetConfigDBFileNameForTest(Work + u"CONFIG.EDB");
    SetMainThread();
    fOldBoxes = GetMessageBoxPresenter();
    SetMessageBoxPresenter(std::make_shared<THeadlessMessageBoxes>([](const std::u16string &) {}));
    // Stands in for the main window: requests to send now are noted and other messages are
    // ignored, so nothing is sent until the test does it.
    MainWindowServices().PostToMainWindow = [this](std::uint32_t Msg, std::uintptr_t, std::uintptr_t L) {
      if (Msg == WM_AUTOMAKER_SEND_NOW) SendNow.push_back(static_cast<std::int32_t>(L));
    };
    fUser = NewUser(u"Sender");
    UsersList().push_back(fUser);
    fUser->Outbox = NewTreeFolder(fUser, u"Outbox");
    NewTreeFolder(fUser, u"Sent");
    Inbox = NewTreeFolder(fUser, u"Inbox");
    TAccountSettings s(*fUser);
    s.SetFromAddr(u"tim@example.test");
    s.SetSmtp(u"localhost");
    s.SetTimeout(20);
    s.Set_SMTPAuth(true);
    s.Set_SpecSMTP(true);
    s.SetSA_SMTP_User(u"tester");
    s.SetSA_SMTP_Pwd(u"secret");
    s.SetConnSend(1);
    fOldEngine = TlsVerifyEngineClass();
    // With the internal engine a server is checked against the program's own root book, to which
    // the test adds the server's certificate.
    SetTlsVerifyEngineClass(tveInternal);
    SetTrustedRootBook(nullptr);
  }
  void TearDown() override {
    // The redirect's recipients went into the address history: it is written
    // now, while the store's key and folders are there, not at the process's end.
    FinalizeMailHistory();
    SetConfigDBFileNameForTest(u"");
    WorkplaceSectionHooks() = fSavedWorkplace;
    SetTrustedRootBook(nullptr);
    SetTlsVerifyEngineClass(fOldEngine);
    SetMessageBoxPresenter(fOldBoxes);
    MsgActionsBaseTest::TearDown();
  }
  // The message without the lines a redirect writes: its recipient fields
  // (which take the place of the original's) and "Resent-..." lines.
  static std::string WithoutRedirectLines(const std::string &Copy) {
    std::string out;
    std::size_t p = 0;
    // Remembers the verdict on the last field for its folded lines. In "Subject: x", "To: a,", a
    // tab and "b", the first is kept, the second is dropped, and the third is dropped with it.
    bool inResent = false;
    while (p < Copy.size()) {
      std::size_t e = Copy.find('\n', p);
      // The end lies past the newline, so lines keep their endings; a last line without one ends
      // with the text.
      e = e == std::string::npos ? Copy.size() : e + 1;
      const std::string line = Copy.substr(p, e - p);
      // The first empty line ends the header, and the rest is copied whole, so a body line
      // starting with "To:" survives.
      if (line == "\n" || line == "\r\n") {
        out += Copy.substr(p);
        break;
      }
      const bool cont = line[0] == ' ' || line[0] == '\t';
      if (!cont) {
        // Field names are compared in upper case, so "to:" and "TO:" are treated alike.
        const std::string Upper = UpperCaseAsciiA(line);
        inResent = Upper.rfind("RESENT-", 0) == 0 || Upper.rfind("TO:", 0) == 0 || Upper.rfind("CC:", 0) == 0 ||
                   Upper.rfind("BCC:", 0) == 0;
      }
      if (!inResent) out += line;
      p = e;
    }
    return out;
  }
  static std::string MessageId(const std::string &M) {
    // Gives the whole field line without its newline, or an empty string if there is none. A
    // carriage return would stay in it, so originals are converted to plain newlines before the
    // call.
    const std::size_t at = M.find("Message-ID: ");
    return at == std::string::npos ? std::string() : M.substr(at, M.find('\n', at) - at);
  }

  TWorkplaceSectionHooks fSavedWorkplace;
  TUser *fUser = nullptr;
  TMailFolder *Inbox = nullptr;
  std::vector<std::int32_t> SendNow;
  std::shared_ptr<TMessageBoxPresenter> fOldBoxes;
  TTlsVerifyEngineClass fOldEngine{};
};

}  // namespace

TEST_F(RedirectPostfixTest, ThreeMessagesToABccAddressArriveUnchanged) {
  PELLAM_NEED_SERVERS();
  TMailServers servers("hidden", 100);
  TrustedRootBook().AddRoot(PemCertificateDer(servers.Cert()));
  // The port is known only once the servers run, so it cannot be set in SetUp.
  TAccountSettings(*fUser).SetPort_Smtp(servers.SmtpPort);
  Fill(Inbox, {1, 2, 3});
  // Taken before the redirect, as the reference for the comparison at the end.
  const std::vector<std::string> Originals = Payloads(Inbox);
  std::vector<TMailMessage *> Msgs = Records(Inbox);
  ASSERT_EQ(Msgs.size(), 3u);

  QPointer<TMsgRedirector> W = ShowMsgRedirector(Msgs);
  for (TMailMessage *M : Msgs) M->DecUse();
  W->Header().SetField(u"BCC", u"hidden@example.test");
  ASSERT_TRUE(W->StartProcessing(rdmSend));
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (W && std::chrono::steady_clock::now() < Deadline) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents does not carry out deferred deletes when called outside a running event loop.
    // Without this line the closed window would stay alive and the loop would run to its deadline.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  ASSERT_TRUE(W.isNull()) << "the window did not close after the redirect";
  ASSERT_EQ(SendNow.size(), 3u);

  // The main window's send of the stored redirects, run here.
  std::vector<TMailMessage *> Out = Records(fUser->Outbox);
  ASSERT_EQ(Out.size(), 3u);
  std::vector<std::uint32_t> Uids, Server(3, 0);
  std::vector<std::int32_t> Idxs;
  {
    // The inner block closes the message base before the send thread works on the same Outbox.
    TUnixMsgBase MB(fUser->Outbox);
    ASSERT_TRUE(MB.BeginRead());
    for (TMailMessage *M : Out) {
      Idxs.push_back(M->BaseIdx);
      // Uids and Idxs are filled in step, so entry n of both belongs to the same message.
      Uids.push_back(MB.fIndex ? MB.fIndex->GetBaseUID(M->BaseIdx) : 0);
      M->DecUse();
    }
    MB.EndRead();
  }
  TRecordingTaskWindow rec;
  TEventLog log(fUser);
  TSendThread t(fUser, 0, nullptr, nullptr, rec.Handle(), Server, Uids, Idxs);
  RunToEnd(t, rec, 30000);
  ASSERT_EQ(rec.Stage(kSmtpStageSent).size(), 3u) << rec.Describe() << log.Describe() << servers.LogTail();
  // The server accepting a message does not mean it is in the mailbox yet, so delivery is awaited
  // separately.
  ASSERT_TRUE(servers.WaitForMaildirs({{"hidden", 3}})) << servers.LogTail();

  std::map<std::string, std::string> Delivered;
  for (const std::string &Copy : servers.Maildir("hidden")) {
    const std::string Plain = WithoutServerLines(Copy);
    EXPECT_NE(Plain.find("Resent-"), std::string::npos);
    // A recipient given as BCC must not be named in the copy that arrives.
    EXPECT_EQ(Plain.find("hidden@example.test"), std::string::npos);
    // Keyed by Message-ID, because the copies may be read in another order than they were sent.
    Delivered[MessageId(Plain)] = WithoutRedirectLines(Plain);
  }
  for (std::size_t i = 0; i < Originals.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(Delivered.count(MessageId(CrLfToLf(Originals[i]))), 1u);
    // The originals are filtered too, since a redirect replaces their recipient fields.
    EXPECT_EQ(Delivered[MessageId(CrLfToLf(Originals[i]))], WithoutRedirectLines(CrLfToLf(Originals[i])));
    EXPECT_TRUE(Flags(Inbox, static_cast<std::int32_t>(i)) & mmflag::Forwarded);
  }
}
