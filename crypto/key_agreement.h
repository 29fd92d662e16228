#pragma once
// Ephemeral elliptic-curve Diffie-Hellman on OpenSSL's EVP_PKEY: X25519,
// P-256 (secp256r1) and P-384 (secp384r1), as the TLS key exchange uses them. A key pair is made
// per handshake; the peer's public value is checked before it is used.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <openssl/types.h>

#include "crypto/pkcs_objects.h"
#include "platform/object.h"

// The groups by their TLS NamedGroup numbers.
enum TKeyAgreementGroup : std::uint16_t {
  kagSecp256r1 = 23,
  kagSecp384r1 = 24,
  kagX25519 = 29,
};

class TKeyAgreement : public TObject {
public:
  explicit TKeyAgreement(TKeyAgreementGroup Group) : fGroup(Group) {}
  ~TKeyAgreement() override;
  TKeyAgreement(const TKeyAgreement &) = delete;
  TKeyAgreement &operator=(const TKeyAgreement &) = delete;

  TKeyAgreementGroup Group() const { return fGroup; }
  // Makes a fresh key pair; false on a library failure.
  bool GenerateKey();
  // Our public value: 32 bytes for X25519, an uncompressed point for the
  // prime curves (65 bytes for P-256, 97 for P-384).
  std::vector<std::uint8_t> PublicValue() const;
  // The shared secret with the peer's public value (same forms as PublicValue);
  // false for a value of the wrong size, a point off the curve or a zero result.
  bool DeriveShared(const void *PeerValue, std::size_t Size, TSecretBytes &Shared) const;

private:
  TKeyAgreementGroup fGroup;
  EVP_PKEY *fKey = nullptr;
};
