// Feeds arbitrary bytes to the TNEF reader: it must either read attachments
// or refuse the data with EAbort, and every attachment it keeps has a safe
// single file name and a content type.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/exceptions.h"
#include "msgformat/tnef.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  TMemoryStream m(std::string(reinterpret_cast<const char *>(Data), Size));
  TTnefAttachmentList list;
  try {
    ReadTNEFAttachments(m, list);
  } catch (const EAbort &) {
  }
  for (const auto &a : list) {
    const auto &raw = static_cast<const TTnefRawAttachment &>(*a);
    if (raw.FileName.find_first_of(u"/\\") != std::u16string::npos) __builtin_trap();
    if (raw.FileName == u"." || raw.FileName == u"..") __builtin_trap();
    if (raw.ContentType.empty()) __builtin_trap();
  }
  return 0;
}
