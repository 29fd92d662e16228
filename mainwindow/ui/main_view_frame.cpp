// The main window's message viewer: the message view frame behind the
// window's viewer seam.

#include "mainwindow/ui/main_panes.h"
#include "viewer/frame/ui/msg_view_frame_widget.h"

namespace {

// The message view frame: each viewable part of the message in its own
// viewer, a tab for each at the bottom.
class TWindowViewFrame;

class TWindowViewFrameAdapter : public IViewFrame {
public:
  explicit TWindowViewFrameAdapter(TMsgViewFrameWidget &W) : fW(W) {}
  QWidget *Widget() override { return &fW; }
  // The list pane's commands join the frame's window (its [MsgCtl] menu items).
  // Without a pane (the window goes) the frame's menus go too rather than
  // being built again for a frame nobody sees any more.
  void Setup(TMsgListPane *P) override {
    fW.Frame().SetListPane(P);
    if (P)
      fW.ApplyMenus();
    else
      fW.ReleaseMenus();
  }
  void LoadHdrData() override {}
  void SaveHdrData() override {}
  bool Visible() override { return fW.isVisibleTo(fW.window()) && !fW.isHidden(); }
  TMsgContent *Content() override { return fW.Content(); }
  void LoadMessage(TMsgContent *C) override { fW.LoadMessage(C); }
  void Clear() override { fW.Clear(); }
  TMsgTextSelection *Selection() override { return fW.Selection(); }
  // Space reading and the Alt keys page the message in the frame.
  bool ScrollView(int Code) override { return fW.ScrollView(Code); }
  void CheckQuickReply() override { fW.CheckQuickReply(); }
  // The Message menu's Verify checks the message the frame shows.
  bool VerifyShownMessage() override { return fW.VerifyShownMessage(); }

private:
  TMsgViewFrameWidget &fW;
};

class TWindowViewFrame : public TMsgViewFrameWidget {
public:
  explicit TWindowViewFrame(QWidget *Parent) : TMsgViewFrameWidget(Parent), Adapter(*this) {
    setObjectName(QStringLiteral("VFrame"));
  }
  TWindowViewFrameAdapter Adapter;
};

}  // namespace

IViewFrame *CreateViewFrame(QWidget *Parent) { return &(new TWindowViewFrame(Parent))->Adapter; }
