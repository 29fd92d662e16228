#pragma once
// Keeps what the user sees of a message list across a fill, which replaces
// every row object: the focused row, the top row, the selected rows and the
// expanded rows. Message rows are named by their message key, group rows by
// their D-name, so the snapshot holds even when the grouping root itself was
// replaced. A list scrolled to its top stays at its top, so that messages
// that arrive and sort first come into view. One keeper serves one save and
// one restore.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/object.h"

class TMsgListHolder;
class TMsgListItem;
class TMsgListRoot;
class TXTVNodes;

class TMsgListSelectionKeeper : public TObject {
public:
  // Records the state of the nodes ARoot fills (nothing without a host).
  void Save(TMsgListRoot &ARoot);
  // Puts the recorded state back on ARoot's nodes; nothing when ARoot now
  // shows another holder than the one saved. Positions whose message or
  // group is gone are skipped.
  void Restore(TMsgListRoot &ARoot);

  // The snapshot.
  TMsgListHolder *StoredHolder() const { return fStoredHolder; }
  bool HasStoredHolder() const { return fHasHolder; }
  std::int64_t Focused() const { return fFocused; }
  std::int64_t TopMsg() const { return fTopMsg; }
  bool AtTop() const { return fAtTop; }
  const std::string &FocusedNonMsg() const { return fFocusedNonMsg; }
  const std::string &TopNonMsg() const { return fTopNonMsg; }
  const std::unordered_set<std::int64_t> &Selected() const { return fSelected; }
  const std::unordered_set<std::int64_t> &MsgsExpanded() const { return fMsgsExpanded; }
  const std::vector<std::string> &NonMsgs() const { return fNonMsgs; }
  const std::vector<std::string> &NonMsgsExpanded() const { return fNonMsgsExpanded; }

private:
  // The node a stored position names in ARoot now, 0 when none.
  static std::int32_t NodeOf(TMsgListRoot &ARoot, std::int64_t Key, const std::string &Name);
  static void Record(TMsgListItem *Row, std::int64_t &Key, std::string &Name);

  TMsgListHolder *fStoredHolder = nullptr;
  bool fHasHolder = false;
  std::int64_t fFocused = 0;
  std::int64_t fTopMsg = 0;
  bool fAtTop = false;
  std::string fFocusedNonMsg;
  std::string fTopNonMsg;
  std::unordered_set<std::int64_t> fSelected;
  std::unordered_set<std::int64_t> fMsgsExpanded;
  std::vector<std::string> fNonMsgs;
  std::vector<std::string> fNonMsgsExpanded;
};

// Makes Node visible: every ancestor of it is expanded.
void MakeNodeVisible(TXTVNodes &Nodes, std::int32_t Node);
