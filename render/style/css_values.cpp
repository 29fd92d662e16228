/*
 * Turns the text of CSS and HTML attribute values into numbers, enum codes, lengths and font
 * names, and lengths into pixels. The keyword parsers fold the text to the case of a constant
 * table and return the table's value or a fallback; CssValueToInt chooses the parser by property.
 * Lengths take two steps: ParseCssLength stores a number with its kind, and LengthToPixels,
 * FontSizeToPixels or NormalizeLength later applies the font height and the resolution. A font
 * list is tried item by item against a TInstalledFonts object. No function here keeps changing
 * state between calls, so their order is free.
 */
#include "render/style/css_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "foundation/exceptions.h"
#include "foundation/name_hashes.h"
#include "foundation/text_utils.h"
#include "msgformat/html_text_utils.h"
#include "platform/utf.h"

namespace render {

namespace {

struct TColorEntry {
  std::uint32_t Key;
  std::uint32_t Color;
};
// The entries must ascend by Key, because FindNamedColor searches them by halving; an entry out of
// order may not be found.
constexpr TColorEntry kNamedColors[] = {
#include "render/style/named_colors.inc"
};

bool IsTrimmed(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r'; }

// The result is a view into S, so the caller's text must outlive it.
std::string_view Trim(std::string_view S) {
  while (!S.empty() && IsTrimmed(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsTrimmed(S.back())) S.remove_suffix(1);
  return S;
}

std::string Lower(std::string_view S) { return LowerCaseAsciiA(S); }
std::string Upper(std::string_view S) { return UpperCaseAsciiA(S); }

// Name has to be written in the case the parser folds its text to (Lower or Upper), or the entry
// can never match.
struct TKeyword {
  const char *Name;
  std::int32_t Value;
};

// The value of the first keyword equal to the text (compared in the case of the table), else Fallback.
template <std::size_t N>
std::int32_t Keyword(const std::string &Text, const TKeyword (&Table)[N], std::int32_t Fallback) {
  for (const TKeyword &K : Table)
    if (Text == K.Name) return K.Value;
  return Fallback;
}

// A decimal number with optional sign, fraction and exponent; false when none starts the text.
bool ReadNumber(std::string_view S, double &V) {
  // from_chars takes a minus sign but no plus, so one leading plus is dropped first.
  if (!S.empty() && S.front() == '+') S.remove_prefix(1);
  const auto R = std::from_chars(S.data(), S.data() + S.size(), V);
  // Text after the number is ignored: "12px" reads as 12. On failure V keeps the value the caller
  // gave it.
  return R.ec == std::errc();
}

}  // namespace

// Upper-casing makes the lookup independent of case, so the keys in the table have to be made from
// upper-case names.
std::uint32_t ColorNameKey(std::string_view Name) { return Crc32OfAnsi(Upper(Name)); }

// Only the key is compared, not the name; a key that is not in the table gives kNoColor.
std::int32_t FindNamedColor(std::uint32_t Key) {
  const auto *It = std::lower_bound(std::begin(kNamedColors), std::end(kNamedColors), Key,
                                    [](const TColorEntry &E, std::uint32_t K) { return E.Key < K; });
  return It != std::end(kNamedColors) && It->Key == Key ? static_cast<std::int32_t>(It->Color) : kNoColor;
}

// Axis gives the position words their meaning: 1 is horizontal, 2 vertical, and another value
// turns them off except "center". A word of the other axis means the middle, so "top" on axis 1 is
// 50 percent and "right" is 100 percent. Out is written on each path, and its kind is also the
// return value.
TFontSizeType ParseCssLength(std::string_view Text, int Axis, TLenght &Out) {
  // A slash ends the length, so "12px/14px" is read as "12px".
  const std::string T = Lower(Trim(Text.substr(0, std::min(Text.find('/'), Text.size()))));
  const auto Set = [&Out](double V, TFontSizeType K) {
    Out.value = V;
    Out.typbw = K;
    return K;
  };
  if (Axis == 1) {
    if (T == "top" || T == "bottom") return Set(50, fsPercent);
    if (T == "left") return Set(0, fsPX);
    if (T == "right") return Set(100, fsPercent);
  } else if (Axis == 2) {
    if (T == "left" || T == "right") return Set(50, fsPercent);
    if (T == "top") return Set(0, fsPX);
    if (T == "bottom") return Set(100, fsPercent);
  }
  // PrefixLen is npos when the whole text consists of number characters, which is how a bare
  // number is told from one with a unit.
  const std::size_t PrefixLen = T.find_first_not_of("+-.0123456789");
  const std::string_view Prefix = std::string_view(T).substr(0, std::min(PrefixLen, T.size()));
  double Num = 0;
  if (!ReadNumber(Prefix, Num)) Num = 0;
  // A bare number counts as pixels, "12" giving 12 fsPX. A signed one goes on, since "+2" means a
  // relative step. This must precede the size check, or "0" would be refused.
  if (!T.empty() && PrefixLen == std::string::npos && T[0] != '+' && T[0] != '-') return Set(Num, fsPX);
  // Empty text and a single other character stop here; the code below takes the last two
  // characters and reads the first and last one.
  if (T.size() < 2) return Set(0, fsError);
  static const TKeyword kSizes[] = {
      {"xx-small", fsXX_Small}, {"x-small", fsX_Small}, {"small", fsSmall},     {"medium", fsMedium},
      {"large", fsLarge},       {"x-large", fsX_Large}, {"xx-large", fsXX_Large}, {"larger", fsLarger},
      {"smaller", fsSmaller},   {"thin", fsthin},       {"thick", fsthick},     {"border", fsborder},
      {"auto", fsAuto}};
  const std::int32_t K = Keyword(T, kSizes, -1);
  if (K >= 0) return Set(0, static_cast<TFontSizeType>(K));
  if (T == "center") return Set(50, fsPercent);
  static const TKeyword kUnits[] = {{"em", fsEM}, {"ex", fsEX}, {"px", fsPX}, {"in", fsIN},
                                    {"cm", fsCM}, {"mm", fsMM}, {"pt", fsPT}, {"pc", fsPC}};
  // The number comes from the prefix and the unit from the last two characters: "1.5em" gives 1.5
  // fsEM, and "12 pt" works too. A unit without a number gives 0.
  const std::int32_t U = Keyword(T.substr(T.size() - 2), kUnits, -1);
  if (U >= 0) return Set(Num, static_cast<TFontSizeType>(U));
  double V = 0;
  if (T.back() == '%') return ReadNumber(std::string_view(T).substr(0, T.size() - 1), V) ? Set(V, fsPercent) : Set(0, fsError);
  // The sign moves into the kind and the number is stored without it: "-1" becomes 1 with fsMinus.
  // FontSizeToPixels puts the direction back from the kind.
  if (T[0] == '+' || T[0] == '-')
    return ReadNumber(std::string_view(T).substr(1), V) ? Set(V, T[0] == '+' ? fsPlus : fsMinus) : Set(0, fsError);
  // The kind is fsError, yet a leading number is still left in Out.value, so callers have to look
  // at the kind.
  ReadNumber(T, V);
  return Set(V, fsError);
}

namespace {
// Only lower-case letters are known, so the text must be lowered beforehand, as ParseColorOnce
// does.
int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// H must hold at least six characters. Red goes into the lowest byte: "ff8000" gives 255 + 128 *
// 256 = 33023.
std::int32_t ParseHex6(std::string_view H) {
  std::int32_t Rgb[3];
  for (int i = 0; i < 3; ++i) {
    const int A = HexDigit(H[2 * i]), B = HexDigit(H[2 * i + 1]);
    if (A < 0 || B < 0) return kInvalidValue;
    Rgb[i] = A * 16 + B;
  }
  return Rgb[0] | (Rgb[1] << 8) | (Rgb[2] << 16);
}

// Expects trimmed, lower-case text that begins with "rgb". Numbers and percentages may be mixed:
// "rgb(100%, 0, 300)" gives 255, 0 and 255, packed as 16711935.
std::int32_t ParseRgb(std::string_view T) {
  std::size_t P = 3;
  while (P < T.size() && T[P] == ' ') ++P;
  if (P >= T.size() || T[P] != '(' || T.find(')', 1) == std::string_view::npos) return kInvalidValue;
  ++P;
  std::int32_t C[3];
  for (int i = 0; i < 3; ++i) {
    while (P < T.size() && T[P] == ' ') ++P;
    int Sign = 1;
    if (P < T.size() && (T[P] == '+' || T[P] == '-')) Sign = T[P++] == '-' ? -1 : 1;
    const std::size_t D = P;
    // Reading stops after 12 digits so that N cannot overflow; a longer run of digits is then
    // refused.
    long long N = 0;
    while (P < T.size() && T[P] >= '0' && T[P] <= '9' && P - D < 12) N = N * 10 + (T[P++] - '0');
    if (P == D) return kInvalidValue;
    if (P < T.size() && T[P] >= '0' && T[P] <= '9') return kInvalidValue;
    if (P < T.size() && T[P] == '%') {
      // Percentages are scaled to 0..255 before the clamp: 50% is 127.5, rounded to 128.
      N = std::llrint(static_cast<double>(N) * 255.0 / 100.0);
      ++P;
    }
    while (P < T.size() && T[P] == ' ') ++P;
    // Values out of range are pulled in, not refused: -10 becomes 0 and 300 becomes 255.
    C[i] = static_cast<std::int32_t>(std::clamp<long long>(Sign * N, 0, 255));
    if (i < 2) {
      if (P >= T.size() || T[P] != ',') return kInvalidValue;
      ++P;
    }
  }
  // The parenthesis must be the last character, so a fourth component is refused. The position is
  // compared first, which keeps T[P] inside the text.
  if (P != T.size() - 1 || T[P] != ')') return kInvalidValue;
  return C[0] | (C[1] << 8) | (C[2] << 16);
}

std::int32_t ParseColorOnce(std::string_view Given) {
  const std::string T = Lower(Trim(Given));
  if (T.size() <= 2) return kInvalidValue;
  if (T[0] == '#') {
    // The short form doubles each digit: "#f80" is read as "ff8800". The temporary string lives
    // until ParseHex6 has returned.
    if (T.size() == 4) return ParseHex6(std::string{T[1], T[1], T[2], T[2], T[3], T[3]});
    return T.size() == 7 ? ParseHex6(std::string_view(T).substr(1)) : kInvalidValue;
  }
  // Text that begins with "rgb" is decided here and does not reach the table of names.
  if (T.compare(0, 3, "rgb") == 0) return ParseRgb(T);
  if (T == "transparent") return kTransparent;
  return FindNamedColor(ColorNameKey(Given));
}
}  // namespace

// Refused text leaves Kind as TLineHeight sets it by default, so callers tell success by Kind, not
// by Value or Len.
TLineHeight ParseLineHeight(std::string_view Text) {
  TLineHeight Out;
  const std::string T = Lower(Trim(Text));
  if (T == "normal") {
    Out.Kind = TLineHeight::Normal;
    return Out;
  }
  if (T.empty() || T[0] == '-') return Out;
  // A number without a unit is a factor, not pixels, so it has to be caught before ParseCssLength,
  // which would make "1.5" into 1.5 fsPX.
  if (T.find_first_not_of("+.0123456789") == std::string::npos) {
    if (ReadNumber(T[0] == '+' ? std::string_view(T).substr(1) : std::string_view(T), Out.Value)) Out.Kind = TLineHeight::Factor;
    return Out;
  }
  // Only real units and percentages count; "auto" or "thin" parse as lengths but leave Kind alone.
  switch (ParseCssLength(T, 0, Out.Len)) {
    case fsEM: case fsEX: case fsPX: case fsIN: case fsCM: case fsMM: case fsPT: case fsPC: case fsPercent:
      // The minus test above sees only the first character; "+-5px" passes it and is read as -5,
      // which is stopped here.
      if (Out.Len.value >= 0) Out.Kind = TLineHeight::Length;
      break;
    default: break;
  }
  return Out;
}

// The second try is made only after kInvalidValue and only for exactly six characters, counted
// before trimming, so that hex digits can be read without their "#".
std::int32_t ParseCssColor(std::string_view Text) {
  std::int32_t C = ParseColorOnce(Text);
  if (C == kInvalidValue && Text.size() == 6) C = ParseColorOnce("#" + std::string(Text));
  return C;
}

std::string ColorToHtmlText(std::int32_t Color) { return ColorToHtmlHex(static_cast<std::uint32_t>(Color)); }

// Takes a single word: a list such as "underline overline" matches nothing and gives 0, as does
// "none".
std::int32_t ParseTextDecoration(std::string_view Text) {
  static const TKeyword K[] = {{"underline", 1}, {"overline", 2}, {"line-through", 3}, {"blink", 4},
                               {"underthrough", 5}, {"error", 6}, {"errorline", 6}};
  return Keyword(Lower(Trim(Text)), K, 0);
}

std::int32_t ParseFontWeight(std::string_view Text) {
  const std::string T = Upper(Trim(Text));
  // The number is tried first, with -1 standing for "not a number": "600" gives 600, while "bold"
  // falls through to the table and gives 700.
  const std::int64_t N = StrToInt64DefA(T, -1);
  if (N != -1) return static_cast<std::int32_t>(N);
  // The relative words have fixed values here; the inherited weight plays no part.
  static const TKeyword K[] = {{"LIGHTER", 300}, {"NORMAL", 400}, {"BOLD", 700}, {"BOLDER", 900}, {"BORDER", 1}};
  return Keyword(T, K, kInvalidValue);
}

// Zero is a real value here and in the next three parsers, so unknown text is reported as
// kInvalidValue instead of 0.
std::int32_t ParseFontStyle(std::string_view Text) {
  static const TKeyword K[] = {{"NORMAL", 0}, {"ITALIC", 1}, {"OBLIQUE", 2}};
  return Keyword(Upper(Trim(Text)), K, kInvalidValue);
}

std::int32_t ParseTextAlign(std::string_view Text) {
  static const TKeyword K[] = {{"LEFT", 0}, {"RIGHT", 1}, {"CENTER", 2}, {"JUSTIFY", 3}};
  return Keyword(Upper(Trim(Text)), K, kInvalidValue);
}

std::int32_t ParseBorderCollapse(std::string_view Text) {
  static const TKeyword K[] = {{"SEPARATE", 0}, {"COLLAPSE", 1}};
  return Keyword(Upper(Trim(Text)), K, kInvalidValue);
}

std::int32_t ParseTableLayout(std::string_view Text) {
  static const TKeyword K[] = {{"AUTO", 0}, {"FIXED", 1}};
  return Keyword(Upper(Trim(Text)), K, kInvalidValue);
}

// Zero means an unknown word. Codes 1, 4, 5, 6, 11 and 12 are the ones for which ListMarkerText
// makes a text.
std::int32_t ParseListStyleType(std::string_view Text) {
  static const TKeyword K[] = {{"DISC", 1},        {"SQUARE", 2},      {"CIRCLE", 3},      {"1", 4},
                               {"DECIMAL", 4},     {"A", 5},           {"LOWER-ALPHA", 5}, {"UPPER-ALPHA", 6},
                               {"I", 8},           {"LOWER-ROMAN", 11}, {"UPPER-ROMAN", 12}, {"DIR", 9}};
  return Keyword(Upper(Trim(Text)), K, 0);
}

std::int32_t ParseBorderStyle(std::string_view Text) {
  static const TKeyword K[] = {{"none", 1},   {"hidden", 2}, {"dotted", 3}, {"dashed", 4}, {"solid", 5},
                               {"double", 6}, {"groove", 7}, {"ridge", 8},  {"inset", 9},  {"outset", 10}};
  return Keyword(Lower(Trim(Text)), K, 0);
}

// The text is not trimmed here, nor in the parsers below down to ParseInputType: a surrounding
// blank makes the word unknown and gives the fallback.
std::int32_t ParseWhiteSpace(std::string_view Text) {
  static const TKeyword K[] = {{"PRE", twsPre}, {"NOWRAP", twsNowrap}};
  return Keyword(Upper(Text), K, twsNormal);
}

std::int32_t ParseFloat(std::string_view Text) {
  static const TKeyword K[] = {{"LEFT", 1}, {"RIGHT", 2}};
  return Keyword(Upper(Text), K, 0);
}

// Unknown text gives the same result as "repeat", so the caller cannot tell the two apart.
std::int32_t ParseBackgroundRepeat(std::string_view Text) {
  static const TKeyword K[] = {{"repeat", repeatxy}, {"repeat-x", repeatx}, {"repeat-y", repeaty}, {"no-repeat", norepeat}};
  return Keyword(Lower(Text), K, repeatxy);
}

std::int32_t ParseVerticalAlign(std::string_view Text) {
  static const TKeyword K[] = {{"BASELINE", VATbaseline}, {"SUB", VATsub},       {"SUPER", VATsuper},
                               {"TOP", VATtop},           {"TEXT-TOP", VATtexttop}, {"MIDDLE", VATmiddle},
                               {"BOTTOM", VATbottom},     {"TEXT-BOTTOM", VATtextbottom}};
  return Keyword(Upper(Text), K, VATbaseline);
}

std::int32_t ParseCursor(std::string_view Text) {
  static const TKeyword K[] = {
      {"auto", cursauto},         {"crosshair", curscrosshair}, {"default", cursdefault}, {"pointer", curspointer},
      {"move", cursmove},         {"e-resize", curseresize},    {"ne-resize", cursneresize},
      {"nw-resize", cursnwresize}, {"n-resize", cursnresize},   {"se-resize", cursseresize},
      {"sw-resize", cursswresize}, {"s-resize", curssresize},   {"w-resize", curswresize}, {"text", curstext},
      {"wait", curswait},         {"help", curshelp},           {"mailto", cursMailTo}};
  return Keyword(Lower(Text), K, cursError);
}

std::int32_t ParseInputType(std::string_view Text) {
  static const TKeyword K[] = {{"TEXT", ITtext},     {"PASSWORD", ITpassword}, {"CHECKBOX", ITcheckbox},
                               {"RADIO", ITradio},   {"SUBMIT", ITsubmit},     {"RESET", ITreset},
                               {"FILE", ITfile},     {"HIDDEN", IThidden},     {"IMAGE", ITimage},
                               {"BUTTON", ITButton}, {"SELECT", ITSelect},     {"OPTION", ITOption},
                               {"SPIN", ITspin},     {"DATE", ITdate},         {"TIME", ITtime},
                               {"MASK", ITmask}};
  return Keyword(Upper(Text), K, ITerror);
}

// The whole text must be one of the codes; a longer tag such as "en-us" gives lnidError.
TLangsCode ParseLang(std::string_view Text) {
  static const TKeyword K[] = {{"EN", lnidEnglish}, {"RU", lnidRusian},  {"ZH", lnidChinese}, {"GR", lnidGreek},
                               {"AR", lnidArabic},  {"FR", lnidFrance},  {"UA", lnidUkraine}, {"DE", lnidGerman},
                               {"IT", lnidItalian}, {"HL", lnidGolland}, {"PT", lnidPortugal}, {"HE", lnidEvreisk},
                               {"JA", lnidJapan},   {"CZ", lnidCzech},   {"KR", lnidkarea}};
  return static_cast<TLangsCode>(Keyword(Upper(Trim(Text)), K, lnidError));
}

// Several spellings share one code, for example "UTF8" and "UTF-8". The name must match in full
// after trimming and upper-casing; otherwise the result is csiderror.
TCharSetsCode CharsetByName(std::string_view Text) {
  static const TKeyword K[] = {
      {"BIG5", csidChinBig5},          {"WINOWS-1254", csidWin1254},    {"ISO-8859-2", csidiso_8859_2},
      {"ISO-8859-4", csidiso_8859_4},  {"WINDOWS-1251", csidWin1251},   {"IBM866", csidibm866},
      {"KOI8-R", csidkoi8r},           {"ISO-8859-15", csidiso_8859_15}, {"MAC", csidibm866},
      {"WINDOWS-1250", csidWin1250},   {"IBM-866", csidibm866},         {"WINDOWS1250", csidWin1250},
      {"DEFAULT", csiddefault},        {"WIN1250", csidWin1250},        {"ISO-8859-1", csidiso_8859_1},
      {"WINDOWS-1254", csidWin1254},   {"LATIN-1", csidiso_8859_1},     {"WINDOWS-1255", csidWin1255},
      {"GB2312", csidChin2312},        {"WINDOWS-1256", csidWin1256},   {"ISO-8859-5", csidiso_8859_5},
      {"WINDOWS-1258", csidWin1258},   {"ISO-2022-JP", csidISO_2022_JP}, {"UTF8", csidUTF8},
      {"KOI8R", csidkoi8r},            {"UTF-8", csidUTF8},             {"WINDOWS-1252", csidWin1252},
      {"ISO-2022-KR", csidiso_2022_kr}, {"WINDOWS-1253", csidWin1253},  {"KOI8U", csidkoi8u},
      {"WIN1251", csidWin1251},        {"KOI8-U", csidkoi8u},           {"CHINBIG5", csidChinBig5},
      {"LATIN-9", csidiso_8859_15},    {"GREEK", csidWin1253},          {"LATIN9", csidiso_8859_15},
      {"WINDOWS-1257", csidWin1257},   {"WINDOWS-874", csidTHAI},       {"BALTIC", csidWin1257},
      {"ISO-8859-7", csidiso_8859_7},  {"WINDOWS1257", csidWin1257},    {"ISO-8859-9", csidWin1254}};
  return static_cast<TCharSetsCode>(Keyword(Upper(Trim(Text)), K, csiderror));
}

// What a refused value looks like depends on the property: kInvalidValue, 0, 1 or the parser's own
// default.
std::int32_t CssValueToInt(std::string_view Text, TCssParam Param) {
  switch (Param) {
    case paBorderBCOLOR: case paBorderLCOLOR: case paBorderRCOLOR: case paBorderTCOLOR: case paCOLOR:
    case paBGCOLOR:
      return ParseCssColor(Text);
    case paBorderCollapse: return ParseBorderCollapse(Text);
    case paTEXTALIGN: return ParseTextAlign(Text);
    case paFONTSTYLE: return ParseFontStyle(Text);
    case paFONTWEIGHT: return ParseFontWeight(Text);
    case paBGREPEAT: return ParseBackgroundRepeat(Text);
    case paBorderTI: case paCELLPADDING: case paInpSIZE: case paMAXLENGTH: case paTABINDEX: case paROWS:
    case paCOLS: case paSelSize: case painpmax: case painpmin: case palinepadding:
      return static_cast<std::int32_t>(StrToInt64DefA(Text, 0));
    case paColSpan: case paRowSpan: case paListStart:
      // Spans and list starts count from one, so an unreadable number becomes 1 here, not 0.
      return static_cast<std::int32_t>(StrToInt64DefA(Text, 1));
    case paTlayout: return ParseTableLayout(Text);
    case paListTYPE: return ParseListStyleType(Text);
    case paLang: return ParseLang(Text);
    case padecoration: return ParseTextDecoration(Text);
    case paWhitespace: return ParseWhiteSpace(Text);
    case pacursor: return ParseCursor(Text);
    case paInpType: return ParseInputType(Text);
    case pavalign: return ParseVerticalAlign(Text);
    case pafloat: return ParseFloat(Text);
    // Properties without an integer form, such as the font size, must not be passed: they raise an
    // exception that names the property.
    default:
      throw Exception(u"Error in calculating param \"" + Utf8ToUtf16(CssParamName(Param)) + u"\"");
  }
}

// Compares against the names one after another. They have to be upper-case to match, and an
// unknown name gives panill.
TCssParam CssPropertyByName(std::string_view Name) {
  const std::string U = Upper(Trim(Name));
  for (int i = 0; i < kCssParamCount; ++i)
    if (CssParamName(static_cast<TCssParam>(i)) == U) return static_cast<TCssParam>(i);
  return panill;
}

// ---- font families ----

TInstalledFonts::TInstalledFonts(std::vector<std::string> Families,
                                 std::vector<std::pair<std::string, std::string>> Generic)
    : fGeneric(std::move(Generic)) {
  // Has searches by halving and upper-cases its argument, so the names must be stored upper-case
  // and sorted.
  for (std::string &F : Families) fFamilies.push_back(Upper(F));
  std::sort(fFamilies.begin(), fFamilies.end());
}

bool TInstalledFonts::Has(std::string_view Family) const {
  return std::binary_search(fFamilies.begin(), fFamilies.end(), Upper(Family));
}

// The first pair with that name wins, whatever its case; the result is empty when there is none.
std::string TInstalledFonts::ForGeneric(std::string_view Generic) const {
  for (const auto &[Name, Family] : fGeneric)
    if (Lower(Name) == Lower(Generic)) return Family;
  return {};
}

namespace {
bool IsGenericFamily(const std::string &F) {
  return F == "serif" || F == "sans-serif" || F == "cursive" || F == "fantasy" || F == "monospace";
}

// The generic family of a face mail commonly names, nil for others.
const char *GenericKindOf(const std::string &Lowered) {
  static const struct {
    const char *Face, *Kind;
  } kKinds[] = {
      {"courier new", "monospace"},  {"courier", "monospace"},       {"consolas", "monospace"},
      {"lucida console", "monospace"}, {"monaco", "monospace"},      {"menlo", "monospace"},
      {"arial", "sans-serif"},       {"helvetica", "sans-serif"},    {"helvetica neue", "sans-serif"},
      {"verdana", "sans-serif"},     {"tahoma", "sans-serif"},       {"segoe ui", "sans-serif"},
      {"calibri", "sans-serif"},     {"trebuchet ms", "sans-serif"}, {"geneva", "sans-serif"},
      {"times new roman", "serif"},  {"times", "serif"},             {"georgia", "serif"},
      {"garamond", "serif"},         {"cambria", "serif"},           {"palatino", "serif"},
  };
  for (const auto &K : kKinds)
    if (Lowered == K.Face) return K.Kind;
  return nullptr;
}

// One item of a family list: the font to use, empty when it fails. Without
// Kind a name the machine lacks gives no face of its kind.
std::string TryFamily(std::string Item, int Charset, const TInstalledFonts &Fonts, const std::string &DefaultName,
                      bool Kind = true) {
  // The tests below compare lower-case names. A face found directly is returned in lower case too,
  // not as the list spelled it.
  Item = Lower(Item);
  if (IsGenericFamily(Item)) {
    // For these two charsets "serif" stands for a fixed list, resolved by a nested call. That list
    // holds no generic name, so the nesting stops there. The call falls back to DefaultName, so
    // this item fails only when DefaultName is empty.
    if (Item == "serif" && (Charset == 238 || Charset == 204))
      return ResolveFontFamily(Charset == 238 ? "Times New Roman, Bodoni, Garamond, Minion Web, ITC Stone Serif, "
                                                "MS Georgia, Bitstream Cyberbit"
                                              : "Arial, Adobe Minion Cyrillic, Excelcior Cyrillic Upright, Monotype "
                                                "Albion 70, Bitstream Cyberbit, ER Bukinst",
                               Charset, Fonts, DefaultName);
    // On Linux the font system chooses a face for each generic family.
    return Lower(Fonts.ForGeneric(Item));
  }
  // An installed face goes before the font system's substitute for the name.
  if (Fonts.Has(Item)) return Item;
  // The font system's own substitute, as it would match the name.
  if (std::string S = Fonts.Substitute(Item); !S.empty()) return Lower(S);
  // A family mail often names that the machine lacks stands for its kind:
  // the face the font system chooses for that generic family.
  if (!Kind) return {};
  if (const char *Generic = GenericKindOf(Item)) return Lower(Fonts.ForGeneric(Generic));
  return {};
}

// Blanks go first so that the quotes are at the ends when they are stripped.
std::string CleanItem(std::string_view Item) {
  std::string S(Trim(Item));
  StripQuotesA(S);
  return S;
}
}  // namespace

bool IsMonospaceAlone(std::string_view List) { return Lower(Trim(List)) == "monospace"; }

// Runs over the list twice: first for faces that are present or have a substitute, then also for
// faces of the same kind. With only Georgia installed and no substitutes, "Calibri, Georgia" gives
// "georgia"; a single run would have turned Calibri into the sans-serif face before Georgia was
// tried.
std::string ResolveFontFamily(std::string_view List, int Charset, const TInstalledFonts &Fonts,
                              const std::string &DefaultName) {
  std::vector<std::string> Items;
  // At least one item is stored even for an empty list, which Items.back() below relies on.
  for (std::size_t From = 0;;) {
    const std::size_t Comma = List.find(',', From);
    Items.push_back(CleanItem(List.substr(From, Comma == std::string_view::npos ? std::string_view::npos : Comma - From)));
    if (Comma == std::string_view::npos) break;
    From = Comma + 1;
  }
  // A face that is really there, the name's own or the font system's for
  // it, before any name stands for its kind's face.
  for (std::size_t i = 0; i + 1 < Items.size(); ++i) {
    std::string R = TryFamily(Items[i], Charset, Fonts, DefaultName, false);
    if (!R.empty()) return R;
  }
  // A list of one item needs no separate first try, because the last step tests presence and
  // substitute before kind. A closing "DEFAULT" is not looked up as a font.
  if (Items.size() > 1 && Upper(Items.back()) != "DEFAULT")
    if (std::string R = TryFamily(Items.back(), Charset, Fonts, DefaultName, false); !R.empty()) return R;
  for (std::size_t i = 0; i + 1 < Items.size(); ++i) {
    std::string R = TryFamily(Items[i], Charset, Fonts, DefaultName);
    if (!R.empty()) return R;
  }
  // The word itself is returned, not DefaultName, so callers have to handle "DEFAULT" as a result.
  if (Upper(Items.back()) == "DEFAULT") return "DEFAULT";
  // DefaultName is looked up only if it is not a generic word: a default of "serif" with charset
  // 238 or 204 would lead back into this function without end.
  std::string R = TryFamily(Items.back(), Charset, Fonts, DefaultName);
  // The default face too is the one the font system matches for it.
  if (R.empty() && Fonts.HasSubstitute() && !Fonts.Has(DefaultName) && !IsGenericFamily(Lower(DefaultName)))
    R = TryFamily(DefaultName, Charset, Fonts, DefaultName);
  return R.empty() ? DefaultName : R;
}

// ---- list markers ----

std::string RomanNumeral(int N) {
  // Zero and negative numbers have no Roman form and give an empty text.
  if (N <= 0) return {};
  // The values must descend, with the subtractive pairs among them, because the largest that fits
  // is taken each time: 1994 gives M, CM, XC, IV.
  static const TKeyword K[] = {{"M", 1000}, {"CM", 900}, {"D", 500}, {"CD", 400}, {"C", 100}, {"XC", 90}, {"L", 50},
                               {"XL", 40},  {"X", 10},   {"IX", 9},  {"V", 5},    {"IV", 4},  {"I", 1}};
  std::string Out;
  for (const TKeyword &D : K)
    for (; N >= D.Value; N -= D.Value) Out += D.Name;
  return Out;
}

std::u16string RomanNumeralW(int N) { return Utf8ToUtf16(RomanNumeral(N)); }

std::string ListMarkerText(int Code, int N) {
  switch (Code) {
    // A single byte, the degree sign in Latin-1, and not valid UTF-8.
    case 1: return "\xB0";
    case 4: return std::to_string(N) + ".";
    case 5: case 6: {
      // Brings N into 0..25, also when it is negative. 1 gives 'a', 26 leaves 0 and gives 'z', and
      // 27 starts again at 'a'. Code 6 subtracts 32 for the capital, so 28 gives 'B'.
      const int M = ((N % 26) + 26) % 26;
      const char Letter = static_cast<char>((M == 0 ? 'z' : 'a' + M - 1) - (Code == 6 ? 32 : 0));
      return std::string(1, Letter) + ".";
    }
    case 11: return Lower(RomanNumeral(N)) + ".";
    case 12: return RomanNumeral(N) + ".";
    default: return {};
  }
}

std::u16string ListMarkerTextW(int Code, int N) {
  // The byte text of code 1 cannot go through the UTF-8 conversion, so this marker is made
  // directly; the others are plain ASCII.
  if (Code == 1) return u"\u00B0";
  return Utf8ToUtf16(ListMarkerText(Code, N));
}

// The upper-case copy U serves only for comparisons; the name is cut from Value and keeps its
// case. "none" gives an empty text.
std::u16string UnquoteImageValue(std::u16string_view Value) {
  std::u16string U(Value);
  for (char16_t &C : U)
    if (C >= u'a' && C <= u'z') C = static_cast<char16_t>(C - 32);
  if (U == u"NONE") return {};
  std::size_t Q = Value.find(u'"');
  if (Q == std::u16string_view::npos) Q = Value.find(u'\'');
  if (Q == std::u16string_view::npos) {
    // url(name) without quotes: the name between the parentheses, trimmed.
    if (U.rfind(u"URL(", 0) != 0) return std::u16string(Value);
    std::u16string_view In = Value.substr(4);
    // The parenthesis goes before the blanks, so "url( a.png )" gives "a.png".
    if (!In.empty() && In.back() == u')') In.remove_suffix(1);
    while (!In.empty() && (In.front() == u' ' || In.front() == u'\t')) In.remove_prefix(1);
    while (!In.empty() && (In.back() == u' ' || In.back() == u'\t')) In.remove_suffix(1);
    return std::u16string(In);
  }
  std::size_t E = Value.find(u'"', Q + 1);
  if (E == std::u16string_view::npos) E = Value.find(u'\'', Q + 1);
  // In url("a.png") Q is 4 and E is 10, which gives the five characters from position 5. Without a
  // closing quote the rest of the text is taken.
  return std::u16string(Value.substr(Q + 1, E == std::u16string_view::npos ? std::u16string_view::npos : E - Q - 1));
}

// Writes the bare bytes, with neither a length nor a terminating zero.
void WriteAnsiText(TStream &S, std::string_view Text) {
  if (!Text.empty()) S.Write(Text.data(), static_cast<std::int64_t>(Text.size()));
}

// ---- pixels ----

namespace {
// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int Round(double V) { return static_cast<int>(std::nearbyint(V)); }

// The pixels of the absolute units and em/ex; false for the other kinds.
bool AbsolutePixels(const TLenght &L, int H, double P, double &Px) {
  // H is the font height for em and ex, P the pixels per inch for the rest: 12pt at 96 gives 16.
  // Px stays untouched when the result is false.
  switch (L.typbw) {
    case fsEM: Px = L.value * H; return true;
    case fsEX: Px = L.value * H / 1.3; return true;
    case fsIN: Px = L.value * P; return true;
    case fsCM: Px = L.value * P / 2.52; return true;
    case fsMM: Px = L.value * P / 25.2; return true;
    case fsPT: Px = L.value * P / 72; return true;
    case fsPC: Px = L.value * P * 12 / 72; return true;
    default: return false;
  }
}
}  // namespace

int LengthToPixels(const TLenght &L, int H, double PixelsPerInch) {
  // Kinds without a case below, fsPX among them, keep this number as pixels. H is both the em
  // height and the base of percentages: 50% with H 20 gives 10.
  double Px = L.value;
  if (!AbsolutePixels(L, H, PixelsPerInch, Px)) switch (L.typbw) {
      case fsError: Px = 0; break;
      case fsMedium: Px = 2; break;
      case fsPercent: Px = L.value * H / 100; break;
      case fsthin: case fsborder: Px = 1; break;
      case fsthick: Px = 3; break;
      default: break;
    }
  // Negative lengths become 0; NormalizeLength keeps them.
  return std::max(0, Round(Px));
}

int FontSizeToPixels(const TLenght &L, int ParentHeight, double PixelsPerInch) {
  // Without a usable parent height the initial font size stands in, or 10 if that text is not a
  // number.
  const int H = ParentHeight > 0 ? ParentHeight : static_cast<int>(StrToInt64DefA(CssInitialText(paFONTSIZE), 10));
  double Px = 0;
  int Result;
  if (AbsolutePixels(L, H, PixelsPerInch, Px)) {
    Result = Round(Px);
  } else {
    switch (L.typbw) {
      case fsXX_Small: case fsX_Small: case fsSmall: case fsMedium: case fsLarge: case fsX_Large: case fsXX_Large:
        // Needs the kinds from fsXX_Small to fsXX_Large to be consecutive and in the order of
        // kFontSizeKeywords.
        Result = kFontSizeKeywords[L.typbw - fsXX_Small];
        break;
      // Integer arithmetic cuts off the fraction: a parent of 16 gives 20 for larger and 12 for
      // smaller.
      case fsLarger: Result = H * 13 / 10; break;
      case fsSmaller: Result = H * 10 / 13; break;
      case fsPX: Result = Round(L.value); break;
      case fsPercent: Result = Round(L.value * H / 100); break;
      case fsPlus: case fsMinus: {
        // Step is the 1-based place of the first size not below H, or 7 when H exceeds them all.
        // From place 3, "+2" leads to 5; the clamp holds the result within 1..7.
        int Step = 7;
        for (int i = 0; i < 7; ++i)
          if (kFontSizeSteps[i] >= H) {
            Step = i + 1;
            break;
          }
        Step += (L.typbw == fsPlus ? 1 : -1) * Round(L.value);
        Result = kFontSizeSteps[std::clamp(Step, 1, 7) - 1];
        break;
      }
      default: Result = 10; break;
    }
  }
  // A font size is never zero or negative: "0px" also ends as 10.
  return Result <= 0 ? 10 : Result;
}

// Percentages, keywords and pixels stay as they are, so a second call changes nothing. The sign is
// kept: -1em at H 16 becomes -16 pixels.
void NormalizeLength(TLenght &L, int H, double PixelsPerInch) {
  double Px = 0;
  if (!AbsolutePixels(L, H, PixelsPerInch, Px)) return;
  L.value = Round(Px);
  L.typbw = fsPX;
}

}  // namespace render
