/*
 * Runs the line edits that carry a button at their right end, and the buttons inside them. In the
 * spin edit the visible text is the master copy: a step or a new limit first copies it into
 * fValues, lets that object compute, and writes the result back through SetTextQuietly. The button
 * pair only tracks the mouse and reports the start and end of a press through two callbacks, which
 * step the value and run or stop the repeat timer. The button edit sends a click and its shortcut
 * to the same OnClick.
 */
#include "widgets/ui/x_spin_edit.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

namespace {

// The button is a square as high as the client area at the right end; the
// text keeps clear of it.
QRect ButtonRect(const QLineEdit &E) {
  const QRect C = E.contentsRect();
  const int Side = C.height();
  // QRect::right() is the last pixel inside, hence the + 1. Contents 80 wide and 24 high from x 0
  // give 80 - 24 = 56, a 24 pixel square; contents narrower than high stop at 0 and the button
  // takes the whole width.
  const int Left = std::max(0, C.right() + 1 - Side);
  return QRect(Left, C.top(), C.right() + 1 - Left, Side);
}

}  // namespace

// ---- TXDoubleSpinButton

TXDoubleSpinButton::TXDoubleSpinButton(QWidget *Parent) : QWidget(Parent) {
  setCursor(Qt::ArrowCursor);
  setMouseTracking(true);
}

void TXDoubleSpinButton::SetPressed(int V) {
  if (fPressed == V) return;
  fPressed = V;
  update();
}

void TXDoubleSpinButton::paintEvent(QPaintEvent *) {
  QPainter P(this);
  QStyleOptionSpinBox O;
  O.initFrom(this);
  for (int Half : {1, 2}) {
    QStyleOption A;
    A.initFrom(this);
    // The lower half takes the odd row: a height of 23 splits into 11 and 12. HalfAt divides at
    // the same height() / 2, so the half drawn sunken is the half that was hit.
    A.rect = Half == 1 ? QRect(0, 0, width(), height() / 2) : QRect(0, height() / 2, width(), height() - height() / 2);
    if (!isEnabled()) A.state &= ~QStyle::State_Enabled;
    if (fPressed == Half) A.state |= QStyle::State_Sunken;
    if (FHot) A.state |= QStyle::State_MouseOver;
    style()->drawPrimitive(QStyle::PE_PanelButtonTool, &A, &P, this);
    style()->drawPrimitive(Half == 1 ? QStyle::PE_IndicatorSpinUp : QStyle::PE_IndicatorSpinDown, &A, &P, this);
  }
}

void TXDoubleSpinButton::mousePressEvent(QMouseEvent *E) {
  if (parentWidget() && parentWidget()->isEnabled()) parentWidget()->setFocus(Qt::MouseFocusReason);
  if (!fTracking && E->button() == Qt::LeftButton) {
    fTracking = true;
    SetPressed(HalfAt(E->position().toPoint().y()));
    if (fOnStartTracking) fOnStartTracking();
  }
}

void TXDoubleSpinButton::mouseMoveEvent(QMouseEvent *E) {
  if (fTracking) {
    const bool Inside = rect().contains(E->position().toPoint());
    // Dragging out of the button ends the spin while fTracking stays set, and coming back starts
    // it again with the half now under the pointer. Moving between the halves without leaving
    // keeps the first one.
    if (!Inside && fPressed != 0) {
      SetPressed(0);
      if (fOnEndTracking) fOnEndTracking();
    } else if (Inside && fPressed == 0) {
      SetPressed(HalfAt(E->position().toPoint().y()));
      if (fOnStartTracking) fOnStartTracking();
    }
  }
  FHot = true;
  update();
}

void TXDoubleSpinButton::mouseReleaseEvent(QMouseEvent *E) {
  if (fTracking && E->button() == Qt::LeftButton) {
    fTracking = false;
    // A pointer that had already left was reported as ended in mouseMoveEvent; this keeps one end
    // call for one start call.
    const bool WasPressed = fPressed != 0;
    SetPressed(0);
    if (WasPressed && fOnEndTracking) fOnEndTracking();
  }
}

void TXDoubleSpinButton::enterEvent(QEnterEvent *) {
  FHot = true;
  update();
}

void TXDoubleSpinButton::leaveEvent(QEvent *) {
  FHot = false;
  update();
}

// ---- TXSpinEdit

TXSpinEdit::TXSpinEdit(QWidget *Parent) : QLineEdit(Parent), FBtn(new TXDoubleSpinButton(this)), fTimer(new QTimer(this)) {
  FDefColor = palette().color(QPalette::Text);
  FErrColor = Qt::red;
  setText(QStringLiteral("0"));
  connect(this, &QLineEdit::textChanged, this, [this] { TextChanged(); });
  connect(fTimer, &QTimer::timeout, this, [this] { RepeatTick(); });
  FBtn->fOnStartTracking = [this] { StartSpin(); };
  FBtn->fOnEndTracking = [this] { StopSpin(); };
  PlaceButton();
}

// An equal text is not set again, because setText would move the cursor to the end and clear the
// undo history. A different text still emits textChanged, so TextChanged checks the colour again.
void TXSpinEdit::SetTextQuietly(const std::u16string &T) {
  if (text().toStdU16String() != T) setText(QString::fromStdU16String(T));
  fValues.SetText(T);
}

std::int32_t TXSpinEdit::Value() {
  fValues.SetText(text().toStdU16String());
  return fValues.Value();
}

void TXSpinEdit::SetMinValue(std::int32_t V) {
  fValues.SetText(text().toStdU16String());
  fValues.SetMinValue(V);
  SetTextQuietly(fValues.Text());
}

void TXSpinEdit::SetMaxValue(std::int32_t V) {
  fValues.SetText(text().toStdU16String());
  fValues.SetMaxValue(V);
  SetTextQuietly(fValues.Text());
}

void TXSpinEdit::SetValue(std::int32_t V) {
  fValues.SetValue(V);
  SetTextQuietly(fValues.Text());
}

void TXSpinEdit::IncValue(bool Down) {
  fValues.SetText(text().toStdU16String());
  fValues.IncValue(Down);
  SetTextQuietly(fValues.Text());
  end(false);
}

bool TXSpinEdit::ShowsError() const { return palette().color(QPalette::Text) == FErrColor; }

void TXSpinEdit::TextChanged() {
  fValues.SetText(text().toStdU16String());
  std::int32_t V = 0;
  QPalette P = palette();
  P.setColor(QPalette::Text, fValues.ValidateText(V) ? FDefColor : FErrColor);
  setPalette(P);
}

void TXSpinEdit::keyPressEvent(QKeyEvent *E) {
  if (E->key() == Qt::Key_Up || E->key() == Qt::Key_Down) {
    IncValue(E->key() == Qt::Key_Down);
    E->accept();
    return;
  }
  const QString T = E->text();
  // Keys without text, such as Left or Home, and Ctrl combinations such as Ctrl+V go on to
  // QLineEdit. Pasted text therefore skips this filter and is judged by TextChanged instead.
  if (!T.isEmpty() && !(E->modifiers() & Qt::ControlModifier) && !TSpinEditValues::AcceptsChar(T[0].unicode())) {
    E->accept();  // dropped: only digits may be typed
    return;
  }
  QLineEdit::keyPressEvent(E);
}

void TXSpinEdit::focusInEvent(QFocusEvent *E) {
  QLineEdit::focusInEvent(E);
  PlaceButton();
  // QLineEdit selects the whole text when the focus arrives by Tab; end(false) drops that
  // selection, so it has to follow the base call.
  end(false);
  fValues.SetText(text().toStdU16String());
  fValues.FocusGained();
}

void TXSpinEdit::focusOutEvent(QFocusEvent *E) {
  fValues.SetText(text().toStdU16String());
  // The corrected text is written back, as with 99 under a maximum of 10, which becomes 10.
  // Stopping the timer keeps a held button from stepping an edit that has lost the focus.
  fValues.FocusLost();
  SetTextQuietly(fValues.Text());
  fTimer->stop();
  QLineEdit::focusOutEvent(E);
}

void TXSpinEdit::resizeEvent(QResizeEvent *E) {
  QLineEdit::resizeEvent(E);
  PlaceButton();
}

void TXSpinEdit::changeEvent(QEvent *E) {
  if (E->type() == QEvent::EnabledChange) FBtn->setEnabled(isEnabled());
  QLineEdit::changeEvent(E);
}

void TXSpinEdit::PlaceButton() {
  const QRect R = ButtonRect(*this);
  FBtn->setGeometry(R);
  setTextMargins(0, 0, R.width(), 0);
}

// The button stores its pressed half before it calls back, so Pressed() is already right here;
// fMDir true means down. The first step comes at once and the timer serves the ones after it.
void TXSpinEdit::StartSpin() {
  fMDir = FBtn->Pressed() == 2;
  IncValue(fMDir);
  fTimer->start(fRepeat.Start());
}

void TXSpinEdit::RepeatTick() {
  IncValue(fMDir);
  const int Next = fRepeat.Tick();
  // The timer repeats by itself, so it is started again only when the interval changes or it was
  // not running.
  if (fTimer->interval() != Next || !fTimer->isActive()) fTimer->start(Next);
}

void TXSpinEdit::StopSpin() {
  fTimer->stop();
  end(false);
  update();
}

// ---- TXThemedButton

TXThemedButton::TXThemedButton(QWidget *Parent) : QWidget(Parent) {
  setCursor(Qt::ArrowCursor);
  setAttribute(Qt::WA_Hover);
}

void TXThemedButton::SetText(const QString &T) {
  if (T == fText) return;
  fText = T;
  update();
}

void TXThemedButton::SetState(TButtonState S) {
  if (S == FState) return;
  FState = S;
  update();
}

void TXThemedButton::paintEvent(QPaintEvent *) {
  QPainter P(this);
  QStyleOptionButton O;
  O.initFrom(this);
  O.rect = rect();
  O.text = fText;
  if (FState == bsPressed) O.state |= QStyle::State_Sunken;
  else O.state |= QStyle::State_Raised;
  if (FState == bsHot) O.state |= QStyle::State_MouseOver;
  if (!isEnabled()) O.state &= ~QStyle::State_Enabled;
  style()->drawControl(QStyle::CE_PushButtonBevel, &O, &P, this);
  if (isEnabled()) {
    P.setPen(palette().color(QPalette::ButtonText));
    P.drawText(rect(), Qt::AlignCenter, fText);
  } else {
    P.setPen(palette().color(QPalette::Light));
    P.drawText(rect().translated(1, 1), Qt::AlignCenter, fText);
    P.setPen(palette().color(QPalette::Dark));
    P.drawText(rect(), Qt::AlignCenter, fText);
  }
}

void TXThemedButton::mousePressEvent(QMouseEvent *E) {
  if (E->button() != Qt::LeftButton) return;
  FIsDown = true;
  SetState(bsPressed);
}

void TXThemedButton::mouseReleaseEvent(QMouseEvent *E) {
  if (E->button() != Qt::LeftButton) return;
  const bool WasPressed = FState == bsPressed;
  if (FIsDown && rect().contains(E->position().toPoint()) && OnClick) OnClick();
  FIsDown = false;
  SetState(WasPressed ? bsHot : bsNormal);
}

// FIsDown outlives a leave, so entering again before the release shows the pressed look.
void TXThemedButton::enterEvent(QEnterEvent *) { SetState(FIsDown ? bsPressed : bsHot); }
void TXThemedButton::leaveEvent(QEvent *) { SetState(bsNormal); }

void TXThemedButton::changeEvent(QEvent *E) {
  if (E->type() == QEvent::EnabledChange) update();
  QWidget::changeEvent(E);
}

// ---- TXButtonEdit

TXButtonEdit::TXButtonEdit(QWidget *Parent)
    : QLineEdit(Parent), FBtn(new TXThemedButton(this)), FShortCut(QKeySequence(Qt::CTRL | Qt::Key_Return)) {
  FBtn->SetText(QString(QChar(0x2026)));
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (FAutoExpand) ProcessChange();
  });
  PlaceButton();
}

void TXButtonEdit::SetAutoExpand(bool V) {
  FAutoExpand = V;
  if (V) ProcessChange();
}

void TXButtonEdit::ProcessChange() {
  const QFontMetrics M(font());
  int W = M.horizontalAdvance(text()) + 2 * height();
  if (W > FMaxExpandSize) W = FMaxExpandSize;
  const int Least = M.horizontalAdvance(QStringLiteral("WWWW"));
  // The lower bound comes last and wins over the upper one: with FMaxExpandSize at its initial 0
  // the width is that of four Ws whatever the text. The resize then leads to resizeEvent, which
  // moves the button.
  if (W < Least) W = Least;
  resize(W, height());
}

void TXButtonEdit::keyPressEvent(QKeyEvent *E) {
  const bool Enter = E->key() == Qt::Key_Return || E->key() == Qt::Key_Enter;
  // Both Enter keys are brought to one form: Ctrl with the keypad Enter arrives as Key_Enter with
  // KeypadModifier and is compared as Ctrl+Return.
  const Qt::KeyboardModifiers Mods = E->modifiers() & ~Qt::KeypadModifier;
  const int Key = E->key() == Qt::Key_Enter ? Qt::Key_Return : E->key();
  if (!FShortCut.isEmpty() && QKeySequence(QKeyCombination(Mods, static_cast<Qt::Key>(Key))) == FShortCut) {
    if (FBtn->OnClick) FBtn->OnClick();
    E->accept();
    return;
  }
  // A plain Enter ends here, so returnPressed is not emitted and the key does not reach the
  // parent, for example a dialog with a default button.
  if (Enter) {
    E->accept();
    return;
  }
  QLineEdit::keyPressEvent(E);
}

void TXButtonEdit::resizeEvent(QResizeEvent *E) {
  PlaceButton();
  QLineEdit::resizeEvent(E);
  if (OnResize) OnResize();
}

void TXButtonEdit::changeEvent(QEvent *E) {
  if (E->type() == QEvent::EnabledChange) FBtn->setEnabled(isEnabled());
  QLineEdit::changeEvent(E);
}

void TXButtonEdit::PlaceButton() {
  const QRect R = ButtonRect(*this);
  FBtn->setGeometry(R);
  setTextMargins(2, 0, R.width(), 0);
}

// ---- TILCEdit

TILCEdit::TILCEdit(QWidget *Parent) : QLineEdit(Parent) {
  if (QInputMethod *IM = QGuiApplication::inputMethod())
    connect(IM, &QInputMethod::localeChanged, this, [this] {
      if (OnInputLngChange) OnInputLngChange();
    });
}
