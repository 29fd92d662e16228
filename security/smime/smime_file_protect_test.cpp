// Whole files under S/MIME: every file written is read by openssl cms, and
// the files openssl and this code write are opened again (a detached
// signature beside its file, signed data inside an envelope).

#include "security/smime/smime_file_protect.h"

#include <gtest/gtest.h>

#include "crypto/cms_test_support.h"
#include "crypto/smime_cert_services.h"
#include "foundation/message_boxes.h"
#include "security/smime/passphrase_cache.h"
#include "platform/utf.h"

using namespace cms_test;

namespace {

// An account held in memory. It hands out pointers to its own lists, so a test adds a certificate
// by pushing it onto Wrappers, and the account must outlive the code that uses those pointers.
class TFileAccount : public TSmimeAccount {
public:
  TCertWrapperList *CertWrappers(HWND) override { return &Wrappers; }
  TEmailCertAssociationList *EmailCertAssociations() override { return &Associations; }
  TCertWrapperList Wrappers;
  TEmailCertAssociationList Associations;
};

// Gives each test an account with the "rsa" certificate, the test CA as the one trusted root, a
// fixed verification clock and a fresh report.pdf. The roots and the clock are global hooks, which
// is why TearDown has to put them back.
class FileProtect : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
    Account.Wrappers.push_back(SharedCA().Wrapper("rsa"));
    const std::string ca = ReadFile(SharedCA().Path("ca.pem"));
    // The PEM text is captured by value, because the hook is called long after SetUp has returned.
    SmimeTrustedRoots() = [ca] { return std::vector<std::string>{ca}; };
    // Must be saved before the hook is replaced below, or TearDown would restore the test's own
    // clock.
    fSavedClock = SmimeVerifyClock();
    X509 *x = SharedCA().Cert("rsa");
    struct tm tm {};
    ASN1_TIME_to_tm(X509_get0_notBefore(x), &tm);
    // One day (86400 seconds) after the certificate's start, so the verification time does not
    // depend on when the tests run. timegm reads the broken-down time as UTC, which is what
    // certificate times use.
    const std::time_t inside = timegm(&tm) + 86400;
    // Freed only now, since the notBefore pointer read above belongs to the certificate.
    X509_free(x);
    SmimeVerifyClock() = [inside] { return inside; };
    WriteFile(Dir / "report.pdf", "%PDF-1.4 the report\n");
  }
  void TearDown() override {
    SmimeTrustedRoots() = nullptr;
    SmimeVerifyClock() = fSavedClock;
  }
  std::u16string P(const std::string &Name) { return Utf8ToUtf16(Dir / Name); }
  std::string Openssl(std::vector<std::string> Args, int &Rc) {
    Args.insert(Args.begin(), {"openssl", "cms"});
    return RunTool(Args, &Rc);
  }
  bool Protect(const std::string &Out, bool Sign, bool Encrypt, bool Include) {
    // The same address is signer and recipient, so the one key in the account can sign a file and
    // also open it again.
    return ProtectFile(P("report.pdf"), P(Out), Sign, Encrypt, Include, {"rsa@example.org"}, {"rsa@example.org"},
                       Account, 0);
  }
  TFileAccount Account;
  TSecureMailDecoderInt Decoder;
  TTempDir Dir{"fileprotect"};
  std::function<std::time_t()> fSavedClock;
};

TEST_F(FileProtect, EveryFileWrittenIsAcceptedByOpensslCms) {
  int rc = 0;
  ASSERT_TRUE(Protect("report.pdf.p7s", true, false, false));
  // The signature is detached, so openssl gets the signed bytes through -content. The report ends
  // in a bare LF, and -binary keeps openssl from translating line ends, which would change the
  // digest. With -purpose any, the certificate's intended use does not decide the outcome.
  std::string out = Openssl({"-verify", "-inform", "DER", "-in", Dir / "report.pdf.p7s", "-binary", "-content",
                             Dir / "report.pdf", "-CAfile", SharedCA().Path("ca.pem"), "-purpose", "any", "-out",
                             Dir / "v1.out"},
                            rc);
  EXPECT_EQ(rc, 0) << out;

  // With the source included no -content is needed, and the verified output must equal the report
  // byte for byte.
  ASSERT_TRUE(Protect("inside.p7s", true, false, true));
  out = Openssl({"-verify", "-inform", "DER", "-in", Dir / "inside.p7s", "-binary", "-CAfile",
                 SharedCA().Path("ca.pem"), "-purpose", "any", "-out", Dir / "v2.out"},
                rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(ReadFile(Dir / "v2.out"), "%PDF-1.4 the report\n");

  ASSERT_TRUE(Protect("report.pdf.p7m", false, true, false));
  out = Openssl({"-decrypt", "-inform", "DER", "-in", Dir / "report.pdf.p7m", "-recip", SharedCA().Path("rsa.pem"),
                 "-inkey", SharedCA().Path("rsa.key"), "-binary", "-out", Dir / "d.out"},
                rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(ReadFile(Dir / "d.out"), "%PDF-1.4 the report\n");

  // Decrypting yields the inner SignedData rather than the report, so only openssl's exit code is
  // checked here. The way back to the report is covered by the envelope test below.
  ASSERT_TRUE(Protect("both.p7m", true, true, false));
  out = Openssl({"-decrypt", "-inform", "DER", "-in", Dir / "both.p7m", "-recip", SharedCA().Path("rsa.pem"), "-inkey",
                 SharedCA().Path("rsa.key"), "-binary", "-out", Dir / "signed.der"},
                rc);
  EXPECT_EQ(rc, 0) << out;
}

TEST_F(FileProtect, ADetachedSignatureBesideItsFileVerifiesWithoutAsking) {
  ASSERT_TRUE(Protect("report.pdf.p7s", true, false, false));
  // Counts the calls to the content callback across both halves of the test.
  int asked = 0;
  // Removing ".p7s" gives report.pdf, which exists in the same folder, so the callback must not
  // run.
  TRecoveredFile r = RecoverProtectedFile(P("report.pdf.p7s"), ReadFile(Dir / "report.pdf.p7s"), Decoder, Account, 0,
                                          [&asked] {
                                            ++asked;
                                            return std::u16string();
                                          });
  EXPECT_EQ(asked, 0);
  ASSERT_EQ(r.Outcome, roVerified);
  auto *res = dynamic_cast<TPKCS7VerifyResultInt *>(r.Result.get());
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->FCode, pvrVerified) << Utf16ToUtf8(res->DisplayStringW());
  EXPECT_FALSE(r.CanSave) << "the content came from beside the signature";

  // Away from its file the content is asked; cancelling ends it.
  WriteFile(Dir / "elsewhere.p7s", ReadFile(Dir / "report.pdf.p7s"));
  // The stripped name "elsewhere" matches no file here, so the callback runs once; its empty
  // answer becomes roCancelled.
  r = RecoverProtectedFile(P("elsewhere.p7s"), ReadFile(Dir / "elsewhere.p7s"), Decoder, Account, 0, [&asked] {
    ++asked;
    return std::u16string();
  });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(r.Outcome, roCancelled);
}

TEST_F(FileProtect, AnEnvelopeHoldingSignedDataDecryptsVerifiesAndProposesTheName) {
  // IncludeSource is false, yet the content is recovered below, because signing followed by
  // encrypting always embeds it. That is also why a null AskContent is enough.
  ASSERT_TRUE(Protect("report.pdf.p7m", true, true, false));
  TRecoveredFile r =
      RecoverProtectedFile(P("report.pdf.p7m"), ReadFile(Dir / "report.pdf.p7m"), Decoder, Account, 0, nullptr);
  ASSERT_EQ(r.Outcome, roVerified);
  EXPECT_TRUE(r.CanSave);
  EXPECT_EQ(r.Content, "%PDF-1.4 the report\n");
  EXPECT_EQ(RecoveredContentName(P("report.pdf.p7m")), u"report.pdf");
  // A plain PDF is no PKCS #7 object, so the result keeps its default outcome.
  r = RecoverProtectedFile(P("report.pdf"), ReadFile(Dir / "report.pdf"), Decoder, Account, 0, nullptr);
  EXPECT_EQ(r.Outcome, roNotPkcs7);
}

}  // namespace

namespace {

// Checks one signed file by two rules: RecoverProtectedFile goes through VerifyFile, while
// VerifyPKCS7 applies the rule for mail. The "code" row tells them apart: a codeSigning
// certificate is accepted for a file and refused for mail. "server" and "encipher" are refused by
// both.
TEST_F(FileProtect, AFileSignerNeedsAKeyThatMaySignFilesNotOneForMail) {
  struct TCase {
    const char *Name, *Serial, *Ext;
    bool FileValid, MailValid;
  } cases[] = {
      {"mail", "21", "keyUsage=digitalSignature\nextendedKeyUsage=emailProtection\n", true, true},
      {"code", "22", "keyUsage=digitalSignature\nextendedKeyUsage=codeSigning\n", true, false},
      {"server", "23", "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n", false, false},
      {"encipher", "24", "keyUsage=keyEncipherment\n", false, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = std::string("file_") + c.Name;
    // All four certificates are issued for the same rsa key, so the usage extensions are what
    // makes the verdicts differ.
    SharedCA().Issue(name, SharedCA().Path("rsa.key"), "/CN=File Signer " + std::string(c.Name), c.Serial, c.Ext);
    ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
    int rc = 0;
    // openssl signs here instead of ProtectFile, so this code's own choice of a signer plays no
    // part. -nodetach keeps the content inside, and no callback is needed.
    const std::string log =
        Openssl({"-sign", "-binary", "-nodetach", "-outform", "DER", "-in", Dir / "report.pdf", "-signer",
                 SharedCA().Path(name + ".pem"), "-inkey", SharedCA().Path("rsa.key"), "-out", Dir / "signed.p7m"},
                rc);
    ASSERT_EQ(rc, 0) << log;
    TRecoveredFile r =
        RecoverProtectedFile(P("signed.p7m"), ReadFile(Dir / "signed.p7m"), Decoder, Account, 0, nullptr);
    ASSERT_EQ(r.Outcome, roVerified);
    auto *res = dynamic_cast<TPKCS7VerifyResultInt *>(r.Result.get());
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->FCode == pvrVerified, c.FileValid) << Utf16ToUtf8(res->DisplayStringW());
    // A refused signer also withholds the content, although the signature itself is intact.
    EXPECT_EQ(r.CanSave, c.FileValid);
    TMemoryStream sig(ReadFile(Dir / "signed.p7m"));
    auto mail = Decoder.VerifyPKCS7(nullptr, sig, 0, nullptr, nullptr);
    EXPECT_EQ(mail->FCode == pvrVerified, c.MailValid);
  }
}

}  // namespace

namespace {

// An account that keeps its key protected by a pass phrase, out of the wrapper.
class TProtectedKeyAccount : public TFileAccount {
public:
  // Returns the same encrypted key whichever certificate is asked about; kpaEncryptedPkcs8 tells
  // the caller which form the bytes have.
  bool ProtectedKey(const TCertWrapper &, TSecretBytes &Data, int &Algorithm) override {
    Data.assign(Protected.begin(), Protected.end());
    Algorithm = kpaEncryptedPkcs8;
    return true;
  }
  std::vector<std::uint8_t> Protected;
};

// The number of prompts is the measure throughout: two for the first file, none for the second,
// one cancelled for the third, and one more to decrypt, four in all.
TEST_F(FileProtect, AProtectedKeySignsAfterItsPassphraseAndCancellingWritesNothing) {
  const std::string pass = "file pass";
  TProtectedKeyAccount account;
  account.Wrappers.push_back(SharedCA().Wrapper("rsa", false));
  EVP_PKEY *key = SharedCA().Key("rsa");
  account.Protected = EncryptPrivateKeyPkcs8(key, reinterpret_cast<const std::uint8_t *>(pass.data()), pass.size());
  EVP_PKEY_free(key);
  // Cleared first, so that a pass phrase left by an earlier test cannot answer in place of the
  // prompt.
  ClearPassphraseCache();
  PassphraseSettings() = TPassphraseSettings{true, 5};
  std::vector<std::string> answers = {"wrong", pass};
  int asked = 0;
  const TEnterPasswordFunc saved = SmimeEnterPassword();
  // Replaces the password prompt. Each call takes the next entry from answers and reports IDOK;
  // once the list is empty it reports IDCANCEL, so an empty list stands for a user who gives up.
  SmimeEnterPassword() = [&](const std::u16string &, const std::u16string &, TSecretBytes &Passphrase, std::uint32_t,
                             int, const std::u16string &, HWND) {
    ++asked;
    if (answers.empty()) return IDCANCEL;
    Passphrase.assign(answers.front().begin(), answers.front().end());
    answers.erase(answers.begin());
    return IDOK;
  };
  auto protect = [&](const std::string &Out) {
    return ProtectFile(P("report.pdf"), P(Out), true, false, true, {"rsa@example.org"}, {}, account, 0);
  };
  ASSERT_TRUE(protect("first.p7m"));
  // "wrong" is refused and the prompt comes back for the right one, hence two calls.
  EXPECT_EQ(asked, 2);
  int rc = 0;
  const std::string log = Openssl({"-verify", "-inform", "DER", "-in", Dir / "first.p7m", "-binary", "-CAfile",
                                   SharedCA().Path("ca.pem"), "-purpose", "any", "-out", Dir / "first.out"},
                                  rc);
  EXPECT_EQ(rc, 0) << log;
  EXPECT_EQ(ReadFile(Dir / "first.out"), "%PDF-1.4 the report\n");
  // The cached pass phrase signs again without asking; without it a cancel stops.
  ASSERT_TRUE(protect("second.p7m"));
  EXPECT_EQ(asked, 2);
  // With the cache cleared and answers used up, the next signing must prompt and gets a cancel.
  ClearPassphraseCache();
  EXPECT_FALSE(protect("third.p7m"));
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(ReadFile(Dir / "third.p7m").empty());
  // The same key, still only protected, opens a file encrypted to it.
  ASSERT_TRUE(ProtectFile(P("report.pdf"), P("sealed.p7m"), false, true, false, {}, {"rsa@example.org"}, account, 0));
  // Encrypting needs no private key, so answers could stay empty until now. Opening the file takes
  // one prompt, which raises the count from 3 to 4.
  answers = {pass};
  TRecoveredFile r = RecoverProtectedFile(P("sealed.p7m"), ReadFile(Dir / "sealed.p7m"), Decoder, account, 0, nullptr);
  EXPECT_EQ(r.Outcome, roContent);
  EXPECT_EQ(r.Content, "%PDF-1.4 the report\n");
  EXPECT_EQ(asked, 4);
  // The hook is global and its lambda refers to local variables of this test, so it must not stay
  // installed after they are gone.
  SmimeEnterPassword() = saved;
  PassphraseSettings() = TPassphraseSettings();
  ClearPassphraseCache();
}

}  // namespace
