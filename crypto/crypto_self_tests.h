#pragma once
// Self-tests of the cipher primitives and the SHA-2 hashes, run by the
// self-test thread at start, and the texts of the cryptographic result codes.

#include <string>

// Known-answer tests of AES-CBC, RC2, RC4, triple DES, MD5, SHA-1 and
// HMAC; false when any fails.
bool RunCryptoSelfTests();
bool Sha224SelfTest();
bool Sha256SelfTest();
bool Sha384SelfTest();
bool Sha512SelfTest();

// Result codes of the cryptographic operations.
enum TSecurityResult : int {
  srOK = 0,
  srWrongMasterPassword = 1,
  srNoTokenInserted = 2,
  srInvalidKeyMaterial = 3,
  srBadPkcs7Data = 4,
  srStreamReadError = 5,
  srStreamWriteError = 6,
  srUnsupportedAlgorithm = 7,
  srInvalidAlgorithmParameter = 8,
  srInternalError = 9,
  srCannotEncryptToKey = 10,
  srKeyTooSmall = 11,
};

// The message of a result code; "???" for a code it does not know.
std::u16string SecurityResultText(int Code);
