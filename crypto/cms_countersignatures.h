#pragma once
// Counter-signatures of CMS signers: the SignerInfos in a signer's unsigned
// attribute countersignature, each signing the signer's signature value.
// They are read with our own DER code (OpenSSL keeps no counter-signatures),
// their signatures checked against the certificates at hand, and the ones
// nested in them read the same way to a bounded depth.

#include <openssl/cms.h>
#include <openssl/types.h>

#include <ctime>
#include <string>
#include <vector>

// One counter-signer.
struct TCmsCounterSigner {
  X509 *Cert = nullptr;            // its certificate among the candidates (a reference; null when not found)
  std::string IssuerDer;           // the DER Name of its issuer when the identifier gives one
  bool SignatureGood = false;      // digest and signature checked with Cert's key
  std::time_t SigningTime = 0;     // its signed signing time, 0 without one
  std::vector<TCmsCounterSigner> Nested;  // the counter-signatures of this counter-signature

  TCmsCounterSigner() = default;
  TCmsCounterSigner(TCmsCounterSigner &&O) noexcept;
  TCmsCounterSigner &operator=(TCmsCounterSigner &&O) noexcept;
  TCmsCounterSigner(const TCmsCounterSigner &) = delete;
  TCmsCounterSigner &operator=(const TCmsCounterSigner &) = delete;
  ~TCmsCounterSigner();
};

// The counter-signatures of a signer, in their order; their certificates
// are looked for in Candidates (the certificates the message carries and
// those found elsewhere). Damaged ones are skipped.
std::vector<TCmsCounterSigner> ReadCounterSignatures(CMS_SignerInfo *Si, STACK_OF(X509) *Candidates);

// The same over the DER SignerInfos of a countersignature attribute and the
// signature value they sign; Depth counts the levels above.
std::vector<TCmsCounterSigner> ReadCounterSignerInfos(const std::vector<std::string> &SignerInfosDer,
                                                      const std::string &SignedValue, STACK_OF(X509) *Candidates,
                                                      int Depth = 0);
