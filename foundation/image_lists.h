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

  // The index of a glyph (its 32-bit name hash) in the current set; -1 when
  // the set has no such glyph or no set is current.
  virtual int GetImageIndex(std::uint32_t /*GlyphId*/) { return -1; }
  // The current set's image list, owned by the manager; nullptr without a set.
  virtual TBitmap32HolderImageList *GetCurrentImageList() { return nullptr; }
  // The frame of a glyph whose size is Width x Height, else its first frame:
  // the source bitmap (owned by the manager) and the glyph's rectangle in it.
  // False for a glyph that is not defined.
  struct TGlyphFrame {
    const TBitmap32 *Source = nullptr;
    int Left = 0, Top = 0, Width = 0, Height = 0;
  };
  virtual bool FindGlyphOfSize(std::uint32_t /*GlyphId*/, int /*Width*/, int /*Height*/, TGlyphFrame & /*Frame*/) {
    return false;
  }

  // What the speed buttons use: a glyph reference owned by the manager
  // (nullptr for none), its size, and drawing it on a 32-bit surface.
  virtual const void *GetGlyphRef(std::uint32_t /*GlyphId*/) { return nullptr; }
  virtual void GetGlyphSize(const void * /*Ref*/, int &Width, int &Height) { Width = Height = 0; }
  virtual void DrawRef(TBitmap32 & /*Canvas*/, int /*X*/, int /*Y*/, const void * /*Ref*/) {}
};

// The glyph manager in use (nullptr until the user interface sets one).
void SetGlyphManager(TGlyphManagerHook *Manager);
TGlyphManagerHook *GlyphManager();

// Glyph GlyphId of the named set drawn on a bitmap of the set's glyph size
// filled with Color; nullptr without a glyph manager.
std::unique_ptr<TBitmap32> GlyphToBitmap(int GlyphId, const std::u16string &SetName, TColor Color);
