#include "texteditor/ui/dizezad_widget.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include "foundation/ui/qt_canvas.h"

namespace {

// The one off-screen image of every editor, grown to the largest view painted.
QImage &OffscreenImage(const QSize &Need) {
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
    if (F.Name == Font().Name && F.Size == Font().Size && F.Style == Font().Style)
      TCanvas::SetFont(F);
    else
      TQtCanvas::SetFont(F);
  }
  void DrawText(const std::u16string &Text, const TRect &R, unsigned Flags) override {
    if (Flags != (dtLeft | dtSingleLine | dtNoPrefix | dtNoClip) || Text.empty()) {
      TQtCanvas::DrawText(Text, R, Flags);
      return;
    }
    QPainter &p = Painter();
    p.setPen(ToQColor(Font().Color));
    p.drawText(QPoint(R.Left, R.Top + p.fontMetrics().ascent()), QString::fromStdU16String(Text));
  }
};

// The canvas the editors' styles measure on.
TCanvas &SharedMeasuringCanvas() {
  static QImage image(16, 16, QImage::Format_RGB32);
  static TQtCanvas canvas(&image);
  return canvas;
}

}  // namespace

TDizezAdWidget::TDizezAdWidget(QWidget *Parent) : QAbstractScrollArea(Parent) {
  if (!TextStyleServices().MeasuringCanvas())
    TextStyleServices().MeasuringCanvas = [] { return &SharedMeasuringCanvas(); };
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setCursor(Qt::IBeamCursor);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  fEditor = std::make_unique<TDizezAdW>();
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int V) {
    if (!fSettingBars) fEditor->VScroll(5, V);
  });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int V) {
    if (!fSettingBars) fEditor->HScroll(5, V);
  });
  fEditor->SetWindow(this);
}

TDizezAdWidget::~TDizezAdWidget() {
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
  fSettingBars = true;
  if (Info.Mask & (TScrollInfo::sifRange | TScrollInfo::sifPage)) {
    // A Windows bar runs from Min to Max with a page; Qt's value stops a page short.
    const int page = std::max(Info.Page, 0);
    bar->setPageStep(std::max(page, 1));
    bar->setRange(Info.Min, std::max(Info.Min, Info.Max - page));
    bar->setSingleStep(Vertical ? 1 : 20);
  }
  if (Info.Mask & TScrollInfo::sifPos) bar->setValue(Info.Pos);
  fSettingBars = false;
}

int TDizezAdWidget::ScrollPos(bool Vertical) { return (Vertical ? verticalScrollBar() : horizontalScrollBar())->value(); }

void TDizezAdWidget::CaretChanged() { viewport()->update(fCaret.adjusted(-1, -1, 1, 1)); }

void TDizezAdWidget::CreateCaret(int Width, int Height) {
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
  auto &t = fTimers[Id];
  if (!t) {
    t = std::make_unique<QTimer>();
    connect(t.get(), &QTimer::timeout, this, [this, Id] { fEditor->TimerFired(Id); });
  }
  t->start(Milliseconds);
}

void TDizezAdWidget::KillTimer(int Id) {
  auto it = fTimers.find(Id);
  if (it != fTimers.end()) it->second->stop();
}

void TDizezAdWidget::PostToSelf(int Message) {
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
    TEditorCanvas canvas(&image);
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
