/*
 * Holds the fixed vocabulary of tags and style properties, and the lookups over it. Ids index the
 * name and initial-value tables directly, while names are turned into tag ids by a linear search
 * that ignores ASCII case. A property's default for an element comes from kDefaultStyles, reached
 * through a table built on first use, and falls back to the property's initial text. The lookups
 * check an id before indexing with it. The background record's copy and comparison, at the end,
 * are independent of the tables.
 */
#include "render/parse/vocabulary.h"

#include <array>
#include <iterator>


namespace render {

namespace {

// Kept as variables: parts of the text store refer to these strings.
std::string kTagNames[kHtmlTagCount] = {"PRG_ERROR", "-", "B", "I", "BODY", "TITLE", "HEAD", "HTML", "$", "H1", "IMG", "TABLE", "CAPTION", "TR", "TH", "TD", "OL", "UL", "DIR", "MENU", "LI", "P", "BR", "STYLE", "SPAN", "DIV", "CENTER", "FONT", "A", "HR", "U", "H2", "H3", "PRE", "BOXINLINE", "BIG", "SMALL", "STRONG", "H4", "H5", "H6", "S", "STRIKE", "DFN", "EM", "DL", "DT", "DD", "INPUT", "TEXTAREA", "SELECT", "OPTION", "FORM", "TBODY", "SCRIPT", "NOSCRIPT", "META", "QUOTES", "ADDRESS", "SUB", "BLOCKQUOTE", "TT", "LINK", "SPACER", "SUP", "GRID", "BASE", "MAP", "AREA", "COL", "COLGROUP", "CODE", "KBD", "SAMP"};

// Indexed by TCssParam, so the order must follow that enum and match the two initial-value tables
// below; moving an entry in one of them alone pairs names with the wrong values. Missing trailing
// entries would compile and be left empty. The strings are not const because CssParamNameSource
// hands out their addresses.
std::string kCssNames[kCssParamCount] = {"$", "LINK", "BACKGROUND", "BACKGROUND-IMAGE", "BACKGROUND-POSITION", "BORDER", "BORDER-BOTTOM", "BORDER-BOTTOM-COLOR", "BORDER-BOTTOM-STYLE", "BORDER-BOTTOM-WIDTH", "BORDER-COLLAPSE", "BORDER-COLOR", "BORDER-LEFT", "BORDER-LEFT-COLOR", "BORDER-LEFT-STYLE", "BORDER-LEFT-WIDTH", "BORDER-RIGHT", "BORDER-RIGHT-COLOR", "BORDER-RIGHT-STYLE", "BORDER-RIGHT-WIDTH", "BORDER-SPACING", "BORDER-STYLE", "BORDER-TOP", "BORDER-TOP-COLOR", "BORDER-TOP-STYLE", "BORDER-TOP-WIDTH", "BORDER-WIDTH", "COLOR", "TEXT-ALIGN", "FONT", "FONT-STYLE", "FONT-WEIGHT", "FONT-SIZE", "FONT-FAMILY", "MARGIN", "MARGIN-BOTTOM", "MARGIN-LEFT", "MARGIN-RIGHT", "MARGIN-TOP", "DISPLAY", "TITLEFORTITLE", "PADDING", "BACKGROUND-ATTACHMENT", "BACKGROUND-COLOR", "BACKGROUND-REPEAT", "PADDING-BOTTOM", "PADDING-LEFT", "PADDING-RIGHT", "PADDING-TOP", "SRC", "WIDTH", "HEIGHT", "-R", "-2", "COLSPAN", "ROWSPAN", "TABLE-LAYOUT", "LIST-STYLE-TYPE", "-4", "LANG", "TEXT-DECORATION", "ID", "CLASS", "NILL-&-&-&-", "WHITE-SPACE", "ALT", "CURSOR", "HREF", "-W", "-Q", "-=", "-Q", "-1", "-9", "-T", "-7", "-6", "-5", "-U", "-3", "-0", "-8", "-I", "ROWS", "COLS", "-A", "-]", "-[", "-P", "-Y", "-O", "-F", "BODY", "VERTICAL-ALIGN", "FLOAT", "PREFIX", "LIST-STYLE", "BACKGROUND-POSITION-X", "BACKGROUND-POSITION-Y", "HREF-ADD-BRACKETS", "SPECIALTYPE", "RELAVALUE", "--2", "--3", "--1", "COLINFO", "LISTS", "LABEL", "HINT", "SHAPE", "COORDS", "USEMAP", "LINEPADDING", "-E", "VISIBILITY", "MAX-WIDTH", "LINE-HEIGHT", "BOX-SIZING"};

// The initial value of each property as text, in the order of kCssNames. A null entry means there
// is none, which CssInitialText turns into an empty view.
const char *const kCssInitialTexts[kCssParamCount] = {nullptr, nullptr, nullptr, "NONE", "0% 0%", nullptr, nullptr, "BLACK", "NONE", "0", "SEPARATE", nullptr, nullptr, "BLACK", "NONE", "0", nullptr, "BLACK", "NONE", "0", "2", "4", "6", "BLACK", "NONE", "0", nullptr, "BLACK", "LEFT", nullptr, "NORMAL", "NORMAL", "16", "TIMES NEW ROMAN", "0", "0", "0", "0", "0", "INLINE", nullptr, "0", "SCROLL", "TRANSPARENT", "REPEAT", "0", "0", "0", "0", nullptr, "AUTO", "AUTO", "0", "1", "1", "1", "AUTO", "1", "1", nullptr, "NONE", nullptr, nullptr, nullptr, "NORMAL", nullptr, "AUTO", nullptr, nullptr, nullptr, "NOT", "0", "0", "NOT", "NOT", nullptr, "0", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "0", "0", "NOT", "4", nullptr, "GET", "NOT", nullptr, nullptr, nullptr, "BASELINE", "NONE", ">", nullptr, "0", "-00", "YES", nullptr, nullptr, "-1", "1", nullptr, nullptr, nullptr, nullptr, nullptr, "POLY", nullptr, nullptr, "0", nullptr, "VISIBLE", "NONE", "NORMAL", "CONTENT-BOX"};

// The numeric counterpart, in the same order: FONT-WEIGHT has the text "NORMAL" and the number
// 400, FONT-SIZE "16" and 16. A change to one initial value usually needs the matching change in
// the other table.
constexpr std::int32_t kCssInitialNumbers[kCssParamCount] = {0x7FFFFFFC, 0x7FFFFFFC, 0x7FFFFFFC, 0x7FFFFFFC, 0x7FFFFFFC, 0x7FFFFFFC, 0x7FFFFFFC, 0, 0, 0, 0, 0x7FFFFFFC, 0x7FFFFFFC, 0, 0, 0, 0x7FFFFFFC, 0, 0, 0, 2, 4, 6, 0, 0, 0, 0x7FFFFFFC, 0, 0, 0x7FFFFFFC, 0, 400, 16, 0x7FFFFFFC, 0x7FFFFFFC, 0, 0, 0, 0, 0, 0x7FFFFFFC, 0x7FFFFFFC, 0, 0x7FFFFFFF, 1, 0, 0, 0, 0, 0x7FFFFFFC, 0x7FFFFFFC, 0x7FFFFFFC, 0, 1, 1, 1, 0, 1, 1, 0x7FFFFFFC, 0, 0x7FFFFFFC, 0x7FFFFFFC, 0x7FFFFFFC, 0, 0x7FFFFFFC, 2, 0x7FFFFFFC, 0x7FFFFFFC, 0x7FFFFFFC, 0, 0, 0, 0, 0, 0x7FFFFFFC, 0, 0x7FFFFFFC, 0x7FFFFFFC, 0x7FFFFFFC, 0x7FFFFFFC, 0x7FFFFFFC, 0x7FFFFFFC, 0, 0, 0x7FFFFFFC, 4, 0x7FFFFFFC, 0x7FFFFFFC, 0, 0x7FFFFFFC, 0x7FFFFFFC, 0x7FFFFFFC, 1, 0, 0x7FFFFFFC, 0x7FFFFFFC, 0x7FFFFFFC, 0x7FFFFFFC, 1, 0x7FFFFFFC, 0x7FFFFFFC, -1, 1, 0x7FFFFFFC, 0x7FFFFFFC, 0x7FFFFFFC, 0x7FFFFFFC, 0x7FFFFFFC, 0x7FFFFFFC, 0x7FFFFFFC, 0x7FFFFFFC, 0, 0x7FFFFFFC, 0, 0x7FFFFFFC, 0x7FFFFFFC, 0x7FFFFFFC};

// One default of one element. Value is kept as text, such as "2EM" or "LARGER", and handed out
// unparsed. The row's position in kDefaultStyles is the index that DefaultStyleIndex returns and
// DefaultStyleText takes.
struct TDefaultStyle {
  THtmlTag Tag;
  TCssParam Param;
  const char *Value;
};
// In tag order, one contiguous range per element.
constexpr TDefaultStyle kDefaultStyles[] = {
    {htidB, paFONTWEIGHT, "BOLD"},
    {htidI, paFONTSTYLE, "ITALIC"},
    {htidBody, paLINK, "BLUE"},
    {htidBody, pacursor, "TEXT"},
    {htidBody, paFONTSIZE, "MEDIUM"},
    {htidBody, paMARGINB, "8"},
    {htidBody, paMARGINL, "8"},
    {htidBody, paMARGINR, "8"},
    {htidBody, paMARGINT, "8"},
    {htidH1, paMARGINB, "0.67EM"},
    {htidH1, paMARGINT, "0.67EM"},
    {htidH1, paFONTSIZE, "2EM"},
    {htidH1, paFONTWEIGHT, "BOLD"},
    // Compatibility mode only: a table takes the initial size and line
    // height instead of inheriting them (TCssTag::OwnDefault).
    {htidTable, paFONTSIZE, "MEDIUM"},
    {htidTable, paLINEHEIGHT, "NORMAL"},
    {htidTR, paTEXTALIGN, "LEFT"},
    {htidTH, paTEXTALIGN, "CENTER"},
    {htidTH, paFONTWEIGHT, "BOLD"},
    {htidOL, paMARGINB, "10"},
    {htidOL, paListTYPE, "1"},
    {htidOL, paMARGINT, "10"},
    {htidUL, paMARGINT, "10"},
    {htidUL, paMARGINB, "10"},
    {htidUL, paListTYPE, "DISC"},
    {htidDIR, paMARGINB, "10"},
    {htidDIR, paListTYPE, "DISC"},
    {htidDIR, paMARGINT, "10"},
    {htidP, paMARGINT, "1EM"},
    {htidP, paMARGINB, "1EM"},
    {htidCENTER, paTEXTALIGN, "CENTER"},
    {htidA, paCOLOR, "BLUE"},
    {htidA, pacursor, "POINTER"},
    {htidA, padecoration, "UNDERLINE"},
    {htidHr, paBorderBCOLOR, "WHITE"},
    {htidHr, paBorderBWIDTH, "1"},
    {htidHr, paMARGINT, "10"},
    {htidHr, paMARGINB, "5"},
    {htidHr, paBorderTCOLOR, "808080"},
    {htidHr, paBorderTWIDTH, "1"},
    {htidU, padecoration, "UNDERLINE"},
    {htidh2, paFONTWEIGHT, "BOLD"},
    {htidh2, paFONTSIZE, "25"},
    {htidh2, paMARGINB, "0.83EM"},
    {htidh2, paMARGINT, "0.83EM"},
    {htidH3, paFONTSIZE, "20"},
    {htidH3, paFONTWEIGHT, "BOLD"},
    {htidH3, paMARGINB, "1EM"},
    {htidH3, paMARGINT, "1EM"},
    {htidpre, paWhitespace, "PRE"},
    {htidpre, paFONTFAMILY, "MONOSPACE"},
    {htidBig, paFONTSIZE, "LARGER"},
    {htidSMALL, paFONTSIZE, "SMALLER"},
    {htidstrong, paFONTWEIGHT, "BOLD"},
    {htidh4, paFONTWEIGHT, "BOLD"},
    {htidh4, paMARGINB, "1.33EM"},
    {htidh4, paMARGINT, "1.33EM"},
    {htidh4, paFONTSIZE, "16"},
    {htidh5, paFONTSIZE, "13"},
    {htidh5, paFONTWEIGHT, "BOLD"},
    {htidh5, paMARGINB, "1.67EM"},
    {htidh5, paMARGINT, "1.67EM"},
    {htidh6, paMARGINB, "2.33EM"},
    {htidh6, paMARGINT, "2.33EM"},
    {htidh6, paFONTSIZE, "11"},
    {htidh6, paFONTWEIGHT, "BOLD"},
    {htids, padecoration, "LINE-THROUGH"},
    {htidSTRIKE, padecoration, "LINE-THROUGH"},
    {htidDFN, paFONTSTYLE, "ITALIC"},
    {htidEM, paFONTSTYLE, "ITALIC"},
    {htidDL, paMARGINB, "10"},
    {htidDL, paMARGINT, "10"},
    {htidDT, paFONTWEIGHT, "BOLD"},
    {htidDD, paPADDINGL, "20"},
    {htidADDRESS, paFONTSTYLE, "ITALIC"},
    {htidSUB, pavalign, "SUB"},
    {htidSUB, paFONTSIZE, "-1"},
    {htidBlockquote, paMARGINL, "10"},
    {htidBlockquote, paMARGINT, "10"},
    {htidTT, paFONTFAMILY, "MONOSPACE"},
    {htidSUP, pavalign, "SUPER"},
    {htidSUP, paFONTSIZE, "-1"},
    {htidCODE, paFONTFAMILY, "MONOSPACE"},
    {htidKBD, paFONTFAMILY, "MONOSPACE"},
    {htidSAMP, paFONTFAMILY, "MONOSPACE"},
};

// Folds ASCII letters only and does not depend on the locale; other bytes pass unchanged.
char Upper(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 32) : C; }

// Only Name is folded, so U must already be in upper case: a table name with a small letter would
// never match. The length test comes first and keeps U[i] in range.
bool SameUpper(std::string_view Name, const std::string &U) {
  if (Name.size() != U.size()) return false;
  for (std::size_t i = 0; i < Name.size(); ++i)
    if (Upper(Name[i]) != U[i]) return false;
  return true;
}

}  // namespace

// An id past the table gives the first name, "PRG_ERROR", so a reference can be returned in every
// case.
const std::string &TagName(THtmlTag Tag) { return kTagNames[Tag < kHtmlTagCount ? Tag : 0]; }
// The address of the table's own string, for use as the source of a text store part. It stays
// valid while the program runs, but writing through it changes the name for later callers.
std::string *TagNameSource(THtmlTag Tag) { return &kTagNames[Tag < kHtmlTagCount ? Tag : 0]; }
const std::string &CssParamName(TCssParam Param) { return kCssNames[Param < kCssParamCount ? Param : panill]; }
std::string *CssParamNameSource(TCssParam Param) { return &kCssNames[Param < kCssParamCount ? Param : panill]; }

std::string_view CssInitialText(TCssParam Param) {
  const char *T = Param < kCssParamCount ? kCssInitialTexts[Param] : nullptr;
  // A string_view must not be built from a null pointer, hence the test.
  return T ? std::string_view(T) : std::string_view();
}

std::int32_t CssInitialNumber(TCssParam Param) {
  return Param < kCssParamCount ? kCssInitialNumbers[Param] : kCssAuto;
}

THtmlTag TagIdByName(std::string_view Name) {
  // The longest tag name in the table, BLOCKQUOTE, has 10 characters, so anything longer is
  // refused without a search. Adding a longer tag means raising this limit here and in
  // IsKnownTagName.
  if (Name.empty() || Name.size() > 10) return htidPrg_Error;
  for (int i = 0; i < kHtmlTagCount; ++i)
    if (SameUpper(Name, kTagNames[i])) return static_cast<THtmlTag>(i);
  return htidPrg_Error;
}

bool IsKnownTagName(std::string_view Name) {
  // Any name that starts with "!", such as !DOCTYPE, counts as known whatever its length, although
  // TagIdByName gives htidPrg_Error for it.
  if (!Name.empty() && Name[0] == '!') return true;
  if (Name.empty() || Name.size() > 10) return false;
  for (int i = 0; i < kHtmlTagCount; ++i)
    if (SameUpper(Name, kTagNames[i])) return true;
  return false;
}

int DefaultStyleIndex(THtmlTag Tag, TCssParam Param) {
  // Asked for every property of every element a document builds: a table
  // by element and property, the first entry of each pair, made once.
  struct TByTag {
    // Each cell holds a row number of kDefaultStyles, or -1 when the pair has no default.
    std::array<std::array<std::int16_t, kCssParamCount>, kHtmlTagCount> K;
    TByTag() {
      for (auto &Row : K) Row.fill(-1);
      // Walks from the last row to the first, so that for a repeated pair the earliest row is
      // written last and wins. The decrement inside the condition lets the unsigned index reach 0
      // without wrapping in the body.
      for (std::size_t i = std::size(kDefaultStyles); i-- > 0;) {
        const TDefaultStyle &D = kDefaultStyles[i];
        if (D.Tag < kHtmlTagCount && D.Param < kCssParamCount)
          K[static_cast<std::size_t>(D.Tag)][static_cast<std::size_t>(D.Param)] = static_cast<std::int16_t>(i);
      }
    }
  };
  // Built on the first call; the language makes this initialisation happen once even when threads
  // arrive together.
  static const TByTag Table;
  if (Tag >= kHtmlTagCount || Param >= kCssParamCount) return -1;
  return Table.K[static_cast<std::size_t>(Tag)][static_cast<std::size_t>(Param)];
}

// The -1 of DefaultStyleIndex may be passed in and gives an empty view. The text is a literal, so
// the view does not expire.
std::string_view DefaultStyleText(int K) {
  return K >= 0 && K < static_cast<int>(std::size(kDefaultStyles)) ? kDefaultStyles[K].Value : std::string_view();
}

std::string DefaultCssValue(THtmlTag Tag, TCssParam Param) {
  // The element's own row comes before the initial value: htidH1 with paFONTSIZE finds row 11,
  // "2EM", while an element with no such row gets "16". No mode is consulted, so the compatibility
  // rows of htidTable are returned as well. With neither a row nor an initial text the result is
  // empty.
  const int K = DefaultStyleIndex(Tag, Param);
  return std::string(K >= 0 ? DefaultStyleText(K) : CssInitialText(Param));
}

// A null O resets the fields to an empty background instead of leaving the old ones in place.
void TBkData::Assign(const TBkData *O) {
  if (O) {
    *this = *O;
    return;
  }
  Color = clNone;
  imRepeat = norepeat;
  imFixed = imposProcX = imposProcY = false;
  imPositionX = imPositionY = 0;
  ImName.clear();
  ImFileName.clear();
}

// ImFileName is not compared, so records that differ only there are equal. A null O is never
// equal.
bool TBkData::Equals(const TBkData *O) const {
  return O && Color == O->Color && imRepeat == O->imRepeat && imFixed == O->imFixed &&
         imposProcX == O->imposProcX && imposProcY == O->imposProcY && imPositionX == O->imPositionX &&
         imPositionY == O->imPositionY && ImName == O->ImName;
}

bool BkDataEquals(const TBkData *A, const TBkData *B) {
  // Two missing records are equal and a missing one differs from a present one; this also keeps
  // Equals from being called on a null A.
  if (!A || !B) return !A && !B;
  return A->Equals(B);
}

}  // namespace render
