#pragma once
// The column set of the message list: the message columns' header texts,
// default widths and flags, the texts of their cells, the row colours and
// fonts, the group rows with their totals, the single-column (summary) view
// that replaces the layout while the list is narrow, and the default column
// setups of the thread-by modes.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "widgets/treeview/xtv_columns.h"

class TMailMessage;
class TMsgListItem;

class TMsgListColumns : public TXTVColumns {
public:
  static constexpr TColor kListOwnBackground = 0x20000000u;
  // The summary column of the single-column view.
  static constexpr std::int32_t kSummaryColumn = 25;

  // At least 16: the width of "FooBar" in the list's font; a narrower
  // attachment cell shows the count instead of the names.
  int FooBarWidth = 16;
  bool IsOutbox = false;
  // Whether the holder shown forces the summary view.
  std::function<bool()> ForceSummaryView;
  // Whether a list of this width is too narrow for columns (the preferences' threshold).
  std::function<bool(int Width)> NarrowForColumns;
  // The lines of preview text a summary shows.
  int SummaryRows = 2;
  // The preview text of a message; unset: the preview cache's.
  std::function<std::u16string(TMailMessage *M)> PreviewText;
  // The colours of a tag label drawn as the Step-th label of its row (0, 1,
  // ...); unset: a highlight tint behind the window text.
  std::function<void(int Step, const std::u16string &Tag, TColor &Back, TColor &Text)> TagColors;
  // The names of a message's tags; unset: its tag text split at ";".
  std::function<std::vector<std::u16string>(TMailMessage *M)> MessageTagNames;
  // The text and background colours and the font style of a message's colour
  // group in a row state (RowColorIndex); false, or unset: the list's own.
  // Back is kListOwnBackground where the group keeps the list's background.
  std::function<bool(TMailMessage *M, int State, TColor &Text, TColor &Back, std::uint32_t &Style)> GroupLook;
  // Shows or hides the control's header (hidden in the single-column view); unset: the header stays.
  std::function<void(bool Shown)> ShowHeader;
  // Draws the picture of an address in R; unset: the program's default below.
  using TDrawPicture =
      std::function<void(TCanvas &Canvas, const TRect &R, const std::u16string &Address, const std::u16string &Name)>;
  TDrawPicture DrawPicture;
  // Every list's picture drawing where the list sets none: the address
  // book's photo cache fills it when it starts; unset: no pictures.
  static TDrawPicture &DefaultDrawPicture();

  std::u16string GetColumnName(std::int32_t AIndex) override;
  std::int32_t GetDefaultColumnWidth(std::int32_t AIndex) override;
  TXTVColumnFlags GetColumnFlags(std::int32_t AIndex) override;
  bool InvertSortArrow(std::int32_t AIndex) override { return AIndex == 5 || AIndex == 6; }
  bool DblClickExpand() override { return false; }
  bool CanDoubleClick(std::int32_t Index, std::int32_t Item, TObject *Data) override;
  void FontChanged(TTextMeasurer &Measurer, const TCanvasFont &Font) override;
  void GetItemText(std::int32_t ANode, TObject *AData, std::u16string &Text, std::int32_t AIndex) override;
  std::u16string GetItemName(std::int32_t ANode, TObject *AData) override;
  void DrawIndexText(std::int32_t ANode, TObject *AData, const TRect &ScreenR, TXTVDrawState State, const TRect &R,
                     TCanvas &Canvas, std::int32_t Index) override;
  void SetupCanvas(std::int32_t ANode, TObject *AData, TXTVDrawState State, TCanvas &Canvas) override;
  void DrawRow(std::int32_t ANode, TObject *AData, const TRect &ScreenR, TXTVDrawState State, const TRect &R,
               TCanvas &Canvas) override;
  int GetItemHeight(TObject *AData) override;
  void GetBulkColumns(TXTIntegerArray &AIdx, TXTIntegerArray &AWidths) const override;
  void SetBulkColumns(const TXTIntegerArray &AIdx, const TXTIntegerArray &AWidths) override;
  void ViewResized(const TRect &NewRect) override;
  // Stores the sorting and hands it to the node store, which refills; the
  // focused row is brought into view again.
  void SetSorting(const TXTIntegerArray &Indexes) override;
  // How the attachment sort key orders messages: 2 by names, 1 by count, 0
  // by the flag alone, by the room the attachment column gives its text.
  int AttachColumnMode();
  void DrawIndexImage(std::int32_t ANode, TObject *AData, const TRect &ScreenR, TXTVDrawState State,
                      const TRect &R, TCanvas &Canvas, std::int32_t Index) override;
  void DrawHeaderImage(std::int32_t AIndex, TCanvas &Canvas, const TRect &R, bool &DrawText, TXTVDrawState State,
                       TRect &Rect) override;
  void DrawIndexBackground(std::int32_t ANode, TObject *AData, const TRect &ScreenR, TXTVDrawState State,
                           const TRect &R, TCanvas &Canvas, std::int32_t Index) override;
  void MeasureColumnImage(TCanvas *DC, std::int32_t Index, int &Height, int &Width, TObject *Data,
                          std::int32_t Item) override;
  // The part of a summary cell at (X, Y) of the cell (the hit-test values
  // below); ACell for any other point, row or column.
  std::int32_t GetCellItem(std::int32_t AItem, std::int32_t ACell, int X, int Y) override;
  bool CanHaveLinks(std::int32_t AItem, std::int32_t AIndex, int Y, int X) override;
  void GetLinkAt(std::int32_t AItem, std::int32_t AIndex, std::u16string &Link, int Y, int X) override;
  bool CanItemClick(std::int32_t AItem, std::int32_t AIndex, TShiftState Shift, int Y, int X) override;
  // The summary part under the mouse; the single-column view repaints when it changes.
  void SetHotTrackItem(std::int32_t AIndex);
  std::int32_t HotTrackItem() const { return fCurHotTrack; }

  // The single-column view.
  bool SingleColumn() const { return fSingleColumn; }
  bool ForcedSingleColumn() const { return fForcedSingleColumn; }
  void SetForcedSingleColumn(bool V, int ControlWidth);
  void SetSingleColumnMode(bool On, int ControlWidth);

  // The text of an attachment cell with Room pixels for text ("" when none fits).
  std::u16string AttachCellText(TMailMessage *M, int Room);
  // 0 normal, 1 unread, plus 2 selected in the focused list or 4 selected otherwise.
  static int RowColorIndex(TMsgListItem *Row, TXTVDrawState State);
  // The totals of a group row: "[unread/total]", or "[total]" without unread messages.
  static std::u16string GroupTotalsText(TMsgListItem *Row);

  // The name a summary shows: the recipient in the Outbox and the Sent folder, else the sender.
  std::u16string SummaryName(TMailMessage *M);
  bool ShowsRecipient(TMailMessage *M);

  // Hit-test values of the summary parts besides the column identifiers.
  static constexpr std::int32_t kPreviewItem = 145, kPictureItem = 146, kFeedReadItem = 26;
  // Where the parts of a summary cell lie for a row in R (empty rectangles for parts not shown).
  struct TSummaryLayout {
    bool Feed = false, Block = false;
    TRect Cell, Picture, PictureInner, Name, DateBlock, Date, Priority, Size, Attach, BelowSize, Subject, Preview,
        Flag, Parked, ReadState;
  };
  TSummaryLayout SummaryLayout(TMsgListItem *Row, TCanvas &Canvas, const TRect &R);
  // The lines of Text that fit Lines lines of Width pixels: CR or LF separate
  // paragraphs, each wrapped at blanks; the last line ends in "..." when text is left.
  static std::vector<std::u16string> PreviewLines(TCanvas &Canvas, const std::u16string &Text, int Width, int Lines);
  // The tags of a tag text ("a; b"), blanks trimmed.
  static std::vector<std::u16string> SplitTags(const std::u16string &Text);

private:
  void DrawSummary(TObject *AData, TXTVDrawState State, const TRect &R, TCanvas &Canvas);
  void DrawTags(TMailMessage *M, const TRect &R, TCanvas &Canvas);
  std::u16string Preview(TMailMessage *M);
  // The width of the summary column for a control Width wide.
  int SummaryWidth(int Width);
  std::int32_t fCurHotTrack = -1;
  struct TSavedColumn {
    std::int32_t Idx, Width;
  };
  bool fForcedSingleColumn = false;
  bool fSingleColumn = false;
  std::vector<TSavedColumn> fSavedCols;
};

// Whether a list Width pixels wide is too narrow for columns: Threshold (0 or
// less: never) against the width in pixels, or with Units 1 in percent of the
// form's width (the screen's when FormWidth is 0), with Units 2 of the screen's.
bool MsgListNarrowForColumns(int Width, int FormWidth, int ScreenWidth, int Threshold, int Units);

// One column of a default setup: identifier, width and type byte.
struct TMLVDefaultColumn {
  std::int32_t Id, Width, Type;
};
// The default columns and sort column of thread-by mode ThreadBy.
std::vector<TMLVDefaultColumn> GetDefaultColumnSetup(std::int32_t ThreadBy, std::int32_t &SortColumn);
