#pragma once
// The search engine: the holder of one search's results (holder class 11)
// and the folder processors that run the search on task threads, one per
// processor kind. Results and progress reach the search window through the
// search's updater; the window adds the messages it was given to the holder.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/locks.h"
#include "msglist/holders/folder_holders.h"
#include "search/finder/finder_loaders.h"

class TFinderFolderProcessor;

class TMsgFinderHolder : public TSMLHolder {
public:
  static constexpr std::int32_t kClassID = 11;
  ~TMsgFinderHolder() override;
  std::int32_t ClassID() const override { return kClassID; }
  // AData: the search's TFindMsgParams (one use kept).
  void SetData(TObject *AData) override;
  bool ItsMe(TObject *AData, bool) override { return AData && AData == fParams; }
  bool ListValid() override { return true; }
  // The search window watches no list of the holder, so it has no viewers:
  // while a search runs it must outlive the registry's sweep of unwatched
  // holders, or the processors' end would find no owner and the search would
  // never be reported finished.
  bool KeepAlways() override { return Running(); }
  TViewMode *GetDefaultViewMode(std::int32_t AViewTag) override;
  void SetDefaultViewMode(std::int32_t AViewTag, std::int32_t ViewModeIndex) override;
  // Starts the search over the parameters' folders: one processor per kind.
  void Refresh(THolderRefreshType RefreshType, bool WaitForCompletion) override;
  // A processor's thread ended: it goes; after the last the search is over.
  void TaskDone(TMsgListHolderTask *ATask) override;
  // Held messages that were deleted leave, changed ones are changed; new
  // messages of the searched folders do not join.
  void ProcessChange(TMsgListChanger &C) override;
  // Adds the messages (held ones once) and tells the viewers.
  void AddFound(const TMsgList &L) { AddMessages(L, true, false, true); }

  // The next refresh searches these messages (one use of each handed over)
  // in place of the parameters' folders: a search within earlier results.
  void SearchWithin(std::vector<TMailMessage *> Messages);

  TFindMsgParams *Params() const { return fParams; }
  bool Running();
  // The window's updater of the current search (may give none), and the end of a search.
  std::function<void(TMsgFinderHolder *Sender, TFindMsgUpdater *&Updater)> OnRequestUpdater;
  std::function<void(TMsgFinderHolder *Sender)> OnFinishRequests;

private:
  void ResolveFolders();
  void Finished();
  TFindMsgParams *fParams = nullptr;
  std::unique_ptr<std::vector<TMailFolder *>> fFolders;
  std::vector<TFinderFolderProcessor *> fRunning;  // owned by the registry's threads
  std::vector<TMailMessage *> fWithin;             // one use each
  bool fSearchWithin = false;
  TPellamCriticalSection fRunningCS{u"FinderRunning"};
};

// A background task of a search over the folders given to it.
class TFinderFolderProcessor : public TMsgListHolderTask {
public:
  TFinderFolderProcessor(TMsgListHolder *AOwner, TFindMsgParams *AParams, TFindMsgUpdater *AUpdater);
  ~TFinderFolderProcessor() override;
  bool AddFolder(TMailFolder *F) override;
  virtual bool ProcessesFolder(TMailFolder *F) const = 0;
  // The searcher of one run (use count 0) and its index flag masks.
  TFinderMsgLoader *CreateLoader(TFinderFlagMasks &Masks) const;
  TFindMsgUpdater *GetUpdater() const { return fUpdater; }

protected:
  TFindMsgParams *fParams;
  TFindMsgUpdater *fUpdater;
  std::vector<TMailFolder *> fFolders;
};

// Folders with a message base of their own: each index read newest first.
// A text search ("&" or "|") of the messages' text or header in a folder
// large enough reads and tests its messages on several threads, its results
// and progress reported in the same order as on one.
class TLocalFolderFinderProcessor : public TFinderFolderProcessor {
public:
  using TFinderFolderProcessor::TFinderFolderProcessor;
  bool ProcessesFolder(TMailFolder *F) const override;
  void MainAction() override;
  // The search threads of a folder: 0 as many as the folder and the machine
  // call for (FolderSearchThreads), 1 the task's own thread alone.
  unsigned SearchThreads = 0;
};

// Virtual folders without a base of their own: the messages their holders
// hold pass the same searcher, each message once.
class TVirtualFolderFinderProcessor : public TFinderFolderProcessor {
public:
  using TFinderFolderProcessor::TFinderFolderProcessor;
  // Lets go of the holders a search that never ran still keeps.
  ~TVirtualFolderFinderProcessor() override;
  bool ProcessesFolder(TMailFolder *F) const override;
  // Also takes the folder's holder (on the main thread, where the search
  // starts) and keeps it from the registry's sweep until the search is done.
  bool AddFolder(TMailFolder *F) override;
  void MainAction() override;

private:
  void ReleaseHolders();
  std::vector<TMsgListHolder *> fHolders;  // each kept for this task
};

// The messages of earlier results, given as a list: each passes the searcher once.
class TFoundMessagesFinderProcessor : public TFinderFolderProcessor {
public:
  // Messages: one use of each handed over.
  TFoundMessagesFinderProcessor(TMsgListHolder *AOwner, TFindMsgParams *AParams, TFindMsgUpdater *AUpdater,
                                std::vector<TMailMessage *> Messages);
  ~TFoundMessagesFinderProcessor() override;
  bool ProcessesFolder(TMailFolder *) const override { return false; }
  void MainAction() override;

private:
  std::vector<TMailMessage *> fMessages;
};

// A kind of processor: which folders it takes, how strongly, and making one.
struct TFinderProcessorClass {
  bool (*ProcessesFolder)(TMailFolder *F);
  int (*ProcessingWeight)(TMailFolder *F);
  std::unique_ptr<TFinderFolderProcessor> (*Create)(TMsgListHolder *Owner, TFindMsgParams *P, TFindMsgUpdater *U);
};
void RegisterFinderFolderProcessor(const TFinderProcessorClass &C);
const std::vector<TFinderProcessorClass> &FinderFolderProcessors();
