#pragma once
// The TLS pseudo-random functions: the TLS 1.0/1.1 PRF (MD5 and SHA-1
// halves), the TLS 1.2 PRF on one hash, and the SSL 3.0 derivation of
// master secrets and key blocks.

#include <cstddef>
#include <cstdint>

// RFC 2246: P_MD5(first half, seed) XOR P_SHA-1(second half, seed); the
// halves share the middle byte of an odd-length secret.
bool TLS1PRF(const void *Secret, std::size_t SecretSize, const void *Seed, std::size_t SeedSize, void *Out,
             std::size_t OutSize);
// RFC 5246: P_hash(secret, seed) with the digest named ("SHA2-256", "SHA2-384").
bool TLS12PRF(const char *DigestName, const void *Secret, std::size_t SecretSize, const void *Seed,
              std::size_t SeedSize, void *Out, std::size_t OutSize);
// SSL 3.0: rounds i = 1, 2, ... of MD5(secret + SHA-1(L_i + secret + seed)),
// L_i the letter 'A' + i - 1 repeated i times, cut to OutSize (at most 26 rounds).
bool SSL3Expand(const void *Secret, std::size_t SecretSize, const void *Seed, std::size_t SeedSize, void *Out,
                std::size_t OutSize);
