#include "msgformat/html_to_text.h"

#include <string>

#include <gtest/gtest.h>

#include "foundation/charsets.h"
#include "msgformat/charset_registry.h"
#include "platform/utf.h"

namespace {

std::string PlainW(const std::string &Html, bool BreakBeforeParagraphs = false, bool StripLeadingBreak = false) {
  std::u16string r;
  HtmlToPlainW(Html, nullptr, BreakBeforeParagraphs, r, StripLeadingBreak);
  return Utf16ToUtf8(r);
}

std::string PlainA(const std::string &Html) {
  std::string r;
  HtmlToPlainA(Html, 0, r);
  return r;
}

TEST(HtmlToPlainW, BlockStructure) {
  struct Case {
    const char *Html;
    const char *Text;
  } cases[] = {
      {"a<br>b", "a\r\nb"},
      {"<p>one</p><p>two", "one\r\ntwo\r\n"},
      {"<body>intro<p>para", "intropara\r\n"},
      // List items and table rows take lines of their own, cells are set
      // apart by a TAB.
      {"<ul><li>one<li>two</ul>", "one\r\ntwo\r\n"},
      {"<ul><li>x <li>y</ul>", "x\r\ny\r\n"},
      {"<ol><li>x</li><li>y</li></ol>after", "x\r\ny\r\nafter"},
      {"<ul><li>a<ul><li>b</ul></ul>c", "a\r\nb\r\nc"},
      {"see<ul><li>x</ul>", "see\r\nx\r\n"},
      {"<table><tr><td>a </td><td>b</td></tr></table>", "a\tb\r\n"},
      {"x<table><tr><th>h1<th>h2<tr><td>1<td>2</table>y", "x\r\nh1\th2\r\n1\t2\r\ny"},
      {"<table><tr><td>a<br>b</td><td></td><td>c</td></tr></table>", "a\r\nb\tc\r\n"},
      {"<body>a<div>b</div>c</body>", "a\r\nbc"},
      {"<body>a<center>b</center>c</body>", "a\r\nb\r\nc"},
      {"<h1>Title</h1>text", "Title\r\ntext"},
      {"<blockquote>q</blockquote>", "q\r\n"},
      {"<html><head><title>T</title><style>p{}</style></head><body>b</body></html>", "b"},
      {"x<style>a > b { color: red }</style>y", "xy"},
      // Scripts and style sheets are no text, wherever they stand.
      {"<script>var a = 1 < 2;</script>", ""},
      {"a <script type=\"text/javascript\">if (x) { y(); }</script>b", "a b"},
      {"<body><style type=\"text/css\"><!-- p { margin: 0 } --></style>text</body>", "text"},
      // Words on both sides of an inline element stay apart.
      {"Hello <b>world</b> and more", "Hello world and more"},
      {"<p>Hello\r\nworld</p>", "Hello world\r\n"},
      {"<p>\r\n  Hello</p>", " Hello\r\n"},
      {"<b>bold</b>\r\nword", "bold word"},
      {"<p>a   </p>", "a \r\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(PlainW(c.Html), c.Text) << c.Html;
  EXPECT_EQ(PlainW("<body>intro<p>para", true), "intro\r\npara\r\n");
  // An inline style of some writers turns the paragraph breaks off.
  EXPECT_EQ(PlainW("<body>intro<p style=\"padding: 0px 0px 0px 0px;\">para", true), "intropara\r\n");
}

// What the reader never sees is no part of the text: display:none and
// visibility:hidden from the style attribute or a top-level rule naming the
// class or identifier; a rule inside a media query holds for another screen.
TEST(HtmlToPlainW, HiddenContentIsLeftOut) {
  struct Case {
    const char *Html;
    const char *Text;
  } cases[] = {
      {"<div style=\"display:none !important;max-height:0;mso-hide:all\">pre</div>shown", "shown"},
      {"<span style=\"DISPLAY: NONE\">pre</span>shown", "shown"},
      {"<p style=\"visibility:hidden\">ghost <b>text</b></p>shown", "shown"},
      {"<style>.pre{font-size:1px;display:none!important}</style><div class=\"x pre\">gone</div>shown", "shown"},
      {"<style>/* x */ div#top, .other{visibility:hidden}</style><div id=\"top\">gone</div>shown", "shown"},
      {"<style>@media (max-width:480px){.m{display:none}}</style><div class=\"m\">kept</div>", "kept"},
      {"<style>.a .b{display:none}</style><span class=\"b\">kept</span>", "kept"},
      {"<span style=\"display:inline\">kept</span>", "kept"},
  };
  // The line break a block ends with is not what these cases look at.
  const auto Trimmed = [](std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Trimmed(PlainW(c.Html)), c.Text) << c.Html;
    EXPECT_EQ(Trimmed(PlainA(c.Html)), c.Text) << c.Html;
  }
}

TEST(HtmlToPlainW, PreformattedText) {
  EXPECT_EQ(PlainW("<pre>line1\n  line2\nline3</pre>"), "line1\r\n  line2\r\nline3\r\n");
  EXPECT_EQ(PlainW("<pre>a\r\n<b>b\r\nc</b></pre>"), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(PlainW("<div>a\r\nb</div>"), "a b");
}

TEST(HtmlToPlainW, CharacterReferences) {
  struct Case {
    const char *Html;
    const char *Text;
  } cases[] = {
      {"<b>&amp;lt;</b>", "&lt;"},  // one pass only
      {"<b>&#233;&#xE9;&xe9;&#XE9;</b>", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"<b>a&nbsp;b&#160;c</b>", "a b c"},
      {"<b>&bogus; &amp &</b>", "&bogus; &amp &"},
      {"<b>fish & chips</b>", "fish & chips"},
      {"<b>&eacute;&Eacute;&hellip;&euro;&xi;</b>", "\xC3\xA9\xC3\x89\xE2\x80\xA6\xE2\x82\xAC\xCE\xBE"},
      {"<b>&sigmaf;&sigma;</b>", "&sigmaf;\xCF\x83"},
      {"<b>x&#0;y</b>", "xy"},
      {"<b>&#65</b>", "A"},  // digits running to the end of the text
      {"<b>&#65 x</b>", "&#65 x"},
      {"<b>&#128512;</b>", "\xF0\x9F\x98\x80"},
      {"<b>&#99999999999;</b>", "&#99999999999;"},
      {"<b>&abcdefghijklmnopqrstuvwxyz;</b>", "&abcdefghijklmnopqrstuvwxyz;"},
      {"<b>it&apos;s &quot;x&quot;</b>", "it's \"x\""},
  };
  for (const Case &c : cases) EXPECT_EQ(PlainW(c.Html), c.Text) << c.Html;
  EXPECT_EQ(HtmlNamedReference("amp"), '&');
  EXPECT_EQ(HtmlNamedReference("AMP"), -1);  // names keep their case
  EXPECT_EQ(HtmlNamedReference("thetasym"), 0x3D1);
  EXPECT_EQ(HtmlNamedReference("sigma"), 0x3C3);
  EXPECT_EQ(HtmlNamedReference("sigmaf"), -1);  // the one name of the shared table left out here
}

TEST(HtmlToPlainW, CharsetOfTheSource) {
  // Without a converter the source is UTF-8.
  EXPECT_EQ(PlainW("<p>\xC3\xA4rger</p>"), "\xC3\xA4rger\r\n");
  // With one it is decoded from that charset first; references still give code points.
  std::u16string r;
  HtmlToPlainW("<p>\xC1\xC2 &#1074;</p>", GetXlatByName("koi8-r"), false, r, false);
  EXPECT_EQ(r, u"\u0430\u0431 \u0432\r\n");
  HtmlToPlainW("<b>\xE4rger</b>", GetXlatByName("iso-8859-1"), false, r, false);
  EXPECT_EQ(r, u"\u00E4rger");
}

TEST(HtmlToPlainW, NestingBeyondTheLimit) {
  // The first DIV is at depth 0: levels up to 512 are written, and the one
  // node at 513 is replaced by the message, its contents with it.
  std::string html = "<div>top";
  for (int i = 0; i < 600; ++i) html += "<div>";
  html += "deep";
  EXPECT_EQ(PlainW(html), std::string("top\r\n") + kHtmlNestingMessage);
  std::string edge;
  for (int i = 0; i < 512; ++i) edge += "<div>";
  EXPECT_EQ(PlainW(edge + "x"), "x");  // the text node is at depth 512
  EXPECT_EQ(PlainW(edge + "<b>x"), kHtmlNestingMessage);
  // The 8-bit walk has the same limit.
  const std::string a = PlainA(html);
  EXPECT_NE(a.find(kHtmlNestingMessage), std::string::npos);
  EXPECT_EQ(a.find("deep"), std::string::npos);
}

TEST(HtmlToPlainW, StripLeadingBreak) {
  const std::string html = "<html> <body>\n <div>x</div></body></html>";
  EXPECT_EQ(PlainW(html, true, false), " \r\n \r\nx");
  EXPECT_EQ(PlainW(html, true, true), "\r\nx");
  EXPECT_EQ(PlainW("<b> \r\n</b>x", true, true), " x");
}

TEST(HtmlToPlainA, Conversions) {
  SetLegacyAnsiCodePage(1252);
  struct Case {
    const char *Html;
    const char *Text;
  } cases[] = {
      {"a<br>b", "a\r\nb"},
      {"<p>one</p><p>two", "one\r\ntwo\r\n"},
      {"<body>intro<p>para", "intro\r\npara\r\n\r\n"},
      {"<head><title>T</title><meta http-equiv=content-type content='text/html; charset=x'></head>x", "x"},
      {"<p>Hello\r\nworld</p>", "Hello world\r\n"},
      {"<pre>a\nb</pre>", "a\r\nb\r\n"},
      {"<b> a  </b>", " a "},
      {"<b>&eacute;&#233;&#xE9;&euro;</b>", "\xE9\xE9\xE9\x80"},
      {"<b>AT&T &bogus;</b>", "AT T  bogus;"},
      {"<b>it&apos;s</b>", "it's"},
      {"<ul><li>one<li>two</ul>", "one\r\ntwo\r\n"},
      {"<table><tr><td>a </td><td>b</td></tr><tr><td>c</td></tr></table>", "a\tb\r\nc\r\n"},
      {"x<script>alert(1)</script><style>p{}</style>y", "xy"},
  };
  for (const Case &c : cases) EXPECT_EQ(PlainA(c.Html), c.Text) << c.Html;
  // A character the code page lacks: its substitution byte.
  EXPECT_EQ(PlainA("<b>&#x4E00;</b>"), UnicodeToCodePage(u"\u4E00", 1252).substr(0, 1));
}

TEST(GetHtmlMetaCharset, FindsTheDeclaredCharset) {
  struct Case {
    const char *Html;
    const char *Charset;
  } cases[] = {
      {"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\"></head>",
       "windows-1251"},
      {"<meta http-equiv=' CONTENT-TYPE ' content='TEXT/HTML ; foo=bar ; Charset = koi8-r '>", "koi8-r"},
      {"<meta http-equiv=content-type content='text/plain; charset=x'>", ""},
      {"<meta http-equiv=refresh content='text/html; charset=x'>", ""},
      {"<meta http-equiv=content-type content='text/html'>", ""},
      {"<div><p><meta http-equiv=content-type content='text/html;charset=utf-8'></p></div>"
       "<meta http-equiv=content-type content='text/html;charset=latin1'>",
       "utf-8"},
      {"", ""},
  };
  for (const Case &c : cases) {
    std::string cs = "stale";
    GetHtmlMetaCharset(c.Html, cs);
    EXPECT_EQ(cs, c.Charset) << c.Html;
  }
}

}  // namespace
