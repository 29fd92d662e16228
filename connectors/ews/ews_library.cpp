/*
 * Loads one shared bridge library for the process and hands out its functions by number.
 * LoadEwsLibrary opens the file, compares the version text and fills a table of atomic pointers,
 * which EwsEntryPoint reads without the lock once Loaded is set. UnloadEwsLibrary undoes this and
 * makes a fresh load possible, but leaves the shutdown flag as it is.
 */
#include "connectors/ews/ews_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "config/ini_files.h"
#include "config/workplace_settings.h"
#include "foundation/charsets.h"
#include "foundation/report_except.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace ews {
namespace {

const char *const kEntryNames[eEntryCount] = {
#define PELLAM_EWS_NAME(N) #N,
    EWS_BRIDGE_ENTRY_POINTS(PELLAM_EWS_NAME)
#undef PELLAM_EWS_NAME
};

static_assert(sizeof(EWS_BRIDGE_VERSION) - 1 == EWS_BRIDGE_VERSION_LENGTH);

// The loader's state. The lock serialises loading and unloading; the entry
// points are atomic because callers on other threads read them without it.
struct TLoader {
  std::mutex Lock;
  void *Handle = nullptr;
  std::u16string Error;  // why the last load failed; kept while the handle stays
  bool Tried = false;
  std::string TestPath;
  std::atomic<void *> Entries[eEntryCount] = {};
  std::atomic<bool> Loaded{false};
  std::atomic<bool> ShuttingDown{false};
};
TLoader &Loader() {
  static TLoader L;
  return L;
}

// Loaded falls before the pointers are cleared, so a reader that starts after that gets nullptr
// without looking at the table.
void ResetEwsProcs(TLoader &L) {
  L.Loaded = false;
  for (auto &E : L.Entries) E.store(nullptr);
}

[[noreturn]] void Refuse(TLoader &L, std::u16string Text) {
  L.Error = Text;
  throw EDLLLoadError(std::move(Text));
}

}  // namespace

std::string EwsLibraryPath() {
  {
    // The block releases the lock before the settings are read. LoadEwsLibrary calls this function
    // before locking, because one thread cannot take a std::mutex twice.
    TLoader &L = Loader();
    std::lock_guard<std::mutex> G(L.Lock);
    if (!L.TestPath.empty()) return L.TestPath;
  }
  std::u16string Setting;
  try {
    TConfigStorageIni S(GlobalIniFileName());
    S.SetSection(u"General");
    Setting = S.ReadNonPathString(u"EwsBridgeLibrary", u"");
  } catch (const std::exception &E) {
    WriteExLog(u"EWS", u"EwsLibraryPath", &E);
  }
  if (!Setting.empty()) return Utf16ToUtf8(Setting);
  return GetProgramDir() + "../lib/" EWS_BRIDGE_FILE_NAME;
}

void SetEwsLibraryPathForTest(const std::string &Path) {
  TLoader &L = Loader();
  std::lock_guard<std::mutex> G(L.Lock);
  L.TestPath = Path;
}

void LoadEwsLibrary() {
  const std::string Path = EwsLibraryPath();
  TLoader &L = Loader();
  std::lock_guard<std::mutex> G(L.Lock);
  if (L.Loaded) return;
  // A library that opened but was refused stays open, and its error is repeated. A bad path or a
  // failed dlopen leaves Handle null, so the next call tries again.
  if (L.Tried && L.Handle) throw EDLLLoadError(L.Error);
  L.Tried = true;
  const std::u16string Unable = u"Unable to load " + Utf8ToUtf16(Path) + u".";
  // Only an absolute path: a bare or relative name would be looked up in the
  // current directory or the system's search path.
  if (Path.empty() || Path[0] != '/') Refuse(L, Unable);
  dlerror();
  void *H = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!H) {
    const char *Why = dlerror();
    Refuse(L, Unable + u" The EWS bridge library \"" + Utf8ToUtf16(Path) +
                  u"\" could not be loaded: " + Utf8ToUtf16(Why ? Why : "unknown reason"));
  }
  L.Handle = H;
  auto bind = [&](int I) -> void * {
    dlerror();
    void *P = dlsym(H, kEntryNames[I]);
    if (!P) {
      const char *Why = dlerror();
      ResetEwsProcs(L);
      Refuse(L, Utf8ToUtf16(Why ? Why : "") + u" (" + Utf8ToUtf16(kEntryNames[I]) + u")");
    }
    return P;
  };
  auto version = reinterpret_cast<TEwsGetEwsVersionProc>(bind(eGetEwsVersion));
  const char *V = version();
  const std::u16string Got = CodePageToUnicode(V ? std::string_view(V) : std::string_view(), LegacyAnsiCodePage());
  const std::u16string Want = Utf8ToUtf16(EWS_BRIDGE_VERSION);
  if (Got != Want)
    Refuse(L, Unable + u" The current version is \"" + Got + u"\" but should be \"" + Want + u"\".");
  L.Entries[eGetEwsVersion].store(reinterpret_cast<void *>(version));
  // The loop starts behind the version entry, which must therefore stay first in the list: an
  // entry before it would remain null. Loaded is set last, so no caller gets a pointer from a
  // partly bound table.
  for (int I = eGetEwsVersion + 1; I < eEntryCount; ++I) L.Entries[I].store(bind(I));
  L.Error.clear();
  L.Loaded = true;
}

void *EwsEntryPoint(TEwsEntry E) {
  TLoader &L = Loader();
  return L.Loaded ? L.Entries[E].load() : nullptr;
}

bool EwsLibraryLoaded() { return Loader().Loaded; }

void UnloadEwsLibrary() {
  TLoader &L = Loader();
  std::lock_guard<std::mutex> G(L.Lock);
  // Shutdown runs only after a complete load; a library refused for its version is just closed. It
  // must come before dlclose, which may unmap its code.
  if (auto shutdown = reinterpret_cast<TEwsShutdownProc>(L.Loaded ? L.Entries[eShutdown].load() : nullptr)) {
    try {
      shutdown();
    } catch (...) {
      // The library's own failure while it ends changes nothing here.
    }
  }
  ResetEwsProcs(L);
  if (L.Handle) dlclose(L.Handle);
  L.Handle = nullptr;
  L.Tried = false;
  L.Error.clear();
}

bool EwsShuttingDown() { return Loader().ShuttingDown.load(); }
void SetEwsShuttingDown(bool V) { Loader().ShuttingDown.store(V); }

char *TEwsErrorBuffer::Clear() {
  std::memset(fBuf, 0, sizeof fBuf);
  return fBuf;
}

std::string TEwsErrorBuffer::Text() const {
  // Without a zero byte the whole buffer is the text, so the read stops at its end.
  const char *End = static_cast<const char *>(std::memchr(fBuf, 0, sizeof fBuf));
  return std::string(fBuf, End ? static_cast<std::size_t>(End - fBuf) : sizeof fBuf);
}

}  // namespace ews
