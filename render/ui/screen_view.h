#pragma once
// The Qt window of a display surface: a scroll area whose viewport shows the
// surface's back buffer (a QImage painted through TQtCanvas) and forwards
// size, pointer, wheel and scroll-bar events and timers to the surface.
// Embedded form controls are children of the viewport, which clips them.

#include <QAbstractScrollArea>
#include <QImage>
#include <QTimer>

#include <map>
#include <memory>

#include "foundation/ui/qt_canvas.h"
#include "render/paint/display_surface.h"
#include "render/paint/visual_objects.h"
#include "render/style/css_values.h"

namespace render {

class TScreenView : public QAbstractScrollArea, public TScreenWindow {
public:
  explicit TScreenView(QWidget *Parent = nullptr);
  ~TScreenView() override;

  // The surface this window shows; it gets its first size message when shown.
  // With its noFocus the window takes neither focus nor activation; with GoTab
  // it keeps the Tab key for itself.
  void SetScreen(TDtdScreen *Screen);
  const QImage &BackBufferImage() const { return fImage; }

  int ClientWidth() const override;
  int ClientHeight() const override;
  bool IsVisible() const override { return isVisible(); }
  TCanvas *BackBuffer() override { return fCanvas.get(); }
  void ResizeBackBuffer(int Width, int Height, TColor Color) override;
  TTextMeasurer &Measurer() override { return DefaultQtMeasurer(); }
  void Invalidate(const TRect &R) override;
  void UpdateNow() override;
  void SetScrollBar(bool Vertical, int Max, int Page, int Pos, TScrollType Kind) override;
  int Cursor() const override { return fCursor; }
  void SetCursor(int Cursor) override;
  void SetTimer(int Id, unsigned IntervalMs) override;
  void KillTimer(int Id) override;
  std::uint64_t TickCount() override;
  bool CtrlDown() const override;

protected:
  void paintEvent(QPaintEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;
  void showEvent(QShowEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void wheelEvent(QWheelEvent *Event) override;
  void scrollContentsBy(int, int) override {}
  bool focusNextPrevChild(bool Next) override;

private:
  void BarAction(bool Vertical, int Action);
  TDtdScreen *fScreen = nullptr;
  QImage fImage;
  std::unique_ptr<TQtCanvas> fCanvas;
  std::map<int, std::unique_ptr<QTimer>> fTimers;
  int fCursor = 0;
  bool fSettingBars = false;
};

// A form control's widget inside the surface's viewport.
class TQtEmbeddedControl : public TEmbeddedControl {
public:
  // Takes Widget.
  explicit TQtEmbeddedControl(QWidget *Widget) : fWidget(Widget) {}
  ~TQtEmbeddedControl() override;
  int Width() const override;
  int Height() const override;
  int Left() const override;
  int Top() const override;
  bool HasParent() const override;
  void SetParentScreen(TDtdScreen *Screen) override;
  bool Visible() const override;
  void SetVisible(bool Visible) override;
  // The viewport clips its children: nothing to cut here.
  void SetVisibleRect(int, int, int, int) override {}
  void Move(int Left, int Top) override;
  QWidget *Widget() const { return fWidget; }

private:
  QWidget *fWidget;
};

// The font families of the machine as fontconfig lists them, with the
// families it chooses for the generic names.
TSystemFontFamilies FontconfigFamilies();
TInstalledFonts SystemFontFamilies();

}  // namespace render
