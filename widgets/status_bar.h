#pragma once
// The status bar without its window: the elements (labels, buttons, small
// progress bars, slots for other controls), their layout by width, limits
// and priority, the hot, pressed and hint states of the mouse, and the paint
// of one frame as slices of the shared image strip handed to a painter. The
// shared strip is built here from the three strip resources and the theme.
// The widget (widgets/ui/vista_status_bar.h) measures captions,
// draws the slices and forwards the mouse.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/canvas.h"
#include "foundation/image_lists.h"
#include "widgets/theme_manager.h"

enum TMxVistaStatusBarElementKind { sbetLabel, sbetButton, sbetProgress, sbetContainer };

// The caret element of an editor's status bar: line and column (both from 1)
// as "%4d:%-4d", the line right-aligned and the column left-aligned.
std::u16string CaretPositionText(int Line, int Column);

// The themes of the strip: tinted with a chosen colour, tinted with the
// desktop's accent colour, or flat in the button colours.
enum TMxTheme { mxtCustom, mxtAuto, mxtFlat };

struct TSizeLimits {
  int Min = 0, Max = 0;
};
TSizeLimits MakeSizeLimits(int Min, int Max);

class TMxVistaStatusBarCore;

// One element. The setters repaint the bar (the layout runs with every paint);
// Hint, ShowHint, ID, Data and PixelLimits only store.
class TMxVistaStatusBarElement {
public:
  explicit TMxVistaStatusBarElement(TMxVistaStatusBarCore &Bar) : FBar(Bar) {}

  const std::u16string &Caption() const { return FCaption; }
  void SetCaption(const std::u16string &V);
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int V);
  TMxVistaStatusBarElementKind Kind() const { return FKind; }
  void SetKind(TMxVistaStatusBarElementKind V);
  // Lower priorities are hidden first when space is short; above 100 never.
  int Priority() const { return FPriority; }
  void SetPriority(int V);
  bool Visible() const { return FVisible; }
  void SetVisible(bool V);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool V);
  bool Checked() const { return FChecked; }
  void SetChecked(bool V);
  // Joined with its grouped neighbours into one block.
  bool Grouped() const { return FGrouped; }
  void SetGrouped(bool V);
  bool Divider() const { return FDivider; }
  void SetDivider(bool V);
  bool ShowDivLine() const { return FShowDivLine; }
  void SetShowDivLine(bool V);
  int ProgMax() const { return FProgMax; }
  void SetProgMax(int V);
  int ProgPos() const { return FProgPos; }
  void SetProgPos(int V);
  // Adds V to the position, kept within 0..ProgMax.
  void ProgInc(int V = 1);
  TBitmap32AbstractImageList *ImageList() const { return FImageList; }
  void SetImageList(TBitmap32AbstractImageList *V);
  // The widget that a container element stands for; the bar does not move it.
  void *Control() const { return FControl; }
  void SetControl(void *V);

  std::u16string Hint;
  bool ShowHint = true;
  std::uint32_t ID = 0;
  void *Data = nullptr;
  TSizeLimits PixelLimits;

  // The caption, or the class name for an element without one.
  std::u16string GetDisplayName() const;
  // (left, 2) with the laid-out width and the bar height - 2.
  TRect GetRect() const;

  // Computed by the layout.
  bool Hidden() const { return FHidden; }
  int Left() const { return FLeft; }
  int RealWidth() const { return FRealWidth; }
  int Width() const { return FWidth; }
  bool GrpLeft() const { return FGrpLeft; }
  bool GrpRight() const { return FGrpRight; }

private:
  friend class TMxVistaStatusBarCore;
  void Changed();

  TMxVistaStatusBarCore &FBar;
  std::u16string FCaption;
  int FImageIndex = -1;
  TMxVistaStatusBarElementKind FKind = sbetLabel;
  int FPriority = 0;
  bool FHidden = false, FVisible = true, FEnabled = true;
  int FRealWidth = 0, FLeft = 0;
  bool FGrouped = false, FGrpLeft = false, FGrpRight = false;
  int FProgMax = 0, FProgPos = 0;
  bool FShowDivLine = true;
  void *FControl = nullptr;
  TBitmap32AbstractImageList *FImageList = nullptr;
  bool FChecked = false;
  int FWidth = 0;
  bool FDivider = false;
};

// The slices of the image strip (76 x 22 pixels).
enum TStatusBarSlice {
  sbsBackground, sbsDivider, sbsGrip,
  sbsPlainLeft, sbsPlainBody, sbsPlainGroupEdge, sbsPlainRight,
  sbsHotGroupLeft, sbsHotGroupBody, sbsHotGroupRight,
  sbsCheckedGroupLeft, sbsCheckedGroupBody, sbsCheckedGroupRight,
  sbsStateGroupEdge,  // towards a grouped right neighbour: hot, checked, pressed
  sbsHotLeft, sbsHotBody, sbsHotRight,
  sbsCheckedLeft, sbsCheckedBody, sbsCheckedRight,
  sbsTroughLeft, sbsTroughMiddle, sbsTroughRight,
  sbsFillLeft, sbsFillMiddle, sbsFillRight,
  sbsSliceCount
};
// The slice's rectangle in the strip.
TRect StatusBarSliceRect(TStatusBarSlice Slice);

// What a frame of the bar is drawn with.
class TStatusBarPainter {
public:
  virtual ~TStatusBarPainter() = default;
  // The slice stretched over Dest.
  virtual void DrawSlice(TStatusBarSlice Slice, const TRect &Dest) = 0;
  // Image Index of List at (X, Y), faded when not Enabled.
  virtual void DrawImage(TBitmap32AbstractImageList &List, int Index, int X, int Y, bool Enabled) = 0;
  // One line, vertically centred, left-aligned, transparent; cut with an ellipsis when asked.
  virtual void DrawCaption(const std::u16string &Text, const TRect &R, bool Ellipsis, TColor Color) = 0;
};

// The shared strip, built once for all bars: the Alpha strip tinted with
// Color (custom and auto themes) under the Colors overlay, or the Flat strip
// in the button colours with 3D edges on its hot and pressed backgrounds.
// Pure red is transparent.
void BuildStatusBarImages(TMxTheme Theme, TColor Color);
void FreeStatusBarImages();
// The strip (built with the auto theme and the highlight colour when nothing
// built it yet) and the theme it was built for.
const TBitmap32 &StatusBarImages();
TMxTheme StatusBarImagesTheme();
// Counts the builds, so that a widget knows when its copy of the strip is old.
int StatusBarImagesGeneration();

class TMxVistaStatusBarCore {
public:
  TMxVistaStatusBarCore() = default;
  TMxVistaStatusBarCore(const TMxVistaStatusBarCore &) = delete;
  TMxVistaStatusBarCore &operator=(const TMxVistaStatusBarCore &) = delete;

  // ---- Elements
  TMxVistaStatusBarElement &Add();
  int Count() const { return static_cast<int>(FElements.size()); }
  TMxVistaStatusBarElement &Items(int Index) { return *FElements[static_cast<std::size_t>(Index)]; }
  // Removes every element.
  void ClearElements();
  TMxVistaStatusBarElement *GetElementByID(std::uint32_t ID);
  // The first shown element whose rectangle (y from 2 over height - 3) holds the point.
  TMxVistaStatusBarElement *GetElementAt(int X, int Y);
  // The nearest element after or before El that the layout has not hidden.
  TMxVistaStatusBarElement *GetNextElement(const TMxVistaStatusBarElement &El);
  TMxVistaStatusBarElement *GetPrevElement(const TMxVistaStatusBarElement &El);
  // Caption and hint empty, image index -1.
  void Clear(TMxVistaStatusBarElement &El);

  // ---- The bar
  int Width = 200, Height = 22;
  TBitmap32AbstractImageList *ImageList() const { return FImageList; }
  void SetImageList(TBitmap32AbstractImageList *V);
  int Indent() const { return FIndent; }
  void SetIndent(int V);
  bool AutoTextColor() const { return FAutoTextColor; }
  void SetAutoTextColor(bool V);
  bool SizeGrip() const { return FSizeGrip; }
  void SetSizeGrip(bool V);
  // The window the bar sits in is maximised: no grip then.
  bool ParentMaximized = false;
  bool GripVisible() const { return FSizeGrip && !ParentMaximized; }
  TColor FontColor = clBtnText;

  // Caption widths in the bar's font.
  std::function<int(const std::u16string &)> TextWidth = [](const std::u16string &S) {
    return static_cast<int>(S.size()) * 7;
  };
  // The bar wants a repaint.
  std::function<void()> OnInvalidate;
  std::function<void(TMxVistaStatusBarCore *, TMxVistaStatusBarElement &El)> OnElementClick;
  // A hint to show at the cursor (18 pixels lower), and to hide.
  std::function<void(const std::u16string &Text, int X, int Y)> OnShowHint;
  std::function<void()> OnHideHint;

  // ---- Layout and paint
  void UpdateLayout();
  // Lays out, then paints the frame; a frame in which hidden elements came
  // back lays out once more, so that nothing is drawn at a stale place.
  void PaintBuffer(TStatusBarPainter &Painter);

  // ---- The mouse and the 500 ms hint ticks
  void MouseDown(int X, int Y);
  void MouseUp();
  void MouseMove(int X, int Y);
  void MouseLeave();
  void HintTick();
  bool MouseOnGripper() const { return FMouseOnGripper; }
  // Whether a press at x starts sizing the window: the last 15 pixels while the grip shows.
  bool InGrip(int X) const { return GripVisible() && X > Width - 15; }
  TMxVistaStatusBarElement *HotElement() const { return FHotElement; }
  void SetHotElement(TMxVistaStatusBarElement *El) { FHotElement = El; }
  TMxVistaStatusBarElement *SelElement() const { return FSelElement; }
  bool HintShown() const { return FHV; }
  TMxVistaStatusBarElement *HintElement() const { return FHE; }

  void Invalidate() {
    if (OnInvalidate) OnInvalidate();
  }

private:
  int ImageWidthFor(const TMxVistaStatusBarElement &El) const;
  int IndexOf(const TMxVistaStatusBarElement &El) const;
  void UpdateHotState(int X, int Y, bool Press);
  void ShowElementHint();
  void HideElementHint();

  std::vector<std::unique_ptr<TMxVistaStatusBarElement>> FElements;
  TBitmap32AbstractImageList *FImageList = nullptr;
  TMxVistaStatusBarElement *FHotElement = nullptr, *FSelElement = nullptr;
  int FIndent = 4;
  bool FAutoTextColor = false, FMouseOnGripper = false, FSizeGrip = true;
  int FMouseX = -1, FMouseY = -1;
  bool FMouseKnown = false;
  int FTck = 0;
  TMxVistaStatusBarElement *FHE = nullptr;
  bool FHV = false;
};
