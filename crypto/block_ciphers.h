#pragma once
// Symmetric ciphers of the cryptographic core on OpenSSL's EVP interface:
// a CBC engine over whole cipher blocks (used by the store cryptors and the
// AES routine), and the cipher objects TaAES128cbc, TaAES256cbc, TaRC2cbc,
// TaDesEde3Cbc and TaRC4 that the protocol code drives by mode, key and IV.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <openssl/types.h>

#include "platform/object.h"

// One cipher in CBC mode without padding, keyed once, with separate
// encryption and decryption contexts; every call takes its own IV.
class TCbcEngine {
public:
  TCbcEngine() = default;
  ~TCbcEngine();
  TCbcEngine(const TCbcEngine &) = delete;
  TCbcEngine &operator=(const TCbcEngine &) = delete;

  // AES with a 16, 24 or 32-byte key; false for another size.
  bool SetAESKey(const void *Key, std::size_t KeySize);
  // RC2 (RFC 2268) with KeySize bytes (1 to 128) and EffectiveBits (1 to 1024)
  // effective key bits; false when the legacy provider is missing.
  bool SetRC2Key(const void *Key, std::size_t KeySize, unsigned EffectiveBits);
  bool HasKey() const { return fEnc != nullptr; }
  // Takes Other's cipher and key (contexts of its own, for another thread);
  // false when Other has no key or the library fails.
  bool CopyFrom(const TCbcEngine &Other);
  // Cipher block size in bytes (0 before a key is set).
  int BlockSize() const { return fBlockSize; }
  // CBC over Length bytes (a multiple of the block size) from In to Out
  // (which may be the same buffer) under IVec (one block, not changed).
  // False on a bad length or a library failure.
  bool Encrypt(const void *In, void *Out, const void *IVec, std::size_t Length);
  bool Decrypt(const void *In, void *Out, const void *IVec, std::size_t Length);
  void Clear();

private:
  // The chaining value a context holds after its last call (the last
  // cipher block), so that a call under another IV needs no new set-up.
  struct TChain {
    unsigned char Block[16];
    bool Known = false;
  };
  bool Init(const EVP_CIPHER *Cipher, const void *Key, std::size_t KeySize, int RC2Bits);
  bool Run(EVP_CIPHER_CTX *Ctx, TChain &Chain, bool Encrypting, const void *In, void *Out, const void *IVec,
           std::size_t Length);

  EVP_CIPHER_CTX *fEnc = nullptr;
  EVP_CIPHER_CTX *fDec = nullptr;
  TChain fEncChain, fDecChain;
  int fBlockSize = 0;
};

// AES in CBC mode over Length bytes (a multiple of 16) with a keyed engine and
// an IV; encrypts or decrypts. The library picks the processor's AES
// instructions when present.
bool AESCbcCrypt(TCbcEngine &Key, const void *In, void *Out, std::size_t Length, const void *IVec, bool Encrypt);

// Modes of the algorithm objects (SetMode).
enum : int {
  amDecrypt = 1,
  amEncrypt = 2,
  amPublicKeyEncrypt = 4,
  amHash = 7,
};

// A symmetric cipher object: choose the mode, set key and IV, then Transform
// blocks in place or Apply to a buffer. The chaining state runs on from call
// to call until the key or IV is set again. All answer false on failure.
class TsmBlockCipher : public TObject {
public:
  ~TsmBlockCipher() override;
  bool SetMode(int Mode);
  int KeySizeBytes() const;
  int BlockSizeBytes() const;
  // True for a stream cipher (RC4): any length passes.
  bool IsStream() const;
  bool SetPrivateKey(const void *Key, std::size_t Size);
  bool SetIVEx(const void *IV, std::size_t Size);
  // Transforms BlockCount blocks (bytes for a stream cipher) in place.
  bool Transform(void *Data, std::size_t BlockCount);
  // Transforms Size bytes (whole blocks for a block cipher) into Output.
  bool Apply(const void *Input, std::size_t Size, std::vector<std::uint8_t> &Output, std::size_t &OutputSize);

protected:
  explicit TsmBlockCipher(const char *CipherName);
  // Called after the key set-up context exists and before the key goes in.
  virtual bool PrepareKey(EVP_CIPHER_CTX *, std::size_t) { return true; }

private:
  bool Restart();
  const EVP_CIPHER *fCipher = nullptr;
  EVP_CIPHER_CTX *fCtx = nullptr;
  int fMode = 0;
  std::vector<std::uint8_t> fKey;
  std::vector<std::uint8_t> fIV;
  bool fReady = false;
};

class TaAES128cbc : public TsmBlockCipher {
public:
  TaAES128cbc();
};
class TaAES256cbc : public TsmBlockCipher {
public:
  TaAES256cbc();
};
class TaDesEde3Cbc : public TsmBlockCipher {
public:
  TaDesEde3Cbc();
};
class TaRC4 : public TsmBlockCipher {
public:
  TaRC4();

protected:
  bool PrepareKey(EVP_CIPHER_CTX *Ctx, std::size_t KeySize) override;
};
// RC2-CBC with any key size from 1 to 128 bytes; the effective key bits are
// 8 × the key size unless SetEffectiveBits chose otherwise.
class TaRC2cbc : public TsmBlockCipher {
public:
  TaRC2cbc();
  void SetEffectiveBits(unsigned Bits) { fEffectiveBits = Bits; }

protected:
  bool PrepareKey(EVP_CIPHER_CTX *Ctx, std::size_t KeySize) override;

private:
  unsigned fEffectiveBits = 0;
};

// DES in ECB mode over Length bytes (whole 8-byte blocks) in place with an
// 8-byte key; encrypts or decrypts. False when the legacy DES is missing.
bool DesEcbBuffer(void *Buffer, std::size_t Length, const std::uint8_t Key[8], bool Encrypt);
// Sets the low bit of every key byte so that each byte has odd parity.
void DesSetOddParity(std::uint8_t Key[8]);
