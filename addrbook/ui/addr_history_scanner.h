#pragma once
// The "Address History Setup" wizard: the collection options, the folders
// to scan, what to do with IMAP folders, the scan's progress, the choice of
// keeping every correspondent found or only the recent ones, and the
// accounts whose mail is collected. The scan runs on its own thread
// (TAddrHistoryScanThread) and reports to the wizard through its event queue.

#include <memory>
#include <vector>

#include "widgets/ui/basic_form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class TAddrHistoryCollector;
class TAddrHistoryScanThread;
class TMailFolder;
struct TAddrHistoryScanProgress;

class TAddrHistoryScanner : public TBasicForm {
  Q_OBJECT
public:
  // DontCareImap skips the IMAP page; ScanOnly starts on the folder page and
  // ends after the results (the preferences' and the tab's rescan).
  explicit TAddrHistoryScanner(QWidget *Owner = nullptr, bool DontCareImap = false, bool ScanOnly = false);
  ~TAddrHistoryScanner() override;

  void bNextClick();
  void bBackClick();
  // Whether a scan was started and its end not yet handled.
  bool Scanning() const;
  // The folders checked on the folder page.
  std::vector<TMailFolder *> CheckedFolders() const;
  // The results of the finished scan (nullptr before).
  const TAddrHistoryCollector *ScanResults() const { return fScanResults.get(); }
  // Updates the label of how many correspondents will be tracked (what the
  // label timer does when it fires).
  void UpdateAddCount();

  // Pages, in order.
  enum TPage { pgGeneral, pgFolders, pgIMAP, pgProgress, pgResults, pgFinish };
  int Page() const;

  QStackedWidget *Book;
  QCheckBox *cbScanNow, *cbFromIn, *cbFromOUt;
  QTreeWidget *xtFolders;
  QPushButton *bSelectAll, *bUnselectAll;
  QRadioButton *rbDontScanIMAP, *rbScanCache, *rbScanIMAP;
  QLabel *lbCurFolder, *lbMsgs, *lbAddrs, *lbLists;
  QProgressBar *pbFolders, *pbAll;
  QLabel *lbFinish, *lbAddCount;
  QCheckBox *cbTrackLimit;
  QSpinBox *eTrackTime;
  QComboBox *cbTrackTime;
  QListWidget *lUsers;
  QPushButton *bSelectAllAccounts, *bUnSelectAllAccounts;
  QPushButton *bBack, *bNext, *bCancel;

protected:
  // While a scan runs: "OK to stop scanning?"; OK stops it and the window
  // closes once the scan has ended, Cancel keeps both going.
  void closeEvent(QCloseEvent *E) override;

private:
  void ShowPage(TPage P);
  void FillFolderTree();
  void PrepareAccounts();
  void StartScan();
  void Progress(const TAddrHistoryScanProgress &P);
  void ScanFinished();
  void ApplyResults();
  void Finish();
  void StartLabelTimer(int Ms);

  bool fDontCareImap, fScanOnly;
  bool fFoldersFilled = false, fAccountsPrepared = false, fClosedByUser = false;
  std::vector<TMailFolder *> fFolders;
  TMailFolder *fCF = nullptr;
  std::int64_t fTotalMsgs = -1;
  std::size_t fTotalCors = static_cast<std::size_t>(-1), fTotalMLs = static_cast<std::size_t>(-1);
  std::unique_ptr<TAddrHistoryScanThread> fThread;
  std::unique_ptr<TAddrHistoryCollector> fScanResults;
  QTimer *fLabelTimer;
};

// Opens the wizard: modal (answers after it closed) or left open on its own;
// a wizard already shown comes to the front instead.
void ShowAddrHistoryScanner(QWidget *Owner, bool DontCareImap, bool ScanOnly, bool Modal);
