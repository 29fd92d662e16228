/*
 * Checks the Punycode coders and the host name routines against fixed samples, refused inputs and,
 * where it is installed, the idn2 tool. The Encode and Decode helpers run a coder twice, first for
 * the length and then into a buffer of that size, so the sample tests also cover the agreement of
 * the two passes. Buffers that are too small are tested by direct calls, since the helpers size
 * theirs to fit.
 */
#include "msgformat/punycode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/peer_tool.h"
#include "platform/utf.h"

namespace {

// Returns an empty string on failure and reports the status of the measuring pass; the writing
// pass must then succeed with exactly the measured room.
std::string Encode(std::u16string_view s, int *status = nullptr, const bool *flags = nullptr) {
  std::size_t len = 0;
  int st = PunycodeEncode(s.size(), s.data(), len, flags, nullptr);
  if (status) *status = st;
  if (st != punycodeSuccess) return {};
  std::string out(len, '\0');
  std::size_t room = len;
  st = PunycodeEncode(s.size(), s.data(), room, flags, out.data());
  EXPECT_EQ(st, punycodeSuccess);
  EXPECT_EQ(room, len);
  return out;
}

std::u16string Decode(std::string_view s, int *status = nullptr) {
  std::size_t len = 0;
  int st = PunycodeDecode(s.size(), s.data(), len, nullptr, nullptr);
  if (status) *status = st;
  if (st != punycodeSuccess) return {};
  std::u16string out(len, u'\0');
  std::size_t room = len;
  st = PunycodeDecode(s.size(), s.data(), room, nullptr, out.data());
  EXPECT_EQ(st, punycodeSuccess);
  out.resize(room);
  return out;
}

// Samples of RFC 3492, section 7.1, and labels beyond the first plane.
struct TSample {
  const char *Utf8;
  const char *Puny;
} const kSamples[] = {
    {"bücher", "bcher-kva"},
    {"ليهمابتكلموشعربي؟", "egbpdaj6bu4bxfgehfvwxn"},
    {"他们为什么不说中文", "ihqwcrb4cv8a8dqg056pqjye"},
    {"Pročprostěnemluvíčesky", "Proprostnemluvesky-uyb24dma41a"},
    {"3年B組金八先生", "3B-ww4c5e180e575a65lsy2b"},
    {"\xF0\xA0\x80\x80x", "x-s17s"},
    {"\xF4\x8F\xBF\xBF", "dn32g"},
    {"abc", "abc-"},
    {"", ""},
};

// The samples include the edges: an empty string, pure ASCII with its closing delimiter, and
// U+10FFFF, the highest code point, which has no basic part and so no delimiter.
TEST(Punycode, CodersMatchPublishedSamplesBothWays) {
  for (const auto &s : kSamples) {
    std::u16string w = Utf8ToUtf16(s.Utf8);
    EXPECT_EQ(Encode(w), s.Puny) << s.Utf8;
    EXPECT_EQ(Decode(s.Puny), w) << s.Puny;
  }
}

TEST(Punycode, RoomAndCaseFlags) {
  std::u16string w = u"b\u00FCcher";
  std::string out(12, '\0');
  std::size_t room = 8;  // one short of "bcher-kva"
  EXPECT_EQ(PunycodeEncode(w.size(), w.data(), room, nullptr, out.data()), punycodeBigOutput);

  // Flags go by input unit, and once they are passed a false one forces lower case.
  bool flags[6] = {true, false, false, false, false, false};
  EXPECT_EQ(Encode(w, nullptr, flags), "Bcher-kva");
  // The flag of the ü shows in the last digit of its number, "kva" becoming "kvA".
  bool upperDelta[6] = {false, true, false, false, false, false};
  EXPECT_EQ(Encode(w, nullptr, upperDelta), "bcher-kvA");

  std::string in = "Bcher-kvA";
  std::u16string dec(6, u'\0');
  bool got[6] = {};
  std::size_t n = 6;
  ASSERT_EQ(PunycodeDecode(in.size(), in.data(), n, got, dec.data()), punycodeSuccess);
  EXPECT_EQ(dec, u"B\u00FCcher");
  EXPECT_TRUE(got[0]);
  EXPECT_TRUE(got[1]);
  EXPECT_FALSE(got[2]);
  n = 5;
  EXPECT_EQ(PunycodeDecode(in.size(), in.data(), n, nullptr, dec.data()), punycodeBigOutput);
}

// In the overflow case each '9' is the digit 35, and the eighth would push the sum past 32 bits.
// "en32g" is "dn32g", the form of U+10FFFF, with its first digit raised by one, which moves the
// result to U+110000.
TEST(Punycode, DecoderRefusesBadDigitsTruncationAndOverflow) {
  struct {
    const char *In;
    int Status;
  } const cases[] = {
      {"bcher-kv!", punycodeBadInput},       // not a digit
      {"bcher-k", punycodeBadInput},         // the number runs past the end
      {"b\xC3\xBC-kva", punycodeBadInput},   // 8-bit byte among the basic code points
      {"99999999999a", punycodeOverflow},    // the weights outgrow 32 bits
      {"zzzzzzzzzzzzzzzzzz", punycodeBadInput},  // every digit asks for another
      {"en32g", punycodeBadInput},           // U+110000, beyond Unicode
  };
  for (const auto &c : cases) {
    int status = -1;
    Decode(c.In, &status);
    EXPECT_EQ(status, c.Status) << c.In;
  }
  // Upper-case digits decode as their small letters.
  EXPECT_EQ(Decode("BCHER-KVA"), u"B\u00FCCHER");
}

TEST(PunycodeHost, LabelByLabel) {
  struct {
    std::u16string Host;
    std::string Ascii;
  } const cases[] = {
      {u"b\u00FCcher", "xn--bcher-kva"},
      {u"b\u00FCcher.example", "xn--bcher-kva.example"},
      {u"www.b\u00FCcher.de.", "www.xn--bcher-kva.de."},
      {u"a..b", "a..b"},
      {u"", ""},
      {u".", "."},
      // An 8-bit control with one ASCII letter: the Punycode "a-a" is one byte
      // longer than the label, yet the label is not ASCII.
      {u"\u0080a.de", "xn--a-a.de"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(EncodePunycodeHost(c.Host), c.Ascii) << c.Ascii;
    EXPECT_EQ(DecodePunycodeHost(c.Ascii), c.Host) << c.Ascii;
  }
  // The prefix is matched in either case, while the basic letters keep the case they were written
  // in.
  EXPECT_EQ(DecodePunycodeHost("XN--BCHER-KVA.example"), u"B\u00FCCHER.example");
  EXPECT_EQ(DecodePunycodeHost("Xn--bcher-kva"), u"b\u00FCcher");
  // Labels that are not Punycode are copied unchanged.
  EXPECT_EQ(DecodePunycodeHost("xn--.de"), u"xn--.de");
  // The body holds no hyphen, so its letters are read as digits until '!' is refused; the result
  // keeps the prefix.
  EXPECT_EQ(DecodePunycodeHost("xn--bcher!kva.de"), u"xn--bcher!kva.de");
  EXPECT_EQ(DecodePunycodeHost("xn--99999999999a"), u"xn--99999999999a");
  // Over-long labels stay as they are rather than going through the coders.
  std::string longLabel = "xn--" + std::string(1000, 'a') + "-b";
  EXPECT_EQ(DecodePunycodeHost(longLabel), Utf8ToUtf16(longLabel));
  std::u16string longWide(1000, u'\u00E9');
  // The expected bytes hold for an ANSI code page that has é at 0xE9, as Windows-1252 does.
  EXPECT_EQ(EncodePunycodeHost(longWide), std::string(1000, '\xE9'));
}

// Host names valid under IDNA2008 (lower case, NFC), so that idn2 maps nothing.
const char *const kIdnHosts[] = {
    "bücher.example",
    "münchen.de",
    "例え.テスト",
    "пример.рф",
    "παράδειγμα.δοκιμή",
    "उदाहरण.परीक्षा",
    "مثال.إختبار",
    "실례.테스트",
    "faß.de",
    "straße.example.com",
    "português.pt",
    "𠀀𠀁.jp",
    "türkçe.example",
    "ελληνικά.gr",
    "日本語ドメイン.jp",
    "xn--ascii-only-label.example",
};

// The host routines neither map nor normalise characters, so they can match idn2 only on names
// that need neither.
TEST(PunycodeHost, AgreesWithIdn2) {
  if (!peer_tool::HaveTool("idn2")) GTEST_SKIP() << "idn2 is not installed";
  std::string in, ascii;
  for (const char *h : kIdnHosts) {
    // Skipped here and in the loop below alike, so that k stays in step with the output lines.
    if (std::string(h).rfind("xn--", 0) == 0) continue;
    in += h;
    in += '\n';
  }
  int rc = -1;
  std::vector<std::string> out = peer_tool::SplitLines(peer_tool::RunTool({"idn2", "--no-tr46"}, in, &rc));
  ASSERT_EQ(rc, 0);
  std::size_t k = 0;
  for (const char *h : kIdnHosts) {
    if (std::string(h).rfind("xn--", 0) == 0) continue;
    ASSERT_LT(k, out.size());
    EXPECT_EQ(EncodePunycodeHost(Utf8ToUtf16(h)), out[k]) << h;
    // Built from the output of idn2, so decoding is checked independently of EncodePunycodeHost.
    ascii += out[k] + "\n";
    ++k;
  }
  std::vector<std::string> back = peer_tool::SplitLines(peer_tool::RunTool({"idn2", "-d"}, ascii, &rc));
  ASSERT_EQ(rc, 0);
  std::vector<std::string> asciiLines = peer_tool::SplitLines(ascii);
  ASSERT_EQ(back.size(), asciiLines.size());
  for (std::size_t i = 0; i < back.size(); ++i)
    EXPECT_EQ(Utf16ToUtf8(DecodePunycodeHost(asciiLines[i])), back[i]) << asciiLines[i];
}

}  // namespace
