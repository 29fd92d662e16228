#include "filters/msgactions/msg_window_hooks.h"

TMsgEditorHooks &MsgEditorHooks() {
  static TMsgEditorHooks H;
  return H;
}

TMsgViewerHooks &MsgViewerHooks() {
  static TMsgViewerHooks H;
  return H;
}
