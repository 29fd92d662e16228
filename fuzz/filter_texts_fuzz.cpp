// Reads arbitrary text (UTF-8 or not) as a filter's text form, writes the
// filter back and reads that again. Nothing may read out of range or nest
// without bound, and the written form must read back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "filters/rules/message_filters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::u16string text;
  text.reserve(size / 2 + 1);
  // Two bytes a character, so that every UTF-16 unit can appear.
  for (std::size_t i = 0; i + 1 < size; i += 2)
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  TMessageFilter first;
  int pos = 1;
  first.SetText(text, pos);
  if (pos < 1 || pos > static_cast<int>(text.size()) + 2) std::abort();
  first.SetUID(u"[fuzz]");
  const std::u16string written = first.GetText();
  TMessageFilter second;
  pos = 1;
  second.SetText(written, pos);
  if (second.GetText() != written) std::abort();
  return 0;
}
