#pragma once
// A viewer over a fake window (300 x 60, the fixed measurer: 6 pixels a
// character, lines 13 pixels high) that loads a whole document, for the
// viewer's tests.

#include <string>

#include "render/paint/paint_test_support.h"
#include "render/view/css_viewer.h"

namespace render {

struct TTestViewer {
  explicit TTestViewer(int Width = 300, int Height = 60) {
    W.Width = Width;
    W.Height = Height;
  }
  void Load(const std::string &Html) {
    V.fullclear(true);
    V.GetData(Html.data(), static_cast<int>(Html.size()));
    V.ClearRelation();
    V.EndLoad();
  }
  TFakeScreenWindow W;
  TCssViewer V{&W};
};

}  // namespace render
