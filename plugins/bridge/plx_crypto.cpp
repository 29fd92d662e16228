#include "plugins/bridge/plx_crypto.h"

#include <openssl/x509.h>

#include <memory>
#include <vector>

#include "crypto/cert_wrappers.h"
#include "crypto/root_certificates.h"
#include "crypto/smime_cert_services.h"
#include "net/tls/tls_verify.h"
#include "plugins/bridge/plx_bridge.h"
#include "plugins/plx_objects.h"

namespace {

struct TX509Free {
  void operator()(X509 *C) const { X509_free(C); }
};
using TX509Ptr = std::unique_ptr<X509, TX509Free>;

// The certificate of exactly these bytes, or null.
TX509Ptr ParseDer(const std::uint8_t *P, long N) {
  const unsigned char *p = P;
  TX509Ptr c(d2i_X509(nullptr, &p, N));
  if (c && p != P + N) c.reset();
  return c;
}

bool SameIssuerSerial(X509 *A, X509 *B) {
  return X509_NAME_cmp(X509_get_issuer_name(A), X509_get_issuer_name(B)) == 0 &&
         ASN1_INTEGER_cmp(X509_get0_serialNumber(A), X509_get0_serialNumber(B)) == 0;
}

std::vector<std::uint8_t> IssuerDer(X509 *C) {
  unsigned char *out = nullptr;
  const int n = i2d_X509_NAME(X509_get_issuer_name(C), &out);
  std::vector<std::uint8_t> v(out, out + (n > 0 ? n : 0));
  OPENSSL_free(out);
  return v;
}

std::vector<std::uint8_t> SerialBytes(X509 *C) {
  const ASN1_INTEGER *s = X509_get0_serialNumber(C);
  return std::vector<std::uint8_t>(s->data, s->data + s->length);
}

// Whether a certificate of C's issuer and serial number is known: among the
// trusted roots, the system's roots or the address books' certificates.
bool KnownCertificate(X509 *C) {
  for (const auto &der : TrustedRootBook().Roots())
    if (TX509Ptr r = ParseDer(der.data(), static_cast<long>(der.size())); r && SameIssuerSerial(r.get(), C))
      return true;
  for (const auto &r : SystemRootCertificates())
    if (r && r->Cert() && SameIssuerSerial(r->Cert(), C)) return true;
  return FindAddrBookCertByIssuerSerial() && FindAddrBookCertByIssuerSerial()(IssuerDer(C), SerialBytes(C));
}

}  // namespace

PLXRESULT CreatePLXCrypto(IPLXCrypto **Crypto) {
  if (!Crypto) return PLX_E_POINTER;
  *Crypto = nullptr;
  return PLX_E_NOTIMPL;
}

PLXRESULT AddTrustedCertificate(const void *Cert, std::int32_t Size) {
  return PLXGuarded([&]() -> PLXRESULT {
    if (!Cert || Size <= 0) return PLX_E_INVALIDARG;
    const auto *p = static_cast<const std::uint8_t *>(Cert);
    TX509Ptr c = ParseDer(p, Size);
    if (!c) return PLX_E_INVALIDARG;
    if (KnownCertificate(c.get())) return PLX_S_FALSE;
    std::unique_ptr<TCertWrapper> w =
        TCertWrapper::FromDer(std::vector<std::uint8_t>(p, p + Size), TSecretBytes(), nullptr);
    if (!w) return PLX_E_INVALIDARG;
    return PLXBridgeHooks().ConfirmTrustedRoot(*w) ? PLX_S_OK : PLX_E_FAIL;
  });
}
