// The processing modes of outgoing S/MIME over whole messages, each result
// checked by openssl: signing (mode 2), encryption (1), sign-encrypt-sign (3),
// and the refusals (mode 0, an engine this system does not have).

#include <gtest/gtest.h>

#include "config/security_settings.h"
#include "crypto/cms_test_support.h"
#include "crypto/smime_cert_services.h"
#include "foundation/message_boxes.h"
#include "foundation/text_utils.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"
#include "security/smime/smime_framing.h"
#include "security/smime/smime_process.h"
#include "security/smime/smime_store_internal.h"

using namespace cms_test;

namespace {

// Several tests depend on details here: the Content-Type is folded with a tab to show that signing
// keeps its bytes, and the Bcc address is one that must never turn up inside signed or encrypted
// content. From and To are the same address, so one RSA certificate serves for signing and for
// decrypting.
const std::string kMessage =
    "From: RSA Recipient <rsa@example.org>\r\n"
    "To: rsa@example.org\r\n"
    "Bcc: hidden@example.org\r\n"
    "Subject: Modes\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain;\r\n"
    "\tcharset=\"utf-8\"\r\n"
    "Content-Transfer-Encoding: 8bit\r\n"
    "\r\n"
    "Processed by mode.\r\n";

// Hands out pointers to its own public lists, so a test decides which certificates a run can find
// by filling Wrappers, with no user account behind it.
class TOwnAccount : public TSmimeAccount {
public:
  TCertWrapperList *CertWrappers(HWND) override { return &Wrappers; }
  TEmailCertAssociationList *EmailCertAssociations() override { return &Associations; }
  TCertWrapperList Wrappers;
  TEmailCertAssociationList Associations;
};

// Answers each box with IDOK and keeps its text in order, so tests can check both what the user
// would be told and that nothing was shown.
class TBoxes : public THeadlessMessageBoxes {
public:
  TBoxes() : THeadlessMessageBoxes([](const std::u16string &) {}) {}
  int Show(const TMessageBoxRequest &R) override {
    Shown.push_back(R.Text);
    return IDOK;
  }
  std::vector<std::u16string> Shown;
};

class SmimeProcess : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a missing test CA shows up
    // here with its log and not as a puzzling openssl error later.
    ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
    ResetSecuritySettings();
    Boxes = std::make_shared<TBoxes>();
    SetMessageBoxPresenter(Boxes);
    Account.Wrappers.push_back(SharedCA().Wrapper("rsa"));
  }
  // The presenter and both groups of settings are global. SmimeSettings has to be reset on its own
  // because each processing run copies the configuration into it through ApplySmimeSettings.
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    ResetSecuritySettings();
    SmimeSettings() = TSmimeSettings();
  }
  // Calls SmimeProcessStream directly, without the parsing and rewriting of SmimeProcessMessage.
  // That is why a Bcc field stays in the outer header here even when the mode encrypts. A failure
  // is recorded but does not stop the test, which then works on whatever was written.
  std::string Process(int Mode, const std::string &Message = kMessage) {
    TMemoryStream in(Message), out;
    EXPECT_TRUE(SmimeProcessStream(in, out, Mode, false, 0, Account)) << Mode;
    return out.DataString();
  }
  // Runs openssl smime with Args on In; the output file's text, "" on failure.
  std::string Openssl(const std::string &In, std::vector<std::string> Args) {
    // The file names are fixed, so each call overwrites the files of the one before it; the result
    // is returned as a string and can be fed into the next call.
    WriteFile(SharedCA().Path("p.in"), In);
    std::vector<std::string> cmd = {"openssl", "smime"};
    cmd.insert(cmd.end(), Args.begin(), Args.end());
    for (const std::string &a : {std::string("-in"), SharedCA().Path("p.in"), std::string("-out"), SharedCA().Path("p.out")})
      cmd.push_back(a);
    int rc = 0;
    const std::string log = RunTool(cmd, &rc);
    EXPECT_EQ(rc, 0) << log;
    return rc == 0 ? ReadFile(SharedCA().Path("p.out")) : std::string();
  }
  // The result is the signed entity alone, without the message's outer header, so it starts with
  // the Content-* fields.
  std::string Verify(const std::string &In) { return Openssl(In, {"-verify", "-CAfile", SharedCA().Path("ca.pem")}); }
  std::string Decrypt(const std::string &In) {
    return Openssl(In, {"-decrypt", "-recip", SharedCA().Path("rsa.pem"), "-inkey", SharedCA().Path("rsa.key")});
  }
  // The top-level Content-Type of a message, unfolded.
  static std::string TopType(const std::string &M) {
    // Takes the first Content-Type in the text and stops at its first CR LF, so a parameter on a
    // continuation line is not in the result. Without such a field the result is empty.
    const std::size_t at = M.find("Content-Type:");
    return at == std::string::npos ? "" : M.substr(at, M.find("\r\n", at) - at);
  }

  TOwnAccount Account;
  std::shared_ptr<TBoxes> Boxes;
};

}  // namespace

TEST_F(SmimeProcess, SigningKeepsTheFoldedContentTypeInsideTheSignedEntity) {
  const std::string out = Process(2);
  const std::size_t body = out.find("\r\n\r\n");
  EXPECT_EQ(out.substr(0, body).find("text/plain"), std::string::npos) << "the outer header holds a content field";
  EXPECT_NE(TopType(out).find("multipart/signed"), std::string::npos);
  EXPECT_NE(out.find("micalg=sha-256;"), std::string::npos) << "SHA-256 is the hash when nothing is stored";
  const std::string verified = Verify(out);
  // rfind with position 0 matches only at the very start, so this is a test for a prefix: the
  // folded line and its tab must come back byte for byte as the first thing that was signed.
  EXPECT_EQ(verified.rfind("Content-Type: text/plain;\r\n\tcharset=\"utf-8\"\r\n", 0), 0u) << verified;
  EXPECT_NE(verified.find("Processed by mode."), std::string::npos);
  // Bcc stays in the outer header for the envelope (sending leaves the field out), never in the signed entity.
  EXPECT_LT(out.find("Bcc: hidden@example.org"), body);
  EXPECT_EQ(verified.find("Bcc:"), std::string::npos);
}

TEST_F(SmimeProcess, EncryptionOpensWithOpensslInAes256WithBccOutsideTheEnvelope) {
  const std::string out = Process(1);
  EXPECT_NE(TopType(out).find("application/pkcs7-mime"), std::string::npos);
  // find gives npos, the largest value, for text that is absent, so the comparison also fails when
  // the Bcc field is missing altogether.
  EXPECT_LT(out.find("Bcc: hidden@example.org"), out.find("\r\n\r\n"));
  const std::string plain = Decrypt(out);
  EXPECT_NE(plain.find("Processed by mode."), std::string::npos) << plain;
  EXPECT_EQ(plain.find("Bcc:"), std::string::npos);
  // The search starts at the part's type and finds the empty line that ends the header; 4 skips
  // that CR LF CR LF. What follows is the base64 text, decoded to DER so that openssl can print
  // which cipher was used.
  const std::size_t body = out.find("\r\n\r\n", out.find("application/pkcs7-mime"));
  WriteFile(SharedCA().Path("p.der"), Base64Coder().DecodeStr(out.substr(body + 4)));
  const std::string dump = RunTool({"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", SharedCA().Path("p.der")});
  EXPECT_NE(dump.find("aes-256-cbc"), std::string::npos) << dump.substr(0, 400);
}

// Takes the layers off in the reverse order of their making: verify the outer signature, decrypt
// the envelope, verify the inner signature. Each step works on the output of the one before, so a
// wrong order of layers fails at the first step that meets the wrong type.
TEST_F(SmimeProcess, ModeThreeIsSignedOverEncryptedOverSigned) {
  const std::string out = Process(3);
  EXPECT_NE(TopType(out).find("multipart/signed"), std::string::npos);
  // The outer header comes once, in front of the outer signature.
  EXPECT_EQ(out.find("Subject: Modes"), out.rfind("Subject: Modes"));
  const std::string middle = Verify(out);
  EXPECT_NE(TopType(middle).find("application/pkcs7-mime"), std::string::npos) << middle.substr(0, 300);
  // openssl wants a whole message: give the encrypted entity a header of its own.
  const std::string inner = Decrypt("From: rsa@example.org\r\nMIME-Version: 1.0\r\n" + middle);
  EXPECT_NE(TopType(inner).find("multipart/signed"), std::string::npos) << inner.substr(0, 300);
  EXPECT_NE(Verify("From: rsa@example.org\r\nMIME-Version: 1.0\r\n" + inner).find("Processed by mode."),
            std::string::npos);
}

TEST_F(SmimeProcess, ModeThreeOfSeveralMegabytesOpensWithOpensslCmsAndWithOurReadersUnchanged) {
  // An attachment of 3 MB in base64 lines, some of them ending in a bare LF:
  // the layers hand each other pieces, and the line ends and the entity must
  // come out as the one-step signing would have signed them.
  std::string body = "--b1\r\nContent-Type: text/plain\r\n\r\nSee the attachment.\r\n--b1\r\n"
                     "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  // 57 bytes encode to one full line of 76 characters. The loop makes 3 * 1024 * 1024 / 76 = 41391
  // such lines, and those with index 999, 1999 and so on up to 40999, 41 in all, end in a bare LF.
  std::string raw(57, '\0');
  std::uint64_t seed = 7;
  for (int line = 0; line < 3 * 1024 * 1024 / 76; ++line) {
    // A generator with a fixed seed gives the same bytes on every run, so a failure can be
    // repeated. The shift by 56 keeps the top byte of the 64-bit state.
    for (char &c : raw) c = static_cast<char>((seed = seed * 6364136223846793005ULL + 1442695040888963407ULL) >> 56);
    body += Base64Coder().Encode(raw.data(), raw.size()) + (line % 1000 == 999 ? "\n" : "\r\n");
  }
  body += "--b1--\r\n";
  const std::string message = "From: rsa@example.org\r\nTo: rsa@example.org\r\nSubject: Big\r\nMIME-Version: 1.0\r\n"
                              "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n" + body;
  std::string entity = "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n" + body;
  // Builds the expected entity by putting a CR before each bare LF. The step of 2 passes the new
  // CR and its LF; where nothing was inserted it also skips the byte after the LF, which is
  // harmless because no two LFs adjoin in this body.
  for (std::size_t at = 0; (at = entity.find('\n', at)) != std::string::npos; at += 2)
    if (entity[at - 1] != '\r') entity.insert(at, 1, '\r');
  const std::string out = Process(3, message);
  ASSERT_GT(out.size(), message.size());
  const std::string wrap = "From: rsa@example.org\r\nMIME-Version: 1.0\r\n";

  // openssl cms: verify, decrypt, verify.
  auto cms = [&](const std::string &In, std::vector<std::string> Args) {
    WriteFile(SharedCA().Path("big.in"), In);
    std::vector<std::string> cmd = {"openssl", "cms"};
    cmd.insert(cmd.end(), Args.begin(), Args.end());
    for (const std::string &a : {std::string("-in"), SharedCA().Path("big.in"), std::string("-out"), SharedCA().Path("big.out")})
      cmd.push_back(a);
    int rc = 0;
    const std::string log = RunTool(cmd, &rc);
    EXPECT_EQ(rc, 0) << log;
    return rc == 0 ? ReadFile(SharedCA().Path("big.out")) : std::string();
  };
  const std::vector<std::string> verify = {"-verify", "-CAfile", SharedCA().Path("ca.pem")};
  const std::string middle = cms(out, verify);
  // The smime-type is chosen from the first bytes of the envelope, which the layer holds back
  // until it can write the header, so this also checks that the choice works on streamed output.
  EXPECT_NE(TopType(middle).find("application/pkcs7-mime; smime-type=enveloped-data"), std::string::npos);
  const std::string inner =
      cms(wrap + middle, {"-decrypt", "-binary", "-recip", SharedCA().Path("rsa.pem"), "-inkey", SharedCA().Path("rsa.key")});
  // Compares the whole entity, not just a phrase in it: a byte lost, doubled or changed where two
  // pieces meet would show here.
  EXPECT_EQ(cms(wrap + inner, verify), entity);

  // Our own readers: the outer signature, the envelope, the inner signature.
  const std::vector<std::string> roots = {ReadFile(SharedCA().Path("ca.pem"))};
  TMemoryStream outer(out);
  const TSmimeVerifyResult first = VerifySmimeMessage(outer, roots);
  EXPECT_TRUE(first.ChainTrusted);
  EXPECT_EQ(first.Content, middle);
  // The verified content has no message header of its own, so wrap is put in front again before it
  // is decrypted.
  TMemoryStream encrypted(wrap + first.Content), opened;
  std::u16string error;
  ASSERT_EQ(DecryptSmimeMessage(encrypted, opened, Account, 0, error), mcrSuccess) << Utf16ToUtf8(error);
  // Decryption leaves the stream's position behind the data it wrote; verification reads from the
  // position, so it has to go back to the start.
  opened.SetPosition(0);
  const TSmimeVerifyResult second = VerifySmimeMessage(opened, roots);
  EXPECT_TRUE(second.ChainTrusted);
  EXPECT_EQ(second.Content, entity);
}

TEST_F(SmimeProcess, ModeZeroAndUnknownModesAreRefusedWithTheMessageUnchanged) {
  for (int mode : {0, 4, -1}) {
    TMemoryStream in(kMessage), out;
    EXPECT_FALSE(SmimeProcessStream(in, out, mode, false, 0, Account)) << mode;
    EXPECT_EQ(out.GetSize(), 0);
  }
  // Starts as false so that the later check proves the call set it. Mode 0 returns before the
  // message is parsed, and an unknown mode is refused before a back end is chosen, which is why no
  // box appears.
  bool unchanged = false;
  TMemoryStream in(kMessage);
  EXPECT_EQ(SmimeProcessMessage(in, 0, false, 0, Account, unchanged), nullptr);
  EXPECT_TRUE(unchanged);
  EXPECT_TRUE(Boxes->Shown.empty());
}

TEST_F(SmimeProcess, ProcessMessageRewritesAndSignsWithTheUnchangedFlagCleared) {
  // Starts as true, the value that every failure leaves, so only a successful run can clear it.
  bool unchanged = true;
  TMemoryStream in(kMessage);
  auto out = SmimeProcessMessage(in, 2, false, 0, Account, unchanged);
  ASSERT_NE(out, nullptr);
  EXPECT_FALSE(unchanged);
  EXPECT_EQ(out->GetPosition(), 0);
  EXPECT_NE(Verify(out->DataString()).find("Processed by mode."), std::string::npos);
}

TEST_F(SmimeProcess, AnEngineThisSystemLacksFailsEveryModeWithItsMessage) {
  for (int engine : {2, 3}) {
    SMIMESettings().Engine = engine;
    // Cleared for each engine so that the count of 1 below means one report per call. ChosenStore
    // makes that report before anything is read or written, hence the empty output.
    Boxes->Shown.clear();
    TMemoryStream in(kMessage), out;
    EXPECT_FALSE(SmimeProcessStream(in, out, 2, false, 0, Account));
    EXPECT_EQ(out.GetSize(), 0);
    ASSERT_EQ(Boxes->Shown.size(), 1u) << engine;
    EXPECT_NE(Boxes->Shown[0].find(u"S/MIME engine " + std::u16string(1, char16_t(u'0' + engine))),
              std::u16string::npos);
  }
}

// Needs neither the fixture nor a real signature, since only the header text that
// WriteMultipartSigned makes is looked at. A name that is kept appears exactly as given, upper
// case included; one with dots or a space, or an empty one, leaves the whole parameter out.
TEST(SmimeFraming, AMicalgThatIsNoPlainTokenIsLeftOut) {
  const struct {
    std::string Name;
    bool Kept;
  } cases[] = {{"SHA256", true}, {"sha-256", true}, {"2.16.840.1.101.3.4.2.1", false}, {"sha 1", false}, {"", false}};
  for (const auto &c : cases) {
    TMemoryStream out;
    WriteMultipartSigned(out, "From: a@example.org\r\n", "Content-Type: text/plain\r\n\r\nx\r\n", "sig", c.Name);
    const std::string text = out.DataString();
    EXPECT_EQ(text.find("micalg") != std::string::npos, c.Kept) << c.Name;
    if (c.Kept) {
      EXPECT_NE(text.find("micalg=" + c.Name + ";"), std::string::npos);
    }
  }
}

TEST_F(SmimeProcess, EncryptedMessageLeavesBccOutAndGivesEachBccRecipientACopyOfItsOwn) {
  // The address books know the EC recipient, who is the Bcc recipient here.
  AddrBookCertLookup() = [](const std::string &Address) {
    std::vector<std::unique_ptr<TX509RecipientCert>> found;
    if (Address == "ec@example.org") {
      X509 *x = SharedCA().Cert("ec");
      found.push_back(std::make_unique<TX509RecipientCert>(x));
      // The local reference is released as soon as the wrapper is made, so this relies on
      // TX509RecipientCert holding one of its own.
      X509_free(x);
    }
    return found;
  };
  std::string message = kMessage;
  message.replace(message.find("hidden@example.org"), std::string("hidden@example.org").size(), "EC <ec@example.org>");
  for (int mode : {1, 3}) {
    bool unchanged = true;
    std::vector<TSmimeBccCopy> copies;
    TMemoryStream in(message);
    auto out = SmimeProcessMessage(in, mode, false, 0, Account, unchanged, &copies);
    ASSERT_NE(out, nullptr) << mode;
    EXPECT_FALSE(unchanged);
    // The search is in lower case because the rewritten message spells the field "BCC", not "Bcc"
    // as the input does.
    EXPECT_EQ(LowerCaseAsciiA(out->DataString()).find("bcc:"), std::string::npos) << mode;
    EXPECT_EQ(out->DataString().find("ec@example.org"), std::string::npos) << mode;
    ASSERT_EQ(copies.size(), 1u) << mode;
    EXPECT_EQ(copies[0].Recipient, "ec@example.org");
    EXPECT_EQ(copies[0].Message->GetPosition(), 0);
    // ProcessParsed narrows the account to one address while it makes a copy. Left set, that would
    // encrypt the next message to the Bcc recipient instead of To and Cc.
    EXPECT_TRUE(Account.OnlyRecipients.empty());
    const std::string copy = copies[0].Message->DataString();
    EXPECT_EQ(LowerCaseAsciiA(copy).find("bcc:"), std::string::npos) << mode;
    // The copy opens with the Bcc key only: the To recipient's key fails on it.
    const std::string encrypted = mode == 3 ? "From: rsa@example.org\r\nMIME-Version: 1.0\r\n" + Verify(copy) : copy;
    WriteFile(SharedCA().Path("bcc.eml"), encrypted);
    int rc = 0;
    RunTool({"openssl", "cms", "-decrypt", "-in", SharedCA().Path("bcc.eml"), "-recip", SharedCA().Path("ec.pem"),
             "-inkey", SharedCA().Path("ec.key"), "-out", SharedCA().Path("bcc.out")},
            &rc);
    EXPECT_EQ(rc, 0) << mode;
    // In mode 1 the envelope holds the text itself; in mode 3 it holds the inner multipart/signed,
    // so that type is looked for instead.
    EXPECT_NE(ReadFile(SharedCA().Path("bcc.out")).find(mode == 1 ? "Processed by mode." : "multipart/signed"),
              std::string::npos);
    RunTool({"openssl", "cms", "-decrypt", "-in", SharedCA().Path("bcc.eml"), "-recip", SharedCA().Path("rsa.pem"),
             "-inkey", SharedCA().Path("rsa.key"), "-out", SharedCA().Path("bcc.out")},
            &rc);
    EXPECT_NE(rc, 0) << mode;
  }
  // TearDown does not touch this global hook, so the test puts it back itself; otherwise later
  // tests would find the EC certificate too.
  AddrBookCertLookup() = nullptr;
}

TEST_F(SmimeProcess, EncryptedMessageWithBccFailsWithoutAPlaceForTheCopies) {
  // Starts as false so that the true below must come from the call. Without BccCopies the run
  // stops before the message is composed, so it does not matter that the hidden address has no
  // certificate here.
  bool unchanged = false;
  TMemoryStream in(kMessage);
  EXPECT_EQ(SmimeProcessMessage(in, 1, false, 0, Account, unchanged), nullptr);
  EXPECT_TRUE(unchanged);
  // Signing alone keeps the Bcc field outside the signed entity, for the envelope.
  TMemoryStream again(kMessage);
  auto out = SmimeProcessMessage(again, 2, false, 0, Account, unchanged);
  ASSERT_NE(out, nullptr);
  EXPECT_LT(out->DataString().find("BCC: hidden@example.org"), out->DataString().find("\r\n\r\n"));
}

TEST_F(SmimeProcess, TheMessageMakersEncryptionRefusesBccRecipientsItCannotHide) {
  // One stream with no copy of its own per Bcc recipient: encrypting it would
  // name them to the others.
  for (const int mode : {1, 3}) {
    SCOPED_TRACE(mode);
    TMemoryStream in(kMessage), out;
    EXPECT_FALSE(SmimeProcessMakerStream(in, out, mode, Account));
    EXPECT_EQ(out.GetSize(), 0);
    // The boxes pile up over both modes without being cleared, so the newest one is checked and
    // not the first.
    ASSERT_FALSE(Boxes->Shown.empty());
    EXPECT_EQ(Boxes->Shown.back().rfind(u"An encrypted message with Bcc recipients cannot be made here", 0), 0u);
  }
  // Signing keeps Bcc outside the signed entity, for the envelope.
  TMemoryStream in(kMessage), out;
  ASSERT_TRUE(SmimeProcessMakerStream(in, out, 2, Account));
  EXPECT_NE(Verify(out.DataString()).find("Processed by mode."), std::string::npos);
  // Without Bcc the message is encrypted as it stands.
  std::string noBcc = kMessage;
  // The line goes together with its CR LF. A CR LF left behind would form an empty line and end
  // the header before Subject.
  noBcc.erase(noBcc.find("Bcc: hidden@example.org\r\n"), std::string("Bcc: hidden@example.org\r\n").size());
  TMemoryStream plain(noBcc), encrypted;
  // The check for Bcc recipients parses the stream first and then puts it back where it was.
  // Finding the body after decryption shows that the encryption still read the message from its
  // start.
  ASSERT_TRUE(SmimeProcessMakerStream(plain, encrypted, 1, Account));
  EXPECT_NE(Decrypt(encrypted.DataString()).find("Processed by mode."), std::string::npos);
}
