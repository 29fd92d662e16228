// Signing and encryption of composed messages through the gpg back end, in a
// temporary GnuPG home with a fresh key; gpg itself checks the results.

#include "composer/security_backend.h"

#include <gtest/gtest.h>

#include <fstream>

#include "composer/edit_content.h"
#include "composer/msg_compose.h"
#include "composer/gnupg_test_support.h"
#include "foundation/message_boxes.h"
#include "msgformat/new_header_maker.h"
#include "platform/utf.h"

namespace {

// Answers the composer's questions from public fields that a test sets before composing. The
// sender is also the recipient, so the test key can both sign a message and decrypt it again.
class TSecWindow : public IComposeWindow {
public:
  std::u16string Field(std::u16string_view Name) override {
    if (Name == u"From") return u"Ann <ann@example.test>";
    if (Name == u"To") return u"ann@example.test";
    if (Name == u"Subject") return u"Signed";
    return u"";
  }
  std::vector<TFurtherField> FurtherFields() override { return {}; }
  void GetContent(TEditContent &C) override {
    TMemoryStream src(Body);
    auto part = TEditContentPart::CreateFromStream(&src, false);
    part->SetWStr(ecpContentType, u"text/plain");
    C.Text.push_back(std::move(part));
    // The HTML part follows the plain text and is added when a test sets it; otherwise the message
    // has a single text part.
    if (!Html.empty()) {
      TMemoryStream html(Html);
      auto h = TEditContentPart::CreateFromStream(&html, false);
      h->SetWStr(ecpContentType, u"text/html");
      C.Text.push_back(std::move(h));
    }
  }
  TAbstractXLAT *Charset() override { return nullptr; }
  void SetCharsetByName(const std::string &) override {}
  TUser *Account() override { return nullptr; }
  bool BoolProperty(std::u16string_view Name) override {
    // PGP is switched on throughout, and Sign and Crypt choose the operations. Any other property
    // reads as false.
    return Name == u"ApplyPGP" || (Name == u"Sign" && Sign) || (Name == u"Crypt" && Crypt);
  }
  std::u16string TextProperty(std::u16string_view Name) override { return Name == u"GPMIME" ? GpMime : u""; }
  std::vector<TAttach *> Attachments() override { return {}; }
  TMailFolder *Outbox() override { return nullptr; }
  void Warning(const std::u16string &) override {}
  int ConfirmEmptySubject() override { return IDYES; }
  void FocusSubject() override {}
  TUnencryptedSendAnswer ConfirmUnencryptedSend(const std::vector<std::u16string> &) override {
    // Counts the question instead of showing it, so tests can check when it comes up: once for the
    // message that is signed but not encrypted, not at all for encrypted ones.
    ++UnencryptedQuestions;
    return usaNotAsked;
  }
  std::string Body = "Hello Bob,\r\nsee you.\r\n", Html;
  bool Sign = true, Crypt = false;
  // With "auto" the text decides between inline PGP and PGP/MIME, "on" gives PGP/MIME, and "off"
  // keeps the message inline.
  std::u16string GpMime = u"auto";
  int UnencryptedQuestions = 0;
};

class GnuPGSecurityTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Home = TGnuPGTestHome::Make(); }
  static void TearDownTestSuite() { Home.reset(); }
  void SetUp() override {
    // The null check has to come first, because Ready() is called through Home.
    if (!Home) GTEST_SKIP() << "gpg is not installed (scripts/install-deps.sh --test installs it)";
    ASSERT_TRUE(Home->Ready()) << "gpg could not make the test key";
    fBackend = std::make_unique<TGnuPGSecurity>(Home->Path());
    // The slot borrows the pointer that fBackend owns. TearDown clears it before the fixture, and
    // the back end with it, is destroyed.
    MessageSecurity() = fBackend.get();
    HeaderMakerServices().MakeMessageID = [](TObject *) { return std::string("<sec@example.test>"); };
  }
  void TearDown() override {
    MessageSecurity() = nullptr;
    HeaderMakerServices() = THeaderMakerServices();
  }
  // Returns the whole composed message, or an empty string when composing fails, which is why
  // tests compare the result with "" first.
  std::string Compose(TSecWindow &W) {
    TComposedMessage m;
    if (!ComposeMessage(W, false, false, m)) return "";
    m.Message->SetPosition(0);
    return m.Message->ReadString(m.Message->GetSize());
  }
  static std::string Write(const std::string &Name, const std::string &Bytes) {
    const std::string path = Home->Path() + "/" + Name;
    std::ofstream(path, std::ios::binary) << Bytes;
    return path;
  }
  // Msg must contain the empty line that ends the headers; the 4 skips its two CR LF pairs.
  static std::string BodyOf(const std::string &Msg) { return Msg.substr(Msg.find("\r\n\r\n") + 4); }
  static std::string BoundaryOf(const std::string &Msg) {
    // The searched text is 10 characters long, so p lands on the first character of the boundary
    // and the next quote ends it.
    const std::size_t p = Msg.find("boundary=\"") + 10;
    return Msg.substr(p, Msg.find('"', p) - p);
  }

  static std::unique_ptr<TGnuPGTestHome> Home;
  std::unique_ptr<TGnuPGSecurity> fBackend;
};
std::unique_ptr<TGnuPGTestHome> GnuPGSecurityTest::Home;

}  // namespace

TEST_F(GnuPGSecurityTest, ShortSevenBitTextIsSignedInline) {
  TSecWindow w;
  const std::string msg = Compose(w);
  ASSERT_NE(msg, "");
  EXPECT_EQ(msg.find("multipart/"), std::string::npos);
  const std::string body = BodyOf(msg);
  EXPECT_EQ(body.rfind("-----BEGIN PGP SIGNED MESSAGE-----", 0), 0u) << body;
  EXPECT_EQ(Home->Gpg({"--verify"}, body), 0);
  EXPECT_EQ(w.UnencryptedQuestions, 1);
}

// Clear-signing does not cover blanks at the end of a line, so in "auto" mode the blank after
// "Bob," turns the message into multipart/signed with a detached signature.
TEST_F(GnuPGSecurityTest, TrailingBlankMakesPgpMimeThatVerifiesOverTheFirstPart) {
  TSecWindow w;
  w.Body = "Hello Bob, \r\nsee you.\r\n";
  const std::string msg = Compose(w);
  ASSERT_NE(msg, "");
  EXPECT_NE(msg.find("Content-Type: multipart/signed; protocol=\"application/pgp-signature\"; micalg=\"pgp-sha256\""),
            std::string::npos);
  EXPECT_LT(msg.find("Subject: Signed"), msg.find("MIME-Version: 1.0"));
  const std::string b = BoundaryOf(msg);
  // The 4 counts the two leading dashes and the CR LF after the boundary, so start is the first
  // byte of the signed part. The CR LF in front of the next boundary belongs to the delimiter and
  // must stay out of the signed bytes, or the signature would not verify.
  const std::size_t start = msg.find("--" + b + "\r\n") + b.size() + 4;
  const std::size_t end = msg.find("\r\n--" + b + "\r\n", start);
  ASSERT_NE(end, std::string::npos);
  const std::string part = msg.substr(start, end - start);
  EXPECT_EQ(part.rfind("Content-Type: text/plain", 0), 0u);
  const std::string rest = msg.substr(end);
  const std::string sigHead = "Content-Type: application/pgp-signature\r\n\r\n";
  const std::size_t s = rest.find(sigHead);
  ASSERT_NE(s, std::string::npos);
  const std::string sig = rest.substr(s + sigHead.size(), rest.find("\r\n--" + b + "--") - s - sigHead.size());
  EXPECT_EQ(sig.rfind("-----BEGIN PGP SIGNATURE-----", 0), 0u);
  EXPECT_EQ(Home->Gpg({"--verify", Write("sig.asc", sig), Write("part", part)}, ""), 0);
  // A changed byte of the part fails.
  std::string forged = part;
  // Flipping one bit changes the byte for certain and keeps the length. The third byte from the
  // end lies in front of a possible closing CR LF, so the text itself changes and not just a line
  // end.
  forged[forged.size() - 3] ^= 1;
  EXPECT_NE(Home->Gpg({"--verify", Write("sig.asc", sig), Write("part", forged)}, ""), 0);
}

TEST_F(GnuPGSecurityTest, EncryptedMessagesDecryptToTheBody) {
  for (const char16_t *mode : {u"auto", u"on"}) {
    TSecWindow w;
    w.Sign = false;
    w.Crypt = true;
    w.GpMime = mode;
    TComposedMessage m;
    ASSERT_TRUE(ComposeMessage(w, false, false, m));
    m.Message->SetPosition(0);
    const std::string msg = m.Message->ReadString(m.Message->GetSize());
    EXPECT_EQ(m.Flags & kMsgFlagEncrypted, kMsgFlagEncrypted);
    EXPECT_EQ(w.UnencryptedQuestions, 0);
    std::string armour = BodyOf(msg), plain;
    if (std::u16string(mode) == u"on") {
      EXPECT_NE(msg.find("Content-Type: multipart/encrypted; protocol=\"application/pgp-encrypted\""),
                std::string::npos);
      // In PGP/MIME a short control part precedes the encrypted one, so the armoured block has to
      // be located; inline, the body is the block itself.
      armour = armour.substr(armour.find("-----BEGIN PGP MESSAGE-----"));
    }
    ASSERT_EQ(Home->Gpg({"--decrypt"}, armour, &plain), 0) << msg;
    EXPECT_NE(plain.find("Hello Bob,\r\nsee you.\r\n"), std::string::npos) << plain;
    if (std::u16string(mode) == u"on") {
      // PGP/MIME encrypts a complete MIME part, so the decrypted data begin with that part's own
      // headers. Inline encryption covers the bare text.
      EXPECT_EQ(plain.rfind("Content-Type: text/plain", 0), 0u);
    }
  }
}

// Sign keeps its default of true here, so the missing "PGP" shows that the save itself skips
// signing.
TEST_F(GnuPGSecurityTest, QuietSavesNeverSign) {
  TSecWindow w;
  TComposedMessage m;
  ASSERT_TRUE(ComposeMessage(w, true, true, m));
  m.Message->SetPosition(0);
  EXPECT_EQ(m.Message->ReadString(m.Message->GetSize()).find("PGP"), std::string::npos);
}

// "Hello" occurs in both the plain and the HTML text, so its absence shows that neither went out
// readable. The exact comparison at the end shows that the encrypted text is the plain part alone.
TEST_F(GnuPGSecurityTest, InlineEncryptionLeavesNoAlternativeInClear) {
  TSecWindow w;
  w.Sign = false;
  w.Crypt = true;
  w.GpMime = u"off";
  w.Html = "<p>Hello Bob, see you.</p>\r\n";
  const std::string msg = Compose(w);
  ASSERT_NE(msg, "");
  EXPECT_EQ(msg.find("multipart/"), std::string::npos);
  EXPECT_EQ(msg.find("Hello"), std::string::npos);
  std::string plain;
  ASSERT_EQ(Home->Gpg({"--decrypt"}, BodyOf(msg), &plain), 0);
  EXPECT_EQ(plain, "Hello Bob,\r\nsee you.\r\n");
}
