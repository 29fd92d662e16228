#include "msgformat/html_parser.h"

#include <string>

#include <gtest/gtest.h>

#include "msgformat/html_to_text.h"

namespace {

// Parses Html and answers the tree as nested text: elements as their tag
// names with children in brackets, text nodes in quotes, SCRIPT content after ":".
class ParsedTree {
public:
  explicit ParsedTree(const std::string &Html) : fCvt(Html) { fCvt.ParseInto(fParser); }
  THParseObject &Doc() { return *fParser.fDocument; }
  std::string Shape() { return ShapeOf(Doc()); }

private:
  static std::string Name(const THParseObject &n) {
    static const char *const names[] = {"?", "*", "a", "abbr", "acronym", "address", "applet", "area", "b",
        "base", "basefont", "bdo", "big", "blockquote", "body", "br", "button", "caption", "center", "cite",
        "code", "col", "colgroup", "dd", "del", "dfn", "dir", "div", "dl", "dt", "em", "fieldset", "font",
        "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "html", "htmlend", "i",
        "iframe", "img", "input", "ins", "isindex", "kbd", "label", "legend", "li", "link", "map", "menu",
        "meta", "noframes", "noscript", "object", "ol", "optgroup", "option", "p", "param", "#text", "pre", "q",
        "s", "samp", "script", "select", "small", "span", "strike", "strong", "style", "sub", "sup", "table",
        "tbody", "td", "textarea", "tfoot", "th", "thead", "title", "tr", "tt", "u", "ul", "var"};
    static_assert(sizeof(names) / sizeof(names[0]) == kHtmlTagCount);
    return names[n.fTag];
  }
  static std::string ShapeOf(const THParseObject &n) {
    std::string r;
    for (int i = 0; i < n.fChildCount; ++i) {
      const THParseObject &c = *n.fChilds[i];
      if (!r.empty()) r += ' ';
      if (c.fTag == htidPLAINTEXT) {
        r += '"' + c.Text() + '"';
        continue;
      }
      r += Name(c);
      if (c.fTag == htidSCRIPT) r += ":" + c.Text();
      if (c.fChildCount) r += "[" + ShapeOf(c) + "]";
    }
    return r;
  }

  THtml2PlainCvt fCvt;
  THtmlParser fParser;
};

TEST(HtmlParser, ImpliesEndTagsFromTheContentModel) {
  struct Case {
    const char *Html;
    const char *Shape;
  } cases[] = {
      // A P may be contained by neither HTML nor P: each closes back to the document.
      {"<HTML><P>one<P>two", "html p[\"one\"] p[\"two\"]"},
      // TR directly in TABLE gets a TBODY; the end tag closes all four.
      {"<table><tr><td>x</table>y", "table[tbody[tr[td[\"x\"]]]] \"y\""},
      {"<ul><li>a<li>b</ul>", "ul[li[\"a\"] li[\"b\"]]"},
      // The end tag of B closes I too; the text after it belongs to their parent.
      {"<div><b>bold <i>both</b> after</div>", "div[b[\"bold \" i[\"both\"]] \" after\"]"},
      // An end tag without an open element of its kind changes nothing.
      {"<b>x</i>y</b>z", "b[\"x\" \"y\"] \"z\""},
      {"<b>x</unknowntag>y", "b[\"x\" \"y\"]"},
      // Unknown start tags vanish with their attributes; "strike" is not known.
      {"<x-foo bar=1>a<strike>b</strike>", "\"a\" \"b\""},
      // Empty elements never take content.
      {"<p>a<br>b<img src=x>c", "p[\"a\" br \"b\" img \"c\"]"},
      {"<dl><dt>t<dd>d</dl>", "dl[dt[\"t\"] dd[\"d\"]]"},
      {"<select><option>1<option>2</select>", "select[option[\"1\"] option[\"2\"]]"},
      {"<html><head><title>T</title></head><body>b</body></html>",
       "html[head[title[\"T\"]] body[\"b\"]]"},
      // Text before the first tag is not part of the tree.
      {"lead<b>x", "b[\"x\"]"},
      {"no tags at all", ""},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(ParsedTree(c.Html).Shape(), c.Shape) << c.Html;
}

TEST(HtmlParser, CommentsDeclarationsAndScripts) {
  struct Case {
    const char *Html;
    const char *Shape;
  } cases[] = {
      {"<b><!-- <i>not a tag</i> -->x</b>", "b[\"x\"]"},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><b>x", "b[\"x\"]"},
      {"<b><!-- a -- b -> c -->y", "b[\"y\"]"},
      // SCRIPT content runs to the next "</", other "<" included.
      {"<script>if (a<b && c) x();</script>t", "script:if (a<b && c) x(); \"t\""},
      {"<script>a\nb</script>", "script:a\r\nb"},
  };
  for (const Case &c : cases) EXPECT_EQ(ParsedTree(c.Html).Shape(), c.Shape) << c.Html;
}

TEST(HtmlParser, LineBreaksOfText) {
  // Every line end becomes CR LF in text; a pair of break characters is one break.
  using namespace std::string_literals;
  struct Case {
    std::string Html;
    const char *Shape;
  } cases[] = {
      {"<b>one\ntwo\nthree\n", "b[\"one\r\ntwo\r\nthree\r\n\"]"},
      {"<b>a\r\nb\n\rc\r\rd\n\ne", "b[\"a\r\nb\r\nc\r\nd\r\ne\"]"},
      {"<b>a\n\n\nb", "b[\"a\r\n\r\nb\"]"},
      {"<b>a\0b"s, "b[\"a b\"]"},
  };
  for (const Case &c : cases) EXPECT_EQ(ParsedTree(c.Html).Shape(), c.Shape) << c.Html;
  // Inside a tag line breaks separate attributes like blanks.
  ParsedTree t("<font\ncolor=red\r\nsize=2>x");
  ASSERT_EQ(t.Doc().GetItem(0)->fAttrCount, 2);
  EXPECT_EQ(t.Doc().GetItem(0)->GetAttr(0).S, "red");
}

TEST(HtmlParser, SingleBlankTextAfterBlankIsDropped) {
  ParsedTree t("<b>a </b> <i>c</i>");
  EXPECT_EQ(t.Shape(), "b[\"a \"] i[\"c\"]");
  ParsedTree u("<b>a</b> <i>c</i>");
  EXPECT_EQ(u.Shape(), "b[\"a\"] \" \" i[\"c\"]");
}

TEST(HtmlParser, Attributes) {
  ParsedTree t("<font color=\"#FF0000\" size=+2 x-unknown=1>");
  THParseObject *font = t.Doc().GetItem(0);
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->fTag, htidFONT);
  ASSERT_EQ(font->fAttrCount, 2);
  EXPECT_EQ(font->GetAttr(0).ID, htaCOLOR);
  EXPECT_EQ(font->GetAttr(0).S, "#FF0000");
  EXPECT_EQ(font->GetAttr(1).ID, htaSIZE);
  EXPECT_EQ(font->GetAttr(1).S, "+2");
  EXPECT_EQ(font->GetAttr(1).O & HtvtBit(htvtNUMBER), 0u);
  EXPECT_EQ(font->GetAttr(5).ID, hta_UNKNOWN);  // outside the range: an empty attribute

  ParsedTree u("<td nowrap width=50% height='12' align=CENTER colspan=-3 rowspan=99999999999 id= title='a\nb'>");
  THParseObject *td = u.Doc().GetItem(0);
  ASSERT_NE(td, nullptr);
  ASSERT_EQ(td->fTag, htidTD);
  const THTAttribute *nowrap = td->FindAttr(htaNOWRAP);
  ASSERT_NE(nowrap, nullptr);
  EXPECT_EQ(nowrap->S, "nowrap");
  EXPECT_EQ(nowrap->V, htvaNOWRAP);
  const THTAttribute *width = td->FindAttr(htaWIDTH);
  ASSERT_NE(width, nullptr);
  EXPECT_EQ(width->O, HtvtBit(htvtNUMBER) | HtvtBit(htvtPERCENT));
  EXPECT_EQ(width->N, 50);
  ASSERT_NE(td->FindAttr(htaHEIGHT), nullptr);
  EXPECT_EQ(td->FindAttr(htaHEIGHT)->N, 12);
  EXPECT_EQ(td->FindAttr(htaALIGN)->V, htvaCENTER);
  EXPECT_EQ(td->FindAttr(htaCOLSPAN)->N, -3);
  EXPECT_EQ(td->FindAttr(htaROWSPAN)->O & HtvtBit(htvtNUMBER), 0u);  // does not fit in 32 bits
  EXPECT_EQ(td->FindAttr(htaID)->S, "id");  // "=" and a blank: the name is the value
  EXPECT_EQ(td->FindAttr(htaTITLE)->S, "a\r\nb");
}

TEST(HtmlParser, NameTables) {
  EXPECT_EQ(HtmlTagByName("BLOCKQUOTE"), htidBLOCKQUOTE);
  EXPECT_EQ(HtmlTagByName("h6"), htidH6);
  EXPECT_EQ(HtmlTagByName("strike"), htid_UNKNOWN);
  EXPECT_EQ(HtmlTagByName("plaintext"), htid_UNKNOWN);
  EXPECT_EQ(HtmlTagByName(""), htid_UNKNOWN);
  EXPECT_EQ(HtmlAttrByName("HTTP-EQUIV"), htaHTTP_EQUIV);
  EXPECT_EQ(HtmlAttrByName("http_equiv"), hta_UNKNOWN);
  THtmlAttrValue v{};
  ASSERT_TRUE(HtmlAttrValueByName("A", v));
  EXPECT_EQ(v, htva_A);
  ASSERT_TRUE(HtmlAttrValueByName("i", v));
  EXPECT_EQ(v, htva_I);
  EXPECT_FALSE(HtmlAttrValueByName("maybe", v));
  EXPECT_TRUE(HtmlTagMayContain(htidTR, htidTD));
  EXPECT_FALSE(HtmlTagMayContain(htidP, htidP));
  EXPECT_FALSE(HtmlTagMayContain(htidA, htidA));
  EXPECT_TRUE(HtmlTagMayContain(htidHEAD, htidSCRIPT));
  EXPECT_TRUE(HtmlTagMayContain(htidPRE, htidP));
  EXPECT_TRUE(HtmlTagIsEmpty(htidBR));
  EXPECT_FALSE(HtmlTagIsEmpty(htidDIV));
}

TEST(HtmlParser, NodeListOperations) {
  THParseObject root;
  auto *a = new THParseObject(&root);
  auto *b = new THParseObject();
  auto *c = new THParseObject();
  root.AtInsert(-5, b);  // clamped to the front
  root.AtInsert(99, c);  // clamped to the end
  ASSERT_EQ(root.fChildCount, 3);
  EXPECT_EQ(root.GetItem(0), b);
  EXPECT_EQ(root.GetItem(1), a);
  EXPECT_EQ(root.GetItem(2), c);
  EXPECT_EQ(root.GetItem(3), nullptr);
  EXPECT_EQ(root.GetItem(-1), nullptr);
  root.AtDelete(0);
  EXPECT_EQ(b->Owner, nullptr);
  EXPECT_EQ(root.fChildCount, 2);
  EXPECT_EQ(root.fChilds[2], nullptr);
  EXPECT_EQ(root.IndexOf(c), 1);
  // Moving a child to another parent takes it out of the first.
  a->Add(c);
  EXPECT_EQ(root.fChildCount, 1);
  EXPECT_EQ(c->Owner, a);
  delete b;
  delete c;  // a freed child leaves its parent
  EXPECT_EQ(a->fChildCount, 0);
}

TEST(HtmlParser, DeepTreesAreBuiltAndFreedWithoutRecursion) {
  // Far deeper than any call stack would bear in recursive destructors.
  std::string html;
  for (int i = 0; i < 200000; ++i) html += "<div>";
  html += "x";
  for (int i = 0; i < 200000; ++i) html += "</span>";  // nothing open: each answered at once
  ParsedTree t(html);
  int depth = 0;
  for (THParseObject *n = t.Doc().GetItem(0); n; n = n->GetItem(0)) ++depth;
  EXPECT_EQ(depth, 200001);
}

TEST(HtmlParser, ReparseFreesTheEarlierTree) {
  THtmlParser p;
  THtml2PlainCvt a("<b>x</b><i>y</i>");
  a.ParseInto(p);
  EXPECT_EQ(p.fDocument->fChildCount, 2);
  THtml2PlainCvt b("<p>z");
  b.ParseInto(p);
  EXPECT_EQ(p.fDocument->fChildCount, 1);
}

}  // namespace
