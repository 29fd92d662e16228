// Plain text and enriched text as HTML: the style head, paragraphs, blanks,
// header blocks with links, quotation levels, the signature, both forms of
// the converter, real test messages through the viewer, and enriched text.

#include "render/view/plain_text_html.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render/layout/layout_dump.h"
#include "render/parse/html_tree_test_support.h"
#include "render/paint/paint_test_support.h"
#include "tests/support/fixtures.h"

namespace render {
namespace {

// The tests turn small plain, UTF-16 and text/enriched bodies into HTML and compare the result
// with literal text, or load it into a viewer on a fake window and look at the text and layout.
// TestSettings gives entry i the face "Face" plus the letter i places after A and the size 10 + i,
// so a rule in the output shows which entry it came from: FaceF at 15pt is entry 5. Body and BodyW
// convert with these settings, check the style head against HeadOf and return only what follows
// it. A change to the settings therefore changes literals in many tests.
TMsgViewerSettings TestSettings() {
  TMsgViewerSettings S;
  for (int i = 0; i < kViewerFontCount; ++i) S.Fonts[i] = {u"Face" + std::u16string(1, u'A' + i), 10 + i, 0, 0};
  S.Fonts[0].Color = 0x000000;
  S.Fonts[1].Color = 0xFFFFFF;
  // Colours are stored blue first and written red first, so 0x800000 here must come out as #000080
  // in the style sheet.
  S.Fonts[2].Color = 0x800000;  // navy in 0x00BBGGRR
  S.Fonts[2].Style = fsItalic;
  S.Fonts[3].Style = fsBold;
  S.Fonts[4].Color = 0xFF0000;
  S.Fonts[4].Style = fsUnderline;
  S.Fonts[8].Color = 0x008000;
  S.Fonts[9].Color = 0x0000FF;
  return S;
}

// The head for an empty body, written by the same function that has its own literal test, so the
// other tests need not repeat the style sheet.
std::string HeadOf(const TMsgViewerSettings &S, const std::string &Charset) {
  TMemoryStream M;
  WriteHtmlStyleHead(M, S, Charset);
  return M.DataString();
}

// The document of 8-bit lines without its head.
std::string Body(const std::vector<std::string> &Lines, bool WithHeaders = false, bool AllHeaders = false) {
  TAnsiStringList L;
  for (const auto &S : Lines) L.Add(S);
  TMemoryStream M;
  const TMsgViewerSettings S = TestSettings();
  PlainTextToHtml(M, &L, WithHeaders, S, "", AllHeaders);
  const std::string Head = HeadOf(S, "");
  // This does not stop the helper when the head differs. Output shorter than the head makes the
  // substr below throw std::out_of_range, so a null list, which writes nothing, cannot be tested
  // through this helper.
  EXPECT_EQ(M.DataString().substr(0, Head.size()), Head);
  return M.DataString().substr(Head.size());
}

// The UTF-16 converter takes no charset, so its head has to equal the one made for an empty
// charset.
std::string BodyW(const std::u16string &Text, bool WithHeaders = false, bool AllHeaders = false) {
  TMemoryStream M;
  const TMsgViewerSettings S = TestSettings();
  PlainTextToHtmlW(M, Text, S, WithHeaders, AllHeaders);
  const std::string Head = HeadOf(S, "");
  EXPECT_EQ(M.DataString().substr(0, Head.size()), Head);
  return M.DataString().substr(Head.size());
}

TEST(PlainTextHtml, StyleHeadIsBuiltFromTheViewerFonts) {
  // The prefix rules mix two entries: QUOTES.Odd has face, colour and style of entry 3 but the
  // 12pt of entry 2, and QUOTES.Even has FaceJ of entry 9 with the 18pt of entry 8. A prefix thus
  // keeps the size of the text it stands beside.
  const std::string Want =
      "<HTML><HEAD><STYLE type=\"text/css\">"
      "P {margin: 0; font-family:\"FaceA\"; font-size: 10pt; color: #000000}\r\n"
      "PRE.RFCheader {font-family:\"FaceF\"; font-size: 15pt; color: #000000}\r\n"
      "ADDRESS {font-family:\"FaceH\"; font-size: 17pt; color: #000000; "
      "font-style: normal;font-weight: normal;text-decoration: none }\r\n"
      "A {color: #0000ff; link: #0000ff; font-style: normal;font-weight: normal;text-decoration: underline }\r\n"
      "QUOTES.Odd {font-family:\"FaceD\"; font-size: 12pt; color: #000000; "
      "font-style: normal;font-weight: bold;text-decoration: none }\r\n"
      "QUOTES.Even {font-family:\"FaceJ\"; font-size: 18pt; color: #ff0000; "
      "font-style: normal;font-weight: normal;text-decoration: none }\r\n"
      ".QOdd {font-family:\"FaceC\"; font-size: 12pt; color: #000080; "
      "font-style: italic;font-weight: normal;text-decoration: none }\r\n"
      ".QEven {font-family:\"FaceI\"; font-size: 18pt; color: #008000; "
      "font-style: normal;font-weight: normal;text-decoration: none }\r\n"
      "PRE {font-family:\"FaceG\"; font-size: 16pt; font-style: normal;font-weight: normal;text-decoration: none }\r\n"
      "BODY {background-color: #ffffff}\r\n"
      "</STYLE></HEAD><BODY>";
  EXPECT_EQ(HeadOf(TestSettings(), ""), Want);
  // A styled text font adds its P.norm rule; a charset name is declared, escaped.
  TMsgViewerSettings S = TestSettings();
  // With no style on entry 0, as in the literal above, there is no P.norm rule at all.
  S.Fonts[0].Style = fsBold;
  const std::string Styled = HeadOf(S, "iso-8859-1\"><script>");
  EXPECT_NE(Styled.find("<META charset=\"iso-8859-1&quot;&gt;&lt;script&gt;\"><STYLE"), std::string::npos);
  EXPECT_NE(Styled.find("color: #000000}\r\nP.norm {font-style: normal;font-weight: bold;text-decoration: none }\r\n"
                        "PRE.RFCheader"),
            std::string::npos);
}

TEST(PlainTextHtml, EmptyAndMissingListsAndTheEmptyFirstLine) {
  // An empty list still gives a whole document, head and closing tags, whereas the null list below
  // leaves the stream at size 0.
  EXPECT_EQ(Body({}), "</BODY></HTML>");
  TMemoryStream M;
  PlainTextToHtml(M, nullptr, false, TestSettings(), "", false);
  EXPECT_EQ(M.GetSize(), 0);
  EXPECT_EQ(BodyW(u""), "</BODY></HTML>");
  // An empty first line opens a paragraph in the 8-bit form only.
  EXPECT_EQ(Body({"", "x"}), "<P class=norm><BR>x<BR>\r\n</P></BODY></HTML>");
  // Here the break is written before the paragraph opens; the 8-bit form above puts it inside.
  EXPECT_EQ(BodyW(u"\r\nx"), "<BR><P class=norm>x<BR>\r\n</P></BODY></HTML>");
}

TEST(PlainTextHtml, BlanksAndEscapes) {
  // HTML folds runs of blanks, so they alternate with no-break spaces: two blanks inside a line
  // become a blank and &nbsp;, three become blank, &nbsp;, blank. A leading run starts with
  // &nbsp;, a single blank at the line's end becomes one, and the leading tab comes out as eight
  // columns.
  struct Case {
    const char *Line, *Html;
  } Cases[] = {
      {"a  b", "<P class=norm>a &nbsp;b<BR>\r\n"},
      {"a   b", "<P class=norm>a &nbsp; b<BR>\r\n"},
      {"  a", "<P class=norm>&nbsp; a<BR>\r\n"},
      {"a ", "<P class=norm>a&nbsp;<BR>\r\n"},
      {"<b>\"x\" & y", "<P class=norm>&lt;b&gt;&quot;x&quot; &amp; y<BR>\r\n"},
      {"\tx", "<P class=norm>&nbsp; &nbsp; &nbsp; &nbsp; x<BR>\r\n"},
  };
  for (const auto &C : Cases) EXPECT_EQ(Body({C.Line}), std::string(C.Html) + "</P></BODY></HTML>") << C.Line;
  // The UTF-16 form writes references for everything above 127, U+00A0 too.
  EXPECT_EQ(BodyW(u"caf\u00e9 \u20ac\u00a0x"), "<P class=norm>caf&#233; &#8364;&#160;x<BR>\r\n</P></BODY></HTML>");
  // The 8-bit form copies the bytes as they are.
  EXPECT_EQ(Body({"caf\xe9"}), "<P class=norm>caf\xe9<BR>\r\n</P></BODY></HTML>");
}

TEST(PlainTextHtml, OnlyTheLastSeparatorOpensTheSignature) {
  // The first "-- " stays ordinary text of the paragraph, its trailing blank kept as &nbsp;. Only
  // the last one closes the paragraph and opens the ADDRESS block, so the converter has to know of
  // later separators before it handles an earlier one.
  EXPECT_EQ(Body({"a", "-- ", "b", "-- ", "Sig"}),
            "<P class=norm>a<BR>\r\n--&nbsp;<BR>\r\nb<BR>\r\n</P><ADDRESS class=Addr>--&nbsp;<BR>\r\n"
            "Sig<BR>\r\n</ADDRESS></BODY></HTML>");
  // The no-break forms and "- --" count, a longer line does not.
  EXPECT_NE(Body({"x", "--\xa0", "s"}).find("<ADDRESS class=Addr>--\xa0<BR>"), std::string::npos);
  EXPECT_NE(BodyW(u"x\n--\u00a0\ns").find("<ADDRESS class=Addr>--&#160;<BR>"), std::string::npos);
  EXPECT_NE(Body({"x", "- --", "s"}).find("<ADDRESS class=Addr>- --<BR>"), std::string::npos);
  // Two blanks after the dashes make an ordinary line, even at the end of the text.
  EXPECT_EQ(Body({"x", "--  "}).find("ADDRESS"), std::string::npos);
  // A signature right after a quotation closes it.
  EXPECT_EQ(Body({"> q", "-- "}),
            "<QUOTES PREFIX=\"&gt;&nbsp;\" class=Odd><SPAN class=QOdd>q<BR>\r\n</QUOTES>"
            "<ADDRESS class=Addr>--&nbsp;<BR>\r\n</ADDRESS></BODY></HTML>");
}

TEST(PlainTextHtml, HeaderBlockWithFieldNamesAndLinks) {
  EXPECT_EQ(Body({"From: a@b.example", "", "text"}, true),
            "<PRE class=\"RFCheader\"><B>From:</B>&nbsp;<A class=HR HREF=\"mailto:a@b.example\">a@b.example</A>\r\n"
            "<BR></PRE>\r\n<P class=norm>text<BR>\r\n</P></BODY></HTML>");
  // Message identifiers of References are linked with mid:, on its
  // continuation lines too; an address in the Subject with mailto:.
  const std::string H = Body({"References: <one@x.example>", " <two@y.example>", "Subject: see c@d.example", "",
                              "body m@n.example"},
                             true);
  // The angle brackets stay outside the link as escaped text, and HREF holds the bare identifier.
  EXPECT_NE(H.find("<B>References:</B>&nbsp;&lt;<A class=HR HREF=\"mid:one@x.example\">one@x.example</A>&gt;\r\n"),
            std::string::npos)
      << H;
  // The continuation line has no field name of its own, so mid: here depends on the field being
  // remembered from the line before. Its leading blank becomes &nbsp;.
  EXPECT_NE(H.find("&nbsp;&lt;<A class=HR HREF=\"mid:two@y.example\">two@y.example</A>&gt;\r\n"), std::string::npos)
      << H;
  // A new field name ends the effect of References: the address here gets mailto: again.
  EXPECT_NE(H.find("<B>Subject:</B>&nbsp;see&nbsp;<A class=HR HREF=\"mailto:c@d.example\">"), std::string::npos) << H;
  EXPECT_NE(H.find("body&nbsp;<A class=HR HREF=\"mailto:m@n.example\">m@n.example</A><BR>"), std::string::npos) << H;
  // With all headers the block goes on past empty lines.
  EXPECT_EQ(Body({"A: 1", "", "B: 2"}, false, true),
            "<PRE class=\"RFCheader\"><B>A:</B>&nbsp;1\r\n<BR><B>B:</B>&nbsp;2\r\n</PRE></BODY></HTML>");
  // The same three lines as above, now with WithHeaders: the empty line closes the PRE block, and
  // "B: 2" becomes paragraph text without a bold field name.
  EXPECT_EQ(Body({"A: 1", "", "B: 2"}, true, false),
            "<PRE class=\"RFCheader\"><B>A:</B>&nbsp;1\r\n<BR></PRE>\r\n<P class=norm>B: 2<BR>\r\n</P></BODY></HTML>");
  // The UTF-16 form never links with mid:.
  EXPECT_NE(BodyW(u"References: <one@x.example>\r\n", true).find("HREF=\"mailto:one@x.example\""),
            std::string::npos);
  // A web address gets its scheme.
  EXPECT_NE(Body({"see www.example.org now"}).find("<A class=HR HREF=\"http://www.example.org\">www.example.org</A>"),
            std::string::npos);
}

TEST(PlainTextHtml, QuotationLevelsAlternateOddAndEven) {
  // Each change of level closes one QUOTES element and opens another side by side, never nested.
  // The class follows the parity of the level: one and three are Odd, two is Even. Lines of the
  // same level share an element, as "one" and "more" do.
  const std::string Want =
      "<P class=norm>intro<BR>\r\n</P>"
      "<QUOTES PREFIX=\"&gt;&nbsp;\" class=Odd><SPAN class=QOdd>one<BR>\r\nmore<BR>\r\n</QUOTES>"
      "<QUOTES PREFIX=\"&gt;&gt;&nbsp;\" class=Even><SPAN class=QEven>two<BR>\r\n</QUOTES>"
      "<QUOTES PREFIX=\"&gt;&nbsp;\" class=Odd><SPAN class=QOdd>three<BR>\r\n</QUOTES>"
      "<P class=norm>after<BR>\r\n</P></BODY></HTML>";
  EXPECT_EQ(Body({"intro", "> one", "> more", ">> two", "> three", "after"}), Want);
  // CR LF, a lone LF and a lone CR are mixed here and each ends one line. The final CR LF adds no
  // empty line.
  EXPECT_EQ(BodyW(u"intro\r\n> one\n> more\r>> two\r\n> three\r\nafter\r\n"), Want);
  // An empty line ends a quotation; initials and three levels.
  EXPECT_EQ(Body({"> a", "", "JD>>> b"}),
            "<QUOTES PREFIX=\"&gt;&nbsp;\" class=Odd><SPAN class=QOdd>a<BR>\r\n</QUOTES><P class=norm><BR>"
            "</P><QUOTES PREFIX=\"JD&gt;&gt;&gt;&nbsp;\" class=Odd><SPAN class=QOdd>b<BR>\r\n</QUOTES>"
            "</BODY></HTML>");
}

// The ASCII letters and digits of a text, in order (the viewer may break a
// long word over lines).
std::string Alnum(const std::u16string &Text) {
  std::string Out;
  // Testing for values below 128 first keeps the cast from folding a wide character onto an ASCII
  // letter.
  for (char16_t C : Text)
    if (C < 128 && std::isalnum(static_cast<unsigned char>(C))) Out += static_cast<char>(C);
  return Out;
}

TEST(PlainTextHtml, TestMessagesLoadIntoTheViewerWithAllTheirText) {
  const std::vector<std::string> Parts = test::TextPartsOf(PELLAM_MIME_CORPUS(), "PLAIN");
  // Without a minimum, a corpus that yields no parts would let the loop below pass without
  // checking anything.
  ASSERT_GE(Parts.size(), 5u);
  for (std::size_t i = 0; i < Parts.size(); ++i) {
    SCOPED_TRACE("text part " + std::to_string(i));
    const std::string &Text = Parts[i];
    TAnsiStringList Lines;
    Lines.SetText(Text);
    // The window is declared before the viewer that holds its address, so it is destroyed after
    // it.
    TFakeScreenWindow W;
    W.Width = 600;
    W.Height = 400;
    TViewerCss V(&W);
    // The text is read right after the load call, so loading has to be finished when that call
    // returns.
    V.InstantLoad = true;
    LoadPlainTextAsHtml(V, &Lines, false, TestSettings(), "", false, nullptr, nullptr);
    EXPECT_FALSE(V.Loading());
    const std::u16string Shown = V.GetAllTextW();
    EXPECT_EQ(Shown.find(u"Invalid HTML"), std::u16string::npos);
    // Every letter and digit of the text is shown, in order (but for the
    // letters of ISO-2022 escapes, which the viewer decodes).
    if (Text.find('\x1b') != std::string::npos) continue;
    // Bytes above 127 become blanks, which Alnum then drops, so the comparison does not depend on
    // the code page of the part.
    std::u16string Source;
    for (unsigned char c : Text) Source += c < 128 ? static_cast<char16_t>(c) : u' ';
    const std::string Want = Alnum(Source), Got = Alnum(Shown);
    // Want has to be a subsequence of Got: extra characters shown are skipped, but none may be
    // missing or out of order. With Want "ab1" and Got "axb1", At stops at 0, 2 and 3. The step of
    // At in the loop header keeps one shown character from matching twice.
    std::size_t At = 0;
    for (std::size_t i = 0; i < Want.size(); ++i, ++At) {
      while (At < Got.size() && Got[At] != Want[i]) ++At;
      // The message ends with at most the last 40 matched characters: at i = 100 it shows those
      // from 60 to 99.
      ASSERT_LT(At, Got.size()) << "shown up to: " << Want.substr(0, i).substr(i > 40 ? i - 40 : 0);
    }
    EXPECT_EQ(Shown.find(u"QUOTES"), std::u16string::npos);
  }
}

TEST(PlainTextHtml, LoadedQuotesAreLaidOutAsQuoteBoxesWithTheirPrefixes) {
  TAnsiStringList Lines;
  Lines.SetText("Hello\r\n> first\r\n>> second\r\n> third\r\nbye\r\n");
  TFakeScreenWindow W;
  W.Width = 300;
  W.Height = 200;
  TViewerCss V(&W);
  V.InstantLoad = true;
  LoadPlainTextAsHtml(V, &Lines, false, TestSettings(), "", false, nullptr, nullptr);
  ASSERT_NE(V.Driver(), nullptr);
  ASSERT_NE(V.Driver()->Body(), nullptr);
  // The numbers follow from 6 pixels a character and the body's 8-pixel edge: 300 - 16 leaves 284.
  // The prefix ">" and its blank take 12, so "first" starts at 12 with 272 left; ">>" and its
  // blank take 18 and leave 266. Both boxes of level one have the same style number.
  const std::string Dump = DumpLayout(*V.Driver()->Body());
  // Three quote boxes, each line drawn after its prefix at the body's content edge.
  EXPECT_EQ(Dump,
            "body 0,0 300x200 content 300x200 style 1\n"
            "  box 8,8 284x13 content 284x13 style 2\n"
            "    line 0,0 w 284 h 13 base 10: \"Hello\"@0+30/3 \"^\"@30+0/3\n"
            "  quote 8,21 284x13 content 284x13 style 4\n"
            "    line 12,0 w 272 h 13 base 10: \"first\"@12+30/5 \"^\"@42+0/5 prefix \">_\"@8,21+12\n"
            "  quote 8,34 284x13 content 284x13 style 6\n"
            "    line 18,0 w 266 h 13 base 10: \"second\"@18+36/7 \"^\"@54+0/7 prefix \">>_\"@8,34+18\n"
            "  quote 8,47 284x13 content 284x13 style 4\n"
            "    line 12,0 w 272 h 13 base 10: \"third\"@12+30/5 \"^\"@42+0/5 prefix \">_\"@8,47+12\n"
            "  box 8,60 284x13 content 284x13 style 2\n"
            "    line 0,0 w 284 h 13 base 10: \"bye\"@0+18/3 \"^\"@18+0/3\n"
            "  line 8,73 w 284 h 0 base 0: \"^\"@8+0\n");
}

TEST(PlainTextHtml, AFailedConversionFreesItsStreamAndLeavesTheViewer) {
  // A list whose read raises: the viewer is not touched.
  class TFailingList : public TAnsiStringList {
  public:
    std::string Get(int) const override { throw Exception(u"broken"); }
  };
  TFailingList Lines;
  // The list needs a line, so that the conversion has something to read and reaches the Get that
  // raises.
  Lines.Add("x");
  TFakeScreenWindow W;
  TViewerCss V(&W);
  V.InstantLoad = true;
  // 13 is the length of the literal without its terminating zero. This earlier document is what
  // has to survive the failed load.
  V.LoadFromBuffer("<p>before</p>", 13);
  EXPECT_THROW(LoadPlainTextAsHtml(V, &Lines, false, TestSettings(), "", false, nullptr, nullptr), Exception);
  EXPECT_EQ(V.GetAllTextW().substr(0, 6), u"before");
}

std::string Enriched(const std::string &Source) {
  TMemoryStream In(Source), Out;
  EnrichedTextToHtml(In, Out, TestSettings());
  return Out.DataString();
}

TEST(EnrichedTextHtml, CommandsBreaksAndEscapes) {
  const std::string Head =
      "<HTML><BODY style=\" font-family: FaceA; font-size: 10pt; color: #000000; background-color: #ffffff \">\r\n";
  // An empty source writes nothing, not even the BODY tag that starts the other results.
  EXPECT_EQ(Enriched(""), "");
  // In text/enriched "<<" stands for one "<", a single line break is a blank, and n breaks in a
  // row give a blank and n - 1 BR tags. Command names match in any case, unknown ones vanish while
  // their text stays, and all between the param tags goes, commands and breaks included. "&amp;"
  // is plain text here, so its ampersand is escaped again.
  struct Case {
    const char *Source, *Html;
  } Cases[] = {
      {"a <<b> c", "a &lt;b&gt; c"},
      {"one\r\ntwo", "one two"},
      {"one\r\n\r\ntwo", "one <BR>\r\ntwo"},
      {"one\r\n\r\n\r\ntwo", "one <BR>\r\n<BR>\r\ntwo"},
      {"a\rb", "ab"},
      {"<bold>B</bold> <BOLD>C</Bold>", "<B>B</B> <B>C</B>"},
      {"<italic>i</italic><underline>u</underline>", "<I>i</I><U>u</U>"},
      {"<bigger>x</bigger><smaller>y</smaller>", "<FONT SIZE=+2>x</FONT><FONT SIZE=-2>y</FONT>"},
      {"<color><param>red</param>text</color>", "text"},
      {"x<param>a<bold>b\r\n\r\n</param>y", "xy"},
      {"<unknown>z</unknown>", "z"},
      {"&amp; <<script>", "&amp;amp; &lt;script&gt;"},
      {"\"q\"", "&quot;q&quot;"},
      {"end<", "end&lt;"},
      {"x<bold", "x<B>"},
  };
  for (const auto &C : Cases) EXPECT_EQ(Enriched(C.Source), Head + C.Html) << C.Source;
  // Quoted text in the quote font of its level.
  EXPECT_EQ(Enriched(">> quoted"), Head +
                                       "<SPAN style=\"font-family: FaceI; font-size: 18pt; color: #008000; "
                                       "font-style: normal;font-weight: normal;text-decoration: none; \">"
                                       "&gt;&gt; quoted</SPAN>");
  EXPECT_NE(Enriched("> q").find("font-family: FaceC; font-size: 12pt; color: #000080; font-style: italic;"),
            std::string::npos);
  // The whole source is read from its start, across block boundaries.
  std::string Long(5000, 'x');
  // The two characters of one "<<" lie on either side of offset 2048, so a reader working in
  // blocks of that size must carry the first over to the next block.
  Long[2047] = '<';
  Long[2048] = '<';
  TMemoryStream In(Long), Out;
  // The source is left at its end, so a conversion that did not go back to position 0 would find
  // nothing to read.
  In.SetPosition(In.GetSize());
  EnrichedTextToHtml(In, Out, TestSettings());
  // The pair takes 2 of the 5000 bytes and becomes one "&lt;": 2047 letters stand before it and
  // 5000 - 2049 = 2951 after it.
  EXPECT_EQ(Out.DataString(), Head + std::string(2047, 'x') + "&lt;" + std::string(5000 - 2049, 'x'));
}

}  // namespace
}  // namespace render
