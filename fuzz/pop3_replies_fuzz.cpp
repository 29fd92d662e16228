// Feeds arbitrary server output to the POP3 reply reader in chunks of the
// sizes the input chooses, reading single lines and multi-line answers in
// the order a session does, and gives the answers to the server message
// list as LIST and UIDL answers. Endless lines, missing terminators and
// absurd message numbers must end with an error or the end of the input,
// never a crash, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/pop3/pop3_msg_list.h"
#include "net/pop3/pop3_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  if (Size < 1) return 0;
  const std::size_t Chunk = 1 + Data[0] % 64;
  std::size_t Pos = 1;
  TPopReplyReader R(
      [&](void *Buf, std::int64_t Len) -> std::int64_t {
        const std::size_t N = std::min<std::size_t>({Chunk, static_cast<std::size_t>(Len), Size - Pos});
        std::memcpy(Buf, Data + Pos, N);
        Pos += N;
        return static_cast<std::int64_t>(N);
      },
      4096);
  TPopMsgList L;
  for (int Step = 0; Step < 64; ++Step) {
    std::string Line;
    if (R.ReadLine(Line) != TPopReplyReader::prLine) break;
    if (Line.size() > 4096) std::abort();
    std::string Text;
    const auto M = R.ReadMultiLine(Step % 2 == 0, 1 << 16, Text);
    if (M != TPopReplyReader::pmOK) {
      if (!Text.empty()) std::abort();
      break;
    }
    if (Text.size() > (1 << 16)) std::abort();
    if (Step % 2) L.SetUIDs(Text);
    else L.SetSizes(Text);
    for (std::int32_t I = 0; I < L.Count(); ++I) {
      if (!L.GetUID(I).empty() && !IsValidPopUid(L.GetUID(I))) std::abort();
    }
    if (L.Capacity() > static_cast<std::int32_t>(Size) + 8) std::abort();
  }
  return 0;
}
