#pragma once
// The rendering engine's vocabulary: the element types it knows (THtmlTag),
// the style properties it knows (TCssParam) with their names, initial texts
// and initial numbers, the built-in default style of some elements, and the
// small enumerations and records the parser, the cascade, the layout and the
// painting share. The message format has a parser of its own with another
// THtmlTag; this one lives in the namespace render.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object.h"

namespace render {

enum THtmlTag : std::uint8_t {
  htidPrg_Error,
  htidAll,
  htidB,
  htidI,
  htidBody,
  htidTITLE,
  htidHEAD,
  htidHTML,
  htidTEXT,
  htidH1,
  htidIMG,
  htidTable,
  htidCaption,
  htidTR,
  htidTH,
  htidTD,
  htidOL,
  htidUL,
  htidDIR,
  htidMENU,
  htidLi,
  htidP,
  htidBR,
  htidStyle,
  htidSpan,
  htidDiv,
  htidCENTER,
  htidFONT,
  htidA,
  htidHr,
  htidU,
  htidh2,
  htidH3,
  htidpre,
  htidBoxInline,
  htidBig,
  htidSMALL,
  htidstrong,
  htidh4,
  htidh5,
  htidh6,
  htids,
  htidSTRIKE,
  htidDFN,
  htidEM,
  htidDL,
  htidDT,
  htidDD,
  htidINPUT,
  htidTEXTAREA,
  htidSELECT,
  htidOPTION,
  htidFORM,
  htidTBODY,
  htidSCRIPT,
  htidNOSCRIPT,
  htidMeta,
  htidQuotes,
  htidADDRESS,
  htidSUB,
  htidBlockquote,
  htidTT,
  htidLink,
  htidSPACER,
  htidSUP,
  htidGrid,
  htidBase,
  htidMAP,
  htidAREA,
  htidCOL,
  htidCOLGROUP,
  htidCODE,
  htidKBD,
  htidSAMP
};
constexpr int kHtmlTagCount = 74;

enum TCssParam : std::uint8_t {
  paTEXT,
  paLINK,
  paBACKGROUND,
  paBGIMAGE,
  paBGPOSITION,
  paBORDER,
  paBorderB,
  paBorderBCOLOR,
  paBorderBSTYLE,
  paBorderBWIDTH,
  paBorderCollapse,
  paBorderColor,
  paBorderL,
  paBorderLCOLOR,
  paBorderLSTYLE,
  paBorderLWIDTH,
  paBorderR,
  paBorderRCOLOR,
  paBorderRSTYLE,
  paBorderRWIDTH,
  paborderspacing,
  paBorderStyle,
  paBorderT,
  paBorderTCOLOR,
  paBorderTSTYLE,
  paBorderTWIDTH,
  paBorderWidth,
  paCOLOR,
  paTEXTALIGN,
  paFONT,
  paFONTSTYLE,
  paFONTWEIGHT,
  paFONTSIZE,
  paFONTFAMILY,
  paMARGIN,
  paMARGINB,
  paMARGINL,
  paMARGINR,
  paMARGINT,
  paDISPLAY,
  paTITLEforTITLE,
  paPADDING,
  paBGATTACHMENT,
  paBGCOLOR,
  paBGREPEAT,
  paPADDINGB,
  paPADDINGL,
  paPADDINGR,
  paPADDINGT,
  paSRC,
  paWidth,
  paHeight,
  paBorderTI,
  paCELLPADDING,
  paColSpan,
  paRowSpan,
  paTlayout,
  paListTYPE,
  paListStart,
  paLang,
  padecoration,
  paid,
  paclass,
  panill,
  paWhitespace,
  paalt,
  pacursor,
  paHREF,
  paInpType,
  paVALUE,
  paCHECKED,
  paInpSIZE,
  paMAXLENGTH,
  paDISABLED,
  paREADONLY,
  paACCESSKEY,
  paTABINDEX,
  paONFOCUS,
  paONBLUR,
  paONSELECT,
  paONCHANGE,
  paACCEPT,
  paERRORLINE,
  paROWS,
  paCOLS,
  paMULTIPLE,
  paSelSize,
  paACTION,
  paENCTYPE,
  paSELECTED,
  paCHARSET,
  paTARGET,
  pabody,
  pavalign,
  pafloat,
  paprefix,
  paLISTSTYLE,
  paBGPOSITIONX,
  paBGPOSITIONY,
  pahabrackets,
  paspecialtype,
  parelavalue,
  painpmax,
  painpmin,
  painpmask,
  pacolinfo,
  palists,
  palabel,
  pahint,
  pashape,
  pacoords,
  pausemap,
  palinepadding,
  paMETHOD,
  // Appended: "visible" or "hidden" (the box keeps its place, nothing of it
  // paints), the largest width a box or picture takes, and the height of a
  // line ("normal", a factor of the font size, a length or a percentage).
  paVISIBILITY,
  paMAXWIDTH,
  paLINEHEIGHT,
  // Whether a box's width and height hold its padding and border
  // ("border-box") or its content only ("content-box").
  paBOXSIZING
};
constexpr int kCssParamCount = 118;

// Initial number of a property that is "AUTO", "NONE" or has no default.
constexpr std::int32_t kCssAuto = 0x7FFFFFFC;
// Colours: no valid colour, and transparent (nothing is drawn).
constexpr std::int32_t kNoColor = 0x7FFFFFFE;
constexpr std::int32_t kTransparent = 0x7FFFFFFF;
// The colour of an unset background.
constexpr std::int32_t clNone = 0x1FFFFFFF;

// The upper-case name of a tag ("$" for a text node, "-" for any element).
const std::string &TagName(THtmlTag Tag);
// The same names as the variables a part of the text store can refer to.
std::string *TagNameSource(THtmlTag Tag);
// The property name as written in style sheets (internal names begin with "-").
const std::string &CssParamName(TCssParam Param);
std::string *CssParamNameSource(TCssParam Param);
// The value a property has when nothing sets it; empty where there is none.
std::string_view CssInitialText(TCssParam Param);
// The same default in the engine's integer form.
std::int32_t CssInitialNumber(TCssParam Param);

// The tag of a name, compared upper-cased; htidPrg_Error when unknown.
THtmlTag TagIdByName(std::string_view Name);
// True for a name beginning with "!" or naming one of the tags.
bool IsKnownTagName(std::string_view Name);
// The property's value in the element's built-in default style, else its initial text.
std::string DefaultCssValue(THtmlTag Tag, TCssParam Param);
// The entry of the built-in default style that gives the element the property, -1 when none.
int DefaultStyleIndex(THtmlTag Tag, TCssParam Param);
// The value text of entry K of the built-in default style.
std::string_view DefaultStyleText(int K);

enum TCSScursor : std::uint8_t {
  cursError, cursuri, cursauto, curscrosshair, cursdefault, curspointer, cursmove, curseresize, cursneresize,
  cursnwresize, cursnresize, cursseresize, cursswresize, curssresize, curswresize, curstext, curswait, curshelp,
  cursMailTo,
};
enum TFontSizeType : std::uint8_t {
  fsError, fsXX_Small, fsX_Small, fsSmall, fsMedium, fsLarge, fsX_Large, fsXX_Large, fsLarger, fsSmaller, fsEM,
  fsEX, fsPX, fsIN, fsCM, fsMM, fsPT, fsPC, fsPercent, fsPlus, fsMinus, fsthin, fsthick, fsborder, fsAuto,
};
enum TWhiteSpace : std::uint8_t { twsNormal, twsPre, twsNowrap };
enum TRepeat : std::uint8_t { norepeat, repeatxy, repeatx, repeaty };
enum TVAlignType : std::uint8_t {
  VATerror, VATbaseline, VATsub, VATsuper, VATtop, VATtexttop, VATmiddle, VATbottom, VATtextbottom, VATpercent,
  VATlength,
};
enum TVisObj : std::uint8_t {
  voidError, voidtext, voidnone, voidinline, voidbox, voidImg, voidtable, voidtcap, voidtrow, voidtcell, voidlist,
  voidlistline, voidbr, voidstyle, voidboxLine, voidinput, voidListBox, voidListBoxLine, voidTBODY, voidDel,
  voidQuote,
};
enum TParamType : std::uint8_t {
  ptbgatach, ptfont, ptUnknow, ptText, ptTextDir, ptUrl, ptColor, ptDisplay, ptsize, ptweight, ptstyle,
  ptBorderStyle, ptRMultyX, ptSMulty4, ptSpec, ptLang, ptInteger, ptboolean, ptvalign,
};
enum TFormatObjType : std::uint8_t {
  fotFormatObj, fotFormatBox, fotFormatBody, fotInLine, fotFormatText, fotFormatIMG, fotFormatLine, fotFormatTable,
  fotFormatCell, fotFormatList, fotFormatListLine, fotFormatStyle, fotFormatBR, fotFormatVBR, fotFormatInlBox,
  fotFormatInput, fotFormatInpText, fotFormatInpCheck, fotFormatInpButton, fotFormatInpImg, fotFormatInpMemo,
  fotFormatInpGrid, fotFormatInpSpin, fotFormatInpMask, fotFormatInpDate, fotFormatInpTime, foTFormatInputListBox,
  fotFormatListBox, fotFormatComboBox, fotFormatRadioLine, fotFormatInputForm, fotFormatFloat, fotFormatQuote,
  fotFormatInlEdge,
};
enum TInputType : std::uint8_t {
  ITerror, ITtext, ITpassword, ITcheckbox, ITradio, ITsubmit, ITreset, ITfile, IThidden, ITimage, ITButton,
  ITSelect, ITOption, ITspin, ITdate, ITtime, ITmask,
};
enum TScrollType : std::uint8_t { stNone, stAll, stifneed };
enum TDTDObjType : std::uint8_t {
  DotNone, DotObj, DotInLine, DotBox, DotText, DotImage, DotControl, DotBKGD, DotBorder, DotScreen, DotCaret,
  DotPerimeter, DotArc, DotSqare, DotEmpty, DotLoadLine,
};

struct TSide {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TSide &) const = default;
};
struct TLenght {
  double value = 0;
  TFontSizeType typbw = fsError;
};
struct TLineChar {
  std::int32_t Line = 0, CharPos = 0;
};
struct TPartChar {
  std::int32_t Part = 0, CharPos = 0;
};
struct TLinePart {
  std::int32_t Line = 0, Part = 0;
};
struct TcInLinePart {
  void *ILine = nullptr;  // the inline format object
  std::int32_t Part = 0;
};
#pragma pack(push, 1)
struct TTextParam {
  std::int32_t source = 0;
  std::int32_t weight = 0;
  TCssParam typep = paTEXT;
};
struct TTextParams {
  std::int32_t FontId = 0;
  std::int32_t Height = 0;
  TVAlignType Valign = VATerror;
  std::uint8_t Italic = 0, Bold = 0, Underline = 0, Overline = 0, Error = 0;
  std::int32_t Color = 0;
  std::int32_t BGColor = 0;
  std::int32_t UrlId = 0;
};
#pragma pack(pop)
struct TFontParams {
  std::string FontName;
  std::int32_t Height = 0;
  std::uint8_t Italic = 0, Bold = 0, Underline = 0, Overline = 0;
  std::int32_t Color = 0, BGColor = 0;
};
struct TPartCorner {
  std::int32_t Left = 0, Top = 0, Width = 0, Height = 0, SLeft = 0, STop = 0;
};
struct TPrnSetup {
  std::uint8_t UseColorText = 0, UseColorBkg = 0, UseGraphicBkg = 0, UseBorderColor = 0;
  std::int32_t BorderWidth = 0;
  std::int32_t TableBorderWidth = 0;
  std::uint8_t ColorImg = 0;
};

// A background: colour, repetition, attachment, position and image.
class TBkData : public TObject {
public:
  // Copies every field from O; without O resets to an unset background.
  void Assign(const TBkData *O);
  // True when O's fields other than ImFileName equal this one's.
  bool Equals(const TBkData *O) const;

  std::int32_t Color = clNone;
  TRepeat imRepeat = norepeat;
  bool imFixed = false;
  bool imposProcX = false, imposProcY = false;
  std::int32_t imPositionX = 0, imPositionY = 0;
  std::string ImName;
  std::string ImFileName;
};
// Two backgrounds compared as Equals does; a missing one equals a missing one.
bool BkDataEquals(const TBkData *A, const TBkData *B);

// A list of pointer-sized items read as integers.
class TIntegerList : public std::vector<std::intptr_t> {
public:
  std::int32_t GetValue(int Idx) const { return static_cast<std::int32_t>((*this)[static_cast<std::size_t>(Idx)]); }
};

}  // namespace render
