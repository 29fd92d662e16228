/*
 * Turns a part's data into a picture in a scroll box and keeps it in place there. Activate gets
 * the box from its host; LoadContent then chooses the mode, clears the old picture, lets the
 * subclass decode in LoadGraphic and ends in RepositionImage, which also runs whenever the box is
 * resized. The box is handed pointers to bitmaps that the viewer owns, so ClearContent empties the
 * box before a subclass frees its own.
 */
#include "viewer/parts/picture_viewers.h"

#include "foundation/messages.h"
#include "foundation/png_images.h"
#include "foundation/report_except.h"
#include "render/images/bitmap_utils.h"
#include "render/images/bmp_reader.h"
#include "render/images/jpeg_glue.h"

// ---------------------------------------------------------------- TMsgGraphicViewer

TMsgGraphicViewer::~TMsgGraphicViewer() { TMsgGraphicViewer::DestroyCtl(); }

void TMsgGraphicViewer::DestroyCtl() {
  if (vPanel) {
    // The box's callbacks hold a pointer to this viewer, so the timer is stopped before the box
    // goes.
    vPanel->SetAnimationTimer(0);
    vPanel->ClearImage();
  }
  fHasImage = false;
  vPanel.reset();
}

void TMsgGraphicViewer::Activate(TViewParent *ParentCtl) {
  if (!vPanel) {
    auto *Host = dynamic_cast<TPictureControlHost *>(ParentCtl);
    // A parent that makes no picture boxes leaves vPanel null; LoadContent then answers true and
    // shows nothing.
    if (!Host) return;
    vPanel = Host->MakePictureControl();
    if (!vPanel) return;
    vPanel->SetVisible(false);
    vPanel->OnResize = [this] { RepositionImage(); };
  }
  // The frame's popup, taken again on every activation: the frame builds its
  // menus anew when its layout is applied again.
  if (auto *F = dynamic_cast<TPictureViewerFrame *>(Frame)) Popup = F->PictureViewerPopup();
  vPanel->SetPopup(Popup);
}

bool TMsgGraphicViewer::LoadContent(TAttach &A, std::int64_t &DecodedSize) {
  CurAttach = &A;
  if (vPanel) {
    vPanel->SetHorzScrollPos(0);
    vPanel->SetVertScrollPos(0);
  }
  // With the sizes at 0, a failed decode ends in an empty place and not in one of the last
  // picture's size.
  RealWidth = RealHeight = 0;
  std::u16string Mode = u"view";
  if (auto *F = dynamic_cast<TPictureViewerFrame *>(Frame)) Mode = F->PictureViewerFitImage();
  // Any other mode ("width") keeps the one used last.
  if (Mode == u"full") Scaled = false;
  else if (Mode == u"view") Scaled = true;
  // Stays null until the notice is shown or LoadGraphic returns, so a decoder that raises leaves
  // no current part.
  CurAttach = nullptr;
  std::unique_ptr<TMemoryStream> S = GetContentStream(A);
  if (!S || !vPanel) return true;
  DecodedSize = S->GetSize();
  ClearContent();
  if (ShowsNotice()) {
    vPanel->ShowNotice(GetLngStringDef(3546, u"Image is damaged or has invalid format."));
    fHasImage = true;
    CurAttach = &A;
    return true;
  }
  fHasImage = true;
  fAutoSize = true;
  fPlace = {};
  vPanel->ShowPicture(nullptr);
  try {
    S->SetPosition(0);
    LoadGraphic(*S);
    CurAttach = &A;
  } catch (const std::exception &E) {
    WriteExLog(u"ViewFrame", u"1", &E);
  }
  RepositionImage();
  return true;
}

void TMsgGraphicViewer::ClearContent() {
  if (vPanel) {
    vPanel->SetAnimationTimer(0);
    vPanel->ClearImage();
  }
  fHasImage = false;
  fPlace = {};
}

void TMsgGraphicViewer::RepositionImage() {
  if (!vPanel || !fHasImage || ShowsNotice()) return;
  const int W = vPanel->ClientWidth(), H = vPanel->ClientHeight();
  if (Scaled) SetAutoSize(false);
  fPlace.Width = RealWidth;
  fPlace.Height = RealHeight;
  if (Scaled && RealWidth != 0 && RealHeight != 0) {
    const double kx = static_cast<double>(W) / RealWidth, ky = static_cast<double>(H) / RealHeight;
    if (kx < 1 || ky < 1) {
      // The smaller ratio keeps the proportions and fits both sides: 1600 x 600 in an 800 x 600
      // box has ratios 0.5 and 1, which gives 800 x 300 with Top at 150.
      const double k = kx < ky ? kx : ky;
      fPlace.Height = static_cast<int>(RealHeight * k);
      fPlace.Width = static_cast<int>(k * RealWidth);
    }
  }
  // Width and height are settled apart: a picture too wide but not too high follows the horizontal
  // scroll bar and is centred vertically.
  if (W < fPlace.Width) {
    fPlace.Left = -vPanel->HorzScrollPos();
  } else {
    if (vPanel->HorzScrollPos() != 0) vPanel->SetHorzScrollPos(0);
    fPlace.Left = (W - fPlace.Width) / 2;
  }
  if (H >= fPlace.Height) {
    if (vPanel->VertScrollPos() != 0) vPanel->SetVertScrollPos(0);
    fPlace.Top = (H - fPlace.Height) / 2;
  } else {
    fPlace.Top = -vPanel->VertScrollPos();
  }
  vPanel->PlaceImage(fPlace.Left, fPlace.Top, fPlace.Width, fPlace.Height);
}

// ---------------------------------------------------------------- the bitmap viewers

void TMsgBasicImageViewer::SetBitmap32(TBitmap32 B) {
  SetAutoSize(true);
  fBitmap = std::move(B);
  fBitmap.DrawMode = TDrawMode::dmBlend;
  SetLanczosResampler(fBitmap);
  RealWidth = fBitmap.Width();
  RealHeight = fBitmap.Height();
  // The address is that of the member, not of the local B, so it stays valid after this call.
  if (vPanel) vPanel->ShowPicture(&fBitmap);
}

void TMsgBasicImageViewer::ClearContent() {
  TMsgGraphicViewer::ClearContent();
  fBitmap = TBitmap32();
}

void TMsgBasicImageViewer::CopyToClipboard() {
  if (vPanel && !fBitmap.Empty()) vPanel->CopyPicture(fBitmap);
}

void TMsgBmpViewer::LoadGraphic(TStream &Data) {
  TBitmap32 B;
  TBmpError E = TBmpError::None;
  if (!LoadBmpFromStream(Data, B, E)) throw EInvalidGraphic(BmpErrorText(E));
  SetBitmap32(std::move(B));
}

void TMsgIconViewer::LoadGraphic(TStream &Data) {
  std::string Bytes(static_cast<std::size_t>(Data.GetSize()), '\0');
  Data.SetPosition(0);
  Data.Read(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  TBitmap32 B;
  // The decoder's result must also pass the size limit; an icon beyond it is treated like one that
  // cannot be decoded.
  if (!vPanel || !vPanel->DecodePicture(Bytes, "ICO", B) || !ImageSizeAllowed(B.Width(), B.Height()))
    throw EInvalidGraphic("Icon image is not valid");
  SetBitmap32(std::move(B));
}

void TMsgPngViewer::LoadGraphic(TStream &Data) {
  std::unique_ptr<TBitmap32> B = LoadPngBitmap32(Data);
  if (B) SetBitmap32(std::move(*B));
}

void TMsgJpegViewer::LoadGraphic(TStream &Data) {
  TMemoryStream Bmp;
  // The JPEG becomes a BMP in memory that the BMP reader then loads. This plain return counts as
  // success in LoadContent, so CurAttach is set while the size stays 0 x 0.
  if (!DecodeJpegToBmp(Data, Bmp, 24)) return;
  Bmp.SetPosition(0);
  TBitmap32 B;
  TBmpError E = TBmpError::None;
  if (!LoadBmpFromStream(Bmp, B, E)) throw EInvalidGraphic(BmpErrorText(E));
  SetBitmap32(std::move(B));
}

// ---------------------------------------------------------------- TMsgGIFViewer

void TMsgGIFViewer::LoadGraphic(TStream &Data) {
  auto G = std::make_unique<TGIFImage>();
  Data.SetPosition(0);
  if (!G->LoadFromStream(Data)) throw EInvalidGraphic("GIF image is not valid");
  // Replaced only after a full load, so a bad GIF never ends up in the member.
  fGif = std::move(G);
  fAutoSize = true;
  RealWidth = fGif->Width();
  RealHeight = fGif->Height();
  // LoadContent has already returned if there is no box, so vPanel needs no test here.
  vPanel->ShowPicture(&fGif->Frame(fGif->CurrentFrame()));
  if (fGif->Animated()) {
    vPanel->OnAnimate = [this] { Animate(); };
    vPanel->SetAnimationTimer(static_cast<int>(fGif->FrameDelay(fGif->CurrentFrame())));
  }
}

void TMsgGIFViewer::Animate() {
  if (!fGif || !vPanel) return;
  const std::uint32_t Delay = fGif->AdvanceFrame();
  vPanel->ShowPicture(&fGif->Frame(fGif->CurrentFrame()));
  // Set anew on each tick, because every frame can have its own delay.
  vPanel->SetAnimationTimer(static_cast<int>(Delay));
}

void TMsgGIFViewer::ClearContent() {
  // This stops the timer and empties the box before the frames it was given are freed.
  TMsgGraphicViewer::ClearContent();
  fGif.reset();
}

void TMsgGIFViewer::CopyToClipboard() {
  if (vPanel && fGif && fGif->FrameCount() > 0) vPanel->CopyPicture(fGif->Frame(fGif->CurrentFrame()));
}
