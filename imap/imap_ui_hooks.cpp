#include "imap/imap_ui_hooks.h"

TImapUiHooks &ImapUiHooks() {
  static TImapUiHooks hooks;
  return hooks;
}
