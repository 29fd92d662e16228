#pragma once
// The tab strip as a widget over its Qt-free core: it measures captions in
// its font, paints the tabs, crosses and scroller buttons from the shared
// tab images (tinted with the palette's highlight colour unless the theme
// manager's tab strip theme is "Flat"; a tab with a colour of its own is
// tinted with that), rebuilds them when the theme or the
// palette changes, forwards the mouse, runs the 10 ms scroller timer while a
// button is held and the 500 ms hint timer.

#include <QTimer>
#include <QWidget>

#include "foundation/image_lists.h"
#include "widgets/vista_tabs.h"

class QImage;
// A strip of images as a Qt image whose pure red pixels are transparent
// (the tab strip's and the status bar's shared images).
QImage RedKeyedImage(const TBitmap32 &Strip);

class TMxVistaTabSet : public QWidget {
public:
  explicit TMxVistaTabSet(QWidget *Parent = nullptr);
  ~TMxVistaTabSet() override;
  // Builds the shared images again for the current theme and repaints.
  void ThemeChanged();
  TMxVistaTabSetCore &Core() { return fCore; }
  int AddTab(const QString &Caption);
  // The images of the tabs (a tab's ImageIndex picks one); nullptr for none.
  // The owner of the list clears it here before freeing it.
  void SetImageList(TBitmap32AbstractImageList *List);
  TBitmap32AbstractImageList *ImageList() const { return fImageList; }
  // Lights a tab as hot (-1 none) and repaints.
  void SetHotTabIndex(int Index);
  // Opens the strip or collapses it to its thin background.
  void Open();
  void Close();
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *E) override;
  void changeEvent(QEvent *E) override;
  void resizeEvent(QResizeEvent *E) override;
  void mousePressEvent(QMouseEvent *E) override;
  void mouseDoubleClickEvent(QMouseEvent *E) override;
  void mouseMoveEvent(QMouseEvent *E) override;
  void mouseReleaseEvent(QMouseEvent *E) override;
  void leaveEvent(QEvent *E) override;

private:
  TMxVistaTabSetCore fCore;
  QTimer fScrollTimer, fHintTimer;
  int fThemeHandle = 0;
  bool fFlat = false;
  TBitmap32AbstractImageList *fImageList = nullptr;
};
