/*
 * Serves plug-ins' reads of the settings through a constant method table in which two getters work
 * and the other data methods refuse. GetInteger and GetBoolean ask IntegerPref and BooleanPref,
 * which map an identifier to a field of a copy of the settings taken for that call. Two reads in a
 * row can therefore see different settings. CreatePLXPrefs makes the object, and fIntf ties it to
 * the table.
 */
#include "plugins/plx_prefs.h"

#include "foundation/messages.h"
#include "plugins/pellam_plugin.h"

namespace {

const PLXGUID kIStringProvider = PLX_IID_ISTRINGPROVIDER;
const PLXGUID kIDataProvider = PLX_IID_IDATAPROVIDER;

// Returns false and leaves Value alone for an identifier that is not an integer setting. The
// Boolean ones count as unknown here, so 1002 fails although BooleanPref knows it.
bool IntegerPref(std::int32_t ID, std::int32_t &Value) {
  const TAntiSpamSettings s = AntiSpamSettingsCopy();
  switch (ID) {
    case 1001: Value = s.ScoreType; return true;
    case 1004: Value = s.DeleteScore; return true;
    case 1005: Value = s.JunkScore; return true;
    case 1009: Value = GetUILangPrimaryId(); return true;
    default: return false;
  }
}

bool BooleanPref(std::int32_t ID, bool &Value) {
  const TAntiSpamSettings s = AntiSpamSettingsCopy();
  switch (ID) {
    case 1002: Value = s.Delete; return true;
    case 1003: Value = s.Junk; return true;
    case 1006: Value = s.MarkJunkRead; return true;
    case 1007: Value = s.MarkJunkToJunk; return true;
    case 1008: Value = s.GlobalJunkFolder; return true;
    default: return false;
  }
}

// Every method the object does not offer answers PLX_E_NOTIMPL, whatever its arguments.
template <class... A>
PLXRESULT NotImpl(IPLXDataProvider *, A...) {
  return PLX_E_NOTIMPL;
}

// The entries are matched by position and must keep the order of IPLXDataProviderVtbl. The
// compiler catches only differing signatures: the GetInteger and GetBoolean entries could be
// swapped unnoticed and would then refuse each other's identifiers.
const IPLXDataProviderVtbl kPrefsVtbl = {
    plx::CallQueryInterface<IPLXDataProvider>,
    plx::CallAddRef<IPLXDataProvider>,
    plx::CallRelease<IPLXDataProvider>,
    NotImpl<std::int32_t, char *, std::uint32_t, std::uint32_t *>,     // GetString
    NotImpl<std::int32_t, const char *>,                                // SetString
    NotImpl<std::int32_t, char16_t *, std::uint32_t, std::uint32_t *>, // GetWidestring
    NotImpl<std::int32_t, const char16_t *>,                            // SetWidestring
    NotImpl<IPLXUnknown *>,                                             // Assign
    NotImpl<IPLXStream *>,                                              // LoadFromStream
    NotImpl<IPLXStream *>,                                              // SaveToStream
    [](IPLXDataProvider *, std::int32_t ID, std::int32_t *Value) -> PLXRESULT {
      std::int32_t v = 0;
      // The identifier is judged before the pointer: an unknown one with a null Value answers
      // PLX_E_INVALIDARG, a known one PLX_E_POINTER. On either failure *Value stays untouched.
      if (!IntegerPref(ID, v)) return PLX_E_INVALIDARG;
      if (!Value) return PLX_E_POINTER;
      *Value = v;
      return PLX_S_OK;
    },
    NotImpl<std::int32_t, std::int32_t>,    // SetInteger
    NotImpl<std::int32_t, std::int64_t *>,  // GetInt64
    NotImpl<std::int32_t, std::int64_t>,    // SetInt64
    [](IPLXDataProvider *, std::int32_t ID, std::int32_t *Value) -> PLXRESULT {
      // Goes through a bool because the caller gets -1 for true, the same form the data provider's
      // GetBoolean gives.
      bool v = false;
      if (!BooleanPref(ID, v)) return PLX_E_INVALIDARG;
      if (!Value) return PLX_E_POINTER;
      *Value = v ? -1 : 0;
      return PLX_S_OK;
    },
    NotImpl<std::int32_t, std::int32_t>,  // SetBoolean
    NotImpl<std::int32_t, double *>,      // GetFloat
    NotImpl<std::int32_t, double>,        // SetFloat
    NotImpl<std::int32_t, void **>,       // GetPointer
    NotImpl<std::int32_t, void *>,        // SetPointer
    [](IPLXDataProvider *, std::int32_t, IPLXUnknown **Value) -> PLXRESULT {
      // Cleared even though the call fails, so that a caller who releases whatever is in the
      // variable does not release a leftover pointer.
      if (Value) *Value = nullptr;
      return PLX_E_NOTIMPL;
    },
    NotImpl<std::int32_t, IPLXUnknown *>,  // SetInterface
};

}  // namespace

TPLXPrefs::TPLXPrefs() : fIntf{&kPrefsVtbl, this} {}

void *TPLXPrefs::FindInterface(const PLXGUID &IID) {
  // One table serves both identifiers because its first slots are the string provider's. No
  // reference is added here.
  return IID == kIDataProvider || IID == kIStringProvider ? &fIntf : nullptr;
}

PLXRESULT CreatePLXPrefs(IPLXDataProvider **Out) {
  if (!Out) return PLX_E_POINTER;
  auto *prefs = new TPLXPrefs();
  // This is the reference the caller receives and must release; it is taken before the pointer
  // goes out.
  prefs->AddRef();
  *Out = prefs->Intf();
  return PLX_S_OK;
}
