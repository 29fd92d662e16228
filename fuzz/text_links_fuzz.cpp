// Feeds arbitrary UTF-16 text to the editor's link finder and word scans:
// the first byte gives the prefix length, the rest is read as UTF-16 code
// units. The marks must cover the text exactly and leave the prefix alone,
// and every scan must answer a position inside the text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "texteditor/char_classes.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  if (Size == 0) return 0;
  const int prefix = Data[0] % 32;
  std::u16string text;
  for (std::size_t i = 1; i + 1 < Size; i += 2) text += static_cast<char16_t>(Data[i] | (Data[i + 1] << 8));
  const int len = static_cast<int>(text.size());

  std::string marks;
  const bool found = texteditor::FindLinks(text, marks, prefix);
  Check(!found || marks.size() == text.size());
  if (found)
    for (int i = 0; i < prefix && i < len; ++i) Check(marks[i] == '\x01');

  for (int p = 0; p <= len + 1; p += 1 + len / 16) {
    int end = -1;
    const int next = texteditor::NextWordStart(text, p, &end);
    Check(next >= 0 && next <= len + 1);
    Check(texteditor::NextWordBreak(text, p) <= len);
    const int prev = texteditor::PrevWordStart(text, p, &end);
    Check(prev == -1 || (prev >= 1 && prev <= len && end >= prev - 1 && end <= len));
  }
  return 0;
}
