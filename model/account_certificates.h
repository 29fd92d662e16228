#pragma once
// The certificates an account holds and the certificate choices it keeps:
// its own certificates and keys (the PFX file, PKCS#12), the e-mail-to-
// certificate associations of the program's own S/MIME engine (the
// association file, DER), and the per-address choices among the system's
// certificates (ACCOUNT.SCC, records of TSCEmailCrAPI). Each list is read
// once; a file that could not be read is not read again until it is
// rewritten, and before a rewrite replaces it the file is kept aside
// (config/damaged_files.h), so a wrong password, a wrong store key or a
// damaged file never costs the user's keys or choices.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto/cert_wrappers.h"
#include "crypto/email_cert_associations.h"
#include "foundation/streams.h"
#include "model/message_helpers.h"
#include "platform/message_loop.h"
#include "platform/object.h"

class TUser;


using TSCEmailCrAPIList = std::vector<std::unique_ptr<TSCEmailCrAPI>>;

// Parses the records of ACCOUNT.SCC. Reading stops at the end of the data, at
// the end record (kind 0, size 0), or at the first record that is damaged
// (Damaged is then set): an unknown kind, a size beyond the data, a choice
// that does not load or does not use exactly its size.
TSCEmailCrAPIList ParseSCEmailsCrAPI(TStream &S, bool &Damaged);
// Writes the records (kind 1 each, then the end record).
void WriteSCEmailsCrAPI(TStream &S, const TSCEmailCrAPIList &L);

class TAccountCertificates {
public:
  explicit TAccountCertificates(TUser &AUser);
  ~TAccountCertificates();
  TAccountCertificates(const TAccountCertificates &) = delete;
  TAccountCertificates &operator=(const TAccountCertificates &) = delete;

  // The account's PFX certificate source, made on first use.
  TCertWrapperSourceUserPFX *CertWrapperSourceTemplate();
  // The account's certificates, read from the PFX file on first use; null
  // while a failed read is remembered.
  TCertWrapperList *CertWrappers(HWND Parent = 0);
  void AddCertWrapper(std::unique_ptr<TCertWrapper> W);
  // Writes the held list (empty when none) as the PFX file. Raises EAbort
  // when the password is not given, and Exception when the old, unreadable
  // file cannot be kept aside; the file is then left as it was.
  void RewriteCertWrappers(HWND Parent = 0);
  // Frees the list and forgets a failed read.
  void PurgeCertWrappers();
  bool CertWrapperReadFailed() const { return fCertWrapperReadFailed; }

  // The associations of the association file, read once; null while a failed read is remembered.
  TEmailCertAssociationList *EmailCertAssociations();
  void AddEmailCertAssociationToQueue(std::unique_ptr<TEmailCertAssociation> A);
  // Appends the queued associations to the list (made when missing) and
  // rewrites the file; nothing without a queue.
  void CommitEmailCertAssociationQueue();
  void RollbackEmailCertAssociationQueue();
  // Forgets every association (and the queue) and writes the empty list, so
  // that the next signature asks which certificate to use.
  void ClearEmailCertAssociations();
  bool EmailCertAssociationsReadFailed() const { return fEmailCertAssociationsReadFailed; }

  // The choices of ACCOUNT.SCC, read once; not read while the account's
  // value SCEmailsCrAPIReadFailed is set (a missing file gives an empty list).
  TSCEmailCrAPIList *SCEmailsCrAPI();
  // Appends a choice (the list is made when missing) and marks the account's
  // choices for writing.
  void AddSCEmailCrAPI(std::unique_ptr<TSCEmailCrAPI> C);
  // Writes the held choices as ACCOUNT.SCC.
  void RewriteSCEmailsCrAPI();

private:
  // Keeps an unreadable file aside before it is replaced; raises when it cannot.
  void KeepUnreadable(bool &Unreadable, const std::u16string &FileName);
  void ReportUnreadable(const std::u16string &FileName, const std::u16string &What);
  void WriteEmailCertAssociations();

  TUser &fUser;
  std::unique_ptr<TCertWrapperSourceUserPFX> fSourceTemplate;
  std::unique_ptr<TCertWrapperList> fCertWrappers;
  bool fCertWrapperReadFailed = false;
  bool fPfxUnreadable = false;  // the PFX file has data that could not be read
  std::unique_ptr<TEmailCertAssociationList> fEmailCertAssociations;
  bool fEmailCertAssociationsReadFailed = false;
  bool fSceUnreadable = false;
  std::unique_ptr<TEmailCertAssociationList> fNewEmailCertAssociationsQueue;
  std::unique_ptr<TSCEmailCrAPIList> fSCEmailsCrAPI;
  bool fSccUnreadable = false;
};

// The certificates of an account (kept with its files).
TAccountCertificates &AccountCertificates(TUser &U);

// Fills the model's start-up hook that writes the certificate choices.
void InstallAccountCertificateHooks();
