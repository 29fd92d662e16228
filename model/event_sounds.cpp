/*
 * Plays queued sounds on a worker thread and builds the reminder presets with their titles. The
 * first QueueEventSound creates the thread; names then pass through its deque to Run, which checks
 * each name and hands the file to PlayFile. One mutex guards the thread pointer, another the queue
 * and its flags. StopImportantSound ends the thread, and a later QueueEventSound would start a new
 * one. Two static objects at the end of the unnamed namespace connect this code to the model's
 * services and to the start-up steps.
 */
#include "model/event_sounds.h"

#include "foundation/hook_tables.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "foundation/neighbour_services.h"
#include "foundation/shell_exec.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_format.h"
#include "platform/process.h"
#include "platform/utf.h"

#include <sys/stat.h>

namespace {

// The result ends in a slash unless it is empty, so callers can append a file name: a hook's
// "/a/b" becomes "/a/b/".
std::u16string SoundsDir() {
  const auto &hook = EventSoundServices().SoundsDir;
  std::u16string dir = hook ? hook() : Utf8ToUtf16(GetProgramDir()) + u"sounds/";
  if (!dir.empty() && dir.back() != u'/') dir += u'/';
  return dir;
}

bool IsRegularFile(const std::u16string &Path) {
  struct stat st {};
  return ::stat(Utf16ToUtf8(Path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An event name is one plain file name; anything else plays nothing.
bool IsPlainEventName(const std::u16string &N) {
  // Refusing a leading dot rules out ".." as well as hidden names; with both slashes refused
  // below, the name cannot leave the sounds folder.
  if (N.empty() || N.size() > 200 || N[0] == u'.') return false;
  for (char16_t c : N)
    if (c < 0x20 || c == u'/' || c == u'\\') return false;
  return true;
}

void PlayFile(const std::u16string &File, bool Sync) {
  const auto &hook = EventSoundServices().Play;
  if (hook) hook(File, Sync);
  else PlaySoundDyn(File, SND_FILENAME | (Sync ? SND_SYNC : SND_ASYNC));
}

// The thread that plays the queued sounds, one at a time.
class TImportantSoundThread {
public:
  TImportantSoundThread() : fThread([this] { Run(); }) {}
  ~TImportantSoundThread() {
    {
      // The flag is set under the lock so that Run cannot test it, miss it and then sleep through
      // the notification.
      std::lock_guard<std::mutex> g(cs);
      fTerminated = true;
      FileNames.clear();
    }
    Event.notify_all();
    // The join waits for a sound that is still inside PlayFile, so destruction can take as long as
    // that call.
    if (fThread.joinable()) fThread.join();
  }

  // Without kSoundAlwaysQueue a name is taken only when nothing plays and nothing waits. The
  // notification follows the release of the lock, so the woken thread does not run straight into
  // it.
  void Queue(const std::u16string &Name, std::uint32_t Flags) {
    bool added = false;
    {
      std::lock_guard<std::mutex> g(cs);
      if ((Flags & kSoundAlwaysQueue) || (Playing == 0 && FileNames.empty())) {
        FileNames.emplace_back(Name, Flags);
        fSignalled = added = true;
      }
    }
    if (added) Event.notify_one();
  }

private:
  void Run() {
    for (;;) {
      std::pair<std::u16string, std::uint32_t> entry;
      bool have = false;
      std::size_t left = 0;
      {
        std::lock_guard<std::mutex> g(cs);
        if (fTerminated) return;
        if (!FileNames.empty()) {
          entry = std::move(FileNames.front());
          FileNames.pop_front();
          have = true;
          // Raised while the lock is held, so no sound slips in between the
          // take and the start of this one.
          ++Playing;
        }
        // Counted after the take: with two names queued the first pass sees 1 and loops without
        // waiting, the second sees 0 and goes to wait.
        left = FileNames.size();
      }
      if (have) {
        const std::u16string file = SoundsDir() + entry.first + u".wav";
        // The name is checked before the file system is asked; an entry that fails either test is
        // dropped silently and Playing still goes down.
        if (IsPlainEventName(entry.first) && IsRegularFile(file)) PlayFile(file, (entry.second & kSoundSync) != 0);
        std::lock_guard<std::mutex> g(cs);
        --Playing;
      }
      if (left == 0) {
        std::unique_lock<std::mutex> l(cs);
        // fSignalled remembers a Queue call made while a sound was playing, so the wait then
        // returns at once instead of missing that entry.
        Event.wait(l, [this] { return fSignalled || fTerminated; });
        fSignalled = false;  // the event resets itself
      }
    }
  }

  std::mutex cs;
  std::condition_variable Event;
  bool fSignalled = false;
  bool fTerminated = false;
  std::deque<std::pair<std::u16string, std::uint32_t>> FileNames;
  std::int32_t Playing = 0;
  // Declared last because members are built in order of declaration: Run uses the mutex, the flags
  // and the queue as soon as the thread starts.
  std::thread fThread;
};

std::mutex &ThreadLock() {
  static std::mutex m;
  return m;
}
std::unique_ptr<TImportantSoundThread> &SoundThread() {
  static std::unique_ptr<TImportantSoundThread> t;
  return t;
}

std::u16string UnitText(std::int32_t Unit) {
  switch (Unit) {
    case 1: return u"hours";
    case 2: return u"days";
    case 3: return u"weeks";
    case 4: return u"months";
    case 5: return u"years";
    default: return u"minutes";
  }
}

// The constructor runs during static initialisation and fills the hook, so code that knows only
// ModelServices can queue sounds. The hook's middle argument is ignored.
struct TInstallSoundHook {
  TInstallSoundHook() {
    ModelServices().QueueEventSound = [](const std::u16string &Event, int, int Flags) {
      QueueEventSound(nullptr, Event, static_cast<std::uint32_t>(Flags));
    };
  }
} gInstallSoundHook;

TStartupRegistration gLoadMsgReminders{LoadMsgReminders, slmAppCreated, 390, u"LoadMsgReminders"};

}  // namespace

PL_HOOK_TABLE(TEventSoundServices, EventSoundServices)

void QueueEventSound(TUser *, const std::u16string &EventName, std::uint32_t Flags) {
  std::lock_guard<std::mutex> g(ThreadLock());
  auto &t = SoundThread();
  if (!t) t = std::make_unique<TImportantSoundThread>();
  t->Queue(EventName, Flags);
}

void PlayEventSound(TUser *U, const std::u16string &EventName) { QueueEventSound(U, EventName, 0); }

void StopImportantSound() {
  std::unique_ptr<TImportantSoundThread> t;
  {
    std::lock_guard<std::mutex> g(ThreadLock());
    // The pointer is moved out under the lock but destroyed after it, so callers of
    // QueueEventSound are not held up by the join.
    t = std::move(SoundThread());
  }
  t.reset();
}

// A stored title wins over everything, the repeat text included. Otherwise a delay of 1 day, week
// or month has its own wording, and other delays are spelled out: count 2 with unit 3 gives "In 2
// weeks".
std::u16string TMessageReminder::TitleW() {
  std::u16string title = GetWStr(1);
  if (!title.empty()) return title;
  const std::int32_t count = GetInt(5), unit = GetInt(6);
  if (count == 1 && unit == 2) title = u"Tomorrow";
  else if (count == 1 && unit == 3) title = u"Next week";
  else if (count == 1 && unit == 4) title = u"Next month";
  else title = FormatW(u"In %d %s", {count, UnitText(unit)});
  if (GetBool(2)) title += FormatW(u", reminding every %d %s", {GetInt(3), UnitText(GetInt(4))});
  return title;
}

std::vector<std::unique_ptr<TMessageReminder>> &MsgReminderPresets() {
  static std::vector<std::unique_ptr<TMessageReminder>> presets;
  return presets;
}

// The repeat unit comes before the repeat count here, the reverse of the delay pair; swapped
// arguments would still compile.
void AddMsgReminderPreset(bool Recurring, std::int32_t DelayCount, std::int32_t DelayUnit, std::int32_t RepeatUnit,
                          std::int32_t RepeatCount) {
  auto R = std::make_unique<TMessageReminder>();
  R->SetBool(2, Recurring);
  R->SetInt(3, RepeatCount);
  R->SetInt(4, RepeatUnit);
  R->SetInt(5, DelayCount);
  R->SetInt(6, DelayUnit);
  MsgReminderPresets().push_back(std::move(R));
}

void LoadMsgReminders() {
  if (!MsgReminderPresets().empty()) return;
  AddMsgReminderPreset(false, 1, 2, 0, 0);
  AddMsgReminderPreset(false, 1, 3, 0, 0);
  AddMsgReminderPreset(false, 1, 4, 0, 0);
  // Delay 1 of unit 3, repeat unit 2, repeat count 1: "Next week, reminding every 1 days".
  AddMsgReminderPreset(true, 1, 3, 2, 1);
  AddMsgReminderPreset(true, 1, 4, 3, 1);
}
