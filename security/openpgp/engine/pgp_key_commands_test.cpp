// The key manager's key commands: signing, new user IDs, revocation,
// disabling, the default key, export and the generated key's entry.
#include "security/openpgp/engine/pgp_key_commands.h"

#include <gtest/gtest.h>

#include "security/openpgp/engine/pgp_test_support.h"

using namespace pgp_test;

namespace {

// Starts each test with two public keys: key 0 is the user's own, with a secret part under "pw",
// and key 1 is Bob's, with no secret part.
class PgpKeyCommands : public TEngineFixture {
protected:
  void SetUp() override {
    // The base fixture is set up first, as the rings are written through it.
    TEngineFixture::SetUp();
    WriteRings(PublicRingEntry(Key(0), "Me <me@example.org>") + PublicRingEntry(Key(1), "Bob <bob@example.org>"),
               SecretRingEntry(Key(0), "Me <me@example.org>", "pw"));
  }
  // Searches the current key list by ID. The tests call it again after a save instead of relying
  // on a pointer from before.
  TpgpKey *Find(int I) {
    T_PGPKEYID id;
    PgpKeyIdOfModulus(Key(I).Pub.N, id);
    return PgpFindKeyById(PgpKeyList(), id);
  }
  // Check renews the trust byte of each signature, and only the exact value 0x60 counts as
  // verified here.
  int Verified(TpgpUid &U) {
    int n = 0;
    for (auto &s : U.Sigs) {
      s->Check();
      n += s->Trust == 0x60;
    }
    return n;
  }
};

TEST_F(PgpKeyCommands, SigningAKeyTwiceAddsASecondSignatureThatSurvivesTheSave) {
  // With the cache on, one queued pass phrase has to serve both calls.
  PgpSettings().CacheSig = true;
  PassPhrases = {"pw"};
  TpgpKey *bob = Find(1);
  ASSERT_TRUE(PgpSignItems({bob}, static_cast<std::uint32_t>(Now)));
  ASSERT_TRUE(PgpSignItems({bob}, static_cast<std::uint32_t>(Now)));
  EXPECT_EQ(Prompts.size(), 1u);  // the signing cache held the pass phrase
  EXPECT_EQ(bob->Trust, 6);
  ASSERT_TRUE(PgpSaveKeyRings());
  bob = Find(1);
  // Counts after the save, so the two equal certifications must not have been merged into one.
  ASSERT_EQ(bob->PubUids.front()->Sigs.size(), 3u);  // its own and two of the user's
  EXPECT_EQ(Verified(*bob->PubUids.front()), 3);
}

TEST_F(PgpKeyCommands, RefusedPassPhraseSignsNothing) {
  TpgpKey *bob = Find(1);
  // No pass phrase was queued, so unlocking fails and the count below must still be Bob's own
  // signature.
  EXPECT_FALSE(PgpSignItems({bob}, static_cast<std::uint32_t>(Now)));
  EXPECT_EQ(bob->PubUids.front()->Sigs.size(), 1u);
}

TEST_F(PgpKeyCommands, NewUserIdIsSelfCertified) {
  PassPhrases = {"pw"};
  TpgpKey *me = Find(0);
  // A name of blanks is refused before the key is unlocked, which leaves the queued pass phrase
  // for the next call.
  EXPECT_FALSE(PgpAddUserId(*me, "   ", static_cast<std::uint32_t>(Now)));
  ASSERT_TRUE(PgpAddUserId(*me, "  Me at home <me@home.example>  ", static_cast<std::uint32_t>(Now)));
  ASSERT_TRUE(PgpSaveKeyRings());
  me = Find(0);
  ASSERT_EQ(me->PubUids.size(), 2u);
  // The blanks around the name are gone after the round trip through the ring.
  EXPECT_EQ(me->PubUids[1]->uid, "Me at home <me@home.example>");
  EXPECT_EQ(Verified(*me->PubUids[1]), 1);
}

TEST_F(PgpKeyCommands, RevokedKeyIsMarkedAndCannotBeRevokedAgain) {
  // Two are queued but only one may be used: the second revocation has to fail before it prompts,
  // as the count at the end shows.
  PassPhrases = {"pw", "pw"};
  TpgpKey *me = Find(0);
  ASSERT_TRUE(PgpRevokeKey(*me, static_cast<std::uint32_t>(Now)));
  ASSERT_TRUE(PgpSaveKeyRings());
  me = Find(0);
  EXPECT_TRUE(me->Trust & PgpTrustRevoked);
  EXPECT_TRUE(me->revsig);
  EXPECT_EQ(me->Description(), "Revoked RSA Key Pair");
  EXPECT_FALSE(PgpRevokeKey(*me, static_cast<std::uint32_t>(Now)));
  EXPECT_EQ(Prompts.size(), 1u);
}

TEST_F(PgpKeyCommands, OwnKeysAreNeverDisabled) {
  // One call gets both kinds of key, to show that the own key is passed over while Bob's is
  // changed.
  PgpSetKeysDisabled({Find(0), Find(1)}, true);
  EXPECT_FALSE(Find(0)->Trust & PgpTrustDisabled);
  EXPECT_TRUE(Find(1)->Trust & PgpTrustDisabled);
  PgpSetKeysDisabled({Find(1)}, false);
  EXPECT_FALSE(Find(1)->Trust & PgpTrustDisabled);
}

TEST_F(PgpKeyCommands, ExportHasPublicPartsOfAllAndSecretPartsOfOwnKeys) {
  const std::string pub = PgpExportKeys({Find(0), Find(1)}, false, "");
  EXPECT_EQ(pub.rfind("-----BEGIN PGP PUBLIC KEY BLOCK-----", 0), 0u);
  // Searching from offset 10 passes the start of the first block, so a match proves a second one.
  EXPECT_NE(pub.find("-----BEGIN PGP PUBLIC KEY BLOCK-----", 10), std::string::npos);
  // Bob has no secret part, so nothing is exported and the text stays empty.
  EXPECT_TRUE(PgpExportKeys({Find(1)}, true, "").empty());
  EXPECT_EQ(PgpExportKeys({Find(0), Find(1)}, true, "").rfind("-----BEGIN PGP SECRET KEY BLOCK-----", 0), 0u);
}

TEST_F(PgpKeyCommands, TrustControlsMapToTheTrustByte) {
  TpgpKey *me = Find(0);
  struct TCase {
    int Slider;
    // The last case lies beyond the slider's range and must act like position 2.
    std::uint8_t Bits;
  } cases[] = {{0, 2}, {1, 5}, {2, 6}, {7, 6}};
  for (const TCase &c : cases) {
    PgpSetOwnerTrust(*me, c.Slider);
    EXPECT_EQ(me->Trust & 7, c.Bits) << c.Slider;
  }
  // Disabled first, so the check further down shows that implicit trust clears the bit.
  PgpSetKeyDisabled(*me, true);
  PgpSetImplicitTrust(*me, true);
  EXPECT_EQ(me->Trust & 7, 7);
  EXPECT_EQ(me->TrustIndex(), 3);
  EXPECT_FALSE(me->Trust & PgpTrustDisabled);
  PgpSetImplicitTrust(*me, false);
  EXPECT_EQ(me->Trust & 7, 0);
}

TEST_F(PgpKeyCommands, NewKeyPairJoinsTheRingsWithItsSelfCertification) {
  const TKeyPair &k = Key(2);
  const std::string uid = "New <new@example.org>";
  PGPsig_t sig;
  ASSERT_EQ(PgpCertifyKey(k.Pub, &uid, sig, static_cast<std::uint32_t>(Now), 0x10, k.Sec), 0);
  PGPseckey_t prot;
  std::uint8_t d[16];
  // The digest of an empty pass phrase protects the record. The entry needs a protected key, but
  // no test step here unlocks it.
  Digest("", d);
  ASSERT_EQ(PgpEncryptSecKey(k.Sec, d, prot), 0);
  PgpAddNewKeyPair(k.Pub, prot, "New <new@example.org>", sig);
  ASSERT_TRUE(PgpSaveKeyRings());
  TpgpKey *n = Find(2);
  ASSERT_TRUE(n && n->F_sec);
  EXPECT_EQ(n->Title(), "New <new@example.org>");
  // The certification made above must still verify after the save, against the public key in the
  // ring.
  EXPECT_EQ(Verified(*n->PubUids.front()), 1);
}

TEST_F(PgpKeyCommands, DefaultKeyIsStoredAtOnce) {
  // Both keys have a secret part, so there is a real choice of default key.
  WriteRings(PublicRingEntry(Key(0), "Me <me@example.org>") + PublicRingEntry(Key(2), "Other <o@example.org>"),
             SecretRingEntry(Key(0), "Me <me@example.org>", "pw") + SecretRingEntry(Key(2), "Other", "pw"));
  int stored = 0;
  // Counts only calls that find the settings marked as changed, which fixes the order of marking
  // and storing in PgpSetDefaultKey.
  PgpStoreSettings() = [&] { stored += PgpSettingsChanged() ? 1 : 0; };
  TpgpKey *me = Find(0);
  PgpSetDefaultKey(*me);
  // Put back before the test ends, because the replacement refers to a local variable.
  PgpStoreSettings() = [] { StorePgpSettings(); };
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(PgpDefaultKey(), me);
  EXPECT_EQ(static_cast<std::uint32_t>(PgpSettings().DefaultKeyA), me->id.a);
}

TEST_F(PgpKeyCommands, PassPhraseChangeAsksAgainForAWrongOldOneAndOutdatesTheCache) {
  PgpSettings().CacheSig = true;
  PassPhrases = {"pw"};
  TpgpKey *bob = Find(1);
  ASSERT_TRUE(PgpSignItems({bob}, static_cast<std::uint32_t>(Now)));  // the old digest is cached now
  // The list is indexed by the number of prompts so far. One was used for signing, so the change
  // gets "wrong" and then "pw".
  PassPhrases = {"pw", "wrong", "pw"};  // Prompts continue from the first one
  ASSERT_TRUE(PgpChangePassphrase(*Find(0), [](std::string &P) {
    P = "new phrase";
    return true;
  }));
  // One prompt for signing and two for the change. The new phrase comes from the callback and is
  // not counted.
  EXPECT_EQ(Prompts.size(), 3u);
  EXPECT_EQ(Prompts[1].Caption, "Input Old OpenPGP Pass Phrase");
  EXPECT_EQ(Prompts[1].Text, "OpenPGP Pass phrase for Me <me@example.org>");
  ASSERT_TRUE(PgpSaveKeyRings());
  // The cached old digest fails once; the user is asked and the new one opens the key.
  PassPhrases = {"pw", "wrong", "pw", "new phrase"};
  ASSERT_TRUE(PgpSignItems({Find(1)}, static_cast<std::uint32_t>(Now)));
  // Exactly one more prompt: the outdated cache entry is dropped without a question of its own.
  EXPECT_EQ(Prompts.size(), 4u);
  // Cancel at the new pass phrase leaves the key as it was.
  PassPhrases.push_back("new phrase");
  // The right old phrase is queued, so the false result comes from the refused new one.
  EXPECT_FALSE(PgpChangePassphrase(*Find(0), [](std::string &) { return false; }));
}

}  // namespace
