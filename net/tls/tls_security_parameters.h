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
  // The implicit part of the GCM nonce (client_write_IV / server_write_IV).
  std::array<std::uint8_t, 4> FixedIV{};

  bool HasCipher() const { return BulkCipherAlgorithm || AeadCipher; }
};
