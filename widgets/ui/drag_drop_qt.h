#pragma once
// Drag and drop over Qt: the drag loop that carries a drag source's data in
// a QDrag (each format rendered only when a target asks for it), the drag
// data of a drop read from its QMimeData, and the binding of a widget's drag
// events to a drop target. The start-up step "InitDragLoop" installs the
// loop, "DoneDragLoop" removes it.

#include <QMimeData>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "widgets/drag_drop.h"

// The MIME data of a drag from one of our sources.
class TSourceMimeData : public QMimeData {
public:
  explicit TSourceMimeData(TDropSource *ASource) : fSource(ASource) {}
  QStringList formats() const override;
  bool hasFormat(const QString &MimeType) const override;
  // The source is gone once its drag has ended: nothing renders then.
  void Detach() { fSource = nullptr; }

protected:
  QVariant retrieveData(const QString &MimeType, QMetaType Type) const override;

private:
  TDropSource *fSource;
};

// The data of a drop as the drop targets read it.
class TQtDragData : public IDragData {
public:
  explicit TQtDragData(const QMimeData *AData) : fData(AData) {}
  bool HasFormat(const std::string &MimeType) override;
  bool GetData(const std::string &MimeType, std::string &Data) override;

private:
  const QMimeData *fData;
};

// The drag image of a source: its image at the list's mask colour made
// transparent; null without one.
QPixmap DragPixmap(const TDropSource &Source);
// The loop's answer once QDrag::exec has ended with Action: the source's
// release question decides whether the drop stands (a veto turns it into a
// cancel, though a foreign target may have taken the data already).
TDragLoopResult FinishQtDrag(TDropSource &Source, Qt::DropAction Action);
// The drag loop over QDrag.
TDragLoopResult QtDragLoop(TDropSource &Source, std::uint32_t AllowedEffects);

// Binds one widget (the viewport of a scroll area) to a drop target; the
// target registers it. The binding lives as long as the widget.
class TQtDropTargetBinding : public QObject, public IDropTargetControl {
public:
  explicit TQtDropTargetBinding(QWidget *AWidget);
  // A widget that goes first takes its binding along; the target forgets it.
  ~TQtDropTargetBinding() override;
  std::u16string Name() const override;
  int ClientWidth() const override;
  int ClientHeight() const override;
  bool CanScrollHorizontally() const override;
  bool CanScrollVertically() const override;
  int FontHeight() const override;
  void ScrollLine(int Dx, int Dy) override;
  void BindDropTarget(TDropTarget *Target) override;

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  QWidget *EventWidget() const;
  QPointer<QWidget> fWidget;
  TDropTarget *fTarget = nullptr;
  std::unique_ptr<TQtDragData> fData;
};

// The modifier keys and buttons of Qt as a drag's key state.
unsigned QtKeyState(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons);
