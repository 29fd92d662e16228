#include "dialogs/progress_bar_paint.h"

#include <cmath>

namespace {

constexpr TRgb kWhite{255, 255, 255}, kBlack{0, 0, 0};

TRgb FromHex(std::uint32_t V) {
  return {static_cast<int>((V >> 16) & 0xFF), static_cast<int>((V >> 8) & 0xFF), static_cast<int>(V & 0xFF)};
}

int Round(double V) { return static_cast<int>(std::lround(V)); }

// The gradient of the glass, in the grey scheme or in Colour's, drawn into the
// rectangle [X1, X2) x [Y1, Y2) less its last column and row.
void DrawBarGradient(TRgbImage &Img, int X1, int Y1, int X2, int Y2, TRgb C, bool Grey) {
  const int w = X2 - X1 - 1, h = Y2 - Y1 - 1;
  if (w <= 0 || h <= 1) return;
  TRgb t1, t2, b1, b2, e1, e2;
  if (Grey) {
    t1 = {253, 253, 253}, t2 = {218, 218, 218}, b1 = {160, 160, 160}, b2 = {213, 213, 213};
    e1 = {200, 200, 200}, e2 = {253, 253, 253};
  } else {
    t1 = Blend(C, kWhite, 5), t2 = Blend(C, kWhite, 50), b1 = Blend(C, kBlack, 60), b2 = Blend(C, kBlack, 80);
    e1 = Blend(C, kBlack, 50), e2 = Blend(C, kWhite, 50);
  }
  const int k = static_cast<int>(h / 2.5);
  auto row = [&](int i) {
    auto ch = [&](int a1, int a2, int n, int d) { return a1 + n * (a2 - a1) / d; };
    if (i < k) return TRgb{ch(t1.R, t2.R, i, k), ch(t1.G, t2.G, i, k), ch(t1.B, t2.B, i, k)};
    return TRgb{ch(b1.R, b2.R, i, h), ch(b1.G, b2.G, i, h), ch(b1.B, b2.B, i, h)};
  };
  auto edge = [&](int j) {
    if (j >= 25) return e2;
    return TRgb{e1.R + j * (e2.R - e1.R) / 25, e1.G + j * (e2.G - e1.G) / 25, e1.B + j * (e2.B - e1.B) / 25};
  };
  const int half = (w + 1) / 2;
  for (int i = 0; i < h; ++i) {
    const TRgb r = row(i);
    for (int j = 0; j < half; ++j) {
      const TRgb e = edge(j);
      auto mix = [&](int rc, int ec) {
        if (i >= k && j != 0 && i != h - 1) return rc + (ec - rc) / 2;
        return rc + ((ec - rc) >> (j == 0 ? 3 : 2));
      };
      const TRgb p{mix(r.R, e.R), mix(r.G, e.G), mix(r.B, e.B)};
      Img.Set(X1 + j, Y1 + i, p);
      Img.Set(X1 + w - 1 - j, Y1 + i, p);
    }
  }
}

// The marquee band from column Left, tinting the track toward Colour inside [1, W-1) x [Y1, Y2-1).
void DrawMarquee(TRgbImage &Img, int Left, int Y1, int Y2, TRgb C, int Fade, int Size) {
  if (Img.W - 2 <= 0 || Y2 - Y1 - 1 <= 1) return;
  const int n = static_cast<int>(Img.W / 100.0 * Size);
  const int l = static_cast<int>(n / 100.0 * Fade);
  std::vector<int> weight(static_cast<std::size_t>(std::max(n, 0)), 95);
  for (int i = 0; i < l && i < n; ++i) {
    const int v = (static_cast<int>(159.0 / l * (l - i)) * 255 + 24480) >> 8;
    weight[static_cast<std::size_t>(i)] = weight[static_cast<std::size_t>(n - 1 - i)] = v;
  }
  for (int j = 0; j < n; ++j) {
    const int x = Left + j;
    if (x < 1 || x >= Img.W - 1) continue;  // clipped at both edges
    const int wgt = weight[static_cast<std::size_t>(j)];
    for (int y = Y1; y < Y2 - 1; ++y) {
      const TRgb old = Img.At(x, y);
      Img.Set(x, y, {C.R + ((wgt * (old.R - C.R)) >> 8), C.G + ((wgt * (old.G - C.G)) >> 8),
                     C.B + ((wgt * (old.B - C.B)) >> 8)});
    }
  }
}

}  // namespace

TRgb Blend(TRgb Base, TRgb Toward, int P) {
  const int k = Round(P * 2.56);
  return {Toward.R + (((Base.R - Toward.R) * k) >> 8), Toward.G + (((Base.G - Toward.G) * k) >> 8),
          Toward.B + (((Base.B - Toward.B) * k) >> 8)};
}

TRgb TRgbImage::At(int X, int Y) const {
  const std::size_t i = static_cast<std::size_t>((Y * W + X) * 3);
  return {Pixels[i], Pixels[i + 1], Pixels[i + 2]};
}

void TRgbImage::Set(int X, int Y, TRgb C) {
  if (X < 0 || Y < 0 || X >= W || Y >= H) return;
  const std::size_t i = static_cast<std::size_t>((Y * W + X) * 3);
  Pixels[i] = static_cast<std::uint8_t>(C.R);
  Pixels[i + 1] = static_cast<std::uint8_t>(C.G);
  Pixels[i + 2] = static_cast<std::uint8_t>(C.B);
}

int ClampProBarPosition(int Value, int Min, int Max) { return Value > Max ? Max : Value < Min ? Min : Value; }

double ProBarFraction(const TProBarState &S) {
  if (S.Marquee) return S.MarqueeP / 100.0;
  return S.Max == S.Min ? 0.0 : static_cast<double>(S.Position - S.Min) / (S.Max - S.Min);
}

std::u16string ProBarText(const TProBarState &S, bool Percentage, const std::u16string &Prefix,
                          const std::u16string &Suffix) {
  const std::string n = Percentage ? std::to_string(Round(ProBarFraction(S) * 100)) + "%" : std::to_string(S.Position);
  return Prefix + std::u16string(n.begin(), n.end()) + Suffix;
}

int NextMarqueeStep(int P, int MarqueeSize) { return (P >= MarqueeSize + 100 ? 0 : P) + 1; }

TRgbImage DrawProBar(const TProBarState &S, int W, int H) {
  TRgbImage img(W, H);
  if (W <= 0 || H <= 0) return img;
  const TRgb frame = FromHex(0xA0A0A0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) img.Set(x, y, x == 0 || y == 0 || x == W - 1 || y == H - 1 ? frame : kWhite);
  for (int x = 1; x <= W - 2; ++x) img.Set(x, 0, FromHex(0xC0C0C0));
  const TRgb corner = Blend(kWhite, FromHex(0xC0C0C0), 50);
  for (auto [x, y] : {std::pair{0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}}) img.Set(x, y, corner);
  if (!S.AltMode) DrawBarGradient(img, 1, 1, W, H, {}, true);
  const double f = ProBarFraction(S);
  const int right = Round(W * f);
  if (right > 0) {
    if (S.Marquee)
      DrawMarquee(img, right - Round(S.MarqueeSize / 100.0 * W), 1, H, S.Colour, S.MarqueeFade, S.MarqueeSize);
    else
      DrawBarGradient(img, 1, 1, right, H, S.Colour, false);
  }
  return img;
}
