#pragma once
// The visual object tree: the base of every visual object (TDtdVObj), the
// selectable inline base (TDtdInLine), the box that holds, paints, hit-tests
// and scrolls its objects (TDtdBox) and the root box of a display surface
// (TDtdBoxScreen). Engine rectangles are inclusive (right = left + width - 1);
// a box's content coordinate is its own coordinate plus (visLeft, visTop).

#include <cstdint>
#include <vector>

#include "foundation/canvas.h"
#include "platform/object.h"
#include "render/parse/vocabulary.h"
#include "render/style/style_records.h"

namespace render {

class TDtdScreen;
class TDtdBox;
class TDtdBorder;
class TDtdBackGround;

// The base of the layout's format objects: the only parents a visual object takes.
class TFormatObjBase : public TObject {};

// Scroll codes of ChangeScroll.
enum TScrollCode : int {
  SB_LINEUP = 0,
  SB_LINEDOWN = 1,
  SB_PAGEUP = 2,
  SB_PAGEDOWN = 3,
  SB_THUMBPOSITION = 4,
  SB_THUMBTRACK = 5,
  SB_TOP = 6,
  SB_BOTTOM = 7,
  SB_ENDSCROLL = 8,
  SB_DRAGSCROLL = 40,  // by the signed position in pixels, while a selection is dragged
};
// ChangeDisp's horizontal step that also takes the offset to 0 and always repaints.
constexpr int kDispReset = -0x7FFFFFFF;  // 0x80000001

class TDtdVObj : public TObject {
public:
  TDtdVObj();
  // Leaves its box (which repaints the area it covered) unless the box is going too.
  ~TDtdVObj() override;
  TDtdVObj(const TDtdVObj &) = delete;
  TDtdVObj &operator=(const TDtdVObj &) = delete;

  virtual int Baseline() { return FBaseline; }
  // The surface that shows the object, nil when detached.
  virtual TDtdScreen *screen();
  // Paints the part sx1..sx2, sy1..sy2 (inclusive, own coordinates) so that
  // (sx1, sy1) lands at (mx, my); TotalArea is the whole request on SHDC.
  // The base only invalidates that window rectangle.
  virtual void ShowBox(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, int mx, int my, const TRect &TotalArea);
  // New width and height (-1 keeps one), repainting what changed.
  virtual void ChangeSize(int dX, int dY);
  // New left and top (-1 keeps one), repainting the old and the new place.
  virtual void MoveXY(int nX, int nY);
  virtual void refresh();
  virtual void AddToBox(TDtdBox *box);
  // The visible part in own coordinates and where it lands on the window; SLeft -1 when none.
  virtual TPartCorner PartOnScreen();
  virtual int GetTopOnScreen();
  // The top-left in document coordinates.
  virtual TCanvasPoint GetPosOnScreen();

  int right() const { return left + width - 1; }
  int bottom() const { return top + height - 1; }
  bool Contains(int x, int y) const { return x >= left && x <= right() && y >= top && y <= bottom(); }
  // Takes the format object that made it: nil or a TFormatObjBase, else raises.
  void setparent(TObject *op);

  int FBaseline = 0;
  bool decoration = false;
  TDtdBox *MainBox = nullptr;
  TObject *ObjParent = nullptr;
  TDTDObjType Objtype = DotObj;
  int left = 0, top = 0, width = 0, height = 0;
  int dLeft = 0, dTop = 0;
};

// A selectable object: a single range and a list of (x1, x2, type) triples,
// type 1 the user's selection, 2 the second highlight.
class TDtdInLine : public TDtdVObj {
public:
  virtual void Select(int x1, int x2);
  virtual void UnSelect();
  virtual void AddSelect(int ax1, int ax2, int atype);
  // -1 drops every triple; otherwise the triples of that type.
  virtual void ClearSelect(int atype);
  virtual int NObjSelect(int x, int y) = 0;
  virtual TCanvasPoint PointFromChar(int c);
  // The character (from 1) under x, and whether x lies in its second half.
  virtual int GetCharOnX(int x, bool &SecFalfChar) = 0;

  bool HaveSelect() const;
  int selectx1() const;
  int selectx2() const;
  int SelItemCount() const { return static_cast<int>(fsellist.size() / 3); }
  int GetSelX1(int i) const { return fsellist[static_cast<std::size_t>(i) * 3]; }
  int GetSelX2(int i) const { return fsellist[static_cast<std::size_t>(i) * 3 + 1]; }
  int GetSelType(int i) const { return fsellist[static_cast<std::size_t>(i) * 3 + 2]; }

  int SelX1 = 0, SelX2 = 0;
  bool fIselect = false;
  std::vector<int> fsellist;  // empty when there is no triple
};

class TDtdBox : public TDtdInLine {
public:
  explicit TDtdBox(TObject *Fpar = nullptr);
  ~TDtdBox() override;

  void ShowBox(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, int mx, int my, const TRect &TotalArea) override;
  void AddToBox(TDtdBox *box) override;
  TPartCorner PartOnScreen() override;
  TCanvasPoint GetPosOnScreen() override;
  int GetTopOnScreen() override;
  void Select(int, int) override {}
  void UnSelect() override {}
  int NObjSelect(int, int) override { return 1; }
  int GetCharOnX(int x, bool &SecFalfChar) override;
  // Called after every change of the scroll offsets.
  virtual void ScrollRangeChanged(int, int, int, int) {}

  void AddItem(TDtdVObj *t);
  void AddDecoration(TDtdVObj *t);
  void RemoveItem(TDtdVObj *t);
  void RemoveDecoration(TDtdVObj *t);
  // Frees every object, resets the offsets, makes a new border and background.
  void ClearItems();
  int ClientLeft() const;
  int ClientTop() const;
  int ClientRight() const;
  int ClientBottom() const;
  int ClientWidth() const { return width - ClientLeft() - ClientRight(); }
  int ClientHeight() const { return height - ClientTop() - ClientBottom(); }
  // The box's background colour, else that of the nearest enclosing box with one, else 0.
  std::int32_t CurBkgColor() const;
  // A scroll message: only x moves for a horizontal one, only y for a vertical one.
  void ChangeScroll(int Code, int Pos, bool changeX);
  // Moves the offsets by the steps, clamped to the content.
  void ChangeDisp(int scrlDX, int scrlDY);
  // Moves what stays visible by (dx, dy) and paints the uncovered strips.
  void ScrollVisible(int dx, int dy);
  // New content and box sizes (-1 keeps one); growing heights paint only the new strip.
  void BoxChangeSize(int BoxdX, int BoxdY, int dX, int dY);
  // The object at (x, y) (own coordinates), which leave in its coordinates;
  // with visobj only objects that have a format object (and no border or background).
  TDtdVObj *LocateObj(int &x, int &y, bool visobj);
  // Places the windows of the embedded controls.
  void CheckCtrlPos();
  const std::vector<TDtdVObj *> &Items() const { return ChildObjs; }
  const std::vector<TDtdVObj *> &DecorationList() const { return Decorations; }

  int DScrollY = 1;
  int DScrollYTmp = 1;
  TBoxStyleInfo *BoxStyle = nullptr;
  bool destroing = false;
  int BoxWidth = 0, BoxHeight = 0;
  int visLeft = 0, visTop = 0;
  TDtdBorder *Border = nullptr;
  TDtdBackGround *BackGround = nullptr;
  bool Overflow = false;
  TScrollType XScroll = stNone, YScroll = stNone;

protected:
  void MakeBorderAndBackground();
  // Frees every item and decoration, with destroing set.
  void FreeContents();
  // Cuts the content rectangle (L, T, R, B inclusive, placed at mx, my) to the client area.
  bool ClipToClient(int &L, int &T, int &R, int &B, int &mx, int &my) const;
  std::vector<TDtdVObj *> ChildObjs, Decorations;
};

// The root box of a display surface; its own coordinates are the window's client coordinates.
class TDtdBoxScreen : public TDtdBox {
public:
  explicit TDtdBoxScreen(TDtdScreen *Screen);
  TDtdScreen *screen() override { return ScreenObj; }
  TPartCorner PartOnScreen() override;
  TCanvasPoint GetPosOnScreen() override { return {0, 0}; }
  int GetTopOnScreen() override { return 0; }
  void ScrollRangeChanged(int BoxWidth, int visLeft, int BoxHeight, int visTop) override;

  TDtdScreen *ScreenObj;
};

// The painting rectangle (canvas form) of an inclusive engine rectangle.
inline TRect InclusiveRect(int x1, int y1, int x2, int y2) { return {x1, y1, x2 + 1, y2 + 1}; }

}  // namespace render
