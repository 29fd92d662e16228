#include "widgets/bezier_outlines.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

std::vector<TFixedPoint> EllipseBezierPoints(const TFixedRect &R) {
  const std::int64_t W = static_cast<std::int64_t>(R.Right) - R.Left, H = static_cast<std::int64_t>(R.Bottom) - R.Top;
  const TFixed CX = static_cast<TFixed>(R.Left + W / 2), CY = static_cast<TFixed>(R.Top + H / 2);
  const auto E = static_cast<TFixed>(std::trunc(static_cast<double>(W) * 0.2761423749153967));
  const auto F = static_cast<TFixed>(std::trunc(static_cast<double>(H) * 0.2761423749153967));
  return {{R.Left, CY},      {R.Left, CY - F},  {CX - E, R.Top},   {CX, R.Top},      {CX + E, R.Top},
          {R.Right, CY - F}, {R.Right, CY},     {R.Right, CY + F}, {CX + E, R.Bottom}, {CX, R.Bottom},
          {CX - E, R.Bottom}, {R.Left, CY + F}, {R.Left, CY}};
}

namespace {

void AddArc(std::vector<TFixedPoint> &Out, TFixedPoint C, double Rx, double Ry, double S, double T) {
  if (std::abs(T - S) >= std::numbers::pi) {
    const double M = (S + T) / 2;
    AddArc(Out, C, Rx, Ry, S, M);
    AddArc(Out, C, Rx, Ry, M, T);
    return;
  }
  if (std::abs(T - S) * (Rx + Ry) < 100) return;
  const double D = (T - S) / 2;
  const double K = (1 - std::cos(D)) * 4 / 3 / std::sin(D);
  auto P = [&](double X, double Y) {
    return TFixedPoint{static_cast<TFixed>(std::lround(C.X + X)), static_cast<TFixed>(std::lround(C.Y - Y))};
  };
  const double CS = std::cos(S), SS = std::sin(S), CT = std::cos(T), ST = std::sin(T);
  if (Out.empty()) Out.push_back(P(Rx * CS, Ry * SS));
  Out.push_back(P(Rx * (CS - K * SS), Ry * (SS + K * CS)));
  Out.push_back(P(Rx * (CT + K * ST), Ry * (ST - K * CT)));
  Out.push_back(P(Rx * CT, Ry * ST));
}

bool BeyondOneSide(const TFixedPoint *P, std::size_t N, TFixed W, TFixed H) {
  bool L = true, T = true, R = true, B = true;
  for (std::size_t i = 0; i < N; ++i) {
    L = L && P[i].X < 0;
    T = T && P[i].Y < 0;
    R = R && P[i].X > W;
    B = B && P[i].Y > H;
  }
  return L || T || R || B;
}

TFixedPoint Mid(TFixedPoint A, TFixedPoint B) {
  return TFixedPoint{static_cast<TFixed>((static_cast<std::int64_t>(A.X) + B.X) / 2),
                     static_cast<TFixed>((static_cast<std::int64_t>(A.Y) + B.Y) / 2)};
}

void Subdivide(std::vector<TFixedPoint> &Out, TFixedPoint P0, TFixedPoint P1, TFixedPoint P2, TFixedPoint P3,
               int Depth) {
  const std::int64_t Length = std::llabs(static_cast<std::int64_t>(P1.X) - P0.X) +
                              std::llabs(static_cast<std::int64_t>(P1.Y) - P0.Y) +
                              std::llabs(static_cast<std::int64_t>(P2.X) - P1.X) +
                              std::llabs(static_cast<std::int64_t>(P2.Y) - P1.Y) +
                              std::llabs(static_cast<std::int64_t>(P3.X) - P2.X) +
                              std::llabs(static_cast<std::int64_t>(P3.Y) - P2.Y);
  if (Length <= 2 * FixedOne || Depth >= 24) {
    Out.push_back(P3);
    return;
  }
  const TFixedPoint A = Mid(P0, P1), B = Mid(P1, P2), C = Mid(P2, P3);
  const TFixedPoint D = Mid(A, B), E = Mid(B, C), M = Mid(D, E);
  Subdivide(Out, P0, A, D, M, Depth + 1);
  Subdivide(Out, M, E, C, P3, Depth + 1);
}

}  // namespace

std::vector<TFixedPoint> SectorBezierPoints(TFixedPoint Center, TFixed Rx, TFixed Ry, double StartAngle,
                                            double EndAngle) {
  std::vector<TFixedPoint> Out;
  AddArc(Out, Center, Rx, Ry, StartAngle, EndAngle);
  if (Out.empty()) return Out;
  const TFixedPoint Last = Out.back();
  Out.push_back(Last);
  Out.push_back(Center);
  Out.push_back(Center);
  return Out;
}

std::vector<TFixedPoint> FlattenBezier(const std::vector<TFixedPoint> &Points, int Width, int Height) {
  std::vector<TFixedPoint> Out;
  const std::size_t N = Points.size();
  if (N < 4 || (N - 1) % 3 != 0) return Out;
  const TFixed W = static_cast<TFixed>(Width) * FixedOne, H = static_cast<TFixed>(Height) * FixedOne;
  if (BeyondOneSide(Points.data(), N, W, H)) return Out;
  Out.reserve(512);
  Out.push_back(Points[0]);
  for (std::size_t i = 0; i + 3 < N; i += 3) {
    const TFixedPoint *S = &Points[i];
    const bool Straight = BeyondOneSide(S, 4, W, H) || (S[0] == S[1] && S[2] == S[3]);
    if (Straight)
      Out.push_back(S[3]);
    else
      Subdivide(Out, S[0], S[1], S[2], S[3], 0);
  }
  return Out;
}
