/*
 * Supplies the pictures, colours and flat background fills that rows are painted with. Bitmaps and
 * glyphs are kept in function-local statics, made on demand: the row bitmap and check boxes are
 * prepared by a start-up step, the tree lines and sort arrows at first use. Check boxes and glyph
 * lists come from the glyph manager, lines and arrows from 1-bit program resources. The manager
 * works with a current glyph set, so code here selects a set before asking for its sizes, images
 * or indexes. The caches have no locking.
 */
#include "widgets/treeview/draw_helpers.h"

#include <algorithm>
#include <cctype>
#include <cfenv>
#include <cmath>

#include "foundation/neighbour_services.h"
#include "foundation/program_resources.h"
#include "foundation/png_images.h"
#include "foundation/startup_mgr.h"
#include "widgets/treeview/xtv_nodes.h"
#include "platform/utf.h"
#include "render/images/bitmap32_draw.h"
#include "render/images/bitmap_utils.h"

namespace {

// Hands out the owning pointer itself, so that callers can fill it and reset it.
std::unique_ptr<TBitmap32> &SharedRowBitmap() {
  static std::unique_ptr<TBitmap32> bitmap;
  return bitmap;
}

// Loaded becomes true only with the real glyph manager. List is a borrowed pointer, and the -1
// indexes stand for "nothing to draw".
struct TControlGlyphs {
  bool Loaded = false;
  TBitmap32AbstractImageList *List = nullptr;  // the glyph manager's, or the stand-in's
  int Index[2] = {-1, -1};
};

// Until the user interface brings its glyph manager, the two check boxes come
// from the pictures of resources/ui/.
TBitmap32HolderImageList *StandInCheckBoxes() {
  // Runs once. If either picture fails to load, the null result is kept and not tried again, and
  // DrawCheckImage then draws nothing.
  static std::unique_ptr<TBitmap32HolderImageList> list = [] {
    auto l = std::make_unique<TBitmap32HolderImageList>();
    l->Comment = "check boxes of resources/ui";
    // The order matters: LoadControlGlyphs takes image 0 as unticked and image 1 as ticked.
    for (const char16_t *name : {u"check-box.png", u"check-box-checked.png"}) {
      try {
        std::unique_ptr<TBitmap32> image = LoadPngBitmap32Res(ImageResName(name));
        image->DrawMode = TDrawMode::dmBlend;
        l->AddRef(image);
      } catch (const Exception &) {
        return std::unique_ptr<TBitmap32HolderImageList>();
      }
    }
    return l;
  }();
  return list.get();
}

TControlGlyphs &ControlGlyphs() {
  static TControlGlyphs glyphs;
  return glyphs;
}

struct TTreeLines {
  bool Built = false;
  std::vector<TBitmap32> Images, MirroredImages;
};

TTreeLines &TreeLines() {
  static TTreeLines lines;
  return lines;
}

constexpr int kTreeImageWidth = 16, kTreeImageHeight = 64, kTreeImageCount = 12;

// Skips blanks and comment lines of a netpbm header and reads one number.
bool ReadPbmNumber(const std::string &S, std::size_t &Pos, int &Value) {
  // Loops because blanks and comments may alternate several times before the number.
  for (;;) {
    while (Pos < S.size() && std::isspace(static_cast<unsigned char>(S[Pos]))) ++Pos;
    if (Pos < S.size() && S[Pos] == '#') {
      while (Pos < S.size() && S[Pos] != '\n') ++Pos;
      continue;
    }
    break;
  }
  long v = 0;
  std::size_t start = Pos;
  // Six digits at most keep v below 1000000, so it cannot overflow. Pos ends on the first
  // character not taken.
  while (Pos < S.size() && std::isdigit(static_cast<unsigned char>(S[Pos])) && Pos - start < 6)
    v = v * 10 + (S[Pos++] - '0');
  if (Pos == start) return false;
  Value = static_cast<int>(v);
  return true;
}

void InitializeGrpUtil() {
  EnsureRowBitmap();
  LoadControlGlyphs();
}

void FinalizeGrpUtil() { FreeRowBitmap(); }

TStartupRegistration gInitializeGrpUtil{InitializeGrpUtil, slmAppCreated, 190, u"InitializeGrpUtil"};
TStartupRegistration gFinalizeGrpUtil{FinalizeGrpUtil, slmShutdown, 19870, u"FinalizeGrpUtil"};

}  // namespace

// ------------------------------------------------------------------ shared bitmap

void EnsureRowBitmap() {
  // An existing bitmap is kept as it is, whatever its present size.
  if (!SharedRowBitmap()) SharedRowBitmap() = std::make_unique<TBitmap32>(100, 20);
}

// The reference is good until FreeRowBitmap; a call after that makes a new bitmap.
TBitmap32 &RowBitmap() {
  EnsureRowBitmap();
  return *SharedRowBitmap();
}

void FreeRowBitmap() { SharedRowBitmap().reset(); }

// ------------------------------------------------------------------ check boxes

void LoadControlGlyphs() {
  TControlGlyphs &g = ControlGlyphs();
  if (g.Loaded) return;
  // CheckResources may bring the manager up, which is why it is asked for again on the next line.
  if (!GlyphManager()) InterfaceServices().CheckResources();
  TGlyphManagerHook *gm = GlyphManager();
  if (!gm) {
    // Not loaded yet: the stand-in serves, and a later call tries the manager again.
    g.List = StandInCheckBoxes();
    g.Index[0] = 0;
    g.Index[1] = 1;
    return;
  }
  // Set before the look-ups, so a glyph the set lacks is not searched for at every call.
  g.Loaded = true;
  gm->SelectNamedGlyphSet(u"Controls");
  g.List = gm->GetCurrentImageList();
  g.Index[0] = gm->GetImageIndex(kCheckBoxGlyphOff);
  g.Index[1] = gm->GetImageIndex(kCheckBoxGlyphOn);
}

// Drops the borrowed list pointer along with the indexes; no box is drawn until LoadControlGlyphs
// runs again.
void UnloadControlGlyphs() { ControlGlyphs() = TControlGlyphs{}; }

void DrawCheckImage(TCanvas &Canvas, const TRect &R, bool Checked, bool Enabled) {
  const TControlGlyphs &g = ControlGlyphs();
  if (!g.List) return;
  const int index = g.Index[Checked ? 1 : 0];
  if (index < 0 || index >= g.List->Count()) return;
  // An R 20 pixels wide insets the box by 2. One narrower than 16 gives 0, so the box starts at
  // the left edge and runs over the right one.
  const int x = R.Left + std::max(0, (R.Width() - 16) / 2);
  const int y = R.Top + std::max(0, (R.Height() - 16) / 2);
  // The glyph goes to a bitmap of its own first, because the image list does the greying while it
  // draws there.
  TBitmap32 image(g.List->Width(), g.List->Height());
  g.List->DrawOnBitmap32(image, 0, 0, index, Enabled, 255);
  Canvas.DrawBitmap(x, y, image, 255);
}

// ------------------------------------------------------------------ glyph sets

namespace {

// Glyph Id of the manager's frames drawn on a new bitmap of Width x Height:
// copied at its own size, scaled with a Lanczos kernel otherwise; nullptr
// without a frame.
std::unique_ptr<TBitmap32> RenderGlyph(TGlyphManagerHook &Manager, std::uint32_t Id, int Width, int Height) {
  TGlyphManagerHook::TGlyphFrame frame;
  // The frame found may differ in size from the one asked for; an empty one counts as not found.
  if (!Manager.FindGlyphOfSize(Id, Width, Height, frame) || !frame.Source || frame.Width <= 0 || frame.Height <= 0)
    return nullptr;
  auto glyph = std::make_unique<TBitmap32>(Width, Height);
  TBitmap32 part(frame.Width, frame.Height);
  part.DrawMode = TDrawMode::dmOpaque;
  for (int y = 0; y < frame.Height; ++y)
    for (int x = 0; x < frame.Width; ++x) {
      // A frame reaching beyond its source picture is filled with 0, a transparent pixel, instead
      // of reading outside it.
      const int sx = frame.Left + x, sy = frame.Top + y;
      part.Pixel(x, y) = sx >= 0 && sy >= 0 && sx < frame.Source->Width() && sy < frame.Source->Height()
                             ? frame.Source->Pixel(sx, sy)
                             : 0;
    }
  if (frame.Width == Width && frame.Height == Height) {
    *glyph = std::move(part);
  } else {
    SetLanczosResampler(part);
    StretchDrawBitmap32(*glyph, 0, 0, Width, Height, part);
  }
  // Set after both branches, so copied and scaled glyphs alike blend although part was opaque.
  glyph->DrawMode = TDrawMode::dmBlend;
  return glyph;
}

}  // namespace

std::unique_ptr<TBitmap32HolderImageList> GM_CreateImageList(const std::vector<std::uint32_t> &Ids,
                                                             const std::u16string &SetName) {
  auto list = CreateBitmap32HolderImageList();
  list->Comment = "GM_CreateImageList(" + Utf16ToUtf8(SetName) + ")";
  TGlyphManagerHook *gm = GlyphManager();
  // From here on every early return gives an empty list, not nullptr, so callers need no null
  // check.
  if (!gm) return list;
  gm->SelectNamedGlyphSet(SetName);
  int w = 0, h = 0;
  gm->GetCurrentGlyphSize(w, h);
  // The sizes start at 0, so a set that reports none ends here.
  if (w <= 0 || h <= 0) return list;
  list->SetWidth(w);
  list->SetHeight(h);
  for (std::uint32_t id : Ids) {
    std::unique_ptr<TBitmap32> glyph = RenderGlyph(*gm, id, w, h);
    if (!glyph) {
      // A transparent image keeps the indexes aligned with the ids.
      glyph = std::make_unique<TBitmap32>(w, h);
      glyph->DrawMode = TDrawMode::dmBlend;
    }
    list->AddRef(glyph);
  }
  return list;
}

std::unique_ptr<TBitmap32> GM_CreateGlyphBitmap(std::uint32_t Id, const std::u16string &SetName, bool UseSetSize) {
  TGlyphManagerHook *gm = GlyphManager();
  if (!gm) return nullptr;
  // Without UseSetSize these sizes hold, SetName is ignored and the current set is left alone.
  int w = 32, h = 32;
  if (UseSetSize) {
    gm->SelectNamedGlyphSet(SetName);
    gm->GetCurrentGlyphSize(w, h);
    if (w <= 0 || h <= 0) return nullptr;
  }
  return RenderGlyph(*gm, Id, w, h);
}

std::unique_ptr<TBitmap32HolderImageList> GM_CreateWorkIcons() {
  return GM_CreateImageList({0x6656D7FBu, 0xD736770Du, 0x01476148u}, u"WorkIcons");
}

// ------------------------------------------------------------------ tree lines

TBitmap32 LoadMonoBitmapResource(const std::u16string &Name, TColor Ink) {
  const std::string *bytes = FindProgramResource(Name);
  if (!bytes || bytes->size() < 2 || (*bytes)[0] != 'P' || (*bytes)[1] != '4') return TBitmap32(0, 0);
  std::size_t pos = 2;
  int w = 0, h = 0;
  if (!ReadPbmNumber(*bytes, pos, w) || !ReadPbmNumber(*bytes, pos, h) || w <= 0 || h <= 0 || w > 4096 ||
      h > 4096)
    return TBitmap32(0, 0);
  // The format has exactly one blank here. Skipping more could swallow picture bytes that happen
  // to look like blanks.
  ++pos;  // the one blank before the bits
  // Each row is padded to whole bytes: a width of 12 takes (12 + 7) / 8 = 2.
  const std::size_t stride = (static_cast<std::size_t>(w) + 7) / 8;
  // Checked once for the whole picture, so the pixel loop can index without further tests.
  if (bytes->size() < pos + stride * static_cast<std::size_t>(h)) return TBitmap32(0, 0);
  TBitmap32 bitmap(w, h);
  const std::uint32_t ink = ColorToPixel(ColorToRGB(Ink));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The leftmost pixel is the highest bit: x = 10 reads byte 1 of its row with the mask 0x80
      // >> 2 = 0x20.
      const auto byte = static_cast<unsigned char>((*bytes)[pos + static_cast<std::size_t>(y) * stride +
                                                             static_cast<std::size_t>(x) / 8]);
      bitmap.Pixel(x, y) = (byte & (0x80 >> (x % 8))) ? ink : 0;
    }
  return bitmap;
}

// One bright channel is enough to make a colour not dark: pure blue, 0xFF0000, fails on its 255.
// ColorToRGB comes first because system colours such as clWindow are not channel values.
bool IsDarkColor(TColor Color) {
  const TColor c = ColorToRGB(Color);
  return (c & 0xFF) <= 136 && ((c >> 8) & 0xFF) <= 136 && ((c >> 16) & 0xFF) <= 136;
}

std::vector<TBitmap32> BuildTreeLineImages(TColor WindowColor) {
  // On a dark window the lines are inverted: white on a black mask.
  const TColor ink = IsDarkColor(WindowColor) ? 0xFFFFFFu : 0x000000u;
  const TBitmap32 strip = LoadMonoBitmapResource(u"LINES_BIG_PBM", ink);
  std::vector<TBitmap32> images;
  // All 12 images need a strip 192 pixels wide. A narrower one gives fewer, and one lower than 64
  // pixels or missing gives none.
  for (int i = 0; i < kTreeImageCount && (i + 1) * kTreeImageWidth <= strip.Width() &&
                  strip.Height() >= kTreeImageHeight;
       ++i) {
    TBitmap32 image(kTreeImageWidth, kTreeImageHeight);
    for (int y = 0; y < kTreeImageHeight; ++y)
      for (int x = 0; x < kTreeImageWidth; ++x) image.Pixel(x, y) = strip.Pixel(i * kTreeImageWidth + x, y);
    images.push_back(std::move(image));
  }
  return images;
}

void DrawTreeImage(TCanvas &Canvas, int X, int Top, int RowHeight, int Index, bool Mirrored) {
  TTreeLines &lines = TreeLines();
  // Built is set even when no image came out, so a missing resource is not looked up at every row;
  // ResetTreeLineImages allows another try.
  if (!lines.Built) {
    lines.Images = BuildTreeLineImages(clWindow);
    for (const TBitmap32 &image : lines.Images) {
      TBitmap32 flipped(image.Width(), image.Height());
      // Column 0 lands in column 15, column 1 in 14, and so on; rows stay in place.
      for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) flipped.Pixel(image.Width() - 1 - x, y) = image.Pixel(x, y);
      lines.MirroredImages.push_back(std::move(flipped));
    }
    lines.Built = true;
  }
  if (Index < 0 || Index >= static_cast<int>(lines.Images.size())) return;
  // For a row of 20 pixels the image starts (64 - 20) / 2 = 22 pixels above Top and reaches as far
  // below the row.
  const std::vector<TBitmap32> &images = Mirrored ? lines.MirroredImages : lines.Images;
  // C++ division truncates toward zero, as the centring wants.
  Canvas.DrawBitmap(X, Top - (kTreeImageHeight - RowHeight) / 2, images[static_cast<std::size_t>(Index)], 255);
}

void ResetTreeLineImages() { TreeLines() = TTreeLines{}; }

const std::vector<TBitmap32> &SortArrowImages() {
  // Built once with the shadow colour of the first call; ResetTreeLineImages does not touch these.
  static const std::vector<TBitmap32> images = [] {
    std::vector<TBitmap32> out;
    const TBitmap32 strip = LoadMonoBitmapResource(u"XTV_SORT_PBM", clBtnShadow);
    // Callers can get an empty vector, so they must check its size before taking an arrow.
    if (strip.Width() < 24 || strip.Height() < 12) return out;
    for (int i = 0; i < 2; ++i) {
      TBitmap32 image(12, 12);
      for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) image.Pixel(x, y) = strip.Pixel(i * 12 + x, y);
      out.push_back(std::move(image));
    }
    return out;
  }();
  return images;
}

// ------------------------------------------------------------------ colours

TColor MixColors(TColor C1, TColor C2, double F) {
  const TColor a = ColorToRGB(C1), b = ColorToRGB(C2);
  // nearbyint follows the thread's rounding mode, so the mode is set for the loop and the caller's
  // put back afterwards. Halves go to the even value: 2.5 gives 2, 3.5 gives 4.
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  TColor out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const double c1 = (a >> shift) & 0xFF, c2 = (b >> shift) & 0xFF;
    // With F within 0..1 the result lies between the two channels, so the 0xFF mask below cuts
    // nothing off.
    const auto v = static_cast<long long>(std::nearbyint(c1 + (c2 - c1) * F));
    out |= (static_cast<TColor>(v) & 0xFF) << shift;
  }
  std::fesetround(saved);
  return out;
}

TColor BlendColors(TColor C1, TColor C2, int Weight) {
  Weight = std::clamp(Weight, 0, 1000);
  const TColor a = ColorToRGB(C1), b = ColorToRGB(C2);
  // The scale changes at 100: Weight 99 means 99 percent, 100 means 100 per mille, a tenth. Half
  // can be written as 50 or 500.
  const int base = Weight < 100 ? 100 : 1000;
  TColor out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int c1 = static_cast<int>((a >> shift) & 0xFF), c2 = static_cast<int>((b >> shift) & 0xFF);
    // Adding base / 2 rounds halves up: 255 against 0 at Weight 50 is (12750 + 50) / 100 = 128.
    // The two shares add up to base, so no channel passes 255.
    out |= static_cast<TColor>((c2 * (base - Weight) + c1 * Weight + base / 2) / base) << shift;
  }
  return out;
}

// ------------------------------------------------------------------ background painter

void TXTDrawBackground::SetView(TXTVControl *AView) {
  // Setting the same view again does not call ViewResized.
  if (AView == fView) return;
  // Stored before the call below, so an override of ViewResized already sees the new view, which
  // may be nullptr. The control is not owned.
  fView = AView;
  ViewResized();
}

// Source is left unnamed because a flat colour looks the same everywhere; it matters to subclasses
// that paint a picture in step with the control.
void TXTDrawBackground::FillRect(TCanvas &Canvas, const TRect &, const TRect &Dest) {
  Canvas.FillRect(Dest, fView ? fView->Color() : clWindow);
}

// Unlike FillRect, this and the two column methods take the caller's Color and work without a
// view.
void TXTDrawBackground::DrawItemBackground(TCanvas &Canvas, const TRect &, std::uint16_t, const TRect &Dest,
                                           TColor Color) {
  Canvas.FillRect(Dest, Color);
}

void TXTDrawBackground::DrawEmptyColumnBackground(TCanvas &Canvas, const TRect &, const TRect &Dest, TColor Color) {
  Canvas.FillRect(Dest, Color);
}

void TXTDrawBackground::DrawColumnBackground(TCanvas &Canvas, const TRect &, std::uint16_t, const TRect &Dest,
                                             TColor Color) {
  Canvas.FillRect(Dest, Color);
}

// The position plays no part with a flat background. The answer matches what FillRect paints.
TColor TXTDrawBackground::GetDefaultColorAt(int, int) { return fView ? fView->Color() : clWindow; }
