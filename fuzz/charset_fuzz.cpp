// Feeds arbitrary bytes to the charset converters: the first byte picks a
// charset name, the rest is decoded, converted to the Windows charset and
// back, and re-encoded; the UTF-16 reading of the bytes goes through the
// header word encoder. Checks the bounds that callers rely on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "msgformat/charset_registry.h"
#include "msgformat/header_encoding.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const char *const kNames[] = {
    "koi8-r", "iso-2022-jp", "iso-2022-jp-3", "iso-2022-kr", "iso-2022-cn", "euc-jp", "shift_jis",
    "shift_jisx0213", "gb18030", "hz-gb-2312", "big5", "BIG5-HKSCS", "utf-7", "utf-8", "unicode",
    "unicodeFFFE", "windows-1252", "iso-8859-3", "x-EBCDIC-JapaneseAndKana", "x-iscii-de", "Johab",
    "euc-kr", "us-ascii", "x-IA5-German", "\"koi8-r\"", "x-unknown", "",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  if (Size == 0) return 0;
  const std::size_t count = sizeof kNames / sizeof kNames[0];
  TAbstractXLAT *x = GetXlatByName(kNames[Data[0] % count]);
  std::string_view bytes(reinterpret_cast<const char *>(Data + 1), Size - 1);

  bool errors = false;
  std::u16string text = x->ToUnicodeEx(bytes, errors);
  x->CanDecode(bytes, static_cast<int>(bytes.size()));
  std::string win = x->ConvertString(bytes);
  x->RevertString(win);
  std::string encoded = x->FromUnicode(text);
  x->CanEncode(text, static_cast<int>(text.size()));

  // The bytes read as UTF-16 units, lone surrogates included.
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  x->FromUnicode(units);
  std::string header = x->EncodeHeader(units, static_cast<THeaderEncodingMode>(Data[0] % 5), "\r\n ");
  // Plain ASCII text goes into the header unchanged.
  bool plain = true;
  for (char16_t c : units) plain = plain && c >= 32 && c <= 127;
  if (plain) Check(header.size() == units.size());
  return 0;
}
