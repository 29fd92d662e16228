// Feeds arbitrary bytes to the readers of a maintenance archive's stored
// forms: the packed form of a payload and the listing of an item region.
// Lengths of any size, negative lengths and descriptors cut anywhere must
// end in a result code or a shorter list, never a crash, a hang or a large
// allocation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "backup/archive_blocks.h"
#include "backup/backup_thread.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string bytes(reinterpret_cast<const char *>(Data), Size);
  {
    TMemoryStream src(bytes), dst;
    const int r = UnpackBlockStream(src, dst);
    if (r < 0 || r > 3) std::abort();
    // Every block holds at most 102,400 bytes behind its 12-byte header.
    if (dst.GetSize() > static_cast<std::int64_t>(Size / 12 + 1) * 102400) std::abort();
  }
  {
    TBckProcessThread worker;  // no window: reports go nowhere
    TMemoryStream f(bytes);
    auto list = worker.GetDataListW(f, u"fuzz.plk", f.GetSize());
    if (list) {
      for (const auto &d : *list) {
        const long long at = std::atoll(d->GetItem(26).c_str()), len = std::atoll(d->GetItem(29).c_str());
        if (at < 0 || len < 0 || at + len > static_cast<long long>(Size)) std::abort();
      }
    }
  }
  return 0;
}
