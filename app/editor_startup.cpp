// Start-up wiring of the message editor into the main window: the window's
// handler of message 3166 runs the new-message requests and the message
// makers' requests to reopen a stored message (the window's folders stand
// below the editor and cannot call it themselves). The editor's own
// postponed-sending choice opens the sending tasks' "Postponed Sending" dialog.

#include "composer/ui/editor_calls.h"
#include "composer/ui/msg_fill.h"
#include "mainwindow/window_requests.h"
#include "model/auto_makers.h"
#include "net/ui/message_delay_dialog.h"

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
  }
};
TEditorRequestWiring gEditorRequestWiring;

}  // namespace
