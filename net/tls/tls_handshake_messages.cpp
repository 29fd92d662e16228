/*
 * Decodes three messages of the TLS handshake from one flat run of bytes. Each SetData calls Start
 * to point the shared cursor at the caller's buffer and then pulls fields off with the Get
 * readers, which move Position only when enough bytes are left. Whatever must outlive the call is
 * copied into members, since Data stays the caller's memory. A non-zero return is the alert to
 * send, with Error and sometimes Param giving the detail, and fields read before a failure keep
 * their partial values.
 */
#include "net/tls/tls_handshake_messages.h"

#include <cstring>

bool TTLSHandshakeMessage::Get8(std::uint8_t &V) {
  if (Left() < 1) return false;
  V = Data[Position++];
  return true;
}

bool TTLSHandshakeMessage::Get16(std::uint16_t &V) {
  if (Left() < 2) return false;
  V = static_cast<std::uint16_t>((Data[Position] << 8) | Data[Position + 1]);
  Position += 2;
  return true;
}

bool TTLSHandshakeMessage::Get24(std::uint32_t &V) {
  if (Left() < 3) return false;
  // The first two bytes are widened before the shift, so 01 02 03 gives 0x010203 = 66051.
  V = (static_cast<std::uint32_t>(Data[Position]) << 16) | (static_cast<std::uint32_t>(Data[Position + 1]) << 8) |
      Data[Position + 2];
  Position += 3;
  return true;
}

bool TTLSHandshakeMessage::GetBytes(std::size_t N, const std::uint8_t *&P) {
  // N is compared with what is left instead of adding it to Position, so a huge N cannot wrap
  // round. P then points into the caller's buffer and lives no longer than that buffer.
  if (Left() < N) return false;
  P = Data + Position;
  Position += N;
  return true;
}

TTLSServerHello::~TTLSServerHello() {
  ProtocolVersionMajor = ProtocolVersionMinor = 0;
  Random.fill(0);
  CipherSuite = 0;
  CompressionMethod = 0;
}

int TTLSServerHello::SetData(const std::uint8_t *AData, std::size_t ASize, TTLSErrorMessage &Error,
                             std::int32_t &Param) {
  Start(AData, ASize);
  // Set ahead of the reads so that every early decode failure below already carries its reason;
  // the success path resets it to te_None.
  Error = te_TLSServerHello_SetData_Decode;
  const std::uint8_t *p = nullptr;
  if (!Get8(ProtocolVersionMajor) || !Get8(ProtocolVersionMinor) || !GetBytes(32, p)) return adDecodeError;
  std::memcpy(Random.data(), p, 32);
  // The limit of 32 must be tested before the copy, because SessionIdData has exactly 32 bytes
  // while the length byte could say 255.
  if (!Get8(SessionIdSize) || SessionIdSize > 32 || !GetBytes(SessionIdSize, p)) return adDecodeError;
  std::memcpy(SessionIdData, p, SessionIdSize);
  if (!Get16(CipherSuite) || !Get8(CompressionMethod)) return adDecodeError;
  if (Left() != 0) {
    if (!fAllowExtensions) return adDecodeError;
    Error = te_TLSServerHello_Extension;
    const int a = ParseServerHelloExtensions(Data + Position, Left(), Extensions, Param);
    if (a != 0) return a;
    Position = Size;
  }
  // Checked last, so a malformed message is reported as a decode error whatever its version.
  // Version 2.0 would give Param 512.
  if (ProtocolVersionMajor < 3) {
    Error = te_TLSServerHelloUnsupportedProtocolVersion;
    Param = ProtocolVersionMajor * 256 + ProtocolVersionMinor;
    return adProtocolVersion;
  }
  Error = te_None;
  return 0;
}

int TTLSCertificate::SetData(const std::uint8_t *AData, std::size_t ASize, TTLSErrorMessage &Error,
                             std::int32_t &Param) {
  Start(AData, ASize);
  std::uint32_t list = 0;
  // When fewer than 3 bytes came, Get24 fails first and ASize - 3 is not evaluated, so it cannot
  // wrap.
  if (!Get24(list) || list != ASize - 3) {
    Error = te_Certificate_SetData_CertificateListSize;
    return adDecodeError;
  }
  CertificateListSize = list;
  // Each entry is a 3-byte length and that many bytes: certificates of 1000 and 500 bytes make a
  // list of 1506. One or two stray bytes end the loop and are refused after it.
  while (Left() >= 3) {
    if (static_cast<int>(Certs.size()) >= kTlsMaxCertificates) {
      Error = te_Certificate_SetData_MaxRemoteCertificates;
      Param = static_cast<std::int32_t>(Certs.size() + 1);
      return adRecordOverflow;
    }
    std::uint32_t sz = 0;
    // The result needs no test, since the loop condition guarantees the 3 bytes.
    Get24(sz);
    if (sz > Left()) {
      Error = te_Certificate_SetData_sz;
      Param = static_cast<std::int32_t>(sz);
      return adDecodeError;
    }
    const std::uint8_t *p = nullptr;
    if (!GetBytes(sz, p)) {
      Error = te_Certificate_SetData_GetData;
      return adDecodeError;
    }
    Certs.emplace_back(reinterpret_cast<const char *>(p), sz);
  }
  if (Certs.empty() || Left() != 0) {
    Error = te_Certificate_SetData_PositionSize;
    return adDecodeError;
  }
  Error = te_None;
  return 0;
}

int TTLSServerKeyExchange::SetData(const std::uint8_t *AData, std::size_t ASize, TTLSErrorMessage &Error,
                                   std::int32_t &Param) {
  Start(AData, ASize);
  Error = te_ServerKeyExchange_SetData;
  std::uint8_t curveType = 0, pointLen = 0;
  const std::uint8_t *point = nullptr, *sig = nullptr;
  std::uint16_t sigLen = 0;
  if (!Get8(curveType)) return adDecodeError;
  if (curveType != 3) {  // named_curve
    Param = curveType;
    return adIllegalParameter;
  }
  if (!Get16(NamedCurve) || !Get8(pointLen) || pointLen == 0 || !GetBytes(pointLen, point)) return adDecodeError;
  // Must run before the signature fields are read, while Position still stands just behind the
  // point. With a 32-byte point this keeps 1 + 2 + 1 + 32 = 36 bytes.
  Params.assign(reinterpret_cast<const char *>(Data), Position);
  PublicPoint.assign(reinterpret_cast<const char *>(point), pointLen);
  if (!Get16(SignatureScheme) || !Get16(sigLen) || !GetBytes(sigLen, sig) || Left() != 0) return adDecodeError;
  Signature.assign(reinterpret_cast<const char *>(sig), sigLen);
  Error = te_None;
  return 0;
}
