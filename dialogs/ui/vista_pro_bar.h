#pragma once
// The glass progress bar: its picture from dialogs/progress_bar_paint.h with
// the position text in the control's font, and the marquee moved by a timer.

#include <QColor>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include "dialogs/progress_bar_paint.h"

class TVistaProBar : public QWidget {
  Q_OBJECT
public:
  explicit TVistaProBar(QWidget *Parent = nullptr);

  int Min() const { return fState.Min; }
  int Max() const { return fState.Max; }
  int Position() const { return fState.Position; }
  // Changing the range leaves the position where it is; setting the position clamps it.
  void SetMin(int V);
  void SetMax(int V);
  void SetPosition(int V);
  void SetPercentage(bool V);
  void SetShowPosText(bool V);
  void SetPosTextPrefix(const QString &V);
  void SetPosTextSuffix(const QString &V);
  void SetAltMode(bool V);
  void SetMarquee(bool V);
  void SetMarqueeSize(int V);
  void SetMarqueeFade(int V);
  void SetMarqueeSpeed(int V);
  void SetColour(const QColor &C);
  int MarqueeStep() const { return fState.MarqueeP; }
  QTimer *MarqueeTimer() { return &fTimer; }

  // The whole control as a 24-bit picture.
  QImage Draw() const;

protected:
  void paintEvent(QPaintEvent *Event) override;

private:
  void Changed();
  TProBarState fState;
  bool fPercentage = false, fShowPosText = false;
  QString fPrefix, fSuffix;
  QTimer fTimer;
};
