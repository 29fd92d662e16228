/*
 * Keeps the bar's settings in one state record and computes the whole picture anew at each paint.
 * The setters store a value and ask Qt for an update; paintEvent then calls Draw, which copies the
 * RGB picture rendered from that state into a QImage and lays the text over it. While the marquee
 * is on, the timer advances the step in the same state, so the next paint shows the band moved.
 */
#include "dialogs/ui/vista_pro_bar.h"

#include <QPainter>

TVistaProBar::TVistaProBar(QWidget *Parent) : QWidget(Parent) {
  resize(150, 17);
  // Qt no longer erases the background before a paint, so Draw has to fill the full width and
  // height.
  setAttribute(Qt::WA_OpaquePaintEvent);
  fTimer.setInterval(25);
  connect(&fTimer, &QTimer::timeout, this, [this] {
    fState.MarqueeP = NextMarqueeStep(fState.MarqueeP, fState.MarqueeSize);
    update();
  });
}

void TVistaProBar::Changed() { update(); }

void TVistaProBar::SetMin(int V) {
  if (V != fState.Min) fState.Min = V, Changed();
}
void TVistaProBar::SetMax(int V) {
  if (V != fState.Max) fState.Max = V, Changed();
}
void TVistaProBar::SetPosition(int V) {
  // The clamp uses the range of this moment, so set the range first: with 0 to 50, a position of
  // 120 is stored as 50.
  V = ClampProBarPosition(V, fState.Min, fState.Max);
  if (V != fState.Position) fState.Position = V, Changed();
}
void TVistaProBar::SetPercentage(bool V) {
  if (V != fPercentage) fPercentage = V, Changed();
}
void TVistaProBar::SetShowPosText(bool V) {
  if (V != fShowPosText) fShowPosText = V, Changed();
}
void TVistaProBar::SetPosTextPrefix(const QString &V) {
  if (V != fPrefix) fPrefix = V, Changed();
}
void TVistaProBar::SetPosTextSuffix(const QString &V) {
  if (V != fSuffix) fSuffix = V, Changed();
}
void TVistaProBar::SetAltMode(bool V) { fState.AltMode = V, Changed(); }
void TVistaProBar::SetMarquee(bool V) {
  fState.Marquee = V;
  if (V)
    fTimer.start();
  else
    fTimer.stop();
  Changed();
}
void TVistaProBar::SetMarqueeSize(int V) { fState.MarqueeSize = V, Changed(); }
void TVistaProBar::SetMarqueeFade(int V) { fState.MarqueeFade = V, Changed(); }
void TVistaProBar::SetMarqueeSpeed(int V) { fTimer.setInterval(V); }
void TVistaProBar::SetColour(const QColor &C) { fState.Colour = {C.red(), C.green(), C.blue()}, Changed(); }

QImage TVistaProBar::Draw() const {
  const TRgbImage pic = DrawProBar(fState, width(), height());
  QImage img(width(), height(), QImage::Format_RGB888);
  // A widget of zero width or height gives a null image, on which no painter could be opened.
  if (img.isNull()) return img;
  for (int y = 0; y < pic.H; ++y)
    for (int x = 0; x < pic.W; ++x) {
      const TRgb c = pic.At(x, y);
      img.setPixel(x, y, qRgb(c.R, c.G, c.B));
    }
  if (fShowPosText) {
    QPainter p(&img);
    p.setFont(font());
    const QString text =
        QString::fromStdU16String(ProBarText(fState, fPercentage, fPrefix.toStdU16String(), fSuffix.toStdU16String()));
    const QFontMetrics m(font());
    p.setPen(palette().color(QPalette::WindowText));
    // drawText takes the baseline, not the top, hence the ascent: height 17, font height 13 and
    // ascent 10 give y = 2 + 10 = 12.
    p.drawText((width() - m.horizontalAdvance(text)) / 2, (height() - m.height()) / 2 + m.ascent(), text);
  }
  return img;
}

void TVistaProBar::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.drawImage(0, 0, Draw());
}
