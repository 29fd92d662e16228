#pragma once
// The glass progress bar's drawing without a widget: its 24-bit picture
// (grey frame with rounded corners, grey glass track, the filled part or the
// marquee band in the bar's colour), the fraction it shows, its text and the
// marquee's steps. The widget (dialogs/ui) adds the text in its font.

#include <cstdint>
#include <string>
#include <vector>

struct TRgb {
  int R = 0, G = 0, B = 0;
  bool operator==(const TRgb &) const = default;
};

// Toward + (Base - Toward) x Round(P x 2.56) / 256 per channel, shifted down.
TRgb Blend(TRgb Base, TRgb Toward, int P);

// A picture of W x H pixels, three bytes each.
struct TRgbImage {
  int W = 0, H = 0;
  std::vector<std::uint8_t> Pixels;
  TRgbImage(int AW, int AH) : W(AW), H(AH), Pixels(static_cast<std::size_t>(AW > 0 && AH > 0 ? AW * AH * 3 : 0)) {}
  TRgb At(int X, int Y) const;
  void Set(int X, int Y, TRgb C);
};

struct TProBarState {
  int Min = 0, Max = 100, Position = 0;
  bool AltMode = false, Marquee = false;
  int MarqueeSize = 40, MarqueeFade = 30, MarqueeP = 0;
  TRgb Colour{0, 255, 0};
};

int ClampProBarPosition(int Value, int Min, int Max);
// The fraction shown: the marquee's step, or the position within the range (0 for an empty range).
double ProBarFraction(const TProBarState &S);
// The text: the percentage with "%" or the position, framed by prefix and suffix.
std::u16string ProBarText(const TProBarState &S, bool Percentage, const std::u16string &Prefix,
                          const std::u16string &Suffix);
// The marquee's next step: after the band has left at the right it enters again at the left.
int NextMarqueeStep(int P, int MarqueeSize);
// The bar's picture without its text; nothing drawn when W or H is 0.
TRgbImage DrawProBar(const TProBarState &S, int W, int H);
