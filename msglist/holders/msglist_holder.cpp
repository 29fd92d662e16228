/*
 * Keeps the set of viewers of a message list, tells them of changes and walks the held messages on
 * behalf of the derived holders, which supply the messages themselves. A viewer enters through
 * RegisterViewer, which first asks for a load if the list is not valid, and leaves through
 * UnregisterViewer; when the last one goes, EmptyTime is stamped from a replaceable tick clock.
 * The notifications walk a copy of fViewers, because a viewer's reaction may change the set.
 * fViewers and fViewerCount must change together, since HasViewers reads the count from other
 * threads.
 */
#include "msglist/holders/msglist_holder.h"

#include <algorithm>
#include <mutex>

#include "config/config_db.h"
#include "foundation/neighbour_services.h"
#include "foundation/text_format.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "platform/message_loop.h"

namespace {

std::mutex gClockLock;
std::function<std::uint32_t()> gClock;

}  // namespace

// The clock is copied under the lock and called outside it, so a clock that itself calls
// SetHoldersClock does not deadlock. The value wraps at 2^32 ms, so compare two ticks by unsigned
// subtraction: from 4294967290 to 5 gives 11.
std::uint32_t HoldersTickCount() {
  std::function<std::uint32_t()> c;
  {
    std::lock_guard<std::mutex> l(gClockLock);
    c = gClock;
  }
  return c ? c() : static_cast<std::uint32_t>(GetTickCount64());
}

void SetHoldersClock(std::function<std::uint32_t()> Clock) {
  std::lock_guard<std::mutex> l(gClockLock);
  gClock = std::move(Clock);
}

TXTMessageFilter::TXTMessageFilter(TXTMLFilter *AChain) : fChain(AChain) {
  if (fChain) fChain->RegisterUse();
}

TXTMessageFilter::~TXTMessageFilter() {
  if (fChain) fChain->UnregisterUse();
}

bool TXTMessageFilter::operator()(TMailMessage *M) const { return !fChain || fChain->IsMessageOK(M); }

// The result of AddFolder is ignored. The base versions of both calls do nothing, so a task class
// must override them to take a folder or to filter.
void TMsgListHolderTask::InitWithData(TMailFolder *AFolder, TXTMLFilter *AFilter) {
  AddFolder(AFolder);
  if (AFilter) SetFilter(AFilter);
}

bool TMsgListHolderTask::AddFolder(TMailFolder *) { return false; }

void TMsgListHolderTask::SetFilter(TXTMLFilter *) {}

std::uint64_t TMsgListHolder::NextHolderSerial() {
  // Counting starts at 1 because an OwnerSerial of 0 marks a task whose owner was already gone.
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1);
}

TMsgListHolder::~TMsgListHolder() { DetachViewers(); }

void TMsgListHolder::DetachViewers() {
  // Derived destructors call this while their data still exists; the flag turns the base
  // destructor's later call into a no-op.
  if (fDetached) return;
  fDetached = true;
  const std::vector<IMsgListViewer *> viewers = fViewers;
  for (IMsgListViewer *V : viewers) V->MLVHolderDestroyed(this);
  while (!fViewers.empty()) UnregisterViewer(fViewers.back());
}

void TMsgListHolder::ViewersEmpty() {
  if (OnViewersEmpty) OnViewersEmpty(this);
  EmptyTime = HoldersTickCount();
}

// A null AData matches every holder that keeps this version.
bool TMsgListHolder::ItsMe(TObject *AData, bool) { return !AData || AData == this; }

TViewMode *TMsgListHolder::GetDefaultViewMode(std::int32_t AViewTag) {
  TConfigDB *DB = GetConfigDB();
  return DB ? DB->GetDefViewMode(AViewTag) : nullptr;
}

std::int32_t TMsgListHolder::HasMessage(TMailFolder *, std::int32_t, std::uint32_t, const std::string &) { return 0; }

void TMsgListHolder::TaskDone(TMsgListHolderTask *ATask) { delete ATask; }

void TMsgListHolder::RegisterViewer(IMsgListViewer *AViewer) {
  if (!AViewer) return;
  // The load is requested before the viewer joins fViewers, so notifications sent from within
  // Refresh do not reach it.
  if (!ListValid()) Refresh(hrtStartup, false);
  // A second registration adds no reference, so one UnregisterViewer is enough to undo any number
  // of them.
  if (std::find(fViewers.begin(), fViewers.end(), AViewer) != fViewers.end()) return;
  AViewer->ViewerAddRef();
  fViewers.push_back(AViewer);
  ++fViewerCount;
}

void TMsgListHolder::UnregisterViewer(IMsgListViewer *AViewer) {
  auto it = std::find(fViewers.begin(), fViewers.end(), AViewer);
  if (it == fViewers.end()) return;
  // The entry goes before the viewer is called: if MLVClear unregisters the viewer again, the
  // search finds nothing and the reference is released just once.
  fViewers.erase(it);
  --fViewerCount;
  AViewer->MLVClear(this);
  AViewer->ViewerRelease();
  if (fViewers.empty()) ViewersEmpty();
}

void TMsgListHolder::InvalidateMessage(TMailFolder *AFolder, std::int32_t AIndex) {
  // An answer of 1 (folder shown, message not held) passes as well as 100. With the base
  // HasMessage, which returns 0, no viewer is told.
  if (HasMessage(AFolder, AIndex, 0, std::string()) <= 0) return;
  const std::vector<IMsgListViewer *> viewers = fViewers;
  for (IMsgListViewer *V : viewers) V->MLVInvalidateMsg(this, AFolder, AIndex);
}

std::u16string TMsgListHolder::GetMsgViewCaption(TMailMessage *Msg) {
  auto &ui = InterfaceServices().GetNamedUIString;
  if (!Msg) {
    std::u16string c = ui(u"DefMsgListViewCaption");
    return c.empty() ? u"Message List View" : c;
  }
  std::u16string fmt = ui(u"DefMsgFolderCaption");
  if (fmt.empty()) fmt = u"%s on \"%s\" in %s";
  return FormatMsgCaption(fmt, Msg);
}

std::u16string TMsgListHolder::FormatMsgCaption(const std::u16string &Fmt, TMailMessage *Msg) {
  std::u16string from = Msg->FromName();
  // A sender without a name is shown by address, and a message without a folder leaves the third
  // place empty. The order of the arguments is fixed by the pattern: sender, subject, folder.
  if (from.empty()) from = Msg->FromAddrW();
  const std::u16string folder = Msg->Folder ? Msg->Folder->DisplayName() : std::u16string();
  return FormatW(Fmt, {from, Msg->SubjW(), folder});
}

// The caller hands over one use per entry, and every way out must release each exactly once. With
// five entries and a stop at index 2, the loop has released 0 to 2 and leaves i at 3, the last
// loop releases 3 and 4, and the result is 2.
std::int32_t TMsgListHolder::WalkSnapshot(const TMsgList &Snapshot, const TMLHForEachEvent &AFunc) {
  std::int32_t result = -1;
  // Each entry's use goes as soon as AFunc is done with it, while the record
  // is still at hand; the ones not reached go at the end.
  std::size_t i = 0;
  try {
    for (; i < Snapshot.size() && result < 0; ++i) {
      // Touches the use count of the entry eight places ahead, which is about to be decremented;
      // near the end of the list there is none to touch.
      if (i + 8 < Snapshot.size()) Snapshot[i + 8]->PrefetchUse();
      bool stop = false;
      TMailMessage *M = Snapshot[i];
      try {
        AFunc(this, M, stop);
      } catch (...) {
        M->DecUse();
        throw;
      }
      M->DecUse();
      if (stop) result = static_cast<std::int32_t>(i);
    }
  } catch (...) {
    // The entry at i was released by the inner handler, so the clean-up starts one further on.
    for (++i; i < Snapshot.size(); ++i) Snapshot[i]->DecUse();
    throw;
  }
  for (; i < Snapshot.size(); ++i) Snapshot[i]->DecUse();
  return result;
}

void TMsgListHolder::ResetAllMessages() {
  ForEachMessage([](TMsgListHolder *, TMailMessage *M, bool &) { M->ResetAll(); });
  NotifyInvalidate();
}

std::int32_t TMsgListHolder::ForEachMessage(const TMLHForEachEvent &AFunc) {
  // The count is read once, so AFunc must not shrink the list during the walk.
  const std::int32_t n = GetCount();
  for (std::int32_t i = 0; i < n; ++i) {
    bool stop = false;
    AFunc(this, GetMessage(i), stop);
    if (stop) return i;
  }
  return -1;
}

TMsgList &TMsgListHolder::QuickMessageList(TMsgList &AList) {
  ForEachMessage([&AList](TMsgListHolder *, TMailMessage *M, bool &) { AList.push_back(M); });
  return AList;
}

// With viewers A, B and C, C is called first; if it makes B leave, B is skipped and A comes next.
// A viewer that registers during the walk is not in the copy and hears nothing of this change.
template <class F>
void TMsgListHolder::ForViewersBackwards(F &&Fn) {
  // A viewer may leave during its call: walk a copy and skip those gone.
  const std::vector<IMsgListViewer *> viewers = fViewers;
  for (auto it = viewers.rbegin(); it != viewers.rend(); ++it)
    if (std::find(fViewers.begin(), fViewers.end(), *it) != fViewers.end()) Fn(*it);
}

void TMsgListHolder::NotifyMessagesAdded(const TMsgList &L, bool DisableRefill) {
  ForViewersBackwards([&](IMsgListViewer *V) { V->MLVMessagesAdded(this, L, DisableRefill); });
}

void TMsgListHolder::NotifyMessagesDeleted(T64HashTable &T) {
  ForViewersBackwards([&](IMsgListViewer *V) { V->MLVMessagesDeleted(this, T); });
}

void TMsgListHolder::NotifyMessagesChanged(T64HashTable &T) {
  ForViewersBackwards([&](IMsgListViewer *V) { V->MLVMessagesChanged(this, T); });
}

void TMsgListHolder::NotifyMessagesReplaced(T64HashTable &T) {
  ForViewersBackwards([&](IMsgListViewer *V) { V->MLVMessagesReplaced(this, T); });
}

void TMsgListHolder::NotifyRefill() {
  const std::vector<IMsgListViewer *> viewers = fViewers;
  for (IMsgListViewer *V : viewers) V->MLVRefill(this);
}

void TMsgListHolder::NotifyInvalidate() {
  const std::vector<IMsgListViewer *> viewers = fViewers;
  for (IMsgListViewer *V : viewers) V->MLVInvalidate();
}
