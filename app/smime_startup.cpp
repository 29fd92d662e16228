// Start-up wiring of S/MIME beyond its own folder: the TLS system engine
// checks server chains with the system certificates' purpose check and its
// trust texts, the viewer's "Import Certificate" and the certificate
// window's "Add to address book" store certificates where the S/MIME engine
// in use keeps other people's certificates.

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "net/tls/tls_verify.h"
#include "security/objects/security_frame.h"
#include "security/smime/smime_cert_view.h"
#include "security/smime/smime_decoder.h"
#include "security/smime/smime_store_import.h"
#include "security/smime/smime_system_certs.h"

namespace {

TTlsSystemChainVerdict CheckServerChain(X509 *Leaf, const std::vector<X509 *> &Intermediates, int SecurityLevel) {
  TCertCheckExtras extras;
  extras.Certs = Intermediates;
  extras.SecurityLevel = SecurityLevel;
  // The intermediates too must allow server authentication (their extended
  // key usage), as a TLS verifier holds them to.
  extras.ChainPurpose = X509_PURPOSE_SSL_SERVER;
  TTlsSystemChainVerdict v;
  v.Result = VerifyCertForPurpose(Leaf, v.TrustStatus, v.PolicyStatus, &extras, nullptr, cpServerTLS, nullptr);
  if (v.TrustStatus) v.TrustText = TrustStatusText(v.TrustStatus, u" ");
  return v;
}

struct TSmimeWiring {
  TSmimeWiring() {
    TlsSystemChainCheck() = CheckServerChain;
    SecurityObjectServices().ImportPKCS7Certificates = [](const std::string &PKCS7, TForm *, TUser *Root,
                                                          const std::string &SenderAscii) {
      if (TSecureMailDecoderAbstract *decoder = CurrentSmimeDecoder())
        decoder->CertImportPKCS7(PKCS7, SenderAscii, Root, 0);
    };
    CertAddressBooks() = &EngineCertPlaces();
  }
};
TSmimeWiring gSmimeWiring;

}  // namespace
