#pragma once
// Image lists of 32-bit bitmaps: the holder list that owns equal-sized
// bitmaps (toolbars, menus, the message list and the glyph sets draw from
// it), a dummy list that holds nothing, and the process-wide registry of
// holder lists. The abstract list and the change links are the foundation's
// (foundation/image_lists.h).

#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/image_lists.h"

PELLAM_EXCEPTION_CLASS(ECannotAddEmptyBitmap, Exception);
PELLAM_EXCEPTION_CLASS(ECannotAddDifSizedBitmap, Exception);

// Owns bitmaps of one size. The first bitmap added fixes the size unless one
// was set; a bitmap of another size is refused. A bad index raises EListError.
class TBitmap32HolderImageList : public TBitmap32AbstractImageList {
public:
  // An empty list, added to the registry.
  TBitmap32HolderImageList();
  // Leaves the registry, frees the images and unregisters the links still kept.
  ~TBitmap32HolderImageList() override;

  // Takes ownership of ABitmap (the caller's pointer becomes nullptr) and
  // answers its index. Raises ECannotAddEmptyBitmap for a bitmap with neither
  // width nor height, ECannotAddDifSizedBitmap for one of another size; the
  // caller then keeps its bitmap.
  int AddRef(std::unique_ptr<TBitmap32> &ABitmap);
  // Adds a copy of an opaque bitmap whose pixels of MaskColor (0x00BBGGRR)
  // become fully transparent; the copy draws blended.
  int AddMaskedLegacy(const TBitmap32 &ABitmap, TColor MaskColor);

  void Clear() override;
  int Count() const override { return static_cast<int>(FBitmaps.size()); }
  int GetWidth() const override { return FWidth; }
  int GetHeight() const override { return FHeight; }
  // Raise Exception "The list is not clear" while the list holds images.
  void SetWidth(int AWidth) override;
  void SetHeight(int AHeight) override;
  // The image's master alpha becomes Opacity, or Opacity div 4 when not Enabled.
  void DrawOnBitmap32(TBitmap32 &ABitmap, int X, int Y, int Index, bool Enabled, std::uint32_t Opacity) override;
  // An opaque image is copied; any other is blended over the canvas's pixels
  // in the list's work bitmap, which then goes back to the canvas.
  void DrawOnDC(TBitmap32 &ADC, int X, int Y, int Index, bool Enabled, std::uint32_t Opacity);
  void DrawOnCanvas(TBitmap32 &Canvas, int X, int Y, int Index, bool Enabled, std::uint32_t Opacity) override;
  // Image becomes the list's size with image Index drawn on it, enabled and opaque; true.
  bool GetLegacyBitmap(int Index, TBitmap32 &Image) override;

  void *Caller = nullptr;    // the code that made the list, for diagnostics
  std::string Comment;       // a free text for diagnostics

private:
  TBitmap32 &Image(int Index);

  std::unique_ptr<TBitmap32> FCache;  // the work bitmap of DrawOnDC
  int FWidth = 0, FHeight = 0;
  std::vector<std::unique_ptr<TBitmap32>> FBitmaps;
};

// An empty list made by the caller's code (recorded as Caller), registered.
std::unique_ptr<TBitmap32HolderImageList> CreateBitmap32HolderImageList();

// A list that holds nothing, for controls that need a list and have no images.
class TBitmap32DummyImageList : public TBitmap32AbstractImageList {
public:
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  int GetWidth() const override { return 0; }
  int GetHeight() const override { return 0; }
  void Clear() override {}
  void DrawOnBitmap32(TBitmap32 &, int, int, int, bool, std::uint32_t) override {}
  void DrawOnCanvas(TBitmap32 &, int, int, int, bool, std::uint32_t) override {}
  int Count() const override { return 0; }
  bool GetLegacyBitmap(int, TBitmap32 &) override { return false; }
};

// The registry of every holder list in existence (thread-safe). Made once
// when the unit starts; the user interface frees it when it shuts down, which
// leaves the lists still alive as they are.
void InitImageListRegistry();
void FreeImageListRegistry();
// The lists registered now, for diagnostics.
std::vector<TBitmap32HolderImageList *> RegisteredImageLists();
