/*
 * Works out the geometry of a strip of overlapping tabs, finds what lies under the mouse, and
 * chooses, closes, scrolls and hints tabs; colour conversions follow at the end. UpdateLayout sets
 * the borders and scroll limits first and then places the tabs from fTabsOffset. The mouse methods
 * let UpdateHotState store the hovered parts and then act on those fields, which Tick and HintTick
 * read later. An index of -1 stands for none.
 */
#include "widgets/vista_tabs.h"

#include <algorithm>

#include "widgets/theme_manager.h"

namespace {

constexpr int kTabOverlap = 10, kLeftEdge = 4, kRightEdge = 14, kCrossWidth = 12, kButtonWidth = 14;

}  // namespace

int TMxVistaTabSetCore::AddTab(const std::u16string &Caption) {
  TMxVistaTab T;
  T.Caption = Caption;
  Tabs.push_back(T);
  UpdateLayout();
  return static_cast<int>(Tabs.size()) - 1;
}

void TMxVistaTabSetCore::SetMaxTabWidth(int V) { fMaxTabWidth = V == -1 ? -1 : std::max(V, 50); }
void TMxVistaTabSetCore::SetMinTabWidth(int V) { fMinTabWidth = V == -1 ? -1 : std::max(V, 50); }

void TMxVistaTabSetCore::SetScreenDpi(int Dpi) {
  fDpi = Dpi;
  // 48 is half of 96 and rounds to the nearest pixel: the closed height of 5 at 144 dpi is (720 +
  // 48) / 96 = 8.
  Height = ((fOpen ? 16 : 5) * Dpi + 48) / 96;
  UpdateLayout();
}

void TMxVistaTabSetCore::Open() {
  fOpen = true;
  SetScreenDpi(fDpi);
}

void TMxVistaTabSetCore::Close() {
  fOpen = false;
  SetScreenDpi(fDpi);
}

void TMxVistaTabSetCore::SetTabIndex(int Value) {
  HideHint();
  const int Last = static_cast<int>(Tabs.size()) - 1;
  if (Value < -1 || Value > std::max(Last, -1)) return;
  if (Value != -1) {
    bool Allow = true;
    if (OnChange) OnChange(this, Value, Allow);
    if (!Allow) return;
  }
  fTabIndex = Value > Last ? -1 : Value;
  UpdateLayout();
  ShowActiveTab();
}

void TMxVistaTabSetCore::ShowActiveTab() {
  if (fTabIndex < 0 || fTabIndex >= static_cast<int>(Tabs.size())) return;
  // Probes the tabs at both ends of the visible strip. A chosen tab left of the view goes against
  // the left border, one at or past the right end against the right one: with tabs 100 wide, index
  // 2 and a right border of 250, Before is 180 and the offset 250 - 280 = -30, so the tab covers
  // 150 to 250.
  const int A = TabAtPoint({fScrLeftBrd + 2, 0}), B = TabAtPoint({fScrRightBrd - 2, 0});
  // The x of a tab relative to the first one: the tabs overlap by 10 pixels,
  // so that the chosen end meets the border exactly.
  int Before = 0;
  for (int i = 0; i < fTabIndex; ++i) Before += Tabs[static_cast<std::size_t>(i)].Width - kTabOverlap;
  if (A > fTabIndex)
    fTabsOffset = fScrLeftBrd - Before;
  else if (B > 0 && A < fTabIndex && B <= fTabIndex)
    fTabsOffset = fScrRightBrd - (Before + Tabs[static_cast<std::size_t>(fTabIndex)].Width);
  else
    return;
  fTabsOffset = std::max(std::min(fTabsOffset, fRightLimit), fLeftLimit);
  PlaceTabs();
}

void TMxVistaTabSetCore::CloseTab(int Index) {
  if (Index < 0 || Index >= static_cast<int>(Tabs.size())) return;
  bool Allow = true;
  if (OnTabClosing) OnTabClosing(this, Index, Allow);
  if (!Allow) return;
  // OnTabClosed runs while the closed tab is still in Tabs, so Index is valid in the handler.
  // Whether the handler took the tab out itself is told by the count alone.
  const std::size_t Count = Tabs.size();
  if (OnTabClosed) OnTabClosed(this, Index);
  if (Tabs.size() != Count) {
    // The handler built the tabs again itself (without the closed one) and
    // chose the active tab: erasing here would drop another tab.
    if (fTabIndex >= static_cast<int>(Tabs.size())) fTabIndex = -1;
    UpdateLayout();
    ShowActiveTab();
    return;
  }
  Tabs.erase(Tabs.begin() + Index);
  // Closing at or before the active tab moves the index one down: active 3 becomes 2 when 1 is
  // closed. Active 0 stays 0, so the next tab takes over, and becomes -1 when no tab is left.
  int T = fTabIndex;
  if (T != -1 && Index <= T && T != 0) T = T - 1;
  if (T > static_cast<int>(Tabs.size()) - 1) T = -1;
  // The new index is taken without asking: the active tab only moved.
  fTabIndex = T;
  UpdateLayout();
  ShowActiveTab();
}

bool TMxVistaTabSetCore::ScrollerVisible() { return AlwaysShowScroller || Width < TotalTabsWidth(); }

int TMxVistaTabSetCore::TotalTabsWidth() {
  if (!Tabs.empty() && Tabs[0].Width == 0)
    for (int i = 0; i < static_cast<int>(Tabs.size()); ++i) UpdateGeometry(i);
  int W = 0;
  for (const TMxVistaTab &T : Tabs) W += T.Width - kTabOverlap;
  return W;
}

void TMxVistaTabSetCore::UpdateGeometry(int I) {
  TMxVistaTab &T = Tabs[static_cast<std::size_t>(I)];
  const int Text = TextWidth(T.Caption);
  // For a caption 50 wide without image or cross, A is 10, Width 4 + 50 + 14 + 10 = 78 and
  // TextRight 64. A maximum of 70 takes 8 off both, which leaves 56 - 10 = 46 for the text, less
  // than 50, so NeedHint is set.
  const int A = ImageWidth > 0 && T.ImageIndex >= 0 ? 10 + ImageWidth : 10;
  T.Width = kLeftEdge + Text + kRightEdge + A;
  T.TextLeft = A;
  T.TextRight = T.Width - kRightEdge;
  T.NeedClose = T.CanClose && (CloseType == mxctAll || (CloseType == mxctActive && I == fTabIndex));
  if (T.NeedClose) T.Width += kCrossWidth;
  const int Shrink = fMaxTabWidth != -1 && fMaxTabWidth < T.Width ? T.Width - fMaxTabWidth : 0;
  const int Grow = fMinTabWidth != -1 && fMinTabWidth > T.Width ? fMinTabWidth - T.Width : 0;
  T.Width += Grow - Shrink;
  T.TextRight += Grow - Shrink;
  T.NeedHint = T.TextRight - T.TextLeft < Text;
  T.Polygon = {TMxPoint{T.Left, 0}, TMxPoint{T.Left + T.Width, 0}, TMxPoint{T.Left + T.Width - 16, Height},
               TMxPoint{T.Left, Height}};
}

void TMxVistaTabSetCore::UpdateLayout() {
  fScrBtnLeft[0] = 3;
  fScrBtnLeft[1] = 17;
  fScrBtnLeft[2] = 31;
  fScrBtnLeft[3] = 45;
  fScrClosedLeft = 59;
  fScrRightBrd = CloseType == mxctRight ? Width - 19 : Width;
  if (ExtendedScroller) {
    fScrClosedLeft = 31;
    fScrBtnLeft[2] = CloseType == mxctRight ? Width - 49 : Width - 31;
    fScrBtnLeft[3] = CloseType == mxctRight ? Width - 35 : Width - 17;
    fScrRightBrd = fScrBtnLeft[2] - 3;
  }
  fScrLeftBrd = ScrollerVisible() ? fScrClosedLeft + 3 : 0;
  // Zero limits make the AtLeft test in UpdateScrollLimits mean an offset of 0. Without a scroller
  // they stay 0 and the tabs start at 0.
  fLeftLimit = fRightLimit = 0;
  UpdateScrollLimits();
  int X = fTabsOffset;
  for (int i = 0; i < static_cast<int>(Tabs.size()); ++i) {
    Tabs[static_cast<std::size_t>(i)].Left = X;
    UpdateGeometry(i);
    X += Tabs[static_cast<std::size_t>(i)].Width - kTabOverlap;
  }
}

void TMxVistaTabSetCore::UpdateScrollLimits() {
  const bool AtLeft = fTabsOffset == fLeftLimit;
  if (ScrollerVisible()) {
    fLeftLimit = fRightLimit = fScrLeftBrd;
    const int Total = TotalTabsWidth();
    // Puts the end of the last tab on the right border; the 10 is the overlap that TotalTabsWidth
    // takes off the last tab too. Border 300 and total 400 give -110, and -110 + 410 = 300.
    if (Total + 60 > fScrRightBrd) fLeftLimit = fScrRightBrd - Total - 10;
  }
  if (AtLeft) fTabsOffset = fRightLimit;
  else {
    fTabsOffset = std::min(fTabsOffset, fRightLimit);
    fTabsOffset = std::max(fTabsOffset, fLeftLimit);
  }
}

void TMxVistaTabSetCore::Scroll(bool bRight, bool bToLimit) {
  if (bToLimit) fTabsOffset = bRight ? fLeftLimit : fRightLimit;
  else if (bRight) fTabsOffset = std::max(fTabsOffset - 4, fLeftLimit);
  else fTabsOffset = std::min(fTabsOffset + 4, fRightLimit);
  PlaceTabs();
}

void TMxVistaTabSetCore::PlaceTabs() {
  int X = fTabsOffset;
  for (int i = 0; i < static_cast<int>(Tabs.size()); ++i) {
    Tabs[static_cast<std::size_t>(i)].Left = X;
    UpdateGeometry(i);
    X += Tabs[static_cast<std::size_t>(i)].Width - kTabOverlap;
  }
}

// Counts the edges that cross the row of P on either side; an odd count on both means inside. The
// half-open range from Lo to Hi skips horizontal edges, which would divide by zero, and counts a
// shared corner once. A tab 80 wide and 16 high has its slanted edge at x 72 in row 8, so x 50 is
// inside and x 75 outside.
static bool PointInPolygon(const std::array<TMxPoint, 4> &Pts, TMxPoint P) {
  int Below = 0, Above = 0;
  for (std::size_t i = 0; i < Pts.size(); ++i) {
    const TMxPoint A = Pts[i], B = Pts[(i + 1) % Pts.size()];
    const int Lo = std::min(A.Y, B.Y), Hi = std::max(A.Y, B.Y);
    if (P.Y < Lo || P.Y >= Hi) continue;
    const double X = A.X + static_cast<double>(P.Y - A.Y) * (B.X - A.X) / (B.Y - A.Y);
    if (X < P.X) ++Below;
    else if (X > P.X) ++Above;
  }
  return (Below & 1) && (Above & 1);
}

int TMxVistaTabSetCore::TabAtPoint(TMxPoint P) {
  // The active tab is asked first and so wins the pixels it shares with a neighbour; among the
  // others the lower index wins.
  if (fTabIndex >= 0 && PointInPolygon(Tabs[static_cast<std::size_t>(fTabIndex)].Polygon, P)) return fTabIndex;
  for (int i = 0; i < static_cast<int>(Tabs.size()); ++i)
    if (PointInPolygon(Tabs[static_cast<std::size_t>(i)].Polygon, P)) return i;
  return -1;
}

int TMxVistaTabSetCore::ScrollButtonAt(int X) {
  int R = -1;
  if (ScrollerVisible())
    for (int i = 0; i < 4; ++i)
      if (fScrBtnLeft[i] < X && X < fScrBtnLeft[i] + kButtonWidth) R = i;
  if (CloseType == mxctRight && Width - 13 < X && X < Width - 5) R = 4;
  return R;
}

void TMxVistaTabSetCore::UpdateHotState(TMxPoint P) {
  fHotTabIndex = fHotTabClose = fHotScrBtnIndex = fScrBtnIndex = -1;
  if (const int B = ScrollButtonAt(P.X); B >= 0) {
    fHotScrBtnIndex = B;
    if (fMouseDown) fScrBtnIndex = B;
    return;
  }
  if (fScrLeftBrd < P.X && P.X < fScrRightBrd) {
    fHotTabIndex = TabAtPoint(P);
    if (fHotTabIndex >= 0) {
      const TMxVistaTab &T = Tabs[static_cast<std::size_t>(fHotTabIndex)];
      const int CX = T.Left + T.Width - 22;
      if (T.CanClose && CloseType != mxctRight && (CloseType == mxctAll || fHotTabIndex == fTabIndex) &&
          P.X >= CX && P.X < CX + 7 && P.Y >= 5 && P.Y < 11)
        fHotTabClose = fHotTabIndex;
    }
  }
}

void TMxVistaTabSetCore::MouseDown(TMxPoint P) {
  fMouseDown = true;
  UpdateHotState(P);
  if (fScrBtnIndex >= 0) return;
  if (fHotTabIndex < 0) fHotClickType = -1;
  else if (fHotTabClose >= 0) fHotClickType = 1;
  else if (fHotTabIndex != fTabIndex) {
    fHotClickType = 0;
    SetTabIndex(fHotTabIndex);
  }
}

void TMxVistaTabSetCore::DoubleClick(TMxPoint P) {
  fMouseDown = true;
  UpdateHotState(P);
  if (fScrBtnIndex >= 0) return;
  if (CloseOnDblClick && fTabIndex >= 0) CloseTab(fTabIndex);
}

void TMxVistaTabSetCore::RightDown(TMxPoint P) {
  if (!RBtnAsLBtn) return;
  const bool Was = fMouseDown;
  fMouseDown = true;  // a held button is pressed as by the left button
  UpdateHotState(P);
  fMouseDown = Was;
  if (fScrBtnIndex >= 0) return;
  if (fHotTabIndex >= 0 && fHotTabClose < 0 && fHotTabIndex != fTabIndex) SetTabIndex(fHotTabIndex);
}

void TMxVistaTabSetCore::MouseMove(TMxPoint P) {
  UpdateHotState(P);
  if (fHotTabIndex >= 0) {
    if (!fHV) fTck = 0;
    else if (fHT != fHotTabIndex) fHT = fHotTabIndex;
  }
}

void TMxVistaTabSetCore::MouseUp(TMxPoint P) {
  const int Pressed = fScrBtnIndex;
  fMouseDown = false;
  if (Pressed < 0) {
    if (fHotTabClose >= 0 && fHotClickType == 1 && fHotTabClose == fHotTabIndex &&
        Tabs[static_cast<std::size_t>(fHotTabIndex)].NeedClose)
      CloseTab(fHotTabIndex);
  } else if (Pressed == 4 && fTabIndex >= 0) {
    CloseTab(fTabIndex);
  }
  // Run after CloseTab because the indexes have shifted; with fMouseDown false it also clears
  // fScrBtnIndex, which ends the scrolling in Tick.
  UpdateHotState(P);
}

void TMxVistaTabSetCore::MouseLeave() {
  fHotTabIndex = fHotTabClose = fHotScrBtnIndex = fScrBtnIndex = -1;
  fMouseDown = false;
  HideHint();
}

void TMxVistaTabSetCore::Tick() {
  // Works on the held button, so repeated calls keep the tabs moving; 0 and 3 jump to the ends, 1
  // and 2 move by 4 pixels.
  switch (fScrBtnIndex) {
    case 0: Scroll(false, true); break;
    case 1: Scroll(false, false); break;
    case 2: Scroll(true, false); break;
    case 3: Scroll(true, true); break;
    default: break;
  }
}

void TMxVistaTabSetCore::HintTick() {
  // The hint appears on the second tick after the last move over a tab and goes on the eighth
  // after it appeared. If it is refused or has run out, the count goes on, so it does not return
  // before a move sets fTck to 0.
  ++fTck;
  if (fTck == 2 && !fHV) {
    // The hint shows for a hovered tab whose caption is cut and not blank.
    if (fHotTabIndex >= 0) {
      const TMxVistaTab &T = Tabs[static_cast<std::size_t>(fHotTabIndex)];
      const bool Blank = T.Caption.find_first_not_of(u' ') == std::u16string::npos;
      if (T.NeedHint && !Blank) {
        fHT = fHotTabIndex;
        fHV = true;
        fTck = 0;
        return;
      }
    }
    HideHint();
  } else if (fTck >= 8 && fHV) {
    HideHint();
  }
}

void TMxVistaTabSetCore::HideHint() {
  fHV = false;
  fHT = -1;
}

// ---- colours

std::uint32_t AutoTabTextColorOf(std::uint32_t TopLeft, bool FlatTheme) {
  return FlatTheme ? 0x000000u : DarkenColor(TopLeft & 0xFFFFFFu, 60);
}

// The classic integer model: each division carries its own rounding term.
void RGBToHLS(std::uint32_t Rgb, int &H, int &L, int &S) {
  const int R = (Rgb >> 16) & 0xFF, G = (Rgb >> 8) & 0xFF, B = Rgb & 0xFF;
  const int Max = std::max({R, G, B}), Min = std::min({R, G, B});
  L = ((Max + Min) * 240 + 255) / 510;
  if (Max == Min) {
    S = 0;
    H = 160;
  } else {
    const int Den = L <= 120 ? Max + Min : 510 - Max - Min;
    S = ((Max - Min) * 240 + Den / 2) / Den;
    // Gives 0 for the strongest channel and 40 for the weakest, so hues spread up to 40 to either
    // side of red at 0, green at 80 and blue at 160. 0xFF0080 gives 20 - 40 = -20, which wraps to
    // 220.
    auto Dist = [&](int C) { return ((Max - C) * 40 + (Max - Min) / 2) / (Max - Min); };
    if (R == Max) H = Dist(B) - Dist(G);
    else if (G == Max) H = 80 + Dist(R) - Dist(B);
    else H = 160 + Dist(G) - Dist(R);
    if (H < 0) H += 240;
    if (H > 240) H -= 240;
  }
  L = std::clamp(L, 0, 240);
  S = std::clamp(S, 0, 240);
}

std::uint32_t HLSToRGB(int H, int L, int S) {
  auto Channel = [](int V) { return static_cast<std::uint32_t>(std::clamp((V * 255 + 120) / 240, 0, 255)); };
  if (S == 0) {
    const std::uint32_t G = static_cast<std::uint32_t>(std::clamp(L * 255 / 240, 0, 255));
    return (G << 16) | (G << 8) | G;
  }
  // M2 is the strongest channel and M1 the weakest, on the 0 to 240 scale; Hue ramps between them
  // over 40 steps. Pure red has H 0, L 120 and S 240, which gives M2 240 and M1 0, so only the red
  // channel is full.
  const int M2 = L <= 120 ? (L * (240 + S) + 120) / 240 : L + S - (L * S + 120) / 240;
  const int M1 = 2 * L - M2;
  auto Hue = [&](int Hh) {
    if (Hh < 0) Hh += 240;
    if (Hh > 240) Hh -= 240;
    if (Hh < 40) return M1 + ((M2 - M1) * Hh + 20) / 40;
    if (Hh < 120) return M2;
    if (Hh < 160) return M1 + ((M2 - M1) * (160 - Hh) + 20) / 40;
    return M1;
  };
  return (Channel(Hue(H + 80)) << 16) | (Channel(Hue(H)) << 8) | Channel(Hue(H - 80));
}

void ColorizeBitmap(std::vector<std::uint32_t> &Pixels, std::uint32_t Color) {
  int CH = 0, CL = 0, CS = 0;
  RGBToHLS(Color, CH, CL, CS);
  for (std::uint32_t &P : Pixels) {
    // Pure red pixels are left as they are. The others keep their lightness and take hue and
    // saturation from Color; their top byte becomes 0.
    if ((P & 0xFFFFFF) == 0xFF0000) continue;
    int H = 0, L = 0, S = 0;
    RGBToHLS(P, H, L, S);
    P = HLSToRGB(CH, L, CS);
  }
}
