#include "organizer/maintenance_action.h"

#include <deque>
#include <mutex>

#include "foundation/main_requests.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "model/model_services.h"
#include "net/tasks/task_executor.h"

namespace {

TMaintenanceSettings SettingsOf(TDataContainer &C) {
  TMaintenanceSettings s;
  s.Folders = C.GetWStr(mavFolders);
  s.Compress = C.GetBool(mavCompress);
  s.Purge = C.GetBool(mavPurge);
  s.Check = C.GetBool(mavCheck);
  s.DelDupes = C.GetBool(mavDelDupes);
  s.NoModal = C.GetBool(mavNoModal);
  return s;
}

// The runs waiting and the one running, first in first out. The main window
// holds the task object of the first; the others are kept as values.
struct TMntQueue {
  struct TEntry {
    std::uint64_t Serial;
    std::unique_ptr<TDataContainer> Values;
  };
  std::mutex Lock;
  std::deque<TEntry> Entries;
  std::uint64_t NextSerial = 1;
};
TMntQueue &Queue() {
  static auto *q = new TMntQueue();
  return *q;
}

// The task of the queue's first run; the caller holds the lock.
std::unique_ptr<TMntTask> TaskOfFirst(TMntQueue &Q) {
  auto t = std::make_unique<TMntTask>();
  t->Assign(Q.Entries.front().Values.get());
  t->Serial = Q.Entries.front().Serial;
  return t;
}

// Hands the task to the main window, which runs and frees it.
void PostTask(std::unique_ptr<TMntTask> T) {
  MainWindowServices().PostToMainWindow(WM_MAIN_REQUEST, kMainRequestRunSmallTask,
                                        reinterpret_cast<std::uintptr_t>(T.release()));
}

}  // namespace

std::u16string TTimeMntAction::GetNameW() const { return GetLngString(2379); }

TTPropertyArray TTimeMntAction::PropertyIndex() {
  // The folders are written twice, the second time under the name older
  // events read them by.
  return {PropertyRecord(u"Check", mavCheck, dvtBoolean),       PropertyRecord(u"Purge", mavPurge, dvtBoolean),
          PropertyRecord(u"Compress", mavCompress, dvtBoolean), PropertyRecord(u"DelDupes", mavDelDupes, dvtBoolean),
          PropertyRecord(u"Folders", mavFolders, 0),            PropertyRecord(u"FinishDelay", mavFolders, 0),
          PropertyRecord(u"NoModal", mavNoModal, dvtBoolean)};
}

TMaintenanceSettings TTimeMntAction::Settings() { return SettingsOf(*this); }

void TTimeMntAction::SetSettings(const TMaintenanceSettings &S) {
  SetWStr(mavFolders, S.Folders);
  SetBool(mavCompress, S.Compress);
  SetBool(mavPurge, S.Purge);
  SetBool(mavCheck, S.Check);
  SetBool(mavDelDupes, S.DelDupes);
  SetBool(mavNoModal, S.NoModal);
}

std::function<bool(TObject *, TMaintenanceSettings &)> &TTimeMntAction::EditHook() {
  static std::function<bool(TObject *, TMaintenanceSettings &)> h;
  return h;
}

bool TTimeMntAction::Edit(TObject *AOwner) {
  if (!EditHook()) return false;
  TMaintenanceSettings s = Settings();
  if (!EditHook()(AOwner, s)) return false;
  SetSettings(s);
  return true;
}

void TTimeMntAction::Execute(bool &) { TMntTask::ExecNewTask(*this); }

std::function<void(const TMaintenanceSettings &)> &TMntTask::RunHook() {
  static std::function<void(const TMaintenanceSettings &)> h;
  return h;
}

void TMntTask::ExecNewTask(TTimeAction &Action) {
  TMntQueue &q = Queue();
  std::unique_ptr<TMntTask> first;
  {
    std::lock_guard<std::mutex> g(q.Lock);
    for (auto &e : q.Entries)
      if (e.Values->CompareDC(&Action)) return;
    auto values = std::make_unique<TDataContainer>();
    values->Assign(&Action);
    q.Entries.push_back({q.NextSerial++, std::move(values)});
    if (q.Entries.size() == 1) first = TaskOfFirst(q);
  }
  if (first) PostTask(std::move(first));
}

void TMntTask::MainAction() {
  TSmallTask::MainAction();
  TMntQueue &q = Queue();
  {
    std::lock_guard<std::mutex> g(q.Lock);
    // A run the queue no longer holds was dropped while it waited.
    if (q.Entries.empty() || q.Entries.front().Serial != Serial) return;
  }
  fRan = true;
  try {
    if (RunHook()) RunHook()(SettingsOf(*this));
  } catch (const std::exception &E) {
    WriteExLog(u"MntTask", u"MainAction", &E);
  }
  std::unique_ptr<TMntTask> next;
  {
    std::lock_guard<std::mutex> g(q.Lock);
    if (!q.Entries.empty() && q.Entries.front().Serial == Serial) q.Entries.pop_front();
    if (!q.Entries.empty()) next = TaskOfFirst(q);
  }
  if (next) PostTask(std::move(next));
}

TMntTask::~TMntTask() {
  if (fRan || Serial == 0) return;
  // Freed undelivered: the runs behind it would wait for it for ever.
  TMntQueue &q = Queue();
  std::lock_guard<std::mutex> g(q.Lock);
  if (!q.Entries.empty() && q.Entries.front().Serial == Serial) q.Entries.clear();
}

void TMntTask::ClearQueue() {
  TMntQueue &q = Queue();
  std::lock_guard<std::mutex> g(q.Lock);
  q.Entries.clear();
}

std::size_t TMntTask::QueueCount() {
  TMntQueue &q = Queue();
  std::lock_guard<std::mutex> g(q.Lock);
  return q.Entries.size();
}
