// Start-up wiring of the HTML editors to the main window: a piece of HTML
// pasted from the message the window shows takes its "cid:" pictures from
// that message's parts.

#include "composer/ui/html_editor.h"
#include "mainwindow/main_form.h"
#include "mainwindow/ui/mailer_form.h"

namespace {

struct THtmlEditorWiring {
  THtmlEditorWiring() {
    HtmlEditorHooks().ShownMessage = []() -> TMsgContent * {
      auto *form = dynamic_cast<TMailerForm *>(MailerForm());
      return form ? form->ViewFrame().Content() : nullptr;
    };
  }
};
THtmlEditorWiring gHtmlEditorWiring;

}  // namespace
