// The find and replace dialogs of the editor drivers' base search: the
// message editor's "Find Text" and "Replace Text" in their simple layout,
// owned by the driver's owner, filled from and read back into the driver's
// search state.

#include "composer/edit_driver.h"
#include "composer/ui/editor_generic_ctl.h"

namespace {

int RunDriverSearchDialog(TEditDriver &D, bool Replace) { return RunFindReplaceDialog(D.Owner(), D, Replace); }

struct TDriverSearchWiring {
  TDriverSearchWiring() { SetDriverSearchDialog(RunDriverSearchDialog); }
};
TDriverSearchWiring gDriverSearchWiring;

}  // namespace
