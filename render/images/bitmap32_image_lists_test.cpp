/*
 * Exercises the holder list through its public interface: ownership and size rules, refused input,
 * master alpha, blending and copying, colour masking, the registry and change links, and the dummy
 * list. Solid supplies one-colour bitmaps and Registered looks a list up in the registry. Expected
 * pixels are exact, so they pin the rounding of the blend as well as its result.
 */
#include "render/images/bitmap32_image_lists.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "foundation/lists.h"

namespace {

std::unique_ptr<TBitmap32> Solid(int W, int H, std::uint32_t Pixel, TDrawMode Mode = TDrawMode::dmBlend) {
  auto b = std::make_unique<TBitmap32>(W, H);
  b->Clear(Pixel);
  b->DrawMode = Mode;
  return b;
}

bool Registered(TBitmap32HolderImageList *List) {
  // Kept in a variable because each call returns a new vector, and begin and end must come from
  // the same one.
  auto all = RegisteredImageLists();
  return std::find(all.begin(), all.end(), List) != all.end();
}

}  // namespace

TEST(Bitmap32ImageLists, FirstImageFixesTheSize) {
  auto list = CreateBitmap32HolderImageList();
  EXPECT_TRUE(Registered(list.get()));
  EXPECT_NE(list->Caller, nullptr);
  auto first = Solid(16, 16, 0xFF0000FF);
  EXPECT_EQ(list->AddRef(first), 0);
  EXPECT_EQ(first, nullptr);  // the list owns it now
  EXPECT_EQ(list->Width(), 16);
  EXPECT_EQ(list->Height(), 16);
  auto other = Solid(24, 24, 0xFF00FF00);
  try {
    list->AddRef(other);
    FAIL() << "a bitmap of another size was added";
  } catch (const ECannotAddDifSizedBitmap &e) {
    EXPECT_EQ(e.Message(), u"Cannot add a bitmap of a different size");
  }
  // The size check throws before the pointer is moved from, which is why this bitmap can be added
  // again further down.
  EXPECT_NE(other, nullptr);  // the caller keeps what was refused
  EXPECT_EQ(list->Count(), 1);
  EXPECT_THROW(list->SetWidth(24), Exception);
  // After Clear a size can be set again, and any bitmap fixes a new one.
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->Width(), 0);
  list->SetWidth(8);
  EXPECT_EQ(list->Width(), 8);
  // Width 8 with height 0 would count as a set size and refuse the 24 x 24 bitmap; 0 x 0 lets it
  // fix the size.
  list->SetWidth(0);
  EXPECT_EQ(list->AddRef(other), 0);
  EXPECT_EQ(list->Width(), 24);
  // Once the list is gone this pointer is only compared with the registry's entries, never
  // followed.
  TBitmap32HolderImageList *raw = list.get();
  list.reset();
  EXPECT_FALSE(Registered(raw));
}

TEST(Bitmap32ImageLists, EmptyBitmapsAndBadIndexes) {
  TBitmap32HolderImageList list;
  auto empty = Solid(0, 0, 0);
  try {
    list.AddRef(empty);
    FAIL() << "an empty bitmap was added";
  } catch (const ECannotAddEmptyBitmap &e) {
    EXPECT_EQ(e.Message(), u"Cannot add an empty TBitmap32 to the TBitmap32HolderImageList");
  }
  EXPECT_NE(empty, nullptr);
  // A null pointer takes the same exception as an empty bitmap, since AddRef tests it before
  // asking for the width.
  std::unique_ptr<TBitmap32> none;
  EXPECT_THROW(list.AddRef(none), ECannotAddEmptyBitmap);
  auto thin = Solid(0, 16, 0);
  EXPECT_EQ(list.AddRef(thin), 0);  // one side is enough
  EXPECT_EQ(list.Height(), 16);
  TBitmap32 target(4, 4);
  // With one image in the list, 1 is the first index past the end and -1 the first before the
  // start. Both drawing routes reach the same check.
  EXPECT_THROW(list.DrawOnBitmap32(target, 0, 0, 1, true, 255), EListError);
  EXPECT_THROW(list.DrawOnCanvas(target, 0, 0, -1, true, 255), EListError);
}

// Enabled images draw with the opacity, disabled ones with a quarter of it.
TEST(Bitmap32ImageLists, DrawingSetsTheMasterAlpha) {
  TBitmap32HolderImageList list;
  auto glyph = Solid(2, 2, 0xFFFFFFFF);
  // AddRef empties glyph but moves only the ownership, so this address still leads to the bitmap
  // inside the list and its master alpha can be read after each draw.
  TBitmap32 *image = glyph.get();
  list.AddRef(glyph);
  struct TCase { bool Enabled; std::uint32_t Opacity; std::uint8_t Alpha; };
  // Disabled cases divide by four and round down: 255 / 4 = 63 and 3 / 4 = 0, which draws nothing.
  for (TCase c : {TCase{true, 255, 255}, TCase{false, 255, 63}, TCase{true, 100, 100}, TCase{false, 3, 0}}) {
    TBitmap32 target(3, 3);
    target.Clear(0xFF000000);
    // The 2 x 2 image at (1, 1) covers (1, 1) to (2, 2) of the 3 x 3 target, so (0, 0) must keep
    // the background.
    list.DrawOnBitmap32(target, 1, 1, 0, c.Enabled, c.Opacity);
    EXPECT_EQ(image->MasterAlpha, c.Alpha);
    const std::uint32_t grey = target.Pixel(1, 1) & 0xFF;
    EXPECT_EQ(grey, c.Alpha);  // white over black by the master alpha
    EXPECT_EQ(target.Pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(target.Pixel(2, 2) & 0xFF, c.Alpha);
  }
}

TEST(Bitmap32ImageLists, CanvasDrawingBlendsSoftEdgesAndCopiesOpaqueImages) {
  TBitmap32HolderImageList list;
  auto soft = Solid(2, 1, 0x80FF0000);
  // The alpha of 0x40 shows that an opaque draw mode copies the pixel whole, whatever its alpha
  // byte says.
  auto opaque = Solid(2, 1, 0x400000FF, TDrawMode::dmOpaque);
  list.AddRef(soft);
  list.AddRef(opaque);
  TBitmap32 canvas(3, 2);
  canvas.Clear(0xFF00FF00);
  list.DrawOnCanvas(canvas, 2, 1, 0, true, 255);  // partly outside: clipped
  // Alpha 0x80 is 128 of 255: red becomes 255 x 128 / 255 = 128 (0x80), and the green beneath
  // keeps 255 x 127 / 255 = 127 (0x7F).
  EXPECT_EQ(canvas.Pixel(2, 1), 0xFF807F00u);
  EXPECT_EQ(canvas.Pixel(1, 1), 0xFF00FF00u);
  list.DrawOnCanvas(canvas, -1, 0, 1, true, 255);
  // Drawn at x = -1, only the image's second column lands on the canvas, in column 0.
  EXPECT_EQ(canvas.Pixel(0, 0), 0x400000FFu);  // copied as it is
  EXPECT_EQ(canvas.Pixel(1, 0), 0xFF00FF00u);
  TBitmap32 legacy;
  EXPECT_TRUE(list.GetLegacyBitmap(0, legacy));
  EXPECT_EQ(legacy.Width(), 2);
  // Over a transparent pixel the blend keeps the image's own colour and alpha.
  EXPECT_EQ(legacy.Pixel(0, 0), 0x80FF0000u);
  TSystemImageList system;
  CopyBitmap32ImagesToImageList(list, system, 0x00FFFFFF);
  ASSERT_EQ(system.Count(), 2);
  // Half-transparent red on the white background passed above: red stays 255, while green and blue
  // keep 127 (0x7F) of the white.
  EXPECT_EQ(system.Image(0).Pixel(0, 0), 0xFFFF7F7Fu);
}

TEST(Bitmap32ImageLists, MaskedLegacyBitmapLosesTheMaskColour) {
  TBitmap32 legacy(3, 1);
  legacy.Pixel(0, 0) = 0xFFFF00FF;  // magenta
  legacy.Pixel(1, 0) = 0xFF112233;
  legacy.Pixel(2, 0) = 0xFFFF00FE;  // near magenta stays
  TBitmap32HolderImageList list;
  // Magenta reads the same in the 0x00BBGGRR order of the mask and in the pixel's order.
  EXPECT_EQ(list.AddMaskedLegacy(legacy, 0x00FF00FF), 0);
  TBitmap32 target(3, 1);
  target.Clear(0xFF000000);
  list.DrawOnBitmap32(target, 0, 0, 0, true, 255);
  // The masked pixel has alpha 0, so the black target shows through; the near match one step away
  // in blue stays opaque.
  EXPECT_EQ(target.Pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(target.Pixel(1, 0), 0xFF112233u);
  EXPECT_EQ(target.Pixel(2, 0), 0xFFFF00FEu);
}

TEST(Bitmap32ImageLists, ChangeLinksAndTheDummyList) {
  TBitmap32DummyImageList dummy;
  EXPECT_EQ(dummy.Count(), 0);
  EXPECT_EQ(dummy.Width(), 0);
  TBitmap32 image;
  EXPECT_FALSE(dummy.GetLegacyBitmap(0, image));
  dummy.DrawOnBitmap32(image, 0, 0, 5, true, 255);  // nothing to draw, no error
  int changes = 0;
  TObject *sender = nullptr;
  {
    auto list = std::make_unique<TBitmap32HolderImageList>();
    // Declared after the list and so destroyed before it: the sender it records outlives the link.
    TChangeLink link;
    link.FOnChange = [&](TObject *S) { ++changes, sender = S; };
    list->RegisterChanges(link);
    EXPECT_EQ(link.FSender, list.get());
    link.Change();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(sender, list.get());
    list->UnRegisterChanges(link);  // the holder keeps no clients: the sender stays recorded
    EXPECT_EQ(link.FSender, list.get());
  }
}
