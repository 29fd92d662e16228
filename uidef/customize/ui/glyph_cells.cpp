/*
 * Fetches glyph pictures by id from the shared image caches, at menu size for tree rows and at
 * toolbar size for previews, and reports a missing glyph through the result. Each public function
 * calls CheckResources before it uses GlyphResources.
 */
#include "uidef/customize/ui/glyph_cells.h"

#include "foundation/canvas.h"
#include "foundation/image_lists.h"
#include "foundation/ui/qt_canvas.h"
#include "uidef/glyphs/glyph_manager.h"
#include "uidef/glyphs/image_cache.h"
#include "uidef/model/gui_tags.h"

namespace {

bool CachedGlyph(TImageCache &Cache, std::uint32_t GlyphId, TBitmap32 &Image) {
  // These two ids stand for no picture, so the cache is not asked for them.
  if (GlyphId == 0 || GlyphId == kImageRefNone) return false;
  const int index = Cache.GetImageIndex(GlyphId);
  return index >= 0 && Cache.Images().GetLegacyBitmap(index, Image);
}

}  // namespace

bool DrawRowGlyph(TCanvas &Canvas, const TRect &R, std::uint32_t GlyphId) {
  CheckResources();
  TBitmap32 image;
  if (!CachedGlyph(GlyphResources().MenuImages(), GlyphId, image)) return false;
  // A 16 pixel glyph in a 20 pixel row starts 2 pixels down.
  Canvas.DrawBitmap(R.Left, R.Top + (R.Height() - image.Height()) / 2, image, 255);
  return true;
}

QPixmap ToolbarGlyphPixmap(std::uint32_t GlyphId) {
  CheckResources();
  TBitmap32 image;
  if (!CachedGlyph(GlyphResources().ToolbarImages(), GlyphId, image)) return {};
  return QPixmap::fromImage(Bitmap32ToQImage(image));
}

QSize ToolbarGlyphSize() {
  CheckResources();
  const TGlyphSize s = GlyphResources().Manager().GetNamedGlyphSize("ToolbarIcons");
  return {s.Width, s.Height};
}
