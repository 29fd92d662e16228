#pragma once
// Helpers of the image tests: small generated pictures, their PPM form for
// the reference tools, and the distance between two pictures.

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "foundation/image_lists.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer_tool.h"

// Fails in CI and skips elsewhere when a reference tool is missing.
#define NEED_TOOL(Name)                                                                     \
  do {                                                                                      \
    if (!peer_tool::HaveTool(Name)) {                                                       \
      if (fixtures::InCI()) FAIL() << Name << " is missing (scripts/install-deps.sh --test)"; \
      GTEST_SKIP() << Name << " is missing";                                                \
    }                                                                                       \
  } while (0)

// Finds a python3 with Pillow (its command into the vector Python), or fails in CI and skips elsewhere.
#define NEED_PILLOW(Python)                                                                       \
  do {                                                                                            \
    if (!peer_tool::FindPython("PIL", Python)) {                                                  \
      if (fixtures::InCI()) FAIL() << "python3 with Pillow is missing (scripts/install-deps.sh --test)"; \
      GTEST_SKIP() << "python3 with Pillow is missing";                                           \
    }                                                                                             \
  } while (0)

namespace images_test {

// A picture with gradients, a hard edge and fine stripes, so that every
// kernel's shape shows in its result.
inline TBitmap32 Pattern(int Width, int Height) {
  TBitmap32 b(Width, Height);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      const std::uint32_t r = static_cast<std::uint32_t>(255 * x / std::max(Width - 1, 1));
      const std::uint32_t g = static_cast<std::uint32_t>(255 * y / std::max(Height - 1, 1));
      const std::uint32_t bl = (x > Width / 2) ? (((x / 2 + y / 3) % 2) ? 230 : 20) : 128;
      b.Pixel(x, y) = 0xFF000000u | (r << 16) | (g << 8) | bl;
    }
  return b;
}

// The pixels as bytes R, G, B, A, row by row.
inline std::string RgbaBytes(const TBitmap32 &B) {
  std::string out;
  out.reserve(static_cast<std::size_t>(B.Width()) * B.Height() * 4);
  for (int y = 0; y < B.Height(); ++y)
    for (int x = 0; x < B.Width(); ++x)
      for (int shift : {16, 8, 0, 24}) out += static_cast<char>((B.Pixel(x, y) >> shift) & 0xFF);
  return out;
}

// The picture as a binary PPM (alpha left out).
inline std::string ToPpm(const TBitmap32 &B) {
  std::string out = "P6\n" + std::to_string(B.Width()) + " " + std::to_string(B.Height()) + "\n255\n";
  const std::string rgba = RgbaBytes(B);
  for (std::size_t i = 0; i < rgba.size(); i += 4) out.append(rgba, i, 3);
  return out;
}

// A binary PPM of 8-bit samples read back; empty on a malformed text.
inline TBitmap32 FromPpm(const std::string &Text) {
  std::istringstream in(Text);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255 || w <= 0 || h <= 0) return TBitmap32();
  const std::size_t at = static_cast<std::size_t>(in.tellg());
  if (Text.size() < at + static_cast<std::size_t>(w) * h * 3) return TBitmap32();
  TBitmap32 b(w, h);
  const auto *p = reinterpret_cast<const unsigned char *>(Text.data() + at);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, p += 3) b.Pixel(x, y) = 0xFF000000u | (p[0] << 16) | (p[1] << 8) | p[2];
  return b;
}

// The picture as a 24-bit bottom-up BMP file (alpha left out).
inline std::string ToBmp24(const TBitmap32 &B) {
  const std::uint32_t row = (static_cast<std::uint32_t>(B.Width()) * 3 + 3) & ~3u;
  const std::uint32_t size = 54 + row * static_cast<std::uint32_t>(B.Height());
  std::string out(size, '\0');
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  out[0] = 'B', out[1] = 'M';
  put32(2, size), put32(10, 54), put32(14, 40), put32(18, static_cast<std::uint32_t>(B.Width()));
  put32(22, static_cast<std::uint32_t>(B.Height()));
  out[26] = 1, out[28] = 24;
  for (int y = 0; y < B.Height(); ++y)
    for (int x = 0; x < B.Width(); ++x) {
      const std::uint32_t p = B.Pixel(x, B.Height() - 1 - y);
      const std::size_t at = 54 + static_cast<std::size_t>(y) * row + 3 * static_cast<std::size_t>(x);
      out[at] = static_cast<char>(p & 0xFF), out[at + 1] = static_cast<char>((p >> 8) & 0xFF);
      out[at + 2] = static_cast<char>((p >> 16) & 0xFF);
    }
  return out;
}

// The standard output of a reference tool that must succeed.
inline std::string Tool(const std::vector<std::string> &Args, const std::string &Input) {
  std::string out;
  EXPECT_TRUE(peer_tool::RunToolOk(Args, out, {}, Input)) << Args[0];
  return out;
}

// The bytes of a text of hexadecimal digits.
inline std::string Unhex(const std::string &Hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < Hex.size(); i += 2) out += static_cast<char>(std::stoi(Hex.substr(i, 2), nullptr, 16));
  return out;
}

// The peak signal-to-noise ratio of the colour channels in dB (1000 when equal,
// 0 for pictures of different sizes).
inline double Psnr(const TBitmap32 &A, const TBitmap32 &B) {
  if (A.Width() != B.Width() || A.Height() != B.Height() || A.Empty()) return 0;
  double sum = 0;
  for (int y = 0; y < A.Height(); ++y)
    for (int x = 0; x < A.Width(); ++x)
      for (int shift : {16, 8, 0}) {
        const double d = static_cast<double>((A.Pixel(x, y) >> shift) & 0xFF) - ((B.Pixel(x, y) >> shift) & 0xFF);
        sum += d * d;
      }
  const double mse = sum / (3.0 * A.Width() * A.Height());
  return mse == 0 ? 1000 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace images_test
