/*
 * Lets the window-size code read and place a Qt widget, and supplies the screen measurements under
 * which window layouts are kept. For saving, State and NormalRect describe the window; for
 * opening, PlaceFormRect fits a stored rectangle to the monitors now attached and SetState applies
 * the show state. The widget is held by a plain pointer and not owned, so it must outlive its
 * TQtSizedWindow. A null widget is allowed and gives empty or neutral answers.
 */
#include "config/ui/window_sizes_qt.h"

#include "config/settings_services.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

TWindowRect FromQRect(const QRect &R) { return {R.x(), R.y(), R.width(), R.height()}; }

QScreen *PrimaryScreen() { return QGuiApplication::primaryScreen(); }

}  // namespace

TQtSizedWindow::TQtSizedWindow(QWidget *Widget, bool DialogStyle) : fWidget(Widget), fDialogStyle(DialogStyle) {}

bool TQtSizedWindow::Exists() const { return fWidget != nullptr; }

TWindowRect TQtSizedWindow::Bounds() const { return fWidget ? FromQRect(fWidget->geometry()) : TWindowRect{}; }

bool TQtSizedWindow::NormalRect(TWindowRect &R) const {
  if (!fWidget) return false;
  // A window that was never maximized or minimized has its geometry as its normal rectangle.
  QRect normal = fWidget->normalGeometry();
  if (!normal.isValid() || normal.isEmpty()) {
    // Without a normal rectangle, the geometry of such a window is that of its present state.
    // Saving it would lose the size to return to, so the call fails and leaves R as it was.
    if (fWidget->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) return false;
    normal = fWidget->geometry();
  }
  // The saver takes the normal rectangle relative to the primary work area.
  const TWindowRect work = PrimaryWorkArea();
  // Only the position is shifted, not the size. With a work area starting at (0, 40), a window at
  // (100, 140) gives Left 100 and Top 100. PlaceFormRect, in contrast, takes desktop coordinates.
  R = FromQRect(normal);
  R.Left -= work.Left;
  R.Top -= work.Top;
  return true;
}

TWindowShowState TQtSizedWindow::State() const {
  if (!fWidget) return wshNormal;
  // Qt can set both flags at once, for a maximized window that was then minimized. Minimized wins
  // here.
  if (fWidget->windowState() & Qt::WindowMinimized) return wshMinimized;
  if (fWidget->windowState() & Qt::WindowMaximized) return wshMaximized;
  return wshNormal;
}

void TQtSizedWindow::SetState(TWindowShowState State) {
  if (!fWidget) return;
  // Clears just the two flags handled here, so others such as full screen are kept.
  Qt::WindowStates s = fWidget->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized);
  if (State == wshMaximized) s |= Qt::WindowMaximized;
  if (State == wshMinimized) s |= Qt::WindowMinimized;
  fWidget->setWindowState(s);
}

bool TQtSizedWindow::IsDialogStyle() const {
  if (fDialogStyle) return true;
  return fWidget && fWidget->minimumSize() == fWidget->maximumSize();
}

void TQtSizedWindow::LogicalDpi(std::int32_t &X, std::int32_t &Y) const {
  QScreen *screen = fWidget && fWidget->screen() ? fWidget->screen() : PrimaryScreen();
  X = screen ? static_cast<std::int32_t>(std::lround(screen->logicalDotsPerInchX())) : 96;
  Y = screen ? static_cast<std::int32_t>(std::lround(screen->logicalDotsPerInchY())) : 96;
}

TWindowRect TQtSizedWindow::PrimaryWorkArea() const {
  QScreen *screen = PrimaryScreen();
  return screen ? FromQRect(screen->availableGeometry()) : TWindowRect{};
}

// Returns true only if the widget was placed. Even with UseSize false the widget's own size is cut
// down when it exceeds the work area.
bool TQtSizedWindow::PlaceFormRect(const TWindowRect &R, bool UseSize) {
  if (!fWidget) return false;
  const QSize size = UseSize ? QSize(R.Width, R.Height) : fWidget->size();
  QRect target(QPoint(R.Left, R.Top), size);
  // A rectangle on no attached monitor (one that is gone) keeps only its size.
  bool onMonitor = false;
  for (QScreen *s : QGuiApplication::screens())
    if (!s->geometry().isEmpty() && s->geometry().intersects(target)) onMonitor = true;
  if (!onMonitor) {
    if (UseSize && R.Width > 0 && R.Height > 0) fWidget->resize(size);
    return false;
  }
  // Kept on the work area of the monitor that holds its centre (the primary one when none does).
  QScreen *screen = QGuiApplication::screenAt(target.center());
  if (!screen) screen = PrimaryScreen();
  if (screen) {
    const QRect work = screen->availableGeometry();
    // The size is limited before the position, as std::clamp needs a lower bound no greater than
    // the upper one. QRect::right() is left + width - 1, hence the + 1: in a work area from 0 to
    // 1919, a window 400 wide can start at 1520 at most.
    if (target.width() > work.width()) target.setWidth(work.width());
    if (target.height() > work.height()) target.setHeight(work.height());
    target.moveLeft(std::clamp(target.left(), work.left(), work.right() - target.width() + 1));
    target.moveTop(std::clamp(target.top(), work.top(), work.bottom() - target.height() + 1));
  }
  fWidget->setGeometry(target);
  return true;
}

namespace {

// Under Qt the window layouts are kept for the primary screen.
struct TRegisterQtScreen {
  TRegisterQtScreen() {
    // Registered during static initialisation, but the screen is looked up at each call. Before
    // the application object exists, the fixed 1024 x 768 at 96 dpi is returned.
    SettingsSectionServices().CurrentScreen = [] {
      QScreen *screen = QGuiApplication::instance() ? PrimaryScreen() : nullptr;
      if (!screen) return TScreenMetrics{1024, 768, 96, 96};
      const QRect r = screen->geometry();
      return TScreenMetrics{r.width(), r.height(), static_cast<int>(std::lround(screen->logicalDotsPerInchX())),
                            static_cast<int>(std::lround(screen->logicalDotsPerInchY()))};
    };
  }
} gRegisterQtScreen;

}  // namespace
