// Small documents laid out end to end whose boxes are compared with what a
// browser lays out for the same documents. The browser's values were read
// from a browser run headless (the page's DOM dumped after its script, an
// 800 × 600 window) from getBoundingClientRect() and getComputedStyle() of the same
// snippets; text plays no part in them, so the fixed measurer serves.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "render/layout/css_driver.h"
#include "render/layout/format_box.h"
#include "render/layout/layout_dump.h"
#include "render/layout/layout_test_support.h"
#include "tests/support/recording_canvas.h"

namespace render {
namespace {

// Every picture named "wxh.png" is w × h pixels; others are missing.
class TSizedPictures : public TImageSizeSource {
public:
  bool PictureSize(const std::u16string &Src, int &W, int &H) override {
    const std::string S(Src.begin(), Src.end());
    return std::sscanf(S.c_str(), "%dx%d.png", &W, &H) == 2;
  }
};

// A document built and laid out in an 800-pixel window.
struct Probe {
  explicit Probe(std::string_view Html) {
    D.Layout.WindowWidth = 800;
    D.Layout.Images = &Pictures;
    FeedHtml(P, D, Html);
  }
  std::string Dump() const { return D.Body() ? DumpLayout(*D.Body()) : "<no body>"; }
  // The Ith box of the body, then its Jth box, and so on.
  const TFormatBox &Box(std::initializer_list<std::size_t> Path) const {
    const TFormatBox *B = D.Body();
    for (std::size_t I : Path) B = &static_cast<const TFormatBox &>(*B->Objs.at(I));
    return *B;
  }
  TSizedPictures Pictures;
  TFixedTextMeasurer M;
  TDTDparsing P;
  TCssDriver D{&P, nullptr, &M};
};

// A rule of the document's sheet gives a table the border its BORDER
// attribute denies it.
TEST(BrowserProbe, ARuleBeatsAPresentationalAttribute) {
  const struct {
    const char *Html;
    int Height;  // the table's, in the browser
  } kCases[] = {
      {"<style>#h{border-bottom:5px solid #000}</style><body style='margin:0'>"
       "<table border=0 id=h cellspacing=0 cellpadding=0 width=300><tr><td style='height:20px'></td></tr></table>",
       25},
      {"<style>#h{border:0}</style><body style='margin:0'>"
       "<table border=4 id=h cellspacing=0 cellpadding=0 width=300><tr><td style='height:20px'></td></tr></table>",
       20},
  };
  for (const auto &C : kCases) {
    Probe Page(C.Html);
    EXPECT_EQ(Page.Box({0}).VisHeight, C.Height) << C.Html << "\n" << Page.Dump();
  }
}

// Margins and paddings in percentages take the containing block's width:
// in a 500-pixel box, 10% is 50 pixels, also across and after a change of
// the window's width.
TEST(BrowserProbe, PercentageSidesTakeTheContainingBlocksWidth) {
  const std::string Html =
      "<!DOCTYPE html><body style='margin:0'><div style='width:500px'>"
      "<div style='margin-top:10%;padding-top:6%;margin-left:5%;padding-left:2%;height:10px'></div></div>"
      "<div style='padding:5%'></div>";
  Probe Page(Html);
  const TFormatBox &Inner = Page.Box({0, 0});
  const struct {
    const char *What;
    int Ours, Browser;
  } kCases[] = {
      {"top (the margin collapses through the outer box)", Page.Box({0}).Top + Inner.Top, 50},
      {"left", Inner.Left, 25},
      {"height", Inner.VisHeight, 40},
      {"width", Inner.VisWidth, 475},
      {"height of a box padded by 5% of the window", Page.Box({1}).VisHeight, 80},
  };
  for (const auto &C : kCases) EXPECT_EQ(C.Ours, C.Browser) << C.What << "\n" << Page.Dump();
  // The window's width is the base of the body's boxes: by the same rule
  // 400 pixels give 40.
  Page.D.Layout.WindowWidth = 400;
  Page.D.ReFormatAllObjs();
  EXPECT_EQ(Page.Box({1}).VisHeight, 40) << Page.Dump();
  EXPECT_EQ(Page.Box({0, 0}).Left, 25);
}

// In standards mode a given width and height are those of the content:
// padding and border come on top, unless "box-sizing: border-box" says they
// are inside. Compatibility mode keeps them inside.
TEST(BrowserProbe, StandardsModeWidthsLeavePaddingAndBorderOut) {
  const struct {
    const char *Doctype;
    const char *Style;
    int Width, Height;  // the browser's in standards mode
  } kCases[] = {
      {"<!DOCTYPE html>", "width:300px;padding:20px;border:5px solid", 350, 50},
      {"<!DOCTYPE html>", "width:300px;padding:20px;border:5px solid;box-sizing:content-box", 350, 50},
      {"<!DOCTYPE html>", "width:300px;padding:20px;border:5px solid;box-sizing:border-box", 300, 50},
      {"<!DOCTYPE html>", "width:50%;padding:10px;border:2px solid", 424, 24},
      {"<!DOCTYPE html>", "width:300px;height:40px;padding:20px;border:5px solid", 350, 90},
      {"<!DOCTYPE html>", "width:300px;height:100px;padding:20px;border:5px solid;box-sizing:border-box", 300, 100},
      // Compatibility mode: the frame stays inside the width (the browser
      // draws 350 × 50 here too; the engine keeps its old measure).
      {"", "width:300px;padding:20px;border:5px solid", 300, 50},
  };
  for (const auto &C : kCases) {
    Probe Page(std::string(C.Doctype) + "<body style='margin:0'><div style='" + C.Style + "'></div>");
    EXPECT_EQ(Page.Box({0}).VisWidth, C.Width) << C.Doctype << C.Style << "\n" << Page.Dump();
    EXPECT_EQ(Page.Box({0}).VisHeight, C.Height) << C.Doctype << C.Style;
  }
}

// A cell's width in pixels is its content's outside compatibility mode: its
// padding and border widen the column, unless box-sizing puts them inside.
TEST(BrowserProbe, AStandardsModeCellsWidthLeavesPaddingAndBorderOut) {
  const char *const kTransitional =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">";
  const struct {
    const char *Doctype;
    const char *Cell;  // the second cell's attributes
    int Width;         // its width in the browser
  } kCases[] = {
      {kTransitional, "width=180 style='padding:16px'", 212},
      {kTransitional, "style='width:180px;padding:16px'", 212},
      {"<!DOCTYPE html>", "width=180 style='padding:16px;border:2px solid'", 216},
      {"<!DOCTYPE html>", "width=180 style='padding:16px;box-sizing:border-box'", 180},
  };
  for (const auto &C : kCases) {
    Probe Page(std::string(C.Doctype) +
               "<body style='margin:0'><table width=800 border=0 cellpadding=0 cellspacing=0><tr><td>a</td><td " +
               C.Cell + ">b</td></tr></table>");
    EXPECT_EQ(Page.Box({0, 1}).VisWidth, C.Width) << C.Doctype << C.Cell << "\n" << Page.Dump();
  }
}

// A line that holds nothing but a picture is as tall as the picture in the
// compatibility and almost-standards modes (the doctypes of XHTML 1.0
// Transitional and Frameset, and of HTML 4.01 Transitional and Frameset with
// a system identifier); in standards mode the font's line height holds.
TEST(BrowserProbe, ALineOfAPictureAloneShrinksToItOutsideStandardsMode) {
  const char *const kBody =
      "<body style='margin:0'><table cellspacing=0 cellpadding=0><tr>"
      "<td style='font-size:34px;line-height:100%'><img src='16x16.png'></td></tr></table>"
      "<div style='font-size:34px;line-height:100%'><img src='16x16.png'></div>"
      "<div style='font-size:34px;line-height:100%'><img src='16x16.png'> x</div>";
  const struct {
    const char *Doctype;
    int Cell, Box, WithText;  // the browser's heights
  } kCases[] = {
      {"", 16, 16, 34},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">",
       16, 16, 34},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Frameset//EN\" "
       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-frameset.dtd\">",
       16, 16, 34},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">",
       16, 16, 34},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", 16, 16, 34},
      {"<!DOCTYPE html>", 34, 34, 34},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">",
       34, 34, 34},
  };
  for (const auto &C : kCases) {
    Probe Page(std::string(C.Doctype) + kBody);
    EXPECT_EQ(Page.Box({0}).VisHeight, C.Cell) << C.Doctype << "\n" << Page.Dump();
    EXPECT_EQ(Page.Box({1}).VisHeight, C.Box) << C.Doctype;
    EXPECT_EQ(Page.Box({2}).VisHeight, C.WithText) << C.Doctype;
  }
}

}  // namespace
}  // namespace render
