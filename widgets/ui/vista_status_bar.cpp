/*
 * Connects a status bar core that knows nothing of Qt to a widget. Size, window state and text
 * colour are copied into the core before each paint, press and move, and the core answers through
 * callbacks for text width, repainting and hints. Painting goes through an adapter that draws
 * slices of a shared image strip, list images and captions into a back buffer, which is then
 * copied to the widget. Theme, palette and style changes rebuild that strip.
 */
#include "widgets/ui/vista_status_bar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWindow>

#include "foundation/ui/qt_canvas.h"
#include "widgets/theme_manager.h"
#include "widgets/ui/theme_colors_qt.h"
#include "widgets/ui/vista_tab_set.h"

namespace {

// The shared strip as a Qt image with red transparent, made again after each build.
const QImage &StripImage() {
  static QImage image;
  static int generation = -1;
  const TBitmap32 &strip = StatusBarImages();
  // Slices are drawn from this image many times, so the conversion is done only when the strip's
  // generation number has moved on.
  if (generation != StatusBarImagesGeneration()) {
    image = RedKeyedImage(strip);
    generation = StatusBarImagesGeneration();
  }
  return image;
}

// The names are matched exactly, including case; any other name, also an empty one, gives the
// automatic theme.
TMxTheme ThemeOfName(const std::u16string &Name) {
  if (Name == u"Flat") return mxtFlat;
  if (Name == u"Custom") return mxtCustom;
  return mxtAuto;
}

class TQtStatusBarPainter : public TStatusBarPainter {
public:
  TQtStatusBarPainter(QPainter &P, const QFont &Font) : fP(P), fFont(Font) {}
  void DrawSlice(TStatusBarSlice Slice, const TRect &Dest) override {
    if (Dest.IsEmpty()) return;
    const TRect S = StatusBarSliceRect(Slice);
    // The source slice is stretched to fill Dest when the sizes differ.
    fP.drawImage(QRect(Dest.Left, Dest.Top, Dest.Width(), Dest.Height()), StripImage(),
                 QRect(S.Left, S.Top, S.Width(), S.Height()));
  }
  void DrawImage(TBitmap32AbstractImageList &List, int Index, int X, int Y, bool Enabled) override {
    TBitmap32 image(List.GetWidth(), List.GetHeight());
    List.DrawOnBitmap32(image, 0, 0, Index, Enabled, 255);
    fP.drawImage(X, Y, Bitmap32ToQImage(image));
  }
  void DrawCaption(const std::u16string &Text, const TRect &R, bool Ellipsis, TColor Color) override {
    const QRect Rect(R.Left, R.Top, R.Width(), R.Height());
    QString S = QString::fromStdU16String(Text);
    // Shortened with the same font the text is drawn in, so the cut matches the width of the
    // rectangle.
    if (Ellipsis) S = QFontMetrics(fFont).elidedText(S, Qt::ElideRight, Rect.width());
    fP.setFont(fFont);
    fP.setPen(ToQColor(Color));
    fP.drawText(Rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, S);
  }

private:
  QPainter &fP;
  QFont fFont;
};

}  // namespace

TMxVistaStatusBar::TMxVistaStatusBar(QWidget *Parent) : QWidget(Parent) {
  // Without tracking, Qt sends moves only while a button is held, and hover and hints would not
  // work.
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFixedHeight(22);
  fCore.Height = 22;
  // These callbacks capture the widget. The core is a member of it, so they do not outlive it.
  fCore.TextWidth = [this](const std::u16string &S) {
    return fontMetrics().horizontalAdvance(QString::fromStdU16String(S));
  };
  fCore.OnInvalidate = [this] { update(); };
  fCore.OnShowHint = [this](const std::u16string &Text, int X, int Y) {
    QToolTip::showText(mapToGlobal(QPoint(X, Y)), QString::fromStdU16String(Text), this);
  };
  fCore.OnHideHint = [] { QToolTip::hideText(); };
  fHintTimer.setInterval(500);
  QObject::connect(&fHintTimer, &QTimer::timeout, this, [this] { fCore.HintTick(); });
  // Runs for the whole life of the bar and is not restarted by mouse moves; what a tick does is
  // left to the core.
  fHintTimer.start();
  if (TThemeManager *M = ThemeManager())
    fThemeHandle = M->Attach([this](const TThemeColors &) { ThemeChanged(); });
  else
    ThemeChanged();
}

TMxVistaStatusBar::~TMxVistaStatusBar() {
  // The manager's callback captures this widget and must be gone before it is. A handle of 0 means
  // there is nothing to detach.
  if (TThemeManager *M = ThemeManager(); M && fThemeHandle) M->Detach(fThemeHandle);
}

void TMxVistaStatusBar::ThemeChanged() {
  const TThemeManager *M = ThemeManager();
  // The accent comes from this widget's palette, but the strip built from it is shared.
  const TColor Accent = QColorToTColor(palette().color(QPalette::Highlight));
  BuildStatusBarImages(M ? ThemeOfName(M->StatusBarTheme) : mxtAuto, Accent);
  update();
}

// Has to run before the core paints or tests a mouse position, as the core keeps its own copy of
// these values. A bar that is itself the top-level window never counts as maximized.
void TMxVistaStatusBar::Sync() {
  fCore.Width = width();
  fCore.Height = height();
  const QWidget *Top = window();
  fCore.ParentMaximized = Top && Top != this && Top->isMaximized();
  fCore.FontColor = QColorToTColor(palette().color(QPalette::WindowText));
}

void TMxVistaStatusBar::resizeEvent(QResizeEvent *) {
  fBuffer = QImage(size(), QImage::Format_ARGB32_Premultiplied);
}

void TMxVistaStatusBar::paintEvent(QPaintEvent *) {
  Sync();
  // Usually the resize handler has already made the buffer; this covers a paint that finds it at
  // another size.
  if (fBuffer.size() != size()) fBuffer = QImage(size(), QImage::Format_ARGB32_Premultiplied);
  fBuffer.fill(Qt::transparent);
  {
    // The block ends this painter before the finished buffer is drawn to the widget.
    QPainter P(&fBuffer);
    TQtStatusBarPainter Painter(P, font());
    fCore.PaintBuffer(Painter);
  }
  QPainter(this).drawImage(0, 0, fBuffer);
}

void TMxVistaStatusBar::mousePressEvent(QMouseEvent *E) {
  if (E->button() != Qt::LeftButton) return;
  Sync();
  const QPoint P = E->position().toPoint();
  // A press on the grip goes to the window system and never reaches the core as a mouse press. The
  // native window handle can be null, and then nothing is resized.
  if (fCore.InGrip(P.x())) {
    if (QWindow *W = window()->windowHandle()) W->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
    return;
  }
  fCore.MouseDown(P.x(), P.y());
}

void TMxVistaStatusBar::mouseReleaseEvent(QMouseEvent *E) {
  if (E->button() == Qt::LeftButton) fCore.MouseUp();
}

void TMxVistaStatusBar::mouseMoveEvent(QMouseEvent *E) {
  Sync();
  const QPoint P = E->position().toPoint();
  fCore.MouseMove(P.x(), P.y());
  // Asked after the move has been passed on, so the cursor matches the new position.
  setCursor(fCore.MouseOnGripper() ? Qt::SizeFDiagCursor : Qt::ArrowCursor);
}

void TMxVistaStatusBar::leaveEvent(QEvent *) {
  fCore.MouseLeave();
  unsetCursor();
}

void TMxVistaStatusBar::changeEvent(QEvent *E) {
  if (E->type() == QEvent::PaletteChange || E->type() == QEvent::StyleChange) ThemeChanged();
  QWidget::changeEvent(E);
}
