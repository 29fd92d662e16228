#include "mainwindow/folder_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/workplace_settings.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/hook_tables.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/streams.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "mainwindow/command_dispatch.h"
#include "mainwindow/main_form.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_home.h"
#include "model/model_services.h"
#include "model/model_startup.h"
#include "model/folder.h"
#include "model/folder_files.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "msgbase/folder_actions.h"
#include "msgbase/folder_helpers.h"
#include "msgbase/import_message_file.h"
#include "msgbase/unix_mailbox.h"
#include "msgformat/mail_services.h"
#include "platform/utf.h"
#include "uidef/model/properties.h"

PL_HOOK_TABLE(TFolderCommandUi, FolderCommandUi)

std::u16string &LastImportDir() {
  static std::u16string dir;
  return dir;
}

namespace {

// An action that runs one call on its folder.
class TCallFolderAction : public TFolderAction {
public:
  TCallFolderAction(TMailFolder *F, void (*Call)(TMailFolder *)) : TFolderAction(F), fCall(Call) {}
  void Execute() override {
    if (Folder) fCall(Folder);
  }

private:
  void (*fCall)(TMailFolder *);
};

void CompressBase(TMailFolder *F) { (void)FolderStore().CompressFolder(F); }

void RunList(std::vector<std::unique_ptr<TFolderAction>> &List, std::uint32_t Flags) {
  if (List.empty()) return;
  TFolderCommandUi &ui = FolderCommandUi();
  if (ui.RunWithProgress) return ui.RunWithProgress(List, Flags);
  if (auto run = RunFolderActionList(std::move(List))) run->Wait();
  List.clear();
}

// The folder and its subfolders, the folder first (depth first).
void CollectTree(TMailFolder *F, std::vector<TMailFolder *> &Out, int Depth = 0) {
  if (!F || Depth > 256) return;
  Out.push_back(F);
  for (int i = 0; i < F->Count(); ++i) CollectTree(F->GetSubfolder(i), Out, Depth + 1);
}

bool HoldsParked(TMailFolder *F) {
  std::vector<TMailFolder *> all;
  CollectTree(F, all);
  for (TMailFolder *X : all) {
    if (X->_Parked() > 0) return true;
    if (X->IsVirtual() || !X->NeedsBase() || X->BaseName().empty()) continue;
    // The base itself is asked: the counter is kept only where a scan set it.
    TFolderSession mb(X, TSessionKind::Read);
    if (!mb) continue;
    for (std::int32_t i = 0; i < mb->Count(); ++i) {
      const std::uint32_t flags = mb->GetMsgFlags(i);
      if ((flags & mmflag::Parked) && !(flags & mmflag::Deleted)) return true;
    }
  }
  return false;
}

// The copy of a folder tree's messages into the Trash, as one transaction:
// every live message of every folder is copied through one write session of
// the Trash, the Trash is committed once, and only then may the sources go.
// Answers the number copied, or -1 with Why set when a message could not be
// read or stored or the commit failed; the copies made so far are marked
// deleted again then, so that the Trash does not show them beside the
// folders that keep them.
std::int32_t CopyMessagesToTrash(const std::vector<TMailFolder *> &Folders, TMailFolder *Trash, std::u16string &Why) {
  TFolderSession dst(Trash, TSessionKind::Write, true);
  if (!dst) {
    Why = u"The Trash's message base cannot be opened: " + Trash->BaseName();
    return -1;
  }
  std::vector<std::int32_t> copies;
  const auto fail = [&](std::u16string Reason) {
    try {
      for (std::int32_t idx : copies) (void)dst->FreeChainExP(idx, false, false, nullptr, true);
    } catch (const std::exception &) {
      // A Trash that failed takes no more changes until it is opened again:
      // the copies stay there beside the messages the folder keeps.
    }
    Why = std::move(Reason);
    return -1;
  };
  try {
    for (TMailFolder *F : Folders) {
      // A folder that never stored a message has no base file: nothing to move.
      if (F->IsVirtual() || !F->NeedsBase() || F->BaseName().empty() || !IsExistingFile(F->BaseName())) continue;
      TFolderSession src(F, TSessionKind::Read);
      if (!src) return fail(u"The message base cannot be opened: " + F->BaseName());
      for (std::int32_t i = 0; i < src->Count(); ++i) {
        if (src->GetMsgFlags(i) & mmflag::Deleted) continue;
        const TStoreResult r = dst->CopyChainEx(src.Base(), i, 0);
        if (!r.Stored()) return fail(r.Reason.empty() ? u"The message cannot be stored in the Trash" : r.Reason);
        copies.push_back(r.Index);
      }
    }
    if (!dst->Commit()) {
      const std::u16string reason = dst->CommitError();
      return fail(reason.empty() ? u"The Trash cannot be written to the disk" : reason);
    }
  } catch (const std::exception &e) {
    return fail(ExceptionMessage(e));
  }
  return static_cast<std::int32_t>(copies.size());
}

}  // namespace

void InstallFolderCommandActions() {
  {
    RegisterFolderAction("mark.all.read", MakeFolderActionHandler([](TMailFolder *F) {
                           return std::unique_ptr<TFolderAction>(std::make_unique<TCallFolderAction>(
                               F, [](TMailFolder *X) { MarkFolderAllRead(X); }));
                         }));
    RegisterFolderAction("purge.compress", MakeFolderActionHandler([](TMailFolder *F) {
                           return std::unique_ptr<TFolderAction>(
                               std::make_unique<TCallFolderAction>(F, [](TMailFolder *X) {
                                 PurgeFolderMessages(X);
                                 CompressBase(X);
                               }));
                         }));
  }
}

std::u16string EmptyFolderQuestion(TMailFolder *F) {
  if (!F || F->Total() <= 0) return std::u16string();
  const std::u16string count = FormatW(GetLngString(324), {F->Total()});
  const bool outbox = F->User && F == F->User->Outbox;
  const std::u16string ask = outbox ? GetLngString(4) : FormatW(GetLngString(3436), {F->DisplayName()});
  return ask + u"\n\n" + count;
}

bool EmptyCurrentFolder() {
  TFolderCommandUi &ui = FolderCommandUi();
  TUser *U = ui.CurrentAccount();
  TMailFolder *F = ui.CurrentFolder();
  if (!U || !F || !ui.AccessCheck(U)) return false;
  const std::u16string question = EmptyFolderQuestion(F);
  if (!question.empty() && !AskOkCancel(question)) return false;
  std::vector<std::unique_ptr<TFolderAction>> list;
  CreateFolderActionList("empty", nullptr, {F}, list, false);
  if (CompressOnEmpty(F)) CreateFolderActionList("compress", nullptr, {F}, list, false);
  RunList(list, kFolderRunShowReports | kFolderRunNoNothingMessage);
  RereadShownFolder({F});
  return true;
}

void RereadShownFolder(const std::vector<TMailFolder *> &Folders) {
  TMailFolder *shown = MainWindowServices().CurrentFolder();
  if (shown && std::find(Folders.begin(), Folders.end(), shown) != Folders.end())
    FolderCommandUi().RefreshList(false, true);
}

bool RunKeywordOnCurrentFolder(const std::string &Keyword) {
  TFolderCommandUi &ui = FolderCommandUi();
  TMailFolder *F = ui.CurrentFolder();
  TUser *U = F && F->User ? F->User : ui.CurrentAccount();
  if (!F || !U || !ui.AccessCheck(U)) return false;
  std::vector<std::unique_ptr<TFolderAction>> list;
  CreateFolderActionList(Keyword, nullptr, {F}, list, false);
  if (list.empty()) return false;
  RunList(list, kFolderRunShowReports);
  RereadShownFolder({F});
  return true;
}

std::vector<TMailFolder *> MarkAllReadFolders(TMailFolder *Current, TUser *Account, bool WithSubfolders) {
  std::vector<TMailFolder *> out;
  if (Current) {
    if (WithSubfolders)
      CollectTree(Current, out);
    else
      out.push_back(Current);
    return out;
  }
  if (!Account || !Account->Folders) return out;
  // The account's root stands for its top-level folders and everything below.
  for (int i = 0; i < Account->Folders->Count(); ++i) CollectTree(Account->Folders->GetSubfolder(i), out);
  return out;
}

bool ConfirmMarkAllReadByStore(TMailFolder *Target, bool NoFolder, bool OfferSubfolders, bool &WithSubfolders) {
  TConfigDB *db = GetConfigDB();
  TConfirmationStorage *store = db ? db->Confirmations() : nullptr;
  if (!store || !Target) return true;
  const HWND owner = MainWindowHandle();
  if (NoFolder) return store->OKCancel(owner, 6, {Target->User ? Target->User->Name() : Target->DisplayName()});
  if (!OfferSubfolders) return store->OKCancel(owner, 8, {Target->DisplayName()});
  bool check = WorkplaceSettings().MarkSubfoldersAsRead;
  if (!store->OKCancelCheck(owner, 8, {Target->DisplayName()}, check)) return false;
  WorkplaceSettings().MarkSubfoldersAsRead = check;
  WithSubfolders = check;
  return true;
}

bool MarkAllReadCurrent() {
  TFolderCommandUi &ui = FolderCommandUi();
  TMailFolder *F = ui.CurrentFolder();
  TUser *U = F && F->User ? F->User : ui.CurrentAccount();
  if (!U) return false;
  bool withSub = !F;
  const bool offer = F && F->Count() > 0;
  if (!ui.ConfirmMarkAllRead(F ? F : U->Folders, !F, offer, withSub)) return false;
  if (!F) withSub = true;
  if (!offer) withSub = false;
  const std::vector<TMailFolder *> folders = MarkAllReadFolders(F, U, withSub);
  if (folders.empty()) return false;
  auto busy = GetMessageBoxPresenter();
  if (busy) busy->SetBusyCursor(true);
  std::vector<std::unique_ptr<TFolderAction>> list;
  CreateFolderActionList("mark.all.read", nullptr, folders, list, false);
  if (auto run = RunFolderActionList(std::move(list))) run->Wait();
  if (busy) busy->SetBusyCursor(false);
  return true;
}

bool LockCurrentAccount(TUser *U, bool ShowError) {
  if (!U) return false;
  if (U->Lock()) return true;
  if (ShowError) ErrorBox(AccountEditLockText(*U));
  return false;
}

TAccountUnlocker::~TAccountUnlocker() {
  if (fUser) fUser->Unlock();
}


namespace {

// The folder and the folders below it leave their account: the views forget
// each (deepest first), their files go unless KeepFiles, and the account
// stores its folder tree.
void DropFolderTree(TMailFolder *F, bool KeepFiles) {
  TFolderCommandUi &ui = FolderCommandUi();
  TUser *U = F->User;
  std::vector<TMailFolder *> all;
  CollectTree(F, all);
  if (TUser *root = RootUser()) root->FolderDeleted(F);
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    TMailFolder *X = *it;
    ui.ForgetFolder(X);
    if (KeepFiles) continue;
    // Attachments live inside the messages in this store, so only the base files go.
    DeletePhysicallyEx(X);
  }
  U->DeleteFolder(F);
  U->StoreFolders();
}

}  // namespace

void RemoveDeletedImapFolder(TMailFolder *F) {
  if (!F || !F->User) return;
  TUser *U = F->User;
  DropFolderTree(F, false);
  U->RecalcTotals();
  FolderCommandUi().RefillTree();
}

TFolderDeleteMode DeleteCurrentFolder(std::int32_t *Moved) {
  if (Moved) *Moved = 0;
  TFolderCommandUi &ui = FolderCommandUi();
  TMailFolder *F = ui.CurrentFolder();
  TUser *U = F ? F->User : nullptr;
  if (!F || !U || !F->Owner || !LockCurrentAccount(U, true)) return fdmNone;
  const TAccountUnlocker unlock(U);
  // A protected folder below it would go with it: refused the same way.
  std::vector<TMailFolder *> tree;
  CollectTree(F, tree);
  if (std::any_of(tree.begin(), tree.end(), [](TMailFolder *X) { return !CanBeDeleted(X, false); })) {
    ErrorBox(GetLngString(3110));
    return fdmNone;
  }
  if (HoldsParked(F)) {
    ErrorBox(FormatW(GetLngString(497), {F->DisplayName()}));
    return fdmNone;
  }
  if (F->IsIMAP()) {
    ui.DeleteImapFolder(F);
    return fdmNone;
  }
  TUser *root = RootUser();
  const bool rootTrash = root && U == root && F == root->Trash;
  // A Trash on a server holds a message only once the server took it, which
  // this copy between bases cannot wait for: it is not offered.
  const bool serverTrash = U->Trash && U->Trash->IsIMAP();
  const TFolderDeleteMode mode = ui.DeleteFolderDialog(F, !rootTrash && !serverTrash);
  if (mode != fdmToTrash && mode != fdmWipe && mode != fdmKeepFiles) return fdmNone;
  // The account's kind deletes a server folder on its server first.
  TProtocolHandler *kind = U->EnsureProtocolHandler() ? U->ProtocolHandler() : nullptr;
  auto *server = dynamic_cast<IServerFolderDelete *>(F);
  if (kind ? !kind->DeleteFolderOnServer(F, mode) : server && !server->DoServerDelete(mode)) {
    U->RecalcTotals();
    ui.RefillTree();
    return fdmNone;
  }
  if (mode == fdmToTrash && (rootTrash || serverTrash)) return fdmNone;
  // Without a Trash to take them, "to the Trash" would wipe the messages.
  if (mode == fdmToTrash && (!U->Trash || U->Trash == F)) return fdmNone;
  if (mode == fdmToTrash) ui.PlaySound(U, u"ActionFolderDeleteTrash");
  if (mode == fdmWipe) ui.PlaySound(U, u"ActionFolderDeleteWipe");
  TMailFolder *trash = mode == fdmToTrash ? U->Trash : nullptr;
  std::vector<TMailFolder *> all;
  CollectTree(F, all);
  std::int32_t moved = 0;
  if (trash) {
    // The folder stays, whole, unless every message of it is in the Trash on the disk.
    std::u16string why;
    moved = CopyMessagesToTrash(all, trash, why);
    if (moved < 0) {
      const Exception e(why);
      WriteExLog(u"MainForm", u"FolderDelete " + F->DisplayName(), &e);
      ErrorBox(FormatW(GetLngString(5744), {F->DisplayName(), why}));
      return fdmNone;
    }
  }
  DropFolderTree(F, mode == fdmKeepFiles);
  if (trash) {
    if (auto scan = RunFolderAction("scan", nullptr, {trash})) scan->Wait();
  }
  U->RecalcTotals();
  ui.RefillTree();
  if (Moved) *Moved = moved;
  return mode;
}

std::int32_t ImportMessageFiles(const std::vector<std::u16string> &Files, TMailFolder *F) {
  if (Files.empty() || !F) return 0;
  auto busy = GetMessageBoxPresenter();
  if (busy) busy->SetBusyCursor(true);
  const std::size_t slash = Files.front().rfind(u'/');
  if (slash != std::u16string::npos) LastImportDir() = Files.front().substr(0, slash);
  std::int32_t stored = 0;
  for (const std::u16string &file : Files) {
    try {
      if (ImportMessageFile(F, file) >= 0) ++stored;
    } catch (const std::exception &e) {
      WriteExLog(u"MainForm", u"12", &e);
    }
  }
  if (busy) busy->SetBusyCursor(false);
  return stored;
}

std::int32_t ImportMessages(TImportKind Kind) {
  TFolderCommandUi &ui = FolderCommandUi();
  TMailFolder *F = ui.CurrentFolder();
  TUser *U = ui.CurrentAccount();
  if (!F && U && U->Inbox) {
    F = U->Inbox;
    ui.SelectFolder(F);
  }
  if (!F) return 0;
  if (F->IsVirtual()) {
    ErrorBox(TrimW(TemplateServices().ProcessLngTemplate(u"VirtualFolderImportNotSupported")));
    return 0;
  }
  if (Kind == ikMessageFiles) {
    const std::u16string filter =
        GetLngStringDef(1422, u"Message files (*.eml;*.msg;*.esg)|*.eml;*.msg;*.esg") + u"|" + GetLngString(633);
    const std::vector<std::u16string> files = ui.ChooseFiles(GetLngString(147), filter, LastImportDir(), true);
    const std::int32_t stored = ImportMessageFiles(files, F);
    if (stored > 0) RereadShownFolder({F});
    return stored;
  }
  if (Kind != ikUnixMailbox) return 0;
  const std::vector<std::u16string> files = ui.ChooseFiles(GetLngString(147), GetLngString(633), LastImportDir(), true);
  if (files.empty()) return 0;
  const std::size_t slash = files.front().rfind(u'/');
  if (slash != std::u16string::npos) LastImportDir() = files.front().substr(0, slash);
  std::int32_t total = 0, found = 0;
  const auto n = static_cast<std::int32_t>(files.size());
  for (std::int32_t i = 0; i < n; ++i) {
    std::int32_t count = 0, inFile = 0;
    try {
      ui.ImportProgress(files[i], total, i, n);
      ImportUnixMailbox(F, files[i], count, false, &inFile);
    } catch (const std::exception &e) {
      WriteExLog(u"MainForm", u"13", &e);
    }
    total += count;
    found += std::max(count, inFile);
  }
  ui.ImportDone();
  if (auto scan = RunFolderAction("scan", nullptr, {F})) scan->Wait();
  // The list shows what the import brought at once.
  RereadShownFolder({F});
  if (found > total) {
    const std::u16string text = UnfinishedImportText(F->FullDisplayName(), static_cast<std::size_t>(found - total),
                                                     static_cast<std::size_t>(found));
    const Exception e(text);
    WriteExLog(u"MainForm", u"13", &e);
    ErrorBox(text);
  } else {
    InfoBox(FormatW(GetLngString(499), {total}));
  }
  return total;
}

void RegisterFolderCommands(TMainCommandDispatcher &D) {
  InstallFolderCommandActions();
  D.On(u"FolderEmpty", [](TProperty &) { EmptyCurrentFolder(); });
  D.On(u"FolderMarkRead", [](TProperty &) { MarkAllReadCurrent(); });
  D.On(u"FolderDelete", [](TProperty &) { DeleteCurrentFolder(); });
  D.On(u"FolderKillDupes", [](TProperty &) { RunKeywordOnCurrentFolder("undupe"); });
  D.On(u"FolderCompact", [](TProperty &) { RunKeywordOnCurrentFolder("compress"); });
  D.On(u"FolderPurgeCompact", [](TProperty &) { RunKeywordOnCurrentFolder("purge.compress"); });
  // The same actions by identifier, as the folder action command's value.
  D.On(u"FolderAction", [](TProperty &P) {
    const std::uint32_t v = P.GetAsDWORD();
    if (v == CommandId(u"FolderKillDupes"))
      RunKeywordOnCurrentFolder("undupe");
    else if (v == CommandId(u"FolderCompact"))
      RunKeywordOnCurrentFolder("compress");
    else if (v == CommandId(u"FolderPurgeCompact"))
      RunKeywordOnCurrentFolder("purge.compress");
    else if (v == CommandId(u"FolderEmpty"))
      EmptyCurrentFolder();
    else if (v == CommandId(u"FolderRefilter"))
      FolderCommandUi().Refilter();
    else if (v == CommandId(u"FolderReset"))
      FolderCommandUi().RefreshList(true, false);
    else if (v == CommandId(u"FolderRefresh"))
      FolderCommandUi().RefreshList(false, true);
    else if (v == CommandId(u"FolderDistributeColumns"))
      FolderCommandUi().DistributeColumns();
    else if (v == CommandId(u"FolderBrowse"))
      FolderCommandUi().Browse();
  });
  D.On(u"FolderRefilter", [](TProperty &) { FolderCommandUi().Refilter(); });
  D.On(u"FolderReset", [](TProperty &) { FolderCommandUi().RefreshList(true, false); });
  D.On(u"FolderRefresh", [](TProperty &) { FolderCommandUi().RefreshList(false, true); });
  D.On(u"FolderManage", [](TProperty &) { FolderCommandUi().MaintenanceCentre(); });
  D.On(u"FolderDistributeColumns", [](TProperty &) { FolderCommandUi().DistributeColumns(); });
  D.On(u"FolderBrowse", [](TProperty &) { FolderCommandUi().Browse(); });
  // The menu gives the kind as the command's value: 0 message files, 1 a
  // Unix mailbox; the kinds' own names are taken too.
  // The wizard starts on the default mail account, whichever account is
  // current (a feeds account takes mailboxes only when the user picks it).
  // The list shows at once what the wizard brought into the folder shown.
  D.On(u"MessageWizardImport", [](TProperty &) {
    FolderCommandUi().ImportWizard(DefaultMailAccount());
    if (TMailFolder *shown = MainWindowServices().CurrentFolder()) RereadShownFolder({shown});
  });
  D.On(u"MessageImport", [](TProperty &P) {
    const std::uint32_t v = P.GetAsDWORD();
    if (v == 0 || v == CommandId(u"ImportMSG"))
      ImportMessages(ikMessageFiles);
    else if (v == 1 || v == CommandId(u"ImportUNIX"))
      ImportMessages(ikUnixMailbox);
  });
}
