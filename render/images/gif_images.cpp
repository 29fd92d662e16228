/*
 * Decodes a GIF into full-screen 32-bit frames and steps through them for playback. LoadFromStream
 * feeds the bytes to giflib through ReadGif and walks the records in file order: a graphics
 * control extension sets delay, transparency and disposal for the next image, which is painted
 * onto one shared canvas and kept as a copy of it. The members are assigned only after the walk,
 * so a failed load leaves the earlier picture in place. AdvanceFrame then moves the current frame
 * that Paint draws.
 */
#include "render/images/gif_images.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "render/images/bitmap32_draw.h"

namespace {

// The largest GIF file read (the rest is left unread).
constexpr std::int64_t kMaxGifBytes = 256 << 20;

// The read position in a string owned by LoadFromStream. The string and this struct are declared
// before the GIF handle there, so they outlive it.
struct TGifInput {
  const std::string *Data;
  std::size_t Pos = 0;
};

// Hands over at most what is left, so Pos never passes the end and the subtraction cannot wrap:
// with 10 bytes left, a request for 255 gets 10. At the end it answers 0, which giflib treats as a
// read error.
int ReadGif(GifFileType *Gif, GifByteType *Buffer, int Length) {
  auto *in = static_cast<TGifInput *>(Gif->UserData);
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(Length, 0)), in->Data->size() - in->Pos);
  std::memcpy(Buffer, in->Data->data() + in->Pos, n);
  in->Pos += n;
  return static_cast<int>(n);
}

// Closes the handle on every way out of LoadFromStream, early returns included.
struct TGifFile {
  GifFileType *Gif = nullptr;
  ~TGifFile() {
    if (Gif) DGifCloseFile(Gif, nullptr);
  }
};

}  // namespace

bool TGIFImage::LoadFromStream(TStream &Stream) {
  const std::string data = Stream.ReadString(kMaxGifBytes);
  TGifInput input{&data};
  TGifFile file;
  int error = 0;
  file.Gif = DGifOpen(&input, ReadGif, &error);
  if (!file.Gif) return false;
  GifFileType *gif = file.Gif;
  if (!ImageSizeAllowed(gif->SWidth, gif->SHeight)) return false;
  const int width = gif->SWidth, height = gif->SHeight;
  const std::int64_t frameBytes = static_cast<std::int64_t>(width) * height * 4;
  // The screen and its first frame must fit the frames' memory.
  if (2 * frameBytes > MaxFrameBytes) return false;

  std::vector<TFrame> frames;
  bool opaque = true;
  TBitmap32 canvas(width, height);  // the screen as the frames leave it
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  std::vector<GifPixelType> line;
  for (bool more = true; more;) {
    GifRecordType record;
    // Leaves the loop, not just this record; the frames decoded so far are kept.
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) break;
    switch (record) {
      case EXTENSION_RECORD_TYPE: {
        int code = 0;
        GifByteType *ext = nullptr;
        if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) {
          more = false;
          break;
        }
        // The first byte of an extension block is its length and the data follow it. Blocks under
        // 4 bytes are too short for a graphics control block.
        if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) DGifExtensionToGCB(ext[0], ext + 1, &gcb);
        // The remaining sub-blocks must be read through before giflib can deliver the next record;
        // a null pointer marks their end.
        while (ext) {
          if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
            more = false;
            break;
          }
        }
        break;
      }
      case IMAGE_DESC_RECORD_TYPE: {
        // The 2 counts the new frame and the canvas. A 1000 x 1000 screen takes 4,000,000 bytes a
        // frame, so 66 frames fit into 268,435,456 bytes.
        if (static_cast<int>(frames.size()) >= MaxFrames ||
            (static_cast<std::int64_t>(frames.size()) + 2) * frameBytes > MaxFrameBytes ||
            DGifGetImageDesc(gif) == GIF_ERROR) {
          more = false;
          break;
        }
        const GifImageDesc &desc = gif->Image;
        const ColorMapObject *map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        // The frame's rectangle on the screen; parts outside it are read and dropped.
        const int fw = desc.Width, fh = desc.Height;
        if (fw <= 0 || fh <= 0 || fw > MaxImageSide || fh > MaxImageSide) {
          more = false;
          break;
        }
        // Taken before the frame paints, and only when its disposal asks for the earlier screen
        // back, as the copy costs a whole screen.
        const TBitmap32 before = gcb.DisposalMode == DISPOSE_PREVIOUS ? canvas : TBitmap32();
        line.assign(static_cast<std::size_t>(fw), 0);
        // Interlaced frames come in four passes of rows.
        std::vector<int> order;
        order.reserve(static_cast<std::size_t>(fh));
        if (desc.Interlace) {
          // With 10 rows the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
          constexpr int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
          for (int pass = 0; pass < 4; ++pass)
            for (int y = starts[pass]; y < fh; y += steps[pass]) order.push_back(y);
        } else {
          for (int y = 0; y < fh; ++y) order.push_back(y);
        }
        bool complete = true;
        for (int y : order) {
          // Rows come one after another from the compressed data, so those outside the screen must
          // be read too.
          if (DGifGetLine(gif, line.data(), fw) == GIF_ERROR) {
            complete = false;
            break;
          }
          const int sy = desc.Top + y;
          if (sy < 0 || sy >= height) continue;
          std::uint32_t *row = canvas.ScanLine(sy);
          for (int x = 0; x < fw; ++x) {
            const int sx = desc.Left + x;
            if (sx < 0 || sx >= width) continue;
            const int index = line[static_cast<std::size_t>(x)];
            // A transparent pixel keeps what earlier frames left on the canvas; so does an index
            // beyond the colour map.
            if (index == gcb.TransparentColor) continue;
            if (!map || index >= map->ColorCount) continue;
            const GifColorType &c = map->Colors[index];
            row[sx] = 0xFF000000u | (c.Red << 16) | (c.Green << 8) | c.Blue;
          }
        }
        if (gcb.TransparentColor != NO_TRANSPARENT_COLOR) opaque = false;
        TFrame frame;
        frame.Bitmap = canvas;
        frame.Bitmap.DrawMode = TDrawMode::dmBlend;
        // GIF delays are in hundredths of a second: 5 gives 50 ms, while 0 and 1 give 100 ms.
        frame.DelayMs = gcb.DelayTime >= 2 ? static_cast<std::uint32_t>(gcb.DelayTime) * 10 : 100;
        frames.push_back(std::move(frame));
        // What the frame leaves for the next one.
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
          // Clears the frame's rectangle to transparent, clipped to the screen because the frame
          // may reach beyond it.
          for (int y = std::max(desc.Top, 0); y < std::min(desc.Top + fh, height); ++y)
            for (int x = std::max(desc.Left, 0); x < std::min(desc.Left + fw, width); ++x) canvas.Pixel(x, y) = 0;
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
          canvas = before;
        }
        // A control block holds for one image only; without this reset the next image would
        // inherit its transparency and disposal.
        gcb = GraphicsControlBlock{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        if (!complete) more = false;
        break;
      }
      case TERMINATE_RECORD_TYPE:
      default:
        more = false;
        break;
    }
  }
  if (frames.empty()) return false;
  // A transparent background shows through wherever no frame painted.
  for (const TFrame &f : frames)
    for (int y = 0; y < height && opaque; ++y)
      for (int x = 0; x < width; ++x)
        if ((f.Bitmap.Pixel(x, y) >> 24) == 0) {
          opaque = false;
          break;
        }
  fWidth = width;
  fHeight = height;
  fOpaque = opaque;
  fCurrent = 0;
  fFrames = std::move(frames);
  return true;
}

std::uint32_t TGIFImage::AdvanceFrame() {
  // Also keeps the remainder below from dividing by zero. With 3 frames, frame 2 is followed by
  // frame 0.
  if (fFrames.empty()) return 0;
  fCurrent = (fCurrent + 1) % FrameCount();
  return FrameDelay(fCurrent);
}

void TGIFImage::Paint(TBitmap32 &Target, int X, int Y) const {
  if (fFrames.empty()) return;
  DrawBitmap32(Target, X, Y, Frame(fCurrent));
}
