/*
 * Keeps two margin bands on a preview ruler in step with a scale and with the mouse. A scroller
 * holds its margin twice, in inches (fPosInch) and in pixels from its own end (PosReal): a new
 * scale derives the pixels from the inches, a finished drag derives the inches from the pixels.
 * PosInch changes only the numbers, so ReposObject must follow before the band moves. The drag
 * methods share FCurScroller, which is set only while FMouseCaptureMode is true.
 */
#include "viewer/print/preview_rulers.h"

#include <algorithm>
#include <cmath>

namespace prnvis {

constexpr TColor kBandColour = 0xFF0000;  // blue

TScrollerAbstract::TScrollerAbstract(TRulerAbstract *aruler, bool avertical, bool aalign, int apos)
    : fruler(aruler), falignbegin(aalign), fvertical(avertical), PosReal(apos) {}

void TScrollerAbstract::PosInch(double aPntInInch, double aPosInch) {
  if (aPosInch != -1) fPosInch = aPosInch;
  fPntInInch = aPntInInch;
  PosReal = static_cast<int>(std::lround(aPntInInch * fPosInch));
}

// PosReal counts from the marker's own end: on a ruler 960 long, an edge at 672 gives the end
// marker 288.
int TScrollerAbstract::SetSizeFromPos(int X, int Y) {
  const int Edge = fvertical ? X : Y;
  PosReal = falignbegin ? Edge : fruler->Length() - Edge;
  ReposObject();
  return Edge;
}

TScrollerColorBox::TScrollerColorBox(TRulerAbstract *aruler, bool avertical, bool aalign, int apos)
    : TScrollerAbstract(aruler, avertical, aalign, apos), box(new TVisBoxColor(this, kBandColour)) {
  box->AddToBox(&aruler->ScreenBox());
}

// SetPosition takes left, top, height and width, in that order.
void TScrollerColorBox::ReposObject() {
  TVisualBox &B = fruler->ScreenBox();
  if (fvertical)
    box->SetPosition(falignbegin ? 0 : B.Width - PosReal, 0, B.Height, PosReal);
  else
    box->SetPosition(0, falignbegin ? 0 : B.Height - PosReal, PosReal, B.Width);
}

TRulerAbstract::TRulerAbstract(bool Vertical) : fVertical(Vertical) {
  minInc = 1.0;
  // Index 0 is the start marker and 1 the end marker; LimitDragPos and the margin accessors depend
  // on this order.
  FScrollers.push_back(std::make_unique<TScrollerColorBox>(this, !Vertical, true, 50));
  FScrollers.push_back(std::make_unique<TScrollerColorBox>(this, !Vertical, false, 50));
}

TRulerAbstract::~TRulerAbstract() = default;

int TRulerAbstract::Length() const {
  auto &B = const_cast<TRulerAbstract *>(this)->ScreenBox();
  return fVertical ? B.Height : B.Width;
}

void TRulerAbstract::SetPtinInch(double aPtinInch) {
  fPtinInch = aPtinInch;
  for (auto &S : FScrollers) S->PosInch(aPtinInch, S->fPosInch);
  ReposScrollers();
}

void TRulerAbstract::Resized(WPARAM, LPARAM) {
  // The first of a run of queued resizes does the work; the others find nothing to do.
  if (fQueuedResizes == 0) return;
  fQueuedResizes = 0;
  if (BackBuffer().Empty()) return;
  ReposScrollers();
  Repaint();
}

void TRulerAbstract::ReposScrollers() {
  for (auto &S : FScrollers) S->ReposObject();
}

void TRulerAbstract::ClackSizes(int Offset, int Len, int Thickness) {
  (void)Offset;  // the caller moves the ruler's window; here only the size matters
  if (fVertical)
    SetSize(Thickness, Len);
  else
    SetSize(Len, Thickness);
  ReposScrollers();
  Repaint();
}

int TRulerAbstract::LimitDragPos(int Pos) const {
  const int Len = Length();
  // The least gap in pixels. With a length of 600, an end band of 50 and a gap of 50, the start
  // edge stops at 500.
  const int M = static_cast<int>(std::lround(minInc * FCurScroller->fPntInInch));
  Pos = std::clamp(Pos, 1, std::max(1, Len - 1));
  if (FCurScroller == FScrollers[0].get())
    Pos = std::min(Pos, Len - FScrollers[1]->PosReal - M);
  else
    Pos = std::max(Pos, FScrollers[0]->PosReal + M);
  return Pos;
}

void TRulerAbstract::StartDrag(TScrollerAbstract *S, int X, int Y) {
  FMouseCaptureMode = true;
  FCurScroller = S;
  // Saved before Track, which moves the band to the pointer at once.
  oldscrollpos = S->PosReal;
  Track(X, Y);
}

void TRulerAbstract::Track(int X, int Y) {
  const int P = LimitDragPos(fVertical ? Y : X);
  fGuide = fVertical ? FCurScroller->SetSizeFromPos(0, P) : FCurScroller->SetSizeFromPos(P, 0);
}

void TRulerAbstract::MouseEvent(TVisualObj *VO, int X, int Y, TMouseEType Kind) {
  TScrollerAbstract *S = nullptr;
  for (auto &Sc : FScrollers)
    if (VO && VO->ObjParent == Sc.get()) S = Sc.get();
  if (FMouseCaptureMode) {
    if (Kind == metMove) {
      Track(X, Y);
    } else if (Kind == metUp) {
      FMouseCaptureMode = false;
      fGuide = -1;
      // The inches stay untouched until this release: 192 pixels at 96 per inch become 2.0.
      // FCurScroller is cleared before FOnChange, so the handler finds the drag finished.
      FCurScroller->fPosInch = FCurScroller->PosReal / FCurScroller->fPntInInch;
      FCurScroller = nullptr;
      if (FOnChange) FOnChange(this);
    }
  } else if (S && Kind == metDown) {
    fCursor = S->GetCursor();
    StartDrag(S, X, Y);
  } else if (Kind == metMove) {
    fCursor = S ? S->GetCursor() : 0;
  }
  TVisualControl::MouseEvent(VO, X, Y, Kind);
}

void TRulerAbstract::EscapePressed() {
  if (!FMouseCaptureMode) return;
  FMouseCaptureMode = false;
  fGuide = -1;
  // The drag never wrote fPosInch, so putting the pixels back is enough.
  FCurScroller->PosReal = oldscrollpos;
  FCurScroller->ReposObject();
  FCurScroller = nullptr;
}

}  // namespace prnvis
