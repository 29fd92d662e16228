// The body editor of the message editor window by kind (0 plain text, 1
// plain text on the rich-text control, 2 HTML with a plain alternative, 3
// HTML only), switching between kinds with the text carried over or the
// template expanded again, and the focus cycle over the window's parts.

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPointer>

#include "composer/header_columns.h"
#include "composer/header_fields.h"
#include "composer/ui/html_editor.h"
#include "composer/ui/msg_editor.h"
#include "composer/ui/msg_fill.h"
#include "composer/ui/plain_text_edit_ctl.h"
#include "config/input_history.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "texteditor/editor_control.h"
#include "texteditor/editor_options.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/propcol_helpers.h"
#include "widgets/ui/vista_status_bar.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "platform/message_loop.h"
#include "texteditor/text_transfer.h"
#include "texteditor/ui/dizezad_widget.h"

namespace {

// Shift+Tab in the body moves the focus backward from the body; Tab is left
// to the editor.
class TBodyBacktab : public QObject {
public:
  TBodyBacktab(TMsgEditor *E, QObject *Parent) : QObject(Parent), fE(E) {}
  bool eventFilter(QObject *, QEvent *Ev) override {
    if (Ev->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(Ev)->key() == Qt::Key_Backtab) {
      fE->NextControl(2, true);
      return true;
    }
    return false;
  }

private:
  TMsgEditor *fE;
};

// Tab and Shift+Tab in a part other than the body move the focus from that part.
class TPartTab : public QObject {
public:
  TPartTab(TMsgEditor *E, int Part, QObject *Parent) : QObject(Parent), fE(E), fPart(Part) {}
  bool eventFilter(QObject *, QEvent *Ev) override {
    if (Ev->type() != QEvent::KeyPress) return false;
    const auto *k = static_cast<QKeyEvent *>(Ev);
    if (k->key() != Qt::Key_Tab && k->key() != Qt::Key_Backtab) return false;
    fE->NextControl(fPart, k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier));
    return true;
  }

private:
  TMsgEditor *fE;
  int fPart;
};

constexpr std::uint32_t kMsgRefocus = 3078;
constexpr std::uint32_t kMsgReloadEditDocument = 3144;

// The HTML editor fills the window's body-editor hook at start-up: kind 2
// with a plain-text alternative, kind 3 HTML only. Kind 1 has no editor yet.
struct THtmlEditorWiring {
  THtmlEditorWiring() { MsgEditorFillHooks().CreateBodyEditor = CreateHtmlBodyEditor; }
};
THtmlEditorWiring gHtmlEditorWiring;

}  // namespace

void TMsgEditor::SetEditor(int Kind) {
  if (Kind < 0 || Kind > 3) Kind = 0;
  std::unique_ptr<TEditCtl> ctl;
  if (Kind != 0) ctl = MsgEditorFillHooks().CreateBodyEditor(Kind, this, pnEditorAlign);
  if (!ctl) {
    // Kinds the program does not have yet fall back to the plain-text editor.
    Kind = 0;
    ctl = std::make_unique<TPlainTextEditCtl>(this, pnEditorAlign);
  }
  InstallAdapter(std::move(ctl), Kind);
}

void TMsgEditor::ChangeEditorType(int Kind) {
  Fill.fChangeAfterLoad = true;
  // A body the user typed in is carried over, not replaced by the template.
  if (eCtl && eCtl->IsModified()) Fill.fTemplateW.clear();
  SetEditor(Kind);
}

void TMsgEditor::InstallAdapter(std::unique_ptr<TEditCtl> New, int Kind) {
  const bool hadFocus = eCtl && eCtl->HasFocus();
  New->OnModified = [this] {
    UpdateStatus();
    StartWindowTimer(tmrUndoRedo);
  };
  New->OnSelectionChange = [this] {
    UpdateStatus();
    StartWindowTimer(tmrSelection);
  };
  // Entering the body expands the template again while the body is unmodified (message 3144).
  New->OnEnterEditor = [this] { PostMessage(fHandle, kMsgReloadEditDocument, 0, 0); };
  if (auto *plain = dynamic_cast<TPlainTextEditCtl *>(New.get())) {
    plain->OnCaretMoved = [this] { UpdateStatus(); };
    if (QWidget *w = plain->EditorWidget()) w->installEventFilter(new TBodyBacktab(this, w));
    if (TMETextTarget *t = plain->Widget()->DropTarget()) AddBodyDropProcessors(*t);
  }
  Fill.Messageformat = Kind;
  if (eCtl) {
    std::unique_ptr<TEditCtl> old = std::move(eCtl);
    old->Deactivated();
    eCtl = std::move(New);
    eCtl->Activated();
    const bool expand = !old->IsModified() && !TrimW(Fill.fTemplateW).empty() && !(DoEditAsNew && Fill.fChangeAfterLoad);
    if (expand) {
      TEditCtl *before = eCtl.get();
      SetDocument();
      // The expansion switched to yet another editor: nothing more here.
      if (eCtl.get() != before) return;
    } else {
      eCtl->Assign(*old);
    }
    old->BefoDestroy();
    // The old control goes with its adapter.
    if (auto *p = dynamic_cast<TPlainTextEditCtl *>(old.get())) p->Widget()->hide();
    old.reset();
  } else {
    eCtl = std::move(New);
    eCtl->Activated();
    setAcceptDrops(true);
  }
  // The status elements that only some adapters serve: the caret position,
  // the block type, automatic wrapping and justify, automatic formatting.
  auto offer = [this](int No, bool On) {
    if (TMxVistaStatusBarElement *el = StatusElement(No)) {
      el->SetEnabled(On);
      el->SetVisible(On);
    }
  };
  if (TMxVistaStatusBarElement *el = StatusElement(2)) el->SetVisible(eCtl->GetParameter(ecpCanReportPos) != 0);
  offer(20, eCtl->SupportFeature(sfSupportedBlockTypes));
  offer(11, eCtl->SupportFeature(sfWrap));
  offer(13, eCtl->SupportFeature(sfWrap));
  offer(12, eCtl->SupportFeature(sfFormat));
  WireHtmlBodyProperties();
  HandOverToAdapter();
  if (hadFocus) eCtl->SetFocus();
  // "Set as Default" shows whether this kind already is the default one.
  AssignProp(u"EdSetDefault", Kind == MsgEditorFillHooks().DefaultEditorKind());
  UpdateStatus();
}

void TMsgEditor::HandOverToAdapter() {
  // The account's input history for the find and replace dialogs.
  TInputHistory *history = fUser ? fUser->History() : nullptr;
  eCtl->SetHistory(history, history ? history->CommonMaxLimit() : 0);
  eCtl->UpdateTextParams();
  // The spelling languages, then the viewer profile of the window, which
  // the original-text pane follows too.
  std::u16string lngs;
  for (const std::u16string &c : fSpellLngs) lngs += (lngs.empty() ? u"" : u",") + c;
  eCtl->SetSpellCheckLanguages(SpellLanguagesWithAny(lngs));
  ApplyViewerProfile(static_cast<int>(PropColGetInt(PropCol(), UIIdentOf(u"ViewerProfile"))));
}

void TMsgEditor::ApplyViewerProfile(int Profile) {
  if (Profile < 0) Profile = 0;
  eCtl->SetViewProfile(Profile);
  if (oMsg) oMsg->Editor().Driver().SetStyleProvider(&GetProfileStyleProvider(static_cast<std::uint32_t>(Profile)));
}

void TMsgEditor::SetEditorKindAsDefault() {
  MsgEditorFillHooks().SetDefaultEditorKind(Fill.Messageformat);
  AssignProp(u"EdSetDefault", true);
}

bool TMsgEditor::focusNextPrevChild(bool Next) {
  // The body's control did not take the Tab key: it moves on from the body.
  if (FocusedPart() == 2) {
    NextControl(2, !Next);
    return true;
  }
  return TBasicForm::focusNextPrevChild(Next);
}

int TMsgEditor::FocusedPart() {
  // The window's focus child, also while the window is not the active one.
  QWidget *f = focusWidget();
  if (!f) return -1;
  if (xtHeader && (f == xtHeader || xtHeader->isAncestorOf(f))) return 0;
  if (oMsg && (f == oMsg || oMsg->isAncestorOf(f))) return 1;
  if (pnEditorAlign && (f == pnEditorAlign || pnEditorAlign->isAncestorOf(f))) return 2;
  if (fList && (f == fList || fList->isAncestorOf(f))) return 3;
  return -1;
}

void TMsgEditor::PostRefocus(bool Force) { PostMessage(fHandle, kMsgRefocus, Force ? 1 : 0, 0); }

void TMsgEditor::RefocusNow(bool Force) {
  if (Closed) return;
  if (Force) {
    QWidget *w = focusWidget();
    (w ? w : static_cast<QWidget *>(this))->setFocus(Qt::OtherFocusReason);
  }
  if (!QApplication::activeWindow() || QApplication::activeWindow() != window()) return;
  QPointer<QWidget> target = fSaveActiveCtrl;
  fSaveActiveCtrl = nullptr;
  if (target && isAncestorOf(target)) {
    if (Force || !target->hasFocus()) target->setFocus(Qt::OtherFocusReason);
  } else {
    eCtl->SetFocus();
  }
}

void TMsgEditor::InstallFocusCycle() {
  // Tab out of the header grid and Tab in the original-text pane move on to the next part.
  if (auto *cols = dynamic_cast<TXTHeaderEditorColumns *>(&xtHeader->Columns()))
    cols->OnTabOut = [this](TObject *, bool Backward) { NextControl(0, Backward); };
  if (oMsg) oMsg->installEventFilter(new TPartTab(this, 1, oMsg));
  if (fList) fList->installEventFilter(new TPartTab(this, 3, fList));
}

void TMsgEditor::NextControl(int From, bool Backward) {
  // The parts that can take the focus, in order; the body always.
  auto can = [this](int Part) {
    switch (Part) {
      case 0: return xtHeader && xtHeader->isVisible() && xtHeader->isEnabled() && gInfo->FieldCount() > 0;
      case 1: return oMsg && oMsg->isVisible() && oMsg->isEnabled();
      case 2: return true;
      case 3: return fList && fList->isVisible() && fList->isEnabled() && fList->count() > 0;
      default: return false;
    }
  };
  std::vector<int> parts;
  for (int p = 0; p < 4; ++p)
    if (can(p)) parts.push_back(p);
  int at = 0;
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (parts[i] == From) at = static_cast<int>(i);
  const int n = static_cast<int>(parts.size());
  const int next = parts[static_cast<std::size_t>(Backward ? (at + n - 1) % n : (at + 1) % n)];
  switch (next) {
    case 0: xtHeader->setFocus(); break;
    case 1: oMsg->setFocus(); break;
    case 3: fList->setFocus(); break;
    default: eCtl->SetFocus(); break;
  }
}
