#include "viewer/ui/frame_openers.h"

#include <algorithm>
#include <memory>

#include "viewer/frame/msg_view_frame.h"

TUser *TVFOpenerFrameOf::User() { return fFrame->User(); }
TMailFolder *TVFOpenerFrameOf::Folder() { return fFrame->Folder(); }
TMsgContent *TVFOpenerFrameOf::Content() { return fFrame->Content(); }

TMsgViewFrame *LiveViewFrame(void *Frame) {
  if (!Frame) return nullptr;
  const std::vector<TMsgViewFrame *> &L = TMsgViewFrame::Frames();
  auto It = std::find_if(L.begin(), L.end(), [Frame](TMsgViewFrame *F) { return static_cast<void *>(F) == Frame; });
  return It == L.end() ? nullptr : *It;
}

namespace {

// The openers reach the frames of the message view wherever the windows are linked.
struct TFrameOpenersWiring {
  TFrameOpenersWiring() {
    AttachOpenerHooks().FrameOf = [](void *Frame) -> IVFOpenerFrame * {
      // One adapter at a time: the openers use it within one call on the main thread.
      static std::unique_ptr<TVFOpenerFrameOf> Last;
      TMsgViewFrame *F = LiveViewFrame(Frame);
      if (!F) return nullptr;
      Last = std::make_unique<TVFOpenerFrameOf>(F);
      return Last.get();
    };
  }
};
TFrameOpenersWiring gFrameOpenersWiring;

}  // namespace
