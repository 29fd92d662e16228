#include "mainwindow/ui/main_requests.h"

#include "foundation/hook_tables.h"

#include <QApplication>
#include <QPointer>

#include "addrbook/mail_history.h"
#include "addrbook/addr_window_data.h"
#include "addrbook/ui/addr_history_scanner.h"
#include "addrbook/ui/addr_history_tab.h"
#include "addrbook/ui/addr_window.h"
#include "addrbook/ui/address_selector.h"
#include "addrbook/ui/vcard_import.h"
#include <QWidget>

#include <memory>
#include <mutex>
#include <vector>

#include "composer/editor_calls.h"
#include "composer/ui/msg_editor.h"
#include "config/ui/pref_dialog.h"
#include "foundation/app_hooker.h"
#include "foundation/content_types.h"
#include "foundation/exceptions.h"
#include "foundation/links.h"
#include "foundation/main_requests.h"
#include "foundation/message_boxes.h"
#include "foundation/posted_objects.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "model/message_helpers.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/shell_exec.h"
#include "foundation/text_format.h"
#include "foundation/ui/log_window.h"
#include "foundation/ui/splash_form.h"
#include "mainwindow/feed_commands.h"
#include "mainwindow/folder_requests.h"
#include "mainwindow/main_timers.h"
#include "mainwindow/mapi_requests.h"
#include "mainwindow/open_requests.h"
#include "mainwindow/main_close.h"
#include "mainwindow/main_form.h"
#include "mainwindow/ui/mailer_form.h"
#include "mainwindow/ui/refilter_requests.h"
#include "mainwindow/ui/tray_icon.h"
#include "mainwindow/window_requests.h"
#include "msgbase/ui/folder_maintenancer.h"
#include "msglist/foldertree/folder_tree_pane.h"
#include "msglist/foldertree/folder_tree_setup_rules.h"
#include "organizer/builtin_actions.h"
#include "organizer/event_link_services.h"
#include "organizer/open_link_action.h"
#include "platform/process.h"
#include "search/ui/message_finder.h"
#include "search/virtual/virtual_folders.h"
#include "security/ui/file_signer_form.h"
#include "security/ui/smime_prefs_form.h"
#include "templates/ui/card_file_editor.h"
#include "templates/ui/open_cardfile_window.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/attachment_storage.h"
#include "model/attachments.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "model/url_containers.h"
#include "widgets/ui/basic_form.h"
#include "widgets/ui/file_type_icons.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "msglist/pane/msglist_commands.h"
#include "msglist/pane/msglist_compose.h"
#include "msglist/pane/msglist_links.h"
#include "msglist/pane/msglist_pane.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "msglist/ui/message_list_frame.h"
#include "msglist/ui/msglist_viewer.h"
#include "platform/utf.h"
#include "viewer/frame/msg_view_frame.h"
#include "viewer/parts/attach_openers.h"
#include "viewer/print/msg_printer.h"
#include "uidef/model/property_manager.h"

static_assert(kRequestOpenLinkText == mainreq::OpenLink);

namespace {

// Code 26: a scheduled event's stored message opens in a list viewer at
// the message; one gone since the event looked for it opens nothing.
void OpenStoredMessage(const TOpenStoredMessage &R) {
  TUser *root = RootUser();
  TMailFolder *F = root ? root->FindFolder(R.Folder) : nullptr;
  if (!F) return;
  std::int32_t index = -1;
  {
    TFolderSession base(F, TSessionKind::Read);
    if (!base) return;
    index = base->FindBaseUID(R.BaseUID);
  }
  if (index >= 0) OpenRequestActions().OpenMessage(F, index);
}

// The account a tool window of the pane is for: the pane's account, else
// the account of its folder.
TUser *PaneAccount(TMsgListPane &P) {
  if (TUser *U = P.CurUser()) return U;
  return P.CurFolder() ? P.CurFolder()->User : nullptr;
}

QWidget *ActiveOwner() { return QApplication::activeWindow(); }

// Code 34: the header definitions changed.
constexpr WPARAM kRequestHeadersChanged = 0x22;

// The text a request carries, nullptr when it came without one.
const std::u16string *CarriedText(const TWindowMessage &M) {
  const auto *S = dynamic_cast<const TSentStringW *>(M.Object.get());
  return S ? &S->SW : nullptr;
}

void OpenLinkRequest(TMailerForm &F, const std::u16string &Text) {
  TMainRequestActions &a = MainRequestActions();
  // The scheme as the list reads it: a POP link the list hands back here is
  // never handed to the list again.
  std::u16string Url;
  MakeUrlFromText(Text, Url);
  const std::size_t colon = Url.find(u':');
  const std::u16string scheme = colon == std::u16string::npos ? std::u16string() : UpperCaseW(Url.substr(0, colon));
  if (scheme == u"POP" || scheme == u"POPS") {
    // A POP link opens only in its own account; one of no account does nothing.
    if (TUser *U = AccountOfPopLink(Url)) a.OpenPopLink(U, Url);
    return;
  }
  a.OpenLink(F, Text);
}

// The first folder of an open account, in tree order, whose base holds the
// message Id (with or without angle brackets) opens in a list viewer at it.
// Accounts whose password was not given are not looked into. False when no
// folder holds it.
bool OpenMessageWithId(const std::string &Id) {
  std::vector<TUser *> accounts;
  {
    std::lock_guard<TPellamCriticalSection> g(UsersListLock());
    for (TUser *U : UsersList())
      if (U && !U->IsLocked() && U->OKPassword() && U->Folders) accounts.push_back(U);
  }
  std::function<bool(TMailFolder *)> look = [&](TMailFolder *F) {
    for (int i = 0; i < F->Count(); ++i) {
      TMailFolder *S = F->GetSubfolder(i);
      std::int32_t index = -1;
      {
        TFolderSession base(S, TSessionKind::Read);
        if (base) index = base->FindMsgID(Id);
      }
      if (index >= 0) {
        OpenRequestActions().OpenMessage(S, index);
        return true;
      }
      if (look(S)) return true;
    }
    return false;
  };
  for (TUser *U : accounts)
    if (look(U->Folders)) return true;
  return false;
}

// Code 33, the command line's "/URL:" and "/MsgID:": a link opens as the
// list's links do (a mail link becomes a new message); "MsgID:" with a bare
// message identifier shows the message from whichever folder holds it, or
// says that none does.
void OpenCommandLineLink(TMailerForm &F, const std::u16string &Text) {
  const std::u16string link = TrimW(Text);
  static constexpr std::u16string_view kMsgId = u"MSGID:";
  if (link.size() > kMsgId.size() && UpperCaseW(link.substr(0, kMsgId.size())) == kMsgId &&
      link.find(u'?') == std::u16string::npos) {
    const std::u16string id = TrimW(link.substr(kMsgId.size()));
    if (!OpenMessageWithId(Utf16ToUtf8(id)))
      InfoBox(FormatW(u"No folder holds the message %s.", {id}), F.Handle());
    return;
  }
  OpenLinkRequest(F, link);
}

// Code 55: the main window comes forward and the list shows the message in
// its own folder.
void FollowMessage(TMailerForm &F, TMailMessage *M) {
  if (!M || !M->Folder) return;
  F.DoActivateMain(true);
  TMsgListPane &pane = F.ListFrame().Pane();
  const std::int32_t index = M->BaseIdx;
  const std::uint32_t uid = M->BaseUID();
  const std::string id = M->ID();
  pane.FocusMessage(M->Folder, index, mfoForceHolder | mfoSingleFolder, id, uid);
  F.ListFrame().XMLV().setFocus();
}

// Code 22, the card-file editor's "send": a new message of the account (from
// its new-message template) to the form's readers, with the form attached
// under its name and content type (the name's type when it has none).
void OpenEditorWithForm(TMsgOpenEditor &R) {
  auto call = std::make_unique<TMsgEditorCall>();
  if (R.User) call->SetUser(R.User);
  if (!R.FToW.empty()) call->SetField(u"to", R.FToW);
  if (R.FAttachmentContentsData) {
    std::u16string type = Utf8ToUtf16(R.FAttachmentContentType);
    if (TrimW(type).empty()) type = GetFileContentType(R.FAttachmentContentsNameW);
    R.FAttachmentContentsData->SetPosition(0);
    auto A = std::make_unique<TAttachRawStream>(R.FAttachmentContentsData.release(), true);
    A->SetBasicsW(R.FAttachmentContentsNameW, type, dteBase64);
    std::vector<std::unique_ptr<TAttach>> files;
    files.push_back(std::move(A));
    call->AddFiles(std::move(files));
  }
  call->Execute();
}

}  // namespace

void OpenPaneToolWindow(TMsgListPane &P, std::uint32_t Command) {
  TMainRequestActions &a = MainRequestActions();
  if (Command == MsgCtlId(u"ActionGlobalPreferences")) return a.ShowPreferences(0, ActiveOwner());
  if (Command == MsgCtlId(u"ActionEditSMIME")) return a.ShowSMIMEPrefs(ActiveOwner());
  if (Command == MsgCtlId(u"AccountViewLog")) {
    if (TUser *U = PaneAccount(P)) a.ShowAccountLog(U, ActiveOwner());
    return;
  }
  if (Command == MsgCtlId(u"MessageSecurityFileDecryptOrVerify")) {
    if (TUser *U = PaneAccount(P)) a.DecryptOrVerifyFile(U, ActiveOwner());
    return;
  }
  if (Command == MsgCtlId(u"MessageSecurityFileEncryptOrSign")) {
    if (TUser *U = PaneAccount(P)) a.ShowFileSigner(U, ActiveOwner());
    return;
  }
  if (Command == MsgCtlId(u"AddrBook")) return ShowAddressBookWindow();
  if (Command == MsgCtlId(u"MsgSearch")) return a.ShowMessageFinder(nullptr);
  if (Command == MsgCtlId(u"SmartPad")) return ModelOrganizerServices().ShowSmartPad();
  if (Command == MsgCtlId(u"Scheduler")) return ModelOrganizerServices().ShowScheduler();
  // The OpenPGP dialogs, the viewer's security commands and the favourites have no window here yet.
  static const char16_t *const kMissing[] = {
      u"OpenPGPPrefs", u"OpenPGPKeyManager", u"OpenPGPChooseVersion", u"MessageSecurityVerify",
      u"MessageSecurityDecrypt", u"MessageSecurityImport", u"MessageSecurityDecryptToMsgBase",
      u"GetFavourite"};
  for (const char16_t *Name : kMissing)
    if (Command == MsgCtlId(Name)) {
      // The user reads the command's caption; a command without one by its name.
      TPropertyManager *M = PropertyManager();
      TPropertyCollection *C = M ? M->FindPropertyCollection(CommandId(u"MsgCtl")) : nullptr;
      TProperty *Prop = C ? C->FindProperty(Command) : nullptr;
      const std::u16string caption = Prop ? CommandDisplayName(Prop->SafeGuiTag()->GetMenuCaption()) : u"";
      return a.NotAvailable(caption.empty() ? Name : caption);
    }
}

std::u16string CommandDisplayName(const std::u16string &MenuCaption) {
  std::u16string name;
  for (std::size_t i = 0; i < MenuCaption.size(); ++i) {
    // "&&" is a written '&'; a single one marks the accelerator.
    if (MenuCaption[i] == u'&' && i + 1 < MenuCaption.size() && MenuCaption[i + 1] == u'&') ++i;
    else if (MenuCaption[i] == u'&') continue;
    name += MenuCaption[i];
  }
  while (!name.empty() && (name.back() == u'.' || name.back() == u' ' || name.back() == u'\u2026')) name.pop_back();
  return name;
}

namespace {

TStartupRegistration gInstallMainRequests(InstallMainRequestHooks, slmAppCreated, 432, u"InstallMainRequestHooks");

}  // namespace

namespace {

// A new finder window over every open account (Folder nullptr) or over a
// folder and its subfolders; a found message shows in the main window.
TMessageFinder *OpenMessageFinder(TMailFolder *Folder) {
  // A found message opened from the finder shows in the main window's list and view frame.
  auto *Main = dynamic_cast<TMailerForm *>(MailerForm());
  TMailFolder *Current = Main ? Main->ListFrame().Pane().CurFolder() : nullptr;
  TMessageFinder *W = ::ShowMessageFinder(
      Folder, ActiveOwner(),
      [](TMailMessage *M) {
        if (auto *F = dynamic_cast<TMailerForm *>(MailerForm())) FollowMessage(*F, M);
      },
      Current ? Current->User : nullptr);
  // "Virtual Folder": a filter folder under the main window's current
  // folder (its account's top level without one), shown in the tree.
  W->OnMakeVirtualFolder = [](const std::u16string &Filter, const std::vector<TMailFolder *> &Folders,
                              std::uint32_t PreSearchFlags) {
    auto *F = dynamic_cast<TMailerForm *>(MailerForm());
    if (!F) return;
    TMsgListPane &pane = F->ListFrame().Pane();
    TMailFolder *Parent = pane.CurFolder();
    TUser *U = Parent ? Parent->User : pane.CurUser();
    if (!U) return;
    // The account's own row is chosen: the folder goes to its top level.
    if (!Parent) Parent = U->Folders;
    TFilterMailFolder *V = CreateFilterFolder(U, Parent, Folders);
    if (!V) return;
    V->SetPreSearchFlags(PreSearchFlags);
    V->SetFilter(Filter, true);
    V->RequestSync();
    F->FillFolders(true, true, u"", V);
  };
  return W;
}

// The value of a filter folder made for an address history entry that holds its address.
constexpr std::int32_t kAddressOfFolder = 310;

// The filter folder of the root account that gathers the messages exchanged
// with Address: the one made for the address before (value 310 holds it),
// else a new one at the account's top level named Name (the address without
// one), over the folders of the preference for address-history entries.
TMailFolder *AddressVirtualFolder(const std::u16string &Address, const std::u16string &Name) {
  TUser *U = RootUser();
  if (!U || !U->Folders || TrimW(Address).empty()) return nullptr;
  TFilterMailFolder *found = nullptr;
  std::function<void(TMailFolder *)> walk = [&](TMailFolder *F) {
    for (int i = 0; i < F->Count() && !found; ++i) {
      TMailFolder *S = F->GetSubfolder(i);
      if (auto *V = dynamic_cast<TFilterMailFolder *>(S); V && CompareTextW(V->GetWStr(kAddressOfFolder), Address) == 0)
        found = V;
      else
        walk(S);
    }
  };
  walk(U->Folders);
  if (found) return found;
  const TWorkplaceSettings &W = WorkplaceSettings();
  std::vector<TMailFolder *> handled;
  FolderListFromText(W.AddressScanFolders, W.AddressScanSubFolders, handled);
  if (handled.empty()) handled = DefaultHandledFolders(U, U->Folders);
  TFilterMailFolder *V = CreateFilterFolder(U, U->Folders, handled, Name.empty() ? Address : Name);
  if (!V) return nullptr;
  V->SetWStr(kAddressOfFolder, Address);
  V->SetFilter(AddressVFolderSearchText(Address), true);
  U->StoreFolders();
  V->RequestSync();
  return V;
}

}  // namespace

TMainRequestActions &MainRequestActions() {
  static TMainRequestActions a = hook_tables::RegisteredTableOver<TMainRequestActions>(
      "MainRequestActions", &MainRequestActions, [] {
    TMainRequestActions d;
    d.ShowPreferences = [](int Page, QWidget *Owner) { ShowGlobalPreferences(Page, Owner); };
    d.OpenPopLink = [](TUser *U, const std::u16string &Url) { U->OpenURL(Url); };
    d.OpenLink = [](TMailerForm &F, const std::u16string &Url) {
      try {
        DoOpenLinkW(F.ListFrame().Pane(), Url);
      } catch (const EAbort &) {
      } catch (const Exception &e) {
        ErrorBox(e.Message(), F.Handle());
      }
    };
    d.ShowSMIMEPrefs = [](QWidget *Owner) { ::ShowSMIMEPrefs(Owner); };
    d.ShowAccountLog = [](TUser *U, QWidget *Owner) { ::ShowAccountLog(U, Owner); };
    d.DecryptOrVerifyFile = [](TUser *U, QWidget *Owner) { OpenSignedOrEncryptedFile(U, Owner, std::u16string()); };
    d.ShowFileSigner = [](TUser *U, QWidget *Owner) { ::ShowFileSigner(U, Owner); };
    d.ShowMessageFinder = [](TMailFolder *Folder) { OpenMessageFinder(Folder); };
    // The messages from or to an address, searched at once.
    d.FindAddressMessages = [](const std::u16string &Address) {
      TMessageFinder *W = OpenMessageFinder(nullptr);
      TFinderSearch S;
      S.AllMatch = false;
      S.Rows = {{kFinderFieldSender, 0, Address}, {kFinderFieldRecipient, 0, Address}};
      W->SetConditions(S);
      W->StartSearch();
    };
    d.NotAvailable = [](const std::u16string &What) {
      WriteExLog(u"MainForm", What + u": not available");
      InfoBox(FormatW(GetLngString(5737), {What}), MainWindowHandle());
    };
    return d;
  }());
  return a;
}
PL_REGISTER_HOOK_TABLE(MainRequestActions)

TUser *AccountOfPopLink(const std::u16string &Url) {
  std::unique_ptr<TURLContainer> C = CreateURLContainer(TrimW(Url));
  if (!C || (C->Protocol != upPop && C->Protocol != upPops)) return nullptr;
  const std::u16string host = UpperCaseW(TrimW(C->GetWStr(urlv::Host)));
  const std::u16string user = TrimW(C->GetWStr(urlv::User));
  if (host.empty()) return nullptr;
  std::lock_guard<TPellamCriticalSection> g(UsersListLock());
  for (TUser *U : UsersList()) {
    if (!U || U->IsLocked()) continue;
    TAccountSettings s(*U);
    if (UpperCaseW(TrimW(s.GetReceiveHost())) == host && TrimW(s.GetReceiveUser()) == user) return U;
  }
  return nullptr;
}

bool HandleMainRequest(TMailerForm &F, TWindowMessage &M) {
  // A Simple MAPI request: the service waits on its event for the answer.
  if (M.Msg == WM_MAPI_REQUEST) {
    MAPICmdHandler(M.WParam, reinterpret_cast<TMapiAutoMsg *>(M.LParam));
    return true;
  }
  if (M.Msg != WM_MAIN_REQUEST) return false;
  TMainRequestActions &a = MainRequestActions();
  switch (M.WParam) {
    // A program a scheduled event started without waiting: its exit is
    // collected when it ends, so that it leaves no zombie.
    case kRequestReapChild: ReapChildProcess(static_cast<long>(M.LParam)); return true;
    // A damaged index: the folder is checked and repaired in the maintenance window.
    case kRequestIndexErrors:
      if (auto *Folder = reinterpret_cast<TMailFolder *>(M.LParam)) ExecFolderMaintenancer(&F, {Folder}, true);
      return true;
    // A viewer names its own page, as the other windows do.
    case mainreq::Preferences:
    case mainreq::ViewerPreferences: a.ShowPreferences(static_cast<int>(M.LParam), &F); return true;
    case mainreq::OpenLink:
      if (const std::u16string *Url = CarriedText(M); Url && !Url->empty()) OpenLinkRequest(F, *Url);
      return true;
    case kRequestOpenLink:
      if (const std::u16string *Text = CarriedText(M); Text && !TrimW(*Text).empty()) OpenCommandLineLink(F, *Text);
      return true;
    // The command line's "/REFRESHAB": the address book window reads its books again.
    case kRequestRefreshAddrBook:
      if (TAddrWindow *W = AddrBookWindow()) W->ReloadBooks();
      return true;
    case kRequestOpenStoredMessage:
      if (auto *R = dynamic_cast<TOpenStoredMessage *>(M.Object.get())) OpenStoredMessage(*R);
      return true;
    // The finder over every open account, or over the folder the request carries.
    case mainreq::MessageFinder: a.ShowMessageFinder(nullptr); return true;
    case mainreq::MessageFinderFor: a.ShowMessageFinder(reinterpret_cast<TMailFolder *>(M.LParam)); return true;
    // The addresses of a message or typed ones go into the address history.
    case mainreq::AddToHistory:
    case mainreq::AddToHistoryShow:
    case mainreq::AddToHistoryUtf8:
    case mainreq::AddToHistoryUtf8Show:
      if (const std::u16string *Text = CarriedText(M); Text && !Text->empty())
        AddAddressTextToMailHistory(*Text);
      return true;
    case mainreq::AddrHistorySetup: ShowAddrHistoryScanner(&F, true, false, false); return true;
    case mainreq::FollowMessage: FollowMessage(F, reinterpret_cast<TMailMessage *>(M.LParam)); return true;
    // The stored header definitions changed (an imported configuration):
    // the viewers bind their header menus and the editors their fields anew.
    case kRequestHeadersChanged:
      TMsgViewFrame::BuildHeaderMenusAll();
      for (TMsgEditor *E : TMsgEditor::OpenEditorList()) E->BuildHeaders();
      return true;
    case mainreq::UpdateListTabs: UpdateAllMessageListFrames(TMsgListFrameUpdateItems{fuiTabs}); return true;
    // The tag menus take their entries from the tag manager as they open;
    // the commands that act on tags are brought up to date.
    case mainreq::UpdateTagMenus: PostMessage(MainWindowHandle(), WM_MAIN_INVALIDATE_COMMANDS, 0, 0); return true;
    case mainreq::CreateFeed: RssCreateFeed(); return true;
    case kRequestOpenEditor:
      if (auto *R = dynamic_cast<TMsgOpenEditor *>(M.Object.get())) OpenEditorWithForm(*R);
      return true;
    default: return false;
  }
}

void InstallMainRequestHooks() {
  // "Search Messages" of the Addresses tab: the correspondent's messages in the finder.
  AddrHistoryRowHooks().SearchMessages = [](const std::u16string &Address) {
    MainRequestActions().FindAddressMessages(Address);
  };
  AddrHistoryRowHooks().AddressVirtualFolder = AddressVirtualFolder;
  // The forms released while a modal dialog ran are freed at the main
  // window's next message.
  AppHookerServices().ReleaseDeferredObjects = [] { FreeReleasedForms(); };
  // An attachment's icon is its file type's in the desktop's icon theme.
  AttachServices().AddShellIcons = [](const std::u16string &Ext) { return AddFileTypeIcon(Ext); };
  TMsgListWindowHooks &H = MsgListWindowHooks();
  H.PostMainWindowRequest = PostMainRequest;
  H.OpenToolWindow = OpenPaneToolWindow;
  // An account's new colour group shows in its rows of every folder tree.
  H.AccountColorChanged = [](TUser *U) { InvalidateAccountInAllFrames(U); };
  // A sort of the accounts reorders the menus that list their names.
  FolderSorterServices().RebuildAccountMenus = [] {
    if (TPropertyManager *M = PropertyManager()) {
      M->UpdateDynamicItemProvider(CommandId(u"UserAccountNames"));
      M->UpdateDynamicItemProvider(CommandId(u"UserAccountNamesNoRSS"));
    }
  };
  // Closing the main window asks the finders with a running search first.
  MainCloseHooks().FindersMayClose = MessageFindersMayClose;
  // The list's mail links come back as the window's new-message request.
  MsgListLinkHooks().MailtoToMainWindow = [](const std::u16string &Url) {
    PostMessageEx(MainWindowHandle(), WM_MAIN_NEW_MESSAGE, nmMailtoURL, 0, std::make_unique<TSentStringW>(Url));
  };
  InstallOpenRequestActions();
  InstallRefilterTaskRunner();
  InstallKeyTokenWindows();
  // The main window's ParamTimer closes the splash about two seconds after it came up.
  SplashHooks().ShownFor = [] { return SplashShownForMs(); };
  SplashHooks().Close = [] { CloseSplashScreen(); };
}

void InstallKeyTokenWindows() {
  // The windows shown when the token went missing, shown again when it is
  // back; the tray icon goes with them and comes back when it was there.
  static std::vector<QPointer<QWidget>> hidden;
  static bool trayWasVisible = false;
  KeyTokenWindowHooks().HideWindows = [] {
    hidden.clear();
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->isWindow() && w->isVisible()) {
        hidden.emplace_back(w);
        w->hide();
      }
    auto *F = dynamic_cast<TMailerForm *>(MailerForm());
    trayWasVisible = F && F->TrayIcon().Visible();
    if (trayWasVisible) F->TrayIcon().SetVisible(false);
  };
  KeyTokenWindowHooks().ShowWindows = [] {
    for (const QPointer<QWidget> &w : hidden)
      if (w) w->show();
    hidden.clear();
    if (!trayWasVisible) return;
    trayWasVisible = false;
    try {
      if (auto *F = dynamic_cast<TMailerForm *>(MailerForm())) F->TrayIcon().SetVisible(true);
    } catch (const std::exception &e) {
      WriteExLog(u"MainForm", u"iKeyPollTimer ShowTrayIcon", &e);
    }
  };
}

namespace {

TMailerForm *Form() { return dynamic_cast<TMailerForm *>(MailerForm()); }

// The longest the window waits for a print job to read a file it is to delete.
constexpr std::uint32_t kPrintReadWaitMs = 60000;

// The cards of a vCard file in the modal contact editor over the active
// window, with ImportVCardFile's flags; true when the editor was confirmed.
bool OpenVCardFile(const std::u16string &File, int Flags) {
  CreateAddressBookWindow();
  TAddrWindowData *data = AddrWindow();
  return data && ImportVCardFile(*data, File, Flags, QApplication::activeWindow());
}

}  // namespace

void InstallOpenRequestActions() {
  TOpenRequestActions &a = OpenRequestActions();
  a.NewMessage = [](WPARAM Mode, const std::u16string &Text) {
    TMailerForm *F = Form();
    if (!F) return;
    // Modes 3, 5 and 6 are the list's own; any other parses file names and mail links.
    const TNewMessageMode mode = Mode == nmMailtoURL || Mode == nmExternalURL || Mode == nmMailListCmd
                                     ? static_cast<TNewMessageMode>(Mode)
                                     : nmParseFileURL;
    CreateNewMessageW(F->ListFrame().Pane(), mode, u"", u"", Text);
  };
  a.ShellOpen = [](const std::u16string &Target) { ShellOpenW(MainWindowHandle(), Target); };
  a.ConfirmOpen = [](const std::u16string &Target) {
    const std::size_t colon = Target.find(u':');
    const std::u16string scheme = colon == std::u16string::npos ? Target : Target.substr(0, colon);
    return AskOkCancel(FormatW(GetLngStringDef(5480, u"This link is opened by the program registered for \"%s\" "
                                                     u"links:\r\n%s\r\nDo you wish to open it?"),
                               {scheme, Target}),
                       MainWindowHandle());
  };
  a.OpenDiskFolder = [](const std::u16string &Path, TUser *U) {
    // The viewer names a disk folder by a path ending in "/".
    std::u16string p = Path;
    if (!p.empty() && p.back() == u'\\') p.back() = u'/';
    OpenMsgListViewerForFile(p, u"", U);
  };
  a.OpenFile = [](const std::u16string &Path, TUser *U) { OpenMsgListViewerForFile(Path, u"", U); };
  a.OpenMessage = [](TMailFolder *Folder, std::int32_t Index) { OpenMsgListViewerForMessage(Folder, Index); };
  a.ImportVCard = [](const std::u16string &Path) {
    AttachOpenerHooks().ImportVCardFile(Path, vcfAddMode, MainWindowHandle());
  };
  // A vCard attachment or file opens in the contact editor over the active
  // window, its cards offered for adding through "Add to address book".
  AttachOpenerHooks().ImportVCardFile = [](const std::u16string &File, int Option, HWND) {
    OpenVCardFile(File, Option);
  };
  // An event's person without a contact: the card of the link in its
  // temporary file (enciphered as the store is), offered for adding, with
  // OK to confirm the card.
  EventLinkServices().EditVCardFile = [](const std::u16string &File) {
    return OpenVCardFile(File, vcfAddMode | vcfKeepOK | (IsStoreEncrypted() ? vcfInStore : 0));
  };
  // The event editor's persons: the address picker's contacts and groups
  // as address-book links, over the active window (the event editor).
  EventLinkServices().PickPersons = [] {
    CreateAddressBookWindow();
    std::u16string links;
    return PickAddressURLs(QApplication::activeWindow(), links) ? links : std::u16string();
  };
  // A received fill-in form (card file) in "New Submission Form", modal over
  // the active window: the user names it and may add it to the stored forms.
  AttachOpenerHooks().OpenCardFileForm = [](TAttach &A, HWND) {
    TMemoryStream data;
    if (!A.WriteToStream(data)) throw Exception(u"The attachment could not be read.");
    data.SetPosition(0);
    Tfm_OpenAttachCardfile form(QApplication::activeWindow());
    form.LoadStream(data);
    form.exec();
  };
  a.ErrorBox = [](const std::u16string &Text) { ErrorBox(Text, MainWindowHandle()); };
  a.PrintFile = [](const std::u16string &Path) {
    viewer::PrintMessageFile(Path, {}, false, nullptr);
    // The job reads the file on the printer's thread; it has when the printer
    // has nothing left to read or print.
    return DispatchingWait([] { return viewer::GetMsgPrinter().CanClose(); }, kPrintReadWaitMs);
  };
  a.StoreAccountList = [] { AccountsListServices().StoreAccountList(); };
  FolderRequestActions().Warning = [](const std::u16string &Text) { WarningBox(Text, MainWindowHandle()); };
  // A Simple MAPI client that asks for the main window gets it back from
  // the tray or the task bar, in front.
  WindowRequestActions().ActivateMain = [] {
    if (TMailerForm *F = Form()) F->DoActivateMain(true);
  };
  a.WindowAccount = []() -> TUser * {
    TMailerForm *F = Form();
    return F ? F->ListFrame().Pane().CurUser() : nullptr;
  };
}

void EditAccountProperties(TUser *U, const std::u16string &What) {
  if (!AppHookerServices().EditAccount) {
    MainRequestActions().NotAvailable(What);
    return;
  }
  TApplicationHooker *h = GetAppHooker();
  if (!U || !h || !h->EditUser(U, nullptr, u"")) return;
  if (TPropertyManager *M = PropertyManager()) M->UpdateDynamicItemProvider(CommandId(u"UserAccountNames"));
}

void PostMainRequest(std::uint32_t Code, std::intptr_t Param, const std::u16string &Text) {
  std::unique_ptr<TObject> carried;
  if (!Text.empty()) carried = std::make_unique<TSentStringW>(Text);
  // Without a window (before it is made, after it is gone) the text is freed.
  PostMessageEx(MainWindowHandle(), WM_MAIN_REQUEST, Code, static_cast<LPARAM>(Param), std::move(carried));
}
