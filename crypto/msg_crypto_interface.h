#pragma once
// The message crypto interface: the narrow, handle-based layer through which
// the S/MIME code builds and opens CMS EnvelopedData. EncryptMessage
// envelops a content stream to recipient certificates (RSA key transport,
// ECDH ephemeral-static key agreement for EC keys); DecryptMessage opens an
// EnvelopedData and the CMS layers inside it step by step, returning to the
// caller whenever it needs key material (cms_decoder.h). Built on OpenSSL's
// CMS; every failure is a result code with details kept in the context.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <openssl/types.h>

#include "crypto/pkcs_objects.h"
#include "crypto/random_gen.h"
#include "foundation/streams.h"
#include "platform/message_loop.h"

// Result codes of every operation of the interface.
enum : int {
  mcrSuccess = 1,
  mcrNestedObject = 2,     // decryption wrote a nested CMS object (a DER ContentInfo)
  mcrKeyDataNeeded = 7,
  mcrNoContext = 8,        // also: undecodable input
  mcrPassphraseNeeded = 9,
  mcrError = 11,           // details through GetError
  mcrNothing = 12,         // nothing to do, nothing usable, or not supported
  mcrCancelled = 13,       // the user cancelled a prompt (pass-phrase prompt)
};

// Error codes with etCryptoModule.
enum : int {
  ceWrongPassphrase = 5,
  ceKeyRejected = 7,
  ceBadInput = 8,
  ceWriteFailed = 9,
  ceReadFailed = 10,
  ceUnsupportedCipher = 19,
  ceBadParameters = 20,
  ceCryptoFailed = 21,
  ceSessionKeyEncryptFailed = 22,
  ceKeyTooSmall = 23,
};

enum TErrorType { etCryptoModule, etTokenPKCS11, etWin32, etTokenCrystal1, etTokenIKEY };

// Content ciphers by the setting "Encryption Algorithm".
enum : int { smeRC2 = 1, smeIDEA = 2, smeDES3 = 3, smeAES128 = 5, smeAES256 = 6 };

// How the private key handed to SetKeyData is kept: a DER PKCS#8
// PrivateKeyInfo in the clear, or a DER EncryptedPrivateKeyInfo that
// SetPassword opens with a pass phrase.
enum : int { kpaPlainPkcs8 = 0, kpaEncryptedPkcs8 = 1 };

class TX509RecipientCert;

// Whether a certificate's S/MIME capabilities extension (RFC 4262) names
// AES-256-GCM: its holder says it reads AuthEnvelopedData with it.
bool CertReadsAes256Gcm(X509 *Cert);

// The sender's static Diffie-Hellman key for a recipient that must use key
// agreement: the decrypted key (DER PKCS#8) or a reference to a token key,
// and the sender's own certificate.
class TStaticStaticDiffieHellmanPrivateKey {
public:
  ~TStaticStaticDiffieHellmanPrivateKey();
  TSecretBytes KeyData;
  std::string TokenSernum, KeyId;
  X509 *Cert = nullptr;  // owned
};

// A recipient certificate (a reference of the X.509 object is held).
class TX509RecipientCert {
public:
  explicit TX509RecipientCert(X509 *ACert);
  ~TX509RecipientCert();
  TX509RecipientCert(const TX509RecipientCert &) = delete;
  TX509RecipientCert &operator=(const TX509RecipientCert &) = delete;
  std::unique_ptr<TX509RecipientCert> Copy() const;

  X509 *Cert() const { return fCert; }
  // A Diffie-Hellman (X9.42) key, which only static-static key agreement can use.
  bool MustUseKeyAgreement() const;
  // Whether this certificate's key (an own one) agrees with the recipient's:
  // the same kind of key in the same domain parameters.
  bool CanEncryptByStaticStaticDiffieHellmanTo(const TX509RecipientCert &Recipient) const;
  // The DER Name of the issuer and the serial number's INTEGER contents.
  std::vector<std::uint8_t> IssuerDer() const;
  std::vector<std::uint8_t> SerialData() const;
  bool MatchIssuerSerial(const std::vector<std::uint8_t> &Issuer, const std::vector<std::uint8_t> &Serial) const;

  std::unique_ptr<TStaticStaticDiffieHellmanPrivateKey> PeerDH;

private:
  X509 *fCert;
};
using TRecipientCertList = std::vector<std::unique_ptr<TX509RecipientCert>>;

// The certificates of a failed operation, or the recipients of an
// EnvelopedData being opened (QueryRecipients).
struct TRecipientQuery {
  std::vector<std::vector<std::uint8_t>> Issuers;  // DER Names
  std::vector<std::vector<std::uint8_t>> SNs;      // serial numbers' INTEGER contents
  std::vector<int> SessionKeys;                    // the recipient infos' indexes (decryption only)
  std::vector<std::vector<std::uint8_t>> SubjectPublicKeyIds;
};

// Takes the next bytes an encryption writes; false when they cannot be written.
using TEncryptSink = std::function<bool(const char *Data, std::size_t Size)>;

class TMsgCryptoInterface {
public:
  virtual ~TMsgCryptoInterface() = default;
  // Writes a DER ContentInfo holding EnvelopedData of the input (read from its
  // position) to OutMsg; AEncapContentTypeOID is dotted (empty: id-data).
  // AES-256 becomes AES-256-GCM (AuthEnvelopedData) when every recipient's
  // certificate lists it among its S/MIME capabilities.
  virtual int EncryptMessage(TStream &InMsg, TStream &OutMsg, HWND AOwner, int ASMIMEEncryptAlg,
                             const std::string &AEncapContentTypeOID, std::int64_t ACurrentTime) = 0;
  // One step of opening a DER ContentInfo (cms_decoder.h): 1 data written,
  // 2 a nested CMS object written, 7 key data needed, 9 pass phrase needed,
  // 8 no context, 11 error.
  virtual int DecryptMessage(TStream &InMsg, TStream &OutMsg) = 0;
  // Encryption of content that comes in pieces, for any cipher but IDEA (12
  // then): BeginEncryptStream makes the envelope as EncryptMessage does and
  // hands what it writes to Sink as it is made, as BER with indefinite
  // lengths (the total is not known in advance); EncryptStreamWrite takes
  // the next piece of the content, EncryptStreamFinish writes the rest.
  virtual int BeginEncryptStream(TEncryptSink Sink, int ASMIMEEncryptAlg, const std::string &AEncapContentTypeOID) {
    (void)Sink, (void)ASMIMEEncryptAlg, (void)AEncapContentTypeOID;
    return mcrNothing;
  }
  virtual int EncryptStreamWrite(const void *Data, std::size_t Size) {
    (void)Data, (void)Size;
    return mcrNothing;
  }
  virtual int EncryptStreamFinish() { return mcrNothing; }
  virtual int GetError(TErrorType &AErrorType, int &AErrorCode) = 0;
  // Takes the list over; 12 when it is null or empty.
  virtual int SetRecipientCerts(std::unique_ptr<TRecipientCertList> L) = 0;
  virtual int QueryRecipients(TRecipientQuery &Q) = 0;
  // Opens a protected private key with a pass phrase: the DER PKCS#8 in DecryptedKeyData.
  virtual int GetStaticDhPeerKeyData(int AKeyAlgorithm, const std::uint8_t *AEncryptedRecipientPrivateKeyData,
                                     std::size_t AEncryptedRecipientPrivateKeySize, const std::uint8_t *APasswordData,
                                     std::size_t APasswordSize, TSecretBytes &DecryptedKeyData) = 0;
  // The recipient info (its index) to open, the recipient's private key as
  // kept (kpaPlainPkcs8 or kpaEncryptedPkcs8) and its certificate.
  virtual int SetKeyData(int EnvelopedRecipientSessionKey, const std::uint8_t *EncryptedRecipientPrivateKeyData,
                         std::size_t EncryptedRecipientPrivateKeySize, X509 *ARecipientCert,
                         int EncryptedRecipientKeyAlgorithm) = 0;
  virtual int SetTokenReference(int EnvelopedRecipientSessionKey, const std::string &TokenSernum,
                                const std::string &KeyId, X509 *ARecipientCert, HWND AOwner) = 0;
  virtual int SetGostSBox() { return mcrNothing; }
  virtual int SetPassword(const std::uint8_t *APasswordData, std::size_t APasswordSize) = 0;
  virtual int CheckCorrespondents() { return mcrNothing; }
  virtual int VerifyPIN() { return mcrNothing; }
};

struct TMsgCryptoContext;
struct TEncryptStreamState;

// The interface over a context of the registry.
class TMsgCryptoInterfaceX509 : public TMsgCryptoInterface {
public:
  // Makes and registers a context with the random generator (not owned).
  static std::unique_ptr<TMsgCryptoInterface> CreateCryptoInterface(TRandAbstract *ARand);
  TMsgCryptoInterfaceX509();
  // Unregisters and frees the context.
  ~TMsgCryptoInterfaceX509() override;
  int EncryptMessage(TStream &InMsg, TStream &OutMsg, HWND AOwner, int ASMIMEEncryptAlg,
                     const std::string &AEncapContentTypeOID, std::int64_t ACurrentTime) override;
  int DecryptMessage(TStream &InMsg, TStream &OutMsg) override;
  int BeginEncryptStream(TEncryptSink Sink, int ASMIMEEncryptAlg, const std::string &AEncapContentTypeOID) override;
  int EncryptStreamWrite(const void *Data, std::size_t Size) override;
  int EncryptStreamFinish() override;
  int GetError(TErrorType &AErrorType, int &AErrorCode) override;
  int SetRecipientCerts(std::unique_ptr<TRecipientCertList> L) override;
  int QueryRecipients(TRecipientQuery &Q) override;
  int GetStaticDhPeerKeyData(int AKeyAlgorithm, const std::uint8_t *AEncryptedRecipientPrivateKeyData,
                             std::size_t AEncryptedRecipientPrivateKeySize, const std::uint8_t *APasswordData,
                             std::size_t APasswordSize, TSecretBytes &DecryptedKeyData) override;
  int SetKeyData(int EnvelopedRecipientSessionKey, const std::uint8_t *EncryptedRecipientPrivateKeyData,
                 std::size_t EncryptedRecipientPrivateKeySize, X509 *ARecipientCert,
                 int EncryptedRecipientKeyAlgorithm) override;
  int SetTokenReference(int EnvelopedRecipientSessionKey, const std::string &TokenSernum, const std::string &KeyId,
                        X509 *ARecipientCert, HWND AOwner) override;
  int SetPassword(const std::uint8_t *APasswordData, std::size_t APasswordSize) override;

  int Context = 0;  // the handle of the context

private:
  TMsgCryptoContext *Ctx() const;
  std::unique_ptr<TEncryptStreamState> fStream;  // an encryption in pieces under way
};

// Raised when a context cannot be made.
class ETMsgCryptoInterfaceX509 : public std::exception {
public:
  const char *what() const noexcept override { return "ETMsgCryptoInterfaceX509"; }
};

// The interface class in use: a maker of interfaces over a random generator.
using TMsgCryptoInterfaceMaker = std::unique_ptr<TMsgCryptoInterface> (*)(TRandAbstract *ARand);
TMsgCryptoInterfaceMaker &MsgCryptoInterfaceClass();

// The text of the interface's last error for messages ("???" without one).
std::u16string GetCryptoErrorText(TMsgCryptoInterface &I);

// Protects a private key with a pass phrase as a DER EncryptedPrivateKeyInfo
// (PBES2, AES-256-CBC, PBKDF2 with HMAC-SHA256); empty on failure.
std::vector<std::uint8_t> EncryptPrivateKeyPkcs8(EVP_PKEY *Key, const std::uint8_t *Pass, std::size_t PassSize);
// The 32-bit checksum (CRC-32) of a protected private key, by which cached
// pass phrases are found.
std::uint32_t PvtDataChecksum(const std::uint8_t *Data, std::size_t Size);
