#pragma once
// The shared types of the TLS client engine: the flags it reports, the
// verdicts on the server's certificates, the reasons of locally raised
// alerts and the alert record handed to the session's log.

#include <array>
#include <cstdint>

// What the engine has produced (bits of tlsFlags).
enum tlsFlag : std::uint8_t {
  tlsLowerAvail = 0,         // bytes for the network are waiting
  tlsUpperAvail = 1,         // decrypted application data is waiting
  tlsServerHelloDone = 2,    // the server's certificates are in and a verdict is needed
  tlsHandshakeComplete = 3,  // the server's Finished was verified
  tlsAlert = 4,              // an alert was recorded
};
using tlsFlags = std::uint8_t;
constexpr tlsFlags TlsFlagBit(tlsFlag F) { return static_cast<tlsFlags>(1u << F); }
constexpr bool HasTlsFlag(tlsFlags Flags, tlsFlag F) { return (Flags & TlsFlagBit(F)) != 0; }

// The caller's verdict on the server's certificates.
enum tlsVerifyResult : std::uint8_t {
  tvrUndef,
  tvrOK,
  tvrUntrustedCA,
  tvrChainIncomplete,
  tvrCertificateUnknown,
  tvrCertificateExpired,
  tvrCertificateRevoked,
  tvrUnsupportedCertificate,
  tvrBadCertificate,
  tvrInternalError,
  tvrAccessDenied,
};

// Why this side raised an alert. The names without "te_" are the texts that
// an alert's description shows.
enum TTLSErrorMessage : std::uint8_t {
  te_None,
  te_IntErrCertificateRequest,
  te_DecodeErrHandleChangeCipherSpec,
  te_UnexpectedMessageHandleChangeCipherSpec,
  te_HandshakeUnexpectedMessage,
  te_IntErrHandleHandshake,
  te_HandshakeOverflow,
  te_DecryptUnevenTextSize,
  te_DecryptBulkCipherTransform,
  te_DecryptMissingDataBytes,
  te_DecryptBarRecordMac,
  te_SessionUnknownContentType,
  te_UnsupportedProtocolVersion,
  te_EmptyPlaintextSize,
  te_PlaintextSizeTooLarge,
  te_CalcMACHMACInit,
  te_CalcMACHMACUpdate,
  te_CalcMACHMACFinal,
  te_EncryptBulkCipherApply,
  te_ComputeMasterSecret_tls1_PRF,
  te_GenerateKeyBlock_tls1_PRF,
  te_GenerateKeyBlockCipher,
  te_Unknown_CertificateVerifyResult,
  te_CertificateVerifyResult_GetAlgorithmClasses,
  te_CertificateVerifyResult_UseCertificate,
  te_CertificateVerifyResult_UpdateHandhsake,
  te_CalcFinished_Hash,
  te_CalcFinished_tls1_PRF,
  te_GenerateFinishedVerifyData_UpdateHandshake,
  te_Connect_InitHandshakeHash,
  te_Connect_UpdateHandshake,
  te_CheckFinished,
  te_TTLSFinished_SetData,
  te_TTLSFinished_Apply_NotWasChangeCipherSpec,
  te_TTLSServerHelloDone_NotEmpty,
  te_ServerHelloDone,
  te_TLSHandshakeMessage_SetData,
  te_TLSHandshakeMessage_Apply,
  te_Certificate_SetData_CertificateListSize,
  te_Certificate_SetData_MaxRemoteCertificates,
  te_Certificate_SetData_sz,
  te_Certificate_SetData_GetData,
  te_Certificate_SetData_PositionSize,
  te_TLSCertificate_Apply,
  te_TLSServerHello_SetData_Decode,
  te_TLSServerHelloUnsupportedProtocolVersion,
  te_TLSServerHello_Apply,
  te_TLSCertificateRequest_Apply,
  te_EncryptBulkCipherSerIV,
  te_DecryptBulkCipherSetIV,
  // Reasons of the TLS 1.2 class and its extensions.
  te_TLSServerHello_Extension,
  te_TLSServerHello_NoExtendedMasterSecret,
  te_TLSServerHello_NoSecureRenegotiation,
  te_TLSServerHello_DowngradeSentinel,
  te_TLSServerHello_CipherSuite,
  te_ServerKeyExchange_SetData,
  te_ServerKeyExchange_Apply,
  te_ServerKeyExchange_Signature,
  te_KeyAgreement,
  te_DecryptAead,
  te_Count
};

// An alert as it is recorded (10 bytes, in this order, when copied out).
struct TTLSAlert {
  bool Remote = false;                    // received from the server
  std::uint8_t AlertType = 0;             // 1 warning, 2 fatal
  std::uint8_t AlertDescription = 0;
  std::uint8_t RemoteVersionMajor = 0;    // version of the last record received
  std::uint8_t RemoteVersionMinor = 0;
  std::uint8_t InternalErrorMessage = 0;  // a TTLSErrorMessage
  std::int32_t InternalErrorParam = 0;    // a size, a type or a version (major * 256 + minor)

  static constexpr std::size_t PackedSize = 10;
  // The packed form (the parameter little-endian).
  std::array<std::uint8_t, PackedSize> Pack() const;
  static TTLSAlert Unpack(const std::uint8_t *P);
};

// The random values of the hellos: 4 bytes of time and 28 random bytes.
using TRandom = std::array<std::uint8_t, 32>;
using TMasterSecret = std::array<std::uint8_t, 48>;

// Record content types and handshake message types.
enum : std::uint8_t {
  ctChangeCipherSpec = 20,
  ctAlert = 21,
  ctHandshake = 22,
  ctApplicationData = 23,
};
enum : std::uint8_t {
  htHelloRequest = 0,
  htClientHello = 1,
  htServerHello = 2,
  htCertificate = 11,
  htServerKeyExchange = 12,
  htCertificateRequest = 13,
  htServerHelloDone = 14,
  htCertificateVerify = 15,
  htClientKeyExchange = 16,
  htFinished = 20,
};
// Alert descriptions the engine raises by name.
enum : std::uint8_t {
  adUnexpectedMessage = 10,
  adBadRecordMac = 20,
  adDecryptionFailed = 21,
  adRecordOverflow = 22,
  adHandshakeFailure = 40,
  adBadCertificate = 42,
  adUnsupportedCertificate = 43,
  adCertificateRevoked = 44,
  adCertificateExpired = 45,
  adCertificateUnknown = 46,
  adIllegalParameter = 47,
  adUnknownCA = 48,
  adAccessDenied = 49,
  adDecodeError = 50,
  adDecryptError = 51,
  adProtocolVersion = 70,
  adInsufficientSecurity = 71,
  adInternalError = 80,
  adUnsupportedExtension = 110,
};

// Sizes of the engine's fixed buffers.
constexpr std::size_t kTlsMaxRecord = 17408;      // record body: 2^14 + 1024
constexpr std::size_t kTlsMaxHandshake = 32768;   // one handshake message
constexpr std::size_t kTlsMaxPlainWrite = 16384;  // application data per record
constexpr int kTlsMaxCertificates = 60;
// The weakest server keys accepted: security level 2 (112-bit security).
constexpr int kTlsChainSecurityLevel = 2;
constexpr int kTlsMinRsaBits = 2048;
constexpr int kTlsMinEcBits = 224;
