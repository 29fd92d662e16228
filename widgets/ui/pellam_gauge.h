#pragma once
// The progress gauge: a horizontal or vertical bar or a pie showing how far
// a 64-bit value has come between a minimum and a maximum, with the
// percentage or the maximum as a size, an optional smooth animation towards
// each new value, and a look that follows the visual style.

#include <QTimer>
#include <QWidget>

#include "widgets/gauge.h"
#include "widgets/ui/bitmap32_ex.h"

enum TGaugeBorderStyle { bsNone, bsSingle };

class TPellamGauge : public QWidget {
public:
  // 100 x 100, range 0..100, a framed horizontal bar with its text.
  explicit TPellamGauge(QWidget *Parent = nullptr);

  TPellamGaugeCore &Core() { return fCore; }
  void SetProgress(long double V);
  long double Progress() const { return fCore.Progress(); }
  int PercentDone() const { return fCore.PercentDone(); }
  void SetMinValue(std::int64_t V) { fCore.SetMinValue(V); }
  void SetMaxValue(std::int64_t V) { fCore.SetMaxValue(V); }
  void SetAnimated(bool V);

  TPellamGaugeKind Kind() const { return FKind; }
  void SetKind(TPellamGaugeKind V);
  void SetShowText(bool V);
  void SetShowPercent(bool V);
  void SetBorderStyle(TGaugeBorderStyle V);
  void SetForeColor(const QColor &V);
  void SetBackColor(const QColor &V);
  void SetBordColor(const QColor &V);
  void SetContrast(int V);
  // The fill of the styled bar and the ground of the classic pie (the parent's colour unless set).
  void SetColor(const QColor &V);
  // Milliseconds of a monotonic clock (tests pass their own).
  std::function<std::uint32_t()> Clock;
  // The frame drawn now.
  const QImage &Buffer() const { return FDBuff.Image(); }
  // Draws the frame into the buffer (as a paint does).
  void PaintBuffer();

protected:
  void paintEvent(QPaintEvent *E) override;
  void resizeEvent(QResizeEvent *E) override;

private:
  void DrawBar(const QRect &R, bool Themed);
  void DrawPie(const QRect &R, bool Themed);
  void DrawGaugeText(const QRect &R);
  QColor FillColor() const;

  TPellamGaugeCore fCore;
  TPellamGaugeKind FKind = gkHorizontalBar;
  bool FShowText = true, FShowPercent = false, FFramed = true;
  QColor FForeColor = Qt::black, FBackColor = Qt::white, FBordColor = Qt::black, FColor;
  int FContrast = 64;
  TBitmap32Ex FDBuff;
  bool FNeedSizeUpdate = true;
  QTimer FAnimTimer;
};
