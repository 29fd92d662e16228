#pragma once
// The collectors of the inbox analysis: a load filter that walks a folder's
// message base ("scan.filter") and files one entry per live message, keyed
// by its From address (the Inbox) or its To address (the Sent folder).

#include <memory>
#include <string>
#include <vector>

#include "filters/rules/inbox_analysis.h"
#include "foundation/date_time.h"
#include "msgbase/load_filters.h"

class TMailFolder;

class TMailCollectMsg : public TMBaseDefLoadFilter {
public:
  // ANow: the time the 60 days of "new" count back from.
  TMailCollectMsg(TUser *AUser, bool AEmailByFrom, TDateTime ANow);
  bool IsHeaderOK(TMailFolder *Folder, std::int32_t Index, const TUNewBaseIdxRecord &Rec) override;
  bool IsMessageOK(TMailMessage *M, TFolderBase *MB, bool &Stop) override;

  // The collected entries; each Record is a message of Msgs, held until the
  // collector is released.
  std::vector<TmEmailInfo> Entries;

private:
  TUser *fUser;
  bool fEmailByFrom;
  TDateTime fNow;
};

// Walks the folder through a new collector and waits for the walk's end.
// The caller releases the collector (DecUse) when it no longer needs the
// entries' records; nullptr when the folder could not be walked.
TMailCollectMsg *CollectFolder(TMailFolder *AFolder, TUser *AUser, bool AEmailByFrom, TDateTime ANow);

// A whole analysis over chosen accounts: two collectors per usable account
// (open for use, with an Inbox and a Sent folder), one walked per Step, then
// the grouping. The entries of the rows live as long as the run.
class TInboxAnalysisRun {
public:
  TInboxAnalysisRun(std::vector<TUser *> AUsers, TInboxAnalysisSettings ASettings, TDateTime ANow);
  ~TInboxAnalysisRun();
  TInboxAnalysisRun(const TInboxAnalysisRun &) = delete;
  TInboxAnalysisRun &operator=(const TInboxAnalysisRun &) = delete;

  // Walks the next folder; after the last one groups every account. False
  // once everything is done.
  bool Step();
  bool Done() const { return fDone; }
  // Walks no further folder; the next Step groups what was walked.
  void StopWalking() { fNext = fWalks.size(); }
  // The account and folder of the next walk ("Account Folder"), for the label.
  std::u16string NextFolderText() const;
  // 0 to 100.
  int Progress() const;
  int FolderCount() const { return static_cast<int>(fWalks.size()); }
  std::vector<TAnalyzerRow> &Rows() { return fRows; }

private:
  struct TWalk {
    TUser *User;
    TMailFolder *Folder;
    bool ByFrom;
    TMailCollectMsg *Collector = nullptr;
  };
  std::vector<TWalk> fWalks;
  std::size_t fNext = 0;
  TInboxAnalysisSettings fSettings;
  TDateTime fNow;
  std::vector<TAnalyzerRow> fRows;
  bool fDone = false;
};
