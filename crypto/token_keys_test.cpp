// A private key on a SoftHSM2 token (put there with pkcs11-tool) signs CMS
// SignedData that openssl cms verifies, and opens an EnvelopedData through
// SetTokenReference; the key never leaves the token.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "crypto/smime_cert_services.h"
#include "crypto/token_keys.h"
#include "crypto/token_ca_test_support.h"

using namespace cms_test;

namespace {

class TokenKeys : public token_test::TOneTokenFixture {
protected:
  void SetUp() override {
    token_test::TOneTokenFixture::SetUp();
    if (IsSkipped()) return;
    PutKeyWithTool("rsa", "4b01", "rsa");
  }
  const std::vector<std::uint8_t> KeyId{0x4b, 0x01};
};

}  // namespace

TEST_F(TokenKeys, ATokenKeySignsAndDecrypts) {
  X509 *cert = SharedCA().Cert("rsa");
  EVP_PKEY *key = LoadTokenPrivateKey(Sernum, KeyId, cert, 0);
  ASSERT_NE(key, nullptr) << Boxes->All();

  // Signing: a wrapper whose key is the token's.
  TCertWrapperList mine;
  mine.push_back(std::make_unique<TCertWrapper>());
  X509_up_ref(cert);
  mine.back()->SetCert(cert);
  mine.back()->SetKey(key);
  const TSmimeAccountCerts account{&mine, nullptr};
  TMemoryStream content("Content-Type: text/plain\r\n\r\nSigned on the token.\r\n"), signedData;
  std::string micalg;
  ASSERT_TRUE(CreateSignedDataStream(content, signedData, {"rsa@example.org"}, micalg, sdfContentInfo, "", 0, account));
  WriteFile(SharedCA().Path("token-signed.der"), signedData.DataString());
  int rc = 0;
  const std::string verified =
      RunTool({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", SharedCA().Path("token-signed.der"),
               "-CAfile", SharedCA().Path("ca.pem")},
              &rc);
  EXPECT_EQ(rc, 0) << verified;
  EXPECT_NE(verified.find("Signed on the token."), std::string::npos);

  // Decryption: the token opens the session key.
  auto envelope = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
  auto list = std::make_unique<TRecipientCertList>();
  list->push_back(std::make_unique<TX509RecipientCert>(cert));
  ASSERT_EQ(envelope->SetRecipientCerts(std::move(list)), mcrSuccess);
  TMemoryStream plain("Secret for the token.\r\n"), der;
  ASSERT_EQ(envelope->EncryptMessage(plain, der, 0, smeAES256, "", 0), mcrSuccess);
  auto open = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
  der.SetPosition(0);
  TMemoryStream out;
  ASSERT_EQ(open->DecryptMessage(der, out), mcrKeyDataNeeded);
  ASSERT_EQ(open->SetTokenReference(0, Sernum, std::string(KeyId.begin(), KeyId.end()), cert, 0), mcrSuccess);
  EXPECT_EQ(open->DecryptMessage(der, out), mcrSuccess);
  EXPECT_EQ(out.DataString(), "Secret for the token.\r\n");
  // A key id the token does not hold is a token error.
  auto other = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
  der.SetPosition(0);
  ASSERT_EQ(other->DecryptMessage(der, out), mcrKeyDataNeeded);
  EXPECT_EQ(other->SetTokenReference(0, Sernum, "zz", cert, 0), mcrError);
  X509_free(cert);
}
