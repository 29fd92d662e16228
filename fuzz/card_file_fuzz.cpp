// Feeds arbitrary bytes to the card-file reader. It must load or refuse with
// an Exception, never crash; a loaded form must save and load again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/exceptions.h"
#include "templates/forms/card_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 262144) return 0;
  TCardFile form;
  try {
    form.LoadFromString(std::string(reinterpret_cast<const char *>(data), size));
  } catch (const Exception &) {
    return 0;
  }
  TMemoryStream out;
  form.SaveUnencrypted(out);
  TCardFile again;
  again.LoadFromString(out.DataString());
  return 0;
}
