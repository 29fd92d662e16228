// The memo window.

#include "msglist/ui/memo_editor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDialog>
#include <QMainWindow>
#include <QPointer>
#include <QTextDocument>
#include <QVBoxLayout>

#include "config/ui/window_sizes_qt.h"
#include "config/window_layout.h"
#include "config/window_sizes.h"
#include "foundation/exceptions.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msglist/pane/msglist_commands.h"
#include "msglist/pane/msglist_pane.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "msglist/views/viewer_layout.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/property_manager.h"
#include "uidef/ui/gui_controller.h"

namespace {

// Window message 2925: the window becomes a stay-on-top window once shown.
constexpr int kStayOnTopEvent = QEvent::User + 2925;

std::uint32_t Id(std::u16string_view Name) { return UIIdentOf(Name); }

TMemoViewerSettings &Settings() { return ViewSections().MemoViewer; }

// A QPointer, because the window deletes itself on close: the entry then reads as null instead of
// dangling.
QPointer<TMsgMemoEditor> &TheEditor() {
  static QPointer<TMsgMemoEditor> E;
  return E;
}

// The memo as the edit shows it: one line break for each CR LF.
QString ShownText(const std::u16string &Stored) {
  QString T = QString::fromStdU16String(Stored);
  T.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return T;
}

}  // namespace

TGuiController *TMsgMemoEditor::MenuController = nullptr;

// Passes the collection's change notices on to the window. After Detach a late notice does
// nothing, so the client object may outlive the window.
class TMsgMemoEditor::TClient : public IPropertyClient {
public:
  explicit TClient(TMsgMemoEditor &W) : fW(&W) {}
  void PropertyValueChanged(TProperty &P, std::uint32_t) override {
    if (fW) fW->PropertyValueChanged(P);
  }
  void Detach() { fW = nullptr; }

private:
  TMsgMemoEditor *fW;
};

TMsgMemoEditor::TMsgMemoEditor(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("MsgMemoEditor"));
  setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
  // Closing destroys the window, so the next opening builds a new one and reads the settings
  // again.
  setAttribute(Qt::WA_DeleteOnClose);
  auto *Outer = new QVBoxLayout(this);
  Outer->setContentsMargins(0, 0, 0, 0);
  fDocks = new QMainWindow(this);
  // QMainWindow makes itself a top-level window by default; the plain widget flag embeds it in the
  // layout.
  fDocks->setWindowFlags(Qt::Widget);
  fDocks->setObjectName(QStringLiteral("Docks"));
  Outer->addWidget(fDocks);
  eMemo = new QPlainTextEdit(fDocks);
  eMemo->setObjectName(QStringLiteral("eMemo"));
  eMemo->setFrameShape(QFrame::NoFrame);
  fDocks->setCentralWidget(eMemo);
  connect(eMemo, &QPlainTextEdit::undoAvailable, this, [this](bool Can) {
    // "EditorEvent" also carries SelectAll, Clear and SetFont, so it stays enabled while a message
    // is shown even when there is nothing to undo.
    if (FPropCol) FPropCol->EnableProperty(Id(u"EditorEvent"), Can || fFolder);
  });
  // F goes in as the font to start from and is replaced only when the user confirms.
  ChooseFont = [this](QFont &F) {
    bool Ok = false;
    const QFont Chosen = QFontDialog::getFont(&Ok, F, this);
    if (Ok) F = Chosen;
    return Ok;
  };

  if (TPropertyManager *M = PropertyManager()) {
    FPropCol = M->DuplicatePropertyCollection(Id(u"MemoEditor"));
    if (FPropCol) {
      fClient = std::make_shared<TClient>(*this);
      FPropCol->RegisterPropertyClient(fClient);
    }
  }
  TGuiController *Gui = MenuController ? MenuController : GuiController();
  if (Gui && FPropCol) Gui->ApplyLayoutCollection(*fDocks, {FPropCol.get()}, Id(u"MemoEditor"), "Memo Editor");
  LoadRegistry();
  try {
    TQtSizedWindow W(this);
    TFormSizesSaver::LoadFromRegistry(W, u"\\Memo Viewer", false);
  } catch (const std::exception &E) {
    WriteExLog(u"MsgMemo", u"LoadSizes", &E);
  }
  EnableCommands();
  UpdateCaption(nullptr);
  TheEditor() = this;
}

TMsgMemoEditor::~TMsgMemoEditor() {
  // Cleared here because the QPointer would reset itself only later, in the base class
  // destructors. The test leaves the entry alone when a newer window has taken it.
  if (TheEditor() == this) TheEditor() = nullptr;
  // The order matters: first the toolbar built on the collection goes, then the client loses its
  // window, and only then is the collection released.
  if (TGuiController *Gui = MenuController ? MenuController : GuiController()) Gui->ReleaseInterface(*fDocks);
  if (fClient) fClient->Detach();
  if (FPropCol) {
    FPropCol->UnregisterPropertyClient(fClient);
    if (TPropertyManager *M = PropertyManager()) M->ReleasePropertyCollection(FPropCol);
  }
}

TMsgMemoEditor *MsgMemoEditor() { return TheEditor().data(); }

// ---- settings

void TMsgMemoEditor::LoadRegistry() {
  const TMemoViewerSettings &S = Settings();
  // Without a stored family and a positive size the edit keeps the font it has.
  if (!S.Font.Font.empty() && S.Font.Size > 0) {
    QFont F(QString::fromStdU16String(S.Font.Font), S.Font.Size);
    // Style is a bit set: 1 bold, 2 italic, 4 underline, 8 strike-out, so 5 means bold and
    // underlined. StoreRegistry packs the same bits.
    F.setBold(S.Font.Style & 1);
    F.setItalic(S.Font.Style & 2);
    F.setUnderline(S.Font.Style & 4);
    F.setStrikeOut(S.Font.Style & 8);
    eMemo->setFont(F);
  }
  // Only remembered here; showEvent starts the change of the window flag.
  fStayOnTop = S.StayOnTop;
  if (FPropCol)
    if (TProperty *P = FPropCol->FindProperty(Id(u"StayOnTop"))) {
      // While fSilent is not zero PropertyValueChanged returns at once, so loading the setting
      // neither touches the window flags nor writes the setting back.
      ++fSilent;
      P->SetAsBoolean(fStayOnTop);
      --fSilent;
    }
}

void TMsgMemoEditor::StoreRegistry() {
  TMemoViewerSettings &S = Settings();
  const QFont F = eMemo->font();
  S.Font.Font = F.family().toStdU16String();
  S.Font.Size = F.pointSize();
  S.Font.Style = (F.bold() ? 1 : 0) | (F.italic() ? 2 : 0) | (F.underline() ? 4 : 0) | (F.strikeOut() ? 8 : 0);
  S.StayOnTop = fStayOnTop;
}

// ---- the message shown

void TMsgMemoEditor::SetData(TMailMessage *M) {
  bool Saved = false;
  // The question comes first, while fFolder and the other identity fields still name the old
  // message, because Save writes to whatever they name.
  if (eMemo->document()->isModified() && fFolder) {
    if (MsgBox(GetLngStringDef(917, u"Memo text has been modified. Do you want to save changes?"),
               MB_YESNO | MB_ICONQUESTION, 0) == IDYES) {
      Save();
      Saved = true;
    }
  }
  // M may be a record of the very message just saved and still hold its old memo. It gets the new
  // text, otherwise the edit would be refilled with the old one below.
  if (Saved && M && M->Folder == fFolder && M->BaseIdx == fIdx)
    M->SetMemoW(MemoTextToStore(eMemo->toPlainText().toStdU16String()));
  // Only the message's identity is kept, not M itself, so the window does not depend on how long
  // the record lives.
  fFolder = M ? M->Folder : nullptr;
  fIdx = M ? M->BaseIdx : -1;
  fBaseUID = M ? M->BaseUID() : 0;
  fServerUID = M ? M->ServerDwordUID() : 0;
  eMemo->setPlainText(M ? ShownText(M->MemoW()) : QString());
  // The loaded text counts as unchanged, so the next call asks only about edits made from here on.
  eMemo->document()->setModified(false);
  EnableCommands();
  UpdateCaption(M);
}

void TMsgMemoEditor::UpdateCaption(TMailMessage *M) {
  std::u16string C = MemoDefaultCaption();
  if (M) {
    try {
      C = MemoCaption(M->FromName(), M->ToNameW());
    } catch (const std::exception &E) {
      WriteExLog(u"MsgMemo", u"1", &E);
      C = MemoDefaultCaption();
    }
  }
  setWindowTitle(QString::fromStdU16String(C));
}

void TMsgMemoEditor::EnableCommands() {
  if (!FPropCol) return;
  // "StayOnTop" and "Close" are not in the list below: they work without a message too.
  const bool On = fFolder != nullptr;
  for (const char16_t *N : {u"Save", u"Cancel", u"SelectedTextEvent", u"ClipboardTextEvent", u"EditorEvent"})
    FPropCol->EnableProperty(Id(N), On);
  eMemo->setReadOnly(!On);
}

void TMsgMemoEditor::Save() {
  if (!fFolder) return;
  SaveMessageMemo(fFolder, fIdx, fServerUID, fBaseUID, eMemo->toPlainText().toStdU16String());
  // Not reached when saving throws, so the text still counts as modified then.
  eMemo->document()->setModified(false);
}

// ---- commands

void TMsgMemoEditor::RunCommand(const std::u16string &Name, std::intptr_t Param) {
  // An unknown name does nothing. Param is read by the property's type: a trigger's argument, a
  // boolean (not zero is true) or an integer. RunCommand(u"StayOnTop", 1) sets the boolean, and
  // the change notice then leads to SetStayOnTop(true).
  if (!FPropCol) return;
  if (TProperty *P = FPropCol->FindProperty(Id(Name))) {
    if (P->PropertyType() == ptTrigger)
      P->Trigger(Param);
    else if (P->PropertyType() == ptBoolean)
      P->SetAsBoolean(Param != 0);
    else
      P->SetAsInteger(Param);
  }
}

void TMsgMemoEditor::SetStayOnTop(bool On) {
  fStayOnTop = On;
  // Read before the flags change, so that a window that was hidden stays hidden.
  const bool Shown = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, On);
  if (Shown) show();  // changing the flags hides the window
}

// Carries out the window's commands. The property's id picks the group and, for the three event
// properties, its value is the identifier of the action: "SelectedTextEvent" with the value
// Id(u"Cut") cuts the selection.
void TMsgMemoEditor::PropertyValueChanged(TProperty &P) {
  if (fSilent) return;
  const std::uint32_t I = P.Id();
  auto Is = [I](std::u16string_view N) { return I == Id(N); };
  const std::uint32_t V = static_cast<std::uint32_t>(P.GetAsInteger());
  try {
    if (Is(u"Save")) {
      Save();
    } else if (Is(u"SelectedTextEvent")) {
      if (V == Id(u"Copy"))
        eMemo->copy();
      else if (V == Id(u"Cut"))
        eMemo->cut();
      else if (V == Id(u"Delete"))
        eMemo->textCursor().removeSelectedText();
    } else if (Is(u"ClipboardTextEvent")) {
      if (V == Id(u"Paste")) eMemo->paste();
    } else if (Is(u"EditorEvent")) {
      if (V == Id(u"SelectAll")) {
        eMemo->selectAll();
      } else if (V == Id(u"Clear")) {
        // Removing a selection can be undone, whereas QPlainTextEdit::clear() would drop the undo
        // history as well.
        eMemo->selectAll();
        eMemo->textCursor().removeSelectedText();
      } else if (V == Id(u"Undo")) {
        eMemo->undo();
      } else if (V == Id(u"SetFont")) {
        QFont F = eMemo->font();
        if (ChooseFont && ChooseFont(F)) {
          eMemo->setFont(F);
          StoreRegistry();
        }
      }
    } else if (Is(u"StayOnTop")) {
      SetStayOnTop(P.GetAsBoolean());
      Settings().StayOnTop = fStayOnTop;
    } else if (Is(u"Close")) {
      // Queued, so the notice from the collection has returned before the window starts to close.
      QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    } else if (Is(u"Cancel")) {
      // Despite its name the command does not drop edits: after OK it empties the memo and saves
      // that at once.
      if (fFolder && MsgBox(GetLngStringDef(918, u"OK to clear memo?"), MB_OKCANCEL | MB_ICONQUESTION, 0) == IDOK) {
        eMemo->clear();
        Save();
      }
    }
  } catch (const Exception &E) {
    // Errors of the program's own class are shown to the user; other standard exceptions only go
    // to the log.
    MsgBox(E.Message(), MB_OK | MB_ICONERROR, 0);
  } catch (const std::exception &E) {
    WriteExLog(u"MsgMemo", u"Command", &E);
  }
}

// ---- showing and closing

void TMsgMemoEditor::showEvent(QShowEvent *E) {
  TBasicForm::showEvent(E);
  // Changing the flag hides the window and shows it again, so it is posted to run after this show
  // event. The second show finds the flag set and posts nothing, which ends the cycle.
  if (fStayOnTop && !(windowFlags() & Qt::WindowStaysOnTopHint))
    QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(kStayOnTopEvent)));
}

bool TMsgMemoEditor::event(QEvent *E) {
  if (E->type() == static_cast<QEvent::Type>(kStayOnTopEvent)) {
    SetStayOnTop(true);
    return true;
  }
  return TBasicForm::event(E);
}

void TMsgMemoEditor::closeEvent(QCloseEvent *E) {
  if (fClosing) {
    TBasicForm::closeEvent(E);
    return;
  }
  // Set before anything else: ShowMsgMemoEditor and MemoFollowsFocus test Closing(), so a request
  // to hide or refill the window that arrives during the steps below is ignored.
  fClosing = true;
  StoreRegistry();
  try {
    TQtSizedWindow W(this);
    TFormSizesSaver::SaveToRegistry(W, u"\\Memo Viewer");
  } catch (const std::exception &Ex) {
    WriteExLog(u"MsgMemo", u"SaveSizes", &Ex);
  }
  // Offers to save pending edits. The question has only Yes and No, so it cannot stop the closing.
  SetData(nullptr);
  // Every list pane's "ViewMemoAuto" goes off.
  if (!TMsgListPane::AllFrames().empty()) TMsgListPane::AllFrames().front()->Commands().ShowMemoView(0);
  TBasicForm::closeEvent(E);
}

void ShowMsgMemoEditor(bool Show, TMailMessage *M) {
  TMsgMemoEditor *E = MsgMemoEditor();
  if (!Show) {
    if (E && E->isVisible() && !E->Closing()) E->close();
    return;
  }
  // No owner is given; the window lives until it is closed. With M null it opens empty and
  // read-only.
  if (!E) E = new TMsgMemoEditor(nullptr);
  E->show();
  E->raise();
  E->SetData(M);
}

void MemoFollowsFocus(TMailMessage *M) {
  TMsgMemoEditor *E = MsgMemoEditor();
  if (!E || !E->isVisible() || E->Closing()) return;
  // Compared by folder and index, not by pointer, so a freshly read record of the same message
  // does not disturb the text being typed.
  if (M && M->Folder == E->Folder() && M->BaseIdx == E->Index()) return;
  // Nothing is focused and nothing is shown, so there is nothing to change.
  if (!M && !E->Folder()) return;
  E->SetData(M);
}

namespace {

void InstallMemoEditorHooks() { MsgListWindowHooks().ShowMemoWindow = ShowMsgMemoEditor; }

// Hands the function above to the startup manager, which puts ShowMsgMemoEditor into the hook that
// the list panes use to open the window.
TStartupRegistration gInstallMemoEditor(InstallMemoEditorHooks, slmAppCreated, 432, u"InstallMemoEditorHooks");

}  // namespace
