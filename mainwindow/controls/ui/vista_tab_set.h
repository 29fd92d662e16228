#pragma once
// The tab strip as a widget over its Qt-free core: it measures captions in
// its font, paints the slanted tabs in the palette's colours (the active tab
// tinted with the highlight colour), forwards the mouse, runs the 10 ms
// scroller timer while a button is held and the 500 ms hint timer.

#include <QTimer>
#include <QWidget>

#include "mainwindow/controls/vista_tabs.h"

class TMxVistaTabSet : public QWidget {
public:
  explicit TMxVistaTabSet(QWidget *Parent = nullptr);
  TMxVistaTabSetCore &Core() { return fCore; }
  int AddTab(const QString &Caption);
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *E) override;
  void resizeEvent(QResizeEvent *E) override;
  void mousePressEvent(QMouseEvent *E) override;
  void mouseMoveEvent(QMouseEvent *E) override;
  void mouseReleaseEvent(QMouseEvent *E) override;

private:
  TMxVistaTabSetCore fCore;
  QTimer fScrollTimer, fHintTimer;
};
