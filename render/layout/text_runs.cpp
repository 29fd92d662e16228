// Cutting text runs into the parts lines are filled from.

#include "render/layout/css_driver.h"
#include "render/paint/font_image_managers.h"

#include <algorithm>
#include <string>

namespace render {

TPixelFont TFormatText::Font() const {
  if (TextStyle && TextStyle->PDtdFont) return TextStyle->PDtdFont->FontHDC;
  return TPixelFont{u"", 16};
}

bool TFormatText::BreakAny() const {
  return Charset == csidChin2312 || Charset == csidChinBig5 || Charset == csidISO_2022_JP;
}

void TFormatText::CalckFragment(TTextMeasurer &Measurer) {
  constexpr int kMaxPart = 150;
  TFormatBox *Box = Parent;
  if (Box && Box->NeedRebildSpaceTxt != this) {
    Box->LastFreeSpace = false;
    Box->NeedRebildSpaceTxt = nullptr;
  }
  const bool Any = BreakAny();
  const TPixelFont F = Font();
  const char16_t *T = Buffer->Data() + Beg;  // character k (from 1) is T[k - 1]
  auto Ch = [&](int K) { return T[K - 1]; };
  DelVisObj = static_cast<int>(Parts.size()) - 1;
  int D = 1;
  bool Remeasure = false;
  if (!Parts.empty()) {
    const TPartInLine &Last = Parts.back();
    if (Last.Br) {
      ++DelVisObj;
      D = Last.partfirst + Last.partcount + 1;
    } else {
      D = Last.partfirst;
      Remeasure = true;
    }
  }
  while (D <= Len) {
    int I = D, N = 1;
    while (I <= Len && Ch(I) != u' ' && Ch(I) != u'\r' && (!Any || Ch(I) < 0x80)) {
      ++I;
      ++N;
      if (N == kMaxPart) break;
    }
    if (I > Len || Ch(I) == u'\r') --N;
    int W = N > 0 ? Measurer.PrefixWidth(F, T + D - 1, N) : 0;
    if (Remeasure) {
      TPartInLine &P = Parts.back();
      P.partDX = W;
      P.partcount = N;
      P.space = (N > 0 && Ch(D + N - 1) == u' ') || N == kMaxPart;
      P.Br = D + N <= Len && Ch(D + N) == u'\r';
      Remeasure = false;
    } else {
      TPartInLine P;
      P.Br = I <= Len && Ch(I) == u'\r';
      if (P.Br && TextStyle && TextStyle->WSpace == twsPre) ++W;
      if (Len == 1 && Ch(1) == u' ' && Box) {
        Box->LastFreeSpace = true;
        Box->NeedRebildSpaceTxt = this;
        Box->LastFreeSpaceLen = W;
        W = 0;
      }
      P.partDX = W;
      P.partfirst = D;
      P.partcount = N;
      P.space = N == kMaxPart || (N > 0 && (Ch(D + N - 1) == u' ' || Any));
      Parts.push_back(P);
    }
    D = I + 1;
  }
}

std::u16string TFormatText::GetTextW(int F, int C) const {
  if (C <= 0 || F < 1 || F > Len) return {};
  C = std::min(C, Len - F + 1);
  std::u16string Out(Buffer->Data() + Beg + F - 1, static_cast<std::size_t>(C));
  if (!Out.empty() && Out.back() == u'\r') Out.pop_back();
  return Out;
}

int TFormatInline::CharCount() const {
  const bool Pre = TextStyle && TextStyle->WSpace == twsPre;
  int N = 0;
  for (const TPartInLine &P : Parts) N += P.partcount + (Pre && P.Br ? 1 : 0);
  return N;
}

void TFormatInline::WrapInLink(std::u16string &Html, const std::u16string &Url) const {
  if (UrlId < 0) return;
  std::u16string Out = u"<a href=\"";
  for (char16_t C : Url) {
    if (C == 0xA0) {
      Out += u' ';
    } else if (C > 127 || C == u'<' || C == u'>' || C == u'&') {
      const std::string Code = "&#" + std::to_string(static_cast<unsigned>(C)) + ";";
      Out.append(Code.begin(), Code.end());
    } else {
      Out += C;
    }
  }
  Out += u"\">";
  Html = Out + Html + u"</a>";
}

}  // namespace render
