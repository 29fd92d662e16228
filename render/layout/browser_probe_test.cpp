// Small documents laid out end to end whose boxes are compared with what a
// browser lays out for the same documents. The browser's values were read
// beside Debian's chromium 156 headless (--headless --dump-dom, 800 × 600
// window) from getBoundingClientRect() and getComputedStyle() of the same
// snippets; text plays no part in them, so the fixed measurer serves.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "render/layout/css_driver.h"
#include "render/layout/format_box.h"
#include "render/layout/layout_dump.h"
#include "render/layout/layout_test_support.h"
#include "tests/support/recording_canvas.h"

namespace render {
namespace {

// A document built and laid out in an 800-pixel window.
struct Probe {
  explicit Probe(std::string_view Html) {
    D.Layout.WindowWidth = 800;
    FeedHtml(P, D, Html);
  }
  std::string Dump() const { return D.Body() ? DumpLayout(*D.Body()) : "<no body>"; }
  // The Ith box of the body, then its Jth box, and so on.
  const TFormatBox &Box(std::initializer_list<std::size_t> Path) const {
    const TFormatBox *B = D.Body();
    for (std::size_t I : Path) B = &static_cast<const TFormatBox &>(*B->Objs.at(I));
    return *B;
  }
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

}  // namespace
}  // namespace render
