/*
 * Connects the Qt-free tab strip core to a widget. Mouse events and timer ticks go into the core,
 * which keeps layout, selection and hover state, and each is followed by a repaint that reads that
 * state back. The tab pictures come from a strip shared by all such widgets: a theme or palette
 * change rebuilds it and raises its generation, and the next paint refreshes the Qt copy. Widths
 * must reach the core before UpdateLayout, since the layout depends on them.
 */
#include "mainwindow/controls/ui/vista_tab_set.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QToolTip>

#include "foundation/ui/qt_canvas.h"
#include "mainwindow/controls/theme_manager.h"
#include "mainwindow/controls/ui/theme_colors_qt.h"
#include "mainwindow/controls/vista_tabs_images.h"

// Pixels whose colour is pure red become fully transparent, whatever their alpha was. Lines are
// read as 32-bit QRgb values, so the converted image must have four bytes per pixel.
QImage RedKeyedImage(const TBitmap32 &Strip) {
  QImage image = Bitmap32ToQImage(Strip);
  for (int y = 0; y < image.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if ((line[x] & 0xFFFFFF) == 0xFF0000) line[x] = 0;
  }
  return image;
}

namespace {

// The shared strip as a Qt image, made again after each build.
const QImage &TabStripImage() {
  // Static, so all widgets share one converted copy; comparing generations avoids a conversion on
  // each paint.
  static QImage image;
  static int generation = -1;
  if (generation != TabSetImagesGeneration() || image.isNull()) {
    image = RedKeyedImage(TabSetImages());
    generation = TabSetImagesGeneration();
  }
  return image;
}

}  // namespace

TMxVistaTabSet::TMxVistaTabSet(QWidget *Parent) : QWidget(Parent) {
  setMouseTracking(true);
  // Set before any tab is added, because the core has no font of its own to measure captions with.
  fCore.TextWidth = [this](const std::u16string &S) {
    return fontMetrics().horizontalAdvance(QString::fromStdU16String(S));
  };
  fCore.SetScreenDpi(logicalDpiY());
  setFixedHeight(fCore.Height);
  fScrollTimer.setInterval(10);
  QObject::connect(&fScrollTimer, &QTimer::timeout, this, [this] {
    fCore.Tick();
    update();
  });
  fHintTimer.setInterval(500);
  QObject::connect(&fHintTimer, &QTimer::timeout, this, [this] {
    // The state before the tick is kept so that the tooltip is shown or hidden only when it
    // changes, not on each tick.
    const bool Was = fCore.HintShown();
    fCore.HintTick();
    if (fCore.HintShown() && !Was && fCore.HintTab() >= 0)
      QToolTip::showText(QCursor::pos() + QPoint(0, 18),
                         QString::fromStdU16String(fCore.Tabs[static_cast<std::size_t>(fCore.HintTab())].Caption)
                             .trimmed(),
                         this);
    else if (!fCore.HintShown() && Was)
      QToolTip::hideText();
  });
  fHintTimer.start();
  // Attach calls the client immediately, so the strip is built here on both paths.
  if (TThemeManager *M = ThemeManager())
    fThemeHandle = M->Attach([this](const TThemeColors &) { ThemeChanged(); });
  else
    ThemeChanged();
}

TMxVistaTabSet::~TMxVistaTabSet() {
  // The manager may already have been freed, and a zero handle stands for never attached.
  if (TThemeManager *M = ThemeManager(); M && fThemeHandle) M->Detach(fThemeHandle);
}

int TMxVistaTabSet::AddTab(const QString &Caption) {
  const int I = fCore.AddTab(Caption.toStdU16String());
  update();
  return I;
}

QSize TMxVistaTabSet::sizeHint() const { return QSize(200, fCore.Height); }

void TMxVistaTabSet::resizeEvent(QResizeEvent *) {
  fCore.Width = width();
  fCore.UpdateLayout();
}

void TMxVistaTabSet::ThemeChanged() {
  const TThemeManager *M = ThemeManager();
  const std::u16string Theme = M ? M->TabStripTheme : std::u16string();
  // Names other than Flat and Custom, and a missing manager, give mxtAuto.
  const TMxTheme T = Theme == u"Flat" ? mxtFlat : Theme == u"Custom" ? mxtCustom : mxtAuto;
  BuildTabSetImages(T, QColorToTColor(palette().color(QPalette::Highlight)));
  update();
}

void TMxVistaTabSet::changeEvent(QEvent *E) {
  // The strip is tinted with the palette's highlight colour, so a new palette needs a rebuild and
  // not just a repaint.
  if (E->type() == QEvent::PaletteChange || E->type() == QEvent::StyleChange) ThemeChanged();
  QWidget::changeEvent(E);
}

void TMxVistaTabSet::paintEvent(QPaintEvent *) {
  fCore.Width = width();
  fCore.UpdateLayout();
  const QImage &Strip = TabStripImage();
  QPainter P(this);
  const int H = fCore.Height;
  // A slice (or a part of one, relative to it) stretched over Dest.
  auto Slice = [&](TMxTabSlice S, const QRect &Dest, const TRect *Part = nullptr) {
    TRect R = TabSetSliceRect(S);
    if (Part) R = TRect{R.Left + Part->Left, R.Top + Part->Top, R.Left + Part->Right, R.Top + Part->Bottom};
    // A tab narrower than its two end pieces leaves a body of zero or negative width, which is
    // skipped.
    if (Dest.width() > 0) P.drawImage(Dest, Strip, QRect(R.Left, R.Top, R.Width(), R.Height()));
  };
  Slice(mtsStripBack, QRect(0, 0, width(), H));
  const int TabsLeft = fCore.ScrollerVisible() ? fCore.ScrollerRight() : 0;
  // Keeps partly scrolled tabs from painting outside the space between the scroller and TabsRight.
  P.setClipRect(QRect(TabsLeft, 0, fCore.TabsRight() - TabsLeft, H));
  auto Draw = [&](int I) {
    const TMxVistaTab &T = fCore.Tabs[static_cast<std::size_t>(I)];
    const bool Active = I == fCore.TabIndex(), Hot = I == fCore.HotTab();
    const TMxTabSlice Piece = Active ? mtsTabActive : Hot ? mtsTabHot : mtsTabNormal;
    const int BodyLeft = T.Left + kTabPieceLeft.Width(), BodyRight = T.Left + T.Width - kTabPieceRight.Width();
    Slice(Piece, QRect(T.Left, 0, kTabPieceLeft.Width(), H), &kTabPieceLeft);
    Slice(Piece, QRect(BodyLeft, 0, BodyRight - BodyLeft, H), &kTabPieceBody);
    Slice(Piece, QRect(BodyRight, 0, kTabPieceRight.Width(), H), &kTabPieceRight);
    P.setPen(palette().color(QPalette::ButtonText));
    const QRect Text(T.Left + T.TextLeft, 0, T.TextRight - T.TextLeft, H);
    P.drawText(Text, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(QString::fromStdU16String(T.Caption), Qt::ElideRight, Text.width()));
    if (T.NeedClose) {
      const TRect C = TabSetSliceRect(mtsCloseNormal);
      Slice(fCore.HotClose() == I ? mtsCloseHot : mtsCloseNormal,
            QRect(T.Left + T.Width - 22, (H - C.Height()) / 2, C.Width(), C.Height()));
    }
  };
  const int N = static_cast<int>(fCore.Tabs.size());
  // Painted from last to first so that each tab lies over its right neighbour where they overlap;
  // the active tab follows at the end, above them all.
  for (int I = N - 1; I >= 0; --I)
    if (I != fCore.TabIndex()) Draw(I);
  if (fCore.TabIndex() >= 0) Draw(fCore.TabIndex());
  P.setClipping(false);
  if (!fCore.ScrollerVisible()) return;
  // The scroller: first and previous as drawn, next and last mirrored.
  Slice(mtsScrollerBack, QRect(0, 0, fCore.ScrollerRight(), H));
  const QImage Mirrored = Strip.mirrored(true, false);
  for (int B = 0; B < 4; ++B) {
    const bool First = B == 0 || B == 3;
    const bool Pressed = fCore.PressedButton() == B, HotB = fCore.HotButton() == B;
    const TMxTabSlice S = First ? (Pressed ? mtsFirstPressed : HotB ? mtsFirstHot : mtsFirstNormal)
                                : (Pressed ? mtsPrevPressed : HotB ? mtsPrevHot : mtsPrevNormal);
    const TRect R = TabSetSliceRect(S);
    const QRect Dest(fCore.ScrollButtonLeft(B), 0, R.Width(), H);
    // Mirroring moves a slice from Left..Right to width - Right..width - Left: in a strip 188
    // wide, 74..88 is found at 100..114. That way next and last reuse the pictures of previous and
    // first.
    if (B < 2)
      P.drawImage(Dest, Strip, QRect(R.Left, R.Top, R.Width(), R.Height()));
    else
      P.drawImage(Dest, Mirrored, QRect(Strip.width() - R.Right, R.Top, R.Width(), R.Height()));
  }
}

void TMxVistaTabSet::mouseDoubleClickEvent(QMouseEvent *E) {
  if (E->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(E);
  fCore.DoubleClick({E->position().toPoint().x(), E->position().toPoint().y()});
  // Qt sends a double click in place of the second press, so the scroll timer has to be started
  // here as well. Button 4 does not start it.
  if (fCore.PressedButton() >= 0 && fCore.PressedButton() != 4) fScrollTimer.start();
  update();
}

void TMxVistaTabSet::mousePressEvent(QMouseEvent *E) {
  if (E->button() == Qt::RightButton && fCore.RBtnAsLBtn) {
    fCore.RightDown({E->position().toPoint().x(), E->position().toPoint().y()});
    if (fCore.PressedButton() >= 0 && fCore.PressedButton() != 4) fScrollTimer.start();
    update();
  }
  // A right press handled above also arrives here and is passed on to the base class.
  if (E->button() != Qt::LeftButton) return QWidget::mousePressEvent(E);
  fCore.MouseDown({E->position().toPoint().x(), E->position().toPoint().y()});
  if (fCore.PressedButton() >= 0 && fCore.PressedButton() != 4) fScrollTimer.start();
  update();
}

void TMxVistaTabSet::mouseMoveEvent(QMouseEvent *E) {
  fCore.MouseMove({E->position().toPoint().x(), E->position().toPoint().y()});
  // Covers a drag with the left button held, where the press itself did not start the timer.
  if ((E->buttons() & Qt::LeftButton) && !fScrollTimer.isActive()) fScrollTimer.start();
  update();
}

void TMxVistaTabSet::mouseReleaseEvent(QMouseEvent *E) {
  // Stopped first, so no tick follows the release.
  fScrollTimer.stop();
  fCore.MouseUp({E->position().toPoint().x(), E->position().toPoint().y()});
  update();
}
