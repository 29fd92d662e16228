#include "widgets/comctl_image_list.h"

namespace {

// The glyphs of the current set of the glyph manager as a 32-bit image list.
class TGlyphImageList : public TBitmap32AbstractImageList {
public:
  TGlyphImageList(TGlyphManagerHook &GM, const std::vector<int> &Glyphs) : fGM(GM), fGlyphs(Glyphs) {
    fGM.GetCurrentGlyphSize(fWidth, fHeight);
  }
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  int GetWidth() const override { return fWidth; }
  int GetHeight() const override { return fHeight; }
  void Clear() override {}
  void DrawOnBitmap32(TBitmap32 &B, int X, int Y, int Index, bool, std::uint32_t) override {
    if (Index >= 0 && Index < Count()) fGM.Draw(B, X, true, fGlyphs[static_cast<std::size_t>(Index)], Y);
  }
  void DrawOnCanvas(TBitmap32 &C, int X, int Y, int Index, bool Enabled, std::uint32_t Opacity) override {
    DrawOnBitmap32(C, X, Y, Index, Enabled, Opacity);
  }
  int Count() const override { return static_cast<int>(fGlyphs.size()); }
  bool GetLegacyBitmap(int, TBitmap32 &) override { return false; }

private:
  TGlyphManagerHook &fGM;
  const std::vector<int> &fGlyphs;
  int fWidth = 0, fHeight = 0;
};

}  // namespace

TBitmap32ComCtlImageList::~TBitmap32ComCtlImageList() {
  // Nothing sets the flag: the wrapped list is the caller's.
  if (MustFreeInternalImageList) delete FIL;
}

int TBitmap32ComCtlImageList::GetWidth() const {
  if (fWidth > 0 || FIL->Count() == 0) return fWidth;
  return FIL->Image(0).Width();
}

int TBitmap32ComCtlImageList::GetHeight() const {
  if (fHeight > 0 || FIL->Count() == 0) return fHeight;
  return FIL->Image(0).Height();
}

void TBitmap32ComCtlImageList::Clear() {
  const TColor bk = FIL->BkColor;
  *FIL = TSystemImageList();
  FIL->BkColor = bk;
}

void TBitmap32ComCtlImageList::DrawOnBitmap32(TBitmap32 &ABitmap, int X, int Y, int Index, bool, std::uint32_t) {
  if (Index < 0 || Index >= FIL->Count()) return;
  const TBitmap32 &img = FIL->Image(Index);
  const std::uint32_t mask = ColorToPixel(FIL->MaskColor(Index)) & 0xFFFFFF;
  for (int y = 0; y < img.Height(); ++y) {
    const int ty = Y + y;
    if (ty < 0 || ty >= ABitmap.Height()) continue;
    for (int x = 0; x < img.Width(); ++x) {
      const int tx = X + x;
      if (tx < 0 || tx >= ABitmap.Width()) continue;
      const std::uint32_t p = img.Pixel(x, y) & 0xFFFFFF;
      if (p == mask) continue;
      ABitmap.Pixel(tx, ty) = 0xFF000000u | p;
    }
  }
}

void TBitmap32ComCtlImageList::DrawOnCanvas(TBitmap32 &Canvas, int X, int Y, int Index, bool Enabled,
                                            std::uint32_t Opacity) {
  DrawOnBitmap32(Canvas, X, Y, Index, Enabled, Opacity);
}

bool TBitmap32ComCtlImageList::GetLegacyBitmap(int Index, TBitmap32 &Image) {
  if (Index < 0 || Index >= FIL->Count()) return false;
  Image = FIL->Image(Index);
  return true;
}

std::unique_ptr<TBitmap32ComCtlImageList> CreateBitmap32ComCtlImageList(TSystemImageList &AIL) {
  return std::make_unique<TBitmap32ComCtlImageList>(AIL);
}

void FillImageListFromGlyphs(TSystemImageList &ImageList, const std::vector<int> &Glyphs, TColor BackColor,
                             const std::u16string &SetName) {
  TGlyphManagerHook *gm = GlyphManager();
  if (!gm) return;
  gm->SelectNamedGlyphSet(SetName);
  TGlyphImageList temp(*gm, Glyphs);
  if (temp.Width() <= 0 || temp.Height() <= 0) return;
  CopyBitmap32ImagesToImageList(temp, ImageList, BackColor);
}

std::unique_ptr<TSystemImageList> CreateImageListFromGlyphs(const std::vector<int> &Glyphs,
                                                            const std::u16string &SetName, TColor BackColor,
                                                            int *Width, int *Height) {
  auto list = std::make_unique<TSystemImageList>();
  int w = 0, h = 0;
  if (TGlyphManagerHook *gm = GlyphManager()) {
    gm->SelectNamedGlyphSet(SetName);
    gm->GetCurrentGlyphSize(w, h);
  }
  FillImageListFromGlyphs(*list, Glyphs, BackColor, SetName);
  if (Width) *Width = w;
  if (Height) *Height = h;
  return list;
}
