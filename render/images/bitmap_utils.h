#pragma once
// The small toolbox of 32-bit bitmaps and resources that glyphs, skins, the
// picture viewers and the image caches share: choosing a bitmap's resampler,
// the resource names of image files, and recolouring pixel by pixel.

#include <cstdint>
#include <string>

#include "foundation/image_lists.h"

// Gives Bitmap a nearest-neighbour resampler unless it has one.
void SetNearestResampler(TBitmap32 &Bitmap);
// Makes Bitmap resample with a Lanczos kernel: a kernel resampler keeps its
// Lanczos kernel or gets a new one; any other resampler is replaced.
void SetLanczosResampler(TBitmap32 &Bitmap);

// The resource name of an image file: the name without its path, upper-cased,
// every "." and "-" replaced by "_" ("C:\glyphs\check-box.png" gives CHECK_BOX_PNG).
std::u16string ImageResName(const std::u16string &FileName);

// A pixel combiner: blends the source pixel F onto B with master alpha M.
using TPixelCombiner = void (*)(void *UserData, std::uint32_t F, std::uint32_t &B, std::uint32_t M);

// Passes every pixel of Bitmap (row by row) through Combiner with B = 0 and
// M = 255 and stores the resulting B as the pixel.
void ApplyPixelCombiner(TBitmap32 &Bitmap, TPixelCombiner Combiner, void *UserData);

// The colour (0xAARRGGBB) that ReplaceColorCombiner recolours to; callers on
// the main thread set it before they apply the combiner.
extern std::uint32_t ReplacementColor32;

// The pixel combiners (UserData is not used).
struct TBlendMode {
  // F with the hue and saturation of ReplacementColor32, F's lightness and
  // alpha, blended onto B with master alpha M.
  static void ReplaceColorCombiner(void *UserData, std::uint32_t F, std::uint32_t &B, std::uint32_t M);
  // B's colour channels become the grey of F mixed over B by alpha(F) x M.
  static void GrayOutCombiner(void *UserData, std::uint32_t F, std::uint32_t &B, std::uint32_t M);
};

// Hue, saturation and lightness (each 0..1) of a pixel's colour, and back.
void RGBToHSL(std::uint32_t Color, float &H, float &S, float &L);
std::uint32_t HSLToRGB(float H, float S, float L);
