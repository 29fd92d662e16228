/*
 * Connects an account's certificates and keys to the pass-phrase prompt and the certificate
 * services. SmimeAccountCerts bundles the lists with two callbacks, one telling whether a key
 * needs a pass phrase and one opening it through SmimeKeyRefOf and the prompt. The model's account
 * forwards its certificate calls to AccountCertificates.
 */
#include "security/smime/smime_account.h"

#include "crypto/msg_crypto_interface.h"
#include "model/account.h"
#include "model/account_certificates.h"
#include "security/smime/passphrase_cache.h"

TSmimeSettings &SmimeSettings() {
  static TSmimeSettings settings;
  return settings;
}

// The default hands the key out unencrypted, so an account that keeps keys protected must override
// it.
bool TSmimeAccount::ProtectedKey(const TCertWrapper &W, TSecretBytes &Data, int &Algorithm) {
  if (!W.HasPrivateKey()) return false;
  Data = W.KeyDer();
  Algorithm = kpaPlainPkcs8;
  return !Data.empty();
}

TSmimeKeyRef SmimeKeyRefOf(TSmimeAccount &A, const TCertWrapper &W) {
  TSmimeKeyRef ref;
  ref.Cert = W.Cert();
  ref.SubjectCaption = W.SubjectCaptionW();
  // Only a protected key gets a checksum, which keeps plain keys out of the pass-phrase cache.
  if (A.ProtectedKey(W, ref.Data, ref.Algorithm) && ref.Algorithm != kpaPlainPkcs8) {
    ref.HasChecksum = true;
    ref.Checksum = PvtDataChecksum(ref.Data.data(), ref.Data.size());
  }
  return ref;
}

TSmimeAccountCerts SmimeAccountCerts(TSmimeAccount &A, HWND Owner) {
  TSmimeAccountCerts certs{A.CertWrappers(Owner), A.EmailCertAssociations(), SmimeSettings().HashAlgorithm};
  // Both callbacks hold the account by reference, so it must outlive the returned object.
  certs.HasProtectedKey = [&A](const TCertWrapper &W) {
    TSecretBytes data;
    int algorithm = kpaPlainPkcs8;
    // A wrapper whose private key is already open needs no prompt.
    return !W.HasPrivateKey() && A.ProtectedKey(W, data, algorithm) && algorithm == kpaEncryptedPkcs8;
  };
  certs.OpenProtectedKey = [&A](const TCertWrapper &W, HWND KeyOwner) {
    return OpenProtectedSigningKey(KeyOwner, SmimeKeyRefOf(A, W));
  };
  return certs;
}

TCertWrapperList *TSmimeUserAccount::CertWrappers(HWND Parent) { return AccountCertificates(fUser).CertWrappers(Parent); }

TEmailCertAssociationList *TSmimeUserAccount::EmailCertAssociations() {
  return AccountCertificates(fUser).EmailCertAssociations();
}

void TSmimeUserAccount::CommitEmailCertAssociationQueue() {
  AccountCertificates(fUser).CommitEmailCertAssociationQueue();
}

void TSmimeUserAccount::RollbackEmailCertAssociationQueue() {
  AccountCertificates(fUser).RollbackEmailCertAssociationQueue();
}

// Null when the user's generator is not a TRandAbstract.
TRandAbstract *TSmimeUserAccount::RandHandle() { return dynamic_cast<TRandAbstract *>(fUser.RandHandle()); }

TSCEmailCrAPIList *TSmimeUserAccount::SCEmailsCrAPI() { return AccountCertificates(fUser).SCEmailsCrAPI(); }

void TSmimeUserAccount::SCEmailsCrAPIChanged() { fUser.SetChanges(uchSCEmailCrAPI, true); }
