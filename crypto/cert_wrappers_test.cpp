/*
 * Checks the reading and writing of PKCS#12 certificate stores in both directions against the
 * openssl command line: stores exported by openssl are loaded, and stores written here are handed
 * back to openssl and then loaded again. Password questions are answered from a scripted list in
 * the fixture, so a test fills in the answers before it loads or saves. The password that opens a
 * store stays in the source object, which is why the same source is usually passed on to the save.
 */
#include "crypto/cert_wrappers.h"

#include <gtest/gtest.h>

#include "crypto/pki_test_support.h"

namespace {

using namespace pki_test;

class CertWrappersTest : public ::testing::Test {
protected:
  // A fatal failure here makes gtest skip the test body, so no test runs on a certificate folder
  // that was not set up.
  void SetUp() override {
    ASSERT_TRUE(Pki.Ok) << Pki.Log;
    SetMessageBoxPresenter(Boxes);
  }
  // Takes the scripted presenter out again, so that it does not stay installed after the fixture
  // is gone.
  void TearDown() override { SetMessageBoxPresenter(nullptr); }
  std::unique_ptr<TCertWrapperList> Load(const std::string &Data, TCertWrapperSource *Source) {
    TMemoryStream ms(Data);
    return LoadCertWrappersFromPfx(ms, Source, 0);
  }
  static std::string Der(const TCertWrapper &W) {
    auto d = W.CertDer();
    return std::string(d.begin(), d.end());
  }
  TPkiFolder Pki;
  std::shared_ptr<TPasswordBoxes> Boxes = std::make_shared<TPasswordBoxes>();
};

TEST_F(CertWrappersTest, StoresMadeByOpensslLoadAsOneWrapperPerCertificate) {
  // The empty password is tried without a question, so Asked counts only the prompts: "guess" then
  // "s3cret" gives 2, while a store under the empty password, or one with no MAC, gives 0.
  struct {
    const char *Name;
    const char *Args;
    std::vector<std::string> Answers;
    int Asked;
  } cases[] = {
      {"password", "-passout pass:s3cret", {"s3cret"}, 1},
      {"wrong password first", "-passout pass:s3cret", {"guess", "s3cret"}, 2},
      {"empty password", "-passout pass:", {}, 0},
      {"no password, no MAC", "-keypbe NONE -certpbe NONE -nomac -passout pass:", {}, 0},
  };
  const std::string c1 = Pki.CertDer("cert1.pem"), c2 = Pki.CertDer("cert2.pem");
  for (auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string pfx = Pki.Export("case.p12", c.Args);
    ASSERT_FALSE(pfx.empty()) << Pki.Log;
    Boxes->Answers = c.Answers;
    // The presenter is shared by all the cases, so the count has to start again for each.
    Boxes->Asked = 0;
    // Declared before the list so that it outlives the wrappers, which point to it without owning
    // it.
    TCertWrapperSource source;
    auto list = Load(pfx, &source);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Boxes->Asked, c.Asked);
    ASSERT_EQ(list->size(), 2u);
    // The key goes with the certificate it belongs to, whatever the bag order.
    const TCertWrapper *own = (*list)[0]->HasPrivateKey() ? (*list)[0].get() : (*list)[1].get();
    const TCertWrapper *other = own == (*list)[0].get() ? (*list)[1].get() : (*list)[0].get();
    EXPECT_EQ(Der(*own), c1);
    EXPECT_EQ(Der(*other), c2);
    EXPECT_FALSE(other->HasPrivateKey());
    EXPECT_EQ(own->Source, &source);
    // Holds for the empty password too: the flag, not the length of the password, tells that one
    // is known.
    EXPECT_TRUE(source.HasKnownPassword());
  }
}

TEST_F(CertWrappersTest, UnreadableDataGivesNil) {
  const std::string pfx = Pki.Export("good.p12", "-passout pass:s3cret");
  ASSERT_FALSE(pfx.empty());
  // The damaged stores come with the right password, so a null result is not owed to a cancelled
  // prompt. An empty answer list acts as a cancel. In the last case the right password stands
  // fourth and is never reached, which pins the limit at three prompts.
  struct {
    const char *Name;
    std::string Data;
    std::vector<std::string> Answers;
  } cases[] = {
      {"empty", "", {}},
      {"garbage", std::string(300, '\x5A'), {}},
      {"truncated", pfx.substr(0, pfx.size() / 2), {"s3cret"}},
      {"trailing bytes", pfx + "x", {"s3cret"}},
      {"password cancelled", pfx, {}},
      {"three wrong passwords", pfx, {"a", "b", "c", "s3cret"}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.Name);
    Boxes->Answers = c.Answers;
    TCertWrapperSource source;
    EXPECT_EQ(Load(c.Data, &source), nullptr);
  }
}

TEST_F(CertWrappersTest, WrittenStoreIsReadByOpensslWithTheSameCertificatesAndKeys) {
  Boxes->Answers = {"s3cret"};
  TCertWrapperSource source;
  auto list = Load(Pki.Export("in.p12", "-passout pass:s3cret"), &source);
  ASSERT_NE(list, nullptr);
  (*list)[0]->FriendlyName = "Mine";

  TMemoryStream out;
  SaveCertWrappersToPfx(out, *list, &source);
  EXPECT_EQ(Boxes->Asked, 1);  // the password read with is written with
  WriteFile(Pki.Path("out.p12"), out.DataString());

  int rc = 0;
  const std::string info =
      RunTool({"openssl", "pkcs12", "-info", "-nodes", "-passin", "pass:s3cret", "-in", Pki.Path("out.p12"), "-out",
               Pki.Path("dump.pem")},
              &rc);
  ASSERT_EQ(rc, 0) << info;
  EXPECT_NE(info.find("MAC: sha256"), std::string::npos) << info;
  EXPECT_NE(info.find("Shrouded Keybag: PBES2, PBKDF2, AES-256-CBC"), std::string::npos) << info;
  EXPECT_NE(info.find("PKCS7 Encrypted data: PBES2, PBKDF2, AES-256-CBC"), std::string::npos) << info;
  const std::string dump = ReadFile(Pki.Path("dump.pem"));
  EXPECT_NE(dump.find("friendlyName: Mine"), std::string::npos) << dump;

  std::vector<std::string> certs = PemBlocks(dump, "CERTIFICATE");
  std::vector<std::string> expected = {PemBlocks(ReadFile(Pki.Path("cert1.pem")), "CERTIFICATE").at(0),
                                       PemBlocks(ReadFile(Pki.Path("cert2.pem")), "CERTIFICATE").at(0)};
  // Sorted on both sides because the order of certificates in the store is not part of what is
  // promised.
  std::sort(certs.begin(), certs.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(certs, expected);
  std::vector<std::string> keys = PemBlocks(dump, "PRIVATE KEY");
  ASSERT_EQ(keys.size(), 1u);
  WriteFile(Pki.Path("key-out.pem"), keys[0]);
  // Compares the public halves, which identify the key however its private form was encoded.
  EXPECT_EQ(Pki.PublicKeyOfKey(Pki.Path("key-out.pem")), Pki.PublicKeyOfKey(Pki.Path("key1.pem")));
  // The key's identifier pairs it with its certificate for openssl too.
  EXPECT_NE(RunTool({"openssl", "pkcs12", "-nokeys", "-clcerts", "-passin", "pass:s3cret", "-in", Pki.Path("out.p12")})
                .find("Pellam One"),
            std::string::npos);

  // And it reads back here.
  TCertWrapperSource again;
  // The new source knows no password, so the prompt needs an answer again.
  Boxes->Answers = {"s3cret"};
  auto back = Load(out.DataString(), &again);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->size(), 2u);
}

TEST_F(CertWrappersTest, WritingAStoreWithoutAKnownPasswordAsksAndCancelAborts) {
  Boxes->Answers = {};
  TCertWrapperSource open;
  auto list = Load(Pki.Export("nopass.p12", "-passout pass:"), &open);
  ASSERT_NE(list, nullptr);
  TMemoryStream out;
  // The store was opened with the empty password, yet saving still asks: an empty known password
  // is not reused for writing. With no answers left, the question counts as cancelled.
  EXPECT_THROW(SaveCertWrappersToPfx(out, *list, &open), EAbort);
  // The password is settled before any output, so a cancelled save leaves the stream untouched and
  // the next save can use it.
  EXPECT_EQ(out.GetSize(), 0);

  Boxes->Answers = {"n3w"};
  SaveCertWrappersToPfx(out, *list, &open);
  WriteFile(Pki.Path("new.p12"), out.DataString());
  int rc = 0;
  RunTool({"openssl", "pkcs12", "-nodes", "-passin", "pass:n3w", "-in", Pki.Path("new.p12")}, &rc);
  EXPECT_EQ(rc, 0);

  // An empty list needs no password and reads back as an empty list.
  TMemoryStream empty;
  TCertWrapperSource none;
  SaveCertWrappersToPfx(empty, TCertWrapperList(), &none);
  auto back = Load(empty.DataString(), &none);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->empty());
}

TEST_F(CertWrappersTest, ATokenReferenceStaysWithItsCertificateInBothKindsOfStore) {
  Boxes->Answers = {"s3cret"};
  TCertWrapperSource source;
  auto list = Load(Pki.Export("ref.p12", "-passout pass:s3cret"), &source);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 2u);
  // The key identifier is binary; its 0x00 byte would cut it short if it were handled as a
  // terminated string.
  const TTokenRef ref{"0123456789abcdef", {0x4b, 0x01, 0x00, 0xff}, "My token"};
  TCertWrapper &own = (*list)[0]->HasPrivateKey() ? *(*list)[0] : *(*list)[1];
  own.FTokenRef = ref;
  EXPECT_EQ(own.Copy()->FTokenRef, ref);

  struct {
    const char *Name;
    bool Keys;
  } cases[] = {{"the account's store", true}, {"a contact's public store", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryStream out;
    if (c.Keys)
      SaveCertWrappersToPfx(out, *list, &source);
    else
      SavePublicCertsToPfx(out, *list);
    // openssl reads the store with the attribute.
    WriteFile(Pki.Path("ref-out.p12"), out.DataString());
    int rc = 0;
    const std::string info = RunTool({"openssl", "pkcs12", "-info", "-nokeys", "-passin",
                                      c.Keys ? "pass:s3cret" : "pass:", "-in", Pki.Path("ref-out.p12")},
                                     &rc);
    EXPECT_EQ(rc, 0) << info;
    // Only the account's store needs this answer; the public one opens with the empty password.
    Boxes->Answers = {"s3cret"};
    TCertWrapperSource again;
    auto back = Load(out.DataString(), &again);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->size(), 2u);
    // Counted because the checks in the loop would pass unnoticed if no wrapper came back with a
    // reference.
    int withRef = 0;
    for (const auto &w : *back)
      if (!w->FTokenRef.Empty()) {
        ++withRef;
        EXPECT_EQ(w->FTokenRef, ref);
        EXPECT_EQ(Der(*w), Der(own));
        // True for the public store as well, since it depends on the certificate and the
        // reference, not on a private key held in the wrapper.
        EXPECT_TRUE(w->HasPrivateKeyOnToken());
      }
    EXPECT_EQ(withRef, 1);
  }
}

}  // namespace
