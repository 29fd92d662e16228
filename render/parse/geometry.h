#pragma once
// Rectangle and span arithmetic of the visual objects. Rectangles are
// inclusive (right = left + width - 1).

#include <cstdint>

namespace render {

// True when the rectangles overlap, edges included.
inline bool RectsOverlap(int L1, int T1, int R1, int B1, int L2, int T2, int R2, int B2) {
  return L1 <= R2 && L2 <= R1 && T1 <= B2 && T2 <= B1;
}

// True when the open spans A .. A + ALen and B .. B + BLen overlap.
inline bool SpansOverlap(int A, int ALen, int B, int BLen) { return A < B + BLen && B < A + ALen; }

// False when the rectangles do not overlap; otherwise the first is cut to the
// second and made relative to the second's origin, and X and Y move by what
// was cut off at the left and the top.
inline bool ClipPartRect(int &X, int &Y, int &Left, int &Top, int &Right, int &Bottom, int Left2, int Top2,
                         int Right2, int Bottom2) {
  if (!RectsOverlap(Left, Top, Right, Bottom, Left2, Top2, Right2, Bottom2)) return false;
  if (Left < Left2) {
    X += Left2 - Left;
    Left = Left2;
  }
  if (Top < Top2) {
    Y += Top2 - Top;
    Top = Top2;
  }
  if (Right > Right2) Right = Right2;
  if (Bottom > Bottom2) Bottom = Bottom2;
  Left -= Left2;
  Right -= Left2;
  Top -= Top2;
  Bottom -= Top2;
  return true;
}

// A * C div B, without overflow of the product.
inline int ScaleInt(int A, int B, int C) {
  return static_cast<int>(static_cast<std::int64_t>(A) * C / B);
}

}  // namespace render
