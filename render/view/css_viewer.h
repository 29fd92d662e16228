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
#include "render/layout/format_box.h"
#include "render/paint/display_surface.h"

namespace render {

// Messages of the viewer.
constexpr std::uint32_t kMsgFocusEntry = WM_USER + 10;  // 1034: WParam index (< 0: move by LParam)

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
  // The height of the laid-out document.
  int DocHeight() const;

  // The laid-out lines in reading order, with the absolute top-left of each.
  struct TLineRef {
    TFormatLine *Line;
    int X, Y;        // the line's top left in document coordinates
    int FirstChar;  // its global character position
  };
  const std::vector<TLineRef> &FormatLines() const { return fLines; }
  int CharCount() const { return CurCharSum; }
  // The lines that hold more than a line end.
  int TextLines() const;
  // The line holding global position P (the last line for P at the very end); -1 when none.
  int LineOfChar(int P) const;
  // The global position under a document point; -1 without lines.
  int CharAtPoint(int X, int Y, bool *SecondHalf = nullptr) const;
  // The inline object under a document point, nil when none.
  TFormatInline *InlineAtPoint(int X, int Y) const;

  // The focus list: one entry per link (all its inline objects).
  int FocusCount() const { return static_cast<int>(ObjForPer.size()); }
  int PerimObj = -1;
  std::u16string SelectionLink() const;

  // A left click at a window point, and the right button's release.
  void ClickAt(int X, int Y);
  void RightClick();

  // Paints the lines that cross the window into the canvas, scrolled by the position.
  void PaintDocument(TCanvas &C);
  TColor TextColor = 0x000000;

  LRESULT WndProc(std::uint32_t Msg, WPARAM WParam, LPARAM LParam) override;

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
  bool fLinesDirty = true;
  int fTop = 0;
};

}  // namespace render
