// The main window's commands of accounts and mail: the dispatcher's table
// and the window's side of the check and send operations
// (mainwindow/mail_commands.h).

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>

#include "addrbook/ui/addr_window.h"
#include "foundation/hook_tables.h"
#include "uidef/model/global_item_providers.h"
#include "backup/ui/backup_centre.h"
#include "foundation/app_hooker.h"
#include "foundation/exceptions.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "config/workplace_settings.h"
#include "mainwindow/account_commands.h"
#include "mainwindow/feed_commands.h"
#include "mainwindow/command_dispatch.h"
#include "widgets/ui/menu_navigator.h"
#include "mainwindow/command_states.h"
#include "widgets/ui/vista_tab_set.h"
#include "mainwindow/dynamic_providers.h"
#include "foundation/system_info.h"
#include "mainwindow/folder_selection.h"
#include "mainwindow/mail_commands.h"
#include "mainwindow/maker_pages.h"
#include "filters/ui/sorting_office.h"
#include "mainwindow/ui/folder_commands_ui.h"
#include "mainwindow/ui/main_requests.h"
#include "widgets/ui/progress_form.h"
#include "msglist/pane/msglist_compose.h"
#include "mainwindow/ui/mailer_form.h"
#include "dialogs/ui/folder_editor.h"
#include "mainwindow/new_folder.h"
#include "mainwindow/ui/new_folder_dialog.h"
#include "model/account.h"
#include "model/account_services.h"
#include "model/account_certificates.h"
#include "security/smime/smime_cert_files.h"
#include "security/ui/cert_export_forms.h"
#include "model/accounts_list.h"
#include "model/model_services.h"
#include "model/event_sounds.h"
#include "model/folder.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "msglist/foldertree/folder_sets.h"
#include "msglist/foldertree/folder_select_rules.h"
#include "msglist/holders/ml_quick_filters.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/msglist_item_providers.h"
#include "msglist/foldertree/folder_tree_pane.h"
#include "msglist/ui/folders_frame.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "msglist/foldertree/folder_tree_rows.h"
#include "msglist/ui/message_list_frame.h"
#include "msglist/ui/msglist_input_ui.h"
#include "config/window_sizes.h"
#include "render/remote/remote_images.h"
#include "render/ui/dwnld_url_mngr_dialog.h"
#include "search/ui/aggregate_folder_editor.h"
#include "search/virtual/virtual_folders.h"
#include "msglist/pane/msglist_navigation.h"
#include "msglist/pane/msglist_links.h"
#include "foundation/log_window_services.h"
#include "foundation/posted_objects.h"
#include "model/view_history.h"
#include "model/message_record.h"
#include "foundation/report_except.h"
#include "msglist/pane/msglist_commands.h"
#include "net/tasks/connection_centre.h"
#include "net/ui/connection_centre_window.h"
#include "net/ui/network_settings_dialog.h"
#include "organizer/builtin_actions.h"
#include "organizer/message_ticker.h"
#include "platform/utf.h"
#include "uidef/ui/gui_controller.h"
#include "uidef/model/property_manager.h"

namespace {

// The integer store of a window, freed with the window.
class TOwnedSizes : public QObject {
public:
  using QObject::QObject;
  TIntegerSaverIniFile Store;
};

// Hands the key presses of a widget to a handler, which answers whether it swallowed them.
class TKeyPressFilter : public QObject {
public:
  TKeyPressFilter(QObject *Parent, std::function<bool(QKeyEvent *)> AHandler)
      : QObject(Parent), Handler(std::move(AHandler)) {}

protected:
  bool eventFilter(QObject *O, QEvent *E) override {
    if (E->type() == QEvent::KeyPress) {
      // A key's failure is the user's to read; it never leaves the event handler.
      try {
        if (Handler(static_cast<QKeyEvent *>(E))) return true;
      } catch (const EAbort &) {
      } catch (const Exception &e) {
        ErrorBox(e.Message(), MainWindowHandle());
      } catch (const std::exception &e) {
        WriteExLog(u"TreeKeys", u"1", &e);
      }
    }
    return QObject::eventFilter(O, E);
  }

private:
  std::function<bool(QKeyEvent *)> Handler;
};


// Request 3063: the current account fetches (the command's name hash in
// WParam, whether Shift was held when it was given in LParam).
constexpr std::uint32_t kMsgFetchCurrent = 3063;
// Requests the window posts itself for windows of other parts: the tip
// window, and the dialog that adds addresses to the address history
// (request 3071 code 48).
constexpr std::uint32_t kMsgTipOfTheDay = 3059;
constexpr std::uint32_t kMsgPostCommand = 3071;
constexpr WPARAM kCommandAddToHistory = 48;
constexpr WPARAM kCommandFocusViewed = 10;
// The image download manager's requests (code 0: its window opens).
constexpr std::uint32_t kMsgImageDownloads = 3154;
// Request 3160: the maintenance centre (WParam the kind, LParam the account's place in the list or -1).
constexpr std::uint32_t kMsgBackupCentre = 3160;
// Message 1438: the tree's selected row is taken again (its popup and the command states).
constexpr std::uint32_t kMsgRefocusTreeItem = 1438;

// The program-wide lists of the window's menus: the accounts, the
// languages, the wizards and the address book's favourites.
std::vector<std::uint32_t> GlobalListIds() {
  return {CommandId(u"UserAccountNames"), CommandId(u"UserAccountNamesNoRSS"), CommandId(u"QueryLanguages"),
          CommandId(u"GetWizards"), CommandId(u"AddrBookFavorites")};
}

// The language whose texts are in force: the built-in one without a loaded language file.
int LanguageInForce() { return std::max(CurrentLanguage(), kDefaultLanguage); }

// The account a value of the account lists stands for (its place in the
// account list), nullptr for none.
TUser *AccountOfValue(std::intptr_t Value) {
  const std::vector<TUser *> &users = UsersList();
  return Value >= 0 && static_cast<std::size_t>(Value) < users.size() ? users[static_cast<std::size_t>(Value)]
                                                                      : nullptr;
}
// The value that stands for an account: its place in the account list, -1 for none.
LPARAM AccountValueOf(TUser *U) {
  const std::vector<TUser *> &users = UsersList();
  const auto it = std::find(users.begin(), users.end(), U);
  return U && it != users.end() ? static_cast<LPARAM>(it - users.begin()) : -1;
}

// The value of the account lists for an account: its place in the account
// list, -1 for none (0 is the first account's).
std::intptr_t ValueOfAccount(TUser *U) {
  const std::vector<TUser *> &users = UsersList();
  const auto at = std::find(users.begin(), users.end(), U);
  return U && at != users.end() ? at - users.begin() : -1;
}

// "ToggleConnectionCentre": the centre's window goes when it is the active
// window; otherwise it comes forward (made when missing) and selects the
// current account's online task when the account has one.
void ToggleConnectionCentre(TUser *Current) {
  TConnectMonitor *M = ConnectMonitor();
  auto *w = M ? dynamic_cast<TConnectMonitorWindow *>(M->View()) : nullptr;
  if (w && w->isVisible() && w->isActiveWindow()) {
    M->SetVisible(false);
    w->hide();
    return;
  }
  M = CreateConnectMonitor();
  if (!M->View()) ConnectionCentreHooks().CreateWindow(M);
  w = dynamic_cast<TConnectMonitorWindow *>(M->View());
  if (!w) return;
  M->SetVisible(true);
  // Closed with its own button, the window is hidden while the centre still
  // counts it as shown.
  w->show();
  w->raise();
  w->activateWindow();
  if (Current && Current->OnlineTask)
    PostMessage(w->MessageTarget(), WM_CC_SELECT_TASK, 0, reinterpret_cast<LPARAM>(Current->OnlineTask.get()));
}

}  // namespace

TUser *TMailerForm::CurrentAccount() {
  TMsgListPane &pane = LFrame->Pane();
  if (TMailFolder *F = pane.CurFolder(); F && F->User) return F->User;
  return pane.CurUser();
}

bool TMailerForm::ShiftHeld() const {
  if (fShiftOverride >= 0) return fShiftOverride != 0;
  return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

void TMailerForm::SetupCommandDispatch() {
  TMailCommandHooks &h = MailCommandHooks();
  h.CurrentAccount = [this] { return CurrentAccount(); };
  h.ShiftHeld = [this] { return ShiftHeld(); };
  h.ShowInfo = [this](const std::u16string &Text) { InfoBox(Text, fHandle); };
  h.ShowError = [this](const std::u16string &Text) { ErrorBox(Text, fHandle); };
  h.AccessCheck = [this](TUser *U) { return CheckAccountPassword(U, fHandle); };
  h.ToggleAddressBook = [] { ToggleAddressBookWindow(); };
  h.ToggleNotes = [] { ModelOrganizerServices().ShowSmartPad(); };
  h.OpenTickerMessages = [] { TickerOpenMessages(); };
  // The strip's own "Hide" and the preferences change the show mode too: the menu's choice follows.
  SetTickerShowModeListener([this](std::int32_t V) { fCommands.AssignPropInt(CommandId(u"TickerMode"), V); });
  h.BackupRunning = [] { return BackupCentreRunning(); };
  WindowFolderHooks().CurrentFolder = [this] { return LFrame->Pane().CurFolder(); };
  // One sender's messages: a quick-search filter on the From field, which the
  // next quick search or "Show All" replaces.
  WindowFolderHooks().FilterListBySender = [this](const std::u16string &Address) {
    TXTMessages &M = LFrame->Pane().Messages();
    M.RemoveFilterLayers({flQSearch});
    if (TrimW(Address).empty()) return;
    auto *F = new TXTMLSubWTextFilter();
    F->SetWText(UpperCaseW(TrimW(Address)));
    F->Flags = TXTMLSubFlags{xmffFrom};
    F->Layer = flQSearch;
    M.AddFilter(F, true);
  };
  h.ModalFormActive = [] { return QGuiApplication::modalWindow() != nullptr; };
  h.MainWindowShown = [this] { return isVisible() && !isMinimized(); };
  // The hot keys' new message is the list frame's, as the menu command's;
  // their minimise goes to the tray whatever "MiniTray" says.
  h.NewMessage = [this] { CreateNewMessageW(LFrame->Pane(), nmNew, u""); };
  h.MinimiseToTray = [this] { DoMinimize(true); };
  // The same key brings the window back from the tray as a click on its icon does.
  h.ActivateMain = [this] { DoActivateMain(true); };

  fProviders = std::make_shared<TMainFormProviders>();
  fProviders->CurrentAccount = [this] { return CurrentAccount(); };
  if (FPropCol)
    for (std::uint32_t id : TMainFormProviders::ProviderIds()) FPropCol->RegisterDynamicItemProvider(id, fProviders);
  // The list panes' menus offer the same quick templates and watching folders.
  MsgListWindowItemProvider() = fProviders;
  RegisterProviders(FPropCol.get(), GlobalListIds());
  fCommands.AssignPropInt(CommandId(u"SetLanguage"), LanguageInForce());

  // A click on the tree's header sorts the current account's folders.
  if (TFolderTreePane *T = TreePane())
    T->SortFoldersDialog = [this](TFolderTreePane *, TObject *, int SortBy) {
      TUser *U = CurrentAccount();
      if (!U || !AskYesNo(GetLngString(500), fHandle)) return false;
      SortAccountFolders(U, SortBy);
      U->SetChanges(uchFolders, true);
      return true;
    };

  // The tree's popup follows its focused row; the list's unread move may
  // go on in another folder, and the list shows another folder only where
  // the tree can go.
  if (auto *frame = dynamic_cast<TFoldersFrame *>(ffFolders->Widget())) {
    TXTreeView *tree = &frame->xtFolders();
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree, &QWidget::customContextMenuRequested, this,
            [this, tree](const QPoint &At) { ShowFolderPopup(tree->mapToGlobal(At)); });
    // An account's row opens only with its password (the current account's
    // folder changes are marked with it).
    tree->Nodes().OnExpand = [this](std::int32_t, TObject *Row, bool &OK) {
      auto *item = dynamic_cast<TFolderTreeItem *>(Row);
      auto *U = item ? dynamic_cast<TUser *>(item->DataObject()) : nullptr;
      if (!U) return;
      if (TUser *cur = CurrentAccount()) cur->SetChanges(uchFolders, true);
      OK = AccountMayExpand(U, fHandle);
    };
  }
  // The tree's keys go to the list's key handler (Alt with the arrows and
  // the page keys scrolls the message in the viewer).
  if (auto *frame = dynamic_cast<TFoldersFrame *>(ffFolders->Widget())) {
    TXTreeView *tree = &frame->xtFolders();
    tree->installEventFilter(new TKeyPressFilter(tree, [this](QKeyEvent *E) {
      std::uint16_t key = NavKeyOfQtKey(E->key());
      if (!key) return false;
      ListOrFoldersKeyDown(LFrame->Pane(), false, key, ShiftOfQtModifiers(E->modifiers()));
      return key == 0;
    }));
  }
  LFrame->Pane().OnMoveNextUnread = [this](TMsgListPane *, TMoveMode Mode) { MoveNextPrevUnread(Mode); };
  LFrame->Pane().OnMoveNextViewed = [this](TMsgListPane *, bool Previous) { MoveInViewedHistory(Previous); };
  LFrame->Pane().OnNeedChangeFolder = [this](TMsgListPane *, TMailFolder *F, bool &Allow) {
    Allow = CanChangeToFolder(F);
  };
  // Entering the tree or the list records it as the active control; the
  // command states follow the focus.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *Now) {
    if (!Now || !fDispatch) return;
    if (ffFolders->Widget()->isAncestorOf(Now))
      LastACtl = ffFolders->Widget();
    else if (LFrame->isAncestorOf(Now))
      LastACtl = LFrame;
    else
      return;
    InvalidateCommands();
  });

  fDispatch = std::make_unique<TMainCommandDispatcher>();
  TMainCommandDispatcher &d = *fDispatch;
  d.OnError = [this](const std::u16string &Text) { ErrorBox(Text, fHandle); };
  d.On(u"AccountFetchAll", [](TProperty &) { ProcessMailForAll(false, true); });
  d.On(u"AccountSendAllQueued", [](TProperty &) { ProcessMailForAll(true, false); });
  d.On(u"AccountSendCheckAll", [](TProperty &) { ProcessMailForAll(true, true); });
  d.On(u"AccountFetchMailCurrent", [this](TProperty &P) {
    PostMessage(fHandle, kMsgFetchCurrent, P.Id(), ShiftHeld() ? 1 : 0);
  });
  d.On(u"AccountSendMailCurrent", [](TProperty &P) { SendCurrent(P.Id(), true); });
  d.On(u"GetMailForAccount", [](TProperty &P) {
    if (TUser *U = AccountOfValue(P.GetAsInteger())) GetMailForAccount(U);
  });
  d.On(u"SendMailForAccount", [](TProperty &P) {
    if (TUser *U = AccountOfValue(P.GetAsInteger())) SendMailForAccount(U);
  });
  d.On({u"AccountDispatchSrvAll", u"AccountDispatchSrvNewOnly"}, [](TProperty &P) { AccountDispatch(P.Id(), nullptr); });
  d.On(u"ImapConnect", [](TProperty &) { ImapConnect(nullptr); });
  d.On(u"ImapDisconnect", [](TProperty &) { ImapDisconnect(nullptr); });
  d.On(u"Exit", [this](TProperty &) { close(); });
  // The application: minimising, restoring, the about box, the help and the
  // maker's pages (hidden without the maker's site; only web addresses open).
  d.On(u"AppMinimise", [this](TProperty &) { DoMinimize(); });
  d.On(u"AppRestore", [this](TProperty &) { DoActivateMain(false); });
  d.On(u"About", [this](TProperty &) {
    PlayEventSound(nullptr, u"AboutBox");
    std::u16string version;
    if (TApplicationHooker *h = GetAppHooker()) h->GetVersionForSplashScreen(version);
    InfoBox(GetProductName() + u"\n" + version, fHandle);
  });
  d.On(u"ActionHelpTopics", [](TProperty &) { OpenHelp(HELP_CONTENTS, 0); });
  auto openPage = [](const std::u16string &Url) {
    if (TApplicationHooker *h = GetAppHooker(); h && IsWebAddress(Url)) h->OpenURL(Url);
  };
  d.On(u"ActionWebHomepage", [openPage](TProperty &) {
    std::u16string url;
    if (TApplicationHooker *h = GetAppHooker()) h->GetMenuHomepageUrlW(url);
    openPage(url);
  });
  d.On(u"ActionFAQPage", [openPage](TProperty &) { openPage(MakerFaqUrl(CurrentLanguage())); });
  d.On(u"DownloadWizards", [openPage](TProperty &) { openPage(MakerWizardsUrl()); });
  fCommands.ShowProps({CommandId(u"ActionFAQPage"), CommandId(u"DownloadWizards")}, !MakerWebsite().empty());
  d.On(u"AccountManageImapFolders", [this](TProperty &) {
    TUser *U = CurrentAccount();
    if (!U || !CheckAccountPassword(U, fHandle)) return;
    if (TMailConnectionCentreTask *T = U->GetOnlineTask()) T->InvokeFolderManager(LFrame->Pane().CurFolder());
  });
  d.On(u"AccountRefreshFolders", [this](TProperty &) {
    if (TUser *U = CurrentAccount()) U->RescanAllFolders();
  });
  d.On(u"AccountNew", [](TProperty &P) {
    TApplicationHooker *h = GetAppHooker();
    if (!AppHookerServices().ShowNewAccountWizard) {
      MainRequestActions().NotAvailable(CommandDisplayName(P.SafeGuiTag()->GetMenuCaption()));
      return;
    }
    if (h && h->CreateAndEditAdditionalAccount(nullptr))
      if (TPropertyManager *M = PropertyManager()) M->UpdateDynamicItemProvider(CommandId(u"UserAccountNames"));
  });
  // "Account Properties...": the settings of the current account.
  d.On(u"AccountEdit", [this](TProperty &P) {
    EditAccountProperties(CurrentAccount(), CommandDisplayName(P.SafeGuiTag()->GetMenuCaption()));
  });
  d.On(u"AccountChangePOP3", [this](TProperty &) {
    TUser *U = CurrentAccount();
    if (TApplicationHooker *h = GetAppHooker(); h && U && CheckAccountPassword(U, fHandle))
      h->ChangePasswordOnServer(U, nullptr);
  });
  d.On(u"FindCertByEmail", [this](TProperty &) {
    TUser *U = CurrentAccount();
    if (!U) return;
    TInputRequest ask;
    ask.Prompt = GetLngStringDef(3084, u"E-mail address (or a part of it):");
    ask.Caption = FormatW(GetLngStringDef(3085, u"Certificates for %s"), {std::u16string()});
    ask.Owner = fHandle;
    std::u16string text;
    if (!InputBox(ask, text) || TrimW(text).empty()) return;
    text = TrimW(text);
    TCertWrapperList *own = AccountCertificates(*U).CertWrappers(fHandle);
    const TCertWrapperList found = own ? CertsWithAddressContaining(*own, text) : TCertWrapperList();
    if (found.empty()) {
      std::u16string msg = GetLngStringDef(3088, u"No certificate for %EMAIL% was found in the account %ACCOUNT%");
      ReplaceAllW(u"%EMAIL%", text, msg);
      ReplaceAllW(u"%ACCOUNT%", U->Name(), msg);
      ErrorBox(msg, fHandle);
      return;
    }
    const TCertWrapperList none;
    ShowCertSearchResults(found, own ? *own : none, this,
                          QString::fromStdU16String(FormatW(GetLngStringDef(3085, u"Certificates for %s"), {text})), U);
  });
  // The sorting office of the current account, the root account's (the
  // common filters) when the focus is on no account.
  d.On(u"AccountMsgSort", [this](TProperty &) {
    TUser *U = CurrentAccount();
    if (!U) U = RootUser();
    if (!U || !CheckAccountPassword(U, fHandle)) return;
    if (TActionEditor *E = OpenSortingOffice(U)) {
      E->show();
      E->raise();
      E->activateWindow();
    }
  });
  // A new message of the current account, as the list's own command makes it.
  d.On(u"NewMessage", [this](TProperty &) { CreateNewMessageW(LFrame->Pane(), nmNew, u""); });
  // The current account's log.
  d.On(u"ViewLog", [this](TProperty &) {
    TUser *U = CurrentAccount();
    if (U && !U->IsRoot()) MainRequestActions().ShowAccountLog(U, this);
    else InfoBox(GetLngString(5738), fHandle);
  });
  // Commands whose windows this program does not have yet say so.
  d.On(u"AddressBook", [](TProperty &) { ShowAddressBookWindow(); });
  // The QR code window, empty or with the code of the clipboard's text.
  d.On(u"ShowQRForm", [](TProperty &) { ModelOrganizerServices().ShowQrWindow(); });
  d.On(u"ShowQRClipboardText", [](TProperty &) { ModelOrganizerServices().ShowQrFromClipboard(); });
  // The current folder's properties; a changed folder is shown again in the filled tree.
  // A feed folder's properties are its subscription's, in the feed connector's dialog.
  d.On(u"FolderEditAction", [this](TProperty &) {
    TMailFolder *F = LFrame->Pane().CurFolder();
    if (!F) return;
    TProtocolHandler *kind = F->User && F->User->EnsureProtocolHandler() ? F->User->ProtocolHandler() : nullptr;
    if (kind && kind->IsFeedFolder(F) ? kind->EditFeedDialog(F) : RunFolderEditor(F, this))
      FillFolders(true, true, u"", F);
  });
  d.On(u"ShowTicker", [](TProperty &) { TickerShowNow(); });
  // The current folder's messages through the configured anti-virus
  // checkers, a progress window counting them; a box tells what was found.
  d.On(u"FolderVirusCheck", [this](TProperty &) {
    TMailFolder *F = LFrame->Pane().CurFolder();
    if (!F) return;
    const std::u16string name = F->DisplayName();
    QPointer<TProgressForm> progress;
    const TAVFolderCheck check = AVCheckFolder(F, [&](std::int32_t Done, std::int32_t Total) {
      if (!progress) {
        progress = CreateProgressForm(this, QString::fromStdU16String(FormatW(GetLngString(5614), {name})),
                                      QString::fromStdU16String(name), static_cast<std::uint32_t>(Total));
        progress->show();
      }
      progress->SetValue(static_cast<std::uint32_t>(Done));
      return true;
    });
    if (progress) progress->close();
    if (check.Found.empty()) InfoBox(AVFolderCheckReport(check, name), fHandle);
    else ErrorBox(AVFolderCheckReport(check, name), fHandle);
  });
  // The Connection Centre: its show mode, the toggle of its window, and the
  // dialog "Network and Administration" (stored on OK).
  d.On(u"DisplayConnectionCenter", [](TProperty &P) {
    UpdateConnectionCentreVisibility(static_cast<std::int32_t>(P.GetAsInteger()));
  });
  d.On(u"ToggleConnectionCentre", [this](TProperty &) { ToggleConnectionCentre(CurrentAccount()); });
  d.On(u"ActionEditNetCfg", [this](TProperty &) {
    TConnectMonitor *M = ConnectMonitor();
    TNetworkCfg dialog(this, M ? &M->RAS : nullptr);
    if (dialog.exec() == QDialog::Accepted) StoreWorkplaceSettingsEx(SsfSet(ssfGlobalPref));
  });
  // The maintenance centre: the window asks for it with the kind (0 backup,
  // 1 restore, 2 synchronise) and the current account's place in the account list.
  d.On(u"BackupCenter", [this](TProperty &P) {
    PostMessage(fHandle, kMsgBackupCentre, static_cast<WPARAM>(P.GetAsInteger()), AccountValueOf(CurrentAccount()));
  });
  d.On(u"ActionTipOfTheDay", [this](TProperty &) { PostMessage(fHandle, kMsgTipOfTheDay, 0, 0); });
  d.On(u"AddrHstAddAddress", [this](TProperty &) { PostMessage(fHandle, kMsgPostCommand, kCommandAddToHistory, 0); });
  d.On(u"WatchRepliesTrigger", [](TProperty &) {
    if (TPropertyManager *M = PropertyManager()) M->UpdateDynamicItemProvider(CommandId(u"WatchRepliesInItems"));
  });

  // Folders. A new folder comes from the folder dialog: a plain folder by
  // its name, a filtered folder under the parent, gathering from it (or from
  // the Inbox) with the condition given there, which starts its first scan.
  // The tree is filled again and shows the new folder.
  const auto newFolder = [this](TUser *U, TMailFolder *Parent, bool Filtered) {
    TNewFolderRequest R;
    R.Account = U;
    R.Parent = Parent;
    R.Filtered = Filtered;
    if (Filtered) {
      R.Caption = GetLngString(6750);
      R.Name = GetLngString(2300);
      R.Create = [U](TMailFolder *Under, const std::u16string &Name) -> TMailFolder * {
        return CreateFilterFolder(U, Under, DefaultHandledFolders(U, Under), Name);
      };
    } else {
      R.Caption = NewFolderCaption(U);
      R.Create = [U](TMailFolder *Under, const std::u16string &Name) { return CreateNewFolder(U, Under, Name); };
    }
    TMailFolder *F = RunNewFolderEditor(std::move(R), this);
    if (!F) return;
    if (Filtered) F->RequestSync();
    FillFolders(true, true, u"", F);
  };
  FolderCommandHooks().NewFolder = [newFolder](TUser *U, TMailFolder *Parent, std::uint32_t Kind) {
    if (Kind == CommandId(u"CreateFolderVirtual") || Kind == CommandId(u"CreateFolderNew"))
      newFolder(U, Parent, Kind == CommandId(u"CreateFolderVirtual"));
  };
  // The folder selector's "New..." makes a plain folder under the chosen
  // folder (or account) and gives it back; the selector's dialog owns the dialog.
  // An EWS account's folders are made on the server, which the folder dialog's
  // page of that account does, as for the main window's new folder.
  FolderSelectorServices().EditFolder = [this](void *, TMailFolder *Parent) -> TMailFolder * {
    TUser *U = Parent ? Parent->User : nullptr;
    if (!U) return nullptr;
    QWidget *owner = QApplication::activeModalWidget();
    if (U->ProtocolType() == uptEws) {
      TNewFolderRequest R;
      R.Account = U;
      R.Parent = Parent;
      R.Caption = NewFolderCaption(U);
      R.Create = [U](TMailFolder *Under, const std::u16string &Name) { return CreateNewFolder(U, Under, Name); };
      return RunNewFolderEditor(std::move(R), owner ? owner : this);
    }
    return RunNewFolderDialog(U, Parent, owner ? owner : this);
  };
  d.On(u"FolderCommonNew", [newFolder](TProperty &P) {
    if (TUser *root = RootUser()) newFolder(root, root->Folders, P.GetAsDWORD() == CommandId(u"CreateCommonFolderVirtual"));
  });
  // A group of feed folders under the current folder, named in its dialog.
  d.On(u"FolderAggregateNew", [this](TProperty &) {
    TUser *U = CurrentAccount();
    TMailFolder *parent = NewFolderParent(LFrame->Pane().CurFolder(), U);
    if (TMailFolder *F = RunNewAggregateFolder(parent, this)) FillFolders(true, true, u"", F);
  });
  d.On(u"FolderNew", [this](TProperty &P) {
    TMailFolder *F = LFrame->Pane().CurFolder();
    TUser *U = CurrentAccount();
    if (TMailFolder *parent = NewFolderParent(F, U)) FolderCommandHooks().NewFolder(U, parent, P.GetAsDWORD());
  });
  const std::pair<const char16_t *, TFolderMoveDirection> moves[] = {{u"FolderTreeMoveUp", fmdUp},
                                                                    {u"FolderTreeMoveDown", fmdDown},
                                                                    {u"FolderTreeMoveIn", fmdInside},
                                                                    {u"FolderTreeMoveOut", fmdOutside}};
  for (const auto &[name, direction] : moves)
    d.On(name, [this, direction = direction](TProperty &) {
      if (TFolderTreePane *T = TreePane()) T->MoveFolder(direction);
    });
  d.On({u"CopyAddrsToClipBrd", u"AddrHstToAddressBook", u"AddrHstEmpty", u"AddrHstPurge", u"AddrHstSearchMessages",
        u"AddrHstNewMsg", u"AddrHstDontTrack", u"AddrHstRescan", u"AddrHstSettings", u"AddrHistoryVirtualFolder",
        u"AddrHstUnlinkVFolder", u"FldFavSetRemoveItem", u"FldTabsFavSetProps",
        u"FldTabsDeleteFavSet"},
       [this](TProperty &P) {
         if (TFolderTreePane *T = TreePane()) T->HandleCommand(P.Id());
       });
  d.On(u"FldTabsSwitchTo", [this](TProperty &P) {
    if (TFolderTreePane *T = TreePane()) T->SwitchToTabByID(P.GetAsDWORD());
  });
  d.On(u"FldTabsHideTab", [this](TProperty &) {
    if (TFolderTreePane *T = TreePane()) T->HideCurrentTab();
  });
  d.On(u"FldTabsCreateFavourite", [this](TProperty &) {
    if (TFolderTreePane *T = TreePane()) T->NewFavouriteSet();
  });
  d.On(u"FldTabsConfigure", [this](TProperty &) {
    if (TFolderTreePane *T = TreePane()) T->ConfigureSets();
  });
  d.On(u"NextFolderTab", [this](TProperty &P) { NextFolderTab(P.GetAsInteger() == 1); });
  d.On(u"SetActiveAccount", [this](TProperty &P) {
    TUser *U = AccountOfValue(P.GetAsInteger());
    if (U && U != CurrentAccount() && !U->IsRoot()) ffFolders->SetSelectedDataEx(U);
  });
  // A favourite of the address book: a message to it (a group's members for a group).
  d.On(u"FavouritesPopupShow", [this](TProperty &) {
    if (FPropCol) FPropCol->UpdateDynamicItemProvider(CommandId(u"AddrBookFavorites"));
  });
  d.On(u"WriteToFavourite", [](TProperty &P) { GlobalItemProviderHooks().WriteToFavourite(P.GetAsInteger()); });
  // The address book's mass mailing: its window shows, and its dialog opens
  // with the chosen quick template for the contacts it has selected.
  d.On(u"MassMessageQT", [](TProperty &P) {
    ShowAddressBookWindow();
    if (TAddrWindow *W = AddrBookWindow()) W->NewQTClick(reinterpret_cast<TQTemplate *>(P.GetAsInteger()), true);
  });
  // Another language: its texts from the language file, kept for the next start.
  d.On(u"SetLanguage", [this](TProperty &P) {
    const int language = static_cast<int>(P.GetAsInteger());
    if (language == LanguageInForce()) return;
    if (!SetProgramLanguage(language)) {
      fCommands.AssignPropInt(CommandId(u"SetLanguage"), LanguageInForce());
      ErrorBox(GetLngString(6410), fHandle);
      return;
    }
    StoreLanguageSetting();
  });
  d.On(u"ActionMenuNavigator", [this](TProperty &) {
    if (fMenuNavigator) fMenuNavigator->Open();
  });
  RegisterFolderAndAccountCommandsUi(d, this);
}

TFolderTreePane *TMailerForm::TreePane() {
  auto *frame = dynamic_cast<TFoldersFrame *>(ffFolders->Widget());
  return frame ? &frame->Pane() : nullptr;
}

void TMailerForm::NextFolderTab(bool Previous) {
  QWidget *focus = QApplication::focusWidget();
  TMxVistaTabSetCore &list = LFrame->MLVTabs().Core();
  if (focus && LFrame->isAncestorOf(focus) && LFrame->MLVTabs().isVisible()) {
    const int next = NextTabIndex(list.TabIndex(), static_cast<int>(list.Tabs.size()), Previous);
    if (next >= 0) list.SetTabIndex(next);
    return;
  }
  TFolderTreePane *T = TreePane();
  if (!T || !T->ShowTabs() || !T->Sets() || !focus || !ffFolders->Widget()->isAncestorOf(focus)) return;
  TFolderSetCollection *sets = T->Sets();
  const int current = T->ActiveTab() ? sets->VisibleIndexOf(T->ActiveTab()) : -1;
  const int next = NextTabIndex(current, sets->VisibleTabCount(), Previous);
  if (next >= 0) T->SetActiveTab(sets->GetVisibleTab(next));
}

void TMailerForm::ReleaseCommandDispatch() {
  ResetHookTable(MailCommandHooks());
  if (LFrame) {
    LFrame->Pane().OnMoveNextUnread = nullptr;
    LFrame->Pane().OnNeedChangeFolder = nullptr;
  }
  ResetHookTable(WindowFolderHooks());
  ResetHookTable(FolderCommandHooks());
  ResetHookTable(FolderSelectorServices(), &TFolderSelectorServices::EditFolder);
  if (LFrame) LFrame->Pane().OnMoveNextViewed = nullptr;
  if (TFolderTreePane *T = TreePane()) T->SortFoldersDialog = nullptr;
  if (auto *frame = dynamic_cast<TFoldersFrame *>(ffFolders->Widget())) frame->xtFolders().Nodes().OnExpand = nullptr;
  fDispatch.reset();
  if (fProviders && FPropCol)
    for (std::uint32_t id : TMainFormProviders::ProviderIds()) FPropCol->UnregisterDynamicItemProvider(id, fProviders);
  UnregisterProviders(FPropCol.get(), GlobalListIds());
  if (MsgListWindowItemProvider() == fProviders) MsgListWindowItemProvider().reset();
  fProviders.reset();
}

void TMailerForm::FocusChangedForCommands(TObject *Data) {
  auto *folder = dynamic_cast<TMailFolder *>(Data);
  TUser *U = folder ? folder->User : dynamic_cast<TUser *>(Data);
  // The moves the tree allows for the row.
  if (TFolderTreePane *T = TreePane())
    for (const TCommandState &m : FolderMoveStates(T->MoveDirections()))
      fCommands.EnableProps({CommandId(m.Name)}, m.On);
  const bool folderChanged = folder != fFocusedFolder;
  fFocusedFolder = folder;
  const bool accountChanged = fFocusedAccount.Changed(U);
  if (folderChanged && folder)
    PlayEventSound(U, u"FocusFolder");
  else if (accountChanged && U)
    PlayEventSound(U, u"FocusAccount");
  fCommands.AssignPropInt(CommandId(u"SetActiveAccount"), ValueOfAccount(U));
  if (accountChanged) {
    UpdateUserLog();
    // Another account's templates are offered once the focus moved to it.
    if (TPropertyManager *M = PropertyManager())
      for (const char16_t *name : {u"NewMessageQTList", u"ReplyMessageQTList", u"ForwardMessageQTList"})
        M->UpdateDynamicItemProvider(CommandId(name));
  }
  InvalidateCommands();
  fStatusBar->SetAccount(U ? U->Name() : std::u16string());
}

void TMailerForm::InvalidateCommands() {
  TMsgListPane &pane = LFrame->Pane();
  ApplyCommandStates(MainCommandStates(pane.CurFolder(), CurrentAccount()), fCommands, pane.Commands().PropCol());
}

void TMailerForm::ShowFolderPopup(const QPoint &At) {
  TGuiController *gui = GuiController();
  const TTreePopupKind kind = TreePopupKind(ffFolders->GetSelectedData());
  if (!gui) return;
  // The address history's tab has a popup of its own, rows or not.
  if (TFolderTreePane *T = TreePane(); T && dynamic_cast<TAddrHistoryHandler *>(T->ActiveTab())) {
    if (QMenu *M = gui->Popup(*fDocks, "pnAddrHistoryPopup")) M->popup(At);
    return;
  }
  if (kind == tpkNone) return;
  if (kind == tpkFolder)
    fCommands.EnableProps({CommandId(u"FolderMarkRead")},
                          FolderMarkReadEnabled(LFrame->Pane().CurFolder(), CurrentAccount()));
  else
    fCommands.EnableProps({CommandId(u"FolderMarkRead")}, FolderMarkReadEnabled(nullptr, CurrentAccount()));
  LFrame->Pane().Commands().ControlFolderColorsMenu();
  if (QMenu *M = gui->Popup(*fDocks, TreePopupControl(kind))) M->popup(At);
}

bool TMailerForm::CanChangeToFolder(TMailFolder *F) {
  if (!F || !F->User || !F->User->OKPassword()) return false;
  // The tree goes there first, so that the tree and the list agree.
  ffFolders->SetSelectedDataEx(F);
  return ffFolders->GetSelectedData() == F;
}

void TMailerForm::MoveNextPrevUnread(int Mode) {
  const int direction = UnreadMoveDirection(Mode);
  if (!direction) return;
  TMsgListPane &pane = LFrame->Pane();
  if (pane.FocusOn(direction, false, false)) return;
  TMailFolder *current = pane.CurFolder();
  TUser *account = CurrentAccount();
  TUnreadEndHooks h;
  h.Beep = [] {
    if (auto p = GetMessageBoxPresenter()) p->Beep();
  };
  h.FindNextUnread = [&] {
    return FindUnreadFolder(FoldersInTreeOrder(TreeTopRows()), current, Mode,
                            WorkplaceSettings().SearchUnreadAnywhere ? nullptr : account);
  };
  h.Confirm = [this](const std::u16string &Question) { return AskOkCancel(Question, fHandle); };
  h.ShowError = [this](const std::u16string &Text) { ErrorBox(Text, fHandle); };
  // The folder reached focuses its first unread message, or its last one
  // when the move went backwards.
  const int arrival = Mode == 1 || Mode == 3 ? 13 : 12;
  h.MoveTo = [&](TMailFolder *F) {
    TObject *former = ffFolders->GetSelectedData();
    fUnreadMoveDirection = arrival;
    ffFolders->SetSelectedDataEx(F);
    if (ffFolders->GetSelectedData() != F) {
      // Not in the tree's set: the former selection stays.
      fUnreadMoveDirection = 0;
      if (former) ffFolders->SetSelectedDataEx(former);
      return;
    }
    if (pane.CurFolder() == F && pane.FocusOn(arrival, false, false)) fUnreadMoveDirection = 0;
  };
  AtEndOfUnread(WorkplaceSettings().UnreadMoveMode, h);
}

void TMailerForm::MoveInViewedHistory(bool Previous) {
  TUser *U = CurrentAccount();
  if (!U || !U->MVHistory) return;
  const int pos = U->SetMVHistoryPtr(vhoRelative, Previous ? -1 : 1);
  if (TMailMessage *M = U->MVHistory->Items(pos))
    SendMessageTimeout(fHandle, kMsgPostCommand, kCommandFocusViewed, reinterpret_cast<LPARAM>(M), nullptr, 0,
                       nullptr);
}

void TMailerForm::FocusViewedMessage(TMailMessage *M) {
  if (!M || !M->Folder) return;
  DoActivateMain(true);
  TMsgListPane &pane = LFrame->Pane();
  // The message's copy in the history is read before the list changes.
  const std::int32_t index = M->BaseIdx;
  const std::uint32_t uid = M->BaseUID();
  const std::string id = M->ID();
  pane.FocusMessage(M->Folder, index, mfoForceHolder, id, uid);
  LFrame->XMLV().setFocus();
}

void TMailerForm::DispatchCommand(TProperty &Property) {
  if (fDispatch) fDispatch->Dispatch(Property);
}

void TMailerForm::ShowImageDownloadManager() {
  if (fImageManager) {
    fImageManager->raise();
    fImageManager->activateWindow();
    return;
  }
  InitDownloadMngr();
  TDLManager *manager = DownloadManager();
  TImgRulesMngr *rules = ImgRulesManager();
  if (!manager || !rules) return;
  // The dialog's sizes store lives as long as the dialog.
  auto *sizes = new TOwnedSizes(nullptr);
  auto *dialog = new Tfm_DwnldUrlMngr(*manager, *rules, &sizes->Store, this);
  sizes->setParent(dialog);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  fImageManager = dialog;
  dialog->show();
}

bool TMailerForm::HandleCommandMessage(TWindowMessage &M) {
  if (M.Msg == kMsgBackupCentre) {
    // File > Restore... opens the centre on its Restore page; the accounts
    // and folders it restored show in the tree when it closes.
    // File > Synchronise... too may bring accounts and folders.
    if (M.WParam == 1 || M.WParam == 2) {
      ExecuteBackupCentre(M.WParam == 1 ? kCentreModeRestore : kCentreModeSynchronise,
                          AccountOfValue(static_cast<std::intptr_t>(M.LParam)), this);
      FillFolders(true, false, u"", nullptr);
      return true;
    }
    ExecuteBackupCentre(kCentreModeBackup, AccountOfValue(static_cast<std::intptr_t>(M.LParam)), this);
    return true;
  }
  if (M.Msg == kMsgImageDownloads && M.WParam == 0) {
    ShowImageDownloadManager();
    return true;
  }
  // The analysis event's request: the Inbox Analyzer over the accounts it
  // was last given.
  if (M.Msg == kMsgAnalysisRequest && M.WParam == kAnalysisStart) {
    RunScheduledInboxAnalyser();
    return true;
  }
  // A link of the log window or an editor: the list opens it as one of its
  // own (a message link, combining a split message, a web link).
  if (M.Msg == WM_OPEN_LINK_REQUEST) {
    if (auto *link = dynamic_cast<TSentStringW *>(M.Object.get())) {
      try {
        DoOpenLinkW(LFrame->Pane(), link->SW);
      } catch (const EAbort &) {
      } catch (const Exception &e) {
        ErrorBox(e.Message(), fHandle);
      }
    }
    return true;
  }
  if (M.Msg == kMsgPostCommand && M.WParam == kCommandFocusViewed) {
    FocusViewedMessage(reinterpret_cast<TMailMessage *>(M.LParam));
    return true;
  }
  if (M.Msg == kMsgRefocusTreeItem) {
    InvalidateCommands();
    return true;
  }
  if (M.Msg != kMsgFetchCurrent) return false;
  fShiftOverride = M.LParam != 0 ? 1 : 0;
  try {
    FetchCurrent(static_cast<std::uint32_t>(M.WParam), true);
  } catch (const Exception &e) {
    ErrorBox(e.Message(), fHandle);
  } catch (const std::exception &e) {
    ErrorBox(Utf8ToUtf16(e.what()), fHandle);
  }
  fShiftOverride = -1;
  return true;
}
