#pragma once
// The small toolbox of 32-bit bitmaps and resources that glyphs, skins, the
// picture viewers and the image caches share: choosing a bitmap's resampler,
// loading image files (or the program's resources of the same name) into
// 32-bit bitmaps, recolouring pixel by pixel, and the text, number, colour
// and path helpers of the skin and glyph readers.

#include <cstdint>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/image_lists.h"

// A picture file or resource that holds no picture the readers accept.
PELLAM_EXCEPTION_CLASS(EInvalidGraphic, Exception);
// A number that does not fit 32 bits.
PELLAM_EXCEPTION_CLASS(ERangeError, Exception);

// Gives Bitmap a nearest-neighbour resampler unless it has one.
void SetNearestResampler(TBitmap32 &Bitmap);
// Makes Bitmap resample with a Lanczos kernel: a kernel resampler keeps its
// Lanczos kernel or gets a new one; any other resampler is replaced.
void SetLanczosResampler(TBitmap32 &Bitmap);

// The resource name of an image file: the name without its path, upper-cased,
// every "." and "-" replaced by "_" ("C:\glyphs\check-box.png" gives CHECK_BOX_PNG).
std::u16string ImageResName(const std::u16string &FileName);

// A pixel combiner: blends the source pixel F onto B with master alpha M.
using TPixelCombiner = void (*)(void *UserData, std::uint32_t F, std::uint32_t &B, std::uint32_t M);

// Passes every pixel of Bitmap (row by row) through Combiner with B = 0 and
// M = 255 and stores the resulting B as the pixel.
void ApplyPixelCombiner(TBitmap32 &Bitmap, TPixelCombiner Combiner, void *UserData);

// The colour (0xAARRGGBB) that ReplaceColorCombiner recolours to; callers on
// the main thread set it before they apply the combiner.
extern std::uint32_t ReplacementColor32;

// The pixel combiners (UserData is not used).
struct TBlendMode {
  // F with the hue and saturation of ReplacementColor32, F's lightness and
  // alpha, blended onto B with master alpha M.
  static void ReplaceColorCombiner(void *UserData, std::uint32_t F, std::uint32_t &B, std::uint32_t M);
  // B's colour channels become the grey of F mixed over B by alpha(F) x M.
  static void GrayOutCombiner(void *UserData, std::uint32_t F, std::uint32_t &B, std::uint32_t M);
};

// Hue, saturation and lightness (each 0..1) of a pixel's colour, and back.
void RGBToHSL(std::uint32_t Color, float &H, float &S, float &L);
std::uint32_t HSLToRGB(float H, float S, float L);

// ---- Loading images (FromResource: the program's resource named
// ImageResName(FileName) instead of the file). Missing files and resources
// raise their readers' errors, pictures that cannot be read EInvalidGraphic
// (EPngError for PNG).

// By the extension in lower case: ".png", ".bmp" and ".jpg" load and answer
// true; any other (".jpeg" too) answers false and leaves Bitmap unchanged.
bool LoadImageToBitmap32(const std::u16string &FileName, TBitmap32 &Bitmap, bool FromResource);
// A PNG; Bitmap draws blended when the PNG has transparency.
void LoadPngFileToBitmap32(const std::u16string &FileName, TBitmap32 &Bitmap, bool FromResource);
// A BMP made opaque, then every pixel of the top-left pixel's colour fully
// transparent; Bitmap draws blended.
void LoadBmpToBitmap32(const std::u16string &FileName, TBitmap32 &Bitmap, bool FromResource);
// A JPEG decoded at 24 bits: from the file when FromResource is false and the
// file exists, otherwise from the resource.
void LoadJpegToBitmap32(const std::u16string &FileName, TBitmap32 &Bitmap, bool FromResource);
// True when the program holds a resource named ImageResName(FileName).
bool ImageResourceExists(const std::u16string &FileName);
// FileName itself when it has a folder and exists; otherwise the first
// existing folder + "/" + name of the ";"-separated PathList (each folder
// trimmed, one trailing "/" or "\" removed); empty when none exists.
std::u16string FindFileOnPath(const std::u16string &FileName, const std::u16string &PathList);
// Empty for an empty name; unless FromResource is set, FindFileOnPath's answer
// when there is one; otherwise the name itself with FromResource set when
// ImageResourceExists; otherwise empty.
std::u16string LocateImageFile(const std::u16string &FileName, const std::u16string &PathList, bool &FromResource);

// ---- Text, numbers and colours (8-bit text unless named W)

// Token = the part of S before the first Delim, trimmed; S loses it and the
// delimiter. Without Delim, Token = S trimmed and S becomes empty.
void FetchTokenA(std::string &S, const std::string &Delim, std::string &Token);
void FetchTokenW(std::u16string &S, const std::u16string &Delim, std::u16string &Token);
// The N-th token (from 1) as FetchTokenA cuts them; empty beyond the last.
std::string GetTokenA(const std::string &S, const std::string &Delim, int N);
// Tokens 1 to N - 1 of S (trimmed, missing ones empty), NewValue in place of
// the N-th, then the untouched rest of S; N is 1 or more.
std::string SetTokenA(const std::string &S, const std::string &NewValue, const std::string &Delim, int N);
// S without one trailing "/" or "\".
std::string StripTrailingSlash(const std::string &S);
// The integer value of S, or Default when S does not convert.
int ValIntDef(const std::string &S, int Default);
// Decimal, or hexadecimal after "$", to a 64-bit value; Default when S does
// not convert; ERangeError when the value does not fit 32 bits.
std::int64_t StrToIntDefA(const std::string &S, std::int64_t Default);
// A (8-bit text of the legacy code page) when not empty, otherwise W.
std::u16string PickStringAW(const std::string &A, const std::u16string &W);
// Empty S gives Default; "#RRGGBB" the colour (0x00BBGGRR; a pair that is not
// hexadecimal counts as 0); anything else a colour name ("clRed") or number,
// EConvertError when it is neither.
TColor TextToColorA(const std::string &S, TColor Default);
// The font styles of the letters of A (of W when A is empty): B bold (1),
// I italic (2), U underline (4), S strike-out (8), either case.
std::uint32_t TextToFontStyles(const std::string &A, const std::u16string &W);
// Replaces every SubStr of S, left to right, never searching inserted text;
// true when anything was replaced, false at once for an empty SubStr or S.
bool ReplaceAllInPlaceW(const std::u16string &SubStr, const std::u16string &NewStr, std::u16string &S);
