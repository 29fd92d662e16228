/*
 * Plain calculations on numbers and text that share no state, so the functions can be called alone
 * and in any order. A case without an answer shows in the result: 0 for a step out of range, false
 * with the output untouched for bad text, the given scale when there is no size to divide by, and
 * -1 for a colour that is not grey.
 */
#include "viewer/parts/picture_view_logic.h"

#include <algorithm>
#include <cmath>

int StepZoomValue(int Zoom, double Scale, int Step) {
  int Z = Zoom;
  if (Z < 0) Z = static_cast<int>(std::nearbyint(Scale * 10)) * 10;  // halves to the even one
  Z += Step * 10;
  return Z > 0 && Z <= kMaxZoom ? Z : 0;
}

bool ParseZoomText(const std::u16string &Text, int &Zoom) {
  std::u16string T;
  for (char16_t C : Text)
    if (C != u' ' && C != u'%') T += C;
  // The length limit keeps V * 10 far from overflowing an int.
  if (T.empty() || T.size() > 5) return false;
  int V = 0;
  for (char16_t C : T) {
    if (C < u'0' || C > u'9') return false;
    V = V * 10 + (C - u'0');
  }
  if (V < kMinZoom || V > kMaxZoom) return false;
  Zoom = V;
  return true;
}

double FitScale(TZoomMode Mode, int ClientW, int ClientH, int BitmapW, int BitmapH, double Current) {
  switch (Mode) {
    case zmFitImage:
      if (BitmapW > 0 && BitmapH > 0)
        return std::min(static_cast<double>(ClientW) / BitmapW, static_cast<double>(ClientH) / BitmapH);
      return Current;
    case zmFitWidth: return BitmapW > 0 ? static_cast<double>(ClientW) / BitmapW : Current;
    case zmFitHeight: return BitmapH > 0 ? static_cast<double>(ClientH) / BitmapH : Current;
    default: return Current;
  }
}

int GrayLevelOfColor(std::uint32_t RGB) {
  int R = (RGB >> 16) & 0xFF, G = (RGB >> 8) & 0xFF, B = RGB & 0xFF;
  if (R != G || G != B) return -1;
  static const struct {
    int Upto, Level;
  } kLevels[] = {{15, 0},    {40, 26},   {65, 51},   {91, 77},   {117, 102}, {143, 128},
                 {161, 153}, {187, 179}, {214, 204}, {240, 229}, {255, 255}};
  // The first bound that reaches the value decides: 120 is past 117 and stops at 143, giving 128.
  for (auto &L : kLevels)
    if (B <= L.Upto) return L.Level;
  return 255;
}
