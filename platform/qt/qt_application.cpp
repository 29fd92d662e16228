#include "platform/qt/qt_application.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <atomic>

#include "platform/message_loop.h"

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
