// The header value wrappers: plain text stays, Q and B words by the code
// within the length limit, address lists joined on one line, and Python's
// email package reads back every result.

#include "msgformat/header_value_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text_utils.h"
#include "msgformat/charset_registry.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"

namespace {

const TEncodeType kAllCodes[] = {etNone, etBase64, et7Bit, et8Bit, etQuoted, etUUcode};

// The encoded words of a result, split at their CR LF TAB joins.
std::vector<std::string> Words(const std::string &S) {
  std::vector<std::string> Out;
  std::size_t From = 0;
  // From steps over the three separator characters; the text after the last join is added below,
  // so a result without joins gives one word.
  for (std::size_t At; (At = S.find("\r\n\t", From)) != std::string::npos; From = At + 3)
    Out.push_back(S.substr(From, At - From));
  Out.push_back(S.substr(From));
  return Out;
}

TEST(HeaderValueEncoding, PlainTextComesBackUnchangedWhateverTheCode) {
  // The first text has "=", "?" and brackets, which alone do not call for words.
  for (TEncodeType Code : kAllCodes) {
    EXPECT_EQ(EncodeHeaderTextByCharsetName(u"Re: the plan (v2) = ok?", Code, "utf-8"), "Re: the plan (v2) = ok?");
    EXPECT_EQ(EncodeAddressListByCharsetName(u"Ann <ann@example.org>", Code, "iso-8859-1"), "Ann <ann@example.org>");
  }
  // A control character or a letter that is not 7-bit needs words.
  EXPECT_NE(EncodeHeaderTextByCharsetName(u"a\x01z", etQuoted, "utf-8"), "a\x01z");
  EXPECT_EQ(EncodeHeaderTextByCharsetName(u"caf\u00e9", etQuoted, "iso-8859-1"), "=?iso-8859-1?Q?caf=E9?=");
}

TEST(HeaderValueEncoding, TextWordsKeepTheirFormAndLength) {
  const std::u16string Long = u"Grüße aus Köln, wir sehen uns am Donnerstag zur Besprechung über die Änderungen";
  // The blanks around iso-8859-1 must be gone from the label. The 64-letter name is the tight
  // case: with "=?", "?B?" and "?=" it takes 71 of 75 characters and leaves 4, one base64 group.
  const std::string Names[] = {"utf-8", " iso-8859-1 ", std::string(64, 'x')};
  for (const std::string &Name : Names) {
    const std::string Trimmed = TrimA(Name);
    for (TEncodeType Code : kAllCodes) {
      SCOPED_TRACE(Trimmed.substr(0, 10) + " code " + std::to_string(Code));
      const std::string R = EncodeHeaderTextByCharsetName(Long, Code, Name);
      const std::vector<std::string> W = Words(R);
      EXPECT_GT(W.size(), 1u) << R;
      // Q belongs to etQuoted alone; the other five codes give B here, with no automatic choice.
      const std::string Head = "=?" + Trimmed + (Code == etQuoted ? "?Q?" : "?B?");
      for (const std::string &Word : W) {
        EXPECT_EQ(Word.substr(0, Head.size()), Head) << Word;
        EXPECT_EQ(Word.substr(Word.size() - 2), "?=");
        // The limit of 75 covers the whole word, with charset name and delimiters.
        EXPECT_LE(Word.size(), 75u) << Word;
        EXPECT_EQ(Word.find(' '), std::string::npos) << Word;
      }
      // The byte pairs C3 BC and C3 9F are the UTF-8 forms of the two letters, so the check is
      // limited to that charset.
      if (Code == etQuoted && Trimmed == "utf-8") {
        EXPECT_NE(R.find("Gr=C3=BC=C3=9Fe_aus"), std::string::npos) << R;
      }
    }
  }
}

TEST(HeaderValueEncoding, AddressListsByCodeOnOneLine) {
  // Just the first name needs a word; the second is ASCII and stays as it is. The 13 Latin-1 bytes
  // of the first name make 20 base64 characters, two of them padding.
  const std::u16string List = u"Jürgen Müller <j@example.org>, Ann <ann@example.org>";
  EXPECT_EQ(EncodeAddressListByCharsetName(List, etQuoted, "iso-8859-1"),
            "=?iso-8859-1?Q?J=FCrgen_M=FCller?= <j@example.org>, Ann <ann@example.org>");
  EXPECT_EQ(EncodeAddressListByCharsetName(List, etBase64, "iso-8859-1"),
            "=?iso-8859-1?B?SvxyZ2VuIE38bGxlcg==?= <j@example.org>, Ann <ann@example.org>");
  // Other codes choose the shorter form; the addresses stay on one line.
  for (TEncodeType Code : {etNone, et7Bit, et8Bit, etUUcode}) {
    const std::string R = EncodeAddressListByCharsetName(List, Code, "utf-8");
    // Calling rfind with position 0 tests for a prefix. Both forms are allowed, since the choice
    // depends on the lengths.
    EXPECT_TRUE(R.rfind("=?utf-8?Q?", 0) == 0 || R.rfind("=?utf-8?B?", 0) == 0) << R;
    EXPECT_NE(R.find("?= <j@example.org>, Ann <ann@example.org>"), std::string::npos) << R;
  }
  const std::string Many = EncodeAddressListByCharsetName(
      u"Zoë <z@example.org>, Åsa <a@example.org>, Ødegård <o@example.org>, plain@example.org", etQuoted, "utf-8");
  // Four addresses in one list must not bring in a line break.
  EXPECT_EQ(Many.find('\r'), std::string::npos) << Many;
  EXPECT_NE(Many.find(">, =?utf-8?Q?=C3=85sa?= <a@example.org>, "), std::string::npos) << Many;
}

// Python's email package decodes each result to the text that was encoded.
TEST(HeaderValueEncoding, PythonEmailDecodesEveryResult) {
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::u16string Texts[] = {u"caf\u00e9 au lait", u"Grüße aus Köln, wir sehen uns am Donnerstag zur Besprechung",
                                  u"\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440", u"\u20ac 100 = ok?",
                                  u"Jürgen Müller <j@example.org>, Ann <ann@example.org>"};
  std::string In;
  std::vector<std::string> Encoded, Want;
  for (std::size_t t = 0; t < std::size(Texts); ++t) {
    const std::u16string &V = Texts[t];
    for (TEncodeType Code : {etQuoted, etBase64, etNone})
      for (const char *Charset : {"utf-8", "iso-8859-1", "koi8-r", "windows-1252"}) {
        // Only the charsets that hold the whole value.
        if (!GetXlatByName(Charset)->CanEncode(V, static_cast<int>(V.size()))) continue;
        // The last text is the one address list, so a new free text has to go in front of it.
        const bool Address = t + 1 == std::size(Texts);
        Encoded.push_back(Address ? EncodeAddressListByCharsetName(V, Code, Charset)
                                  : EncodeHeaderTextByCharsetName(V, Code, Charset));
        Want.push_back(Utf16ToUtf8(V));
        // Hex keeps each result on one input line, even when it holds CR LF TAB joins.
        In += BytesToHexA(Encoded.back()) + "\n";
      }
  }
  // Of the 60 combinations some are skipped for their charset; this floor keeps the test from
  // passing on a handful.
  ASSERT_GT(Encoded.size(), 20u);
  // Decoding as latin-1 maps each byte to one character, so the header bytes reach decode_header
  // unchanged.
  const char *Script =
      "import sys\n"
      "from email.header import decode_header, make_header\n"
      "for line in sys.stdin:\n"
      "    s = bytes.fromhex(line.strip()).decode('latin-1')\n"
      "    print(str(make_header(decode_header(s))).encode('utf-8').hex())\n";
  int Rc = -1;
  const auto Out = peer_tool::SplitLines(peer_tool::RunTool({"python3", "-c", Script}, In, &Rc));
  ASSERT_EQ(Rc, 0);
  // Output is matched to input by position, so a lost line would shift the results after it.
  ASSERT_EQ(Out.size(), Encoded.size());
  for (std::size_t i = 0; i < Out.size(); ++i) {
    std::string Decoded;
    // Two hex digits make one byte; the bound j + 1 leaves out an odd last digit.
    for (std::size_t j = 0; j + 1 < Out[i].size(); j += 2)
      Decoded += static_cast<char>(std::stoi(Out[i].substr(j, 2), nullptr, 16));
    EXPECT_EQ(Decoded, Want[i]) << Encoded[i];
  }
}

}  // namespace
