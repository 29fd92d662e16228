#pragma once
// Holders that keep the matching messages of several folders themselves:
// TMultiFolderMLHolder over a shared description (TMultiFldFltRecord: the
// folders' identifier text and a filter text), and the address-history
// holder, which shows the messages from or to one address across all
// folders, found by its scanning task.

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "foundation/locks.h"
#include "foundation/regexp.h"
#include "msglist/holders/folder_holders.h"
#include "msglist/holders/ml_quick_filters.h"

// The lock of the folder sets of the multi-folder holders; made by
// "InitializeMsgListHolders" and kept until the process ends.
TPellamCriticalSection &MultiFolderLock();
void CreateMultiFolderLock();

// A shared description of a multi-folder view. Equal descriptions (texts
// equal ignoring case, same sub-folder choice) share one record and so one
// holder; the last UnregisterUse frees it.
class TMultiFldFltRecord : public TObject {
public:
  TMultiFldFltRecord(const std::u16string &AFolders, const std::u16string &AFilter, bool ASubFolders);
  void RegisterUse();
  void UnregisterUse();
  std::int32_t UseCount();

  const std::u16string fFoldersStr, fFilterStr;
  const bool fSubFolders;
  const std::uint32_t Hash;

private:
  friend TMultiFldFltRecord *GetMultiFldFltRecord(const std::u16string &, const std::u16string &, bool);
  std::int32_t fUseCount = 0;
};

// The record of the description, with one use registered for the caller. Any thread.
TMultiFldFltRecord *GetMultiFldFltRecord(const std::u16string &AFolders, const std::u16string &AFilter,
                                         bool ASubFolders);
// Records alive now (tests).
std::int32_t MultiFldFltRecordCount();

class TMultiFolderMLHolder : public TSMLHolder {
public:
  ~TMultiFolderMLHolder() override;
  // AData: a TMultiFldFltRecord (one use is kept); the previous record and filter are let go.
  void SetData(TObject *AData) override;
  bool ItsMe(TObject *AData, bool) override { return AData && AData == fData; }
  void ProcessChange(TMsgListChanger &C) override;
  TViewMode *GetDefaultViewMode(std::int32_t AViewTag) override;
  bool IsFolderViewed(TMailFolder *AFolder) override;
  bool ListValid() override;
  void Refresh(THolderRefreshType, bool) override {}

  // The record's filter text as a quick-filter chain on the holder layer
  // (one use kept); none for an empty text.
  virtual void MakeFilter();
  // Resolves the record's folder text into fFolders when not done.
  virtual void ResolveFolders();
  virtual bool MessageOK(TMailMessage *) { return false; }
  virtual bool IsFolderOfMine(TMailFolder *AFolder);

  TMultiFldFltRecord *fData = nullptr;
  TXTMLFilter *Filter() const { return fFilter; }

protected:
  void ReleaseFilter();

  TXTMLFilter *fFilter = nullptr;
  std::unique_ptr<std::set<TMailFolder *>> fFolders;  // under MultiFolderLock
  std::unique_ptr<std::set<TMailFolder *>> fToScan;
};

// Class 15: the messages from or to one address (the record's filter text).
class TAddrHistoryMLHolder : public TMultiFolderMLHolder {
public:
  static constexpr std::int32_t kClassID = 15;
  std::int32_t ClassID() const override { return kClassID; }
  TViewMode *GetDefaultViewMode(std::int32_t AViewTag) override;
  void SetDefaultViewMode(std::int32_t AViewTag, std::int32_t ViewModeIndex) override;
  void ResolveFolders() override;
  // The filter text is the address, matched by MessageOK.
  void MakeFilter() override {}
  bool IsFolderOfMine(TMailFolder *) override { return true; }
  // Not marked deleted, and the address is the sender's, a recipient's or the reply address.
  bool MessageOK(TMailMessage *M) override;
  // Starts the scan when it has not started.
  bool ListValid() override;
  void Refresh(THolderRefreshType RefreshType, bool WaitForCompletion) override;
  void TaskDone(TMsgListHolderTask *ATask) override;

  bool ScanStarted() const { return fScanStarted; }
  // The pattern text of an address: every metacharacter quoted, bounded by "\b".
  static std::string AddressPattern(const std::u16string &AAddress);

private:
  std::unique_ptr<TPcre> RE;
  bool fScanStarted = false;
};

// Scans the folders for the address on a task thread; each folder's
// "scan.email" action reports what it found to the holder.
class TAddrHistoryMLScanner : public TMsgListHolderTask {
public:
  TAddrHistoryMLScanner(TMsgListHolder *AOwner, TMultiFldFltRecord *AData);
  const char *ClassName() const override { return "TAddrHistoryMLScanner"; }
  bool Terminate() override;
  bool Terminated() override { return fTerminated.load() != 0; }
  void MainAction() override;

private:
  std::atomic<std::int32_t> fTerminated{0};
  // The stop of the folder actions, shared with those still working when the scan ends.
  std::shared_ptr<std::atomic<bool>> fCancel = std::make_shared<std::atomic<bool>>(false);
};
