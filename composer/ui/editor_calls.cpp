/*
 * Turns requests for a message editor into an open window or into a run of a folder's "edit"
 * action. A static object registers both entry points at start-up: the opener for new messages,
 * and the callback through which the sending side reopens a stored one. A reopen request is queued
 * to the main thread, wrapped in a call object and run by RunMsgEditorCall, which logs exceptions
 * instead of letting them reach the event loop.
 */
#include "composer/ui/editor_calls.h"

#include <QCoreApplication>

#include <algorithm>

#include "composer/ui/msg_editor.h"
#include "composer/ui/msg_fill.h"
#include "filters/msgactions/reply_actions.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/attachments.h"
#include "model/auto_makers.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "model/folder_store.h"
#include "model/message_helpers.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "net/smtp/msg_editor_services.h"
#include "platform/message_loop.h"

namespace {

// Opens the editor of a new message for a request.
TMsgEditor *OpenNewMessageEditor(TMsgEditorCall &C) {
  TUser *u = C.GetUser();
  auto *e = new TMsgEditor(nullptr);
  e->SetUser(u);
  e->SetDataW(nullptr, u, true, 0, C.GetField(u"reply-to"), C.GetField(u"from"), C.GetField(u"to"), u"",
              C.GetTemplate(), C.GetFolder());
  // The files are moved out of the request, so ownership passes to the editor. RememberOriginal
  // follows the attaching here and in the next block, so that what it records includes the files.
  if (auto files = C.TakeFiles(); !files.empty()) {
    for (auto &f : files) e->AddNewAttachment(std::move(f));
    e->FillFiles();
    e->RememberOriginal();
  }
  if (const auto &names = C.FileNames(); !names.empty()) {
    e->DoAttachFiles(names, etDefault, true, names.size() > 1);
    e->FillFiles();
    e->RememberOriginal();
  }
  e->Show();
  return e;
}

}  // namespace

TMsgEditOpenExistingCall::TMsgEditOpenExistingCall(TMailFolder *F, std::int32_t BaseIndex,
                                                   const std::u16string &ShowMessage)
    : fShowMessage(ShowMessage), fMsgBaseIndex(BaseIndex) {
  SetFolder(F);
}

TMsgEditor *TMsgEditOpenExistingCall::Execute() {
  TMailFolder *f = GetFolder();
  if (!f) return nullptr;
  TMailMessage *m = nullptr;
  {
    TFolderSession s(f, TSessionKind::Read);
    if (!s) return nullptr;
    m = s->GetMsgHeader(fMsgBaseIndex, f);
    // The reference is taken while the read session is still open, so the header stays usable once
    // the session closes at the end of this block. DecUse after the action gives it back.
    if (m) m->IncUse();
  }
  if (!m) return nullptr;
  std::unique_ptr<TMailMessageAction> a = f->GetMessageAction(u"edit");
  if (a) {
    a->SetWStr(replyv::InfoText, fShowMessage);
    a->AddMsg(m);
    AutoMakerServices().ExecMailAction(*a);
  }
  m->DecUse();
  // The result is null even after the action ran, so a caller cannot tell success from a missing
  // message by it.
  return nullptr;
}

// Takes ownership, so the request is freed on return whether it succeeded or threw; a null request
// is ignored.
void RunMsgEditorCall(std::unique_ptr<TMsgEditorCall> Call) {
  if (!Call) return;
  try {
    Call->Execute();
  } catch (const std::exception &e) {
    WriteExLog(u"MEdit", u"3166", &e);
  }
}

void RunMsgEditOpenExisting(std::unique_ptr<TMsgEditOpenExisting> Request) {
  if (!Request || !Request->Folder) return;
  RunMsgEditorCall(std::make_unique<TMsgEditOpenExistingCall>(Request->Folder, Request->Index, u""));
}

namespace {

struct TOpenExistingFiller {
  TOpenExistingFiller() {
    // The new-message requests of the rest of the program open this editor.
    MsgEditorCallOpener() = OpenNewMessageEditor;
    // The sending side's request to reopen a stored message with a note.
    // Posted to the main thread, where the windows live (the sending task runs on a worker).
    MsgEditorServices().OpenExisting = [](TMailFolder *F, const std::u16string &Note, std::int32_t BaseIndex) {
      if (!QCoreApplication::instance()) return;
      // The note is captured by value because the caller's string may be gone when the queued call
      // runs. The folder is captured as a plain pointer and must still exist by then.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [F, Note, BaseIndex] { RunMsgEditorCall(std::make_unique<TMsgEditOpenExistingCall>(F, BaseIndex, Note)); },
          Qt::QueuedConnection);
    };
  }
} gOpenExistingFiller;

}  // namespace
