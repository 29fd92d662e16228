#pragma once
// The sorting office window: edits the filters of one account, or the
// common filters of the root account. A tree of filter sets and filters on
// the left; on the right the selected filter's name, tag, condition and
// actions, its options, the folders it applies to, its statistics and, for
// the common filters, the accounts that share it. Every change is written
// to the account's filter store when the user leaves the filter; structural
// edits are recorded in the undo log. Filters, actions and action lists
// travel through the clipboard as text with a header line.

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filters/ui/filter_changes.h"
#include "widgets/treeview/xtv_columns.h"

class QAction;
class QCheckBox;
class QComboBox;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;
class QWidget;
class TXTreeView;
class TActionSetup;
class TConditionFrame;
class TFilterAction;
class TFilterStorage;
class TMessageFilter;
class TMsgFilterList;
class TRadioGroup;
class TUser;

// The main window's request that opens the sorting office.
inline constexpr std::uint32_t kSortingOfficeRequest = 3050;
// The main window's request to re-filter its selected folder.
inline constexpr std::uint32_t kRefilterSelectedFolderRequest = 3136;
// The main window's request code (of its request message) for the colour-group settings.
inline constexpr std::uintptr_t kRequestColourGroups = 24;
// The account value that keeps the UID of the filter last edited.
inline constexpr std::int32_t kLastEditedFilterValue = 33195;

// Clipboard headers of filters, actions and action lists.
inline constexpr char16_t kClipFilterHeader[] = u"$$$$ PL! Message Filter $$$$\r\n";
inline constexpr char16_t kClipSelectiveHeader[] = u"$$$$ PL! Selective Download Filter $$$$\r\n";
inline constexpr char16_t kClipActionListHeader[] = u"$$$$ PL! Action List $$$$\r\n";
inline constexpr char16_t kClipActionHeader[] = u"$$$$ PL! Action $$$$\r\n";

// Where a new filter goes.
enum TSONewMode { sonmAdd, sonmInsert, sonmChild, sonmFirstChild, sonmAddLink };

// The columns of the filter tree, named by the filter values they show: the
// data index of a column is its value. A row's data is its filter, or its
// filter set for a set's row; any other data is the row of orphan filters.
// The filter switches show as check boxes, the names of filters that let
// the next ones run in blue.
class TXTVFilterColumns : public TXTVColumns {
public:
  enum : int { colName = 1, colActive = 7, colManual = 8, colHotKey = 6, colHotKeyOnly = 18 };
  explicit TXTVFilterColumns(bool AViewOnly) : fViewOnly(AViewOnly) { UseGetTextEx = true; }
  // The column identifiers in tree order: the name, then (unless ViewOnly)
  // active, manual, hot key and hot key only.
  static std::vector<int> Columns(bool ViewOnly);
  // Adds the columns with their default widths.
  void Setup();
  static bool IsSwitch(int AIndex) { return AIndex == colActive || AIndex == colManual || AIndex == colHotKeyOnly; }

  std::u16string GetColumnName(std::int32_t AIndex) override;
  TXTVColumnFlags GetColumnFlags(std::int32_t AIndex) override;
  void GetItemTextEx(std::int32_t ANode, TObject *AData, std::u16string &Text, TColor &Color,
                     std::int32_t AIndex) override;
  void DrawIndexImage(std::int32_t ANode, TObject *AData, const TRect &ScreenR, TXTVDrawState State,
                      const TRect &R, TCanvas &Canvas, std::int32_t AIndex) override;
  // A click on a filter's switch counts on any row.
  bool CanItemClick(std::int32_t ANode, std::int32_t AIndex, TShiftState, int, int) override;

private:
  bool fViewOnly;
};

// The text of a filter for the clipboard: the header line and the filter's
// text form; with ATree each entry of its sub-tree follows, those below the
// filter preceded by a line holding their level relative to it.
std::u16string WriteFilterClipboardText(TMessageFilter *F, TMsgFilterList *ASet, const std::u16string &AHeader,
                                        bool ATree);
// Hot keys as menu shortcut text ("Ctrl+Shift+F5") and back (0 when none).
std::u16string HotKeyToText(std::int32_t HK);
std::int32_t TextToHotKey(const std::u16string &S);

class QSplitter;

class TActionEditor : public QDialog {
  Q_OBJECT
public:
  // The one window, made on first use.
  static TActionEditor *GetInstance();
  // The window when it exists.
  static TActionEditor *Instance();
  ~TActionEditor() override;

  // Saves pending edits and shows U's filters; nothing when U is not listed.
  void SetUser(TUser *U);
  // Selects the first node whose filter has the UID; false when none.
  bool SelectFilter(const std::u16string &UID);
  // The account of the selected entry of the account box (the first when none is selected).
  TUser *CurUser();

  // Commands.
  // Nodes of the filter tree are the list's nodes (0: none).
  std::int32_t NewFilter(std::int32_t AParent, TSONewMode Mode, bool DoFocus);
  void CreateFilter();
  void CreateSubFilter();
  void DeleteFilter(bool NoConfirm);
  void EditDelete();
  void MoveUpDown(int Dir);
  void MoveFilterIn();
  void MoveFilterOut();
  // Drops the filter of Source (with its sub-tree) on Target: onto a set, at
  // its start (with Ctrl, another set links it instead of moving it); onto a
  // filter of another set, before or after it (as its last child with Ctrl);
  // onto a filter of its own set, at its place (as its last child with Ctrl).
  bool DropFilter(std::int32_t Source, std::int32_t Target, bool Ctrl);
  void EditCopy(bool Tree);
  void EditCut(bool Tree);
  void EditPaste();
  void EditUndo();
  void EditRedo();
  void SearchNext(bool Forward);
  void RestoreOrphanFilters();
  // Adds an action of the class with this identifier to the edited filter
  // (set up through its dialog first); false when none was added.
  bool AddFilterAction(std::uint32_t AID);
  // The "&Action" menu's command: its value names the class (the hash of the
  // class name without "T", or of a few key words); 0 when it names none.
  static std::uint32_t ActionOfCommandValue(std::uint32_t AValue);
  bool AddFilterActionCommand(std::uint32_t AValue);
  // Adds an action that needs no setting up (colour, priority) to the edited filter.
  bool AddReadyAction(std::unique_ptr<TFilterAction> A);
  // Rebuilds the "Assign to colour group" menu (AParent, or the one built
  // last) from the colour groups; the main window calls it when they change.
  void RefillColorGroups(QMenu *AParent = nullptr);
  QMenu *ColourMenu() const { return fActColorMenu; }
  bool EditSelectedAction();
  void DeleteSelectedAction();
  // OK (saves, may ask for re-filtering) and Esc (closes without saving).
  void accept() override;
  void reject() override;
  // Runs a command; an exception shows its text in an error box.
  void RunCommand(const std::function<void()> &ACommand);

  // Saves the edited filter when it changed.
  void CheckModified();
  // Sets the hot key of the edited filter as the hot-key control does.
  void SetHotKey(std::int32_t HK);
  // Sets the quick-search text as typing does.
  void SetSearchText(const std::u16string &S);
  // Runs the quick search now (the timer's work).
  void QuickSearchTimer();
  // Rereads the clipboard's kind of text.
  void CheckClipboard();

  // Question, information and error boxes; tests replace them.
  std::function<bool(const std::u16string &Text, bool DefaultNo)> AskYesNo;
  std::function<void(const std::u16string &Text)> ShowInfo;
  std::function<void(const std::u16string &Text)> ShowError;
  // The file dialog of the signal-string file (title, path in and out);
  // unset: the system's file dialog in the working directory.
  std::function<bool(const std::u16string &Title, std::u16string &Path)> BrowseFile;

  // What tests and the commands look at.
  TXTreeView *Tree() const { return xtFilters; }
  TXTreeView *FolderTree() const { return xtFolders; }
  // The focused node of the tree while it is selected (0: none).
  std::int32_t CurrentNode() const;
  // What a node's row shows in the name column.
  std::u16string NodeText(std::int32_t N) const;
  QComboBox *UserBox() const { return cbUser; }
  QTabWidget *Book() const { return fBook; }
  QLineEdit *NameEdit() const { return eName; }
  QLineEdit *TagEdit() const { return eTag; }
  QLineEdit *SearchEdit() const { return eSearch; }
  TConditionFrame *Condition() const { return CFrame; }
  QListWidget *Actions() const { return lActions; }
  TRadioGroup *SendType() const { return rgSendType; }
  QCheckBox *ActiveBox() const { return cbActive; }
  QCheckBox *HotKeyBox() const { return cbHotkey; }
  QCheckBox *RefilterBox() const { return cbRefilter; }
  QPushButton *OkButton() const { return bOK; }
  QListWidget *ShareList() const { return lShare; }
  QWidget *FoldersPage() const { return tsFolders; }
  QWidget *SharePage() const { return tsShare; }
  QWidget *StatisticsPage() const { return tsStatistics; }
  QAction *Command(const char *AName) const;
  TMessageFilter *CurFilter = nullptr;
  TMessageFilter *EditedRule() const { return CurRule.get(); }
  TChangesController &Changes() { return ChangesController; }
  int ClipType = 0;
  // The action list, not the tree, is the focused list of the commands.
  bool ActionsFocused = false;
  bool Modified = false;
  std::u16string LastQSText;
  // The set and filter of a tree node (nullptr when it has none).
  TMsgFilterList *NodeSet(std::int32_t N) const;
  TMessageFilter *NodeFilter(std::int32_t N) const;
  bool IsFolderPageShown() const;

  // Used by the change objects.
  TUser *LastUser = nullptr;
  TFilterStorage *CurDB = nullptr;
  bool IsHotkeyEdit() const;
  void ToggleBoolValue(TMessageFilter *F, int Idx);
  std::int32_t SetNode(int Kind) const;
  std::int32_t FindNode(const std::u16string &UID) const;
  void ReadFilterTreeText(TMessageFilter *F, std::int32_t ANode, int ALevel, std::u16string &AText);
  void RebuildSet(TMsgFilterList *ASet);
  void WriteSet(TMsgFilterList *ASet);
  void WriteFilter(TMessageFilter *F);
  void RemoveFilterTree(TMsgFilterList *ASet, int AIdx);
  void ReloadFilter();
  // Moves the focus to N and shows its filter at once.
  void SelectNode(std::int32_t N);
  void ToggleCheckBox(QCheckBox *B);
  void SetSendType(int V);
  void RecordBodyChange(const std::u16string &Before);
  void RestorePlacement();
  void SavePlacement();

protected:
  void closeEvent(QCloseEvent *E) override;
  void showEvent(QShowEvent *E) override;
  bool eventFilter(QObject *O, QEvent *E) override;

private:
  explicit TActionEditor(QWidget *AParent = nullptr);
  void BuildCommands();
  void BuildPages();
  void FillUsers();
  void UserSelected(TUser *U);
  void FocusItem(std::int32_t N);
  void UpdateCommandStates();
  void UpdateUndoStates();
  void FillActions(int ASelect);
  void FillFolderTree();
  void RepaintTree();
  void TreeItemClicked(std::int32_t N, int Index);
  void SendTypeClicked();
  void HotKeyEdited();
  void CheckClicked(QCheckBox *B);
  void FolderModeClicked();
  void PasteIntoTree();
  void PasteIntoActions();
  TFilterAction *CurrentAction();
  // Sets an action up through its own dialog or the shared setup form; true
  // when confirmed (or when it has nothing to set up).
  bool EditAction(TFilterAction *A);
  // Selects the first filter from the selected node on whose text form holds Text.
  bool WalkSearch(const std::u16string &Text, bool Forward, bool IncludeCurrent);
  std::vector<std::int32_t> TreeOrder() const;
  void AddCatalogueMenu();
  void Finish(int Result);
  void RestoreToFile(const std::vector<TMessageFilter *> &AOrphans, const std::u16string &AIntro);

  QComboBox *cbUser;
  TXTreeView *xtFilters;
  // The data of the orphan filters' row, and the data of the row shown last.
  TObject fOrphansRow;
  const TObject *fShownData = nullptr;
  QTabWidget *fBook;
  // The tree panel beside the pages; its width is kept with the window's placement.
  QSplitter *fSplit = nullptr;
  int fTreeWidth = -1;  // restored, applied once the window shows
  QWidget *tsGeneral, *tsOptions, *tsShare, *tsFolders, *tsStatistics, *tsInfo;
  QLineEdit *eName, *eTag, *eSearch, *eKillFile;
  TConditionFrame *CFrame;
  QWidget *pnActions, *pnKill;
  QListWidget *lActions;
  QPushButton *bAddAction, *bEditAction, *bDelAction, *bKillFile;
  QCheckBox *cbKillFile;
  QRadioButton *rbKill, *rbIgnore, *rbIgnoreRead;
  QCheckBox *cbActive, *cbManual, *cbContinue, *cbHotkey, *cbCheckRule, *cbHotkeyOnly;
  TRadioGroup *rgSendType;
  QKeySequenceEdit *eHotkey;
  QListWidget *lShare;
  QRadioButton *rbAnyFolder, *rbSpecFolders;
  QCheckBox *cbSubFolders;
  TXTreeView *xtFolders;
  QLabel *lStats;
  QCheckBox *cbRefilter;
  QPushButton *bOK, *bHelp;
  QMenu *fAddMenu;
  QMenu *fActColorMenu = nullptr;
  QTimer *fSearchTimer;
  std::vector<QAction *> fCommands;

  TUser *LastFldUser = nullptr;
  int fPrevSendType = 0;
  int fPrevKillAction = 0;
  std::u16string QSText;
  struct TQSearching {
    std::u16string Text;
    int SelStart = 0, SelLength = 0;
  };
  std::vector<TQSearching> CurSearch;
  bool fSearchQuiet = false;
  bool Closed = false;
  std::u16string fLastErrFilter;
  std::unique_ptr<TMessageFilter> CurRule;
  TChangesController ChangesController;
  std::unique_ptr<TActionSetup> fSetup;
  bool fLoading = false;
  int fHotKeyValue = 0;
};

// Opens the window for an account (request 3050 of the main window) and
// answers it; the filter creator selects its new filter in it.
TActionEditor *OpenSortingOffice(TUser *U);
