#pragma once
// The folder tree pane's setup dialogs: "Configure columns", "Configure
// Folder Sets", "Favourite Folder Set Setup" and "Sort Folders and
// Accounts". Their rules live in msglist/foldertree/folder_tree_setup_rules.h;
// AttachFolderTreeDialogs gives a pane its dialogs.

#include <memory>
#include <string>
#include <vector>

#include "widgets/ui/basic_form.h"
#include "msglist/foldertree/folder_select_rules.h"
#include "msglist/foldertree/folder_tree_pane.h"
#include "msglist/foldertree/folder_tree_setup_rules.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class TXSpinEdit;

class TFldColumnsSetup : public TBasicForm {
  Q_OBJECT
public:
  explicit TFldColumnsSetup(QWidget *Owner = nullptr);
  // Fills the list from the current columns (id, width) and the possible ids.
  void SetData(const std::vector<std::pair<std::int32_t, std::int32_t>> &Current,
               const std::vector<std::int32_t> &Possible);
  // The lines after OK, in list order.
  const std::vector<TFldColumn> &Lines() const { return fLines; }

  QListWidget *lHeaders = nullptr;
  TXSpinEdit *eWidth = nullptr;
  QPushButton *bMoveUp = nullptr, *bMoveDown = nullptr, *bOK = nullptr, *bCancel = nullptr;
  QCheckBox *cbSpecific = nullptr;

  void accept() override;

private:
  void ShowLines(int Current);
  void Selected(int Row);
  std::vector<TFldColumn> fLines;
  int CurC = -1;
  bool fFilling = false;
};

class TFolderSetConfigurator : public TBasicForm {
  Q_OBJECT
public:
  explicit TFolderSetConfigurator(QWidget *Owner = nullptr);
  ~TFolderSetConfigurator() override;
  // Fills the list from the pane's folder-set collection.
  void SetFrame(TFolderTreePane *Pane);
  TFolderSetConfigModel *Model() { return fModel.get(); }

  QListWidget *XTabs = nullptr;
  QPushButton *bMoveUP = nullptr, *bMoveDown = nullptr, *bEdit = nullptr, *bDelete = nullptr, *bOK = nullptr,
              *bCancel = nullptr;

  void accept() override;

protected:
  bool eventFilter(QObject *Watched, QEvent *E) override;

private:
  void ShowLines(int Current);
  void Selected(int Row);
  void Move(int Delta);
  TFolderTreePane *F = nullptr;
  std::unique_ptr<TFolderSetConfigModel> fModel;
  bool fFilling = false;
};

class TFldFavSetup : public TBasicForm {
  Q_OBJECT
public:
  explicit TFldFavSetup(QWidget *Owner = nullptr);
  // Prepares the dialog for one set of the pane's collection (the names of
  // the collection's other sets are checked against it).
  void SetupFrame(TFolderSetCollection *Sets, TFavouriteFolderHandler *Set);
  // The name typed (the set's list name at first).
  std::u16string TypedName() const;

  QTabWidget *Pages = nullptr;
  QWidget *tsGeneral = nullptr, *tsFolders = nullptr;
  QLineEdit *eName = nullptr;
  QTreeWidget *xtFolders = nullptr;
  QPushButton *bOK = nullptr, *bCancel = nullptr;
  bool NeedFillFolders = true;

  void accept() override;

private:
  void FillFolders();
  TFolderSetCollection *fSets = nullptr;
  TFavouriteFolderHandler *FSet = nullptr;
  TSelectorNodes fNodes;
};

class TFolderSorter : public TBasicForm {
  Q_OBJECT
public:
  explicit TFolderSorter(QWidget *Owner = nullptr);
  // The focused folder or account of the tree.
  void SetCurrent(TObject *O) { fCurrent = O; }
  // Preselects the sort: 0 name, 1 unread messages, 2 total messages.
  void SetSortBy(int SortBy);

  QRadioButton *rbTarget[6] = {};
  QRadioButton *rbName = nullptr, *rbTotal = nullptr, *rbUnread = nullptr;
  QCheckBox *cbRecursive = nullptr, *cbDescending = nullptr;
  QPushButton *bOK = nullptr, *bCancel = nullptr;

  void accept() override;

private:
  TObject *fCurrent = nullptr;
};

// "Configure Folder Sets" for the pane, modally; true on OK.
bool ConfigureFolderSets(QWidget *Owner, TFolderTreePane *Pane);
// "Favourite Folder Set Setup" for a set of the pane; true on OK.
bool EditFavouriteSet(QWidget *Owner, TFolderTreePane *Pane, TFavouriteFolderHandler &Set);
// Fills the pane's dialog hooks: the columns, sort and new-favourites dialogs.
void AttachFolderTreeDialogs(TFolderTreePane &Pane, QWidget *Owner);
// A test hook: called with each of these dialogs before it runs modally.
std::function<void(TBasicForm &)> &FolderTreeDialogRunHook();
