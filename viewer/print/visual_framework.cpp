/*
 * Keeps a tree of boxes and drawn objects and paints it into the bitmap of a control. An object
 * reaches its control by climbing the MainBox links to the screen box; a change there calls
 * Invalidate, which repaints that rectangle at once from the screen box down. Boxes own their
 * children and paint them layer by layer, in coordinates relative to the box. Mouse input takes
 * the reverse path: the control looks up the object under the pointer and hands it to one
 * callback. Styles and fonts are shared through a single storage that counts their uses.
 */
#include "viewer/print/visual_framework.h"

#include <algorithm>

namespace prnvis {

bool TBorderStyleInfo::IsEqual(const TStyleInfo &O) const {
  const auto *S = dynamic_cast<const TBorderStyleInfo *>(&O);
  // The cast alone would also accept a class derived from this one, so the exact types are
  // compared as well. A style of another class gives a null pointer and counts as different.
  return S && typeid(*S) == typeid(*this) && S->bordertype == bordertype && S->border == border &&
         S->brderCol == brderCol;
}

bool TBoxStyleInfo::IsEqual(const TStyleInfo &O) const {
  const auto *S = dynamic_cast<const TBoxStyleInfo *>(&O);
  return S && typeid(*S) == typeid(*this) && S->bordertype == bordertype && S->Margin == Margin &&
         S->Padding == Padding && S->border == border && S->brderCol == brderCol && S->bkgdata == bkgdata;
}

bool TTextStyleInfo::IsEqual(const TStyleInfo &O) const {
  const auto *S = dynamic_cast<const TTextStyleInfo *>(&O);
  return S && typeid(*S) == typeid(*this) && S->color == color && S->ColorBkg == ColorBkg &&
         S->colorSel == colorSel && S->ColorBkgSel == ColorBkgSel && S->PDtdFont == PDtdFont;
}

TStyleInfo *TUtilsStorage::CreateObjInderect(TObjOtypes Kind, const TStyleInfo &Info) {
  // Equal styles share one object, so a change made through the returned pointer shows for its
  // other users too. The three lists run in parallel: index i means the same entry in each, and
  // they have to grow together.
  for (std::size_t i = 0; i < fObjects.size(); ++i)
    if (fObjectsType[i] == Kind && fObjects[i]->IsEqual(Info)) {
      ++fUbjectsUseCounter[i];
      return fObjects[i].get();
    }
  fObjects.push_back(Info.CreateCopy());
  fObjectsType.push_back(Kind);
  fUbjectsUseCounter.push_back(1);
  return fObjects.back().get();
}

int TUtilsStorage::UseCount(const TStyleInfo *Obj) const {
  for (std::size_t i = 0; i < fObjects.size(); ++i)
    if (fObjects[i].get() == Obj) return fUbjectsUseCounter[i];
  return 0;
}

const render::TDtdFontWin *TUtilsStorage::CreateFontInderect(const render::TDtdFontCreate &Request) {
  const render::TDtdFontWin *F = fFonts.CreateFontInderect(&Request);
  // Uses are counted by pointer, so requests that the font store answers with the same font add to
  // one count.
  for (auto &[Font, Uses] : fFontUses)
    if (Font == F) {
      ++Uses;
      return F;
    }
  fFontUses.emplace_back(F, 1);
  return F;
}

int TUtilsStorage::UseCount(const render::TDtdFontWin *Font) const {
  for (const auto &[F, Uses] : fFontUses)
    if (F == Font) return Uses;
  return 0;
}

TUtilsStorage &UtilsStorage() {
  // Built at the first call and kept until the program ends, so the pointers it hands out stay
  // usable between controls.
  static TUtilsStorage S;
  return S;
}

// ---- Drawing helpers.

void FillRectColor(TBitmap32 &B, const TRect &R, TColor C) {
  if (C == kNoColour) return;
  // The loop below writes straight into the scan lines, so the rectangle is first cut to the
  // bitmap.
  const TRect X = IntersectRects(R, {0, 0, B.Width(), B.Height()});
  if (X.IsEmpty()) return;
  const std::uint32_t P = ColorToPixel(C);
  for (int y = X.Top; y < X.Bottom; ++y) std::fill(B.ScanLine(y) + X.Left, B.ScanLine(y) + X.Right, P);
}

void DrawHorzLine(TBitmap32 &B, int X1, int X2, int Y, TColor C) {
  if (X1 > X2) std::swap(X1, X2);
  // Both end points belong to the line, while rectangles leave out their right and bottom edge,
  // hence the + 1. From 5 to 2 the ends are swapped and the four pixels 2 to 5 are filled.
  FillRectColor(B, {X1, Y, X2 + 1, Y + 1}, C);
}

void DrawVertLine(TBitmap32 &B, int X, int Y1, int Y2, TColor C) {
  if (Y1 > Y2) std::swap(Y1, Y2);
  FillRectColor(B, {X, Y1, X + 1, Y2 + 1}, C);
}

void FillConvex(TBitmap32 &B, const TCanvasPoint *P, int N, const TRect &Clip, TColor C) {
  if (C == kNoColour || N < 3) return;
  int L = P[0].X, T = P[0].Y, R = P[0].X, Bo = P[0].Y;
  for (int i = 1; i < N; ++i) {
    L = std::min(L, P[i].X), R = std::max(R, P[i].X);
    T = std::min(T, P[i].Y), Bo = std::max(Bo, P[i].Y);
  }
  const TRect X = IntersectRects(IntersectRects({L, T, R, Bo}, Clip), {0, 0, B.Width(), B.Height()});
  const std::uint32_t Pix = ColorToPixel(C);
  // A pixel whose centre lies on the inner side of every edge (either winding).
  for (int y = X.Top; y < X.Bottom; ++y)
    for (int x = X.Left; x < X.Right; ++x) {
      bool Pos = false, Neg = false;
      for (int i = 0; i < N; ++i) {
        const TCanvasPoint &A = P[i], &Bp = P[(i + 1) % N];
        // The sign tells on which side of the edge A-Bp the pixel's centre lies. Coordinates are
        // doubled so that the half pixel of the centre stays a whole number: for an edge from
        // (0,0) to (10,0), row 0 gives 10 * 1 and row -1 gives 10 * -1. A centre exactly on the
        // edge gives 0 and counts as inside.
        const long long Cross = static_cast<long long>(Bp.X - A.X) * (2 * y + 1 - 2 * A.Y) -
                                static_cast<long long>(Bp.Y - A.Y) * (2 * x + 1 - 2 * A.X);
        if (Cross > 0) Pos = true;
        if (Cross < 0) Neg = true;
      }
      if (!(Pos && Neg)) B.Pixel(x, y) = Pix;
    }
}

bool RectsOverlap(const TRect &A, const TRect &B) {
  // The comparisons are strict, so rectangles that merely touch, such as 0 to 10 and 10 to 20, do
  // not overlap.
  return A.Left < B.Right && B.Left < A.Right && A.Top < B.Bottom && B.Top < A.Bottom;
}

// ---- Visual objects.

TVisualObj::~TVisualObj() {
  // While the parent box is being destroyed it walks its own child list, so a child must not take
  // itself off that list then.
  if (MainBox && !MainBox->destroing) {
    // Out of sight first, so that its old place is painted again.
    MoveXY(-MainBox->Width - 20, Top);
    auto &L = MainBox->ChildObjs;
    L.erase(std::remove(L.begin(), L.end(), this), L.end());
  }
}

TVisualControl *TVisualObj::Screen() {
  TVisualObj *O = this;
  while (O->MainBox) O = O->MainBox;
  // Null while the top of the chain is not a screen box, as for a box not yet added anywhere.
  // Callers have to expect that.
  return O->fObjtype == DotScreen ? static_cast<TVisualBox *>(O)->Control : nullptr;
}

void TVisualObj::AddToBox(TVisualBox *Box) {
  // From here on the box owns the object and deletes it. The link is set before refresh, which
  // needs it to find the control.
  MainBox = Box;
  Box->ChildObjs.push_back(this);
  refresh();
}

TRect TVisualObj::ScreenRect() const {
  int X = Left, Y = Top;
  // Adds the offsets of the enclosing boxes: an object at 5 in a box at 20 on a screen box at 0
  // lies at 25.
  for (const TVisualObj *B = MainBox; B; B = B->MainBox) X += B->Left, Y += B->Top;
  return {X, Y, X + Width, Y + Height};
}

void TVisualObj::refresh() {
  if (TVisualControl *C = Screen()) C->Invalidate(ScreenRect());
}

void TVisualObj::SetPosition(int nX, int nY, int nh, int nw) {
  refresh();
  // -1 means "leave as it is", so it cannot be used as a coordinate here. Note the order of the
  // parameters: height comes before width.
  if (nX != -1) Left = nX;
  if (nY != -1) Top = nY;
  if (nh != -1) Height = nh;
  if (nw != -1) Width = nw;
  refresh();
}

void TVisualBgk::ShowBox(TBitmap32 &B, const TRect &Part, int SX, int SY) {
  if (!MainBox || !MainBox->BoxStyle) return;
  FillRectColor(B, {SX + Part.Left, SY + Part.Top, SX + Part.Right, SY + Part.Bottom},
                MainBox->BoxStyle->bkgdata.color);
}

void TVisBorder::ShowBox(TBitmap32 &B, const TRect &Part, int SX, int SY) {
  if (!MainBox || !MainBox->BoxStyle) return;
  const TBoxStyleInfo &S = *MainBox->BoxStyle;
  const int W = MainBox->Width, H = MainBox->Height;
  const TRect Clip{SX + Part.Left, SY + Part.Top, SX + Part.Right, SY + Part.Bottom};
  if (S.bordertype == btNormal) {
    const int L = S.border.Left, T = S.border.Top, R = S.border.Right, Bo = S.border.Bottom;
    // Paints one side, given in box coordinates, after shifting it to the box's place on the
    // bitmap. A side without width or colour is left out.
    auto Side = [&](int Width, TColor C, std::initializer_list<TCanvasPoint> Pts) {
      if (Width <= 0 || C == kNoColour) return;
      std::vector<TCanvasPoint> P(Pts);
      for (auto &Pt : P) Pt.X += SX, Pt.Y += SY;
      FillConvex(B, P.data(), static_cast<int>(P.size()), Clip, C);
    };
    // The sides are trapeziums that meet along the diagonals of the corners. With a width of 100,
    // a top of 3 and sides of 2, the top runs from (0,0) and (100,0) in to (98,3) and (2,3). Where
    // a pixel's centre lies on a diagonal, the side drawn later wins.
    Side(T, static_cast<TColor>(S.brderCol.Top), {{0, 0}, {W, 0}, {W - R, T}, {L, T}});
    Side(L, static_cast<TColor>(S.brderCol.Left), {{0, 0}, {L, T}, {L, H - Bo}, {0, H}});
    Side(Bo, static_cast<TColor>(S.brderCol.Bottom), {{0, H}, {L, H - Bo}, {W - R, H - Bo}, {W, H}});
    Side(R, static_cast<TColor>(S.brderCol.Right), {{W, H}, {W - R, H - Bo}, {W - R, T}, {W, 0}});
  } else if (S.bordertype == btCircle) {
    const TColor C = static_cast<TColor>(S.brderCol.Left);
    // This frame is one pixel wide and takes the left colour for its four sides. It needs at least
    // 3 pixels each way to have an inner corner.
    if (C == kNoColour || W < 3 || H < 3) return;
    auto Clipped = [&](const TRect &R) { FillRectColor(B, IntersectRects(R, Clip), C); };
    // Each line stops one pixel short of the corners, which leaves them open and makes the frame
    // look rounded.
    Clipped({SX + 1, SY, SX + W - 1, SY + 1});
    Clipped({SX + 1, SY + H - 1, SX + W - 1, SY + H});
    Clipped({SX, SY + 1, SX + 1, SY + H - 1});
    Clipped({SX + W - 1, SY + 1, SX + W, SY + H - 1});
    // The inner corner pixels take the mean of what is there and the frame colour.
    const std::uint32_t F = ColorToPixel(C);
    for (auto [X, Y] : {std::pair{1, 1}, {1, H - 2}, {W - 2, 1}, {W - 2, H - 2}}) {
      const int PX = SX + X, PY = SY + Y;
      // Pixel is addressed directly here, without the clipping FillRectColor does, so both the
      // clip and the bitmap have to be checked first.
      if (PX < Clip.Left || PX >= Clip.Right || PY < Clip.Top || PY >= Clip.Bottom) continue;
      if (PX < 0 || PY < 0 || PX >= B.Width() || PY >= B.Height()) continue;
      std::uint32_t &P = B.Pixel(PX, PY);
      std::uint32_t M = 0xFF000000u;
      // Averages each colour byte by itself, rounding down: 255 under a frame of 0 gives 127. M
      // starts with the top byte full.
      for (int Sh : {0, 8, 16}) M |= ((((P >> Sh) & 0xFF) + ((F >> Sh) & 0xFF)) / 2) << Sh;
      P = M;
    }
  }
}

void TVisBoxColor::ShowBox(TBitmap32 &B, const TRect &Part, int SX, int SY) {
  FillRectColor(B, {SX + Part.Left, SY + Part.Top, SX + Part.Right, SY + Part.Bottom}, color);
}

TVisualBox::~TVisualBox() {
  // Has to come before the loop: it tells the children's destructors to leave ChildObjs alone
  // while it is being walked.
  destroing = true;
  for (TVisualObj *O : ChildObjs) delete O;
  ChildObjs.clear();
}

void TVisualBox::AddDecoration() {
  TVisualControl *C = Screen();
  // The style comes from the control, so the box must already hang in the tree; otherwise it stays
  // null and background and border paint nothing.
  BoxStyle = C ? C->DefBoxStyle() : nullptr;
  for (TVisualObj *O : {static_cast<TVisualObj *>(new TVisualBgk), static_cast<TVisualObj *>(new TVisBorder)}) {
    O->MainBox = this;
    // The background goes to the front of the list and the border right behind it, ahead of
    // children already there. Within one layer the list order is the painting order.
    ChildObjs.insert(ChildObjs.begin() + (O->fObjtype == DotBKGD ? 0 : 1), O);
  }
}

void TVisualBox::AddToBox(TVisualBox *Box) {
  // The base call links the box to its parent first; AddDecoration needs that link to reach the
  // control's style.
  TVisualObj::AddToBox(Box);
  AddDecoration();
}

void TVisualBox::ShowBox(TBitmap32 &B, const TRect &PartIn, int SX, int SY) {
  TRect Part = IntersectRects(PartIn, {0, 0, Width, Height});
  if (Part.IsEmpty()) return;
  // Children in ascending layers; background and border over the whole part.
  int Layer = -1;
  // Each pass paints one layer and finds the next higher one in use. With layers 0 and 5 the
  // passes are -1, which paints nothing, then 0, then 5. Layers from 999 up are not reached.
  for (;;) {
    int Next = 999;
    for (TVisualObj *O : ChildObjs) {
      if (O->fLayer == Layer) {
        if (O->WholeBoxPainter()) {
          O->ShowBox(B, Part, SX, SY);
        } else {
          // The overlap is in box coordinates and is handed on in the child's own. For a part from
          // 10 to 50 and a child at 30 that is 40 wide, the overlap is 30 to 50, so the child
          // paints its columns 0 to 20.
          const TRect R = IntersectRects(Part, {O->Left, O->Top, O->Left + O->Width, O->Top + O->Height});
          if (!R.IsEmpty())
            O->ShowBox(B, {R.Left - O->Left, R.Top - O->Top, R.Right - O->Left, R.Bottom - O->Top}, SX + O->Left,
                       SY + O->Top);
        }
      }
      if (O->fLayer > Layer && O->fLayer < Next) Next = O->fLayer;
    }
    if (Next >= 999) break;
    Layer = Next;
  }
}

TVisualObj *TVisualBox::LocateObj(int X, int Y, bool needparent) {
  TVisualObj *Hit = nullptr;
  for (TVisualObj *O : ChildObjs) {
    // With needparent, plain objects without an ObjParent are passed over, so a point on them
    // falls through to what lies below or to the box itself.
    if (needparent && O->fObjtype != DotBox && !O->ObjParent) continue;
    if (X >= O->Left && X < O->Left + O->Width && Y >= O->Top && Y < O->Top + O->Height &&
        (!Hit || O->fLayer > Hit->fLayer))
      Hit = O;
  }
  if (!Hit) return this;
  // Nested boxes are searched in their own coordinates. Since a box without a hit returns itself,
  // the result is never null.
  if (Hit->fObjtype == DotBox) return static_cast<TVisualBox *>(Hit)->LocateObj(X - Hit->Left, Y - Hit->Top, needparent);
  return Hit;
}

// ---- The control.

TVisualControl::TVisualControl() : fScreenBox(std::make_unique<TVisualBox>()) {
  fScreenBox->fObjtype = DotScreen;
  // Kind and control must be set before AddDecoration, which looks for both through Screen.
  fScreenBox->Control = this;
  fScreenBox->AddDecoration();
}

TVisualControl::~TVisualControl() {
  // The handler holds a pointer to this control, so its target goes first. The boxes follow while
  // the control's other members still exist.
  if (fHandle) DeallocateMessageTarget(fHandle);
  fScreenBox.reset();
}

TBoxStyleInfo *TVisualControl::DefBoxStyle() {
  // Made at the first request and then reused. The object belongs to the shared storage, so the
  // control does not free it.
  if (!aDefBoxStyle) {
    TBoxStyleInfo S;
    S.bkgdata.color = 0xFFFFFF;
    aDefBoxStyle = static_cast<TBoxStyleInfo *>(UtilsStorage().CreateObjInderect(ooBoxStyle, S));
    aDefBoxStyle->SetStandart();
  }
  return aDefBoxStyle;
}

void TVisualControl::SetSize(int W, int H) {
  if (!FirstResize) {
    if (!fHandle)
      fHandle = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
        if (M.Msg == kMsgResized) Resized(M.WParam, M.LParam);
        return 0;
      });
    auto Pack = [](int Width, int Height) {
      return (static_cast<std::uint32_t>(Width) & 0xFFFF) | ((static_cast<std::uint32_t>(Height) & 0xFFFF) << 16);
    };
    // The first sizing posts nothing. Later ones send the old and the new size, so Resized runs
    // when the message is handled, not inside this call. The old size has to be read before the
    // lines below overwrite it. Width sits in the low 16 bits and height in the high ones: 800 x
    // 600 packs as 0x02580320.
    if (PostMessage(fHandle, kMsgResized, Pack(fScreenBox->Width, fScreenBox->Height), Pack(W, H)))
      ++fQueuedResizes;
  }
  FirstResize = false;
  fScreenBox->Width = W;
  fScreenBox->Height = H;
  Repaint();
}

void TVisualControl::Repaint() {
  if (Fhide) return;
  const int W = fScreenBox->Width, H = fScreenBox->Height;
  if (fBuffer.Width() != W || fBuffer.Height() != H) fBuffer.SetSize(W, H);
  fBuffer.Fill(Color);
  fScreenBox->ShowBox(fBuffer, {0, 0, W, H}, 0, 0);
  if (FOnInvalidate) FOnInvalidate();
}

void TVisualControl::Invalidate(const TRect &R) {
  // Before the first Repaint there is no bitmap to update; that call draws the whole screen box
  // anyway.
  if (Fhide || fBuffer.Empty()) return;
  const TRect X = IntersectRects(R, {0, 0, fBuffer.Width(), fBuffer.Height()});
  if (X.IsEmpty()) return;
  // Starts the area from the plain control colour, as Repaint does, because boxes without a
  // background colour leave the old pixels showing.
  FillRectColor(fBuffer, X, Color);
  fScreenBox->ShowBox(fBuffer, X, 0, 0);
  if (FOnInvalidate) FOnInvalidate();
}

void TVisualControl::MouseDown(int X, int Y) {
  fLastClickObj = fScreenBox->LocateObj(X, Y, true);
  ClickX = X;
  ClickY = Y;
  fPressed = true;
  MouseEvent(fLastClickObj, X, Y, metDown);
}

void TVisualControl::MouseMove(int X, int Y) {
  fCurObjMouseOver = fScreenBox->LocateObj(X, Y, true);
  MouseEvent(fCurObjMouseOver, X, Y, metMove);
}

void TVisualControl::MouseUp(int X, int Y) {
  // The release goes to the object that was pressed, wherever the pointer is now. Without a press
  // before it the object is null, and the callback receives that.
  TVisualObj *O = fLastClickObj;
  MouseEvent(O, X, Y, metUp);
  // A release near the press is a click too.
  if (fPressed && std::abs(X - ClickX) < 3 && std::abs(Y - ClickY) < 3) MouseEvent(O, X, Y, metClick);
  fPressed = false;
  fLastClickObj = nullptr;
}

void TVisualControl::MouseEvent(TVisualObj *VO, int X, int Y, TMouseEType Kind) {
  if (FOnMouseEvent) FOnMouseEvent(this, VO, X, Y, Kind);
}

}  // namespace prnvis
