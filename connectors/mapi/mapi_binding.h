#pragma once
// TMapiInterface: the run-time binding of an Extended MAPI provider library.
// Each MAPI thread owns one; loading is counted, so that a binding loaded
// twice frees its library only at the second unload. The entry points are
// looked up by their plain names; one the library lacks stays unbound
// (nullptr) and its callers treat it as unavailable.

#include <atomic>
#include <string>

#include "connectors/mapi/mapi_interfaces.h"

class TMapiInterface {
public:
  // Load count -1, nothing loaded.
  explicit TMapiInterface(std::u16string ADllName = std::u16string());
  // Frees the library if it is still loaded.
  ~TMapiInterface();
  TMapiInterface(const TMapiInterface &) = delete;
  TMapiInterface &operator=(const TMapiInterface &) = delete;

  // Counts the load; the first one opens DllName and binds the entry points.
  // True when the library is loaded.
  bool LoadMapi();
  // The loader's text of why the last LoadMapi could not open the library.
  const std::u16string &LoadError() const { return fLoadError; }
  // Counts the unload; the library goes when the count is back at -1.
  void UnloadMapi();

  const std::u16string &DllName() const { return fDllName; }
  bool Loaded() const { return fModule.load() != nullptr; }
  int LoadCount() const { return fLoadCount.load(); }

  // The entry points, in the order of the binding.
  mapi::HrQueryAllRowsProc HrQueryAllRows = nullptr;
  mapi::MapiOtherProc OpenStreamOnFile = nullptr;
  mapi::FreeProwsProc FreeProws = nullptr;
  mapi::MapiOtherProc FreePadrlist = nullptr;
  mapi::MapiOtherProc HrSzFromEntryID = nullptr;
  mapi::MapiOtherProc HrEntryIDFromSz = nullptr;
  mapi::MapiOtherProc HrGetOneProp = nullptr;
  mapi::MapiOtherProc HrSetOneProp = nullptr;
  mapi::WrapCompressedRTFStreamProc WrapCompressedRTFStream = nullptr;
  mapi::MapiOtherProc RTFSync = nullptr;
  mapi::MapiOtherProc CreateTable = nullptr;
  mapi::MapiOtherProc BuildDisplayTable = nullptr;
  mapi::MapiOtherProc OpenIMsgSession = nullptr;
  mapi::MapiOtherProc CloseIMsgSession = nullptr;
  mapi::MapiOtherProc OpenIMsgOnIStg = nullptr;
  mapi::MapiOtherProc GetAttribIMsgOnIStg = nullptr;
  mapi::MapiOtherProc SetAttribIMsgOnIStg = nullptr;
  mapi::MapiOtherProc MapStorageSCode = nullptr;
  mapi::MAPIInitializeProc MAPIInitialize = nullptr;
  mapi::MAPIUninitializeProc MAPIUninitialize = nullptr;
  mapi::MAPILogonExProc MAPILogonEx = nullptr;
  mapi::MAPIAllocateBufferProc MAPIAllocateBuffer = nullptr;
  mapi::MAPIAllocateMoreProc MAPIAllocateMore = nullptr;
  mapi::MAPIFreeBufferProc MAPIFreeBuffer = nullptr;
  mapi::MAPIAdminProfilesProc MAPIAdminProfiles = nullptr;
  mapi::MapiOtherProc MAPIGetDefaultMalloc = nullptr;
  mapi::MapiOtherProc OpenTnefStreamEx = nullptr;
  mapi::MapiOtherProc MAPIInitIdle = nullptr;
  mapi::MapiOtherProc MAPIDeinitIdle = nullptr;
  mapi::MapiOtherProc FtgRegisterIdleRoutine = nullptr;
  mapi::MapiOtherProc DeregisterIdleRoutine = nullptr;

  // Frees a buffer of the provider when the entry point is bound.
  void FreeBuffer(void *P) const {
    if (P && MAPIFreeBuffer) MAPIFreeBuffer(P);
  }
  void FreeRows(mapi::SRowSet *R) const {
    if (R && FreeProws) FreeProws(R);
  }

private:
  void Bind();
  void Unbind();

  std::u16string fDllName, fLoadError;
  std::atomic<int> fLoadCount{-1};
  std::atomic<void *> fModule{nullptr};
};

// The library of the Extended MAPI provider: the absolute path of the
// global.ini setting "MapiProviderLibrary" (General), empty when none is named.
// Main thread (it reads the workplace settings).
std::u16string GetOutlookMapiDll();
