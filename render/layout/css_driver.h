#pragma once
// The document builder: the parser's reports of a loading document become
// style objects (the cascade's TCssTag tree, parallel to the element tree)
// and layout objects with their computed text styles: boxes for block
// elements, text runs addressing the one document text buffer, line breaks
// and the line ends that close a box. The builder places each object at once
// through its view, so the top of a long message shows before its end arrives.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/canvas.h"
#include "render/layout/doc_text_buffer.h"
#include "render/layout/measure_cache.h"
#include "render/paint/font_image_managers.h"
#include "render/parse/html_tree.h"
#include "render/style/cascade.h"
#include "render/style/style_records.h"

namespace render {

class TFormatBox;
class TFormatLine;
class TMarkerHolders;

// Where the layout learns the size of a picture: the image manager of the
// display, or a fixed table in tests. False when the picture is not
// available (yet).
class TImageSizeSource {
public:
  virtual ~TImageSizeSource() = default;
  virtual bool PictureSize(const std::u16string &Src, int &Width, int &Height) = 0;
};

// The built-in icon a missing picture shows.
inline constexpr char16_t kNoImageIcon[] = u"htm_noimage.bmp";

// What boxes and lines read of their document while they lay out: the
// measurer, the zoom, the window the body fills and whether lines are held
// back unplaced (while a large document streams in).
struct TLayoutContext {
  TTextMeasurer *Measurer = nullptr;
  int ZoomX = 100, ZoomY = 100;
  int WindowWidth = 800, WindowHeight = 600;
  // A document without a standards DOCTYPE is laid out as browsers do in
  // their compatibility mode: the default margins of paragraphs and headings
  // give way at the top of the body or a cell, and at the bottom of one.
  bool QuirksMode = true;
  // A line that holds pictures and nothing else is as tall as its pictures,
  // the font's line height not standing on it: compatibility mode and the
  // almost-standards mode of transitional doctypes.
  bool PictureLinesShrink = true;
  bool WaitShowLine = false;
  std::vector<TFormatLine *> WaitingLines;
  // A printed body is as wide as the page's printable width and grows from 0.
  bool Printing = false;
  int PrintableWidth = 0;
  // A box's height is a percentage of the body's: a new window height lays out again.
  bool NeedVerticalResizeReformat = false;
  // The pictures' sizes (none: every picture is missing) and the viewer's
  // maximum element height (0: none).
  TImageSizeSource *Images = nullptr;
  int MaxHeightElem = 0;
  // While the document streamed in, a table gave the boxes around it more
  // height than it takes now (it became shorter once its grid was laid out,
  // or a floating one took room before its place was known): boxes only
  // grow while content arrives, so closing the body lays the document out
  // again.
  bool StaleHeights = false;
  // Floats the document's boxes were given so far (never counted down).
  int FloatsAdded = 0;
  int deltaX(int V) const { return V * ZoomX / 100; }
  int deltaY(int V) const { return V * ZoomY / 100; }
};

// A rectangle that lines flow around, in its flow root's coordinates.
struct TLayoutFloat {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool FloatLeft = true;
  // The floating table that reserved it, nil for a floating inline object.
  const void *Owner = nullptr;
};

// A layout object: its kind and the style object it was made for.
class TFormatObj {
public:
  TFormatObj(TFormatObjType Kind, TCssTag *Css) : CssTag(Css), fType(Kind) {}
  virtual ~TFormatObj() = default;
  TFormatObj(const TFormatObj &) = delete;
  TFormatObj &operator=(const TFormatObj &) = delete;
  TFormatObjType FormatType() const { return fType; }
  bool IsBox() const;
  bool IsLineBreak() const { return fType == fotFormatBR || fType == fotFormatVBR; }
  // The width of the content laid out on one line, and the smallest width
  // it can take (margins, paddings and borders included for boxes).
  virtual int GetSumObjWidth() const { return 0; }
  virtual int GetMaxObjWidth() const { return 0; }

  // The selection inside the object, -1 when nothing is selected.
  void ResetSelect() { beginselect = endselect = -1; }
  bool HaveSelect() const { return endselect >= 0; }
  std::int32_t beginselect = -1, endselect = -1;

  TCssTag *CssTag;
  TFormatBox *Parent = nullptr;
  // The interned text style and, for boxes, box style (the style collection owns them).
  TTextStyleInfo *TextStyle = nullptr;
  TBoxStyleInfo *BoxStyle = nullptr;

private:
  TFormatObjType fType;
};

// One piece of an inline object from which lines are filled.
struct TPartInLine {
  int partDX = 0;     // width, a trailing space included
  int partfirst = 1;  // first character within the object, from 1
  int partcount = 0;
  bool space = false;  // a line may break after it
  bool Br = false;     // a forced line end follows it
  bool operator==(const TPartInLine &) const = default;
};

// An inline object: the link it belongs to (-1 outside any link) and its parts.
class TFormatInline : public TFormatObj {
public:
  using TFormatObj::TFormatObj;
  // Cuts the object into parts, measuring with Measurer.
  virtual void BeforePlace(TTextMeasurer &) {}
  std::vector<TPartInLine> Parts;
  // The sum of the parts' widths, and the widest part.
  int GetSumObjWidth() const override;
  int GetMaxObjWidth() const override;
  // Characters of the parts; in pre each line end counts one.
  int CharCount() const;
  // Text of C characters from F (from 1).
  virtual std::u16string GetTextW(int, int) const { return {}; }
  // Html wrapped in a link to Url when the object has one.
  void WrapInLink(std::u16string &Html, const std::u16string &Url) const;
  // The index of the part that holds character C (from 1): the part that
  // starts there, else the one before the first that starts behind it.
  int CharToPart(int C) const;
  // Editing removal: the object leaves its box (and is freed); Len less the
  // characters it counted for.
  virtual int DeleteString(int AnsiChar, int Len);
  // The first part the next placement must place again, -1 when none.
  int DelVisObj = -1;
  int UrlId = -1;
  // The identifier of the anchor just before it, given to this object only.
  std::u16string Anchor;
  // Its cell height and ascent, which line metrics read.
  int Height = 0, Baseline = 0;
  // Its parts were laid out in lines.
  bool Lined = false;
};

// The font and colour tables of an RTF export, which the body writes.
struct TRtfTables {
  std::vector<std::u16string> Fonts;
  std::vector<std::int32_t> Colors;
  // List definitions with their identifiers, and the overrides that refer to them.
  std::vector<std::string> Lists, Overrides;
  std::vector<std::uint32_t> ListIds;
  std::uint32_t Seed = 1;  // the identifiers repeat from one export to the next
  std::uint32_t NextId() {
    Seed = Seed * 1103515245u + 12345u;
    return (Seed >> 8) % 2147483u;
  }
};

// A run of text: Len units of the document buffer from Beg.
class TFormatText : public TFormatInline {
public:
  TFormatText(TCssTag *Css, TDocTextBuffer *Text, int Beg, int Len)
      : TFormatInline(fotFormatText, Css), Buffer(Text), Beg(Beg), Len(Len) {}
  std::u16string Text() const { return std::u16string(Buffer->Data() + Beg, static_cast<std::size_t>(Len)); }
  bool EndsWithSpace() const { return Len > 0 && Buffer->Data()[Beg + Len - 1] == u' '; }
  // Cuts the run into words (a long word into pieces of 150 characters; in
  // the Chinese and Japanese charsets after every character above U+007F),
  // measuring again only the last part when parts exist.
  void CalckFragment(TTextMeasurer &Measurer);
  void BeforePlace(TTextMeasurer &Measurer) override { CalckFragment(Measurer); }
  // One trailing carriage return is left out; nothing when C is 0 or less.
  std::u16string GetTextW(int F, int C) const override;
  // The same in the 8-bit charset of the run's language (else the ANSI code page).
  std::string GetTextA(int F, int C) const;
  // The run's text attributes as one record: its font as an index in the
  // builder's font list (-1 when not installed), alignment, height, colours
  // (a transparent background given as white) and its link.
  void GetTextParams(TTextParams &Tp) const;

  // Editing, for the HTML editor (the viewer never edits). Removes up to Len
  // characters behind offset AnsiChar; the requested ones that lay beyond
  // the run. A run that becomes empty leaves its box and is freed.
  int DeleteString(int AnsiChar, int Len) override;
  // Repairs the parts after the text behind offset CharChange changed by
  // LenAdd characters, the run having moved from OldWcindex to NewWcindex;
  // false when the run became empty and freed itself.
  bool ReFormatObjects(int OldWcindex, int NewWcindex, int CharChange, int LenAdd);
  // Cuts again from character Charb, inserting parts from index IPart on
  // until an old part starts where the cut goes on.
  void CalckFragmentAdv(TTextMeasurer &Measurer, int Charb, int IPart);

  // Export. The SPAN of a copied selection: its opening tag, its style
  // attribute, its (selected) characters, wrapped in its link to Url, and
  // its closing tag; SaveToHtmlAdv joins them.
  std::u16string HtmlTagOpen() const { return u"<SPAN"; }
  std::u16string HtmlTagAttrs() const;
  std::u16string HtmlTagContent(bool SelectedOnly, const std::u16string &Url) const;
  std::u16string HtmlTagClose() const { return u"</SPAN>"; }
  std::u16string SaveToHtmlAdv(bool SelectedOnly, const std::u16string &Url) const;
  // Writes "<span Params>" and the escaped text; the text that closes it.
  std::string SaveToHtml(std::string &Out, const std::string &Params) const;
  // Writes the run as one RTF group, adding its font and colours to the
  // body's tables; PxInInchY gives the point size.
  void SaveToRtf(std::string &Out, TRtfTables &Tables, double PxInInchY) const;
  // The font the run is measured in.
  TPixelFont Font() const;
  bool BreakAny() const;
  // The charset the run's text was converted with.
  TCharSetsCode Charset = csiddefault;
  TDocTextBuffer *Buffer;
  int Beg, Len;

private:
  // What the run was cut with; edits measure with it.
  TTextMeasurer *fMeasurer = nullptr;
};

// A BR element, and the line end the builder adds where a box closes.
class TFormatInLineBR : public TFormatInline {
public:
  explicit TFormatInLineBR(TCssTag *Css, TFormatObjType Kind = fotFormatBR) : TFormatInline(Kind, Css) {}
  void BeforePlace(TTextMeasurer &) override { Parts = {TPartInLine{0, 1, 1, false, true}}; }
  // The break marker of extracted text.
  std::u16string GetTextW(int, int) const override { return u"\u0001"; }
};
class TFormatVirtualBr : public TFormatInLineBR {
public:
  explicit TFormatVirtualBr(TCssTag *Css) : TFormatInLineBR(Css, fotFormatVBR) {}
  // It counts as no character.
  int DeleteString(int AnsiChar, int Len) override {
    TFormatInLineBR::DeleteString(AnsiChar, Len);
    return Len;
  }
};

// An edge of an inline element that has padding, a border or a margin: at
// its start (Opening) or at its end, one part as wide as the margin, border
// and padding of its side, holding no character; the viewer paints the
// element's background and border between its two edges on each line. The
// edges of an inline block make its line as tall as its box too.
class TFormatInlineEdge : public TFormatInline {
public:
  TFormatInlineEdge(TCssTag *Css, bool Opening) : TFormatInline(fotFormatInlEdge, Css), Opening(Opening) {}
  void BeforePlace(TTextMeasurer &) override { Parts = {TPartInLine{Width, 1, 0, false, false}}; }
  bool Opening;
  // The element's opening edge (this one when Opening).
  const TFormatInlineEdge *Open = this;
  // The element's margin, border and padding as declared (the others 0),
  // its border colours and background colour.
  TSide Margin, Border, Padding, BorderColour;
  std::int32_t Background = kTransparent;
  bool Block = false;
  // The part's width: the side's margin, border and padding.
  int Width = 0;
  // The height and ascent of the element's font.
  int FontHeight = 0, FontAscent = 0;
};

// An image: one part on a line, of the picture's size or of the size the
// element gives, within its border; a missing picture shows a placeholder
// of an icon and the ALT text.
class TFormatIMG : public TFormatInline {
public:
  explicit TFormatIMG(TCssTag *Css) : TFormatInline(fotFormatIMG, Css) {}
  // Sizes the image once (later placements reuse the size) and makes its part.
  void BeforePlace(TTextMeasurer &Measurer) override;
  // An image counts as one blank in the text of its line.
  std::u16string GetTextW(int, int) const override { return u" "; }
  // The text standing for the image where alternative text is wanted: its
  // ALT text, in square brackets when the element asks for them.
  std::u16string AltTextW() const { return AddBrackets ? u"[" + Alt + u"]" : Alt; }
  // Export: the tag of a copied selection, and the tag of a saved document
  // (written to Out; nothing closes it).
  std::u16string HtmlTagContent() const;
  std::string SaveToHtml(std::string &Out) const;

  std::u16string Src, Alt;
  bool AddBrackets = false;
  // What the element gives, in pixels before zoom (0: not given), and its border widths.
  double AttrWidth = 0, AttrHeight = 0;
  // The width and height were given as percentages of the box.
  bool WidthPercent = false, HeightPercent = false;
  // The largest width it takes (0: none), proportions kept.
  double AttrMaxWidth = 0;
  int BorderL = 0, BorderT = 0, BorderR = 0, BorderB = 0;
  // The size occupied on the line, borders included, in device pixels.
  int mywidth = 0, myheight = 0;
  int Docwidth = 0, DocHeight = 0;
  bool calck = false;
  // The picture was available; a missing one shows the icon (IconW ×
  // IconH) and the ALT text (AltW wide) in the placeholder when Placeholder.
  bool Available = false, Placeholder = false;
  int IconW = 0, IconH = 0, AltW = 0;
};

// One AREA of an image map: a rectangle, or a polygon filled alternately.
class TImgArea {
public:
  // Coords: the COORDS text, numbers separated by ",".
  TImgArea(std::u16string Href, std::u16string Alt, std::string_view Coords);
  bool PointInReg(int X, int Y) const;
  bool istbox = false;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::u16string href, alt;
  std::vector<std::pair<int, int>> Points;  // the polygon, when not a box
};

// The nearest list item or quote around each box, found once for all the
// lines of one text extraction: the walk up from a box stops at a box whose
// answer is known, so that deep nesting is walked once, not once a line.
class TMarkerHolders {
public:
  // The list item or quote that is Box or nearest around it, nil when none.
  TFormatBox *Around(TFormatBox *Box);

private:
  std::unordered_map<const TFormatBox *, TFormatBox *> fNearest;
  std::vector<TFormatBox *> fWalk;
};

// A block box and its children in order, with the white-space state of its
// text: whether its last text ended with a space. It lays its inline
// children out in lines and stacks its child boxes below them: its place
// (Left, Top) is in its parent's box, its lines and children in its own.
class TFormatBox : public TFormatObj {
public:
  explicit TFormatBox(TCssTag *Css, TFormatObjType Kind = fotFormatBox);
  ~TFormatBox() override;
  void Add(std::unique_ptr<TFormatObj> Obj);
  TFormatObj *LastObj() const { return Objs.empty() ? nullptr : Objs.back().get(); }
  bool HasTextRun() const;
  // A run is to grow: the white-space state returns to what it was before
  // the run; placing the run again takes its re-measured parts off the end
  // of the last line first.
  void TakeBackLastPart() { LastSpace = LSforLText; }
  // Takes Obj out of the box (and its parts out of the lines); the caller owns it.
  std::unique_ptr<TFormatObj> Remove(TFormatObj *Obj);

  std::vector<std::unique_ptr<TFormatObj>> Objs;
  // Where the last search of a line's end found its object among Objs.
  mutable std::size_t EndKindHint = 0;
  // The tables among the box and its ancestors, -1 when not yet counted.
  int TablesAround = -1;
  TFormatObj *LastText = nullptr;
  // A run of one lone blank measured as 0 wide until text follows it.
  bool LastFreeSpace = false;
  int LastFreeSpaceLen = 0;
  TFormatText *NeedRebildSpaceTxt = nullptr;
  bool LastSpace = true;
  bool LSforLText = true;

  // ---- Layout (format_box.cpp)
  // Sizes and places the box below its parent's content so far; All lays
  // its content out again too. KeepPlace: a box laid out again alone stays
  // where it is.
  virtual void Reformat(bool All, bool KeepPlace = false);
  // Lays the whole document the box is in out again (after an edit).
  void LayOutDocument();
  // The box is done for now: its parent's next content starts below it.
  void FinishBox();
  // Grows the box (and its ancestors) to its content.
  virtual void CheckSize();
  // A line or child needs content width W.
  void WidenTo(int W);
  // Places the parts of inline child Obj in lines, from its first part not yet placed.
  void PlaceInline(TFormatInline *Obj);
  // Where the next line starts after a line filled in continuing mode: an
  // object and its part; Obj nil when no inline object of the box follows.
  struct TInlinePlace {
    TFormatInline *Obj = nullptr;
    int Part = 0;
  };
  // Continuing (true): fills the current line (or a new one) from part
  // First of Obj, going on with the box's next inline objects, and stops
  // when the line ends, leaving it current; Next tells where the next line
  // starts. Not continuing: as PlaceInline(Obj), Next cleared.
  void PlaceInline(TFormatInline *Obj, int First, bool Continuing, TInlinePlace &Next);
  // Where a line of Width and Height can start beside the floats: its left
  // and top in this box and the width free there.
  void FindLinePos(int Width, int Height, bool LeftAligned, int &Avail, int &X, int &Y);
  TFormatBox *FlowRoot();
  // The offset of this box inside its ancestor Root.
  void PosInBox(const TFormatBox *Root, int &X, int &Y) const;
  void AddFloat(const TLayoutFloat &F, const TFormatBox *FloatParent);
  // The first line of the content (descending into child boxes) and its top in this box.
  const TFormatLine *FirstLineTop(int &Top) const;
  // The box's preferred width (its content unbroken) and its minimum width
  // (its widest unbreakable piece), margins, paddings and borders included.
  virtual int GetMaxWidth() const;
  virtual int GetMaxLineWidth() const;
  // The minimum width of the box's content alone, whatever width the box
  // states, with its margins, paddings and borders (a table cell's minimum).
  int GetContentLineWidth() const;
  // The widest child's answer, and the sum of the children's answers, with
  // margins, paddings and borders; at least the box's given width (a table
  // cell's minimum is its content's).
  int GetMaxObjWidth() const override;
  int GetSumObjWidth() const override;
  // Frees the lines and children and starts the content again.
  void ClearLayout();
  // For extracted text: the marker texts of the list items and the prefixes
  // of the quotes that are the box or around it, outer first, of the
  // kMaxMarkerLevels nearest. Ind names the extraction: unless Forced, the
  // nearest item gives its marker once in it (else the text is empty).
  // Holders: what the extraction found of the boxes so far (none: the
  // boxes around are walked for this call alone).
  std::u16string GetBolletTextW(int Ind, bool Forced, TMarkerHolders *Holders = nullptr);
  static constexpr std::size_t kMaxMarkerLevels = 64;
  // Collects the selected children: beginselect and endselect become the first and last.
  void CollectSelect(bool All);
  int LeftForObj() const;
  int SummBordPaddMargX() const;

  TLayoutContext *Ctx = nullptr;
  int Left = 0, Top = 0, VisWidth = 0, VisHeight = 0;  // the visual box
  int ContentWidth = 0, ContentHeight = 0;             // what it scrolls over
  int CurWidth = 0, WidthForObjects = 0, MaxObjWidth = 0;
  int YinLine = 0, LenForInLine = 0, LastBottomMargin = 0, MaxFloatY = 0;
  // Where the last child box's bottom margin ended (-1: content came after
  // it): the next box's top margin collapses with that one, as in browsers.
  int MarginEnd = -1;
  // That margin, or a box's own bottom margin, is the default sheet's.
  bool LastMarginQuirky = false, QuirkyBottom = false;
  // The body's top margin (laid out as padding), which its first box's top
  // margin collapses with.
  int CollapsingTop = 0;
  // The same at its bottom: the last box's bottom margin collapses with it
  // once the body's content is complete.
  int CollapsingBottom = 0;
  void CollapseBodyEnd();
  // Margins collapse through a plain box without top border or padding: the
  // top margin of its first child, laid out before anything else in it,
  // joins the box's own outside it (the child's Top is 0, TopEscaped);
  // likewise at its bottom. Where its margin starts in its parent, the
  // margin before it that it collapses with, and its top and bottom margins
  // as collapsed; what a child's bottom margin passing through adds to the
  // box's own (the default sheet's margin when QuirkyEnd).
  int MarginStart = 0, MarginBefore = 0, TopMargin = 0, ThroughBottom = 0;
  bool TopEscaped = false, QuirkyEnd = false;
  // It starts below the floats of its parent before it: a block after a
  // line of inline blocks, which the engine lays out as floats.
  bool ClearsFloats = false;
  int BottomMargin() const { return (BoxStyle ? BoxStyle->Margin.Bottom : 0) + ThroughBottom; }
  // A child's top margin Margin joins this box's top margin.
  void JoinTopMargin(int Margin);
  // A child's top margin may pass through this box's top; its last child's
  // bottom margin, which ends its content, through its bottom.
  bool OpenAtTop() const;
  bool PassesBottomMargin() const;
  int DefWidth = -1, DefHeight = -1;
  int TmpBrHeight = 0, LastInLinePart = 0, LinePadding = 0;
  bool NoReSize = false;
  // A closing table's content is being made: stacked as it comes, it must
  // not grow the boxes around the table, whose grid layout follows.
  bool HoldBack = false;
  TLenght BoxWidth, BoxHeight;
  // The largest width the box takes (fsError: none).
  TLenght BoxMaxWidth;
  // Its given width, height and largest width are those of its content,
  // its padding and border come on top ("box-sizing: content-box" in
  // standards mode); otherwise they hold them, as in compatibility mode.
  bool ContentSizing = false;
  // The padding and border of both sides, across and down, that a given
  // width or height leaves out.
  int SizingFrameX() const;
  int SizingFrameY() const;
  std::vector<std::unique_ptr<TFormatLine>> Lines;
  TFormatLine *CurLine = nullptr;
  std::vector<TLayoutFloat> Floats;  // of a flow root
  // A HR is centred in its parent.
  bool Centred = false;
  // The width its table gives a cell, -1 for none.
  int FixedWidth = -1;
  // The background colour, else the nearest enclosing box's.
  std::int32_t GetBkgColor() const;

private:
  // Sides of the margin and padding given as percentages take their pixels
  // from the containing block's width as it is now.
  void ResolvePercentSides();
  // Takes Obj's parts from character FromChar out of the last line; false
  // when they are not its tail.
  bool TakeBackParts(TFormatInline *Obj, int FromChar);
  // The box's lines leave the list of lines held back.
  void DropWaitingLines();
  void Measure(bool LineWidths, int &A, int &B) const;
};

// A QUOTES box: each of its lines begins with its prefix, whose units lie
// in the text buffer; its left padding is the prefix's width.
class TFormatQuote : public TFormatBox {
public:
  explicit TFormatQuote(TCssTag *Css) : TFormatBox(Css, fotFormatQuote) {}
  std::u16string Prefix() const {
    return Buffer && PreWCLen > 0 ? std::u16string(Buffer->Data() + PreWCIndex, static_cast<std::size_t>(PreWCLen))
                                  : std::u16string();
  }
  // Where the prefix of line L stands: in the parent's box, at its left
  // content edge, level with the line.
  void PrefixPlace(const TFormatLine &L, int &X, int &Y) const;
  const TDocTextBuffer *Buffer = nullptr;
  int PreWCIndex = 0, PreWCLen = 0;
  int PrefWidth = -1, PrefHeight = 0;  // -1 until measured
};

// A table cell: its place and spans in the grid and its vertical alignment.
class TFormatCell : public TFormatBox {
public:
  explicit TFormatCell(TCssTag *Css) : TFormatBox(Css, fotFormatCell) {}
  int CellLine = 0, CellRow = 0;  // its row and column
  int RowSpan = 1, ColSpan = 1;
  TVAlignType Valign = VATmiddle;
  // The row element it stands in; the table (or a TBODY) for an implicit row.
  const TCssTag *Row = nullptr;
  // Made for content standing between cells; its style object is its first child's.
  bool Implicit = false;
  // It stands in the grid (a cell beyond the size cap does not).
  bool InGrid = false;
  // What its padding and border add to a width it gives in pixels: both
  // outside a standards-mode width (unless box-sizing puts them inside), 0
  // in compatibility mode.
  int WidthFrame = 0;
};

// A table: its cells laid out in a grid. Spacing, padding and the table's
// border value are in pixels, not scaled by the zoom.
class TFormatTable : public TFormatBox {
public:
  explicit TFormatTable(TCssTag *Css) : TFormatBox(Css, fotFormatTable) {}
  void Reformat(bool All, bool KeepPlace = false) override;
  int GetMaxWidth() const override;
  int GetMaxLineWidth() const override;
  // Whether the table has cells (content outside any cell is given one when
  // the table closes).
  bool HasCells() const;
  // The columns' minimum and preferred widths are measured again (the zoom changed).
  void ForgetMeasures() { Measured = false; }
  int CellSpace = 2, CellPad = 1, BorderTab = 0;
  bool BorColaps = false, TlayoutAuto = true;
  // CELLPADDING was given.
  bool HasCellPad = false;
  int Float = 0;  // 0 none, 1 left, 2 right
  // A floating table's reserved rectangle, in its flow root.
  bool HasFloat = false;
  TLayoutFloat FloatNil;
  // Lays the cells out in the grid (the box's layout of its content); false without cells.
  bool LayOutCells();
  // What the table's repair took out (captions, blank text between cells):
  // kept alive for the style objects that name it, never laid out.
  std::vector<std::unique_ptr<TFormatObj>> Dropped;
  // Made from a floating block: its implicit cell takes the block's styles.
  bool FloatBlock = false;
  // The widths its COL and COLGROUP elements give its columns, in order
  // (fsError: none); the columns of the last group, from GroupStart, are
  // the group's own until a COL of it comes.
  std::vector<TLenght> ColumnsGiven;
  std::size_t GroupStart = 0;
  bool InGroup = false, GroupHasCols = false;
  TLenght GroupWidth;

private:
  friend struct TTableLayouter;
  void MeasureColumns() const;
  // The table's width around columns of widths Cols: spacing, paddings, borders and margins.
  int OuterWidth(const std::vector<int> &Cols) const;
  mutable bool Measured = false;
  mutable std::vector<int> ColWMi, ColWMa, ColWU;
  mutable std::vector<double> ColWPct;
};

class TFormatInlineBox;

// The block box inside an inline box, of the element's given size.
class TFormatBoxInLine : public TFormatBox {
public:
  TFormatBoxInLine(TCssTag *Css, TFormatInlineBox *AOwner) : TFormatBox(Css), Owner(AOwner) {}
  // The inline box that holds it (Parent stays nil: it is no box's child).
  TFormatInlineBox *Owner;
};

// A block box that keeps a fixed size inside a line.
class TFormatInlineBox : public TFormatInline {
public:
  explicit TFormatInlineBox(TCssTag *Css)
      : TFormatInline(fotFormatInlBox, Css), fBox(std::make_unique<TFormatBoxInLine>(Css, this)) {}
  // Once (calck): the inner box takes the given width and height, scaled by
  // the zoom, and the object one part of that width; it stands on the baseline.
  void BeforePlace(TTextMeasurer &Measurer) override;
  // Lays the inner box's content out again at the box's size.
  void LayOutContent();
  std::u16string GetTextW(int, int) const override { return u" "; }
  int GetSumObjWidth() const override;
  int GetMaxObjWidth() const override;
  bool calck = false;
  std::unique_ptr<TFormatBoxInLine> fBox;
};

class TFormatInput;
class TFormatRadioLine;
class TFormControlFactory;
struct TFormEvents;
class TFormatList;

// What the builder asks of the viewer: place an object that was added or
// grew, show the document's title, give a form control the focus, make a
// vertical position visible, lay the whole document out again.
class TBuilderView {
public:
  virtual ~TBuilderView() = default;
  virtual void Placed(TFormatObj *Obj) = 0;
  virtual void SetTitle(const std::u16string &) {}
  virtual void FocusControl(TFormatInput *) {}
  virtual void ShowTopPos(int) {}
  virtual void ReFormatAll() {}
};

// A property declared on the element itself or by a rule, not inherited nor initial.
inline bool Declares(const TCssTag *Css, TCssParam P) { return Css && Css->CalckParamWeight(P) > 7; }

// The text of a text node prepared by the white-space mode of its element
// and the state of its box (see the builder's text runs).
std::string PrepareRunText(const std::string &Text, TWhiteSpace Mode, const TFormatBox &Box);

class TCssDriver : public TStyleDriver {
public:
  // Measurer: what inline objects are measured with before they are placed (none: not measured).
  TCssDriver(TDTDparsing *Parser, TBuilderView *View, TTextMeasurer *Measurer = nullptr);
  ~TCssDriver() override;

  // Starts a new document, before the parser clears its tree. FastLoad 1
  // frees the body; otherwise the body stays and loses its children.
  void Clear(int FastLoad = 1);
  // The parser's reports: a new element, one that grew, one that closed.
  void AddNewObj(TDTDtag *Node);
  void ChangeObj(TDTDtag *Node);
  void CloseObj(TDTDtag *Node);
  // Hands every report of the parser's lists over, then empties them.
  void TakeReports();
  // A closed table's content is made in steps. Pause, when set, is asked
  // between pieces of that work and stops it when it answers true; the
  // parser's reports that come meanwhile wait, in order, until the table is
  // done. Pause is asked between the parser's reports too, every so much
  // work (a report, or a rule tested against an element, is a piece of it):
  // when it answers true the reports left wait, in order, as behind a
  // table. Busy: work is left; Resume goes on with it, true when it is done.
  // Without Pause the work never stops before its end.
  std::function<bool()> Pause;
  bool Busy() const { return fBuild || fLongRun || fDeferredAt < fDeferred.size(); }
  bool Resume();
  // The table whose content is being made, laid out only once it is whole; nil when none.
  const TFormatBox *Building() const;
  // The end of the document: a line end unless the body ends with a break.
  void CloseBody();

  TFormatBox *Body() const { return fBody.get(); }
  // Lays the whole document out again (after a zoom or width change) through the view.
  void ReFormatAllObjs();
  // Form controls: the names, values and kinds of all; the one of a name
  // (compared without regard to case); focus with a colour (-1: the
  // control's own colour, no focus).
  void GetValues(std::vector<std::u16string> &Names, std::vector<std::u16string> &Values,
                 std::vector<std::u16string> *Types) const;
  TFormatInput *FindInput(const std::u16string &Name) const;
  // Sets the value of the control of a name, or of the grid cell named
  // "&" + column + "&" + row as GetValues reports it; false when none.
  bool SetValue(const std::u16string &Name, const std::u16string &Value);
  // The character offset of an inline object in the document: the
  // characters of the objects laid out before it (-1 when not in the body).
  int InLineToChar(const TFormatInline *Obj) const;
  void SetFocusControl(const std::u16string &Name, std::int32_t Color);
  // The radio lines that begin a group, in document order.
  const std::vector<TFormatRadioLine *> &Radios() const { return RadioList; }
  // A group's first line is going.
  void RemoveRadio(TFormatRadioLine *R);
  // A style object's own attribute as wide text, empty when it has none.
  static std::u16string AttrW(const TCssTag *Css, std::string_view Name);
  // Tables nest this deep at most; a table deeper is a plain box of its content.
  static constexpr int kMaxTableDepth = 64;
  // The viewer shows no form controls.
  bool NoControls = false;
  // Makes the windows of form controls (none: the controls have no window),
  // and the host's events that the controls raise (none: not answered).
  TFormControlFactory *ControlFactory = nullptr;
  TFormEvents *FormEvents = nullptr;
  TBuilderView *View() const { return fView; }
  // A vertical position the viewer asked to show once the body exists, 0 when none.
  int DefTopPos = 0;
  TDocTextBuffer &Text() { return fText; }
  // What the boxes lay out with: the window the body fills, lines held back.
  // Objects are laid out as they come only with a measurer.
  TLayoutContext Layout;
  TUrlList &Urls() { return fUrls; }
  TStyleCollection &Styles() { return fStyles; }
  // The link of the image map the image names in its USEMAP at (X, Y) of the
  // image, empty when no area is hit.
  std::u16string GetHrefByPos(const TFormatIMG &Img, int X, int Y, std::u16string &Alt) const;
  int MapCount() const { return static_cast<int>(fMaps.size()); }
  TDocCharsets Charsets;
  // The editor's flat document: no boxes, a line break where a block follows text.
  bool EditMode = false;

  // The display's standard font request, its height at 100% zoom; the
  // colour, background and font of the default text style.
  TDtdFontCreate StandartFont;
  std::int32_t sysColor = 0, sysColorBKG = kTransparent;
  const TDtdFontWin *sysWFont = nullptr;
  // The default font again: the standard request at the current zoom.
  void CheckStandartFont();
  // The installed font families: face and full names, each once without
  // regard to case, sorted; empty names and vertical ("@") faces are left
  // out. The view hands them over when it makes the builder, with the face
  // the font system chooses for each generic family; from then on a family a
  // style names counts only when it is installed.
  void SetFontList(const std::vector<std::u16string> &Names,
                   std::vector<std::pair<std::string, std::string>> Generic = {},
                   TInstalledFonts::TSubstitute Substitute = {});
  const std::vector<std::u16string> &FontsList() const { return fFontsList; }
  // A font name's index in the list, -1 when not installed.
  int GetFontIndex(std::u16string_view Name) const;
  // A new text style of the default colours and font, not interned.
  std::unique_ptr<TTextStyleInfo> DefaultTextStyle() const;
  // The colours of selected text and of its background; a print of only the
  // selection shows selected text in its own colours.
  std::int32_t SelTextColor = static_cast<std::int32_t>(clHighlightText);
  std::int32_t SelBackColor = static_cast<std::int32_t>(clHighlight);
  bool PrintSelectionOnly = false;

  // Scaling: zoom percents and the device's vertical pixels per inch.
  int ZoomX = 100, ZoomY = 100;
  double PxInInchY = 96;
  int deltaX(int V) const { return V * ZoomX / 100; }
  int deltaY(int V) const { return V * ZoomY / 100; }
  // Printing and what the print setup keeps of colours and borders.
  bool Printing = false;
  bool UseColorText = true, UseBorderColor = true, UseColorBkg = true;
  int TableBorderWidth = -1;
  int PrintBorderWidth(int W) const { return Printing && W > 0 && TableBorderWidth >= 0 ? TableBorderWidth : W; }
  std::int32_t PrintBorderColor(std::int32_t C) const { return Printing && !UseBorderColor ? 0 : C; }
  std::int32_t PrintBackColor(std::int32_t C) const { return Printing && !UseColorBkg ? 0xFFFFFF : C; }

  // A property of Css as an integer: lengths in pixels against the
  // containing box Box (ems of EmHeight when given), what is inherited from
  // layout read from Box's styles.
  // A length given as a percentage also sets Percent to its hundredths of a
  // percent (0 otherwise) when asked.
  std::int32_t GetIntParam(TCssTag *Css, TCssParam Param, const TFormatObj *Box, int EmHeight = 0,
                           int *Percent = nullptr) const;
  TTextStyleInfo *BuildTextStyle(TCssTag *Css, const TFormatObj *Box, bool Inline);
  // S's line height from Css's line-height, S's font given.
  void SetLineHeight(TTextStyleInfo &S, TCssTag *Css, const TFormatObj *Box) const;
  // The font size of an element in device pixels; keeps in S what its
  // descendants need to size theirs.
  int FontSizeFor(TTextStyleInfo &S, TCssTag *Css, const TFormatObj *Box) const;
  // The layout object whose styles Css inherits: its parent's nearest.
  const TFormatObj *StyleSource(TCssTag *Css) const;
  TBoxStyleInfo *BuildBoxStyle(TCssTag *Css, const TFormatBox *Box);
  // First: the box is its parent's first child.
  TBoxStyleInfo *BuildBoxStyle(TCssTag *Css, const TFormatBox *Box, bool First, const TTextStyleInfo *Own = nullptr);
  // Css's margin P is the default sheet's margin of a paragraph or heading
  // in compatibility mode (it gives way at the edges of the body and cells).
  bool QuirkyMargin(TCssTag *Css, TCssParam P) const;
  // A new zoom: every object takes its styles again, runs are measured
  // again and the document is laid out again.
  void SetZoom(int X, int Y);

private:
  void MakeLayoutObj(TCssTag *Css);
  // Decided: a lone blank that ends its parent so far is made, not held.
  void MakeTextRun(TCssTag *Css, bool Decided = false);
  // Before the next report: a held blank becomes a run when a sibling came after it.
  void ResolveHeldSpace();
  void MakeFloatTable(TCssTag *Css);
  void MakeInlineBlockTable(TCssTag *Css);
  void MakeControl(TCssTag *Css, TFormatBox *Box);
  void MakeRadio(TCssTag *Css, TFormatBox *Box);
  // A SELECT waits for its options; completing it adds them, then places it.
  void MakeSelect(TCssTag *Css);
  void CompleteSelect(TCssTag *Css);
  void AddOption(TCssTag *Css);
  void MakeQuote(TCssTag *Css, TFormatBox *Box);
  // The opening edge of an inline element with padding, a border or a
  // margin, when it has any; its closing edge when it closes.
  void OpenInlineEdge(TCssTag *Css, TFormatBox *Box);
  void CloseInlineEdge(TCssTag *Css);
  // An edge's sizes and colours from its element's styles (at the zoom);
  // false when the element shows no box.
  bool StyleInlineEdge(TFormatInlineEdge &E, const TFormatBox *Box);
  void MakeStrayItemList(TCssTag *Css, TFormatBox *&Box);
  // The body's box after a new or renewed BODY element.
  void MakeBody(TDTDtag *Node);
  // Made: a list the builder opened around a stray item.
  void AddBox(TCssTag *Css, TFormatBox *Parent, bool Made = false);
  void SetUpList(TFormatList &List, TCssTag *Css, const TFormatBox *Parent, bool Made);
  int LinePaddingOf(TCssTag *Css, const TFormatObj *Box) const;
  // A WIDTH or HEIGHT: in pixels (capped), a percentage, or none.
  TLenght BoxLength(TCssTag *Css, TCssParam Param, const TFormatObj *Box) const;
  void SyncLayout();
  void StyleBody();
  // A box's styles, lengths and line padding in Parent (First: as its first child).
  void StyleBox(TFormatBox &B, TFormatBox *Parent, bool First);
  // The tables around Box, Box included.
  static int TableDepth(const TFormatBox *Box);
  // A table's spacing, padding and layout kind from its element.
  void SetUpTable(TFormatTable &T, const TFormatBox *Parent);
  // A cell's styles: its own, with the table's padding and borders where it
  // declares none; the vertical alignment belongs to the cell, not its text.
  void StyleCell(TFormatCell &C, TFormatTable &Table);
  // The content of a closed table outside its cells: blank text between
  // cells and captions are dropped, other content is given an implicit cell.
  void RepairTable(TFormatTable &T);
  void MeasureQuote(TFormatQuote &Q);
  void MeasureImageAttrs(TFormatIMG &Img, TCssTag *Css, TFormatBox *Box);
  void SetMetrics(TFormatInline &I) const;
  void AddBreak(TCssTag *Css, TFormatBox *Box);
  // A table's content gets style objects only until the table closes.
  void StartWaiting(TCssTag *Css) {
    if (!WhoWait) {
      WhoWait = Css;
      WaitClose = true;
    }
  }
  // The waited table or SELECT closed: its content's layout objects are made.
  void TagClose();
  // Goes on with the closed table's build; true when the table is done.
  bool StepBuild();
  // One report of the parser: 0 a new element, 1 one that grew, 2 one that
  // closed, 3 a closed element whose end follows the table built inside it.
  void Report(int Kind, TDTDtag *Node);
  // Ends the work left without pausing.
  void FinishWork();
  // Counts a piece of work; true when the work is to stop here for now.
  bool PauseNow(unsigned &Pieces) const;
  // After a report: true when the work is to stop here for now, the clock
  // read once kWorkPerClock pieces (reports and rules tested) were done
  // since it was read last.
  bool PauseAfterReport();
  static constexpr std::uint64_t kWorkPerClock = 4096;
  // Bytes of a long text made into one run, up to the blank after them.
  static constexpr std::size_t kRunPiece = 64 * 1024;
  std::uint64_t fReportsDone = 0, fWorkAtClock = 0;
  // The line end of a closed box.
  void CloseBox(TCssTag *Css);
  // A closed element's closing edge or line end.
  void CloseElement(TCssTag *Css);
  // The line end that closes a box.
  void AddLineEnd(TFormatBox *Box, TCssTag *Css);
  // Style: the object's text style when the caller built it already.
  void AddInline(TFormatBox *Box, std::unique_ptr<TFormatInline> Obj, TCssTag *Css, TTextStyleInfo *Style = nullptr);
  void Place(TFormatBox *Box, TFormatObj *Obj);
  TFormatBox *ContainingBox(TCssTag *Css) const;
  // A COL or COLGROUP element of Table gives the widths of its columns.
  void AddTableColumns(TCssTag *Css, TFormatTable &Table);
  TTextStyleInfo *BuildTextStyle(TCssTag *Css);
  void LinkOf(TCssTag *Css, TFormatInline *Obj);
  TCssTag *StyleOf(TDTDtag *Node) const { return static_cast<TCssTag *>(Node->relationCSS); }

  TDTDparsing *fParser;
  TBuilderView *fView;
  // The measurer, with the widths of the words it measured kept.
  std::unique_ptr<TMeasureCache> fCache;
  TTextMeasurer *fMeasurer;
  TDocTextBuffer fText;
  TUrlList fUrls;
  TStyleCollection fStyles;
  // Built-in and initial values parsed, by value and property: a layout
  // reads the same few default texts hundreds of thousands of times.
  struct TParsedDefault {
    TLenght Length;
    std::int32_t Value = 0;
  };
  mutable std::unordered_map<std::uint32_t, TParsedDefault> fParsedDefaults;
  TDtdFontManager fFonts;
  std::vector<std::u16string> fFontsList;  // sorted by upper-cased name
  TInstalledFonts fInstalled;  // the same families, for the styles
  std::unique_ptr<TCssTag> fCssBody;
  std::unique_ptr<TFormatBox> fBody;
  TCssTag *LastFreeAncher = nullptr;
  // In edit mode: a text run came since the last line break.
  bool TableToBr = false;
  TCssTag *WhoWait = nullptr;
  TCssTag *WhoWaitDone = nullptr;  // the table TagClose finished last
  bool WaitClose = false;
  // The closed table being built, and the reports that wait for it from fDeferredAt on.
  struct TTableBuild;
  std::unique_ptr<TTableBuild> fBuild;
  struct TDeferredReport {
    int Kind;
    TDTDtag *Node;
  };
  std::vector<TDeferredReport> fDeferred;
  std::size_t fDeferredAt = 0;
  // A lone blank that was its parent's last child when reported.
  TCssTag *fHeldSpace = nullptr;
  // A long text made into runs of a piece each, from At on; nil when none.
  struct TLongRun;
  std::unique_ptr<TLongRun> fLongRun;
  // Makes the next pieces of the long text; false when Pause stopped it first.
  bool StepLongRun();
  // One run of Prepared's text in Box.
  void AddTextRun(TCssTag *Css, TFormatBox *Box, TTextStyleInfo *Style, const std::string &Prepared);
  // The opening edges of the inline elements still open.
  std::unordered_map<const TCssTag *, TFormatInlineEdge *> fOpenEdges;
  // The parent of the last inline block laid out as a float, until a block
  // after it in that parent starts below it.
  const TCssTag *fInlineBlockParent = nullptr;
  std::vector<TFormatRadioLine *> RadioList;
  // SELECTs waiting for their options, not yet in a box.
  std::vector<std::unique_ptr<TFormatInline>> fUnplaced;
  // The image maps by name, in the order they closed.
  std::vector<std::pair<std::u16string, std::vector<TImgArea>>> fMaps;
};

}  // namespace render
