/*
 * Ellipse and Pie shift their shape by DrawOrigin, build its Bézier outline and pass it to
 * DrawOutline, which flattens it to a polygon and paints that into fImage. SetSize has to give the
 * buffer an area first; on an empty one drawing does nothing.
 */
#include "widgets/ui/bitmap32_ex.h"

#include <QPainter>
#include <QPolygonF>

TBitmap32Ex::TBitmap32Ex() : fImage(0, 0, QImage::Format_ARGB32_Premultiplied) {
  Font = QFont(QStringLiteral("Tahoma"), 24);
  Font.setBold(true);
}

// The same size keeps the picture; another one starts over fully transparent. A negative side
// counts as 0, which leaves a null image.
void TBitmap32Ex::SetSize(int Width, int Height) {
  if (Width == fImage.width() && Height == fImage.height()) return;
  fImage = QImage(std::max(Width, 0), std::max(Height, 0), QImage::Format_ARGB32_Premultiplied);
  fImage.fill(Qt::transparent);
}

void TBitmap32Ex::Ellipse(const TFixedRect &Rect, TColor32 Color, int Options) {
  const TFixedRect R{Rect.Left - DrawOrigin.X, Rect.Top - DrawOrigin.Y, Rect.Right - DrawOrigin.X,
                     Rect.Bottom - DrawOrigin.Y};
  DrawOutline(EllipseBezierPoints(R), Color, Options);
}

void TBitmap32Ex::Pie(TFixedPoint Center, TFixed R, double StartAngle, double EndAngle, TColor32 Color, int Options) {
  const TFixedPoint C{Center.X - DrawOrigin.X, Center.Y - DrawOrigin.Y};
  DrawOutline(SectorBezierPoints(C, R, R, StartAngle, EndAngle), Color, Options);
}

void TBitmap32Ex::DrawOutline(const std::vector<TFixedPoint> &Points, TColor32 Color, int Options) {
  if (fImage.isNull()) return;
  const std::vector<TFixedPoint> Flat = FlattenBezier(Points, Width(), Height());
  if (Flat.size() < 3) return;
  QPolygonF Polygon;
  Polygon.reserve(static_cast<int>(Flat.size()));
  for (const TFixedPoint &P : Flat) Polygon << QPointF(P.X / double(FixedOne), P.Y / double(FixedOne));
  QPainter P(&fImage);
  P.setRenderHint(QPainter::Antialiasing, (Options & 1) != 0);
  const QColor C = QColor::fromRgba(Color);
  // With 7 the shape is only filled, with 15 it is filled and then outlined on top, and with 3
  // only outlined.
  const bool Fill = (Options & 4) != 0, All = (Options & 15) == 15;
  if (Fill) {
    P.setPen(Qt::NoPen);
    P.setBrush(C);
    P.drawPolygon(Polygon, (Options & 1) ? Qt::WindingFill : Qt::OddEvenFill);
  }
  if (!Fill || All) {
    P.setBrush(Qt::NoBrush);
    P.setPen(QPen(C, Pen.Width / double(FixedOne)));
    P.drawPolygon(Polygon);
  }
}
