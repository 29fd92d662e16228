#include "mainwindow/ui/folder_commands_ui.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <algorithm>

#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "dialogs/ui/del_imap_folder_form.h"
#include "dialogs/ui/delete_questions.h"
#include "filters/ui/refilter_window.h"
#include "foundation/hook_tables.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "foundation/ui/dialog_utils.h"
#include "mainwindow/account_commands.h"
#include "model/accounts_list.h"
#include "viewer/frame/header_block.h"
#include "widgets/ui/progress_form.h"
#include "mainwindow/feed_commands.h"
#include "mainwindow/folder_commands.h"
#include "mainwindow/folder_selection.h"
#include "mainwindow/mapi_requests.h"
#include "mainwindow/ui/inbox_analyser_ui.h"
#include "mainwindow/ui/list_viewer_hooks.h"
#include "mainwindow/ui/mailer_form.h"
#include "mainwindow/ui/main_panes.h"
#include "model/account.h"
#include "model/event_sounds.h"
#include "model/folder.h"
#include "model/model_services.h"
#include "filters/msgactions/msglist_holders.h"
#include "msglist/holders/msglist_holder.h"
#include "msgbase/ui/folder_maintenancer.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/list_tabs.h"
#include "msglist/pane/msglist_actions.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "msglist/ui/message_list_frame.h"
#include "mainwindow/main_form.h"
#include "organizer/message_ticker.h"
#include "uidef/model/property_manager.h"

void RegisterFolderAndAccountCommandsUi(TMainCommandDispatcher &D, TMailerForm *Form) {
  TFolderCommandUi &ui = FolderCommandUi();
  ResetHookTable(ui);
  ui.CurrentFolder = [Form] { return Form->ListFrame().Pane().CurFolder(); };
  ui.CurrentAccount = [Form] {
    TMsgListPane &pane = Form->ListFrame().Pane();
    if (TMailFolder *F = pane.CurFolder(); F && F->User) return F->User;
    return pane.CurUser();
  };
  ui.AccessCheck = [Form](TUser *U) { return CheckAccountPassword(U, Form->Handle()); };
  ui.SelectFolder = [Form](TMailFolder *F) { Form->Folders().SetSelectedDataEx(F); };
  ui.RefillTree = [Form] { Form->FillFolders(true, false, u"", nullptr); };
  // The ticker's blocks of a folder about to be deleted go first.
  ui.ForgetFolder = [](TMailFolder *F) { TickerClearFolder(F); };
  ui.PlaySound = [](TUser *U, const std::u16string &Event) { PlayEventSound(U, Event); };
  // The main menu's import wizard is the one the message list opens.
  ui.ImportWizard = [](TUser *U) { MsgListWindowHooks().ImportMailboxes(U); };
  // "Delete Mail Folder" answers the modes' numbers.
  ui.DeleteFolderDialog = [Form](TMailFolder *F, bool OfferTrash) {
    return static_cast<TFolderDeleteMode>(AskDeleteFolder(F, OfferTrash, Form));
  };
  // "Delete a folder" of an IMAP folder: the server deletes or unsubscribes
  // it, then it goes here.
  ui.DeleteImapFolder = [Form](TMailFolder *F) { ShowDelImapFolderForm(F, RemoveDeletedImapFolder, Form); };
  ui.ChooseFiles = [Form](const std::u16string &Title, const std::u16string &Filter, const std::u16string &Dir,
                          bool Multi) {
    const QStringList chosen =
        FileDialogList(QString::fromStdU16String(Title), QString::fromStdU16String(Dir), QString(), Multi, Form,
                       true, QString(), QString::fromStdU16String(Filter));
    std::vector<std::u16string> files;
    for (const QString &f : chosen) files.push_back(f.toStdU16String());
    return files;
  };
  ui.Refilter = [Form] {
    TMsgListPane &pane = Form->ListFrame().Pane();
    TMailFolder *folder = pane.CurFolder();
    if (!folder) return;
    // The window takes a use of each chosen message; the selection's own go
    // when it is released.
    TPaneMsgList chosen = TakeSelection(pane, mlsNoGroups);
    TMsgHunter h(Form);
    h.SetData(folder, chosen.List());
    h.exec();
  };
  // The maintenance window over the current folder (of the main window, or
  // of the list viewer that asks).
  ui.MaintenanceCentre = [Form] {
    std::vector<TMailFolder *> folders;
    if (TMailFolder *F = FolderCommandUi().CurrentFolder()) folders.push_back(F);
    ExecFolderMaintenancer(Form, folders, false);
  };
  // A maintenance run renumbers the messages of its folders: the main
  // window's list of one of them reads it anew (also after a scheduled run).
  FolderMaintenancerDoneHook() = RereadShownFolder;
  ui.RefreshList = [Form](bool ResetFilter, bool ForceMajorChange) {
    TMsgListPane &pane = Form->ListFrame().Pane();
    if (TMsgListHolder *h = pane.Holder()) h->Refresh(ForceMajorChange ? hrtMajorChange : hrtStartup, false);
    if (ResetFilter) pane.Tabs().SetDisplayFilter(0);
  };
  // "Importing mailbox": one window over all the files, the bar counting files.
  auto progress = std::make_shared<QPointer<TProgressForm>>();
  ui.ImportProgress = [Form, progress](const std::u16string &File, std::int32_t Messages, std::int32_t Index,
                                       std::int32_t Total) {
    if (!*progress) {
      *progress = CreateProgressForm(Form, QString::fromStdU16String(GetLngString(898)), QString(),
                                     static_cast<std::uint32_t>(Total));
      (*progress)->show();
    }
    TProgressForm *p = *progress;
    p->SetValue(static_cast<std::uint32_t>(Index));
    const std::size_t slash = File.rfind(u'/');
    const std::u16string name = slash == std::u16string::npos ? File : File.substr(slash + 1);
    p->SetStatus(QString::fromStdU16String(FormatW(GetLngString(499), {Messages}) + u" - " + name));
  };
  ui.ImportDone = [progress] {
    if (TProgressForm *p = *progress) p->close();
    *progress = nullptr;
  };
  ui.DistributeColumns = [Form] { DistributePaneColumns(Form->ListFrame().Pane(), Form); };
  ui.Browse = [Form] { BrowsePaneFolder(Form->ListFrame().Pane()); };
  RegisterFolderCommands(D);

  TAccountCommandUi &acc = AccountCommandUi();
  ResetHookTable(acc);
  acc.CurrentAccount = ui.CurrentAccount;
  acc.AccessCheck = ui.AccessCheck;
  acc.RefillTree = ui.RefillTree;
  acc.PlaySound = ui.PlaySound;
  acc.ForgetAccount = [Form](TUser *U) {
    Form->ListFrame().Pane().SetCurFolder(nullptr);
    TickerForgetAccount(U);
  };
  acc.TickerForgetAccount = [](TUser *U) { TickerForgetAccount(U); };
  acc.AccountsChanged = [Form] { Form->FillFolders(true, false, u"", nullptr); };
  // "Delete Mail Account": Yes deletes the account, keeping its files or
  // not as chosen; No leaves it.
  acc.DeleteAccountDialog = [Form](TUser *U, const std::u16string &Question) {
    return static_cast<TAccountDeleteChoice>(AskDeleteAccount(U, Question, Form));
  };
  // "Set account password": the new password and its confirmation through
  // the password boxes; the old one is never shown.
  acc.PasswordDialog = [Form](TUser *, const std::u16string &, std::u16string &New) {
    auto presenter = GetMessageBoxPresenter();
    if (!presenter) return false;
    TInputRequest r;
    r.Caption = GetLngString(152);
    r.Prompt = GetLngString(152);
    r.Kind = TInputKind::Password;
    r.Owner = Form->Handle();
    std::u16string first, second;
    if (!presenter->AskInput(r, first)) return false;
    r.Prompt = GetLngString(5736);
    const bool confirmed = presenter->AskInput(r, second);
    const bool same = confirmed && first == second;
    std::fill(second.begin(), second.end(), u'\0');
    if (!same) {
      std::fill(first.begin(), first.end(), u'\0');
      if (confirmed) ErrorBox(GetLngString(5735), Form->Handle());
      return false;
    }
    New = std::move(first);
    return true;
  };
  InstallInboxAnalyserUi(acc, Form);
  RegisterAccountCommands(D);
  // The Simple MAPI requests (message 3084) work for the list's current account.
  MapiRequestUi().CurrentAccount = ui.CurrentAccount;

  // Which folders are feeds, the feed dialogs and OPML are the feed account's kind's.
  TFeedCommandUi &feeds = FeedCommandUi();
  feeds.CurrentFolder = ui.CurrentFolder;
  feeds.AccountAdded = [Form](TUser *U) {
    Form->FillFolders(true, true, u"", U);
    if (TPropertyManager *M = PropertyManager()) M->UpdateDynamicItemProvider(CommandId(u"UserAccountNames"));
  };
  auto opml = [Form](std::u16string &File, bool Open) {
    QString chosen;
    if (!FileDialog(QString(), QString(), QString::fromStdU16String(File), chosen, Form, Open, QStringLiteral("opml"),
                    QStringLiteral("OPML-files|*.opml")))
      return false;
    File = chosen.toStdU16String();
    return true;
  };
  feeds.SelectOpmlFileToOpen = [opml](std::u16string &File) { return opml(File, true); };
  feeds.SelectOpmlFileToSave = [opml](std::u16string &File) { return opml(File, false); };
  feeds.Fetch = [](TUser *U) { U->Fetch(false); };
  feeds.StoreAccountList = [] { AccountsListServices().StoreAccountList(); };
  // The stored header lists of the viewer contexts, as texts of one field a
  // line while the feed account is made; stored back, the window's viewer
  // shows them at once. The open viewer is the window's own and reloads from
  // them, so it has no list of its own here.
  static std::vector<std::u16string> storedLists;
  feeds.StoredViewerHeaderLists = [] {
    storedLists.clear();
    for (const auto &profile : ViewerHeaderProfiles()) {
      std::u16string fields = profile->GetWStr(2);
      // An empty list stands for the default fields, which stay shown.
      if (TrimW(fields).empty())
        for (const std::u16string &F : DefaultDisplayedHeaders()) fields += (fields.empty() ? u"" : u"\r\n") + F;
      storedLists.push_back(fields);
    }
    std::vector<std::u16string *> lists;
    for (std::u16string &L : storedLists) lists.push_back(&L);
    return lists;
  };
  feeds.StoreViewerProfiles = [Form] {
    auto &profiles = ViewerHeaderProfiles();
    for (std::size_t i = 0; i < profiles.size() && i < storedLists.size(); ++i) profiles[i]->SetWStr(2, storedLists[i]);
    StoreWorkplaceSettingsEx(SsfSet(ssfHdrData));
    Form->ViewFrame().LoadHdrData();
  };
  feeds.OpenViewerHeaderLists = [] { return std::vector<std::u16string *>(); };
  // A feed just made is not in the tree yet: the tree is filled again, focusing it.
  feeds.TreeRequest = [Form](int Code, TMailFolder *F) {
    if (Code == 1 && F)
      Form->FillFolders(true, true, u"", F);
    else
      Form->FillFolders(true, false, u"", nullptr);
  };
  RegisterFeedCommands(D);
}
