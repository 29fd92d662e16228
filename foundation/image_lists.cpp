/*
 * Implements the pixel storage of bitmaps, the registration between image lists and change links,
 * and the process-wide glyph manager pointer. A bitmap owns its pixels and its resampler, and its
 * constructors, assignments and SetSize keep the pixel count equal to width times height, which
 * the unchecked Pixel and ScanLine depend on. Links and lists point at one another without owning,
 * so unregistering and the destructors clear those pointers. The two free functions render through
 * the abstract interfaces onto a background they have filled first.
 */
#include "foundation/image_lists.h"

#include <algorithm>
#include <atomic>
#include <utility>

// Negative sizes count as 0. The pixel count is computed from fWidth and fHeight, so those two
// must stay declared before fPixels in the class.
TBitmap32::TBitmap32(int AWidth, int AHeight)
    : fWidth(std::max(AWidth, 0)), fHeight(std::max(AHeight, 0)),
      fPixels(static_cast<std::size_t>(fWidth) * static_cast<std::size_t>(fHeight), 0) {}

std::uint32_t ColorToPixel(TColor Color) {
  // Red moves from the lowest byte to the third and blue the other way: 0x0000FF becomes
  // 0xFFFF0000. The top byte of Color is ignored.
  std::uint32_t r = Color & 0xFF, g = (Color >> 8) & 0xFF, b = (Color >> 16) & 0xFF;
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// The resampler has a single owner, so a copy gets its own clone.
TBitmap32::TBitmap32(const TBitmap32 &Other)
    : TObject(Other), DrawMode(Other.DrawMode), MasterAlpha(Other.MasterAlpha), fWidth(Other.fWidth),
      fHeight(Other.fHeight), fPixels(Other.fPixels),
      fResampler(Other.fResampler ? Other.fResampler->Clone() : nullptr) {}

TBitmap32 &TBitmap32::operator=(const TBitmap32 &Other) {
  if (this != &Other) {
    // The copy is made in full before this bitmap changes, so an exception while allocating or
    // cloning leaves it as it was.
    TBitmap32 copy(Other);
    *this = std::move(copy);
  }
  return *this;
}

TBitmap32::TBitmap32(TBitmap32 &&Other) noexcept
    : TObject(Other), DrawMode(Other.DrawMode), MasterAlpha(Other.MasterAlpha), fWidth(std::exchange(Other.fWidth, 0)),
      fHeight(std::exchange(Other.fHeight, 0)), fPixels(std::move(Other.fPixels)),
      fResampler(std::move(Other.fResampler)) {
  Other.fPixels.clear();
}

TBitmap32 &TBitmap32::operator=(TBitmap32 &&Other) noexcept {
  if (this == &Other) return *this;
  DrawMode = Other.DrawMode;
  MasterAlpha = Other.MasterAlpha;
  fWidth = std::exchange(Other.fWidth, 0);
  fHeight = std::exchange(Other.fHeight, 0);
  fPixels = std::move(Other.fPixels);
  // Move assignment leaves a vector in an unspecified state; clearing it makes the pixels agree
  // with the 0 x 0 size.
  Other.fPixels.clear();
  fResampler = std::move(Other.fResampler);
  return *this;
}

void TBitmap32::SetSize(int AWidth, int AHeight) {
  fWidth = std::max(AWidth, 0);
  fHeight = std::max(AHeight, 0);
  fPixels.assign(static_cast<std::size_t>(fWidth) * static_cast<std::size_t>(fHeight), 0);
}

void TBitmap32::Fill(TColor Color) { Clear(ColorToPixel(Color)); }

void TBitmap32::Clear(std::uint32_t Value) { std::fill(fPixels.begin(), fPixels.end(), Value); }

TChangeLink::~TChangeLink() {
  if (FSender) FSender->UnRegisterChanges(*this);
}

void TChangeLink::Change() {
  if (FOnChange) FOnChange(FSender);
}

TBitmap32AbstractImageList::~TBitmap32AbstractImageList() {
  if (!FClients) return;
  // A link that outlives the list then finds no sender and does not call back into it from its
  // destructor.
  for (TChangeLink *link : *FClients) link->FSender = nullptr;
}

void TBitmap32AbstractImageList::RegisterChanges(TChangeLink &Value) {
  Value.FSender = this;
  if (FClients) FClients->push_back(&Value);
}

void TBitmap32AbstractImageList::UnRegisterChanges(TChangeLink &Value) {
  if (!FClients) return;
  auto it = std::find(FClients->begin(), FClients->end(), &Value);
  if (it == FClients->end()) return;
  Value.FSender = nullptr;
  FClients->erase(it);
}

int TSystemImageList::AddMasked(const TBitmap32 &Bitmap, TColor MaskColor) {
  // Pictures are allocated one by one, so a reference obtained from Image stays valid when the
  // vector grows. The mask goes in at the same index.
  fImages.push_back(std::make_unique<TBitmap32>(Bitmap));
  fMasks.push_back(MaskColor);
  return Count() - 1;
}

void CopyBitmap32ImagesToImageList(TBitmap32AbstractImageList &Source, TSystemImageList &Target, TColor Color) {
  Color &= 0xFFFFFF;
  Target.BkColor = Color;
  for (int i = 0; i < Source.Count(); ++i) {
    // A new bitmap for each image keeps the pixels of the previous one from showing through.
    TBitmap32 bitmap(Source.Width(), Source.Height());
    bitmap.Fill(Color);
    Source.DrawOnCanvas(bitmap, 0, 0, i, true, 255);
    Target.AddMasked(bitmap, Color);
  }
}

namespace {
std::atomic<TGlyphManagerHook *> gGlyphManager{nullptr};
std::atomic<std::uint32_t> gGlyphManagerSetting{0};
}

void SetGlyphManager(TGlyphManagerHook *Manager) {
  // The pointer is stored before the count rises, so a thread that reads the new count and then
  // the pointer does not get the earlier manager. Setting nullptr counts too.
  gGlyphManager.store(Manager);
  gGlyphManagerSetting.fetch_add(1);
}
TGlyphManagerHook *GlyphManager() { return gGlyphManager.load(); }
std::uint32_t GlyphManagerSetting() { return gGlyphManagerSetting.load(); }

std::unique_ptr<TBitmap32> GlyphToBitmap(int GlyphId, const std::u16string &SetName, TColor Color) {
  TGlyphManagerHook *gm = GlyphManager();
  if (!gm) return nullptr;
  // The set is selected first because the size and the drawing both refer to the current set. An
  // unknown name gives size (0, 0), hence an empty bitmap and not nullptr.
  gm->SelectNamedGlyphSet(SetName);
  int w = 0, h = 0;
  gm->GetCurrentGlyphSize(w, h);
  auto bitmap = std::make_unique<TBitmap32>(w, h);
  bitmap->Fill(Color);
  gm->Draw(*bitmap, 0, true, GlyphId, 0);
  return bitmap;
}
