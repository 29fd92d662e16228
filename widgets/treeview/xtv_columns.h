#pragma once
// The column set of a tree/list control: the ordered columns with their widths
// and the data index each shows, the sort keys shown in the header, and,
// through virtual operations, everything the control asks about a cell (text,
// image, flags, height, colours, editor). Lists that show more than plain
// text derive from it. Being a value container, the set keeps its layout among
// its own values, so that whoever stores the container stores the layout too.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/canvas.h"
#include "foundation/data_container.h"
#include "widgets/treeview/xtv_editors.h"
#include "widgets/treeview/xtv_nodes.h"

enum TXTVColumnFlag : std::uint32_t {
  xtcText = 1 << 0,
  xtcImage = 1 << 1,
  xtcDropDownArrow = 1 << 2,
  xtcEdit = 1 << 3,
  xtcToggle = 1 << 4,
  xtcSelection = 1 << 5,
  xtcMemo = 1 << 6,
  xtcRight = 1 << 7,
  xtcCentre = 1 << 8,
  xtcHotTrack = 1 << 9,
  xtcPathName = 1 << 10,
  xtcMultiLine = 1 << 11,
};
using TXTVColumnFlags = std::uint32_t;

// The state passed to every drawing hook.
enum TXTVDrawStateFlag : std::uint16_t {
  xdsSelected = 1 << 0,
  xdsFocused = 1 << 1,
  xdsDisabled = 1 << 2,
  xdsDepressed = 1 << 3,
  xdsFocusOn = 1 << 4,
  xdsRTL = 1 << 5,
  xdsAlignRight = 1 << 6,
  xdsInsertPoint = 1 << 7,
  xdsHotTrack = 1 << 8,
  xdsAlignCentre = 1 << 9,
  xdsExpanded = 1 << 10,
  xdsHasChildren = 1 << 11,
  xdsPathEllipsis = 1 << 12,
  xdsOddRow = 1 << 13,
};
using TXTVDrawState = std::uint16_t;

struct TXTVColumnItem {
  std::int32_t Width = 0;
  std::int32_t Index = 0;      // the data index the column shows
  std::int32_t SortLevel = -1;
  bool SortUp = false;
};

using TXTSortChangeEvent = std::function<void(TObject *Sender, const TXTIntegerArray &NewSorting)>;

// Value identifiers of the stored layout.
enum : std::int32_t {
  xtvColumnCountId = 309999,
  xtvSortCountId = 309997,
  xtvColumnIndexId = 310000,  // + column
  xtvColumnWidthId = 320000,  // + column
  xtvSortKeyId = 330000,      // + key
  xtvColumnNameId = 440000,   // + data index
};

// Draws a header's sort mark (Mark 0 descending, 1 ascending) at Rect's left and
// moves Rect past it; set while the interface controller lives, else the header
// draws its own arrow.
inline std::function<void(TCanvas &Canvas, TRect &Rect, std::uint8_t Mark)> XTVSortMarkPainter;

class TXTVColumns : public TDataContainer {
public:
  explicit TXTVColumns(TXTVControl *AView = nullptr);
  const char *ClassName() const override { return "TXTVColumns"; }

  TXTVNotifyEvent OnChange;
  TXTSortChangeEvent OnSortChange;
  // Cell text is asked with GetItemTextEx, which gives a colour too.
  bool UseGetTextEx = false;

  TXTVControl *View() const { return fView; }
  std::int32_t Count() const { return fCount; }
  int DefaultRowHeight() const { return fDefaultRowHeight; }

  std::int32_t GetWidth(std::int32_t Col) const;
  void SetWidth(std::int32_t Col, std::int32_t Width);
  // The width, plus the control's column extent at position 0.
  std::int32_t GetRealWidth(std::int32_t Col) const;
  std::int32_t GetIndex(std::int32_t Col) const;
  void SetIndex(std::int32_t Col, std::int32_t V);
  // Answers the new count.
  std::int32_t Add(std::int32_t AIndex, std::int32_t AWidth);
  void Insert(std::int32_t Pos, std::int32_t AIndex, std::int32_t AWidth);
  void BeginUpdate() { ++fUpdateCount; }
  void EndUpdate();

  // "0\r\n" and then data index and width of each column, one a line.
  std::u16string GetColumnsSetup() const;
  void SetColumnsSetup(const std::u16string &Text);

  // Sort keys: data indexes, negative for descending.
  std::int32_t SortingIndex() const { return fSorting.empty() ? 0 : fSorting.front(); }
  bool MultiSorting() const { return fSorting.size() > 1; }
  std::int32_t MultiSortCount() const { return static_cast<std::int32_t>(fSorting.size()); }
  std::int32_t GetMultiSort(std::int32_t Idx) const;
  void ProcessSortClick(std::int32_t Index, TShiftState Shift, bool AllowMultiSort);

  // Fitting.
  void FitColumn(std::int32_t ACol);
  std::int32_t GetFittedColumnWidth(std::int32_t Index, std::int32_t MaxWidth, bool IsFirst);

  // Overridable operations.
  virtual void LoadColumns();
  virtual void ColumnsChanged();
  virtual void SetView(TXTVControl *AView);
  virtual void SetMultiSort(std::int32_t Idx, std::int32_t V);
  virtual void SetSortingIndex(std::int32_t Value);
  virtual bool InvertSortArrow(std::int32_t) { return false; }
  virtual bool AutoAdjustSingleColumn() { return false; }
  virtual void MaxVisibleLevelChanged(std::int32_t) {}
  // The extent of a cell's content; DC nullptr measures on the control's measurer.
  virtual void MeasureCell(TCanvas *DC, std::int32_t Index, int &Height, int &Width, TObject *Data,
                           std::int32_t Item);
  virtual void MeasureColumnImage(TCanvas *DC, std::int32_t Index, int &Height, int &Width, TObject *Data,
                                  std::int32_t Item);
  virtual void FontChanged(TTextMeasurer &Measurer, const TCanvasFont &Font);
  virtual void GotMetrics(const TTextMetrics &TM);
  virtual void SetSorting(const TXTIntegerArray &Indexes);
  virtual TXTIntegerArray GetSorting() const { return fSorting; }
  virtual void SetSortingSilent(const TXTIntegerArray &Indexes);
  virtual bool CanDoubleClick(std::int32_t, std::int32_t, TObject *) { return true; }
  virtual std::int32_t GetCellItem(std::int32_t, std::int32_t, int, int) { return -1; }
  virtual bool CanItemClick(std::int32_t, std::int32_t, TShiftState, int, int) { return false; }
  virtual void ViewResized(const TRect &) {}
  virtual bool DrawFocusRect() { return true; }
  // The in-place editor of a cell, or nullptr; given back through ReleaseEditor.
  virtual TXTInplaceEditor *GetEditor(std::int32_t, TObject *, std::int32_t) { return nullptr; }
  virtual void ReleaseEditor(TXTInplaceEditor *Editor) { delete Editor; }
  virtual int FittedHeight();
  virtual std::int32_t DefaultColumnIndex() { return 1; }
  virtual std::int32_t GetDefaultColumnWidth(std::int32_t) { return 70; }
  virtual std::int32_t GetStandardColumnWidth(std::int32_t) { return -1; }
  virtual std::u16string GetColumnName(std::int32_t AIndex);
  virtual void SetupCanvas(std::int32_t, TObject *, TXTVDrawState, TCanvas &) {}
  virtual void PreDrawItem(std::int32_t, TObject *, const TRect &, TXTVDrawState, std::int32_t, std::int32_t,
                           const TRect &, TCanvas &) {}
  virtual void PostDrawItem(std::int32_t, TObject *, const TRect &, TXTVDrawState, std::int32_t, std::int32_t,
                            const TRect &, TCanvas &) {}
  virtual void DrawIndexBackground(std::int32_t, TObject *, const TRect &, TXTVDrawState, const TRect &, TCanvas &,
                                   std::int32_t) {}
  virtual void DrawHeaderSortArrow(std::int32_t AIndex, TCanvas &Canvas, const TRect &R, TXTVDrawState State,
                                   TRect &Rect);
  virtual void DrawHeaderImage(std::int32_t, TCanvas &, const TRect &, bool &, TXTVDrawState, TRect &) {}
  virtual void DrawHeader(std::int32_t ACol, TCanvas &Canvas, const TRect &ScreenR, TXTVDrawState State,
                          const TRect &Rect);
  virtual void DrawCell(std::int32_t ANode, TObject *AData, const TRect &ScreenR, TXTVDrawState State,
                        const TRect &R, TCanvas &Canvas, std::int32_t ACol);
  virtual void DrawRow(std::int32_t ANode, TObject *AData, const TRect &ScreenR, TXTVDrawState State,
                       const TRect &R, TCanvas &Canvas);
  virtual void DrawItemImage(std::int32_t, TObject *, const TRect &, TXTVDrawState, const TRect &, TCanvas &) {}
  virtual TXTVColumnFlags GetColumnFlags(std::int32_t) { return xtcText; }
  virtual void DrawIndexImage(std::int32_t, TObject *, const TRect &, TXTVDrawState, const TRect &, TCanvas &,
                              std::int32_t) {}
  virtual void DrawIndexText(std::int32_t ANode, TObject *AData, const TRect &ScreenR, TXTVDrawState State,
                             const TRect &R, TCanvas &Canvas, std::int32_t Index);
  virtual void GetItemText(std::int32_t ANode, TObject *AData, std::u16string &Text, std::int32_t AIndex);
  virtual void GetItemTextEx(std::int32_t ANode, TObject *AData, std::u16string &Text, TColor &Color,
                             std::int32_t AIndex);
  virtual int GetItemTextWidth(TCanvas &DC, std::int32_t ANode, std::int32_t AIndex, TObject *AData);
  virtual bool ItemTextInRect(std::int32_t ANode, TObject *AData, const TRect &R, TCanvas &Canvas,
                              std::int32_t AIndex);
  virtual int GetImageWidth(std::int32_t, TObject *) { return 0; }
  virtual int GetItemHeight(TObject *) { return fDefaultRowHeight; }
  virtual std::u16string GetItemName(std::int32_t ANode, TObject *AData);
  virtual std::u16string GetItemDescription(std::int32_t ANode, TObject *AData) { return GetItemName(ANode, AData); }
  std::u16string AccItemName(std::int32_t ANode);
  std::u16string AccItemDescription(std::int32_t ANode);
  virtual bool DblClickExpand() { return true; }
  virtual void GetBulkColumns(TXTIntegerArray &AIdx, TXTIntegerArray &AWidths) const;
  virtual void SetBulkColumns(const TXTIntegerArray &AIdx, const TXTIntegerArray &AWidths);
  virtual bool CanHaveLinks(std::int32_t, std::int32_t, int, int) { return false; }
  virtual void GetLinkAt(std::int32_t, std::int32_t, std::u16string &, int, int) {}

  void Clear() override;
  void Assign(const TObject *O) override;

protected:
  TXTVControl *fView = nullptr;
  std::vector<TXTVColumnItem> fColumns;
  TXTIntegerArray fSorting;
  std::int32_t fCount = 0;
  bool fLoaded = false;
  int fDefaultRowHeight = 16;
  std::int32_t fUpdateCount = 0;

  // A measuring canvas over the control's measurer with its font; nullptr without one.
  std::unique_ptr<TCanvas> MeasuringCanvas();
  void Repaint();
};
