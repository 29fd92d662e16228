// Feeds arbitrary bytes to the glyph set document reader over a small strip
// of the program's resources, then renders and draws every glyph it defined
// at three sizes. Checks that every version it keeps lies inside its bitmap.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/program_resources.h"
#include "uidef/glyphs/glyph_manager.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// A 4 x 2 BMP of 24 bits: the smallest picture the reader takes from the resources.
std::string SmallBmp() {
  const int w = 4, h = 2, row = 12, size = 54 + row * h;
  std::string b(static_cast<std::size_t>(size), '\0');
  auto put = [&](int At, std::uint32_t V, int N) {
    for (int i = 0; i < N; ++i) b[static_cast<std::size_t>(At + i)] = static_cast<char>(V >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, size, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, w, 4);
  put(22, h, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (int i = 54; i < size; ++i) b[static_cast<std::size_t>(i)] = static_cast<char>(i * 37);
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  static const bool registered = [] {
    RegisterProgramResource(u"S_BMP", SmallBmp());
    return true;
  }();
  (void)registered;
  TXMLGlyphParser parser;
  parser.LoadFromBuffer(std::string_view(reinterpret_cast<const char *>(Data), Size), true);
  TGlyphManager manager(parser);
  TBitmap32 canvas(24, 24);
  for (int i = 0; i < parser.GetGlyphDefCount(); ++i) {
    PGlyphDef def = parser.GetGlyphDef(i);
    for (const TGlyphVersion &v : def->Versions) {
      Check(v.Bitmap && v.SrcRect.Left >= 0 && v.SrcRect.Top >= 0 && !v.SrcRect.IsEmpty());
      Check(v.SrcRect.Right <= v.Bitmap->Width() && v.SrcRect.Bottom <= v.Bitmap->Height());
    }
    for (const char *set : {"a", "b", "c"}) {
      TImageCache &cache = manager.GetNamedGlyphSet(set);
      if (cache.Width() > 64 || cache.Height() > 64) continue;  // a document's size: keep the run short
      const int index = cache.GetImageIndex(parser.GetGlyphId(i));
      Check(index >= -1 && index < cache.Images().Count());
      cache.DrawEntry(canvas, -3, 5, btGrayOut, index);
    }
    DrawGlyphDef(canvas, 20, -2, btBlend50, def, 8, 8);
  }
  return 0;
}
