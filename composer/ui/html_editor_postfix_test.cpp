// An HTML message with two inserted pictures and a table, written in the
// message editor and sent through a real Postfix (tests/peers/postfix.sh):
// Python's email package reads it back from the recipient's Maildir, the
// pictures equal their files byte for byte and every "cid:" finds its part.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPointer>

#include <chrono>
#include <fstream>

#include "composer/header_fields.h"
#include "composer/ui/html_editor.h"
#include "composer/ui/msg_editor.h"
#include "composer/ui/msg_editor_send.h"
#include "composer/ui/msg_fill.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/message_boxes.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/model_services.h"
#include "msgformat/new_header_maker.h"
#include "net/smtp/smtp_task.h"
#include "net/smtp/smtp_test_support.h"
#include "net/tls/tls_verify.h"
#include "platform/utf.h"
#include "tests/support/cert_files.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer_server.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

using namespace smtp_test;

namespace {

// The picture is encoded in memory and the bytes are returned, so the file on disk and the later
// comparison rest on one encoding. PNG is lossless, and a different size or colour gives different
// bytes, so the check can tell the two pictures apart.
std::string PngBytes(int W, int H, QRgb Color) {
  QImage img(W, H, QImage::Format_RGB32);
  img.fill(Color);
  QByteArray b;
  QBuffer buf(&b);
  // QImage::save needs a device that is open for writing. The buffer only points to b, so b is
  // declared first and outlives it.
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return b.toStdString();
}

// Reads the message from standard input and the picture files from its
// arguments: the number of picture parts and of "cid:" references, whether
// every reference resolves, whether the pictures equal the files, and
// whether the HTML holds a table.
const char *kCheckScript =
    "import sys, email, re\n"
    "m = email.message_from_bytes(sys.stdin.buffer.read())\n"
    "files = sorted(open(f, 'rb').read() for f in sys.argv[1:])\n"
    "cids, html = {}, ''\n"
    "for p in m.walk():\n"
    "  if p.get_content_maintype() == 'image':\n"
    "    cids[p['Content-ID'].strip().strip('<>')] = p.get_payload(decode=True)\n"
    "  if p.get_content_type() == 'text/html':\n"
    "    html = p.get_payload(decode=True).decode(p.get_content_charset() or 'utf-8')\n"
    "refs = re.findall(r'cid:([^\"\\')\\s>]+)', html)\n"
    "print(len(cids), len(refs), all(r in cids for r in refs), sorted(cids.values()) == files,\n"
    "      '<table' in html.lower(), m.get_content_type())\n";

class HtmlEditorPostfixTest : public MsgActionsBaseTest {
protected:
  // The presenter and the TLS engine are saved before they are replaced, because TearDown puts
  // both back. The SMTP port isn't set here: it is known only once the test has started its
  // servers.
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    fOldBoxes = GetMessageBoxPresenter();
    // The callback drops the text, so a message during the test leaves no trace in its output.
    SetMessageBoxPresenter(std::make_shared<THeadlessMessageBoxes>([](const std::u16string &) {}));
    MsgEditorStoreHooks().ComposeAndStoreMessage = ComposeAndStoreMessage;
    MsgEditorFillHooks().CreateBodyEditor = CreateHtmlBodyEditor;
    // Every message gets the same identifier, which is enough here because the test sends only
    // one.
    HeaderMakerServices().MakeMessageID = [](TObject *) { return std::string("<pictures1@example.test>"); };
    // The fixture takes ownership of the task and does not run it. Sending therefore stops at a
    // filled Tasks list, and the test starts the sending thread itself.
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
    s.Set_ConfirmSendEditor(false);
    fOldEngine = TlsVerifyEngineClass();
    SetTlsVerifyEngineClass(tveInternal);
    // The root book is reset here and again in TearDown, so the certificate that the test adds as
    // a root doesn't carry over to other tests.
    SetTrustedRootBook(nullptr);
  }
  // Editors and tasks are deleted first, while the hooks and the account they were made with still
  // stand. The base fixture goes last, the reverse of SetUp.
  void TearDown() override {
    for (TMsgEditor *e : TMsgEditor::OpenEditorList()) delete e;
    Tasks.clear();
    SetTrustedRootBook(nullptr);
    SetTlsVerifyEngineClass(fOldEngine);
    // The hook set in SetUp captured this, so it must not stay in the table after the fixture is
    // gone. A default-constructed table replaces it, and the same is done for the other hook
    // tables.
    NetworkTaskServices() = TNetworkTaskServices();
    HeaderMakerServices() = THeaderMakerServices();
    MsgEditorStoreHooks() = TMsgEditorStoreHooks();
    MsgEditorFillHooks() = TMsgEditorFillHooks();
    SetMessageBoxPresenter(fOldBoxes);
    MsgActionsBaseTest::TearDown();
  }
  // Polls Done and runs Qt events and ProcessMessages between the polls, so work posted to this
  // thread can go on. Done is asked once more after the loop, so a condition met in the last round
  // before the deadline still counts.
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

TEST_F(HtmlEditorPostfixTest, TwoPicturesAndATableArriveAsRelatedPartsThatResolve) {
  PELLAM_NEED_SERVERS();
  std::vector<std::string> python;
  ASSERT_TRUE(peer_tool::FindPython("email", python));
  TTempDir dir("htmlpics");
  const std::string red = dir / "red.png", blue = dir / "blue.png";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the editor reads it.
  std::ofstream(red, std::ios::binary) << PngBytes(16, 12, qRgb(255, 0, 0));
  std::ofstream(blue, std::ios::binary) << PngBytes(9, 20, qRgb(0, 0, 255));

  TMailServers servers("r1", 100);
  TrustedRootBook().AddRoot(PemCertificateDer(servers.Cert()));
  TAccountSettings(*fUser).SetPort_Smtp(servers.SmtpPort);

  // A QPointer turns null by itself when the window is deleted; the fixture deletes editors that
  // are still open.
  QPointer<TMsgEditor> e = CreateMsgEditorWindow(nullptr, fUser, cemNewMessage, u"");
  e->Show();
  e->Header().SetField(u"From", u"Tim <tim@example.test>");
  e->Header().SetField(u"To", u"r1@example.test");
  e->Header().SetField(u"Subject", u"Pictures");
  // Body() is asked for only after the change of type, and the cast below checks that it is the
  // HTML editor by then.
  e->ChangeEditorType(3);
  auto *html = dynamic_cast<THTMLEditCtl *>(&e->Body());
  ASSERT_NE(html, nullptr);
  html->SetTextW(u"Two pictures: ", false);
  // "Two pictures: " has 14 characters, so position 14 is the end of the text and the first
  // picture follows the last space.
  html->SetCarretPos(14);
  ASSERT_TRUE(html->InsertPicture(Utf8ToUtf16(red)));
  html->InsertTextW(u" and ");
  ASSERT_TRUE(html->InsertPicture(Utf8ToUtf16(blue)));
  html->ProcessCommand(ecmInsertTable);
  html->InsertTextW(u"cell");

  ASSERT_TRUE(e->Send());
  // The task need not be there when Send returns, so events are run until the hook has stored it.
  ASSERT_TRUE(WaitFor([&] { return !Tasks.empty(); }));
  auto *task = dynamic_cast<TSMTPConnectionCentreTask *>(Tasks[0].get());
  ASSERT_NE(task, nullptr);
  TRecordingTaskWindow rec;
  TEventLog log(fUser);
  std::vector<std::uint32_t> server(1, 0);
  TSendThread t(fUser, 0, nullptr, nullptr, rec.Handle(), server, task->BaseUIDs, task->BaseIdxs);
  RunToEnd(t, rec, 30000);
  ASSERT_EQ(rec.Stage(kSmtpStageSent).size(), 1u) << rec.Describe() << log.Describe() << servers.LogTail();
  ASSERT_TRUE(servers.WaitForMaildirs({{"r1", 1}})) << servers.LogTail();

  std::vector<std::string> args = python;
  // With "-c" Python sets sys.argv[0] to "-c", so the script's sys.argv[1:] is exactly the two
  // picture files.
  args.insert(args.end(), {"-c", kCheckScript, red, blue});
  // The script keys the pictures by Content-ID, so two parts sharing an identifier would print 1
  // and not 2. It sorts both sides before comparing them, so the order of the parts doesn't
  // matter.
  EXPECT_EQ(peer_tool::RunTool(args, servers.Maildir("r1").at(0)), "2 2 True True True multipart/related\n");
}
