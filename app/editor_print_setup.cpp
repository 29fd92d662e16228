/*
 * Picks the folder's or the global print settings, lets a replaceable dialog runner edit a copy,
 * and on acceptance writes the copy back to where it came from before saving the global ones.
 */
#include "app/editor_print_setup.h"

#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "viewer/print/print_settings.h"
#include "viewer/ui/msg_print_setup.h"

TPrintSetupDialogRunner &PrintSetupDialogRunner() {
  // Built on the first call and handed out by reference, so assigning to the result replaces the
  // dialog for later calls.
  static TPrintSetupDialogRunner runner = [](QWidget *Owner, TMsgPrintControl &Current, TMsgPrintControl &Chosen,
                                             bool WithTemplate) {
    viewer::TMsgPrintSetup d(Owner);
    d.SetPrnCtl(Current);
    if (!WithTemplate) d.HideTemplatePage();
    if (d.exec() != QDialog::Accepted) return false;
    Chosen.AssignPrintValues(d.PrnCtl());
    return true;
  };
  return runner;
}

std::u16string PrintSettingsFileName() { return AppendPathW(GetDefaultMailDir(), u"PRINT" + GetIniExt()); }

void EditorPrintSetup(QWidget *Owner, TMailFolder *StoredIn, const std::u16string &PrintFile, bool WithTemplate) {
  TMsgPrintControl &current = StoredIn ? PrintControl(StoredIn) : GlobalPrintControl();
  TMsgPrintControl chosen;
  // Starting from the current values keeps whatever a runner leaves untouched in Chosen.
  chosen.AssignPrintValues(current);
  if (!PrintSetupDialogRunner()(Owner, current, chosen, WithTemplate)) return;
  if (StoredIn) {
    SetPrintControl(StoredIn, chosen);
    // A folder with no User has no account to tell of the change.
    if (StoredIn->User) StoredIn->User->FoldersModified();
  } else {
    GlobalPrintControl().AssignPrintValues(chosen);
  }
  // The global settings go to their file in either case (encrypted with the store).
  viewer::SaveToIniFile(GlobalPrintControl(), PrintFile);
}
