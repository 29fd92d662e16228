/*
 * Turns key presses into 16-bit shortcut values and edits the shortcut list of one layout item.
 * TXShortcutEditor records the keys; plain Escape puts it in an escape mode, where OnEscape sees
 * the next key first and can use it as a command. TfCustomizeScEdForm runs its list through these
 * commands and its buttons. The list is a working copy: SetItem loads it, Apply writes it back,
 * and done asks when the two differ.
 */
#include "uidef/customize/ui/shortcut_editor.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>

#include <vector>

#include "foundation/message_boxes.h"
#include "uidef/model/layouts.h"
#include "uidef/model/named_ui_texts.h"
#include "uidef/model/shortcut_texts.h"

namespace {

// Windows virtual-key codes; the low byte of a shortcut holds a code of this kind.
constexpr int kVkShift = 16, kVkControl = 17, kVkMenu = 18, kVkEscape = 0x1B, kVkReturn = 0x0D, kVkInsert = 0x2D,
              kVkDelete = 0x2E;

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// A shortcut whose key is just Shift, Ctrl or Alt is unfinished: it is shown while the key is held
// and dropped on release or when the focus leaves.
bool IsBareModifier(int Vk) { return Vk == kVkShift || Vk == kVkControl || Vk == kVkMenu; }

// Qt numbers its keys differently from Windows, so ranges are shifted and the rest is looked up:
// F5 becomes 0x70 + 4 = 0x74. A key that is not covered gives 0 and cannot be recorded.
int VirtualKeyOf(int QtKey) {
  if (QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z) return 'A' + (QtKey - Qt::Key_A);
  if (QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9) return '0' + (QtKey - Qt::Key_0);
  if (QtKey >= Qt::Key_F1 && QtKey <= Qt::Key_F24) return 0x70 + (QtKey - Qt::Key_F1);
  switch (QtKey) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Return:
    // The main Return key and Enter on the numeric pad become the same shortcut.
    case Qt::Key_Enter: return kVkReturn;
    case Qt::Key_Escape: return kVkEscape;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return kVkInsert;
    case Qt::Key_Delete: return kVkDelete;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_Shift: return kVkShift;
    case Qt::Key_Control: return kVkControl;
    case Qt::Key_Alt: return kVkMenu;
    case Qt::Key_BracketLeft: return 0xDB;
    case Qt::Key_BracketRight: return 0xDD;
    default: return 0;
  }
}

}  // namespace

// The key code fills the low byte and the modifiers are added as bits above it: Ctrl+Delete is
// 0x2E with scCtrl set. 0 means the key has no code, whatever modifiers are held.
std::uint16_t ShortCutOfKeyEvent(int QtKey, Qt::KeyboardModifiers Modifiers) {
  const int vk = VirtualKeyOf(QtKey);
  if (!vk) return 0;
  std::uint16_t r = static_cast<std::uint16_t>(vk);
  // Shift+Tab arrives as its own key; it is Tab with Shift.
  if ((Modifiers & Qt::ShiftModifier) || QtKey == Qt::Key_Backtab) r |= scShift;
  if (Modifiers & Qt::ControlModifier) r |= scCtrl;
  if (Modifiers & Qt::AltModifier) r |= scAlt;
  return r;
}

// ---- TXShortcutEditor

TXShortcutEditor::TXShortcutEditor(QWidget *Parent) : QWidget(Parent) {
  setFocusPolicy(Qt::StrongFocus);
  // paintEvent fills the whole rectangle itself, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Keeps an input method from composing text out of the keys, which are wanted one by one.
  setAttribute(Qt::WA_InputMethodEnabled, false);
}

// Setting the value already held stays silent. FHotKey is changed before OnChange runs, so the
// handler reads the new value.
void TXShortcutEditor::SetHotKey(std::uint16_t Value) {
  if (Value == FHotKey) return;
  FHotKey = Value;
  update();
  if (OnChange) OnChange();
}

void TXShortcutEditor::SetNoneStr(const std::u16string &S) {
  fNoneStr = S;
  update();
}

std::u16string TXShortcutEditor::DisplayText() const {
  if (FHotKey == 0) return fNoneStr;
  const std::string t = ShortCutToText(FHotKey);
  // A value without a text is shown as its decimal number, so the field does not look empty.
  if (t.empty()) return QString::number(FHotKey).toStdU16String();
  return QString::fromStdString(t).toStdU16String();
}

bool TXShortcutEditor::event(QEvent *E) {
  // Tab and Shift+Tab are keys like any other, except in escape mode, where
  // they move the focus as in any dialog.
  if (E->type() == QEvent::KeyPress) {
    auto *k = static_cast<QKeyEvent *>(E);
    if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && !FEscape) {
      // QWidget::event would use Tab to move the focus before keyPressEvent saw it.
      keyPressEvent(k);
      return true;
    }
  }
  // Qt sends this event before it triggers a matching shortcut. Accepting it means that typing a
  // combination already in use records it here and does not run its command.
  if (E->type() == QEvent::ShortcutOverride) {
    E->accept();  // every key reaches the control first
    return true;
  }
  return QWidget::event(E);
}

// The order of the checks matters. Plain Escape enters escape mode, then OnEscape may take the
// next key, and whatever is left is recorded. A second Escape passes the first check, so Escape
// itself can become the shortcut if the handler leaves it alone.
void TXShortcutEditor::keyPressEvent(QKeyEvent *E) {
  FKeyDown = true;
  const int vk = VirtualKeyOf(E->key());
  // Drops other flags such as the keypad one; with it, Enter on the numeric pad would match
  // neither NoModifier nor ControlModifier in the handler.
  const Qt::KeyboardModifiers mods = E->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  E->accept();
  if (vk == kVkEscape && mods == Qt::NoModifier && !FEscape) {
    FEscape = true;
    update();
    return;
  }
  // Ctrl goes down before Enter does, so a modifier alone must not end escape mode, or Ctrl+Enter
  // could never reach the handler.
  if (FEscape && IsBareModifier(vk)) return;
  if (FEscape && OnEscape) {
    int key = E->key();
    OnEscape(key, mods);
    // The handler used the key as a command, so it is not recorded and the mode ends.
    if (key == 0) {
      FEscape = false;
      update();
      return;
    }
  }
  const std::uint16_t sc = ShortCutOfKeyEvent(E->key(), mods);
  if (!sc) return;
  // In escape mode even an unchanged shortcut goes through, since the mode has to end and the red
  // frame has to go.
  if (sc != FHotKey || FEscape) {
    FEscape = false;
    FHotKey = sc;
    update();
    if (OnChange) OnChange();
  }
}

void TXShortcutEditor::keyReleaseEvent(QKeyEvent *E) {
  E->accept();
  // FKeyDown is cleared when the focus leaves, so the release of a key pressed elsewhere is
  // ignored, such as the Delete that removed a line in the list and moved the focus here.
  if (!FKeyDown) return;
  // Ctrl pressed and released alone goes back to none. After Ctrl+K the low byte is 0x4B, so the
  // shortcut stays.
  if (IsBareModifier(FHotKey & 0xFF))
    SetHotKey(0);
  else
    FOldKey = FHotKey;
  update();
}

void TXShortcutEditor::focusInEvent(QFocusEvent *E) {
  FHasFocus = true;
  FEscape = false;
  update();
  QWidget::focusInEvent(E);
}

void TXShortcutEditor::focusOutEvent(QFocusEvent *E) {
  FHasFocus = false;
  FKeyDown = false;
  // If the focus goes while a modifier is held, its release never arrives here, so the unfinished
  // shortcut is dropped now.
  if (IsBareModifier(FHotKey & 0xFF)) {
    FOldKey = 0;
    SetHotKey(0);
  }
  FEscape = false;
  update();
  QWidget::focusOutEvent(E);
}

void TXShortcutEditor::mousePressEvent(QMouseEvent *E) {
  if (focusPolicy() & Qt::TabFocus) setFocus(Qt::MouseFocusReason);
  QWidget::mousePressEvent(E);
}

void TXShortcutEditor::paintEvent(QPaintEvent *) {
  QPainter p(this);
  QStyleOptionFrame frame;
  frame.initFrom(this);
  frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, this);
  frame.state |= QStyle::State_Sunken;
  p.fillRect(rect(), palette().color(QPalette::Base));
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &p, this);
  p.setPen(palette().color(QPalette::Text));
  const QString text = Q(DisplayText());
  const QRect textRect = rect().adjusted(3, 2, -3, 0);
  p.drawText(textRect, Qt::AlignLeft | Qt::AlignTop, text);
  if (FEscape) {
    p.setPen(QPen(Qt::red, 1));
    // A one pixel pen draws the right and bottom lines just past the rectangle's size, so it is
    // made one smaller to keep them inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  if (FHasFocus) {
    // The caret, 1 pixel after the text.
    const int x = textRect.left() + fontMetrics().horizontalAdvance(text) + 1;
    p.fillRect(QRect(x, textRect.top(), 1, fontMetrics().height() + 2), palette().color(QPalette::Text));
  }
}

// ---- TfCustomizeScEdForm

TfCustomizeScEdForm::TfCustomizeScEdForm(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("fCustomizeScEdForm"));
  setWindowTitle(Q(GetNamedUIString(u"ShortcutEditor")));
  auto *grid = new QGridLayout(this);
  ListBox = new QListWidget(this);
  ListBox->setObjectName(QStringLiteral("ListBox"));
  FMyHotKey = new TXShortcutEditor(this);
  FMyHotKey->setObjectName(QStringLiteral("FMyHotKey"));
  FMyHotKey->setFixedSize(107, 19);
  FMyHotKey->SetNoneStr(GetNamedUIString(u"none"));
  btAdd = new QPushButton(QStringLiteral("Add"), this);
  btRemove = new QPushButton(QStringLiteral("Remove"), this);
  btMoveDown = new QPushButton(QStringLiteral("Move down"), this);
  btMoveUp = new QPushButton(QStringLiteral("Move up"), this);
  btClose = new QPushButton(QStringLiteral("Close"), this);
  // In a dialog, Qt would otherwise let Enter press one of these buttons, for example while the
  // list has the focus.
  for (QPushButton *b : {btAdd, btRemove, btMoveDown, btMoveUp, btClose}) b->setAutoDefault(false);
  for (QPushButton *b : {btAdd, btRemove, btMoveDown, btMoveUp}) b->setEnabled(false);
  grid->addWidget(ListBox, 0, 0, 6, 1);
  grid->addWidget(FMyHotKey, 0, 1);
  grid->addWidget(btAdd, 1, 1);
  grid->addWidget(btRemove, 2, 1);
  grid->addWidget(btMoveUp, 3, 1);
  grid->addWidget(btMoveDown, 4, 1);
  grid->addWidget(btClose, 6, 1);
  grid->addWidget(new QLabel(QStringLiteral("Only one shortcut per item is supported"), this), 6, 0);
  setTabOrder(ListBox, FMyHotKey);
  ListBox->installEventFilter(this);

  FMyHotKey->OnChange = [this] { UpdateButtons(); };
  // Setting Key to 0 tells the editor that the key was used; a key left as it is gets recorded as
  // the shortcut.
  FMyHotKey->OnEscape = [this](int &Key, Qt::KeyboardModifiers Mods) {
    const bool plain = Mods == Qt::NoModifier;
    if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && Mods == Qt::ControlModifier) {
      Key = 0;
      Apply();
      // Has to be set before accept(), which ends in done(), so that the comparison and the
      // question are skipped.
      FClosing = true;
      accept();
    } else if (plain && (Key == Qt::Key_Return || Key == Qt::Key_Enter || Key == Qt::Key_Insert)) {
      Key = 0;
      AddClick();
    } else if (plain && Key == Qt::Key_Delete) {
      Key = 0;
      RemoveClick();
    }
  };
  connect(btAdd, &QPushButton::clicked, this, [this] { AddClick(); });
  connect(btRemove, &QPushButton::clicked, this, [this] { RemoveClick(); });
  connect(btMoveUp, &QPushButton::clicked, this, [this] { MoveClick(-1); });
  connect(btMoveDown, &QPushButton::clicked, this, [this] { MoveClick(1); });
  connect(btClose, &QPushButton::clicked, this, [this] { reject(); });
  connect(ListBox, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
}

// The value travels with the line, so the text is never parsed back. Row must be an existing line.
std::uint16_t TfCustomizeScEdForm::LineShortcut(int Row) const {
  return static_cast<std::uint16_t>(ListBox->item(Row)->data(Qt::UserRole).toUInt());
}

// The item is kept by pointer and not owned, so it must outlive its use here. With nullptr the
// list is empty and Apply does nothing.
void TfCustomizeScEdForm::SetItem(TPropertyLayoutItem *Item, std::uint16_t Shortcut) {
  FItem = Item;
  ListBox->clear();
  if (Item)
    for (int i = 0; i < Item->ShortCutCount(); ++i) {
      auto *line = new QListWidgetItem(QString::fromStdString(ShortCutToText(Item->GetShortCut(i))), ListBox);
      line->setData(Qt::UserRole, static_cast<unsigned>(Item->GetShortCut(i)));
    }
  FMyHotKey->SetHotKey(Shortcut);
  FMyHotKey->setFocus();
  // Called directly because SetHotKey reports nothing when the preset equals the value already
  // held.
  UpdateButtons();
}

// Add needs a shortcut that is not in the list yet. With three lines and row 0 current, Move down
// is enabled and Move up is not; on row 2 it is the other way round.
void TfCustomizeScEdForm::UpdateButtons() {
  const std::uint16_t sc = FMyHotKey->HotKey();
  bool listed = false;
  for (int i = 0; i < ListBox->count(); ++i) listed = listed || LineShortcut(i) == sc;
  btAdd->setEnabled(sc != 0 && !listed);
  const int row = ListBox->currentRow();
  btRemove->setEnabled(row >= 0);
  btMoveUp->setEnabled(row > 0);
  btMoveDown->setEnabled(row >= 0 && row + 1 < ListBox->count());
}

void TfCustomizeScEdForm::AddClick() {
  // Escape followed by Enter or Insert gets here without the button, so its state is checked to
  // keep out empty and duplicate shortcuts.
  if (!btAdd->isEnabled()) return;
  const std::uint16_t sc = FMyHotKey->HotKey();
  auto *line = new QListWidgetItem(QString::fromStdString(ShortCutToText(sc)), ListBox);
  line->setData(Qt::UserRole, static_cast<unsigned>(sc));
  ListBox->setCurrentItem(line);
  FMyHotKey->SetHotKey(0);
  FMyHotKey->setFocus();
  UpdateButtons();
}

void TfCustomizeScEdForm::RemoveClick() {
  const int row = ListBox->currentRow();
  if (row < 0) return;
  // takeItem hands the line over to the caller, who has to delete it.
  delete ListBox->takeItem(row);
  // The selection stays on the same row, or moves to the new last one: removing row 2 of three
  // selects row 1.
  if (ListBox->count() > 0) ListBox->setCurrentRow(std::min(row, ListBox->count() - 1));
  FMyHotKey->setFocus();
  UpdateButtons();
}

void TfCustomizeScEdForm::MoveClick(int Dir) {
  const int row = ListBox->currentRow(), to = row + Dir;
  if (row < 0 || to < 0 || to >= ListBox->count()) return;
  // Both row numbers are worked out before this, as taking the line out can change the current
  // row.
  QListWidgetItem *line = ListBox->takeItem(row);
  ListBox->insertItem(to, line);
  ListBox->setCurrentRow(to);
  UpdateButtons();
}

// Order counts too: the same shortcuts in another sequence are a change.
bool TfCustomizeScEdForm::ListChanged() const {
  if (!FItem) return false;
  if (FItem->ShortCutCount() != ListBox->count()) return true;
  for (int i = 0; i < ListBox->count(); ++i)
    if (FItem->GetShortCut(i) != LineShortcut(i)) return true;
  return false;
}

void TfCustomizeScEdForm::Apply() {
  if (!FItem) return;
  FItem->ClearShortcuts();
  // An empty list is marked as none explicitly, beyond having its shortcuts cleared.
  if (ListBox->count() == 0) FItem->SetShortcutsNone();
  for (int i = 0; i < ListBox->count(); ++i) FItem->AddShortCut(LineShortcut(i));
  FWasApplied = true;
}

// Accepting, rejecting and closing the window all come through here, so the question has one
// place. Cancel returns before the base call and the dialog stays open; No closes it and drops the
// list; Yes applies first.
void TfCustomizeScEdForm::done(int R) {
  if (!FClosing && ListChanged()) {
    const int answer =
        AskYesNoCancel(GetNamedUIString(u"ShortcutEditor") + u"\r\n\r\n" + GetNamedUIString(u"ApplyModSetsQ"));
    if (answer == IDCANCEL) return;
    if (answer == IDYES) Apply();
  }
  FClosing = false;
  TBasicForm::done(R);
}

// Reached when the focus is outside the shortcut field, which accepts the keys it receives and
// uses Escape for its own mode.
void TfCustomizeScEdForm::keyPressEvent(QKeyEvent *E) {
  if (E->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  TBasicForm::keyPressEvent(E);
}

bool TfCustomizeScEdForm::eventFilter(QObject *O, QEvent *E) {
  if (O == ListBox && E->type() == QEvent::KeyPress) {
    auto *k = static_cast<QKeyEvent *>(E);
    if (k->key() == Qt::Key_Delete && k->modifiers() == Qt::NoModifier) {
      RemoveClick();
      // Stops the key here, so the list does not handle it as well.
      return true;
    }
  }
  return TBasicForm::eventFilter(O, E);
}

// The answer is whether Apply ran, not the dialog's result: the Close button rejects, even when
// the user then says Yes to applying.
bool EditItemShortcuts(QWidget *Owner, TPropertyLayoutItem &Item, std::uint16_t Shortcut) {
  TfCustomizeScEdForm form(Owner);
  form.SetItem(&Item, Shortcut);
  form.exec();
  return form.WasApplied();
}
