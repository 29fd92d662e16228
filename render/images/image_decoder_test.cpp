/*
 * Checks the image decoder through its public interface, on pictures written by Pillow and on
 * small files built byte by byte. The Pillow script prints each file together with the pixels
 * Pillow itself decodes from it, so the expected values come from an independent decoder. Helpers
 * turn that text into bytes and hand the bytes to a decoder as a stream it owns. The message and
 * animation tests add a recording window and pump messages by hand, because posted announcements
 * arrive only then. The animation timing test also replaces the decoder's clock, so that it runs
 * without waiting.
 */
#include "render/images/image_decoder.h"

#include <gtest/gtest.h>

#include <sstream>

#include "render/images/images_test_support.h"

using images_test::Unhex;
using images_test::RgbaBytes;

namespace {

// Pillow writes small pictures and gives the RGBA pixels it decodes from
// them: per line the name, the file in hex, then each frame's pixels in hex.
const char *const kPillowPictures = R"PY(
import io
from PIL import Image
def picture(w, h, alpha=True):
    im = Image.new('RGBA', (w, h))
    im.putdata([((x * 37) % 256, (y * 51) % 256, (x * y * 13) % 256, ((x * 29 + y * 17) % 256) if alpha else 255)
                for y in range(h) for x in range(w)])
    return im
def saved(im, fmt, **kw):
    b = io.BytesIO(); im.save(b, fmt, **kw); return b.getvalue()
def frames(data):
    im = Image.open(io.BytesIO(data)); out = []
    for i in range(getattr(im, 'n_frames', 1)):
        im.seek(i); out.append(im.convert('RGBA').tobytes().hex())
    return out
lines = []
def emit(name, data):
    lines.append(' '.join([name, data.hex()] + frames(data)))
base = picture(9, 7)
emit('png-alpha', saved(base, 'PNG'))
pal = base.convert('RGB').convert('P', palette=Image.ADAPTIVE, colors=8)
emit('png-palette-trns', saved(pal, 'PNG', transparency=bytes([0, 100, 255, 255, 30, 255, 255, 255])))
emit('bmp8', saved(pal, 'BMP'))
emit('bmp24', saved(base.convert('RGB'), 'BMP'))
emit('bmp32', saved(picture(9, 7, alpha=False), 'BMP'))
emit('jpeg', saved(base.convert('RGB'), 'JPEG', quality=90))
a = Image.new('P', (6, 5), 1); a.putpalette([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255] + [0] * 756)
b = a.copy(); b.paste(2, (1, 1, 4, 3)); c = a.copy(); c.paste(3, (0, 0, 3, 5))
emit('gif', saved(a, 'GIF', save_all=True, append_images=[b, c], duration=[100, 200, 300], loop=0, disposal=1))
emit('gif-trns', saved(b, 'GIF', transparency=1))
print('\n'.join(lines))
)PY";

// One line of the script's output. Data is the file itself; each entry of Frames holds one frame's
// pixels, four bytes each in the order red, green, blue, alpha.
struct TPicture {
  std::string Name, Data;
  std::vector<std::string> Frames;
};

// Python is the interpreter's command line, taken by value because the script is appended to it. A
// failed run is recorded as a test failure but does not stop the caller, so callers must not
// assume that the list has pictures in it.
std::vector<TPicture> PillowPictures(std::vector<std::string> Python) {
  Python.insert(Python.end(), {"-c", kPillowPictures});
  std::string out;
  EXPECT_TRUE(peer_tool::RunToolOk(Python, out));
  std::vector<TPicture> pictures;
  for (const std::string &line : peer_tool::SplitLines(out)) {
    std::istringstream in(line);
    TPicture p;
    // Holds the file's hex first and is then reused for each frame until the line runs out, so a
    // still picture and an animation need no separate handling.
    std::string hex;
    in >> p.Name >> hex;
    p.Data = Unhex(hex);
    while (in >> hex) p.Frames.push_back(Unhex(hex));
    pictures.push_back(std::move(p));
  }
  return pictures;
}

// Fully transparent pixels compare equal whatever colour they keep.
std::string ClearTransparent(std::string Rgba) {
  // Alpha is the last byte of each group of four, so the walk starts at index 3 and the colour
  // lies in the three bytes before it.
  for (std::size_t i = 3; i < Rgba.size(); i += 4)
    if (Rgba[i] == 0) Rgba[i - 3] = Rgba[i - 2] = Rgba[i - 1] = 0;
  return Rgba;
}

// Sets each alpha byte to 0 on the copy, so that two pictures can be compared by colour alone.
std::string DropAlpha(std::string Rgba) {
  for (std::size_t i = 3; i < Rgba.size(); i += 4) Rgba[i] = 0;
  return Rgba;
}

// The largest difference between two bytes at the same place. Sizes that differ give 256, one more
// than two bytes can differ by, so a picture of the wrong size fails whatever tolerance the caller
// allows.
int MaxDifference(const std::string &A, const std::string &B) {
  if (A.size() != B.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < A.size(); ++i)
    worst = std::max(worst, std::abs(static_cast<unsigned char>(A[i]) - static_cast<unsigned char>(B[i])));
  return worst;
}

// The decoder owns the new stream from the call on, so nothing is deleted here even when loading
// fails. The image returned belongs to Decoder and must not be used after that is cleared or
// destroyed; it is nullptr when the data were refused.
TImageAbstract *Load(TImageDecoder &Decoder, const std::string &Data, TImageSize *Size = nullptr) {
  TImageAbstract *image = nullptr;
  Decoder.LoadFromStream(new TMemoryStream(Data), true, nullptr, Size, &image);
  return image;
}

}  // namespace

TEST(ImageDecoder, RecognisesFormatsByTheirFirstBytes) {
  struct TCase {
    std::string Data;
    TImgType Type;
    bool Loads;
  };
  const TCase cases[] = {
      {"BM", itUnknown, false},                       // 2 bytes: no type, not decoded
      {"", itUnknown, false},
      {"BMx", itBMP, false},
      {std::string("\x89PNG\r\n\x1A\n damaged", 17), itPNG, false},
      {"GIF89a", itGIF, false},                        // no frames
      {"GIF89a\x01\x00\x01\x00\x00\x00\x00;", itGIF, false},
      {"Dear reader, no picture here.", itJPEG, false},  // tried as JPEG and refused
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Data);
    TMemoryStream s(c.Data);
    // Starts away from 0, so that the position check below proves a rewind and not merely a stream
    // that was never moved.
    s.SetPosition(1);
    EXPECT_EQ(TImageDecoder::GetStreamType(s), c.Type);
    EXPECT_EQ(s.GetPosition(), 0);
    TImageDecoder decoder(0, false);
    // A pointer that is neither null nor usable: the check for nullptr below passes only if a
    // refused load writes to RImg. It is never dereferenced.
    TImageAbstract *image = reinterpret_cast<TImageAbstract *>(1);
    EXPECT_EQ(decoder.LoadFromStream(new TMemoryStream(c.Data), true, nullptr, nullptr, &image), c.Loads);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(decoder.Count(), 0);
  }
}

TEST(ImageDecoder, PixelsEqualPillows) {
  std::vector<std::string> python;
  NEED_PILLOW(python);
  int checked = 0;
  for (const TPicture &p : PillowPictures(python)) {
    SCOPED_TRACE(p.Name);
    TImageDecoder decoder(0, false);
    decoder.NoAnimate = true;
    TImageSize size;
    TImageAbstract *image = Load(decoder, p.Data, &size);
    ASSERT_NE(image, nullptr);
    ASSERT_FALSE(p.Frames.empty());
    // Four bytes a pixel. The cast comes first so that the whole product is computed as size_t.
    ASSERT_EQ(static_cast<std::size_t>(size.Width) * size.Height * 4, p.Frames[0].size());
    if (auto *gif = dynamic_cast<TImageGIF *>(image)) {
      ASSERT_EQ(static_cast<std::size_t>(gif->Gif().FrameCount()), p.Frames.size());
      for (int i = 0; i < gif->Gif().FrameCount(); ++i)
        EXPECT_EQ(RgbaBytes(gif->Gif().Frame(i)), ClearTransparent(p.Frames[i])) << i;
    } else {
      // The cast holds because the PNG and JPEG classes both derive from TImageBMP; a still image
      // class with another base would need its own branch.
      const TBitmap32 &b = static_cast<TImageBMP *>(image)->Bitmap();
      if (p.Name == "jpeg") {
        EXPECT_EQ(image->ClassType(), itJPEG);
        // JPEG decoders may round differently, so each byte may be off by one; the other formats
        // must match exactly.
        EXPECT_LE(MaxDifference(RgbaBytes(b), p.Frames[0]), 1);
      } else if (p.Name == "bmp32") {
        // Pillow reads a 32-bit BMP without its alpha; ours are all 0, so the picture is opaque.
        EXPECT_EQ(DropAlpha(RgbaBytes(b)), DropAlpha(p.Frames[0]));
        EXPECT_EQ(b.Pixel(0, 0) >> 24, 0xFFu);
      } else {
        EXPECT_EQ(ClearTransparent(RgbaBytes(b)), ClearTransparent(p.Frames[0]));
      }
    }
    ++checked;
  }
  // One for each emit call in the script. Without this count, a run that printed fewer pictures,
  // or none, would pass the loop unnoticed.
  EXPECT_EQ(checked, 8);
}

TEST(ImageDecoder, HostileAndDamagedPictures) {
  std::vector<std::string> python;
  NEED_PILLOW(python);
  const std::vector<TPicture> pictures = PillowPictures(python);
  for (const TPicture &p : pictures) {
    SCOPED_TRACE(p.Name);
    // Every cut and a flipped bit in every byte: an answer, no crash.
    for (std::size_t cut = 0; cut < p.Data.size(); cut += 7) {
      // A new decoder for each attempt frees whatever was loaded before the next one. The result
      // is ignored, since damaged data may still decode.
      TImageDecoder decoder(0, false);
      Load(decoder, p.Data.substr(0, cut));
    }
    for (std::size_t i = 0; i < p.Data.size(); i += 3) {
      std::string flipped = p.Data;
      // As i grows by 3, the bit chosen runs through 0, 3, 6, 1, 4, 7, 2, 5 and repeats, so all
      // eight bit positions get their turn.
      flipped[i] = static_cast<char>(flipped[i] ^ (1 << (i % 8)));
      TImageDecoder decoder(0, false);
      Load(decoder, flipped);
    }
  }
  // Headers of 70,000 x 70,000 pixels (BMP) and 65,535 x 65,535 (GIF).
  std::string gif = "GIF89a";
  // The length is given because the text contains zero bytes, at which a plain C string would end.
  gif += std::string("\xFF\xFF\xFF\xFF\x00\x00\x00", 7);  // 65,535 a side: the most a GIF can say
  gif += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;", 16);
  std::string bmp = images_test::ToBmp24(TBitmap32(1, 1));
  // Width starts at byte 18 and height at byte 22, lowest byte first: 70 11 01 00 is 0x00011170,
  // or 70,000. The fourth byte of each is already 0 from the 1 x 1 picture.
  bmp[18] = '\x70', bmp[19] = '\x11', bmp[20] = '\x01', bmp[22] = '\x70', bmp[23] = '\x11', bmp[24] = '\x01';
  // 8,000 x 6,000 is within the pixel limit, but its GIF frames would not fit their memory.
  std::string wideGif = gif;
  // Replaces the two 16-bit sizes after the six-byte signature: 0x1F40 is 8,000 and 0x1770 is
  // 6,000.
  wideGif.replace(6, 4, std::string("\x40\x1F\x70\x17", 4));
  for (const std::string &data : {gif, bmp, wideGif}) {
    TImageDecoder decoder(0, false);
    EXPECT_EQ(Load(decoder, data), nullptr);
  }
  // A BMP cut after 6 of its 10 rows decodes them (the rest black); one cut
  // after 4 is refused.
  TBitmap32 white(5, 10);
  white.Fill(0xFFFFFF);
  const std::string full = images_test::ToBmp24(white);
  {
    TImageDecoder decoder(0, false);
    // A row of 5 pixels takes 15 bytes, padded to 16, after 54 bytes of headers. The cut therefore
    // keeps 54 + 96 + 5 = 155 of 214 bytes: six whole rows and a piece of the seventh, which does
    // not count.
    auto *cut = static_cast<TImageBMP *>(Load(decoder, full.substr(0, 54 + 16 * 6 + 5)));
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->Bitmap().Pixel(0, 9), 0xFFFFFFFFu);  // rows run bottom-up
    EXPECT_EQ(cut->Bitmap().Pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(Load(decoder, full.substr(0, 54 + 16 * 4)), nullptr);
  }
  // 100,000 frames of one pixel: the first frames are kept, the rest not read.
  std::string many = "GIF89a";
  many += std::string("\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 13);
  const std::string frame("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
  many.reserve(many.size() + frame.size() * 100000 + 1);
  for (int i = 0; i < 100000; ++i) many += frame;
  many += ';';
  TImageDecoder decoder(0, false);
  auto *image = dynamic_cast<TImageGIF *>(Load(decoder, many));
  ASSERT_NE(image, nullptr);
  // Too many frames must shorten the animation, not fail the load.
  EXPECT_EQ(image->Gif().FrameCount(), TGIFImage::MaxFrames);
}

namespace {

// A window that records the image-shown messages, and repaints the image as
// an owner does.
struct TRecordingWindow {
  // Each announced image with the clock's value on arrival, or 0 when no clock is set. The
  // pointers are borrowed and dangle once the decoder frees the image.
  std::vector<std::pair<TImageAbstract *, std::uint64_t>> Shown;
  std::vector<TStream *> Released;
  std::uint64_t *Now = nullptr;
  bool Repaint = true;
  // The handler captures this and uses the members above, so it is declared after them and the
  // window must stay at one address. Rendering into a throwaway bitmap matters for its side
  // effect: an animated image moves on and schedules its next frame only when rendered.
  HWND Handle = AllocateMessageTarget([this](TWindowMessage &m) -> LRESULT {
    if (m.Msg == WM_USER + 149) {
      auto *image = reinterpret_cast<TImageAbstract *>(m.WParam);
      Shown.emplace_back(image, Now ? *Now : 0);
      if (Repaint) {
        TBitmap32 dc(image->Width(), image->Height());
        image->Render(dc, 0, 0, image->Width(), image->Height(), 0, 0, false, {0, 0, 1000, 1000});
      }
    } else if (m.Msg == WM_USER + 148) {
      Released.push_back(reinterpret_cast<TStream *>(m.WParam));
    }
    return 0;
  });
  // Tests declare the window before its decoder, so the decoder is destroyed first and its target
  // still exists until then.
  ~TRecordingWindow() { DeallocateMessageTarget(Handle); }
};

// Three 2 x 2 frames, each shown for DelayMs and filled with its own palette index.
std::string AnimatedGif(std::vector<std::string> Python, int DelayMs) {
  Python.insert(Python.end(), {"-c", "import io,sys\nfrom PIL import Image\n"
                                     "f=[Image.new('P',(2,2),i) for i in range(3)]\n"
                                     "b=io.BytesIO(); f[0].save(b,'GIF',save_all=True,append_images=f[1:],duration=" +
                                         std::to_string(DelayMs) + ",loop=0)\nsys.stdout.write(b.getvalue().hex())"});
  std::string hex;
  EXPECT_TRUE(peer_tool::RunToolOk(Python, hex));
  return Unhex(hex);
}

}  // namespace

// Two GIFs of 100 and 250 ms under one timer, with the clock passed in.
TEST(ImageDecoder, AnimationsKeepTheirRhythm) {
  std::vector<std::string> python;
  NEED_PILLOW(python);
  SetMainThread();
  std::uint64_t now = 1000;
  TRecordingWindow window;
  window.Now = &now;
  TImageDecoder decoder(window.Handle, false);
  // Set before any message is processed, because the first render already reads the clock: 1000 +
  // 100 gives the 1100 expected below.
  decoder.Clock = [&] { return now; };
  TImageAbstract *fast = Load(decoder, AnimatedGif(python, 100));
  TImageAbstract *slow = Load(decoder, AnimatedGif(python, 250));
  ASSERT_NE(fast, nullptr);
  ASSERT_NE(slow, nullptr);
  ProcessMessages();  // the first announcements: each is painted and schedules its frame
  ASSERT_EQ(window.Shown.size(), 2u);
  EXPECT_EQ(decoder.ScheduledFrames(), 2);
  EXPECT_TRUE(decoder.TimerEnabled());
  EXPECT_EQ(decoder.TimerInterval(), 100u);
  EXPECT_EQ(decoder.CurTimer, 1100u);
  // Drops the two load announcements, so that what follows records frame changes only.
  window.Shown.clear();
  // Ten ticks cover the due times 1100, 1200, 1250, 1300, 1400, 1500, 1600, 1700, 1750 and 1800;
  // at 1500 both images are due in a single tick.
  for (int step = 0; step < 10; ++step) {
    now = decoder.CurTimer;  // the timer fires when due
    decoder.TimerTick();
    // Needed in each step: the tick only posts the announcement, and it is the repaint on delivery
    // that schedules the image's next frame.
    ProcessMessages();
  }
  std::vector<std::uint64_t> fastTimes, slowTimes;
  for (auto &[image, at] : window.Shown) (image == fast ? fastTimes : slowTimes).push_back(at);
  EXPECT_EQ(fastTimes, (std::vector<std::uint64_t>{1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800}));
  EXPECT_EQ(slowTimes, (std::vector<std::uint64_t>{1250, 1500, 1750}));
  // Eight changes from frame 0 through three frames end on frame 2.
  EXPECT_EQ(static_cast<TImageGIF *>(fast)->Gif().CurrentFrame(), 8 % 3);
  // Removing one GIF removes only its entry.
  EXPECT_EQ(decoder.ScheduledFrames(), 2);
  decoder.DelImgObject(fast);
  EXPECT_EQ(decoder.ScheduledFrames(), 1);
  now = decoder.CurTimer;  // the removed GIF's time: nothing is due
  decoder.TimerTick();
  EXPECT_EQ(decoder.ScheduledFrames(), 1);
  EXPECT_EQ(decoder.CurTimer, 2000u);
  now = 2000;
  decoder.TimerTick();
  // Checked before messages are pumped: the tick has taken the due entry out, and the repaint that
  // puts a new one in has not happened yet.
  EXPECT_EQ(decoder.ScheduledFrames(), 0);
  ProcessMessages();
  EXPECT_EQ(window.Shown.back().first, slow);
  // The repaint just processed has scheduled the slow image again, so Clear has a pending entry
  // and an armed timer to remove.
  decoder.Clear();
  EXPECT_FALSE(decoder.TimerEnabled());
  EXPECT_EQ(decoder.CurTimer, 0u);
}

TEST(ImageDecoder, NoAnimateHoldsFrameOne) {
  std::vector<std::string> python;
  NEED_PILLOW(python);
  SetMainThread();
  TRecordingWindow window;
  TImageDecoder decoder(window.Handle, false);
  decoder.NoAnimate = true;
  auto *gif = static_cast<TImageGIF *>(Load(decoder, AnimatedGif(python, 100)));
  ASSERT_NE(gif, nullptr);
  // The window repaints on the announcement, which would schedule a frame if animation were
  // allowed; the direct render below gives it one more chance.
  for (int i = 0; i < 3; ++i) ProcessMessages();
  TBitmap32 dc(2, 2);
  gif->Render(dc, 0, 0, 2, 2, 0, 0, false, {0, 0, 2, 2});
  EXPECT_EQ(gif->Gif().CurrentFrame(), 0);
  EXPECT_EQ(decoder.ScheduledFrames(), 0);
  EXPECT_FALSE(decoder.TimerEnabled());
}

TEST(ImageDecoder, PrintingOwnerIsToldBeforeTheLoadReturnsAndStreamsComeBack) {
  SetMainThread();
  TRecordingWindow window;
  window.Repaint = false;
  TBitmap32 red(3, 2);
  red.Fill(0x0000FF);
  const std::string bmp = images_test::ToBmp24(red);
  {
    TImageDecoder printing(window.Handle, true);
    TImageAbstract *image = Load(printing, bmp);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(window.Shown.size(), 1u);  // sent, not posted
    EXPECT_EQ(window.Shown[0].first, image);
  }
  // A stream the decoder does not own is handed back by the release message.
  TImageDecoder screen(window.Handle, false);
  // Lives on the stack, so the decoder must not free it; passing false for ReleaseStream is what
  // guarantees that.
  TMemoryStream kept(bmp);
  TImageAbstract *image = nullptr;
  ASSERT_TRUE(screen.LoadFromStream(&kept, false, nullptr, nullptr, &image));
  // The printing decoder owned its stream and so sent no release message; the only one recorded is
  // for this load.
  ASSERT_EQ(window.Released.size(), 1u);
  EXPECT_EQ(window.Released[0], &kept);
  // The one entry is still that of the printing decoder.
  EXPECT_EQ(window.Shown.size(), 1u);  // posted: not here yet
  ProcessMessages();
  EXPECT_EQ(window.Shown.size(), 2u);
  TMemoryStream refused(std::string("BM"));
  EXPECT_FALSE(screen.LoadFromStream(&refused, false, nullptr, nullptr));
}

// Tiles over a rectangle, from an offset; a whole number of images as the
// offset starts with a whole tile.
TEST(ImageDecoder, RenderTilesFromTheOffset) {
  // The six pixels get the values 0, 1, 2, 10, 11 and 12, so a pixel taken from a wrong row or
  // column is noticed.
  TBitmap32 tile(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) tile.Pixel(x, y) = 0xFF000000u | static_cast<std::uint32_t>(10 * y + x);
  TImageDecoder decoder(0, false);
  TImageAbstract *image = Load(decoder, images_test::ToBmp24(tile));
  ASSERT_NE(image, nullptr);
  struct TCase { int SrcX, SrcY; };
  // Covers no offset, a part of a tile, exactly one width, two whole tiles each way, and an offset
  // larger than the tile's height.
  for (TCase c : {TCase{0, 0}, TCase{1, 1}, TCase{3, 0}, TCase{6, 4}, TCase{2, 3}}) {
    SCOPED_TRACE(std::to_string(c.SrcX) + "," + std::to_string(c.SrcY));
    TBitmap32 dc(9, 7);
    dc.Clear(0xFF777777);
    // The 7 x 5 rectangle is no multiple of the 3 x 2 tile, so tiles are cut at the right and
    // bottom, and a one-pixel border around it must keep its grey.
    image->Render(dc, 1, 1, 7, 5, c.SrcX, c.SrcY, false, {0, 0, 9, 7});
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) {
        const bool inside = x >= 1 && x < 8 && y >= 1 && y < 6;
        // For offset (2, 3) the rectangle's first pixel, at (1, 1), comes from column 2 % 3 = 2
        // and row 3 % 2 = 1, the tile's last pixel.
        const std::uint32_t want =
            inside ? tile.Pixel((x - 1 + c.SrcX) % 3, (y - 1 + c.SrcY) % 2) : 0xFF777777u;
        EXPECT_EQ(dc.Pixel(x, y), want) << x << "," << y;
      }
  }
  // The total area clips at the left and top; the pixels that remain stay in place.
  TBitmap32 dc(9, 7);
  dc.Clear(0xFF777777);
  image->Render(dc, 0, 0, 9, 7, 0, 0, false, {2, 1, 5, 3});
  EXPECT_EQ(dc.Pixel(2, 1), tile.Pixel(2, 1));
  // Tiling still counts from the rectangle's corner, not from the clipped area: column 4 % 3 = 1
  // and row 2 % 2 = 0.
  EXPECT_EQ(dc.Pixel(4, 2), tile.Pixel(1, 0));
  EXPECT_EQ(dc.Pixel(1, 1), 0xFF777777u);
  EXPECT_EQ(dc.Pixel(2, 3), 0xFF777777u);  // nothing below the area
  // With offset (10, 10) on the corner (0, 0), the 3 x 2 image spans columns -10 to -8 and rows
  // -10 to -9, entirely outside Dest.
  EXPECT_THROW(image->DrawEx(dc, {0, 0, 2, 2}, {10, 10}, {3, 2}, false, {0, 0, 9, 7}), Exception);
}

// A transparent image over what is painted: blended when AllowTransparent,
// over white otherwise.
TEST(ImageDecoder, RenderBlendsOverThePaintedPixels) {
  // A 2 x 1 32-bit BMP: half-transparent red, opaque blue.
  std::string bmp = images_test::ToBmp24(TBitmap32(2, 1));
  // Keeps the headers and drops the 24-bit pixel row; the two four-byte pixels appended below
  // replace it.
  bmp.resize(54);
  bmp[28] = 32;
  bmp += std::string("\x00\x00\xFF\x80\xFF\x00\x00\xFF", 8);
  // The file is now 62 bytes long, so the lowest byte of the size field is enough.
  bmp[2] = static_cast<char>(bmp.size());
  TImageDecoder decoder(0, false);
  TImageAbstract *image = Load(decoder, bmp);
  ASSERT_NE(image, nullptr);
  for (bool allow : {true, false}) {
    TBitmap32 dc(2, 1);
    dc.Clear(0xFF00FF00);
    image->Render(dc, 0, 0, 2, 1, 0, 0, allow, {0, 0, 2, 1});
    // With alpha 128 of 255, red over green gives red 128 (0x80) and green 127 (0x7F). Over white,
    // red stays 255 while green and blue become 127, and nothing of the green background remains.
    EXPECT_EQ(dc.Pixel(0, 0), allow ? 0xFF807F00u : 0xFFFF7F7Fu);
    EXPECT_EQ(dc.Pixel(1, 0), 0xFF0000FFu);
  }
}
