#pragma once
// The preferences object plug-ins read the anti-spam settings and the
// interface language through: a read-only IPLXDataProvider that answers the
// current values on every call and holds no state of its own.

#include "plugins/plx_objects.h"

// The identifiers it answers: 1001 ScoreType, 1002 Delete, 1003 Junk, 1004
// DeleteScore, 1005 JunkScore, 1006 MarkJunkRead, 1007 MarkJunkToJunk, 1008
// GlobalJunkFolder (Booleans through GetBoolean, the others through
// GetInteger) and 1009 the primary language identifier of the interface
// language (GetInteger). Any other identifier, or one asked through the
// other getter, answers PLX_E_INVALIDARG; every other method PLX_E_NOTIMPL.
class TPLXPrefs : public TPLXObject {
public:
  TPLXPrefs();
  IPLXDataProvider *Intf() { return reinterpret_cast<IPLXDataProvider *>(&fIntf); }

protected:
  void *FindInterface(const PLXGUID &IID) override;

private:
  TPLXInterface<IPLXDataProviderVtbl> fIntf;
};

// A new preferences object; *Out carries one reference. PLX_S_OK.
PLXRESULT CreatePLXPrefs(IPLXDataProvider **Out);
