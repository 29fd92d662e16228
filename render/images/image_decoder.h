#pragma once
// The image decoder of the rendering engine: recognises a picture's format by
// its first bytes, keeps the decoded images of its owner, tells the owner's
// window when an image can be shown and when a stream it was given can be
// released, and drives the animation of GIF images with one timer for all of
// them. An image paints itself through a cached 32-bit bitmap, tiled over a
// rectangle when asked. Windows here are message targets and device contexts
// 32-bit bitmaps whose alpha does not count.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/image_lists.h"
#include "foundation/streams.h"
#include "platform/message_loop.h"
#include "render/images/gif_images.h"

enum TImgType { itUnknown, itGIF, itJPEG, itPNG, itBMP, itPCX, itTIFF };

// A rectangle of pixels; Right and Bottom lie just outside it.
struct TImageArea {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TImageArea &) const = default;
};
struct TImagePoint {
  int X = 0, Y = 0;
};
struct TImageSize {
  int Width = 0, Height = 0;
};

class TImageDecoder;

// A decoded picture, owned by its decoder.
class TImageAbstract : public TObject {
public:
  explicit TImageAbstract(TImageDecoder *AParent);
  // Releases the stream when it still holds one.
  ~TImageAbstract() override;
  TImageAbstract(const TImageAbstract &) = delete;
  TImageAbstract &operator=(const TImageAbstract &) = delete;

  // True when the image has no transparent pixels to blend.
  virtual bool IsOpaque() = 0;
  virtual void AssignStream(TStream *Stream, bool ReleaseStream, void *Context);
  virtual TImgType ClassType() const = 0;
  // Decodes Stream (taking it when ReleaseStream), releases it, reports the
  // natural size where Size points and announces the image; false when the
  // data hold no picture of the class.
  virtual bool LoadFromStream(TStream *Stream, bool ReleaseStream, void *Context, TImageSize *Size) = 0;
  // Paints the image onto ABitmap32 with its top-left corner at (X, Y).
  virtual void PaintOnBitmap32(TBitmap32 &ABitmap32, int X, int Y) = 0;
  virtual void BeforeRender() {}

  // Tiles the image over (X, Y, W, H) of DC, the first tile starting at
  // (SrcX, SrcY) of the image; TotalArea limits what is painted.
  void Render(TBitmap32 &DC, int X, int Y, int W, int H, int SrcX, int SrcY, bool AllowTransparent,
              const TImageArea &TotalArea);
  // One tile: the image placed so that SrcOffset lands on Dest's top-left,
  // painted within Dest and TotalArea. Raises Exception when Dest and the
  // placed image do not meet.
  void DrawEx(TBitmap32 &DC, const TImageArea &Dest, TImagePoint SrcOffset, TImageSize AImageSize,
              bool AllowTransparent, const TImageArea &TotalArea);

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void *Context() const { return FContext; }

  bool TimerOn = true;  // false while the next render is to advance the animation

protected:
  // The common end of a successful load: release the stream, report the size, announce.
  bool FinishLoad(TImageSize *Size);
  void ReleaseStream();

  TImageDecoder *FOwner;
  TStream *FStream = nullptr;
  bool FReleaseStream = false;
  void *FContext = nullptr;
  int FWidth = 0, FHeight = 0;
  bool FCanShow = false;
  // The render cache: the part of the image one tile shows (FCacheDst, in
  // image coordinates), painted once per tile and blended as needed.
  std::unique_ptr<TBitmap32> FCache;
  TImageArea FCacheDst;
};

// BMP pictures, and the still images that keep one 32-bit bitmap.
class TImageBMP : public TImageAbstract {
public:
  explicit TImageBMP(TImageDecoder *AParent);
  static bool CheckType(TStream &Stream);
  TImgType ClassType() const override { return itBMP; }
  bool IsOpaque() override { return FBitMap.DrawMode != TDrawMode::dmBlend; }
  bool LoadFromStream(TStream *Stream, bool ReleaseStream, void *Context, TImageSize *Size) override;
  void PaintOnBitmap32(TBitmap32 &ABitmap32, int X, int Y) override;
  const TBitmap32 &Bitmap() const { return FBitMap; }

protected:
  // Fills FBitMap from FStream; false when the data hold no picture.
  virtual bool DecodeBitmap();

  TBitmap32 FBitMap;
};

class TImagePNG : public TImageBMP {
public:
  using TImageBMP::TImageBMP;
  static bool CheckType(TStream &Stream);
  TImgType ClassType() const override { return itPNG; }

protected:
  bool DecodeBitmap() override;
};

class TImageJPG : public TImageBMP {
public:
  using TImageBMP::TImageBMP;
  // Any data: JPEG decoding decides.
  static bool CheckType(TStream &) { return true; }
  TImgType ClassType() const override { return itJPEG; }

protected:
  bool DecodeBitmap() override;
};

class TImageGIF : public TImageAbstract {
public:
  explicit TImageGIF(TImageDecoder *AParent) : TImageAbstract(AParent) {}
  // Leaves the decoder's animation schedule.
  ~TImageGIF() override;
  static bool CheckType(TStream &Stream);
  TImgType ClassType() const override { return itGIF; }
  bool IsOpaque() override { return Fgif.IsOpaque(); }
  bool LoadFromStream(TStream *Stream, bool ReleaseStream, void *Context, TImageSize *Size) override;
  void PaintOnBitmap32(TBitmap32 &ABitmap32, int X, int Y) override { Fgif.Paint(ABitmap32, X, Y); }
  // An animated GIF waiting for its render shows its next frame and asks for
  // a repaint after that frame's delay (the first render keeps frame one for
  // its own delay).
  void BeforeRender() override;
  const TGIFImage &Gif() const { return Fgif; }

private:
  TGIFImage Fgif;
  bool FAnimated = false;
  bool FStarted = false;
};

class TImageDecoder : public TObject {
public:
  // Images announce themselves and hand back streams to Parent; ForPrn sends
  // the image-shown message (at once) instead of posting it.
  TImageDecoder(HWND Parent, bool ForPrn);
  ~TImageDecoder() override;
  TImageDecoder(const TImageDecoder &) = delete;
  TImageDecoder &operator=(const TImageDecoder &) = delete;

  // Disarms the timer, drops the schedule and frees every image.
  void Clear();
  void SetHandle(HWND Handle) { Fparent = Handle; }
  HWND Handle() const { return Fparent; }
  // The colour depth JPEG images are decoded for (24 here).
  int ScrColorBits() const { return FScreenColorBits; }
  // The class for the data by their first bytes ("BM", 0x89 "PN", "GIF",
  // anything else JPEG); itUnknown below 3 bytes or when reading fails. The
  // stream's position is 0 afterwards.
  static TImgType GetStreamType(TStream &Stream);
  // Makes an image of the class GetStreamType gives, lets it load, keeps it on
  // success. With ReleaseStream the decoder owns Stream from the call on and
  // frees it on every path. The image (or nullptr) goes where RImg points.
  bool LoadFromStream(TStream *Stream, bool ReleaseStream, void *Context, TImageSize *Size,
                      TImageAbstract **RImg = nullptr);
  // False when the file does not exist; otherwise LoadFromStream over the file.
  bool LoadFromFile(const std::u16string &FileName, void *Context, TImageSize *Size, TImageAbstract **RImg = nullptr);
  // Removes the image from the list and frees it.
  void DelImgObject(TImageAbstract *Img);
  int Count() const { return static_cast<int>(FImages.size()); }

  // The animation schedule (TImageGIF calls these).
  void ScheduleFrame(TImageAbstract *Image, std::uint32_t Interval);
  void CancelFrame(TImageAbstract *Image);
  // Announces every image whose frame change is due and re-arms the timer for the next.
  void TimerTick();
  // Sends or posts the image-shown message for Image.
  void Announce(TImageAbstract *Image);
  // Hands a stream back to the window (the stream-release message).
  void SendStreamRelease(TStream *Stream, void *Context);

  bool vForPrn;
  bool NoAnimate = false;
  bool NoTrasporent = false;  // kept for the callers that set it; nothing reads it
  std::uint32_t FStreamReleaseMessCod = WM_USER + 148;  // 1172
  std::uint32_t FShowImageMessCod = WM_USER + 149;      // 1173
  // The tick count of the schedule (GetTickCount64 unless a test sets one).
  std::function<std::uint64_t()> Clock;
  // When the armed timer fires (0 when disarmed), and its interval.
  std::uint64_t CurTimer = 0;
  bool TimerEnabled() const { return FTimerEnabled; }
  std::uint32_t TimerInterval() const { return FTimerInterval; }
  int ScheduledFrames() const { return static_cast<int>(FTimers.size()); }

private:
  void ArmTimer(std::uint32_t Interval);
  void DisarmTimer();

  HWND Fparent;
  std::vector<std::unique_ptr<TImageAbstract>> FImages;
  std::vector<std::uint64_t> FTimers;
  std::vector<TImageAbstract *> FImgForTime;
  int FScreenColorBits = 24;
  HWND FTimerTarget = 0;
  bool FTimerEnabled = false;
  std::uint32_t FTimerInterval = 0;
};
