#pragma once
// The platform message loop on Qt: QApplication's event loop drains the
// platform message queue and its timers, and a dispatching wait on the main
// thread runs Qt's pending events too.

#include <memory>
#include <string>

class QApplication;
class TQueuePump;

class TQtEventLoop {
public:
  // Keeps argc and argv for QApplication, which needs them for its lifetime.
  TQtEventLoop(int &argc, char **argv);
  ~TQtEventLoop();
  TQtEventLoop(const TQtEventLoop &) = delete;
  TQtEventLoop &operator=(const TQtEventLoop &) = delete;

  // Makes the calling thread the main thread, creates the QApplication and
  // binds the platform queue to its loop.
  void Start();
  void SetDisplayName(const std::u16string &Name);
  // Runs Qt's loop until a quit is posted; answers the exit code.
  int Run();

private:
  int &fArgc;
  char **fArgv;
  std::unique_ptr<QApplication> fApp;
  std::unique_ptr<TQueuePump> fPump;
};
