/*
 * Seals and opens messages through two long-lived OpenSSL contexts, one for each direction.
 * SetPrivateKey has to succeed first: it builds both contexts and loads the key, and until then
 * Seal and Open return false. Each message then only sets a new nonce, which must not repeat among
 * messages sealed under one key.
 */
#include "crypto/aead_ciphers.h"

#include <climits>

#include <openssl/evp.h>

#include "crypto/crypto_providers.h"

TaAESgcm::~TaAESgcm() {
  EVP_CIPHER_CTX_free(fEnc);
  EVP_CIPHER_CTX_free(fDec);
}

bool TaAESgcm::SetPrivateKey(const void *Key, std::size_t Size) {
  if (!Key || Size != static_cast<std::size_t>(fKeyBytes)) return false;
  const EVP_CIPHER *cipher = FetchCipher(fCipherName ? fCipherName : fKeyBytes == 16 ? "AES-128-GCM" : "AES-256-GCM");
  if (!cipher) return false;
  // From here the old key is gone, and a failure below leaves both contexts null. A wrong size or
  // an unavailable cipher returned earlier and left the old key in use.
  EVP_CIPHER_CTX_free(fEnc);
  EVP_CIPHER_CTX_free(fDec);
  fEnc = EVP_CIPHER_CTX_new();
  fDec = EVP_CIPHER_CTX_new();
  const auto *k = static_cast<const unsigned char *>(Key);
  bool ok = fEnc && fDec && EVP_EncryptInit_ex2(fEnc, cipher, k, nullptr, nullptr) == 1 &&
            EVP_DecryptInit_ex2(fDec, cipher, k, nullptr, nullptr) == 1;
  if (!ok) {
    EVP_CIPHER_CTX_free(fEnc);
    EVP_CIPHER_CTX_free(fDec);
    fEnc = fDec = nullptr;
  }
  return ok;
}

bool TaAESgcm::Seal(const std::uint8_t *Nonce, const void *Aad, std::size_t AadSize, const void *In,
                    std::size_t Size, std::uint8_t *Out) {
  // OpenSSL takes lengths as int, hence the INT_MAX limits.
  if (!fEnc || !Nonce || Size > INT_MAX || AadSize > INT_MAX || (!In && Size) || (!Aad && AadSize)) return false;
  int len = 0;
  // The null cipher and key keep those already loaded; only the nonce changes.
  if (EVP_EncryptInit_ex2(fEnc, nullptr, nullptr, Nonce, nullptr) != 1) return false;
  if (AadSize && EVP_EncryptUpdate(fEnc, nullptr, &len, static_cast<const unsigned char *>(Aad),
                                   static_cast<int>(AadSize)) != 1)
    return false;
  if (Size && EVP_EncryptUpdate(fEnc, Out, &len, static_cast<const unsigned char *>(In), static_cast<int>(Size)) != 1)
    return false;
  int fin = 0;
  if (EVP_EncryptFinal_ex(fEnc, Out + len, &fin) != 1) return false;
  return EVP_CIPHER_CTX_ctrl(fEnc, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(TagSize), Out + Size) == 1;
}

bool TaAESgcm::Open(const std::uint8_t *Nonce, const void *Aad, std::size_t AadSize, const void *In,
                    std::size_t Size, std::uint8_t *Out) {
  if (!fDec || !Nonce || !In || Size < TagSize || Size > INT_MAX || AadSize > INT_MAX || (!Aad && AadSize))
    return false;
  // A Size of 16 leaves a body of 0: just the tag over the additional data is checked.
  const std::size_t body = Size - TagSize;
  const auto *in = static_cast<const unsigned char *>(In);
  // The tag is copied out first: Out may overlap it.
  unsigned char tag[TagSize];
  for (std::size_t i = 0; i < TagSize; ++i) tag[i] = in[body + i];
  int len = 0;
  if (EVP_DecryptInit_ex2(fDec, nullptr, nullptr, Nonce, nullptr) != 1) return false;
  if (AadSize && EVP_DecryptUpdate(fDec, nullptr, &len, static_cast<const unsigned char *>(Aad),
                                   static_cast<int>(AadSize)) != 1)
    return false;
  if (body && EVP_DecryptUpdate(fDec, Out, &len, in, static_cast<int>(body)) != 1) return false;
  if (EVP_CIPHER_CTX_ctrl(fDec, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(TagSize), tag) != 1) return false;
  int fin = 0;
  // The tag is compared only here, after the plaintext went to Out, so callers must check the
  // result before using Out.
  return EVP_DecryptFinal_ex(fDec, Out + len, &fin) == 1;
}
