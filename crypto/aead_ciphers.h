#pragma once
// AES in Galois/Counter mode and ChaCha20-Poly1305 on OpenSSL's EVP
// interface: the record ciphers of the TLS 1.2 AEAD suites. The key is set once; each call takes its own
// 12-byte nonce and additional data and seals or opens one message with a
// 16-byte tag.

#include <cstddef>
#include <cstdint>

#include <openssl/types.h>

#include "platform/object.h"

class TaAESgcm : public TObject {
public:
  static constexpr std::size_t NonceSize = 12;
  static constexpr std::size_t TagSize = 16;

  ~TaAESgcm() override;
  TaAESgcm(const TaAESgcm &) = delete;
  TaAESgcm &operator=(const TaAESgcm &) = delete;

  int KeySizeBytes() const { return fKeyBytes; }
  // Loads the key (KeySizeBytes long); false for another size or a library failure.
  bool SetPrivateKey(const void *Key, std::size_t Size);
  // Encrypts Size bytes of In into Out (which may be In) and writes the tag
  // after them: Out must hold Size + TagSize bytes.
  bool Seal(const std::uint8_t *Nonce, const void *Aad, std::size_t AadSize, const void *In, std::size_t Size,
            std::uint8_t *Out);
  // Decrypts Size bytes of In (ciphertext followed by its tag, so Size >=
  // TagSize) into Out (Size - TagSize bytes, may be In); false when the tag
  // does not match, and then Out holds nothing usable.
  bool Open(const std::uint8_t *Nonce, const void *Aad, std::size_t AadSize, const void *In, std::size_t Size,
            std::uint8_t *Out);

protected:
  explicit TaAESgcm(int KeyBytes, const char *CipherName = nullptr) : fKeyBytes(KeyBytes), fCipherName(CipherName) {}

private:
  int fKeyBytes;
  const char *fCipherName;  // nullptr: AES-GCM of the key size
  EVP_CIPHER_CTX *fEnc = nullptr;
  EVP_CIPHER_CTX *fDec = nullptr;
};

class TaAES128gcm : public TaAESgcm {
public:
  TaAES128gcm() : TaAESgcm(16) {}
};
class TaAES256gcm : public TaAESgcm {
public:
  TaAES256gcm() : TaAESgcm(32) {}
};

// ChaCha20-Poly1305 (RFC 8439) with the same calls: a 32-byte key, a 12-byte
// nonce and a 16-byte tag.
class TaChaCha20Poly1305 : public TaAESgcm {
public:
  TaChaCha20Poly1305() : TaAESgcm(32, "ChaCha20-Poly1305") {}
};
