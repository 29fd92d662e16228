#pragma once
// The drop target of a tree/list control: it accepts files from outside and,
// from this process, rows dragged out of another tree/list control, and hands
// every stage of the drag to the control's own drag-over and drop handling,
// so that the control treats drags of the platform and its own alike.

#include <functional>

#include "widgets/drag_drop.h"
#include "platform/object.h"

class TXTVControl;

// The component a tree/list control names in the drags of its rows
// (TDropSource::SetDataComponent); View is the control.
class TXTViewDragComponent : public TObject {
public:
  explicit TXTViewDragComponent(TXTVControl *AView) : View(AView) {}
  TXTVControl *View;
};

// The stages of a drag as the control sees them.
enum TXTDragState { dsDragEnter, dsDragLeave, dsDragMove };

// What the target asks of the control that receives the drag. Source is the
// component of the dragging control, or the target for a drag from outside.
class IXTViewDropControl {
public:
  virtual ~IXTViewDropControl() = default;
  virtual void DragOver(TObject *Source, TDragPoint Point, TXTDragState State, bool &Accept) = 0;
  virtual void DragDrop(TObject *Source, TDragPoint Point) = 0;
};

class TXTViewFileTarget : public TDropFileTarget {
public:
  explicit TXTViewFileTarget(IXTViewDropControl *AView, std::unique_ptr<IDropTimer> ATimer = nullptr)
      : TDropFileTarget(std::move(ATimer)), fView(AView) {}

  // Lets the owner choose the drop effect (Sender: the dragging control's
  // component, or the target for a drag from outside).
  std::function<void(TObject *Sender, unsigned Shift, std::uint32_t &AValue)> OnGetDropEffectEx;

  TDragType GetDefaultDragType() override { return dtCopy; }
  // The effect to report: the default type's, the owner's choice, or for a
  // drag of rows copy with Ctrl and move without.
  virtual std::uint32_t CalcDropEffect(unsigned Shift, TDragPoint Point);

  bool IsValid() const { return fIsValid; }
  bool IsFromView() const { return fIsFromView; }
  TXTViewDragComponent *SourceView() const { return fSourceView; }

protected:
  void DoEnter(unsigned ShiftState, TDragPoint Point, std::uint32_t &Effect) override;
  void DoDragOver(unsigned ShiftState, TDragPoint Point, std::uint32_t &Effect) override;
  void DoDrop(unsigned ShiftState, TDragPoint Point, std::uint32_t &Effect) override;
  void DoLeave() override;
  bool DoGetData() override;
  // Files, or a drag of this process.
  bool AcceptsData() override;
  // One stage to the control; Effect is none unless the control accepts.
  void DragOverView(TXTDragState State, unsigned Shift, std::uint32_t &Effect, TDragPoint Point);

private:
  IXTViewDropControl *fView;
  bool fIsValid = false;
  bool fIsFromView = false;
  TXTViewDragComponent *fSourceView = nullptr;
};
