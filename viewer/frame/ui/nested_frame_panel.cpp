#include "viewer/frame/ui/nested_frame_panel.h"

#include <QLayout>

std::unique_ptr<TNestedViewFrame> TQtFrameViewPanel::MakeNestedFrame() {
  auto W = std::make_unique<TNestedFrameWidget>(this);
  W->hide();
  layout()->addWidget(W.get());
  return W;
}
