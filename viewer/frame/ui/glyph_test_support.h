#pragma once
// A glyph manager for the tests of windows whose buttons take their glyphs
// from the set "Buttons": 16-pixel glyphs, each a square of its own colour.

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <cstdint>
#include <map>
#include <string>

#include "foundation/image_lists.h"
#include "uidef/model/ident_cache.h"

class TColourGlyphs : public TGlyphManagerHook {
public:
  explicit TColourGlyphs(std::map<std::u16string, std::uint32_t> Colours) {
    int i = 0;
    Strip.SetSize(16 * static_cast<int>(Colours.size()), 16);
    for (auto &[Name, Colour] : Colours) {
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) Strip.Pixel(16 * i + x, y) = Colour;
      Index[UIIdentOf(Name)] = i++;
    }
  }
  void SelectNamedGlyphSet(const std::u16string &Name) override { Selected = Name == u"Buttons"; }
  void GetCurrentGlyphSize(int &W, int &H) override { W = H = Selected ? 16 : 0; }
  void Draw(TBitmap32 &, int, bool, int, int) override {}
  bool FindGlyphOfSize(std::uint32_t Id, int, int, TGlyphFrame &F) override {
    auto It = Index.find(Id);
    if (!Selected || It == Index.end()) return false;
    F = {&Strip, 16 * It->second, 0, 16, 16};
    return true;
  }
  TBitmap32 Strip;
  std::map<std::uint32_t, int> Index;
  bool Selected = false;
};

// The colour in the middle of an icon.
inline QRgb IconColour(const QIcon &I) { return I.pixmap(16, 16).toImage().pixel(8, 8); }
