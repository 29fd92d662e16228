// Feeds arbitrary bytes to DecryptMessage as a DER ContentInfo. When the
// machine asks for key data it gets a fixed P-256 key for the first
// recipient, then a pass phrase; every answer must be one of the interface's
// result codes, and a finished context must stay finished. The same bytes go
// to the CompressedData reader, whose output is bounded.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "crypto/cms_compressed.h"
#include "crypto/msg_crypto_interface.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsResult(int rc) {
  return rc == mcrSuccess || rc == mcrNestedObject || rc == mcrKeyDataNeeded || rc == mcrPassphraseNeeded ||
         rc == mcrError || rc == mcrNothing;
}

const TSecretBytes &FixedKey() {
  static const TSecretBytes key = [] {
    EVP_PKEY *k = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    PKCS8_PRIV_KEY_INFO *p8 = k ? EVP_PKEY2PKCS8(k) : nullptr;
    unsigned char *der = nullptr;
    const int n = p8 ? i2d_PKCS8_PRIV_KEY_INFO(p8, &der) : 0;
    TSecretBytes out;
    if (n > 0) out.assign(der, der + n);
    OPENSSL_free(der);
    PKCS8_PRIV_KEY_INFO_free(p8);
    EVP_PKEY_free(k);
    return out;
  }();
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string bytes(reinterpret_cast<const char *>(Data), Size);
  auto crypto = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
  TMemoryStream in(bytes), out;
  int rc = crypto->DecryptMessage(in, out);
  Check(IsResult(rc));
  if (rc == mcrKeyDataNeeded) {
    TRecipientQuery q;
    crypto->QueryRecipients(q);
    Check(q.Issuers.size() == q.SNs.size() && q.SNs.size() == q.SessionKeys.size());
    const TSecretBytes &key = FixedKey();
    Check(crypto->SetKeyData(q.SessionKeys.empty() ? 0 : q.SessionKeys[0], key.data(), key.size(), nullptr,
                             kpaPlainPkcs8) == mcrSuccess);
    rc = crypto->DecryptMessage(in, out);
    Check(IsResult(rc) && rc != mcrKeyDataNeeded && rc != mcrPassphraseNeeded);
  }
  if (rc == mcrSuccess || rc == mcrNestedObject) Check(out.GetSize() <= static_cast<std::int64_t>(kMaxInflateBytes));
  const int again = crypto->DecryptMessage(in, out);
  Check(again == mcrError || again == mcrNothing || again == rc);

  TctCompressedData compressed;
  if (compressed.Decode(Data, Size) == 0)
    Check(compressed.Content.size() <= kMaxInflateBytes);
  return 0;
}
