/*
 * Decodes a PNG with libpng into a 32-bit bitmap, whatever its colour type. The file and resource
 * loaders open a stream and pass it to the stream loader, which has LoadPngToBitmap32 decode it
 * and picks the draw mode from the transparency found. Errors inside libpng come out as EPngError,
 * and the pixels go into a local bitmap that replaces the caller's only at the end.
 */
#include "foundation/png_images.h"

#include <png.h>

#include <vector>

#include "foundation/file_streams.h"
#include "foundation/program_resources.h"

namespace {

// libpng reports errors through these; the exception passes back through the
// library's frames to LoadPngToBitmap32, which destroys the read structures.
[[noreturn]] void PngError(png_structp, png_const_charp Message) { throw EPngError(Message ? Message : "PNG error"); }
// Does nothing, so that a picture with harmless oddities still loads; without a handler libpng
// would print its warnings to stderr.
void PngWarning(png_structp, png_const_charp) {}

// libpng takes a return from here as Length bytes delivered, so a short read has to throw.
void PngRead(png_structp Png, png_bytep Data, png_size_t Length) {
  auto *stream = static_cast<TStream *>(png_get_io_ptr(Png));
  if (!ReadFully(*stream, Data, static_cast<std::int64_t>(Length))) throw EPngError("The PNG data end too soon");
}

struct TPngReader {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  // Runs on every way out, including a throw between the two create calls, when Info is still
  // null.
  ~TPngReader() { png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr); }
};

}  // namespace

void LoadPngToBitmap32(TBitmap32 &Bitmap, TStream &Stream, bool &Transparent) {
  TPngReader r;
  r.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!r.Png) throw EPngError("Out of memory");
  r.Info = png_create_info_struct(r.Png);
  if (!r.Info) throw EPngError("Out of memory");
  png_set_read_fn(r.Png, &Stream, PngRead);
  png_set_user_limits(r.Png, MaxImageSide, MaxImageSide);
  // Text and other ancillary chunks are kept small; a huge one is an attack.
  png_set_chunk_malloc_max(r.Png, 8u << 20);
  png_read_info(r.Png, r.Info);
  const png_uint_32 width = png_get_image_width(r.Png, r.Info), height = png_get_image_height(r.Png, r.Info);
  // The size comes from the header alone, so this must stand before the bitmap is allocated.
  if (!ImageSizeAllowed(width, height)) throw EPngError("The PNG picture is too large");
  const int colorType = png_get_color_type(r.Png, r.Info);
  const bool hasTrns = png_get_valid(r.Png, r.Info, PNG_INFO_tRNS) != 0;
  const bool hasAlpha = hasTrns || (colorType & PNG_COLOR_MASK_ALPHA) != 0;
  png_set_expand(r.Png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_strip_16(r.Png);
  if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(r.Png);
  // Gives pictures without alpha a fourth byte of 0xFF, so that all have four bytes a pixel and
  // these are opaque.
  if (!hasAlpha) png_set_filler(r.Png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(r.Png);  // B, G, R, A in memory: one little-endian 0xAARRGGBB word
  const int passes = png_set_interlace_handling(r.Png);
  (void)passes;
  png_read_update_info(r.Png, r.Info);
  // libpng writes this many bytes into each row. A picture 7 pixels wide must give 28, or the rows
  // would not fit the bitmap's lines.
  if (png_get_rowbytes(r.Png, r.Info) != static_cast<png_size_t>(width) * 4) throw EPngError("Unexpected PNG format");
  TBitmap32 out(static_cast<int>(width), static_cast<int>(height));
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = reinterpret_cast<png_bytep>(out.ScanLine(static_cast<int>(y)));
  png_read_image(r.Png, rows.data());
  png_read_end(r.Png, nullptr);
  // An alpha channel may still be opaque throughout, so the pixels decide.
  bool transparent = false;
  if (hasAlpha)
    for (int y = 0; y < out.Height() && !transparent; ++y)
      for (int x = 0; x < out.Width(); ++x)
        if ((out.Pixel(x, y) >> 24) != 0xFF) {
          transparent = true;
          break;
        }
  // Nothing after the decoding may fail before both results are set.
  Transparent = transparent;
  Bitmap = std::move(out);
}

std::unique_ptr<TBitmap32> LoadPngBitmap32(TStream &Stream) {
  auto bitmap = std::make_unique<TBitmap32>();
  bool transparent = false;
  LoadPngToBitmap32(*bitmap, Stream, transparent);
  bitmap->DrawMode = transparent ? TDrawMode::dmBlend : TDrawMode::dmOpaque;
  return bitmap;
}

std::unique_ptr<TBitmap32> LoadPngBitmap32File(const std::u16string &FileName) {
  TDosStream file(FileName, foRead | foShareAllowRead, emAlways);
  return LoadPngBitmap32(file);
}

std::unique_ptr<TBitmap32> LoadPngBitmap32Res(const std::u16string &ResName) {
  TMemoryStream data(LoadProgramResource(ResName));
  return LoadPngBitmap32(data);
}
