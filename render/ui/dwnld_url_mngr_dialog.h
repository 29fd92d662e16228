#pragma once
// The image download manager dialog ("Image Download Manager"): the
// waiting addresses by the chosen grouping, with Download, Remove and rules
// made from a row; the rule list with New, Edit, Delete, Move Up, Move Down
// and a click in its "Enable" column; the main rule, applied at closing.

#include <QDialog>

#include <functional>
#include <memory>

#include "render/ui/dwnld_url_mngr.h"

class QComboBox;
class QTreeWidget;

class Tfm_DwnldUrlMngr : public QDialog {
public:
  Tfm_DwnldUrlMngr(TDLManager &Manager, TImgRulesMngr &Rules, TIntegerSaverAbstract *Sizes, QWidget *Parent = nullptr);

  TDwnldUrlMngrModel &Model() { return fModel; }
  QTreeWidget &WaitingList() { return *xtvUrls; }
  QTreeWidget &RuleList() { return *xtvRules; }
  QComboBox &Grouping() { return *cbSort; }
  QComboBox &MainRule() { return *cbFilter; }

  // The commands of the buttons and menus.
  void CreateRule();
  void DownloadSelected();
  void RemoveSelected();
  void NewRule();
  void EditRule();
  void DeleteRule();
  void MoveRule(bool Up);
  void ToggleRule(int Row);

  // The rule dialog and the delete confirmation; tests answer them.
  std::function<bool(TDownloadRuleValues &Values)> EditValues;
  std::function<bool(const std::u16string &Question)> ConfirmDelete;

protected:
  void done(int Result) override;

private:
  void FillWaiting();
  void FillRules();
  std::vector<int> SelectedRows() const;

  TImgRulesMngr &fRules;
  TDwnldUrlMngrModel fModel;
  // The sizes store, which the rule dialog shares.
  TIntegerSaverAbstract *fSizes;
  QComboBox *cbSort, *cbFilter;
  QTreeWidget *xtvUrls, *xtvRules;
};
