#pragma once
// What the S/MIME back end uses of an account: its own certificates and
// keys, its e-mail/certificate associations with their queue of new ones,
// its random generator, and the protected form of each private key. The
// account of the model (TSmimeUserAccount) is one; tests use their own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto/cert_wrappers.h"
#include "crypto/email_cert_associations.h"
#include "crypto/random_gen.h"
#include "crypto/smime_cert_services.h"
#include "model/account_certificates.h"
#include "security/smime/passphrase_cache.h"
#include "platform/message_loop.h"

class TUser;

// The S/MIME settings the back end follows.
struct TSmimeSettings {
  int EncryptionAlgorithm = 6;        // "Encryption Algorithm": AES-256 where nothing is stored
  std::string HashAlgorithm = "SHA256";  // the signing hash: SHA-256 where nothing is stored
  bool Compress = false;              // "Compress data before encryption"
  bool EncryptToSenders = false;      // "Always encrypt to sender's certificate"
};
TSmimeSettings &SmimeSettings();

class TSmimeAccount {
public:
  virtual ~TSmimeAccount() = default;
  // The own certificates (null when they cannot be read).
  virtual TCertWrapperList *CertWrappers(HWND Parent) = 0;
  virtual TEmailCertAssociationList *EmailCertAssociations() = 0;
  virtual void CommitEmailCertAssociationQueue() {}
  virtual void RollbackEmailCertAssociationQueue() {}
  // Writes the association list after entries were removed.
  virtual void RewriteEmailCertAssociations() {}
  virtual TRandAbstract *RandHandle() { return nullptr; }
  // A wrapper's private key as kept: Data and Algorithm (kpaPlainPkcs8 or
  // kpaEncryptedPkcs8); false without a key.
  virtual bool ProtectedKey(const TCertWrapper &W, TSecretBytes &Data, int &Algorithm);
  // Where a wrapper's key lives on a token: the token's serial number and
  // the key's id (the wrapper's token reference); false for a key kept with
  // the wrapper.
  virtual bool TokenReference(const TCertWrapper &W, std::string &Sernum, std::string &KeyId) {
    if (!W.HasPrivateKeyOnToken()) return false;
    Sernum = W.FTokenRef.Serial;
    KeyId.assign(W.FTokenRef.KeyId.begin(), W.FTokenRef.KeyId.end());
    return true;
  }
  // The model's account behind it (its log and options), when there is one.
  virtual TUser *User() { return nullptr; }
  // The system engine's choices of certificates by address (null when they
  // cannot be read); SCEmailsCrAPIChanged marks them changed for writing.
  virtual TSCEmailCrAPIList *SCEmailsCrAPI() { return nullptr; }
  virtual void SCEmailsCrAPIChanged() {}
  // When not empty, encryption goes to these addresses (lower-case) in place
  // of the message's To and Cc: the copy of one Bcc recipient.
  std::vector<std::string> OnlyRecipients;
};

// The account's certificates as the certificate services take them, with
// the signing hash of the settings; a key the account keeps protected signs
// after its pass phrase.
TSmimeAccountCerts SmimeAccountCerts(TSmimeAccount &A, HWND Owner);
// The pass-phrase prompt's reference to an own wrapper's key as the account keeps it.
TSmimeKeyRef SmimeKeyRefOf(TSmimeAccount &A, const TCertWrapper &W);

// The model's account: its PFX certificates (their keys opened with the
// store's password, so handed over in the clear) and its association file.
class TSmimeUserAccount : public TSmimeAccount {
public:
  explicit TSmimeUserAccount(TUser &AUser) : fUser(AUser) {}
  TCertWrapperList *CertWrappers(HWND Parent) override;
  TEmailCertAssociationList *EmailCertAssociations() override;
  void CommitEmailCertAssociationQueue() override;
  void RollbackEmailCertAssociationQueue() override;
  TRandAbstract *RandHandle() override;
  TUser *User() override { return &fUser; }
  TSCEmailCrAPIList *SCEmailsCrAPI() override;
  void SCEmailsCrAPIChanged() override;

private:
  TUser &fUser;
};
