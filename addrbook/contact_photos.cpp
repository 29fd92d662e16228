#include "addrbook/contact_photos.h"

#include <algorithm>

#include "foundation/png_images.h"
#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "render/images/bitmap_utils.h"
#include "render/images/bmp_reader.h"
#include "render/images/gif_images.h"
#include "render/images/jpeg_glue.h"
#include "render/images/resamplers.h"

TPhotoFormat PhotoSignatureOf(const std::string &Head) {
  if (Head.starts_with("BM")) return TPhotoFormat::Bmp;
  if (Head.starts_with("\x89PN")) return TPhotoFormat::Png;
  if (Head.starts_with("GIF")) return TPhotoFormat::Gif;
  if (Head.starts_with("\xFF\xD8\xFF")) return TPhotoFormat::Jpeg;
  return TPhotoFormat::Unknown;
}

TPhotoFormat PhotoFormatOf(const std::string &Head, const std::u16string &FileName) {
  if (TPhotoFormat F = PhotoSignatureOf(Head); F != TPhotoFormat::Unknown) return F;
  std::u16string ext;
  const std::size_t dot = FileName.rfind(u'.');
  const std::size_t slash = FileName.find_last_of(u"/\\");
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash))
    ext = UpperCaseW(FileName.substr(dot));
  if (ext == u".BMP") return TPhotoFormat::Bmp;
  if (ext == u".PNG") return TPhotoFormat::Png;
  if (ext == u".GIF") return TPhotoFormat::Gif;
  return TPhotoFormat::Jpeg;
}

namespace {

// A picture with transparency drawn over opaque black, as a photo is shown.
void MakeOpaque(TBitmap32 &B) {
  for (int y = 0; y < B.Height(); ++y) {
    std::uint32_t *row = B.ScanLine(y);
    for (int x = 0; x < B.Width(); ++x) {
      const std::uint32_t p = row[x], a = p >> 24;
      auto ch = [&](int Shift) { return (((p >> Shift) & 0xFF) * a / 255) << Shift; };
      row[x] = 0xFF000000u | ch(16) | ch(8) | ch(0);
    }
  }
}

}  // namespace

bool DecodePhoto(const std::string &Data, TPhotoFormat Format, TBitmap32 &Out, bool KeepAlpha) {
  try {
    TBitmap32 picture;
    switch (Format) {
      case TPhotoFormat::Bmp: {
        TBmpError error;
        if (!ReadBmpImage(Data, picture, error)) return false;
        break;
      }
      case TPhotoFormat::Png: {
        TMemoryStream s(Data);
        bool transparent = false;
        LoadPngToBitmap32(picture, s, transparent);
        if (transparent && !KeepAlpha) MakeOpaque(picture);
        break;
      }
      case TPhotoFormat::Gif: {
        TMemoryStream s(Data);
        TGIFImage gif;
        if (!gif.LoadFromStream(s) || gif.FrameCount() == 0) return false;
        picture = gif.Frame(0);
        if (!KeepAlpha) MakeOpaque(picture);
        break;
      }
      case TPhotoFormat::Jpeg: {
        TMemoryStream s(Data);
        TMemoryStream bmp;
        if (!DecodeJpegToBmp(s, bmp, 24)) return false;
        TBmpError error;
        if (!ReadBmpImage(bmp.DataString(), picture, error)) return false;
        break;
      }
      case TPhotoFormat::Unknown: return false;
    }
    if (picture.Empty()) return false;
    Out = std::move(picture);
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

TBitmap32 FitPhoto(const TBitmap32 &Source, int Width, int Height, TColor Background) {
  TBitmap32 out(Width, Height);
  out.Fill(Background);
  if (Source.Empty() || Width <= 0 || Height <= 0) return out;
  int w = Width, h = static_cast<int>(static_cast<std::int64_t>(Source.Height()) * Width / Source.Width());
  if (h > Height) {
    h = Height;
    w = static_cast<int>(static_cast<std::int64_t>(Source.Width()) * Height / Source.Height());
  }
  w = std::max(w, 1);
  h = std::max(h, 1);
  TBitmap32 src(Source);
  SetLanczosResampler(src);
  TBitmap32 scaled;
  ResampleBitmap32(src, scaled, w, h);
  const int x0 = (Width - w) / 2, y0 = (Height - h) / 2;
  for (int y = 0; y < scaled.Height(); ++y)
    for (int x = 0; x < scaled.Width(); ++x) out.Pixel(x0 + x, y0 + y) = scaled.Pixel(x, y) | 0xFF000000u;
  return out;
}

std::string Bitmap32ToBmp(const TBitmap32 &Bitmap) {
  const int w = Bitmap.Width(), h = Bitmap.Height();
  const std::uint32_t stride = (static_cast<std::uint32_t>(w) * 3 + 3) & ~3u;
  const std::uint32_t image = stride * static_cast<std::uint32_t>(h), offset = 14 + 40;
  std::string out;
  out.reserve(offset + image);
  auto u16 = [&out](std::uint32_t V) {
    out += static_cast<char>(V & 0xFF);
    out += static_cast<char>((V >> 8) & 0xFF);
  };
  auto u32 = [&u16](std::uint32_t V) {
    u16(V & 0xFFFF);
    u16(V >> 16);
  };
  out += "BM";
  u32(offset + image);
  u32(0);
  u32(offset);
  u32(40);
  u32(static_cast<std::uint32_t>(w));
  u32(static_cast<std::uint32_t>(h));
  u16(1);
  u16(24);
  u32(0);
  u32(image);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  for (int y = h - 1; y >= 0; --y) {
    const std::uint32_t *row = Bitmap.ScanLine(y);
    std::uint32_t n = 0;
    for (int x = 0; x < w; ++x, n += 3) {
      out += static_cast<char>(row[x] & 0xFF);
      out += static_cast<char>((row[x] >> 8) & 0xFF);
      out += static_cast<char>((row[x] >> 16) & 0xFF);
    }
    for (; n < stride; ++n) out += '\0';
  }
  return out;
}

std::string EncodePhotoJpeg(const TBitmap32 &Bitmap) {
  TMemoryStream bmp(Bitmap32ToBmp(Bitmap));
  TMemoryStream jpeg;
  EncodeBmpToJpeg(bmp, jpeg);
  return jpeg.DataString();
}
