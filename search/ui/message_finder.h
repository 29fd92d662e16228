#pragma once
// The message finder window: condition rows (field, condition, text) joined
// by AND or OR, the folders to search (ticked in a tree of the open accounts,
// or chosen whole as the current account or all accounts), the attribute
// options (flags, sizes, colour group, receive dates), Start and Stop, and
// the list of the messages found with the search's status. The search runs
// in the search engine's holder on task threads; the window's updater
// collects what they find and the window takes it over on a timer. A double
// click (or Enter) on a found message shows it in the main window.

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "model/view_history.h"
#include "search/finder/finder_search_text.h"
#include "search/finder/search_history.h"
#include "widgets/ui/basic_form.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QMainWindow;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class TConditionFrame;
class TMailFolder;
class TMailMessage;
class TMsgFinderHolder;
class TObject;
class TGuiController;
class TProperty;
class TPropertyCollection;
class TMsgFinderUpdater;
class TMsgViewFrameWidget;
class TUser;

class TMessageFinder : public TBasicForm {
  Q_OBJECT
public:
  // AFolder: the folder searched with its subfolders; nullptr for every open
  // account. AUser: the main window's current account, which the target
  // "Current account" names (AFolder's account, else the first open one,
  // when nullptr).
  explicit TMessageFinder(TMailFolder *AFolder, QWidget *Owner = nullptr, TUser *AUser = nullptr);
  ~TMessageFinder() override;

  // Unticks every node, then ticks F's node and its subfolders (with F
  // nullptr: U's branch, or with U nullptr too every account's) and selects it.
  void SetData(TUser *U, TMailFolder *F);
  // The tree's node of an account or folder (nullptr when it has none).
  QTreeWidgetItem *NodeOf(TObject *Obj) const;
  // The ticked folders in tree order (accounts are not folders).
  std::vector<TMailFolder *> CheckedFolders() const;
  // Ticks exactly the folders of the list.
  void SetCheckedFolders(const std::vector<TMailFolder *> &List);
  // The targets of cbTarget.
  enum TTarget { tgSelectedFolders, tgCurrentAccount, tgAllAccounts, tgFoundMessages };
  // Chooses a target: the account-wide ones tick their accounts' folders
  // (remembering the ticks of "Selected folders", which it gives back).
  void ChooseTarget(int Target);
  // The flags of a filter folder made from the search: its pre-search flags.
  std::uint32_t PreSearchFlags() const;

  // The window's commands (its copy of the collection "MessageFinder"): runs
  // the command Name with Value, and whether it is enabled or shown. "Start",
  // "Stop", "Close", "VFolder" (enabled from the first search on), the modes
  // and the folder walks (2 ticks, 1 unticks, 0 inverts).
  void RunCommand(const std::u16string &Name, std::intptr_t Value = 0);
  bool CommandEnabled(const std::u16string &Name) const;
  bool CommandShown(const std::u16string &Name) const;
  // The menu bar and toolbar of the definitions, built by MenuController
  // (the program's controller when unset).
  QMainWindow *Docks() const { return fDocks; }
  static TGuiController *MenuController;

  // One condition row's controls.
  struct TRow {
    QLabel *Label = nullptr;
    QComboBox *Field = nullptr, *Condition = nullptr, *Edit = nullptr;
    QToolButton *Del = nullptr;
  };
  void AddRow(const TFinderCondition &C);
  void RemoveRow(int Index);
  const std::vector<TRow> &Rows() const { return fRows; }
  // The conditions as the rows and the AND/OR choice say them, and back.
  TFinderSearch Conditions() const;
  void SetConditions(const TFinderSearch &S);

  // The received-after and -before options and the quick range that sets
  // them from Clock; and the options as a history line keeps them.
  void ChooseQuickRange(int Range);
  TFinderHistoryOptions Options() const;
  void SetOptions(const TFinderHistoryOptions &O);
  // Puts a search of the history back: its conditions and options.
  void ApplyHistory(const TSearchHistoryItem &Item);
  // The menu of previous searches from the account's history.
  void FillHistoryMenu();

  void StartSearch();
  void StopSearch();
  bool Running() const;
  // Whether the window may close: a running search is stopped once the user
  // agrees, and the answer waits for its end.
  bool MayClose();
  // The messages found so far, in the order shown.
  const std::vector<TMailMessage *> &Found() const { return fFound; }
  int FoundFolders() const { return static_cast<int>(fFoundFolders.size()); }

  // The modes of cbMode: condition rows, a web-like query, a condition group.
  enum TModeItem { kModeSimple, kModeWebLike, kModeAdvanced };
  QComboBox *cbMode = nullptr;
  QComboBox *cbJoin = nullptr;  // ALL (AND) or ANY (OR)
  // The web-like query: the parts searched (bit by bit: text, sender,
  // recipient, subject, headers, memo, attachment names, tags, everywhere)
  // and the query.
  QCheckBox *cbWS[9] = {};
  QComboBox *eWebQuery = nullptr;
  // The advanced mode's condition group (set up on its first use).
  TConditionFrame *cfFilter = nullptr;
  QPushButton *bNewCondition = nullptr;
  QCheckBox *cbAfter = nullptr, *cbBefore = nullptr;
  QDateEdit *dt_After = nullptr, *dt_Before = nullptr;
  QComboBox *cbQuickDateRange = nullptr;
  QToolButton *bHistory = nullptr;  // "Use previous conditions"
  // The pages: the conditions with the folders, the results, the options.
  QTabWidget *Book = nullptr;
  QWidget *tsSearch = nullptr, *tsResult = nullptr, *tsOptions = nullptr;
  // The folders: a tree with check boxes, the buttons that tick or untick
  // all of them or the selected node's account, and the target ("Look in").
  QTreeWidget *xtFolders = nullptr;
  QPushButton *bSelectAll = nullptr, *bUnselectAll = nullptr, *bSelAccount = nullptr, *bUnselAccount = nullptr;
  QComboBox *cbTarget = nullptr;
  // The attribute options, by the history's option index (fopReplied ...).
  QCheckBox *cbOption[fopCount] = {};
  QSpinBox *eLarger = nullptr, *eSmaller = nullptr;  // kilobytes
  QComboBox *cbColor = nullptr;                      // the colour groups in list order
  QTreeWidget *lvResults = nullptr;
  // The condition area above the folder area.
  QSplitter *Split0 = nullptr;
  QWidget *pnSimpleIF = nullptr;
  // The found message chosen in the list, shown below it.
  QSplitter *Split1 = nullptr;
  TMsgViewFrameWidget *VFrame = nullptr;
  QLabel *lStatus = nullptr;
  // The messages shown in the view frame, for going back and forth among them.
  const TMsgViewHistory &History() const { return fHistory; }
  // Goes to the message viewed before (Previous) or after the one shown,
  // skipping those no longer listed; false at the history's end.
  bool MoveNextViewed(bool Previous);
  // The window's place and size and its panes' heights in the settings
  // (section "Finder"): read when the window is made, written when it closes.
  void RestorePlacement();
  void SavePlacement();
  // Shows a found message where the user reads it (the main window fills it).
  std::function<void(TMailMessage *)> OnShowMessage;
  // Makes a filter folder with the condition group Filter over Folders (the
  // main window fills it; the button does nothing without it).
  std::function<void(const std::u16string &Filter, const std::vector<TMailFolder *> &Folders,
                     std::uint32_t PreSearchFlags)>
      OnMakeVirtualFolder;
  // What "Virtual Folder" hands OnMakeVirtualFolder.
  void MakeVirtualFolder();
  // The current local date and time (tests set a clock of their own).
  std::function<TDateTime()> Clock = [] { return NowLocal(); };

protected:
  void keyPressEvent(QKeyEvent *Event) override;
  void closeEvent(QCloseEvent *Event) override;
  void showEvent(QShowEvent *Event) override;

private:
  std::vector<TMailFolder *> SearchedFolders() const;
  void TakeFound();
  void Finished();
  void UpdateRowLabels();
  void ShowCurrent();
  void ViewCurrent();
  // Asks M's folder for the text it holds only on the server; the view shows
  // the message again once it arrived (when it is still the one chosen).
  void LoadServerContent(TMailMessage *M);
  void ServerContentArrived(TMailFolder *F, std::int32_t Index);
  void ShowMode(int Mode);
  void FillEditHistory(QComboBox *Edit, const std::u16string &Key);
  TUser *HistoryUser() const;
  void FillFolderTree();
  void FolderNodeChanged(QTreeWidgetItem *Item);
  // Ticks (1), unticks (0) or inverts (-1) every node of Under's branch, or of the whole tree.
  void CheckBranch(QTreeWidgetItem *Under, int Value);
  // The account node above the selected node (the selected node when it is one).
  QTreeWidgetItem *SelectedAccountNode() const;
  void OfferFoundTarget();

  class TClient;
  void PropertyValueChanged(TProperty &P);
  void UpdateCommands();

  QMainWindow *fDocks = nullptr;
  std::shared_ptr<TPropertyCollection> FPropCol;
  std::shared_ptr<TClient> fClient;
  bool fSearched = false;  // a search was started: "Virtual Folder" is offered
  TMailFolder *fFolder;
  TUser *fStartUser = nullptr;
  bool fNeedAdvSetup = true;
  int fLastTarget = -1;
  std::vector<TMailFolder *> fLastTFolders;  // ticked before an account-wide target
  int fClickBlock = 0;                       // mutes the tree's change handler
  QVBoxLayout *fRowsLayout = nullptr;
  QWidget *fSimplePanel = nullptr, *fWebPanel = nullptr;
  std::vector<TRow> fRows;
  TMsgFinderUpdater *fUpdater = nullptr;
  TMsgFinderHolder *fHolder = nullptr;
  QTimer *fPoll = nullptr;
  std::vector<TMailMessage *> fFound;  // one use each
  std::vector<TMailFolder *> fFoundFolders;
  bool fRunning = false;
  TMsgViewHistory fHistory;
  bool fWalkingHistory = false;
  // The stored heights of the condition area and the result list, until their pages are laid out.
  int fPendingHeights[2] = {};
  void ApplyPaneHeights();  // a walk of the history shows a message without adding it
};

// Whether every open finder window may close (the main window's close asks).
bool MessageFindersMayClose();

// Opens a new finder window over Owner for AFolder (nullptr: every open
// account); ShowMessage shows a found message in the main window; AUser is
// the main window's current account.
TMessageFinder *ShowMessageFinder(TMailFolder *AFolder, QWidget *Owner,
                                  std::function<void(TMailMessage *)> ShowMessage, TUser *AUser = nullptr);
