#pragma once
// The cipher suites the engine speaks, and the objects each one needs.

#include <cstdint>
#include <memory>

#include "crypto/aead_ciphers.h"
#include "crypto/block_ciphers.h"
#include "crypto/hashes.h"

enum TTLSKeyExchange { tkxRSA, tkxECDHE_RSA, tkxECDHE_ECDSA };
enum TTLSBulk { tbAES128cbc, tbAES256cbc, tbDesEde3cbc, tbRC4, tbAES128gcm, tbAES256gcm, tbChaCha20Poly1305 };
enum TTLSMac { tmNone, tmMD5, tmSHA1, tmSHA256 };

struct TTLSCipherSuiteInfo {
  std::uint16_t Suite;
  const char *Name;
  TTLSKeyExchange KeyExchange;
  TTLSBulk Bulk;
  TTLSMac Mac;            // tmNone for AEAD suites
  bool Sha384Prf;         // TLS 1.2 PRF and Finished on SHA-384
  bool NeedsTls12;        // GCM and SHA-256 MAC suites exist from TLS 1.2 on
};

// The suite's row, nullptr for a suite the engine does not know.
const TTLSCipherSuiteInfo *FindCipherSuite(std::uint16_t Suite);

// The suites offered in order of preference.
// The TLS 1.2 hello: the four ECDHE GCM suites and the two ECDHE
// ChaCha20-Poly1305 suites.
extern const std::uint16_t kTls12Suites[6];
// Added when the account accepts TLS 1.0 or 1.1: RSA key transport without RC4.
// Triple DES is not among them: its 64-bit blocks repeat within a long session.
extern const std::uint16_t kTlsRsaSuites[4];
// The older program's own hello: seven RSA suites, kept as old servers know it.
extern const std::uint16_t kLegacySuites[7];

// The objects of a suite: a new cipher (nullptr for AEAD), AEAD cipher
// (nullptr otherwise) and MAC hash (nullptr for AEAD).
std::unique_ptr<TsmBlockCipher> MakeBulkCipher(const TTLSCipherSuiteInfo &S);
std::unique_ptr<TaAESgcm> MakeAeadCipher(const TTLSCipherSuiteInfo &S);
std::unique_ptr<THashPrimitive> MakeMacHash(const TTLSCipherSuiteInfo &S);
// Key size of the bulk cipher in bytes.
int BulkKeySize(const TTLSCipherSuiteInfo &S);
// MAC length in bytes (0 for AEAD).
int MacSize(const TTLSCipherSuiteInfo &S);
// Block size (0 for RC4 and the AEAD ciphers).
int BulkBlockSize(const TTLSCipherSuiteInfo &S);
inline bool IsAead(const TTLSCipherSuiteInfo &S) {
  return S.Bulk == tbAES128gcm || S.Bulk == tbAES256gcm || S.Bulk == tbChaCha20Poly1305;
}
// The size of the AEAD nonce's fixed part from the key block: 4 for GCM,
// whose records carry the other 8 bytes (RFC 5288), 12 for ChaCha20-Poly1305,
// whose nonce is that part XOR the sequence number (RFC 7905).
inline int AeadFixedIvSize(const TTLSCipherSuiteInfo &S) { return S.Bulk == tbChaCha20Poly1305 ? 12 : 4; }
