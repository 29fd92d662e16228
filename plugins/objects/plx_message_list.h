#pragma once
// The message lists of plug-ins (TPLXMessageList): stored message records,
// each entry holding one use count of its record, with an optional parent
// folder and filter; and the filter that joins two filters (TPLXMsgFlt_AND).
// Batch requests build one action per source folder and hand them to the
// task executor without waiting.

#include <cstdint>
#include <memory>
#include <vector>

#include "plugins/objects/pellam_plx_lists.h"
#include "plugins/plx_objects.h"

class TMailFolder;
class TMailMessage;
class TMailMessageAction;

class TPLXMessageList : public TPLXObject {
public:
  TPLXMessageList(TMailFolder *AFolder, IPLXMessageFilter *AFilter);
  IPLXMessageList *ListIntf() { return reinterpret_cast<IPLXMessageList *>(&fListIntf); }

  TMailFolder *Folder() const { return FFolder; }
  void SetFolder(TMailFolder *F) { FFolder = F; }
  IPLXMessageFilter *Filter() const { return FFilter.Get(); }
  void SetFilter(IPLXMessageFilter *F) { FFilter = TPLXRef<IPLXMessageFilter>(F); }
  const std::vector<TMailMessage *> &Entries() const { return FLst; }
  // The entries to change in place; each holds one use of its record.
  std::vector<TMailMessage *> &Items() { return FLst; }

  // Appends M and raises its use count.
  void Append(TMailMessage *M);
  // Lowers every entry's use count and empties the list.
  void Clear();
  // The folder's messages in the order of its message list, those Filter
  // (when given) accepts.
  void FillFromFolder(TMailFolder *F, IPLXMessageFilter *AFilter);

  enum TBatchKind { bkCopy, bkMove, bkDelete, bkFlags };
  struct TBatch {
    TBatchKind Kind = bkCopy;
    TMailFolder *Target = nullptr;  // copy and move
    bool Alternative = false, DeleteParked = false;  // delete
    std::uint32_t FlagsOn = 0, FlagsOff = 0;  // flags
  };
  // One action per run of records of one folder; moves and deletes take the
  // records out of the list (parked ones stay for a delete without
  // DeleteParked, and so do the records of folders that give no action).
  std::vector<std::unique_ptr<TMailMessageAction>> MakeBatchActions(const TBatch &B);
  // Builds the actions and hands them to the task executor.
  PLXRESULT RunBatch(const TBatch &B);

protected:
  ~TPLXMessageList() override;
  void *FindInterface(const PLXGUID &IID) override;

private:
  TPLXInterface<IPLXMessageListVtbl> fListIntf;
  TMailFolder *FFolder;
  TPLXRef<IPLXMessageFilter> FFilter;
  std::vector<TMailMessage *> FLst;
};

// The filter of two filters: the second is asked only for what the first accepts.
class TPLXMsgFlt_AND : public TPLXObject {
public:
  TPLXMsgFlt_AND(IPLXMessageFilter *AFlt1, IPLXMessageFilter *AFlt2);
  IPLXMessageFilter *FilterIntf() { return reinterpret_cast<IPLXMessageFilter *>(&fFltIntf); }
  bool IsMessageOK(IPLXMailMessage *M);

protected:
  void *FindInterface(const PLXGUID &IID) override;

private:
  TPLXInterface<IPLXMessageFilterVtbl> fFltIntf;
  TPLXRef<IPLXMessageFilter> FFlt1, FFlt2;
};

// A new list over the folder's messages that Filter accepts (no folder: an
// empty list), with the caller's reference; E_FAIL and null on a failure.
PLXRESULT PLXCreateMessageList(TMailFolder *Folder, IPLXMessageFilter *Filter, IPLXMessageList **List);
// The messages selected in the main window's list, in its order, with the
// current folder as parent folder.
PLXRESULT PLXGetSelectedMessages(IPLXMessageList **List);
