#include "render/view/viewer_css.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "foundation/exceptions.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "render/images/image_decoder.h"
#include "render/layout/format_box.h"
#include "render/layout/format_input.h"
#include "render/style/css_values.h"
#include "render/view/viewer_pictures.h"

namespace render {

const char *const kLoadCutLine =
    "<hr><p><i>The rest of this message was not shown: it took too long to load.</i></p>";

namespace {

const char *const kErrorPage =
    "<center> <FONT size=5 color=blue> <b> Invalid HTML ! <br>  Please forward this message to developers. <br> "
    "Thanks. <br> <FONT size=4 color=red> ";

// The engine's built-in defaults of the body and of links.
constexpr std::int32_t kDefaultBodyColor = 0x000000, kDefaultBackground = 0xFFFFFF, kDefaultLinkColor = 0xFF0000;
constexpr const char *kDefaultBodyFamily = "TIMES NEW ROMAN";
constexpr int kDefaultBodySize = 16;

}  // namespace

TViewerCss::TViewerCss(TScreenWindow *Window)
    : TCssViewer(Window), fDecoder(std::make_unique<TImageDecoder>(0, true)) {
  Driver()->Layout.Images = this;
  ShowFillScr = true;
}

TViewerCss::~TViewerCss() { StopLoad(); }

void TViewerCss::fullclear(bool Load) {
  TCssViewer::fullclear(Load);
  // A new engine: the document's pictures are asked for anew.
  fPictures.clear();
  fDecoder->Clear();
  Driver()->Layout.Images = this;
}

std::unique_ptr<TBitmap32> TViewerCss::DecodePicture(TStream *Stream) {
  std::unique_ptr<TBitmap32> Bitmap;
  if (!Stream) return Bitmap;
  TImageSize Size;
  TImageAbstract *Image = nullptr;
  if (fDecoder->LoadFromStream(Stream, true, nullptr, &Size, &Image) && Image && Image->Width() > 0 &&
      Image->Height() > 0) {
    Bitmap = std::make_unique<TBitmap32>(Image->Width(), Image->Height());
    Bitmap->Clear(0);
    Image->PaintOnBitmap32(*Bitmap, 0, 0);
    Bitmap->DrawMode = TDrawMode::dmBlend;
  }
  if (Image) fDecoder->DelImgObject(Image);
  return Bitmap;
}

bool TViewerCss::PictureSize(const std::u16string &Src, int &Width, int &Height) {
  const std::u16string Key = UpperCaseW(Src);
  auto It = fPictures.find(Key);
  if (It == fPictures.end()) {
    std::unique_ptr<TBitmap32> Bitmap;
    if (IsDataUrl(Src)) {
      // Decoded here from the document's own text, never handed on.
      std::string Bytes;
      if (DecodeImageDataUrl(Src, Bytes)) Bitmap = DecodePicture(new TMemoryStream(std::move(Bytes)));
    } else {
      TStream *Stream = nullptr;
      std::u16string Name;
      void *Task = nullptr;
      if (FOnImageRequest) FOnImageRequest(this, Src, Stream, Name, Task, 1, static_cast<int>(kMsgImageArrived));
      if (Stream) Stream->SetPosition(0);
      Bitmap = DecodePicture(Stream);
      if (!Bitmap && Src == kNoImageIcon) Bitmap = DecodePicture(new TMemoryStream(BuiltInNoImageBitmap()));
    }
    It = fPictures.emplace(Key, std::move(Bitmap)).first;
  }
  if (!It->second) return false;
  Width = It->second->Width();
  Height = It->second->Height();
  return true;
}

const TBitmap32 *TViewerCss::Picture(const std::u16string &Src) const {
  auto It = fPictures.find(UpperCaseW(Src));
  return It == fPictures.end() ? nullptr : It->second.get();
}

void TViewerCss::PaintWithPictures(TCanvas &C) {
  if (Fhide) return;  // a load shows its first screen once it is filled
  PaintDocument(C);
  PaintPictures(C, TextUpPos(), Window().ClientHeight(), 0, 0, {0, 0, Window().ClientWidth(), Window().ClientHeight()},
                nullptr);
}

void TViewerCss::PaintPictures(TCanvas &C, int Top, int Height, int DX, int DY, const TRect &Clip,
                               const std::function<bool(const TFormatLine *)> &Skip) {
  const int Bottom = Top + Height;
  for (const TLineRef &R : FormatLines()) {
    if (R.Y + R.Line->Height <= Top) continue;
    if (R.Y >= Bottom) break;
    if (Skip && Skip(R.Line)) continue;
    for (const TPartLineInLine &P : R.Line->parts) {
      if (!P.FormatInline) continue;
      // A hidden picture keeps its place and shows nothing.
      if (P.FormatInline->TextStyle && P.FormatInline->TextStyle->color == kTransparent) continue;
      if (P.FormatInline->FormatType() == fotFormatIMG) {
        auto *I = static_cast<TFormatIMG *>(P.FormatInline);
        const TBitmap32 *B = I->Available ? Picture(I->Src) : nullptr;
        const int W = I->mywidth - I->BorderL - I->BorderR, H = I->myheight - I->BorderT - I->BorderB;
        if (W <= 0 || H <= 0) continue;
        // The picture stands on the line's baseline.
        const int X = DX + R.X + P.X + I->BorderL,
                  Y = DY + R.Y - Top + std::max(0, R.Line->BasLine - I->myheight) + I->BorderT;
        if (B)
          C.DrawBitmapScaled(*B, W, H, {0, 0, W, H}, X, Y);
        else if (I->Placeholder)
          PaintPlaceholder(C, *I, {X, Y, X + W, Y + H}, Clip);
      } else if (P.FormatInline->FormatType() == fotFormatInpImg) {
        auto *I = static_cast<TFormatInpImg *>(P.FormatInline);
        const TBitmap32 *B = I->SRC.empty() ? nullptr : Picture(I->SRC);
        if (!B || I->mywidth <= 0 || I->myheight <= 0) continue;
        // As every control: its bottom 4 pixels below the baseline.
        const int X = DX + R.X + P.X, Y = DY + R.Y - Top + std::max(0, R.Line->BasLine + 4 - I->myheight);
        C.DrawBitmapScaled(*B, I->mywidth, I->myheight, {0, 0, I->mywidth, I->myheight}, X, Y);
      }
    }
  }
}

void TViewerCss::PaintBackgroundPicture(TCanvas &C, const TFormatBox &Box, const TRect &Area, const TRect &Clip) {
  if (Clip.IsEmpty() || !Box.BoxStyle) return;
  const std::string &Name = const_cast<TBoxStyleInfo *>(Box.BoxStyle)->BkData()->ImName;
  const std::u16string Src = Utf8ToUtf16(Name);
  int W = 0, H = 0;
  // Asked for as the layout asks for pictures: a blocked one is not painted,
  // and the box's colour stays behind its text.
  if (!PictureSize(Src, W, H) || W <= 0 || H <= 0) return;
  const TBitmap32 *B = Picture(Src);
  if (!B) return;
  // One tile stands where background-position puts it in the area (a
  // percentage puts that point of the picture on that point of the area, a
  // length is the offset from its top left corner); a picture repeated along
  // one axis covers one row or column of tiles through it, one not repeated
  // that tile.
  const TBkData &Bk = *const_cast<TBoxStyleInfo *>(Box.BoxStyle)->BkData();
  const TRepeat Repeat = Bk.imRepeat;
  const int X0 = Area.Left + (Bk.imposProcX ? (Area.Width() - W) * Bk.imPositionX / 100 : Bk.imPositionX);
  const int Y0 = Area.Top + (Bk.imposProcY ? (Area.Height() - H) * Bk.imPositionY / 100 : Bk.imPositionY);
  TRect Tiles = Area;
  if (Repeat == norepeat || Repeat == repeaty) {
    Tiles.Left = std::max(Tiles.Left, X0);
    Tiles.Right = std::min(Tiles.Right, X0 + W);
  }
  if (Repeat == norepeat || Repeat == repeatx) {
    Tiles.Top = std::max(Tiles.Top, Y0);
    Tiles.Bottom = std::min(Tiles.Bottom, Y0 + H);
  }
  const TRect Dest = IntersectRects(Tiles, Clip);
  if (Dest.IsEmpty()) return;
  C.TileBitmap(Dest, *B, ((Dest.Left - X0) % W + W) % W, ((Dest.Top - Y0) % H + H) % H);
}

void TViewerCss::PaintPlaceholder(TCanvas &C, const TFormatIMG &I, const TRect &Box, const TRect &Within) {
  // A thin frame, the icon of a missing picture and the ALT text, all within the box.
  const TRect Clip = IntersectRects(Box, Within);
  if (Clip.IsEmpty()) return;
  const TColor Frame = ColorToRGB(clBtnShadow);
  C.Line(Box.Left, Box.Top, Box.Right - 1, Box.Top, Frame);
  C.Line(Box.Right - 1, Box.Top, Box.Right - 1, Box.Bottom - 1, Frame);
  C.Line(Box.Right - 1, Box.Bottom - 1, Box.Left, Box.Bottom - 1, Frame);
  C.Line(Box.Left, Box.Bottom - 1, Box.Left, Box.Top, Frame);
  int X = Box.Left + 2;
  const TBitmap32 *Icon = Picture(kNoImageIcon);
  if (Icon && I.IconW > 0 && I.IconH > 0 && I.IconW + 2 <= Box.Width() && I.IconH + 2 <= Box.Height()) {
    C.DrawBitmapScaled(*Icon, I.IconW, I.IconH, {0, 0, I.IconW, I.IconH}, Box.Left + 1, Box.Top + 1);
    X = Box.Left + 1 + I.IconW + 2;
  }
  if (I.Alt.empty() || !I.TextStyle || !I.TextStyle->PDtdFont) return;
  const std::int32_t Colour = I.TextStyle->color;
  // The ALT text as the placeholder was measured for: the frame already tells it is a picture.
  const std::u16string &Alt = I.Alt;
  C.TextRun(X, Box.Top + 1, I.TextStyle->PDtdFont->FontHDC, Alt.data(), static_cast<int>(Alt.size()),
            static_cast<TColor>(Colour == kTransparent ? TextColor : static_cast<TColor>(Colour)), 0, Clip);
}

std::string TViewerCss::UserStyleSheet() const {
  std::string Body;
  if (Font.Color != kDefaultBodyColor) Body += "color : " + ColorToHtmlText(Font.Color) + "; ";
  const std::string Face = Utf16ToUtf8(Font.Name);
  if (UpperCaseAsciiA(Face) != kDefaultBodyFamily) Body += "FONT-FAMILY : \"" + Face + "\"; ";
  if (std::to_string(Font.Height) != std::to_string(kDefaultBodySize))
    Body += "FONT-SIZE : " + std::to_string(Font.Height) + "px; ";
  const std::string Table = Body;
  if (ControlColor != kDefaultBackground) Body += "background-color : " + ColorToHtmlText(ControlColor) + "; ";
  std::string Out;
  if (!Body.empty()) Out = "Body {" + Body + "}; Table {" + Table + "}; ";
  if (LColor != kDefaultLinkColor) Out += "a {COLOR : " + ColorToHtmlText(LColor) + " } ";
  return Out;
}

void TViewerCss::StopLoad() {
  Window().KillTimer(kTimerLoad);
  StateLoad = false;
  Lstream.reset();
  if (Fhide && ShowFillScr) {
    Fhide = false;
    Window().Invalidate({0, 0, Window().ClientWidth(), Window().ClientHeight()});
  }
}

void TViewerCss::clear() {
  StopLoad();
  fullclear(true);
}

void TViewerCss::LoadFromStreamEx(std::unique_ptr<TStream> Stream, TPreprocessor *Preprocessor, TObject *Context) {
  fStartLoadTime = Window().TickCount();
  if (Preprocessor) Preprocessor->ApplyTo(Stream, Context);
  StopLoad();
  StateLoad = true;
  fullclear(true);
  oldHrefFo = nullptr;  // the objects of the old document are gone
  if (OnSelectionChange) OnSelectionChange(this);
  fParser->UserAddStyle = UserStyleSheet();
  Lstream = std::move(Stream);
  fRead = 0;
  fReadAll = false;
  if (Lstream) {
    Lstream->SetPosition(0);
    fParser->PreResizeBuffers(static_cast<int>(std::min<std::int64_t>(Lstream->GetSize(), 1 << 30)));
  }
  if (ShowFillScr) Fhide = true;
  if (InstantLoad || forprint) {
    while (StateLoad) LoadChunk();
    return;
  }
  if (QuickStart) LoadSlice(kFirstSliceMs);
  if (!StateLoad) return;
  Window().SetTimer(kTimerLoad, kLoadTickMs);
  PostMessage(Handle(), kMsgLoadStep, 0, 0);
}

void TViewerCss::CompleteLoad() {
  while (StateLoad) LoadChunk();
}

void TViewerCss::LoadFromBuffer(const char *Buffer, std::size_t Size) {
  LoadFromStream(std::make_unique<TMemoryStream>(std::string(Buffer, Size)));
}

bool TViewerCss::LoadFromFile(const std::string &Name) {
  std::ifstream In(Name, std::ios::binary);
  if (!In) {
    clear();
    return false;
  }
  StopLoad();
  FileName = Name;
  std::stringstream S;
  S << In.rdbuf();
  LoadFromStream(std::make_unique<TMemoryStream>(S.str()));
  return true;
}

void TViewerCss::LoadTick() { LoadSlice(kLoadSliceMs); }

void TViewerCss::LoadSlice(std::uint64_t Ms) {
  const std::uint64_t End = Window().TickCount() + Ms;
  // The builder's longer work (a large table closing) stops at the slice's end too.
  Driver()->Pause = [this, End] { return Window().TickCount() >= End; };
  while (StateLoad && LoadChunk())
    if (Window().TickCount() >= End) break;
  // An error page may have made a new builder; either way none pauses outside a slice.
  Driver()->Pause = nullptr;
}

bool TViewerCss::LoadChunk() {
  if (!StateLoad) return false;
  // Only a load that holds the window until it ends has a budget; a timed
  // load leaves the window free between its slices and shows all of its document.
  if ((InstantLoad || forprint) && Window().TickCount() - fStartLoadTime > kLoadBudgetMs) {
    // The budget ends the load: what was parsed stays, with a line saying the rest is missing.
    WriteExLog(u"TViewerCss", u"The load stopped after " + Utf8ToUtf16(std::to_string(kLoadBudgetMs)) +
                                  u" ms with " + Utf8ToUtf16(std::to_string(fRead)) + u" bytes shown");
    const std::string Cut = kLoadCutLine;
    GetData(Cut.data(), static_cast<int>(Cut.size()));
    ClearRelation();
    EndLoad();
    StopLoad();
    return false;
  }
  std::string Error;
  bool Last = false;
  {
    std::lock_guard<std::recursive_mutex> Lock(LoadCS);
    try {
      fStep = "TCssViewer.GetDate";
      if (StepHook) StepHook();
      // The builder's work left from the last chunk goes first; the next
      // chunk is read only once it is done.
      bool Done = ResumeBuild();
      if (Done && !fReadAll) {
        char Buf[kLoadChunk];
        const std::int64_t N = Lstream ? Lstream->Read(Buf, kLoadChunk) : 0;
        fRead += N;
        fReadAll = N < kLoadChunk;
        GetData(Buf, static_cast<int>(N));
        ClearRelation();
        Done = !Driver()->Busy();
      }
      fStep = "TViewerCss.MessLoad";
      if (fReadAll && Done) {
        Last = true;
        EndLoad();
        if (Caret_on && ViewerFocused()) {
          const int C = CaretChar() < 0 ? 0 : CaretChar();
          fCaretChar = -1;
          LocateChar(C);
        }
      } else {
        CheckShowFillScr();
      }
    } catch (const Exception &E) {
      Error = std::string(E.ClassName()) + " " + Utf16ToUtf8(E.Message()) + fStep;
    }
  }
  if (!Error.empty()) {
    ShowErrorPage(Error);
    return false;
  }
  if (Last) {
    StopLoad();
    Window().Invalidate({0, 0, Window().ClientWidth(), Window().ClientHeight()});
    return false;
  }
  return true;
}

void TViewerCss::ShowErrorPage(const std::string &Error) {
  StopLoad();
  fullclear(true);
  // The error's text comes from the document's processing: it is shown as text, never as markup.
  const std::string Page = kErrorPage + HtmlEscapeAllA(Error);
  GetData(Page.data(), static_cast<int>(Page.size()));
  ClearRelation();
  EndLoad();
}

bool TViewerCss::DefaultKeyDown(int Key, bool Shift, bool Ctrl, bool Alt) {
  constexpr int kKeyC = 'C', kKeyInsert = 0x2D;
  if (SelfCopyToKbd && ((Key == kKeyC && Ctrl && !Shift && !Alt) || (Key == kKeyInsert && Shift && !Ctrl && !Alt))) {
    CopyToClipboard();
    return true;
  }
  if (Caret_on) return true;
  // Without a caret the keys scroll the view.
  switch (Key) {
    case VK_PRIOR: VScroll(SB_PAGEUP); return true;
    case VK_NEXT: VScroll(SB_PAGEDOWN); return true;
    case VK_END: VScroll(SB_BOTTOM); return true;
    case VK_HOME: VScroll(SB_TOP); return true;
    case VK_UP: VScroll(SB_LINEUP); return true;
    case VK_DOWN: VScroll(SB_LINEDOWN); return true;
    case VK_LEFT:
    case VK_RIGHT: return true;  // the view has no horizontal scroll of its own
    default: return false;
  }
}

void TViewerCss::MouseOver(int X, int Y) {
  if (!OnHotSpotCovered && !OnHotSpotCoveredEx) return;
  UpdateLines();
  const TFormatInline *I = InlineAtPoint(X, Y + TextUpPos());
  const bool IsImage = I && I->FormatType() == fotFormatIMG;
  // The image-map area under the point first, else the object's own link.
  std::u16string AreaAlt;
  std::u16string Target = IsImage ? MapAreaAt(*static_cast<const TFormatIMG *>(I), X, Y, AreaAlt) : std::u16string();
  const bool OnArea = !Target.empty();
  if (!OnArea) Target = LinkOf(I);
  Window().SetCursor(I && !Target.empty() ? curspointer : cursauto);
  if (!I || Target.empty()) {
    if (oldHrefFo) {
      oldHrefFo = nullptr;
      if (OnHotSpotCoveredEx) OnHotSpotCoveredEx(this, u"", false, u"");
      if (OnHotSpotCovered) OnHotSpotCovered(this, u"");
    }
    return;
  }
  const std::uint64_t Now = Window().TickCount();
  if (I == oldHrefFo && Now - lastspottime <= 10000) return;
  oldHrefFo = I;
  lastspottime = Now;
  const std::u16string Alt = OnArea ? AreaAlt : IsImage ? static_cast<const TFormatIMG *>(I)->Alt : std::u16string();
  if (OnHotSpotCoveredEx) OnHotSpotCoveredEx(this, Target, IsImage, Alt);
  if (OnHotSpotCovered) OnHotSpotCovered(this, Target);
}

LRESULT TViewerCss::WndProc(std::uint32_t Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == kMsgLoadStep || (Msg == WM_TIMER && WParam == static_cast<WPARAM>(kTimerLoad))) {
    LoadTick();
    return 0;
  }
  return TCssViewer::WndProc(Msg, WParam, LParam);
}

}  // namespace render
