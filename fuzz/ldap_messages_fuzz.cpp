// Feeds arbitrary bytes to the directory protocol's message decoding, as a
// hostile server's reply would reach it, and to the filter decoding. Deep
// nesting, lengths past the data and unknown tags must end in a failed
// decode, never a crash or a hang; a message that decodes writes itself in a
// form that decodes to the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "addrbook/ldap_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  std::size_t pos = 0;
  TLdapMessage m;
  const bool ok = m.SetData(Data, Size, pos);
  if (pos > Size) std::abort();
  if (ok) {
    const std::string once = m.GetData();
    TLdapMessage again;
    std::size_t p = 0;
    again.SetData(reinterpret_cast<const std::uint8_t *>(once.data()), once.size(), p);
    if (again.GetData() != once) std::abort();
  }
  pos = 0;
  if (auto f = DecodeLdapFilter(Data, Size, pos)) f->GetData();
  if (pos > Size) std::abort();
  return 0;
}
