#pragma once
// The display surface: the window control in which the engine shows a
// document. It owns the root box of the visual object tree, the font and
// image managers and the computed styles; all painting goes into the back
// buffer of its window, which the window copies to the screen. The window
// itself is reached through TScreenWindow (render/ui/ gives the Qt one),
// timers and the clock included, so that tests drive it by hand.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/canvas.h"
#include "platform/message_loop.h"
#include "render/paint/font_image_managers.h"
#include "render/paint/visual_tree.h"
#include "render/style/style_records.h"

namespace render {

class TDtdControl;

// Messages of the surface.
constexpr std::uint32_t kMsgResizeSettled = WM_USER + 1;  // 1025: WParam old size, LParam new (height << 16 | width)
constexpr std::uint32_t kMsgPointerMoved = WM_USER + 7;   // 1031: WParam the object, LParam the point; answers the cursor
constexpr std::uint32_t kMsgReleaseStream = 1035;
constexpr std::uint32_t kMsgImageShown = 1036;
constexpr std::uint32_t kMsgImageArrived = 1037;
// Timers of the surface.
constexpr int kTimerResizeSettle = 12;
constexpr int kTimerReload = 13;

// The window a surface paints into.
class TScreenWindow {
public:
  virtual ~TScreenWindow() = default;
  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;
  virtual bool IsVisible() const = 0;
  virtual bool HasParent() const { return true; }
  // The back buffer of the window, nil while there is none.
  virtual TCanvas *BackBuffer() = 0;
  // Makes the back buffer anew at the size, every pixel Color.
  virtual void ResizeBackBuffer(int Width, int Height, TColor Color) = 0;
  // The measurer of positions and hit tests.
  virtual TTextMeasurer &Measurer() = 0;
  // Marks the rectangle to be copied from the back buffer to the screen.
  virtual void Invalidate(const TRect &R) = 0;
  // Copies the invalid areas now.
  virtual void UpdateNow() = 0;
  // A bar with range 0..Max, page and position; Kind stAll keeps it shown (disabled) when not needed.
  virtual void SetScrollBar(bool Vertical, int Max, int Page, int Pos, TScrollType Kind) = 0;
  virtual int Cursor() const = 0;
  virtual void SetCursor(int Cursor) = 0;
  // Starts (or restarts) timer Id; the window calls TDtdScreen::WMTimer(Id).
  virtual void SetTimer(int Id, unsigned IntervalMs) = 0;
  virtual void KillTimer(int Id) = 0;
  virtual std::uint64_t TickCount() = 0;
  virtual bool CtrlDown() const = 0;
};

class TDtdScreen : public TObject {
public:
  explicit TDtdScreen(TScreenWindow *Window);
  ~TDtdScreen() override;
  TDtdScreen(const TDtdScreen &) = delete;
  TDtdScreen &operator=(const TDtdScreen &) = delete;

  // The viewer control zooms in for true, out for false.
  virtual void Zoom(bool) {}
  // The viewer control rebuilds the document, keeping the scroll position.
  virtual void ReloadDocument() {}
  virtual TColor GetStandartFonColor() { return 0xFFFFFF; }
  std::unique_ptr<TDtdFontCreate> GetStandartFont() const;
  // The messages of the surface (1025 and 1031 are the viewer control's).
  virtual LRESULT WndProc(std::uint32_t Msg, WPARAM WParam, LPARAM LParam);
  LRESULT Perform(std::uint32_t Msg, WPARAM WParam, LPARAM LParam) { return WndProc(Msg, WParam, LParam); }
  HWND Handle() const { return fHandle; }

  // Paints the window rectangle (inclusive) from the root box into the back buffer.
  void PaintArea(int x1, int y1, int x2, int y2);
  void Repaint();
  void RebuildBackBuffer();
  void ClearDocument();
  void SetPosScroll(int pfmaxX, int pfposX, int pfmaxY, int pfposY);
  // Sets one bar of the window from the root box's extent (SetPosScroll's
  // work); a surface that sizes a bar from a document of its own leaves it.
  virtual void SetScreenBar(bool Vertical, TScrollType Kind, int Max, int Pos, int Page);
  void SetYScrolPos(int y);
  void LocateOnScreen(int y, int h);
  void ScrollOff();
  void ScrollOn();
  bool CanShow(TDtdVObj *p) const;
  static std::int32_t SelTypeToColorT(int stype, std::int32_t colorT, std::int32_t colorB);
  static std::int32_t SelTypeToColorB(int stype, std::int32_t colorT, std::int32_t colorB);

  // Events of the window.
  void WMSize();
  void WMTimer(int Id);
  void WMMouseMove(int x, int y);
  void WMVScroll(int Code, int Pos);
  void WMHScroll(int Code, int Pos);
  void WMPaint() { tmpformove = false; }
  bool IsVisible() const { return !Fhide && fWindow->IsVisible(); }
  TScreenWindow &Window() { return *fWindow; }
  TCanvas *HDCScreen() { return fWindow->BackBuffer(); }

  std::vector<int> TxtTypeBuf;
  bool NotScrollShow = false;
  int opfmaxX = -1, opfposX = 0, opfmaxY = 0, opfposY = 0;
  TGetImageEvent FOnImageRequest;
  bool tmpformove = false;
  std::vector<TDtdControl *> MControls;
  std::vector<TDtdVObj *> NotShow;
  TDtdVObj *KPointObj = nullptr;
  int KPointX = 0, KPointY = 0, ClickX = 0, ClickY = 0;
  TPrnSetup FPrnSetup;
  bool ReleseImgSelf = true;
  int LastDx = 0, LastDy = 0, LastrDx = 0, LastrDy = 0;
  bool ResizeOn = false;
  bool FirstResize = true;
  int CurResizeWait = 10;
  std::uint64_t lasttime = 0;
  int oldwidth = 0, Oldheight = 0;
  TBoxStyleInfo *StandartBST = nullptr;
  std::function<void(TObject *)> FOnFreeInfo;
  bool noFocus = false, GoTab = true, peekmsg = true;
  int FastLoad = 1;
  bool forprint = false, prn_select = false, Fhide = false;
  std::unique_ptr<TStyleCollection> Styles;
  std::unique_ptr<TDtdBoxScreen> ScreenBox;
  std::unique_ptr<TDtdFontManager> FontManager;
  std::unique_ptr<TDtdImageManager> ImageManager;
  int XDelta = 100, Ydelta = 100;
  int MaxHeightElem = 0;
  TFontParams StandartFont;

private:
  void MakeRootBox();
  TScreenWindow *fWindow;
  HWND fHandle = 0;
};

// The packing of a size in the resize message.
inline LPARAM PackSize(int Width, int Height) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(Height & 0xFFFF) << 16) | (Width & 0xFFFF));
}

}  // namespace render
