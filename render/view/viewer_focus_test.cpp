// What the viewer draws around and beside its lines (quote prefixes, list
// markers, the focus frame, the caret), the focus among links, image
// buttons and controls, the keys with and without a caret, the auto-scroll
// timer of a drag selection and the scroll position kept over a re-layout.
// The fixed measurer: 6 pixels a character, lines 13 pixels high.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "render/layout/form_controls_test_support.h"
#include "render/layout/format_input.h"
#include "render/view/view_test_support.h"
#include "render/view/viewer_css.h"
#include "tests/support/recording_canvas.h"

namespace render {
namespace {

std::string At(int X, int Y) { return std::to_string(X) + "," + std::to_string(Y); }

bool Has(const std::vector<std::string> &Calls, const std::string &Start) {
  for (const auto &C : Calls)
    if (C.compare(0, Start.size(), Start) == 0) return true;
  return false;
}

std::string Joined(const std::vector<std::string> &Calls) {
  std::string S;
  for (const auto &C : Calls) S += C + "\n";
  return S;
}

const TCssViewer::TLineRef *LineStarting(const TCssViewer &V, const std::u16string &Text) {
  for (const auto &R : V.FormatLines())
    if (R.Line->GetTextW(0, -1).rfind(Text, 0) == 0) return &R;
  return nullptr;
}

TEST(ViewerPaint, QuotePrefixesAndListMarkersStandBeforeTheirLines) {
  TTestViewer T(300, 200);
  T.Load("<quotes prefix=\"&gt; \">quoted</quotes><ul><li>one</li></ul><ol start=5><li>five</li></ol>");
  TRecordingCanvas C;
  T.V.PaintDocument(C);
  const std::string All = Joined(C.Calls);
  // The quoted text starts after its prefix, which stands in the quote's padding.
  const auto *Q = LineStarting(T.V, u"quoted");
  ASSERT_NE(Q, nullptr);
  const int TextY = Q->Y + Q->Line->BasLine - 10;  // the fixed font's ascent
  EXPECT_TRUE(Has(C.Calls, "TextRun " + At(Q->X, TextY) + " \"quoted\"")) << All;
  EXPECT_TRUE(Has(C.Calls, "TextRun " + At(Q->X - 12, TextY) + " \"> \"")) << All;
  // A disc is centred on its item's first line, 6 pixels before the indent's end.
  const auto *One = LineStarting(T.V, u"one");
  ASSERT_NE(One, nullptr);
  EXPECT_TRUE(Has(C.Calls, "Ellipse " + At(One->X - 11, One->Y + 4))) << All;
  // A number stands on the first line's baseline.
  const auto *Five = LineStarting(T.V, u"five");
  ASSERT_NE(Five, nullptr);
  EXPECT_TRUE(Has(C.Calls, "TextRun " + At(Five->X - 18, Five->Y) + " \"5.\"")) << All;
}

TEST(ViewerPaint, RunsPaintInTheirColoursOverTheirOwnAndTheirBoxesBackgrounds) {
  TTestViewer T(300, 100);
  T.Load("<div style=\"background-color:#00ff00\"><p><span style=\"color:#ff0000;background-color:#0000ff\">red</span>"
         " plain</p></div>");
  TRecordingCanvas C;
  T.V.PaintDocument(C);
  const auto &L = T.V.FormatLines().front();
  std::size_t Box = C.Calls.size(), Run = Box, Red = Box, Plain = Box;
  for (std::size_t i = 0; i < C.Calls.size(); ++i) {
    const std::string &S = C.Calls[i];
    if (S.rfind("FillRect", 0) == 0 && S.find("#0000FF00") != std::string::npos && Box == C.Calls.size()) Box = i;
    if (S.rfind("FillRect " + At(L.X, L.Y), 0) == 0 && S.find("#00FF0000") != std::string::npos) Run = i;
    if (S.find("\"red\" #000000FF") != std::string::npos) Red = i;
    if (S.find("\"plain\" #00000000") != std::string::npos) Plain = i;
  }
  const std::string All = Joined(C.Calls);
  EXPECT_LT(Box, Run) << All;  // the box's background first, then the run's, then its text
  EXPECT_LT(Run, Red) << All;
  EXPECT_LT(Plain, C.Calls.size()) << All;
}

// A box's border: one solid trapezoid a side, meeting on the diagonals, a
// side without width left out; its background fills only what the border
// leaves, and the text stands inside both.
TEST(ViewerPaint, BoxBordersPaintAroundTheirBackgrounds) {
  TTestViewer T(300, 30);
  T.Load("<div style=\"border:2px solid red;border-left-width:0;background-color:#00ff00\">x</div>"
         "<p>one</p><p>two</p><p>three</p>");
  TRecordingCanvas C;
  T.V.PaintDocument(C);
  const auto &L = T.V.FormatLines().front();
  const int X0 = L.X, Y0 = L.Y - 2;  // no left border: the text starts at the box's left
  const auto Red = C.CallsStartingWith("Polygon");
  ASSERT_EQ(Red.size(), 3u) << Joined(C.Calls);
  int W = 0;
  ASSERT_EQ(std::sscanf(Red[0].c_str(), "Polygon %*d,%*d %d,", &W), 1);
  W -= X0;
  ASSERT_GT(W, 10);
  const int H = 2 + 13 + 2;
  EXPECT_EQ(Red[0], "Polygon " + At(X0, Y0) + " " + At(X0 + W, Y0) + " " + At(X0 + W - 2, Y0 + 2) + " " +
                        At(X0, Y0 + 2) + " #000000FF");
  EXPECT_EQ(Red[1], "Polygon " + At(X0, Y0 + H) + " " + At(X0, Y0 + H - 2) + " " + At(X0 + W - 2, Y0 + H - 2) +
                        " " + At(X0 + W, Y0 + H) + " #000000FF");
  EXPECT_EQ(Red[2], "Polygon " + At(X0 + W, Y0 + H) + " " + At(X0 + W - 2, Y0 + H - 2) + " " +
                        At(X0 + W - 2, Y0 + 2) + " " + At(X0 + W, Y0) + " #000000FF");
  EXPECT_TRUE(Has(C.Calls, "FillRect " + At(X0, Y0 + 2) + "," + At(X0 + W - 2, Y0 + H - 2) + " #0000FF00"))
      << Joined(C.Calls);
  // Scrolled into the top side, it is cut at the window's top.
  T.V.SetTextUpPos(Y0 + 1);
  TRecordingCanvas S;
  T.V.PaintDocument(S);
  const auto Cut = S.CallsStartingWith("Polygon");
  ASSERT_FALSE(Cut.empty());
  EXPECT_NE(Cut[0].find(At(X0, 0)), std::string::npos) << Joined(S.Calls);
  EXPECT_EQ(Cut[0].find(",-"), std::string::npos) << Joined(S.Calls);
}

// An inline box's own content is laid out in its box, which stands on the
// baseline of its line, and is painted, selected and extracted there.
TEST(ViewerPaint, AnInlineBoxsContentIsPaintedInsideIt) {
  TTestViewer T(300, 100);
  T.Load("<p>ab <boxinline width=60 height=30 style=\"background-color:#0000ff\">in box</boxinline> cd</p>");
  const auto &Outer = T.V.FormatLines().front();
  const auto *Inner = LineStarting(T.V, u"in box");
  ASSERT_NE(Inner, nullptr);
  int BoxX = -1;
  for (const auto &P : Outer.Line->parts)
    if (P.FormatInline && P.FormatInline->FormatType() == fotFormatInlBox) BoxX = Outer.PartX(P);
  ASSERT_EQ(BoxX, Outer.X + 18);  // after "ab "
  EXPECT_EQ(Inner->X, BoxX);
  EXPECT_EQ(Inner->Y, Outer.Y + Outer.Line->BasLine - 30);
  EXPECT_GE(Outer.Line->Height, 30);
  TRecordingCanvas C;
  T.V.PaintDocument(C);
  EXPECT_TRUE(Has(C.Calls, "FillRect " + At(BoxX, Inner->Y) + "," + At(BoxX + 60, Inner->Y + 30) + " #00FF0000"))
      << Joined(C.Calls);
  EXPECT_TRUE(Has(C.Calls, "TextRun " + At(BoxX, Inner->Y) + " \"in\"")) << Joined(C.Calls);
  EXPECT_NE(T.V.GetAllTextW().find(u"in box"), std::u16string::npos);
}

TEST(ViewerPaint, SearchHitsShowWhenSelectedAtOnceOrShownLater) {
  TTestViewer T(300, 100);
  T.Load("<p>one two three two</p>");
  const auto &L = T.V.FormatLines().front();
  auto Hits = [&] {
    TRecordingCanvas C;
    T.V.PaintDocument(C);
    std::vector<std::string> Out;
    for (const auto &S : C.CallsStartingWith("FillRect"))
      if (S.find("#00008000") != std::string::npos) Out.push_back(S);
    return Out;
  };
  ASSERT_TRUE(T.V.FindAndSelect(u"two", false, true, false));
  const auto Shown = Hits();
  ASSERT_EQ(Shown.size(), 2u);
  EXPECT_EQ(Shown[0], "FillRect " + At(L.X + 24, L.Y) + "," + At(L.X + 42, L.Y + 13) + " #00008000");
  ASSERT_TRUE(T.V.FindAndSelect(u"two", false, false, false));
  EXPECT_TRUE(Hits().empty());
  T.V.ReShowMultSelect();
  EXPECT_EQ(Hits().size(), 2u);
  T.V.ClearFind();
  EXPECT_TRUE(Hits().empty());
}

TEST(ViewerPaint, AQuotedLineSelectsAndPlacesTheCaretWhereItsTextIs) {
  TTestViewer T(300, 200);
  T.Load("<quotes prefix=\"&gt; \">quoted</quotes>");
  const auto *Q = LineStarting(T.V, u"quoted");
  ASSERT_NE(Q, nullptr);
  T.V.Perform(WM_SETFOCUS, 0, 0);
  T.V.LocateChar(Q->FirstChar + 2);
  TRect R;
  ASSERT_TRUE(T.V.CaretRect(R));
  EXPECT_EQ(R.Left, Q->X + 12);
  EXPECT_EQ(R.Right - R.Left, 2);
  EXPECT_EQ(R.Bottom - R.Top, 13);
  // The selection's background lies under the selected characters.
  T.V.SetSel(Q->FirstChar, Q->FirstChar + 1);
  TRecordingCanvas C;
  T.V.PaintDocument(C);
  EXPECT_TRUE(Has(C.Calls, "FillRect " + At(Q->X, Q->Y) + "," + At(Q->X + 12, Q->Y + 13))) << Joined(C.Calls);
  // A point on the third character is that character.
  EXPECT_EQ(T.V.PointAt(Q->X + 13, Q->Y + 2).CharPos, Q->FirstChar + 2);
}

TEST(ViewerPaint, LinesWrappedInAParagraphExtractWithoutBreaksBetweenThem) {
  TTestViewer T(40, 100);
  T.Load("<p>Sender <b>one</b> two</p><p>next</p>");
  ASSERT_GT(T.V.TextLines(), 2);
  EXPECT_EQ(T.V.GetAllTextW().substr(0, 20), u"Sender one two\r\nnext");
  EXPECT_TRUE(T.V.FindAndSelectRegExp(u"one two", false, false));
}

TEST(ViewerPaint, ExtractedTextGivesEachItemsMarkerOnceAndEachQuotedLineItsPrefix) {
  TTestViewer T(120, 200);
  T.Load("<ol><li>first item that wraps onto two lines</li><li>second</li></ol>"
         "<quotes prefix=\"&gt; \">one<br>two</quotes>");
  const std::u16string S = T.V.GetAllTextW();
  EXPECT_EQ(S.find(u"1.\tfirst"), 0u) << Utf16ToUtf8(S);
  EXPECT_EQ(S.find(u"1."), S.rfind(u"1."));
  EXPECT_NE(S.find(u"\r\n2.\tsecond"), std::u16string::npos) << Utf16ToUtf8(S);
  EXPECT_NE(S.find(u"\r\n> one\r\n> two"), std::u16string::npos) << Utf16ToUtf8(S);
}

// A page with a link and an image button (the built-in picture, 16 x 16).
struct FocusPage {
  FocusPage() {
    W.Width = 300;
    W.Height = 100;
    V.InstantLoad = true;
    const std::string Html = "<p><a href=\"a\">one</a> <input type=image name=b value=pressed src=\"x:y\"></p>";
    V.LoadFromBuffer(Html.data(), Html.size());
  }
  TFakeScreenWindow W;
  TViewerCss V{&W};
};

TEST(ViewerFocus, AFrameGoesAroundTheFocusedLinkOrImageButtonWhileTheViewerHasTheFocus) {
  FocusPage Pg;
  TViewerCss &V = Pg.V;
  ASSERT_EQ(V.FocusCount(), 2);  // the link and the image button
  EXPECT_EQ(V.Perform(kMsgFocusEntry, 0, 0), 1);
  EXPECT_TRUE(V.FocusFrameRects().empty());  // no focus, no frame
  V.Perform(WM_SETFOCUS, 0, 0);
  const auto &L = V.FormatLines().front();
  auto Link = V.FocusFrameRects();
  ASSERT_EQ(Link.size(), 1u);
  EXPECT_EQ(Link[0].Left, L.X);
  EXPECT_EQ(Link[0].Right, L.X + 18);  // "one"
  TRecordingCanvas C;
  V.PaintWithPictures(C);
  // The dotted frame: every other pixel of the outline 2 pixels outside the framed text.
  int Dots = 0, MinX = 1 << 30, MaxX = -1;
  for (const auto &Call : C.CallsStartingWith("FillRect ")) {
    int X1, Y1, X2, Y2;
    if (std::sscanf(Call.c_str(), "FillRect %d,%d,%d,%d", &X1, &Y1, &X2, &Y2) == 4 && X2 == X1 + 1 && Y2 == Y1 + 1) {
      ++Dots;
      MinX = std::min(MinX, X1);
      MaxX = std::max(MaxX, X1);
    }
  }
  const int Outline = 2 * (18 + 4) + 2 * (Link[0].Bottom - Link[0].Top + 4) - 4;
  EXPECT_NEAR(Dots, Outline / 2, 2) << Joined(C.Calls);
  EXPECT_LE(MinX, L.X - 1);
  EXPECT_GE(MaxX, L.X + 18);

  EXPECT_EQ(V.Perform(kMsgFocusEntry, static_cast<WPARAM>(-1), 1), 1);
  const auto Button = V.FocusFrameRects();
  ASSERT_EQ(Button.size(), 1u);
  EXPECT_EQ(Button[0].Right - Button[0].Left, 16);
  EXPECT_EQ(Button[0].Bottom - Button[0].Top, 16);
  EXPECT_EQ(V.SelectionLink(), u"");
  V.Perform(WM_KILLFOCUS, 0, 0);
  EXPECT_TRUE(V.FocusFrameRects().empty());
}

TEST(ViewerFocus, ClickingAnImageButtonRunsItsClickAndFocusesIt) {
  FocusPage Pg;
  TViewerCss &V = Pg.V;
  std::vector<std::u16string> Clicked;
  V.FormEvents.OnHotSpotClickEx = [&](TObject *, const std::u16string &Value, const std::u16string &Text, bool,
                                      bool &) { Clicked.push_back(Value + u"/" + Text); };
  int Empty = 0;
  V.OnEmptyClick = [&](TObject *, int) { ++Empty; };
  V.Perform(WM_SETFOCUS, 0, 0);
  V.Perform(kMsgFocusEntry, 0, 0);
  const auto &L = V.FormatLines().front();
  const int X = L.X + 4 * 6 + 8, Y = L.Y + L.Line->BasLine - 4;  // in the button's picture
  V.MouseDown(X, Y - V.TextUpPos(), false);
  V.MouseUp(X, Y - V.TextUpPos());
  EXPECT_EQ(Clicked, std::vector<std::u16string>{u"pressed/button"});
  EXPECT_EQ(V.PerimObj, 1);
  EXPECT_EQ(Empty, 1);  // the button carries no link
}

TEST(ViewerClicks, AnImageMapsAreasAreFoundInThePicturesOwnCoordinates) {
  TTestViewer T(300, 100);
  T.Load("<p>some words <img src=x width=100 height=40 usemap=#m></p>"
         "<map name=m><area shape=rect coords=\"0,0,10,10\" href=\"left\" alt=\"L\">"
         "<area shape=rect coords=\"50,0,100,40\" href=\"right\"></map>");
  std::vector<std::u16string> Targets;
  T.V.OnHotSpotClickEx = [&](TObject *, const std::u16string &Target, const std::u16string &Text, bool, bool &) {
    Targets.push_back(Target + u"/" + Text);
  };
  const auto &L = T.V.FormatLines().front();
  int ImgX = -1;
  for (const auto &P : L.Line->parts)
    if (P.FormatInline && P.FormatInline->FormatType() == fotFormatIMG) ImgX = L.PartX(P);
  ASSERT_GT(ImgX, 0);
  const int ImgTop = L.Y + std::max(0, L.Line->BasLine - 40);
  T.V.ClickAt(ImgX + 5, ImgTop + 5);
  T.V.ClickAt(ImgX + 60, ImgTop + 30);
  EXPECT_EQ(Targets, (std::vector<std::u16string>{u"left/L", u"right/"}));
}

TEST(ViewerClicks, TheObjectUnderAPointGivesItsPlaceAndTheNearestClassAndId) {
  TTestViewer T(300, 100);
  T.Load("<div id=\" outer \" class=box><p class=para>plain <b>bold</b></p></div><p>none</p>");
  const auto &L = T.V.FormatLines().front();
  std::u16string Id, Clas;
  int X = 0, Y = 0, W = 0, H = 0;
  ASSERT_TRUE(T.V.GetIdClassObj(L.X + 6 * 6 + 2, L.Y + 5, Id, Clas, X, Y, W, H));
  EXPECT_EQ(Clas, u"para");
  EXPECT_EQ(Id, u"outer");
  EXPECT_EQ(X, L.X + 36);
  EXPECT_EQ(W, 24);  // "bold"
  const auto *N = LineStarting(T.V, u"none");
  ASSERT_NE(N, nullptr);
  ASSERT_TRUE(T.V.GetIdClassObj(N->X + 1, N->Y + 5, Id, Clas, X, Y, W, H));
  EXPECT_EQ(Clas, u"");
  EXPECT_FALSE(T.V.GetIdClassObj(290, 95, Id, Clas, X, Y, W, H));
}

TEST(ViewerFocus, SetFocusControlWaitsForTheFocusAndMovesTheHighlight) {
  TTestViewer T(300, 100);
  FakeFactory F;
  T.V.SetControlFactory(&F);
  T.Load("<p><input name=t> <input name=u></p>");
  ASSERT_EQ(F.Made.size(), 2u);
  FakeWindow *Tw = F.Made[0], *Uw = F.Made[1];
  const std::int32_t Own = Tw->Color;
  T.V.SetFocusControl(u"t", 0xFFFF);
  EXPECT_FALSE(Tw->HasFocus);  // waits: the viewer has not the focus
  EXPECT_EQ(Tw->Color, Own);
  T.V.Perform(WM_SETFOCUS, 0, 0);
  EXPECT_TRUE(Tw->HasFocus);
  EXPECT_EQ(Tw->Color, 0xFFFF);
  T.V.SetFocusControl(u"u", 0xFF);
  EXPECT_TRUE(Uw->HasFocus);
  EXPECT_EQ(Uw->Color, 0xFF);
  EXPECT_NE(Tw->Color, 0xFFFF);  // the highlight left the control it was on
  // Values through the viewer.
  T.V.SetValue(u"t", u"typed");
  std::vector<std::u16string> Names, Values, Types;
  T.V.GetValues(Names, Values, Types);
  ASSERT_EQ(Names.size(), 2u);
  EXPECT_EQ(Values[0], u"typed");
}

TEST(ViewerKeys, WithoutACaretTheKeysScrollAndWithOneEveryKeyIsTaken) {
  TFakeScreenWindow W;
  W.Width = 300;
  W.Height = 100;
  TViewerCss V{&W};
  V.InstantLoad = true;
  std::string Html;
  for (int i = 0; i < 60; ++i) Html += "<p>line " + std::to_string(i) + "</p>";
  V.LoadFromBuffer(Html.data(), Html.size());
  V.Caret_on = false;
  const int Bottom = V.DocHeight() - 100;
  const struct {
    int Key;
    bool Taken;
    int Top;
  } Cases[] = {
      {VK_NEXT, true, 85}, {VK_DOWN, true, 95},   {VK_UP, true, 85},        {VK_PRIOR, true, 0},
      {VK_END, true, Bottom}, {VK_HOME, true, 0}, {VK_RIGHT, true, 0},      {'A', false, 0},
  };
  for (const auto &C : Cases) {
    EXPECT_EQ(V.DefaultKeyDown(C.Key, false, false, false), C.Taken) << C.Key;
    EXPECT_EQ(V.TextUpPos(), C.Top) << C.Key;
  }
  V.Caret_on = true;
  EXPECT_TRUE(V.DefaultKeyDown('A', false, false, false));
  EXPECT_TRUE(V.CaretKeyDown(VK_RIGHT, false, false, false));
  EXPECT_EQ(V.CaretChar(), 1);
  EXPECT_FALSE(V.CaretKeyDown('A', false, false, false));
  EXPECT_FALSE(V.CaretKeyDown(VK_RIGHT, false, false, true));  // not with Alt
}

TEST(ViewerSelectionTimer, ADragBelowTheWindowScrollsOnTheTimerUntilThePointerComesBack) {
  TTestViewer T(300, 60);
  std::string Html;
  for (int i = 0; i < 40; ++i) Html += "<p>line " + std::to_string(i) + "</p>";
  T.Load(Html);
  T.V.MouseDown(5, 5, false);
  T.V.MouseMove(5, 60 + 16);  // 16 pixels below: steps of 8
  EXPECT_EQ(T.W.Timers.at(kTimerMouseSel), kMouseSelTickMs);
  EXPECT_EQ(T.V.TextUpPos(), 8);
  T.W.Now += 30;
  T.V.WMTimer(kTimerMouseSel);
  EXPECT_EQ(T.V.TextUpPos(), 8);  // within 50 ms of the last step
  T.W.Now += 30;
  T.V.WMTimer(kTimerMouseSel);
  EXPECT_EQ(T.V.TextUpPos(), 16);
  int F = -1, L = -1;
  T.V.GetSelectPoint(F, L);
  EXPECT_GT(L, F);
  T.V.MouseMove(5, 30);
  EXPECT_EQ(T.W.Timers.count(kTimerMouseSel), 0u);
  T.V.MouseMove(5, -4);
  EXPECT_EQ(T.W.Timers.count(kTimerMouseSel), 1u);
  T.V.MouseUp(5, -4);
  EXPECT_EQ(T.W.Timers.count(kTimerMouseSel), 0u);
}

// The caret blinks on timer 14 at the period it is given, only while the
// viewer has the focus; a move shows it again for a whole period.
TEST(ViewerCaret, TheCaretBlinksWhileFocusedAndShowsAgainWhenItMoves) {
  TTestViewer T(300, 60);
  T.Load("<p>blinking caret</p>");
  T.V.SetCaretBlinkTime(500);
  EXPECT_EQ(T.W.Timers.count(kTimerCaretBlink), 0u);  // no focus yet
  T.V.Perform(WM_SETFOCUS, 0, 0);
  T.V.LocateChar(3);
  ASSERT_EQ(T.W.Timers.count(kTimerCaretBlink), 1u);
  EXPECT_EQ(T.W.Timers.at(kTimerCaretBlink), 500u);
  TRect Caret;
  ASSERT_TRUE(T.V.CaretRect(Caret));
  const std::string Bar = "FillRect " + At(Caret.Left, Caret.Top) + "," + At(Caret.Right, Caret.Bottom) + " ";
  auto Painted = [&] {
    TRecordingCanvas C;
    T.V.PaintDocument(C);
    return Has(C.Calls, Bar);
  };
  EXPECT_TRUE(Painted());
  T.W.Invalid.clear();
  T.V.WMTimer(kTimerCaretBlink);
  EXPECT_FALSE(T.V.CaretBlinkShown());
  EXPECT_FALSE(Painted());
  ASSERT_FALSE(T.W.Invalid.empty());  // the caret's place is repainted
  EXPECT_EQ(T.W.Invalid.back().Left, Caret.Left);
  EXPECT_EQ(T.W.Invalid.back().Top, Caret.Top);
  T.V.WMTimer(kTimerCaretBlink);
  EXPECT_TRUE(Painted());
  // Hidden, then moved: shown at once, the period starting again.
  T.V.WMTimer(kTimerCaretBlink);
  const std::size_t Starts = T.W.TimerStarts.size();
  EXPECT_TRUE(T.V.CaretKeyDown(VK_RIGHT, false, false, false));
  EXPECT_TRUE(T.V.CaretBlinkShown());
  EXPECT_GT(T.W.TimerStarts.size(), Starts);
  // Losing the focus stops the blink and hides the caret; coming back shows it.
  T.V.WMTimer(kTimerCaretBlink);
  T.V.Perform(WM_KILLFOCUS, 0, 0);
  EXPECT_EQ(T.W.Timers.count(kTimerCaretBlink), 0u);
  T.V.Perform(WM_SETFOCUS, 0, 0);
  EXPECT_TRUE(T.V.CaretBlinkShown());
  EXPECT_EQ(T.W.Timers.count(kTimerCaretBlink), 1u);
  // Period 0: a steady caret and no timer.
  T.V.SetCaretBlinkTime(0);
  EXPECT_EQ(T.W.Timers.count(kTimerCaretBlink), 0u);
  T.V.WMTimer(kTimerCaretBlink);
  EXPECT_TRUE(T.V.CaretBlinkShown());
}

TEST(ViewerScroll, AWidthChangeBringsTheFirstVisibleCharacterBackToTheTop) {
  TTestViewer T(300, 60);
  std::string Html;
  for (int i = 0; i < 40; ++i) Html += "<p>para" + std::to_string(i) + " aaaa bbbb cccc dddd</p>";
  T.Load(Html);
  const auto *P = LineStarting(T.V, u"para20");
  ASSERT_NE(P, nullptr);
  const int OldY = P->Y;
  T.V.SetTextUpPos(OldY);
  T.V.Perform(kMsgResizeSettled, PackSize(300, 60), PackSize(80, 60));
  const auto *Q = LineStarting(T.V, u"para20");
  ASSERT_NE(Q, nullptr);
  EXPECT_EQ(T.V.TextUpPos(), Q->Y);
  EXPECT_NE(Q->Y, OldY);
  // At the very top it stays there.
  T.V.SetTextUpPos(0);
  T.V.Perform(kMsgResizeSettled, PackSize(80, 60), PackSize(300, 60));
  EXPECT_EQ(T.V.TextUpPos(), 0);
}

}  // namespace
}  // namespace render
