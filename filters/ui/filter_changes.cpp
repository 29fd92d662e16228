/*
 * Moves fPos through the list of changes as they are added, undone and redone; a change that fails
 * or throws still counts as passed.
 */
#include "filters/ui/filter_changes.h"

void TChangesController::AddAction(std::unique_ptr<TFilterChangeAction> AAction) {
  if (!AAction || ChangesLocked()) return;
  // Keeps the done changes only: with three items and fPos at 0, one stays and the new one gets
  // index 1.
  fItems.resize(static_cast<std::size_t>(fPos + 1));
  fItems.push_back(std::move(AAction));
  fPos = static_cast<int>(fItems.size()) - 1;
}

bool TChangesController::Undo() {
  if (!CanUndo()) return false;
  LockChanges();
  bool ok = false;
  try {
    ok = fItems[static_cast<std::size_t>(fPos)]->Undo();
  } catch (...) {
    UnlockChanges();
    --fPos;
    throw;
  }
  UnlockChanges();
  --fPos;
  return ok;
}

bool TChangesController::Redo() {
  if (!CanRedo()) return false;
  // Without the lock, an AddAction from inside Redo would cut the list at fPos + 1 and destroy the
  // running change.
  LockChanges();
  bool ok = false;
  try {
    ok = fItems[static_cast<std::size_t>(fPos + 1)]->Redo();
  } catch (...) {
    UnlockChanges();
    ++fPos;
    throw;
  }
  UnlockChanges();
  ++fPos;
  return ok;
}
