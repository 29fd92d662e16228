#pragma once
// Certificate wrappers: one X.509 certificate with its private key when the
// holder has one, and the source it came from. An account keeps its own
// certificates and keys in a PKCS#12 file; LoadCertWrappersFromPfx and
// SaveCertWrappersToPfx read and write that form (keys and certificates under
// AES-256 with PBES2, an HMAC-SHA256 MAC), asking the source for the password.

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto/pkcs_objects.h"
#include "foundation/streams.h"
#include "platform/message_loop.h"
#include "platform/object.h"

// Where a wrapper's certificate is kept; it also asks for the key store's password.
class TCertWrapperSource : public TObject {
public:
  ~TCertWrapperSource() override;
  // Asks for the password of the key store (UTF-8, wiped when freed). Attempt
  // counts the tries at reading (0 first); ForWriting asks for the password
  // of a new store. False when the user cancels.
  virtual bool AskPassword(HWND Parent, int Attempt, bool ForWriting, TSecretBytes &Password);
  // The password the store was last read or written with (empty: none known).
  const TSecretBytes &KnownPassword() const { return fPassword; }
  bool HasKnownPassword() const { return fHasPassword; }
  void SetKnownPassword(const TSecretBytes &Password);
  void ForgetPassword();

private:
  TSecretBytes fPassword;
  bool fHasPassword = false;
};

// The certificate source of an account's PFX file; FUser is the account (not owned).
class TCertWrapperSourceUserPFX : public TCertWrapperSource {
public:
  explicit TCertWrapperSourceUserPFX(TObject *AUser) : FUser(AUser) {}
  TObject *FUser;
};

// Where a certificate's private key lives on a key token: the token's serial
// number, the key's identifier there (CKA_ID) and the token's label when the
// reference was made. Kept with the certificate in its PKCS#12 store.
struct TTokenRef {
  std::string Serial;               // UTF-8
  std::vector<std::uint8_t> KeyId;
  std::string Label;                // UTF-8
  bool Empty() const { return Serial.empty() || KeyId.empty(); }
  bool operator==(const TTokenRef &) const = default;
};

class TCertWrapper : public TObject {
public:
  TCertWrapper() = default;
  ~TCertWrapper() override;
  TCertWrapper(const TCertWrapper &) = delete;
  TCertWrapper &operator=(const TCertWrapper &) = delete;

  // A wrapper over a DER certificate and, when KeyDer is not empty, a DER
  // PKCS#8 private key; null when either does not decode.
  static std::unique_ptr<TCertWrapper> FromDer(const std::vector<std::uint8_t> &CertDer, const TSecretBytes &KeyDer,
                                               TCertWrapperSource *ASource);
  // Takes over a reference of each (either may be null).
  void SetCert(X509 *ACert);
  void SetKey(EVP_PKEY *AKey);
  std::unique_ptr<TCertWrapper> Copy() const;

  bool HasCert() const { return FCert != nullptr; }
  bool HasPrivateKey() const { return FKey != nullptr; }
  // Whether the private key is to be had from a key token (FTokenRef).
  bool HasPrivateKeyOnToken() const { return FCert != nullptr && !FTokenRef.Empty(); }
  X509 *Cert() const { return FCert; }
  EVP_PKEY *Key() const { return FKey; }
  // The DER certificate (empty without one) and the DER PKCS#8 key (empty without one).
  std::vector<std::uint8_t> CertDer() const;
  TSecretBytes KeyDer() const;
  // The serial number in hexadecimal (UTF-8), empty without a certificate.
  std::string SerialNumber() const;
  // The subject's one-line text.
  std::u16string SubjectCaptionW() const;
  // The identifier of the certificate's public key: its subject key
  // identifier, else the SHA-1 of the public key's bits (how such
  // identifiers are usually made); empty without a certificate.
  std::vector<std::uint8_t> SubjectPublicKeyId() const;

  std::string FriendlyName;             // UTF-8; empty when the store gave none
  TCertWrapperSource *Source = nullptr;  // not owned
  TTokenRef FTokenRef;                   // empty unless the key is on a token

private:
  X509 *FCert = nullptr;
  EVP_PKEY *FKey = nullptr;
};

using TCertWrapperList = std::vector<std::unique_ptr<TCertWrapper>>;

// Reads the PKCS#12 data from the stream's position to its end: one wrapper
// per certificate (with its key when the store holds one for it; a key
// without a certificate gets a wrapper of its own, so that nothing is lost
// when the store is written again). The password is tried empty first, then
// asked through ASource (a few attempts); the password that worked is kept
// there. Null for empty data, damaged data, a wrong or cancelled password.
std::unique_ptr<TCertWrapperList> LoadCertWrappersFromPfx(TStream &S, TCertWrapperSource *ASource, HWND Parent);
// Writes the wrappers as PKCS#12 data at the stream's position. The password
// is ASource's known one, else the first wrapper's source's, else asked
// through ASource for a new store; raises EAbort when it is cancelled and
// Exception when the data cannot be built.
void SaveCertWrappersToPfx(TStream &S, const TCertWrapperList &L, TCertWrapperSource *ASource = nullptr,
                           HWND Parent = 0);
// Writes the certificates of the wrappers, without their keys, as PKCS#12
// data under the empty password: the public store of an address book contact.
void SavePublicCertsToPfx(TStream &S, const TCertWrapperList &L);
