#pragma once
// The EWS bridge library of the process: loaded on the first connect of any
// EWS account by an absolute path (the setting "EwsBridgeLibrary" of
// global.ini, else the library of the program's own library folder), its
// version checked and its 44 entry points bound; unloaded when the program
// ends. A relative path is never loaded: it would run whatever library lies
// in the current directory.

#include <cstdint>
#include <string>

#include "connectors/ews/ews_bridge.h"
#include "foundation/exceptions.h"

PELLAM_EXCEPTION_CLASS(EDLLLoadError, Exception);

namespace ews {

// The entry points, numbered in binding order.
enum TEwsEntry : int {
#define PELLAM_EWS_ENTRY(N) e##N,
  EWS_BRIDGE_ENTRY_POINTS(PELLAM_EWS_ENTRY)
#undef PELLAM_EWS_ENTRY
  eEntryCount
};
static_assert(eEntryCount == EWS_BRIDGE_ENTRY_POINT_COUNT);

// Loads and binds the library unless it is loaded. Raises EDLLLoadError
// "Unable to load <file>." when it cannot be opened, the same text followed
// by the version message when its version text differs, or the loader's
// message for a missing entry point. After a failure the library stays as
// it is and every later call raises the same error without calling it.
void LoadEwsLibrary();
// The bound entry point E, or nullptr while the library is not (fully) loaded.
void *EwsEntryPoint(TEwsEntry E);
template <class TProc>
TProc EwsProc(TEwsEntry E) {
  return reinterpret_cast<TProc>(EwsEntryPoint(E));
}
// True when every entry point is bound.
bool EwsLibraryLoaded();
// Calls Shutdown when it is bound, frees the library and forgets every entry
// point and any load error (the last shutdown step; tests).
void UnloadEwsLibrary();

// The file the loader opens: the setting, else the program's library folder.
std::string EwsLibraryPath();
// Tests name the library here instead (empty: the setting again).
void SetEwsLibraryPathForTest(const std::string &Path);

// Set by the first shutdown step: callbacks and jobs stop doing work.
bool EwsShuttingDown();
void SetEwsShuttingDown(bool V);

// The error buffer of the library calls: zeroed before every call, read up
// to its first zero byte within its EWS_ERROR_BUFFER_SIZE bytes.
class TEwsErrorBuffer {
public:
  TEwsErrorBuffer() { Clear(); }
  char *Clear();
  std::string Text() const;
  bool Empty() const { return fBuf[0] == 0; }

private:
  char fBuf[EWS_ERROR_BUFFER_SIZE];
};

}  // namespace ews
