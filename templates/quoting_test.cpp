// Quoting and wrapping: the quote prefixes, quoting a reply, addresses,
// justification, line breaks, capitalisation and signatures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/workplace_settings.h"
#include "platform/utf.h"
#include "templates/editor_word_classes.h"
#include "templates/quoting.h"

namespace {

// Checks on UTF-16 text compare its UTF-8 form where a failure should print the characters
// legibly.
std::string U8(std::u16string_view S) { return Utf16ToUtf8(std::u16string(S)); }

// The wrap width, name limit and smart-wrap switch are settings shared by the whole process, so
// they are reset on both sides of each test. A test that lowers QuoteNameLimit thus cannot change
// the outcome of the next one. The editor word services are not covered by this reset.
class QuotingTest : public ::testing::Test {
protected:
  void SetUp() override { ResetWorkplaceSettings(); }
  void TearDown() override { ResetWorkplaceSettings(); }
};

}  // namespace

TEST_F(QuotingTest, QuotePrefixOfLines) {
  // These two lengths sit on either side of the default name limit of 20. After 19 letters the
  // first ">" is the 20th character and still counts, while after 20 letters it is the 21st and
  // the line is unquoted.
  const std::u16string x19(19, u'x'), x20(20, u'x');
  const struct {
    std::u16string line, prefix;
  } cases[] = {
      {u"", u""},
      {u"> a", u"> "},
      {u">>>a", u">>>"},
      {u"JD> a", u"JD> "},
      {u" JD> a", u" JD> "},
      {u"  > a", u"  > "},
      {u"> \u00A0a", u"> "},       // one blank only, the no-break space counting
      {u">\u00A0a", u">\u00A0"},
      {u" J.D> a", u""},           // a blank-led line allows letters and digits only
      {u"   > a", u""},            // three blanks
      {u"a<b> c", u""},
      {u"Hello world > x", u"Hello world > "},
      {u" \u00E97> a", u" \u00E97> "},
      {x20 + u"> a", u""},         // the first ">" is the 21st character
      {x19 + u">>> a", x19 + u">>> "},  // a run from the 20th character is taken whole
      {u"no quote", u""},
  };
  for (const auto &c : cases) EXPECT_EQ(U8(GetQuotePrefix(c.line)), U8(c.prefix)) << U8(c.line);

  // With a limit of 3, the ">" of "JD>" is the third character and is accepted; in "JDX>" it is
  // the fourth and the line has no prefix.
  WorkplaceSettings().QuoteNameLimit = 3;
  EXPECT_EQ(GetQuotePrefix(u"JD> a"), u"JD> ");
  EXPECT_EQ(GetQuotePrefix(u"JDX> a"), u"");
}

// The 8-bit routine differs from the wide one in two ways shown here: two leading blanks make the
// line unquoted, and a blank-led line takes spaced runs as one prefix. A line holding only a blank
// has no ">" and so no prefix.
TEST_F(QuotingTest, QuotePrefixOfEightBitLines) {
  const struct {
    std::string line, prefix;
  } cases[] = {
      {" > > > a", " > > > "},
      {"  > a", ""},            // two blanks: not quoted in the 8-bit form
      {" JD> a", " JD> "},
      {" J.D> a", ""},
      {" \xE9> a", " \xE9> "},  // bytes from 0x80 count as letters
      {"JD>> a", "JD>> "},
      {"> > a", "> "},          // spaced runs only in the blank-led form
      {"a<b> c", ""},
      {"", ""},
      {" ", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(GetQuotePrefixA(c.line), c.prefix) << c.line;
}

// The returned length covers everything before the first ">", a leading blank included, so " JD>"
// gives 3 and not 2.
TEST_F(QuotingTest, QuoteLevelCountsTheRunAndMeasuresTheInitials) {
  const struct {
    std::u16string line;
    int length, depth;
    std::u16string prefix;
  } cases[] = {
      {u"JD>> a", 2, 2, u"JD>> "},
      {u">> a", 0, 2, u">> "},
      {u" JD> a", 3, 1, u" JD> "},
      {u"plain", 0, 0, u""},
  };
  for (const auto &c : cases) {
    // Both outputs start with values no case expects, so the "plain" line proves that they are
    // overwritten even when nothing is quoted.
    int depth = -1;
    std::u16string prefix = u"stale";
    EXPECT_EQ(GetQuoteLevel(c.line, depth, prefix), c.length) << U8(c.line);
    EXPECT_EQ(depth, c.depth) << U8(c.line);
    EXPECT_EQ(prefix, c.prefix) << U8(c.line);
  }
}

TEST_F(QuotingTest, WrapQuotedLinesRepeatsThePrefixAndKeepsEveryCharacter) {
  TStringList lines;
  // Only the address of this object matters: it shows whether the entry of an uncut line survives
  // with its object attached.
  TObject marker;
  lines.AddObject(u"short", &marker);
  // This line is 11 characters long, one over the width of 10, and breaks at its last blank. The
  // next one has no break that fits, so its long word overflows on a line of its own.
  lines.Add(u"> aaaaaaa c");
  lines.Add(u"> unbreakableword x");
  WrapQuotedLines(lines, 10);
  std::vector<std::u16string> got;
  for (const auto &l : lines) got.push_back(l);
  const std::vector<std::u16string> want = {u"short", u"> aaaaaaa", u"> c", u"> unbreakableword", u"> x"};
  EXPECT_EQ(got, want);
  EXPECT_EQ(lines.Objects(0), &marker);  // a line left alone keeps its object

  // With room above 10 the first line ends before position L, the middle
  // ones fill the width and a remainder of L + 1 stays whole.
  std::vector<std::u16string> out;
  // The prefix takes 2 of the 14 columns and leaves 12 for text. The first piece stops at 10
  // columns although "> aa bb cc dd" would need only 13. The last remainder, "hh ii jj kk l", has
  // 13 characters and is still not cut, so its line is 15 wide.
  WrapQuotedLine(u"> aa bb cc dd ee ff gg hh ii jj kk l", 14, out);
  const std::vector<std::u16string> pieces = {u"> aa bb cc", u"> dd ee ff gg", u"> hh ii jj kk l"};
  EXPECT_EQ(out, pieces);
}

// A tab is expanded before the quote start is added: "a", TAB, "b" gives seven blanks, as counted
// from column 0 of the original line. A lone LF or CR counts as a line break, and a break at the
// very end adds no empty line.
TEST_F(QuotingTest, QuoteTextLinesQuotesCutsTheSignatureAndWraps) {
  // These three runs with two blanks make 100 characters. The first break falls after the 30
  // letters, since 30 + 1 + 40 is over 66. The 28 letters left after the second run are below 33,
  // so they stay with it in a piece of 69 characters, wider than the limit.
  const std::u16string a30(30, u'a'), b40(40, u'b'), c28(28, u'c');
  std::u16string nine;  // nine words of 9 letters and one of 10: 100 characters
  // Each word uses its own letter, so a cut in the wrong place shows in the output. Six words and
  // five blanks take 59 characters and a seventh would make 69. The break therefore drops the
  // blank at index 59 and leaves a second piece of 40 characters.
  for (int i = 0; i < 10; ++i) nine += (i ? u" " : u"") + std::u16string(i == 9 ? 10 : 9, char16_t(u'k' + i));
  // The offsets 59 and 60 in the table depend on this exact length.
  ASSERT_EQ(nine.size(), 100u);
  const struct {
    std::u16string text;
    bool quoteEmpty, keepSig;
    std::u16string quoted;
  } cases[] = {
      {u"hello\r\n> old\r\n-- \r\nsig", false, false, u"JD> hello\r\n>> old\r\n"},
      {u"hello\r\n> old\r\n-- \r\nsig", false, true, u"JD> hello\r\n>> old\r\nJD> -- \r\nJD> sig\r\n"},
      {u"a\r\n\r\nb", true, false, u"JD> a\r\nJD>\r\nJD> b\r\n"},
      {u"a\n\nb\r", false, false, u"JD> a\r\n\r\nJD> b\r\n"},
      {u"x> y\r\n- --\u00A0\r\nend", false, false, u"x>> y\r\nJD> - --\u00A0\r\nJD> end\r\n"},  // does not cut
      {u"x\r\n- --\r\nend", false, false, u"JD> x\r\n"},
      {u"a\r\n--\u00A0\r\nsig", false, false, u"JD> a\r\n"},
      {u"a\tb", false, false, u"JD> a       b\r\n"},
      // 100 characters at width 66: both pieces carry the quote start.
      {nine, false, false,
       u"JD> " + nine.substr(0, 59) + u"\r\nJD> " + nine.substr(60) + u"\r\n"},
      // A last piece below 33 characters joins the one before.
      {a30 + u" " + b40 + u" " + c28, false, false, u"JD> " + a30 + u"\r\nJD> " + b40 + u" " + c28 + u"\r\n"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(U8(QuoteTextLines(c.text, u"JD", c.quoteEmpty, c.keepSig)), U8(c.quoted)) << U8(c.text);

  // Without smart wrapping the same 100 characters stay on one line, and an empty quote start
  // leaves just "> ".
  WorkplaceSettings().SmartWrapQuotes = false;
  EXPECT_EQ(QuoteTextLines(nine, u"", false, false), u"> " + nine + u"\r\n");
}

// Defaults fill in only for empty parts, and trimming happens afterwards, so the default " d@x "
// loses its blanks too.
TEST_F(QuotingTest, AddressesAndEscapes) {
  const struct {
    std::u16string name, address, defName, defAddress, result;
  } cases[] = {
      {u"", u"jd@example.org", u"", u"", u"jd@example.org"},
      {u"Doe, John", u"jd@example.org", u"", u"", u"\"Doe, John\" <jd@example.org>"},
      {u"John Doe", u"jd@example.org", u"", u"", u"John Doe <jd@example.org>"},
      {u"  John  ", u"", u"", u"", u"John"},
      {u"", u"", u"Default", u" d@x ", u"Default <d@x>"},
      {u"Say \"hi\"", u"a@b", u"", u"", u"\"Say \\\"hi\\\"\" <a@b>"},
      {u"", u"", u"", u"", u""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(U8(ComposeAddress(c.name, c.address, c.defName, c.defAddress)), U8(c.result)) << U8(c.name);

  // One text runs through all three modes. The quotation mark is left alone only in comment mode,
  // the parentheses only in quoted-string mode, and the full stop is escaped only in the address
  // mode. The control character is escaped in each of them, the TAB in none.
  const std::u16string text = u"a\"(b)\\c.\t\x01";
  EXPECT_EQ(templates::EscapeSpecialsW(text, true, false), u"a\\\"(b)\\\\c.\t\\\x01");
  EXPECT_EQ(templates::EscapeSpecialsW(text, false, true), u"a\"\\(b\\)\\\\c.\t\\\x01");
  EXPECT_EQ(templates::EscapeSpecialsW(text, false, false), u"a\\\"\\(b\\)\\\\c\\.\t\\\x01");
  EXPECT_EQ(templates::EscapeSpecialsW(u"\u00E9@", false, false), u"\u00E9\\@");
}

// For "a b c" at width 9, four blanks are shared by two gaps, two each. At width 8 there are three
// to add, so the left gap gets two and the right gap one.
TEST_F(QuotingTest, JustifyLinePadsInnerGapsFromTheLeft) {
  const struct {
    std::u16string line;
    int width;
    bool padded;
    std::u16string result;
  } cases[] = {
      {u"a b c", 9, true, u"a   b   c"},
      {u"a b c", 8, true, u"a   b  c"},
      {u"abc", 9, false, u"abc"},
      {u"a b c", 5, false, u"a b c"},
      {u"  a  b ", 10, true, u"  a     b "},  // leading and trailing blanks stay
      {u"   ", 9, false, u"   "},
  };
  for (const auto &c : cases) {
    // JustifyLine edits its argument in place, so it works on a copy; the cases returning false
    // also prove that the line stays as it was.
    std::u16string line = c.line;
    EXPECT_EQ(JustifyLine(line, c.width), c.padded) << U8(c.line);
    EXPECT_EQ(U8(line), U8(c.result));
  }
}

// A TAB alone does not cause a rewrite, but once a break or a NUL does, tabs are expanded as well.
// LF CR counts as one break. The NUL case gives its length explicitly, because the literal would
// otherwise end at the NUL.
TEST_F(QuotingTest, NormalizeLineBreaksRewritesOnlyWhatNeedsIt) {
  const struct {
    std::u16string text;
    bool rewritten;
    std::u16string result;
  } cases[] = {
      {u"a\r\nb", false, u"untouched"},
      {u"a\tb", false, u"untouched"},
      {u"a\nb", true, u"a\r\nb"},
      {u"a\n\rb\rc", true, u"a\r\nb\r\nc"},
      {u"a\r\n\r\nb", false, u"untouched"},
      {std::u16string(u"a\0b", 3), true, u"a b"},
      {u"ab\tc\nd\te", true, u"ab      c\r\nd       e"},  // the column restarts after a break
  };
  for (const auto &c : cases) {
    std::u16string result = u"untouched";
    EXPECT_EQ(NormalizeLineBreaks(c.text, result), c.rewritten) << U8(c.text);
    EXPECT_EQ(U8(result), U8(c.result));
  }
}

TEST_F(QuotingTest, CapitalizeWordsAndTabExpansion) {
  // An underscore, apostrophe, hyphen or no-break space starts a new word, whereas "~" does not. A
  // word that begins with a digit keeps its letters in lower case.
  const std::pair<std::u16string, std::u16string> caps[] = {
      {u"mc_donald x~y", u"Mc_Donald X~y"},
      {u"JOHN o'brien-SMITH", u"John O'Brien-Smith"},
      {u"\u00E9COLE a\u00A0b 2nd", u"\u00C9cole A\u00A0B 2nd"},
      {u"", u""},
  };
  for (const auto &[in, out] : caps) EXPECT_EQ(U8(CapitalizeWords(in)), U8(out));

  // Only the tabs change: each line break stays as it was, and no line
  // break is added after the last line.
  const struct {
    std::u16string In;
    int Width;
    std::u16string Out;
  } tabs[] = {
      {u"no tabs\nhere", 4, u"no tabs\nhere"},
      {u"a\tb\nc\td", 4, u"a   b\nc   d"},
      {u"a\tb", 0, u"a       b"},
      {u"a\tb\r\n\tc\r\n", 4, u"a   b\r\n    c\r\n"},
      {u"ab\tc\rd\n\r\n\t", 4, u"ab  c\rd\n\r\n    "},
  };
  for (const auto &t : tabs) EXPECT_EQ(U8(ExpandTabsInText(t.In, t.Width)), U8(t.Out)) << U8(t.In);
  EXPECT_EQ(ExpandTabsInTextA("x\ty\rz"), "x       y\rz");
}

// The long line has 35 characters and is cut into pieces of 11, 14 and 8.
TEST_F(QuotingTest, WrapTextCutsLongLinesAndJustifiesTheirPieces) {
  EXPECT_EQ(WrapText(u"aa bb cc dd ee ff gg hh ii jj kk ll\r\nshort", 14, false),
            u"aa bb cc dd\r\nee ff gg hh ii\r\njj kk ll\r\nshort");
  // The 11-character piece gets three blanks over three gaps, and the last piece gets six over
  // two, so even the end of a cut line is stretched. "short" was never cut and is therefore not
  // justified.
  EXPECT_EQ(WrapText(u"aa bb cc dd ee ff gg hh ii jj kk ll\r\nshort", 14, true),
            u"aa  bb  cc  dd\r\nee ff gg hh ii\r\njj    kk    ll\r\nshort");
  EXPECT_EQ(WrapText(u"", 10, false), u"");
}

// An empty signature removes the old one together with its separator line. A CR LF is put before
// the new separator only when the text does not already end with a break.
TEST_F(QuotingTest, SignaturesAreReplacedAndConverted) {
  const struct {
    std::u16string text, signature, result;
  } appended[] = {
      {u"text", u"Regards", u"text\r\n-- \r\nRegards"},
      {u"text\r\n-- \r\nold", u"-- \r\nnew", u"text\r\n-- \r\nnew"},
      {u"text\r\n-- \r\nold", u"", u"text\r\n"},
      {u"text\r\n", u"---", u"text\r\n---"},        // dashes and blanks only: a separator already
      {u"", u"- -- \r\nme", u"- -- \r\nme"},
      {u"a\r\n-- \r\nb\r\n-- \r\nc", u"s", u"a\r\n-- \r\nb\r\n-- \r\ns"},  // from the last separator
      {u"plain", u"", u"plain"},
  };
  for (const auto &c : appended) {
    std::u16string text = c.text;
    AppendSignature(text, c.signature);
    EXPECT_EQ(U8(text), U8(c.result)) << U8(c.text) << " + " << U8(c.signature);
  }

  // In a run of blanks no-break and ordinary ones alternate, and the last is ordinary: two become
  // U+00A0 and a blank, three become blank, U+00A0, blank. A separator is supplied only when a
  // non-empty signature lacks one.
  const std::pair<std::u16string, std::u16string> html[] = {
      {u"a  b", u"<ADDRESS>--&nbsp;<br>\r\na\u00A0 b\r\n</ADDRESS>"},
      {u"", u"<ADDRESS></ADDRESS>"},
      {u"-- \r\n<J&D>", u"<ADDRESS>-- <br>\r\n&lt;J&amp;D&gt;\r\n</ADDRESS>"},
      {u"x   y", u"<ADDRESS>--&nbsp;<br>\r\nx \u00A0 y\r\n</ADDRESS>"},
  };
  for (const auto &[sig, out] : html) EXPECT_EQ(U8(SignatureToHtml(sig)), U8(out)) << U8(sig);
}

TEST_F(QuotingTest, EditorWordClassDefaultsComeFromCharacterCategories) {
  // The defaults go beyond ASCII: an ideograph counts as a letter and an Arabic-Indic digit as a
  // digit.
  const std::pair<char16_t, int> classes[] = {
      {u'a', kWordClassLetter}, {u'\u00E9', kWordClassLetter}, {u'\u4E2D', kWordClassLetter},
      {u'7', kWordClassDigit},  {u'\u0663', kWordClassDigit},  {u'.', kWordClassOther},
      {u' ', kWordClassOther},
  };
  for (const auto &[ch, cls] : classes) EXPECT_EQ(GetWordCharClass(ch), cls) << int(ch);
  for (char16_t ch : std::u16string(u"!.?\u0387\u2026\u203C\uFE15\uFE16\uFE52\uFE56\uFE57\uFF01\uFF0E"))
    EXPECT_TRUE(IsSentenceEnd(ch)) << int(ch);
  // The ideographic full stop U+3002 is deliberately among the characters that do not end a
  // sentence.
  for (char16_t ch : std::u16string(u",;:a \u3002")) EXPECT_FALSE(IsSentenceEnd(ch)) << int(ch);
}

TEST_F(QuotingTest, TheEditorsTableAndTabWidthTakeOverWhenFilled) {
  auto &services = EditorWordServices();
  // The services are reached by reference and the fixture does not reset them, so the copy is put
  // back at the end. Failed EXPECT checks do not leave the test early, so that line is still
  // reached.
  const TEditorWordServices saved = services;
  // A table that knows digits only, and tabs of 4.
  services.GetWordCharClass = [](char16_t Ch) { return Ch >= u'0' && Ch <= u'9' ? kWordClassDigit : kWordClassOther; };
  services.TabWidth = [] { return 4; };
  // Letters are now "other", which a blank-led prefix does not allow, while digits still pass.
  EXPECT_EQ(GetQuotePrefix(u" JD> a"), u"");
  EXPECT_EQ(GetQuotePrefix(u" 42> a"), u" 42> ");
  EXPECT_EQ(GetQuotePrefix(u"JD> a"), u"JD> ");  // no blank first: no class is asked
  std::u16string result;
  // The LF triggers the rewrite; the TAB then fills up to column 4 with three blanks.
  EXPECT_TRUE(NormalizeLineBreaks(u"a\tb\n", result));
  EXPECT_EQ(result, u"a   b\r\n");
  services = saved;
  EXPECT_EQ(GetQuotePrefix(u" JD> a"), u" JD> ");
}
