/*
 * Loads picture files or program resources into 32-bit bitmaps, chooses their resamplers,
 * recolours their pixels, and parses the small text formats of tokens, numbers, colours and font
 * styles. LocateImageFile finds a name and says whether it is a resource; the loaders take both
 * answers, and LoadImageToBitmap32 picks one by extension. Files and resources meet in ImageBytes,
 * with ImageResName as the one mapping from file name to resource name. Recolouring runs a
 * combiner over each pixel, and ReplaceColorCombiner takes its target from the global
 * ReplacementColor32.
 */
#include "render/images/bitmap_utils.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <typeinfo>

#include "foundation/charsets.h"
#include "foundation/file_streams.h"
#include "foundation/log_events.h"
#include "foundation/png_images.h"
#include "foundation/program_resources.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "render/images/bitmap32_draw.h"
#include "render/images/bmp_reader.h"
#include "render/images/jpeg_glue.h"
#include "render/images/resamplers.h"

// Only hue and saturation are taken from it. The initial black has saturation 0, so recolouring
// with it gives greys.
std::uint32_t ReplacementColor32 = 0xFF000000u;

void SetNearestResampler(TBitmap32 &Bitmap) {
  // A class derived from TNearestResampler passes the test too and is kept.
  if (dynamic_cast<TNearestResampler *>(Bitmap.Resampler())) return;
  Bitmap.SetResampler(std::make_unique<TNearestResampler>());
}

void SetLanczosResampler(TBitmap32 &Bitmap) {
  auto *kernel = dynamic_cast<TKernelResampler *>(Bitmap.Resampler());
  // The exact type is asked for: a class derived from TKernelResampler is replaced by a plain one
  // instead of being given a new kernel.
  if (kernel && typeid(*kernel) == typeid(TKernelResampler)) {
    if (!dynamic_cast<const TLanczosKernel *>(&kernel->Kernel())) kernel->SetKernel(std::make_unique<TLanczosKernel>());
    return;
  }
  Bitmap.SetResampler(std::make_unique<TKernelResampler>(std::make_unique<TLanczosKernel>()));
}

// Different files can map to one resource: "a-b.png" and "a_b.png" both give A_B_PNG.
std::u16string ImageResName(const std::u16string &FileName) {
  const std::size_t sep = FileName.find_last_of(u"/\\");
  std::u16string name = UpperCaseW(sep == std::u16string::npos ? FileName : FileName.substr(sep + 1));
  std::replace(name.begin(), name.end(), u'.', u'_');
  std::replace(name.begin(), name.end(), u'-', u'_');
  return name;
}

void ApplyPixelCombiner(TBitmap32 &Bitmap, TPixelCombiner Combiner, void *UserData) {
  for (int y = 0; y < Bitmap.Height(); ++y) {
    std::uint32_t *row = Bitmap.ScanLine(y);
    for (int x = 0; x < Bitmap.Width(); ++x) {
      // Reset for each pixel, so the combiner always starts from transparent black. One that
      // returns without touching B, as GrayOutCombiner does for a transparent F, turns the pixel
      // into 0.
      std::uint32_t b = 0;
      Combiner(UserData, row[x], b, 255);
      row[x] = b;
    }
  }
}

// Alpha is ignored. Pure blue, 0x0000FF, has maximum 1 and minimum 0, so L = 0.5, S = 1 and H = (0
// + 4) / 6 = 0.667.
void RGBToHSL(std::uint32_t Color, float &H, float &S, float &L) {
  const float r = ((Color >> 16) & 0xFF) / 255.0f, g = ((Color >> 8) & 0xFF) / 255.0f, b = (Color & 0xFF) / 255.0f;
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  L = (mx + mn) / 2;
  // Greys, black and white have no hue; leaving here also keeps the divisions below from dividing
  // by 0.
  if (mx == mn) {
    H = 0;
    S = 0;
    return;
  }
  const float d = mx - mn;
  S = L > 0.5f ? d / (2 - mx - mn) : d / (mx + mn);
  // The sector is chosen by the strongest channel. With red strongest and g < b the hue would be
  // negative, so 6 is added: magenta gives (0 - 1) / 1 + 6 = 5, and 5 / 6 = 0.833.
  if (mx == r)
    H = (g - b) / d + (g < b ? 6 : 0);
  else if (mx == g)
    H = (b - r) / d + 2;
  else
    H = (r - g) / d + 4;
  H /= 6;
}

std::uint32_t HSLToRGB(float H, float S, float L) {
  // One channel's level at hue position t: it rises from p to q in the first sixth, stays at q up
  // to one half, falls back to p by two thirds and remains there. t is wrapped by a single turn,
  // which is enough for H in 0..1 shifted by a third.
  auto channel = [](float p, float q, float t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0f / 6) return p + (q - p) * 6 * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
    return p;
  };
  float r = L, g = L, b = L;
  if (S > 0) {
    const float q = L < 0.5f ? L * (1 + S) : L + S - L * S;
    const float p = 2 * L - q;
    // Red, green and blue read the same curve a third of a turn apart. For H = 2/3, S = 1, L =
    // 0.5, q is 1 and p is 0; blue is read at 1/3 and gets 1, the other two get 0, so the result
    // is 0xFF0000FF.
    r = channel(p, q, H + 1.0f / 3);
    g = channel(p, q, H);
    b = channel(p, q, H - 1.0f / 3);
  }
  auto to8 = [](float v) { return static_cast<std::uint32_t>(std::clamp(std::lround(v * 255), 0L, 255L)); };
  return 0xFF000000u | (to8(r) << 16) | (to8(g) << 8) | to8(b);
}

void TBlendMode::ReplaceColorCombiner(void *, std::uint32_t F, std::uint32_t &B, std::uint32_t M) {
  float rh, rs, rl, fh, fs, fl;
  RGBToHSL(ReplacementColor32, rh, rs, rl);
  RGBToHSL(F, fh, fs, fl);
  // HSLToRGB returns an opaque colour, so its alpha byte is cut off and F's put in its place.
  // Without that, soft edges would turn solid.
  const std::uint32_t c = (HSLToRGB(rh, rs, fl) & 0xFFFFFF) | (F & 0xFF000000u);
  B = BlendMem(c, B, M);
}

void TBlendMode::GrayOutCombiner(void *, std::uint32_t F, std::uint32_t &B, std::uint32_t M) {
  if (F == B) return;
  // The weight is out of 256 and reaches at most 255 x 255 / 256 = 254, so b is at least 2 and an
  // opaque F never covers B entirely. White over B = 0 gives 255 x 254 / 256 = 253 per channel, a
  // grey of 253.
  const std::uint32_t a = M * (F >> 24) / 256;
  if (a == 0) return;
  const std::uint32_t b = 256 - a;
  auto mix = [&](int shift) { return (((F >> shift) & 0xFF) * a + ((B >> shift) & 0xFF) * b) / 256; };
  const std::uint32_t grey = std::min<std::uint32_t>((mix(16) + mix(8) + mix(0)) / 3, 255);
  // The alpha byte is kept: the callers copy the result to pixels whose alpha does not count.
  B = (B & 0xFF000000u) | (grey << 16) | (grey << 8) | grey;
}

// ---- Loading images

namespace {

bool FileExistsW(const std::u16string &Name) {
  // With an error code passed in, a path that cannot be examined counts as not existing instead of
  // throwing.
  std::error_code ec;
  return !Name.empty() && std::filesystem::is_regular_file(Utf16ToUtf8(Name), ec);
}

// The bytes of the file, or of the resource named after it.
std::string ImageBytes(const std::u16string &FileName, bool FromResource) {
  if (FromResource) return LoadProgramResource(ImageResName(FileName));
  TDosStream file(FileName, foRead | foShareAllowRead, emAlways);
  return file.ReadString(file.GetSize());
}

// The extension with its dot. A dot before the last separator belongs to a folder, so
// "skins.v2/logo" has none.
std::u16string LowerExt(const std::u16string &FileName) {
  const std::size_t sep = FileName.find_last_of(u"/\\");
  const std::size_t dot = FileName.rfind(u'.');
  if (dot == std::u16string::npos || (sep != std::u16string::npos && dot < sep)) return u"";
  return LowerCaseW(FileName.substr(dot));
}

}  // namespace

// The extension decides even when the picture comes from a resource. False means only that the
// extension is unknown; a picture that fails to load raises an exception instead.
bool LoadImageToBitmap32(const std::u16string &FileName, TBitmap32 &Bitmap, bool FromResource) {
  const std::u16string ext = LowerExt(FileName);
  if (ext == u".png")
    LoadPngFileToBitmap32(FileName, Bitmap, FromResource);
  else if (ext == u".bmp")
    LoadBmpToBitmap32(FileName, Bitmap, FromResource);
  else if (ext == u".jpg")
    LoadJpegToBitmap32(FileName, Bitmap, FromResource);
  else
    return false;
  return true;
}

void LoadPngFileToBitmap32(const std::u16string &FileName, TBitmap32 &Bitmap, bool FromResource) {
  TMemoryStream data(ImageBytes(FileName, FromResource));
  Bitmap = std::move(*LoadPngBitmap32(data));
}

void LoadBmpToBitmap32(const std::u16string &FileName, TBitmap32 &Bitmap, bool FromResource) {
  // Decoding goes into a local bitmap that is moved out at the end, so a failure leaves the
  // caller's Bitmap as it was.
  TBitmap32 picture;
  TBmpError error;
  if (!ReadBmpImage(ImageBytes(FileName, FromResource), picture, error)) throw EInvalidGraphic(BmpErrorText(error));
  // Opaque first, so that the comparison with the key pixel below depends on colour alone and not
  // on alpha bytes from the file.
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) picture.Pixel(x, y) |= 0xFF000000u;
  // Every pixel of the top-left pixel's exact colour becomes transparent.
  const std::uint32_t key = picture.Pixel(0, 0);
  // The key was copied beforehand because this loop clears the alpha of the top-left pixel at its
  // first step. A key of 0xFFFF00FF leaves its matches as 0x00FF00FF.
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      if (picture.Pixel(x, y) == key) picture.Pixel(x, y) &= 0x00FFFFFFu;
  picture.DrawMode = TDrawMode::dmBlend;
  Bitmap = std::move(picture);
}

void LoadJpegToBitmap32(const std::u16string &FileName, TBitmap32 &Bitmap, bool FromResource) {
  // Unlike the PNG and BMP loaders, this one turns to the resource when the file does not exist.
  TMemoryStream data(ImageBytes(FileName, FromResource || !FileExistsW(FileName)));
  std::string messages;
  TMemoryStream bmp;
  TBitmap32 picture;
  TBmpError error;
  // The JPEG is first turned into a 24-bit BMP in memory and then read by the same BMP reader as
  // above. The decoder's messages matter only when one of the two steps fails.
  if (!DecodeJpegToBmp(data, bmp, 24, &messages) || !ReadBmpImage(bmp.DataString(), picture, error))
    throw EInvalidGraphic(messages.empty() ? "JPEG image is not valid" : messages.c_str());
  Bitmap = std::move(picture);
}

bool ImageResourceExists(const std::u16string &FileName) {
  return FindProgramResource(ImageResName(FileName)) != nullptr;
}

std::u16string FindFileOnPath(const std::u16string &FileName, const std::u16string &PathList) {
  const std::size_t sep = FileName.find_last_of(u"/\\");
  // A bare name is not tried as it stands, only in the folders of PathList. A name with a folder
  // that does not exist loses that folder and is searched for too: "old/a.png" with "x;y/" tries
  // x/a.png, then y/a.png.
  if (sep != std::u16string::npos && FileExistsW(FileName)) return FileName;
  const std::u16string name = sep == std::u16string::npos ? FileName : FileName.substr(sep + 1);
  std::u16string rest = PathList;
  while (!rest.empty()) {
    std::u16string dir;
    FetchTokenW(rest, u";", dir);
    if (!dir.empty() && (dir.back() == u'/' || dir.back() == u'\\')) dir.pop_back();
    // Empty entries, as in "a;;b", are skipped; otherwise the candidate would be "/" + name, in
    // the root folder.
    if (dir.empty()) continue;
    const std::u16string candidate = dir + u"/" + name;
    if (FileExistsW(candidate)) return candidate;
  }
  return u"";
}

// FromResource works both ways: true on entry skips the file search, and a hit among the resources
// sets it. Code that looks up several names with one variable must reset it in between, or later
// files are not searched for.
std::u16string LocateImageFile(const std::u16string &FileName, const std::u16string &PathList, bool &FromResource) {
  if (FileName.empty()) return u"";
  if (!FromResource) {
    std::u16string found = FindFileOnPath(FileName, PathList);
    if (!found.empty()) return found;
  }
  if (ImageResourceExists(FileName)) {
    FromResource = true;
    return FileName;
  }
  return u"";
}

// ---- Text, numbers and colours

namespace {

template <class S> void FetchToken(S &Text, const S &Delim, S &Token) {
  // An empty delimiter counts as not found. Searching for it would match at 0 and remove nothing,
  // and a caller looping until the text is empty would never finish.
  const std::size_t at = Delim.empty() ? S::npos : Text.find(Delim);
  if (at == S::npos) {
    Token = Text;
    Text.clear();
  } else {
    Token = Text.substr(0, at);
    Text.erase(0, at + Delim.size());
  }
}

}  // namespace

void FetchTokenA(std::string &S, const std::string &Delim, std::string &Token) {
  FetchToken(S, Delim, Token);
  Token = TrimA(Token);
}

void FetchTokenW(std::u16string &S, const std::u16string &Delim, std::u16string &Token) {
  FetchToken(S, Delim, Token);
  Token = TrimW(Token);
}

std::string GetTokenA(const std::string &S, const std::string &Delim, int N) {
  std::string rest = S, token;
  for (int i = 1; i <= N; ++i) {
    // Tested before each cut, so that running out of text gives an empty answer and not the
    // previous token again.
    if (rest.empty()) return "";
    FetchTokenA(rest, Delim, token);
  }
  return token;
}

// With ";" and N = 2, "a; b;c" and "X" give "a;X;c". Missing tokens are filled in as empty ones:
// "a" with N = 3 gives "a;;X".
std::string SetTokenA(const std::string &S, const std::string &NewValue, const std::string &Delim, int N) {
  std::string rest = S, token, out;
  for (int i = 1; i < N; ++i) {
    FetchTokenA(rest, Delim, token);
    out += token + Delim;
  }
  out += NewValue;
  if (!rest.empty()) {
    FetchTokenA(rest, Delim, token);  // the token NewValue replaces
    if (!rest.empty()) out += Delim + rest;
  }
  return out;
}

std::string StripTrailingSlash(const std::string &S) {
  if (!S.empty() && (S.back() == '/' || S.back() == '\\')) return S.substr(0, S.size() - 1);
  return S;
}

int ValIntDef(const std::string &S, int Default) {
  // The default handed over is one below the int range, so text that does not convert and numbers
  // too large for an int both end in Default. StrToIntDefA raises an error for the latter.
  const std::int64_t v = StrToInt64DefA(S, std::int64_t{INT32_MIN} - 1);
  if (v < INT32_MIN || v > INT32_MAX) return Default;
  return static_cast<int>(v);
}

std::int64_t StrToIntDefA(const std::string &S, std::int64_t Default) {
  std::int64_t v = 0;
  // StrToInt64DefA gives its default for text that does not convert; two
  // different defaults tell that apart from a value equal to one of them.
  const std::int64_t a = StrToInt64DefA(S, 0), b = StrToInt64DefA(S, 1);
  if (a != b) return Default;
  v = a;
  // Signed and unsigned 32-bit values both pass, from -2147483648 to 4294967295, which is why the
  // result is 64 bits wide; 4294967296 raises.
  if (v < INT32_MIN || v > static_cast<std::int64_t>(UINT32_MAX)) throw ERangeError("Range check error");
  return v;
}

std::u16string PickStringAW(const std::string &A, const std::u16string &W) {
  return A.empty() ? W : CodePageToUnicode(A, LegacyAnsiCodePage());
}

namespace {

// Value has red in its lowest byte, so clRed is 0x0000FF and clBlue 0xFF0000.
struct TColorName {
  const char *Name;
  TColor Value;
};

// The colour constants by name: the standard colours and the system colours
// (0xFF000000 + the colour's index).
constexpr TColorName kColorNames[] = {
    {"clBlack", 0x000000},          {"clMaroon", 0x000080},        {"clGreen", 0x008000},
    {"clOlive", 0x008080},          {"clNavy", 0x800000},          {"clPurple", 0x800080},
    {"clTeal", 0x808000},           {"clGray", 0x808080},          {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},            {"clLime", 0x00FF00},          {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},           {"clFuchsia", 0xFF00FF},       {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},          {"clMoneyGreen", 0xC0DCC0},    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},          {"clMedGray", 0xA4A0A0},       {"clNone", 0x1FFFFFFF},
    {"clDefault", 0x20000000},      {"clScrollBar", 0xFF000000},   {"clBackground", 0xFF000001},
    {"clActiveCaption", 0xFF000002}, {"clInactiveCaption", 0xFF000003}, {"clMenu", 0xFF000004},
    {"clWindow", 0xFF000005},       {"clWindowFrame", 0xFF000006}, {"clMenuText", 0xFF000007},
    {"clWindowText", 0xFF000008},   {"clCaptionText", 0xFF000009}, {"clActiveBorder", 0xFF00000A},
    {"clInactiveBorder", 0xFF00000B}, {"clAppWorkSpace", 0xFF00000C}, {"clHighlight", 0xFF00000D},
    {"clHighlightText", 0xFF00000E}, {"clBtnFace", 0xFF00000F},    {"clBtnShadow", 0xFF000010},
    {"clGrayText", 0xFF000011},     {"clBtnText", 0xFF000012},     {"clInactiveCaptionText", 0xFF000013},
    {"clBtnHighlight", 0xFF000014}, {"cl3DDkShadow", 0xFF000015},  {"cl3DLight", 0xFF000016},
    {"clInfoText", 0xFF000017},     {"clInfoBk", 0xFF000018},      {"clHotLight", 0xFF00001A},
    {"clGradientActiveCaption", 0xFF00001B}, {"clGradientInactiveCaption", 0xFF00001C},
    {"clMenuHighlight", 0xFF00001D}, {"clMenuBar", 0xFF00001E},
};

}  // namespace

TColor TextToColorA(const std::string &S, TColor Default) {
  if (S.empty()) return Default;
  // Only the full seven characters count as this form; a shorter "#FFF" goes on to the name and
  // number tests.
  if (S.size() == 7 && S[0] == '#') {
    auto pair = [&](std::size_t at) -> TColor {
      const int hi = HexDigitValueW(static_cast<unsigned char>(S[at]));
      const int lo = HexDigitValueW(static_cast<unsigned char>(S[at + 1]));
      return hi < 0 || lo < 0 ? 0 : static_cast<TColor>(hi * 16 + lo);
    };
    // The first pair is red and goes to the low byte: "#112233" gives 0x11 + 0x2200 + 0x330000 =
    // 0x332211.
    return pair(1) | (pair(3) << 8) | (pair(5) << 16);
  }
  for (const TColorName &c : kColorNames)
    if (LowerCaseAsciiA(c.Name) == LowerCaseAsciiA(S)) return c.Value;
  // Two different defaults reveal text that does not convert, as in StrToIntDefA, but here a value
  // beyond 32 bits raises the same conversion error.
  const std::int64_t a = StrToInt64DefA(S, 0), b = StrToInt64DefA(S, 1);
  if (a != b || a < INT32_MIN || a > static_cast<std::int64_t>(UINT32_MAX))
    throw EConvertError(u"'" + CodePageToUnicode(S, LegacyAnsiCodePage()) + u"' is not a valid integer value");
  return static_cast<TColor>(a);
}

// The letters set bits, so order and repeats do not matter and others are ignored: "Bi" gives 1 +
// 2 = 3. W is not read at all when A has any text, even text without a style letter.
std::uint32_t TextToFontStyles(const std::string &A, const std::u16string &W) {
  std::uint32_t styles = 0;
  auto add = [&](char16_t c) {
    switch (c) {
      case u'B': case u'b': styles |= 1; break;
      case u'I': case u'i': styles |= 2; break;
      case u'U': case u'u': styles |= 4; break;
      case u'S': case u's': styles |= 8; break;
      default: break;
    }
  };
  if (!A.empty())
    for (char c : A) add(static_cast<unsigned char>(c));
  else
    for (char16_t c : W) add(c);
  return styles;
}

bool ReplaceAllInPlaceW(const std::u16string &SubStr, const std::u16string &NewStr, std::u16string &S) {
  return ReplaceAllW(SubStr, NewStr, S);
}
