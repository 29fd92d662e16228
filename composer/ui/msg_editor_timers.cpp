// The message editor's own window messages and its one-shot timers: focus
// requests (1045), the body getting the focus (3144), refreshing the quick
// templates (3145), and the timers that refresh the templates, fit the
// header pane, follow the selection and follow undo and redo.

#include <QSplitter>

#include "composer/header_columns.h"
#include "composer/header_fields.h"
#include "composer/ui/header_field_editor.h"
#include "composer/ui/header_grid.h"
#include "composer/ui/msg_editor.h"
#include "foundation/posted_objects.h"
#include "foundation/text_utils.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "platform/message_loop.h"
#include "texteditor/ui/dizezad_widget.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/propcol_helpers.h"

namespace {

// Numbers of the window's own posted messages. The functions that post them and
// EditorWindowMessage, which receives them, must use the same ones.
constexpr std::uint32_t kMsgFocusRequest = 1045;
constexpr std::uint32_t kMsgReloadEditDocument = 3144;
constexpr std::uint32_t kMsgUpdateTemplates = 3145;

// Periods in milliseconds. The header height and the undo and redo timers have no case of their
// own and get 200.
int TimerPeriod(int Id) {
  switch (Id) {
    case TMsgEditor::tmrTemplates: return 500;
    case TMsgEditor::tmrSelection: return 250;
    case TMsgEditor::tmrStoreRunning: return 250;
    default: return 200;
  }
}

}  // namespace

void TMsgEditor::PostFocusRequest(const std::u16string &Field) {
  // The name travels as an object attached to the message, so it outlives the caller's string
  // until EditorWindowMessage takes it out.
  PostMessage(fHandle, kMsgFocusRequest, 0, 0, std::make_unique<TSentStringW>(Field));
}

void TMsgEditor::FocusRequest(const std::u16string &Field) {
  if (Closed) return;
  // A blank name stands for the body: an open field editor is cancelled first, then the body gets
  // the focus. A name the grid does not have changes nothing.
  if (TrimW(Field).empty()) {
    xtHeader->CancelEditorFocus(1);
    eCtl->SetFocus();
    return;
  }
  TXHeaderField *f = gInfo->FindField(Field);
  if (!f) return;
  xtHeader->setFocus();
  gInfo->FocusOnField(f->RfcID());
  if (auto *site = dynamic_cast<TXTHeaderGridSite *>(gInfo->Host)) site->EditRow(f->Node);
}

void TMsgEditor::PostUpdateTemplates() { PostMessage(fHandle, kMsgUpdateTemplates, 0, 0); }

void TMsgEditor::StartWindowTimer(TEditorTimer Id) {
  if (Closed || !fHandle) return;
  // The id is noted so that StopWindowTimers can end the timers still pending, and WindowTimer
  // takes it out again when it fires.
  fTimers.insert(Id);
  SetTimer(fHandle, static_cast<WPARAM>(Id), static_cast<std::uint32_t>(TimerPeriod(Id)));
}

void TMsgEditor::StopWindowTimers() {
  for (int id : fTimers) KillTimer(fHandle, static_cast<WPARAM>(id));
  fTimers.clear();
}

void TMsgEditor::WindowTimer(int Id) {
  // Every timer fires once.
  KillTimer(fHandle, static_cast<WPARAM>(Id));
  fTimers.erase(Id);
  if (Closed) return;
  switch (Id) {
    case tmrTemplates:
      if (fUser) UpdateTemplates();
      break;
    case tmrHeaderHeight: {
      const int fitted = xtHeader->Columns().FittedHeight();
      QList<int> sizes = Split2->sizes();
      // Example with panes of 100 and 300 and a fitted height of 140: the header becomes 140 and
      // the last pane 260, so the sum stays 400. The last pane never goes below zero, and an equal
      // height leaves the splitter alone.
      if (fitted > 0 && !sizes.isEmpty() && sizes[0] != fitted) {
        const int diff = fitted - sizes[0];
        sizes[0] = fitted;
        // The body gives or takes the difference.
        sizes[sizes.size() - 1] = std::max(0, sizes[sizes.size() - 1] - diff);
        Split2->setSizes(sizes);
      }
      break;
    }
    case tmrSelection: {
      // The field editor's selection when it has the focus, the pane's when
      // the pane has it, else the body's.
      bool selected = false;
      auto *field = dynamic_cast<TXTRichTextEditor *>(xtHeader->Editor());
      if (field && field->IsFocused()) {
        int start = 0, end = 0;
        field->GetSelectionPos(start, end);
        selected = start != end;
      } else if (oMsg && oMsg->isVisible() && oMsg->hasFocus()) {
        selected = oMsg->Editor().SelectionVisible();
      } else {
        selected = eCtl->SelectionVisible();
      }
      TPropertyCollection *col = PropCol();
      TProperty *copy = col ? col->FindProperty(UIIdentOf(u"Copy")) : nullptr;
      // Copy stands for all five commands, which are switched together; when it already agrees
      // with the selection, the whole group is left untouched.
      if (copy && copy->IsEnabled() != selected)
        PropColEnableProps(col,
                           {UIIdentOf(u"Copy"), UIIdentOf(u"CopyTo"), UIIdentOf(u"Cut"), UIIdentOf(u"Delete"),
                            UIIdentOf(u"MakeQT")},
                           selected);
      break;
    }
    case tmrStoreRunning:
      // The mark is hidden only if the store is still running when the timer fires, so a store
      // that ends within 250 ms does not make it flicker.
      if (fStoreRunning) SetModifiedImageVisible(false);
      break;
    case tmrUndoRedo:
      if (TPropertyCollection *col = PropCol()) {
        col->EnableProperty(UIIdentOf(u"Undo"), eCtl->GetParameter(ecpCanUndo) != 0);
        col->EnableProperty(UIIdentOf(u"Redo"), eCtl->GetParameter(ecpCanRedo) != 0);
      }
      break;
    default: break;
  }
}

// Returns true for the messages handled here, even when a closed editor ignores them, and false to
// leave the message to others.
bool TMsgEditor::EditorWindowMessage(TWindowMessage &M) {
  switch (M.Msg) {
    case kMsgFocusRequest: {
      // Moving the object out makes this block its owner, so the string is freed on return whether
      // or not it has the expected type.
      std::unique_ptr<TObject> o = std::move(M.Object);
      if (auto *s = dynamic_cast<TSentStringW *>(o.get())) FocusRequest(s->SW);
      return true;
    }
    case kMsgReloadEditDocument:
      if (!Closed) BodyEntered();
      return true;
    case kMsgUpdateTemplates:
      if (!Closed) {
        // The cached templates are dropped before the update, otherwise the update could work from
        // the old ones.
        InvalidateTemplates();
        UpdateTemplates();
      }
      return true;
    case WM_TIMER: WindowTimer(static_cast<int>(M.WParam)); return true;
    default: return false;
  }
}
