/*
 * Paints a progress gauge as a bar or a pie, with optional text, into an off-screen buffer that
 * paintEvent copies to the widget. fCore holds the progress and says whether the animation timer
 * is wanted; its refresh callback and the property setters merely ask for a repaint. PaintBuffer
 * redraws the whole buffer on each paint, choosing between a classic and a themed look by the
 * current style. In the classic look the text is combined with the finished picture, so it has to
 * come last.
 */
#include "widgets/ui/pellam_gauge.h"

#include <QLocale>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <chrono>
#include <cmath>
#include <numbers>

#include "foundation/ui/qt_canvas.h"
#include "widgets/ui/theme_colors_qt.h"

namespace {

QColor Lighten(const QColor &C, int Amount) { return ToQColor(LightenColor(QColorToTColor(C), Amount)); }

QRect ToQRect(const TRect &R) { return QRect(R.Left, R.Top, R.Width(), R.Height()); }
// TRect's right and bottom lie one past the last pixel, whereas QRect::right() is the last pixel
// itself. A QRect of width 100 at 0 has right() 99 but becomes Right = 100.
TRect ToTRect(const QRect &R) { return TRect{R.left(), R.top(), R.left() + R.width(), R.top() + R.height()}; }

}  // namespace

TPellamGauge::TPellamGauge(QWidget *Parent) : QWidget(Parent) {
  // Qt does not erase the background first, so the buffer has to cover the whole widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(100, 100);
  Clock = [] {
    // Cut to 32 bits, the millisecond count wraps to 0 after about 49.7 days.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  };
  fCore.OnRefresh = [this] { update(); };
  FAnimTimer.setInterval(50);
  QObject::connect(&FAnimTimer, &QTimer::timeout, this, [this] { fCore.Tick(); });
}

void TPellamGauge::SetProgress(long double V) {
  fCore.SetProgress(V, Clock());
  // Calling start() on a running timer restarts its interval; progress reported more often than
  // every 50 ms would then keep putting the tick off.
  if (fCore.AnimTimerSet() && !FAnimTimer.isActive()) FAnimTimer.start();
}

void TPellamGauge::SetAnimated(bool V) {
  fCore.SetAnimated(V);
  // This can only stop the timer; starting it is left to SetProgress.
  if (!fCore.AnimTimerSet()) FAnimTimer.stop();
}

// Each generated setter returns early on an equal value, so repeated assignments cost no repaint.
#define PELLAM_GAUGE_SETTER(Name, Type, Field) \
  void TPellamGauge::Set##Name(Type V) {       \
    if (Field == V) return;                    \
    Field = V;                                 \
    update();                                  \
  }
PELLAM_GAUGE_SETTER(Kind, TPellamGaugeKind, FKind)
PELLAM_GAUGE_SETTER(ShowText, bool, FShowText)
PELLAM_GAUGE_SETTER(ShowPercent, bool, FShowPercent)
PELLAM_GAUGE_SETTER(ForeColor, const QColor &, FForeColor)
PELLAM_GAUGE_SETTER(BackColor, const QColor &, FBackColor)
PELLAM_GAUGE_SETTER(BordColor, const QColor &, FBordColor)
PELLAM_GAUGE_SETTER(Contrast, int, FContrast)
PELLAM_GAUGE_SETTER(Color, const QColor &, FColor)
#undef PELLAM_GAUGE_SETTER

void TPellamGauge::SetBorderStyle(TGaugeBorderStyle V) {
  if ((V == bsSingle) == FFramed) return;
  FFramed = V == bsSingle;
  update();
}

// An invalid FColor means that no colour was chosen, and the palette's window colour is used.
QColor TPellamGauge::FillColor() const { return FColor.isValid() ? FColor : palette().color(QPalette::Window); }

void TPellamGauge::resizeEvent(QResizeEvent *) { FNeedSizeUpdate = true; }

void TPellamGauge::PaintBuffer() {
  // The size is compared as well as the flag, so the buffer fits even if no resize event came
  // before the first paint.
  if (FNeedSizeUpdate || FDBuff.Width() != width() || FDBuff.Height() != height()) {
    FDBuff.SetSize(width(), height());
    FNeedSizeUpdate = false;
  }
  const bool Themed = IsThemedStyle(style());
  QRect R = rect();
  if (!Themed && FFramed) {
    // The classic single border: the window frame colour around the gauge.
    QPainter(&FDBuff.Image()).fillRect(R, palette().color(QPalette::Shadow));
    R.adjust(1, 1, -1, -1);
  }
  if (FKind == gkHorizontalBar || FKind == gkVerticalBar)
    DrawBar(R, Themed);
  else if (FKind == gkPie)
    DrawPie(R, Themed);
  // R has already lost the classic border here, so the text is centred inside it. The themed pie
  // draws its own text in DrawPie.
  if (!Themed && FShowText) DrawGaugeText(R);
}

void TPellamGauge::paintEvent(QPaintEvent *) {
  PaintBuffer();
  QPainter(this).drawImage(0, 0, FDBuff.Image());
}

void TPellamGauge::DrawBar(const QRect &Rect, bool Themed) {
  QPainter P(&FDBuff.Image());
  TRect R = ToTRect(Rect);
  if (!Themed) {
    P.fillRect(ToQRect(R), FBackColor);
    const TRect F = ClassicBarFill(R, fCore.PercentDone(), FKind == gkVerticalBar);
    if (!F.IsEmpty()) P.fillRect(ToQRect(F), FForeColor);
    return;
  }
  const QColor Frame = palette().color(QPalette::Shadow);
  if (FFramed) {
    P.setPen(Frame);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, hence the -1: a
    // width of 100 covers pixels 0 to 99.
    P.drawRect(ToQRect(R).adjusted(0, 0, -1, -1));
    R = TRect{R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1};
  }
  P.fillRect(ToQRect(R), FBackColor);
  // From here R names the last pixels, because drawLine includes both end points.
  R.Right -= 1, R.Bottom -= 1;
  const QColor Dark = Lighten(FBackColor, -32);
  P.setPen(Dark);
  P.drawLine(R.Left, R.Top, R.Right, R.Top);
  P.drawLine(R.Left, R.Top + 1, R.Left, R.Bottom);
  if (!FFramed) {
    P.setPen(Lighten(Dark, 64));
    P.drawLine(R.Left, R.Bottom, R.Right, R.Bottom);
    P.drawLine(R.Right, R.Top, R.Right, R.Bottom);
  }
  // The fill starts again from the widget's rectangle, since R no longer has exclusive right and
  // bottom edges.
  TRect Client = ToTRect(rect());
  if (FFramed) Client = TRect{Client.Left + 1, Client.Top + 1, Client.Right - 1, Client.Bottom - 1};
  const TRect F = StyledBarFill(Client, fCore.Progress(), fCore.MinValue(), fCore.MaxValue());
  if (F.IsEmpty()) return;
  const QColor C = FillColor();
  if (FContrast == 0) {
    P.fillRect(ToQRect(F), C);
  } else {
    const int Mid = (F.Top + F.Bottom) / 2, H = std::max(F.Height(), 1);
    // The shade runs from lighter at the top to darker at the bottom. With Top 0, Bottom 20 and
    // FContrast 40, row 0 gets 40 * 10 / 20 = 20, row 10 gets 0 and row 19 gets -18.
    for (int Y = F.Top; Y < F.Bottom; ++Y)
      P.fillRect(QRect(F.Left, Y, F.Width(), 1), Lighten(C, FContrast * (Mid - Y) / H));
  }
  // The raised edge of the fill.
  P.setPen(Lighten(C, 32));
  P.drawLine(F.Left, F.Top, F.Right - 1, F.Top);
  P.drawLine(F.Left, F.Top, F.Left, F.Bottom - 1);
  P.setPen(Lighten(C, -32));
  P.drawLine(F.Left, F.Bottom - 1, F.Right - 1, F.Bottom - 1);
  P.drawLine(F.Right - 1, F.Top, F.Right - 1, F.Bottom - 1);
  if (FFramed) {
    P.setPen(Frame);
    P.drawLine(F.Right, F.Top, F.Right, F.Bottom - 1);
  }
}

void TPellamGauge::DrawPie(const QRect &Rect, bool Themed) {
  if (!Themed) {
    QPainter P(&FDBuff.Image());
    P.fillRect(Rect, FillColor());
    const int W = Rect.width() + 1 + (FFramed ? 1 : 0), H = Rect.height() + 1 + (FFramed ? 1 : 0);
    // Box comes out equal to Rect with or without a frame. For a 100 pixel gauge, unframed W is
    // 101 and Box is 100 wide from 0; framed, W is 100 and Box is 98 wide from 1.
    const QRect Box(Rect.left(), Rect.top(), W - Rect.left() - 1, H - Rect.top() - 1);
    P.setPen(FBordColor);
    P.setBrush(FBackColor);
    P.drawEllipse(Box);
    P.setPen(FForeColor);
    const int Percent = fCore.PercentDone();
    if (Percent > 0) {
      P.setBrush(FForeColor);
      const TCanvasPoint End = ClassicPieEnd(Percent, W, H);
      // From the radial through End counter-clockwise to 12 o'clock.
      const QPointF C = QRectF(Box).center();
      // Screen y grows downwards, so the y difference is reversed to get a counter-clockwise
      // angle. An End at 3 o'clock gives Start 0 and Span 90; at 9 o'clock they are 180 and 270.
      // Adding 720 keeps the fmod argument positive.
      double Start = std::atan2(C.y() - End.Y, End.X - C.x()) * 180 / std::numbers::pi;
      double Span = std::fmod(90 - Start + 720, 360);
      // An End exactly at 12 o'clock gives 0, which here stands for the full circle.
      if (Span == 0) Span = 360;
      // drawPie counts in sixteenths of a degree, so 90 degrees is passed as 1440.
      P.drawPie(Box, static_cast<int>(std::lround(Start * 16)), static_cast<int>(std::lround(Span * 16)));
    }
    return;
  }
  QImage &Image = FDBuff.Image();
  {
    // The block ends this painter before Ellipse and Pie work on the same image. The themed pie
    // fills the whole buffer and does not use Rect.
    QPainter P(&Image);
    P.fillRect(Image.rect(), parentWidget() ? parentWidget()->palette().color(QPalette::Window)
                                            : palette().color(QPalette::Window));
  }
  QColor Shadow = palette().color(QPalette::Dark), Light = palette().color(QPalette::Light);
  // The top byte is the alpha: about a quarter for the outer disc, half for the inner one, and an
  // opaque sector.
  const TColor32 Outer = (0x40u << 24) | (Shadow.rgb() & 0xFFFFFF), Sector = 0xFF000000u | (Light.rgb() & 0xFFFFFF),
                 Inner = (0x80u << 24) | (Shadow.rgb() & 0xFFFFFF);
  const int W = Image.width(), H = Image.height();
  FDBuff.Ellipse(TFixedRect{0, 0, W * FixedOne, H * FixedOne}, Outer, 7);
  // For a 100 by 100 gauge the inner disc runs from 8 to 92, and the sector's radius of 38 stays
  // inside it.
  const double IX = W * 0.08, IY = H * 0.08;
  FDBuff.Ellipse(TFixedRect{ToFixed(IX), ToFixed(IY), ToFixed(W - IX), ToFixed(H - IY)}, Inner, 7);
  const double P = fCore.PercentDone();
  const double Start = 90 * std::numbers::pi / 180, End = (360 - P * 3.6 + 90) * std::numbers::pi / 180;
  FDBuff.Pie(TFixedPoint{ToFixed(W / 2.0), ToFixed(H / 2.0)}, ToFixed(W * 0.38), Start, End, Sector, 7);
  QFont Font(QStringLiteral("Arial"));
  // A height of 100 gives 18 points. A height of 2 would round to 0, which is not a valid point
  // size, so 1 is the least.
  Font.setPointSize(std::max(1, static_cast<int>(std::lround(H * 18 / 100.0))));
  FDBuff.Font = Font;
  const QLocale L;
  const QString Text = QString::fromStdU16String(
      PieSizeText(fCore.MaxValue(), L.decimalPoint().at(0).unicode(), L.groupSeparator().at(0).unicode()));
  QPainter Painter(&Image);
  Painter.setFont(Font);
  Painter.setPen(Qt::black);
  const QFontMetrics M(Font);
  // drawText takes the baseline, so the ascent is added to the top of the centred line.
  Painter.drawText((W - M.horizontalAdvance(Text)) / 2 + 1, (H - M.height()) / 2 + M.ascent(), Text);
}

void TPellamGauge::DrawGaugeText(const QRect &R) {
  // The text is white on the window frame's black, combined by exclusive or:
  // it shows inverted over the bar and the background alike.
  QImage Work(R.size(), QImage::Format_RGB32);
  // Black leaves the gauge unchanged under exclusive or, so just the glyphs have an effect.
  Work.fill(Qt::black);
  const QLocale L;
  const QString Text =
      FShowPercent ? QString::fromStdU16String(GaugePercentText(fCore.PercentDone()))
                   : QString::fromStdU16String(ClassicSizeText(fCore.MaxValue(), L.decimalPoint().at(0).unicode(),
                                                               L.groupSeparator().at(0).unicode()));
  {
    QPainter P(&Work);
    P.setFont(font());
    P.setPen(Qt::white);
    const QFontMetrics M(font());
    P.drawText((R.width() - M.horizontalAdvance(Text) + 1) / 2, (R.height() - M.height() + 1) / 2 + M.ascent(), Text);
  }
  QImage &Buffer = FDBuff.Image();
  // Clipping to the buffer keeps the row and pixel indices below within the image.
  const QRect Area = R.intersected(Buffer.rect());
  for (int Y = Area.top(); Y <= Area.bottom(); ++Y) {
    auto *Dst = reinterpret_cast<QRgb *>(Buffer.scanLine(Y));
    const auto *Src = reinterpret_cast<const QRgb *>(Work.constScanLine(Y - R.top()));
    // Work starts at R's corner, hence the offsets. The mask drops Work's alpha byte, which would
    // otherwise flip the buffer's alpha; white over 0x0000FF gives 0xFFFF00.
    for (int X = Area.left(); X <= Area.right(); ++X) Dst[X] ^= Src[X - R.left()] & 0xFFFFFF;
  }
}
