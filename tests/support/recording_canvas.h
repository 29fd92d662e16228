/*
 * Drawing calls become strings in Calls, which a test compares with the strings it expects. The
 * canvas owns its measurer and hands it to the TCanvas base, so the widths a test sets there
 * decide how DrawText shortens text. For a bitmap the line holds just its size, and plain and
 * scaled drawing also keep a copy in a list beside Calls. Nothing is rasterised: a clip rectangle
 * is noted like other calls and does not hold back what is drawn after it.
 */
#pragma once
// A canvas for tests without a display: every call is recorded in order as a
// line of text, and the measurer gives every character the same width, so
// that layouts can be computed by hand.

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/canvas.h"
#include "platform/utf.h"

// Every character CharWidth pixels wide (bold ones BoldExtra wider), lines Height high.
class TFixedTextMeasurer : public TTextMeasurer {
public:
  int CharWidth = 6;
  int BoldExtra = 0;
  int Height = 13;
  int Ascent = 10;

  // ---- Fonts of the plain-text editor's styles: a character width per font
  // name (else CharWidth), italic glyphs ItalicExtra wider, the average width
  // that Metrics reports (-1: the character width) and the overhang.
  std::map<std::u16string, int> CharWidthByFont;
  int ItalicExtra = 0;
  // A value from 0 up is reported as it stands; a negative one makes Metrics fall back to the
  // font's own width.
  int ReportedAveCharWidth = -1;
  int Overhang = 0;
  // Per font name, its line height and ascent (else Height and Ascent).
  std::map<std::u16string, std::pair<int, int>> HeightAscentByFont;
  // The name must match a key exactly. Style plays no part here, so Metrics reports the regular
  // width as the average even for a bold font.
  int BaseAdvanceOf(const TCanvasFont &Font) const {
    auto it = CharWidthByFont.find(Font.Name);
    return it != CharWidthByFont.end() ? it->second : CharWidth;
  }
  // The extras add up: with width 6, BoldExtra 1 and ItalicExtra 2, a bold italic character
  // advances 9 pixels.
  int AdvanceOf(const TCanvasFont &Font) const {
    return BaseAdvanceOf(Font) + ((Font.Style & cfsBold) ? BoldExtra : 0) + ((Font.Style & cfsItalic) ? ItalicExtra : 0);
  }

  // The third value is what the ascent leaves of the height: 13 and 10 give 3. An entry in
  // HeightAscentByFont replaces both numbers together.
  TTextMetrics Metrics(const TCanvasFont &Font) override {
    auto it = HeightAscentByFont.find(Font.Name);
    const int h = it != HeightAscentByFont.end() ? it->second.first : Height;
    const int a = it != HeightAscentByFont.end() ? it->second.second : Ascent;
    return {h, a, h - a, ReportedAveCharWidth >= 0 ? ReportedAveCharWidth : BaseAdvanceOf(Font), Overhang};
  }
  // Counts UTF-16 units, so a character stored as a surrogate pair is two widths wide. At 6
  // pixels, four plain letters measure 24.
  int TextWidth(const TCanvasFont &Font, const std::u16string &Text) override {
    return static_cast<int>(Text.size()) * AdvanceOf(Font);
  }
};

class TRecordingCanvas : public TCanvas {
public:
  TFixedTextMeasurer FixedMeasurer;
  std::vector<std::string> Calls;

  // The base is constructed before the member FixedMeasurer, so the TCanvas constructor may bind
  // the reference but must not measure with it.
  TRecordingCanvas() : TCanvas(FixedMeasurer) {}

  // Calls that start with Prefix, in order.
  std::vector<std::string> CallsStartingWith(const std::string &Prefix) const {
    // An entry shorter than Prefix compares unequal and is left out. The match is on plain text:
    // "Bitmap" also finds the "BitmapScaled" lines, and a space after the word keeps them out.
    std::vector<std::string> out;
    for (const auto &c : Calls)
      if (c.compare(0, Prefix.size(), Prefix) == 0) out.push_back(c);
    return out;
  }

  // The base call has to stay: DrawText shortens and colours with fFont, which nothing in this
  // class sets.
  void SetFont(const TCanvasFont &Font) override {
    TCanvas::SetFont(Font);
    Calls.push_back("Font " + Utf16ToUtf8(Font.Name) + " " + std::to_string(Font.Size) + " style " +
                    std::to_string(Font.Style) + " " + Hex(Font.Color));
  }
  void FillRect(const TRect &R, TColor Color) override { Calls.push_back("FillRect " + Rect(R) + " " + Hex(Color)); }
  void Line(int X1, int Y1, int X2, int Y2, TColor Color) override {
    Calls.push_back("Line " + std::to_string(X1) + "," + std::to_string(Y1) + "," + std::to_string(X2) + "," +
                    std::to_string(Y2) + " " + Hex(Color));
  }
  void GradientRect(const TRect &R, TColor From, TColor To, bool Vertical) override {
    Calls.push_back("Gradient " + Rect(R) + " " + Hex(From) + " " + Hex(To) + (Vertical ? " vertical" : " horizontal"));
  }
  // The text as drawn: shortened the way the flags ask.
  void DrawText(const std::u16string &Text, const TRect &R, unsigned Flags) override {
    // The rectangle is recorded whole even when the text is cut to its width. The colour comes
    // from the current font, since the call brings none.
    const std::u16string shown = ElideText(fMeasurer, fFont, Text, R.Width(), Flags);
    Calls.push_back("Text \"" + Utf16ToUtf8(shown) + "\" " + Rect(R) + " flags " + std::to_string(Flags) + " " +
                    Hex(fFont.Color));
  }
  void DrawBitmap(int X, int Y, const TBitmap32 &Bitmap, std::uint8_t Opacity) override {
    Calls.push_back("Bitmap " + std::to_string(X) + "," + std::to_string(Y) + " " + std::to_string(Bitmap.Width()) +
                    "x" + std::to_string(Bitmap.Height()) + " opacity " + std::to_string(Opacity));
    // Stays in step with the "Bitmap " lines: the second such line belongs to Bitmaps[1].
    Bitmaps.push_back(Bitmap);
  }
  void SetClipRect(const TRect &R) override { Calls.push_back("Clip " + Rect(R)); }
  void ResetClip() override { Calls.push_back("ResetClip"); }

  // ---- The rendering engine's operations.
  void Polygon(const TCanvasPoint *Points, int Count, TColor Fill) override {
    std::string c = "Polygon";
    for (int i = 0; i < Count; ++i) c += " " + std::to_string(Points[i].X) + "," + std::to_string(Points[i].Y);
    Calls.push_back(c + " " + Hex(Fill));
  }
  void Ellipse(const TRect &R, TColor Outline, TColor Fill) override {
    Calls.push_back("Ellipse " + Rect(R) + " " + Hex(Outline) + " " + (Fill == kNoFill ? "hollow" : Hex(Fill)));
  }
  // Recorded as "HorzLine", so a search for the prefix "Line" does not find it.
  void WideHorzLine(int X1, int Y, int X2, int Width, TColor Color) override {
    Calls.push_back("HorzLine " + std::to_string(X1) + "," + std::to_string(Y) + "," + std::to_string(X2) + " width " +
                    std::to_string(Width) + " " + Hex(Color));
  }
  void WavyLine(int X1, int Y, int X2, TColor Color) override {
    Calls.push_back("WavyLine " + std::to_string(X1) + "," + std::to_string(Y) + "," + std::to_string(X2) + " " +
                    Hex(Color));
  }
  // Text is read by its length N and needs no terminator. The font is not recorded, so a test
  // cannot tell from the line which one was passed.
  void TextRun(int X, int Y, const TPixelFont &, const char16_t *Text, int N, TColor Color, int LetterSpacing,
               const TRect &Clip) override {
    Calls.push_back("TextRun " + std::to_string(X) + "," + std::to_string(Y) + " \"" +
                    Utf16ToUtf8(std::u16string(Text, static_cast<std::size_t>(N))) + "\" " + Hex(Color) + " spacing " +
                    std::to_string(LetterSpacing) + " clip " + Rect(Clip));
  }
  void DrawBitmapScaled(const TBitmap32 &Bitmap, int ScaledWidth, int ScaledHeight, const TRect &Part, int X,
                        int Y) override {
    Calls.push_back("BitmapScaled " + std::to_string(X) + "," + std::to_string(Y) + " " +
                    std::to_string(Bitmap.Width()) + "x" + std::to_string(Bitmap.Height()) + " to " +
                    std::to_string(ScaledWidth) + "x" + std::to_string(ScaledHeight) + " part " + Rect(Part));
    ScaledBitmaps.push_back(Bitmap);
  }
  // Only the tile's size is recorded; unlike the other two bitmap calls, this one keeps no copy of
  // the pixels.
  void TileBitmap(const TRect &Dest, const TBitmap32 &Bitmap, int OffsetX, int OffsetY) override {
    Calls.push_back("Tile " + Rect(Dest) + " " + std::to_string(Bitmap.Width()) + "x" +
                    std::to_string(Bitmap.Height()) + " from " + std::to_string(OffsetX) + "," +
                    std::to_string(OffsetY));
  }
  bool CopyRect(const TRect &Source, int DX, int DY) override {
    Calls.push_back("CopyRect " + Rect(Source) + " by " + std::to_string(DX) + "," + std::to_string(DY));
    return true;
  }

  // Copies of the bitmaps drawn, in order.
  std::vector<TBitmap32> Bitmaps;
  // The bitmaps drawn scaled, in order.
  std::vector<TBitmap32> ScaledBitmaps;

  // Writes the four edges, not a width and height: a box 100 wide and 13 high at 10,20 reads
  // "10,20,110,33".
  static std::string Rect(const TRect &R) {
    return std::to_string(R.Left) + "," + std::to_string(R.Top) + "," + std::to_string(R.Right) + "," +
           std::to_string(R.Bottom);
  }
  // Eight digits with leading zeros, so 255 reads "#000000FF"; with the sign and the terminator
  // that takes 10 of the 16 bytes.
  static std::string Hex(TColor C) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%08X", static_cast<unsigned>(C));
    return buf;
  }
};
