#pragma once
// The Qt-free core of the tree/list control: its options, metrics, the extra
// width of column 0, hit testing, the visible counts, the scroll position and
// the scroll-bar arithmetic, and the tree-line glyphs of a row. The widget of
// widgets/treeview/ui/ owns one and forwards its events to it.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/canvas.h"
#include "widgets/treeview/draw_helpers.h"
#include "widgets/treeview/quick_search.h"
#include "widgets/treeview/xtv_columns.h"
#include "widgets/treeview/xtv_nodes.h"

enum TXTVOption : std::uint16_t {
  xtoMultiSelect = 1 << 0,
  xtoQuickSearch = 1 << 1,
  xtoDrawTreeLines = 1 << 2,
  xtoDrawTreeBoxes = 1 << 3,
  xtoHotTrack = 1 << 4,
  xtoCtrlHotTrack = 1 << 5,
  xtoAltHotTrack = 1 << 6,
  xtoHeaderHotTrack = 1 << 7,
  xtoHeaderClick = 1 << 8,
  xtoHeaderClickSort = 1 << 9,
  xtoMultiSort = 1 << 10,
  xtoCheckChildren = 1 << 11,
  xtoAltDrag = 1 << 12,
};
using TXTVOptions = std::uint16_t;
constexpr TXTVOptions kDefaultXTVOptions = xtoMultiSelect | xtoDrawTreeLines | xtoDrawTreeBoxes | xtoHeaderHotTrack |
                                           xtoHeaderClickSort | xtoMultiSort;  // 1677

// The last values given to one scroll bar; positions are shifted right by Divisor bits.
struct TXTScrollData {
  bool Visible = false;
  std::int32_t Max = 0, Pos = 0, Page = 0;
  std::int32_t Divisor = 0;
};

// Hit-test answers of column 0 (ColOffset) and of the header (row and result).
enum : std::int32_t {
  xthImage = -3,
  xthCheckbox = -2,
  xthExpandBox = -1,
  xthIndentColumn = -4,  // Col for a point in the indentation
  xthHeaderRow = -100,
};

// A tree-line glyph of a row: its index (draw_helpers.h) and its left edge.
struct TTreeLineGlyph {
  int Index = 0;
  int X = 0;
  bool operator==(const TTreeLineGlyph &) const = default;
};

class TXTreeViewCore : public TXTVControl {
public:
  explicit TXTreeViewCore(TTextMeasurer &Measurer);
  ~TXTreeViewCore() override;

  TXTVNodes *Nodes() override { return fNodes.get(); }
  TXTVColumns *Columns() override { return fColumns.get(); }
  // Takes a node store or column set (nullptr is ignored).
  void SetNodes(std::unique_ptr<TXTVNodes> ANodes);
  void SetColumns(std::unique_ptr<TXTVColumns> AColumns);

  int CheckboxWidth() override { return 18; }
  int TreeLineWidth() override { return 16; }
  bool DrawsTreeLines() override { return fOptions & xtoDrawTreeLines; }
  int ColumnExtent() override { return fColExtent; }
  TCanvasFont Font() override { return fFont; }
  TTextMeasurer *Measurer() override { return &fMeasurer; }
  void FontChanged() override;
  // A focus moved by the node store (MoveTo, a type-ahead match) comes into view.
  void MakeFocusedVisible() override { JumpInView(false); }

  TXTVOptions Options() const { return fOptions; }
  void SetOptions(TXTVOptions Value);
  bool Checkboxes() const { return fCheckboxes; }
  void SetCheckboxes(bool Value);
  int MaxAutoLevel() const { return fMaxAutoLevel; }
  void SetMaxAutoLevel(int Value);
  bool ShowHeader() const { return fShowHeader; }
  void SetShowHeader(bool Value);
  void SetFont(const TCanvasFont &Font);
  // Right-to-left reading: columns run from the right edge leftwards, column
  // 0 lays out its indentation, check box and image from its right side, the
  // header and hit testing follow, and the horizontal scroll position is
  // given mirrored (maximum - page - position) as a bar that does not mirror
  // itself shows it. Rows are drawn with xdsRTL and xdsAlignRight.
  bool RightToLeft() const { return fRightToLeft; }
  void SetRightToLeft(bool Value);
  // A rectangle or a pixel column of the left-to-right layout as it shows
  // (the same without right-to-left reading); each is its own inverse.
  TRect Mirrored(const TRect &R) const;
  int MirroredX(int X) const { return fRightToLeft ? fClientWidth - 1 - X : X; }
  // The client area's size in pixels.
  void SetClientSize(int Width, int Height);
  int ClientWidth() const { return fClientWidth; }
  int ClientHeight() const { return fClientHeight; }

  int HeaderMargin() const { return 4; }
  int HeaderHeight() const { return fHeaderHeight; }
  int MinRowHeight() const { return fMinRowHeight; }
  // Measures the font: the minimum row height and the header height.
  void CalcMetrics();
  // The column extent, the visible counts and the scroll bars again.
  void RecalcView();

  // Column widths as shown: column 0 includes the extent; below 2 x HeaderMargin hides a column.
  int GetColWidth(int Col) const;
  void SetColWidth(int Col, int Width);

  int TopRow() const { return fTopRow; }
  int LeftCol() const { return fLeftCol; }
  int LeftColOffset() const { return fLeftColOffset; }
  int VisibleRowCount() const { return fVisibleRows; }
  int FullVisibleRows() const { return fFullVisibleRows; }
  int VisibleColCount() const { return fVisibleCols; }
  // Clamps and stores the scroll position; false when nothing changed.
  bool SetTopLeftEx(int Col, int Row, int Offset);
  void SetTopRow(int Row) { SetTopLeftEx(fLeftCol, Row, fLeftColOffset); }

  // The node at a client point (-1 none, -100 the header) with the row, the
  // column and the offsets within them; column 0 offsets are classified.
  std::int32_t ItemAtPos(int X, int Y, int &RowOffset, int &Row, int &ColOffset, int &Col);
  // A cell's content offset (ColOffset of ItemAtPos, 0 or more) from the
  // left of the content as the column set lays it out and draws it, which
  // it does left to right also inside a mirrored cell: in right-to-left
  // reading the offset is mirrored within the content (column 0's without
  // its indentation, check box and image). Links and clicks inside a cell
  // are found by it.
  int ContentOffset(std::int32_t Node, int Col, int ColOffset);
  std::int32_t ItemAtPos(int X, int Y);
  // False outside the client area; ID is the node, -(Col + 1) on the header over a column, else 0.
  bool ItemIDFromScreenPos(int X, int Y, std::int32_t &ID);
  // The band of a node's row (Node 0 or less: the header) narrowed to Column when it names one.
  TRect ItemCellScreenRect(std::int32_t Node, int Column);

  const TXTScrollData &HScroll() const { return fHScroll; }
  const TXTScrollData &VScroll() const { return fVScroll; }
  void UpdateScrollBars(bool Full);
  // Thumb tracking of the vertical bar: the 16-bit position shifted back up.
  void VerticalThumb(int Pos);
  // A scroll request of a bar; Ctrl with a vertical line request zooms instead.
  // Horizontal line, page and end requests go in reading directions (scLineUp
  // towards the start); a horizontal thumb position is mirrored with
  // right-to-left reading, as HScroll gives it.
  enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scThumbTrack, scTop, scBottom };
  void VerticalScroll(TScrollCode Code, int Pos, bool Ctrl);
  void HorizontalScroll(TScrollCode Code, int Pos);
  // Zoom in (true) or out, asked by Ctrl with a vertical line request.
  std::function<void(bool ZoomIn)> OnZoom;
  // Pulls the top row back so that the last rows fill the view.
  void ControlTopRow();
  // Brings the focused row into view, in the middle with Centre.
  void JumpInView(bool Centre);
  void CentreView(bool ForceRefresh);
  // The band of a visible row in client coordinates; empty when out of view.
  TRect RowBand(int Row);

  // The widget's styled header section (none: the plain one is drawn).
  std::function<bool(TCanvas &Canvas, const TRect &R, std::uint16_t State)> StyledHeaderItem;
  bool DrawStyledHeaderItem(TCanvas &Canvas, const TRect &R, std::uint16_t State) override {
    return StyledHeaderItem && StyledHeaderItem(Canvas, R, State);
  }
  // How far odd rows lean toward the selection colour, in percent (0: plain rows).
  int RowContrast = 0;
  // The row and column of the hot cell (-1: none).
  int HotTrackRow = -1, HotTrackCol = -1;
  // The node a drag hovers over (-1: no drag); it shows as selected.
  std::int32_t DropTarget = -1;
  // Paints the header band onto Canvas; Pressed and Hot name columns (-1: none).
  void DrawHeader(TCanvas &Canvas, int Pressed, int Hot);
  // Paints Count rows from FirstRow at their places below the header; Focused
  // when the control has the focus.
  void DrawRows(TCanvas &Canvas, int FirstRow, int Count, bool Focused);
  // One row's cells from StartCol to EndCol in the band R (client coordinates).
  void DrawItem(std::int32_t Node, const TRect &R, int &TextOffset, TXTVDrawState State, int EndCol, int StartCol,
                TCanvas &Canvas, TColor Back);

  // The type-ahead search of printable keys (with the option xtoQuickSearch).
  TXTTypeAhead QuickSearch{*this};

  // Accessibility events (xt_accessibility.h) for the control (child 0) or a node.
  std::function<void(std::uint32_t Event, std::int32_t ChildId)> OnAccEvent;
  void NotifyAccEvent(std::uint32_t Event, std::int32_t ChildId) {
    if (OnAccEvent) OnAccEvent(Event, ChildId);
  }
  // The control gained the focus: a focus event for itself, and for the
  // focused node when it is selected.
  void AccFocusGained();
  // The control lost the focus: a state change of itself.
  void AccFocusLost();
  // The focus settled on a row (the delayed focus notice): a focus event for
  // the focused node when it is selected.
  void AccFocusSettled();

  // The tree-line glyphs of a node's row, innermost first, X relative to the cell.
  std::vector<TTreeLineGlyph> TreeLineGlyphs(std::int32_t Node, int RowHeight);

private:
  TTextMeasurer &fMeasurer;
  TCanvasFont fFont;
  std::unique_ptr<TXTVNodes> fNodes;
  std::unique_ptr<TXTVColumns> fColumns;
  TXTVOptions fOptions = kDefaultXTVOptions;
  bool fCheckboxes = false;
  int fMaxAutoLevel = 5;
  bool fShowHeader = false;
  bool fRightToLeft = false;
  int fMinRowHeight = 16, fHeaderHeight = 0;
  int fColExtent = 0;
  int fClientWidth = 0, fClientHeight = 0;
  // A jump or centring asked for while the view had no size yet.
  enum TPendingJump { pjNone, pjJump, pjCentre } fPendingJump = pjNone;
  int fTopRow = 0, fLeftCol = 0, fLeftColOffset = 0;
  int fVisibleRows = 0, fFullVisibleRows = 0, fVisibleCols = 0;
  TXTScrollData fHScroll, fVScroll;
  TXTDrawBackground fDefaultBackground;

  TXTDrawBackground &Painter();

  void CalcColExtent();
  void RecountVisible();
  // Whether the view has its size: a client area with room below the header.
  bool HasRoom() const;
  // The indentation of column 0 for a node (0 without tree lines).
  int Indent(std::int32_t Node);
};
