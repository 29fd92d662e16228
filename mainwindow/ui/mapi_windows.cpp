// The windows of Simple MAPI requests: the account chooser of request 4, and
// the message editor of requests 5 and 6 (a new message with the caller's
// files, or the whole message another program made), whose request is
// answered when that window goes: 0 when the message was stored (sent, queued
// or saved), 1 when it was not.
#include <QEvent>
#include <QObject>

#include <memory>

#include "composer/editor_calls.h"
#include "composer/ui/msg_editor.h"
#include "foundation/locks.h"
#include "foundation/streams.h"
#include "mainwindow/mapi_requests.h"
#include "filters/msgactions/msg_window_hooks.h"
#include "model/attachment_storage.h"
#include "model/account_dialogs.h"
#include "model/attachments.h"

namespace {

// Watches one editor; answers its request once, when the editor is freed.
class TMapiEditorWatch : public QObject {
public:
  TMapiEditorWatch(TMsgEditor *Editor, TMapiAutoMsg &Request)
      : QObject(Editor), fEditor(Editor), fRequest(&Request), fEvent(Request.hEvent) {
    Editor->installEventFilter(this);
  }
  ~TMapiEditorWatch() override {
    fRequest->Result = fStored ? kMapiSuccess : kMapiUserAbort;
    TPellamEvent::SetEventByHandle(fEvent);
  }
  // The stored state as the window closes and hides (after its questions).
  bool eventFilter(QObject *Watched, QEvent *E) override {
    if (Watched == fEditor && (E->type() == QEvent::Close || E->type() == QEvent::Hide))
      fStored = fEditor->CurMessageIndex >= 0;
    return false;
  }

private:
  TMsgEditor *fEditor;
  TMapiAutoMsg *fRequest;
  TEventHandle fEvent;
  bool fStored = false;
};

std::vector<std::unique_ptr<TAttach>> AttachmentsOf(std::vector<TMapiAttachment> &Attachments) {
  std::vector<std::unique_ptr<TAttach>> out;
  for (TMapiAttachment &a : Attachments) {
    auto data = std::make_unique<TMemoryStream>();
    if (!a.Data.empty()) data->Write(a.Data.data(), static_cast<std::int64_t>(a.Data.size()));
    data->SetPosition(0);
    auto attach = std::make_unique<TAttachRawStream>(data.release(), true);
    attach->SetBasicsW(a.Name, a.ContentType, dteBase64);
    out.push_back(std::move(attach));
  }
  return out;
}

void OpenMapiEditor(TUser *U, TMailFolder *Folder, const std::string &Message,
                    std::vector<TMapiAttachment> &Attachments, TMapiAutoMsg &Request) {
  TMsgEditor *e = nullptr;
  if (Message.empty()) {
    TMsgEditorCall call;
    call.SetUser(U);
    if (Folder) call.SetFolder(Folder);
    call.AddFiles(AttachmentsOf(Attachments));
    e = call.Execute();
  } else {
    e = CreateMsgEditorWindow(nullptr, U, cemEditExisting, u"");
    TMemoryStream S;
    S.Write(Message.data(), static_cast<std::int64_t>(Message.size()));
    e->LoadFromMessageStream(S, U);
    for (auto &a : AttachmentsOf(Attachments)) e->AddNewAttachment(std::move(a));
    e->FillFiles();
    e->RememberOriginal();
    e->Show();
  }
  if (!e) {
    Request.Result = kMapiFailure;
    return;
  }
  Request.Result = kMapiSuccess;
  new TMapiEditorWatch(e, Request);
}

struct TMapiEditorFiller {
  TMapiEditorFiller() {
    MapiRequestUi().OpenEditor = OpenMapiEditor;
    // "Select the Account" with the named account preselected.
    MapiRequestUi().SelectAccount = [](TUser *Preselected) {
      TUser *U = Preselected;
      return ShowUserSelectDlg(U, false) ? U : nullptr;
    };
  }
} gMapiEditorFiller;

}  // namespace
