#pragma once
// Template macros supplied by plug-ins: the loaded plug-ins as the template
// processor sees them, and the C interface of a macro call's data providers
// over the template side's providers (and back, for the providers a plug-in
// hands in).

#include "plugins/plx_objects.h"
#include "templates/plugin_macros.h"

// IPLXMacroDataProvider over a template-side provider, for one macro call:
// Detach ends the view, after which every read answers nothing and every
// write is ignored (a plug-in may keep a reference past the call).
class TPLXMacroProviderIntf : public TPLXObject {
public:
  explicit TPLXMacroProviderIntf(templates::IPLXMacroDataProvider &AData);
  // The interface, without a new reference.
  IPLXMacroDataProvider *Intf() { return reinterpret_cast<IPLXMacroDataProvider *>(&fIntf); }
  templates::IPLXMacroDataProvider *Data() const { return fData; }
  void Detach() { fData = nullptr; }

protected:
  void *FindInterface(const PLXGUID &IID) override;

private:
  TPLXInterface<IPLXMacroDataProviderVtbl> fIntf;
  templates::IPLXMacroDataProvider *fData;
};

// The loaded plug-ins that offer macros, as one entry of
// TemplateMacroPlugins(): a macro runs in the first plug-in of the list that
// lists its name. Registered when the plug-in layer is linked in.
ITemplateMacroPlugin &PluginTemplateMacros();
