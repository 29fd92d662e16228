#pragma once
// A text measurer that remembers the widths another one measured. A list
// paints the same names, subjects and dates again and again, and each cell
// text is measured before it is drawn (to shorten it with an ellipsis, to
// align it); shaping the text is the costly part of that, and a font's width
// of a text never changes. The widths are kept per font (its colour aside)
// and dropped when the cache grows too large or Clear is called (the
// control's font or screen changed).

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/canvas.h"

class TTextWidthCache : public TTextMeasurer {
public:
  explicit TTextWidthCache(TTextMeasurer &Inner) : fInner(Inner) {}

  TTextMetrics Metrics(const TCanvasFont &Font) override { return fInner.Metrics(Font); }
  int TextWidth(const TCanvasFont &Font, const std::u16string &Text) override;
  TPixelFontMetrics PixelMetrics(const TPixelFont &Font) override { return fInner.PixelMetrics(Font); }
  int PrefixWidth(const TPixelFont &Font, const char16_t *Text, int N) override {
    return fInner.PrefixWidth(Font, Text, N);
  }
  int RunWidth(const TCanvasFont &Font, const char16_t *Text, int Count) override {
    return fInner.RunWidth(Font, Text, Count);
  }

  void Clear();
  // The texts whose widths are kept, over every font.
  std::size_t Size() const { return fSize; }
  // At most this many texts are kept; one more drops them all. A control
  // shows a few screens' worth of cell texts and the shortened forms tried
  // for them; rows that scrolled or went away are measured again when shown.
  static constexpr std::size_t kMaxTexts = 8192;

private:
  struct TFontWidths {
    std::u16string Name;
    int Size = 0;
    std::uint32_t Style = 0;
    std::unordered_map<std::u16string, int> Widths;
  };
  TTextMeasurer &fInner;
  // The fonts seen, the one asked last first.
  std::vector<TFontWidths> fFonts;
  std::size_t fSize = 0;
};
