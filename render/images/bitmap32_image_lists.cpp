/*
 * Keeps bitmaps of one size, draws them by index with an opacity, and records the living holder
 * lists in a registry. Bitmaps come in through AddRef, to which AddMaskedLegacy hands the masked
 * copy it builds. Drawing looks the bitmap up in Image, stores the opacity in it as master alpha
 * and passes it to the functions of bitmap32_draw.h; DrawOnCanvas and GetLegacyBitmap both end in
 * DrawOnDC. One mutex guards the registry, but nothing here locks a list's own bitmaps, size or
 * work bitmap.
 */
#include "render/images/bitmap32_image_lists.h"

#include <mutex>

#include "foundation/lists.h"
#include "foundation/text_utils.h"
#include "render/images/bitmap32_draw.h"

namespace {

std::mutex gRegistryLock;
std::unique_ptr<std::vector<TBitmap32HolderImageList *>> gRegistry;

void RegistryAdd(TBitmap32HolderImageList *List) {
  std::lock_guard<std::mutex> lock(gRegistryLock);
  // A list constructed while there is no registry is simply not recorded, and a later
  // InitImageListRegistry does not pick it up.
  if (gRegistry) gRegistry->push_back(List);
}

void RegistryRemove(TBitmap32HolderImageList *List) {
  std::lock_guard<std::mutex> lock(gRegistryLock);
  if (!gRegistry) return;
  std::erase(*gRegistry, List);
}

const bool gRegistryMade = (InitImageListRegistry(), true);

// Opacity is capped before the cast, as 256 would otherwise wrap to 0 in eight bits. Disabled
// images get a quarter, rounded down: 255 gives 63 and 3 gives 0.
std::uint8_t DrawAlpha(bool Enabled, std::uint32_t Opacity) {
  Opacity = std::min<std::uint32_t>(Opacity, 255);
  return static_cast<std::uint8_t>(Enabled ? Opacity : Opacity / 4);
}

}  // namespace

void InitImageListRegistry() {
  std::lock_guard<std::mutex> lock(gRegistryLock);
  if (!gRegistry) gRegistry = std::make_unique<std::vector<TBitmap32HolderImageList *>>();
}

void FreeImageListRegistry() {
  std::lock_guard<std::mutex> lock(gRegistryLock);
  gRegistry.reset();
}

// The answer is a copy made under the lock, so it can be walked without holding it. It does not
// own the lists: a pointer in it is valid only as long as its list lives.
std::vector<TBitmap32HolderImageList *> RegisteredImageLists() {
  std::lock_guard<std::mutex> lock(gRegistryLock);
  return gRegistry ? *gRegistry : std::vector<TBitmap32HolderImageList *>{};
}

TBitmap32HolderImageList::TBitmap32HolderImageList() { RegistryAdd(this); }

TBitmap32HolderImageList::~TBitmap32HolderImageList() {
  // Leaving the registry comes first, so that a snapshot taken from here on no longer names a list
  // that is being emptied.
  RegistryRemove(this);
  Clear();
}

std::unique_ptr<TBitmap32HolderImageList> CreateBitmap32HolderImageList() {
  auto list = std::make_unique<TBitmap32HolderImageList>();
  // Read here and not in the constructor, where the return address would point into the code
  // creating the object.
  list->Caller = __builtin_return_address(0);
  return list;
}

int TBitmap32HolderImageList::AddRef(std::unique_ptr<TBitmap32> &ABitmap) {
  // Both sides must be missing for a refusal: 0 x 16 is accepted, 0 x 0 is not.
  if (!ABitmap || (ABitmap->Width() <= 0 && ABitmap->Height() <= 0))
    throw ECannotAddEmptyBitmap("Cannot add an empty TBitmap32 to the TBitmap32HolderImageList");
  // The size counts as unset only while both sides are 0. After SetWidth(16) alone the list is 16
  // x 0, and a 16 x 16 bitmap is refused.
  if (FWidth == 0 && FHeight == 0) {
    FWidth = ABitmap->Width();
    FHeight = ABitmap->Height();
  } else if (ABitmap->Width() != FWidth || ABitmap->Height() != FHeight) {
    throw ECannotAddDifSizedBitmap("Cannot add a bitmap of a different size");
  }
  FBitmaps.push_back(std::move(ABitmap));
  ABitmap.reset();
  return Count() - 1;
}

int TBitmap32HolderImageList::AddMaskedLegacy(const TBitmap32 &ABitmap, TColor MaskColor) {
  auto bitmap = std::make_unique<TBitmap32>(ABitmap.Width(), ABitmap.Height());
  // The mask colour is brought into pixel order and compared without alpha, so the source's alpha
  // bytes play no part in the match or in the result.
  const std::uint32_t mask = ColorToPixel(MaskColor) & 0xFFFFFF;
  for (int y = 0; y < ABitmap.Height(); ++y)
    for (int x = 0; x < ABitmap.Width(); ++x) {
      const std::uint32_t rgb = ABitmap.Pixel(x, y) & 0xFFFFFF;
      bitmap->Pixel(x, y) = rgb == mask ? rgb : (0xFF000000u | rgb);
    }
  bitmap->DrawMode = TDrawMode::dmBlend;
  return AddRef(bitmap);
}

void TBitmap32HolderImageList::Clear() {
  FCache.reset();
  FBitmaps.clear();
  // Back to 0 x 0, so that the next bitmap added can fix a new size.
  FWidth = 0;
  FHeight = 0;
}

void TBitmap32HolderImageList::SetWidth(int AWidth) {
  if (Count() > 0) throw Exception("The list is not clear");
  FWidth = AWidth;
}

void TBitmap32HolderImageList::SetHeight(int AHeight) {
  if (Count() > 0) throw Exception("The list is not clear");
  FHeight = AHeight;
}

TBitmap32 &TBitmap32HolderImageList::Image(int Index) {
  if (Index < 0 || Index >= Count())
    throw EListError(u"List index out of bounds (" + IntToStrW(Index) + u")");
  return *FBitmaps[static_cast<std::size_t>(Index)];
}

void TBitmap32HolderImageList::DrawOnBitmap32(TBitmap32 &ABitmap, int X, int Y, int Index, bool Enabled,
                                              std::uint32_t Opacity) {
  TBitmap32 &image = Image(Index);
  // The alpha is written into the stored image and stays there until the next draw replaces it.
  image.MasterAlpha = DrawAlpha(Enabled, Opacity);
  DrawBitmap32(ABitmap, X, Y, image);
}

void TBitmap32HolderImageList::DrawOnDC(TBitmap32 &ADC, int X, int Y, int Index, bool Enabled,
                                        std::uint32_t Opacity) {
  TBitmap32 &image = Image(Index);
  image.MasterAlpha = DrawAlpha(Enabled, Opacity);
  if (image.DrawMode == TDrawMode::dmOpaque) {
    DrawBitmap32(ADC, X, Y, image);
    return;
  }
  // The work bitmap is made at the first blended draw and kept for later ones; Clear drops it.
  if (!FCache) FCache = std::make_unique<TBitmap32>(FWidth, FHeight);
  if (FCache->Width() != FWidth || FCache->Height() != FHeight) FCache->SetSize(FWidth, FHeight);
  // The canvas's pixels under the image, the image over them, and back.
  FCache->DrawMode = TDrawMode::dmOpaque;
  // Where the image hangs over the canvas's edge, this copy is clipped and the work bitmap keeps
  // old pixels there. They never show, because the copy back is clipped at the same edge.
  DrawBitmap32Part(*FCache, 0, 0, ADC, X, Y, FWidth, FHeight);
  DrawBitmap32(*FCache, 0, 0, image);
  DrawBitmap32Part(ADC, X, Y, *FCache, 0, 0, FWidth, FHeight);
}

void TBitmap32HolderImageList::DrawOnCanvas(TBitmap32 &Canvas, int X, int Y, int Index, bool Enabled,
                                            std::uint32_t Opacity) {
  DrawOnDC(Canvas, X, Y, Index, Enabled, Opacity);
}

bool TBitmap32HolderImageList::GetLegacyBitmap(int Index, TBitmap32 &Image) {
  // The resize comes before the index check, so a bad index raises EListError with Image already
  // resized.
  Image.SetSize(FWidth, FHeight);
  DrawOnCanvas(Image, 0, 0, Index, true, 255);
  return true;
}
