// Start-up wiring of the tag dialog into the windows that stand above the
// tags' folder: the message editor's tag field and the filter conditions'
// tag lists open it over their text, and the sorting office's tag actions
// over their tags (the list pane's tag command is wired by the dialog's own
// start-up step).

#include "composer/ui/msg_editor.h"
#include "composer/ui/msg_editor_commands.h"
#include "filters/ui/action_setup.h"
#include "filters/ui/condition_controls.h"
#include "search/ui/msg_tagger.h"

namespace {

struct TTagDialogWiring {
  TTagDialogWiring() {
    MsgEditorCommandHooks().PickTags = [](TMsgEditor &Editor, std::u16string &Tags) {
      return PickTagText(Tags, &Editor);
    };
    ConditionTagSelector() = [](std::u16string &Tags) { return PickTagText(Tags); };
    TagActionEditor() = [](TDataContainer &Data, QWidget *Owner) { return EditTagActionData(Data, Owner); };
  }
};
TTagDialogWiring gTagDialogWiring;

}  // namespace
