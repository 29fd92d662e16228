#include "foundation/gui_app.h"

#include "platform/message_loop.h"

void TGuiApplication::CreateHandle() {
  if (fHandle) return;
  fHandle = AllocateMessageTarget([this](TWindowMessage &m) -> LRESULT {
    if (fHook && fHook(m)) return 0;
    return DefaultHandler(m);
  });
}

LRESULT TGuiApplication::DefaultHandler(TWindowMessage &Message) {
  if (Message.Msg == WM_CLOSE) Terminate();
  return 0;
}

namespace {
class THeadlessApplication : public TGuiApplication {
public:
  void Initialize() override {
    SetMainThread();
    CreateHandle();
  }
  void SetTitle(const std::u16string &) override {}
  int Run() override { return RunMessageLoop(); }
  void Terminate() override { PostQuitMessage(0); }
};

std::unique_ptr<TGuiApplication> &Slot() {
  static std::unique_ptr<TGuiApplication> app = std::make_unique<THeadlessApplication>();
  return app;
}
}  // namespace

void SetGuiApplication(std::unique_ptr<TGuiApplication> App) {
  if (App) Slot() = std::move(App);
}

TGuiApplication &GuiApplication() { return *Slot(); }

void ReleaseGuiApplication() { Slot() = std::make_unique<THeadlessApplication>(); }
