#include "platform/qt/qt_event_loop.h"

#include <QApplication>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/message_loop.h"
#include "platform/qt/qt_display.h"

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

namespace {

// True from the QApplication's making until it is gone.
std::atomic<bool> gApplicationLives{false};

// Qt's X11 plug-in ends the process with exit(1) when the connection to the
// X server breaks, from inside the event loop or the application's end. The
// static objects would then be destroyed under the live application, its
// windows and the program's threads, and the first that outlives one of
// them crashes. The process ends here at once instead, saying why.
void EndWhenTheDisplayWentAway() {
  if (!gApplicationLives.exchange(false)) return;
  static const char kText[] = "pellam: the connection to the display was lost; the program ends\n";
  std::fflush(stdout);
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kText, sizeof kText - 1);
  ::_exit(1);
}

}  // namespace

TQtEventLoop::TQtEventLoop(int &argc, char **argv) : fArgc(argc), fArgv(argv) {}

TQtEventLoop::~TQtEventLoop() {
  SetMessageLoopWakeHook(nullptr);
  SetForeignEventsHook(nullptr);
  // The application's end may still meet the broken display: the guard
  // stays until it is gone.
  fPump.reset();
  fApp.reset();
  gApplicationLives = false;
}

void TQtEventLoop::Start() {
  SetMainThread();
  fApp = std::make_unique<QApplication>(fArgc, fArgv);
  // Registered after the program's static objects that exist by now, so it
  // runs before their destruction when something calls exit().
  static const bool registered = std::atexit(EndWhenTheDisplayWentAway) == 0;
  gApplicationLives = registered;
  ReleaseQtDisplayProbe();  // Qt holds its own connection to the display now
  fPump = std::make_unique<TQueuePump>();
  TQueuePump *pump = fPump.get();
  SetMessageLoopWakeHook([pump] { pump->RequestPump(); });
  SetForeignEventsHook([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
  pump->RequestPump();
}

void TQtEventLoop::SetDisplayName(const std::u16string &Name) {
  if (fApp) fApp->setApplicationDisplayName(QString::fromStdU16String(Name));
}

int TQtEventLoop::Run() {
  if (!fApp) return 0;
  if (QuitRequested()) return QuitExitCode();
  fPump->RequestPump();
  return QApplication::exec();
}
