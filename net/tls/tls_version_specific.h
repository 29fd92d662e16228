#pragma once
// What differs between SSL 3.0, TLS 1.0, TLS 1.1 and TLS 1.2: the master
// secret and key block, the record MAC, the Finished messages, the form of
// the RSA ClientKeyExchange and whether CBC IVs come from the key block. The
// engine chooses one class from the server's answer; the classes keep no
// state of their own.

#include <cstddef>
#include <cstdint>
#include <vector>

class TTLSEncoderImplementation;
struct TSecurityParameters;

class TTLSVersionSpecificAbstract {
public:
  virtual ~TTLSVersionSpecificAbstract() = default;
  // Builds, hashes and sends the client Finished.
  virtual bool SendFinished(TTLSEncoderImplementation &E) const = 0;
  // Fills the engine's MasterSecret from the pre-master secret (with the
  // session hash when the extended master secret was agreed).
  virtual bool ComputeMasterSecret(TTLSEncoderImplementation &E, const std::uint8_t *Pre, std::size_t Size) const = 0;
  // Derives and loads the pending MAC secrets, keys and IVs.
  virtual bool GenerateKeyBlock(TTLSEncoderImplementation &E) const = 0;
  // Checks the server's Finished; raises alert 51 itself when the value differs.
  virtual bool CheckFinished(TTLSEncoderImplementation &E, const std::uint8_t *Data, std::size_t Size) const = 0;
  // The record MAC over Data; advances the sequence number.
  virtual bool CalcMAC(TTLSEncoderImplementation &E, TSecurityParameters &P, std::vector<std::uint8_t> &Mac,
                       std::size_t DataLen, const std::uint8_t *Data, std::uint8_t VersionMinor,
                       std::uint8_t VersionMajor, std::uint8_t ContentType) const = 0;
  // Wraps the encrypted pre-master secret into a client_key_exchange message.
  virtual void BuildClientKeyExchangeMessage(const std::uint8_t *Encrypted, std::size_t Size,
                                             std::vector<std::uint8_t> &Out) const = 0;
  virtual bool IsIvDerivedFromMasterSecret() const = 0;
  // The minor version number (0 SSL 3.0 ... 3 TLS 1.2).
  virtual std::uint8_t VersionMinor() const = 0;
  // The key block size for the engine's pending suite.
  std::size_t KeyBlockSize(const TTLSEncoderImplementation &E) const;
  // Cuts the key block into the pending states (MAC secrets, keys, IVs).
  bool LoadKeyBlock(TTLSEncoderImplementation &E, const std::uint8_t *Block, std::size_t Size) const;
};

// The class of version 3.Minor, nullptr for one the engine does not speak.
const TTLSVersionSpecificAbstract *TLSVersionClass(int Minor);
