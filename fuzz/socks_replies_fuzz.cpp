// Feeds arbitrary proxy output to the SOCKS reply reading in the order a
// connection reads it: SOCKS5's method choice, its logon answer when the
// proxy asked for one and its connect reply, then, on what is left, a SOCKS4
// reply. Nothing may crash or read beyond what arrived, and the bound name
// that the client would greet with is always one a greeting can carry.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/socket/socket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  std::size_t pos = 0;
  const TSocksRecv recv = [&](void *Buffer, std::size_t Len) {
    if (Len > Size - pos) return false;
    std::memcpy(Buffer, Data + pos, Len);
    pos += Len;
    return true;
  };
  const int method = ReadSocks5MethodReply(recv);
  if (method != -1 && method != 0 && method != 2) std::abort();
  if (method == 2) ReadSocks5LogonReply(recv);
  if (method != -1) {
    std::string bound;
    if (ReadSocks5ConnectReply(recv, bound) && (!IsGreetingName(bound) || bound.size() > 255)) std::abort();
    if (!ReadSocks5ConnectReply(recv, bound) && !bound.empty()) std::abort();
  }
  ReadSocks4Reply(recv);
  if (pos > Size) std::abort();
  return 0;
}
