/*
 * Finds, reloads and rechecks the messages of a filter folder in background tasks, and keeps the
 * compact index the reload works from. A scan and a check both hand a TVFSearchFilter to the
 * folder actions, which collects the matching messages; the reload skips that test and trusts the
 * index as long as its records still fit the bases. Each task gathers results in its own members,
 * where a message carries one use, and its destructor releases what is still there. The items
 * waiting for a check are guarded by the virtual-folder lock.
 */
#include "search/virtual/vf_tasks.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <unordered_set>

#include "filters/engine/filter_conditions.h"
#include "filters/engine/msg_source.h"
#include "foundation/exceptions.h"
#include "foundation/report_except.h"
#include "model/folder_registry.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "msgbase/folder_actions.h"

// ---- TVFMessageIndex

std::int64_t TVFMsgIndexRecord::Key() const { return FolderMsgKey64(BaseIndex, Folder); }

// The use that brings the count to 0 deletes the index, so a caller must not touch it after giving
// up its own. One release too many throws.
void TVFMessageIndex::DecUse() {
  const std::int32_t left = --fUse;
  if (left < 0) throw Exception(u"TVFMessageIndex.DecUse negative reference counter");
  if (left == 0) delete this;
}

// Copies the fields and takes no use of the message. Sorting waits for the next lookup, so adding
// many entries costs one sort; positions read before that sort may no longer hold after it.
void TVFMessageIndex::Add(TMailMessage *M) {
  if (!M) return;
  fItems.push_back({M->BaseUID(), M->ServerDwordUID(), M->BaseFlags(), M->BaseIdx, M->Folder});
  fSorted = false;
}

void TVFMessageIndex::FillFromList(T64HashTable &L) {
  fItems.clear();
  fItems.reserve(static_cast<std::size_t>(L.Count()));
  for (int i = 0; i < L.Count(); ++i)
    if (auto *M = static_cast<TMailMessage *>(L.GetItem(i)))
      fItems.push_back({M->BaseUID(), M->ServerDwordUID(), M->BaseFlags(), M->BaseIdx, M->Folder});
  // Sort returns at once while this flag is set, so a flag left from an earlier fill would leave
  // the new entries unsorted.
  fSorted = false;
  Sort();
}

void TVFMessageIndex::Sort() {
  if (fSorted) return;
  std::sort(fItems.begin(), fItems.end(),
            [](const TVFMsgIndexRecord &A, const TVFMsgIndexRecord &B) { return A.Key() < B.Key(); });
  fSorted = true;
}

// Finds the entry by binary search over the folder and index key, -1 if there is none. It may sort
// first, so even a lookup can change the index, and the position holds only until entries are
// added or deleted.
std::int32_t TVFMessageIndex::ItemIndex(TMailFolder *AFolder, std::int32_t AIndex) {
  Sort();
  const std::int64_t key = FolderMsgKey64(AIndex, AFolder);
  auto it = std::lower_bound(fItems.begin(), fItems.end(), key,
                             [](const TVFMsgIndexRecord &R, std::int64_t K) { return R.Key() < K; });
  if (it == fItems.end() || it->Key() != key) return -1;
  return static_cast<std::int32_t>(it - fItems.begin());
}

// Deletes by position, cutting the count at the end: of 4 entries, 5 from position 2 removes two.
// Erasing keeps the remaining order, so fSorted stays true.
void TVFMessageIndex::Delete(std::int32_t I, std::int32_t ACount) {
  const std::int32_t n = Count();
  if (I < 0 || I >= n || ACount <= 0) return;
  const std::int32_t end = std::min(n, I + ACount);
  fItems.erase(fItems.begin() + I, fItems.begin() + end);
}

// Counts from the flags copied into the entries, so the result is as current as they are; no
// message or base is read.
std::int32_t TVFMessageIndex::UnreadCount() const {
  return static_cast<std::int32_t>(
      std::count_if(fItems.begin(), fItems.end(), [](const TVFMsgIndexRecord &R) { return !(R.Flags & mmflag::Read); }));
}

// ---- TFolderIdxList

std::unordered_map<std::int64_t, std::size_t> TFolderIdxList::Positions() const {
  // Maps each key to the first item that has it, as emplace keeps an existing entry. The positions
  // go stale once Items is reordered or shortened.
  std::unordered_map<std::int64_t, std::size_t> r;
  r.reserve(Items.size());
  for (std::size_t i = 0; i < Items.size(); ++i) r.emplace(FolderMsgKey64(Items[i].Index, Items[i].Folder), i);
  return r;
}

// Stable, so items naming the same message keep their order of arrival and Positions still picks
// the earliest.
void TFolderIdxList::Reindex() {
  std::stable_sort(Items.begin(), Items.end(), [](const TFolderIdxItem &A, const TFolderIdxItem &B) {
    return FolderMsgKey64(A.Index, A.Folder) < FolderMsgKey64(B.Index, B.Folder);
  });
}

void TFolderIdxList::ReleaseMessages() {
  for (TFolderIdxItem &I : Items) {
    // Msg may hold something other than a message; such a pointer is just cleared. Clearing also
    // makes a second call release nothing.
    if (auto *M = dynamic_cast<TMailMessage *>(I.Msg)) M->DecUse();
    I.Msg = nullptr;
  }
}

// ---- TVFSearchFilter

TVFSearchFilter::TVFSearchFilter(TFilterMailFolder *AFolder, const std::atomic<bool> *Stop, bool ARecordMisses)
    : Masks(PreSearchMasks(AFolder ? AFolder->PreSearchFlags() : 0)), fStop(Stop), fRecordMisses(ARecordMisses) {
  // Without a condition fCondition stays null and the flag masks alone decide. A null folder gives
  // the masks of no pre-search flag.
  if (AFolder && AFolder->NeedsAdvFiltering()) {
    fCondition = std::make_unique<TMsgComplexFilter>();
    fCondition->SetText(AFolder->Filter());
  }
}

TVFSearchFilter::~TVFSearchFilter() = default;

// Decides from the index record alone, before a message exists. A refusal here adds nothing to
// Misses; the last loop of the checker covers a listed message dropped this way.
bool TVFSearchFilter::IsHeaderOK(TMailFolder *, std::int32_t, const TUNewBaseIdxRecord &Rec) {
  return Masks.Pass(Rec.Flags);
}

// Tests the flags again, now on the loaded message, and the condition only if they pass. The lock
// covers the message source and Misses, which are kept from one message to the next.
bool TVFSearchFilter::IsMessageOK(TMailMessage *M, TFolderBase *MB, bool &Stop) {
  if (fStop && *fStop) Stop = true;
  std::lock_guard<std::mutex> g(Lock);
  bool ok = Masks.Pass(M->BaseFlags());
  if (ok && fCondition) {
    // Once a stop is asked for, the condition is not evaluated and the message counts as not
    // matching.
    if (Stop) {
      ok = false;
    } else {
      // The source is kept while messages come from the same base and rebuilt when it changes,
      // which happens in a check, where one filter serves several folders.
      if (!fSource || fSourceBase != MB) {
        fSource = std::make_unique<TMsgBaseMsgSource>(MB, false, false);
        fSourceBase = MB;
      }
      fSource->SetMessage(M);
      ok = fCondition->Test(*fSource);
      // The source outlives this call, so it must not keep pointing at a message that may be
      // released.
      fSource->SetMessage(nullptr);
    }
  }
  if (!ok && fRecordMisses) Misses.Add({M->Folder, M->BaseIdx, nullptr});
  return ok;
}

// ---- TVFFilterScanner

TVFFilterScanner::TVFFilterScanner(TMsgListHolder *AOwner, TFilterMailFolder *AFolder)
    : TMsgListHolderTask(AOwner), Folder(AFolder) {}

TVFFilterScanner::~TVFFilterScanner() {
  for (int i = 0; i < Msgs.Count(); ++i)
    if (auto *M = static_cast<TMailMessage *>(Msgs.GetItem(i))) M->DecUse();
}

// Sets a flag and does not wait. Walks that have not begun return at once; a running one learns of
// it at its next message test.
bool TVFFilterScanner::Terminate() {
  fStop = true;
  return true;
}

// Prepares a walk for each handled folder, runs them in batches, then merges their results on the
// calling thread once the threads have been joined.
void TVFFilterScanner::MainAction() {
  if (!Folder) return;
  std::vector<TMailFolder *> folders;
  Folder->GetHandledFolders(folders);
  // One walk per folder, side by side: most of a walk is reading its base's
  // index, which the walks of other folders need not wait for. Each walk has
  // a load filter of its own, as a filter keeps what it takes unguarded.
  struct TWalk {
    TVFSearchFilter *Filter;
    TDataContainer Params;
    std::unique_ptr<TFolderAction> Action;
    bool Done = false;
  };
  // Each action points at the Params of its own walk, so walks live on the heap, where growing the
  // vector does not move them.
  std::vector<std::unique_ptr<TWalk>> walks;
  for (TMailFolder *F : folders) {
    std::shared_ptr<TFolderActionHandler> H = FindFolderActionHandler("scan.filter", F);
    std::unique_ptr<TFolderAction> A = H ? H->CreateAction(F) : nullptr;
    // A folder without a scan.filter action is left out and does not make the scan incomplete.
    if (!A) continue;
    auto W = std::make_unique<TWalk>();
    W->Filter = new TVFSearchFilter(Folder, &fStop, false);
    W->Filter->IncUse();
    W->Params.SetPtr(kScanFilterLoadFilterValue, W->Filter);
    W->Action = std::move(A);
    W->Action->Params = &W->Params;
    walks.push_back(std::move(W));
  }
  const auto walk = [this](TWalk &W) {
    if (fStop) return;
    // An exception leaving a thread's function would end the program. It is logged instead, and
    // Done stays false, which makes the whole scan incomplete.
    try {
      W.Action->Execute();
      W.Done = true;
    } catch (const std::exception &E) {
      WriteExLog(u"vf_tasks", u"TVFFilterScanner " + W.Action->Folder->FullDisplayName(), &E);
    }
  };
  // hardware_concurrency may return 0 when the number is unknown; the clamp makes that 1.
  const std::size_t width = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  for (std::size_t first = 0; first < walks.size(); first += width) {
    std::vector<std::thread> threads;
    // The calling thread takes the first walk of each batch. Ten walks at width 4 run as 4, 4 and
    // 2, with 3, 3 and 1 new threads.
    for (std::size_t i = first + 1; i < std::min(walks.size(), first + width); ++i)
      threads.emplace_back(walk, std::ref(*walks[i]));
    walk(*walks[first]);
    for (std::thread &T : threads) T.join();
  }
  // False after a stop or a failed walk, though whatever was found is still merged below. With no
  // walks it is true: an empty list is then a full result.
  Complete = !fStop && std::all_of(walks.begin(), walks.end(), [](const auto &W) { return W->Done; });
  // A message two walks met (a folder handled twice) is listed once.
  std::unordered_set<std::int64_t> seen;
  for (auto &W : walks) {
    for (TMailMessage *M : W->Filter->Msgs) {
      const std::int64_t key = FolderMsgKey64(M->BaseIdx, M->Folder);
      if (!seen.insert(key).second) {
        M->DecUse();
        continue;
      }
      Msgs.Add(M, key);
      if (M->Unread()) ++UnreadCount;
    }
    // The uses now belong to Msgs or were given up, so the filter must not go on listing these
    // messages.
    W->Filter->Msgs.clear();
    W->Filter->DecUse();
  }
}

// ---- TVFListLoader

TVFListLoader::TVFListLoader(TMsgListHolder *AOwner, TVFMessageIndex *AIndex) : TMsgListHolderTask(AOwner), Index(AIndex) {
  if (!Index) return;
  Index->IncUse();
  // The loader works on a copy, so changes to the index during the reload do not disturb its loop.
  fRecords = Index->Items();
}

TVFListLoader::~TVFListLoader() {
  for (int i = 0; i < Msgs.Count(); ++i)
    if (auto *M = static_cast<TMailMessage *>(Msgs.GetItem(i))) M->DecUse();
  if (Index) Index->DecUse();
}

// Reads the header of each indexed record, keeping a base open across neighbouring records of one
// folder. The first record that no longer fits sets Stale and ends the reload, leaving Msgs partly
// filled.
void TVFListLoader::MainAction() {
  if (!Index) return;
  TMailFolder *current = nullptr;
  std::unique_ptr<TFolderBase> base;
  bool open = false;
  const auto close = [&] {
    if (base && open) base->EndRead();
    base.reset();
    open = false;
  };
  for (const TVFMsgIndexRecord &R : fRecords) {
    if (R.Folder != current || !base) {
      close();
      current = R.Folder;
      if (current && current->NeedsBase()) {
        base = OpenFolderBase(current);
        open = base && base->BeginRead();
      }
    }
    if (!open) continue;
    TMailMessage *M = base->GetMsgHeader(R.BaseIndex, current);
    if (M) M->IncUse();
    // The position alone proves nothing, since another message may stand there by now; the base
    // UID must match as well.
    if (!M || M->BaseUID() != R.BaseUID || M->Deleted()) {
      if (M) M->DecUse();
      Stale = true;
      break;
    }
    if (!M->Folder) M->Folder = current;
    M->BaseIdx = R.BaseIndex;
    Msgs.Add(M, R.Key());
  }
  close();
}

// ---- TVFMsgListChecker

TVFMsgListChecker::TVFMsgListChecker(TMsgListHolder *AOwner, TFilterMailFolder *AFolder, TFolderIdxList AList)
    : TMsgListHolderTask(AOwner), Folder(AFolder), Items(std::move(AList)) {}

TVFMsgListChecker::~TVFMsgListChecker() {
  for (TMailMessage *M : AddedMsgs) M->DecUse();
  CheckChange.ReleaseMessages();
}

// Joins further changes to this check. Once MainAction has copied Items, additions no longer reach
// the run, so this is for a check that still waits.
void TVFMsgListChecker::AddList(const TFolderIdxList &AList) {
  std::lock_guard<TPellamCriticalSection> g(VirtualFolderLock());
  // A message named again takes its newer state in the list.
  std::unordered_map<std::int64_t, std::size_t> at = Items.Positions();
  for (const TFolderIdxItem &I : AList.Items) {
    // The size before adding is the position a new item gets, so a message named twice within
    // AList is also found the second time and updated in place.
    const auto [it, added] = at.emplace(FolderMsgKey64(I.Index, I.Folder), Items.Items.size());
    if (added)
      Items.Add(I);
    else
      Items.Items[it->second].Msg = I.Msg;
  }
}

void TVFMsgListChecker::MainAction() {
  // Sleeps before taking the lock, so that further changes can join through AddList meanwhile.
  if (DelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(DelayMs));
  TFolderIdxList items;
  {
    // Copying the list, setting fStarted and reporting it happen under one hold of the lock, so no
    // item can slip in after the copy while the check still seems to wait.
    std::lock_guard<TPellamCriticalSection> g(VirtualFolderLock());
    fStarted = true;
    items = Items;
    if (OnListTaken) OnListTaken(this);
  }
  if (!Folder) return;
  items.Reindex();
  // No stop flag is passed, and misses are recorded because a listed message that fails has to be
  // removed.
  auto *filter = new TVFSearchFilter(Folder, nullptr, true);
  filter->IncUse();
  try {
    // The base indices of each run of items of one folder, read in one walk.
    for (std::size_t i = 0; i < items.Items.size();) {
      TMailFolder *F = items.Items[i].Folder;
      std::vector<std::int32_t> indices;
      // This moves i past the whole run, so the continue statements below go on to the next folder
      // instead of repeating this one.
      for (; i < items.Items.size() && items.Items[i].Folder == F; ++i) indices.push_back(items.Items[i].Index);
      std::sort(indices.begin(), indices.end());
      indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
      std::shared_ptr<TFolderActionHandler> H = F ? FindFolderActionHandler("scan.filter.partial", F) : nullptr;
      if (!H) continue;
      std::unique_ptr<TFolderAction> A = H->CreateAction(F);
      if (!A) continue;
      TDataContainer params;
      params.SetPtr(kScanFilterLoadFilterValue, filter);
      params.SetIntArray(kScanFilterIndicesValue, indices);
      A->Params = &params;
      A->Execute();
    }
    std::lock_guard<TPellamCriticalSection> g(VirtualFolderLock());
    const std::unordered_map<std::int64_t, std::size_t> at = items.Positions();
    // Whether the folder held the message when the change came.
    const auto listed = [&](TMailFolder *F, std::int32_t Idx) {
      const auto it = at.find(FolderMsgKey64(Idx, F));
      // Msg serves here as a mark that the message was listed; it is not dereferenced.
      return it != at.end() && items.Items[it->second].Msg;
    };
    std::unordered_set<std::int64_t> seen;
    // A match that was listed is a change, one that was not is an addition. A miss matters only if
    // it was listed: a read message that was never in an unread folder gives no result.
    for (TMailMessage *M : filter->Msgs) {
      if (!M->Folder) {
        M->DecUse();
        continue;
      }
      seen.insert(FolderMsgKey64(M->BaseIdx, M->Folder));
      if (listed(M->Folder, M->BaseIdx))
        CheckChange.Add({M->Folder, M->BaseIdx, M});
      else
        AddedMsgs.push_back(M);
    }
    filter->Msgs.clear();
    for (const TFolderIdxItem &I : filter->Misses.Items) {
      seen.insert(FolderMsgKey64(I.Index, I.Folder));
      if (listed(I.Folder, I.Index)) DelMsgs.Add(I);
    }
    // A listed message whose record is gone from its base (a bad index) does not match any more either.
    for (const TFolderIdxItem &I : items.Items)
      if (I.Msg && seen.insert(FolderMsgKey64(I.Index, I.Folder)).second) DelMsgs.Add({I.Folder, I.Index, nullptr});
  } catch (...) {
    // The filter's use must be given up on this path too, before the error goes on to the caller.
    filter->DecUse();
    throw;
  }
  filter->DecUse();
}
