#include "foundation/app_hooker.h"

#include <mutex>

namespace {
// The edition that has none of its own: the main window is not created.
class TPlainHooker : public TApplicationHooker {
public:
  void CreateMainForm() override {}
};

std::mutex gLock;
THookerFactory gFactory;
std::unique_ptr<TApplicationHooker> gHooker;
}  // namespace

void TApplicationHooker::ApplicationTitle(std::u16string &Title) { Title = u"Pellam"; }

bool TApplicationHooker::MainWindowMsgHook(TWindowMessage &) { return false; }

void SetAppHookerClass(THookerFactory Factory) {
  std::lock_guard<std::mutex> guard(gLock);
  gFactory = std::move(Factory);
}

TApplicationHooker *GetAppHooker() {
  std::lock_guard<std::mutex> guard(gLock);
  if (!gHooker) gHooker = gFactory ? gFactory() : std::make_unique<TPlainHooker>();
  return gHooker.get();
}

void FreeAppHooker() {
  std::unique_ptr<TApplicationHooker> old;
  {
    std::lock_guard<std::mutex> guard(gLock);
    old = std::move(gHooker);
  }
}
