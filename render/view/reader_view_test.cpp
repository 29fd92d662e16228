// HTML mail as a reader sees it: fixtures of testdata/render loaded in the
// message viewer at 800 pixels and painted on a recording canvas (the fixed
// measurer: 6 pixels a character, lines 13 high), checked for what shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/canvas.h"
#include "platform/utf.h"
#include "render/images/images_test_support.h"
#include "render/layout/css_driver.h"
#include "render/paint/paint_test_support.h"
#include "render/view/viewer_css.h"
#include "tests/support/recording_canvas.h"

namespace render {
namespace {

std::string Fixture(const std::string &Name) {
  std::ifstream In(std::string(PELLAM_SOURCE_DIR) + "/testdata/render/" + Name, std::ios::binary);
  EXPECT_TRUE(In.good()) << Name;
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// A system colour entry set for one test and given back after it.
class TSystemColorScope {
public:
  TSystemColorScope(TColor Which, TColor RGB) : fWhich(Which), fOld(ColorToRGB(Which)) {
    SetSystemColor(static_cast<int>(Which & 0x1F), RGB);
  }
  ~TSystemColorScope() { SetSystemColor(static_cast<int>(fWhich & 0x1F), fOld); }

private:
  TColor fWhich, fOld;
};

struct Reader {
  explicit Reader(int Width = 800, int Height = 600) {
    W.Width = Width;
    W.Height = Height;
    V.InstantLoad = true;
  }
  void Load(const std::string &Html) { V.LoadFromBuffer(Html.data(), Html.size()); }
  // Paints the first screen; the calls recorded.
  std::vector<std::string> Paint() {
    TRecordingCanvas C;
    V.PaintWithPictures(C);
    return C.Calls;
  }
  TFakeScreenWindow W;
  TViewerCss V{&W};
};

// The colour of a recorded fill (its last word) or text run (after its text), as the canvas gets it.
std::string FillColour(const std::string &Call) { return Call.substr(Call.rfind('#')); }
std::string RunColour(const std::string &Call) { return Call.substr(Call.find("\" #") + 2, 9); }

std::vector<std::string> Starting(const std::vector<std::string> &Calls, const std::string &Prefix) {
  std::vector<std::string> Out;
  for (const auto &C : Calls)
    if (C.compare(0, Prefix.size(), Prefix) == 0) Out.push_back(C);
  return Out;
}

TEST(ReaderView, AMessageWithoutColoursShowsThePalettesTextOnItsBackground) {
  const struct {
    const char *Name;
    TColor Text, Background;  // the profile's colours
    TColor PaletteText, PaletteWindow;
    const char *WantText, *WantBackground;
  } Cases[] = {
      {"system colours, light palette", clWindowText, clWindow, 0x000000, 0xFFFFFF, "#00000000", "#00FFFFFF"},
      {"system colours, dark palette", clWindowText, clWindow, 0xE0E0E0, 0x202020, "#00E0E0E0", "#00202020"},
      {"own colours", 0x00FF00, 0x800000, 0x000000, 0xFFFFFF, "#0000FF00", "#00800000"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    TSystemColorScope Text(clWindowText, C.PaletteText), Window(clWindow, C.PaletteWindow);
    Reader R;
    R.V.Font.Color = static_cast<std::int32_t>(C.Text);
    R.V.ControlColor = static_cast<std::int32_t>(C.Background);
    R.Load(Fixture("no_colours.html"));
    const auto Calls = R.Paint();
    const auto Runs = Starting(Calls, "TextRun");
    const auto Fills = Starting(Calls, "FillRect");
    ASSERT_FALSE(Runs.empty());
    ASSERT_FALSE(Fills.empty());
    EXPECT_EQ(RunColour(Runs.front()), C.WantText) << Runs.front();
    EXPECT_EQ(FillColour(Fills.front()), C.WantBackground) << Fills.front();
  }
}

// The colour the first run of Word is painted in, empty when none shows.
std::string RunColour(const std::vector<std::string> &Calls, const std::string &Word) {
  for (const auto &C : Starting(Calls, "TextRun"))
    if (C.find("\"" + Word + "\"") != std::string::npos) return RunColour(C);
  return {};
}

TEST(ReaderView, ACommentInAStyleIsWhiteSpace) {
  Reader R;
  R.Load(Fixture("css_comments.html"));
  const auto Calls = R.Paint();
  const struct {
    const char *Word, *Colour;
  } Cases[] = {
      {"alpha", "#000000FF"},    // a comment before the declaration
      {"beta", "#0000FF00"},     // a comment inside the value
      {"gamma", "#00FF0000"},    // a comment after the last declaration
      {"delta", "#00FF00FF"},    // a semicolon inside a comment
      {"epsilon", "#00563412"},  // a comment in a style attribute
  };
  for (const auto &C : Cases) EXPECT_EQ(RunColour(Calls, C.Word), C.Colour) << C.Word;
}

// The left of the first run holding Word, -1 when none shows.
int RunX(const std::vector<std::string> &Calls, const std::string &Word) {
  for (const auto &C : Starting(Calls, "TextRun"))
    if (C.find("\"" + Word) != std::string::npos) return std::stoi(C.substr(8));
  return -1;
}

TEST(ReaderView, HiddenContentDoesNotShow) {
  Reader R;
  R.Load(Fixture("hidden.html"));
  const auto Calls = R.Paint();
  const std::string Text = Utf16ToUtf8(R.V.GetAllTextW());
  const struct {
    const char *Word;
    bool Painted, InText;
  } Cases[] = {
      {"Preheader", false, false},  // display:none from a rule
      {"mobile", false, false},     // display:none on an ancestor
      {"phoneonly", false, false},  // shown only by a media query for phones
      {"block", false, false},
      {"hiddenpic", false, false},
      {"Visible", true, true},
      {"secret", false, false},  // visibility:hidden keeps its place, not its text
      {"nested", false, false},  // and is inherited
      {"after.", true, true},
  };
  for (const auto &C : Cases) {
    EXPECT_EQ(RunX(Calls, C.Word) >= 0, C.Painted) << C.Word;
    EXPECT_EQ(Text.find(C.Word) != std::string::npos, C.InText) << C.Word;
  }
  // "Before secret after.": the hidden word's room stays on the line.
  EXPECT_EQ(RunX(Calls, "after.") - RunX(Calls, "Before"), 14 * 6);
}

// The images of the laid-out lines, in order.
std::vector<const TFormatIMG *> Images(const TViewerCss &V) {
  std::vector<const TFormatIMG *> Out;
  for (const auto &R : V.FormatLines())
    for (const auto &P : R.Line->parts)
      if (P.FormatInline && P.FormatInline->FormatType() == fotFormatIMG)
        Out.push_back(static_cast<const TFormatIMG *>(P.FormatInline));
  return Out;
}

// The line holding the image and its part.
struct TPlacedImage {
  const TCssViewer::TLineRef *Line = nullptr;
  const TPartLineInLine *Part = nullptr;
};
std::vector<TPlacedImage> PlacedImages(const TViewerCss &V) {
  std::vector<TPlacedImage> Out;
  for (const auto &R : V.FormatLines())
    for (const auto &P : R.Line->parts)
      if (P.FormatInline && P.FormatInline->FormatType() == fotFormatIMG) Out.push_back({&R, &P});
  return Out;
}

// The line whose text starts with Word.
const TCssViewer::TLineRef *LineOf(const TViewerCss &V, const std::u16string &Word) {
  for (const auto &R : V.FormatLines())
    if (R.Line->GetTextW(0, -1).rfind(Word, 0) == 0) return &R;
  return nullptr;
}

// A picture of display:block starts a line of its own and ends it: block
// pictures no longer share a line (and no longer widen their table); one of
// no size that does not come (a blocked remote picture) stays the small icon
// on its line.
TEST(ReaderView, BlockPicturesTakeLinesOfTheirOwn) {
  {
    Reader R;
    R.Load("<p>before<img src=\"a.png\" width=\"100\" height=\"20\" style=\"display:block\">"
           "<img src=\"b.png\" width=\"100\" height=\"20\" style=\"display:block\">after</p>");
    const auto Pictures = PlacedImages(R.V);
    ASSERT_EQ(Pictures.size(), 2u);
    const TCssViewer::TLineRef *Before = LineOf(R.V, u"before"), *After = LineOf(R.V, u"after");
    ASSERT_TRUE(Before && After);
    EXPECT_EQ(Pictures[0].Line->Y, Before->Y + Before->Line->Height);
    EXPECT_EQ(Pictures[1].Line->Y, Pictures[0].Line->Y + 20);
    EXPECT_EQ(After->Y, Pictures[1].Line->Y + 20);
    for (const auto &P : Pictures) {
      EXPECT_EQ(P.Part->X, 0);
      EXPECT_EQ(P.Line->Line->parts.front().FormatInline->FormatType(), fotFormatIMG);
    }
  }
  {
    Reader R;
    R.Load("<table width=\"600\" cellpadding=\"0\" cellspacing=\"0\"><tr><td>"
           "<img src=\"a.png\" width=\"600\" height=\"10\" style=\"display:block\">"
           "<img src=\"b.png\" width=\"600\" height=\"10\" style=\"display:block\"></td></tr></table>");
    const auto Pictures = PlacedImages(R.V);
    ASSERT_EQ(Pictures.size(), 2u);
    EXPECT_EQ(Pictures[1].Line->Y, Pictures[0].Line->Y + 10);
    for (const auto &P : Pictures) EXPECT_EQ(P.Line->X + P.Part->X, 8) << "the table keeps its 600 pixels";
  }
  {
    Reader R;
    R.Load("<p>before <img src=\"http://pictures.example/logo.png\" style=\"display:block\"> after</p>");
    const auto Pictures = PlacedImages(R.V);
    ASSERT_EQ(Pictures.size(), 1u);
    EXPECT_EQ(Pictures[0].Line, LineOf(R.V, u"before"));
    EXPECT_GT(Pictures[0].Part->X, 0);
    EXPECT_LE(Pictures[0].Part->Width, 20);
  }
}

// A newsletter of three bordered columns with blocked pictures and hidden
// text: the pre-headers and the hidden reference stay out of the text, the
// two banner pictures stand one above the other, the columns side by side
// inside the 600 pixels of their table, whose 1-pixel border is drawn.
TEST(ReaderView, AThreeColumnNewsletterKeepsItsColumnsAndBorders) {
  Reader R;
  R.Load(Fixture("mail_three_columns.html"));
  const std::string Text = Utf16ToUtf8(R.V.GetAllTextW());
  for (const char *Hidden : {"Three new titles", "ref 20417"})
    EXPECT_EQ(Text.find(Hidden), std::string::npos) << Hidden;
  EXPECT_NE(Text.find("Seats are free"), std::string::npos);
  const auto Pictures = PlacedImages(R.V);
  ASSERT_GE(Pictures.size(), 5u);
  // The table is centred in the 800-pixel window: its left edge at 100.
  const int Left = Pictures[0].Line->X + Pictures[0].Part->X;
  EXPECT_EQ(Pictures[1].Line->X + Pictures[1].Part->X, Left);
  EXPECT_EQ(Pictures[1].Line->Y, Pictures[0].Line->Y + 80);
  int ColumnX = -1;
  for (std::size_t i = 2; i < 5; ++i) {
    const int X = Pictures[i].Line->X + Pictures[i].Part->X;
    EXPECT_EQ(Pictures[i].Line->Y, Pictures[2].Line->Y) << i;
    EXPECT_GT(X, ColumnX) << i;
    EXPECT_LE(X + 180, Left + 600) << i;
    ColumnX = X;
  }
  // The table's 1-pixel border: its top edge spans the table, drawn once
  // (the cells take none of it); the rules between the columns are drawn.
  const auto Calls = R.Paint();
  int TopEdges = 0, Rules = 0;
  for (const auto &C : Calls) {
    if (C.rfind("Polygon ", 0) != 0) continue;
    int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    if (std::sscanf(C.c_str(), "Polygon %d,%d %d,%d", &X1, &Y1, &X2, &Y2) != 4) continue;
    if (C.find("#00CCCCCC") != std::string::npos && Y1 == Y2 && X1 == Left - 1 && X2 >= Left + 599) ++TopEdges;
    if (C.find("#00DDDDDD") != std::string::npos && X1 == X2 + 1) ++Rules;
  }
  EXPECT_EQ(TopEdges, 1);
  EXPECT_EQ(Rules, 2);
}

// A boxed letter: a centred 600-pixel table with a 1-pixel border, a banner
// whose tiled background picture (a data URL) lies under its white text, a
// rule drawn in its text colour and a footer whose important colour beats
// a more specific rule.
TEST(ReaderView, ABoxedLetterShowsItsBannerRuleAndFooter) {
  Reader R;
  R.Load(Fixture("mail_boxed_layout.html"));
  const auto Calls = R.Paint();
  const auto RunWith = [&](const std::string &Words) {
    for (std::size_t i = 0; i < Calls.size(); ++i)
      if (Calls[i].rfind("TextRun ", 0) == 0 && Calls[i].find(Words) != std::string::npos) return static_cast<int>(i);
    return -1;
  };
  const auto Tiles = Starting(Calls, "Tile");
  ASSERT_FALSE(Tiles.empty());
  for (const auto &T : Tiles) EXPECT_NE(T.find(" 8x8"), std::string::npos) << T;
  const int LastTile = static_cast<int>(std::find(Calls.begin(), Calls.end(), Tiles.back()) - Calls.begin());
  const int Banner = RunWith("Late opening");
  ASSERT_GE(Banner, 0);
  EXPECT_GT(Banner, LastTile);
  EXPECT_EQ(RunColour(Calls[static_cast<std::size_t>(Banner)]), "#00FFFFFF");
  const int Footer = RunWith("Station Road");
  ASSERT_GE(Footer, 0);
  EXPECT_EQ(RunColour(Calls[static_cast<std::size_t>(Footer)]), "#00777777");
  // The table's top edge, 600 pixels from its left corner, centred in the
  // window's 780 pixels of content; the rule a line across the text.
  int TopEdges = 0, Rules = 0;
  for (const auto &C : Calls) {
    int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    if (std::sscanf(C.c_str(), "Polygon %d,%d %d,%d", &X1, &Y1, &X2, &Y2) != 4 || Y1 != Y2) continue;
    if (C.find("#00CCCCCC") != std::string::npos && X1 == 10 + (780 - 600) / 2 && X2 >= X1 + 599) ++TopEdges;
    if (C.find("#00BBBBBB") != std::string::npos && X2 - X1 >= 500) ++Rules;
  }
  EXPECT_EQ(TopEdges, 1);
  EXPECT_EQ(Rules, 1);
}

// A receipt of items and amounts in a 600-pixel table without column
// widths, between dashed rules: the amounts' column is as wide as its
// widest amount and its padding, the descriptions take the rest, and each
// dashed rule spans the table in dashes.
TEST(ReaderView, AReceiptsAmountsTakeTheRoomTheyNeedBesideItsDescriptions) {
  Reader R;
  R.Load(Fixture("mail_receipt_dashed.html"));
  const auto Calls = R.Paint();
  // Centred in the 800 pixels; the amounts end at its right padding of 8.
  const int Left = 100, Right = Left + 600 - 8;
  for (const char *Amount : {"3.40", "11.90", "2.80", "2.10", "1.32"}) {
    const int X = RunX(Calls, Amount);
    ASSERT_GE(X, 0) << Amount;
    EXPECT_EQ(X + static_cast<int>(std::string(Amount).size()) * 6, Right) << Amount;
  }
  // The amounts' column: "11.90", 8 pixels on either side and a border of
  // 1. The long description fills the rest: 537 pixels within its padding
  // hold its first line to "packed " (522) and no further word ("by ", 18).
  const int ColumnLeft = Right + 8 - (5 * 6 + 16 + 1);
  std::vector<std::string> Lines;
  for (const auto &C : Starting(Calls, "TextRun")) {
    const std::string Text = C.substr(C.find('"') + 1, C.rfind('"') - C.find('"') - 1);
    if (Lines.empty() && Text.rfind("Hand-ground", 0) == 0) {
      EXPECT_EQ(std::stoi(C.substr(8)), Left + 8);
      Lines.push_back(Text);
    } else if (Lines.size() == 1) {
      Lines.push_back(Text);
    }
  }
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_EQ(Lines[0].substr(Lines[0].size() - 10), "and packed");
  EXPECT_LE(Left + 8 + static_cast<int>(Lines[0].size() + 1) * 6, ColumnLeft - 8);
  EXPECT_EQ(Lines[1].rfind("by hand", 0), 0u) << Lines[1];
  // Three dashed rules, each of many dashes from the table's left edge to its right.
  std::map<int, std::pair<int, int>> Rules;  // top: leftmost and rightmost x
  std::map<int, int> Dashes;
  for (const auto &C : Starting(Calls, "Polygon ")) {
    int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    if (C.find("#00888888") == std::string::npos ||
        std::sscanf(C.c_str(), "Polygon %d,%d %d,%d", &X1, &Y1, &X2, &Y2) != 4)
      continue;
    auto [It, New] = Rules.try_emplace(Y1, X1, X2);
    It->second = {std::min(It->second.first, X1), std::max(It->second.second, X2)};
    ++Dashes[Y1];
  }
  ASSERT_EQ(Rules.size(), 3u);
  for (const auto &[Y, Span] : Rules) {
    EXPECT_EQ(Span.first, Left) << Y;
    EXPECT_GE(Span.second, Left + 600 - 3) << Y;
    EXPECT_GT(Dashes[Y], 50) << Y;
  }
  // The amounts' dashed left borders stand at the column's left edge.
  int Sides = 0;
  for (const auto &C : Starting(Calls, "Polygon ")) {
    int X1 = 0, Y1 = 0;
    if (C.find("#00BBBBBB") == std::string::npos || std::sscanf(C.c_str(), "Polygon %d,%d", &X1, &Y1) != 2) continue;
    EXPECT_EQ(X1, ColumnLeft) << C;
    ++Sides;
  }
  EXPECT_GT(Sides, 10);
}

TEST(ReaderView, BlockedPicturesShowTheirPlaceholdersAndTheTextBelowStaysOnTheFirstScreen) {
  Reader R;
  R.Load(Fixture("blocked_pictures.html"));
  const auto Calls = R.Paint();
  const auto Pictures = Images(R.V);
  // The icon is 16 pixels square within a pixel of frame; the ALT text is 6
  // pixels a character and 13 high beside it.
  const struct {
    const char *Alt;
    int W, H;
  } Cases[] = {
      {"Example Shop", -1, 18},  // as wide as its cell, one line high
      {"Summer sale", 300, 300}, // a width alone, in compatibility mode: a square, as browsers draw it
      {"Banner", 200, 100},      // both sizes given
      {"Tall", 40, 40},          // so is a height alone
  };
  ASSERT_EQ(Pictures.size(), std::size(Cases));
  for (std::size_t i = 0; i < Pictures.size(); ++i) {
    const auto &C = Cases[i];
    SCOPED_TRACE(C.Alt);
    EXPECT_FALSE(Pictures[i]->Available);
    if (C.W > 0) {
      EXPECT_EQ(Pictures[i]->mywidth, C.W);
    }
    EXPECT_EQ(Pictures[i]->myheight, C.H);
    EXPECT_GE(RunX(Calls, C.Alt), 0) << "the ALT text is painted";
  }
  EXPECT_GT(Pictures[0]->mywidth, 600);
  EXPECT_LE(Pictures[0]->mywidth, 800);
  // A frame of four lines and the icon for each.
  EXPECT_EQ(Starting(Calls, "Line").size(), 4 * Pictures.size());
  EXPECT_EQ(Starting(Calls, "BitmapScaled").size(), Pictures.size());
  EXPECT_GE(RunX(Calls, "Read"), 0) << "the text after the pictures shows on the first screen";
}

TEST(ReaderView, PicturesTakeTheSizesTheMessageGivesAndNoTextRunsPastTheWindow) {
  Reader R;
  // Every picture "WxH.png" is W × H pixels.
  R.V.FOnImageRequest = [](TObject *, const std::u16string &Src, TStream *&Stream, std::u16string &, void *&, int,
                           int) {
    const std::string S = Utf16ToUtf8(Src.substr(Src.rfind(u'/') + 1));
    int W = 0, H = 0;
    if (std::sscanf(S.c_str(), "%dx%d.png", &W, &H) == 2) Stream = new TMemoryStream(images_test::ToBmp24(TBitmap32(W, H)));
  };
  R.Load(Fixture("picture_sizes.html"));
  const auto Calls = R.Paint();
  const auto Pictures = Images(R.V);
  const struct {
    const char *Alt;
    int W, H;
  } Cases[] = {
      {"Hero", 600, 203},    // a width alone scales the height
      {"Wide", 784, 156},    // max-width: 100% of the body's content
      {"Styled", 200, 100},  // CSS width with height:auto
      {"Unsized", 800, 50},  // wider than the window: fitted to it
  };
  ASSERT_EQ(Pictures.size(), std::size(Cases));
  for (std::size_t i = 0; i < Pictures.size(); ++i) {
    SCOPED_TRACE(Cases[i].Alt);
    EXPECT_TRUE(Pictures[i]->Available);
    EXPECT_EQ(Pictures[i]->mywidth, Cases[i].W);
    EXPECT_EQ(Pictures[i]->myheight, Cases[i].H);
  }
  // Each painted run ends inside the window (6 pixels a character).
  for (const auto &C : Starting(Calls, "TextRun")) {
    const std::size_t Open = C.find('"'), Close = C.rfind('"');
    EXPECT_LE(std::stoi(C.substr(8)) + static_cast<int>(Close - Open - 1) * 6, 800) << C;
  }
}

// The face of the first run whose text starts with Word, lower-cased; empty when none.
std::string FaceOf(const TViewerCss &V, const std::string &Word) {
  for (const auto &R : V.FormatLines())
    for (const auto &P : R.Line->parts)
      if (P.FormatInline && P.FormatInline->FormatType() == fotFormatText) {
        const auto *T = static_cast<const TFormatText *>(P.FormatInline);
        if (Utf16ToUtf8(T->Text()).rfind(Word, 0) != 0) continue;
        std::string F = Utf16ToUtf8(T->Font().Name);
        for (char &C : F) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
        return F;
      }
  return {};
}

TEST(ReaderView, RunsTakeTheFamiliesTheirStylesNameAmongTheMachinesFonts) {
  SetEngineFontFamilies({{u"DejaVu Sans", u"DejaVu Serif", u"DejaVu Sans Mono"},
                         {{"serif", "DejaVu Serif"}, {"sans-serif", "DejaVu Sans"}, {"monospace", "DejaVu Sans Mono"}},
                         {}});
  Reader R;
  R.V.Font.Name = u"DejaVu Serif";
  R.Load(Fixture("fonts.html"));
  SetEngineFontFamilies({});
  const struct {
    const char *Word, *Face;
  } Cases[] = {
      {"mono", "dejavu sans mono"},    // an installed family
      {"sans", "dejavu sans"},         // <font face>: faces the machine lacks stand for their kind
      {"code", "dejavu sans mono"},    // <pre>
      {"serifpara", "dejavu serif"},   //
      {"generic", "dejavu sans mono"}, // a generic family
      {"unknown", "dejavu serif"},     // nothing known: the message's default face
  };
  for (const auto &C : Cases) EXPECT_EQ(FaceOf(R.V, C.Word), C.Face) << C.Word;
}

// The index of the Nth (from 0) text run whose text is Word (leading blanks aside), -1 when none.
int RunIndex(const std::vector<std::string> &Calls, const std::string &Word, int N = 0) {
  for (std::size_t i = 0; i < Calls.size(); ++i) {
    if (Calls[i].rfind("TextRun ", 0) != 0) continue;
    const std::size_t Open = Calls[i].find('"'), Close = Calls[i].rfind('"');
    const std::string Text = Calls[i].substr(Open + 1, Close - Open - 1);
    if (Text.substr(Text.find_first_not_of(' ')) == Word && N-- == 0) return static_cast<int>(i);
  }
  return -1;
}
int CallY(const std::string &Call) { return std::stoi(Call.substr(Call.find(',') + 1)); }

TEST(ReaderView, TextDecorationsArePaintedAndSubscriptsSitBelowTheBaseline) {
  Reader R;
  R.Load(Fixture("decorations.html"));
  const auto Calls = R.Paint();
  // After its run, the line a decoration draws: "HorzLine X1,Y,X2" with Y
  // from the run's top (ascent 10 of 13) and X2 the last pixel it covers.
  const struct {
    const char *Word;
    int Dy, Length;  // Length 0: no line follows the run
  } Cases[] = {
      {"See the", 11, 48},  // a link: on over the blank to its next part
      {"offer", 11, 30},    // its last word: its own width
      {"now", 0, 0},
      {"under", 11, 30},  // <u>: the blank after it is not underlined
      {"over", 0, 24},      // overline at the top
      {"struck", 7, 36},    // <s>: through the middle
      {"cssunder", 11, 48},
      {"plain", 0, 0},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Word);
    const int I = RunIndex(Calls, C.Word);
    ASSERT_GE(I, 0);
    const bool Line = static_cast<std::size_t>(I + 1) < Calls.size() && Calls[I + 1].rfind("HorzLine ", 0) == 0;
    ASSERT_EQ(Line, C.Length > 0) << (Line ? Calls[I + 1] : Calls[I]);
    if (!Line) continue;
    const std::string &H = Calls[I + 1];
    const int X1 = std::stoi(H.substr(9)), X2 = std::stoi(H.substr(H.find(',', H.find(',') + 1) + 1));
    EXPECT_EQ(CallY(H) - CallY(Calls[I]), C.Dy) << H;
    EXPECT_EQ(X2 - X1 + 1, C.Length) << H;
  }
  // Subscripts are lowered and superscripts raised by a fraction of the line
  // (a quarter and a third of the 13-pixel run), not by a whole line.
  EXPECT_EQ(CallY(Calls[RunIndex(Calls, "2")]) - CallY(Calls[RunIndex(Calls, "H")]), 3);
  EXPECT_EQ(CallY(Calls[RunIndex(Calls, "2", 1)]) - CallY(Calls[RunIndex(Calls, "mc")]), -4);
}

TEST(ReaderView, TheTextOfAWrappedParagraphBreaksOnlyWhereTheParagraphEnds) {
  // 40 pixels of room: six characters a line.
  const struct {
    const char *Html, *Text;
  } Cases[] = {
      {"<p>abcde f</p><p>next</p>", "abcde f\r\nnext"},  // a last word of one character
      {"<p>abcde fg hi</p>", "abcde fg hi"},
      {"<p><b>abcde</b> <i>f</i></p><p>x</p>", "abcde f\r\nx"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Html);
    Reader R(60);
    R.Load(C.Html);
    ASSERT_GT(R.V.FormatLines().size(), 2u) << "the paragraph wraps";
    EXPECT_EQ(Utf16ToUtf8(R.V.GetAllTextW()).substr(0, std::string(C.Text).size()), C.Text);
  }
}

TEST(ReaderView, BoxesAreCentredCappedAndShowTheirBackgroundPictures) {
  Reader R;
  // The message's own part "cid:bg.png" is a 4 × 4 picture.
  R.V.FOnImageRequest = [](TObject *, const std::u16string &Src, TStream *&Stream, std::u16string &, void *&, int,
                           int) {
    if (Src == u"cid:bg.png") Stream = new TMemoryStream(images_test::ToBmp24(TBitmap32(4, 4)));
  };
  R.Load(Fixture("box_model.html"));
  const auto Calls = R.Paint();
  // The body's content is 780 wide from 10.
  EXPECT_EQ(std::stoi(Calls[RunIndex(Calls, "centred")].substr(8)), 10 + (780 - 200) / 2);
  const int Table = std::stoi(Calls[RunIndex(Calls, "centred", 1)].substr(8));
  EXPECT_GE(Table, 10 + (780 - 300) / 2);
  EXPECT_LE(Table, 10 + (780 - 300) / 2 + 6);
  for (const auto &C : Starting(Calls, "TextRun"))
    if (C.find("capped") != std::string::npos || C.find("whole width") != std::string::npos) {
      const std::size_t Open = C.find('"'), Close = C.rfind('"');
      EXPECT_LE(std::stoi(C.substr(8)) + static_cast<int>(Close - Open - 1) * 6, 10 + 300) << C;
    }
  // Both pictures are tiled over their boxes' colours, the text over them.
  const auto Tiles = Starting(Calls, "Tile");
  ASSERT_EQ(Tiles.size(), 2u);
  const int LastTile = static_cast<int>(std::find(Calls.begin(), Calls.end(), Tiles.back()) - Calls.begin());
  for (const char *Words : {"white on a", "white on a tiled"}) EXPECT_GT(RunIndex(Calls, Words), LastTile) << Words;
}

TEST(ReaderView, APaddedOrBorderedInlineElementShowsItsBoxAndItsTextMovesInward) {
  Reader R;
  R.Load(Fixture("inline_boxes.html"));
  const auto Calls = R.Paint();
  R.V.UpdateLines();
  const auto &Boxes = R.V.InlineBoxes();
  // Word: the first text in the element; Box: its box on the line (margin
  // out, border and padding in), First and Last: whether its left and right
  // borders show there; Next: the text after it and where it starts.
  const struct {
    const char *Word;
    int X;
    TRect Box;
    bool First, Last;
    const char *Next;
    int NextX;
  } Cases[] = {
      // "Before " is 42 wide from 8; padding 4px 10px around the 13-pixel line.
      {"button", 60, {50, 4, 106, 25}, true, true, "after", 112},
      // A margin of 8 outside a border of 2 and a padding of 6.
      {"Buy", 54, {46, 35, 104, 52}, true, true, "end", 118},
      // An inline block: its padding of 12 makes its line 37 high.
      {"block", 40, {20, 66, 90, 103}, true, true, "z", 96},
      // Broken over two lines of a narrow paragraph: each line has a box,
      // the left border on the first, the right one on the last.
      {"a marked phrase", 14, {8, 118, 110, 133}, true, false, "that", 8},
      {"that", 8, {8, 131, 74, 146}, false, true, "wraps", 38},
      // In a table cell, whose content is made when the table closes.
      {"cell", 38, {28, 192, 72, 205}, true, true, "over", 78},
      // A block inside the element: the element's box goes on on the line after it.
      {"top", 13, {8, 252, 31, 265}, true, false, "inner", 8},
      {"tail", 8, {8, 278, 37, 291}, false, true, "x", 43},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Word);
    EXPECT_EQ(RunX(Calls, C.Word), C.X);
    EXPECT_EQ(RunX(Calls, C.Next), C.NextX);
    const auto It = std::find_if(Boxes.begin(), Boxes.end(), [&](const TCssViewer::TInlineBoxRef &B) {
      return B.Box.Left == C.Box.Left && B.Box.Top == C.Box.Top;
    });
    ASSERT_NE(It, Boxes.end());
    EXPECT_EQ(It->Box.Right, C.Box.Right);
    EXPECT_EQ(It->Box.Bottom, C.Box.Bottom);
    EXPECT_EQ(It->First, C.First);
    EXPECT_EQ(It->Last, C.Last);
  }
  // The backgrounds fill the boxes inside their borders, and the border is painted in its colour.
  for (const char *Fill : {"FillRect 50,4,106,25 #00CC6600", "FillRect 20,66,90,103 #00228822",
                           "FillRect 9,119,110,132 #0000EEFF", "FillRect 8,132,73,145 #0000EEFF"})
    EXPECT_NE(std::find(Calls.begin(), Calls.end(), Fill), Calls.end()) << Fill;
  EXPECT_NE(std::find(Calls.begin(), Calls.end(), "Polygon 46,35 104,35 102,37 48,37 #000000CC"), Calls.end());
  // A link's padding is part of the link.
  const TFormatInline *Padding = R.V.InlineAtPoint(50, 43), *Text = R.V.InlineAtPoint(58, 43);
  ASSERT_NE(Padding, nullptr);
  ASSERT_NE(Text, nullptr);
  EXPECT_NE(Padding, Text);
  EXPECT_GE(Text->UrlId, 0);
  EXPECT_EQ(Padding->UrlId, Text->UrlId);
  // A hidden element keeps its room and paints neither its box nor its text.
  EXPECT_EQ(RunX(Calls, "here"), 8 + 7 * 6 + (2 + 4) + 4 * 6 + (4 + 2) + 6);
  EXPECT_EQ(RunX(Calls, "gone"), -1);
  for (const auto &Call : Calls) EXPECT_EQ(Call.find("#00563412"), std::string::npos) << Call;
  // Elements without padding, border or margin make no box and move nothing.
  EXPECT_EQ(RunX(Calls, "span"), 8 + 6 * 6);
  EXPECT_EQ(RunX(Calls, "bold"), 8 + 11 * 6);
  for (const auto &B : Boxes) EXPECT_TRUE(B.Box.Bottom <= 161 || B.Box.Top >= 161 + 13) << B.Box.Top;
}

}  // namespace
}  // namespace render
