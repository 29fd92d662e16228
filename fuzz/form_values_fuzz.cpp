// Feeds arbitrary bytes to the readers of form values files: the XML reader
// must scan or refuse with EFormValuesFile, the pairs reader split any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/utf.h"
#include "templates/forms/form_values.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 262144) return 0;
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  TXMLValueNotifier reader;
  std::size_t seen = 0;
  reader.OnContentNotify = [&seen](TXMLValueNotifier &, const std::u16string &Tag, const std::u16string &Content,
                                   std::int32_t) { seen += Tag.size() + Content.size(); };
  try {
    reader.Scan(bytes);
  } catch (const EFormValuesFile &) {
  }
  ParseFormValuesText(Utf8ToUtf16(bytes));
  // Without entities nothing a document reports can outgrow the document.
  if (seen > bytes.size()) __builtin_trap();
  return 0;
}
