/*
 * Verifies a signature with a certificate's public key. A scheme number is first split into a
 * digest name and a padding kind, then the padding is matched against the kind of key, and only
 * then does OpenSSL hash the data and check the signature. Both public functions use the same
 * table, so a scheme is known exactly when it can be split.
 */
#include "crypto/signature_checks.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "crypto/crypto_providers.h"
#include "crypto/x509_certificates.h"

namespace {

enum TPadding { padPkcs1, padPss, padEcdsa };

// For an unknown scheme the outputs keep their old values.
bool SchemeParts(std::uint16_t Scheme, const char *&Digest, TPadding &Padding) {
  switch (Scheme) {
    case ssRsaPkcs1Sha256: Digest = "SHA2-256"; Padding = padPkcs1; return true;
    case ssRsaPkcs1Sha384: Digest = "SHA2-384"; Padding = padPkcs1; return true;
    case ssRsaPkcs1Sha512: Digest = "SHA2-512"; Padding = padPkcs1; return true;
    case ssEcdsaSecp256r1Sha256: Digest = "SHA2-256"; Padding = padEcdsa; return true;
    case ssEcdsaSecp384r1Sha384: Digest = "SHA2-384"; Padding = padEcdsa; return true;
    case ssEcdsaSecp521r1Sha512: Digest = "SHA2-512"; Padding = padEcdsa; return true;
    case ssRsaPssRsaeSha256: Digest = "SHA2-256"; Padding = padPss; return true;
    case ssRsaPssRsaeSha384: Digest = "SHA2-384"; Padding = padPss; return true;
    case ssRsaPssRsaeSha512: Digest = "SHA2-512"; Padding = padPss; return true;
    default: return false;
  }
}

}  // namespace

bool IsKnownSignatureScheme(std::uint16_t Scheme) {
  const char *d = nullptr;
  TPadding p = padPkcs1;
  return SchemeParts(Scheme, d, p);
}

bool VerifySignature(const TX509Certificate &Cert, std::uint16_t Scheme, const void *Data, std::size_t DataSize,
                     const void *Signature, std::size_t SignatureSize) {
  const char *digestName = nullptr;
  TPadding padding = padPkcs1;
  // Null Data is accepted with size 0, which checks a signature over empty content.
  if (!SchemeParts(Scheme, digestName, padding) || !Signature || (!Data && DataSize)) return false;
  // The two comparisons must agree: 0x0403 with an RSA key gives true against false and is
  // refused. An RSA-PSS key is refused even for the PSS schemes, which are the rsae ones.
  const TX509KeyKind kind = Cert.KeyKind();
  // rsae schemes and PKCS #1 need an rsaEncryption key; ECDSA an EC key.
  if ((padding == padEcdsa) != (kind == xkEC) || kind == xkRSAPSS || kind == xkUnknown) return false;
  const EVP_MD *md = FetchDigest(digestName);
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX *pctx = nullptr;
  // pctx belongs to ctx and is freed with it; the padding has to be set between this call and the
  // verification.
  bool ok = md && ctx && EVP_DigestVerifyInit_ex(ctx, &pctx, digestName, nullptr, nullptr, Cert.PublicKey(), nullptr) == 1;
  if (ok && padding == padPkcs1) ok = EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1;
  // The salt is as long as the digest, 32 bytes for SHA2-256, and MGF1 uses the same digest.
  if (ok && padding == padPss)
    ok = EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) == 1 &&
         EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, md) == 1;
  // Comparing with 1 also turns negative error results into false.
  ok = ok && EVP_DigestVerify(ctx, static_cast<const unsigned char *>(Signature), SignatureSize,
                              static_cast<const unsigned char *>(Data), DataSize) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}
