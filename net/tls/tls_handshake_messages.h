#pragma once
// The handshake messages the client decodes: a reader over one message's
// bytes and one class per message that keeps data. SetData decodes and
// answers an alert description (0 when fine) with the reason and its detail.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/tls/tls_extensions.h"
#include "net/tls/tls_types.h"

class TTLSHandshakeMessage {
public:
  virtual ~TTLSHandshakeMessage() = default;
  virtual int SetData(const std::uint8_t *AData, std::size_t ASize, TTLSErrorMessage &Error, std::int32_t &Param) = 0;

protected:
  // Readers: each fails without moving when the message is too short.
  bool Get8(std::uint8_t &V);
  bool Get16(std::uint16_t &V);
  bool Get24(std::uint32_t &V);
  bool GetBytes(std::size_t N, const std::uint8_t *&P);
  std::size_t Left() const { return Size - Position; }
  void Start(const std::uint8_t *AData, std::size_t ASize) {
    Data = AData;
    Size = ASize;
    Position = 0;
  }

  const std::uint8_t *Data = nullptr;
  std::size_t Size = 0;
  std::size_t Position = 0;
};

class TTLSServerHello : public TTLSHandshakeMessage {
public:
  // Whether extensions may follow the compression method.
  explicit TTLSServerHello(bool AllowExtensions) : fAllowExtensions(AllowExtensions) {}
  ~TTLSServerHello() override;
  int SetData(const std::uint8_t *AData, std::size_t ASize, TTLSErrorMessage &Error, std::int32_t &Param) override;

  std::uint8_t ProtocolVersionMajor = 0, ProtocolVersionMinor = 0;
  TRandom Random{};
  std::uint16_t CipherSuite = 0;
  std::uint8_t CompressionMethod = 0;
  std::uint8_t SessionIdSize = 0;
  std::uint8_t SessionIdData[32] = {0};
  TServerHelloExtensions Extensions;

private:
  bool fAllowExtensions;
};

class TTLSCertificate : public TTLSHandshakeMessage {
public:
  int SetData(const std::uint8_t *AData, std::size_t ASize, TTLSErrorMessage &Error, std::int32_t &Param) override;
  // The certificates in DER as sent, the server's own first.
  std::vector<std::string> Certs;
  std::size_t CertificateListSize = 0;
};

// ECDHE parameters on a named curve, with their signature.
class TTLSServerKeyExchange : public TTLSHandshakeMessage {
public:
  int SetData(const std::uint8_t *AData, std::size_t ASize, TTLSErrorMessage &Error, std::int32_t &Param) override;
  std::uint16_t NamedCurve = 0;
  std::string PublicPoint;
  // The bytes the signature covers after the two randoms (curve type to point).
  std::string Params;
  std::uint16_t SignatureScheme = 0;
  std::string Signature;
};
