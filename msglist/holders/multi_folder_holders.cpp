/*
 * Runs message lists that draw on several folders, and the address history, which collects the
 * messages to or from one address. Lists with the same folders, filter and subfolder choice share
 * one counted TMultiFldFltRecord, found by hash under the records lock. A holder turns its record
 * into a filter and a folder set, then applies broadcast changes to its own copies of the messages
 * before it tells its viewers. The address history fills itself by a background scan instead: its
 * holder starts a TAddrHistoryMLScanner, which runs one action per folder, and takes the report in
 * TaskDone. MultiFolderLock guards the folder sets, while CS guards the message tables.
 */
#include "msglist/holders/multi_folder_holders.h"

#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "config/config_db.h"
#include "config/workplace_settings.h"
#include "foundation/name_hashes.h"
#include "foundation/regex_literal.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/folder_registry.h"
#include "model/message_helpers.h"
#include "model/message_record.h"
#include "msgbase/folder_actions.h"
#include "msgbase/scan_actions.h"
#include "msglist/holders/address_history.h"
#include "msglist/holders/holder_registry.h"
#include "net/tasks/task_executor.h"
#include "platform/utf.h"

namespace {

std::unique_ptr<TPellamCriticalSection> &MultiFolderLockSlot() {
  static std::unique_ptr<TPellamCriticalSection> cs;
  return cs;
}

std::mutex &RecordsLock() {
  static std::mutex m;
  return m;
}
// Several records may share a key, so a hit on the hash still needs a comparison of the texts.
std::multimap<std::uint32_t, TMultiFldFltRecord *> &Records() {
  static std::multimap<std::uint32_t, TMultiFldFltRecord *> r;
  return r;
}

// The separator keeps pairs such as "ab" with "c" and "a" with "bc" from giving the same input.
// The subfolder choice is not part of the hash; GetMultiFldFltRecord compares it separately.
std::uint32_t RecordHash(const std::u16string &AFolders, const std::u16string &AFilter) {
  return Crc32OfTextCI(AFolders + u"\x02\x02\x01\x02\x02" + AFilter);
}

// The view tag of the address-history lists.
constexpr std::int32_t kAddrHistoryViewTag = 6;

}  // namespace

TPellamCriticalSection &MultiFolderLock() {
  if (!MultiFolderLockSlot()) CreateMultiFolderLock();
  return *MultiFolderLockSlot();
}

void CreateMultiFolderLock() {
  static std::once_flag once;
  std::call_once(once, [] { MultiFolderLockSlot() = std::make_unique<TPellamCriticalSection>(u"MultiFolder"); });
}

// ---- TMultiFldFltRecord

TMultiFldFltRecord::TMultiFldFltRecord(const std::u16string &AFolders, const std::u16string &AFilter, bool ASubFolders)
    : fFoldersStr(AFolders), fFilterStr(AFilter), fSubFolders(ASubFolders), Hash(RecordHash(AFolders, AFilter)) {}

void TMultiFldFltRecord::RegisterUse() {
  std::lock_guard<std::mutex> l(RecordsLock());
  ++fUseCount;
}

// The count reaches zero and the record leaves the table under one hold of the lock, so
// GetMultiFldFltRecord cannot hand out a record about to be deleted. After this call the caller
// must not touch the record unless it holds another use.
void TMultiFldFltRecord::UnregisterUse() {
  {
    std::lock_guard<std::mutex> l(RecordsLock());
    if (--fUseCount > 0) return;
    auto range = Records().equal_range(Hash);
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == this) {
        // The match is by pointer, because a different record may stand under the same hash.
        Records().erase(it);
        break;
      }
  }
  delete this;
}

std::int32_t TMultiFldFltRecord::UseCount() {
  std::lock_guard<std::mutex> l(RecordsLock());
  return fUseCount;
}

// The caller receives one use, for a found record as for a new one, and must give it back with
// UnregisterUse. Search and insertion share one hold of the lock, so two threads asking for the
// same data get the same record.
TMultiFldFltRecord *GetMultiFldFltRecord(const std::u16string &AFolders, const std::u16string &AFilter,
                                         bool ASubFolders) {
  std::lock_guard<std::mutex> l(RecordsLock());
  const std::uint32_t h = RecordHash(AFolders, AFilter);
  auto range = Records().equal_range(h);
  for (auto it = range.first; it != range.second; ++it) {
    TMultiFldFltRecord *R = it->second;
    if (R->fSubFolders == ASubFolders && CompareTextW(R->fFoldersStr, AFolders) == 0 &&
        CompareTextW(R->fFilterStr, AFilter) == 0) {
      // Calling RegisterUse here would lock the same non-recursive mutex twice.
      ++R->fUseCount;  // the records lock is held
      return R;
    }
  }
  auto *R = new TMultiFldFltRecord(AFolders, AFilter, ASubFolders);
  Records().emplace(h, R);
  R->fUseCount = 1;
  return R;
}

std::int32_t MultiFldFltRecordCount() {
  std::lock_guard<std::mutex> l(RecordsLock());
  return static_cast<std::int32_t>(Records().size());
}

// ---- TMultiFolderMLHolder

TMultiFolderMLHolder::~TMultiFolderMLHolder() {
  // The viewers leave first, while the messages, the filter and the record they may still ask
  // about exist.
  DetachViewers();
  FreeData();
  ReleaseFilter();
  if (fData) fData->UnregisterUse();
}

void TMultiFolderMLHolder::SetData(TObject *AData) {
  ReleaseFilter();
  if (fData) fData->UnregisterUse();
  // Data of another type gives null and leaves the holder without record and filter.
  fData = dynamic_cast<TMultiFldFltRecord *>(AData);
  if (!fData) return;
  fData->RegisterUse();
  MakeFilter();
}

void TMultiFolderMLHolder::ReleaseFilter() {
  if (TXTMLFilter *F = std::exchange(fFilter, nullptr)) F->UnregisterUse();
}

// An empty filter text leaves fFilter null. Otherwise the holder takes one use of the parsed
// chain, which ReleaseFilter returns.
void TMultiFolderMLHolder::MakeFilter() {
  ReleaseFilter();
  if (!fData || fData->fFilterStr.empty()) return;
  fFilter = ParseFilterText(fData->fFilterStr, flHolder);
  if (fFilter) fFilter->RegisterUse();
}

// The folder text is resolved once and the set then kept. A null fFolders means not resolved yet,
// which differs from an empty set.
void TMultiFolderMLHolder::ResolveFolders() {
  std::lock_guard<TPellamCriticalSection> l(MultiFolderLock());
  if (fFolders || !fData) return;
  std::vector<TMailFolder *> L;
  FolderListFromText(fData->fFoldersStr, fData->fSubFolders, L);
  fFolders = std::make_unique<std::set<TMailFolder *>>(L.begin(), L.end());
}

bool TMultiFolderMLHolder::IsFolderOfMine(TMailFolder *AFolder) {
  std::lock_guard<TPellamCriticalSection> l(MultiFolderLock());
  // Before the folders are resolved every folder counts as belonging here, whereas IsFolderViewed
  // answers no in the same state.
  return !fFolders || fFolders->count(AFolder);
}

TViewMode *TMultiFolderMLHolder::GetDefaultViewMode(std::int32_t AViewTag) {
  // The shift gives these lists view modes of their own: tag 3 is looked up as 2003.
  return TMsgListHolder::GetDefaultViewMode(AViewTag + 2000);
}

bool TMultiFolderMLHolder::IsFolderViewed(TMailFolder *AFolder) {
  std::lock_guard<TPellamCriticalSection> l(MultiFolderLock());
  return HasViewers() && fFolders && fFolders->count(AFolder);
}

bool TMultiFolderMLHolder::ListValid() {
  std::lock_guard<TPellamCriticalSection> l(MultiFolderLock());
  return fFolders && !fToScan;
}

void TMultiFolderMLHolder::ProcessChange(TMsgListChanger &C) {
  ResolveFolders();
  {
    std::lock_guard<TPellamCriticalSection> l(MultiFolderLock());
    if (!fFolders) return;
  }
  const TMLChangeAction action = C.ChangeAction();
  if (action != mlaChange && action != mlaAdd) return;
  // The changer may name a folder more than once; without this list its changes would be applied
  // again on each mention.
  std::vector<TMailFolder *> folders;
  for (std::int32_t i = 0; i < C.FolderCount(); ++i)
    if (TMailFolder *F = C.GetFolder(i); F && std::find(folders.begin(), folders.end(), F) == folders.end())
      folders.push_back(F);
  T64HashTable changed, removed;
  TMsgList added;
  for (TMailFolder *F : folders) {
    if (!IsFolderOfMine(F)) continue;
    if (action == mlaChange) {
      std::lock_guard<TPellamCriticalSection> l(CS);
      TFolderHashTable *T = FolderTable(F, false);
      const std::int32_t n = C.FolderMessageCount(F);
      for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t idx = C.FolderMessage(F, i);
        // A folder with no table here, a negative index or a message not held gives null, and that
        // message is skipped.
        TMailMessage *M = T && idx >= 0 ? static_cast<TMailMessage *>(T->ObjectByHash(static_cast<std::uint32_t>(idx))) : nullptr;
        if (!M) continue;
        // The order matters: the change is applied, the cached texts are dropped, and only then
        // does MessageOK judge the message, so that it sees the new state.
        C.PerformChange(F, i, M);
        M->ResetAll();
        SortChangedMessage(F, idx, M, MessageOK(M), *T, changed, removed);
      }
    } else {
      std::unique_ptr<TMsgList> L(C.GetFolderMessageList(true, F, nullptr, nullptr));
      if (!L) continue;
      // New messages enter the holder's own tables before the viewers hear
      // of them, so that the viewers' next refill from the holder keeps them.
      for (TMailMessage *M : *L) {
        if (!M || !MessageOK(M)) continue;
        // The holder lists a copy of its own, so the uses that came with the list can all be
        // released below.
        TMailMessage *Copy = M->_Copy(true);
        if (!Copy->Folder) Copy->Folder = F;
        if (InsertMessage(Copy)) added.push_back(Copy);
      }
      for (TMailMessage *M : *L)
        if (M) M->DecUse();
    }
  }
  if (changed.Count()) {
    changed.Sort();
    NotifyMessagesChanged(changed);
  }
  if (!added.empty()) NotifyMessagesAdded(added, true);
  if (removed.Count()) {
    removed.Sort();
    NotifyMessagesDeleted(removed);
    // These uses are let go only after the viewers have been told, since the table passed to them
    // points at the messages.
    for (int i = 0; i < removed.Count(); ++i) static_cast<TMailMessage *>(removed.GetItem(i))->DecUse();
  }
}

// ---- TAddrHistoryMLHolder

TViewMode *TAddrHistoryMLHolder::GetDefaultViewMode(std::int32_t) {
  // Calls the base directly and so avoids the shift of 2000 made by TMultiFolderMLHolder;
  // SetDefaultViewMode writes under the same tag.
  return TMsgListHolder::GetDefaultViewMode(kAddrHistoryViewTag);
}

void TAddrHistoryMLHolder::SetDefaultViewMode(std::int32_t, std::int32_t ViewModeIndex) {
  if (TConfigDB *DB = GetConfigDB()) DB->SetDefViewMode(kAddrHistoryViewTag, ViewModeIndex);
}

void TAddrHistoryMLHolder::ResolveFolders() {
  std::lock_guard<TPellamCriticalSection> l(MultiFolderLock());
  // The set is empty but not null: with null, ProcessChange would give up and IsFolderOfMine would
  // accept every folder.
  if (!fFolders) fFolders = std::make_unique<std::set<TMailFolder *>>();
}

// The text is quoted, so a dot in it matches only a dot. The look-arounds refuse a word character
// on either side: "bob" is found in "x.bob" but not in "bobby". Unlike a word boundary, they also
// work when the text begins or ends with a character that is not a word character.
std::string TAddrHistoryMLHolder::AddressPattern(const std::u16string &AAddress) {
  const std::string text = Utf16ToUtf8(TrimW(AAddress));
  return "(?<!\\w)" + QuotePcreLiteral(text) + "(?!\\w)";
}

bool TAddrHistoryMLHolder::MessageOK(TMailMessage *M) {
  if (!M || M->Deleted() || !fData) return false;
  // The pattern is built on the first message judged and kept for the ones that follow.
  if (!RE) {
    RE = std::make_unique<TPcre>();
    RE->SetPattern(AddressPattern(fData->fFilterStr));
    TPattOptions o;
    o.Include(poCaseless);
    o.Include(poUTF8);
    RE->SetPattOptions(o);
  }
  for (const std::string &A : {M->FromAddr(), M->ToAddr(), M->ReplyAddr()})
    if (!A.empty() && RE->Match(A) > 0) return true;
  return false;
}

// Asking is what starts the first scan. The answer is true even while that scan runs, so
// RegisterViewer does not call Refresh a second time; the messages arrive later through TaskDone.
bool TAddrHistoryMLHolder::ListValid() {
  if (!fScanStarted) Refresh(hrtStartup, false);
  return true;
}

void TAddrHistoryMLHolder::Refresh(THolderRefreshType RefreshType, bool WaitForCompletion) {
  if (RefreshType == hrtStartup && fScanStarted) return;
  // Set before the task is handed over, so that a ListValid call made meanwhile does not start
  // another scan. Refresh types other than hrtStartup scan again regardless.
  fScanStarted = true;
  if (MLHolders) MLHolders->ExecuteTask(std::make_unique<TAddrHistoryMLScanner>(this, fData), WaitForCompletion);
}

void TAddrHistoryMLHolder::TaskDone(TMsgListHolderTask *ATask) {
  if (auto *T = dynamic_cast<TScanFolderReportTask *>(ATask); T && T->Owner == this && T->Report) {
    // A later scan reports the held messages again: they stay listed once.
    AddMessages(T->Report->Messages, true, false, true);
    fGotListOnce = true;
  }
  // The base frees ATask, so this must come after the last use of its report.
  TMsgListHolder::TaskDone(ATask);
}

// ---- TAddrHistoryMLScanner

TAddrHistoryMLScanner::TAddrHistoryMLScanner(TMsgListHolder *AOwner, TMultiFldFltRecord *AData)
    : TMsgListHolderTask(AOwner) {
  // MainAction reads the address back from this value; the scanner keeps no pointer to AData.
  if (AData) SetWStr(kScanEmailAddressValue, AData->fFilterStr);
  SetBool(1541, true);
  SetBool(1542, true);
}

// Only raises flags and does not wait. fCancel also reaches the action being executed and those
// already handed over as TPendingFolderAction.
bool TAddrHistoryMLScanner::Terminate() {
  fTerminated.store(1);
  fCancel->store(true);
  return true;
}

namespace {

// A scan action still working when the scan ended, finished on the main
// thread: it counts as done once the action is, and a stop reaches it
// through the flag it shares with the scan that started it.
class TPendingFolderAction : public TSmallTask {
public:
  // Sharing the flag keeps it alive for the action, which may outlast the scanner.
  TPendingFolderAction(std::unique_ptr<TFolderAction> A, std::shared_ptr<std::atomic<bool>> ACancel)
      : fAction(std::move(A)), fCancel(std::move(ACancel)) {}
  const char *ClassName() const override { return "TPendingFolderAction"; }
  bool Terminate() override {
    fCancel->store(true);
    return true;
  }
  bool Terminated() override { return !fAction->StillRunning(); }

private:
  std::unique_ptr<TFolderAction> fAction;
  std::shared_ptr<std::atomic<bool>> fCancel;
};

}  // namespace

// Scans in rounds: build fills the actions for the current folder setting, each is run, and build
// is asked again. An unchanged setting adds nothing and ends the loop. Only the last setting is
// remembered, so a change from A to B and back to A during the scan runs the folders of A again.
void TAddrHistoryMLScanner::MainAction() {
  SetPtr(kScanEmailHolderValue, Owner);
  const std::u16string addr = GetWStr(kScanEmailAddressValue);
  // Each way out below must undo this mark, including the one by exception.
  MarkAddressScanning(addr);
  std::vector<std::unique_ptr<TFolderAction>> actions;  // not run yet
  std::vector<TSmallTask *> running;                    // run, still working
  // This start value differs from an empty setting, so the first build goes ahead even when no
  // folders are configured.
  std::u16string lastFolders(1, u'\x01');
  auto build = [&] {
    const std::u16string setting = WorkplaceSettings().AddressScanFolders;
    if (setting == lastFolders) return;
    lastFolders = setting;
    std::vector<TMailFolder *> folders;
    FolderListFromText(setting, false, folders);
    // Without configured folders the scan covers the root user and every other user whose
    // OKPassword holds.
    if (folders.empty()) {
      std::vector<TUser *> users;
      if (RootUser()) users.push_back(RootUser());
      for (TUser *U : UsersList())
        if (U && U != RootUser() && U->OKPassword()) users.push_back(U);
      std::function<void(TMailFolder *)> walk = [&](TMailFolder *F) {
        for (int i = 0; i < F->Count(); ++i) {
          TMailFolder *S = F->GetSubfolder(i);
          // A virtual folder is left out itself, but the folders below it are still visited.
          if (!S->IsVirtual()) folders.push_back(S);
          walk(S);
        }
      };
      for (TUser *U : users)
        if (U->Folders) walk(U->Folders);
    }
    CreateFolderActionList("scan.email", this, folders, actions, WorkplaceSettings().AddressScanSubFolders);
  };
  // Actions still working leave for the main thread in one list, whatever ends the scan.
  auto handOver = [&] {
    // The exchange empties the list as it passes it on, so a second call cannot hand over the same
    // tasks again.
    if (!running.empty()) FinishSmallTasks(std::exchange(running, {}));
  };
  try {
    build();
    while (!actions.empty()) {
      for (auto &A : actions) {
        if (Terminated()) break;  // a stop drops every action not run
        // An action that fails is logged and the scan goes on with the next folder.
        try {
          A->Cancel = fCancel.get();
          A->Execute();
        } catch (const std::exception &E) {
          WriteExLog(u"AddrHistory", u"TAddrHistoryMLScanner.MainAction", &E);
        }
        if (A->StillRunning()) {
          // The wrapper takes the action over and leaves A empty, so clearing the list later does
          // not destroy an action that still works.
          running.push_back(new TPendingFolderAction(std::move(A), fCancel));
        } else {
          A->Terminated = true;
          A.reset();
        }
      }
      // Also drops the actions a stop left unrun; with the list empty and no new build, the loop
      // ends.
      actions.clear();
      // A folder setting changed meanwhile adds the actions of its folders.
      if (!Terminated()) build();
    }
  } catch (...) {
    handOver();
    UnmarkAddressScanning(addr);
    throw;
  }
  handOver();
  UnmarkAddressScanning(addr);
}
