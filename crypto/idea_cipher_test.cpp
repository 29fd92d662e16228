// IDEA against the published test vectors, CBC and CFB round trips, and the
// OpenPGP resynchronisation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/idea_cipher.h"

namespace {
std::vector<std::uint8_t> Hex(const std::string &H) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < H.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(H.substr(i, 2), nullptr, 16)));
  return out;
}
}  // namespace

TEST(IdeaCipher, EncryptsAndDecryptsThePublishedVectors) {
  // From the cipher's designers (Lai and Massey) and the NESSIE test set.
  const struct {
    const char *Key, *Plain, *Cipher;
  } cases[] = {
      {"00010002000300040005000600070008", "0000000100020003", "11fbed2b01986de5"},
      {"80000000000000000000000000000000", "0000000000000000", "b1f5f7f87901370f"},
      {"00000000000000000000000000000000", "0000000000000000", "0001000100000000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Key);
    TIdeaKey enc, dec;
    IdeaExpandKey(Hex(c.Key).data(), enc);
    IdeaInvertKey(enc, dec);
    std::uint8_t out[8], back[8];
    IdeaBlock(enc, Hex(c.Plain).data(), out);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), Hex(c.Cipher));
    IdeaBlock(dec, out, back);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 8), Hex(c.Plain));
  }
}

TEST(IdeaCipher, CbcAndCfbRoundTrip) {
  const auto key = Hex("2bd6459f82c5b300952c49104881ff48");
  TIdeaKey enc, dec;
  IdeaExpandKey(key.data(), enc);
  IdeaInvertKey(enc, dec);
  std::vector<std::uint8_t> plain(64);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 37);
  std::vector<std::uint8_t> cipher(64), back(64);
  std::uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8}, iv2[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(IdeaCbcEncrypt(enc, iv, plain.data(), cipher.data(), plain.size()));
  EXPECT_NE(cipher, plain);
  ASSERT_TRUE(IdeaCbcDecrypt(dec, iv2, cipher.data(), back.data(), cipher.size()));
  EXPECT_EQ(back, plain);
  EXPECT_FALSE(IdeaCbcEncrypt(enc, iv, plain.data(), cipher.data(), 7));

  // CFB in uneven pieces with a resynchronisation between two of them, the
  // way OpenPGP packets use it; decrypting the same pieces gives the text back.
  TIdeaCfbContext e, d;
  IdeaCfbInit(e, key.data());
  IdeaCfbInit(d, key.data());
  IdeaCfbEncrypt(e, plain.data(), cipher.data(), 10);
  IdeaCfbSync(e);
  IdeaCfbEncrypt(e, plain.data() + 10, cipher.data() + 10, 54);
  IdeaCfbDecrypt(d, cipher.data(), back.data(), 10);
  IdeaCfbSync(d);
  IdeaCfbDecrypt(d, cipher.data() + 10, back.data() + 10, 54);
  EXPECT_EQ(back, plain);
  // The first block is the plain text XOR the encryption of a zero block.
  std::uint8_t zero[8] = {}, stream[8];
  IdeaBlock(enc, zero, stream);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(cipher[i], plain[i] ^ stream[i]);
  // After the resync the register is the last 8 ciphertext bytes (2..9).
  std::uint8_t next[8];
  IdeaBlock(enc, cipher.data() + 2, next);
  EXPECT_EQ(cipher[10], plain[10] ^ next[0]);
  IdeaCfbWipe(e);
  EXPECT_EQ(e.Position, 0);
}
