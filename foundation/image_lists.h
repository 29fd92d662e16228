#pragma once
// 32-bit pictures and image lists of our own, and the hooks through which the
// rendering engine (its image lists of 32-bit bitmaps) and the glyph manager
// of the user interface reach the foundation. Those subsystems fill the hooks
// when they start; the foundation only calls them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/object.h"

// A colour as 0x00BBGGRR.
using TColor = std::uint32_t;

// A picture of Width x Height pixels, each 0xAARRGGBB.
class TBitmap32 : public TObject {
public:
  TBitmap32(int AWidth, int AHeight);
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  std::uint32_t &Pixel(int X, int Y) { return fPixels[static_cast<std::size_t>(Y) * fWidth + X]; }
  std::uint32_t Pixel(int X, int Y) const { return fPixels[static_cast<std::size_t>(Y) * fWidth + X]; }
  // Every pixel opaque in the colour.
  void Fill(TColor Color);

private:
  int fWidth, fHeight;
  std::vector<std::uint32_t> fPixels;
};

// An opaque pixel of a colour.
std::uint32_t ColorToPixel(TColor Color);

// An image list of 32-bit bitmaps, as the rendering engine holds them.
class TBitmap32HolderImageList {
public:
  virtual ~TBitmap32HolderImageList() = default;
  virtual int ImageCount() const = 0;
  virtual int ImageWidth() const = 0;
  virtual int ImageHeight() const = 0;
  // Draws image Index at (X, Y) on Canvas with the master alpha, blended when Blend.
  virtual void DrawOnCanvas(TBitmap32 &Canvas, int X, std::uint8_t MasterAlpha, bool Blend, int Index, int Y) = 0;
};

// The image list handed to list and tree controls: opaque bitmaps, each with
// the colour that stands for transparent, and a background colour.
class TSystemImageList : public TObject {
public:
  // Adds a copy of the bitmap; answers its index.
  int AddMasked(const TBitmap32 &Bitmap, TColor MaskColor);
  int Count() const { return static_cast<int>(fImages.size()); }
  const TBitmap32 &Image(int Index) const { return *fImages[static_cast<std::size_t>(Index)]; }
  TColor MaskColor(int Index) const { return fMasks[static_cast<std::size_t>(Index)]; }
  TColor BkColor = 0;

private:
  std::vector<std::unique_ptr<TBitmap32>> fImages;
  std::vector<TColor> fMasks;
};

// Copies every image of Source into Target, each drawn fully opaque on a
// bitmap filled with Color, which also becomes the mask and background colour.
void CopyBitmap32ImagesToImageList(TBitmap32HolderImageList &Source, TSystemImageList &Target, TColor Color);

// The glyph manager of the user interface.
class TGlyphManagerHook {
public:
  virtual ~TGlyphManagerHook() = default;
  // Makes the named set current; no set is current for an unknown name.
  virtual void SelectNamedGlyphSet(const std::u16string &Name) = 0;
  // Width and height of the current set's glyphs; (0, 0) without one.
  virtual void GetCurrentGlyphSize(int &Width, int &Height) = 0;
  // Draws glyph Id of the current set at (X, Y), fully blended when Blend.
  virtual void Draw(TBitmap32 &Canvas, int X, bool Blend, int Id, int Y) = 0;
};

// The glyph manager in use (nullptr until the user interface sets one).
void SetGlyphManager(TGlyphManagerHook *Manager);
TGlyphManagerHook *GlyphManager();

// Glyph GlyphId of the named set drawn on a bitmap of the set's glyph size
// filled with Color; nullptr without a glyph manager.
std::unique_ptr<TBitmap32> GlyphToBitmap(int GlyphId, const std::u16string &SetName, TColor Color);
