/*
 * Moves and sizes a window from stored values, and reads them back, with kPgpWindowUnset marking
 * each value to leave alone.
 */
#include "security/ui/pgp_window_bounds.h"

#include <QGuiApplication>
#include <QScreen>

void ApplyPgpWindowBounds(QWidget &Window, const TPgpWindowBounds &B) {
  auto set = [](std::int32_t V) { return V != kPgpWindowUnset; };
  QRect r = Window.geometry();
  if (!set(B.Left) && !set(B.Top) && !set(B.Width) && !set(B.Height)) {
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
      r.moveCenter(screen->availableGeometry().center());
      Window.move(r.topLeft());
    }
    return;
  }
  if (set(B.Width)) r.setWidth(B.Width);
  if (set(B.Height)) r.setHeight(B.Height);
  Window.resize(r.size());
  Window.move(set(B.Left) ? B.Left : r.left(), set(B.Top) ? B.Top : r.top());
}

TPgpWindowBounds PgpWindowBoundsOf(const QWidget &Window) {
  const QRect r = Window.geometry();
  // pos() includes the window frame, as move() expects, while the size taken from geometry()
  // excludes it, as resize() expects.
  const QPoint p = Window.pos();
  return {p.x(), p.y(), r.width(), r.height()};
}
