#pragma once
// CSS value parsers: style values arrive as 8-bit texts (a declaration, a
// STYLE attribute, a presentational attribute, a built-in default) and are
// turned into lengths with their unit, colours (0x00BBGGRR) and the integer
// codes of keyword properties. Beside them: the named colours, the charset
// names, font-family resolution, list-marker texts and the pixel conversions
// of the document builder, as functions of the reference font height and the
// pixels per inch.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/streams.h"
#include "msgformat/viewer_charsets.h"
#include "render/parse/vocabulary.h"

namespace render {

// The failure value of the colour and keyword parsers.
constexpr std::int32_t kInvalidValue = 0x7FFFFFFE;

// The colour of a name key, kNoColor when the key is unknown. The key of a
// name is the CRC-32 of its upper-cased bytes started at 0xFFFFFFFF without
// the final inversion.
std::int32_t FindNamedColor(std::uint32_t Key);
std::uint32_t ColorNameKey(std::string_view Name);

// Axis: 0 none, 1 a horizontal position, 2 a vertical one.
TFontSizeType ParseCssLength(std::string_view Text, int Axis, TLenght &Out);
std::int32_t ParseCssColor(std::string_view Text);
// A line-height value: "normal", a number (a factor of the element's font
// size, which its descendants apply to their own), or a length or
// percentage (of the font size) that they inherit as it is.
struct TLineHeight {
  enum TKind : std::uint8_t { Invalid, Normal, Factor, Length } Kind = Invalid;
  double Value = 0;  // the factor
  TLenght Len;
};
TLineHeight ParseLineHeight(std::string_view Text);
// "#RRGGBB".
std::string ColorToHtmlText(std::int32_t Color);
// The integer form of a value; raises "Error in calculating param "NAME"" for a
// property without one.
std::int32_t CssValueToInt(std::string_view Text, TCssParam Param);
// The property of a declaration's name (trimmed, any case); panill when unknown.
TCssParam CssPropertyByName(std::string_view Name);

std::int32_t ParseTextDecoration(std::string_view Text);
std::int32_t ParseFontWeight(std::string_view Text);
std::int32_t ParseFontStyle(std::string_view Text);
std::int32_t ParseTextAlign(std::string_view Text);
std::int32_t ParseBorderCollapse(std::string_view Text);
std::int32_t ParseTableLayout(std::string_view Text);
std::int32_t ParseListStyleType(std::string_view Text);
// A border style's code: 1 none, 2 hidden, 3 dotted, 4 dashed, 5 solid,
// 6 double ... 10 outset; 0 for no style.
std::int32_t ParseBorderStyle(std::string_view Text);
constexpr std::int32_t kBorderNone = 1, kBorderHidden = 2, kBorderDotted = 3, kBorderDashed = 4;
// The two greys of the frame a table's BORDER attribute draws and of its
// cells' borders: the lit sides of a raised frame and its shaded ones.
constexpr std::int32_t kBorderLight = 0x808080, kBorderDark = 0x2C2C2C;
std::int32_t ParseWhiteSpace(std::string_view Text);
std::int32_t ParseFloat(std::string_view Text);
std::int32_t ParseBackgroundRepeat(std::string_view Text);
std::int32_t ParseVerticalAlign(std::string_view Text);
std::int32_t ParseCursor(std::string_view Text);
std::int32_t ParseInputType(std::string_view Text);
TLangsCode ParseLang(std::string_view Text);
TCharSetsCode CharsetByName(std::string_view Text);

// The font families of the machine: a sorted list compared without regard
// to case, and the family the system chooses for each generic family.
class TInstalledFonts {
public:
  TInstalledFonts() = default;
  TInstalledFonts(std::vector<std::string> Families, std::vector<std::pair<std::string, std::string>> Generic = {});
  bool Has(std::string_view Family) const;
  // The family chosen for "serif", "sans-serif", ...; empty when none.
  std::string ForGeneric(std::string_view Generic) const;
  // The installed family the font system puts in place of one the machine
  // lacks (a metric-compatible face for "Arial", its kind's face for
  // "Georgia"); empty when it knows none for that name and would give only its
  // last resort, or when no font system answers.
  using TSubstitute = std::function<std::string(const std::string &Family)>;
  void SetSubstitute(TSubstitute Substitute) { fSubstitute = std::move(Substitute); }
  bool HasSubstitute() const { return static_cast<bool>(fSubstitute); }
  std::string Substitute(const std::string &Family) const { return fSubstitute ? fSubstitute(Family) : std::string(); }

private:
  std::vector<std::string> fFamilies;  // upper-cased, sorted
  std::vector<std::pair<std::string, std::string>> fGeneric;
  TSubstitute fSubstitute;
};

// The font to use for a family list, a Windows font charset and a default name.
std::string ResolveFontFamily(std::string_view List, int Charset, const TInstalledFonts &Fonts,
                              const std::string &DefaultName);

// The marker text of item N of a list with the style code.
std::string ListMarkerText(int Code, int N);
std::u16string ListMarkerTextW(int Code, int N);
std::string RomanNumeral(int N);
std::u16string RomanNumeralW(int N);
// The source of a background-image value; empty for "none".
std::u16string UnquoteImageValue(std::u16string_view Value);
void WriteAnsiText(TStream &S, std::string_view Text);

// The pixel sizes of the font-size steps 1 to 7 (FONT SIZE=1 to 7), as
// browsers give them at 96 pixels an inch; 3 is the initial size.
constexpr int kFontSizeSteps[7] = {10, 13, 16, 18, 24, 32, 48};
// The sizes of the keywords xx-small to xx-large: medium is 16 pixels.
constexpr int kFontSizeKeywords[7] = {9, 10, 13, 16, 18, 24, 32};
// The same keywords for the monospace generic alone, whose medium is 13
// pixels in browsers.
constexpr int kMonospaceSizeKeywords[7] = {9, 10, 12, 13, 16, 20, 26};
// Whether a family list is the generic "monospace" and nothing else (not
// "monospace, monospace", nor a named face before it).
bool IsMonospaceAlone(std::string_view List);

// Margins, paddings, border widths and spacings in pixels; H is the reference
// font height as laid out, PixelsPerInch the builder's vertical resolution.
int LengthToPixels(const TLenght &L, int H, double PixelsPerInch);
// A font size in pixels; ParentHeight is the parent's font height at 100 %
// zoom, 0 or below when there is no parent.
int FontSizeToPixels(const TLenght &L, int ParentHeight, double PixelsPerInch);
// Rewrites absolute units and em/ex as pixels (kind fsPX); other kinds stay.
void NormalizeLength(TLenght &L, int H, double PixelsPerInch);
// A font height scaled back to 100 %.
inline int UnzoomedHeight(int Height, int ZoomPercent) { return ZoomPercent > 0 ? Height * 100 / ZoomPercent : Height; }

}  // namespace render
