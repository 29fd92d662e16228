#pragma once
// Anti-aliased ellipses and pie sectors as cubic Bézier outlines in 16.16
// fixed point: the 13 points of an ellipse, the segments of an arc closed
// through its centre, and their flattening into a polygon on a bitmap of a
// given size. widgets/ui/bitmap32_ex.h fills the polygons.

#include <cstdint>
#include <vector>

using TFixed = std::int32_t;  // 16.16 fixed point
constexpr TFixed FixedOne = 0x10000;
inline TFixed ToFixed(double V) { return static_cast<TFixed>(V * FixedOne); }

struct TFixedPoint {
  TFixed X = 0, Y = 0;
  bool operator==(const TFixedPoint &) const = default;
};
struct TFixedRect {
  TFixed Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The ellipse inscribed in R: 13 points, 4 cubic segments from the left middle round.
std::vector<TFixedPoint> EllipseBezierPoints(const TFixedRect &R);
// The sector of radii Rx, Ry around Center from StartAngle to EndAngle
// (radians, counter-clockwise on the screen): the arc as cubic segments of
// less than pi each (arcs too short to see left out), then a straight segment
// to the centre.
std::vector<TFixedPoint> SectorBezierPoints(TFixedPoint Center, TFixed Rx, TFixed Ry, double StartAngle,
                                            double EndAngle);
// The polygon of an outline of 1 + 3n points on a bitmap of Width x Height
// pixels, each segment halved until its control polygon is at most 2 pixels
// long; empty for a wrong point count or an outline wholly beyond one side.
std::vector<TFixedPoint> FlattenBezier(const std::vector<TFixedPoint> &Points, int Width, int Height);
