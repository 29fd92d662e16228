#pragma once
// What a filter folder's list holder does on task threads: the scan of the
// handled folders through a load filter of the pre-search masks and the
// condition, the reload of the listed messages from the folder's compact
// index, and the check of changed and new messages. The index keeps no
// message records, so it stays valid while the messages are let go.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "foundation/hash_tables.h"
#include "msgbase/load_filters.h"
#include "msglist/holders/msglist_holder.h"
#include "search/virtual/virtual_folders.h"

class TMsgBaseMsgSource;
class TMsgComplexFilter;

// One message of a filter folder.
struct TVFMsgIndexRecord {
  std::uint32_t BaseUID = 0;
  std::uint32_t ServerUID = 0;
  std::uint32_t Flags = 0;  // the message base flags
  std::int32_t BaseIndex = 0;
  TMailFolder *Folder = nullptr;
  // The folder's number in the high half, the base index in the low one.
  std::int64_t Key() const;
};

// The sorted, reference-counted index of a filter folder's messages.
class TVFMessageIndex {
public:
  TVFMessageIndex() = default;
  TVFMessageIndex(const TVFMessageIndex &) = delete;
  TVFMessageIndex &operator=(const TVFMessageIndex &) = delete;
  void IncUse() { ++fUse; }
  // The release that reaches 0 frees the index; below 0 raises Exception.
  void DecUse();

  // Appends an entry for M; the index is then unsorted.
  void Add(TMailMessage *M);
  // All entries from the messages of L (one per message), sorted.
  void FillFromList(T64HashTable &L);
  // The position of the entry of (AFolder, AIndex), or -1 (sorts first).
  std::int32_t ItemIndex(TMailFolder *AFolder, std::int32_t AIndex);
  // Removes ACount entries from I, keeping the order (clamped to the count).
  void Delete(std::int32_t I, std::int32_t ACount);
  TVFMsgIndexRecord &Item(std::int32_t I) { return fItems[static_cast<std::size_t>(I)]; }
  std::int32_t Count() const { return static_cast<std::int32_t>(fItems.size()); }
  // Entries without the read flag.
  std::int32_t UnreadCount() const;
  const std::vector<TVFMsgIndexRecord> &Items() { Sort(); return fItems; }

private:
  void Sort();
  ~TVFMessageIndex() = default;
  std::vector<TVFMsgIndexRecord> fItems;
  bool fSorted = true;
  std::atomic<std::int32_t> fUse{0};
};

// A message of a change list: Msg is its record when one is at hand, a
// marker (the folder object) when only the index lists it, or nullptr.
struct TFolderIdxItem {
  TMailFolder *Folder = nullptr;
  std::int32_t Index = -1;
  TObject *Msg = nullptr;
};
class TFolderIdxList {
public:
  void Add(const TFolderIdxItem &I) { Items.push_back(I); }
  void AddList(const TFolderIdxList &L) { Items.insert(Items.end(), L.Items.begin(), L.Items.end()); }
  // The first position of each message, by its key (FolderMsgKey64).
  std::unordered_map<std::int64_t, std::size_t> Positions() const;
  // Sorts by folder and base index.
  void Reindex();
  // Lets go of the records of items whose Msg is a message (one use each).
  void ReleaseMessages();
  std::vector<TFolderIdxItem> Items;
};

// The load filter of a filter folder: the base flags pass the pre-search
// masks (on the index entry already), then the condition when one is in
// use. It keeps what it takes (one use each) and, when it records misses,
// the messages that did not pass. One filter serves every folder of a run.
class TVFSearchFilter : public TMBaseDefLoadFilter {
public:
  // Stop, when given, ends the walk once it is raised.
  TVFSearchFilter(TFilterMailFolder *AFolder, const std::atomic<bool> *Stop, bool ARecordMisses);
  ~TVFSearchFilter() override;
  bool IsHeaderOK(TMailFolder *Folder, std::int32_t Index, const TUNewBaseIdxRecord &Rec) override;
  bool IsMessageOK(TMailMessage *M, TFolderBase *MB, bool &Stop) override;

  const TVFFlagMasks Masks;
  // The messages that did not pass (with ARecordMisses).
  TFolderIdxList Misses;
  std::mutex Lock;

private:
  std::unique_ptr<TMsgComplexFilter> fCondition;
  std::unique_ptr<TMsgBaseMsgSource> fSource;
  TFolderBase *fSourceBase = nullptr;
  const std::atomic<bool> *fStop;
  const bool fRecordMisses;
};

// The scan: every handled folder's base walked through the load filter.
class TVFFilterScanner : public TMsgListHolderTask {
public:
  TVFFilterScanner(TMsgListHolder *AOwner, TFilterMailFolder *AFolder);
  ~TVFFilterScanner() override;
  const char *ClassName() const override { return "TVFFilterScanner"; }
  void MainAction() override;
  bool Terminate() override;

  TFilterMailFolder *const Folder;
  // The matching messages keyed by FolderMsgKey64, one use each.
  T64HashTable Msgs;
  std::int32_t UnreadCount = 0;
  // Every handled folder was walked to its end.
  bool Complete = false;

private:
  std::atomic<bool> fStop{false};
};

// The reload: the messages of the index read again from their bases. A
// message deleted or re-used under its base index makes the index stale.
class TVFListLoader : public TMsgListHolderTask {
public:
  TVFListLoader(TMsgListHolder *AOwner, TVFMessageIndex *AIndex);
  ~TVFListLoader() override;
  const char *ClassName() const override { return "TVFListLoader"; }
  void MainAction() override;

  TVFMessageIndex *const Index;  // one use: which index the result belongs to
  T64HashTable Msgs;             // one use each
  bool Stale = false;

private:
  // The entries as they were when the task was made: the holder changes its
  // index on the main thread while the task reads.
  std::vector<TVFMsgIndexRecord> fRecords;
};

// The check of changed and new messages, 100 ms after the first change so
// that a burst of changes is checked in one run.
class TVFMsgListChecker : public TMsgListHolderTask {
public:
  TVFMsgListChecker(TMsgListHolder *AOwner, TFilterMailFolder *AFolder, TFolderIdxList AList);
  ~TVFMsgListChecker() override;
  const char *ClassName() const override { return "TVFMsgListChecker"; }
  void MainAction() override;
  // More items, while the task has not taken its list (under the virtual-folder lock).
  void AddList(const TFolderIdxList &AList);
  // Whether MainAction took the list already (under the virtual-folder lock).
  bool Started() const { return fStarted; }

  // Called on the task thread once the list is taken: the owner forgets the
  // waiting check (under the virtual-folder lock).
  std::function<void(TVFMsgListChecker *)> OnListTaken;
  std::uint32_t DelayMs = 100;

  TFilterMailFolder *const Folder;
  TFolderIdxList Items;
  TMsgList AddedMsgs;       // match, were not listed; one use each
  TFolderIdxList DelMsgs;   // listed, do not match any more
  TFolderIdxList CheckChange;  // listed and still match; Msg a fresh record with one use

private:
  bool fStarted = false;
};
