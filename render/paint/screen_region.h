#pragma once
// A region of the display: a union of rectangles, as the focus frame frames
// it. Rectangles here are canvas rectangles (Right and Bottom just outside).

#include <functional>
#include <vector>

#include "foundation/canvas.h"

namespace render {

class TScreenRegion {
public:
  void Clear() { fRects.clear(); }
  bool IsEmpty() const;
  // Adds R to the union (an empty R adds nothing).
  void Add(const TRect &R);
  void Offset(int DX, int DY);
  bool Contains(int X, int Y) const;
  // The smallest rectangle holding the region.
  TRect Bounds() const;
  // Calls Pixel for every pixel of the region that has a neighbour (left,
  // right, above or below) outside it, row by row, within Clip.
  void ForEachEdgePixel(const TRect &Clip, const std::function<void(int X, int Y)> &Pixel) const;
  const std::vector<TRect> &Rects() const { return fRects; }

private:
  std::vector<TRect> fRects;
};

}  // namespace render
