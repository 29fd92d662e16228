#pragma once
// The images every tab strip shares: one bitmap strip ("TMxVistaTabSet_Tabs_Black",
// or "TMxVistaTabSet_Tabs_Flat" for the flat theme) with pure red as the
// transparent colour, tinted for the theme, and the slices cut from it.

#include <memory>

#include "foundation/canvas.h"
#include "foundation/image_lists.h"
#include "widgets/status_bar.h"

enum TMxTabSlice : int {
  mtsTabActive, mtsTabNormal, mtsTabHot, mtsStripBack, mtsCloseNormal, mtsCloseHot, mtsScrollerBack,
  mtsFirstNormal, mtsPrevNormal, mtsFirstHot, mtsFirstPressed, mtsPrevHot, mtsPrevPressed, mtsRightCloseHot,
  mtsRightClosePressed, mtsCollapsedBack,
};
// Where a slice lies in the strip.
TRect TabSetSliceRect(TMxTabSlice Slice);
// The three parts of a 20-pixel tab piece, relative to the piece: the left
// edge (4 wide), the body column that is stretched, the slanted right edge (14 wide).
constexpr TRect kTabPieceLeft{0, 0, 4, 16}, kTabPieceBody{5, 0, 6, 16}, kTabPieceRight{6, 0, 20, 16};

// Colours an authored strip for a theme: the flat theme replaces the
// placeholder colours black, 0x000080, 0x00FF00 and 0x00FFFF (0x00BBGGRR) by
// clBtnShadow, clBtnFace, clBtnShadow and black; the others are tinted with
// Color (ColorizeBitmap). Pixels end opaque; red ones stay red.
void ThemeStripPixels(TBitmap32 &Strip, TMxTheme Theme, TColor Color);

// Builds the shared strip: the flat theme replaces its placeholder colours by
// system colours, the others are tinted with Color (the custom colour, or the
// desktop's accent colour for the automatic theme). Red pixels stay red.
void BuildTabSetImages(TMxTheme Theme, TColor Color);
void FreeTabSetImages();

// One tab's image, Width x Height, from a slice strip: the piece (the active,
// normal or hot one) as its left edge, the body column stretched between, and
// the slanted right edge in the last 14 pixels; the close cross (hot or
// normal, none when Cross is 0 / 1 normal / 2 hot) at (CrossX, CrossY); and,
// when Color is not clDefault, the whole tinted with Color (0x00BBGGRR, system
// colours resolved). Pure red pixels stay red: they are the transparent key.
TBitmap32 ComposeTabImage(const TBitmap32 &Strip, TMxTabSlice Piece, int Width, int Height, int Cross, int CrossX,
                          int CrossY, std::uint32_t Color);
// The shared strip (built for the automatic theme when never built).
const TBitmap32 &TabSetImages();
// Counts the builds, so that painters know when to convert the strip again.
int TabSetImagesGeneration();
