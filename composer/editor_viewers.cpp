/*
 * Provides the EditorViewerHooks accessor through the shared hook table macro.
 */
#include "composer/editor_viewers.h"
#include "foundation/hook_tables.h"

PL_HOOK_TABLE(TEditorViewerHooks, EditorViewerHooks)
