#pragma once
// The TLS client engine, without sockets: the TLS socket feeds it the bytes
// received from the server and collects the bytes to send; flags tell what
// the engine has produced. It speaks TLS 1.2 with ECDHE and AES-GCM by
// default, TLS 1.0 and 1.1 with RSA key transport when the account allows
// them, and keeps the older program's own hello as a profile.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto/hashes.h"
#include "crypto/key_agreement.h"
#include "crypto/pkcs_objects.h"
#include "net/tls/tls_cipher_suites.h"
#include "net/tls/tls_handshake_messages.h"
#include "net/tls/tls_security_parameters.h"
#include "net/tls/tls_types.h"
#include "net/tls/tls_version_specific.h"

class TRandAbstract;

// The abstract engine. Every operation answers false when the request failed
// or the connection is broken, and hands back the current flags.
class TTLSEncoderInterface {
public:
  virtual ~TTLSEncoderInterface() = default;
  // Starts the handshake: the ClientHello lands in the network output.
  virtual bool Connect(tlsFlags &Flags) = 0;
  // There is no server side.
  virtual bool Accept() = 0;
  // One byte received from the server.
  virtual bool PutCharLower(std::uint8_t C, tlsFlags &Flags) = 0;
  // With P nil and BufSize 0: Actually gets the count waiting; else copies up
  // to BufSize bytes of the network output / the decrypted data.
  virtual bool ReadLower(void *P, std::ptrdiff_t BufSize, std::ptrdiff_t &Actually, tlsFlags &Flags) = 0;
  virtual bool ReadUpper(void *P, std::ptrdiff_t BufSize, std::ptrdiff_t &Actually, tlsFlags &Flags) = 0;
  // Encrypts up to 16384 bytes as one record; Actually gets the count taken.
  virtual bool WriteUpper(const void *P, std::ptrdiff_t Size, std::ptrdiff_t &Actually, tlsFlags &Flags) = 0;
  // Part of the interface; reports no data.
  virtual bool ReadCertificate(void *P, std::ptrdiff_t BufSize, std::ptrdiff_t &Actually) = 0;
  // Continues the handshake with the caller's verdict on the certificates.
  virtual bool CertificateVerifyResult(tlsVerifyResult R, tlsFlags &Flags) = 0;
  // Copies the last alert (a 10-byte buffer) and clears tlsAlert.
  virtual bool GetLastAlert(void *PAlertBuf, std::ptrdiff_t PAlertBufSize, tlsFlags &Flags) = 0;
  // The server's certificates in DER, number 0 its own; only while held.
  virtual bool GetCertCount(int &Count) = 0;
  virtual bool GetCertificate(int ANumber, void *P, std::ptrdiff_t Size, std::ptrdiff_t &Actually) = 0;
  virtual bool GetFlags(tlsFlags &Flags) = 0;
  // Many received bytes at once, through the same state machine as
  // PutCharLower; whole records move without a per-byte step.
  virtual bool PutLower(const void *P, std::size_t Size, tlsFlags &Flags) = 0;
  // Puts the close_notify alert into the network output; false before the
  // handshake is complete or after a failure.
  virtual bool CloseNotify(tlsFlags &Flags) = 0;
};

// What the connection offers and accepts.
struct TTLSClientOptions {
  // The host name sent as server_name; IP literals and empty names are not sent.
  std::string ServerName;
  // The lowest version accepted: 3 (TLS 1.2, the default), 2 or 1. Below 3
  // the hello adds the RSA suites.
  int MinimumVersionMinor = 3;
  // The older program's own hello: version 3.2, seven RSA suites, no extensions.
  bool LegacyHello = false;
};

class TTLSEncoderImplementation : public TTLSEncoderInterface {
public:
  // The generator belongs to the caller and must outlive the engine.
  explicit TTLSEncoderImplementation(TRandAbstract *RandHandle, TTLSClientOptions Options = {});
  ~TTLSEncoderImplementation() override;
  TTLSEncoderImplementation(const TTLSEncoderImplementation &) = delete;
  TTLSEncoderImplementation &operator=(const TTLSEncoderImplementation &) = delete;

  bool Connect(tlsFlags &Flags) override;
  bool Accept() override { return false; }
  bool PutCharLower(std::uint8_t C, tlsFlags &Flags) override;
  bool ReadLower(void *P, std::ptrdiff_t BufSize, std::ptrdiff_t &Actually, tlsFlags &Flags) override;
  bool ReadUpper(void *P, std::ptrdiff_t BufSize, std::ptrdiff_t &Actually, tlsFlags &Flags) override;
  bool WriteUpper(const void *P, std::ptrdiff_t Size, std::ptrdiff_t &Actually, tlsFlags &Flags) override;
  bool ReadCertificate(void *P, std::ptrdiff_t BufSize, std::ptrdiff_t &Actually) override;
  bool CertificateVerifyResult(tlsVerifyResult R, tlsFlags &Flags) override;
  bool GetLastAlert(void *PAlertBuf, std::ptrdiff_t PAlertBufSize, tlsFlags &Flags) override;
  bool GetCertCount(int &Count) override;
  bool GetCertificate(int ANumber, void *P, std::ptrdiff_t Size, std::ptrdiff_t &Actually) override;
  bool GetFlags(tlsFlags &Flags) override;
  bool PutLower(const void *P, std::size_t Size, tlsFlags &Flags) override;
  bool CloseNotify(tlsFlags &Flags) override;

  // The version the server chose (major * 256 + minor), 0 until known.
  int NegotiatedVersion() const { return NegotiatedProtocolVersionMajor * 256 + NegotiatedProtocolVersionMinor; }
  // The lowest version accepted (major * 256 + minor), for the session log.
  int MinimumVersion() const;
  // The suite the server chose, 0 until known.
  std::uint16_t NegotiatedCipherSuite() const;
  const TTLSAlert &PeekLastAlert() const { return LastAlert; }

protected:
  // Builders and hooks that the self-test engine replaces.
  virtual bool BuildClientHelloHandshakeLayer(std::vector<std::uint8_t> &Out);
  virtual bool BuildClientHelloRecordLayer(const std::vector<std::uint8_t> &Message);
  virtual bool BuildCertificateRequestHandshakeLayer(std::vector<std::uint8_t> &Out);
  virtual bool BuildPremasterSecretRandom(std::uint8_t *Random46);
  virtual bool BuildClientKeyExchange(const std::uint8_t *Pre, std::size_t PreSize, std::vector<std::uint8_t> &Message);
  // Whether the server's key (the leaf of the certificates received) is
  // strong enough to go on with, whatever the verdict on the chain said.
  virtual bool ServerKeyAcceptable() const;
  virtual bool CheckMacDataLayer(int Step) { return Step >= 0; }
  virtual bool SendCertificateVerify() { return true; }
  virtual bool CheckEncryptedData(const std::uint8_t *Data, std::size_t Size) { return Data || !Size; }
  // Whether a 3.0 answer is accepted (only by the self-test's engine).
  virtual bool AcceptsSSL30() const { return false; }

  // Raises a fatal alert of this side: records it, writes the alert record
  // and answers false.
  bool RaiseAlert(std::uint8_t Description, TTLSErrorMessage Error, std::int32_t Param = 0);
  // Writes a record of Type (encrypted under CurrentClient when it has a cipher).
  bool WriteRecord(std::uint8_t Type, const std::uint8_t *Data, std::size_t Size);
  // Feeds a handshake message we send to the running hashes.
  bool UpdateHandshakeHashes(const std::uint8_t *Data, std::size_t Size);
  void RecomputeFlags(tlsFlags &Flags);

  friend class TTLSVersionSpecificAbstract;
  friend class TTLSVersionSpecificSSL30;
  friend class TTLSVersionSpecificTLS10;
  friend class TTLSVersionSpecificTLS11;
  friend class TTLSVersionSpecificTLS12;

  TTLSClientOptions Options;
  const TTLSVersionSpecificAbstract *VersionSpecific = nullptr;
  std::uint8_t InitialProtocolVersionMajor = 3, InitialProtocolVersionMinor = 3;
  std::uint8_t NegotiatedProtocolVersionMajor = 0, NegotiatedProtocolVersionMinor = 0;
  TTLSAlert LastAlert;
  tlsFlags CurrentFlags = 0;

  // Record parser.
  enum TPlaintextCollectState { pcContentType, pcVersionMajor, pcVersionMinor, pcSizeAux, pcSize, pcContents, pcError };
  std::vector<std::uint8_t> PlaintextBuf;  // kTlsMaxRecord + 1 bytes
  std::size_t PlaintextPtr = 0;
  std::uint8_t PlaintextContentType = 0;
  std::size_t PlaintextSize = 0;
  TPlaintextCollectState PlaintextCollectState = pcContentType;
  std::uint8_t PlaintextVersionMajor = 0, PlaintextVersionMinor = 0;

  // Handshake parser.
  enum THandshakeCollectState { hcMessageType, hcSizeA, hcSizeB, hcSizeC, hcContents };
  std::vector<std::uint8_t> HandshakeMsgBuf;  // kTlsMaxHandshake + 1 bytes
  std::size_t HandshakePtr = 0, HandshakeSize = 0;
  std::uint8_t HandshakeMsgType = 0;
  THandshakeCollectState HandshakeCollectState = hcMessageType;

  // Alert parser: the level byte is in, the description comes next.
  std::uint8_t AlertType = 0;
  bool AlertCollectState = false;

  TRandom ClientRandom{};
  TMasterSecret MasterSecret{};
  std::unique_ptr<TSecurityParameters> CurrentClient, PendingClient, CurrentServer, PendingServer;

  std::vector<std::uint8_t> OutUpper, OutLower, AuxA, AuxB;
  std::size_t OutLowerPtr = 0, OutUpperPtr = 0;
  TRandAbstract *RandHandle;

  // Running hashes of the handshake messages: MD5 and SHA-1 for the older
  // versions, SHA-256 and SHA-384 for the TLS 1.2 PRF.
  std::unique_ptr<THashPrimitive> HandshakeMD5, HandshakeSHA1, HandshakeSHA256, HandshakeSHA384;
  bool HandshakeComplete = false;

  std::unique_ptr<TTLSServerHello> ServerHello;
  std::unique_ptr<TTLSCertificate> Certificates;
  std::unique_ptr<TTLSServerKeyExchange> ServerKeyExchange;
  bool CertificateRequestPacket = false;
  const TTLSCipherSuiteInfo *Suite = nullptr;
  bool ExtendedMasterSecret = false;
  // The handshake hash up to the ClientKeyExchange (extended master secret).
  TSecretBytes SessionHash;
  // The client_version of the hello (the pre-master secret repeats it).
  std::uint8_t HelloVersionMinor = 3;

  bool WasChangeCipherSpec = false, GotServerHelloDone = false, FlagServerHelloDone = false,
       FlagHandshakeComplete = false, FlagAlert = false, SentHanshakeFinished = false;
  int InAuxA = 0;

  bool Step(std::uint8_t C);
  bool ProcessRecord();
  bool DecryptRecord(const std::uint8_t *&Content, std::size_t &Size);
  bool HandleChangeCipherSpec(const std::uint8_t *Data, std::size_t Size);
  bool HandleAlert(const std::uint8_t *Data, std::size_t Size);
  bool HandleHandshake(const std::uint8_t *Data, std::size_t Size);
  bool HandleApplicationData(const std::uint8_t *Data, std::size_t Size);
  bool HandleHandshakeMessage();
  bool ApplyServerHello();
  bool ApplyCertificate();
  bool ApplyServerKeyExchange();
  bool ApplyCertificateRequest();
  bool ApplyServerHelloDone();
  bool ApplyFinished(const std::uint8_t *Data, std::size_t Size);
  bool OfferedSuite(std::uint16_t S) const;
  bool CreatePendingObjects();
  bool WriteHandshakeRecord(const std::vector<std::uint8_t> &Message, TTLSErrorMessage HashError);
  std::uint8_t RecordVersionMinor() const;
  bool EncryptInto(std::uint8_t Type, const std::uint8_t *Data, std::size_t Size);
  void ResetHandshakeHashes();
};
