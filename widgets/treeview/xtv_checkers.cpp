/*
 * Turns two small check-mark objects into node callbacks; each callback keeps the address of its
 * object, which must therefore outlive the walk.
 */
#include "widgets/treeview/xtv_checkers.h"

void TXTVChecker::Check(TObject *Sender, std::int32_t Node, TObject *, bool &) {
  if (auto *nodes = dynamic_cast<TXTVNodes *>(Sender)) nodes->SetChecked(Node, V);
}

TXTVEnumProc TXTVChecker::Proc() {
  return [this](TObject *Sender, std::int32_t Node, TObject *Data, bool &Stop) { Check(Sender, Node, Data, Stop); };
}

TXTreeChecker::TXTreeChecker(TXTVNodes &Tree, bool Value, const std::vector<TObject *> &List)
    : Hash(List.begin(), List.end()), V(Value), T(Tree) {}

// Erasing each hit makes a repeated data pointer count once: only its first visited node is
// marked. An empty list marks nothing.
void TXTreeChecker::Check(TObject *, std::int32_t Node, TObject *Data, bool &Stop) {
  // A node whose data is not in the list is passed over.
  if (Hash.erase(Data) == 0) return;
  Act(Node, Data);
  if (Hash.empty()) Stop = true;
}

TXTVEnumProc TXTreeChecker::Proc() {
  return [this](TObject *Sender, std::int32_t Node, TObject *Data, bool &Stop) { Check(Sender, Node, Data, Stop); };
}

void TXTreeChecker::Act(std::int32_t Node, TObject *) { T.SetChecked(Node, V); }
