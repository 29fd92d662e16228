#include "render/images/bitmap_utils.h"

#include <algorithm>
#include <cmath>

#include "foundation/text_utils.h"
#include "render/images/bitmap32_draw.h"
#include "render/images/resamplers.h"

std::uint32_t ReplacementColor32 = 0xFF000000u;

void SetNearestResampler(TBitmap32 &Bitmap) {
  if (dynamic_cast<TNearestResampler *>(Bitmap.Resampler())) return;
  Bitmap.SetResampler(std::make_unique<TNearestResampler>());
}

void SetLanczosResampler(TBitmap32 &Bitmap) {
  auto *kernel = dynamic_cast<TKernelResampler *>(Bitmap.Resampler());
  if (kernel && typeid(*kernel) == typeid(TKernelResampler)) {
    if (!dynamic_cast<const TLanczosKernel *>(&kernel->Kernel())) kernel->SetKernel(std::make_unique<TLanczosKernel>());
    return;
  }
  Bitmap.SetResampler(std::make_unique<TKernelResampler>(std::make_unique<TLanczosKernel>()));
}

std::u16string ImageResName(const std::u16string &FileName) {
  const std::size_t sep = FileName.find_last_of(u"/\\");
  std::u16string name = UpperCaseW(sep == std::u16string::npos ? FileName : FileName.substr(sep + 1));
  std::replace(name.begin(), name.end(), u'.', u'_');
  std::replace(name.begin(), name.end(), u'-', u'_');
  return name;
}

void ApplyPixelCombiner(TBitmap32 &Bitmap, TPixelCombiner Combiner, void *UserData) {
  for (int y = 0; y < Bitmap.Height(); ++y) {
    std::uint32_t *row = Bitmap.ScanLine(y);
    for (int x = 0; x < Bitmap.Width(); ++x) {
      std::uint32_t b = 0;
      Combiner(UserData, row[x], b, 255);
      row[x] = b;
    }
  }
}

void RGBToHSL(std::uint32_t Color, float &H, float &S, float &L) {
  const float r = ((Color >> 16) & 0xFF) / 255.0f, g = ((Color >> 8) & 0xFF) / 255.0f, b = (Color & 0xFF) / 255.0f;
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  L = (mx + mn) / 2;
  if (mx == mn) {
    H = 0;
    S = 0;
    return;
  }
  const float d = mx - mn;
  S = L > 0.5f ? d / (2 - mx - mn) : d / (mx + mn);
  if (mx == r)
    H = (g - b) / d + (g < b ? 6 : 0);
  else if (mx == g)
    H = (b - r) / d + 2;
  else
    H = (r - g) / d + 4;
  H /= 6;
}

std::uint32_t HSLToRGB(float H, float S, float L) {
  auto channel = [](float p, float q, float t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0f / 6) return p + (q - p) * 6 * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
    return p;
  };
  float r = L, g = L, b = L;
  if (S > 0) {
    const float q = L < 0.5f ? L * (1 + S) : L + S - L * S;
    const float p = 2 * L - q;
    r = channel(p, q, H + 1.0f / 3);
    g = channel(p, q, H);
    b = channel(p, q, H - 1.0f / 3);
  }
  auto to8 = [](float v) { return static_cast<std::uint32_t>(std::clamp(std::lround(v * 255), 0L, 255L)); };
  return 0xFF000000u | (to8(r) << 16) | (to8(g) << 8) | to8(b);
}

void TBlendMode::ReplaceColorCombiner(void *, std::uint32_t F, std::uint32_t &B, std::uint32_t M) {
  float rh, rs, rl, fh, fs, fl;
  RGBToHSL(ReplacementColor32, rh, rs, rl);
  RGBToHSL(F, fh, fs, fl);
  const std::uint32_t c = (HSLToRGB(rh, rs, fl) & 0xFFFFFF) | (F & 0xFF000000u);
  B = BlendMem(c, B, M);
}

void TBlendMode::GrayOutCombiner(void *, std::uint32_t F, std::uint32_t &B, std::uint32_t M) {
  if (F == B) return;
  const std::uint32_t a = M * (F >> 24) / 256;
  if (a == 0) return;
  const std::uint32_t b = 256 - a;
  auto mix = [&](int shift) { return (((F >> shift) & 0xFF) * a + ((B >> shift) & 0xFF) * b) / 256; };
  const std::uint32_t grey = std::min<std::uint32_t>((mix(16) + mix(8) + mix(0)) / 3, 255);
  // The alpha byte is kept: the callers copy the result to pixels whose alpha does not count.
  B = (B & 0xFF000000u) | (grey << 16) | (grey << 8) | grey;
}
