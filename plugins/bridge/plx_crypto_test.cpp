// The crypto service as a plug-in uses it, with an account whose
// certificate and key are the test CA's "rsa" (rsa@example.org), the key
// kept with the certificate or on a SoftHSM2 token; openssl cms checks what
// it signs and encrypts and makes what it verifies and decrypts.

#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/cms_test_support.h"
#include "crypto/smime_cert_services.h"
#include "crypto/token_test_support.h"
#include "foundation/message_boxes.h"
#include "model/account.h"
#include "net/tls/tls_verify.h"
#include "plugins/bridge/plx_bridge.h"
#include "plugins/bridge/plx_crypto.h"
#include "plugins/objects/plx_folders.h"
#include "plugins/objects/plx_objects_test_support.h"
#include "security/smime/smime_account.h"
#include "security/smime/smime_decoder.h"

using namespace cms_test;

namespace {

// Where the account's key is: empty for a key kept with the certificate.
TTokenRef gKeyOnToken;

// The lists are members, so the pointers handed out hold as long as the account object does.
class TTestAccount : public TSmimeAccount {
public:
  // The key's place is read when an account is made. With an empty gKeyOnToken, Wrapper gets true
  // and the wrapper an empty token reference; with a token it gets false and the reference names
  // the key there.
  TTestAccount() {
    Wrappers.push_back(SharedCA().Wrapper("rsa", gKeyOnToken.Empty()));
    Wrappers.back()->FTokenRef = gKeyOnToken;
  }
  TCertWrapperList *CertWrappers(HWND) override { return &Wrappers; }
  TEmailCertAssociationList *EmailCertAssociations() override { return &Associations; }
  TCertWrapperList Wrappers;
  TEmailCertAssociationList Associations;
};

// A trusted-root book over a list.
class TRootBook : public TTrustedRootBook {
public:
  std::vector<std::vector<std::uint8_t>> Roots() override { return List; }
  void AddRoot(const std::vector<std::uint8_t> &Der) override { List.push_back(Der); }
  // The number of roots serves as the revision: AddRoot appends without looking for duplicates, so
  // each call raises it by one.
  std::uint64_t Revision() override { return List.size(); }
  std::vector<std::vector<std::uint8_t>> List;
};

// A plug-in's stream that takes at most Limit bytes of each write (and says so).
struct TShortStream : plxtest::TStream {
  // The shared table is copied and just Write is replaced, so the other calls behave as in any
  // test stream. The copy lives in the object, and Intf points at it.
  TShortStream() {
    fVtbl = plxtest::kStreamVtbl;
    // A write of 10 bytes stores 3, sets Done to 3 and still returns PLX_S_OK, so a caller learns
    // of the short write from Done alone. The lambda captures nothing because it has to become a
    // plain function pointer; it finds its stream through StreamOf.
    fVtbl.Write = [](IPLXStream *S, const void *B, std::uint32_t N, std::uint32_t *Done) {
      auto &s = static_cast<TShortStream &>(plxtest::StreamOf(S));
      const std::uint32_t n = std::min<std::uint32_t>(N, 3);
      s.Data.append(static_cast<const char *>(B), n);
      if (Done) *Done = n;
      return PLX_S_OK;
    };
    Intf.lpVtbl = &fVtbl;
  }
  IPLXStreamVtbl fVtbl;
};

// With a null output pointer i2d_X509 allocates the buffer itself, which is why OPENSSL_free
// follows. A negative length gives an empty string.
std::string DerOf(X509 *X) {
  unsigned char *out = nullptr;
  const int n = i2d_X509(X, &out);
  std::string der(reinterpret_cast<char *>(out), n > 0 ? static_cast<std::size_t>(n) : 0);
  OPENSSL_free(out);
  return der;
}

class PLXCryptoService : public plxtest::StoreTest {
protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
    // Each call makes a fresh account, so a token set up after this line still counts for the
    // accounts made later.
    PLXCryptoServices().AccountOf = [](TUser &) { return std::make_unique<TTestAccount>(); };
    const std::string ca = ReadFile(SharedCA().Path("ca.pem"));
    // The PEM text is captured by value, as the function is called long after SetUp has returned.
    SmimeTrustedRoots() = [ca] { return std::vector<std::string>{ca}; };
    fSavedClock = SmimeVerifyClock();
    X509 *x = SharedCA().Cert("rsa");
    fCertDer = DerOf(x);
    struct tm tm {};
    ASN1_TIME_to_tm(X509_get0_notBefore(x), &tm);
    // The verification clock stands one day (86400 seconds) after the start of the certificate's
    // validity, so the outcome does not hang on the day the tests run. timegm reads the fields as
    // UTC, which is what ASN1_TIME_to_tm delivers.
    const std::time_t inside = timegm(&tm) + 86400;
    X509_free(x);
    SmimeVerifyClock() = [inside] { return inside; };
    SetMessageBoxPresenter(std::make_shared<THeadlessMessageBoxes>([](const std::u16string &) {}));
    ASSERT_EQ(CreatePLXCrypto(&C), PLX_S_OK);
    // 1024 bytes of the repeating alphabet: byte 0 is 'A', byte 26 is 'A' again and the last,
    // 1023, is 'J' (1023 % 26 = 9).
    for (int i = 0; i < 1024; ++i) fData += static_cast<char>('A' + i % 26);
  }
  void TearDown() override {
    // C is null when an assertion ended SetUp before the service was created.
    if (C) C->lpVtbl->Release(C);
    // The key's place and the hooks below are globals; left set, they would reach into the next
    // test.
    gKeyOnToken = TTokenRef();
    // The token goes before the directory it was built on.
    fHsm.reset();
    fHsmDir.reset();
    SetMessageBoxPresenter(nullptr);
    SmimeTrustedRoots() = nullptr;
    SmimeVerifyClock() = fSavedClock;
    PLXCryptoServices().AccountOf = nullptr;
    StoreTest::TearDown();
  }
  // The detached signature of the data, made through the service.
  std::string Sign() {
    // The signer is named twice, parted by CRLF. The signature test expects one signature from
    // this list, so a repeated address must not sign twice.
    plxtest::TStream in(fData), out;
    EXPECT_EQ(C->lpVtbl->SignData(C, "rsa@example.org\r\nrsa@example.org", &in.Intf, 0, &out.Intf, nullptr), PLX_S_OK);
    return out.Data;
  }
  // The verification of Signature over the data, with the caller's reference.
  TPLXRef<IPLXVerifyResult> Verify(const std::string &Signature) {
    plxtest::TStream data(fData), sig(Signature);
    IPLXVerifyResult *r = nullptr;
    EXPECT_EQ(C->lpVtbl->VerifyData(C, &data.Intf, &sig.Intf, &r, nullptr), PLX_S_OK);
    // Adopt takes over the reference VerifyData gave, so it is released once, with the returned
    // object.
    return TPLXRef<IPLXVerifyResult>::Adopt(r);
  }

  // Puts the account's key on a new SoftHSM2 token; false (the test
  // skipped) without the token tools.
  bool KeyOnToken() {
    if (!token_test::HaveSoftHsm()) return false;
    fHsmDir = std::make_unique<TTempDir>("plx-token");
    fHsm = std::make_unique<token_test::TSoftHsmToken>(fHsmDir->Path());
    fHsm->InitToken();
    const std::vector<std::string> serials = fHsm->TokenSerials();
    EXPECT_EQ(serials.size(), 1u);
    // The key is looked up by the token's serial number, so there must be exactly one token for
    // serials[0] to be the right one.
    if (serials.size() != 1) return false;
    int rc = 0;
    const std::string put = fHsm->Pkcs11Tool({"--login", "--pin", "1234", "--write-object", SharedCA().Path("rsa.key"),
                                              "--type", "privkey", "--id", "4b01", "--label", "rsa"},
                                             &rc);
    EXPECT_EQ(rc, 0) << put;
    // The bytes 0x4b, 0x01 are the id "4b01" and the label is the one the key was written with
    // above; change them together.
    gKeyOnToken = TTokenRef{serials[0], {0x4b, 0x01}, "rsa"};
    return rc == 0;
  }

  IPLXCrypto *C = nullptr;
  std::string fData, fCertDer;
  // The clock found at the start, put back in TearDown.
  std::function<std::time_t()> fSavedClock;
  std::unique_ptr<TTempDir> fHsmDir;
  std::unique_ptr<token_test::TSoftHsmToken> fHsm;
};

// The same with the key kept with the certificate (false) or on a token (true).
class PLXCryptoKeys : public PLXCryptoService, public ::testing::WithParamInterface<bool> {
protected:
  // The base SetUp runs first because KeyOnToken takes the key file from the shared CA. For the
  // parameter false, KeyOnToken is not called at all.
  void SetUp() override {
    PLXCryptoService::SetUp();
    if (GetParam() && !KeyOnToken()) GTEST_SKIP() << "softhsm2 missing";
  }
};
INSTANTIATE_TEST_SUITE_P(KeyPlaces, PLXCryptoKeys, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &I) { return I.param ? "OnToken" : "WithCertificate"; });

TEST_P(PLXCryptoKeys, SignatureVerifiesWithOpensslAndThroughTheService) {
  const std::string signature = Sign();
  ASSERT_FALSE(signature.empty());
  WriteFile(SharedCA().Path("plx-data.bin"), fData);
  WriteFile(SharedCA().Path("plx-sig.der"), signature);
  int rc = 0;
  // The signature is detached, so openssl gets the signed bytes through -content. -binary keeps it
  // from rewriting line ends, and -purpose any drops the check of what the certificate may be used
  // for.
  const std::string log = RunTool({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in",
                                   SharedCA().Path("plx-sig.der"), "-content", SharedCA().Path("plx-data.bin"),
                                   "-CAfile", SharedCA().Path("ca.pem"), "-purpose", "any", "-out",
                                   SharedCA().Path("plx-verified.bin")},
                                  &rc);
  EXPECT_EQ(rc, 0) << log;

  TPLXRef<IPLXVerifyResult> r = Verify(signature);
  ASSERT_TRUE(r);
  std::uint32_t code = 0, count = 0;
  EXPECT_EQ(r->lpVtbl->GetVerifyResult(r.Get(), &code), PLX_S_OK);
  EXPECT_EQ(code, static_cast<std::uint32_t>(pvrVerified));
  EXPECT_EQ(r->lpVtbl->GetSignatureCount(r.Get(), &count), PLX_S_OK);
  EXPECT_EQ(count, 1u);
  plxtest::TStream cert;
  EXPECT_EQ(r->lpVtbl->GetSignatureInfo(r.Get(), 0, PLX_SIGINFO_CERTIFICATE, &cert.Intf), PLX_S_OK);
  EXPECT_EQ(cert.Data, fCertDer);
  // The certificate has to arrive in a single write, not in pieces.
  EXPECT_EQ(cert.Writes, 1);

  // Other data under the same signature: still an answer, with another code.
  fData[0] = 'z';
  TPLXRef<IPLXVerifyResult> bad = Verify(signature);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->lpVtbl->GetVerifyResult(bad.Get(), &code), PLX_S_OK);
  // code still holds pvrVerified from the first result, so this also shows that the second call
  // wrote a value of its own.
  EXPECT_NE(code, static_cast<std::uint32_t>(pvrVerified));
}

TEST_F(PLXCryptoService, CertificatePropertiesByType) {
  TPLXRef<IPLXVerifyResult> r = Verify(Sign());
  ASSERT_TRUE(r);
  X509 *x = SharedCA().Cert("rsa");
  EVP_PKEY *key = X509_get0_pubkey(x);
  // The expected key size comes from the certificate itself, so the test CA may change it. The key
  // belongs to x and must be read before X509_free.
  const std::int32_t bits = EVP_PKEY_get_bits(key);
  X509_free(x);
  struct TCase {
    std::uint32_t Type;
    PLXRESULT Expected;
    std::function<bool(const std::string &)> Check;
  };
  auto nonEmpty = [](const std::string &V) { return !V.empty(); };
  // The value is the eight raw bytes of a double that counts days; 36526 is 1 January 2000 counted
  // from 30 December 1899.
  auto dateTime = [](const std::string &V) {
    double d = 0;
    if (V.size() != sizeof d) return false;
    std::memcpy(&d, V.data(), sizeof d);
    return d > 36526;  // after the year 2000
  };
  auto none = [](const std::string &V) { return V.empty(); };
  // One signer's certificate is asked for each type from 1 to 18. Types 2 and 15 give the
  // signature algorithm as dotted number and as name, 7 and 16 do so for the key. Refused types
  // must leave the stream empty.
  const TCase cases[] = {
      {1, PLX_S_OK, nonEmpty},
      {2, PLX_S_OK, [](const std::string &V) { return V == "1.2.840.113549.1.1.11"; }},
      {3, PLX_S_OK, [](const std::string &V) { return V.find("\r\n") != std::string::npos && V.back() == '\n'; }},
      {4, PLX_S_OK, dateTime},
      {5, PLX_S_OK, dateTime},
      {6, PLX_S_OK, [](const std::string &V) { return V.find("rsa@example.org\r\n") != std::string::npos; }},
      {7, PLX_S_OK, [](const std::string &V) { return V == "1.2.840.113549.1.1.1"; }},
      {8, PLX_E_INVALIDARG, none},
      {9, PLX_S_OK, [](const std::string &V) { return V == "rsa@example.org"; }},
      {10, PLX_S_OK, [this](const std::string &V) { return V == fCertDer; }},
      {11, PLX_S_OK, nonEmpty},
      {12, PLX_S_OK, [](const std::string &V) { return V.find("rsa@example.org") != std::string::npos; }},
      {13, PLX_E_INVALIDARG, none},
      {14, PLX_E_INVALIDARG, none},
      {15, PLX_S_OK, [](const std::string &V) { return V == "sha256WithRSAEncryption"; }},
      {16, PLX_S_OK, [](const std::string &V) { return V == "rsaEncryption"; }},
      {17, PLX_S_OK, [bits](const std::string &V) {
         std::int32_t b = 0;
         if (V.size() != sizeof b) return false;
         // Copied bytewise, as the string's buffer need not be aligned for an integer.
         std::memcpy(&b, V.data(), sizeof b);
         return b == bits;
       }},
      {18, PLX_E_INVALIDARG, none},
  };
  for (const TCase &c : cases) {
    plxtest::TStream out;
    EXPECT_EQ(r->lpVtbl->GetCertificateProperty(r.Get(), 0, c.Type, 0, nullptr, &out.Intf), c.Expected) << c.Type;
    EXPECT_TRUE(c.Check(out.Data)) << c.Type << ": " << out.Data;
    // One write for a value, none for a refused type.
    EXPECT_LE(out.Writes, 1) << c.Type;
  }
  // The index equal to the signer count names no signer.
  plxtest::TStream out;
  EXPECT_EQ(r->lpVtbl->GetCertificateProperty(r.Get(), 1, 10, 0, nullptr, &out.Intf), PLX_E_INVALIDARG);
  EXPECT_EQ(r->lpVtbl->GetSignatureInfo(r.Get(), 1, PLX_SIGINFO_CERTIFICATE, &out.Intf), PLX_E_INVALIDARG);
  // A stream that takes part of a write.
  TShortStream part;
  // The stream reports success after 3 bytes, so the service has to compare the count written with
  // the size to arrive at PLX_E_FAIL.
  EXPECT_EQ(r->lpVtbl->GetCertificateProperty(r.Get(), 0, 10, 0, nullptr, &part.Intf), PLX_E_FAIL);
}

TEST_P(PLXCryptoKeys, EncryptionGoesBothWaysWithOpenssl) {
  plxtest::TStream in(fData), out;
  // The same recipient twice, in different case and parted by a bare LF, must still give a message
  // that openssl opens with the one key.
  ASSERT_EQ(C->lpVtbl->EncryptData(C, "", "RSA@example.org\nrsa@example.org", 0, &in.Intf, &out.Intf, nullptr),
            PLX_S_OK);
  WriteFile(SharedCA().Path("plx-enc.der"), out.Data);
  int rc = 0;
  const std::string log = RunTool({"openssl", "cms", "-decrypt", "-binary", "-inform", "DER", "-in",
                                   SharedCA().Path("plx-enc.der"), "-recip", SharedCA().Path("rsa.pem"), "-inkey",
                                   SharedCA().Path("rsa.key"), "-out", SharedCA().Path("plx-dec.bin")},
                                  &rc);
  ASSERT_EQ(rc, 0) << log;
  EXPECT_EQ(ReadFile(SharedCA().Path("plx-dec.bin")), fData);

  WriteFile(SharedCA().Path("plx-plain.bin"), fData);
  // Now the other way: openssl encrypts to the certificate, and the service decrypts with the
  // account's key, which in the OnToken run sits on the token.
  const std::string log2 = RunTool({"openssl", "cms", "-encrypt", "-binary", "-aes256", "-outform", "DER", "-in",
                                    SharedCA().Path("plx-plain.bin"), "-out", SharedCA().Path("plx-osl.der"),
                                    SharedCA().Path("rsa.pem")},
                                   &rc);
  ASSERT_EQ(rc, 0) << log2;
  plxtest::TStream enc(ReadFile(SharedCA().Path("plx-osl.der"))), plain;
  EXPECT_EQ(C->lpVtbl->DecryptData(C, &enc.Intf, &plain.Intf, nullptr), PLX_S_OK);
  EXPECT_EQ(plain.Data, fData);
}

TEST_F(PLXCryptoService, WithoutAnAccountEveryMethodFails) {
  // With no accounts there is neither a default nor a first one to fall back on.
  UsersList().clear();
  plxtest::TStream data(fData), sig("x"), out;
  // A pointer that is not null and never followed: the check for nullptr below then proves that
  // VerifyData clears it on failure.
  IPLXVerifyResult *r = reinterpret_cast<IPLXVerifyResult *>(0x1);
  const PLXRESULT results[] = {
      C->lpVtbl->SignData(C, "rsa@example.org", &data.Intf, 0, &out.Intf, nullptr),
      C->lpVtbl->VerifyData(C, &data.Intf, &sig.Intf, &r, nullptr),
      C->lpVtbl->EncryptData(C, "", "rsa@example.org", 0, &data.Intf, &out.Intf, nullptr),
      C->lpVtbl->DecryptData(C, &sig.Intf, &out.Intf, nullptr),
  };
  for (PLXRESULT result : results) EXPECT_EQ(result, PLX_E_FAIL);
  EXPECT_EQ(r, nullptr);
  EXPECT_TRUE(out.Data.empty());
  UsersList().push_back(U);
}

TEST_F(PLXCryptoService, TrustedCertificatesAreAddedOnlyWhenConfirmed) {
  auto book = std::make_shared<TRootBook>();
  SetTrustedRootBook(book);
  int asked = 0;
  bool confirm = false;
  const auto saved = PLXBridgeHooks().ConfirmTrustedRoot;
  // Stands in for the trust dialog. It adds the root itself when confirming, as the bridge leaves
  // that to the hook.
  PLXBridgeHooks().ConfirmTrustedRoot = [&](TCertWrapper &Root) {
    ++asked;
    if (confirm) TrustedRootBook().AddRoot(Root.CertDer());
    return confirm;
  };
  X509 *ca = SharedCA().Cert("ca");
  const std::string der = DerOf(ca);
  X509_free(ca);
  const std::string junk = "\x30\x82\x01\x00 not a certificate";
  struct TCase {
    const char *What;
    const std::string &Bytes;
    bool Confirm;
    PLXRESULT Expected;
    int Asked;
  } cases[] = {
      {"random bytes", junk, true, PLX_E_INVALIDARG, 0},
      {"a new root the user refuses", der, false, PLX_E_FAIL, 1},
      {"a new root the user confirms", der, true, PLX_S_OK, 1},
      {"a root known already", der, true, PLX_S_FALSE, 0},
  };
  // The order matters, as the cases share one book: the refusal leaves it empty, the confirmation
  // adds the root, and the last case then finds it known and must not ask.
  for (const TCase &c : cases) {
    asked = 0;
    confirm = c.Confirm;
    EXPECT_EQ(AddTrustedCertificate(c.Bytes.data(), static_cast<std::int32_t>(c.Bytes.size())), c.Expected) << c.What;
    EXPECT_EQ(asked, c.Asked) << c.What;
  }
  // AddRoot keeps duplicates, so a size of 1 shows that the confirmed root was added once.
  EXPECT_EQ(book->List.size(), 1u);
  PLXBridgeHooks().ConfirmTrustedRoot = saved;
  SetTrustedRootBook(nullptr);
}

}  // namespace
