#pragma once
// Walkers that set check marks while the node store visits its nodes
// (TXTVNodes::ForEach): TXTVChecker marks every visited node, TXTreeChecker
// only the nodes whose data is in a given list, and stops the walk once it
// has found them all. Both go through SetChecked, so the store's check
// events fire for each node.

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "widgets/treeview/xtv_nodes.h"

class TXTVChecker {
public:
  explicit TXTVChecker(bool AV) : V(AV) {}
  bool V;
  void Check(TObject *Sender, std::int32_t Node, TObject *Data, bool &Stop);
  // The walk callback for ForEach.
  TXTVEnumProc Proc();
};

class TXTreeChecker {
public:
  TXTreeChecker(TXTVNodes &Tree, bool Value, const std::vector<TObject *> &List);
  virtual ~TXTreeChecker() = default;
  // The data still to be found.
  std::unordered_set<TObject *> Hash;
  bool V;
  TXTVNodes &T;
  void Check(TObject *Sender, std::int32_t Node, TObject *Data, bool &Stop);
  TXTVEnumProc Proc();

protected:
  // Sets the node's check mark to V.
  virtual void Act(std::int32_t Node, TObject *Data);
};
