/*
 * Gives the organizer's window tests a world of their own: a temporary folder, a movable clock,
 * recorded boxes and messages, and a global event list. SetUp redirects the process-wide hooks and
 * TearDown undoes this, ending with the folder hooks. Tests store events, attach counting actions,
 * start the watcher when they need it and read the messages it caused.
 */
#pragma once
// The organizer windows' tests: an events file in a temporary folder with a
// clock the test moves, a main window that records the scheduler's messages,
// recorded message boxes, and the action that records its runs.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/log_window_services.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "organizer/events_file.h"
#include "organizer/file_times.h"
#include "organizer/task_watcher.h"
#include "organizer/time_action_test_support.h"
#include "organizer/time_actions.h"
#include "organizer/time_template.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "tests/support/recording_boxes.h"
#include "tests/support/temp_dir.h"

namespace organizer_test {

// The UTC clock: 2024-01-15 00:00 (a Monday) unless moved.
constexpr TFileTime kMondayUtc = 133497504000000000;
// Counts units of 100 nanoseconds, so an hour is 36000000000. It is atomic so that another thread
// can read the clock while a test moves it, and being a static of an inline function it is one
// variable for the whole program.
inline std::atomic<TFileTime> &Utc() {
  static std::atomic<TFileTime> T{kMondayUtc};
  return T;
}
inline TFileTime Clock() { return Utc(); }

using action_test::Runs;
using action_test::TCountingAction;

class OrganizerWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fTemp.Path();
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    const std::u16string work = Utf8ToUtf16(fDir) + u"/";
    WorkplaceSectionHooks().WorkingDirectory = [work] { return work; };
    fWasEncrypted = IsStoreEncrypted();
    SetStoreEncrypted(false);
    Utc() = kMondayUtc;
    SetUtcClock(Clock);
    action_test::ResetRuns();
    // The registry is emptied first, so it holds just the two classes named below.
    TimeActFinalizer();
    RegisterTimeActions({TimeActionClass<TZeroAction>(), TimeActionClass<TCountingAction>()});
    fBoxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(fBoxes);
    SetMainThread();
    fWindow = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      // Both vectors grow together, so the same index in each belongs to one message.
      fPosted.push_back(M.Msg);
      fPostedL.push_back(M.LParam);
      return 0;
    });
    fSavedMain = LogWindowServices().MainWindow;
    LogWindowServices().MainWindow = [this] { return fWindow; };
    fList = CreateDCStorage<TEventList>(Utf8ToUtf16(fDir + "/Events.EFG"));
    // The global list is a plain pointer; fList owns the object.
    SetGlobalEventList(fList.get());
  }
  void TearDown() override {
    // Windows waiting for deletion go while the event list still exists. The watcher, which refers
    // to the list, is destroyed next, and running actions are waited for before the list itself is
    // freed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fWatcher.reset();
    WaitForEventActions();
    SetGlobalEventList(nullptr);
    fList.reset();
    LogWindowServices().MainWindow = fSavedMain;
    DeallocateMessageTarget(fWindow);
    SetMessageBoxPresenter(nullptr);
    TimeActFinalizer();
    RegisterTimeActions({TimeActionClass<TZeroAction>()});
    SetUtcClock(nullptr);
    SetStoreEncrypted(fWasEncrypted);
    SetExLogFolderForTest(u"");
    WorkplaceSectionHooks().WorkingDirectory = nullptr;
  }
  TTaskWatcher &Watcher() {
    // Created at the first call, so a test can store events and set the clock beforehand.
    if (!fWatcher) fWatcher = std::make_unique<TTaskWatcher>(*fList, [this] { return fWindow; });
    return *fWatcher;
  }
  // Stores an event that starts at Start and lasts an hour.
  TTimeTemplate *Store(std::int64_t Start, const std::u16string &Text,
                       const std::function<void(TTimeTemplate &)> &More = nullptr) {
    TTimeTemplate t;
    t.SetDescription(Text);
    t.SetStart(Start);
    t.SetDuration(1);
    t.SetDurationType(tttbHours);
    // Runs last, so it can override the start, the text or the duration.
    if (More) More(t);
    return fList->UpdateEvent(&t);
  }
  // Start actions numbered from 0 with their confirmation and stop flags, then end actions from 10.
  static void Actions(TTimeTemplate &T, const std::vector<std::pair<bool, bool>> &Start,
                      const std::vector<bool> &EndStops = {}) {
    // Two start actions and one end action get the numbers 0, 1 and 10. An eleventh start action
    // would share number 10 with the first end action.
    int n = 0;
    for (auto [confirm, stop] : Start) {
      auto a = CreateTimeAction(TCountingAction::kID);
      a->SetInt(1, n++);
      a->SetBool(2, stop);
      a->SetBool(taConfirmNotify, confirm);
      T.AddAction(std::move(a), false);
    }
    n = 10;
    for (bool stop : EndStops) {
      auto a = CreateTimeAction(TCountingAction::kID);
      a->SetInt(1, n++);
      a->SetBool(2, stop);
      T.AddAction(std::move(a), true);
    }
    T.SaveActions();
  }
  std::vector<std::uint32_t> Posted() {
    // Queued messages reach the recorder only when the loop runs. The result holds everything
    // since SetUp, not just the latest messages.
    ProcessMessages();
    return fPosted;
  }

  TTempDir fTemp{"organizer-ui"};
  std::string fDir;
  bool fWasEncrypted = true;
  std::shared_ptr<TRecordingBoxes> fBoxes;
  HWND fWindow = 0;
  std::function<HWND()> fSavedMain;
  std::vector<std::uint32_t> fPosted;
  std::vector<LPARAM> fPostedL;
  std::unique_ptr<TEventList> fList;
  std::unique_ptr<TTaskWatcher> fWatcher;
};

}  // namespace organizer_test
