/*
 * Edits one header value inside the grid: a text edit, a button panel and a drop-down list are
 * laid over the cell being edited. The edit is made on first use, and a filter on it sends keys to
 * KeyDown and then KeyPress before the edit sees them. User changes pass through EditChanged,
 * which restarts the suggestion timer and lets the row grow, while text set by code is kept out by
 * fSettingText. SetEditItem switches the field and must run before the paste rules or the buttons
 * can fit it. Field-specific decisions go to the columns and to the handler, which may be absent.
 */
#include "composer/ui/header_field_editor.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

#include "composer/ui/header_dropdown.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/ui/qt_canvas.h"
#include "widgets/ui/container_panel.h"
#include "widgets/ui/speed_button.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "platform/message_loop.h"

// ---- TXTRichEdit

TXTRichEdit::TXTRichEdit(QWidget *Parent) : QTextEdit(Parent), Clock([] { return GetTickCount64(); }) {
  // The timer fires once and serves only as a wake-up. Whether the time has come is decided
  // against Clock, which can be replaced from outside.
  fTimer.setSingleShot(true);
  QObject::connect(&fTimer, &QTimer::timeout, this, [this] { CheckChangeTimer(); });
}

void TXTRichEdit::StartChangeTimer(std::uint32_t Interval) {
  fDue = Clock() + Interval;
  // Zero in fDue means that nothing is pending, so a due time that happens to be 0 is moved to 1.
  if (fDue == 0) fDue = 1;
  fTimer.start(static_cast<int>(Interval));
}

void TXTRichEdit::StopChangeTimer() {
  fDue = 0;
  fTimer.stop();
}

void TXTRichEdit::CheckChangeTimer() {
  if (fDue == 0) return;
  const std::uint64_t now = Clock();
  if (now < fDue) {
    // A wake-up that comes early waits again for the rest, at most a second at a time. With fDue
    // 5000 and now 4600 it waits 400 ms.
    fTimer.start(static_cast<int>(std::min<std::uint64_t>(fDue - now, 1000)));
    return;
  }
  // Stopped before the callback, so that a timer started inside the callback is not cancelled on
  // return.
  StopChangeTimer();
  if (OnChangeTimer) OnChangeTimer();
}

void TXTRichEdit::insertFromMimeData(const QMimeData *Source) {
  // Qt brings both paste and drop through this method, so the filter covers both. Data without
  // text goes the normal way.
  if (PasteFilter && Source && Source->hasText()) {
    // One undoable step; the caret ends after the text.
    textCursor().insertText(PasteFilter(Source->text()));
    return;
  }
  QTextEdit::insertFromMimeData(Source);
}

// ---- Paste

std::u16string HeaderPasteText(const std::u16string &Clip, const std::u16string &RfcName) {
  std::u16string text;
  for (char16_t c : Clip) {
    // A carriage return becomes a space and the line feed is dropped, so a CR LF pair leaves a
    // single space: "a\r\nb" gives "a b".
    if (c == u'\n') continue;
    text += c == u'\r' ? u' ' : c;
  }
  const std::u16string trimmed = TrimW(text);
  // The prefix is cut only for the five address fields listed; in a subject the link stays as
  // pasted. For "To", "mailto:x?subject=hi" gives "x". The trimmed copy serves this test, and
  // other text is returned with its outer spaces.
  if (trimmed.size() >= 7 && CompareTextW(trimmed.substr(0, 7), u"MAILTO:") == 0) {
    const std::u16string name = TrimW(RfcName);
    for (const char16_t *f : {u"To", u"CC", u"BCC", u"From", u"Reply-To"})
      if (CompareTextW(name, f) == 0) {
        std::u16string addr = trimmed.substr(7);
        // The link's query ("?subject=...") is not part of the address.
        const std::size_t q = addr.find(u'?');
        if (q != std::u16string::npos) addr.resize(q);
        return addr;
      }
  }
  return text;
}

// ---- The edit's keys and mouse

class TXTRichEditFilter : public QObject {
public:
  TXTRichEditFilter(TXTRichTextEditor &Editor, QObject *Edit, QObject *Viewport)
      : fEditor(Editor), fEditObject(Edit), fViewport(Viewport) {}

  // Returning true keeps the event from the edit. Each key is offered to KeyDown first, and only
  // if that declines is it turned into a character for KeyPress.
  bool eventFilter(QObject *Watched, QEvent *E) override {
    if (Watched == fEditObject && E->type() == QEvent::KeyPress) {
      auto *k = static_cast<QKeyEvent *>(E);
      if (fEditor.KeyDown(k->key(), k->modifiers())) return true;
      QChar ch;
      switch (k->key()) {
        // Escape, Enter and Tab are given fixed characters, because KeyPress tells them apart by
        // code: 27, 13 and 9.
        case Qt::Key_Escape: ch = QChar(27); break;
        case Qt::Key_Return:
        case Qt::Key_Enter: ch = QChar(13); break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: ch = QChar(9); break;
        default:
          // Ctrl combinations yield no character, so shortcuts KeyDown did not take go on to the
          // edit.
          if (!k->text().isEmpty() && !(k->modifiers() & Qt::ControlModifier)) ch = k->text().at(0);
      }
      // Backtab is passed as a Tab with Shift added, which is how KeyPress knows the direction.
      if (!ch.isNull()) return fEditor.KeyPress(ch, k->modifiers() | (k->key() == Qt::Key_Backtab ? Qt::ShiftModifier
                                                                                                  : Qt::NoModifier));
      return false;
    }
    if (Watched == fViewport && E->type() == QEvent::MouseButtonPress) {
      auto *m = static_cast<QMouseEvent *>(E);
      // A quick second click after the grid started editing counts as a double-click.
      if (m->button() == Qt::LeftButton && fEditor.IsDoubleClicked()) {
        QMouseEvent dbl(QEvent::MouseButtonDblClick, m->position(), m->globalPosition(), m->button(), m->buttons(),
                        m->modifiers());
        // The made-up double-click is handed to this same method, so it takes the branch below
        // just as a real one does.
        eventFilter(Watched, &dbl);
        return true;
      }
    }
    if (Watched == fViewport && E->type() == QEvent::MouseButtonDblClick) {
      // The filter steps aside while the event is sent again. Otherwise the event would come
      // straight back to this branch without end. The edit selects its word first, and OnDblClick
      // runs after that.
      static_cast<QWidget *>(Watched)->removeEventFilter(this);
      QCoreApplication::sendEvent(Watched, E);
      static_cast<QWidget *>(Watched)->installEventFilter(this);
      if (fEditor.OnDblClick) fEditor.OnDblClick(&fEditor);
      return true;
    }
    return false;
  }

private:
  TXTRichTextEditor &fEditor;
  QObject *fEditObject, *fViewport;
};

// ---- TXTRichTextEditor

TXTRichTextEditor::TXTRichTextEditor(TXTreeView &Grid, TXTHeaderEditorColumns &Columns)
    : fGrid(Grid), fColumns(Columns) {
  View = &Grid.Core();
}

TXTRichTextEditor::~TXTRichTextEditor() {
  // The list can outlive the editor, and its close callback holds a pointer to this object, so it
  // is detached first.
  if (fDropdown) fDropdown->OnCloseUp = nullptr;
  // The filter goes first, so that the edit's last events do not reach it.
  delete fFilter;
  delete fButtonPanel;
  delete fEdit;
}

TXTRichEdit *TXTRichTextEditor::Edit() {
  // Created on first use, so a grid that is never edited has no edit widget. Methods that only
  // read state test fEdit instead of calling this.
  if (!fEdit) CreateEdit();
  return fEdit;
}

void TXTRichTextEditor::CreateEdit() {
  fEdit = new TXTRichEdit(fGrid.viewport());
  fEdit->hide();
  fEdit->setFrameShape(QFrame::NoFrame);
  fEdit->setAcceptRichText(false);
  fEdit->setLineWrapMode(QTextEdit::WidgetWidth);
  fEdit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  fEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  fEdit->setTabChangesFocus(false);
  fEdit->document()->setDocumentMargin(0);
  fEdit->setReadOnly(ReadOnly());
  // A read-only value can still be selected and copied, with the mouse or the keyboard.
  if (ReadOnly()) fEdit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  fEdit->setFont(fGrid.font());
  // The edit's colours: colour 5 behind colour 4.
  QPalette pal = fEdit->palette();
  pal.setColor(QPalette::Base, ToQColor(fColumns.GetXColor(5)));
  pal.setColor(QPalette::Text, ToQColor(fColumns.GetXColor(4)));
  fEdit->setPalette(pal);
  fEdit->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(fEdit, &QWidget::customContextMenuRequested, fEdit, [this](const QPoint &P) {
    if (OnPopupRequest) OnPopupRequest(this, P.x(), P.y());
  });
  QObject::connect(fEdit, &QTextEdit::selectionChanged, fEdit, [this] {
    if (OnSelectionChange) OnSelectionChange(this);
  });
  fEdit->OnChangeTimer = [this] { fColumns.EditChangeStep(); };
  // Every paste and drop follows the field's paste rules.
  fEdit->PasteFilter = [this](const QString &Text) {
    return QString::fromStdU16String(HeaderPasteText(Text.toStdU16String(), CurEditName));
  };
  fFilter = new TXTRichEditFilter(*this, fEdit, fEdit->viewport());
  fEdit->installEventFilter(fFilter);
  fEdit->viewport()->installEventFilter(fFilter);
  // Connected last, so nothing in the setup above can reach EditChanged.
  QObject::connect(fEdit, &QTextEdit::textChanged, fEdit, [this] { EditChanged(); });
}

void TXTRichTextEditor::SetEditItem(std::int32_t AItemID, TObject *Data, std::int32_t Index) {
  // Moving to another item cancels the list, whose entries belong to the field being left.
  if (Data != DataObject) CloseDropDown(false);
  // No computed height equals -1, so the next GrowWithText lays the row out afresh.
  LastRowHeight = -1;
  TXTInplaceTextEditor::SetEditItem(AItemID, Data, Index);
  // A pending timer would otherwise look up suggestions for the previous field's text after the
  // switch.
  if (fEdit) fEdit->StopChangeTimer();
  auto *dc = dynamic_cast<TDataContainer *>(Data);
  // The paste filter reads this name. Data that is not a container gives an empty name, so a
  // pasted link keeps its prefix.
  CurEditName = dc ? dc->GetWStr(hfRfcID) : std::u16string();
  fGrid.Nodes().InvalidateHeights();
}

bool TXTRichTextEditor::Modified() { return GetItemText() != GetEditText(); }

void TXTRichTextEditor::SetItemTextChecked(const std::u16string &Text) {
  auto *dc = dynamic_cast<TDataContainer *>(DataObject);
  // Text equal to the stored value ends here, so FieldDone runs only for real changes.
  if (!dc || dc->GetWStr(DataIndex) == Text) return;
  std::u16string text = Text;
  if (TXTHeaderEditorHandler *h = Handler()) h->FieldDone(text);
  SetItemText(text);
  // FieldDone may have rewritten the text. The edit is refreshed only in that case, because
  // setting its text resets the caret and the undo history.
  if (text != Text) SetEditText(text, false);
}

void TXTRichTextEditor::AdjustPlacementRect(TRect &R) {
  R.Left += 1;
  R.Top += 1;
  R.Right -= 1;
  R.Bottom -= 1;
}

void TXTRichTextEditor::LayButtons(TRect &R) {
  // A read-only field gets no buttons, and R then keeps its full width for the edit.
  const TXTHdrButtons set = ReadOnly() ? 0 : fColumns.EditGetButtons(DataObject);
  if (!set) {
    if (fButtonPanel) fButtonPanel->hide();
    return;
  }
  // All five buttons are built once and kept. Later calls only show, hide and place them.
  if (!fButtonPanel) {
    fButtonPanel = new TContainerPanel(fGrid.viewport());
    fButtonPanel->SetFillContents(true);
    fButtonPanel->hide();
    struct TSpec {
      TXTHdrButton B;
      int Hint;
      const char16_t *Text;
      int Width;
    } specs[] = {{xhbHistory, 813, u"View History", 16},
                 {xhbAddToAB, 812, u"Add to Address Book", 16},
                 {xhbAddrBook, 811, u"Address Book", 22},
                 {xhbMatter, 0, u"", 22},
                 {xhbTags, 3464, u"Select Tags", 22}};
    for (const TSpec &s : specs) {
      auto *b = new TXSpeedButton(fButtonPanel);
      std::u16string hint = s.Hint ? GetLngString(s.Hint) : std::u16string();
      // The translated hint is used when there is one; the English text covers an empty
      // translation and a hint number of 0.
      if (hint.empty()) hint = s.Text;
      b->setToolTip(QString::fromStdU16String(hint));
      b->setFixedWidth(s.Width);
      // The glyphs stand in as an arrow and short marks.
      b->setArrowType(s.B == xhbHistory ? Qt::DownArrow : Qt::NoArrow);
      if (s.B == xhbAddToAB) b->setText(QStringLiteral("+"));
      if (s.B == xhbAddrBook || s.B == xhbMatter) b->setText(QStringLiteral("..."));
      if (s.B == xhbTags) b->setText(QStringLiteral("#"));
      // A click must not take the focus from the edit, which would end the editing the button is
      // meant to help.
      b->setFocusPolicy(Qt::NoFocus);
      b->hide();
      const TXTHdrButton which = s.B;
      QObject::connect(b, &QToolButton::clicked, b, [this, which] {
        if (which == xhbHistory)
          fColumns.ShowHistoryList();
        else if (TXTHeaderEditorHandler *h = Handler())
          h->ButtonClick(which);
      });
      fButtons.push_back(b);
    }
  }
  int x = 0;
  for (std::size_t i = 0; i < fButtons.size(); ++i) {
    TXSpeedButton *b = fButtons[i];
    // Bit i of the set stands for the button at index i, so the order of specs must match the bits
    // of TXTHdrButton. With bits 0 and 2 set, widths 16 and 22 make a panel of 38 at the right,
    // and R loses those 38 pixels.
    if (set & (1u << i)) {
      b->setGeometry(x, 0, b->width(), R.Height());
      b->show();
      x += b->width();
    } else {
      b->hide();
    }
  }
  fButtonPanel->setGeometry(R.Right - x, R.Top, x, R.Height());
  R.Right -= x;
}

void TXTRichTextEditor::PlaceEdit(const TRect &Area) {
  fArea = Area;
  bool multi = false;
  int def = 0;
  // The width is held to at least 20, so that a very narrow column does not give a useless text
  // height.
  const int th = fColumns.EditorTextHeight(GetEditText(), std::max(Area.Width(), 20), multi, def);
  const int line = QFontMetrics(Edit()->font()).height();
  if (multi)
    fEdit->setGeometry(Area.Left, Area.Top - 1, Area.Width(), Area.Height());
  else {
    // A single line is centred in the cell and is at least one font line high, but never taller
    // than the cell. In an area of 20 with a text height of 16 the edit starts 2 pixels down.
    const int h = std::min(Area.Height(), std::max(th, line));
    fEdit->setGeometry(Area.Left, Area.Top + (Area.Height() - h) / 2, Area.Width(), h);
  }
}

void TXTRichTextEditor::SetPlacement(const TRect &R) {
  LastRowHeight = R.Height();
  Edit();
  TRect r = R;
  AdjustPlacementRect(r);
  // The buttons are laid before the edit because they cut their width off r, and the edit takes
  // what is left.
  LayButtons(r);
  if (DropDownVisible()) SetDropdown(fDropdown, true);
  PlaceEdit(r);
}

void TXTRichTextEditor::Show() {
  Edit()->show();
  if (fButtonPanel && DataObject && fColumns.EditGetButtons(DataObject) && !ReadOnly()) fButtonPanel->show();
}

void TXTRichTextEditor::Hide() {
  if (fButtonPanel) fButtonPanel->hide();
  if (fEdit) {
    fEdit->hide();
    // The selection is dropped on hiding, so that the edit does not come back with an old one.
    QTextCursor c = fEdit->textCursor();
    c.clearSelection();
    fEdit->setTextCursor(c);
  }
  CloseDropDown(false);
}

void TXTRichTextEditor::SetFocus() {
  TXTRichEdit *e = Edit();
  if (e->isEnabled() && e->isVisible())
    e->setFocus();
  else
    e->show();
  // Existing text is selected whole, so typing replaces it. An empty edit just gets the caret at
  // the start.
  if (!e->toPlainText().isEmpty())
    e->selectAll();
  else
    SetSelectionPos(0, 0);
}

bool TXTRichTextEditor::IsFocused() { return fEdit && fEdit->hasFocus(); }

void TXTRichTextEditor::GetSelectionPos(int &Start, int &End) {
  if (!fEdit) {
    Start = End = 0;
    return;
  }
  const QTextCursor c = fEdit->textCursor();
  Start = c.selectionStart();
  End = c.selectionEnd();
}

void TXTRichTextEditor::SetSelectionPos(int Start, int End) {
  if (!fEdit) return;
  QTextCursor c = fEdit->textCursor();
  // The anchor goes to Start and the caret to End, so extending the selection with Shift continues
  // from End.
  c.setPosition(Start);
  c.setPosition(End, QTextCursor::KeepAnchor);
  fEdit->setTextCursor(c);
}

std::u16string TXTRichTextEditor::GetSelectedText() {
  int s = 0, e = 0;
  GetSelectionPos(s, e);
  if (s == e) return {};
  // Cursor positions and the string both count UTF-16 units, so the positions can be used as
  // indexes.
  return GetEditText().substr(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s));
}

void TXTRichTextEditor::ReplaceSelection(const std::u16string &NewText) {
  if (!fEdit) return;
  int s = 0, e = 0;
  GetSelectionPos(s, e);
  std::u16string text = GetEditText();
  text.replace(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s), NewText);
  // The whole text is set again, which closes the list and clears the undo history, and the new
  // part ends up selected. Replacing 1 to 3 in "abcd" with "X" gives "aXd" with 1 to 2 selected.
  SetEditText(text, false);
  SetSelectionPos(s, s + static_cast<int>(NewText.size()));
}

void TXTRichTextEditor::CopyToClipboard() {
  if (fEdit) fEdit->copy();
}
void TXTRichTextEditor::CutToClipboard() {
  if (fEdit) fEdit->cut();
}
void TXTRichTextEditor::PasteFromClipboard() {
  // Goes through OwnPaste, which refuses when the field is read-only; the edit's paste then
  // applies the field's paste filter.
  if (fEdit) OwnPaste();
}
void TXTRichTextEditor::Undo() {
  if (fEdit) fEdit->undo();
}
void TXTRichTextEditor::Redo() {
  if (fEdit) fEdit->redo();
}
bool TXTRichTextEditor::CanUndo() { return fEdit && fEdit->document()->isUndoAvailable(); }
bool TXTRichTextEditor::CanRedo() { return fEdit && fEdit->document()->isRedoAvailable(); }

std::u16string TXTRichTextEditor::GetEditText() { return fEdit ? fEdit->toPlainText().toStdU16String() : u""; }

void TXTRichTextEditor::SetEditText(const std::u16string &Text, bool SelectAll) {
  if (!View) return;
  TXTRichEdit *e = Edit();
  // The flag keeps EditChanged quiet, so text set by code neither starts a suggestion lookup nor
  // resizes the row.
  fSettingText = true;
  e->setPlainText(QString::fromStdU16String(Text));
  fSettingText = false;
  if (SelectAll) e->selectAll();
  CloseDropDown(false);
}

void TXTRichTextEditor::OwnPaste() {
  if (!ReadOnly()) Edit()->paste();
}

void TXTRichTextEditor::EditChanged() {
  if (fSettingText) return;
  // Each change restarts the one-second wait, so the lookup runs once typing pauses. Fewer than
  // two characters cancel it.
  if (GetEditText().size() < 2)
    fEdit->StopChangeTimer();
  else
    fEdit->StartChangeTimer(1000);
  GrowWithText();
}

void TXTRichTextEditor::GrowWithText() {
  if (!fEdit || ItemID <= 0) return;
  bool multi = false;
  int def = 0;
  // Two spaces are added to the measured text, so the row wraps and grows slightly before the
  // typed text fills the line.
  int h = fColumns.EditorTextHeight(GetEditText() + u"  ", std::max(fEdit->width(), 20), multi, def);
  h = std::max(h, def);
  // The height is made even, gets 4 pixels added and is never below 22: a measured 33 becomes 34
  // and then 38, while 15 becomes 16 and then 22.
  if (h & 1) ++h;
  h = h >= 18 ? h + 4 : 22;
  // Most key presses end here; only a changed row height leads to a new layout.
  if (h == LastRowHeight) return;
  for (TXSpeedButton *b : fButtons) b->setFixedHeight(h - 2);
  LastRowHeight = h;
  // The heights are invalidated and the view recalculated before the cell is read, or the old
  // rectangle would come back.
  fGrid.Nodes().InvalidateHeights();
  fGrid.Core().RecalcView();
  const TRect cell = fGrid.Core().ItemCellScreenRect(ItemID, GetInt(xteColumnId));
  TRect r = cell;
  AdjustPlacementRect(r);
  if (fButtonPanel && fButtonPanel->isVisible()) {
    fButtonPanel->setGeometry(fButtonPanel->x(), r.Top, fButtonPanel->width(), r.Height());
    // The panel keeps its left edge and only changes height, so the edit ends where the panel
    // begins.
    r.Right = fButtonPanel->x();
  }
  PlaceEdit(r);
  if (DropDownVisible()) SetDropdown(fDropdown, true);
  fGrid.viewport()->update();
  if (auto *items = dynamic_cast<TXTHeaderEditorItems *>(&fGrid.Nodes()))
    items->FieldChanged(dynamic_cast<TXHeaderField *>(DataObject));
}

// ---- The drop-down list

void TXTRichTextEditor::SetDropdown(TXTHeaderDropdownList *List, bool ShowNow) {
  // Only one list is attached at a time: another one still open is cancelled before the new one
  // takes its place.
  if (fDropdown && fDropdown != List) CloseDropDown(false);
  fDropdown = List;
  if (!List) return;
  List->OnEntryFocus = [this](TDataContainer *Entry) {
    // While the mouse button is down in the list, its entries do not touch the text. The release
    // clears ClickedInside and then reports the entry.
    if (!Entry || (fDropdown && fDropdown->ClickedInside)) return;
    const std::u16string text = Entry->GetWStr(ddeText);
    if (TXTHeaderEditorHandler *h = Handler()) {
      h->DropDownFocus(text, fColumns.fDDMode);
    } else if (fEdit) {
      // Browsing with the arrows previews the entry in the edit. The flag keeps that from starting
      // a lookup, which could replace the list being browsed.
      fSettingText = true;
      fEdit->setPlainText(QString::fromStdU16String(text));
      fEdit->selectAll();
      fSettingText = false;
    }
  };
  List->OnCloseUp = [this](TXTHeaderDropdownList *, bool OK, TDataContainer *Entry) {
    // Cleared before the handler runs. Setting the edit's text there calls CloseDropDown, which
    // must not find this list and close it again.
    fDropdown = nullptr;
    const std::u16string text = Entry ? Entry->GetWStr(ddeText) : std::u16string();
    if (TXTHeaderEditorHandler *h = Handler())
      h->DropDownClose(text, OK && Entry);
    else if (OK && Entry && fEdit)
      fEdit->setPlainText(QString::fromStdU16String(text));
  };
  TXTRichEdit *e = Edit();
  if (ShowNow && e->isVisible() && e->isEnabled()) {
    // The list overlaps the edit's last pixel row and is 16 pixels wider. For an edit 16 high the
    // minimum of 20 applies, so it opens 19 pixels below the edit's top.
    const QPoint at = e->mapToGlobal(QPoint(0, std::max(e->height(), 20) - 1));
    List->setGeometry(at.x(), at.y(), e->width() + 16, List->height());
    List->show();
  }
}

bool TXTRichTextEditor::DropDownVisible() { return fDropdown && fDropdown->isVisible() && fDropdown->isEnabled(); }

void TXTRichTextEditor::CloseDropDown(bool OK) {
  // Does nothing without a visible list, so the many callers need not check. OK tells the close
  // callback whether the selected entry is to be taken.
  if (!DropDownVisible()) return;
  fDropdown->CloseUp(OK);
  fDropdown = nullptr;
}

// ---- Keys

bool TXTRichTextEditor::CaretOnEdgeLine(bool First) {
  const QTextCursor c = Edit()->textCursor();
  QTextDocument *doc = fEdit->document();
  auto lineOf = [&](int Pos, bool &Edge) {
    const QTextBlock b = doc->findBlock(Pos);
    QTextLayout *l = b.layout();
    const int line = l ? l->lineForTextPosition(Pos - b.position()).lineNumber() : 0;
    Edge = First ? (b == doc->firstBlock() && line <= 0)
                 : (b == doc->lastBlock() && (!l || line < 0 || line == l->lineCount() - 1));
  };
  bool a = false, p = false;
  lineOf(c.anchor(), a);
  lineOf(c.position(), p);
  // Both ends of a selection must lie on the first or last line. Otherwise the arrow key stays
  // with the edit and moves within the text.
  return a && p;
}

bool TXTRichTextEditor::MoveToRow(int Delta) {
  TXTVNodes &n = fGrid.Nodes();
  const int row = n.VisibleIndex(ItemID) + Delta;
  // False at either end of the grid, which the Tab handling uses to leave the grid instead.
  if (row < 0 || row >= n.VisibleCount()) return false;
  fGrid.EditItem(n.GetVisibleItem(row), GetInt(xteColumnId), true);
  return true;
}

void TXTRichTextEditor::TabOut(bool Backward) {
  if (OnTabOut) {
    OnTabOut(this, Backward);
    return;
  }
  QWidget *w = Backward ? fGrid.previousInFocusChain() : fGrid.nextInFocusChain();
  // The edit is a child of the grid and can be next in the focus chain, so it is skipped as a
  // target.
  if (w && w != fEdit) w->setFocus(Backward ? Qt::BacktabFocusReason : Qt::TabFocusReason);
}

bool TXTRichTextEditor::KeyDown(int Key, Qt::KeyboardModifiers Mods) {
  // The keypad flag is removed because the tests below compare modifiers exactly; without this,
  // keypad arrows and Enter would fail them.
  const Qt::KeyboardModifiers m = Mods & ~Qt::KeypadModifier;
  const bool alt = m == Qt::AltModifier, ctrl = m == Qt::ControlModifier, shift = m == Qt::ShiftModifier;
  const bool dd = DropDownVisible();
  bool consumed = false;
  if (Key == Qt::Key_Insert && shift) {
    OwnPaste();
    consumed = true;
  } else if ((Key == Qt::Key_Left || Key == Qt::Key_Right) && alt && dd) {
    fDropdown->ScrollSideways(Key == Qt::Key_Right);
    consumed = true;
  } else if ((Key == Qt::Key_Up || Key == Qt::Key_Down) && alt) {
    if (dd)
      CloseDropDown(false);
    else
      fColumns.ShowHistoryList();
    consumed = true;
  } else if (Key == Qt::Key_V && ctrl) {
    OwnPaste();
    consumed = true;
  } else if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
    // An Escape or Enter that was just handled sets ReturnCleared, and the next Return is
    // swallowed once.
    if (ReturnCleared) {
      ReturnCleared = false;
      consumed = true;
    } else if (dd) {
      CloseDropDown(true);
      consumed = true;
    }
  } else if ((Key == Qt::Key_PageUp || Key == Qt::Key_PageDown) && dd) {
    fDropdown->PageBy(Key == Qt::Key_PageDown);
    consumed = true;
  } else if ((Key == Qt::Key_Up || Key == Qt::Key_Down) && !m) {
    const bool up = Key == Qt::Key_Up;
    if (dd) {
      fDropdown->MoveSelection(up ? -1 : 1);
      consumed = true;
    } else if (CaretOnEdgeLine(up)) {
      // The key is consumed even when there is no further row, so the caret stays put at the
      // grid's ends.
      MoveToRow(up ? -1 : 1);
      consumed = true;
    }
  } else if (Key == Qt::Key_Delete && dd) {
    // The handler decides whether Delete applies to the list's entry. If it declines, the key
    // deletes in the text as usual.
    bool processed = false;
    if (TXTHeaderEditorHandler *h = Handler()) h->ProcessDelete(fDropdown->Model, processed);
    consumed = processed;
  }
  // A key the field has acted on (Return taking a suggestion) goes no further:
  // the handler would take it again, and Return on the whole text opens the
  // address picker.
  if (TXTHeaderEditorHandler *h = consumed ? nullptr : Handler()) {
    int k = Key;
    TShiftState s = 0;
    if (Mods & Qt::ShiftModifier) s |= ssShift;
    if (Mods & Qt::AltModifier) s |= ssAlt;
    if (Mods & Qt::ControlModifier) s |= ssCtrl;
    h->ProcessKeyDown(*this, k, s);
    // The handler takes a key by setting it to 0.
    if (k == 0) consumed = true;
  }
  return consumed;
}

bool TXTRichTextEditor::KeyPress(QChar Ch, Qt::KeyboardModifiers Mods) {
  const bool dd = DropDownVisible();
  switch (Ch.unicode()) {
    case 27:
      ReturnCleared = true;
      if (dd) CloseDropDown(false);
      return true;
    case 13:
      if (dd) {
        ReturnCleared = true;
        CloseDropDown(true);
        return true;
      }
      break;
    case u' ':
      if (dd) {
        // Space may park the selected entry. When the handler does not process it, false is
        // returned and the space is typed.
        bool processed = false;
        if (TXTHeaderEditorHandler *h = Handler()) h->ProcessParking(fDropdown->Model, processed);
        return processed;
      }
      break;
    case 9: {
      const bool back = Mods & Qt::ShiftModifier;
      // The value is stored before moving, since MoveToRow makes another item the one being
      // edited. Past the first or last row, Tab leaves the grid.
      StoreCurrentItemData();
      if (!MoveToRow(back ? -1 : 1)) TabOut(back);
      return true;
    }
    default:
      break;
  }
  char16_t c = Ch.unicode();
  // The handler sees the remaining characters before the edit does, and can swallow one by setting
  // c to 0.
  if (TXTHeaderEditorHandler *h = Handler()) h->ProcessKeyPress(*this, c);
  // A value holds no line breaks: Enter never reaches the edit.
  return c == 0 || Ch.unicode() == 13;
}
