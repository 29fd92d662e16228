#include "uidef/glyphs/image_cache.h"

#include <algorithm>
#include <cstring>

#include "render/images/bitmap32_draw.h"
#include "render/images/bitmap_utils.h"

std::uint8_t BlendTypeAlpha(TBlendType Blend) {
  switch (Blend) {
    case btBlend75: return 192;
    case btBlend50: return 128;
    case btGrayOut: return 96;
    default: return 255;
  }
}

void BlendBitmapPart(TBitmap32 &Dest, int X, int Y, TBlendType Blend, const TBitmap32 &Source, int SrcX, int SrcY,
                     int W, int H) {
  // Clip the part to Source, then the target to Dest, moving both together.
  auto clip = [](int &d, int &s, int &len, int srcLen, int dstLen) {
    if (s < 0) { d -= s; len += s; s = 0; }
    if (d < 0) { s -= d; len += d; d = 0; }
    len = std::min({len, srcLen - s, dstLen - d});
  };
  clip(X, SrcX, W, Source.Width(), Dest.Width());
  clip(Y, SrcY, H, Source.Height(), Dest.Height());
  if (W <= 0 || H <= 0) return;
  const std::uint32_t alpha = BlendTypeAlpha(Blend);
  for (int y = 0; y < H; ++y) {
    const std::uint32_t *src = Source.ScanLine(SrcY + y) + SrcX;
    std::uint32_t *dst = Dest.ScanLine(Y + y) + X;
    for (int x = 0; x < W; ++x) {
      if (Blend == btGrayOut)
        TBlendMode::GrayOutCombiner(nullptr, src[x], dst[x], alpha);
      else
        dst[x] = BlendMem(src[x], dst[x], alpha);
    }
  }
}

void DrawBitmap32Blended(TBitmap32 &Dest, TBlendType Blend, const TBitmap32 &Source) {
  BlendBitmapPart(Dest, 0, 0, Blend, Source, 0, 0, Source.Width(), Source.Height());
}

TBitmap32 RenderGlyphVersion(const TGlyphVersion &Version, int Width, int Height) {
  TBitmap32 result(std::max(Width, 0), std::max(Height, 0));
  const TBitmap32 *src = Version.Bitmap;
  const TRect &r = Version.SrcRect;
  if (!src || result.Empty() || r.IsEmpty()) return result;
  // A bitmap replaced by a smaller image after the glyph was defined leaves
  // part of the rectangle outside: those pixels stay transparent.
  TBitmap32 part(r.Width(), r.Height());
  for (int y = 0; y < r.Height(); ++y) {
    const int sy = r.Top + y;
    if (sy < 0 || sy >= src->Height()) continue;
    const int x0 = std::max(0, -r.Left), x1 = std::min(r.Width(), src->Width() - r.Left);
    if (x1 > x0)
      std::memcpy(part.ScanLine(y) + x0, src->ScanLine(sy) + r.Left + x0,
                  static_cast<std::size_t>(x1 - x0) * sizeof(std::uint32_t));
  }
  if (r.Width() == Width && r.Height() == Height) {
    result = std::move(part);
  } else {
    SetLanczosResampler(part);
    part.DrawMode = TDrawMode::dmOpaque;
    StretchDrawBitmap32(result, 0, 0, Width, Height, part);
  }
  result.DrawMode = TDrawMode::dmOpaque;
  return result;
}

void DrawGlyphDef(TBitmap32 &Canvas, int X, int Y, TBlendType Blend, PGlyphDef Def, int Height, int Width) {
  const TGlyphVersion *v = FindGlyphOfSize(Def, Width, Height);
  if (!v || Width <= 0 || Height <= 0) return;
  const TBitmap32 glyph = RenderGlyphVersion(*v, Width, Height);
  BlendBitmapPart(Canvas, X, Y, Blend, glyph, 0, 0, Width, Height);
}

TImageCache::TImageCache(const TXMLGlyphParser &AGlyphs) : FGlyphs(AGlyphs), FImages(CreateBitmap32HolderImageList()) {
  FImages->Comment = "TImageCache";
}

void TImageCache::SetImageSize(int W, int H) {
  FImageInd.clear();
  FImages->Clear();
  FImages->SetWidth(W);
  FImages->SetHeight(H);
  FWidth = W;
  FHeight = H;
  FCache.reset();
}

int TImageCache::GetImageIndex(std::uint32_t Id) {
  if (auto it = FImageInd.find(Id); it != FImageInd.end()) return it->second;
  const TGlyphVersion *v = FindGlyphOfSize(Id, FWidth, FHeight, FGlyphs);
  if (!v || FWidth <= 0 || FHeight <= 0) return -1;
  auto image = std::make_unique<TBitmap32>(RenderGlyphVersion(*v, FWidth, FHeight));
  image->DrawMode = TDrawMode::dmBlend;
  if (FImages->Count() == 0) {
    FImages->SetWidth(FWidth);
    FImages->SetHeight(FHeight);
  }
  const int index = FImages->AddRef(image);
  FImageInd[Id] = index;
  return index;
}

bool TImageCache::FindIdOfIndex(int Index, std::uint32_t &Id) const {
  for (const auto &[id, index] : FImageInd)
    if (index == Index) {
      Id = id;
      return true;
    }
  return false;
}

void TImageCache::DrawEntry(TBitmap32 &Canvas, int X, int Y, TBlendType Blend, int Index) {
  std::uint32_t id = 0;
  if (!FindIdOfIndex(Index, id)) return;
  const TGlyphVersion *v = FindGlyphOfSize(id, FWidth, FHeight, FGlyphs);
  if (!v || v->SrcRect.Width() != FWidth || v->SrcRect.Height() != FHeight || !v->Bitmap) return;
  if (!FCache) FCache = std::make_unique<TBitmap32>(FWidth, FHeight);
  // The canvas under the entry, the glyph blended onto it, and back.
  FCache->DrawMode = TDrawMode::dmOpaque;
  FCache->Clear(0);
  DrawBitmap32Part(*FCache, 0, 0, Canvas, X, Y, FWidth, FHeight);
  BlendBitmapPart(*FCache, 0, 0, Blend, *v->Bitmap, v->SrcRect.Left, v->SrcRect.Top, FWidth, FHeight);
  DrawBitmap32Part(Canvas, X, Y, *FCache, 0, 0, FWidth, FHeight);
}
