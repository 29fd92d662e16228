#pragma once
// Small shared pieces of the windows: the scroll-bar cache that spares
// redundant updates, the state stack of incremental search boxes, stored
// positions of a tree's selected node, and the placement of a window on the
// monitors. The Qt controls of this module are in widgets/ui/.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "config/window_sizes.h"
#include "foundation/canvas.h"

// ------------------------------------------------------------------ button glyphs

// Blends a 32-bit glyph onto Canvas at (X, Y) as a speed button in State
// shows it: fully for state 2 (pressed or hot), at 192 of 255 for state 3
// (idle), 128 for state 4, and greyed at 96 for state 5 (disabled).
void DrawBitmap32State(TCanvas &Canvas, int X, int Y, const TBitmap32 &Glyph, int State);

// ------------------------------------------------------------------ scroll bars

// One scroll bar: the requested values (r...) and the values last applied to
// the window (l...).
struct TScrollRec {
  std::int32_t rMin = 0, rMax = 0, rPos = 0;
  std::int32_t lMin = -1, lMax = -1, lPos = -1, lPage = INT32_MAX;
  std::int32_t rPage = 0;
  bool ForceShow = false;   // keep the bar, disabled, when it cannot scroll
  std::int32_t nCount = 0;  // updates sent
};

struct TScrollData {
  TScrollRec h, V;
};

// What is sent to a scroll bar; the flags say which fields count.
struct TScrollInfo {
  enum : unsigned { sifRange = 1, sifPage = 2, sifPos = 4, sifDisableNoScroll = 8 };
  unsigned Mask = 0;
  std::int32_t Min = 0, Max = 0, Page = 0, Pos = 0;
};

// The window whose scroll bars the cache drives.
class TScrollBarTarget {
public:
  virtual ~TScrollBarTarget() = default;
  virtual void SetScrollInfo(bool Vertical, const TScrollInfo &Info, bool Redraw) = 0;
};

// Forgets what was applied, so that the next apply sends everything.
void ResetScrollData(TScrollData &Data);
// Sends to Window only what changed since the last apply (horizontal bar
// first); true when either bar was updated.
bool ApplyScrollData(TScrollData &Data, TScrollBarTarget &Window);

// ------------------------------------------------------------------ incremental search

// One state of a search box: its text and selection, over the older states
// (freeing a state frees the older ones).
class TQSearching {
public:
  TQSearching(std::unique_ptr<TQSearching> APrev, std::u16string _Text, int _Pos, int _Len)
      : aText(std::move(_Text)), aPos(_Pos), aLen(_Len), Prev(std::move(APrev)) {}
  std::u16string aText;
  int aPos = 0, aLen = 0;
  std::unique_ptr<TQSearching> Prev;
};

// Tries the states from the newest to the oldest: Apply puts a state into the
// box, Search runs the search; the first state whose search finds something
// stays (else the oldest). All states are freed.
void RunQSearch(std::unique_ptr<TQSearching> &States, const std::function<void(const TQSearching &)> &Apply,
                const std::function<bool()> &Search);

// ------------------------------------------------------------------ tree positions

// A tree as the stored-position routines walk it.
class TTreePositionSource {
public:
  virtual ~TTreePositionSource() = default;
  // The nodes in the tree's flat order.
  virtual int NodeCount() = 0;
  virtual const void *NodeAt(int Index) = 0;
  virtual int ChildCount(const void *Node) = 0;
  virtual const void *Child(const void *Node, int Index) = 0;
  virtual const void *Selected() = 0;
  virtual void Select(const void *Node) = 0;
};

// The position of the selected node (1 when nothing is selected or found), and
// selecting the node at a stored position. Both count, for every node in flat
// order, the nodes of its subtree in pre-order, one count over all the walks.
int GetTreeSelectedPosition(TTreePositionSource &Tree);
void SelectTreeNodeByPosition(TTreePositionSource &Tree, int Position);

// ------------------------------------------------------------------ window placement

// Places Form at (X, Y) with the size given (the form's own size when Height
// or Width is 0 or less); nothing when both X and Y are below -10000 (an unset
// position). True when the rectangle lay on a monitor; otherwise only a given
// size is applied.
bool PlaceFormRect(TSizedWindow &Form, std::int32_t X, std::int32_t Y, std::int32_t Height, std::int32_t Width);
bool PlaceFormAt(TSizedWindow &Form, std::int32_t X, std::int32_t Y);
