/*
 * Keeps the tree of boxes and leaves, and paints, scrolls, resizes and hit-tests it. An object's
 * position counts in the content coordinates of its box, and a box's scroll offset turns these
 * into positions on the window. Painting goes down through ShowBox, where a box cuts the wanted
 * part to its client area and hands the children their share. Changes go the other way:
 * PartOnScreen climbs to the screen box to find the visible rectangle before and after, and the
 * screen is asked to paint what is affected. Boxes own their objects, and an object deleted on its
 * own takes itself out of its box.
 */
#include "render/paint/visual_tree.h"

#include <algorithm>
#include <climits>

#include "foundation/exceptions.h"
#include "render/paint/display_surface.h"
#include "render/paint/visual_objects.h"

namespace render {

namespace {

// Stands for "not visible". Callers test SLeft for -1, which a visible part can't have since
// window positions count up from 0.
constexpr TPartCorner kNothing{0, 0, 0, 0, -1, -1};

void EraseFrom(std::vector<TDtdVObj *> &List, TDtdVObj *t, bool &Found) {
  auto it = std::find(List.begin(), List.end(), t);
  Found = it != List.end();
  if (Found) List.erase(it);
}

void PaintPart(TDtdScreen *s, const TPartCorner &p) {
  // PaintArea takes inclusive corners: a part at 10 with a width of 5 paints 10 to 14.
  if (s != nullptr && p.SLeft != -1 && p.Width > 0 && p.Height > 0)
    s->PaintArea(p.SLeft, p.STop, p.SLeft + p.Width - 1, p.STop + p.Height - 1);
}

// The painted union of two parts, an invisible one standing for the empty rectangle at (0, 0).
void PaintUnion(TDtdScreen *s, TPartCorner o, TPartCorner n) {
  // The area starts at the old part's corner, as the callers change sizes and not positions. For
  // an old part of 20 x 20 and a new one of 30 x 10, both at (10, 10), it runs to 39 and 29,
  // covering what was left as well as what was gained.
  if (s == nullptr) return;
  if (o.SLeft == -1) o = {0, 0, 0, 0, 0, 0};
  if (n.SLeft == -1) n = {0, 0, 0, 0, 0, 0};
  const int r = std::max(o.SLeft + o.Width, n.SLeft + n.Width) - 1;
  const int b = std::max(o.STop + o.Height, n.STop + n.Height) - 1;
  if (r >= o.SLeft && b >= o.STop) s->PaintArea(o.SLeft, o.STop, r, b);
}

}  // namespace

// ---- TDtdVObj

TDtdVObj::TDtdVObj() = default;

// While the box is freeing its contents its lists are already empty, so nothing is removed or
// repainted then. Otherwise the box must forget the object, or it would delete it a second time.
TDtdVObj::~TDtdVObj() {
  if (MainBox != nullptr && !MainBox->destroing) {
    if (decoration)
      MainBox->RemoveDecoration(this);
    else
      MainBox->RemoveItem(this);
  }
}

TDtdScreen *TDtdVObj::screen() { return MainBox != nullptr ? MainBox->screen() : nullptr; }

// Draws nothing itself: it reports the window area of the painted part, whose size comes from the
// source rectangle and whose place from (mx, my). Columns 2 to 5 at mx = 10 give 10 to 13.
// Printing has no window to update.
void TDtdVObj::ShowBox(TCanvas &, int sx1, int sy1, int sx2, int sy2, int mx, int my, const TRect &) {
  TDtdScreen *s = screen();
  if (s != nullptr && s->IsVisible() && !s->forprint)
    s->Window().Invalidate(InclusiveRect(mx, my, mx + sx2 - sx1, my + sy2 - sy1));
}

// A value of -1 keeps that dimension. The old part has to be taken before the fields change.
void TDtdVObj::ChangeSize(int dX, int dY) {
  const TPartCorner o = PartOnScreen();
  if (dX != -1) width = dX;
  if (dY != -1) height = dY;
  PaintUnion(screen(), o, PartOnScreen());
}

// A value of -1 keeps that coordinate. The old and the new place are painted separately, so a long
// move doesn't repaint what lies between them.
void TDtdVObj::MoveXY(int nX, int nY) {
  const TPartCorner o = PartOnScreen();
  if (nX != -1) left = nX;
  if (nY != -1) top = nY;
  TDtdScreen *s = screen();
  PaintPart(s, o);
  PaintPart(s, PartOnScreen());
}

void TDtdVObj::refresh() {
  TDtdScreen *s = screen();
  if (s == nullptr || !s->IsVisible()) return;
  PaintPart(s, PartOnScreen());
}

void TDtdVObj::AddToBox(TDtdBox *box) {
  // Set before the object joins the list, because adding refreshes it and both its screen and its
  // visible part are found through MainBox.
  MainBox = box;
  if (box == nullptr) return;
  if (decoration)
    box->AddDecoration(this);
  else
    box->AddItem(this);
}

// Intersects the object with the visible part of its box. Left and Top of the result are offsets
// inside the object, SLeft and STop the same point on the window. With the box showing its content
// from row 40 at window row 0, an object at top 30 with height 20 gives Top 10, Height 10 and STop
// 0.
TPartCorner TDtdVObj::PartOnScreen() {
  if (width < 1 || height < 1 || MainBox == nullptr) return kNothing;
  TPartCorner b = MainBox->PartOnScreen();
  if (b.SLeft == -1) return kNothing;
  // The screen box reports the whole window, so its border is taken off here before its children
  // are cut to it.
  if (MainBox->Objtype == DotScreen) {
    b.Left += MainBox->ClientLeft();
    b.Top += MainBox->ClientTop();
    b.SLeft += MainBox->ClientLeft();
    b.STop += MainBox->ClientTop();
    b.Width -= MainBox->ClientLeft() + MainBox->ClientRight();
    b.Height -= MainBox->ClientTop() + MainBox->ClientBottom();
  }
  const int l = std::max(b.Left, left), t = std::max(b.Top, top);
  const int r = std::min(b.Left + b.Width - 1, right()), btm = std::min(b.Top + b.Height - 1, bottom());
  if (r < l || btm < t) return kNothing;
  return {l - left, t - top, r - l + 1, btm - t + 1, b.SLeft + l - b.Left, b.STop + t - b.Top};
}

TCanvasPoint TDtdVObj::GetPosOnScreen() {
  if (MainBox == nullptr) return {left, top};
  // A box's own version already subtracts its scroll offset, so adding left and top is enough
  // here.
  const TCanvasPoint p = MainBox->GetPosOnScreen();
  return {p.X + left, p.Y + top};
}

int TDtdVObj::GetTopOnScreen() { return GetPosOnScreen().Y; }

void TDtdVObj::setparent(TObject *op) {
  // Null is accepted and clears the parent. The check throws before the assignment, so a refused
  // parent leaves the old one in place.
  if (op != nullptr && dynamic_cast<TFormatObjBase *>(op) == nullptr) throw Exception(u"Parent not is TFormatObj");
  ObjParent = op;
}

// ---- TDtdInLine

void TDtdInLine::Select(int x1, int x2) {
  // Selecting the same range again causes no repaint.
  if (fIselect && SelX1 == x1 && SelX2 == x2) return;
  fIselect = true;
  SelX1 = x1;
  SelX2 = x2;
  refresh();
}

void TDtdInLine::UnSelect() {
  if (!fIselect) return;
  fIselect = false;
  refresh();
}

void TDtdInLine::AddSelect(int ax1, int ax2, int atype) {
  // Highlights lie flat in the list as triples of first character, last character and type.
  // Overlapping or repeated ranges are kept as they come.
  fsellist.insert(fsellist.end(), {ax1, ax2, atype});
  refresh();
}

void TDtdInLine::ClearSelect(int atype) {
  if (fsellist.empty()) return;
  bool changed = false;
  if (atype == -1) {
    fsellist.clear();
    changed = true;
  } else {
    // Runs backwards, so erasing a triple doesn't shift the ones still to be checked.
    for (int i = SelItemCount() - 1; i >= 0; --i)
      if (GetSelType(i) == atype) {
        fsellist.erase(fsellist.begin() + i * 3, fsellist.begin() + i * 3 + 3);
        changed = true;
      }
  }
  if (changed) refresh();
}

TCanvasPoint TDtdInLine::PointFromChar(int c) {
  // The general object has one position, its start; a later character gets (-1, -1). Text runs
  // override this.
  if (c > 0) return {-1, -1};
  const TCanvasPoint p = GetPosOnScreen();
  return {p.X + dLeft, p.Y + dTop};
}

// Counts type 1 alone: an object with nothing but a highlight of another type has no selection.
bool TDtdInLine::HaveSelect() const { return selectx1() != -1; }

int TDtdInLine::selectx1() const {
  for (int i = 0; i < SelItemCount(); ++i)
    if (GetSelType(i) == 1) return GetSelX1(i);
  return -1;
}

int TDtdInLine::selectx2() const {
  for (int i = 0; i < SelItemCount(); ++i)
    if (GetSelType(i) == 1) return GetSelX2(i);
  return -1;
}

// ---- TDtdBox

TDtdBox::TDtdBox(TObject *Fpar) {
  Objtype = DotBox;
  setparent(Fpar);
  MakeBorderAndBackground();
}

TDtdBox::~TDtdBox() { FreeContents(); }

void TDtdBox::FreeContents() {
  // The flag keeps the children's destructors from calling back into RemoveItem and
  // RemoveDecoration. It is reset at the end because ClearItems goes on using the box.
  destroing = true;
  const std::vector<TDtdVObj *> items = ChildObjs, decos = Decorations;
  ChildObjs.clear();
  Decorations.clear();
  for (TDtdVObj *o : items) delete o;
  for (TDtdVObj *o : decos) delete o;
  destroing = false;
}

// Both go through AddToBox into the box's lists and so are deleted with the contents. ShowBox uses
// the two pointers unchecked, hence ClearItems must create them anew.
void TDtdBox::MakeBorderAndBackground() {
  Border = new TDtdBorder;
  Border->AddToBox(this);
  BackGround = new TDtdBackGround;
  BackGround->AddToBox(this);
}

void TDtdBox::AddToBox(TDtdBox *box) { TDtdVObj::AddToBox(box); }

int TDtdBox::GetCharOnX(int x, bool &SecFalfChar) {
  SecFalfChar = x < width / 2;
  return 1;
}

void TDtdBox::AddItem(TDtdVObj *t) {
  ChildObjs.push_back(t);
  // The border and the background aren't refreshed on joining; ShowBox paints them itself.
  if (t->Objtype != DotBKGD && t->Objtype != DotBorder) t->refresh();
}

void TDtdBox::AddDecoration(TDtdVObj *t) {
  Decorations.push_back(t);
  t->refresh();
}

void TDtdBox::RemoveItem(TDtdVObj *t) {
  bool found = false;
  EraseFrom(ChildObjs, t, found);
  // The object is already out of the list, so when MoveXY repaints the place it leaves, it no
  // longer appears there. Called from the object's destructor, this runs the base class's MoveXY,
  // as the derived part is gone by then.
  if (found && !destroing) t->MoveXY(-width - 20, 0);
}

void TDtdBox::RemoveDecoration(TDtdVObj *t) {
  bool found = false;
  EraseFrom(Decorations, t, found);
  if (found && !destroing) t->MoveXY(-width - 20, 0);
}

void TDtdBox::ClearItems() {
  FreeContents();
  visLeft = visTop = 0;
  MakeBorderAndBackground();
}

// The client area is the box less the border widths of its style; without a style the two are the
// same.
int TDtdBox::ClientLeft() const { return BoxStyle ? BoxStyle->border.Left : 0; }
int TDtdBox::ClientTop() const { return BoxStyle ? BoxStyle->border.Top : 0; }
int TDtdBox::ClientRight() const { return BoxStyle ? BoxStyle->border.Right : 0; }
int TDtdBox::ClientBottom() const { return BoxStyle ? BoxStyle->border.Bottom : 0; }

// Climbs from the box to the nearest ancestor with a real background colour, since a transparent
// box shows what lies behind it. Gives 0 when none has one.
std::int32_t TDtdBox::CurBkgColor() const {
  for (const TDtdBox *b = this; b != nullptr; b = b->MainBox)
    if (b->BoxStyle != nullptr && b->BoxStyle->HasBkData()) {
      const std::int32_t c = b->BoxStyle->BkData()->Color;
      if (c != kTransparent && c != clNone) return c;
    }
  return 0;
}

// Cuts a rectangle in content coordinates, inclusive, to the client area and moves the window
// point by what the left and top lose. With a left border of 3 and no scrolling, L = 0 at mx = 10
// becomes L = 3 at mx = 13. A false result means nothing is left; the arguments may have changed
// even so.
bool TDtdBox::ClipToClient(int &L, int &T, int &R, int &B, int &mx, int &my) const {
  const int cl = visLeft + ClientLeft(), ct = visTop + ClientTop();
  const int cr = visLeft + width - ClientRight() - 1, cb = visTop + height - ClientBottom() - 1;
  if (L < cl) {
    mx += cl - L;
    L = cl;
  }
  if (T < ct) {
    my += ct - T;
    T = ct;
  }
  R = std::min(R, cr);
  B = std::min(B, cb);
  return L <= R && T <= B;
}

void TDtdBox::ShowBox(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, int mx, int my, const TRect &TotalArea) {
  TDtdVObj::ShowBox(SHDC, sx1, sy1, sx2, sy2, mx, my, TotalArea);
  if (width < 1 || height < 1) return;
  // The border doesn't scroll, so it gets the part in box coordinates and the unshifted window
  // point.
  Border->ShowBox(SHDC, std::max(0, sx1), std::max(0, sy1), std::min(width - 1, sx2), std::min(height - 1, sy2), mx,
                  my, TotalArea);
  // From here on the part is in content coordinates: with visTop = 40, rows 0 to 19 of the box are
  // rows 40 to 59 of the content.
  int L = std::max(0, sx1 + visLeft), T = std::max(0, sy1 + visTop);
  int R = std::min(BoxWidth + visLeft - 1, sx2 + visLeft), B = std::min(BoxHeight + visTop - 1, sy2 + visTop);
  if (R < L || B < T) return;
  int px = mx, py = my;
  if (!ClipToClient(L, T, R, B, px, py)) return;
  BackGround->ShowBox(SHDC, L, T, R, B, px, py, TotalArea);
  TDtdScreen *s = screen();
  auto paint = [&](TDtdVObj *o) {
    if (o->width < 1 || o->height < 1) return;
    // The child's share is the overlap with the part, passed on relative to the child; the window
    // point moves by the distance from the part's corner to that overlap.
    const int il = std::max(L, o->left), it = std::max(T, o->top);
    const int ir = std::min(R, o->right()), ib = std::min(B, o->bottom());
    if (ir < il || ib < it) return;
    o->ShowBox(SHDC, il - o->left, it - o->top, ir - o->left, ib - o->top, px + il - L, py + it - T, TotalArea);
  };
  // The loops walk copies, so a change to the box's lists during painting doesn't invalidate the
  // iteration.
  const std::vector<TDtdVObj *> items = ChildObjs, decos = Decorations;
  // The order sets what covers what: leaves first, then nested boxes, then decorations on top.
  // CanShow isn't asked for decorations.
  for (TDtdVObj *o : items)
    if (dynamic_cast<TDtdBox *>(o) == nullptr && (s == nullptr || s->CanShow(o))) paint(o);
  for (TDtdVObj *o : items)
    if (dynamic_cast<TDtdBox *>(o) != nullptr && (s == nullptr || s->CanShow(o))) paint(o);
  for (TDtdVObj *o : decos) paint(o);
}

// The base class gives the part relative to the box itself; the scroll offset turns it into the
// content coordinates the children are placed in.
TPartCorner TDtdBox::PartOnScreen() {
  TPartCorner p = TDtdVObj::PartOnScreen();
  if (p.SLeft != -1) {
    p.Left += visLeft;
    p.Top += visTop;
  }
  return p;
}

TCanvasPoint TDtdBox::GetPosOnScreen() {
  if (MainBox == nullptr) return {left - visLeft, top - visTop};
  const TCanvasPoint p = MainBox->GetPosOnScreen();
  return {p.X + left - visLeft, p.Y + top - visTop};
}

int TDtdBox::GetTopOnScreen() { return GetPosOnScreen().Y; }

void TDtdBox::ChangeScroll(int Code, int Pos, bool changeX) {
  // Drag steps arrive as a signed value in the low 16 bits: 65526 means -10.
  const int pos = static_cast<std::int16_t>(Pos & 0xFFFF);
  const int extent = changeX ? ClientWidth() : ClientHeight();
  const int cur = changeX ? visLeft : visTop;
  int step = 0;
  switch (Code) {
    case SB_LINEUP: step = -10; break;
    case SB_LINEDOWN: step = 10; break;
    // A page keeps 15 pixels of the former view: an extent of 100 scrolls by 85.
    case SB_PAGEUP: step = -(extent - 15); break;
    case SB_PAGEDOWN: step = extent - 15; break;
    case SB_THUMBPOSITION:
      // Qt's bars carry 32-bit positions: the whole value counts.
      if (changeX) {
        step = Pos - cur;
      } else {
        // Uses the scale that the last thumb tracking left behind, then falls back to 1, so a
        // position without tracking before it counts unscaled.
        step = Pos * DScrollYTmp - cur;
        DScrollYTmp = 1;
      }
      break;
    case SB_THUMBTRACK:
      if (changeX) {
        step = Pos - cur;
      } else {
        // The vertical thumb moves in units of DScrollY pixels: with a scale of 4, position 50 and
        // an offset of 120 the step is 200 - 120 = 80.
        step = Pos * DScrollY - cur;
        DScrollYTmp = DScrollY;
      }
      break;
    case SB_TOP: step = -cur; break;
    // A step of the full content size is more than enough to reach the end; ChangeDisp limits it.
    case SB_BOTTOM: step = changeX ? BoxWidth : BoxHeight; break;
    case SB_DRAGSCROLL: step = pos; break;
    default: return;
  }
  if (changeX)
    ChangeDisp(step, 0);
  else
    ChangeDisp(0, step);
}

void TDtdBox::ChangeDisp(int scrlDX, int scrlDY) {
  auto clampTo = [](int vis, int step, int content, int client) {
    // Computed in 64 bits so that extreme steps can't overflow. With content 300, client 100,
    // offset 150 and step 85 the result is min(200, 235) = 200. Content smaller than the client
    // area gives a negative limit, which becomes 0.
    const std::int64_t v = std::min<std::int64_t>(static_cast<std::int64_t>(content) - client,
                                                  static_cast<std::int64_t>(vis) + step);
    return static_cast<int>(std::max<std::int64_t>(0, v));
  };
  const int nl = clampTo(visLeft, scrlDX, BoxWidth, ClientWidth());
  const int nt = clampTo(visTop, scrlDY, BoxHeight, ClientHeight());
  // A horizontal step of kDispReset passes even when the offset stays the same; both distances are
  // then 0 and ScrollVisible repaints the whole client area.
  if (nl != visLeft || nt != visTop || scrlDX == kDispReset) {
    const int dx = visLeft - nl, dy = visTop - nt;
    visLeft = nl;
    visTop = nt;
    ScrollVisible(dx, dy);
  }
  // Reported without a scroll as well, because BoxChangeSize comes here with a zero step after
  // changing the content size.
  ScrollRangeChanged(BoxWidth, visLeft, BoxHeight, visTop);
}

// Brings the window up to date after the offsets have changed; dx and dy are how far the content
// moves on the window, positive to the right and down.
void TDtdBox::ScrollVisible(int dx, int dy) {
  TDtdScreen *s = screen();
  if (s == nullptr || !s->IsVisible()) return;
  const TCanvasPoint pos = MainBox ? MainBox->GetPosOnScreen() : TCanvasPoint{0, 0};
  // The client area on the window.
  const int wl = (Objtype == DotScreen ? 0 : pos.X + left) + ClientLeft();
  const int wt = (Objtype == DotScreen ? 0 : pos.Y + top) + ClientTop();
  const int wr = wl + ClientWidth() - 1, wb = wt + ClientHeight() - 1;
  if (wr < wl || wb < wt) return;
  TCanvas *buffer = s->HDCScreen();
  const bool full = dx == 0 && dy == 0;
  // What stays in view is shifted inside the buffer, which needs a shift smaller than the area.
  // With columns 0 to 99 and dx = -10, columns 10 to 99 move to 0 to 89 and 90 to 99 are painted
  // below. If the copy isn't possible, the whole area is painted.
  const bool moved = !full && std::abs(dx) <= wr - wl && std::abs(dy) <= wb - wt && buffer != nullptr &&
                     buffer->CopyRect(InclusiveRect(std::max(wl, wl - dx), std::max(wt, wt - dy),
                                                    std::min(wr, wr - dx), std::min(wb, wb - dy)),
                                      dx, dy);
  if (!moved) {
    s->PaintArea(wl, wt, wr, wb);
  } else {
    // The copy changed the buffer alone, so the window must be told that the whole area is new.
    s->Window().Invalidate(InclusiveRect(wl, wt, wr, wb));
    // The uncovered vertical strip, then the horizontal one.
    if (dx > 0) s->PaintArea(wl, wt, wl + dx - 1, wb);
    if (dx < 0) s->PaintArea(wr + dx + 1, wt, wr, wb);
    if (dy > 0) s->PaintArea(wl, wt, wr, wt + dy - 1);
    if (dy < 0) s->PaintArea(wl, wb + dy + 1, wr, wb);
  }
  // Form controls are windows of their own and don't move with the buffer, so they are placed
  // separately, before the window is updated.
  CheckCtrlPos();
  s->Window().UpdateNow();
}

// A value of -1 keeps the field. Without a visible screen the sizes are just stored; otherwise the
// cheap way, painting the added rows alone, is taken when the box can only have grown downwards.
void TDtdBox::BoxChangeSize(int BoxdX, int BoxdY, int dX, int dY) {
  TDtdScreen *s = screen();
  auto store = [&] {
    if (BoxdX != -1) BoxWidth = BoxdX;
    if (BoxdY != -1) BoxHeight = BoxdY;
    if (dX != -1) width = dX;
    if (dY != -1) height = dY;
  };
  if (s == nullptr || s->Fhide) {
    store();
    return;
  }
  const bool widthChanges = (dX != -1 && dX != width) || (BoxdX != -1 && BoxdX != BoxWidth);
  // An unchanged height passed as -1 counts as growing, but the current height passed as a number
  // doesn't and leads to the full repaint.
  const bool heightGrows = dY == -1 || dY > height;
  const bool contentGrows = BoxdY == -1 || BoxdY > BoxHeight;
  const TPartCorner o = PartOnScreen();
  if (widthChanges || !heightGrows || !contentGrows) {
    store();
    // A zero step pulls the offset back into range when the content or the box has become smaller.
    ChangeDisp(0, 0);
    PaintUnion(s, o, PartOnScreen());
    return;
  }
  store();
  const TPartCorner n = PartOnScreen();
  if (n.SLeft != -1 && s->HDCScreen() != nullptr) {
    // Starts above the old bottom border, which must be painted over. An old part of 50 rows from
    // 0 with a bottom border of 3, grown to 80, paints rows 47 to 79.
    const int y1 = o.SLeft != -1 ? o.STop + o.Height - ClientBottom() : n.STop;
    const int y2 = n.STop + n.Height - 1;
    if (y2 >= y1) {
      const int x2 = n.SLeft + n.Width - 1;
      s->ScreenBox->ShowBox(*s->HDCScreen(), n.SLeft, y1, x2, y2, n.SLeft, y1, InclusiveRect(n.SLeft, y1, x2, y2));
    }
  }
  ChangeDisp(0, 0);
}

// Finds the object under a point given in box coordinates and changes x and y to coordinates
// inside the object found. Decorations come before items, and within either list boxes before
// leaves; overlapping leaves resolve to the one added first. With visobj, objects without a parent
// are passed over.
TDtdVObj *TDtdBox::LocateObj(int &x, int &y, bool visobj) {
  const int cx = x + visLeft, cy = y + visTop;
  auto candidate = [&](TDtdVObj *o) { return !visobj || o->ObjParent != nullptr; };
  auto inBoxes = [&](const std::vector<TDtdVObj *> &list) -> TDtdVObj * {
    for (TDtdVObj *o : list)
      if (auto *b = dynamic_cast<TDtdBox *>(o); b != nullptr && b->Contains(cx, cy)) {
        int bx = cx - b->left, by = cy - b->top;
        // The first box containing the point decides: its result is returned even when it is null,
        // without trying what lies beneath.
        TDtdVObj *found = b->LocateObj(bx, by, visobj);
        x = bx;
        y = by;
        return found;
      }
    return nullptr;
  };
  auto inLeaves = [&](const std::vector<TDtdVObj *> &list) -> TDtdVObj * {
    for (TDtdVObj *o : list)
      if (dynamic_cast<TDtdBox *>(o) == nullptr && o->Contains(cx, cy) && candidate(o)) {
        x = cx - o->left;
        y = cy - o->top;
        return o;
      }
    return nullptr;
  };
  for (TDtdVObj *o : Decorations)
    if (dynamic_cast<TDtdBox *>(o) != nullptr && o->Contains(cx, cy)) return inBoxes(Decorations);
  if (TDtdVObj *o = inLeaves(Decorations)) return o;
  for (TDtdVObj *o : ChildObjs)
    if (dynamic_cast<TDtdBox *>(o) != nullptr && o->Contains(cx, cy)) return inBoxes(ChildObjs);
  if (TDtdVObj *o = inLeaves(ChildObjs)) return o;
  // Nothing else was hit, so the box itself answers, with the point in its content coordinates.
  x = cx;
  y = cy;
  return candidate(this) ? this : nullptr;
}

// Goes down through nested boxes too, since a control's place on the window depends on the offsets
// of the boxes above it.
void TDtdBox::CheckCtrlPos() {
  TDtdScreen *s = screen();
  if (s == nullptr || s->Fhide) return;
  for (const auto *list : {&ChildObjs, &Decorations})
    for (TDtdVObj *o : *list) {
      if (auto *b = dynamic_cast<TDtdBox *>(o))
        b->CheckCtrlPos();
      else if (auto *c = dynamic_cast<TDtdControl *>(o))
        c->CheckCtrlPos();
    }
}

// ---- TDtdBoxScreen

TDtdBoxScreen::TDtdBoxScreen(TDtdScreen *Screen) : ScreenObj(Screen) {
  Objtype = DotScreen;
  // Either bar shows only while the content is larger than the window.
  XScroll = stifneed;
  YScroll = stifneed;
}

// Ends the climb of PartOnScreen: the whole window, showing the content from the scroll offset.
// This is already in content coordinates, so the box version, which would add the offset, isn't
// used. With the screen hidden, everything below counts as invisible.
TPartCorner TDtdBoxScreen::PartOnScreen() {
  if (ScreenObj == nullptr || ScreenObj->Fhide) return kNothing;
  return {visLeft, visTop, width, height, 0, 0};
}

void TDtdBoxScreen::ScrollRangeChanged(int ABoxWidth, int AvisLeft, int ABoxHeight, int AvisTop) {
  // Scroll bars are left alone while printing.
  if (ScreenObj != nullptr && !ScreenObj->forprint) ScreenObj->SetPosScroll(ABoxWidth, AvisLeft, ABoxHeight, AvisTop);
}

}  // namespace render
