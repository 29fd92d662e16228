/*
 * Feeds short texts to the HTML text routines and compares the results exactly, mostly through
 * local case tables with an input, its options and the wanted output. The entity table is checked
 * on its own, for order and then for content, because decoding tries names as prefixes in table
 * order and so depends on both. UTF-16 results are mostly turned into UTF-8 before they are
 * compared or printed. The tests share no state and can run in any order; one of them needs an
 * external Python and skips itself without it.
 */
#include "msgformat/html_text_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

#include "platform/utf.h"
#include "tests/support/peer_tool.h"

namespace {

std::string U8(const std::u16string &S) { return Utf16ToUtf8(S); }

// A null list comes back as an empty vector, so a caller that must tell null from an empty list
// has to test the pointer itself.
std::vector<std::u16string> Items(const TStringList *L) {
  std::vector<std::u16string> Out;
  if (L)
    for (int i = 0; i < L->GetCount(); ++i) Out.push_back(L->Get(i));
  return Out;
}

TEST(HtmlEntityTable, OrderedByNameWithoutCaseAndPrefixesFirst) {
  const auto Folded = [](const char *N) {
    std::string S(N);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    for (auto &C : S) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return S;
  };
  // Comparing neighbours is enough, since the order is transitive: if every adjacent pair is in
  // order, the whole table is.
  for (std::size_t i = 1; i < kHtmlEntityCount; ++i) {
    const THtmlEntity &A = kHtmlEntities[i - 1], &B = kHtmlEntities[i];
    const std::string FA = Folded(A.Name), FB = Folded(B.Name);
    // The comparison is strict, so a duplicated name fails too. A shorter string sorts before a
    // longer one it begins, which puts "not" ahead of "notin". When the folded names are equal,
    // strcmp decides, and ASCII capitals are lower, so "Aacute" precedes "aacute".
    EXPECT_TRUE(FA < FB || (FA == FB && std::strcmp(A.Name, B.Name) < 0)) << A.Name << " before " << B.Name;
  }
  EXPECT_STREQ(kHtmlEntities[0].Name, "Aacute");
  // Index 5 tells a caseless order from a plain byte order: Aacute, aacute, Acirc, acirc and acute
  // come first, while a byte order would put "AElig" at index 0.
  EXPECT_STREQ(kHtmlEntities[5].Name, "AElig");
  EXPECT_STREQ(kHtmlEntities[kHtmlEntityCount - 1].Name, "zwnj");
}

// Every name and code point against the table of HTML 4.01 that Python carries.
TEST(HtmlEntityTable, MatchesPythonsHtml4Table) {
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  std::string Out;
  // A fatal assertion, because after a failed run the output could not serve as the reference
  // table.
  ASSERT_TRUE(peer_tool::RunToolOk(
      {"python3", "-c",
       "import html.entities as h\nfor n, c in sorted(h.name2codepoint.items()): print(n, c)"},
      Out));
  // Map keys keep their case, so "Eacute" and "eacute" stay separate entries. A name listed twice
  // would collapse into one.
  std::map<std::string, int> Ours;
  for (const THtmlEntity &E : kHtmlEntities) Ours[E.Name] = E.Code;
  std::map<std::string, int> Theirs;
  std::istringstream In(Out);
  std::string Name;
  int Code;
  while (In >> Name >> Code) Theirs[Name] = Code;
  // Detects repeated names: a duplicate would leave fewer than 252 keys.
  EXPECT_EQ(Ours.size(), kHtmlEntityCount);
  EXPECT_EQ(Ours, Theirs);
}

TEST(DecodeHtmlEntities, References) {
  struct Case {
    std::u16string In;
    bool RequireSemicolon;
    std::u16string Want;
  } Cases[] = {
      {u"a&amp;b", false, u"a&b"},
      {u"a&ampb", false, u"a&b"},             // a name counts without its ";"
      {u"a&ampb", true, u"a&ampb"},           // ... unless one is required
      {u"x&amp", true, u"x&"},                // the end of the text stands for it
      {u"&amp;lt;", false, u"&lt;"},          // one pass only
      {u"&notin;", false, u"\u00ACin;"},      // "not" is tried before "notin"
      {u"&notin;", true, u"\u2209"},
      {u"&AMP;", false, u"&AMP;"},            // names keep their case
      {u"&Eacute;&eacute;", false, u"\u00C9\u00E9"},
      {u"&#65;&#x41;&#X42", false, u"AAB"},
      {u"&#150;", false, u"\u0096"},          // C1 values stay as they are
      {u"&#x;&#;&#a", false, u"&#x;&#;&#a"},  // no digits: left alone
      {u"&#xzz", false, u"&#xzz"},
      {u"&#x1F600;", false, u"\uF600"},       // the low 16 bits
      {u"&#65601;", false, u"A"},             // 0x10041
      {u"&#x100000041;", false, u" "},        // beyond 32 bits
      {u"&#99999999999;", false, u" "},
      {u"&#6", false, u"\u0006"},
      {u"a&l", false, u"a&l"},                // too little after "&"
      {u"a&", false, u"a&"},
      {u"&lt", false, u"<"},
      {u"&nosuch;", false, u"&nosuch;"},
      {u"&sup2;&sup;", true, u"\u00B2\u2283"},
      {u"&;&&amp;", false, u"&;&&"},
  };
  for (const Case &C : Cases) {
    // Decoding changes its argument, so it works on a copy and the failure message can still show
    // the input.
    std::u16string T = C.In;
    DecodeHtmlEntitiesInPlace(T, C.RequireSemicolon);
    EXPECT_EQ(T, C.Want) << U8(C.In) << " require=" << C.RequireSemicolon;
  }
  // The copying form accepts names without ";": "&ampx" gives "&x", and "&notin;" stops at "not",
  // leaving "in;" as text.
  EXPECT_EQ(DecodeHtmlEntities(u"&ampx&notin;"), u"&x\u00ACin;");
}

TEST(ExtractHtmlImageRefs, AttributeValues) {
  struct Case {
    std::u16string Html;
    std::vector<std::u16string> Want;
  } Cases[] = {
      {u"<img src=\"a.png\">", {u"a.png"}},
      {u"<IMG Src = \"With Space.png\" >", {u"With Space.png"}},  // the value as written
      {u"<img src=b.gif alt=x><img src=c.gif>", {u"b.gif", u"c.gif"}},
      {u"<img src=d.gif", {}},                      // an unquoted value running to the end
      {u"<img src=e.gif\r\n>", {}},                 // ... or to a line break does not count
      {u"<img src=\"f\r\n.gif\">", {}},             // a quoted value spans no line break
      {u"<img src=\"g.gif>", {}},                   // nor an unclosed quote
      {u"<img src \"h.gif\">", {}},                 // no "="
      {u"<img src=\"\">", {}},
      {u"<body background=\"bg.jpg\"><img src=z.png ><img src=\"a.png\">", {u"a.png", u"bg.jpg", u"z.png"}},
      {u"<img src=\"x.png\"><IMG SRC=\"x.png\"><img src=\"X.PNG\">", {u"x.png"}},  // each once
      {u"<p>no pictures</p>", {}},
  };
  for (const Case &C : Cases) {
    std::unique_ptr<TStringList> L = ExtractHtmlImageRefs(C.Html);
    EXPECT_EQ(Items(L.get()), C.Want) << U8(C.Html);
    // Items() hides the difference between null and an empty list, so this line checks separately
    // that a text without pictures gives nullptr.
    EXPECT_EQ(L == nullptr, C.Want.empty()) << U8(C.Html);
  }
}

TEST(ReplaceListNoCase, PairsMatchedWithoutCase) {
  struct Case {
    std::u16string Text;
    std::vector<std::u16string> Search, Repl;
    std::u16string Want;
  } Cases[] = {
      {u"<img src=\"Pic.PNG\"> pic.png", {u"pic.png"}, {u"cid:1"}, u"<img src=\"cid:1\"> cid:1"},
      // Items are replaced in turn by their upper-case forms: an earlier
      // replacement is met again only where it is written in upper case.
      {u"a b a", {u"a", u"b"}, {u"b", u"c"}, u"b c b"},
      {u"a b", {u"a", u"b"}, {u"B", u"c"}, u"c c"},
      {u"a b", {u"a", u"b"}, {u"x"}, u"x b"},            // pairs up to the shorter list
      {u"aaa", {u"aa"}, {u"x"}, u"xa"},
      {u"\u00E4b \u00C4B", {u"\u00E4b"}, {u"x"}, u"x \u00C4B"},  // only ASCII letters fold
      {u"abc", {u""}, {u"x"}, u"abc"},
      {u"keep Cid:1 as is", {u"cid:1"}, {u"cid:1"}, u"keep cid:1 as is"},
  };
  // In the case that ends in "c c", the working copy starts as "A B"; replacing A by "B" gives "B
  // B", and the second item then turns both into "c". In "aaa" the search takes the first two
  // letters and goes on behind them, so the last "a" stays, in its own case.
  for (const Case &C : Cases) EXPECT_EQ(ReplaceListNoCase(C.Text, C.Search, C.Repl), C.Want) << U8(C.Text);
}

TEST(IsHtmlText, DocumentStarts) {
  struct Case {
    std::u16string Text;
    bool Want;
  } Cases[] = {
      {u"<HTML><BODY>", true},
      {u"<html>", true},
      {u"<!doctype html public \"-//W3C//DTD HTML 4.0//EN\">", true},
      {u"<!DOCTYPE HTML PUBLIC", true},
      {u"<!DOCTYPE HTML PUBLI", false},
      {u"<!DOCTYPE html>", false},
      {u"<html lang=en>", false},
      {u" <HTML>", false},
      {u"", false},
      {u"HTML", false},
  };
  // The closing bracket belongs to the "<HTML>" prefix, which is why "<html lang=en>" is not
  // recognised. The DOCTYPE prefix must be complete: one letter short and it fails.
  for (const Case &C : Cases) EXPECT_EQ(IsHtmlText(C.Text), C.Want) << U8(C.Text);
}

TEST(HtmlTextUtils, TransformOutsideMarksLeavesProtectedSpans) {
  struct Case {
    const char16_t *Text;
    bool KeepMarks;
    const char16_t *Want;
  };
  const Case Cases[] = {
      {u"ab%!cd%!ef", true, u"AB%!cd%!EF"},
      {u"ab%!cd%!ef", false, u"ABcdEF"},
      {u"%!x%!%!y%!", false, u"xy"},
      {u"ab%!open", true, u"AB%!OPEN"},
      {u"", true, u""},
  };
  // Upper-casing makes the transformed pieces visible: letters that stay small in the result were
  // inside a protected span.
  auto upper = [](const std::u16string &S) {
    std::u16string R = S;
    for (auto &C : R)
      if (C >= u'a' && C <= u'z') C = static_cast<char16_t>(C - 32);
    return R;
  };
  // Marks pair up from left to right. In "%!x%!%!y%!" the second mark closes the first span and
  // the third opens the next, so x and y are both protected and nothing between them is
  // transformed.
  for (const Case &C : Cases) EXPECT_EQ(U8(TransformOutsideMarks(C.Text, upper, C.KeepMarks)), U8(C.Want)) << U8(C.Text);
}

TEST(HtmlTextUtils, StripTagsAndBodyContent) {
  struct Case {
    const char16_t *Text;
    const char16_t *Stripped;
    const char16_t *Body;
  };
  const Case Cases[] = {
      {u"<p>a</p> b", u"a b", u"<p>a</p> b"},
      {u"x < y", u"x ", u"x < y"},
      {u"<HTML><BODY bgcolor=white>Hi <b>there</b></BODY></HTML>", u"Hi there", u"Hi <b>there</b>"},
      {u"<html><body>open", u"open", u"open"},
      {u"<html><bodyx>no</bodyx>", u"no", u"<html><bodyx>no</bodyx>"},
  };
  for (const Case &C : Cases) {
    // Both routines get the same text, which shows how they differ: "x < y" loses everything from
    // the bracket on when tags are stripped, but is returned whole as body content because it has
    // no BODY tag.
    EXPECT_EQ(U8(StripTags(C.Text)), U8(C.Stripped)) << U8(C.Text);
    EXPECT_EQ(U8(ExtractHtmlBodyContent(C.Text)), U8(C.Body)) << U8(C.Text);
  }
}

TEST(HtmlTextUtils, EncodeAndEscape) {
  // U+4E2D is 20013 and U+0100 is 256, the first value that no longer fits in a byte; neither has
  // a name, so both become decimal references.
  EXPECT_EQ(EncodeHtmlEntities(u"\u00E9a<\u4E2D\u0100"), "&eacute;a&lt;&#20013;&#256;");
  EXPECT_EQ(EncodeHtmlEntities(u"\u0080x"), "\x80x");
  struct Case {
    const char16_t *Text;
    unsigned Options;
    const char *Want;
  } Cases[] = {
      {u"a  b", kEscapeRepeatedSpaceAsNbsp, "a &nbsp;b"},
      {u"a  b", kEscapeDropRepeatedSpaces, "a b"},
      {u"a  b", 0, "a  b"},
      {u" x", kEscapeAfterSpace | kEscapeDropRepeatedSpaces, "x"},
      {u"a \u00A0b\u00A0", kEscapeDropRepeatedSpaces, "a b&nbsp;"},
      {u"\"&<>\u4E2D\u00FF", 0, "&quot;&amp;&lt;&gt;&#x4E2D;\xFF"},
  };
  for (const Case &C : Cases) EXPECT_EQ(EscapeHtmlText(C.Text, C.Options), C.Want) << U8(C.Text);
}

TEST(HtmlTextUtils, ConvertHtmlBodyUsesTheGivenTheDeclaredOrTheDefaultCharset) {
  // The bytes C0 E1 are valid in both charsets but mean different letters, so the result reveals
  // which table was used. The line break after the body tag must be gone from the result as well.
  const std::string Doc =
      "<html><head><meta http-equiv=Content-Type content=\"text/html; charset=\"windows-1251\"\">"
      "</head><body bgcolor=white>\r\n\xC0\xE1</BODY></html>";
  // In windows-1251 the two bytes are U+0410 and U+0431; in the next check iso-8859-1 makes them
  // U+00C0 and U+00E1, because a given charset outranks the declared one.
  EXPECT_EQ(U8(HtmlBodyToUnicode(Doc, "", "iso-8859-1")), "\xD0\x90\xD0\xB1");  // declared
  EXPECT_EQ(U8(HtmlBodyToUnicode(Doc, "iso-8859-1", "")), "\xC3\x80\xC3\xA1");  // given
  EXPECT_EQ(U8(HtmlBodyToUnicode("<body>\xC0", "", "windows-1251")), "\xD0\x90");  // default
  const std::u16string Q = QuoteHtmlBody("<body>x</body>", "", "");
  EXPECT_EQ(Q.substr(0, 11), u"<BLOCKQUOTE");
  // The start and the end of the quotation are checked; the markup between them may change without
  // failing this test.
  EXPECT_NE(Q.find(u"\r\nx\r\n</BLOCKQUOTE></table></table></table>"), std::u16string::npos);
}

TEST(HtmlTextUtils, QuoteTableAndSmallHelpers) {
  EXPECT_EQ(ColorToHtmlHex(0xFF0000), "#0000FF");
  // The lowest byte is red: 0x123456 holds blue 12, green 34 and red 56, which are written in
  // reverse order.
  EXPECT_EQ(ColorToHtmlHex(0x123456), "#563412");
  // The body's background colour moves to the table in upper case, and the bar's cell takes the
  // width and colour arguments. The next check has no such colour, so its table carries no
  // BGCOLOR.
  EXPECT_EQ(MakeHtmlQuoteTable("<html><title>t</title><body bgcolor=red>hi</body></html>", 2, 0xFF0000),
            "<html><title>t</title><body STYLE=\"BACKGROUND:  \"><table border=0  BGCOLOR=RED > <tr> <td width=2 "
            "BGCOLOR=#0000FF border=0 color=white> <td>hi</body><body ");
  EXPECT_EQ(MakeHtmlQuoteTable("<meta a>x", 3, 0),
            "<body STYLE=\"BACKGROUND:  \"><table border=0  > <tr> <td width=3 BGCOLOR=#000000 border=0 "
            "color=white> <td>x<body ");
  std::string Url = "url(a.gif)";
  StripCssUrl(Url);
  EXPECT_EQ(Url, "a.gif");
  std::u16string R = u"aXbXc";
  // The replacement contains the search text, so a search that restarted inside it would not end.
  // Going on behind it gives one doubling per X.
  ReplaceAllOccurrences(u"X", u"XX", R);
  EXPECT_EQ(R, u"aXXbXXc");
  // The quotes around q differ on purpose, since the two ends are stripped independently. In C the
  // lone LF becomes a CR, while the LF of the CR LF pair stays.
  std::string A = "'q\"", B = " a \t\r\n b ", C = "a b\nc\r\nd", D = "\xA0x";
  StripQuotesA(A);
  CollapseSpacesA(B);
  SpacesToNbspA(C);
  NbspToSpaceA(D);
  EXPECT_EQ(A, "q");
  EXPECT_EQ(B, " a b ");
  EXPECT_EQ(C, "a&nbsp;b\rc\r\nd");
  EXPECT_EQ(D, " x");
}

}  // namespace
