/*
 * Computes the print preview's geometry by pure arithmetic with no shared state, and reads a typed
 * page number. Page shapes are compared in inches, so the two axes may differ in dots per inch.
 * PreviewPageSizes takes a bitmap size of the type PreviewBitmapSize returns.
 */
#include "viewer/print/preview_geometry.h"

#include <algorithm>
#include <cstdint>

namespace viewer {

namespace {
double Aspect(const TPreviewDevice &D) {
  // A neutral ratio of 1 avoids dividing by zero.
  if (D.PW <= 0 || D.PX <= 0 || D.PY <= 0) return 1;
  return (static_cast<double>(D.PH) / D.PY) / (static_cast<double>(D.PW) / D.PX);
}
}  // namespace

TPreviewSize PreviewBitmapSize(const TPreviewDevice &D) {
  const double A = Aspect(D);
  if (D.LX <= 0 || D.LY <= 0) return {};
  if (static_cast<double>(D.SH) / D.LX * A > static_cast<double>(D.SW) / D.LY)
    return {static_cast<int>(D.SW / A), D.SW};
  return {D.SH, static_cast<int>(D.SH * A)};
}

render::TPrnSizes PreviewPageSizes(const TPreviewDevice &D, TPreviewSize B, double ML, double MT, double MR,
                                   double MB) {
  render::TPrnSizes S;
  if (D.LX <= 0 || D.LY <= 0 || D.PW <= 0 || D.PH <= 0 || D.PX <= 0 || D.PY <= 0) return S;
  // Percent of real size: 408 dots at 96 per inch for an 8.5 inch page give 50.
  S.XDelta = static_cast<int>(static_cast<double>(B.Width) / D.LX * 100 / (static_cast<double>(D.PW) / D.PX));
  S.YDelta = static_cast<int>(static_cast<double>(B.Height) / D.LY * 100 / (static_cast<double>(D.PH) / D.PY));
  auto Margin = [](int Dpi, double Cm, int Delta) {
    // Centimetres to whole dots, then scaled: 2.6 cm at 96 is 98 dots, 49 at 50 percent.
    const std::int64_t Dots = static_cast<std::int64_t>(Dpi * Cm / 2.54);
    return static_cast<int>(std::max<std::int64_t>(0, Dots * Delta / 100));
  };
  S.PrnLeft = Margin(D.LX, ML, S.XDelta);
  S.PrnRight = Margin(D.LX, MR, S.XDelta);
  S.PrnTop = Margin(D.LY, MT, S.YDelta);
  S.PrnBottom = Margin(D.LY, MB, S.YDelta);
  S.PrnWidth = B.Width - S.PrnLeft - S.PrnRight;
  S.PrnHeight = B.Height - S.PrnTop - S.PrnBottom;
  return S;
}

TRect PreviewPanelRect(const TPreviewDevice &D, int MW, int MH) {
  const double A = Aspect(D);
  if (D.LX <= 0 || D.LY <= 0) return {};
  const double WIn = static_cast<double>(MW) / D.LX, HIn = static_cast<double>(MH) / D.LY;
  int W, H;
  // The tighter side decides: in 960 by 960 at 96 with ratio 1.25, height stays 960, width becomes
  // 768 and X 96.
  if (WIn * A <= HIn) {
    W = MW;
    H = static_cast<int>(D.LY * WIn * A);
  } else {
    H = MH;
    W = static_cast<int>(D.LX * HIn / A);
  }
  const int X = (MW - W) / 2, Y = (MH - H) / 2;
  return {X, Y, X + W, Y + H};
}

int PreviewTypedPage(const std::u16string &Text, int Current, int Count) {
  // Nine digits at most keep N within int.
  if (Text.empty() || Text.size() > 9) return Current;
  int N = 0;
  for (char16_t C : Text) {
    if (C < u'0' || C > u'9') return Current;
    N = N * 10 + (C - u'0');
  }
  // With Count 5, 0 gives 1 and 12 gives 5.
  return std::clamp(N, 1, std::max(1, Count));
}

}  // namespace viewer
