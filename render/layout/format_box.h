#pragma once
// Lines and the boxes of lists: a line holds parts of the inline objects of
// its box, with its height, baseline and the x of every part once placed; a
// list numbers its items, which show their marker left of their first line.

#include <memory>
#include <string>
#include <vector>

#include "render/layout/css_driver.h"

namespace render {

// One part on a line: consecutive parts of one inline object that fit together.
struct TPartLineInLine {
  int partDX = 0;
  int partfirst = 1, partcount = 0;
  bool space = false;
  TFormatInline *FormatInline = nullptr;
  int X = 0, Width = 0;  // where it was placed in the box, its width justified
};

enum class TEndLine { TelError, TelNotEnd, TelBR, TelNextBox, TelEndBox };

class TFormatLine : public TFormatObj {
public:
  explicit TFormatLine(TFormatBox *Box);
  void AddPart(int Dx, int First, int Count, bool Space, TFormatInline *Obj);
  // Sums the widths and characters; height and baseline by vertical alignment.
  void CalcMetrics();
  // Aligns the parts (0 left, 1 right, 2 centre, 3 justify) and gives each its x.
  void PlaceParts(int Align, bool Calck = true);
  // Recounts the break opportunities and the unbreakable tail after parts left.
  void RecountParts();
  int GetCountChars() const;
  // Decides how the line ends; true unless the text goes on in the next line.
  bool LineClose();
  // How the line ends as its box stands now, without deciding it.
  TEndLine EndKind() const;
  bool StopTxt() { LineClose(); return EndLine != TEndLine::TelNotEnd; }
  // The line's characters from BegC (skipped) to EndC (< 0: to the end);
  // Alt: an image gives its alternative text instead of its blank. Hidden
  // content ("visibility: hidden") gives nothing, or with HiddenAsBlanks one
  // blank a character (positions then stay those of the line).
  std::u16string GetTextW(int BegC, int EndC, bool Alt = false, bool HiddenAsBlanks = false) const;
  // The part holding line character P (from 0), P becoming the offset in it; nil beyond the end.
  const TPartLineInLine *GetPartOnChar(int &P) const;
  // The x of character C (from 0) in the box; -1 beyond the end.
  int PointFromChar(int C) const;
  // The character (from 0) under X (relative to the line's left), and
  // whether X lies in its second half; past the last part the line's count.
  int GetCharOnX(int X, bool &SecondHalf) const;
  // The width of the first N characters of a part.
  int PartPrefix(const TPartLineInLine &P, int N) const;
  int CurWidth() const { return std::max(Width, PartsLen); }

  TEndLine EndLine = TEndLine::TelError;
  int FreePart = -1;
  std::vector<TPartLineInLine> parts;
  int MonoParts = 0, PartsLen = 0, ChrCount = 0;
  int Height = 0, BasLine = 0, Width = 0, align = 0;
  int BegX = 0, BegY = 0;
};

// An inline object taken out of the line flow to the left or right edge of
// its box, beside the floats already there; the text after it flows beside
// it and its box grows to contain it. It keeps no parts of its own: the one
// line that shows the floated object is its own.
class TFormatFloat : public TFormatInline {
public:
  // Fil takes the float's place among its box's children.
  TFormatFloat(std::unique_ptr<TFormatInline> Fil, bool Left);
  void BeforePlace(TTextMeasurer &Measurer) override;
  // The floating object's widths.
  int GetSumObjWidth() const override { return FInLine->GetSumObjWidth(); }
  int GetMaxObjWidth() const override { return FInLine->GetMaxObjWidth(); }
  // Places the float at the box's YinLine and registers it with the flow root.
  void Reformat();
  std::unique_ptr<TFormatInline> FInLine;
  std::unique_ptr<TFormatLine> fline;
  bool FloatLeft = true;
  int Width = 0;  // the float's size, 0 until measured
  int FHeight = 0;
};

// UL, OL, DIR, MENU and the list the builder makes around a stray item.
class TFormatList : public TFormatBox {
public:
  explicit TFormatList(TCssTag *Css) : TFormatBox(Css, fotFormatList) {}
  int GetNextNum() { return ++CurNum; }
  int BeginNum = 1, CurNum = 0, ListType = 1, IndexWidth = 40;
  bool Made = false;  // opened by the builder around a stray item
};

// The marker an item shows: a disc, circle or square, or a text.
struct TListMarker {
  int Kind = 0;  // the list's marker kind; 0 when there is none
  std::u16string Text;
  int Left = 0, Top = 0, Width = 0, Height = 0, Baseline = 0;
};

class TFormatListLine : public TFormatBox {
public:
  TFormatListLine(TCssTag *Css, TFormatList *List) : TFormatBox(Css, fotFormatListLine), MainList(List) {}
  // Makes the marker at LineY of the list; its height (0 when it had one or has none).
  int CreateIndex(int LineY, int IndType, int IndNom);
  // The size check, then the marker aligned with the first line.
  void CheckSize() override;
  int IndHeight = 0, FIndNom = 0, FIndType = 0, LasGetIng = -1;
  TFormatList *MainList;
  std::unique_ptr<TListMarker> Marker;
};

// Export. A box and its content as HTML: DIV (HR for a rule, UL and LI for
// lists, BODY for the body) with its border and background, its children's
// HTML (only the selected ones when SelectedOnly; the body collects its
// selection first); a run's link comes from Urls.
std::u16string BoxToHtml(TFormatBox &Box, bool SelectedOnly, const TUrlList &Urls);
// The body's head of an HTML document (BkUrl: the background
// image's address or empty) and the texts that close it.
std::string BodyHtmlHead(const TFormatBox &Body, const std::string &BkUrl, std::string &Closing);
// A box and its content as RTF paragraphs; VParams "noboxes" opens none, a
// list reference is put at the start of each item.
void BoxToRtf(const TFormatBox &Box, std::string &Out, TRtfTables &Tables, double PxInInchY,
              const std::string &VParams);
// The whole document as RTF: the head with the language of the body, the
// font, colour and list tables, then the content.
std::string DocumentToRtf(const TFormatBox &Body, double PxInInchY);

// Marker kinds that show a marker: disc, square, circle, numbers, letters, Roman numerals.
bool ListKindHasMarker(int Kind);
// The default indent of a marker kind at 100% zoom.
int ListDefaultIndent(int Kind);

// How far a run's baseline stands above its line's: "sub" lowers it by a
// quarter of its height and "super" raises it by a third (about 0.2em and
// 0.3em of the text around it, as browsers do); 0 for other alignments.
int BaselineShift(const TFormatInline &O);

}  // namespace render
