#include "msglist/pane/msglist_pane_hooks.h"

TMsgListWindowHooks &MsgListWindowHooks() {
  static TMsgListWindowHooks Hooks;
  return Hooks;
}
