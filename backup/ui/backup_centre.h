#pragma once
// The "Maintenance Centre": the one modal window from which the user backs
// up accounts, their folders and the settings into an archive. The Backup
// page takes the archive's file, method, comment and what to back up; the
// account page the accounts and the archive's password; the folder page, when
// asked for, the folders to back up and the stored folder sets; the progress page
// follows the backup worker with its gauge and the drive information of the
// archive's and the temporary folder, and ends with the final page (or,
// after a stop, the Backup page again). The Restore page lists the archives
// to restore from and what to take of them; its account page the archives'
// accounts, and its progress page follows the restore worker. The
// Synchronise page names the data exchange folder, what to synchronise and
// an optional pass phrase; its waiting page shows both sides' numbers, and
// the account, folder and progress pages serve the synchronisation's steps.
// Only the start page of the mode the window was opened in shows a tab.

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup/auto_backup.h"
#include "backup/backup_centre.h"
#include "backup/centre_folder_sets.h"
#include "backup/restore_selection.h"
#include "backup/sync_exchange.h"
#include "platform/message_loop.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;
class QTimer;
class QVBoxLayout;
class TAddressBook;
class TBckProcessThread;
class TStringContainer;
class TPellamEvent;
class TUser;
class TFolderIDList;
class TXTVCheckListBox;
class TXTreeView;
class TXTVColumns;
class TXTVNodes;

class TBackupCentre : public QDialog {
  Q_OBJECT
public:
  TBackupCentre(std::uint32_t Mode, QWidget *Owner);
  ~TBackupCentre() override;

  // The mode's start page made current, the tabs as the mode has them.
  void ShowStartPage();
  // The start tabs: shown as the mode has them, or none.
  void SetTabs(bool OnOff);
  // The captions of the tabs a user sees.
  std::vector<std::u16string> VisibleTabs() const;
  // Shows the names of the chosen address books beside the Backup page's check box.
  void MakeupABList();
  // The OK button's work by state.
  void OKClick();
  // Cancel, Esc and the close box: a step back, or the question whether to stop the worker.
  void CancelStep();
  // Refreshes the drive information of the progress page.
  void UpdateDriveInfo();
  // Fills the folder page's tree with the ticked accounts' folders, all ticked.
  void FillFolders();
  // The folders ticked on the folder page.
  std::unique_ptr<TFolderIDList> GetFolderSelection();
  // Ticks exactly the folders of a set's folder list text, and the sub-folder box by its flag.
  void SetupFolderSet(const std::u16string &Folders, bool SubFolders);
  // The folder sets' controls: choosing one, New, Delete, Rename and Save.
  void FldSetChange();
  void NewFldSetClick();
  void DelFldSetClick();
  void RenameFldSetClick();
  void SaveFldSetClick();
  TCentreFolderSets &FolderSets() { return fFldSets; }
  // The window handle the worker reports to.
  HWND Handle() const { return fWnd; }
  TBckCenterAction Action() const { return fAction; }
  // An automatic backup sets bckAutoBackUp once its pages are preset: the
  // window then starts the backup itself when it is shown and closes when
  // the backup ends.
  void SetAction(TBckCenterAction A) { fAction = A; }
  // Presets the pages from a scheduled backup's settings and makes the
  // window start that backup when it is shown.
  void PresetAutoBackup(const TAutoBackupPreset &P);
  // Makes one of the pages current.
  void ShowPage(QWidget *Page);
  // Whether the restore's folder page (the archive's folders) is shown.
  bool RestoreTreeShown() const;
  // Every node of the restore's folder tree that stands for an archive folder
  // (the ones with a key), parents before their children.
  void ForEachRestoreFolderNode(const std::function<void(QTreeWidgetItem *, const std::u16string &Key)> &Visit) const;
  bool Running() const { return fThread != nullptr; }
  // Reads the header of the archive Path (asking for its password when it
  // has one and the page gives none) and lists it; false when it was listed
  // already or a box told why it cannot be read.
  bool AddArchive(const std::u16string &Path);
  // The Restore page's Add...: the archives chosen, each added.
  void AddArchiveClick();
  // The archives listed, in the order they were added.
  std::vector<std::u16string> ArchivePaths() const;
  // Fills the restore's folder page with the ticked accounts' folders of the
  // archives, all ticked.
  void FillRestoreFolders();
  // The keys of the folders ticked there; nothing when every folder is.
  std::unique_ptr<std::vector<std::u16string>> RestoreFolderSelection() const;

  // The file choosers: the archive to write and the archive to update
  // (empty when cancelled); the tests put in their own.
  std::function<std::u16string(const std::u16string &Initial)> ChooseBackupFile;
  std::function<std::u16string(const std::u16string &Initial)> ChooseBaseArchive;
  // The archives to restore from (none when cancelled).
  std::function<std::vector<std::u16string>(const std::u16string &Initial)> ChooseRestoreFiles;
  // The address book chooser: Chosen holds the ticked books of Offered on
  // entry and the user's choice after OK (true); false when cancelled.
  std::function<bool(const std::vector<TAddressBook *> &Offered, std::vector<TAddressBook *> &Chosen)> ChooseBooks;
  // The name of a folder set asked for (InputStringDlg): false when cancelled.
  std::function<bool(int Caption, int Prompt, std::u16string &Name)> AskName;
  // "Account %s does not exist - do you wish to create it?" with its check
  // box "Apply your answer further" (ApplyFurther); the tests put in their own.
  std::function<TCreateAnswer(const std::u16string &Name, bool &ApplyFurther)> AskCreateAccount;
  // Called after the worker's end was handled (tests).
  std::function<void()> OnRunEnded;
  // The data exchange folder chosen in the folder browser (empty when
  // cancelled); the tests put in their own.
  std::function<std::u16string(const std::u16string &Initial)> ChooseSyncFolder;
  // The synchronisation under way (null before the Synchronise page's first OK).
  TSyncExchange *Sync() const { return fSync.get(); }
  // One tick of the synchronisation's timer (tmSync).
  void SyncTick();

  TUser *User = nullptr;                // the account ticked at first on the account page
  std::vector<TAddressBook *> AddrBooks;  // the books to back up (not owned)
  bool AutoClose = false;                 // closes itself when the work ends
  std::u16string TargetPath;             // the archive whose drive the progress page describes

  // The pages.
  QStackedWidget *Book = nullptr;
  QTabBar *Tabs = nullptr;
  QWidget *tsBackup = nullptr, *tsRestore = nullptr, *tsSynchronise = nullptr, *tsSelect = nullptr,
          *tsFolders = nullptr, *tsProgress = nullptr;
  // The Backup page.
  QLineEdit *eBackFile = nullptr, *eBackComment = nullptr, *eBackOld = nullptr;
  QPushButton *bBrowseBack = nullptr, *bBrowseBackOld = nullptr, *bBackAddr = nullptr;
  QRadioButton *rbBackNormal = nullptr, *rbBackUpdate = nullptr;
  QLabel *lbAddrBooks = nullptr;
  QCheckBox *cbBackAccount = nullptr, *cbBackMsg = nullptr, *cbBackAddr = nullptr, *cbBackPrefs = nullptr;
  QCheckBox *cbBackAttach = nullptr, *cbStoreAttBodies = nullptr, *cbSelFolders = nullptr;
  // The Restore page.
  QListWidget *lArchives = nullptr;
  QPushButton *bAddArchive = nullptr, *bRemoveArchive = nullptr;
  QLineEdit *eRestorePsw = nullptr;
  QCheckBox *cbRestAccount = nullptr, *cbRestMsg = nullptr, *cbRestAddr = nullptr, *cbRestPrefs = nullptr,
            *cbRestSelFolders = nullptr;
  // The Synchronise page and its waiting page.
  QLineEdit *eSyncPath = nullptr, *eSyncPassPhrase = nullptr;
  QPushButton *bBrowseSyncPath = nullptr, *bSyncBrowseAB = nullptr;
  QCheckBox *cbSyncAccount = nullptr, *cbSyncMsg = nullptr, *cbSyncAddr = nullptr, *cbSyncColors = nullptr,
            *cbSyncHotkeys = nullptr, *cbSyncEditorSet = nullptr, *cbSyncSelFolders = nullptr;
  QLabel *lbSyncAddrBooks = nullptr;
  QWidget *tsWaitSync = nullptr;
  QLabel *lbWaitSync = nullptr;
  QTimer *tmSync = nullptr;
  // The restore's folder page.
  QWidget *tsRestoreFolders = nullptr;
  QTreeWidget *twRestoreFolders = nullptr;
  // The account page.
  QLabel *lbAccounts = nullptr;
  TXTVCheckListBox *lAccounts = nullptr;
  QPushButton *bSelectAll = nullptr, *bUnselectAll = nullptr;
  QCheckBox *cbPassword = nullptr;
  QLineEdit *ePsw = nullptr, *ePswCfm = nullptr;
  QLabel *lbPassword = nullptr, *lbCfmPassword = nullptr;
  // The folder page.
  TXTreeView *xtFolders = nullptr;
  QPushButton *bSelectAllFolders = nullptr, *bUnSelectAllFolders = nullptr;
  QCheckBox *cbIncludeSubFolders = nullptr;
  QComboBox *cbFldSet = nullptr;
  QPushButton *bNewFldSet = nullptr, *bDelFldSet = nullptr, *bRenameFldSet = nullptr, *bSaveFldSet = nullptr;
  // The progress page.
  QLabel *lProgressTitle = nullptr, *lbMsg = nullptr, *lbProgress = nullptr;
  QGroupBox *gbProgress = nullptr;
  QProgressBar *gMeter = nullptr;
  QLabel *lbTargetSize = nullptr, *lbTargetFree = nullptr, *lbTempSize = nullptr, *lbTempFree = nullptr;
  QPushButton *bOK = nullptr, *bCancel = nullptr;
  QTimer *tmUpdate = nullptr;

protected:
  void done(int Result) override;
  void showEvent(QShowEvent *Event) override;
  void reject() override;

private:
  void BuildBackupPage();
  void BuildRestorePage();
  void BuildSyncPages();
  // OK on the Synchronise page: the folder asked for when empty, then the wait for a partner.
  void StartSync();
  // The centre's state and buttons after a call into the synchronisation.
  void FollowSync();
  // OK and Cancel in a synchronisation state; false in any other.
  bool SyncOKClick();
  bool SyncCancelClick();
  // Starts a worker under the progress page's title: its stop and go
  // events, the drive information of Target, the timer and the buttons.
  void StartWorker(std::unique_ptr<TBckProcessThread> Worker, const std::u16string &Title,
                   const std::u16string &Target);
  // A worker's end: the thread gone, the timer stopped, the buttons enabled.
  void EndWorker();
  void BuildAccountPage();
  void BuildFolderPage();
  void BuildProgressPage();
  void BrowseBackClick();
  void BrowseBackOldClick();
  void BackAddrClick();
  void FillAccountList();
  void StartBackup(bool WithFolders);
  void ShowRestoreAccounts();
  // The archive names of the accounts ticked on the account page.
  std::vector<std::u16string> ChosenRestoreAccounts() const;
  // Makes the chosen accounts the installation lacks, as the user answers;
  // those the user declined go to Skipped. False when the restore does not start.
  bool MakeMissingAccounts(const std::vector<std::u16string> &Chosen, std::vector<std::u16string> &Skipped);
  void StartRestore();
  void RemoveArchiveClick();
  // The Restore page's boxes open for what the listed archives hold.
  void UpdateRestoreOptions();
  // The account page as a backup (true) or a restore shows it.
  void SetAccountPageRoad(bool Backup);
  void AskCancelProcess(int AskText, int CancellingText);
  LRESULT WMBckProcess(TWindowMessage &M);
  void FinishOperation(std::int64_t StopCode, int DoneText, int ErrorsText);
  void SetPasswordControls();
  void LoadFldSets();
  bool AskSetName(int Caption, int Prompt, std::u16string &Name, const std::u16string &Unchanged);
  std::u16string CheckedFolderListText();
  void PlaceSetRow(bool Restore);

  std::uint32_t fMode;
  TBckCenterAction fAction = bckSelect;
  HWND fWnd = 0;
  std::unique_ptr<TPellamEvent> fStopEvent, fGoEvent;
  std::unique_ptr<TBckProcessThread> fThread;
  std::vector<std::unique_ptr<TStringContainer>> fArchives;  // the listed archives' headers
  std::vector<std::u16string> fRestoreNames;  // the archive names of the account page's rows
  bool fAutoInc = false;
  bool fCloseAuthorized = false;
  bool fClosed = false;  // the close's one-time work is done
  QWidget *fSetRow = nullptr;  // the folder-set controls, on the folder page shown
  QVBoxLayout *fFolderPageLayout = nullptr, *fRestoreFolderPageLayout = nullptr;
  bool fFoldersFilled = false;
  class TCentreSyncWindow;
  class TTimerTicks;
  std::unique_ptr<TCentreSyncWindow> fSyncWindow;
  std::unique_ptr<TTimerTicks> fSyncTicks;
  std::unique_ptr<TSyncExchange> fSync;
  TCentreFolderSets fFldSets;
  int fLastFldSet = -1;  // the number of the chosen set
};

// Opens the centre in Mode (the tags of kCentreMode...) with U ticked on the
// account page, modally over Owner, and returns when it closed. A Backup
// mode first shows the archive-format warning while BackupVersionWarning is on.
void ExecuteBackupCentre(std::uint32_t Mode, TUser *U, QWidget *Owner);
// Runs the backup of a scheduled action's values (Stamp: the run's time for
// the comment) in a centre of its own over Owner and returns when it closed.
// A backup without a file name is refused with message 1196.
void RunAutoBackup(TDataContainer &Values, const std::u16string &Stamp, QWidget *Owner);
// The folder trees' one column (an account's or a folder's name), and their
// fill: the folders of the accounts among Accounts under them, all ticked.
std::unique_ptr<TXTVColumns> NewFolderTreeColumns();
void FillFolderTree(TXTVNodes &Nodes, const std::vector<TObject *> &Accounts);
// Whether a centre is open with a worker running (the mail checks wait).
bool BackupCentreRunning();
