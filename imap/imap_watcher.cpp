/*
 * Keeps a selected folder's server numbering in step with its local base. Sequence numbers resolve
 * to UIDs through a table of blocks, and UIDs to base indexes through a map that is built on
 * demand and dropped when it no longer fits. Expunged walks that whole path: number, UID, index,
 * then a gone mark on the record. The table and the map change under CS, while broadcasts to the
 * message lists go out after CS is released. The registry hands out counted watchers under a lock
 * of its own.
 */
#include "imap/imap_watcher.h"

#include <algorithm>
#include <mutex>

#include "filters/msgactions/msglist_changers.h"
#include "filters/msgactions/msglist_holders.h"
#include "foundation/exceptions.h"
#include "imap/imap_responses.h"
#include "model/folder.h"
#include "model/folder_files.h"
#include "model/message_record.h"
#include "model/msglist_changers.h"
#include "model/folder_store.h"

namespace {

// A block is split once it passes twice this many entries, which bounds the work an insertion or
// removal does inside one block.
constexpr std::size_t kSeqBlock = 512;

// Temporary IMAP values of a folder touched here.
constexpr std::int32_t vSearchDeletedAll = 328, vSearchDeletedUnseen = 329, vStatusMessagesValue = 330,
                       vStatusMessagesValid = 331, vUntaggedExistsValue = 338, vUntaggedExistsValid = 339,
                       vSearchUnseenAll = 345, vSearchUnseenValid = 346;

// The whole list of a folder is to be read again.
class TImapFolderClearedChanger : public TMsgListChanger {
public:
  explicit TImapFolderClearedChanger(TMailFolder *AFolder) : fFolder(AFolder) {}
  TMLChangeAction ChangeAction() override { return mlaEntireFolder; }
  // The change concerns one folder, so index 0 names it and other indexes answer null.
  TMailFolder *GetFolder(std::int32_t I) override { return I == 0 ? fFolder : nullptr; }

private:
  TMailFolder *fFolder;
};

// Takes the changer over; when there are no holders it is destroyed on return.
void Broadcast(std::unique_ptr<TMsgListChanger> C) {
  if (auto h = GetMsgListHolders()) h->BroadcastChange(std::move(C));
}

std::mutex &RegistryLock() {
  static std::mutex m;
  return m;
}

// Read and changed only with RegistryLock() held.
std::vector<TImapFolderWatcher *> &Registry() {
  static std::vector<TImapFolderWatcher *> r;
  return r;
}

}  // namespace

// ---- Sequence table ------------------------------------------------------------

std::size_t TImapSeqTable::BlockFor(std::uint32_t ASeq) const {
  // The first block whose last number is not below ASeq, else the last block.
  std::size_t lo = 0, hi = fBlocks.size();
  // Last() reads the back entry, so no block searched here may be empty; callers turn away an
  // empty table first.
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (fBlocks[mid].Last() < static_cast<std::int64_t>(ASeq)) lo = mid + 1;
    else hi = mid;
  }
  // A number above all entries falls to the last block, where Add appends it. Without blocks the
  // subtraction would wrap around.
  return lo < fBlocks.size() ? lo : fBlocks.size() - 1;
}

void TImapSeqTable::Add(std::uint32_t ASeq, std::uint32_t AUID) {
  if (ASeq == 0) return;
  if (fBlocks.empty()) fBlocks.emplace_back();
  // A lone empty block, just created or left by Purge, is used directly, because BlockFor would
  // read the last entry of an empty vector.
  std::size_t b = fBlocks.empty() || fBlocks.back().E.empty() ? fBlocks.size() - 1 : BlockFor(ASeq);
  TBlock &B = fBlocks[b];
  // The search runs in the block's stored numbers: with Shift 3, sequence number 700 is stored as
  // 703 and so sorts correctly among entries that were never rewritten.
  const std::uint32_t stored = static_cast<std::uint32_t>(ASeq + B.Shift);
  auto it = std::lower_bound(B.E.begin(), B.E.end(), stored,
                             [](const auto &P, std::uint32_t V) { return P.first < V; });
  if (it != B.E.end() && it->first == stored) {
    it->second = AUID;
    return;
  }
  B.E.insert(it, {stored, AUID});
  // At 1025 entries the first 512 stay and the other 513 move to a new block right behind. Stored
  // numbers are moved unchanged, so the new block has to start with the same Shift.
  if (B.E.size() > 2 * kSeqBlock) {
    TBlock N;
    N.Shift = B.Shift;
    N.E.assign(B.E.begin() + kSeqBlock, B.E.end());
    B.E.resize(kSeqBlock);
    fBlocks.insert(fBlocks.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(N));
  }
}

std::uint32_t TImapSeqTable::Find(std::uint32_t ASeq) const {
  if (fBlocks.empty() || fBlocks.back().E.empty()) return 0;
  const TBlock &B = fBlocks[BlockFor(ASeq)];
  const std::uint32_t stored = static_cast<std::uint32_t>(ASeq + B.Shift);
  auto it = std::lower_bound(B.E.begin(), B.E.end(), stored,
                             [](const auto &P, std::uint32_t V) { return P.first < V; });
  return it != B.E.end() && it->first == stored ? it->second : 0;
}

bool TImapSeqTable::Purge(std::uint32_t ASeq) {
  if (fBlocks.empty() || fBlocks.back().E.empty()) return false;
  std::size_t b = BlockFor(ASeq);
  TBlock &B = fBlocks[b];
  const std::uint32_t stored = static_cast<std::uint32_t>(ASeq + B.Shift);
  auto it = std::lower_bound(B.E.begin(), B.E.end(), stored,
                             [](const auto &P, std::uint32_t V) { return P.first < V; });
  if (it == B.E.end() || it->first != stored) return false;
  // Later entries of this block are rewritten, later blocks just get a larger Shift. With 4, 5, 6
  // here and 600 in the next block, purging 5 turns 6 into 5 and makes the 600 read as 599.
  for (auto j = it + 1; j != B.E.end(); ++j) --j->first;
  B.E.erase(it);
  for (std::size_t k = b + 1; k < fBlocks.size(); ++k) ++fBlocks[k].Shift;
  // Keeps the rule BlockFor relies on: a block may be empty only when it is the single one left.
  if (B.E.empty() && fBlocks.size() > 1) fBlocks.erase(fBlocks.begin() + static_cast<std::ptrdiff_t>(b));
  return true;
}

std::size_t TImapSeqTable::Count() const {
  std::size_t n = 0;
  for (const auto &B : fBlocks) n += B.E.size();
  return n;
}

// ---- Watcher -------------------------------------------------------------------

void TImapFolderWatcher::UpdateCounter(const std::string &ACounter, std::int64_t ANumber) {
  std::lock_guard<TPellamCriticalSection> g(CS);
  auto v = static_cast<std::int32_t>(ANumber);
  switch (LookupImapAtom(ACounter)) {
    case iaUIDValidity: fUidValidity = v; break;
    case iaUnseen: fUnseen = v; break;
    case iaUIDNext: fUidNext = v; break;
    case iaExists: fExists = v; break;
    default: break;
  }
}

void TImapFolderWatcher::AddSeq(std::uint32_t ASeq, std::uint32_t AServerUID) {
  std::lock_guard<TPellamCriticalSection> g(CS);
  fServerSeqToUID.Add(ASeq, AServerUID);
}

std::uint32_t TImapFolderWatcher::FindUidBySeq(std::uint32_t ASeq) const {
  std::lock_guard<TPellamCriticalSection> g(CS);
  return fServerSeqToUID.Find(ASeq);
}

void TImapFolderWatcher::PurgeSeq(std::uint32_t ASeq) {
  std::lock_guard<TPellamCriticalSection> g(CS);
  if (!fServerSeqToUID.Purge(ASeq)) throw Exception(u"TImapFolderWatcher.PurgeSeq HashIndex < 0");
}

void TImapFolderWatcher::ClearServerSequences() {
  std::lock_guard<TPellamCriticalSection> g(CS);
  fServerSeqToUID.Clear();
}

// Replaces the whole map and takes no lock itself, so callers hold CS. If the folder can't be
// opened the result is an empty map, not a null pointer, and lookups simply miss.
void TImapFolderWatcher::BuildUidIndex() {
  auto idx = std::make_unique<std::unordered_map<std::uint32_t, std::int32_t>>();
  TFolderSession MB(F, TSessionKind::Read);
  if (MB) {
    *idx = MB->GetMsgServerIDHash(kImapGoneFlag);
    // UID 0 stands for "no UID" here, so such records must not be found by it.
    idx->erase(0);
    MB.End();
  }
  fServerUidToBaseIdx = std::move(idx);
}

void TImapFolderWatcher::EnsureUidIndex() {
  std::lock_guard<TPellamCriticalSection> g(CS);
  if (fServerUidToBaseIdx) {
    TFolderSession MB(F, TSessionKind::Read);
    std::int32_t n = -1;
    if (MB) {
      n = MB->Count();
      MB.End();
    }
    // An index with more UIDs than the base has messages must be stale: 10 UIDs against a count of
    // 4 forces a rebuild, against 12 the index is kept. A base that can't be read leaves n at -1
    // and also rebuilds.
    if (n >= 0 && static_cast<std::int64_t>(fServerUidToBaseIdx->size()) <= n) return;
  }
  BuildUidIndex();
}

void TImapFolderWatcher::Refresh() {
  std::lock_guard<TPellamCriticalSection> g(CS);
  // An index nobody has asked for stays unbuilt; the next lookup builds it.
  if (fServerUidToBaseIdx) BuildUidIndex();
}

void TImapFolderWatcher::DropUidIndex() {
  std::lock_guard<TPellamCriticalSection> g(CS);
  fServerUidToBaseIdx.reset();
}

std::uint32_t TImapFolderWatcher::HighUID() {
  EnsureUidIndex();
  std::lock_guard<TPellamCriticalSection> g(CS);
  // Stays 0 when the index is empty.
  std::uint32_t h = 0;
  for (const auto &[uid, idx] : *fServerUidToBaseIdx) h = std::max(h, uid);
  return h;
}

std::int32_t TImapFolderWatcher::NumberOfMessagesInLocalBaseCache() {
  EnsureUidIndex();
  std::lock_guard<TPellamCriticalSection> g(CS);
  return static_cast<std::int32_t>(fServerUidToBaseIdx->size());
}

std::int32_t TImapFolderWatcher::BaseIndexOf(std::uint32_t AServerUID) {
  EnsureUidIndex();
  std::lock_guard<TPellamCriticalSection> g(CS);
  auto it = fServerUidToBaseIdx->find(AServerUID);
  return it == fServerUidToBaseIdx->end() ? -1 : it->second;
}

std::vector<std::int32_t> TImapFolderWatcher::IndexHintsOf(const std::vector<std::uint32_t> &AServerUIDs) {
  std::lock_guard<TPellamCriticalSection> g(CS);
  if (!fServerUidToBaseIdx) BuildUidIndex();
  std::vector<std::int32_t> r;
  r.reserve(AServerUIDs.size());
  for (const std::uint32_t uid : AServerUIDs) {
    auto it = fServerUidToBaseIdx->find(uid);
    r.push_back(it == fServerUidToBaseIdx->end() ? -1 : it->second);
  }
  return r;
}

void TImapFolderWatcher::Appended(std::int32_t ABaseIdx, std::uint32_t AServerUID) {
  EnsureUidIndex();
  std::lock_guard<TPellamCriticalSection> g(CS);
  // emplace leaves an existing entry alone, so nothing changes if a rebuild in EnsureUidIndex
  // already picked up the new record.
  fServerUidToBaseIdx->emplace(AServerUID, ABaseIdx);
}

std::int32_t TImapFolderWatcher::SetMessages(std::vector<TMailMessage *> &L, bool BroadcastChange) {
  EnsureUidIndex();
  std::vector<TMailMessage *> added;  // each with a use of ours
  {
    std::lock_guard<TPellamCriticalSection> g(CS);
    TFolderSession MB(F, TSessionKind::Write);
    if (!MB) return 0;
    if (!fServerUidToBaseIdx) fServerUidToBaseIdx = std::make_unique<std::unordered_map<std::uint32_t, std::int32_t>>();
    for (TMailMessage *&M : L) {
      if (!M) continue;
      const std::uint32_t uid = M->ServerDwordUID();
      // Without a UID the record can't be checked for duplicates; it stays in L and remains the
      // caller's.
      if (uid == 0) continue;
      // Stored UIDs enter the index at once, so this also catches repeats within L. With UID 5
      // local and a list of 5, 6, 6, 7, the 5 and the second 6 are freed, 6 and 7 are stored, and
      // the answer is 2.
      if (fServerUidToBaseIdx->count(uid)) {
        M->Free();
        M = nullptr;
        continue;
      }
      M->Folder = F;
      const TStoreResult stored = MB->StoreWithRecord(std::string_view(), M);
      if (!stored.Stored()) continue;
      fServerUidToBaseIdx->emplace(uid, stored.Index);
      M->BaseIdx = stored.Index;
      // This use belongs to the added list; it travels with the vector into the changer, or is
      // given back below when nothing is broadcast.
      M->IncUse();
      added.push_back(M);
      M = nullptr;
    }
    MB.End();
  }
  L.erase(std::remove(L.begin(), L.end(), nullptr), L.end());
  // Counted now, since the move below empties the vector.
  const auto count = static_cast<std::int32_t>(added.size());
  if (BroadcastChange && !added.empty())
    Broadcast(std::make_unique<TRecordsAdder>(F, std::move(added)));
  else
    for (TMailMessage *M : added) M->DecUse();
  return count;
}

void AdjustImapCountersForExpunge(TMailFolder *F, std::uint32_t AOldFlags) {
  // Each decrement is a read followed by a write, so the lock has to span both.
  std::lock_guard<TPellamCriticalSection> g(FolderLock());
  const bool unread = !(AOldFlags & mmflag::Read), deleted = AOldFlags & mmflag::Deleted;
  auto dec = [F](std::int32_t Id) { F->SetInt(Id, F->GetInt(Id) - 1); };
  // A counter changes only while its valid flag is set. For an unread message marked deleted,
  // values of 6 unseen, 2 deleted unseen and 3 deleted become 5, 1 and 2.
  if (F->GetBool(vSearchUnseenValid)) {
    if (unread) dec(vSearchUnseenAll);
    if (unread && deleted) dec(vSearchDeletedUnseen);
    if (deleted) dec(vSearchDeletedAll);
  }
  if (F->GetBool(vStatusMessagesValid)) dec(vStatusMessagesValue);
  if (F->GetBool(vUntaggedExistsValid)) dec(vUntaggedExistsValue);
}

// Decides under CS and acts after releasing it: the flags and idx carry the outcome out of the
// block, so the callback, ClearLocalCache and the broadcast run without the lock.
void TImapFolderWatcher::Expunged(std::uint32_t ASeq) {
  std::uint32_t oldFlags = 0;
  std::int32_t idx = -1;
  bool clear = false, unknown = false;
  {
    std::lock_guard<TPellamCriticalSection> g(CS);
    const std::uint32_t uid = fServerSeqToUID.Find(ASeq);
    if (uid == 0) {
      unknown = true;
    } else {
      fServerSeqToUID.Purge(ASeq);
      // Goes through the member on every call, because BuildUidIndex swaps in a new map between
      // the two lookups.
      auto lookup = [&]() -> std::int32_t {
        auto it = fServerUidToBaseIdx->find(uid);
        return it != fServerUidToBaseIdx->end() ? it->second : -1;
      };
      if (!fServerUidToBaseIdx) BuildUidIndex();
      idx = lookup();
      if (idx < 0) {
        // The index may predate a record added by another route, so one rebuild is tried before
        // the message counts as missing locally.
        BuildUidIndex();
        idx = lookup();
      }
      if (idx < 0) {
        clear = true;
      } else {
        fServerUidToBaseIdx->erase(uid);
        TFolderSession MB(F, TSessionKind::Write);
        if (MB) {
          oldFlags = MB->SetMsgFlagsLocalBaseEx(idx, kImapGoneMark, 0);
          MB.End();
        } else {
          // The same value SetMsgFlagsLocalBaseEx is checked against for failure; it ends the
          // method below before any list or counter is touched.
          oldFlags = 0xFFFFFFFFu;
        }
      }
    }
  }
  if (unknown) {
    if (OnCounterSearchNeeded) OnCounterSearchNeeded(F);
    return;
  }
  if (clear) {
    ClearLocalCache();
    return;
  }
  if (oldFlags == 0xFFFFFFFFu) return;
  auto C = std::make_unique<TMsgListFlagChanger>(F, 1);
  C->AddMsg(idx, oldFlags, oldFlags | kImapGoneMark);
  Broadcast(std::move(C));
  // Needs the flags from before the mark: the mark sets the deleted bit itself, which would make
  // every message count as deleted.
  AdjustImapCountersForExpunge(F, oldFlags);
}

void TImapFolderWatcher::VanishExpunged(const std::vector<std::uint32_t> &AServerUIDs, std::uint32_t AHighUID) {
  auto C = std::make_unique<TMsgListFlagChanger>(F, 0);
  {
    std::lock_guard<TPellamCriticalSection> g(CS);
    // Records marked below must leave the index; dropping it makes the next lookup rebuild it
    // without them.
    fServerUidToBaseIdx.reset();
    TFolderSession MB(F, TSessionKind::Write);
    if (!MB) return;
    for (const auto &[uid, idx] : MB->GetMsgServerIDHash(kImapGoneFlag)) {
      // UIDs above AHighUID were not covered by the listing, so their absence proves nothing. With
      // {1, 3} listed up to 4 and 1, 2, 3, 4, 9 stored, 2 and 4 are marked and 9 stays.
      if (uid == 0 || uid > AHighUID) continue;
      // The binary search depends on AServerUIDs being in ascending order.
      if (std::binary_search(AServerUIDs.begin(), AServerUIDs.end(), uid)) continue;
      const std::uint32_t old = MB->SetMsgFlagsLocalBaseEx(idx, kImapGoneMark, 0);
      if (old != 0xFFFFFFFFu) C->AddMsg(idx, old, old | kImapGoneMark);
    }
    MB.End();
  }
  if (!C->fMsgs.empty()) Broadcast(std::move(C));
}

void TImapFolderWatcher::ClearLocalCache() {
  {
    std::lock_guard<TPellamCriticalSection> g(CS);
    fServerUidToBaseIdx.reset();
  }
  // Deletion comes before the broadcast, so lists that read the folder again find it already
  // emptied.
  DeletePhysicallyEx(F);
  Broadcast(std::make_unique<TImapFolderClearedChanger>(F));
}

// ---- Registry ------------------------------------------------------------------

TImapFolderWatcher *GetFolderWatcher(TMailFolder *F, bool ACreate) {
  std::lock_guard<std::mutex> g(RegistryLock());
  for (TImapFolderWatcher *W : Registry())
    if (W->Folder() == F) {
      // The reference is taken under the registry lock, so a release on another thread can't
      // delete the watcher in between.
      ++W->RefCount;
      return W;
    }
  if (!ACreate) return nullptr;
  auto *W = new TImapFolderWatcher(F);
  W->RefCount = 1;
  Registry().push_back(W);
  return W;
}

// The last release removes the watcher from the registry and deletes it under one lock, so
// GetFolderWatcher can't find a dying one.
void ReleaseFolderWatcher(TImapFolderWatcher *W) {
  if (!W) return;
  std::lock_guard<std::mutex> g(RegistryLock());
  if (--W->RefCount > 0) return;
  auto &r = Registry();
  r.erase(std::remove(r.begin(), r.end(), W), r.end());
  delete W;
}
