/*
 * Holds the one bitmap strip from which the tab pictures are cut, and recolours it for a theme.
 * BuildTabSetImages loads, recolours and stores the strip, then raises the generation by which
 * users notice that their copies are stale. TabSetImages builds a default strip on first use or
 * after a free.
 */
#include "mainwindow/controls/vista_tabs_images.h"

#include <vector>

#include "foundation/png_images.h"
#include "mainwindow/controls/vista_tabs.h"

namespace {

struct TSliceBounds {
  int X1, X2, Y1, Y2;  // inclusive
};
// Indexed by TMxTabSlice, so the order must match that enum.
constexpr TSliceBounds kSlices[] = {
    {0, 19, 0, 15},    {21, 40, 0, 15},   {42, 61, 0, 15},   {63, 63, 0, 15},   {65, 71, 0, 5},
    {65, 71, 6, 11},   {72, 72, 0, 15},   {74, 87, 0, 15},   {89, 102, 0, 15},  {103, 116, 0, 15},
    {117, 130, 0, 15}, {131, 144, 0, 15}, {145, 158, 0, 15}, {159, 172, 0, 15}, {173, 186, 0, 15},
    {187, 187, 0, 4},
};

struct TSharedTabStrip {
  std::unique_ptr<TBitmap32> Bitmap;
  int Generation = 0;
};
TSharedTabStrip &Shared() {
  static TSharedTabStrip strip;
  return strip;
}

}  // namespace

TRect TabSetSliceRect(TMxTabSlice Slice) {
  const TSliceBounds &S = kSlices[Slice];
  // The right and bottom edges become exclusive: 0..19 by 0..15 gives a 20 by 16 rectangle.
  return TRect{S.X1, S.Y1, S.X2 + 1, S.Y2 + 1};
}

void ThemeStripPixels(TBitmap32 &Strip, TMxTheme Theme, TColor Color) {
  const int W = Strip.Width(), H = Strip.Height();
  std::vector<std::uint32_t> Pixels(static_cast<std::size_t>(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) Pixels[static_cast<std::size_t>(y) * W + x] = Strip.Pixel(x, y) & 0xFFFFFF;
  if (Theme == mxtFlat) {
    const std::pair<TColor, TColor> Replace[] = {{0x000000, ColorToRGB(clBtnShadow)},
                                                 {0x000080, ColorToRGB(clBtnFace)},
                                                 {0x00FF00, ColorToRGB(clBtnShadow)},
                                                 {0x00FFFF, 0x000000}};
    for (std::uint32_t &P : Pixels)
      for (const auto &[From, To] : Replace)
        if (P == SwapRedBlue(From)) {
          P = SwapRedBlue(To);
          // Stops a replaced pixel from matching a later pair as well.
          break;
        }
  } else {
    ColorizeBitmap(Pixels, SwapRedBlue(ColorToRGB(Color)));
  }
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) Strip.Pixel(x, y) = 0xFF000000u | Pixels[static_cast<std::size_t>(y) * W + x];
}

void BuildTabSetImages(TMxTheme Theme, TColor Color) {
  auto Strip = LoadPngBitmap32Res(Theme == mxtFlat ? u"TMXVISTATABSET_TABS_FLAT_PNG" : u"TMXVISTATABSET_TABS_BLACK_PNG");
  // Without the resource a blank strip takes its place, just large enough for the slice table,
  // which ends at 187 and 15.
  if (!Strip) Strip = std::make_unique<TBitmap32>(188, 16);
  ThemeStripPixels(*Strip, Theme, Color);
  Shared().Bitmap = std::move(Strip);
  ++Shared().Generation;
}

void FreeTabSetImages() { Shared().Bitmap.reset(); }

const TBitmap32 &TabSetImages() {
  if (!Shared().Bitmap) BuildTabSetImages(mxtAuto, clHighlight);
  return *Shared().Bitmap;
}

int TabSetImagesGeneration() { return Shared().Generation; }
