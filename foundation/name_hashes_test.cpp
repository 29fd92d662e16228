/*
 * Checks the hashes against fixed values, zlib, python3-crcmod and one another. The CRC-32C cases
 * run both the table routine and, where the processor has it, the instruction routine, over varied
 * lengths and alignments. The installed routine is shared by the whole process, so the test that
 * replaces it puts nullptr back.
 */
#include "foundation/name_hashes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <sstream>

#include "tests/support/fixtures.h"
#include "tests/support/peer_tool.h"

namespace {
const std::string kFox = "The quick brown fox jumps over the lazy dog";
}

TEST(NameHashes, KnownValues) {
  // The complement of the published CRC-32 of this sentence, 0x414FA339.
  EXPECT_EQ(Crc32OfAnsi(kFox), 0xBEB05CC6u);
  EXPECT_EQ(Crc32CFast(0, kFox.data(), kFox.size()), 0x22620404u);
  EXPECT_EQ(Crc16X25("123456789"), 0x906E);
  EXPECT_TRUE(CheckCrc16X25("123456789", 0x906E));
  // One flipped bit in the checksum must be enough to fail the check.
  EXPECT_FALSE(CheckCrc16X25("123456789", 0x906F));
}

TEST(NameHashes, EmptyTextsAnswerTheStartValue) {
  EXPECT_EQ(Crc32OfAnsi(""), 0xFFFFFFFFu);
  EXPECT_EQ(Crc32OfAnsiCI(""), 0xFFFFFFFFu);
  EXPECT_EQ(Crc32OfTextCI(u""), 0xFFFFFFFFu);
  EXPECT_EQ(Crc32OfUnicode(u"", 1234u), 1234u);
  // With a length of 0 the data is not read and the start value comes back.
  EXPECT_EQ(Crc32Update("x", 0, 77u), 77u);
}

TEST(NameHashes, IsTheComplementOfThePublishedCrc32) {
  // The 0xAB bytes would expose a char that is sign-extended before the table lookup.
  for (std::string s : {std::string("a"), std::string("Content-Type"), kFox, std::string(1000, '\xAB')}) {
    // zlib inverts its result at the end; the XOR in the next line undoes that.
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
    // Keeps the low byte of each character, which loses nothing because these names are ASCII.
    std::string narrow(c.wide.begin(), c.wide.end());
    EXPECT_EQ(Crc32OfTextCI(c.wide), Crc32OfAnsi(c.upper));
    EXPECT_EQ(Crc32OfAnsiCI(narrow), Crc32OfAnsi(c.upper));
    // Crc32OfUnicode does not fold case, so the expected value comes from the name as written, not
    // from its upper-case form.
    EXPECT_EQ(Crc32OfUnicode(c.wide, 0xFFFFFFFFu), Crc32OfAnsi(narrow));
  }
}

TEST(NameHashes, NonAsciiNames) {
  // Characters up to U+0401 contribute their low byte, with the a-z fold on it:
  // U+0161 (low byte 0x61) hashes like "A".
  EXPECT_EQ(Crc32OfTextCI(u"\u0161"), Crc32OfAnsi("A"));
  // The fold covers a-z only, so 0xE9 stays as it is and does not become the upper-case 0xC9.
  EXPECT_EQ(Crc32OfTextCI(u"\u00E9"), Crc32OfAnsi("\xE9"));
  // From U+0402 on the whole text is upper-cased and hashed as UTF-16LE bytes.
  std::u16string cyr = u"\u043F\u0438\u0441\u044C\u043C\u043E";  // lower-case Cyrillic
  std::u16string cyrUpper = u"\u041F\u0418\u0421\u042C\u041C\u041E";
  EXPECT_EQ(Crc32OfTextCI(cyr), Crc32OfTextFull(cyrUpper));
  // The upper-case letters also lie above U+0402, so both spellings take the Crc32OfTextFull route
  // and meet there.
  EXPECT_EQ(Crc32OfTextCI(cyr), Crc32OfTextCI(cyrUpper));
  std::string bytes;
  for (char16_t ch : cyrUpper) {
    // Builds the expected bytes by hand, low byte first: U+041F gives 1F 04.
    bytes.push_back(static_cast<char>(ch & 0xFF));
    bytes.push_back(static_cast<char>(ch >> 8));
  }
  EXPECT_EQ(Crc32OfTextFull(cyr), Crc32Update(bytes.data(), bytes.size(), 0xFFFFFFFFu));
  // Crc32OfUnicode switches to the UTF-16LE bytes as soon as one character is above U+007F.
  std::u16string mixed = u"ab\u00E9";
  // The explicit length of 6 is needed because the text holds zero bytes, at which a plain literal
  // conversion would stop.
  std::string mixedBytes = std::string("a\0b\0\xE9\0", 6);
  EXPECT_EQ(Crc32OfUnicode(mixed, 0xFFFFFFFFu), Crc32Update(mixedBytes.data(), 6, 0xFFFFFFFFu));
}

TEST(NameHashes, SeededHashStartsWithTheLength) {
  std::string s = "abc";
  std::uint8_t len = 3;
  // The seed first takes one step with the length byte 3, and the characters continue from that
  // result.
  std::uint32_t expected = Crc32Update(&len, 1, 42u);
  expected = Crc32Update(s.data(), s.size(), expected);
  EXPECT_EQ(Crc32OfAnsiSeeded(s, 42u), expected);
}

TEST(NameHashes, Crc32CRoutineCanBeReplaced) {
  // A lambda without captures converts to the plain function pointer the setter takes. The
  // constant 7 shows that the call really reached it.
  SetCrc32CRoutine([](std::uint32_t, const void *, std::size_t) -> std::uint32_t { return 7; });
  EXPECT_EQ(Crc32CFast(0, "x", 1), 7u);
  // Without this reset the fake would go on answering in the tests that follow.
  SetCrc32CRoutine(nullptr);
  EXPECT_EQ(Crc32CFast(0, kFox.data(), kFox.size()), 0x22620404u);
  // Continuing from an earlier value gives the checksum of the whole.
  std::uint32_t part = Crc32CFast(0, kFox.data(), 10);
  // 10 and 33 bytes make up the 43 of the sentence.
  EXPECT_EQ(Crc32CFast(part, kFox.data() + 10, kFox.size() - 10), 0x22620404u);
}

// Both routines (the instruction routine where the processor has one) give
// the same checksums: the known value, no data, and data that starts at an
// odd address or is shorter than a step.
TEST(NameHashes, Crc32CRoutinesAgreeOnEdgeCases) {
  std::vector<std::pair<const char *, TCrc32CRoutine>> routines = {{"table", &Crc32CTable}};
  if (TCrc32CRoutine r = Crc32CInstructionRoutine()) routines.push_back({"instruction", r});
  // The alignment makes offsets 1, 3 and 7 truly uneven addresses, which need 7, 5 and 1
  // single-byte steps to reach an 8-byte boundary. The furthest copy ends at 7 + 43 = 50, inside
  // the buffer.
  alignas(16) char buffer[64];
  for (const auto &[name, routine] : routines) {
    EXPECT_EQ(routine(0, kFox.data(), kFox.size()), 0x22620404u) << name;
    for (std::size_t offset : {1u, 3u, 7u}) {
      std::memcpy(buffer + offset, kFox.data(), kFox.size());
      EXPECT_EQ(routine(0, buffer + offset, kFox.size()), 0x22620404u) << name << " at offset " << offset;
    }
    // Lengths on and around the 4-byte and 8-byte steps, so that each loop of the instruction
    // routine is entered and skipped.
    for (std::size_t len : {1u, 3u, 4u, 7u, 8u, 9u, 12u})
      EXPECT_EQ(routine(0, kFox.data() + 1, len), Crc32CTable(0, kFox.data() + 1, len)) << name << " " << len;
  }
  SetCrc32CRoutine(nullptr);
  // Null data answers the initial value even with a length of 5.
  EXPECT_EQ(Crc32C(0x1234u, nullptr, 5), 0x1234u);
  EXPECT_EQ(Crc32C(0x1234u, kFox.data(), 0), 0x1234u);
  EXPECT_EQ(Crc32C(0, kFox.data(), kFox.size()), 0x22620404u);
}

// A thousand buffers of random lengths and contents, each at a random offset,
// against python3-crcmod's crc-32c.
TEST(NameHashes, Crc32CMatchesCrcmodOnRandomBuffers) {
  std::vector<std::string> python;
  if (!peer_tool::FindPython("crcmod.predefined", python)) {
    // In CI a missing peer is a failure, so the comparison cannot drop out unnoticed; elsewhere
    // the test is skipped.
    if (fixtures::InCI()) FAIL() << "python3-crcmod is not installed (scripts/install-deps.sh --test)";
    GTEST_SKIP() << "python3-crcmod is not installed";
  }
  // The fixed seed gives the same buffers on each run, so a failing index can be reproduced.
  std::mt19937 random(20261231);
  std::vector<std::string> buffers(1000);
  std::string input;
  for (auto &b : buffers) {
    // Lengths run from 0 to 299, so empty buffers may occur too.
    b.resize(random() % 300);
    for (char &c : b) c = static_cast<char>(random());
    static const char kHex[] = "0123456789abcdef";
    // The unsigned type keeps the shift from going negative: 0xAB becomes "ab".
    for (unsigned char c : b) input += {kHex[c >> 4], kHex[c & 15]};
    input += "\n";
  }
  std::vector<std::string> args = python;
  // The script drops the piece after the last newline but keeps empty lines, so it prints one
  // decimal number per buffer, in order.
  args.insert(args.end(), {"-c",
                           "import sys, crcmod.predefined\n"
                           "f = crcmod.predefined.mkCrcFun('crc-32c')\n"
                           "for line in sys.stdin.read().split('\\n')[:-1]:\n"
                           "    print(f(bytes.fromhex(line)))\n"});
  std::string out;
  ASSERT_TRUE(peer_tool::RunToolOk(args, out, {}, input));
  const std::vector<std::string> lines = peer_tool::SplitLines(out);
  ASSERT_EQ(lines.size(), buffers.size());
  // The largest case, 15 + 299 = 314 bytes, fits.
  std::vector<char> shifted(320);
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    const std::size_t offset = random() % 16;
    std::memcpy(shifted.data() + offset, buffers[i].data(), buffers[i].size());
    EXPECT_EQ(std::to_string(Crc32C(0, shifted.data() + offset, buffers[i].size())), lines[i]) << i;
    // The table routine reads the unshifted buffer, so a mismatch in only one of the two checks
    // points to the routine or the offset.
    EXPECT_EQ(std::to_string(Crc32CTable(0, buffers[i].data(), buffers[i].size())), lines[i]) << i;
  }
}
