#pragma once
// The core bridge (TPluginBridge): the one object through which a plug-in
// reaches the program after loading. It holds no state: each method passes
// the call on to the program or to the plug-in object factories. One bridge
// is made before any plug-in loads and handed to every plug-in that exports
// PLX_SetCoreBridge; the program's reference goes at its end.
//
// The methods that read the main window or open a window answer E_FAIL (and
// 0, null) when called off the main thread, instead of reaching into the
// toolkit from another thread.

#include <functional>
#include <string>

#include "plugins/bridge/pellam_plx_bridge.h"
#include "plugins/plx_objects.h"

class TCertWrapper;

class TPluginBridge : public TPLXObject {
public:
  TPluginBridge();
  // The interface, without a new reference.
  IPLXCoreBridgeObj *Intf() { return reinterpret_cast<IPLXCoreBridgeObj *>(&fIntf); }

protected:
  void *FindInterface(const PLXGUID &IID) override;

private:
  TPLXInterface<IPLXCoreBridgeVtbl> fIntf;
};

// What the bridge needs of the windows, filled by their Qt side.
struct TPLXBridgeHooks {
  // Asks the user whether to add Root to the trusted roots and adds it when
  // confirmed; no display: not confirmed.
  std::function<bool(TCertWrapper &Root)> ConfirmTrustedRoot = [](TCertWrapper &) { return false; };
};
TPLXBridgeHooks &PLXBridgeHooks();

// The program's bridge (null before InitializePluginBridgeObject and after
// FinalizePluginBridge), without a new reference.
IPLXCoreBridgeObj *PLXCoreBridge();
// Makes the bridge unless it exists (the plug-in start-up's first action).
void InitializePluginBridgeObject();
// Ends the menu commands' notifications and lets go of the program's
// reference. At the program's end the interface model goes first (and the
// commands' registrations with it), then the plug-ins, then the bridge
// variable (FinalizeAntiSpam).
void FinalizePluginBridge();
