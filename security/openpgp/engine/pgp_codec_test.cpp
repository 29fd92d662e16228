// Encoding and decoding through the engine with fake dialogs and a fake clock,
// and the pass-phrase caches.
#include <gtest/gtest.h>

#include "security/openpgp/engine/pgp_test_support.h"

using namespace pgp_test;

namespace {
// Fixture whose rings hold three people, with a secret key for the user alone. The tests queue
// prompt answers in PassPhrases, an empty one meaning cancel, and then look at what the fake
// dialogs recorded in Prompts, Infos, Warnings, Errors and LogRows.
class PgpCodec : public TEngineFixture {
protected:
  void SetUp() override {
    TEngineFixture::SetUp();
    // Key 0 is the user's own pair (pass phrase "pw"), 1 and 2 other people, 3 someone not in the rings.
    WriteRings(PublicRingEntry(Key(1), "Bob <bob@example.org>") + PublicRingEntry(Key(2), "Carol <carol@example.org>") +
                   PublicRingEntry(Key(0), "Me <me@example.org>"),
               SecretRingEntry(Key(0), "Me <me@example.org>", "pw"));
  }
  // Lists the key IDs of the session key packets at the front of a message, in stored order.
  // PgpNextPacket moves off forward, and the walk ends at the first packet with another tag,
  // normally the encrypted data.
  std::vector<T_PGPKEYID> SessionKeyIds(const std::string &Armored) {
    std::string bin, p;
    EXPECT_EQ(PgpArmorDecode(Armored, bin), 0);
    std::vector<T_PGPKEYID> ids;
    std::size_t off = 0;
    while (PgpNextPacket(bin, off, p) == 0 && PgpCtbTag(static_cast<std::uint8_t>(p[0])) == 1) {
      PGPpkesk_t k;
      EXPECT_EQ(PgpReadSessionKeyPacket(p, k), 0);
      ids.push_back(k.key_id);
    }
    return ids;
  }
  T_PGPKEYID Id(int I) {
    T_PGPKEYID id;
    PgpKeyIdOfModulus(Key(I).Pub.N, id);
    return id;
  }
};
}  // namespace

TEST_F(PgpCodec, ClearSignedTextVerifiesBetweenOrdinaryLines) {
  PassPhrases = {"pw"};
  std::string signedMsg;
  ASSERT_EQ(PgpEncode({}, false, true, false, "Hello   \nFrom here\n-dash\n", signedMsg, "my comment"), 0);
  // An empty line between CR LF ends reads CR LF CR LF, so two adjacent LF bytes would betray a
  // bare LF.
  EXPECT_EQ(signedMsg.find("\n\n"), std::string::npos);  // CR LF line ends only
  EXPECT_NE(signedMsg.find("\r\n- From here\r\n- -dash\r\n"), std::string::npos);
  std::string out;
  std::vector<std::string> signers;
  ASSERT_EQ(PgpDecode("before\r\n" + signedMsg + "after\r\n", &signers, 0, out), 0);
  // The empty line before "after" is the one the armour writer puts after the END line; it lies
  // outside the block and so counts as an ordinary line.
  EXPECT_EQ(out, "before\r\nHello\r\nFrom here\r\n-dash\r\n\r\nafter\r\n");
  ASSERT_EQ(LogRows.size(), 1u);
  EXPECT_EQ(LogRows[0][0], "3");
  EXPECT_EQ(LogRows[0][2], "Valid");
  EXPECT_EQ(signers, (std::vector<std::string>{"Me <me@example.org>"}));
  // Signed content only.
  ASSERT_EQ(PgpDecode("before\r\n" + signedMsg + "after\r\n", nullptr, PgpDecodeSignedOnly, out), 0);
  EXPECT_EQ(out, "Hello\r\nFrom here\r\n-dash\r\n");
  // A changed text is a bad signature.
  std::string changed = signedMsg;
  changed.replace(changed.find("Hello"), 5, "Jello");
  LogRows.clear();
  EXPECT_EQ(PgpDecode(changed, nullptr, PgpDecodeSignedOnly, out), -1);
  ASSERT_EQ(LogRows.size(), 1u);
  EXPECT_EQ(LogRows[0][3], "Bad Signature");
}

TEST_F(PgpCodec, TwoRecipientsAndEncryptToDefKey) {
  PgpSettings().EncryptToDefKey = true;
  std::string msg;
  ASSERT_EQ(PgpEncode({"bob@example.org", "carol@example.org"}, true, false, false, "secret", msg, ""), 0);
  EXPECT_EQ(msg.rfind("-----BEGIN PGP MESSAGE-----", 0), 0u);
  // The second recipient first, the own key last, the first recipient's packet before the data.
  EXPECT_EQ(SessionKeyIds(msg), (std::vector<T_PGPKEYID>{Id(2), Id(0), Id(1)}));
  // EncryptToDefKey is still on here, but the own key is already a recipient and gets one packet,
  // not two.
  ASSERT_EQ(PgpEncode({"me@example.org"}, true, false, false, "secret", msg, ""), 0);
  EXPECT_EQ(SessionKeyIds(msg), (std::vector<T_PGPKEYID>{Id(0)}));
}

TEST_F(PgpCodec, EncryptedAndSignedMessageDecodes) {
  PassPhrases = {"pw", "pw"};
  std::string msg, out;
  const std::string text = "line one\r\nline two\r\n";
  ASSERT_EQ(PgpEncode({"me@example.org"}, true, true, false, text, msg, ""), 0);
  std::vector<std::string> signers;
  ASSERT_EQ(PgpDecode(msg, &signers, PgpDecodeSignedOnly, out), 0);
  EXPECT_EQ(out, text);
  EXPECT_EQ(signers.size(), 1u);
  EXPECT_EQ(Prompts.size(), 2u);
  EXPECT_EQ(Prompts[1].Text, "Input OpenPGP key pass phrase for Me <me@example.org>");
}

TEST_F(PgpCodec, MessageForAnotherKeyListsItsRecipients) {
  PgpSettings().EncryptToDefKey = false;
  std::string msg, out;
  ASSERT_EQ(PgpEncode({"bob@example.org"}, true, false, false, "for bob", msg, ""), 0);
  // A recipient not in the rings: add a session key packet for key 3 in front.
  std::string bin, extra, text;
  ASSERT_EQ(PgpArmorDecode(msg, bin), 0);
  const std::uint8_t sk[16] = {};
  // A null data pointer yields the session key packet alone. Its session key need not match the
  // one used for Bob, because the user's secret key opens neither packet and the dialog needs only
  // the key IDs.
  ASSERT_EQ(PgpEncryptSessionKey(Key(3).Pub, nullptr, sk, false, extra), 0);
  ASSERT_EQ(PgpArmorEncode(extra + bin, "", true, text), 0);
  EXPECT_EQ(PgpDecode(text, nullptr, 0, out), -1);
  ASSERT_EQ(Infos.size(), 1u);
  EXPECT_EQ(Infos[0].Text, "Me <me@example.org> is not able to OpenPGP-decrypt this message");
  EXPECT_EQ(Infos[0].HelpContext, 2010);
  // The names follow the order of the packets: key 3 was put in front and has no user ID in the
  // rings, so its key ID stands in for a name.
  EXPECT_EQ(Infos[0].Names,
            (std::vector<std::string>{"Unknown, OpenPGP Key ID is " + PgpShortKeyId(Id(3)), "Bob <bob@example.org>"}));
  EXPECT_TRUE(Errors.empty());
}

TEST_F(PgpCodec, MissingRecipientStopsEncryption) {
  std::string msg;
  // Bob alone could be served, but one address without a key stops the whole call, and the dialog
  // names just the missing one.
  EXPECT_EQ(PgpEncode({"bob@example.org", "nobody@example.org"}, true, false, false, "x", msg, ""), -1);
  ASSERT_EQ(Infos.size(), 1u);
  EXPECT_EQ(Infos[0].Text, "Cannot OpenPGP-encrypt the message");
  EXPECT_EQ(Infos[0].Names, (std::vector<std::string>{"nobody@example.org"}));
  EXPECT_EQ(PgpEncode({}, false, false, false, "x", msg, ""), -1);
}

TEST_F(PgpCodec, SigningCacheAsksOnceAndIsSeparateFromDecrypting) {
  PgpSettings().CacheSig = true;
  PgpSettings().CacheDec = true;
  PassPhrases = {"pw", "pw"};
  std::string a, b, c, out;
  ASSERT_EQ(PgpEncode({}, false, true, false, "one", a, ""), 0);
  // By these steps the cache life lies between 4 and 6 minutes. Signing at minutes 0, 4 and 8 asks
  // once, since the use at minute 4 restarts the time; a record counted from minute 0 would be
  // gone by minute 8.
  Clock += 4 * 60;
  ASSERT_EQ(PgpEncode({}, false, true, false, "two", b, ""), 0);
  EXPECT_EQ(Prompts.size(), 1u);
  // The second use extended the record: 4 more minutes later it still holds.
  Clock += 4 * 60;
  ASSERT_EQ(PgpEncode({}, false, true, false, "three", c, ""), 0);
  EXPECT_EQ(Prompts.size(), 1u);
  ASSERT_EQ(PgpEncode({"me@example.org"}, true, false, false, "x", a, ""), 0);
  ASSERT_EQ(PgpDecode(a, nullptr, 0, out), 0);
  // Encrypting needed no pass phrase; decoding did, although the signing cache still held one for
  // the same key.
  EXPECT_EQ(Prompts.size(), 2u);
  // Past the cache's life it asks again.
  Clock += 6 * 60;
  // Both "pw" answers are used up, and this empty one cancels the prompt that comes 6 minutes
  // after the last signing.
  PassPhrases.push_back("");
  EXPECT_EQ(PgpEncode({}, false, true, false, "four", c, ""), -1);
  EXPECT_EQ(Prompts.size(), 3u);
}

TEST_F(PgpCodec, WrongPassPhraseAsksAgainAndCancelCachesNothing) {
  PgpSettings().CacheSig = true;
  PassPhrases = {"wrong", ""};
  std::string msg;
  EXPECT_EQ(PgpEncode({}, false, true, false, "x", msg, ""), -1);
  ASSERT_EQ(Prompts.size(), 2u);
  EXPECT_EQ(Prompts[1].Text.rfind("The OpenPGP key pass phrase you had previously entered was invalid.", 0), 0u);
  EXPECT_TRUE(PgpSignCache().empty());
}

TEST_F(PgpCodec, DecoderErrorsAndKeyBlocks) {
  std::string out;
  EXPECT_EQ(PgpDecode("just text\r\n", nullptr, 0, out), -1);
  EXPECT_EQ(Errors.back(), "OpenPGP Error\n\nThis is not a OpenPGP message");
  EXPECT_EQ(PgpDecode("just text\r\n", nullptr, PgpDecodeSignedOnly, out), -1);
  EXPECT_EQ(Errors.back(), "OpenPGP Error\n\nThis message is not OpenPGP signed");
  const std::size_t before = Errors.size();
  EXPECT_EQ(PgpDecode("just text\r\n", nullptr, PgpDecodeNoMessage, out), -1);
  EXPECT_EQ(Errors.size(), before);
  // A wrong checksum.
  std::string armored;
  // The packet is 5 header bytes and 11 of body, 16 in all: 0xA6 announces a four-byte length,
  // here 11. The explicit size is needed because of the zero bytes, and the literal is split so
  // that the digits do not join the \x0B escape. No session key packet stands before the data,
  // hence the unknown format.
  ASSERT_EQ(PgpArmorEncode(std::string("\xA6\x00\x00\x00\x0B" "0123456789a", 16), "", true, armored), 0);
  EXPECT_EQ(PgpDecode(armored, nullptr, 0, out), -1);
  EXPECT_EQ(Errors.back(), "OpenPGP Error\n\nUnknown OpenPGP packet format");
  // Damaging the first checksum character changes the error, since the armour is checked before
  // any packet is looked at.
  armored[armored.find("\r\n=") + 3] ^= 1;
  EXPECT_EQ(PgpDecode(armored, nullptr, 0, out), -1);
  EXPECT_EQ(Errors.back(), "OpenPGP Error\n\nCannot dearmor OpenPGP data");
  // A key block: offered for import, no output in normal mode, success in key mode.
  std::string keyText = PgpArmoredPubKeyFor("bob@example.org", "");
  int offered = 0;
  PgpHost().ShowImportDialog = [&] { ++offered; };
  // Counted anew, because a lone key block returns -1 but must not raise an error dialog.
  const std::size_t errors = Errors.size();
  EXPECT_EQ(PgpDecode(keyText, nullptr, 0, out), -1);
  EXPECT_EQ(offered, 1);
  EXPECT_EQ(Errors.size(), errors);
  ASSERT_EQ(PgpDecode("around\r\n" + keyText, nullptr, 0, out), 0);
  // The key block itself leaves nothing in the output; what remains is the line before it and the
  // empty line after its armour.
  EXPECT_EQ(out, "around\r\n\r\n");
  EXPECT_EQ(PgpAddKeys(keyText, PgpDecodeNoMessage), 0);
  EXPECT_EQ(PgpAddKeys("nothing", PgpDecodeNoMessage), -1);
}

TEST_F(PgpCodec, UnprotectedSecretKeyOpensWithoutPrompt) {
  // The empty last argument stores the secret key in clear, and PassPhrases stays empty, so a
  // prompt would show up below.
  WriteRings(PublicRingEntry(Key(0), "Me <me@example.org>"), SecretRingEntry(Key(0), "Me <me@example.org>", ""));
  std::string msg;
  ASSERT_EQ(PgpEncode({}, false, true, false, "x", msg, ""), 0);
  EXPECT_TRUE(Prompts.empty());
}

TEST_F(PgpCodec, NoDefaultKeyWarnsBeforeSigning) {
  WriteRings(PublicRingEntry(Key(1), "Bob <bob@example.org>"), "");
  std::string msg;
  EXPECT_EQ(PgpEncode({}, false, true, false, "x", msg, ""), -1);
  EXPECT_EQ(Warnings, (std::vector<std::string>{"You do not have a OpenPGP private key. Create it first!"}));
}

// Messages as PGP 2.x writes them, read by a user with no key pair of their
// own: a signature packet and its literal data, compressed ("pgp -sa") or at
// the top level, and an encrypted one, which needs the user's own key.
TEST_F(PgpCodec, SignedMessagesReadWithoutAnOwnKeyAndAnEncryptedOneSaysWhyNot) {
  WriteRings(PublicRingEntry(Key(1), "Bob <bob@example.org>"), "");
  const std::string text = "Signed by Bob\r\n";
  // The signature is made over text whatever Data holds, so passing other data yields a
  // well-formed message with a signature that does not fit. The signature packet comes first, then
  // the literal.
  auto SignedPackets = [&](const std::string &Data) {
    PGPsig_t sig;
    EXPECT_EQ(PgpSignData(text, sig, Key(1).Sec, static_cast<std::uint32_t>(Now - 60)), 0);
    std::string packets, p;
    EXPECT_EQ(PgpWriteSignature(sig, packets), 0);
    PGPliteral_t literal;
    PgpMakeLiteral(Data, "stdin", literal);
    EXPECT_EQ(PgpWriteLiteral(literal, p), 0);
    return packets + p;
  };
  auto Armored = [](const std::string &Binary) {
    std::string a;
    EXPECT_EQ(PgpArmorEncode(Binary, "", true, a), 0);
    return a;
  };
  auto Compressed = [](const std::string &Binary) {
    std::string c;
    EXPECT_EQ(PgpCompress(Binary, c), 0);
    return c;
  };
  // Out counts only for cases with Result 0, as the loop leaves the others before comparing it.
  struct Case {
    const char *Name;
    std::string Message;
    int Options;
    int Result;
    std::string Validity;  // of the one log row
    std::string Out;       // the whole text keeps the line after the armour
  } Cases[] = {
      {"compressed", Armored(Compressed(SignedPackets(text))), 0, 0, "Valid", text + "\r\n"},
      {"at the top level", Armored(SignedPackets(text)), 0, 0, "Valid", text + "\r\n"},
      {"signed only, compressed", Armored(Compressed(SignedPackets(text))), PgpDecodeSignedOnly, 0, "Valid", text},
      {"changed data", Armored(SignedPackets("Signed by Mallory\r\n")), PgpDecodeSignedOnly, -1, "Invalid", ""},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    LogRows.clear();
    Warnings.clear();
    std::string out;
    std::vector<std::string> signers;
    EXPECT_EQ(PgpDecode(C.Message, &signers, C.Options, out), C.Result);
    // The streamed front() is evaluated only when the expectation fails, that is, when there is a
    // first warning to show.
    EXPECT_TRUE(Warnings.empty()) << Warnings.front();
    ASSERT_EQ(LogRows.size(), 1u);
    EXPECT_EQ(LogRows[0][2], C.Validity);
    if (C.Result != 0) {
      EXPECT_EQ(LogRows[0][3], "Bad Signature");
      continue;
    }
    EXPECT_EQ(out, C.Out);
    EXPECT_EQ(signers, (std::vector<std::string>{"Bob <bob@example.org>"}));
  }
  // Encrypted to Bob: without a key of the user's own nothing can open it, and the warning says so.
  const std::uint8_t sk[16] = {1, 2, 3};
  std::string inner = SignedPackets(text), packets;
  ASSERT_EQ(PgpEncryptSessionKey(Key(1).Pub, &inner, sk, true, packets), 0);
  std::string out;
  // PgpDecodeNoMessage does not hold this warning back.
  EXPECT_EQ(PgpDecode(Armored(packets), nullptr, PgpDecodeNoMessage, out), -1);
  EXPECT_EQ(Warnings, (std::vector<std::string>{"This OpenPGP message is encrypted, and you do not have a OpenPGP "
                                                "private key to decrypt it. Create it first!"}));
}

// Good signatures whose keys the reader cannot trust: revoked, expired, or unknown.
TEST_F(PgpCodec, GoodSignaturesByRevokedExpiredOrUnknownKeysAreNotVerified) {
  // Rita's key carries its revocation after the key packet; Eric's was valid two days, ten days ago.
  std::string rita, p;
  // The packets are joined in the order key, revocation, user ID. Class 0x20 covers the key alone,
  // so no user ID is passed, and Rita's own secret key signs it.
  ASSERT_EQ(PgpWritePubKey(Key(2).Pub, rita), 0);
  PGPsig_t revocation;
  ASSERT_EQ(PgpCertifyKey(Key(2).Pub, nullptr, revocation, static_cast<std::uint32_t>(Now - 3600), 0x20, Key(2).Sec),
            0);
  ASSERT_EQ(PgpWriteSignature(revocation, p), 0);
  rita += p;
  ASSERT_EQ(PgpWriteUserId("Rita <rita@example.org>", p), 0);
  rita += p;
  WriteRings(PublicRingEntry(Key(1), "Bob <bob@example.org>") + rita +
                 PublicRingEntry(Key(3), "Eric <eric@example.org>", 2, static_cast<std::uint32_t>(Now - 10 * 86400)),
             "");
  const std::string text = "Signed text\r\n";
  auto SignedBy = [&](int Signer, std::uint32_t At) {
    PGPsig_t sig;
    EXPECT_EQ(PgpSignData(text, sig, Key(Signer).Sec, At), 0);
    std::string packets, literal, armored;
    EXPECT_EQ(PgpWriteSignature(sig, packets), 0);
    PGPliteral_t l;
    PgpMakeLiteral(text, "stdin", l);
    EXPECT_EQ(PgpWriteLiteral(l, literal), 0);
    EXPECT_EQ(PgpArmorEncode(packets + literal, "", true, armored), 0);
    return armored;
  };
  struct Case {
    const char *Name;
    int Signer;
    std::uint32_t At;
    int Result;
    std::string Comment;  // the end of the log row's comment
  } Cases[] = {
      {"Bob's", 1, static_cast<std::uint32_t>(Now - 60), 0, ""},
      {"revoked", 2, static_cast<std::uint32_t>(Now - 7200), -1, "(Revoked Key)"},
      {"expired", 3, static_cast<std::uint32_t>(Now - 9 * 86400), -1, "(Expired Key)"},
      {"unknown", 4, static_cast<std::uint32_t>(Now - 60), -1, "(unknown signature)"},
  };
  // The times show that the key's state at reading counts: Rita's signature is an hour older than
  // her revocation, and Eric's, made 9 days ago, falls inside the two days his key was valid, yet
  // both are refused. Key 4 is in no ring.
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    LogRows.clear();
    std::string out;
    std::vector<std::string> signers;
    EXPECT_EQ(PgpDecode(SignedBy(C.Signer, C.At), &signers, PgpDecodeSignedOnly | PgpDecodeNoMessage, out), C.Result);
    ASSERT_EQ(LogRows.size(), 1u);
    EXPECT_EQ(LogRows[0][2], C.Result == 0 ? "Valid" : "Invalid");
    const std::string &Comment = LogRows[0][3];
    // A test for the ending; the size comparison goes first because the unsigned subtraction would
    // wrap for a shorter comment. Bob's empty ending fits any comment.
    EXPECT_TRUE(Comment.size() >= C.Comment.size() &&
                Comment.compare(Comment.size() - C.Comment.size(), C.Comment.size(), C.Comment) == 0)
        << Comment;
    EXPECT_EQ(signers.empty(), C.Result != 0);
  }
}

TEST_F(PgpCodec, CachingOffAsksEveryTimeAndTheSeedIsWrittenOnlyAfterUse) {
  const std::string seed = PgpRandSeedPath();
  WriteFile(seed, std::string(64, 's'));
  PgpSettings().CacheSig = true;
  PassPhrases = {"pw", "pw", "pw"};
  std::string a, out;
  // Decoding alone leaves the seed file as it was.
  ASSERT_EQ(PgpEncode({}, false, true, false, "one", a, ""), 0);
  PgpEngineShutdown();
  // Signing used the generator, so the shutdown replaced the marker of 64 "s" bytes.
  EXPECT_NE(ReadFile(seed), std::string(64, 's'));
  WriteFile(seed, std::string(64, 's'));
  ASSERT_EQ(PgpDecode(a, nullptr, 0, out), 0);
  PgpEngineShutdown();
  EXPECT_EQ(ReadFile(seed), std::string(64, 's'));
  // With caching switched off, a record cached before is not used.
  ASSERT_EQ(PgpEncode({}, false, true, false, "two", a, ""), 0);
  EXPECT_FALSE(PgpSignCache().empty());
  PgpSettings().CacheSig = false;
  ASSERT_EQ(PgpEncode({}, false, true, false, "three", a, ""), 0);
  // All three signings asked: a shutdown lay between "one" and "two" and ended the cached phrase,
  // and "three" ran with caching off.
  EXPECT_EQ(Prompts.size(), 3u);
}
