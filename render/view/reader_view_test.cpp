// HTML mail as a reader sees it: fixtures of testdata/render loaded in the
// message viewer at 800 pixels and painted on a recording canvas (the fixed
// measurer: 6 pixels a character, lines 13 high), checked for what shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/canvas.h"
#include "platform/utf.h"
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
      {"block", false, false},
      {"hiddenpic", false, false},
      {"Visible", true, true},
      {"secret", false, true},  // visibility:hidden keeps its place
      {"nested", false, true},  // and is inherited
      {"after.", true, true},
  };
  for (const auto &C : Cases) {
    EXPECT_EQ(RunX(Calls, C.Word) >= 0, C.Painted) << C.Word;
    EXPECT_EQ(Text.find(C.Word) != std::string::npos, C.InText) << C.Word;
  }
  // "Before secret after.": the hidden word's room stays on the line.
  EXPECT_EQ(RunX(Calls, "after.") - RunX(Calls, "Before"), 14 * 6);
}

}  // namespace
}  // namespace render
