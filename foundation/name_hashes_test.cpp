#include "foundation/name_hashes.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {
const std::string kFox = "The quick brown fox jumps over the lazy dog";
}

TEST(NameHashes, KnownValues) {
  EXPECT_EQ(Crc32OfAnsi(kFox), 0xBEB05CC6u);
  EXPECT_EQ(Crc32CFast(0, kFox.data(), kFox.size()), 0x22620404u);
  EXPECT_EQ(Crc16X25("123456789"), 0x906E);
  EXPECT_TRUE(CheckCrc16X25("123456789", 0x906E));
  EXPECT_FALSE(CheckCrc16X25("123456789", 0x906F));
}

TEST(NameHashes, EmptyTextsAnswerTheStartValue) {
  EXPECT_EQ(Crc32OfAnsi(""), 0xFFFFFFFFu);
  EXPECT_EQ(Crc32OfAnsiCI(""), 0xFFFFFFFFu);
  EXPECT_EQ(Crc32OfTextCI(u""), 0xFFFFFFFFu);
  EXPECT_EQ(Crc32OfUnicode(u"", 1234u), 1234u);
  EXPECT_EQ(Crc32Update("x", 0, 77u), 77u);
}

TEST(NameHashes, IsTheComplementOfThePublishedCrc32) {
  for (std::string s : {std::string("a"), std::string("Content-Type"), kFox, std::string(1000, '\xAB')}) {
    uLong published = crc32(0, reinterpret_cast<const Bytef *>(s.data()), static_cast<uInt>(s.size()));
    EXPECT_EQ(Crc32OfAnsi(s), static_cast<std::uint32_t>(published) ^ 0xFFFFFFFFu) << s;
  }
}

TEST(NameHashes, CaseInsensitiveKeysAreHashesOfTheUpperCaseName) {
  struct Case {
    std::u16string wide;
    std::string upper;
  } cases[] = {{u"content-type", "CONTENT-TYPE"}, {u"X-Mailer", "X-MAILER"}, {u"reply.all", "REPLY.ALL"}};
  for (const auto &c : cases) {
    std::string narrow(c.wide.begin(), c.wide.end());
    EXPECT_EQ(Crc32OfTextCI(c.wide), Crc32OfAnsi(c.upper));
    EXPECT_EQ(Crc32OfAnsiCI(narrow), Crc32OfAnsi(c.upper));
    EXPECT_EQ(Crc32OfUnicode(c.wide, 0xFFFFFFFFu), Crc32OfAnsi(narrow));
  }
}

TEST(NameHashes, NonAsciiNames) {
  // Characters up to U+0401 contribute their low byte, with the a-z fold on it:
  // U+0161 (low byte 0x61) hashes like "A".
  EXPECT_EQ(Crc32OfTextCI(u"\u0161"), Crc32OfAnsi("A"));
  EXPECT_EQ(Crc32OfTextCI(u"\u00E9"), Crc32OfAnsi("\xE9"));
  // From U+0402 on the whole text is upper-cased and hashed as UTF-16LE bytes.
  std::u16string cyr = u"\u043F\u0438\u0441\u044C\u043C\u043E";  // lower-case Cyrillic
  std::u16string cyrUpper = u"\u041F\u0418\u0421\u042C\u041C\u041E";
  EXPECT_EQ(Crc32OfTextCI(cyr), Crc32OfTextFull(cyrUpper));
  EXPECT_EQ(Crc32OfTextCI(cyr), Crc32OfTextCI(cyrUpper));
  std::string bytes;
  for (char16_t ch : cyrUpper) {
    bytes.push_back(static_cast<char>(ch & 0xFF));
    bytes.push_back(static_cast<char>(ch >> 8));
  }
  EXPECT_EQ(Crc32OfTextFull(cyr), Crc32Update(bytes.data(), bytes.size(), 0xFFFFFFFFu));
  // Crc32OfUnicode switches to the UTF-16LE bytes as soon as one character is above U+007F.
  std::u16string mixed = u"ab\u00E9";
  std::string mixedBytes = std::string("a\0b\0\xE9\0", 6);
  EXPECT_EQ(Crc32OfUnicode(mixed, 0xFFFFFFFFu), Crc32Update(mixedBytes.data(), 6, 0xFFFFFFFFu));
}

TEST(NameHashes, SeededHashStartsWithTheLength) {
  std::string s = "abc";
  std::uint8_t len = 3;
  std::uint32_t expected = Crc32Update(&len, 1, 42u);
  expected = Crc32Update(s.data(), s.size(), expected);
  EXPECT_EQ(Crc32OfAnsiSeeded(s, 42u), expected);
}

TEST(NameHashes, Crc32CRoutineCanBeReplaced) {
  SetCrc32CRoutine([](std::uint32_t, const void *, std::size_t) -> std::uint32_t { return 7; });
  EXPECT_EQ(Crc32CFast(0, "x", 1), 7u);
  SetCrc32CRoutine(nullptr);
  EXPECT_EQ(Crc32CFast(0, kFox.data(), kFox.size()), 0x22620404u);
  // Continuing from an earlier value gives the checksum of the whole.
  std::uint32_t part = Crc32CFast(0, kFox.data(), 10);
  EXPECT_EQ(Crc32CFast(part, kFox.data() + 10, kFox.size() - 10), 0x22620404u);
}
