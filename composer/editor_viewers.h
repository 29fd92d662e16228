#pragma once
// The windows of other parts of the program that the message editor opens
// for its attachments. The editor lies below them, so their owners fill the
// hooks when they start; an empty hook leaves the attachment to the
// desktop's associated program.

#include <functional>

#include "platform/message_loop.h"

class TAttach;

struct TEditorViewerHooks {
  // Shows a picture attachment in the program's own picture viewer (from a
  // copy, so that the viewer does not depend on the editor); false when the
  // viewer cannot show it.
  std::function<bool(TAttach &Picture, HWND Owner)> ShowPicture;
};
TEditorViewerHooks &EditorViewerHooks();
