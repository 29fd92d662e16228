/*
 * Links a nested message frame to the frame around it: the panel builds the nested widget, and
 * numeric menu commands climb the parent chain to the nearest enclosing frame widget.
 */
#include "viewer/frame/ui/nested_frame_panel.h"

#include <QLayout>

#include "viewer/frame/frame_commands.h"

void TNestedFrameWidget::SetMenuCommand(std::function<void(int Cmd)> Handler) {
  Commands().OnMenuCommand = std::move(Handler);
}

void TQtFrameViewPanel::OwnerMenuCommand(int Cmd) {
  for (QWidget *P = parentWidget(); P; P = P->parentWidget())
    if (auto *W = dynamic_cast<TMsgViewFrameWidget *>(P)) {
      if (W->Commands().OnMenuCommand) W->Commands().OnMenuCommand(Cmd);
      // The nearest frame widget ends the climb, even when it has no handler set.
      return;
    }
}

std::unique_ptr<TNestedViewFrame> TQtFrameViewPanel::MakeNestedFrame() {
  auto W = std::make_unique<TNestedFrameWidget>(this);
  W->hide();
  layout()->addWidget(W.get());
  return W;
}
