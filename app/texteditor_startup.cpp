// Start-up wiring of the plain-text editors: the canvas their styles measure
// on, and in the preferences dialog the refresh of every open editor after
// its changes and the profile dialog.

#include "config/ui/pref_program_services.h"
#include "texteditor/editor_options.h"
#include "texteditor/text_styles.h"
#include "texteditor/ui/dizezad_widget.h"
#include "texteditor/ui/profile_editor.h"

namespace {

class TEditorStyles : public TEditorStyleControls {
public:
  void ResetToGenericStyles() override { ReapplyEditorSettings(); }
};
TEditorStyles gEditorStyles;

struct TTextEditorWiring {
  TTextEditorWiring() {
    TextStyleServices().MeasuringCanvas = EditorMeasuringCanvas;
    ProgramPrefNeighbours().EditorStyles = &gEditorStyles;
    PrefPageHooks().EditViewerProfile = [](TMsgViewerProfile &P) { return EditViewerProfile(P); };
  }
};
TTextEditorWiring gTextEditorWiring;

}  // namespace
