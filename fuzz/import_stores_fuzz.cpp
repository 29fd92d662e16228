// Feeds arbitrary bytes to the readers of other mail programs' store files:
// the index walk and the message text chains of a ".dbx" file, and the
// record walk of a ".MBX" file. Offsets, counts and lengths of any value,
// trees and chains that loop, and files cut anywhere must end in a shorter
// list, never a crash, a hang or a read past the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "backup/msim_sources.h"
#include "backup/oe5_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string bytes(reinterpret_cast<const char *>(Data), Size);
  std::unique_ptr<TStoreBytes> S = StoreBytesOf(bytes);
  // Each object is read once and holds at least its 12-byte header.
  if (ReadDbxFolders(*S).size() > Size / 12) std::abort();
  const std::vector<Toe5_MessageInfo> messages = ReadDbxMessages(*S);
  if (messages.size() > Size / 12) std::abort();
  for (const Toe5_MessageInfo &M : messages) {
    std::string text;
    ReadDbxMessageText(*S, M.Position, text, 1 << 20);
    // Each block is read once and gives at most its 512 bytes.
    if (text.size() > (Size / 528 + 1) * 512) std::abort();
  }
  std::uint64_t total = 0;
  WalkMsimRecords(*S, [&](std::uint64_t At, std::uint32_t Len, std::uint64_t) {
    if (At + Len > Size) std::abort();
    total += Len;
    return true;
  });
  if (total > Size) std::abort();
  return 0;
}
