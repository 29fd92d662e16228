#pragma once
// The OpenSSL providers that every algorithm of the cryptographic core comes
// from: the default provider, and the legacy provider for RC2, RC4 and MD4.
// Both are loaded once per process, on first use.

#include <openssl/types.h>

// Loads the default and legacy providers (once); answers whether the legacy
// provider is there (without it RC2, RC4 and MD4 are unavailable).
bool LoadCryptoProviders();
// Fetches a cipher or digest by its OpenSSL name after loading the providers;
// nullptr when no provider offers it. The result is cached and must not be freed.
const EVP_CIPHER *FetchCipher(const char *Name);
const EVP_MD *FetchDigest(const char *Name);
