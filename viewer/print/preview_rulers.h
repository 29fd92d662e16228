#pragma once
// The rulers of the print preview: one above and one left of the page, each
// scaled in pixels per inch of the shown page, with two margin markers drawn
// as blue bands from its two ends. Dragging a marker moves its band; the
// release commits the margin and fires OnChange, Escape restores it.

#include <functional>
#include <memory>
#include <vector>

#include "viewer/print/visual_framework.h"

namespace prnvis {

class TRulerAbstract;

// One margin marker: a band from the ruler's start (falignbegin) or its end.
class TScrollerAbstract {
public:
  // avertical: a band across a horizontal ruler (moved left and right).
  TScrollerAbstract(TRulerAbstract *aruler, bool avertical, bool aalign, int apos);
  virtual ~TScrollerAbstract() = default;
  // The scale and (unless -1) the extent in inches; the pixels follow, rounded.
  void PosInch(double aPntInInch, double aPosInch);
  double GetPosInch() const { return fPosInch; }
  // The band's edge at the point (ruler coordinates); returns the edge.
  int SetSizeFromPos(int X, int Y);
  virtual void ReposObject() = 0;
  // The cursor over the marker: 1 sizes left and right, 2 up and down.
  int GetCursor() const { return fvertical ? 1 : 2; }

  double fPntInInch = 96, fPosInch = 0;
  TRulerAbstract *fruler;
  bool falignbegin, fvertical;
  int PosReal;
};

class TScrollerColorBox : public TScrollerAbstract {
public:
  TScrollerColorBox(TRulerAbstract *aruler, bool avertical, bool aalign, int apos);
  void ReposObject() override;
  TVisBoxColor *box;  // owned by the ruler's screen box
};

class TRulerAbstract : public TVisualControl {
public:
  // Vertical: the left ruler (markers move up and down).
  explicit TRulerAbstract(bool Vertical);
  ~TRulerAbstract() override;
  // The scale: every marker keeps its inches.
  void SetPtinInch(double aPtinInch);
  double PtinInch() const { return fPtinInch; }
  void ReposScrollers();
  // Places the ruler along the page panel (its length) with its thickness,
  // then lays every marker out again. The offset is where the caller puts
  // the ruler's window.
  void ClackSizes(int Offset, int Length, int Thickness);
  // The mouse and the keys of a drag.
  void MouseEvent(TVisualObj *VO, int X, int Y, TMouseEType Kind) override;
  void EscapePressed();
  bool Dragging() const { return FMouseCaptureMode; }
  // The guide line across the page while dragging (its position along the ruler), -1 when hidden.
  int GuideLine() const { return fGuide; }
  // The cursor the ruler shows: 0 default, 1 and 2 the markers'.
  int Cursor() const { return fCursor; }

  std::function<void(TRulerAbstract *)> FOnChange;
  std::vector<std::unique_ptr<TScrollerAbstract>> FScrollers;
  // The least distance between the markers, inches.
  double minInc = 1.0;
  // The ruler's length along its markers.
  int Length() const;

protected:
  // After a resize: the markers are laid out again once for every run of
  // queued resize messages, when the back buffer exists.
  void Resized(WPARAM Last, LPARAM New) override;
  void StartDrag(TScrollerAbstract *S, int X, int Y);
  int LimitDragPos(int Pos) const;
  void Track(int X, int Y);

  double fPtinInch = 96;
  int oldscrollpos = 0;
  bool FMouseCaptureMode = false;
  TScrollerAbstract *FCurScroller = nullptr;
  int fGuide = -1, fCursor = 0;
  bool fVertical;
};

// Above the page: the left and right margins.
class TRulerTop : public TRulerAbstract {
public:
  TRulerTop() : TRulerAbstract(false) {}
  void SetPosLeftInch(double PtInInch, double Inch) { FScrollers[0]->PosInch(PtInInch, Inch), ReposScrollers(); }
  void SetPosRightInch(double PtInInch, double Inch) { FScrollers[1]->PosInch(PtInInch, Inch), ReposScrollers(); }
  double GetPosInchLeft() const { return FScrollers[0]->GetPosInch(); }
  double GetPosInchRight() const { return FScrollers[1]->GetPosInch(); }
};

// Left of the page: the top and bottom margins.
class TRulerLeft : public TRulerAbstract {
public:
  TRulerLeft() : TRulerAbstract(true) {}
  void SetPosTopInch(double PtInInch, double Inch) { FScrollers[0]->PosInch(PtInInch, Inch), ReposScrollers(); }
  void SetPosBottomInch(double PtInInch, double Inch) { FScrollers[1]->PosInch(PtInInch, Inch), ReposScrollers(); }
  double GetPosInchTop() const { return FScrollers[0]->GetPosInch(); }
  double GetPosInchBottom() const { return FScrollers[1]->GetPosInch(); }
};

}  // namespace prnvis
