#pragma once
// The start-up stage manager. Every unit registers named steps, each with a
// stage and a priority, while the process initialises; the main routine runs
// the stages one after another, and the shutdown stage runs when it ends.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/object.h"

enum TStartupLoadMode : int {
  slmNone = 0,
  slmStartImmediately = 1,
  slmAppCreated = 2,
  slmBkLoad = 3,
  slmMainFormCreated = 4,
  slmBeforeAppDestroy = 5,
  slmShutdown = 6,
};

using TStartupProc = void (*)();

// One registered step. A descendant may override Execute to carry its own work.
class TStartupEvent : public TObject {
public:
  TStartupEvent(TStartupProc AEvent, TStartupLoadMode AMode, std::int32_t APriority, std::u16string ADebugMsg);
  TStartupEvent(TStartupLoadMode AMode, std::int32_t APriority, std::u16string ADebugMsg);
  // Calls fEvent when it is set.
  virtual void Execute();

  TStartupProc fEvent = nullptr;
  TStartupLoadMode fMode = slmNone;
  std::int32_t fPriority = 0;
  std::u16string fDebugMsg;
};

// A step that runs a method (a procedure bound to an object).
class TStartupMethodEvent : public TStartupEvent {
public:
  TStartupMethodEvent(std::function<void()> AMethod, TStartupLoadMode AMode, std::int32_t APriority,
                      std::u16string ADebugMsg);
  void Execute() override;

private:
  std::function<void()> fMethod;
};

// What a registration names: stage, priority and step name.
struct TStartupStepInfo {
  TStartupLoadMode Mode = slmNone;
  std::int32_t Priority = 0;
  std::u16string Name;
};

class TStartupManager : public TObject {
public:
  TStartupManager() = default;
  ~TStartupManager() override;

  // Takes ownership of AEvent (nothing happens for nullptr).
  void Register(TStartupEvent *AEvent);
  void Register(TStartupProc AEvent, TStartupLoadMode AMode, std::int32_t APriority, std::u16string ADebugMsg);
  void Register(std::function<void()> AMethod, TStartupLoadMode AMode, std::int32_t APriority,
                std::u16string ADebugMsg);

  // Runs the steps of one stage in ascending priority. Raises "Attempting to
  // execute events from a past stage" when AMode is not later than the
  // current stage. The steps of slmBkLoad run on a background thread.
  void Execute(TStartupLoadMode AMode);

  TStartupLoadMode CurrentMode() const { return fMode; }
  bool HasBkThread() const { return fBkThread != nullptr; }
  // Steps registered and not yet run (tests and diagnostics).
  std::size_t PendingCount() const { return fItems.size(); }
  // The steps registered and not yet run, in the order of registration until
  // the first stage sorts them.
  std::vector<TStartupStepInfo> PendingSteps() const;
  // Waits for the background stage to end (no-op without one).
  void WaitBkThread();

private:
  std::vector<std::unique_ptr<TStartupEvent>> fItems;
  TStartupLoadMode fMode = slmNone;
  bool fSorted = false;
  std::unique_ptr<std::thread> fBkThread;
};

// The manager of the process, created on first use; none once the shutdown stage has run.
TStartupManager *StartupManager();
// Runs slmShutdown and frees the manager. Runs once; later calls do nothing.
void RunShutdownStage();

// Registers a step from a static initialiser: a unit's file declares
//   static TStartupRegistration reg(MyStep, slmAppCreated, 250, u"MyStep");
struct TStartupRegistration {
  TStartupRegistration(TStartupProc AEvent, TStartupLoadMode AMode, std::int32_t APriority,
                       const char16_t *ADebugMsg);
};
