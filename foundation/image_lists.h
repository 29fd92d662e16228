#pragma once
// 32-bit pictures and image lists of our own, the abstract image list of
// 32-bit bitmaps (the rendering engine's holder list implements it), and the
// hook through which the glyph manager of the user interface reaches the
// foundation. That subsystem fills the hook when it starts; the foundation
// only calls it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/object.h"

// A colour as 0x00BBGGRR.
using TColor = std::uint32_t;

// How a bitmap is drawn onto another: copied as it is, or blended by its
// alpha times its master alpha.
enum class TDrawMode { dmOpaque, dmBlend };

// The way a bitmap is scaled when it is drawn stretched (the rendering
// engine's resamplers derive from it).
class TCustomResampler : public TObject {
public:
  virtual std::unique_ptr<TCustomResampler> Clone() const = 0;
};

// A picture of Width x Height pixels, each 0xAARRGGBB, rows from the top.
class TBitmap32 : public TObject {
public:
  TBitmap32() : TBitmap32(0, 0) {}
  TBitmap32(int AWidth, int AHeight);
  TBitmap32(const TBitmap32 &Other);
  TBitmap32 &operator=(const TBitmap32 &Other);
  // A bitmap moved from is empty (0 x 0).
  TBitmap32(TBitmap32 &&Other) noexcept;
  TBitmap32 &operator=(TBitmap32 &&Other) noexcept;
  ~TBitmap32() override = default;

  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  // True when the bitmap has no pixels.
  bool Empty() const { return fWidth <= 0 || fHeight <= 0; }
  // A new size; every pixel becomes 0 (transparent black).
  void SetSize(int AWidth, int AHeight);
  std::uint32_t &Pixel(int X, int Y) { return fPixels[static_cast<std::size_t>(Y) * fWidth + X]; }
  std::uint32_t Pixel(int X, int Y) const { return fPixels[static_cast<std::size_t>(Y) * fWidth + X]; }
  std::uint32_t *ScanLine(int Y) { return fPixels.data() + static_cast<std::size_t>(Y) * fWidth; }
  const std::uint32_t *ScanLine(int Y) const { return fPixels.data() + static_cast<std::size_t>(Y) * fWidth; }
  // Every pixel opaque in the colour.
  void Fill(TColor Color);
  // Every pixel set to the 0xAARRGGBB value.
  void Clear(std::uint32_t Value);

  TDrawMode DrawMode = TDrawMode::dmOpaque;
  // The opacity the whole bitmap is blended with (0..255).
  std::uint8_t MasterAlpha = 255;
  // The resampler of stretched drawing; nullptr is nearest neighbour.
  TCustomResampler *Resampler() const { return fResampler.get(); }
  void SetResampler(std::unique_ptr<TCustomResampler> AResampler) { fResampler = std::move(AResampler); }

private:
  int fWidth, fHeight;
  std::vector<std::uint32_t> fPixels;
  std::unique_ptr<TCustomResampler> fResampler;
};

// An opaque pixel of a colour.
std::uint32_t ColorToPixel(TColor Color);

// The largest pictures the image decoders make: 16,384 pixels a side and
// 100 megapixels. Sizes come from outside data and are checked before any
// pixel memory is taken.
constexpr int MaxImageSide = 16384;
constexpr std::int64_t MaxImagePixels = 100'000'000;
inline bool ImageSizeAllowed(std::int64_t Width, std::int64_t Height) {
  return Width > 0 && Height > 0 && Width <= MaxImageSide && Height <= MaxImageSide &&
         Width * Height <= MaxImagePixels;
}

class TBitmap32AbstractImageList;

// A control's registration with an image list (FSender is the list, nullptr
// while the link is not registered); Change tells the control.
class TChangeLink : public TObject {
public:
  TChangeLink() = default;
  TChangeLink(const TChangeLink &) = delete;
  TChangeLink &operator=(const TChangeLink &) = delete;
  ~TChangeLink() override;
  void Change();
  TBitmap32AbstractImageList *FSender = nullptr;
  std::function<void(TObject *Sender)> FOnChange;
};

// An image list of equal-sized 32-bit images, as list controls, toolbars and
// menus take it; the rendering engine's holder list implements it. Opacity is
// 0..255; a disabled image draws with a quarter of it.
class TBitmap32AbstractImageList : public TObject {
public:
  TBitmap32AbstractImageList() = default;
  TBitmap32AbstractImageList(const TBitmap32AbstractImageList &) = delete;
  TBitmap32AbstractImageList &operator=(const TBitmap32AbstractImageList &) = delete;
  // Unregisters the links still kept.
  ~TBitmap32AbstractImageList() override;
  virtual void SetWidth(int AWidth) = 0;
  virtual void SetHeight(int AHeight) = 0;
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual void Clear() = 0;
  // Draws image Index onto ABitmap at (X, Y) with the image's draw mode.
  virtual void DrawOnBitmap32(TBitmap32 &ABitmap, int X, int Y, int Index, bool Enabled, std::uint32_t Opacity) = 0;
  // Draws image Index onto a canvas whose alpha does not count (a window's
  // pixels): soft edges blend with what the canvas shows.
  virtual void DrawOnCanvas(TBitmap32 &Canvas, int X, int Y, int Index, bool Enabled, std::uint32_t Opacity) = 0;
  virtual int Count() const = 0;
  // Image Index drawn on Image at the list's size; false when the list gives none.
  virtual bool GetLegacyBitmap(int Index, TBitmap32 &Image) = 0;

  int Width() const { return GetWidth(); }
  int Height() const { return GetHeight(); }
  // Records this list as the link's sender; the link is kept (and told of
  // changes) only by a list that keeps clients (FClients made).
  void RegisterChanges(TChangeLink &Value);
  void UnRegisterChanges(TChangeLink &Value);

protected:
  std::unique_ptr<std::vector<TChangeLink *>> FClients;
  std::function<void(TObject *Sender)> FOnChange;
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
void CopyBitmap32ImagesToImageList(TBitmap32AbstractImageList &Source, TSystemImageList &Target, TColor Color);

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
  virtual TBitmap32AbstractImageList *GetCurrentImageList() { return nullptr; }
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
// Counts the calls of SetGlyphManager, so that what was taken from a manager
// is known to be stale even when a new manager sits at the old one's address.
std::uint32_t GlyphManagerSetting();

// Glyph GlyphId of the named set drawn on a bitmap of the set's glyph size
// filled with Color; nullptr without a glyph manager.
std::unique_ptr<TBitmap32> GlyphToBitmap(int GlyphId, const std::u16string &SetName, TColor Color);
