/*
 * Answers repeated questions about font metrics and text widths from memory, keeping one entry per
 * font and asking fInner only for what is new.
 */
#include "render/layout/measure_cache.h"

namespace render {

TMeasureCache::TFontEntry &TMeasureCache::EntryOf(const TPixelFont &Font) {
  if (fLast && fLast->Font == Font) return *fLast;
  for (auto &E : fFonts)
    if (E->Font == Font) return *(fLast = E.get());
  auto E = std::make_unique<TFontEntry>();
  E->Font = Font;
  E->Metrics = fInner.PixelMetrics(Font);
  fFonts.push_back(std::move(E));
  return *(fLast = fFonts.back().get());
}

TPixelFontMetrics TMeasureCache::PixelMetrics(const TPixelFont &Font) { return EntryOf(Font).Metrics; }

int TMeasureCache::PrefixWidth(const TPixelFont &Font, const char16_t *Text, int N) {
  // Lengths outside 1 to kLongest bypass the cache.
  if (N <= 0 || N > kLongest) return fInner.PrefixWidth(Font, Text, N);
  TFontEntry &E = EntryOf(Font);
  std::u16string Key(Text, static_cast<std::size_t>(N));
  if (auto It = E.Widths.find(Key); It != E.Widths.end()) return It->second;
  if (fEntries >= kMaxEntries) Clear();
  const int W = fInner.PrefixWidth(Font, Text, N);
  // Looked up again because Clear may have destroyed the entry E refers to.
  EntryOf(Font).Widths.emplace(std::move(Key), W);
  ++fEntries;
  return W;
}

void TMeasureCache::Clear() {
  fFonts.clear();
  fLast = nullptr;
  fEntries = 0;
}

}  // namespace render
