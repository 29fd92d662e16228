/*
 * Feeds HTML to a TDTDparsing and checks the tree of format objects that a TCssDriver makes of it.
 * Bytes go into the parser with AddDate, the driver takes over what was parsed with TakeReports,
 * EndLoadCloseTags ends the input and needs one more TakeReports after it, and CloseBody adds the
 * body's last line end. Many tests compare the tree as the short string Dump makes of it, often
 * for several ways of cutting the same input. Built bundles parser, viewer and driver for the
 * default settings. Tests that need other settings create their own driver and set its fields
 * before the first byte is fed.
 */
#include "render/layout/css_driver.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_utils.h"
#include "render/layout/format_box.h"
#include "render/layout/format_input.h"
#include "render/layout/layout_test_support.h"
#include "tests/support/recording_canvas.h"

namespace render {
namespace {

// Notes every placement and what the builder asks of the viewer, and dumps
// the body's objects: B( ... ) a box, "text" a run, | a BR, / a line end,
// [Kind] a form control.
struct RecordingView : TBuilderView {
  void Placed(TFormatObj *) override { ++Placements; }
  void SetTitle(const std::u16string &T) override { Title = T; }
  void FocusControl(TFormatInput *In) override { Focused = In; }
  void ShowTopPos(int Y) override { Shown.push_back(Y); }
  void ReFormatAll() override { ++Reformats; }
  int Placements = 0, Reformats = 0;
  std::u16string Title;
  TFormatInput *Focused = nullptr;
  // A list and not the last value, so that a position sent twice can be told from one sent once.
  std::vector<int> Shown;
};

// Gives null for a kind that is not a control, which Dump takes as nothing to write.
const char *ControlName(TFormatObjType T) {
  switch (T) {
    case fotFormatInpText: return "[Text]";
    case fotFormatInpCheck: return "[Check]";
    case fotFormatRadioLine: return "[Radio]";
    case fotFormatInpButton: return "[Button]";
    case fotFormatInpImg: return "[ImgButton]";
    case fotFormatInpMemo: return "[Memo]";
    case fotFormatInpGrid: return "[Grid]";
    case fotFormatComboBox: return "[Combo]";
    case fotFormatListBox: return "[ListBox]";
    case fotFormatInputForm: return "[Form]";
    default: return nullptr;
  }
}

// Writes one byte for each UTF-16 unit: U+00A0 as an underscore, units below 0x100 as they are,
// the rest as a question mark. A Cyrillic letter therefore dumps as ? and a test that cares which
// letter it is must compare the run's Text itself.
std::string Utf8(const std::u16string &S) {
  std::string Out;
  for (char16_t C : S) Out += C == 0xA0 ? '_' : C < 0x100 ? static_cast<char>(C) : '?';
  return Out;
}

// Walks the objects in order and calls itself for boxes. The box test comes first, so a table,
// list or quote is written as B( ... ) whatever its FormatType, and the kind has to be checked
// separately.
std::string Dump(const TFormatBox &Box) {
  std::string Out;
  for (const auto &O : Box.Objs) {
    // The blank is added before the kind is known, so an object with no mark of its own still
    // leaves its separator in the string.
    if (!Out.empty()) Out += ' ';
    if (O->IsBox())
      Out += "B(" + Dump(static_cast<const TFormatBox &>(*O)) + ")";
    else if (O->FormatType() == fotFormatText)
      Out += "\"" + Utf8(static_cast<const TFormatText &>(*O).Text()) + "\"";
    else if (O->FormatType() == fotFormatBR)
      Out += "|";
    else if (O->FormatType() == fotFormatVBR)
      Out += "/";
    else if (const char *Name = ControlName(O->FormatType()))
      Out += Name;
  }
  return Out;
}

struct Built {
  // Feeds Html in chunks of Chunk bytes (0: whole), the builder taking the reports after each.
  explicit Built(std::string_view Html, std::size_t Chunk = 0) {
    // A chunk longer than the input makes the loop below add no cut. Without this a step of 0
    // would never end.
    if (Chunk == 0) Chunk = Html.size() + 1;
    std::vector<std::size_t> Cuts;
    // Ten bytes in chunks of 4 give the cuts 4 and 8, so the pieces are 4, 4 and 2 bytes long.
    for (std::size_t i = Chunk; i < Html.size(); i += Chunk) Cuts.push_back(i);
    Feed(Html, Cuts);
  }
  // Feeds Html cut at Cuts (ascending offsets).
  Built(std::string_view Html, const std::vector<std::size_t> &Cuts) { Feed(Html, Cuts); }
  void Feed(std::string_view Html, const std::vector<std::size_t> &Cuts) { FeedHtml(P, D, Html, Cuts); }
  std::string Body() const { return D.Body() ? Dump(*D.Body()) : "<no body>"; }
  // Collects the text runs depth first, which is document order. Called without a box it starts at
  // the body, which must exist. The pointers belong to the driver's tree and are good only as long
  // as those objects live.
  std::vector<const TFormatText *> Runs(const TFormatBox *Box = nullptr) const {
    std::vector<const TFormatText *> Out;
    if (!Box) Box = D.Body();
    for (const auto &O : Box->Objs) {
      if (O->FormatType() == fotFormatText) Out.push_back(static_cast<const TFormatText *>(O.get()));
      if (O->IsBox())
        for (auto *R : Runs(static_cast<const TFormatBox *>(O.get()))) Out.push_back(R);
    }
    return Out;
  }
  // The order of these three matters: the driver is given pointers to the parser and the viewer,
  // so it is made after them and destroyed before them.
  TDTDparsing P;
  RecordingView V;
  TCssDriver D{&P, &V};
};

TEST(CssDriver, BuildsBoxesRunsAndLineEndsInEveryChunking) {
  const struct {
    const char *Html;
    const char *Want;
  } Cases[] = {
      {"<p>Hello <b>world</b></p>", "B(\"Hello \" \"world\" /) /"},
      {"<p>a</p> <p>b</p>", "B(\"a\" /) B(\"b\" /) /"},
      {"<p>x <b> </b></p>", "B(\"x \" /) /"},  // a lone blank as the last child makes no run
      {"<p>one<br>two</p>", "B(\"one\" | \"two\" /) /"},
      {"<pre>\n a\tb\nc</pre>", "B(\"_a_b\rc\") /"},  // the break after PRE's tag goes
      {"<div style=\"white-space:nowrap\">a b</div>", "B(\"a_b\" /) /"},
      {"<p>a <b> b</b></p>", "B(\"a \" \"b\" /) /"},  // a run collapses with the box's last space
      {"<p><b>x</b> <i>y</i></p>", "B(\"x\" \" \" \"y\" /) /"},
      {"text   with \n  blanks", "\"text with blanks\" /"},
  };
  for (const auto &C : Cases) {
    // The tree may not depend on how the input arrives. Chunks of 1 split every tag, attribute and
    // run of blanks, and 0 gives the whole text at once for comparison.
    for (std::size_t Chunk : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(std::string(C.Html) + " in chunks of " + std::to_string(Chunk));
      Built B(C.Html, Chunk);
      EXPECT_EQ(B.Body(), C.Want);
      EXPECT_GT(B.V.Placements, 0);
    }
  }
}

TEST(CssDriver, LoneBlanksBetweenInlineElementsSurviveACutAtEveryOffset) {
  for (std::string_view Html : {"<p><b>x</b> <i>y</i> </p>", "<p><font>a</font> <a href=u>b</a> <br> c </p>",
                                "<div>1 <span> </span> 2</div>\n<p> </p>"}) {
    // The uncut build is the reference, so this test pins no exact tree and only asks that a cut
    // changes nothing. The blanks between elements are the delicate part, since whether one makes
    // a run depends on what follows it, which may not have arrived yet.
    const std::string Whole = Built(Html).Body();
    for (std::size_t Cut = 1; Cut < Html.size(); ++Cut) {
      SCOPED_TRACE(std::string(Html) + " cut at " + std::to_string(Cut));
      // The vector is spelled out because a bare {Cut} would choose the constructor that takes a
      // chunk size.
      EXPECT_EQ(Built(Html, std::vector<std::size_t>{Cut}).Body(), Whole);
    }
  }
}

TEST(CssDriver, ATableIsLaidOutWhenItClosesOrWhenTheDocumentEnds) {
  for (std::size_t Chunk : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
    SCOPED_TRACE(Chunk);
    TDTDparsing P;
    RecordingView V;
    TCssDriver D(&P, &V);
    // The inner row and cell have no end tags and are closed by the inner table's end. The blank
    // after the bold text is the last child of its cell and makes no run.
    const std::string Html = "<p>a</p><table><tr><td>x <b>y</b> </td><td><table><tr><td>z</table></table><p>b</p>";
    const std::size_t Table = Html.find("<table>"), End = Html.find("<p>b");
    for (std::size_t i = 0; i < Html.size(); i += Chunk ? Chunk : Html.size()) {
      const std::string Part = Html.substr(i, Chunk ? Chunk : Html.size());
      P.AddDate(Part.data(), static_cast<int>(Part.size()));
      D.TakeReports();
      // Nothing of the table's content shows before the table closes.
      if (i + Part.size() > Table && i + Part.size() < End) {
        // Reached only while the input so far ends between the two offsets, so the pass that feeds
        // everything at once skips it. The paragraph ahead of the table has given the driver a
        // body by then. The text searched for is how the first cell's run would begin in the dump.
        EXPECT_EQ(Dump(*D.Body()).find("\"x"), std::string::npos);
      }
    }
    // Closing the open tags gives the driver more to take over, so TakeReports follows it, and
    // CloseBody comes last to put the line end after everything else.
    P.EndLoadCloseTags();
    D.TakeReports();
    D.CloseBody();
    // Each cell is a box of its table, a nested table one of its cell.
    EXPECT_EQ(Dump(*D.Body()), "B(\"a\" /) B(B(\"x \" \"y\" /) B(B(B(\"z\" /)))) B(\"b\" /) /");
  }
  // With no end tag for the table, the end of the input closes it and its content still shows.
  Built Open("<table><tr><td>never closed");
  EXPECT_EQ(Open.Body(), "B(B(\"never closed\" /)) /");
}

TEST(CssDriver, InEditModeBlocksGiveALineBreakOnlyAfterText) {
  TDTDparsing P;
  TCssDriver D(&P, nullptr);
  // In this mode DIV and P make no boxes, and their runs stand directly in the body. The BR after
  // "two" already ends that line, so the closing P and the opening DIV and P add no second break,
  // and nothing follows "three" because no text comes after it.
  D.EditMode = true;
  const std::string Html = "<div><p>one</p><p>two<br></p><div><p>three</p></div></div>";
  P.AddDate(Html.data(), static_cast<int>(Html.size()));
  P.EndLoadCloseTags();
  D.TakeReports();
  EXPECT_EQ(Dump(*D.Body()), "\"one\" | \"two\" | \"three\"");
}

TEST(CssDriver, ARunIsConvertedWithTheCharsetOfItsLanguage) {
  TDTDparsing P;
  TCssDriver D(&P, nullptr);
  D.Charsets.Document = csidWin1252;
  // The byte 0xE0 is U+00E0 in Windows-1252 and U+0430 in Windows-1251. The same byte therefore
  // tells which charset a run was converted with: the first paragraph uses the document's, the
  // second the one that goes with lang=ru.
  const std::string Html = "<p>\xe0</p><p lang=ru>\xe0 <b>\xe0</b></p>";
  P.AddDate(Html.data(), static_cast<int>(Html.size()));
  P.EndLoadCloseTags();
  D.TakeReports();
  EXPECT_EQ(Dump(*D.Body()), "B(\"\xe0\" /) B(\"? \" \"?\" /)");
  const auto &Ru = static_cast<const TFormatBox &>(*D.Body()->Objs[1]);
  // Dump shows only a question mark here, so the letter itself is compared. The run stands in a B
  // element with no language of its own.
  EXPECT_EQ(static_cast<const TFormatText &>(*Ru.Objs[1]).Text(), u"\u0430");  // inherited from its box
  EXPECT_EQ(static_cast<const TFormatText &>(*Ru.Objs[0]).Charset, csidWin1251);
}


// The text of every run of Box and its boxes, in order.
std::u16string RunText(const TFormatBox &Box) {
  std::u16string Out;
  for (const auto &O : Box.Objs)
    if (O->FormatType() == fotFormatText) Out += static_cast<const TFormatText &>(*O).Text();
    else if (O->IsBox()) Out += RunText(static_cast<const TFormatBox &>(*O));
  return Out;
}

// Kept blanks are U+00A0 in every charset: in a UTF-8 document a raw 0xA0
// byte would read back as a replacement character.
TEST(CssDriver, KeptBlanksAreNoBreakSpacesInEveryCharset) {
  const struct {
    TCharSetsCode Charset;
    const char *Html;
    std::u16string Want;
  } Cases[] = {
      {csidUTF8, "<pre>  a\tb</pre>", u"\u00a0\u00a0a\u00a0b"},
      {csidUTF8, "<pre> \xc3\xa9 &amp; x</pre>", u"\u00a0\u00e9\u00a0&\u00a0x"},
      {csidUTF8, "<div style=\"white-space:nowrap\">a  \xc3\xa9</div>", u"a\u00a0\u00a0\u00e9"},
      {csidWin1252, "<pre> \xe9 b</pre>", u"\u00a0\u00e9\u00a0b"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Html);
    // Chunks of 1 also cut between the two bytes of a UTF-8 letter, which must still come out as
    // one character.
    for (std::size_t Chunk : {std::size_t{0}, std::size_t{1}}) {
      const std::string_view Html(C.Html);
      std::vector<std::size_t> Cuts;
      // The check of Chunk in the condition keeps a step of 0 from looping forever. No cuts means
      // the input goes in as one piece.
      for (std::size_t i = Chunk; Chunk && i < Html.size(); i += Chunk) Cuts.push_back(i);
      TDTDparsing P;
      TCssDriver D(&P, nullptr);
      D.Charsets.Document = C.Charset;
      FeedHtml(P, D, Html, Cuts);
      EXPECT_EQ(RunText(*D.Body()), C.Want);
    }
  }
}

// Attribute values are bytes in the document's charset, as its text is: a
// link's target and title and a picture's ALT text read in that charset.
TEST(CssDriver, AttributeValuesReadInTheDocumentsCharset) {
  const struct {
    TCharSetsCode Charset;
    const char *Html;
    std::u16string Word;
  } Cases[] = {
      {csidUTF8, "<a href=\"http://x/\xc3\xbc\" title=\"\xc3\xa9t\xc3\xa9\">l</a><img alt=\"\xc3\xbc\">", u"\u00fc"},
      {csidWin1252, "<a href=\"http://x/\xfc\" title=\"\xe9t\xe9\">l</a><img alt=\"\xfc\">", u"\u00fc"},
  };
  // Both cases spell the same words, once as two-byte UTF-8 sequences and once as single
  // Windows-1252 bytes, so the expected strings are equal and only the document's charset differs.
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Html);
    TDTDparsing P;
    TCssDriver D(&P, nullptr);
    D.Charsets.Document = C.Charset;
    FeedHtml(P, D, C.Html, {});
    ASSERT_TRUE(D.Body());
    std::u16string Url, Anchor, Title;
    // Index 0 is read next, so the test stops here if the link made no entry.
    ASSERT_EQ(D.Urls().Count(), 1);
    D.Urls().GetUrlStr(0, Url, Anchor, Title);
    EXPECT_EQ(Url, u"http://x/" + C.Word);
    EXPECT_EQ(Title, u"\u00e9t\u00e9");
    const TFormatIMG *Img = nullptr;
    // The lambda calls itself for nested boxes, which it can do only through a variable with a
    // named type, hence std::function instead of auto. With several images the last one found
    // would win.
    std::function<void(const TFormatBox &)> Find = [&](const TFormatBox &B) {
      for (const auto &O : B.Objs) {
        if (O->FormatType() == fotFormatIMG) Img = static_cast<const TFormatIMG *>(O.get());
        if (O->IsBox()) Find(static_cast<const TFormatBox &>(*O));
      }
    };
    Find(*D.Body());
    ASSERT_NE(Img, nullptr);
    EXPECT_EQ(Img->Alt, C.Word);
  }
}

TEST(CssDriver, RunsTakeTheColourOfTheirElementOrTheirBox) {
  // The SPAN sets no colour and takes green from its DIV, while the paragraph's run uses the
  // colour given on the P.
  Built B("<div style=\"color:green\"><span>g</span></div><p style=\"color:#ff0000\">r</p>");
  const auto Runs = B.Runs();
  ASSERT_EQ(Runs.size(), 2u);
  EXPECT_EQ(Runs[0]->TextStyle->color, ParseCssColor("green"));
  EXPECT_EQ(Runs[1]->TextStyle->color, ParseCssColor("#ff0000"));
  // This compares pointers: adding a style equal to one already held gives back the held one, so
  // runs that look alike share a single style object.
  EXPECT_EQ(Runs[0]->TextStyle, B.D.Styles().AddStyle(Runs[0]->TextStyle));  // interned

  Built Link("<a href=u style=\"link:#00ff00\">l</a>");
  ASSERT_EQ(Link.Runs().size(), 1u);
  EXPECT_EQ(Link.Runs()[0]->TextStyle->color, ParseCssColor("#00ff00"));
}

TEST(CssDriver, LinksShareOneUrlIdAndAnAnchorGoesToTheNextObjectOnly) {
  Built B("<a name=x></a>one <a href=\"u\" title=t>two</a> <a href=\"U\" title=t>three</a> <a href=42>four</a>");
  const auto Runs = B.Runs();
  ASSERT_EQ(Runs.size(), 6u);  // one, two, blank, three, blank, four
  EXPECT_EQ(Runs[0]->Anchor, u"x");  // the anchor's entry: no URL, no title
  EXPECT_EQ(Runs[0]->UrlId, 0);
  EXPECT_EQ(Runs[1]->Anchor, u"");
  EXPECT_EQ(Runs[1]->UrlId, 1);
  EXPECT_EQ(Runs[2]->UrlId, -1);  // the blank between the links
  EXPECT_EQ(Runs[3]->UrlId, Runs[1]->UrlId);
  EXPECT_EQ(Runs[5]->UrlId, -1);  // a numeric URL
  // Entry 0 belongs to the anchor and entry 1 is shared by "u" and "U", which match regardless of
  // case when the titles agree. The numeric link adds no entry.
  EXPECT_EQ(B.D.Urls().Count(), 2);
}

TEST(CssDriver, AGrowingTextNodeGrowsItsRunInPlace) {
  std::string Html = "<p>";
  for (int i = 0; i < 200; ++i) Html += "word ";
  // Pieces of 7 bytes against words of 5 characters make nearly every piece end inside a word, so
  // the text node grows over more than a hundred steps.
  Built B(Html, 7);
  const auto Runs = B.Runs();
  ASSERT_FALSE(Runs.empty());
  std::u16string All;
  for (auto *R : Runs) All += R->Text();
  std::u16string Want;
  for (int i = 0; i < 200; ++i) Want += u"word ";
  EXPECT_EQ(All, Want);
  // The text comes to 1000 characters, and the shared buffer may hold 16 more. Storing the whole
  // run afresh at each growth would use tens of thousands, so this bound is what shows that the
  // run is extended where it stands.
  EXPECT_LE(B.D.Text().Used(), static_cast<int>(Want.size()) + 16);
}

TEST(CssDriver, AFloatingDivBecomesATableAtTwelvePixelsAndAStrayItemGetsAList) {
  Built B("<div style=\"float:left\">f</div><li>item</li>");
  // Its content stands in the one cell the table is given.
  EXPECT_EQ(B.Body(), "B(B(\"f\" /)) B(B(\"item\" /)) /");
  const auto &Float = *B.D.Body()->Objs[0];
  EXPECT_EQ(Float.FormatType(), fotFormatTable);
  TCssTag *Css = Float.CssTag;
  EXPECT_EQ(Css->tagtype, htidTable);
  // The values the driver sets on its own carry the weight of a style attribute, as if they had
  // been written in the element's style. A negative index means the parameter is missing, so the
  // test stops before asking for its weight.
  for (TCssParam P : {pavalign, paMARGINT, paMARGINL, paFONTSIZE}) {
    const int D = Css->SeekParametr(P);
    ASSERT_GE(D, 0) << P;
    EXPECT_EQ(Css->GetParamWeight(D), kStyleAttrWeight);
  }
  EXPECT_EQ(Css->GetStrParamFromCSS(paFONTSIZE), "12");
  const auto &List = *B.D.Body()->Objs[1];
  EXPECT_EQ(List.FormatType(), fotFormatList);
  EXPECT_EQ(List.CssTag->tagtype, htidUL);
  EXPECT_EQ(static_cast<const TFormatBox &>(List).Objs[0]->FormatType(), fotFormatListLine);
}

TEST(CssDriver, ABoxInlineGivenInPixelsIsAnInlineBoxOfThatSize) {
  Built Px("<boxinline width=120 height=40000>in</boxinline>");
  ASSERT_EQ(Px.D.Body()->Objs.size(), 2u);
  // An inline box wraps the real box: size and content are in fBox, whose Owner points back to the
  // wrapper. The cast is made before the kind is known, and the check on the next line must pass
  // before a member of it is read.
  const auto &Inl = static_cast<const TFormatInlineBox &>(*Px.D.Body()->Objs[0]);
  ASSERT_EQ(Inl.FormatType(), fotFormatInlBox);
  EXPECT_EQ(Inl.fBox->BoxWidth.value, 120);
  EXPECT_EQ(Inl.fBox->BoxHeight.value, 32767);  // capped
  EXPECT_EQ(Dump(*Inl.fBox), "\"in\" /");
  EXPECT_EQ(Inl.fBox->Owner, &Inl);
  // A width in percent gives an ordinary box in the body, with its own line end, and no wrapper.
  Built Pc("<boxinline width=50%>in</boxinline>");
  EXPECT_EQ(Pc.Body(), "B(\"in\" /) /");
}

TEST(CssDriver, HiddenInputsMakeNothingAndAMapClosedAfterItsImageIsFound) {
  // The map's name matches with or without the leading # and in either case. The maps stand after
  // the image in the document, so they are not known yet when the image is parsed.
  for (const char *Use : {"#m", "M", "m"}) {
    SCOPED_TRACE(Use);
    Built B(std::string("<input type=hidden name=h><img src=\" a&#160;b \" alt=pic usemap=\"") + Use +
            "\"><map name=other><area coords=0,0,9,9 href=no></map>"
            "<map name=m><area coords=10,10,50,50 href=rect alt=r><area coords=0,60,50,60,50,90,0,90 href=box>"
            "<area coords=100,100,20 href=circle></map>");
    ASSERT_EQ(B.D.Body()->Objs.size(), 2u);  // the image and the body's line end
    const auto &Img = static_cast<const TFormatIMG &>(*B.D.Body()->Objs[0]);
    EXPECT_EQ(Img.Src, u"a b");
    EXPECT_EQ(Img.Alt, u"pic");
    std::u16string Alt;
    // The point 30,30 lies within 10 to 50 on both axes, so the first area of map m answers and
    // its ALT text comes back through the last argument.
    EXPECT_EQ(B.D.GetHrefByPos(Img, 30, 30, Alt), u"rect");
    EXPECT_EQ(Alt, u"r");
    // The point 5,5 lies inside the area of the map called other, so an empty answer shows that
    // only the image's own map is searched.
    EXPECT_EQ(B.D.GetHrefByPos(Img, 5, 5, Alt), u"");
    EXPECT_EQ(B.D.GetHrefByPos(Img, 25, 75, Alt), u"box");
    EXPECT_EQ(B.D.GetHrefByPos(Img, 100, 100, Alt), u"");  // a circle's one point hits nothing
  }
}

TEST(ImgArea, CoordsGiveRectanglesClampedPointsAndBoundedPolygons) {
  TImgArea Rect(u"", u"", "10,10,50,50");
  EXPECT_TRUE(Rect.istbox);
  EXPECT_EQ(std::vector<int>({Rect.x1, Rect.y1, Rect.x2, Rect.y2}), std::vector<int>({10, 10, 50, 50}));
  // Four points that are the corners of an upright rectangle are reduced to a box with two
  // opposite corners.
  TImgArea Four(u"", u"", "0,0,50,0,50,50,0,50");
  EXPECT_TRUE(Four.istbox);
  EXPECT_EQ(std::vector<int>({Four.x1, Four.y1, Four.x2, Four.y2}), std::vector<int>({0, 0, 50, 50}));
  // Three points make no box, so they stay in Points. The first x is cut from 5000 to 4000, while
  // 3 is kept.
  TImgArea Far(u"", u"", "5000,3,0,0,7,9");
  ASSERT_EQ(Far.Points.size(), 3u);
  EXPECT_EQ(Far.Points[0], std::make_pair(4000, 3));
  std::string Many;
  // Thirty pairs are offered, and 21 points are kept.
  for (int i = 0; i < 30; ++i) Many += std::to_string(i) + "," + std::to_string(i * 2) + ",";
  TImgArea Poly(u"", u"", Many);
  EXPECT_FALSE(Poly.istbox);
  EXPECT_EQ(Poly.Points.size(), 21u);
  // Reading stops at the first value that is not a number, so only the pair 1,2 remains and the
  // numbers after the x are lost.
  TImgArea Stop(u"", u"", "1,2,x,4,5,6");
  EXPECT_EQ(Stop.Points.size(), 1u);
  // The triangle's long side runs along x + y = 100. The point 10,10 adds up to 20 and is inside.
  // The point 90,90 adds up to 180 and is outside, though it is within the surrounding square.
  TImgArea Tri(u"", u"", "0,0,100,0,0,100");
  EXPECT_TRUE(Tri.PointInReg(10, 10));
  EXPECT_FALSE(Tri.PointInReg(90, 90));
}

TEST(CssDriver, FormElementsBecomeControlsOfTheirKind) {
  const struct {
    const char *Html;
    const char *Want;
  } Cases[] = {
      {"<input><input type=text><input type=password>", "[Text] [Text] [Text] /"},
      {"<input type=checkbox><input type=radio name=r><input type=hidden name=h>", "[Check] [Radio] /"},
      {"<input type=submit><input type=reset><input type=button><input type=image src=x>",
       "[Button] [Button] [Button] [ImgButton] /"},
      {"<form action=a><textarea name=t>text</textarea><grid colinfo=a,10,A></grid></form>",
       "[Form] [Memo] [Grid] /"},
      {"<select><option>a</select><select multiple><option>b</select>", "[Combo] [ListBox] /"},
      {"<p>x <select><option>a<option>b</select> y</p>", "B(\"x \" [Combo] \"y\" /) /"},
  };
  for (const auto &C : Cases) {
    for (std::size_t Chunk : {std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
      SCOPED_TRACE(std::string(C.Html) + " in chunks of " + std::to_string(Chunk));
      EXPECT_EQ(Built(C.Html, Chunk).Body(), C.Want);
    }
  }
  // Without controls no INPUT, TEXTAREA, FORM or grid makes an object; in
  // edit mode they are made all the same.
  for (bool Edit : {false, true}) {
    TDTDparsing P;
    TCssDriver D(&P, nullptr);
    D.NoControls = true;
    D.EditMode = Edit;
    const std::string Html = "a<input><textarea>t</textarea><input type=checkbox>";
    P.AddDate(Html.data(), static_cast<int>(Html.size()));
    P.EndLoadCloseTags();
    D.TakeReports();
    // The letter inside the TEXTAREA never becomes a run of the body, even when no memo is made
    // for it. There is no line end in either string because CloseBody is not called.
    EXPECT_EQ(Dump(*D.Body()), Edit ? "\"a\" [Text] [Memo] [Check]" : "\"a\"");
  }
}

TEST(CssDriver, ASelectShowsWhenItClosesWithItsOptions) {
  const std::string Html = "<p>a</p><select name=s><option selected label=one>One<option label=two>Two"
                           "<option selected=not>Three</select><p>b</p>";
  for (std::size_t Chunk : {std::size_t{1}, std::size_t{7}, Html.size()}) {
    SCOPED_TRACE(Chunk);
    TDTDparsing P;
    RecordingView V;
    TCssDriver D(&P, &V);
    const std::size_t Close = Html.find("</select>");
    for (std::size_t i = 0; i < Html.size(); i += Chunk) {
      const std::string Part = Html.substr(i, Chunk);
      P.AddDate(Part.data(), static_cast<int>(Part.size()));
      D.TakeReports();
      // Holds while nothing of the end tag has been fed. After the first bytes there may be no
      // body yet, hence the second condition.
      if (i + Part.size() <= Close && D.Body()) {
        EXPECT_EQ(Dump(*D.Body()).find("[Combo]"), std::string::npos);
      }
    }
    P.EndLoadCloseTags();
    D.TakeReports();
    D.CloseBody();
    EXPECT_EQ(Dump(*D.Body()), "B(\"a\" /) [Combo] B(\"b\" /) /");
    const auto &Select = static_cast<const TFormatInputList &>(*D.Body()->Objs[1]);
    EXPECT_EQ(Select.strlistW, std::vector<std::u16string>({u"One", u"Two", u"Three"}));
    // The values come from LABEL, and the third option has none, so its value is empty while its
    // text is still listed. The three lists are read by position, and selectlist holds indexes
    // into them.
    EXPECT_EQ(Select.strvalw, std::vector<std::u16string>({u"one", u"two", u""}));
    EXPECT_EQ(Select.selectlist, std::vector<int>({0}));  // no SELECTED, or SELECTED=NOT: not selected
    EXPECT_TRUE(Select.Formated);
  }
  // Inside a table, with the table; never closed, at the document's end.
  Built InTable("<table><tr><td>x<select><option>o</select>y</table>");
  EXPECT_EQ(InTable.Body(), "B(B(\"x\" [Combo] \"y\" /)) /");
  const auto &Table = static_cast<const TFormatBox &>(*InTable.D.Body()->Objs[0]);
  const auto &Cell = static_cast<const TFormatBox &>(*Table.Objs.at(0));
  EXPECT_EQ(static_cast<const TFormatInputList &>(*Cell.Objs.at(1)).strlistW, std::vector<std::u16string>{u"o"});
  Built Open("a<select><option>o");
  EXPECT_EQ(Open.Body(), "\"a\" [Combo] /");
}

TEST(CssDriver, RadioButtonsOfOneNameFormAGroupLedByTheFirst) {
  // On the heap so that the test can destroy it at a chosen point, with the groups still linked.
  auto B = std::make_unique<Built>(
      "<form><input type=radio name=c value=r><input type=radio name=x value=1><input type=radio name=c value=g "
      "checked><input type=radio value=lone><input type=radio value=lone2><input type=radio name=c value=b></form>");
  std::vector<TFormatRadioLine *> All;
  for (const auto &O : B->D.Body()->Objs)
    if (O->FormatType() == fotFormatRadioLine) All.push_back(static_cast<TFormatRadioLine *>(O.get()));
  // The indexes below rely on six buttons in document order: 0, 2 and 5 are named c, 1 is x, 3 and
  // 4 have no name.
  ASSERT_EQ(All.size(), 6u);
  // c: first, third and last; x alone; unnamed buttons form no group.
  EXPECT_EQ(B->D.Radios(), std::vector<TFormatRadioLine *>({All[0], All[1], All[3], All[4]}));
  // The first button's list includes itself, and the later ones point back to it through MainRL.
  EXPECT_EQ(All[0]->rlines, std::vector<TFormatRadioLine *>({All[0], All[2], All[5]}));
  EXPECT_EQ(All[2]->MainRL, All[0]);
  EXPECT_FALSE(All[2]->ImVariable);
  EXPECT_TRUE(All[0]->ImVariable);
  EXPECT_EQ(All[5]->GetValueW(), u"g");  // the group's checked button
  std::vector<std::u16string> Names, Values, Types;
  B->D.GetValues(Names, Values, &Types);
  // One entry stands for each named group, and the two unnamed buttons are left out. Nothing is
  // checked in x, so its value is empty.
  EXPECT_EQ(Names, std::vector<std::u16string>({u"c", u"x"}));
  EXPECT_EQ(Values, std::vector<std::u16string>({u"g", u""}));
  EXPECT_EQ(Types, std::vector<std::u16string>({u"FormatRadioLine", u"FormatRadioLine"}));
  const auto &Form = static_cast<const TFormatInputForm &>(*B->D.Body()->Objs[0]);
  EXPECT_EQ(Form.inputs.size(), 6u);
  EXPECT_EQ(Form.inputs[0], All[0]);
  // A group's first line going takes it off the radio list and lets the others go.
  All[0]->DeleteString(0, 1);
  // No other button of c moves up to lead the group: only x and the two unnamed ones remain on the
  // list.
  EXPECT_EQ(B->D.Radios(), std::vector<TFormatRadioLine *>({All[1], All[3], All[4]}));
  EXPECT_EQ(All[2]->MainRL, nullptr);
  EXPECT_EQ(Form.inputs.size(), 5u);
  B.reset();  // the first lines go before the later ones without dangling pointers
}

TEST(CssDriver, AMemoIsPlacedAgainWhenItsContentArrives) {
  TDTDparsing P;
  RecordingView V;
  TCssDriver D(&P, &V);
  const std::string Html = "<textarea name=t>some text</textarea>";
  P.AddDate(Html.data(), 16);  // up to the memo's content
  D.TakeReports();
  const int Before = V.Placements;
  P.AddDate(Html.data() + 16, static_cast<int>(Html.size()) - 16);
  P.EndLoadCloseTags();
  D.TakeReports();
  EXPECT_EQ(Dump(*D.Body()), "[Memo]");
  EXPECT_EQ(V.Placements, Before + 1);
}

TEST(CssDriver, FormValuesAreFoundByNameAndAControlTakesTheFocus) {
  Built B("<input name=User value=\"  ann&amp;bob \"><input type=checkbox name=keep checked>"
          "<input type=checkbox name=off><textarea id=Note></textarea><input name=user value=x>");
  std::vector<std::u16string> Names, Values;
  B.D.GetValues(Names, Values, nullptr);
  // A name seen again takes its new value in the old place.
  EXPECT_EQ(Names, std::vector<std::u16string>({u"User", u"keep", u"off", u"Note", u"user"}));
  // Blanks around a value are trimmed and its entities decoded, a checkbox gives 1 or 0, and an ID
  // serves where there is no NAME. "User" and "user" stay two entries here.
  EXPECT_EQ(Values, std::vector<std::u16string>({u"ann&bob", u"1", u"0", u"", u"x"}));
  // Unlike the list of values, the search for a control ignores case, so NOTE finds the memo whose
  // ID is Note.
  TFormatInput *Note = B.D.FindInput(u"NOTE");
  ASSERT_NE(Note, nullptr);
  EXPECT_EQ(Note->FormatType(), fotFormatInpMemo);
  EXPECT_EQ(B.D.FindInput(u"none"), nullptr);
  B.D.SetFocusControl(u"note", -1);
  EXPECT_EQ(B.V.Focused, nullptr);  // -1: the colour only
  B.D.SetFocusControl(u"note", 0xFF);
  EXPECT_EQ(B.V.Focused, Note);
  EXPECT_EQ(Note->FocusColor, 0xFF);
}

TEST(CssDriver, AQuoteShowsOnlyAPrefixOfItsOwnAndIsIndentedByItsWidth) {
  TDTDparsing P;
  TFixedTextMeasurer M;  // 6 pixels a character
  TCssDriver D(&P, nullptr, &M);
  // A quote opened in a quote closes it, as a paragraph does.
  const std::string Html = "<quotes prefix=\"&gt; \">a<quotes prefix=\"&gt;&gt; \">b</quotes><quotes>c</quotes>";
  P.AddDate(Html.data(), static_cast<int>(Html.size()));
  P.EndLoadCloseTags();
  D.TakeReports();
  EXPECT_EQ(Dump(*D.Body()), "B(\"a\" /) B(\"b\" /) B(\"c\" /)");
  const auto &Outer = static_cast<const TFormatQuote &>(*D.Body()->Objs[0]);
  const auto &Inner = static_cast<const TFormatQuote &>(*D.Body()->Objs[1]);
  const auto &Bare = static_cast<const TFormatQuote &>(*D.Body()->Objs[2]);
  ASSERT_EQ(Outer.FormatType(), fotFormatQuote);
  // A quote keeps only an offset and a length. The characters of its prefix are in the driver's
  // text buffer along with the text of the runs.
  auto Prefix = [&D](const TFormatQuote &Q) { return std::u16string(D.Text().Data() + Q.PreWCIndex, Q.PreWCLen); };
  EXPECT_EQ(Prefix(Outer), u"> ");
  EXPECT_EQ(Prefix(Inner), u">> ");
  EXPECT_EQ(Bare.PreWCLen, 0);
  // The prefix is measured after its entity is decoded: "> " is 2 characters of 6 pixels, 12 in
  // all, and ">> " comes to 18. The third quote inherits no prefix and is not indented.
  EXPECT_EQ(Outer.PrefWidth, 12);
  EXPECT_EQ(Outer.BoxStyle->Padding.Left, 12);
  EXPECT_EQ(Inner.BoxStyle->Padding.Left, 18);
  EXPECT_EQ(Bare.BoxStyle->Padding.Left, 0);
}

// A line is as tall as the line height of its text and of its box's own
// font (which no smaller text lowers), the difference from the font's height
// shared out above and below it; a line height under the font's leaves the
// text overflowing its line. The measurer's fonts are 13 pixels high, 10 of
// them above the baseline.
TEST(CssDriver, LinesAreAsTallAsTheirLineHeightsWithTheTextInTheMiddle) {
  // In the second case 40 - 13 leaves 27, half of it is 13, and the baseline moves from 10 to 23.
  // In the third, 20 times 1.5 gives 30, and the small SPAN does not reduce it. With 0 the
  // difference is -13, whose half is rounded towards zero to -6, leaving the baseline at 4.
  const struct {
    const char *Html;
    int Height, Baseline;
  } kCases[] = {
      {"<div>a</div>", 13, 10},
      {"<div style=\"line-height:40px\">a b</div>", 40, 10 + 27 / 2},
      {"<div style=\"font-size:20px;line-height:1.5\"><span style=\"font-size:10px\">a</span></div>", 30, 10 + 17 / 2},
      {"<div style=\"line-height:5px\">a</div>", 5, 10 - 4},
      {"<div style=\"line-height:0\">a</div>", 0, 10 - 6},
  };
  for (const auto &C : kCases) {
    SCOPED_TRACE(C.Html);
    TDTDparsing P;
    TFixedTextMeasurer M;
    TCssDriver D(&P, nullptr, &M);
    FeedHtml(P, D, C.Html);
    const auto &Div = static_cast<const TFormatBox &>(*D.Body()->Objs.at(0));
    ASSERT_EQ(Div.Lines.size(), 1u);
    EXPECT_EQ(Div.Lines[0]->Height, C.Height);
    EXPECT_EQ(Div.Lines[0]->BasLine, C.Baseline);
    EXPECT_EQ(Div.ContentHeight, C.Height);
  }
}

TEST(CssDriver, TheTitleAndAWaitingPositionGoToTheViewer) {
  TDTDparsing P;
  RecordingView V;
  TCssDriver D(&P, &V);
  // Set before any input, as a position waiting for the document to load. The driver sets it back
  // to 0 once it has told the viewer, so the second TakeReports below does not send it again.
  D.DefTopPos = 300;
  const std::string Html = "<html><head><title>Hello there</title></head><body>x";
  P.AddDate(Html.data(), static_cast<int>(Html.size()));
  D.TakeReports();
  P.EndLoadCloseTags();
  D.TakeReports();
  EXPECT_EQ(V.Title, u"Hello there");
  EXPECT_EQ(V.Shown, std::vector<int>{300});  // once
  EXPECT_EQ(D.DefTopPos, 0);
}

TEST(CssDriver, AStrayItemsListTakesItsPlace) {
  Built B("<div>a<li>one</li>b</div>");
  EXPECT_EQ(B.Body(), "B(\"a\" B(B(\"one\" /)) \"b\" /) /");
  TCssTag *Div = B.D.Body()->Objs[0]->CssTag;
  // The list made for the stray item is also a tag in the tree. It takes the item's old position
  // between the two texts and holds the item as its child, so the DIV still has three children.
  ASSERT_EQ(Div->ChildCount(), 3);
  EXPECT_EQ(Div->Child(1)->tagtype, htidUL);
  EXPECT_EQ(Div->Child(1)->Child(0)->tagtype, htidLi);
  EXPECT_EQ(Div->Child(2)->tagtype, htidTEXT);
}

TEST(CssDriver, ClearFreesTheBodyOrKeepsItForTheNextDocumentByLoadMode) {
  for (int FastLoad : {1, 0}) {
    SCOPED_TRACE(FastLoad);
    TDTDparsing P;
    RecordingView V;
    TCssDriver D(&P, &V);
    // The second document has no BODY tag, colour or radio button, so anything left over from the
    // first would show in the checks below. The first pass also clears a driver that has built
    // nothing yet.
    for (const std::string Html : {"<body bgcolor=red><p>one <input type=radio name=r>", "<p>two"}) {
      D.Clear(FastLoad);
      P.Clear();
      P.AddDate(Html.data(), static_cast<int>(Html.size()));
      P.EndLoadCloseTags();
      D.TakeReports();
      D.CloseBody();
    }
    EXPECT_EQ(Dump(*D.Body()), "B(\"two\" /) /");
    EXPECT_TRUE(D.Radios().empty());
    // Even a body kept from the first document must belong to the parser's current BODY, not to
    // the one that P.Clear has dropped.
    EXPECT_EQ(D.Body()->CssTag->DtdTag, P.objBODY);
    EXPECT_EQ(D.Body()->BoxStyle->BkData()->Color, kTransparent);  // the first body's colour is gone
    // Mode 1 never asks the viewer to format everything again. Mode 0 does so once over the two
    // documents.
    EXPECT_EQ(V.Reformats, FastLoad == 1 ? 0 : 1);
  }
}

}  // namespace
}  // namespace render
