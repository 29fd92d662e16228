/*
 * Paints the leaf objects of the visual tree into a recording canvas and compares the recorded
 * calls as strings. The shared fixture puts objects into the screen box of a fake window, which
 * frees them in the end. Painting goes either straight through an object's ShowBox, with inclusive
 * part coordinates, or through the screen's Repaint when scrolling or the box background matters.
 * Expected positions rest on the fixture's font, in which a character is 6 pixels wide.
 */
#include "render/paint/visual_objects.h"

#include <gtest/gtest.h>

#include <set>

#include "render/images/images_test_support.h"
#include "render/paint/paint_test_support.h"

namespace render {
namespace {

struct TObjFixture : ::testing::Test {
  TFakeScreenWindow w;
  TTestScreen s{w};
  TTestFormatObj fmt;
  std::u16string buffer = u"abcdefghijklmno";
  TTextStyleInfo style{nullptr, false};
  TObjFixture() {
    s.WMSize();
    // The content is much higher than the window, because ChangeDisp holds the offset within
    // BoxHeight minus the client height and the tests scroll by up to 60.
    s.ScreenBox->BoxWidth = 200;
    s.ScreenBox->BoxHeight = 1000;
    TDtdFontCreate req;
    req.FontName = u"DejaVu Sans";
    req.Height = 12;
    style.PDtdFont = s.FontManager->CreateFontInderect(&req);
    style.color = 0x112233;
  }
  // Takes all 15 characters of the buffer at 6 pixels each, hence the width of 90. The box deletes
  // the run with its contents, so tests keep just a plain pointer.
  TDtdText *Text(int l, int t) {
    auto *x = new TDtdText(&fmt);
    x->SetWideString(&buffer, 0, 15);
    x->TxtStyle = &style;
    x->left = l;
    x->top = t;
    x->width = 90;
    x->height = 13;
    x->AddToBox(s.ScreenBox.get());
    return x;
  }
  TBoxStyleInfo *Style(const TBoxStyleInfo &St) {
    return static_cast<TBoxStyleInfo *>(s.Styles->AddStyle(const_cast<TBoxStyleInfo *>(&St)));
  }
  TDtdBox *Box(int l, int t, int wd, int h, TBoxStyleInfo *st) {
    auto *b = new TDtdBox(&fmt);
    b->left = l;
    b->top = t;
    b->width = b->BoxWidth = wd;
    b->height = b->BoxHeight = h;
    b->BoxStyle = st;
    b->AddToBox(s.ScreenBox.get());
    return b;
  }
  // Drops the calls recorded so far and paints the whole object at (0, 0). ShowBox takes an
  // inclusive right and bottom, hence the minus one, while the recorded rectangles have them
  // exclusive.
  std::vector<std::string> Paint(TDtdVObj &o) {
    w.Buffer->Calls.clear();
    o.ShowBox(*w.Buffer, 0, 0, o.width - 1, o.height - 1, 0, 0, {0, 0, 1000, 1000});
    return w.Buffer->Calls;
  }
};

TEST_F(TObjFixture, TheUsersSelectionWinsOverTheSecondHighlight) {
  TDtdText *t = Text(0, 0);
  // The ranges are inclusive and share characters 5 to 9. The user's selection (type 1) takes
  // these, so type 2 keeps just "abcde". The second part starts at x = 5 * 6 = 30, but its fill
  // and clip begin one pixel later, at 31.
  t->AddSelect(0, 9, 2);
  t->AddSelect(5, 14, 1);
  const std::string hl = TRecordingCanvas::Hex(ColorToRGB(clHighlight));
  const std::string hlText = TRecordingCanvas::Hex(ColorToRGB(clHighlightText));
  EXPECT_EQ(Paint(*t), (std::vector<std::string>{
                           "FillRect 0,0,31,13 #00008000",
                           "TextRun 0,0 \"abcde\" " + hlText + " spacing 0 clip 0,0,31,13",
                           "FillRect 31,0,90,13 " + hl,
                           "TextRun 30,0 \"fghijklmno\" " + hlText + " spacing 0 clip 31,0,90,13",
                       }));
}

TEST_F(TObjFixture, ClearSelectDropsAllOrOneType) {
  TDtdText *t = Text(0, 0);
  t->AddSelect(0, 9, 2);
  t->AddSelect(5, 14, 1);
  // Removing type 2 must leave the type 1 triple whole, so its start is still 5.
  t->ClearSelect(2);
  EXPECT_EQ(t->SelItemCount(), 1);
  EXPECT_TRUE(t->HaveSelect());
  EXPECT_EQ(t->selectx1(), 5);
  // Forgets the invalidations of the earlier calls, so that the check below sees those of the last
  // ClearSelect alone.
  w.Invalid.clear();
  t->ClearSelect(-1);
  EXPECT_EQ(t->SelItemCount(), 0);
  EXPECT_FALSE(w.Invalid.empty());  // repainted
  EXPECT_EQ(t->selectx1(), -1);
}

// Characters count from 0 in PointFromChar but from 1 in GetCharOnX. In the latter, character n
// ends at x = 6n: 12 is still the second half of character 2 and 13 the first half of character 3.
// An x beyond the run gives the second half of the last character.
TEST_F(TObjFixture, CharacterPositionsAndHalves) {
  TDtdText *t = Text(10, 20);
  EXPECT_EQ(t->PointFromChar(0).X, 10);
  EXPECT_EQ(t->PointFromChar(3).X, 10 + 18);
  EXPECT_EQ(t->PointFromChar(40).X, 10 + 14 * 6);  // beyond the run: before its last character
  EXPECT_EQ(t->PointFromChar(0).Y, 20);
  struct {
    int x, ch;
    bool second;
  } cases[] = {{0, 1, false}, {3, 1, false}, {4, 1, true}, {9, 2, false}, {10, 2, true}, {12, 2, true},
               {13, 3, false}, {200, 15, true}};
  for (const auto &c : cases) {
    // Starts with the opposite of the expected value, so a call that leaves the flag untouched
    // fails.
    bool second = !c.second;
    EXPECT_EQ(t->GetCharOnX(c.x, second), c.ch) << c.x;
    EXPECT_EQ(second, c.second) << c.x;
  }
}

// Both lines span the run's full width, 0 to 89. The underline takes the colour of the text style,
// the error line its own colour from the font request.
TEST_F(TObjFixture, UnderlineAndErrorLineFollowTheBaseline) {
  TDtdFontCreate req;
  req.FontName = u"DejaVu Sans";
  req.Height = 12;
  req.Underline = true;
  req.ErrorLine = true;
  req.cErrorLine = 255;
  style.PDtdFont = s.FontManager->CreateFontInderect(&req);
  TDtdText *t = Text(0, 0);
  const auto calls = Paint(*t);
  EXPECT_EQ(w.Buffer->CallsStartingWith("HorzLine"), (std::vector<std::string>{"HorzLine 0,11,89 width 1 #00112233"}));
  EXPECT_EQ(w.Buffer->CallsStartingWith("WavyLine"), (std::vector<std::string>{"WavyLine 0,11,89 #000000FF"}));
}

// With a 20 x 10 box and widths of 3 the inner corners lie at (3,3), (17,3), (17,7) and (3,7).
// Neighbouring sides share the edge from an outer to an inner corner, so no gap is left between
// two colours.
TEST_F(TObjFixture, BordersMeetOnTheDiagonalsAndAWidthZeroSideIsSkipped) {
  TBoxStyleInfo st(s.Styles.get(), false);
  st.border = {3, 3, 3, 3};
  st.brderCol = {1, 2, 3, 4};  // left, top, right, bottom
  TDtdBox *b = Box(0, 0, 20, 10, Style(st));
  w.Buffer->Calls.clear();
  b->Border->ShowBox(*w.Buffer, 0, 0, 19, 9, 0, 0, {0, 0, 200, 100});
  EXPECT_EQ(w.Buffer->Calls, (std::vector<std::string>{
                                 "Polygon 0,0 20,0 17,3 3,3 #00000002",
                                 "Polygon 0,0 3,3 3,7 0,10 #00000001",
                                 "Polygon 0,10 3,7 17,7 20,10 #00000004",
                                 "Polygon 20,10 17,7 17,3 20,0 #00000003",
                             }));
  // One side goes for its zero width and another for its transparent colour, which leaves the top
  // and the bottom.
  st.border.Left = 0;
  st.brderCol.Right = kTransparent;
  b->BoxStyle = Style(st);
  w.Buffer->Calls.clear();
  b->Border->ShowBox(*w.Buffer, 0, 0, 19, 9, 0, 0, {0, 0, 200, 100});
  EXPECT_EQ(w.Buffer->Calls.size(), 2u);
}

TEST_F(TObjFixture, MarkersAreEllipsesAndSquares) {
  TDtdArc disc(0x10, 0x10, 1), circle(0x10, kTransparent, 1);
  TDtdSqure square(0x20, 0x20);
  for (TDtdVObj *o : std::initializer_list<TDtdVObj *>{&disc, &circle, &square}) o->width = o->height = 6;
  EXPECT_EQ(Paint(disc), (std::vector<std::string>{"Ellipse 0,0,6,6 #00000010 #00000010"}));
  EXPECT_EQ(Paint(circle), (std::vector<std::string>{"Ellipse 0,0,6,6 #00000010 hollow"}));
  EXPECT_EQ(Paint(square), (std::vector<std::string>{"FillRect 0,0,6,6 #00000020"}));
  w.Buffer->Calls.clear();
  // Columns 2 to 5 and rows 0 to 5 are a part of 4 x 6 pixels, so painted at (10, 10) the clip
  // ends at 14 and 16, exclusive.
  disc.ShowBox(*w.Buffer, 2, 0, 5, 5, 10, 10, {0, 0, 100, 100});
  EXPECT_EQ(w.Buffer->Calls.front(), "Clip 10,10,14,16");
}

// The dots of the focus frame in document coordinates.
std::set<std::pair<int, int>> Dots(const std::vector<std::string> &Calls, const std::string &Colour, int Scroll) {
  std::set<std::pair<int, int>> out;
  for (const auto &c : Calls) {
    int l, t, r, b;
    char col[16];
    // Fills of exactly one pixel in the wanted colour count as dots, which leaves out the
    // background fills. The width of 15 in the format keeps room for the terminating zero in col.
    if (std::sscanf(c.c_str(), "FillRect %d,%d,%d,%d %15s", &l, &t, &r, &b, col) == 5 && r == l + 1 && b == t + 1 &&
        Colour == col)
      out.insert({l, t + Scroll});
  }
  return out;
}

TEST_F(TObjFixture, TheFocusFrameContrastsAndStaysPutWhileScrolling) {
  TBoxStyleInfo dark(s.Styles.get(), false);
  dark.BkData()->Color = 0x202020;
  s.ScreenBox->BoxStyle = Style(dark);
  auto *frame = new TDtdPerimeter;
  TDtdText *t = Text(20, 20);
  frame->ObjToPer.push_back(t);
  // The size is computed before the frame joins the box, since AddToBox refreshes the object and
  // one without a size has no part on the screen. The text covers 20 to 109 and the frame 18 to
  // 110.
  frame->CalckSize();
  EXPECT_EQ(frame->left, 18);
  EXPECT_EQ(frame->width, 110 - 18 + 1);
  frame->AddToBox(s.ScreenBox.get());
  w.Buffer->Calls.clear();
  s.Repaint();
  const auto before = Dots(w.Buffer->Calls, "#00FFFFFF", 0);
  ASSERT_FALSE(before.empty());
  for (const auto &d : before) EXPECT_EQ((d.first + d.second) % 2, 0);
  // Scrolls by an odd step: a dot pattern tied to the window instead of the document would then
  // fall on the other pixels and share none with the first set.
  s.ScreenBox->ChangeDisp(0, 1);
  w.Buffer->Calls.clear();
  s.Repaint();
  const auto after = Dots(w.Buffer->Calls, "#00FFFFFF", 1);
  std::set<std::pair<int, int>> common;
  for (const auto &d : after)
    if (before.count(d)) common.insert(d);
  EXPECT_EQ(common.size(), after.size());
  TBoxStyleInfo light(s.Styles.get(), false);
  light.BkData()->Color = 0xF0F0F0;
  s.ScreenBox->BoxStyle = Style(light);
  w.Buffer->Calls.clear();
  s.Repaint();
  EXPECT_FALSE(Dots(w.Buffer->Calls, "#00000000", 1).empty());
  EXPECT_TRUE(Dots(w.Buffer->Calls, "#00FFFFFF", 1).empty());
}

// A control window that keeps what the surface did to it.
struct TFakeControl : TEmbeddedControl {
  int W = 40, H = 20, X = 0, Y = 0;
  bool Parent = false, Shown = false;
  TRect VisibleRect;
  int Width() const override { return W; }
  int Height() const override { return H; }
  int Left() const override { return X; }
  int Top() const override { return Y; }
  bool HasParent() const override { return Parent; }
  void SetParentScreen(TDtdScreen *) override { Parent = true; }
  bool Visible() const override { return Shown; }
  void SetVisible(bool V) override { Shown = V; }
  // Kept as left, top, right and bottom, the last two exclusive, although the call passes a width
  // and a height.
  void SetVisibleRect(int L, int T, int Wd, int Ht) override { VisibleRect = {L, T, L + Wd, T + Ht}; }
  void Move(int L, int T) override {
    X = L;
    Y = T;
  }
};

TEST_F(TObjFixture, AControlScrolledHalfOutShowsItsVisibleHalfAndHidesWhenOut) {
  auto owned = std::make_unique<TFakeControl>();
  // The control takes over ownership of the window, so this pointer serves for looking at it and
  // dangles once the control is deleted.
  TFakeControl *win = owned.get();
  auto *c = new TDtdControl(&fmt, std::move(owned));
  c->left = 10;
  c->top = 30;
  c->width = 40;
  c->height = 20;
  c->AddToBox(s.ScreenBox.get());
  EXPECT_TRUE(win->Parent);
  EXPECT_TRUE(win->Shown);
  EXPECT_EQ(win->X, 10);
  EXPECT_EQ(win->Y, 30);
  EXPECT_EQ(s.MControls, (std::vector<TDtdControl *>{c}));
  // The top comes to 30 - 40 = -10, so rows 10 to 19 of the control remain in view. The next 20
  // pixels put its end at 50 - 60 = -10, above the window.
  s.ScreenBox->ChangeDisp(0, 40);  // the upper half leaves the window
  EXPECT_EQ(win->VisibleRect, (TRect{0, 10, 40, 20}));
  EXPECT_EQ(win->Y, -10);
  EXPECT_TRUE(win->Shown);
  s.ScreenBox->ChangeDisp(0, 20);
  EXPECT_FALSE(win->Shown);
  // The deleted control must leave the screen's list as well as its box, which would otherwise
  // delete it again.
  delete c;
  EXPECT_TRUE(s.MControls.empty());
}

TEST_F(TObjFixture, ControlsPaintOnlyWhenPrinted) {
  auto *c = new TDtdControl(&fmt, std::make_unique<TFakeControl>());
  c->width = 40;
  c->height = 20;
  c->AddToBox(s.ScreenBox.get());
  int printed = 0;
  // The hooks outlive this test while the lambda refers to its local variables, so the former hook
  // has to be put back at the end.
  const auto saved = PaintHooks().PrintControl;
  PaintHooks().PrintControl = [&](TDtdControl &C, TCanvas &, int mx, int my) {
    EXPECT_EQ(&C, c);
    EXPECT_EQ(mx, 7);
    EXPECT_EQ(my, 9);
    ++printed;
  };
  c->ShowBox(*w.Buffer, 0, 0, 39, 19, 7, 9, {0, 0, 200, 100});
  EXPECT_EQ(printed, 0);
  s.forprint = true;
  c->ShowBox(*w.Buffer, 0, 0, 39, 19, 7, 9, {0, 0, 200, 100});
  EXPECT_EQ(printed, 1);
  PaintHooks().PrintControl = saved;
}

// An owner that answers every request with the same 40 x 20 picture.
struct TPictureOwner {
  int Requests = 0;
  std::string Data = images_test::ToBmp24(images_test::Pattern(40, 20));
  // The handler keeps a pointer to this object, so the owner must live as long as the screen
  // requests images.
  void Attach(TDtdScreen &S) {
    S.FOnImageRequest = [this](TObject *, const std::u16string &, TStream *&Stream, std::u16string &, void *&, int,
                               int) {
      ++Requests;
      Stream = new TMemoryStream(Data);
    };
  }
};

TEST_F(TObjFixture, BackgroundImagesArePlacedByPercentAndTiledFromTheirPosition) {
  TPictureOwner owner;
  owner.Attach(s);
  TBoxStyleInfo st(s.Styles.get(), false);
  st.BkData()->ImName = "bk.bmp";
  st.BkData()->imposProcX = true;
  // The percentage applies to the free space: (100 - 40) * 50 / 100 = 30.
  st.BkData()->imPositionX = 50;
  TDtdBox *b = Box(0, 0, 100, 30, Style(st));
  b->BackGround->ShowBox(*w.Buffer, 0, 0, 99, 29, 0, 0, {0, 0, 200, 100});  // loads
  ProcessMessages();  // the decoded image reaches its support
  w.Buffer->Calls.clear();
  b->BackGround->ShowBox(*w.Buffer, 0, 0, 99, 29, 0, 0, {0, 0, 200, 100});
  EXPECT_EQ(w.Buffer->CallsStartingWith("Bitmap"), (std::vector<std::string>{"Bitmap 30,0 40x20 opacity 255"}));
  st.BkData()->imRepeat = repeatxy;
  st.BkData()->imposProcX = false;
  st.BkData()->imPositionX = 0;
  b->BoxStyle = Style(st);
  w.Buffer->Calls.clear();
  b->BackGround->ShowBox(*w.Buffer, 0, 0, 99, 29, 0, 0, {0, 0, 200, 100});
  EXPECT_EQ(w.Buffer->CallsStartingWith("Tile"), (std::vector<std::string>{"Tile 0,0,100,30 40x20 from 40,20"}));
  // Three paintings and a change of style with the same image name make a single request.
  EXPECT_EQ(owner.Requests, 1);
}

}  // namespace
}  // namespace render
