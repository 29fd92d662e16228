// Start-up wiring of the plug-ins' address book objects to the address book
// window: their changes refresh the window's tree and grid, and their
// address pickers open the address selector over the active window.

#include <QApplication>

#include "addrbook/ui/addr_window.h"
#include "addrbook/ui/address_selector.h"
#include "plugins/objects/plx_addrbook.h"
#include "widgets/treeview/ui/xtree_view.h"

namespace {

struct TPluginAddrBookWiring {
  TPluginAddrBookWiring() {
    TPLXAddrBookWindowHooks &h = PLXAddrBookWindow();
    h.RefreshWindow = [] {
      TAddrWindow *w = AddrBookWindow();
      if (!w) return;
      // The focused node lists its contacts again; with none focused the first node is.
      w->FillTree(nullptr);
      if (w->Tree().Nodes().SelectedItem() <= 0) w->Tree().Nodes().SetSelectedItem(1);
      w->Refresh();
    };
    h.PickAddressLists = [](TUser *U, int TabIndex, TPLXPickList *To, TPLXPickList *CC, TPLXPickList *BCC) {
      return PickAddressLists(U, TabIndex, To, QApplication::activeWindow(), CC, BCC);
    };
  }
} gWiring;

}  // namespace
