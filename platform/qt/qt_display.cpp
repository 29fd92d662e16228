#include "platform/qt/qt_display.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>


#include <cstdlib>
#include <cstring>
#include <string>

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

// A Wayland display answers when its socket takes a connection. The socket is
// found as libwayland (which Qt's Wayland platform uses) finds it:
// WAYLAND_DISPLAY is a path when it starts with '/', otherwise a name inside
// XDG_RUNTIME_DIR. A socket file left behind by a compositor that ended
// refuses the connection.
bool WaylandDisplayAnswers() {
  const std::string name = Env("WAYLAND_DISPLAY");
  if (name.empty()) return false;
  std::string path = name;
  if (name[0] != '/') {
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    path = runtime + "/" + name;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers = connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
  close(fd);
  return answers;
}

}  // namespace

bool QtDisplayReachable(int argc, char **argv) {
  std::string platforms;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 && i + 1 < argc) platforms = argv[i + 1];
    else if (std::strncmp(argv[i], "-platform=", 10) == 0) platforms = argv[i] + 10;
  }
  if (platforms.empty()) platforms = Env("QT_QPA_PLATFORM");
  if (platforms.empty()) return XDisplayAnswers() || WaylandDisplayAnswers();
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
      if (WaylandDisplayAnswers()) return true;
    } else if (!name.empty()) {
      return true;  // offscreen, minimal, vnc, framebuffers: no display server needed
    }
    start = end + 1;
  }
  return false;
}

void ReleaseQtDisplayProbe() { ReleaseXProbe(); }
