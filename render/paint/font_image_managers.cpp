/*
 * Shares font records and image supports among the users of a surface. CreateFontInderect finds or
 * makes a record, and CalcAllSize measures it on first need. CreateImage finds or makes a support;
 * asking for its size or drawing it starts the load, and the decoder's shown message comes back
 * through ImageShown to AttachImage, which refreshes the users. Supports are owned by the
 * manager's plain pointer list and go with their last user or in FreeSupports. The engine's font
 * families are kept apart from this, in one slot behind a mutex.
 */
#include "render/paint/font_image_managers.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "foundation/text_utils.h"
#include "render/images/bitmap32_draw.h"
#include "render/paint/display_surface.h"
#include "render/paint/visual_tree.h"

namespace render {

namespace {
std::mutex &SystemFontsLock() {
  static std::mutex M;
  return M;
}
// The slot starts with an empty set, so readers get a valid pointer even before any families are
// set.
std::shared_ptr<const TSystemFontFamilies> &SystemFontsSlot() {
  static std::shared_ptr<const TSystemFontFamilies> Slot = std::make_shared<TSystemFontFamilies>();
  return Slot;
}
}  // namespace

void SetEngineFontFamilies(TSystemFontFamilies Families) {
  // The new set is built outside the lock, which then covers just the exchange of pointers. A
  // reader still holding the old set keeps it whole.
  auto F = std::make_shared<const TSystemFontFamilies>(std::move(Families));
  std::lock_guard<std::mutex> Lock(SystemFontsLock());
  SystemFontsSlot() = std::move(F);
}

std::shared_ptr<const TSystemFontFamilies> EngineFontFamilies() {
  std::lock_guard<std::mutex> Lock(SystemFontsLock());
  return SystemFontsSlot();
}

namespace {

// Folds A..Z alone: "Verdana" equals "VERDANA", while letters outside ASCII must match exactly.
bool SameFaceAsciiCase(const std::u16string &A, const std::u16string &B) {
  if (A.size() != B.size()) return false;
  auto low = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  for (std::size_t i = 0; i < A.size(); ++i)
    if (low(A[i]) != low(B[i])) return false;
  return true;
}

// Compares all fields of TDtdFontCreate. A field added there must be added here too, or requests
// differing in it alone would share one record.
bool SameRequest(const TDtdFontCreate &A, const TDtdFontCreate &B) {
  return SameFaceAsciiCase(A.FontName, B.FontName) && A.Italic == B.Italic && A.Height == B.Height &&
         A.weight == B.weight && A.Width == B.Width && A.LetSpacing == B.LetSpacing && A.CharSet == B.CharSet &&
         A.Underline == B.Underline && A.Overline == B.Overline && A.lineThrough == B.lineThrough &&
         A.blink == B.blink && A.ErrorLine == B.ErrorLine && A.cunderline == B.cunderline &&
         A.coverline == B.coverline && A.clineThrough == B.clineThrough && A.cblink == B.cblink &&
         A.cErrorLine == B.cErrorLine;
}

}  // namespace

// ---- Fonts

TDtdFontWin *TDtdFontManager::FindFont(const TDtdFontCreate &Request) const {
  for (const auto &f : fonts)
    if (SameRequest(*f, Request)) return f.get();
  return nullptr;
}

// The returned pointer stays valid as the list grows, since the vector moves its unique_ptrs and
// not the records. It ends with the manager.
TDtdFontWin *TDtdFontManager::CreateFontInderect(const TDtdFontCreate *NewFont) {
  if (TDtdFontWin *found = FindFont(*NewFont)) return found;
  auto f = std::make_unique<TDtdFontWin>();
  // Assigns the request part alone, so the metrics stay unset. The full name is kept as the key:
  // two names that differ after 31 characters get separate records, though their canvas names are
  // equal.
  static_cast<TDtdFontCreate &>(*f) = *NewFont;
  // The face name a font is made with holds at most 31 characters.
  f->FontHDC.Name = NewFont->FontName.substr(0, kMaxFaceNameLength);
  f->FontHDC.Height = NewFont->Height;
  f->FontHDC.Width = NewFont->Width;
  f->FontHDC.Weight = NewFont->weight;
  f->FontHDC.Italic = NewFont->Italic;
  f->FontHDC.StrikeOut = NewFont->lineThrough;
  fonts.push_back(std::move(f));
  return fonts.back().get();
}

void TDtdFontManager::CalcAllSize(const TDtdFontWin *DelFont, TTextMeasurer &Measurer) {
  if (DelFont == nullptr || DelFont->Calc) return;
  // The metrics are a cache of the shared record, filled on first use.
  auto *f = const_cast<TDtdFontWin *>(DelFont);
  f->Calc = true;
  const TPixelFontMetrics m = Measurer.PixelMetrics(f->FontHDC);
  f->HeightR = m.Height;
  // Halves go to the even number in the default rounding mode: a height of 20 gives 12.5 and so
  // 12, and 28 gives 17.5 and so 18.
  f->Xsize = static_cast<int>(std::nearbyint(m.Height / 1.6));
  f->BaseLine = m.Height - m.Descent;
  f->SpaceLen = m.SpaceWidth;
}

// ---- Image supports

TDtdImageSupport::TDtdImageSupport(const std::u16string &s, TDtdImageManager *IM) : Imanager(IM), Source(s) {
  IM->Images.push_back(this);
}

TDtdImageSupport::~TDtdImageSupport() {
  // During FreeSupports the list is already empty, so there is nothing to take out.
  if (!Imanager->destroing) {
    auto &list = Imanager->Images;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  // An image still on its way to the support goes too.
  if (Decoded != nullptr) Imanager->ImageDecoder->DelImgObject(Decoded);
}

bool TDtdImageSupport::DeleteImage(TDtdVObj *DelImage) {
  auto it = std::find(UserObj.begin(), UserObj.end(), DelImage);
  if (it == UserObj.end()) return false;
  // Removes one entry. CreateImage adds one per call, so an object that asked twice has to be
  // released twice.
  UserObj.erase(it);
  return true;
}

int TDtdImageSupport::width() {
  EnsureLoaded();
  return size.Width;
}

int TDtdImageSupport::height() {
  EnsureLoaded();
  return size.Height;
}

void TDtdImageSupport::EnsureLoaded() {
  if (load) return;
  // Set before the work, so a load that fails or finds no data is not tried again by this support,
  // and calls made during the load return at once.
  load = true;
  fname.clear();
  TDtdScreen *scr = Imanager->screen;
  try {
    if (!Imanager->fFileDir.empty()) {
      // A local image folder takes single names only.
      if (Source.find(u"..") != std::u16string::npos || Source.find(u'/') != std::u16string::npos) return;
      Decoding = true;
      Imanager->ImageDecoder->LoadFromFile(Imanager->fFileDir + u"/" + Source, this, &size, &Decoded);
      Decoding = false;
      return;
    }
    if (!scr->FOnImageRequest) return;
    TStream *stream = nullptr;
    void *task = nullptr;
    scr->FOnImageRequest(scr, Source, stream, fname, task, 1, static_cast<int>(kMsgImageArrived));
    // Without a stream the size stays as it was. The owner was given kMsgImageArrived, which
    // starts the reload timer when it reaches the surface.
    if (stream == nullptr) return;
    // A decoder may show the image before Decoded is filled in; the flag lets ImageShown accept it
    // then.
    Decoding = true;
    Imanager->ImageDecoder->LoadFromStream(stream, scr->ReleseImgSelf, this, &size, &Decoded);
    Decoding = false;
  } catch (...) {
    Decoding = false;
    // A failed decode ends here and leaves an empty size instead of passing the exception on to
    // layout or painting.
    size = {};
  }
}

void TDtdImageSupport::AttachImage(TImageAbstract *image) {
  GfxImage = image;
  fPicture = TBitmap32();
  if (Imanager->screen->forprint) return;
  // Works on a copy, so the loop holds even if a refresh changes UserObj.
  const std::vector<TDtdVObj *> users = UserObj;
  for (TDtdVObj *o : users) o->refresh();
}

// Gives null while there is no image with a positive size. The bitmap belongs to the support and
// is overwritten by the next call.
const TBitmap32 *TDtdImageSupport::Picture() {
  EnsureLoaded();
  if (GfxImage == nullptr || GfxImage->Width() <= 0 || GfxImage->Height() <= 0) return nullptr;
  // Animated pictures may change their frame at every render.
  GfxImage->BeforeRender();
  if (fPicture.Width() != GfxImage->Width() || fPicture.Height() != GfxImage->Height())
    fPicture.SetSize(GfxImage->Width(), GfxImage->Height());
  // Starts from empty pixels, so the previous frame does not show through transparent places.
  fPicture.Clear(0);
  GfxImage->PaintOnBitmap32(fPicture, 0, 0);
  fPicture.DrawMode = TDrawMode::dmBlend;
  return &fPicture;
}

void TDtdImageSupport::ShowBoxNormal(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, int mx, int my, bool prn,
                                     int awidth, int aheight, const TRect &TotalArea) {
  const TBitmap32 *pic = Picture();
  if (pic == nullptr) return;
  // The bounds are inclusive: 0..9 is 10 pixels.
  const int w = sx2 - sx1 + 1, h = sy2 - sy1 + 1;
  if (w <= 0 || h <= 0) return;
  if (prn) {
    if (mx < 0 || my < 0) return;
    // The whole picture over white, stretched over exactly the part's w x h pixels.
    TBitmap32 white(pic->Width(), pic->Height());
    white.Fill(0xFFFFFF);
    for (int y = 0; y < pic->Height(); ++y)
      for (int x = 0; x < pic->Width(); ++x) white.Pixel(x, y) = BlendMem(pic->Pixel(x, y), white.Pixel(x, y), 255);
    SHDC.DrawBitmapScaled(white, w, h, {0, 0, w, h}, mx, my);
    return;
  }
  if (awidth != 0) {
    // Scaled while drawn, only the part: transparent pixels show what lies beneath.
    const int sw = std::min(awidth, kMaxImageSide), sh = std::min(std::max(aheight, 1), kMaxImageSide);
    const TRect part = IntersectRects(InclusiveRect(sx1, sy1, sx2, sy2), {0, 0, sw, sh});
    const TRect dest = IntersectRects({mx + part.Left - sx1, my + part.Top - sy1, mx + part.Right - sx1,
                                       my + part.Bottom - sy1},
                                      TotalArea);
    if (dest.IsEmpty()) return;
    // Moves the source by as much as TotalArea cut from the destination. With sx1 = 10, mx = 100
    // and an area starting at 105, drawing starts at 105 from scaled column 10 + 105 - 100 = 15.
    const TRect visible{part.Left + dest.Left - (mx + part.Left - sx1), part.Top + dest.Top - (my + part.Top - sy1),
                        0, 0};
    SHDC.DrawBitmapScaled(*pic, sw, sh,
                          {visible.Left, visible.Top, visible.Left + dest.Width(), visible.Top + dest.Height()},
                          dest.Left, dest.Top);
    return;
  }
  const TRect src = IntersectRects(InclusiveRect(sx1, sy1, sx2, sy2), {0, 0, pic->Width(), pic->Height()});
  if (src.IsEmpty()) return;
  TBitmap32 part(src.Width(), src.Height());
  for (int y = 0; y < part.Height(); ++y)
    std::copy_n(pic->ScanLine(src.Top + y) + src.Left, part.Width(), part.ScanLine(y));
  part.DrawMode = TDrawMode::dmBlend;
  // Bounds outside the picture shift the target: sx1 = -3 and mx = 50 draw column 0 at 53.
  SHDC.DrawBitmap(mx + src.Left - sx1, my + src.Top - sy1, part, 255);
}

void TDtdImageSupport::ShowboxRepeat(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, int mx, int my, bool,
                                     const TRect &TotalArea) {
  // A printed repeated background is tiled as on screen.
  const TBitmap32 *pic = Picture();
  if (pic == nullptr) return;
  const TRect dest = IntersectRects(InclusiveRect(sx1, sy1, sx2, sy2), TotalArea);
  if (dest.IsEmpty()) return;
  // The tile offset moves with the clipped edge, so a partial repaint meets the tiles around it: 5
  // pixels cut from the left turn mx = 2 into 7.
  SHDC.TileBitmap(dest, *pic, mx + dest.Left - sx1, my + dest.Top - sy1);
}

void TDtdImageSupport::ShowBoxStrach(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, bool,
                                     const TRect &TotalArea) {
  const TBitmap32 *pic = Picture();
  if (pic == nullptr) return;
  // The scale comes from the full destination, not the clipped one. For 10..109 and an area
  // starting at 40, drawing begins at column 30 of a picture 100 wide.
  const int w = sx2 - sx1 + 1, h = sy2 - sy1 + 1;
  const TRect dest = IntersectRects(InclusiveRect(sx1, sy1, sx2, sy2), TotalArea);
  if (dest.IsEmpty()) return;
  SHDC.DrawBitmapScaled(*pic, w, h,
                        {dest.Left - sx1, dest.Top - sy1, dest.Right - sx1, dest.Bottom - sy1}, dest.Left,
                        dest.Top);
}

// ---- The image manager

TDtdImageManager::TDtdImageManager(TDtdScreen *scr)
    : ImageDecoder(std::make_unique<TImageDecoder>(scr->Handle(), scr->forprint)), screen(scr) {
  // Both codes must be ones that TDtdScreen::WndProc handles, or returned streams and finished
  // images would not reach this manager.
  ImageDecoder->FStreamReleaseMessCod = kMsgReleaseStream;
  ImageDecoder->FShowImageMessCod = kMsgImageShown;
}

TDtdImageManager::~TDtdImageManager() {
  // The supports go before the decoder, because their destructors give Decoded back to it.
  FreeSupports();
  ImageDecoder.reset();
}

void TDtdImageManager::FreeSupports() {
  // While the flag is set, DeleteImage returns at once and does not touch supports that may be
  // gone. The list is emptied before the deletes and walked as a copy.
  destroing = true;
  const std::vector<TDtdImageSupport *> list = Images;
  Images.clear();
  for (TDtdImageSupport *s : list) delete s;
  destroing = false;
}

TDtdImageSupport *TDtdImageManager::FindImage(const std::u16string &NewImage) const {
  for (TDtdImageSupport *s : Images)
    if (CompareTextW(s->Source, NewImage) == 0) return s;
  return nullptr;
}

TDtdImageSupport *TDtdImageManager::CreateImage(const std::u16string &NewImage, TDtdVObj *vobj) {
  TDtdImageSupport *s = FindImage(NewImage);
  if (s == nullptr) s = new TDtdImageSupport(NewImage, this);
  s->UserObj.push_back(vobj);
  return s;
}

bool TDtdImageManager::DeleteImage(TDtdVObj *DelImage, TDtdImageSupport *SupImage) {
  if (SupImage == nullptr || destroing) return true;
  const bool was = SupImage->DeleteImage(DelImage);
  // The support may be freed here, so the caller must not use its pointer afterwards.
  if (SupImage->UserObj.empty()) delete SupImage;
  return was;
}

void TDtdImageManager::Clear() {
  FreeSupports();
  ImageDecoder->Clear();
}

void TDtdImageManager::FreeReturnedStream(TStream *stream, TDtdImageSupport *support) {
  // Owned from the first line, so the stream is freed on each path that does not hand it to a
  // listed support.
  std::unique_ptr<TStream> owned(stream);
  if (screen->ReleseImgSelf) return;
  if (std::find(Images.begin(), Images.end(), support) != Images.end()) support->fstream = std::move(owned);
}

// The support pointer is looked up by address before it is used, as the message can outlive it.
// Comparing Decoded rejects an image meant for an earlier support at the same address; during a
// load Decoded may still be null, and then Decoding is enough.
void TDtdImageManager::ImageShown(TImageAbstract *image, TDtdImageSupport *support) {
  // A message about a support that went (another may have its address now) is dropped.
  if (std::find(Images.begin(), Images.end(), support) != Images.end() &&
      (support->Decoded == image || (support->Decoding && support->Decoded == nullptr)))
    support->AttachImage(image);
}

}  // namespace render
