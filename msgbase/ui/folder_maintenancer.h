#pragma once
// The "Message Base Maintenance Centre": a tree of the open accounts' folders
// with a check box each, and the operations to run over the ticked folders
// (check and repair the index, purge by the folders' own limits, remove
// duplicates, compact away the deleted messages). The run works through the
// message base's folder actions in a worker thread, in that order, while the
// window shows how far it got; Cancel stops it between two folders.

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TDataContainer;
class TFolderActionRun;
class TMailFolder;

class TFolderMaintenancer : public QDialog {
  Q_OBJECT
public:
  explicit TFolderMaintenancer(QWidget *Owner = nullptr);
  // A run still going is cancelled and waited for.
  ~TFolderMaintenancer() override;

  // Ticks exactly the folders given.
  void SetFolders(const std::vector<TMailFolder *> &Folders);
  // Ticks exactly the folders given; Start is hidden and OK keeps the
  // choice (the setup of a scheduled maintenance).
  void SetupForAction(const std::vector<TMailFolder *> &Folders);
  // Ticks exactly the folders given; the run starts once the window shows.
  void SetupMainShow(const std::vector<TMailFolder *> &Folders);
  // Starts the run over the ticked folders; false when one runs already,
  // no folder is ticked or no operation chosen.
  bool Start();
  // Stops a run between two folders.
  void Stop();
  bool Running() const;
  // The ticked folders in tree order.
  std::vector<TMailFolder *> GetFolderList() const;
  // The window closes by itself once a run ends (nobody waits at it),
  // after showing the result for a moment.
  void SetCloseWhenDone(bool Value) { fCloseWhenDone = Value; }
  // The moment (Unix seconds) purges count ages from; unset: the clock's.
  std::function<std::uint32_t()> Clock;
  // The folder actions the last run made, and how many of them ended.
  int RunTotal() const { return fTotal; }
  int RunProcessed() const;

  QTreeWidget *xtFolders;
  QCheckBox *cbCompress, *cbPurge, *cbCheckIntegrity, *cbKillDupes, *cbNoModality;
  QPushButton *bStart, *bOK, *bCancel;
  QLabel *lbStatus;
  QProgressBar *pbProgress;

signals:
  // A run ended, done or cancelled.
  void RunFinished();

protected:
  void showEvent(QShowEvent *E) override;
  void reject() override;

private:
  void FillFolderTree();
  void Poll();
  void Finish();
  std::shared_ptr<TFolderActionRun> fRun;
  std::unique_ptr<TDataContainer> fParams;
  std::vector<TMailFolder *> fRunFolders;
  QTimer *fPoll;
  int fTotal = 0;
  bool fStartOnShow = false, fCloseWhenDone = false, fCancelled = false;
};

// Told the ticked folders after each run has ended, on the main thread: the
// windows that show one of them read it again (its messages were renumbered).
std::function<void(const std::vector<TMailFolder *> &Folders)> &FolderMaintenancerDoneHook();
// A test hook: called with the window just before it runs modally.
std::function<void(TFolderMaintenancer &)> &FolderMaintenancerRunHook();
// Runs the window modally over the folders (for the index-error request with
// the integrity check ticked) and answers when it closed.
void ExecFolderMaintenancer(QWidget *Owner, const std::vector<TMailFolder *> &Folders, bool CheckIntegrity);
