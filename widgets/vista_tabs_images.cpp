/*
 * Keeps one bitmap strip for all tab strips and cuts finished tab images from it. A build loads
 * the strip, recolours it for the theme, stores it and raises a counter; the strip is built on
 * first use if nobody asked for it earlier. Composing a tab works only on the strip passed in, so
 * it neither reads nor changes the shared one. A reference to the shared strip lasts only until
 * the next build or free.
 */
#include "widgets/vista_tabs_images.h"

#include <algorithm>
#include <vector>

#include "foundation/png_images.h"
#include "widgets/vista_tabs.h"

namespace {

struct TSliceBounds {
  int X1, X2, Y1, Y2;  // inclusive
};
// Indexed by TMxTabSlice, so the rows must stay in the order of that enum.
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
  // The exclusive right and bottom make Width() and Height() come out right: columns 65 to 71 give
  // 72 - 65 = 7.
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
          // Without the break, a system colour just written could match a later placeholder and be
          // replaced again.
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
  // A failed load still yields a strip that covers every slice, whose last column is 187.
  if (!Strip) Strip = std::make_unique<TBitmap32>(188, 16);
  ThemeStripPixels(*Strip, Theme, Color);
  Shared().Bitmap = std::move(Strip);
  ++Shared().Generation;
}

void FreeTabSetImages() { Shared().Bitmap.reset(); }

const TBitmap32 &TabSetImages() {
  // After a free this builds for the automatic theme, whatever theme was used before.
  if (!Shared().Bitmap) BuildTabSetImages(mxtAuto, clHighlight);
  return *Shared().Bitmap;
}

int TabSetImagesGeneration() { return Shared().Generation; }

TBitmap32 ComposeTabImage(const TBitmap32 &Strip, TMxTabSlice Piece, int Width, int Height, int Cross, int CrossX,
                          int CrossY, std::uint32_t Color) {
  TBitmap32 Tab(std::max(Width, 0), std::max(Height, 0));
  if (Tab.Empty() || Strip.Empty()) return Tab;
  const TRect P = TabSetSliceRect(Piece);
  // Copies the source rectangle S (in strip coordinates) stretched over the
  // tab's columns [X1, X2) and all its rows, nearest neighbour.
  auto Stretch = [&](TRect S, int X1, int X2) {
    // Clamping comes before scaling, so a narrow tab squeezes a part instead of cropping it: at
    // width 10 the 14 right-edge columns shrink into 10.
    X1 = std::max(X1, 0);
    X2 = std::min(X2, Width);
    if (X2 <= X1 || S.IsEmpty()) return;
    for (int y = 0; y < Height; ++y) {
      const int SY = std::min(S.Top + y * S.Height() / Height, Strip.Height() - 1);
      for (int x = X1; x < X2; ++x) {
        const int SX = std::min(S.Left + (x - X1) * S.Width() / (X2 - X1), Strip.Width() - 1);
        Tab.Pixel(x, y) = Strip.Pixel(SX, SY);
      }
    }
  };
  auto Part = [&](const TRect &R) { return TRect{P.Left + R.Left, P.Top + R.Top, P.Left + R.Right, P.Top + R.Bottom}; };
  Stretch(Part(kTabPieceLeft), 0, kTabPieceLeft.Width());
  // The body runs four columns under the right edge, which must therefore be drawn after it: at
  // width 60 the body fills 4 to 49 and the edge then overwrites from 46.
  Stretch(Part(kTabPieceBody), kTabPieceLeft.Width(), Width - 10);
  Stretch(Part(kTabPieceRight), Width - kTabPieceRight.Width(), Width);
  if (Cross > 0) {
    const TRect C = TabSetSliceRect(Cross == 2 ? mtsCloseHot : mtsCloseNormal);
    for (int y = 0; y < C.Height(); ++y)
      for (int x = 0; x < C.Width(); ++x) {
        const int TX = CrossX + x, TY = CrossY + y;
        if (TX < 0 || TY < 0 || TX >= Width || TY >= Height) continue;
        const std::uint32_t Px = Strip.Pixel(C.Left + x, C.Top + y);
        if ((Px & 0xFFFFFF) != 0xFF0000) Tab.Pixel(TX, TY) = Px;
      }
  }
  // Tinting comes last so that the cross takes the tab's colour too.
  if (Color != clDefault) {
    std::vector<std::uint32_t> Pixels(static_cast<std::size_t>(Width) * Height);
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) Pixels[static_cast<std::size_t>(y) * Width + x] = Tab.Pixel(x, y) & 0xFFFFFF;
    ColorizeBitmap(Pixels, SwapRedBlue(ColorToRGB(Color)));
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) Tab.Pixel(x, y) = 0xFF000000u | Pixels[static_cast<std::size_t>(y) * Width + x];
  }
  return Tab;
}
