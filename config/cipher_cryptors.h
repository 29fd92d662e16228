#pragma once
// The two cryptors of the encrypted store's cipher streams: RC2 (wrap
// algorithm 1) and AES (wrap algorithm 2), both in CBC mode over 4096-byte
// disk blocks.

#include "crypto/block_ciphers.h"
#include "crypto/cipher_stream.h"

// RC2 with KeySize bytes of key and 8 × KeySize effective bits; 8-byte
// blocks, 4088-byte data units.
class TCipherStreamCryptorRC2 : public TCipherStreamAbstractCryptor {
public:
  int CipherBlockSize() const override { return 8; }
  int DiskBlockSize() const override { return 4096; }
  int DataUnitSize() const override { return 4088; }
  bool SetKey(const void *KeyData, std::size_t KeySize) override;
  bool CBC_Encrypt(const void *In, void *Out, const void *IVec, std::size_t Length) override;
  bool CBC_Decrypt(const void *In, void *Out, const void *IVec, std::size_t Length) override;
  std::unique_ptr<TCipherStreamAbstractCryptor> Clone() const override;

private:
  TCbcEngine fEngine;  // wiped when freed
};

// AES with a 16, 24 or 32-byte key; 16-byte blocks, 4080-byte data units.
class TCipherStreamCryptorAES : public TCipherStreamAbstractCryptor {
public:
  int CipherBlockSize() const override { return 16; }
  int DiskBlockSize() const override { return 4096; }
  int DataUnitSize() const override { return 4080; }
  bool SetKey(const void *KeyData, std::size_t KeySize) override;
  bool CBC_Encrypt(const void *In, void *Out, const void *IVec, std::size_t Length) override;
  bool CBC_Decrypt(const void *In, void *Out, const void *IVec, std::size_t Length) override;
  std::unique_ptr<TCipherStreamAbstractCryptor> Clone() const override;

private:
  TCbcEngine fEngine;
};
