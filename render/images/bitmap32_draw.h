#pragma once
// Drawing 32-bit bitmaps onto each other: the memory blend of two pixels,
// clipped drawing with a bitmap's draw mode and master alpha, and stretched
// drawing through the bitmap's resampler (render/images/resamplers.h).

#include <cstdint>

#include "foundation/image_lists.h"

// F blended over B with master alpha M (0..255): F covers alpha(F) x M / 255
// of the pixel, B the rest in proportion to its own alpha, so that over a
// transparent pixel F keeps its colour. M = 0 or a transparent F leaves B.
std::uint32_t BlendMem(std::uint32_t F, std::uint32_t B, std::uint32_t M);

// Draws the part (SrcX, SrcY, Width, Height) of Src onto Dst at (X, Y),
// clipped to both bitmaps: copied when Src's draw mode is opaque, otherwise
// blended with Src's master alpha.
void DrawBitmap32Part(TBitmap32 &Dst, int X, int Y, const TBitmap32 &Src, int SrcX, int SrcY, int Width,
                      int Height);
// The whole of Src at (X, Y).
void DrawBitmap32(TBitmap32 &Dst, int X, int Y, const TBitmap32 &Src);

// Src scaled to Width x Height by its resampler (nearest neighbour without
// one), keeping its draw mode and master alpha; empty for a size of 0.
TBitmap32 StretchBitmap32(const TBitmap32 &Src, int Width, int Height);
// Src drawn stretched over (X, Y, Width, Height) of Dst with its draw mode.
void StretchDrawBitmap32(TBitmap32 &Dst, int X, int Y, int Width, int Height, const TBitmap32 &Src);
