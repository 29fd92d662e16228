// The armour writer and reader, CRC-24, radix-64 and the block scanner.
#include <gtest/gtest.h>

#include "security/openpgp/engine/pgp_armor.h"

namespace {
// Returns the radix-64 lines between the first empty line and the line that starts with "=". The
// test for the empty line comes last in the loop, so that line only switches collecting on and is
// not collected itself.
std::vector<std::string> BodyLines(const std::string &Armored) {
  std::vector<std::string> body;
  bool in = false;
  for (const auto &l : PgpSplitLines(Armored)) {
    if (in && !l.empty() && l[0] == '=') break;
    if (in) body.push_back(l);
    if (l.empty()) in = true;
  }
  return body;
}
}  // namespace

TEST(PgpArmor, Crc24OfTheCheckString) {
  const std::string s = "123456789";
  EXPECT_EQ(PgpCrc24Update(reinterpret_cast<const std::uint8_t *>(s.data()), s.size(), PgpCrc24Init), 0x21CF02u);
}

TEST(PgpArmor, BodyLinesHold48BytesAndTheRestEndsPadded) {
  std::string text;
  // 48 bytes make 16 groups of 3, hence 16 * 4 = 64 characters. 0x99 carries packet tag 6 in bits
  // 5 to 2, which gives the public key label tested below.
  ASSERT_EQ(PgpArmorEncode(std::string(48, '\x99'), "", true, text), 0);
  auto body = BodyLines(text);
  ASSERT_EQ(body.size(), 1u);
  EXPECT_EQ(body[0].size(), 64u);
  // The 49th byte starts a second line: one byte alone fills 2 characters and takes 2 of padding.
  ASSERT_EQ(PgpArmorEncode(std::string(49, '\x99'), "", true, text), 0);
  body = BodyLines(text);
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(body[1].size(), 4u);
  EXPECT_EQ(body[1].substr(2), "==");
  EXPECT_EQ(text.find("Comment:"), std::string::npos);
  EXPECT_EQ(text.rfind("-----BEGIN PGP PUBLIC KEY BLOCK-----\r\nVersion: 2.6\r\n\r\n", 0), 0u);
  EXPECT_EQ(PgpArmorEncode("", "", true, text), 1);
}

TEST(PgpArmor, RoundTripsWithCommentAndLabel) {
  std::string bin;
  // The factor 7 is odd, so the first 256 steps reach every byte value once; 300 bytes fill 6
  // lines of 48 and leave 12 for a short one.
  for (int i = 0; i < 300; ++i) bin += static_cast<char>(i * 7);
  bin[0] = static_cast<char>(0x89);  // a signature packet
  std::string text, back;
  ASSERT_EQ(PgpArmorEncode(bin, "hi there", true, text), 0);
  EXPECT_NE(text.find("-----BEGIN PGP SIGNATURE-----\r\n"), std::string::npos);
  EXPECT_NE(text.find("Comment: hi there\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n-----END PGP SIGNATURE-----\r\n\r\n"), std::string::npos);
  ASSERT_EQ(PgpArmorDecode("junk before\r\n" + text + "junk after\r\n", back), 0);
  EXPECT_EQ(back, bin);
}

TEST(PgpArmor, ReaderRefusesDamagedArmour) {
  std::string text, back;
  ASSERT_EQ(PgpArmorEncode("\xA6some bytes of a message", "", true, text), 0);
  ASSERT_EQ(PgpArmorDecode(text, back), 0);
  // A BEGIN line with a trailing blank.
  std::string blank = text;
  blank.insert(blank.find("\r\n"), " ");
  EXPECT_EQ(PgpArmorDecode(blank, back), 1);
  // A wrong checksum.
  std::string crc = text;
  const std::size_t eq = crc.find("\r\n=") + 3;
  // Swapping A and B changes the checksum but stays inside the alphabet, so the refusal comes from
  // the comparison of checksums.
  crc[eq] = crc[eq] == 'A' ? 'B' : 'A';
  EXPECT_EQ(PgpArmorDecode(crc, back), 1);
  // No checksum line.
  std::string noCrc = text.substr(0, text.find("\r\n=") + 2) + "\r\n";
  // The cut also removes the END line, leaving the body followed by an empty line.
  EXPECT_EQ(PgpArmorDecode(noCrc, back), 1);
  // A character outside the alphabet.
  std::string bad = text;
  bad[bad.find("\r\n\r\n") + 4] = '*';
  EXPECT_EQ(PgpArmorDecode(bad, back), 1);
  // Data lines with trailing blanks are trimmed; no header block still reads.
  std::string trimmed;
  for (const auto &l : PgpSplitLines(text))
    if (l.rfind("Version:", 0) != 0 && !l.empty()) trimmed += l + "  \r\n";
  // The loop put two blanks after the BEGIN line as well, and a BEGIN line with a trailing blank
  // is refused, so it is written anew without them.
  trimmed.replace(0, trimmed.find("\r\n"), "-----BEGIN PGP MESSAGE-----");
  EXPECT_EQ(PgpArmorDecode(trimmed, back), 0);
}

TEST(PgpArmor, Radix64LineErrors) {
  std::string out;
  EXPECT_EQ(Radix64DecodeLine("QQ=", 3, out), -1);
  EXPECT_EQ(Radix64DecodeLine("QUJDR", 5, out), 1);
  // A length of 4 covers only "QU J", so the length is fine and the blank is what gets refused.
  EXPECT_EQ(Radix64DecodeLine("QU JD", 4, out), 1);
  EXPECT_EQ(Radix64DecodeLine("QUJDRA==", 8, out), 0);
  // The decoder appends to out, so this also shows that the three refused lines left nothing in
  // it.
  EXPECT_EQ(out, "ABCD");
}

TEST(PgpArmor, ClearSignedLayoutEscapesAndTheScannerRestores) {
  const std::string text = PgpClearSignedText("From me\nfrom you\n-----BEGIN PGP MESSAGE-----\ntrailing   \n\nlast");
  EXPECT_EQ(text, "From me\r\nfrom you\r\n-----BEGIN PGP MESSAGE-----\r\ntrailing\r\n\r\nlast\r\n");
  const std::string msg = PgpClearSignLayout(text, "-----BEGIN PGP SIGNATURE-----\r\n\r\nAAAA\r\n=AAAA\r\n-----END PGP SIGNATURE-----\r\n");
  // The capital matters: "From " at a line start gets "- " in front just as a dash does, while
  // "from " stays as it is.
  EXPECT_NE(msg.find("\r\n- From me\r\nfrom you\r\n- -----BEGIN PGP MESSAGE-----\r\n"), std::string::npos);
  std::vector<std::string> lines, blocks, signedTexts;
  TPgpScanHandlers h;
  h.Line = [&](const std::string &l) { lines.push_back(l); };
  h.Block = [&](const std::string &b, const std::string *s) {
    blocks.push_back(b);
    signedTexts.push_back(s ? *s : "<none>");
  };
  PgpScanArmorBlocks("before\r\n" + msg + "after\r\n", false, h);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(signedTexts[0], text);
  EXPECT_EQ(lines, (std::vector<std::string>{"before", "after"}));
  lines.clear();
  PgpScanArmorBlocks("before\r\n" + msg, true, h);
  EXPECT_TRUE(lines.empty());
}

TEST(PgpArmor, ScannerKeepsTheLastLineWithoutAnEmptyLineBeforeTheSignature) {
  std::vector<std::string> signedTexts;
  TPgpScanHandlers h;
  h.Block = [&](const std::string &, const std::string *s) { signedTexts.push_back(s ? *s : "<none>"); };
  PgpScanArmorBlocks("-----BEGIN PGP SIGNED MESSAGE-----\nHash: MD5\n\nline one\nline two\n"
                     "-----BEGIN PGP SIGNATURE-----\n\nAAAA\n-----END PGP SIGNATURE-----\n"
                     "-----BEGIN PGP MESSAGE-----\nunfinished\n",
                     false, h);
  // The message block at the end has no END line and is not reported, so the signature is the one
  // block delivered.
  ASSERT_EQ(signedTexts.size(), 1u);
  EXPECT_EQ(signedTexts[0], "line one\r\nline two\r\n");
}
