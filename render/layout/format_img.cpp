#include <algorithm>
#include <cmath>

#include "msgformat/html_text_utils.h"
#include "render/layout/css_driver.h"
#include "render/layout/format_box.h"

namespace render {

namespace {

int RoundEven(double V) { return static_cast<int>(std::nearbyint(V)); }

// The viewer's maximum element height scales a taller image down, keeping its proportions.
void ApplyMaxHeight(const TLayoutContext *Ctx, int &W, int &H) {
  const int Max = Ctx ? Ctx->MaxHeightElem : 0;
  if (Max > 0 && Max < H) {
    W = static_cast<int>(static_cast<long long>(Max) * W / H);
    H = Max;
  }
}

// The view has no horizontal scroll: a picture wider than the window (or the
// printed page) is scaled down to its width, keeping its proportions, so that
// it does not push the text beside or around it out of sight.
void FitWindowWidth(const TLayoutContext *Ctx, int &W, int &H) {
  const int Max = !Ctx ? 0 : Ctx->Printing ? Ctx->PrintableWidth : Ctx->WindowWidth;
  if (Max > 0 && W > Max) {
    H = std::max(1, static_cast<int>(static_cast<long long>(H) * Max / W));
    W = Max;
  }
}

bool BlankOnly(const std::u16string &S) {
  return std::all_of(S.begin(), S.end(), [](char16_t C) { return C == u' ' || C == u'\t' || C == 0xA0; });
}

}  // namespace

void TFormatIMG::BeforePlace(TTextMeasurer &Measurer) {
  const TLayoutContext *Ctx = Parent ? Parent->Ctx : nullptr;
  if (!calck) {
    calck = true;
    TImageSizeSource *Images = Ctx ? Ctx->Images : nullptr;
    int W = 0, H = 0;
    Available = Images && !Src.empty() && Images->PictureSize(Src, W, H) && W > 0 && H > 0;
    const bool Bordered = BorderL >= 1 || BorderT >= 1 || BorderR >= 1 || BorderB >= 1;
    const int GivenW = AttrWidth > 0 ? RoundEven(AttrWidth) : 0, GivenH = AttrHeight > 0 ? RoundEven(AttrHeight) : 0;
    if (Available) {
      // The sizes the element gives replace the picture's; one of them alone
      // scales the other, keeping the picture's proportions.
      if (GivenW > 0 && GivenH > 0) {
        W = Docwidth = GivenW;
        H = DocHeight = GivenH;
      } else if (GivenW > 0) {
        H = std::max(1, static_cast<int>(static_cast<long long>(H) * GivenW / W));
        W = GivenW;
      } else if (GivenH > 0) {
        W = std::max(1, static_cast<int>(static_cast<long long>(W) * GivenH / H));
        H = GivenH;
      }
      const int Max = AttrMaxWidth > 0 ? RoundEven(AttrMaxWidth) : 0;
      if (Max > 0 && W > Max) {
        H = std::max(1, static_cast<int>(static_cast<long long>(H) * Max / W));
        W = Max;
      }
      W = Ctx ? Ctx->deltaX(W) : W;
      H = Ctx ? Ctx->deltaY(H) : H;
      ApplyMaxHeight(Ctx, W, H);
      FitWindowWidth(Ctx, W, H);
      if (Bordered) {
        W += BorderL + BorderR;
        H += BorderT + BorderB;
      }
    } else {
      // In compatibility mode browsers give a picture that does not load,
      // given one size in pixels only, the same size the other way: a square
      // (a percentage would be one of a height the box does not have).
      const bool Quirks = Ctx && Ctx->QuirksMode;
      Docwidth = GivenW > 0 || !Quirks || HeightPercent ? GivenW : GivenH;
      DocHeight = GivenH > 0 || !Quirks || WidthPercent ? GivenH : GivenW;
      W = Docwidth;
      H = DocHeight;
      Placeholder = (W == 0 || W > 9) && (H == 0 || H > 9);
      if (Placeholder) {
        if (!Images || !Images->PictureSize(kNoImageIcon, IconW, IconH)) IconW = IconH = 0;
        int Cw = IconW + 2, Ch = IconH + 2;
        if (!BlankOnly(Alt)) {
          const TPixelFont F =
              TextStyle && TextStyle->PDtdFont ? TextStyle->PDtdFont->FontHDC : TPixelFont{u"", 16};
          AltW = Measurer.PrefixWidth(F, Alt.data(), static_cast<int>(Alt.size()));
          Cw = IconW + AltW + 4;
          Ch = std::max(IconH + 2, Measurer.PixelMetrics(F).Height);
        }
        // A size the element does not give is the placeholder's own: in
        // standards mode a picture given only a width is one line of its
        // icon and ALT text high.
        W = (W > 0 ? W : Cw) + BorderL + BorderR;
        H = (H > 0 ? H : Ch) + BorderT + BorderB;
      } else {
        // Too small for the icon: an empty box of the given size within the border.
        W += BorderL + BorderR;
        H += BorderT + BorderB;
      }
      const int Max = AttrMaxWidth > 0 ? RoundEven(AttrMaxWidth) : 0;
      if (Max > 0 && W > Max) W = Max;
      W = Ctx ? Ctx->deltaX(W) : W;
      H = Ctx ? Ctx->deltaY(H) : H;
      ApplyMaxHeight(Ctx, W, H);
      int Unused = H;
      FitWindowWidth(Ctx, W, Unused);
    }
    mywidth = W;
    myheight = H;
  }
  // The image stands on the baseline.
  Height = Baseline = myheight;
  Parts = {TPartInLine{mywidth, 1, 1, false, false}};
}

std::u16string TFormatIMG::HtmlTagContent() const {
  std::u16string Out = u"<img  SRC = \"";
  for (unsigned char C : EscapeHtmlText(Src, 0)) Out += static_cast<char16_t>(C);
  return Out + u"\">";
}

std::string TFormatIMG::SaveToHtml(std::string &Out) const {
  Out += "<IMG SRC=\"" + EscapeHtmlText(Src, 0) + "\" ALT=\"" + EscapeHtmlText(Alt, kEscapeRepeatedSpaceAsNbsp) + "\">";
  return {};
}

}  // namespace render
