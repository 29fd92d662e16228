// Selection, caret, search and copy of the viewer over the fixed measurer
// (6 pixels a character, lines 13 pixels high).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/clipboard.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "render/view/view_test_support.h"

namespace render {
namespace {

struct Viewer : TTestViewer {
  Viewer() : TTestViewer(400, 60) {}
  // The window point of character C of text line L (its left edge plus Dx).
  std::pair<int, int> At(int L, int C, int Dx) const {
    const auto &R = V.FormatLines().at(static_cast<std::size_t>(L));
    return {R.X + C * 6 + Dx, R.Y - V.TextUpPos() + 3};
  }
  std::pair<int, int> Sel() {
    std::int32_t F = 0, L = 0;
    V.Perform(EM_GETSEL, reinterpret_cast<WPARAM>(&F), reinterpret_cast<LPARAM>(&L));
    return {F, L};
  }
};

TEST(ViewerSelection, DragFromASecondHalfToAFirstHalfSelectsTheCharactersBetween) {
  Viewer T;
  T.Load("<p>abcdefgh</p>");
  auto [X1, Y1] = T.At(0, 1, 4);  // second half of "b"
  auto [X2, Y2] = T.At(0, 5, 1);  // first half of "f"
  T.V.MouseDown(X1, Y1, false);
  T.V.MouseMove(X2, Y2);
  T.V.MouseUp(X2, Y2);
  EXPECT_EQ(T.V.GetSelectTextW(), u"cde");
  // And backwards the same characters.
  T.V.MouseDown(X2, Y2, false);
  T.V.MouseMove(X1, Y1);
  T.V.MouseUp(X1, Y1);
  EXPECT_EQ(T.V.GetSelectTextW(), u"cde");
}

TEST(ViewerSelection, APointOnAnElementsPaddingLiesBeforeTheCharacterAfterIt) {
  Viewer T;
  // "ab " from 10 to 28, the span's border and padding to 41, "cd" to 53, its padding and border to 66, " ef".
  T.Load("<p>ab <span style=\"padding:0 12px;border:1px solid #000000\">cd</span> ef</p>");
  const int Y = T.V.FormatLines().at(0).Y - T.V.TextUpPos() + 3;
  const struct {
    int From, To;
    const char16_t *Want;
  } Cases[] = {
      {33, 76, u"cd e"},  // from the left padding to the second half of "e"
      {10, 60, u"ab cd"},  // to the right padding
      {60, 33, u"cd"},     // from one padding back to the other
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.From);
    T.V.MouseDown(C.From, Y, false);
    T.V.MouseMove(C.To, Y);
    T.V.MouseUp(C.To, Y);
    EXPECT_EQ(T.V.GetSelectTextW(), C.Want);
  }
  // The caret steps over the padding as over nothing.
  T.V.LocateChar(0);
  T.V.Movecaret(tmcWords, 1, false);
  EXPECT_EQ(T.V.CaretChar(), 3);
  T.V.Movecaret(tmcWords, 1, false);
  EXPECT_EQ(T.V.CaretChar(), 6);
  EXPECT_EQ(T.V.GetAllTextW(), u"ab cd ef\r\n");
}

TEST(ViewerSelection, DoubleClickSelectsAWordAndAThirdClickTheLine) {
  Viewer T;
  T.Load("<p>say (word) now</p>");
  auto [X, Y] = T.At(0, 6, 2);
  T.V.MouseDown(X, Y, false);
  T.V.MouseUp(X, Y);
  T.V.DoubleClick(X, Y, false);
  EXPECT_EQ(T.V.GetSelectTextW(), u"word");
  T.W.Now += 300;
  T.V.MouseDown(X, Y, false);
  EXPECT_EQ(T.V.GetSelectTextW(), u"say (word) now");
  // Past 400 ms a press starts a new character selection.
  T.V.MouseUp(X, Y);
  T.V.DoubleClick(X, Y, false);
  T.W.Now += 401;
  T.V.MouseDown(X, Y, false);
  EXPECT_EQ(T.V.GetSelectTextW(), u"");
}

TEST(ViewerSelection, EditControlMessages) {
  Viewer T;
  T.Load("<p>0123456789</p><p>abc</p>");
  T.V.Perform(EM_SETSEL, 0, -1);
  EXPECT_EQ(T.V.GetSelectTextW(), u"0123456789\r\nabc\r\n");  // the body's closing line ends it
  T.V.Perform(EM_SETSEL, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(T.Sel(), std::make_pair(-1, -1));
  EXPECT_EQ(T.V.SelLength(), 0);
  T.V.Perform(EM_SETSEL, 7, 3);
  EXPECT_EQ(T.Sel(), std::make_pair(3, 7));
  EXPECT_EQ(T.V.GetSelectTextW(), u"34567");
  const int Second = T.V.FormatLines().at(1).FirstChar;
  EXPECT_EQ(T.V.Perform(EM_LINEINDEX, 1, 0), Second);
  EXPECT_EQ(T.V.Perform(EM_LINEINDEX, 99, 0), -1);
  EXPECT_EQ(T.V.Perform(EM_LINELENGTH, 0, 0), 11);  // ten digits and the line end
  EXPECT_EQ(T.V.Perform(EM_LINEFROMCHAR, static_cast<WPARAM>(Second + 1), 0), 1);
  EXPECT_EQ(T.V.Perform(WM_GETTEXTLENGTH, 0, 0), T.V.CharCount());
  auto [X, Y] = T.At(1, 2, 1);
  EXPECT_EQ(T.V.Perform(EM_CHARFROMPOS, 0, (Y << 16) | X), Second + 2);
  // The text holds neither non-breaking spaces nor line-end markers.
  T.Load("<p>a&nbsp;b<br>c</p>");
  const std::u16string All = T.V.GetAllTextW();
  EXPECT_EQ(All.find(u'\u00A0'), std::u16string::npos);
  EXPECT_EQ(All.find(u'\u0001'), std::u16string::npos);
  EXPECT_EQ(All.substr(0, 3), u"a b");
}

TEST(ViewerSelection, MarkersAndPrefixesReachLinesThroughDeepNestingOuterFirst) {
  auto Nest = [](const std::string &Open, const std::string &Close, int N, const std::string &Inner) {
    std::string S;
    for (int i = 0; i < N; ++i) S += Open;
    S += Inner;
    for (int i = 0; i < N; ++i) S += Close;
    return S;
  };
  std::string Capped = "\n";
  for (std::size_t i = 0; i < TFormatBox::kMaxMarkerLevels; ++i) Capped += "> ";
  // A quote holds no blocks: a table cell carries the content inside it.
  const std::string Quote = "<quotes prefix=\"&gt; \">top<table><tr><td>", Unquote = "</table></quotes>";
  // Want: a line of the text with what stands before it.
  const struct {
    const char *Name;
    std::string Html, Want;
  } Cases[] = {
      {"an item's line deep inside it", "<ol><li>" + Nest("<div>", "</div>", 3000, "deep") + "</ol><p>after</p>",
       "1.\tdeep\r\nafter"},
      {"items inside an item", "<ol><li>a<ol><li>b<li>c</ol></ol>", "1.\ta\r\n1.1.\tb\r\n1.2.\tc"},
      {"an item inside a quote", Quote + "<ol><li>q</ol>" + Unquote, "\n> 1.\tq"},
      {"a quote inside an item, each of its lines", "<ol><li>a<quotes prefix=\"| \">x<br>y</quotes></ol>",
       "1.\ta\r\n1.| x\r\n1.| y"},
      // Only the nearest quotes give their prefixes.
      {"quotes nested past the bound", Nest(Quote, Unquote, 100, "deep"), Capped + "deep"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    TTestViewer T(400, 60);
    T.Load(C.Html);
    const std::u16string All = T.V.GetAllTextW();
    EXPECT_NE(All.find(Utf8ToUtf16(C.Want)), std::u16string::npos) << Utf16ToUtf8(All).substr(0, 2000);
  }
}

TEST(ViewerSelection, ExtractedTextCarriesMarkersQuotePrefixesAndAlternativeTexts) {
  Viewer T;
  T.Load("<ol><li>one<li>two</ol><p>see <img src=x.png alt=pic> here</p>");
  T.V.Perform(EM_SETSEL, 0, -1);
  const std::u16string Sel = T.V.GetSelectTextW();
  EXPECT_EQ(Sel.substr(0, 7), u"1.\tone\r") << Utf16ToUtf8(Sel);
  EXPECT_NE(Sel.find(u"\r\n2.\ttwo\r\n"), std::u16string::npos) << Utf16ToUtf8(Sel);
  EXPECT_NE(Sel.find(u"see [pic]"), std::u16string::npos) << Utf16ToUtf8(Sel);
  // Without alternative texts an image is a blank.
  EXPECT_NE(T.V.GetAllTextW().find(u"see  here"), std::u16string::npos) << Utf16ToUtf8(T.V.GetAllTextW());
  // A line two quotes deep gives both prefixes, outer first.
  T.Load("<quotes prefix=\"&gt; \">top<table><tr><td><quotes prefix=\"| \">deep</quotes></table></quotes><p>x</p>");
  T.V.Perform(EM_SETSEL, 0, -1);
  const std::u16string Q = T.V.GetSelectTextW();
  EXPECT_EQ(Q.substr(0, 5), u"> top") << Utf16ToUtf8(Q);
  EXPECT_NE(Q.find(u"\r\n> | deep\r\n"), std::u16string::npos) << Utf16ToUtf8(Q);
}

// Hidden content is neither copied, quoted nor found: display:none however it
// is written (a rule, the style attribute, "!important") and visibility:hidden,
// which keeps its place on the line.
TEST(ViewerSelection, HiddenTextStaysOutOfTheTextAndTheSearch) {
  Viewer T;
  T.Load("<style>.pre{display:none!important;font-size:1px} .ghost{visibility:hidden}</style>"
         "<div style=\"display:none !important;max-height:0;overflow:hidden;mso-hide:all\">preheader one</div>"
         "<span class=\"pre\">preheader two</span>"
         "<div style=\"DISPLAY: NONE ! IMPORTANT\">preheader three</div>"
         "<p>Shown <span class=\"ghost\">ghost</span>words.</p>"
         "<p style=\"visibility:hidden\">invisible <b>paragraph</b></p><p>end</p>");
  const std::u16string All = T.V.GetAllTextW();
  for (const char16_t *Hidden : {u"preheader", u"ghost", u"invisible", u"paragraph"}) {
    EXPECT_EQ(All.find(Hidden), std::u16string::npos) << Utf16ToUtf8(Hidden) << " in " << Utf16ToUtf8(All);
    EXPECT_FALSE(T.V.FindAndSelect(Hidden, false, true, false)) << Utf16ToUtf8(Hidden);
  }
  EXPECT_EQ(All.substr(0, 13), u"Shown words.\r") << Utf16ToUtf8(All);
  EXPECT_NE(All.find(u"end"), std::u16string::npos);
  // A selection across the hidden word copies the words around it.
  T.V.SetSel(0, -1);
  EXPECT_EQ(T.V.GetSelectTextW().find(u"ghost"), std::u16string::npos);
  // The search positions still map to the shown characters.
  ASSERT_TRUE(T.V.FindAndSelect(u"words", false, true, false));
  EXPECT_EQ(T.V.GetAllTextLinear().substr(static_cast<std::size_t>(T.V.fmSelectBeg[0]), 5), u"words");
}

TEST(ViewerSelection, PlainSearch) {
  Viewer T;
  T.Load("<p>xxa</p><p>bxx concat cat</p>");
  ASSERT_GE(T.V.TextLines(), 2);
  EXPECT_TRUE(T.V.FindAndSelect(u"AB", true, true, false));
  ASSERT_EQ(T.V.fmSelectBeg.size(), 1u);
  EXPECT_EQ(T.V.GetAllTextLinear().substr(static_cast<std::size_t>(T.V.fmSelectBeg[0]), 1), u"a");
  EXPECT_FALSE(T.V.FindAndSelect(u"AB", false, true, false));  // exact case

  EXPECT_TRUE(T.V.FindAndSelect(u"cat", false, true, true));
  ASSERT_EQ(T.V.fmSelectBeg.size(), 1u);  // not the one inside "concat"
  EXPECT_TRUE(T.V.FindAndSelect(u"cat", false, true, false));
  ASSERT_EQ(T.V.fmSelectBeg.size(), 2u);
  EXPECT_TRUE(T.V.FindNextSel(true, false, true));  // the last hit
  EXPECT_EQ(T.V.SelStart(), T.V.fmSelectBeg[1]);
  EXPECT_TRUE(T.V.FindNextSel(true, false, false));  // wraps to the first
  EXPECT_EQ(T.V.SelStart(), T.V.fmSelectBeg[0]);
  EXPECT_EQ(T.V.GetSelectTextW(), u"cat");
  T.V.ClearFind();
  EXPECT_FALSE(T.V.FindNextSel(true, false, false));
  EXPECT_TRUE(T.V.FindAndSelect(u"", false, true, false));
}

// A search that ignores case folds letters beyond ASCII the same whatever
// the process's locale, and a hit keeps its place in the text.
TEST(ViewerSelection, ACaseBlindSearchFoldsEveryLetterWithoutTheLocale) {
  Viewer T;
  T.Load("<p>un &#233;t&#233; stra&#223;e &#1096;&#1082;&#1086;&#1083;&#1072;</p>");
  const struct {
    std::u16string What;
    std::u16string Hit;
  } cases[] = {
      {u"\u00c9T\u00c9", u"\u00e9t\u00e9"},
      {u"STRA\u00dfE", u"stra\u00dfe"},
      {u"\u0428\u041a\u041e\u041b\u0410", u"\u0448\u043a\u043e\u043b\u0430"},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(T.V.FindAndSelect(c.What, true, true, false)) << Utf16ToUtf8(c.What);
    ASSERT_EQ(T.V.fmSelectBeg.size(), 1u);
    EXPECT_EQ(T.V.GetAllTextLinear().substr(static_cast<std::size_t>(T.V.fmSelectBeg[0]), c.Hit.size()), c.Hit);
  }
  EXPECT_EQ(UpperCaseOneToOneW(u"a\u00df\U00010428"), u"A\u00df\U00010400");
}

TEST(ViewerSelection, RegexHitsCarryGlobalPositions) {
  Viewer T;
  T.Load("<p>first line</p><p>x12 y345</p>");
  EXPECT_TRUE(T.V.FindAndSelectRegExp(u"[0-9]+", false, true));
  ASSERT_EQ(T.V.fmSelectBeg.size(), 2u);
  const int Second = T.V.FormatLines().at(1).FirstChar;
  EXPECT_EQ(T.V.fmSelectBeg[0], Second + 1);
  EXPECT_EQ(T.V.fmSelectLen[0], 2);
  EXPECT_EQ(T.V.fmSelectBeg[1], Second + 5);
  EXPECT_EQ(T.V.fmSelectLen[1], 3);
}

TEST(ViewerSelection, HtmlClipboardHeaderAndCopy) {
  const std::string H = HtmlClipboardHeader(10);
  EXPECT_EQ(H.size(), 105u);
  EXPECT_NE(H.find("StartHTML:0000000105\r\n"), std::string::npos);
  EXPECT_NE(H.find("EndHTML:0000000115\r\n"), std::string::npos);
  EXPECT_NE(H.find("StartFragment:0000000105\r\nEndFragment:0000000115\r\n"), std::string::npos);

  Viewer T;
  T.Load("<p>copy <b>this</b> text</p>");
  Clipboard().SetFormats({});
  T.V.CopyToClipboard();  // nothing selected: nothing copied
  std::string Got;
  EXPECT_FALSE(Clipboard().GetFormat(kClipboardText, Got));
  T.V.Perform(EM_SETSEL, 5, 8);
  T.V.CopyToClipboard();
  ASSERT_TRUE(Clipboard().GetFormat(kClipboardText, Got));
  EXPECT_EQ(Got, "this");
  std::string Html;
  ASSERT_TRUE(Clipboard().GetFormat("text/html", Html));
  EXPECT_EQ(Html.substr(0, 105), HtmlClipboardHeader(Html.size() - 105));
  EXPECT_NE(Html.find("this"), std::string::npos);
  EXPECT_EQ(Html.find("copy"), std::string::npos);
}

TEST(ViewerSelection, CaretMovesByWordsLinesPagesAndDocument) {
  Viewer T;
  std::string Html = "<p>one two three</p><p>four five</p>";
  for (int i = 0; i < 20; ++i) Html += "<p>line " + std::to_string(i) + "</p>";
  T.Load(Html);
  T.V.LocateChar(0);
  T.V.Movecaret(tmcWords, 1, false);
  EXPECT_EQ(T.V.CaretChar(), 4);  // "two"
  T.V.Movecaret(tmcWords, 1, true);
  EXPECT_EQ(T.V.GetSelectTextW(), u"two ");
  T.V.Movecaret(tmcWords, -1, false);
  EXPECT_EQ(T.V.CaretChar(), 4);
  // Down a line keeps the x: "two" starts at 24 pixels, over "r" of "four".
  T.V.Movecaret(tmcLines, 1, false);
  const int Second = T.V.FormatLines().at(1).FirstChar;
  EXPECT_EQ(T.V.CaretChar(), Second + 4);
  T.V.Movecaret(tmcLines, -1, false);
  EXPECT_EQ(T.V.CaretChar(), 4);
  T.V.Movecaret(tmcPages, 1, false);
  const auto &Lines = T.V.FormatLines();
  EXPECT_GE(Lines.at(static_cast<std::size_t>(T.V.LineOfChar(T.V.CaretChar()))).Y, Lines.at(0).Y + T.W.Height);
  T.V.Movecaret(tmcDocum, 1, false);
  EXPECT_EQ(T.V.CaretChar(), T.V.CharCount() - 1);
  EXPECT_EQ(T.V.TextUpPos(), T.V.DocHeight() - T.W.Height);
  T.V.Movecaret(tmcDocum, -1, false);
  EXPECT_EQ(T.V.CaretChar(), 0);
  EXPECT_EQ(T.V.TextUpPos(), 0);
}

TEST(ViewerSelection, AutoScrollWhileDraggingOutsideTheWindow) {
  EXPECT_EQ(AutoScrollStep(0), 0);
  EXPECT_EQ(AutoScrollStep(9), 6);
  EXPECT_EQ(AutoScrollStep(-10), 6);  // round(3.16) = 3
  Viewer T;
  std::string Html;
  for (int i = 0; i < 40; ++i) Html += "<p>row " + std::to_string(i) + "</p>";
  T.Load(Html);
  T.V.MouseDown(5, 5, false);
  T.W.Now += 60;
  T.V.MouseMove(5, T.W.Height + 16);  // 16 below: 2 * 4 pixels
  EXPECT_EQ(T.V.TextUpPos(), 8);
  T.W.Now += 20;  // within 50 ms: no step
  T.V.MouseMove(5, T.W.Height + 16);
  EXPECT_EQ(T.V.TextUpPos(), 8);
  T.W.Now += 50;
  T.V.MouseMove(5, T.W.Height + 16);
  EXPECT_EQ(T.V.TextUpPos(), 16);
  T.V.MouseUp(5, T.W.Height + 16);
  EXPECT_GT(T.V.SelLength(), 0);
}

}  // namespace
}  // namespace render
