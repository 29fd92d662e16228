/*
 * Connects a window to the visual object tree. Size, timer, pointer and scroll events enter
 * through the WM methods, which change ScreenBox or send messages to WndProc, and painting runs
 * from ScreenBox into the window's back buffer. The first size message takes effect at once; later
 * ones restart a timer, and WMTimer then reports the old and new size in one message.
 * ClearDocument returns this resize state to its start.
 */
#include "render/paint/display_surface.h"

#include <algorithm>

#include "render/paint/visual_objects.h"

namespace render {

TDtdScreen::TDtdScreen(TScreenWindow *Window) : fWindow(Window) {
  TxtTypeBuf.resize(4027);
  FPrnSetup.BorderWidth = -1;
  FPrnSetup.TableBorderWidth = -1;
  StandartFont.FontName = "verdana";
  StandartFont.Height = 10;
  StandartFont.BGColor = 0xFFFFFF;
  Styles = std::make_unique<TStyleCollection>();
  TBoxStyleInfo fresh(Styles.get(), false);
  fresh.BkData()->Color = 0xFFFFFF;
  StandartBST = static_cast<TBoxStyleInfo *>(Styles->AddStyle(&fresh));
  // MakeRootBox reads StandartBST, so the standard style has to be in the collection by now.
  MakeRootBox();
  FontManager = std::make_unique<TDtdFontManager>();
  // The message target must exist before the image manager, whose decoder is given Handle() when
  // it is made.
  fHandle = AllocateMessageTarget([this](TWindowMessage &M) { return WndProc(M.Msg, M.WParam, M.LParam); });
  ImageManager = std::make_unique<TDtdImageManager>(this);
}

TDtdScreen::~TDtdScreen() {
  // Messages end first, since WndProc uses ImageManager. Styles goes last, because the root box
  // points at StandartBST.
  DeallocateMessageTarget(fHandle);
  ScreenBox.reset();
  ImageManager.reset();
  FontManager.reset();
  Styles.reset();
}

// Replaces the root box but carries ObjParent over. On the first call there is no box yet and the
// parent is null.
void TDtdScreen::MakeRootBox() {
  TObject *parent = ScreenBox ? ScreenBox->ObjParent : nullptr;
  ScreenBox = std::make_unique<TDtdBoxScreen>(this);
  ScreenBox->BoxStyle = StandartBST;
  ScreenBox->ObjParent = parent;
}

std::unique_ptr<TDtdFontCreate> TDtdScreen::GetStandartFont() const {
  auto f = std::make_unique<TDtdFontCreate>();
  f->FontName = std::u16string(StandartFont.FontName.begin(), StandartFont.FontName.end());
  f->Italic = StandartFont.Italic != 0;
  f->Height = StandartFont.Height;
  f->weight = StandartFont.Bold ? 1000 : 400;
  f->CharSet = 1;
  f->Underline = StandartFont.Underline != 0;
  f->Overline = StandartFont.Overline != 0;
  f->cErrorLine = 255;
  return f;
}

LRESULT TDtdScreen::WndProc(std::uint32_t Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case kMsgReleaseStream:
      ImageManager->FreeReturnedStream(reinterpret_cast<TStream *>(WParam),
                                       reinterpret_cast<TDtdImageSupport *>(LParam));
      return 0;
    case kMsgImageShown:
      ImageManager->ImageShown(reinterpret_cast<TImageAbstract *>(WParam),
                               reinterpret_cast<TDtdImageSupport *>(LParam));
      return 0;
    case kMsgImageArrived:
      // Each arrival restarts the same timer, so a burst of images leads to one reload, a second
      // after the last.
      fWindow->SetTimer(kTimerReload, 1000);
      return 0;
    default:
      return 0;
  }
}

void TDtdScreen::PaintArea(int x1, int y1, int x2, int y2) {
  TCanvas *c = HDCScreen();
  if (c == nullptr || x2 < x1 || y2 < y1) return;
  ScreenBox->ShowBox(*c, x1, y1, x2, y2, x1, y1, InclusiveRect(x1, y1, x2, y2));
}

void TDtdScreen::Repaint() { PaintArea(0, 0, fWindow->ClientWidth(), fWindow->ClientHeight()); }

void TDtdScreen::RebuildBackBuffer() {
  if (Fhide || !fWindow->HasParent()) return;
  const int w = fWindow->ClientWidth(), h = fWindow->ClientHeight();
  // An unchanged size keeps the buffer and its pixels. The early return above leaves oldwidth and
  // Oldheight alone, so a size change while hidden is still noticed later.
  if (HDCScreen() == nullptr || w != oldwidth || h != Oldheight) {
    fWindow->ResizeBackBuffer(w, h, GetStandartFonColor());
    ScreenBox->refresh();
    oldwidth = w;
    Oldheight = h;
  }
}

void TDtdScreen::ClearDocument() {
  // The handler runs while the old tree and its images still exist.
  if (FOnFreeInfo) FOnFreeInfo(this);
  ResizeOn = false;
  FirstResize = true;
  CurResizeWait = 10;
  lasttime = 0;
  // Both branches empty the tree before the images go, as boxes may still refer to them. With
  // FastLoad above 0 the font records survive, and pointers to them stay valid.
  if (FastLoad <= 0) {
    const int w = ScreenBox->width, h = ScreenBox->height;
    MakeRootBox();
    ScreenBox->width = w;
    ScreenBox->height = h;
    ImageManager = std::make_unique<TDtdImageManager>(this);
    FontManager = std::make_unique<TDtdFontManager>();
  } else {
    ScreenBox->ClearItems();
    ScreenBox->BoxStyle = StandartBST;
    ImageManager->Clear();
  }
  WMSize();
}

void TDtdScreen::SetPosScroll(int pfmaxX, int pfposX, int pfmaxY, int pfposY) {
  // While updates are held just the latest values are kept; ScrollOn applies them.
  if (NotScrollShow) {
    opfmaxX = pfmaxX;
    opfposX = pfposX;
    opfmaxY = pfmaxY;
    opfposY = pfposY;
    return;
  }
  SetScreenBar(false, ScreenBox->XScroll, pfmaxX, pfposX, fWindow->ClientWidth());
  SetScreenBar(true, ScreenBox->YScroll, pfmaxY, pfposY, fWindow->ClientHeight());
}

// Max is an extent and the bar wants its last position: 500 pixels give the range 0..499, and an
// extent of 0 stays at 0.
void TDtdScreen::SetScreenBar(bool Vertical, TScrollType Kind, int Max, int Pos, int Page) {
  // The bars take 32-bit positions: the vertical values are not divided (DScrollY stays 1).
  if (Kind == stNone)
    fWindow->SetScrollBar(Vertical, 0, 0, 0, stNone);
  else
    fWindow->SetScrollBar(Vertical, std::max(0, Max - 1), Page, Pos, Kind);
}

void TDtdScreen::SetYScrolPos(int y) {
  ScreenBox->DScrollYTmp = 1;
  WMVScroll(SB_THUMBPOSITION, y);
}

// Scrolls just far enough to show the span with 10 pixels to spare. With no insets, a view of 100
// at 0 and a span of 20 at 300 move by 320 - 100 + 10 = 230. A span already in view moves nothing.
void TDtdScreen::LocateOnScreen(int y, int h) {
  TDtdBox &b = *ScreenBox;
  const int height = b.height;
  if (y < b.visTop + b.ClientTop())
    b.ChangeDisp(0, y - b.ClientTop() - 10 - b.visTop);
  else if (y + h > b.visTop + height - b.ClientBottom())
    b.ChangeDisp(0, y + h + b.ClientBottom() - height + 10 - b.visTop);
}

void TDtdScreen::ScrollOff() {
  NotScrollShow = true;
  // A negative opfmaxX means that nothing was held, so ScrollOn leaves the bars alone.
  opfmaxX = -1;
}

void TDtdScreen::ScrollOn() {
  NotScrollShow = false;
  if (opfmaxX >= 0) SetPosScroll(opfmaxX, opfposX, opfmaxY, opfposY);
}

bool TDtdScreen::CanShow(TDtdVObj *p) const {
  return NotShow.empty() || std::find(NotShow.begin(), NotShow.end(), p) == NotShow.end();
}

std::int32_t TDtdScreen::SelTypeToColorT(int stype, std::int32_t colorT, std::int32_t) {
  return stype == 0 ? colorT : static_cast<std::int32_t>(ColorToRGB(clHighlightText));
}

std::int32_t TDtdScreen::SelTypeToColorB(int stype, std::int32_t, std::int32_t colorB) {
  if (stype == 0) return colorB;
  if (stype == 2) return 0x008000;
  return static_cast<std::int32_t>(ColorToRGB(clHighlight));
}

void TDtdScreen::WMSize() {
  const int w = fWindow->ClientWidth(), h = fWindow->ClientHeight();
  if (FirstResize) {
    FirstResize = false;
    LastDx = LastrDx = w;
    LastDy = LastrDy = h;
    ScreenBox->width = w;
    ScreenBox->height = h;
    ScreenBox->ChangeDisp(0, 0);
    ScreenBox->MainBox = nullptr;
    RebuildBackBuffer();
    return;
  }
  // From the second message of a burst the box follows the window. The extents may only grow here;
  // the settled message comes later.
  if (ResizeOn) {
    ScreenBox->width = w;
    ScreenBox->height = h;
    ScreenBox->BoxWidth = std::max(ScreenBox->BoxWidth, w);
    ScreenBox->BoxHeight = std::max(ScreenBox->BoxHeight, h);
    fWindow->KillTimer(kTimerResizeSettle);
  } else {
    ResizeOn = true;
  }
  const std::uint64_t now = fWindow->TickCount();
  // lasttime is the tick of the first delayed message since ClearDocument; more than a second
  // after it the wait is 250 ms.
  if (lasttime != 0 && now - lasttime > 1000)
    CurResizeWait = 250;
  else if (lasttime == 0)
    lasttime = now;
  fWindow->SetTimer(kTimerResizeSettle, static_cast<unsigned>(CurResizeWait));
  // Waits run 10, 11, up to 20, then stay at 250. The count carries on after the timer fires,
  // until ClearDocument.
  if (++CurResizeWait > 20) CurResizeWait = 250;
  SetPosScroll(ScreenBox->BoxWidth, ScreenBox->visLeft, ScreenBox->BoxHeight, ScreenBox->visTop);
}

void TDtdScreen::WMTimer(int Id) {
  if (Id == kTimerResizeSettle) {
    fWindow->KillTimer(kTimerResizeSettle);
    ResizeOn = false;
    const int w = fWindow->ClientWidth(), h = fWindow->ClientHeight();
    ScreenBox->width = w;
    ScreenBox->height = h;
    // LastDx and LastDy still hold the last settled size here and are updated afterwards. The bars
    // are set after the message, so they show extents its handler changed.
    Perform(kMsgResizeSettled, static_cast<WPARAM>(PackSize(LastDx, LastDy)), PackSize(w, h));
    LastDx = LastrDx = w;
    LastDy = LastrDy = h;
    SetPosScroll(ScreenBox->BoxWidth, ScreenBox->visLeft, ScreenBox->BoxHeight, ScreenBox->visTop);
    RebuildBackBuffer();
  } else if (Id == kTimerReload) {
    // Stopped before the reload, so that a timer started by images arriving during it is not lost.
    fWindow->KillTimer(kTimerReload);
    ReloadDocument();
  } else {
    // The timers of the controls built on the surface reach their window procedure.
    WndProc(WM_TIMER, static_cast<WPARAM>(Id), 0);
  }
}

void TDtdScreen::WMMouseMove(int x, int y) {
  int lx = x, ly = y;
  TDtdVObj *o = ScreenBox->LocateObj(lx, ly, true);
  const LPARAM point = PackSize(lx, ly);
  const int cursor = static_cast<int>(Perform(kMsgPointerMoved, reinterpret_cast<WPARAM>(o), point));
  if (cursor != fWindow->Cursor()) {
    fWindow->SetCursor(cursor);
    // The object is told again once the new cursor is in place; this second answer is not used.
    Perform(kMsgPointerMoved, reinterpret_cast<WPARAM>(o), point);
  }
}

void TDtdScreen::WMVScroll(int Code, int Pos) {
  // Ctrl turns line steps alone into zooming; thumb and page codes still scroll.
  if (fWindow->CtrlDown() && (Code == SB_LINEUP || Code == SB_LINEDOWN)) {
    Zoom(Code == SB_LINEUP);
    return;
  }
  ScreenBox->ChangeScroll(Code, Pos, false);
}

void TDtdScreen::WMHScroll(int Code, int Pos) { ScreenBox->ChangeScroll(Code, Pos, true); }

}  // namespace render
