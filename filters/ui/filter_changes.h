#pragma once
// The undo log of the sorting office editor: every undoable edit is a change
// object that can be undone and redone; the log keeps them in order with the
// position of the last change that is done.

#include <memory>
#include <string>
#include <vector>

// One undoable change; Undo and Redo answer false when they could not be done.
class TFilterChangeAction {
public:
  virtual ~TFilterChangeAction() = default;
  virtual std::u16string DisplayName() = 0;
  virtual bool Undo() = 0;
  virtual bool Redo() = 0;
};

class TChangesController {
public:
  // While the lock is held, new changes are discarded (undo and redo hold it
  // so that the edits they replay record nothing).
  bool ChangesLocked() const { return fLock > 0; }
  void LockChanges() { ++fLock; }
  void UnlockChanges() {
    if (fLock > 0) --fLock;
  }
  // Drops every change after the current one and appends AAction.
  void AddAction(std::unique_ptr<TFilterChangeAction> AAction);
  bool CanUndo() const { return fPos >= 0 && !fItems.empty(); }
  bool CanRedo() const { return fPos < static_cast<int>(fItems.size()) - 1; }
  bool Undo();
  bool Redo();
  int Count() const { return static_cast<int>(fItems.size()); }
  int Pos() const { return fPos; }
  TFilterChangeAction *Item(int I) const { return fItems.at(static_cast<std::size_t>(I)).get(); }

private:
  std::vector<std::unique_ptr<TFilterChangeAction>> fItems;
  int fPos = -1;
  int fLock = 0;
};
