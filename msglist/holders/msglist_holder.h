#pragma once
// The data side of every message list: a holder keeps the messages of one
// source, loads them on a task thread, keeps them current from the broadcast
// changes and tells its viewers (IMsgListViewer) what changed. Viewers never
// read folders themselves. TMsgListHolderTask is the background work a holder
// hands to the registry (msglist/holders/holder_registry.h).

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filters/msgactions/msglist_holders.h"
#include "foundation/hash_tables.h"
#include "foundation/small_tasks.h"
#include "model/msglist_changers.h"
#include "msglist/holders/ml_quick_filters.h"
#include "platform/object.h"

class TMailFolder;
class TMailMessage;
class TMsgListHolder;
class TViewMode;

using TMsgList = std::vector<TMailMessage *>;

// Which cached texts of the held messages to forget.
enum TInvalidateMessageItem { imiTime };
using TInvalidateMessageItems = std::uint32_t;  // bit 1 << imiTime
constexpr TInvalidateMessageItems kInvalidateTime = 1u << imiTime;

// The callback of ForEachMessage; setting Stop ends the walk.
using TMLHForEachEvent = std::function<void(TMsgListHolder *Sender, TMailMessage *M, bool &Stop)>;

// The quick-filter chain a holder task applies while it loads: whether a
// message belongs in the list. It shares the chain (one use) for as long as
// it lives, so the list may change its own filters meanwhile. The message
// base's load filter asks it through XTMessageFilterAccepts
// (msgbase/scan_actions.h).
class TXTMessageFilter {
public:
  explicit TXTMessageFilter(TXTMLFilter *AChain);
  ~TXTMessageFilter();
  TXTMessageFilter(const TXTMessageFilter &) = delete;
  TXTMessageFilter &operator=(const TXTMessageFilter &) = delete;
  // A filter without a chain passes every message.
  bool operator()(TMailMessage *M) const;
  TXTMLFilter *Chain() const { return fChain; }

private:
  TXTMLFilter *fChain;
};

// What shows a holder's messages. The lists and tables handed over belong to
// the caller; a viewer that keeps a message takes its own use. Tables are
// keyed by the 64-bit message key (FolderMsgKey64).
class IMsgListViewer {
public:
  virtual ~IMsgListViewer() = default;
  virtual void MLVMessagesAdded(TMsgListHolder *AHolder, const TMsgList &L, bool DisableRefill) = 0;
  virtual void MLVMessagesDeleted(TMsgListHolder *AHolder, T64HashTable &L) = 0;
  virtual void MLVMessagesChanged(TMsgListHolder *AHolder, T64HashTable &L) = 0;
  // Held messages were replaced and at least one changed its base index.
  virtual void MLVMessagesReplaced(TMsgListHolder *AHolder, T64HashTable &L) = 0;
  virtual void MLVInvalidateMsg(TMsgListHolder *AHolder, TMailFolder *AFolder, std::int32_t AIndex) = 0;
  // The whole list changed: read it again from the holder.
  virtual void MLVRefill(TMsgListHolder *AHolder) = 0;
  // The viewer has just left AHolder.
  virtual void MLVClear(TMsgListHolder *AHolder) = 0;
  // Every cached text of the held messages was reset: repaint.
  virtual void MLVInvalidate() = 0;
  virtual void MLVHolderDestroyed(TMsgListHolder *AHolder) = 0;

  // The references holders keep on the viewer (one per holder it is
  // registered with). The viewer's owner frees it; the count tells who still
  // holds it.
  void ViewerAddRef() { ++fViewerRefs; }
  void ViewerRelease() { --fViewerRefs; }
  std::int32_t ViewerRefCount() const { return fViewerRefs.load(); }

private:
  std::atomic<std::int32_t> fViewerRefs{0};
};

// Background work done for a holder; the registry runs it on a thread of its
// own and hands it back to Owner's TaskDone on the main thread.
class TMsgListHolderTask : public TSmallTask {
public:
  explicit TMsgListHolderTask(TMsgListHolder *AOwner) : Owner(AOwner) {}
  const char *ClassName() const override { return "TMsgListHolderTask"; }
  // Takes AFolder (then AFilter when given), as the holders make their tasks.
  void InitWithData(TMailFolder *AFolder, TXTMLFilter *AFilter);
  virtual bool AddFolder(TMailFolder *F);
  // A task that filters while it loads shares the chain until it is freed.
  virtual void SetFilter(TXTMLFilter *AFilter);
  // Whether a task that is not complete when its thread ends has a part
  // result for TaskPreResult.
  virtual bool HasPreResult() { return false; }

  TMsgListHolder *Owner;
  // The serial of Owner, stamped by the registry when the task is handed to
  // it while Owner lives (0: it did not): a holder made later at the same
  // address, after Owner was freed, is not the task's owner.
  std::uint64_t OwnerSerial = 0;
};

// The common base of all holders.
class TMsgListHolder : public TObject {
public:
  TMsgListHolder() = default;
  ~TMsgListHolder() override;
  TMsgListHolder(const TMsgListHolder &) = delete;
  TMsgListHolder &operator=(const TMsgListHolder &) = delete;

  // The registry's second step of construction: takes the holder's source.
  void Create(TObject *AData) { SetData(AData); }
  // Unique among the holders of the process, never reused.
  std::uint64_t Serial() const { return fSerial; }

  virtual TMailMessage *GetMessage(std::int32_t Idx) = 0;
  virtual std::int32_t GetCount() = 0;
  virtual void SetData(TObject *AData) { (void)AData; }
  // Releases the held data (the destructor of each class calls its own).
  virtual void FreeData() {}
  // Calls OnViewersEmpty, then stamps EmptyTime.
  virtual void ViewersEmpty();
  // The holder class identifier (the registry's class table).
  virtual std::int32_t ClassID() const = 0;
  virtual bool ItsMe(TObject *AData, bool ViewDeleted);
  virtual TViewMode *GetDefaultViewMode(std::int32_t AViewTag);
  virtual void SetDefaultViewMode(std::int32_t AViewTag, std::int32_t ViewModeIndex) {
    (void)AViewTag;
    (void)ViewModeIndex;
  }
  virtual void UpdateViewMode(std::int32_t AViewTag, TViewMode &VM) {
    (void)AViewTag;
    (void)VM;
  }
  virtual bool ListValid() = 0;
  // The same source's holder with or without deleted messages.
  virtual TMsgListHolder *GetDeletedMirror(bool ViewDeleted) {
    (void)ViewDeleted;
    return this;
  }
  // Any thread (an atomic count of the viewers).
  virtual bool HasViewers() { return fViewerCount.load() > 0; }
  // True keeps the holder alive without viewers.
  virtual bool KeepAlways() { return false; }
  // A task that reads this holder from its thread keeps it from the
  // registry's sweep until it lets go (any thread; one release per keep).
  void KeepForTask() { fTaskKeeps.fetch_add(1); }
  void ReleaseForTask() { fTaskKeeps.fetch_sub(1); }
  bool KeptForTask() const { return fTaskKeeps.load() > 0; }
  virtual void BeforeSessionEnd() {}
  virtual bool IsMultiFolder() { return true; }
  virtual TMailFolder *AssociatedFolder() { return nullptr; }
  // 0: the holder does not show the folder or message; 1: it shows the
  // folder, not the message; 100: it holds the message. The message is named
  // by base index (AMsgIndex >= 0), base UID (> 0) or Message-ID.
  virtual std::int32_t HasMessage(TMailFolder *AFolder, std::int32_t AMsgIndex, std::uint32_t ABaseUID,
                                  const std::string &AMsgID);
  // Takes over ATask (the base frees it).
  virtual void TaskDone(TMsgListHolderTask *ATask);
  virtual void TaskPreResult(TMsgListHolderTask *ATask) { (void)ATask; }
  // Another holder, AHolder, has just taken in a task's result (main thread,
  // under the holders' lock): a holder that shares records may take them now.
  virtual void OtherHolderTaskDone(TMsgListHolder *AHolder) { (void)AHolder; }
  virtual void RegisterViewer(IMsgListViewer *AViewer);
  virtual void UnregisterViewer(IMsgListViewer *AViewer);
  virtual void InvalidateFolder(TMailFolder *AFolder) { (void)AFolder; }
  virtual void InvalidateMessages(TInvalidateMessageItems Items) { (void)Items; }
  virtual void InvalidateMessage(TMailFolder *AFolder, std::int32_t AIndex);
  virtual void Refresh(THolderRefreshType RefreshType, bool WaitForCompletion) = 0;
  virtual bool IsFolderViewed(TMailFolder *AFolder) {
    (void)AFolder;
    return false;
  }
  virtual std::u16string GetMsgViewCaption(TMailMessage *Msg);
  virtual void ResetAllMessages();
  virtual bool GotListOnce() { return false; }
  virtual bool ForceSummaryView() { return false; }
  virtual void FolderDeleted(TMailFolder *F, bool &RemoveMe) { (void)F, (void)RemoveMe; }
  // Applies one broadcast change (on the main thread, under the holders lock).
  virtual void ProcessChange(TMsgListChanger &C) = 0;
  // Walks the held messages until Stop: the position of the stop, or -1.
  virtual std::int32_t ForEachMessage(const TMLHForEachEvent &AFunc);
  // Appends every held message to AList without taking uses.
  TMsgList &QuickMessageList(TMsgList &AList);

  std::int32_t ViewerCount() const { return static_cast<std::int32_t>(fViewers.size()); }

  // Called with the holder when its last viewer leaves (the registry's sweep).
  std::function<void(TMsgListHolder *)> OnViewersEmpty;
  // The tick count (ms) at which the last viewer left.
  std::uint32_t EmptyTime = 0;

protected:
  // Tell the viewers, last registered first, so that one may leave during the call.
  void NotifyMessagesAdded(const TMsgList &L, bool DisableRefill);
  void NotifyMessagesDeleted(T64HashTable &T);
  void NotifyMessagesChanged(T64HashTable &T);
  void NotifyMessagesReplaced(T64HashTable &T);
  // First to last.
  void NotifyRefill();
  void NotifyInvalidate();
  // Walks Snapshot (one use per entry, all let go here) until AFunc stops:
  // the position of the stop, or -1.
  std::int32_t WalkSnapshot(const TMsgList &Snapshot, const TMLHForEachEvent &AFunc);
  // The caption pattern Fmt filled with the sender, the subject and the folder of Msg.
  static std::u16string FormatMsgCaption(const std::u16string &Fmt, TMailMessage *Msg);
  // The destructor's part: tells the viewers and lets them go. Each class's
  // destructor calls it before its own data goes.
  void DetachViewers();

  std::vector<IMsgListViewer *> fViewers;
  std::atomic<std::int32_t> fViewerCount{0};

private:
  template <class F>
  void ForViewersBackwards(F &&Fn);
  bool fDetached = false;
  std::atomic<std::int32_t> fTaskKeeps{0};
  const std::uint64_t fSerial = NextHolderSerial();
  static std::uint64_t NextHolderSerial();
};

// The tick count the holders and the registry read (ms, modulo 2^32); tests
// set their own clock. Empty restores the system's.
std::uint32_t HoldersTickCount();
void SetHoldersClock(std::function<std::uint32_t()> Clock);
