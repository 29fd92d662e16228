#pragma once
// Image caches: the glyphs of one size rendered into an image list when they
// are first asked for (copied when a version has the size, else scaled with
// a Lanczos kernel), and the blended drawing of glyphs and bitmaps that
// menus, lists and buttons use.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "render/images/bitmap32_image_lists.h"
#include "uidef/glyphs/glyph_parser.h"

enum TBlendType { btNone, btOpaque, btBlend100, btBlend75, btBlend50, btGrayOut };

// The master alpha a blend type draws with: 192, 128 and 96 for btBlend75,
// btBlend50 and btGrayOut, 255 for the others.
std::uint8_t BlendTypeAlpha(TBlendType Blend);

class TImageCache {
public:
  explicit TImageCache(const TXMLGlyphParser &AGlyphs);
  // Empties the cache and gives its list the new size.
  void SetImageSize(int W, int H);
  // The index of glyph Id in the list, rendered on first use; -1 for a glyph
  // without versions.
  int GetImageIndex(std::uint32_t Id);
  int Width() const { return FImages->GetWidth(); }
  int Height() const { return FImages->GetHeight(); }
  TBitmap32HolderImageList &Images() { return *FImages; }
  // The glyph whose image has that index; false for none.
  bool FindIdOfIndex(int Index, std::uint32_t &Id) const;
  // Blends the image of entry Index onto the canvas at (X, Y) through the
  // cache's work bitmap; nothing for an index without a glyph of the size.
  void DrawEntry(TBitmap32 &Canvas, int X, int Y, TBlendType Blend, int Index);

private:
  const TXMLGlyphParser &FGlyphs;
  std::unordered_map<std::uint32_t, int> FImageInd;
  std::unique_ptr<TBitmap32HolderImageList> FImages;
  std::unique_ptr<TBitmap32> FCache;
  int FWidth = 0, FHeight = 0;
};

// The version's rectangle as a new bitmap of Width x Height: copied at its
// own size, scaled with a Lanczos kernel otherwise. Drawn opaquely.
TBitmap32 RenderGlyphVersion(const TGlyphVersion &Version, int Width, int Height);

// Glyph definition Def at Width x Height blended onto the canvas at (X, Y):
// the version of exactly that size, else the first scaled to it.
void DrawGlyphDef(TBitmap32 &Canvas, int X, int Y, TBlendType Blend, PGlyphDef Def, int Height, int Width);
// The whole of Source blended onto Dest at (0, 0).
void DrawBitmap32Blended(TBitmap32 &Dest, TBlendType Blend, const TBitmap32 &Source);
// The part (SrcX, SrcY, W, H) of Source blended onto Dest at (X, Y), clipped.
void BlendBitmapPart(TBitmap32 &Dest, int X, int Y, TBlendType Blend, const TBitmap32 &Source, int SrcX, int SrcY,
                     int W, int H);
