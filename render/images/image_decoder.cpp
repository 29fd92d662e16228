/*
 * Recognises pictures by their first bytes, decodes them, draws them as tiles and animates GIFs
 * with one shared timer. TImageDecoder::LoadFromStream creates the image object, hands it the
 * stream and keeps it if decoding succeeds; FinishLoad gives the stream back and announces the
 * image to the parent window. Render calls BeforeRender first, where a GIF picks its frame and
 * queues its next change, and TimerTick later announces the image again so that it can be redrawn.
 * FTimers and FImgForTime are parallel lists and must change together. Images call back into their
 * decoder even from destructors, so it has to outlive them.
 */
#include "render/images/image_decoder.h"

#include <algorithm>
#include <filesystem>

#include "foundation/exceptions.h"
#include "foundation/file_streams.h"
#include "foundation/png_images.h"
#include "platform/utf.h"
#include "render/images/bitmap32_draw.h"
#include "render/images/bmp_reader.h"
#include "render/images/jpeg_glue.h"

namespace {

// How long a worker's stream-release message may wait for the window.
constexpr std::uint32_t kReleaseTimeoutMs = 5000;
constexpr WPARAM kAnimationTimerId = 1;

// The first three bytes of the stream, the position at 0 before and after;
// false when there are fewer.
bool ReadSignature(TStream &Stream, unsigned char (&Sig)[3]) {
  Stream.SetPosition(0);
  const bool ok = ReadFully(Stream, Sig, 3);
  Stream.SetPosition(0);
  return ok;
}

// Areas that merely touch count as meeting: 0..5 and 5..9 give 5..5 and true. A caller that needs
// pixels must test for an empty result itself, as DrawEx does.
bool Intersect(const TImageArea &A, const TImageArea &B, TImageArea &Out) {
  Out = {std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
  return Out.Left <= Out.Right && Out.Top <= Out.Bottom;
}

}  // namespace

// ---- TImageAbstract

TImageAbstract::TImageAbstract(TImageDecoder *AParent) : FOwner(AParent) {}

// Covers failed loads: an image dropped before FinishLoad still holds its stream and gives it up
// here.
TImageAbstract::~TImageAbstract() { ReleaseStream(); }

void TImageAbstract::AssignStream(TStream *Stream, bool ReleaseStream, void *Context) {
  FStream = Stream;
  FReleaseStream = ReleaseStream;
  FContext = Context;
}

// Clears FStream first, so a second call, such as the destructor's after FinishLoad, does nothing.
// An owned stream is deleted; any other is reported to the window with its context, provided there
// is a decoder to send the message.
void TImageAbstract::ReleaseStream() {
  TStream *stream = FStream;
  FStream = nullptr;
  if (!stream) return;
  if (FReleaseStream)
    delete stream;
  else if (FOwner)
    FOwner->SendStreamRelease(stream, FContext);
}

// The last step of a successful load. FWidth and FHeight must be set before it, and the stream is
// gone when the window hears of the image.
bool TImageAbstract::FinishLoad(TImageSize *Size) {
  ReleaseStream();
  if (Size) *Size = {FWidth, FHeight};
  if (FOwner) FOwner->Announce(this);
  return true;
}

void TImageAbstract::Render(TBitmap32 &DC, int X, int Y, int W, int H, int SrcX, int SrcY, bool AllowTransparent,
                            const TImageArea &TotalArea) {
  // Must run before anything is drawn, because an animated image may move to another frame here.
  BeforeRender();
  if (FWidth <= 0 || FHeight <= 0) return;
  // An offset of a whole number of images starts with a whole tile.
  SrcX = ((SrcX % FWidth) + FWidth) % FWidth;
  // The remainder of a negative number is negative in C++, hence the second step: -3 with a height
  // of 10 becomes 7.
  SrcY = ((SrcY % FHeight) + FHeight) % FHeight;
  // Drops the cache on every way out, exceptions included. It serves the tiles of one Render call,
  // so a later frame never meets old pixels.
  struct TFreeCache {
    std::unique_ptr<TBitmap32> &Cache;
    ~TFreeCache() { Cache.reset(); }
  } freeCache{FCache};
  // Only the first row of tiles starts inside the image. With FHeight 10, SrcY 7 and H 15 the rows
  // are 3, 10 and 2 high. The step uses the old sy before setting it to 0.
  int sy = SrcY;
  for (int y = Y; y < Y + H; y += FHeight - sy, sy = 0) {
    const int h = std::min(FHeight - sy, Y + H - y);
    int sx = SrcX;
    for (int x = X; x < X + W; x += FWidth - sx, sx = 0) {
      const int w = std::min(FWidth - sx, X + W - x);
      DrawEx(DC, {x, y, x + w, y + h}, {sx, sy}, {FWidth, FHeight}, AllowTransparent, TotalArea);
    }
  }
}

void TImageAbstract::DrawEx(TBitmap32 &DC, const TImageArea &Dest, TImagePoint SrcOffset, TImageSize AImageSize,
                            bool AllowTransparent, const TImageArea &TotalArea) {
  // Where the whole image would lie if this tile were part of it: a tile at 100 that starts at
  // source column 7 puts the image's left edge at 93.
  const TImageArea placed{Dest.Left - SrcOffset.X, Dest.Top - SrcOffset.Y, Dest.Left - SrcOffset.X + AImageSize.Width,
                          Dest.Top - SrcOffset.Y + AImageSize.Height};
  TImageArea part;
  // A tile that misses its own image is a caller's error and raises, while one outside the total
  // area is simply not drawn.
  if (!Intersect(Dest, placed, part)) throw Exception("TImageAbstract.DrawEx regions do not intersect!");
  TImageArea clipped;
  if (!Intersect(part, TotalArea, clipped)) return;
  part = clipped;
  if (part.Right <= part.Left || part.Bottom <= part.Top) return;
  // The source follows whatever the total area cut off at the left and top.
  const TImageArea src{part.Left - placed.Left, part.Top - placed.Top, part.Right - placed.Left,
                       part.Bottom - placed.Top};
  const bool blendOver = AllowTransparent && !IsOpaque();
  const int w = src.Right - src.Left, h = src.Bottom - src.Top;
  // The cache holds only the part this tile shows, so that a large picture
  // drawn into a small window takes no more memory than the window.
  if (!FCache || !(FCacheDst == src) || blendOver) {
    // Equal source parts share one cached copy, which spares repainting for repeated whole tiles.
    // Blended tiles are redone each time, since the background under each differs.
    FCacheDst = src;
    if (!FCache) FCache = std::make_unique<TBitmap32>();
    if (FCache->Width() != w || FCache->Height() != h) FCache->SetSize(w, h);
    FCache->DrawMode = TDrawMode::dmOpaque;
    // Without blending over the target, the transparent parts of the image show white.
    if (!IsOpaque()) FCache->Clear(0xFFFFFFFFu);
    // What is painted already shows through the image's transparent parts.
    if (blendOver) DrawBitmap32Part(*FCache, 0, 0, DC, part.Left, part.Top, w, h);
    // The negative offset brings the wanted part's corner to (0, 0) of the cache.
    PaintOnBitmap32(*FCache, -src.Left, -src.Top);
  }
  DrawBitmap32Part(DC, part.Left, part.Top, *FCache, 0, 0, w, h);
}

// ---- Still images

TImageBMP::TImageBMP(TImageDecoder *AParent) : TImageAbstract(AParent) { FBitMap.DrawMode = TDrawMode::dmBlend; }

bool TImageBMP::CheckType(TStream &Stream) {
  unsigned char sig[3];
  return ReadSignature(Stream, sig) && sig[0] == 'B' && sig[1] == 'M';
}

// Decodes into a local bitmap, so damaged data leave FBitMap alone. The draw mode is set before
// the move so that alpha bytes in the file take effect.
bool TImageBMP::DecodeBitmap() {
  TBmpError error;
  TBitmap32 picture;
  if (!LoadBmpFromStream(*FStream, picture, error)) return false;
  picture.DrawMode = TDrawMode::dmBlend;
  FBitMap = std::move(picture);
  return true;
}

// On failure the stream stays assigned and is given up when the caller destroys the image.
bool TImageBMP::LoadFromStream(TStream *Stream, bool ReleaseStream, void *Context, TImageSize *Size) {
  AssignStream(Stream, ReleaseStream, Context);
  if (!DecodeBitmap()) return false;
  FWidth = FBitMap.Width();
  FHeight = FBitMap.Height();
  return FinishLoad(Size);
}

void TImageBMP::PaintOnBitmap32(TBitmap32 &ABitmap32, int X, int Y) { DrawBitmap32(ABitmap32, X, Y, FBitMap); }

bool TImagePNG::CheckType(TStream &Stream) {
  unsigned char sig[3];
  return ReadSignature(Stream, sig) && sig[0] == 0x89 && sig[1] == 'P' && sig[2] == 'N';
}

bool TImagePNG::DecodeBitmap() {
  try {
    TBitmap32 picture;
    bool transparent = false;
    LoadPngToBitmap32(picture, *FStream, transparent);
    // Pictures without transparency are copied without blending.
    picture.DrawMode = transparent ? TDrawMode::dmBlend : TDrawMode::dmOpaque;
    FBitMap = std::move(picture);
    return true;
  } catch (const EPngError &) {
    // Only PNG errors end here; other standard exceptions travel on to
    // TImageDecoder::LoadFromStream, which drops the image.
    return false;  // damaged data: no picture
  }
}

// Goes by way of a BMP in memory, which the BMP reader then turns into the bitmap. The colour
// depth asked for is the decoder's, or 24 bits without one.
bool TImageJPG::DecodeBitmap() {
  TMemoryStream bmp;
  const bool decoded = DecodeJpegToBmp(*FStream, bmp, FOwner ? FOwner->ScrColorBits() : 24);
  if (!decoded) return false;
  TBmpError error;
  TBitmap32 picture;
  if (!ReadBmpImage(bmp.DataString(), picture, error)) return false;
  picture.DrawMode = TDrawMode::dmBlend;
  FBitMap = std::move(picture);
  return true;
}

// ---- GIF images

TImageGIF::~TImageGIF() {
  // Takes the image out of the timer lists, as TimerTick would otherwise use a pointer to a
  // destroyed object.
  if (FOwner) FOwner->CancelFrame(this);
}

bool TImageGIF::CheckType(TStream &Stream) {
  unsigned char sig[3];
  return ReadSignature(Stream, sig) && sig[0] == 'G' && sig[1] == 'I' && sig[2] == 'F';
}

bool TImageGIF::LoadFromStream(TStream *Stream, bool ReleaseStream, void *Context, TImageSize *Size) {
  AssignStream(Stream, ReleaseStream, Context);
  if (!Fgif.LoadFromStream(*FStream) || Fgif.FrameCount() == 0) return false;
  FWidth = Fgif.Width();
  FHeight = Fgif.Height();
  // Without a decoder there is no timer, so the GIF stays on its first frame. TimerOn false means
  // that the next render may queue a frame change; still pictures have it true from the start.
  FAnimated = FOwner && !FOwner->NoAnimate && Fgif.Animated();
  TimerOn = !FAnimated;
  return FinishLoad(Size);
}

void TImageGIF::BeforeRender() {
  // While a change is queued, further renders repeat the current frame, so extra repaints do not
  // speed up the animation.
  if (!FAnimated || TimerOn) return;
  // The first render shows frame one for its own delay; later ones move on.
  const std::uint32_t delay = FStarted ? Fgif.AdvanceFrame() : Fgif.FrameDelay(Fgif.CurrentFrame());
  FStarted = true;
  FOwner->ScheduleFrame(this, delay);
  TimerOn = true;
}

// ---- TImageDecoder

TImageDecoder::TImageDecoder(HWND Parent, bool ForPrn) : vForPrn(ForPrn), Clock(GetTickCount64), Fparent(Parent) {}

// Clear destroys the images while the decoder's members still exist, as their destructors may call
// CancelFrame or SendStreamRelease.
TImageDecoder::~TImageDecoder() {
  Clear();
  if (FTimerTarget) DeallocateMessageTarget(FTimerTarget);
}

// The timer lists are emptied before the images, so no entry points to a destroyed image, and
// CancelFrame finds nothing to remove.
void TImageDecoder::Clear() {
  DisarmTimer();
  FTimers.clear();
  FImgForTime.clear();
  FImages.clear();
}

// JPEG is the fallback for any stream of at least three bytes without another signature; data that
// are no JPEG then fail in decoding. The stream is left at position 0 for the decoder.
TImgType TImageDecoder::GetStreamType(TStream &Stream) {
  try {
    unsigned char sig[3];
    if (!ReadSignature(Stream, sig)) return itUnknown;
    if (TImageBMP::CheckType(Stream)) return itBMP;
    if (TImagePNG::CheckType(Stream)) return itPNG;
    if (TImageGIF::CheckType(Stream)) return itGIF;
    return itJPEG;
  } catch (const std::exception &) {
    return itUnknown;  // a stream that cannot be read has no type
  }
}

bool TImageDecoder::LoadFromStream(TStream *Stream, bool ReleaseStream, void *Context, TImageSize *Size,
                                   TImageAbstract **RImg) {
  // Deletes a handed-over stream on the early returns, before an image has taken it.
  std::unique_ptr<TStream> owned(ReleaseStream ? Stream : nullptr);
  if (RImg) *RImg = nullptr;
  if (!Stream) return false;
  std::unique_ptr<TImageAbstract> image;
  switch (GetStreamType(*Stream)) {
    case itBMP: image = std::make_unique<TImageBMP>(this); break;
    case itPNG: image = std::make_unique<TImagePNG>(this); break;
    case itGIF: image = std::make_unique<TImageGIF>(this); break;
    case itJPEG: image = std::make_unique<TImageJPG>(this); break;
    default: return false;
  }
  bool ok = false;
  try {
    // From here the image holds the stream and releases it when it goes.
    owned.release();
    // Each image type assigns the stream as its first step, so a failure after that frees it
    // through the image's destructor.
    ok = image->LoadFromStream(Stream, ReleaseStream, Context, Size);
  } catch (const std::exception &) {
    ok = false;  // an image that raises while loading is dropped
  }
  // The image is destroyed on this return, and RImg keeps the null set at the start.
  if (!ok) return false;
  if (RImg) *RImg = image.get();
  FImages.push_back(std::move(image));
  return true;
}

bool TImageDecoder::LoadFromFile(const std::u16string &FileName, void *Context, TImageSize *Size,
                                 TImageAbstract **RImg) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(Utf16ToUtf8(FileName), ec)) {
    if (RImg) *RImg = nullptr;
    return false;
  }
  // The decoder opened this file itself, so it passes ownership on and the image deletes the
  // stream.
  auto file = std::make_unique<TDosStream>(FileName, foRead | foShareAllowRead, emAlways);
  return LoadFromStream(file.release(), true, Context, Size, RImg);
}

// Erasing the entry destroys the image, which also cancels its queued frame. A pointer that is not
// in the list is ignored.
void TImageDecoder::DelImgObject(TImageAbstract *Img) {
  auto it = std::find_if(FImages.begin(), FImages.end(), [&](const auto &p) { return p.get() == Img; });
  if (it != FImages.end()) FImages.erase(it);
}

// For printing, the call waits up to 5 seconds for the window to handle the message; otherwise it
// is posted and loading goes on at once.
void TImageDecoder::Announce(TImageAbstract *Image) {
  if (!Fparent) return;
  const WPARAM w = reinterpret_cast<WPARAM>(Image);
  const LPARAM l = reinterpret_cast<LPARAM>(Image->Context());
  if (vForPrn)
    SendMessageTimeout(Fparent, FShowImageMessCod, w, l, nullptr, kReleaseTimeoutMs, nullptr);
  else
    PostMessage(Fparent, FShowImageMessCod, w, l);
}

// Sent, not posted, so that the window gets a chance to deal with the stream before the caller
// continues; the wait ends after 5 seconds at the latest.
void TImageDecoder::SendStreamRelease(TStream *Stream, void *Context) {
  if (!Fparent) return;
  SendMessageTimeout(Fparent, FStreamReleaseMessCod, reinterpret_cast<WPARAM>(Stream),
                     reinterpret_cast<LPARAM>(Context), nullptr, kReleaseTimeoutMs, nullptr);
}

// Queues the image and rearms the timer only when it is idle or set too late. With CurTimer at
// 1000, a change due at 800 rearms it, while one due at 1200 waits for the next tick to pick it
// up.
void TImageDecoder::ScheduleFrame(TImageAbstract *Image, std::uint32_t Interval) {
  const std::uint64_t due = Clock() + Interval;
  FTimers.push_back(due);
  FImgForTime.push_back(Image);
  if (!FTimerEnabled || due < CurTimer) {
    ArmTimer(Interval);
    CurTimer = due;
  }
}

// The timer keeps running: a tick that finds nothing due sets itself for the next entry, or stops
// when the lists are empty.
void TImageDecoder::CancelFrame(TImageAbstract *Image) {
  auto it = std::find(FImgForTime.begin(), FImgForTime.end(), Image);
  if (it == FImgForTime.end()) return;
  FTimers.erase(FTimers.begin() + (it - FImgForTime.begin()));
  FImgForTime.erase(it);
}

void TImageDecoder::TimerTick() {
  const std::uint64_t now = Clock();
  std::uint64_t next = UINT64_MAX;
  // Runs backwards because erasing an entry shifts those behind it, which have been visited
  // already.
  for (std::size_t i = FTimers.size(); i-- > 0;) {
    // Changes due within 5 ms are taken now: at 1000, one due at 1004 fires and one at 1005 waits.
    // So next is at least 5 above now, and the subtraction below cannot wrap.
    if (FTimers[i] < now + 5) {
      TImageAbstract *image = FImgForTime[i];
      FTimers.erase(FTimers.begin() + static_cast<std::ptrdiff_t>(i));
      FImgForTime.erase(FImgForTime.begin() + static_cast<std::ptrdiff_t>(i));
      // Cleared before the announcement, since a render that answers it would otherwise repeat the
      // old frame.
      image->TimerOn = false;
      Announce(image);
    } else {
      next = std::min(next, FTimers[i]);
    }
  }
  if (FTimers.empty()) {
    DisarmTimer();
    return;
  }
  ArmTimer(static_cast<std::uint32_t>(next - now));
  CurTimer = next;
}

// The hidden message target is made on first use, so a decoder with only still pictures has none.
// Its handler captures this decoder, which is why the destructor must remove it.
void TImageDecoder::ArmTimer(std::uint32_t Interval) {
  if (!FTimerTarget) {
    FTimerTarget = AllocateMessageTarget([this](TWindowMessage &m) -> LRESULT {
      if (m.Msg == WM_TIMER && m.WParam == kAnimationTimerId) TimerTick();
      return 0;
    });
  }
  FTimerEnabled = true;
  FTimerInterval = Interval;
  // Setting a timer with the same window and number replaces the earlier one, so at most one is
  // pending.
  SetTimer(FTimerTarget, kAnimationTimerId, Interval);
}

// With the flag off, the next ScheduleFrame arms the timer whatever its due time.
void TImageDecoder::DisarmTimer() {
  CurTimer = 0;
  FTimerEnabled = false;
  if (FTimerTarget) KillTimer(FTimerTarget, kAnimationTimerId);
}
