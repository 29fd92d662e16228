/*
 * Makes an ephemeral key pair for one group, exports its public half and combines it with a peer's
 * public value into a shared secret. GenerateKey must succeed first: without a key PublicValue
 * returns an empty vector and DeriveShared false. DeriveShared passes the peer's bytes through
 * PeerKey, which turns them into a library key or rejects them.
 */
#include "crypto/key_agreement.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "crypto/crypto_providers.h"

namespace {

// The peer's public value as a key of the group, or nullptr when it is not one.
EVP_PKEY *PeerKey(TKeyAgreementGroup Group, const unsigned char *Value, std::size_t Size) {
  if (Group == kagX25519) {
    if (Size != 32) return nullptr;
    return EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, Value, Size);
  }
  // Only the uncompressed form is offered (ec_point_formats) and accepted.
  const bool p384 = Group == kagSecp384r1;
  // An uncompressed point is the byte 4 and two coordinates: 1 + 2 * 48 = 97 or 1 + 2 * 32 = 65
  // bytes. The size is tested first, so Value[0] is not read from an empty value.
  if (Size != (p384 ? 97u : 65u) || Value[0] != 4) return nullptr;
  char p256Name[] = "prime256v1", p384Name[] = "secp384r1";
  char *group = p384 ? p384Name : p256Name;
  // The parameters only point at the name and the value, so both must stay alive until
  // EVP_PKEY_fromdata has run.
  OSSL_PARAM params[3] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<unsigned char *>(Value), Size),
      OSSL_PARAM_END};
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY *key = nullptr;
  bool ok = ctx && EVP_PKEY_fromdata_init(ctx) == 1 && EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
  EVP_PKEY_CTX_free(ctx);
  if (ok) {
    // The point must lie on the curve.
    EVP_PKEY_CTX *check = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    ok = check && EVP_PKEY_public_check(check) == 1;
    EVP_PKEY_CTX_free(check);
  }
  if (!ok) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return key;
}

}  // namespace

TKeyAgreement::~TKeyAgreement() { EVP_PKEY_free(fKey); }

bool TKeyAgreement::GenerateKey() {
  LoadCryptoProviders();
  // Calling again replaces the earlier pair; each case below assigns fKey, so the freed pointer
  // does not remain.
  EVP_PKEY_free(fKey);
  switch (fGroup) {
    case kagX25519: fKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"); break;
    case kagSecp256r1: fKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); break;
    case kagSecp384r1: fKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"); break;
    default: fKey = nullptr;
  }
  return fKey != nullptr;
}

std::vector<std::uint8_t> TKeyAgreement::PublicValue() const {
  std::vector<std::uint8_t> out;
  if (!fKey) return out;
  if (fGroup == kagX25519) {
    size_t len = 32;
    out.resize(len);
    if (EVP_PKEY_get_raw_public_key(fKey, out.data(), &len) != 1) return {};
    out.resize(len);
    return out;
  }
  // The first call only asks for the length, the second fills the buffer.
  size_t len = 0;
  if (EVP_PKEY_get_octet_string_param(fKey, OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &len) != 1) return {};
  out.resize(len);
  if (EVP_PKEY_get_octet_string_param(fKey, OSSL_PKEY_PARAM_PUB_KEY, out.data(), out.size(), &len) != 1) return {};
  out.resize(len);
  return out;
}

bool TKeyAgreement::DeriveShared(const void *PeerValue, std::size_t Size, TSecretBytes &Shared) const {
  Shared.clear();
  if (!fKey || !PeerValue) return false;
  EVP_PKEY *peer = PeerKey(fGroup, static_cast<const unsigned char *>(PeerValue), Size);
  if (!peer) return false;
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, fKey, nullptr);
  size_t len = 0;
  bool ok = ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer) == 1 &&
            EVP_PKEY_derive(ctx, nullptr, &len) == 1;
  if (ok) {
    Shared.resize(len);
    ok = EVP_PKEY_derive(ctx, Shared.data(), &len) == 1;
    // The first length is an upper bound; the second call reports the real one.
    Shared.resize(ok ? len : 0);
  }
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(peer);
  if (ok) {
    // X25519 with a low-order point gives all zeros; refuse it.
    std::uint8_t any = 0;
    // The bytes are combined without an early exit, and the test covers all groups.
    for (auto b : Shared) any |= b;
    ok = any != 0;
  }
  // A caller that gets false also gets an empty Shared.
  if (!ok) Shared.clear();
  return ok;
}
