#include "viewer/source/src_view_hooks.h"

#include "filters/msgactions/msg_window_hooks.h"
#include "foundation/files_paths.h"
#include "foundation/hook_tables.h"
#include "foundation/startup_mgr.h"

PL_HOOK_TABLE(TSrcViewHooks, SrcViewHooks)

void ShowMessageSource(const std::u16string &FileName, TMailFolder *F) {
  ISrcViewWindow *W = SrcViewHooks().CreateSrcView();
  if (!W) {
    // The file is a temporary copy of the message: never leave it behind.
    DeleteTempFile(FileName);
    return;
  }
  W->LoadFileW(F, FileName, true, false);
  W->Show();
}

namespace {

void InitializeSourceViewer() { MsgViewerHooks().ShowSource = ShowMessageSource; }

TStartupRegistration gSteps[] = {
    {InitializeSourceViewer, slmAppCreated, 430, u"InitializeSourceViewer"},
};

}  // namespace
