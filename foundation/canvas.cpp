/*
 * Supplies the colour table, text shortening and the general forms of the canvas and measurer
 * operations, which end in a few primitives such as FillRect, Line, DrawText and DrawBitmap. Pixel
 * fonts pass through one conversion for both measuring and drawing, so the two agree. Rectangles
 * exclude their right and bottom edges, and the shape code rounds to match. Colours are handed to
 * the primitives unresolved, system colours included.
 */
#include "foundation/canvas.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "foundation/container_ops.h"

// Rectangles that only touch do not meet: 0..10 and 10..20 give Left = Right = 10. An empty result
// comes back as all zeros, never as an inverted rectangle.
TRect IntersectRects(const TRect &A, const TRect &B) {
  TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
  if (r.IsEmpty()) return {};
  return r;
}

namespace {

// Red sits in the lowest byte: (0, 120, 215) gives 0x00D77800.
constexpr TColor RGBColor(int R, int G, int B) {
  return static_cast<TColor>(R) | (static_cast<TColor>(G) << 8) | (static_cast<TColor>(B) << 16);
}

// A light palette until the windowing side tells the real one.
struct TSystemColors {
  // Each entry is atomic, so colours can be read on one thread while another replaces them. The
  // table as a whole is not: a reader may meet new and old entries side by side.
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
  // Binary search that relies on longer text not being narrower. Rounding mid up guarantees
  // progress: with lo 3 and hi 4 it tries 4, where rounding down would try 3 for ever. If nothing
  // fits, lo stays 0 and the bare ellipsis is returned, even when it is wider than Width.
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
  // The low five bits pick the entry, which keeps the index inside the 32 entries: clWindow reads
  // entry 5.
  return SystemColors()[Color & 0x1F].load();
}

void SetSystemColor(int Index, TColor RGB) {
  // Index is the bare number without the system colour mark, 5 for clWindow. Numbers outside the
  // table are ignored.
  if (Index < 0 || Index >= static_cast<int>(SystemColors().size())) return;
  SystemColors()[static_cast<std::size_t>(Index)].store(RGB & 0xFFFFFFu);
}

std::u16string ElideText(TTextMeasurer &Measurer, const TCanvasFont &Font, const std::u16string &Text, int Width,
                         unsigned Flags) {
  if ((Flags & (dtEndEllipsis | dtPathEllipsis)) == 0 || Measurer.TextWidth(Font, Text) <= Width) return Text;
  // The path form wins when both ellipsis flags are set; text without a usable separator falls
  // through to the cut at the end.
  if (Flags & dtPathEllipsis) {
    // Keep the last path element whole and cut the middle.
    std::size_t sep = Text.find_last_of(u"\\/");
    if (sep != std::u16string::npos && sep > 0) {
      const std::u16string tail = Text.substr(sep);
      // Tries the longest head first. With one unit of width per character and a Width of 12,
      // "C:\docs\a.txt" (13) is cut until head is 3, giving "C:\...\a.txt".
      for (std::size_t head = sep; head-- > 0;) {
        std::u16string candidate = Text.substr(0, head) + kEllipsis + tail;
        if (Measurer.TextWidth(Font, candidate) <= Width) return candidate;
      }
      // Not even the ellipsis and the last element fit, so that text is itself cut at the end and
      // may carry an ellipsis on both sides.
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

// ---- The rendering engine's operations, built from the plain ones.

TCanvasFont PixelFontToCanvasFont(const TPixelFont &Font) {
  TCanvasFont f;
  if (!Font.Name.empty()) f.Name = Font.Name;
  // Pixels to points at 96 pixels per inch; the 48 rounds to the nearest point: 13 pixels are 9.75
  // points and give 10. The lower bound keeps a zero or negative height from yielding no font
  // size.
  f.Size = std::max(1, (Font.Height * 72 + 48) / 96);
  f.Style = (Font.Weight >= 600 ? cfsBold : 0u) | (Font.Italic ? cfsItalic : 0u) | (Font.StrikeOut ? cfsStrikeOut : 0u);
  return f;
}

TPixelFontMetrics TTextMeasurer::PixelMetrics(const TPixelFont &Font) {
  const TCanvasFont f = PixelFontToCanvasFont(Font);
  const TTextMetrics m = Metrics(f);
  return {m.Height, m.Ascent, m.Descent, TextWidth(f, u" ")};
}

int TTextMeasurer::PrefixWidth(const TPixelFont &Font, const char16_t *Text, int N) {
  // Text needs no terminating zero, but N characters must be readable from it.
  if (N <= 0 || Text == nullptr) return 0;
  return TextWidth(PixelFontToCanvasFont(Font), std::u16string(Text, static_cast<std::size_t>(N)));
}

void TCanvas::Polygon(const TCanvasPoint *Points, int Count, TColor Fill) {
  if (Count < 3) return;
  int top = Points[0].Y, bottom = Points[0].Y;
  for (int i = 1; i < Count; ++i) {
    top = std::min(top, Points[i].Y);
    bottom = std::max(bottom, Points[i].Y);
  }
  std::vector<double> xs;
  // Each pixel row is sampled at its centre; a span covers the pixels whose centres lie inside.
  for (int y = top; y < bottom; ++y) {
    const double yc = y + 0.5;
    xs.clear();
    for (int i = 0; i < Count; ++i) {
      const TCanvasPoint &a = Points[i], &b = Points[(i + 1) % Count];
      // Vertices are whole numbers and yc ends in .5, so a row never passes through a vertex. A
      // horizontal edge meets neither condition, which keeps the division below from dividing by
      // zero. A closed outline gives an even number of crossings, taken in pairs after sorting.
      if ((a.Y <= yc && yc < b.Y) || (b.Y <= yc && yc < a.Y))
        xs.push_back(a.X + (yc - a.Y) * (b.X - a.X) / static_cast<double>(b.Y - a.Y));
    }
    std::sort(xs.begin(), xs.end());
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
      // Turns crossings into pixel edges: 2.0 and 5.0 give l = 2 and r = 5, so pixels 2, 3 and 4.
      // Polygons sharing an edge neither overlap nor leave a gap.
      const int l = static_cast<int>(std::ceil(xs[i] - 0.5)), r = static_cast<int>(std::ceil(xs[i + 1] - 0.5));
      if (r > l) FillRect({l, y, r, y + 1}, Fill);
    }
  }
}

void TCanvas::Ellipse(const TRect &R, TColor Outline, TColor Fill) {
  if (R.IsEmpty()) return;
  const double a = R.Width() / 2.0, b = R.Height() / 2.0, cx = R.Left + a, cy = R.Top + b;
  int lastL = 0, lastR = 0;
  for (int y = R.Top; y < R.Bottom; ++y) {
    const double dy = (y + 0.5 - cy) / b;
    // The bound at 0 keeps a rounding error from reaching the square root as a negative number.
    const double half = a * std::sqrt(std::max(0.0, 1 - dy * dy));
    const int l = static_cast<int>(std::ceil(cx - half - 0.5)), r = static_cast<int>(std::ceil(cx + half - 0.5));
    if (r <= l) continue;
    if (Fill != kNoFill) FillRect({l, y, r, y + 1}, Fill);
    if (y == R.Top || y == R.Bottom - 1) {
      FillRect({l, y, r, y + 1}, Outline);
    } else {
      // The outline joins the ends of this row to those of the row above.
      FillRect({l, y, std::max(l + 1, std::min(r, lastL)), y + 1}, Outline);
      // In a 4 x 4 box at the origin the top row covers pixels 1 and 2 and the next row 0 to 3.
      // With lastL = 1 and lastR = 3 its outline is pixel 0 and pixel 3. Each end gets at least
      // one pixel.
      FillRect({std::min(r - 1, std::max(l, lastR)), y, r, y + 1}, Outline);
    }
    lastL = l;
    lastR = r;
  }
}

void TCanvas::WideHorzLine(int X1, int Y, int X2, int Width, TColor Color) {
  if (X2 < X1) std::swap(X1, X2);
  const int w = std::max(1, Width);
  // An even width puts the extra row below Y: width 4 at Y = 10 fills rows 9 to 12.
  FillRect({X1, Y - (w - 1) / 2, X2 + 1, Y - (w - 1) / 2 + w}, Color);
}

void TCanvas::WavyLine(int X1, int Y, int X2, TColor Color) {
  static constexpr int kRise[4] = {0, 1, 2, 1};
  // The second modulo handles negative x, where % gives a negative remainder: -1 becomes 3. The
  // phase depends on x itself, not on X1, so neighbouring pieces join without a break.
  auto at = [&](int x) { return Y - 1 + kRise[((x % 4) + 4) % 4]; };
  if (X2 <= X1) {
    Line(X1, at(X1), X1, at(X1), Color);
    return;
  }
  for (int x = X1; x < X2; ++x) Line(x, at(x), x + 1, at(x + 1), Color);
}

void TCanvas::TextRun(int X, int Y, const TPixelFont &Font, const char16_t *Text, int N, TColor Color,
                      int LetterSpacing, const TRect &Clip) {
  if (N <= 0 || Text == nullptr || Clip.IsEmpty()) return;
  TCanvasFont f = PixelFontToCanvasFont(Font);
  f.Color = Color;
  SetFont(f);
  SetClipRect(Clip);
  const int h = fMeasurer.PixelMetrics(Font).Height;
  const unsigned flags = dtSingleLine | dtNoPrefix | dtNoClip;
  // Without spacing the run is drawn in one call, so the canvas can fit the characters to each
  // other. With spacing each is measured and placed alone: widths of 7 and a spacing of 2 put them
  // at X, X + 9, X + 18.
  if (LetterSpacing == 0) {
    const std::u16string s(Text, static_cast<std::size_t>(N));
    DrawText(s, {X, Y, X + fMeasurer.PrefixWidth(Font, Text, N) + 1, Y + h}, flags);
  } else {
    int x = X;
    for (int i = 0; i < N; ++i) {
      const int w = fMeasurer.PrefixWidth(Font, Text + i, 1);
      DrawText(std::u16string(1, Text[i]), {x, Y, x + w + 1, Y + h}, flags);
      x += w + LetterSpacing;
    }
  }
  // Lifts the clip altogether, so a caller with a clip of its own must set it again. The run's
  // font also stays current.
  ResetClip();
}

void TCanvas::DrawBitmapScaled(const TBitmap32 &Bitmap, int ScaledWidth, int ScaledHeight, const TRect &Part, int X,
                               int Y) {
  if (Bitmap.Empty() || ScaledWidth <= 0 || ScaledHeight <= 0) return;
  const TRect part = IntersectRects(Part, {0, 0, ScaledWidth, ScaledHeight});
  if (part.IsEmpty()) return;
  // Nearest neighbour over the visible part only.
  TBitmap32 out(part.Width(), part.Height());
  for (int y = 0; y < out.Height(); ++y) {
    // Multiplied in 64 bits before dividing, so large scaled sizes do not overflow. The result
    // stays inside the bitmap: 10 rows scaled to 25 map row 24 to 240 / 25 = 9.
    const int sy = static_cast<int>(static_cast<std::int64_t>(part.Top + y) * Bitmap.Height() / ScaledHeight);
    for (int x = 0; x < out.Width(); ++x) {
      const int sx = static_cast<int>(static_cast<std::int64_t>(part.Left + x) * Bitmap.Width() / ScaledWidth);
      out.Pixel(x, y) = Bitmap.Pixel(sx, sy);
    }
  }
  out.DrawMode = TDrawMode::dmBlend;
  // Moves the target by what was clipped off: a Part starting at -5 is drawn from X + 5.
  DrawBitmap(X + part.Left - Part.Left, Y + part.Top - Part.Top, out, 255);
}

void TCanvas::TileBitmap(const TRect &Dest, const TBitmap32 &Bitmap, int OffsetX, int OffsetY) {
  if (Bitmap.Empty() || Dest.IsEmpty()) return;
  const int w = Bitmap.Width(), h = Bitmap.Height();
  // Brings the offsets into 0..w-1 and 0..h-1, negative ones too: -3 with a width of 8 becomes 5,
  // so the first tile starts 5 pixels left of Dest.
  const int ox = ((OffsetX % w) + w) % w, oy = ((OffsetY % h) + h) % h;
  for (int y = Dest.Top - oy; y < Dest.Bottom; y += h)
    for (int x = Dest.Left - ox; x < Dest.Right; x += w) {
      const TRect tile = IntersectRects({x, y, x + w, y + h}, Dest);
      if (tile.IsEmpty()) continue;
      if (tile.Width() == w && tile.Height() == h) {
        DrawBitmap(x, y, Bitmap, 255);
        continue;
      }
      // A tile that crosses the edge of Dest is copied down to its visible part, so nothing is
      // painted outside and the clip stays untouched.
      TBitmap32 piece(tile.Width(), tile.Height());
      for (int py = 0; py < piece.Height(); ++py)
        for (int px = 0; px < piece.Width(); ++px) piece.Pixel(px, py) = Bitmap.Pixel(tile.Left - x + px, tile.Top - y + py);
      piece.DrawMode = TDrawMode::dmBlend;
      DrawBitmap(tile.Left, tile.Top, piece, 255);
    }
}

bool TCanvas::CopyRect(const TRect &, int, int) { return false; }
