/*
 * Each getter works out a missing value when it is called, so a request can be read while still
 * half filled. The account leads to a folder through its Inbox, and a folder in turn supplies the
 * account and the template, so SetUser and SetFolder also change what the other getters return.
 * Execute runs a request directly through the registered opener, while PostMsgEditorCall gives up
 * its ownership and sends it as a window message.
 */
#include "composer/editor_calls.h"

#include <algorithm>

#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/attachments.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "model/message_helpers.h"
#include "model/model_services.h"

namespace {

std::u16string FieldKey(const std::u16string &Name) { return UpperCaseW(TrimW(Name)); }

}  // namespace

TMsgEditorCall::TMsgEditorCall() = default;
TMsgEditorCall::~TMsgEditorCall() = default;

// The chosen account is not stored in fUser, so without one each call asks ChooseAccount again.
TUser *TMsgEditorCall::GetUser() { return fUser ? fUser : ChooseAccount(nullptr, kChooseOpen | kChooseNoRoot); }

void TMsgEditorCall::SetTemplate(const std::u16string &T) {
  fTemplate = T;
  // An empty template clears the flag, which sends GetTemplate back to its fallbacks.
  fMyTemplate = !T.empty();
}

std::u16string TMsgEditorCall::GetTemplate() {
  if (fMyTemplate) return fTemplate;
  // GetFolder has already tried the account's Inbox, so the account's template below serves an
  // account without one.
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
  // An account set earlier stays, even when F belongs to another one.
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

std::vector<std::unique_ptr<TAttach>> TMsgEditorCall::TakeFiles() {
  std::vector<std::unique_ptr<TAttach>> r;
  // The swap leaves fFiles empty, so a second call returns nothing.
  r.swap(fFiles);
  return r;
}

TMsgEditor *TMsgEditorCall::Execute() {
  auto &open = MsgEditorCallOpener();
  return open ? open(*this) : nullptr;
}

std::function<TMsgEditor *(TMsgEditorCall &)> &MsgEditorCallOpener() {
  // Built on first use, so an opener can be registered whatever the start-up order.
  static std::function<TMsgEditor *(TMsgEditorCall &)> f;
  return f;
}

void PostMsgEditorCall(std::unique_ptr<TMsgEditorCall> Call) {
  if (!Call || !MainWindowServices().MainWindowExists()) return;
  // The receiver frees the request; TObject keeps the destructor virtual.
  MainWindowServices().PostToMainWindow(WM_RUN_MSG_EDITOR_CALL, kMsgEditorCallRequest,
                                        reinterpret_cast<std::uintptr_t>(Call.release()));
}
