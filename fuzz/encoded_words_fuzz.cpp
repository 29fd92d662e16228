// Feeds arbitrary header text to the encoded-word decoder (both modes), the
// Punycode and IDN decoders and the modified UTF-7 decoder; checks output
// bounds and that the encoders' output decodes back to what went in.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "msgformat/charset_registry.h"
#include "msgformat/encoded_words.h"
#include "msgformat/imap_utf7.h"
#include "msgformat/punycode.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  std::string_view text(reinterpret_cast<const char *>(Data), Size);

  for (bool quote : {false, true}) {
    std::u16string w;
    int codePage = -1;
    DecodeHeaderWithCodePage(text, 0, quote, w, codePage);
    // A decoded byte gives at most two units (a converter's surrogate pair),
    // quoting adds a backslash per double quote and two quotes per word.
    Check(w.size() <= 3 * Size + 2);
  }

  std::u16string host = DecodePunycodeHost(text);
  Check(host.size() <= 2 * Size);
  std::u16string addr;
  DecodeIDNAddress(text, true, addr);

  std::u16string utf7;
  DecodeImapUTF7(text, utf7);
  Check(utf7.size() <= Size);

  // UTF-16 made of the input bytes survives modified UTF-7.
  std::u16string wide;
  for (std::size_t i = 0; i + 1 < Size; i += 2)
    wide += static_cast<char16_t>(Data[i] << 8 | Data[i + 1]);
  std::string a;
  EncodeImapUTF7(wide, a);
  std::u16string back;
  DecodeImapUTF7(a, back);
  Check(back == wide);

  // Encoded words come back as the converter reads the bytes.
  if (Size > 0) {
    bool qp = Data[0] & 1;
    std::string r;
    EncodeHeaderWord(text, "iso-8859-1", qp, false, false, r);
    if (r != text) {
      std::string bytes(text);
      std::u16string expected = GetXlatByName("iso-8859-1")->ToUnicode(bytes);
      while (!expected.empty() && expected.back() == u'\0') expected.pop_back();
      std::u16string decoded;
      DecodeHeaderW(r, false, decoded);
      Check(decoded == expected);
    }
  }
  return 0;
}
