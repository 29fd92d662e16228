#pragma once
// The Qt window of the HTML viewer control: it paints the viewer's visible
// lines into the back buffer and hands keys, the wheel, the scroll bar and
// the mouse to the viewer (scrolling, caret moves, selection, zoom, copy,
// links under the mouse).

#include <memory>

#include "render/ui/screen_view.h"
#include "render/view/viewer_css.h"

namespace render {

class TCssViewerView : public TScreenView {
public:
  explicit TCssViewerView(QWidget *Parent = nullptr);
  ~TCssViewerView() override;
  TViewerCss &Viewer() { return *fViewer; }
  // Parses and shows a whole HTML document before it returns.
  void LoadHtml(const std::string &Html);

protected:
  void paintEvent(QPaintEvent *Event) override;
  void wheelEvent(QWheelEvent *Event) override;
  void keyPressEvent(QKeyEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;
  void mouseDoubleClickEvent(QMouseEvent *Event) override;

private:
  std::unique_ptr<TViewerCss> fViewer;
};

}  // namespace render
