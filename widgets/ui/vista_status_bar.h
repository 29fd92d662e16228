#pragma once
// The status bar widget over its Qt-free core (widgets/status_bar.h):
// a 22-pixel strip at the bottom of a window that measures captions in its
// font, paints each frame into a back buffer from the shared image strip,
// forwards the mouse, shows element hints on its 500 ms timer and sizes the
// window from its grip through the window system.

#include <QImage>
#include <QTimer>
#include <QWidget>

#include "widgets/status_bar.h"

class TMxVistaStatusBar : public QWidget {
public:
  explicit TMxVistaStatusBar(QWidget *Parent = nullptr);
  ~TMxVistaStatusBar() override;

  TMxVistaStatusBarCore &Core() { return fCore; }
  TMxVistaStatusBarElement &Add() { return fCore.Add(); }
  TMxVistaStatusBarElement *GetElementByID(std::uint32_t ID) { return fCore.GetElementByID(ID); }
  // Builds the shared strip again for the current theme and palette, and repaints.
  void ThemeChanged();
  QSize sizeHint() const override { return QSize(200, 22); }

protected:
  void paintEvent(QPaintEvent *E) override;
  void resizeEvent(QResizeEvent *E) override;
  void mousePressEvent(QMouseEvent *E) override;
  void mouseReleaseEvent(QMouseEvent *E) override;
  void mouseMoveEvent(QMouseEvent *E) override;
  void leaveEvent(QEvent *E) override;
  void changeEvent(QEvent *E) override;

private:
  void Sync();
  TMxVistaStatusBarCore fCore;
  QImage fBuffer;
  QTimer fHintTimer;
  int fThemeHandle = 0;
};
