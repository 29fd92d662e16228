// The find and replace dialogs of the editor drivers' base search: the
// message editor's "Find Text" and "Replace Text" in their simple layout,
// owned by the driver's owner, filled from and read back into the driver's
// search state.

#include <QCheckBox>
#include <QComboBox>

#include "composer/edit_driver.h"
#include "composer/ui/search_replace_dialogs.h"

namespace {

int RunDriverSearchDialog(TEditDriver &D, bool Replace) {
  TReplaceDlg *replace = Replace ? new TReplaceDlg(D.Owner()) : nullptr;
  TSearchDlg *dlg = replace ? replace : new TSearchDlg(D.Owner());
  std::unique_ptr<TSearchDlg> guard(dlg);
  dlg->FHistory = D.fHistory;
  dlg->MakeSimple();
  dlg->FormActivate();
  dlg->eText->setEditText(QString::fromStdU16String(D.LastSearch));
  dlg->cbCase->setChecked(D.LastSearchOpt & 4);
  dlg->cbWords->setChecked(D.LastSearchOpt & 2);
  if (replace) {
    replace->eReplace->setEditText(QString::fromStdU16String(D.LastSearchReplaceText));
    replace->cbPrompt->setChecked(D.LastSearchReplacePrompt);
  }
  const int result = dlg->exec();
  if (result != 1 && result != 6) return result;
  D.LastSearch = dlg->eText->currentText().toStdU16String();
  D.LastSearchOpt = 1 | (dlg->cbWords->isChecked() ? 2 : 0) | (dlg->cbCase->isChecked() ? 4 : 0);
  D.LastSearchReplace = replace != nullptr;
  if (replace) {
    D.LastSearchReplaceText = replace->eReplace->currentText().toStdU16String();
    D.LastSearchReplacePrompt = replace->cbPrompt->isChecked();
  }
  return result;
}

struct TDriverSearchWiring {
  TDriverSearchWiring() { SetDriverSearchDialog(RunDriverSearchDialog); }
};
TDriverSearchWiring gDriverSearchWiring;

}  // namespace
