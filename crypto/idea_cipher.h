#pragma once
// The IDEA block cipher (64-bit blocks, 128-bit keys), written here because
// the system's OpenSSL has none: CBC for the S/MIME content cipher IDEA-CBC,
// and the CFB mode with OpenPGP's resynchronisation that PGP 2.x uses.

#include <cstddef>
#include <cstdint>

// The 52 subkeys of one direction.
struct TIdeaKey {
  std::uint16_t K[52];
};

// Expands a 16-byte key for encryption, and inverts it for decryption.
void IdeaExpandKey(const std::uint8_t Key[16], TIdeaKey &Encrypt);
void IdeaInvertKey(const TIdeaKey &Encrypt, TIdeaKey &Decrypt);
// One 8-byte block through the cipher with the subkeys of either direction (in place allowed).
void IdeaBlock(const TIdeaKey &Key, const std::uint8_t In[8], std::uint8_t Out[8]);

// IDEA-CBC over whole blocks (Length a multiple of 8); IV is updated to the
// last ciphertext block. False on a bad length.
bool IdeaCbcEncrypt(const TIdeaKey &Encrypt, std::uint8_t IV[8], const std::uint8_t *In, std::uint8_t *Out,
                    std::size_t Length);
bool IdeaCbcDecrypt(const TIdeaKey &Decrypt, std::uint8_t IV[8], const std::uint8_t *In, std::uint8_t *Out,
                    std::size_t Length);

// IDEA in 64-bit CFB mode with a zero IV, keeping the position within a block.
struct TIdeaCfbContext {
  TIdeaKey Key;
  std::uint8_t Register[8];  // the feedback register: the last ciphertext block
  std::uint8_t Stream[8];    // the key stream of the current block
  std::uint8_t Current[8];   // ciphertext bytes of the current block so far
  int Position;              // bytes of the current block used (8: a new block is due)
};
void IdeaCfbInit(TIdeaCfbContext &Context, const std::uint8_t Key[16]);
// The OpenPGP CFB resynchronisation: the register becomes the last 8
// ciphertext bytes and the next byte starts a new block.
void IdeaCfbSync(TIdeaCfbContext &Context);
void IdeaCfbEncrypt(TIdeaCfbContext &Context, const std::uint8_t *In, std::uint8_t *Out, std::size_t Count);
void IdeaCfbDecrypt(TIdeaCfbContext &Context, const std::uint8_t *In, std::uint8_t *Out, std::size_t Count);
// Zeroes the context.
void IdeaCfbWipe(TIdeaCfbContext &Context);
