/*
 * Adapts one CBC engine to the interface the cipher streams call, once for RC2 and once for AES. A
 * key is set first, then each call passes its own IV, and failures come back as false or a null
 * pointer.
 */
#include "config/cipher_cryptors.h"

bool TCipherStreamCryptorRC2::SetKey(const void *KeyData, std::size_t KeySize) {
  // Checked before the effective bits are derived: 5 bytes give 40 bits, 128 bytes give 1024.
  if (KeySize < 1 || KeySize > 128) return false;
  return fEngine.SetRC2Key(KeyData, KeySize, static_cast<unsigned>(KeySize * 8));
}

bool TCipherStreamCryptorRC2::CBC_Encrypt(const void *In, void *Out, const void *IVec, std::size_t Length) {
  return fEngine.Encrypt(In, Out, IVec, Length);
}

bool TCipherStreamCryptorRC2::CBC_Decrypt(const void *In, void *Out, const void *IVec, std::size_t Length) {
  return fEngine.Decrypt(In, Out, IVec, Length);
}

bool TCipherStreamCryptorAES::SetKey(const void *KeyData, std::size_t KeySize) {
  return fEngine.SetAESKey(KeyData, KeySize);
}

bool TCipherStreamCryptorAES::CBC_Encrypt(const void *In, void *Out, const void *IVec, std::size_t Length) {
  return AESCbcCrypt(fEngine, In, Out, Length, IVec, true);
}

bool TCipherStreamCryptorAES::CBC_Decrypt(const void *In, void *Out, const void *IVec, std::size_t Length) {
  return AESCbcCrypt(fEngine, In, Out, Length, IVec, false);
}

std::unique_ptr<TCipherStreamAbstractCryptor> TCipherStreamCryptorRC2::Clone() const {
  auto copy = std::make_unique<TCipherStreamCryptorRC2>();
  // A failed copy gives a null pointer instead of a cryptor that can't be used, so callers must
  // test it.
  if (!copy->fEngine.CopyFrom(fEngine)) return nullptr;
  return copy;
}

std::unique_ptr<TCipherStreamAbstractCryptor> TCipherStreamCryptorAES::Clone() const {
  auto copy = std::make_unique<TCipherStreamCryptorAES>();
  if (!copy->fEngine.CopyFrom(fEngine)) return nullptr;
  return copy;
}
