#include "security/smime/smime_account.h"

#include "crypto/msg_crypto_interface.h"
#include "model/account.h"
#include "model/account_certificates.h"

TSmimeSettings &SmimeSettings() {
  static TSmimeSettings settings;
  return settings;
}

bool TSmimeAccount::ProtectedKey(const TCertWrapper &W, TSecretBytes &Data, int &Algorithm) {
  if (!W.HasPrivateKey()) return false;
  Data = W.KeyDer();
  Algorithm = kpaPlainPkcs8;
  return !Data.empty();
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

TRandAbstract *TSmimeUserAccount::RandHandle() { return dynamic_cast<TRandAbstract *>(fUser.RandHandle()); }

TSCEmailCrAPIList *TSmimeUserAccount::SCEmailsCrAPI() { return AccountCertificates(fUser).SCEmailsCrAPI(); }

void TSmimeUserAccount::SCEmailsCrAPIChanged() { fUser.SetChanges(uchSCEmailCrAPI, true); }
