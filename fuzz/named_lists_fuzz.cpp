// Feeds arbitrary UTF-8 to the readers of the two list texts. They must load
// or refuse with EListData, never crash, and a loaded list must write texts
// that read back to the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/utf.h"
#include "templates/forms/named_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 65536) return 0;
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  const std::size_t cut = bytes.find('\n');
  const std::u16string structText = Utf8ToUtf16(bytes.substr(0, cut));
  const std::u16string dataText = cut == std::string::npos ? std::u16string() : Utf8ToUtf16(bytes.substr(cut + 1));
  TListData ld;
  try {
    ld.LoadStructFromStr(structText);
    ld.LoadDataFromStr(dataText);
  } catch (const EListData &) {
    return 0;
  }
  TListData back;
  back.LoadStructFromStr(ld.SaveStructToStr());
  back.LoadDataFromStr(ld.SaveDataToStr());
  if (back.SaveStructToStr() != ld.SaveStructToStr() || back.SaveDataToStr() != ld.SaveDataToStr()) std::abort();
  return 0;
}
