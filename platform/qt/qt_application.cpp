#include "platform/qt/qt_application.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "platform/message_loop.h"

namespace {
void ReleaseXProbe();
}  // namespace

namespace {

// Lives on the main thread; drains the platform queue when asked.
class TQueuePump : public QObject {
public:
  TQueuePump() {
    fTimer.setSingleShot(true);
    QObject::connect(&fTimer, &QTimer::timeout, this, [this] { Pump(); });
  }

  // Any thread: ask for one pump on the main thread, coalescing requests.
  void RequestPump() {
    if (fPending.exchange(true)) return;
    QMetaObject::invokeMethod(this, [this] { Pump(); }, Qt::QueuedConnection);
  }

  void Pump() {
    fPending = false;
    ProcessMessages();
    if (QuitRequested()) {
      QCoreApplication::exit(QuitExitCode());
      return;
    }
    // Messages posted while handling wait for the next pump; timers arm a shot.
    if (MessageQueueLength() > 0) {
      RequestPump();
      return;
    }
    std::int64_t due = NextTimerDueMs();
    if (due >= 0) fTimer.start(static_cast<int>(std::min<std::int64_t>(due, 60000)));
  }

private:
  std::atomic<bool> fPending{false};
  QTimer fTimer;
};

class TQtGuiApplication : public TGuiApplication {
public:
  TQtGuiApplication(int &argc, char **argv) : fArgc(argc), fArgv(argv) {}
  ~TQtGuiApplication() override {
    SetMessageLoopWakeHook(nullptr);
    SetForeignEventsHook(nullptr);
  }

  void Initialize() override {
    SetMainThread();
    fApp = std::make_unique<QApplication>(fArgc, fArgv);
    ReleaseXProbe();  // Qt holds its own connection to the display now
    fPump = std::make_unique<TQueuePump>();
    TQueuePump *pump = fPump.get();
    SetMessageLoopWakeHook([pump] { pump->RequestPump(); });
    SetForeignEventsHook([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
    CreateHandle();
    pump->RequestPump();
  }

  void SetTitle(const std::u16string &Title) override {
    if (fApp) fApp->setApplicationDisplayName(QString::fromStdU16String(Title));
  }

  int Run() override {
    if (!fApp) return 0;
    if (QuitRequested()) return QuitExitCode();
    fPump->RequestPump();
    return QApplication::exec();
  }

  void Terminate() override { PostQuitMessage(0); }

private:
  int &fArgc;
  char **fArgv;
  std::unique_ptr<QApplication> fApp;
  std::unique_ptr<TQueuePump> fPump;
};

}  // namespace

std::unique_ptr<TGuiApplication> CreateQtGuiApplication(int &argc, char **argv) {
  return std::make_unique<TQtGuiApplication>(argc, argv);
}

namespace {

std::string Env(const char *Name) {
  const char *v = std::getenv(Name);
  return v ? v : "";
}

// The connection that found the X display stays open until Qt has its own:
// an X server without other clients resets when its last one leaves, and
// would refuse Qt's connection while it does.
struct TXProbe {
  void *Lib = nullptr;
  void *Connection = nullptr;
  void (*Disconnect)(void *) = nullptr;
};
TXProbe gXProbe;

void ReleaseXProbe() {
  if (gXProbe.Connection) gXProbe.Disconnect(gXProbe.Connection);
  if (gXProbe.Lib) dlclose(gXProbe.Lib);
  gXProbe = TXProbe();
}

// An X display answers when libxcb (which Qt's X platform uses) connects to it.
bool XDisplayAnswers() {
  if (Env("DISPLAY").empty()) return false;
  ReleaseXProbe();
  void *lib = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  using Connect = void *(*)(const char *, int *);
  using HasError = int (*)(void *);
  using Disconnect = void (*)(void *);
  auto connect = reinterpret_cast<Connect>(dlsym(lib, "xcb_connect"));
  auto hasError = reinterpret_cast<HasError>(dlsym(lib, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(dlsym(lib, "xcb_disconnect"));
  if (!connect || !hasError || !disconnect) {
    dlclose(lib);
    return false;
  }
  int screen = 0;
  void *c = connect(nullptr, &screen);
  gXProbe = {lib, c, disconnect};
  if (c && hasError(c) == 0) return true;
  ReleaseXProbe();
  return false;
}

bool WaylandDisplayNamed() { return !Env("WAYLAND_DISPLAY").empty(); }

}  // namespace

bool QtDisplayReachable(int argc, char **argv) {
  std::string platforms;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 && i + 1 < argc) platforms = argv[i + 1];
    else if (std::strncmp(argv[i], "-platform=", 10) == 0) platforms = argv[i] + 10;
  }
  if (platforms.empty()) platforms = Env("QT_QPA_PLATFORM");
  if (platforms.empty()) return XDisplayAnswers() || WaylandDisplayNamed();
  // A list is tried in order: one member that can start is enough.
  std::size_t start = 0;
  while (start <= platforms.size()) {
    std::size_t end = platforms.find(';', start);
    if (end == std::string::npos) end = platforms.size();
    std::string name = platforms.substr(start, end - start);
    name = name.substr(0, name.find(':'));  // platform options follow a colon
    if (name == "xcb") {
      if (XDisplayAnswers()) return true;
    } else if (name.rfind("wayland", 0) == 0) {
      if (WaylandDisplayNamed()) return true;
    } else if (!name.empty()) {
      return true;  // offscreen, minimal, vnc, framebuffers: no display server needed
    }
    start = end + 1;
  }
  return false;
}
