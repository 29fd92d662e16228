#pragma once
// The HTML viewer control: a display surface that holds one document. It
// feeds the document's bytes chunk by chunk through the parser into the
// builder, addresses the text through the laid-out lines in reading order
// (global character positions), keeps the charsets, the base URL and the
// title, moves the keyboard focus among links, follows clicks on links and
// anchors, and zooms.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/layout/css_driver.h"
#include "render/layout/form_controls.h"
#include "render/layout/format_box.h"
#include "render/paint/display_surface.h"

namespace render {

// Messages of the viewer.
constexpr std::uint32_t kMsgFocusEntry = WM_USER + 10;  // 1034: WParam index (< 0: move by LParam)
// The edit-control messages the viewer answers over global positions.
constexpr std::uint32_t WM_GETTEXTLENGTH = 0x000E;
constexpr std::uint32_t EM_GETSEL = 0x00B0;  // WParam, LParam: int32_t * for the first and last position
constexpr std::uint32_t EM_SETSEL = 0x00B1;
constexpr std::uint32_t EM_GETLINECOUNT = 0x00BA;
constexpr std::uint32_t EM_LINEINDEX = 0x00BB;
constexpr std::uint32_t EM_LINELENGTH = 0x00C1;
constexpr std::uint32_t EM_LINEFROMCHAR = 0x00C9;
constexpr std::uint32_t EM_GETFIRSTVISIBLELINE = 0x00CE;
constexpr std::uint32_t EM_CHARFROMPOS = 0x00D7;  // LParam: y << 16 | x in the window
// The focus messages of the window.
constexpr std::uint32_t WM_SETFOCUS = 0x0007;
constexpr std::uint32_t WM_KILLFOCUS = 0x0008;
// The timer that replays the last mouse move while a drag selection is outside the window.
constexpr int kTimerMouseSel = 11;
constexpr unsigned kMouseSelTickMs = 100;
// The timer that blinks the caret while the viewer has the focus.
constexpr int kTimerCaretBlink = 14;
// Virtual key codes of the keys the viewer handles.
constexpr int VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
              VK_RIGHT = 0x27, VK_DOWN = 0x28;

// A selection end: a global position and whether the point lies on the
// character's first half (the boundary falls before it).
struct TSelectPoint {
  int CharPos = -1;
  bool First = true;
};
enum TSelectType { StChar, StWord, StString };
enum TTypeMoveCaret { tmcError, tmcChars, tmcWords, tmcLines, tmcParagrafs, tmcPages, tmcLine, tmcDocum };

// The header of the "HTML Format" clipboard data framing HtmlBytes bytes of UTF-8 HTML.
std::string HtmlClipboardHeader(std::size_t HtmlBytes);
// The pixels an auto-scroll step moves when the pointer is D pixels outside the window.
int AutoScrollStep(int D);

using TTitleChanged = std::function<void(TObject *Sender, const std::u16string &Title)>;
using TEmptyClickEvent = std::function<void(TObject *Sender, int Button)>;
using THotSpotClickEvent = std::function<void(TObject *Sender, const std::u16string &Target, bool &Handled)>;
using THotSpotClickEventEx = std::function<void(TObject *Sender, const std::u16string &Target,
                                                const std::u16string &Text, bool Internal, bool &Handled)>;

enum TMouseButtonKind { mbLeft = 0, mbRight = 1 };

class TCssViewer : public TDtdScreen, public TBuilderView {
public:
  explicit TCssViewer(TScreenWindow *Window);
  ~TCssViewer() override;

  // Empties the view; with Load the document state (base URL, document
  // charset) is reset too.
  virtual void fullclear(bool Load);
  // Hands L bytes to the parser and every report of its batch to the builder.
  void GetData(const char *pc, int L);
  // Marks the batch handed over; every caller calls it right after GetData.
  void ClearRelation();
  // Goes on with the builder's work left from GetData (a table made in
  // steps); true when none is left.
  bool ResumeBuild();
  // Ends the document: the open elements close and a last empty chunk follows.
  void EndLoad();
  // Reads the file line by line; false (and an empty view) for a missing file.
  virtual bool LoadFromFile(const std::string &FileName);
  // Lays the stored document out again, keeping the scroll position.
  void ReloadDocument() override;

  // Charsets: the effective one is the user's, else the document's, else the default.
  TCharSetsCode CalckCharset() const;
  void SetUserCharSetID(TCharSetsCode C) { FUserCharset = C; }
  void SetDocCharset(TCharSetsCode C) { FDocCharset = C; }
  TCharSetsCode UserCharSetID() const { return FUserCharset; }
  TCharSetsCode DocCharSetID() const { return FDocCharset; }
  TCharSetsCode DefCharSetID() const { return FDefCharset; }
  // An unknown name keeps the user charset.
  void SetUserCharsetStr(const std::string &S);
  // An unknown name gives the default code.
  void SetDefCharSetStr(const std::string &S);
  // The parser's META pair Index: a "Content-Type" with "charset=..." sets the document charset.
  void MetaUpdate(int Index);
  bool ignore_source_charset = false;

  const std::u16string &BaseHref() const { return fBaseHref; }
  const std::u16string &TitleW() const { return ftitleW; }
  void SetTitleW(const std::u16string &T);

  // Zoom in percent; values outside 20..10000 or equal to the current one are ignored.
  int GetDeltaSize() const { return XDelta; }
  void SetDeltaSize(int V);
  void Zoom(bool Hi) override;

  // Scrolls so that the first line holding the anchor named S (or "#" S) is at the top.
  bool GotoAnchor(const std::u16string &S);
  // The vertical scroll position in pixels, kept within the document.
  int TextUpPos() const { return fTop; }
  void SetTextUpPos(int Y);
  // Scrolls by Dy pixels (lines, pages and the wheel come here).
  void ScrollBy(int Dy) { SetTextUpPos(fTop + Dy); }
  // A vertical scroll by code (lines of 10 pixels, pages of the window height less 15, top, bottom).
  void VScroll(int Code);
  // The height of the laid-out document.
  int DocHeight() const;
  // While a load hides the content (ShowFillScr), shows it once the body's
  // next box would start below the root box's width.
  void CheckShowFillScr();
  bool ShowFillScr = false;

  // The laid-out lines in reading order, with the absolute top-left of each.
  struct TLineRef {
    TFormatLine *Line;
    int X, Y;        // the line's top left in document coordinates
    int FirstChar;  // its global character position
    // A part's left in document coordinates (parts stand at their box's x).
    int PartX(const TPartLineInLine &P) const { return X - Line->BegX + P.X; }
    // A box x of the line (PointFromChar's) in document coordinates.
    int BoxX(int XInBox) const { return X - Line->BegX + XInBox; }
  };
  // A list item's marker and the document point of the box it is placed in.
  struct TMarkerRef {
    const TFormatBox *Item;
    int X, Y;
  };
  // The box of an inline element on one line, in document coordinates,
  // right and bottom exclusive: the element's start (First) or end (Last)
  // on the line gives it its left or right border.
  struct TInlineBoxRef {
    const TFormatInlineEdge *Edge;
    TRect Box;
    bool First, Last;
  };
  const std::vector<TLineRef> &FormatLines() const { return fLines; }
  const std::vector<TInlineBoxRef> &InlineBoxes() const { return fInlineBoxes; }
  int CharCount() const { return CurCharSum; }
  // The lines that hold more than a line end.
  int TextLines() const;
  // The line holding global position P (the last line for P at the very end); -1 when none.
  int LineOfChar(int P) const;
  // The global position under a document point; -1 without lines.
  int CharAtPoint(int X, int Y, bool *SecondHalf = nullptr) const;
  // The inline object under a document point, nil when none.
  TFormatInline *InlineAtPoint(int X, int Y) const;
  // The object under a window point: its rectangle in the window and the
  // first CLASS and ID values (trimmed, not empty) of its element or the
  // nearest ancestor that has one. False when nothing is there.
  bool GetIdClassObj(int X, int Y, std::u16string &Id, std::u16string &Clas, int &XO, int &YO, int &WO, int &HO);
  // The target of the image-map area under a window point on Img (its
  // alternative text in Alt); empty when none.
  std::u16string MapAreaAt(const TFormatIMG &Img, int X, int Y, std::u16string &Alt) const;
  // The part under a document point and its line, nil when none.
  const TPartLineInLine *PartAtPoint(int X, int Y, const TLineRef **Line = nullptr) const;

  // The focus list: one entry per link (all its inline objects), form
  // control and image button.
  int FocusCount() const { return static_cast<int>(ObjForPer.size()); }
  // The document rectangles the focus frame of the focused entry goes
  // around: the parts of a link or the picture of an image button, the
  // checked button of a radio group; none for another control (its window
  // has the focus) or while the viewer has not the focus.
  std::vector<TRect> FocusFrameRects() const;
  // The window has the keyboard focus (WM_SETFOCUS and WM_KILLFOCUS tell).
  bool ViewerFocused() const { return fFocused; }
  int PerimObj = -1;
  std::u16string SelectionLink() const;

  // A left click at a window point, and the right button's release.
  void ClickAt(int X, int Y);
  void RightClick();

  // Paints the lines that cross the window into the canvas, scrolled by the position.
  void PaintDocument(TCanvas &C);
  // Paints the document rows Top to Top + Height at (DX, DY), leaving out the lines of Skip.
  void PaintRange(TCanvas &C, int Top, int Height, int Width, int DX, int DY,
                  const std::function<bool(const TFormatLine *)> &Skip);
  TColor TextColor = 0x000000;

  LRESULT WndProc(std::uint32_t Msg, WPARAM WParam, LPARAM LParam) override;

  // ---- Selection, caret, search and copy (viewer_selection.cpp)
  // The position under a document point.
  TSelectPoint PointAt(int X, int Y) const;
  // Selects between the anchor and the moving end (either -1: clears).
  virtual void SetSelect(const TSelectPoint &P1, const TSelectPoint &P2);
  // Selects positions From to To, both included (the EM_SETSEL rules).
  void SetSel(int A, int B);
  void GetSelectPoint(int &First, int &Last) const;
  int SelStart() const { return OldLineCharSel1; }
  int SelLength() const { return OldLineCharSel1 < 0 ? 0 : OldLineCharSel2 - OldLineCharSel1 + 1; }
  // Text between global positions From and To (both included), with CR LF
  // where a paragraph ends; over several lines each paragraph begins with
  // the list markers and quote prefixes of its box. Alt: images give their
  // alternative text.
  std::u16string GetTextW(int From, int To, bool Alt = false) const;
  std::u16string GetAllTextW() const { return CurCharSum ? GetTextW(0, CurCharSum - 1) : std::u16string(); }
  // The selection, images giving their alternative text unless not Alt.
  std::u16string GetSelectTextW(bool Alt = true) const;
  // Every character in order, one per global position (line ends as U+0001).
  std::u16string GetAllTextLinear() const;
  // The selection as HTML.
  std::u16string SaveToHtmlAdv(bool Selected);
  // Puts the selection on the clipboard as text/plain and text/html ("HTML Format" framing).
  void CopyToClipboard();

  // Mouse selection, in window coordinates.
  void MouseDown(int X, int Y, bool Shift);
  void DoubleClick(int X, int Y, bool Shift);
  void MouseMove(int X, int Y);
  void MouseUp(int X, int Y);
  bool FNoSelect = false;

  // Search: hits are global positions and lengths.
  bool FindAndSelect(const std::u16string &What, bool MCase, bool ASelect, bool WholeWords);
  bool FindAndSelectRegExp(const std::u16string &What, bool MCase, bool ASelect);
  bool FindNextSel(bool Forward, bool First, bool Last);
  void ClearFind();
  std::vector<int> fmSelectBeg, fmSelectLen;
  // Shows the recorded hits (a search without ASelect only records them).
  void ReShowMultSelect();

  // The caret: a global position, -1 none. With Caret_on the keys move it;
  // without, they scroll.
  int CaretChar() const { return fCaretChar; }
  bool Caret_on = true;
  // The caret's rectangle in document coordinates: 2 pixels wide
  // (GetCursorWidth), as high as the text part holding its character.
  // False without a caret position or lines.
  bool CaretRect(TRect &R) const;
  int GetCursorWidth() const { return 2; }
  // The caret shows and hides every Ms milliseconds while the viewer has
  // the focus (0: it stays shown); a move shows it again for a whole period.
  void SetCaretBlinkTime(unsigned Ms);
  unsigned CaretBlinkTime() const { return fCaretBlinkMs; }
  // The caret is in the shown half of its blink.
  bool CaretBlinkShown() const { return !fCaretBlinkHidden; }
  // The caret keys (virtual key codes): pages, line and document ends,
  // characters and words, lines; Shift extends the selection. True when
  // the key was one of them.
  bool CaretKeyDown(int Key, bool Shift, bool Ctrl, bool Alt);
  void LocateChar(int C);
  void Movecaret(TTypeMoveCaret Move, int Count, bool Select);
  std::function<void(TObject *)> OnSelectionChange;

  // ---- Form controls. The factory makes their windows (none: controls are
  // parts without windows); the events are the host's answers to them.
  void SetControlFactory(TFormControlFactory *Factory);
  TFormEvents FormEvents;
  // Moves every control window to its place in the window, showing the ones
  // the view crosses (the window clips the rest).
  void PlaceControls();
  // Scrolls the control's line into view and gives the control the focus.
  void FocusControl(TFormatInput *In) override;
  // The form control of focus entry I, nil for a link or an image button.
  TFormatInput *FocusControlAt(int I) const;
  // Gives the named control the highlight colour ExColor (-1: its own) and
  // the focus, taking the highlight off the control it gave it before; while
  // the viewer has not the focus this waits until it gets it.
  void SetFocusControl(const std::u16string &Name, std::int32_t ExColor);
  // Form values: the named input's value; every input's name, value and type.
  void SetValue(const std::u16string &Name, const std::u16string &Value);
  void GetValues(std::vector<std::u16string> &Names, std::vector<std::u16string> &Values,
                 std::vector<std::u16string> &Types);

  // The builder's view.
  void Placed(TFormatObj *Obj) override;
  void SetTitle(const std::u16string &T) override { SetTitleW(T); }
  void ReFormatAll() override { fLinesDirty = true; }

  TTitleChanged OnTitleChanged;
  TEmptyClickEvent OnEmptyClick;
  THotSpotClickEvent OnHotSpotClick;
  THotSpotClickEventEx OnHotSpotClickEx;
  bool NeedVerticalResizeReformat = false;
  int CurCharSum = 0, LastUpChar = -1;

  TDTDparsing *Parser() { return fParser.get(); }
  TCssDriver *Driver() { return fDriver.get(); }
  // Collects the lines again when the layout changed.
  void UpdateLines();

protected:
  // Paints the background picture Box names over its colour in Area, within
  // Clip (window coordinates); the viewer of pictures does, this one has none.
  virtual void PaintBackgroundPicture(TCanvas &, const TFormatBox &, const TRect &, const TRect &) {}
  // The width the document is laid out for.
  virtual int LayoutWidth() const { return const_cast<TCssViewer *>(this)->Window().ClientWidth(); }
  // The vertical bar follows the laid-out document (SetTextUpPos), not the root box.
  void SetScreenBar(bool Vertical, TScrollType Kind, int Max, int Pos, int Page) override;
  // Lays the document out again for a window of Width x Height when the
  // width (or, where the layout depends on it, the height) differs from the
  // one it was laid out for, keeping the first visible character at the top.
  // While the builder has work left (a load in slices), the new layout waits
  // until that work is done, so the window's change never does it in one step.
  void LayOutForWindow(int Width, int Height);
  // Lays the document out for the window's size taken while the builder was
  // busy, once it no longer is.
  void LayOutWaiting();
  // The target of an inline object's link; empty without one.
  std::u16string LinkOf(const TFormatInline *I) const;
  int FocusEntry(WPARAM W, LPARAM L);
  void MakeEngine();
  void RebuildFocusList();

  std::unique_ptr<TDTDparsing> fParser;
  std::unique_ptr<TCssDriver> fDriver;
  TCharSetsCode FUserCharset = csiddefault, FDocCharset = csiddefault, FDefCharset = csiddefault;
  std::u16string fBaseHref, ftitleW;
  std::vector<std::vector<TFormatInline *>> ObjForPer;  // one link's inline objects per entry
  std::vector<TLineRef> fLines;
  std::vector<TMarkerRef> fMarkers;
  // Boxes with a background colour or a border of their own and the origin of the box each is placed in.
  std::vector<TMarkerRef> fBackgrounds;
  std::vector<TInlineBoxRef> fInlineBoxes;
  // The inline boxes of the lines again, from their elements' edges.
  void CollectInlineBoxes();
  bool fLinesDirty = true;
  // A layout for the width the scroll bar left is under way; the bar stays
  // shown for the document (its height goes back and forth with the bar).
  bool fFitting = false, fKeepBar = false;
  // The window's size changed while the builder was busy: the layout for it waits.
  bool fLayoutWaits = false;
  bool fFocused = false;
  bool fShowHits = false;
  std::u16string waitFocusName, oldFocusName;
  std::int32_t waitFocusColor = -1;
  bool fFocusWaits = false;
  // The focus frame of the focused entry and the caret, over the painted lines.
  void PaintFocusAndCaret(TCanvas &C, int Top, int DX, int DY, const TRect &Clip);
  void FocusGained();
  void FocusLost();
  // Auto-scroll of a drag selection: the last mouse move and whether timer 11 runs.
  int fLastMouseX = 0, fLastMouseY = 0;
  bool MouseSelTimerHandle = false;
  void StopMouseSelTimer();
  TFormControlFactory *fControlFactory = nullptr;
  int fTop = 0;
  void MarkSelection();
  void CaretIntoView();
  TSelectPoint SelPoint1, SelPoint2;
  TSelectType SelectType = StChar;
  bool SelWait = false;
  int OldLineCharSel1 = -1, OldLineCharSel2 = -1;
  std::uint64_t TimerDoubleClick = 0, fLastScrolltime = 0;
  int fDownX = 0, fDownY = 0;
  bool fButtonDown = false;
  int fCaretChar = -1;
  // The caret's blink: its period, whether timer 14 runs and the hidden half.
  unsigned fCaretBlinkMs = 0;
  bool fCaretBlinking = false, fCaretBlinkHidden = false;
  // Shows the caret and starts its blink again (the focus came, the caret moved).
  void RestartCaretBlink();
  void StopCaretBlink();
  // Repaints the caret's rectangle.
  void InvalidateCaret();
};

}  // namespace render
