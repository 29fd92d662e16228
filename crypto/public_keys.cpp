/*
 * Holds one RSA public key, loaded either from DER or from its two numbers, and encrypts with it.
 * Both loaders build the new key completely before they replace fKey, so a failed load keeps the
 * old one. Apply needs a loaded key and a prior SetMode with amPublicKeyEncrypt, since fMode
 * starts at 0.
 */
#include "crypto/public_keys.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "crypto/block_ciphers.h"
#include "crypto/crypto_providers.h"

namespace {
// The largest modulus accepted from outside (16384 bits).
constexpr std::size_t kMaxKeyBytes = 2048 + 64;
}  // namespace

TPublicKeyAlgorithm::~TPublicKeyAlgorithm() { EVP_PKEY_free(fKey); }

bool TPublicKeyAlgorithm::SetMode(int Mode) {
  if (Mode != amPublicKeyEncrypt) return false;
  fMode = Mode;
  return true;
}

bool TPublicKeyAlgorithm::SetPublicKeyBitString(const void *Data, std::size_t Size) {
  LoadCryptoProviders();
  const auto *p = static_cast<const unsigned char *>(Data);
  if (!p || Size == 0 || Size > kMaxKeyBytes) return false;
  // A DER RSAPublicKey starts with the SEQUENCE tag 0x30, so a leading 0 cannot belong to the key
  // itself.
  if (p[0] == 0) {  // the unused-bits byte of the BIT STRING
    ++p;
    --Size;
  }
  const unsigned char *q = p;
  EVP_PKEY *key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &q, static_cast<long>(Size));
  if (!key) return false;
  // d2i_PublicKey moves q past what it parsed; bytes left over mean that Data is not exactly one
  // key.
  if (q != p + Size) {
    EVP_PKEY_free(key);
    return false;
  }
  EVP_PKEY_free(fKey);
  fKey = key;
  return true;
}

bool TPublicKeyAlgorithm::SetPublicKeyNumbers(const std::string &Modulus, const std::string &Exponent) {
  if (Modulus.empty() || Exponent.empty() || Modulus.size() > kMaxKeyBytes || Exponent.size() > kMaxKeyBytes)
    return false;
  BIGNUM *n = BN_bin2bn(reinterpret_cast<const unsigned char *>(Modulus.data()), static_cast<int>(Modulus.size()), nullptr);
  BIGNUM *e = BN_bin2bn(reinterpret_cast<const unsigned char *>(Exponent.data()), static_cast<int>(Exponent.size()), nullptr);
  OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM *params = nullptr;
  EVP_PKEY_CTX *ctx = nullptr;
  EVP_PKEY *key = nullptr;
  // The chain stops at the first failure and leaves the later pointers null, which the free calls
  // below accept. The builder refers to n and e until OSSL_PARAM_BLD_to_param, so they are freed
  // only afterwards.
  bool ok = n && e && bld && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
            OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e) == 1 && (params = OSSL_PARAM_BLD_to_param(bld));
  ok = ok && (ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr)) && EVP_PKEY_fromdata_init(ctx) == 1 &&
       EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(n);
  BN_free(e);
  if (!ok) {
    EVP_PKEY_free(key);
    return false;
  }
  EVP_PKEY_free(fKey);
  fKey = key;
  return true;
}

int TPublicKeyAlgorithm::PublicKeyBits() const { return fKey ? EVP_PKEY_get_bits(fKey) : 0; }

bool TPublicKeyAlgorithm::Apply(const void *Input, std::size_t Size, std::vector<std::uint8_t> &Output,
                                std::size_t &OutputSize) {
  OutputSize = 0;
  if (!fKey || fMode != amPublicKeyEncrypt || (!Input && Size)) return false;
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, fKey, nullptr);
  size_t len = 0;
  // The call without an output buffer only asks for the room needed, 256 bytes for a 2048-bit key.
  // With PKCS #1 v1.5 padding, which takes at least 11 bytes, such a key encrypts at most 245.
  bool ok = ctx && EVP_PKEY_encrypt_init(ctx) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx, fRaw ? RSA_NO_PADDING : RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_encrypt(ctx, nullptr, &len, static_cast<const unsigned char *>(Input), Size) == 1;
  if (ok) {
    Output.resize(len);
    ok = EVP_PKEY_encrypt(ctx, Output.data(), &len, static_cast<const unsigned char *>(Input), Size) == 1;
  }
  EVP_PKEY_CTX_free(ctx);
  if (!ok) return false;
  // The second call sets len to the bytes really written, which may be fewer than the room asked
  // for.
  Output.resize(len);
  OutputSize = len;
  return true;
}
