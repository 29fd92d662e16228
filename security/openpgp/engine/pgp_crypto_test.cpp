// Key IDs, signatures, session keys, encrypted data and the secret-key protection.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/hashes.h"
#include "crypto/idea_cipher.h"
#include "security/openpgp/engine/pgp_test_support.h"

using namespace pgp_test;

// Exercises the crypto steps by round trips and by values recomputed independently with TaMD5.
// Key(0) and Key(1) serve as two different key pairs, so that a result tied to one can be shown to
// fail with the other. Several tests pass a record through its packet form and back before using
// it, which also covers the fields carried by the packet. PgpLastError is shared state, so it is
// read straight after the call whose failure it describes.
TEST(PgpCrypto, KeyIdSelfTestAndTheLow64Bits) {
  EXPECT_TRUE(PgpKeyIdSelfTest());
  T_PGPKEYID id;
  ASSERT_EQ(PgpKeyIdOfModulus(Key(0).Pub.N, id), 0);
  const std::string &n = Key(0).Pub.N;
  // The ID is the last eight bytes of the big-endian modulus, which are its low 64 bits.
  EXPECT_EQ(PgpWriteKeyId(id), n.substr(n.size() - 8));
  // Three zero bytes still make a modulus of 0 bits, so the length of the string alone does not
  // make it valid.
  EXPECT_EQ(PgpKeyIdOfModulus(std::string(3, '\0'), id), -1);
  char expect[16];
  std::snprintf(expect, sizeof expect, "0x%.8x", id.a);
  EXPECT_EQ(PgpShortKeyId(id), expect);
}

TEST(PgpCrypto, SignatureHashesDataClassAndTime) {
  PGPsig_t sig;
  const std::uint32_t t = 0x5F000001;
  ASSERT_EQ(PgpSignData("abc", sig, Key(0).Sec, t), 0);
  EXPECT_EQ(sig.classification, 0);
  EXPECT_EQ(sig.timestamp, t);
  EXPECT_EQ(sig.length, 24 + sig.I.size());
  TaMD5 md5;
  md5.HashInit();
  // The hashed trailer is the class byte 0 followed by the timestamp 0x5F000001, high byte first:
  // 5F 00 00 01.
  const std::uint8_t tail[5] = {0, 0x5F, 0, 0, 1};
  md5.HashUpdate("abc", 3);
  md5.HashUpdate(tail, 5);
  std::vector<std::uint8_t> d;
  std::size_t n = 0;
  md5.HashFinal(d, n);
  // The signature carries the first two digest bytes in the clear as ck.
  EXPECT_EQ(sig.ck[0], d[0]);
  EXPECT_EQ(sig.ck[1], d[1]);
  EXPECT_EQ(PgpCheckSignature("abc", sig, Key(0).Pub), 0);
  EXPECT_EQ(PgpCheckSignature("abd", sig, Key(0).Pub), 1);
  // A wrong signer gives 1 (bad), the same as changed data, and not -1 (error).
  EXPECT_EQ(PgpCheckSignature("abc", sig, Key(1).Pub), 1);
  std::string packet;
  ASSERT_EQ(PgpWriteSignature(sig, packet), 0);
  // 0x89 is 0x80, plus tag 2 shifted left by two (0x08), plus 1 for a two-byte length.
  EXPECT_EQ(static_cast<std::uint8_t>(packet[0]), 0x89);
  PGPsig_t back;
  ASSERT_EQ(PgpReadSignature(packet, back), 0);
  EXPECT_EQ(PgpCheckSignature("abc", back, Key(0).Pub), 0);
}

TEST(PgpCrypto, KeyCertificationWithAnotherUserIdIsBad) {
  PGPsig_t sig;
  const std::string uid = "Alice <alice@example.org>", other = "Mallory <m@example.org>";
  ASSERT_EQ(PgpCertifyKey(Key(1).Pub, &uid, sig, 1000, 0x10, Key(0).Sec), 0);
  EXPECT_EQ(PgpCheckKeySignature(Key(1).Pub, &uid, sig, Key(0).Pub), 0);
  EXPECT_EQ(PgpCheckKeySignature(Key(1).Pub, &other, sig, Key(0).Pub), 1);
  // Class 0x10 covers a user ID, so leaving it out is an error (-1) and not a bad signature (1).
  EXPECT_EQ(PgpCheckKeySignature(Key(1).Pub, nullptr, sig, Key(0).Pub), -1);
  ASSERT_EQ(PgpCertifyKey(Key(1).Pub, nullptr, sig, 1000, 0x20, Key(1).Sec), 0);
  // Class 0x20 covers the key alone, so the user ID passed here has no effect on the result.
  EXPECT_EQ(PgpCheckKeySignature(Key(1).Pub, &other, sig, Key(1).Pub), 0);
}

TEST(PgpCrypto, SessionKeyOpensOnlyWithTheRightKeyAndIntactData) {
  const std::uint8_t sk[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  const std::string data = "the secret text";
  std::string packets;
  ASSERT_EQ(PgpEncryptSessionKey(Key(0).Pub, &data, sk, false, packets), 0);
  std::size_t off = 0;
  std::string esk, enc;
  ASSERT_EQ(PgpNextPacket(packets, off, esk), 0);
  ASSERT_EQ(PgpNextPacket(packets, off, enc), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(enc[0]), 0xA6);
  // The 15 extra bytes are 5 of packet header (one tag, four length) and a 10-byte prefix: 8
  // random bytes and a repeat of the last two.
  EXPECT_EQ(enc.size(), data.size() + 15);
  PGPpkesk_t k;
  ASSERT_EQ(PgpReadSessionKeyPacket(esk, k), 0);
  std::string plain;
  ASSERT_EQ(PgpOpenSessionKey(Key(0).Sec, k, enc, plain), 0);
  EXPECT_EQ(plain, data);
  // Another secret key: its key ID does not match, and forged to match, RSA fails.
  EXPECT_NE(PgpOpenSessionKey(Key(1).Sec, k, enc, plain), 0);
  EXPECT_EQ(PgpLastError, 3);
  // With the ID forged, the comparison of IDs passes and the failure has to come from the RSA
  // step.
  PgpKeyIdOfModulus(Key(1).Pub.N, k.key_id);
  EXPECT_NE(PgpOpenSessionKey(Key(1).Sec, k, enc, plain), 0);
  EXPECT_EQ(PgpLastError, 3);
  // Damaged data: the check bytes of the prefix fail.
  ASSERT_EQ(PgpReadSessionKeyPacket(esk, k), 0);
  std::string damaged = enc;
  // Offset 5 skips the header, and 9 is the second of the two repeated bytes that end the prefix.
  damaged[5 + 9] ^= 0x55;
  EXPECT_EQ(PgpOpenSessionKey(Key(0).Sec, k, damaged, plain), 2);
  EXPECT_EQ(PgpLastError, 11);
}

TEST(PgpCrypto, EncryptedDataOf100BytesIs115) {
  const std::uint8_t sk[16] = {1};
  std::string packet, plain;
  ASSERT_EQ(PgpEncryptData(std::string(100, 'a'), sk, false, packet), 0);
  EXPECT_EQ(packet.size(), 115u);
  ASSERT_EQ(PgpDecryptData(packet, sk, plain), 0);
  EXPECT_EQ(plain, std::string(100, 'a'));
  // 0xAC is an old-format header with tag 11, so the packet is refused before any decryption.
  EXPECT_EQ(PgpDecryptData(std::string("\xAC\x01x", 3), sk, plain), 1);
  EXPECT_EQ(PgpLastError, 2);
}

TEST(PgpCrypto, SecretKeyProtectionAndWrongPassPhrase) {
  std::uint8_t good[16], bad[16];
  Digest("correct horse", good);
  Digest("wrong horse", bad);
  PGPseckey_t prot, open;
  ASSERT_EQ(PgpEncryptSecKey(Key(0).Sec, good, prot), 0);
  EXPECT_EQ(prot.algorithm, 1);
  EXPECT_NE(prot.D, Key(0).Sec.D);
  std::string packet;
  ASSERT_EQ(PgpWriteSecKey(prot, packet), 0);
  PGPseckey_t read;
  ASSERT_EQ(PgpReadSecKey(packet, read), 0);
  EXPECT_EQ(PgpDecryptSecKey(read, bad, open), 1);
  EXPECT_EQ(PgpLastError, 8);
  ASSERT_EQ(PgpDecryptSecKey(read, good, open), 0);
  EXPECT_EQ(open.D, Key(0).Sec.D);
  EXPECT_EQ(open.U, Key(0).Sec.U);
  // Stored without protection, the key opens as it is.
  ASSERT_EQ(PgpDecryptSecKey(Key(0).Sec, bad, open), 0);
  EXPECT_EQ(open.D, Key(0).Sec.D);
  // The opened key signs.
  PGPsig_t sig;
  ASSERT_EQ(PgpSignData("x", sig, open, 5), 0);
  EXPECT_EQ(PgpCheckSignature("x", sig, Key(0).Pub), 0);
}

TEST(PgpCrypto, FingerprintIsMd5OfTheNumbers) {
  PGPpubkey_t k;
  // The explicit length keeps the leading zero byte in N. The fingerprint must skip that byte, as
  // the expected hash covers only 01 02 11.
  k.N = std::string("\x00\x01\x02", 3);
  k.E = "\x11";
  TaMD5 md5;
  md5.HashInit();
  md5.HashUpdate("\x01\x02\x11", 3);
  std::vector<std::uint8_t> d;
  std::size_t n = 0;
  md5.HashFinal(d, n);
  char hex[33];
  // Each call writes two digits and a terminator that the next call overwrites; the last
  // terminator lands in hex[32].
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[static_cast<std::size_t>(i)]);
  EXPECT_EQ(PgpFingerprint(k), std::string(hex, 32));
}
