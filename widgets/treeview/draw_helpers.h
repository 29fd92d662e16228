#pragma once
// Drawing services of the tree/list control and of the panes that paint rows
// of their own: the shared offscreen bitmap, the tree-line glyphs, the
// check-box glyphs of the "Controls" glyph set, colour mixing, and the
// replaceable background painter of a control. GUI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/canvas.h"
#include "foundation/image_lists.h"
#include "render/images/bitmap32_image_lists.h"

class TXTVControl;

// The shared offscreen bitmap (100 x 20 when first made); its content is never
// relied on between two uses.
TBitmap32 &RowBitmap();
void EnsureRowBitmap();
// Frees it (the "FinalizeGrpUtil" step).
void FreeRowBitmap();

// A canvas that draws nothing and measures with Measurer: the measuring
// surface of cells and column fitting.
class TMeasuringCanvas : public TCanvas {
public:
  explicit TMeasuringCanvas(TTextMeasurer &Measurer) : TCanvas(Measurer) {}
  void FillRect(const TRect &, TColor) override {}
  void Line(int, int, int, int, TColor) override {}
  void GradientRect(const TRect &, TColor, TColor, bool) override {}
  void DrawText(const std::u16string &, const TRect &, unsigned) override {}
  void DrawBitmap(int, int, const TBitmap32 &, std::uint8_t) override {}
  void SetClipRect(const TRect &) override {}
  void ResetClip() override {}
};

// The glyph ids of the unticked and the ticked check box.
constexpr std::uint32_t kCheckBoxGlyphOff = 0x4A65A961u;
constexpr std::uint32_t kCheckBoxGlyphOn = 0x9A7B8AE4u;

// Loads the check-box glyphs of the "Controls" set once and leaves that set
// current. While there is no glyph manager the boxes of resources/ui/ serve,
// and a later call tries the manager again.
void LoadControlGlyphs();
// Forgets the loaded glyphs (the manager went away).
void UnloadControlGlyphs();
// Draws the unticked (Checked false) or ticked box at R's left and top, centred
// when R is larger than 16 pixels, greyed when not Enabled; nothing before the
// glyphs are loaded.
void DrawCheckImage(TCanvas &Canvas, const TRect &R, bool Checked, bool Enabled);

// A new image list of the glyph ids at the glyph size of the named set,
// commented "GM_CreateImageList(<set>)": each glyph's frame of that size is
// copied, another frame is scaled with a Lanczos kernel, an id without a frame
// gives a transparent image so that indexes stay aligned. Empty without a
// glyph manager or a set of that name.
std::unique_ptr<TBitmap32HolderImageList> GM_CreateImageList(const std::vector<std::uint32_t> &Ids,
                                                             const std::u16string &SetName);
// One glyph as a new bitmap, at the set's glyph size (UseSetSize) or 32 x 32;
// nullptr when the glyph has no frame.
std::unique_ptr<TBitmap32> GM_CreateGlyphBitmap(std::uint32_t Id, const std::u16string &SetName, bool UseSetSize);
// The image list of the "WorkIcons" set's three work glyphs.
std::unique_ptr<TBitmap32HolderImageList> GM_CreateWorkIcons();

// The 12 tree-line images (16 x 64 each) cut from resources/ui/lines_big.pbm:
// black lines on transparent pixels, white lines when WindowColor is dark
// (none of its channels above 136).
std::vector<TBitmap32> BuildTreeLineImages(TColor WindowColor);
bool IsDarkColor(TColor Color);
// Draws tree-line image Index centred on a row of RowHeight pixels:
// at (X, Top - (64 - RowHeight) / 2), flipped left to right when Mirrored
// (for right-to-left reading). Builds the images on first use.
void DrawTreeImage(TCanvas &Canvas, int X, int Top, int RowHeight, int Index, bool Mirrored = false);
// Builds the tree-line images again at their next use (the window colour changed).
void ResetTreeLineImages();

// The two 12 x 12 sort arrows of the header from resources/ui/xtv_sort.pbm:
// entry 0 points down, entry 1 up.
const std::vector<TBitmap32> &SortArrowImages();

// A 1-bit picture of a netpbm ("P4") resource as a 32-bit bitmap: set bits
// opaque in Ink, clear bits transparent. An empty bitmap when the resource is
// missing or damaged.
TBitmap32 LoadMonoBitmapResource(const std::u16string &Name, TColor Ink);

// The colour F of the way from C1 to C2, each channel rounded half to even.
TColor MixColors(TColor C1, TColor C2, double F);
// C1's share Weight in percent below 100, in per mille from 100 on (0..1000).
TColor BlendColors(TColor C1, TColor C2, int Weight);

// The background painter of one control; subclasses paint pictures or
// gradients behind the rows. Source is in client coordinates of the control,
// Dest on the canvas being painted; Color is the row's or header's colour.
class TXTDrawBackground : public TObject {
public:
  virtual void SetView(TXTVControl *AView);
  TXTVControl *View() const { return fView; }
  // Areas that belong to no cell, in the control's colour.
  virtual void FillRect(TCanvas &Canvas, const TRect &Source, const TRect &Dest);
  virtual void DrawItemBackground(TCanvas &Canvas, const TRect &Source, std::uint16_t State, const TRect &Dest,
                                  TColor Color);
  virtual void DrawEmptyColumnBackground(TCanvas &Canvas, const TRect &Source, const TRect &Dest, TColor Color);
  virtual void DrawColumnBackground(TCanvas &Canvas, const TRect &Source, std::uint16_t State, const TRect &Dest,
                                    TColor Color);
  virtual void Assign(const TXTDrawBackground *) {}
  virtual void ViewResized() {}
  virtual TColor GetDefaultColorAt(int X, int Y);

private:
  TXTVControl *fView = nullptr;
};
