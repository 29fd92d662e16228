/*
 * Paints a tool button either wholly as Qt does or as the style's empty frame with a centred glyph
 * on top. The setters choose the mode from the glyph sources at hand and ask for a repaint, and
 * the paint handler follows that mode. The glyph manager is kept as a plain pointer that painting
 * uses again, so it must outlive its use by the button, while a 32-bit bitmap is the button's own
 * copy.
 */
#include "widgets/ui/speed_button.h"

#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include "foundation/ui/qt_canvas.h"
#include "widgets/gui_utils.h"

TXSpeedButton::TXSpeedButton(QWidget *Parent) : QToolButton(Parent) {}

void TXSpeedButton::SetGlyphExt(TGlyphManagerHook *GlyphMgr, std::uint32_t ID) {
  FGlyphMgr = GlyphMgr;
  if (GlyphMgr && ID != 0) {
    FGlyphRef = GlyphMgr->GetGlyphRef(ID);
    FGlyphMode = FGlyphRef ? gmGlyphMgr : FGlyph32 ? gmBitmap32 : gmDefault;
  } else {
    FGlyphRef = nullptr;
    FGlyphMode = gmDefault;
  }
  update();
}

void TXSpeedButton::SetGlyph32(const TBitmap32 *Glyph32) {
  FGlyph32.reset();
  if (Glyph32) {
    FGlyph32 = std::make_unique<TBitmap32>(*Glyph32);
    FGlyphMode = gmBitmap32;
  } else {
    // The manager's reference survives while a bitmap is shown, so dropping the bitmap brings that
    // glyph back.
    FGlyphMode = FGlyphRef ? gmGlyphMgr : gmDefault;
  }
  update();
}

int TXSpeedButton::GlyphState() const {
  // Disabled is tested first, so a checked or hovered button still gives 5 when it is disabled.
  if (!isEnabled()) return 5;
  return isDown() || isChecked() || underMouse() ? 2 : 3;
}

void TXSpeedButton::paintEvent(QPaintEvent *E) {
  if (FGlyphMode == gmDefault) {
    QToolButton::paintEvent(E);
    return;
  }
  {
    // The frame as the style draws a tool button, without its own icon or text.
    QStylePainter painter(this);
    // The enclosing block ends this painter before the canvas below is made, as a widget can have
    // only one active painter at a time.
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.icon = QIcon();
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
  }
  int w = 0, h = 0;
  if (FGlyphMode == gmGlyphMgr && FGlyphMgr)
    FGlyphMgr->GetGlyphSize(FGlyphRef, w, h);
  else if (FGlyph32) {
    w = FGlyph32->Width();
    h = FGlyph32->Height();
  }
  if (w <= 0 || h <= 0) return;
  const QRect content = rect();
  // A glyph 16 wide in a button 22 wide starts at 3. A glyph larger than the button gets a
  // negative offset and is cut on both sides.
  const int x = content.left() + (content.width() - w) / 2;
  const int y = content.top() + (content.height() - h) / 2;
  TQtCanvas canvas(this);
  if (FGlyphMode == gmGlyphMgr && FGlyphMgr) {
    TBitmap32 glyph(w, h);
    FGlyphMgr->DrawRef(glyph, 0, 0, FGlyphRef);
    canvas.DrawBitmap(x, y, glyph, 255);
  } else if (FGlyph32) {
    DrawBitmap32State(canvas, x, y, *FGlyph32, GlyphState());
  }
}

void GM_SetButtonGlyphs(std::uint32_t Id, const std::vector<TXSpeedButton *> &Buttons, bool FitSize) {
  TGlyphManagerHook *gm = GlyphManager();
  int w = 0, h = 0;
  if (gm) gm->GetCurrentGlyphSize(w, h);
  for (TXSpeedButton *b : Buttons) {
    if (!b) continue;
    b->SetGlyphExt(gm, Id);
    // A 16 by 16 glyph gives a button of 22 by 22. Without a manager the size is left alone.
    if (FitSize && gm) b->setFixedSize(w + 6, h + 6);
  }
}
