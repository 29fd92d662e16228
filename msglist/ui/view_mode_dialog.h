#pragma once
// The "View Mode Setup" dialog: a view mode's name, thread-by mode, the
// columns of each thread-by mode with their order and widths, the sort
// column and direction, date groups, thread expansion and dating, and its
// filter condition. It edits a clone; the rules live in TViewModeEditorModel
// (msglist/pane/view_mode_setup_rules.h).

#include <memory>

#include "widgets/ui/basic_form.h"
#include "msglist/pane/view_mode_setup_rules.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QWidget;
class TConditionFrame;
class TViewMode;
class TXSpinEdit;

class TViewModeSetup : public TBasicForm {
  Q_OBJECT
public:
  explicit TViewModeSetup(QWidget *Owner = nullptr);
  ~TViewModeSetup() override;

  // Full editing, or the columns only (no name, no "Filter" page).
  void SetEditVM(bool V);
  // Takes a clone of VM and loads the controls from it.
  void SetViewMode(TViewMode *VM);
  TViewMode *ViewMode() const { return fVM.get(); }
  TViewModeEditorModel &Model() { return *fModel; }

  QTabWidget *pcVM = nullptr;
  QWidget *tsGeneral = nullptr, *tsFilters = nullptr, *pMain = nullptr, *pVMSpecific = nullptr;
  QComboBox *cobThreadBy = nullptr, *cobSortBy = nullptr;
  QListWidget *clbColumns = nullptr;
  QPushButton *btnUp = nullptr, *btnDown = nullptr, *bOK = nullptr, *bCancel = nullptr, *bHelp = nullptr;
  QLabel *lWidth = nullptr;
  TXSpinEdit *eWidth = nullptr;
  QCheckBox *cbReverseOrder = nullptr, *cbExpandAllThreads = nullptr, *cbNewThreadSorting = nullptr,
            *cbGroupByDate = nullptr, *cbUseFilter = nullptr;
  QLineEdit *edName = nullptr;
  TConditionFrame *cfFilter = nullptr;

  void accept() override;
  bool CanOK() const;

private:
  void ShowLines();
  void ShowSort();
  void TakeSort();
  void LineSelected(int Row);

  std::unique_ptr<TViewMode> fVM;
  std::unique_ptr<TViewModeEditorModel> fModel;
  int fOldSelection = -1;
  bool fEditVM = true, fFilling = false;
};

// Runs the editor on a clone of VM. Columns only: VM takes the clone's
// values on OK. Full editing with StoreMode 1: the clone is stored in the
// configuration store, VM takes its values and the main window refreshes its
// view-mode menus; the stored item is answered. Another store mode renames
// the stored mode of the clone's unique id, then VM takes the values.
// nullptr when VM is nullptr or the user cancels.
TViewMode *EditViewModeEx(QWidget *Owner, TViewMode *VM, bool ColumnsOnly, int StoreMode);
TViewMode *EditViewMode(QWidget *Owner, TViewMode *VM, bool ColumnsOnly);
// A test hook: called with each editor before it runs modally; it may close it.
std::function<void(TViewModeSetup &)> &ViewModeSetupRunHook();
