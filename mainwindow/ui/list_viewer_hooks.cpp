/*
 * Connects the separate list viewers to the main window's folder and account commands.
 * InstallListViewerHooks fills the shared hook table, and a viewer's action then arrives here by
 * name together with its pane or account. Actions that accept a pane are called with it directly.
 * The others ask FolderCommandUi() for the current folder, so TPaneAsCurrent points those hooks at
 * the viewer's pane for the length of the call. A name that matches no branch does nothing.
 */
#include "mainwindow/ui/list_viewer_hooks.h"

#include <string>
#include <utility>

#include "addrbook/ui/address_viewer.h"
#include "dialogs/ui/folder_editor.h"
#include "filters/ui/sorting_office.h"
#include "mainwindow/folder_commands.h"
#include "mainwindow/mail_commands.h"
#include "mainwindow/main_form.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/folder_settings.h"
#include "foundation/messages.h"
#include "model/model_services.h"
#include "mainwindow/ui/mailer_form.h"
#include "mainwindow/ui/main_requests.h"
#include "msglist/foldertree/folder_select_rules.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/msglist_actions.h"
#include "msglist/pane/msglist_commands.h"
#include "msglist/pane/msglist_pane.h"
#include "msglist/ui/folder_selector.h"
#include "msglist/ui/memo_editor.h"
#include "msglist/ui/message_list_frame.h"
#include "msglist/ui/msglist_viewer.h"

namespace {

// The folder commands work on the window's current folder and account;
// while one runs for a viewer they are the viewer pane's, and the window's
// own come back afterwards, also when the command throws.
class TPaneAsCurrent {
public:
  // Moving the hooks out leaves them unusable until the body assigns the new ones. The new ones
  // hold P by reference, so the pane must outlive this object.
  explicit TPaneAsCurrent(TMsgListPane &P)
      : fFolder(std::move(FolderCommandUi().CurrentFolder)), fAccount(std::move(FolderCommandUi().CurrentAccount)) {
    TFolderCommandUi &ui = FolderCommandUi();
    ui.CurrentFolder = [&P] { return P.CurFolder(); };
    // The folder's own account goes first; the pane's account serves when no folder is shown or
    // the folder has no account.
    ui.CurrentAccount = [&P] {
      if (TMailFolder *F = P.CurFolder(); F && F->User) return F->User;
      return P.CurUser();
    };
  }
  ~TPaneAsCurrent() {
    TFolderCommandUi &ui = FolderCommandUi();
    ui.CurrentFolder = std::move(fFolder);
    ui.CurrentAccount = std::move(fAccount);
  }
  // A copy would put the hooks back a second time, from members already moved out.
  TPaneAsCurrent(const TPaneAsCurrent &) = delete;
  TPaneAsCurrent &operator=(const TPaneAsCurrent &) = delete;

private:
  std::function<TMailFolder *()> fFolder;
  std::function<TUser *()> fAccount;
};

void RunFolderAction(TMsgListPane &P, const std::u16string &Action, QWidget *Owner) {
  if (Action == u"FolderRefilter") return RefilterWithProfile(P, -1);
  if (Action == u"FolderDistributeColumns") return DistributePaneColumns(P, Owner);
  if (Action == u"FolderBrowse") return BrowsePaneFolder(P);
  if (Action == u"FolderEdit") {
    // The tree is refilled only when the editor returns true; with no folder in the pane the
    // editor is not opened.
    if (TMailFolder *F = P.CurFolder(); F && RunFolderEditor(F, Owner)) FolderCommandUi().RefillTree();
    return;
  }
  // Must stand before the calls below: they are given no pane and would otherwise act on the main
  // window's folder.
  TPaneAsCurrent scope(P);
  if (Action == u"FolderEmpty")
    EmptyCurrentFolder();
  else if (Action == u"FolderMarkAllRead")
    MarkAllReadCurrent();
  else if (Action == u"FolderKillDupes")
    RunKeywordOnCurrentFolder("undupe");
  else if (Action == u"FolderCompact")
    RunKeywordOnCurrentFolder("compress");
  else if (Action == u"FolderPurgeCompact")
    RunKeywordOnCurrentFolder("purge.compress");
  else if (Action == u"FolderManage")
    FolderCommandUi().MaintenanceCentre();
}

// The account commands act on the given account only: without one they do
// nothing rather than fall back on the main window's current account.
void RunAccountCommand(TUser *U, const std::u16string &Command) {
  if (!U) return;
  // Both names share one call; the command's id tells AccountDispatch which of the two was chosen.
  if (Command == u"AccountDispatchSrvAll" || Command == u"AccountDispatchSrvNewOnly")
    AccountDispatch(CommandId(Command), U);
  else if (Command == u"AccountSendMailCurrent")
    SendMailForAccount(U);
  else if (Command == u"AccountFetchMailCurrent")
    GetMailForAccount(U);
  else if (Command == u"ImapConnect")
    ImapConnect(U);
  else if (Command == u"ImapDisconnect")
    ImapDisconnect(U);
  else if (Command == u"AccountEdit")
    EditAccountProperties(U, u"Account Properties");
}

}  // namespace

void DistributePaneColumns(TMsgListPane &P, QWidget *Owner) {
  TMailFolder *F = P.CurFolder();
  if (!F) return;
  P.Messages().StoreViewModeChanges();
  std::vector<TMailFolder *> Ticked;
  // ToClipboard and Subfolders are there only because the selector takes them by reference; their
  // results are not used.
  bool Accepted = false, ToClipboard = false, Subfolders = false;
  ExecFolderSelector(F->User, Owner, F, nullptr, ToClipboard, Subfolders, fsel::fsoSelectUsers, &Ticked,
                     GetLngString(2193), &Accepted);
  if (!Accepted) return;
  std::vector<TObject *> Targets(Ticked.begin(), Ticked.end());
  DistributeColumns(F, Targets);
}

void BrowsePaneFolder(TMsgListPane &P) {
  TMailFolder *F = P.CurFolder();
  if (!F) return;
  TMailMessage *M = P.LastMessage();
  // The index is passed on only if the message belongs to F. With a last message of another folder
  // at index 7, the viewer gets -1, not 7.
  OpenMsgListViewerForMessage(F, M && M->Folder == F ? M->BaseIdx : -1);
}

void InstallListViewerHooks(TMailerForm &Form) {
  // The memo window and the address viewer, while shown, take each message
  // the list shows while its pane is the current one.
  TMsgListPane &pane = Form.ListFrame().Pane();
  // The capture takes the earlier handler before the assignment replaces it, so both run, the
  // earlier one first. A second installation would wrap this handler in another and call the two
  // followers twice for each message.
  pane.OnMessageShown = [Before = std::move(pane.OnMessageShown)](TMsgListPane *P, TMailMessage *M) {
    if (Before) Before(P, M);
    if (P == TMsgListCommands::CurrentPane()) {
      MemoFollowsFocus(M);
      AddressViewerFollows(M);
    }
  };
  TMsgListViewerHooks &h = MsgListViewerHooks();
  h.FolderAction = [](TMsgListPane &P, const std::u16string &Action, QWidget *Owner) {
    RunFolderAction(P, Action, Owner);
  };
  h.AccountCommand = RunAccountCommand;
  h.SortingOffice = [](TUser *U) {
    if (!U) return;
    if (TActionEditor *E = OpenSortingOffice(U)) {
      E->show();
      E->raise();
      E->activateWindow();
    }
  };
  // A null account counts as not IMAP.
  h.IsImapAccount = [](TUser *U) { return U && U->ProtocolType() == uptIMAP; };
}
