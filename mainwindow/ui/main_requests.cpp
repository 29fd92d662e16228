#include "mainwindow/ui/main_requests.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <mutex>
#include <vector>

#include "composer/editor_calls.h"
#include "composer/ui/msg_editor.h"
#include "config/ui/pref_dialog.h"
#include "foundation/content_types.h"
#include "foundation/links.h"
#include "foundation/message_boxes.h"
#include "foundation/posted_objects.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "foundation/shell_exec.h"
#include "foundation/text_format.h"
#include "foundation/ui/log_window.h"
#include "foundation/ui/splash_form.h"
#include "mainwindow/feed_commands.h"
#include "mainwindow/folder_requests.h"
#include "mainwindow/main_timers.h"
#include "mainwindow/mapi_requests.h"
#include "mainwindow/open_requests.h"
#include "mainwindow/main_form.h"
#include "mainwindow/ui/mailer_form.h"
#include "mainwindow/ui/tray_icon.h"
#include "mainwindow/window_requests.h"
#include "security/ui/file_signer_form.h"
#include "security/ui/smime_prefs_form.h"
#include "templates/ui/card_file_editor.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/attachment_storage.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/url_containers.h"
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

namespace {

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
  // The OpenPGP dialogs, the viewer's security commands, the address book,
  // the favourites, the message finder, the scheduler and the notes have no
  // window here yet.
  static const char16_t *const kMissing[] = {
      u"OpenPGPPrefs", u"OpenPGPKeyManager", u"OpenPGPChooseVersion", u"MessageSecurityVerify",
      u"MessageSecurityDecrypt", u"MessageSecurityImport", u"MessageSecurityDecryptToMsgBase", u"AddrBook",
      u"GetFavourite", u"MsgSearch", u"Scheduler", u"SmartPad"};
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

TMainRequestActions &MainRequestActions() {
  static TMainRequestActions a = [] {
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
    d.NotAvailable = [](const std::u16string &What) {
      WriteExLog(u"MainForm", What + u": not available");
      InfoBox(FormatW(GetLngString(5737), {What}), MainWindowHandle());
    };
    return d;
  }();
  return a;
}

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
    // A viewer names its own page, as the other windows do.
    case mainreq::Preferences:
    case mainreq::ViewerPreferences: a.ShowPreferences(static_cast<int>(M.LParam), &F); return true;
    case mainreq::OpenLink:
      if (const std::u16string *Url = CarriedText(M); Url && !Url->empty()) OpenLinkRequest(F, *Url);
      return true;
    case mainreq::MessageFinder:
    case mainreq::MessageFinderFor: a.NotAvailable(u"Message Finder"); return true;
    case mainreq::AddToHistory:
    case mainreq::AddToHistoryShow: a.NotAvailable(u"Address History"); return true;
    case mainreq::FollowMessage: FollowMessage(F, reinterpret_cast<TMailMessage *>(M.LParam)); return true;
    // The stored header definitions changed (an imported configuration):
    // the viewers bind their header menus and the editors their fields anew.
    case kRequestHeadersChanged:
      TMsgViewFrame::BuildHeaderMenusAll();
      for (TMsgEditor *E : TMsgEditor::OpenEditorList()) E->BuildHeaders();
      return true;
    case mainreq::UpdateListTabs: UpdateAllMessageListFrames(TMsgListFrameUpdateItems{fuiTabs}); return true;
    case mainreq::CreateFeed: RssCreateFeed(); return true;
    case kRequestOpenEditor:
      if (auto *R = dynamic_cast<TMsgOpenEditor *>(M.Object.get())) OpenEditorWithForm(*R);
      return true;
    default: return false;
  }
}

void InstallMainRequestHooks() {
  TMsgListWindowHooks &H = MsgListWindowHooks();
  H.PostMainWindowRequest = PostMainRequest;
  H.OpenToolWindow = OpenPaneToolWindow;
  // The list's mail links come back as the window's new-message request.
  MsgListLinkHooks().MailtoToMainWindow = [](const std::u16string &Url) {
    PostMessageEx(MainWindowHandle(), WM_MAIN_NEW_MESSAGE, nmMailtoURL, 0, std::make_unique<TSentStringW>(Url));
  };
  InstallOpenRequestActions();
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
  a.ImportVCard = [](const std::u16string &Path) { AttachOpenerHooks().ImportVCardFile(Path, 1, MainWindowHandle()); };
  a.ErrorBox = [](const std::u16string &Text) { ErrorBox(Text, MainWindowHandle()); };
  a.PrintFile = [](const std::u16string &Path) {
    viewer::PrintMessageFile(Path, {}, false, nullptr);
    // The job reads the file on the printer's thread; it has when the printer
    // has nothing left to read or print.
    return DispatchingWait([] { return viewer::GetMsgPrinter().CanClose(); }, kPrintReadWaitMs);
  };
  a.AccountProperties = [](TUser *, const std::u16string &, const std::vector<TAccountVariable> &) {
    MainRequestActions().NotAvailable(u"Account Properties");
    return false;
  };
  a.StoreAccountList = [] { AccountsListServices().StoreAccountList(); };
  FolderRequestActions().Warning = [](const std::u16string &Text) { WarningBox(Text, MainWindowHandle()); };
  a.WindowAccount = []() -> TUser * {
    TMailerForm *F = Form();
    return F ? F->ListFrame().Pane().CurUser() : nullptr;
  };
}

void PostMainRequest(std::uint32_t Code, std::intptr_t Param, const std::u16string &Text) {
  std::unique_ptr<TObject> carried;
  if (!Text.empty()) carried = std::make_unique<TSentStringW>(Text);
  // Without a window (before it is made, after it is gone) the text is freed.
  PostMessageEx(MainWindowHandle(), WM_MAIN_REQUEST, Code, static_cast<LPARAM>(Param), std::move(carried));
}
