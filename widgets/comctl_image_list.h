#pragma once
// The common-controls image list (TSystemImageList: opaque bitmaps with a
// mask colour) where a 32-bit image list is expected, and the routines that
// fill such lists from named glyph sets of the glyph manager.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/image_lists.h"

// Wraps a common-controls image list; the wrapped list stays the caller's.
class TBitmap32ComCtlImageList : public TBitmap32AbstractImageList {
public:
  explicit TBitmap32ComCtlImageList(TSystemImageList &AIL) : FIL(&AIL) {}
  ~TBitmap32ComCtlImageList() override;
  // The image size; until set, the size of the first image.
  void SetWidth(int AWidth) override { fWidth = AWidth; }
  void SetHeight(int AHeight) override { fHeight = AHeight; }
  int GetWidth() const override;
  int GetHeight() const override;
  // Empties the wrapped list (its background colour stays).
  void Clear() override;
  // Both draw the image opaque whatever Opacity says; the pixels of the
  // image's mask colour are left as they are.
  void DrawOnBitmap32(TBitmap32 &ABitmap, int X, int Y, int Index, bool Enabled, std::uint32_t Opacity) override;
  void DrawOnCanvas(TBitmap32 &Canvas, int X, int Y, int Index, bool Enabled, std::uint32_t Opacity) override;
  int Count() const override { return FIL->Count(); }
  bool GetLegacyBitmap(int Index, TBitmap32 &Image) override;

  TSystemImageList *FIL;
  bool MustFreeInternalImageList = false;

private:
  int fWidth = 0, fHeight = 0;
};

std::unique_ptr<TBitmap32ComCtlImageList> CreateBitmap32ComCtlImageList(TSystemImageList &AIL);

// Adds the glyphs (ids of the glyph set SetName) to ImageList, each drawn
// over BackColor, which becomes the list's mask and background colour.
// Nothing happens without a glyph manager.
void FillImageListFromGlyphs(TSystemImageList &ImageList, const std::vector<int> &Glyphs, TColor BackColor,
                             const std::u16string &SetName);
// The same into a new list, owned by the caller; Width and Height receive the
// set's glyph size.
std::unique_ptr<TSystemImageList> CreateImageListFromGlyphs(const std::vector<int> &Glyphs,
                                                            const std::u16string &SetName, TColor BackColor,
                                                            int *Width = nullptr, int *Height = nullptr);
