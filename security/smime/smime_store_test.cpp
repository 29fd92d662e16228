// The internal S/MIME back end on whole messages: signing checked by
// openssl smime -verify, encryption opened by openssl smime -decrypt and by
// our own decoder, the failures of recipient certificates, and the settings
// "Encrypt to Senders" and "Compress".

#include <gtest/gtest.h>

#include <map>

#include "crypto/cms_compressed.h"
#include "crypto/cms_test_support.h"
#include "crypto/smime_cert_services.h"
#include "crypto/token_test_support.h"
#include "foundation/message_boxes.h"
#include "msgformat/mime_coders.h"
#include "security/smime/passphrase_cache.h"
#include "security/smime/smime_framing.h"
#include "security/smime/smime_store_internal.h"

using namespace cms_test;

namespace {

const std::string kMessage =
    "From: RSA Recipient <rsa@example.org>\r\n"
    "To: EC Recipient <ec@example.org>\r\n"
    "Bcc: hidden@example.org\r\n"
    "Subject: A test\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain;\r\n"
    "\tcharset=\"utf-8\"\r\n"
    "Content-Transfer-Encoding: 8bit\r\n"
    "\r\n"
    "Hello from the back end.\r\n";

// An account held in memory. It counts the commit, rollback and rewrite calls, so a test can tell
// how the back end finished its work on the associations.
class TFakeAccount : public TSmimeAccount {
public:
  TCertWrapperList *CertWrappers(HWND) override { return &Wrappers; }
  TEmailCertAssociationList *EmailCertAssociations() override { return &Associations; }
  void CommitEmailCertAssociationQueue() override { ++Commits; }
  void RollbackEmailCertAssociationQueue() override { ++Rollbacks; }
  void RewriteEmailCertAssociations() override { ++Rewrites; }
  bool ProtectedKey(const TCertWrapper &W, TSecretBytes &Data, int &Algorithm) override {
    const auto it = Protected.find(&W);
    // A wrapper without an entry in Protected gets the base class's behaviour, so a test opts in
    // to a pass phrase for each key.
    if (it == Protected.end()) return TSmimeAccount::ProtectedKey(W, Data, Algorithm);
    Data.assign(it->second.begin(), it->second.end());
    Algorithm = kpaEncryptedPkcs8;
    return true;
  }
  TCertWrapperList Wrappers;
  TEmailCertAssociationList Associations;
  // Keyed by the wrapper object's address. The list holds owning pointers, so an entry stays right
  // when the list grows, but it must be made after the wrapper exists.
  std::map<const TCertWrapper *, std::vector<std::uint8_t>> Protected;
  int Commits = 0, Rollbacks = 0, Rewrites = 0;
};

// A crypto interface maker that counts the encryptions asked for.
int gEncryptCalls = 0;
// Wraps the real interface and forwards each call, so results stay genuine. The count is kept
// outside the object because the back end creates and owns the instance; a test resets it before
// use.
std::unique_ptr<TMsgCryptoInterface> CountingMaker(TRandAbstract *R) {
  struct TCounting : TMsgCryptoInterface {
    std::unique_ptr<TMsgCryptoInterface> Real = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
    int EncryptMessage(TStream &I, TStream &O, HWND W, int A, const std::string &T, std::int64_t C) override {
      // Counted before forwarding, so an attempt that fails counts too.
      ++gEncryptCalls;
      return Real->EncryptMessage(I, O, W, A, T, C);
    }
    int DecryptMessage(TStream &I, TStream &O) override { return Real->DecryptMessage(I, O); }
    int GetError(TErrorType &T, int &C) override { return Real->GetError(T, C); }
    int SetRecipientCerts(std::unique_ptr<TRecipientCertList> L) override { return Real->SetRecipientCerts(std::move(L)); }
    int QueryRecipients(TRecipientQuery &Q) override { return Real->QueryRecipients(Q); }
    int GetStaticDhPeerKeyData(int A, const std::uint8_t *D, std::size_t S, const std::uint8_t *P, std::size_t PS,
                               TSecretBytes &O) override {
      return Real->GetStaticDhPeerKeyData(A, D, S, P, PS, O);
    }
    int SetKeyData(int K, const std::uint8_t *D, std::size_t S, X509 *C, int A) override {
      return Real->SetKeyData(K, D, S, C, A);
    }
    int SetTokenReference(int K, const std::string &S, const std::string &I, X509 *C, HWND O) override {
      return Real->SetTokenReference(K, S, I, C, O);
    }
    int SetPassword(const std::uint8_t *P, std::size_t S) override { return Real->SetPassword(P, S); }
  };
  (void)R;
  return std::make_unique<TCounting>();
}

// Records the text of each box and answers IDOK at once, so no test waits for a user and the
// messages can be compared afterwards.
class TBoxes : public THeadlessMessageBoxes {
public:
  TBoxes() : THeadlessMessageBoxes([](const std::u16string &) {}) {}
  int Show(const TMessageBoxRequest &R) override {
    Shown.push_back(R.Text);
    return IDOK;
  }
  std::vector<std::u16string> Shown;
};

// The settings and hooks used here are shared by the whole process. SetUp starts from default
// settings, and TearDown puts the hooks back so that one test's choices do not reach the next.
class SmimeStore : public ::testing::Test {
protected:
  void SetUp() override {
    // Nothing below works without the test certificates, so a failed setup stops the test here and
    // prints the log.
    ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
    SmimeSettings() = TSmimeSettings();
    Boxes = std::make_shared<TBoxes>();
    SetMessageBoxPresenter(Boxes);
    // The address books know the EC recipient.
    AddrBookCertLookup() = [](const std::string &Address) {
      std::vector<std::unique_ptr<TX509RecipientCert>> found;
      if (Address == "ec@example.org") {
        // Cert hands over a reference that has to be freed here; the recipient object keeps its
        // own, as it is used after the X509_free.
        X509 *x = SharedCA().Cert("ec");
        found.push_back(std::make_unique<TX509RecipientCert>(x));
        X509_free(x);
      }
      return found;
    };
    Account.Wrappers.push_back(SharedCA().Wrapper("rsa"));
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    AddrBookCertLookup() = nullptr;
    MsgCryptoInterfaceClass() = &TMsgCryptoInterfaceX509::CreateCryptoInterface;
    SmimeSettings() = TSmimeSettings();
    // Tests install lambdas that capture their local variables by reference, which would dangle
    // once the test has returned.
    SmimeConfirmCustomButton() = [](const std::u16string &T, const std::u16string &, HWND O) {
      return MsgBox(T, MB_OK | MB_ICONERROR, O);
    };
    SmimeEnterPassword() = nullptr;
    // A pass phrase left in the cache could answer for a later test that expects to be asked.
    ClearPassphraseCache();
  }
  // Uses EXPECT_TRUE because gtest's ASSERT macros need a function returning void. On failure the
  // number of boxes shown is printed, and the caller gets whatever was written.
  std::string Encrypt(const std::string &Message = kMessage) {
    TMemoryStream in(Message), out;
    EXPECT_TRUE(Store.Encrypt(in, out, Account, 0, nullptr, false, false)) << Boxes->Shown.size();
    return out.DataString();
  }
  // The DER object of an application/pkcs7-mime message.
  static std::string DerOf(const std::string &Mime) {
    // The search for the blank line starts at the pkcs7-mime type, so it finds the end of that
    // header; adding 4 steps over the two line ends to the base64 text.
    const std::size_t body = Mime.find("\r\n\r\n", Mime.find("application/pkcs7-mime"));
    return Base64Coder().DecodeStr(Mime.substr(body + 4));
  }
  std::string CmsDump(const std::string &Der) {
    // Each call overwrites the same dump.der, which is fine because the result is returned as
    // text.
    WriteFile(SharedCA().Path("dump.der"), Der);
    return RunTool({"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", SharedCA().Path("dump.der")});
  }

  TSmimeStoreInternalImplementation Store;
  TFakeAccount Account;
  std::shared_ptr<TBoxes> Boxes;
};

}  // namespace

TEST_F(SmimeStore, SignedMessageWithAFoldedContentTypeVerifiesWithOpenssl) {
  // The signing wrapper comes from a PKCS#12 file, as the account keeps it.
  struct TSource : TCertWrapperSource {
    bool AskPassword(HWND, int, bool, TSecretBytes &P) override {
      // Must equal the pass phrase given to openssl with -passout below, including the space.
      const std::string pass = "pfx pass";
      P.assign(pass.begin(), pass.end());
      return true;
    }
  } source;
  int rc = 0;
  RunTool({"openssl", "pkcs12", "-export", "-inkey", SharedCA().Path("rsa.key"), "-in", SharedCA().Path("rsa.pem"),
           "-passout", "pass:pfx pass", "-out", SharedCA().Path("rsa.pfx")},
          &rc);
  ASSERT_EQ(rc, 0);
  TMemoryStream pfx(ReadFile(SharedCA().Path("rsa.pfx")));
  auto wrappers = LoadCertWrappersFromPfx(pfx, &source, 0);
  ASSERT_TRUE(wrappers && wrappers->size() == 1 && (*wrappers)[0]->HasPrivateKey());
  // Replaces the wrapper from SetUp, so both signatures are made with the key loaded from the
  // PKCS#12 file.
  Account.Wrappers = std::move(*wrappers);

  for (bool detached : {true, false}) {
    SCOPED_TRACE(detached);
    TMemoryStream in(kMessage), out;
    ASSERT_TRUE(Store.Sign(in, out, Account, 0, false, detached));
    const std::string signedMessage = out.DataString();
    EXPECT_NE(signedMessage.find(detached ? "multipart/signed" : "smime-type=signed-data"), std::string::npos);
    // In the detached form the fold must follow the first text/plain field directly, which shows
    // that the entity was copied without refolding. In the other form the entity is inside the
    // base64 object, so both sides of the comparison are npos.
    EXPECT_EQ(signedMessage.find("Content-Type: text/plain;\r\n\tcharset"), detached ? signedMessage.find("Content-Type: text/plain") : std::string::npos);
    WriteFile(SharedCA().Path("signed.eml"), signedMessage);
    // With -verify, openssl checks the signature and also the chain up to ca.pem, so a zero exit
    // code covers both.
    const std::string verified = RunTool({"openssl", "smime", "-verify", "-in", SharedCA().Path("signed.eml"),
                                          "-CAfile", SharedCA().Path("ca.pem"), "-out", SharedCA().Path("signed.out")},
                                         &rc);
    EXPECT_EQ(rc, 0) << verified;
    EXPECT_NE(ReadFile(SharedCA().Path("signed.out")).find("Hello from the back end."), std::string::npos);
    // Our own check agrees, and sees the signer.
    TMemoryStream again(signedMessage);
    const TSmimeVerifyResult r = VerifySmimeMessage(again, {ReadFile(SharedCA().Path("ca.pem"))});
    EXPECT_TRUE(r.Signed && r.SignatureValid && r.ChainTrusted);
    EXPECT_EQ(r.SignerAddresses, std::vector<std::string>{"rsa@example.org"});
    // The 24 characters are the length of "Content-Type: text/plain": the signed entity begins
    // with its content fields and not with From or Subject.
    EXPECT_EQ(r.Content.substr(0, 24), "Content-Type: text/plain");
  }
  // One commit for each of the two signings.
  EXPECT_EQ(Account.Commits, 2);
}

TEST_F(SmimeStore, ATamperedSignatureDoesNotVerify) {
  TMemoryStream in(kMessage), out;
  ASSERT_TRUE(Store.Sign(in, out, Account, 0, false, true));
  std::string text = out.DataString();
  // The replacement has the same length, so only the content changes and the MIME structure stays
  // intact. This works because the detached form carries the body as plain text.
  text.replace(text.find("Hello from"), 5, "Jello");
  TMemoryStream tampered(text);
  const TSmimeVerifyResult r = VerifySmimeMessage(tampered, {ReadFile(SharedCA().Path("ca.pem"))});
  // Signed tells what kind of message it is and SignatureValid whether it holds, so a changed body
  // must clear the second and leave the first.
  EXPECT_TRUE(r.Signed);
  EXPECT_FALSE(r.SignatureValid);
}

TEST_F(SmimeStore, SigningWithoutACertificateForTheSenderSaysSo) {
  Account.Wrappers.clear();
  TMemoryStream in(kMessage), out;
  EXPECT_FALSE(Store.Sign(in, out, Account, 0, false, true));
  // Exactly one box: the failure must not be reported a second time further up. The rollback below
  // shows that queued association changes were dropped.
  ASSERT_EQ(Boxes->Shown.size(), 1u);
  EXPECT_EQ(Boxes->Shown[0], u"No valid signing certificates. Cannot sign the message using S/MIME");
  EXPECT_EQ(Account.Rollbacks, 1);
}

TEST_F(SmimeStore, EncryptedMessageDecryptsWithOpensslAndOurDecoder) {
  const std::string encrypted = Encrypt();
  EXPECT_NE(encrypted.find("smime-type=enveloped-data"), std::string::npos);
  // The subject stays readable in the outer header; encryption covers the entity alone.
  EXPECT_NE(encrypted.find("Subject: A test\r\n"), std::string::npos);
  EXPECT_EQ(encrypted.find("Hello"), std::string::npos);
  WriteFile(SharedCA().Path("enc.eml"), encrypted);
  int rc = 0;
  // openssl cms (openssl smime reads no key agreement recipients).
  const std::string log = RunTool({"openssl", "cms", "-decrypt", "-in", SharedCA().Path("enc.eml"), "-recip",
                                   SharedCA().Path("ec.pem"), "-inkey", SharedCA().Path("ec.key"), "-out",
                                   SharedCA().Path("enc.out")},
                                  &rc);
  EXPECT_EQ(rc, 0) << log;
  EXPECT_NE(ReadFile(SharedCA().Path("enc.out")).find("Hello from the back end."), std::string::npos);
  // Only the recipient (To, Cc; never Bcc) can open it: the sender cannot.
  TMemoryStream in(encrypted), out;
  std::u16string error;
  // The account holds only the RSA sender's key, and EncryptToSenders is off by default here, so
  // none of its certificates matches a recipient.
  EXPECT_EQ(DecryptSmimeMessage(in, out, Account, 0, error), mcrNothing);
  TFakeAccount recipient;
  recipient.Wrappers.push_back(SharedCA().Wrapper("ec"));
  // The failed attempt has read the stream, so it is rewound before the recipient tries.
  in.SetPosition(0);
  ASSERT_EQ(DecryptSmimeMessage(in, out, recipient, 0, error), mcrSuccess);
  // The decrypted message joins the outer header to the entity, so Content-Type must follow
  // MIME-Version directly, with its fold as it was sent.
  EXPECT_NE(out.DataString().find("Subject: A test\r\nMIME-Version: 1.0\r\nContent-Type: text/plain;\r\n\tcharset="),
            std::string::npos);
  EXPECT_NE(out.DataString().find("\r\n\r\nHello from the back end.\r\n"), std::string::npos);
  // The one encryption commits once; the failed decryption with the same account adds nothing.
  EXPECT_EQ(Account.Commits, 1);
}

TEST_F(SmimeStore, AnOwnCertificateWhoseKeyIsOnATokenDecryptsThere) {
  if (!token_test::HaveSoftHsm()) GTEST_SKIP() << "softhsm2 missing";
  struct {
    const char *Name, *Key;
    bool ToSender;
  } cases[] = {
      {"rsa", "rsa.key", true},  // the sender's copy
      {"ec", "ec.key", false},   // the recipient's, by key agreement
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // The message always goes to the EC recipient. The RSA key gets a copy only through this
    // setting, so it is switched on for that case alone.
    SmimeSettings().EncryptToSenders = c.ToSender;
    const std::string encrypted = Encrypt();
    // A new directory and token for each case, so the id 4b02 can be used twice without meeting
    // the other key.
    TTempDir dir("smime-token");
    token_test::TSoftHsmToken hsm(dir.Path());
    hsm.InitToken();
    int rc = 0;
    std::vector<std::string> args = {"--login", "--pin", "1234", "--write-object", SharedCA().Path(c.Key),
                                     "--type", "privkey", "--id", "4b02", "--label", c.Name};
    if (!c.ToSender) args.push_back("--usage-derive");  // key agreement derives on the token
    const std::string put = hsm.Pkcs11Tool(args, &rc);
    ASSERT_EQ(rc, 0) << put;
    // The own certificate holds no key: its reference names the token's.
    TFakeAccount own;
    own.Wrappers.push_back(SharedCA().Wrapper(c.Name, false));
    // The key id is given in bytes here and in hex to the tool above: 0x4b, 0x02 is "4b02".
    // Together with the token's serial number it leads to the private key that the wrapper lacks.
    own.Wrappers.back()->FTokenRef = {hsm.TokenSerials().at(0), {0x4b, 0x02}, "t"};
    TMemoryStream in(encrypted), out;
    std::u16string error;
    ASSERT_EQ(DecryptSmimeMessage(in, out, own, 0, error), mcrSuccess) << Utf16ToUtf8(error);
    EXPECT_NE(out.DataString().find("\r\n\r\nHello from the back end.\r\n"), std::string::npos);
    // A reference to a key the token does not hold is an error, not a silent failure.
    own.Wrappers.back()->FTokenRef.KeyId = {0x01};
    in.SetPosition(0);
    TMemoryStream none;
    EXPECT_EQ(DecryptSmimeMessage(in, none, own, 0, error), mcrError);
  }
}

TEST_F(SmimeStore, EncryptToSendersMakesTheSendersCertificateARecipient) {
  SmimeSettings().EncryptToSenders = true;
  const std::string der = DerOf(Encrypt());
  TRecipientQuery q;
  auto crypto = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
  TMemoryStream in(der), out;
  // Without a key the interface stops at mcrKeyDataNeeded, and from that state it can be asked who
  // the recipients are.
  ASSERT_EQ(crypto->DecryptMessage(in, out), mcrKeyDataNeeded);
  ASSERT_EQ(crypto->QueryRecipients(q), mcrSuccess);
  // One entry for the EC recipient and one for the sender.
  EXPECT_EQ(q.Issuers.size(), 2u);
  int index = -1;
  const TSmimeAccountCerts mine{&Account.Wrappers, nullptr};
  // Counting entries would not show whose they are; finding one of the account's own wrappers
  // among them proves that the second is the sender's.
  EXPECT_NE(FindRecipientKeyWrapper(q, mine, index), nullptr);
  // Without the setting the sender is not among them.
  SmimeSettings().EncryptToSenders = false;
  // A new interface, because the first is still waiting for a key to the earlier message.
  auto second = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
  TMemoryStream in2(DerOf(Encrypt()));
  ASSERT_EQ(second->DecryptMessage(in2, out), mcrKeyDataNeeded);
  TRecipientQuery q2;
  ASSERT_EQ(second->QueryRecipients(q2), mcrSuccess);
  EXPECT_EQ(q2.Issuers.size(), 1u);
  EXPECT_EQ(FindRecipientKeyWrapper(q2, mine, index), nullptr);
}

TEST_F(SmimeStore, ARecipientKeyTooSmallRemovesItsAssociationAndOffersItsCertificate) {
  X509 *small = SharedCA().SmallKeyCert("small@example.org", 0x78);
  ASSERT_NE(small, nullptr);
  auto w = std::make_unique<TCertWrapper>();
  w->SetCert(small);  // the wrapper takes the reference
  auto association = std::make_unique<TEmailCertAssociation>();
  association->EMail = u"small@example.org";
  const TX509RecipientCert ref(small);
  // Issuer and serial number are taken from the certificate itself, so the association leads to
  // the wrapper added below.
  association->IssuerDer = ref.IssuerDer();
  association->SerialData = ref.SerialData();
  Account.Associations.push_back(std::move(association));
  Account.Wrappers.push_back(std::move(w));
  std::u16string confirmed;
  X509 *shown = nullptr;
  SmimeConfirmCustomButton() = [&](const std::u16string &Text, const std::u16string &Button, HWND) {
    confirmed = Text + u" | " + Button;
    // Answers as if the extra button had been pressed, which must lead to the certificate being
    // shown.
    return IDYES;
  };
  SmimeShowCertificate() = [&](X509 *Cert, HWND) { shown = Cert; };
  std::string message = kMessage;
  // Replaces the To field up to its line end, so the header lines after it stay in place.
  message.replace(message.find("To: EC Recipient <ec@example.org>"), 33, "To: small@example.org");
  TMemoryStream in(message), out;
  EXPECT_FALSE(Store.Encrypt(in, out, Account, 0, nullptr, false, false));
  // The association that led to the unusable certificate is gone and the list was rewritten once,
  // so the next attempt does not run into it again.
  EXPECT_TRUE(Account.Associations.empty());
  EXPECT_EQ(Account.Rewrites, 1);
  EXPECT_EQ(Account.Rollbacks, 1);
  EXPECT_NE(confirmed.find(u" | View Certificate"), std::u16string::npos);
  // Compares pointers: the certificate shown must be the very object held by the account's
  // wrapper.
  EXPECT_EQ(shown, small);
  // TearDown does not reset this hook, and the lambda above refers to the local variable shown, so
  // it is replaced here.
  SmimeShowCertificate() = [](X509 *, HWND) {};
}

TEST_F(SmimeStore, KeyAgreementRecipientWithoutAMatchingOwnCertificateFailsBeforeEncrypting) {
  SharedCA().IssueDh("dh", "/CN=DH Recipient/emailAddress=dh@example.org", "05");
  ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
  Account.Wrappers.push_back(SharedCA().Wrapper("dh", false));
  // Checks the premise of the test: were this certificate usable by key transport, the failure
  // below would have another cause.
  ASSERT_TRUE(TX509RecipientCert(Account.Wrappers.back()->Cert()).MustUseKeyAgreement());
  MsgCryptoInterfaceClass() = &CountingMaker;
  gEncryptCalls = 0;
  std::string message = kMessage;
  message.replace(message.find("To: EC Recipient <ec@example.org>"), 33, "To: dh@example.org");
  TMemoryStream in(message), out;
  EXPECT_FALSE(Store.Encrypt(in, out, Account, 0, nullptr, false, false));
  // No call and an empty output together show that the refusal came before any encryption began.
  EXPECT_EQ(gEncryptCalls, 0);
  EXPECT_EQ(out.GetSize(), 0);
  // An encryption the same back end can do goes through the interface.
  TMemoryStream in2(kMessage), out2;
  EXPECT_TRUE(Store.Encrypt(in2, out2, Account, 0, nullptr, false, false));
  // Also proves that the counting maker is really in use; otherwise the zero above would mean
  // nothing.
  EXPECT_EQ(gEncryptCalls, 1);
}

TEST_F(SmimeStore, NoRecipientsAndUnknownAddressesAreReported) {
  // Has neither To nor Cc, so the recipient list is empty before any certificate is looked for.
  TMemoryStream in("From: rsa@example.org\r\nSubject: none\r\n\r\nbody\r\n"), out;
  EXPECT_FALSE(Store.Encrypt(in, out, Account, 0, nullptr, false, false));
  TMemoryStream in2("From: rsa@example.org\r\nTo: nobody@example.org\r\n\r\nbody\r\n");
  EXPECT_FALSE(Store.Encrypt(in2, out, Account, 0, nullptr, false, false));
  ASSERT_EQ(Boxes->Shown.size(), 2u);
  EXPECT_EQ(Boxes->Shown[0], u"The message to encrypt has no recipients");
  EXPECT_EQ(Boxes->Shown[1], u"Cannot find a certificate to encrypt a message to nobody@example.org");
}

TEST_F(SmimeStore, CompressionIsUsedOnlyWhenItMakesTheContentSmaller) {
  SmimeSettings().Compress = true;
  std::string large = kMessage;
  // The multiplication scatters the numbers so that the lines differ: i = 0 gives 0, and i = 1
  // gives 7919 % 1009 = 856, the two lines looked for below.
  for (int i = 0; i < 300; ++i) large += "Line " + std::to_string(i * 7919 % 1009) + " of a longer text.\r\n";
  std::string dump = CmsDump(DerOf(Encrypt(large)));
  // The content type stands outside the encrypted bytes, so the dump shows whether compression was
  // used without needing a key.
  EXPECT_NE(dump.find("id-smime-ct-compressedData"), std::string::npos) << dump.substr(0, 600);
  TFakeAccount recipient;
  recipient.Wrappers.push_back(SharedCA().Wrapper("ec"));
  TMemoryStream in(Encrypt(large)), out;
  std::u16string error;
  ASSERT_EQ(DecryptSmimeMessage(in, out, recipient, 0, error), mcrSuccess);
  // Decryption must also undo the compression, so the text is compared and not just the result
  // code.
  EXPECT_NE(out.DataString().find("Line 0 of a longer text.\r\nLine 856 of"), std::string::npos);
  // Highly repetitive content packs far beyond 32 times and still goes
  // compressed: the readers' bound is the largest message, not a ratio.
  const std::string repetitive = kMessage + std::string(100000, 'a') + "\r\n";
  dump = CmsDump(DerOf(Encrypt(repetitive)));
  EXPECT_NE(dump.find("compressedData"), std::string::npos);
  TMemoryStream in2(Encrypt(repetitive)), out2;
  ASSERT_EQ(DecryptSmimeMessage(in2, out2, recipient, 0, error), mcrSuccess);
  EXPECT_NE(out2.DataString().find(std::string(100000, 'a')), std::string::npos);
  // A short message does not get smaller: it goes as plain data.
  dump = CmsDump(DerOf(Encrypt()));
  EXPECT_EQ(dump.find("compressedData"), std::string::npos);
  EXPECT_NE(dump.find("contentType: pkcs7-data"), std::string::npos);
}

TEST_F(SmimeStore, DecryptingWithAProtectedKeyAsksForItsPassphrase) {
  TFakeAccount recipient;
  recipient.Wrappers.push_back(SharedCA().Wrapper("ec"));
  const std::string pass = "ec pass";
  EVP_PKEY *key = SharedCA().Key("ec");
  // Looks the key up by the address of the wrapper just added, so the wrapper has to be in the
  // list first.
  recipient.Protected[recipient.Wrappers.back().get()] =
      EncryptPrivateKeyPkcs8(key, reinterpret_cast<const std::uint8_t *>(pass.data()), pass.size());
  EVP_PKEY_free(key);
  // A wrong pass phrase comes first, so the test covers the second prompt as well as the
  // successful one.
  std::vector<std::string> answers = {"not it", pass};
  int asked = 0;
  SmimeEnterPassword() = [&](const std::u16string &, const std::u16string &, TSecretBytes &P, std::uint32_t, int,
                             const std::u16string &, HWND) {
    ++asked;
    // When the prepared answers are used up the prompt counts as cancelled, which also ends any
    // further asking.
    if (answers.empty()) return IDCANCEL;
    P.assign(answers.front().begin(), answers.front().end());
    answers.erase(answers.begin());
    return IDOK;
  };
  const std::string encrypted = Encrypt();
  TMemoryStream in(encrypted), out;
  std::u16string error;
  ASSERT_EQ(DecryptSmimeMessage(in, out, recipient, 0, error), mcrSuccess);
  // Two prompts: one for the wrong answer and one for the right one.
  EXPECT_EQ(asked, 2);
  EXPECT_NE(out.DataString().find("Hello from the back end."), std::string::npos);
  // Cancelling the prompt gives 13.
  TMemoryStream again(encrypted), out2;
  // The prompt appears again because the pass phrase from the first run was not kept, and with no
  // answers left it is cancelled. Nothing may have been written by then.
  EXPECT_EQ(DecryptSmimeMessage(again, out2, recipient, 0, error), mcrCancelled);
  EXPECT_EQ(out2.GetSize(), 0);
}

// Tests the splitting alone, without the fixture, and so needs neither certificates nor the
// openssl tool.
TEST(SmimeFraming, SplitKeepsContentFieldsFoldedAndLeavesBccOut) {
  // The input ends its lines with a bare LF, while the entity expected below has CRLF throughout,
  // the form that signing needs.
  TMemoryStream in("From: A <a@example.org>\nTo: b@example.org, C <C@Example.org>\nCc: b@example.org\n"
                   "Bcc: d@example.org\nContent-Type: text/plain;\n charset=utf-8\n\nline\n");
  TSmimeSplit split;
  ASSERT_TRUE(SplitSmimeMessage(in, split));
  EXPECT_EQ(split.Senders, std::vector<std::string>{"a@example.org"});
  EXPECT_EQ(split.Recipients, (std::vector<std::string>{"b@example.org", "c@example.org"}));
  EXPECT_EQ(split.Entity, "Content-Type: text/plain;\r\n charset=utf-8\r\n\r\nline\r\n");
  // The content fields belong to the entity; left in the outer header as well, they would clash
  // with the Content-Type of the S/MIME part.
  EXPECT_EQ(split.OuterHeader.find("Content-"), std::string::npos);
}
