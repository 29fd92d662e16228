#include "plugins/plx_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "filters/rules/filter_plugin_events.h"
#include "foundation/neighbour_services.h"
#include "plugins/pellam_plugin.h"
#include "plugins/plx_objects.h"
#include "plugins/plx_test_plugin.h"

namespace {

class PLXEvents : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Plugin.Loaded());
    Plugin.ClearLog();
    Plugin.SetUnregister(PLXUnregisterNotification);
  }
  void TearDown() override {
    PLXFreeNotificationLists();
    for (auto *n : Made) n->lpVtbl->Release(n);
  }
  // A notificator the test keeps one reference to until it ends.
  IPLXEventNotificator *Make(int Id, std::int32_t Answer = 0, bool UnregisterSelf = false) {
    Made.push_back(Plugin.MakeNotificator(Id, Answer, UnregisterSelf));
    return Made.back();
  }
  void Register(std::int32_t Code, IPLXEventNotificator *N) {
    ASSERT_EQ(PLXRegisterNotification(Code, nullptr, N), PLX_S_OK);
  }

  TObjectsPlugin Plugin;
  std::vector<IPLXEventNotificator *> Made;
};

TEST_F(PLXEvents, OnlyTheCodesOneToNineRegister) {
  IPLXEventNotificator *n = Make(1);
  for (std::int32_t code : {0, 10, 11, -1}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(PLXRegisterNotification(code, nullptr, n), PLX_E_INVALIDARG);
    EXPECT_EQ(PLXUnregisterNotification(code, nullptr, n), PLX_E_INVALIDARG);
  }
  // Never registered: for a code without a list and for one with a list.
  EXPECT_EQ(PLXUnregisterNotification(5, nullptr, n), PLX_E_INVALIDARG);
  Register(5, Make(2));
  EXPECT_EQ(PLXUnregisterNotification(5, nullptr, n), PLX_E_INVALIDARG);
  for (std::int32_t code = 1; code <= 9; ++code) Register(code, n);
  EXPECT_EQ(Plugin.Refs(n), 10);
  PLXFreeNotificationLists();
  EXPECT_EQ(Plugin.Refs(n), 1);
}

TEST_F(PLXEvents, TheWalkGoesFromTheLastRegistrationToTheFirst) {
  IPLXEventNotificator *a = Make(1), *b = Make(2), *c = Make(3);
  Register(5, a);
  Register(5, b);
  Register(5, c);
  // Registered twice, called twice.
  Register(5, a);
  PLXNotify(5, nullptr, nullptr);
  EXPECT_EQ(Plugin.CallLog(), (std::vector<int>{1, 3, 2, 1}));
  // The first registration goes.
  ASSERT_EQ(PLXUnregisterNotification(5, nullptr, a), PLX_S_OK);
  Plugin.ClearLog();
  PLXNotify(5, nullptr, nullptr);
  EXPECT_EQ(Plugin.CallLog(), (std::vector<int>{1, 3, 2}));
}

TEST_F(PLXEvents, ANotificatorThatUnregistersItselfLetsTheWalkGoOnWithTheOneBefore) {
  struct Case {
    int selfUnregistering;  // which of 1, 2, 3 leaves during its call
    std::vector<int> first, second;
  } cases[] = {
      {2, {3, 2, 1}, {3, 1}},
      {3, {3, 2, 1}, {2, 1}},
      {1, {3, 2, 1}, {3, 2}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.selfUnregistering);
    PLXFreeNotificationLists();
    for (int id = 1; id <= 3; ++id) Register(6, Make(id, 0, id == c.selfUnregistering));
    Plugin.ClearLog();
    PLXNotify(6, nullptr, nullptr);
    EXPECT_EQ(Plugin.CallLog(), c.first);
    Plugin.ClearLog();
    PLXNotify(6, nullptr, nullptr);
    EXPECT_EQ(Plugin.CallLog(), c.second);
  }
}

TEST_F(PLXEvents, NotifyFltAnswersFalseWhenAnyNotificatorAnswersOneAndCallsAll) {
  struct Case {
    std::vector<std::int32_t> answers;
    bool result;
  } cases[] = {
      {{}, true},
      {{0, 2, -1}, true},
      {{0, 1, 0}, false},
      {{1, 1}, false},
  };
  for (const auto &c : cases) {
    PLXFreeNotificationLists();
    int id = 0;
    for (std::int32_t answer : c.answers) Register(8, Make(++id, answer));
    Plugin.ClearLog();
    EXPECT_EQ(PLXNotifyFlt(8, nullptr, nullptr), c.result);
    EXPECT_EQ(Plugin.CallCount(), static_cast<int>(c.answers.size()));
  }
}

TEST_F(PLXEvents, MainWindowEventsArriveOnceAndALaterRegistrationIsNeverCalled) {
  Register(1, Make(1));
  Register(5, Make(5));
  PluginServices().NotifyEvent(pweMainFormAfterCreate);
  EXPECT_EQ(Plugin.CallLog(), (std::vector<int>{1}));
  // The main window exists: registered now, never called.
  Register(1, Make(2));
  PluginServices().NotifyEvent(pweMainFormAfterCreate);
  PLXNotifyMainFormAfterCreate();
  EXPECT_EQ(Plugin.CallLog(), (std::vector<int>{1}));
  // The current-object events come every time.
  PluginServices().NotifyEvent(pweCurAccountChanged);
  PluginServices().NotifyEvent(pweCurAccountChanged);
  EXPECT_EQ(Plugin.CallLog(), (std::vector<int>{1, 5, 5}));
}

// What a filter run hands the filter events: its values, with the record's
// plug-in object under ID 2.
void RunValues(TDataContainer &v, bool Taken, bool Deleted) {
  v.SetPtr(PLX_FILTER_MESSAGE, nullptr);
  for (std::int32_t id = 3; id <= 13; ++id) v.SetBool(id, false);
  v.SetBool(PLX_FILTER_TAKEN, Taken);
  v.SetBool(PLX_FILTER_DELETED, Deleted);
}

TEST_F(PLXEvents, TheFilterRunsListsPassTheirEventsToTheRegisteredNotificators) {
  TFilterPluginEvents &f = FilterPluginEvents();
  ASSERT_EQ(f.Before.size(), 1u);
  ASSERT_EQ(f.After.size(), 1u);
  ASSERT_TRUE(f.Listening);
  EXPECT_FALSE(f.Listening(kFilterEventBefore));
  TDataContainer before;
  RunValues(before, false, false);
  EXPECT_TRUE(f.Before[0](kFilterEventBefore, before));
  EXPECT_EQ(Plugin.CallCount(), 0);

  Register(kFilterEventBefore, Make(1, 1));
  Register(kFilterEventAfter, Make(2));
  EXPECT_TRUE(f.Listening(kFilterEventBefore));
  EXPECT_FALSE(f.Before[0](kFilterEventBefore, before));
  TDataContainer after;
  RunValues(after, true, true);
  f.After[0](kFilterEventAfter, after);
  EXPECT_EQ(Plugin.CallLog(), (std::vector<int>{1, 2}));
  EXPECT_EQ(Plugin.AfterFilter(PLX_FILTER_TAKEN), -1);
  EXPECT_EQ(Plugin.AfterFilter(PLX_FILTER_DELETED), -1);
  // A record without a plug-in object: ID 2 holds no interface.
  EXPECT_EQ(Plugin.AfterFilter(PLX_FILTER_MESSAGE), 1);
}

// A plug-in removed from the list (in the preferences) takes its
// registrations along, and is unloaded once they are gone.
TEST_F(PLXEvents, APlugInLeavingTheListLosesItsRegistrationsAndIsUnloaded) {
  auto loaded = std::make_shared<TPellamPlugin>(u"" PELLAM_TEST_PLUGIN_DIR "/plx_objects.so");
  std::weak_ptr<TPellamPlugin> weak = loaded;
  SetPluginList({loaded});
  loaded.reset();
  IPLXEventNotificator *its = Make(1);
  Register(5, its);
  Register(7, its);
  EXPECT_FALSE(weak.expired());
  SetPluginList({});
  // The registrations held it: it stayed until they went.
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(PLXEventHasNotificators(5));
  EXPECT_FALSE(PLXEventHasNotificators(7));
  EXPECT_EQ(Plugin.Refs(its), 1);
  // Code of no listed plug-in stays registered however the list changes.
  Register(5, its);
  SetPluginList({});
  PLXNotify(5, nullptr, nullptr);
  EXPECT_EQ(Plugin.CallLog(), (std::vector<int>{1}));
}

// Filter runs on many threads while the main thread registers and
// unregisters: each walk sees a whole list (the sanitizer build checks the rest).
TEST_F(PLXEvents, FilteringThreadsWalkTheListsWhileTheMainThreadRegisters) {
  IPLXEventNotificator *keeps = Make(1), *comes = Make(2, 1);
  Register(kFilterEventBefore, keeps);
  std::atomic<bool> stop{false};
  std::atomic<int> walks{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      TDataContainer values;
      RunValues(values, false, false);
      while (!stop.load()) {
        FilterPluginEvents().Before[0](kFilterEventBefore, values);
        ++walks;
      }
    });
  for (int i = 0; i < 2000; ++i) {
    PLXRegisterNotification(kFilterEventBefore, nullptr, comes);
    PLXUnregisterNotification(kFilterEventBefore, nullptr, comes);
  }
  while (walks.load() < 100) std::this_thread::yield();
  stop = true;
  for (auto &t : threads) t.join();
  EXPECT_EQ(Plugin.Refs(comes), 1);
  EXPECT_EQ(Plugin.Refs(keeps), 2);
}

}  // namespace
