#include "foundation/app_hooker.h"

#include <mutex>

namespace {
// The edition that has none of its own: the main window is not created.
class TPlainHooker : public TApplicationHooker {
public:
  void CreateMainForm() override {}
};

// Function-local so that an edition unit may register its class from its own
// static initialiser, whatever the order in which units initialise.
struct THookerState {
  std::mutex Lock;
  THookerFactory Factory;
  std::unique_ptr<TApplicationHooker> Hooker;
};
THookerState &State() {
  static THookerState state;
  return state;
}
}  // namespace

void TApplicationHooker::ApplicationTitle(std::u16string &Title) { Title = u"Pellam"; }

bool TApplicationHooker::MainWindowMsgHook(TWindowMessage &) { return false; }

void SetAppHookerClass(THookerFactory Factory) {
  std::lock_guard<std::mutex> guard(State().Lock);
  State().Factory = std::move(Factory);
}

TApplicationHooker *GetAppHooker() {
  std::lock_guard<std::mutex> guard(State().Lock);
  if (!State().Hooker) State().Hooker = State().Factory ? State().Factory() : std::make_unique<TPlainHooker>();
  return State().Hooker.get();
}

void FreeAppHooker() {
  std::unique_ptr<TApplicationHooker> old;
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    old = std::move(State().Hooker);
  }
}
