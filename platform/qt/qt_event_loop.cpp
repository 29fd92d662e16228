#include "platform/qt/qt_event_loop.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdint>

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

TQtEventLoop::TQtEventLoop(int &argc, char **argv) : fArgc(argc), fArgv(argv) {}

TQtEventLoop::~TQtEventLoop() {
  SetMessageLoopWakeHook(nullptr);
  SetForeignEventsHook(nullptr);
}

void TQtEventLoop::Start() {
  SetMainThread();
  fApp = std::make_unique<QApplication>(fArgc, fArgv);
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
