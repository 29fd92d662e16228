// Loads arbitrary bytes as a message into the in-memory filter source and
// asks every text, a range of header fields and the address match. Nothing
// may read out of range, and a cached text must be the same when asked again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "filters/engine/msg_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  TMemContentMsgSource S;
  S.SetData(std::string(reinterpret_cast<const char *>(data), size));
  for (int id = 0; id < kMsgSrcFieldCount; ++id) {
    const auto ID = static_cast<TMsgSrcFieldID>(id);
    const std::u16string first = S.GetTextW(ID);
    if (S.GetTextW(ID) != first) std::abort();
  }
  for (const char16_t *name : {u"From", u"To", u"CC", u"Subject", u"Date", u"Message-ID", u"References",
                               u"Return-Path", u"X-Unknown", u"Received"}) {
    const int n = S.GetFieldCount(name);
    for (int i = 0; i <= n; ++i) S.GetFieldW(name, i);
  }
  std::u16string res;
  for (int m = mamSender; m <= mamSenderAllRcpts; ++m)
    S.MatchAddresses(static_cast<TMsgAddressMatch>(m), u"", {}, res);
  S.Size();
  S.Age();
  S.Priority();
  S.HasTags({u"1"}, true);
  return 0;
}
