// The engine's packets against GnuPG as an independent reader and writer:
// every packet kind it writes lists cleanly, an IDEA packet GnuPG makes
// decrypts here, and one made here decrypts in GnuPG.
#include <gtest/gtest.h>

#include <cstdio>

#include "security/openpgp/engine/pgp_test_support.h"
#include "tests/support/peer_tool.h"

using namespace pgp_test;
using peer_tool::HaveTool;
using peer_tool::RunTool;

namespace {
// Gives each test its own GnuPG home in a temporary directory, handed to the tools through Env, so
// that no run reads or changes the key ring of the user.
class PgpGnuPG : public ::testing::Test {
protected:
  TTempDir Dir{"pgpgpg"};
  std::vector<std::string> Env;
  void SetUp() override {
    // A skip here leaves Env empty and the test body unrun, but TearDown still runs and tests Env
    // for that case.
    if (!HaveTool("gpg")) GTEST_SKIP() << "gpg is not installed";
    Env = {"GNUPGHOME=" + Dir.Path()};
  }
  void TearDown() override {
    // gpg may leave an agent running for this home, so it is stopped before Dir goes away. The
    // exit code is of no interest.
    int rc = 0;
    if (HaveTool("gpgconf") && !Env.empty()) RunTool({"gpgconf", "--kill", "gpg-agent"}, "", &rc, Env);
  }
  // gpg --list-packets over Data: its listing, with the exit code checked.
  std::string ListPackets(const std::string &Data) {
    const std::string path = Dir / "packets.bin";
    WriteFile(path, Data);
    // Starts at a failing value, so a run that sets no exit code cannot pass as a good one.
    int rc = -1;
    std::string err;
    const std::string out = RunTool({"gpg", "--batch", "--list-only", "--list-packets", path}, "", &rc, Env, false, &err);
    EXPECT_EQ(rc, 0) << err;
    // A good exit code is not enough: the word "invalid" in the error output fails the test as
    // well.
    EXPECT_EQ(err.find("invalid"), std::string::npos) << err;
    return out;
  }
  // Two upper-case digits for each byte, with the leading zero kept: 0x0A gives "0A", so 16 bytes
  // make the 32 digits of a session key. The third char of h holds the terminating zero.
  static std::string Hex(const std::uint8_t *B, std::size_t N) {
    std::string s;
    char h[3];
    for (std::size_t i = 0; i < N; ++i) {
      std::snprintf(h, sizeof h, "%02X", B[i]);
      s += h;
    }
    return s;
  }
};
}  // namespace

TEST_F(PgpGnuPG, ListsKeyRingSignatureAndMessagePackets) {
  const std::string ring = PublicRingEntry(Key(0), "Me <me@example.org>");
  std::string out = ListPackets(ring);
  // This GnuPG names v3 keys without reading their fields.
  EXPECT_NE(out.find("ctb=99 tag=6 hlen=3 plen=143\n:key packet: [obsolete version 3]"), std::string::npos) << out;
  EXPECT_NE(out.find(":user ID packet: \"Me <me@example.org>\""), std::string::npos) << out;
  EXPECT_NE(out.find(":signature packet: algo 1"), std::string::npos) << out;
  // The 5 hashed bytes of a version 3 signature are its class and its four-byte time. Class 0x10
  // certifies a user ID.
  EXPECT_NE(out.find("version 3, created 1699913600, md5len 5, sigclass 0x10"), std::string::npos) << out;
  EXPECT_NE(out.find("digest algo 1"), std::string::npos) << out;
  EXPECT_NE(out.find(":trust packet:"), std::string::npos) << out;

  out = ListPackets(SecretRingEntry(Key(0), "Me <me@example.org>", "pw"));
  // 0x95 is an old-format header byte: bits 2 to 5 give tag 5 and the low two bits give a two-byte
  // length, hence a header of 3 bytes. The public key's 0x99 gives tag 6 in the same way.
  EXPECT_NE(out.find("ctb=95 tag=5 hlen=3"), std::string::npos) << out;

  PGPsig_t sig;
  ASSERT_EQ(PgpSignData("abc", sig, Key(0).Sec, 1700000000), 0);
  std::string sigPacket;
  ASSERT_EQ(PgpWriteSignature(sig, sigPacket), 0);
  out = ListPackets(sigPacket);
  // Class 0x00 marks a signature over binary data, in contrast to the 0x10 of the certification
  // above.
  EXPECT_NE(out.find("version 3, created 1700000000, md5len 5, sigclass 0x00"), std::string::npos) << out;

  const std::uint8_t sk[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  PGPliteral_t lit;
  PgpMakeLiteral("hello", "stdin", lit);
  std::string litPacket, packets;
  ASSERT_EQ(PgpWriteLiteral(lit, litPacket), 0);
  // Given the literal packet as well, the call writes both the encrypted session key and the data
  // packet, and both are looked for below.
  ASSERT_EQ(PgpEncryptSessionKey(Key(0).Pub, &litPacket, sk, true, packets), 0);
  out = ListPackets(packets);
  EXPECT_NE(out.find(":pubkey enc packet: version 3, algo 1"), std::string::npos) << out;
  EXPECT_NE(out.find(":encrypted data packet:"), std::string::npos) << out;

  // The armour GnuPG reads back to the same packets.
  std::string armored;
  ASSERT_EQ(PgpArmorEncode(ring, "a comment", true, armored), 0);
  const std::string path = Dir / "ring.asc";
  WriteFile(path, armored);
  int rc = -1;
  const std::string dearmored = RunTool({"gpg", "--batch", "--dearmor", "-o", "-", path}, "", &rc, Env);
  EXPECT_EQ(rc, 0);
  // Equal bytes show that the armour lost and added nothing, which a mere listing would not.
  EXPECT_EQ(dearmored, ring);
}

// Takes the session key from GnuPG's own report, so the engine's data decryption is tested without
// its pass-phrase handling.
TEST_F(PgpGnuPG, IdeaPacketOfGnuPGDecryptsWithItsSessionKey) {
  const std::string plainPath = Dir / "plain.txt", encPath = Dir / "plain.gpg";
  WriteFile(plainPath, "a text for IDEA\n");
  int rc = -1;
  std::string err;
  // Without compression the decrypted bytes are a literal packet at once, which PgpReadLiteral
  // below needs. Loopback mode takes the pass phrase from the command line without opening a
  // dialog.
  RunTool({"gpg", "--batch", "--yes", "--pinentry-mode", "loopback", "--passphrase", "pw", "--symmetric",
           "--cipher-algo", "IDEA", "--rfc2440", "--s2k-count", "1024", "--compress-algo", "none", "-o", encPath, plainPath},
          "", &rc, Env, false, &err);
  // Only a failure that names IDEA skips the test; any other one is caught by the assertion that
  // follows.
  if (rc != 0 && err.find("IDEA") != std::string::npos) GTEST_SKIP() << "this GnuPG has no IDEA: " << err;
  ASSERT_EQ(rc, 0) << err;
  // This run is wanted for the session key in its error output. The text itself is thrown away,
  // and the search below decides whether the run was of use.
  RunTool({"gpg", "--batch", "--pinentry-mode", "loopback", "--passphrase", "pw", "--show-session-key",
           "--ignore-mdc-error", "-o", "/dev/null", "-d", encPath},
          "", &rc, Env, false, &err);
  const std::size_t at = err.find("session key: '1:");
  ASSERT_NE(at, std::string::npos) << err;
  // The searched text is 16 characters long and ends with the cipher number 1 for IDEA, so the
  // key's 32 hex digits start at offset 16.
  const std::string hex = err.substr(at + 16, 32);
  std::uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  // The symmetric session key packet, then the encrypted data packet.
  const std::string message = ReadFile(encPath);
  std::size_t size = 0, hs = 0;
  // The size includes the header, so cutting that many bytes off leaves the message starting at
  // the data packet.
  ASSERT_EQ(PgpPacketSize(message, 0, size, hs), 0);
  const std::string dataPacket = message.substr(size);
  std::string plain;
  ASSERT_EQ(PgpDecryptData(dataPacket, key, plain), 0);
  PGPliteral_t lit;
  ASSERT_EQ(PgpReadLiteral(plain, lit), 0);
  EXPECT_EQ(lit.data, "a text for IDEA\n");
  // One flipped key bit must give an error instead of garbled text. Error 11 is one of the two on
  // which PgpChangePassphrase asks again.
  key[0] ^= 1;
  EXPECT_EQ(PgpDecryptData(dataPacket, key, plain), 2);
  EXPECT_EQ(PgpLastError, 11);
}

// The opposite direction: GnuPG gets the session key on its command line, so neither a key ring
// nor a pass phrase takes part.
TEST_F(PgpGnuPG, EngineIdeaPacketDecryptsInGnuPG) {
  const std::uint8_t sk[16] = {0x13, 0x82, 0x54, 0x4E, 0x61, 0xD6, 0xF9, 0x44,
                               0xFF, 0xD4, 0xF3, 0xDF, 0xBD, 0xC3, 0x3C, 0xC5};
  PGPliteral_t lit;
  PgpMakeLiteral("made by the engine\r\n", "stdin", lit);
  std::string litPacket, packet;
  ASSERT_EQ(PgpWriteLiteral(lit, litPacket), 0);
  ASSERT_EQ(PgpEncryptData(litPacket, sk, true, packet), 0);
  const std::string path = Dir / "engine.gpg";
  WriteFile(path, packet);
  int rc = -1;
  std::string err;
  // The prefix 1 names IDEA as the cipher of the key that follows.
  const std::string out = RunTool({"gpg", "--batch", "--override-session-key", "1:" + Hex(sk, 16),
                                   "--ignore-mdc-error", "-d", path},
                                  "", &rc, Env, false, &err);
  // Both words are needed for a skip, so an error that only mentions the cipher still reaches the
  // comparison below.
  if (rc != 0 && err.find("IDEA") != std::string::npos && err.find("not") != std::string::npos)
    GTEST_SKIP() << "this GnuPG has no IDEA: " << err;
  // The text is compared with its CR LF, so a changed line end fails too.
  EXPECT_EQ(out, "made by the engine\r\n") << err;
}

// Needs no GnuPG home, hence a plain test outside the fixture with its own check for the tool.
TEST(PgpDump, ListsEveryPacketKindTheEngineWrites) {
  if (!HaveTool("pgpdump")) GTEST_SKIP() << "pgpdump is not installed";
  const std::uint8_t sk[16] = {7};
  PGPliteral_t lit;
  PgpMakeLiteral("hello", "stdin", lit);
  std::string litPacket, message, sigPacket;
  ASSERT_EQ(PgpWriteLiteral(lit, litPacket), 0);
  ASSERT_EQ(PgpEncryptSessionKey(Key(0).Pub, &litPacket, sk, true, message), 0);
  PGPsig_t sig;
  ASSERT_EQ(PgpSignData("abc", sig, Key(0).Sec, 1700000000), 0);
  ASSERT_EQ(PgpWriteSignature(sig, sigPacket), 0);
  std::string compressed;
  // Compression hides the inner packets behind one outer packet, and that kind does not occur in
  // the joined data below, so it becomes a case of its own.
  ASSERT_EQ(PgpCompress(sigPacket + litPacket, compressed), 0);
  const std::string all = PublicRingEntry(Key(0), "Me <me@example.org>") +
                          SecretRingEntry(Key(0), "Me <me@example.org>", "pw") + message + sigPacket + litPacket;
  const struct {
    std::string Data;
    std::vector<std::string> Expect;
  } cases[] = {
      {all,
       {"Old: Public Key Packet(tag 6)", "Old: Trust Packet(tag 12)", "Old: User ID Packet(tag 13)",
        "Old: Signature Packet(tag 2)", "Old: Secret Key Packet(tag 5)",
        "Old: Public-Key Encrypted Session Key Packet(tag 1)", "Old: Symmetrically Encrypted Data Packet(tag 9)",
        "Old: Literal Data Packet(tag 11)", "Hash alg - MD5(hash 1)", "Sym alg - IDEA(sym 1)"}},
      {compressed, {"Old: Compressed Data Packet(tag 8)", "Comp alg - ZIP <RFC1951>(comp 1)"}},
  };
  for (const auto &c : cases) {
    TTempDir dir("pgpdump");
    WriteFile(dir / "packets.bin", c.Data);
    int rc = -1;
    std::string err;
    const std::string out = RunTool({"pgpdump", dir / "packets.bin"}, "", &rc, {}, false, &err);
    EXPECT_EQ(rc, 0) << err;
    // Any text in the error output counts as a complaint about the packets, even when the exit
    // code is 0.
    EXPECT_TRUE(err.empty()) << err;
    for (const auto &e : c.Expect) EXPECT_NE(out.find(e), std::string::npos) << e << "\n" << out;
  }
}
