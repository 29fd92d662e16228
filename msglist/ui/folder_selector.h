#pragma once
// The modal "Select a folder" dialog: the accounts and folders (or the flat
// folders of the history and the folder sets) on tabs, check boxes for a
// multiple choice, a quick-search box, "New..." and "To clipboard". The rules
// live in TFolderSelectorModel (msglist/foldertree/folder_select_rules.h);
// this window shows the model and hands the user's actions to it.

#include <QHash>

#include <memory>
#include <string>
#include <vector>

#include "widgets/ui/basic_form.h"
#include "msglist/foldertree/folder_select_columns.h"
#include "msglist/foldertree/folder_select_rules.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TViewMode;

class TFolderSelector : public TBasicForm {
  Q_OBJECT
public:
  // Stores the options, the view mode and the default account, then builds
  // the form and its tabs and shows the first tab ("All").
  TFolderSelector(QWidget *Owner, TViewMode *ViewMode, TFolderSelectOptions Options, TUser *DefaultUser);
  ~TFolderSelector() override;

  void ShowChecks(bool V);
  void ShowCopy(bool V);
  void ShowSubfoldersCheck(bool V);
  bool BoxChecked() const;
  void SetBoxChecked(bool V);
  void SetCheckCaption(const std::u16string &Text);
  void SetChecked(const std::vector<TMailFolder *> &List);
  // "Select All" and "Deselect all": every node with a check box.
  void CheckAll(bool V);
  void GetCheckedEx(std::vector<TMailFolder *> &List, bool &AllSelected);
  // Focuses the node of a folder (or account).
  void FocusObject(TObject *Obj);
  // Shows tab I of the strip.
  void ShowTab(int I);
  // The quick search as the window timer runs it: forward from the focused node, that node included.
  void RunQuickSearch();

  TFolderSelectorModel &Model() { return *fModel; }
  // The column set whose headers, cell texts, accessible row texts and icons the tree shows.
  TXTVFolderColumns &Columns() { return fColumns; }
  // Whether the search box shows its grey hint (no user text and no focus).
  bool SearchEmpty() const { return fSearchEmpty; }
  // Ticks the accounts and folders whose message list uses the view mode's name (fsoSelectCurrentViewMode).
  void SelectCurrentViewMode();
  // The folder written on OK (nullptr for none) and whether "To clipboard" was pressed.
  TMailFolder *Chosen() const { return fChosen; }
  bool CopyToClipboard() const { return fCopyToClipBrd; }

  QTreeWidget *xtFolders = nullptr;
  QTabBar *FolderTabs = nullptr;
  QPushButton *bOK = nullptr, *bCancel = nullptr, *bSelectAll = nullptr, *bUnselectAll = nullptr,
              *bClipboard = nullptr, *bNew = nullptr;
  QCheckBox *cbSubfolders = nullptr;
  QLineEdit *eSearch = nullptr;
  QTimer *fSearchTimer = nullptr;

  void done(int R) override;

protected:
  bool eventFilter(QObject *Watched, QEvent *E) override;
  void showEvent(QShowEvent *E) override;

private:
  void FillView();
  // Two columns share the client width: 3/4 and 1/4 on "All", halves on the other tabs.
  void FitColumns();
  void AddItems(QTreeWidgetItem *Parent, TSelectorNodes &Nodes);
  void SyncChecks();
  void ShowFocused();
  void Search(bool Forward, bool FromNext);
  void NewFolder();
  // Shows or takes away the search box's grey hint.
  void ShowSearchHint(bool V);

  std::unique_ptr<TFolderSelectorModel> fModel;
  TXTVFolderColumns fColumns;
  bool fSearchEmpty = false;
  std::vector<std::unique_ptr<TDataContainer>> fDescriptions;
  TFolderSelectOptions fOptions;
  TViewMode *fViewMode;
  QHash<QTreeWidgetItem *, TSelectorNode *> fNodeOf;
  bool fShowChecks = false, fCopyToClipBrd = false, fClosed = false, fFilling = false;
  TMailFolder *fChosen = nullptr;
};

// Gives a tree row of an account or a folder the icon and the accessible
// text of the folder column set (the selector's rows, the folders a list
// tab's settings tick).
void DecorateFolderItem(QTreeWidgetItem *Item, TXTVFolderColumns &Columns, TObject *Obj);

// The entry points; each runs the dialog modally and answers the chosen
// folder, or nullptr when the user cancelled. A check list puts the dialog in
// check mode and receives the ticked folders on OK (one nil entry for "all"
// with fsoReturnNilWhenAllSelected: the call then succeeds without a folder,
// which Accepted tells). A nil or empty caption keeps "Select a folder".
TMailFolder *ExecFolderSelector(TUser *DefaultUser, QWidget *Owner, TMailFolder *DefaultFolder, TViewMode *ViewMode,
                                bool &CopyToClipboard, bool &IncludeSubfolders, TFolderSelectOptions Options,
                                std::vector<TMailFolder *> *CheckList, const std::u16string &Caption,
                                bool *Accepted = nullptr);
TMailFolder *SelectFolder(TUser *DefaultUser, QWidget *Owner, TMailFolder *DefaultFolder,
                          const std::u16string &Caption);
TMailFolder *SelectFolderEx(TUser *DefaultUser, QWidget *Owner, TMailFolder *DefaultFolder,
                            TFolderSelectOptions Options, std::vector<TMailFolder *> *CheckList,
                            const std::u16string &Caption);
TMailFolder *SelectFolderEx(TUser *DefaultUser, QWidget *Owner, TMailFolder *DefaultFolder,
                            TFolderSelectOptions Options, std::vector<TMailFolder *> *CheckList,
                            const std::u16string &Caption, bool &CopyToClipboard);

// "Use by ..." of the view modes' preferences: the folders whose message
// list uses VM's name start ticked, and every folder ticked on OK uses VM.
void UseViewModeByFolders(TViewMode &VM, QWidget *Owner);

// Makes the list pane's "copy to" and "move to" choose their folder in this
// dialog, and the preferences' "Use by ..." the folders of a view mode
// (start-up runs it; tests call it).
void InstallFolderSelectorHooks();
// A test hook: called with each selector just before it runs modally; it
// may close the dialog itself (accept or reject).
std::function<void(TFolderSelector &)> &FolderSelectorRunHook();
