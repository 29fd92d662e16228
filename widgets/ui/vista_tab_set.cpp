/*
 * Wraps a Qt-free tab core in a widget: mouse and timer events go to the core, and an update()
 * then paints the state it holds. Both the layout and the painting read the core, so its Width has
 * to match the widget before UpdateLayout runs. The slice images are shared by the program and
 * carry a generation number; a theme or palette change rebuilds them, and the cached Qt copy is
 * converted again at the next paint. Scrolling repeats through one timer, and tooltips follow the
 * core's hint state through another.
 */
#include "widgets/ui/vista_tab_set.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QToolTip>

#include "foundation/ui/qt_canvas.h"
#include "widgets/theme_manager.h"
#include "widgets/ui/theme_colors_qt.h"
#include "widgets/vista_tabs_images.h"

// The comparison masks out alpha, so a pixel is keyed at whatever opacity it has, but the colour
// must match exactly: 0xFF0000 becomes transparent while 0xFE0000 stays. The result is a separate
// image; Strip is not changed.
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
  static QImage image;
  static int generation = -1;
  // The null test makes the conversion run again while there is nothing usable yet, even if the
  // generation has not moved.
  if (generation != TabSetImagesGeneration() || image.isNull()) {
    image = RedKeyedImage(TabSetImages());
    generation = TabSetImagesGeneration();
  }
  return image;
}

}  // namespace

TMxVistaTabSet::TMxVistaTabSet(QWidget *Parent) : QWidget(Parent) {
  // Without tracking Qt delivers moves only while a button is held, and neither hot tabs nor hints
  // would follow the pointer.
  setMouseTracking(true);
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
    // The state before the tick is kept so that the tooltip is touched only when the hint appears
    // or goes, not on every 500 ms tick.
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
  if (TThemeManager *M = ThemeManager())
    fThemeHandle = M->Attach([this](const TThemeColors &) { ThemeChanged(); });
  else
    ThemeChanged();
}

TMxVistaTabSet::~TMxVistaTabSet() {
  // The attached callback captures this, so it must not outlive the widget. Handle 0 means that
  // nothing was attached.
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

// A missing manager gives an empty name, which selects mxtAuto like any name other than "Flat" or
// "Custom". fFlat is kept for the automatic caption colour in paintEvent.
void TMxVistaTabSet::ThemeChanged() {
  const TThemeManager *M = ThemeManager();
  const std::u16string Theme = M ? M->TabStripTheme : std::u16string();
  const TMxTheme T = Theme == u"Flat" ? mxtFlat : Theme == u"Custom" ? mxtCustom : mxtAuto;
  fFlat = T == mxtFlat;
  BuildTabSetImages(T, QColorToTColor(palette().color(QPalette::Highlight)));
  update();
}

void TMxVistaTabSet::changeEvent(QEvent *E) {
  if (E->type() == QEvent::PaletteChange || E->type() == QEvent::StyleChange) ThemeChanged();
  QWidget::changeEvent(E);
}

void TMxVistaTabSet::paintEvent(QPaintEvent *) {
  // The layout is made again here because callers can change tabs and options straight through
  // Core() without telling the widget.
  fCore.Width = width();
  fCore.UpdateLayout();
  const QImage &Strip = TabStripImage();
  const TBitmap32 &Bits = TabSetImages();
  QPainter P(this);
  const int W = width(), H = fCore.Height;
  // A slice (or a part of one, relative to it) stretched over Dest.
  auto Slice = [&](TMxTabSlice S, const QRect &Dest, const TRect *Part = nullptr) {
    TRect R = TabSetSliceRect(S);
    if (Part) R = TRect{R.Left + Part->Left, R.Top + Part->Top, R.Left + Part->Right, R.Top + Part->Bottom};
    if (Dest.width() > 0) P.drawImage(Dest, Strip, QRect(R.Left, R.Top, R.Width(), R.Height()));
  };
  if (!fCore.IsOpen()) {
    Slice(mtsCollapsedBack, QRect(0, 0, W, height()));
    return;
  }
  // Separators and borders take the colour of the normal piece's top-left pixel.
  const TRect Normal = TabSetSliceRect(mtsTabNormal);
  // The pixel holds red in its high byte, as QColor::fromRgb expects; before any images are built
  // the palette stands in.
  const QColor LineColor = Bits.Empty() ? palette().color(QPalette::Mid)
                                        : QColor::fromRgb(Bits.Pixel(Normal.Left, Normal.Top) & 0xFFFFFF);
  auto Line = [&](int X) {
    P.setPen(LineColor);
    P.drawLine(X, 0, X, H - 1);
  };
  Slice(mtsStripBack, QRect(0, 0, W, H));
  const bool Scroller = fCore.ScrollerVisible();
  const int TabsLeft = Scroller ? fCore.ScrollerRight() : 0;
  // Scrolled tabs can reach beyond their area; the clip keeps them off the scroller and whatever
  // lies right of TabsRight.
  P.setClipRect(QRect(TabsLeft, 0, fCore.TabsRight() - TabsLeft, H));
  const bool Elide = fCore.MaxTabWidth() != -1;
  auto Draw = [&](int I) {
    const TMxVistaTab &T = fCore.Tabs[static_cast<std::size_t>(I)];
    const bool Active = I == fCore.TabIndex(), Hot = I == fCore.HotTab();
    const TMxTabSlice Piece = Active ? mtsTabActive : Hot ? mtsTabHot : mtsTabNormal;
    // 0 draws no cross, 1 the plain one and 2 the one under the pointer.
    const int Cross = T.NeedClose ? (fCore.HotClose() == I ? 2 : 1) : 0;
    TBitmap32 Img = ComposeTabImage(Bits, Piece, T.Width, H, Cross, T.Width - 22, 5, T.Color);
    QColor TextColor = palette().color(QPalette::ButtonText);
    if (fCore.AutoTabTextColor && !Img.Empty())
      TextColor = ToQColor(AutoTabTextColorOf(SwapRedBlue(Img.Pixel(0, 0) & 0xFFFFFF), fFlat));
    // An index outside the list draws no image. The image is centred vertically: in a height of
    // 22, one 16 high starts at 3.
    if (fImageList && T.ImageIndex >= 0 && T.ImageIndex < fImageList->Count() && !Img.Empty())
      fImageList->DrawOnBitmap32(Img, 10, (H - fImageList->Height()) / 2, T.ImageIndex, isEnabled(), 255);
    P.drawImage(T.Left, 0, RedKeyedImage(Img));
    P.setPen(TextColor);
    const QRect Text(T.Left + T.TextLeft, 0, T.TextRight - T.TextLeft, H);
    const QString Caption = QString::fromStdU16String(T.Caption);
    P.drawText(Text, Qt::AlignCenter | Qt::TextSingleLine,
               Elide ? fontMetrics().elidedText(Caption, Qt::ElideRight, Text.width()) : Caption);
  };
  const int N = static_cast<int>(fCore.Tabs.size());
  // Neighbouring tabs overlap, so the order decides which edge shows: right to left, each over the
  // one after it, and the active tab last. With three tabs and tab 1 active the order is 2, 0, 1.
  for (int I = N - 1; I >= 0; --I)
    if (I != fCore.TabIndex()) Draw(I);
  if (fCore.TabIndex() >= 0) Draw(fCore.TabIndex());
  P.setClipping(false);
  if (Scroller) {
    // The scroller: first and previous as drawn, next and last mirrored.
    const int ClosedLeft = fCore.ScrollerRight() - 3;
    Slice(mtsScrollerBack, QRect(0, 0, fCore.ScrollerRight(), H));
    if (fCore.ExtendedScroller) {
      const int X = fCore.ScrollButtonLeft(2) - 3;
      Slice(mtsScrollerBack, QRect(X, 0, W - X, H));
      Line(X);
    }
    const QImage Mirrored = Strip.mirrored(true, false);
    for (int B = 0; B < 4; ++B) {
      // Buttons 0 to 3 are first, previous, next and last, so the outer pair shares one set of
      // slices and the inner pair the other.
      const bool First = B == 0 || B == 3;
      const bool Pressed = fCore.PressedButton() == B, HotB = fCore.HotButton() == B;
      const TMxTabSlice S = First ? (Pressed ? mtsFirstPressed : HotB ? mtsFirstHot : mtsFirstNormal)
                                  : (Pressed ? mtsPrevPressed : HotB ? mtsPrevHot : mtsPrevNormal);
      // Mirroring the whole strip moves a slice to width minus its right edge: in a strip 100
      // wide, columns 20 to 30 are found at 70 to 80.
      const TRect R = TabSetSliceRect(S);
      const QRect Dest(fCore.ScrollButtonLeft(B), 0, R.Width(), H);
      if (B < 2)
        P.drawImage(Dest, Strip, QRect(R.Left, R.Top, R.Width(), R.Height()));
      else
        P.drawImage(Dest, Mirrored, QRect(Strip.width() - R.Right, R.Top, R.Width(), R.Height()));
    }
    // Drawn after the buttons so that this 3-pixel edge covers them. With ScrollerRight at 40 it
    // fills columns 37 to 39 and the line stands at 40.
    Slice(mtsScrollerBack, QRect(ClosedLeft, 0, 3, H));
    Line(ClosedLeft + 3);
  }
  if (fCore.CloseType == mxctRight) {
    // One close button at the right end closes the active tab.
    Slice(mtsScrollerBack, QRect(W - 18, 0, 18, H));
    Line(W - 18);
    const TRect C = TabSetSliceRect(mtsCloseHot);
    Slice(mtsCloseHot, QRect(W - 12, 4, C.Width(), C.Height()));
    const TRect B = TabSetSliceRect(mtsRightCloseHot);
    if (fCore.HotButton() == 4) Slice(mtsRightCloseHot, QRect(W - H, 0, B.Width(), H));
    if (fCore.PressedButton() == 4) Slice(mtsRightClosePressed, QRect(W - 16, 0, B.Width(), H));
  }
  if (fCore.Borders.Left) Line(0);
  if (fCore.Borders.Right) Line(W - 1);
}

void TMxVistaTabSet::SetImageList(TBitmap32AbstractImageList *List) {
  fImageList = List;
  // Width 0 takes back the room kept for images. With a list 8 wide, the caption area of a tab
  // with an image starts at 18 instead of 10.
  fCore.ImageWidth = List ? List->Width() : 0;
  fCore.UpdateLayout();
  update();
}

void TMxVistaTabSet::SetHotTabIndex(int Index) {
  fCore.SetHotTab(Index);
  update();
}

void TMxVistaTabSet::Open() {
  fCore.Open();
  // The core changes its Height on opening, and the fixed widget height has to be set again from
  // it; Close does the same.
  setFixedHeight(fCore.Height);
  update();
}

void TMxVistaTabSet::Close() {
  fCore.Close();
  setFixedHeight(fCore.Height);
  update();
}

void TMxVistaTabSet::leaveEvent(QEvent *E) {
  fScrollTimer.stop();
  // Read before MouseLeave, which may clear the hint state that tells whether a tooltip is up.
  const bool Hint = fCore.HintShown();
  fCore.MouseLeave();
  if (Hint) QToolTip::hideText();
  update();
  QWidget::leaveEvent(E);
}

// Qt sends the second press of a quick pair as a double click instead of a press, so scrolling has
// to be started here too.
void TMxVistaTabSet::mouseDoubleClickEvent(QMouseEvent *E) {
  if (E->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(E);
  fCore.DoubleClick({E->position().toPoint().x(), E->position().toPoint().y()});
  if (fCore.PressedButton() >= 0 && fCore.PressedButton() != 4) fScrollTimer.start();
  update();
}

void TMxVistaTabSet::mousePressEvent(QMouseEvent *E) {
  if (E->button() == Qt::RightButton && fCore.RBtnAsLBtn) {
    fCore.RightDown({E->position().toPoint().x(), E->position().toPoint().y()});
    if (fCore.PressedButton() >= 0 && fCore.PressedButton() != 4) fScrollTimer.start();
    update();
  }
  if (E->button() != Qt::LeftButton) return QWidget::mousePressEvent(E);
  fCore.MouseDown({E->position().toPoint().x(), E->position().toPoint().y()});
  // Only scroll buttons 0 to 3 repeat while held; 4 is the close button and -1 means none.
  if (fCore.PressedButton() >= 0 && fCore.PressedButton() != 4) fScrollTimer.start();
  update();
}

void TMxVistaTabSet::mouseMoveEvent(QMouseEvent *E) {
  // -1 stands for no hint shown, so the first appearance is left to the hint timer and only a
  // change of tab is handled here.
  const int HintWas = fCore.HintShown() ? fCore.HintTab() : -1;
  fCore.MouseMove({E->position().toPoint().x(), E->position().toPoint().y()});
  // A shown hint moves to a newly hovered tab.
  if (HintWas >= 0 && fCore.HintShown() && fCore.HintTab() != HintWas && fCore.HintTab() >= 0) {
    const QString Text =
        QString::fromStdU16String(fCore.Tabs[static_cast<std::size_t>(fCore.HintTab())].Caption).trimmed();
    if (Text.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(QCursor::pos() + QPoint(0, 18), Text, this);
  }
  // A drag with the left button starts the timer even when no scroll button is pressed; releasing
  // or leaving stops it.
  if ((E->buttons() & Qt::LeftButton) && !fScrollTimer.isActive()) fScrollTimer.start();
  update();
}

void TMxVistaTabSet::mouseReleaseEvent(QMouseEvent *E) {
  fScrollTimer.stop();
  fCore.MouseUp({E->position().toPoint().x(), E->position().toPoint().y()});
  update();
}
