// The pictures of form controls that a printed document shows in place of
// the live windows, scaled from the window's size to the printed size.

#include <cmath>

#include "render/layout/form_controls.h"
#include "render/layout/format_input.h"

namespace render {

namespace {

// Text in black over the canvas, in the control's face at the scaled height.
void Caption(TCanvas &C, const TControlPicture &P, int W, const std::u16string &Text, const TRect &R, unsigned Flags) {
  // Nothing is drawn for an empty rectangle, which a control too small for its frame insets can
  // produce.
  if (Text.empty() || R.IsEmpty()) return;
  // The font follows the width ratio: a height of 16 in a window 121 wide becomes 32 when drawn
  // 242 wide. Multiplying before dividing keeps the integer result from losing the fraction of the
  // ratio.
  TPixelFont F{P.FontName, P.Wc > 0 ? P.FontHeight * W / P.Wc : P.FontHeight};
  TCanvasFont CF = PixelFontToCanvasFont(F);
  CF.Style = 0;
  CF.Color = 0x000000;
  C.SetFont(CF);
  // Text longer than the control is cut at R, and the clip is reset afterwards so that later
  // drawing is not limited by it.
  C.SetClipRect(R);
  C.DrawText(Text, R, Flags | dtNoPrefix);
  C.ResetClip();
}

// The frame thickness and the scaled height of a control drawn W wide.
void Scale(const TControlPicture &P, int W, int &T, int &H) {
  // The frame is two pixels at the window's own size. A 121 by 25 window drawn 242 wide gives T =
  // 4 and H = 50; drawn 60 wide, T rounds down to 0 and the frame vanishes. Height is derived from
  // the width ratio alone, so the proportions are kept.
  T = P.Wc > 0 ? 2 * W / P.Wc : 2;
  H = P.Wc > 0 ? P.Hc * W / P.Wc : P.Hc;
}

// The half of an ellipse inscribed in R between the directions From and To
// (degrees, counter-clockwise, y up), Pen pixels wide, as segments.
void HalfArc(TCanvas &C, const TRect &R, double From, double To, int Pen, TColor Color) {
  constexpr double Pi = 3.14159265358979323846;
  // Thickness comes from repeating the curve with both radii one pixel smaller each time, so the
  // arc grows inwards and stays inside R.
  for (int k = 0; k < std::max(1, Pen); ++k) {
    const double Cx = (R.Left + R.Right) / 2.0, Cy = (R.Top + R.Bottom) / 2.0;
    const double Rx = (R.Right - R.Left) / 2.0 - k, Ry = (R.Bottom - R.Top) / 2.0 - k;
    // A thick pen on a small ellipse stops once a radius is used up.
    if (Rx <= 0 || Ry <= 0) break;
    std::vector<TCanvasPoint> Pts;
    for (int i = 0; i <= 16; ++i) {
      // Sixteen steps give 17 points including both ends. The sine is subtracted below because y
      // grows downwards on the canvas while the angles run counter-clockwise.
      const double A = (From + (To - From) * i / 16.0) * Pi / 180.0;
      Pts.push_back({static_cast<int>(std::lround(Cx + Rx * std::cos(A))),
                     static_cast<int>(std::lround(Cy - Ry * std::sin(A)))});
    }
    C.Polyline(Pts, Color);
  }
}

}  // namespace

void PaintControlBox(TCanvas &C, const TRect &R, int T, bool Sunken) {
  // H is the outer part of the frame and T - H the inner one. With T = 4 each is 2 wide; with T =
  // 1 H is 0 and only the inner strips show.
  const int L = R.Left, Tp = R.Top, Rt = R.Right, B = R.Bottom, H = T / 2;
  C.FillRect(R, Sunken ? kFrameWhite : ColorToRGB(clBtnFace));
  // A sunken box has its greys at the top and left and its light colours at the bottom and right;
  // a raised one has them the other way round.
  const TColor Outer1 = Sunken ? kFrameMidGrey : kFrameWhite, Inner1 = Sunken ? kFrameDarkGrey : kFrameLightGrey;
  const TColor Outer2 = Sunken ? kFrameWhite : kFrameDarkGrey, Inner2 = Sunken ? kFrameLightGrey : kFrameMidGrey;
  C.FillRect({L, Tp, Rt, Tp + H}, Outer1);
  C.FillRect({L, Tp + H, Rt, Tp + T}, Inner1);
  C.FillRect({L, B - H, Rt, B}, Outer2);
  C.FillRect({L, B - T, Rt, B - H}, Inner2);
  // The order of the strips decides the corners: the left outer strip overpaints the bottom ones
  // at the lower left, while the right one starts H below the top and leaves the upper right
  // corner to the top strip.
  C.FillRect({L, Tp, L + H, B}, Outer1);
  C.FillRect({L + H, Tp + H, L + T, B - H}, Inner1);
  C.FillRect({Rt - H, Tp + H, Rt, B}, Outer2);
  C.FillRect({Rt - T, Tp + T, Rt - H, B - T}, Inner2);
}

void PaintEditPicture(TCanvas &C, int X, int Y, int W, const TControlPicture &P, const std::u16string &Text) {
  int T, H;
  Scale(P, W, T, H);
  PaintControlBox(C, {X, Y, X + W, Y + H}, T, true);
  // The text is inset by two frame widths on each side, one for the frame and one as a margin.
  Caption(C, P, W, Text, {X + 2 * T, Y + 2 * T, X + W - 2 * T, Y + H - 2 * T}, dtLeft | dtVCenter | dtSingleLine);
}

void PaintMemoPicture(TCanvas &C, int X, int Y, int W, const TControlPicture &P, const std::u16string &Text) {
  int T, H;
  Scale(P, W, T, H);
  PaintControlBox(C, {X, Y, X + W, Y + H}, T, true);
  // Without dtSingleLine the text may take several lines, starting at the top.
  Caption(C, P, W, Text, {X + 2 * T, Y + 2 * T, X + W - 2 * T, Y + H - 2 * T}, dtLeft);
}

void PaintButtonPicture(TCanvas &C, int X, int Y, int W, const TControlPicture &P, const std::u16string &Text) {
  int T, H;
  Scale(P, W, T, H);
  PaintControlBox(C, {X, Y, X + W, Y + H}, T, false);
  Caption(C, P, W, Text, {X + 2 * T, Y + 2 * T, X + W - 2 * T, Y + H - 2 * T}, dtCenter | dtVCenter | dtSingleLine);
}

void PaintComboPicture(TCanvas &C, int X, int Y, int W, const TControlPicture &P, const std::u16string &Text) {
  int T, H;
  Scale(P, W, T, H);
  PaintControlBox(C, {X, Y, X + W, Y + H}, T, true);
  // The drop button is a square that fits between the top and bottom frame: H = 25 and T = 2 give
  // G = 21, placed T from the right edge.
  const int G = H - 2 * T;
  PaintControlBox(C, {X + W - G - T, Y + T, X + W - T, Y + T + G}, T, false);
  // Bx is the left edge of the button's face inside its own frame, and S the side of that face.
  // For H = 25 and T = 2, S is 17, Hs is 8 and Cy is Y + 12.
  const int S = H - 4 * T, Hs = S / 2, Bx = X + W - G, Cy = Y + 2 * T + S / 2;
  const int X0 = Bx + (S - Hs) / 2, Xm = Bx + S / 2;
  // The arrow points down: with the same numbers its top edge runs from Bx + 4 to Bx + 13 at Cy -
  // 2, and its tip is at Bx + 8 and Cy + 2.
  const TCanvasPoint Tri[3] = {{X0, Cy - Hs / 3}, {2 * Xm - X0 + 1, Cy - Hs / 3}, {Xm, Cy + Hs / 3}};
  C.Polygon(Tri, 3, 0x000000);
  Caption(C, P, W, Text, {X + 2 * T, Y + 2 * T, X + W + 2 * T - H, Y + H - 2 * T}, dtLeft | dtVCenter | dtSingleLine);
}

void PaintListPicture(TCanvas &C, int X, int Y, int W, const TControlPicture &P,
                      const std::vector<std::u16string> &Items) {
  int T, H;
  Scale(P, W, T, H);
  PaintControlBox(C, {X, Y, X + W, Y + H}, T, true);
  std::u16string All;
  // The items become one text with a line feed between neighbours, so a single caption draws the
  // list from its first item and the clip cuts off what does not fit.
  for (std::size_t i = 0; i < Items.size(); ++i) All += (i ? u"\n" : u"") + Items[i];
  Caption(C, P, W, All, {X + 2 * T, Y + 2 * T, X + W - 2 * T, Y + H - 2 * T}, dtLeft);
}

void PaintCheckPicture(TCanvas &C, int X, int Y, int S, const TControlPicture &P, bool Checked) {
  // S is the drawn side of the square, so the scale comes from the height and not from the width
  // as in the other pictures.
  const int T = P.Hc > 0 ? 2 * S / P.Hc : 2;
  PaintControlBox(C, {X, Y, X + S, Y + S}, T, true);
  if (!Checked) return;
  // For S = 13 and T = 2 this gives E = 7, F = 1, G = 4 and M = 2, with the mark's origin 3 pixels
  // inside the box.
  const int E = S - 3 * T, F = T / 2, G = (T + E) / 2, M = (E - T) / 2;
  const int Dx = X + T + F, Dy = Y + T + F;
  // The first three points are the lower edge of the tick, and the last three run back along the
  // same line T + F higher, which is 3 pixels in that example.
  const TCanvasPoint Pts[6] = {{Dx, Dy + G},     {Dx + M, Dy + E},         {Dx + E, Dy + T},
                               {Dx + E, Dy - F}, {Dx + M, Dy + E - T - F}, {Dx, Dy + G - T - F}};
  C.Polygon(Pts, 6, 0x000000);
}

void PaintRadioPicture(TCanvas &C, int X, int Y, int S, bool Checked) {
  // Below 20 pixels the ring widths are fixed. From there they grow with the size: S = 28 gives D
  // = 4 and Cc = 2.
  int D = 2, Cc = 1;
  if (S >= 20) {
    D = (S + 3) / 7;
    Cc = D - D / 2;
  }
  const TRect Area{X + Cc, Y + Cc, X + S - Cc, Y + S - Cc};
  // The white disc goes first because the rings are drawn over its edge.
  C.Ellipse(Area, kFrameWhite, kFrameWhite);
  // From the direction of the lower left corner to the upper right one:
  // the lower right half, then back over the upper left.
  HalfArc(C, Area, 225, 405, D - D / 5, kFrameLightGrey);
  HalfArc(C, Area, 45, 225, D - D / 5, kFrameMidGrey);
  // The inner rings are painted last and cover part of the wider outer ones. With S = 28 they
  // start one pixel further in and are 2 wide, leaving grey of the 4 wide rings visible on both
  // sides.
  const TRect Inner{Area.Left + Cc / 2, Area.Top + Cc / 2, Area.Right - Cc / 2, Area.Bottom - Cc / 2};
  HalfArc(C, Inner, 225, 405, Cc, kFrameWhite);
  HalfArc(C, Inner, 45, 225, Cc, kFrameDarkGrey);
  if (!Checked) return;
  // The dot has an odd diameter of 2 * V + 1 around the centre pixel: S = 13 gives V = 2 and a dot
  // 5 wide.
  const int V = (S + 2) / 6;
  C.Ellipse({X + S / 2 - V, Y + S / 2 - V, X + S / 2 + V + 1, Y + S / 2 + V + 1}, 0x000000, 0x000000);
}

namespace {

// Keeps a control's state in plain fields without showing a window, so that a form can be laid out
// and printed. It reports a parent but is never visible, and the calls that concern the screen do
// nothing. Text is measured through fM, which is held by reference and must outlive the object.
class TPictureWindow : public TFormControlWindow {
public:
  TPictureWindow(TTextMeasurer &M, int W, int H) : fM(M), fW(W), fH(H) {}
  int Width() const override { return fW; }
  int Height() const override { return fH; }
  int Left() const override { return fX; }
  int Top() const override { return fY; }
  bool HasParent() const override { return true; }
  void SetParentScreen(TDtdScreen *) override {}
  bool Visible() const override { return false; }
  void SetVisible(bool) override {}
  void SetVisibleRect(int, int, int, int) override {}
  void Move(int L, int T) override { fX = L, fY = T; }
  void SetSize(int W, int H) override { fW = W, fH = H; }
  void SetText(const std::u16string &T) override { fText = T; }
  std::u16string Text() const override { return fText; }
  void SetChecked(bool C) override { fChecked = C; }
  bool Checked() const override { return fChecked; }
  // Only the number of items is kept, and setting them clears the whole selection. The item texts
  // for printing come from the owner's strlistW.
  void SetItems(const std::vector<std::u16string> &I) override { fSel.assign(I.size(), false); }
  void SetItemSelected(int I, bool S) override {
    // An index outside the items is ignored, and ItemSelected answers false for it.
    if (I >= 0 && I < static_cast<int>(fSel.size())) fSel[static_cast<std::size_t>(I)] = S;
  }
  bool ItemSelected(int I) const override {
    return I >= 0 && I < static_cast<int>(fSel.size()) && fSel[static_cast<std::size_t>(I)];
  }
  void SetItemIndex(int I) override { fIndex = I; }
  int ItemIndex() const override { return fIndex; }
  std::u16string FontName() const override { return fFont.Name; }
  int FontHeight() const override { return fM.Metrics(fFont).Height; }
  int TextWidth(const std::u16string &T) const override { return fM.TextWidth(fFont, T); }
  // Replaces name and size together, so FontHeight and TextWidth measure with the new font from
  // then on.
  void SetMonospaceFont() override { fFont = TCanvasFont{u"Courier New", 10}; }

private:
  TTextMeasurer &fM;
  TCanvasFont fFont;
  int fW, fH, fX = 0, fY = 0, fIndex = -1;
  bool fChecked = false;
  std::u16string fText;
  std::vector<bool> fSel;
};

}  // namespace

std::unique_ptr<TFormControlWindow> TPictureControlFactory::CreateControl(TFormControlKind Kind, TFormatInput &Owner) {
  struct Size {
    int W, H;
  };
  // The table is indexed by Kind, so its order must match TFormControlKind, and a new kind needs
  // its size at the same position.
  static constexpr Size kSizes[] = {{121, 25}, {185, 89}, {75, 25}, {13, 13}, {13, 13}, {121, 97}, {145, 23}, {200, 120}};
  const Size S = kSizes[Kind];
  auto W = std::make_unique<TPictureWindow>(fMeasurer, S.W, S.H);
  // The print hook at the end reads Owner to find the input whose picture it draws; a window
  // without one prints nothing.
  W->Owner = &Owner;
  return W;
}

void PaintFormControl(TCanvas &C, const TFormatInput &In, int X, int Y) {
  const TFormControlWindow *W = In.Window();
  TControlPicture P;
  if (W) {
    // The window's size is the base of the scale, and the lower bound of 1 keeps it usable as a
    // divisor.
    P.Wc = std::max(1, W->Width());
    P.Hc = std::max(1, W->Height());
    P.FontName = W->FontName();
    P.FontHeight = W->FontHeight();
  } else {
    // Without a window the input's own size is the base, so the picture is drawn at a ratio of 1
    // with the default font fields of TControlPicture.
    P.Wc = std::max(1, In.mywidth);
    P.Hc = std::max(1, In.myheight);
  }
  const int Wd = In.mywidth, Ht = In.myheight;
  switch (In.FormatType()) {
    case fotFormatInpText: {
      const auto &T = static_cast<const TFormatInpText &>(In);
      std::u16string V = T.GetValueW();
      // The value is replaced before painting, one asterisk for each UTF-16 unit, so the printed
      // picture shows only its length.
      if (T.fpassword) V.assign(V.size(), u'*');
      PaintEditPicture(C, X, Y, Wd, P, V);
      break;
    }
    case fotFormatInpMemo: PaintMemoPicture(C, X, Y, Wd, P, In.GetValueW()); break;
    case fotFormatInpButton: PaintButtonPicture(C, X, Y, Wd, P, In.FValue); break;
    case fotFormatComboBox: {
      const auto &L = static_cast<const TFormatComboBox &>(In);
      // The selection lives in the window, so without one, or with an index outside the list, the
      // box is printed with empty text.
      const int I = W ? W->ItemIndex() : -1;
      PaintComboPicture(C, X, Y, Wd, P,
                        I >= 0 && I < static_cast<int>(L.strlistW.size()) ? L.strlistW[static_cast<std::size_t>(I)]
                                                                          : std::u16string());
      break;
    }
    case fotFormatListBox: PaintListPicture(C, X, Y, Wd, P, static_cast<const TFormatListBox &>(In).strlistW); break;
    // Check boxes and radio buttons are sized by height, since their pictures are square.
    case fotFormatInpCheck: PaintCheckPicture(C, X, Y, Ht, P, In.GetValueW() == u"1"); break;
    case fotFormatRadioLine:
      // The circle takes about five sixths of the height: 24 gives 20, and 13 gives 11.
      PaintRadioPicture(C, X, Y, Ht - Ht / 6, static_cast<const TFormatRadioLine &>(In).GetChecked());
      break;
    // Other kinds of input have no picture and leave the canvas untouched.
    default: break;
  }
}

namespace {

// A control object of the display prints its control's picture.
[[maybe_unused]] const bool kPrintControlFilled = [] {
  // Runs during static initialisation: the constant exists only so that its initialiser installs
  // the hook.
  PaintHooks().PrintControl = [](TDtdControl &Obj, TCanvas &C, int mx, int my) {
    // The cast gives null for an absent control or one of another class, and such objects are
    // skipped. The object's own position is added to the offset mx, my.
    auto *W = dynamic_cast<TFormControlWindow *>(Obj.Control.get());
    if (W && W->Owner) PaintFormControl(C, *W->Owner, mx + Obj.left, my + Obj.top);
  };
  return true;
}();

}  // namespace

}  // namespace render
