#include "search/finder/finder_holder.h"

#include <algorithm>
#include <set>
#include <utility>

#include "config/config_db.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/message_helpers.h"
#include "model/message_record.h"
#include "msglist/holders/holder_registry.h"
#include "msgbase/scan_actions.h"
#include "search/finder/folder_search_threads.h"

namespace {

// The kind of list whose default view mode the search results take.
constexpr std::int32_t kFinderViewTag = 2;

std::vector<TFinderProcessorClass> BuiltInClasses();

// The local and the virtual kinds come first, whichever unit registers a
// kind of its own while the program's statics are made.
std::vector<TFinderProcessorClass> &Classes() {
  static std::vector<TFinderProcessorClass> classes = BuiltInClasses();
  return classes;
}

}  // namespace

void RegisterFinderFolderProcessor(const TFinderProcessorClass &C) { Classes().push_back(C); }

const std::vector<TFinderProcessorClass> &FinderFolderProcessors() { return Classes(); }

// ---- TMsgFinderHolder ----

TMsgFinderHolder::~TMsgFinderHolder() {
  for (TMailMessage *M : fWithin) M->DecUse();
  if (fParams) fParams->DecRef();
}

void TMsgFinderHolder::SetData(TObject *AData) {
  auto *p = dynamic_cast<TFindMsgParams *>(AData);
  if (p) p->IncRef();
  if (fParams) fParams->DecRef();
  fParams = p;
  fFolders.reset();
}

TViewMode *TMsgFinderHolder::GetDefaultViewMode(std::int32_t) {
  return TMsgListHolder::GetDefaultViewMode(kFinderViewTag);
}

void TMsgFinderHolder::SetDefaultViewMode(std::int32_t, std::int32_t ViewModeIndex) {
  if (TConfigDB *DB = GetConfigDB()) DB->SetDefViewMode(kFinderViewTag, ViewModeIndex);
}

bool TMsgFinderHolder::Running() {
  std::lock_guard g(fRunningCS);
  return !fRunning.empty();
}

void TMsgFinderHolder::ResolveFolders() {
  if (fFolders || !fParams) return;
  auto folders = std::make_unique<std::vector<TMailFolder *>>();
  FolderListFromText(fParams->fFolders, fParams->fSubFolders, *folders);
  if (!folders->empty()) fFolders = std::move(folders);
}

void TMsgFinderHolder::SearchWithin(std::vector<TMailMessage *> Messages) {
  for (TMailMessage *M : fWithin) M->DecUse();
  fWithin = std::move(Messages);
  fSearchWithin = true;
}

void TMsgFinderHolder::Refresh(THolderRefreshType, bool WaitForCompletion) {
  if (!fParams) return;
  TFindMsgUpdater *updater = nullptr;
  if (OnRequestUpdater) OnRequestUpdater(this, updater);
  if (fSearchWithin) {
    // A search within earlier results: one processor over those messages.
    if (fWithin.empty()) {
      Finished();
      return;
    }
    auto p = std::make_unique<TFoundMessagesFinderProcessor>(this, fParams, updater, std::exchange(fWithin, {}));
    {
      std::lock_guard g(fRunningCS);
      fRunning.push_back(p.get());
    }
    if (updater) updater->TaskStarted(nullptr);
    if (MLHolders) MLHolders->ExecuteTask(std::move(p), WaitForCompletion);
    return;
  }
  ResolveFolders();
  // Each folder goes to the processor kind that weighs most for it; the
  // processors made by this refresh take further folders of their kind.
  std::vector<std::unique_ptr<TFinderFolderProcessor>> made;
  std::vector<const TFinderProcessorClass *> kinds;
  for (TMailFolder *F : fFolders ? *fFolders : std::vector<TMailFolder *>()) {
    const TFinderProcessorClass *best = nullptr;
    int bestWeight = -1;
    for (const TFinderProcessorClass &C : Classes())
      if (C.ProcessesFolder(F) && C.ProcessingWeight(F) > bestWeight) {
        best = &C;
        bestWeight = C.ProcessingWeight(F);
      }
    if (!best) continue;  // no kind takes it: left out
    std::size_t at = std::find(kinds.begin(), kinds.end(), best) - kinds.begin();
    if (at == kinds.size()) {
      made.push_back(best->Create(this, fParams, updater));
      kinds.push_back(best);
    }
    made[at]->AddFolder(F);
  }
  if (made.empty()) {
    // Nothing to search (every folder gone or left out): the search is over at once.
    Finished();
    return;
  }
  {
    std::lock_guard g(fRunningCS);
    for (auto &p : made) fRunning.push_back(p.get());
  }
  if (updater) updater->TaskStarted(nullptr);
  for (auto &p : made)
    if (MLHolders) MLHolders->ExecuteTask(std::move(p), WaitForCompletion);
}

void TMsgFinderHolder::TaskDone(TMsgListHolderTask *ATask) {
  bool last = false;
  {
    std::lock_guard g(fRunningCS);
    const auto it = std::find(fRunning.begin(), fRunning.end(), ATask);
    if (it != fRunning.end()) {
      fRunning.erase(it);
      last = fRunning.empty();
    }
  }
  TMsgListHolder::TaskDone(ATask);
  if (last) Finished();
}

void TMsgFinderHolder::Finished() {
  if (OnFinishRequests) OnFinishRequests(this);
  TFindMsgUpdater *updater = nullptr;
  if (OnRequestUpdater) OnRequestUpdater(this, updater);
  if (updater) updater->TaskFinished(nullptr);
}

void TMsgFinderHolder::ProcessChange(TMsgListChanger &C) {
  ResolveFolders();
  if (!fFolders) return;
  T64HashTable changed, removed;
  for (std::int32_t f = 0; f < C.FolderCount(); ++f) {
    TMailFolder *F = C.GetFolder(f);
    if (!F || std::find(fFolders->begin(), fFolders->end(), F) == fFolders->end()) continue;
    if (C.ChangeAction() == mlaReplace) {
      ApplyReplacements(F, C);
      continue;
    }
    std::lock_guard l(CS);
    TFolderHashTable *T = FolderTable(F, false);
    if (!T) continue;
    const std::int32_t n = C.FolderMessageCount(F);
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t idx = C.FolderMessage(F, i);
      auto *M = idx >= 0 ? static_cast<TMailMessage *>(T->ObjectByHash(static_cast<std::uint32_t>(idx))) : nullptr;
      if (!M) continue;
      // A removal takes the message out; any other change is shown, and a
      // message it marks deleted leaves as well.
      if (C.ChangeAction() != mlaRemove) {
        C.PerformChange(F, i, M);
        M->ResetAll();
      }
      SortChangedMessage(F, idx, M, C.ChangeAction() != mlaRemove && !M->Deleted(), *T, changed, removed);
    }
  }
  if (changed.Count()) {
    changed.Sort();
    NotifyMessagesChanged(changed);
  }
  if (removed.Count()) {
    removed.Sort();
    NotifyMessagesDeleted(removed);
    for (int i = 0; i < removed.Count(); ++i) static_cast<TMailMessage *>(removed.GetItem(i))->DecUse();
  }
}

// ---- the processors ----

TFinderFolderProcessor::TFinderFolderProcessor(TMsgListHolder *AOwner, TFindMsgParams *AParams,
                                               TFindMsgUpdater *AUpdater)
    : TMsgListHolderTask(AOwner), fParams(AParams), fUpdater(AUpdater) {
  if (fParams) fParams->IncRef();
  if (fUpdater) fUpdater->IncUse();
}

TFinderFolderProcessor::~TFinderFolderProcessor() {
  if (fUpdater) fUpdater->DecUse();
  if (fParams) fParams->DecRef();
}

bool TFinderFolderProcessor::AddFolder(TMailFolder *F) {
  if (!F || !ProcessesFolder(F)) return false;
  fFolders.push_back(F);
  return true;
}

TFinderMsgLoader *TFinderFolderProcessor::CreateLoader(TFinderFlagMasks &Masks) const {
  Masks = FinderFlagMasks(fParams->fScope);
  return CreateFinderSearcher(*fParams, fUpdater, NowLocal());
}

bool TLocalFolderFinderProcessor::ProcessesFolder(TMailFolder *F) const { return F && F->NeedsBase(); }

namespace {

// Between the walk and the searcher: hands every record on to the searcher,
// or, once Collect is set, takes the index of every record the walk shows
// and loads none, for the search threads to load and test.
class TIndexCollector : public TMBaseDefLoadFilter {
public:
  explicit TIndexCollector(TMBaseDefLoadFilter &ASearcher) : fSearcher(ASearcher) {
    DeletedMode = ASearcher.DeletedMode;
    LoadAhead = ASearcher.LoadAhead;
    IncUse();  // lives on the stack
  }
  bool IsHeaderOK(TMailFolder *F, std::int32_t Index, const TUNewBaseIdxRecord &Rec) override {
    if (!Collect) return fSearcher.IsHeaderOK(F, Index, Rec);
    Indices.push_back(Index);
    return false;
  }
  bool IsMessageOK(TMailMessage *M, TFolderBase *MB, bool &Stop) override {
    return fSearcher.IsMessageOK(M, MB, Stop);
  }
  bool Collect = false;
  std::vector<std::int32_t> Indices;

private:
  TMBaseDefLoadFilter &fSearcher;
};

// The searchers of the search threads, one use each, freed with the holder.
struct TThreadSearchers {
  ~TThreadSearchers() {
    for (TMsgSrcBasicSearcher *W : List) W->DecUse();
  }
  std::vector<TMsgSrcBasicSearcher *> List;
};

}  // namespace

void TLocalFolderFinderProcessor::MainAction() {
  if (fFolders.empty() || !fParams) return;
  const TFinderFlagMasks masks = FinderFlagMasks(fParams->fScope);
  const TDateTime now = NowLocal();
  TFinderMsgLoader *searcher = CreateFinderSearcher(*fParams, fUpdater, now);
  searcher->IncUse();
  // Only the text conditions' searchers test on several threads: their tests
  // read the record and the stored message and nothing else. A search of
  // the records' fields alone reads no stored message and gains nothing.
  const TFinderSearcherKind kind = FinderSearcherKind(*fParams);
  const TFilterMessageParts parts = searcher->MsgPartsRequired();
  auto *textSearcher = (kind == fskAllText || kind == fskAnyText) && (parts.Has(fmpBody) || parts.Has(fmpRfcHeader))
                           ? dynamic_cast<TMsgSrcBasicSearcher *>(searcher)
                           : nullptr;
  TThreadSearchers workers;
  for (TMailFolder *F : fFolders) {
    if (fUpdater && fUpdater->CheckStop()) break;
    std::int32_t total = 0;
    unsigned threads = 1;
    TIndexCollector collector(*searcher);
    searcher->ReverseOrder = true;
    // A folder whose base cannot be opened is passed over without a word.
    const bool read = EnumFolderIndex(
        F, collector, masks.FlagsOn, masks.FlagsOff, true,
        [&](TFolderBase &Base, std::int32_t Count) {
          total = Count;
          searcher->SetFolder(F, &Base, Count);
          threads = textSearcher ? FolderSearchThreads(Count, SearchThreads) : 1;
          if (threads <= 1) return;
          while (workers.List.size() < threads) {
            auto *w = static_cast<TMsgSrcBasicSearcher *>(CreateFinderSearcher(*fParams, nullptr, now));
            w->IncUse();
            workers.List.push_back(w);
          }
          for (unsigned k = 0; k < threads; ++k) workers.List[k]->SetFolder(F, &Base, Count);
          collector.Collect = true;
        },
        [&](TFolderBase &Base) {
          if (threads <= 1) return;
          const std::vector<TMsgSrcBasicSearcher *> used(workers.List.begin(), workers.List.begin() + threads);
          // The threads' sources let go of the base before it closes, and
          // the base of the file handles the threads read through, also
          // when a test raised.
          struct TLetGo {
            const std::vector<TMsgSrcBasicSearcher *> &Used;
            TFolderBase &Base;
            ~TLetGo() {
              for (TMsgSrcBasicSearcher *W : Used) W->SetFolder(nullptr, nullptr, 0);
              Base.ReleaseReadHandles();
            }
          } letGo{used, Base};
          // A stop ends the walk; the next folder's check sees it again.
          (void)SearchFolderOnThreads(Base, F, collector.Indices, *textSearcher, used);
        });
    searcher->ReverseOrder = false;
    if (read && fUpdater) fUpdater->UpdateFolder(F, total, false, total);
  }
  searcher->DecUse();
}

bool TVirtualFolderFinderProcessor::ProcessesFolder(TMailFolder *F) const {
  return F && F->IsVirtual() && !F->NeedsBase();
}

bool TVirtualFolderFinderProcessor::AddFolder(TMailFolder *F) {
  if (!TFinderFolderProcessor::AddFolder(F)) return false;
  if (TMsgListHolder *H = MLHolders ? MLHolders->GetFolderHolder(F, false, true) : nullptr) {
    H->KeepForTask();
    fHolders.push_back(H);
  }
  return true;
}

TVirtualFolderFinderProcessor::~TVirtualFolderFinderProcessor() {
  // A registry that went first took its holders with it.
  std::vector<TMsgListHolder *> left = std::exchange(fHolders, {});
  for (TMsgListHolder *H : left)
    if (MLHolders && MLHolders->HasHolder(H)) H->ReleaseForTask();
}

void TVirtualFolderFinderProcessor::ReleaseHolders() {
  for (TMsgListHolder *H : std::exchange(fHolders, {})) H->ReleaseForTask();
}

namespace {

// Passes the messages (one use of each, given back) through the searcher,
// each message once, the messages of one folder read through that folder's
// base; answers whether the searcher asked to stop.
bool SearchHeldMessages(std::vector<TMailMessage *> Held, TFinderMsgLoader &Searcher, const TFinderFlagMasks &Masks,
                        std::set<std::pair<TMailFolder *, std::int32_t>> &Seen) {
  std::stable_sort(Held.begin(), Held.end(), [](TMailMessage *X, TMailMessage *Y) { return X->Folder < Y->Folder; });
  TMailFolder *current = nullptr;
  std::unique_ptr<TFolderBase> base;
  bool stop = false;
  for (TMailMessage *M : Held) {
    const std::uint32_t flags = M->BaseFlags();
    const bool shown = (flags & Masks.FlagsOn) == Masks.FlagsOn && (flags & Masks.FlagsOff) == 0;
    if (!stop && shown && Seen.insert({M->Folder, M->BaseIdx}).second) {
      if (M->Folder != current || !base) {
        if (base) base->EndRead();
        current = M->Folder;
        base = current ? OpenFolderBase(current) : nullptr;
        if (base && !base->BeginRead()) base.reset();
        Searcher.SetFolder(current, base.get(), base ? base->Count() : 0);
      }
      if (base) Searcher.IsMessageOK(M, base.get(), stop);
    }
    M->DecUse();
  }
  if (base) base->EndRead();
  return stop;
}

}  // namespace

void TVirtualFolderFinderProcessor::MainAction() {
  if (fHolders.empty() || !fParams) {
    ReleaseHolders();
    return;
  }
  TFinderFlagMasks masks;
  TFinderMsgLoader *searcher = CreateLoader(masks);
  searcher->IncUse();
  std::set<std::pair<TMailFolder *, std::int32_t>> seen;
  for (TMsgListHolder *H : fHolders) {
    if (fUpdater && fUpdater->CheckStop()) break;
    if (!H->ListValid()) H->Refresh(hrtRoutine, true);
    std::vector<TMailMessage *> held;
    H->ForEachMessage([&held](TMsgListHolder *, TMailMessage *M, bool &) {
      M->IncUse();
      held.push_back(M);
    });
    if (SearchHeldMessages(std::move(held), *searcher, masks, seen)) break;
  }
  searcher->DecUse();
  ReleaseHolders();
}

TFoundMessagesFinderProcessor::TFoundMessagesFinderProcessor(TMsgListHolder *AOwner, TFindMsgParams *AParams,
                                                             TFindMsgUpdater *AUpdater,
                                                             std::vector<TMailMessage *> Messages)
    : TFinderFolderProcessor(AOwner, AParams, AUpdater), fMessages(std::move(Messages)) {}

TFoundMessagesFinderProcessor::~TFoundMessagesFinderProcessor() {
  for (TMailMessage *M : fMessages) M->DecUse();
}

void TFoundMessagesFinderProcessor::MainAction() {
  std::vector<TMailMessage *> held = std::exchange(fMessages, {});
  if (!fParams || (fUpdater && fUpdater->CheckStop())) {
    for (TMailMessage *M : held) M->DecUse();
    return;
  }
  TFinderFlagMasks masks;
  TFinderMsgLoader *searcher = CreateLoader(masks);
  searcher->IncUse();
  std::set<std::pair<TMailFolder *, std::int32_t>> seen;
  SearchHeldMessages(std::move(held), *searcher, masks, seen);
  searcher->DecUse();
}

namespace {

std::vector<TFinderProcessorClass> BuiltInClasses() {
  return {{[](TMailFolder *F) { return F && F->NeedsBase(); }, [](TMailFolder *) { return 0; },
           [](TMsgListHolder *O, TFindMsgParams *P, TFindMsgUpdater *U) -> std::unique_ptr<TFinderFolderProcessor> {
             return std::make_unique<TLocalFolderFinderProcessor>(O, P, U);
           }},
          {[](TMailFolder *F) { return F && F->IsVirtual() && !F->NeedsBase(); }, [](TMailFolder *) { return 100; },
           [](TMsgListHolder *O, TFindMsgParams *P, TFindMsgUpdater *U) -> std::unique_ptr<TFinderFolderProcessor> {
             return std::make_unique<TVirtualFolderFinderProcessor>(O, P, U);
           }}};
}

// The unit's initialisation: the holder class (the processor kinds are made on first use).
bool InitializeFinder() {
  RegisterMsgListHolder(HolderClassOf<TMsgFinderHolder>());
  (void)Classes();
  return true;
}
const bool gFinderRegistered = InitializeFinder();

}  // namespace
