#pragma once
// The resamplers of 32-bit bitmaps: nearest neighbour, and separable kernel
// filters (linear, cubic spline, Lanczos, Mitchell). A kernel is widened by
// the reduction factor when an image shrinks, so that every source pixel
// counts; the four channels are filtered alike.

#include <memory>

#include "foundation/image_lists.h"

// A filter kernel: Filter(x) for |x| below Width(), 0 beyond.
class TCustomKernel : public TObject {
public:
  virtual double Filter(double X) const = 0;
  virtual double GetWidth() const = 0;
  virtual std::unique_ptr<TCustomKernel> Clone() const = 0;
};

// The triangle of linear interpolation (width 1).
class TLinearKernel : public TCustomKernel {
public:
  double Filter(double X) const override;
  double GetWidth() const override { return 1; }
  std::unique_ptr<TCustomKernel> Clone() const override { return std::make_unique<TLinearKernel>(); }
};

// The cubic B-spline (width 2): smooth, slightly soft.
class TSplineKernel : public TCustomKernel {
public:
  double Filter(double X) const override;
  double GetWidth() const override { return 2; }
  std::unique_ptr<TCustomKernel> Clone() const override { return std::make_unique<TSplineKernel>(); }
};

// The sinc windowed by a sinc of three lobes (width 3): sharp.
class TLanczosKernel : public TCustomKernel {
public:
  double Filter(double X) const override;
  double GetWidth() const override { return 3; }
  std::unique_ptr<TCustomKernel> Clone() const override { return std::make_unique<TLanczosKernel>(); }
};

// Mitchell and Netravali's cubic with B = C = 1/3 (width 2).
class TMitchellKernel : public TCustomKernel {
public:
  double Filter(double X) const override;
  double GetWidth() const override { return 2; }
  std::unique_ptr<TCustomKernel> Clone() const override { return std::make_unique<TMitchellKernel>(); }
};

// Each target pixel takes the source pixel under its centre.
class TNearestResampler : public TCustomResampler {
public:
  std::unique_ptr<TCustomResampler> Clone() const override { return std::make_unique<TNearestResampler>(); }
};

// Filters with a kernel (Lanczos when none is given).
class TKernelResampler : public TCustomResampler {
public:
  explicit TKernelResampler(std::unique_ptr<TCustomKernel> AKernel = nullptr);
  std::unique_ptr<TCustomResampler> Clone() const override;
  const TCustomKernel &Kernel() const { return *fKernel; }
  // Replaces (and frees) the kernel; nullptr stands for Lanczos.
  void SetKernel(std::unique_ptr<TCustomKernel> AKernel);

private:
  std::unique_ptr<TCustomKernel> fKernel;
};

// Linear interpolation (the linear kernel).
class TLinearResampler : public TKernelResampler {
public:
  TLinearResampler() : TKernelResampler(std::make_unique<TLinearKernel>()) {}
  std::unique_ptr<TCustomResampler> Clone() const override { return std::make_unique<TLinearResampler>(); }
};

// Dst becomes Src scaled to Width x Height with Src's resampler (nearest
// neighbour without one). Sizes of 0 give an empty Dst.
void ResampleBitmap32(const TBitmap32 &Src, TBitmap32 &Dst, int Width, int Height);
