#pragma once
// The tab strip without its window: the tabs' geometry from their captions,
// the close crosses, the active tab across selections and closes (with the
// caller's vetoes), hit testing of the slanted outlines, the scroll limits
// and the held scroller buttons, the hint ticks of cut captions, and the HLS
// tint of the strip's images. The Qt strip paints what this computes.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum TMxVistaTabSetCloseType { mxctAll, mxctActive, mxctRight, mxctNone };

// A tab colour that means "no tint" (0x00BBGGRR colours otherwise).
inline constexpr std::uint32_t clDefault = 0x20000000u;

// The one-pixel border lines at the strip's left and right edges.
struct TMxVistaTabSetBorders {
  bool Left = false, Right = false;
};

struct TMxPoint {
  int X = 0, Y = 0;
};

// One tab; the fields after CanClose are computed by the layout.
struct TMxVistaTab {
  std::u16string Caption;
  int ImageIndex = -1;
  bool CanClose = true;
  // The tint of the tab's pieces; clDefault draws them in the theme's colours.
  std::uint32_t Color = clDefault;
  void *Data = nullptr;
  int Width = 0, Left = 0, TextLeft = 0, TextRight = 0;
  bool NeedClose = false, NeedHint = false;
  std::array<TMxPoint, 4> Polygon{};
};

class TMxVistaTabSetCore {
public:
  // Widths of texts in the strip's font.
  std::function<int(const std::u16string &)> TextWidth = [](const std::u16string &S) {
    return static_cast<int>(S.size()) * 7;
  };
  std::function<void(TMxVistaTabSetCore *, int NewTab, bool &AllowChange)> OnChange;
  std::function<void(TMxVistaTabSetCore *, int Tab, bool &Allow)> OnTabClosing;
  std::function<void(TMxVistaTabSetCore *, int Tab)> OnTabClosed;

  std::vector<TMxVistaTab> Tabs;
  int AddTab(const std::u16string &Caption);

  int TabIndex() const { return fTabIndex; }
  void SetTabIndex(int Value);
  // Closes a tab unless OnTabClosing vetoes; OnTabClosed is told while the
  // tab still exists. A handler that builds the tabs again itself leaves
  // them (and the active tab) as it made them.
  void CloseTab(int Index);

  TMxVistaTabSetCloseType CloseType = mxctAll;
  int MaxTabWidth() const { return fMaxTabWidth; }
  // -1 means unlimited; values below 50 are taken as 50.
  void SetMaxTabWidth(int V);
  int MinTabWidth() const { return fMinTabWidth; }
  void SetMinTabWidth(int V);
  bool AlwaysShowScroller = true;
  bool ExtendedScroller = false;
  // Width of the image list's images, 0 without one.
  int ImageWidth = 0;

  // The caption takes a colour from the tab's image (DarkenColor of its
  // top-left pixel; black under the flat theme) instead of the text colour.
  bool AutoTabTextColor = false;
  TMxVistaTabSetBorders Borders;

  // The strip's size in pixels; Height follows the screen's logical DPI:
  // 16 units open, 5 units collapsed.
  int Width = 200, Height = 16;
  void SetScreenDpi(int Dpi);
  // Opens or collapses the strip (a collapsed strip shows only its
  // background); the height follows and the layout runs again.
  void Open();
  void Close();
  bool IsOpen() const { return fOpen; }

  void UpdateLayout();
  int TotalTabsWidth();
  bool ScrollerVisible();
  int TabsOffset() const { return fTabsOffset; }
  int LeftLimit() const { return fLeftLimit; }
  int RightLimit() const { return fRightLimit; }
  void Scroll(bool bRight, bool bToLimit);
  // Scrolls the active tab into view: a tab right of the visible part ends at
  // the right border, one left of it starts at the left border.
  void ShowActiveTab();
  // The tab at a point of the strip (the active tab lies on top), -1 for none.
  int TabAtPoint(TMxPoint P);
  // The scroller button at x: 0 first, 1 previous, 2 next, 3 last, 4 right close, -1 none.
  int ScrollButtonAt(int X);

  // The mouse: presses on tabs select them, presses on buttons hold them;
  // Tick is the 10 ms timer that scrolls while a button is held.
  void MouseDown(TMxPoint P);
  void MouseMove(TMxPoint P);
  void MouseUp(TMxPoint P);
  // The mouse left the strip: nothing is hot or held any more, the hint goes.
  void MouseLeave();
  // A left double-click: on a scroller button a press; elsewhere, with
  // CloseOnDblClick, the active tab closes.
  void DoubleClick(TMxPoint P);
  // A right press: with RBtnAsLBtn a press on scroller buttons and tabs (a
  // hot tab that is not under its close cross is selected); else nothing.
  void RightDown(TMxPoint P);
  bool CloseOnDblClick = false;
  bool RBtnAsLBtn = false;
  void Tick();
  int PressedButton() const { return fScrBtnIndex; }
  int HotButton() const { return fHotScrBtnIndex; }
  // The tab whose close cross is under the mouse, -1 for none.
  int HotClose() const { return fHotTabClose; }
  // The x of scroller button I (0 first, 1 previous, 2 next, 3 last).
  int ScrollButtonLeft(int I) const { return I >= 0 && I < 4 ? fScrBtnLeft[I] : 0; }
  // Where the tabs may be hit and drawn: from ScrollerRight to TabsRight.
  int ScrollerRight() const { return fScrLeftBrd; }
  int TabsRight() const { return fScrRightBrd; }
  int HotTab() const { return fHotTabIndex; }
  // Lights a tab from outside (the folder tree, while something is dragged over it).
  void SetHotTab(int Index) { fHotTabIndex = Index; }

  // The 500 ms hint timer: the hint of a hovered cut caption shows at the
  // second tick and hides at the eighth.
  void HintTick();
  bool HintShown() const { return fHV; }
  int HintTab() const { return fHT; }

private:
  void UpdateGeometry(int I);
  void UpdateScrollLimits();
  void UpdateHotState(TMxPoint P);
  void PlaceTabs();
  void HideHint();

  int fTabIndex = -1;
  int fMaxTabWidth = 200, fMinTabWidth = 50;
  int fTabsOffset = 0, fLeftLimit = 0, fRightLimit = 0;
  int fScrBtnLeft[4] = {3, 17, 31, 45};
  int fScrClosedLeft = 59, fScrLeftBrd = 0, fScrRightBrd = 200;
  int fHotTabIndex = -1, fHotTabClose = -1, fHotScrBtnIndex = -1, fScrBtnIndex = -1;
  int fHotClickType = -1;
  bool fMouseDown = false;
  int fTck = 0, fHT = -1;
  bool fHV = false;
  bool fOpen = true;
  int fDpi = 96;
};

// The caption colour of a tab under AutoTabTextColor: black under the flat
// theme, else the tab image's top-left pixel (0x00BBGGRR) lowered by 60 in
// each channel.
std::uint32_t AutoTabTextColorOf(std::uint32_t TopLeft, bool FlatTheme);

// The strip's images tinted: every pixel but pure red (0xRRGGBB words) takes
// the hue and saturation of Color (0xRRGGBB) and keeps its lightness.
void ColorizeBitmap(std::vector<std::uint32_t> &Pixels, std::uint32_t Color);
// The classic HLS model with 240 steps: hue, lightness, saturation of 0xRRGGBB, and back.
void RGBToHLS(std::uint32_t Rgb, int &H, int &L, int &S);
std::uint32_t HLSToRGB(int H, int L, int S);
