#pragma once
// The header grid's columns: the name column (601) and the value column (602)
// of a tree/list control whose rows are header fields. They keep the grid's
// eleven colours with blending, measure the rows (a value grows to at most
// three lines), give the fitted height of the pane, draw names, values and
// tag boxes over a gradient background, answer hovering and clicks on names,
// and hand out the in-place field editor and the drop-down list through the
// site that the windowing side installs. The viewer's columns show the same
// fields read-only and open the links of a value.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "composer/header_fields.h"
#include "widgets/treeview/draw_helpers.h"
#include "widgets/treeview/xtv_columns.h"

class TXTHeaderEditorColumns;

// The colour value that makes a slot take its default, and the no-colour
// value that turns blending off.
constexpr TColor kHdrDefaultColor = 0x20000000u;
constexpr TColor kHdrNoColor = 0x1FFFFFFFu;
constexpr int kHdrColorCount = 11;

// A value as it is measured and drawn: texts of 401 characters or more become their first 395 and "...".
std::u16string CutHeaderText(const std::u16string &S);
// The height of Text drawn with word breaks in Width pixels (one line for an empty text).
int WrappedTextHeight(TTextMeasurer &Measurer, const TCanvasFont &Font, const std::u16string &Text, int Width);
// Text broken into the lines it is drawn in at Width pixels.
std::vector<std::u16string> WrapText(TTextMeasurer &Measurer, const TCanvasFont &Font, const std::u16string &Text,
                                     int Width);

// The windowing side of the grid: the in-place editor and the drop-down list.
class TXTHeaderEditorSite {
public:
  virtual ~TXTHeaderEditorSite() = default;
  // The one editor of the grid, made on first use (the read-only one for the viewer).
  virtual TXTInplaceEditor *Editor() = 0;
  // The field the editor is open on (nullptr: none) and the row height it last set, or -1.
  virtual TObject *EditedData() = 0;
  virtual int EditorRowHeight(TObject *Data) = 0;
  // Starts editing the value of a row.
  virtual void EditRow(std::int32_t) {}
  // Colour 1 or colour 0 changed: the view's colour or font colour follows.
  virtual void ColorsChanged() {}
  // Shows the entries under the editor; with Append adds them to the open list.
  virtual void ShowDropDown(const std::vector<TDataContainer *> &Entries, bool Append) = 0;
  virtual bool IsDropDownOpen() = 0;
  virtual void CloseDropDown(bool OK) = 0;
};

// The gradient background of the viewer's grid; the editor's differs in its second stop.
class TXTHdrViewBackground : public TXTDrawBackground {
public:
  explicit TXTHdrViewBackground(TXTHeaderEditorColumns &Columns) : fColumns(Columns) {}
  // The view height the gradient is laid out for (0: not known yet, cells take the base colour).
  int BHeight = 0;
  void ViewResized() override;
  // The three gradient colours of the name (0) or value (1) column.
  virtual void GradientColors(int Column, TColor &Base, TColor &G1, TColor &G2);
  // The gradient colour at row Y of the view.
  TColor ColorAt(int Column, int Y);
  // Paints a cell of the name (0) or value (1) column with its band of the
  // gradient; rows below the height it was laid out for stay unpainted.
  void PaintCell(TCanvas &Canvas, const TRect &R, int Column);

protected:
  TXTHeaderEditorColumns &fColumns;
};

class TXTHdrEditBackground : public TXTHdrViewBackground {
public:
  using TXTHdrViewBackground::TXTHdrViewBackground;
  void GradientColors(int Column, TColor &Base, TColor &G1, TColor &G2) override;
};

using TGetHistoryListEvent =
    std::function<void(TObject *Sender, const std::u16string &RfcName, TXHeaderField *Field, TStrings &List)>;
using TXTGetHeaderHandlerEvent =
    std::function<void(TObject *Sender, TXHeaderField *Field, TXTHeaderEditorHandler *&Handler)>;
using TXTTabOutEvent = std::function<void(TObject *Sender, bool Backward)>;
using TXTAddrHdrClickEvent =
    std::function<void(TObject *Sender, const std::u16string &RfcName, const std::u16string &Text)>;

class TXTHeaderEditorColumns : public TXTVColumns {
public:
  explicit TXTHeaderEditorColumns(TXTVControl *AView = nullptr);
  ~TXTHeaderEditorColumns() override;
  const char *ClassName() const override { return "TXTHeaderEditorColumns"; }

  // The windowing side; owned.
  void SetSite(std::unique_ptr<TXTHeaderEditorSite> Site) { fSite = std::move(Site); }
  TXTHeaderEditorSite *Site() const { return fSite.get(); }
  TXTHdrViewBackground &Background() { return *fBackground; }

  TGetHistoryListEvent fOnGetHistory;
  TXTGetHeaderHandlerEvent OnGetHeaderHandler;
  TXTTabOutEvent OnTabOut;
  TXTVNotifyEvent OnSelectionChange;
  std::function<void(TObject *Sender, TXHeaderField *Field)> OnViewFocus;
  TXTPopupRequestEvent OnPopupRequest;
  TXTHeaderDropDownMode fDDMode = hdmHistory;

  // Colours 0-10: the used colour or the slot's default; other indices are ignored.
  TColor GetXColor(int Index);
  void SetXColor(int Index, TColor Color);
  TColor BlendColor() const { return fBlendColor; }
  void SetBlendColor(TColor V);
  int BlendPercent() const { return fBlendPercent; }
  void SetBlendPercent(int V);
  virtual TColor DefaultXColor(int Index);
  // Whether a literal default is blended now.
  bool Blending() const { return fBlendColor != kHdrNoColor && fBlendPercent >= 1; }

  // The name column's width from the widest bold display name, the value column the rest.
  void CalcNameColumnWidth();
  TXTHeaderEditorHandler *GetHeaderHandler(TObject *Field);
  // The field under edit, nullptr when none.
  TXHeaderField *EditedField();
  TXTHeaderEditorHandler *EditedHandler() { return GetHeaderHandler(EditedField()); }
  // The height of a value in Width pixels, at most three lines; Multi when
  // above one and a half lines; DefHeight the view's default row height.
  int EditorTextHeight(const std::u16string &Text, int Width, bool &Multi, int &DefHeight);
  virtual int NaturalItemHeight(TObject *Data);
  virtual bool CanAutoComplete();
  virtual void DoAutoComplete(bool Backward);
  // The buttons of a field's handler.
  TXTHdrButtons EditGetButtons(TObject *Field);
  // A name cell under the pointer: whether it is hot-tracked.
  virtual void HoverCheck(std::int32_t Node, TObject *Data, std::int32_t Index, bool &HotTrack);
  // A click on a cell; false when the click is not the grid's.
  virtual bool FieldClick(std::int32_t Node, TObject *Data, std::int32_t Index);
  // A double-click in the value editor at caret position Caret.
  virtual void EditorDblClick(const std::u16string &, int) {}
  // Runs the handler's ProcessChange on the editor.
  void EditChangeStep();

  // The drop-down list.
  void ShowHistoryList();
  void SetSuggestionList(const std::vector<std::u16string> &Strings);
  void AddSuggestionStrings(const std::vector<std::u16string> &Strings);
  bool IsDropDownOpen() { return fSite && fSite->IsDropDownOpen(); }
  void CloseDropDown(bool OK) {
    if (IsDropDownOpen()) fSite->CloseDropDown(OK);
  }

  // Overrides of the column set.
  void SetView(TXTVControl *AView) override;
  void FontChanged(TTextMeasurer &Measurer, const TCanvasFont &Font) override;
  void ViewResized(const TRect &R) override;
  bool DrawFocusRect() override { return false; }
  TXTInplaceEditor *GetEditor(std::int32_t Node, TObject *Data, std::int32_t Index) override;
  void ReleaseEditor(TXTInplaceEditor *) override {}
  int FittedHeight() override;
  void DrawIndexBackground(std::int32_t ANode, TObject *AData, const TRect &ScreenR, TXTVDrawState State,
                           const TRect &R, TCanvas &Canvas, std::int32_t Index) override;
  void DrawIndexText(std::int32_t ANode, TObject *AData, const TRect &ScreenR, TXTVDrawState State, const TRect &R,
                     TCanvas &Canvas, std::int32_t Index) override;
  int GetItemHeight(TObject *Data) override;

protected:
  std::unique_ptr<TXTHeaderEditorSite> fSite;
  std::unique_ptr<TXTHdrViewBackground> fBackground;
  std::array<TColor, kHdrColorCount> fRealColors{}, fXColors{};
  TColor fBlendColor = kHdrNoColor;
  int fBlendPercent = 0;
  bool fViewer = false;

  TColor BlendOne(TColor C) const;
  void RecalcColors();
  void ShowEntries(const std::vector<std::u16string> &Strings, TXTHeaderDropDownMode Mode, bool Append);
  // Draws a tag field's boxes; false when it has no tags.
  bool DrawTags(TXHeaderField &F, const TRect &R, TCanvas &Canvas);
  void DrawValueText(const std::u16string &Text, const TRect &R, TCanvas &Canvas);
};

class TXTHeaderViewerColumns : public TXTHeaderEditorColumns {
public:
  explicit TXTHeaderViewerColumns(TXTVControl *AView = nullptr);
  const char *ClassName() const override { return "TXTHeaderViewerColumns"; }

  TXTAddrHdrClickEvent fOnAddrHeaderClick;
  // Opens a link text (default: the main window's link request, which its link rules answer).
  std::function<void(const std::u16string &Link)> OnOpenLink;

  TColor DefaultXColor(int Index) override;
  int GetItemHeight(TObject *Data) override;
  void HoverCheck(std::int32_t Node, TObject *Data, std::int32_t Index, bool &HotTrack) override;
  bool FieldClick(std::int32_t Node, TObject *Data, std::int32_t Index) override;
  void EditorDblClick(const std::u16string &Text, int Caret) override;
};

// The link text at or after Caret in Text (addresses and message identifiers),
// "mid:" before it for In-Reply-To and References; empty when there is none.
std::u16string HeaderLinkAt(const std::u16string &Text, int Caret, const std::u16string &RfcName);
