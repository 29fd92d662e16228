// Start-up wiring of the plug-in objects: the account, folder and message a
// plug-in asks for as the current ones, and the selected messages, are those
// of the main window's list.

#include "msglist/list/xt_messages.h"
#include "msglist/pane/msglist_actions.h"
#include "msglist/pane/msglist_commands.h"
#include "msglist/pane/msglist_pane.h"
#include "plugins/objects/plx_message.h"

namespace {

// The list pane of the main window, when it is the current one.
TMsgListPane *MainPane() {
  TMsgListPane *pane = TMsgListCommands::CurrentPane();
  return pane && pane->ViewTag() == 0 ? pane : nullptr;
}

struct TPluginObjectsWiring {
  TPluginObjectsWiring() {
    TPLXCurrentObjects &c = PLXCurrentObjects();
    c.CurrentUser = []() -> TUser * {
      TMsgListPane *pane = MainPane();
      return pane ? pane->CurUser() : nullptr;
    };
    c.CurrentFolder = []() -> TMailFolder * {
      TMsgListPane *pane = MainPane();
      return pane ? pane->CurFolder() : nullptr;
    };
    c.CurrentMessage = []() -> TMailMessage * {
      TMsgListPane *pane = MainPane();
      return pane ? pane->Messages().CurrentMessage() : nullptr;
    };
    c.SelectedMessages = []() -> std::vector<TMailMessage *> {
      TMsgListPane *pane = MainPane();
      if (!pane) return {};
      // The selection's uses go to the caller.
      TPaneMsgList selection = TakeSelection(*pane, 0);
      std::vector<TMailMessage *> taken;
      taken.swap(selection.List());
      return taken;
    };
  }
} gWiring;

}  // namespace
