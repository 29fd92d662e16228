/*
 * Turns a TLS alert into readable text and converts it to and from a ten-byte form. AlertText
 * joins the alert's description with the name of the internal error and, for two of the errors,
 * the name of the message or record type that caused it. Codes without a name fall back to their
 * number or to an empty string, so that alerts built from arbitrary bytes can be shown too. Pack
 * and Unpack share one byte layout and must be changed together.
 */
#include "net/tls/tls_alerts.h"

#include "platform/utf.h"

namespace {

// Indexed directly by the te_ code, so the entries must keep the order of that enumeration; one
// inserted in the middle shifts all later names. Too many entries do not compile, but too few
// leave null pointers at the end, from which TLSErrorName could not build a string.
const char *const kErrorNames[te_Count] = {
    "None",
    "IntErrCertificateRequest",
    "DecodeErrHandleChangeCipherSpec",
    "UnexpectedMessageHandleChangeCipherSpec",
    "HandshakeUnexpectedMessage",
    "IntErrHandleHandshake",
    "HandshakeOverflow",
    "DecryptUnevenTextSize",
    "DecryptBulkCipherTransform",
    "DecryptMissingDataBytes",
    "DecryptBarRecordMac",
    "SessionUnknownContentType",
    "UnsupportedProtocolVersion",
    "EmptyPlaintextSize",
    "PlaintextSizeTooLarge",
    "CalcMACHMACInit",
    "CalcMACHMACUpdate",
    "CalcMACHMACFinal",
    "EncryptBulkCipherApply",
    "ComputeMasterSecret_tls1_PRF",
    "GenerateKeyBlock_tls1_PRF",
    "GenerateKeyBlockCipher",
    "Unknown_CertificateVerifyResult",
    "CertificateVerifyResult_GetAlgorithmClasses",
    "CertificateVerifyResult_UseCertificate",
    "CertificateVerifyResult_UpdateHandhsake",
    "CalcFinished_Hash",
    "CalcFinished_tls1_PRF",
    "GenerateFinishedVerifyData_UpdateHandshake",
    "Connect_InitHandshakeHash",
    "Connect_UpdateHandshake",
    "CheckFinished",
    "TTLSFinished_SetData",
    "TTLSFinished_Apply_NotWasChangeCipherSpec",
    "TTLSServerHelloDone_NotEmpty",
    "ServerHelloDone",
    "TLSHandshakeMessage_SetData",
    "TLSHandshakeMessage_Apply",
    "Certificate_SetData_CertificateListSize",
    "Certificate_SetData_MaxRemoteCertificates",
    "Certificate_SetData_sz",
    "Certificate_SetData_GetData",
    "Certificate_SetData_PositionSize",
    "TLSCertificate_Apply",
    "TLSServerHello_SetData_Decode",
    "TLSServerHelloUnsupportedProtocolVersion",
    "TLSServerHello_Apply",
    "TLSCertificateRequest_Apply",
    "EncryptBulkCipherSerIV",
    "DecryptBulkCipherSetIV",
    "TLSServerHello_Extension",
    "TLSServerHello_NoExtendedMasterSecret",
    "TLSServerHello_NoSecureRenegotiation",
    "TLSServerHello_DowngradeSentinel",
    "TLSServerHello_CipherSuite",
    "ServerKeyExchange_SetData",
    "ServerKeyExchange_Apply",
    "ServerKeyExchange_Signature",
    "KeyAgreement",
    "DecryptAead",
};

// Takes the alert description numbers of the TLS standard. A null result tells AlertText to show
// the number instead: 41 becomes "TLS alert code 41".
const char *DescriptionText(int D) {
  switch (D) {
    case 10: return "Unexpected message";
    case 20: return "Bad record MAC";
    case 21: return "Decryption failed";
    case 22: return "Record overflow";
    case 30: return "Decompression failure";
    case 40: return "Handshake failure";
    case 42: return "Bad certificate";
    case 43: return "Unsupported certificate";
    case 44: return "Certificate revoked";
    case 45: return "A certificate has expired or is not currently valid";
    case 46: return "Certificate unknown";
    case 47: return "Illegal parameter";
    case 48: return "Unknown CA";
    case 49: return "Access denied";
    case 50: return "Decode error";
    case 51: return "Decrypt error";
    case 60: return "Export restriction";
    case 70: return "Invalid protocol version";
    case 71: return "Insufficient security";
    case 80: return "Internal error";
    case 90: return "Cancelled by user";
    case 100: return "No renegotiation";
    case 86: return "Inappropriate fallback";
    case 109: return "Missing extension";
    case 110: return "Unsupported extension";
    case 112: return "Unrecognized name";
    case 113: return "Bad certificate status response";
    case 115: return "Unknown PSK identity";
    case 116: return "Certificate required";
    case 120: return "No application protocol";
    default: return nullptr;
  }
}

// An unlisted type keeps its number, so 4 gives "ht (4)".
std::string HandshakeTypeName(int T) {
  switch (T) {
    case 0: return "hello_request";
    case 1: return "client_hello";
    case 2: return "server_hello";
    case 11: return "certificate";
    case 12: return "server_key_exchange";
    case 13: return "certificate_request";
    case 14: return "server_hello_done";
    case 15: return "certificate_verify";
    case 16: return "client_key_exchange";
    case 20: return "finished";
    default: return "ht (" + std::to_string(T) + ")";
  }
}

// Same scheme for record content types: 22 gives "ct_handshake", 24 gives "ct (24)".
std::string ContentTypeName(int T) {
  switch (T) {
    case 20: return "ct_change_cipher_spec";
    case 21: return "ct_alert";
    case 22: return "ct_handshake";
    case 23: return "ct_application_data";
    default: return "ct (" + std::to_string(T) + ")";
  }
}

}  // namespace

// The range check matters because Unpack accepts any byte as the error code; one past the table
// yields an empty name.
std::string TLSErrorName(std::uint8_t Error) { return Error < te_Count ? kErrorNames[Error] : ""; }

// Example: description 10 with te_HandshakeUnexpectedMessage and parameter 2 reads "Unexpected
// message HandshakeUnexpectedMessage server_hello".
std::u16string AlertText(const TTLSAlert &Alert) {
  const char *d = DescriptionText(Alert.AlertDescription);
  std::string text = d ? d : "TLS alert code " + std::to_string(Alert.AlertDescription);
  if (Alert.InternalErrorMessage != te_None) {
    text += " " + TLSErrorName(Alert.InternalErrorMessage);
    // The parameter is a handshake type for one error and a content type for the other; with the
    // remaining errors it is left out of the text.
    if (Alert.InternalErrorMessage == te_HandshakeUnexpectedMessage)
      text += " " + HandshakeTypeName(Alert.InternalErrorParam);
    else if (Alert.InternalErrorMessage == te_SessionUnknownContentType)
      text += " " + ContentTypeName(Alert.InternalErrorParam);
  }
  return Utf8ToUtf16(text);
}

// The parameter goes last, lowest byte first, whatever the machine's own byte order: 0x01020304 is
// stored as 04 03 02 01.
std::array<std::uint8_t, TTLSAlert::PackedSize> TTLSAlert::Pack() const {
  // Made unsigned so that the shifts move plain bits even for a negative parameter; -1 becomes
  // four bytes of FF.
  const auto p = static_cast<std::uint32_t>(InternalErrorParam);
  return {static_cast<std::uint8_t>(Remote ? 1 : 0), AlertType, AlertDescription, RemoteVersionMajor,
          RemoteVersionMinor, InternalErrorMessage, static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
          static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 24)};
}

// P must point to at least ten readable bytes; no length is passed and no value is rejected.
TTLSAlert TTLSAlert::Unpack(const std::uint8_t *P) {
  TTLSAlert a;
  // Any nonzero byte counts as remote, so packing again writes 1 for it.
  a.Remote = P[0] != 0;
  a.AlertType = P[1];
  a.AlertDescription = P[2];
  a.RemoteVersionMajor = P[3];
  a.RemoteVersionMinor = P[4];
  a.InternalErrorMessage = P[5];
  // Each byte is widened to 32 unsigned bits before its shift, as a byte of 0x80 or more moved up
  // by 24 would not fit a signed int. FE FF FF FF gives back -2.
  a.InternalErrorParam = static_cast<std::int32_t>(static_cast<std::uint32_t>(P[6]) | (static_cast<std::uint32_t>(P[7]) << 8) |
                                                  (static_cast<std::uint32_t>(P[8]) << 16) |
                                                  (static_cast<std::uint32_t>(P[9]) << 24));
  return a;
}
