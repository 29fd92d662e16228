/*
 * Turns style numbers into fonts, colours and metrics, and measures, hit-tests and draws runs of
 * text with them. A provider supplies the record of a style, TSTPStyle lays that record over the
 * processor's font, and TStdTextStyle does the measuring and drawing. Metrics are taken from the
 * shared measuring canvas when first asked for and kept until Reset, so a change of font or record
 * needs a Reset before sizes are right again.
 */
#include "texteditor/text_styles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/hook_tables.h"

PL_HOOK_TABLE(TTextStyleServices, TextStyleServices)

namespace {

constexpr TColor kRed = 0x0000FF, kGreen = 0x008000, kBlue = 0xFF0000, kGrey = 0x808080;

// The index is the style identifier. An empty name or a size of 0 leaves that part to the
// processor's font, and clNone sets no colour.
const TStdStyleRec kBuiltInStyles[] = {
    {u"", 0, clNone, 0, clNone},
    {u"Times New Roman", 12, kRed, cfsBold | cfsItalic, clNone},
    {u"Tahoma", 20, kGreen, cfsItalic, clNone},
    {u"", 18, kRed, cfsBold, clNone},
    {u"", 0, kGreen, cfsItalic, clNone},
    {u"", 0, kBlue, cfsUnderline, clNone},
    {u"Times New Roman", 8, kGrey, cfsItalic, clNone},
    {u"Courier New", 10, kGreen, cfsBold, clNone},
    {u"Courier New", 9, clNone, 0, clNone},
    {u"", 0, kBlue, cfsUnderline, clNone},
    {u"", 0, kBlue, cfsUnderline, clNone},
    {u"", 0, kBlue, cfsUnderline, clNone},
};

// A x B / C rounded half away from zero.
int MulDiv(int A, int B, int C) { return static_cast<int>(std::lround(static_cast<double>(A) * B / C)); }

// Background + (Tint - Background) x 0.2 per channel, in RGB.
TColor Tinted(TColor Background, TColor Tint) {
  // System colours such as clWindow are not channel values, so they are resolved before the bytes
  // are taken apart.
  const TColor b = ColorToRGB(Background), t = ColorToRGB(Tint);
  TColor out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int bc = static_cast<int>((b >> shift) & 0xFF), tc = static_cast<int>((t >> shift) & 0xFF);
    // A background channel of 255 with a tint of 0 gives 255 - 51 = 204. The result lies between
    // the two channels, so it can't spill into the next byte.
    out |= static_cast<TColor>(std::lround(bc + (tc - bc) * 0.2)) << shift;
  }
  return out;
}

}  // namespace

// Points to pixels at 96 per inch: size 9 gives 12. The sign of the size is ignored.
int FontPixelHeight(const TCanvasFont &Font) { return MulDiv(std::abs(Font.Size), 96, 72); }

// ---- TStdTextStyle

void TStdTextStyle::Measure() {
  TCanvas *canvas = TextStyleServices().MeasuringCanvas();
  if (!canvas) {
    // Height, BaseLine and AveCharWidth take 0 as not measured, so they try again once there is a
    // canvas.
    fBaseLine = fHeight = fOverhang = fAveCharWidth = fSpaceWidth = 0;
    return;
  }
  PrepareCanvasFont(*canvas);
  const TTextMetrics m = canvas->Measurer().Metrics(canvas->Font());
  // The base line is counted up from the bottom of the text, not down from its top.
  fBaseLine = m.Descent;
  fHeight = m.Height;
  fOverhang = m.Overhang;
  fAveCharWidth = m.AveCharWidth;
  // For a font that reports no average width, four sample letters stand in.
  if (fAveCharWidth == 0) fAveCharWidth = canvas->Measurer().RunWidth(canvas->Font(), u"WWOQ", 4) / 4;
  // The extra pixel for the underline goes below the base line. Raising both values keeps the
  // ascent: 13 and 3 become 14 and 4, still 10 above.
  if (canvas->Font().Style & cfsUnderline) {
    ++fHeight;
    ++fBaseLine;
  }
  fSpaceWidth = canvas->Measurer().RunWidth(canvas->Font(), u" ", 1);
}

int TStdTextStyle::Height() {
  if (fHeight <= 0) Measure();
  // Without a canvas the nominal height is returned, so lines still have a height.
  return fHeight > 0 ? fHeight : FontPixelHeight(Font());
}

int TStdTextStyle::BaseLine() {
  if (fBaseLine <= 0) Measure();
  return fBaseLine;
}

int TStdTextStyle::SpaceWidth() {
  // Unlike the height, a width of 0 counts as measured here.
  if (fSpaceWidth < 0) Measure();
  return fSpaceWidth;
}

int TStdTextStyle::AveCharWidth() {
  if (fAveCharWidth <= 0) Measure();
  return fAveCharWidth;
}

int TStdTextStyle::Overhang() {
  // Measure fills the metrics together, so an unmeasured height tells that the overhang is missing
  // too.
  if (fHeight < 0) Measure();
  return fOverhang;
}

void TStdTextStyle::PrepareCanvasFont(TCanvas &Canvas) {
  // A copy, since Font() may return the processor's own font, which must not take on this style's
  // attributes.
  TCanvasFont f = Font();
  f.Style = FontStyle();
  // Selecting a font into a canvas is costly; lines of one style ask often.
  if (!(Canvas.Font() == f)) Canvas.SetFont(f);
}

void TStdTextStyle::MeasureText(TCanvas &Canvas, TTextSize &Size, const char16_t *S, int Count, bool AddOverhang) {
  // Uses the font already selected in Canvas; the caller has to run PrepareCanvasFont first.
  Size.cx = Count > 0 ? Canvas.Measurer().RunWidth(Canvas.Font(), S, Count) : 0;
  if (AddOverhang) Size.cx += Overhang();
  Size.cy = std::max(Canvas.Measurer().Metrics(Canvas.Font()).Height, FontPixelHeight(Canvas.Font()));
}

int TStdTextStyle::TextWidth(const char16_t *S, int Count) {
  TCanvas *canvas = TextStyleServices().MeasuringCanvas();
  if (Count <= 0 || !canvas) return 0;
  PrepareCanvasFont(*canvas);
  TTextSize size;
  MeasureText(*canvas, size, S, Count, false);
  return size.cx;
}

// Returns the character under pixel X of the run and, in Percent, how far into it X lies. Past the
// run, Extra counts whole blanks and is part of the result: with 6-pixel characters, X 37 on 4
// characters gives Extra 2 and returns 6. An X equal to the full width still belongs to the last
// character, at 100 percent.
int TStdTextStyle::GetCharFromPos(TCanvas &Canvas, const char16_t *S, int Count, int X, int &Extra, int *Percent) {
  if (Percent) *Percent = 0;
  Extra = 0;
  if (X <= 0 || Count <= 0) return 0;
  PrepareCanvasFont(Canvas);
  TTextMeasurer &m = Canvas.Measurer();
  const TCanvasFont &font = Canvas.Font();
  const int total = m.RunWidth(font, S, Count);
  if (total < X) {
    const int space = SpaceWidth();
    Extra = space > 0 ? (X - total) / space : 0;
    return Count + Extra;
  }
  // The largest k (0..Count-1) whose prefix of k characters is no wider than X.
  int lo = 0, hi = Count - 1;
  // Prefix widths grow with their length, so halving works. For X 9 and 4 characters of 6 pixels,
  // mid 2 is too wide and mid 1 fits, giving 1. Rounding mid up matters: with lo 0 and hi 1,
  // rounding down would test 0 forever.
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (m.RunWidth(font, S, mid) <= X)
      lo = mid;
    else
      hi = mid - 1;
  }
  if (Percent) {
    const int width = m.RunWidth(font, S + lo, 1);
    if (width > 0) *Percent = MulDiv(X - m.RunWidth(font, S, lo), 100, width);
  }
  return lo;
}

void TStdTextStyle::DrawText(TEditorDrawFlags Flags, TCanvas &Canvas, const TRect &Clip, TRect &TextRect,
                             const char16_t *S, int Count, bool AddOverhang, int Width) {
  // A run that starts right of the clip is skipped, and TextRect.Right keeps the caller's value.
  if (Clip.Right < TextRect.Left) return;
  PrepareCanvasFont(Canvas);
  TColor text, bk;
  GetFlagColors(Flags, text, bk);
  if (text != clNone) {
    TCanvasFont f = Canvas.Font();
    f.Color = text;
    Canvas.SetFont(f);
  }
  TTextSize size;
  if (Width < 0)
    MeasureText(Canvas, size, S, Count, AddOverhang);
  else
    size.cx = Width;
  // Set even when the run lies left of the clip and no text is drawn, so the caller can read its
  // extent.
  TextRect.Right = TextRect.Left + size.cx;
  if (bk != clNone) {
    // The fill takes its height from the clip, not from the text, so a small font beside a larger
    // one leaves no gaps above or below.
    const TRect fill{std::max(TextRect.Left, Clip.Left), Clip.Top, std::min(TextRect.Right, Clip.Right), Clip.Bottom};
    if (!fill.IsEmpty()) Canvas.FillRect(fill, bk);
  }
  if (TextRect.Right >= Clip.Left && Count > 0) {
    TRect r = TextRect;
    if (r.Bottom <= r.Top) {
      // With a width passed in, nothing has been measured yet, and the missing bottom needs the
      // text height.
      if (Width >= 0) MeasureText(Canvas, size, S, Count, AddOverhang);
      r.Bottom = r.Top + size.cy;
    }
    Canvas.DrawText(std::u16string(S, static_cast<std::size_t>(Count)), r,
                    dtLeft | dtSingleLine | dtNoPrefix | dtNoClip);
  }
}

void TStdTextStyle::Reset() {
  // -1 means not measured yet, as distinct from a measured 0.
  fBaseLine = fHeight = fSpaceWidth = -1;
  fOverhang = fAveCharWidth = -1;
}

void TStdTextStyle::GetFlagColors(TEditorDrawFlags Flags, TColor &Text, TColor &Bk) {
  TColor tint = clNone;
  // The search colours count just for selected text. A drop target mixes in the opposite look: the
  // normal background when selected, the selection colour when not.
  if (Flags & edfSelected) {
    const bool search = Flags & edfSearchSelection;
    Text = search ? SearchSelTextColor() : SelTextColor();
    Bk = search ? SearchSelColor() : SelColor();
    if (Flags & edfDropTarget) tint = BkColor() == clNone ? static_cast<TColor>(clWindow) : BkColor();
  } else {
    Text = TextColor();
    Bk = BkColor();
    if (Flags & edfDropTarget) tint = SelColor() == clNone ? static_cast<TColor>(clHighlight) : SelColor();
  }
  // A background of clNone stays so even on a drop target, and then nothing is filled.
  if (Bk != clNone && tint != clNone) Bk = Tinted(Bk, tint);
}

void TStdTextStyle::FillRect(TCanvas &Canvas, const TRect &R, TEditorDrawFlags Flags) {
  TColor text, bk;
  GetFlagColors(Flags, text, bk);
  if (bk != clNone) Canvas.FillRect(R, bk);
}

// ---- TSTPStyle

TStdStyleRec TSTPStyle::Record() { return Processor.StyleProvider().GetStyle(fIndex); }

const TCanvasFont &TSTPStyle::Font() {
  const TStdStyleRec rec = Record();
  // Returned by reference, so later changes of the processor's font show through. The record's
  // colour and attributes aren't in it; TextColor and FontStyle give them.
  if (rec.FontSize == 0 && rec.FontName.empty()) return Processor.ProcessorFont();
  if (!fFont) {
    TCanvasFont f = Processor.ProcessorFont();
    // Built once and kept until Reset. Built-in style 3, for example, keeps the processor's font
    // name but takes size 18, red and bold.
    if (!rec.FontName.empty()) f.Name = rec.FontName;
    if (rec.FontSize != 0) f.Size = rec.FontSize;
    if (rec.Color != clNone) f.Color = rec.Color;
    f.Style = rec.Style;
    fFont = f;
  }
  return *fFont;
}

// The colours and font style are read from the provider on each call, so they need no Reset,
// unlike the font kept above.
TColor TSTPStyle::BkColor() { return Record().BkColor; }
TColor TSTPStyle::TextColor() { return Record().Color; }
TFontStyles TSTPStyle::FontStyle() { return Record().Style; }

void TSTPStyle::Reset() {
  // The kept font goes as well; measuring again with it would bring back the old sizes.
  fFont.reset();
  TStdTextStyle::Reset();
}

// ---- Providers

TCanvasFont &DefaultStyleFont() {
  // One object behind both providers' GetFont: a change made through either reaches the other.
  static TCanvasFont font{u"Courier New", 9, 0, clWindowText};
  return font;
}

TCanvasFont &TStdStyleProvider::GetFont() { return DefaultStyleFont(); }

TStdStyleRec TStdStyleProvider::GetStyle(int ID) {
  // An identifier outside the table gets the record of style 0.
  return ID >= 0 && ID < static_cast<int>(std::size(kBuiltInStyles)) ? kBuiltInStyles[ID] : kBuiltInStyles[0];
}

std::unique_ptr<TStdTextStyle> TStdStyleProvider::CreateStyle(TTextStyleHost &Processor, int ID) {
  // The style asks Processor for its records and font later on, so Processor has to outlive it.
  return std::make_unique<TSTPStyle>(Processor, ID);
}

TCanvasFont &TViewStyleProvider::GetFont() { return DefaultStyleFont(); }

TStdStyleProvider &SharedEditStyleProvider() {
  // Made on the first call and shared by its callers, who must not free it.
  static TStdStyleProvider provider;
  return provider;
}

TViewStyleProvider &SharedViewStyleProvider() {
  static TViewStyleProvider provider;
  return provider;
}
