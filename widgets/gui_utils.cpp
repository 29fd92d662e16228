#include "widgets/gui_utils.h"

#include <climits>

void DrawBitmap32State(TCanvas &Canvas, int X, int Y, const TBitmap32 &Glyph, int State) {
  switch (State) {
    case 3: Canvas.DrawBitmap(X, Y, Glyph, 192); return;
    case 4: Canvas.DrawBitmap(X, Y, Glyph, 128); return;
    case 5: {
      // The grey-out blend: every pixel to its lightness, alpha kept.
      TBitmap32 grey(Glyph);
      for (int y = 0; y < grey.Height(); ++y)
        for (int x = 0; x < grey.Width(); ++x) {
          std::uint32_t &p = grey.Pixel(x, y);
          const std::uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
          const std::uint32_t l = (r * 61 + g * 174 + b * 21) >> 8;
          p = (p & 0xFF000000u) | (l << 16) | (l << 8) | l;
        }
      Canvas.DrawBitmap(X, Y, grey, 96);
      return;
    }
    default: Canvas.DrawBitmap(X, Y, Glyph, 255); return;
  }
}

namespace {

bool ApplyScrollRec(TScrollRec &R, bool Vertical, TScrollBarTarget &Window) {
  TScrollInfo info;
  if (R.rMin != R.lMin || R.rMax != R.lMax || R.rPage != R.lPage) {
    info.Mask |= TScrollInfo::sifRange | TScrollInfo::sifPage;
    if (R.ForceShow) info.Mask |= TScrollInfo::sifDisableNoScroll;
    info.Min = R.lMin = R.rMin;
    info.Max = R.lMax = R.rMax;
    info.Page = R.lPage = R.rPage;
    // A position no request has, so that the position goes too.
    R.lPos = INT32_MAX - 1;
  }
  if (R.rPos != R.lPos) {
    info.Mask |= TScrollInfo::sifPos;
    info.Pos = R.lPos = R.rPos;
  }
  if (info.Mask == 0) return false;
  Window.SetScrollInfo(Vertical, info, true);
  ++R.nCount;
  return true;
}

}  // namespace

void ResetScrollData(TScrollData &Data) {
  for (TScrollRec *r : {&Data.h, &Data.V}) {
    r->lMin = r->lMax = r->lPos = -1;
    r->lPage = INT32_MAX;
  }
}

bool ApplyScrollData(TScrollData &Data, TScrollBarTarget &Window) {
  const bool h = ApplyScrollRec(Data.h, false, Window);
  const bool v = ApplyScrollRec(Data.V, true, Window);
  return h || v;
}

void RunQSearch(std::unique_ptr<TQSearching> &States, const std::function<void(const TQSearching &)> &Apply,
                const std::function<bool()> &Search) {
  for (TQSearching *s = States.get(); s; s = s->Prev.get()) {
    Apply(*s);
    if (Search() || !s->Prev) break;
  }
  States.reset();
}

namespace {

// Counts the subtree of Node in pre-order; true when Stop said so.
bool WalkSubtree(TTreePositionSource &Tree, const void *Node, int &Count,
                 const std::function<bool(const void *, int)> &Stop) {
  ++Count;
  if (Stop(Node, Count)) return true;
  const int n = Tree.ChildCount(Node);
  for (int i = 0; i < n; ++i)
    if (WalkSubtree(Tree, Tree.Child(Node, i), Count, Stop)) return true;
  return false;
}

const void *FindByCount(TTreePositionSource &Tree, const std::function<bool(const void *, int)> &Stop) {
  int count = 0;
  const int n = Tree.NodeCount();
  const void *hit = nullptr;
  auto stop = [&](const void *Node, int Count) {
    if (!Stop(Node, Count)) return false;
    hit = Node;
    return true;
  };
  for (int i = 0; i < n; ++i)
    if (WalkSubtree(Tree, Tree.NodeAt(i), count, stop)) break;
  return hit;
}

}  // namespace

int GetTreeSelectedPosition(TTreePositionSource &Tree) {
  const void *selected = Tree.Selected();
  if (!selected) return 1;
  int position = 1;
  const void *hit = FindByCount(Tree, [&](const void *Node, int Count) {
    position = Count;
    return Node == selected;
  });
  return hit ? position : 1;
}

void SelectTreeNodeByPosition(TTreePositionSource &Tree, int Position) {
  const void *hit = FindByCount(Tree, [&](const void *, int Count) { return Count == Position; });
  if (hit) Tree.Select(hit);
}

bool PlaceFormRect(TSizedWindow &Form, std::int32_t X, std::int32_t Y, std::int32_t Height, std::int32_t Width) {
  if (X < -10000 && Y < -10000) return false;
  TWindowRect r;
  bool useSize = Height > 0 && Width > 0;
  if (useSize) {
    r = TWindowRect{X, Y, Width, Height};
  } else {
    r = Form.Bounds();
    r.Left = X;
    r.Top = Y;
  }
  if (!Form.PlaceFormRect(r, useSize)) return false;
  Form.SetDefaultMonitorDesktop();
  return true;
}

bool PlaceFormAt(TSizedWindow &Form, std::int32_t X, std::int32_t Y) { return PlaceFormRect(Form, X, Y, -1, -1); }
