/*
 * Opens the provider library with dlopen and fills the public function pointers from its exports.
 * LoadMapi and UnloadMapi move a counter that rests at -1; only the step from -1 to 0 opens the
 * library, and only the step back to -1 closes it. The module handle tells whether a load worked,
 * apart from the count. Pointers taken from the binding are valid only while the library is open.
 */
#include "connectors/mapi/mapi_binding.h"

#include <dlfcn.h>

#include "config/workplace_settings.h"
#include "platform/utf.h"

namespace {
// The library name a binding without one loads: no such library exists
// here, so it fails as a missing provider does.
constexpr const char16_t *kDefaultMapiDll = u"MAPI32.DLL";
}  // namespace

TMapiInterface::TMapiInterface(std::u16string ADllName) : fDllName(std::move(ADllName)) {}

// Closes the library whatever the count says, so objects of the provider must have been released
// before.
TMapiInterface::~TMapiInterface() {
  if (void *M = fModule.exchange(nullptr)) dlclose(M);
}

bool TMapiInterface::LoadMapi() {
  // fetch_add returns the old count: the first load computes -1 + 1 = 0 and goes on, the second
  // gets 1 and only reports whether the library is there.
  if (fLoadCount.fetch_add(1) + 1 > 0) return Loaded();
  const std::u16string Name = fDllName.empty() ? std::u16string(kDefaultMapiDll) : fDllName;
  // Clears an older error, so that the text read after a failure belongs to this dlopen.
  dlerror();
  void *M = dlopen(Utf16ToUtf8(Name).c_str(), RTLD_NOW | RTLD_LOCAL);
  // A failed load stays counted. Until UnloadMapi brings the count back to -1, further loads
  // return false without another try.
  if (!M) {
    const char *Why = dlerror();
    fLoadError = Utf8ToUtf16(Why ? Why : "unknown reason");
    return false;
  }
  fLoadError.clear();
  // Must come before Bind, which reads the handle from fModule.
  fModule.store(M);
  Bind();
  return true;
}

void TMapiInterface::UnloadMapi() {
  if (fLoadCount.fetch_sub(1) - 1 != -1) return;
  // The pointers are cleared before the library is closed, so none is left pointing into unmapped
  // code.
  Unbind();
  // exchange hands the handle out once; after a failed load it is null and nothing is closed.
  if (void *M = fModule.exchange(nullptr)) dlclose(M);
}

void TMapiInterface::Bind() {
  void *M = fModule.load();
  // Casts the symbol to the slot's own function type. dlsym gives null for a missing name, so that
  // slot stays null without failing the load.
  const auto sym = [M](auto &Slot, const char *Name) {
    Slot = reinterpret_cast<std::remove_reference_t<decltype(Slot)>>(dlsym(M, Name));
  };
  sym(HrQueryAllRows, "HrQueryAllRows");
  sym(OpenStreamOnFile, "OpenStreamOnFile");
  sym(FreeProws, "FreeProws");
  sym(FreePadrlist, "FreePadrlist");
  sym(HrSzFromEntryID, "HrSzFromEntryID");
  sym(HrEntryIDFromSz, "HrEntryIDFromSz");
  sym(HrGetOneProp, "HrGetOneProp");
  sym(HrSetOneProp, "HrSetOneProp");
  sym(WrapCompressedRTFStream, "WrapCompressedRTFStream");
  sym(RTFSync, "RTFSync");
  sym(CreateTable, "CreateTable");
  sym(BuildDisplayTable, "BuildDisplayTable");
  sym(OpenIMsgSession, "OpenIMsgSession");
  sym(CloseIMsgSession, "CloseIMsgSession");
  sym(OpenIMsgOnIStg, "OpenIMsgOnIStg");
  sym(GetAttribIMsgOnIStg, "GetAttribIMsgOnIStg");
  sym(SetAttribIMsgOnIStg, "SetAttribIMsgOnIStg");
  sym(MapStorageSCode, "MapStorageSCode");
  sym(MAPIInitialize, "MAPIInitialize");
  sym(MAPIUninitialize, "MAPIUninitialize");
  sym(MAPILogonEx, "MAPILogonEx");
  sym(MAPIAllocateBuffer, "MAPIAllocateBuffer");
  sym(MAPIAllocateMore, "MAPIAllocateMore");
  sym(MAPIFreeBuffer, "MAPIFreeBuffer");
  sym(MAPIAdminProfiles, "MAPIAdminProfiles");
  sym(MAPIGetDefaultMalloc, "MAPIGetDefaultMalloc");
  sym(OpenTnefStreamEx, "OpenTnefStreamEx");
  sym(MAPIInitIdle, "MAPIInitIdle");
  sym(MAPIDeinitIdle, "MAPIDeinitIdle");
  sym(FtgRegisterIdleRoutine, "FtgRegisterIdleRoutine");
  sym(DeregisterIdleRoutine, "DeregisterIdleRoutine");
}

void TMapiInterface::Unbind() {
  HrQueryAllRows = nullptr;
  // A chained assignment works only between slots of one type; those with a signature of their own
  // are cleared separately. A new entry point needs a line both here and in Bind.
  OpenStreamOnFile = FreePadrlist = HrSzFromEntryID = HrEntryIDFromSz = HrGetOneProp = HrSetOneProp = nullptr;
  FreeProws = nullptr;
  WrapCompressedRTFStream = nullptr;
  RTFSync = CreateTable = BuildDisplayTable = OpenIMsgSession = CloseIMsgSession = OpenIMsgOnIStg = nullptr;
  GetAttribIMsgOnIStg = SetAttribIMsgOnIStg = MapStorageSCode = MAPIGetDefaultMalloc = OpenTnefStreamEx = nullptr;
  MAPIInitIdle = MAPIDeinitIdle = FtgRegisterIdleRoutine = DeregisterIdleRoutine = nullptr;
  MAPIInitialize = nullptr;
  MAPIUninitialize = nullptr;
  MAPILogonEx = nullptr;
  MAPIAllocateBuffer = nullptr;
  MAPIAllocateMore = nullptr;
  MAPIFreeBuffer = nullptr;
  MAPIAdminProfiles = nullptr;
}

std::u16string GetOutlookMapiDll() { return WorkplaceSettings().MapiProviderLibrary; }
