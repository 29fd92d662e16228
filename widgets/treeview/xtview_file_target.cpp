/*
 * Turns the stages of a drag into DragOver and DragDrop calls on the control, and the control's
 * answer into the drop effect. DoEnter works out whether the drag carries rows of this process and
 * keeps the result in fSourceView and fIsFromView. The later stages, the effect and the reading of
 * data depend on those two, so an enter has to come first.
 */
#include "widgets/treeview/xtview_file_target.h"

std::uint32_t TXTViewFileTarget::CalcDropEffect(unsigned Shift, TDragPoint) {
  const TDragType type = GetDefaultDragType();
  std::uint32_t effect = type == dtMove ? DROPEFFECT_MOVE : type == dtLink ? DROPEFFECT_LINK : DROPEFFECT_COPY;
  // The handler starts from the default type's effect; if it leaves the value alone, a drag of
  // rows is reported as a copy too, since the Ctrl rule below is then skipped.
  if (OnGetDropEffectEx)
    OnGetDropEffectEx(fIsFromView && fSourceView ? static_cast<TObject *>(fSourceView) : this, Shift, effect);
  else if (fIsFromView)
    effect = (Shift & kDragCtrl) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
  return effect;
}

bool TXTViewFileTarget::AcceptsData() {
  IDragData *data = DataObject();
  return TDropFileTarget::AcceptsData() || (data && data->HasFormat(kFormatProcessComponent));
}

void TXTViewFileTarget::DoEnter(unsigned ShiftState, TDragPoint Point, std::uint32_t &Effect) {
  TDropFileTarget::DoEnter(ShiftState, Point, Effect);
  fIsValid = AcceptsData();
  fSourceView = nullptr;
  fIsFromView = false;
  if (IDragData *data = DataObject()) {
    std::uint32_t pid = 0;
    TObject *component = GetDataComponent(*data, pid);
    // A component pointer has meaning only in the process that made it, so the process id is
    // compared before dynamic_cast touches the object.
    if (pid == CurrentProcessID()) fSourceView = dynamic_cast<TXTViewDragComponent *>(component);
    fIsFromView = fSourceView != nullptr;
  }
  DragOverView(dsDragEnter, ShiftState, Effect, Point);
}

void TXTViewFileTarget::DoDragOver(unsigned ShiftState, TDragPoint Point, std::uint32_t &Effect) {
  TDropFileTarget::DoDragOver(ShiftState, Point, Effect);
  DragOverView(dsDragMove, ShiftState, Effect, Point);
}

void TXTViewFileTarget::DragOverView(TXTDragState State, unsigned Shift, std::uint32_t &Effect, TDragPoint Point) {
  bool accept = false;
  if (fView) fView->DragOver(fSourceView ? static_cast<TObject *>(fSourceView) : this, Point, State, accept);
  Effect = accept ? CalcDropEffect(Shift, Point) : DROPEFFECT_NONE;
}

void TXTViewFileTarget::DoDrop(unsigned ShiftState, TDragPoint Point, std::uint32_t &Effect) {
  if (fIsFromView && fSourceView) {
    if (fView) fView->DragDrop(fSourceView, Point);
    return;
  }
  TDropFileTarget::DoDrop(ShiftState, Point, Effect);
  if (fView) fView->DragDrop(fSourceView ? static_cast<TObject *>(fSourceView) : this, Point);
}

void TXTViewFileTarget::DoLeave() {
  TDropFileTarget::DoLeave();
  std::uint32_t effect = DROPEFFECT_NONE;
  // Sent before the flags are cleared; the effect is a local that nobody reads.
  DragOverView(dsDragLeave, 0, effect, TDragPoint{-1000, -100});
  fIsValid = false;
  fIsFromView = false;
}

bool TXTViewFileTarget::DoGetData() {
  if (fIsFromView && fSourceView) {
    // Rows reach the control through their component, so no file list is read for them.
    ClearData();
    return true;
  }
  return TDropFileTarget::DoGetData();
}
