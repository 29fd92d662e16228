#pragma once
// One direction's cipher state: the MAC hash and secret, the bulk cipher
// (a block or stream cipher, or an AEAD cipher with its implicit nonce part)
// and the record sequence number.

#include <array>
#include <cstdint>
#include <memory>

#include "crypto/aead_ciphers.h"
#include "crypto/block_ciphers.h"
#include "crypto/hashes.h"
#include "crypto/pkcs_objects.h"

struct TSecurityParameters {
  std::unique_ptr<THashPrimitive> MACAlgorithm;
  std::unique_ptr<TsmBlockCipher> BulkCipherAlgorithm;
  std::unique_ptr<TaAESgcm> AeadCipher;
  // Starts at 0; each record MAC or AEAD nonce advances it.
  std::uint64_t SequenceNumber = 0;
  // Wiped when freed.
  TSecretBytes MACSecretData;
  // The implicit part of the AEAD nonce (client_write_IV / server_write_IV):
  // the first 4 bytes for GCM, all 12 for ChaCha20-Poly1305.
  std::array<std::uint8_t, 12> FixedIV{};
  // The records carry the nonce's other 8 bytes (GCM); else the nonce is
  // FixedIV XOR the sequence number (ChaCha20-Poly1305).
  bool ExplicitNonce = true;

  bool HasCipher() const { return BulkCipherAlgorithm || AeadCipher; }
};
