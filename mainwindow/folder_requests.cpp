#include "mainwindow/folder_requests.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "foundation/cmdline_tasks.h"
#include "foundation/posted_objects.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "mainwindow/mail_commands.h"
#include "mainwindow/mail_requests.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/check_send_request.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/model_services.h"
#include "msgbase/cmdline_data_tasks.h"
#include "templates/forms/card_file_commands.h"
#include "templates/forms/form_submission.h"

namespace {

void CollectFolders(TMailFolder *F, std::vector<TMailFolder *> &Out, int Depth) {
  if (!F || Depth > 1000) return;
  Out.push_back(F);
  for (int i = 0; i < F->Count(); ++i) CollectFolders(F->GetSubfolder(i), Out, Depth + 1);
}

const char *OpKeyword(TFolderOp Op) {
  switch (Op) {
    case fopCompress: return "compress";
    case fopPurge: return "purge";
    case fopKillDupes: return "undupe";
    case fopEmpty: return "empty";
    default: return nullptr;
  }
}

void RunFolderOps(const std::vector<TMailFolder *> &Folders, const std::vector<TFolderOp> &Ops) {
  for (TFolderOp op : Ops) {
    if (const char *k = OpKeyword(op))
      FolderStore().RunFolderAction(k, Folders);
    else
      WriteExLog(u"MainForm", u"ExecOP: clearing the cache has no folder action here");
  }
}

// The text of a request: carried, or in the command line's waited request.
const std::u16string *RequestText(const TWindowMessage &M) {
  if (const auto *S = dynamic_cast<const TSentStringW *>(M.Object.get())) return &S->SW;
  if (const auto *O = dynamic_cast<const TExecOPMsg *>(M.Object.get())) return &O->Cmd;
  return nullptr;
}

}  // namespace

TFolderOpsText ParseFolderOps(const std::u16string &Text) {
  static const char16_t *const kKeywords[] = {u"COMPRESS", u"PURGE", u"KILLDUPES", u"CLEARCACHE", u"EMPTY"};
  std::vector<std::u16string> parts;
  std::u16string part;
  for (char16_t c : Text) {
    if (c == u':' || c == u';') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  TFolderOpsText out;
  out.Target = parts.back();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::u16string word = UpperCaseW(TrimW(parts[i]));
    for (int k = 0; k < 5; ++k)
      if (word == kKeywords[k]) {
        const auto op = static_cast<TFolderOp>(k);
        if (std::find(out.Ops.begin(), out.Ops.end(), op) == out.Ops.end()) out.Ops.push_back(op);
      }
  }
  std::sort(out.Ops.begin(), out.Ops.end());
  return out;
}

std::vector<TMailFolder *> FolderOpsTargets(const std::u16string &Target) {
  std::vector<TMailFolder *> folders;
  TUser *account = nullptr;
  {
    std::lock_guard<TPellamCriticalSection> g(UsersListLock());
    for (TUser *U : UsersList())
      if (U && U->Name() == Target) {
        account = U;
        break;
      }
  }
  if (account) {
    if (TMailFolder *root = account->Folders)
      for (int i = 0; i < root->Count(); ++i) CollectFolders(root->GetSubfolder(i), folders, 0);
    return folders;
  }
  if (RootUser() && !Target.empty())
    if (TMailFolder *F = FindFolderByPath(Target, RootUser())) folders.push_back(F);
  return folders;
}

TFolderRequestActions &FolderRequestActions() {
  static TFolderRequestActions a = hook_tables::RegisteredTableOver<TFolderRequestActions>(
      "FolderRequestActions", &FolderRequestActions, [] {
    TFolderRequestActions d;
    d.CheckAll = [] {
      std::vector<TUser *> all;
      {
        std::lock_guard<TPellamCriticalSection> g(UsersListLock());
        all = UsersList();
      }
      CheckMailOfAccounts(all);
    };
    d.ProcessFolders = RunFolderOps;
    d.CheckSendAccounts = [](const TCheckSendActionMsg &R) { ProcessMailForAccounts(R.Users, R.Send, R.Check); };
    d.QueueCommand = [](const std::u16string &T) { return QueueCmdLineCommand(T); };
    return d;
  }());
  return a;
}
PL_REGISTER_HOOK_TABLE(FolderRequestActions)

bool HandleFolderRequest(TWindowMessage &M) {
  if (M.Msg != WM_MAIN_REQUEST) return false;
  TFolderRequestActions &a = FolderRequestActions();
  const bool closing = MainWindowServices().ProgramClosing();
  switch (M.WParam) {
    case mainreq::CheckAll:
      if (!closing) a.CheckAll();
      return true;
    case mainreq::FolderOps:
      // The poster waits for the request object: it is freed (and its event
      // set) when the message goes, whatever happened.
      if (const std::u16string *T = RequestText(M); T && !closing) {
        const TFolderOpsText ops = ParseFolderOps(*T);
        if (ops.Ops.empty()) return true;
        const std::vector<TMailFolder *> folders = FolderOpsTargets(ops.Target);
        if (!folders.empty()) a.ProcessFolders(folders, ops.Ops);
      }
      return true;
    case kRequestCheckSendAccounts:
      // The request goes with the message whatever happens here.
      if (const auto *R = dynamic_cast<const TCheckSendActionMsg *>(M.Object.get()); R && !closing)
        a.CheckSendAccounts(*R);
      return true;
    case mainreq::QueueCommand:
      if (const std::u16string *T = RequestText(M); T && !closing) a.QueueCommand(*T);
      return true;
    case mainreq::Warning:
      if (const std::u16string *T = RequestText(M); T && !closing) a.Warning(*T);
      return true;
    case mainreq::AddCardFile:
      // The command line's card file joins the submission queue. Its waiter
      // goes on once the form has closed: the command takes the request's
      // event over (a request freed unqueued, the program closing, sets it).
      if (auto *C = dynamic_cast<TCmdLineCardFile *>(M.Object.get()); C && !closing) {
        TSubmitCardFileCommand c;
        c.CardFileName = C->CardFileName;
        c.CardFileData = C->CardFileData;
        c.Options = (C->AutoSubmit ? kFormSubmitAtOnce : 0) | (C->DelDataFile ? kFormDeleteValuesFile : 0);
        if (C->User) c.User = C->User->Name();
        if (C->Event) c.Waiter = MakeCardFileWaiter(std::exchange(C->Event, TEventHandle()));
        AddCardFileCommand(c);
        return true;
      }
      if (!closing) HandleCardFileRequest(M.WParam, M.Object.get());
      return true;
    case mainreq::RunCardFile:
      // While the program closes no form opens: the queue's callers go on.
      if (closing)
        DropCardFileCommands();
      else
        HandleCardFileRequest(M.WParam, nullptr);
      return true;
    default: return false;
  }
}
