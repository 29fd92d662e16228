/*
 * Stretches a secret and a seed into as many key bytes as the caller asks for, in the three ways
 * of the TLS versions. The two TLS functions check their pointers and share one HMAC chain, while
 * the SSL 3.0 one nests plain digests. Output is written as it is produced, so after a false
 * return Out may be partly filled and must not be used.
 */
#include "net/tls/tls_prf.h"

#include <cstring>
#include <string>

#include "crypto/hashes.h"
#include "crypto/pkcs_objects.h"

namespace {

// P_hash: XORs (Xor) or writes its output into Out.
bool PHash(const char *Digest, const unsigned char *Secret, std::size_t SecretSize, const void *Seed,
           std::size_t SeedSize, unsigned char *Out, std::size_t OutSize, bool Xor) {
  std::string a(static_cast<const char *>(Seed), SeedSize);  // A(0)
  // The chain value a changes each round, but every block is made from a followed by this
  // unchanged seed.
  const std::string seed = a;
  std::size_t done = 0;
  while (done < OutSize) {
    a = HmacOf(Digest, Secret, SecretSize, a.data(), a.size());
    if (a.empty()) return false;
    // Both temporaries of a + seed live until the end of the full expression, so the pointer stays
    // valid during the call.
    std::string block = HmacOf(Digest, Secret, SecretSize, (a + seed).data(), a.size() + seed.size());
    if (block.empty()) return false;
    // The last block is cut to fit: 48 bytes from 32-byte blocks take 32 and then 16.
    const std::size_t n = std::min(block.size(), OutSize - done);
    for (std::size_t i = 0; i < n; ++i) {
      const auto b = static_cast<unsigned char>(block[i]);
      Out[done + i] = Xor ? static_cast<unsigned char>(Out[done + i] ^ b) : b;
    }
    done += n;
    WipeString(block);
  }
  WipeString(a);
  return true;
}

}  // namespace

bool TLS1PRF(const void *Secret, std::size_t SecretSize, const void *Seed, std::size_t SeedSize, void *Out,
             std::size_t OutSize) {
  if ((!Secret && SecretSize) || (!Seed && SeedSize) || (!Out && OutSize)) return false;
  const auto *s = static_cast<const unsigned char *>(Secret);
  // Rounded up: 48 bytes split into 24 and 24, while 5 bytes give two halves of 3, bytes 0 to 2
  // and 2 to 4.
  const std::size_t half = (SecretSize + 1) / 2;
  auto *out = static_cast<unsigned char *>(Out);
  // The MD5 pass must come first, because it overwrites Out and the SHA1 pass then XORs into what
  // it left.
  return PHash("MD5", s, half, Seed, SeedSize, out, OutSize, false) &&
         PHash("SHA1", s + SecretSize / 2, half, Seed, SeedSize, out, OutSize, true);
}

bool TLS12PRF(const char *DigestName, const void *Secret, std::size_t SecretSize, const void *Seed,
              std::size_t SeedSize, void *Out, std::size_t OutSize) {
  if ((!Secret && SecretSize) || (!Seed && SeedSize) || (!Out && OutSize)) return false;
  return PHash(DigestName, static_cast<const unsigned char *>(Secret), SecretSize, Seed, SeedSize,
               static_cast<unsigned char *>(Out), OutSize, false);
}

bool SSL3Expand(const void *Secret, std::size_t SecretSize, const void *Seed, std::size_t SeedSize, void *Out,
                std::size_t OutSize) {
  // Labels run from A to Z, so 26 rounds of 16 bytes, 416 in all, are the most there can be.
  if (!Secret || !Seed || (!Out && OutSize) || OutSize > 26 * 16) return false;
  const std::string secret(static_cast<const char *>(Secret), SecretSize);
  const std::string seed(static_cast<const char *>(Seed), SeedSize);
  auto *out = static_cast<unsigned char *>(Out);
  std::size_t done = 0;
  for (int i = 1; done < OutSize; ++i) {
    // Gives "A", "BB", "CCC" and so on, which makes each round's digest differ.
    const std::string label(static_cast<std::size_t>(i), static_cast<char>('A' + i - 1));
    const std::string inner = DigestOf("SHA1", (label + secret + seed).data(), label.size() + secret.size() + seed.size());
    const std::string outer = DigestOf("MD5", (secret + inner).data(), secret.size() + inner.size());
    if (inner.empty() || outer.size() != 16) return false;
    const std::size_t n = std::min<std::size_t>(16, OutSize - done);
    std::memcpy(out + done, outer.data(), n);
    done += n;
  }
  return true;
}
