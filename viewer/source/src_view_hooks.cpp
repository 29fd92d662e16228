#include "viewer/source/src_view_hooks.h"

#include "filters/msgactions/msg_window_hooks.h"
#include "foundation/files_paths.h"
#include "foundation/hook_tables.h"

PL_HOOK_TABLE(TSrcViewHooks, SrcViewHooks)

void ShowMessageSource(const std::u16string &FileName, TMailFolder *F) {
  ISrcViewWindow *W = SrcViewHooks().CreateSrcView();
  if (!W) {
    // The file is a temporary copy of the message: never leave it behind.
    DeleteTempFile(FileName);
    return;
  }
  // The copies the view-source actions write go through the store's cipher
  // as every data file does: the window reads them deciphered.
  W->LoadFileW(F, FileName, true, true);
  W->Show();
}

namespace {

// The view-source action reaches the source window wherever this folder is
// linked; the hook is a plain assignment, made while the program's statics are.
struct TSourceViewerWiring {
  TSourceViewerWiring() { MsgViewerHooks().ShowSource = ShowMessageSource; }
};
TSourceViewerWiring gSourceViewerWiring;

}  // namespace
