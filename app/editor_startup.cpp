// Start-up wiring of the message editor into the main window: the window's
// handler of message 3166 runs the new-message requests and the message
// makers' requests to reopen a stored message (the window's folders stand
// below the editor and cannot call it themselves). The editor's own
// postponed-sending choice opens the sending tasks' "Postponed Sending" dialog.
// The editor's Print prints its stored copy through the print queue, its
// Print Setup edits the print settings (app/editor_print_setup.h), and its
// Insert Smiley opens the emoticon picker. A new editor checks spelling in
// the language of the system's locale.

#include "app/editor_print_setup.h"

#include <QCheckBox>

#include <cstdlib>
#include <string>
#include <vector>

#include "composer/msg_editor_store.h"
#include "composer/ui/editor_calls.h"
#include "composer/ui/msg_editor.h"
#include "composer/ui/msg_editor_commands.h"
#include "composer/ui/msg_fill.h"
#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/editor_sections.h"
#include "mainwindow/window_requests.h"
#include "model/auto_makers.h"
#include "net/ui/message_delay_dialog.h"
#include "texteditor/spell/hunspell_engine.h"
#include "texteditor/spell/spell_centre.h"
#include "viewer/print/msg_printer.h"
#include "viewer/print/print_settings.h"
#include "viewer/ui/rog_panel.h"

namespace {

struct TEditorRequestWiring {
  TEditorRequestWiring() {
    WindowRequestActions().RunEditorCall = [](std::unique_ptr<TMsgEditorCall> C) { RunMsgEditorCall(std::move(C)); };
    WindowRequestActions().OpenExisting = [](std::unique_ptr<TMsgEditOpenExisting> R) {
      RunMsgEditOpenExisting(std::move(R));
    };
    MsgEditorFillHooks().AskSendDelay = [](QWidget *Owner, std::u16string &Delay) {
      TFmMessageDelay d(Owner);
      d.SetStrInfo(Delay);
      if (d.exec() != QDialog::Accepted) return false;
      Delay = d.GetStrInfo();
      return true;
    };
    // A new editor has the process's spelling centre, made with the stored
    // spelling options when it is the first.
    MsgEditorStoreHooks().InitSpellCentre = [] {
      if (SpellCentre()) return;
      TConfigDB *db = GetConfigDB();
      InitSpellCentre(db ? db->SpellConfig() : nullptr);
    };
    // A new editor's body kind and its pane of the original text follow the
    // editor settings.
    MsgEditorFillHooks().DefaultEditorKind = PreferencesEditorKind;
    MsgEditorFillHooks().ShowOriginalText = [] { return EditorSettings().ShowOriginalText; };
    // A new editor checks in the language of the system's locale when a
    // dictionary of the spelling centre has it.
    MsgEditorStoreHooks().StartSpellLanguages = [] {
      std::vector<std::u16string> codes;
      MsgEditorStoreHooks().InitSpellCentre();
      std::string locale;
      for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char *v = std::getenv(name); v && *v) {
          locale = v;
          break;
        }
      if (TWMESpellCentre *c = SpellCentre())
        if (std::u16string code = SpellLanguageOfLocale(*c, locale); !code.empty()) codes.push_back(code);
      return codes;
    };
    MsgEditorCommandHooks().PrintSetup = [](TMsgEditor &Editor, TMailFolder *StoredIn) {
      EditorPrintSetup(&Editor, StoredIn, PrintSettingsFileName());
    };
    MsgEditorCommandHooks().ShowEmoticons = [](TMsgEditor &Editor, bool LikeText, bool, bool Pictures, auto Chosen,
                                               auto Closed) {
      auto *panel = new TFM_RogPanel(nullptr, &Editor);
      panel->LikeText()->setChecked(LikeText);
      // The choice of text or picture is offered only to a body that takes pictures.
      panel->SetWindowSizes(0, 0, 0, Pictures);
      panel->OnRogItemSelected = [Chosen](QObject *, const TRogInfo &Ri, bool Text, bool Attach) {
        Chosen(Ri.name, Ri.smile, Text, Attach);
      };
      panel->OnRogFormClosed = [Closed](QObject *, bool Text, bool Attach) { Closed(Text, Attach); };
      panel->PositionOnMouse();
      panel->show();
    };
    MsgEditorCommandHooks().PrintMessage = [](TMsgEditor &Editor, TMailFolder *Folder, std::int32_t Index) {
      // The print dialog reports back to the editor that asked.
      viewer::PrintDlgNotifyWnd() = Editor.Handle();
      viewer::PrintMailMessage(Folder, Index, {}, false, viewer::kGenericViewerProfile, 0);
    };
  }
};
TEditorRequestWiring gEditorRequestWiring;

}  // namespace
