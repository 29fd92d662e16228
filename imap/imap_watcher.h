#pragma once
// The per-folder memory of a selected IMAP folder: message sequence numbers
// to UIDs for one selection, UIDs to places in the local base, and the last
// counters the server reported. It turns EXPUNGE answers and downloaded
// records into changes of the local base and tells the message lists.
// Watchers are shared by every connection that selects the folder and live
// in a registry while anyone holds them.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "foundation/locks.h"

class TMailFolder;
class TMailMessage;

// Sequence number -> UID. An entry's removal moves every later number down
// by one; entries live in blocks that carry a pending shift, so a lookup, an
// insertion and a removal cost a search over blocks and one block's work
// instead of touching every later entry.
class TImapSeqTable {
public:
  void Add(std::uint32_t ASeq, std::uint32_t AUID);
  // 0 when unknown.
  std::uint32_t Find(std::uint32_t ASeq) const;
  // False when ASeq has no entry.
  bool Purge(std::uint32_t ASeq);
  void Clear() { fBlocks.clear(); }
  std::size_t Count() const;

private:
  struct TBlock {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> E;  // stored number, UID
    std::int64_t Shift = 0;                                  // subtracted from every stored number
    std::int64_t First() const { return static_cast<std::int64_t>(E.front().first) - Shift; }
    std::int64_t Last() const { return static_cast<std::int64_t>(E.back().first) - Shift; }
  };
  // The block that holds or would hold ASeq.
  std::size_t BlockFor(std::uint32_t ASeq) const;
  std::vector<TBlock> fBlocks;
};

// Gone: the server copy is known to be expunged (with 0x1, deleted).
constexpr std::uint32_t kImapGoneFlag = 0x4000000;
constexpr std::uint32_t kImapGoneMark = 0x4000001;

class TImapFolderWatcher {
public:
  explicit TImapFolderWatcher(TMailFolder *AFolder) : F(AFolder) {}

  TMailFolder *Folder() const { return F; }

  // The atom of a response code or untagged count (UIDVALIDITY, UNSEEN,
  // UIDNEXT, EXISTS); others are ignored.
  void UpdateCounter(const std::string &ACounter, std::int64_t ANumber);
  std::int32_t Exists() const { return fExists; }
  std::int32_t UidNext() const { return fUidNext; }
  std::int32_t UidValidity() const { return fUidValidity; }

  void AddSeq(std::uint32_t ASeq, std::uint32_t AServerUID);
  std::uint32_t FindUidBySeq(std::uint32_t ASeq) const;
  // Raises when ASeq has no entry.
  void PurgeSeq(std::uint32_t ASeq);
  void ClearServerSequences();

  void EnsureUidIndex();
  void Refresh();
  void DropUidIndex();
  std::uint32_t HighUID();
  std::int32_t NumberOfMessagesInLocalBaseCache();
  // The base index of a server UID, -1 when not local.
  std::int32_t BaseIndexOf(std::uint32_t AServerUID);
  // The base indexes the UID index holds for server UIDs (-1 where it holds
  // none), built when missing but not checked against the base's count: for
  // callers that check each record named before they use it.
  std::vector<std::int32_t> IndexHintsOf(const std::vector<std::uint32_t> &AServerUIDs);
  void Appended(std::int32_t ABaseIdx, std::uint32_t AServerUID);

  // Adds downloaded records (the caller's; the places of the ones stored or
  // already local are cleared). With BroadcastChange the message lists learn
  // of the added ones through one changer that carries their records; the
  // others are freed. Answers how many were stored.
  std::int32_t SetMessages(std::vector<TMailMessage *> &L, bool BroadcastChange);
  // An untagged EXPUNGE of ASeq.
  void Expunged(std::uint32_t ASeq);
  // Marks gone every local message up to AHighUID whose UID is not in
  // AServerUIDs (sorted).
  void VanishExpunged(const std::vector<std::uint32_t> &AServerUIDs, std::uint32_t AHighUID);
  // Deletes the folder's local messages and tells the lists.
  void ClearLocalCache();

  // Asked for a precise counter search of the folder (an EXPUNGE the
  // watcher cannot place). Set by the account task that owns the queue.
  std::function<void(TMailFolder *)> OnCounterSearchNeeded;

  std::int32_t RefCount = 0;

private:
  void BuildUidIndex();
  TMailFolder *F;
  mutable TPellamCriticalSection CS;
  std::unique_ptr<std::unordered_map<std::uint32_t, std::int32_t>> fServerUidToBaseIdx;
  TImapSeqTable fServerSeqToUID;
  std::int32_t fExists = -1, fUidNext = -1, fUidValidity = 0, fUnseen = -1;
};

// The registry: the folder's watcher with a reference taken (created when
// missing and ACreate is set; null otherwise), and its release.
TImapFolderWatcher *GetFolderWatcher(TMailFolder *F, bool ACreate);
void ReleaseFolderWatcher(TImapFolderWatcher *W);

// The temporary counters an EXPUNGE of a message with these old flags
// changes, adjusted under the global folder lock.
void AdjustImapCountersForExpunge(TMailFolder *F, std::uint32_t AOldFlags);
