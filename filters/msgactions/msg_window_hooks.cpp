/*
 * Defines the accessors through which the editor and viewer hook tables are reached.
 */
#include "filters/msgactions/msg_window_hooks.h"

#include "foundation/hook_tables.h"

PL_HOOK_TABLE(TMsgEditorHooks, MsgEditorHooks)

PL_HOOK_TABLE(TMsgViewerHooks, MsgViewerHooks)
