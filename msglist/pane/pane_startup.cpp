// The start-up step of the list panes: the reply and forward actions ask a
// pane (the frame they carry) for the state of its message view.

#include "filters/msgactions/msg_window_hooks.h"
#include "foundation/startup_mgr.h"
#include "msglist/pane/msglist_mouse.h"
#include "msglist/pane/msglist_pane.h"

namespace {

void InitializeMsgListPanes() {
  TMsgViewerHooks &H = MsgViewerHooks();
  H.ViewState = [](void *Frame, TMsgViewState &State) {
    TMsgListPane *P = TMsgListPane::FindPane(Frame);
    if (!P) return false;
    State = TMsgViewState();
    State.Visible = P->VFrame() && P->VFrame()->Visible();
    return true;
  };
  // The stand-in view keeps no selection and has no part viewers of its own.
  H.ViewText = [](void *) { return static_cast<TMsgTextSelection *>(nullptr); };
  H.HandleReplyFwd = [](void *, std::uint32_t) {};
  // Messages dragged onto another with Shift are re-threaded in their base.
  MsgListRethreader() = RethreadFolderMessages;
}

TStartupRegistration gSteps[] = {
    {InitializeMsgListPanes, slmAppCreated, 425, u"InitializeMsgListPanes"},
};

}  // namespace
