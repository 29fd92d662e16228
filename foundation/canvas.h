#pragma once
// The program's one drawing surface and text measurer. Everything that paints
// (list rows, headers, rendered pages, editors) draws on a TCanvas and asks a
// TTextMeasurer for text extents, so that the drawing code builds and is tested
// without Qt: foundation/ui/qt_canvas.h paints on a QImage through QPainter,
// tests/support/recording_canvas.h records the calls with fixed-width text.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/data_container.h"
#include "foundation/image_lists.h"

// A rectangle in pixels; Right and Bottom lie just outside it.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const TRect &) const = default;
};

// The intersection of two rectangles (empty when they do not meet).
TRect IntersectRects(const TRect &A, const TRect &B);

// System colours: 0xFF000000 plus the colour's number. Drawing turns them into
// RGB through the system colour table (ColorToRGB).
enum : TColor {
  clSystemColor = 0xFF000000u,
  clWindow = 0xFF000005u,
  clWindowText = 0xFF000008u,
  clHighlight = 0xFF00000Du,
  clHighlightText = 0xFF00000Eu,
  clBtnFace = 0xFF00000Fu,
  clBtnShadow = 0xFF000010u,
  clGrayText = 0xFF000011u,
  clBtnText = 0xFF000012u,
  clBtnHighlight = 0xFF000014u,
  clHotLight = 0xFF00001Au,
};

// Whether Color names a system colour.
inline bool IsSystemColor(TColor Color) { return (Color & 0xFF000000u) == clSystemColor; }
// The RGB value (0x00BBGGRR) of a colour; a system colour is looked up by its low 8 bits.
TColor ColorToRGB(TColor Color);
// Replaces an entry of the system colour table (the windowing side fills it from its palette).
void SetSystemColor(int Index, TColor RGB);

enum TCanvasFontStyle : std::uint32_t { cfsBold = 1, cfsItalic = 2, cfsUnderline = 4, cfsStrikeOut = 8 };

// A font as drawing code chooses it.
struct TCanvasFont {
  std::u16string Name = u"DejaVu Sans";
  int Size = 9;                // points
  std::uint32_t Style = 0;     // TCanvasFontStyle bits
  TColor Color = clWindowText;
  bool operator==(const TCanvasFont &) const = default;
};

struct TTextMetrics {
  int Height = 0;  // the height of a line of text
  int Ascent = 0;
  int Descent = 0;
  int AveCharWidth = 0;
};

// A font of the rendering engine: character height in pixels, weight 100..1000.
struct TPixelFont {
  std::u16string Name;
  int Height = 0;
  int Weight = 400;
  int Width = 0;  // average character width, 0 for the face's own
  bool Italic = false;
  bool StrikeOut = false;
  bool operator==(const TPixelFont &) const = default;
};

struct TPixelFontMetrics {
  int Height = 0;  // the cell height
  int Ascent = 0;
  int Descent = 0;
  int SpaceWidth = 0;
};

// The canvas font that stands for a pixel font where only points are known.
TCanvasFont PixelFontToCanvasFont(const TPixelFont &Font);

// Text extents of a font.
class TTextMeasurer {
public:
  virtual ~TTextMeasurer() = default;
  virtual TTextMetrics Metrics(const TCanvasFont &Font) = 0;
  // The advance of a single line of text.
  virtual int TextWidth(const TCanvasFont &Font, const std::u16string &Text) = 0;

  // ---- The rendering engine's fonts (sized in pixels).
  // Cell height, ascent, descent and the width of one space.
  virtual TPixelFontMetrics PixelMetrics(const TPixelFont &Font);
  // The advance of the first N characters of Text.
  virtual int PrefixWidth(const TPixelFont &Font, const char16_t *Text, int N);
};

// How DrawText places and shortens text in its rectangle.
enum TCanvasTextFlags : unsigned {
  dtLeft = 0,
  dtCenter = 1,
  dtRight = 2,
  dtVCenter = 4,
  dtBottom = 8,
  dtSingleLine = 0x20,
  dtEndEllipsis = 0x40,   // cut at the end with "..." when too wide
  dtPathEllipsis = 0x80,  // cut in the middle, keeping the last path element
  dtNoPrefix = 0x100,     // "&" is drawn as it stands
  dtNoClip = 0x200,       // text that does not fit may run past the rectangle
};

// Text shortened to fit Width pixels with the ellipsis that Flags ask for
// (dtEndEllipsis or dtPathEllipsis); unchanged when it fits or no ellipsis is asked.
std::u16string ElideText(TTextMeasurer &Measurer, const TCanvasFont &Font, const std::u16string &Text, int Width,
                         unsigned Flags);

struct TCanvasPoint {
  int X = 0, Y = 0;
  bool operator==(const TCanvasPoint &) const = default;
};
// The fill of an outline only.
constexpr TColor kNoFill = 0x7FFFFFFFu;

// The drawing surface. Coordinates are pixels of the surface; colours may be
// system colours. The clip rectangle limits every operation.
class TCanvas : public TCellCanvas {
public:
  explicit TCanvas(TTextMeasurer &Measurer) : fMeasurer(Measurer) {}

  TTextMeasurer &Measurer() { return fMeasurer; }
  const TCanvasFont &Font() const { return fFont; }
  virtual void SetFont(const TCanvasFont &Font) { fFont = Font; }
  int TextWidth(const std::u16string &Text) { return fMeasurer.TextWidth(fFont, Text); }
  int TextHeight() { return fMeasurer.Metrics(fFont).Height; }

  virtual void FillRect(const TRect &R, TColor Color) = 0;
  // A line from (X1, Y1) to (X2, Y2), both ends drawn.
  virtual void Line(int X1, int Y1, int X2, int Y2, TColor Color) = 0;
  // A linear gradient from From to To, top to bottom when Vertical, else left to right.
  virtual void GradientRect(const TRect &R, TColor From, TColor To, bool Vertical) = 0;
  // Text in R in the current font and its colour, placed and shortened by the TCanvasTextFlags.
  virtual void DrawText(const std::u16string &Text, const TRect &R, unsigned Flags) = 0;
  // A 32-bit bitmap blended at (X, Y) with its own alpha times Opacity / 255.
  virtual void DrawBitmap(int X, int Y, const TBitmap32 &Bitmap, std::uint8_t Opacity) = 0;
  // Limits drawing to R (within the surface); ResetClip lifts the limit.
  virtual void SetClipRect(const TRect &R) = 0;
  virtual void ResetClip() = 0;

  // ---- The rendering engine's operations. Each has a form built from the
  // operations above, so that every canvas has them; a canvas paints them
  // better where it can.
  // A filled polygon (no outline); the points are pixel corners, as a
  // rectangle's Left/Top and Right/Bottom are.
  virtual void Polygon(const TCanvasPoint *Points, int Count, TColor Fill);
  // The ellipse inscribed in R: a 1-pixel outline, filled unless Fill is kNoFill.
  virtual void Ellipse(const TRect &R, TColor Outline, TColor Fill);
  // A line Width pixels wide (at least 1) from (X1, Y) to (X2, Y), both ends drawn.
  virtual void WideHorzLine(int X1, int Y, int X2, int Width, TColor Color);
  // The wavy error underline from X1 to X2: each point at Y - 1 plus 0, 1, 2, 1 for x mod 4 = 0, 1, 2, 3.
  virtual void WavyLine(int X1, int Y, int X2, TColor Color);
  // N characters of Text with the top-left of the first cell at (X, Y), in
  // Font and Color, LetterSpacing extra pixels after each character,
  // nothing outside Clip.
  virtual void TextRun(int X, int Y, const TPixelFont &Font, const char16_t *Text, int N, TColor Color,
                       int LetterSpacing, const TRect &Clip);
  // The part Part (of the image scaled to ScaledWidth x ScaledHeight) of
  // Bitmap, drawn at (X, Y) and blended by its alpha. Only the part is
  // scaled; nothing of the whole scaled size is allocated.
  virtual void DrawBitmapScaled(const TBitmap32 &Bitmap, int ScaledWidth, int ScaledHeight, const TRect &Part, int X,
                                int Y);
  // Bitmap repeated over Dest, the first tile showing it from (OffsetX, OffsetY).
  virtual void TileBitmap(const TRect &Dest, const TBitmap32 &Bitmap, int OffsetX, int OffsetY);
  // Moves the pixels of Source by (DX, DY) within the surface (scrolling a back buffer).
  // False when this canvas cannot read its pixels back: the caller paints the area anew.
  virtual bool CopyRect(const TRect &Source, int DX, int DY);

  // The list cells' 8-bit text (ANSI code page) with the TCellTextFlags.
  void DrawText8(const std::string &Text, const TCellRect &R, unsigned Flags) override;

protected:
  TTextMeasurer &fMeasurer;
  TCanvasFont fFont;
};
