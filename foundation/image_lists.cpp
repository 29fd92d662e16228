#include "foundation/image_lists.h"

#include <algorithm>
#include <atomic>

TBitmap32::TBitmap32(int AWidth, int AHeight)
    : fWidth(std::max(AWidth, 0)), fHeight(std::max(AHeight, 0)),
      fPixels(static_cast<std::size_t>(fWidth) * static_cast<std::size_t>(fHeight), 0) {}

std::uint32_t ColorToPixel(TColor Color) {
  std::uint32_t r = Color & 0xFF, g = (Color >> 8) & 0xFF, b = (Color >> 16) & 0xFF;
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

void TBitmap32::Fill(TColor Color) { std::fill(fPixels.begin(), fPixels.end(), ColorToPixel(Color)); }

int TSystemImageList::AddMasked(const TBitmap32 &Bitmap, TColor MaskColor) {
  fImages.push_back(std::make_unique<TBitmap32>(Bitmap));
  fMasks.push_back(MaskColor);
  return Count() - 1;
}

void CopyBitmap32ImagesToImageList(TBitmap32HolderImageList &Source, TSystemImageList &Target, TColor Color) {
  Color &= 0xFFFFFF;
  Target.BkColor = Color;
  for (int i = 0; i < Source.ImageCount(); ++i) {
    TBitmap32 bitmap(Source.ImageWidth(), Source.ImageHeight());
    bitmap.Fill(Color);
    Source.DrawOnCanvas(bitmap, 0, 255, true, i, 0);
    Target.AddMasked(bitmap, Color);
  }
}

namespace {
std::atomic<TGlyphManagerHook *> gGlyphManager{nullptr};
}

void SetGlyphManager(TGlyphManagerHook *Manager) { gGlyphManager.store(Manager); }
TGlyphManagerHook *GlyphManager() { return gGlyphManager.load(); }

std::unique_ptr<TBitmap32> GlyphToBitmap(int GlyphId, const std::u16string &SetName, TColor Color) {
  TGlyphManagerHook *gm = GlyphManager();
  if (!gm) return nullptr;
  gm->SelectNamedGlyphSet(SetName);
  int w = 0, h = 0;
  gm->GetCurrentGlyphSize(w, h);
  auto bitmap = std::make_unique<TBitmap32>(w, h);
  bitmap->Fill(Color);
  gm->Draw(*bitmap, 0, true, GlyphId, 0);
  return bitmap;
}
