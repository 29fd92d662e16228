#include "foundation/canvas.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "foundation/container_ops.h"

TRect IntersectRects(const TRect &A, const TRect &B) {
  TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
  if (r.IsEmpty()) return {};
  return r;
}

namespace {

constexpr TColor RGBColor(int R, int G, int B) {
  return static_cast<TColor>(R) | (static_cast<TColor>(G) << 8) | (static_cast<TColor>(B) << 16);
}

// A light palette until the windowing side tells the real one.
struct TSystemColors {
  std::array<std::atomic<TColor>, 32> Table;
  TSystemColors() {
    for (auto &c : Table) c.store(RGBColor(192, 192, 192));
    Set(clWindow, RGBColor(255, 255, 255));
    Set(clWindowText, RGBColor(0, 0, 0));
    Set(clHighlight, RGBColor(0, 120, 215));
    Set(clHighlightText, RGBColor(255, 255, 255));
    Set(clBtnFace, RGBColor(240, 240, 240));
    Set(clBtnShadow, RGBColor(160, 160, 160));
    Set(clGrayText, RGBColor(109, 109, 109));
    Set(clBtnText, RGBColor(0, 0, 0));
    Set(clBtnHighlight, RGBColor(255, 255, 255));
    Set(clHotLight, RGBColor(0, 102, 204));
  }
  void Set(TColor Color, TColor RGB) { Table[Color & 0x1F].store(RGB); }
};

std::array<std::atomic<TColor>, 32> &SystemColors() {
  static TSystemColors colors;
  return colors.Table;
}

const std::u16string kEllipsis = u"...";

std::u16string ElideEnd(TTextMeasurer &M, const TCanvasFont &Font, const std::u16string &Text, int Width) {
  // The longest prefix that fits with the ellipsis after it.
  std::size_t lo = 0, hi = Text.size();
  while (lo < hi) {
    std::size_t mid = (lo + hi + 1) / 2;
    if (M.TextWidth(Font, Text.substr(0, mid) + kEllipsis) <= Width)
      lo = mid;
    else
      hi = mid - 1;
  }
  return Text.substr(0, lo) + kEllipsis;
}

}  // namespace

TColor ColorToRGB(TColor Color) {
  if (!IsSystemColor(Color)) return Color & 0xFFFFFFu;
  return SystemColors()[Color & 0x1F].load();
}

void SetSystemColor(int Index, TColor RGB) {
  if (Index < 0 || Index >= static_cast<int>(SystemColors().size())) return;
  SystemColors()[static_cast<std::size_t>(Index)].store(RGB & 0xFFFFFFu);
}

std::u16string ElideText(TTextMeasurer &Measurer, const TCanvasFont &Font, const std::u16string &Text, int Width,
                         unsigned Flags) {
  if ((Flags & (dtEndEllipsis | dtPathEllipsis)) == 0 || Measurer.TextWidth(Font, Text) <= Width) return Text;
  if (Flags & dtPathEllipsis) {
    // Keep the last path element whole and cut the middle.
    std::size_t sep = Text.find_last_of(u"\\/");
    if (sep != std::u16string::npos && sep > 0) {
      const std::u16string tail = Text.substr(sep);
      for (std::size_t head = sep; head-- > 0;) {
        std::u16string candidate = Text.substr(0, head) + kEllipsis + tail;
        if (Measurer.TextWidth(Font, candidate) <= Width) return candidate;
      }
      return ElideEnd(Measurer, Font, kEllipsis + tail, Width);
    }
  }
  return ElideEnd(Measurer, Font, Text, Width);
}

void TCanvas::DrawText8(const std::string &Text, const TCellRect &R, unsigned Flags) {
  unsigned flags = dtLeft;
  if (Flags & ctfEndEllipsis) flags |= dtEndEllipsis;
  if (Flags & ctfNoPrefix) flags |= dtNoPrefix;
  if (Flags & ctfSingleLine) flags |= dtSingleLine;
  if (Flags & ctfVCenter) flags |= dtVCenter;
  DrawText(ContainerAnsiToWide(Text), TRect{R.Left, R.Top, R.Right, R.Bottom}, flags);
}
