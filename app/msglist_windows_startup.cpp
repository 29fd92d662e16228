// Start-up wiring of the message list's windows that live above the list
// (app/msglist_windows_startup.h): the list's window hooks for new messages,
// quick templates, printing, the account choice, the question how several
// messages are forwarded, the redirect window, the viewer's attachment
// saving and the extraction of many messages' attachments, and the viewer's
// "Save Message As" dialog that saving messages from the list asks.

#include "app/msglist_windows_startup.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdlib>

#include "app/editor_print_setup.h"
#include "backup/ui/attachment_extractor.h"
#include "backup/ui/mailbox_importer.h"
#include "composer/header_fields.h"
#include "composer/ui/msg_editor.h"
#include "dialogs/ui/msg_redirector.h"
#include "dialogs/ui/multi_forwarder.h"
#include "filters/msgactions/msg_window_hooks.h"
#include "foundation/container_ops.h"
#include "foundation/text_utils.h"
#include "foundation/watchers.h"
#include "mainwindow/main_form.h"
#include "mainwindow/ui/main_panes.h"
#include "mainwindow/window_requests.h"
#include "model/account.h"
#include "model/account_dialogs.h"
#include "model/account_files.h"
#include "model/account_lookups.h"
#include "model/account_settings.h"
#include "model/model_startup.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "model/content_loader.h"
#include "model/message_record.h"
#include "model/template_stores.h"
#include "msglist/pane/msglist_compose.h"
#include "msglist/pane/msglist_pane.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "msglist/ui/folder_selector.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "templates/ui/qt_templates_editor.h"
#include "viewer/frame/msg_view_frame.h"
#include "viewer/frame/ui/msg_view_frame_widget.h"
#include "viewer/print/msg_printer.h"
#include "viewer/print/print_settings.h"

namespace {

// The quick template at that address in an account's list, else nullptr: a
// menu entry carries its template's address, which is compared, never
// followed, until a list is found to hold it.
QPointer<TQTemplatesEditor> &QuickTemplatesWindow() {
  static QPointer<TQTemplatesEditor> W;
  return W;
}

// The widget of the pane's viewer: the main window's viewer behind its
// seam, the list viewer window's frame, or a view that is a widget itself.
QWidget *ViewerQWidget(TMsgListPane &P) {
  if (auto *Seam = dynamic_cast<IViewFrame *>(P.VFrame())) return Seam->Widget();
  return dynamic_cast<QWidget *>(P.VFrame());
}

TMsgViewFrameWidget *ViewerWidget(TMsgListPane &P) { return dynamic_cast<TMsgViewFrameWidget *>(ViewerQWidget(P)); }

TMsgViewFrame *ViewerFrame(TMsgListPane &P) {
  if (TMsgViewFrameWidget *W = ViewerWidget(P)) return &W->Frame();
  return dynamic_cast<TMsgViewFrame *>(P.VFrame());
}

}  // namespace

QStringList SaveDialogFilters(const std::u16string &Filter) {
  const QStringList Parts = QString::fromStdU16String(Filter).split(QLatin1Char('|'));
  QStringList Out;
  for (int i = 0; i + 1 < Parts.size(); i += 2) {
    // The description's own "(*.ext)" gives way to the patterns of the pair.
    QString Name = Parts[i].trimmed();
    if (Name.endsWith(QLatin1Char(')')))
      if (const qsizetype Open = Name.lastIndexOf(QLatin1Char('(')); Open > 0) Name = Name.left(Open).trimmed();
    QString Patterns = Parts[i + 1];
    Patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    Out << Name + QStringLiteral(" (") + Patterns.trimmed() + QStringLiteral(")");
  }
  return Out;
}

namespace {

bool AskSaveMessageFile(HWND, const std::u16string &Title, const std::u16string &InitialDir, std::u16string &FileName,
                        const std::u16string &Filter, int &FilterIndex) {
  QFileDialog D(QApplication::activeWindow(), QString::fromStdU16String(Title));
  D.setAcceptMode(QFileDialog::AcceptSave);
  D.setFileMode(QFileDialog::AnyFile);
  if (!InitialDir.empty()) D.setDirectory(QString::fromStdU16String(InitialDir));
  const QStringList Filters = SaveDialogFilters(Filter);
  if (!Filters.isEmpty()) {
    D.setNameFilters(Filters);
    if (FilterIndex >= 1 && FilterIndex <= Filters.size()) D.selectNameFilter(Filters[FilterIndex - 1]);
  }
  if (!FileName.empty()) D.selectFile(QString::fromStdU16String(FileName));
  if (D.exec() != QDialog::Accepted || D.selectedFiles().isEmpty()) return false;
  FileName = D.selectedFiles().front().toStdU16String();
  const int Chosen = static_cast<int>(Filters.indexOf(D.selectedNameFilter()));
  if (Chosen >= 0) FilterIndex = Chosen + 1;
  return true;
}

}  // namespace

void FillNewMessageEditor(IMsgEditor *E, const TNewMessageData &D) {
  auto *Editor = dynamic_cast<TMsgEditor *>(E);
  if (!Editor) return;
  TUser *U = D.User;
  TMailFolder *F = D.Folder;
  const bool Feedback = D.Mode == nmFeedbackBug || D.Mode == nmFeedbackInfo;
  std::u16string From, ReplyTo;
  if (F && !Feedback) GetForceAddrs(F, From, ReplyTo);
  // A body from a mail link stands instead of any template.
  std::u16string Template = D.Template;
  if (D.Body.empty() && TrimW(Template).empty() && !D.KeepTemplate) {
    if (F) Template = GetNewTemplateW(F);
    if (TrimW(Template).empty() && U) Template = TAccountSettings(*U).GetTemplateW();
  }
  Editor->SetDataW(nullptr, U, true, 0, ReplyTo, From, D.Address, D.Body, Template, F);
  if (!D.Files.empty()) {
    Editor->DoAttachFiles(D.Files, etBase64, true, D.Files.size() > 1);
    Editor->FillFiles();
  }
  const std::pair<const char16_t *, const std::u16string *> Fields[] = {
      {u"Subject", &D.Subject}, {u"CC", &D.CC}, {u"BCC", &D.BCC}, {u"References", &D.References}};
  for (const auto &[Name, Value] : Fields)
    if (!Value->empty()) Editor->Header().SetField(Name, *Value);
  Editor->UpdateSBar();
}

bool FindAccountQuickTemplate(TUser *U, const std::u16string &Name, std::u16string &Template) {
  TQTemplate *T = U ? FindTemplateByHandle(*U, Name) : nullptr;
  // The list's "Reply with" entries carry their template's address as a number.
  if (!T) {
    std::int64_t Address = 0;
    if (ValInt64(TrimW(Name), Address)) T = FindListedQuickTemplate(static_cast<std::intptr_t>(Address));
  }
  if (!T) return false;
  Template = T->Template();
  return true;
}

std::u16string QuickTemplateTextOf(std::intptr_t Handle) {
  TQTemplate *T = FindListedQuickTemplate(Handle);
  return T ? T->Template() : std::u16string();
}

TQTemplatesEditor *ShowQuickTemplatesEditor(TUser *U) {
  QPointer<TQTemplatesEditor> &W = QuickTemplatesWindow();
  if (!W) {
    // One window for the program, without an owner window.
    W = new TQTemplatesEditor(nullptr);
    W->setAttribute(Qt::WA_DeleteOnClose);
    W->FillTree();
  }
  if (U) W->SetUser(U);
  W->show();
  W->raise();
  W->activateWindow();
  return W;
}

TQTemplatesEditor *OpenQuickTemplatesEditor() { return QuickTemplatesWindow(); }

void PrintPaneMessages(TMsgListPane &P, const std::vector<TMailMessage *> &Messages, bool Preview) {
  using namespace viewer;
  if (Messages.empty()) return;
  const std::int32_t Group = Messages.size() >= 2 ? static_cast<std::int32_t>(GetTickCount64() & 0x7FFFFFFF) : 0;
  const TPrintMsgOptions Manual = PrintOption(pimManual);
  const TPrintMsgOptions Mode = Preview ? static_cast<TPrintMsgOptions>(Manual | PrintOption(pimPreview)) : Manual;
  IMsgViewFrame *V = P.VFrame();
  TMsgContent *Shown = V && V->Visible() ? V->Content() : nullptr;
  TMsgViewFrame *Frame = ViewerFrame(P);
  const bool Kludges = Frame && Frame->ShowKludges();
  auto Positions = [](const std::vector<TMailMessage *> &L) {
    std::vector<std::pair<TMailFolder *, std::int32_t>> Out;
    for (TMailMessage *M : L)
      if (M && M->Folder) Out.emplace_back(M->Folder, M->BaseIdx);
    return Out;
  };
  if (!Shown) {
    PrintMailMessages(Positions(Messages), Manual, Kludges, Group);
    return;
  }
  std::u16string Selected;
  if (TMsgTextSelection *S = V->Selection()) {
    Selected = S->GetTextW();
    S->DecUse();
  }
  TMsgViewFrameWidget *W = ViewerWidget(P);
  const std::int32_t Tab = W ? W->TabStrip().Core().TabIndex() : 0;
  // The preview's "Print Setup" edits the settings of the pane's folder; a
  // shown message is ready, so its preview runs before this call returns.
  TNotifyEvent Setup;
  if (Preview)
    Setup = [F = P.CurFolder()](TObject *) {
      EditorPrintSetup(QApplication::activeWindow(), F, PrintSettingsFileName());
    };
  PrintMsgContent(Shown, Mode, Tab, Kludges, Selected, kGenericViewerProfile, std::move(Setup), {}, Group);
  if (Preview) return;
  std::vector<TMailMessage *> Others;
  for (TMailMessage *M : Messages)
    if (M != P.LastMessage()) Others.push_back(M);
  if (!Others.empty())
    PrintMailMessages(Positions(Others), static_cast<TPrintMsgOptions>(Mode | PrintOption(pimNoPrintDlg)), Kludges,
                      Group);
}

void PaneFolderPrintSetup(TMsgListPane &P) {
  QWidget *Owner = QApplication::activeWindow();
  EditorPrintSetup(Owner, P.CurFolder(), PrintSettingsFileName());
}

bool ViewerSavesAttachments(TMsgListPane &P, int Mode) {
  TMsgViewFrame *F = ViewerFrame(P);
  if (!F || F->Attachments().empty() || !F->AttachPane().MenuVisible(u"SaveAllAttachments")) return false;
  return F->AttachPane().HandleCommand(Mode == 4 ? u"SaveAllAttachmentsTo" : u"SaveAllAttachments", u"");
}

bool FocusInPaneViewer(TMsgListPane &P) {
  QWidget *W = ViewerQWidget(P);
  QWidget *Focus = QApplication::focusWidget();
  return W && Focus && (Focus == W || W->isAncestorOf(Focus));
}

namespace {

struct TMsgListWindowsWiring {
  TMsgListWindowsWiring() {
    TMsgListWindowHooks &H = MsgListWindowHooks();
    H.FillNewEditor = FillNewMessageEditor;
    H.QuickTemplateText = QuickTemplateTextOf;
    H.EditQuickTemplates = [](TUser *U) { ShowQuickTemplatesEditor(U); };
    // The import wizard (the main menu's command opens it through this slot too).
    H.ImportMailboxes = [](TUser *U) { ShowMailboxImporter(U, QApplication::activeWindow()); };
    TMailboxImporterServices &I = MailboxImporterServices();
    I.SelectFolder = [](TUser *U, QWidget *Owner, TMailFolder *Preselected) {
      return SelectFolderEx(U, Owner, Preselected, 0x100021, nullptr, u"");
    };
    I.GetDir = [](const std::u16string &Caption, const std::u16string &Prompt, QWidget *) {
      return BrowseForFolder(Prompt.empty() ? Caption : Prompt, u"", 0);
    };
    I.HomeDir = [] {
      const char *home = std::getenv("HOME");
      return Utf8ToUtf16(home ? home : "");
    };
    I.Destination = [](TMailFolder *F) { return ImportFolderDestination(F); };
    // The main window asks and passes the import on to the address book window.
    I.OfferContacts = [](TContactsOffer O) {
      PostMessage(MainWindowHandle(),
                  O == TContactsOffer::Outlook ? WM_MAIN_OFFER_OUTLOOK_CONTACTS : WM_MAIN_OFFER_OUTLOOK_EXPRESS_CONTACTS, 0,
                  0);
    };
    H.PrintMessages = PrintPaneMessages;
    H.PrintSetup = PaneFolderPrintSetup;
    // The account for a new message when the list has none that is open.
    H.SelectAccount = [](bool OfferMailto) {
      TUser *U = nullptr;
      return ShowUserSelectDlg(U, OfferMailto) ? U : nullptr;
    };
    H.ViewerSaveAttachments = ViewerSavesAttachments;
    // "Forward" of several messages asks how.
    H.AskMultiForward = [](TUser *U, std::u16string &Address) {
      return AskMultiForward(U, Address, U ? U->History() : nullptr, QApplication::activeWindow());
    };
    // "Redirect" of the chosen messages.
    H.ShowRedirector = [](const std::vector<TMailMessage *> &Messages) { ShowMsgRedirector(Messages); };
    // "Extract Attachments" of several messages.
    H.ExtractAttachments = [](const std::vector<TMailMessage *> &Messages, bool SingleDir) {
      ShowAttachmentExtractor(Messages, SingleDir, QApplication::activeWindow());
    };
    H.FocusInViewer = FocusInPaneViewer;
    MsgViewerHooks().SaveMessageFileDialog = AskSaveMessageFile;
    MsgEditorHooks().FindAccountTemplate = FindAccountQuickTemplate;
  }
};
TMsgListWindowsWiring gMsgListWindowsWiring;

}  // namespace
