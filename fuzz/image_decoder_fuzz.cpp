// Feeds arbitrary bytes to the image decoder (format recognition, the BMP,
// PNG, GIF and JPEG readers) and to the JPEG-to-BMP glue at each screen
// depth: every call must answer, any picture it makes must paint, and no
// header may make it allocate more than the size limits allow.

#include <cstddef>
#include <cstdint>
#include <string>

#include "render/images/image_decoder.h"
#include "render/images/jpeg_glue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string input(reinterpret_cast<const char *>(Data), Size);
  {
    TMemoryStream s(input);
    TImageDecoder::GetStreamType(s);
  }
  TImageDecoder decoder(0, false);
  TImageAbstract *image = nullptr;
  TImageSize size;
  if (decoder.LoadFromStream(new TMemoryStream(input), true, nullptr, &size, &image)) {
    if (!image || size.Width <= 0 || size.Height <= 0) __builtin_trap();
    TBitmap32 dc(16, 16);
    image->Render(dc, 0, 0, 16, 16, static_cast<int>(Size % 7), 3, true, {0, 0, 16, 16});
    image->Render(dc, 2, 2, 12, 12, 0, 0, false, {1, 1, 15, 15});
  }
  for (int bits : {4, 8, 24}) {
    TMemoryStream src(input), dst;
    DecodeJpegToBmp(src, dst, bits);
  }
  return 0;
}
