/*
 * Checks the BER codec against exact byte strings written as hexadecimal text. The encoder tests
 * compare the bytes and, for integers, decode them again; the header test feeds hand-written bytes
 * and compares the returned size, length and tag. The decoder test walks one buffer with a shared
 * position, so its steps depend on each other and must stay in order.
 */
#include "crypto/ber_codec.h"

#include <gtest/gtest.h>

#include "crypto/ber_test_support.h"

namespace {

using ber_test::Bytes;
using ber_test::Hex;

const std::uint8_t *U(const std::string &S) { return reinterpret_cast<const std::uint8_t *>(S.data()); }

// Minimal means that the top bit of the first content byte must already show the sign: 128 needs
// 00 80, because 80 alone reads as -128. The values stay within 32 bits because the decoder
// returns an int32 while the encoder takes an int64.
TEST(BerCodecTest, IntegersAreMinimalTwosComplement) {
  const struct {
    std::int64_t Value;
    const char *Want;
  } cases[] = {
      {0, "02 01 00"},          {127, "02 01 7f"},         {128, "02 02 00 80"},     {255, "02 02 00 ff"},
      {256, "02 02 01 00"},     {-1, "02 01 ff"},          {-128, "02 01 80"},       {-129, "02 02 ff 7f"},
      {28672, "02 02 70 00"},   {2147483647, "02 04 7f ff ff ff"}, {-2147483647 - 1, "02 04 80 00 00 00"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Hex(BerEncodeInteger(c.Value)), c.Want) << c.Value;
    const std::string b = BerEncodeInteger(c.Value);
    std::size_t pos = 0;
    std::int32_t back = 0;
    ASSERT_TRUE(BerDecodeInteger(U(b), b.size(), pos, back)) << c.Value;
    EXPECT_EQ(back, c.Value);
    EXPECT_EQ(pos, b.size());
  }
}

// Above 127 the first length byte is 80 plus the number of length bytes that follow: 70000 is 01
// 11 70, three bytes, hence 83 01 11 70.
TEST(BerCodecTest, LengthsTakeTheShortFormUpTo127AndTheLongFormAbove) {
  const struct {
    std::size_t Len;
    const char *Header;
  } cases[] = {{0, "04 00"}, {127, "04 7f"}, {128, "04 81 80"}, {255, "04 81 ff"}, {256, "04 82 01 00"},
               {70000, "04 83 01 11 70"}};
  for (const auto &c : cases) {
    const std::string b = BerEncodeOctetString(std::string(c.Len, 'x'));
    const std::string want = c.Header;
    // Each byte takes two digits and a space except the last, so (size + 1) / 3 counts the bytes:
    // "04 82 01 00" has 11 characters and gives 4.
    EXPECT_EQ(Hex(b.substr(0, (want.size() + 1) / 3)), want) << c.Len;
    EXPECT_EQ(b.size(), (want.size() + 1) / 3 + c.Len);
  }
}

TEST(BerCodecTest, HeadersThatCannotBeReadAnswerZero) {
  const struct {
    const char *Name;
    std::string Data;
    int Want;
    std::int64_t Length;
    std::uint32_t Tag;
  } cases[] = {
      {"short form", Bytes({0x30, 0x05}), 2, 5, 16},
      {"four length bytes", Bytes({0x04, 0x84, 0x00, 0x0f, 0xa0, 0x00}), 6, 1024000, 4},
      {"five length bytes", Bytes({0x04, 0x85, 0, 0, 0, 0, 1}), 0, 0, 0},
      {"length bytes missing", Bytes({0x04, 0x82, 0x01}), 0, 0, 0},
      {"indefinite", Bytes({0x30, 0x80}), 2, -1, 16},
      {"high tag number", Bytes({0x9f, 0x81, 0x00, 0x00}), 4, 0, 128},
      {"high tag number cut", Bytes({0x9f, 0x81}), 0, 0, 0},
      {"empty", std::string(), 0, 0, 0},
  };
  for (const auto &c : cases) {
    int cls = 0;
    std::uint32_t tag = 0;
    std::int64_t len = 0;
    bool constructed = false;
    const int h = BerDecodeHeader(U(c.Data), c.Data.size(), 0, cls, tag, len, constructed);
    EXPECT_EQ(h, c.Want) << c.Name;
    // Length and tag are compared only after a readable header; the zeros in the failing rows are
    // fillers.
    if (h > 0) {
      EXPECT_EQ(len, c.Length) << c.Name;
      EXPECT_EQ(tag, c.Tag) << c.Name;
    }
  }
}

TEST(BerCodecTest, DecodersStepOverAMismatchAndStopAtTheEnd) {
  // The parts take 4, 3 and 3 bytes, so the elements start at 0, 4 and 7 and the data ends at 10.
  // The last one claims 127 content bytes but has one.
  const std::string b = BerEncodeOctetString("ab") + BerEncodeBoolean(true) + Bytes({0x04, 0x7f, 0x61});
  std::size_t pos = 0;
  std::int32_t v = 0;
  EXPECT_FALSE(BerDecodeInteger(U(b), b.size(), pos, v));
  EXPECT_EQ(pos, 4u);  // past the octet string all the same
  bool t = false;
  EXPECT_TRUE(BerDecodeBoolean(U(b), b.size(), pos, t));
  EXPECT_TRUE(t);
  std::string s;
  // A length past the data is cut at the data's end.
  EXPECT_TRUE(BerDecodeStringTag(U(b), b.size(), pos, s, 4));
  EXPECT_EQ(s, "a");
  EXPECT_EQ(pos, b.size());
  // At the end of the data nothing is left to read, so the call fails and the position stays put.
  EXPECT_FALSE(BerDecodeStringTag(U(b), b.size(), pos, s, 4));
  EXPECT_EQ(pos, b.size());
  // The header is valid here; the five content bytes are what the 32-bit decoder refuses.
  const std::string tooLong = Bytes({0x02, 0x05, 1, 2, 3, 4, 5});
  pos = 0;
  EXPECT_FALSE(BerDecodeInteger(U(tooLong), tooLong.size(), pos, v));
}

// Context class is 80 and the constructed bit 20, so tag 3 on a SEQUENCE gives 80 + 20 + 3 = a3,
// while tag 7 on a primitive string gives 87.
TEST(BerCodecTest, ImplicitRetaggingKeepsTheConstructedBit) {
  EXPECT_EQ(Hex(BerRetagImplicit(3, BerEncodeSequence(BerEncodeOctetString("a")))), "a3 03 04 01 61");
  EXPECT_EQ(Hex(BerRetagImplicit(7, BerEncodeOctetString("a"))), "87 01 61");
  EXPECT_EQ(Hex(BerRetagImplicit(0, std::string())), "80 00");
  EXPECT_EQ(Hex(BerEncodeApplication(2, false, std::string())), "42 00");
  EXPECT_EQ(Hex(BerEncodeOctetStringList({"a", "bc"})), "30 07 04 01 61 04 02 62 63");
  EXPECT_EQ(Hex(BerEncodeUtf8String(u"\u00e9")), "04 02 c3 a9");
  EXPECT_EQ(Hex(BerEncodeEnumerated(2)), "0a 01 02");
}

}  // namespace
