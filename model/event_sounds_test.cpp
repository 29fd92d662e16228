/*
 * Checks the sound queue through its hooks, the default player through a script on the search
 * path, and the reminder titles and presets. The fixture gives each test a temporary sounds folder
 * and a player that blocks on a condition variable, which makes the state "a sound is playing"
 * last as long as a test needs. Played, SyncFlags and Released are shared with the sound thread
 * under M. Tests stop that thread before they read the recorded lists without the lock.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "foundation/startup_mgr.h"
#include "foundation/neighbour_services.h"
#include "model/event_sounds.h"
#include "platform/utf.h"

namespace {

class EventSoundsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it must be a writable buffer and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/pellam-sounds-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = tmpl;
    EventSoundServices().SoundsDir = [this] { return Utf8ToUtf16(Dir); };
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> g(M);
      // Must come before StopImportantSound: a player still held in Cv.wait would never return,
      // and the join would hang.
      Released = true;
    }
    Cv.notify_all();
    StopImportantSound();
    // The hooks capture this fixture, so they are reset before it goes away, and only after the
    // thread that calls them has ended.
    EventSoundServices() = TEventSoundServices();
    std::filesystem::remove_all(Dir);
  }
  // The content does not matter to the queue, which asks only for a regular file of that name.
  void Wave(const std::string &Name) { std::ofstream(Dir + "/" + Name + ".wav") << "RIFF"; }
  // A player that records each file and holds the first one until released.
  void HoldingPlayer() {
    EventSoundServices().Play = [this](const std::u16string &File, bool Sync) {
      std::unique_lock<std::mutex> l(M);
      // Cuts the folder and its slash off the path, leaving "A.wav".
      Played.push_back(Utf16ToUtf8(File).substr(Dir.size() + 1));
      SyncFlags.push_back(Sync);
      Cv.notify_all();
      // Released stays true once set, so later files pass straight through.
      Cv.wait(l, [this] { return Released; });
    };
  }
  bool WaitForPlayed(std::size_t N) {
    std::unique_lock<std::mutex> l(M);
    // The predicate is tested before waiting, so a file recorded earlier counts. After ten seconds
    // the result is false and the test fails instead of hanging.
    return Cv.wait_for(l, std::chrono::seconds(10), [&] { return Played.size() >= N; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> g(M);
      Released = true;
    }
    Cv.notify_all();
  }

  std::string Dir;
  std::mutex M;
  std::condition_variable Cv;
  bool Released = false;
  std::vector<std::string> Played;
  std::vector<bool> SyncFlags;
};

TEST_F(EventSoundsTest, ASoundIsDroppedWhileAnotherPlaysUnlessAlwaysQueued) {
  Wave("A");
  Wave("B");
  Wave("C");
  HoldingPlayer();
  QueueEventSound(nullptr, u"A", 0);
  QueueEventSound(nullptr, u"B", 0);  // A waits or plays: dropped
  ASSERT_TRUE(WaitForPlayed(1));
  QueueEventSound(nullptr, u"B", 0);  // A plays: dropped
  // Queued although A is still held in the player; its flag also shows that kSoundSync reaches the
  // player with the right entry.
  QueueEventSound(nullptr, u"C", kSoundAlwaysQueue | kSoundSync);
  Release();
  ASSERT_TRUE(WaitForPlayed(2));
  // Joining the thread makes the two unlocked reads below free of races and proves that no third
  // file was played.
  StopImportantSound();
  EXPECT_EQ(Played, (std::vector<std::string>{"A.wav", "C.wav"}));
  EXPECT_EQ(SyncFlags, (std::vector<bool>{false, true}));
}

TEST_F(EventSoundsTest, AMissingFilePlaysNothingAndTheNextOneStillPlays) {
  Wave("There");
  HoldingPlayer();
  // Released beforehand, since this test needs the recording but not the blocking.
  Release();
  // All three use kSoundAlwaysQueue; otherwise a later name could be dropped while an earlier one
  // is still waiting, and the result would depend on timing.
  QueueEventSound(nullptr, u"Missing", kSoundAlwaysQueue);
  QueueEventSound(nullptr, u"../There", kSoundAlwaysQueue);  // no paths in event names
  QueueEventSound(nullptr, u"There", kSoundAlwaysQueue);
  ASSERT_TRUE(WaitForPlayed(1));
  StopImportantSound();
  EXPECT_EQ(Played, (std::vector<std::string>{"There.wav"}));
}

// The Play hook stays unset here, so the call goes the whole way through PlaySoundDyn to a child
// process.
TEST_F(EventSoundsTest, TheSystemPlayerIsRunWithTheWaveFile) {
  // A recording script stands in for the player on the search path.
  const std::string bin = Dir + "/bin", log = Dir + "/played.txt";
  std::filesystem::create_directories(bin);
  {
    std::ofstream s(bin + "/aplay");
    s << "#!/bin/sh\necho \"$@\" >> '" << log << "'\n";
  }
  chmod((bin + "/aplay").c_str(), 0755);
  const char *old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  // The script's folder goes first so that it is found before a real player, while the rest of the
  // path stays usable.
  setenv("PATH", (bin + ":" + saved).c_str(), 1);
  Wave("PellamStartup");
  // Filled hook of the foundation's start-up: flags 1 play synchronously.
  ModelServices().QueueEventSound(u"PellamStartup", 0, 1);
  std::string line;
  // The script writes from another process, so the log is polled: 200 tries of 25 ms, about five
  // seconds at most.
  for (int i = 0; i < 200 && line.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream in(log);
    std::getline(in, line);
  }
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(line, "-q " + Dir + "/PellamStartup.wav");
}

TEST_F(EventSoundsTest, ReminderTitlesAndDefaultPresets) {
  // Covers the plural wording used even for 1, unit 9 falling back to minutes, and a stored title
  // that hides the recurrence.
  const struct {
    std::u16string Stored;
    bool Recurring;
    std::int32_t Delay, DelayUnit, Repeat, RepeatUnit;
    std::u16string Title;
  } cases[] = {
      {u"", false, 2, 3, 0, 0, u"In 2 weeks"},
      {u"", false, 1, 1, 0, 0, u"In 1 hours"},
      {u"", false, 5, 9, 0, 0, u"In 5 minutes"},
      {u"", false, 3, 5, 0, 0, u"In 3 years"},
      {u"", false, 1, 2, 0, 0, u"Tomorrow"},
      {u"", true, 1, 4, 2, 3, u"Next month, reminding every 2 weeks"},
      {u"Mine", true, 1, 2, 1, 1, u"Mine"},
  };
  for (const auto &c : cases) {
    TMessageReminder R;
    R.SetWStr(1, c.Stored);
    R.SetBool(2, c.Recurring);
    R.SetInt(3, c.Repeat);
    R.SetInt(4, c.RepeatUnit);
    R.SetInt(5, c.Delay);
    R.SetInt(6, c.DelayUnit);
    EXPECT_EQ(R.TitleW(), c.Title);
  }

  // The preset list is shared by the whole process, so it is emptied before and after use.
  MsgReminderPresets().clear();
  LoadMsgReminders();
  std::vector<std::u16string> titles;
  for (auto &P : MsgReminderPresets()) titles.push_back(P->TitleW());
  EXPECT_EQ(titles, (std::vector<std::u16string>{u"Tomorrow", u"Next week", u"Next month",
                                                  u"Next week, reminding every 1 days",
                                                  u"Next month, reminding every 1 weeks"}));
  LoadMsgReminders();
  EXPECT_EQ(MsgReminderPresets().size(), 5u);
  MsgReminderPresets().clear();
  // One preset of any kind is enough to keep the defaults out, so the count stays at 1.
  AddMsgReminderPreset(false, 3, 2, 0, 0);
  LoadMsgReminders();
  EXPECT_EQ(MsgReminderPresets().size(), 1u);
  MsgReminderPresets().clear();
}

}  // namespace
