/*
 * Computes IDEA on big-endian 16-bit words, mixing XOR, addition modulo 65536 and multiplication
 * modulo 65537. A caller expands the key once with IdeaExpandKey and, for CBC decryption, derives
 * the reverse schedule with IdeaInvertKey; IdeaBlock runs either one. The chaining state stays
 * with the caller, in the IV array for CBC and in a TIdeaCfbContext for CFB, so data may be passed
 * over several calls. CFB needs the encryption schedule in both directions.
 */
#include "crypto/idea_cipher.h"

#include <cstring>

#include "crypto/pkcs_objects.h"

namespace {

// Multiplication modulo 65537, where 0 stands for 65536.
std::uint16_t Mul(std::uint16_t A, std::uint16_t B) {
  // 65536 is -1 modulo 65537, so the product is -B, which is 1 - B in 16 bits: Mul(0, 2) gives
  // 65535.
  if (A == 0) return static_cast<std::uint16_t>(1 - B);
  if (B == 0) return static_cast<std::uint16_t>(1 - A);
  const std::uint32_t p = static_cast<std::uint32_t>(A) * B;
  const std::uint16_t lo = static_cast<std::uint16_t>(p), hi = static_cast<std::uint16_t>(p >> 16);
  // The product reduces to lo - hi, plus 1 after a borrow: 256 * 256 has hi 1 and lo 0 and gives
  // 0, which stands for 65536.
  return static_cast<std::uint16_t>(lo - hi + (lo < hi ? 1 : 0));
}

// The multiplicative inverse modulo 65537 (0 and 1 are their own).
std::uint16_t Inv(std::uint16_t X) {
  if (X <= 1) return X;
  // X^(65537 - 2) mod 65537
  std::uint64_t result = 1, base = X, e = 65535;
  // Square and multiply; 65537 is prime, so this power is the inverse by Fermat's little theorem.
  // Inv(2) gives 32769, as 2 * 32769 = 65538 leaves 1.
  while (e) {
    if (e & 1) result = result * base % 65537;
    base = base * base % 65537;
    e >>= 1;
  }
  return static_cast<std::uint16_t>(result);
}

std::uint16_t Neg(std::uint16_t X) { return static_cast<std::uint16_t>(0 - X); }

}  // namespace

void IdeaExpandKey(const std::uint8_t Key[16], TIdeaKey &Encrypt) {
  unsigned __int128 k = 0;
  for (int i = 0; i < 16; ++i) k = (k << 8) | Key[i];
  for (int n = 0; n < 52; ++n) {
    // Every eight subkeys the key is rotated 25 bits further. r is 0 for the first eight, where a
    // shift by 128 would be undefined.
    const int r = (25 * (n / 8)) % 128;
    const unsigned __int128 rotated = r ? ((k << r) | (k >> (128 - r))) : k;
    Encrypt.K[n] = static_cast<std::uint16_t>(rotated >> (112 - 16 * (n % 8)));
  }
  k = 0;
}

void IdeaInvertKey(const TIdeaKey &E, TIdeaKey &D) {
  TIdeaKey t;
  const std::uint16_t *in = E.K;
  std::uint16_t *p = t.K + 52;
  std::uint16_t t1 = Inv(*in++), t2 = Neg(*in++), t3 = Neg(*in++);
  *--p = Inv(*in++);
  *--p = t3;
  *--p = t2;
  *--p = t1;
  for (int i = 0; i < 7; ++i) {
    t1 = *in++;
    *--p = *in++;
    *--p = t1;
    // The two additive subkeys change places here because IdeaBlock swaps its middle words between
    // rounds: D.K[43] is -E.K[8] and D.K[44] is -E.K[7]. The first and last groups keep their
    // order.
    t1 = Inv(*in++);
    t2 = Neg(*in++);
    t3 = Neg(*in++);
    *--p = Inv(*in++);
    *--p = t2;
    *--p = t3;
    *--p = t1;
  }
  t1 = *in++;
  *--p = *in++;
  *--p = t1;
  t1 = Inv(*in++);
  t2 = Neg(*in++);
  t3 = Neg(*in++);
  *--p = Inv(*in++);
  *--p = t3;
  *--p = t2;
  *--p = t1;
  // Building in t lets E and D be the same object.
  D = t;
  WipeSecretMemory(&t, sizeof t);
}

void IdeaBlock(const TIdeaKey &Key, const std::uint8_t In[8], std::uint8_t Out[8]) {
  std::uint16_t x1 = static_cast<std::uint16_t>(In[0] << 8 | In[1]), x2 = static_cast<std::uint16_t>(In[2] << 8 | In[3]),
                x3 = static_cast<std::uint16_t>(In[4] << 8 | In[5]), x4 = static_cast<std::uint16_t>(In[6] << 8 | In[7]);
  const std::uint16_t *k = Key.K;
  for (int round = 0; round < 8; ++round, k += 6) {
    x1 = Mul(x1, k[0]);
    x2 = static_cast<std::uint16_t>(x2 + k[1]);
    x3 = static_cast<std::uint16_t>(x3 + k[2]);
    x4 = Mul(x4, k[3]);
    std::uint16_t t0 = Mul(k[4], x1 ^ x3);
    const std::uint16_t t1 = Mul(k[5], static_cast<std::uint16_t>(t0 + (x2 ^ x4)));
    t0 = static_cast<std::uint16_t>(t0 + t1);
    x1 ^= t1;
    x4 ^= t0;
    // This needs the old x2, so it must come before x2 is overwritten.
    t0 ^= x2;
    x2 = x3 ^ t1;
    x3 = t0;
  }
  // x3 and x2 are used crosswise to undo the swap of the last round.
  const std::uint16_t y1 = Mul(x1, k[0]), y2 = static_cast<std::uint16_t>(x3 + k[1]),
                      y3 = static_cast<std::uint16_t>(x2 + k[2]), y4 = Mul(x4, k[3]);
  const std::uint16_t y[4] = {y1, y2, y3, y4};
  for (int i = 0; i < 4; ++i) {
    Out[2 * i] = static_cast<std::uint8_t>(y[i] >> 8);
    Out[2 * i + 1] = static_cast<std::uint8_t>(y[i]);
  }
}

bool IdeaCbcEncrypt(const TIdeaKey &Encrypt, std::uint8_t IV[8], const std::uint8_t *In, std::uint8_t *Out,
                    std::size_t Length) {
  if (Length % 8) return false;
  for (std::size_t at = 0; at < Length; at += 8) {
    std::uint8_t block[8];
    for (int i = 0; i < 8; ++i) block[i] = In[at + i] ^ IV[i];
    IdeaBlock(Encrypt, block, Out + at);
    std::memcpy(IV, Out + at, 8);
  }
  return true;
}

bool IdeaCbcDecrypt(const TIdeaKey &Decrypt, std::uint8_t IV[8], const std::uint8_t *In, std::uint8_t *Out,
                    std::size_t Length) {
  if (Length % 8) return false;
  for (std::size_t at = 0; at < Length; at += 8) {
    std::uint8_t cipher[8], block[8];
    // Saved first, because decrypting in place overwrites the block that becomes the next IV.
    std::memcpy(cipher, In + at, 8);
    IdeaBlock(Decrypt, cipher, block);
    for (int i = 0; i < 8; ++i) Out[at + i] = block[i] ^ IV[i];
    std::memcpy(IV, cipher, 8);
  }
  return true;
}

void IdeaCfbInit(TIdeaCfbContext &C, const std::uint8_t Key[16]) {
  IdeaExpandKey(Key, C.Key);
  std::memset(C.Register, 0, sizeof C.Register);
  std::memset(C.Stream, 0, sizeof C.Stream);
  std::memset(C.Current, 0, sizeof C.Current);
  C.Position = 8;
}

void IdeaCfbSync(TIdeaCfbContext &C) {
  // At 8 the register already holds the last full ciphertext block.
  if (C.Position <= 0 || C.Position >= 8) return;
  std::uint8_t last[8];
  const int k = C.Position;
  // After 10 bytes k is 2: Register[2..7] and Current[0..1] join to ciphertext bytes 2 to 9.
  std::memcpy(last, C.Register + k, static_cast<std::size_t>(8 - k));
  std::memcpy(last + 8 - k, C.Current, static_cast<std::size_t>(k));
  std::memcpy(C.Register, last, 8);
  C.Position = 8;
}

namespace {
void Cfb(TIdeaCfbContext &C, const std::uint8_t *In, std::uint8_t *Out, std::size_t Count, bool Encrypting) {
  for (std::size_t i = 0; i < Count; ++i) {
    if (C.Position == 8) {
      IdeaBlock(C.Key, C.Register, C.Stream);
      C.Position = 0;
    }
    const std::uint8_t in = In[i], out = in ^ C.Stream[C.Position];
    // The feedback is ciphertext in both directions: the output when encrypting, the input when
    // decrypting.
    C.Current[C.Position++] = Encrypting ? out : in;
    Out[i] = out;
    if (C.Position == 8) std::memcpy(C.Register, C.Current, 8);
  }
}
}  // namespace

void IdeaCfbEncrypt(TIdeaCfbContext &C, const std::uint8_t *In, std::uint8_t *Out, std::size_t Count) {
  Cfb(C, In, Out, Count, true);
}
void IdeaCfbDecrypt(TIdeaCfbContext &C, const std::uint8_t *In, std::uint8_t *Out, std::size_t Count) {
  Cfb(C, In, Out, Count, false);
}
void IdeaCfbWipe(TIdeaCfbContext &C) { WipeSecretMemory(&C, sizeof C); }
