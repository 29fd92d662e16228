// The record layer of the engine: the byte-by-byte record parser (with its
// bulk feed), decryption and MAC checks of received records, encryption of
// records to send, alerts, and the streams the caller reads.

#include <cstring>

#include <openssl/crypto.h>

#include "crypto/random_gen.h"
#include "net/tls/tls_encoder.h"

namespace {

// Writes the number with its high byte first, as the nonce and the additional data need it: 258
// becomes six zero bytes, 1, 2.
void PutSeq(std::uint8_t *P, std::uint64_t Seq) {
  for (int i = 7; i >= 0; --i) {
    P[i] = static_cast<std::uint8_t>(Seq);
    Seq >>= 8;
  }
}

// The 12-byte AEAD nonce of record Seq: GCM's fixed 4 bytes followed by the
// sequence number (the record carries those 8 bytes), or ChaCha20-Poly1305's
// fixed 12 bytes XOR the sequence number padded on the left with zeros.
void AeadNonce(const TSecurityParameters &P, std::uint64_t Seq, std::uint8_t *Nonce) {
  std::uint8_t seq[8];
  PutSeq(seq, Seq);
  if (P.ExplicitNonce) {
    std::memcpy(Nonce, P.FixedIV.data(), 4);
    std::memcpy(Nonce + 4, seq, 8);
    return;
  }
  // The number lands on the last 8 of the 12 bytes and the first 4 stay as they are, so record 1
  // differs from the fixed bytes only in the lowest bit of the last one.
  std::memcpy(Nonce, P.FixedIV.data(), 12);
  for (int i = 0; i < 8; ++i) Nonce[4 + i] ^= seq[i];
}

// All ones when A <= B (both below 2^63), else zero, without a branch.
std::size_t LeMask(std::size_t A, std::size_t B) { return ((B - A) >> (sizeof(std::size_t) * 8 - 1)) - 1; }

// All ones when A == B, else zero, without a branch on the values.
std::size_t EqMask(std::size_t A, std::size_t B) {
  // For any d other than zero, d or its negative has the top bit set, so the shift gives 1 and the
  // result is 0. For d = 0 the shift gives 0, and 0 - 1 is all ones.
  const std::size_t d = A ^ B;
  return ((d | (0 - d)) >> (sizeof(std::size_t) * 8 - 1)) - 1;
}

}  // namespace

// Sets up both directions with current and pending parameters, so that records can be read and
// written at once and later keys can be prepared aside. RandHandle is only a borrowed pointer and
// must outlive the engine.
TTLSEncoderImplementation::TTLSEncoderImplementation(TRandAbstract *ARandHandle, TTLSClientOptions AOptions)
    : Options(std::move(AOptions)),
      PlaintextBuf(kTlsMaxRecord + 1),
      HandshakeMsgBuf(kTlsMaxHandshake + 1),
      CurrentClient(std::make_unique<TSecurityParameters>()),
      PendingClient(std::make_unique<TSecurityParameters>()),
      CurrentServer(std::make_unique<TSecurityParameters>()),
      PendingServer(std::make_unique<TSecurityParameters>()),
      RandHandle(ARandHandle) {
  OutUpper.reserve(20480);
  OutLower.reserve(20480);
  AuxA.reserve(4096);
  AuxB.reserve(4096);
  if (Options.LegacyHello) {
    InitialProtocolVersionMinor = 2;
  } else {
    // A minimum outside 1 to 3 becomes 3, the strictest choice, so an invalid option leaves only
    // TLS 1.2.
    if (Options.MinimumVersionMinor < 1 || Options.MinimumVersionMinor > 3) Options.MinimumVersionMinor = 3;
    InitialProtocolVersionMinor = 3;
  }
  HelloVersionMinor = InitialProtocolVersionMinor;
}

// Records are decrypted in place, so PlaintextBuf can hold the peer's plaintext and is wiped
// together with the master secret and the data not yet read.
TTLSEncoderImplementation::~TTLSEncoderImplementation() {
  WipeSecretMemory(MasterSecret.data(), MasterSecret.size());
  WipeSecretMemory(PlaintextBuf.data(), PlaintextBuf.size());
  if (!OutUpper.empty()) WipeSecretMemory(OutUpper.data(), OutUpper.size());
}

int TTLSEncoderImplementation::MinimumVersion() const {
  // Packs major and minor as in the alert details: a minimum minor of 1 gives 769, or 0x0301.
  return 3 * 256 + (Options.LegacyHello ? (AcceptsSSL30() ? 0 : 1) : Options.MinimumVersionMinor);
}

std::uint16_t TTLSEncoderImplementation::NegotiatedCipherSuite() const { return Suite ? Suite->Suite : 0; }

void TTLSEncoderImplementation::RecomputeFlags(tlsFlags &Flags) {
  // The flags are built afresh from the state, so whatever changes a stream or a Flag member must
  // call this afterwards. The alert flag stays until GetLastAlert takes the alert, and the
  // handshake flag until the first ReadUpper or WriteUpper after completion.
  tlsFlags f = 0;
  if (OutLower.size() > OutLowerPtr) f |= TlsFlagBit(tlsLowerAvail);
  if (OutUpper.size() > OutUpperPtr) f |= TlsFlagBit(tlsUpperAvail);
  if (FlagServerHelloDone) f |= TlsFlagBit(tlsServerHelloDone);
  if (FlagHandshakeComplete) f |= TlsFlagBit(tlsHandshakeComplete);
  if (FlagAlert) f |= TlsFlagBit(tlsAlert);
  CurrentFlags = f;
  Flags = f;
}

bool TTLSEncoderImplementation::GetFlags(tlsFlags &Flags) {
  RecomputeFlags(Flags);
  return true;
}

std::uint8_t TTLSEncoderImplementation::RecordVersionMinor() const {
  if (NegotiatedProtocolVersionMajor) return NegotiatedProtocolVersionMinor;
  // Before the answer: the legacy hello's own 3.2; the TLS 1.2 hello goes in
  // a 3.1 record, which servers of every version read.
  return Options.LegacyHello ? InitialProtocolVersionMinor : 1;
}

// ---- alerts ----

bool TTLSEncoderImplementation::RaiseAlert(std::uint8_t Description, TTLSErrorMessage Error, std::int32_t Param) {
  // Records the alert for the caller, queues it for the peer and returns false, so that a failing
  // method can return this call directly. The version fields come from the header of the record
  // last parsed, even though the alert is our own.
  LastAlert = TTLSAlert{};
  LastAlert.Remote = false;
  LastAlert.AlertType = 2;
  LastAlert.AlertDescription = Description;
  LastAlert.RemoteVersionMajor = PlaintextVersionMajor;
  LastAlert.RemoteVersionMinor = PlaintextVersionMinor;
  LastAlert.InternalErrorMessage = Error;
  LastAlert.InternalErrorParam = Param;
  FlagAlert = true;
  // An alert raised while an alert is encrypted encrypts an alert in turn;
  // beyond three levels nothing more is written.
  if (InAuxA < 3) {
    // The counter is raised around the write because WriteRecord may reach EncryptInto, which
    // calls this method again when encryption fails.
    ++InAuxA;
    const std::uint8_t body[2] = {2, Description};
    WriteRecord(ctAlert, body, 2);
    --InAuxA;
  }
  tlsFlags f;
  RecomputeFlags(f);
  return false;
}

bool TTLSEncoderImplementation::GetLastAlert(void *PAlertBuf, std::ptrdiff_t PAlertBufSize, tlsFlags &Flags) {
  RecomputeFlags(Flags);
  // The buffer must have exactly the packed size. A refused call leaves the alert flag set, so the
  // alert can still be fetched.
  if (!PAlertBuf || PAlertBufSize != static_cast<std::ptrdiff_t>(TTLSAlert::PackedSize)) return false;
  const auto packed = LastAlert.Pack();
  std::memcpy(PAlertBuf, packed.data(), packed.size());
  FlagAlert = false;
  RecomputeFlags(Flags);
  return true;
}

// ---- writing records ----

bool TTLSEncoderImplementation::WriteRecord(std::uint8_t Type, const std::uint8_t *Data, std::size_t Size) {
  // The presence of a cipher in CurrentClient alone decides between plain and encrypted records,
  // so replacing those parameters changes the form of the very next record.
  if (CurrentClient->HasCipher()) return EncryptInto(Type, Data, Size);
  const std::uint8_t head[5] = {Type, 3, RecordVersionMinor(), static_cast<std::uint8_t>(Size >> 8),
                                static_cast<std::uint8_t>(Size)};
  OutLower.insert(OutLower.end(), head, head + 5);
  OutLower.insert(OutLower.end(), Data, Data + Size);
  return true;
}

// Appends one protected record to OutLower, either sealed with an AEAD cipher or with a MAC
// followed by encryption. Size is the plaintext length and must fit the two length bytes. On
// failure no part of the record stays in the stream, though RaiseAlert may add an alert to it.
bool TTLSEncoderImplementation::EncryptInto(std::uint8_t Type, const std::uint8_t *Data, std::size_t Size) {
  TSecurityParameters &p = *CurrentClient;
  const std::uint8_t vmin = RecordVersionMinor();
  if (p.AeadCipher) {
    // RFC 5288: the explicit nonce is the sequence number; RFC 7905: the
    // nonce is the fixed IV XOR the sequence number, and the record carries
    // none. The additional data is the sequence number, type, version and
    // plaintext length.
    std::uint8_t nonce[TaAESgcm::NonceSize], aad[13];
    AeadNonce(p, p.SequenceNumber, nonce);
    PutSeq(aad, p.SequenceNumber);
    aad[8] = Type;
    aad[9] = 3;
    aad[10] = vmin;
    aad[11] = static_cast<std::uint8_t>(Size >> 8);
    aad[12] = static_cast<std::uint8_t>(Size);
    const std::size_t explicitNonce = p.ExplicitNonce ? 8 : 0;
    // For 100 bytes of GCM plaintext the body is 8 + 100 + 16 = 124, and for ChaCha20-Poly1305 it
    // is 116. The header carries this length, while the additional data carries the 100.
    const std::size_t body = explicitNonce + Size + TaAESgcm::TagSize;
    const std::size_t at = OutLower.size();
    OutLower.resize(at + 5 + body);
    // Taken after the resize, which may move the vector's memory.
    std::uint8_t *out = OutLower.data() + at;
    out[0] = Type;
    out[1] = 3;
    out[2] = vmin;
    out[3] = static_cast<std::uint8_t>(body >> 8);
    out[4] = static_cast<std::uint8_t>(body);
    if (explicitNonce) std::memcpy(out + 5, nonce + 4, 8);
    if (!p.AeadCipher->Seal(nonce, aad, sizeof aad, Data, Size, out + 5 + explicitNonce)) {
      // Removes the half-built record first, since RaiseAlert appends to the same stream.
      OutLower.resize(at);
      return RaiseAlert(adInternalError, te_EncryptBulkCipherApply);
    }
    // Advanced once per sealed record; using a number twice would repeat a nonce under the same
    // key.
    ++p.SequenceNumber;
    return CheckEncryptedData(out + 5, body);
  }
  // MAC, padding, (explicit IV,) encryption.
  AuxA.assign(Data, Data + Size);
  std::vector<std::uint8_t> mac;
  if (!VersionSpecific->CalcMAC(*this, p, mac, Size, Data, vmin, 3, Type)) return false;
  AuxA.insert(AuxA.end(), mac.begin(), mac.end());
  TsmBlockCipher &c = *p.BulkCipherAlgorithm;
  // Zero stands for a stream cipher from here on, which has neither padding nor an IV in the
  // record.
  const std::size_t block = c.IsStream() ? 0 : static_cast<std::size_t>(c.BlockSizeBytes());
  std::uint8_t iv[16];
  bool explicitIv = false;
  if (block) {
    // There is at least one byte of padding, and each byte holds the count less one. With 16-byte
    // blocks, 20 bytes of data and a 20-byte MAC leave d = 8, so eight bytes of value 7 fill up to
    // 48; an already even length gets a whole extra block.
    const std::size_t d = block - (AuxA.size() % block);
    AuxA.insert(AuxA.end(), d, static_cast<std::uint8_t>(d - 1));
    if (!VersionSpecific->IsIvDerivedFromMasterSecret()) {
      explicitIv = true;
      // Where the IV is not derived from the master secret, each record gets a fresh random one,
      // sent in clear before the ciphertext so that the peer can decrypt the record by itself.
      if (!RandHandle || !RandHandle->RandBytes(iv, block) || !c.SetIVEx(iv, block))
        return RaiseAlert(adInternalError, te_EncryptBulkCipherApply);
    }
  }
  // Block ciphers count their input in blocks, stream ciphers in bytes.
  if (!c.Transform(AuxA.data(), block ? AuxA.size() / block : AuxA.size()))
    return RaiseAlert(adInternalError, te_EncryptBulkCipherApply);
  if (!CheckEncryptedData(AuxA.data(), AuxA.size())) return false;
  const std::size_t body = AuxA.size() + (explicitIv ? block : 0);
  const std::uint8_t head[5] = {Type, 3, vmin, static_cast<std::uint8_t>(body >> 8), static_cast<std::uint8_t>(body)};
  OutLower.insert(OutLower.end(), head, head + 5);
  if (explicitIv) OutLower.insert(OutLower.end(), iv, iv + block);
  OutLower.insert(OutLower.end(), AuxA.begin(), AuxA.end());
  return true;
}

// ---- the caller's streams ----

namespace {

// Copies out the unread part of a stream and moves Ptr on. A null P with size 0 only asks how much
// is waiting; null with a size, or a buffer of size 0, is refused.
bool ReadStream(std::vector<std::uint8_t> &Stream, std::size_t &Ptr, void *P, std::ptrdiff_t BufSize,
                std::ptrdiff_t &Actually) {
  Actually = 0;
  if (BufSize < 0 || (P == nullptr) != (BufSize == 0)) return false;
  const std::size_t waiting = Stream.size() - Ptr;
  if (!P) {
    Actually = static_cast<std::ptrdiff_t>(waiting);
    return true;
  }
  const std::size_t n = std::min(waiting, static_cast<std::size_t>(BufSize));
  if (n) std::memcpy(P, Stream.data() + Ptr, n);
  Ptr += n;
  Actually = static_cast<std::ptrdiff_t>(n);
  // The vector is emptied only once all of it is read, so partial reads move no bytes. With 300
  // waiting and a buffer of 100, the third call gets here.
  if (Ptr == Stream.size()) {
    Stream.clear();
    Ptr = 0;
  }
  return true;
}

}  // namespace

bool TTLSEncoderImplementation::ReadLower(void *P, std::ptrdiff_t BufSize, std::ptrdiff_t &Actually,
                                          tlsFlags &Flags) {
  const bool ok = ReadStream(OutLower, OutLowerPtr, P, BufSize, Actually);
  RecomputeFlags(Flags);
  return ok;
}

bool TTLSEncoderImplementation::ReadUpper(void *P, std::ptrdiff_t BufSize, std::ptrdiff_t &Actually,
                                          tlsFlags &Flags) {
  Actually = 0;
  // Refused until the handshake is complete, even when only the waiting size is asked for.
  if (!HandshakeComplete) {
    RecomputeFlags(Flags);
    return false;
  }
  FlagHandshakeComplete = false;
  const bool ok = ReadStream(OutUpper, OutUpperPtr, P, BufSize, Actually);
  RecomputeFlags(Flags);
  return ok;
}

bool TTLSEncoderImplementation::CloseNotify(tlsFlags &Flags) {
  bool ok = false;
  // Nothing is sent before the handshake is complete or after the parser has stopped on an error.
  // The notice is written directly, not through RaiseAlert, so the caller's alert flag and
  // LastAlert stay as they were.
  if (HandshakeComplete && PlaintextCollectState != pcError) {
    const std::uint8_t body[2] = {1, 0};  // warning, close_notify
    ok = WriteRecord(ctAlert, body, 2);
  }
  RecomputeFlags(Flags);
  return ok;
}

bool TTLSEncoderImplementation::WriteUpper(const void *P, std::ptrdiff_t Size, std::ptrdiff_t &Actually,
                                           tlsFlags &Flags) {
  Actually = 0;
  if (!HandshakeComplete || Size < 0 || (!P && Size) || PlaintextCollectState == pcError) {
    RecomputeFlags(Flags);
    return false;
  }
  FlagHandshakeComplete = false;
  // At most one record is written per call and Actually tells how much was taken, so callers with
  // more data must loop.
  const std::size_t n = std::min(static_cast<std::size_t>(Size), kTlsMaxPlainWrite);
  const bool ok = n == 0 || WriteRecord(ctApplicationData, static_cast<const std::uint8_t *>(P), n);
  if (ok) Actually = static_cast<std::ptrdiff_t>(n);
  RecomputeFlags(Flags);
  return ok;
}

bool TTLSEncoderImplementation::ReadCertificate(void *, std::ptrdiff_t, std::ptrdiff_t &Actually) {
  Actually = 0;
  return true;
}

// False until a certificate message has been kept, which tells "none yet" from a count.
bool TTLSEncoderImplementation::GetCertCount(int &Count) {
  Count = 0;
  if (!Certificates) return false;
  Count = static_cast<int>(Certificates->Certs.size());
  return true;
}

bool TTLSEncoderImplementation::GetCertificate(int ANumber, void *P, std::ptrdiff_t Size, std::ptrdiff_t &Actually) {
  Actually = 0;
  if (!Certificates || ANumber < 0 || ANumber >= static_cast<int>(Certificates->Certs.size())) return false;
  const std::string &c = Certificates->Certs[static_cast<std::size_t>(ANumber)];
  // Set before the size test, so a call with a null P, or one refused for too small a buffer,
  // still learns how many bytes are needed.
  Actually = static_cast<std::ptrdiff_t>(c.size());
  if (!P) return true;
  if (Size < static_cast<std::ptrdiff_t>(c.size())) return false;
  std::memcpy(P, c.data(), c.size());
  return true;
}

// ---- the record parser ----

bool TTLSEncoderImplementation::PutCharLower(std::uint8_t C, tlsFlags &Flags) {
  const bool ok = Step(C);
  RecomputeFlags(Flags);
  return ok;
}

// Takes any cut of the incoming stream: headers go through Step byte by byte and contents are
// copied in bulk, with the parser state kept between calls. A null P with a size fails without
// touching that state.
bool TTLSEncoderImplementation::PutLower(const void *P, std::size_t Size, tlsFlags &Flags) {
  const auto *p = static_cast<const std::uint8_t *>(P);
  bool ok = p || !Size;
  std::size_t i = 0;
  while (ok && i < Size) {
    if (PlaintextCollectState == pcContents) {
      // The rest of the record, or as much of it as is here, in one move.
      const std::size_t n = std::min(PlaintextSize - PlaintextPtr, Size - i);
      std::memcpy(PlaintextBuf.data() + PlaintextPtr, p + i, n);
      // At least one byte moves each time, because the contents state is entered only with a
      // non-zero size and left as soon as the record is full.
      PlaintextPtr += n;
      i += n;
      if (PlaintextPtr == PlaintextSize) {
        // The parser is made ready for the next header before the record is handled; a failure
        // then replaces that state with pcError.
        PlaintextCollectState = pcContentType;
        ok = ProcessRecord();
        if (!ok) PlaintextCollectState = pcError;
      }
    } else {
      ok = Step(p[i++]);
    }
  }
  RecomputeFlags(Flags);
  return ok;
}

bool TTLSEncoderImplementation::Step(std::uint8_t C) {
  bool ok = true;
  switch (PlaintextCollectState) {
    case pcContentType:
      if (C < ctChangeCipherSpec || C > ctApplicationData) {
        ok = RaiseAlert(adUnexpectedMessage, te_SessionUnknownContentType, C);
        break;
      }
      PlaintextContentType = C;
      // Both are cleared for the new record; the size is then built from two bytes, high one
      // first, so 01 2C makes 256 + 44 = 300.
      PlaintextPtr = PlaintextSize = 0;
      PlaintextCollectState = pcVersionMajor;
      return true;
    case pcVersionMajor:
      PlaintextVersionMajor = C;
      PlaintextCollectState = pcVersionMinor;
      return true;
    case pcVersionMinor:
      PlaintextVersionMinor = C;
      // Only the major version is tested here. The minor is kept, as it goes into the additional
      // data or MAC of the record.
      if (PlaintextVersionMajor < 3) {
        ok = RaiseAlert(adProtocolVersion, te_UnsupportedProtocolVersion, PlaintextVersionMajor * 256 + C);
        break;
      }
      PlaintextCollectState = pcSizeAux;
      return true;
    case pcSizeAux:
      PlaintextSize = static_cast<std::size_t>(C) << 8;
      PlaintextCollectState = pcSize;
      return true;
    case pcSize:
      PlaintextSize |= C;
      if (PlaintextSize == 0) {
        ok = RaiseAlert(adDecodeError, te_EmptyPlaintextSize);
        break;
      }
      // This bound keeps the contents inside PlaintextBuf, which has kTlsMaxRecord + 1 bytes, so
      // it has to be tested before any content is stored.
      if (PlaintextSize > kTlsMaxRecord) {
        ok = RaiseAlert(adRecordOverflow, te_PlaintextSizeTooLarge, static_cast<std::int32_t>(PlaintextSize));
        break;
      }
      PlaintextCollectState = pcContents;
      return true;
    case pcContents:
      PlaintextBuf[PlaintextPtr++] = C;
      if (PlaintextPtr < PlaintextSize) return true;
      PlaintextCollectState = pcContentType;
      ok = ProcessRecord();
      break;
    case pcError:
      return false;
  }
  // The error state is final in this parser: every later byte is refused without a new alert.
  if (!ok) PlaintextCollectState = pcError;
  return ok;
}

bool TTLSEncoderImplementation::ProcessRecord() {
  const std::uint8_t *content = PlaintextBuf.data();
  std::size_t size = PlaintextSize;
  // On success content and size are narrowed to the plaintext inside PlaintextBuf; without a
  // cipher they stay the whole record.
  if (CurrentServer->HasCipher() && !DecryptRecord(content, size)) return false;
  // No record carries more than 2^14 bytes of plaintext, encrypted or not.
  if (size > kTlsMaxPlainWrite)
    return RaiseAlert(adRecordOverflow, te_PlaintextSizeTooLarge, static_cast<std::int32_t>(size));
  switch (PlaintextContentType) {
    case ctChangeCipherSpec: return HandleChangeCipherSpec(content, size);
    case ctAlert: return HandleAlert(content, size);
    case ctHandshake: return HandleHandshake(content, size);
    // Step admits only the content types from change_cipher_spec to application data, so
    // application data is what remains.
    default: return HandleApplicationData(content, size);
  }
}

bool TTLSEncoderImplementation::DecryptRecord(const std::uint8_t *&Content, std::size_t &Size) {
  TSecurityParameters &p = *CurrentServer;
  std::uint8_t *buf = PlaintextBuf.data();
  const std::size_t len = PlaintextSize;
  if (p.AeadCipher) {
    const std::size_t explicitNonce = p.ExplicitNonce ? 8 : 0;
    // Tested before the subtraction below, which would otherwise wrap for a record shorter than
    // its nonce and tag.
    if (len < explicitNonce + TaAESgcm::TagSize)
      return RaiseAlert(adBadRecordMac, te_DecryptAead, static_cast<std::int32_t>(len));
    const std::size_t plain = len - explicitNonce - TaAESgcm::TagSize;
    if (plain > kTlsMaxPlainWrite) return RaiseAlert(adRecordOverflow, te_PlaintextSizeTooLarge, static_cast<std::int32_t>(plain));
    std::uint8_t nonce[TaAESgcm::NonceSize], aad[13];
    AeadNonce(p, p.SequenceNumber, nonce);
    // The peer's own 8 bytes replace the sequence number in the nonce, but the additional data
    // still uses our count. A record that is repeated, dropped or out of order therefore fails to
    // open.
    if (explicitNonce) std::memcpy(nonce + 4, buf, 8);
    PutSeq(aad, p.SequenceNumber);
    aad[8] = PlaintextContentType;
    aad[9] = PlaintextVersionMajor;
    aad[10] = PlaintextVersionMinor;
    aad[11] = static_cast<std::uint8_t>(plain >> 8);
    aad[12] = static_cast<std::uint8_t>(plain);
    std::uint8_t *sealed = buf + explicitNonce;
    // Decrypts in place: the input is ciphertext and tag, the output overwrites it from the same
    // start.
    if (!p.AeadCipher->Open(nonce, aad, sizeof aad, sealed, len - explicitNonce, sealed))
      return RaiseAlert(adBadRecordMac, te_DecryptAead);
    ++p.SequenceNumber;
    Content = sealed;
    Size = plain;
    return true;
  }
  TsmBlockCipher &c = *p.BulkCipherAlgorithm;
  const std::size_t block = c.IsStream() ? 0 : static_cast<std::size_t>(c.BlockSizeBytes());
  const std::size_t macLen = static_cast<std::size_t>(p.MACAlgorithm->HashSize());
  std::uint8_t *data = buf;
  std::size_t dataLen = len;
  if (block) {
    if (len % block != 0) return RaiseAlert(adDecryptionFailed, te_DecryptUnevenTextSize, static_cast<std::int32_t>(len));
    if (!VersionSpecific->IsIvDerivedFromMasterSecret()) {
      if (len < block || !c.SetIVEx(buf, block)) return RaiseAlert(adInternalError, te_DecryptBulkCipherSetIV);
      // The first block was the IV, not data, so everything after this works on the rest. A record
      // made of the IV alone leaves dataLen 0 and is refused by the length test below.
      data += block;
      dataLen -= block;
    }
  }
  if (dataLen && !c.Transform(data, block ? dataLen / block : dataLen))
    return RaiseAlert(adInternalError, te_DecryptBulkCipherTransform);
  std::size_t contentLen = 0;
  std::size_t good = ~static_cast<std::size_t>(0);
  if (!block) {
    if (dataLen < macLen) return RaiseAlert(adBadRecordMac, te_DecryptBarRecordMac);
    contentLen = dataLen - macLen;
  } else {
    // The MAC and the padding length byte are the least there can be, and without them room would
    // wrap below zero.
    if (dataLen < macLen + 1)
      return RaiseAlert(adBadRecordMac, te_DecryptMissingDataBytes, static_cast<std::int32_t>(macLen + 1 - dataLen));
    // The padding and the MAC are checked without a branch on their values,
    // so that the time taken does not tell which of them was wrong.
    const std::size_t pad = data[dataLen - 1];
    const std::size_t room = dataLen - macLen - 1;
    // A padding longer than the room clears good and is then treated as 0, so contentLen cannot
    // wrap and the MAC is still computed before the record is refused.
    good = LeMask(pad, room);
    const std::size_t usedPad = pad & good;
    // Every byte of the padding must equal its length; the loop looks at the
    // most a padding can span and counts only the bytes inside it.
    const std::size_t span = std::min<std::size_t>(255, dataLen - 1);
    // Outside the padding the first mask is all ones and good is unchanged; inside, a byte unlike
    // usedPad clears it. For 48 bytes with a 20-byte MAC and a pad of 7, room is 27, bytes 40 to
    // 46 are checked and contentLen is 20.
    for (std::size_t i = 1; i <= span; ++i) good &= ~LeMask(i, usedPad) | EqMask(data[dataLen - 1 - i], usedPad);
    contentLen = room - usedPad;
  }
  std::vector<std::uint8_t> mac;
  if (!VersionSpecific->CalcMAC(*this, p, mac, contentLen, data, PlaintextVersionMinor, PlaintextVersionMajor,
                                PlaintextContentType))
    return false;
  // The sizes are compared first because the memory comparison reads macLen bytes from both sides.
  const bool macOk = mac.size() == macLen && CRYPTO_memcmp(mac.data(), data + contentLen, macLen) == 0;
  // Wrong MAC and wrong padding end in the same alert with the same reason.
  if (!macOk || good == 0) return RaiseAlert(adBadRecordMac, te_DecryptBarRecordMac);
  Content = data;
  Size = contentLen;
  return true;
}

bool TTLSEncoderImplementation::HandleChangeCipherSpec(const std::uint8_t *Data, std::size_t Size) {
  if (Size != 1 || Data[0] != 1) return RaiseAlert(adDecodeError, te_DecodeErrHandleChangeCipherSpec);
  // Accepted once, and only after our own Finished has gone out.
  if (!SentHanshakeFinished || WasChangeCipherSpec)
    return RaiseAlert(adUnexpectedMessage, te_UnexpectedMessageHandleChangeCipherSpec);
  // A handshake message may not straddle the change of keys.
  if (HandshakeCollectState != hcMessageType)
    return RaiseAlert(adUnexpectedMessage, te_UnexpectedMessageHandleChangeCipherSpec);
  WasChangeCipherSpec = true;
  // From the next record on, the new keys decrypt what arrives. A fresh object takes the empty
  // place so that PendingServer is not left null.
  CurrentServer = std::move(PendingServer);
  PendingServer = std::make_unique<TSecurityParameters>();
  return true;
}

bool TTLSEncoderImplementation::HandleAlert(const std::uint8_t *Data, std::size_t Size) {
  for (std::size_t i = 0; i < Size; ++i) {
    // An alert is two bytes, type and description, and AlertCollectState remembers a half across
    // records. Several alerts in one record are taken in turn, and the last one stays in
    // LastAlert.
    if (!AlertCollectState) {
      AlertType = Data[i];
      AlertCollectState = true;
      continue;
    }
    AlertCollectState = false;
    LastAlert = TTLSAlert{};
    LastAlert.Remote = true;
    LastAlert.AlertType = AlertType;
    LastAlert.AlertDescription = Data[i];
    LastAlert.RemoteVersionMajor = PlaintextVersionMajor;
    LastAlert.RemoteVersionMinor = PlaintextVersionMinor;
    FlagAlert = true;
  }
  // Even a fatal alert does not stop the parser here; the caller learns of it from the alert flag.
  return true;
}

bool TTLSEncoderImplementation::HandleApplicationData(const std::uint8_t *Data, std::size_t Size) {
  // Application data before the handshake is complete would be unauthenticated.
  if (!HandshakeComplete) return RaiseAlert(adUnexpectedMessage, te_SessionUnknownContentType, ctApplicationData);
  // Appended behind data not yet read, so the stream grows until the caller empties it with
  // ReadUpper.
  OutUpper.insert(OutUpper.end(), Data, Data + Size);
  return true;
}
