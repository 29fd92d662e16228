// The start-up step of the folder trees: the model's counters repaint a
// folder's row, and an account's row when its sums change, in every folder
// tree pane; at shutdown the folder tab store
// writes what changed and closes.

#include "foundation/startup_mgr.h"
#include "foundation/hook_tables.h"
#include "model/folder_counters.h"
#include "msglist/foldertree/folder_move.h"
#include "msglist/foldertree/folder_tree_pane.h"
#include "msglist/foldertree/folder_tree_rows.h"

namespace {

void InitializeFolderTrees() {
  FolderTreeServices().InvalidateFolderInAllFrames = InvalidateFolderInAllFrames;
  AccountRowChangeHandler() = InvalidateAccountInAllFrames;
  // Folders dropped onto other parents move with their files.
  InstallFolderTreeMover();
}

void DoneFolderTrees() {
  CloseFolderTabStore();
  FolderTreeMover() = nullptr;
  ResetHookTable(FolderTreeServices());
  AccountRowChangeHandler() = nullptr;
}

TStartupRegistration gSteps[] = {
    {InitializeFolderTrees, slmAppCreated, 430, u"InitializeFolderTrees"},
    {DoneFolderTrees, slmShutdown, 16495, u"DoneFolderTrees"},
};

}  // namespace
