// The token editor's calls on a SoftHSM2 token: a certificate's private key
// put on the token under its key identifier (RSA and EC), listed, not put
// twice, and then signing there through the certificate's token reference
// (checked by openssl cms); the editor's window and the key identifiers it
// hands back; the token's name and the key usages its mechanisms allow.
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "crypto/smime_cert_services.h"
#include "crypto/token_ca_test_support.h"

using namespace cms_test;

namespace {

class TokenEditor : public token_test::TOneTokenFixture {
protected:
  void TearDown() override {
    TokenEditorWindow() = nullptr;
    token_test::TOneTokenFixture::TearDown();
  }
  // Signs a short text for the signer's address with the wrappers; the
  // DER SignedData, empty when signing failed.
  std::string Sign(TCertWrapperList &Mine, const std::string &Address) {
    const TSmimeAccountCerts account{&Mine, nullptr};
    TMemoryStream content("Content-Type: text/plain\r\n\r\nSigned on the token.\r\n"), signedData;
    std::string micalg;
    if (!CreateSignedDataStream(content, signedData, {Address}, micalg, sdfContentInfo, "", 0, account)) return {};
    return signedData.DataString();
  }
};

std::string Hex(const std::vector<std::uint8_t> &Bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : Bytes) s += {kDigits[b >> 4], kDigits[b & 15]};
  return s;
}

TEST_F(TokenEditor, AKeyPutOnTheTokenIsListedOnceAndSignsThroughTheCertificatesReference) {
  struct {
    const char *Name, *Address, *Kind;
  } cases[] = {
      {"rsa", "rsa@example.org", "RSA 2048"},
      {"ec", "ec@example.org", "EC"},
  };
  TAbstractTokenAPI &api = GetTokenAPI();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TCertWrapper> w = SharedCA().Wrapper(c.Name);
    std::vector<std::uint8_t> id;
    ASSERT_TRUE(api.PutPrivateKey(0, Sernum, *w, id)) << Boxes->All();
    EXPECT_EQ(id, w->SubjectPublicKeyId());
    // The tool sees the key under that identifier, sensitive and not extractable.
    const std::string objects = Pkcs11Tool({"--login", "--pin", "1234", "--list-objects", "--type", "privkey"});
    EXPECT_NE(objects.find("ID:         " + Hex(id)), std::string::npos) << objects;
    EXPECT_NE(objects.find("Access:     sensitive"), std::string::npos) << objects;
    EXPECT_EQ(objects.find("extractable"), std::string::npos) << objects;

    // Put again: the token keeps the one it has.
    std::vector<std::uint8_t> again;
    ASSERT_TRUE(api.PutPrivateKey(0, Sernum, *w, again));
    EXPECT_EQ(again, id);
    std::vector<TTokenKey> keys;
    ASSERT_TRUE(api.ListTokenKeys(0, Sernum, keys));
    int found = 0;
    for (const TTokenKey &k : keys)
      if (k.Id == id) {
        ++found;
        EXPECT_EQ(k.Kind, c.Kind);
        EXPECT_EQ(k.Label, std::string(c.Name) == "rsa" ? "RSA Recipient" : "EC Recipient");
      }
    EXPECT_EQ(found, 1);

    // A wrapper without its key signs on the token through its reference.
    TCertWrapperList mine;
    mine.push_back(SharedCA().Wrapper(c.Name, false));
    mine.back()->FTokenRef = {Sernum, id, "t"};
    ASSERT_TRUE(mine.back()->HasPrivateKeyOnToken());
    const std::string der = Sign(mine, c.Address);
    ASSERT_FALSE(der.empty()) << Boxes->All();
    const std::string file = SharedCA().Path(std::string("editor-") + c.Name + ".der");
    WriteFile(file, der);
    int rc = 0;
    const std::string verified = RunTool(
        {"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", file, "-CAfile", SharedCA().Path("ca.pem")},
        &rc);
    EXPECT_EQ(rc, 0) << verified;
    EXPECT_NE(verified.find("Signed on the token."), std::string::npos);
  }
}

TEST_F(TokenEditor, SigningWithAReferenceTheTokenCannotServeFailsAndSaysSo) {
  TCertWrapperList mine;
  // The key stays in the wrapper too, but the reference decides where signing happens.
  mine.push_back(SharedCA().Wrapper("rsa"));
  mine.back()->FTokenRef = {Sernum, {0x01, 0x02}, "t"};
  EXPECT_TRUE(Sign(mine, "rsa@example.org").empty());
  EXPECT_TRUE(Boxes->Saw("on the key token \"t\" cannot be used")) << Boxes->All();
}

TEST_F(TokenEditor, TheEditorWindowRunsOnTheTokenAndTheIdsOfAllItsKeysComeBack) {
  TAbstractTokenAPI &api = GetTokenAPI();
  std::vector<std::vector<std::uint8_t>> ids;
  // Without its window there is no editor.
  EXPECT_FALSE(api.HasTokenEditor());
  EXPECT_FALSE(api.EditToken(0, Sernum, nullptr, ids));

  // A key another tool put there comes back as well.
  PutKeyWithTool("ec", "4b01", "other");
  std::unique_ptr<TCertWrapper> w = SharedCA().Wrapper("rsa");
  int shown = 0;
  TokenEditorWindow() = [&](TAbstractTokenAPI &Api, const std::string &Serial, const TCertWrapper *Offered, HWND) {
    ++shown;
    EXPECT_EQ(Serial, Sernum);
    ASSERT_EQ(Offered, w.get());
    std::vector<std::uint8_t> id;
    EXPECT_TRUE(Api.PutPrivateKey(0, Serial, *Offered, id)) << Boxes->All();
  };
  EXPECT_TRUE(api.HasTokenEditor());
  ASSERT_TRUE(api.EditToken(0, Sernum, w.get(), ids)) << Boxes->All();
  EXPECT_EQ(shown, 1);
  ASSERT_EQ(ids.size(), 2u);
  const std::vector<std::uint8_t> other{0x4b, 0x01};
  EXPECT_TRUE(std::find(ids.begin(), ids.end(), other) != ids.end());
  EXPECT_TRUE(std::find(ids.begin(), ids.end(), w->SubjectPublicKeyId()) != ids.end());
  EXPECT_TRUE(api.CompareKeyIds(ids[0], ids[0]));
  EXPECT_FALSE(api.CompareKeyIds({}, {}));

  // A token that is not there is not edited.
  EXPECT_FALSE(api.EditToken(0, "no such token", w.get(), ids));
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(ids.empty());
}

TEST_F(TokenEditor, TheTokensNameAndTheEncryptionKeyUsagesItsMechanismsAllow) {
  TAbstractTokenAPI &api = GetTokenAPI();
  EXPECT_EQ(api.TokenNameW(Sernum), u"t");
  EXPECT_EQ(api.TokenNameW("no such token"), u"");
  EXPECT_EQ(api.GetTokenEncryptionKeyUsageOptions(Sernum), KU_KEY_ENCIPHERMENT | KU_KEY_AGREEMENT);
  EXPECT_EQ(api.GetTokenEncryptionKeyUsageOptions("no such token"), 0);
  EXPECT_EQ(api.GetTokenEncryptionKeyUsageOptions(""), 0);
}

TEST_F(TokenEditor, ChoosingAmongTokensAsksWithTheCallersQuestion) {
  InitToken("u");
  const std::vector<std::string> serials = TokenSerials();
  ASSERT_EQ(serials.size(), 2u);
  Boxes->ChoiceAnswer = 1;
  TAbstractTokenAPI &api = GetTokenAPI();
  ASSERT_TRUE(api.SelectTokenW(0, u"Select a token that you wish to edit", u"Edit Token"));
  // The second entry is chosen: its serial number is the one selected.
  ASSERT_EQ(Boxes->Choices.size(), 2u);
  EXPECT_TRUE(api.SelectedSernum() == serials[0] || api.SelectedSernum() == serials[1]);
  EXPECT_NE(Boxes->Choices[1].find("(" + api.SelectedSernum() + ")"), std::string::npos) << Boxes->Choices[1];
  ASSERT_EQ(Boxes->Prompts.size(), 1u);
  EXPECT_EQ(Boxes->Prompts[0], "Select a token that you wish to edit");
  EXPECT_EQ(Boxes->Captions[0], "Edit Token");
  // Without them the usual question is asked.
  ASSERT_TRUE(api.SelectTokenW(0));
  EXPECT_EQ(Boxes->Prompts.back(), "Choose the key token:");
}

}  // namespace
