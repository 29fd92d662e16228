// Key rings: reading, titles, the default key, recipient lookup, merging and saving.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "security/openpgp/engine/pgp_test_support.h"

using namespace pgp_test;

namespace {
// The empty subclass gives the suite its own name; the helpers and the Errors list come from the
// fixture.
class PgpKeyRing : public TEngineFixture {};

// Derives the key ID from the modulus, so a test can find a key whatever its place in the ring.
// Gives null when the key is not listed. The pointer belongs to the key list, so look the key up
// again after a save or a reload.
TpgpKey *Find(const TKeyPair &K) {
  T_PGPKEYID id;
  PgpKeyIdOfModulus(K.Pub.N, id);
  return PgpFindKeyById(PgpKeyList(), id);
}
}  // namespace

// Key 0 is in both rings, key 1 in the public ring and key 2 in the secret ring. Four entries
// therefore make three keys, and the public user ID wins over "secret title".
TEST_F(PgpKeyRing, KeyInBothRingsIsListedOnceWithItsPublicTitle) {
  WriteRings(PublicRingEntry(Key(0), "Me <me@example.org>") + PublicRingEntry(Key(1), "Bob <bob@example.org>"),
             SecretRingEntry(Key(0), "secret title", "pw") + SecretRingEntry(Key(2), "Only Secret", "pw"));
  ASSERT_EQ(PgpKeyList().size(), 3u);
  TpgpKey *me = Find(Key(0));
  ASSERT_TRUE(me);
  EXPECT_EQ(me->Title(), "Me <me@example.org>");
  EXPECT_EQ(me->Description(), "RSA Key Pair");
  EXPECT_EQ(me->Size(), 1024);
  // 0x87 is PgpTrustOwnPair (0x80) plus 7 in the low bits, so the revoked, disabled and expired
  // bits are clear.
  EXPECT_EQ(me->Trust, 0x87);
  EXPECT_EQ(me->PubUids.front()->Sigs.size(), 1u);
  EXPECT_EQ(Find(Key(2))->Description(), "RSA Secret Key");
  EXPECT_EQ(Find(Key(2))->Title(), "Only Secret");
  EXPECT_EQ(Find(Key(1))->Description(), "RSA Public Key");
  // The default key is the last key pair; its ID goes to the settings.
  EXPECT_EQ(PgpDefaultKey(), me);
  // The setting keeps the low half of the key ID; the cast makes both sides unsigned, so an ID
  // with its top bit set still compares equal.
  EXPECT_EQ(static_cast<std::uint32_t>(PgpSettings().DefaultKeyA), me->id.a);
  EXPECT_TRUE(PgpSettingsChanged());
}

TEST_F(PgpKeyRing, DuplicateKeysUnsupportedKeysAndCompressedPackets) {
  std::string elg;
  PgpWritePubKey(Key(3).Pub, elg);
  // Offset 10 is the algorithm byte: 3 header bytes, 1 of version, 4 of creation time and 2 of
  // validity come before it. With 16 there PgpReadPubKey refuses the packet, and its user ID must
  // not land on the key read before.
  elg[10] = 16;
  std::string uid;
  PgpWriteUserId("Elgamal <e@example.org>", uid);
  std::string comp;
  PgpCompress("x", comp);
  WriteRings(PublicRingEntry(Key(0), "First <a@example.org>") + PublicRingEntry(Key(0), "Second <b@example.org>") +
                 elg + uid + PublicRingEntry(Key(1), "Bob <bob@example.org>") + comp +
                 PublicRingEntry(Key(2), "After <c@example.org>"),
             "");
  // Keys 0 and 1 remain. The second entry for key 0 adds no user ID, and the compressed packet
  // ends the reading, so key 2 behind it is not reached.
  ASSERT_EQ(PgpKeyList().size(), 2u);
  EXPECT_EQ(Find(Key(0))->PubUids.size(), 1u);
  EXPECT_EQ(Find(Key(0))->Title(), "First <a@example.org>");
  EXPECT_TRUE(Find(Key(1)));
  EXPECT_FALSE(Find(Key(2)));
}

// Key 3 was made 11 days ago and is valid for 10, so it ran out a day before the test's clock.
TEST_F(PgpKeyRing, RecipientLookupByCaseThenByMailbox) {
  WriteRings(PublicRingEntry(Key(1), "Bob <bob@example.org>") + PublicRingEntry(Key(2), "carol@example.org") +
                 PublicRingEntry(Key(3), "Old <old@example.org>", 10,
                                 static_cast<std::uint32_t>(Now - 11 * 86400)),
             "");
  std::vector<const PGPpubkey_t *> keys;
  std::vector<std::string> missing;
  // Differs from the stored user ID in case and outer blanks, and still matches as a whole.
  PgpFindRecipientKeys({" bob <BOB@example.ORG> "}, keys, &missing);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0], Find(Key(1))->pub.get());
  keys.clear();
  // Neither name is in the ring, so these two match by the mailbox part; the result follows the
  // order asked for, not the ring order.
  PgpFindRecipientKeys({"Carol Someone <carol@example.org>", "Robert <bob@example.org>"}, keys, &missing);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], Find(Key(2))->pub.get());
  EXPECT_TRUE(missing.empty());
  // The key whose validity ended yesterday is marked expired and never chosen.
  EXPECT_TRUE(Find(Key(3))->Trust & PgpTrustExpired);
  EXPECT_EQ(Find(Key(3))->Description(), "Expired RSA Public Key");
  keys.clear();
  PgpFindRecipientKeys({"old@example.org", "nobody@example.org", "nobody@example.org"}, keys, &missing);
  EXPECT_TRUE(keys.empty());
  // An address whose key cannot be used is reported by the key's title, an unknown one as it was
  // typed, and the repeated one a single time.
  EXPECT_EQ(missing, (std::vector<std::string>{"Old <old@example.org>", "nobody@example.org"}));
}

// The first import pairs the ID of key 1 with the modulus of key 2. It must be refused with one
// error message, leaving the stored modulus alone.
TEST_F(PgpKeyRing, MergeRefusesAnotherModulusUnderTheSameKeyId) {
  WriteRings(PublicRingEntry(Key(1), "Bob <bob@example.org>"), "");
  auto forged = std::make_unique<TpgpKey>();
  forged->id = Find(Key(1))->id;
  forged->pub = std::make_unique<PGPpubkey_t>(Key(2).Pub);
  EXPECT_FALSE(PgpMergeKey(std::move(forged)));
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Find(Key(1))->pub->N, Key(1).Pub.N);
  // With the same modulus the merge goes through, and the imported user ID then supplies the
  // title.
  auto same = std::make_unique<TpgpKey>();
  same->id = Find(Key(1))->id;
  same->pub = std::make_unique<PGPpubkey_t>(Key(1).Pub);
  auto uid = std::make_unique<TpgpUid>();
  uid->uid = "Bob New <bob@example.net>";
  same->PubUids.push_back(std::move(uid));
  EXPECT_TRUE(PgpMergeKey(std::move(same)));
  EXPECT_EQ(Find(Key(1))->Title(), "Bob New <bob@example.net>");
}

TEST_F(PgpKeyRing, SavingWritesBothRingsAndReadsThemBack) {
  // No public ring at all: it is created empty.
  PgpFreeKeyLists();
  EXPECT_TRUE(PgpKeyList().empty());
  struct stat st;
  EXPECT_EQ(::stat(PgpPubringPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  WriteRings(PublicRingEntry(Key(0), "Me <me@example.org>"), SecretRingEntry(Key(0), "Me <me@example.org>", "pw"));
  const std::string pub = ReadFile(PgpPubringPath()), sec = ReadFile(PgpSecringPath());
  // Saving an unchanged ring must reproduce it byte for byte, trust packets and stored secret
  // numbers included.
  ASSERT_TRUE(PgpSaveKeyRings());
  EXPECT_EQ(ReadFile(PgpPubringPath()), pub);
  EXPECT_EQ(ReadFile(PgpSecringPath()), sec);
  ASSERT_EQ(::stat(PgpSecringPath().c_str(), &st), 0);
  // Group and others get no permission bits on the secret ring.
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_TRUE(PgpDefaultKey());
  // A key that cannot be written leaves the old rings as they were.
  Find(Key(0))->PubUids.front()->uid = std::string(300, 'x');
  // PgpWriteUserId refuses names above 254 bytes, so the 300-byte one makes the save fail before a
  // ring is replaced.
  EXPECT_FALSE(PgpSaveKeyRings());
  EXPECT_EQ(ReadFile(PgpPubringPath()), pub);
  EXPECT_FALSE(Errors.empty());
}

TEST_F(PgpKeyRing, ArmoredExportReadsBackAsAKeyBlock) {
  WriteRings(PublicRingEntry(Key(1), "Bob <bob@example.org>"), "");
  const std::string text = PgpArmoredPubKeyFor("bob@example.org", "");
  ASSERT_EQ(text.rfind("-----BEGIN PGP PUBLIC KEY BLOCK-----", 0), 0u);
  EXPECT_TRUE(PgpArmoredPubKeyFor("nobody@example.org", "").empty());
  std::string bin;
  ASSERT_EQ(PgpArmorDecode(text, bin), 0);
  // A separate list keeps the decoded block apart from the loaded ring, which already holds the
  // same key.
  TpgpKeyList list;
  PgpReadKeyRing(bin, list, true);
  ASSERT_EQ(list.size(), 1u);
  // The self-signature is checked good on import.
  EXPECT_EQ(list[0]->PubUids.front()->Sigs.front()->Trust, 0x60);
}

TEST_F(PgpKeyRing, RevocationCountsOnlyWhenItVerifies) {
  // Builds key, revocation, user ID in that order. The writers replace p instead of appending to
  // it, so p is added to out after each step. A null user ID makes the signature cover the key
  // alone, and class 0x20 is a key revocation.
  auto revoked = [](const TKeyPair &K, const TKeyPair &Signer, const std::string &Uid) {
    std::string p, out;
    PgpWritePubKey(K.Pub, p);
    out += p;
    PGPsig_t sig;
    EXPECT_EQ(PgpCertifyKey(K.Pub, nullptr, sig, static_cast<std::uint32_t>(Now - 60), 0x20, Signer.Sec), 0);
    PgpWriteSignature(sig, p);
    out += p;
    PgpWriteUserId(Uid, p);
    out += p;
    return out;
  };
  WriteRings(revoked(Key(1), Key(1), "Bob <bob@example.org>") + revoked(Key(2), Key(0), "Carol <carol@example.org>"),
             "");
  EXPECT_TRUE(Find(Key(1))->revsig);
  // 18 is 0x12: PgpTrustRevoked (0x10) plus 2 in the low bits.
  EXPECT_EQ(Find(Key(1))->Trust, 18);
  EXPECT_EQ(Find(Key(1))->Description(), "Revoked RSA Public Key");
  EXPECT_EQ(Find(Key(1))->PubUids.front()->Trust, 1);
  // Revoked by another key: the signature does not verify and is dropped.
  EXPECT_FALSE(Find(Key(2))->revsig);
  EXPECT_FALSE(Find(Key(2))->Trust & PgpTrustRevoked);
  std::vector<const PGPpubkey_t *> keys;
  std::vector<std::string> missing;
  PgpFindRecipientKeys({"bob@example.org", "carol@example.org"}, keys, &missing);
  // The single key found is Carol's, since a revocation that fails to verify must not take her key
  // out of use.
  EXPECT_EQ(keys.size(), 1u);
  EXPECT_EQ(missing, (std::vector<std::string>{"Bob <bob@example.org>"}));
  // The revocation is written back in place of the key's trust packet.
  ASSERT_TRUE(PgpSaveKeyRings());
  EXPECT_TRUE(Find(Key(1))->revsig);
}
