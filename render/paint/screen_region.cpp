/*
 * Keeps a region as a plain list of rectangles that may overlap and are not merged, so each
 * question about it goes over the list.
 */
#include "render/paint/screen_region.h"

#include <algorithm>

namespace render {

bool TScreenRegion::IsEmpty() const {
  return std::all_of(fRects.begin(), fRects.end(), [](const TRect &r) { return r.IsEmpty(); });
}

void TScreenRegion::Add(const TRect &R) {
  if (!R.IsEmpty()) fRects.push_back(R);
}

void TScreenRegion::Offset(int DX, int DY) {
  for (auto &r : fRects) r = {r.Left + DX, r.Top + DY, r.Right + DX, r.Bottom + DY};
}

bool TScreenRegion::Contains(int X, int Y) const {
  return std::any_of(fRects.begin(), fRects.end(),
                     [&](const TRect &r) { return X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom; });
}

TRect TScreenRegion::Bounds() const {
  // Stays a default TRect if there is nothing to enclose.
  TRect b;
  bool first = true;
  for (const auto &r : fRects) {
    if (r.IsEmpty()) continue;
    if (first) {
      b = r;
      first = false;
    } else {
      b = {std::min(b.Left, r.Left), std::min(b.Top, r.Top), std::max(b.Right, r.Right), std::max(b.Bottom, r.Bottom)};
    }
  }
  return b;
}

void TScreenRegion::ForEachEdgePixel(const TRect &Clip, const std::function<void(int, int)> &Pixel) const {
  // Only the pixels visited are limited to Clip. Their neighbours are looked up in the whole
  // region, so the border of Clip gives no false edge, and neither does a seam: with 0..10 beside
  // 10..20, pixel 9 finds its neighbour 10 inside.
  const TRect area = IntersectRects(Bounds(), Clip);
  for (int y = area.Top; y < area.Bottom; ++y)
    for (int x = area.Left; x < area.Right; ++x)
      if (Contains(x, y) &&
          (!Contains(x - 1, y) || !Contains(x + 1, y) || !Contains(x, y - 1) || !Contains(x, y + 1)))
        Pixel(x, y);
}

}  // namespace render
