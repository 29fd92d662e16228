// Feeds any bytes to the JSON reader, as a token reply of a contacts service
// would reach it, and writes what it read back: once read again (a number
// written without a fraction then reads as an integer), the text written
// stays the same. Nothing may crash, hang or use up the stack.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "addrbook/json_values.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  std::unique_ptr<TJSONarray> tree;
  try {
    tree = ParseJSON(std::string_view(reinterpret_cast<const char *>(Data), Size));
  } catch (const TJSONError &) {
    return 0;
  }
  if (!tree) return 0;
  const std::string text = ParseJSON(tree->JsonText())->JsonText();
  if (ParseJSON(text)->JsonText() != text) std::abort();
  return 0;
}
