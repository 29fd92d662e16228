/*
 * Composites 32-bit pixels with alpha in the top byte, clipped to both bitmaps. Whole-bitmap and
 * stretched drawing both end in the part-drawing routine, which copies rows or blends pixel by
 * pixel as the source's DrawMode says. Stretching first builds a scaled temporary that carries the
 * source's drawing settings.
 */
#include "render/images/bitmap32_draw.h"

#include <algorithm>

#include "render/images/resamplers.h"

std::uint32_t BlendMem(std::uint32_t F, std::uint32_t B, std::uint32_t M) {
  // Effective coverage, rounded: F's alpha 128 with M 128 gives 16511 / 255 = 64. M above 255
  // counts as 255.
  const std::uint32_t a = ((F >> 24) * std::min<std::uint32_t>(M, 255) + 127) / 255;
  if (a == 0) return B;
  if (a == 255) return F;
  const std::uint32_t na = 255 - a;
  const std::uint32_t ba = B >> 24;
  if (ba == 255) {
    auto mix = [&](int shift) {
      const std::uint32_t f = (F >> shift) & 0xFF, b = (B >> shift) & 0xFF;
      return ((f * a + b * na + 127) / 255) << shift;
    };
    return 0xFF000000u | mix(16) | mix(8) | mix(0);
  }
  // Over a pixel that is not opaque each colour counts by its share of the
  // covered area, so that blending onto transparent pixels keeps F's colour.
  const std::uint32_t bw = ba * na;  // B's weight, scaled by 255
  const std::uint32_t aw = a * 255;
  // Never zero, since a is at least 1 here. With a = 128 over ba = 0, total is 32640, so merge
  // returns F's colour and alpha comes out as 128.
  const std::uint32_t total = aw + bw;
  auto merge = [&](int shift) {
    const std::uint32_t f = (F >> shift) & 0xFF, b = (B >> shift) & 0xFF;
    return ((f * aw + b * bw + total / 2) / total) << shift;
  };
  const std::uint32_t alpha = (total + 127) / 255;
  return (alpha << 24) | merge(16) | merge(8) | merge(0);
}

void DrawBitmap32Part(TBitmap32 &Dst, int X, int Y, const TBitmap32 &Src, int SrcX, int SrcY, int Width,
                      int Height) {
  // Clip the source part to Src, then the target to Dst, moving both together.
  auto clip = [](int &d, int &s, int &len, int srcLen, int dstLen) {
    // A negative start shortens the run and shifts the other side equally: s = -3, d = 10, len = 8
    // becomes s = 0, d = 13, len = 5.
    if (s < 0) { d -= s; len += s; s = 0; }
    if (d < 0) { s -= d; len += d; d = 0; }
    len = std::min({len, srcLen - s, dstLen - d});
  };
  clip(X, SrcX, Width, Src.Width(), Dst.Width());
  clip(Y, SrcY, Height, Src.Height(), Dst.Height());
  // Clipping leaves a zero or negative length when nothing overlaps.
  if (Width <= 0 || Height <= 0) return;
  const bool blend = Src.DrawMode == TDrawMode::dmBlend;
  for (int row = 0; row < Height; ++row) {
    const std::uint32_t *s = Src.ScanLine(SrcY + row) + SrcX;
    std::uint32_t *d = Dst.ScanLine(Y + row) + X;
    // Without blending, source alpha is copied as it is and MasterAlpha has no effect.
    if (!blend) {
      std::copy(s, s + Width, d);
      continue;
    }
    for (int i = 0; i < Width; ++i) d[i] = BlendMem(s[i], d[i], Src.MasterAlpha);
  }
}

void DrawBitmap32(TBitmap32 &Dst, int X, int Y, const TBitmap32 &Src) {
  DrawBitmap32Part(Dst, X, Y, Src, 0, 0, Src.Width(), Src.Height());
}

TBitmap32 StretchBitmap32(const TBitmap32 &Src, int Width, int Height) {
  TBitmap32 out;
  if (Width <= 0 || Height <= 0 || Src.Empty()) return out;
  if (Width == Src.Width() && Height == Src.Height()) {
    out = Src;
  } else {
    ResampleBitmap32(Src, out, Width, Height);
  }
  out.DrawMode = Src.DrawMode;
  out.MasterAlpha = Src.MasterAlpha;
  return out;
}

void StretchDrawBitmap32(TBitmap32 &Dst, int X, int Y, int Width, int Height, const TBitmap32 &Src) {
  // The full target size is scaled before any clipping, so the cost follows Width and Height even
  // when little of it lands inside Dst.
  TBitmap32 scaled = StretchBitmap32(Src, Width, Height);
  DrawBitmap32(Dst, X, Y, scaled);
}
