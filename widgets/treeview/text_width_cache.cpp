/*
 * Looks text widths up in a short list of per-font maps, ordered by last use, and asks the inner
 * measurer only on a miss. fSize counts the entries of all maps together, so whatever removes
 * entries has to adjust it.
 */
#include "widgets/treeview/text_width_cache.h"

#include <algorithm>

int TTextWidthCache::TextWidth(const TCanvasFont &Font, const std::u16string &Text) {
  auto same = [&Font](const TFontWidths &F) { return F.Size == Font.Size && F.Style == Font.Style && F.Name == Font.Name; };
  auto it = std::find_if(fFonts.begin(), fFonts.end(), same);
  if (it == fFonts.end()) {
    // Rows use a few fonts (bold, struck out, underlined); more are rare.
    if (fFonts.size() >= 8) {
      fSize -= fFonts.back().Widths.size();
      fFonts.pop_back();
    }
    fFonts.insert(fFonts.begin(), TFontWidths{Font.Name, Font.Size, Font.Style, {}});
    it = fFonts.begin();
  } else if (it != fFonts.begin()) {
    // Moves the font found to the front and the ones before it back by one: A B C becomes C A B.
    std::rotate(fFonts.begin(), it, it + 1);
    it = fFonts.begin();
  }
  auto &widths = it->Widths;
  if (auto found = widths.find(Text); found != widths.end()) return found->second;
  const int w = fInner.TextWidth(Font, Text);
  if (fSize >= kMaxTexts) {
    // The maps are emptied but the fonts stay, so the reference widths is still good for the
    // insertion below.
    for (TFontWidths &f : fFonts) f.Widths.clear();
    fSize = 0;
  }
  widths.emplace(Text, w);
  ++fSize;
  return w;
}

void TTextWidthCache::Clear() {
  fFonts.clear();
  fSize = 0;
}
