#pragma once
// How assistive tools see the tree/list control: the control is a list, each
// visible node a list item and each header column a column. The object answers
// names, roles, states, places, navigation, hit tests and selection requests
// from the control's core; the widget (widgets/treeview/ui/) hands them on to
// the platform's accessibility and raises the core's focus and state events.
//
// Child ids: 0 the control, a positive id the node of that index, a negative
// id -(c + 1) header column c.

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/canvas.h"

class TXTreeViewCore;

// Roles and state bits of the accessibility object.
enum TXTAccRole : int { xarColumn = 27, xarList = 33, xarListItem = 34 };
enum TXTAccState : std::uint32_t {
  xasSelected = 0x2,
  xasFocused = 0x4,
  xasInvisible = 0x8000,
  xasOffscreen = 0x10000,
  xasFocusable = 0x100000,
  xasSelectable = 0x200000,
  xasMultiSelectable = 0x1000000,
  xasExtSelectable = 0x2000000,
};
// Flags of Select.
enum TXTAccSelFlag : std::uint32_t {
  xasfTakeFocus = 0x1,
  xasfExtendSelection = 0x4,
  xasfAddSelection = 0x8,
  xasfRemoveSelection = 0x10,
};
// Directions of Navigate.
enum TXTAccNavDir : int {
  xandUp = 1,
  xandDown = 2,
  xandNext = 5,
  xandPrevious = 6,
  xandFirstChild = 7,
  xandLastChild = 8,
};
// Events the control raises for its accessibility object.
enum TXTAccEvent : std::uint32_t { xaeObjectFocus = 0x8005, xaeObjectStateChange = 0x800A };

// What the object asks of the widget beside the core.
class TXTAccHost {
public:
  virtual ~TXTAccHost() = default;
  virtual bool HasFocus() = 0;
  virtual bool IsShowing() = 0;
  virtual bool CanFocus() = 0;
};

class TXTCustomAccObject {
public:
  TXTCustomAccObject(TXTreeViewCore *AView, TXTAccHost *AHost) : fView(AView), fHost(AHost) {}
  // The control goes away: every answer becomes that of a missing control.
  void ClientIsDestroying() {
    fView = nullptr;
    fHost = nullptr;
  }
  bool Alive() const { return fView != nullptr; }

  // The number of visible rows.
  std::int32_t ChildCount();
  // The first column's text of a node, with ", has children, expanded" or
  // ", has children, collapsed" for a node with children; a column's name.
  std::u16string Name(std::int32_t Id);
  int Role(std::int32_t Id);
  // The state bits, reported whether or not the control has the focus;
  // nothing for a node that is not live (or without a control).
  std::optional<std::uint32_t> State(std::int32_t Id);
  // The focused node while the control has the focus (0: the control itself), else nothing.
  std::optional<std::int32_t> Focus();
  // The focused node when it is selected with data while the control has the focus.
  std::optional<std::int32_t> Selection();
  // Makes the node visible and selects, adds, extends or removes it by Flags;
  // false for an id that is not a live node.
  bool Select(std::uint32_t Flags, std::int32_t Id);
  // The place in client coordinates: the client area, a node's row (empty
  // out of view), a column's header cell.
  std::optional<TRect> Location(std::int32_t Id);
  // The node of the row above, below, first or last, from a node with a row.
  std::optional<std::int32_t> Navigate(int Dir, std::int32_t Start);
  // The id at a client point; nothing outside the client area.
  std::optional<std::int32_t> HitTest(int X, int Y);

private:
  TXTreeViewCore *fView;
  TXTAccHost *fHost;
};
