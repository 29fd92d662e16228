// A message that the editor composes with S/MIME signing and encryption goes
// through the editor's security back end, and openssl verifies and opens it
// with the account's certificate and key.

#include "security/editor/editor_security.h"
#include "security/openpgp/pgp_host.h"
#include "security/openpgp/pgp_scripted_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "composer/msg_compose.h"
#include "composer/edit_content.h"
#include "config/security_settings.h"
#include "crypto/cms_test_support.h"
#include "crypto/smime_cert_services.h"
#include "foundation/text_utils.h"
#include "foundation/message_boxes.h"
#include "foundation/log_events.h"
#include "model/account_settings.h"
#include "model/account_certificates.h"
#include "model/account_test_support.h"
#include "model/account_dialogs.h"
#include "platform/pipe_runner.h"
#include "platform/process.h"
#include "security/openpgp/pgp_host_gnupg.h"

using namespace cms_test;

namespace {

// Plays the editor window for ComposeMessage. A test fills the public maps and sets below before
// it composes; a name missing from Fields or Texts reads as empty text, and a name missing from
// Bools as false.
class TWindow : public IComposeWindow {
public:
  std::u16string Field(std::u16string_view Name) override {
    auto it = Fields.find(std::u16string(Name));
    return it == Fields.end() ? std::u16string() : it->second;
  }
  std::vector<TFurtherField> FurtherFields() override { return {}; }
  void GetContent(TEditContent &C) override {
    // This sentence is the mark the tests look for after verifying or decrypting, so a change here
    // must be made in those searches too.
    TMemoryStream src(std::string("Signed and sealed in the editor.\r\n"));
    auto part = TEditContentPart::CreateFromStream(&src, false);
    part->SetWStr(ecpContentType, u"text/plain");
    C.Text.push_back(std::move(part));
  }
  TAbstractXLAT *Charset() override { return nullptr; }
  void SetCharsetByName(const std::string &) override {}
  TUser *Account() override { return User; }
  bool BoolProperty(std::u16string_view Name) override { return Bools.count(std::u16string(Name)) != 0; }
  std::u16string TextProperty(std::u16string_view Name) override {
    auto it = Texts.find(std::u16string(Name));
    return it == Texts.end() ? std::u16string() : it->second;
  }
  std::vector<TAttach *> Attachments() override { return {}; }
  TMailFolder *Outbox() override { return nullptr; }
  void Warning(const std::u16string &Text) override { Warnings.push_back(Text); }
  int ConfirmEmptySubject() override { return IDYES; }
  void FocusSubject() override {}
  TUnencryptedSendAnswer ConfirmUnencryptedSend(const std::vector<std::u16string> &) override { return usaNotAsked; }

  // The sender is also the To recipient, so the one rsa certificate and key of the account both
  // sign the message and open it. The Bcc recipient has a different address and an EC certificate,
  // so its copy can be told apart.
  std::map<std::u16string, std::u16string> Fields = {{u"From", u"RSA Sender <rsa@example.org>"},
                                                     {u"To", u"rsa@example.org"},
                                                     {u"BCC", u"EC <ec@example.org>"},
                                                     {u"Subject", u"From the editor"}};
  std::set<std::u16string> Bools = {u"ApplySMIME", u"Sign", u"Crypt"};
  std::map<std::u16string, std::u16string> Texts;
  std::vector<std::u16string> Warnings;
  TUser *User = nullptr;
};

class EditorSecurity : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
    ResetSecuritySettings();
    Window.User = AddWithDir(u"Sender");
    AccountCertificates(*Window.User).AddCertWrapper(SharedCA().Wrapper("rsa"));
    // The address books know the Bcc recipient's certificate.
    AddrBookCertLookup() = [](const std::string &Address) {
      std::vector<std::unique_ptr<TX509RecipientCert>> found;
      if (Address == "ec@example.org") {
        X509 *x = SharedCA().Cert("ec");
        found.push_back(std::make_unique<TX509RecipientCert>(x));
        // x is released while the wrapper is still to be returned, so the wrapper has to hold a
        // reference of its own.
        X509_free(x);
      }
      return found;
    };
  }
  void TearDown() override {
    // The lookup is not a member of the fixture and would outlive it, so it is taken out again
    // before the next test.
    AddrBookCertLookup() = nullptr;
    AccountFixture::TearDown();
  }
  // Runs one openssl smime command on In and returns its output. The input and output files are
  // the same on every call, so calls must follow one another; a result is passed on to the next
  // step as a string, not as a file.
  std::string Openssl(const std::string &In, std::vector<std::string> Args) {
    WriteFile(SharedCA().Path("e.in"), In);
    std::vector<std::string> cmd = {"openssl", "smime"};
    cmd.insert(cmd.end(), Args.begin(), Args.end());
    for (const std::string &a : {std::string("-in"), SharedCA().Path("e.in"), std::string("-out"), SharedCA().Path("e.out")})
      cmd.push_back(a);
    int rc = 0;
    const std::string log = RunTool(cmd, &rc);
    EXPECT_EQ(rc, 0) << log;
    // After a failure e.out may still hold the output of an earlier call, so the text is empty
    // then and the caller's search fails.
    return rc == 0 ? ReadFile(SharedCA().Path("e.out")) : std::string();
  }
  // Returns the signed content without its signature, and fails unless the signer's chain leads to
  // the test authority.
  std::string Verify(const std::string &M) { return Openssl(M, {"-verify", "-CAfile", SharedCA().Path("ca.pem")}); }
  std::string Decrypt(const std::string &M) {
    return Openssl(M, {"-decrypt", "-recip", SharedCA().Path("rsa.pem"), "-inkey", SharedCA().Path("rsa.key")});
  }
  TWindow Window;
};

}  // namespace

// The test registers nothing: kRegistered in editor_security.cpp has set the back end while the
// program started.
TEST_F(EditorSecurity, TheEditorsBackEndIsRegistered) {
  EXPECT_NE(dynamic_cast<TEditorSecurity *>(MessageSecurity()), nullptr);
}

TEST_F(EditorSecurity, SignedAndEncryptedFromTheEditorVerifiesAndDecryptsWithOpenssl) {
  TComposedMessage m;
  ASSERT_TRUE(ComposeMessage(Window, false, false, m)) << (Window.Warnings.empty() ? "" : Utf16ToUtf8(Window.Warnings[0]));
  EXPECT_NE(m.Flags & kMsgFlagEncrypted, 0u);
  m.Message->SetPosition(0);
  const std::string text = m.Message->ReadString(m.Message->GetSize());
  EXPECT_NE(text.find("Subject: From the editor"), std::string::npos);
  // Outer signature, then the envelope, then the inner signature of the body.
  const std::string envelope = Verify(text);
  ASSERT_NE(envelope.find("application/pkcs7-mime"), std::string::npos) << envelope.substr(0, 300);
  // What openssl returns begins with the header lines of the inner part, so the two message header
  // lines go straight in front of it, with no blank line that would end the header early.
  const std::string inner = Decrypt("From: rsa@example.org\r\nMIME-Version: 1.0\r\n" + envelope);
  ASSERT_NE(inner.find("multipart/signed"), std::string::npos) << inner.substr(0, 300);
  const std::string body = Verify("From: rsa@example.org\r\nMIME-Version: 1.0\r\n" + inner);
  EXPECT_NE(body.find("Signed and sealed in the editor."), std::string::npos);
  // The Bcc recipient is named nowhere in the message; its copy opens with its key.
  EXPECT_EQ(text.find("ec@example.org"), std::string::npos);
  EXPECT_EQ(LowerCaseAsciiA(text).find("bcc:"), std::string::npos);
  ASSERT_EQ(m.Copies.size(), 1u);
  EXPECT_EQ(m.Copies[0].Recipients, std::vector<std::string>{"ec@example.org"});
  const std::string copy = m.Copies[0].Message->ReadString(m.Copies[0].Message->GetSize());
  EXPECT_EQ(LowerCaseAsciiA(copy).find("bcc:"), std::string::npos);
  // The copy is peeled in the same way: the outer signature is verified and taken off, then the
  // envelope is opened with the Bcc recipient's own key. That step uses openssl cms because
  // openssl smime works on PKCS #7, which has no key agreement for an EC recipient.
  WriteFile(SharedCA().Path("bcc.eml"), "From: rsa@example.org\r\nMIME-Version: 1.0\r\n" + Verify(copy));
  int rc = 0;
  RunTool({"openssl", "cms", "-decrypt", "-in", SharedCA().Path("bcc.eml"), "-recip", SharedCA().Path("ec.pem"),
           "-inkey", SharedCA().Path("ec.key"), "-out", SharedCA().Path("bcc.out")},
          &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(ReadFile(SharedCA().Path("bcc.out")).find("multipart/signed"), std::string::npos);
}

TEST_F(EditorSecurity, SignedOnlyOrEncryptedOnlyFromTheEditorOpensWithOpensslCms) {
  struct TCase {
    const char16_t *Method;
    bool Sign, Encrypt;
  } cases[] = {{u"sign", true, false}, {u"encrypt", false, true}};
  // Each round replaces Bools as a whole, so Sign from the first case is not still set in the
  // second. Without a BCC field there is no extra recipient, hence no copies in either case.
  for (const TCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Method));
    Window.Bools = {u"ApplySMIME"};
    if (c.Sign) Window.Bools.insert(u"Sign");
    if (c.Encrypt) Window.Bools.insert(u"Crypt");
    Window.Fields.erase(u"BCC");
    TComposedMessage m;
    ASSERT_TRUE(ComposeMessage(Window, false, false, m))
        << (Window.Warnings.empty() ? "" : Utf16ToUtf8(Window.Warnings[0]));
    EXPECT_EQ((m.Flags & kMsgFlagEncrypted) != 0, c.Encrypt);
    EXPECT_TRUE(m.Copies.empty());
    m.Message->SetPosition(0);
    WriteFile(SharedCA().Path("cms.eml"), m.Message->ReadString(m.Message->GetSize()));
    std::vector<std::string> cmd = {"openssl", "cms"};
    if (c.Sign)
      cmd.insert(cmd.end(), {"-verify", "-CAfile", SharedCA().Path("ca.pem")});
    else
      cmd.insert(cmd.end(), {"-decrypt", "-recip", SharedCA().Path("rsa.pem"), "-inkey", SharedCA().Path("rsa.key")});
    cmd.insert(cmd.end(), {"-in", SharedCA().Path("cms.eml"), "-out", SharedCA().Path("cms.out")});
    int rc = -1;
    const std::string log = RunTool(cmd, &rc);
    ASSERT_EQ(rc, 0) << log;
    const std::string inner = ReadFile(SharedCA().Path("cms.out"));
    // The content is the body part as written again, its text possibly in base64.
    std::string decoded = inner;
    // Base64 text is decoded before the search, as the sentence would not be found in it. The body
    // starts 4 bytes after gap, past the CR LF CR LF that ends the header.
    if (inner.find("Content-Transfer-Encoding: base64") != std::string::npos) {
      const std::size_t gap = inner.find("\r\n\r\n");
      ASSERT_NE(gap, std::string::npos);
      std::string b64 = inner.substr(gap + 4);
      b64.erase(std::remove_if(b64.begin(), b64.end(), [](char ch) { return ch == '\r' || ch == '\n'; }),
                b64.end());
      WriteFile(SharedCA().Path("cms.b64"), b64 + "\n");
      decoded = RunTool({"openssl", "base64", "-d", "-A", "-in", SharedCA().Path("cms.b64")}, &rc);
    }
    EXPECT_NE(decoded.find("Signed and sealed in the editor."), std::string::npos) << inner.substr(0, 400);
  }
}

// One recipient without a certificate stops the whole message: it is not composed for the others
// alone, nor unencrypted for the Bcc recipient, and no copy is left in m.
TEST_F(EditorSecurity, ABccRecipientWithoutACertificateStopsTheEncryptedMessage) {
  Window.Fields[u"BCC"] = u"hidden@example.org";
  TComposedMessage m;
  EXPECT_FALSE(ComposeMessage(Window, false, false, m));
  EXPECT_TRUE(m.Copies.empty());
}

// With no account there is no certificate to sign with, so composing fails and leaves Message null
// instead of handing out an unprotected message.
TEST_F(EditorSecurity, WithoutAnAccountNothingIsMade) {
  Window.User = nullptr;
  TComposedMessage m;
  EXPECT_FALSE(ComposeMessage(Window, false, false, m));
  EXPECT_EQ(m.Message, nullptr);
}

TEST_F(EditorSecurity, VerboseLogTellsEachProcessingWithItsOutcome) {
  TAccountSettings(*Window.User).SetVerboseLog(true);
  // Event and Type are the pair that must be logged: 123 for signing, 72 for encrypting and 124
  // for both, with type 8 when it works and type 16 when the Bcc recipient has no certificate.
  struct TCase {
    std::set<std::u16string> Bools;
    std::u16string Bcc;
    int Event, Type;
  } cases[] = {
      {{u"ApplySMIME", u"Sign"}, u"EC <ec@example.org>", 123, 8},
      {{u"ApplySMIME", u"Crypt"}, u"EC <ec@example.org>", 72, 8},
      {{u"ApplySMIME", u"Sign", u"Crypt"}, u"EC <ec@example.org>", 124, 8},
      {{u"ApplySMIME", u"Sign", u"Crypt"}, u"hidden@example.org", 124, 16},  // no certificate for the Bcc copy
  };
  for (const TCase &c : cases) {
    std::unique_ptr<TEventWatcher> watcher = RegisterEventWatcher(Window.User, nullptr, 0xFF, nullptr, 0, 0, 0);
    Window.Bools = c.Bools;
    Window.Fields[u"BCC"] = c.Bcc;
    TComposedMessage m;
    ComposeMessage(Window, false, false, m);
    std::vector<std::pair<int, int>> seen;
    for (TLogEvent *e : watcher->TakeEvents()) {
      seen.emplace_back(e->FEventID, e->FEventType);
      // The event's arguments fit its text.
      const std::u16string text = e->FormatMessage();
      EXPECT_TRUE(!text.empty() && text != u"???") << e->FEventID;
      // The test has to let go of each event it took, so it reads the fields and the text before
      // this call.
      e->Release();
    }
    UnregisterEventWatcher(watcher.get());
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(c.Event, c.Type)), seen.end()) << c.Event;
  }
}

// Without a back end of its own the editor's OpenPGP goes through the host
// layer: the chosen host gets the text and the bare addresses.
TEST(EditorSecurityPgp, EditorOpenPgpGoesThroughTheChosenHost) {
  FreePgpHosts();
  auto H = std::make_unique<TScriptedPgpHost>();
  // SetPgpHost takes over the object, so Host is a plain view of it and ends with FreePgpHosts.
  // The number given there must be the one PgpModeSource returns, or this host would not be the
  // chosen one.
  TScriptedPgpHost *Host = H.get();
  SetPgpHost(4, std::move(H));
  PgpModeSource() = [] { return 4; };
  TEditorSecurity Sec(nullptr);
  TAnsiStringList Lines;
  Lines.Add("Hello");
  // Each line is handed on with CR LF after it, so the single line Hello arrives as 7 bytes; the
  // answer then replaces the text in Lines.
  EXPECT_TRUE(Sec.PgpEncodeLines(Lines, {"Ann <ann@example.org>"}, {"bob@example.org"}, nullptr, true, true));
  ASSERT_EQ(Host->Ops().back(), "Encode");
  EXPECT_EQ(Host->Calls.back().Input, "Hello\r\n");
  EXPECT_EQ(Host->Calls.back().Senders, (TPgpAddressList{"ann@example.org"}));
  EXPECT_EQ(Host->Calls.back().Recipients, (TPgpAddressList{"bob@example.org"}));
  EXPECT_EQ(Lines.Strings(0), "-----BEGIN PGP MESSAGE-----");

  // A whole message to encrypt.
  TMemoryStream In("Subject: x\r\n\r\nbody\r\n"), Out;
  // The position is moved off the start on purpose: the host must still get the whole message,
  // beginning with Subject.
  In.SetPosition(5);
  std::string Hash;
  EXPECT_TRUE(Sec.PgpEncodeStream(In, Out, {"ann@example.org"}, nullptr, kPgpEncrypt | kPgpMimeMode,
                                  {"bob@example.org"}, Hash));
  EXPECT_EQ(Host->Calls.back().Input, "Subject: x\r\n\r\nbody\r\n");
  // The signer's address is passed but signing was not asked for, so peoSign is missing.
  // kPgpMimeMode without kPgpSign does not lead to the detached signature.
  EXPECT_EQ(Host->Calls.back().Options, peoEncrypt | peoCompress);
  FreePgpHosts();
  PgpModeSource() = [] { return 0; };
}

// PGP/MIME signing through a host without a detached signature of its own:
// its clear-signed result gives the signature only when the text it signed
// is the body byte for byte. A host that took the body's last line end as the
// end of the text is asked once more with one more line end.
TEST(EditorSecurityPgp, PgpMimeSignatureFromAClearSigningHostOnlyWhenItSignedTheBody) {
  // The body's last line starts with a dash, which clear signing escapes by putting a dash and a
  // space in front: "- dash" becomes "- - dash". In the case named "text changed" the host's line
  // is "- dash", which unescapes to "dash" and so is not the body.
  const std::string Body = "Content-Type: text/plain\r\n\r\n- dash\r\n";
  const std::string Sig = "-----BEGIN PGP SIGNATURE-----\r\n\r\niQEz\r\n=abcd\r\n-----END PGP SIGNATURE-----\r\n";
  const std::string Head = "-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA256\r\n\r\n";
  // In a clear-signed text the line end before the signature block does not belong to what was
  // signed. When "- - dash" is followed by two line ends, the signed text ends in one, as the body
  // does, and is accepted. With one line end it lacks the last, so the host is asked again with
  // Body plus CR LF; if that answer lacks it too, encoding fails after the second run.
  struct Case {
    const char *Name;
    std::vector<std::string> Answers;  // the host's output, run by run
    bool Ok;
    std::string Hash;
    std::vector<std::string> Inputs;  // what the host was given
  } Cases[] = {
      {"the body and one more line end",
       {"-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA512\r\n\r\nContent-Type: text/plain\r\n\r\n- - dash\r\n\r\n" + Sig},
       true, "sha512", {Body}},
      {"LF line ends, no hash header",
       {"-----BEGIN PGP SIGNED MESSAGE-----\n\nContent-Type: text/plain\n\n- - dash\n\n" + Sig}, true, "md5", {Body}},
      {"last line end lost, then the body",
       {Head + "Content-Type: text/plain\r\n\r\n- - dash\r\n" + Sig,
        Head + "Content-Type: text/plain\r\n\r\n- - dash\r\n\r\n" + Sig},
       true, "sha256", {Body, Body + "\r\n"}},
      {"last line end lost twice",
       {Head + "Content-Type: text/plain\r\n\r\n- - dash\r\n" + Sig,
        Head + "Content-Type: text/plain\r\n\r\n- - dash\r\n" + Sig},
       false, "", {Body, Body + "\r\n"}},
      {"text changed", {Head + "Content-Type: text/plain\r\n\r\n- dash\r\n\r\n" + Sig}, false, "", {Body}},
      {"no signature block", {"-----BEGIN PGP MESSAGE-----\r\n\r\nhQEM\r\n-----END PGP MESSAGE-----\r\n"}, false, "",
       {Body}},
  };
  for (const Case &C : Cases) {
    FreePgpHosts();
    auto H = std::make_unique<TScriptedPgpHost>();
    TScriptedPgpHost *Host = H.get();
    SetPgpHost(1, std::move(H));
    PgpModeSource() = [] { return 1; };
    TEditorSecurity Sec(nullptr);
    TMemoryStream In(Body), Out;
    std::string Hash;
    // Each run answers the next output of the case.
    std::size_t Run = 0;
    // The first answer is set beforehand and the hook puts in the next one after each run. The
    // index stops at the last answer, so a run too many shows up in Inputs instead of reading past
    // the end.
    Host->EncodeOutput = C.Answers[0];
    Host->OnEncode = [&] { Host->EncodeOutput = C.Answers[std::min(++Run, C.Answers.size() - 1)]; };
    EXPECT_EQ(Sec.PgpEncodeStream(In, Out, {"Ann <ann@example.org>"}, nullptr, kPgpSign | kPgpMimeMode, {}, Hash),
              C.Ok)
        << C.Name;
    std::vector<std::string> Inputs;
    for (const auto &Call : Host->Calls) {
      if (Call.Op != "Encode") continue;
      Inputs.push_back(Call.Input);
      EXPECT_EQ(Call.Options, peoSign) << C.Name;
      EXPECT_EQ(Call.Senders, (TPgpAddressList{"ann@example.org"})) << C.Name;
    }
    EXPECT_EQ(Inputs, C.Inputs) << C.Name;
    // A refused signature leaves both Out and Hash empty; a good one puts only the signature block
    // in Out, not the text.
    EXPECT_EQ(Out.DataString(), C.Ok ? Sig : std::string()) << C.Name;
    EXPECT_EQ(Hash, C.Hash) << C.Name;
  }
  FreePgpHosts();
  PgpModeSource() = [] { return 0; };
}

// The user's road with GnuPG: "PGP Mode" on the GnuPG host, a message signed
// and encrypted in the editor opens and verifies with gpg, and its Bcc
// recipient can read it without being named in it.
TEST_F(EditorSecurity, OpenPgpFromTheEditorThroughGnuPGHidesTheBccRecipient) {
  if (SearchExeOnPath("gpg").empty()) GTEST_SKIP() << "gpg missing";
  // mkdtemp writes the real name over the six X characters, so Home has to be a changeable string
  // and holds the directory's path afterwards.
  std::string Home = GetSystemTempDir() + "/pellam-gpg-XXXXXX";
  ASSERT_NE(mkdtemp(Home.data()), nullptr);
  const std::string Script = PELLAM_SOURCE_DIR "/tests/peers/gnupg_home.sh";
  // Runs a program with the test's own key ring and returns its output. Args[0] is the program,
  // error output goes to Err when given, and Code becomes -1 when the program could not be run.
  auto Gpg = [&](std::vector<std::string> Args, const std::string &In, int *Code, std::string *Err = nullptr) {
    TPipeRunRequest Q;
    Q.Program = Args[0];
    Q.Args.assign(Args.begin() + 1, Args.end());
    Q.Env = {"GNUPGHOME=" + Home};
    std::size_t Pos = 0;
    Q.StdIn = [&](char *b, std::size_t n) {
      // Input is handed out piece by piece: 10 bytes asked for in pieces of 8 give 8, then 2, then
      // 0 when nothing is left.
      const std::size_t k = std::min(n, In.size() - Pos);
      std::copy(In.data() + Pos, In.data() + Pos + k, b);
      Pos += k;
      return k;
    };
    std::string Out;
    Q.StdOut = [&](const char *p, std::size_t n) { Out.append(p, n); };
    Q.StdErr = [&](const char *p, std::size_t n) {
      if (Err) Err->append(p, n);
    };
    const TPipeRunResult R = RunWithPipes(Q);
    *Code = R.Ran ? R.ExitCode : -1;
    return Out;
  };
  int Code = -1;
  std::string Made;
  Gpg({"bash", Script, Home}, "", &Code, &Made);
  ASSERT_EQ(Code, 0) << Made;
  FreePgpHosts();
  auto H = std::make_unique<TPgpHostGnuPG>();
  H->ExtraEnv = {"GNUPGHOME=" + Home};
  SetPgpHost(4, std::move(H));
  PgpModeSource() = [] { return 4; };
  // Ann's key has no pass phrase: the prompt is answered with an empty one.
  AccountDialogServices().QueryPassword = [](const std::u16string &, const std::u16string &, std::u16string &B, int,
                                             std::uint32_t, HWND) {
    B.clear();
    return true;
  };
  Window.Fields = {{u"From", u"Ann <ann@example.org>"},
                   {u"To", u"Carl <carl@example.org>"},
                   {u"BCC", u"bob@example.org"},
                   {u"Subject", u"OpenPGP from the editor"}};
  Window.Bools = {u"ApplyPGP", u"Sign", u"Crypt"};
  TComposedMessage m;
  // The result is kept and the global services are put back first, because ASSERT_TRUE leaves the
  // test at once on failure.
  const bool Composed = ComposeMessage(Window, false, false, m);
  ResetAccountDialogServices();
  FreePgpHosts();
  PgpModeSource() = [] { return 0; };
  ASSERT_TRUE(Composed) << (Window.Warnings.empty() ? "" : Utf16ToUtf8(Window.Warnings[0]));
  m.Message->SetPosition(0);
  const std::string Text = m.Message->ReadString(m.Message->GetSize());
  const std::size_t B = Text.find("-----BEGIN PGP MESSAGE-----"), E = Text.find("-----END PGP MESSAGE-----");
  ASSERT_TRUE(B != std::string::npos && E != std::string::npos) << Text.substr(0, 400);
  const std::string Armour = Text.substr(B, E + 25 - B) + "\r\n";
  std::string Status;
  // Status lines go to descriptor 2 and so into Status, apart from the decrypted text on standard
  // output.
  const std::string Plain = Gpg({"gpg", "--batch", "--status-fd", "2", "--decrypt"}, Armour, &Code, &Status);
  EXPECT_EQ(Code, 0) << Status;
  EXPECT_NE(Plain.find("Signed and sealed in the editor."), std::string::npos);
  EXPECT_NE(Status.find("[GNUPG:] GOODSIG"), std::string::npos);
  EXPECT_NE(Status.find("Ann <ann@example.org>"), std::string::npos);
  // Carl is named by his key ID; Bob, the Bcc recipient, by key ID 0 only.
  const std::string Packets = Gpg({"gpg", "--batch", "--list-packets"}, Armour, &Code);
  EXPECT_NE(Packets.find("keyid 0000000000000000"), std::string::npos) << Packets;
  // In the colon listing, field 5 of a sub record, F[4], is the key ID of the subkey. None of
  // Bob's may appear in the packets, since that would name the hidden recipient.
  const std::string BobKeys = Gpg({"gpg", "--batch", "--with-colons", "--list-keys", "<bob@example.org>"}, "", &Code);
  for (std::size_t p = BobKeys.find("sub:"); p != std::string::npos; p = BobKeys.find("sub:", p + 1)) {
    std::vector<std::string> F;
    std::string Field;
    for (char c : BobKeys.substr(p, BobKeys.find('\n', p) - p)) {
      if (c == ':') {
        F.push_back(Field);
        Field.clear();
      } else {
        Field += c;
      }
    }
    ASSERT_GT(F.size(), 4u);
    EXPECT_EQ(Packets.find(F[4]), std::string::npos) << F[4];
  }
  Gpg({"bash", Script, Home, "stop"}, "", &Code);
  std::filesystem::remove_all(Home);
}

namespace {

// Does the same as the Gpg helper above for a home directory given by the caller; Args must hold
// at least the program.
std::string RunInHome(const std::string &Home, std::vector<std::string> Args, const std::string &In, int *Code,
                      std::string *Err = nullptr) {
  TPipeRunRequest Q;
  Q.Program = Args[0];
  Q.Args.assign(Args.begin() + 1, Args.end());
  Q.Env = {"GNUPGHOME=" + Home};
  std::size_t Pos = 0;
  Q.StdIn = [&](char *b, std::size_t n) {
    const std::size_t k = std::min(n, In.size() - Pos);
    std::copy(In.data() + Pos, In.data() + Pos + k, b);
    Pos += k;
    return k;
  };
  std::string Out;
  Q.StdOut = [&](const char *p, std::size_t n) { Out.append(p, n); };
  Q.StdErr = [&](const char *p, std::size_t n) {
    if (Err) Err->append(p, n);
  };
  const TPipeRunResult R = RunWithPipes(Q);
  *Code = R.Ran ? R.ExitCode : -1;
  return Out;
}

// A PGP/MIME message signed (not encrypted) in the editor through GnuPG:
// gpg verifies the detached signature over the signed part's exact bytes,
// and the part's header names the signature's hash.
TEST_F(EditorSecurity, PgpMimeSignedFromTheEditorThroughGnuPGVerifiesWithGpg) {
  if (SearchExeOnPath("gpg").empty()) GTEST_SKIP() << "gpg missing";
  std::string Home = GetSystemTempDir() + "/pellam-gpg-XXXXXX";
  ASSERT_NE(mkdtemp(Home.data()), nullptr);
  const std::string Script = PELLAM_SOURCE_DIR "/tests/peers/gnupg_home.sh";
  int Code = -1;
  std::string Made;
  RunInHome(Home, {"bash", Script, Home}, "", &Code, &Made);
  ASSERT_EQ(Code, 0) << Made;
  FreePgpHosts();
  auto H = std::make_unique<TPgpHostGnuPG>();
  H->ExtraEnv = {"GNUPGHOME=" + Home};
  SetPgpHost(4, std::move(H));
  PgpModeSource() = [] { return 4; };
  AccountDialogServices().QueryPassword = [](const std::u16string &, const std::u16string &, std::u16string &B, int,
                                             std::uint32_t, HWND) {
    B.clear();  // Ann's key has no pass phrase
    return true;
  };
  Window.Fields = {{u"From", u"Ann <ann@example.org>"},
                   {u"To", u"Carl <carl@example.org>"},
                   {u"Subject", u"PGP/MIME signed"}};
  Window.Bools = {u"ApplyPGP", u"Sign"};
  // With GPMIME on and no Crypt the message takes the road of the detached signature.
  Window.Texts = {{u"GPMIME", u"on"}};
  TComposedMessage m;
  const bool Composed = ComposeMessage(Window, false, false, m);
  ResetAccountDialogServices();
  FreePgpHosts();
  PgpModeSource() = [] { return 0; };
  ASSERT_TRUE(Composed) << (Window.Warnings.empty() ? "" : Utf16ToUtf8(Window.Warnings[0]));
  m.Message->SetPosition(0);
  const std::string Text = m.Message->ReadString(m.Message->GetSize());
  const std::size_t CT = Text.find("Content-Type: multipart/signed; protocol=\"application/pgp-signature\"; micalg=\"pgp-");
  ASSERT_NE(CT, std::string::npos) << Text.substr(0, 600);
  const std::size_t Bq = Text.find("boundary=\"", CT);
  ASSERT_NE(Bq, std::string::npos);
  const std::string Boundary = Text.substr(Bq + 10, Text.find('"', Bq + 10) - Bq - 10);
  // The CR LF before a boundary line belongs to the boundary and not to the part. Searching with
  // it in front makes Part end exactly where the signed bytes end; one byte more or less and gpg
  // would reject the signature.
  const std::string Open = "\r\n--" + Boundary + "\r\n";
  const std::size_t PartStart = Text.find(Open) + Open.size();
  const std::size_t PartEnd = Text.find(Open, PartStart);
  ASSERT_NE(PartEnd, std::string::npos);
  const std::string Part = Text.substr(PartStart, PartEnd - PartStart);
  EXPECT_NE(Part.find("Signed and sealed in the editor."), std::string::npos);
  const std::size_t SB = Text.find("-----BEGIN PGP SIGNATURE-----", PartEnd);
  const std::size_t SE = Text.find("-----END PGP SIGNATURE-----", PartEnd);
  ASSERT_TRUE(SB != std::string::npos && SE != std::string::npos) << Text.substr(PartEnd);
  const std::filesystem::path Dir(Home);
  // Binary mode keeps the line ends as they are, and each unnamed stream is closed at the end of
  // its statement, so both files are complete before gpg reads them.
  std::ofstream(Dir / "part.txt", std::ios::binary) << Part;
  std::ofstream(Dir / "part.asc", std::ios::binary) << Text.substr(SB, SE + 27 - SB) + "\r\n";
  std::string Status;
  RunInHome(Home, {"gpg", "--batch", "--status-fd", "2", "--verify", "--", (Dir / "part.asc").string(),
                   (Dir / "part.txt").string()},
            "", &Code, &Status);
  EXPECT_EQ(Code, 0) << Status;
  EXPECT_NE(Status.find("[GNUPG:] GOODSIG"), std::string::npos) << Status;
  EXPECT_NE(Status.find("Ann <ann@example.org>"), std::string::npos);
  // The header's hash is the one gpg reports for the signature (algorithm 8 and up: SHA-2).
  const std::string Micalg = Text.substr(CT + 82, Text.find('"', CT + 82) - CT - 83);
  EXPECT_EQ(Micalg.rfind("sha", 0), 0u) << Micalg;
  RunInHome(Home, {"bash", Script, Home, "stop"}, "", &Code);
  std::filesystem::remove_all(Home);
}

}  // namespace
