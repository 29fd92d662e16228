// The client side of the handshake: the ClientHello, the handling of the
// server's flight, the second half after the caller's verdict on the
// certificates, and the server's Finished.

#include <cstdint>
#include <cstring>

#include <openssl/x509v3.h>

#include "crypto/random_gen.h"
#include "crypto/signature_checks.h"
#include "crypto/x509_certificates.h"
#include "foundation/date_time.h"
#include "net/tls/tls_encoder.h"

namespace {

// The 24-bit big-endian length of a handshake header: 70 becomes 00 00 46 in hex.
void Put24(std::vector<std::uint8_t> &V, std::size_t N) {
  V.push_back(static_cast<std::uint8_t>(N >> 16));
  V.push_back(static_cast<std::uint8_t>(N >> 8));
  V.push_back(static_cast<std::uint8_t>(N));
}

void Put16(std::vector<std::uint8_t> &V, std::size_t N) {
  V.push_back(static_cast<std::uint8_t>(N >> 8));
  V.push_back(static_cast<std::uint8_t>(N));
}

// The downgrade sentinel of a server that could speak TLS 1.3 but answers
// TLS 1.1 or lower (RFC 8446, 4.1.3).
const std::uint8_t kDowngradeSentinel[8] = {'D', 'O', 'W', 'N', 'G', 'R', 'D', 0};

}  // namespace

// All four hashes run side by side because the ClientHello has to be hashed before the server's
// choice of version and suite tells which of them will be needed. The new objects still need
// HashInit, which Connect calls.
void TTLSEncoderImplementation::ResetHandshakeHashes() {
  HandshakeMD5 = std::make_unique<TaMD5>();
  HandshakeSHA1 = std::make_unique<TaSHA1>();
  HandshakeSHA256 = std::make_unique<TaSHA256>();
  HandshakeSHA384 = std::make_unique<TaSHA384>();
}

// Testing HandshakeMD5 stands for all four, as ResetHandshakeHashes creates them together. The
// chain stops at the first failure, after which the hashes may cover different bytes, so a false
// result has to end the handshake.
bool TTLSEncoderImplementation::UpdateHandshakeHashes(const std::uint8_t *Data, std::size_t Size) {
  return HandshakeMD5 && HandshakeMD5->HashUpdate(Data, Size) && HandshakeSHA1->HashUpdate(Data, Size) &&
         HandshakeSHA256->HashUpdate(Data, Size) && HandshakeSHA384->HashUpdate(Data, Size);
}

// Must mirror the list that BuildClientHelloHandshakeLayer sends. With MinimumVersionMinor at 3,
// for example, the kTlsRsaSuites are neither offered there nor accepted here.
bool TTLSEncoderImplementation::OfferedSuite(std::uint16_t S) const {
  if (Options.LegacyHello) {
    for (auto s : kLegacySuites)
      if (s == S) return true;
    return false;
  }
  for (auto s : kTls12Suites)
    if (s == S) return true;
  if (Options.MinimumVersionMinor < 3)
    for (auto s : kTlsRsaSuites)
      if (s == S) return true;
  return false;
}

// ---- ClientHello ----

bool TTLSEncoderImplementation::BuildClientHelloHandshakeLayer(std::vector<std::uint8_t> &Out) {
  // The first four bytes of the client random are the time, high byte first, and the other 28 come
  // from the generator. The value stays in a member because the server's key exchange signature
  // covers it.
  const auto now = static_cast<std::uint32_t>(UnixTimeNow());
  ClientRandom[0] = static_cast<std::uint8_t>(now >> 24);
  ClientRandom[1] = static_cast<std::uint8_t>(now >> 16);
  ClientRandom[2] = static_cast<std::uint8_t>(now >> 8);
  ClientRandom[3] = static_cast<std::uint8_t>(now);
  if (!RandHandle || !RandHandle->RandBytes(ClientRandom.data() + 4, 28)) return false;
  std::vector<std::uint8_t> body = {3, InitialProtocolVersionMinor};
  body.insert(body.end(), ClientRandom.begin(), ClientRandom.end());
  body.push_back(0);  // no session id
  std::vector<std::uint16_t> suites;
  if (Options.LegacyHello) {
    suites.assign(std::begin(kLegacySuites), std::end(kLegacySuites));
  } else {
    suites.assign(std::begin(kTls12Suites), std::end(kTls12Suites));
    if (Options.MinimumVersionMinor < 3) suites.insert(suites.end(), std::begin(kTlsRsaSuites), std::end(kTlsRsaSuites));
  }
  // The length counts bytes, not suites, hence two for each entry.
  Put16(body, suites.size() * 2);
  for (auto s : suites) Put16(body, s);
  body.push_back(1);  // compression methods: null only
  body.push_back(0);
  if (!Options.LegacyHello) {
    const auto ext = BuildClientHelloExtensions(Options.ServerName);
    body.insert(body.end(), ext.begin(), ext.end());
  }
  Out = {htClientHello};
  Put24(Out, body.size());
  Out.insert(Out.end(), body.begin(), body.end());
  return true;
}

bool TTLSEncoderImplementation::BuildClientHelloRecordLayer(const std::vector<std::uint8_t> &Message) {
  return WriteRecord(ctHandshake, Message.data(), Message.size());
}

// Starts the handshake. The hashes must be initialised before the ClientHello is built, since that
// message is the first one they cover. A failure while building or writing cuts OutLower back to
// its earlier size, so no partial record stays queued.
bool TTLSEncoderImplementation::Connect(tlsFlags &Flags) {
  ResetHandshakeHashes();
  if (!HandshakeMD5->HashInit() || !HandshakeSHA1->HashInit() || !HandshakeSHA256->HashInit() ||
      !HandshakeSHA384->HashInit()) {
    RaiseAlert(adInternalError, te_Connect_InitHandshakeHash);
    RecomputeFlags(Flags);
    return false;
  }
  std::vector<std::uint8_t> msg;
  const std::size_t before = OutLower.size();
  bool ok = BuildClientHelloHandshakeLayer(msg) && msg.size() >= 6 && UpdateHandshakeHashes(msg.data(), msg.size()) &&
            BuildClientHelloRecordLayer(msg);
  // The message starts with one type byte and three length bytes, so the version sits at msg[4]
  // and msg[5]. The minor part is kept because the RSA pre-master secret must carry the version
  // offered here, whatever is negotiated later.
  if (ok) HelloVersionMinor = msg[5];
  if (!ok) {
    OutLower.resize(before);
    RaiseAlert(adInternalError, te_Connect_UpdateHandshake);
  }
  RecomputeFlags(Flags);
  return ok;
}

// ---- the server's flight ----

bool TTLSEncoderImplementation::HandleHandshake(const std::uint8_t *Data, std::size_t Size) {
  // The bytes are hashed as they arrive, headers included and before parsing. Hashing stops once
  // the server's ChangeCipherSpec has come, which keeps its Finished out of the transcript.
  if (!WasChangeCipherSpec && !UpdateHandshakeHashes(Data, Size))
    return RaiseAlert(adInternalError, te_IntErrHandleHandshake);
  // Messages need not line up with the calls: one may be split over several and one call may hold
  // several. The collecting state lives in members, so if Data ends after the second length byte,
  // the next call resumes at hcSizeC.
  for (std::size_t i = 0; i < Size;) {
    switch (HandshakeCollectState) {
      case hcMessageType:
        HandshakeMsgType = Data[i++];
        HandshakeSize = 0;
        HandshakePtr = 0;
        HandshakeCollectState = hcSizeA;
        continue;
      case hcSizeA:
        HandshakeSize = static_cast<std::size_t>(Data[i++]) << 16;
        HandshakeCollectState = hcSizeB;
        continue;
      case hcSizeB:
        HandshakeSize |= static_cast<std::size_t>(Data[i++]) << 8;
        HandshakeCollectState = hcSizeC;
        continue;
      case hcSizeC:
        HandshakeSize |= Data[i++];
        // Checked before any content is copied, so the memcpy below never writes beyond
        // kTlsMaxHandshake bytes into the buffer.
        if (HandshakeSize > kTlsMaxHandshake)
          return RaiseAlert(adRecordOverflow, te_HandshakeOverflow, static_cast<std::int32_t>(HandshakeSize));
        HandshakeCollectState = hcContents;
        // An empty message, such as ServerHelloDone, has no content byte that would bring the loop
        // to hcContents, so it is dispatched at once. Otherwise it would wait for the next data to
        // arrive.
        if (HandshakeSize == 0) {
          HandshakeCollectState = hcMessageType;
          if (!HandleHandshakeMessage()) return false;
        }
        continue;
      case hcContents: {
        // Takes what the message still needs or what Data still holds, whichever is less. With 60
        // of 100 bytes collected and 50 left in Data, n is 40 and the last 10 bytes begin the next
        // message.
        const std::size_t n = std::min(HandshakeSize - HandshakePtr, Size - i);
        std::memcpy(HandshakeMsgBuf.data() + HandshakePtr, Data + i, n);
        HandshakePtr += n;
        i += n;
        if (HandshakePtr == HandshakeSize) {
          HandshakeCollectState = hcMessageType;
          if (!HandleHandshakeMessage()) return false;
        }
        continue;
      }
    }
  }
  return true;
}

// Dispatches one complete message from HandshakeMsgBuf. A ServerHello or Certificate is decoded
// into a new object first and stored only after the order check, so a malformed message is
// reported as such even when it also comes at the wrong time, and a repeated one cannot replace
// the first.
bool TTLSEncoderImplementation::HandleHandshakeMessage() {
  const std::uint8_t *data = HandshakeMsgBuf.data();
  const std::size_t size = HandshakeSize;
  TTLSErrorMessage error = te_None;
  std::int32_t param = 0;
  switch (HandshakeMsgType) {
    case htServerHello: {
      auto hello = std::make_unique<TTLSServerHello>(!Options.LegacyHello);
      const int a = hello->SetData(data, size, error, param);
      if (a) return RaiseAlert(static_cast<std::uint8_t>(a), error, param);
      if (WasChangeCipherSpec || HandshakeComplete || ServerHello)
        return RaiseAlert(adUnexpectedMessage, te_TLSServerHello_Apply);
      ServerHello = std::move(hello);
      return ApplyServerHello();
    }
    case htCertificate: {
      auto certs = std::make_unique<TTLSCertificate>();
      const int a = certs->SetData(data, size, error, param);
      if (a) return RaiseAlert(static_cast<std::uint8_t>(a), error, param);
      if (WasChangeCipherSpec || HandshakeComplete || !ServerHello || Certificates)
        return RaiseAlert(adUnexpectedMessage, te_TLSCertificate_Apply);
      Certificates = std::move(certs);
      return true;
    }
    case htServerKeyExchange: {
      if (Options.LegacyHello) return RaiseAlert(adUnexpectedMessage, te_TLSHandshakeMessage_SetData, HandshakeMsgType);
      auto ske = std::make_unique<TTLSServerKeyExchange>();
      const int a = ske->SetData(data, size, error, param);
      if (a) return RaiseAlert(static_cast<std::uint8_t>(a), error, param);
      ServerKeyExchange = std::move(ske);
      return ApplyServerKeyExchange();
    }
    case htCertificateRequest:
      // The contents of the request are not read. That it came is enough, because the answer is an
      // empty certificate list whatever it asks for.
      if (WasChangeCipherSpec || HandshakeComplete || !ServerHello || CertificateRequestPacket)
        return RaiseAlert(adUnexpectedMessage, te_TLSCertificateRequest_Apply);
      CertificateRequestPacket = true;
      return true;
    case htServerHelloDone:
      if (size != 0)
        return RaiseAlert(adDecodeError, te_TTLSServerHelloDone_NotEmpty, static_cast<std::int32_t>(size));
      return ApplyServerHelloDone();
    case htFinished:
      return ApplyFinished(data, size);
    case htHelloRequest:
    case htClientHello:
    case htCertificateVerify:
    case htClientKeyExchange:
      return RaiseAlert(adUnexpectedMessage, te_TLSHandshakeMessage_SetData, HandshakeMsgType);
    default:
      return RaiseAlert(adUnexpectedMessage, te_HandshakeUnexpectedMessage, HandshakeMsgType);
  }
}

bool TTLSEncoderImplementation::ApplyServerHello() {
  const TTLSServerHello &h = *ServerHello;
  // Major and minor are joined so that versions compare as integers: 3 and 3 give 0x0303.
  const int version = h.ProtocolVersionMajor * 256 + h.ProtocolVersionMinor;
  NegotiatedProtocolVersionMajor = h.ProtocolVersionMajor;
  NegotiatedProtocolVersionMinor = h.ProtocolVersionMinor;
  // The legacy hello checks the version and the suite after the verdict.
  if (Options.LegacyHello) return true;
  if (version > 0x0303 || version < MinimumVersion())
    return RaiseAlert(adProtocolVersion, te_TLSServerHelloUnsupportedProtocolVersion, version);
  // The sentinel occupies the last 8 of the 32 random bytes. The test matters only when the
  // minimum version admits something below TLS 1.2, as the check above has already refused the
  // rest.
  if (version < 0x0303 && std::memcmp(h.Random.data() + 24, kDowngradeSentinel, 8) == 0)
    return RaiseAlert(adIllegalParameter, te_TLSServerHello_DowngradeSentinel, version);
  const TTLSCipherSuiteInfo *s = FindCipherSuite(h.CipherSuite);
  // The null test comes first because s is dereferenced for NeedsTls12. A suite that needs TLS 1.2
  // is refused at a lower version even though it was offered.
  if (!s || !OfferedSuite(h.CipherSuite) || (s->NeedsTls12 && version < 0x0303) || h.CompressionMethod != 0)
    return RaiseAlert(adIllegalParameter, te_TLSServerHello_CipherSuite, h.CipherSuite);
  // Outside the legacy hello, extended master secret and secure renegotiation are both required: a
  // server that leaves out either one is refused instead of being served with the older behaviour.
  if (!h.Extensions.ExtendedMasterSecret)
    return RaiseAlert(adHandshakeFailure, te_TLSServerHello_NoExtendedMasterSecret);
  if (!h.Extensions.RenegotiationInfo)
    return RaiseAlert(adHandshakeFailure, te_TLSServerHello_NoSecureRenegotiation);
  Suite = s;
  ExtendedMasterSecret = true;
  return true;
}

namespace {

// Whether the server's key is strong enough to sign or receive key
// material: RSA of 2048 bits or more, elliptic curves of 224 or more. This
// holds whatever the verdict on the chain, a trust prompt's "OK" included.
bool ServerKeyStrongEnough(const TX509Certificate &Cert) {
  switch (Cert.KeyKind()) {
    case xkRSA:
    case xkRSAPSS: return Cert.PublicKeyBits() >= kTlsMinRsaBits;
    case xkEC: return Cert.PublicKeyBits() >= kTlsMinEcBits;
    default: return false;
  }
}

// A key usage extension, where the certificate has one, must allow the use
// the suite makes of the key (RFC 5246 7.4.2): signing for ECDHE.
bool KeyUsageAllowsSigning(const TX509Certificate &Cert) {
  // X509_get_key_usage answers UINT32_MAX when the certificate has no such extension, and then no
  // restriction applies.
  const std::uint32_t usage = X509_get_key_usage(Cert.Handle());
  return usage == UINT32_MAX || (usage & KU_DIGITAL_SIGNATURE) != 0;
}

}  // namespace

// Looks at the first certificate of the list, the server's own. A missing list, an empty one or a
// certificate that does not decode counts as unacceptable.
bool TTLSEncoderImplementation::ServerKeyAcceptable() const {
  if (!Certificates || Certificates->Certs.empty()) return false;
  const std::string &der = Certificates->Certs[0];
  std::size_t pos = 0;
  auto cert = DecodeX509Certificate(der.data(), der.size(), pos);
  return cert && ServerKeyStrongEnough(*cert);
}

bool TTLSEncoderImplementation::ApplyServerKeyExchange() {
  // Besides the order of messages, this establishes that Suite and Certificates are set, as both
  // are dereferenced below. A suite with RSA key exchange has no ServerKeyExchange, so one
  // arriving there is out of place.
  if (WasChangeCipherSpec || HandshakeComplete || !Suite || Suite->KeyExchange == tkxRSA || !Certificates ||
      GotServerHelloDone)
    return RaiseAlert(adUnexpectedMessage, te_ServerKeyExchange_Apply);
  const TTLSServerKeyExchange &k = *ServerKeyExchange;
  bool groupOffered = false;
  // The server has to pick from what the ClientHello listed. CertificateVerifyResult relies on
  // this when it casts NamedCurve to a key agreement group.
  for (auto g : kOfferedGroups) groupOffered = groupOffered || g == k.NamedCurve;
  bool schemeOffered = false;
  for (auto s : kOfferedSignatureSchemes) schemeOffered = schemeOffered || s == k.SignatureScheme;
  if (!groupOffered) return RaiseAlert(adIllegalParameter, te_ServerKeyExchange_SetData, k.NamedCurve);
  if (!schemeOffered) return RaiseAlert(adIllegalParameter, te_ServerKeyExchange_SetData, k.SignatureScheme);
  const std::string &der = Certificates->Certs[0];
  std::size_t pos = 0;
  auto cert = DecodeX509Certificate(der.data(), der.size(), pos);
  if (!cert) return RaiseAlert(adBadCertificate, te_CertificateVerifyResult_UseCertificate);
  const bool ecdsa = Suite->KeyExchange == tkxECDHE_ECDSA;
  // Catches both mismatches: an ECDSA suite with a key that is not elliptic curve, and another
  // ECDHE suite with one that is.
  if (ecdsa != (cert->KeyKind() == xkEC))
    return RaiseAlert(adUnsupportedCertificate, te_CertificateVerifyResult_UseCertificate);
  if (!KeyUsageAllowsSigning(*cert))
    return RaiseAlert(adUnsupportedCertificate, te_CertificateVerifyResult_UseCertificate);
  // A key below the floor is refused after the verdict on the chain, so that
  // the chain check's reason is the one reported; its signature is not
  // worth checking (a short key may not even fit the scheme).
  if (!ServerKeyStrongEnough(*cert)) return true;
  // The signature covers both randoms and the parameters.
  std::string signedData(reinterpret_cast<const char *>(ClientRandom.data()), 32);
  // The order is fixed: client random, server random, parameters, so 64 bytes precede k.Params.
  // The randoms tie the signature to this handshake; one recorded from another connection would
  // not verify.
  signedData.append(reinterpret_cast<const char *>(ServerHello->Random.data()), 32);
  signedData += k.Params;
  if (!VerifySignature(*cert, k.SignatureScheme, signedData.data(), signedData.size(), k.Signature.data(),
                       k.Signature.size()))
    return RaiseAlert(adDecryptError, te_ServerKeyExchange_Signature, k.SignatureScheme);
  return true;
}

bool TTLSEncoderImplementation::ApplyServerHelloDone() {
  if (WasChangeCipherSpec || HandshakeComplete || GotServerHelloDone || !Certificates)
    return RaiseAlert(adUnexpectedMessage, te_ServerHelloDone);
  // Without this an ECDHE handshake could reach the verdict with no server share, and
  // CertificateVerifyResult dereferences ServerKeyExchange in that case. The legacy path has no
  // Suite yet and passes.
  if (Suite && Suite->KeyExchange != tkxRSA && !ServerKeyExchange)
    return RaiseAlert(adUnexpectedMessage, te_ServerHelloDone);
  GotServerHelloDone = true;
  // This flag is raised for the caller and cleared again by CertificateVerifyResult, while
  // GotServerHelloDone stays set and serves the order checks.
  FlagServerHelloDone = true;
  return true;
}

bool TTLSEncoderImplementation::ApplyFinished(const std::uint8_t *Data, std::size_t Size) {
  // Finished counts only after the server's ChangeCipherSpec, and only once.
  if (HandshakeComplete || !WasChangeCipherSpec)
    return RaiseAlert(adUnexpectedMessage, te_TTLSFinished_Apply_NotWasChangeCipherSpec);
  if (!VersionSpecific->CheckFinished(*this, Data, Size)) return RaiseAlert(adDecodeError, te_TTLSFinished_SetData);
  HandshakeComplete = true;
  FlagHandshakeComplete = true;
  // The server's messages are no longer needed. With the pointers null again, it is
  // HandshakeComplete that makes the order checks refuse a late ServerHello or Certificate.
  ServerHello.reset();
  Certificates.reset();
  ServerKeyExchange.reset();
  return true;
}

// ---- the second half ----

bool TTLSEncoderImplementation::CreatePendingObjects() {
  // Each direction gets either an AEAD cipher or a bulk cipher with a MAC hash. For an AEAD suite
  // the other two may be missing; without AEAD both are required.
  for (TSecurityParameters *p : {PendingClient.get(), PendingServer.get()}) {
    p->BulkCipherAlgorithm = MakeBulkCipher(*Suite);
    p->AeadCipher = MakeAeadCipher(*Suite);
    p->MACAlgorithm = MakeMacHash(*Suite);
    if (!p->AeadCipher && (!p->BulkCipherAlgorithm || !p->MACAlgorithm || !p->MACAlgorithm->SetMode(amHash)))
      return false;
  }
  // Only the bulk ciphers are given a direction here: the client's encrypts and the server's
  // decrypts. The loop has made sure that they exist whenever there is no AEAD cipher.
  return PendingClient->AeadCipher || (PendingClient->BulkCipherAlgorithm->SetMode(amEncrypt) &&
                                       PendingServer->BulkCipherAlgorithm->SetMode(amDecrypt));
}

bool TTLSEncoderImplementation::WriteHandshakeRecord(const std::vector<std::uint8_t> &Message,
                                                     TTLSErrorMessage HashError) {
  // The hashes take the bare message, without the record header. If hashing or writing fails, the
  // output is cut back to this size so that no partial record remains.
  const std::size_t before = OutLower.size();
  if (!UpdateHandshakeHashes(Message.data(), Message.size()) ||
      !WriteRecord(ctHandshake, Message.data(), Message.size())) {
    OutLower.resize(before);
    return RaiseAlert(adInternalError, HashError);
  }
  return true;
}

bool TTLSEncoderImplementation::BuildCertificateRequestHandshakeLayer(std::vector<std::uint8_t> &Out) {
  // One type byte, the 24-bit body length 3, then the 24-bit list length 0: seven bytes in all.
  Out = {htCertificate, 0, 0, 3, 0, 0, 0};  // an empty certificate list
  return true;
}

bool TTLSEncoderImplementation::BuildPremasterSecretRandom(std::uint8_t *Random46) {
  return RandHandle && RandHandle->RandBytes(Random46, 46);
}

// Used for RSA key exchange only: encrypts the pre-master secret to the key in the server's
// certificate. The random source is set before Apply because the encryption padding needs random
// bytes. Framing the result is left to VersionSpecific.
bool TTLSEncoderImplementation::BuildClientKeyExchange(const std::uint8_t *Pre, std::size_t PreSize,
                                                       std::vector<std::uint8_t> &Message) {
  const std::string &der = Certificates->Certs[0];
  std::size_t pos = 0;
  auto cert = DecodeX509Certificate(der.data(), der.size(), pos);
  if (!cert) return false;
  TPublicKeyAlgorithm &pk = *cert->subjectPublicKeyAlgorithm;
  pk.SetRandState(RandHandle);
  std::vector<std::uint8_t> enc;
  std::size_t encSize = 0;
  if (!pk.SetMode(amPublicKeyEncrypt) ||
      !pk.SetPublicKeyBitString(cert->subjectPublicKey.data(), cert->subjectPublicKey.size()) ||
      !pk.Apply(Pre, PreSize, enc, encSize))
    return false;
  VersionSpecific->BuildClientKeyExchangeMessage(enc.data(), encSize, Message);
  return true;
}

// Resumes the handshake once the caller has judged the certificates. After tvrOK it sends, in this
// order, an empty Certificate if one was requested, the ClientKeyExchange, whatever
// SendCertificateVerify adds, ChangeCipherSpec and Finished. The order cannot be changed freely,
// since the transcript hashes and keys depend on it. Each exit goes through done, so Flags is up
// to date on failure too.
bool TTLSEncoderImplementation::CertificateVerifyResult(tlsVerifyResult R, tlsFlags &Flags) {
  auto done = [&](bool ok) {
    RecomputeFlags(Flags);
    return ok;
  };
  // One verdict per connection, and only once the server's flight began.
  if (PlaintextCollectState == pcError || !ServerHello || VersionSpecific)
    return done(RaiseAlert(adInternalError, te_Unknown_CertificateVerifyResult));
  FlagServerHelloDone = false;
  const int version = NegotiatedVersion();
  // The legacy hello admits minor versions 1 and 2, and 0 only if AcceptsSSL30 allows it; a server
  // answering 3 is refused there. Otherwise the range runs from MinimumVersion up to 0x0303.
  const bool versionOk = NegotiatedProtocolVersionMajor == 3 &&
                         (Options.LegacyHello ? (NegotiatedProtocolVersionMinor >= 1 || AcceptsSSL30()) &&
                                                    NegotiatedProtocolVersionMinor <= 2
                                              : version >= MinimumVersion() && version <= 0x0303);
  // Setting this also marks the verdict as given: the test at the top refuses a second call once
  // VersionSpecific exists.
  VersionSpecific = versionOk ? TLSVersionClass(NegotiatedProtocolVersionMinor) : nullptr;
  if (!VersionSpecific) return done(RaiseAlert(adProtocolVersion, te_UnsupportedProtocolVersion, version));
  // A negative verdict is passed to the server as an alert and the call still answers true,
  // because delivering the verdict is not itself an error. The table is indexed by the distance
  // from tvrUntrustedCA, so it needs one entry for each value up to tvrAccessDenied, in enum
  // order.
  if (R >= tvrUntrustedCA && R <= tvrAccessDenied) {
    static const std::uint8_t kAlerts[] = {48, 48, 46, 45, 44, 43, 42, 80, 49};
    const std::uint8_t body[2] = {2, kAlerts[R - tvrUntrustedCA]};
    WriteRecord(ctAlert, body, 2);
    return done(true);
  }
  if (R != tvrOK) return done(RaiseAlert(adInternalError, te_Unknown_CertificateVerifyResult, R));
  // The legacy path arrives here without a Suite. One that is unknown, not offered or too new for
  // the version leaves it null, and the next test ends the handshake.
  if (!Suite) {
    const TTLSCipherSuiteInfo *s = FindCipherSuite(ServerHello->CipherSuite);
    if (s && OfferedSuite(s->Suite) && !(s->NeedsTls12 && version < 0x0303)) Suite = s;
  }
  if (!GotServerHelloDone || !Suite || !CreatePendingObjects())
    return done(RaiseAlert(adInternalError, te_CertificateVerifyResult_GetAlgorithmClasses));
  // This must stay ahead of the key exchange. ApplyServerKeyExchange lets a key below the floor
  // through without checking its signature, and this is where such a handshake stops.
  if (!ServerKeyAcceptable())
    return done(RaiseAlert(adInsufficientSecurity, te_CertificateVerifyResult_UseCertificate));
  // The Certificate has to precede the ClientKeyExchange and enter the hashes before the session
  // hash is taken.
  if (CertificateRequestPacket) {
    std::vector<std::uint8_t> msg;
    if (!BuildCertificateRequestHandshakeLayer(msg))
      return done(RaiseAlert(adInternalError, te_IntErrCertificateRequest));
    if (!WriteHandshakeRecord(msg, te_IntErrCertificateRequest)) return done(false);
  }
  // Key exchange: the pre-master secret and the ClientKeyExchange.
  TSecretBytes pre;
  std::vector<std::uint8_t> cke;
  if (Suite->KeyExchange == tkxRSA) {
    // Two version bytes and 46 random ones. The version is the one offered: after a hello with
    // minor 3 and a negotiated minor 2, pre[1] is still 3.
    pre.resize(48);
    pre[0] = 3;
    pre[1] = HelloVersionMinor;
    if (!BuildPremasterSecretRandom(pre.data() + 2))
      return done(RaiseAlert(adInternalError, te_CertificateVerifyResult_UseCertificate));
    if (!BuildClientKeyExchange(pre.data(), pre.size(), cke))
      return done(RaiseAlert(adUnsupportedCertificate, te_CertificateVerifyResult_UseCertificate));
  } else {
    TKeyAgreement ka(static_cast<TKeyAgreementGroup>(ServerKeyExchange->NamedCurve));
    const std::string &peer = ServerKeyExchange->PublicPoint;
    if (!ka.GenerateKey() || !ka.DeriveShared(peer.data(), peer.size(), pre))
      return done(RaiseAlert(adIllegalParameter, te_KeyAgreement));
    const auto mine = ka.PublicValue();
    cke = {htClientKeyExchange};
    // The body is one length byte and the public value. An x25519 value has 32 bytes, so the body
    // is 33 and the whole message 37.
    Put24(cke, mine.size() + 1);
    cke.push_back(static_cast<std::uint8_t>(mine.size()));
    cke.insert(cke.end(), mine.begin(), mine.end());
  }
  if (!WriteHandshakeRecord(cke, te_CertificateVerifyResult_UpdateHandhsake)) return done(false);
  if (ExtendedMasterSecret) {
    // The session hash: the handshake messages through the ClientKeyExchange.
    std::vector<std::uint8_t> d;
    std::size_t n = 0;
    SessionHash.clear();
    // TLS 1.2 uses the single hash of the suite's PRF, 32 bytes for SHA-256 or 48 for SHA-384.
    // Earlier versions join MD5 and SHA-1 into 16 + 20 = 36 bytes. The hashes must go on running
    // afterwards, as later messages are still added.
    if (NegotiatedProtocolVersionMinor == 3) {
      THashPrimitive &h = Suite->Sha384Prf ? *HandshakeSHA384 : *HandshakeSHA256;
      if (!h.HashPeekFinal(d, n)) return done(RaiseAlert(adInternalError, te_CalcFinished_Hash));
      SessionHash.assign(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(n));
    } else {
      for (THashPrimitive *h : {HandshakeMD5.get(), HandshakeSHA1.get()}) {
        if (!h->HashPeekFinal(d, n)) return done(RaiseAlert(adInternalError, te_CalcFinished_Hash));
        SessionHash.insert(SessionHash.end(), d.begin(), d.begin() + static_cast<std::ptrdiff_t>(n));
      }
    }
  }
  // The master secret comes first because the key block is derived from it. With
  // ExtendedMasterSecret it also depends on the SessionHash just taken.
  if (!VersionSpecific->ComputeMasterSecret(*this, pre.data(), pre.size())) return done(false);
  if (!VersionSpecific->GenerateKeyBlock(*this)) return done(false);
  if (!CheckMacDataLayer(16) || !SendCertificateVerify()) return done(false);
  const std::uint8_t ccs = 1;
  // ChangeCipherSpec still goes out under the old write state. Only then do the pending parameters
  // become current, which makes Finished the first record under the new keys. A fresh
  // PendingClient replaces the one moved away, so the pointer does not stay null.
  WriteRecord(ctChangeCipherSpec, &ccs, 1);
  CurrentClient = std::move(PendingClient);
  PendingClient = std::make_unique<TSecurityParameters>();
  if (!VersionSpecific->SendFinished(*this)) return done(false);
  SentHanshakeFinished = true;
  return done(true);
}
