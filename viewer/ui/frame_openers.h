#pragma once
// The attachment openers' view of a message view frame: the frame pointer
// the attachment actions carry is taken only while that frame still exists.

#include "viewer/parts/attach_openers.h"

class TMsgViewFrame;

class TVFOpenerFrameOf : public IVFOpenerFrame {
public:
  explicit TVFOpenerFrameOf(TMsgViewFrame *F) : fFrame(F) {}
  TUser *User() override;
  TMailFolder *Folder() override;
  TMsgContent *Content() override;
  HWND OwnerWindow() override { return 0; }

private:
  TMsgViewFrame *fFrame;
};

// The live frame at that address, or nullptr (a frame closed meanwhile).
TMsgViewFrame *LiveViewFrame(void *Frame);
