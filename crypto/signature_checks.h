#pragma once
// Checks of signatures made by a certificate's key: RSA with PKCS #1 v1.5
// or PSS padding and ECDSA, named by their TLS SignatureScheme numbers.

#include <cstddef>
#include <cstdint>

class TX509Certificate;

enum TSignatureScheme : std::uint16_t {
  ssRsaPkcs1Sha256 = 0x0401,
  ssRsaPkcs1Sha384 = 0x0501,
  ssRsaPkcs1Sha512 = 0x0601,
  ssEcdsaSecp256r1Sha256 = 0x0403,
  ssEcdsaSecp384r1Sha384 = 0x0503,
  ssEcdsaSecp521r1Sha512 = 0x0603,
  ssRsaPssRsaeSha256 = 0x0804,
  ssRsaPssRsaeSha384 = 0x0805,
  ssRsaPssRsaeSha512 = 0x0806,
};

// Whether the scheme is one of the above.
bool IsKnownSignatureScheme(std::uint16_t Scheme);
// True when Signature is a valid signature of Data under the certificate's
// key by Scheme; false for a mismatch, a scheme the key cannot make (an RSA
// scheme with an EC key and the reverse) or an unknown scheme. ECDSA schemes
// are accepted with any curve the key has.
bool VerifySignature(const TX509Certificate &Cert, std::uint16_t Scheme, const void *Data, std::size_t DataSize,
                     const void *Signature, std::size_t SignatureSize);
