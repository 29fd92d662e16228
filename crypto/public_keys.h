#pragma once
// RSA public keys on OpenSSL's EVP_PKEY: the key of a certificate's BIT
// STRING or of its numbers, encryption with PKCS #1 v1.5 padding (the TLS
// pre-master secret) or raw.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <openssl/types.h>

#include "platform/object.h"

class TRandAbstract;

class TPublicKeyAlgorithm : public TObject {
public:
  TPublicKeyAlgorithm() = default;
  ~TPublicKeyAlgorithm() override;
  TPublicKeyAlgorithm(const TPublicKeyAlgorithm &) = delete;
  TPublicKeyAlgorithm &operator=(const TPublicKeyAlgorithm &) = delete;

  // The padding's random bytes come from the system generator whatever
  // generator is given; kept for the callers that pass one.
  void SetRandState(TRandAbstract *Generator) { fRand = Generator; }
  // Mode 4: public-key encryption; false for any other.
  bool SetMode(int Mode);
  // PKCS #1 v1.5 padding (default) or none (raw RSA, input as long as the modulus).
  void SetRawMode(bool Raw) { fRaw = Raw; }
  // The contents of a certificate's subjectPublicKey BIT STRING: a DER
  // RSAPublicKey (an optional leading unused-bits byte of 0 is accepted).
  bool SetPublicKeyBitString(const void *Data, std::size_t Size);
  // The key from its modulus and public exponent (big-endian bytes).
  bool SetPublicKeyNumbers(const std::string &Modulus, const std::string &Exponent);
  // Size of the modulus in bits (0 without a key).
  int PublicKeyBits() const;
  // Encrypts Size bytes into Output; false without a key or on failure.
  bool Apply(const void *Input, std::size_t Size, std::vector<std::uint8_t> &Output, std::size_t &OutputSize);

private:
  EVP_PKEY *fKey = nullptr;
  TRandAbstract *fRand = nullptr;
  int fMode = 0;
  bool fRaw = false;
};
