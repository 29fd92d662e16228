#pragma once
// The IMAP folder manager: a window that shows every mailbox of one IMAP
// account's server as a tree with columns, lets the user subscribe and
// unsubscribe, choose per folder how much of its messages is downloaded, and
// create, rename and delete mailboxes. OK or Apply sends the subscription
// changes to the server and rebuilds the account's local IMAP folders from
// the listed tree.
//
// The window reaches the server only through the folder command tasks; they
// report to the window's updater on connection threads, and the updater
// turns their results into jobs that a 100 ms timer runs on the main thread.

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/canvas.h"
#include "foundation/small_tasks.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabBar;
class QToolButton;
class TXTreeView;
class THierarchyItem;
class THierarchyRootList;
class TImapCmdTask;
class TImapFolderHRootItem;
class TMailConnectionCentreTask;
class TImapNewFolderManager;
class TUser;

// Values the folder manager keeps on hierarchy nodes.
namespace fmgrv {
constexpr std::int32_t NameColumn = 11201;
constexpr std::int32_t Flagged = 11202;
constexpr std::int32_t Subscribed = 11203;
constexpr std::int32_t Source = 11204;  // 0 default, 1 own settings, 2 sub-tree settings
constexpr std::int32_t ReadMode = 11205;  // 0 headers, 1 headers and text parts, 2 entire messages
constexpr std::int32_t UnreadMode = 11206;
constexpr std::int32_t CacheFiles = 11207;
constexpr std::int32_t CacheSize = 11208;
constexpr std::int32_t SubscribedBelow = 11209;
constexpr std::int32_t LocalDelimiter = 11211;
constexpr std::int32_t Row = 11213;
constexpr std::int32_t WasSubscribed = 11214;
constexpr std::int32_t DownloadChanged = 11300;
constexpr std::int32_t Account = 11301;
}  // namespace fmgrv

// The effective download mode of a node for read (11205) or unread (11206)
// messages: the first node upward whose source is "sub-tree", or the node
// itself with "own settings", gives its value; else the account's.
std::int32_t EffectiveDownloadMode(THierarchyItem *Node, bool Unread);

// Hears the folder tasks on connection threads and hands their results to
// the window as jobs for the main thread. Use-counted: the window holds one
// use while it is open, every running task one more.
class TImapFldMgrTaskUpdater : public TTaskUpdater {
public:
  using TJob = std::function<void(TImapNewFolderManager &)>;
  explicit TImapFldMgrTaskUpdater(TImapNewFolderManager *AManager);
  const char *ClassName() const override { return "TImapFldMgrTaskUpdater"; }

  void UpdateInt(TObject *ATask, std::int32_t AIndex, std::int64_t AValue) override;
  void UpdateStr(TObject *ATask, std::int32_t AIndex, const std::u16string &AValue) override;
  void UpdatePtr(TObject *ATask, std::int32_t AIndex, void *AValue) override;
  void PostError(TObject *ATask, std::int32_t ACode, const std::u16string &AError) override;
  void TaskStarted(TObject *ATask) override;
  void TaskFinished(TObject *ATask) override;
  bool CheckStop() override { return false; }

  // The window is gone: nothing reaches it any more.
  void Detach();
  // Main thread: the jobs queued since the last call, in order.
  std::vector<TJob> TakeJobs();
  // Main thread: the status text when it changed since the last call.
  bool TakeStatus(std::u16string &AText);
  std::int32_t TaskStatus() const { return fTaskStatus.load(); }
  std::int32_t NumFolders() const { return fNumFolders.load(); }
  std::int32_t TaskCount() const { return fTaskCount.load(); }

  // What the window sets before it queues a rename or delete.
  void PrepareRename(std::u16string AOldName, std::u16string ANewName, std::vector<std::u16string> ARenSub);
  void PrepareDelete(std::u16string AName);
  void ClearNoSubscribe();

protected:
  ~TImapFldMgrTaskUpdater() override;

private:
  void Queue(TJob AJob);
  void SetTree(THierarchyRootList *&Slot, THierarchyRootList *ATree);

  std::mutex fLock;
  std::atomic<std::int32_t> fNumFolders{0};
  QPointer<TImapNewFolderManager> fManager;
  std::atomic<std::int32_t> fTaskCount{0};
  std::vector<TJob> fQTasks;
  std::atomic<std::int32_t> fTaskStatus{0};
  std::u16string fStatusStr;
  bool fStatusStrChanged = false;
  std::vector<std::u16string> fNoSubscribe;
  std::u16string fFolderName, fFolderSeparator;
  bool fSubscribed = false;
  std::vector<std::u16string> fRenSub;
  bool fHaveRenSub = false;
  THierarchyRootList *fOldTree = nullptr;
  THierarchyRootList *fNewTree = nullptr;
  std::u16string fOldName, fNewName;
  bool fDeletedOK = false, fAllDeleted = false;
  bool fListFailed = false;
};

// "Create an IMAP folder": a name, at the root or below a chosen parent,
// and whether to subscribe. OK checks the name before the dialog closes.
class TNewImapFld : public QDialog {
  Q_OBJECT
public:
  explicit TNewImapFld(QWidget *Owner = nullptr);
  void accept() override;
  // The delimiter a typed name must not hold (empty: none known); set by the window.
  std::function<std::u16string()> DelimiterOfChoice;

  QLineEdit *eName;
  QRadioButton *rbRoot, *rbSub;
  QComboBox *cbParent;
  QCheckBox *cbSubscribe;
  QPushButton *bOK, *bCancel;
};

// "Rename/Move IMAP Folder": the new last name and the parent folder.
class TImapFldRenamer : public QDialog {
  Q_OBJECT
public:
  explicit TImapFldRenamer(QWidget *Owner = nullptr);
  void accept() override;
  std::function<std::u16string()> DelimiterOfChoice;

  QLineEdit *eName;
  QComboBox *cbParent;
  QPushButton *bOK, *bCancel;
};

// The message text of what is wrong with a typed folder name (empty name,
// the hierarchy delimiter, control characters), empty when it may go out.
std::u16string CheckTypedFolderName(const std::u16string &AName, const std::u16string &ADelimiter);

class TImapNewFolderManager : public QWidget {
  Q_OBJECT
public:
  TImapNewFolderManager();
  ~TImapNewFolderManager() override;

  // Opens the window for account U; false (an error box shown, the window
  // freeing itself) for an account without IMAP or without an online task.
  bool SetUser(TUser *U);
  // Lists the server again into a new tree.
  void ListFolders(const std::u16string &ImapRoot);

  // The window's commands by property name (Value for Subscribe and the
  // download choices); false for an unknown or disabled command.
  bool ExecProperty(const std::string &Name, std::int32_t Value = 0);
  bool PropertyEnabled(const std::string &Name) const;

  // Applies the changes; 1 to go on, 2 to stay (the question was cancelled).
  int ApplyChanges(bool Ask);
  void CreateNewFolder();
  void RenameFolder();
  void DeleteFolder();
  // 1 subscribes, 0 unsubscribes, -1 toggles the selected nodes.
  void SetSubscription(std::int32_t V);
  void SetDownloadSource(std::int32_t V);
  void SetDownloadMode(bool Unread, std::int32_t V);
  void RevertChanges();
  void RefreshList();
  // Shows the "All" (0) or "Subscribed only" (1) tab.
  void SetTab(int Index);

  std::int32_t ChangeCount() const { return fChangeCount.load(); }
  std::int32_t FolderOpsInProgress() const { return fFolderOpInProgress.load(); }
  TImapFolderHRootItem *Tree() const { return MainRoot.get(); }
  TUser *Account() const { return User; }
  TImapFldMgrTaskUpdater *Updater() const { return fUpdater; }
  // The node of a folder in the list (0 when it has no row), and back.
  std::int32_t RowOf(THierarchyItem *Node) const;
  THierarchyItem *NodeOf(std::int32_t Row) const;
  // What a folder's row shows in a column, and whether its subscription mark is ticked.
  std::u16string CellText(THierarchyItem *Node, int Col) const;
  bool ShowsSubscribed(THierarchyItem *Node) const;
  THierarchyItem *SelectedNode() const;
  void SelectNode(THierarchyItem *Node);
  // The status bar's text.
  QString StatusText() const;

  // Runs one of the window's dialogs modally; true when it closed with OK
  // (tests fill and confirm the dialogs instead).
  std::function<bool(QDialog &)> RunDialog;
  std::function<void()> OnCloseForm;

  // Main thread, from the updater's jobs.
  void TreeListed(std::unique_ptr<TImapFolderHRootItem> ATree, bool Failed);
  void FolderCreated(const std::u16string &AName, const std::u16string &ASeparator, bool ASubscribed);
  void FolderRenamed(THierarchyRootList *AOldTree, THierarchyRootList *ANewTree, const std::u16string &AOldName);
  void FolderDeleted(const std::u16string &AName, THierarchyRootList *ARemaining, bool AllDeleted);
  void ShowNoSubscribe(const std::vector<std::u16string> &ANames);
  void ShowError(const std::u16string &AText);
  void FolderOpChanged(std::int32_t Delta);
  void UpdateCommandStates();
  // Runs the updater's queued jobs and the progress text (the timer's work).
  void Tick();

  TXTreeView *xtFolders;
  QStatusBar *SBar;
  QLabel *SBarText;
  QWidget *pnButtons;
  QPushButton *bOK, *bCancel, *bApply, *bNew, *bRename, *bDelete;
  QTabBar *Tabs;
  QToolButton *bDownload;
  QMenu *mDldPopup, *mUnreadDld, *mReadDld, *mPopup;
  QAction *mDefaultDld, *mOwnDld, *mSubTreeDld;
  QAction *mUnreadModes[3], *mReadModes[3];

protected:
  void closeEvent(QCloseEvent *E) override;
  void timerEvent(QTimerEvent *E) override;
  bool eventFilter(QObject *O, QEvent *E) override;

private:
  struct TCommand {
    QAction *Action = nullptr;
    bool Enabled = true;
  };
  void BuildCommands();
  QAction *AddCommand(const std::string &Name, const QString &Text, const QKeySequence &Key);
  void SetEnabled(const std::string &Name, bool V);
  void UpdateApplyState();
  void FillTree();
  void AddRow(std::int32_t ParentRow, THierarchyItem *Node, bool SubscribedOnly, int &RowNo);
  void UpdateRow(THierarchyItem *Node);
  void ForgetRows();
  void SaveExpansion();
  void ChangeCount(std::int32_t Delta) { fChangeCount.fetch_add(Delta); }
  std::vector<THierarchyItem *> SelectedNodes() const;
  std::vector<std::pair<std::u16string, THierarchyItem *>> NamedNodes();
  std::u16string RootPrefix();
  TMailConnectionCentreTask *OnlineIfAllowed();
  bool Queue(TImapCmdTask *T);
  void FormClose();
  // Restores (true) or keeps (false) the window's size and position.
  void PlaceWindow(bool Restore);

  bool fClosed = false;
  TImapFldMgrTaskUpdater *fUpdater = nullptr;
  std::int32_t fLastFolderCount = -1;
  std::int32_t fLastTaskStatus = 0;
  std::u16string fUpdateCountFmt;
  std::atomic<std::int32_t> fChangeCount{0};
  std::atomic<std::int32_t> fFolderOpInProgress{0};
  int CanChangeDld = 0;
  bool SavedAlready = false;
  TUser *User = nullptr;
  int ImapState = 0;
  int fTimer = 0;
  bool fListFailed = false;
  std::unique_ptr<TImapFolderHRootItem> MainRoot;
  // What each folder's row shows, by column (the list asks it as it paints).
  struct TFolderRow {
    std::int32_t Row = 0;
    std::u16string Text[7];
    TColor Color[7] = {clWindowText, clWindowText, clWindowText, clWindowText,
                       clWindowText, clWindowText, clWindowText};
    bool Subscribed = false;
  };
  std::unordered_map<THierarchyItem *, TFolderRow> fRows;
  friend class TFolderColumns;
  std::unordered_map<std::string, TCommand> fCommands;
};
