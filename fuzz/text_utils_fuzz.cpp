// Feeds arbitrary bytes to the text and character-set routines that read
// outside input: none may read out of range, loop or fail an invariant.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/charsets.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

// Sends the same input through the routines as raw bytes and as the wide string made from them.
// Many results are dropped, because those calls are only there to show a crash or a hang; the
// others are checked by round trip, by length or by progress.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  std::u16string wide = BytesAsWide(bytes);

  if (IsValidUtf8(bytes) && Utf16ToUtf8(Utf8ToUtf16(bytes)) != bytes) std::abort();
  DecodeUtf8OrAnsi(bytes);
  MarkedUtf8ToWide(bytes);
  W8ToWide(bytes);
  for (int cp : {1252, 932, 65001, 50220}) {
    bool invalid = false;
    CodePageToUnicodeChecked(bytes, cp, invalid);
    UnicodeToCodePage(wide, cp);
  }

  std::string folded = WrapHeaderLineA(bytes, "\r\n ", "\t ", size % 97);
  // Folding may add breaks but must not lose bytes; the width argument runs from 0 to 96, so 100
  // bytes give 3.
  if (folded.size() < bytes.size()) std::abort();
  std::string unescaped = bytes;
  UnescapeBackslashHexA(unescaped);
  UnescapeHexA(bytes);
  UnescapeSpecialToW(bytes);
  if (UnescapeHexA(EscapeSpecialA(bytes)) != bytes) std::abort();
  CsvQuoteA(bytes, true);
  AdjustLineBreaksMbcs(bytes, 1);
  StrToUIntDefA(bytes, -1);
  StrToInt64DefA(bytes, -1);
  std::int32_t v;
  TryHexToIntA(bytes, v);

  std::u16string s = wide, token;
  // Each cut must shorten the string, even one that starts with a space, or this loop would never
  // end.
  while (!s.empty()) {
    std::size_t before = s.size();
    CutTokenW(s, token, u' ');
    if (s.size() >= before) std::abort();
  }
  // Positions count from 1, so one equal to the size is still inside the string.
  std::size_t pos = 1;
  std::string tokenA;
  while (pos <= bytes.size()) NextTokenBySetA(bytes, pos, " ,;", tokenA);
  std::u16string first, middle, last;
  SplitPersonName(wide, first, middle, last);
  PlainTextToHtmlA(wide);
  SwapCaseW(wide);
  std::u16string r = wide;
  ReplaceAllTextW(u"a", u"bb", r);
  return 0;
}
