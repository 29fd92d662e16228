// Host 0 over the own engine: availability once the engine is plugged in,
// and a message encrypted and signed through the host layer's entry points
// that decrypts and verifies through them again.
#include "security/openpgp/own_engine_adapter.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "config/workplace_settings.h"

#include "foundation/message_boxes.h"
#include "security/openpgp/engine/pgp_keyring.h"
#include "security/openpgp/engine/pgp_test_support.h"

using namespace pgp_test;

namespace {

// Bob is in the public ring only, while "Me" is in both rings under the pass phrase "pw". The
// tests can therefore encrypt to either of them, but sign and decrypt only as "Me".
class PgpOwnEngineHost : public TEngineFixture {
protected:
  void SetUp() override {
    // The base class has to go first: it sets the temporary ring paths that WriteRings writes to.
    TEngineFixture::SetUp();
    FreePgpHosts();
    SetPgpOwnEngine(nullptr);
    // Mode 0 selects host 0 whatever the workplace settings say.
    PgpModeSource() = [] { return 0; };
    WriteRings(PublicRingEntry(Key(1), "Bob <bob@example.org>") + PublicRingEntry(Key(0), "Me <me@example.org>"),
               SecretRingEntry(Key(0), "Me <me@example.org>", "pw"));
  }
  void TearDown() override {
    // The hosts and the adapter go before the base class shuts the engine down, and the mode
    // source is put back because it outlives the test.
    FreePgpHosts();
    SetPgpOwnEngine(nullptr);
    PgpModeSource() = [] { return WorkplaceSettings().PGPMode; };
    TEngineFixture::TearDown();
  }
};

TEST_F(PgpOwnEngineHost, HostZeroIsAvailableOnlyWithTheEnginePluggedIn) {
  ASSERT_NE(PgpHostAt(0), nullptr);
  EXPECT_FALSE(PgpHostAt(0)->CheckAvail());
  InstallPgpOwnEngine();
  EXPECT_TRUE(PgpHostAt(0)->CheckAvail());
  TPgpHostAbstract *Active = nullptr;
  EXPECT_TRUE(GetActivePgpHost(Active));
  EXPECT_EQ(Active, PgpHostAt(0));
}

TEST_F(PgpOwnEngineHost, EncryptedAndSignedThroughHostZeroDecodesThroughIt) {
  InstallPgpOwnEngine();
  // One phrase is for signing and one for decrypting. The digests of the two are cached apart, so
  // the first cannot serve the second, and a prompt beyond the list would count as Cancel.
  PassPhrases = {"pw", "pw"};
  const std::string text = "Meet at noon.\r\n";
  TMemoryStream In(text), Cipher;
  const TPgpAddressList rcpts = {"Me <me@example.org>"};
  ASSERT_TRUE(PgpEncodeStream(&In, &Cipher, nullptr, &rcpts, nullptr, true, true, false, nullptr));
  ASSERT_EQ(Cipher.DataString().rfind("-----BEGIN PGP MESSAGE-----", 0), 0u);
  EXPECT_EQ(Cipher.DataString().find("Meet at noon"), std::string::npos);

  // Writing left the position at the end; decoding has to start from the first byte.
  Cipher.SetPosition(0);
  TMemoryStream Plain;
  TPgpDecodeResult Result;
  ASSERT_TRUE(PgpDecodeStream(&Cipher, &Plain, &Result, pdoReqSig | pdoRetSigners, nullptr));
  EXPECT_EQ(Plain.DataString(), text);
  EXPECT_EQ(Result.SignersA, (std::vector<std::string>{"Me <me@example.org>"}));
  ASSERT_EQ(LogRows.size(), 1u);
  // Column 2 of a row is the third argument of LogAdd, after the number and the first text.
  EXPECT_EQ(LogRows[0][2], "Valid");
}

class TBoxTexts : public TMessageBoxPresenter {
public:
  // Records the text and answers at once, so no box waits for a user while the tests run.
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(Utf16ToUtf8(R.Text));
    return 1;
  }
  std::vector<std::string> Texts;
};

TEST_F(PgpOwnEngineHost, AGoodSignatureIsVerifiedOnlyUnderItsKeysAddress) {
  InstallPgpOwnEngine();
  // One phrase is enough, for the signature; verifying needs only the public key.
  PassPhrases = {"pw"};
  TMemoryStream In("Signed by me.\r\n"), Signed;
  ASSERT_TRUE(PgpEncodeStream(&In, &Signed, nullptr, nullptr, nullptr, false, true, false, nullptr));
  // No sender at all means there is nothing to compare, so the signature alone decides. Otherwise
  // each sender has to belong to the signing key, without regard to case: one foreign address
  // beside the right one is enough to fail.
  struct Case {
    std::vector<std::string> Senders;
    bool Verified;
  } Cases[] = {
      {{}, true}, {{"me@example.org"}, true}, {{"ME@Example.org"}, true},
      // Bob's From over my signature, and a second sender I am not.
      {{"bob@example.org"}, false}, {{"me@example.org", "bob@example.org"}, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Senders.empty() ? "no sender" : C.Senders.back());
    auto Boxes = std::make_shared<TBoxTexts>();
    SetMessageBoxPresenter(Boxes);
    // The same signed stream serves each case, so it is rewound every time.
    Signed.SetPosition(0);
    TPgpDecodeResult Result;
    Result.SenderEmails = C.Senders;
    EXPECT_EQ(PgpDecodeStream(&Signed, nullptr, &Result, pdoReqSig | pdoVerifyOnly | pdoNoOutput, nullptr),
              C.Verified);
    SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(Boxes->Texts.size(), C.Verified ? 0u : 1u);
    if (!C.Verified && !Boxes->Texts.empty()) {
      // Both failing cases must name Bob, also where the matching address comes first in the list.
      EXPECT_NE(Boxes->Texts[0].find("does not belong to the sender bob@example.org"), std::string::npos)
          << Boxes->Texts[0];
    }
  }
}

TEST_F(PgpOwnEngineHost, MessageForSomeoneElseDoesNotDecode) {
  InstallPgpOwnEngine();
  // With this setting on, the message would be encrypted to the default key as well, and "Me"
  // could open it.
  PgpSettings().EncryptToDefKey = false;
  TMemoryStream In("for bob only\r\n"), Cipher;
  const TPgpAddressList rcpts = {"bob@example.org"};
  ASSERT_TRUE(PgpEncodeStream(&In, &Cipher, nullptr, &rcpts, nullptr, true, false, false, nullptr));
  Cipher.SetPosition(0);
  TMemoryStream Plain;
  EXPECT_FALSE(PgpDecodeStream(&Cipher, &Plain, nullptr, 0, nullptr));
  EXPECT_EQ(Plain.DataString().find("for bob only"), std::string::npos);
}

TEST_F(PgpOwnEngineHost, ArmoredPublicKeyAndWindowsGoThroughTheAdapter) {
  InstallPgpOwnEngine();
  EXPECT_EQ(PgpGetArmoredPubKey(nullptr, "bob@example.org").rfind("-----BEGIN PGP PUBLIC KEY BLOCK-----", 0), 0u);
  EXPECT_TRUE(PgpGetArmoredPubKey(nullptr, "nobody@example.org").empty());
  int opened = 0;
  // The hooks are global and the new one refers to a local counter, so the saved table must be put
  // back before the test returns.
  const TPgpOwnEngineWindows saved = PgpOwnEngineWindows();
  PgpOwnEngineWindows().OpenKeyManager = [&](TForm *) { return ++opened > 0; };
  EXPECT_TRUE(PgpKeyMgr(nullptr));
  EXPECT_EQ(opened, 1);
  PgpOwnEngineWindows() = saved;
}

// Runs without the fixture, so it resets the settings and paths itself, before and after. Starting
// from empty paths shows that the three values come from the settings.
TEST(PgpKeyringSettings, SettingsPathsWinOverTheDefaults) {
  TTempDir dir{"pgpset"};
  ResetSecuritySettings();
  PgpKeyringFiles() = TPgpKeyringFiles();
  PgpSettings().Pubring = Utf8ToUtf16(dir / "pub.pgp");
  PgpSettings().Secring = Utf8ToUtf16(dir / "sec.pgp");
  PgpSettings().RandSeed = Utf8ToUtf16(dir / "seed.bin");
  PgpApplyKeyringSettings();
  EXPECT_EQ(PgpKeyringFiles().PubRing, PgpSettings().Pubring);
  EXPECT_EQ(PgpKeyringFiles().SecRing, PgpSettings().Secring);
  EXPECT_EQ(PgpKeyringFiles().RandSeed, PgpSettings().RandSeed);
  ResetSecuritySettings();
  PgpKeyringFiles() = TPgpKeyringFiles();
}

}  // namespace

// The program ends through its exit handlers after the own engine read its
// key rings: the hosts' handler frees the key lists, which must still be
// there then. The check runs in a child process that ends with exit(0).
TEST_F(PgpOwnEngineHost, TheProgramEndsCleanlyAfterTheEngineReadItsKeyRings) {
  // In this style the child starts the test program anew and runs this test from its beginning, so
  // it builds its own rings.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Code 2 means that there was no host and 3 that no key was read, so 0 shows that the lists were
  // filled when the exit handlers ran. A crash in a handler ends the child by other means than
  // code 0 and fails the check.
  EXPECT_EXIT(
      {
        InstallPgpOwnEngine();
        if (!PgpHostAt(0)) std::exit(2);
        PgpLoadKeyRings();
        std::exit(PgpKeyList().empty() ? 3 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}
