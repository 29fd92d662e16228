#pragma once
// GIF pictures (giflib): every frame composed onto the logical screen with
// its disposal and transparency, kept as a 32-bit bitmap with its delay, and
// a frame counter that animates them. The screen is bounded like every
// decoded picture; the number of frames and the memory they take are capped,
// frames beyond the caps are not read.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/image_lists.h"
#include "foundation/streams.h"

class TGIFImage : public TObject {
public:
  // At most this many frames are kept, and frames of at most this many bytes
  // in all, the screen they are composed on included (so a GIF screen has at
  // most 32 megapixels).
  static constexpr int MaxFrames = 2000;
  static constexpr std::int64_t MaxFrameBytes = 256 << 20;

  // Reads the GIF from Stream's position; false when it is no GIF or holds no
  // frame. Data that end early keep the frames (and rows) read so far.
  bool LoadFromStream(TStream &Stream);

  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  int FrameCount() const { return static_cast<int>(fFrames.size()); }
  bool Animated() const { return fFrames.size() > 1; }
  // True when no frame has a transparent colour.
  bool IsOpaque() const { return fOpaque; }
  int CurrentFrame() const { return fCurrent; }
  const TBitmap32 &Frame(int Index) const { return fFrames[static_cast<std::size_t>(Index)].Bitmap; }
  // The delay of a frame in milliseconds (100 for frames that ask for less than 20).
  std::uint32_t FrameDelay(int Index) const { return fFrames[static_cast<std::size_t>(Index)].DelayMs; }
  // Moves to the next frame (after the last, the first); answers its delay.
  std::uint32_t AdvanceFrame();
  // Blends the current frame onto Target with its top-left corner at (X, Y).
  void Paint(TBitmap32 &Target, int X, int Y) const;

private:
  struct TFrame {
    TBitmap32 Bitmap;
    std::uint32_t DelayMs = 100;
  };
  int fWidth = 0, fHeight = 0;
  bool fOpaque = true;
  int fCurrent = 0;
  std::vector<TFrame> fFrames;
};
