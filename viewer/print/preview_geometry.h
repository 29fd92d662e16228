#pragma once
// The geometry of the print preview: the page bitmap that stands for the
// printer's sheet at screen size, the layout sizes on that bitmap, and the
// page panel fitted into the window.

#include "foundation/canvas.h"
#include "render/view/viewer_print.h"

namespace viewer {

// The printer's sheet (dots and dots per inch) and the screen (pixels and pixels per inch).
struct TPreviewDevice {
  int PW = 0, PH = 0, PX = 600, PY = 600;
  int SW = 0, SH = 0, LX = 96, LY = 96;
};
struct TPreviewSize {
  int Width = 0, Height = 0;
  bool operator==(const TPreviewSize &) const = default;
};
// The page bitmap: the sheet's aspect at the screen's width or height.
TPreviewSize PreviewBitmapSize(const TPreviewDevice &D);
// The layout sizes on a bitmap of size B for margins in centimetres: the
// zoom is the share of the sheet one screen inch of the bitmap shows.
render::TPrnSizes PreviewPageSizes(const TPreviewDevice &D, TPreviewSize B, double ML, double MT, double MR,
                                   double MB);
// The page panel in a space of MW x MH pixels: the sheet's aspect, as large
// as fits, centred.
TRect PreviewPanelRect(const TPreviewDevice &D, int MW, int MH);
// The page shown after typing Text on a document of Count pages: a number
// above Count shows the last page, below 1 the first; no number keeps Current.
int PreviewTypedPage(const std::u16string &Text, int Current, int Count);

}  // namespace viewer
