#pragma once
// The list holder of a filter folder (class 16): it builds the list by
// scanning the handled folders, keeps a compact index of it that outlives the
// messages, reloads from that index once the viewers have gone, and keeps the
// list and the folder's counters current from the changes of the handled
// folders, checking changed and new messages in one background task per
// burst. The global scan holder (class 18) exists from the registry's start:
// it restores the virtual folders and makes the holder of every filter folder.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "msglist/holders/folder_holders.h"
#include "search/virtual/vf_tasks.h"

class TVFFilterHolder : public TFolderMsgListHolder {
public:
  static constexpr std::int32_t kClassID = 16;
  TVFFilterHolder() = default;
  ~TVFFilterHolder() override;
  std::int32_t ClassID() const override { return kClassID; }
  // AData: the filter folder (anything else leaves the holder without one).
  void SetData(TObject *AData) override;
  bool ItsMe(TObject *AData, bool) override { return AData && AData == fFolder; }
  bool IsMultiFolder() override { return true; }
  TMsgListHolder *GetDeletedMirror(bool) override { return this; }
  // The last viewer left: the messages that stopped matching go, and the
  // next routine refresh reloads from the index.
  void ViewersEmpty() override;
  bool KeepAlways() override { return true; }
  // Starts a routine refresh; the list is then as valid as it gets.
  bool ListValid() override;
  // 100: the index lists the message; 2 (with an index) or 1 (without) for
  // another message of a handled folder; 0 for a folder not handled.
  std::int32_t HasMessage(TMailFolder *AFolder, std::int32_t AMsgIndex, std::uint32_t ABaseUID,
                          const std::string &AMsgID) override;
  void InvalidateFolder(TMailFolder *) override {}
  bool IsFolderViewed(TMailFolder *AFolder) override;
  // The first refresh of any kind scans; later a routine one reloads from the
  // index once the viewers have gone (and scans otherwise); hrtStartup does
  // nothing more; the others scan.
  void Refresh(THolderRefreshType RefreshType, bool WaitForCompletion) override;
  void TaskDone(TMsgListHolderTask *ATask) override;
  void ProcessChange(TMsgListChanger &C) override;

  TFilterMailFolder *Folder() const { return fVFolder; }
  TVFMessageIndex *Index() const { return fIndex; }
  bool ScanStarted() const { return fScanStarted; }
  // How the holder starts its tasks (tests run them in place); unset: the registry.
  std::function<void(std::unique_ptr<TMsgListHolderTask> Task, bool Wait)> RunTask;
  // The check delay of new check tasks (ms).
  std::uint32_t CheckDelayMs = 100;
  // The check task that has not taken its list yet (under the virtual-folder lock).
  TVFMsgListChecker *WaitingCheck();

private:
  void Execute(std::unique_ptr<TMsgListHolderTask> Task, bool Wait);
  void EnsureFolderSet();
  bool IsHandled(TMailFolder *F);
  void FillFromResult(T64HashTable &Msgs, bool RebuildIndex);
  void AddCheckedMessages(TMsgList &L);
  void RemoveCheckedMessages(TFolderIdxList &L);
  void UpdateCheckedMessages(TFolderIdxList &L);
  void AdjustTotal(std::int32_t Delta);
  void AdjustUnread(std::int32_t Delta);
  void ReleaseDelMsgs();
  // Starts a check of the items, or adds them to the check that waits.
  void QueueCheck(TFolderIdxList Items);
  // A scan's or reload's list is in: what changed meanwhile is checked again.
  void ListTaskDone();

  TFilterMailFolder *fVFolder = nullptr;
  std::unique_ptr<std::vector<TMailFolder *>> fFolders;
  TVFMessageIndex *fIndex = nullptr;  // one use
  std::atomic<bool> fScanStarted{false};
  std::atomic<bool> fNeedMsgLoad{false};
  TVFMsgListChecker *fLastChecked = nullptr;
  bool fCheckRunning = false;  // a check took its list and has not reported (virtual-folder lock)
  TFolderIdxList fNextCheck;   // what waits for it (virtual-folder lock)
  T64HashTable fDelMsgs;  // left the list by no longer matching; one use each
  std::int32_t fListTasks = 0;         // scans and reloads under way (under CS)
  TFolderIdxList fChangedDuringList;   // messages changed meanwhile (under CS)
};

// The holder of no list that restores the virtual folders and keeps every
// filter folder's holder alive (class 18).
class TVFScanHolder : public TMsgListHolder {
public:
  static constexpr std::int32_t kClassID = 18;
  std::int32_t ClassID() const override { return kClassID; }
  // The first one runs TVirtualMailFolder::InitFolders and makes the holders.
  void SetData(TObject *AData) override;
  ~TVFScanHolder() override;
  TMailMessage *GetMessage(std::int32_t) override { return nullptr; }
  std::int32_t GetCount() override { return 0; }
  bool ItsMe(TObject *, bool) override { return true; }
  bool KeepAlways() override { return true; }
  bool ListValid() override { return true; }
  void Refresh(THolderRefreshType, bool) override {}
  void ProcessChange(TMsgListChanger &) override {}
};

// Registers the holder classes 16 and 18 (the start-up step of the virtual folders).
void RegisterVirtualFolderHolders();
// Registers the "scan" of filter folders, which starts their holders' first scan.
void RegisterVirtualFolderActions();
