/*
 * Feeds short HTML strings, test messages and random tag soup to the parser and checks the nodes,
 * attributes and reports that come out. Parsed and ParseInChunks deliver the input, and Elements
 * and Texts split a node's children so that each kind can be compared in order. The chunking part
 * compares a DumpTree of the document given whole with dumps of the same document cut elsewhere.
 * The last part runs very deep nesting and one very long tag.
 */
#include "render/parse/html_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "render/parse/list_pool.h"
#include "render/parse/html_tree_test_support.h"
#include "tests/support/fixtures.h"

namespace render {
namespace {

using test::DumpTree;
using test::ParseInChunks;

// A text node carries its characters as the value of its first attribute; a node without
// attributes yields an empty string.
std::string TextOf(const TDTDtag *N) { return N->ParamCount() > 0 ? N->ParamValue(0) : std::string(); }

// The element children of N (text nodes left out).
std::vector<TDTDtag *> Elements(const TDTDtag *N) {
  std::vector<TDTDtag *> Out;
  for (int i = 0; i < N->ChildCount(); ++i)
    if (N->Child(i)->TagName() != "$") Out.push_back(N->Child(i));
  return Out;
}

// Text nodes are the children named "$". Child order is kept, so comparing the result also shows
// where a text was split in two.
std::vector<std::string> Texts(const TDTDtag *N) {
  std::vector<std::string> Out;
  for (int i = 0; i < N->ChildCount(); ++i)
    if (N->Child(i)->TagName() == "$") Out.push_back(TextOf(N->Child(i)));
  return Out;
}

// Owns the parser and with it the tree: nodes reached through Body() or P may be used only while
// this object lives, so tests that keep nodes give it a name.
struct Parsed {
  explicit Parsed(std::string_view Html) { ParseInChunks(P, Html, {}); }
  TDTDtag *Body() const { return P.objBODY; }
  TDTDparsing P;
};

TEST(HtmlTree, SkeletonAndItsReports) {
  Parsed D("");
  EXPECT_EQ(D.P.root->TagName(), "HTML");
  ASSERT_EQ(Elements(D.P.objHEAD).size(), 5u);
  // The skeleton's TITLE has a non-empty BODY attribute before any input, which is why a title
  // from the document turns up at index 1 in RawTextElements.
  EXPECT_EQ(D.P.objTITLE->ParamName(0), "BODY");
  EXPECT_FALSE(D.P.objTITLE->ParamValue(0).empty());
  std::vector<TDTDtag *> Want{D.P.objHTML, D.P.objHEAD, D.P.objTITLE, D.P.objScript,
                              D.P.objMeta, D.P.objLink, D.P.objSTYLE};
  // Stops the test before the loop could read past the list. Reports beyond the seventh are
  // allowed; only the order of the first seven is fixed.
  ASSERT_GE(D.P.ReportCount(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(D.P.ReportNode(i), Want[static_cast<std::size_t>(i)]);
}

TEST(HtmlTree, ASecondParagraphEndsTheFirst) {
  Parsed D("<p>one<p>two");
  auto Ps = Elements(D.Body());
  // Child lists and parent pointers are separate relations. The body lists only the first
  // paragraph, while the second hangs in the first one's list yet names the body as its parent, so
  // walking up does not retrace the way down.
  ASSERT_EQ(Ps.size(), 1u);
  auto Inner = Elements(Ps[0]);
  ASSERT_EQ(Inner.size(), 1u);  // listed among the first one's children ...
  EXPECT_EQ(Inner[0]->parent, D.Body());  // ... but the body is its parent
  EXPECT_EQ(Texts(Ps[0]), std::vector<std::string>{"one"});
  EXPECT_EQ(Texts(Inner[0]), std::vector<std::string>{"two"});
}

// The DOCTYPE decides the layout mode as browsers decide it: none or a
// legacy one is the compatibility mode.
TEST(HtmlTree, TheDoctypeAsksForTheStandardsModeOrNot) {
  // The two HTML 4.01 Transitional cases differ only in the second quoted string: without it the
  // expected answer is false, with it true.
  const struct {
    const char *Html;
    bool Standards;
  } kCases[] = {
      {"<p>x", false},
      {"<!DOCTYPE html><p>x", true},
      {"<!doctype HTML>\n<html><body><p>x", true},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><p>x", false},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
       "\"http://www.w3.org/TR/html4/loose.dtd\"><p>x",
       true},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\"><p>x",
       true},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\"><p>x", false},
      {"<p>x<!DOCTYPE html>", false},  // only before the body counts
  };
  // The temporary parser lasts until the comparison is done, which is enough because only a bool
  // is read from it.
  for (const auto &C : kCases) EXPECT_EQ(Parsed(C.Html).P.StandardsMode, C.Standards) << C.Html;
}

TEST(HtmlTree, ListItemsEndEachOther) {
  Parsed D("<ul><li>a<li>b</ul>c");
  TDTDtag *Ul = Elements(D.Body()).at(0);
  std::vector<TDTDtag *> Items;
  // The second item is listed under the first, like the paragraphs above, so the loop goes down
  // through first element children instead of along the list's own children.
  for (TDTDtag *N = Elements(Ul).at(0); N; N = Elements(N).empty() ? nullptr : Elements(N)[0]) Items.push_back(N);
  ASSERT_EQ(Items.size(), 2u);
  for (TDTDtag *Li : Items) EXPECT_EQ(Li->parent, Ul);
  // The "c" lands in the body only if </ul> closed the item still open along with the list.
  EXPECT_EQ(Texts(D.Body()), std::vector<std::string>{"c"});
}

TEST(HtmlTree, ANestedTableLeavesTheOuterCellOpen) {
  Parsed D("<table><tr><td><p>x<table><tr><td>in</td></tr></table>after</table>tail");
  TDTDtag *Table = Elements(D.Body()).at(0);
  // The row stands directly under the table and the cell directly under the row. Here at() throws
  // when a level is missing, so a wrong tree fails the test instead of reading past a vector.
  TDTDtag *Td = Elements(Elements(Table).at(0)).at(0);
  TDTDtag *P = Elements(Td).at(0);
  EXPECT_EQ(P->TagType, htidP);
  // The inner </table> ends only the inner table, so the outer paragraph is still current and
  // receives "after" as a second text.
  EXPECT_EQ(Texts(P), (std::vector<std::string>{"x", "after"}));
  TDTDtag *Inner = Elements(P).at(0);
  EXPECT_EQ(Inner->TagType, htidTable);
  EXPECT_EQ(Texts(Elements(Elements(Inner).at(0)).at(0)), std::vector<std::string>{"in"});
  EXPECT_EQ(Texts(D.Body()), std::vector<std::string>{"tail"});
  // The outer close tag closed the paragraph, the cell, the row and the table, in that order.
  std::vector<TDTDtag *> Closed;
  // Keeps only closing reports (kind 2) of elements no deeper than the paragraph, which leaves out
  // the inner table with its row and cell.
  for (int i = 0; i < D.P.ReportCount(); ++i)
    if (D.P.ReportKind(i) == 2 && D.P.ReportNode(i)->fDepth <= P->fDepth && D.P.ReportNode(i)->TagType != htidTEXT)
      Closed.push_back(D.P.ReportNode(i));
  std::vector<TDTDtag *> Tail(Closed.end() - 4, Closed.end());
  EXPECT_EQ(Tail, (std::vector<TDTDtag *>{P, Td, Elements(Table).at(0), Table}));
}

TEST(HtmlTree, CloseTagsWithoutAnOpenElementOrBehindATableAreIgnored) {
  // With no div open, </div> closes nothing and "y" stays in the bold element, but the dropped tag
  // still splits the text in two.
  Parsed Stray("<b>x</div>y");
  TDTDtag *B = Elements(Stray.Body()).at(0);
  EXPECT_EQ(Texts(B), (std::vector<std::string>{"x", "y"}));
  // The table stands between </b> and its element, so the tag is ignored inside the cell. The bold
  // element is still open after </table> and takes the "z".
  Parsed Held("<b><table><tr><td>x</b>y</table>z");
  TDTDtag *Td = Elements(Elements(Elements(Elements(Held.Body()).at(0)).at(0)).at(0)).at(0);
  EXPECT_EQ(Td->TagType, htidTD);
  EXPECT_EQ(Texts(Td), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(Texts(Elements(Held.Body()).at(0)), std::vector<std::string>{"z"});
}

TEST(HtmlTree, RawTextElements) {
  // An end tag met after an odd number of quotes counts as content. One quote precedes the first
  // </textarea>, so it is kept; two precede the second, which ends the element.
  Parsed Area("<textarea>a\"b</textarea>c\"d</textarea>e");
  TDTDtag *T = Elements(Area.Body()).at(0);
  EXPECT_EQ(T->ParamValue(T->getparam("BODY")), "a\"b</textarea>c\"d");
  EXPECT_EQ(Texts(Area.Body()), std::vector<std::string>{"e"});

  Parsed Script("<script>if (a < b) x = \"<P>\";</script>after");
  TDTDtag *S = Elements(Script.Body()).at(0);
  EXPECT_EQ(S->TagType, htidSCRIPT);
  EXPECT_TRUE(Elements(S).empty());
  EXPECT_EQ(S->ParamValue(S->getparam("BODY")), "if (a < b) x = \"<P>\";");
  EXPECT_EQ(Texts(Script.Body()), std::vector<std::string>{"after"});

  // For raw content never closed, the value ends at the last "<": "abc<def" gives "abc", and "abc"
  // without any "<" gives an empty value.
  Parsed Open("<textarea>abc<def");
  TDTDtag *O = Elements(Open.Body()).at(0);
  EXPECT_EQ(O->ParamValue(O->getparam("BODY")), "abc");
  Parsed None("<textarea>abc");
  TDTDtag *N = Elements(None.Body()).at(0);
  EXPECT_EQ(N->ParamValue(N->getparam("BODY")), "");

  Parsed Title("<title>A</title>x");
  // The lookup finds the last attribute of the name, so the document's title at 1 wins over the
  // skeleton's own at 0.
  EXPECT_EQ(Title.P.objTITLE->getparam("BODY"), 1);
  EXPECT_EQ(Title.P.objTITLE->ParamValue(1), "A");
  EXPECT_EQ(Texts(Title.Body()), std::vector<std::string>{"x"});
}

TEST(HtmlTree, CommentsDeclarationsAndUnknownTags) {
  // The ">" and the <p> inside the comment neither end it nor open an element. Skipped markup
  // still separates texts, hence three nodes rather than "abc".
  Parsed D("<!DOCTYPE html>a<!-- x > <p> y -->b<xyz>c<?php?>");
  EXPECT_TRUE(Elements(D.Body()).empty());
  EXPECT_EQ(Texts(D.Body()), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(HtmlTree, StyleSheetsBecomeRulesUpToTheTenthStyleElement) {
  std::string Html;
  for (int i = 0; i < 10; ++i) Html += "<style> a" + std::to_string(i) + " { x: \"}\" } b{}</style>";
  Html += "<style>c{}</style>";
  TDTDparsing P;
  P.UserAddStyle = "u{color:red}";
  ParseInChunks(P, Html, {});
  auto Rules = Elements(P.objSTYLE);
  // One user rule plus two rules from each of the first ten sheets: 1 + 10 * 2 = 21. The eleventh
  // sheet adds none.
  ASSERT_EQ(Rules.size(), 21u);
  EXPECT_EQ(Rules[0]->TagName(), "u{color:red");
  EXPECT_EQ(Rules[0]->ParamCount(), 1);  // the user's sheet is marked
  // A rule's name is its source text without leading blanks and without the closing brace. The
  // brace inside the quotes does not end the rule.
  EXPECT_EQ(Rules[1]->TagName(), "a0 { x: \"}\" ");
  EXPECT_EQ(Rules[1]->ParamCount(), 0);
  // Past the tenth, a style element becomes an ordinary node in the body with its content as text.
  TDTDtag *Eleventh = Elements(P.objBODY).at(0);
  EXPECT_EQ(Eleventh->TagType, htidStyle);
  EXPECT_EQ(Texts(Eleventh), std::vector<std::string>{"c{}"});
}

TEST(HtmlTree, AStyleSheetsRulesAreReportedAsTheirChunksArriveAndAtRulesArePassedOver) {
  const std::string Html =
      "<style>a{x:1} /* c}d 'e */ b{y:\"}\"} @media (max-width:480px){ .m{x:2} } @import url(q.css); c{z:3}</style><p>t";
  std::vector<std::string> Whole;
  {
    TDTDparsing P;
    ParseInChunks(P, Html, {});
    // The names are copied into strings because the nodes go with their parser at the end of the
    // block.
    for (TDTDtag *R : Elements(P.objSTYLE)) Whole.push_back(R->TagName());
  }
  // The comment stays in the text of the rule after it, its brace and lone quote counting for
  // nothing. The @media block, nested rule included, and the @import up to its semicolon leave no
  // rule.
  ASSERT_EQ(Whole, (std::vector<std::string>{"a{x:1", "/* c}d 'e */ b{y:\"}\"", "c{z:3"}));
  // Cut anywhere, even inside the comment or the quote: the same rules.
  for (std::size_t Cut = 1; Cut < Html.size(); ++Cut) {
    TDTDparsing P;
    ParseInChunks(P, Html, {Cut});
    std::vector<std::string> Got;
    for (TDTDtag *R : Elements(P.objSTYLE)) Got.push_back(R->TagName());
    EXPECT_EQ(Got, Whole) << "cut at " << Cut;
  }
  // The whole rules of a sheet not yet closed are there before its end tag;
  // at-rules are passed over with their blocks.
  TDTDparsing P;
  P.Clear();
  // Ends right after the closing brace of the second rule. EndLoadCloseTags is not called, so the
  // sheet is still open when its rules are counted.
  const std::string Head = Html.substr(0, Html.find(" @media"));
  P.AddDate(Head.data(), static_cast<int>(Head.size()));
  EXPECT_EQ(Elements(P.objSTYLE).size(), 2u);
}

TEST(HtmlTree, MetaPairs) {
  TDTDparsing P;
  std::vector<int> Calls;
  P.OnMetaUpdate = [&](TDTDparsing *, int I) { Calls.push_back(I); };
  ParseInChunks(P, "<meta charset=\"utf-8\"><meta http-equiv=\"Content-Type\" content=\"text/html\">", {});
  // <meta charset> stands for the Content-Type pair it means.
  EXPECT_EQ(Calls, (std::vector<int>{0, 1}));
  // The callback's index is the pair's position in both lists. A repeated name is appended, not
  // merged with the earlier pair.
  EXPECT_EQ(P.ParMetaNames, (std::vector<std::string>{"Content-Type", "Content-Type"}));
  EXPECT_EQ(P.ParMetaValues, (std::vector<std::string>{"text/html; charset=utf-8", "text/html"}));
}

TEST(HtmlTree, Attributes) {
  Parsed D("<font color=red size = '2' face=\"a b\" nowrap x=>t</font><br/><img src=a.gif />");
  auto Els = Elements(D.Body());
  ASSERT_EQ(Els.size(), 3u);
  TDTDtag *F = Els[0];
  std::vector<std::pair<std::string, std::string>> Got;
  for (int i = 0; i < F->ParamCount(); ++i) Got.push_back({F->ParamName(i), F->ParamValue(i)});
  // Values are raw source: quotes and the blanks around them stay. An attribute without "=" gets
  // its own name as value, and one with nothing after "=" gets an empty value.
  EXPECT_EQ(Got, (std::vector<std::pair<std::string, std::string>>{
                     {"color", "red "}, {"size", " '2' "}, {"face", "\"a b\" "}, {"nowrap", "nowrap"}, {"x", ""}}));
  // The slash of a self-closing tag is not part of the name, and below it is not part of the last
  // value either, though the blank before it is.
  EXPECT_EQ(Els[1]->TagName(), "br");
  EXPECT_EQ(Els[2]->ParamValue(Els[2]->getparam("src")), "a.gif ");
  // Unlike getparam, SeekAttr returns the entry stored in the value list, not the attribute's
  // position. The lower-case argument also shows that case does not matter.
  EXPECT_EQ(D.P.objTITLE->SeekAttr("body"), static_cast<int>(UniList().GetInt(D.P.objTITLE->paramsV, 0)));
}

TEST(HtmlTree, BaseTagAndBodyAttributes) {
  TDTDparsing P;
  TDTDtag *Seen = nullptr;
  P.OnBaseTagUpdate = [&](TDTDparsing *, TDTDtag *B) { Seen = B; };
  ParseInChunks(P, "<html><head><base href=x></head><body bgcolor=red>t</body></html>", {});
  ASSERT_NE(Seen, nullptr);
  EXPECT_EQ(Seen->TagType, htidBase);
  // Attributes of a <body> tag go to the skeleton's BODY node.
  EXPECT_EQ(P.objBODY->ParamValue(P.objBODY->getparam("BGCOLOR")), "red");
  EXPECT_EQ(Texts(P.objBODY), std::vector<std::string>{"t"});
}

TEST(HtmlTree, TextAfterAHeadElementInTheBodyStaysInTheBody) {
  // The "a" belongs to the paragraph and so is not among the body's texts. After the title, text
  // goes to the body itself and not back into the paragraph.
  Parsed D("<p>a<title>T</title>b<style>x{}</style>c<html>d");
  EXPECT_EQ(Texts(D.Body()), (std::vector<std::string>{"b", "c", "d"}));
}

TEST(HtmlTree, JisEscapesKeepTheirBytesInTheText) {
  // ESC $ B starts a run of two-byte characters and ESC ( B returns to ASCII. Within the run "<"
  // is a character byte, so "<y" opens no tag, while the <b> after it does.
  const std::string Html = "<p>a\x1b$Bx<y\x1b(Bz<b>w";
  Parsed D(Html);
  TDTDtag *P = Elements(D.Body()).at(0);
  EXPECT_EQ(Texts(P), std::vector<std::string>{"a\x1b$Bx<y\x1b(Bz"});
}

TEST(HtmlTree, ReportsAreNotRepeatedUntilHandedOver) {
  TDTDparsing P;
  P.Clear();
  P.AddDate("<body>x<body>", 13);
  int BodyReports = 0;
  // Two <body> tags touch the same node, but a node already in the lists is not added again.
  for (int i = 0; i < P.ReportCount(); ++i) BodyReports += P.ReportNode(i) == P.objBODY;
  EXPECT_EQ(BodyReports, 1);
  // With relationP2 set on the reported nodes and the lists emptied, another <body> must be
  // reported afresh, this time as changed (1).
  for (int i = 0; i < P.ReportCount(); ++i) P.ReportNode(i)->relationP2 = &P;
  P.ClearReports();
  P.AddDate("<body>", 6);
  ASSERT_EQ(P.ReportCount(), 1);
  EXPECT_EQ(P.ReportNode(0), P.objBODY);
  EXPECT_EQ(P.ReportKind(0), 1);
}

// ---- chunking ----

// The HTML parts of the test messages of the tree and of the shared corpus.
std::vector<std::string> HtmlParts() {
  std::vector<std::filesystem::path> Files = PELLAM_MIME_CORPUS();
  // The iterator gives files in no fixed order, so a part number in a failure message may mean
  // another message on another machine.
  for (const auto &E : std::filesystem::directory_iterator(PELLAM_TESTDATA_DIR "/messages"))
    if (E.path().extension() == ".eml") Files.push_back(E.path());
  return test::HtmlPartsOf(Files);
}

// Tag soup: tags known and unknown, quotes, comments, raw elements, escapes.
std::string TagSoup(std::mt19937 &Rng, int Pieces) {
  static const char *const Bits[] = {
      "<p>", "<P class=\"a>b\">", "</p>", "<div>", "</div>", "<table border=1>", "<tr>", "<td nowrap>", "</td>",
      "</table>", "<ul>", "<li>", "</ul>", "<a href='x y'>", "</a>", "<b>", "</b>", "text ", " \r\n",
      "<!-- c > -->", "<!-->", "<script>if(a<b)s=\"</p>\";</script>", "<textarea>q\"</textarea>",
      "<textarea>\"</textarea>", "<title>T</title>", "<style>a{b:\"}\"}c{}</style>", "<meta name=x content='y'>",
      "<br/>", "<img src=\"a.gif\">", "<select><option>1<option>2</select>", "\x1b$B<>\x1b(B", "\x1b$", "&amp;",
      "<!DOCTYPE html>", "<xyz a=b>", "</xyz>", "<", ">", "\"", "'", "<blockquote>", "</blockquote>", "<dl><dt>t<dd>d",
      "<html>", "<head>", "<body bgcolor=red>", "</body>", "</html>", "<base href=x>", "<map><area></map>",
      "<h1>", "</h1>", "<center>", "<font color=red size=\"2\">", "</font>", "<link rel=x>", "<tr><th>h"};
  std::string S;
  // The standard fixes the output of mt19937 but not that of its distributions, so the plain
  // remainder gives the same soup everywhere. Adding or moving an entry in Bits changes all the
  // soups.
  for (int i = 0; i < Pieces; ++i) S += Bits[Rng() % (sizeof(Bits) / sizeof(Bits[0]))];
  return S;
}

// One parser serves all five parses, so state left over from the previous document would show as a
// difference too. A failed ASSERT leaves only this function; the caller's loop goes on with the
// next input.
void ExpectChunkingChangesNothing(const std::string &Html, std::mt19937 &Rng, const std::string &What) {
  TDTDparsing P;
  ParseInChunks(P, Html, {});
  const std::string Whole = DumpTree(P);
  std::vector<std::size_t> Every;
  // A cut is the offset at which a new chunk begins: three bytes get cuts 1 and 2, an empty input
  // gets none.
  for (std::size_t i = 1; i < Html.size(); ++i) Every.push_back(i);
  ParseInChunks(P, Html, Every);
  ASSERT_EQ(DumpTree(P), Whole) << What << " in 1-byte chunks";
  for (int Round = 0; Round < 3; ++Round) {
    std::vector<std::size_t> Cuts;
    for (std::size_t At = 0; At < Html.size();) {
      // Steps of 1 to 97 bytes. The last cut may lie at or past the end: with 100 bytes, 60 can be
      // followed by 157.
      At += 1 + Rng() % 97;
      Cuts.push_back(At);
    }
    ParseInChunks(P, Html, Cuts);
    ASSERT_EQ(DumpTree(P), Whole) << What << " in random chunks, round " << Round;
  }
}

TEST(HtmlTree, ChunkingChangesNothingForTheTestMessages) {
  // The shared corpus adds its messages when it lies beside the checkout.
  const std::vector<std::string> Parts = HtmlParts();
  // Keeps the test from passing with hardly any input when the messages are not found.
  ASSERT_GE(Parts.size(), 5u);
  std::mt19937 Rng(92);
  for (std::size_t i = 0; i < Parts.size(); ++i) ExpectChunkingChangesNothing(Parts[i], Rng, "part " + std::to_string(i));
}

TEST(HtmlTree, ChunkingChangesNothingForTagSoup) {
  std::mt19937 Rng(1092);
  // All soups draw from one generator, and the cuts do as well, so soup i comes out the same only
  // when the ones before it have run.
  for (int i = 0; i < 200; ++i) ExpectChunkingChangesNothing(TagSoup(Rng, 60), Rng, "soup " + std::to_string(i));
}

// ---- hostile sizes ----

TEST(HtmlTree, DeepNestingIsCappedAndFreedWithoutRecursion) {
  std::string Html;
  for (int i = 0; i < 100000; ++i) Html += "<div>";
  Html += "deep";
  for (int i = 0; i < 100000; ++i) Html += "</div>";
  Html += "after";
  auto P = std::make_unique<TDTDparsing>();
  ParseInChunks(*P, Html, {8192, 65536});
  int MaxDepth = 0;
  // The test walks the tree with its own stack, so that it does not recurse either.
  std::vector<TDTDtag *> Stack{P->root};
  while (!Stack.empty()) {
    TDTDtag *N = Stack.back();
    Stack.pop_back();
    MaxDepth = std::max(MaxDepth, N->fDepth);
    for (int i = 0; i < N->ChildCount(); ++i) Stack.push_back(N->Child(i));
  }
  EXPECT_LE(MaxDepth, TDTDparsing::kMaxDepth + 2);
  // Elements past the cap still need their close tags counted: only when all 100000 have been
  // matched does "after" land directly in the body.
  EXPECT_EQ(Texts(P->objBODY), std::vector<std::string>{"after"});
  P.reset();  // the tree goes without a deep recursion
}

TEST(HtmlTree, AnEndlessTagIsScannedOnce) {
  // 50 MB of "<a" in 8 KB chunks: the tag end search resumes where it stopped.
  const std::string Chunk = [] {
    std::string S;
    while (S.size() < 8192) S += "<a";
    return S;
  }();
  TDTDparsing P;
  P.Clear();
  // 6400 chunks of 8192 bytes. A search that began again at the "<" for each chunk would take time
  // growing with the square of the size; no limit is checked, so it would show as a very long run.
  for (std::size_t Done = 0; Done < 50u * 1024 * 1024; Done += Chunk.size())
    P.AddDate(Chunk.data(), static_cast<int>(Chunk.size()));
  // This ">" ends the one tag begun by the very first "<"; the later "<" bytes are part of it, and
  // only "x" is left as text.
  P.AddDate(">x", 2);
  P.EndLoadCloseTags();
  EXPECT_EQ(Texts(P.objBODY), std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace render
