#pragma once
// Text styles of the plain-text editor: the style object a text processor
// keeps per style identifier (its font, colours and cached metrics, which it
// measures on the shared measuring canvas and draws with), the default style
// object that asks a style provider for its look, and the default providers.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/canvas.h"
#include "foundation/watchers.h"

// No colour of its own.
constexpr TColor clNone = 0x1FFFFFFFu;

// TCanvasFontStyle bits.
using TFontStyles = std::uint32_t;

// How a piece of a line is drawn: bits of a set.
enum TEditorDrawFlag : unsigned {
  edfSelected = 1,
  edfMisspelled = 2,
  edfDropTarget = 4,
  edfSearchSelection = 8,
};
using TEditorDrawFlags = unsigned;

struct TTextSize {
  int cx = 0;
  int cy = 0;
};

class TStdStyleProvider;

// What the styles need of the windowing side.
struct TTextStyleServices {
  // The canvas on which the styles measure (one over the screen's fonts);
  // none until the windows start, and the styles measure nothing then.
  std::function<TCanvas *()> MeasuringCanvas = [] { return static_cast<TCanvas *>(nullptr); };
  // The provider the viewers' processors take; none: the shared view provider.
  std::function<TStdStyleProvider *()> ViewerProvider;
};
TTextStyleServices &TextStyleServices();

// The pixel height of a font of Size points (96 pixels an inch).
int FontPixelHeight(const TCanvasFont &Font);

class TStdTextStyle : public TObject {
public:
  TStdTextStyle() = default;

  // Reads the metrics of the style's font from the measuring canvas.
  virtual void Measure();
  // The font to draw with.
  virtual const TCanvasFont &Font() = 0;
  virtual int Height();
  virtual int BaseLine();
  virtual int SpaceWidth();
  virtual int AveCharWidth();
  virtual TColor BkColor() { return clNone; }
  virtual TColor TextColor() { return clWindowText; }
  virtual TColor SelColor() { return clHighlight; }
  virtual TColor SelTextColor() { return clHighlightText; }
  virtual TColor SearchSelColor() { return 0x000000; }
  virtual TColor SearchSelTextColor() { return 0xFFFFFF; }
  virtual TFontStyles FontStyle() { return 0; }
  virtual int Overhang();
  // The canvas font becomes Font with FontStyle.
  virtual void PrepareCanvasFont(TCanvas &Canvas);
  virtual bool IsContinuous() { return true; }
  // Draws Count characters at TextRect's left and top and sets its right edge.
  // Width, when not negative, is their measured extent (overhang included as
  // AddOverhang asks), so the run is not measured again.
  virtual void DrawText(TEditorDrawFlags Flags, TCanvas &Canvas, const TRect &Clip, TRect &TextRect,
                        const char16_t *S, int Count, bool AddOverhang, int Width = -1);
  virtual int TextWidth(const char16_t *S, int Count);
  // The extent of the characters in the canvas's prepared font.
  virtual void MeasureText(TCanvas &Canvas, TTextSize &Size, const char16_t *S, int Count, bool AddOverhang);
  // The character under X: Count plus the blanks beyond the text when X lies
  // right of it; Percent gets how far into the character X lies.
  virtual int GetCharFromPos(TCanvas &Canvas, const char16_t *S, int Count, int X, int &Extra, int *Percent);
  // Forgets the measured metrics.
  virtual void Reset();

  // The text and background colours of a piece drawn with Flags (clNone:
  // none); a drop target's background is tinted.
  void GetFlagColors(TEditorDrawFlags Flags, TColor &Text, TColor &Bk);
  void FillRect(TCanvas &Canvas, const TRect &R, TEditorDrawFlags Flags);

protected:
  int fBaseLine = -1;
  int fHeight = -1;
  int fSpaceWidth = -1;
  int fOverhang = -1;
  int fAveCharWidth = -1;
};

// What a provider answers for one style identifier.
struct TStdStyleRec {
  std::u16string FontName;  // empty: the processor's font name
  int FontSize = 0;         // 0: the processor's size
  TColor Color = clNone;    // clNone: the processor's colour
  TFontStyles Style = 0;
  TColor BkColor = clNone;
};

class TStdStyleProvider;

// The side of a text processor that its styles ask: the provider and the
// processor's own font object.
class TTextStyleHost {
public:
  virtual ~TTextStyleHost() = default;
  virtual TStdStyleProvider &StyleProvider() = 0;
  virtual TCanvasFont &ProcessorFont() = 0;
};

// The default style: font and colours from the provider's record of its identifier.
class TSTPStyle : public TStdTextStyle {
public:
  TSTPStyle(TTextStyleHost &Processor, int Index) : Processor(Processor), fIndex(Index) {}

  // The processor's font itself for a record of size 0 without a name, else
  // a copy of it with the record's name, size, colour and style, made once.
  const TCanvasFont &Font() override;
  TColor BkColor() override;
  TColor TextColor() override;
  TFontStyles FontStyle() override;
  // Also forgets its own font, made again from the current record.
  void Reset() override;

  TTextStyleHost &Processor;

private:
  TStdStyleRec Record();
  int fIndex;
  std::optional<TCanvasFont> fFont;
};

// Makes the style objects and answers their look; processors listen for changes.
class TStdStyleProvider : public TNotificatorList {
public:
  // The font of the processors that use this provider (shared by them).
  virtual TCanvasFont &GetFont();
  // The built-in table; an identifier outside 0..11 gives entry 0.
  virtual TStdStyleRec GetStyle(int ID);
  virtual void FinalizeOwnerUnit() {}
  virtual std::unique_ptr<TStdTextStyle> CreateStyle(TTextStyleHost &Processor, int ID);
  // The background the provider imposes on the editor: none.
  virtual TColor ForceBkColor() { return clNone; }
};

// The provider class of the viewers' processors.
class TViewStyleProvider : public TStdStyleProvider {
public:
  TCanvasFont &GetFont() override;
};

// The default font of the providers ("Courier New", 9 points).
TCanvasFont &DefaultStyleFont();
// The providers shared by all editing and all viewing processors.
TStdStyleProvider &SharedEditStyleProvider();
TViewStyleProvider &SharedViewStyleProvider();
