// Feeds arbitrary UTF-16 text to the editor's normaliser: what comes out
// holds no tab, LF or NUL, and text already normal comes out unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "texteditor/text_normaliser.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < Size; i += 2) text += static_cast<char16_t>(Data[i] | (Data[i + 1] << 8));
  TWTextEmailNormaliser &n = EmailNormaliser();
  const bool normal = n.IsNormal(text.data(), static_cast<int>(text.size()));
  std::u16string out = text;
  n.NormaliseWStr(out);
  if (normal) Check(out == text);
  else
    Check(out.find_first_of(std::u16string(u"\t\n\0", 3)) == std::u16string::npos);
  Check(n.IsNormal(out.data(), static_cast<int>(out.size())));
  return 0;
}
