#pragma once
// A tolerant HTML reader: 8-bit HTML from a read callback becomes a tree of
// elements (with their recognised attributes) and text nodes. Missing end
// tags are implied from the HTML 4.01 content model, unknown tags and
// attributes are dropped, and no input makes it fail. The conversions of HTML
// into plain text are its users.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/object.h"

// Element kinds; the ordinal is the tag id. Text nodes carry htidPLAINTEXT,
// the document root htid_UNKNOWN.
enum THtmlTag : std::uint8_t {
  htid_UNKNOWN, htid_ANY, htidA, htidABBR, htidACRONYM, htidADDRESS, htidAPPLET, htidAREA, htidB, htidBASE,
  htidBASEFONT, htidBDO, htidBIG, htidBLOCKQUOTE, htidBODY, htidBR, htidBUTTON, htidCAPTION, htidCENTER,
  htidCITE, htidCODE, htidCOL, htidCOLGROUP, htidDD, htidDEL, htidDFN, htidDIR, htidDIV, htidDL, htidDT,
  htidEM, htidFIELDSET, htidFONT, htidFORM, htidFRAME, htidFRAMESET, htidH1, htidH2, htidH3, htidH4, htidH5,
  htidH6, htidHEAD, htidHR, htidHTML, htidHTMLEND, htidI, htidIFRAME, htidIMG, htidINPUT, htidINS,
  htidISINDEX, htidKBD, htidLABEL, htidLEGEND, htidLI, htidLINK, htidMAP, htidMENU, htidMETA, htidNOFRAMES,
  htidNOSCRIPT, htidOBJECT, htidOL, htidOPTGROUP, htidOPTION, htidP, htidPARAM, htidPLAINTEXT, htidPRE,
  htidQ, htidS, htidSAMP, htidSCRIPT, htidSELECT, htidSMALL, htidSPAN, htidSTRIKE, htidSTRONG, htidSTYLE,
  htidSUB, htidSUP, htidTABLE, htidTBODY, htidTD, htidTEXTAREA, htidTFOOT, htidTH, htidTHEAD, htidTITLE,
  htidTR, htidTT, htidU, htidUL, htidVAR
};
constexpr int kHtmlTagCount = htidVAR + 1;

// HTML 4.01 attribute names; "_" in an identifier stands for "-" in the name.
enum THtmlAttr : std::uint8_t {
  hta_UNKNOWN, hta_ANY, htaABBR, htaACCEPT, htaACCEPT_CHARSET, htaACCESSKEY, htaACTION, htaALIGN, htaALINK,
  htaALT, htaARCHIVE, htaAXIS, htaBACKGROUND, htaBGCOLOR, htaBORDER, htaCELLPADDING, htaCELLSPACING,
  htaCHAR, htaCHAROFF, htaCHARSET, htaCHECKED, htaCITE, htaCLASS, htaCLASSID, htaCLEAR, htaCODE,
  htaCODEBASE, htaCODETYPE, htaCOLOR, htaCOLS, htaCOLSPAN, htaCOMPACT, htaCONTENT, htaCOORDS, htaDATA,
  htaDATETIME, htaDECLARE, htaDEFER, htaDIR, htaDISABLED, htaENCTYPE, htaFACE, htaFOR, htaFRAME,
  htaFRAMEBORDER, htaHEADERS, htaHEIGHT, htaHREF, htaHREFLANG, htaHSPACE, htaHTTP_EQUIV, htaID, htaISMAP,
  htaLABEL, htaLANG, htaLANGUAGE, htaLINK, htaLONGDESC, htaMARGINHEIGHT, htaMARGINWIDTH, htaMAXLENGTH,
  htaMEDIA, htaMETHOD, htaMULTIPLE, htaNAME, htaNOHREF, htaNORESIZE, htaNOSHADE, htaNOWRAP, htaOBJECT,
  htaONBLUR, htaONCHANGE, htaONCLICK, htaONDBLCLICK, htaONFOCUS, htaONKEYDOWN, htaONKEYPRESS, htaONKEYUP,
  htaONLOAD, htaONMOUSEDOWN, htaONMOUSEMOVE, htaONMOUSEOUT, htaONMOUSEOVER, htaONMOUSEUP, htaONRESET,
  htaONSELECT, htaONSUBMIT, htaONUNLOAD, htaPROFILE, htaPROMPT, htaREADONLY, htaREL, htaREV, htaROWS,
  htaROWSPAN, htaRULES, htaSCHEME, htaSCOPE, htaSCROLLING, htaSELECTED, htaSHAPE, htaSIZE, htaSPAN, htaSRC,
  htaSTANDBY, htaSTART, htaSTYLE, htaSUMMARY, htaTABINDEX, htaTARGET, htaTEXT, htaTITLE, htaTYPE,
  htaUSEMAP, htaVALIGN, htaVALUE, htaVALUETYPE, htaVERSION, htaVLINK, htaVSPACE, htaWIDTH
};

// Keyword values of attributes. Keywords compare without case, so "a" and "A"
// both give htva_A and "i" and "I" both htva_I.
enum THtmlAttrValue : std::uint8_t {
  htva0, htva1, htva_A, htva_I, htvaABOVE, htvaALL, htvaAUTO, htvaBASELINE, htvaBELOW, htvaBORDER,
  htvaBOTTOM, htvaBOX, htvaBUTTON, htvaCENTER, htvaCHAR, htvaCHECKBOX, htvaCHECKED, htvaCIRCLE, htvaCOL,
  htvaCOLGROUP, htvaCOLS, htvaCOMPACT, htvaDATA, htvaDECLARE, htvaDEFAULT, htvaDEFER, htvaDISABLED,
  htvaDISC, htvaFILE, htvaGET, htvaGROUPS, htvaHIDDEN, htvaHSIDES, htvaIMAGE, htvaISMAP, htvaJUSTIFY,
  htvaLEFT, htvaLHS, htvaLTR, htvaMIDDLE, htvaMULTIPLE, htvaNO, htvaNOHREF, htvaNONE, htvaNORESIZE,
  htvaNOSHADE, htvaNOWRAP, htvaOBJECT, htvaPASSWORD, htvaPOLY, htvaPOST, htvaRADIO, htvaREADONLY,
  htvaRECT, htvaREF, htvaRESET, htvaRHS, htvaRIGHT, htvaROW, htvaROWGROUP, htvaROWS, htvaRTL,
  htvaSELECTED, htvaSQUARE, htvaSUBMIT, htvaTEXT, htvaTOP, htvaVOID, htvaVSIDES, htvaYES
};

// What an attribute value is, as bits of THTAttribute::O.
enum THtmlAttrValueType : std::uint8_t {
  htvtNUMBER,   // a whole number, in N
  htvtPERCENT,  // a number followed by "%"
  htvtKEYWORD,  // one of the keywords, in V
};
using THtmlAttrValueTypes = std::uint32_t;
constexpr THtmlAttrValueTypes HtvtBit(THtmlAttrValueType t) { return THtmlAttrValueTypes(1) << t; }

struct THTAttribute {
  THtmlAttr ID = hta_UNKNOWN;
  THtmlAttrValue V = htva0;
  THtmlAttrValueTypes O = 0;
  std::int32_t N = 0;
  std::string S;
};

// One node of the tree. A node owns its children; freeing a node frees the
// whole subtree without recursion, however deep it is.
class THParseObject : public TObject {
public:
  explicit THParseObject(THParseObject *AOwner = nullptr);
  ~THParseObject() override;
  THParseObject(const THParseObject &) = delete;
  THParseObject &operator=(const THParseObject &) = delete;

  void Add(THParseObject *AChild);
  // Index clamped to 0..count; the child leaves a former parent first.
  void AtInsert(int Index, THParseObject *AChild);
  // Takes the child out (its Owner cleared) without freeing it.
  void AtDelete(int Index);
  void Delete(THParseObject *AChild);
  int IndexOf(const THParseObject *AChild) const;
  THParseObject *GetItem(int Index) const;  // nullptr outside 0..count-1
  void FreeAll();
  void SetText(const char *Buffer, int Size);
  std::string Text() const { return fText; }
  void AddAttr(const THTAttribute &Attribute);
  THTAttribute GetAttr(int Index) const;  // an empty attribute outside the range
  // The first attribute with that name, nullptr when none.
  const THTAttribute *FindAttr(THtmlAttr ID) const;

  std::vector<THParseObject *> fChilds;  // fChildSize places, fChildCount used
  int fChildCount = 0;
  int fChildSize = 0;
  THtmlTag fTag = htid_UNKNOWN;
  int fTagIdx = -1;
  std::string fText;
  int fTextLen = 0;
  std::vector<THTAttribute> fAttrs;  // fAttrSize places, fAttrCount used
  int fAttrSize = 0;
  int fAttrCount = 0;
  THParseObject *Owner = nullptr;
};

// Read callback: fills up to BufSize bytes of Buffer and sets BytesRead (0 at the end).
using THtmlReadEvent = std::function<void(TObject *Sender, char *Buffer, int BufSize, int &BytesRead)>;

// Buffered character input of the parsers.
class TAbstractParser : public TObject {
public:
  static constexpr int kBufferSize = 1024;
  TAbstractParser();

  THtmlReadEvent fOnRead;
  THParseObject *fDocument = nullptr;
  int fError = 0;  // -1 once the input is exhausted
  std::vector<char> fBuffer;
  int fBufSize = kBufferSize;
  int fBufLen = 0;
  int fBufPos = 0;

protected:
  int NextChar();  // the next byte, -1 at the end
  int PeekChar();
  void UngetChar();  // gives back the byte NextChar answered last
  // Appends text to fToken until a byte of Stop, which it answers (0 at the
  // end). Line breaks become CR LF when KeepBreaks, else one blank.
  int ReadUntil(const char *Stop, bool KeepBreaks);
  std::string fToken;

private:
  bool Fill();
};

class THtmlParser : public TAbstractParser {
public:
  THtmlParser();
  ~THtmlParser() override;
  THtmlParser(const THtmlParser &) = delete;
  THtmlParser &operator=(const THtmlParser &) = delete;

  // Builds the tree below fDocument from the callback's input; an earlier tree is freed first.
  void Parse();

private:
  void ParseTag();
  void ParseEndTag();
  void ParseStartTag(int First);
  void ReadAttributes(THParseObject *Node);
  void ReadScript(THParseObject *Node);
  void CloseTo(THParseObject *Node);  // Node's parent becomes current
  void AddText();

  THParseObject *fCurrent = nullptr;
  bool fLastTextBlank = false;
  int fOpen[kHtmlTagCount] = {};  // open elements per tag on the way from fCurrent up
};

// Table lookups, exposed for the converters and tests.
THtmlTag HtmlTagByName(const std::string &Name, int *TagIdx = nullptr);
bool HtmlTagIsEmpty(THtmlTag Tag);
// True when Parent may directly contain Child.
bool HtmlTagMayContain(THtmlTag Parent, THtmlTag Child);
THtmlAttr HtmlAttrByName(const std::string &Name);
bool HtmlAttrValueByName(const std::string &Name, THtmlAttrValue &Value);
