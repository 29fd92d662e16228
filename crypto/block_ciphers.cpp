/*
 * Runs AES, RC2, triple DES, RC4 and DES through OpenSSL contexts with padding switched off, so
 * output is as long as input. TCbcEngine keeps one context per direction and remembers the last
 * cipher block of each, which lets a call use a new IV by XOR instead of a new set-up.
 * TsmBlockCipher stores mode, key and IV in whatever order they come and rebuilds its context
 * after each change; Transform and Apply then advance that context. Both change their contexts on
 * each use, so one object must not serve two threads at once.
 */
#include "crypto/block_ciphers.h"

#include <climits>
#include <cstring>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "crypto/crypto_providers.h"

namespace {

// Sets the key length and RC2 effective bits of a context that holds its
// cipher but no key yet.
bool SetRC2Params(EVP_CIPHER_CTX *Ctx, std::size_t KeySize, unsigned Bits) {
  // Key length and effective bits are independent: a 16-byte key may have only 40 effective bits.
  // The key schedule is computed from both when the key goes in, so setting them later would be
  // too late.
  if (EVP_CIPHER_CTX_set_key_length(Ctx, static_cast<int>(KeySize)) != 1) return false;
  size_t bits = Bits;
  // The parameter holds the address of bits, which therefore has to live until the set call
  // returns.
  OSSL_PARAM params[2] = {OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_RC2_KEYBITS, &bits), OSSL_PARAM_END};
  return EVP_CIPHER_CTX_set_params(Ctx, params) == 1;
}

}  // namespace

// ---- TCbcEngine ----

TCbcEngine::~TCbcEngine() { Clear(); }

// Also the first step of each new key and the way out of a failed one, so it must work on an empty
// or half-built engine; freeing a null context does nothing.
void TCbcEngine::Clear() {
  // EVP_CIPHER_CTX_free wipes the key schedule it holds.
  EVP_CIPHER_CTX_free(fEnc);
  EVP_CIPHER_CTX_free(fDec);
  fEnc = fDec = nullptr;
  // A remembered block describes the context just freed; kept, it would spoil the first block
  // under the next key.
  fEncChain.Known = fDecChain.Known = false;
  fBlockSize = 0;
}

// Leaves either two keyed contexts or none. RC2Bits of 0 means the cipher has no such setting. No
// IV is set here: the chains are unknown after Clear, so the first Run in each direction sets one.
bool TCbcEngine::Init(const EVP_CIPHER *Cipher, const void *Key, std::size_t KeySize, int RC2Bits) {
  Clear();
  if (!Cipher) return false;
  fEnc = EVP_CIPHER_CTX_new();
  fDec = EVP_CIPHER_CTX_new();
  if (!fEnc || !fDec) {
    Clear();
    return false;
  }
  EVP_CIPHER_CTX *ctxs[2] = {fEnc, fDec};
  for (int i = 0; i < 2; ++i) {
    EVP_CIPHER_CTX *c = ctxs[i];
    const int enc = i == 0 ? 1 : 0;
    // The order counts: cipher without key, then the RC2 sizes, then the key. Later steps are
    // skipped once one fails.
    if (EVP_CipherInit_ex2(c, Cipher, nullptr, nullptr, enc, nullptr) != 1 ||
        (RC2Bits > 0 && !SetRC2Params(c, KeySize, static_cast<unsigned>(RC2Bits))) ||
        EVP_CipherInit_ex2(c, nullptr, static_cast<const unsigned char *>(Key), nullptr, enc, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(c, 0) != 1) {
      Clear();
      return false;
    }
  }
  // Set last, since Run refuses to work while the block size is 0.
  fBlockSize = EVP_CIPHER_get_block_size(Cipher);
  return true;
}

// Other must be a different engine, because this one is cleared before Other is read.
bool TCbcEngine::CopyFrom(const TCbcEngine &Other) {
  Clear();
  if (!Other.fEnc || !Other.fDec) return false;
  fEnc = EVP_CIPHER_CTX_new();
  fDec = EVP_CIPHER_CTX_new();
  if (!fEnc || !fDec || EVP_CIPHER_CTX_copy(fEnc, Other.fEnc) != 1 || EVP_CIPHER_CTX_copy(fDec, Other.fDec) != 1) {
    Clear();
    return false;
  }
  // The copied contexts carry Other's running chaining value, so the records of it have to come
  // along; otherwise the XOR in Run would use the wrong block.
  fEncChain = Other.fEncChain;
  fDecChain = Other.fDecChain;
  fBlockSize = Other.fBlockSize;
  return true;
}

// The key size alone selects the cipher. A refused key also drops the earlier one, so HasKey is
// false after a failure.
bool TCbcEngine::SetAESKey(const void *Key, std::size_t KeySize) {
  const char *name = KeySize == 16 ? "AES-128-CBC" : KeySize == 24 ? "AES-192-CBC" : KeySize == 32 ? "AES-256-CBC" : nullptr;
  if (!name || !Key) {
    Clear();
    return false;
  }
  return Init(FetchCipher(name), Key, KeySize, 0);
}

bool TCbcEngine::SetRC2Key(const void *Key, std::size_t KeySize, unsigned EffectiveBits) {
  if (!Key || KeySize < 1 || KeySize > 128 || EffectiveBits < 1 || EffectiveBits > 1024) {
    Clear();
    return false;
  }
  return Init(FetchCipher("RC2-CBC"), Key, KeySize, static_cast<int>(EffectiveBits));
}

bool TCbcEngine::Run(EVP_CIPHER_CTX *Ctx, TChain &Chain, bool Encrypting, const void *In, void *Out,
                     const void *IVec, std::size_t Length) {
  const std::size_t B = static_cast<std::size_t>(fBlockSize);
  // The limits come from the 16-byte chain buffer and from the library's int lengths. An engine
  // without a key stops here too.
  if (!Ctx || B == 0 || B > sizeof Chain.Block || Length % B != 0 || Length > INT_MAX) return false;
  // Returns before the code below steps back one block from the end, which needs at least one
  // block. Chain and context stay as they were.
  if (Length == 0) return true;
  const auto *in = static_cast<const unsigned char *>(In);
  auto *out = static_cast<unsigned char *>(Out);
  // IVec may be Out: a copy, taken before anything is written.
  unsigned char iv[sizeof Chain.Block];
  std::memcpy(iv, IVec, B);
  // The last cipher block is the chaining value after this call: of the
  // input when deciphering (In may be Out), of the output when enciphering.
  unsigned char next[sizeof Chain.Block];
  if (!Encrypting) std::memcpy(next, in + Length - B, B);
  int outl = 0;
  bool ok;
  if (!Chain.Known) {
    // Setting an IV goes through the library's parameter look-up, which costs
    // more than enciphering a short block: done only when the chain is lost.
    ok = EVP_CipherInit_ex2(Ctx, nullptr, nullptr, iv, -1, nullptr) == 1 &&
         EVP_CipherUpdate(Ctx, out, &outl, in, static_cast<int>(Length)) == 1 &&
         static_cast<std::size_t>(outl) == Length;
  } else if (Encrypting) {
    // CBC under IV from a context that chains from C: the first block XOR
    // IV XOR C goes in, so that the context's XOR with C leaves P1 XOR IV.
    unsigned char first[sizeof Chain.Block];
    // With one-byte values P1 = 5, IV = 3 and C = 6, the input is 5 ^ 3 ^ 6 = 0; the context XORs
    // 6 and enciphers 6, which is 5 ^ 3. Blocks after the first chain from real cipher blocks and
    // need no correction.
    for (std::size_t i = 0; i < B; ++i) first[i] = in[i] ^ iv[i] ^ Chain.Block[i];
    int rest = 0;
    ok = EVP_CipherUpdate(Ctx, out, &outl, first, static_cast<int>(B)) == 1 && static_cast<std::size_t>(outl) == B &&
         (Length == B || (EVP_CipherUpdate(Ctx, out + B, &rest, in + B, static_cast<int>(Length - B)) == 1 &&
                          static_cast<std::size_t>(rest) == Length - B));
    // This block is plaintext mixed with values that are no secret, so it is wiped.
    OPENSSL_cleanse(first, sizeof first);
  } else {
    // The context XORs the first deciphered block with C instead of IV.
    ok = EVP_CipherUpdate(Ctx, out, &outl, in, static_cast<int>(Length)) == 1 &&
         static_cast<std::size_t>(outl) == Length;
    // The context left D(C1) ^ C; XOR with C and IV gives D(C1) ^ IV. Later blocks were already
    // chained from the cipher blocks before them.
    if (ok)
      for (std::size_t i = 0; i < B; ++i) out[i] ^= Chain.Block[i] ^ iv[i];
  }
  if (Encrypting) std::memcpy(next, out + Length - B, B);
  // After a failure the context's chaining value is uncertain; marking it unknown makes the next
  // call set its IV explicitly.
  Chain.Known = ok;
  if (ok) std::memcpy(Chain.Block, next, B);
  return ok;
}

// Each direction has its own context and chain, so calls to Encrypt and Decrypt may alternate
// freely.
bool TCbcEngine::Encrypt(const void *In, void *Out, const void *IVec, std::size_t Length) {
  return Run(fEnc, fEncChain, true, In, Out, IVec, Length);
}

bool TCbcEngine::Decrypt(const void *In, void *Out, const void *IVec, std::size_t Length) {
  return Run(fDec, fDecChain, false, In, Out, IVec, Length);
}

bool AESCbcCrypt(TCbcEngine &Key, const void *In, void *Out, std::size_t Length, const void *IVec, bool Encrypt) {
  // Refuses an engine keyed for RC2, whose blocks have 8 bytes, and one without a key, which
  // reports 0.
  if (Key.BlockSize() != 16) return false;
  return Encrypt ? Key.Encrypt(In, Out, IVec, Length) : Key.Decrypt(In, Out, IVec, Length);
}

// ---- TsmBlockCipher ----

TsmBlockCipher::TsmBlockCipher(const char *CipherName) : fCipher(FetchCipher(CipherName)) {}

TsmBlockCipher::~TsmBlockCipher() {
  EVP_CIPHER_CTX_free(fCtx);
  OPENSSL_cleanse(fKey.data(), fKey.size());
}

// Changing the mode also restarts the chain from the stored IV, as Restart builds the context
// anew.
bool TsmBlockCipher::SetMode(int Mode) {
  if (Mode != amEncrypt && Mode != amDecrypt) return false;
  fMode = Mode;
  return Restart();
}

// The cipher's default key length, not the size of the key that was set; 0 when the cipher could
// not be fetched.
int TsmBlockCipher::KeySizeBytes() const { return fCipher ? EVP_CIPHER_get_key_length(fCipher) : 0; }

int TsmBlockCipher::BlockSizeBytes() const { return fCipher ? EVP_CIPHER_get_block_size(fCipher) : 0; }

bool TsmBlockCipher::IsStream() const { return fCipher && EVP_CIPHER_get_mode(fCipher) == EVP_CIPH_STREAM_CIPHER; }

// True means that the key is stored and that the context, if mode and IV are there as well, was
// built. A size the cipher rejects therefore shows only in the call that completes the set.
bool TsmBlockCipher::SetPrivateKey(const void *Key, std::size_t Size) {
  if (!Key || Size == 0 || Size > 256) return false;
  // Wiped first, because assign may give the old buffer back to the heap with the former key in
  // it.
  OPENSSL_cleanse(fKey.data(), fKey.size());
  fKey.assign(static_cast<const std::uint8_t *>(Key), static_cast<const std::uint8_t *>(Key) + Size);
  return Restart();
}

// The size must match exactly. A cipher without IV, such as RC4, accepts only size 0, and then a
// null pointer too.
bool TsmBlockCipher::SetIVEx(const void *IV, std::size_t Size) {
  const int ivLen = fCipher ? EVP_CIPHER_get_iv_length(fCipher) : 0;
  if (static_cast<int>(Size) != ivLen || (Size > 0 && !IV)) return false;
  fIV.assign(static_cast<const std::uint8_t *>(IV), static_cast<const std::uint8_t *>(IV) + Size);
  return Restart();
}

// Builds the context from mode, key and IV once all that the cipher needs is there.
bool TsmBlockCipher::Restart() {
  fReady = false;
  // Missing parts are no failure: the setters answer true and Transform refuses until fReady is
  // set.
  if (!fCipher || fMode == 0 || fKey.empty()) return true;
  const int ivLen = EVP_CIPHER_get_iv_length(fCipher);
  if (ivLen > 0 && static_cast<int>(fIV.size()) != ivLen) return true;
  if (!fCtx) fCtx = EVP_CIPHER_CTX_new();
  if (!fCtx) return false;
  const int enc = fMode == amEncrypt ? 1 : 0;
  // Drops the former key schedule and chaining state, so nothing of an earlier run reaches the new
  // one.
  EVP_CIPHER_CTX_reset(fCtx);
  if (EVP_CipherInit_ex2(fCtx, fCipher, nullptr, nullptr, enc, nullptr) != 1) return false;
  if (static_cast<int>(fKey.size()) != EVP_CIPHER_get_key_length(fCipher) &&
      EVP_CIPHER_CTX_set_key_length(fCtx, static_cast<int>(fKey.size())) != 1)
    return false;
  // The hook sits between choosing the cipher and loading the key, the only point where key length
  // and RC2 bits still take effect.
  if (!PrepareKey(fCtx, fKey.size())) return false;
  if (EVP_CipherInit_ex2(fCtx, nullptr, fKey.data(), fIV.empty() ? nullptr : fIV.data(), enc, nullptr) != 1)
    return false;
  // With padding on, deciphering would hold back the last block and the length checks of Transform
  // and Apply would fail.
  EVP_CIPHER_CTX_set_padding(fCtx, 0);
  fReady = true;
  return true;
}

bool TsmBlockCipher::Transform(void *Data, std::size_t BlockCount) {
  const std::size_t unit = IsStream() ? 1 : static_cast<std::size_t>(BlockSizeBytes());
  // Dividing the limit avoids an overflow in BlockCount * unit: with 16-byte blocks at most
  // 134217727 pass. The test for unit 0 has to stand before the division.
  if (!fReady || unit == 0 || BlockCount > INT_MAX / unit) return false;
  const int len = static_cast<int>(BlockCount * unit);
  int outl = 0;
  auto *p = static_cast<unsigned char *>(Data);
  return EVP_CipherUpdate(fCtx, p, &outl, p, len) == 1 && outl == len;
}

// Output is resized before the cipher runs, so after a failure only OutputSize, which is then 0,
// tells that its content does not count. Size 0 succeeds without a library call.
bool TsmBlockCipher::Apply(const void *Input, std::size_t Size, std::vector<std::uint8_t> &Output,
                           std::size_t &OutputSize) {
  OutputSize = 0;
  if (!fReady || Size > INT_MAX) return false;
  if (!IsStream() && Size % static_cast<std::size_t>(BlockSizeBytes()) != 0) return false;
  Output.resize(Size);
  int outl = 0;
  if (Size > 0 && (EVP_CipherUpdate(fCtx, Output.data(), &outl, static_cast<const unsigned char *>(Input),
                                    static_cast<int>(Size)) != 1 ||
                   static_cast<std::size_t>(outl) != Size))
    return false;
  OutputSize = Size;
  return true;
}

TaAES128cbc::TaAES128cbc() : TsmBlockCipher("AES-128-CBC") {}
TaAES256cbc::TaAES256cbc() : TsmBlockCipher("AES-256-CBC") {}
TaDesEde3Cbc::TaDesEde3Cbc() : TsmBlockCipher("DES-EDE3-CBC") {}
TaRC4::TaRC4() : TsmBlockCipher("RC4") {}

bool TaRC4::PrepareKey(EVP_CIPHER_CTX *Ctx, std::size_t KeySize) {
  return EVP_CIPHER_CTX_set_key_length(Ctx, static_cast<int>(KeySize)) == 1;
}

TaRC2cbc::TaRC2cbc() : TsmBlockCipher("RC2-CBC") {}

bool TaRC2cbc::PrepareKey(EVP_CIPHER_CTX *Ctx, std::size_t KeySize) {
  if (KeySize < 1 || KeySize > 128) return false;
  // Zero stands for the default: 16 key bytes give 128 bits, and 128 bytes reach the limit of
  // 1024. The value is read while the context is built, so SetEffectiveBits must come before the
  // call that completes mode, key and IV.
  const unsigned bits = fEffectiveBits ? fEffectiveBits : static_cast<unsigned>(KeySize * 8);
  if (bits > 1024) return false;
  return SetRC2Params(Ctx, KeySize, bits);
}

// ---- DES ----

bool DesEcbBuffer(void *Buffer, std::size_t Length, const std::uint8_t Key[8], bool Encrypt) {
  if (Length % 8 != 0 || Length > INT_MAX || !Key) return false;
  const EVP_CIPHER *des = FetchCipher("DES-ECB");
  if (!des) return false;
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  // Key and direction go in together, since the DES key size is fixed and ECB takes no IV.
  bool ok = EVP_CipherInit_ex2(ctx, des, Key, nullptr, Encrypt ? 1 : 0, nullptr) == 1;
  if (ok) EVP_CIPHER_CTX_set_padding(ctx, 0);
  int outl = 0;
  auto *p = static_cast<unsigned char *>(Buffer);
  ok = ok && (Length == 0 || (EVP_CipherUpdate(ctx, p, &outl, p, static_cast<int>(Length)) == 1 &&
                              static_cast<std::size_t>(outl) == Length));
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

void DesSetOddParity(std::uint8_t Key[8]) {
  for (int i = 0; i < 8; ++i) {
    // The old low bit is dropped and the ones in the other seven are counted: 06 has two and
    // becomes 07, while 03 is cut to 02, has one and stays 02.
    std::uint8_t b = Key[i] & 0xFE;
    int ones = __builtin_popcount(b);
    Key[i] = static_cast<std::uint8_t>(b | ((ones % 2 == 0) ? 1 : 0));
  }
}
