/*
 * Checks EncodeHeader and the encoder classes against exact strings, by decoding the words back,
 * and with Python's email package as an independent reader. One test builds encoders directly to
 * pin down the escape and length rules; the others go through GetXlatByName and EncodeHeader. Long
 * results are split at the separator the test passed in, so that separator must not occur inside a
 * word.
 */
#include "msgformat/header_encoding.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgformat/charset_registry.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"

extern char **environ;

namespace {

// Runs python3 with a program and one argument; answers its output.
bool RunPython(const std::string &Program, const std::string &Arg, std::string &Out) {
  // Arg reaches the program as sys.argv[1].
  return peer_tool::RunToolOk({"python3", "-c", Program, Arg}, Out);
}

const char16_t kPrivet[] = u"\u041F\u0440\u0438\u0432\u0435\u0442";  // six Cyrillic letters

// The encoded words of a header text split at the separator.
std::vector<std::string> Split(const std::string &S, const std::string &Sep) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  for (;;) {
    std::size_t end = S.find(Sep, pos);
    parts.push_back(S.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end + Sep.size();
  }
  return parts;
}

}  // namespace

TEST(HeaderEncoding, PlainAsciiStaysAndControlsAreEncoded) {
  TAbstractXLAT *x = GetXlatByName("iso-8859-1");
  for (THeaderEncodingMode mode : {hemAuto, hemQuotedPrintable, hemBase64, hemConversionOnly, hemNone})
    EXPECT_EQ(x->EncodeHeader(u"Hello there world", mode, "\r\n "), "Hello there world");
  // The tab is below 32, so the text isn't plain and the whole of it becomes a word, not just the
  // tab.
  EXPECT_EQ(x->EncodeHeader(u"a\tb", hemQuotedPrintable, " "), "=?iso-8859-1?Q?a=09b?=");
  EXPECT_EQ(x->EncodeHeader(u"", hemAuto, " "), "");
}

TEST(HeaderEncoding, Koi8rWordInAutoAndQ) {
  TAbstractXLAT *koi = GetXlatByName("koi8-r");
  std::string bytes = koi->FromUnicode(kPrivet);
  ASSERT_EQ(bytes.size(), 6u);
  // Six bytes are estimated at 12 base64 characters with the 3-byte margin, against 18 in Q, so
  // auto takes B.
  EXPECT_EQ(koi->EncodeHeader(kPrivet, hemAuto, " "), "=?koi8-r?B?" + Base64Coder().EncodeStr(bytes) + "?=");
  EXPECT_EQ(koi->EncodeHeader(kPrivet, hemQuotedPrintable, " "), "=?koi8-r?Q?=F0=D2=C9=D7=C5=D4?=");
  EXPECT_EQ(koi->EncodeHeader(kPrivet, hemConversionOnly, " "), "=?koi8-r?Q?" + bytes + "?=");
  EXPECT_EQ(koi->EncodeHeader(kPrivet, hemNone, " "), bytes);
  // Mostly ASCII text is shorter in Q.
  EXPECT_EQ(koi->EncodeHeader(u"Re: hello \u0430", hemAuto, " "), "=?koi8-r?Q?Re:_hello_=C1?=");
}

TEST(HeaderEncoding, QEscapesSpecialsControlsAndHighBytes) {
  TMimeQPHeaderEncoder q(GetXlatByName("iso-8859-1"), " ", "", u"");
  // Code 0x7F isn't escaped and passes through as it is, like ':', '/', '.' and '!'.
  std::string in = "a b_c=?\"'(),;<>\\\x01\x7F\xE9:/.!";
  EXPECT_EQ(q.EncodeString(in, q.CalcLen(in)), "a_b=5Fc=3D=3F=22=27=28=29=2C=3B=3C=3E=5C=01\x7F=E9:/.!");
  // The 0 is just a size hint for the buffer; the result must still be as long as CalcLen says, or
  // Encode would cut at the wrong places.
  EXPECT_EQ(q.CalcLen(in), static_cast<int>(q.EncodeString(in, 0).size()));
  TMimeBase64HeaderEncoder b(GetXlatByName("iso-8859-1"), " ", "", u"");
  // The estimate leaves out padding, so one byte counts as 1 and two bytes as 3.
  EXPECT_EQ(b.CalcLen(std::string(6, 'x')), 8);
  EXPECT_EQ(b.CalcLen(std::string(1, 'x')), 1);
  EXPECT_EQ(b.CalcLen(std::string(2, 'x')), 3);
  EXPECT_EQ(b.CalcLen(std::string(54, 'x')), 72);
}

TEST(HeaderEncoding, LongUtf8TextIsCutIntoWholeCharacters) {
  TAbstractXLAT *utf8 = GetXlatByName("utf-8");
  std::u16string text;
  // U+0410 to U+042F take two UTF-8 bytes each, so a word of 54 bytes holds 27 letters and the 200
  // letters need 8 words.
  for (int i = 0; i < 200; ++i) text += static_cast<char16_t>(0x0410 + i % 32);
  std::string out = utf8->EncodeHeader(text, hemBase64, "\r\n ");
  std::vector<std::string> words = Split(out, "\r\n ");
  ASSERT_GT(words.size(), 1u);
  std::string all;
  for (const std::string &w : words) {
    ASSERT_EQ(w.substr(0, 10), "=?utf-8?B?");
    ASSERT_EQ(w.substr(w.size() - 2), "?=");
    // The ten-character prefix and the two-character suffix make up the 12.
    std::string body = w.substr(10, w.size() - 12);
    EXPECT_LE(body.size(), 72u);
    std::string bytes = Base64Coder().DecodeStr(body);
    EXPECT_LE(bytes.size(), 54u);
    // Whole letters decode to one UTF-16 unit per two bytes; half a letter would upset that ratio.
    EXPECT_EQ(Utf8ToUtf16(bytes).size() * 2, bytes.size()) << "a word splits a character";
    all += bytes;
  }
  EXPECT_EQ(Utf8ToUtf16(all), text);

  // A long text is cut the same way, each word full.
  std::u16string longText;
  for (int i = 0; i < 20000; ++i) longText += static_cast<char16_t>(0x0410 + i % 32);
  all.clear();
  std::vector<std::string> longWords = Split(utf8->EncodeHeader(longText, hemBase64, " "), " ");
  // The division rounds up: 20000 letters give 741 words. Words that were not filled would raise
  // the count.
  EXPECT_EQ(longWords.size(), (longText.size() + 26) / 27);  // 27 two-byte letters in 54 bytes
  for (const std::string &w : longWords) all += Base64Coder().DecodeStr(w.substr(10, w.size() - 12));
  EXPECT_EQ(Utf8ToUtf16(all), longText);

  // Characters beyond the BMP are never cut between their two halves.
  std::u16string emoji;
  // Each of these is four UTF-8 bytes, 12 characters in Q, so 6 of them fill a word exactly.
  for (int i = 0; i < 40; ++i) emoji += u"\U0001F600";
  all.clear();
  for (const std::string &w : Split(utf8->EncodeHeader(emoji, hemQuotedPrintable, " "), " ")) {
    ASSERT_EQ(w.substr(0, 10), "=?utf-8?Q?");
    EXPECT_LE(w.size() - 12, 72u);
    all += TMimeCoder(bsBase64).DecodeQP(w.substr(10, w.size() - 12));
  }
  EXPECT_EQ(Utf8ToUtf16(all), emoji);
}

TEST(HeaderEncoding, UnencodableTextFallsBackToUtf8) {
  // Latin-1 has no form for these two characters, so the label in the result names utf-8 and not
  // the converter that was called.
  std::string out = GetXlatByName("iso-8859-1")->EncodeHeader(u"\u4E2D\u6587", hemBase64, " ");
  EXPECT_EQ(out, "=?utf-8?B?5Lit5paH?=");
  // us-ascii only takes 7-bit text.
  EXPECT_EQ(GetXlatByName("us-ascii")->EncodeHeader(u"caf\u00E9", hemQuotedPrintable, " "),
            "=?utf-8?Q?caf=C3=A9?=");
}

TEST(HeaderEncoding, NoneModeCutsBytesWithoutWords) {
  TAbstractXLAT *latin1 = GetXlatByName("iso-8859-1");
  std::u16string text;
  for (int i = 0; i < 200; ++i) text += i % 7 ? u'\u00E9' : u' ';
  // One byte per character makes pieces of 72, 72 and 56 bytes.
  std::string out = latin1->EncodeHeader(text, hemNone, "\r\n ");
  EXPECT_EQ(out.find("=?"), std::string::npos);
  std::string all;
  for (const std::string &piece : Split(out, "\r\n ")) {
    EXPECT_LE(piece.size(), 72u);
    all += piece;
  }
  EXPECT_EQ(all, latin1->FromUnicode(text));
}

TEST(HeaderEncoding, PythonEmailDecodesTheWords) {
  const std::string program =
      "import sys\n"
      "from email.header import decode_header, make_header\n"
      "sys.stdout.buffer.write(str(make_header(decode_header(sys.argv[1]))).encode('utf-8'))\n";
  std::string probe;
  // The probe runs before the cases, so a machine without python3 skips the test instead of
  // failing it.
  if (!RunPython("print(1)", "", probe)) GTEST_SKIP() << "python3 is needed (scripts/install-deps.sh installs it)";
  // The cases cover both word forms, texts of several words, and charsets with multibyte or
  // escape-switched characters.
  struct TCase {
    const char *Charset;
    THeaderEncodingMode Mode;
    std::u16string Text;
  } cases[] = {
      {"koi8-r", hemAuto, kPrivet},
      {"koi8-r", hemQuotedPrintable, std::u16string(kPrivet) + u" \"quoted\" (x) a_b=c?"},
      {"utf-8", hemBase64, std::u16string(120, u'\u00E9')},
      {"utf-8", hemQuotedPrintable, std::u16string(60, u'\u20AC') + u" end"},
      {"iso-2022-jp", hemBase64,
       u"\u65E5\u672C\u8A9E\u306E\u4EF6\u540D\u3067\u3059\u3002\u65E5\u672C\u8A9E\u306E\u4EF6\u540D\u3067\u3059"
       u"\u3002\u65E5\u672C\u8A9E\u306E\u4EF6\u540D\u3067\u3059\u3002"},
      {"shift_jis", hemQuotedPrintable, u"\u30C6\u30B9\u30C8 test"},
  };
  for (const TCase &c : cases) {
    // Python drops the folding blank between neighbouring words, so the decoded text must equal
    // the input exactly.
    std::string header = GetXlatByName(c.Charset)->EncodeHeader(c.Text, c.Mode, "\r\n ");
    std::string decoded;
    ASSERT_TRUE(RunPython(program, header, decoded)) << header;
    EXPECT_EQ(Utf8ToUtf16(decoded), c.Text) << header;
  }
}
