// S/MIME engine 1 over the system's certificates: the purpose check and its
// trust texts on certificates made with openssl, the search by address, and
// on a SoftHSM2 token the back end (choices remembered or not, checked
// before they are taken; output opened by openssl) and the decoder (an
// envelope of openssl opened with the token's key, signers counted).

#include <gtest/gtest.h>

#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>

#include "config/security_settings.h"
#include "config/settings_services.h"
#include "crypto/cms_test_support.h"
#include "crypto/token_test_support.h"
#include "msgformat/mime_coders.h"
#include "security/smime/smime_decoder_system.h"
#include "security/smime/smime_process.h"
#include "security/smime/smime_store_system.h"
#include "security/smime/smime_system_certs.h"

using cms_test::SharedCA;
using crypto_test::ReadFile;
using crypto_test::RunTool;
using crypto_test::WriteFile;

namespace {

// Certificates of the shared test CA with the extensions each case needs,
// all for the RSA key of the test data.
class TPurposeCerts {
public:
  // Every certificate goes through Make for the same RSA key, so they differ only in name,
  // extensions, serial number, lifetime and issuer. The order matters in one place: "inter" has to
  // be written before "below", which names inter.pem as its issuer.
  TPurposeCerts() {
    auto &ca = SharedCA();
    // No key usage and no extended key usage: the unrestricted baseline against which the
    // restricted certificates are compared.
    Make("plain", "/CN=Plain", "", "10", 3650, ca.Path("ca.pem"), ca.Path("ca.key"));
    Make("signonly", "/CN=Sign Only", "keyUsage=digitalSignature\n", "11", 3650, ca.Path("ca.pem"), ca.Path("ca.key"));
    Make("server", "/CN=Server", "extendedKeyUsage=serverAuth\n", "12", 3650, ca.Path("ca.pem"), ca.Path("ca.key"));
    Make("any", "/CN=Any", "keyUsage=digitalSignature\nextendedKeyUsage=anyExtendedKeyUsage\n", "13", 3650,
         ca.Path("ca.pem"), ca.Path("ca.key"));
    // Valid for a single day, so a test can step past its end by moving the clock instead of
    // waiting.
    Make("expired", "/CN=Short", "", "14", 1, ca.Path("ca.pem"), ca.Path("ca.key"));
    Make("inter", "/CN=Intermediate", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign\n", "15",
         3650, ca.Path("ca.pem"), ca.Path("ca.key"));
    // Issued by the intermediate and not by the CA. The issuer key is rsa.key because "inter",
    // like the rest, was made for that key. A chain from here needs inter.pem supplied by the
    // caller.
    Make("below", "/CN=Below", "", "16", 3650, Path("inter.pem"), std::string(PELLAM_TESTDATA_DIR) + "/cms/rsa.key");
    // The subject carries no e-mail name, so a search can find this one through the alternative
    // name alone; the capitals in the address are there to test that case is ignored.
    Make("ann", "/CN=Ann", "subjectAltName=email:Ann@Example.org\n", "17", 3650, ca.Path("ca.pem"), ca.Path("ca.key"));
    // The counterpart of "ann": no alternative name, so the address can come from the e-mail name
    // in the subject alone.
    Make("emailonly", "/CN=Bob/emailAddress=bob@example.org", "", "18", 3650, ca.Path("ca.pem"), ca.Path("ca.key"));
    // The key usage allows key encipherment and no signing, which suits encryption to this
    // address. The serial number 0x19 is relied on by the test of the stored byte order.
    Make("recip", "/CN=Recipient/emailAddress=rcpt@example.org",
         "keyUsage=keyEncipherment\nextendedKeyUsage=emailProtection\n", "19", 3650, ca.Path("ca.pem"),
         ca.Path("ca.key"));
    // A recipient whose certificate lists AES-256-GCM among its S/MIME capabilities.
    Make("gcmrecip", "/CN=GCM Recipient/emailAddress=gcm@example.org",
         "keyUsage=keyEncipherment\nextendedKeyUsage=emailProtection\n"
         "1.2.840.113549.1.9.15=DER:30:0D:30:0B:06:09:60:86:48:01:65:03:04:01:2E\n",
         "1A", 3650, ca.Path("ca.pem"), ca.Path("ca.key"));
  }
  // NAME.pem for the RSA key, issued by Issuer (its key IssuerKey) for Days,
  // with the extensions Ext and no others, in one run of openssl.
  void Make(const std::string &Name, const std::string &Subject, const std::string &Ext, const std::string &Serial,
            int Days, const std::string &Issuer, const std::string &IssuerKey) {
    const std::string key = std::string(PELLAM_TESTDATA_DIR) + "/cms/rsa.key";
    // The section [ext] comes last so that the lines of Ext fall into it. The x509_extensions line
    // that points to it is written only when there is something in it: "server" gives "[ext]"
    // followed by "extendedKeyUsage=serverAuth", while "plain" leaves the section empty and
    // unreferenced.
    WriteFile(Path(Name + ".cnf"), "[req]\ndistinguished_name=dn\n" +
                                       std::string(Ext.empty() ? "" : "x509_extensions=ext\n") + "[dn]\n[ext]\n" + Ext);
    // With -CA, openssl req issues a certificate directly instead of writing a request. The prefix
    // "0x" makes Serial hexadecimal: "10" becomes 16, so tests that revoke by number have to write
    // 0x10.
    Run({"openssl", "req", "-new", "-config", Path(Name + ".cnf"), "-key", key, "-subj", Subject, "-CA", Issuer,
         "-CAkey", IssuerKey, "-set_serial", "0x" + Serial, "-days", std::to_string(Days), "-out",
         Path(Name + ".pem")});
  }
  // Ok is sticky: one failing run keeps it false whatever follows, and the later runs still take
  // place. The fixtures assert Ok in SetUp and print Log, which holds the output of all runs so
  // far.
  void Run(const std::vector<std::string> &Args) {
    int rc = 0;
    Log += RunTool(Args, &rc);
    Ok = Ok && rc == 0;
  }
  std::string Path(const std::string &Name) const { return Dir / Name; }
  // Gives a new certificate that the caller has to free or hand to an owner; null when the file is
  // missing or holds no PEM certificate. BIO_free accepts the null BIO of a failed open.
  X509 *Cert(const std::string &Name) const {
    BIO *b = BIO_new_file(Path(Name + ".pem").c_str(), "r");
    X509 *x = b ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(b);
    return x;
  }
  // These members are initialised before the constructor's body runs, although they stand below
  // it, so Make can already write into Dir and update Log and Ok.
  TTempDir Dir{"purposes"};
  std::string Log;
  bool Ok = true;
};

// Made on the first call and kept for the rest of the process, so the runs of openssl happen once
// for all tests. Tests share the files and must leave them unchanged.
TPurposeCerts &Certs() {
  static TPurposeCerts c;
  return c;
}

// The start of validity as seconds since the epoch. The certificate's time is UTC, hence timegm;
// mktime would read the fields as local time and shift the test clock by the zone's offset.
std::time_t NotBefore(X509 *X) {
  struct tm tm {};
  ASN1_TIME_to_tm(X509_get0_notBefore(X), &tm);
  return timegm(&tm);
}

// A CRL of the test CA that revokes the serial numbers given.
X509_CRL *MakeCrl(const std::vector<long> &Revoked, std::time_t At) {
  // Cert and Key both give objects this function has to free; it does so after signing, when the
  // CRL no longer needs the issuer name or the key. The finished CRL belongs to the caller.
  X509 *ca = SharedCA().Cert("ca");
  EVP_PKEY *key = SharedCA().Key("ca");
  X509_CRL *crl = X509_CRL_new();
  // The encoded version is one less than the version meant: 1 stands for a v2 CRL.
  X509_CRL_set_version(crl, 1);
  X509_CRL_set_issuer_name(crl, X509_get_subject_name(ca));
  // The list is current from an hour before At to 30 days after it, so a check at time At lies
  // inside. With the fixture's clock, an hour after the start of "plain", the issue time is
  // exactly that start.
  ASN1_TIME *t = ASN1_TIME_set(nullptr, At - 3600);
  ASN1_TIME *next = ASN1_TIME_set(nullptr, At + 86400 * 30);
  X509_CRL_set1_lastUpdate(crl, t);
  X509_CRL_set1_nextUpdate(crl, next);
  // Ownership differs by call: the serial number and the date are copied into the entry, so s is
  // freed in each round and t after the loop, whereas add0 takes the entry itself, so r must not
  // be freed here.
  for (long serial : Revoked) {
    X509_REVOKED *r = X509_REVOKED_new();
    ASN1_INTEGER *s = ASN1_INTEGER_new();
    ASN1_INTEGER_set(s, serial);
    X509_REVOKED_set_serialNumber(r, s);
    X509_REVOKED_set_revocationDate(r, t);
    X509_CRL_add0_revoked(crl, r);
    ASN1_INTEGER_free(s);
  }
  // Sorting reorders the entries by serial number, and these are part of the signed bytes. It
  // therefore has to come before the signature, which in turn has to follow every other change to
  // the list.
  X509_CRL_sort(crl);
  X509_CRL_sign(crl, key, EVP_sha256());
  ASN1_TIME_free(t);
  ASN1_TIME_free(next);
  EVP_PKEY_free(key);
  X509_free(ca);
  return crl;
}

// Fixture for the checks that need no token. It fixes the verification time and trusts the test CA
// through Extras, so neither the wall clock nor the machine's trust store decides a result. Tests
// vary the clock or the contents of Extras and then call Check.
class SystemCerts : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
    ASSERT_TRUE(Certs().Ok) << Certs().Log;
    fSavedClock = SmimeVerifyClock();
    X509 *plain = Certs().Cert("plain");
    // An hour into the validity of "plain". The others are made right after it and start slightly
    // later; the hour covers that gap and still lies within the one day of "expired".
    const std::time_t inside = NotBefore(plain) + 3600;
    X509_free(plain);
    // Captured by value, because the clock function is called long after this local variable is
    // gone.
    SmimeVerifyClock() = [inside] { return inside; };
    Root = SharedCA().Cert("ca");
    // A list of roots that is not empty replaces the system's roots. Extras holds the bare
    // pointer, so Root has to live until the last check and is freed in TearDown.
    Extras.Roots = {Root};
  }
  void TearDown() override {
    // The clock is shared by the whole process; left in place, this test's fixed time would carry
    // over into later tests.
    SmimeVerifyClock() = fSavedClock;
    X509_free(Root);
  }
  // Loads the certificate, checks it against Extras and frees it again. The trust bits go through
  // a local variable, so Trust may be null, and a variable reused over several calls is
  // overwritten each time. The verifier's own error code is dropped.
  int Check(const std::string &Name, TCertificatePurpose Purpose, std::uint32_t *Trust = nullptr) {
    X509 *x = Certs().Cert(Name);
    std::uint32_t trust = 0;
    int policy = 0;
    const int r = VerifyCertForPurpose(x, trust, policy, &Extras, nullptr, Purpose, nullptr);
    X509_free(x);
    if (Trust) *Trust = trust;
    return r;
  }
  std::function<std::time_t()> fSavedClock;
  X509 *Root = nullptr;
  TCertCheckExtras Extras;
};

// Runs a table of certificate and purpose. An absent extension restricts nothing, so "plain"
// passes throughout. "signonly" fails for encryption through its key usage, and "server" fails for
// both mail purposes through its extended key usage, although its chain is good.
TEST_F(SystemCerts, KeyUsageAndExtendedKeyUsageDecideThePurposes) {
  struct TCase {
    const char *Cert;
    TCertificatePurpose Purpose;
    int Result;
  } cases[] = {
      {"plain", cpVerifyMailMessage, vcpValid},     {"plain", cpEncryptMailMessage, vcpValid},
      {"plain", cpServerTLS, vcpValid},             {"plain", cpViewCertificate, vcpValid},
      {"signonly", cpVerifyMailMessage, vcpValid},  {"signonly", cpEncryptMailMessage, vcpWrongPurpose},
      {"server", cpVerifyMailMessage, vcpWrongPurpose}, {"server", cpEncryptMailMessage, vcpWrongPurpose},
      {"server", cpServerTLS, vcpValid},            {"any", cpVerifyMailMessage, vcpValid},
      // A server key that only signs serves: it signs its key exchange.
      {"any", cpServerTLS, vcpValid},               {"signonly", cpServerTLS, vcpValid},
      {"any", cpViewCertificate, vcpValid},
  };
  for (const auto &c : cases) {
    // Names the failing row by certificate and enumerator value: "signonly 1" is the encryption
    // case, as cpEncryptMailMessage is the second enumerator and counts from 0.
    SCOPED_TRACE(std::string(c.Cert) + " " + std::to_string(c.Purpose));
    EXPECT_EQ(Check(c.Cert, c.Purpose), c.Result);
  }
}

TEST_F(SystemCerts, ChainFaultsGiveTheirTrustBitsAndTexts) {
  std::uint32_t trust = 0;
  // No intermediate at hand.
  EXPECT_EQ(Check("below", cpVerifyMailMessage, &trust), vcpTrustError);
  // Compared as a whole and not masked: the missing issuer must set 0x10000 and no second bit, or
  // the text below would gain another sentence.
  EXPECT_EQ(trust, tsPartialChain);
  EXPECT_EQ(TrustStatusText(trust, u"\r\n"), u"The certificate chain is not complete.");
  // With it the chain is whole.
  X509 *inter = Certs().Cert("inter");
  // The intermediate is offered as untrusted help; the chain still has to end at Root. Extras
  // keeps a bare pointer, so the list is cleared before the certificate is freed and later checks
  // cannot reach it.
  Extras.Certs = {inter};
  EXPECT_EQ(Check("below", cpVerifyMailMessage), vcpValid);
  Extras.Certs.clear();
  X509_free(inter);
  // A day's certificate two days on.
  X509 *shortLived = Certs().Cert("expired");
  // The certificate ends 86400 seconds after its start and the clock is put at 172800, a full day
  // past the end.
  const std::time_t later = NotBefore(shortLived) + 2 * 86400;
  X509_free(shortLived);
  SmimeVerifyClock() = [later] { return later; };
  EXPECT_EQ(Check("expired", cpVerifyMailMessage, &trust), vcpTrustError);
  // With one bit set there is nothing to join, so the separator must not show up in the text.
  EXPECT_EQ(TrustStatusText(trust, u"|"),
            u"This certificate or one of the certificates in the certificate chain is not time valid.");
}

TEST_F(SystemCerts, APresentCrlRevokesAndWithoutOneTheCheckIsRepeatedWithoutRevocation) {
  const std::time_t now = SmimeVerifyClock()();
  // 0x10 is the serial number of "plain", which Make wrote in hexadecimal; a decimal 10 would
  // revoke nothing here. The list is dated by the test clock, so it is current when the check
  // runs.
  X509_CRL *revoking = MakeCrl({0x10}, now);
  Extras.Crls = {revoking};
  std::uint32_t trust = 0;
  EXPECT_EQ(Check("plain", cpVerifyMailMessage, &trust), vcpTrustError);
  // Exactly the revocation bit: a CRL was at hand for this issuer, so the status is known and
  // tsRevocationUnknown must stay clear.
  EXPECT_EQ(trust, tsRevoked);
  EXPECT_NE(TrustStatusText(trust, u"").find(u"has been revoked"), std::u16string::npos);
  // The same CRL leaves the others alone.
  EXPECT_EQ(Check("signonly", cpVerifyMailMessage), vcpValid);
  // Extras still points to the freed list at this moment. No check may run before the clear that
  // follows.
  X509_CRL_free(revoking);
  // No CRL at all: the revocation status is unknown, checked again without it.
  Extras.Crls.clear();
  EXPECT_EQ(Check("plain", cpVerifyMailMessage), vcpValid);
}

TEST_F(SystemCerts, ARevokedIntermediateIsNotForgottenWhenTheLeafsStatusIsUnknown) {
  // The chain is "below", "inter", CA. This CRL comes from the CA and lists 0x15, which is
  // "inter". Nothing covers "below", whose issuer is "inter", so the leaf's status is unknown
  // while its issuer is known to be revoked. The repeated check without revocation must not turn
  // that into a valid result.
  X509_CRL *revoking = MakeCrl({0x15}, SmimeVerifyClock()());
  X509 *inter = Certs().Cert("inter");
  Extras.Crls = {revoking};
  Extras.Certs = {inter};
  std::uint32_t trust = 0;
  EXPECT_EQ(Check("below", cpVerifyMailMessage, &trust), vcpTrustError);
  // Masked, unlike in the test before, because the unknown status of the leaf may leave its own
  // bit beside the revocation.
  EXPECT_TRUE(trust & tsRevoked) << trust;
  X509_free(inter);
  X509_CRL_free(revoking);
}

TEST_F(SystemCerts, TrustTextsFollowTheBitsFromTheLowestUp) {
  // The bits are written in reverse on purpose: 0x20 | 0x1 must still give the text of 0x1 first,
  // then the separator, then that of 0x20.
  EXPECT_EQ(TrustStatusText(0x20 | 0x1, u" / "),
            u"This certificate or one of the certificates in the certificate chain is not time valid. / The "
            u"certificate or certificate chain is based on an untrusted root.");
  EXPECT_EQ(TrustStatusText(0x4000000, u" "), u"");  // a bit without a text
  // The verifier has many error codes for few trust bits. These samples check one code each for
  // basic constraints, name constraints, unknown revocation and a bad signature.
  EXPECT_EQ(TrustBitsOfVerifyError(X509_V_ERR_PATH_LENGTH_EXCEEDED), 0x400u);
  EXPECT_EQ(TrustBitsOfVerifyError(X509_V_ERR_EXCLUDED_VIOLATION), 0x800u);
  EXPECT_EQ(TrustBitsOfVerifyError(X509_V_ERR_UNABLE_TO_GET_CRL), 0x40u);
  EXPECT_EQ(TrustBitsOfVerifyError(X509_V_ERR_CERT_SIGNATURE_FAILURE), 0x8u);
}

TEST_F(SystemCerts, FindCertByEmailComparesAlternativeNamesAndEmailNamesWithoutCase) {
  std::vector<TSystemCert> certs(3);
  // Cert owns what it is given, so the certificates loaded here are freed with the vector. The
  // positions matter: the searches below return indexes into it.
  certs[0].Cert.reset(Certs().Cert("plain"));
  certs[1].Cert.reset(Certs().Cert("ann"));
  certs[2].Cert.reset(Certs().Cert("emailonly"));
  EXPECT_EQ(FindCertByEmail(certs, "ann@example.org"), 1);
  // The single match lies at index 1, so a search from index 2 finds nothing. A caller walks
  // through several matches by passing the last index plus 1.
  EXPECT_EQ(FindCertByEmail(certs, "ann@example.org", 2), -1);
  EXPECT_EQ(FindCertByEmail(certs, "BOB@example.org"), 2);
  // "plain" has neither kind of address; its common name must not be taken for one.
  EXPECT_EQ(FindCertByEmail(certs, "plain@example.org"), -1);
}

TEST(SystemAlgorithms, AlgorithmIdsMapToOpenSslWithAes256AndSha256ByDefault) {
  std::string micalg;
  // Ciphers are compared by their OpenSSL identifier and not by pointer, so the test does not
  // depend on which object the map returns.
  EXPECT_EQ(EVP_CIPHER_get_nid(CipherOfAlgId(0x6603)), NID_des_ede3_cbc);
  EXPECT_EQ(EVP_CIPHER_get_nid(CipherOfAlgId(0x660E)), NID_aes_128_cbc);
  EXPECT_EQ(EVP_CIPHER_get_nid(CipherOfAlgId(0x6610)), NID_aes_256_cbc);
  EXPECT_EQ(EVP_CIPHER_get_nid(CipherOfAlgId(-1)), NID_aes_256_cbc);
  EXPECT_EQ(EVP_CIPHER_get_nid(CipherOfAlgId(0)), NID_aes_256_cbc);
  EXPECT_EQ(EVP_MD_get_type(DigestOfAlgId(0x8004, micalg)), NID_sha1);
  EXPECT_EQ(micalg, "sha-1");
  EXPECT_EQ(EVP_MD_get_type(DigestOfAlgId(0x800E, micalg)), NID_sha512);
  // micalg still holds the name from the SHA-512 call, so the comparison after this one shows that
  // the default sets the name as well as the digest.
  EXPECT_EQ(EVP_MD_get_type(DigestOfAlgId(-1, micalg)), NID_sha256);
  EXPECT_EQ(micalg, "sha-256");
}

// ---- on a SoftHSM2 token ---------------------------------------------------------

const std::string kMessage =
    "From: RSA Recipient <rsa@example.org>\r\n"
    "To: EC Recipient <ec@example.org>\r\n"
    "Subject: System engine\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=\"utf-8\"\r\n"
    "\r\n"
    "Hello from the token.\r\n";

// An account kept in memory. The engine gets pointers to these members and changes them in place,
// so a test can plant choices beforehand and read afterwards what was remembered or deleted.
class TChoiceAccount : public TSmimeAccount {
public:
  TCertWrapperList *CertWrappers(HWND) override { return &Wrappers; }
  TEmailCertAssociationList *EmailCertAssociations() override { return &Associations; }
  TSCEmailCrAPIList *SCEmailsCrAPI() override { return &Choices; }
  void SCEmailsCrAPIChanged() override { ++Changes; }
  TCertWrapperList Wrappers;
  TEmailCertAssociationList Associations;
  TSCEmailCrAPIList Choices;
  // Goes up by one with each notice that the choices changed, so a test can tell a list that was
  // altered from one altered and also announced.
  int Changes = 0;
};

// Fixture that runs the engine against a SoftHSM2 token. SetUp fills the token, points OpenSSL at
// the test CA and replaces the certificate dialog by a scripted one; the tests then send mail
// through Process and let the openssl program judge the output.
class SystemEngineToken : public token_test::TSoftHsmFixture {
protected:
  void SetUp() override {
    TSoftHsmFixture::SetUp();
    // A skip in the base class ends only the base's SetUp. Without this return the code below
    // would go on with a token that was never set up.
    if (IsSkipped()) return;
    ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
    ASSERT_TRUE(Certs().Ok) << Certs().Log;
    InitToken();
    auto &ca = SharedCA();
    // The signing certificate with its key (id 01) and the recipient's certificate alone (id 02).
    int rc = 0;
    WriteDer(ca.Cert("rsa"), Dir + "/rsa.der");
    WriteDer(ca.Cert("ec"), Dir + "/ec.der");
    WriteDer(Certs().Cert("recip"), Dir + "/recip.der");
    EVP_PKEY *key = ca.Key("rsa");
    unsigned char *keyDer = nullptr;
    // Given a null pointer, i2d_PrivateKey allocates the buffer itself, so it has to be released
    // with OPENSSL_free.
    const int keyLength = i2d_PrivateKey(key, &keyDer);
    WriteFile(Dir + "/rsa.key.der", std::string(reinterpret_cast<char *>(keyDer), static_cast<std::size_t>(keyLength)));
    OPENSSL_free(keyDer);
    EVP_PKEY_free(key);
    // The shared id 01 is what ties the first certificate to its private key and puts it into
    // "MY". The certificates under 02 and 03 have no key with their id and so count to
    // "AddressBook".
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--write-object", Dir + "/rsa.der", "--type", "cert", "--id", "01", "--label", "sig"},
          std::vector<std::string>{"--login", "--pin", "1234", "--write-object", Dir + "/rsa.key.der", "--type",
                                   "privkey", "--id", "01", "--label", "sig"},
          std::vector<std::string>{"--write-object", Dir + "/ec.der", "--type", "cert", "--id", "02", "--label",
                                   "ec"},
          std::vector<std::string>{"--write-object", Dir + "/recip.der", "--type", "cert", "--id", "03", "--label",
                                   "recip"}}) {
      std::vector<std::string> withLogin = args;
      // The private key's arguments already contain the logon, so it is put in front of the others
      // only. The first entry becomes "--login --pin 1234 --write-object" and so on.
      if (args.front() != "--login") withLogin.insert(withLogin.begin(), {"--login", "--pin", "1234"});
      const std::string out = Pkcs11Tool(withLogin, &rc);
      ASSERT_EQ(rc, 0) << out;
    }
    // The test CA is the system's only root; nothing else is looked at.
    std::filesystem::create_directory(Dir + "/certs");
    ::setenv("SSL_CERT_FILE", ca.Path("ca.pem").c_str(), 1);
    ::setenv("SSL_CERT_DIR", (Dir + "/certs").c_str(), 1);
    // Saved only after the steps that can end SetUp early. An empty fSavedClock therefore tells
    // TearDown that the clock was never replaced.
    fSavedClock = SmimeVerifyClock();
    X509 *rsa = ca.Cert("rsa");
    const std::time_t inside = NotBefore(rsa) + 3600;
    X509_free(rsa);
    SmimeVerifyClock() = [inside] { return inside; };
    // The reset has to come first, or it would undo the choice of engine made on the next line.
    ResetSecuritySettings();
    SMIMESettings().Engine = 1;
    // Stands in for the user: it records the question and the number of certificates offered, then
    // gives the next answer from Answers, or index 0, the first certificate, when none is queued.
    // An answer of -1 acts as Cancel.
    SelectCertificateDialog() = [this](const TCertStore &Store, HWND, const std::u16string &Title,
                                       const std::u16string &Text) {
      Asked.push_back(Utf16ToUtf8(Title + u": " + Text));
      Offered = Store.Count();
      if (Answers.empty()) return 0;
      const int a = Answers.front();
      Answers.erase(Answers.begin());
      return a;
    };
  }
  void TearDown() override {
    // The dialog function captured this fixture, so it is removed before the object goes away.
    SelectCertificateDialog() = nullptr;
    if (fSavedClock) SmimeVerifyClock() = fSavedClock;
    ResetSecuritySettings();
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
    TSoftHsmFixture::TearDown();
  }
  // Writes the certificate as DER and frees it.
  static void WriteDer(X509 *X, const std::string &File) {
    unsigned char *der = nullptr;
    const int n = i2d_X509(X, &der);
    // i2d_X509 reports failure with a negative number; cast to a size as it is, that would become
    // a huge length. Such a failure gives an empty file instead.
    WriteFile(File, std::string(reinterpret_cast<char *>(der), static_cast<std::size_t>(n > 0 ? n : 0)));
    OPENSSL_free(der);
    X509_free(X);
  }
  // Runs one message through the engine. The tests use Mode 1 to encrypt, 2 to sign and 3 for
  // both. Out is filled on failure too, and Account is the same for every call in a test, so a
  // choice remembered by one call is there for the next.
  bool Process(int Mode, std::string &Out, const std::string &Message = kMessage) {
    TMemoryStream in(Message), out;
    const bool ok = SmimeProcessStream(in, out, Mode, false, 0, Account);
    Out = out.DataString();
    return ok;
  }
  // Adds the input and output files to Args, so callers leave out -in and -out. The old output is
  // removed first: a run that writes nothing then returns an empty string and not the result of
  // the previous run. Log holds the output of the latest run alone.
  std::string OpenSsl(std::vector<std::string> Args, const std::string &Input, int &Rc) {
    WriteFile(Dir + "/in.eml", Input);
    Args.insert(Args.end(), {"-in", Dir + "/in.eml", "-out", Dir + "/out.eml"});
    std::filesystem::remove(Dir + "/out.eml");
    Log = RunTool(Args, &Rc);
    return std::filesystem::exists(Dir + "/out.eml") ? ReadFile(Dir + "/out.eml") : std::string();
  }

  TChoiceAccount Account;
  // One entry for each dialog opened, as "title: text"; its size tells how often the user was
  // asked.
  std::vector<std::string> Asked;
  // The scripted replies, used up from the front.
  std::vector<int> Answers;
  // The number of certificates in the most recent dialog.
  std::size_t Offered = 0;
  std::string Log;
  std::function<std::time_t()> fSavedClock;
};

TEST_F(SystemEngineToken, RememberedChoiceIsAskedOnceAndTheSignatureVerifiesWithOpenssl) {
  std::string signedMessage;
  ASSERT_TRUE(Process(2, signedMessage)) << Boxes->All();
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0], "Select Certificate: Select a certificate you wish to use to sign messages from rsa@example.org");
  // The token holds three certificates here, but a signer needs the private key, which leaves the
  // one with id 01.
  EXPECT_EQ(Offered, 1u);  // only the certificate whose key is on the token
  ASSERT_EQ(Account.Choices.size(), 1u);
  EXPECT_TRUE(Account.Choices[0]->Sign);
  // The bare address is stored, without the display name that the From header has in front of it.
  EXPECT_EQ(Account.Choices[0]->EMail, u"rsa@example.org");
  // The same call again has to find the stored choice: Asked keeps its size of 1.
  ASSERT_TRUE(Process(2, signedMessage));
  EXPECT_EQ(Asked.size(), 1u);
  EXPECT_NE(signedMessage.find("multipart/signed"), std::string::npos);
  EXPECT_NE(signedMessage.find("micalg=sha-256"), std::string::npos);
  int rc = 0;
  // openssl would otherwise check the chain at the current time, so -attime gives it the clock
  // that the engine used.
  const std::string content =
      OpenSsl({"openssl", "smime", "-verify", "-CAfile", SharedCA().Path("ca.pem"), "-attime",
               std::to_string(SmimeVerifyClock()())},
              signedMessage, rc);
  EXPECT_EQ(rc, 0) << Log;
  EXPECT_NE(content.find("Hello from the token."), std::string::npos);
}

TEST_F(SystemEngineToken, AStoredChoiceNamesItsSerialNumberLeastSignificantByteFirst) {
  // The recipient's certificate has the serial number 0x19; a stored choice
  // of two bytes shows the order.
  X509 *recip = Certs().Cert("recip");
  RememberAssociation(recip, u"rcpt@example.org", Account, false);
  ASSERT_EQ(Account.Choices.size(), 1u);
  EXPECT_EQ(Account.Choices[0]->SerialData, "\x19");
  // One byte reads the same in both directions and proves nothing, so a second one is planted.
  // Stored as 19 04, it must come back as 04 19, the order of the INTEGER contents that the stores
  // are searched by.
  Account.Choices[0]->SerialData = "\x19\x04";
  std::string issuer, serial;
  ASSERT_TRUE(FindAssociation(u"rcpt@example.org", Account, false, issuer, serial));
  EXPECT_EQ(serial, "\x04\x19");
  EXPECT_EQ(issuer, CertIssuerDer(recip));
  X509_free(recip);
}

TEST_F(SystemEngineToken, ChoicesNotRememberedAreDeletedAndAskedEveryTime) {
  // With this setting off a signing choice must not survive. Two choices are planted: one for
  // signing, whose issuer and serial number match nothing, and one for encryption, which the
  // clean-up has to leave alone.
  SMIMESettings().CrAPIDefSign = false;
  auto stale = std::make_unique<TSCEmailCrAPI>();
  stale->Sign = true;
  stale->EMail = u"rsa@example.org";
  stale->IssuerData = "x";
  stale->SerialData = "y";
  Account.Choices.push_back(std::move(stale));
  auto encryption = std::make_unique<TSCEmailCrAPI>();
  encryption->EMail = u"ec@example.org";
  Account.Choices.push_back(std::move(encryption));
  std::string out;
  ASSERT_TRUE(Process(2, out)) << Boxes->All();
  ASSERT_EQ(Account.Choices.size(), 1u);  // the encryption choice stays
  EXPECT_FALSE(Account.Choices[0]->Sign);
  ASSERT_TRUE(Process(2, out));
  // Asked in both runs, and with another text than when the choice is remembered: it speaks of
  // "the message" and not of "messages".
  ASSERT_EQ(Asked.size(), 2u);
  EXPECT_EQ(Asked[1], "Select Certificate: Select a certificate to sign the message from rsa@example.org");
}

TEST_F(SystemEngineToken, AChoiceWhoseCertificateLeftTheTokenIsForgottenAndAskedAgain) {
  auto gone = std::make_unique<TSCEmailCrAPI>();
  gone->Sign = true;
  gone->EMail = u"rsa@example.org";
  X509 *ca = SharedCA().Cert("ca");
  // The issuer is a real name, that of the test CA, but no certificate on the token has this
  // serial number. The stored entry is well formed and still leads nowhere.
  gone->IssuerData = CertIssuerDer(ca);
  gone->SerialData = "\x7f\x01";
  X509_free(ca);
  Account.Choices.push_back(std::move(gone));
  std::string out;
  ASSERT_TRUE(Process(2, out)) << Boxes->All();
  EXPECT_EQ(Asked.size(), 1u);
  ASSERT_EQ(Account.Choices.size(), 1u);
  EXPECT_EQ(Account.Choices[0]->SerialData, "\x01");  // the signing certificate's
  // Dropping the old entry and storing the new one both change the list, so at least two notices
  // are due.
  EXPECT_GE(Account.Changes, 2);
}

TEST_F(SystemEngineToken, AChosenCertificateThatFailsKeepsTheDialogAndCancelFailsTheSigning) {
  // Another root than the signer's: its chain cannot be completed.
  ::setenv("SSL_CERT_FILE", Certs().Path("plain.pem").c_str(), 1);
  // First the single certificate offered, which fails its check, then Cancel. The second entry in
  // Asked shows that the dialog came back after the failure instead of ending the signing at once.
  Answers = {0, -1};
  std::string out;
  EXPECT_FALSE(Process(2, out));
  EXPECT_EQ(Asked.size(), 2u);
  EXPECT_TRUE(Boxes->Saw("The certificate is invalid. Please use another certificate.\r\n"
                         "The certificate chain is not complete."))
      << Boxes->All();
  // A certificate is checked before it is remembered, so the rejected one must leave no entry.
  EXPECT_TRUE(Account.Choices.empty());
}

TEST_F(SystemEngineToken, EncryptedForTheRecipientDecryptsWithOpenssl) {
  const std::string toRecipient = "From: rsa@example.org\r\nTo: Recipient <rcpt@example.org>\r\nSubject: For you\r\n"
                                  "Content-Type: text/plain\r\n\r\nHello from the token.\r\n";
  std::string encrypted;
  ASSERT_TRUE(Process(1, encrypted, toRecipient)) << Boxes->All();
  EXPECT_NE(encrypted.find("application/pkcs7-mime"), std::string::npos);
  // The text of the message must not appear readable in the output.
  EXPECT_EQ(encrypted.find("Hello"), std::string::npos);
  ASSERT_EQ(Account.Choices.size(), 1u);
  EXPECT_FALSE(Account.Choices[0]->Sign);
  int rc = 0;
  // The private key comes from the test data, because "recip", like all certificates of that set,
  // was made for it.
  const std::string plain = OpenSsl({"openssl", "smime", "-decrypt", "-recip", Certs().Path("recip.pem"), "-inkey",
                                     std::string(PELLAM_TESTDATA_DIR) + "/cms/rsa.key"},
                                    encrypted, rc);
  EXPECT_EQ(rc, 0) << Log;
  EXPECT_NE(plain.find("Hello from the token."), std::string::npos);
}

TEST_F(SystemEngineToken, ARecipientThatReadsAesGcmGetsAuthEnvelopedDataThatOpensslOpens) {
  // SetUp does not put this certificate on the token, so it is added here under an id of its own,
  // 04, without a key.
  WriteDer(Certs().Cert("gcmrecip"), Dir + "/gcmrecip.der");
  int rc = 0;
  const std::string put = Pkcs11Tool({"--login", "--pin", "1234", "--write-object", Dir + "/gcmrecip.der", "--type",
                                      "cert", "--id", "04", "--label", "gcm"},
                                     &rc);
  ASSERT_EQ(rc, 0) << put;
  struct TCase {
    const char *To;
    const char *Cert;
    bool Gcm;
  } cases[] = {{"GCM <gcm@example.org>", "gcmrecip", true}, {"Recipient <rcpt@example.org>", "recip", false}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.To);
    const std::string message = std::string("From: rsa@example.org\r\nTo: ") + c.To +
                                "\r\nSubject: For you\r\nContent-Type: text/plain\r\n\r\nHello from the token.\r\n";
    std::string encrypted;
    ASSERT_TRUE(Process(1, encrypted, message)) << Boxes->All();
    const std::string dump = OpenSsl({"openssl", "cms", "-cmsout", "-print"}, encrypted, rc);
    EXPECT_EQ(rc, 0) << Log;
    // Compared with the expected flag in both directions: the first recipient must get
    // AuthEnvelopedData, and the second, whose certificate lists no such capability, must not.
    EXPECT_EQ(dump.find("authEnvelopedData") != std::string::npos, c.Gcm) << dump;
    EXPECT_EQ(dump.find("aes-256-gcm") != std::string::npos, c.Gcm);
    // Uses openssl cms and not openssl smime, as the latter does not read AuthEnvelopedData.
    const std::string plain = OpenSsl({"openssl", "cms", "-decrypt", "-recip", Certs().Path(std::string(c.Cert) + ".pem"),
                                       "-inkey", std::string(PELLAM_TESTDATA_DIR) + "/cms/rsa.key"},
                                      encrypted, rc);
    EXPECT_EQ(rc, 0) << Log;
    EXPECT_NE(plain.find("Hello from the token."), std::string::npos);
  }
}

TEST_F(SystemEngineToken, SignedAndEncryptedVerifiesAndDecryptsWithOpensslCms) {
  std::string message;
  ASSERT_TRUE(Process(3, message)) << Boxes->All();
  int rc = 0;
  const std::string attime = std::to_string(SmimeVerifyClock()());
  const std::string ca = SharedCA().Path("ca.pem");
  // The message is wrapped three times: signed, encrypted, then signed again. It is opened from
  // the outside in, and each step reads what the one before it wrote, so a failure ends the test
  // at once.
  const std::string outer = OpenSsl({"openssl", "cms", "-verify", "-CAfile", ca, "-attime", attime}, message, rc);
  ASSERT_EQ(rc, 0) << Log;
  const std::string inner = OpenSsl(
      {"openssl", "cms", "-decrypt", "-recip", SharedCA().Path("ec.pem"), "-inkey", SharedCA().Path("ec.key")}, outer,
      rc);
  ASSERT_EQ(rc, 0) << Log;
  const std::string content = OpenSsl({"openssl", "cms", "-verify", "-CAfile", ca, "-attime", attime}, inner, rc);
  EXPECT_EQ(rc, 0) << Log;
  EXPECT_NE(content.find("Hello from the token."), std::string::npos);
}

TEST_F(SystemEngineToken, NoCertificateForARecipientIsTold) {
  const std::string toStranger = "From: rsa@example.org\r\nTo: stranger@example.org\r\n\r\nHi\r\n";
  // Calls the engine directly because the fifth argument is 1 here, where Process passes 0.
  TMemoryStream in(toStranger), out;
  EXPECT_FALSE(SmimeProcessStream(in, out, 1, false, 1, Account));
  EXPECT_TRUE(Boxes->Saw("Cannot find a certificate to encrypt a message to stranger@example.org")) << Boxes->All();
}

TEST_F(SystemEngineToken, AProviderThatCannotBeLoadedFailsWithItsReason) {
  SMIMESettings().CrAPILimProv = true;
  SMIMESettings().CSP = Utf8ToUtf16(Dir + "/missing-module.so");
  std::string out;
  EXPECT_FALSE(Process(2, out));
  ASSERT_FALSE(Boxes->Texts.empty());
  // rfind with position 0 looks at the start of the text alone, so this tests for a beginning: the
  // heading and an empty line, with the loader's reason after them.
  EXPECT_EQ(Boxes->Texts.back().rfind("Cannot access the cryptographic service provider\r\n\r\n", 0), 0u)
      << Boxes->All();
  EXPECT_NE(Boxes->Texts.back().find("missing-module.so"), std::string::npos);
  // The provider is needed to read the token, so the failure has to come before any certificate
  // can be offered.
  EXPECT_TRUE(Asked.empty());
}

TEST_F(SystemEngineToken, DecoderOpensAnEnvelopeOfOpensslWithTheTokensKey) {
  WriteFile(Dir + "/content.txt", "Secret content\r\n");
  // CBC in EnvelopedData, GCM in AuthEnvelopedData.
  for (const char *cipher : {"-aes256", "-aes-128-gcm", "-aes-256-gcm"}) {
    SCOPED_TRACE(cipher);
    int rc = 0;
    // Encrypted for the certificate whose key lies on the token. The option -binary keeps openssl
    // from converting line ends, so the plain text can be compared byte for byte.
    RunTool({"openssl", "cms", "-encrypt", cipher, "-binary", "-outform", "DER", "-in", Dir + "/content.txt", "-out",
             Dir + "/env.der", SharedCA().Path("rsa.pem")},
            &rc);
    ASSERT_EQ(rc, 0);
    TMemoryStream envelope(ReadFile(Dir + "/env.der")), plain;
    TSecureMailDecoderCryptoAPI decoder;
    EXPECT_EQ(decoder.DecodePKCS7(envelope, plain, 0, Account), 1) << Boxes->All();
    EXPECT_EQ(plain.DataString(), "Secret content\r\n");
  }
}

TEST_F(SystemEngineToken, DecoderCountsTwoValidSignersAndFailsWithoutAny) {
  int rc = 0;
  WriteFile(Dir + "/content.txt", "Signed twice\r\n");
  const std::string out = RunTool({"openssl", "smime", "-sign", "-binary", "-nodetach", "-outform", "DER", "-in",
                                   Dir + "/content.txt", "-out", Dir + "/two.der", "-signer",
                                   SharedCA().Path("rsa.pem"), "-inkey", SharedCA().Path("rsa.key"), "-signer",
                                   SharedCA().Path("ec.pem"), "-inkey", SharedCA().Path("ec.key")},
                                  &rc);
  ASSERT_EQ(rc, 0) << out;
  TSecureMailDecoderCryptoAPI decoder;
  TMemoryStream two(ReadFile(Dir + "/two.der")), content;
  // No sender list is given, so the signers' addresses are not compared with anything; two signers
  // with different addresses still give elNoError.
  auto r = decoder.VerifyPKCS7(nullptr, two, 0, nullptr, &content);
  EXPECT_EQ(r->Level, elNoError) << Utf16ToUtf8(r->LevelText(u" "));
  EXPECT_EQ(r->Signers.Count(), 2u);
  EXPECT_EQ(r->Code, 1);
  EXPECT_EQ(content.DataString(), "Signed twice\r\n");
  EXPECT_TRUE(Boxes->Prompts.empty());  // checking signatures asks for no PIN

  // A SignedData without any signer (a certificate bundle).
  RunTool({"openssl", "crl2pkcs7", "-nocrl", "-certfile", SharedCA().Path("ca.pem"), "-outform", "DER", "-out",
           Dir + "/none.der"},
          &rc);
  ASSERT_EQ(rc, 0);
  TMemoryStream none(ReadFile(Dir + "/none.der"));
  auto empty = decoder.VerifyPKCS7(nullptr, none, 0, nullptr, nullptr);
  // Having no signer is a failure and not an empty success: without this rule a bare bundle of
  // certificates would pass as signed.
  EXPECT_EQ(empty->Level, elVerifyMessageHash);
  EXPECT_EQ(empty->Code, 0);
}

TEST_F(SystemEngineToken, OnlyTheSendersSignatureOverMailContentIsValid) {
  ASSERT_TRUE(Certs().Ok) << Certs().Log;
  WriteFile(Dir + "/content.txt", "Signed by whom?\r\n");
  const std::string rsaKey = std::string(PELLAM_TESTDATA_DIR) + "/cms/rsa.key";
  struct TCase {
    const char *Name;
    std::string Signer;                // the signing certificate (its key is the test data's RSA key)
    std::vector<std::string> Extra;    // more options of openssl cms -sign
    std::vector<std::string> Senders;  // the From and Sender addresses
    TErrorLevel Level;
  } cases[] = {
      {"the sender's", SharedCA().Path("rsa.pem"), {}, {"rsa@example.org"}, elNoError},
      {"compared without case", SharedCA().Path("rsa.pem"), {}, {"RSA@Example.ORG"}, elNoError},
      // Ann's valid certificate under the RSA recipient's From.
      {"another's", Certs().Path("ann.pem"), {}, {"rsa@example.org"}, elSenderMismatch},
      {"one of two senders", SharedCA().Path("rsa.pem"), {}, {"rsa@example.org", "ann@example.org"},
       elSenderMismatch},
      // A genuine signature over a time-stamp token's content type.
      {"over another content type", SharedCA().Path("rsa.pem"), {"-econtent_type", "1.2.840.113549.1.9.16.1.4"},
       {"rsa@example.org"}, elWrongContentType},
  };
  TSecureMailDecoderCryptoAPI decoder;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // The key has to belong to the signing certificate: ann.pem was made for the test data's key,
    // while rsa.pem goes with the key file of the test CA.
    std::vector<std::string> args = {"openssl", "cms",    "-sign",  "-binary", "-nodetach", "-outform", "DER", "-in",
                                     Dir + "/content.txt", "-out", Dir + "/signed.der", "-signer", c.Signer,
                                     "-inkey", c.Signer == Certs().Path("ann.pem") ? rsaKey : SharedCA().Path("rsa.key")};
    args.insert(args.end(), c.Extra.begin(), c.Extra.end());
    int rc = 0;
    const std::string log = RunTool(args, &rc);
    ASSERT_EQ(rc, 0) << log;
    TMemoryStream signedData(ReadFile(Dir + "/signed.der")), content;
    auto r = decoder.VerifyPKCS7(nullptr, signedData, 0, &c.Senders, &content);
    EXPECT_EQ(r->Level, c.Level) << Utf16ToUtf8(r->LevelText(u" "));
    // Code follows Level: 1 for a valid signature and 0 for each other verdict, including those
    // where the signature itself is mathematically good.
    EXPECT_EQ(r->Code, c.Level == elNoError ? 1 : 0);
    // The content is handed out only after a good check.
    EXPECT_EQ(content.DataString(), c.Level == elNoError ? "Signed by whom?\r\n" : "");
  }
}

TEST_F(SystemEngineToken, TheFixturesSignaturesOfGpgsmAndOpensslGetTheirVerdicts) {
  const std::string dir = std::string(PELLAM_TESTDATA_DIR) + "/smime/";
  // The fixtures' CA is the system's only root now, and the clock inside Alice's validity.
  ::setenv("SSL_CERT_FILE", (dir + "ca.pem").c_str(), 1);
  BIO *b = BIO_new_file((dir + "alice.pem").c_str(), "r");
  X509 *alice = b ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(b);
  ASSERT_NE(alice, nullptr);
  // Replaces the time set in SetUp, which belongs to the other CA's certificates. TearDown
  // restores the clock saved there, so nothing has to be undone here.
  const std::time_t inside = NotBefore(alice) + 86400;
  X509_free(alice);
  SmimeVerifyClock() = [inside] { return inside; };
  struct TCase {
    const char *File;
    std::vector<std::string> Senders;
    TErrorLevel Level;
  } cases[] = {
      {"alice-gpgsm.der", {"alice@example.org"}, elNoError},
      {"mallory-gpgsm.der", {"mallory@example.org"}, elNoError},
      {"mallory-gpgsm.der", {"alice@example.org"}, elSenderMismatch},
      {"alice-tstinfo.der", {"alice@example.org"}, elWrongContentType},
  };
  TSecureMailDecoderCryptoAPI decoder;
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.File) + " from " + c.Senders.back());
    TMemoryStream signedData(ReadFile(dir + c.File));
    // No stream for the content is passed: the verdict has to be reached without one.
    auto r = decoder.VerifyPKCS7(nullptr, signedData, 0, &c.Senders, nullptr);
    EXPECT_EQ(r->Level, c.Level) << Utf16ToUtf8(r->LevelText(u" "));
    EXPECT_EQ(r->Code, c.Level == elNoError ? 1 : 0);
  }
}

// The PIN prompts the boxes saw.
std::size_t PinPrompts(const token_test::TRecordingBoxes &B) {
  // Counts the prompts that begin with the PIN text and leaves out other questions. The number
  // grows over the whole test, so callers compare it with an expected total or an earlier count.
  return static_cast<std::size_t>(std::count_if(B.Prompts.begin(), B.Prompts.end(), [](const std::string &P) {
    return P.rfind("Enter the PIN of the token", 0) == 0;
  }));
}

TEST_F(SystemEngineToken, AnEcKeyOnTheTokenSignsAndOpensEnvelopesAskingThePinOncePerOperation) {
  // The EC certificate's key joins it on the token (id 02): it is "MY" now.
  EVP_PKEY *key = SharedCA().Key("ec");
  unsigned char *keyDer = nullptr;
  const int keyLength = i2d_PrivateKey(key, &keyDer);
  WriteFile(Dir + "/ec.key.der", std::string(reinterpret_cast<char *>(keyDer), static_cast<std::size_t>(keyLength)));
  OPENSSL_free(keyDer);
  EVP_PKEY_free(key);
  int rc = 0;
  // It may sign and derive (the ECDH of key agreement recipients).
  const std::string put = Pkcs11Tool({"--login", "--pin", "1234", "--write-object", Dir + "/ec.key.der", "--type",
                                      "privkey", "--id", "02", "--label", "ec", "--usage-sign", "--usage-derive"},
                                     &rc);
  ASSERT_EQ(rc, 0) << put;

  const std::string fromEc = "From: EC Recipient <ec@example.org>\r\nTo: RSA Recipient <rsa@example.org>\r\n"
                             "Subject: EC\r\nContent-Type: text/plain\r\n\r\nSigned with the curve.\r\n";
  std::string signedMessage;
  ASSERT_TRUE(Process(2, signedMessage, fromEc)) << Boxes->All();
  // The logon that finds the keys and the signature made with the key both need the PIN. One
  // prompt shows that the PIN taken by the stores is handed on to the key.
  EXPECT_EQ(PinPrompts(*Boxes), 1u) << Boxes->All();
  const std::string content =
      OpenSsl({"openssl", "smime", "-verify", "-CAfile", SharedCA().Path("ca.pem"), "-attime",
               std::to_string(SmimeVerifyClock()())},
              signedMessage, rc);
  EXPECT_EQ(rc, 0) << Log;
  EXPECT_NE(content.find("Signed with the curve."), std::string::npos);

  // An envelope of openssl for the EC certificate is a key agreement
  // recipient: the token agrees on the key.
  WriteFile(Dir + "/content.txt", "Agreed on the token\r\n");
  RunTool({"openssl", "cms", "-encrypt", "-aes256", "-binary", "-outform", "DER", "-in", Dir + "/content.txt", "-out",
           Dir + "/ec-env.der", SharedCA().Path("ec.pem")},
          &rc);
  ASSERT_EQ(rc, 0);
  TMemoryStream envelope(ReadFile(Dir + "/ec-env.der")), plain;
  TSecureMailDecoderCryptoAPI decoder;
  EXPECT_EQ(decoder.DecodePKCS7(envelope, plain, 0, Account), 1) << Boxes->All();
  EXPECT_EQ(plain.DataString(), "Agreed on the token\r\n");
  // The total for the test: one prompt for signing and one for opening the envelope. The PIN is
  // kept for one operation and not beyond it.
  EXPECT_EQ(PinPrompts(*Boxes), 2u) << Boxes->All();
}

TEST_F(SystemEngineToken, ImportPutsTheSendersVerifiedSignerCertificateOnTheTokenAndNoOther) {
  // Signed by the P-384 recipient, carrying the recipient's certificate besides.
  int rc = 0;
  WriteFile(Dir + "/content.txt", "Keep my certificate\r\n");
  const std::string made = RunTool({"openssl", "cms", "-sign", "-binary", "-outform", "DER", "-in",
                                    Dir + "/content.txt", "-out", Dir + "/signed.der", "-signer",
                                    SharedCA().Path("ec384.pem"), "-inkey", SharedCA().Path("ec384.key"),
                                    "-certfile", Certs().Path("ann.pem")},
                                   &rc);
  ASSERT_EQ(rc, 0) << made;
  const std::string der = ReadFile(Dir + "/signed.der");
  std::string module;
  std::u16string reason;
  ASSERT_TRUE(AcquireProvider(module, reason)) << Utf16ToUtf8(reason);
  // Builds new stores for each question, because a store is read once and would not show a later
  // import. Without keys there is no logon: every certificate on the token then appears in
  // "AddressBook", and the count of PIN prompts stays undisturbed.
  auto onToken = [&](const char *Name) {
    TSystemStores stores(module, 0, false);
    X509 *x = std::string(Name) == "ann" ? Certs().Cert("ann") : SharedCA().Cert(Name);
    bool found = false;
    for (const TSystemCert &c : stores.Store("AddressBook").Certs()) found = found || X509_cmp(c.Cert.get(), x) == 0;
    X509_free(x);
    return found;
  };
  TSecureMailDecoderCryptoAPI decoder;
  // Another sender than the signer: nothing goes in.
  EXPECT_FALSE(decoder.CertImportPKCS7(der, "ann@example.org", nullptr, 0));
  EXPECT_FALSE(onToken("ann"));
  // The refusal has to come before the token is opened for writing, so the user is not asked for a
  // PIN in vain.
  EXPECT_TRUE(PinPrompts(*Boxes) == 0u);

  // The address differs from the certificate's in case alone and must still match.
  ASSERT_TRUE(decoder.CertImportPKCS7(der, "EC384@example.org", nullptr, 0)) << Boxes->All();
  EXPECT_TRUE(Boxes->Saw("1 certificate was imported.")) << Boxes->All();
  EXPECT_TRUE(onToken("ec384"));
  EXPECT_FALSE(onToken("ann"));  // carried along, not the signer's: only builds chains
  // A second import finds it there and asks for no PIN.
  const std::size_t pins = PinPrompts(*Boxes);
  ASSERT_TRUE(decoder.CertImportPKCS7(der, "ec384@example.org", nullptr, 0));
  EXPECT_TRUE(Boxes->Saw("No certificate was imported.\r\n\r\nAlready present:\r\n")) << Boxes->All();
  EXPECT_EQ(PinPrompts(*Boxes), pins);
  // The imported certificate serves encryption to its address.
  const std::string toEc384 = "From: rsa@example.org\r\nTo: ec384@example.org\r\n\r\nFor the curve\r\n";
  std::string encrypted;
  // Closes the circle: the certificate imported from a signed message is found by its address and
  // used to encrypt a reply.
  ASSERT_TRUE(Process(1, encrypted, toEc384)) << Boxes->All();
  const std::string opened = OpenSsl({"openssl", "cms", "-decrypt", "-recip", SharedCA().Path("ec384.pem"),
                                      "-inkey", SharedCA().Path("ec384.key")},
                                     encrypted, rc);
  EXPECT_EQ(rc, 0) << Log;
  EXPECT_NE(opened.find("For the curve"), std::string::npos);
}

TEST(SystemDecoderResult, EveryLevelHasItsText) {
  TPKCS7VerifyResultCryptoAPI r;
  struct TCase {
    TErrorLevel Level;
    const char16_t *Text;
  } cases[] = {
      {elUndef, u"???"},
      {elNoError, u"This message has valid signature."},
      {elVerifyMessageHash, u"This message has invalid signature: why"},
      {elVerifySignerCertificateWin, u"The signing certificate of this message is invalid. why"},
      {elVerifySignerCertificateTrust, u"The certificate chain is not complete."},
      {elCertInvalidKeyUsage, u"The certificate cannot be used for this purpose"},
      {elCertUnallowedRoot, u"This root certificate is not allowed by Pellam"},
      {elSenderMismatch, u"The signing certificates are valid, but the address(es) in the From or Sender header do "
                         u"not match the mail address(es) in the signing certificate(s)."},
      {elWrongContentType, u"The signature does not sign a message: the signed object is of another kind."},
  };
  // Both details are set once for all rows, and Level alone decides which is used. The text "why"
  // must appear only in the rows that report WinError, and the partial chain only in the trust
  // row.
  r.WinError = u"why";
  r.TrustError = tsPartialChain;
  for (const auto &c : cases) {
    r.Level = c.Level;
    EXPECT_EQ(r.LevelText(u" "), c.Text);
  }
}

}  // namespace

namespace {

TEST(SystemEngineChoice, EngineOneSelectsTheSystemDecoderAndZeroTheOwn) {
  ResetSecuritySettings();
  // Selecting a decoder takes effect at once for CurrentSmimeDecoder. The test ends on the
  // program's own decoder, so the system one is not left selected for later tests.
  SettingsSectionServices().SelectSMimeDecoder(smdCryptoApi);
  EXPECT_EQ(CurrentSmimeDecoder(), SystemSmimeDecoder());
  EXPECT_NE(dynamic_cast<TSecureMailDecoderCryptoAPI *>(CurrentSmimeDecoder()), nullptr);
  SettingsSectionServices().SelectSMimeDecoder(smdOwn);
  EXPECT_EQ(CurrentSmimeDecoder(), InternalSmimeDecoder());
}

}  // namespace

namespace {

TEST(SystemDecoderResult, ShowOffersTheSignersOrABoxWithTheText) {
  ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
  auto boxes = std::make_shared<token_test::TRecordingBoxes>();
  SetMessageBoxPresenter(boxes);
  std::vector<std::string> shown;
  SelectCertificateDialog() = [&](const TCertStore &Store, HWND, const std::u16string &Title,
                                  const std::u16string &Text) {
    shown.push_back(std::to_string(Store.Count()) + " " + Utf16ToUtf8(Title + u": " + Text));
    return -1;
  };
  TPKCS7VerifyResultCryptoAPI r;
  r.Level = elVerifySignerCertificateTrust;
  // Two bits give two sentences, which makes the separator visible: a line break in the box and a
  // space in the dialog.
  r.TrustError = tsNotTimeValid | tsUntrustedRoot;
  r.Show(0);  // no signer certificates: an error box, the texts on lines of their own
  ASSERT_EQ(boxes->Texts.size(), 1u);
  EXPECT_NE(boxes->Texts[0].find("not time valid.\r\nThe certificate"), std::string::npos);
  X509 *x = SharedCA().Cert("rsa");
  r.Signers.Add(x);
  // Freed directly after Add, so the store has to hold a reference of its own for the calls of
  // Show that follow.
  X509_free(x);
  r.Show(0);
  r.Level = elNoError;
  r.Show(0);
  // Two dialogs for three calls of Show: the first call had no signer to offer and used the box.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[0].find("1 Invalid Signature: This certificate"), std::string::npos);
  EXPECT_NE(shown[0].find("not time valid. The certificate"), std::string::npos);
  EXPECT_EQ(shown[1], "1 Valid Signature: This message has valid signature.");
  // The function refers to the local list shown, so it must not outlive this test.
  SelectCertificateDialog() = nullptr;
  SetMessageBoxPresenter(nullptr);
}

}  // namespace
