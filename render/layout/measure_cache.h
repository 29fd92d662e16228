#pragma once
// The widths of words the layout measured, by font: mail repeats its words,
// and a word measured once in a font need not be shaped again.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/canvas.h"

namespace render {

class TMeasureCache : public TTextMeasurer {
public:
  explicit TMeasureCache(TTextMeasurer &Inner) : fInner(Inner) {}
  TTextMetrics Metrics(const TCanvasFont &Font) override { return fInner.Metrics(Font); }
  int TextWidth(const TCanvasFont &Font, const std::u16string &Text) override { return fInner.TextWidth(Font, Text); }
  int RunWidth(const TCanvasFont &Font, const char16_t *Text, int Count) override {
    return fInner.RunWidth(Font, Text, Count);
  }
  TPixelFontMetrics PixelMetrics(const TPixelFont &Font) override;
  // Pieces up to kLongest characters are kept; longer ones are measured each time.
  int PrefixWidth(const TPixelFont &Font, const char16_t *Text, int N) override;
  // Forgets every width (the measurer's fonts changed).
  void Clear();
  static constexpr int kLongest = 40;
  static constexpr std::size_t kMaxEntries = 200000;

private:
  struct TFontEntry {
    TPixelFont Font;
    TPixelFontMetrics Metrics;
    std::unordered_map<std::u16string, int> Widths;
  };
  TFontEntry &EntryOf(const TPixelFont &Font);
  TTextMeasurer &fInner;
  std::vector<std::unique_ptr<TFontEntry>> fFonts;
  TFontEntry *fLast = nullptr;
  std::size_t fEntries = 0;
};

}  // namespace render
