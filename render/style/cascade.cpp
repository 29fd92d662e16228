/*
 * Builds a tree of style nodes beside the element tree and answers which declaration sets a
 * property of a node. A new node asks the driver for candidate selectors and keeps those that
 * match in Cascade; the first node of an element also turns its STYLE text and attributes into own
 * declarations. Lookups weigh own declarations against Cascade, climb to the ancestors for
 * inherited properties and end at defaults. Nodes must be made from the parent down, since
 * matching and the ancestor filter read CssParent. Part numbers are valid only in the holder strh
 * that made them.
 */
#include "render/style/cascade.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "foundation/charsets.h"
#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "render/parse/list_pool.h"
#include "render/style/css_selectors.h"

namespace render {

namespace {

// Strips any mix of blanks and quotes from both ends, paired or not; those inside stay. A text of
// nothing else becomes empty.
std::string TrimUnquote(std::string S) {
  std::size_t B = 0, E = S.size();
  const auto Junk = [](char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '"' || C == '\''; };
  while (B < E && Junk(S[B])) ++B;
  while (E > B && Junk(S[E - 1])) --E;
  return S.substr(B, E - B);
}

// With FourSides, Parts is in the order top, right, bottom, left and the words are dealt out by
// position. Without it, a word goes to the first free part that accepts it, so the order of Parts
// decides where an ambiguous word lands. A part may itself be a shorthand: paBORDER leads to
// paBorderWidth, which leads to the four widths.
struct TShorthand {
  TCssParam Param;
  bool FourSides;
  std::vector<TCssParam> Parts;
};

const TShorthand *ShorthandOf(TCssParam P) {
  static const TShorthand kTable[] = {
      {paBACKGROUND, false, {paBGCOLOR, paBGIMAGE, paBGREPEAT, paBGATTACHMENT, paBGPOSITIONX, paBGPOSITIONY}},
      {paBGPOSITION, false, {paBGPOSITIONX, paBGPOSITIONY}},
      {paBORDER, false, {paBorderWidth, paBorderStyle, paBorderColor}},
      {paBorderT, false, {paBorderTCOLOR, paBorderTSTYLE, paBorderTWIDTH}},
      {paBorderR, false, {paBorderRCOLOR, paBorderRSTYLE, paBorderRWIDTH}},
      {paBorderB, false, {paBorderBCOLOR, paBorderBSTYLE, paBorderBWIDTH}},
      {paBorderL, false, {paBorderLCOLOR, paBorderLSTYLE, paBorderLWIDTH}},
      {paFONT, false, {paFONTSTYLE, paFONTWEIGHT, paFONTSIZE, paFONTFAMILY}},
      {paLISTSTYLE, false, {paListTYPE}},
      {paBorderColor, true, {paBorderTCOLOR, paBorderRCOLOR, paBorderBCOLOR, paBorderLCOLOR}},
      {paBorderStyle, true, {paBorderTSTYLE, paBorderRSTYLE, paBorderBSTYLE, paBorderLSTYLE}},
      {paBorderWidth, true, {paBorderTWIDTH, paBorderRWIDTH, paBorderBWIDTH, paBorderLWIDTH}},
      {paMARGIN, true, {paMARGINT, paMARGINR, paMARGINB, paMARGINL}},
      {paPADDING, true, {paPADDINGT, paPADDINGR, paPADDINGB, paPADDINGL}},
  };
  for (const TShorthand &S : kTable)
    if (S.Param == P) return &S;
  return nullptr;
}

struct TAttrRow {
  const char *Name;
  THtmlTag Tag;  // htidAll: any element
  int Param;     // -1: none; -2: STYLE; -3: ALIGN; -4: SIZE converted
};
// The first fitting row wins, so a row for one element must stand before the htidAll row of the
// same name. SIZE gives paSelSize on SELECT and paInpSIZE on INPUT, and reaches the converting row
// -4 only on other elements.
constexpr TAttrRow kAttrRows[] = {
    {"SIZE", htidSELECT, paSelSize},   {"SELECTED", htidOPTION, paSELECTED}, {"LABEL", htidOPTION, palabel},
    {"HTTP-EQUIV", htidMeta, -1},      {"CONTENT", htidMeta, -1},            {"TYPE", htidINPUT, paInpType},
    {"SIZE", htidINPUT, paInpSIZE},    {"MAXVAL", htidINPUT, painpmax},      {"MINVAL", htidINPUT, painpmin},
    {"MASK", htidINPUT, painpmask},    {"COLOR", htidHr, paBorderColor},     {"COLINFO", htidGrid, pacolinfo},
    {"SHAPE", htidAREA, pashape},      {"COORDS", htidAREA, pacoords},       {"-&-&-&-", htidAll, panill},
    {"ID", htidAll, paid},             {"CLASS", htidAll, paclass},          {"STYLE", htidAll, -2},
    {"TITLE", htidAll, paTITLEforTITLE}, {"BACKGROUND", htidAll, paBACKGROUND}, {"BGCOLOR", htidAll, paBGCOLOR},
    {"$", htidAll, paTEXT},            {"COLOR", htidAll, paCOLOR},          {"SRC", htidAll, paSRC},
    {"BORDER", htidAll, paBORDER},     {"CELLPADDING", htidAll, paCELLPADDING},
    {"CELLSPACING", htidAll, paborderspacing}, {"COLSPAN", htidAll, paColSpan}, {"ROWSPAN", htidAll, paRowSpan},
    {"TABLE-LAYOUT", htidAll, paTlayout}, {"TYPE", htidAll, paListTYPE},    {"START", htidAll, paListStart},
    {"LANG", htidAll, paLang},         {"SIZE", htidAll, -4},                {"ALIGN", htidAll, -3},
    {"DIR", htidAll, paTEXTALIGN},     {"ALT", htidAll, paalt},              {"WIDTH", htidAll, paWidth},
    {"HEIGHT", htidAll, paHeight},     {"HREF", htidAll, paHREF},            {"VALUE", htidAll, paVALUE},
    {"CHECKED", htidAll, paCHECKED},   {"MAXLENGTH", htidAll, paMAXLENGTH},  {"DISABLED", htidAll, paDISABLED},
    {"READONLY", htidAll, paREADONLY}, {"ACCESSKEY", htidAll, paACCESSKEY},  {"TABINDEX", htidAll, paTABINDEX},
    {"ONFOCUS", htidAll, paONFOCUS},   {"ONBLUR", htidAll, paONBLUR},        {"ONSELECT", htidAll, paONSELECT},
    {"ONCHANGE", htidAll, paONCHANGE}, {"ACCEPT", htidAll, paACCEPT},        {"TEXT", htidAll, paCOLOR},
    {"ROWS", htidAll, paROWS},         {"COLS", htidAll, paCOLS},            {"MULTIPLE", htidAll, paMULTIPLE},
    {"ACTION", htidAll, paACTION},     {"METHOD", htidAll, paMETHOD},        {"ENCTYPE", htidAll, paENCTYPE},
    {"NAME", htidAll, paid},           {"CHARSET", htidAll, paCHARSET},      {"TARGET", htidAll, paTARGET},
    {"BODY", htidAll, pabody},         {"VALIGN", htidAll, pavalign},        {"FLOAT", htidAll, pafloat},
    {"PREFIX", htidAll, paTEXT},       {"FACE", htidAll, paFONTFAMILY},      {"BORDERCOLOR", htidAll, paBorderColor},
    {"PSC_LANG", htidAll, -1},         {"LINK", htidAll, paLINK},            {"BRACKETS", htidAll, pahabrackets},
    {"SPECIALTYPE", htidAll, paspecialtype}, {"RELAVALUE", htidAll, parelavalue}, {"NOWRAP", htidAll, paWhitespace},
    {"LISTS", htidAll, palists},       {"HINT", htidAll, pahint},            {"USEMAP", htidAll, pausemap},
};

// The comparison is exact, so the name must come in upper case. An attribute with no row gives
// nullptr, and GetDocParams then skips it.
const TAttrRow *AttrRowOf(const std::string &UpperName, THtmlTag Tag) {
  for (const TAttrRow &R : kAttrRows)
    if ((R.Tag == htidAll || R.Tag == Tag) && UpperName == R.Name) return &R;
  return nullptr;
}

}  // namespace

TVisObj VisTypeOf(THtmlTag T) {
  switch (T) {
    case htidPrg_Error: case htidAll: return voidError;
    case htidTEXT: return voidtext;
    case htidTITLE: case htidHEAD: case htidHTML: case htidMeta: case htidLink: case htidSPACER: case htidBase:
    case htidMAP: case htidAREA: case htidCOL: case htidCOLGROUP:
      return voidnone;
    case htidB: case htidI: case htidSpan: case htidFONT: case htidA: case htidU: case htidBig: case htidSMALL:
    case htidstrong: case htids: case htidSTRIKE: case htidDFN: case htidEM: case htidSUB: case htidTT: case htidSUP:
    case htidCODE: case htidKBD: case htidSAMP:
      return voidinline;
    case htidBody: case htidH1: case htidP: case htidDiv: case htidCENTER: case htidHr: case htidh2: case htidH3:
    case htidpre: case htidh4: case htidh5: case htidh6: case htidDL: case htidDT: case htidDD: case htidADDRESS:
    case htidBlockquote:
      return voidbox;
    case htidIMG: return voidImg;
    case htidTable: return voidtable;
    case htidCaption: return voidtcap;
    case htidTR: return voidtrow;
    case htidTH: case htidTD: return voidtcell;
    case htidOL: case htidUL: case htidDIR: case htidMENU: return voidlist;
    case htidLi: return voidlistline;
    case htidBR: return voidbr;
    case htidStyle: return voidstyle;
    case htidBoxInline: return voidboxLine;
    case htidINPUT: case htidTEXTAREA: case htidFORM: case htidGrid: return voidinput;
    case htidSELECT: return voidListBox;
    case htidOPTION: return voidListBoxLine;
    case htidTBODY: return voidTBODY;
    case htidSCRIPT: case htidNOSCRIPT: return voidDel;
    case htidQuotes: return voidQuote;
    default: return voidError;
  }
}

// Names the properties for which GetParamFromCSS climbs to the ancestors. The background color is
// not among them; that method adds it only under an inline parent.
bool IsInheritedParam(TCssParam P) {
  switch (P) {
    case paLINK: case paCOLOR: case paTEXTALIGN: case paFONT: case paFONTSTYLE: case paFONTWEIGHT: case paFONTSIZE:
    case paFONTFAMILY: case paLang: case padecoration: case paWhitespace: case pacursor: case pavalign:
    case paVISIBILITY: case paLINEHEIGHT:
      return true;
    default:
      return false;
  }
}

TParamType ParamTypeOf(TCssParam P) {
  switch (P) {
    case paBorderBCOLOR: case paBorderLCOLOR: case paBorderRCOLOR: case paBorderTCOLOR: case paCOLOR: case paBGCOLOR:
    case paLINK:
      return ptColor;
    case paBorderBSTYLE: case paBorderLSTYLE: case paBorderRSTYLE: case paBorderTSTYLE: return ptBorderStyle;
    case paBorderBWIDTH: case paBorderLWIDTH: case paBorderRWIDTH: case paBorderTWIDTH: case paFONTSIZE:
    case paMARGINB: case paMARGINL: case paMARGINR: case paMARGINT: case paPADDINGB: case paPADDINGL:
    case paPADDINGR: case paPADDINGT: case paWidth: case paHeight: case paborderspacing: case paBGPOSITIONX:
    case paBGPOSITIONY: case paMAXWIDTH:
      return ptsize;
    // This group must hold just the FourSides shorthands: IsValidCssValue takes Parts[0] of a
    // ptSMulty4 property without testing ShorthandOf for nullptr.
    case paBorderColor: case paBorderStyle: case paBorderWidth: case paMARGIN: case paPADDING: return ptSMulty4;
    case paBACKGROUND: case paBGPOSITION: case paBORDER: case paBorderT: case paBorderR: case paBorderB:
    case paBorderL: case paFONT: case paLISTSTYLE:
      return ptRMultyX;
    case paFONTWEIGHT: return ptweight;
    case paFONTSTYLE: return ptstyle;
    case paFONTFAMILY: return ptfont;
    case paTEXTALIGN: return ptTextDir;
    case paBGATTACHMENT: return ptbgatach;
    case paBGIMAGE: case paSRC: case paHREF: return ptUrl;
    case paDISPLAY: return ptDisplay;
    case paLang: return ptLang;
    case pavalign: return ptvalign;
    case paBorderTI: case paCELLPADDING: case paColSpan: case paRowSpan: case paListStart: case paInpSIZE:
    case paMAXLENGTH: case paTABINDEX: case paROWS: case paCOLS: case paSelSize: case painpmax: case painpmin:
    case palinepadding:
      return ptInteger;
    case paCHECKED: case paDISABLED: case paREADONLY: case paMULTIPLE: case paSELECTED: return ptboolean;
    case panill: return ptUnknow;
    default: return ptText;
  }
}

// A text area's text is the user's own: its line breaks, runs of blanks and
// quotes at its ends stay as written.
static bool KeptAsWritten(TCssParam Param, const TCssTag &Tag) {
  return Param == pabody && Tag.tagtype == htidTEXTAREA;
}

// Tells whether the text can be a value of Param, and in most cases cleans the part in place
// first, so a caller sees the cleaned text afterwards even when the answer is false. ValuePart
// must belong to Tag's own holder.
bool IsValidCssValue(int ValuePart, TCssParam Param, TCssTag &Tag) {
  TStringHolder &S = *Tag.strh;
  if (((Param != paTEXT && Tag.tagtype != htidPrg_Error) || Param == paFONTFAMILY) && !KeptAsWritten(Param, Tag))
    S.ClearAll(ValuePart);
  const std::string V = S.text(ValuePart);
  // Only the keywords are settled here; any other position goes on to the length test of ptsize
  // below.
  if (Param == paBGPOSITIONX || Param == paBGPOSITIONY) {
    const std::string L = LowerCaseAsciiA(V);
    if (L == "top" || L == "center" || L == "bottom" || L == "left" || L == "right") return true;
  }
  if (Param == paLINEHEIGHT) return ParseLineHeight(V).Kind != TLineHeight::Invalid;
  if (Param == paBOXSIZING) {
    const std::string L = LowerCaseAsciiA(V);
    return L == "content-box" || L == "border-box";
  }
  if (Param == paBGREPEAT) {
    const std::string L = LowerCaseAsciiA(V);
    return L == "repeat" || L == "repeat-x" || L == "repeat-y" || L == "no-repeat";
  }
  if (Param == paBGIMAGE) {
    // A word of the background shorthand that names a repetition, an
    // attachment or a position is none of the picture; a bare name (the
    // BACKGROUND attribute's) is.
    const std::string L = LowerCaseAsciiA(V);
    if (L.rfind("url(", 0) == 0 || L == "none") return true;
    static const char *const kOther[] = {"repeat", "repeat-x", "repeat-y", "no-repeat", "scroll", "fixed",
                                         "top",    "center",   "bottom",   "left",      "right"};
    for (const char *K : kOther)
      if (L == K) return false;
    // A position's length: a number with a unit or none ("2.gif" is a name).
    std::size_t Digits = 0;
    // "10px" stops after two characters and leaves "px", a unit, so it is no picture. "2.gif" also
    // stops after two, but "gif" is no unit and the word counts as a name.
    while (Digits < L.size() && (std::isdigit(static_cast<unsigned char>(L[Digits])) || L[Digits] == '.' ||
                                 L[Digits] == '-' || L[Digits] == '+'))
      ++Digits;
    if (Digits == 0) return true;
    static const char *const kUnits[] = {"", "%", "px", "em", "ex", "pt", "pc", "cm", "mm", "in"};
    for (const char *U : kUnits)
      if (L.compare(Digits, std::string::npos, U) == 0) return false;
    return true;
  }
  switch (ParamTypeOf(Param)) {
    // The sides of one shorthand take the same type of value, so testing the first stands for all
    // four. This judges one word; CheckAndAddParam has split the value before.
    case ptSMulty4: return IsValidCssValue(ValuePart, ShorthandOf(Param)->Parts[0], Tag);
    case ptbgatach: {
      const std::string U = UpperCaseAsciiA(V);
      return U == "SCROLL" || U == "FIXED";
    }
    case ptfont:
      // "err" is the fallback passed in, so getting it back means that no family was resolved.
      // Without a driver or its fonts there is nothing to check against, and the name is accepted.
      return !Tag.MyDriver || !Tag.MyDriver->Fonts || ResolveFontFamily(V, 0, *Tag.MyDriver->Fonts, "err") != "err";
    case ptTextDir: return ParseTextAlign(V) != kInvalidValue;
    case ptColor: return ParseCssColor(V) != kInvalidValue;
    case ptsize: {
      TLenght L;
      return ParseCssLength(V, 0, L) != fsError;
    }
    case ptweight: return ParseFontWeight(V) != kInvalidValue;
    case ptstyle: return ParseFontStyle(V) != kInvalidValue;
    case ptBorderStyle: return ParseBorderStyle(V) != 0;
    case ptInteger: return StrToInt64DefA(V, kInvalidValue) != kInvalidValue;
    default: return true;
  }
}

namespace {

// A key sets two bits of the hashed sets, so that an ancestor chain of a
// few keys rarely holds a key it lacks; the first is the key's bucket bit.
unsigned AddKey(TAncestorKeys &Keys, char Kind, std::string_view Text) {
  // The product is cut at its top: bits 56 to 63 give the first number and bits 48 to 55 the
  // second, both 0 to 255. Number 130 is bit 2 of word 2. Kind keeps an identifier and a class of
  // the same text apart. Selectors and elements must pass the same kind and the same upper-case
  // text, or a needed key would seem to be missing.
  const std::uint64_t H =
      (std::hash<std::string_view>{}(Text) + static_cast<unsigned char>(Kind)) * 0x9E3779B97F4A7C15ull;
  const unsigned Bit = static_cast<unsigned>(H >> 56), Second = static_cast<unsigned>(H >> 48) & 0xFF;
  Keys[Bit >> 6] |= std::uint64_t{1} << (Bit & 63);
  Keys[Second >> 6] |= std::uint64_t{1} << (Second & 63);
  return Bit;
}

// The tag number is hashed as two bytes, so it goes through the same path as the text keys.
unsigned AddTagKey(TAncestorKeys &Keys, THtmlTag Tag) {
  const char Id[2] = {static_cast<char>(Tag & 0xFF), static_cast<char>((Tag >> 8) & 0xFF)};
  return AddKey(Keys, '<', std::string_view(Id, 2));
}

// One past the highest bit number, 255, so that it can index an extra list at the end of ByNeed.
constexpr unsigned kNoNeed = 256;

// What the compounds left of the rightmost one ask of the element's
// ancestors. A compound left of a child or descendant combinator is an
// ancestor of the element (the compound to its right is the element, an
// ancestor, or a sibling of one of them); a compound left of "+" is a
// sibling and asks nothing of the ancestors. Only element types, identifiers
// and class names count; the other conditions are left to the matching.
// Need: the bit of the rarest of these keys (an identifier before a class
// name before an element type), kNoNeed when there is none.
TAncestorKeys AncestorNeeds(const TCSSPartSelector *Last, unsigned &Need) {
  // For "#main .box p + a" the walk starts at "a", whose "+" skips "p". From "p" it takes the
  // class BOX with rank 2, and from ".box" the identifier MAIN with rank 3, so Need ends as the
  // bit of MAIN while Keys holds both.
  TAncestorKeys Keys{};
  Need = kNoNeed;
  int NeedRank = 0;
  const auto Take = [&Need, &NeedRank](unsigned Bit, int Rank) {
    // Only a higher rank replaces the choice, so among keys of equal rank the one nearest to the
    // element stays.
    if (Rank > NeedRank) Need = Bit, NeedRank = Rank;
  };
  for (const TCSSPartSelector *S = Last; S && S->Parent; S = S->Parent.get()) {
    if (S->RelType == RTafter) continue;
    const TCSSPartSelector *P = S->Parent.get();
    if (P->TagId != htidAll && P->TagId != htidPrg_Error) Take(AddTagKey(Keys, P->TagId), 1);
    for (int i = 0; i < P->AttrCount(); ++i) {
      if (P->GetAttrNameUpper(i) == "ID" && P->GetAttrCopmType(i) == CATequal)
        Take(AddKey(Keys, '#', TrimUnquote(P->GetAttrValueUpper(i))), 3);
      else if (P->GetAttrNameUpper(i) == "CLASS" && P->GetAttrCopmType(i) == CATIn_Space)
        Take(AddKey(Keys, '.', P->GetAttrValueUpper(i)), 2);
    }
  }
  return Keys;
}

// Calls Fn with each word of a class attribute (words end at blanks and
// semicolons) until it returns true; whether it did.
template <class F>
bool ForEachClassWord(std::string_view V, const F &Fn) {
  // Neighboring separators give empty words: "a  b" yields "a", "" and "b", and an empty attribute
  // yields one empty word. Fn has to bear them.
  for (std::size_t From = 0; From <= V.size();) {
    std::size_t E = V.find_first_of(" ;", From);
    if (E == std::string_view::npos) E = V.size();
    if (Fn(V.substr(From, E - From))) return true;
    From = E + 1;
  }
  return false;
}

// True when every needed bit is present. Different keys may share bits, so true is only a hint
// that the full matching has to confirm, while false is final.
bool Covers(const TAncestorKeys &Have, const TAncestorKeys &Needs) {
  for (std::size_t i = 0; i < Have.size(); ++i)
    if (Needs[i] & ~Have[i]) return false;
  return true;
}

int BitCount(const TAncestorKeys &Keys) {
  int N = 0;
  for (std::uint64_t W : Keys) N += __builtin_popcountll(W);
  return N;
}

// What the rightmost compound asks of the element itself that a bucket can
// hold: an identifier (compared whole), else a class name (one word of the
// attribute), else an attribute (any condition on one needs it, but LINK,
// which always holds), else an element type; Key gets the identifier or the
// name.
enum TBucketKind { bkId, bkClass, bkAttr, bkTag, bkAny };
// A selector gets one bucket, by the first kind that applies: "a.btn[href]" goes under the class
// BTN, not under HREF or its type. An element must therefore look in the buckets of all its
// identifiers, words, names and its type. For bkTag and bkAny, Key is left as it was.
TBucketKind BucketOf(const TCSSPartSelector &Last, std::string &Key) {
  for (int i = 0; i < Last.AttrCount(); ++i)
    if (Last.GetAttrNameUpper(i) == "ID" && Last.GetAttrCopmType(i) == CATequal) {
      Key = TrimUnquote(Last.GetAttrValueUpper(i));
      return bkId;
    }
  for (int i = 0; i < Last.AttrCount(); ++i)
    if (Last.GetAttrNameUpper(i) == "CLASS" && Last.GetAttrCopmType(i) == CATIn_Space) {
      Key = Last.GetAttrValueUpper(i);
      return bkClass;
    }
  // LINK is passed over because AttrCondition holds for it without such an attribute; a selector
  // filed under it would be missed.
  for (int i = 0; i < Last.AttrCount(); ++i)
    if (Last.GetAttrNameUpper(i) != "LINK") {
      Key = Last.GetAttrNameUpper(i);
      return bkAttr;
    }
  return Last.TagId == htidAll ? bkAny : bkTag;
}

// A bucket this large is indexed by its selectors' ancestor keys too.
constexpr std::size_t kSplitBucket = 64;
// Ancestors whose keys set more bits than this pass too many selectors'
// filters: their elements walk the whole bucket.
constexpr int kDenseKeys = 48;

}  // namespace

// Nodes keep plain pointers to these selectors in their Cascade, so none of their rules may be
// read after this. The emptied fByTag makes IndexNewSelectors build the index anew.
void TStyleDriver::ClearSelectors() {
  for (TCSSSelectorA *S : Selectors) delete S;
  Selectors.clear();
  fIndexed = 0;
  fByTag.clear();
  fAny = {};
  fById.clear();
  fByClass.clear();
  fByAttr.clear();
}

void TStyleDriver::AddTo(TBucket &B, const TCandidate &C) {
  B.All.push_back(C);
  if (B.ByNeed.empty() && B.All.size() >= kSplitBucket) {
    B.ByNeed.resize(kNoNeed + 1);
    // At the 64th candidate the 63 before it are spread over the lists by their Need. The new one
    // is left out here, since the line after the block adds it, as it does for later ones.
    for (std::size_t i = 0; i + 1 < B.All.size(); ++i) B.ByNeed[B.All[i].Need].push_back(static_cast<std::uint32_t>(i));
  }
  if (!B.ByNeed.empty()) B.ByNeed[C.Need].push_back(static_cast<std::uint32_t>(B.All.size() - 1));
}

void TStyleDriver::IndexNewSelectors() {
  // The list only grows, or is emptied with ClearSelectors; an emptied and
  // refilled list is indexed anew.
  if (fIndexed > Selectors.size() || fByTag.empty()) {
    fIndexed = 0;
    fByTag.assign(kHtmlTagCount, {});
    fAny = {};
    fById.clear();
    fByClass.clear();
    fByAttr.clear();
  }
  std::string Key;
  for (; fIndexed < Selectors.size(); ++fIndexed) {
    const TCSSPartSelector *Last = Selectors[fIndexed]->LastPartSel.get();
    // A selector without a last compound can match nothing and gets no bucket; the position still
    // moves on, so At stays an index into Selectors.
    if (!Last) continue;
    unsigned Need = kNoNeed;
    // The members in braces are evaluated from left to right, so AncestorNeeds has set Need before
    // the third member reads it. Parentheses would not promise that.
    TCandidate C{fIndexed, AncestorNeeds(Last, Need), static_cast<std::uint16_t>(Need)};
    switch (BucketOf(*Last, Key)) {
      case bkId: AddTo(fById[Key], C); break;
      case bkClass: AddTo(fByClass[Key], C); break;
      case bkAttr: AddTo(fByAttr[Key], C); break;
      // A tag number outside the table shares list 0; CandidatesFor maps the element's tag the
      // same way, and the two must agree.
      case bkTag: AddTo(fByTag[Last->TagId < kHtmlTagCount ? Last->TagId : 0], C); break;
      case bkAny: AddTo(fAny, C); break;
    }
  }
}

// Appends to Out the candidates of one bucket whose needs the ancestors cover, in ascending
// positions. Out may already hold other buckets' runs, so only the part from From on is touched.
void TStyleDriver::Collect(const TBucket &B, const TAncestorKeys &Have, int HaveBits,
                           std::vector<const TCandidate *> &Out) {
  const std::size_t From = Out.size();
  if (B.ByNeed.empty() || HaveBits > kDenseKeys) {
    for (const TCandidate &C : B.All)
      if (Covers(Have, C.Needs)) Out.push_back(&C);
    return;
  }
  // The selectors that ask for no key, and those whose key's bit the
  // ancestors have; then in ascending positions again.
  const auto Take = [&](const std::vector<std::uint32_t> &List) {
    for (std::uint32_t I : List)
      if (Covers(Have, B.All[I].Needs)) Out.push_back(&B.All[I]);
  };
  // A candidate stands in just one of these lists, so it cannot be taken twice.
  Take(B.ByNeed[kNoNeed]);
  for (unsigned W = 0; W < Have.size(); ++W)
    for (std::uint64_t Bits = Have[W]; Bits; Bits &= Bits - 1)
      Take(B.ByNeed[W * 64 + static_cast<unsigned>(__builtin_ctzll(Bits))]);
  // The lists were visited in the order of their bits, not of the rules. Positions must ascend
  // again for the merge in CandidatesFor.
  std::sort(Out.begin() + static_cast<std::ptrdiff_t>(From), Out.end(),
            [](const TCandidate *A, const TCandidate *B) { return A->At < B->At; });
}

// The result is a member that the next call overwrites, and its pointers lead into the buckets,
// which may move when new selectors are indexed. Use it up before calling again. Its ascending
// positions matter beyond speed: GatherRules fills Cascade in this order, and between equal
// weights the later rule wins.
const std::vector<const TStyleDriver::TCandidate *> &TStyleDriver::CandidatesFor(
    THtmlTag Tag, const std::vector<std::string_view> &Ids, const std::vector<std::string_view> &Classes,
    const std::vector<std::string_view> &Attrs, const TAncestorKeys &Have) {
  IndexNewSelectors();
  std::vector<const TCandidate *> &Out = fFound;
  Out.clear();
  const int HaveBits = BitCount(Have);
  // Each bucket once (an element may repeat a class word), its candidates
  // in ascending positions; the runs are merged into one order after.
  std::vector<const TBucket *> &Buckets = fUsed;
  Buckets.clear();
  const auto Use = [&Buckets](const TBucket *B) {
    if (B && !B->All.empty() && std::find(Buckets.begin(), Buckets.end(), B) == Buckets.end()) Buckets.push_back(B);
  };
  Use(&fByTag[Tag < kHtmlTagCount ? Tag : 0]);
  Use(&fAny);
  for (std::string_view K : Ids)
    if (const auto It = fById.find(K); It != fById.end()) Use(&It->second);
  for (std::string_view K : Classes)
    if (const auto It = fByClass.find(K); It != fByClass.end()) Use(&It->second);
  for (std::string_view K : Attrs)
    if (const auto It = fByAttr.find(K); It != fByAttr.end()) Use(&It->second);
  for (const TBucket *B : Buckets) {
    const std::size_t From = Out.size();
    Collect(*B, Have, HaveBits, Out);
    // Merging needs both runs sorted: what was gathered so far, and the run Collect has just
    // added. An empty run on either side leaves nothing to do.
    if (From > 0 && Out.size() > From)
      std::inplace_merge(Out.begin(), Out.begin() + static_cast<std::ptrdiff_t>(From), Out.end(),
                         [](const TCandidate *A, const TCandidate *B) { return A->At < B->At; });
  }
  return Out;
}

// ---- TCssTag ----

TCssTag::TCssTag(TStyleDriver *Driver, TCssTag *Parent, TDTDtag *Element)
    : MyDriver(Driver), strh(Element ? &Element->StrH() : &Driver->StrH), DtdTag(Element) {
  TUniList &U = UniList();
  _params = U.NewList();
  Cssobj = U.NewList();
  if (!Element) return;
  tagtype = TagIdByName(Element->TagName());
  VisType = VisTypeOf(tagtype);
  // The first node made for an element is its primary one: it is recorded in relationCSS, joins
  // the parent's children and reads the attributes. A further node for the same element only
  // gathers rules and is not in the parent's list, so the parent does not free it.
  const bool Primary = Element->relationCSS == nullptr;
  if (Primary) {
    Element->relationCSS = this;
    myDtdTag = true;
  }
  // The body gets no CssParent, so every climb through the ancestors ends there.
  if (tagtype != htidBody) {
    TCssTag *P = Parent;
    // For a primary node the style node of the element's own parent goes before the Parent passed
    // in, which serves when there is none.
    if (Primary && Element->parent && Element->parent->relationCSS)
      P = static_cast<TCssTag *>(Element->parent->relationCSS);
    CssParent = P;
    if (Primary && P) P->addobj(this);
  }
  // Both calls match selectors against the ancestors, so they must come after CssParent is set.
  if (Primary)
    GetDocParams();
  else
    GatherRules();
}

TCssTag::~TCssTag() {
  destroing = true;
  TUniList &U = UniList();
  // Children are freed from a work list: the tree can be deep.
  std::vector<TCssTag *> Pending;
  // Moves the children to the work list and empties their list, so a child's own destructor finds
  // none and does not recurse.
  const auto Take = [&U, &Pending](TCssTag *T) {
    for (int i = 0; i < U.GetCount(T->Cssobj); ++i)
      if (auto *C = static_cast<TCssTag *>(U.GetPtr(T->Cssobj, i))) Pending.push_back(C);
    U.Clear(T->Cssobj);
  };
  Take(this);
  while (!Pending.empty()) {
    TCssTag *C = Pending.back();
    Pending.pop_back();
    Take(C);
    // Without this the child's destructor would reach for its parent, which by then may already be
    // deleted.
    C->CssParent = nullptr;
    delete C;
  }
  // While the driver itself is going, the texts are not given back one by one.
  const bool KeepTexts = MyDriver && MyDriver->Destroing;
  for (int i = 0; i < U.GetCount(_params); ++i) {
    const int D = static_cast<int>(U.GetInt(_params, i));
    if (!KeepTexts) {
      // The value's text goes first, because its number is read from the record that the next line
      // frees.
      strh->DelPart(GetDoc(D));
      strh->DelPart(D);
    }
  }
  U.DeleteListClear(_params);
  U.DeleteListClear(Cssobj);
  U.DeleteListClear(Cascade);
  if (CssParent && !CssParent->destroing) CssParent->remuveobj(this);
  // relationCSS is cleared only when it names this node; a further node of the same element must
  // not cut off the primary one.
  if (DtdTag && myDtdTag && DtdTag->relationCSS == this) DtdTag->relationCSS = nullptr;
}

// Deleting a child shortens the list through remuveobj, so the count is read again on each round.
// An empty slot, as Nilobj leaves it, has no destructor to remove it and is deleted here, or the
// loop would not end.
void TCssTag::Clear() {
  while (ChildCount() > 0) {
    TCssTag *C = Child(ChildCount() - 1);
    if (C)
      delete C;  // removes itself
    else
      UniList().Delete(Cssobj, ChildCount() - 1);
  }
}

void TCssTag::addobj(TCssTag *C) { UniList().Add(Cssobj, C); }
void TCssTag::remuveobj(TCssTag *C) { UniList().Remove(Cssobj, C); }

// Frees a child but leaves an empty slot, so the positions of its siblings do not shift. CssParent
// is cleared first, as the destructor would otherwise remove the slot. Walks over Child must
// therefore expect nullptr. A node that is no child here is not freed.
void TCssTag::Nilobj(TCssTag *C) {
  const int I = UniList().IndexOf(Cssobj, C);
  if (I < 0) return;
  UniList().SetPtr(Cssobj, I, nullptr);
  C->CssParent = nullptr;
  delete C;
}

int TCssTag::ChildCount() const { return UniList().GetCount(Cssobj); }
TCssTag *TCssTag::Child(int I) const { return static_cast<TCssTag *>(UniList().GetPtr(Cssobj, I)); }
int TCssTag::ParamCount() const { return UniList().GetCount(_params); }
int TCssTag::Param(int I) const { return static_cast<int>(UniList().GetInt(_params, I)); }

// Stores a declaration without any check and returns the number of its record. The record takes
// over ValuePart, which RemuveParam later frees. The mask bit is what HasOwn relies on: property
// 70 is bit 6 of word 1.
int TCssTag::CreateParam(TCssParam P, int ValuePart, int Weight) {
  const int D = strh->CreateData(static_cast<int>(sizeof(TTextParam)));
  TTextParam T;
  T.source = ValuePart;
  T.weight = Weight;
  T.typep = P;
  std::memcpy(strh->GetData(D), &T, sizeof T);
  UniList().Add(_params, TUniCell{D});
  fOwnParams[P >> 6] |= std::uint64_t{1} << (P & 63);
  return D;
}

// Copies into this node's holder, which may differ from that of From. An own declaration of the
// same property is not looked for, and SeekParametr returns the first one.
int TCssTag::CopyParamValue(const TCssTag &From, int Decl) {
  std::string *Src;
  int B, L;
  From.strh->GetPart(From.GetDoc(Decl), Src, B, L);
  const int V = strh->CreateText(Src, B, L);
  strh->SetAllClearFlag(V);  // the copied range was cleaned already
  return CreateParam(From.GetParamtype(Decl), V, From.GetParamWeight(Decl));
}

void TCssTag::RemuveParam(int Decl) {
  UniList().Remove(_params, TUniCell{Decl});
  strh->DelPart(GetDoc(Decl));
  strh->DelPart(Decl);
  // The mask is rebuilt rather than one bit cleared, since another declaration of the same
  // property may remain.
  fOwnParams[0] = fOwnParams[1] = 0;
  for (int i = 0; i < ParamCount(); ++i) {
    const TCssParam P = GetParamtype(Param(i));
    fOwnParams[P >> 6] |= std::uint64_t{1} << (P & 63);
  }
}

// Drops the own declarations of the whole subtree and reads the attributes again, which also
// gathers rules added since. A work list replaces recursion, as the tree can be deep.
void TCssTag::ClearParams() {
  std::vector<TCssTag *> Pending{this};
  while (!Pending.empty()) {
    TCssTag *T = Pending.back();
    Pending.pop_back();
    while (T->ParamCount() > 0) T->RemuveParam(T->Param(T->ParamCount() - 1));
    if (T->DtdTag) T->GetDocParams();
    for (int i = 0; i < T->ChildCount(); ++i)
      if (T->Child(i)) Pending.push_back(T->Child(i));
  }
}

// The record lies as plain bytes in the holder, so it is copied out; the copy does not depend on
// where the holder keeps its data later.
TTextParam TCssTag::SourceParam(int Decl) const {
  TTextParam T;
  std::memcpy(&T, strh->GetData(Decl), sizeof T);
  return T;
}
TCssParam TCssTag::GetParamtype(int Decl) const { return SourceParam(Decl).typep; }
int TCssTag::GetDoc(int Decl) const { return SourceParam(Decl).source; }
int TCssTag::GetParamWeight(int Decl) const { return SourceParam(Decl).weight; }
std::string TCssTag::GetTextValue(int Decl) const { return strh->text(GetDoc(Decl)); }

static_assert(kCssParamCount <= 128, "the own-declaration mask holds 128 properties");

int TCssTag::SeekParametr(TCssParam P) const {
  // The mask settles the common miss without walking the list.
  if (!HasOwn(P)) return -1;
  for (int i = 0; i < ParamCount(); ++i)
    if (GetParamtype(Param(i)) == P) return Param(i);
  return -1;
}

// Returns the winning declaration among the gathered rules, together with the tag that owns it,
// because the record number means nothing in this node's holder. Weight gets -1 when no rule sets
// P. With DocumentOnly the user sheet's rules do not take part.
TParamSource TCssTag::FindParamInStyle(TCssParam P, int *Weight, bool DocumentOnly) const {
  TParamSource Best;
  int BestWeight = -1;
  if (Cascade)
    for (int i = 0; i < UniList().GetCount(Cascade); ++i) {
      auto *Sel = static_cast<TCSSSelectorA *>(UniList().GetPtr(Cascade, i));
      if (DocumentOnly && Sel->UserRule) continue;
      // Not even an important declaration of this rule could win.
      if (Sel->Weight + kImportantWeight < BestWeight) continue;
      const int D = Sel->seekparam(P);
      if (D < 0) continue;
      // Importance belongs to the declaration, not to the rule, so it is added here: with weights
      // 20 and 10, the rule of 10 wins when only its declaration is important.
      const int W = Sel->Weight + (IsImportantWeight(Sel->stag()->GetParamWeight(D)) ? kImportantWeight : 0);
      // Equal weights: the later rule wins.
      if (W < BestWeight) continue;
      Best = {D, Sel->stag()};
      BestWeight = W;
    }
  if (Weight) *Weight = BestWeight;
  return Best;
}

TParamSource TCssTag::OwnOrRule(TCssParam P, int *Weight) const {
  const int Own = SeekParametr(P);
  const int OwnWeight = Own >= 0 ? GetParamWeight(Own) : -1;
  const bool OwnImportant = IsImportantWeight(OwnWeight);
  // A presentational attribute weighs less than any rule of the document's
  // own sheets; only the user sheet's rules stay below it.
  const bool OwnIsAttribute = Own >= 0 && OwnWeight < kStyleAttrWeight;
  // The short way out: a STYLE declaration that is important, or that no important rule can exist
  // to beat, needs no search of the rules.
  if (Own >= 0 && !OwnIsAttribute && (OwnImportant || !MyDriver || !MyDriver->ImportantRules)) {
    if (Weight) *Weight = kStyleAttrWeight;
    return {Own, this};
  }
  int W = -1;
  TParamSource Rule = FindParamInStyle(P, &W, OwnIsAttribute);
  // A found rule wins when there is no own value, when the rule is important, or when the own
  // value came from an attribute. For WIDTH=50 a document rule of 80px gives 80px, while a rule of
  // the user sheet was not even searched and 50 stays.
  if (Rule.Code >= 0 && (Own < 0 || IsImportantWeight(W) || OwnIsAttribute)) {
    if (Weight) *Weight = W;
    return Rule;
  }
  if (Weight) *Weight = Own >= 0 ? kStyleAttrWeight : -1;
  return Own >= 0 ? TParamSource{Own, this} : TParamSource{};
}

// Checks a value and stores it under P, splitting shorthands down to single properties by calling
// itself. True means that at least one declaration was stored. A stored single property takes over
// ValuePart; a refused one leaves it with the caller.
bool TCssTag::CheckAndAddParam(TCssParam P, int ValuePart, int Weight) {
  const TShorthand *Short = ShorthandOf(P);
  if (Short && Short->FourSides) {
    TMstrSeparator *Sep = strh->GetSeparator(ValuePart);
    std::vector<int> Words;
    for (int i = 0; i < Sep->Count(); ++i) Words.push_back(Sep->CreatePart(i));
    Sep->FreeForUse();
    // Top, right, bottom, left: the word of each side.
    static const int kSides[5][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    // The row is chosen by the number of words: "1px 2px" uses {0, 1, 0, 1}, giving 1px to top and
    // bottom and 2px to right and left. Words after the fourth are not used.
    const int N = std::min<int>(static_cast<int>(Words.size()), 4);
    std::vector<bool> Kept(Words.size(), false);
    bool Any = false;
    for (int Side = 0; Side < 4 && N > 0; ++Side) {
      const int W = kSides[N][Side];
      int Part = Words[static_cast<std::size_t>(W)];
      // A declaration frees its own text when removed, so a word already given to one side must be
      // made again for the next.
      if (Kept[static_cast<std::size_t>(W)]) {
        std::string *Src;
        int B, L;
        strh->GetPart(Part, Src, B, L);
        Part = strh->CreateText(Src, B, L);
      }
      if (CheckAndAddParam(Short->Parts[static_cast<std::size_t>(Side)], Part, Weight)) {
        Kept[static_cast<std::size_t>(W)] = true;
        Any = true;
      } else if (Kept[static_cast<std::size_t>(W)]) {
        // Only the fresh copy is freed here. A word no side has taken yet stays for the following
        // sides, and the loop below frees it if none takes it.
        strh->DelPart(Part);
      }
    }
    for (std::size_t i = 0; i < Words.size(); ++i)
      if (!Kept[i]) strh->DelPart(Words[i]);
    strh->DelPart(ValuePart);
    return Any;
  }
  if (Short) {
    TMstrSeparator *Sep = strh->GetSeparator(ValuePart);
    std::vector<int> Words;
    for (int i = 0; i < Sep->Count(); ++i) Words.push_back(Sep->CreatePart(i));
    Sep->FreeForUse();
    std::vector<bool> Filled(Short->Parts.size(), false);
    bool Any = false;
    std::size_t W = 0;
    for (; W < Words.size(); ++W) {
      bool Placed = false;
      for (std::size_t k = 0; k < Short->Parts.size() && !Placed; ++k) {
        if (Filled[k] || !IsValidCssValue(Words[W], Short->Parts[k], *this)) continue;
        // The part counts as filled once the word is valid for it, even if a heavier declaration
        // then refuses the value; otherwise the word would wander on to a later part.
        Filled[k] = Placed = Any = true;
        // The font shorthand's size may carry the line height: "14px/20px".
        if (P == paFONT && Short->Parts[k] == paFONTSIZE) {
          // The word is read before the call below, which may hand it over or lead to its being
          // freed.
          const std::string Word = strh->text(Words[W]);
          if (const std::size_t Slash = Word.find('/'); Slash != std::string::npos) {
            const int Line = strh->CreateText(Word.substr(Slash + 1));
            if (!CheckAndAddParam(paLINEHEIGHT, Line, Weight)) strh->DelPart(Line);
          }
        }
        if (!CheckAndAddParam(Short->Parts[k], Words[W], Weight)) strh->DelPart(Words[W]);
      }
      // The first word that fits no free part ends the shorthand: what was placed before it stays,
      // and the loop below frees it and all words after it.
      if (!Placed) break;
    }
    for (; W < Words.size(); ++W) strh->DelPart(Words[W]);
    strh->DelPart(ValuePart);
    return Any;
  }
  if (!IsValidCssValue(ValuePart, P, *this)) return false;
  const int Old = SeekParametr(P);
  if (Old >= 0) {
    // An equal weight replaces the old value, so the later of two declarations wins. A lower one
    // is refused: WIDTH=50 does not displace a width from the STYLE text, which GetDocParams reads
    // first.
    if (Weight < GetParamWeight(Old)) return false;
    RemuveParam(Old);
  }
  CreateParam(P, ValuePart, Weight);
  return true;
}

void TCssTag::GatherRules() {
  TUniList &U = UniList();
  if (!Cascade) Cascade = U.NewList();
  if (!MyDriver || !DtdTag) return;
  // Gathered again: the list is extended, each selector once.
  std::unordered_set<const TCSSSelectorA *> Known;
  for (int i = 0; i < U.GetCount(Cascade); ++i) Known.insert(static_cast<const TCSSSelectorA *>(U.GetPtr(Cascade, i)));
  static const TAncestorKeys kNone{};
  // The keys of the parent and all above it, not of the element itself, since a selector's needs
  // speak only of ancestors.
  const TAncestorKeys &Have = CssParent ? CssParent->KeysWithAncestors() : kNone;
  // The element's identifiers, class words and attribute names: every
  // occurrence of the attributes, as its keys are made.
  std::vector<std::string_view> Ids, Classes, Attrs;
  for (const auto &[Name, Value] : UpperAttrs()) {
    Attrs.push_back(Name);
    if (Name == "ID") {
      Ids.push_back(Value);
    } else if (Name == "CLASS") {
      ForEachClassWord(Value, [&Classes](std::string_view W) {
        Classes.push_back(W);
        // False keeps the walk going, so that all words are collected.
        return false;
      });
    }
  }
  const auto &Candidates = MyDriver->CandidatesFor(tagtype, Ids, Classes, Attrs, Have);
  MyDriver->RulesTested += Candidates.size();
  for (const TStyleDriver::TCandidate *C : Candidates) {
    TCSSSelectorA *Sel = MyDriver->Selectors[C->At];
    if (!Known.empty() && Known.count(Sel)) continue;
    // Each selector starts with 50 ancestor steps, shared by all levels of its descendant
    // combinators. Several of them on a deep tree could otherwise try a vast number of
    // combinations; a selector that runs out counts as not matching.
    fBudget = 50;
    if (Sel->LastPartSel && Matches(Sel->LastPartSel.get())) U.Add(Cascade, Sel);
  }
}

// Turns the element into declarations of its own: the STYLE text first with its high weight, then
// the attributes with the lower one, so that an attribute cannot replace what STYLE has set.
void TCssTag::GetDocParams() {
  GatherRules();
  if (!DtdTag) return;
  TDTDtag &E = *DtdTag;
  std::string *Doc = nullptr;
  const int StyleAt = E.getparam("STYLE");
  if (StyleAt >= 0) {
    const int V = static_cast<int>(UniList().GetInt(E.paramsV, StyleAt));
    strh->ClearAll(V);
    int B, L;
    strh->GetPart(V, Doc, B, L);
    // A text in braces loses both: a part at 10 of length 13 becomes start 11 and length 11, and
    // the last position passed on is 21. "{}" becomes length 0 and is not parsed.
    if (L > 0 && strh->GetChar(V, 0) == '{') {
      ++B;
      L -= 2;
    }
    if (Doc && L > 0) TCSSSelectorMain::parsingAttr(*this, Doc, B, B + L - 1, kStyleAttrWeight);
  }
  for (int i = 0; i < E.ParamCount(); ++i) {
    const std::string Name = UpperCaseAsciiA(E.ParamName(i));
    const TAttrRow *Row = AttrRowOf(Name, tagtype);
    if (!Row || Row->Param == -1 || Row->Param == -2) continue;
    // The attribute's own part is cleaned in place first: cleaning a copy
    // would rewrite the bytes under the attribute and leave it reading them.
    const int Orig = static_cast<int>(UniList().GetInt(E.paramsV, i));
    if (Row->Param != paTEXT && !KeptAsWritten(static_cast<TCssParam>(Row->Param), *this)) strh->ClearAll(Orig);
    std::string *Src;
    int B, L;
    strh->GetPart(Orig, Src, B, L);
    // Each call makes a new part over the same range, because a declaration takes over the part it
    // is given.
    const auto Value = [&] { return strh->CreateText(Src, B, L); };
    if (Row->Param == -4) {
      const int V = Value();
      strh->ClearAll(V);
      const std::string T = strh->text(V);
      // A signed size is relative and goes on as text. A plain "3" becomes "medium", and "9" is
      // capped at 7 and becomes "48px". A 0 or an empty text fits no name and is tried as it
      // stands.
      if (!T.empty() && T[0] != '+' && T[0] != '-') {
        const long long R = std::llround(std::strtod(T.c_str(), nullptr));
        // FONT SIZE=1 to 7 as browsers map them; 7 is larger than any keyword.
        static const char *const kNames[] = {"x-small", "small", "medium", "large", "x-large", "xx-large", "48px"};
        if (R >= 1 && R <= 99999) {
          strh->DelPart(V);
          const int Named = strh->CreateText(kNames[std::min<long long>(R, 7) - 1]);
          if (!CheckAndAddParam(paFONTSIZE, Named, kHtmlAttrWeight)) strh->DelPart(Named);
          continue;
        }
      }
      if (!CheckAndAddParam(paFONTSIZE, V, kHtmlAttrWeight)) strh->DelPart(V);
    } else if (Row->Param == -3) {
      const int V = Value();
      strh->ClearAll(V);
      // ALIGN on a picture or a table makes it float. A picture is then done, while a table goes
      // on to the text alignment too.
      if (tagtype == htidIMG || tagtype == htidTable) {
        if (!CheckAndAddParam(pafloat, V, kHtmlAttrWeight)) strh->DelPart(V);
        if (tagtype == htidIMG) continue;
      }
      // A table's V was given to the float above, so the alignment needs a part of its own.
      int A = tagtype == htidTable ? Value() : V;
      if (UpperCaseAsciiA(TrimUnquote(strh->text(A))) == "MIDDLE") {
        strh->DelPart(A);
        A = strh->CreateText("CENTER");
      }
      if (!CheckAndAddParam(paTEXTALIGN, A, kHtmlAttrWeight)) strh->DelPart(A);
    } else {
      const int V = Value();
      if (!CheckAndAddParam(static_cast<TCssParam>(Row->Param), V, kHtmlAttrWeight)) strh->DelPart(V);
    }
  }
}

namespace {

// A table's font size and line height in compatibility mode: the default
// sheet's initial values, which no ancestor's value overrides.
bool ResetsInherited(THtmlTag Tag, TCssParam P) {
  return Tag == htidTable && (P == paFONTSIZE || P == paLINEHEIGHT);
}

}  // namespace

// Gives the row of the built-in style for this element, or -1. An A without an HREF is no link, so
// it gets no default color or decoration. Outside compatibility mode a table has no default font
// size or line height either and inherits them.
int TCssTag::OwnDefault(TCssParam P) const {
  if (tagtype == htidA && (P == paCOLOR || P == padecoration) && TrimUnquote(AttrValue("HREF")).empty()) return -1;
  if (ResetsInherited(tagtype, P) && MyDriver && !MyDriver->QuirksMode) return -1;
  return DefaultStyleIndex(tagtype, P);
}

// Finds where a property's value comes from: own declaration or rule, then the ancestors if it is
// inherited, then defaults. Codes from 0 up are records of Owner; negative ones have no owner. A
// built-in row is coded as kBuiltInDefault minus its index, so row 3 is kBuiltInDefault - 3, and
// TextOfSource undoes it by the same subtraction.
TParamSource TCssTag::GetParamFromCSS(TCssParam P) const {
  const TParamSource Found = OwnOrRule(P);
  if (Found.Code >= 0) return Found;
  int Default = OwnDefault(P);
  if (Default >= 0 && ResetsInherited(tagtype, P)) return {kBuiltInDefault - Default, nullptr};
  const bool Inherited =
      IsInheritedParam(P) || (P == paBGCOLOR && CssParent && CssParent->VisType == voidinline);
  if (!CssParent || !Inherited) return {Default >= 0 ? kBuiltInDefault - Default : kInitialValue, nullptr};
  for (const TCssTag *A = CssParent; A; A = A->CssParent) {
    // An ancestor with formatObj set ends the climb: unless a default was found on the way, the
    // value has to come from the layout.
    if (A->formatObj) return {Default >= 0 ? kBuiltInDefault - Default : kInheritFromLayout, nullptr};
    const TParamSource R = A->OwnOrRule(P);
    if (R.Code >= 0) return R;
    // The nearest default met on the way is remembered, but it serves only when no ancestor higher
    // up declares the property.
    if (Default < 0) Default = A->OwnDefault(P);
  }
  return {Default >= 0 ? kBuiltInDefault - Default : kInitialValue, nullptr};
}

// Stops at the node itself: without an own declaration or a rule it does not look at the ancestors
// but gives a fixed 7 for inherited properties and 6 for the others.
int TCssTag::CalckParamWeight(TCssParam P) const {
  int W = -1;
  if (OwnOrRule(P, &W).Code >= 0) return W;
  return IsInheritedParam(P) ? 7 : 6;
}

std::string TCssTag::GetStrParamFromCSS(TCssParam P) const { return TextOfSource(GetParamFromCSS(P), P); }

std::string TCssTag::TextOfSource(const TParamSource &S, TCssParam P) const {
  if (S.Code >= 0) return S.Owner->GetTextValue(S.Code);
  if (S.Code == kInheritFromLayout)
    throw Exception(u"Inherited string parameter \"" + Utf8ToUtf16(CssParamName(P)) + u"\"");
  // The order of the tests matters: kInheritFromLayout has no text and throws above, and
  // kInitialValue must be greater than kBuiltInDefault, or it would be taken for a row here
  // instead of reaching the last line.
  if (S.Code <= kBuiltInDefault) return std::string(DefaultStyleText(kBuiltInDefault - S.Code));
  return DefaultCssValue(tagtype, P);
}

std::u16string TCssTag::GetWStrParamFromCSS(TCssParam P) const {
  return CodePageToUnicode(GetStrParamFromCSS(P), CP_ACP);
}

std::int32_t TCssTag::GetIntParamFromCSS(TCssParam P) const { return CssValueToInt(GetStrParamFromCSS(P), P); }

// Finds the sibling that "+" refers to: the nearest earlier child that is neither a text nor an
// empty slot. The first such child, and a node that is not a child here, give nullptr.
TCssTag *TCssTag::GetBefore(const TCssTag *C) const {
  TCssTag *Prev = nullptr;
  for (int i = 0; i < ChildCount(); ++i) {
    TCssTag *X = Child(i);
    if (X == C) return Prev;
    if (X && X->VisType != voidtext) Prev = X;
  }
  return nullptr;
}

// A missing attribute and an empty one both give an empty string.
std::string TCssTag::AttrValue(std::string_view Name) const {
  if (!DtdTag) return {};
  const int I = DtdTag->getparam(Name);
  return I < 0 ? std::string() : DtdTag->ParamValue(I);
}

// Made once and kept, so attributes changed later are not seen by the matching. Names and values
// are in upper case, as are the selectors' texts they are compared with, which makes the matching
// blind to case.
const std::vector<std::pair<std::string, std::string>> &TCssTag::UpperAttrs() const {
  if (!fAttrsReady && DtdTag) {
    fAttrsReady = true;
    // A text holds its text as its one parameter: no attribute a selector reads.
    if (tagtype == htidTEXT) return fAttrs;
    for (int k = 0; k < DtdTag->ParamCount(); ++k)
      fAttrs.emplace_back(UpperCaseAsciiA(DtdTag->ParamName(k)), UpperCaseAsciiA(TrimUnquote(DtdTag->ParamValue(k))));
  }
  return fAttrs;
}

const TAncestorKeys &TCssTag::KeysWithAncestors() const {
  std::vector<const TCssTag *> Chain;
  // A node with ready keys has ready ancestors too, so the climb can stop at the first one. The
  // chain is then worked off from the top without recursion, and each node copies its parent's
  // keys before adding its own.
  for (const TCssTag *T = this; T && !T->fKeysReady; T = T->CssParent) Chain.push_back(T);
  // From the topmost not yet made down, each from its parent's.
  for (auto It = Chain.rbegin(); It != Chain.rend(); ++It) {
    const TCssTag &T = **It;
    T.fKeys = T.CssParent ? T.CssParent->fKeys : TAncestorKeys{};
    T.fKeysReady = true;
    // A node without an element adds nothing but still passes on its parent's keys.
    if (!T.DtdTag) continue;
    AddTagKey(T.fKeys, T.tagtype);
    // Every occurrence of the attributes: a superset of what the matching reads.
    for (const auto &[Name, Value] : T.UpperAttrs()) {
      if (Name == "ID") {
        AddKey(T.fKeys, '#', Value);
      } else if (Name == "CLASS") {
        ForEachClassWord(Value, [&T](std::string_view W) {
          AddKey(T.fKeys, '.', W);
          return false;
        });
      }
    }
  }
  return fKeys;
}

bool TCssTag::AttrCondition(const TCSSPartSelector *S, int I) const {
  const std::string &Name = S->GetAttrNameUpper(I);
  if (Name == "LINK") return true;
  if (!DtdTag) return false;
  const auto &Attrs = UpperAttrs();
  const std::string *Found = nullptr;
  // Searched from the end, so the last of several attributes with the same name counts.
  for (auto It = Attrs.rbegin(); It != Attrs.rend() && !Found; ++It)
    if (It->first == Name) Found = &It->second;
  if (!Found) return false;
  const std::string &V = *Found;
  const std::string &C = S->GetAttrValueUpper(I);
  switch (S->GetAttrCopmType(I)) {
    case CAThave: return !V.empty();
    case CATequal: return TrimUnquote(C) == V;
    case CATin: return V.find(C) != std::string::npos;
    // Holds when the value begins with the condition's text: EN fits EN-US.
    case CATlang: return V.compare(0, C.size(), C) == 0;
    case CATIn_Space: return ForEachClassWord(V, [&C](std::string_view W) { return W == C; });
  }
  return false;
}

bool TCssTag::Matches(const TCSSPartSelector *S) { return MatchFrom(S, fBudget); }

// Tests the compound S on this node, then the rest of the selector to its left on the parent, the
// sibling before or the ancestors. Budget is passed by reference, so the steps of inner calls
// count for the outer ones.
bool TCssTag::MatchFrom(const TCSSPartSelector *S, int &Budget) {
  if (!DtdTag) return false;
  // Element names are names of the tag table, so the types compare as the names would.
  if (S->TagId != htidAll) {
    if (S->TagId != tagtype) return false;
    if (S->TagId == htidPrg_Error && UpperCaseAsciiA(DtdTag->TagName()) + " " != UpperCaseAsciiA(S->Tag)) return false;
  }
  for (int i = 0; i < S->AttrCount(); ++i)
    if (!AttrCondition(S, i)) return false;
  if (!S->Parent) return true;
  switch (S->RelType) {
    case RTchaild:
      return CssParent && CssParent->MatchFrom(S->Parent.get(), Budget);
    case RTafter: {
      TCssTag *Before = CssParent ? CssParent->GetBefore(this) : nullptr;
      return Before && Before->MatchFrom(S->Parent.get(), Budget);
    }
    case RTdescendant:
      // The nearest fitting ancestor may fail further left while a higher one succeeds, so all are
      // tried. For "#x > div p" a div inside another div fails if only the outer one lies directly
      // in #x.
      for (TCssTag *A = CssParent; A; A = A->CssParent) {
        // Once below 0 the budget stays there, so the loops of the outer calls also end at their
        // next step.
        if (--Budget < 0) return false;
        if (A->MatchFrom(S->Parent.get(), Budget)) return true;
      }
      return false;
  }
  return false;
}

// Both spans are packed into formatObj: the column span from bit 8 up, the row span in the low 8
// bits, so the row span must lie in 0 to 255. Spans 3 and 2 give 3 * 256 + 2 = 770. Each setter
// reads the other value back first and keeps it. While formatObj holds spans it is no address and
// must not be followed.
void TCssTag::SetColSpan(int V) {
  formatObj = reinterpret_cast<void *>((static_cast<std::intptr_t>(V) << 8) | (GetRowSpan() & 0xFF));
}
void TCssTag::SetRowSpan(int V) {
  formatObj = reinterpret_cast<void *>((static_cast<std::intptr_t>(GetColSpan()) << 8) | (V & 0xFF));
}
int TCssTag::GetColSpan() const { return static_cast<int>(reinterpret_cast<std::intptr_t>(formatObj) >> 8); }
int TCssTag::GetRowSpan() const { return static_cast<int>(reinterpret_cast<std::intptr_t>(formatObj) & 0xFF); }

}  // namespace render
