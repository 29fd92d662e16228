#pragma once
// The Qt window of the HTML viewer control: it paints the viewer's visible
// lines into the back buffer and hands keys, the wheel, the scroll bar and
// the mouse to the viewer (scrolling, caret moves, selection, zoom, copy,
// links under the mouse).

#include <functional>
#include <memory>

#include "render/ui/form_control_widgets.h"
#include "render/ui/screen_view.h"
#include "render/view/viewer_css.h"

class QGestureEvent;

namespace render {

class TCssViewerView : public TScreenView {
public:
  // Make gives the viewer of a derived class, made over this window.
  using TMakeViewer = std::function<std::unique_ptr<TViewerCss>(TScreenWindow *Window)>;
  explicit TCssViewerView(QWidget *Parent = nullptr, const TMakeViewer &Make = {});
  ~TCssViewerView() override;
  TViewerCss &Viewer() { return *fViewer; }
  // Parses and shows a whole HTML document before it returns.
  void LoadHtml(const std::string &Html);

protected:
  // Paints the viewer's visible lines and their pictures into the back buffer.
  virtual void PaintViewer(TCanvas &C) { fViewer->PaintWithPictures(C); }
  void paintEvent(QPaintEvent *Event) override;
  void wheelEvent(QWheelEvent *Event) override;
  void keyPressEvent(QKeyEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;
  void mouseDoubleClickEvent(QMouseEvent *Event) override;
  // The viewer shows its focus frame and caret only while it has the focus.
  void focusInEvent(QFocusEvent *Event) override;
  void focusOutEvent(QFocusEvent *Event) override;
  // Touch: a pinch zooms by steps of 10 %, a pan scrolls.
  bool event(QEvent *Event) override;
  void GestureEvent(QGestureEvent *Event);
  // Tab and Shift+Tab move through the links and form controls of the page
  // (a control's Tab comes here too), then leave the view.
  bool focusNextPrevChild(bool Next) override;

private:
  std::unique_ptr<TQtFormControlFactory> fControls;
  std::unique_ptr<TViewerCss> fViewer;
  double fPinchBase = 1;  // the pinch's scale at the last zoom step
  QMetaObject::Connection fFocusWatch;
};

}  // namespace render
