#include "composer/editor_viewers.h"

TEditorViewerHooks &EditorViewerHooks() {
  static TEditorViewerHooks hooks;
  return hooks;
}
