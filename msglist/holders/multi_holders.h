#pragma once
// Holders that show the messages of several sources at once without keeping
// messages of their own: the multi-holder watches the holder of each of its
// folders through a mirror (TMultiHolderHash) and merges the mirrors into
// one list keyed by the 64-bit message key; the aggregate-folder holder is
// the same over the member folders of an aggregate folder.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/hash_tables.h"
#include "msglist/holders/msglist_holder.h"

class TMultiHolderMLHolder;

// The mirror of one source holder: its messages by 64-bit key, one use each.
class TMultiHolderHash : public T64HashTable, public IMsgListViewer {
public:
  // Takes the source's current messages and registers as its viewer.
  TMultiHolderHash(TMultiHolderMLHolder *AOwner, TMsgListHolder *AHolder);
  ~TMultiHolderHash() override;

  void MLVMessagesAdded(TMsgListHolder *AHolder, const TMsgList &L, bool DisableRefill) override;
  // More than this many deletions at once are followed by a full resynchronisation.
  static constexpr int kMaxKeyByKeyDeletes = 5;
  void MLVMessagesDeleted(TMsgListHolder *AHolder, T64HashTable &T) override;
  void MLVMessagesChanged(TMsgListHolder *, T64HashTable &) override {}
  void MLVMessagesReplaced(TMsgListHolder *, T64HashTable &) override {}
  void MLVInvalidateMsg(TMsgListHolder *, TMailFolder *, std::int32_t) override {}
  void MLVRefill(TMsgListHolder *AHolder) override;
  void MLVClear(TMsgListHolder *AHolder) override;
  void MLVInvalidate() override;
  void MLVHolderDestroyed(TMsgListHolder *AHolder) override;

  // Reads the source again; a result that differs in count or keys
  // invalidates the owner's merged list. Answers whether it differed.
  bool Resynchronise();
  // Lets every entry's use go and empties the table.
  void ReleaseAll();

  TMultiHolderMLHolder *const Owner;
  TMsgListHolder *Holder;  // nullptr once the source is gone
};

// The merged list of the holders of a set of folders (class 0).
class TMultiHolderMLHolder : public TMsgListHolder, public IMsgListViewer {
public:
  static constexpr std::int32_t kClassID = 0;
  TMultiHolderMLHolder() = default;
  ~TMultiHolderMLHolder() override;

  std::int32_t ClassID() const override { return kClassID; }
  // AData: a THashTable or TList of folders (in their order), or a folder
  // (its direct sub-folders).
  void SetData(TObject *AData) override;
  // The same folders in the same order.
  bool ItsMe(TObject *AData, bool ViewDeleted) override;
  TMailMessage *GetMessage(std::int32_t Idx) override;
  std::int32_t GetCount() override;
  std::int32_t ForEachMessage(const TMLHForEachEvent &AFunc) override;
  // hrtInvalidate rebuilds the merged list and refills the viewers; any
  // other type refreshes every source.
  void Refresh(THolderRefreshType RefreshType, bool WaitForCompletion) override;
  void InvalidateFolder(TMailFolder *AFolder) override;
  bool IsFolderViewed(TMailFolder *AFolder) override;
  TViewMode *GetDefaultViewMode(std::int32_t AViewTag) override;
  bool ListValid() override { return true; }
  bool GotListOnce() override { return true; }
  // Changes reach it through the source holders.
  void ProcessChange(TMsgListChanger &) override {}
  // The merged list is rebuilt at the registry's next invalidation of this holder.
  void InvalidateMsgList();

  // As a viewer of the sources.
  void MLVMessagesAdded(TMsgListHolder *AHolder, const TMsgList &L, bool DisableRefill) override;
  void MLVMessagesDeleted(TMsgListHolder *AHolder, T64HashTable &T) override;
  void MLVMessagesChanged(TMsgListHolder *AHolder, T64HashTable &T) override;
  void MLVMessagesReplaced(TMsgListHolder *AHolder, T64HashTable &T) override;
  void MLVInvalidateMsg(TMsgListHolder *AHolder, TMailFolder *AFolder, std::int32_t AIndex) override;
  void MLVRefill(TMsgListHolder *) override {}
  void MLVClear(TMsgListHolder *) override {}
  void MLVInvalidate() override;
  void MLVHolderDestroyed(TMsgListHolder *AHolder) override;

  // The folders shown, in the order given.
  const std::vector<TMailFolder *> &Folders() const { return fFolders; }
  // Tells this holder's own viewers to repaint (a mirror's MLVInvalidate).
  void InvalidateViewers() { NotifyInvalidate(); }

protected:
  struct TSource {
    TMailFolder *Folder;
    TMsgListHolder *Holder;  // nullptr once destroyed
    std::unique_ptr<TMultiHolderHash> Mirror;
    bool MultiFolder;
  };
  void Detach();
  void Rebuild();
  // The source of AFolder, or nullptr.
  TSource *SourceOf(TMailFolder *AFolder);

  bool fHasSet = false;  // SetData was given a set of folders
  std::vector<TMailFolder *> fFolders;
  std::vector<TSource> fSources;
  bool fListValid = false;
  std::unique_ptr<T64HashTable> fMsgs;  // one use per entry
};

// The holder of an aggregate folder (class 19).
class TAggregateFolderHolder : public TMultiHolderMLHolder {
public:
  static constexpr std::int32_t kClassID = 19;
  std::int32_t ClassID() const override { return kClassID; }
  // True when every source asks for the summary view (also for an empty
  // set); False without a set.
  bool ForceSummaryView() override;
};
