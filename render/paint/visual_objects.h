#pragma once
// The leaves of the visual object tree: text runs, images, embedded form
// controls, a box's border and background, the keyboard focus frame and the
// list markers (ellipse and square).

#include <functional>

#include "foundation/hook_tables.h"
#include <string>

#include "render/paint/font_image_managers.h"
#include "render/paint/screen_region.h"
#include "render/paint/visual_tree.h"

namespace render {

// A run of characters of the document's text buffer (or of its own) in one style.
class TDtdText : public TDtdInLine {
public:
  explicit TDtdText(TObject *Fpar);
  void ShowBox(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, int mx, int my, const TRect &TotalArea) override;
  int Baseline() override;
  int NObjSelect(int x, int) override;
  TCanvasPoint PointFromChar(int c) override;
  int GetCharOnX(int x, bool &SecFalfChar) override;
  // Reads l characters from index b of the buffer *ppwcs points to.
  void SetWideString(const std::u16string *ppwcs, int b, int l);
  // Appends s (bytes of code page cp) to the run's own characters.
  void AddWideString(int cp, const std::string &s);
  const char16_t *Chars() const;
  // The width of the first n characters, letter spacing included.
  int PrefixWidth(TTextMeasurer &Measurer, int n) const;

  const std::u16string *ppwc = nullptr;
  std::u16string _pwc;
  bool MyPCWS = false;
  int beg = 0, len = 0;
  TTextStyleInfo *TxtStyle = nullptr;

private:
  // Types per character of the triples (the user's selection over the second highlight).
  void BuildSelectionMap(std::vector<int> &Map) const;
  void DrawRun(TCanvas &SHDC, int a, int n, int xo, int t, bool lastRun, int sx1, int sy1, int sx2, int sy2, int mx,
               int my, const TRect &Clip);
};

class TDtdImage : public TDtdInLine {
public:
  TDtdImage(TObject *Fpar, const std::u16string &s);
  ~TDtdImage() override;
  void ShowBox(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, int mx, int my, const TRect &TotalArea) override;
  void AddToBox(TDtdBox *box) override;
  int NObjSelect(int, int) override { return 1; }
  int GetCharOnX(int x, bool &SecFalfChar) override;
  int grwidth();
  int grheight();

  std::u16string Source;
  TDtdImageSupport *ImageSup = nullptr;
};

// The window of a form control as the display places it.
class TEmbeddedControl {
public:
  virtual ~TEmbeddedControl() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual int Left() const = 0;
  virtual int Top() const = 0;
  virtual bool HasParent() const = 0;
  // Puts the control into the surface's window.
  virtual void SetParentScreen(TDtdScreen *Screen) = 0;
  virtual bool Visible() const = 0;
  virtual void SetVisible(bool Visible) = 0;
  // Only the rectangle (own coordinates) shows: what lies outside the view is cut.
  virtual void SetVisibleRect(int Left, int Top, int Width, int Height) = 0;
  virtual void Move(int Left, int Top) = 0;
};

class TDtdControl;
// The painters of the layout's form controls fill it at start-up.
struct TPaintHooks {
  // Paints a form control for the printer at (mx, my).
  std::function<void(TDtdControl &Control, TCanvas &SHDC, int mx, int my)> PrintControl =
      [](TDtdControl &, TCanvas &, int, int) {};
};
TPaintHooks &PaintHooks();

class TDtdControl : public TDtdInLine {
public:
  TDtdControl(TObject *Fpar, std::unique_ptr<TEmbeddedControl> AControl);
  ~TDtdControl() override;
  void ShowBox(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, int mx, int my, const TRect &TotalArea) override;
  void AddToBox(TDtdBox *box) override;
  void MoveXY(int nX, int nY) override;
  int NObjSelect(int, int) override { return 1; }
  int GetCharOnX(int x, bool &SecFalfChar) override;
  void Hide();
  // Shows the visible part of the control window, hides it when none is.
  void CheckCtrlPos();

  std::unique_ptr<TEmbeddedControl> Control;
  bool visible = false;
  int OLeft = 0, OTop = 0, OWidth = 0, OHeight = 0;
};

// Paints the border of a box W x H: each side with a width and a colour that
// is not transparent is a solid trapezoid meeting its neighbours on the corner
// diagonals, cut to Part (box coordinates, right and bottom exclusive) and
// drawn moved by (DX, DY).
// Styles: each side's kBorderDotted or kBorderDashed draws it dotted or dashed
// (square dots a width wide, dashes three widths long), any other solid.
void PaintBoxBorder(TCanvas &C, const TSide &Widths, const TSide &Colours, int W, int H, const TRect &Part, int DX,
                    int DY, const TSide &Styles = {});

// A box's border: four trapezoids meeting on the corner diagonals.
class TDtdBorder : public TDtdVObj {
public:
  TDtdBorder();
  void ShowBox(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, int mx, int my, const TRect &TotalArea) override;
};

// A box's background: colour and image (placed, repeated or stretched).
class TDtdBackGround : public TDtdVObj {
public:
  TDtdBackGround();
  ~TDtdBackGround() override;
  void ShowBox(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, int mx, int my, const TRect &TotalArea) override;
  void refresh() override;
  void SetFileName(const std::string &Name);
  std::string FileName() const;

  TDtdImageSupport *ImageSup = nullptr;

private:
  const TBkData *Data() const;
};

// The dotted keyboard-focus frame around a group of objects of one box.
class TDtdPerimeter : public TDtdVObj {
public:
  TDtdPerimeter();
  void ShowBox(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, int mx, int my, const TRect &TotalArea) override;
  void CalckSize();

  TScreenRegion region;  // in the box's content coordinates
  std::vector<TDtdVObj *> ObjToPer;
};

// An ellipse over the object's rectangle (disc and circle markers).
class TDtdArc : public TDtdVObj {
public:
  TDtdArc(std::int32_t Rcolor, std::int32_t FColor, int rwidth);
  void ShowBox(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, int mx, int my, const TRect &TotalArea) override;
  std::int32_t rcol, fcol;
  int rad;
};

// A filled rectangle (square markers).
class TDtdSqure : public TDtdVObj {
public:
  TDtdSqure(std::int32_t Rcolor, std::int32_t FColor);
  void ShowBox(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, int mx, int my, const TRect &TotalArea) override;
  std::int32_t rcol, fcol;
};

}  // namespace render
