/*
 * Holds thirteen cipher suites in one constant table and turns a row into the objects and sizes
 * its record protection needs. FindCipherSuite maps the two-byte number from the wire to a row;
 * the functions after it take that row and choose by its Bulk or Mac value. Where a row has no
 * such part, a factory answers nullptr and a size function 0.
 */
#include "net/tls/tls_cipher_suites.h"

namespace {

// The last two columns are both bool, so swapping them would still compile: the first is
// Sha384Prf, the second NeedsTls12.
const TTLSCipherSuiteInfo kSuites[] = {
    {0xC02B, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", tkxECDHE_ECDSA, tbAES128gcm, tmNone, false, true},
    {0xC02F, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", tkxECDHE_RSA, tbAES128gcm, tmNone, false, true},
    {0xC02C, "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", tkxECDHE_ECDSA, tbAES256gcm, tmNone, true, true},
    {0xC030, "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", tkxECDHE_RSA, tbAES256gcm, tmNone, true, true},
    {0xCCA9, "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", tkxECDHE_ECDSA, tbChaCha20Poly1305, tmNone, false, true},
    {0xCCA8, "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", tkxECDHE_RSA, tbChaCha20Poly1305, tmNone, false, true},
    {0x003D, "TLS_RSA_WITH_AES_256_CBC_SHA256", tkxRSA, tbAES256cbc, tmSHA256, false, true},
    {0x003C, "TLS_RSA_WITH_AES_128_CBC_SHA256", tkxRSA, tbAES128cbc, tmSHA256, false, true},
    {0x0035, "TLS_RSA_WITH_AES_256_CBC_SHA", tkxRSA, tbAES256cbc, tmSHA1, false, false},
    {0x002F, "TLS_RSA_WITH_AES_128_CBC_SHA", tkxRSA, tbAES128cbc, tmSHA1, false, false},
    {0x0005, "TLS_RSA_WITH_RC4_128_SHA", tkxRSA, tbRC4, tmSHA1, false, false},
    {0x000A, "TLS_RSA_WITH_3DES_EDE_CBC_SHA", tkxRSA, tbDesEde3cbc, tmSHA1, false, false},
    {0x0004, "TLS_RSA_WITH_RC4_128_MD5", tkxRSA, tbRC4, tmMD5, false, false},
};

}  // namespace

// Each number in these three lists has a row in kSuites; keep it so when adding one.
const std::uint16_t kTls12Suites[6] = {0xC02B, 0xC02F, 0xC02C, 0xC030, 0xCCA9, 0xCCA8};
const std::uint16_t kTlsRsaSuites[4] = {0x003D, 0x003C, 0x0035, 0x002F};
const std::uint16_t kLegacySuites[7] = {0x003D, 0x003C, 0x0035, 0x002F, 0x0005, 0x000A, 0x0004};

// The row lives in the constant table, so the pointer stays valid and is not to be freed.
const TTLSCipherSuiteInfo *FindCipherSuite(std::uint16_t Suite) {
  for (const auto &s : kSuites)
    if (s.Suite == Suite) return &s;
  return nullptr;
}

std::unique_ptr<TsmBlockCipher> MakeBulkCipher(const TTLSCipherSuiteInfo &S) {
  switch (S.Bulk) {
    case tbAES128cbc: return std::make_unique<TaAES128cbc>();
    case tbAES256cbc: return std::make_unique<TaAES256cbc>();
    case tbDesEde3cbc: return std::make_unique<TaDesEde3Cbc>();
    case tbRC4: return std::make_unique<TaRC4>();
    default: return nullptr;
  }
}

// ChaCha20-Poly1305 comes back through the same base type as the GCM ciphers.
std::unique_ptr<TaAESgcm> MakeAeadCipher(const TTLSCipherSuiteInfo &S) {
  if (S.Bulk == tbAES128gcm) return std::make_unique<TaAES128gcm>();
  if (S.Bulk == tbAES256gcm) return std::make_unique<TaAES256gcm>();
  if (S.Bulk == tbChaCha20Poly1305) return std::make_unique<TaChaCha20Poly1305>();
  return nullptr;
}

std::unique_ptr<THashPrimitive> MakeMacHash(const TTLSCipherSuiteInfo &S) {
  switch (S.Mac) {
    case tmMD5: return std::make_unique<TaMD5>();
    case tmSHA1: return std::make_unique<TaSHA1>();
    case tmSHA256: return std::make_unique<TaSHA256>();
    default: return nullptr;
  }
}

int BulkKeySize(const TTLSCipherSuiteInfo &S) {
  switch (S.Bulk) {
    case tbAES128cbc: case tbAES128gcm: case tbRC4: return 16;
    case tbAES256cbc: case tbAES256gcm: case tbChaCha20Poly1305: return 32;
    case tbDesEde3cbc: return 24;
  }
  // The switch covers each value of the enumeration, so only a value outside it gets here.
  return 0;
}

int BulkBlockSize(const TTLSCipherSuiteInfo &S) {
  switch (S.Bulk) {
    case tbAES128cbc: case tbAES256cbc: return 16;
    case tbDesEde3cbc: return 8;
    default: return 0;
  }
}

// With the key size this gives the key block: 0x002F in TLS 1.0 takes 2 * (20 + 16 + 16) = 104
// bytes.
int MacSize(const TTLSCipherSuiteInfo &S) {
  switch (S.Mac) {
    case tmMD5: return 16;
    case tmSHA1: return 20;
    case tmSHA256: return 32;
    default: return 0;
  }
}
