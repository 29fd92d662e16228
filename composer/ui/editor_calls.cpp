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

std::u16string FieldKey(const std::u16string &Name) { return UpperCaseW(TrimW(Name)); }

}  // namespace

TUser *TMsgEditorCall::GetUser() { return fUser ? fUser : ChooseAccount(nullptr, kChooseOpen | kChooseNoRoot); }

void TMsgEditorCall::SetTemplate(const std::u16string &T) {
  fTemplate = T;
  fMyTemplate = !T.empty();
}

std::u16string TMsgEditorCall::GetTemplate() {
  if (fMyTemplate) return fTemplate;
  if (TMailFolder *f = GetFolder()) return GetNewTemplateW(f);
  if (TUser *u = GetUser()) return TAccountSettings(*u).GetTemplateW();
  return fTemplate;
}

std::u16string TMsgEditorCall::GetField(const std::u16string &Name) {
  auto it = fFields.find(FieldKey(Name));
  return it == fFields.end() ? std::u16string() : it->second.Text;
}

void TMsgEditorCall::SetField(const std::u16string &Name, const std::u16string &Value) {
  const std::u16string key = FieldKey(Name);
  if (key.empty()) return;
  fFields[key].Text = Value;
}

std::string TMsgEditorCall::GetCharset() {
  if (!fCSet.empty()) return fCSet;
  if (TUser *u = GetUser()) {
    std::string cs = TAccountSettings(*u).GetDefCharset();
    if (!cs.empty()) return cs;
  }
  return "UTF-8";
}

TMailFolder *TMsgEditorCall::GetFolder() {
  if (fFolder) return fFolder;
  TUser *u = fUser ? fUser : GetUser();
  if (!u) return nullptr;
  return u->Inbox;
}

void TMsgEditorCall::SetFolder(TMailFolder *F) {
  fFolder = F;
  if (!fUser && F) fUser = F->User;
}

void TMsgEditorCall::AddFileNames(const std::vector<std::u16string> *Names) {
  if (!Names) return;
  for (const auto &n : *Names)
    if (std::find(fFNames.begin(), fFNames.end(), n) == fFNames.end()) fFNames.push_back(n);
}

void TMsgEditorCall::AddFiles(std::vector<std::unique_ptr<TAttach>> Files) {
  for (auto &f : Files) fFiles.push_back(std::move(f));
}

TMsgEditor *TMsgEditorCall::Execute() {
  TUser *u = GetUser();
  auto *e = new TMsgEditor(nullptr);
  e->SetUser(u);
  e->SetDataW(nullptr, u, true, 0, GetField(u"reply-to"), GetField(u"from"), GetField(u"to"), u"", GetTemplate(),
              GetFolder());
  if (!fFiles.empty()) {
    for (auto &f : fFiles) e->AddNewAttachment(std::move(f));
    fFiles.clear();
    e->FillFiles();
    e->RememberOriginal();
  }
  if (!fFNames.empty()) {
    e->DoAttachFiles(fFNames, etDefault, true, fFNames.size() > 1);
    e->FillFiles();
    e->RememberOriginal();
  }
  e->Show();
  return e;
}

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
  return nullptr;
}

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
    // The sending side's request to reopen a stored message with a note.
    // Posted to the main thread, where the windows live (the sending task runs on a worker).
    MsgEditorServices().OpenExisting = [](TMailFolder *F, const std::u16string &Note, std::int32_t BaseIndex) {
      if (!QCoreApplication::instance()) return;
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [F, Note, BaseIndex] { RunMsgEditorCall(std::make_unique<TMsgEditOpenExistingCall>(F, BaseIndex, Note)); },
          Qt::QueuedConnection);
    };
  }
} gOpenExistingFiller;

}  // namespace
