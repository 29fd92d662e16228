#include "foundation/startup_mgr.h"

#include <algorithm>
#include <atomic>

#include "foundation/exceptions.h"
#include "foundation/report_except.h"
#include "foundation/system_info.h"

TStartupEvent::TStartupEvent(TStartupProc AEvent, TStartupLoadMode AMode, std::int32_t APriority,
                             std::u16string ADebugMsg)
    : fEvent(AEvent), fMode(AMode), fPriority(APriority), fDebugMsg(std::move(ADebugMsg)) {}

TStartupEvent::TStartupEvent(TStartupLoadMode AMode, std::int32_t APriority, std::u16string ADebugMsg)
    : fMode(AMode), fPriority(APriority), fDebugMsg(std::move(ADebugMsg)) {}

void TStartupEvent::Execute() {
  if (fEvent) fEvent();
}

TStartupMethodEvent::TStartupMethodEvent(std::function<void()> AMethod, TStartupLoadMode AMode,
                                         std::int32_t APriority, std::u16string ADebugMsg)
    : TStartupEvent(AMode, APriority, std::move(ADebugMsg)), fMethod(std::move(AMethod)) {}

void TStartupMethodEvent::Execute() {
  if (fMethod) fMethod();
}

TStartupManager::~TStartupManager() {
  WaitBkThread();
  // Steps that never ran are freed without running, from the last to the first.
  while (!fItems.empty()) fItems.pop_back();
}

void TStartupManager::Register(TStartupEvent *AEvent) {
  if (!AEvent) return;
  fItems.emplace_back(AEvent);
  fSorted = false;
}

void TStartupManager::Register(TStartupProc AEvent, TStartupLoadMode AMode, std::int32_t APriority,
                               std::u16string ADebugMsg) {
  Register(new TStartupEvent(AEvent, AMode, APriority, std::move(ADebugMsg)));
}

void TStartupManager::Register(std::function<void()> AMethod, TStartupLoadMode AMode, std::int32_t APriority,
                               std::u16string ADebugMsg) {
  Register(new TStartupMethodEvent(std::move(AMethod), AMode, APriority, std::move(ADebugMsg)));
}

void TStartupManager::WaitBkThread() {
  if (fBkThread && fBkThread->joinable()) fBkThread->join();
  fBkThread.reset();
}

void TStartupManager::Execute(TStartupLoadMode AMode) {
  if (AMode <= fMode) throw Exception("Attempting to execute events from a past stage");
  fMode = AMode;
  if (!fSorted) {
    std::sort(fItems.begin(), fItems.end(),
              [](const auto &a, const auto &b) { return a->fPriority < b->fPriority; });
    fSorted = true;
  }

  if (AMode == slmBkLoad) {
    auto list = std::make_shared<std::vector<std::unique_ptr<TStartupEvent>>>();
    for (auto it = fItems.begin(); it != fItems.end();) {
      if ((*it)->fMode == slmBkLoad) {
        list->push_back(std::move(*it));
        it = fItems.erase(it);
      } else {
        ++it;
      }
    }
    if (list->empty()) return;
    fBkThread = std::make_unique<std::thread>([list]() {
      // A failing step ends the background stage; the main thread is not told,
      // but the failure is kept in the exception log.
      try {
        for (auto &event : *list) event->Execute();
      } catch (const std::exception &e) {
        WriteExLog(u"StartupMgr", u"TStartupBkThread", &e);
      }
    });
    return;
  }

  // The closing stages must run every step: a step that fails is logged and
  // the next one still runs, so that a failure never loses the work (stored
  // settings, freed resources) of the steps after it.
  const bool closing = AMode == slmBeforeAppDestroy || AMode == slmShutdown;
  std::size_t index = 0;
  while (index < fItems.size()) {
    if (fItems[index]->fMode != AMode) {
      ++index;
      continue;
    }
    std::u16string name = fItems[index]->fDebugMsg;
    if (closing) {
      try {
        fItems[index]->Execute();
      } catch (const std::exception &e) {
        WriteExLog(u"StartupMgr", name, &e);
      }
    } else {
      fItems[index]->Execute();  // an exception leaves this step in the list
    }
    fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(index));
    if (!name.empty()) StartupTimingLog(name);
  }
}

namespace {
std::atomic<TStartupManager *> gManager{nullptr};
std::atomic<bool> gFinished{false};

// The end of the utilities: the version texts are dropped (the version and
// path-macro locks stay to the end of the process, so that a late caller
// never meets a freed lock). The containers register their own closing
// step ("FinalizeHUtils") with the container operations.
void FinalizeUtils() { FinalizeVersionInfo(); }

TStartupRegistration gFinalizeUtils(FinalizeUtils, slmShutdown, 20050, u"FinalizeUtils");
}  // namespace

std::vector<TStartupStepInfo> TStartupManager::PendingSteps() const {
  std::vector<TStartupStepInfo> steps;
  steps.reserve(fItems.size());
  for (const auto &item : fItems) steps.push_back({item->fMode, item->fPriority, item->fDebugMsg});
  return steps;
}

TStartupManager *StartupManager() {
  if (gFinished) return nullptr;
  TStartupManager *manager = gManager.load();
  if (!manager) {
    // Registration happens on the main thread while units initialise, so no
    // second thread races this creation.
    manager = new TStartupManager();
    gManager = manager;
  }
  return manager;
}

void RunShutdownStage() {
  if (gFinished) return;
  TStartupManager *manager = StartupManager();
  if (!manager) return;
  if (manager->CurrentMode() < slmShutdown) manager->Execute(slmShutdown);
  gFinished = true;
  TStartupManager *owned = gManager.exchange(nullptr);
  delete owned;
}

TStartupRegistration::TStartupRegistration(TStartupProc AEvent, TStartupLoadMode AMode, std::int32_t APriority,
                                           const char16_t *ADebugMsg) {
  if (TStartupManager *manager = StartupManager()) manager->Register(AEvent, AMode, APriority, ADebugMsg);
}
