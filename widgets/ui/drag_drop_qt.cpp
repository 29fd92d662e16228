/*
 * Carries drags between the program's drop sources and targets and Qt, in both directions.
 * Outgoing, QtDragLoop wraps the source as MIME data, blocks in QDrag::exec and lets FinishQtDrag
 * ask the source whether the result stands. Incoming, TQtDropTargetBinding filters a widget's drag
 * events, passes keys, point and allowed effects to the target, and turns the effect written back
 * into Qt's answer. Copy, move and link are 1, 2 and 4 on both sides, hence the masks with 7.
 */
#include "widgets/ui/drag_drop_qt.h"

#include <QAbstractScrollArea>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QScrollBar>

#include "foundation/startup_mgr.h"

// ---- the data of a drag ----

QStringList TSourceMimeData::formats() const {
  QStringList list;
  if (!fSource) return list;
  // Only names are listed here; the data itself is rendered in retrieveData, when a target asks
  // for one format.
  for (const std::string &f : fSource->Formats()) list << QString::fromStdString(f);
  list << QString::fromLatin1(kFormatProcessComponent);
  return list;
}

bool TSourceMimeData::hasFormat(const QString &MimeType) const {
  return fSource && fSource->HasFormat(MimeType.toStdString());
}

QVariant TSourceMimeData::retrieveData(const QString &MimeType, QMetaType) const {
  std::string data;
  // An invalid QVariant is Qt's sign for no data, used both after Detach and when the source
  // cannot render the format.
  if (!fSource || !fSource->GetData(MimeType.toStdString(), data)) return {};
  return QByteArray(data.data(), static_cast<qsizetype>(data.size()));
}

bool TQtDragData::HasFormat(const std::string &MimeType) {
  return fData && fData->hasFormat(QString::fromStdString(MimeType));
}

bool TQtDragData::GetData(const std::string &MimeType, std::string &Data) {
  const QString type = QString::fromStdString(MimeType);
  // Asking first keeps a missing format (false, Data untouched) apart from one that is present but
  // empty (true, Data emptied).
  if (!fData || !fData->hasFormat(type)) return false;
  const QByteArray bytes = fData->data(type);
  Data.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return true;
}

// ---- the drag loop ----

QPixmap DragPixmap(const TDropSource &Source) {
  const TSystemImageList *list = Source.Images();
  if (!Source.ShowImage() || !list || Source.ImageIndex() >= list->Count()) return {};
  const TBitmap32 &bmp = list->Image(Source.ImageIndex());
  // The mask has to be turned into the bitmap's channel order before comparing: red is 0x0000FF as
  // a TColor and becomes 0xFF0000, while green stays in place.
  const TColor mask = list->MaskColor(Source.ImageIndex());
  // TColor is 0x00BBGGRR, the bitmap's pixels 0xAARRGGBB.
  const std::uint32_t maskPixel =
      ((mask & 0xFF) << 16) | (mask & 0xFF00) | ((mask >> 16) & 0xFF);
  QImage image(bmp.Width(), bmp.Height(), QImage::Format_ARGB32);
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) {
      // Alpha is cut off so that the comparison looks at colour alone. Pixels that differ from the
      // mask come out fully opaque, whatever alpha they had.
      const std::uint32_t p = bmp.Pixel(x, y) & 0xFFFFFF;
      image.setPixel(x, y, p == maskPixel ? 0 : (0xFF000000u | p));
    }
  return QPixmap::fromImage(image);
}

TDragLoopResult FinishQtDrag(TDropSource &Source, Qt::DropAction Action) {
  TDragLoopResult r;
  // The mask also reduces Qt::TargetMoveAction, 0x8002, to a plain move, 2. With no bit left the
  // default result is returned and the source is not asked.
  const std::uint32_t effect = static_cast<std::uint32_t>(Action) & 7;
  if (!effect) return r;
  // The effect has to reach the source before the question, since its answer may depend on it. The
  // question is then put with no Escape and no button held, the state at a release.
  Source.GiveFeedback(effect);
  if (Source.QueryContinueDrag(false, 0) != TDragContinue::Drop) return r;
  r.Status = TDragLoopResult::Dropped;
  r.Effect = effect;
  return r;
}

TDragLoopResult QtDragLoop(TDropSource &Source, std::uint32_t AllowedEffects) {
  // Either may go while the drag runs (a window closed by a timer).
  QPointer<QDrag> drag = new QDrag(qApp);
  QPointer<TSourceMimeData> data = new TSourceMimeData(&Source);
  // From here the QDrag owns the MIME data, so neither is deleted directly below.
  drag->setMimeData(data);
  const QPixmap pixmap = DragPixmap(Source);
  if (!pixmap.isNull()) {
    drag->setPixmap(pixmap);
    drag->setHotSpot(QPoint(Source.ImageHotSpot.X, Source.ImageHotSpot.Y));
  }
  // Qt's copy, move and link actions are the bits of the drop effects.
  const Qt::DropActions actions(static_cast<int>(AllowedEffects & 7));
  // Blocks in a nested event loop until the drag ends, so timers and other handlers run meanwhile;
  // Source must stay alive throughout. Copy is the preferred action when allowed, otherwise Ignore
  // leaves the default to Qt.
  const Qt::DropAction action = drag->exec(actions, Qt::CopyAction & actions ? Qt::CopyAction : Qt::IgnoreAction);
  // A target of another program may ask for the data later (X11 keeps the
  // drag's selection): it renders nothing once this drag has ended.
  if (data) data->Detach();
  if (drag) drag->deleteLater();
  return FinishQtDrag(Source, action);
}

// ---- the binding of a widget ----

unsigned QtKeyState(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) {
  // Flags add up: Shift with the left button held gives kDragShift | kDragLeftButton. Other
  // buttons and modifiers are dropped.
  unsigned s = 0;
  if (Modifiers & Qt::ShiftModifier) s |= kDragShift;
  if (Modifiers & Qt::ControlModifier) s |= kDragCtrl;
  if (Modifiers & Qt::AltModifier) s |= kDragAlt;
  if (Buttons & Qt::LeftButton) s |= kDragLeftButton;
  if (Buttons & Qt::RightButton) s |= kDragRightButton;
  return s;
}

// The widget is the QObject parent and deletes the binding with itself. fWidget reads null from
// then on, which is why the queries below check it.
TQtDropTargetBinding::TQtDropTargetBinding(QWidget *AWidget) : QObject(AWidget), fWidget(AWidget) {}

TQtDropTargetBinding::~TQtDropTargetBinding() {
  // After an unbind fTarget is null, so a target that has already let go is not called.
  if (fTarget) fTarget->ControlDestroyed(this);
}

QWidget *TQtDropTargetBinding::EventWidget() const {
  // A scroll area receives drag events on its viewport. Sizes are taken from the same widget, so
  // they share the coordinates of the drag points.
  if (auto *area = qobject_cast<QAbstractScrollArea *>(fWidget.data())) return area->viewport();
  return fWidget;
}

std::u16string TQtDropTargetBinding::Name() const {
  return fWidget ? fWidget->objectName().toStdU16String() : std::u16string();
}
int TQtDropTargetBinding::ClientWidth() const { return EventWidget() ? EventWidget()->width() : 0; }
int TQtDropTargetBinding::ClientHeight() const { return EventWidget() ? EventWidget()->height() : 0; }

bool TQtDropTargetBinding::CanScrollHorizontally() const {
  auto *area = qobject_cast<QAbstractScrollArea *>(fWidget.data());
  // A bar whose content fits has equal ends, such as 0 to 0, and counts as not scrollable.
  return area && area->horizontalScrollBar()->maximum() > area->horizontalScrollBar()->minimum();
}
bool TQtDropTargetBinding::CanScrollVertically() const {
  auto *area = qobject_cast<QAbstractScrollArea *>(fWidget.data());
  return area && area->verticalScrollBar()->maximum() > area->verticalScrollBar()->minimum();
}

int TQtDropTargetBinding::FontHeight() const { return fWidget ? QFontMetrics(fWidget->font()).height() : 0; }

void TQtDropTargetBinding::ScrollLine(int Dx, int Dy) {
  auto *area = qobject_cast<QAbstractScrollArea *>(fWidget.data());
  if (!area) return;
  // Only the sign of d counts: -3 and -1 both move one single step back, and 0 leaves the bar
  // alone.
  auto step = [](QScrollBar *bar, int d) {
    if (d) bar->triggerAction(d < 0 ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
  };
  step(area->horizontalScrollBar(), Dx);
  step(area->verticalScrollBar(), Dy);
}

void TQtDropTargetBinding::BindDropTarget(TDropTarget *Target) {
  QWidget *w = EventWidget();
  if (!w) return;
  // Removing the filter first covers both rebinding and unbinding; with a null Target it is not
  // installed again and the widgets stop accepting drops.
  if (fTarget) w->removeEventFilter(this);
  fTarget = Target;
  fWidget->setAcceptDrops(Target != nullptr);
  w->setAcceptDrops(Target != nullptr);
  if (fTarget) w->installEventFilter(this);
}

bool TQtDropTargetBinding::eventFilter(QObject *Watched, QEvent *Event) {
  if (!fTarget || Watched != EventWidget()) return QObject::eventFilter(Watched, Event);
  // Shared by enter, move and drop. An effect of 3, copy and move together, is answered as a copy.
  auto answer = [](QDropEvent *E, std::uint32_t Effect) {
    const std::uint32_t action = Effect & 7;
    // One action: Qt takes the lowest bit the source allows.
    const Qt::DropAction chosen = action & DROPEFFECT_COPY   ? Qt::CopyAction
                                  : action & DROPEFFECT_MOVE ? Qt::MoveAction
                                  : action & DROPEFFECT_LINK ? Qt::LinkAction
                                                             : Qt::IgnoreAction;
    if (chosen == Qt::IgnoreAction) {
      E->ignore();
    } else {
      E->setDropAction(chosen);
      E->accept();
    }
  };
  switch (Event->type()) {
    case QEvent::DragEnter: {
      auto *e = static_cast<QDragEnterEvent *>(Event);
      // The target is handed a raw pointer to this wrapper, so it has to live until the leave or
      // drop has been delivered.
      fData = std::make_unique<TQtDragData>(e->mimeData());
      // Goes in as what the source allows and comes back, through the reference, as what the
      // target chose.
      std::uint32_t effect = static_cast<std::uint32_t>(e->possibleActions()) & 7;
      const QPoint p = e->position().toPoint();
      fTarget->DragEnter(fData.get(), QtKeyState(e->modifiers(), e->buttons()), {p.x(), p.y()}, effect);
      answer(e, effect);
      // Drag-move events come only to a widget that took the enter.
      if (!e->isAccepted() && fTarget->DataObject()) {
        // Accepting with IgnoreAction keeps the moves coming while still showing that a drop here
        // does nothing, so a later point or key can change the answer.
        e->setDropAction(Qt::IgnoreAction);
        e->accept();
      }
      return true;
    }
    case QEvent::DragMove: {
      auto *e = static_cast<QDragMoveEvent *>(Event);
      // Starts again from the full set on each move, so an earlier choice does not narrow the next
      // one when the keys change.
      std::uint32_t effect = static_cast<std::uint32_t>(e->possibleActions()) & 7;
      const QPoint p = e->position().toPoint();
      fTarget->DragOver(QtKeyState(e->modifiers(), e->buttons()), {p.x(), p.y()}, effect);
      answer(e, effect);
      return true;
    }
    case QEvent::DragLeave:
      fTarget->DragLeave();
      // Freed only after the target has been told, as it may still hold the pointer during the
      // call.
      fData.reset();
      return true;
    case QEvent::Drop: {
      auto *e = static_cast<QDropEvent *>(Event);
      std::uint32_t effect = static_cast<std::uint32_t>(e->possibleActions()) & 7;
      const QPoint p = e->position().toPoint();
      fTarget->Drop(fData.get(), QtKeyState(e->modifiers(), e->buttons()), {p.x(), p.y()}, effect);
      answer(e, effect);
      fData.reset();
      return true;
    }
    default:
      return QObject::eventFilter(Watched, Event);
  }
}

// ---- start-up ----

namespace {

void InitDragLoop() { SetDragLoop(QtDragLoop); }
void DoneDragLoop() { SetDragLoop(nullptr); }

// The loop uses qApp, so it is installed only once the application object exists.
TStartupRegistration gInitDragLoop(InitDragLoop, slmAppCreated, 575, u"InitDragLoop");
TStartupRegistration gDoneDragLoop(DoneDragLoop, slmShutdown, 19865, u"DoneDragLoop");

}  // namespace
