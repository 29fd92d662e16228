#include "organizer/ui/maintenance_setup.h"

#include <QApplication>
#include <QCheckBox>

#include <vector>

#include "model/folder_registry.h"
#include "msgbase/ui/folder_maintenancer.h"
#include "organizer/maintenance_action.h"

namespace {

std::vector<TMailFolder *> FoldersOf(const std::u16string &Text) {
  TFolderIDList ids;
  ids.SetText(Text);
  std::vector<TMailFolder *> folders;
  ids.GetFolderList(folders, false);
  std::erase(folders, nullptr);
  return folders;
}

void SetBoxes(TFolderMaintenancer &W, const TMaintenanceSettings &S) {
  W.cbCompress->setChecked(S.Compress);
  W.cbPurge->setChecked(S.Purge);
  W.cbCheckIntegrity->setChecked(S.Check);
  W.cbKillDupes->setChecked(S.DelDupes);
  W.cbNoModality->setChecked(S.NoModal);
}

}  // namespace

void InstallMaintenanceWindow() {
  TTimeMntAction::EditHook() = [](TObject *, TMaintenanceSettings &S) {
    TFolderMaintenancer w(QApplication::activeWindow());
    w.SetupForAction(FoldersOf(S.Folders));
    SetBoxes(w, S);
    if (auto &hook = FolderMaintenancerRunHook()) hook(w);
    if (w.exec() != QDialog::Accepted) return false;
    S.Compress = w.cbCompress->isChecked();
    S.Purge = w.cbPurge->isChecked();
    S.Check = w.cbCheckIntegrity->isChecked();
    S.DelDupes = w.cbKillDupes->isChecked();
    S.NoModal = w.cbNoModality->isChecked();
    const std::vector<TMailFolder *> chosen = w.GetFolderList();
    TFolderIDList ids;
    ids.FillFromList(chosen);
    S.Folders = chosen.empty() ? std::u16string() : ids.Text();
    return true;
  };
  // A scheduled run: nobody waits at the window, which closes when done.
  TMntTask::RunHook() = [](const TMaintenanceSettings &S) {
    auto *w = new TFolderMaintenancer(nullptr);
    w->SetCloseWhenDone(true);
    w->SetupMainShow(FoldersOf(S.Folders));
    SetBoxes(*w, S);
    if (S.NoModal) {
      w->setAttribute(Qt::WA_DeleteOnClose);
      w->show();
      return;
    }
    if (auto &hook = FolderMaintenancerRunHook()) hook(*w);
    w->exec();
    delete w;
  };
}
