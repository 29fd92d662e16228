/*
 * Supplies the layout engine with picture sizes and paints the pictures over the laid-out
 * document. PictureSize requests, decodes and stores a picture the first time a source is met,
 * while Picture only looks in that store, so a source must have been through PictureSize before
 * painting can find it. A full clear empties the store and registers this object as the picture
 * source again.
 */
#include "viewer/parts/msg_viewer_css.h"

#include "foundation/text_utils.h"
#include "render/layout/css_driver.h"
#include "render/layout/format_box.h"
#include "render/paint/display_surface.h"

TMsgViewerCss::TMsgViewerCss(render::TScreenWindow *Window)
    : TViewerCss(Window), fDecoder(std::make_unique<TImageDecoder>(0, true)) {
  Driver()->Layout.Images = this;
}

TMsgViewerCss::~TMsgViewerCss() = default;

void TMsgViewerCss::fullclear(bool Load) {
  TViewerCss::fullclear(Load);
  // A new engine: the document's pictures are asked for anew.
  fPictures.clear();
  fDecoder->Clear();
  Driver()->Layout.Images = this;
}

bool TMsgViewerCss::PictureSize(const std::u16string &Src, int &Width, int &Height) {
  const std::u16string Key = UpperCaseW(Src);
  auto It = fPictures.find(Key);
  if (It == fPictures.end()) {
    std::unique_ptr<TBitmap32> Bitmap;
    TStream *Stream = nullptr;
    std::u16string Name;
    void *Task = nullptr;
    if (FOnImageRequest) FOnImageRequest(this, Src, Stream, Name, Task, 1, static_cast<int>(render::kMsgImageArrived));
    if (Stream) {
      TImageSize Size;
      TImageAbstract *Image = nullptr;
      if (fDecoder->LoadFromStream(Stream, true, nullptr, &Size, &Image) && Image && Image->Width() > 0 &&
          Image->Height() > 0) {
        Bitmap = std::make_unique<TBitmap32>(Image->Width(), Image->Height());
        Bitmap->Clear(0);
        Image->PaintOnBitmap32(*Bitmap, 0, 0);
        Bitmap->DrawMode = TDrawMode::dmBlend;
      }
      // The pixels have been copied into Bitmap by now, so the decoder's object can go; a load
      // that failed but left an image ends here too.
      if (Image) fDecoder->DelImgObject(Image);
    }
    // A failure is stored as well, as a null bitmap, so later calls for that source return false
    // without a new request until fullclear.
    It = fPictures.emplace(Key, std::move(Bitmap)).first;
  }
  if (!It->second) return false;
  Width = It->second->Width();
  Height = It->second->Height();
  return true;
}

const TBitmap32 *TMsgViewerCss::Picture(const std::u16string &Src) const {
  auto It = fPictures.find(UpperCaseW(Src));
  return It == fPictures.end() ? nullptr : It->second.get();
}

void TMsgViewerCss::PaintWithPictures(TCanvas &C) {
  PaintDocument(C);
  const int Top = TextUpPos(), Bottom = Top + Window().ClientHeight();
  for (const TLineRef &R : FormatLines()) {
    if (R.Y + R.Line->Height <= Top) continue;
    // Stopping at the first line below the window relies on FormatLines being ordered by Y.
    if (R.Y >= Bottom) break;
    for (const render::TPartLineInLine &P : R.Line->parts) {
      if (!P.FormatInline || P.FormatInline->FormatType() != render::fotFormatIMG) continue;
      auto *I = static_cast<render::TFormatIMG *>(P.FormatInline);
      const TBitmap32 *B = I->Available ? Picture(I->Src) : nullptr;
      if (!B) continue;
      // The picture is scaled to the box inside its borders: mywidth 104 with borders of 2 on each
      // side gives W = 100.
      const int W = I->mywidth - I->BorderL - I->BorderR, H = I->myheight - I->BorderT - I->BorderB;
      if (W <= 0 || H <= 0) continue;
      // The picture stands on the line's baseline.
      const int X = R.X + P.X + I->BorderL, Y = R.Y - Top + std::max(0, R.Line->BasLine - I->myheight) + I->BorderT;
      C.DrawBitmapScaled(*B, W, H, {0, 0, W, H}, X, Y);
    }
  }
}
