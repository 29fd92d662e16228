#pragma once
// A tool button that shows a glyph of the glyph manager or a 32-bit bitmap
// with alpha, dimmed when idle and greyed when disabled.

#include <QToolButton>

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/image_lists.h"

enum TGlyphMode { gmDefault, gmGlyphMgr, gmBitmap32 };

class TXSpeedButton : public QToolButton {
  Q_OBJECT
public:
  explicit TXSpeedButton(QWidget *Parent = nullptr);

  TGlyphMode GlyphMode() const { return FGlyphMode; }
  // Takes glyph ID of the manager when it has one, else keeps a 32-bit glyph
  // or the button's own; without manager or id, forgets the reference.
  void SetGlyphExt(TGlyphManagerHook *GlyphMgr, std::uint32_t ID);
  // Keeps a copy of the bitmap (nullptr drops it).
  void SetGlyph32(const TBitmap32 *Glyph32);
  // The state the glyph is drawn in: 2 pressed or hot, 3 idle, 5 disabled.
  int GlyphState() const;

protected:
  void paintEvent(QPaintEvent *E) override;

private:
  TGlyphMode FGlyphMode = gmDefault;
  TGlyphManagerHook *FGlyphMgr = nullptr;
  const void *FGlyphRef = nullptr;
  std::unique_ptr<TBitmap32> FGlyph32;
};

// Gives each button glyph Id of the glyph manager's current set; with FitSize
// each is sized to the glyph plus 6 pixels both ways.
void GM_SetButtonGlyphs(std::uint32_t Id, const std::vector<TXSpeedButton *> &Buttons, bool FitSize);
