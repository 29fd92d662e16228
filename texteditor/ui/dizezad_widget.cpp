/*
 * Hosts the TDizezAdW editor in a Qt scroll area and translates between the two. Qt's key, mouse,
 * focus, resize and paint events become calls on the editor, and the editor's window requests come
 * back as changes to the viewport, scroll bars, timers and caret. Scroll values travel both ways,
 * so a flag keeps the editor's own updates from returning to it as user scrolling. Painting goes
 * through an image that all editors share, and the caret is inverted over the copied result. The
 * measuring canvas and its font cache are shared between editors too.
 */
#include "texteditor/ui/dizezad_widget.h"

#include <QGestureEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QScroller>
#include <QTapAndHoldGesture>

#include <memory>
#include <utility>
#include <vector>

#include "foundation/charsets.h"
#include "foundation/ui/qt_canvas.h"

namespace {

// The one off-screen image of every editor, grown to the largest view painted.
QImage &OffscreenImage(const QSize &Need) {
  // The image only grows, each side on its own: after views of 300x200 and 200x400 it is 300x400.
  // Growing discards the old pixels, and between paints it may hold another editor's view, so a
  // caller must paint an area before copying it.
  static QImage image;
  if (image.width() < Need.width() || image.height() < Need.height())
    image = QImage(std::max(image.width(), Need.width()), std::max(image.height(), Need.height()),
                   QImage::Format_RGB32);
  return image;
}

// The canvas of painting: a run of a line is drawn at its top-left without
// the rectangle layout of general text, which the runs never need.
class TEditorCanvas : public TQtCanvas {
public:
  using TQtCanvas::TQtCanvas;
  // A line selects its runs' fonts in turn, and a run its colour: the
  // painter's font is made again only when more than the colour changed.
  void SetFont(const TCanvasFont &F) override {
    // When only the colour differs, the base class just records the font and the painter is left
    // alone. DrawText therefore has to set the pen itself from the recorded colour.
    if (F.Name == Font().Name && F.Size == Font().Size && F.Style == Font().Style)
      TCanvas::SetFont(F);
    else
      TQtCanvas::SetFont(F);
  }
  void DrawText(const std::u16string &Text, const TRect &R, unsigned Flags) override {
    // The flags must match exactly; any further flag, such as another alignment, needs the general
    // layout. Empty text takes that way too.
    if (Flags != (dtLeft | dtSingleLine | dtNoPrefix | dtNoClip) || Text.empty()) {
      TQtCanvas::DrawText(Text, R, Flags);
      return;
    }
    QPainter &p = Painter();
    p.setPen(ToQColor(Font().Color));
    // Qt places text by its baseline, so the ascent is added to the top: top 20 with ascent 12
    // draws at y 32. The right and bottom of R play no part, as nothing is clipped.
    p.drawText(QPoint(R.Left, R.Top + p.fontMetrics().ascent()), QString::fromStdU16String(Text));
  }
};

// The measurer of the editors' styles: a line's runs alternate between a
// few fonts, so each font keeps its own Qt measurer and metrics.
class TPerFontMeasurer : public TTextMeasurer {
public:
  TTextMetrics Metrics(const TCanvasFont &Font) override { return For(Font).Metrics(Font); }
  int TextWidth(const TCanvasFont &Font, const std::u16string &Text) override {
    return For(Font).TextWidth(Font, Text);
  }
  TPixelFontMetrics PixelMetrics(const TPixelFont &Font) override { return DefaultQtMeasurer().PixelMetrics(Font); }
  int PrefixWidth(const TPixelFont &Font, const char16_t *Text, int N) override {
    return DefaultQtMeasurer().PrefixWidth(Font, Text, N);
  }
  int RunWidth(const TCanvasFont &Font, const char16_t *Text, int Count) override {
    return For(Font).RunWidth(Font, Text, Count);
  }

private:
  static constexpr std::size_t kMaxFonts = 16;
  TQtTextMeasurer &For(const TCanvasFont &Font) {
    // Colour does not affect widths, so it is zeroed in the key and runs that differ only in
    // colour share a measurer.
    TCanvasFont key = Font;
    key.Color = 0;
    for (auto &[font, measurer] : fMeasurers)
      if (font == key) return *measurer;
    // A seventeenth font empties the whole cache, which destroys the measurers handed out before.
    // The returned reference is thus good only until the next call with a new font; the methods
    // above use it at once.
    if (fMeasurers.size() >= kMaxFonts) fMeasurers.clear();
    fMeasurers.emplace_back(key, std::make_unique<TQtTextMeasurer>());
    return *fMeasurers.back().second;
  }
  std::vector<std::pair<TCanvasFont, std::unique_ptr<TQtTextMeasurer>>> fMeasurers;
};

// The canvas the editors' styles measure on.
TCanvas &SharedMeasuringCanvas() {
  // The canvas refers to the image and the measurer, so it is declared last: statics are built in
  // this order and destroyed in reverse.
  static QImage image(16, 16, QImage::Format_RGB32);
  static TPerFontMeasurer measurer;
  static TQtCanvas canvas(&image, measurer);
  return canvas;
}

std::uint16_t ShiftOf(Qt::KeyboardModifiers M) {
  std::uint16_t s = 0;
  if (M & Qt::ShiftModifier) s |= ssShift;
  if (M & Qt::AltModifier) s |= ssAlt;
  if (M & Qt::ControlModifier) s |= ssCtrl;
  return s;
}

// Every button other than right and middle counts as the left one.
TEditorMouseButton ButtonOf(Qt::MouseButton B) {
  return B == Qt::RightButton ? mbRight : B == Qt::MiddleButton ? mbMiddle : mbLeft;
}

}  // namespace

TCanvas *EditorMeasuringCanvas() { return &SharedMeasuringCanvas(); }

int QtKeyToVirtualKey(int Key, Qt::KeyboardModifiers Modifiers) {
  // Qt gives keypad and main digits the same key and tells them apart by a modifier: 5 yields 0x35
  // from the main row and 0x65 from the keypad.
  if (Key >= Qt::Key_0 && Key <= Qt::Key_9)
    return (Modifiers & Qt::KeypadModifier) ? 0x60 + (Key - Qt::Key_0) : Key;
  if (Key >= Qt::Key_A && Key <= Qt::Key_Z) return Key;
  if (Key >= Qt::Key_F1 && Key <= Qt::Key_F24) return 0x70 + (Key - Qt::Key_F1);
  switch (Key) {
    case Qt::Key_Backspace: return 8;
    // Qt reports Shift+Tab as a key of its own. Both give 9, and Shift reaches the editor through
    // the modifiers.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    // Qt names the character, not the key, so the plain and the shifted character of one US key
    // lead to the same code.
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return 0xBA;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return 0xBB;
    case Qt::Key_Comma:
    case Qt::Key_Less: return 0xBC;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return 0xBD;
    case Qt::Key_Period:
    case Qt::Key_Greater: return 0xBE;
    case Qt::Key_Slash:
    case Qt::Key_Question: return 0xBF;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return 0xC0;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return 0xDB;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return 0xDC;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return 0xDD;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return 0xDE;
    default: return 0;
  }
}

TDizezAdWidget::TDizezAdWidget(QWidget *Parent) : QAbstractScrollArea(Parent) {
  // A measuring canvas that is already installed is kept. This comes before the editor is made, so
  // that its styles have something to measure on from the start.
  if (!TextStyleServices().MeasuringCanvas()) TextStyleServices().MeasuringCanvas = EditorMeasuringCanvas;
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer clears the background before painting, so paintEvent has to cover the whole
  // update rectangle, which its image copy does.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setCursor(Qt::IBeamCursor);
  // Without tracking, moves would arrive only while a button is held.
  viewport()->setMouseTracking(true);
  setAttribute(Qt::WA_InputMethodEnabled);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // A finger pans the text both ways with inertia; a touch and hold opens the
  // context menu. Gestures the editor does not take go on to its parent.
  QScroller::grabGesture(viewport(), QScroller::TouchGesture);
  viewport()->grabGesture(Qt::TapAndHoldGesture);
  fEditor = std::make_unique<TDizezAdW>();
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int V) {
    if (!fSettingBars) fEditor->VScroll(5, V);
  });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int V) {
    if (!fSettingBars) fEditor->HScroll(5, V);
  });
  fEditor->SetWindow(this);
  fTarget = std::make_unique<TMETextTarget>(*fEditor);
  fBinding = std::make_unique<TQtDropTargetBinding>(viewport());
  fTarget->Register(fBinding.get());
}

TDizezAdWidget::~TDizezAdWidget() {
  // Teardown runs against the order of construction: the target leaves the binding while both
  // exist, and goes before the editor it refers to. The editor is then detached from the window,
  // so that it cannot call into a half-destroyed widget.
  fTarget->Unregister();
  fBinding.reset();
  fTarget.reset();
  fEditor->SetWindow(nullptr);
  fEditor.reset();
}

TRect TDizezAdWidget::ClientRect() { return {0, 0, viewport()->width(), viewport()->height()}; }

void TDizezAdWidget::Invalidate(const TRect *R) {
  if (R)
    viewport()->update(QRect(R->Left, R->Top, R->Width(), R->Height()));
  else
    viewport()->update();
}

void TDizezAdWidget::SetScrollInfo(bool Vertical, const TScrollInfo &Info, bool) {
  QScrollBar *bar = Vertical ? verticalScrollBar() : horizontalScrollBar();
  // setRange and setValue can emit valueChanged; the flag stops the constructor's handlers from
  // passing that back to the editor as a scroll.
  fSettingBars = true;
  if (Info.Mask & (TScrollInfo::sifRange | TScrollInfo::sifPage)) {
    // A Windows bar runs from Min to Max with a page; Qt's value stops a page short.
    const int page = std::max(Info.Page, 0);
    bar->setPageStep(std::max(page, 1));
    // With Min 0, Max 1000 and a page of 200 the value runs from 0 to 800. If the page covers
    // everything the range collapses to Min, and the bar, shown only as needed, disappears.
    bar->setRange(Info.Min, std::max(Info.Min, Info.Max - page));
    bar->setSingleStep(Vertical ? 1 : 20);
  }
  // The position comes after the range because setValue clamps to the range in force.
  if (Info.Mask & TScrollInfo::sifPos) bar->setValue(Info.Pos);
  fSettingBars = false;
}

int TDizezAdWidget::ScrollPos(bool Vertical) { return (Vertical ? verticalScrollBar() : horizontalScrollBar())->value(); }

void TDizezAdWidget::CaretChanged() { viewport()->update(fCaret.adjusted(-1, -1, 1, 1)); }

void TDizezAdWidget::CreateCaret(int Width, int Height) {
  // Called before and after the change: the first call repaints the place the caret leaves, the
  // second the place it takes. SetCaretPos does the same, and without the first call an old caret
  // would stay on screen.
  CaretChanged();
  fCaret.setSize(QSize(Width, Height));
  CaretChanged();
}

void TDizezAdWidget::SetCaretPos(int X, int Y) {
  CaretChanged();
  fCaret.moveTo(X, Y);
  CaretChanged();
}

void TDizezAdWidget::ShowSystemCaret() {
  fCaretShown = true;
  CaretChanged();
}

void TDizezAdWidget::HideSystemCaret() {
  fCaretShown = false;
  CaretChanged();
}

void TDizezAdWidget::SetTimer(int Id, int Milliseconds) {
  // There is one timer per Id, made on first use and then reused. Starting a running timer begins
  // its interval anew, and it keeps firing until KillTimer.
  auto &t = fTimers[Id];
  if (!t) {
    t = std::make_unique<QTimer>();
    connect(t.get(), &QTimer::timeout, this, [this, Id] { fEditor->TimerFired(Id); });
  }
  t->start(Milliseconds);
}

void TDizezAdWidget::KillTimer(int Id) {
  auto it = fTimers.find(Id);
  // The timer is stopped but not deleted, so the editor may kill a timer from within that timer's
  // own TimerFired call.
  if (it != fTimers.end()) it->second->stop();
}

void TDizezAdWidget::PostToSelf(int Message) {
  // The message is handled from the event loop, after the current call has returned. With this
  // widget as context, Qt drops it if the widget is destroyed first.
  QMetaObject::invokeMethod(
      this, [this, Message] { fEditor->HandleMessage(Message); }, Qt::QueuedConnection);
}

TCanvasPoint TDizezAdWidget::CursorPos() {
  const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
  return {p.x(), p.y()};
}

void TDizezAdWidget::paintEvent(QPaintEvent *Event) {
  const QRect u = Event->rect();
  QImage &image = OffscreenImage(viewport()->size());
  {
    // The inner block ends the canvas before the image is read, so nothing is still painting on
    // it.
    TEditorCanvas canvas(&image);
    // QRect's right() and bottom() name the last pixel inside, while TRect ends one past it: left
    // 10 and width 50 give right() 59, passed as 60.
    fEditor->Paint(canvas, {u.left(), u.top(), u.right() + 1, u.bottom() + 1});
  }
  QPainter p(viewport());
  p.drawImage(u.topLeft(), image, u);
  if (fCaretShown && hasFocus() && !fCaret.isEmpty()) {
    // The caret inverts what lies under it.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.fillRect(fCaret, QColor(Qt::white));
  }
}

void TDizezAdWidget::resizeEvent(QResizeEvent *Event) {
  QAbstractScrollArea::resizeEvent(Event);
  fEditor->Resized();
}

void TDizezAdWidget::focusInEvent(QFocusEvent *Event) {
  QAbstractScrollArea::focusInEvent(Event);
  fEditor->FocusChanged(true);
}

void TDizezAdWidget::focusOutEvent(QFocusEvent *Event) {
  QAbstractScrollArea::focusOutEvent(Event);
  fEditor->FocusChanged(false);
}

void TDizezAdWidget::SetCursorShape(TCursorShape Shape) {
  viewport()->setCursor(Shape == csHandPoint ? Qt::PointingHandCursor
                        : Shape == csArrow   ? Qt::ArrowCursor
                                             : Qt::IBeamCursor);
}

bool TDizezAdWidget::RunTextDrag() {
  // The source is its own data component: a drop into this editor knows it.
  TMETextSource source(*fEditor);
  // A read-only text can be copied out but not moved, since a move would have to remove it here.
  if (fEditor->ReadOnly()) source.Dragtypes = DragTypeBit(dtCopy);
  source.SetDataComponent(&source);
  return source.Execute() == drDropMove;
}

// ---- keyboard and input method

void TDizezAdWidget::keyPressEvent(QKeyEvent *Event) {
  const Qt::KeyboardModifiers mods = Event->modifiers();
  const std::uint16_t shift = ShiftOf(mods);
  const int vk = QtKeyToVirtualKey(Event->key(), mods);
  // Scan code and Qt key are mixed into one number, which goes along with both the key and its
  // characters.
  const int data = static_cast<int>(Event->nativeScanCode()) ^ (Event->key() << 8);
  bool taken = false;
  if (vk != 0) {
    const bool rightShift = Event->nativeScanCode() == 62;  // the X key code of the right Shift
    taken = fEditor->HandleKeyDown(vk, shift, rightShift, data);
  }
  // The characters of a key without Ctrl or Alt are typed (or end a key sequence).
  const QString text = Event->text();
  // A key that the editor took as a command must not type its text as well.
  if (!taken && !text.isEmpty() && !(shift & (ssCtrl | ssAlt))) {
    // The loop goes by UTF-16 units, so a character beyond the basic plane arrives as two calls.
    for (QChar c : text) fEditor->HandleChar(c.unicode(), data);
    taken = true;
  }
  if (taken)
    Event->accept();
  else
    QAbstractScrollArea::keyPressEvent(Event);
}

void TDizezAdWidget::inputMethodEvent(QInputMethodEvent *Event) {
  // One event may carry both a commit and a new preedit text; the commit goes into the document
  // first.
  if (!Event->commitString().isEmpty()) fEditor->InsertComposition(Event->commitString().toStdU16String());
  if (fPreedit != Event->preeditString()) {
    fPreedit = Event->preeditString();
    viewport()->update();
  }
  Event->accept();
}

QVariant TDizezAdWidget::inputMethodQuery(Qt::InputMethodQuery Query) const {
  switch (Query) {
    // At least one pixel wide, so the input method gets a usable rectangle even before a caret is
    // created.
    case Qt::ImCursorRectangle: return QRect(fCaret.topLeft(), QSize(std::max(fCaret.width(), 1), fCaret.height()));
    case Qt::ImFont: {
      const TCanvasFont &f = DefaultStyleFont();
      QFont font(QString::fromStdU16String(f.Name));
      if (f.Size > 0) font.setPointSize(f.Size);
      return font;
    }
    case Qt::ImEnabled: return !fEditor->ReadOnly();
    default: return QAbstractScrollArea::inputMethodQuery(Query);
  }
}

// ---- mouse and context menu

void TDizezAdWidget::mousePressEvent(QMouseEvent *Event) {
  const QPoint p = Event->position().toPoint();
  fEditor->MouseDown(ButtonOf(Event->button()), ShiftOf(Event->modifiers()), p.x(), p.y());
}

void TDizezAdWidget::mouseDoubleClickEvent(QMouseEvent *Event) {
  const QPoint p = Event->position().toPoint();
  // Qt sends this event in place of the second press, so it is passed on as a press marked
  // ssDouble.
  fEditor->MouseDown(ButtonOf(Event->button()), ShiftOf(Event->modifiers()) | ssDouble, p.x(), p.y());
}

void TDizezAdWidget::mouseMoveEvent(QMouseEvent *Event) {
  const QPoint p = Event->position().toPoint();
  fEditor->MouseMove(ShiftOf(Event->modifiers()), p.x(), p.y());
}

void TDizezAdWidget::mouseReleaseEvent(QMouseEvent *Event) {
  const QPoint p = Event->position().toPoint();
  fEditor->MouseUp(ButtonOf(Event->button()), ShiftOf(Event->modifiers()), p.x(), p.y());
}

void TDizezAdWidget::SetBorder(bool Single) { setFrameShape(Single ? QFrame::StyledPanel : QFrame::NoFrame); }

bool TDizezAdWidget::viewportEvent(QEvent *Event) {
  if (Event->type() == QEvent::Gesture) {
    auto *gestures = static_cast<QGestureEvent *>(Event);
    if (auto *hold = static_cast<QTapAndHoldGesture *>(gestures->gesture(Qt::TapAndHoldGesture))) {
      // The menu opens only when the hold completes; its other states are accepted without effect.
      if (hold->state() == Qt::GestureFinished) {
        const QPoint global = hold->position().toPoint();
        QContextMenuEvent menu(QContextMenuEvent::Other, viewport()->mapFromGlobal(global), global);
        contextMenuEvent(&menu);
      }
      gestures->accept(hold);
      return true;
    }
  }
  return QAbstractScrollArea::viewportEvent(Event);
}

void TDizezAdWidget::contextMenuEvent(QContextMenuEvent *Event) {
  // The widget is the menu's parent, so Qt deletes the menu with it.
  if (!fMenu) fMenu = new QMenu(this);
  // The items follow the editor's state each time the menu shows.
  fMenu->clear();
  for (const TEditorMenuItem &item : fEditor->ContextMenuItems()) {
    if (item.Name.empty()) {
      fMenu->addSeparator();
      continue;
    }
    QAction *a = fMenu->addAction(QString::fromStdU16String(item.Caption));
    a->setObjectName(QString::fromStdU16String(item.Name));
    a->setEnabled(item.Enabled);
    // popup() returns while the menu is still open, so the handler keeps its own copy of the
    // command rather than a reference to the item.
    const std::u16string command = item.Command;
    connect(a, &QAction::triggered, this, [this, command] { fEditor->ExecuteMacro(command); });
  }
  // This runs once the items are in place and before they show, so a handler can still change
  // them, finding each by its object name.
  if (fEditor->OnBeforePopup) fEditor->OnBeforePopup();
  fMenu->popup(Event->globalPos());
  Event->accept();
}
