#include "render/images/resamplers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

double TLinearKernel::Filter(double X) const {
  X = std::fabs(X);
  return X < 1 ? 1 - X : 0;
}

namespace {

// The cubic of Mitchell and Netravali for the parameters B and C.
double CubicBC(double X, double B, double C) {
  X = std::fabs(X);
  if (X < 1)
    return ((12 - 9 * B - 6 * C) * X * X * X + (-18 + 12 * B + 6 * C) * X * X + (6 - 2 * B)) / 6;
  if (X < 2)
    return ((-B - 6 * C) * X * X * X + (6 * B + 30 * C) * X * X + (-12 * B - 48 * C) * X + (8 * B + 24 * C)) / 6;
  return 0;
}

double Sinc(double X) {
  if (X == 0) return 1;
  const double px = std::numbers::pi * X;
  return std::sin(px) / px;
}

}  // namespace

double TSplineKernel::Filter(double X) const { return CubicBC(X, 1, 0); }
double TMitchellKernel::Filter(double X) const { return CubicBC(X, 1.0 / 3, 1.0 / 3); }

double TLanczosKernel::Filter(double X) const {
  X = std::fabs(X);
  return X < 3 ? Sinc(X) * Sinc(X / 3) : 0;
}

TKernelResampler::TKernelResampler(std::unique_ptr<TCustomKernel> AKernel) { SetKernel(std::move(AKernel)); }

std::unique_ptr<TCustomResampler> TKernelResampler::Clone() const {
  return std::make_unique<TKernelResampler>(fKernel->Clone());
}

void TKernelResampler::SetKernel(std::unique_ptr<TCustomKernel> AKernel) {
  fKernel = AKernel ? std::move(AKernel) : std::make_unique<TLanczosKernel>();
}

namespace {

// The source pixels and weights of every target position along one axis.
struct TContributions {
  std::vector<int> Start, Count;
  std::vector<float> Weights;  // MaxTaps per target position
  int MaxTaps = 0;
};

// Target pixel x covers source positions around its centre (x + 0.5) / factor;
// a shrinking axis widens the kernel by 1 / factor. Weights are normalised, so
// that the edges, where part of the kernel falls outside, keep their brightness.
TContributions Contributions(int SrcLen, int DstLen, const TCustomKernel *Kernel) {
  TContributions c;
  const double factor = static_cast<double>(DstLen) / SrcLen;
  double scale = std::max(1.0 / factor, 1.0);
  double support = Kernel ? scale * Kernel->GetWidth() : 0;
  if (support < 0.5) {
    support = 0.5;
    scale = 1;
  }
  c.MaxTaps = static_cast<int>(2 * support + 3);
  c.Start.resize(DstLen);
  c.Count.resize(DstLen);
  c.Weights.assign(static_cast<std::size_t>(DstLen) * c.MaxTaps, 0);
  for (int x = 0; x < DstLen; ++x) {
    const double centre = (x + 0.5) / factor + 1e-12;
    const int start = std::max(static_cast<int>(centre - support + 0.5), 0);
    const int stop = std::min(static_cast<int>(centre + support + 0.5), SrcLen);
    const int n = std::clamp(stop - start, 1, c.MaxTaps);
    float *w = &c.Weights[static_cast<std::size_t>(x) * c.MaxTaps];
    double density = 0;
    for (int i = 0; i < n; ++i) {
      const double d = (start + i - centre + 0.5) / scale;
      const double v = Kernel ? Kernel->Filter(d) : 1.0;
      w[i] = static_cast<float>(v);
      density += v;
    }
    if (density != 0 && density != 1)
      for (int i = 0; i < n; ++i) w[i] = static_cast<float>(w[i] / density);
    c.Start[x] = std::min(start, SrcLen - 1);
    c.Count[x] = std::min(n, SrcLen - c.Start[x]);
  }
  return c;
}

inline std::uint32_t Clamp8(float V) {
  const int i = static_cast<int>(V + 0.5f);
  return static_cast<std::uint32_t>(std::clamp(i, 0, 255));
}

}  // namespace

void ResampleBitmap32(const TBitmap32 &Src, TBitmap32 &Dst, int Width, int Height) {
  if (Width <= 0 || Height <= 0 || Src.Empty()) {
    Dst.SetSize(0, 0);
    return;
  }
  const int sw = Src.Width(), sh = Src.Height();
  const auto *kernelResampler = dynamic_cast<const TKernelResampler *>(Src.Resampler());
  const TCustomKernel *kernel = kernelResampler ? &kernelResampler->Kernel() : nullptr;
  TBitmap32 out(Width, Height);
  if (!kernel) {
    // Nearest neighbour: the source pixel under each target centre.
    std::vector<int> xs(Width);
    for (int x = 0; x < Width; ++x)
      xs[x] = std::min(static_cast<int>((x + 0.5) * sw / Width), sw - 1);
    for (int y = 0; y < Height; ++y) {
      const std::uint32_t *s = Src.ScanLine(std::min(static_cast<int>((y + 0.5) * sh / Height), sh - 1));
      std::uint32_t *d = out.ScanLine(y);
      for (int x = 0; x < Width; ++x) d[x] = s[xs[x]];
    }
  } else {
    // Horizontal pass of the source rows that the target rows need, into a
    // ring of rows of four float channels; each source row is filtered once.
    const TContributions hx = Contributions(sw, Width, kernel);
    const TContributions vy = Contributions(sh, Height, kernel);
    const int ring = vy.MaxTaps;
    std::vector<float> mid(static_cast<std::size_t>(Width) * ring * 4);
    std::vector<int> held(ring, -1);
    auto filteredRow = [&](int y) -> const float * {
      float *m = &mid[static_cast<std::size_t>(y % ring) * Width * 4];
      if (held[y % ring] == y) return m;
      held[y % ring] = y;
      const std::uint32_t *s = Src.ScanLine(y);
      for (int x = 0; x < Width; ++x) {
        const float *w = &hx.Weights[static_cast<std::size_t>(x) * hx.MaxTaps];
        const std::uint32_t *p = s + hx.Start[x];
        float a = 0, r = 0, g = 0, b = 0;
        for (int i = 0; i < hx.Count[x]; ++i) {
          const std::uint32_t v = p[i];
          a += w[i] * static_cast<float>(v >> 24);
          r += w[i] * static_cast<float>((v >> 16) & 0xFF);
          g += w[i] * static_cast<float>((v >> 8) & 0xFF);
          b += w[i] * static_cast<float>(v & 0xFF);
        }
        // Each pass ends in the channel range, as an 8-bit row would: a sharp
        // edge's ringing beyond 255 or below 0 is not carried into the next pass.
        m[4 * x] = std::clamp(a, 0.0f, 255.0f);
        m[4 * x + 1] = std::clamp(r, 0.0f, 255.0f);
        m[4 * x + 2] = std::clamp(g, 0.0f, 255.0f);
        m[4 * x + 3] = std::clamp(b, 0.0f, 255.0f);
      }
      return m;
    };
    std::vector<float> acc(static_cast<std::size_t>(Width) * 4);
    for (int y = 0; y < Height; ++y) {
      std::fill(acc.begin(), acc.end(), 0.0f);
      const float *w = &vy.Weights[static_cast<std::size_t>(y) * vy.MaxTaps];
      for (int i = 0; i < vy.Count[y]; ++i) {
        const float *m = filteredRow(vy.Start[y] + i);
        const float wi = w[i];
        for (int k = 0; k < Width * 4; ++k) acc[k] += wi * m[k];
      }
      std::uint32_t *d = out.ScanLine(y);
      for (int x = 0; x < Width; ++x)
        d[x] = (Clamp8(acc[4 * x]) << 24) | (Clamp8(acc[4 * x + 1]) << 16) | (Clamp8(acc[4 * x + 2]) << 8) |
               Clamp8(acc[4 * x + 3]);
    }
  }
  out.DrawMode = Src.DrawMode;
  out.MasterAlpha = Src.MasterAlpha;
  Dst = std::move(out);
}
