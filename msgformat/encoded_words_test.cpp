/*
 * Checks the header codec by comparing its output with literal expectations, from decoding encoded
 * words through the encoders and international addresses to HTML references and the Cyrillic
 * guess. Most cases sit in local tables whose loops print the input on a mismatch. Encoders are
 * mainly checked by exact text or by decoding their output again, and one test compares the
 * decoder with Python's email package. The tests share no fixture, but converter indexes come from
 * the global charset registry, so they are looked up by name at run time.
 */
#include "msgformat/encoded_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/charsets.h"
#include "foundation/text_utils.h"
#include "msgformat/charset_registry.h"
#include "tests/support/peer_tool.h"
#include "platform/utf.h"

namespace {

// Starts from an empty string and passes no charset index, so the result depends only on the text
// and the address mode.
std::u16string Decode(std::string_view s, bool quote = false) {
  std::u16string w;
  DecodeHeaderW(s, quote, w);
  return w;
}

TEST(EncodedWords, DecodesWordsAndTheTextAroundThem) {
  // The split euro sign shows why bytes of adjacent words must be joined before conversion: "4oI="
  // gives E2 82 and "rA==" gives AC, and neither part is valid UTF-8 alone. A change of charset
  // between words, as in the iso-8859-1 and koi8-r case, still has to convert each part with its
  // own converter.
  struct {
    std::string In;
    std::u16string Out;
  } const cases[] = {
      {"a =?ISO-8859-1?Q?caf=E9?= b", u"a caf\u00E9 b"},
      {"=?iso-8859-1?q?a?= \r\n =?iso-8859-1?q?b?=", u"ab"},  // white space between words goes
      {"=?utf-8?Q?a?= b", u"a b"},                             // before plain text it stays
      {"=?utf-8?B?4oI=?==?utf-8?B?rA==?=", u"\u20AC"},           // one character split over two words
      {"=?utf-8?B?4oI=?= =?utf-8?B?rA==?=", u"\u20AC"},
      {"=?x", u"=?x"},
      {"=?utf-8?B?", u""},
      {"=?utf-8?Q?abc", u"abc"},  // unterminated: the rest is the text
      {"=?unknown?Q?abc?=", u"abc"},
      {"=?utf-8?X?abc?=", u"abc"},  // unknown encoding letter: the text as it stands
      {"=?utf-8?Q?ab=00=00?=", u"ab"},
      {"=?utf-8?Q?a_b?=", u"a b"},
      {"=?utf-8?Q?a?c?=", u"a?c"},  // a '?' not followed by '=' belongs to the text
      {"=?iso-8859-1?Q?=E9?= =?koi8-r?Q?=C1?=", u"\u00E9\u0430"},
      {"caf\xE9 =?utf-8?Q?x?=", u"caf\u00E9 x"},  // bytes outside words are Latin-1
      {"=?utf-8?Q?x?= =?", u"x =?"},
      {"a=?b", u"a=?b"},
      {"=?utf-8?q?=D0=B0?=\t=?UTF-8?Q?=D0=B1?=", u"\u0430\u0431"},
      {"=? utf-8 ? B ?4oKs?=", u"\u20AC"},
      // An RFC 2231 language after the charset is no part of its name.
      {"=?utf-8*fr?q?caf=C3=A9?=", u"caf\u00E9"},
      {"=?ISO-8859-1*de-DE?Q?Gr=FC=DFe?= x", u"Gr\u00FC\u00DFe x"},
  };
  for (const auto &c : cases) EXPECT_EQ(Decode(c.In), c.Out) << c.In;
}

TEST(EncodedWords, RawUtf8IsReadAsUtf8WhateverTheCharset) {
  std::uint32_t koi = XlatTables().IndexByName("koi8-r");
  // Index 0 names no converter, so a failed lookup would quietly turn the koi8-r cases into tests
  // of the ANSI code page.
  ASSERT_NE(koi, 0u);
  struct {
    std::string In;
    std::uint32_t Index;
    std::u16string Out;
  } const cases[] = {
      {"Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln", 0, u"Gr\u00FC\u00DFe aus K\u00F6ln"},
      {"Gr\xC3\xBC\xC3\x9F" "e", koi, u"Gr\u00FC\u00DFe"},
      {"K\xC3\xB6ln =?iso-8859-1?q?caf=E9?= \xE2\x82\xAC", koi, u"K\u00F6ln caf\u00E9 \u20AC"},
      // Not valid UTF-8: the charset chain as before.
      {"\xC1\xC2", koi, u"\u0430\u0431"},
      {"caf\xE9 =?utf-8?Q?x?=", koi, u"caf\u00E9 x"},
  };
  for (const auto &c : cases) {
    std::u16string w;
    int cp = -7;
    DecodeHeaderWithCodePage(c.In, c.Index, false, w, cp);
    EXPECT_EQ(w, c.Out) << c.In;
  }
  // The 8-bit form keeps the UTF-8 text intact.
  std::string a;
  std::u16string w;
  // The index names no converter, yet the 8-bit result is UTF-8, because the code page reported by
  // the decoder is the one used to convert back.
  DecodeHeaderA("K\xC3\xB6ln =?utf-8?q?=E2=82=AC?=", kNoCharsetIndex, false, a, &w);
  EXPECT_EQ(w, u"K\u00F6ln \u20AC");
  EXPECT_EQ(a, "K\xC3\xB6ln \xE2\x82\xAC");
}

TEST(EncodedWords, WithoutWordsTheCharsetIndexDecides) {
  std::uint32_t koi = XlatTables().IndexByName("koi8-r");
  ASSERT_NE(koi, 0u);
  std::u16string w;
  // No code page is numbered -7, so finding it again after a call proves that the decoder did not
  // write the argument.
  int cp = -7;
  DecodeHeaderWithCodePage("\xC1\xC2", koi, false, w, cp);
  EXPECT_EQ(w, u"\u0430\u0431");
  EXPECT_EQ(cp, GetXlat(koi)->WindowsCodePage);
  // Set again because the koi8-r call has just overwritten it; otherwise the check for an
  // untouched value would mean nothing.
  cp = -7;
  DecodeHeaderWithCodePage("caf\xE9", 0, false, w, cp);
  EXPECT_EQ(w, u"caf\u00E9");  // the ANSI code page
  EXPECT_EQ(cp, -7);
  DecodeHeaderWithCodePage("caf\xE9", kNoCharsetIndex, false, w, cp);
  EXPECT_EQ(w, u"caf\u00E9");
  // With words, bytes outside them stay Latin-1 whatever the index says.
  DecodeHeaderWithCodePage("\xC1 =?utf-8?Q?x?=", koi, false, w, cp);
  // Read as koi8-r, C1 would be U+0430; getting U+00C1 shows that a single encoded word in the
  // header switches the index off for the bytes around it.
  EXPECT_EQ(w, u"\u00C1 x");
  EXPECT_EQ(cp, GetXlatByName("utf-8")->WindowsCodePage);
}

TEST(EncodedWords, AddressModeQuotesAndDecodesPunycode) {
  // Each input is decoded in both modes. A comma forces quotes around the decoded word, and so
  // does a lone double quote, which is also escaped with a backslash; the two quotes of "ok" are
  // even in number and stay as they are. Punycode labels change only in the address-mode column.
  struct {
    std::string In;
    std::u16string Quoted;
    std::u16string Plain;
  } const cases[] = {
      {"=?utf-8?Q?Doe,_John?= <jd@host>", u"\"Doe, John\" <jd@host>", u"Doe, John <jd@host>"},
      {"=?utf-8?Q?John_Doe?= <jd@host>", u"John Doe <jd@host>", u"John Doe <jd@host>"},
      {"=?utf-8?Q?say_=22hi?=", u"\"say \\\"hi\"", u"say \"hi"},
      {"=?utf-8?Q?=22ok=22?=", u"\"ok\"", u"\"ok\""},
      {"jd@xn--bcher-kva.example", u"jd@b\u00FCcher.example", u"jd@xn--bcher-kva.example"},
      {"=?utf-8?Q?J=C3=B6rg?= <j@xn--mnchen-3ya.de>", u"J\u00F6rg <j@m\u00FCnchen.de>",
       u"J\u00F6rg <j@xn--mnchen-3ya.de>"},
      {"a@xn--z.de", u"a@xn--z.de", u"a@xn--z.de"},  // a truncated number: left alone
      // The search goes on one character behind the start of the run, so the
      // "xn--" that decoding leaves at the start is not decoded again...
      {"xn--xn--bcher-kva-", u"xn--bcher-kva", u"xn--xn--bcher-kva-"},
      // ... but one further inside the decoded text is.
      {"xn--axn--bcher-kva-", u"ab\u00FCcher", u"xn--axn--bcher-kva-"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Decode(c.In, true), c.Quoted) << c.In;
    EXPECT_EQ(Decode(c.In, false), c.Plain) << c.In;
  }
}

TEST(EncodedWords, HostileInputGivesDefinedResults) {
  // Floods of "=?", unterminated words and long values come back whole.
  std::string flood;
  // Makes 100,000 characters in which every pair looks like the start of a word but no word is
  // ever completed.
  for (int i = 0; i < 50000; ++i) flood += "=?";
  std::u16string w = Decode(flood, true);
  EXPECT_FALSE(w.empty());

  std::string words;
  for (int i = 0; i < 20000; ++i) words += "=?a?b?";
  // The result is not compared; the step passes when the call returns normally for 20,000
  // incomplete words.
  Decode(words, true);

  std::string mixed = "=?utf-8?Q?";
  mixed += std::string(100000, '=');
  EXPECT_EQ(Decode(mixed).size(), 0u);  // "==" pairs decode to nothing valid

  // Runs longer than a host label stay; only the short tail is decoded.
  std::string runs;
  for (int i = 0; i < 25000; ++i) runs += "xn--";
  w = Decode(runs, true);
  // The input has 25,000 times 4, or 100,000, characters. The first 90,000 must come back
  // unchanged, which leaves the end free to be decoded.
  ASSERT_GE(w.size(), 90000u);
  EXPECT_EQ(w.substr(0, 90000), Utf8ToUtf16(runs.substr(0, 90000)));

  std::string hosts;
  std::u16string decodedHosts;
  // The blank ends each label, so all 7,000 are short enough to be decoded one by one, unlike the
  // unbroken runs before and after.
  for (int i = 0; i < 7000; ++i) {
    hosts += "xn--bcher-kva ";
    decodedHosts += u"b\u00FCcher ";
  }
  EXPECT_EQ(Decode(hosts, true), decodedHosts);

  std::string longRun = "xn--" + std::string(100000, 'a');
  EXPECT_EQ(Decode(longRun, true), Utf8ToUtf16(longRun));
}

TEST(EncodedWords, AnsiForms) {
  std::string a;
  std::u16string wide;
  DecodeHeaderA("=?koi8-r?Q?=C1=C2?=", 0, false, a, &wide);
  EXPECT_EQ(wide, u"\u0430\u0431");
  // The expected bytes are computed with the code page of koi8-r, the last converter used, so the
  // check does not depend on the ANSI code page of the machine.
  EXPECT_EQ(a, UnicodeToCodePage(wide, GetXlatByName("koi8-r")->WindowsCodePage));
  // The string still holds the bytes of the previous call, so this also shows that empty input
  // clears the result.
  DecodeHeaderXlatToAnsi("", 0, false, a);
  EXPECT_EQ(a, "");
  DecodeHeaderToAnsi("=?iso-8859-1?Q?caf=E9?=", false, a);
  EXPECT_EQ(a, UnicodeToCodePage(u"caf\u00E9", GetXlatByName("iso-8859-1")->WindowsCodePage));
}

// Python's email package reads the words we write and the words we read the
// same way.
TEST(EncodedWords, AgreeWithPythonEmail) {
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  const char *const inputs[] = {
      "a =?ISO-8859-1?Q?caf=E9?= b",
      "=?iso-8859-1?q?a?= \r\n =?iso-8859-1?q?b?=",
      "=?utf-8?B?4oI=?= =?utf-8?B?rA==?=",
      "=?koi8-r?B?8NLJ18XU?=",
      "=?windows-1251?Q?=CF=F0=E8=E2=E5=F2?= world",
      "=?utf-8?Q?=E2=82=AC_100?=",
      "plain text only",
  };
  // Hexadecimal keeps one input on one line: the second input contains CR LF, which would
  // otherwise be read by the script as two headers.
  std::string in;
  for (const char *s : inputs) in += BytesToHexA(s) + "\n";
  const char *script =
      "import sys\n"
      "from email.header import decode_header, make_header\n"
      "for line in sys.stdin:\n"
      "    s = bytes.fromhex(line.strip()).decode('latin-1')\n"
      "    print(str(make_header(decode_header(s))).encode('utf-8').hex())\n";
  int rc = -1;
  auto out = peer_tool::SplitLines(peer_tool::RunTool({"python3", "-c", script}, in, &rc));
  ASSERT_EQ(rc, 0);
  // Must hold before the loop, which uses the same index for the output lines and the inputs.
  ASSERT_EQ(out.size(), std::size(inputs));
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::string expected;
    // Only whole pairs of digits are taken, so "c3a9" becomes C3 A9 and an odd character left at
    // the end of a line is ignored.
    for (std::size_t k = 0; k + 1 < out[i].size(); k += 2)
      expected += static_cast<char>(std::stoi(out[i].substr(k, 2), nullptr, 16));
    EXPECT_EQ(Utf16ToUtf8(Decode(inputs[i])), expected) << inputs[i];
  }
}

// Each word of a long UTF-8 text holds whole characters and decodes alone,
// in both encodings, with characters of one to four bytes.
TEST(EncodeHeaderWord, Utf8WordsHoldWholeCharacters) {
  const std::u16string chars[] = {u"a", u"\u00E9", u"\u20AC", u"\U0001F600", u" ", u"x"};
  std::string many;
  // Since 7i leaves the same remainder as i when divided by 6, the index is (i + i/6) % 6: each
  // round of six uses every entry once and starts one entry later than the round before. This
  // moves the wide characters to different distances from the word limit. The 15 rounds of 12
  // bytes give 180 bytes, enough for several words.
  for (int i = 0; i < 90; ++i) many += Utf16ToUtf8(chars[(i * 7 + i / 6) % 6]);
  // Both spellings must be recognised as UTF-8, or words under the second name could be cut inside
  // a character.
  for (const char *cs : {"utf-8", "UTF8"})
    for (bool qp : {true, false}) {
      std::string r;
      EncodeHeaderWord(many, cs, qp, false, false, r);
      std::size_t from = 0, words = 0;
      // The last word has no separator after it, so the end is set to the size of the text and the
      // next start lies 3 beyond it, which stops the loop.
      while (from <= r.size()) {
        std::size_t to = r.find("\r\n\t", from);
        if (to == std::string::npos) to = r.size();
        const std::string word = r.substr(from, to - from);
        // 75 characters is the limit RFC 2047 sets for one encoded word, delimiters included.
        EXPECT_LE(word.size(), 75u) << word;
        // The word's own bytes are whole UTF-8: they round-trip through UTF-16.
        const std::string bytes = Utf16ToUtf8(Decode(word));
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(bytes)), bytes) << word;
        EXPECT_EQ(bytes.find("\xEF\xBF\xBD"), std::string::npos) << word;  // no replacement character
        ++words;
        from = to + 3;
      }
      EXPECT_GT(words, 1u) << cs << qp;
      EXPECT_EQ(Utf16ToUtf8(Decode(r)), many) << cs << qp;
    }
}

TEST(EncodeHeaderWord, PlainTextStaysAndWordsSplit) {
  std::string r;
  EncodeHeaderWord("Hello, world", "iso-8859-1", true, false, false, r);
  EXPECT_EQ(r, "Hello, world");
  EncodeHeaderWord("caf\xE9", "iso-8859-1", true, true, false, r);
  EXPECT_EQ(r, "caf\xE9");  // 8-bit allowed
  EncodeHeaderWord("caf\xE9 (x)", "iso-8859-1", true, false, false, r);
  EXPECT_EQ(r, "=?iso-8859-1?Q?caf=E9_=28x=29?=");
  // The text is pure ASCII, but the tab is a control byte and forces encoding: 61 09 62 becomes
  // "YQli". The blanks around the charset name must not reach the output.
  EncodeHeaderWord("a\tb", " utf-8 ", false, false, false, r);
  EXPECT_EQ(r, "=?utf-8?B?YQli?=");

  std::string latin(100, '\xE9');
  // Puts 'a' at 0, 7, up to 98. In the Q form an 'a' takes one character and E9 takes three, so
  // the possible cutting points are uneven and a "=E9" must not be torn apart.
  for (int i = 0; i < 100; i += 7) latin[static_cast<std::size_t>(i)] = 'a';
  for (bool qp : {true, false}) {
    EncodeHeaderWord(latin, "iso-8859-1", qp, false, false, r);
    std::vector<std::string> words;
    std::string rest = r;
    std::size_t pos;
    while ((pos = rest.find("\r\n\t")) != std::string::npos) {
      words.push_back(rest.substr(0, pos));
      rest.erase(0, pos + 3);
    }
    words.push_back(rest);
    EXPECT_GT(words.size(), 1u);
    for (const auto &w : words) {
      ASSERT_GE(w.size(), 2u);
      EXPECT_EQ(w.substr(w.size() - 2), "?=");
      // The closing "?=" is left out of the count, so 73 here means 75 for the whole word, in both
      // encodings.
      EXPECT_LE(w.size() - 2, qp ? 73u : 73u) << w;
    }
    EXPECT_EQ(Decode(r), WidenBytes(latin)) << r;
  }
  // With NoSplit the same text must stay in one word, however long it gets.
  EncodeHeaderWord(latin, "iso-8859-1", true, false, true, r);
  EXPECT_EQ(r.find("\r\n"), std::string::npos);
  EXPECT_EQ(Decode(r), WidenBytes(latin));
}

TEST(EncodeHeaderWord, WideAndParameterForms) {
  std::string r;
  EncodeHeaderWordW(u"\u0430\u0431", "koi8-r", false, false, false, r);
  EXPECT_EQ(r, "=?koi8-r?B?wcI=?=");
  EncodeHeaderWordW(u"\u20AC", "utf-8", true, false, false, r);
  EXPECT_EQ(r, "=?utf-8?Q?=E2=82=AC?=");

  // A blank is enough to require quotes, and inside them a double quote or backslash gets a
  // backslash in front. An encoded value is quoted as well, and its dot is written as "=2E".
  struct {
    std::string In;
    std::string Out;
  } const params[] = {
      {"plain.txt", "plain.txt"},
      {"file name.txt", "\"file name.txt\""},
      {"a\"b\\c.txt", "\"a\\\"b\\\\c.txt\""},
      {"caf\xE9.txt", "\"=?iso-8859-1?Q?caf=E9=2Etxt?=\""},
  };
  for (const auto &p : params) {
    EncodeParamValue(p.In, "iso-8859-1", true, false, false, r);
    EXPECT_EQ(r, p.Out) << p.In;
  }
}

TEST(BestCharsetWords, ChoosesAndEncodes) {
  std::string r, name, bytes;
  EncodeHeaderWordB(u"Hello", r);
  EXPECT_EQ(r, "Hello");
  EncodeHeaderWordB(u"\u041F\u0440\u0438", r);
  EXPECT_EQ(r, "=?Windows-1251?B?z/Do?=");
  // Windows-1251 has the Cyrillic letter but not the Greek one, and Windows-1253 the reverse, so a
  // mixed text falls back to "utf-8".
  GetBestCharset(u"\u041F\u03B1", name);
  EXPECT_EQ(name, "utf-8");
  EncodeInBestCharset(u"\u041F\u03B1", name, bytes);
  EXPECT_EQ(bytes, "\xD0\x9F\xCE\xB1");
  EncodeHeaderWordB(u"\u4E2D", r);
  EXPECT_EQ(r, "=?utf-8?B?5Lit?=");
  EXPECT_EQ(Decode(r), u"\u4E2D");
}

TEST(IdnAddresses, EncodeOnlyTheLabelsThatNeedIt) {
  struct {
    std::u16string Wide;
    bool AddressMode;
    std::string Ascii;
  } const cases[] = {
      {u"jd@b\u00FCcher.example", true, "jd@xn--bcher-kva.example"},
      {u"jd@host.example", true, "jd@host.example"},
      {u"b\u00FCcher.de", false, "xn--bcher-kva.de"},
      {u"j\u00F6rg@m\u00FCnchen.de", true, "xn--jrg-sna@xn--mnchen-3ya.de"},
      {u"\"a@b\"@b\u00FCcher.de", true, "\"a@b\"@xn--bcher-kva.de"},
  };
  // Each row is checked in both directions, so the ASCII form must lead back to exactly the same
  // wide text. The quoted "a@b" row depends on splitting at the last '@', not the first.
  for (const auto &c : cases) {
    std::string a;
    EncodeIDNAddress(c.Wide, c.AddressMode, a);
    EXPECT_EQ(a, c.Ascii);
    std::u16string w;
    DecodeIDNAddress(c.Ascii, c.AddressMode, w);
    EXPECT_EQ(w, c.Wide) << c.Ascii;
  }
  std::u16string w;
  DecodeIDNAddress("caf\xC3\xA9@host", true, w);
  EXPECT_EQ(w, u"caf\u00E9@host");
  DecodeIDNAddress("caf\xE9@host", true, w);
  EXPECT_EQ(w, u"caf\u00E9@host");

  // Every '@' is a split point whose left part is encoded again in address mode, so this input
  // asks for 20,000 successive splits; only the final label changes.
  std::u16string many(20000, u'@');
  many += u"\u00FC";
  std::string a;
  EncodeIDNAddress(many, true, a);
  EXPECT_EQ(a, std::string(20000, '@') + "xn--tda");

  TStringList list;
  list.Add(u"a@b\u00FCcher.de");
  list.Add(u"b@c.de");
  // A null target makes the function create the list, which the caller must free; the smart
  // pointer does so.
  std::unique_ptr<TAnsiStringList> out(EncodeIDNAddressList(list, nullptr));
  ASSERT_EQ(out->Count(), 2);
  EXPECT_EQ(out->Strings(0), "a@xn--bcher-kva.de");
  EXPECT_EQ(out->Strings(1), "b@c.de");
}

TEST(HtmlCharRefs, ReferencesForEscapedAndWideCharacters) {
  THtmlEscapeSet set;
  set.set('<');
  set.set('&');
  std::string a;
  WideToHtmlCharRefs(u"a<b&\u00E9\U0001F600\u4E00", set, a);
  // The emoji is two UTF-16 units but must give a single reference, 1f600, rather than one for
  // each surrogate.
  EXPECT_EQ(a, "a&#x3c;b&#x26;&#xe9;&#x1f600;&#x4e00;");
  Utf8ToHtmlCharRefs("x\xC3\xA9", THtmlEscapeSet(), a);
  EXPECT_EQ(a, "x&#xe9;");

  // Tags stay, the text between them is decoded.
  TMemoryStream src{std::string("<p title=\"\xE0\">\xE0\xE1</p>\xE2<b")}, dst;
  ConvertHtmlToCharRefs(src, dst, GetXlatByName("windows-1251"));
  EXPECT_EQ(dst.DataString(), "<p title=\"\xE0\">" + WideToNcrA(u"\u0430\u0431") + "</p>" +
                                  WideToNcrA(u"\u0432") + "<b");
  // The tag lasts until its inner '<' is closed as well, so "c>" is still copied as markup and
  // only E0 is decoded.
  TMemoryStream nested{std::string("<a<b>c>\xE0")}, dst2;
  ConvertHtmlToCharRefs(nested, dst2, GetXlatByName("windows-1251"));
  EXPECT_EQ(dst2.DataString(), "<a<b>c>" + WideToNcrA(u"\u0430"));
  // A charset without a viewer table: the whole source is decoded as text.
  TMemoryStream jis{std::string("<p>\x1B$B$\"\x1B(B</p>")}, dst3;
  ConvertHtmlToCharRefs(jis, dst3, GetXlatByName("iso-2022-jp"));
  EXPECT_EQ(dst3.DataString(), "<p>" + WideToNcrA(u"\u3042") + "</p>");

  std::string s;
  // The length is given because a plain literal would end at the #0 byte that the test needs.
  auto m = std::make_unique<TMemoryStream>(std::string("a\0b", 3));
  MemStreamToStr(m.get(), s);
  EXPECT_EQ(s, "a b");
  MemStreamToStrFree(m, s);
  EXPECT_EQ(m, nullptr);
  MemStreamToStr(nullptr, s);
  EXPECT_EQ(s, "");
}

TEST(CyrillicGuess, PicksTheCharsetThatReadsAsRussian) {
  std::string utf8 = "\xD0\xA3\xD0\xB2\xD0\xB0\xD0\xB6\xD0\xB0\xD0\xB5\xD0\xBC\xD1\x8B\xD0\xB9";
  EXPECT_EQ(GuessCyrillicCharset(utf8.data(), utf8.size()), XlatTables().IndexByName("utf-8"));
  // Capitals tell the readings apart: a wrong reading turns small letters into
  // capitals and capitals into small ones.
  std::u16string w = u"\u041F\u0440\u0438\u0432\u0435\u0442, \u041C\u0438\u0440! \u041A\u0430\u043A \u0434\u0435\u043B\u0430?";
  // The same sentence is encoded in each charset, so the guess can rest only on the byte values.
  for (const char *cs : {"koi8-r", "windows-1251", "ibm866"}) {
    std::string bytes = GetXlatByName(cs)->FromUnicode(w);
    EXPECT_EQ(GuessCyrillicCharset(bytes.data(), bytes.size()), XlatTables().IndexByName(cs)) << cs;
  }
  // Plain ASCII reads the same in all these charsets and gives no guess; a null buffer of length
  // zero is accepted and gives 0 too.
  EXPECT_EQ(GuessCyrillicCharset("hello", 5), 0u);
  EXPECT_EQ(GuessCyrillicCharset(nullptr, 0), 0u);
}

}  // namespace
