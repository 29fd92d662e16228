// The pass-phrase cache on a fake clock, and the prompt's retries and
// cancel against the crypto interface's key opening.

#include <gtest/gtest.h>

#include "crypto/cms_test_support.h"
#include "foundation/message_boxes.h"
#include "security/smime/passphrase_cache.h"

using namespace cms_test;

namespace {

// One minute in the clock's 100 ns units.
constexpr std::int64_t kMinute = 600000000;

TSecretBytes Bytes(const std::string &S) { return TSecretBytes(S.begin(), S.end()); }
std::string Text(const TSecretBytes &B) { return std::string(B.begin(), B.end()); }

// Starts each test with an empty cache, caching on with five minutes, and a clock that moves only
// when the test changes Now.
class PassphraseCache : public ::testing::Test {
protected:
  void SetUp() override {
    ClearPassphraseCache();
    // Caching is off by default, and a put would then store nothing.
    PassphraseSettings() = TPassphraseSettings{true, 5};
    // The saved copies are needed because the replacements capture the fixture or locals of a test
    // by reference and must not be called once those are gone.
    fSavedClock = PassphraseClock();
    fSavedPrompt = SmimeEnterPassword();
    PassphraseClock() = [this] { return Now; };
  }
  // The clock and the prompt go back to what they were: later tests of the
  // binary use them.
  void TearDown() override {
    ClearPassphraseCache();
    PassphraseSettings() = TPassphraseSettings();
    PassphraseClock() = fSavedClock;
    SmimeEnterPassword() = fSavedPrompt;
  }
  // The starting value does not matter; the cache looks only at differences.
  std::int64_t Now = 133000000000000000;
  std::function<std::int64_t()> fSavedClock;
  TEnterPasswordFunc fSavedPrompt;
};

}  // namespace

// Stored at minute 0, found at 4 and at 8, gone at 13: exactly five minutes after the last hit is
// already too old.
TEST_F(PassphraseCache, AnEntryLivesForTheCacheMinutesAfterItsLastUse) {
  PutCachedPassphrase(paDecrypt, 7, Bytes("secret"));
  Now += 4 * kMinute;
  // Filled beforehand to show that a hit replaces the contents and does not append to them.
  TSecretBytes got = Bytes("old contents");
  ASSERT_TRUE(GetCachedPassphrase(paDecrypt, 7, got));
  EXPECT_EQ(Text(got), "secret");
  // The use renewed it: four more minutes still find it.
  Now += 4 * kMinute;
  EXPECT_TRUE(GetCachedPassphrase(paDecrypt, 7, got));
  // Five minutes after the last use it is gone, and the buffer is cleared.
  Now += 5 * kMinute;
  EXPECT_FALSE(GetCachedPassphrase(paDecrypt, 7, got));
  EXPECT_TRUE(got.empty());
  // The failed lookup itself erased the entry.
  EXPECT_EQ(CachedPassphraseCount(), 0u);
}

// Action and checksum form the key together: the same checksum 7 holds two entries, and checksum 8
// finds none.
TEST_F(PassphraseCache, SigningAndDecryptingKeepSeparateEntries) {
  PutCachedPassphrase(paSign, 7, Bytes("for signing"));
  PutCachedPassphrase(paDecrypt, 7, Bytes("for decrypting"));
  // A put on an existing key leaves the first pass phrase in place, so the count stays 2.
  PutCachedPassphrase(paDecrypt, 7, Bytes("ignored: the entry exists"));
  EXPECT_EQ(CachedPassphraseCount(), 2u);
  TSecretBytes got;
  ASSERT_TRUE(GetCachedPassphrase(paSign, 7, got));
  EXPECT_EQ(Text(got), "for signing");
  ASSERT_TRUE(GetCachedPassphrase(paDecrypt, 7, got));
  EXPECT_EQ(Text(got), "for decrypting");
  EXPECT_FALSE(GetCachedPassphrase(paDecrypt, 8, got));
  // Removing the signing entry must leave the decrypting one with the same checksum.
  RemoveCachedPassphrase(paSign, 7);
  EXPECT_FALSE(GetCachedPassphrase(paSign, 7, got));
  EXPECT_TRUE(GetCachedPassphrase(paDecrypt, 7, got));
}

TEST_F(PassphraseCache, SwitchingCachingOffDropsEverythingAtTheNextLookup) {
  PutCachedPassphrase(paDecrypt, 1, Bytes("one"));
  // The switch alone drops nothing; the lookup below does, through its expiry step.
  PassphraseSettings().CachePassphrase = false;
  TSecretBytes got;
  EXPECT_FALSE(GetCachedPassphrase(paDecrypt, 1, got));
  EXPECT_EQ(CachedPassphraseCount(), 0u);
  PutCachedPassphrase(paDecrypt, 1, Bytes("one"));  // nothing is kept while it is off
  EXPECT_EQ(CachedPassphraseCount(), 0u);
}

// Runs three rounds on one encrypted key: a wrong then a right answer, a cached use, and a cancel.
TEST_F(PassphraseCache, AWrongPassphraseAsksAgainAndTheRightOneIsCached) {
  ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
  EVP_PKEY *key = SharedCA().Key("rsa");
  const std::string pass = "correct horse";
  TSmimeKeyRef ref;
  const auto data = EncryptPrivateKeyPkcs8(key, reinterpret_cast<const std::uint8_t *>(pass.data()), pass.size());
  // The reference needs only the encrypted bytes, so the clear key can go now.
  EVP_PKEY_free(key);
  ref.Data.assign(data.begin(), data.end());
  ref.Algorithm = kpaEncryptedPkcs8;
  // Without a checksum nothing would be cached and the second use below would ask again.
  ref.HasChecksum = true;
  ref.Checksum = PvtDataChecksum(ref.Data.data(), ref.Data.size());
  ref.SubjectCaption = u"RSA Recipient";

  std::vector<std::u16string> prompts;
  // Each prompt takes the first answer off the list; once it is empty the dialog acts as
  // cancelled.
  std::vector<std::string> answers = {"wrong", pass};
  SmimeEnterPassword() = [&](const std::u16string &Caption, const std::u16string &Prompt, TSecretBytes &Passphrase,
                             std::uint32_t, int HelpContext, const std::u16string &Button, HWND) {
    EXPECT_EQ(Caption, u"S/MIME Input Password");
    EXPECT_EQ(HelpContext, 2005);
    EXPECT_EQ(Button, u"Browse...");
    prompts.push_back(Prompt);
    if (answers.empty()) return IDCANCEL;
    Passphrase = Bytes(answers.front());
    answers.erase(answers.begin());
    return IDOK;
  };
  auto crypto = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
  TSecretBytes opened;
  // The refused "wrong" leads to the second prompt, whose answer opens the key and is then cached.
  ASSERT_EQ(AskDHPassphrase(*crypto, 0, ref, opened), mcrSuccess);
  EXPECT_FALSE(opened.empty());
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0], u"Input password to decrypt a private key of S/MIME certificate for RSA Recipient.");
  EXPECT_EQ(prompts[1], u"The password you had previously entered was invalid. Please try again.  "
                        u"Input password to decrypt a private key of S/MIME certificate for RSA Recipient.");
  // The next use takes the cached pass phrase without asking.
  ASSERT_EQ(AskDHPassphrase(*crypto, 0, ref, opened), mcrSuccess);
  // Still two prompts: the dialog was not called.
  EXPECT_EQ(prompts.size(), 2u);
  // Cancel gives 13 and keeps nothing for a key not cached yet.
  ClearPassphraseCache();
  // With the cache cleared and no answers left, the dialog is reached and cancels.
  EXPECT_EQ(AskDHPassphrase(*crypto, 0, ref, opened), mcrCancelled);
  EXPECT_EQ(CachedPassphraseCount(), 0u);
}
