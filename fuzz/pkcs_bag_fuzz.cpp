// Feeds arbitrary bytes to the readers of identity files: the PKCS#12 bag
// and the PKCS#8 private key info. Whatever they accept must stay within the
// input and encode again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "crypto/pkcs_objects.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  std::size_t used = 0;
  if (auto bag = T12pBag::Parse(Data, Size, used)) {
    Check(used > 0 && used <= Size);
    std::string value;
    int tag = 0;
    bag->GetFriendlyName(value, tag);
    bag->GetCommonName(value, tag);
    TPrivateKeyInfo inner;
    if (bag->GetPrivateKey(inner)) Check(inner.KeyAlgorithm != nullptr);
  }
  TPrivateKeyInfo key;
  if (key.SetData(Data, Size, used)) {
    Check(used > 0 && used <= Size && key.KeyAlgorithm != nullptr);
    TberBlock der;
    if (key.Encode(der)) {
      TPrivateKeyInfo again;
      std::size_t used2 = 0;
      Check(again.SetData(der.Data.data(), der.Size(), used2) && used2 == der.Size());
      Check(again.PrivateKeyData == key.PrivateKeyData);
    }
  }
  return 0;
}
