/*
 * Supplies the hook table that ImapUiHooks() answers, through a macro.
 */
#include "imap/imap_ui_hooks.h"

#include "foundation/hook_tables.h"

PL_HOOK_TABLE(TImapUiHooks, ImapUiHooks)
