/*
 * Turns a password into a cipher key and IV by running OpenSSL's KDF twice over the same password
 * bytes and salt, with a different ID for each output. DerivePbeKeyAndIV encodes the password
 * once, has DeriveOne run both derivations, then wipes the encoded copy whatever the outcome.
 */
#include "crypto/pkcs12_derivation.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstring>

#include "crypto/pkcs_objects.h"

std::string Pkcs12PasswordBytes(const std::u16string &Password) {
  if (Password.empty()) return {};
  std::string out;
  // Reserving the full size keeps the string from regrowing, which would leave unwiped pieces of
  // the password in freed memory. "AB" gives the six bytes 00 41 00 42 00 00.
  out.reserve(Password.size() * 2 + 2);
  for (const char16_t c : Password) {
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
  out.append(2, '\0');
  return out;
}

namespace {

bool DeriveOne(const std::string &Pass, const std::uint8_t *Salt, std::size_t SaltLen, int Iterations, int Id,
               std::uint8_t *Out, std::size_t OutLen) {
  EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "PKCS12KDF", nullptr);
  if (!kdf) return false;
  EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
  // The context holds its own reference to the KDF, so this one can be dropped before the null
  // check.
  EVP_KDF_free(kdf);
  if (!ctx) return false;
  char digest[] = "SHA1";
  int iter = Iterations, id = Id;
  // OpenSSL wants a non-null pointer even for an empty password.
  static char none = 0;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD,
                                        Pass.empty() ? &none : const_cast<char *>(Pass.data()), Pass.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t *>(Salt), SaltLen),
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_ITER, &iter),
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS12_ID, &id),
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_end()};
  const bool ok = EVP_KDF_derive(ctx, Out, OutLen, params) == 1;
  EVP_KDF_CTX_free(ctx);
  return ok;
}

}  // namespace

bool DerivePbeKeyAndIV(const std::u16string &Password, const std::uint8_t *Salt, std::size_t SaltLen, int Iterations,
                       std::uint8_t *Key, std::size_t KeyLen, std::uint8_t *IV, std::size_t IVLen) {
  std::string pass = Pkcs12PasswordBytes(Password);
  // The IV run can fail after Key is already filled, hence both buffers are zeroed below.
  const bool ok = DeriveOne(pass, Salt, SaltLen, Iterations, 1, Key, KeyLen) &&
                  DeriveOne(pass, Salt, SaltLen, Iterations, 2, IV, IVLen);
  WipeString(pass);
  if (!ok) {
    std::memset(Key, 0, KeyLen);
    std::memset(IV, 0, IVLen);
  }
  return ok;
}
