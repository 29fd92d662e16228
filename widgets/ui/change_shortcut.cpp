/*
 * Lets the user type a new shortcut in a modal dialog and hands it back to the preferences. A key
 * press in THotKeyEdit becomes a 16-bit shortcut, SetHotKey stores it and calls OnChange, and
 * TChange_ShortCut::HotKey1Change then asks OnVerify and puts the current key back if the new one
 * is refused. ChangeHotKeyDialog fills both edits before it sets OnVerify, so the verifier sees
 * only later changes. A static object registers this function as the preferences' hook.
 */
#include "widgets/ui/change_shortcut.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include "config/ui/pref_program_services.h"
#include "foundation/messages.h"

namespace {

// Flags above the key code in the low byte: Ctrl+Shift+A is 0x4000 | 0x2000 | 0x41 = 0x6041.
constexpr std::uint16_t kShift = 0x2000, kCtrl = 0x4000, kAlt = 0x8000;

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

}  // namespace

std::uint8_t HotKeyCodeOfQtKey(int K) {
  // Qt's values for these keys are the ASCII codes, which the virtual key codes share, so A stays
  // 0x41.
  if ((K >= Qt::Key_0 && K <= Qt::Key_9) || (K >= Qt::Key_A && K <= Qt::Key_Z)) return static_cast<std::uint8_t>(K);
  // F5 gives 0x70 + 4 = 0x74, and F24 ends the run at 0x87.
  if (K >= Qt::Key_F1 && K <= Qt::Key_F24) return static_cast<std::uint8_t>(0x70 + (K - Qt::Key_F1));
  switch (K) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Print: return 0x2C;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    default: return 0;
  }
}

THotKeyEdit::THotKeyEdit(QWidget *Parent) : QWidget(Parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);
}

void THotKeyEdit::SetHotKey(std::uint16_t Key) {
  // An equal key is not reported, so retyping the shown shortcut does not ask the verifier again.
  if (Key == fHotKey) return;
  fHotKey = Key;
  update();
  if (OnChange) OnChange();
}

QSize THotKeyEdit::sizeHint() const { return {160, fontMetrics().height() + 8}; }

void THotKeyEdit::keyPressEvent(QKeyEvent *E) {
  const std::uint8_t vk = HotKeyCodeOfQtKey(E->key());
  const Qt::KeyboardModifiers m = E->modifiers();
  // Shift is left out of the test, so with RequireModifier Shift+A is passed on while Ctrl+A is
  // taken as 0x4041.
  if (!vk || (RequireModifier && !(m & (Qt::ControlModifier | Qt::AltModifier)))) {
    // Not taken: a modifier alone, a key without a code, a key without Ctrl
    // or Alt; Enter and Esc reach the dialog's buttons.
    QWidget::keyPressEvent(E);
    return;
  }
  std::uint16_t key = vk;
  if (m & Qt::ShiftModifier) key |= kShift;
  if (m & Qt::ControlModifier) key |= kCtrl;
  if (m & Qt::AltModifier) key |= kAlt;
  SetHotKey(key);
  E->accept();
}

void THotKeyEdit::paintEvent(QPaintEvent *) {
  QPainter p(this);
  QStyleOptionFrame o;
  o.initFrom(this);
  o.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &o, this);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &o, &p, this);
  const QString text = fHotKey ? Q(ShortCutToLngText(fHotKey, false)) : Q(GetLngString(434));
  p.setPen(palette().color(isEnabled() ? QPalette::Text : QPalette::PlaceholderText));
  p.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
}

// The style draws the frame from the focus state that initFrom reads, so a focus change needs a
// repaint.
void THotKeyEdit::focusInEvent(QFocusEvent *E) {
  QWidget::focusInEvent(E);
  update();
}

void THotKeyEdit::focusOutEvent(QFocusEvent *E) {
  QWidget::focusOutEvent(E);
  update();
}

TChange_ShortCut::TChange_ShortCut(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("Change_ShortCut"));
  setWindowTitle(QStringLiteral("Change Hotkey"));
  auto *grid = new QGridLayout;
  HotKey1 = new THotKeyEdit(this);
  HotKey1->setObjectName(QStringLiteral("HotKey1"));
  HotKey1->RequireModifier = true;
  HotKey2 = new THotKeyEdit(this);
  HotKey2->setObjectName(QStringLiteral("HotKey2"));
  HotKey2->setEnabled(false);
  auto *l1 = new QLabel(QStringLiteral("&New hotkey"), this);
  l1->setBuddy(HotKey1);
  auto *l2 = new QLabel(QStringLiteral("&Current hotkey:"), this);
  l2->setBuddy(HotKey2);
  grid->addWidget(l1, 0, 0);
  grid->addWidget(HotKey1, 0, 1);
  grid->addWidget(l2, 1, 0);
  grid->addWidget(HotKey2, 1, 1);
  Button1 = new QPushButton(QStringLiteral("&OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  Button2 = new QPushButton(QStringLiteral("Cancel"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  auto *outer = new QVBoxLayout(this);
  outer->addLayout(grid);
  outer->addLayout(buttons);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  OnVerify = nullptr;
  HotKey1->OnChange = [this] { HotKey1Change(); };
}

void TChange_ShortCut::showEvent(QShowEvent *E) {
  TBasicForm::showEvent(E);
  // The new key can be typed at once, without a click into the edit.
  HotKey1->setFocus();
}

void TChange_ShortCut::HotKey1Change() {
  // Putting the current key back calls this method again through OnChange; both edits are then
  // equal, and the call ends here.
  if (HotKey1->HotKey() == HotKey2->HotKey() || !OnVerify) return;
  // A verifier that leaves the flag alone accepts.
  bool accept = true;
  OnVerify(HotKey1->HotKey(), accept);
  if (!accept) HotKey1->SetHotKey(HotKey2->HotKey());
}

bool ChangeHotKeyDialog(const std::u16string &, std::uint32_t &Key,
                        const std::function<bool(std::uint32_t)> &Verify) {
  auto *d = TBasicForm::CreateForm<TChange_ShortCut>();
  // HotKey1 is still read after exec returns, so closing must not delete the form.
  d->setAttribute(Qt::WA_DeleteOnClose, false);
  d->HotKey1->SetHotKey(static_cast<std::uint16_t>(Key));
  d->HotKey2->SetHotKey(static_cast<std::uint16_t>(Key));
  d->OnVerify = [Verify](std::uint16_t K, bool &Accept) {
    if (Verify) Accept = Verify(K);
  };
  const bool ok = d->exec() == QDialog::Accepted;
  // Cancel leaves the caller's Key as it was.
  if (ok) Key = d->HotKey1->HotKey();
  // The form is freed through the release queue.
  d->Release();
  return ok;
}

namespace {

// Its constructor runs during static initialisation, so the hook is set without a call from
// elsewhere.
struct THookFiller {
  THookFiller() { PrefPageHooks().ChangeHotKey = ChangeHotKeyDialog; }
} gHookFiller;

}  // namespace
