#pragma once
// "Refilter action": the setup dialog of the scheduler's re-filter action:
// the account, which filters (a set, or chosen filters of the account), the
// folders to re-filter and how the run shows itself.

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QWidget;
class TRefilterAction;
class TUser;

class TRefilterActSetup : public QDialog {
public:
  explicit TRefilterActSetup(QWidget *Owner = nullptr);
  void Load(TRefilterAction &A);
  void Store(TRefilterAction &A);

  // The filter tree and its label show only while "Custom" is chosen.
  void UpdateFilterPanel();
  // Refills the trees for the account of the box.
  void AccountChosen();

  QComboBox *cbUser, *cb_FiltersSet, *cb_LogType;
  QWidget *pnFilters;
  QLabel *lbFilters;
  QTreeWidget *xtFilters, *xtFolders;
  QPushButton *bOK = nullptr, *bCancel = nullptr;

private:
  void FillFilterTree(TUser &U);
  void FillFolderTree(TUser &U);
  std::vector<TUser *> fAccounts;  // the box's accounts
  TUser *fFolderAccount = nullptr;  // the account the folder tree shows
};

// Makes the action's Edit open the dialog modally over the active window.
void InstallRefilterActionSetup();
