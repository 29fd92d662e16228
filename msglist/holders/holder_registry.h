#pragma once
// The process-wide registry of message-list holders (MLHolders): finds or
// makes the holder of a source, runs holder tasks on threads of their own,
// brings changes from any thread to every holder on the main thread (merging
// runs of additions to one folder), and frees holders that have had no viewer
// for 30 seconds. Its hidden window is a message target of
// platform/message_loop.h; messages 1248 to 1252 and timers 30 to 32 reach it
// there. The registry is also the message actions' IMsgListHolders.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filters/msgactions/msglist_holders.h"
#include "foundation/locks.h"
#include "msglist/holders/msglist_holder.h"

class TUser;
#include "platform/message_loop.h"

// The registry's window messages and timers.
constexpr std::uint32_t WM_MLH_TASK_THREAD_DONE = 1248;  // LParam: the TMLHTaskThread
constexpr std::uint32_t WM_MLH_TASK_FINISHED = 1249;     // object: the task
constexpr std::uint32_t WM_MLH_BROADCAST = 1250;         // object: the changer
constexpr std::uint32_t WM_MLH_INVALIDATE_MSG = 1251;    // WParam: folder, LParam: base index
constexpr std::uint32_t WM_MLH_INVALIDATE_HOLDER = 1252; // LParam: the holder
constexpr WPARAM kMLHSweepTimer = 30;
constexpr WPARAM kMLHInvalidateTimer = 31;
constexpr WPARAM kMLHPendingAddTimer = 32;
constexpr std::uint32_t kMLHSweepIntervalMs = 10000;
// How long the account's folders being made anew wait for running tasks.
constexpr std::uint32_t kMLHFinishTasksWaitMs = 30000;
constexpr std::uint32_t kMLHKeepEmptyMs = 30000;
constexpr std::uint32_t kMLHInvalidateDelayMs = 200;
constexpr std::uint32_t kMLHPendingAddDelayMs = 200;

// A registered holder class: its identifier and how to make one.
struct CMsgListHolder {
  std::int32_t ClassID = -1;
  TMsgListHolder *(*New)() = nullptr;
  explicit operator bool() const { return New != nullptr; }
};
template <class T>
CMsgListHolder HolderClassOf() {
  return {T::kClassID, []() -> TMsgListHolder * { return new T(); }};
}

// One record of the class table: a class and its view-deleted companion.
struct TMLHolderRegistryRec {
  CMsgListHolder Class, Companion;
};

// Appends a class unless it is registered already; a companion of another
// ClassID raises Exception and registers nothing.
void RegisterMsgListHolder(CMsgListHolder AClass, CMsgListHolder ACompanion = {});
// The table in registration order (a copy).
std::vector<TMLHolderRegistryRec> RegisteredMsgListHolders();

// The process-wide holders lock: guards the registry's holder and thread
// lists and the delivery of changes. Re-entrant.
TPellamCriticalSection &HoldersLock();

class TMLHTaskThread;
struct TScanFolderReport;

// The message list's preview cache as the registry reaches it; its owner
// fills these at start-up. AddText stores a text under its preview key;
// DropFolder forgets a folder's previews once its base indexes are reused.
struct TPreviewCacheHooks {
  std::function<void(const std::u16string &, std::int64_t)> AddText;
  std::function<void(TMailFolder *)> DropFolder;
};
TPreviewCacheHooks &PreviewCacheHooks();

// What a "scan.email" folder action found, on its way to the holder that asked.
class TScanFolderReportTask : public TMsgListHolderTask {
public:
  TScanFolderReportTask(TMsgListHolder *AOwner, std::unique_ptr<TScanFolderReport> AReport);
  ~TScanFolderReportTask() override;
  const char *ClassName() const override { return "TScanFolderReportTask"; }
  std::unique_ptr<TScanFolderReport> Report;
};

class TMLHolders : public IMsgListHolders {
public:
  TMLHolders();
  ~TMLHolders() override;
  TMLHolders(const TMLHolders &) = delete;
  TMLHolders &operator=(const TMLHolders &) = delete;

  // The holder of class AID that takes AData; made when none and AutoCreate
  // (nullptr when no such class is registered). Any thread.
  TMsgListHolder *GetHolder(std::int32_t AID, TObject *AData, bool ViewDeleted, bool AutoCreate);
  TMsgListHolder *GetFolderHolder(TMailFolder *F, bool ViewDeleted, bool AutoCreate);
  // Refreshes, without making them, the holders of (AID, AData) with and
  // without deleted messages, neither waiting. Any thread.
  void RefreshHolder(std::int32_t AID, TObject *AData, THolderRefreshType RefreshType);
  void RefreshFolder(TMailFolder *AFolder, THolderRefreshType RefreshType) override;
  // Runs the task on a new task thread; the registry takes it over. With
  // WaitForCompletion it returns once the task's work is done (on the main
  // thread: once its owner's TaskDone ran), dispatching messages meanwhile.
  void ExecuteTask(std::unique_ptr<TMsgListHolderTask> ATask, bool WaitForCompletion);
  // A task that completed after its thread ended, or a result task of another component. Any thread.
  void TaskFinished(std::unique_ptr<TMsgListHolderTask> ATask);
  // Takes C and brings it to every holder on the main thread. Any thread.
  void BroadcastChange(std::unique_ptr<TMsgListChanger> C) override;
  void InvalidateMessage(TMailFolder *AFolder, std::int32_t AIndex);
  void InvalidateMessages(TInvalidateMessageItems Items);
  // An hrtInvalidate refresh of the holder 200 ms after the last request. Any thread.
  void InvalidateHolder(TMsgListHolder *AHolder);
  bool IsFolderViewed(TMailFolder *AFolder);
  // Retires every holder that FolderDeleted asks to leave. Main thread.
  void FolderDeleted(TMailFolder *F);
  // U's folder objects are about to be made anew: the holders of its folders
  // tell their viewers and are freed while the folders still live, and the
  // holders over several folders (the ticker's) let go of U's messages. Main thread.
  void ReleaseAccountFolders(TUser *U);
  // Waits (delivering messages, kMLHFinishTasksWaitMs at most) until no task
  // thread runs, so that none still reads a folder object about to go.
  // Main thread.
  void FinishRunningTasks();
  // After the new folder objects are made: the holders that let go of
  // messages read their folders again. Main thread.
  void AccountFoldersReplaced();
  void SessionEnd();
  void ResetAllMessages();

  // Delivers a change on the main thread (merging additions); FlushPendingAdd
  // delivers the addition held back for merging.
  void DeliverChange(std::unique_ptr<TMsgListChanger> C);
  void FlushPendingAdd();

  // IMsgListHolders: the list panes receive contents and selections; until
  // they register nothing takes them here. Preview texts go to the cache.
  void ContentAvailable(TMailFolder *, std::uint32_t,
                        const std::function<std::unique_ptr<TMsgContent>(TMsgLoadOptions)> &) override {}
  TMsgTextSelection *ViewSelection(void *) override { return nullptr; }
  void AddPreviewText(const std::u16string &Text, std::uint64_t Hash) override;

  HWND Handle() const { return fhWnd; }
  // Whether a holder is live (in fHolders).
  bool HasHolder(TMsgListHolder *H);
  std::int32_t HolderCount();
  // Task threads started and not yet reported.
  std::int32_t RunningTaskCount();
  // Tasks whose thread ended before they were complete.
  std::int32_t WaitListCount();

private:
  LRESULT WndProc(TWindowMessage &M);
  std::vector<TMsgListHolder *> fReadAfterReplace;
  void ScheduleSweep(TMsgListHolder *H);
  void Sweep();
  void InvalidateTimer();
  void ThreadDone(TMLHTaskThread *T);
  void DeliverTask(std::unique_ptr<TMsgListHolderTask> T);
  void DeliverToAll(TMsgListChanger &C);
  bool HolderLive(TMsgListHolder *H);
  // Stamps T with its owner's serial when the owner lives (under the holders lock).
  void StampOwner(TMsgListHolderTask &T);
  // Whether T's owner lives and is the holder T was handed over for.
  bool TaskOwnerLive(TMsgListHolderTask *T);

  HWND fhWnd = 0;
  std::vector<std::unique_ptr<TMsgListHolder>> fHolders;
  std::vector<std::unique_ptr<TMsgListHolder>> fDeletedHolders;
  bool fNeedRescan = false;
  std::vector<std::unique_ptr<TMLHTaskThread>> fTasks;
  std::vector<TMsgListHolderTask *> fWaitList;  // not owned: the task finishes them
  TPellamCriticalSection fWaitListCS;
  std::vector<TMsgListHolder *> fInvalidateHolders;
  std::unique_ptr<TMsgListChanger> fAddPending;
};

// The registry, nullptr until CreateMLHolders. Read it on the main thread;
// other threads use WithMLHolders.
extern TMLHolders *MLHolders;
// What the message list panes take from the message actions: the contents
// they load and the text selection of a pane's message view. The pane module
// sets these when it initialises; until then contents reach no pane. Any thread.
struct TMsgListPaneHooks {
  std::function<void(TMailFolder *, std::uint32_t, const std::function<std::unique_ptr<TMsgContent>(TMsgLoadOptions)> &)>
      ContentAvailable;
  std::function<TMsgTextSelection *(void *Frame)> ViewSelection;
};
TMsgListPaneHooks GetMsgListPaneHooks();
void SetMsgListPaneHooks(TMsgListPaneHooks Hooks);

// Makes the registry once (and at once the virtual-folder scan holder, class
// 18, when that class is registered); installs it as the message actions'
// holders. Main thread.
void CreateMLHolders();
// Frees the registry (its holders and task threads). Main thread.
void FreeMLHolders();
// Runs Fn with the registry under the holders lock; false when there is none.
bool WithMLHolders(const std::function<void(TMLHolders &)> &Fn);

// The set of messages whose content is being fetched; marking and unmarking
// repaint the message in every list.
void MarkMessageLoading(TMailFolder *AFolder, std::int32_t AIndex);
void UnmarkMessageLoading(TMailFolder *AFolder, std::int32_t AIndex);
bool IsMessageLoading(TMailFolder *AFolder, std::int32_t AIndex);

// Whether F is a special top-level folder that must not be moved, renamed or
// deleted; shows AText in an error box when it is and AText is not empty.
bool IsProtectedSpecialFolder(TMailFolder *F, const std::u16string &AText);

// The start-up steps "InitializeMsgListHolders" and "FinalizeMsgListHolders".
void InitializeMsgListHolders();
void FinalizeMsgListHolders();
