#pragma once
// The view panel of a message view frame widget: besides the viewers'
// controls it makes the nested frame widget that shows an attached message.

#include "viewer/frame/in_viewer.h"
#include "viewer/frame/ui/msg_view_frame_widget.h"
#include "viewer/parts/ui/part_view_controls.h"

// A frame widget nested in the view panel of another.
class TNestedFrameWidget : public TMsgViewFrameWidget, public TNestedViewFrame {
public:
  using TMsgViewFrameWidget::TMsgViewFrameWidget;
  bool Visible() const override { return !isHidden(); }
  bool Visible() override { return !isHidden(); }
  void SetVisible(bool V) override { setVisible(V); }
  TMsgViewFrame &Frame() override { return TMsgViewFrameWidget::Frame(); }
  void SetMenuCommand(std::function<void(int Cmd)> Handler) override;
  // Builds the menus again: the framed frame's own layout, on the
  // collections of the list pane it now knows.
  void CollectionsChanged() override { ApplyMenus(); }
};

class TQtFrameViewPanel : public TQtViewPanel, public TNestedFrameHost {
public:
  using TQtViewPanel::TQtViewPanel;
  // A nested frame widget filling the panel, hidden.
  std::unique_ptr<TNestedViewFrame> MakeNestedFrame() override;
  // The numeric command goes to the owner of the frame widget this panel is in.
  void OwnerMenuCommand(int Cmd) override;
};
