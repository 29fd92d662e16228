// Start-up wiring of the browser-hosted HTML view. Its control lives in a
// module of its own, "lib/pellam/pellam_webview.so" under the folder above
// the program's (as the plug-ins in "lib/pellam/plugins/"), which brings the
// browser engine with it: the program maps neither until the first browser
// view is made, when the module is loaded on the main thread and its
// start-up step runs. Without the module, or when it cannot be loaded (the
// reason goes to the exception log once), no browser view is offered and
// HTML goes to the program's own viewer.

#include <QCoreApplication>

#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "foundation/exceptions.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "viewer/parts/win_html_viewer.h"

namespace {

constexpr char kModuleName[] = "pellam_webview.so";
constexpr char kInitEntry[] = "PellamWebViewInit";
constexpr char kDoneEntry[] = "PellamWebViewDone";

using TEntry = void (*)();

// The module's shutdown step once it is loaded.
TEntry gDone = nullptr;

std::string ModulePath() {
  std::string Dir = GetProgramDir();  // ends with a slash
  if (Dir.size() > 1) {
    const std::size_t Slash = Dir.rfind('/', Dir.size() - 2);
    Dir = Slash == std::string::npos ? std::string("./") : Dir.substr(0, Slash + 1);
  }
  return Dir + "lib/pellam/" + kModuleName;
}

void LogRefusal(const std::string &Path, const std::string &Why) {
  const Exception E(u"The browser-hosted HTML view is not available: " + Utf8ToUtf16(Path) + u" could not be loaded (" +
                    Utf8ToUtf16(Why) + u"); HTML is shown by the program's own viewer.");
  WriteExLog(u"WebBrowserModule", u"LoadWebBrowserModule", &E);
}

// Loads the module once and runs its start-up step, which fills MakeBrowser.
// The module stays loaded to the end: the engine cannot be unloaded.
void LoadModule() {
  WebBrowserServices().Load = nullptr;
  const std::string Path = ModulePath();
  dlerror();
  void *Handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!Handle) {
    const char *Why = dlerror();
    return LogRefusal(Path, Why ? Why : "unknown reason");
  }
  auto Init = reinterpret_cast<TEntry>(dlsym(Handle, kInitEntry));
  auto Done = reinterpret_cast<TEntry>(dlsym(Handle, kDoneEntry));
  if (!Init || !Done) return LogRefusal(Path, "it has no entry point " + std::string(Init ? kDoneEntry : kInitEntry));
  try {
    Init();
  } catch (const std::exception &E) {
    WebBrowserServices().MakeBrowser = nullptr;
    return LogRefusal(Path, E.what());
  }
  gDone = Done;
}

struct TWebBrowserModuleWiring {
  TWebBrowserModuleWiring() {
    if (access(ModulePath().c_str(), R_OK) != 0) return;
    // The engine, loaded after the application object is made, shares its
    // drawing contexts with the application's: that is set before.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    WebBrowserServices().Load = LoadModule;
  }
};
TWebBrowserModuleWiring gWebBrowserModuleWiring;

void DoneWebBrowserModule() {
  if (gDone) gDone();
  gDone = nullptr;
}
TStartupRegistration gDoneWinHTML(DoneWebBrowserModule, slmShutdown, 19790, u"DoneWinHTML");

}  // namespace
