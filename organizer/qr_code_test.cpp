/*
 * Checks the encoder stage by stage: mode detection, the data codewords of single segments,
 * version choice and capacity, error messages, error correction codewords and the mask. Most tests
 * loop over a local table and stream a name or the text into the assertion, so that a failure
 * shows which row broke. The last test runs the whole path on random texts, comparing the chosen
 * version with qrencode and the decoded image with the input. It needs both external tools and is
 * skipped when either is absent.
 */
#include "organizer/qr_code.h"

#include <gtest/gtest.h>

#include <random>

#include "foundation/charsets.h"
#include "foundation/messages.h"
#include "tests/support/peer_tool.h"
#include "tests/support/qr_png.h"
#include "tests/support/temp_dir.h"

using peer_tool::HaveTool;
using peer_tool::RunTool;

namespace {

// The list is filled with push_back because a braced initializer would have to copy the
// unique_ptr, which cannot be copied.
std::vector<std::unique_ptr<TQRData>> OneSegment(std::unique_ptr<TQRData> Data) {
  std::vector<std::unique_ptr<TQRData>> list;
  list.push_back(std::move(Data));
  return list;
}

// A version v symbol has 17 + 4v modules a side, so 21 modules give version 1 and 177 give version
// 40.
int VersionOf(int ModuleCount) { return (ModuleCount - 17) / 4; }

std::string Utf8(std::u16string_view S) { return UnicodeToCodePage(S, CP_UTF8); }

// One character outside a mode's set moves the whole text to a wider mode: a blank turns "12 34"
// alphanumeric, and the single small letter in "HELLo" forces bytes. Empty text counts as
// alphanumeric, not numeric.
TEST(QRCodeEncoder, DetectsTheModeOfTheWholeText) {
  struct {
    const char16_t *Text;
    int Mode;
  } cases[] = {
      {u"0123456789", QRModeNumber},
      {u"", QRModeAlphaNum},
      {u"HELLO WORLD 42", QRModeAlphaNum},
      {u"$%*+-./:", QRModeAlphaNum},
      {u"12 34", QRModeAlphaNum},
      {u"HELLo", QRMode8BitByte},
      {u"a", QRMode8BitByte},
      {u"1,2", QRMode8BitByte},
      {u"\u0661\u0662", QRMode8BitByte},  // Arabic-Indic digits are not 0 to 9
      {u"\u00C4", QRMode8BitByte},
  };
  for (const auto &c : cases) EXPECT_EQ(qr::detectMode(c.Text), c.Mode) << Utf8(c.Text);
}

// Mode detection sends any lower-case letter to byte mode, so the segment is built directly here
// to reach this folding.
TEST(QRCodeEncoder, AlphanumericSegmentCodesLowerCaseAsCapitals) {
  EXPECT_EQ(qr::dataCodewords(1, QRErrorCorrectLevelL, OneSegment(std::make_unique<TQRAlphaNum>("ab:c1"))),
            qr::dataCodewords(1, QRErrorCorrectLevelL, OneSegment(std::make_unique<TQRAlphaNum>("AB:C1"))));
}

TEST(QRCodeEncoder, SegmentBitsAndPadding) {
  struct {
    const char *Name;
    std::unique_ptr<TQRData> Data;
    int Type, Level;
    std::vector<std::uint8_t> Expected;
  } cases[] = {
      // 0010, count 0 in 9 bits, the terminator, zero bits to the byte, then the pad bytes.
      {"empty alphanumeric", std::make_unique<TQRAlphaNum>(""), 1, QRErrorCorrectLevelH,
       {0x20, 0x00, 0x00, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11}},
      // 0001, count 8 in 10 bits, 012 345 67 as 10, 10 and 7 bits, terminator.
      {"numeric groups", std::make_unique<TQRNumber>("01234567"), 1, QRErrorCorrectLevelH,
       {0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11, 0xEC}},
      // 0010, count 3, "AC" as 45 x 10 + 12 = 462 in 11 bits, then "-" (41) alone in 6 bits.
      {"alphanumeric pair and single", std::make_unique<TQRAlphaNum>("AC-"), 1, QRErrorCorrectLevelH,
       {0x20, 0x19, 0xCE, 0xA4, 0x00, 0xEC, 0x11, 0xEC, 0x11}},
      // 0100, count 2 in 8 bits, the bytes as they are.
      {"bytes", std::make_unique<TQR8BitByte>("\xC3\xA4"), 1, QRErrorCorrectLevelH,
       {0x40, 0x2C, 0x3A, 0x40, 0xEC, 0x11, 0xEC, 0x11, 0xEC}},
      // Version 10 has 16 bits of byte count.
      {"long byte count", std::make_unique<TQR8BitByte>("A"), 10, QRErrorCorrectLevelH, {}},
  };
  // The loop variable is a non-const reference because each segment is moved out of its row; a row
  // can be used once.
  for (auto &c : cases) {
    std::vector<std::uint8_t> got = qr::dataCodewords(c.Type, c.Level, OneSegment(std::move(c.Data)));
    // An empty Expected marks a row where only the first four codewords are checked, which avoids
    // spelling out the padding of a version 10 code.
    if (c.Expected.empty()) {
      ASSERT_GE(got.size(), 4u) << c.Name;
      // 0100, the count 1 in 16 bits, 0x41 and the 0000 terminator regroup as 40 00 14 10. With an
      // 8-bit count the second byte would already differ.
      EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.begin() + 4),
                (std::vector<std::uint8_t>{0x40, 0x00, 0x14, 0x10}))
          << c.Name;
    } else {
      EXPECT_EQ(got, c.Expected) << c.Name;
    }
  }
}

TEST(QRCodeEncoder, NoTerminatorWhenOnlyThreeBitsRemain) {
  // Version 1 at level Q holds 104 bits: 4 + 10 + 8 x 10 + 7 = 101 for 26 digits.
  std::vector<std::uint8_t> got =
      qr::dataCodewords(1, QRErrorCorrectLevelQ, OneSegment(std::make_unique<TQRNumber>("12345678901234567890123456")));
  // 104 bits are 13 codewords. The assertion must stop the test on a wrong size, since got[12] is
  // read next.
  ASSERT_EQ(got.size(), 13u);
  // The last digit pair "56" ends at bit 101; three zero bits fill the byte, no pad byte follows.
  EXPECT_EQ(got[12] & 0x07, 0);
  // 56 is 0111000 in 7 bits. Its top two bits end the twelfth codeword and the low five, 11000 or
  // 24, lead the last one, which is what 56 & 0x1F gives.
  EXPECT_EQ(got[12] >> 3, 56 & 0x1F);
}

// Empty text is no error: it still yields one segment, so a caller may read the front of the data
// list.
TEST(QRCodeEncoder, EmptyTextIsVersionOneAlphanumeric) {
  std::unique_ptr<TQRCode> code = TQRCode::getMinimumQRCode(u"", QRErrorCorrectLevelL);
  EXPECT_EQ(code->getTypeNumber(), 1);
  EXPECT_EQ(code->getModuleCount(), 21);
  ASSERT_EQ(code->getDataList().size(), 1u);
  EXPECT_EQ(code->getDataList().front()->getMode(), QRModeAlphaNum);
}

// The rows come in pairs, a text that exactly fills version 1 and one that is a single unit
// longer. The umlaut rows show that byte capacity counts UTF-8 bytes and not characters: eight
// umlauts and one letter are 8 x 2 + 1 = 17.
TEST(QRCodeEncoder, SmallestVersionAtLevelL) {
  struct {
    const char16_t *Text;
    int Type;
  } cases[] = {
      {u"abcdefghijklmnopq", 1},          // 17 bytes
      {u"abcdefghijklmnopqr", 2},         // 18 bytes
      {u"\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4a", 1},  // 17 UTF-8 bytes
      {u"\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4", 2},  // 18 UTF-8 bytes
      {u"01234567890123456789012345678901234567890", 1},  // 41 digits
      {u"012345678901234567890123456789012345678901", 2},
      {u"ABCDEFGHIJKLMNOPQRSTUVWXY", 1},  // 25 characters
      {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 2},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TQRCode::getMinimumQRCode(c.Text, QRErrorCorrectLevelL)->getTypeNumber(), c.Type) << Utf8(c.Text);
}

TEST(QRCodeEncoder, CapacityOfTheLargestVersion) {
  struct {
    int Level, Mode, Capacity;
  } cases[] = {
      {QRErrorCorrectLevelL, QRModeNumber, 7089},   {QRErrorCorrectLevelL, QRModeAlphaNum, 4296},
      {QRErrorCorrectLevelL, QRMode8BitByte, 2953}, {QRErrorCorrectLevelM, QRMode8BitByte, 2331},
      {QRErrorCorrectLevelQ, QRMode8BitByte, 1663}, {QRErrorCorrectLevelH, QRMode8BitByte, 1273},
  };
  for (const auto &c : cases) EXPECT_EQ(qr::maxCharacters(40, c.Level, c.Mode), c.Capacity) << c.Level << " " << c.Mode;
}

TEST(QRCodeEncoder, TooLongTextRaisesTheMessage) {
  // The letter forces byte mode, and 2954 is one more than the 2953 bytes that version 40 holds at
  // level L.
  std::u16string text(2954, u'a');
  try {
    TQRCode::getMinimumQRCode(text, QRErrorCorrectLevelL);
    FAIL() << "no error for a text beyond version 40";
  } catch (const EQRCodeError &e) {
    EXPECT_EQ(e.Message(), GetLngString(3375));
    // The first check ties the message to the string table; this one fixes the wording, so it
    // relies on the English strings being the ones in use.
    EXPECT_EQ(Utf8(e.Message()), "Text is too long. Cannot generate the QR code.");
  }
  // Dropping one character leaves 2953 bytes, an exact fit, so the limit is tested from both
  // sides.
  EXPECT_EQ(TQRCode::getMinimumQRCode(text.substr(1), QRErrorCorrectLevelL)->getTypeNumber(), 40);
}

// The two character errors differ in form: the numeric segment reports the character's code, 97
// for "a", while the alphanumeric one reports the character itself.
TEST(QRCodeEncoder, ErrorsOfBadArguments) {
  struct {
    const char *Name;
    std::function<void()> Run;
    const char *Message;
  } cases[] = {
      {"version 41", [] { TQRCode().setTypeNumber(41); }, "type:41"},
      {"mode 3", [] { TQRCode().addData(u"1", 3); }, "mode:3"},
      {"mask 8", [] { qr::maskBit(8, 0, 0); }, "mask:8"},
      {"level 4", [] { qr::maxCharacters(1, 4, QRModeNumber); }, "e: 4"},
      {"capacity mode", [] { qr::maxCharacters(1, QRErrorCorrectLevelL, 3); }, "m: 3"},
      {"digit", [] { qr::dataCodewords(1, 1, OneSegment(std::make_unique<TQRNumber>("1a"))); },
       "The text contains an invalid character :97"},
      {"alphanumeric", [] { qr::dataCodewords(1, 1, OneSegment(std::make_unique<TQRAlphaNum>("A#"))); },
       "The text contains an invalid character :#"},
  };
  for (const auto &c : cases) {
    try {
      c.Run();
      // ADD_FAILURE records the missing exception and lets the remaining rows run, where FAIL
      // would leave the test.
      ADD_FAILURE() << c.Name << ": no error";
    } catch (const EQRCodeError &e) {
      EXPECT_STREQ(e.what(), c.Message) << c.Name;
    }
  }
}

// The first six data codewords are the "01234567" segment and the other ten are alternating pad
// bytes, 16 in all. With 10 correction codewords they make up the 26 of version 1.
TEST(QRCodeEncoder, ReedSolomonOfAKnownBlock) {
  // The version 1-M example of the standard: "01234567" and its 10 error correction codewords.
  std::vector<std::uint8_t> data = {0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11,
                                    0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11};
  EXPECT_EQ(qr::errorCorrectionCodewords(data, 10),
            (std::vector<std::uint8_t>{0xA5, 0x24, 0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55}));
}

// The test repeats the mask choice from outside: it scores all eight masks on a second object and
// expects make() to have picked the same one.
TEST(QRCodeEncoder, ChoosesTheMaskOfLowestPenaltyAndTheLowerOnATie) {
  struct {
    const char16_t *Text;
    bool Tie;  // two masks share the lowest penalty
  } cases[] = {{u"T407", true}, {u"T1", false}, {u"HELLO WORLD", false}, {u"0123456789012345678901234567890123", false}};
  for (const auto &c : cases) {
    std::unique_ptr<TQRCode> code = TQRCode::getMinimumQRCode(c.Text, QRErrorCorrectLevelL);
    TQRCode probe;
    // A new TQRCode starts at level H and version 1, so both are set to those of the code under
    // test; otherwise the penalties would belong to a different matrix.
    probe.setErrorCorrectLevel(QRErrorCorrectLevelL);
    probe.setTypeNumber(code->getTypeNumber());
    probe.addData(c.Text);
    std::vector<int> lost;
    for (int mask = 0; mask < 8; ++mask) {
      // The scores must come from test builds, with format and version information left light,
      // because make() compares masks in that state.
      probe.makeWithMask(true, mask);
      lost.push_back(probe.getLostPoint());
    }
    // min_element returns the first of equal minima, which is the lower mask number and thus the
    // expected winner of a tie.
    const auto lowest = std::min_element(lost.begin(), lost.end());
    EXPECT_EQ(code->getMaskPattern(), lowest - lost.begin()) << Utf8(c.Text);
    // This guards the table itself: if "T407" stopped producing a tie, the tie rule would no
    // longer be exercised.
    EXPECT_EQ(std::count(lost.begin(), lost.end(), *lowest) > 1, c.Tie) << Utf8(c.Text);
  }
}

// Random texts of each mode up to the capacity of version 40.
std::vector<std::u16string> RandomTexts(int Count) {
  // With a constant seed the texts are the same on each run, so the index printed on a failure
  // leads back to the same text.
  std::mt19937 rng(2190);
  const std::u16string alnum = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
  const std::u16string extra = u"\u00E4\u00DF\u20AC\u4E2D\u6587\u0436";
  std::vector<std::u16string> texts;
  for (int i = 0; i < Count; ++i) {
    int mode = i % 3;
    int version = 1 + static_cast<int>(rng() % 40);
    int capacity = qr::maxCharacters(version, QRErrorCorrectLevelL,
                                     mode == 0 ? QRModeNumber : mode == 1 ? QRModeAlphaNum : QRMode8BitByte);
    // The length runs from 1 to the capacity, so no text is empty. In byte mode it is a budget of
    // UTF-8 bytes, not of characters.
    int length = 1 + static_cast<int>(rng() % capacity);
    std::u16string text;
    int bytes = 0;
    while (static_cast<int>(text.size()) < length) {
      if (mode == 0) {
        text += static_cast<char16_t>(u'0' + rng() % 10);
      } else if (mode == 1) {
        text += alnum[rng() % alnum.size()];
      } else {
        // Printable ASCII with a lower-case letter first, and some characters of 2 and 3 bytes.
        char16_t c = text.empty() ? u'q' : rng() % 5 == 0 ? extra[rng() % extra.size()]
                                                          : static_cast<char16_t>(0x20 + rng() % 95);
        // Three sizes are enough because the extra characters all lie below U+10000, so no
        // surrogate pairs occur.
        int size = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        // A character that would overrun the budget ends the text early: with length 3, "q" plus a
        // 3-byte character makes 4, so only "q" remains.
        if (bytes + size > length) break;
        bytes += size;
        text += c;
      }
    }
    // An alphanumeric draw can consist of digits alone, which would be detected as numeric; the
    // added letter keeps it in its mode.
    if (mode == 1 && qr::detectMode(text) == QRModeNumber) text += u'A';
    if (mode == 1 && qr::maxCharacters(40, QRErrorCorrectLevelL, QRModeAlphaNum) < static_cast<int>(text.size()))
      text.pop_back();
    texts.push_back(text);
  }
  return texts;
}

// The version qrencode picks for the same text at level L.
int ReferenceVersion(const std::string &Text, bool EightBit) {
  // ASCII output without a margin prints one line per module row, so the newline count is the side
  // length: 25 lines mean version 2.
  std::vector<std::string> args = {"qrencode", "-l", "L", "-t", "ASCII", "-m", "0", "-o", "-"};
  // This keeps qrencode in byte mode for the whole text, as the encoder's single segment is;
  // otherwise it could switch modes within the text and need fewer bits.
  if (EightBit) args.push_back("-8");
  int exit = -1;
  std::string out = RunTool(args, Text, &exit);
  EXPECT_EQ(exit, 0);
  return VersionOf(static_cast<int>(std::count(out.begin(), out.end(), '\n')));
}

TEST(QRCodeEncoder, RandomTextsDecodeWithZbarAndGetTheReferenceVersion) {
  if (!HaveTool("zbarimg") || !HaveTool("qrencode")) GTEST_SKIP() << "zbarimg or qrencode is not installed";
  const TTempDir dir("qr");
  std::vector<std::u16string> texts = RandomTexts(1000);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::unique_ptr<TQRCode> code = TQRCode::getMinimumQRCode(texts[i], QRErrorCorrectLevelL);
    const std::string utf8 = Utf8(texts[i]);
    const int mode = code->getDataList().front()->getMode();
    const int reference = ReferenceVersion(utf8, mode == QRMode8BitByte);
    // qrencode may pack digit runs of a mixed text as numeric segments and fit a smaller version
    // than one alphanumeric segment does, so only a lower bound holds here.
    if (mode == QRModeAlphaNum)
      EXPECT_GE(code->getTypeNumber(), reference) << utf8;
    else
      EXPECT_EQ(code->getTypeNumber(), reference) << utf8;
    // Each text overwrites the same image, so it must be decoded before the next one is saved.
    const std::string path = dir / "code.png";
    ASSERT_TRUE(SaveQrPng(*code, path)) << path;
    // Binary output: the decoder's own guess of the character set plays no part.
    int exit = -1;
    std::string out = RunTool({"zbarimg", "--quiet", "--raw", "-Sbinary", path}, "", &exit);
    ASSERT_EQ(exit, 0) << "zbarimg found no code for " << utf8;
    EXPECT_EQ(out, utf8) << "text " << i;
  }
}

}  // namespace
