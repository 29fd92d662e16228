/*
 * Performs RSA operations on keys given as big-endian byte strings. Encrypting, decrypting,
 * signing and recovering follow one path: MakeKey builds an OpenSSL key from the numbers, and Run
 * carries out the chosen operation on it with PKCS #1 v1.5 padding. Key generation goes the other
 * way and takes a fresh OpenSSL key apart into its numbers. Nothing is kept between calls, so the
 * key is rebuilt for each operation.
 */
#include "crypto/rsa_pkcs1.h"

#include <memory>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "crypto/pkcs_objects.h"

namespace {
// Clears the number's memory before releasing it, because the same owner type also holds D and the
// primes.
struct TBnFree {
  void operator()(BIGNUM *b) const { BN_clear_free(b); }
};
using TBn = std::unique_ptr<BIGNUM, TBnFree>;
struct TPkeyFree {
  void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct TCtxFree {
  void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
using TPkey = std::unique_ptr<EVP_PKEY, TPkeyFree>;
using TCtx = std::unique_ptr<EVP_PKEY_CTX, TCtxFree>;

TBn Number(const std::string &Bytes) {
  return TBn(BN_bin2bn(reinterpret_cast<const unsigned char *>(Bytes.data()), static_cast<int>(Bytes.size()), nullptr));
}

// Minimal length without leading zeros: 65537 becomes the three bytes 01 00 01, and zero becomes
// an empty string.
std::string Bytes(const BIGNUM *B) {
  std::string out(static_cast<std::size_t>(BN_num_bytes(B)), '\0');
  BN_bn2bin(B, reinterpret_cast<unsigned char *>(out.data()));
  return out;
}

// The key from its numbers; D empty gives a public key.
TPkey MakeKey(const std::string &N, const std::string &E, const std::string &D) {
  if (N.empty() || E.empty()) return nullptr;
  TBn n = Number(N), e = Number(E), d;
  if (!n || !e || BN_is_zero(n.get())) return nullptr;
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
    return nullptr;
  // N, E and D are enough for the private operation; the primes would only speed it up.
  if (!D.empty()) {
    d = Number(D);
    if (!d || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, d.get())) return nullptr;
  }
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(bld.get()), OSSL_PARAM_free);
  TCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY *key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &key, D.empty() ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEYPAIR, params.get()) <= 0)
    return nullptr;
  return TPkey(key);
}

// Init and op are a matching pair of EVP_PKEY functions with a common signature. A null Key
// answers false, so callers pass on MakeKey's result untested.
template <class Init, class Op>
bool Run(EVP_PKEY *Key, Init init, Op op, const std::string &In, std::string &Out) {
  if (!Key) return false;
  TCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, Key, nullptr));
  if (!ctx || init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) return false;
  std::size_t size = 0;
  const auto *in = reinterpret_cast<const unsigned char *>(In.data());
  // The call without a buffer only reports an upper bound; the second call sets the true length.
  // With a 1024-bit N the bound is 128, and decrypting a 16-byte block then lowers size to 16,
  // which is what Out receives.
  if (op(ctx.get(), nullptr, &size, in, In.size()) <= 0) return false;
  std::vector<unsigned char, TSecretAllocator<unsigned char>> buf(size);
  if (op(ctx.get(), buf.data(), &size, in, In.size()) <= 0) return false;
  Out.assign(reinterpret_cast<const char *>(buf.data()), size);
  return true;
}
}  // namespace

// N and E are public and are left as they are.
TRsaKeyNumbers::~TRsaKeyNumbers() {
  WipeString(D);
  WipeString(P);
  WipeString(Q);
  WipeString(U);
}

// The padding takes at least 11 bytes, so In may be at most 117 bytes for a 128-byte N; longer
// input fails.
bool RsaPkcs1Encrypt(const std::string &N, const std::string &E, const std::string &In, std::string &Out) {
  TPkey key = MakeKey(N, E, {});
  return Run(key.get(), EVP_PKEY_encrypt_init, EVP_PKEY_encrypt, In, Out);
}

bool RsaPkcs1Decrypt(const std::string &N, const std::string &E, const std::string &D, const std::string &In,
                     std::string &Out) {
  TPkey key = MakeKey(N, E, D);
  return Run(key.get(), EVP_PKEY_decrypt_init, EVP_PKEY_decrypt, In, Out);
}

bool RsaPkcs1Sign(const std::string &N, const std::string &E, const std::string &D, const std::string &In,
                  std::string &Out) {
  // No digest is set on the context, so In is padded as it stands; a hash and its DigestInfo
  // prefix must already be in it.
  TPkey key = MakeKey(N, E, D);
  return Run(key.get(), EVP_PKEY_sign_init, EVP_PKEY_sign, In, Out);
}

// Hands back the bytes that were signed, not a verdict; the caller has to compare them with what
// it expects.
bool RsaPkcs1Recover(const std::string &N, const std::string &E, const std::string &Sig, std::string &Out) {
  TPkey key = MakeKey(N, E, {});
  return Run(key.get(), EVP_PKEY_verify_recover_init, EVP_PKEY_verify_recover, Sig, Out);
}

bool RsaGenerateKeyNumbers(int Bits, TRsaKeyNumbers &Key) {
  TCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), Bits) <= 0)
    return false;
  EVP_PKEY *raw = nullptr;
  if (EVP_PKEY_generate(ctx.get(), &raw) <= 0) return false;
  TPkey key(raw);
  BIGNUM *n = nullptr, *e = nullptr, *d = nullptr, *p = nullptr, *q = nullptr;
  EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N, &n);
  EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_E, &e);
  EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_D, &d);
  EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, &p);
  EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, &q);
  // The owners take the numbers before the null test, so a partly filled set is freed on failure
  // as well.
  TBn N(n), E(e), D(d), P(p), Q(q);
  if (!n || !e || !d || !p || !q) return false;
  // The swap must come before the inverse, since U depends on which prime is P. Primes 11 and 7
  // become P = 7 and Q = 11, giving U = 8 because 7 * 8 = 56 = 1 mod 11. From here on p and q may
  // no longer match P and Q.
  if (BN_cmp(p, q) > 0) std::swap(P, Q);
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> bnctx(BN_CTX_new(), BN_CTX_free);
  TBn U(BN_mod_inverse(nullptr, P.get(), Q.get(), bnctx.get()));
  if (!U) return false;
  // Key is written only after every step has succeeded, so a failed call leaves it unchanged.
  Key.N = Bytes(N.get());
  Key.E = Bytes(E.get());
  Key.D = Bytes(D.get());
  Key.P = Bytes(P.get());
  Key.Q = Bytes(Q.get());
  Key.U = Bytes(U.get());
  return true;
}
