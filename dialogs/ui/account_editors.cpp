/*
 * Sets up the hook table behind AccountEditorHooks() through one macro.
 */
#include "dialogs/ui/account_editors.h"

#include "foundation/hook_tables.h"

PL_HOOK_TABLE(TAccountEditorHooks, AccountEditorHooks)
