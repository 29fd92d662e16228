// Packet headers, MPIs, the packet readers and writers, compression and the ring packet reader.
#include <gtest/gtest.h>

#include "security/openpgp/engine/pgp_test_support.h"

using namespace pgp_test;

// The body is 11 bytes more than the data: mode 1, name length 1, "stdin" 5, timestamp 4. So 244
// bytes of data give a body of 255, the largest that a one-byte length holds (0xAC), 245 give 256
// and a two-byte length (0xAD), and 70000 need four bytes (0xAE). The low two bits of the CTB
// carry the length type, and the tag stays 11.
TEST(PgpPackets, LiteralHeaderLengthByBodySize) {
  const struct {
    std::size_t Data;
    std::uint8_t Ctb;
  } cases[] = {{255 - 6 - 5, 0xAC}, {256 - 6 - 5, 0xAD}, {70000, 0xAE}};
  for (const auto &c : cases) {
    PGPliteral_t lit;
    PgpMakeLiteral(std::string(c.Data, 'x'), "stdin", lit);
    std::string p;
    ASSERT_EQ(PgpWriteLiteral(lit, p), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(p[0]), c.Ctb) << c.Data;
    PGPliteral_t back;
    ASSERT_EQ(PgpReadLiteral(p, back), 0);
    EXPECT_EQ(back.data, lit.data);
    EXPECT_EQ(back.name, "stdin");
    EXPECT_EQ(back.mode, 'b');
  }
}

// The 12 bytes are version 1, key ID 8, algorithm 1 and the bit count of the MPI 2. A 2048-bit
// modulus gives 256 + 12 = 268, which needs the two-byte length of 0x85, while a 1024-bit one
// gives 128 + 12 = 140 and fits the one-byte length of 0x84.
TEST(PgpPackets, SessionKeyPacketBodyIs12PlusTheModulus) {
  // Any odd 2048-bit number serves as the modulus of a public operation.
  PGPpubkey_t pub;
  // 1 + 254 + 1 bytes make 256, and the top bit of 0xC3 makes the number exactly 2048 bits long.
  pub.N = "\xC3" + std::string(254, '\x5A') + "\x01";
  // The explicit length keeps the zero byte in the middle; without it the string would end after
  // the first byte.
  pub.E = std::string("\x01\x00\x01", 3);
  const std::uint8_t key[16] = {1, 2, 3};
  std::string p;
  ASSERT_EQ(PgpEncryptSessionKey(pub, nullptr, key, false, p), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(p[0]), 0x85);
  EXPECT_EQ((static_cast<std::uint8_t>(p[1]) << 8) | static_cast<std::uint8_t>(p[2]), 268);
  ASSERT_EQ(PgpEncryptSessionKey(Key(0).Pub, nullptr, key, false, p), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(p[0]), 0x84);
  PGPpkesk_t k;
  ASSERT_EQ(PgpReadSessionKeyPacket(p, k), 0);
  T_PGPKEYID id;
  PgpKeyIdOfModulus(Key(0).Pub.N, id);
  EXPECT_EQ(k.key_id, id);
}

TEST(PgpPackets, KeysRoundTripAndOtherAlgorithmsAreRefused) {
  std::string p;
  ASSERT_EQ(PgpWritePubKey(Key(0).Pub, p), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(p[0]), 0x99);
  PGPpubkey_t pub;
  ASSERT_EQ(PgpReadPubKey(p, pub), 0);
  EXPECT_EQ(pub.N, Key(0).Pub.N);
  EXPECT_EQ(pub.length, p.size());
  std::string elg = p;
  // Offset 10 is the algorithm byte: header 3, version 1, creation time 4, validity 2. Any change
  // to those fields or to the header's size moves it.
  elg[10] = 16;
  EXPECT_NE(PgpReadPubKey(elg, pub), 0);
  EXPECT_EQ(PgpLastError, 9);
  ASSERT_EQ(PgpWriteSecKey(Key(0).Sec, p), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(p[0]), 0x95);
  PGPseckey_t sec;
  ASSERT_EQ(PgpReadSecKey(p, sec), 0);
  EXPECT_EQ(sec.D, Key(0).Sec.D);
  EXPECT_EQ(sec.cksum, Key(0).Sec.cksum);
  // With its last byte gone the packet is shorter than its header states, and the reader must
  // refuse it instead of returning a partial key.
  EXPECT_NE(PgpReadSecKey(p.substr(0, p.size() - 1), sec), 0);
}

// The limit is one below what a one-byte length could hold: 254 bytes plus the 2-byte header make
// 256, and 255 bytes are already refused with -1 and error 3.
TEST(PgpPackets, UserIdsUpTo254Bytes) {
  std::string p;
  EXPECT_EQ(PgpWriteUserId(std::string(254, 'u'), p), 0);
  EXPECT_EQ(p.size(), 256u);
  std::string name;
  ASSERT_EQ(PgpReadUserId(p, name), 0);
  EXPECT_EQ(name, std::string(254, 'u'));
  EXPECT_EQ(PgpWriteUserId(std::string(255, 'u'), p), -1);
  EXPECT_EQ(PgpLastError, 3);
}

TEST(PgpPackets, TrustPacketsAreExactlyThreeBytes) {
  std::string p;
  PgpWriteTrust(0x87, p);
  EXPECT_EQ(p, std::string("\xB0\x01\x87", 3));
  std::uint8_t t = 0;
  // This is the same one-byte body under a two-byte length, which makes the packet four bytes
  // long. The reader goes by the exact form and refuses it although the value could be read.
  EXPECT_EQ(PgpReadTrust(std::string("\xB1\x00\x01\x87", 4), t), 1);
  EXPECT_EQ(PgpLastError, 3);
}

// A count of 9 bits takes two bytes, of which the first may use only its lowest bit, so FF 81 is
// read as 01 81. With the end at 3 just one of the two bytes is left, and the read fails with -1.
TEST(PgpPackets, MpiIsMaskedToItsStatedBitCount) {
  const std::string data("\x00\x09\xFF\x81", 4);
  std::size_t pos = 0;
  std::string v;
  ASSERT_EQ(PgpReadMpi(data, pos, data.size(), v), 0);
  EXPECT_EQ(v, std::string("\x01\x81", 2));
  pos = 0;
  EXPECT_NE(PgpReadMpi(data, pos, 3, v), 0);
  EXPECT_EQ(PgpLastError, -1);
}

TEST(PgpPackets, CompressesAndInflatesWithLimits) {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += "line " + std::to_string(i) + "\r\n";
  std::string packet, back;
  ASSERT_EQ(PgpCompress(data, packet), 0);
  // 0xA3 is tag 8 with length type 3, the indeterminate length: the packet states no size and runs
  // to the end of the data.
  EXPECT_EQ(static_cast<std::uint8_t>(packet[0]), 0xA3);
  ASSERT_EQ(PgpDecompress(packet, back), 0);
  EXPECT_EQ(back, data);
  EXPECT_NE(PgpCompress("", packet), 0);
  EXPECT_EQ(PgpLastError, 3);
  // A packet that inflates to more than 64 times its size stops with error 10.
  ASSERT_EQ(PgpCompress(std::string(4 << 20, '\0'), packet), 0);
  EXPECT_NE(PgpDecompress(packet, back), 0);
  EXPECT_EQ(PgpLastError, 10);
  // Damaged deflate data.
  ASSERT_EQ(PgpCompress(data, packet), 0);
  // Half of the deflate stream has no final block, so inflating must fail instead of returning the
  // part that could be read.
  packet.resize(packet.size() / 2);
  EXPECT_NE(PgpDecompress(packet, back), 0);
  EXPECT_EQ(PgpLastError, 10);
}

TEST(PgpPackets, RingPacketsStepOverNewFormatAndStopAtCompressed) {
  std::string uid, trust, comp;
  PgpWriteUserId("someone", uid);
  PgpWriteTrust(3, trust);
  // Bit 6 of 0xC2 marks a new-format header; a length byte of 3 and three body bytes follow. The
  // ring reader has to use that length to reach the user ID behind it.
  const std::string newFormat("\xC2\x03\x01\x02\x03", 5);
  ASSERT_EQ(PgpCompress("abc", comp), 0);
  const std::string ring = newFormat + uid + trust + comp + uid;
  std::size_t off = 0;
  TPgpRingPacket p;
  ASSERT_EQ(PgpReadRingPacket(ring, off, p), 0);
  EXPECT_EQ(p.Kind, TPgpRingKind::UserId);
  EXPECT_EQ(p.UserId, "someone");
  ASSERT_EQ(PgpReadRingPacket(ring, off, p), 0);
  EXPECT_EQ(p.Kind, TPgpRingKind::Trust);
  // The compressed packet ends the reading with 1 and error 4, so the second user ID behind it is
  // not returned. An offset at the end of the data gives -1 instead, which lets callers tell a
  // stop from a normal end.
  EXPECT_EQ(PgpReadRingPacket(ring, off, p), 1);
  EXPECT_EQ(PgpLastError, 4);
  std::size_t end = ring.size();
  EXPECT_EQ(PgpReadRingPacket(ring, end, p), -1);
}

// 0xA3 is a proper CTB whose length type 3 gives no size (error 3). 0x23 is the same byte without
// the top bit that each CTB must have, so it is no packet at all (error 2).
TEST(PgpPackets, IndeterminateLengthHasNoSize) {
  std::size_t size = 0, hs = 0;
  EXPECT_NE(PgpPacketSize(std::string("\xA3\x01", 2), 0, size, hs), 0);
  EXPECT_EQ(PgpLastError, 3);
  EXPECT_NE(PgpPacketSize(std::string("\x23\x01", 2), 0, size, hs), 0);
  EXPECT_EQ(PgpLastError, 2);
}

TEST(PgpPackets, TruncatedAndDamagedInputStaysWithinBounds) {
  const std::uint8_t sk[16] = {3};
  PGPliteral_t lit;
  PgpMakeLiteral("some literal text", "stdin", lit);
  std::string litPacket, message;
  ASSERT_EQ(PgpWriteLiteral(lit, litPacket), 0);
  ASSERT_EQ(PgpEncryptSessionKey(Key(0).Pub, &litPacket, sk, true, message), 0);
  const std::string all = PublicRingEntry(Key(0), "Me <me@example.org>") +
                          SecretRingEntry(Key(0), "Me <me@example.org>", "pw") + message + litPacket;
  // Success is not required of any reader here. What counts is that each returns normally on the
  // input and that a reader reporting success never gives a length beyond the bytes it was handed.
  auto readAll = [](const std::string &in) {
    PGPpubkey_t pub;
    PGPseckey_t sec;
    PGPsig_t sig;
    PGPliteral_t l;
    PGPpkesk_t esk;
    std::string s;
    if (PgpReadPubKey(in, pub) == 0) {
      EXPECT_LE(pub.length, in.size());
    }
    if (PgpReadSecKey(in, sec) == 0) {
      EXPECT_LE(sec.length, in.size());
    }
    if (PgpReadSignature(in, sig) == 0) {
      EXPECT_LE(sig.length, in.size());
    }
    if (PgpReadLiteral(in, l) == 0) {
      EXPECT_LE(l.length, in.size());
    }
    if (PgpReadSessionKeyPacket(in, esk) == 0) {
      EXPECT_LE(esk.length, in.size());
    }
    PgpDecompress(in, s);
    TpgpKeyList list;
    PgpReadKeyRing(in, list, true);
  };
  for (std::size_t n = 0; n <= all.size(); n += 3) readAll(all.substr(0, n));
  for (std::size_t i = 0; i < all.size(); i += 5) {
    std::string damaged = all;
    // The XOR flips four bits, so the byte is certain to change whatever its value was.
    damaged[i] = static_cast<char>(damaged[i] ^ 0xA5);
    // The readers parse from offset 0, so the input begins at most 200 bytes before the damaged
    // byte. With i = 205 it begins at 5 and the damage lies at index 200; a moving start also lets
    // packets further along, and the middles of packets, be parsed first.
    readAll(damaged.substr(i > 200 ? i - 200 : 0));
  }
}
