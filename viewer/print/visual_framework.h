#pragma once
// The small retained drawing framework of the print preview's rulers: a
// control with a 32-bit back buffer and a tree of visual objects that paint
// themselves into it and are hit-tested for the mouse. Boxes take their
// background and border from style records kept once per distinct value in
// a program-wide storage. The colour kNoColour paints nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/canvas.h"
#include "foundation/image_lists.h"
#include "platform/message_loop.h"
#include "render/paint/font_image_managers.h"

namespace prnvis {

constexpr TColor kNoColour = 0x1FFFFFFF;

// ---- Style records (apart from the rendering engine's records of the same names).
struct TSide {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TSide &) const = default;
};
enum TBorderType { btEmpty, btNormal, btCircle };
enum TRepeat { norepeat, repeatxy, repeatx, repeaty };
struct TBkgData {
  TColor color = kNoColour;
  TRepeat imRepeat = norepeat;
  bool imFixed = false;
  bool imposProcX = false, imposProcY = false;
  int imPositionX = 0, imPositionY = 0;
  std::u16string ImName, ImFileName;
  // Equal in everything but the file name.
  bool operator==(const TBkgData &O) const {
    return color == O.color && imRepeat == O.imRepeat && imFixed == O.imFixed && imposProcX == O.imposProcX &&
           imposProcY == O.imposProcY && imPositionX == O.imPositionX && imPositionY == O.imPositionY &&
           ImName == O.ImName;
  }
};

class TStyleInfo {
public:
  virtual ~TStyleInfo() = default;
  // The same class with equal fields.
  virtual bool IsEqual(const TStyleInfo &O) const = 0;
  virtual std::unique_ptr<TStyleInfo> CreateCopy() const = 0;
  void SetStandart() { fStandart = true; }
  bool fStandart = false;
};
class TBorderStyleInfo : public TStyleInfo {
public:
  bool IsEqual(const TStyleInfo &O) const override;
  std::unique_ptr<TStyleInfo> CreateCopy() const override { return std::make_unique<TBorderStyleInfo>(*this); }
  TBorderType bordertype = btEmpty;
  TSide border, brderCol;
};
class TBoxStyleInfo : public TStyleInfo {
public:
  bool IsEqual(const TStyleInfo &O) const override;
  std::unique_ptr<TStyleInfo> CreateCopy() const override { return std::make_unique<TBoxStyleInfo>(*this); }
  TBorderType bordertype = btEmpty;
  TSide Margin, Padding, border, brderCol;
  TBkgData bkgdata;
};
class TTextStyleInfo : public TStyleInfo {
public:
  bool IsEqual(const TStyleInfo &O) const override;
  std::unique_ptr<TStyleInfo> CreateCopy() const override { return std::make_unique<TTextStyleInfo>(*this); }
  TColor color = 0, ColorBkg = kNoColour, colorSel = 0xFFFFFF, ColorBkgSel = 0x800000;
  // An interned font record (TUtilsStorage::CreateFontInderect), compared by identity.
  const render::TDtdFontWin *PDtdFont = nullptr;
};

enum TObjOtypes { ooFont, ooBoxStyle, ooBorderStyle, ooImg, ooTxtStyle, ooWFonts };

// The interned style records, one per distinct value and kind, with use counts.
class TUtilsStorage {
public:
  // The stored record of the kind equal to Info, else a new copy; its use count goes up by one.
  TStyleInfo *CreateObjInderect(TObjOtypes Kind, const TStyleInfo &Info);
  int UseCount(const TStyleInfo *Obj) const;
  std::size_t Count() const { return fObjects.size(); }
  // The font record of the request: the stored one whose request is equal
  // (face names compared ignoring case, every other field exactly), else a
  // new one with its font made; its use count goes up by one.
  const render::TDtdFontWin *CreateFontInderect(const render::TDtdFontCreate &Request);
  int UseCount(const render::TDtdFontWin *Font) const;

private:
  render::TDtdFontManager fFonts;
  std::vector<std::pair<const render::TDtdFontWin *, int>> fFontUses;
  std::vector<std::unique_ptr<TStyleInfo>> fObjects;
  std::vector<TObjOtypes> fObjectsType;
  std::vector<int> fUbjectsUseCounter;
};
TUtilsStorage &UtilsStorage();

// ---- Visual objects.
enum TDTDObjType {
  DotNone, DotObj, DotInLine, DotBox, DotText, DotImage, DotControl, DotBKGD, DotBorder, DotBorderBox, DotScreen,
  DotCaret, DotPerimeter, DotClick, DotSqare, DotEmpty, DotLoadLine, DotBoxColor, DotLine
};
enum TMouseEType { metMove, metDown, metUp, metClick, metDClick };

class TVisualBox;
class TVisualControl;

class TVisualObj {
public:
  explicit TVisualObj(void *Fpar = nullptr) : ObjParent(Fpar) {}
  virtual ~TVisualObj();
  TVisualObj(const TVisualObj &) = delete;
  TVisualObj &operator=(const TVisualObj &) = delete;
  // Paints over the whole part of its box (background, border), not only where it lies.
  virtual bool WholeBoxPainter() const { return false; }
  // Paints Part (in the object's coordinates) at screen position (SX, SY).
  virtual void ShowBox(TBitmap32 &B, const TRect &Part, int SX, int SY) { (void)B, (void)Part, (void)SX, (void)SY; }
  TVisualControl *Screen();
  // Joins Box (which owns it from then on); the object is painted again.
  virtual void AddToBox(TVisualBox *Box);
  // -1 keeps a value.
  void SetPosition(int nX, int nY, int nh, int nw);
  void MoveXY(int X, int Y) { SetPosition(X, Y, -1, -1); }
  void ChangeSize(int W, int H) { SetPosition(-1, -1, H, W); }
  // Paints its part of the screen again.
  void refresh();
  int Right() const { return Left + Width - 1; }
  int Bottom() const { return Top + Height - 1; }
  // Its rectangle in screen coordinates.
  TRect ScreenRect() const;

  TVisualBox *MainBox = nullptr;
  TDTDObjType fObjtype = DotObj;
  int fLayer = 2;
  void *ObjParent;
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

// The background of its box.
class TVisualBgk : public TVisualObj {
public:
  TVisualBgk() { fObjtype = DotBKGD, fLayer = 0; }
  bool WholeBoxPainter() const override { return true; }
  void ShowBox(TBitmap32 &B, const TRect &Part, int SX, int SY) override;
};
// The border of its box.
class TVisBorder : public TVisualObj {
public:
  TVisBorder() { fObjtype = DotBorder, fLayer = 0; }
  bool WholeBoxPainter() const override { return true; }
  void ShowBox(TBitmap32 &B, const TRect &Part, int SX, int SY) override;
};
// A filled rectangle.
class TVisBoxColor : public TVisualObj {
public:
  explicit TVisBoxColor(void *Fpar, TColor C) : TVisualObj(Fpar), color(C) { fObjtype = DotBoxColor; }
  void ShowBox(TBitmap32 &B, const TRect &Part, int SX, int SY) override;
  TColor color;
};

class TVisualBox : public TVisualObj {
public:
  explicit TVisualBox(void *Fpar = nullptr) : TVisualObj(Fpar) { fObjtype = DotBox, fLayer = 150; }
  ~TVisualBox() override;
  // Joins Box and gets the control's default style, a background and a border.
  void AddToBox(TVisualBox *Box) override;
  void ShowBox(TBitmap32 &B, const TRect &Part, int SX, int SY) override;
  // The object under the point (box coordinates); needparent: only boxes and objects standing for something.
  TVisualObj *LocateObj(int X, int Y, bool needparent);
  void SetBoxStyle(const TBoxStyleInfo &S) {
    BoxStyle = static_cast<TBoxStyleInfo *>(UtilsStorage().CreateObjInderect(ooBoxStyle, S));
  }
  TBoxStyleInfo *BoxStyle = nullptr;
  std::vector<TVisualObj *> ChildObjs;  // owned
  bool destroing = false;
  TVisualControl *Control = nullptr;  // the root box's control

protected:
  void AddDecoration();
  friend class TVisualControl;
};

// The mouse event: the control, the object under the mouse, the position and the kind.
using TMouseEvent = std::function<void(TVisualControl *Sender, TVisualObj *VO, int X, int Y, TMouseEType Kind)>;

// A control: its root box and back buffer (without a window: the caller shows the buffer).
class TVisualControl {
public:
  // Posted to the control after every resize but the first: WParam the last
  // and LParam the new size, the width in the low and the height in the high
  // 16 bits.
  static constexpr std::uint32_t kMsgResized = 2025;

  TVisualControl();
  virtual ~TVisualControl();
  TVisualControl(const TVisualControl &) = delete;
  TVisualControl &operator=(const TVisualControl &) = delete;
  // A new client size: the root box takes it and the back buffer is built
  // again; after the first one, message 2025 follows.
  virtual void SetSize(int W, int H);
  // Fills the back buffer with the control's colour and paints the tree into it.
  void Repaint();
  // Paints a rectangle of the screen again.
  void Invalidate(const TRect &R);
  const TBitmap32 &BackBuffer() const { return fBuffer; }
  TVisualBox &ScreenBox() { return *fScreenBox; }
  // The default box style: white background, everything else 0, standard.
  TBoxStyleInfo *DefBoxStyle();
  // The mouse (client coordinates).
  virtual void MouseDown(int X, int Y);
  virtual void MouseMove(int X, int Y);
  virtual void MouseUp(int X, int Y);
  virtual void MouseEvent(TVisualObj *VO, int X, int Y, TMouseEType Kind);
  TMouseEvent FOnMouseEvent;
  // The back buffer changed: the window showing it paints it again.
  std::function<void()> FOnInvalidate;
  TColor Color = 0xFFFFFF;
  bool Fhide = false;

protected:
  // Message 2025 arrived (see kMsgResized).
  virtual void Resized(WPARAM Last, LPARAM New) { (void)Last, (void)New; }
  // The 2025 messages posted and not handled yet.
  int fQueuedResizes = 0;

  TVisualObj *fCurObjMouseOver = nullptr;
  TVisualObj *fLastClickObj = nullptr;
  int ClickX = 0, ClickY = 0;
  bool fPressed = false;

private:
  std::unique_ptr<TVisualBox> fScreenBox;
  TBitmap32 fBuffer;
  TBoxStyleInfo *aDefBoxStyle = nullptr;
  HWND fHandle = 0;  // the control's message target, made on the first resize message
  bool FirstResize = true;
};

// The drawing helpers on a 32-bit bitmap (clipped to it).
void FillRectColor(TBitmap32 &B, const TRect &R, TColor C);
// A line between two coordinates in either order, the end point included.
void DrawHorzLine(TBitmap32 &B, int X1, int X2, int Y, TColor C);
void DrawVertLine(TBitmap32 &B, int X, int Y1, int Y2, TColor C);
// A convex polygon (pixel centres inside) clipped to Clip, filled.
void FillConvex(TBitmap32 &B, const TCanvasPoint *P, int N, const TRect &Clip, TColor C);
// Two rectangles with inclusive edges overlap.
bool RectsOverlap(const TRect &A, const TRect &B);
inline int ScaleInt(int a, int b, int c) { return static_cast<int>(static_cast<long long>(a) * c / b); }

}  // namespace prnvis
